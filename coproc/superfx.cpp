// SuperFX: timing, memory, caches, plotter and the instruction set.
#include "coproc/superfx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/state_stream.h"

namespace {

inline bool pow2(uint32_t n) { return n && !(n & (n - 1)); }

// Index of a byte of an area of `size` bytes, or -1 without the area.
inline int64_t wrap(uint32_t off, uint32_t size, uint32_t mask) {
  // Without the area there is no index. A mask of 0 means the size is no power of two (or is 1),
  // and the slower modulo mirrors the area instead.
  if (!size) return -1;
  return mask ? (off & mask) : (off % size);
}

// Cost of one ROM or RAM access, in the same units as debt; the clsr setting makes it cheaper.
inline uint32_t access_cost(const SuperFx *c) { return c->s.clsr ? 5 : 6; }
inline uint32_t cache_cost(const SuperFx *c) { return c->s.clsr ? 1 : 2; }

uint8_t rom_byte(const SuperFx *c, uint32_t off) {
  int64_t i = wrap(off, c->romSize, c->romMask);
  return i < 0 ? 0 : c->rom[i];
}

uint8_t ram_byte(SuperFx *c, uint32_t off) {
  int64_t i = wrap(off, c->ramSize, c->ramMask);
  // Counted even when there is no RAM and the read returns 0.
  c->ramReads++;
  return i < 0 ? 0 : c->ram[i];
}

void ram_store(SuperFx *c, uint32_t off, uint8_t v) {
  int64_t i = wrap(off, c->ramSize, c->ramMask);
  c->ramWrites++;
  if (i >= 0) c->ram[i] = v;
}

// The GSU's view of the cartridge (no cost).
uint8_t bus_read(SuperFx *c, uint8_t bank, uint16_t addr) {
  bank &= 0x7F;
  if (bank <= 0x3F) {
    uint32_t a = (uint32_t)bank << 16 | addr;
    // Drops address bit 15 and closes the gap, giving 32 KiB per bank. Bank $01 at $8000 becomes
    // offset 0x8000, and both halves of a bank show the same bytes.
    return rom_byte(c, (a & 0x7FFF) | ((a >> 1) & 0x1F8000));
  }
  if (bank <= 0x5F) return rom_byte(c, (uint32_t)(bank - 0x40) << 16 | addr);
  if (bank == 0x70 || bank == 0x71) return ram_byte(c, (uint32_t)(bank & 1) << 16 | addr);
  return 0;
}

// Every cost of the chip passes here: the debt and both buffers count down.
void tick(SuperFx *c, uint32_t cost) {
  SuperFxState &s = c->s;
  // Debt is the time the chip may still spend. An instruction is not cut short, so this can go
  // below zero, and the next sync makes up for it.
  s.debt -= cost;
  if (s.romCountdown) {
    if (s.romCountdown <= cost) {
      s.romCountdown = 0;
      s.sfr &= ~kSfrR;
      // The byte is read when the countdown ends, using rombr and R14 as they are then. Code that
      // changes rombr has to wait for the fetch first.
      s.romByte = bus_read(c, s.rombr, s.r[14].v);
    } else {
      s.romCountdown -= cost;
    }
  }
  if (s.ramCountdown) {
    if (s.ramCountdown <= cost) {
      s.ramCountdown = 0;
      // A buffered store reaches RAM here, in the bank rambr selects at this moment, which is why
      // a RAM bank change waits first.
      ram_store(c, (uint32_t)(s.rambr & 1) << 16 | s.ramBufAddr, s.ramBufByte);
    } else {
      s.ramCountdown -= cost;
    }
  }
}

inline void wait_rom(SuperFx *c) {
  // Ticking exactly the remaining count finishes the fetch; with nothing pending the wait is free.
  if (c->s.romCountdown) tick(c, c->s.romCountdown);
}
inline void wait_ram(SuperFx *c) {
  if (c->s.ramCountdown) tick(c, c->s.ramCountdown);
}

void start_rom_fetch(SuperFx *c) {
  c->s.sfr |= kSfrR;
  // The R flag marks a fetch in progress and is cleared by tick. Starting again while one is
  // pending restarts the countdown.
  c->s.romCountdown = access_cost(c);
}

inline void invalidate_cache(SuperFx *c) { memset(c->s.lineValid, 0, sizeof c->s.lineValid); }

uint8_t fetch(SuperFx *c, uint16_t pc) {
  SuperFxState &s = c->s;
  // Distance from the cache base, wrapping at 16 bits, so an address below the base comes out
  // large and misses the window.
  uint16_t off = (uint16_t)(pc - s.cbr);
  if (off < 512) {
    unsigned line = off >> 4;
    // A miss fills the whole 16-byte line and pays for 16 accesses; later fetches from it cost
    // only the cache price.
    if (!s.lineValid[line]) {
      uint16_t base = (uint16_t)(s.cbr + (line << 4));
      for (int i = 0; i < 16; i++) {
        tick(c, access_cost(c));
        s.cache[(base + i) & 0x1FF] = bus_read(c, s.pbr, (uint16_t)(base + i));
      }
      s.lineValid[line] = 1;
    }
    tick(c, cache_cost(c));
    return s.cache[pc & 0x1FF];
  }
  // Outside the cache the code shares the bus with the buffers, so a pending ROM fetch or RAM
  // store must finish before this access.
  if (s.pbr < 0x60) wait_rom(c);
  else wait_ram(c);
  tick(c, access_cost(c));
  return bus_read(c, s.pbr, pc);
}

// The next byte of the instruction stream (an operand).
inline uint8_t operand(SuperFx *c) {
  SuperFxState &s = c->s;
  uint8_t v = s.pipeline;
  // R15 is raised directly, not through set_reg, so step still sees no jump and adds its own
  // increment afterwards.
  s.r[15].v++;
  s.pipeline = fetch(c, s.r[15].v);
  return v;
}

inline void set_reg(SuperFx *c, int n, uint16_t v) {
  c->s.r[n].v = v;
  // step reads this mark: a written R14 starts a ROM fetch, and a written R15 keeps it from being
  // incremented.
  c->s.r[n].written = 1;
}

inline void flags_sz(SuperFx *c, uint16_t v) {
  uint16_t &f = c->s.sfr;
  f = (uint16_t)((f & ~(kSfrS | kSfrZ)) | (v & 0x8000 ? kSfrS : 0) | (v ? 0 : kSfrZ));
}
inline void flag(SuperFx *c, uint16_t bit, bool on) {
  if (on) c->s.sfr |= bit;
  else c->s.sfr &= (uint16_t)~bit;
}

inline void reset_prefix(SuperFx *c) {
  // Prefixes last for one instruction. Afterwards source and destination fall back to R0.
  c->s.sfr &= (uint16_t)~(kSfrAlt1 | kSfrAlt2 | kSfrB);
  c->s.src = c->s.dst = 0;
}

// RAM reads and writes of loads and stores.
uint8_t load_byte(SuperFx *c, uint16_t addr) {
  // A buffered store must land first, or a load from the same address would see the old byte.
  wait_ram(c);
  tick(c, access_cost(c));
  return ram_byte(c, (uint32_t)(c->s.rambr & 1) << 16 | addr);
}
uint16_t load_word(SuperFx *c, uint16_t addr) {
  // Remembered for opcode 0x90, which stores back to the last address used.
  c->s.ramAddr = addr;
  uint8_t lo = load_byte(c, addr);
  // The high byte comes from the address with bit 0 flipped, not from the next one: a word at
  // 0x1001 has its high byte at 0x1000.
  uint8_t hi = load_byte(c, addr ^ 1);
  return (uint16_t)(lo | hi << 8);
}
void store_byte(SuperFx *c, uint16_t addr, uint8_t v) {
  // The buffer holds one byte, so a second store waits for the first. After that the chip goes on
  // while tick counts the write down.
  wait_ram(c);
  c->s.ramBufAddr = addr;
  c->s.ramBufByte = v;
  c->s.ramCountdown = access_cost(c);
}
void store_word(SuperFx *c, uint16_t addr, uint16_t v) {
  c->s.ramAddr = addr;
  store_byte(c, addr, (uint8_t)v);
  store_byte(c, addr ^ 1, (uint8_t)(v >> 8));
}

uint8_t colour_through_por(const SuperFx *c, uint8_t v) {
  uint8_t por = c->s.por, colr = c->s.colr;
  // The high nibble of colr is kept in both modes, and bit 2 takes precedence. With colr 0x50 and
  // v 0xA7, bit 2 gives 0x5A and bit 3 gives 0x57.
  if (por & 0x04) return (uint8_t)((colr & 0xF0) | (v >> 4 & 0x0F));
  if (por & 0x08) return (uint8_t)((colr & 0xF0) | (v & 0x0F));
  return v;
}

// ---- plotter ----

inline int bit_planes(const SuperFx *c) {
  static const int kPlanes[4] = {2, 4, 4, 8};
  return kPlanes[c->s.scmr & 3];
}

uint32_t tile_address(const SuperFx *c, unsigned x, unsigned y) {
  static const uint32_t kTileBytes[4] = {16, 32, 32, 64};
  const SuperFxState &s = c->s;
  // The height code is split over two bits of scmr, bit 5 being the high one. Code 3 selects the
  // layout below, so kColumn needs just three entries.
  unsigned height = (s.scmr >> 5 & 1) * 2 + (s.scmr >> 2 & 1);
  uint32_t tile;
  if ((s.por & 0x10) || height == 3) {
    // Four 128 x 128 pixel blocks of 16 x 16 tiles; x bit 7 adds 256 and y bit 7 adds 512. Pixel
    // (136, 8) is tile 256 + 16 + 1 = 273.
    tile = (y >> 3 & 0xF) << 4 | (x >> 3 & 0xF) | (x >> 7 & 1) << 8 | (y >> 7 & 1) << 9;
  } else {
    static const uint32_t kColumn[3] = {16, 20, 24};
    // Tiles are numbered down each column, 16, 20 or 24 to a column. With 16, pixel (8, 16) is in
    // tile 2 + 16 = 18.
    tile = (y >> 3) + (x >> 3) * kColumn[height];
  }
  return (uint32_t)s.scbr * 1024 + (y & 7) * 2 + tile * kTileBytes[s.scmr & 3];
}

void flush_pixels(SuperFx *c, SuperFxPixelCache &pc) {
  if (!pc.pending) return;
  // Undoes the packing done in plot: y from bit 5 up, the eight-pixel column below it.
  unsigned y = pc.key >> 5, x = (pc.key & 31) << 3;
  uint32_t base = tile_address(c, x, y);
  int planes = bit_planes(c);
  for (int p = 0; p < planes; p++) {
    // Planes lie in pairs, the two bytes of a row side by side and each pair 16 bytes after the
    // last. Plane 5 is at 2 * 16 + 1 = 33.
    uint32_t a = base + (uint32_t)(p >> 1) * 16 + (p & 1);
    uint8_t v = 0;
    for (int b = 0; b < 8; b++) v |= (uint8_t)((pc.colour[b] >> p & 1) << b);
    // When some of the eight pixels are missing, the old byte is read to keep them, which costs a
    // second access per plane. A full row skips that read.
    if (pc.pending != 0xFF) {
      tick(c, access_cost(c));
      uint8_t old = ram_byte(c, a);
      v = (uint8_t)((old & ~pc.pending) | (v & pc.pending));
    }
    tick(c, access_cost(c));
    ram_store(c, a, v);
  }
  pc.pending = 0;
}

void plot(SuperFx *c) {
  SuperFxState &s = c->s;
  unsigned x = s.r[1].v & 0xFF, y = s.r[2].v & 0xFF;
  uint8_t colour = s.colr;
  bool eight = (s.scmr & 3) == 3;
  // Dithering: where x + y is odd the high nibble of colr is drawn, elsewhere the low one. The
  // 8-bit mode ignores this setting.
  if ((s.por & 0x02) && !eight) {
    if ((x ^ y) & 1) colour >>= 4;
    colour &= 0x0F;
  }
  bool transparent = false;
  // With por bit 0 clear, colour 0 is transparent and not drawn, although R1 still advances. In
  // 8-bit mode por bit 3 limits the test to the low nibble.
  if (!(s.por & 0x01)) {
    if (eight) transparent = (s.por & 0x08) ? !(colour & 0x0F) : !colour;
    else transparent = !(colour & 0x0F);
  }
  if (!transparent) {
    uint16_t key = (uint16_t)(y << 5 | x >> 3);
    // pixB gathers the current row of eight and pixA holds the one before. On moving to another
    // row, pixA has to be written out before pixB can take its place.
    if (s.pixB.key != key) {
      flush_pixels(c, s.pixA);
      s.pixA = s.pixB;
      s.pixB.key = key;
      s.pixB.pending = 0;
    }
    // Slot 7 is the leftmost pixel, matching the bit order of the plane bytes.
    unsigned i = 7 - (x & 7);
    s.pixB.colour[i] = colour;
    s.pixB.pending |= (uint8_t)(1 << i);
    if (s.pixB.pending == 0xFF) {
      flush_pixels(c, s.pixA);
      s.pixA = s.pixB;
      // Real keys reach at most 255 << 5 | 31 = 0x1FFF, so 0xFFFF matches no row and the next
      // pixel starts a new one.
      s.pixB.key = 0xFFFF;
      s.pixB.pending = 0;
    }
  }
  set_reg(c, 1, (uint16_t)(s.r[1].v + 1));
}

uint8_t read_pixel(SuperFx *c) {
  SuperFxState &s = c->s;
  // Both caches must be in RAM before the pixel is read. The older goes first, so that newer
  // pixels win if both hold the same row.
  flush_pixels(c, s.pixA);
  flush_pixels(c, s.pixB);
  unsigned x = s.r[1].v & 0xFF, y = s.r[2].v & 0xFF;
  uint32_t base = tile_address(c, x, y);
  uint8_t v = 0;
  for (int p = 0; p < bit_planes(c); p++) {
    tick(c, access_cost(c));
    uint8_t b = ram_byte(c, base + (uint32_t)(p >> 1) * 16 + (p & 1));
    v |= (uint8_t)((b >> (7 - (x & 7)) & 1) << p);
  }
  return v;
}

// ---- instructions ----

inline bool branch_taken(uint16_t f, uint8_t op) {
  bool z = f & kSfrZ, cy = f & kSfrCy, sg = f & kSfrS, ov = f & kSfrOv;
  switch (op) {
    case 0x05: return true;
    // After a compare, equal sign and overflow mean the first operand was greater or equal as a
    // signed number; the next case is the opposite.
    case 0x06: return sg == ov;
    case 0x07: return sg != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !sg;
    case 0x0B: return sg;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

void execute(SuperFx *c, uint8_t op) {
  SuperFxState &s = c->s;
  // Prefix state and source are captured before the opcode runs, so changes it makes to registers
  // or flags cannot alter its own inputs.
  const unsigned alt = s.sfr >> 8 & 3;
  const uint16_t rs = s.r[s.src].v;
  const int d = s.dst;
  const int n = op & 15;
  auto result = [&](uint16_t v) {
    set_reg(c, d, v);
    flags_sz(c, v);
  };
  switch (op >> 4) {
    case 0x0:
      switch (op) {
        case 0x00:  // STOP
          s.sfr &= (uint16_t)~kSfrGo;
          if (!(s.cfgr & 0x80)) {
            s.irq = 1;
            s.sfr |= kSfrIrq;
          }
          // Opcode 0x01 does nothing, so the chip starts its next run with a harmless step while
          // the new R15 is being fetched.
          s.pipeline = 0x01;
          break;
        case 0x01: break;
        case 0x02:
          // Naming the same base again keeps the filled lines; a new base empties the cache.
          if ((s.r[15].v & 0xFFF0) != s.cbr) {
            s.cbr = s.r[15].v & 0xFFF0;
            invalidate_cache(c);
          }
          break;
        case 0x03:
          flag(c, kSfrCy, rs & 1);
          result(rs >> 1);
          break;
        case 0x04: {
          // Worked out before the flag changes, because the old carry is shifted in while bit 15
          // becomes the new one.
          uint16_t v = (uint16_t)(rs << 1 | (s.sfr & kSfrCy ? 1 : 0));
          flag(c, kSfrCy, rs & 0x8000);
          result(v);
          break;
        }
        default: {
          int8_t off = (int8_t)operand(c);
          // The offset counts from the byte after the operand. That byte is already in the
          // pipeline, so it runs even when the branch is taken. A branch at 0x8000 with offset -2
          // returns to 0x8000.
          if (branch_taken(s.sfr, op)) set_reg(c, 15, (uint16_t)(s.r[15].v + off));
          break;
        }
      }
      reset_prefix(c);
      return;
    case 0x1:  // TO / MOVE
      // After WITH this is a move that ends the prefix. Otherwise it picks the destination and
      // returns without clearing, so earlier prefixes still apply to the next opcode.
      if (s.sfr & kSfrB) {
        set_reg(c, n, rs);
        reset_prefix(c);
      } else {
        s.dst = (uint8_t)n;
      }
      return;
    case 0x2:  // WITH
      s.src = s.dst = (uint8_t)n;
      s.sfr |= kSfrB;
      return;
    case 0x3:
      if (n <= 11) {
        if (alt & 1) {
          s.ramAddr = s.r[n].v;
          store_byte(c, s.r[n].v, (uint8_t)rs);
        } else {
          store_word(c, s.r[n].v, rs);
        }
        reset_prefix(c);
      } else if (n == 12) {  // LOOP
        // Counts R12 down and jumps to R13 until it reaches 0. Starting from 0 it wraps to 0xFFFF
        // and goes on.
        uint16_t v = (uint16_t)(s.r[12].v - 1);
        set_reg(c, 12, v);
        flags_sz(c, v);
        if (v) set_reg(c, 15, s.r[13].v);
        reset_prefix(c);
      } else {  // ALT1, ALT2, ALT3: prefixes, so B stays for a following TO or FROM
        // The bits are ORed in, so ALT1 followed by ALT2 acts like ALT3.
        s.sfr |= (uint16_t)((n - 12) << 8);
      }
      return;
    case 0x4:
      if (n <= 11) {
        if (alt & 1) {
          s.ramAddr = s.r[n].v;
          set_reg(c, d, load_byte(c, s.r[n].v));
        } else {
          set_reg(c, d, load_word(c, s.r[n].v));
        }
      } else if (n == 12) {
        if (alt & 1) {
          uint8_t v = read_pixel(c);
          set_reg(c, d, v);
          flags_sz(c, v);
        } else {
          plot(c);
        }
      } else if (n == 13) {
        result((uint16_t)(rs >> 8 | rs << 8));
      } else if (n == 14) {
        if (alt & 1) s.por = rs & 0x1F;
        else s.colr = colour_through_por(c, (uint8_t)rs);
      } else {
        result((uint16_t)~rs);
      }
      reset_prefix(c);
      return;
    case 0x5: {
      uint32_t b = (alt & 2) ? (uint32_t)n : s.r[n].v;
      uint32_t r = rs + b + ((alt & 1) && (s.sfr & kSfrCy) ? 1 : 0);
      // Overflow: both operands have the same sign and the result has the other. 0x7FFF + 1 =
      // 0x8000 sets it.
      flag(c, kSfrOv, ~(rs ^ b) & (rs ^ r) & 0x8000);
      flag(c, kSfrCy, r >= 0x10000);
      result((uint16_t)r);
      reset_prefix(c);
      return;
    }
    case 0x6: {
      // Here mode 3 is a compare with a register, so the immediate form is mode 2 alone, unlike
      // addition, where either mode with bit 1 set is immediate.
      uint32_t b = alt == 2 ? (uint32_t)n : s.r[n].v;
      int32_t r = (int32_t)rs - (int32_t)b - (alt == 1 && !(s.sfr & kSfrCy) ? 1 : 0);
      flag(c, kSfrOv, (rs ^ b) & (rs ^ (uint32_t)r) & 0x8000);
      // Carry means no borrow: 5 - 3 sets it, 3 - 5 clears it. Mode 1 subtracts one more when it
      // is clear.
      flag(c, kSfrCy, r >= 0);
      if (alt == 3) flags_sz(c, (uint16_t)r);
      else result((uint16_t)r);
      reset_prefix(c);
      return;
    }
    case 0x7:
      if (n == 0) {
        uint16_t v = (uint16_t)((s.r[7].v & 0xFF00) | (s.r[8].v >> 8));
        set_reg(c, d, v);
        // These flags test the top bits of both bytes. For 0x1234 sign and overflow are clear,
        // carry is set by 0x0020, and Z is set because a high nibble is nonzero, not because the
        // value is zero.
        flag(c, kSfrS, v & 0x8080);
        flag(c, kSfrOv, v & 0xC0C0);
        flag(c, kSfrCy, v & 0xE0E0);
        flag(c, kSfrZ, v & 0xF0F0);
      } else {
        uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
        result((alt & 1) ? (uint16_t)(rs & ~b) : (uint16_t)(rs & b));
      }
      reset_prefix(c);
      return;
    case 0x8: {
      uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
      uint16_t v = (alt & 1) ? (uint16_t)((uint8_t)rs * (uint8_t)b)
                             : (uint16_t)((int8_t)rs * (int8_t)b);
      result(v);
      // The extra cost drops out when cfgr bit 5 selects the fast multiplier.
      if (!(s.cfgr & 0x20)) tick(c, s.clsr ? 1 : 2);
      reset_prefix(c);
      return;
    }
    case 0x9:
      switch (n) {
        case 0x0: store_word(c, s.ramAddr, rs); break;
        // R15 already points at the byte after this opcode, so R11 becomes that address plus 1 to
        // 4, a return point beyond the jump that follows.
        case 0x1: case 0x2: case 0x3: case 0x4: set_reg(c, 11, (uint16_t)(s.r[15].v + n)); break;
        case 0x5: result((uint16_t)(int16_t)(int8_t)rs); break;
        case 0x6: {
          flag(c, kSfrCy, rs & 1);
          uint16_t v = (uint16_t)((int16_t)rs >> 1);
          // An arithmetic shift leaves -1 at -1; the ALT1 form rounds this one value to 0.
          if ((alt & 1) && rs == 0xFFFF) v = 0;
          result(v);
          break;
        }
        case 0x7: {
          uint16_t v = (uint16_t)(rs >> 1 | (s.sfr & kSfrCy ? 0x8000 : 0));
          flag(c, kSfrCy, rs & 1);
          result(v);
          break;
        }
        case 0xE: {
          uint16_t v = rs & 0xFF;
          set_reg(c, d, v);
          flag(c, kSfrS, v & 0x80);
          flag(c, kSfrZ, !v);
          break;
        }
        case 0xF: {
          int32_t p = (int32_t)(int16_t)rs * (int16_t)s.r[6].v;
          uint16_t hi = (uint16_t)((uint32_t)p >> 16);
          if (alt & 1) set_reg(c, 4, (uint16_t)p);  // with R4 as destination the high word wins
          set_reg(c, d, hi);
          // Carry takes bit 15 of the product, the highest bit lost from the high word, which a
          // program can add back to round.
          flag(c, kSfrCy, p & 0x8000);
          flag(c, kSfrS, p < 0);
          flag(c, kSfrZ, !hi);
          uint32_t cost = s.clsr ? ((s.cfgr & 0x20) ? 3 : 7) : ((s.cfgr & 0x20) ? 6 : 14);
          tick(c, cost);
          break;
        }
        default:  // JMP / LJMP
          if (alt & 1) {
            // The long form takes the bank from Rn and the address from the source register.
            // Cached lines belong to the old bank, so the base moves and the cache is emptied.
            s.pbr = s.r[n].v & 0x7F;
            set_reg(c, 15, rs);
            s.cbr = rs & 0xFFF0;
            invalidate_cache(c);
          } else {
            set_reg(c, 15, s.r[n].v);
          }
          break;
      }
      reset_prefix(c);
      return;
    case 0xA: {
      uint8_t imm = operand(c);
      if (alt == 1) {
        // The byte is doubled, so the short form reaches even addresses 0 to 0x1FE: 0x80 means
        // address 0x100.
        set_reg(c, n, load_word(c, (uint16_t)(imm << 1)));
      } else if (alt == 2) {
        store_word(c, (uint16_t)(imm << 1), s.r[n].v);
      } else {
        set_reg(c, n, (uint16_t)(int16_t)(int8_t)imm);
      }
      reset_prefix(c);
      return;
    }
    case 0xB:  // FROM / MOVES
      if (s.sfr & kSfrB) {
        uint16_t v = s.r[n].v;
        set_reg(c, d, v);
        flag(c, kSfrOv, v & 0x80);
        flags_sz(c, v);
        reset_prefix(c);
      } else {
        s.src = (uint8_t)n;
      }
      return;
    case 0xC:
      if (n == 0) {
        uint16_t v = rs >> 8;
        set_reg(c, d, v);
        flag(c, kSfrS, v & 0x80);
        flag(c, kSfrZ, !v);
      } else {
        uint16_t b = (alt & 2) ? (uint16_t)n : s.r[n].v;
        result((alt & 1) ? (uint16_t)(rs ^ b) : (uint16_t)(rs | b));
      }
      reset_prefix(c);
      return;
    case 0xD:
      if (n < 15) {
        uint16_t v = (uint16_t)(s.r[n].v + 1);
        set_reg(c, n, v);
        flags_sz(c, v);
      } else if (alt == 2) {
        // A store still in the buffer must land in the old bank before rambr changes.
        wait_ram(c);
        s.rambr = rs & 1;
      } else if (alt == 3) {
        // The pending fetch reads through rombr when it completes, so it has to finish with the
        // old bank.
        wait_rom(c);
        s.rombr = rs & 0x7F;
      } else {
        wait_rom(c);
        s.colr = colour_through_por(c, s.romByte);
      }
      reset_prefix(c);
      return;
    case 0xE:
      if (n < 15) {
        uint16_t v = (uint16_t)(s.r[n].v - 1);
        set_reg(c, n, v);
        flags_sz(c, v);
      } else {
        // romByte is valid only once the fetch started by the last R14 write has finished.
        wait_rom(c);
        uint8_t b = s.romByte;
        uint16_t v;
        switch (alt) {
          case 0: v = b; break;
          case 1: v = (uint16_t)(b << 8 | (rs & 0xFF)); break;
          case 2: v = (uint16_t)((rs & 0xFF00) | b); break;
          default: v = (uint16_t)(int16_t)(int8_t)b; break;
        }
        set_reg(c, d, v);
      }
      reset_prefix(c);
      return;
    default: {  // 0xF: IWT / LM / SM
      uint8_t lo = operand(c);
      uint8_t hi = operand(c);
      uint16_t w = (uint16_t)(lo | hi << 8);
      if (alt == 1) set_reg(c, n, load_word(c, w));
      else if (alt == 2) store_word(c, w, s.r[n].v);
      else set_reg(c, n, w);
      reset_prefix(c);
      return;
    }
  }
}

void step(SuperFx *c) {
  SuperFxState &s = c->s;
  if (!(s.sfr & kSfrGo)) {
    tick(c, 6);
    return;
  }
  // CPU register writes set these marks too; clearing them first means they report this
  // instruction alone.
  s.r[14].written = 0;
  s.r[15].written = 0;
  uint8_t op = s.pipeline;
  // A ring of the latest instructions. The mask works only while kSuperFxTraceSize is a power of
  // two.
  SuperFxTraceEntry &t = c->trace[c->instructions & (kSuperFxTraceSize - 1)];
  t.number = c->instructions++;
  t.sfrPc = (uint32_t)s.sfr << 16 | s.r[15].v;
  t.opPbr = (uint32_t)op << 8 | s.pbr;
  // The following byte is fetched before the opcode runs, so a jump takes effect one opcode late.
  s.pipeline = fetch(c, s.r[15].v);
  execute(c, op);
  if (s.r[14].written) start_rom_fetch(c);
  if (!s.r[15].written) s.r[15].v++;
  s.r[14].written = 0;
  s.r[15].written = 0;
}

void init_state(SuperFx *c) {
  memset(&c->s, 0, sizeof c->s);
  c->s.vcr = 4;
  c->s.pipeline = 0x01;
  c->s.pixA.key = c->s.pixB.key = 0xFFFF;
}

}  // namespace

SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  SuperFx *c = (SuperFx *)calloc(1, sizeof(SuperFx));
  if (!c) return nullptr;
  c->rom = rom;
  c->romSize = rom ? romSize : 0;
  c->romMask = pow2(c->romSize) ? c->romSize - 1 : 0;
  c->ram = ram;
  c->ramSize = ram ? ramSize : 0;
  c->ramMask = pow2(c->ramSize) ? c->ramSize - 1 : 0;
  init_state(c);
  return c;
}

void superfx_destroy(SuperFx *c) { free(c); }

void superfx_reset(SuperFx *c) {
  if (!c) return;
  // Clears registers, cache and buffers, but keeps the ROM and RAM pointers and the enhancement
  // mode.
  init_state(c);
  c->instructions = 0;
  memset(c->trace, 0, sizeof c->trace);
  c->ramReads = c->ramWrites = 0;
}

void superfx_sync(SuperFx *c, uint64_t clock) {
  SuperFxState &s = c->s;
  // A clock that runs backwards, as after loading a state, just sets a new starting point.
  if (clock < s.lastClock) {
    s.debt = 0;
    s.lastClock = clock;
    return;
  }
  // A clock far ahead of the last one (a damaged state's last clock) owes at
  // most the cap, and the sum cannot overflow.
  const uint64_t gap = clock - s.lastClock;
  s.debt = gap >= (uint64_t)(kSuperFxMaxDebt - s.debt) ? (int64_t)kSuperFxMaxDebt : s.debt + (int64_t)gap;
  s.lastClock = clock;
  if (!(s.sfr & kSfrGo)) {
    // Idle steps of 6 each.
    if (s.debt >= 6) {
      int64_t steps = s.debt / 6;
      if (steps > kSuperFxMaxStepsPerSync) steps = kSuperFxMaxStepsPerSync;
      // With both buffers idle the steps change nothing but the debt, so they are taken in one
      // subtraction: a debt of 20 pays for three steps and leaves 2. A pending buffer needs real
      // ticks to finish.
      if (!s.romCountdown && !s.ramCountdown) s.debt -= steps * 6;
      else
        for (int64_t i = 0; i < steps; i++) tick(c, 6);
    }
    return;
  }
  // The cap bounds the work of one call; unspent debt stays for the next.
  for (int i = 0; s.debt >= 6 && i < kSuperFxMaxStepsPerSync; i++) step(c);
}

uint8_t superfx_cpu_read_io(SuperFx *c, uint16_t a) {
  SuperFxState &s = c->s;
  // Adding cbr turns the window offset into the address-based index that fetch uses.
  if (a >= 0x3100 && a <= 0x32FF) return s.cache[(a - 0x3100 + s.cbr) & 0x1FF];
  if (a >= 0x3000 && a <= 0x301F) {
    uint16_t v = s.r[(a >> 1) & 15].v;
    return (uint8_t)(a & 1 ? v >> 8 : v);
  }
  switch (a) {
    case 0x3030: return (uint8_t)s.sfr;
    case 0x3031: {
      // Reading this byte acknowledges the interrupt. The value is taken first, so the reader gets
      // the flags as they were.
      uint8_t v = (uint8_t)(s.sfr >> 8);
      s.sfr &= (uint16_t)~kSfrIrq;
      s.irq = 0;
      return v;
    }
    case 0x3034: return s.pbr;
    case 0x3036: return s.rombr;
    case 0x303B: return s.vcr;
    case 0x303C: return s.rambr;
    case 0x303E: return (uint8_t)s.cbr;
    case 0x303F: return (uint8_t)(s.cbr >> 8);
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx *c, uint16_t a, uint8_t v) {
  SuperFxState &s = c->s;
  if (a >= 0x3100 && a <= 0x32FF) {
    unsigned off = a - 0x3100;
    s.cache[(off + s.cbr) & 0x1FF] = v;
    // A line becomes valid when its last byte is written, so the CPU must upload each 16-byte line
    // with that byte last.
    if ((off & 15) == 15) s.lineValid[off >> 4] = 1;
    return;
  }
  if (a >= 0x3000 && a <= 0x301F) {
    int n = (a >> 1) & 15;
    uint16_t &r = s.r[n].v;
    r = a & 1 ? (uint16_t)((r & 0x00FF) | v << 8) : (uint16_t)((r & 0xFF00) | v);
    s.r[n].written = 1;
    if (n == 14) start_rom_fetch(c);
    // Writing the high byte of R15 starts the chip, so the low byte and the other registers have
    // to be set before it.
    if (a == 0x301F) s.sfr |= kSfrGo;
    return;
  }
  switch (a) {
    case 0x3030: {
      bool was = s.sfr & kSfrGo;
      s.sfr = (uint16_t)((s.sfr & 0xFF00) | v);
      // When the CPU stops a running chip, the cache base returns to 0 and cached code is dropped.
      if (was && !(s.sfr & kSfrGo)) {
        s.cbr = 0;
        invalidate_cache(c);
      }
      break;
    }
    case 0x3031: s.sfr = (uint16_t)((s.sfr & 0x00FF) | v << 8); break;
    case 0x3033: s.bramr = v & 1; break;
    case 0x3034:
      s.pbr = v & 0x7F;
      invalidate_cache(c);
      break;
    case 0x3037: s.cfgr = v & 0xA0; break;
    case 0x3038: s.scbr = v; break;
    case 0x3039: s.clsr = v & 1; break;
    case 0x303A: s.scmr = v & 0x3F; break;
    default: break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx *c, uint32_t offset) {
  // While the chip runs and owns the ROM, the CPU sees a fixed pattern chosen by the low four
  // offset bits. Offsets ending in A and B give 8 and 1, the word 0x0108, so interrupt vectors
  // still lead to known addresses.
  if ((c->s.sfr & kSfrGo) && (c->s.scmr & 0x10)) {
    static const uint8_t kPattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    return kPattern[offset & 15];
  }
  return rom_byte(c, offset);
}

uint8_t superfx_cpu_read_ram(SuperFx *c, uint32_t offset, uint8_t openBus) {
  if ((c->s.sfr & kSfrGo) && (c->s.scmr & 0x08)) return openBus;
  int64_t i = wrap(offset, c->ramSize, c->ramMask);
  return i < 0 ? openBus : c->ram[i];
}

void superfx_cpu_write_ram(SuperFx *c, uint32_t offset, uint8_t v) {
  int64_t i = wrap(offset, c->ramSize, c->ramMask);
  if (i >= 0) c->ram[i] = v;
}

void superfx_saveload(SuperFx *c, StateStream *stream) {
  // The state is the raw struct, so any change to its layout changes the saved format.
  state_stream_xfer(stream, &c->s, sizeof c->s);
  // Values a state cannot hold on the chip are brought into range, so even
  // an unchecked load stays inside the chip's tables.
  SuperFxState &s = c->s;
  s.src &= 15;
  s.dst &= 15;
  s.rambr &= 1;
  s.pbr &= 0x7F;
  for (uint8_t &v : s.lineValid) v = v ? 1 : 0;
  if (s.romCountdown > kSuperFxMaxCountdown) s.romCountdown = kSuperFxMaxCountdown;
  if (s.ramCountdown > kSuperFxMaxCountdown) s.ramCountdown = kSuperFxMaxCountdown;
  if (s.debt > kSuperFxMaxDebt) s.debt = kSuperFxMaxDebt;
  if (s.debt < -kSuperFxMaxOverdraft) s.debt = -kSuperFxMaxOverdraft;
}

int superfx_check_state(const uint8_t *b, size_t size, char *why, size_t whySize) {
  auto refuse = [&](const char *what, unsigned v) {
    // The text is written only if the caller gave a buffer; the 0 returned lets each check below
    // refuse in one statement.
    if (why && whySize) snprintf(why, whySize, "SuperFX %s is %u, out of range", what, v);
    return 0;
  };
  if (!b || size != kSuperFxStateSize) {
    if (why && whySize) snprintf(why, whySize, "SuperFX block of %zu bytes, expected %d", size, (int)kSuperFxStateSize);
    return 0;
  }
  SuperFxState s;
  memcpy(&s, b, sizeof s);
  if (s.src > 15) return refuse("source register", s.src);
  if (s.dst > 15) return refuse("destination register", s.dst);
  if (s.rambr > 1) return refuse("RAM bank", s.rambr);
  if (s.pbr > 0x7F) return refuse("program bank", s.pbr);
  for (int i = 0; i < 32; i++)
    if (s.lineValid[i] > 1) return refuse("cache line flag", s.lineValid[i]);
  if (s.romCountdown > kSuperFxMaxCountdown) return refuse("ROM buffer countdown", s.romCountdown);
  if (s.ramCountdown > kSuperFxMaxCountdown) return refuse("RAM buffer countdown", s.ramCountdown);
  // Debt is signed and 64 bits wide, so it gets its own message instead of going through refuse.
  if (s.debt > kSuperFxMaxDebt || s.debt < -kSuperFxMaxOverdraft) {
    if (why && whySize) snprintf(why, whySize, "SuperFX clock debt is %lld, out of range", (long long)s.debt);
    return 0;
  }
  return 1;
}

void superfx_set_enhancement_mode(SuperFx *c, int mode) {
  // Modes 0 to 2 are accepted; any other number selects 0.
  if (c) c->enhancementMode = (uint8_t)(mode >= 0 && mode < 3 ? mode : 0);
}
int superfx_enhancement_mode(const SuperFx *c) { return c ? c->enhancementMode : 0; }
int superfx_irq_pending(const SuperFx *c) { return c && c->s.irq; }
int superfx_held(const SuperFx *c) { return c && !(c->s.sfr & kSfrGo); }
