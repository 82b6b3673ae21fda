// Tier-2 discovery capture (see tier2_capture.h).
#include "runtime/tier2_capture.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "machine/log_file.h"
#include "runtime/common_rtl.h"
#include "runtime/interp_bridge.h"

// Collects the targets the interpreter had to run as distinct tuples in one static State, with a
// small hash cache in front of a growing list. A new tuple gets its index from tier2_discover and,
// when the journal is on, one JSON line at that moment; callers then add hits through tier2_tuple,
// so only the manifest carries totals. Switches, paths and the capture id are settled at first use
// and kept from then on. An exit handler writes the manifest and closes the journal.
long g_interp_tier_hits;
uint64_t g_tier2_cov_overflow;
uint64_t g_tier2_journal_failures;

namespace {

constexpr int kCacheSlots = 1024;
// The manifest dumps this many bytes for each RAM routine and also gives it as likely_len when a
// record has no length.
constexpr int kRamBytes = 512;

// Members without an initialiser rely on starting at zero, which static storage gives at startup
// and the value-initialising new gives in tier2_reset_for_test.
struct State {
  bool default_on;
  int enabled = -1;  // cached by tier2_discover
  Tier2Tuple *list;
  int count, capacity;
  // Holds list index + 1, so that 0 can mean an empty slot.
  int cache[kCacheSlots];
  char capture_id[160];
  char manifest[512];
  char journal[512];
  bool paths_done;
  int journal_on = -1;
  FILE *journal_file;
  bool journal_open_failed;
  bool exit_handler;
};

State s;

const char *kModes[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
const char *kKinds[5] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};

// Bit 1 of the mode is M and bit 0 is X, so mode 2 gives "M1X0".
const char *mode_text(uint8_t m) { return kModes[m & 3]; }
const char *kind_text(uint8_t k) { return k < 5 ? kKinds[k] : kKinds[0]; }

// Only the first character is tested: "0" and "01" count as unset, while "off" counts as set.
// tier2_switch_value_on compares whole words instead.
bool env_set_not_zero(const char *name) {
  const char *v = getenv(name);
  return v && *v && v[0] != '0';
}

// Quotes, backslashes and control characters become "_".
void sanitise(const char *in, char *out, size_t max_chars) {
  // `out` needs room for max_chars + 1 bytes because the terminator comes on top; callers with a
  // 128-byte buffer pass 127.
  size_t n = 0;
  for (const char *p = in ? in : "unknown"; *p && n < max_chars; p++, n++) {
    unsigned char c = (unsigned char)*p;
    out[n] = (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : (char)c;
  }
  out[n] = 0;
}

const char *capture_id(const char *name) {
  // The first caller's name fixes the id for the whole run, so journal lines and the default
  // manifest name agree; later names are ignored.
  if (s.capture_id[0]) return s.capture_id;
  char game[64];
  size_t n = 0;
  for (const char *p = name && *name ? name : "unknown"; *p && n < 63; p++, n++) {
    unsigned char c = (unsigned char)*p;
    if (c >= 'A' && c <= 'Z') game[n] = (char)(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) game[n] = (char)c;
    else game[n] = '_';
  }
  game[n] = 0;
  char when[32];
  time_t now = time(nullptr);
  struct tm tm;
  if (!gmtime_r(&now, &tm) || !strftime(when, sizeof(when), "%Y%m%dT%H%M%SZ", &tm))
    snprintf(when, sizeof(when), "%lld", (long long)now);
  // The process id keeps two runs apart that start within the same second. A title "Star 2!"
  // begins the id as "star_2_".
  snprintf(s.capture_id, sizeof(s.capture_id), "%s_%s_p%ld", game, when, (long)getpid());
  return s.capture_id;
}

void fix_paths(const char *name) {
  if (s.paths_done) return;
  // Set before any work, so a path that is refused is reported once and not examined again. An
  // empty string then stands for "no path".
  s.paths_done = true;
  const char *m = getenv("ZORVANE_TIER2_MANIFEST");
  // 511 characters and the terminator fill the buffer exactly. A longer path is refused, since a
  // shortened one would name a different file.
  if (m && *m && strlen(m) > 511) {
    fprintf(stderr, "[tier2] ZORVANE_TIER2_MANIFEST is longer than 511 characters; no manifest is written\n");
    s.manifest[0] = 0;
  } else if (m && *m)
    snprintf(s.manifest, sizeof(s.manifest), "%s", m);
  else snprintf(s.manifest, sizeof(s.manifest), "tier2_%s.json", capture_id(name));
  const char *j = getenv("ZORVANE_TIER2_JOURNAL");
  if (j && *j) {
    if (strlen(j) > 511) fprintf(stderr, "[tier2] journal path is too long\n");
    else snprintf(s.journal, sizeof(s.journal), "%s", j);
    return;
  }
  size_t len = strlen(s.manifest);
  if (len >= 5 && !strcmp(s.manifest + len - 5, ".json")) len -= 5;
  // ".jsonl" adds 6 characters, and the copy below takes 7 bytes to include the terminator.
  // "run.json" has length 8, is cut to 3 and becomes "run.jsonl".
  if (len + 6 > 511) {
    fprintf(stderr, "[tier2] manifest path is too long for journal suffix\n");
    s.journal[0] = 0;
    return;
  }
  memcpy(s.journal, s.manifest, len);
  memcpy(s.journal + len, ".jsonl", 7);
}

// Starts by closing the "discoveries" array the caller left open and leaves its own array open, so
// it fits only between tier2_emit_discoveries and the closing brackets in
// Tier2CoverageWriteManifest.
void write_manifest_ram(FILE *f) {
  fprintf(f, "\n  ],\n  \"ram_routines_overflow\": %llu,\n  \"ram_routines\": [",
          (unsigned long long)g_ram_routine_overflow);
  for (int i = 0; i < g_ram_routine_count; i++) {
    const RamRoutineRecord &r = g_ram_routines[i];
    fputs(i ? ",\n    " : "\n    ", f);
    fprintf(f,
            "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
            "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"nondeterministic\":%s,\"bytes\":\"",
            r.entry24, r.length ? (unsigned)r.length : (unsigned)kRamBytes, r.length ? "true" : "false", r.fnv,
            (unsigned long long)r.hits, r.first_frame, r.caller24, mode_text((uint8_t)r.mx),
            r.nondeterministic ? "true" : "false");
    for (int b = 0; b < kRamBytes; b++) fprintf(f, "%02X", r.code[b]);
    fputs("\"}", f);
  }
}

// atexit handlers take no argument, so the title is fetched here, when the process ends.
void write_manifest_at_exit(void) {
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
  tier2_capture_close();
}

}  // namespace

bool tier2_switch_value_on(const char *v) {
  static const char *const kOff[] = {"0", "f", "false", "n", "no", "off"};
  for (const char *w : kOff)
    if (!strcasecmp(v, w)) return false;
  return true;
}

void tier2_capture_set_default_enabled(int on) {
  // This is only a fallback behind the environment switches. tier2_discover caches its answer on
  // the first call, so the default has to be set before that to affect what is recorded.
  s.default_on = on != 0;
  // Registering the game decides on the manifest written at exit.
  if (tier2_capture_enabled() && !s.exit_handler) {
    s.exit_handler = true;
    atexit(write_manifest_at_exit);
  }
}

bool tier2_capture_enabled(void) {
  // The first variable with a non-empty value decides alone: ZORVANE_TIER2_CAPTURE=0 wins over
  // ZORVANE_TIER2=1, the game's default and the journal setting.
  for (const char *name : {"ZORVANE_TIER2_CAPTURE", "ZORVANE_TIER2"}) {
    const char *v = getenv(name);
    if (v && *v) return tier2_switch_value_on(v);
  }
  if (s.default_on) return true;
  return env_set_not_zero("ZORVANE_TIER2_JOURNAL");
}

uint32_t tier2_fold(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(pc24 >> 16);
  // $808000 becomes $008000, so a routine reached through either bank range yields one tuple;
  // $7E8000 and $C08000 stay as they are.
  return bank >= 0x80 && bank <= 0xBF ? pc24 - 0x800000 : pc24;
}

int tier2_discover(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome) {
  if (s.enabled < 0) s.enabled = tier2_capture_enabled() ? 1 : 0;
  if (!s.enabled) return -1;
  site = tier2_fold(site);
  target = tier2_fold(target);
  mode &= 3;
  // The slot is only a hint, as the tuple found there is compared in full. Site $008123, target
  // $009001, mode 1 and kind 2 give $123 ^ $102 ^ $1B1 = $190, slot 400.
  const uint32_t slot = (site ^ (uint32_t)(mode * 256 + kind) ^ target * 433u) & (kCacheSlots - 1);
  auto same = [&](const Tier2Tuple &t) { return t.site == site && t.target == target && t.mode == mode && t.kind == kind; };
  if (int c = s.cache[slot]; c && same(s.list[c - 1])) return c - 1;
  // A tuple pushed out of its slot by another is still in the list; this scan finds it and puts it
  // back in the cache.
  for (int i = 0; i < s.count; i++)
    if (same(s.list[i])) {
      s.cache[slot] = i + 1;
      return i;
    }
  if (s.count == s.capacity) {
    int cap = s.capacity ? s.capacity * 2 : 256;
    Tier2Tuple *grown = (Tier2Tuple *)realloc(s.list, sizeof(Tier2Tuple) * (size_t)cap);
    // A failed realloc leaves the old block valid, so the tuples gathered so far are kept. The
    // overflow counter counts failed calls, and the same tuple can add to it again.
    if (!grown) {
      g_tier2_cov_overflow++;
      return -1;
    }
    s.list = grown;
    s.capacity = cap;
  }
  const int32_t frame = snes_frame_counter;
  // Both hit counts start at zero even when `outcome` is known, because the caller counts this
  // first hit through tier2_tuple as well.
  s.list[s.count] = Tier2Tuple{site, target, mode, kind, 0, 0, frame, frame};
  int index = s.count++;
  s.cache[slot] = index + 1;
  // A tuple is journalled only when it is added. If the write fails, the tuple stays in the list
  // and the line is not tried again.
  if (!tier2_capture_append_discovery(rtl_game_title(), site, target, mode_text(mode), kind_text(kind), outcome, frame))
    g_tier2_journal_failures++;
  return index;
}

// The pointer holds only until a later tier2_discover grows the list and moves it; the index
// remains valid, so keep that instead.
Tier2Tuple *tier2_tuple(int index) { return index >= 0 && index < s.count ? &s.list[index] : nullptr; }
int tier2_tuple_count(void) { return s.count; }

int tier2_capture_append_discovery(const char *name, uint32_t site, uint32_t target, const char *mode, const char *kind,
                                   int outcome, int32_t frame) {
  if (s.journal_on < 0) s.journal_on = env_set_not_zero("ZORVANE_TIER2_JOURNAL") ? 1 : 0;
  // A journal that is switched off reports success, otherwise every new tuple would count as a
  // journal failure.
  if (!s.journal_on) return 1;
  if (!s.journal_file) {
    // After one failed open, later calls fail at once, without another attempt or message.
    if (s.journal_open_failed) return 0;
    const char *path = tier2_capture_journal_path(name);
    const char *why = "no path";
    s.journal_file = *path ? log_file_open(path, true, &why) : nullptr;
    if (!s.journal_file) {
      s.journal_open_failed = true;
      fprintf(stderr, "[tier2] cannot append dispatch-miss journal: %s\n", why);
      return 0;
    }
    if (env_set_not_zero("ZORVANE_TIER2_VERBOSE")) fprintf(stderr, "[tier2] append-only dispatch-miss journal: %s\n", path);
    // If the manifest handler is registered already, it closes the journal too, so no second
    // handler is needed.
    if (!s.exit_handler) {
      s.exit_handler = true;
      atexit(tier2_capture_close);
    }
  }
  char title[128];
  sanitise(name, title, 127);
  // A pending outcome of -1 leaves both counts at 0 and sets outcome_pending to true.
  const int clean = outcome == 1, bail = outcome == 0;
  int rc = fprintf(s.journal_file,
                   "{\"schema\":\"zorvane tier2 discovery v1\",\"capture_id\":\"%s\",\"rom_title\":\"%s\","
                   "\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
                   "\"clean_hits\":%d,\"bail_hits\":%d,\"outcome_pending\":%s,\"first_frame\":%d,\"last_frame\":%d}\n",
                   capture_id(name), title, site, target, mode, kind, clean, bail, outcome < 0 ? "true" : "false", frame,
                   frame);
  // Flushing after each line hands it to the system at once, so lines already written survive a
  // crash of the process. On failure the error flag is cleared and the next discovery uses the
  // same stream.
  if (rc < 0 || fflush(s.journal_file) != 0) {
    fprintf(stderr, "[tier2] failed appending dispatch-miss journal: %s\n", strerror(errno));
    clearerr(s.journal_file);
    return 0;
  }
  return 1;
}

const char *tier2_capture_manifest_path(const char *name) {
  fix_paths(name);
  return s.manifest;
}

const char *tier2_capture_journal_path(const char *name) {
  fix_paths(name);
  return s.journal;
}

void tier2_capture_close(void) {
  if (s.journal_file) fclose(s.journal_file);
  // Clearing the pointer makes a second close harmless; a discovery after it opens the journal
  // again.
  s.journal_file = nullptr;
}

// Writes only the array's elements, each separator ahead of its element, so an empty list prints
// nothing and the caller supplies both brackets.
void tier2_emit_discoveries(FILE *f, const char *indent) {
  for (int i = 0; i < s.count; i++) {
    const Tier2Tuple &t = s.list[i];
    fprintf(f, "%s%s", i ? ",\n" : "\n", indent);
    fprintf(f,
            "{\"site_pc24\": \"0x%06X\", \"target_pc24\": \"0x%06X\", \"entry_mx\": \"%s\", \"site_kind\": \"%s\", "
            "\"clean_hits\": %llu, \"bail_hits\": %llu, \"first_frame\": %d, \"last_frame\": %d}",
            t.site, t.target, mode_text(t.mode), kind_text(t.kind), (unsigned long long)t.clean_hits,
            (unsigned long long)t.bail_hits, t.first_frame, t.last_frame);
  }
}

void Tier2CoverageDumpJson(FILE *f) {
  fprintf(f,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n    \"overflowed_tuples\": "
          "%llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
          g_interp_tier_hits, s.count, (unsigned long long)g_tier2_cov_overflow,
          (unsigned long long)g_tier2_journal_failures);
  tier2_emit_discoveries(f, "      ");
  // The fragment ends in a comma, so the caller must write another member after it.
  fputs("\n    ]\n  },\n", f);
}

int Tier2CoverageWriteManifest(const char *path, const char *name) {
  if (!path || !*path) return 0;
  const char *why = "";
  FILE *f = log_file_open(path, false, &why);
  if (!f) {
    fprintf(stderr, "[tier2] cannot write coverage manifest: %s\n", why);
    return 0;
  }
  char title[64];
  sanitise(name, title, 63);
  fprintf(f,
          "{\n  \"schema\": \"zorvane tier2 coverage v1\",\n  \"rom_title\": \"%s\",\n  \"total_tier_hits\": %ld,\n"
          "  \"distinct_sites\": %d,\n  \"overflowed_tuples\": %llu,\n  \"journal_write_failures\": %llu,\n"
          "  \"discoveries\": [",
          title, g_interp_tier_hits, s.count, (unsigned long long)g_tier2_cov_overflow,
          (unsigned long long)g_tier2_journal_failures);
  tier2_emit_discoveries(f, "    ");
  write_manifest_ram(f);
  fputs("\n  ]\n}\n", f);
  // Buffered output may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (fclose(f) != 0) {
    fprintf(stderr, "[tier2] failed closing coverage manifest: %s\n", strerror(errno));
    return 0;
  }
  return 1;
}

int Tier2CoverageWriteDefaultManifest(const char *name) {
  const char *path = tier2_capture_manifest_path(name);
  int ok = Tier2CoverageWriteManifest(path, name);
  if (ok && env_set_not_zero("ZORVANE_TIER2_VERBOSE")) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
  return ok;
}

void interp_tier2_stats(int *count, uint64_t *clean_total, uint64_t *bail_total) {
  uint64_t c = 0, b = 0;
  for (int i = 0; i < s.count; i++) {
    c += s.list[i].clean_hits;
    b += s.list[i].bail_hits;
  }
  // Any of the three pointers may be null when the caller does not need that value.
  if (count) *count = s.count;
  if (clean_total) *clean_total = c;
  if (bail_total) *bail_total = b;
}

void tier2_reset_for_test(void) {
  tier2_capture_close();
  free(s.list);
  // An atexit registration cannot be withdrawn, so the flag outlives the reset; without it the
  // next capture would register a handler twice.
  bool handler = s.exit_handler;
  s.~State();
  new (&s) State();
  s.exit_handler = handler;
  g_interp_tier_hits = 0;
  g_tier2_cov_overflow = g_tier2_journal_failures = 0;
}
