// SPC700 interpreter. One switch over the opcode; the addressing helpers
// perform the bus accesses in hardware order, including the destination
// read that stores do before writing (MOV $FD,A clears the timer-0
// counter), while MOV dp,dp and MOV (X)+,A write without it.
//
// Cycle costs come from one table of base cycles; taken branches add 2.
#include "machine/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu.h"

// Runs the sound CPU one instruction per call: spc_runOpcode fetches an opcode, books its base
// cost in cycles_used, and exec carries it out through rd and wr, which touch ARAM directly or
// hand the I/O page to the Apu. spc_init must come first because it picks the plain or the tracing
// runner; spc_reset then loads pc from the reset vector. spc_saveload moves the registers through
// one fixed block. spc_idle_loop works out, without executing anything, whether the code at pc is
// just spinning, and reports the loop's length and period.
const uint8_t spcCyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

// ---- halt trace (ZORVANE_SPC_TRACE) ----
enum { kTraceSize = 65536 };
struct SpcTraceEntry {
  uint8_t opcode;
  uint16_t address;
};
static SpcTraceEntry *s_trace;
// s_trace_head is the slot the next entry goes into; s_trace_count stops at kTraceSize, after
// which new entries overwrite the oldest.
static uint32_t s_trace_head, s_trace_count;

static int spc_run_plain(Spc *spc);
static int spc_run_traced(Spc *spc);
// Null until the first spc_init, and shared by every Spc in the process.
static int (*s_run)(Spc *) = nullptr;

// Returns null when memory runs out. The registers are only zeroed here; pc gets its start address
// from spc_reset.
Spc *spc_init(Apu *apu) {
  Spc *spc = (Spc *)calloc(1, sizeof(Spc));
  if (!spc) return nullptr;
  spc->apu = apu;
  // 0x10000 lies just past the 16-bit address space, so it cannot be mistaken for the target of a
  // real branch.
  spc->loop_head = 0x10000;
  // The environment is looked at only until a runner is chosen, so a later change of the variable
  // has no effect. If the trace buffer cannot be allocated, the plain runner is used instead.
  if (!s_run) {
    bool trace = getenv("ZORVANE_SPC_TRACE") != nullptr;
    if (trace) s_trace = (SpcTraceEntry *)calloc(kTraceSize, sizeof(SpcTraceEntry));
    s_run = (trace && s_trace) ? spc_run_traced : spc_run_plain;
  }
  return spc;
}

// The Apu is only borrowed and stays with its owner; the shared trace buffer is kept too.
void spc_free(Spc *spc) { free(spc); }

// Plain ARAM is read and written here directly; the I/O page and the IPL
// ROM window go through the APU.
static inline uint8_t rd(Spc *s, uint16_t a) {
  // The mask singles out $00F0-$00FF. With the P flag set, direct page offset $F4 becomes $01F4
  // and is ordinary ARAM.
  if ((a & 0xFFF0) != 0x00F0) {
    // The boot ROM window: the SPC700 spins there until a program arrives.
    if (a >= 0xFFC0 && s->apu->ipl_rom_visible) return bootRom[a - 0xFFC0];
    return s->apu->aram[a];
  }
  return apu_cpuRead(s->apu, a);
}
// Unlike rd, this has no case for the boot ROM window: a write to $FFC0 and up lands in the ARAM
// beneath it even while the ROM is visible.
static inline void wr(Spc *s, uint16_t a, uint8_t v) {
  if ((a & 0xFFF0) != 0x00F0) {
    s->apu->aram[a] = v;
    // A direct write bypasses the Apu, so the page has to be marked here or the dirty map would
    // miss it.
    state_page_mark(s->apu->aramDirty, a);
  } else {
    apu_cpuWrite(s->apu, a, v);
  }
}

void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  // The vector is read through rd, so it comes from the boot ROM only if ipl_rom_visible is
  // already set when this runs.
  spc->pc = (uint16_t)(rd(spc, 0xFFFE) | (rd(spc, 0xFFFF) << 8));
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = 0;
  spc->cycles_used = 0;
  spc->loop_head = 0x10000;
  spc->hint_period = 0;
}

uint8_t spc_get_psw(const Spc *s) {
  // Each flag field must hold exactly 0 or 1, since a larger value would spill into the
  // neighbouring bits. With only N and C set the result is 0x81.
  return (uint8_t)(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 | s->z << 1 | s->c);
}

void spc_set_psw(Spc *s, uint8_t v) {
  s->n = v >> 7 & 1;
  s->v = v >> 6 & 1;
  s->p = v >> 5 & 1;
  s->b = v >> 4 & 1;
  s->h = v >> 3 & 1;
  s->i = v >> 2 & 1;
  s->z = v >> 1 & 1;
  s->c = v & 1;
}

