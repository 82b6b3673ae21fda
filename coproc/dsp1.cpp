// DSP-1: firmware search and loader, the uPD77C25 core, the host ports and
// the clocking, and the save block. The built-in command set is in
// dsp1_hle.cpp.
#include "coproc/dsp1.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/state_stream.h"

static_assert(sizeof(Dsp1Regs) == 76, "DSP-1 register block");
static_assert(sizeof(Dsp1Flags) == 6, "DSP-1 flag set");
static_assert(sizeof(Dsp1Projection) == 38, "DSP-1 projection state");
static_assert(sizeof(Dsp1Hle) == 104, "DSP-1 built-in state");
// The save order is 512 bytes of data RAM, the registers at 512, two flag sets at 588 and 594, the
// budget at 600, the clock remainder at 608 and the built-in state at 612, 716 bytes in all.
// dsp1_saveload follows this order and dsp1_check_state reads at these offsets, so all three must
// change together.
static_assert(512 + sizeof(Dsp1Regs) + 2 * sizeof(Dsp1Flags) + 8 + 4 + sizeof(Dsp1Hle) == kDsp1StateSize,
              "DSP-1 state block");

// Shared with the built-in back end (dsp1_hle.cpp).
void dsp1_hle_data_write(Dsp1 *c, uint8_t byte);
uint8_t dsp1_hle_data_read(Dsp1 *c);
void dsp1_hle_reset(Dsp1 *c);

