// The back end's PlayStation and N64 branches: keys in the consoles'
// keyboard files, pads in input.ini beside them, pads assigned to gamepad
// players from the polled pads and the remembered ones.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "binds/launcher_binds.h"
#include "binds/launcher_binds_internal.h"
#include "binds/pad_binds.h"
#include "binds/psx_binds.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {
// False for a NULL model, a model without a system and a system without an id, so a function that
// tests this first needs no NULL checks of its own.
bool is(const LauncherModel *m, const char *id) { return m && m->system && m->system->id && !strcmp(m->system->id, id); }

std::string psx_kb_path() { return binds_store_path("keybinds.ini"); }
std::string n64_cfg_path() { return binds_store_path("input.cfg"); }
// Pads are stored beside the console's keyboard file: for the N64 the location is worked out from
// input.cfg, for anything else it is input.ini next to keybinds.ini.
std::string pad_path(const LauncherModel *m) {
  char out[1100];
  if (is(m, "n64"))
    nlv_n64_pad_binds_path(n64_cfg_path().c_str(), out, sizeof out);
  else
    nlv_pad_binds_sibling_path(psx_kb_path().c_str(), "input.ini", out, sizeof out);
  return out;
}
// Anything but the N64 gets the PlayStation table, so callers settle which console is in use
// before relying on it.
const PadBindSpec *spec_of(const LauncherModel *m) { return is(m, "n64") ? &kN64PadSpec : &kPsxPadSpec; }

// The store's key of a PlayStation button: the button's name in lower
// case with blanks as "_" ("LS Up" is "ls_up"); -1 when none matches.
int psx_key_of(const LauncherModel *m, int button) {
  // A name's position here is the key number handed to the keyboard and pad stores. Reordering the
  // list would make buttons read and write each other's bindings. "LS Up" becomes "ls_up" and
  // gives 16.
  static const char *const kKeys[kPsxKbKeys] = {"up",     "down",    "left",    "right",    "triangle", "circle",
                                                "cross",  "square",  "l1",      "l2",       "r1",       "r2",
                                                "l3",     "r3",      "start",   "select",   "ls_up",    "ls_down",
                                                "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
  if (!m->system || !m->system->buttons || button < 0 || button >= m->system->button_count) return -1;
  // A button without a name is turned into an empty text, because building a std::string from NULL
  // is undefined.
  std::string n = m->system->buttons[button].name ? m->system->buttons[button].name : "";
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a non-ASCII
  // byte can be.
  for (char &c : n) c = c == ' ' ? '_' : (char)tolower((unsigned char)c);
  for (int k = 0; k < kPsxKbKeys; k++)
    if (n == kKeys[k]) return k;
  return -1;
}

// The N64 has a fixed number of inputs whatever the model lists; other consoles are capped at 24
// buttons, which matches the 0..23 range binds_psx_set_key accepts.
int buttons_of(const LauncherModel *m) {
  if (is(m, "n64")) return kN64Inputs;
  return m->system ? (m->system->button_count < 24 ? m->system->button_count : 24) : 0;
}

// Gives an empty text unless the player's source is 2, a gamepad, so callers test the first
// character to skip the others. `p` is 0-based and unchecked here. The result points into the
// model's settings and changes with them.
const char *guid_of(const LauncherModel *m, int p) {
  return m->settings.player_source[p] == 2 ? m->settings.pad_guid[p] : "";
}

void n64_label(N64Bind b, char *out) { nlv_n64_binds_label(b, out); }
}  // namespace

