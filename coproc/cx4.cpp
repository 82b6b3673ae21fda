// CX4: clocking, the program cache, the chip's bus, DMA and the instruction
// set.
#include "coproc/cx4.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/state_stream.h"

namespace {

// Registers and addresses are 24 bits wide but live in uint32_t, so results are cut with this mask
// before they are stored. cx4_check_state refuses a saved register that exceeds it.
constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kCx4Hz = 20000000;
// cx4_sync turns master clocks into chip cycles by the ratio kCx4Hz / kMasterHz and carries the
// division's rest, which therefore stays below kMasterHz.
constexpr uint64_t kMasterHz = 21477272;
// The dearest single step: a DMA of 65535 bytes, each read and written at
// 1 + 7 wait states.
constexpr int64_t kCx4MaxStepCycles = 65535LL * 2 * (1 + 7);
// A sync never leaves the budget above 0; a saved budget of up to one
// frame's cycles is still taken.
constexpr int64_t kCx4MaxSavedBudget = (int64_t)kCx4Hz / 50;

// Read as registers 0x50 to 0x5F through reg_read. reg_write has no case for that range, so a
// write to it is dropped.
constexpr uint32_t kConstants[16] = {
    0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
    0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF,
};

// Moves bit 23 up to bit 31 and shifts back arithmetically, so 0xFFFFFF becomes -1 and 0x800000
// becomes -8388608. Bits above 23 in the input are lost on the way.
inline int64_t sext24(uint32_t v) { return (int64_t)((int32_t)(v << 8) >> 8); }

// ---- the chip's bus ------------------------------------------------------

inline bool is_rom(const Cx4 *, uint32_t a) { return (a & 0x408000) == 0x8000 || (a >> 16) >= 0xC0; }

// The mapping bit selects the window: 8 KiB at 0x6000 in each of banks 0x30-0x3F when set, 32 KiB
// in each of banks 0x70-0x77 when clear. Neither window overlaps what is_rom accepts, so the order
// of the two tests does not matter.
inline bool is_sram(const Cx4 *c, uint32_t a) {
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t off = (uint16_t)a;
  if (c->s.io.mapping) return bank >= 0x30 && bank <= 0x3F && off >= 0x6000 && off < 0x8000;
  return bank >= 0x70 && bank <= 0x77 && off < 0x8000;
}

// RAM index of an address: addresses above 3071 lose 1024.
inline uint32_t ram_index(uint32_t a) {
  // After the mask the address is at most 4095, and 4095 - 1024 = 3071, so the result stays inside
  // the RAM for every input. Address 0xC00 lands on 2048.
  a &= 0xFFF;
  return a >= kCx4RamSize ? a - 1024 : a;
}

// With mapping set the low 22 bits are the offset. Otherwise each bank contributes 32 KiB:
// 0x018000 gives 1 << 15 | 0 = 0x8000. The result may lie past the end of the ROM, so the caller
// reduces it modulo romSize.
uint32_t rom_offset(const Cx4 *c, uint32_t a) {
  if (c->s.io.mapping) return a & 0x3FFFFF;
  return (a >> 16 & 0x7F) << 15 | (a & 0x7FFF);
}

// Valid only for addresses that is_sram accepted, since the bank subtraction would wrap for lower
// banks. With mapping set 0x316000 gives 0x2000; with it clear 0x710000 gives 0x8000.
uint32_t sram_offset(const Cx4 *c, uint32_t a) {
  if (c->s.io.mapping) return ((a >> 16) - 0x30) << 13 | (a & 0x1FFF);
  return ((a >> 16) - 0x70) << 15 | (a & 0x7FFF);
}

// Declared ahead because the chip's own bus reaches the I/O registers, while their handlers need
// the busy and start logic further down.
uint8_t io_read(Cx4 *c, uint16_t reg);
void io_write(Cx4 *c, uint16_t reg, uint8_t v);

// Decodes one byte as the chip sees it. A size of 0 is tested before the modulo, which would
// otherwise divide by zero, and unmapped addresses read 0. The register window passes its offset
// within 1 KiB, so 0x6F40 reaches register 0x340.
uint8_t bus_read(Cx4 *c, uint32_t a) {
  a &= kMask24;
  if (is_rom(c, a)) return c->romSize ? c->rom[rom_offset(c, a) % c->romSize] : 0;
  if (is_sram(c, a)) return c->sramSize ? c->sram[sram_offset(c, a) % c->sramSize] : 0;
  uint16_t off = (uint16_t)a;
  if (!(a & 0x400000) && off >= 0x6000 && off < 0x6C00) return c->s.ram[ram_index(off)];
  if (!(a & 0x400000) && off >= 0x6C00 && off < 0x7000) return io_read(c, off & 0x3FF);
  return 0;
}

// The mirror of bus_read, with writes to ROM dropped. A write to the register window has the full
// effect of io_write, including its side effects, so a DMA or a program can change the chip's own
// registers.
void bus_write(Cx4 *c, uint32_t a, uint8_t v) {
  a &= kMask24;
  if (is_rom(c, a)) return;
  if (is_sram(c, a)) {
    if (c->sramSize) c->sram[sram_offset(c, a) % c->sramSize] = v;
    return;
  }
  uint16_t off = (uint16_t)a;
  if (!(a & 0x400000) && off >= 0x6000 && off < 0x6C00) c->s.ram[ram_index(off)] = v;
  else if (!(a & 0x400000) && off >= 0x6C00 && off < 0x7000) io_write(c, off & 0x3FF, v);
}

// Cycles of one access: 1, plus the wait states of ROM or SRAM.
inline uint32_t access_cost(const Cx4 *c, uint32_t a) {
  // With the reset value of 3 wait states a ROM access costs 4 cycles. Internal RAM, registers and
  // unmapped addresses cost 1.
  if (is_rom(c, a & kMask24)) return 1 + c->s.io.romWait;
  if (is_sram(c, a & kMask24)) return 1 + c->s.io.ramWait;
  return 1;
}

// Called before the access it reports. The address is masked here so that the observer sees the
// same 24-bit address that the bus decodes.
inline void observe(Cx4 *c, uint32_t a, int write, uint32_t cycles) {
  if (c->busObserver) c->busObserver(c->busObserverCtx, a & kMask24, write, cycles);
}

// ---- cycles and the single-byte transfer ----------------------------------

void finish_bus_transfer(Cx4 *c) {
  // Uses the address latched in io.busAddr, so a program may already have advanced core.busAddr.
  // The byte to write, in contrast, is taken from busData at this moment. The observer gets 0
  // cycles because the time was already charged through the countdown.
  Cx4Io &io = c->s.io;
  if (io.busRead) {
    observe(c, io.busAddr, 0, 0);
    c->s.core.busData = bus_read(c, io.busAddr);
  } else if (io.busWrite) {
    observe(c, io.busAddr, 1, 0);
    bus_write(c, io.busAddr, (uint8_t)c->s.core.busData);
  }
  // Cleared after the access: while bus_write runs, the chip still counts as busy, so a transfer
  // that hits a start register cannot launch a DMA, a cache load or a program.
  io.busRead = io.busWrite = 0;
  io.busCountdown = 0;
}

// All chip time passes through here, so a pending single-byte transfer advances alongside whatever
// else spends cycles, page loads and DMA included. With a countdown of 4, a charge of 1 leaves 3,
// and a charge of 4 or more completes the transfer. The budget may go negative; cx4_sync lets
// later clock time repay it.
void charge(Cx4 *c, uint32_t cycles) {
  c->s.budget -= cycles;
  Cx4Io &io = c->s.io;
  if (io.busRead || io.busWrite) {
    if (io.busCountdown <= cycles) finish_bus_transfer(c);
    else io.busCountdown -= cycles;
  }
}

// Returns at once; the byte moves when charge has used up the countdown. The register used by the
// program, not the address, decides which wait states apply. With at most 7 of them the countdown
// is at most 8, the limit that cx4_check_state enforces. Starting again while a transfer is
// pending replaces it.
void start_bus_transfer(Cx4 *c, bool write, bool ramWaits) {
  Cx4Io &io = c->s.io;
  io.busRead = write ? 0 : 1;
  io.busWrite = write ? 1 : 0;
  io.busAddr = c->s.core.busAddr & kMask24;
  io.busCountdown = (uint32_t)(ramWaits ? io.ramWait : io.romWait) + 1;
}

// ---- stopping and the program cache ---------------------------------------

void stop(Cx4 *c) {
  // Raises two separate marks: irqLine is what the status byte shows, irqPending is what
  // cx4_irq_pending reports. Writing register 0x35E, or setting the disable bit in 0x351, clears
  // both, while cx4_irq_acknowledge clears just the pending one.
  c->s.io.halted = 1;
  if (!(c->s.io.irqDisable & 1)) {
    c->s.core.irqLine = 1;
    c->s.irqPending = 1;
  }
}

// A page is 256 words of 2 bytes, hence 512. With base 0x028000, page 3 starts at 0x028600.
inline uint32_t page_address(const Cx4 *c, uint16_t programPage) {
  return ((uint32_t)(programPage & 0x7FFF) * 512 + c->s.io.programBase) & kMask24;
}

// Fills one cache page with 256 little-endian words. Each word is charged as one access, so a load
// from ROM at 3 wait states takes 256 * 4 = 1024 cycles, usually far more than the remaining
// budget, and leaves it negative.
void load_page(Cx4 *c, int page, uint32_t address) {
  Cx4Io &io = c->s.io;
  io.pageTag[page] = address;
  uint32_t a = address;
  for (int i = 0; i < 256; i++) {
    uint32_t cost = access_cost(c, a);
    observe(c, a, 0, cost);
    uint8_t lo = bus_read(c, a);
    uint8_t hi = bus_read(c, a + 1);
    c->s.cache[page][i] = (uint16_t)(lo | hi << 8);
    a = (a + 2) & kMask24;
    charge(c, cost);
  }
}

// Makes the page at `address` current, loading it when no page holds it;
// false when both candidate pages are locked.
bool cache_check(Cx4 *c, uint32_t address) {
  // Tries the current page, then the other one, and loads into the other before overwriting the
  // current. With page 0 current and neither locked, a miss goes into page 1 and page 0 keeps its
  // code. A lock prevents replacement only; a locked page that holds the address is still used.
  // Callers must reread cachePage afterwards, since it may have switched.
  Cx4Io &io = c->s.io;
  int cur = io.cachePage & 1, other = cur ^ 1;
  if (io.pageTag[cur] == address) return true;
  if (io.pageTag[other] == address) {
    io.cachePage = (uint8_t)other;
    return true;
  }
  if (!(io.cacheLock >> other & 1)) {
    io.cachePage = (uint8_t)other;
    load_page(c, other, address);
    return true;
  }
  if (!(io.cacheLock >> cur & 1)) {
    load_page(c, cur, address);
    return true;
  }
  return false;
}

// The program counter's advance past 255: page 0 goes on in page 1, page 1
// stops the chip. False when the chip stopped.
bool advance_pc(Cx4 *c) {
  // pc is 8 bits wide, so incrementing 255 gives 0, and that zero marks the end of a page.
  Cx4Core &r = c->s.core;
  Cx4Io &io = c->s.io;
  if (++r.pc != 0) return true;
  if (io.cachePage & 1) {
    stop(c);
    return false;
  }
  // Page 1 continues page 0: it takes the page that P names.
  io.cachePage = 1;
  if (io.cacheLock & 2) {
    stop(c);
    return false;
  }
  // From here on execution belongs to the page in P, so programPage must follow; step looks up the
  // cache by programPage before the next instruction.
  r.programPage = r.p & 0x7FFF;
  uint32_t address = page_address(c, r.programPage);
  if (io.pageTag[1] == address) return true;
  if (io.pageTag[0] == address) {
    io.cachePage = 0;  // page 0 already holds it: no load
    return true;
  }
  load_page(c, 1, address);
  return true;
}

// ---- registers ------------------------------------------------------------

uint32_t reg_read(Cx4 *c, uint32_t n) {
  Cx4Core &r = c->s.core;
  switch (n) {
    // The product is 48 bits held as two 24-bit halves, register 0x01 the upper and 0x02 the
    // lower. For -1 * 2 they read 0xFFFFFF and 0xFFFFFE.
    case 0x01: return (uint32_t)(r.mul >> 24) & kMask24;
    case 0x02: return (uint32_t)r.mul & kMask24;
    case 0x03: return r.busData;
    case 0x08: return r.romData;
    case 0x0C: return r.ramData;
    case 0x13: return r.busAddr;
    case 0x1C: return r.dataPtr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    case 0x2E: start_bus_transfer(c, false, true); return 0;
    case 0x2F: start_bus_transfer(c, false, false); return 0;
    default: break;
  }
  if (n >= 0x50 && n <= 0x5F) return kConstants[n - 0x50];
  // The 16 general registers appear twice, so 0x63 and 0x73 are the same one.
  if (n >= 0x60 && n <= 0x7F) return r.r[n & 15];
  return 0;
}

void reg_write(Cx4 *c, uint32_t n, uint32_t v) {
  Cx4Core &r = c->s.core;
  v &= kMask24;
  switch (n) {
    // Replaces one half of the product and keeps the other, so the value stays within 48 bits.
    case 0x01: r.mul = (r.mul & kMask24) | (uint64_t)v << 24; return;
    case 0x02: r.mul = (r.mul & ((uint64_t)kMask24 << 24)) | v; return;
    case 0x03: r.busData = v; return;
    case 0x08: r.romData = v; return;
    case 0x0C: r.ramData = v; return;
    case 0x13: r.busAddr = v; return;
    case 0x1C: r.dataPtr = v; return;
    // Acts as a jump within the current program page: step has already advanced pc, so the next
    // fetch uses the value written here.
    case 0x20: r.pc = (uint8_t)v; return;
    case 0x28: r.p = (uint16_t)(v & 0x7FFF); return;
    case 0x2E: start_bus_transfer(c, true, true); return;
    case 0x2F: start_bus_transfer(c, true, false); return;
    default: break;
  }
  if (n >= 0x60 && n <= 0x7F) r.r[n & 15] = v;
}

// ---- the data ROM ---------------------------------------------------------

uint32_t read_data_rom(Cx4 *c, uint32_t index) {
  // The opcode may pass its whole word here; its low ten bits are the index, and the mask drops
  // the rest.
  index &= 0x3FF;
  if (!c->firmwareLoaded) {
    static bool warned;
    if (!warned) {
      warned = true;
      printf("[cx4] RDROM executed before the HG51B S169 data ROM was initialized —\n"
             "[cx4] every result derived from it will be wrong (reading zeros).\n"
             "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    }
  }
  if (c->statistics) {
    // Index 0x123 counts for block 1 and sets bit 3 of word 9 in the usage map. The first hit sets
    // both minimum and maximum, because their cleared value of 0 would otherwise pass for a real
    // lowest index.
    c->rdromHits++;
    c->rdromBlockHits[index >> 8]++;
    c->rdromUsed[index >> 5] |= 1u << (index & 31);
    if (c->rdromHits == 1 || index < c->rdromMin) c->rdromMin = (uint16_t)index;
    if (c->rdromHits == 1 || index > c->rdromMax) c->rdromMax = (uint16_t)index;
  }
  return c->dataRom[index];
}

// ---- the arithmetic unit --------------------------------------------------

inline void set_nz(Cx4Core &r, uint32_t v) {
  r.n = (uint8_t)(v >> 23 & 1);
  r.z = (v & kMask24) == 0;
}

uint32_t add(Cx4Core &r, uint32_t a, uint32_t b) {
  // Two 24-bit operands cannot overflow 32 bits, so the carry can be read from the uncut sum.
  // Overflow means that both operands share a sign the result lacks: 0x7FFFFF + 1 gives 0x800000
  // with V and N set and C clear.
  uint32_t sum = a + b;
  r.c = sum > kMask24;
  sum &= kMask24;
  r.v = (uint8_t)((((b ^ sum) & ~(a ^ b)) >> 23) & 1);
  set_nz(r, sum);
  return sum;
}

uint32_t sub(Cx4Core &r, uint32_t m, uint32_t s) {
  uint32_t d = (m - s) & kMask24;
  // Carry set means no borrow: 5 - 3 gives 2 with C set, 3 - 5 gives 0xFFFFFE with C clear and N
  // set.
  r.c = m >= s;
  r.v = (uint8_t)((((m ^ d) & ~(m ^ s)) >> 23) & 1);
  set_nz(r, d);
  return d;
}

// Opcode bits 8 and 9 select how far the accumulator is shifted as an operand; r.a itself stays as
// it is. Selector 2 turns 0x012345 into 0x234500.
uint32_t shifted_a(const Cx4Core &r, uint16_t op) {
  static const uint8_t kShift[4] = {0, 1, 8, 16};
  return (r.a << kShift[op >> 8 & 3]) & kMask24;
}

// Kinds 0 to 3 are logical right, arithmetic right, rotate right and left. Counts reach 31 because
// they come from five bits; 25 to 31 leave the value alone. Examples: 0x800000 shifted
// arithmetically by 4 gives 0xF80000, and 0x000001 rotated by 1 gives 0x800000.
uint32_t shift(uint32_t a, uint32_t n, int kind) {
  if (n > 24) return a;
  switch (kind) {
    case 0: return n == 24 ? 0 : a >> n;
    case 1: {
      if (n == 24) return (a & 0x800000) ? kMask24 : 0;
      return (uint32_t)(sext24(a) >> n) & kMask24;
    }
    case 2:
      if (n == 0 || n == 24) return a;
      return ((a >> n) | (a << (24 - n))) & kMask24;
    default: return n == 24 ? 0 : (a << n) & kMask24;
  }
}

// The stack lies in the packed saved block: entries are moved one by one.
void push(Cx4 *c, uint32_t v) {
  for (int i = kCx4StackDepth - 1; i > 0; i--) c->s.stack[i] = c->s.stack[i - 1];
  // An entry is a 15-bit page above an 8-bit word index, 23 bits in all: page 0x12, word 0x34 is
  // stored as 0x1234. When the stack is full the oldest entry falls off the end.
  c->s.stack[0] = v & 0x7FFFFF;
}

uint32_t pop(Cx4 *c) {
  uint32_t v = c->s.stack[0];
  for (int i = 0; i < kCx4StackDepth - 1; i++) c->s.stack[i] = c->s.stack[i + 1];
  // Zeros move in from the bottom, so returning more often than calling leads to page 0, word 0.
  c->s.stack[kCx4StackDepth - 1] = 0;
  return v;
}

// The numbering follows the jump and call groups, whose five consecutive opcodes map to 0 to 4.
// The skip group reaches the same numbers through its own table.
inline bool condition(const Cx4Core &r, int which) {
  switch (which) {
    case 0: return true;
    case 1: return r.z;
    case 2: return r.c;
    case 3: return r.n;
    default: return r.v;
  }
}

// A lane is one byte of the 24-bit ramData, 0 the lowest. Callers exclude lane 3, which lies above
// the register's 24 bits.
uint8_t ram_lane_get(uint32_t v, int lane) { return (uint8_t)(v >> (8 * lane)); }
uint32_t ram_lane_set(uint32_t v, int lane, uint8_t b) {
  return (v & ~(0xFFu << (8 * lane))) | (uint32_t)b << (8 * lane);
}

// Decodes by the top six bits; the low byte is an immediate, or its low seven bits a register
// number. pc already points past this instruction when it runs. Each instruction costs one cycle
// here, and taken jumps, skips, returns and waits add their own.
void execute(Cx4 *c, uint16_t op) {
  Cx4Core &r = c->s.core;
  const uint32_t imm = op & 0xFF;
  const uint32_t regn = op & 0x7F;
  const int sub2 = op >> 8 & 3;
  const bool far = op & 0x200;
  charge(c, 1);
  switch (op >> 10) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
      if (condition(r, (op >> 10) - 0x02)) {
        // Just names the new page. The load, if one is needed, happens in cache_check at the next
        // step.
        if (far) r.programPage = r.p & 0x7FFF;
        r.pc = (uint8_t)imm;
        charge(c, 2);
      }
      return;
    case 0x07:
      // Charging exactly what is left makes charge complete the transfer, so busData is ready for
      // the next instruction.
      if (c->s.io.busRead || c->s.io.busWrite) charge(c, c->s.io.busCountdown);
      return;
    case 0x09: {
      static const int kFlag[4] = {4, 2, 1, 3};  // V, C, Z, N
      // Skips the next instruction when the flag equals opcode bit 0. The skip goes through
      // advance_pc, so at the end of a page it continues in the next one or stops the chip like a
      // normal step.
      if (condition(r, kFlag[sub2]) == (bool)(op & 1)) {
        charge(c, 1);
        advance_pc(c);
      }
      return;
    }
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      if (condition(r, (op >> 10) - 0x0A)) {
        // Pushed before programPage changes, with pc already advanced, so the return lands on the
        // instruction after the call.
        push(c, (uint32_t)r.programPage << 8 | r.pc);
        if (far) r.programPage = r.p & 0x7FFF;
        r.pc = (uint8_t)imm;
        charge(c, 2);
      }
      return;
    case 0x0F: {
      uint32_t v = pop(c);
      r.pc = (uint8_t)v;
      r.programPage = (uint16_t)(v >> 8 & 0x7FFF);
      charge(c, 2);
      return;
    }
    case 0x10: r.busAddr = (r.busAddr + 1) & kMask24; return;
    // Groups 0x12 to 0x15 are comparisons: they drop the difference and keep the flags. The first
    // pair subtracts the accumulator from the operand, the second pair does the reverse.
    case 0x12: sub(r, reg_read(c, regn), shifted_a(r, op)); return;
    case 0x13: sub(r, imm, shifted_a(r, op)); return;
    case 0x14: sub(r, shifted_a(r, op), reg_read(c, regn)); return;
    case 0x15: sub(r, shifted_a(r, op), imm); return;
    case 0x16:
      if (sub2 == 1) {
        r.a = (uint32_t)(int32_t)(int8_t)r.a & kMask24;
        // N is taken from the old sign bit, which the extension has copied up to bit 23: 0x80
        // becomes 0xFFFF80 with N set.
        r.n = (uint8_t)(r.a >> 7 & 1);
        r.z = r.a == 0;
      } else if (sub2 == 2) {
        r.a = (uint32_t)(int32_t)(int16_t)r.a & kMask24;
        r.n = (uint8_t)(r.a >> 15 & 1);
        r.z = r.a == 0;
      }
      return;
    case 0x18:
      switch (sub2) {
        case 0: r.a = reg_read(c, regn); break;
        case 1: r.busData = reg_read(c, regn); break;
        case 2: r.busAddr = reg_read(c, regn); break;
        default: r.p = (uint16_t)(r.r[op & 15] & 0x7FFF); break;
      }
      return;
    case 0x19:
      switch (sub2) {
        case 0: r.a = imm; break;
        case 1: r.busData = imm; break;
        case 2: r.busAddr = imm; break;
        default: r.p = (uint16_t)imm; break;
      }
      return;
    case 0x1A:
      // Replaces one lane and keeps the others, so a 24-bit value is assembled from three reads.
      // ram_index wraps the address into the RAM whatever r.a holds.
      if (sub2 < 3) r.ramData = ram_lane_set(r.ramData, sub2, c->s.ram[ram_index(r.a)]);
      return;
    case 0x1B:
      if (sub2 < 3) r.ramData = ram_lane_set(r.ramData, sub2, c->s.ram[ram_index(imm + r.dataPtr)]);
      return;
    case 0x1C: r.romData = read_data_rom(c, r.a); return;
    case 0x1D: r.romData = read_data_rom(c, op); return;
    case 0x1F:
      // P is built from two immediates, each leaving the other part alone. The high one is cut to
      // seven bits because a page number has 15.
      if (sub2 == 0) r.p = (uint16_t)((r.p & 0x7F00) | imm);
      else if (sub2 == 1) r.p = (uint16_t)((r.p & 0x00FF) | (imm & 0x7F) << 8);
      return;
    case 0x20: r.a = add(r, reg_read(c, regn), shifted_a(r, op)); return;
    case 0x21: r.a = add(r, imm, shifted_a(r, op)); return;
    case 0x22: r.a = sub(r, reg_read(c, regn), shifted_a(r, op)); return;
    case 0x23: r.a = sub(r, imm, shifted_a(r, op)); return;
    case 0x24: r.a = sub(r, shifted_a(r, op), reg_read(c, regn)); return;
    case 0x25: r.a = sub(r, shifted_a(r, op), imm); return;
    // A signed 24 by 24 bit product cut to 48 bits; no flags change. Group 0x27 differs in that
    // its immediate is unsigned, 0 to 255.
    case 0x26: r.mul = (uint64_t)(sext24(r.a) * sext24(reg_read(c, regn))) & 0xFFFFFFFFFFFFull; return;
    case 0x27: r.mul = (uint64_t)((int64_t)imm * sext24(r.a)) & 0xFFFFFFFFFFFFull; return;
    case 0x28: r.a = ~(reg_read(c, regn) ^ shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x29: r.a = ~(imm ^ shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x2A: r.a = (reg_read(c, regn) ^ shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x2B: r.a = (imm ^ shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x2C: r.a = reg_read(c, regn) & shifted_a(r, op); set_nz(r, r.a); return;
    case 0x2D: r.a = imm & shifted_a(r, op); set_nz(r, r.a); return;
    case 0x2E: r.a = (reg_read(c, regn) | shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x2F: r.a = (imm | shifted_a(r, op)) & kMask24; set_nz(r, r.a); return;
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: {
      int group = op >> 10;
      // Odd groups carry the count in the opcode, even ones take it from a register. Group 0x35
      // therefore rotates right by an immediate count.
      uint32_t n = (group & 1) ? (op & 0x1F) : (reg_read(c, regn) & 0x1F);
      r.a = shift(r.a, n, (group - 0x30) >> 1);
      set_nz(r, r.a);
      return;
    }
    case 0x38:
      if (sub2 == 0) reg_write(c, regn, r.a);
      else if (sub2 == 1) reg_write(c, regn, r.busData);
      return;
    case 0x3A:
      if (sub2 < 3) c->s.ram[ram_index(r.a)] = ram_lane_get(r.ramData, sub2);
      return;
    case 0x3B:
      if (sub2 < 3) c->s.ram[ram_index(imm + r.dataPtr)] = ram_lane_get(r.ramData, sub2);
      return;
    case 0x3C: {
      uint32_t t = r.a;
      r.a = r.r[op & 15] & kMask24;
      r.r[op & 15] = t;
      return;
    }
    case 0x3E: r.a = r.p = r.ramData = r.dataPtr = 0; return;
    case 0x3F: stop(c); return;
    default: return;  // the rows that do nothing
  }
}

// ---- steps ----------------------------------------------------------------

void run_dma(Cx4 *c) {
  // The whole transfer runs in one step, however small the budget, and the overdraft is repaid by
  // later syncs. Length 0 moves nothing. The source, target and length registers are not counted
  // down.
  Cx4Io &io = c->s.io;
  for (uint32_t i = 0; i < io.dmaLength; i++) {
    uint32_t src = (io.dmaSource + i) & kMask24, dst = (io.dmaTarget + i) & kMask24;
    if ((is_rom(c, src) && is_rom(c, dst)) || (is_sram(c, src) && is_sram(c, dst))) {
      // ROM to ROM and SRAM to SRAM cannot be served. The chip locks, and step does nothing but
      // wait from then on; cx4_reset clears the lock.
      io.locked = 1;
      break;
    }
    uint32_t rc = access_cost(c, src), wc = access_cost(c, dst);
    observe(c, src, 0, rc);
    uint8_t v = bus_read(c, src);
    observe(c, dst, 1, wc);
    bus_write(c, dst, v);
    charge(c, rc + wc);
  }
  io.dmaBusy = 0;
}

// One unit of work. The order of the tests is the priority: a lock beats everything, and
// suspension holds back requested loads and DMA as well as the program.
void step(Cx4 *c) {
  Cx4Io &io = c->s.io;
  Cx4Core &r = c->s.core;
  // A chip that only waits is charged one cycle a step; with no transfer to
  // count down, charging cycle by cycle until the budget is used up ends at
  // 0, the same as dropping the budget at once.
  auto wait = [&] {
    if (io.busRead || io.busWrite) charge(c, 1);
    else c->s.budget = 0;
  };
  if (io.locked) return wait();
  if (io.suspended) {
    if (!io.suspendCycles) return wait();
    // A timed suspension is charged in one piece and ends in the same step, so it can overdraw the
    // budget.
    charge(c, io.suspendCycles);
    io.suspended = 0;
    io.suspendCycles = 0;
    return;
  }
  // Cache and DMA requests are accepted while the chip is halted, so both must be served before
  // the halted test below.
  if (io.cacheBusy) {
    cache_check(c, page_address(c, io.programPage));
    io.cacheBusy = 0;
    return;
  }
  if (io.dmaBusy) {
    run_dma(c);
    return;
  }
  if (io.halted) return wait();
  // Checked before every instruction because jumps and returns change programPage without touching
  // the cache. On a hit this costs no cycles.
  if (!cache_check(c, page_address(c, r.programPage))) {
    stop(c);
    return;
  }
  // Fetched before the advance, which may switch cachePage. If the advance stops the chip at the
  // end of page 1, this last instruction still executes.
  uint16_t op = c->s.cache[io.cachePage & 1][r.pc];
  advance_pc(c);
  c->instructions++;
  execute(c, op);
}

// Nothing in this state changes with time, so cx4_sync can discard the budget without stepping.
bool idle(const Cx4 *c) {
  const Cx4Io &io = c->s.io;
  return io.halted && !io.cacheBusy && !io.dmaBusy && !io.busRead && !io.busWrite && !io.suspended && !io.locked;
}

// Work in progress, whether or not a program runs. It gates new starts and is what cx4_owns_bus
// reports.
bool busy(const Cx4 *c) {
  const Cx4Io &io = c->s.io;
  return io.cacheBusy || io.dmaBusy || io.busRead || io.busWrite;
}

// Whether the S-CPU may start something: stopped, with nothing pending.
bool may_start(const Cx4 *c) { return c->s.io.halted && !busy(c) && !c->s.io.locked; }

// A running program without transfers reads 0x40, a halted chip with its interrupt line raised
// 0x02, and any cache load, DMA or bus transfer sets both 0x80 and 0x40.
uint8_t status(const Cx4 *c) {
  const Cx4Io &io = c->s.io;
  bool b = busy(c);
  return (uint8_t)((b ? 0x80 : 0) | ((b || !io.halted) ? 0x40 : 0) | (c->s.core.irqLine ? 0x02 : 0) |
                   (io.suspended ? 0x01 : 0));
}

// The registers $7F40-$7FAF by their offset in the 1 KiB window.
uint8_t io_read(Cx4 *c, uint16_t reg) {
  const Cx4Io &io = c->s.io;
  switch (reg) {
    case 0x340: return (uint8_t)io.dmaSource;
    case 0x341: return (uint8_t)(io.dmaSource >> 8);
    case 0x342: return (uint8_t)(io.dmaSource >> 16);
    case 0x343: return (uint8_t)io.dmaLength;
    case 0x344: return (uint8_t)(io.dmaLength >> 8);
    case 0x345: return (uint8_t)io.dmaTarget;
    case 0x346: return (uint8_t)(io.dmaTarget >> 8);
    case 0x347: return (uint8_t)(io.dmaTarget >> 16);
    case 0x348: return io.cachePage;
    case 0x349: return (uint8_t)io.programBase;
    case 0x34A: return (uint8_t)(io.programBase >> 8);
    case 0x34B: return (uint8_t)(io.programBase >> 16);
    case 0x34C: return io.cacheLock;
    case 0x34D: return (uint8_t)io.programPage;
    case 0x34E: return (uint8_t)(io.programPage >> 8);
    case 0x34F: return io.start;
    case 0x350: return (uint8_t)(io.romWait | io.ramWait << 4);
    case 0x351: return io.irqDisable;
    case 0x352: return io.mapping;
    // Must be caught before the range below, which would answer these two with the status byte.
    case 0x358: case 0x35A: return 0;
    default: break;
  }
  if (reg >= 0x353 && reg <= 0x35F) return status(c);
  if (reg >= 0x360 && reg <= 0x37F) return io.vectors[reg - 0x360];
  if ((reg >= 0x380 && reg <= 0x3AF) || (reg >= 0x3C0 && reg <= 0x3EF)) {
    // Three bytes per general register, lowest first: offset 0x385 is byte 2 of register 1. The
    // range at 0x3C0 mirrors the one at 0x380.
    uint32_t i = (reg & 0x3F) / 3, b = (reg & 0x3F) % 3;
    return (uint8_t)(c->s.core.r[i] >> (8 * b));
  }
  return 0;
}

// runStarts counts on without wrapping to the ring's size, so it gives both the next slot and the
// number of entries held.
void log_start(Cx4 *c, uint32_t address) {
  c->runRing[c->runStarts % kCx4RunRingSize] = address & kMask24;
  c->runStarts++;
}

void io_write(Cx4 *c, uint16_t reg, uint8_t v) {
  Cx4Io &io = c->s.io;
  switch (reg) {
    case 0x340: io.dmaSource = (io.dmaSource & 0xFFFF00) | v; return;
    case 0x341: io.dmaSource = (io.dmaSource & 0xFF00FF) | (uint32_t)v << 8; return;
    case 0x342: io.dmaSource = (io.dmaSource & 0x00FFFF) | (uint32_t)v << 16; return;
    case 0x343: io.dmaLength = (uint16_t)((io.dmaLength & 0xFF00) | v); return;
    case 0x344: io.dmaLength = (uint16_t)((io.dmaLength & 0x00FF) | v << 8); return;
    case 0x345: io.dmaTarget = (io.dmaTarget & 0xFFFF00) | v; return;
    case 0x346: io.dmaTarget = (io.dmaTarget & 0xFF00FF) | (uint32_t)v << 8; return;
    case 0x347:
      io.dmaTarget = (io.dmaTarget & 0x00FFFF) | (uint32_t)v << 16;
      // The top byte of the target triggers the DMA, so source, length and the lower target bytes
      // have to be written first. While the chip is running or busy the byte is stored but nothing
      // starts.
      if (may_start(c)) io.dmaBusy = 1;
      return;
    case 0x348:
      io.cachePage = v & 1;
      // Requests a load of the page named by programBase and programPage, starting the search from
      // the page selected here. The load itself happens in step.
      if (may_start(c)) io.cacheBusy = 1;
      return;
    case 0x349: io.programBase = (io.programBase & 0xFFFF00) | v; return;
    case 0x34A: io.programBase = (io.programBase & 0xFF00FF) | (uint32_t)v << 8; return;
    case 0x34B: io.programBase = (io.programBase & 0x00FFFF) | (uint32_t)v << 16; return;
    case 0x34C: io.cacheLock = v & 3; return;
    case 0x34D: io.programPage = (uint16_t)((io.programPage & 0x7F00) | v); return;
    case 0x34E: io.programPage = (uint16_t)((io.programPage & 0x00FF) | (v & 0x7F) << 8); return;
    case 0x34F:
      io.start = v;
      // Copies the page register into the core and begins at word v. Words are two bytes, hence 2
      // * v in the logged address. If the chip cannot start, just io.start changes.
      if (may_start(c)) {
        c->s.core.programPage = io.programPage;
        c->s.core.pc = v;
        io.halted = 0;
        log_start(c, page_address(c, io.programPage) + 2u * v);
      }
      return;
    case 0x350:
      io.romWait = v & 7;
      io.ramWait = v >> 4 & 7;
      return;
    case 0x351:
      io.irqDisable = v & 1;
      // Disabling interrupts also withdraws one that is already raised.
      if (v & 1) {
        c->s.core.irqLine = 0;
        c->s.irqPending = 0;
      }
      return;
    case 0x352: io.mapping = v & 1; return;
    // Halts without raising an interrupt, unlike stop.
    case 0x353: io.halted = 1; return;
    case 0x355:
      io.suspended = 1;
      // A duration of 0 means suspended until register 0x35D is written.
      io.suspendCycles = 0;
      return;
    case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
      io.suspended = 1;
      // Gives 32 cycles for 0x356 up to 224 for 0x35C, the largest value cx4_check_state accepts.
      io.suspendCycles = (uint16_t)(32 * (reg - 0x355));
      return;
    case 0x35D:
      io.suspended = 0;
      io.suspendCycles = 0;
      return;
    case 0x35E:
      // The S-CPU's acknowledge: the line and the pending byte that drives
      // its interrupt input.
      c->s.core.irqLine = 0;
      c->s.irqPending = 0;
      return;
    default: break;
  }
  if (reg >= 0x360 && reg <= 0x37F) {
    io.vectors[reg - 0x360] = v;
  } else if ((reg >= 0x380 && reg <= 0x3AF) || (reg >= 0x3C0 && reg <= 0x3EF)) {
    uint32_t i = (reg & 0x3F) / 3, b = (reg & 0x3F) % 3;
    c->s.core.r[i] = (c->s.core.r[i] & ~(0xFFu << (8 * b))) | (uint32_t)v << (8 * b);
  }
}

// Looks at the low 12 bits alone, so the S-CPU sees the RAM at both 0x6000 and 0x7000. The last 1
// KiB of each 4 KiB belongs to the registers.
inline bool ram_window(uint16_t address) {
  return (address & 0x0C00) != 0x0C00 && (address & 0xFFF) < kCx4RamSize;
}

// Clears the emulated state but keeps the ROM and SRAM pointers, the data ROM, the observer and
// the statistics switch. With lastClock at 0, the next sync measures its time from clock 0.
void init_state(Cx4 *c) {
  memset(&c->s, 0, sizeof c->s);
  c->s.io.halted = 1;
  c->s.io.mapping = 1;
  c->s.io.romWait = 3;
  c->s.io.ramWait = 3;
  c->lastClock = 0;
  c->inSync = 0;
}

void clear_statistics(Cx4 *c) {
  c->instructions = 0;
  c->rdromHits = 0;
  memset(c->rdromBlockHits, 0, sizeof c->rdromBlockHits);
  memset(c->rdromUsed, 0, sizeof c->rdromUsed);
  c->rdromMin = c->rdromMax = 0;
  // Zeroing the count is enough to empty the run ring; the old addresses stay in the array but are
  // no longer reported.
  c->runStarts = 0;
}

}  // namespace

// The ROM and SRAM stay the caller's: they must outlive the chip, and cx4_destroy does not free
// them. A null pointer forces its size to 0, which is what the bus code tests. Returns null when
// memory runs out.
Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *sram, uint32_t sramSize) {
  Cx4 *c = (Cx4 *)calloc(1, sizeof(Cx4));
  if (!c) return nullptr;
  c->rom = rom;
  c->romSize = rom ? romSize : 0;
  c->sram = sram;
  c->sramSize = sram ? sramSize : 0;
  c->statistics = 1;
  init_state(c);
  return c;
}

void cx4_destroy(Cx4 *c) { free(c); }

void cx4_reset(Cx4 *c) {
  if (!c) return;
  init_state(c);
  clear_statistics(c);
}

int cx4_load_firmware(Cx4 *c, const char *romPath) {
  if (!c) return 1;
  cx4_load_data_rom(c->dataRom, romPath);
  c->firmwareLoaded = 1;
  return 1;
}

void cx4_sync(Cx4 *c, uint64_t clock) {
  // A call made from inside a sync, for instance by the bus observer, returns without changing
  // clock or budget.
  if (!c || c->inSync) return;
  uint64_t last = c->lastClock;
  c->lastClock = clock;
  // A clock that has gone backwards adds no time, but it is already stored, so counting resumes
  // from the lower value.
  if (clock <= last) return;
  // The product is formed in 128 bits so that a long interval cannot overflow. 1000 master clocks
  // give 20000000000 / 21477272 = 931 cycles with a rest of 4659768, which joins the next call, so
  // no fraction is lost across many short syncs.
  unsigned __int128 t = (unsigned __int128)(clock - last) * kCx4Hz + c->s.remainder;
  c->s.budget += (int64_t)(t / kMasterHz);
  c->s.remainder = (uint32_t)(t % kMasterHz);
  // An earlier step may have overdrawn the budget. Until elapsed time has repaid it the chip does
  // not run.
  if (c->s.budget < 1) return;
  if (idle(c)) {
    c->s.budget = 0;
    return;
  }
  c->inSync = 1;
  // The checked state keeps the budget small; the limit still cannot overflow.
  int64_t limit = c->s.budget > INT64_MAX - 4095 ? INT64_MAX : c->s.budget + 4095;
  // Some steps charge nothing, such as a cache request whose page is already held, so the guard
  // allows more steps than there are cycles.
  for (int64_t n = 0; c->s.budget > 0; n++) {
    if (n >= limit) {
      static bool warned;
      if (!warned) {
        warned = true;
        printf("[cx4] sync guard tripped — DSP is not converging\n");
      }
      c->s.budget = 0;
      break;
    }
    step(c);
  }
  c->inSync = 0;
}

uint8_t cx4_read(Cx4 *c, uint16_t address) {
  if (!c) return 0;
  if (ram_window(address)) return c->s.ram[address & 0xFFF];
  // Ignores bit 12, so the registers answer at 0x6C00-0x6FFF and 0x7C00-0x7FFF. Address 0x7F40
  // becomes offset 0x340. Neither this nor cx4_write syncs the chip first.
  if ((address & 0xEC00) == 0x6C00) return io_read(c, address & 0x3FF);
  return 0;
}

void cx4_write(Cx4 *c, uint16_t address, uint8_t value) {
  if (!c) return;
  if (ram_window(address)) c->s.ram[address & 0xFFF] = value;
  else if ((address & 0xEC00) == 0x6C00) io_write(c, address & 0x3FF, value);
}

uint8_t *cx4_ram_ptr(Cx4 *c, uint16_t address) {
  // Null for anything but RAM. The explicit range is needed because ram_window ignores the top
  // four address bits.
  if (!c || address < 0x6000 || address >= 0x8000 || !ram_window(address)) return nullptr;
  return c->s.ram + (address & 0xFFF);
}

int cx4_owns_bus(const Cx4 *c) { return c && busy(c); }

uint8_t cx4_read_vector_override(Cx4 *c, uint16_t address) {
  if (!c) return 0;
  // The top 32 bytes come from the vector registers. Lower addresses map by their low five bits
  // onto registers 0x340 to 0x35F, where from 0x353 up the status byte is returned, 0x358 and
  // 0x35A included.
  if (address >= 0xFFE0) return c->s.io.vectors[address & 0x1F];
  uint16_t reg = (uint16_t)(0x340 + (address & 0x1F));
  return reg >= 0x353 ? status(c) : io_read(c, reg);
}

int cx4_irq_pending(const Cx4 *c) { return c ? c->s.irqPending : 0; }

// True when the chip will do nothing more by itself: locked, suspended without a duration, or
// halted. A timed suspension does not count, since it runs out.
int cx4_held(const Cx4 *c) {
  if (!c || busy(c)) return 0;
  const Cx4Io &io = c->s.io;
  return io.locked || (io.suspended && !io.suspendCycles) || (io.halted && !io.suspended);
}

void cx4_saveload(Cx4 *c, StateStream *stream) {
  // The state travels as raw bytes, so any change to the layout of Cx4State changes the saved
  // format. lastClock lies outside the block and has its own function.
  state_stream_xfer(stream, &c->s, sizeof c->s);
  // Values the chip cannot hold are brought into range, so even an
  // unchecked load stays inside its tables.
  Cx4State &s = c->s;
  s.core.programPage &= 0x7FFF;
  s.core.p &= 0x7FFF;
  s.io.programPage &= 0x7FFF;
  s.io.cachePage &= 1;
  s.io.cacheLock &= 3;
  s.io.romWait &= 7;
  s.io.ramWait &= 7;
  for (int i = 0; i < kCx4StackDepth; i++) s.stack[i] &= 0x7FFFFF;
  if (s.budget < -kCx4MaxStepCycles) s.budget = -kCx4MaxStepCycles;
  if (s.budget > kCx4MaxSavedBudget) s.budget = kCx4MaxSavedBudget;
  if (s.remainder >= kMasterHz) s.remainder = 0;
}

void cx4_saveload_clock(Cx4 *c, StateStream *stream) {
  if (c) state_stream_xfer(stream, &c->lastClock, sizeof c->lastClock);
}

int cx4_check_state(const uint8_t *b, size_t size, char *why, size_t whySize) {
  auto refuse = [&](const char *what, unsigned long v) {
    if (why && whySize) snprintf(why, whySize, "CX4 %s is %lu, out of range", what, v);
    return 0;
  };
  // The size is tested before the copy, which reads that many bytes from b. The reason text is
  // optional in every refusal.
  if (!b || size != kCx4StateSize) {
    if (why && whySize) snprintf(why, whySize, "CX4 block of %zu bytes, expected %d", size, (int)kCx4StateSize);
    return 0;
  }
  Cx4State s;  // a copy of the caller's own, so checks on several threads never meet
  memcpy(&s, b, sizeof s);
  const Cx4Core &r = s.core;
  const Cx4Io &io = s.io;
  if (r.programPage > 0x7FFF) return refuse("program page", r.programPage);
  if (r.p > 0x7FFF) return refuse("page register", r.p);
  if (io.programPage > 0x7FFF) return refuse("program page register", io.programPage);
  // The whole value may not fit the message's unsigned long, so the excess above bit 47 is
  // reported.
  if (r.mul > 0xFFFFFFFFFFFFull) return refuse("multiplier", (unsigned long)(r.mul >> 48));
  const uint32_t wide[] = {r.a, r.busData, r.romData, r.ramData, r.busAddr, r.dataPtr, io.pageTag[0],
                           io.pageTag[1], io.programBase, io.dmaSource, io.dmaTarget, io.busAddr};
  for (uint32_t v : wide)
    if (v > kMask24) return refuse("24-bit register", v);
  for (int i = 0; i < 16; i++)
    if (r.r[i] > kMask24) return refuse("general register", r.r[i]);
  for (int i = 0; i < kCx4StackDepth; i++)
    if (s.stack[i] > 0x7FFFFF) return refuse("stack entry", s.stack[i]);
  const uint8_t flags[] = {r.n, r.z, r.c, r.v, r.irqLine, io.halted, io.irqDisable, io.mapping, io.suspended,
                           io.cacheBusy, io.dmaBusy, io.cachePage, io.busRead, io.busWrite, io.locked,
                           s.irqPending};
  for (uint8_t v : flags)
    if (v > 1) return refuse("flag", v);
  // start_bus_transfer sets one direction and clears the other, so both at once cannot arise from
  // running.
  if (io.busRead && io.busWrite) return refuse("bus transfer direction", 3);
  if (io.cacheLock > 3) return refuse("cache lock", io.cacheLock);
  if (io.romWait > 7 || io.ramWait > 7) return refuse("wait state", io.romWait > 7 ? io.romWait : io.ramWait);
  if (io.suspendCycles > 32 * 7) return refuse("suspend duration", io.suspendCycles);
  if (io.busCountdown > 8) return refuse("bus countdown", io.busCountdown);
  if (s.remainder >= kMasterHz) return refuse("clock remainder", s.remainder);
  // A sync leaves the budget at or below 0; one step may overdraw it by its
  // whole cost. Outside that range the block is damaged.
  if (s.budget < -kCx4MaxStepCycles || s.budget > kCx4MaxSavedBudget) {
    if (why && whySize) snprintf(why, whySize, "CX4 cycle budget is %lld, out of range", (long long)s.budget);
    return 0;
  }
  return 1;
}

void cx4_irq_acknowledge(Cx4 *c) {
  // Leaves irqLine set, so the status byte keeps showing the interrupt until the S-CPU clears it
  // through a register.
  if (c) c->s.irqPending = 0;
}
int cx4_firmware_loaded(const Cx4 *c) { return c && c->firmwareLoaded; }

uint32_t cx4_run_ring_count(const Cx4 *c) {
  if (!c) return 0;
  return c->runStarts < kCx4RunRingSize ? (uint32_t)c->runStarts : (uint32_t)kCx4RunRingSize;
}

uint32_t cx4_run_ring_copy(const Cx4 *c, uint32_t *out, uint32_t max) {
  uint32_t held = cx4_run_ring_count(c);
  if (!out || !held) return 0;
  uint32_t n = max < held ? max : held;
  // Copies the newest n entries, oldest first. With 5 starts held and room for 3, first is 2 and
  // entries 2, 3 and 4 are copied.
  uint64_t first = c->runStarts - n;
  for (uint32_t i = 0; i < n; i++) out[i] = c->runRing[(first + i) % kCx4RunRingSize];
  return n;
}

uint64_t cx4_instructions_executed(const Cx4 *c) { return c ? c->instructions : 0; }
uint64_t cx4_rdrom_hits(const Cx4 *c) { return c ? c->rdromHits : 0; }
uint64_t cx4_rdrom_block_hits(const Cx4 *c, int block) {
  return c && block >= 0 && block < 4 ? c->rdromBlockHits[block] : 0;
}
uint32_t cx4_rdrom_distinct(const Cx4 *c) {
  if (!c) return 0;
  uint32_t n = 0;
  for (uint32_t w : c->rdromUsed) n += (uint32_t)__builtin_popcount(w);
  return n;
}
int cx4_rdrom_index_range(const Cx4 *c, uint32_t *lowest, uint32_t *highest) {
  // Without a lookup there is no range: the result is 0 and the outputs are left untouched.
  if (!c || !c->rdromHits) return 0;
  if (lowest) *lowest = c->rdromMin;
  if (highest) *highest = c->rdromMax;
  return 1;
}
int cx4_locked(const Cx4 *c) { return c && c->s.io.locked; }
void cx4_set_rdrom_statistics(Cx4 *c, int on) {
  // Switches just the data ROM counters; instructions and program starts are counted regardless.
  if (c) c->statistics = on ? 1 : 0;
}
// Reports the chip's own page loads, DMA and single transfers, not S-CPU accesses through cx4_read
// and cx4_write. A null observer turns reporting off; ctx is handed back with each call.
void cx4_set_bus_observer(Cx4 *c, Cx4BusObserver *observer, void *ctx) {
  if (!c) return;
  c->busObserver = observer;
  c->busObserverCtx = ctx;
}
