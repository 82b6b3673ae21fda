// Dispatch table look-ups over the (empty) built-in table, the call-name
// stack and the interrupt and tail-call contexts.
#include "runtime/common_cpu_infra.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/write_log.h"

// One sentinel entry; the count says the table is empty.
const DispatchEntry g_dispatch_table[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const int g_dispatch_table_count = 0;
const RamGuardRecord g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};

// Pointers are kept, not copies, so the caller's arrays must stay alive while selected. A null
// s_program_table means the built-in table is in use.
static const DispatchEntry *s_program_table;
static int s_program_count;
static const RamGuardRecord *s_program_guards;
static int s_program_guard_count;
static uint64_t s_hits, s_misses;

// Binary search, so the rows must be sorted by ascending pc24; an unsorted table makes entries
// vanish without an error. An empty table starts with hi at -1 and returns null before any row is
// read.
static const DispatchEntry *find_entry(uint32_t pc24) {
  const DispatchEntry *t = s_program_table ? s_program_table : g_dispatch_table;
  int n = s_program_table ? s_program_count : g_dispatch_table_count;
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (t[mid].pc24 == pc24) return &t[mid];
    if (t[mid].pc24 < pc24) lo = mid + 1; else hi = mid - 1;
  }
  return nullptr;
}

// A miss is retried once in the $00-$3F / $80-$BF mirror.
static const DispatchEntry *find_with_mirror(uint32_t pc24) {
  const DispatchEntry *e = find_entry(pc24 & 0xFFFFFF);
  // Bit 22 is clear just in the mirrored banks, and flipping bit 23 names the other copy: a miss
  // on $808000 is retried as $008000. Banks $40-$7F and $C0-$FF get no second try.
  if (!e && !(pc24 & 0x400000)) e = find_entry((pc24 ^ 0x800000) & 0xFFFFFF);
  return e;
}

// ---------------------------------------------------------------------------
// Work-RAM guard: a compiled copy of code in banks $7E/$7F runs only while
// the bytes in work RAM still hash to what they were when it was compiled.

uint32_t cpu_fnv1a32(const uint8_t *data, size_t n) {
  // With n == 0 the offset basis comes back. _ram_guard_blocks repeats these steps over bytes read
  // through the CPU, so the constants there and here must change together.
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

static const RamGuardRecord *find_guard(uint32_t pc24) {
  const RamGuardRecord *t = s_program_table ? s_program_guards : g_ram_routine_guards;
  // The built-in guard array has a sentinel and no count, so without a program table nothing is
  // searched and null comes back. Program guards must be sorted by ascending pc24.
  int n = s_program_table ? s_program_guard_count : 0;
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (t[mid].pc24 == pc24) return &t[mid];
    if (t[mid].pc24 < pc24) lo = mid + 1; else hi = mid - 1;
  }
  return nullptr;
}

// Refusals counted per address (32 addresses; when full, the rest share the
// first slot), printed on counts 1, 2, 4, 8, ...
enum { kGuardSlots = 32 };
static struct {
  uint32_t pc24;
  uint64_t count;
} s_guard_counts[kGuardSlots];
static int s_guard_used;

static uint64_t guard_count(uint32_t pc24) {
  int i = 0;
  while (i < s_guard_used && s_guard_counts[i].pc24 != pc24) i++;
  if (i == s_guard_used) {
    if (s_guard_used < kGuardSlots) {
      s_guard_counts[s_guard_used++] = {pc24, 0};
    } else {
      // The shared slot keeps the pc24 of its first owner, so from here on its count is a sum over
      // several addresses.
      i = 0;
    }
  }
  return ++s_guard_counts[i].count;
}

static inline bool power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

int _ram_guard_blocks(CpuState *cpu, uint32_t pc24) {
  if (((pc24 >> 16) & 0xFF) < 0x7E) return 0;
  const RamGuardRecord *g = find_guard(pc24);
  if (!g) {
    uint64_t n = guard_count(pc24);
    if (power_of_two(n))
      fprintf(stderr,
              "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter floor "
              "[x%llu]\n",
              pc24, (unsigned long long)n);
    return 1;
  }
  uint32_t h = 0x811C9DC5u;
  // The address carries into the bank and wraps at 24 bits: the byte after $7EFFFF is $7F0000. A
  // length of 0 leaves the offset basis as the hash.
  for (uint32_t i = 0; i < g->length; i++) {
    uint32_t a = (pc24 + i) & 0xFFFFFF;
    h = (h ^ cpu_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a)) * 16777619u;
  }
  if (h == g->fnv) return 0;
  uint64_t n = guard_count(pc24);
  if (power_of_two(n))
    fprintf(stderr,
            "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got %08X); "
            "running interpreter floor [x%llu]\n",
            pc24, g->fnv, h, (unsigned long long)n);
  return 1;
}

