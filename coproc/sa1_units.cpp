// SA-1 data units: normal DMA, character conversion (type 1 on S-CPU reads
// of BW-RAM, type 2 one bitmap-register row at a time), the multiply /
// divide / multiply-accumulate unit and the variable-length bit reader.
// Each runs to completion inside the register access that starts it.
#include <cstdint>

#include "coproc/sa1.h"

namespace {

// `size` must be nonzero, since an offset at or above it goes through `%`; sa1_conv1_read tests
// for an empty BW-RAM before calling.
inline uint32_t wrap(uint32_t off, uint32_t size) { return off < size ? off : off % size; }

// Plane p of a row of 8 pixels: bit (7 - k) is bit p of pixel k.
inline uint8_t plane_byte(const uint8_t px[8], int p) {
  uint8_t b = 0;
  for (int k = 0; k < 8; k++) b = (uint8_t)(b | ((px[k] >> p) & 1) << (7 - k));
  return b;
}

// The bit reader's own map: no wait cycles, no bitmap view, no vectors.
uint8_t reader_byte(Sa1 *c, uint32_t a) {
  // Masking here lets sa1_bits_window pass a + 1 and a + 2 unmasked: past 0xFFFFFF they continue
  // at 0.
  a &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t addr = (uint16_t)a;
  bool low = !(bank & 0x40);
  if (low && addr < 0x8000) {
    if (addr < 0x0800 || (addr >= 0x3000 && addr <= 0x37FF)) return c->iram[addr & 0x7FF];
    if (addr >= 0x6000) return sa1_bwram_read(c, (uint32_t)c->r.bmaps * 0x2000 + (addr & 0x1FFF));
    return 0xFF;
  }
  if (low || bank >= 0xC0) return sa1_rom_read(c, bank, addr, false);
  if (bank <= 0x4F) return sa1_bwram_read(c, a - 0x400000);
  return 0xFF;
}

}  // namespace

void sa1_dma_run(Sa1 *c) {
  Sa1Regs &r = c->r;
  // A count of 0 means 65536 bytes, and the run leaves `dtc` at 0.
  uint32_t count = r.dtc ? r.dtc : 65536;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t v;
    switch (r.dcnt_src) {
      case 0: v = sa1_rom_read(c, (uint8_t)(r.sda >> 16), (uint16_t)r.sda, true); break;
      case 1: v = sa1_bwram_read(c, r.sda); break;
      case 2: v = c->iram[r.sda & 0x7FF]; break;
      default: v = c->dataBus; break;
    }
    if (r.dcnt_dest) sa1_bwram_write_protected(c, r.dda, v);
    else c->iram[r.dda & 0x7FF] = v;
    c->waitCycles += r.dcnt_src != 0 ? 2 : (r.dcnt_dest ? 2 : 1);
    r.sda = (r.sda + 1) & 0xFFFFFF;
    r.dda = (r.dda + 1) & 0xFFFFFF;
  }
  r.cfr_dma = 1;
  r.dtc = 0;
}

void sa1_conv2_row(Sa1 *c) {
  Sa1Regs &r = c->r;
  const int d = r.cdma_depth;
  const int bpp = 8 >> d;
  const int row = c->brfRow;
  const uint8_t *px = &r.brf[(row & 1) * 8];
  // The base is aligned to two tiles, 128 bytes at 8 bits per pixel and 32 at 2, so rows 0-7 fill
  // the first tile and rows 8-15 the second.
  uint32_t base = (r.dda & 0x7FF) & ~((1u << (7 - d)) - 1);
  base += (uint32_t)(row & 8) * bpp + (uint32_t)(row & 7) * 2;
  for (int p = 0; p < bpp; p++) c->iram[(base + (p >> 1) * 16 + (p & 1)) & 0x7FF] = plane_byte(px, p);
  c->brfRow = (uint8_t)((row + 1) & 15);
}

