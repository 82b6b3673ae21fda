#include "launcher/launcher_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "launcher/launcher_internal.h"

// ---------------------------------------------------------------------------
// Boot timing

namespace {
int s_timing_state = -1;  // -1 not read yet, 0 off, 1 on
double s_timing_first = 0, s_timing_last = 0;

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
}  // namespace

void launcher_boot_timing_reset_for_tests(void) { s_timing_state = -1; }

void launcher_boot_timing_mark(const char *label) {
  if (s_timing_state < 0) {
    const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v) v = getenv("ZUZ_BOOT_TIMING");
    s_timing_state = (v && *v && v[0] != '0') ? 1 : 0;
    s_timing_first = s_timing_last = now_ms();
  }
  if (!s_timing_state) return;
  double t = now_ms();
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_timing_last, t - s_timing_first,
          label ? label : "?");
  fflush(stderr);
  s_timing_last = t;
}

// ---------------------------------------------------------------------------
// Moderation list

namespace {
struct ModEntry {
  char id[kModerationIdSize];
  char label[kModerationLabelSize];
  int level;
};
ModEntry s_entries[kModerationMaxEntries];
int s_count = 0;
bool s_loaded = false;
char s_path[1024];

bool trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies at most size - 1 bytes; a cut falls between UTF-8 characters and
// never leaves what trim() strips at the end, so what is saved reads back
// the same.
void copy_cut(char *dst, size_t size, const char *src, size_t n) {
  if (n >= size) {
    n = size - 1;
    while (n && ((unsigned char)src[n] & 0xC0) == 0x80) n--;
  }
  memcpy(dst, src, n);
  while (n && trailing_blank(dst[n - 1])) n--;
  dst[n] = 0;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// An id the file can hold as a key: no line breaks or other control bytes,
// no "=" or "[", no blank at either end, and nothing that reads as a
// comment.
bool storable_id(const char *id) {
  if (!id || !*id || *id == '#' || *id == ';' || *id == ' ' || *id == '\t') return false;
  for (const char *c = id; *c; c++)
    if (*c == '=' || *c == '[' || control((unsigned char)*c)) return false;
  char last = id[strlen(id) - 1];
  return last != ' ' && last != '\t';
}

// A label is only a reminder: control bytes become blanks and blanks at the
// start go, so it stays on its own line and reads back as it was kept.
void store_label(char *dst, size_t size, const char *label) {
  char tmp[kModerationLabelSize];
  size_t n;
  const char *s = label ? label : "";
  while (*s && (*s == ' ' || control((unsigned char)*s))) s++;
  size_t len = strlen(s);
  copy_cut(tmp, sizeof(tmp), s, len);
  for (n = 0; tmp[n]; n++)
    if (control((unsigned char)tmp[n])) tmp[n] = ' ';
  copy_cut(dst, size, tmp, n);
}

// Reads one whole line into buf (without its line break). Returns 0 at the
// end of the file, -1 for a line longer than size - 1 bytes (read to its
// end and dropped), 1 otherwise.
int read_line(FILE *f, char *buf, size_t size) {
  size_t n = 0;
  bool over = false;
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n') {
    if (n + 1 < size) buf[n++] = (char)c;
    else over = true;
  }
  buf[n] = 0;
  if (c == EOF && n == 0 && !over) return 0;
  return over ? -1 : 1;
}

const char *trim(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n && trailing_blank(s[n - 1])) s[--n] = 0;
  return s;
}

int find(const char *id) {
  if (!id) return -1;
  for (int i = 0; i < s_count; i++)
    if (!strcmp(s_entries[i].id, id)) return i;
  return -1;
}
}  // namespace