namespace {

// Shared by all chips in the process, so the guard message is printed once per run.
int s_guard_reported;
// -1 means the environment has not been read yet. trace_on settles it to 0 or 1 on its first call,
// and later changes to the variable have no effect.
int s_trace = -1;

bool trace_on() {
  if (s_trace < 0) {
    const char *e = getenv("ZORVANE_DSP1_TIMING_TRACE");
    s_trace = (e && e[0] == '1') ? 1 : 0;
  }
  return s_trace != 0;
}

// Besides counting, this opens a new trace record. The caller's trace_access then makes the
// command byte access number 1.
void count_command(Dsp1 *c, uint8_t byte) {
  c->commandCount[byte]++;
  c->traceCommand = byte;
  c->traceAccesses = 0;
  c->traceWordCount = 0;
}

// One host access for the timing trace.
void trace_access(Dsp1 *c) {
  if (!trace_on()) return;
  c->traceAccesses++;
  c->traceCycleAtAccess = c->cycles;
}

void trace_rqm(Dsp1 *c) {
  if (!trace_on()) return;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", c->traceCommand, c->traceAccesses,
          (unsigned long long)(c->cycles - c->traceCycleAtAccess));
  int inputs, outputs;
  // The command byte and each input word count as one access, so a command with 2 input words
  // stands at 3 once its input is complete. The cycles since that last access are then its
  // computing time.
  if (dsp1_hle_command_shape(c->traceCommand, &inputs, &outputs) && c->traceAccesses == inputs + 1) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", c->traceCommand);
    for (int i = 0; i < c->traceWordCount; i++) fprintf(stderr, "%s%04x", i ? "," : "", c->traceWords[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", (unsigned long long)(c->cycles - c->traceCycleAtAccess));
  }
}

// RQM tells the host that DR is ready for it. The program raises it by moving a value to or from
// DR, and the host ports clear it when a transfer is complete.
void set_rqm(Dsp1 *c) {
  c->r.rqm = 1;
  trace_rqm(c);
}

// ---- uPD77C25 core ----

void push(Dsp1 *c, uint16_t v) {
  // The stack is a ring of 16 entries of 11 bits: a seventeenth nested call overwrites the oldest
  // return address.
  c->r.stack[c->r.sp & 15] = v & 0x7FF;
  c->r.sp = (c->r.sp + 1) & 15;
}

uint16_t pop(Dsp1 *c) {
  c->r.sp = (c->r.sp - 1) & 15;
  return c->r.stack[c->r.sp] & 0x7FF;
}

// Reading a source can have a side effect: 8 raises RQM as it takes DR, while 9 reads the same
// register quietly.
uint16_t read_source(Dsp1 *c, unsigned src) {
  Dsp1Regs &r = c->r;
  switch (src) {
    case 0: return r.trb;
    case 1: return r.a;
    case 2: return r.b;
    case 3: return r.tr;
    case 4: return r.dp;
    case 5: return r.rp;
    case 6: return c->dataRom[r.rp & 0x3FF];
    case 7: return c->fa.s1 ? 0x7FFF : 0x8000;
    case 8: set_rqm(c); return r.dr;
    case 9: return r.dr;
    case 10: return dsp1_status(c);
    case 11:
    case 12: return r.si;
    case 13: return (uint16_t)r.k;
    case 14: return (uint16_t)r.l;
    default: return c->dataRam[r.dp & 0xFF];
  }
}

void write_dest(Dsp1 *c, unsigned dst, uint16_t v) {
  Dsp1Regs &r = c->r;
  switch (dst) {
    case 0: break;
    case 1: r.a = v; break;
    case 2: r.b = v; break;
    case 3: r.tr = v; break;
    // The masks here and on RP keep the pointers inside the ranges that dsp1_check_state accepts.
    case 4: r.dp = v & 0xFF; break;
    case 5: r.rp = v & 0x3FF; break;
    case 6:
      r.dr = v;
      set_rqm(c);
      break;
    case 7:
      // USF1, USF0, DMA, DRC, SOC, SIC, EI, P1, P0 from the value; RQM and
      // DRS stay.
      r.usf1 = (v >> 14) & 1;
      r.usf0 = (v >> 13) & 1;
      r.dma = (v >> 11) & 1;
      r.drc = (v >> 10) & 1;
      r.soc = (v >> 9) & 1;
      r.sic = (v >> 8) & 1;
      r.ei = (v >> 7) & 1;
      r.p1 = (v >> 1) & 1;
      r.p0 = v & 1;
      break;
    case 8:
    case 9: r.so = v; break;
    case 10: r.k = (int16_t)v; break;
    case 11:
      // One move loads both multiplier inputs: K from the bus and L from the data ROM at RP.
      // Destination 12 is the counterpart, with L from the bus and K from RAM at DP with bit 6
      // set, so DP 0x05 reads word 0x45.
      r.k = (int16_t)v;
      r.l = (int16_t)c->dataRom[r.rp & 0x3FF];
      break;
    case 12:
      r.l = (int16_t)v;
      r.k = (int16_t)c->dataRam[(r.dp | 0x40) & 0xFF];
      break;
    case 13: r.l = (int16_t)v; break;
    case 14: r.trb = v; break;
    default: c->dataRam[r.dp & 0xFF] = v; break;
  }
}

// The ALU part of an OP or RT instruction.
void alu(Dsp1 *c, uint32_t op, uint16_t idb) {
  unsigned pselect = (op >> 20) & 3, fn = (op >> 16) & 15, asl = (op >> 15) & 1;
  // Function 0 is a plain move: both accumulators and their flags stay as they were.
  if (!fn) return;
  uint16_t p;
  switch (pselect) {
    case 0: p = c->dataRam[c->r.dp & 0xFF]; break;
    case 1: p = idb; break;
    case 2: p = (uint16_t)c->r.m; break;
    default: p = (uint16_t)c->r.n; break;
  }
  uint16_t &q = asl ? c->r.b : c->r.a;
  Dsp1Flags &f = asl ? c->fb : c->fa;
  // Carry input comes from the other accumulator's flags. That allows 32-bit sums: add the low
  // words in A with function 5, then the high words in B with function 7.
  const Dsp1Flags &other = asl ? c->fa : c->fb;
  uint32_t r = 0;
  bool arith = false;
  switch (fn) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = (uint32_t)q - p; arith = true; break;
    case 5: r = (uint32_t)q + p; arith = true; break;
    case 6: r = (uint32_t)q - p - other.c; arith = true; break;
    case 7: r = (uint32_t)q + p + other.c; arith = true; break;
    // p is set to 1 because the overflow formula below uses it as the second operand. Function 9
    // does the same.
    case 8: r = (uint32_t)q - 1; p = 1; arith = true; break;
    case 9: r = (uint32_t)q + 1; p = 1; arith = true; break;
    case 10: r = (uint16_t)~q; break;
    case 11: r = (q >> 1) | (q & 0x8000); break;
    // The left shifts fill from the right: this one with the other set's carry, the next two with
    // ones, so 0x1234 shifted by four gives 0x234F.
    case 12: r = (uint32_t)(q << 1) | other.c; break;
    case 13: r = (uint32_t)(q << 2) | 3; break;
    case 14: r = (uint32_t)(q << 4) | 15; break;
    default: r = (uint16_t)(q >> 8 | q << 8); break;
  }
  uint16_t res = (uint16_t)r;
  f.z = res == 0;
  f.s0 = (res >> 15) & 1;
  if (arith) {
    bool sub = fn == 4 || fn == 6 || fn == 8;
    // The sum is formed in 32 bits, so bit 16 is the carry of an addition or the borrow of a
    // subtraction: 0 - 1 leaves 0xFFFF with C set.
    f.c = (r >> 16) & 1;
    // An addition overflows when both operands share a sign that the result lacks, a subtraction
    // when the operands differ in sign and the result's sign differs from q's. 0x7FFF + 1 sets
    // OV0; 0xFFFF + 1 sets C but not OV0.
    f.ov0 = sub ? (((q ^ p) & (q ^ res)) >> 15) & 1 : ((~(q ^ p) & (q ^ res)) >> 15) & 1;
    // OV1 counts overflows (odd or even); S1 is the sign the result would
    // have without the overflows.
    if (f.ov0) f.ov1 ^= 1;
    f.s1 = f.ov1 ? !f.s0 : f.s0;
  } else {
    // For the one-bit shifts, carry takes the bit that falls out: bit 0 to the right, bit 15 to
    // the left. Other logic functions clear it.
    f.c = fn == 11 ? (q & 1) : fn == 12 ? (q >> 15) & 1 : 0;
    f.ov0 = 0;
    f.ov1 = 0;
    f.s1 = f.s0;
  }
  // Stored last, since q refers to the accumulator itself and the flags above are worked out from
  // its old value.
  q = res;
}

