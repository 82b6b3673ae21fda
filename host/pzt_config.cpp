// config.ini reader and writer.
//
// The reader is forgiving: every bad line is reported with its file and
// line number and skipped, so a typo never stops the game. The writer only
// touches the keys the host manages and copies every other byte of the
// player's file (comments, unknown keys, long lines) through unchanged. It
// refuses to run over a file it could not read, because a rewrite from an
// empty buffer would throw the player's settings away, and it replaces the
// file through a temporary so a crash mid-write leaves the old file intact.
#include "host/pzt_config.h"

#include <SDL3/SDL.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_main.h"
#include "host/util.h"

// Turns the text of config.ini into the settings in g_config and two lookup tables, one from keys
// and one from gamepad chords to command numbers, and later turns the settings back into text.
// ParseConfigFile sets the defaults, reads the file with its includes line by line, and then adds
// the default bindings for rows the file did not name. That order matters, because the first
// binding of a key normally keeps it. FindCmdForSdlKey and FindCmdForGamepadButton then search the
// tables for input handling, while WriteConfigFile merges g_config into the existing file. State
// sits in plain statics without locking, and ConfigResetAll clears it for a fresh load.
HostConfig g_config;

// Each row gives a name, its first command number and how many commands follow: "Save" covers 45
// to 64, so its third item is command 47. The count 65535 on "Null" sends any number of items to
// command 0, which reserves a key: "Null = Tab" leaves Tab without its default Turbo. Rows are not
// sorted by command, and the has_* arrays are indexed by row, not by command.
const KeyNameId kKeyNameId[22] = {
    {"Null", 0, 65535},         {"Controls", 1, 12},       {"ControlsP2", 13, 12},
    {"Load", 25, 20},           {"Save", 45, 20},          {"Fullscreen", 65, 1},
    {"Reset", 66, 1},           {"Pause", 67, 1},          {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},           {"WindowBigger", 70, 1},   {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},        {"VolumeDown", 76, 1},     {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},  {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},          {"Screenshot", 79, 1},     {"SettingsMenu", 80, 1},
    {"Companion", 81, 1},
};
// Must match the positions of the two rows in kKeyNameId, since the gamepad parser compares row
// numbers with them.
enum { kRow_Controls = 1, kRow_ControlsP2 = 2 };

// Folds a 32-bit SDL keycode into ten bits, leaving the higher bits for modifiers: the low nine
// bits stay and the scancode flag becomes 0x200. F1 is 0x4000003A and becomes 0x23A; the letter a
// stays 0x61.
uint16_t ConfigKeyValue(uint32_t k) {
  return (uint16_t)((k & 0x1ff) | ((k & SDLK_SCANCODE_MASK) ? 0x200 : 0));
}

// Same folding as ConfigKeyValue, in macro form so that the table below can be a constant
// initialiser. The two must agree, or default bindings would be stored under values that no key
// press looks up.
#define KV(k) ((uint16_t)(((k) & 0x1ff) | (((k) & SDLK_SCANCODE_MASK) ? 0x200 : 0)))
#define SHIFT(k) ((uint16_t)(KV(k) | kKeyMod_Shift))
#define CTRL(k) ((uint16_t)(KV(k) | kKeyMod_Ctrl))
#define ALT(k) ((uint16_t)(KV(k) | kKeyMod_Alt))