void cpu_ram_guard_reset(void) {
  s_guard_used = 0;
  memset(s_guard_counts, 0, sizeof(s_guard_counts));
}

// Null means the caller must stay in the interpreter: no entry, no body for the current widths, or
// a work-RAM body the guard refused. All three count as misses.
CompiledBody _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc24) {
  const DispatchEntry *e = find_with_mirror(pc24);
  // M picks the upper pair and Xf the odd slot: M=1, Xf=0 gives index 2. A null slot means that
  // width has no compiled body.
  CompiledBody body = e ? e->bodies[(cpu->M ? 2 : 0) + (cpu->Xf ? 1 : 0)] : nullptr;
  // body is tested first, so e is not null when its pc24 is read. The mask $FE folds $7F onto $7E;
  // the hash, which costs a read per byte of the routine, is taken for those two banks alone.
  if (body && ((e->pc24 >> 16) & 0xFE) == 0x7E && _ram_guard_blocks(cpu, e->pc24)) body = nullptr;
  if (body) s_hits++; else s_misses++;
  return body;
}

int cpu_dispatch_has_entry(uint32_t pc24) { return find_with_mirror(pc24) != nullptr; }
int cpu_dispatch_entry_count(void) { return s_program_table ? s_program_count : g_dispatch_table_count; }

int cpu_dispatch_inline_arg_bytes(uint32_t pc24) {
  const DispatchEntry *e = find_with_mirror(pc24);
  return e ? e->inline_arg_bytes : 0;
}

// A null table brings back the built-in one and drops the guards with it. A table given without
// guards gets a guard count of 0, so its bodies in $7E and $7F are refused. Counts must match the
// arrays, since the searches take their bounds from them.
void cpu_select_program(const DispatchEntry *table, int count, const RamGuardRecord *guards, int guard_count) {
  s_program_table = table;
  s_program_count = table ? count : 0;
  s_program_guards = table ? guards : nullptr;
  s_program_guard_count = table && guards ? guard_count : 0;
}

// Compiled code's jumps and calls. Each runs the body for the current width
// flags and returns 1, or returns 0 when no body may run (the caller then
// goes on in the interpreter, see the tier entries).
static int run_body(CpuState *cpu, uint32_t pc24, uint8_t return_frame) {
  CompiledBody body = _cpu_dispatch_lookup(cpu, pc24);
  if (!body) return 0;
  // return_frame is lent to the body and put back afterwards, so nested runs do not change what
  // the caller sees. It must be set before the call because ZoveveStackPush copies it from g_cpu
  // into the level it opens.
  uint8_t saved = cpu->return_frame;
  cpu->return_frame = return_frame;
  body(cpu);
  cpu->return_frame = saved;
  return 1;
}

int cpu_dispatch_pc(CpuState *cpu, uint32_t pc24) { return run_body(cpu, pc24, 0); }
int cpu_dispatch_pc_from(CpuState *cpu, uint32_t pc24, uint32_t site) {
  (void)site;
  return run_body(cpu, pc24, 0);
}
int cpu_dispatch_pc_paired(CpuState *cpu, uint32_t pc24, uint8_t return_frame) {
  return run_body(cpu, pc24, return_frame);
}
int cpu_dispatch_call_pc(CpuState *cpu, uint32_t pc24) { return run_body(cpu, pc24, 0); }
int cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t pc24, uint8_t return_frame) {
  return run_body(cpu, pc24, return_frame);
}

int cpu_dispatch_log_count(void) { return 0; }
int cpu_dispatch_log_at(int) { return 0; }
int zoveve_snap_lookup(void) { return 0; }

void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  if (hits) *hits = s_hits;
  if (misses) *misses = s_misses;
}

// ---------------------------------------------------------------------------
// Call-name stack.