// Tests a branch code against the flags, the low nibble of DP or the port handshake bits. An
// unlisted code is not taken, so the program goes on with the next instruction. The call code
// 0x140 is handled in step before this is asked.
bool condition(const Dsp1 *c, unsigned brch) {
  const Dsp1Flags &a = c->fa, &b = c->fb;
  unsigned dpl = c->r.dp & 15;
  switch (brch) {
    case 0x100: return true;
    case 0x080: return !a.c;
    case 0x082: return a.c;
    case 0x084: return !b.c;
    case 0x086: return b.c;
    case 0x088: return !a.z;
    case 0x08A: return a.z;
    case 0x08C: return !b.z;
    case 0x08E: return b.z;
    case 0x090: return !a.ov0;
    case 0x092: return a.ov0;
    case 0x094: return !b.ov0;
    case 0x096: return b.ov0;
    case 0x098: return !a.ov1;
    case 0x09A: return a.ov1;
    case 0x09C: return !b.ov1;
    case 0x09E: return b.ov1;
    case 0x0A0: return !a.s0;
    case 0x0A2: return a.s0;
    case 0x0A4: return !b.s0;
    case 0x0A6: return b.s0;
    case 0x0A8: return !a.s1;
    case 0x0AA: return a.s1;
    case 0x0AC: return !b.s1;
    case 0x0AE: return b.s1;
    case 0x0B0: return dpl == 0;
    case 0x0B1: return dpl != 0;
    case 0x0B2: return dpl == 15;
    case 0x0B3: return dpl != 15;
    case 0x0B4: return !c->r.siAck;
    case 0x0B6: return c->r.siAck;
    case 0x0B8: return !c->r.soAck;
    case 0x0BA: return c->r.soAck;
    case 0x0BC: return !c->r.rqm;
    case 0x0BE: return c->r.rqm;
    default: return false;
  }
}

}  // namespace