// Indexed by command number, so the order has to follow the first and count columns of kKeyNameId.
// A zero means the command has no default key.
static const uint16_t kDefaultKbdControlsInit[kCmd_Count] = {
    0,
    // Controls: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
    KV(SDLK_UP), KV(SDLK_DOWN), KV(SDLK_LEFT), KV(SDLK_RIGHT), KV(SDLK_RSHIFT), KV(SDLK_RETURN),
    KV(SDLK_X), KV(SDLK_Z), KV(SDLK_S), KV(SDLK_A), KV(SDLK_C), KV(SDLK_V),
    // ControlsP2
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // Load 0-19
    KV(SDLK_F1), KV(SDLK_F2), KV(SDLK_F3), KV(SDLK_F4), KV(SDLK_F5), KV(SDLK_F6), KV(SDLK_F7),
    KV(SDLK_F8), KV(SDLK_F9), KV(SDLK_F10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // Save 0-19
    SHIFT(SDLK_F1), SHIFT(SDLK_F2), SHIFT(SDLK_F3), SHIFT(SDLK_F4), SHIFT(SDLK_F5),
    SHIFT(SDLK_F6), SHIFT(SDLK_F7), SHIFT(SDLK_F8), SHIFT(SDLK_F9), SHIFT(SDLK_F10),
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    ALT(SDLK_RETURN),  // 65 Fullscreen
    CTRL(SDLK_R),      // 66 Reset
    SHIFT(SDLK_P),     // 67 Pause
    KV(SDLK_P),        // 68 PauseDimmed
    KV(SDLK_TAB),      // 69 Turbo
    0, 0,              // 70, 71 WindowBigger, WindowSmaller
    KV(SDLK_F),        // 72 DisplayPerf
    KV(SDLK_R),        // 73 ToggleRenderer
    ALT(SDLK_W),       // 74 ToggleWidescreen
    KV(SDLK_KP_PLUS),  // 75 VolumeUp
    KV(SDLK_KP_MINUS), // 76 VolumeDown
    KV(SDLK_F11),      // 77 SaveStateMenu
    KV(SDLK_F12),      // 78 Rewind
    0,                 // 79 Screenshot
    KV(SDLK_ESCAPE),   // 80 SettingsMenu
    KV(SDLK_I),        // 81 Companion
};
// Working copy of the table above, because ConfigUseStateMenuDefaults changes four entries. Entry
// 1 is nonzero once it has been filled, and that serves as the test for whether the copy was made.
static uint16_t kDefaultKbdControls[kCmd_Count];

// Entry i is the button id for command kCmd_Controls + i: entry 0 is id 11, DpadUp, for Up. For
// the second player the same ids are shifted by 17.
static const uint8_t kDefaultGamepadCmds[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
// Pairs of button id and command, added with modifier mask 0x8000. That is bit 15, the id of L2,
// so {6, 77} makes L2+Start open SaveStateMenu.
static const uint8_t kPadHotkeys[10][2] = {
    {6, 77}, {4, 78}, {10, 45}, {9, 25}, {16, 69}, {2, 72}, {11, 75}, {12, 76}, {8, 80}, {7, 81},
};
// Matched by prefix in this order, so "Back" has to come before "B"; otherwise "Back" would match
// as B with "ack" left over and be refused.
static const char *const kGamepadKeyNames[19] = {
    "Back", "Guide", "Start", "L3", "R3", "L1", "R1", "DpadUp", "DpadDown", "DpadLeft",
    "DpadRight", "L2", "R2", "Lb", "Rb", "A", "B", "X", "Y",
};
// Parallel to the names above. Lb and Rb share ids 9 and 10 with L1 and R1, so either spelling
// gives the same binding.
static const uint8_t kGamepadKeyIds[19] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9, 10, 0, 1, 2, 3};
static const char *const kDisplayAspectNames[3] = {"4:3", "8:7", "1:1"};

// ---------------------------------------------------------------------------
// Key map: 255 chained buckets over a growable entry array (1-based links).

struct KeyMapEnt {
  // The link is an index plus one, with 0 ending the chain. Indices stay valid when realloc moves
  // the array, which pointers would not.
  uint16_t key, cmd, next;
};
static uint16_t keymap_hash_first[255];
static KeyMapEnt *keymap_hash;
static int keymap_hash_size, keymap_hash_cap;
// Set for a row as soon as the file names it; ApplyKeyboardDefaults then leaves the whole row
// alone, even if no key in it was usable.
static uint8_t has_keynameid[22];

struct JoyMapEnt {
  // Bit n stands for button id n being held. The bits use ids 0 to 16 for both players; the shift
  // by 17 applies to the slot alone.
  uint32_t modifiers;
  uint16_t cmd, next;
};
// Chain heads by slot: 0 to 16 for the first player's buttons, 17 to 33 for the second's. Zero
// means nothing is bound.
static uint16_t joymap_first[34];
static JoyMapEnt *joymap_ents;
static int joymap_size, joymap_cap;
static uint8_t has_pad_keynameid[22];
// Bit 1 is set when the file names Controls in [GamepadMap], bit 2 when it names ControlsP2.
static uint8_t has_assigned_joypad_controls;

static bool s_defaults_set;
static bool s_keymap_migrated, s_deadzone_migrated, s_state_menu_defaults;
static bool s_quiet;  // suppresses key-map messages (ConfigReloadKeyMap)

// The first command to claim a key keeps it, so file bindings go in before defaults. The exception
// is the menu and rewind commands, which take a key over from a save or load slot whichever was
// added first. A null name keeps a conflict silent, as the defaults need.
static void KeyMapHash_Add(uint16_t key, uint16_t cmd, const char *name_for_error) {
  if (cmd == kCmd_Controls) g_config.key_map_flags |= 1;
  if (cmd == kCmd_ControlsP2) g_config.key_map_flags |= 2;
  // Example: F1 is 0x23A, or 570, and 570 % 255 gives bucket 60. FindCmdForSdlKey has to use the
  // same divisor.
  int bucket = key % 255;
  int last = 0;
  for (int i = keymap_hash_first[bucket]; i != 0; i = keymap_hash[i - 1].next) {
    KeyMapEnt *e = &keymap_hash[i - 1];
    if (e->key == key) {
      bool new_menu = cmd == kCmd_SaveStateMenu || cmd == kCmd_Rewind;
      // Commands 25 to 64 are the Load and Save slots. A file that puts a slot on F11 and has no
      // SaveStateMenu line loses that slot key to the default menu key.
      bool old_slot = e->cmd >= 25 && e->cmd <= 64;
      if (new_menu && old_slot) {
        e->cmd = cmd;
      } else if (cmd >= 25 && cmd <= 64 &&
                 (e->cmd == kCmd_SaveStateMenu || e->cmd == kCmd_Rewind)) {
        // the menu key wins over a slot key
      } else if (name_for_error && !s_quiet) {
        fprintf(stderr, "Duplicate key: '%s'\n", name_for_error);
      }
      return;
    }
    last = i;
  }
  if (keymap_hash_size == keymap_hash_cap) {
    // Growth goes in steps of 256 and ends at 9984 entries, which also keeps the one-based links
    // within 16 bits.
    if (keymap_hash_cap + 256 > 10000) Die("Too many keys");
    void *p = realloc(keymap_hash, sizeof(KeyMapEnt) * (keymap_hash_cap + 256));
    if (!p) Die("realloc failure");
    keymap_hash = (KeyMapEnt *)p;
    keymap_hash_cap += 256;
  }
  // After the increment, keymap_hash_size is the one-based number of the new entry, which is why
  // the links below store it without adding one.
  KeyMapEnt *e = &keymap_hash[keymap_hash_size++];
  e->key = key;
  e->cmd = cmd;
  e->next = 0;
  if (last)
    keymap_hash[last - 1].next = (uint16_t)keymap_hash_size;
  else
    keymap_hash_first[bucket] = (uint16_t)keymap_hash_size;
}

// Also clears the record of named rows, so a reload gives defaults back to rows the player has
// since removed from the file. The gamepad map is left untouched.
static void KeyMapClear(void) {
  memset(keymap_hash_first, 0, sizeof(keymap_hash_first));
  free(keymap_hash);
  keymap_hash = NULL;
  keymap_hash_size = keymap_hash_cap = 0;
  memset(has_keynameid, 0, sizeof(has_keynameid));
  g_config.key_map_flags = 0;
}

static int PopCount(uint32_t v) { return __builtin_popcount(v); }

// Does not check for duplicates: of two chords on one slot with equally many modifiers, the later
// one is linked first and so is tried first. Buttons outside the 34 slots are dropped.
static void GamepadMap_Add(int slot, uint32_t mask, uint16_t cmd) {
  if (slot < 0 || slot >= 34) return;
  if (joymap_size == joymap_cap) {
    if (joymap_cap + 64 > 1000) Die("Too many joypad keys");
    void *p = realloc(joymap_ents, sizeof(JoyMapEnt) * (joymap_cap + 64));
    if (!p) Die("realloc failure");
    joymap_ents = (JoyMapEnt *)p;
    joymap_cap += 64;
  }
  int idx = ++joymap_size;
  JoyMapEnt *e = &joymap_ents[idx - 1];
  e->modifiers = mask;
  e->cmd = cmd;
  // Chords with more modifiers are tried first: link ahead of the first entry
  // that has no more modifier buttons than this one.
  uint16_t *link = &joymap_first[slot];
  // The link pointer may point into joymap_ents, so this walk has to come after the growth above,
  // which can move the array. With L2+Start already on the slot, plain Start (mask 0) goes behind
  // it; in the other order the chord is put in front.
  while (*link && PopCount(joymap_ents[*link - 1].modifiers) > PopCount(mask))
    link = &joymap_ents[*link - 1].next;
  e->next = *link;
  *link = (uint16_t)idx;
}

// Returns 0 both for an unbound key and for one bound to "Null". Modifiers must match exactly:
// Shift+F1 does not fall back to the binding of F1.
int FindCmdForSdlKey(uint32_t key, uint16_t mod) {
  // A keycode with bits outside the folded range would lose them and collide with another key. The
  // euro sign, 0x20AC, would become 0xAC, for example, so it is refused.
  if (key & ~(0x1ffu | SDLK_SCANCODE_MASK)) return 0;
  uint16_t v = ConfigKeyValue(key);
  // A modifier key does not count as its own modifier. Pressing right Shift usually reports Shift
  // as held too, and without this test the default Select binding on plain right Shift would not
  // be found.
  if ((mod & SDL_KMOD_CTRL) && key != SDLK_LCTRL && key != SDLK_RCTRL) v |= kKeyMod_Ctrl;
  if ((mod & SDL_KMOD_SHIFT) && key != SDLK_LSHIFT && key != SDLK_RSHIFT) v |= kKeyMod_Shift;
  if ((mod & SDL_KMOD_ALT) && key != SDLK_LALT && key != SDLK_RALT) v |= kKeyMod_Alt;
  for (int i = keymap_hash_first[v % 255]; i != 0; i = keymap_hash[i - 1].next)
    if (keymap_hash[i - 1].key == v) return keymap_hash[i - 1].cmd;
  return 0;
}

// held_mask uses button ids 0 to 16 even when the slot belongs to the second player. With bit 15
// held, slot 6 gives the L2 chord; without it the search goes on to plain Start.
int FindCmdForGamepadButton(int slot, uint32_t held_mask) {
  if (slot < 0 || slot >= 34) return 0;
  for (int i = joymap_first[slot]; i != 0; i = joymap_ents[i - 1].next) {
    const JoyMapEnt *e = &joymap_ents[i - 1];
    // Extra held buttons do not prevent a match. The chain order, most modifiers first, is what
    // makes the most specific chord win.
    if ((e->modifiers & held_mask) == e->modifiers) return e->cmd;
  }
  return 0;
}

// A row outside the table reads as not named.
int ConfigHasKeyName(int row) { return row >= 0 && row < 22 ? has_keynameid[row] : 0; }
int ConfigHasPadKeyName(int row) { return row >= 0 && row < 22 ? has_pad_keynameid[row] : 0; }
int ConfigAssignedJoypadControls(void) { return has_assigned_joypad_controls; }
// Tells whether a [KeyMap] volume binding was replaced while parsing; the same flag makes
// FormatRows include the two volume key rows.
int ConfigKeyMapMigrated(void) { return s_keymap_migrated; }
int ConfigDeadzoneMigrated(void) { return s_deadzone_migrated; }

// Gives a row index, not a command number, or -1 for an unknown name. "Null" is an ordinary match
// here.
static int FindKeyNameRow(const char *key) {
  for (int i = 0; i < 22; i++)
    if (StringEqualsNoCase(key, kKeyNameId[i].name)) return i;
  return -1;
}

static void TrimTrailingBlanks(char *s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
}

// One [KeyMap] item: modifier prefixes, then an SDL key name.
static void ParseKeyItem(char *item, uint16_t cmd) {
  TrimTrailingBlanks(item);
  // An empty or "None" item binds nothing, yet ParseKeyArray still counts its position, so later
  // items keep their slots.
  if (!*item || StringEqualsNoCase(item, "None") || StringEqualsNoCase(item, "(unbound)")) return;
  uint16_t mods = 0;
  const char *p = item;
  // Prefixes may come in any order and number, so "Ctrl+Shift+F1" and "Shift+Ctrl+F1" give the
  // same value. What remains after them is the key name for SDL.
  for (;;) {
    const char *r;
    if ((r = StringStartsWithNoCase(p, "Shift+")) != NULL) {
      mods |= kKeyMod_Shift;
    } else if ((r = StringStartsWithNoCase(p, "Ctrl+")) != NULL) {
      mods |= kKeyMod_Ctrl;
    } else if ((r = StringStartsWithNoCase(p, "Alt+")) != NULL) {
      mods |= kKeyMod_Alt;
    } else {
      break;
    }
    p = r;
  }
  SDL_Keycode k = SDL_GetKeyFromName(p);
  if (k == SDLK_UNKNOWN) {
    if (!s_quiet) fprintf(stderr, "Unknown key: '%s'\n", p);
    return;
  }
  // The combinations Shift+= and Shift+- for the volume commands are replaced by the keypad keys,
  // and the flag lets WriteConfigFile store the change.
  if (cmd == kCmd_VolumeUp && mods == kKeyMod_Shift && k == SDLK_EQUALS) {
    k = SDLK_KP_PLUS;
    mods = 0;
    s_keymap_migrated = true;
  } else if (cmd == kCmd_VolumeDown && mods == kKeyMod_Shift && k == SDLK_MINUS) {
    k = SDLK_KP_MINUS;
    mods = 0;
    s_keymap_migrated = true;
  } else if (s_state_menu_defaults && mods == 0 && cmd == 31 && k == SDLK_F7) {
    k = SDLK_F11;
  } else if (s_state_menu_defaults && mods == 0 && cmd == 32 && k == SDLK_F8) {
    k = SDLK_F12;
  }
  KeyMapHash_Add((uint16_t)(ConfigKeyValue(k) | mods), cmd, item);
}

// Marks the row before looking at the items, so "Turbo = None" removes the default key instead of
// leaving it in place.
static void ParseKeyArray(char *value, int row) {
  has_keynameid[row] = 1;
  const KeyNameId *kn = &kKeyNameId[row];
  // In a row with several commands, each position is its own command. In a single-command row
  // every item is an alternative key: "Turbo = Tab, t" binds both to command 69.
  bool multi = kn->count > 1 && kn->count != 65535;
  int i = 0;
  char *cursor = value;
  char *item;
  while ((item = NextDelim(&cursor, ',')) != NULL) {
    if (multi) {
      // Items beyond the row's count are ignored without a message.
      if (i >= kn->count) break;
      ParseKeyItem(item, (uint16_t)(kn->first + i));
    } else {
      ParseKeyItem(item, kn->first);
    }
    i++;
  }
}

// A gamepad chord: button names joined with "+"; all but the last are held
// modifiers. Returns 0 on an unknown name or trailing text.
static int ParseGamepadChord(const char *item, uint32_t *mask_out, int *button_out) {
  // Worked example: "L2+Start" first sets last to 15; the "+" leads to a second round, which moves
  // 15 into the mask (0x8000) and leaves Start, id 6, as the button. The outputs are written on
  // success alone.
  const char *p = item;
  uint32_t mask = 0;
  int last = -1;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    int id = -1;
    const char *rest = NULL;
    for (int i = 0; i < 19; i++) {
      if ((rest = StringStartsWithNoCase(p, kGamepadKeyNames[i])) != NULL) {
        id = kGamepadKeyIds[i];
        break;
      }
    }
    if (id < 0) return 0;
    // A button becomes a modifier once another one follows it, so the last name is the one that
    // triggers the command.
    if (last >= 0) mask |= 1u << last;
    last = id;
    p = rest;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+') {
      p++;
      continue;
    }
    if (*p) return 0;
    break;
  }
  *mask_out = mask;
  *button_out = last;
  return 1;
}

