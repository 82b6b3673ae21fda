/*
 * Connects the launcher's binding screens to the key stores of the consoles and to config.ini.
 * launcher_binds_load must run first: it records the two paths, sets up the store of the model's
 * system and fills the label texts. After that an edit goes to the store or the INI file, and then
 * the model's label is updated, so the model holds display text while the stores hold the codes.
 * Pad profiles are sections of config.ini keyed by GUID, copied to and from the live pad order.
 * Players count from 1 in the public calls and from 0 in arrays.
 */
#include "binds/launcher_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"
#include "binds/gb_binds.h"
#include "binds/genesis_binds.h"
#include "binds/launcher_binds_internal.h"
#include "binds/launcher_ini.h"
#include "binds/nes_binds.h"
#include "binds/nulvo_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_platform.h"

namespace {
// Ids that system_of does not know, "gba" among them, also become kSnes; code that must tell them
// apart asks is_gba or is_snes_id.
enum System { kSnes, kNes, kGenesis, kGb, kPsx, kN64 };

// SNES orders: the model's button index (UI order) against the keyboard
// store's keys and config.ini's gamepad order.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Gives the place in config.ini's list for a UI button. UI button 4 maps to place 6, whose default
// is "B"; UI buttons 10 and 11 map to 5 and 4, "Start" and "Back".
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Stands in config.ini's order, not the UI's, so it must be indexed through the table above.
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                     "Back",   "Start",    "B",        "A",
                                                     "Y",      "X",        "Lb",       "Rb"};
// Names written for SDL gamepad buttons 0..14.
const char *const kPadWriteName[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
// The position in this list is the hotkey's number everywhere: in both default tables, the mask
// bits, the label records and the tests for 16 and 17. A new entry in the middle would shift them
// all.
const char *const kHotkeyKey[kBindsHotkeys] = {
    "Fullscreen",   "Reset",         "Pause",         "PauseDimmed", "Turbo",        "WindowBigger", "WindowSmaller",
    "VolumeUp",     "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",       "SaveStateMenu", "Save",          "Load",        "SettingsMenu", "Companion"};
const char *const kHotkeyDef[kBindsHotkeys] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",      "",   "",
                                               "Keypad +",   "Keypad -", "F",     "R",  "",         "",   "",
                                               "F8",         "F7",     "",        "",   "Escape",   "I"};
// An empty text means that the hotkey has no pad chord until config.ini gives one.
const char *const kPadHotkeyDef[kBindsHotkeys] = {"", "", "", "", "L2+R2", "", "", "L2+DpadUp", "L2+DpadDown",
                                                  "L2+X", "", "", "", "", "L2+Back", "L2+Start", "L2+R1", "L2+L1",
                                                  "L2+R3", "L2+L3"};
// Entries 0 to 14 match kPadWriteName, except that the shoulders read "L1" and "R1" here and "Lb"
// and "Rb" there; the triggers follow as 15 and 16.
const char *const kPadButtonName[kBindsPadButtonNames] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",
                                                          "Start", "L3", "R3",  "L1",       "R1",       "DpadUp",
                                                          "DpadDown", "DpadLeft", "DpadRight", "L2", "R2"};
// Bit i stands for hotkey i. The set is the ten hotkeys with a pad default, plus Reset (1) and
// Pause (2), which start without one.
constexpr uint32_t kPadHotkeyMask = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) |
                                    (1u << 14) | (1u << 15) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);
// Bits 1, 2, 4, 7, 8 and 9 add up to 918 and bits 14 to 19 to 1032192; a change of the set must
// change this number too.
static_assert(kPadHotkeyMask == 1033110, "pad hotkey mask");

char s_config_path[1024] = "config.ini";
// Empty means that the console's store uses the default file name its caller passes in.
char s_keybinds_path[1024] = "";
}  // namespace

static System system_of(const LauncherModel *m) {
  // A NULL model, system or id counts as "snes", so the callers below get an answer even before a
  // system is chosen.
  const char *id = m && m->system && m->system->id ? m->system->id : "snes";
  if (!strcmp(id, "nes")) return kNes;
  if (!strcmp(id, "genesis")) return kGenesis;
  if (!strcmp(id, "gb") || !strcmp(id, "gbc")) return kGb;
  if (!strcmp(id, "psx")) return kPsx;
  if (!strcmp(id, "n64")) return kN64;
  return kSnes;
}