// One ALU/load instruction (OP, RT or LD); jumps are done by the caller.
void dsp1_op(Dsp1 *c, uint32_t op) {
  Dsp1Regs &r = c->r;
  unsigned kind = (op >> 22) & 3;
  if (kind == 3) {
    // LD carries its 16-bit value in bits 6 to 21. It returns early because it has no ALU part and
    // moves no pointer.
    write_dest(c, op & 15, (uint16_t)(op >> 6));
    return;
  }
  unsigned src = (op >> 4) & 15, dst = op & 15;
  // The order matters. The bus value is read before the ALU runs, so an instruction that both
  // moves and changes A sends the old A. The destination is written after the ALU, so a move into
  // A or B replaces the ALU's result there.
  uint16_t idb = read_source(c, src);
  alu(c, op, idb);
  write_dest(c, dst, idb);
  // The pointers move after the transfer, so RAM is read and written at the old DP. When DP was
  // itself the destination, the value just loaded must stay.
  if (dst != 4) {
    unsigned lo = r.dp & 15;
    switch ((op >> 13) & 3) {
      case 1: lo = (lo + 1) & 15; break;
      case 2: lo = (lo - 1) & 15; break;
      case 3: lo = 0; break;
      default: break;
    }
    // The low nibble wraps without carrying into the high one, which is changed by XOR: DP 0x2F
    // with an increment and a mask of 3 becomes 0x10.
    unsigned hi = ((r.dp >> 4) ^ ((op >> 9) & 15)) & 15;
    r.dp = (uint16_t)(hi << 4 | lo);
  }
  // RP steps down and wraps from 0 to 0x3FF, unless this instruction has just loaded it.
  if (((op >> 8) & 1) && dst != 5) r.rp = (r.rp - 1) & 0x3FF;
  // RT does everything an OP does and then returns.
  if (kind == 1) r.pc = pop(c);
}

static void step(Dsp1 *c) {
  Dsp1Regs &r = c->r;
  uint32_t op = c->program[r.pc & 0x7FF] & 0xFFFFFF;
  // PC advances before the instruction is carried out, so a call pushes the address after itself.
  r.pc = (r.pc + 1) & 0x7FF;
  if (((op >> 22) & 3) == 2) {
    unsigned brch = (op >> 13) & 0x1FF;
    uint16_t na = (op >> 2) & 0x7FF;
    if (brch == 0x140) {
      push(c, r.pc);
      r.pc = na;
    } else if (condition(c, brch)) {
      r.pc = na;
    }
  } else {
    dsp1_op(c, op);
  }
  // The multiplier runs after every instruction, jumps included, so an instruction sees the
  // product of K and L as the previous one left them. M takes the product from bit 15 up and N the
  // low 15 bits shifted left by one: 3 * 5 gives M = 0, N = 30, and 0x4000 * 0x4000 gives M =
  // 0x2000, N = 0.
  int32_t prod = (int32_t)r.k * r.l;
  r.m = (int16_t)(prod >> 15);
  r.n = (int16_t)(uint16_t)((uint32_t)prod << 1);
  c->instructions++;
  c->cycles++;
}