// Unlike the keyboard rows, a single-command row takes one chord here, because the loop is bounded
// by the count. Naming Controls or ControlsP2 turns off that player's default buttons even when
// items in it are refused.
static void ParseGamepadArray(char *value, int row) {
  has_pad_keynameid[row] = 1;
  if (row == kRow_Controls) has_assigned_joypad_controls |= 1;
  if (row == kRow_ControlsP2) has_assigned_joypad_controls |= 2;
  const KeyNameId *kn = &kKeyNameId[row];
  char *cursor = value;
  char *item;
  for (int i = 0; i < kn->count && (item = NextDelim(&cursor, ',')) != NULL; i++) {
    TrimTrailingBlanks(item);
    if (!*item) continue;
    uint32_t mask;
    int button;
    if (!ParseGamepadChord(item, &mask, &button)) {
      fprintf(stderr, "Unknown gamepad button: '%s'\n", item);
      // The loop still advances, so the chords after a bad one keep their own commands.
      continue;
    }
    // Only ControlsP2 is shifted to the second player's slots: its A, id 0, goes to slot 17 and
    // its R2, id 16, to slot 33. Hotkey rows use the first player's slots.
    int slot = row == kRow_ControlsP2 ? button + 17 : button;
    GamepadMap_Add(slot, mask, (uint16_t)(kn->first + (kn->count == 65535 ? 0 : i)));
  }
}

// ---------------------------------------------------------------------------
// Reading

enum {
  // The values from 0 to 9 are indices into kSectionHeaders, so both lists must change together.
  // The negative values and kSec_ControllerSub have no header text of their own there.
  kSec_None = -1,
  kSec_Invalid = -2,
  kSec_General = 0,
  kSec_Graphics,
  kSec_Sound,
  kSec_KeyMap,
  kSec_GamepadMap,
  kSec_Netplay,
  kSec_Controller,
  kSec_Features,
  kSec_Video,
  kSec_Emulation,
  kSec_ControllerSub,
};
static const char *const kSectionHeaders[10] = {
    "[General]", "[Graphics]", "[Sound]",   "[KeyMap]", "[GamepadMap]",
    "[Netplay]", "[Controller]", "[Features]", "[Video]", "[Emulation]",
};

static bool Bool(const char *v, uint8_t *out) {
  bool b;
  if (!ParseBool(v, &b)) return false;
  *out = b ? 1 : 0;
  return true;
}

