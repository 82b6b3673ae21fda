// 65816 interpreter: one instruction (or one interrupt entry) per call,
// returning the CPU cycles it used. It knows nothing of the SNES; every
// memory access, vector fetch and stack push goes through the owner's
// callbacks. The main-CPU bridge and the SA-1 both drive it.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

typedef uint8_t Interp816Read8(void *user, uint32_t addr24);
typedef void Interp816Write8(void *user, uint32_t addr24, uint8_t value);
// Optional word hooks: return true when they handled the access, false to
// fall back to two byte callbacks (low, then high; a reversed write goes
// high byte first).
typedef bool Interp816Read16(void *user, uint32_t lo_addr, uint32_t hi_addr, uint16_t *out);
typedef bool Interp816Write16(void *user, uint32_t lo_addr, uint32_t hi_addr, uint16_t value, bool reversed);

struct Interp816 {
  void *user;
  Interp816Read8 *read8;
  Interp816Write8 *write8;
  Interp816Read16 *read16;
  Interp816Write16 *write16;
  // Saved block starts here (28 bytes, field order).
  uint16_t a, x, y, sp, pc, dp;
  uint8_t pb, db;
  uint8_t c, z, v, n, i, d, xf, mf, e;
  uint8_t irq_wanted, nmi_wanted;
  uint8_t waiting;
  uint8_t stopped;
  uint8_t brk_hook;  // nonzero: BRK is a one-byte no-op
  // End of saved block.
  uint8_t cycles;  // cycles of the instruction in progress
};

enum { kInterp816SaveBytes = 28 };

extern int cyclesPerOpcode[256];
extern const uint8_t codeBytesPerOpcode[256];
extern uint32_t g_interp816_cur_pc;
extern uint8_t g_interp816_last_opcode;  // opcode of the last executed instruction
extern uint64_t s_interp816_opcodes_run;
extern uint64_t s_interp816_insns;
extern uint64_t s_interp816_cycles;
// A diagnostics switch of the step is on (PC samples, opcode histogram): a
// bus's own copy of the step hands its instructions to interp816_runOpcode.
extern const bool g_interp816_diag_on;

Interp816 *interp816_init(void *user, Interp816Read8 *read8, Interp816Write8 *write8);
void interp816_free(Interp816 *cpu);
void interp816_reset(Interp816 *cpu);
void interp816_set_brk_hook_enabled(Interp816 *cpu, int enabled);
void interp816_saveload(Interp816 *cpu, StateStream *stream);
int interp816_runOpcode(Interp816 *cpu);
uint8_t interp816_getFlags(const Interp816 *cpu);
void interp816_setFlags(Interp816 *cpu, uint8_t flags);
uint64_t interp816_insns_total(void);
uint64_t interp816_cycles_total(void);
void interp816_perf_dump(void);
void interp816_opcode_hist_dump(void);

// Host monotonic clock in nanoseconds.
uint64_t zorvane_host_now_ns(void);
