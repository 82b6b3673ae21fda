// The per-pixel line renderer: for every column it walks the BG mode's
// layer list from front to back until an opaque pixel turns up, does the
// same for the sub screen when colour math needs it, and mixes the two.
// It draws what the line-buffer renderer leaves out: modes 4 to 6 with
// their own priority lists, mode-7 EXTBG, direct colour, offset per tile in
// modes 4 and 6 and the hi-res modes 5 and 6 (one sample per column: the
// main screen shows the odd half-pixel, the sub screen the even one).
// Sprites come from objBuffer, which the sprite pass filled for the line.
#include "machine/ppu_legacy.h"

#include "machine/ppu_internal.h"

namespace {

enum { kLayerSprite = 4, kLayerBackdrop = 5, kLayerSpriteLow = 6, kAnyPriority = 2 };

struct ListEntry {
  uint8_t layer, prio;
};
struct PriorityList {
  uint8_t count;
  ListEntry e[12];
};

constexpr PriorityList kList2 = {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}};
constexpr PriorityList kLists[10] = {
    {12, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {10, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    kList2,
    kList2,
    kList2,
    kList2,
    {6, {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {5, {{4, 3}, {4, 2}, {4, 1}, {0, kAnyPriority}, {4, 0}}},
    {10, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {7, {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, kAnyPriority}, {4, 0}, {1, 0}}},
};

// Bits per pixel of BG1-BG4 per list: 5 not a tile layer, 7 EXTBG.
constexpr uint8_t kDepths[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
                                    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5}};

inline int list_index(const Ppu *ppu) {
  if ((ppu->bgmode & 15) == 9) return 8;
  int mode = ppu->bgmode & 7;
  if (mode == 7 && (ppu->setini & 0x40)) return 9;
  return mode;
}

inline const uint16_t *vram_of(const Ppu *ppu) { return ppu->vramOverride ? ppu->vramOverride : ppu->vram; }

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

inline int mosaic_size(const Ppu *ppu) { return (ppu->mosaic >> 4) + 1; }
inline bool mosaic_bit(const Ppu *ppu, int bg) { return (ppu->mosaic >> bg) & 1; }
inline int floor_mod(int a, int m) { return ((a % m) + m) % m; }

// Tilemap word address of tile-space (tx, ty): sx/sy are log2 of the tile
// width and height (3 or 4).
inline uint32_t map_addr(uint8_t sc, int tx, int ty, int sx, int sy) {
  uint32_t a = ((sc & 0xFC) << 8) + ((ty >> sy) & 31) * 32 + ((tx >> sx) & 31);
  if ((sc & 2) && ((ty >> (sy + 5)) & 1)) a += (sc & 1) ? 2048 : 1024;
  if ((sc & 1) && ((tx >> (sx + 5)) & 1)) a += 1024;
  return a & 0x7FFF;
}

// Decoded tile rows, one per background, valid for the line being drawn.
struct RowCache {
  uint32_t addr;
  uint8_t bpp;
  bool valid;
  uint8_t pix[8];
};
thread_local RowCache g_rowCache[4];

// Colour index of a background pixel, 0 when transparent; *prio gets the
// map entry's priority bit and *pal its palette.
int tile_pixel(const Ppu *ppu, int bg, int bpp, int tx, int ty, int wide, int tall, int *prio, int *pal) {
  const uint16_t *vram = vram_of(ppu);
  int sx = wide ? 4 : 3, sy = tall ? 4 : 3;
  int txm = tx & ((wide ? 1023 : 511)), tym = ty & ((tall ? 1023 : 511));
  uint16_t entry = vram[map_addr(ppu->bgsc[bg], txm, tym, sx, sy)];
  *prio = (entry >> 13) & 1;
  int fx = txm & (wide ? 15 : 7), fy = tym & (tall ? 15 : 7);
  if (entry & 0x4000) fx = (wide ? 15 : 7) - fx;
  if (entry & 0x8000) fy = (tall ? 15 : 7) - fy;
  uint32_t tile = (entry & 0x3FF) + (fx >> 3) + (fy >> 3) * 16;
  uint32_t chr = ((ppu->bgnba[bg >> 1] >> ((bg & 1) * 4)) & 15) * 4096u;
  uint32_t addr = (chr + tile * (uint32_t)(bpp * 4) + (fy & 7)) & 0x7FFF;
  // Neighbouring pixels share their tile row: decode it once per line.
  RowCache &rc = g_rowCache[bg];
  if (!rc.valid || rc.addr != addr || rc.bpp != bpp) {
    for (int col = 0; col < 8; col++) {
      int bit = 7 - col, v = 0;
      for (int p = 0; p < bpp / 2; p++) {
        uint16_t w = vram[(addr + 8 * p) & 0x7FFF];
        v |= ((w >> bit) & 1) << (2 * p) | ((w >> (bit + 8)) & 1) << (2 * p + 1);
      }
      rc.pix[col] = (uint8_t)v;
    }
    rc.addr = addr;
    rc.bpp = (uint8_t)bpp;
    rc.valid = true;
  }
  int c = rc.pix[fx & 7];
  *pal = (entry >> 10) & 7;
  return c;
}

// Mode 7 colour at column x for the line's origin (BG1: 8 bits, EXTBG: the
// low 7 bits with bit 7 as priority). Returns -1 when transparent.
int mode7_pixel(const Ppu *ppu, int bg, int x) {
  if (mosaic_bit(ppu, bg) && mosaic_size(ppu) > 1) x -= floor_mod(x, mosaic_size(ppu));
  if (ppu->m7sel & 1) x = 255 - x;
  int32_t X = ppu->m7a * x + ppu->m7StartX, Y = ppu->m7c * x + ppu->m7StartY;
  const uint16_t *vram = vram_of(ppu);
  uint32_t tile;
  if ((ppu->m7sel & 0x80) && (uint32_t)(X | Y) > 0x3FFFF) {
    if (!(ppu->m7sel & 0x40)) return -1;
    tile = 0;
  } else {
    tile = vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
  }
  return vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
}

inline bool layer_on(const Ppu *ppu, int layer, int screen) {
  uint8_t en = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  return (en >> layer) & 1;
}

inline bool layer_window(const Ppu *ppu, int layer, int screen) {
  return (((screen ? ppu->tsw : ppu->tmw) >> layer) & 1);
}

// Tile-space position of a background pixel, after mosaic, the hi-res
// doubling and offset per tile.
void bg_position(const Ppu *ppu, int bg, int x, int line, int screen, int *tx, int *ty) {
  const int mode = ppu->bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  int y = line;
  if (mosaic_bit(ppu, bg) && mosaic_size(ppu) > 1) {
    int size = mosaic_size(ppu);
    y = line - floor_mod(line - ppu->mosaicRestart, size);
    x -= floor_mod(x, size);
  }
  int hofs = ppu->bgHofs[bg], vofs = ppu->bgVofs[bg];
  bool vofsFromEntry = false;
  if ((mode == 2 || mode == 4 || mode == 6) && bg < 2) {
    int n = (x + (hofs & 7)) >> 3;
    if (n >= 1) {
      uint16_t apply = (uint16_t)(0x2000 << bg);
      uint16_t h = ppu_read_offset(ppu, n - 1, 0);
      if (mode == 4) {
        if (h & apply) {
          if (h & 0x8000) {
            vofs = h & 0x3FF;
            vofsFromEntry = true;
          } else {
            hofs = (hofs & 7) | (h & 0x3F8);
          }
        }
      } else {
        uint16_t v = ppu_read_offset(ppu, n - 1, 1);
        if (h & apply) hofs = (hofs & 7) | (h & 0x3F8);
        if (v & apply) {
          vofs = v & 0x3FF;
          vofsFromEntry = true;
        }
      }
    }
  }
  (void)vofsFromEntry;
  if (hires) {
    *tx = 2 * (x + hofs) + ((screen == 0 && !mosaic_bit(ppu, bg)) ? 1 : 0);
    if (ppu->setini & 1) y = 2 * y + ((!mosaic_bit(ppu, bg)) ? (1 - (int)ppu->fieldFlag) : 0);
  } else {
    *tx = x + hofs;
  }
  *ty = y + vofs;
}

}  // namespace

uint16_t ppu_read_offset(const Ppu *ppu, int column, int row) {
  bool big3 = (ppu->bgmode >> 6) & 1;
  int s = big3 ? 4 : 3, mask = big3 ? 1023 : 511;
  int tx = (ppu->bgHofs[2] + 8 * column) & mask, ty = (ppu->bgVofs[2] + 8 * row) & mask;
  return vram_of(ppu)[map_addr(ppu->bgsc[2], tx, ty, s, s)];
}

bool ppu_window_contains(const Ppu *ppu, int layer, int x) {
  uint32_t selAll = ppu->w12sel | ppu->w34sel << 8 | ppu->wobjsel << 16;
  int sel = (selAll >> (4 * layer)) & 15;
  bool en1 = sel & 2, en2 = sel & 8;
  if (!en1 && !en2) return false;
  bool in1 = (x >= ppu->wh[0] && x <= ppu->wh[1]) != ((sel & 1) != 0);
  bool in2 = (x >= ppu->wh[2] && x <= ppu->wh[3]) != ((sel & 4) != 0);
  if (!en2) return in1;
  if (!en1) return in2;
  int logic = layer < 4 ? (ppu->wbglog >> (2 * layer)) & 3 : (ppu->wobjlog >> (2 * (layer - 4))) & 3;
  switch (logic) {
    case 0: return in1 || in2;
    case 1: return in1 && in2;
    case 2: return in1 != in2;
    default: return in1 == in2;
  }
}

int ppu_resolve_pixel(const Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b) {
  const int li = list_index(ppu);
  const PriorityList &list = kLists[li];
  const uint16_t *obj = ppu->objBuffer + kPpuBufOrigin;
  const int mode = ppu->bgmode & 7;
  // Each background is sampled once, at its first entry in the list.
  int sampled = 0, colors[4], pals[4], prios[4];
  for (int i = 0; i < list.count; i++) {
    const int layer = list.e[i].layer, prio = list.e[i].prio;
    if (!layer_on(ppu, layer, screen)) continue;
    if (layer_window(ppu, layer, screen) && ppu_window_contains(ppu, layer, x)) continue;
    int color = 0, pal = 0, bpp = 0;
    if (layer == kLayerSprite) {
      if (x < -272 || x > 527) continue;
      uint16_t e = obj[x];
      if ((e >> 12) != 4 * prio + 2 || !(e & 0xFF)) continue;
      uint16_t c = ppu->cgram[e & 0xFF];
      *r = c & 31;
      *g = (c >> 5) & 31;
      *b = (c >> 10) & 31;
      return ((e >> 8) & 15) == kLayerSpriteLow ? kLayerSpriteLow : kLayerSprite;
    }
    bpp = kDepths[li][layer];
    if (bpp == 5) continue;
    if (!((sampled >> layer) & 1)) {
      sampled |= 1 << layer;
      int c = 0, p = 0, q = 0;
      if (mode == 7) {
        c = mode7_pixel(ppu, layer, x);
        if (c < 0) c = 0;
        if (bpp == 7) {
          q = (c >> 7) & 1;
          c &= 0x7F;
        }
      } else {
        int tx, ty;
        bg_position(ppu, layer, x, line, screen, &tx, &ty);
        bool hires = mode == 5 || mode == 6;
        bool big = (ppu->bgmode >> (4 + layer)) & 1;
        c = tile_pixel(ppu, layer, bpp, tx, ty, big || hires, big, &q, &p);
      }
      colors[layer] = c;
      pals[layer] = p;
      prios[layer] = q;
    }
    color = colors[layer];
    if (!color) continue;
    if (prio != kAnyPriority && prios[layer] != prio) continue;
    pal = pals[layer];
    if (mode == 7) bpp = layer == 0 ? 8 : 7;
    if (bpp == 8 && (ppu->cgwsel & 1)) {
      *r = (color & 7) << 2 | (pal & 1) << 1;
      *g = ((color >> 3) & 7) << 2 | (pal & 2);
      *b = ((color >> 6) & 3) << 3 | (pal & 4);
      return layer;
    }
    int index = color;
    if (bpp == 2) index += pal * 4 + (mode == 0 ? layer * 32 : 0);
    else if (bpp == 4) index += pal * 16;
    uint16_t c = ppu->cgram[index & 0xFF];
    *r = c & 31;
    *g = (c >> 5) & 31;
    *b = (c >> 10) & 31;
    return layer;
  }
  uint16_t c = ppu->cgram[0];
  *r = c & 31;
  *g = (c >> 5) & 31;
  *b = (c >> 10) & 31;
  return kLayerBackdrop;
}

void ppu_draw_whole_line_legacy(Ppu *ppu, int line, uint32_t *row) {
  for (RowCache &rc : g_rowCache) rc.valid = false;
  if ((ppu->bgmode & 7) == 7) {
    int32_t A = ppu->m7a, B = ppu->m7b, C = ppu->m7c, D = ppu->m7d;
    int32_t X0 = sext13(ppu->m7x), Y0 = sext13(ppu->m7y);
    int32_t h = clip10(sext13(ppu->m7hofs) - X0), v = clip10(sext13(ppu->m7vofs) - Y0);
    int32_t y = line;
    if (mosaic_bit(ppu, 0) && mosaic_size(ppu) > 1) y = line - floor_mod(line - ppu->mosaicRestart, mosaic_size(ppu));
    if (ppu->m7sel & 2) y = 255 - y;
    ppu->m7StartX = ((h * A) & ~63) + ((y * B) & ~63) + ((v * B) & ~63) + 256 * X0;
    ppu->m7StartY = ((y * D) & ~63) + ((h * C) & ~63) + ((v * D) & ~63) + 256 * Y0;
  }
  if (!row) return;
  const int E = ppu->ws.extraMax > 272 ? 272 : ppu->ws.extraMax;
  const bool blank = ppu->inidisp & 0x80;
  const int bright = ppu->inidisp & 15;
  const int mode = ppu->bgmode & 7;
  const int clipSel = (ppu->cgwsel >> 6) & 3, mathSel = (ppu->cgwsel >> 4) & 3;
  const bool addSub = ppu->cgwsel & 2;
  const bool wantSub = (ppu->setini & 8) || mode == 5 || mode == 6;
  const bool subtract = ppu->cgadsub & 0x80, halve = ppu->cgadsub & 0x40;
  const uint16_t fixed = ppu->fixedColor;
  for (int x = -(int)ppu->ws.extraLeft; x < 256 + (int)ppu->ws.extraRight; x++) {
    uint32_t *out = row + x + E;
    if (blank) {
      *out = 0;
      continue;
    }
    int r, g, b;
    int layer = ppu_resolve_pixel(ppu, x, line, 0, &r, &g, &b);
    bool win = ppu_window_contains(ppu, 5, x);
    bool clip = clipSel == 3 || (clipSel == 1 && !win) || (clipSel == 2 && win);
    if (clip) r = g = b = 0;
    bool math = layer != kLayerSpriteLow && ((ppu->cgadsub >> layer) & 1) &&
                (mathSel == 0 || (mathSel == 1 && win) || (mathSel == 2 && !win));
    int subLayer = kLayerBackdrop, sr = 0, sg = 0, sb = 0;
    if ((math && addSub) || wantSub) subLayer = ppu_resolve_pixel(ppu, x, line, 1, &sr, &sg, &sb);
    if (math) {
      bool useFixed = !addSub || subLayer == kLayerBackdrop;
      if (useFixed) {
        sr = fixed & 31;
        sg = (fixed >> 5) & 31;
        sb = (fixed >> 10) & 31;
      }
      bool half = halve && !(addSub && subLayer == kLayerBackdrop);
      int c[3] = {r, g, b};
      const int s[3] = {sr, sg, sb};
      for (int k = 0; k < 3; k++) {
        int vv = subtract ? c[k] - s[k] : c[k] + s[k];
        if (half) vv >>= 1;
        c[k] = vv < 0 ? 0 : vv > 31 ? 31 : vv;
      }
      r = c[0];
      g = c[1];
      b = c[2];
    }
    auto widen = [bright](int v) { return (uint32_t)(((v << 3) | (v >> 2)) * bright / 15); };
    *out = widen(r) << 16 | widen(g) << 8 | widen(b);
  }
}
