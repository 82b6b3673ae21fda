// Simplified HDMA: the game's frame renderer walks each channel's table line
// by line and writes that line's bytes into the PPU, in place of the beam's
// HDMA. Every table and data byte is checked to lie inside work RAM or the
// ROM image before it is read; a channel that leaves them ends quietly.
#include <cstring>

#include "machine/cart.h"
#include "machine/dma.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/zoveve_hw.h"

static const uint8_t kHdmaLen[8] = {1, 2, 2, 4, 4, 4, 2, 4};
static const uint8_t kHdmaOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

static const uint8_t *host_addr(uint8_t bank, uint16_t addr) {
  if (bank == 0x7E) return g_ram + addr;
  if (bank == 0x7F) return g_ram + 0x10000 + addr;
  if ((bank & 0x40) || addr > 0x1FFF) return RomPtr((uint32_t)bank << 16 | addr);
  return g_ram + addr;
}

// n bytes at p lie wholly inside work RAM or the cartridge's ROM image.
static bool inside(const uint8_t *p, size_t n) {
  if (!p) return false;
  if (p >= g_ram && p + n <= g_ram + kRtlWramSize) return true;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  const uint8_t *rom = cart && cart->rom ? cart->rom : nullptr;
  size_t size = cart ? cart->romSize : 0;
  return rom && p >= rom && p + n <= rom + size;
}

void SimpleHdma_Init(SimpleHdma *h, const DmaChannel *c) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  memset(h, 0, sizeof(*h));
  if (!c->hdmaActive) return;
  h->table = host_addr(c->aBank, c->aAdr);
  h->count = 0;
  h->mode = (uint8_t)((c->indirect ? 64 : 0) | (c->mode & 7));
  h->bAdr = c->bAdr;
  h->indBank = c->indBank;
}

void SimpleHdma_DoLine(SimpleHdma *h) {
  if (!h->table) return;
  uint8_t cnt = (uint8_t)h->count;
  if (cnt & 0x7F) {
    if (!(cnt & 0x80)) {
      h->count = (int8_t)(cnt - 1);
      return;
    }
  } else {
    if (!inside(h->table, 1)) {
      h->table = nullptr;
      return;
    }
    uint8_t n = *h->table++;
    if (n == 0) {
      h->table = nullptr;
      return;
    }
    h->count = (int8_t)n;
    if (h->mode & 64) {
      if (!inside(h->table, 2)) {
        h->table = nullptr;
        return;
      }
      uint16_t a = (uint16_t)(h->table[0] | h->table[1] << 8);
      h->data = host_addr(h->indBank, a);
      h->table += 2;
    }
  }
  int mode = h->mode & 7;
  for (int i = 0; i < kHdmaLen[mode]; i++) {
    const uint8_t **src = (h->mode & 64) ? &h->data : &h->table;
    if (!inside(*src, 1)) {
      h->table = nullptr;
      return;
    }
    uint8_t v = *(*src)++;
    if (g_ppu) ppu_write(g_ppu, (uint8_t)(h->bAdr + kHdmaOffsets[mode][i]), v);
  }
  h->count = (int8_t)((uint8_t)h->count - 1);
}
