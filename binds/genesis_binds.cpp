/*
 * Keeps a key code and a pad source for each button of two players, and mirrors them to that
 * player's section of a shared settings file. Both tables are loaded once, on the first call that
 * needs them, from defaults overlaid by the file; getters then answer from memory. A setter
 * changes one entry and writes the player's whole section back from memory, finding its lines by
 * name so that comments and foreign settings keep their place.
 */
#include "binds/genesis_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"

namespace {
// Kind 1 is a gamepad button, kind 2 an axis, anything else unbound. Direction is meaningful for
// an axis, as -1 or 1, and is 0 otherwise.
struct PadSource {
  int32_t kind, code, direction;
};
}  // namespace

// The names form the "key." and "pad." entries of the file, and their order is the button index of
// the default tables; renaming one would leave its stored lines unread.
static const char *const kGenKeyName[kGenesisButtons] = {"Up", "Down", "Left",  "Right", "A", "B",
                                                         "C",  "Start", "X",   "Y",     "Z", "Mode"};
static const int32_t kGenDefaultKeyP1[kGenesisButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
static const int32_t kGenDefaultKeyP2[kGenesisButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
static const int32_t kGenDefaultPad[kGenesisButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

static int32_t s_key[2][kGenesisButtons];
static PadSource s_pad[2][kGenesisButtons];
static bool s_init;

static void defaults(int p) {
  for (int i = 0; i < kGenesisButtons; i++) {
    s_key[p][i] = p ? kGenDefaultKeyP2[i] : kGenDefaultKeyP1[i];
    s_pad[p][i] = {1, kGenDefaultPad[i], 0};
  }
}

// Returns the line's length when nothing but blanks is left, so callers compare the result with
// size() before they index.
static size_t skip_blanks(const std::string &s, size_t i = 0) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return i;
}

// A key named twice counts at its first line, the one the writer edits.
static void gen_load_ini(const std::vector<std::string> &lines) {
  int player = -1;
  bool seen_key[2][kGenesisButtons] = {}, seen_pad[2][kGenesisButtons] = {};
  for (const std::string &raw : lines) {
    std::string t = binds_trim(raw);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string name;
    if (binds_section_header(t, &name)) {
      // A section of another name sets player to -1, so its lines are passed over even if they
      // look like bindings.
      player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || player < 0) continue;
    std::string key = binds_trim(t.substr(0, eq)), value = binds_trim(t.substr(eq + 1));
    for (int i = 0; i < kGenesisButtons; i++) {
      if (key == std::string("key.") + kGenKeyName[i]) {
        if (seen_key[player][i]) continue;
        seen_key[player][i] = true;
        // Text that does not start with a number, such as "none", reads as 0.
        s_key[player][i] = (int32_t)strtol(value.c_str(), NULL, 10);
      } else if (key == std::string("pad.") + kGenKeyName[i]) {
        if (seen_pad[player][i]) continue;
        seen_pad[player][i] = true;
        PadSource &ps = s_pad[player][i];
        // The source is cleared before the value is parsed, so "none" or an unknown form unbinds
        // the button instead of leaving its default.
        ps = {0, 0, 0};
        if (value.rfind("button:", 0) == 0) {
          ps = {1, (int32_t)strtol(value.c_str() + 7, NULL, 10), 0};
        } else if (value.rfind("axis:", 0) == 0) {
          // The last colon precedes the sign: "axis:4:-" has it at 6 and gives axis 4, direction
          // -1. In "axis:4" the last colon is the first one, no "-" follows it, and the direction
          // is 1.
          size_t colon = value.rfind(':');
          int dir = colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1;
          ps = {2, (int32_t)strtol(value.c_str() + 5, NULL, 10), dir};
        }
      }
    }
  }
}

void nlv_genesis_binds_init(const char *path) {
  // Both players get their defaults before the file is read, so a missing section or line leaves a
  // usable binding.
  defaults(0);
  defaults(1);
  std::vector<std::string> lines;
  if (path && *path && binds_read_lines(path, &lines) == kBindsReadOk) gen_load_ini(lines);
  s_init = true;
}

static void ensure(const char *path) {
  if (!s_init) nlv_genesis_binds_init(path);
}

// Writes the forms gen_load_ini reads back: {2, 4, -1} becomes "axis:4:-" and an unbound source
// "none".
static std::string pad_text(const PadSource &p) {
  char buf[48];
  if (p.kind == 1)
    snprintf(buf, sizeof(buf), "button:%d", p.code);
  else if (p.kind == 2)
    snprintf(buf, sizeof(buf), "axis:%d:%c", p.code, p.direction < 0 ? '-' : '+');
  else
    snprintf(buf, sizeof(buf), "none");
  return buf;
}

// Rewrites the player's section, keeping every other line of the file.
static void gen_write_player(const char *path, int player) {
  if (!path || !*path) return;
  std::vector<std::string> lines;
  if (binds_read_lines(path, &lines) == kBindsReadFailed) {
    fprintf(stderr, "[Keybinds] %s cannot be read; not changed\n", path);
    return;
  }
  // The two lists run in parallel: entry k of keys is the name to look for and entry k of news the
  // full line to store. Keys fill 0 to 11 and pads 12 to 23.
  std::vector<std::string> keys, news;
  for (int i = 0; i < kGenesisButtons; i++) {
    keys.push_back(std::string("key.") + kGenKeyName[i]);
    news.push_back(keys.back() + " = " + std::to_string(s_key[player][i]));
  }
  for (int i = 0; i < kGenesisButtons; i++) {
    keys.push_back(std::string("pad.") + kGenKeyName[i]);
    news.push_back(keys.back() + " = " + pad_text(s_pad[player][i]));
  }
  std::string head = "[input.p" + std::to_string(player + 1) + "]";
  size_t sec = lines.size();
  // The head is compared with its closing bracket, so "[input.p1]" does not match "[input.p10]",
  // while text after the bracket does no harm.
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].compare(skip_blanks(lines[i]), head.size(), head) == 0) {
      sec = i;
      break;
    }
  if (sec < lines.size()) {
    // end is one past the section's last line: the next line that opens with "[", or the end of
    // the file.
    size_t end = sec + 1;
    auto is_head = [&](size_t i) {
      size_t b = skip_blanks(lines[i]);
      return b < lines[i].size() && lines[i][b] == '[';
    };
    while (end < lines.size() && !is_head(end)) end++;
    for (size_t k = 0; k < keys.size(); k++) {
      // hit equal to end means not found; the search stops at the first match, the line the loader
      // also takes.
      size_t hit = end;
      for (size_t i = sec + 1; i < end && hit == end; i++) {
        size_t b = skip_blanks(lines[i]);
        if (lines[i].compare(b, keys[k].size(), keys[k]) != 0) continue;
        size_t j = skip_blanks(lines[i], b + keys[k].size());
        if (j < lines[i].size() && lines[i][j] == '=') hit = i;
      }
      if (hit < end) {
        lines[hit] = news[k];
        continue;
      }
      // A missing entry goes after the last line that is not blank, so the empty lines before the
      // next section stay where they are.
      size_t last = sec;
      for (size_t i = sec + 1; i < end; i++)
        if (skip_blanks(lines[i]) < lines[i].size()) last = i;
      lines.insert(lines.begin() + (long)last + 1, news[k]);
      // The insertion moved the next section down by one; without this step the section's last
      // line would drop out of later searches.
      end++;
    }
  } else {
    // A new section is set off by one empty line, except in an empty file or after a line that is
    // already empty.
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(head);
    for (const std::string &n : news) lines.push_back(n);
  }
  if (!binds_write_lines(path, lines)) fprintf(stderr, "[Keybinds] %s could not be written; left as it was\n", path);
}