void zoveve_moderation_load(const char *directory) {
  s_count = 0;
  s_loaded = true;
  const char *dir = (directory && *directory) ? directory : ".";
  size_t n = strlen(dir);
  bool sep = dir[n - 1] == '/';
  if (snprintf(s_path, sizeof(s_path), "%s%smoderation.ini", dir, sep ? "" : "/") >= (int)sizeof(s_path)) {
    // A folder whose path does not fit keeps no file: the list stays empty
    // and saving refuses.
    s_path[0] = 0;
    return;
  }
  FILE *f = fopen(s_path, "r");
  if (!f) return;
  char line[kModerationLineSize];
  int level = 1, number = 0, r;
  while ((r = read_line(f, line, sizeof(line))) != 0) {
    number++;
    if (r < 0) {
      fprintf(stderr, "[launcher] moderation.ini: line %d is longer than %d bytes; skipped\n", number,
              kModerationLineSize - 1);
      continue;
    }
    char *start = line;
    // A byte-order mark as some editors write it.
    if (number == 1 && !memcmp(start, "\xEF\xBB\xBF", 3)) start += 3;
    const char *t = trim(start);
    if (!*t || *t == '#' || *t == ';') continue;
    if (!strcmp(t, "[ignored]")) { level = 1; continue; }
    if (!strcmp(t, "[blocked]")) { level = 2; continue; }
    const char *eq = strchr(t, '=');
    if (!eq || s_count >= kModerationMaxEntries) continue;
    char key[256], val[256];
    copy_cut(key, sizeof(key), t, (size_t)(eq - t));
    snprintf(val, sizeof(val), "%s", eq + 1);
    const char *k = trim(key), *v = trim(val);
    if (!*k) continue;
    char id[kModerationIdSize];
    copy_cut(id, sizeof(id), k, strlen(k));
    if (!id[0]) continue;
    int at = find(id);
    if (at < 0) at = s_count++;
    snprintf(s_entries[at].id, sizeof(s_entries[at].id), "%s", id);
    copy_cut(s_entries[at].label, sizeof(s_entries[at].label), v, strlen(v));
    s_entries[at].level = level;
  }
  fclose(f);
}

int zoveve_moderation_save(void) {
  if (!s_loaded || !s_path[0]) return -1;
  // Built whole and published through a temporary file and a rename, so a
  // failed write never leaves half a list behind.
  std::string text =
      "# Players you ignored or blocked in netplay lobbies.\n"
      "# Each key is an opaque account id from the lobby server; the label after \"=\"\n"
      "# is only a reminder of the name and is never matched on.\n"
      "# [ignored] hides that player's chat; [blocked] hides the player everywhere and\n"
      "# asks the matchmaker not to pair you.\n"
      "# Written by the launcher; safe to edit while the launcher is closed.\n";
  for (int lv = 1; lv <= 2; lv++) {
    bool any = false;
    for (int i = 0; i < s_count; i++) any |= s_entries[i].level == lv;
    if (!any) continue;
    text += lv == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
    for (int i = 0; i < s_count; i++)
      if (s_entries[i].level == lv) {
        text += s_entries[i].id;
        text += " = ";
        text += s_entries[i].label;
        text += "\n";
      }
  }
  return lm_write_file_atomic(s_path, text.data(), text.size()) ? 0 : -1;
}

int zoveve_moderation_level(const char *id) {
  int i = find(id);
  return i < 0 ? 0 : s_entries[i].level;
}
int zoveve_moderation_is_ignored(const char *id) { return zoveve_moderation_level(id) != 0; }
int zoveve_moderation_is_blocked(const char *id) { return zoveve_moderation_level(id) == 2; }

void zoveve_moderation_set(const char *id, const char *label, int level) {
  if (!id || !*id) return;
  // 0 removes, 1 ignores, 2 blocks; the file keeps nothing else.
  if (level < 0 || level > 2) return;
  if (!storable_id(id)) {
    fprintf(stderr, "[launcher] moderation: an account id the list cannot store was refused\n");
    return;
  }
  // The id as the list keeps it, so a long id finds its cut entry.
  char key[kModerationIdSize];
  copy_cut(key, sizeof(key), id, strlen(id));
  if (!key[0]) return;
  int i = find(key);
  if (i >= 0) {
    if (level == 0) {
      memmove(&s_entries[i], &s_entries[i + 1], sizeof(ModEntry) * (size_t)(s_count - i - 1));
      s_count--;
      return;
    }
    s_entries[i].level = level;
    if (label) store_label(s_entries[i].label, kModerationLabelSize, label);
    return;
  }
  if (level == 0 || s_count >= kModerationMaxEntries) return;
  ModEntry &e = s_entries[s_count++];
  memcpy(e.id, key, sizeof(key));
  store_label(e.label, sizeof(e.label), label);
  e.level = level;
}

int zoveve_moderation_count(void) { return s_count; }

int zoveve_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level) {
  if (index < 0 || index >= s_count) return 0;
  if (id && id_size) snprintf(id, id_size, "%s", s_entries[index].id);
  if (label && label_size) snprintf(label, label_size, "%s", s_entries[index].label);
  if (level) *level = s_entries[index].level;
  return 1;
}

int zoveve_moderation_blocked_list(char (*ids)[kModerationIdSize], int capacity) {
  int n = 0;
  for (int i = 0; i < s_count && n < capacity; i++)
    if (s_entries[i].level == 2) memcpy(ids[n++], s_entries[i].id, kModerationIdSize);
  return n;
}
