// 65816 interpreter core.
//
// The handlers and the step are in interp816_ops.inc; this file includes
// them over the callback bus that calls the owner's hooks, and the main
// CPU's bridge includes them over its own bus with the accesses inlined.
//
// Deliberate simplifications of this core, which the game code relies on:
// interrupt entry pushes the program bank and uses the native vectors in
// both modes; RTI pulls the bank in both modes; BRK is a one-byte no-op
// while the BRK hook is on; stack and direct-page accesses of emulation mode
// are forced into page 1 / never page-wrapped as described at each helper.
#include "runtime/interp816.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/state_stream.h"

int cyclesPerOpcode[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

// Bytes of code each opcode reads from the program bank: the opcode and the
// operand bytes it fetches, an immediate counted at its 8-bit width (a
// 16-bit immediate reads one byte more). BRK, COP and WDM step over their
// second byte without reading it.
const uint8_t codeBytesPerOpcode[256] = {
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3
    1, 2, 1, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // A
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // C
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // E
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // F
};

uint32_t g_interp816_cur_pc;
uint8_t g_interp816_last_opcode;
uint64_t s_interp816_opcodes_run;
uint64_t s_interp816_insns;
uint64_t s_interp816_cycles;

static_assert(offsetof(Interp816, brk_hook) - offsetof(Interp816, a) == kInterp816SaveBytes - 1,
              "the saved register block must be contiguous");
static_assert(offsetof(Interp816, stopped) - offsetof(Interp816, irq_wanted) == 3,
              "the four request bytes are tested together");

uint64_t zorvane_host_now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// ---------------------------------------------------------------------------
// Diagnostics switches, read once at start-up so the step tests one byte.

static bool env_on(const char *name) {
  const char *v = getenv(name);
  return v && v[0] && v[0] != '0';
}
static const bool s_phase_on = getenv("ZORVANE_PHASE_MS") != nullptr;
static const bool s_hist_on = env_on("ZORVANE_INTERP_OPCODE_HIST");
static const bool s_diag_on = s_phase_on || s_hist_on;

struct PcSample {
  uint32_t addr;
  uint32_t hits;
};
static PcSample s_pc_samples[4096];
static uint32_t s_pc_sample_total;
static uint32_t s_hist_count[256];
static uint32_t s_hist_ns[256];
static uint32_t s_hist_tick;

// ---------------------------------------------------------------------------
// The callback bus: every access goes through the owner's hooks.

namespace {

inline uint8_t rd8(Interp816 *c, uint32_t a) { return c->read8(c->user, a); }
inline void wr8(Interp816 *c, uint32_t a, uint8_t v) { c->write8(c->user, a, v); }
inline bool bus_read16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t *out) {
  return c->read16 && c->read16(c->user, lo, hi, out);
}
inline bool bus_write16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  return c->write16 && c->write16(c->user, lo, hi, v, reversed);
}
// Every byte goes through the hooks.
inline bool bus_read_run(Interp816 *, uint32_t, uint32_t, uint32_t *) { return false; }

#include "runtime/interp816_ops.inc"