uint16_t dsp1_status(const Dsp1 *c) {
  if (!c) return 0;
  const Dsp1Regs &r = c->r;
  // In 8-bit mode (DRC set) there is no half-done word, so DRS reads as 0 whatever the field
  // holds.
  return (uint16_t)(r.rqm << 15 | r.usf1 << 14 | r.usf0 << 13 | (r.drc ? 0 : r.drs) << 12 | r.dma << 11 |
                    r.drc << 10 | r.soc << 9 | r.sic << 8 | r.ei << 7 | r.p1 << 1 | r.p0);
}

// The zeroed chip has neither back end selected. It executes nothing until dsp1_load_firmware
// picks one.
Dsp1 *dsp1_create(void) {
  Dsp1 *c = (Dsp1 *)calloc(1, sizeof(Dsp1));
  if (c) dsp1_reset(c);
  return c;
}

void dsp1_destroy(Dsp1 *c) { free(c); }

// The program, data ROM, back-end choice and counters survive a reset. lastClock returns to 0, so
// the next dsp1_sync charges the whole clock value it is given.
void dsp1_reset(Dsp1 *c) {
  if (!c) return;
  memset(&c->r, 0, sizeof c->r);
  memset(&c->fa, 0, sizeof c->fa);
  memset(&c->fb, 0, sizeof c->fb);
  memset(c->dataRam, 0, sizeof c->dataRam);
  c->lastClock = 0;
  c->remainder = 0;
  c->budget = 0;
  c->syncing = 0;
  if (c->hle) dsp1_hle_reset(c);
}

// ---- firmware ----

int dsp1_load_firmware_image(Dsp1 *c, const uint8_t *img, size_t size, const char *name) {
  if (!c || !img) return 0;
  if (size != kDsp1FirmwareSize) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", name ? name : "(image)", (unsigned)size);
    return 0;
  }
  uint32_t le = img[0] | img[1] << 8 | (uint32_t)img[2] << 16;
  uint32_t be = (uint32_t)img[0] << 16 | img[1] << 8 | img[2];
  bool reversed;
  // The first three bytes settle the byte order: 00 C0 97 is low byte first and 97 C0 00 is
  // reversed. For any other start, the image counts as reversed when only the high-byte-first
  // reading has the top two bits of an LD; otherwise low byte first is assumed.
  if (le == 0x97C000) reversed = false;
  else if (be == 0x97C000 || (((le >> 22) & 3) != 3 && img[0] >= 0xC0)) reversed = true;
  else reversed = false;
  for (int i = 0; i < 2048; i++) {
    const uint8_t *p = img + i * 3;
    c->program[i] = reversed ? ((uint32_t)p[0] << 16 | p[1] << 8 | p[2]) : (p[0] | p[1] << 8 | (uint32_t)p[2] << 16);
  }
  for (int i = 0; i < 1024; i++) {
    const uint8_t *p = img + 6144 + i * 2;
    c->dataRom[i] = reversed ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[0] | p[1] << 8);
  }
  c->firmware = 1;
  // Cleared before the reset, which would otherwise reset the built-in state too.
  c->hle = 0;
  dsp1_reset(c);
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", name ? name : "(image)", reversed ? "reversed" : "ares");
  return 1;
}

int dsp1_load_firmware_file(Dsp1 *c, const char *path) {
  if (!c || !path || !path[0]) return 0;
  // Only regular files: a FIFO or a device named here must not stall the
  // start.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  if ((uint64_t)st.st_size != kDsp1FirmwareSize) {
    fclose(f);
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, (unsigned)st.st_size);
    return 0;
  }
  // One byte more than the image needs is requested, so a file that grew after the size check
  // gives 8193 bytes and is refused by the image loader.
  uint8_t *img = (uint8_t *)malloc(kDsp1FirmwareSize + 1);
  size_t n = img ? fread(img, 1, kDsp1FirmwareSize + 1, f) : 0;
  fclose(f);
  int ok = img ? dsp1_load_firmware_image(c, img, n, path) : 0;
  free(img);
  return ok;
}