// One path serves both directions: the registers are packed, the block goes through the stream,
// and whatever it then holds is unpacked again. snes_saveload_check tests the flags by these byte
// offsets, so the order here and kSpcRules must change together.
void spc_saveload(Spc *s, StateStream *stream) {
  uint8_t blk[kSpcSaveBlockSize];
  blk[0] = s->a;
  blk[1] = s->x;
  blk[2] = s->y;
  blk[3] = s->sp;
  blk[4] = (uint8_t)s->pc;
  blk[5] = (uint8_t)(s->pc >> 8);
  blk[6] = s->c;
  blk[7] = s->z;
  blk[8] = s->v;
  blk[9] = s->n;
  blk[10] = s->i;
  blk[11] = s->h;
  blk[12] = s->p;
  blk[13] = s->b;
  blk[14] = s->stopped;
  state_stream_xfer(stream, blk, sizeof(blk));
  s->a = blk[0];
  s->x = blk[1];
  s->y = blk[2];
  s->sp = blk[3];
  s->pc = (uint16_t)(blk[4] | blk[5] << 8);
  // Masking keeps the flags at 0 or 1, which spc_get_psw and the carry arithmetic rely on.
  s->c = blk[6] & 1;
  s->z = blk[7] & 1;
  s->v = blk[8] & 1;
  s->n = blk[9] & 1;
  s->i = blk[10] & 1;
  s->h = blk[11] & 1;
  s->p = blk[12] & 1;
  s->b = blk[13] & 1;
  s->stopped = blk[14] & 1;
  // The loop hints are not part of the block, so they are dropped rather than left describing code
  // from before a load.
  s->loop_head = 0x10000;
  s->hint_period = 0;
}

// ---- addressing helpers ----
static inline uint8_t fetch(Spc *s) { return rd(s, s->pc++); }
// The low byte is fetched in its own statement because C++ does not fix the order in which the two
// operands of | are evaluated.
static inline uint16_t fetchw(Spc *s) {
  uint16_t lo = fetch(s);
  return (uint16_t)(lo | fetch(s) << 8);
}
// P selects page 0 or page 1. The offset is 8 bits wide, so callers cast their sums to uint8_t to
// wrap inside the page.
static inline uint16_t dp(Spc *s, uint8_t a) { return (uint16_t)((s->p << 8) | a); }
static inline uint16_t dpw_addr(Spc *s) { return dp(s, fetch(s)); }
// X is added before the pointer is read, and both pointer bytes stay in the direct page: for d =
// 0xFF the high byte comes from offset 0x00.
static inline uint16_t ind_x(Spc *s) {  // [dp+X]
  uint8_t d = (uint8_t)(fetch(s) + s->x);
  uint16_t lo = rd(s, dp(s, d));
  return (uint16_t)(lo | rd(s, dp(s, (uint8_t)(d + 1))) << 8);
}
// Y is added after the pointer is read, as a 16-bit sum, so the result may cross into another
// page.
static inline uint16_t ind_y(Spc *s) {  // [dp]+Y
  uint8_t d = fetch(s);
  uint16_t lo = rd(s, dp(s, d));
  uint16_t base = (uint16_t)(lo | rd(s, dp(s, (uint8_t)(d + 1))) << 8);
  return (uint16_t)(base + s->y);
}
static inline void setzn(Spc *s, uint8_t v) {
  s->z = v == 0;
  s->n = v >> 7;
}
// The stack lives in $0100-$01FF and sp names the next free byte. A push at sp = 0x00 writes $0100
// and leaves sp at 0xFF.
static inline void push(Spc *s, uint8_t v) { wr(s, (uint16_t)(0x100 | s->sp--), v); }
static inline uint8_t pop(Spc *s) { return rd(s, (uint16_t)(0x100 | ++s->sp)); }
// The high byte goes first, so the word lies in memory low byte first and popw can read it back in
// ascending order.
static inline void pushw(Spc *s, uint16_t v) {
  push(s, (uint8_t)(v >> 8));
  push(s, (uint8_t)v);
}
static inline uint16_t popw(Spc *s) {
  uint16_t lo = pop(s);
  return (uint16_t)(lo | pop(s) << 8);
}
static inline uint16_t read_word_dp(Spc *s, uint8_t d) {
  uint16_t lo = rd(s, dp(s, d));
  return (uint16_t)(lo | rd(s, dp(s, (uint8_t)(d + 1))) << 8);
}
// The displacement is fetched even when the branch is not taken, so pc ends up past the
// instruction; a taken branch counts from there.
static inline void branch(Spc *s, bool take) {
  int8_t r = (int8_t)fetch(s);
  if (take) {
    s->pc = (uint16_t)(s->pc + r);
    s->cycles_used += 2;
    // Only a taken backward branch can close a loop, so its target is kept as the loop head.
    if (r < 0) s->loop_head = s->pc;
  }
}

// ---- ALU ----
static inline uint8_t op_or(Spc *s, uint8_t a, uint8_t b) {
  uint8_t r = a | b;
  setzn(s, r);
  return r;
}
static inline uint8_t op_and(Spc *s, uint8_t a, uint8_t b) {
  uint8_t r = a & b;
  setzn(s, r);
  return r;
}
static inline uint8_t op_eor(Spc *s, uint8_t a, uint8_t b) {
  uint8_t r = a ^ b;
  setzn(s, r);
  return r;
}
// Sets C when a >= b and leaves V and H alone. It returns a unchanged, and the callers skip the
// write-back for this row.
static inline uint8_t op_cmp(Spc *s, uint8_t a, uint8_t b) {
  int r = a - b;
  s->c = r >= 0;
  setzn(s, (uint8_t)r);
  return a;
}
static inline uint8_t op_adc(Spc *s, uint8_t a, uint8_t b) {
  int r = a + b + s->c;
  // V and H must be worked out before C is replaced, since H still needs the incoming carry. 0x7F
  // + 0x01 with C clear gives 0x80 with V and H set and C clear.
  s->v = ((~(a ^ b)) & (a ^ r) & 0x80) != 0;
  s->h = ((a & 0xF) + (b & 0xF) + s->c) > 0xF;
  s->c = r > 0xFF;
  setzn(s, (uint8_t)r);
  return (uint8_t)r;
}
// Subtraction is addition of the complement, with C meaning no borrow: 5 - 3 with C set is 0x05 +
// 0xFC + 1 = 0x102, giving 2 and C set.
static inline uint8_t op_sbc(Spc *s, uint8_t a, uint8_t b) { return op_adc(s, a, (uint8_t)~b); }
static inline uint8_t op_asl(Spc *s, uint8_t v) {
  s->c = v >> 7;
  v = (uint8_t)(v << 1);
  setzn(s, v);
  return v;
}
static inline uint8_t op_rol(Spc *s, uint8_t v) {
  // The old carry is saved first because the next line overwrites it with the bit shifted out.
  uint8_t c = s->c;
  s->c = v >> 7;
  v = (uint8_t)(v << 1 | c);
  setzn(s, v);
  return v;
}
static inline uint8_t op_lsr(Spc *s, uint8_t v) {
  s->c = v & 1;
  v >>= 1;
  setzn(s, v);
  return v;
}
static inline uint8_t op_ror(Spc *s, uint8_t v) {
  uint8_t c = s->c;
  s->c = v & 1;
  v = (uint8_t)(v >> 1 | c << 7);
  setzn(s, v);
  return v;
}
static inline uint8_t op_inc(Spc *s, uint8_t v) {
  v++;
  setzn(s, v);
  return v;
}
static inline uint8_t op_dec(Spc *s, uint8_t v) {
  v--;
  setzn(s, v);
  return v;
}