void binds_console_load(LauncherModel *m) {
  if (is(m, "psx")) {
    // Both stores are set up before the names are hydrated, since hydrating reads remembered pads
    // and their names from the pad store.
    nlv_psx_binds_init(psx_kb_path().c_str());
    nlv_psx_pad_binds_init(pad_path(m).c_str());
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (is(m, "n64")) {
    nlv_n64_binds_init(n64_cfg_path().c_str());
    nlv_n64_pad_binds_init(pad_path(m).c_str());
  }
}

// Rebuilds one player's texts from the stores. `player` is 1-based and must already be in range,
// as it is used as an index without a check.
void binds_console_player_labels(LauncherModel *m, int player, const char *) {
  int p = player - 1;
  std::string pads = pad_path(m);
  for (int b = 0; b < buttons_of(m); b++) {
    char pad[48] = "";
    if (is(m, "psx")) {
      int k = psx_key_of(m, b);
      // A button the store has no key for is shown as code 0, which reads "(unbound)". Slot 0
      // feeds the key label and slot 1 the alternative label.
      launcher_binds_code_text(k < 0 ? 0 : nlv_psx_binds_get(p, k, 0), launcher_binds_key_label(m, p, b));
      launcher_binds_code_text(k < 0 ? 0 : nlv_psx_binds_get(p, k, 1), launcher_binds_alt_label(m, p, b));
      if (k >= 0) nlv_psx_pad_binds_label(pads.c_str(), guid_of(m, p), k, pad, sizeof pad);
    } else {
      // Only player 1 shows keys from the N64's keyboard device; the others are given an empty
      // bind.
      n64_label(p == 0 ? nlv_n64_binds_get(0, b, 0) : N64Bind{}, launcher_binds_key_label(m, p, b));
      nlv_n64_pad_binds_source(pads.c_str(), guid_of(m, p), b, pad, sizeof pad);
    }
    // The pad text may be up to 47 characters long but the label holds 32 bytes, so longer texts
    // are cut to 31.
    snprintf(launcher_binds_pad_label(m, p, b), 32, "%s", pad[0] ? pad : "(unbound)");
  }
}

void binds_psx_set_key(LauncherModel *m, int player, int button, int slot, int code) {
  if (player < 1 || player > 8 || button < 0 || button > 23 || slot < 0 || slot > 1) return;
  int k = psx_key_of(m, button);
  if (k < 0) return;
  // The store counts players from 0 and wants the table's key number, not the button's index in
  // the model.
  nlv_psx_binds_set(player - 1, k, slot, code);
  binds_console_player_labels(m, player, nullptr);
}

void binds_n64_set_key(LauncherModel *m, int player, int button, int code) {
  if (player < 1 || button < 0 || button >= kN64Inputs) return;
  // Keys go to device 0, slot 0, whichever player was passed. Code 0 is stored with kind 0, which
  // unbinds the input.
  nlv_n64_binds_set(0, button, 0, code ? 1 : 0, code);
  launcher_binds_refresh(m);
}

void binds_console_set_pad(LauncherModel *m, int player, int button, int kind, int code, int direction) {
  int p = player - 1;
  // The player's range is tested before guid_of, which indexes the settings with it. A player
  // without a pad has no table to write to and is turned away.
  if (player < 1 || player > 8 || !guid_of(m, p)[0]) return;
  // The PlayStation store numbers its actions by key name, while the N64 uses the button index
  // directly.
  int action = is(m, "psx") ? psx_key_of(m, button) : button;
  if (action < 0 || action >= spec_of(m)->count) return;
  nlv_pad_binds_set(spec_of(m), pad_path(m).c_str(), guid_of(m, p), action, kind, code, direction);
  // The two stores number kinds differently: button 1 becomes 2, and axis 2 becomes 3 or, for a
  // negative direction, 4. Axis code 1 with direction -1 is therefore mirrored as kind 4, code 1.
  if (is(m, "n64"))  // mirrored into input.cfg's pad device
    nlv_n64_binds_set(1, action, 0, kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0, code);
  binds_console_player_labels(m, player, nullptr);
}

void launcher_binds_set_field(LauncherModel *m, int player, int button, int slot, int kind, int code) {
  if (!is(m, "n64") || player < 1 || player > 8 || button < 0 || button >= kN64Inputs || slot < 0 || slot > 1) return;
  if (kind == 1)
    nlv_n64_binds_set(0, button, slot, code ? 1 : 0, code);
  else if (m->settings.player_source[player - 1] == 2)
    nlv_n64_binds_set(1, button, slot, kind, code);
  launcher_binds_refresh(m);
}

// Gives gamepad players without a pad the first polled pad no other
// player holds, else the first remembered one; then names them.
static void settle_psx(LauncherModel *m, const LauncherGamepadState *pads, int count, bool save) {
  // NULL pads are accepted when the count is 0, which is how the hydrate call asks for remembered
  // pads only.
  if (!is(m, "psx") || count < 0 || (count && !pads)) return;
  std::string path = pad_path(m);
  // Reads the live settings on each call, so a pad that launcher_model_set_source has put there
  // for player 1 counts as taken when player 2's turn comes. `self` is left out of the search.
  auto held = [&](const char *guid, int self) {
    for (int o = 0; o < 8; o++)
      if (o != self && m->settings.player_source[o] == 2 && !strcmp(m->settings.pad_guid[o], guid)) return true;
    return false;
  };
  for (int p = 0; p < 8; p++) {
    // A player who already has a guid keeps it, even when that pad is not among the polled ones.
    if (m->settings.player_source[p] != 2 || m->settings.pad_guid[p][0]) continue;
    bool done = false;
    for (int i = 0; i < count && !done; i++)
      if (pads[i].guid[0] && !held(pads[i].guid, p)) {
        launcher_model_set_source(m, p, 2, (int)pads[i].joystick_id, pads[i].name, pads[i].guid);
        done = true;
      }
    // Remembered pads are tried only after no polled pad was free. They are assigned with joystick
    // id 0, as no polled device goes with them.
    for (int n = 0; !done && n < nlv_psx_pad_binds_known_count(path.c_str()); n++) {
      char guid[40], name[64];
      if (nlv_psx_pad_binds_known_at(path.c_str(), n, guid, sizeof guid, name, sizeof name) && !held(guid, p)) {
        launcher_model_set_source(m, p, 2, 0, name, guid);
        done = true;
      }
    }
  }
  // Naming runs as a second pass so that it also covers the pads just assigned.
  for (int p = 0; p < 8; p++) {
    const char *guid = m->settings.pad_guid[p];
    if (m->settings.player_source[p] != 2 || !guid[0]) continue;
    const char *stored = nlv_psx_pad_binds_name(path.c_str(), guid);
    const LauncherGamepadState *polled = nullptr;
    for (int i = 0; i < count; i++)
      if (!strcmp(pads[i].guid, guid)) polled = &pads[i];
    std::string name;
    // A custom name wins over the polled one, then comes the stored name, and last a text made
    // from the guid.
    if (nlv_psx_pad_binds_name_is_custom(path.c_str(), guid) && stored[0]) {
      name = stored;
    } else if (polled && polled->name[0]) {
      name = polled->name;
      // Written only when the name differs from the stored one, which spares a write on every
      // sync. The generic "Gamepad" is shown but never replaces a stored name.
      if (name != stored && name != "Gamepad") nlv_psx_pad_binds_remember(path.c_str(), guid, name.c_str(), -1);
    } else if (stored[0]) {
      name = stored;
    } else {
      size_t gl = strlen(guid);
      // Shows the guid's last eight characters, so "0123456789abcdef" reads "Controller
      // …89abcdef". The length test keeps the pointer from starting before a shorter guid.
      name = gl >= 8 ? std::string("Controller \xe2\x80\xa6") + (guid + gl - 8) : "Controller";
    }
    snprintf(m->pad_name[p], sizeof(m->pad_name[p]), "%s", name.c_str());
    // Without a polled match the model keeps the joystick id it had.
    if (polled) m->pad_joystick_id[p] = (int32_t)polled->joystick_id;
    // Full profiles, dead zone included, are written only for a launch. The custom flag is read
    // back from the store and passed on, so saving does not change it.
    if (save) nlv_psx_pad_binds_save_profile(path.c_str(), guid, m->pad_name[p],
                                             nlv_psx_pad_binds_name_is_custom(path.c_str(), guid), m->settings.deadzone[p]);
  }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadState *pads, int count) {
  settle_psx(m, pads, count, false);
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadState *pads, int count) {
  settle_psx(m, pads, count, true);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) { settle_psx(m, nullptr, 0, false); }

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player) {
  if (!is(m, "psx") || player < 1 || player > 8) return;
  const char *guid = guid_of(m, player - 1);
  if (!guid[0]) return;
  std::string path = pad_path(m);
  m->settings.deadzone[player - 1] = nlv_psx_pad_binds_deadzone(path.c_str(), guid);
  const char *name = nlv_psx_pad_binds_name(path.c_str(), guid);
  // With no stored name the model's current one stays.
  if (name[0]) snprintf(m->pad_name[player - 1], sizeof(m->pad_name[0]), "%s", name);
  binds_console_player_labels(m, player, nullptr);
}