static void CopyText(char *dst, size_t size, const char *src) {
  size_t n = strlen(src);
  // Longer text is cut to fit with its terminating zero; size must be at least 1, or the
  // subtraction would wrap.
  if (n > size - 1) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// A whole decimal number within the int range (blanks after it allowed);
// anything else leaves *out alone and returns false, so the key keeps its
// value and the line is reported.
static bool ParseIntChecked(const char *v, int *out) {
  char *end;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  long n = strtol(v, &end, 10);
  if (end == v || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  while (*end == ' ' || *end == '\t') end++;
  if (*end) return false;
  *out = (int)n;
  return true;
}

// Stores a checked number into a field of any integer type, within lo..hi.
#define INT_KEY(name, field, lo, hi)                                  \
  if (IS(name)) {                                                     \
    int v_;                                                           \
    if (!ParseIntChecked(value, &v_) || v_ < (lo) || v_ > (hi)) return 0; \
    c->field = v_;                                                    \
    return 1;                                                         \
  }

// Returns 1 when handled, 0 for "Can't parse", -1 for silently ignored.
static int HandleIniKey(int section, const char *key, char *value) {
  // Values go straight into g_config, so a setting repeated later, or in an included file,
  // replaces the earlier one. Shader is stored as a pointer into value, which is why the file text
  // has to outlive this call.
  HostConfig *c = &g_config;
#define IS(name) StringEqualsNoCase(key, name)
// On a name match the macro returns from the function, so a run of them works like an else-if
// chain. A value that is not a boolean leaves the field as it was.
#define BOOL_KEY(name, field) \
  if (IS(name)) return Bool(value, &c->field) ? 1 : 0;
  switch (section) {
    case kSec_General:
      BOOL_KEY("RetroAchievements", achievements_enabled)
      if (IS("CompanionLayout")) {
        // An unknown layout name counts as 0, "normal", without a message. The numbers follow the
        // order of kLayout in FormatRows, which writes them back.
        c->companion_layout = StringEqualsNoCase(value, "dual")     ? 1
                              : StringEqualsNoCase(value, "flip")   ? 2
                              : StringEqualsNoCase(value, "flip_r") ? 3
                                                                    : 0;
        return 1;
      }
      INT_KEY("RunAhead", run_ahead, INT_MIN, INT_MAX)
      if (IS("Autosave")) {
        // Takes a number, not a word: 2 switches autosave on, while "true" is reported as
        // unparsable.
        int v;
        if (!ParseIntChecked(value, &v)) return 0;
        return c->autosave = v != 0, 1;
      }
      BOOL_KEY("FrameSkip", frame_skip)
      BOOL_KEY("DisplayPerfInTitle", display_perf_title)
      BOOL_KEY("DisableFrameDelay", disable_frame_delay)
      BOOL_KEY("EnableSnes9xOracle", enable_snes9x_oracle)
      BOOL_KEY("SkipLauncher", skip_launcher)
      return 0;
    case kSec_Graphics:
      BOOL_KEY("FrameBlend", frame_blend)
      BOOL_KEY("VSync", vsync)
      if (IS("Renderer")) return CopyText(c->renderer, sizeof(c->renderer), value), 1;
      if (IS("WindowSize")) {
        if (StringEqualsNoCase(value, "Auto")) {
          // Zero by zero stands for the automatic size; explicit sizes start at 1, so they cannot
          // be confused with it.
          c->window_width = c->window_height = 0;
          return 1;
        }
        // Width x height, each 1..16384 (the start-up also keeps the
        // window within the desktop).
        char *x = strchr(value, 'x');
        // strtol would accept blanks or a sign in front of a number, so both sides must begin with
        // a digit: "800x600" passes, "800x -600" does not. The separator is a lower-case x.
        if (!x || !(*value >= '0' && *value <= '9') || !(x[1] >= '0' && x[1] <= '9')) return 0;
        *x = 0;
        int w, h;
        bool ok = ParseIntChecked(value, &w) && ParseIntChecked(x + 1, &h) && w >= 1 && h >= 1 && w <= 16384 &&
                  h <= 16384;
        *x = 'x';
        if (!ok) return 0;
        c->window_width = w;
        c->window_height = h;
        return 1;
      }
      BOOL_KEY("NewRenderer", new_renderer)
      BOOL_KEY("IgnoreAspectRatio", ignore_aspect_ratio)
      if (IS("DisplayAspect")) {
        if (StringEqualsNoCase(value, "4:3") || StringEqualsNoCase(value, "CRT") || !strcmp(value, "0"))
          return c->display_aspect = 0, 1;
        if (StringEqualsNoCase(value, "8:7") || StringEqualsNoCase(value, "SquarePixels") ||
            !strcmp(value, "1"))
          return c->display_aspect = 1, 1;
        if (StringEqualsNoCase(value, "1:1") || StringEqualsNoCase(value, "SquareFrame") ||
            !strcmp(value, "2"))
          return c->display_aspect = 2, 1;
        return 0;
      }
      INT_KEY("Fullscreen", fullscreen, 0, 255)
      INT_KEY("WindowScale", window_scale, 0, 255)
      if (IS("OutputMethod")) {
        // Any other text selects 0, which is written back as "SDL".
        c->output_method = StringEqualsNoCase(value, "SDL-Software") ? 1
                           : StringEqualsNoCase(value, "OpenGL")     ? 2
                                                                     : 0;
        return 1;
      }
      BOOL_KEY("LinearFiltering", linear_filtering)
      BOOL_KEY("NoSpriteLimits", no_sprite_limits)
      BOOL_KEY("EnhancedMode7", enhanced_mode7)
      BOOL_KEY("NoDefaultPadHotkeys", no_default_pad_hotkeys)
      BOOL_KEY("OpenGLES", opengl_es)
      BOOL_KEY("Widescreen", widescreen)
      if (IS("Shader")) return c->shader = *value ? value : NULL, 1;
      return 0;
    case kSec_Sound:
      if (IS("Volume")) {
        int v;
        if (!ParseIntChecked(value, &v)) return 0;
        // Out-of-range volumes are clamped, so 150 becomes 100. The audio numbers below are
        // refused instead when out of range and keep their previous value.
        c->volume = v < 0 ? 0 : v > 100 ? 100 : v;
        return 1;
      }
      BOOL_KEY("EnableAudio", enable_audio)
      INT_KEY("AudioFreq", audio_freq, 0, 65535)
      INT_KEY("AudioChannels", audio_channels, 0, 255)
      INT_KEY("AudioSamples", audio_samples, 0, 65535)
      return 0;
    case kSec_KeyMap: {
      // Here the key is a row name from kKeyNameId, and the bindings go into the key map, not into
      // a field of g_config.
      int row = FindKeyNameRow(key);
      if (row < 0) return 0;
      ParseKeyArray(value, row);
      return 1;
    }
    case kSec_GamepadMap: {
      BOOL_KEY("EnableGamepad1", enable_gamepad1)
      BOOL_KEY("EnableGamepad2", enable_gamepad2)
      if (IS("GamepadDeadzone")) {
        int v;
        if (!ParseIntChecked(value, &v)) return 0;
        c->gamepad_deadzone = v;
        // A stored 10000 is replaced by 3277, the value SetDefaultsOnce uses, and the flag reports
        // that this happened. Other numbers are taken as given.
        if (c->gamepad_deadzone == 10000) {
          c->gamepad_deadzone = 3277;
          s_deadzone_migrated = true;
        }
        return 1;
      }
      int row = FindKeyNameRow(key);
      if (row < 0) return 0;
      ParseGamepadArray(value, row);
      return 1;
    }
    case kSec_Netplay:
      if (IS("PlayerName")) return CopyText(c->player_name, sizeof(c->player_name), value), 1;
      return 0;
    case kSec_Controller:
      if (IS("RewindGesture")) return CopyText(c->rewind_gesture, sizeof(c->rewind_gesture), value), 1;
      INT_KEY("SourceP1", source_p1, INT_MIN, INT_MAX)
      INT_KEY("SourceP2", source_p2, INT_MIN, INT_MAX)
      return -1;
    case kSec_Features:
      return 0;
    // These two sections set some of the same fields as [General] and [Graphics], so whichever
    // line comes last in the file decides. Their other keys are ignored silently.
    case kSec_Video:
    case kSec_Emulation:
      BOOL_KEY("FrameBlend", frame_blend)
      BOOL_KEY("Vsync", vsync)
      BOOL_KEY("LinearFilter", linear_filtering)
      if (IS("Renderer")) return CopyText(c->renderer, sizeof(c->renderer), value), 1;
      INT_KEY("RunAhead", run_ahead, INT_MIN, INT_MAX)
      return -1;
    default:
      return -1;
  }
#undef BOOL_KEY
#undef IS
#undef INT_KEY
}

// The text of every file read stays while the configuration does: values
// such as Shader point into it. ConfigResetAll frees them.
static char **s_config_texts;
static int s_config_text_count;

// Takes ownership of the buffer. It has to be called before values are stored, since they point
// into the text.
static void KeepConfigText(char *text) {
  char **grown = (char **)realloc(s_config_texts, sizeof(char *) * (size_t)(s_config_text_count + 1));
  if (!grown) Die("malloc failed");
  s_config_texts = grown;
  s_config_texts[s_config_text_count++] = text;
}

// One walk through a file and its includes: the files read (by device and
// inode) and their total size. A file that is already open further up, or
// was read before, is not read again, and the walk stops reading at
// kIncludeMaxReads files or kIncludeMaxBytes bytes.
enum { kIncludeMaxReads = 64 };
static const size_t kIncludeMaxBytes = 4u << 20;
struct IncludeWalk {
  // Device and inode identify a file whatever path or symbolic link led to it. The first "reads"
  // entries of the three arrays are in use, and a slot is the index into them.
  dev_t dev[kIncludeMaxReads];
  ino_t ino[kIncludeMaxReads];
  bool open[kIncludeMaxReads];
  int reads;
  size_t bytes;
  bool limit_said;
};
static IncludeWalk s_walk;
// Why the last file of the walk could not be read.
static char s_read_why[160];

static void SayWhyNotRead(const struct stat *st, int err) {
  // The stat data is read only when err is 0; after a failed stat call it holds nothing usable.
  if (err) snprintf(s_read_why, sizeof(s_read_why), "%s", err == ENOENT ? "no such file" : strerror(err));
  else snprintf(s_read_why, sizeof(s_read_why), "%s", S_ISDIR(st->st_mode) ? "a folder, not a file" : "not a regular file");
}

// 1 read it, 0 cannot read it, -1 skipped (said why).
static int IncludeAdmit(const char *path, int *slot) {
  struct stat st;
  if (stat(path, &st) != 0) return SayWhyNotRead(&st, errno), 0;
  // Refused before it is opened, because reading from something like a pipe could block the
  // start-up.
  if (!S_ISREG(st.st_mode)) return SayWhyNotRead(&st, 0), 0;
  for (int i = 0; i < s_walk.reads; i++) {
    if (s_walk.dev[i] != st.st_dev || s_walk.ino[i] != st.st_ino) continue;
    // A file still open means a loop of includes; a closed one was merely named twice. Returning
    // -1 instead of 0 keeps the caller from adding its own "Unable to read" message.
    fprintf(stderr, s_walk.open[i] ? "Warning: %s includes itself; not read again\n"
                                   : "Warning: %s was already read; not read again\n",
            path);
    return -1;
  }
  // The size from stat is checked against what remains of the budget. The later read gets the same
  // remainder as its limit, which covers a file that grows in between.
  if (s_walk.reads >= kIncludeMaxReads || s_walk.bytes + (size_t)st.st_size > kIncludeMaxBytes) {
    if (!s_walk.limit_said)
      fprintf(stderr, "Warning: %s not read: the configuration may read at most %d files and %zu bytes in all\n", path,
              (int)kIncludeMaxReads, kIncludeMaxBytes);
    s_walk.limit_said = true;
    return -1;
  }
  *slot = s_walk.reads++;
  s_walk.dev[*slot] = st.st_dev;
  s_walk.ino[*slot] = st.st_ino;
  return 1;
}

// Recurses for each include. The section is local to a call, so an included file has to start its
// own, and the including file carries on in the section it was in. The result is that of
// IncludeAdmit, with 0 also for a failed read. Depth 0 starts a new walk and forgets the files of
// the last one.
int ParseOneConfigFile(const char *path, int depth) {
  if (depth == 0) memset(&s_walk, 0, sizeof(s_walk));
  int slot = -1;
  int admit = IncludeAdmit(path, &slot);
  if (admit <= 0) return admit;
  size_t len = 0;
  char *text = (char *)ReadRegularFile(path, kIncludeMaxBytes - s_walk.bytes, &len, s_read_why, sizeof(s_read_why));
  if (!text) return 0;
  s_walk.bytes += len;
  s_walk.open[slot] = true;
  // Registered before parsing, because the line functions split the text in place and settings may
  // point into it. config_text below is a second pointer to the same memory and must not be freed
  // on its own.
  KeepConfigText(text);
  g_config.config_text = text;
  int section = kSec_None;
  int lineno = 0;
  // A UTF-8 byte-order mark (left by some editors) is not part of the text.
  char *cursor = len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3) ? text + 3 : text;
  char *line;
  while ((line = NextLineStripCommentsIn(&cursor, text + len)) != NULL) {
    lineno++;
    if (!*line) continue;
    if (*line == '[') {
      // Resetting first makes the keys under an unknown header get skipped; otherwise they would
      // land in the section before it.
      section = kSec_Invalid;
      for (int i = 0; i < 10; i++)
        if (StringEqualsNoCase(line, kSectionHeaders[i])) section = i;
      // Headers such as "[Controller.x]" are accepted without a message, but their keys are not
      // stored.
      if (section == kSec_Invalid && StringStartsWithNoCase(line, "[Controller."))
        section = kSec_ControllerSub;
      if (section == kSec_Invalid)
        fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, lineno, line);
      continue;
    }
    // Tested before the section check, so an include may stand above the first header.
    const char *inc = SkipPrefix(line, "!include ");
    if (inc) {
      char *name_cursor = (char *)inc;
      char *name = NextPossiblyQuotedString(&name_cursor);
      char *joined = ReplaceFilenameWithNewPath(path, name);
      // The top file has depth 0, so files down to depth 11 are read and an include inside a depth
      // 11 file is refused.
      if (depth >= 11)
        fprintf(stderr, "Warning: Unable to read %s (included more than 11 levels deep)\n", joined);
      else if (ParseOneConfigFile(joined, depth + 1) == 0)
        fprintf(stderr, "Warning: Unable to read %s (%s)\n", joined, s_read_why);
      free(joined);
      continue;
    }
    if (section == kSec_None) {
      fprintf(stderr, "%s:%d: Expecting [section]\n", path, lineno);
      continue;
    }
    // Splits in place: afterwards line holds the key and the result is its value.
    char *value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, lineno);
      continue;
    }
    // Placed after the split so that a line without "=" is reported even in a section whose keys
    // are skipped.
    if (section == kSec_Invalid || section == kSec_ControllerSub) continue;
    if (HandleIniKey(section, line, value) == 0)
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, lineno, line);
  }
  // From here on a second include of this file is reported as already read, no longer as including
  // itself.
  s_walk.open[slot] = false;
  return 1;
}