// Tries the environment's path, then six names from the current directory, then the first three
// names beside the ROM. The first image accepted ends the search and returns 1; a refused one just
// moves it on.
int dsp1_load_firmware(Dsp1 *c, const char *romPath) {
  if (!c) return 0;
  c->firmware = 0;
  c->hle = 0;
  const char *env = getenv("ZORVANE_DSP1_ROM");
  if (env && env[0] && dsp1_load_firmware_file(c, env)) return 1;
  static const char *const kNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (const char *n : kNames)
    if (dsp1_load_firmware_file(c, n)) return 1;
  if (romPath && romPath[0] && strlen(romPath) < 1004) {
    std::string dir(romPath);
    size_t cut = dir.find_last_of("/\\");
    // The separator is kept so that a name can be appended directly. Without one the prefix is
    // empty and the current directory is meant.
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    for (int i = 0; i < 3; i++) {
      std::string p = dir + kNames[i];
      if (p.size() < 1024 && dsp1_load_firmware_file(c, p.c_str())) return 1;
    }
  }
  // Set before the reset so that dsp1_hle_reset runs as part of it.
  c->hle = 1;
  dsp1_reset(c);
  fprintf(stderr, "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request "
         "firmware.\n");
  return 0;
}

// ---- clocking and the ports ----

void dsp1_sync(Dsp1 *c, uint64_t clock) {
  // The syncing flag turns a nested call into a no-op, so cycles are not charged twice.
  if (!c || c->syncing) return;
  // A clock below the last one is a state loaded from earlier on: the chip
  // goes on from there.
  if (clock < c->lastClock) {
    c->lastClock = clock;
    return;
  }
  if (clock == c->lastClock) return;
  c->syncing = 1;
  // Converts master clocks to chip cycles at 7600000 / 21477272 and carries the remainder, so no
  // fraction is lost however often this is called: 3 clocks give 1 cycle and leave 1322728. The
  // 128-bit product cannot overflow even for a huge clock gap.
  unsigned __int128 num = (unsigned __int128)(clock - c->lastClock) * 7600000u + c->remainder;
  uint64_t cycles = (uint64_t)(num / 21477272u);
  c->remainder = (uint32_t)(num % 21477272u);
  c->lastClock = clock;
  if (c->hle) {
    // The built-in back end executes no instructions. It shows its computing time as a countdown,
    // and RQM rises when that has run out.
    if (c->h.busy) {
      if (cycles >= c->h.busy) {
        c->h.busy = 0;
        c->r.rqm = 1;
      } else {
        c->h.busy -= (uint32_t)cycles;
      }
    }
    c->cycles += cycles;
  } else if (!c->firmware) {
    if (!c->missingReports) {
      c->missingReports = 1;
      fprintf(stderr, "[dsp1] firmware missing; DSP-1 will not execute. Set ZORVANE_DSP1_ROM or place dsp1b.rom/dsp1.rom "
             "nearby.\n");
    }
    c->budget = 0;
  } else {
    c->budget += (int64_t)cycles;
    // Every instruction takes one budget cycle, so the budget always runs
    // out; what the guard bounds is one call's run. A sync normally covers
    // far less than a second, so a longer stretch (a clock far from the
    // chip's, as a damaged state can give) runs a second and 4096 more
    // instructions and drops the rest instead of stalling the machine.
    const int64_t limit = kDsp1SyncGuardCycles + 4096;
    int64_t n = 0;
    while (c->budget > 0) {
      if (n++ >= limit) {
        if (!s_guard_reported) {
          s_guard_reported = 1;
          fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
        }
        c->budget = 0;
        break;
      }
      step(c);
      c->budget--;
    }
  }
  c->syncing = 0;
}

