/*
 * Holds one table of key codes, two per action, and mirrors it to flat lines of a preferences
 * file. The first call that needs the table fills it from defaults, then from the file, then drops
 * duplicate codes; later reads come from memory. A change updates the table first and then
 * rewrites the file's matching lines, so a failed write is reported on stderr while the new
 * binding stays in effect in memory.
 */
#include "binds/gb_binds.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"

static const char *const kGbActionName[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kGbActionName, primary code first; 0 marks a slot with no key.
static const int32_t kGbDefaults[kGbActions][2] = {{82, 26}, {81, 22}, {80, 4},  {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

static int32_t s_gb_binds[kGbActions][2];
static bool s_gb_binds_init;

static std::string slot_key(int a, int s) { return std::string("keyboard.") + kGbActionName[a] + "." + std::to_string(s); }

// A slot named twice counts at its first line, the one the writer edits.
static void gb_load_prefs(const std::vector<std::string> &lines) {
  bool seen[kGbActions][2] = {};
  for (const std::string &raw : lines) {
    size_t b = 0;
    while (b < raw.size() && (raw[b] == ' ' || raw[b] == '\t')) b++;
    if (b >= raw.size() || raw[b] == '#' || raw[b] == ';') continue;
    size_t eq = raw.find('=', b);
    if (eq == std::string::npos) continue;
    // The key is trimmed too, so "keyboard.a.0 = key:29" reads the same as the form without
    // blanks.
    std::string key = binds_trim(raw.substr(b, eq - b)), value = binds_trim(raw.substr(eq + 1));
    for (int a = 0; a < kGbActions; a++)
      for (int s = 0; s < 2; s++) {
        if (key != slot_key(a, s) || seen[a][s]) continue;
        seen[a][s] = true;
        // "key:82" gives 82 and "none" gives 0; any other text leaves the default in place, though
        // the line still counts as the slot's first.
        if (value.rfind("key:", 0) == 0)
          s_gb_binds[a][s] = (int32_t)strtol(value.c_str() + 4, NULL, 10);
        else if (value == "none")
          s_gb_binds[a][s] = 0;
      }
  }
}

// Keeps each bound code in one slot: a changed slot beats one at its
// default, a primary beats an alternate, the lower action wins.
static void remove_duplicates() {
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < 2; s++) {
      int32_t code = s_gb_binds[a][s];
      if (!code) continue;
      int best_a = -1, best_s = -1;
      // The rank is 0 for a changed primary, 1 for a changed alternate, 2 for a default primary
      // and 3 for a default alternate. If the file sets keyboard.a.0 to 82, which is also the
      // default of up.0, then a.0 ranks 0 against 2 and keeps the key, and up.0 becomes 0.
      auto rank = [&](int x, int y) { return (s_gb_binds[x][y] != kGbDefaults[x][y] ? 0 : 2) + (y == 0 ? 0 : 1); };
      for (int y = 0; y < 2; y++)
        for (int x = 0; x < kGbActions; x++) {
          if (s_gb_binds[x][y] != code) continue;
          if (best_a < 0 || rank(x, y) < rank(best_a, best_s) || (rank(x, y) == rank(best_a, best_s) && x < best_a)) {
            best_a = x;
            best_s = y;
          }
        }
      for (int x = 0; x < kGbActions; x++)
        for (int y = 0; y < 2; y++)
          if (s_gb_binds[x][y] == code && (x != best_a || y != best_s)) s_gb_binds[x][y] = 0;
    }
}

void nlv_gb_binds_init(const char *path) {
  // Defaults go in first because the file overrides just the slots it names.
  memcpy(s_gb_binds, kGbDefaults, sizeof(kGbDefaults));
  std::vector<std::string> lines;
  if (path && *path && binds_read_lines(path, &lines) == kBindsReadOk) gb_load_prefs(lines);
  remove_duplicates();
  s_gb_binds_init = true;
}

static void ensure(const char *path) {
  // The path counts for loading only on the first call; afterwards the table in memory is used
  // whatever path is given.
  if (!s_gb_binds_init) nlv_gb_binds_init(path);
}

static void gb_write_prefs(const char *path) {
  if (!path || !*path) return;
  std::vector<std::string> lines;
  // A missing file passes with no lines, so the loop below appends all sixteen slots; an
  // unreadable one stops here, since writing would lose its other lines.
  if (binds_read_lines(path, &lines) == kBindsReadFailed) {
    fprintf(stderr, "[Keybinds] %s cannot be read; not changed\n", path);
    return;
  }
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < 2; s++) {
      std::string key = slot_key(a, s);
      std::string line = key + "=" + (s_gb_binds[a][s] ? "key:" + std::to_string(s_gb_binds[a][s]) : "none");
      bool done = false;
      for (std::string &l : lines) {
        size_t b = 0;
        while (b < l.size() && (l[b] == ' ' || l[b] == '\t')) b++;
        if (l.compare(b, key.size(), key) != 0) continue;
        // The name must be followed by "=" after optional blanks, so "keyboard.a.01=" is not taken
        // for "keyboard.a.0".
        size_t j = b + key.size();
        while (j < l.size() && (l[j] == ' ' || l[j] == '\t')) j++;
        if (j < l.size() && l[j] == '=') {
          l = line;
          done = true;
          break;
        }
      }
      if (!done) lines.push_back(line);
    }
  if (!binds_write_lines(path, lines)) fprintf(stderr, "[Keybinds] %s could not be written; left as it was\n", path);
}

int32_t nlv_gb_binds_get_slot(const char *path, int action, int slot) {
  ensure(path);
  if (action < 0 || action >= kGbActions || slot < 0 || slot > 1) return 0;
  return s_gb_binds[action][slot];
}

int32_t nlv_gb_binds_get(const char *path, int action) { return nlv_gb_binds_get_slot(path, action, 0); }

void nlv_gb_binds_set_slot(const char *path, int action, int slot, int32_t code) {
  ensure(path);
  if (action < 0 || action >= kGbActions || slot < 0 || slot > 1 || code < 0 || code >= 512) return;
  // A code is taken away from its old slot before it is stored, which keeps it in one slot at
  // most; 0 skips this because many slots may be empty.
  if (code)
    for (int a = 0; a < kGbActions; a++)
      for (int s = 0; s < 2; s++)
        if ((a != action || s != slot) && s_gb_binds[a][s] == code) s_gb_binds[a][s] = 0;
  s_gb_binds[action][slot] = code;
  gb_write_prefs(path);
}

void nlv_gb_binds_set(const char *path, int action, int32_t code) { nlv_gb_binds_set_slot(path, action, 0, code); }

void nlv_gb_binds_reset(const char *path) {
  // Loading first sets the init flag; without it the next call would load the file again over
  // these defaults.
  ensure(path);
  memcpy(s_gb_binds, kGbDefaults, sizeof(kGbDefaults));
  gb_write_prefs(path);
}