// Works by whole rows: a file that names Load with two keys gets no default for the other slots.
// In a row not named, a default whose key the file already uses is dropped silently, apart from
// the menu keys' priority in KeyMapHash_Add.
static void ApplyKeyboardDefaults(void) {
  bool was_quiet = s_quiet;
  s_quiet = true;
  for (int row = 1; row < 22; row++) {
    if (has_keynameid[row]) continue;
    const KeyNameId *kn = &kKeyNameId[row];
    for (int i = 0; i < kn->count; i++) {
      int cmd = kn->first + i;
      if (cmd < kCmd_Count && kDefaultKbdControls[cmd]) KeyMapHash_Add(kDefaultKbdControls[cmd], (uint16_t)cmd, NULL);
    }
  }
  s_quiet = was_quiet;
}

// Comparing the first command is enough, because each command in kPadHotkeys is the first of its
// row: 25 starts Load and 45 starts Save. Naming a pad row thus removes its default L2 chord.
static bool IsFirstCmdOfNamedPadRow(int cmd) {
  for (int row = 1; row < 22; row++)
    if (has_pad_keynameid[row] && kKeyNameId[row].first == cmd) return true;
  return false;
}

// Has to run after the file was read, since it depends on which rows were named and on
// NoDefaultPadHotkeys.
static void ApplyDefaultsAfterFile(void) {
  ApplyKeyboardDefaults();
  if (!(has_assigned_joypad_controls & 1))
    for (int i = 0; i < 12; i++) GamepadMap_Add(kDefaultGamepadCmds[i], 0, (uint16_t)(kCmd_Controls + i));
  if (!(has_assigned_joypad_controls & 2))
    for (int i = 0; i < 12; i++) GamepadMap_Add(kDefaultGamepadCmds[i] + 17, 0, (uint16_t)(kCmd_ControlsP2 + i));
  if (!g_config.no_default_pad_hotkeys)
    for (int i = 0; i < 10; i++)
      if (!IsFirstCmdOfNamedPadRow(kPadHotkeys[i][1])) GamepadMap_Add(kPadHotkeys[i][0], 0x8000, kPadHotkeys[i][1]);
}