void diag_sample(C *c) {
  if ((s_interp816_opcodes_run & 7) != 0 || !s_phase_on) return;
  uint32_t pc24 = (uint32_t)c->pb << 16 | c->pc;
  uint32_t slot = (uint32_t)(pc24 * 0x9E3779B1u) >> 20;
  s_pc_samples[slot].addr = pc24;
  s_pc_samples[slot].hits++;
  s_pc_sample_total++;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public interface.

Interp816 *interp816_init(void *user, Interp816Read8 *read8, Interp816Write8 *write8) {
  Interp816 *c = (Interp816 *)calloc(1, sizeof(Interp816));
  if (!c) return nullptr;
  c->user = user;
  c->read8 = read8;
  c->write8 = write8;
  c->brk_hook = 1;
  return c;
}

void interp816_free(Interp816 *cpu) { free(cpu); }

void interp816_reset(Interp816 *c) {
  c->a = c->x = c->y = 0;
  c->sp = 0x0100;
  c->dp = 0;
  c->pb = c->db = 0;
  c->c = c->z = c->v = c->n = c->d = 0;
  c->i = c->xf = c->mf = c->e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
  uint8_t lo = c->read8(c->user, 0xFFFC);
  c->pc = (uint16_t)(lo | c->read8(c->user, 0xFFFD) << 8);
}

void interp816_set_brk_hook_enabled(Interp816 *cpu, int enabled) {
  if (cpu) cpu->brk_hook = enabled ? 1 : 0;
}

void interp816_saveload(Interp816 *cpu, StateStream *stream) {
  state_stream_xfer(stream, &cpu->a, kInterp816SaveBytes);
}

uint8_t interp816_getFlags(const Interp816 *cpu) { return get_p(cpu); }
void interp816_setFlags(Interp816 *cpu, uint8_t flags) { set_p(cpu, flags); }

// The opcode histogram's timed call, out of line so the plain step keeps no
// registers for it.
__attribute__((noinline)) static void run_timed(Interp816 *c, uint8_t op) {
  if ((++s_hist_tick & 63) != 0) {
    kOps[op](c);
    return;
  }
  uint64_t t0 = zorvane_host_now_ns();
  kOps[op](c);
  uint64_t dt = zorvane_host_now_ns() - t0;
  s_hist_count[op]++;
  uint64_t sum = (uint64_t)s_hist_ns[op] + (dt > 0xFFFFFFFFull ? 0xFFFFFFFFull : dt);
  s_hist_ns[op] = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)sum;
}

// The step with the diagnostics switches: the PC samples and the opcode
// histogram.
struct DiagStep {
  static void sample(C *c) { diag_sample(c); }
  static void run(C *c, uint8_t op) {
    if (s_hist_on) run_timed(c, op);
    else kOps[op](c);
  }
};

const bool g_interp816_diag_on = s_diag_on;

int interp816_runOpcode(Interp816 *c) {
  if (__builtin_expect(s_diag_on, 0)) return run_step<DiagStep>(c);
  return run_step<PlainStep>(c);
}

uint64_t interp816_insns_total(void) { return s_interp816_insns; }
uint64_t interp816_cycles_total(void) { return s_interp816_cycles; }

void interp816_perf_dump(void) {
  static PcSample sorted[4096];
  memcpy(sorted, s_pc_samples, sizeof(sorted));
  for (int i = 1; i < 4096; i++) {  // stable insertion sort, descending
    PcSample k = sorted[i];
    int j = i - 1;
    while (j >= 0 && sorted[j].hits < k.hits) {
      sorted[j + 1] = sorted[j];
      j--;
    }
    sorted[j + 1] = k;
  }
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_sample_total);
  for (int i = 0; i < 16 && sorted[i].hits; i++) {
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", sorted[i].addr, sorted[i].hits,
            s_pc_sample_total ? 100.0 * sorted[i].hits / s_pc_sample_total : 0.0);
  }
  memset(s_pc_samples, 0, sizeof(s_pc_samples));
  s_pc_sample_total = 0;
}

void interp816_opcode_hist_dump(void) {
  uint64_t total_ns = 0;
  int samples = 0;
  for (int i = 0; i < 256; i++) {
    total_ns += s_hist_ns[i];
    samples += (int)s_hist_count[i];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", samples, (unsigned long long)total_ns);
  bool used[256] = {};
  for (int k = 0; k < 24; k++) {
    int best = -1;
    for (int i = 0; i < 256; i++)
      if (!used[i] && (best < 0 || s_hist_ns[i] > s_hist_ns[best])) best = i;
    if (best < 0 || s_hist_count[best] == 0) break;
    used[best] = true;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", best, s_hist_count[best], s_hist_ns[best],
            (unsigned long long)(s_hist_ns[best] / s_hist_count[best]),
            total_ns ? 100.0 * s_hist_ns[best] / (double)total_ns : 0.0);
  }
  memset(s_hist_count, 0, sizeof(s_hist_count));
  memset(s_hist_ns, 0, sizeof(s_hist_ns));
}
