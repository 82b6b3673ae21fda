// Dispatch table look-ups over the (empty) built-in table, the call-name
// stack and the interrupt and tail-call contexts.
#include "runtime/common_cpu_infra.h"

#include <cstdlib>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/write_log.h"

// One sentinel entry; the count says the table is empty.
const DispatchEntry g_dispatch_table[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const int g_dispatch_table_count = 0;
const RamGuardRecord g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};

static const DispatchEntry *s_program_table;
static int s_program_count;
static uint64_t s_hits, s_misses;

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
  if (!e && !(pc24 & 0x400000)) e = find_entry((pc24 ^ 0x800000) & 0xFFFFFF);
  return e;
}

CompiledBody _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc24) {
  const DispatchEntry *e = find_with_mirror(pc24);
  CompiledBody body = e ? e->bodies[(cpu->M ? 2 : 0) + (cpu->Xf ? 1 : 0)] : nullptr;
  // Compiled copies of work-RAM code would be checked against their guard
  // here; no table of this build holds any.
  if (body && ((pc24 >> 16) & 0xFF) >= 0x7E) body = nullptr;
  if (body) s_hits++; else s_misses++;
  return body;
}

int cpu_dispatch_has_entry(uint32_t pc24) { return find_with_mirror(pc24) != nullptr; }

int cpu_dispatch_inline_arg_bytes(uint32_t pc24) {
  const DispatchEntry *e = find_with_mirror(pc24);
  return e ? e->inline_arg_bytes : 0;
}

void cpu_select_program(const DispatchEntry *table, int count, const RamGuardRecord *, int) {
  s_program_table = table;
  s_program_count = table ? count : 0;
}

void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  if (hits) *hits = s_hits;
  if (misses) *misses = s_misses;
}

// ---------------------------------------------------------------------------
// Call-name stack.

const char *g_zoveve_stack[kZoveveStackCapacity];
uint16_t g_cpu_entry_s[kZoveveStackCapacity];
uint8_t g_cpu_entry_return_frame[kZoveveStackCapacity];
uint8_t g_cpu_entry_s_valid[kZoveveStackCapacity];
uint8_t g_cpu_entry_tailcall[kZoveveStackCapacity];
int g_zoveve_stack_top;
const char *g_last_zoveve_func = "(none)";
// Stack level whose push opened the write-log scope, or -1.
static int s_wlog_level = -1;

void ZoveveStackPush(const char *name) {
  if (g_zoveve_stack_top < kZoveveStackCapacity) {
    int d = g_zoveve_stack_top++;
    g_zoveve_stack[d] = name;
    g_cpu_entry_s[d] = g_cpu.S;
    uint8_t rf = g_cpu.return_frame;
    g_cpu_entry_return_frame[d] = (rf == 2 || rf == 3) ? rf : 0;
    g_cpu_entry_s_valid[d] = 1;
    g_cpu_entry_tailcall[d] = 0;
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
  if (s_wlog_level == g_zoveve_stack_top) {
    s_wlog_level = -1;
    wlog_scope_exit();
  }
  g_last_zoveve_func = g_zoveve_stack_top > 0 ? g_zoveve_stack[g_zoveve_stack_top - 1] : "(none)";
  return g_last_zoveve_func;
}

void ZoveveStackPop(void) { ZoveveStackPopYield(); }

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
static struct {
  bool valid;
  uint16_t entry_s;
  uint8_t return_frame;
} s_tailcall;

void cpu_interrupt_context_enter(void) { s_interrupt_depth++; }
void cpu_interrupt_context_leave(void) {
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
  int top = g_zoveve_stack_top - 1;
  if (entry_s) {
    if (!s_tailcall.valid) return false;
    *entry_s = s_tailcall.entry_s;
    if (return_frame) *return_frame = s_tailcall.return_frame;
    s_tailcall.valid = false;
    if (top >= 0) g_cpu_entry_tailcall[top] = 1;
    return true;
  }
  if (top >= 0) g_cpu_entry_s_valid[top] = 0;
  if (!s_tailcall.valid) return false;
  if (return_frame) *return_frame = s_tailcall.return_frame;
  s_tailcall.valid = false;
  return true;
}

void cpu_tailcall_context_clear(void) { s_tailcall.valid = false; }
