/*
 * Holds the NES keys, camera keys and Zapper flags in static arrays, with the INI file as their
 * saved copy. The getters load the store on first use: defaults go in first, then the file's
 * values are laid over them, and a missing file is created from a template. Later reads come from
 * memory alone, while a setter changes memory and then rewrites just its own lines through
 * launcher_ini_kv_write. The path is read only at that first load or at an explicit init, so
 * callers must keep passing the same one; another path would receive writes but never be read.
 */
#include "binds/nes_binds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"
#include "binds/launcher_ini.h"

// This order is the button index used by the default tables, s_nes_binds and the callers. Index 6
// is "start", for example, whose code for player one is 40, the code the alias table gives
// "return". Reordering one table means reordering them all.
static const char *const kNesKbKeyName[kNesBindButtons] = {"up", "down", "left", "right",
                                                           "a",  "b",    "start", "select"};
static const int32_t kNesDefaultsP1[kNesBindButtons] = {82, 81, 80, 79, 29, 27, 40, 49};
static const int32_t kNesDefaultsP2[kNesBindButtons] = {26, 22, 4, 7, 14, 15, 49, 229};
static const char *const kNesCameraKeyName[kNesCameraActions] = {
    "look_up", "look_down", "look_left", "look_right",     "roll_left",     "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Matched by index to kNesCameraKeyName: "look_up" gets 96 and "toggle" gets 98.
static const int32_t kNesCameraDefaults[kNesCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Order of the player lines in a new file.
static const int kRunnerOrder[kNesBindButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

static int32_t s_nes_binds[2][kNesBindButtons];
static int32_t s_nes_camera_binds[kNesCameraActions];
// Marks the camera actions the file named, even those it left unbound. Init uses it to tell a key
// the player cleared from one the file lacks.
static bool s_nes_camera_seen[kNesCameraActions];
static int s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
static bool s_nes_binds_init;

int32_t binds_key_from_name(const char *name) {
  if (!name || !*name) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN) return (int32_t)sc;
  char low[32];
  size_t n = 0;
  // Names longer than 31 bytes are cut, which cannot produce a false match because the longest
  // alias has nine letters. The unsigned char cast keeps tolower defined for bytes above 127.
  for (; name[n] && n < sizeof(low) - 1; n++) low[n] = (char)tolower((unsigned char)name[n]);
  low[n] = 0;
  static const struct {
    const char *alias;
    int32_t code;
  } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
                  {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49},
                  {"escape", 41}, {"esc", 41},    {"backspace", 42}};
  for (const auto &a : kAliases)
    if (!strcmp(low, a.alias)) return a.code;
  // "None" ends here as well, so an unbound key written by binds_key_name_or_none reads back as 0.
  return 0;
}

const char *binds_key_name_or_none(int32_t code) {
  // The range is checked before the cast so that a stray number never reaches SDL as a scancode.
  if (code <= 0 || code >= SDL_SCANCODE_COUNT) return "None";
  const char *name = SDL_GetScancodeName((SDL_Scancode)code);
  return name && *name ? name : "None";
}

// Must run before the file is parsed, because nes_kb_load only touches what the file names.
// Clearing the seen marks lets a repeated init judge the file afresh.
static void load_defaults() {
  s_nes_zapper_mouse = 1;
  s_nes_zapper_crosshair = 1;
  memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof(kNesDefaultsP1));
  memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof(kNesDefaultsP2));
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof(kNesCameraDefaults));
  memset(s_nes_camera_seen, 0, sizeof(s_nes_camera_seen));
}