const char *g_zoveve_stack[kZoveveStackCapacity];
// These arrays run parallel to g_zoveve_stack: index d means the same level in each. Slots at or
// above g_zoveve_stack_top hold leftovers of popped levels.
uint16_t g_cpu_entry_s[kZoveveStackCapacity];
uint8_t g_cpu_entry_return_frame[kZoveveStackCapacity];
// Cleared by cpu_take_tailcall_return_context when it is called without an entry_s; resolve_skip
// then passes over the level.
uint8_t g_cpu_entry_s_valid[kZoveveStackCapacity];
uint8_t g_cpu_entry_tailcall[kZoveveStackCapacity];
int g_zoveve_stack_top;
const char *g_last_zoveve_func = "(none)";
// Stack level whose push opened the write-log scope, or -1.
static int s_wlog_level = -1;

// Keeps the name pointer and not its characters, so the string must live as long as the level, and
// longer where g_last_zoveve_func still points to it.
void ZoveveStackPush(const char *name) {
  if (g_zoveve_stack_top < kZoveveStackCapacity) {
    int d = g_zoveve_stack_top++;
    g_zoveve_stack[d] = name;
    g_cpu_entry_s[d] = g_cpu.S;
    uint8_t rf = g_cpu.return_frame;
    // Only 2 and 3, the sizes of a JSR and a JSL return address, are kept as byte counts. Anything
    // else, such as the legacy flag 1, becomes 0, since resolve_skip adds this value to S.
    g_cpu_entry_return_frame[d] = (rf == 2 || rf == 3) ? rf : 0;
    g_cpu_entry_s_valid[d] = 1;
    g_cpu_entry_tailcall[d] = 0;
    // One level owns the scope at a time: while s_wlog_level is set, deeper pushes do not try to
    // enter, so one exit matches one enter.
    if (s_wlog_level < 0 && wlog_scope_available() && wlog_scope_enter(name)) s_wlog_level = d;
  } else {
    const char *v = getenv("ZORVANE_STACK_CAP_ABORT");
    if (v) {
      fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_zoveve_stack_top);
      ZoveveStackDump();
      fflush(stderr);
      abort();
    }
  }
  g_last_zoveve_func = name ? name : "(null)";
}

const char *ZoveveStackPopYield(void) {
  if (g_zoveve_stack_top <= 0) {
    g_last_zoveve_func = "(none)";
    return g_last_zoveve_func;
  }
  g_zoveve_stack_top--;
  // The top was lowered just above, so it now equals the index of the popped level: a push at
  // level 4 made the top 5, and its pop brings it back to 4.
  if (s_wlog_level == g_zoveve_stack_top) {
    s_wlog_level = -1;
    wlog_scope_exit();
  }
  g_last_zoveve_func = g_zoveve_stack_top > 0 ? g_zoveve_stack[g_zoveve_stack_top - 1] : "(none)";
  return g_last_zoveve_func;
}

void ZoveveStackPop(void) { ZoveveStackPopYield(); }

// Closes an open write-log scope before the levels go, so enter and exit stay paired.
// g_last_zoveve_func is left alone, which lets WatchdogCheck name the last function even with an
// empty stack.
void ZoveveStackReset(void) {
  if (s_wlog_level >= 0) wlog_scope_exit();
  s_wlog_level = -1;
  g_zoveve_stack_top = 0;
}

void ZoveveStackDump(void) {
  fprintf(stderr, "Zoveve call stack (%d deep):\n", g_zoveve_stack_top);
  for (int i = g_zoveve_stack_top - 1, k = 0; i >= 0; i--, k++)
    fprintf(stderr, "  [%d] %s\n", k, g_zoveve_stack[i] ? g_zoveve_stack[i] : "?");
}

void zoveve_dump_frame_array(FILE *f, uint16_t mark_s) {
  const int top = g_zoveve_stack_top < kZoveveStackCapacity ? g_zoveve_stack_top : kZoveveStackCapacity;
  for (int i = top - 1; i >= 0; i--) {
    fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i], g_cpu_entry_return_frame[i],
            g_zoveve_stack[i] ? g_zoveve_stack[i] : "?", g_cpu_entry_tailcall[i] ? " (tail)" : "",
            i == top - 1 ? "   <- innermost" : "", mark_s && g_cpu_entry_s[i] == mark_s ? "   <== MATCH" : "");
  }
}

