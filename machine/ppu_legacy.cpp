// The per-pixel line renderer: for every column it walks the BG mode's
// layer list from front to back until an opaque pixel turns up, does the
// same for the sub screen when colour math needs it, and mixes the two.
// It draws what the line-buffer renderer leaves out: modes 4 to 6 with
// their own priority lists, mode-7 EXTBG, direct colour, offset per tile in
// modes 4 and 6 and the hi-res modes 5 and 6 (one sample per column: the
// main screen shows the odd half-pixel, the sub screen the even one).
// Sprites come from objBuffer, which the sprite pass filled for the line.
#include "machine/ppu_legacy.h"

#include <string.h>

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

// Byte c of entry b is bit 7 - c of b: one bit plane's byte spread over
// the 8 pixels of a tile row.
struct SpreadTable {
  uint64_t v[256];
  constexpr SpreadTable() : v() {
    for (int b = 0; b < 256; b++)
      for (int c = 0; c < 8; c++) v[b] |= (uint64_t)((b >> (7 - c)) & 1) << (8 * c);
  }
  constexpr uint64_t operator[](int b) const { return v[b]; }
};
constexpr SpreadTable kSpread;

// A background row without mosaic, offset per tile or band, as
// tile_pixel samples it column by column (tile-space x = step × (x + BGnHOFS)
// + add, the hi-res doubling with step 2): the tilemap entry and decoded
// tile row are taken again only when x enters another 8-column group of
// tile space.
void fill_plain_row(const Ppu *ppu, int bg, int bpp, int step, int add, int ty, bool wide, bool tall, int x0, int x1,
                    uint8_t *col, uint8_t *meta) {
  const uint16_t *vram = vram_of(ppu);
  const int sx = wide ? 4 : 3, sy = tall ? 4 : 3, xmask = wide ? 1023 : 511, ymask = tall ? 1023 : 511;
  const int wm = wide ? 15 : 7, hm = tall ? 15 : 7;
  const int tym = ty & ymask;
  const uint32_t chr = ((ppu->bgnba[bg >> 1] >> ((bg & 1) * 4)) & 15) * 4096u;
  const int hofs = ppu->bgHofs[bg];
  int group = -1;
  bool hflip = false;
  uint8_t m = 0, pix[8] = {};
  for (int x = x0; x < x1; x++) {
    const int txm = (step * (x + hofs) + add) & xmask;
    if ((txm >> 3) != group) {
      group = txm >> 3;
      const uint16_t entry = vram[map_addr(ppu->bgsc[bg], txm, tym, sx, sy)];
      int fx = txm & wm, fy = tym & hm;
      hflip = entry & 0x4000;
      if (hflip) fx = wm - fx;
      if (entry & 0x8000) fy = hm - fy;
      const uint32_t tile = (entry & 0x3FF) + (fx >> 3) + (fy >> 3) * 16;
      const uint32_t addr = (chr + tile * (uint32_t)(bpp * 4) + (fy & 7)) & 0x7FFF;
      uint64_t v = 0;
      for (int pl = 0; pl < bpp / 2; pl++) {
        uint16_t w = vram[(addr + 8 * pl) & 0x7FFF];
        v |= kSpread[w & 0xFF] << (2 * pl) | kSpread[w >> 8] << (2 * pl + 1);
      }
      memcpy(pix, &v, 8);
      m = (uint8_t)(((entry >> 10) & 7) | ((entry >> 13) & 1) << 3);
    }
    // Within an 8-column group the flipped column runs backwards.
    col[x] = pix[(hflip ? 7 - (txm & 7) : txm & 7)];
    meta[x] = m;
  }
}