// The eight ALU rows share one operand layout: row 0 OR, 1 AND, 2 EOR,
// 3 CMP, 4 ADC, 5 SBC (high nibble / 2).
static inline uint8_t alu(Spc *s, int row, uint8_t a, uint8_t b) {
  switch (row) {
    case 0: return op_or(s, a, b);
    case 1: return op_and(s, a, b);
    case 2: return op_eor(s, a, b);
    case 3: return op_cmp(s, a, b);
    case 4: return op_adc(s, a, b);
    default: return op_sbc(s, a, b);
  }
}

// Columns B and C: 0 ASL, 1 ROL, 2 LSR, 3 ROR, 4 DEC, 5 INC.
static inline uint8_t rmw(Spc *s, int kind, uint8_t v) {
  switch (kind) {
    case 0: return op_asl(s, v);
    case 1: return op_rol(s, v);
    case 2: return op_lsr(s, v);
    case 3: return op_ror(s, v);
    case 4: return op_dec(s, v);
    default: return op_inc(s, v);
  }
}

// Splits a 16-bit operand into a 13-bit address and a bit number in the top three bits: 0xA123
// means bit 5 of $0123. Such operands cannot reach above $1FFF.
static inline uint16_t abs_bit(Spc *s, uint8_t *bit) {
  uint16_t w = fetchw(s);
  *bit = (uint8_t)(w >> 13);
  return w & 0x1FFF;
}

static inline void alu_a(Spc *s, int row, uint8_t operand) {
  uint8_t r = alu(s, row, s->a, operand);
  if (row != 3) s->a = r;
}

// Memory-to-memory form: read source, then destination, write back unless CMP.
static inline void alu_mem(Spc *s, int row, uint16_t dst, uint8_t src) {
  uint8_t d = rd(s, dst);
  uint8_t r = alu(s, row, d, src);
  if (row != 3) wr(s, dst, r);
}