int32_t nlv_genesis_binds_get_key(const char *path, int player, int button) {
  ensure(path);
  if (player < 0 || player > 1 || button < 0 || button >= kGenesisButtons) return 0;
  return s_key[player][button];
}

void nlv_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *code_out,
                               int *direction_out) {
  ensure(path);
  // A player or button out of range reports an unbound source, and any output pointer may be NULL.
  PadSource p = {0, 0, 0};
  if (player >= 0 && player < 2 && button >= 0 && button < kGenesisButtons) p = s_pad[player][button];
  if (kind_out) *kind_out = p.kind;
  if (code_out) *code_out = p.code;
  if (direction_out) *direction_out = p.direction;
}

void nlv_genesis_binds_set_key(const char *path, int player, int button, int32_t code) {
  ensure(path);
  if (player < 0 || player > 1 || button < 0 || button >= kGenesisButtons) return;
  // The same code may stand on several buttons; unlike the Game Boy store, this one does not clear
  // the others.
  s_key[player][button] = code;
  gen_write_player(path, player);
}

void nlv_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int direction) {
  ensure(path);
  if (player < 0 || player > 1 || button < 0 || button >= kGenesisButtons) return;
  // The direction is brought to the form the file can hold: an axis given 0 becomes 1, and a
  // button given -1 becomes 0.
  s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

void nlv_genesis_binds_reset(const char *path, int player) {
  ensure(path);
  if (player < 0 || player > 1) return;
  defaults(player);
  gen_write_player(path, player);
}

void genesis_pad_label(int kind, int code, int direction, char *out) {
  if (!out) return;
  if (kind == 1) {
    // A code without an SDL name is shown as "(unbound)"; an axis without one still shows its
    // sign, as "axis+".
    const char *s = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
    snprintf(out, 32, "%s", s && *s ? s : "(unbound)");
  } else if (kind == 2) {
    const char *s = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
    snprintf(out, 32, "%s%c", s && *s ? s : "axis", direction < 0 ? '-' : '+');
  } else {
    snprintf(out, 32, "(unbound)");
  }
}
