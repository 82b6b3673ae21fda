// keybinds.ini reader and writer (see keybinds.h).
//
// Keys are stored as SDL scancodes and written with SDL's scancode names,
// so the file follows the physical key whatever the keyboard layout.  A few
// short aliases ("rshift", "esc", ...) are accepted on reading because
// people write them by hand.
#include "host/keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/util.h"

// Keeps one table of 24 scancodes, twelve per player, and moves it between keybinds.ini, the
// editing calls and the button words. keybinds_init settles the file's path first, then reads the
// file, or writes it from the current table when it does not exist. The read functions go through
// a player's row and gather the bits of the held keys. The order of s_buttons is the shared index:
// the default keys, both bit tables and each row of s_binds follow it, so a change of order must
// be made in all of them.
static const char *const s_buttons[kKeybindsButtons] = {"a",  "b",    "x",    "y",    "l",    "r",
                                                        "start", "select", "up", "down", "left", "right"};

static const uint32_t kDefaultKeys[kKeybindsButtons] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,     SDL_SCANCODE_S,   SDL_SCANCODE_A,
    SDL_SCANCODE_C,      SDL_SCANCODE_V,     SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,  SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};

// Bit of each button (in s_buttons order) in the two button words.
static const uint8_t kReadBit[kKeybindsButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
// The mirror image of kReadBit: the two entries of each button add up to 11, as 3 and 8 do for
// "a".
static const uint8_t kRunnerBit[kKeybindsButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

// Starts with the default keys for both players, so lookups work before keybinds_init and a file
// that cannot be read leaves usable keys.
static uint32_t s_binds[2 * kKeybindsButtons] = {
    SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_S,    SDL_SCANCODE_A,     SDL_SCANCODE_C,
    SDL_SCANCODE_V,  SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_X,  SDL_SCANCODE_Z,    SDL_SCANCODE_S,    SDL_SCANCODE_A,     SDL_SCANCODE_C,
    SDL_SCANCODE_V,  SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
static char s_ini_path[kKeybindsPathMax + 1];

static uint32_t *PlayerRow(int player) { return &s_binds[player == 2 ? kKeybindsButtons : 0]; }

const uint32_t *keybinds_get(void) { return s_binds; }
int keybinds_button_count(void) { return kKeybindsButtons; }
const char *keybinds_button_name(int index) {
  return index >= 0 && index < kKeybindsButtons ? s_buttons[index] : "?";
}
// 0 stands for an unbound button and is also the answer for an index out of range.
uint32_t keybinds_get_button(int player, int index) {
  return index >= 0 && index < kKeybindsButtons ? PlayerRow(player)[index] : 0;
}
void keybinds_set_button(int player, int index, uint32_t scancode) {
  if (index >= 0 && index < kKeybindsButtons) PlayerRow(player)[index] = scancode;
}
void keybinds_reset_player(int player) { memcpy(PlayerRow(player), kDefaultKeys, sizeof(kDefaultKeys)); }
// Before keybinds_init has run the path is empty, and the name in the working directory is used.
const char *keybinds_path(void) { return s_ini_path[0] ? s_ini_path : "keybinds.ini"; }

static uint16_t ReadBits(const bool *state, int player, const uint8_t *bits) {
  if (!state) return 0;
  const uint32_t *row = PlayerRow(player);
  uint16_t out = 0;
  for (int i = 0; i < kKeybindsButtons; i++) {
    uint32_t sc = row[i];
    // keybinds_set_button stores scancodes unchecked, so the range is tested before state is
    // indexed. With the default keys, holding X sets bit 3 through kReadBit (0x0008) and bit 8
    // through kRunnerBit (0x0100).
    if (sc != 0 && sc < SDL_SCANCODE_COUNT && state[sc]) out |= (uint16_t)(1u << bits[i]);
  }
  return out;
}

uint16_t keybinds_read_player(const bool *state, int player) { return ReadBits(state, player, kReadBit); }
uint16_t keybinds_read_player_runner(const bool *state, int player) { return ReadBits(state, player, kRunnerBit); }

static void WritePlayer(std::string *out, const char *header, int player) {
  char line[96];
  snprintf(line, sizeof(line), "[%s]\n", header);
  *out += line;
  const uint32_t *row = PlayerRow(player);
  for (int i = 0; i < kKeybindsButtons; i++) {
    // SDL returns an empty name for a scancode it has no name for. Such a key is written as "None"
    // and is therefore unbound after the next load.
    const char *name = row[i] ? SDL_GetScancodeName((SDL_Scancode)row[i]) : nullptr;
    snprintf(line, sizeof(line), "%-7s = %s\n", s_buttons[i], name && *name ? name : "None");
    *out += line;
  }
  *out += "\n";
}

// Written whole to a temporary file and renamed over the old one.
int keybinds_save(void) {
  const char *path = keybinds_path();
  std::string text =
      "# SNES Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n"
      "\n";
  WritePlayer(&text, "player1", 1);
  WritePlayer(&text, "player2", 2);
  if (!WriteFileReplacing(path, text.data(), text.size())) return 0;
  printf("[Keybinds] Wrote %s\n", path);
  return 1;
}

// Cuts the end in place and returns a pointer into the same buffer, so the result lives as long as
// the buffer does. A line of blanks becomes an empty string.
static char *Trim(char *s) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
  return s;
}

static uint32_t ScancodeFromValue(const char *value) {
  if (!*value) return 0;
  // SDL's own names go first, since keybinds_save writes those; the aliases are tried when SDL
  // does not know the word.
  SDL_Scancode sc = SDL_GetScancodeFromName(value);
  if (sc != SDL_SCANCODE_UNKNOWN) return (uint32_t)sc;
  char low[32];
  size_t n = 0;
  // Stops at 31 characters, well above the longest alias, so a cut value cannot match by accident.
  // The cast keeps tolower defined for bytes above 127.
  for (; value[n] && n < sizeof(low) - 1; n++) low[n] = (char)tolower((unsigned char)value[n]);
  low[n] = 0;
  static const struct {
    const char *alias;
    SDL_Scancode sc;
  } kAliases[] = {
      {"enter", SDL_SCANCODE_RETURN},   {"return", SDL_SCANCODE_RETURN},   {"tab", SDL_SCANCODE_TAB},
      {"space", SDL_SCANCODE_SPACE},    {"lshift", SDL_SCANCODE_LSHIFT},   {"rshift", SDL_SCANCODE_RSHIFT},
      {"lctrl", SDL_SCANCODE_LCTRL},    {"rctrl", SDL_SCANCODE_RCTRL},     {"backslash", SDL_SCANCODE_BACKSLASH},
      {"escape", SDL_SCANCODE_ESCAPE},  {"esc", SDL_SCANCODE_ESCAPE},      {"backspace", SDL_SCANCODE_BACKSPACE},
  };
  for (const auto &a : kAliases)
    if (!strcmp(low, a.alias)) return (uint32_t)a.sc;
  return 0;  // "None" and anything unknown leave the button unbound
}

static void LoadFile(FILE *f) {
  char buf[256];
  uint32_t *row = nullptr;
  while (fgets(buf, sizeof(buf), f)) {
    char *line = Trim(buf);
    // A comment counts at the start of a line only; text after a value belongs to the value.
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char *end = strchr(line, ']');
      // Cutting behind the bracket lets "[player1] my keys" match. An unknown section sets row to
      // null, so its entries are skipped instead of landing in the previous player's row.
      if (end) end[1] = 0;
      row = !strcmp(line, "[player1]") ? PlayerRow(1) : !strcmp(line, "[player2]") ? PlayerRow(2) : nullptr;
      continue;
    }
    if (!row) continue;
    char *eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    char *name = Trim(line);
    for (char *p = name; *p; p++) *p = (char)tolower((unsigned char)*p);
    char *value = Trim(eq + 1);
    for (int i = 0; i < kKeybindsButtons; i++) {
      if (strcmp(name, s_buttons[i])) continue;
      // Buttons the file does not mention keep their present key, while "None" or an unknown name
      // clears one. If a button appears twice, the later line wins.
      row[i] = ScancodeFromValue(value);
      break;
    }
  }
}

void keybinds_init(const char *path) {
  s_ini_path[0] = 0;
  const char *sep = nullptr;
  if (path && *path) {
    const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
    // Takes whichever separator comes last, so paths with either slash, or a mix of both, are
    // split at the file name.
    sep = a && (!b || a > b) ? a : b;
  }
  size_t dir = sep ? (size_t)(sep - path + 1) : 0;
  // The buffer holds 511 characters and a terminator, which the second memcpy brings along because
  // sizeof counts it. A longer path falls back to the working directory.
  if (sep && dir + strlen("keybinds.ini") <= kKeybindsPathMax) {
    memcpy(s_ini_path, path, dir);
    memcpy(s_ini_path + dir, "keybinds.ini", sizeof("keybinds.ini"));
  } else {
    snprintf(s_ini_path, sizeof(s_ini_path), "keybinds.ini");
  }
  // Opened without blocking, and read only when it is a regular file: a
  // FIFO or a device in its place would stall the start forever, and is
  // not the player's to lose, so it is neither read nor replaced.
  int fd = open(s_ini_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A new file is written only when none exists. Other errors, such as a denied permission, leave
  // the file untouched.
  if (fd < 0 && errno == ENOENT) {
    if (!keybinds_save()) fprintf(stderr, "[Keybinds] could not write %s; using the default keys\n", s_ini_path);
    return;
  }
  struct stat st = {};
  // On success the stream owns the descriptor and fclose closes both; when f stays null, fd must
  // be closed by hand below.
  FILE *f = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    fprintf(stderr, "[Keybinds] %s: %s; using the default keys and leaving the file alone\n", s_ini_path,
            fd < 0 ? strerror(errno) : S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    if (fd >= 0) close(fd);
    return;
  }
  LoadFile(f);
  fclose(f);
  printf("[Keybinds] Loaded %s\n", s_ini_path);
}