// The anchor band of a background on this line: the spans and offsets
// the line-buffer renderer uses, or false when none applies.
bool anchor_spans(const Ppu *ppu, int bg, int line, PpuWindows *w, int16_t *offs) {
  if (!ppu->ws.extraLeft && !ppu->ws.extraRight) return false;
  PpuWindows_Clear(w, ppu, bg, line);
  for (int i = 0; i < 8; i++) offs[i] = 0;
  return PpuApplyLayerAnchorBand(ppu, bg, line, w, offs) != 0;
}

// x moved by the band's span; false in the band's gaps.
bool anchor_x(const PpuWindows &w, const int16_t *offs, int *x) {
  for (int i = 0; i < w.count; i++) {
    if (*x < w.edges[i] || *x >= w.edges[i + 1]) continue;
    if ((w.inside >> i) & 1) return false;
    *x += offs[i];
    return true;
  }
  return true;
}

// A background's sample at column x: colour index (0 transparent), palette
// and priority bit. With the layer's window off, an anchor band moves x.
void sample_pixel(const Ppu *ppu, int layer, int bpp, int x, int line, int screen, const PpuWindows *band,
                  const int16_t *bandOffs, int *c, int *p, int *q) {
  *c = *p = *q = 0;
  const int mode = ppu->bgmode & 7;
  if (mode == 7) {
    int v = mode7_pixel(ppu, layer, x);
    if (v < 0) v = 0;
    if (bpp == 7) {
      *q = (v >> 7) & 1;
      v &= 0x7F;
    }
    *c = v;
    return;
  }
  if (band && !anchor_x(*band, bandOffs, &x)) return;
  int tx, ty;
  bg_position(ppu, layer, x, line, screen, &tx, &ty);
  bool hires = mode == 5 || mode == 6;
  bool big = (ppu->bgmode >> (4 + layer)) & 1;
  *c = tile_pixel(ppu, layer, bpp, tx, ty, big || hires, big, q, p);
}

// A screen's priority list for the current registers: only the layers that
// screen shows, with their bits per pixel and whether their window applies.
struct ScreenList {
  int count;
  uint8_t layer[12], prio[12], bpp[12], windowed[12];
};
ScreenList screen_list(const Ppu *ppu, int screen, bool sprites = true) {
  const int li = list_index(ppu);
  const PriorityList &list = kLists[li];
  ScreenList out = {};
  for (int i = 0; i < list.count; i++) {
    const int layer = list.e[i].layer;
    if (!layer_on(ppu, layer, screen) || (layer == kLayerSprite && !sprites)) continue;
    const int bpp = layer == kLayerSprite ? 0 : kDepths[li][layer];
    if (bpp == 5) continue;
    out.layer[out.count] = (uint8_t)layer;
    out.prio[out.count] = list.e[i].prio;
    out.bpp[out.count] = (uint8_t)bpp;
    out.windowed[out.count] = layer_window(ppu, layer, screen);
    out.count++;
  }
  return out;
}

// Samples and windows straight from the registers, one pixel at a time.
struct DirectSource {
  static constexpr bool kRows = false;
  const Ppu *ppu;
  int line;
  ScreenList lists[2] = {screen_list(ppu, 0), screen_list(ppu, 1)};
  bool window(int layer, int x) const { return ppu_window_contains(ppu, layer, x); }
  void sample(int layer, int bpp, int x, int screen, int *c, int *p, int *q) const {
    PpuWindows w;
    int16_t offs[8];
    const bool band = !layer_window(ppu, layer, screen) && anchor_spans(ppu, layer, line, &w, offs);
    sample_pixel(ppu, layer, bpp, x, line, screen, band ? &w : nullptr, offs, c, p, q);
  }
};

// The same samples and windows for a whole line, each background's row and
// each layer's window taken once for all columns on first use. A row is
// shared by both screens unless the screens sample it differently (hi-res
// half-pixels, an anchor band that one screen's window turns off).
struct LineCache {
  const Ppu *ppu;
  int line, x0, x1;
  uint8_t rows, windows;
  uint8_t bands;  // bit screen * 4 + bg: an anchor band applies
  uint8_t key[2][4];  // the row a screen samples a background from
  const uint8_t *col[2][4], *mt[2][4];  // at x = 0
  PpuWindows band[2][4];
  int16_t bandOffs[2][4][8];
  uint8_t color[2][4][kPpuBufWidth], meta[2][4][kPpuBufWidth];
  bool inside[6][kPpuBufWidth];
};
thread_local LineCache g_line;