// Runs once until ConfigResetAll, so a second file read on top does not lose the settings of the
// first. Fields not listed start at zero because g_config is static.
static void SetDefaultsOnce(void) {
  if (s_defaults_set) return;
  s_defaults_set = true;
  HostConfig *c = &g_config;
  c->audio_freq = 32040;
  c->enable_audio = 1;
  c->enhanced_mode7 = 1;
  c->vsync = 1;
  c->volume = 100;
  c->audio_channels = 2;
  c->audio_samples = 512;
  c->enable_gamepad1 = 1;
  c->enable_gamepad2 = 1;
  c->source_p1 = 1;
  c->source_p2 = 0;
  c->gamepad_deadzone = 3277;
  c->display_aspect = 0;
  c->skip_launcher = 0;
  c->enable_snes9x_oracle = 1;
  // Copies only into an empty table, so that changes made by an earlier ConfigUseStateMenuDefaults
  // call survive.
  if (!kDefaultKbdControls[1]) memcpy(kDefaultKbdControls, kDefaultKbdControlsInit, sizeof(kDefaultKbdControls));
  if (s_state_menu_defaults) ConfigUseStateMenuDefaults();
}

void ParseConfigFile(const char *path) {
  if (!path) path = "config.ini";
  SetDefaultsOnce();
  // A result of -1, as for a file above the size limit, is nonzero and has already been reported,
  // so it adds no message here. In all cases the defaults are applied afterwards, which leaves a
  // usable key map.
  if (!ParseOneConfigFile(path, 0)) {
    // Something there that cannot be read (a folder, a pipe, a device, no
    // permission) is left as it is.
    struct stat lst;
    // lstat does not follow links, so a link to a missing file counts as something being there.
    if (lstat(path, &lst) == 0)
      fprintf(stderr, "[config.ini] %s cannot be read (%s); running on the default settings without changing it\n", path,
              s_read_why);
    else
      fprintf(stderr, "Warning: Unable to read config file %s (%s)\n", path, s_read_why);
  }
  ApplyDefaultsAfterFile();
}

// Call it before ParseConfigFile, because the flag also steers ParseKeyItem, and after
// ConfigResetAll, which clears it. The effect is a swap: Load slots 7 and 8 move to F11 and F12,
// and the menu and rewind take F7 and F8.
void ConfigUseStateMenuDefaults(void) {
  s_state_menu_defaults = true;
  if (!kDefaultKbdControls[1]) memcpy(kDefaultKbdControls, kDefaultKbdControlsInit, sizeof(kDefaultKbdControls));
  kDefaultKbdControls[31] = KV(SDLK_F11);
  kDefaultKbdControls[32] = KV(SDLK_F12);
  kDefaultKbdControls[kCmd_SaveStateMenu] = KV(SDLK_F7);
  kDefaultKbdControls[kCmd_Rewind] = KV(SDLK_F8);
}

// Rebuilds the keyboard map alone; other settings and the gamepad map stay as they are. It does
// not follow !include lines, and with no readable file the defaults are what remains.
void ConfigReloadKeyMap(const char *path) {
  if (!path) path = "config.ini";
  KeyMapClear();
  size_t len = 0;
  char *text = (char *)ReadWholeFile(path, &len);
  if (text) {
    bool in_keymap = false;
    bool was_quiet = s_quiet;
    // Silences messages about bad or duplicate keys for the length of the reload; the earlier
    // state is put back below.
    s_quiet = true;
    char *cursor = len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3) ? text + 3 : text;
    char *line;
    while ((line = NextLineStripCommentsIn(&cursor, text + len)) != NULL) {
      if (*line == '[') {
        in_keymap = StringEqualsNoCase(line, "[KeyMap]");
        continue;
      }
      if (!in_keymap) continue;
      char *value = SplitKeyValue(line);
      if (!value) continue;
      int row = FindKeyNameRow(line);
      if (row >= 0) ParseKeyArray(value, row);
    }
    s_quiet = was_quiet;
    // Can be freed at once, unlike the text in ParseOneConfigFile, because the key map stores
    // numbers and no pointers into it.
    free(text);
  }
  ApplyKeyboardDefaults();
}

// Leaves g_config all zero, not at its defaults; those return with the next ParseConfigFile.
void ConfigResetAll(void) {
  KeyMapClear();
  memset(joymap_first, 0, sizeof(joymap_first));
  free(joymap_ents);
  joymap_ents = NULL;
  joymap_size = joymap_cap = 0;
  memset(has_pad_keynameid, 0, sizeof(has_pad_keynameid));
  has_assigned_joypad_controls = 0;
  s_defaults_set = false;
  s_keymap_migrated = s_deadzone_migrated = s_state_menu_defaults = false;
  // Cleared before the texts are freed, so that shader and config_text do not point at released
  // memory.
  memset(&g_config, 0, sizeof(g_config));
  for (int i = 0; i < s_config_text_count; i++) free(s_config_texts[i]);
  free(s_config_texts);
  s_config_texts = NULL;
  s_config_text_count = 0;
  // Undoes the swap made by ConfigUseStateMenuDefaults.
  memcpy(kDefaultKbdControls, kDefaultKbdControlsInit, sizeof(kDefaultKbdControls));
}

// ---------------------------------------------------------------------------
// Writing back

struct ManagedRow {
  const char *section;
  const char *key;
  char value[600];
  // Means "nothing left to do": FormatRows also sets it on rows that should stay out of the file.
  bool written;
  int target_line;  // line replaced by this row, -1 when none
};
enum { kNumRows = 24 };

// The row number ties the section, the key and the FMT line together, so a new setting needs an
// entry in both tables, an FMT line and a larger kNumRows.
static void FormatRows(ManagedRow *r) {
  static const char *const kSec[kNumRows] = {
      "Graphics", "Graphics", "Graphics", "Graphics", "Graphics", "Graphics", "Sound", "Sound",
      "GamepadMap", "GamepadMap", "General", "GamepadMap", "Netplay", "Graphics", "Graphics",
      "Graphics", "General", "Sound", "KeyMap", "KeyMap", "General", "General", "Graphics", "Graphics"};
  static const char *const kKey[kNumRows] = {
      "WindowScale", "DisplayAspect", "OutputMethod", "LinearFiltering", "Shader", "Widescreen",
      "EnableAudio", "AudioFreq", "EnableGamepad1", "EnableGamepad2", "SkipLauncher",
      "GamepadDeadzone", "PlayerName", "FrameBlend", "VSync", "Renderer", "RunAhead", "Volume",
      "VolumeUp", "VolumeDown", "RetroAchievements", "CompanionLayout", "EnhancedMode7", "Fullscreen"};
  static const char *const kOutput[3] = {"SDL", "SDL-Software", "OpenGL"};
  static const char *const kLayout[4] = {"normal", "dual", "flip", "flip_r"};
  const HostConfig *c = &g_config;
  for (int i = 0; i < kNumRows; i++) {
    r[i].section = kSec[i];
    r[i].key = kKey[i];
    r[i].written = false;
    r[i].target_line = -1;
  }
#define FMT(i, ...) snprintf(r[i].value, sizeof(r[i].value), __VA_ARGS__)
  // A scale of 0 means it was not set, and 3 is written for it.
  FMT(0, "%d", c->window_scale ? c->window_scale : 3);
  // A value outside the table falls back to entry 0, so the index stays within the array; the
  // output method and layout rows do the same.
  FMT(1, "%s", kDisplayAspectNames[c->display_aspect <= 2 ? c->display_aspect : 0]);
  FMT(2, "%s", kOutput[c->output_method <= 2 ? c->output_method : 0]);
  FMT(3, "%d", c->linear_filtering);
  FMT(4, "%s", c->shader ? c->shader : "");
  FMT(5, "%d", c->widescreen);
  FMT(6, "%d", c->enable_audio);
  FMT(7, "%d", c->audio_freq);
  FMT(8, "%s", c->enable_gamepad1 ? "true" : "false");
  FMT(9, "%s", c->enable_gamepad2 ? "true" : "false");
  FMT(10, "%d", c->skip_launcher);
  FMT(11, "%d", c->gamepad_deadzone);
  FMT(12, "%s", c->player_name);
  FMT(13, "%d", c->frame_blend);
  FMT(14, "%d", c->vsync);
  FMT(15, "%s", c->renderer);
  FMT(16, "%d", c->run_ahead);
  FMT(17, "%d", c->volume);
  FMT(18, "Keypad +");
  FMT(19, "Keypad -");
  FMT(20, "%d", c->achievements_enabled);
  FMT(21, "%s", kLayout[c->companion_layout >= 0 && c->companion_layout <= 3 ? c->companion_layout : 0]);
  FMT(22, "%d", c->enhanced_mode7);
  FMT(23, "%d", c->fullscreen);
#undef FMT
  // The volume keys belong to the player and are written only when ParseKeyItem replaced the old
  // combination.
  if (!s_keymap_migrated) r[18].written = r[19].written = true;
  // Renderer outranks OutputMethod when present: it is written only when
  // the player (or the launcher) set it.
  if (!c->renderer[0]) r[15].written = true;
  // A value with a line break would inject lines into the file on the next
  // read; leave whatever the file holds for that key instead.
  for (int i = 0; i < kNumRows; i++) {
    if (!r[i].written && strpbrk(r[i].value, "\r\n")) {
      fprintf(stderr, "[config] Not writing %s: its value holds a line break\n", r[i].key);
      r[i].written = true;
    }
  }
}