// The level whose return lands at S: from the second-innermost level down,
// the nearest valid level whose entry S (plus its return frame, for a
// return) equals S. The skip counts 1 plus the non-tail levels from two
// above it to the top.
static int resolve_skip(uint16_t s, bool add_frame, int *level) {
  const int depth = g_zoveve_stack_top;
  if (depth < 2 || depth > kZoveveStackCapacity) return -1;
  for (int l = depth - 2; l >= 0; l--) {
    if (!g_cpu_entry_s_valid[l]) continue;
    // A level entered at S=$01F0 with return frame 2 matches s=$01F2; without add_frame it matches
    // $01F0. The cast wraps at 16 bits as S itself does.
    uint16_t want = (uint16_t)(g_cpu_entry_s[l] + (add_frame ? g_cpu_entry_return_frame[l] : 0));
    if (want != s) continue;
    int skip = 1;
    // With depth 5 and a match at level 1, levels 3 and 4 are looked at: skip is 3 when neither is
    // a tail call and 2 when one is.
    for (int k = l + 2; k < depth; k++)
      if (!g_cpu_entry_tailcall[k]) skip++;
    if (level) *level = l;
    return skip;
  }
  return -1;
}

int cpu_resolve_post_return_skip(uint16_t s) { return resolve_skip(s, true, nullptr); }

// ZORVANE_TRAP_ANCESTOR: comma-separated name fragments (each at most 63
// characters); ZORVANE_TRAP_ANCESTOR_FRAMES "%d-%d" limits the frames.
struct AncestorTrap {
  char fragments[16][64];
  int count;
  int first_frame, last_frame;
};

// Parsed again only when the switches change.
static const AncestorTrap &ancestor_trap(void) {
  static AncestorTrap t;
  // Each key built below contains \x03, so this start value equals none of them and the first call
  // parses.
  static std::string seen = "\x01";
  const char *v0 = getenv("ZORVANE_TRAP_ANCESTOR"), *f0 = getenv("ZORVANE_TRAP_ANCESTOR_FRAMES");
  // \x02 stands for an unset variable, which keeps unset apart from empty, and \x03 separates the
  // two values.
  std::string key = std::string(v0 ? v0 : "\x02") + '\x03' + (f0 ? f0 : "");
  if (key == seen) return t;
  seen = key;
  t = [] {
    AncestorTrap a{};
    a.first_frame = 0;
    a.last_frame = 0x7FFFFFFF;
    const char *v = getenv("ZORVANE_TRAP_ANCESTOR");
    for (const char *p = v; p && *p && a.count < 16;) {
      const char *end = strchr(p, ',');
      size_t n = end ? (size_t)(end - p) : strlen(p);
      if (n) {
        size_t k = n < 63 ? n : 63;
        memcpy(a.fragments[a.count], p, k);
        a.fragments[a.count++][k] = 0;
      }
      p = end ? end + 1 : p + n;
    }
    const char *fr = getenv("ZORVANE_TRAP_ANCESTOR_FRAMES");
    int lo, hi;
    // Both numbers must parse; otherwise the default range, every frame from 0 up, stays.
    if (fr && sscanf(fr, "%d-%d", &lo, &hi) == 2) a.first_frame = lo, a.last_frame = hi;
    return a;
  }();
  return t;
}

// The trap only prints; the skip returned is the same with or without it.
int cpu_resolve_ancestor_skip(uint16_t s) {
  int level = -1;
  int skip = resolve_skip(s, false, &level);
  const AncestorTrap &t = ancestor_trap();
  if (t.count && level >= 0 && snes_frame_counter >= t.first_frame && snes_frame_counter <= t.last_frame) {
    const char *name = g_zoveve_stack[level];
    for (int i = 0; name && i < t.count; i++) {
      if (!strstr(name, t.fragments[i])) continue;
      fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter, s, g_zoveve_stack_top,
              skip);
      zoveve_dump_frame_array(stderr, s);
      break;
    }
  }
  return skip;
}