static void save_gamepad(LauncherModel *m, int player, const char *id) {
  // The id test lets one body serve both consoles: each public wrapper names its own console, and
  // spec_of then picks the matching table.
  if (!is(m, id) || player < 1 || player > 8) return;
  const char *guid = guid_of(m, player - 1);
  if (!guid[0]) return;
  std::string path = pad_path(m);
  nlv_pad_binds_save_profile(spec_of(m), path.c_str(), guid, m->pad_name[player - 1],
                             nlv_pad_binds_name_is_custom(spec_of(m), path.c_str(), guid), m->settings.deadzone[player - 1]);
}

static void rename_gamepad(LauncherModel *m, int player, const char *name, const char *id) {
  if (!is(m, id) || player < 1 || player > 8 || !name || !*name) return;
  const char *guid = guid_of(m, player - 1);
  if (!guid[0] || !nlv_pad_binds_rename(spec_of(m), pad_path(m).c_str(), guid, name)) return;
  // The name is read back from the store, so the model shows what was kept. When the rename fails,
  // the model is left as it was.
  snprintf(m->pad_name[player - 1], sizeof(m->pad_name[0]), "%s", nlv_pad_binds_name(spec_of(m), pad_path(m).c_str(), guid));
}

// Forgets the pad; every player holding it goes back to the keyboard.
static void delete_gamepad(LauncherModel *m, int player, const char *id) {
  if (!is(m, id) || player < 1 || player > 8) return;
  // A copy is needed here: guid_of points into the settings, which the loop below changes while it
  // still compares against this guid.
  std::string guid = guid_of(m, player - 1);
  if (guid.empty()) return;
  nlv_pad_binds_delete(spec_of(m), pad_path(m).c_str(), guid.c_str());
  for (int p = 0; p < 8; p++)
    if (m->settings.player_source[p] == 2 && guid == m->settings.pad_guid[p]) launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  // Several players may have lost their pad, so all labels are rebuilt instead of one player's.
  launcher_binds_refresh(m);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) { save_gamepad(m, player, "psx"); }
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  rename_gamepad(m, player, name, "psx");
}
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) { delete_gamepad(m, player, "psx"); }
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) { save_gamepad(m, player, "n64"); }
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
  rename_gamepad(m, player, name, "n64");
}
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) { delete_gamepad(m, player, "n64"); }

void launcher_binds_save_psx_keyboard(LauncherModel *m) {
  if (is(m, "psx")) nlv_psx_binds_save();
}

int launcher_binds_psx_known_count(LauncherModel *m) {
  return is(m, "psx") ? nlv_psx_pad_binds_known_count(pad_path(m).c_str()) : 0;
}

int launcher_binds_psx_known_at(LauncherModel *m, int n, char *guid_out, int guid_size, char *name_out, int name_size) {
  if (!is(m, "psx")) return 0;
  // Negative sizes are passed as 0, since a plain cast to size_t would turn -1 into a huge buffer
  // size.
  return nlv_psx_pad_binds_known_at(pad_path(m).c_str(), n, guid_out, guid_size > 0 ? (size_t)guid_size : 0, name_out,
                                    name_size > 0 ? (size_t)name_size : 0);
}

int launcher_binds_psx_name_is_custom(LauncherModel *m, const char *guid) {
  return is(m, "psx") && guid ? nlv_psx_pad_binds_name_is_custom(pad_path(m).c_str(), guid) : 0;
}