struct OutBuf {
  char *data;
  size_t size, cap;
};
static void Out(OutBuf *o, const char *s, size_t n) {
  // Keeps one byte beyond the text for a terminating zero that size does not count. With 4090
  // bytes stored, adding 10 needs 4101, so the capacity doubles from 4096 to 8192.
  if (o->size + n + 1 > o->cap) {
    size_t cap = o->cap ? o->cap : 4096;
    while (o->size + n + 1 > cap) cap *= 2;
    void *p = realloc(o->data, cap);
    if (!p) Die("realloc failure");
    o->data = (char *)p;
    o->cap = cap;
  }
  memcpy(o->data + o->size, s, n);
  o->size += n;
  o->data[o->size] = 0;
}
static void OutStr(OutBuf *o, const char *s) { Out(o, s, strlen(s)); }
// A rewritten line keeps the player's comment after its value ("Volume =
// 100 # loud" becomes "Volume = 95 # loud"), blanks before the '#' included.
static const char *InlineComment(const char *line) {
  const char *t = line;
  while (*t == ' ' || *t == '\t') t++;
  // For a commented-out line the result is empty: the row that replaces it becomes a live line and
  // does not take over the old text as its comment.
  const char *hash = *t == '#' ? NULL : strchr(t, '#');
  if (!hash) return "";
  while (hash > t && (hash[-1] == ' ' || hash[-1] == '\t')) hash--;
  return hash;
}
static void OutRow(OutBuf *o, ManagedRow *r, const char *comment = "") {
  OutStr(o, r->key);
  OutStr(o, " = ");
  OutStr(o, r->value);
  OutStr(o, comment);
  OutStr(o, "\n");
  r->written = true;
}

// Reads the file for a rewrite. A missing file gives an empty text; any
// other failure returns NULL so the caller leaves the file alone.
static char *ReadForRewrite(const char *path, size_t *len) {
  *len = 0;
  // Missing means nothing there at all: a link to a missing file is the
  // player's and stays.
  struct stat lst;
  // The one-byte buffer lets the caller tell an empty start from a failure, and it is freed like
  // any other text.
  if (lstat(path, &lst) != 0 && errno == ENOENT) return (char *)calloc(1, 1);
  char why[160];
  char *text = (char *)ReadRegularFile(path, kReadWholeFileLimit, len, why, sizeof(why));
  if (!text) {
    fprintf(stderr, "[config] Not rewriting %s: cannot read it (%s)\n", path, why);
    return NULL;
  }
  // Text with settings in it but no [section] at all is some other file
  // (a config.ini linked to the wrong target, say): it stays as it is.
  bool content = false, section = false;
  // Stops at the first header, as one is enough to accept the file.
  for (const char *p = text, *end = text + *len; p < end && !section;) {
    const char *e = (const char *)memchr(p, '\n', (size_t)(end - p));
    if (!e) e = end;
    const char *t = p;
    if (p == text && *len >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3)) t += 3;
    while (t < e && (*t == ' ' || *t == '\t' || *t == '\r')) t++;
    if (t < e && *t == '[') section = true;
    else if (t < e && *t != '#' && !((size_t)(e - t) >= 8 && !memcmp(t, "!include", 8))) content = true;
    p = e + 1;
  }
  if (content && !section) {
    fprintf(stderr, "[config] Not rewriting %s: it does not read as a config file (no [section] in it)\n", path);
    free(text);
    return NULL;
  }
  return text;
}

static const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Matches "key = ..." (any case, optional blanks before "="); returns the
// text start past an optional "#" when the line carries the key.
static bool LineHasKey(const char *text, const char *key) {
  const char *r = StringStartsWithNoCase(text, key);
  if (!r) return false;
  r = SkipBlanks(r);
  // Requiring "=" right after the name keeps "Volume" from matching a line such as "VolumeUp =
  // F9".
  return *r == '=';
}