// Odd addresses give the high byte of the status and change no handshake bit. Even ones read DR: a
// single byte in 8-bit mode, otherwise low byte then high byte, with DRS remembering which is due.
uint8_t dsp1_read(Dsp1 *c, int statusPort) {
  if (!c) return 0;
  c->hostReads++;
  if (statusPort & 1) return (uint8_t)(dsp1_status(c) >> 8);
  if (c->hle) return dsp1_hle_data_read(c);
  Dsp1Regs &r = c->r;
  if (r.drc) {
    r.rqm = 0;
    trace_access(c);
    return (uint8_t)r.dr;
  }
  if (!r.drs) {
    r.drs = 1;
    return (uint8_t)r.dr;
  }
  // RQM drops after the high byte, not the low one, so the program does not see the word as taken
  // halfway through.
  r.drs = 0;
  r.rqm = 0;
  trace_access(c);
  return (uint8_t)(r.dr >> 8);
}

void dsp1_write(Dsp1 *c, int statusPort, uint8_t byte) {
  // Writes to the status port are dropped and not counted, whereas reads of it are counted.
  if (!c || (statusPort & 1)) return;
  c->hostWrites++;
  if (c->hle) {
    dsp1_hle_data_write(c, byte);
    return;
  }
  Dsp1Regs &r = c->r;
  if (r.drc) {
    // With firmware, a byte counts as a command when it arrives in 8-bit mode while RQM is up.
    if (r.rqm) count_command(c, byte);
    r.dr = (uint16_t)((r.dr & 0xFF00) | byte);
    r.rqm = 0;
    trace_access(c);
    return;
  }
  if (!r.drs) {
    r.dr = (uint16_t)((r.dr & 0xFF00) | byte);
    r.drs = 1;
    return;
  }
  r.dr = (uint16_t)((r.dr & 0x00FF) | byte << 8);
  r.drs = 0;
  r.rqm = 0;
  // The trace keeps at most seven input words per command; later ones still reach DR.
  if (trace_on() && c->traceWordCount < 7) c->traceWords[c->traceWordCount++] = r.dr;
  trace_access(c);
}

// ---- save block ----

void dsp1_saveload(Dsp1 *c, StateStream *s) {
  if (!c || !s) return;
  state_stream_xfer(s, c->dataRam, sizeof c->dataRam);
  state_stream_xfer(s, &c->r, sizeof c->r);
  state_stream_xfer(s, &c->fa, sizeof c->fa);
  state_stream_xfer(s, &c->fb, sizeof c->fb);
  state_stream_xfer(s, &c->budget, sizeof c->budget);
  state_stream_xfer(s, &c->remainder, sizeof c->remainder);
  state_stream_xfer(s, &c->h, sizeof c->h);
}

void dsp1_saveload_clock(Dsp1 *c, StateStream *s) {
  if (c && s) state_stream_xfer(s, &c->lastClock, sizeof c->lastClock);
}

