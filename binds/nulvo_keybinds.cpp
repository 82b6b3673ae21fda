/*
 * Keeps two rows of sixteen scancodes in memory and exchanges them with keybinds.ini as a whole.
 * Init settles the file's path, then reads the file or creates it; the set and reset calls change
 * memory only, so nothing reaches the disk until nulvo_keybinds_save. If the last init could not
 * read the file, saving is refused until a later init succeeds. For play,
 * nulvo_keybinds_read_player turns a keyboard state into button bits using the same rows.
 */
#include "binds/nulvo_keybinds.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"
#include "binds/nes_binds.h"

// The position here is the key index, the line order in the file and the bit number in
// nulvo_keybinds_read_player, and kDefaults follows it too.
static const char *const kNames[kNulvoKeybindsButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                          "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// The two zeros leave l3 and r3 unbound; they are saved as "None".
static const int32_t kDefaults[kNulvoKeybindsButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Filled at start with the same codes as kDefaults, so the getters work before init and a missing
// file is created with usable keys.
static int32_t s_codes[2][kNulvoKeybindsButtons] = {
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
static char s_path[kNulvoKeybindsPathMax + 1] = "keybinds.ini";
// False after the file could not be read: what is in memory is not what the
// player has there, so saving would replace the player's keys.
static bool s_writable = true;

static const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

const char *nulvo_keybinds_header(void) { return kHeader; }

static int row(int player) { return player == 2 ? 1 : 0; }

static void load(const std::vector<std::string> &lines) {
  // Lines before the first header, or under a section other than the two players', are ignored.
  int p = -1;
  for (const std::string &raw : lines) {
    std::string t = binds_trim(raw.substr(0, 255));
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string name;
    if (binds_section_header(t, &name)) {
      p = name == "player1" ? 0 : name == "player2" ? 1 : -1;
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || p < 0) continue;
    std::string key = binds_trim(t.substr(0, eq));
    for (char &c : key) c = (char)tolower((unsigned char)c);
    std::string value = binds_trim(t.substr(eq + 1));
    // A key named twice takes its last line here, and an unknown key name names on no button.
    // Buttons the file leaves out keep the code already in memory.
    for (int i = 0; i < kNulvoKeybindsButtons; i++)
      if (key == kNames[i]) s_codes[p][i] = binds_key_from_name(value.c_str());
  }
}

void nulvo_keybinds_init(const char *path) {
  const char *slash = nullptr;
  if (path)
    for (const char *c = path; *c; c++)
      if (*c == '/' || *c == '\\') slash = c;
  // The file name in the path is dropped: "games/config.ini" gives "games/keybinds.ini". The sum
  // leaves room for the final zero, so a folder part over 499 bytes falls back to the working
  // folder instead of being cut.
  if (slash && (size_t)(slash - path + 1) + strlen("keybinds.ini") < sizeof(s_path))
    snprintf(s_path, sizeof(s_path), "%.*skeybinds.ini", (int)(slash - path + 1), path);
  else
    snprintf(s_path, sizeof(s_path), "keybinds.ini");
  std::vector<std::string> lines;
  BindsReadResult r = binds_read_lines(s_path, &lines);
  // Must be set before the save below, which checks it. A missing file counts as writable, since
  // there are no keys in it to lose.
  s_writable = r != kBindsReadFailed;
  if (r == kBindsReadMissing) {
    nulvo_keybinds_save();
  } else if (r == kBindsReadOk) {
    load(lines);
    printf("[Keybinds] Loaded %s\n", s_path);
  } else {
    fprintf(stderr, "[Keybinds] %s cannot be read; the keys stay as they are and the file is not written\n", s_path);
  }
}

int32_t nulvo_keybinds_get_button(int player, int key) {
  if (key < 0 || key >= kNulvoKeybindsButtons) return 0;
  return s_codes[row(player)][key];
}

void nulvo_keybinds_set_button(int player, int key, int32_t code) {
  if (key < 0 || key >= kNulvoKeybindsButtons) return;
  s_codes[row(player)][key] = code;
}

void nulvo_keybinds_reset_player(int player) { memcpy(s_codes[row(player)], kDefaults, sizeof(kDefaults)); }

int nulvo_keybinds_save(void) {
  if (!s_writable) {
    fprintf(stderr, "[Keybinds] %s could not be read; it is not written, so the keys in it stay\n", s_path);
    return 0;
  }
  // The file is rebuilt from the header and the codes in memory, so comments or extra sections a
  // player added are not carried over.
  std::string text = kHeader;
  char line[96];
  for (int p = 0; p < 2; p++) {
    text += p ? "[player2]\n" : "[player1]\n";
    for (int i = 0; i < kNulvoKeybindsButtons; i++) {
      // Padding the names to seven columns lines up the "=" signs; load trims it off again.
      snprintf(line, sizeof(line), "%-7s = %s\n", kNames[i], binds_key_name_or_none(s_codes[p][i]));
      text += line;
    }
    text += "\n";
  }
  if (!binds_write_text(s_path, text)) {
    fprintf(stderr, "[Keybinds] %s could not be written; left as it was\n", s_path);
    return 0;
  }
  printf("[Keybinds] Wrote %s\n", s_path);
  fflush(stdout);
  return 1;
}

// Points at the live table, not a copy, so later changes show through it; player 2 starts at index
// 16.
const int32_t *nulvo_keybinds_get(void) { return &s_codes[0][0]; }
int nulvo_keybinds_button_count(void) { return kNulvoKeybindsButtons; }
const char *nulvo_keybinds_button_name(int i) { return i >= 0 && i < kNulvoKeybindsButtons ? kNames[i] : "?"; }
const char *nulvo_keybinds_path(void) { return s_path; }
int nulvo_keybinds_writable(void) { return s_writable; }

uint32_t nulvo_keybinds_read_player(const bool *state, int state_count, int player) {
  uint32_t bits = 0;
  if (!state) return 0;
  for (int i = 0; i < kNulvoKeybindsButtons; i++) {
    int32_t c = s_codes[row(player)][i];
    // Code 0 means unbound and must not read state[0]; the upper check keeps codes inside the
    // caller's array. With the defaults, holding codes 27 and 29 sets bits 0 and 1, giving 3.
    if (c > 0 && c < state_count && state[c]) bits |= 1u << i;
  }
  return bits;
}