void ZoveveStackBalDumpStderr(void) { fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

void ZoveveStackBalDumpJson(ReportSink *s) {
  report_printf(s, "  \"stack_balance\": [],\n");
  report_printf(s, "  \"stack_balance_disabled\": true,\n");
}

void CpuDispatchLogDumpJson(ReportSink *s) {
  report_printf(s, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

// ---------------------------------------------------------------------------
// Unresolved abandons: interpreted code that returned without reaching the
// expected stack level. Counted per site for the post-mortem report.

enum { kAbandonSites = 256 };
static struct AbandonSite {
  uint32_t site;
  uint64_t hits;
  int first_frame, last_frame;
  uint8_t last_hrv;
} s_abandon[kAbandonSites];
static int s_abandon_sites;
static uint64_t s_abandon_total, s_abandon_overflowed;
static bool s_legacy_seen;

void cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t return_frame) {
  if (return_frame == 1) {
    if (!s_legacy_seen) {
      s_legacy_seen = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a host_return_valid "
              "setter still writes boolean 1; frame size unknown, restoring entry baseline only\n",
              site, cpu->S, entry_s);
    }
    cpu->S = entry_s;
  } else {
    // Entry S $01F0 with a return frame of 3 gives $01F3, as if the return address had been
    // pulled.
    cpu->S = (uint16_t)(entry_s + return_frame);
  }
  s_abandon_total++;
  int frame = snes_frame_counter;
  for (int i = 0; i < s_abandon_sites; i++) {
    if (s_abandon[i].site == site) {
      s_abandon[i].hits++;
      s_abandon[i].last_frame = frame;
      s_abandon[i].last_hrv = return_frame;
      return;
    }
  }
  if (s_abandon_sites == kAbandonSites) {
    // Past the limit a new site's address is lost and its hit is counted here; sites already
    // recorded still count above.
    s_abandon_overflowed++;
    return;
  }
  AbandonSite &e = s_abandon[s_abandon_sites++];
  e = {site, 1, frame, frame, return_frame};
  fprintf(stderr,
          "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects SKIPPED "
          "\xE2\x80\x94 authorize this dispatch)\n",
          site, frame, entry_s, return_frame);
}

void CpuUnresolvedAbandonDumpJson(ReportSink *s) {
  report_printf(s,
                "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
                "    \"overflowed_hits\": %llu,\n    \"sites\": [",
                (unsigned long long)s_abandon_total, s_abandon_sites, (unsigned long long)s_abandon_overflowed);
  for (int i = 0; i < s_abandon_sites; i++)
    report_printf(s,
                  "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                  "\"last_hrv\": %u}",
                  i ? "," : "", s_abandon[i].site, (unsigned long long)s_abandon[i].hits, s_abandon[i].first_frame,
                  s_abandon[i].last_frame, s_abandon[i].last_hrv);
  report_printf(s, "\n    ]\n  },\n");
}

void cpu_unresolved_abandon_reset(void) {
  s_abandon_sites = 0;
  s_abandon_total = s_abandon_overflowed = 0;
  s_legacy_seen = false;
}


// ---------------------------------------------------------------------------
// Contexts.

static int s_interrupt_depth;
// Room for one pending context. cpu_tailcall_inherit_return_context overwrites what is there, and
// a take consumes it.
static struct {
  bool valid;
  uint16_t entry_s;
  uint8_t return_frame;
} s_tailcall;

void cpu_interrupt_context_enter(void) { s_interrupt_depth++; }
void cpu_interrupt_context_leave(void) {
  // A leave without an enter, for instance after a reset in between, keeps the depth at 0 instead
  // of making it negative.
  if (s_interrupt_depth > 0) s_interrupt_depth--;
}
int cpu_interrupt_context_active(void) { return s_interrupt_depth > 0; }
void cpu_interrupt_context_reset(void) { s_interrupt_depth = 0; }

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame) {
  s_tailcall.valid = true;
  s_tailcall.entry_s = entry_s;
  s_tailcall.return_frame = return_frame;
}

bool cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *return_frame) {
  // The flags below go on the innermost level, so the function concerned must already be on the
  // stack; with an empty stack no level is marked.
  int top = g_zoveve_stack_top - 1;
  if (entry_s) {
    if (!s_tailcall.valid) return false;
    *entry_s = s_tailcall.entry_s;
    if (return_frame) *return_frame = s_tailcall.return_frame;
    s_tailcall.valid = false;
    if (top >= 0) g_cpu_entry_tailcall[top] = 1;
    return true;
  }
  // Without entry_s the caller does not receive the entry level, so this level is made invalid for
  // resolve_skip, even when no context is pending.
  if (top >= 0) g_cpu_entry_s_valid[top] = 0;
  if (!s_tailcall.valid) return false;
  if (return_frame) *return_frame = s_tailcall.return_frame;
  s_tailcall.valid = false;
  return true;
}

void cpu_tailcall_context_clear(void) { s_tailcall.valid = false; }

// Copies without consuming, so save and restore can bracket code that may take or replace the
// pending context. Neither accepts null.
void cpu_tailcall_context_save(CpuTailcallContext *out) {
  out->valid = s_tailcall.valid;
  out->entry_s = s_tailcall.entry_s;
  out->return_frame = s_tailcall.return_frame;
}

void cpu_tailcall_context_restore(const CpuTailcallContext *in) {
  s_tailcall.valid = in->valid;
  s_tailcall.entry_s = in->entry_s;
  s_tailcall.return_frame = in->return_frame;
}
