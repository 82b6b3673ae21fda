// Tier-2 discovery capture: the call and jump targets the interpreter had to
// run because no compiled function covered them, kept as distinct (site,
// target, width mode, kind) tuples with hit counts, journalled as JSON lines
// on discovery (ZORVANE_TIER2_JOURNAL) and written at exit into a coverage
// manifest (ZORVANE_TIER2_MANIFEST, or "tier2_<capture id>.json").
//
// Off unless ZORVANE_TIER2_CAPTURE / ZORVANE_TIER2 or the game record turn
// it on. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

enum Tier2Kind : uint8_t {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};

struct Tier2Tuple {
  uint32_t site, target;
  uint8_t mode, kind;
  uint64_t clean_hits, bail_hits;
  int32_t first_frame, last_frame;
};

void tier2_capture_set_default_enabled(int on);
bool tier2_capture_enabled(void);
// Whether a switch value turns capture on: off for the words "0", "f",
// "false", "n", "no" and "off" in any case, on for anything else.
bool tier2_switch_value_on(const char *value);

// Index of the (folded) tuple, added when new; -1 when capture is off or
// memory ran out. `outcome` -1 pending, 0 bailed, 1 clean (journal only).
int tier2_discover(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome);
// The tuple at an index from tier2_discover, for the caller's hit counts.
Tier2Tuple *tier2_tuple(int index);
int tier2_tuple_count(void);
// Banks $80-$BF fold onto $00-$3F.
uint32_t tier2_fold(uint32_t pc24);

int tier2_capture_append_discovery(const char *name, uint32_t site, uint32_t target, const char *mode, const char *kind,
                                   int outcome, int32_t frame);
const char *tier2_capture_manifest_path(const char *name);
const char *tier2_capture_journal_path(const char *name);
void tier2_capture_close(void);

void tier2_emit_discoveries(FILE *f, const char *indent);
void Tier2CoverageDumpJson(FILE *f);
int Tier2CoverageWriteManifest(const char *path, const char *name);
int Tier2CoverageWriteDefaultManifest(const char *name);
void interp_tier2_stats(int *count, uint64_t *clean_total, uint64_t *bail_total);
extern long g_interp_tier_hits;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;

// Forgets every tuple, the cached switches, ids and paths (tests).
void tier2_reset_for_test(void);