static std::string lower(std::string s) {
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// A key named twice counts once, at its first line: the writer edits that
// one, so what it wrote is what is read back.
static void nes_kb_load(const std::vector<std::string> &lines) {
  enum { kNone, kP1, kP2, kZapper, kCamera } sec = kNone;
  bool seen_key[2][kNesBindButtons] = {}, seen_mouse = false, seen_cross = false;
  for (const std::string &raw : lines) {
    std::string t = binds_trim(raw);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string name;
    if (binds_section_header(t, &name)) {
      // Other sections turn parsing off. This matters for [gamepad1]: its line "a = a,b" would
      // otherwise be taken as the keyboard key of button "a".
      sec = name == "player1" ? kP1 : name == "player2" ? kP2 : name == "zapper" ? kZapper
                                                                : name == "camera" ? kCamera : kNone;
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || sec == kNone) continue;
    std::string key = lower(binds_trim(t.substr(0, eq)));
    std::string value = binds_trim(t.substr(eq + 1));
    if (sec == kZapper) {
      std::string v = lower(value.substr(0, 15));
      // Anything but these three words, in any letter case, turns the flag off, an empty value
      // included. A flag the file does not name keeps its default of 1.
      int on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse" && !seen_mouse) s_nes_zapper_mouse = on, seen_mouse = true;
      if (key == "crosshair" && !seen_cross) s_nes_zapper_crosshair = on, seen_cross = true;
    } else if (sec == kCamera) {
      for (int i = 0; i < kNesCameraActions; i++)
        if (key == kNesCameraKeyName[i] && !s_nes_camera_seen[i]) {
          // An unknown or empty name stores 0 and still counts as seen, so the key stays unbound
          // and init does not write the default over it.
          s_nes_camera_binds[i] = binds_key_from_name(value.c_str());
          s_nes_camera_seen[i] = true;
        }
    } else {
      // Sections outside the four known ones were skipped above, so only the two player sections
      // get here.
      int p = sec == kP1 ? 0 : 1;
      for (int i = 0; i < kNesBindButtons; i++)
        if (key == kNesKbKeyName[i] && !seen_key[p][i]) {
          s_nes_binds[p][i] = binds_key_from_name(value.c_str());
          seen_key[p][i] = true;
        }
    }
  }
}

static std::string kv(const char *key, const char *value) { return std::string(key) + " = " + value + "\n"; }

// Prints the values in memory, so it must be called after load_defaults for a new file to list the
// defaults.
static std::string nes_template() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    // One index picks both name and code, so the file order can differ from the array order. The
    // first entry, 4, gives "a" with code 29 for player one.
    for (int k : kRunnerOrder) t += kv(kNesKbKeyName[k], binds_key_name_or_none(s_nes_binds[p][k]));
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += kv("mouse", s_nes_zapper_mouse ? "true" : "false");
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += kv("crosshair", s_nes_zapper_crosshair ? "true" : "false");
  t += "\n[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < kNesCameraActions; i++)
    t += kv(kNesCameraKeyName[i], binds_key_name_or_none(s_nes_camera_binds[i]));
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
       "\n";
  for (int p = 1; p <= 2; p++) {
    // The gamepad sections are fixed text; nes_kb_load passes over them and no setter here changes
    // them.
    t += "[gamepad" + std::to_string(p) + "]\n";
    t += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
         "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  return t;
}

void nlv_nes_binds_init(const char *path) {
  load_defaults();
  std::vector<std::string> lines;
  // No path counts as a failed read, so neither branch below touches a file and the defaults serve
  // from memory. A file that exists but cannot be read ends the same way and is not replaced by
  // the template.
  BindsReadResult r = path && *path ? binds_read_lines(path, &lines) : kBindsReadFailed;
  if (r == kBindsReadOk) {
    nes_kb_load(lines);
    // Adds the camera keys the file lacks, so the player finds them there to edit. A file naming
    // ten of the twelve gets two writes, each rewriting the file with one more line.
    for (int i = 0; i < kNesCameraActions; i++)
      if (!s_nes_camera_seen[i])
        launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], binds_key_name_or_none(s_nes_camera_binds[i]));
  } else if (r == kBindsReadMissing) {
    binds_create_text(path, nes_template());
  }
  // Set after a failed read too, so ensure does not retry on every call; only another explicit
  // init reads the file again.
  s_nes_binds_init = true;
}

static void ensure(const char *path) {
  if (!s_nes_binds_init) nlv_nes_binds_init(path);
}

int32_t nlv_nes_binds_get(const char *path, int player, int button) {
  ensure(path);
  // The 0 for a bad index looks the same as an unbound key, so callers cannot tell the two apart.
  if (player < 0 || player > 1 || button < 0 || button >= kNesBindButtons) return 0;
  return s_nes_binds[player][button];
}

void nlv_nes_binds_set(const char *path, int player, int button, int32_t code) {
  ensure(path);
  if (player < 0 || player > 1 || button < 0 || button >= kNesBindButtons) return;
  s_nes_binds[player][button] = code;
  char sec[16];
  // Players count from 0 here but from 1 in the file: player 0 is written to [player1].
  snprintf(sec, sizeof(sec), "player%d", player + 1);
  launcher_ini_kv_write(path, sec, kNesKbKeyName[button], binds_key_name_or_none(code));
}

void nlv_nes_binds_reset(const char *path, int player) {
  ensure(path);
  if (player < 0 || player > 1) return;
  // Both default tables have the same type and length, so one sizeof serves either player. The
  // other player's keys are untouched.
  memcpy(s_nes_binds[player], player ? kNesDefaultsP2 : kNesDefaultsP1, sizeof(kNesDefaultsP1));
  char sec[16];
  snprintf(sec, sizeof(sec), "player%d", player + 1);
  for (int i = 0; i < kNesBindButtons; i++)
    launcher_ini_kv_write(path, sec, kNesKbKeyName[i], binds_key_name_or_none(s_nes_binds[player][i]));
}

void nlv_nes_zapper_get(const char *path, int *mouse_out, int *crosshair_out) {
  // Either pointer may be NULL when the caller wants only one flag.
  ensure(path);
  if (mouse_out) *mouse_out = s_nes_zapper_mouse;
  if (crosshair_out) *crosshair_out = s_nes_zapper_crosshair;
}

void nlv_nes_zapper_set(const char *path, int mouse, int crosshair) {
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int32_t nlv_nes_camera_bind_get(const char *path, int action) {
  ensure(path);
  if (action < 0 || action >= kNesCameraActions) return 0;
  return s_nes_camera_binds[action];
}

void nlv_nes_camera_bind_set(const char *path, int action, int32_t code) {
  ensure(path);
  if (action < 0 || action >= kNesCameraActions) return;
  s_nes_camera_binds[action] = code;
  // Saved by name, not by number, so code 0 becomes "None" in the file.
  launcher_ini_kv_write(path, "camera", kNesCameraKeyName[action], binds_key_name_or_none(code));
}

void nlv_nes_camera_bind_reset(const char *path) {
  ensure(path);
  // Restores all twelve actions at once, then saves them one by one, which rewrites the file
  // twelve times.
  memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof(kNesCameraDefaults));
  for (int i = 0; i < kNesCameraActions; i++)
    launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], binds_key_name_or_none(s_nes_camera_binds[i]));
}