// Works in passes over one buffer: split the text into lines, find the section of each, choose the
// line each row replaces, build the new text in memory, then replace the file. Returns 0 when the
// file was refused or could not be written; nothing is written before the new text is complete.
int WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  // A linked config.ini (kept in a dotfiles folder, say) is rewritten where
  // the link points, so the rename does not replace the link itself.
  char target[4096];
  struct stat lst;
  // For a link to a missing file realpath fails and path stays the link; ReadForRewrite then
  // cannot read it and the rewrite ends there.
  if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(path, target)) path = target;
  static ManagedRow rows[kNumRows];
  FormatRows(rows);
  size_t len;
  char *text = ReadForRewrite(path, &len);
  if (!text) return 0;

  // Split into lines at each LF (a CR before it dropped) and classify them.
  // A line is classified by its text up to its first NUL, as the reader sees
  // it; an unmanaged line is copied whole, NUL bytes included. A UTF-8
  // byte-order mark in front of the first line is kept but not read.
  int nlines = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] == '\n') nlines++;
  // A last line without a newline counts as well: "a\nb" and "a\nb\n" both give two lines.
  if (len && text[len - 1] != '\n') nlines++;
  bool bom = len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3);
  // One element extra, because calloc with a count of zero may return NULL, which would be taken
  // for lack of memory when the file is empty.
  char **lines = (char **)calloc((size_t)nlines + 1, sizeof(char *));
  size_t *line_len = (size_t *)calloc((size_t)nlines + 1, sizeof(size_t));
  int *line_sec = (int *)calloc((size_t)nlines + 1, sizeof(int));  // section occurrence, -1 none
  int *sec_first = (int *)calloc((size_t)nlines + 1, sizeof(int));  // occurrence -> first occurrence of that name
  char(*sec_name)[64] = (char(*)[64])calloc((size_t)nlines + 1, 64);
  if (!lines || !line_len || !line_sec || !sec_first || !sec_name) Die("malloc failed");
  {
    char *p = text + (bom ? 3 : 0), *end = text + len;
    for (int i = 0; i < nlines; i++) {
      char *e = (char *)memchr(p, '\n', (size_t)(end - p));
      size_t n = (size_t)((e ? e : end) - p);
      // The newline becomes a zero inside text, and lines[] points into it, so text must stay
      // allocated until the output is built.
      if (e) *e = 0;
      if (n && p[n - 1] == '\r') p[--n] = 0;
      lines[i] = p;
      line_len[i] = n;
      p = e ? e + 1 : end;
    }
  }
  int nsec = 0, cur = -1;
  for (int i = 0; i < nlines; i++) {
    const char *t = SkipBlanks(lines[i]);
    if (*t == '[') {
      const char *s = t + 1;
      size_t n = 0;
      while (s[n] && s[n] != ']' && n < 63) n++;
      memcpy(sec_name[nsec], s, n);
      sec_name[nsec][n] = 0;
      // For the headers [Sound], [Graphics], [Sound] this gives 0, 1, 0: the third is a repeat of
      // the first.
      sec_first[nsec] = nsec;
      for (int j = 0; j < nsec; j++)
        if (StringEqualsNoCase(sec_name[j], sec_name[nsec])) {
          sec_first[nsec] = j;
          break;
        }
      cur = nsec++;
      // Headers, like lines above the first header, belong to no section and are therefore never
      // picked as the line for a key.
      line_sec[i] = -1;  // header
      continue;
    }
    line_sec[i] = cur;
  }
  // Pick the line each row replaces: the first live line of its key in any
  // section of that name; a commented-out line only when there is no live
  // one, and only inside the first section of that name (where the row is
  // flushed otherwise).
  for (int r = 0; r < kNumRows; r++) {
    if (rows[r].written) continue;
    int commented = -1;
    for (int i = 0; i < nlines; i++) {
      int s = line_sec[i];
      // The same key name in a section of another name is not a match, so FrameBlend in [Video] is
      // left alone.
      if (s < 0 || !StringEqualsNoCase(sec_name[s], rows[r].section)) continue;
      const char *t = SkipBlanks(lines[i]);
      bool is_comment = *t == '#';
      // Looks behind the "#", so "# Volume = 50" counts as a commented-out Volume line.
      if (is_comment) t = SkipBlanks(t + 1);
      if (!LineHasKey(t, rows[r].key)) continue;
      if (!is_comment) {
        rows[r].target_line = i;
        // A live line wins even if a commented one was seen before it, since the fallback below
        // applies only when no target was set.
        break;
      }
      if (commented < 0 && sec_first[s] == s) commented = i;
    }
    if (rows[r].target_line < 0) rows[r].target_line = commented;
  }

  OutBuf o = {NULL, 0, 0};
  // Called even with zero bytes, which allocates the buffer, so o.data is not null for the final
  // write.
  Out(&o, "\xEF\xBB\xBF", bom ? 3 : 0);
  // Adds the rows that have no line to replace to the end of their section. A repeated section is
  // skipped, so they go into its first occurrence.
  auto flush_section = [&](int s) {
    if (s < 0 || sec_first[s] != s) return;
    for (int r = 0; r < kNumRows; r++)
      if (!rows[r].written && rows[r].target_line < 0 && StringEqualsNoCase(rows[r].section, sec_name[s]))
        OutRow(&o, &rows[r]);
  };
  cur = -1;
  for (int i = 0; i < nlines; i++) {
    const char *t = SkipBlanks(lines[i]);
    if (*t == '[') {
      // The section that ends here gets its missing rows before the next header is written. cur
      // counts headers with the same test as the first pass, so its numbers match sec_name and
      // sec_first.
      flush_section(cur);
      cur++;
      Out(&o, lines[i], line_len[i]);
      OutStr(&o, "\n");
      continue;
    }
    int s = line_sec[i];
    bool replaced = false;
    for (int r = 0; r < kNumRows && !replaced; r++)
      if (!rows[r].written && rows[r].target_line == i) {
        OutRow(&o, &rows[r], InlineComment(lines[i]));
        replaced = true;
      }
    // A later live copy of a key already written would win over it on the
    // next read: it gets the new value too.
    if (!replaced && s >= 0 && *t != '#') {
      for (int r = 0; r < kNumRows && !replaced; r++)
        if (rows[r].written && rows[r].target_line >= 0 && rows[r].target_line < i &&
            StringEqualsNoCase(sec_name[s], rows[r].section) && LineHasKey(t, rows[r].key)) {
          OutRow(&o, &rows[r], InlineComment(lines[i]));
          replaced = true;
        }
    }
    if (replaced) continue;
    if (s >= 0 && StringEqualsNoCase(sec_name[s], "Sound")) {
      const char *k = t;
      if (*k == '#') k = SkipBlanks(k + 1);
      // Msu1Enabled and Msu1Dir lines under [Sound], commented out or not, are left out of the new
      // file.
      if (LineHasKey(k, "Msu1Enabled") || LineHasKey(k, "Msu1Dir")) continue;
    }
    // Uses the stored length, not strlen, so bytes after a zero inside the line are kept.
    Out(&o, lines[i], line_len[i]);
    OutStr(&o, "\n");
  }
  flush_section(cur);
  // What is left belongs to sections the file does not have. The inner loop writes all remaining
  // rows of that section at once, so each new header appears a single time.
  for (int r = 0; r < kNumRows; r++) {
    if (rows[r].written) continue;
    OutStr(&o, "\n[");
    OutStr(&o, rows[r].section);
    OutStr(&o, "]\n");
    for (int q = r; q < kNumRows; q++)
      if (!rows[q].written && !strcmp(rows[q].section, rows[r].section)) OutRow(&o, &rows[q]);
  }
  int ok = WriteFileReplacing(path, o.data, o.size);
  if (!ok) fprintf(stderr, "Warning: unable to write config file %s (%s)\n", path, strerror(errno));
  free(o.data);
  free(lines);
  free(line_len);
  free(line_sec);
  free(sec_first);
  free(sec_name);
  free(text);
  return ok;
}

// ---------------------------------------------------------------------------
// Default file

const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Skip drawing frames when this machine cannot keep up (consoles)\n"
    "FrameSkip = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

static void ReplaceLine(char *buf, size_t size, const char *from, const char *to) {
  char *p = strstr(buf, from);
  if (!p) return;
  size_t fl = strlen(from), tl = strlen(to), rest = strlen(p + fl);
  // Leaves the buffer as it is when the result, with its terminating zero, would not fit.
  if ((size_t)(p - buf) + tl + rest + 1 > size) return;
  // The tail moves first, with its zero: a longer replacement would otherwise overwrite its
  // beginning. The ranges can overlap, hence memmove.
  memmove(p + tl, p + fl, rest + 1);
  memcpy(p, to, tl);
}

const char *DefaultConfigIni(void) {
  static char buf[2193];
  if (!buf[0]) {
    CopyText(buf, sizeof(buf), kDefaultConfigIniContent);
    // The search strings must equal lines of kDefaultConfigIniContent character for character,
    // including blanks; if one is not found, the old line stays without a message.
    ReplaceLine(buf, sizeof(buf), "SaveStateMenu = F11\n", "SaveStateMenu = F7\n");
    ReplaceLine(buf, sizeof(buf), "Rewind = F12\n", "Rewind = F8\n");
    ReplaceLine(buf, sizeof(buf),
                "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n",
                "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  }
  return buf;
}

static const char *s_custom_default_ini;
// Keeps the pointer and makes no copy, so the text must stay valid as long as it may be asked for.
// NULL goes back to the built-in text.
void ConfigSetCustomDefaultIni(const char *text) { s_custom_default_ini = text; }
const char *ConfigGeneratedIniText(void) {
  if (s_custom_default_ini) return s_custom_default_ini;
  return s_state_menu_defaults ? DefaultConfigIni() : kDefaultConfigIniContent;
}

// Uses only the folder part of path: "/opt/game/run" leads to "/opt/game/config.ini". The process
// then moves into that folder, so a later ParseConfigFile(NULL), which opens the relative name
// "config.ini", finds this file. Without a separator in path nothing is done.
void WriteDefaultConfigIni(const char *path) {
  if (!path || !*path) return;
  const char *sep = strrchr(path, '/');
  const char *bsep = strrchr(path, '\\');
  // Both separators are accepted, and the one further right ends the folder part.
  if (!sep || (bsep && bsep > sep)) sep = bsep;
  if (!sep) return;
  size_t dlen = (size_t)(sep - path);
  // The 12 covers "/config.ini" and its terminating zero, so both buffers below are large enough.
  if (dlen + 12 > 1023) return;
  char dir[1024], file[1040];
  memcpy(dir, path, dlen);
  dir[dlen] = 0;
  snprintf(file, sizeof(file), "%s/config.ini", dir);
  // A config.ini already there is the player's: it is used, never replaced.
  const char *text = ConfigGeneratedIniText();
  if (WriteFileCreating(file, text, strlen(text))) {
    printf("[config.ini] Generated %s\n", file);
  } else if (errno == EEXIST) {
    printf("[config.ini] Using %s\n", file);
  } else {
    fprintf(stderr, "Warning: could not write default config.ini to %s (%s)\n", dir, strerror(errno));
    // Returns before chdir, so after a failed write the working directory stays where it was.
    return;
  }
  if (chdir(dir) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
}