// The regular parts of the opcode map are decoded from the nibbles first and return early; the
// switch at the end takes what is left. The caller has already fetched the opcode and put its base
// cost in cycles_used.
static void exec(Spc *s, uint8_t op) {
  uint8_t hi = op >> 4, lo = op & 15;
  // Regular ALU block: columns 4-9 of rows 0-B.
  if (hi < 0xC && lo >= 4 && lo <= 9) {
    // Two neighbouring rows share an operation and differ in addressing: opcode 0x96 has hi = 9,
    // so row 4 (ADC) in the odd form, A, abs+Y.
    int row = hi >> 1;
    bool odd = hi & 1;
    switch (lo) {
      case 4:  // A, dp / A, dp+X
        alu_a(s, row, rd(s, dp(s, (uint8_t)(fetch(s) + (odd ? s->x : 0)))));
        return;
      case 5: {  // A, abs / A, abs+X
        uint16_t a = fetchw(s);
        alu_a(s, row, rd(s, (uint16_t)(a + (odd ? s->x : 0))));
        return;
      }
      case 6:  // A, (X) / A, abs+Y
        if (!odd) {
          alu_a(s, row, rd(s, dp(s, s->x)));
        } else {
          uint16_t a = fetchw(s);
          alu_a(s, row, rd(s, (uint16_t)(a + s->y)));
        }
        return;
      case 7:  // A, [dp+X] / A, [dp]+Y
        alu_a(s, row, rd(s, odd ? ind_y(s) : ind_x(s)));
        return;
      case 8:
        if (!odd) {  // A, #imm
          alu_a(s, row, fetch(s));
        } else {  // dp, #imm
          // The immediate comes before the address byte in the instruction, so it has to be
          // fetched first.
          uint8_t imm = fetch(s);
          alu_mem(s, row, dpw_addr(s), imm);
        }
        return;
      case 9:
        if (!odd) {  // dp, dp
          // The source address is encoded first, and its byte is read before the destination
          // address is fetched.
          uint8_t src = rd(s, dpw_addr(s));
          alu_mem(s, row, dpw_addr(s), src);
        } else {  // (X), (Y)
          uint8_t src = rd(s, dp(s, s->y));
          alu_mem(s, row, dp(s, s->x), src);
        }
        return;
    }
  }
  // Shift / INC / DEC rows in columns B and C (rows 0-B).
  if (hi < 0xC && (lo == 0xB || lo == 0xC)) {
    // Opcode 0x9B gives kind 4 and odd, which is DEC dp+X; 0x9C is DEC A.
    int kind = hi >> 1;
    bool odd = hi & 1;
    if (lo == 0xB) {
      uint16_t a = dp(s, (uint8_t)(fetch(s) + (odd ? s->x : 0)));
      wr(s, a, rmw(s, kind, rd(s, a)));
    } else if (!odd) {
      uint16_t a = fetchw(s);
      wr(s, a, rmw(s, kind, rd(s, a)));
    } else {
      s->a = rmw(s, kind, s->a);
    }
    return;
  }
  if (lo == 1) {  // TCALL n
    pushw(s, s->pc);
    // The vectors run downwards: TCALL 0 uses $FFDE and TCALL 15 uses $FFC0. They all lie in the
    // boot ROM window, so the ROM supplies them while it is visible.
    uint16_t v = (uint16_t)(0xFFDE - 2 * hi);
    uint16_t l = rd(s, v);
    s->pc = (uint16_t)(l | rd(s, (uint16_t)(v + 1)) << 8);
    return;
  }
  if (lo == 2) {  // SET1 / CLR1 dp.bit
    uint16_t a = dpw_addr(s);
    // The bit number is hi / 2 and an odd row clears: opcode 0x92 clears bit 4. No flags change.
    uint8_t m = (uint8_t)(1 << (hi >> 1));
    uint8_t v = rd(s, a);
    wr(s, a, (hi & 1) ? (uint8_t)(v & ~m) : (uint8_t)(v | m));
    return;
  }
  if (lo == 3) {  // BBS / BBC dp.bit, rel
    uint8_t v = rd(s, dpw_addr(s));
    bool set = (v >> (hi >> 1)) & 1;
    // branch fetches the displacement, so the memory byte has to be read before this call.
    branch(s, (hi & 1) ? !set : set);
    return;
  }
  if (lo == 0 && (hi & 1)) {  // conditional branches
    bool t;
    switch (hi) {
      case 0x1: t = !s->n; break;
      case 0x3: t = s->n; break;
      case 0x5: t = !s->v; break;
      case 0x7: t = s->v; break;
      case 0x9: t = !s->c; break;
      case 0xB: t = s->c; break;
      case 0xD: t = !s->z; break;
      default: t = s->z; break;
    }
    branch(s, t);
    return;
  }

  switch (op) {
    case 0x00: break;                      // NOP
    case 0x20: s->p = 0; break;            // CLRP
    case 0x40: s->p = 1; break;            // SETP
    case 0x60: s->c = 0; break;            // CLRC
    case 0x80: s->c = 1; break;            // SETC
    case 0xA0: s->i = 1; break;            // EI
    case 0xC0: s->i = 0; break;            // DI
    case 0xE0: s->v = s->h = 0; break;     // CLRV

    // column 4-7 stores and loads (rows C-F)
    case 0xC4: { uint16_t a = dpw_addr(s); rd(s, a); wr(s, a, s->a); break; }
    // The address is computed once and kept, because working it out again for the write would
    // fetch another operand byte.
    case 0xD4: { uint16_t a = dp(s, (uint8_t)(fetch(s) + s->x)); rd(s, a); wr(s, a, s->a); break; }
    case 0xE4: s->a = rd(s, dpw_addr(s)); setzn(s, s->a); break;
    case 0xF4: s->a = rd(s, dp(s, (uint8_t)(fetch(s) + s->x))); setzn(s, s->a); break;
    case 0xC5: { uint16_t a = fetchw(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD5: { uint16_t a = (uint16_t)(fetchw(s) + s->x); rd(s, a); wr(s, a, s->a); break; }
    case 0xE5: s->a = rd(s, fetchw(s)); setzn(s, s->a); break;
    case 0xF5: s->a = rd(s, (uint16_t)(fetchw(s) + s->x)); setzn(s, s->a); break;
    case 0xC6: { uint16_t a = dp(s, s->x); rd(s, a); wr(s, a, s->a); break; }
    case 0xD6: { uint16_t a = (uint16_t)(fetchw(s) + s->y); rd(s, a); wr(s, a, s->a); break; }
    case 0xE6: s->a = rd(s, dp(s, s->x)); setzn(s, s->a); break;
    case 0xF6: s->a = rd(s, (uint16_t)(fetchw(s) + s->y)); setzn(s, s->a); break;
    case 0xC7: { uint16_t a = ind_x(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD7: { uint16_t a = ind_y(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xE7: s->a = rd(s, ind_x(s)); setzn(s, s->a); break;
    case 0xF7: s->a = rd(s, ind_y(s)); setzn(s, s->a); break;

    // column 8
    case 0xC8: op_cmp(s, s->x, fetch(s)); break;
    case 0xD8: { uint16_t a = dpw_addr(s); rd(s, a); wr(s, a, s->x); break; }
    case 0xE8: s->a = fetch(s); setzn(s, s->a); break;
    case 0xF8: s->x = rd(s, dpw_addr(s)); setzn(s, s->x); break;

    // column 9
    case 0xC9: { uint16_t a = fetchw(s); rd(s, a); wr(s, a, s->x); break; }
    case 0xD9: { uint16_t a = dp(s, (uint8_t)(fetch(s) + s->y)); rd(s, a); wr(s, a, s->x); break; }
    case 0xE9: s->x = rd(s, fetchw(s)); setzn(s, s->x); break;
    case 0xF9: s->x = rd(s, dp(s, (uint8_t)(fetch(s) + s->y))); setzn(s, s->x); break;

    // column A: bit ops and 16-bit ops
    case 0x0A: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c |= (rd(s, a) >> b) & 1; break; }
    // The complemented forms use ! on a value already reduced to one bit, so C stays 0 or 1.
    case 0x2A: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c |= !((rd(s, a) >> b) & 1); break; }
    case 0x4A: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c &= (rd(s, a) >> b) & 1; break; }
    case 0x6A: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c &= !((rd(s, a) >> b) & 1); break; }
    case 0x8A: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c ^= (rd(s, a) >> b) & 1; break; }
    case 0xAA: { uint8_t b; uint16_t a = abs_bit(s, &b); s->c = (rd(s, a) >> b) & 1; break; }
    case 0xCA: {
      uint8_t b;
      uint16_t a = abs_bit(s, &b);
      uint8_t v = rd(s, a);
      // C is moved into a single bit and the other seven are written back as they were read.
      v = (uint8_t)((v & ~(1 << b)) | (s->c << b));
      wr(s, a, v);
      break;
    }
    case 0xEA: {
      uint8_t b;
      uint16_t a = abs_bit(s, &b);
      wr(s, a, (uint8_t)(rd(s, a) ^ (1 << b)));
      break;
    }
    case 0x1A: case 0x3A: {  // DECW / INCW dp
      uint8_t d = fetch(s);
      uint16_t w = read_word_dp(s, d);
      w = (uint16_t)(op == 0x3A ? w + 1 : w - 1);
      // The high byte wraps inside the direct page, as in read_word_dp. Z and N describe the whole
      // word, and C is left alone.
      wr(s, dp(s, d), (uint8_t)w);
      wr(s, dp(s, (uint8_t)(d + 1)), (uint8_t)(w >> 8));
      s->z = w == 0;
      s->n = w >> 15;
      break;
    }
    case 0x5A: {  // CMPW YA, dp
      uint16_t w = read_word_dp(s, fetch(s));
      uint16_t ya = (uint16_t)(s->y << 8 | s->a);
      // Only C, Z and N are set here; V and H keep their values, unlike in SUBW.
      int r = ya - w;
      s->c = r >= 0;
      s->z = (uint16_t)r == 0;
      s->n = ((uint16_t)r) >> 15;
      break;
    }
    case 0x7A: case 0x9A: {  // ADDW / SUBW YA, dp
      uint16_t w = read_word_dp(s, fetch(s));
      uint16_t ya = (uint16_t)(s->y << 8 | s->a);
      // SUBW adds the complement plus one and ignores the incoming C, unlike SBC. YA = 0x1000
      // minus 1 is 0x1000 + 0xFFFE + 1 = 0x10FFF: the result is 0x0FFF, C is set (no borrow), and
      // H is clear because bit 12 was borrowed from.
      uint16_t b = op == 0x7A ? w : (uint16_t)~w;
      uint32_t carry_in = op == 0x7A ? 0 : 1;
      uint32_t r = (uint32_t)ya + b + carry_in;
      s->h = ((ya & 0xFFF) + (b & 0xFFF) + carry_in) > 0xFFF;
      s->v = ((~(ya ^ b)) & (ya ^ r) & 0x8000) != 0;
      s->c = r > 0xFFFF;
      s->z = (uint16_t)r == 0;
      s->n = (r >> 15) & 1;
      s->a = (uint8_t)r;
      s->y = (uint8_t)(r >> 8);
      break;
    }
    case 0xBA: {  // MOVW YA, dp
      uint16_t w = read_word_dp(s, fetch(s));
      s->a = (uint8_t)w;
      s->y = (uint8_t)(w >> 8);
      s->z = w == 0;
      s->n = w >> 15;
      break;
    }
    case 0xDA: {  // MOVW dp, YA
      uint8_t d = fetch(s);
      // Only the low byte is read before the writes; the high byte is written without a read.
      rd(s, dp(s, d));
      wr(s, dp(s, d), s->a);
      wr(s, dp(s, (uint8_t)(d + 1)), s->y);
      break;
    }
    case 0xFA: {  // MOV dp, dp
      uint8_t v = rd(s, dpw_addr(s));
      wr(s, dpw_addr(s), v);
      break;
    }

    // column B/C, rows C-F
    case 0xCB: { uint16_t a = dpw_addr(s); rd(s, a); wr(s, a, s->y); break; }
    case 0xDB: { uint16_t a = dp(s, (uint8_t)(fetch(s) + s->x)); rd(s, a); wr(s, a, s->y); break; }
    case 0xEB: s->y = rd(s, dpw_addr(s)); setzn(s, s->y); break;
    case 0xFB: s->y = rd(s, dp(s, (uint8_t)(fetch(s) + s->x))); setzn(s, s->y); break;
    case 0xCC: { uint16_t a = fetchw(s); rd(s, a); wr(s, a, s->y); break; }
    case 0xDC: s->y--; setzn(s, s->y); break;
    case 0xEC: s->y = rd(s, fetchw(s)); setzn(s, s->y); break;
    case 0xFC: s->y++; setzn(s, s->y); break;

    // column D
    case 0x0D: push(s, spc_get_psw(s)); break;
    case 0x1D: s->x--; setzn(s, s->x); break;
    case 0x2D: push(s, s->a); break;
    case 0x3D: s->x++; setzn(s, s->x); break;
    case 0x4D: push(s, s->x); break;
    case 0x5D: s->x = s->a; setzn(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    case 0x7D: s->a = s->x; setzn(s, s->a); break;
    case 0x8D: s->y = fetch(s); setzn(s, s->y); break;
    case 0x9D: s->x = s->sp; setzn(s, s->x); break;
    case 0xAD: op_cmp(s, s->y, fetch(s)); break;
    // Unlike MOV X,SP above, this leaves the flags alone.
    case 0xBD: s->sp = s->x; break;
    case 0xCD: s->x = fetch(s); setzn(s, s->x); break;
    case 0xDD: s->a = s->y; setzn(s, s->a); break;
    case 0xED: s->c ^= 1; break;
    case 0xFD: s->y = s->a; setzn(s, s->y); break;

    // column E
    case 0x0E: case 0x4E: {  // TSET1 / TCLR1 abs
      uint16_t a = fetchw(s);
      uint8_t v = rd(s, a);
      // N and Z come from A - v, as in a compare, not from the byte written back; C is untouched.
      setzn(s, (uint8_t)(s->a - v));
      wr(s, a, op == 0x0E ? (uint8_t)(v | s->a) : (uint8_t)(v & ~s->a));
      break;
    }
    case 0x1E: op_cmp(s, s->x, rd(s, fetchw(s))); break;
    case 0x3E: op_cmp(s, s->x, rd(s, dpw_addr(s))); break;
    case 0x5E: op_cmp(s, s->y, rd(s, fetchw(s))); break;
    case 0x7E: op_cmp(s, s->y, rd(s, dpw_addr(s))); break;
    case 0x2E: {  // CBNE dp, rel
      uint8_t v = rd(s, dpw_addr(s));
      branch(s, v != s->a);
      break;
    }
    case 0xDE: {  // CBNE dp+X, rel
      uint8_t v = rd(s, dp(s, (uint8_t)(fetch(s) + s->x)));
      branch(s, v != s->a);
      break;
    }
    case 0x6E: {  // DBNZ dp, rel
      uint16_t a = dpw_addr(s);
      // A count of 0 becomes 0xFF and the branch is taken, so starting from 0 gives 256 passes. No
      // flags change.
      uint8_t v = (uint8_t)(rd(s, a) - 1);
      wr(s, a, v);
      branch(s, v != 0);
      break;
    }
    case 0xFE: s->y--; branch(s, s->y != 0); break;  // DBNZ Y, rel
    case 0x8E: spc_set_psw(s, pop(s)); break;
    case 0xAE: s->a = pop(s); break;
    case 0xCE: s->x = pop(s); break;
    case 0xEE: s->y = pop(s); break;
    case 0x9E: {  // DIV YA, X
      // The chip's divider: exact while the quotient fits in nine bits
      // (Y < 2X); past that, and for X = 0, it yields the values its
      // shift-and-subtract loop leaves behind rather than a clean fault.
      unsigned ya = (unsigned)(s->y << 8 | s->a);
      unsigned x = s->x;
      // H and V are taken from the operands before the division overwrites A and Y. V marks a
      // quotient above 255.
      s->h = (s->y & 0xF) >= (x & 0xF);
      s->v = s->y >= x;
      if (s->y < (x << 1)) {
        // A gets only the low eight bits of the quotient: YA = 0x0300 divided by X = 2 is 384, so
        // A = 0x80 with V set.
        s->a = (uint8_t)(ya / x);
        s->y = (uint8_t)(ya % x);
      } else {
        // Here the divisor is 256 - x, which is never zero for an 8-bit x. With X = 0 and YA = 0
        // this gives A = 0xFF and Y = 0.
        unsigned rest = ya - (x << 9);
        s->a = (uint8_t)(255 - rest / (256 - x));
        s->y = (uint8_t)(x + rest % (256 - x));
      }
      setzn(s, s->a);
      break;
    }
    case 0xBE: {  // DAS
      // C clear means the subtraction borrowed. 0x42 - 0x13 leaves 0x2F with C set and H clear, so
      // only the low digit is corrected, to 0x29. Taking off 0x60 does not disturb the low digit
      // tested next.
      if (s->a > 0x99 || !s->c) {
        s->a = (uint8_t)(s->a - 0x60);
        s->c = 0;
      }
      if ((s->a & 0xF) > 9 || !s->h) s->a = (uint8_t)(s->a - 6);
      setzn(s, s->a);
      break;
    }

    // column F
    case 0x0F:  // BRK
      pushw(s, s->pc);
      push(s, spc_get_psw(s));
      s->b = 1;
      s->i = 0;
      s->pc = (uint16_t)(rd(s, 0xFFDE) | rd(s, 0xFFDF) << 8);
      break;
    case 0x1F: {  // JMP [abs+X]
      uint16_t a = (uint16_t)(fetchw(s) + s->x);
      uint16_t l = rd(s, a);
      s->pc = (uint16_t)(l | rd(s, (uint16_t)(a + 1)) << 8);
      break;
    }
    case 0x2F: {  // BRA
      // Written out instead of calling branch, because the table's 4 cycles already cover the jump
      // and branch would add 2 more.
      int8_t r = (int8_t)fetch(s);
      s->pc = (uint16_t)(s->pc + r);
      if (r < 0) s->loop_head = s->pc;
      break;
    }
    case 0x3F: {  // CALL abs
      uint16_t a = fetchw(s);
      // The target is fetched first so that the pushed pc points at the next instruction.
      pushw(s, s->pc);
      s->pc = a;
      break;
    }
    case 0x4F: {  // PCALL
      uint8_t u = fetch(s);
      pushw(s, s->pc);
      s->pc = (uint16_t)(0xFF00 | u);
      break;
    }
    case 0x5F: s->pc = fetchw(s); break;
    case 0x6F: s->pc = popw(s); break;
    // The PSW comes off first, the reverse of the order in which BRK pushed it.
    case 0x7F: spc_set_psw(s, pop(s)); s->pc = popw(s); break;
    case 0x8F: {  // MOV dp, #imm
      uint8_t imm = fetch(s);
      uint16_t a = dpw_addr(s);
      rd(s, a);
      wr(s, a, imm);
      break;
    }
    case 0x9F: s->a = (uint8_t)(s->a >> 4 | s->a << 4); setzn(s, s->a); break;
    case 0xAF: wr(s, dp(s, s->x), s->a); s->x++; break;
    // X steps after the access and wraps at 8 bits; the flags describe the byte loaded, not X.
    case 0xBF: s->a = rd(s, dp(s, s->x)); s->x++; setzn(s, s->a); break;
    case 0xCF: {  // MUL YA
      uint16_t r = (uint16_t)(s->y * s->a);
      s->a = (uint8_t)r;
      s->y = (uint8_t)(r >> 8);
      // The flags look at the high byte alone: 0x10 * 0x0F = 0x00F0 sets Z although the product is
      // not zero.
      setzn(s, s->y);
      break;
    }
    case 0xDF: {  // DAA
      // 0x19 + 0x28 leaves 0x41 with H set, and the second step makes it 0x47. Adding 0x60 leaves
      // the low digit as it was for that step.
      if (s->a > 0x99 || s->c) {
        s->a = (uint8_t)(s->a + 0x60);
        s->c = 1;
      }
      if ((s->a & 0xF) > 9 || s->h) s->a = (uint8_t)(s->a + 6);
      setzn(s, s->a);
      break;
    }
    // pc already points past the opcode. Within this interpreter only spc_reset or a loaded state
    // clears stopped.
    case 0xEF: case 0xFF: s->stopped = 1; break;  // SLEEP / STOP
    default: break;  // every opcode is handled above
  }
}

static int spc_run_plain(Spc *spc) {
  spc->cycles_used = 0;
  // A halted CPU still reports one cycle, so a caller that adds up the costs keeps moving forward.
  if (spc->stopped) return 1;
  uint8_t op = fetch(spc);
  // The base cost must be stored before exec, because a taken branch adds to it.
  spc->cycles_used = spcCyclesPerOpcode[op];
  exec(spc, op);
  return spc->cycles_used;
}

static int spc_run_traced(Spc *spc) {
  spc->cycles_used = 0;
  if (spc->stopped) return 1;
  // The address is saved before fetch moves pc on.
  uint16_t at = spc->pc;
  uint8_t op = fetch(spc);
  s_trace[s_trace_head] = {op, at};
  s_trace_head = (s_trace_head + 1) % kTraceSize;
  if (s_trace_count < kTraceSize) s_trace_count++;
  spc->cycles_used = spcCyclesPerOpcode[op];
  exec(spc, op);
  // Reached once per halt, since a CPU that is already stopped returns at the top.
  if (spc->stopped) {
    fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", at, op,
            op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other", s_trace_count);
    // Finds the oldest entry: with 5 entries and the head at 5 it is slot 0, and with a full ring
    // it is the head itself, the slot due to be overwritten next.
    uint32_t start = (s_trace_head + kTraceSize - s_trace_count) % kTraceSize;
    for (uint32_t k = 0; k < s_trace_count; k++) {
      const SpcTraceEntry &e = s_trace[(start + k) % kTraceSize];
      fprintf(stderr, "[spc] %04x: %02x\n", e.address, e.opcode);
    }
    s_trace_count = 0;
  }
  return spc->cycles_used;
}

// Needs an earlier spc_init, since s_run is null before that. The comparison lets the usual case
// be a direct call.
int spc_runOpcode(Spc *spc) {
  if (__builtin_expect(s_run == spc_run_plain, 1)) return spc_run_plain(spc);
  return s_run(spc);
}

bool spc_tracing() { return s_run == spc_run_traced; }

// ---- idle loops ----
// The loops a sound driver or the boot ROM waits in:
//   BRA self
//   CBNE dp,self / BBS dp.b,self / BBC dp.b,self
//   a read (MOV r,mem / CMP r,mem / CMP dp,#imm), at most one CMP r,#imm,
//   and a conditional branch back to the read.
// The pass is evaluated on a copy of the registers; it has to branch back
// and leave the copy equal to the registers now.
namespace {
// Holds what the recognised loops can change. V is missing because none of them alters it, so
// branch_taken reads it from the Spc.
struct Regs {
  uint8_t a, x, y, c, z, n;
  bool operator==(const Regs &o) const {
    return a == o.a && x == o.x && y == o.y && c == o.c && z == o.z && n == o.n;
  }
};
// Must set the flags exactly as op_cmp does, or a loop would be judged differently from how it
// runs.
inline void regs_cmp(Regs *r, uint8_t a, uint8_t b) {
  int d = a - b;
  r->c = d >= 0;
  r->z = (uint8_t)d == 0;
  r->n = ((uint8_t)d) >> 7;
}
inline void regs_load(Regs *r, uint8_t *dst, uint8_t v) {
  *dst = v;
  r->z = v == 0;
  r->n = v >> 7;
}
inline bool branch_taken(uint8_t op, const Spc *s, const Regs &r) {
  switch (op) {
    case 0x10: return !r.n;
    case 0x30: return r.n;
    case 0x50: return !s->v;
    case 0x70: return s->v;
    case 0x90: return !r.c;
    case 0xB0: return r.c;
    case 0xD0: return !r.z;
    default: return r.z;  // 0xF0
  }
}
}  // namespace

// Plain ARAM directly; the boot ROM window and the I/O page through the APU.
static inline bool peek(const Apu *apu, uint16_t a, uint8_t *v) {
  if ((a & 0xFFF0) != 0x00F0 && (a < 0xFFC0 || !apu->ipl_rom_visible)) {
    *v = apu->aram[a];
    return true;
  }
  return apu_peek(apu, a, v);
}

// Expects pc at the head of the loop. Fields of loop may be filled in before a later test fails,
// so they mean something only when the result is true.
bool spc_idle_loop(const Spc *s, SpcIdleLoop *loop) {
  const Apu *apu = s->apu;
  const uint16_t at = s->pc;
  // The longest loop has 7 bytes: a 3-byte read, CMP r,#imm and a branch.
  if (at < 0x0100 && at + 7 > 0x00F0) return false;  // code in or next to the I/O page
  if (at > 0xFFF8) return false;                       // code would wrap
  uint8_t c[7];
  // A direct copy is allowed only if all seven bytes lie below the visible ROM window; a start of
  // 0xFFBA would reach $FFC0 and goes byte by byte.
  if (at + 7 <= 0xFFC0 || !apu->ipl_rom_visible) memcpy(c, &apu->aram[at], sizeof(c));
  else
    for (int i = 0; i < 7; i++) apu_peek(apu, (uint16_t)(at + i), &c[i]);
  const uint16_t page = (uint16_t)(s->p << 8);
  loop->code_start = at;
  loop->reads = 1;
  uint8_t v;
  // Single-instruction loops onto themselves.
  if (c[0] == 0x2F && c[1] == 0xFE) {
    loop->reads = 0;
    loop->read_address = 0;
    loop->code_length = 2;
    loop->period = 4;
    return true;
  }
  // 0xFD is -3, a jump back to the start of this three-byte instruction. These instructions change
  // no registers or flags, so the branch decision alone settles the matter.
  if ((c[0] == 0x2E || (c[0] & 0x0F) == 0x03) && c[2] == 0xFD) {
    loop->read_address = (uint16_t)(page | c[1]);
    loop->code_length = 3;
    loop->period = (uint8_t)(spcCyclesPerOpcode[c[0]] + 2);
    if (!peek(apu, loop->read_address, &v)) return false;
    // Repeats the decision exec would make. For opcode 0x33 the bit number is 0x33 >> 5 = 1 and
    // bit 4 marks BBC, so the loop goes on while bit 1 is clear.
    bool again;
    if (c[0] == 0x2E) again = v != s->a;
    else again = (((v >> (c[0] >> 5)) & 1) != 0) == !(c[0] & 0x10);
    return again;
  }
  // Read, optional compare with an immediate, branch back.
  Regs now = {s->a, s->x, s->y, s->c, s->z, s->n};
  Regs r = now;
  int len;
  uint16_t adr;
  uint8_t op = c[0];
  switch (op) {
    case 0xE4: case 0xEB: case 0xF8: case 0x64: case 0x3E: case 0x7E:
      adr = (uint16_t)(page | c[1]);
      len = 2;
      break;
    case 0xE5: case 0xEC: case 0xE9: case 0x65: case 0x1E: case 0x5E:
      adr = (uint16_t)(c[1] | c[2] << 8);
      len = 3;
      break;
    case 0x78:
      // In CMP dp,#imm the immediate is the first operand byte and the address the second.
      adr = (uint16_t)(page | c[2]);
      len = 3;
      break;
    default: return false;
  }
  if (!peek(apu, adr, &v)) return false;
  switch (op) {
    case 0xE4: case 0xE5: regs_load(&r, &r.a, v); break;
    case 0xEB: case 0xEC: regs_load(&r, &r.y, v); break;
    case 0xF8: case 0xE9: regs_load(&r, &r.x, v); break;
    case 0x64: case 0x65: regs_cmp(&r, r.a, v); break;
    case 0x3E: case 0x1E: regs_cmp(&r, r.x, v); break;
    case 0x7E: case 0x5E: regs_cmp(&r, r.y, v); break;
    default: regs_cmp(&r, v, c[1]); break;  // 0x78 CMP dp,#imm
  }
  int period = spcCyclesPerOpcode[op];
  // The compare is two bytes and two cycles. After a three-byte read it brings len to 5, so the
  // branch takes c[5] and c[6], the last bytes copied.
  switch (c[len]) {
    case 0x68: regs_cmp(&r, r.a, c[len + 1]), len += 2, period += 2; break;
    case 0xC8: regs_cmp(&r, r.x, c[len + 1]), len += 2, period += 2; break;
    case 0xAD: regs_cmp(&r, r.y, c[len + 1]), len += 2, period += 2; break;
    default: break;
  }
  uint8_t br = c[len];
  // This pattern matches exactly the eight conditional branches, 0x10, 0x30 and so on up to 0xF0.
  if ((br & 0x1F) != 0x10) return false;
  // The branch must land on the read itself: after a two-byte read with no compare, only a
  // displacement of 0xFC (-4) does.
  if ((uint16_t)(at + len + 2 + (int8_t)c[len + 1]) != at) return false;
  // Unchanged registers mean the next pass goes the same way while the byte read stays the same.
  // If A held 5 and the loop loads 0, this pass is refused; once it has really run, the next one
  // is accepted.
  if (!branch_taken(br, s, r) || !(r == now)) return false;
  loop->read_address = adr;
  loop->code_length = (uint8_t)(len + 2);
  // The 4 is a conditional branch's base cost of 2 plus 2 for being taken: MOV A,dp with BEQ takes
  // 3 + 4 = 7 cycles per pass.
  loop->period = (uint8_t)(period + 4);
  return true;
}