struct CachedSource {
  static constexpr bool kRows = true;
  LineCache *lc;
  ScreenList lists[2];
  bool window(int layer, int x) const {
    if (!((lc->windows >> layer) & 1)) {
      lc->windows |= (uint8_t)(1 << layer);
      for (int i = lc->x0; i < lc->x1; i++) lc->inside[layer][i + kPpuBufOrigin] = ppu_window_contains(lc->ppu, layer, i);
    }
    return lc->inside[layer][x + kPpuBufOrigin];
  }
  // Fills the row a screen samples a background from, once per line.
  void fill(int layer, int bpp, int screen) const {
    const int key = lc->key[screen][layer];
    const int bit = 1 << (key * 4 + layer);
    uint8_t *col = lc->color[key][layer], *meta = lc->meta[key][layer];
    lc->col[screen][layer] = col + kPpuBufOrigin;
    lc->mt[screen][layer] = meta + kPpuBufOrigin;
    if (lc->rows & bit) return;
    const Ppu *ppu = lc->ppu;
    const int mode = ppu->bgmode & 7;
    const bool hires = mode == 5 || mode == 6;
    const bool band = (lc->bands >> (screen * 4 + layer)) & 1;
    const PpuWindows &w = lc->band[screen][layer];
    const int16_t *offs = lc->bandOffs[screen][layer];
    lc->rows |= (uint8_t)bit;
    for (RowCache &rc : g_rowCache) rc.valid = false;
    const bool plain = mode != 7 && !band && !(mosaic_bit(ppu, layer) && mosaic_size(ppu) > 1) &&
                       !((mode == 2 || mode == 4 || mode == 6) && layer < 2);
    if (plain) {
      const bool big = (ppu->bgmode >> (4 + layer)) & 1;
      // Hi-res: the main screen takes the odd half-pixel and interlace
      // the field's row, unless the layer's mosaic bit is set.
      const bool mos = mosaic_bit(ppu, layer);
      int y = lc->line;
      if (hires && (ppu->setini & 1)) y = 2 * y + (mos ? 0 : 1 - (int)ppu->fieldFlag);
      fill_plain_row(ppu, layer, bpp, hires ? 2 : 1, hires && key == 0 && !mos ? 1 : 0, y + ppu->bgVofs[layer],
                     big || hires, big, lc->x0, lc->x1, col + kPpuBufOrigin, meta + kPpuBufOrigin);
      return;
    }
    for (int i = lc->x0; i < lc->x1; i++) {
      int cc, pp, qq;
      sample_pixel(ppu, layer, bpp, i, lc->line, key, band ? &w : nullptr, offs, &cc, &pp, &qq);
      col[i + kPpuBufOrigin] = (uint8_t)cc;
      meta[i + kPpuBufOrigin] = (uint8_t)(pp | qq << 3);
    }
  }
  void sample(int layer, int, int x, int screen, int *c, int *p, int *q) const {
    *c = lc->col[screen][layer][x];
    const int m = lc->mt[screen][layer][x];
    *p = m & 7;
    *q = m >> 3;
  }
};