uint8_t sa1_conv1_read(Sa1 *c, uint32_t f) {
  Sa1Regs &r = c->r;
  const int d = r.cdma_depth;
  const int bpp = 8 >> d;
  const uint32_t tile = 64u >> d;
  const uint32_t m = f & (tile - 1);
  // Only a read of a tile's first byte converts, and it writes the whole tile to I-RAM; the other
  // offsets just fetch what that left there.
  if (m == 0) {
    const uint32_t size = c->bwramSize;
    const uint32_t v = size ? wrap((f - r.sda) & 0xFFFFFFu, size) : 0;
    const uint32_t n = v >> (6 - d);
    const uint32_t width = 1u << r.cdma_size;
    const uint32_t y = n >> r.cdma_size, x = n & (width - 1);
    const uint32_t line = (8 * width) >> d;
    // With d = 1, cdma_size = 2 and v = 160: n = 5, width = 4, so y = 1, x = 1 and line = 16,
    // giving src = sda + 128 + 4.
    uint32_t src = r.sda + y * 8 * line + x * (8u >> d);
    const uint32_t mask = (1u << bpp) - 1;
    for (int row = 0; row < 8; row++) {
      uint64_t w = 0;
      for (int i = 0; i < (8 >> d); i++) w |= (uint64_t)sa1_bwram_read(c, src + (uint32_t)i) << (8 * i);
      uint8_t px[8];
      for (int k = 0; k < 8; k++) px[k] = (uint8_t)((w >> (k * bpp)) & mask);
      for (int p = 0; p < bpp; p++)
        c->iram[(r.dda + (uint32_t)(p >> 1) * 16 + (uint32_t)row * 2 + (uint32_t)(p & 1)) & 0x7FF] = plane_byte(px, p);
      src += line;
    }
  }
  return c->iram[(r.dda + m) & 0x7FF];
}

void sa1_arith_run(Sa1 *c) {
  Sa1Regs &r = c->r;
  const uint64_t kMask40 = 0xFFFFFFFFFFull;
  if (r.mcnt_cumulative) {
    int64_t product = (int64_t)r.ma * (int64_t)(int16_t)r.mb;
    uint64_t sum = r.mr + (uint64_t)product;
    r.of = sum > kMask40 ? 1 : 0;
    // `ma` is kept here and in the plain multiply, so a new `mb` is enough for the next product;
    // division clears both.
    r.mr = sum & kMask40;
    r.mb = 0;
  } else if (r.mcnt_divide) {
    if (r.mb == 0) {
      r.mr = 0;
    } else {
      int32_t a = r.ma, b = r.mb;
      int32_t rem = a % b;
      // The remainder is made non-negative, which rounds the quotient down: -7 / 2 gives rem 1 and
      // q -4, so mr = 0x0001FFFC.
      if (rem < 0) rem += b;
      int32_t q = (a - rem) / b;
      r.mr = (uint64_t)((uint32_t)rem << 16 | ((uint32_t)q & 0xFFFF));
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    int32_t product = (int32_t)r.ma * (int32_t)(int16_t)r.mb;
    // The cast to 32 bits keeps a negative product from sign-extending into the upper bits of
    // `mr`.
    r.mr = (uint32_t)product;
    r.mb = 0;
  }
}

uint16_t sa1_bits_window(Sa1 *c) {
  uint32_t a = c->r.vda;
  // Three bytes are needed because 16 bits starting at bit offset 7 reach bit 22.
  uint32_t w = reader_byte(c, a) | (uint32_t)reader_byte(c, a + 1) << 8 | (uint32_t)reader_byte(c, a + 2) << 16;
  return (uint16_t)(w >> c->r.bit_offset);
}

void sa1_bits_advance(Sa1 *c, uint8_t width) {
  // From bit offset 5, a width of 6 gives t = 11: one byte forward, new offset 3.
  uint32_t t = (uint32_t)c->r.bit_offset + width;
  c->r.vda = (c->r.vda + (t >> 3)) & 0xFFFFFF;
  c->r.bit_offset = (uint8_t)(t & 7);
}