// Stricter than system_of: an unknown id is not SNES here. The model itself must not be NULL.
static bool is_snes_id(const LauncherModel *m) {
  return !m->system || !m->system->id || !strcmp(m->system->id, "snes");
}

// The console's own file: the keybinds path, else its default name.
static const char *store_path(const char *def) { return s_keybinds_path[0] ? s_keybinds_path : def; }
// Gives other sources the same choice, since store_path is local to this one.
const char *binds_store_path(const char *def) { return store_path(def); }

// The GBA keeps ten of the keyboard store's keys.
static const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
static bool is_gba(const LauncherModel *m) { return m->system && m->system->id && !strcmp(m->system->id, "gba"); }

const char *launcher_binds_config_path(void) { return s_config_path; }
unsigned launcher_binds_config_reads(void) { return launcher_ini_file_reads(); }

// Label texts are 32 bytes: at most 31 characters and the end mark, with NULL stored as an empty
// text.
static void copy31(char *out, const char *text) { snprintf(out, 32, "%s", text ? text : ""); }

void launcher_binds_code_text(int code, char *out) {
  if (!out) return;
  if (code == 0) {
    copy31(out, "(unbound)");
  } else if (code >= 513 && code <= 517) {
    // Codes 513 to 517 lie above the scancodes and read as Mouse1 to Mouse5, for example 514 - 512
    // = 2.
    snprintf(out, 32, "Mouse%d", code - 512);
  } else {
    // The range test comes before the cast, so a negative or too large code ends as "(unbound)"
    // without reaching SDL.
    const char *n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    copy31(out, n && *n ? n : "(unbound)");
  }
}

// bind_label is one array in blocks of 8 players by 24 buttons: keys from 0, alternates from 192,
// pads from 384, camera from 576. For p = 1 and b = 3 the entries are 27, 219 and 411. Nothing is
// range checked here, so callers must pass a 0-based player below 8 and a button below 24.
char *launcher_binds_key_label(LauncherModel *m, int p, int b) { return m->bind_label[p * 24 + b]; }
char *launcher_binds_alt_label(LauncherModel *m, int p, int b) { return m->bind_label[192 + p * 24 + b]; }
char *launcher_binds_pad_label(LauncherModel *m, int p, int b) { return m->bind_label[384 + p * 24 + b]; }
char *launcher_binds_camera_label(LauncherModel *m, int a) { return m->bind_label[576 + a]; }
// The twenty hotkey texts live in the model's capture records, 32 bytes each.
char *launcher_binds_hotkey_label(LauncherModel *m, int i) { return (char *)&m->capture_records[0][0] + 32 * i; }
const char *launcher_binds_hotkey_key(int i) { return i >= 0 && i < kBindsHotkeys ? kHotkeyKey[i] : ""; }

// --- config.ini values ---

static std::string config_value(const char *section, const char *key, bool *found = nullptr) {
  char buf[1024];
  int ok = launcher_ini_kv_read(s_config_path, section, key, buf, sizeof(buf));
  // found tells a key that is absent from one stored empty; for hotkeys the first means the
  // default and the second unbound.
  if (found) *found = ok;
  return ok ? buf : "";
}

// Returns at least one item, since an empty text gives one empty string; callers can therefore
// take item 0 unchecked. "A, ,B" gives three items with the middle one empty, which keeps the
// places of the others.
static std::vector<std::string> split_commas(const std::string &v) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t c = v.find(',', pos);
    out.push_back(binds_trim(v.substr(pos, c == std::string::npos ? std::string::npos : c - pos)));
    if (c == std::string::npos) break;
    pos = c + 1;
  }
  return out;
}

static void read_gamepad_order(int player, std::string slots[12]) {
  // The defaults stay wherever the list is too short: "B, A" sets places 0 and 1 and leaves ten as
  // they were. An empty item inside the list does replace its default and means unbound.
  for (int i = 0; i < 12; i++) slots[i] = kSnesGamepadDefaultControls[i];
  bool found = false;
  std::string v = config_value("GamepadMap", player == 2 ? "ControlsP2" : "Controls", &found);
  if (!found || v.empty()) return;
  std::vector<std::string> items = split_commas(v);
  // Items past the twelfth are ignored, and each name is cut to 47 characters.
  for (size_t i = 0; i < items.size() && i < 12; i++) slots[i] = items[i].substr(0, 47);
}

