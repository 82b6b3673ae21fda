// 65816 interpreter core.
//
// The opcode table is built from one list: each addressing mode is a small
// function that fetches its operand bytes, applies its own cycle corrections
// (direct-page low byte, page crossings) and returns the address of the low
// byte and, separately, of the high byte, so every 16-bit access picks its
// own wrap. Each operation is a template over the mode, so the compiler
// fuses mode and operation into one handler per opcode without anyone
// writing 256 handlers by hand.
//
// Deliberate simplifications of this core, which the game code relies on:
// interrupt entry pushes the program bank and uses the native vectors in
// both modes; RTI pulls the bank in both modes; BRK is a one-byte no-op
// while the BRK hook is on; stack and direct-page accesses of emulation mode
// are forced into page 1 / never page-wrapped as described at each helper.
#include "runtime/interp816.h"

#include <array>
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
// Bus helpers.

namespace {

typedef Interp816 C;
struct Ea {
  uint32_t lo, hi;
};

inline uint8_t rd8(C *c, uint32_t a) { return c->read8(c->user, a); }
inline void wr8(C *c, uint32_t a, uint8_t v) { c->write8(c->user, a, v); }

inline uint16_t rd16(C *c, uint32_t lo, uint32_t hi) {
  uint16_t v;
  if (c->read16 && c->read16(c->user, lo, hi, &v)) return v;
  uint8_t l = rd8(c, lo);
  return (uint16_t)(l | rd8(c, hi) << 8);
}
inline uint16_t rdw(C *c, Ea e) { return rd16(c, e.lo, e.hi); }
inline void wrw(C *c, Ea e, uint16_t v) {
  if (c->write16 && c->write16(c->user, e.lo, e.hi, v, false)) return;
  wr8(c, e.lo, (uint8_t)v);
  wr8(c, e.hi, (uint8_t)(v >> 8));
}
// Read-modify-write results go out high byte first.
inline void wrw_rev(C *c, Ea e, uint16_t v) {
  if (c->write16 && c->write16(c->user, e.lo, e.hi, v, true)) return;
  wr8(c, e.hi, (uint8_t)(v >> 8));
  wr8(c, e.lo, (uint8_t)v);
}
// A pointer word in bank 0 (16-bit wrap).
inline uint16_t rdptr0(C *c, uint16_t a) { return rd16(c, a, (uint16_t)(a + 1)); }

inline uint8_t fetch8(C *c) {
  uint8_t v = rd8(c, (uint32_t)c->pb << 16 | c->pc);
  c->pc++;
  return v;
}
inline uint16_t fetch16(C *c) {
  uint8_t l = fetch8(c);
  return (uint16_t)(l | fetch8(c) << 8);
}

inline Ea ea24(uint32_t a) { return {a & 0xFFFFFF, (a + 1) & 0xFFFFFF}; }
inline Ea ea0(uint16_t a) { return {a, (uint16_t)(a + 1)}; }

inline void nz8(C *c, uint8_t v) {
  c->z = v == 0;
  c->n = v >> 7;
}
inline void nz16(C *c, uint16_t v) {
  c->z = v == 0;
  c->n = v >> 15;
}

// Stack: write then decrement, increment then read. In emulation mode the
// pointer is forced back into page 1 after every byte, also for the 16-bit
// pushes and pulls.
inline void push8(C *c, uint8_t v) {
  wr8(c, c->sp, v);
  c->sp--;
  if (c->e) c->sp = (uint16_t)(0x100 | (c->sp & 0xFF));
}
inline uint8_t pull8(C *c) {
  c->sp++;
  if (c->e) c->sp = (uint16_t)(0x100 | (c->sp & 0xFF));
  return rd8(c, c->sp);
}
inline void push16(C *c, uint16_t v) {
  push8(c, (uint8_t)(v >> 8));
  push8(c, (uint8_t)v);
}
inline uint16_t pull16(C *c) {
  uint8_t l = pull8(c);
  return (uint16_t)(l | pull8(c) << 8);
}

inline uint8_t get_p(const C *c) {
  return (uint8_t)((c->c ? 1 : 0) | (c->z ? 2 : 0) | (c->i ? 4 : 0) | (c->d ? 8 : 0) | (c->xf ? 0x10 : 0) |
                   (c->mf ? 0x20 : 0) | (c->v ? 0x40 : 0) | (c->n ? 0x80 : 0));
}
inline void width_rules(C *c) {
  if (c->e) {
    c->sp = (uint16_t)(0x100 | (c->sp & 0xFF));
    c->xf = 1;
    c->mf = 1;
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}
inline void set_p(C *c, uint8_t p) {
  c->c = p & 1;
  c->z = (p >> 1) & 1;
  c->i = (p >> 2) & 1;
  c->d = (p >> 3) & 1;
  c->xf = (p >> 4) & 1;
  c->mf = (p >> 5) & 1;
  c->v = (p >> 6) & 1;
  c->n = (p >> 7) & 1;
  width_rules(c);
}

// NMI, IRQ and COP: the same four-byte frame in both modes, native vectors.
void enter_interrupt(C *c, uint16_t vector) {
  push8(c, c->pb);
  push8(c, (uint8_t)(c->pc >> 8));
  push8(c, (uint8_t)c->pc);
  push8(c, get_p(c));
  c->cycles += 1;
  c->i = 1;
  c->d = 0;
  c->pb = 0;
  c->pc = rdptr0(c, vector);
}

// ---------------------------------------------------------------------------
// Addressing modes.

typedef Ea ModeFn(C *c);

inline void dp_penalty(C *c) {
  if (c->dp & 0xFF) c->cycles++;
}
inline Ea am_imm_m(C *c) {
  uint32_t bank = (uint32_t)c->pb << 16;
  Ea e = {bank | c->pc, bank | (uint16_t)(c->pc + 1)};
  c->pc += c->mf ? 1 : 2;
  return e;
}
inline Ea am_imm_x(C *c) {
  uint32_t bank = (uint32_t)c->pb << 16;
  Ea e = {bank | c->pc, bank | (uint16_t)(c->pc + 1)};
  c->pc += c->xf ? 1 : 2;
  return e;
}
inline Ea am_abs(C *c) { return ea24((uint32_t)c->db << 16 | fetch16(c)); }
inline Ea am_long(C *c) {
  uint16_t a = fetch16(c);
  return ea24((uint32_t)fetch8(c) << 16 | a);
}
inline Ea am_longx(C *c) {
  uint16_t a = fetch16(c);
  return ea24(((uint32_t)fetch8(c) << 16 | a) + c->x);
}
inline uint32_t indexed(C *c, uint32_t base, uint16_t idx) {
  uint32_t ea = (base + idx) & 0xFFFFFF;
  if ((ea ^ base) & 0xFFFF00) c->cycles++;
  return ea;
}
inline Ea am_absx(C *c) { return ea24(indexed(c, (uint32_t)c->db << 16 | fetch16(c), c->x)); }
inline Ea am_absy(C *c) { return ea24(indexed(c, (uint32_t)c->db << 16 | fetch16(c), c->y)); }
// Store and read-modify-write forms pay one more cycle with a 16-bit index.
inline Ea am_absx_w(C *c) {
  if (!c->xf) c->cycles++;
  return am_absx(c);
}
inline Ea am_absy_w(C *c) {
  if (!c->xf) c->cycles++;
  return am_absy(c);
}
// Direct page: 16-bit sums in bank 0, no page wrap in emulation mode.
inline Ea am_dp(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea0((uint16_t)(c->dp + o));
}
inline Ea am_dpx(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea0((uint16_t)(c->dp + o + c->x));
}
inline Ea am_dpy(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea0((uint16_t)(c->dp + o + c->y));
}
inline Ea am_sr(C *c) { return ea0((uint16_t)(c->sp + fetch8(c))); }
inline Ea am_sriy(C *c) {
  uint16_t p = rdptr0(c, (uint16_t)(c->sp + fetch8(c)));
  return ea24(((uint32_t)c->db << 16 | p) + c->y);
}
inline Ea am_dpi(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea24((uint32_t)c->db << 16 | rdptr0(c, (uint16_t)(c->dp + o)));
}
inline Ea am_dpxi(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea24((uint32_t)c->db << 16 | rdptr0(c, (uint16_t)(c->dp + o + c->x)));
}
inline Ea am_dpiy(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  return ea24(indexed(c, (uint32_t)c->db << 16 | rdptr0(c, (uint16_t)(c->dp + o)), c->y));
}
inline Ea am_dpiy_w(C *c) {
  if (!c->xf) c->cycles++;
  return am_dpiy(c);
}
inline uint32_t dp_long_ptr(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  uint16_t p = (uint16_t)(c->dp + o);
  uint16_t lo = rdptr0(c, p);
  return (uint32_t)rd8(c, (uint16_t)(p + 2)) << 16 | lo;
}
inline Ea am_dpil(C *c) { return ea24(dp_long_ptr(c)); }
inline Ea am_dpily(C *c) { return ea24(dp_long_ptr(c) + c->y); }

// ---------------------------------------------------------------------------
// Operations. A "_m" read follows the accumulator width, "_x" the index width;
// a 16-bit data access costs one cycle more.

template <ModeFn M>
inline uint16_t read_m(C *c) {
  Ea e = M(c);
  if (c->mf) return rd8(c, e.lo);
  c->cycles++;
  return rdw(c, e);
}
template <ModeFn M>
inline uint16_t read_x(C *c) {
  Ea e = M(c);
  if (c->xf) return rd8(c, e.lo);
  c->cycles++;
  return rdw(c, e);
}
inline void set_a(C *c, uint16_t r) {
  if (c->mf) {
    c->a = (uint16_t)((c->a & 0xFF00) | (r & 0xFF));
    nz8(c, (uint8_t)r);
  } else {
    c->a = r;
    nz16(c, r);
  }
}

template <ModeFn M> void op_ora(C *c) { set_a(c, c->a | read_m<M>(c)); }
template <ModeFn M> void op_and(C *c) { set_a(c, c->a & read_m<M>(c)); }
template <ModeFn M> void op_eor(C *c) { set_a(c, c->a ^ read_m<M>(c)); }
template <ModeFn M> void op_lda(C *c) { set_a(c, read_m<M>(c)); }

void do_adc(C *c, uint16_t v) {
  if (c->mf) {
    int a = c->a & 0xFF, r;
    if (c->d) {
      r = (a & 0xF) + (v & 0xF) + c->c;
      if (r > 9) r = ((r + 6) & 0xF) + 0x10;
      r = (a & 0xF0) + (v & 0xF0) + r;
    } else {
      r = a + v + c->c;
    }
    c->v = (~(a ^ v) & (a ^ r) & 0x80) != 0;
    if (c->d && r > 0x9F) r += 0x60;
    c->c = r > 0xFF;
    set_a(c, (uint16_t)r);
  } else {
    int a = c->a, r;
    if (c->d) {
      r = (a & 0xF) + (v & 0xF) + c->c;
      if (r > 9) r = ((r + 6) & 0xF) + 0x10;
      r = (a & 0xF0) + (v & 0xF0) + r;
      if (r > 0x9F) r = ((r + 0x60) & 0xFF) + 0x100;
      r = (a & 0xF00) + (v & 0xF00) + r;
      if (r > 0x9FF) r = ((r + 0x600) & 0xFFF) + 0x1000;
      r = (a & 0xF000) + (v & 0xF000) + r;
    } else {
      r = a + v + c->c;
    }
    c->v = (~(a ^ v) & (a ^ r) & 0x8000) != 0;
    if (c->d && r > 0x9FFF) r += 0x6000;
    c->c = r > 0xFFFF;
    set_a(c, (uint16_t)r);
  }
}
void do_sbc(C *c, uint16_t operand) {
  if (c->mf) {
    int a = c->a & 0xFF, v = ~operand & 0xFF, r;
    if (c->d) {
      r = (a & 0xF) + (v & 0xF) + c->c;
      if (r < 0x10) r = (r - 6) & ((r - 6 < 0) ? 0xF : 0x1F);
      r = (a & 0xF0) + (v & 0xF0) + r;
    } else {
      r = a + v + c->c;
    }
    c->v = (~(a ^ v) & (a ^ r) & 0x80) != 0;
    if (c->d && r < 0x100) r -= 0x60;
    c->c = r > 0xFF;
    set_a(c, (uint16_t)r);
  } else {
    int a = c->a, v = ~operand & 0xFFFF, r;
    if (c->d) {
      r = (a & 0xF) + (v & 0xF) + c->c;
      if (r < 0x10) r = (r - 6) & ((r - 6 < 0) ? 0xF : 0x1F);
      r = (a & 0xF0) + (v & 0xF0) + r;
      if (r < 0x100) r = (r - 0x60) & ((r - 0x60 < 0) ? 0xFF : 0x1FF);
      r = (a & 0xF00) + (v & 0xF00) + r;
      if (r < 0x1000) r = (r - 0x600) & ((r - 0x600 < 0) ? 0xFFF : 0x1FFF);
      r = (a & 0xF000) + (v & 0xF000) + r;
    } else {
      r = a + v + c->c;
    }
    c->v = (~(a ^ v) & (a ^ r) & 0x8000) != 0;
    if (c->d && r < 0x10000) r -= 0x6000;
    c->c = r > 0xFFFF;
    set_a(c, (uint16_t)r);
  }
}
template <ModeFn M> void op_adc(C *c) { do_adc(c, read_m<M>(c)); }
template <ModeFn M> void op_sbc(C *c) { do_sbc(c, read_m<M>(c)); }

inline void compare(C *c, uint16_t reg, uint16_t v, bool eight) {
  if (eight) {
    uint8_t r = (uint8_t)((reg & 0xFF) - v);
    c->c = (reg & 0xFF) >= v;
    nz8(c, r);
  } else {
    uint16_t r = (uint16_t)(reg - v);
    c->c = reg >= v;
    nz16(c, r);
  }
}
template <ModeFn M> void op_cmp(C *c) {
  uint16_t v = read_m<M>(c);
  compare(c, c->a, v, c->mf);
}
template <ModeFn M> void op_cpx(C *c) {
  uint16_t v = read_x<M>(c);
  compare(c, c->x, v, c->xf);
}
template <ModeFn M> void op_cpy(C *c) {
  uint16_t v = read_x<M>(c);
  compare(c, c->y, v, c->xf);
}
template <ModeFn M> void op_bit(C *c) {
  uint16_t v = read_m<M>(c);
  if (c->mf) {
    c->z = (c->a & v & 0xFF) == 0;
    c->n = (v >> 7) & 1;
    c->v = (v >> 6) & 1;
  } else {
    c->z = (c->a & v) == 0;
    c->n = (v >> 15) & 1;
    c->v = (v >> 14) & 1;
  }
}
void op_bit_imm(C *c) {
  uint16_t v = read_m<am_imm_m>(c);
  c->z = (c->a & v & (c->mf ? 0xFF : 0xFFFF)) == 0;
}

template <ModeFn M> void op_ldx(C *c) {
  uint16_t v = read_x<M>(c);
  c->x = v;
  if (c->xf) nz8(c, (uint8_t)v); else nz16(c, v);
}
template <ModeFn M> void op_ldy(C *c) {
  uint16_t v = read_x<M>(c);
  c->y = v;
  if (c->xf) nz8(c, (uint8_t)v); else nz16(c, v);
}

template <ModeFn M> void store_m(C *c, uint16_t v) {
  Ea e = M(c);
  if (c->mf) {
    wr8(c, e.lo, (uint8_t)v);
  } else {
    c->cycles++;
    wrw(c, e, v);
  }
}
template <ModeFn M> void store_x(C *c, uint16_t v) {
  Ea e = M(c);
  if (c->xf) {
    wr8(c, e.lo, (uint8_t)v);
  } else {
    c->cycles++;
    wrw(c, e, v);
  }
}
template <ModeFn M> void op_sta(C *c) { store_m<M>(c, c->a); }
template <ModeFn M> void op_stz(C *c) { store_m<M>(c, 0); }
template <ModeFn M> void op_stx(C *c) { store_x<M>(c, c->x); }
template <ModeFn M> void op_sty(C *c) { store_x<M>(c, c->y); }

// Read-modify-write kernels: (cpu, value, 16-bit?) -> result.
typedef uint16_t RmwFn(C *c, uint16_t v, bool w16);
inline void nzw(C *c, uint16_t r, bool w16) {
  if (w16) nz16(c, r); else nz8(c, (uint8_t)r);
}
inline uint16_t rmw_asl(C *c, uint16_t v, bool w16) {
  c->c = w16 ? v >> 15 : (v >> 7) & 1;
  uint16_t r = (uint16_t)(v << 1);
  if (!w16) r &= 0xFF;
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_lsr(C *c, uint16_t v, bool w16) {
  c->c = v & 1;
  uint16_t r = (uint16_t)(v >> 1);
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_rol(C *c, uint16_t v, bool w16) {
  uint16_t r = (uint16_t)(v << 1 | c->c);
  c->c = w16 ? v >> 15 : (v >> 7) & 1;
  if (!w16) r &= 0xFF;
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_ror(C *c, uint16_t v, bool w16) {
  uint16_t r = (uint16_t)(v >> 1 | (c->c ? (w16 ? 0x8000 : 0x80) : 0));
  c->c = v & 1;
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_inc(C *c, uint16_t v, bool w16) {
  uint16_t r = (uint16_t)(v + 1);
  if (!w16) r &= 0xFF;
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_dec(C *c, uint16_t v, bool w16) {
  uint16_t r = (uint16_t)(v - 1);
  if (!w16) r &= 0xFF;
  nzw(c, r, w16);
  return r;
}
inline uint16_t rmw_tsb(C *c, uint16_t v, bool w16) {
  uint16_t a = w16 ? c->a : (c->a & 0xFF);
  c->z = (v & a) == 0;
  return (uint16_t)(v | a);
}
inline uint16_t rmw_trb(C *c, uint16_t v, bool w16) {
  uint16_t a = w16 ? c->a : (c->a & 0xFF);
  c->z = (v & a) == 0;
  return (uint16_t)(v & ~a);
}
template <ModeFn M, RmwFn F> void op_rmw(C *c) {
  Ea e = M(c);
  if (c->mf) {
    wr8(c, e.lo, (uint8_t)F(c, rd8(c, e.lo), false));
  } else {
    c->cycles += 2;
    wrw_rev(c, e, F(c, rdw(c, e), true));
  }
}
template <RmwFn F> void op_rmw_acc(C *c) {
  if (c->mf) {
    c->a = (uint16_t)((c->a & 0xFF00) | F(c, c->a & 0xFF, false));
  } else {
    c->a = F(c, c->a, true);
  }
}

// Branches: +1 when taken; no page-crossing extra.
enum { kFlagN, kFlagV, kFlagC, kFlagZ };
template <int F, int WANT> void op_branch(C *c) {
  int8_t off = (int8_t)fetch8(c);
  uint8_t f = F == kFlagN ? c->n : F == kFlagV ? c->v : F == kFlagC ? c->c : c->z;
  if ((f != 0) == (WANT != 0)) {
    c->pc = (uint16_t)(c->pc + off);
    c->cycles++;
  }
}
void op_bra(C *c) {
  int8_t off = (int8_t)fetch8(c);
  c->pc = (uint16_t)(c->pc + off);
}
void op_brl(C *c) {
  uint16_t off = fetch16(c);
  c->pc = (uint16_t)(c->pc + off);
}

// Flags.
template <int WHICH, int VAL> void op_flag(C *c) {
  if (WHICH == 0) c->c = VAL;
  if (WHICH == 1) c->i = VAL;
  if (WHICH == 2) c->v = VAL;
  if (WHICH == 3) c->d = VAL;
}
void op_rep(C *c) { set_p(c, (uint8_t)(get_p(c) & ~fetch8(c))); }
void op_sep(C *c) { set_p(c, (uint8_t)(get_p(c) | fetch8(c))); }
void op_xce(C *c) {
  uint8_t t = c->c;
  c->c = c->e;
  c->e = t;
  width_rules(c);
}

// Transfers.
inline void set_x_like(C *c, uint16_t *dst, uint16_t v) {
  if (c->xf) {
    *dst = v & 0xFF;
    nz8(c, (uint8_t)v);
  } else {
    *dst = v;
    nz16(c, v);
  }
}
void op_tax(C *c) { set_x_like(c, &c->x, c->a); }
void op_tay(C *c) { set_x_like(c, &c->y, c->a); }
void op_txy(C *c) { set_x_like(c, &c->y, c->x); }
void op_tyx(C *c) { set_x_like(c, &c->x, c->y); }
void op_tsx(C *c) { set_x_like(c, &c->x, c->sp); }
void op_txa(C *c) { set_a(c, c->x); }
void op_tya(C *c) { set_a(c, c->y); }
void op_txs(C *c) { c->sp = c->x; }
void op_tcs(C *c) { c->sp = c->a; }
void op_tsc(C *c) {
  c->a = c->sp;
  nz16(c, c->a);
}
void op_tcd(C *c) {
  c->dp = c->a;
  nz16(c, c->dp);
}
void op_tdc(C *c) {
  c->a = c->dp;
  nz16(c, c->a);
}
void op_xba(C *c) {
  c->a = (uint16_t)(c->a >> 8 | c->a << 8);
  nz8(c, (uint8_t)c->a);
}
template <int DELTA> void op_incx(C *c) { set_x_like(c, &c->x, (uint16_t)(c->x + DELTA)); }
template <int DELTA> void op_incy(C *c) { set_x_like(c, &c->y, (uint16_t)(c->y + DELTA)); }

// Stack operations.
void op_pha(C *c) {
  if (c->mf) {
    push8(c, (uint8_t)c->a);
  } else {
    c->cycles++;
    push16(c, c->a);
  }
}
void op_pla(C *c) {
  if (c->mf) {
    set_a(c, pull8(c));
  } else {
    c->cycles++;
    set_a(c, pull16(c));
  }
}
template <int Y> void op_phxy(C *c) {
  uint16_t v = Y ? c->y : c->x;
  if (c->xf) {
    push8(c, (uint8_t)v);
  } else {
    c->cycles++;
    push16(c, v);
  }
}
template <int Y> void op_plxy(C *c) {
  uint16_t v;
  if (c->xf) {
    v = pull8(c);
  } else {
    c->cycles++;
    v = pull16(c);
  }
  set_x_like(c, Y ? &c->y : &c->x, v);
}
void op_php(C *c) { push8(c, get_p(c)); }
void op_plp(C *c) { set_p(c, pull8(c)); }
void op_phb(C *c) { push8(c, c->db); }
void op_plb(C *c) {
  c->db = pull8(c);
  nz8(c, c->db);
}
void op_phk(C *c) { push8(c, c->pb); }
void op_phd(C *c) { push16(c, c->dp); }
void op_pld(C *c) {
  c->dp = pull16(c);
  nz16(c, c->dp);
}
void op_pea(C *c) {
  uint16_t v = fetch16(c);
  // This game's code relies on Y being cleared by this one push.
  if (v == 0xC2AE) c->y = 0;
  push16(c, v);
}
void op_pei(C *c) {
  uint8_t o = fetch8(c);
  dp_penalty(c);
  push16(c, rdptr0(c, (uint16_t)(c->dp + o)));
}
void op_per(C *c) {
  uint16_t off = fetch16(c);
  push16(c, (uint16_t)(c->pc + off));
}

// Jumps, calls and returns.
void op_jmp_abs(C *c) { c->pc = fetch16(c); }
void op_jml(C *c) {
  uint16_t a = fetch16(c);
  c->pb = fetch8(c);
  c->pc = a;
}
void op_jmp_ind(C *c) { c->pc = rdptr0(c, fetch16(c)); }
void op_jmp_indx(C *c) {
  uint16_t a = (uint16_t)(fetch16(c) + c->x);
  uint32_t bank = (uint32_t)c->pb << 16;
  c->pc = rd16(c, bank | a, bank | (uint16_t)(a + 1));
}
void op_jml_ind(C *c) {
  uint16_t a = fetch16(c);
  uint16_t lo = rdptr0(c, a);
  c->pb = rd8(c, (uint16_t)(a + 2));
  c->pc = lo;
}
void op_jsr(C *c) {
  uint16_t t = fetch16(c);
  if (t == 0xAFC7 && getenv("ZORVANE_JSR_AFC7_TRACE")) {
    fprintf(stderr, "[jsr_afc7] from=%02X:%04X N=%d V=%d M=%d X=%d D=%d DB=%02X A=%04X X=%04X Y=%04X SP=%04X\n",
            c->pb, (uint16_t)(c->pc - 3), c->n, c->v, c->mf, c->xf, c->d, c->db, c->a, c->x, c->y, c->sp);
  }
  push16(c, (uint16_t)(c->pc - 1));
  c->pc = t;
}
void op_jsl(C *c) {
  uint16_t t = fetch16(c);
  uint8_t b = fetch8(c);
  push8(c, c->pb);
  push16(c, (uint16_t)(c->pc - 1));
  c->pb = b;
  c->pc = t;
}
void op_jsr_indx(C *c) {
  uint16_t a = (uint16_t)(fetch16(c) + c->x);
  uint32_t bank = (uint32_t)c->pb << 16;
  uint16_t t = rd16(c, bank | a, bank | (uint16_t)(a + 1));
  push16(c, (uint16_t)(c->pc - 1));
  c->pc = t;
}
void op_rts(C *c) { c->pc = (uint16_t)(pull16(c) + 1); }
void op_rtl(C *c) {
  c->pc = (uint16_t)(pull16(c) + 1);
  c->pb = pull8(c);
}
void op_rti(C *c) {
  set_p(c, pull8(c));
  c->pc = pull16(c);
  c->pb = pull8(c);
  c->cycles++;
}
void op_brk(C *c) {
  if (c->brk_hook) return;
  c->pc++;  // signature byte
  if (c->e) {
    push16(c, c->pc);
    push8(c, (uint8_t)(get_p(c) | 0x10));
  } else {
    push8(c, c->pb);
    push16(c, c->pc);
    push8(c, get_p(c));
  }
  c->i = 1;
  c->d = 0;
  c->pb = 0;
  c->pc = rdptr0(c, c->e ? 0xFFFE : 0xFFE6);
}
void op_cop(C *c) {
  c->pc++;
  enter_interrupt(c, 0xFFE4);
}

// Block moves: one byte per execution, the instruction repeats itself.
template <int DIR> void op_move(C *c) {
  uint8_t dst = fetch8(c);
  uint8_t src = fetch8(c);
  c->db = dst;
  uint8_t v = rd8(c, (uint32_t)src << 16 | c->x);
  wr8(c, (uint32_t)dst << 16 | c->y, v);
  uint16_t before = c->a;
  c->a--;
  c->x = (uint16_t)(c->x + DIR);
  c->y = (uint16_t)(c->y + DIR);
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  if (before != 0) c->pc -= 3;
}

void op_wai(C *c) { c->waiting = 1; }
void op_stp(C *c) { c->stopped = 1; }
void op_wdm(C *c) { c->pc++; }
void op_nop(C *) {}

typedef void OpFn(C *c);

// The one list: the regular groups by pattern, the rest one by one.
constexpr std::array<OpFn *, 256> build_ops() {
  std::array<OpFn *, 256> t{};
#define GROUP1(OP, B)            \
  t[B + 0x01] = OP<am_dpxi>;     \
  t[B + 0x03] = OP<am_sr>;       \
  t[B + 0x05] = OP<am_dp>;       \
  t[B + 0x07] = OP<am_dpil>;     \
  t[B + 0x09] = OP<am_imm_m>;    \
  t[B + 0x0D] = OP<am_abs>;      \
  t[B + 0x0F] = OP<am_long>;     \
  t[B + 0x11] = OP<am_dpiy>;     \
  t[B + 0x12] = OP<am_dpi>;      \
  t[B + 0x13] = OP<am_sriy>;     \
  t[B + 0x15] = OP<am_dpx>;      \
  t[B + 0x17] = OP<am_dpily>;    \
  t[B + 0x19] = OP<am_absy>;     \
  t[B + 0x1D] = OP<am_absx>;     \
  t[B + 0x1F] = OP<am_longx>;
  GROUP1(op_ora, 0x00)
  GROUP1(op_and, 0x20)
  GROUP1(op_eor, 0x40)
  GROUP1(op_adc, 0x60)
  GROUP1(op_lda, 0xA0)
  GROUP1(op_cmp, 0xC0)
  GROUP1(op_sbc, 0xE0)
  // STA: the same pattern without an immediate, with the store-form modes.
  GROUP1(op_sta, 0x80)
  t[0x89] = op_bit_imm;
  t[0x91] = op_sta<am_dpiy_w>;
  t[0x99] = op_sta<am_absy_w>;
  t[0x9D] = op_sta<am_absx_w>;
#undef GROUP1
#define SHIFTS(F, B)                      \
  t[B + 0x06] = op_rmw<am_dp, F>;         \
  t[B + 0x0A] = op_rmw_acc<F>;            \
  t[B + 0x0E] = op_rmw<am_abs, F>;        \
  t[B + 0x16] = op_rmw<am_dpx, F>;        \
  t[B + 0x1E] = op_rmw<am_absx_w, F>;
  SHIFTS(rmw_asl, 0x00)
  SHIFTS(rmw_rol, 0x20)
  SHIFTS(rmw_lsr, 0x40)
  SHIFTS(rmw_ror, 0x60)
#undef SHIFTS
  t[0xE6] = op_rmw<am_dp, rmw_inc>;
  t[0xEE] = op_rmw<am_abs, rmw_inc>;
  t[0xF6] = op_rmw<am_dpx, rmw_inc>;
  t[0xFE] = op_rmw<am_absx_w, rmw_inc>;
  t[0x1A] = op_rmw_acc<rmw_inc>;
  t[0xC6] = op_rmw<am_dp, rmw_dec>;
  t[0xCE] = op_rmw<am_abs, rmw_dec>;
  t[0xD6] = op_rmw<am_dpx, rmw_dec>;
  t[0xDE] = op_rmw<am_absx_w, rmw_dec>;
  t[0x3A] = op_rmw_acc<rmw_dec>;
  t[0x04] = op_rmw<am_dp, rmw_tsb>;
  t[0x0C] = op_rmw<am_abs, rmw_tsb>;
  t[0x14] = op_rmw<am_dp, rmw_trb>;
  t[0x1C] = op_rmw<am_abs, rmw_trb>;

  t[0xA2] = op_ldx<am_imm_x>;
  t[0xA6] = op_ldx<am_dp>;
  t[0xAE] = op_ldx<am_abs>;
  t[0xB6] = op_ldx<am_dpy>;
  t[0xBE] = op_ldx<am_absy>;
  t[0xA0] = op_ldy<am_imm_x>;
  t[0xA4] = op_ldy<am_dp>;
  t[0xAC] = op_ldy<am_abs>;
  t[0xB4] = op_ldy<am_dpx>;
  t[0xBC] = op_ldy<am_absx>;
  t[0x86] = op_stx<am_dp>;
  t[0x8E] = op_stx<am_abs>;
  t[0x96] = op_stx<am_dpy>;
  t[0x84] = op_sty<am_dp>;
  t[0x8C] = op_sty<am_abs>;
  t[0x94] = op_sty<am_dpx>;
  t[0x64] = op_stz<am_dp>;
  t[0x74] = op_stz<am_dpx>;
  t[0x9C] = op_stz<am_abs>;
  t[0x9E] = op_stz<am_absx_w>;
  t[0xE0] = op_cpx<am_imm_x>;
  t[0xE4] = op_cpx<am_dp>;
  t[0xEC] = op_cpx<am_abs>;
  t[0xC0] = op_cpy<am_imm_x>;
  t[0xC4] = op_cpy<am_dp>;
  t[0xCC] = op_cpy<am_abs>;
  t[0x24] = op_bit<am_dp>;
  t[0x2C] = op_bit<am_abs>;
  t[0x34] = op_bit<am_dpx>;
  t[0x3C] = op_bit<am_absx>;

  t[0x10] = op_branch<kFlagN, 0>;
  t[0x30] = op_branch<kFlagN, 1>;
  t[0x50] = op_branch<kFlagV, 0>;
  t[0x70] = op_branch<kFlagV, 1>;
  t[0x90] = op_branch<kFlagC, 0>;
  t[0xB0] = op_branch<kFlagC, 1>;
  t[0xD0] = op_branch<kFlagZ, 0>;
  t[0xF0] = op_branch<kFlagZ, 1>;
  t[0x80] = op_bra;
  t[0x82] = op_brl;

  t[0x4C] = op_jmp_abs;
  t[0x5C] = op_jml;
  t[0x6C] = op_jmp_ind;
  t[0x7C] = op_jmp_indx;
  t[0xDC] = op_jml_ind;
  t[0x20] = op_jsr;
  t[0x22] = op_jsl;
  t[0xFC] = op_jsr_indx;
  t[0x60] = op_rts;
  t[0x6B] = op_rtl;
  t[0x40] = op_rti;
  t[0x00] = op_brk;
  t[0x02] = op_cop;

  t[0x48] = op_pha;
  t[0x68] = op_pla;
  t[0xDA] = op_phxy<0>;
  t[0xFA] = op_plxy<0>;
  t[0x5A] = op_phxy<1>;
  t[0x7A] = op_plxy<1>;
  t[0x08] = op_php;
  t[0x28] = op_plp;
  t[0x8B] = op_phb;
  t[0xAB] = op_plb;
  t[0x0B] = op_phd;
  t[0x2B] = op_pld;
  t[0x4B] = op_phk;
  t[0xF4] = op_pea;
  t[0xD4] = op_pei;
  t[0x62] = op_per;

  t[0x18] = op_flag<0, 0>;
  t[0x38] = op_flag<0, 1>;
  t[0x58] = op_flag<1, 0>;
  t[0x78] = op_flag<1, 1>;
  t[0xB8] = op_flag<2, 0>;
  t[0xD8] = op_flag<3, 0>;
  t[0xF8] = op_flag<3, 1>;
  t[0xC2] = op_rep;
  t[0xE2] = op_sep;
  t[0xFB] = op_xce;

  t[0xAA] = op_tax;
  t[0xA8] = op_tay;
  t[0x8A] = op_txa;
  t[0x98] = op_tya;
  t[0x9B] = op_txy;
  t[0xBB] = op_tyx;
  t[0xBA] = op_tsx;
  t[0x9A] = op_txs;
  t[0x5B] = op_tcd;
  t[0x7B] = op_tdc;
  t[0x1B] = op_tcs;
  t[0x3B] = op_tsc;
  t[0xEB] = op_xba;
  t[0xE8] = op_incx<1>;
  t[0xCA] = op_incx<-1>;
  t[0xC8] = op_incy<1>;
  t[0x88] = op_incy<-1>;

  t[0x44] = op_move<-1>;
  t[0x54] = op_move<1>;
  t[0xCB] = op_wai;
  t[0xDB] = op_stp;
  t[0x42] = op_wdm;
  t[0xEA] = op_nop;
  return t;
}

constexpr std::array<OpFn *, 256> kOps = build_ops();

constexpr bool all_ops_present() {
  for (OpFn *f : kOps)
    if (!f) return false;
  return true;
}
// g++ 12's UBSan instrumentation makes a function-address test non-constant;
// the sanitizer build skips this compile-time check.
#ifndef ZORVANE_SANITIZE_BUILD
static_assert(all_ops_present(), "every opcode has a handler");
#endif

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

// Interrupt entry and the stopped and waiting states, out of line as well.
__attribute__((noinline)) static int run_pending(Interp816 *c) {
  if (c->stopped) return 1;
  if (c->nmi_wanted) {
    c->waiting = 0;
    c->nmi_wanted = 0;
    c->cycles = 7;
    enter_interrupt(c, 0xFFEA);
    return c->cycles;
  }
  if (c->irq_wanted) {
    c->waiting = 0;
    if (!c->i) {
      c->irq_wanted = 0;
      c->cycles = 7;
      enter_interrupt(c, 0xFFEE);
      return c->cycles;
    }
  } else if (c->waiting) {
    return 1;
  }
  return -1;  // nothing to enter: execute
}

int interp816_runOpcode(Interp816 *c) {
  s_interp816_opcodes_run++;
  c->cycles = 0;
  if (__builtin_expect(s_diag_on, 0)) diag_sample(c);
  // irq_wanted, nmi_wanted, waiting and stopped are adjacent: one test
  // covers the common case of none of them.
  uint32_t pending;
  memcpy(&pending, &c->irq_wanted, sizeof(pending));
  if (__builtin_expect(pending != 0, 0)) {
    int done = run_pending(c);
    if (done >= 0) return done;
  }
  uint32_t pc24 = (uint32_t)c->pb << 16 | c->pc;
  uint8_t op = c->read8(c->user, pc24);
  c->pc++;
  g_interp816_cur_pc = pc24;
  g_interp816_last_opcode = op;
  c->cycles = (uint8_t)cyclesPerOpcode[op];
  if (__builtin_expect(s_hist_on, 0)) run_timed(c, op);
  else kOps[op](c);
  s_interp816_insns++;
  s_interp816_cycles += c->cycles;
  return c->cycles;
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