// Checks a raw block without touching a chip, so a refused state leaves the running one as it was.
// The reason is written to `why` when there is room.
int dsp1_check_state(const uint8_t *b, size_t size, char *why, size_t whySize) {
  auto refuse = [&](const char *what, unsigned v) {
    if (why && whySize) snprintf(why, whySize, "DSP-1 %s is %u, out of range", what, v);
    return 0;
  };
  if (!b || size != kDsp1StateSize) {
    if (why && whySize) snprintf(why, whySize, "DSP-1 block of %zu bytes, expected %d", size, (int)kDsp1StateSize);
    return 0;
  }
  Dsp1Regs r;
  // Copied out instead of cast, because the block carries no alignment guarantee.
  memcpy(&r, b + 512, sizeof r);
  if (r.pc >= 2048) return refuse("program counter", r.pc);
  if (r.sp >= 16) return refuse("stack pointer", r.sp);
  if (r.rp >= 1024) return refuse("ROM pointer", r.rp);
  if (r.dp >= 256) return refuse("data pointer", r.dp);
  for (int i = 0; i < 16; i++)
    if (r.stack[i] >= 2048) return refuse("stack entry", r.stack[i]);
  // This walks 13 one-byte flags as an array from p0, so they must stay adjacent in Dsp1Regs. Each
  // holds 0 or 1, since dsp1_status shifts them into place unmasked.
  const uint8_t *flags = &r.p0;
  for (int i = 0; i < 13; i++)
    if (flags[i] > 1) return refuse("status flag", flags[i]);
  int64_t budget;
  memcpy(&budget, b + 512 + 76 + 12, 8);
  if (budget < 0 || budget > 1 << 24) return refuse("cycle budget", (unsigned)budget);
  uint32_t rem;
  memcpy(&rem, b + 512 + 76 + 12 + 8, 4);
  // A remainder of a division by 21477272 is below that number.
  if (rem >= 21477272u) return refuse("clock remainder", rem);
  Dsp1Hle h;
  memcpy(&h, b + 512 + 76 + 12 + 12, sizeof h);
  if (h.state > kDsp1Failed) return refuse("state code", h.state);
  if (h.proj.valid > 1) return refuse("projection flag", h.proj.valid);
  if (h.hostWroteDuringOutput > 1) return refuse("output write flag", h.hostWroteDuringOutput);
  if (h.accessSeen > 1) return refuse("access flag", h.accessSeen);
  // Command and byte counts are compared with the command's shape in these two states alone; in
  // the others they are not checked.
  if (h.state == kDsp1Input || h.state == kDsp1Output) {
    int inputs, outputs;
    if (!dsp1_hle_command_shape(h.command, &inputs, &outputs)) return refuse("command", h.command);
    if (h.inputsExpected != inputs) return refuse("input count", h.inputsExpected);
    // A command runs on its last input byte: waiting for input, at least
    // one byte is still to come; giving output, all of them came.
    if (h.state == kDsp1Input ? h.inputByte >= 2 * inputs : h.inputByte > 2 * inputs)
      return refuse("input byte count", h.inputByte);
    // With 2 output words, outputByte may be 0 to 3; 4 would mean that the output had already
    // ended.
    if (h.state == kDsp1Output && (h.outputsPending != outputs || h.outputByte >= 2 * outputs))
      return refuse("output byte count", h.outputByte);
  }
  return 1;
}

// ---- accessors ----

uint8_t dsp1_read_data_ram(const Dsp1 *c, uint32_t a) {
  if (!c) return 0;
  // Takes a byte address: bit 0 picks the high half of the word and addresses wrap at 512, so
  // 0x203 is the high byte of word 1.
  uint16_t w = c->dataRam[(a >> 1) & 0xFF];
  return (uint8_t)((a & 1) ? w >> 8 : w);
}

void dsp1_write_data_ram(Dsp1 *c, uint32_t a, uint8_t v) {
  if (!c) return;
  uint16_t &w = c->dataRam[(a >> 1) & 0xFF];
  // Replaces one half of the word and keeps the other.
  w = (a & 1) ? (uint16_t)((w & 0x00FF) | v << 8) : (uint16_t)((w & 0xFF00) | v);
}

int dsp1_firmware_loaded(const Dsp1 *c) { return c ? (int)c->firmware : 0; }
int dsp1_hle_active(const Dsp1 *c) { return c ? (int)c->hle : 0; }
// A null chip counts as not failed; the accessors here answer 0 for one.
int dsp1_hle_failed(const Dsp1 *c) { return c && c->h.state == kDsp1Failed; }
int dsp1_hle_failed_command(const Dsp1 *c) { return c ? c->h.failedCommand : 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *c) { return c ? c->instructions : 0; }
uint64_t dsp1_host_reads(const Dsp1 *c) { return c ? c->hostReads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *c) { return c ? c->hostWrites : 0; }
uint64_t dsp1_command_count(const Dsp1 *c, uint8_t command) { return c ? c->commandCount[command] : 0; }