static std::string join_order(const std::string slots[12]) {
  std::string out;
  for (int i = 0; i < 12; i++) {
    if (i) out += ", ";
    out += slots[i];
  }
  // Names from read_gamepad_order cannot reach this limit: 12 * 47 characters and 11 separators of
  // two make 586.
  if (out.size() > 767) out.resize(767);
  return out;
}

// Config files may use either name of a shoulder button, in any letter case: "Lb" and "l1" both
// show as "L1". A name outside the table is shown as written, cut to fit the label.
static void pad_display_label(const std::string &name, char *out) {
  static const struct {
    const char *from, *to;
  } kMap[] = {{"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
              {"L3", "L3"}, {"R3", "R3"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
              {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
              {"DpadRight", "D-Pad Right"}};
  if (name.empty()) return copy31(out, "(unbound)");
  for (const auto &e : kMap)
    if (!strcasecmp(name.c_str(), e.from)) return copy31(out, e.to);
  copy31(out, name.c_str());
}

// --- labels ---

static void snes_player_labels(LauncherModel *m, int player) {
  // The refresh asks for players 1 to 8 on any console; this store is read for two.
  if (player < 1 || player > 2) return;
  int p = player - 1;
  // For the GBA just the ten key labels are filled; the pad labels are not touched.
  if (is_gba(m)) {
    for (int i = 0; i < 10; i++)
      launcher_binds_code_text(nulvo_keybinds_get_button(player, kGbaKbIndex[i]), launcher_binds_key_label(m, p, i));
    return;
  }
  for (int i = 0; i < 12; i++)
    launcher_binds_code_text(nulvo_keybinds_get_button(player, kKbIndexSnes[i]), launcher_binds_key_label(m, p, i));
  // Other ids that fell back to kSnes share the keyboard store but not the pad order in
  // config.ini.
  if (!is_snes_id(m)) return;
  std::string slots[12];
  read_gamepad_order(player, slots);
  for (int i = 0; i < 12; i++) pad_display_label(slots[kSnesUiToGamepadConfig[i]], launcher_binds_pad_label(m, p, i));
}

// Fills one player's labels from the stores alone, so it can be run after any edit to show what
// was really kept. player counts from 1 and p from 0.
static void player_labels(LauncherModel *m, int player) {
  int p = player - 1;
  switch (system_of(m)) {
    case kSnes:
      snes_player_labels(m, player);
      break;
    case kNes:
      for (int i = 0; i < 8; i++)
        launcher_binds_code_text(nlv_nes_binds_get(store_path("keybinds.ini"), p, i), launcher_binds_key_label(m, p, i));
      break;
    case kGenesis:
      // Players 3 to 8 lie outside the Genesis store, which answers 0 and an unbound source, so
      // their labels read "(unbound)".
      for (int i = 0; i < 12; i++) {
        const char *path = store_path("settings.ini");
        launcher_binds_code_text(nlv_genesis_binds_get_key(path, p, i), launcher_binds_key_label(m, p, i));
        int kind, code, dir;
        nlv_genesis_binds_get_pad(path, p, i, &kind, &code, &dir);
        genesis_pad_label(kind, code, dir, launcher_binds_pad_label(m, p, i));
      }
      break;
    case kGb:
      if (player != 1) break;
      for (int i = 0; i < 8; i++) {
        const char *path = store_path("runtime_prefs.ini");
        launcher_binds_code_text(nlv_gb_binds_get_slot(path, i, 0), launcher_binds_key_label(m, 0, i));
        launcher_binds_code_text(nlv_gb_binds_get_slot(path, i, 1), launcher_binds_alt_label(m, 0, i));
      }
      break;
    case kPsx:
    case kN64:
      binds_console_player_labels(m, player, s_config_path);
      break;
  }
}

// Turns a stored chord into display text, part by part: "L2+DpadUp" becomes "L2 + Up" and "Lb+A"
// becomes "L1 + A". The names are matched by exact case, unlike in pad_display_label.
static std::string pad_chord_label(const std::string &chord) {
  static const struct {
    const char *from, *to;
  } kMap[] = {{"DpadUp", "Up"}, {"DpadDown", "Down"}, {"DpadLeft", "Left"}, {"DpadRight", "Right"},
              {"Lb", "L1"},     {"Rb", "R1"}};
  std::string out;
  size_t pos = 0;
  if (binds_trim(chord).empty()) return out;
  while (true) {
    size_t c = chord.find('+', pos);
    std::string part = binds_trim(chord.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
    for (const auto &e : kMap)
      if (part == e.from) part = e.to;
    if (!out.empty()) out += " + ";
    out += part;
    if (c == std::string::npos) break;
    pos = c + 1;
  }
  return out;
}

static void hotkey_labels(LauncherModel *m) {
  // The list shows either pad chords or keyboard chords for all hotkeys, as the environment switch
  // decides.
  bool pad = launcher_binds_pad_hotkeys();
  for (int i = 0; i < kBindsHotkeys; i++) {
    // The default applies when the key is absent from the file; a key present with an empty value
    // stays empty, which is how an unbound hotkey is remembered.
    bool found = false;
    if (pad) {
      std::string v = config_value("GamepadMap", kHotkeyKey[i], &found);
      // Only the first chord of a list counts for a hotkey.
      std::string chord = found ? split_commas(v)[0] : kPadHotkeyDef[i];
      // An unbound pad chord is an empty label, while the keyboard branch writes "(unbound)".
      copy31(launcher_binds_hotkey_label(m, i), pad_chord_label(chord).c_str());
    } else {
      std::string v = config_value("KeyMap", kHotkeyKey[i], &found);
      // As for the pad: the first chord of a list (Save and Load hold one
      // per slot) is the one shown and the one a capture replaces.
      std::string chord = found ? split_commas(v)[0] : kHotkeyDef[i];
      copy31(launcher_binds_hotkey_label(m, i), chord.empty() ? "(unbound)" : chord.c_str());
    }
  }
}

static void camera_labels(LauncherModel *m) {
  for (int i = 0; i < 12; i++)
    launcher_binds_code_text(nlv_nes_camera_bind_get(store_path("keybinds.ini"), i), launcher_binds_camera_label(m, i));
}

// Rereads the player labels alone; camera and hotkey labels have their own paths.
void launcher_binds_refresh(LauncherModel *m) {
  if (!m) return;
  for (int p = 1; p <= 8; p++) player_labels(m, p);
}

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
  // The paths are recorded before the NULL check, so a call without a model still sets them for
  // later calls.
  snprintf(s_config_path, sizeof(s_config_path), "%s", config_path && *config_path ? config_path : "config.ini");
  snprintf(s_keybinds_path, sizeof(s_keybinds_path), "%s", keybinds_path ? keybinds_path : "");
  // Values cached before this call may be stale or belong to another file, so the cache goes
  // before anything is read.
  launcher_ini_forget_cache();
  if (!m) return;
  switch (system_of(m)) {
    case kSnes:
      // The path given for the other consoles is not handed on here; this store is called with
      // NULL.
      nulvo_keybinds_init(NULL);
      break;
    case kNes: {
      nlv_nes_binds_init(store_path("keybinds.ini"));
      int mouse = 1, cross = 1;
      nlv_nes_zapper_get(store_path("keybinds.ini"), &mouse, &cross);
      m->zapper_mouse = mouse ? 1 : 0;
      m->zapper_crosshair = cross ? 1 : 0;
      break;
    }
    case kGenesis:
      nlv_genesis_binds_init(store_path("settings.ini"));
      break;
    case kGb:
      nlv_gb_binds_init(store_path("runtime_prefs.ini"));
      break;
    case kPsx:
    case kN64:
      binds_console_load(m);
      break;
  }
  // The labels come after the switch because they are read from the store it has just set up.
  launcher_binds_refresh(m);
  if (system_of(m) == kNes) camera_labels(m);
  hotkey_labels(m);
}

// Binds a key to a button's primary slot; 0 means that the request was refused or does not fit the
// system. The code is checked here for SNES and GBA, while the other consoles get it as it came.
int launcher_binds_set_button(LauncherModel *m, int player, int button, int code) {
  if (!m || player < 1 || button < 0) return 0;
  int p = player - 1;
  switch (system_of(m)) {
    case kSnes: {
      // keybinds.ini holds keyboard scancodes only: no mouse buttons.
      if (player > 2 || button >= (is_gba(m) ? 10 : 12) || code < 0 || code >= SDL_SCANCODE_COUNT) return 0;
      int key = is_gba(m) ? kGbaKbIndex[button] : kKbIndexSnes[button];
      // The store changes in memory before it is saved, so the old code is needed to undo a failed
      // save.
      int32_t old = nulvo_keybinds_get_button(player, key);
      nulvo_keybinds_set_button(player, key, code);
      // A refused save keeps the old key in memory and on the label.
      if (!nulvo_keybinds_save()) {
        nulvo_keybinds_set_button(player, key, old);
        return 0;
      }
      launcher_binds_code_text(code, launcher_binds_key_label(m, p, button));
      return 1;
    }
    case kNes:
      if (player > 2 || button >= 8) return 0;
      nlv_nes_binds_set(store_path("keybinds.ini"), p, button, code);
      launcher_binds_code_text(code, launcher_binds_key_label(m, p, button));
      return 1;
    case kGenesis:
      if (player > 2 || button >= 12) return 0;
      nlv_genesis_binds_set_key(store_path("settings.ini"), p, button, code);
      launcher_binds_code_text(code, launcher_binds_key_label(m, p, button));
      return 1;
    case kGb:
    case kPsx:
      // These two have a primary and an alternate slot, so a plain set means slot 0.
      return launcher_binds_set_button_slot(m, player, button, 0, code);
    case kN64:
      binds_n64_set_key(m, player, button, code);
      return 1;
  }
  return 0;
}

// The slot matters on the two consoles with alternates; the rest return 0.
int launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code) {
  if (m && system_of(m) == kPsx) {
    binds_psx_set_key(m, player, button, slot, code);
    return 1;
  }
  if (!m || system_of(m) != kGb) return 0;
  if (player != 1 || button < 0 || button >= 8 || slot < 0 || slot > 1) return 0;
  nlv_gb_binds_set_slot(store_path("runtime_prefs.ini"), button, slot, code);
  // All of the player's labels are redone because the store may have emptied another slot: binding
  // Up's key to A leaves Up unbound, and its label must say so.
  player_labels(m, 1);
  return 1;
}

// Kind 0 unbinds, 1 is a gamepad button and 2 an axis with a direction. The Genesis store takes
// them as numbers, while SNES needs a name for config.ini.
int launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int code, int direction) {
  if (!m || player < 1 || button < 0) return 0;
  int p = player - 1;
  System s = system_of(m);
  if (s == kPsx || s == kN64) {
    binds_console_set_pad(m, player, button, kind, code, direction);
    return 1;
  }
  if (player > 2) return 0;
  if (s == kGenesis) {
    if (button >= 12) return 0;
    nlv_genesis_binds_set_pad(store_path("settings.ini"), p, button, kind, code, direction);
    genesis_pad_label(kind, code, direction, launcher_binds_pad_label(m, p, button));
    return 1;
  }
  if (s != kSnes || is_gba(m) || button >= 12) return 0;
  std::string name;
  // Kind 1 with code 9 gives "Lb", which the label later shows as "L1".
  if (kind == 1 && code >= 0 && code < 15) name = kPadWriteName[code];
  // A trigger counts when it moves in the positive direction; a stick axis gets no name and is
  // refused below.
  if (kind == 2 && direction >= 0 && code == SDL_GAMEPAD_AXIS_LEFT_TRIGGER) name = "L2";
  if (kind == 2 && direction >= 0 && code == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) name = "R2";
  // Only buttons and the triggers have a name in the pad order.
  if (kind != 0 && name.empty()) return 0;
  // All twelve buttons share one line of config.ini, so the order is read, one place replaced and
  // the whole line written back.
  std::string slots[12];
  read_gamepad_order(player, slots);
  slots[kSnesUiToGamepadConfig[button]] = name;
  // On a failed write the label is left alone and still shows the stored binding.
  if (!launcher_ini_kv_write(s_config_path, "GamepadMap", player == 2 ? "ControlsP2" : "Controls",
                             join_order(slots).c_str()))
    return 0;
  pad_display_label(name, launcher_binds_pad_label(m, p, button));
  return 1;
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
  if (!m || player < 1 || player > 2) return;
  int p = player - 1;
  switch (system_of(m)) {
    case kSnes: {
      // Keys that could not be read stay as the player has them.
      if (nulvo_keybinds_writable()) {
        // The reset is followed by a save at once; the pad order below lives in another file and
        // is reset whether or not the keys could be.
        nulvo_keybinds_reset_player(player);
        nulvo_keybinds_save();
      }
      std::string slots[12];
      for (int i = 0; i < 12; i++) slots[i] = kSnesGamepadDefaultControls[i];
      launcher_ini_kv_write(s_config_path, "GamepadMap", player == 2 ? "ControlsP2" : "Controls",
                            join_order(slots).c_str());
      break;
    }
    case kNes:
      nlv_nes_binds_reset(store_path("keybinds.ini"), p);
      break;
    case kGenesis:
      nlv_genesis_binds_reset(store_path("settings.ini"), p);
      break;
    case kGb:
      if (player != 1) return;
      nlv_gb_binds_reset(store_path("runtime_prefs.ini"));
      break;
    case kPsx:
    case kN64:
      // No reset is done for these two from here, and their labels are left alone.
      return;
  }
  // The labels are reread from the stores instead of being set to defaults, so keys that stayed as
  // they were are shown as such.
  player_labels(m, player);
}

// Stores a keyboard chord for a hotkey. Keycode 0 gives an empty chord, which is written as an
// empty value: the hotkey is then unbound, where a missing key would bring its default back.
int launcher_binds_set_hotkey(LauncherModel *m, int index, uint32_t keycode, uint32_t modifiers) {
  if (!m || index < 0 || index >= kBindsHotkeys) return 0;
  std::string chord;
  const char *name = keycode ? SDL_GetKeyName((SDL_Keycode)keycode) : "";
  // The host splits a [KeyMap] value at commas and cuts it at '#': a key
  // named with either cannot be read back, so it is refused.
  if (name && (strchr(name, ',') || strchr(name, '#'))) {
    fprintf(stderr, "[Keybinds] the key \"%s\" cannot be stored as a hotkey; choose another\n", name);
    return 0;
  }
  if (name && *name) {
    // The modifiers are written in a fixed order, and left and right keys count alike: R with
    // Shift and Ctrl held gives "Ctrl+Shift+R".
    if (modifiers & SDL_KMOD_CTRL) chord += "Ctrl+";
    if (modifiers & SDL_KMOD_ALT) chord += "Alt+";
    if (modifiers & SDL_KMOD_SHIFT) chord += "Shift+";
    chord += std::string(name).substr(0, 63);
  }
  std::string value = chord;
  // 16 is Save and 17 is Load in kHotkeyKey.
  if (index == 16 || index == 17) {
    // Save and Load hold one chord per save-state slot: only the first
    // changes, the others stay.
    bool found = false;
    std::string old = config_value("KeyMap", kHotkeyKey[index], &found);
    if (found && !old.empty()) {
      std::vector<std::string> items = split_commas(old);
      // With "F1,F2,F3" stored, a new F5 gives "F5,F2,F3". Clearing gives ",F2,F3": the leading
      // comma keeps the other chords on their slots.
      items[0] = chord;
      value.clear();
      for (size_t i = 0; i < items.size(); i++) value += (i ? "," : "") + items[i];
    }
  }
  if (!launcher_ini_kv_write(s_config_path, "KeyMap", kHotkeyKey[index], value.c_str())) return 0;
  // The label gets the first chord, not the list, which matches what hotkey_labels shows after a
  // reload.
  copy31(launcher_binds_hotkey_label(m, index), chord.empty() ? "(unbound)" : chord.c_str());
  return 1;
}

void launcher_binds_set_pad_hotkey(LauncherModel *m, int index, const char *chord) {
  if (!m || index < 0 || index >= kBindsHotkeys) return;
  launcher_ini_kv_write(s_config_path, "GamepadMap", kHotkeyKey[index], chord ? chord : "");
  // The labels are rebuilt from the file because the new chord is to be shown only while the list
  // is in pad mode.
  hotkey_labels(m);
}

int launcher_binds_pad_hotkeys(void) {
  // The environment is read at each call, and the first character alone decides, so "10" also
  // turns pad hotkeys on.
  const char *v = getenv("ZUZ_PAD_HOTKEYS");
  return v && v[0] == '1';
}
uint32_t launcher_binds_pad_hotkey_mask(void) { return kPadHotkeyMask; }
// Returns NULL past the last name, so a caller can count up until it gets NULL.
const char *launcher_binds_pad_button_name(int i) {
  return i >= 0 && i < kBindsPadButtonNames ? kPadButtonName[i] : nullptr;
}

// --- SNES pad profiles ---

// The profile section of a player's pad; false when the player has no pad
// or its GUID is not plain hexadecimal (it names a section of the file).
static bool profile_section(const LauncherModel *m, int player, std::string *section) {
  // Profiles exist for players 1 and 2; the checks come before the array access, which relies on
  // them.
  if (!m || player < 1 || player > 2) return false;
  const char *guid = m->settings.pad_guid[player - 1];
  if (!guid[0]) return false;
  for (const char *c = guid; *c; c++)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F'))) return false;
  *section = std::string("Controller.") + guid;
  return true;
}

// Copies the player's live pad order, dead zone and pad name into the profile of the pad in use.
// launcher_binds_apply_snes_pad_profile is the way back.
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  std::string sec;
  if (!profile_section(m, player, &sec)) return;
  std::string slots[12];
  read_gamepad_order(player, slots);
  int dz = m->settings.deadzone[player - 1];
  // The dead zone is kept within 0 to 100 on the way out as well as on the way in: 130 is stored
  // as 100.
  dz = dz < 0 ? 0 : dz > 100 ? 100 : dz;
  const char *path = s_config_path;
  launcher_ini_kv_write(path, sec.c_str(), "Controls", join_order(slots).c_str());
  launcher_ini_kv_write(path, sec.c_str(), "Deadzone", std::to_string(dz).c_str());
  // Without a pad name in the model, the name already in the profile stays.
  if (m->pad_name[player - 1][0]) {
    // The reader cuts a value at '#': store what will be read back.
    std::string name = m->pad_name[player - 1];
    size_t hash = name.find('#');
    if (hash != std::string::npos) {
      fprintf(stderr, "[Keybinds] the pad name \"%s\" is stored up to its '#'\n", name.c_str());
      // "Pad # 2" is stored as "Pad"; the blank before the mark is trimmed with it.
      name = binds_trim(name.substr(0, hash));
    }
    // A name that starts with '#' leaves nothing to store, and an empty value would wipe the
    // profile's old name.
    if (!name.empty()) launcher_ini_kv_write(path, sec.c_str(), "Name", name.c_str());
  }
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  std::string sec;
  if (!profile_section(m, player, &sec) || !name || !*name) return;
  // Control bytes go first, so a line break cannot split the INI line, and the limit of 63 counts
  // the bytes that remain.
  std::string clean = binds_clean_value(name).substr(0, 63);
  if (clean.empty()) return;
  // config.ini cuts a value at '#': such a name would come back shorter.
  if (clean.find('#') != std::string::npos) {
    fprintf(stderr, "[Keybinds] a pad name cannot hold '#'; the name is not changed\n");
    return;
  }
  // The flag and the model's name follow only after the name itself was written; a refused write
  // changes neither.
  if (!launcher_ini_kv_write(s_config_path, sec.c_str(), "Name", clean.c_str())) return;
  launcher_ini_kv_write(s_config_path, sec.c_str(), "NameCustom", "1");
  snprintf(m->pad_name[player - 1], sizeof(m->pad_name[0]), "%s", clean.c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  std::string sec;
  if (!profile_section(m, player, &sec)) return;
  // The section stays in the file with blank values. launcher_binds_snes_profile_exists takes
  // empty Controls and Name as no profile, and the live order in [GamepadMap] is not touched.
  launcher_ini_kv_write(s_config_path, sec.c_str(), "Controls", "");
  launcher_ini_kv_write(s_config_path, sec.c_str(), "Name", "");
  launcher_ini_kv_write(s_config_path, sec.c_str(), "NameCustom", "0");
  launcher_ini_kv_write(s_config_path, sec.c_str(), "Deadzone", "");
}

// Makes the pad's stored profile the player's current setting: the order goes to [GamepadMap], the
// dead zone and name go to the model. The labels are redone last, since they are read from
// [GamepadMap].
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  std::string sec;
  if (!profile_section(m, player, &sec)) return;
  std::string controls = config_value(sec.c_str(), "Controls");
  // A profile without an order leaves the current mapping in force instead of blanking it.
  if (!controls.empty())
    launcher_ini_kv_write(s_config_path, "GamepadMap", player == 2 ? "ControlsP2" : "Controls", controls.c_str());
  bool found = false;
  std::string dz = config_value(sec.c_str(), "Deadzone", &found);
  // A missing or blank dead zone counts as 10, which is also what a deleted profile gives.
  long v = found && !dz.empty() ? strtol(dz.c_str(), NULL, 10) : 10;
  // The limits are applied to the long before the cast, so a huge number in the file ends as 100
  // and does not wrap.
  m->settings.deadzone[player - 1] = (int32_t)(v < 0 ? 0 : v > 100 ? 100 : v);
  std::string name = config_value(sec.c_str(), "Name");
  if (!name.empty()) snprintf(m->pad_name[player - 1], sizeof(m->pad_name[0]), "%s", name.c_str());
  player_labels(m, player);
}

int launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
  std::string sec;
  if (!profile_section(m, player, &sec)) return 0;
  // A profile counts as present by its order or its name; a dead zone alone is not enough.
  return !config_value(sec.c_str(), "Controls").empty() || !config_value(sec.c_str(), "Name").empty();
}

// Brings the model in line with the connected pads in two passes: the first gives a pad to players
// set to one but without a GUID, the second fills in the names. Systems other than SNES are left
// alone.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadState *pads, int count) {
  if (!m || !is_snes_id(m) || count < 0 || (count && !pads)) return;
  for (int player = 1; player <= 2; player++) {
    int p = player - 1, o = 1 - p;
    // Source 2 is a pad; a player who already has a GUID keeps it, even if that pad is not
    // connected.
    if (m->settings.player_source[p] != 2 || m->settings.pad_guid[p][0]) continue;
    for (int i = 0; i < count; i++) {
      if (!pads[i].guid[0]) continue;
      // A pad that the other player holds is skipped. Player 1 is served first, so player 2 is
      // compared with the GUID the model then has for player 1.
      if (m->settings.player_source[o] == 2 && !strcmp(pads[i].guid, m->settings.pad_guid[o])) continue;
      launcher_model_set_source(m, p, 2, (int)pads[i].joystick_id, pads[i].name, pads[i].guid);
      // The profile is applied after the source is set, because its section is found by the
      // player's GUID.
      launcher_binds_apply_snes_pad_profile(m, player);
      break;
    }
  }
  for (int player = 1; player <= 2; player++) {
    int p = player - 1;
    if (m->settings.player_source[p] != 2 || !m->settings.pad_guid[p][0]) continue;
    std::string sec, name;
    if (profile_section(m, player, &sec)) name = config_value(sec.c_str(), "Name");
    // A name stored in the profile wins over the device's own, so a renamed pad keeps its name
    // when it is connected again.
    if (!name.empty()) {
      snprintf(m->pad_name[p], sizeof(m->pad_name[0]), "%s", name.c_str());
      continue;
    }
    // Without a stored name, the connected pad with the same GUID supplies its name and joystick
    // id; if none matches, the model stays as it was.
    for (int i = 0; i < count; i++)
      if (!strcmp(pads[i].guid, m->settings.pad_guid[p])) {
        snprintf(m->pad_name[p], sizeof(m->pad_name[0]), "%s", pads[i].name);
        m->pad_joystick_id[p] = (int32_t)pads[i].joystick_id;
        break;
      }
  }
}

// --- NES zapper and camera ---

void launcher_binds_set_zapper(int mouse, int crosshair) { nlv_nes_zapper_set(store_path("keybinds.ini"), mouse, crosshair); }

void launcher_binds_set_camera(LauncherModel *m, int action, int code) {
  if (!m || system_of(m) != kNes || action < 0 || action > 11) return;
  nlv_nes_camera_bind_set(store_path("keybinds.ini"), action, code);
  // The label is made from the code read back, so it shows what the store holds and not merely
  // what was asked for.
  launcher_binds_code_text(nlv_nes_camera_bind_get(store_path("keybinds.ini"), action), launcher_binds_camera_label(m, action));
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (!m || system_of(m) != kNes) return;
  nlv_nes_camera_bind_reset(store_path("keybinds.ini"));
  // One call resets the whole camera set, so all twelve labels are read again.
  camera_labels(m);
}

// Rereads the camera labels for a caller that needs them up to date, since launcher_binds_refresh
// leaves them out.
void launcher_binds_refresh_camera(LauncherModel *m) {
  if (!m || system_of(m) != kNes) return;
  camera_labels(m);
}