// The frontmost opaque pixel of column x on a screen, walking the mode's
// priority list.
template <class Source>
int resolve(const Ppu *ppu, const Source &src, int x, int screen, int *r, int *g, int *b) {
  const ScreenList &list = src.lists[screen];
  const uint16_t *obj = ppu->objBuffer + kPpuBufOrigin;
  const int mode = ppu->bgmode & 7;
  int sampled = 0, colors[4], pals[4], prios[4];
  for (int i = 0; i < list.count; i++) {
    const int layer = list.layer[i], prio = list.prio[i];
    if (list.windowed[i] && src.window(layer, x)) continue;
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
    bpp = list.bpp[i];
    // A line's rows are kept: read again at each entry. Sampled straight,
    // a background is sampled once, at its first entry.
    if (Source::kRows || !((sampled >> layer) & 1)) {
      sampled |= 1 << layer;
      src.sample(layer, bpp, x, screen, &colors[layer], &pals[layer], &prios[layer]);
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
  for (RowCache &rc : g_rowCache) rc.valid = false;
  return resolve(ppu, DirectSource{ppu, line}, x, screen, r, g, b);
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
  LineCache &lc = g_line;
  lc.ppu = ppu;
  lc.line = line;
  lc.x0 = -(int)ppu->ws.extraLeft;
  lc.x1 = 256 + (int)ppu->ws.extraRight;
  if (lc.x0 < -kPpuBufOrigin) lc.x0 = -kPpuBufOrigin;
  if (lc.x1 > kPpuBufWidth - kPpuBufOrigin) lc.x1 = kPpuBufWidth - kPpuBufOrigin;
  lc.rows = lc.windows = lc.bands = 0;
  if (mode != 7 && (ppu->ws.extraLeft || ppu->ws.extraRight)) {
    for (int sc = 0; sc < 2; sc++)
      for (int bg = 0; bg < 4; bg++)
        if (!layer_window(ppu, bg, sc) && anchor_spans(ppu, bg, line, &lc.band[sc][bg], lc.bandOffs[sc][bg]))
          lc.bands |= (uint8_t)(1 << (sc * 4 + bg));
  }
  // Each 5-bit component widened to 8 bits and scaled by the brightness.
  uint32_t widen[32];
  for (int v = 0; v < 32; v++) widen[v] = (uint32_t)(((v << 3) | (v >> 2)) * bright / 15);
  for (int sc = 0; sc < 2; sc++)
    for (int bg = 0; bg < 4; bg++) lc.key[sc][bg] = (mode == 5 || mode == 6 || ((lc.bands >> (sc * 4 + bg)) & 1)) ? sc : 0;
  // Sprite evaluation left no pixel on this line: no sprite entries.
  const bool sprites = ppu->lineHasSprites;
  const CachedSource src{&lc, {screen_list(ppu, 0, sprites), screen_list(ppu, 1, sprites)}};
  // The sub screen is drawn only where colour math or hi-res can use it.
  const bool subUsed = (addSub && (ppu->cgadsub & 0x3F)) || wantSub;
  for (int sc = 0; sc < (subUsed ? 2 : 1); sc++)
    for (int i = 0; i < src.lists[sc].count; i++)
      if (src.lists[sc].layer[i] != kLayerSprite) src.fill(src.lists[sc].layer[i], src.lists[sc].bpp[i], sc);
  for (int x = lc.x0; x < lc.x1; x++) {
    uint32_t *out = row + x + E;
    if (blank) {
      *out = 0;
      continue;
    }
    int r, g, b;
    int layer = resolve(ppu, src, x, 0, &r, &g, &b);
    bool win = src.window(5, x);
    bool clip = clipSel == 3 || (clipSel == 1 && !win) || (clipSel == 2 && win);
    if (clip) r = g = b = 0;
    bool math = layer != kLayerSpriteLow && ((ppu->cgadsub >> layer) & 1) &&
                (mathSel == 0 || (mathSel == 1 && win) || (mathSel == 2 && !win));
    int subLayer = kLayerBackdrop, sr = 0, sg = 0, sb = 0;
    if ((math && addSub) || wantSub) subLayer = resolve(ppu, src, x, 1, &sr, &sg, &sb);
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
    *out = widen[r] << 16 | widen[g] << 8 | widen[b];
  }
}
