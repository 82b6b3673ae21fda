// Background layer drawers. Each BG mode draws its layers into one layer
// buffer (main or sub screen); a pixel is written only where it beats what
// the buffer holds, so layers and sprites may be drawn in any order and the
// depth values alone produce the SNES priority order.
//
// A tile row is fetched once per 8 pixels and its bit planes are spread into
// one word (2, 4 or 8 bits per pixel side by side) through small tables, so
// the per-pixel work is a shift, a mask and a compare. Transparent tile rows
// are skipped whole.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ppu_internal.h"
#include "machine/ws_shadow.h"

namespace {

// Bit i of a plane byte spread to bit 2i, 4i or 8i.
struct SpreadTables {
  uint16_t s2[256];
  uint32_t s4[256];
  uint64_t s8[256];
  SpreadTables() {
    for (int v = 0; v < 256; v++) {
      uint16_t a = 0;
      uint32_t b = 0;
      uint64_t c = 0;
      for (int i = 0; i < 8; i++) {
        if (v & (1 << i)) {
          a |= (uint16_t)(1u << (2 * i));
          b |= 1u << (4 * i);
          c |= 1ull << (8 * i);
        }
      }
      s2[v] = a;
      s4[v] = b;
      s8[v] = c;
    }
  }
};
const SpreadTables kSpread;

struct BgLayer {
  const uint16_t *vram;
  uint8_t sc;
  uint32_t chr;  // character base in words
  uint16_t baseHi, baseLo;
  int hofs, vofs;
  int shadow;  // 1 + the layer when the shadow tilemap supplies its far tiles
};

// One fetched 8-pixel tile row: pixel at column c (0 = left) of the stored
// tile is field (7 - c) of pix, BPP bits each.
struct TileRow {
  uint64_t pix;
  uint16_t base;  // depth | layer code | palette offset
  bool hflip;
};

inline uint32_t map_addr8(uint8_t sc, int tx, int ty) {
  uint32_t a = ((sc & 0xFC) << 8) + ((ty >> 3) & 31) * 32 + ((tx >> 3) & 31);
  if ((sc & 2) && (ty & 0x100)) a += (sc & 1) ? 2048 : 1024;
  if ((sc & 1) && (tx & 0x100)) a += 1024;
  return a & 0x7FFF;
}

inline uint32_t map_addr16(uint8_t sc, int tx, int ty) {
  uint32_t a = ((sc & 0xFC) << 8) + ((ty >> 4) & 31) * 32 + ((tx >> 4) & 31);
  if ((sc & 2) && (ty & 0x200)) a += (sc & 1) ? 2048 : 1024;
  if ((sc & 1) && (tx & 0x200)) a += 1024;
  return a & 0x7FFF;
}

template <int BPP>
inline uint64_t spread_row(const uint16_t *vram, uint32_t addr) {
  uint16_t w0 = vram[addr & 0x7FFF];
  if (BPP == 2) return kSpread.s2[w0 & 0xFF] | (uint32_t)kSpread.s2[w0 >> 8] << 1;
  uint16_t w1 = vram[(addr + 8) & 0x7FFF];
  if (BPP == 4)
    return kSpread.s4[w0 & 0xFF] | kSpread.s4[w0 >> 8] << 1 | kSpread.s4[w1 & 0xFF] << 2 |
           kSpread.s4[w1 >> 8] << 3;
  uint16_t w2 = vram[(addr + 16) & 0x7FFF], w3 = vram[(addr + 24) & 0x7FFF];
  return kSpread.s8[w0 & 0xFF] | kSpread.s8[w0 >> 8] << 1 | kSpread.s8[w1 & 0xFF] << 2 |
         kSpread.s8[w1 >> 8] << 3 | kSpread.s8[w2 & 0xFF] << 4 | kSpread.s8[w2 >> 8] << 5 |
         kSpread.s8[w3 & 0xFF] << 6 | kSpread.s8[w3 >> 8] << 7;
}

// The map entry of the tile at (tx, ty), with the VRAM word address of the
// row to draw in *addr (a 16x16 tile picks its quarter; flips are undone).
// A shadowed layer's map word: the picture position comes back from the
// tile-space one (the extra columns reach at most 272 beyond each side).
template <bool BIG>
uint16_t shadow_entry(const BgLayer &L, int tx, int ty, uint32_t mapAddr, uint16_t entry) {
  const int m = BIG ? 1023 : 511;
  int x = (tx - L.hofs) & m, y = (ty - L.vofs) & m;
  if (x > m - 128) x -= m + 1;
  return WsShadowTile(L.shadow - 1, x, y, mapAddr, (uint32_t)(L.sc & 0xFC) << 8, entry);
}

template <int BPP, bool BIG>
inline uint16_t map_entry_row(const BgLayer &L, int tx, int ty, uint32_t *addr) {
  uint32_t mapAddr = BIG ? map_addr16(L.sc, tx, ty) : map_addr8(L.sc, tx, ty);
  uint16_t entry = L.vram[mapAddr];
  if (__builtin_expect(L.shadow != 0, 0)) entry = shadow_entry<BIG>(L, tx, ty, mapAddr, entry);
  bool hf = entry & 0x4000, vf = entry & 0x8000;
  uint32_t tile = entry & 0x3FF;
  if (BIG) {
    if (((tx & 8) != 0) != hf) tile += 1;
    if (((ty & 8) != 0) != vf) tile += 16;
  }
  int row = vf ? 7 - (ty & 7) : (ty & 7);
  *addr = L.chr + tile * (BPP * 4) + row;
  return entry;
}

// Colour index 0 of the entry's palette (with its priority layer's depth).
template <int BPP>
inline uint16_t entry_base(const BgLayer &L, uint16_t entry) {
  uint16_t base = (entry & 0x2000) ? L.baseHi : L.baseLo;
  if (BPP == 2) base += ((entry >> 10) & 7) << 2;
  if (BPP == 4) base += ((entry >> 10) & 7) << 4;
  return base;
}

template <int BPP, bool BIG>
inline TileRow fetch_row(const BgLayer &L, int tx, int ty) {
  uint32_t addr;
  uint16_t entry = map_entry_row<BPP, BIG>(L, tx, ty, &addr);
  TileRow r;
  r.pix = spread_row<BPP>(L.vram, addr);
  r.base = entry_base<BPP>(L, entry);
  r.hflip = entry & 0x4000;
  return r;
}

template <int BPP>
inline uint32_t row_pixel(const TileRow &r, int col) {
  int field = r.hflip ? col : 7 - col;
  return (uint32_t)(r.pix >> (BPP * field)) & ((1u << BPP) - 1);
}

#if defined(__SSE2__)
// A whole 8-pixel tile column at d: fetch, then write every opaque pixel
// whose depth beats the buffer, eight at a time.
template <int BPP>
inline void draw_tile8(const BgLayer &L, uint16_t *d, uint16_t entry, uint32_t addr) {
  bool hf = entry & 0x4000;
  const uint16_t *vram = L.vram;
  uint16_t w0 = vram[addr & 0x7FFF], w1 = 0, w2 = 0, w3 = 0;
  if (BPP >= 4) w1 = vram[(addr + 8) & 0x7FFF];
  if (BPP == 8) {
    w2 = vram[(addr + 16) & 0x7FFF];
    w3 = vram[(addr + 24) & 0x7FFF];
  }
  if (!(w0 | w1 | w2 | w3)) return;
  const uint16_t(*t)[8] = hf ? kPpuLanes.rev : kPpuLanes.fwd;
  __m128i c = PpuPlaneLanes(t, w0, 0);
  if (BPP >= 4) c = _mm_or_si128(c, PpuPlaneLanes(t, w1, 2));
  if (BPP == 8) c = _mm_or_si128(c, _mm_or_si128(PpuPlaneLanes(t, w2, 4), PpuPlaneLanes(t, w3, 6)));
  uint16_t base = entry_base<BPP>(L, entry);
  const __m128i bias = _mm_set1_epi16((short)0x8000);
  __m128i vb = _mm_set1_epi16((short)base);
  __m128i old = _mm_loadu_si128((const __m128i *)d);
  __m128i below = _mm_cmplt_epi16(_mm_xor_si128(old, bias), _mm_xor_si128(vb, bias));
  __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(c, _mm_setzero_si128()), _mm_set1_epi16(-1));
  __m128i m = _mm_and_si128(below, opaque);
  __m128i v = _mm_add_epi16(vb, c);
  _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, old)));
}
#endif

// What map_entry_row works out for a tile that depends on the line alone,
// for a layer without the shadow tilemap.
template <int BPP, bool BIG>
struct MapRow {
  uint32_t rowBase;    // map address of column 0 of the left screen's tile row
  uint32_t rowAdd[2];  // character words of the row (and 16x16 half), unflipped / flipped
  uint32_t rightBit;   // the tx bit that selects the right screen (0: one screen wide)
  MapRow(const BgLayer &L, int ty) {
    const uint8_t sc = L.sc;
    rightBit = (sc & 1) ? (BIG ? 0x200 : 0x100) : 0;
    rowBase = ((sc & 0xFC) << 8) + ((ty >> (BIG ? 4 : 3)) & 31) * 32;
    if ((sc & 2) && (ty & (BIG ? 0x200 : 0x100))) rowBase += (sc & 1) ? 2048 : 1024;
    rowAdd[0] = ty & 7;
    rowAdd[1] = 7 - (ty & 7);
    if (BIG) rowAdd[(ty & 8) ? 0 : 1] += 16 * BPP * 4;
  }
  // The map entry at tx, with the VRAM word address of the row in *addr.
  uint16_t entry(const BgLayer &L, int tx, uint32_t *addr) const {
    uint32_t a = rowBase + ((tx >> (BIG ? 4 : 3)) & 31);
    if (tx & rightBit) a += 1024;
    uint16_t e = L.vram[a & 0x7FFF];
    uint32_t tile = e & 0x3FF;
    if (BIG && ((tx & 8) != 0) != ((e & 0x4000) != 0)) tile += 1;
    *addr = L.chr + tile * (BPP * 4) + rowAdd[e >> 15];
    return e;
  }
};

// Part of a tile: tile-space columns tx.. (within one tile) onto screen
// columns x..x+n-1.
template <int BPP, bool BIG>
inline void draw_part(const BgLayer &L, uint16_t *d, int x, int n, int tx, int ty) {
  TileRow r = fetch_row<BPP, BIG>(L, tx, ty);
  if (!r.pix) return;
  const int col = tx & 7;
  const uint16_t base = r.base;
  for (int j = 0; j < n; j++) {
    uint32_t c = row_pixel<BPP>(r, col + j);
    if (c && d[x + j] < base) d[x + j] = (uint16_t)(base + c);
  }
}

// Draws tile-space columns tx.. onto screen columns x0..x1-1: a partial
// tile up to the first tile edge, whole tiles, and a partial one at the end.
template <int BPP, bool BIG>
void draw_span(const BgLayer &L, uint16_t *buf, int x0, int x1, int tx, int ty) {
  uint16_t *d = buf + kPpuBufOrigin;
  int x = x0;
#if defined(__SSE2__)
  if (tx & 7) {
    int n = std::min(8 - (tx & 7), x1 - x);
    draw_part<BPP, BIG>(L, d, x, n, tx, ty);
    x += n;
    tx += n;
  }
  if (x + 8 <= x1) {
    const MapRow<BPP, BIG> row(L, ty);
    if (__builtin_expect(L.shadow != 0, 0)) {
      for (; x + 8 <= x1; x += 8, tx += 8) {
        uint32_t addr;
        uint16_t entry = map_entry_row<BPP, BIG>(L, tx, ty, &addr);
        draw_tile8<BPP>(L, d + x, entry, addr);
      }
    } else {
      for (; x + 8 <= x1; x += 8, tx += 8) {
        uint32_t addr;
        uint16_t entry = row.entry(L, tx, &addr);
        draw_tile8<BPP>(L, d + x, entry, addr);
      }
    }
  }
  if (x < x1) draw_part<BPP, BIG>(L, d, x, x1 - x, tx, ty);
#else
  while (x < x1) {
    int n = std::min(8 - (tx & 7), x1 - x);
    draw_part<BPP, BIG>(L, d, x, n, tx, ty);
    x += n;
    tx += n;
  }
#endif
}

// End of the mosaic block that starts at x. Left of the picture the first
// block reaches the first boundary after 0; beyond it the block grid goes
// on, so every block is at least one pixel wide.
inline int mosaic_block_end(int x, int size) {
  if (x < 0) return size;
  return x - x % size + size;
}

template <int BPP, bool BIG>
void draw_span_mosaic(const BgLayer &L, uint16_t *buf, int x0, int x1, int offset, int ty,
                      int size) {
  uint16_t *d = buf + kPpuBufOrigin;
  int x = x0;
  while (x < x1) {
    int end = std::min(mosaic_block_end(x, size), x1);
    int tx = x + offset + L.hofs;
    TileRow r = fetch_row<BPP, BIG>(L, tx, ty);
    uint32_t c = row_pixel<BPP>(r, tx & 7);
    if (c) {
      uint16_t v = (uint16_t)(r.base + c);
      for (int i = x; i < end; i++)
        if (d[i] < r.base) d[i] = v;
    }
    x = end;
  }
}

inline uint8_t layer_enable(const Ppu *ppu, int screen) {
  return (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
}
inline bool layer_windowed(const Ppu *ppu, int screen, int layer) {
  return ((screen ? ppu->tsw : ppu->tmw) >> layer) & 1;
}

enum SpanKind { kSpansPlain, kSpans2bpp, kSpans4bpp };

void layer_spans(const Ppu *ppu, int bg, int line, int screen, SpanKind kind, PpuWindows *win,
                 int16_t *offs, bool direct = true) {
  if (layer_windowed(ppu, screen, bg))
    PpuWindows_CalcWithExtra(win, ppu, bg, line, ppu->ws.extraLeft, ppu->ws.extraRight);
  else
    PpuWindows_Clear(win, ppu, bg, line);
  memset(offs, 0, 8 * sizeof(int16_t));
  const PpuWidescreenSettings &ws = ppu->ws;
  if (kind == kSpans2bpp) {
    int E = ws.extraMax;
    if (direct && bg == 2 && line < (ws.hudLines & 0x7F) && E > 0 &&
        ((ws.hudLines & 0x80) || win->count == 1)) {
      int c0 = ws.hudFirstCol, c1 = ws.hudLastCol;
      const int16_t edges[6] = {(int16_t)-E, (int16_t)(c0 - E), (int16_t)c0,
                                (int16_t)c1, (int16_t)(c1 + E), (int16_t)(256 + E)};
      memcpy(win->edges, edges, sizeof(edges));
      win->count = 5;
      win->inside = 0x0A;
      offs[0] = (int16_t)E;
      offs[4] = (int16_t)-E;
    } else {
      PpuApplyMarginGap(ppu, bg, win, offs);
    }
  } else if (kind == kSpans4bpp) {
    if (!PpuApplyLayerAnchorBand(ppu, bg, line, win, offs)) PpuApplyMarginGap(ppu, bg, win, offs);
  }
}

// With a line enhancer, the picture columns within a layer's viewport
// insets (from the left and right edge of 0..255) are left undrawn.
void apply_insets(const Ppu *ppu, int bg, PpuWindows *win, int16_t *offs) {
  if (!ppu->lineEnhancer) return;
  int l = ppu->wsLayer.viewportInset[bg][0], r = ppu->wsLayer.viewportInset[bg][1];
  if (!l && !r) return;
  if (l) PpuWindowsSplit(win, offs, l);
  if (r) PpuWindowsSplit(win, offs, 256 - r);
  PpuWindowsSplit(win, offs, 0);
  PpuWindowsSplit(win, offs, 256);
  for (int i = 0; i < win->count; i++) {
    int a = win->edges[i], b = win->edges[i + 1];
    if ((a >= 0 && b <= l) || (a >= 256 - r && b <= 256)) win->inside |= (uint8_t)(1u << i);
  }
}

BgLayer make_layer(const Ppu *ppu, int bg, uint16_t baseHi, uint16_t baseLo) {
  BgLayer L;
  L.vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  L.sc = ppu->bgsc[bg];
  L.chr = ((ppu->bgnba[bg >> 1] >> ((bg & 1) * 4)) & 15) * 4096u;
  L.baseHi = baseHi;
  L.baseLo = baseLo;
  L.hofs = ppu->bgHofs[bg];
  L.vofs = ppu->bgVofs[bg];
  L.shadow = bg < 2 && WsShadowLayerActive(bg) ? bg + 1 : 0;
  return L;
}

inline int mosaic_size(const Ppu *ppu) { return (ppu->mosaic >> 4) + 1; }
inline bool mosaic_on(const Ppu *ppu, int bg) {
  return (ppu->mosaic >> 4) != 0 && ((ppu->mosaic >> bg) & 1);
}

// Tile layer with the choice of 8x8 / 16x16 tiles and mosaic.
template <int BPP>
void draw_tile_layer_into(Ppu *ppu, uint16_t *buf, int line, int screen, int bg, uint16_t baseHi,
                          uint16_t baseLo, bool mosaic, bool direct) {
  BgLayer L = make_layer(ppu, bg, baseHi, baseLo);
  bool big = (ppu->bgmode >> (4 + bg)) & 1;
  PpuWindows win;
  int16_t offs[8];
  SpanKind kind = (mosaic || big) ? kSpansPlain : (BPP == 2 ? kSpans2bpp : kSpans4bpp);
  layer_spans(ppu, bg, line, screen, kind, &win, offs, direct);
  if (BPP == 4 && !big) apply_insets(ppu, bg, &win, offs);
  int size = mosaic_size(ppu);
  int ty = (mosaic ? ppu->mosaicLut[line & 255] : line) + L.vofs;
  for (int i = 0; i < win.count; i++) {
    if ((win.inside >> i) & 1) continue;
    int x0 = win.edges[i], x1 = win.edges[i + 1];
    if (x0 >= x1) continue;
    if (mosaic) {
      if (big) draw_span_mosaic<BPP, true>(L, buf, x0, x1, offs[i], ty, size);
      else draw_span_mosaic<BPP, false>(L, buf, x0, x1, offs[i], ty, size);
    } else {
      int tx = x0 + offs[i] + L.hofs;
      if (big) draw_span<BPP, true>(L, buf, x0, x1, tx, ty);
      else draw_span<BPP, false>(L, buf, x0, x1, tx, ty);
    }
  }
}

// ---- Widescreen layer policies (none is set in this program) ----

enum Policy { kPolicyNone, kPolicyElastic, kPolicyWorldMirror, kPolicyStretch, kPolicyPadded };

Policy layer_policy(const Ppu *ppu, int bg, int line, const PpuElasticBand **elastic,
                    const PpuWorldMirrorBand **mirror) {
  const PpuWsLayerFields &w = ppu->wsLayer;
  const PpuWidescreenSettings &ws = ppu->ws;
  if ((ws.extraLeft || ws.extraRight) && PpuLayerReach(ppu, bg, line) == kPpuReachWide) {
    for (int s = 0; s < 6; s++) {
      const PpuElasticBand &e = w.elastic[s][bg];
      if (e.count && PpuBandCovers(e.first, e.last, line)) {
        *elastic = &e;
        return kPolicyElastic;
      }
    }
    for (int s = 0; s < 2; s++) {
      const PpuWorldMirrorBand &m = w.worldMirror[s][bg];
      if (PpuBandCovers(m.firstLine, m.lastLine, line) && m.worldStart < m.worldEnd) {
        *mirror = &m;
        return kPolicyWorldMirror;
      }
    }
  }
  if (PpuBandCovers(w.stretchBand[bg].first, w.stretchBand[bg].last, line)) return kPolicyStretch;
  if (PpuBandCovers(w.clampBand[bg].first, w.clampBand[bg].last, line) ||
      (((w.mirrorMask | w.repeatMask) >> bg) & 1))
    return kPolicyPadded;
  return kPolicyNone;
}

inline void keep_larger(uint16_t *d, int x, uint16_t v) {
  if (v > d[x]) d[x] = v;
}

// Maps the policy line src (buffer layout) into dst, keeping the larger entry.
void merge_policy(const Ppu *ppu, int bg, int line, Policy p, const PpuElasticBand *elastic,
                  const PpuWorldMirrorBand *mirror, const uint16_t *srcBuf, uint16_t *dstBuf) {
  const PpuWidescreenSettings &ws = ppu->ws;
  const uint16_t *src = srcBuf + kPpuBufOrigin;
  uint16_t *dst = dstBuf + kPpuBufOrigin;
  const int lo = -ws.extraLeft, hi = 256 + ws.extraRight;
  const int E = ws.extraMax > 272 ? 272 : ws.extraMax;
  switch (p) {
    case kPolicyElastic:
      for (int k = 0; k < elastic->count; k++) {
        const PpuElasticSegment &s = elastic->seg[k];
        int d0 = s.dstStart, d1 = s.dstEnd;
        for (int i = std::max(d0, lo); i < std::min((int)d1, hi); i++) {
          int sx = s.srcStart + ((2 * (i - d0) + 1) * (s.srcEnd - s.srcStart)) / (2 * (d1 - d0));
          if (sx >= 0 && sx <= 255) keep_larger(dst, i, src[sx]);
        }
      }
      break;
    case kPolicyWorldMirror: {
      int a = mirror->worldStart - ppu->bgHofs[bg], b = mirror->worldEnd - ppu->bgHofs[bg];
      for (int i = lo; i < hi; i++) {
        int sx = i;
        if (i < a) sx = 2 * a - 1 - i;
        else if (i >= b) sx = 2 * b - 1 - i;
        if (sx < a) sx = a;
        if (sx >= b) sx = b - 1;
        if (sx >= -272 && sx <= 527) keep_larger(dst, i, src[sx]);
      }
      break;
    }
    case kPolicyStretch:
      for (int i = -E; i < 256 + E; i++) {
        int sx = 256 * (i + E) / (2 * E + 256);
        keep_larger(dst, i, src[sx > 255 ? 255 : sx]);
      }
      break;
    case kPolicyPadded: {
      bool clamp = PpuBandCovers(ppu->wsLayer.clampBand[bg].first, ppu->wsLayer.clampBand[bg].last, line);
      bool repeat = clamp || ((ppu->wsLayer.repeatMask >> bg) & 1);
      int left = clamp ? E : ws.extraLeft, right = clamp ? E : ws.extraRight;
      for (int i = 0; i < 256; i++) keep_larger(dst, i, src[i]);
      for (int k = 1; k <= left; k++) keep_larger(dst, -k, src[repeat ? 256 - k : (k <= 255 ? k : 255)]);
      for (int k = 1; k <= right; k++)
        keep_larger(dst, 255 + k, src[repeat ? k - 1 : (k <= 255 ? 255 - k : 0)]);
      break;
    }
    default: break;
  }
  (void)line;
}

uint16_t s_policyLine[kPpuBufWidth];

// Overlay capture k (0-3 the backgrounds) is active on this line when its
// surface is bound and its rectangle holds row line - 1.
bool capture_active(const Ppu *ppu, int k, int line) {
  const PpuOverlayCapture &c = ppu->overlayCaptures[k];
  int row = line - 1;
  return ppu->overlaySurfaces[k] && ppu->overlayRowBytes[k] && c.x0 < c.x1 && c.y0 < c.y1 &&
         row >= c.y0 && row < c.y1;
}

// A captured layer was drawn into its capture line: copy it to the surface
// (main screen only), then into the layer buffer, leaving out the capture
// rectangle when the capture takes the pixels for itself.
void finish_capture(Ppu *ppu, int k, int line, int screen) {
  if (screen == 0) PpuWriteOverlayRenderLine(ppu, k, line);
  const PpuOverlayCapture &c = ppu->overlayCaptures[k];
  const uint16_t *src = ppu->captureLines[k] + kPpuBufOrigin;
  uint16_t *dst = ppu->layerBuffers[screen] + kPpuBufOrigin;
  for (int x = -272; x < 528; x++) {
    if ((c.flags & 1) && x >= c.x0 && x < c.x1) continue;
    keep_larger(dst, x, src[x]);
  }
}

template <int BPP>
void draw_tile_layer(Ppu *ppu, int line, int screen, int bg, uint16_t baseHi, uint16_t baseLo,
                     bool mosaic, bool captures) {
  if (!((layer_enable(ppu, screen) >> bg) & 1)) return;
  bool capture = captures && capture_active(ppu, bg, line);
  uint16_t *target = ppu->layerBuffers[screen];
  if (capture) {
    target = ppu->captureLines[bg];
    PpuFill16(target, 0, kPpuBufWidth, kPpuBackdrop);
  }
  const PpuElasticBand *elastic = nullptr;
  const PpuWorldMirrorBand *mirror = nullptr;
  Policy p = layer_policy(ppu, bg, line, &elastic, &mirror);
  if (p == kPolicyNone) {
    draw_tile_layer_into<BPP>(ppu, target, line, screen, bg, baseHi, baseLo, mosaic, !capture);
  } else {
    PpuFill16(s_policyLine, 0, kPpuBufWidth, kPpuBackdrop);
    draw_tile_layer_into<BPP>(ppu, s_policyLine, line, screen, bg, baseHi, baseLo, mosaic, false);
    merge_policy(ppu, bg, line, p, elastic, mirror, s_policyLine, target);
  }
  if (capture) finish_capture(ppu, bg, line, screen);
}

// Mode 2: screen tile column n >= 1 (counted from the tile at the left
// edge) takes its scroll from BG3 column n - 1: the horizontal entry from the
// BG3 row at BG3VOFS, the vertical entry from the row below it. Column 0 keeps
// the layer's own scroll.
void draw_offset_per_tile_into(Ppu *ppu, uint16_t *buf, int line, int screen, int bg,
                               uint16_t baseHi, uint16_t baseLo) {
  uint16_t *d = buf + kPpuBufOrigin;
  BgLayer L = make_layer(ppu, bg, baseHi, baseLo);
  bool big = (ppu->bgmode >> (4 + bg)) & 1;
  int mask = big ? 1023 : 511;
  bool big3 = (ppu->bgmode >> 6) & 1;
  int s3mask = big3 ? 1023 : 511;
  uint8_t sc3 = ppu->bgsc[2];
  int h3 = ppu->bgHofs[2], v3 = ppu->bgVofs[2];
  int rowH = v3 & s3mask, rowV = (v3 + 8) & s3mask;
  uint16_t applyBit = (uint16_t)(0x2000 << bg);
  PpuWindows win;
  int16_t offs[8];
  layer_spans(ppu, bg, line, screen, kSpans4bpp, &win, offs);
  apply_insets(ppu, bg, &win, offs);
  for (int i = 0; i < win.count; i++) {
    if ((win.inside >> i) & 1) continue;
    int x = win.edges[i], x1 = win.edges[i + 1];
    while (x < x1) {
      int hofs = L.hofs, vofs = L.vofs;
      int tcol = (x + offs[i] + (L.hofs & 7)) >> 3;
      if (tcol >= 1) {
        int col3 = (h3 + 8 * (tcol - 1)) & s3mask;
        uint16_t he = L.vram[big3 ? map_addr16(sc3, col3, rowH) : map_addr8(sc3, col3, rowH)];
        uint16_t ve = L.vram[big3 ? map_addr16(sc3, col3, rowV) : map_addr8(sc3, col3, rowV)];
        if (he & applyBit) hofs = (L.hofs & 7) | (he & 0xFFF8);
        if (ve & applyBit) vofs = ve;
      }
      int tx = (x + offs[i] + hofs) & mask, ty = (line + vofs) & mask;
      int col = tx & 7;
      int n = std::min(8 - col, x1 - x);
      TileRow r = big ? fetch_row<4, true>(L, tx, ty) : fetch_row<4, false>(L, tx, ty);
      if (r.pix) {
        for (int j = 0; j < n; j++) {
          uint32_t c = row_pixel<4>(r, col + j);
          if (c && d[x + j] < r.base) d[x + j] = (uint16_t)(r.base + c);
        }
      }
      x += n;
    }
  }
}

void draw_offset_per_tile(Ppu *ppu, int line, int screen, int bg, uint16_t baseHi,
                          uint16_t baseLo) {
  if (!((layer_enable(ppu, screen) >> bg) & 1)) return;
  draw_offset_per_tile_into(ppu, ppu->layerBuffers[screen], line, screen, bg, baseHi, baseLo);
}

// Mode-2 layer capture: row line - 1 of the first half takes the selected
// layer's colour indices, of the second half BG1's (main screen, modes 1-2).
void capture_mode2_layers(Ppu *ppu, int line) {
  if (!ppu->mode2Capture || line < 1 || line > 224) return;
  int mode = ppu->bgmode & 7;
  const int layers[2] = {ppu->mode2Capture - 1, 0};
  for (int half = 0; half < 2; half++) {
    int bg = layers[half];
    uint16_t base = bg ? 0xB100 : 0xC000, low = bg ? 0x7100 : 0x8000;
    PpuFill16(s_policyLine, 0, kPpuBufWidth, kPpuBackdrop);
    if (mode == 2) draw_offset_per_tile_into(ppu, s_policyLine, line, 0, bg, base, low);
    else draw_tile_layer_into<4>(ppu, s_policyLine, line, 0, bg, base, low, false, false);
    uint8_t *row = ppu->mode2CaptureArea[half][line - 1];
    for (int x = 0; x < 256; x++) row[x] = (uint8_t)(s_policyLine[kPpuBufOrigin + x] & 0xFF);
  }
}

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

// Colour index of the mode-7 pixel at plane position (X, Y) in 1/256
// pixels, the map repeating; 0 is transparent.
inline uint32_t mode7_pixel(const uint16_t *vram, int32_t X, int32_t Y) {
  uint32_t tile = vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
  return vram[tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8;
}

// A run of pixels without mosaic, eight a round. The positions of four
// pixels step in each vector; from them come, in 16-bit lanes, the byte
// offsets of each pixel's map entry and of its pixel within a tile (VRAM
// read as bytes: an entry's map byte is its low byte, its pixel byte the
// high one). The look-ups are a byte load each, and every opaque pixel
// below the layer's depth is written at once. MAP: the tile comes from the
// map (which repeats); else every pixel is from tile 0.
template <bool MAP>
void mode7_run(const uint16_t *vram, uint16_t *d, int x, int xe, int32_t X, int32_t Y, int32_t dA,
               int32_t dC) {
#if defined(__SSE2__)
  if (xe - x >= 8) {
    static_assert(std::endian::native == std::endian::little, "mode 7 reads VRAM's low and high bytes in place");
    const uint8_t *vb = reinterpret_cast<const uint8_t *>(vram);
    const uint8_t *pix = vb + 1;
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    const __m128i depth = _mm_set1_epi16((short)0x5000);
    const __m128i depthBiased = _mm_xor_si128(depth, bias);
    // Texel columns and rows (bits 8-17 of X and Y) in 16-bit lanes give
    // the byte offsets 2 * (((Y >> 11) & 127) * 128 + ((X >> 11) & 127)) and
    // 2 * (((Y >> 8) & 7) * 8 + ((X >> 8) & 7)). The positions step shifted
    // left, X by 9 and Y by 12, so that the high half of each 32-bit lane
    // holds X's bits 7-22 (w) and Y's bits 4-19 (u), placed as those offsets
    // want them; the bits shifted out lie above bit 17, the last one used.
    const __m128i mapY = _mm_set1_epi16(0x7F00), mapX = _mm_set1_epi16(0xFE);
    const __m128i fineY = _mm_set1_epi16(0x70), fineX = _mm_set1_epi16(0x0E);
    const uint32_t ux = (uint32_t)X, uy = (uint32_t)Y, ua = (uint32_t)dA, uc = (uint32_t)dC;
    const uint32_t sx = ux << 9, sy = uy << 12, sa = ua << 9, sc = uc << 12;
    __m128i vx0 = _mm_setr_epi32((int)sx, (int)(sx + sa), (int)(sx + 2 * sa), (int)(sx + 3 * sa));
    __m128i vy0 = _mm_setr_epi32((int)sy, (int)(sy + sc), (int)(sy + 2 * sc), (int)(sy + 3 * sc));
    const __m128i stepX = _mm_set1_epi32((int)(8 * sa)), stepY = _mm_set1_epi32((int)(8 * sc));
    __m128i vx1 = _mm_add_epi32(vx0, _mm_set1_epi32((int)(4 * sa)));
    __m128i vy1 = _mm_add_epi32(vy0, _mm_set1_epi32((int)(4 * sc)));
    int n = 0;
    for (; x + 8 <= xe; x += 8, n += 8) {
      const __m128i w = _mm_packs_epi32(_mm_srai_epi32(vx0, 16), _mm_srai_epi32(vx1, 16));
      const __m128i u = _mm_packs_epi32(_mm_srai_epi32(vy0, 16), _mm_srai_epi32(vy1, 16));
      vx0 = _mm_add_epi32(vx0, stepX);
      vx1 = _mm_add_epi32(vx1, stepX);
      vy0 = _mm_add_epi32(vy0, stepY);
      vy1 = _mm_add_epi32(vy1, stepY);
      const __m128i f16 = _mm_or_si128(_mm_and_si128(u, fineY), _mm_and_si128(w, fineX));
      __m128i c = _mm_setzero_si128();
#define M7_FINE(j) c = _mm_insert_epi16(c, tp[(uint32_t)_mm_extract_epi16(f16, j)], j);
#define M7_EIGHT(P) P(0) P(1) P(2) P(3) P(4) P(5) P(6) P(7)
      if (!MAP) {
        const uint8_t *tp = pix;
        M7_EIGHT(M7_FINE)
      } else {
        const __m128i m16 =
            _mm_or_si128(_mm_and_si128(_mm_add_epi16(u, u), mapY), _mm_and_si128(_mm_srli_epi16(w, 3), mapX));
        // Eight pixels in one tile (small steps) share its map entry. The
        // positions step evenly and seven steps cross fewer than 128 tiles
        // (so the repeating map cannot make two tiles look alike): when the
        // first and the last pixel are in one tile, all eight are.
        const uint32_t first = (uint32_t)_mm_extract_epi16(m16, 0);
        if (first == (uint32_t)_mm_extract_epi16(m16, 7)) {
          const uint8_t *tp = pix + (uint32_t)vb[first] * 128;
          M7_EIGHT(M7_FINE)
        } else {
          // The eight map bytes, then each pixel's offset in its tile.
          __m128i t = _mm_setzero_si128();
#define M7_MAP(j) t = _mm_insert_epi16(t, vb[_mm_extract_epi16(m16, j)], j);
          M7_EIGHT(M7_MAP)
#undef M7_MAP
          const __m128i at = _mm_add_epi16(_mm_slli_epi16(t, 7), f16);
#define M7_PIXEL(j) c = _mm_insert_epi16(c, pix[(uint32_t)_mm_extract_epi16(at, j)], j);
          M7_EIGHT(M7_PIXEL)
#undef M7_PIXEL
        }
      }
#undef M7_EIGHT
#undef M7_FINE
      __m128i old = _mm_loadu_si128((const __m128i *)(d + x));
      __m128i below = _mm_cmplt_epi16(_mm_xor_si128(old, bias), depthBiased);
      __m128i m = _mm_andnot_si128(_mm_cmpeq_epi16(c, _mm_setzero_si128()), below);
      __m128i v = _mm_add_epi16(depth, c);
      _mm_storeu_si128((__m128i *)(d + x), _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, old)));
    }
    X = (int32_t)(ux + ua * (uint32_t)n);
    Y = (int32_t)(uy + uc * (uint32_t)n);
  }
#endif
  for (; x < xe; x++) {
    uint32_t c = MAP ? mode7_pixel(vram, X, Y) : vram[((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8;
    if (c && d[x] < 0x5000) d[x] = (uint16_t)(0x5000 + c);
    X += dA;
    Y += dC;
  }
}

inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Narrows [lo, hi) to the steps n at which 0 <= P + n * d <= 0x3FFFF.
void clip_to_plane(int64_t P, int64_t d, int64_t &lo, int64_t &hi) {
  const int64_t M = 0x3FFFF;
  if (d == 0) {
    if (P < 0 || P > M) hi = lo;
    return;
  }
  if (d < 0) {  // the same run walked backwards from its far end
    P = -P + M;
    d = -d;
  }
  lo = std::max(lo, -floor_div(P, d));
  hi = std::min(hi, floor_div(M - P, d) + 1);
}

// One window span without mosaic. With clipping on, the pixels whose
// position lies on the 1024x1024 plane form one run; those before and
// after it are transparent, or with tile0 from tile 0.
void mode7_span(const uint16_t *vram, uint16_t *d, int xs, int xe, int32_t X, int32_t Y, int32_t dA,
                int32_t dC, bool clipOutside, bool tile0) {
  if (!clipOutside) {
    mode7_run<true>(vram, d, xs, xe, X, Y, dA, dC);
    return;
  }
  int64_t lo = 0, hi = xe - xs;
  clip_to_plane(X, dA, lo, hi);
  clip_to_plane(Y, dC, lo, hi);
  if (lo >= hi) lo = hi = xe - xs;
  const int a = xs + (int)lo, b = xs + (int)hi;
  const int32_t Xa = X + dA * (int32_t)lo, Ya = Y + dC * (int32_t)lo;
  if (tile0) mode7_run<false>(vram, d, xs, a, X, Y, dA, dC);
  mode7_run<true>(vram, d, a, b, Xa, Ya, dA, dC);
  if (tile0) mode7_run<false>(vram, d, b, xe, X + dA * (int32_t)hi, Y + dC * (int32_t)hi, dA, dC);
}

void draw_mode7_into(Ppu *ppu, uint16_t *buf, int line, int screen) {
  uint16_t *d = buf + kPpuBufOrigin;
  const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  PpuWindows win;
  if (layer_windowed(ppu, screen, 0))
    PpuWindows_CalcWithExtra(&win, ppu, 0, line, ppu->ws.extraLeft, ppu->ws.extraRight);
  else
    PpuWindows_Clear(&win, ppu, 0, line);
  int32_t A = ppu->m7a, B = ppu->m7b, C = ppu->m7c, D = ppu->m7d;
  int32_t X0 = sext13(ppu->m7x), Y0 = sext13(ppu->m7y);
  int32_t h = clip10(sext13(ppu->m7hofs) - X0), v = clip10(sext13(ppu->m7vofs) - Y0);
  bool mosaic = mosaic_on(ppu, 0);
  int size = mosaic_size(ppu);
  int32_t y = mosaic ? ppu->mosaicLut[line & 255] : line;
  if (ppu->m7sel & 2) y = 255 - y;
  int32_t xb = ((y * B) & ~63) + X0 * 256 + ((h * A) & ~63) + ((v * B) & ~63);
  int32_t yb = Y0 * 256 + ((h * C) & ~63) + ((v * D) & ~63) + ((y * D) & ~63);
  bool flip = ppu->m7sel & 1;
  bool clipOutside = ppu->m7sel & 0x80, tile0 = ppu->m7sel & 0x40;
  int32_t dA = flip ? -A : A, dC = flip ? -C : C;
  for (int i = 0; i < win.count; i++) {
    if ((win.inside >> i) & 1) continue;
    int xs = win.edges[i], xe = win.edges[i + 1];
    int32_t x0 = flip ? 255 - xs : xs;
    int32_t X = xb + A * x0, Y = yb + C * x0;
    if (!mosaic) {
      mode7_span(vram, d, xs, xe, X, Y, dA, dC, clipOutside, tile0);
      continue;
    }
    int x = xs;
    while (x < xe) {
      int end = mosaic ? std::min(mosaic_block_end(x, size), xe) : x + 1;
      uint32_t tile;
      bool opaque = true;
      if (clipOutside && (uint32_t)(X | Y) > 0x3FFFF) {
        tile = 0;
        opaque = tile0;
      } else {
        tile = vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
      }
      if (opaque) {
        uint32_t c = vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
        if (c) {
          uint16_t val = (uint16_t)(0x5000 + c);
          for (int k = x; k < end; k++)
            if (d[k] < 0x5000) d[k] = val;
        }
      }
      int steps = end - x;
      X += dA * steps;
      Y += dC * steps;
      x = end;
    }
  }
}

void draw_mode7(Ppu *ppu, int line, int screen) {
  if (!(layer_enable(ppu, screen) & 1)) return;
  if (!capture_active(ppu, 0, line)) {
    draw_mode7_into(ppu, ppu->layerBuffers[screen], line, screen);
    return;
  }
  PpuFill16(ppu->captureLines[0], 0, kPpuBufWidth, kPpuBackdrop);
  draw_mode7_into(ppu, ppu->captureLines[0], line, screen);
  finish_capture(ppu, 0, line, screen);
}

}  // namespace

int PpuBgTilePixel(const Ppu *ppu, int bg, int bpp, int tx, int ty, HdTileQuery *q, int *palette) {
  const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  uint8_t sc = ppu->bgsc[bg];
  bool big = (ppu->bgmode >> (4 + bg)) & 1;
  uint16_t entry = vram[big ? map_addr16(sc, tx, ty) : map_addr8(sc, tx, ty)];
  bool hf = entry & 0x4000, vf = entry & 0x8000;
  uint32_t tile = entry & 0x3FF;
  if (big) {
    if (((tx & 8) != 0) != hf) tile += 1;
    if (((ty & 8) != 0) != vf) tile += 16;
  }
  int col = hf ? 7 - (tx & 7) : (tx & 7);
  int row = vf ? 7 - (ty & 7) : (ty & 7);
  uint32_t chr = ((ppu->bgnba[bg >> 1] >> ((bg & 1) * 4)) & 15) * 4096u;
  uint32_t addr = (chr + tile * (uint32_t)(bpp * 4)) & 0x7FFF;
  uint16_t w0 = vram[(addr + row) & 0x7FFF];
  int bit = 7 - col;
  int c = ((w0 >> bit) & 1) | ((w0 >> (bit + 7)) & 2);
  if (bpp == 4) {
    uint16_t w1 = vram[(addr + row + 8) & 0x7FFF];
    c |= (((w1 >> bit) & 1) | ((w1 >> (bit + 7)) & 2)) << 2;
  }
  q->tileAddr = (uint16_t)addr;
  q->bpp = (uint8_t)bpp;
  q->col = (uint8_t)col;
  q->row = (uint8_t)row;
  q->hflip = hf;
  q->vflip = vf;
  *palette = (entry >> 10) & 7;
  return c;
}

void PpuLayerSpans(const Ppu *ppu, int bg, int line, int screen, PpuWindows *win,
                   int16_t *offsets) {
  int mode = ppu->bgmode & 7;
  SpanKind kind = (mode == 1 && bg == 2) || mode == 0 ? kSpans2bpp : kSpans4bpp;
  if (((ppu->bgmode >> (4 + bg)) & 1) || mosaic_on(ppu, bg)) kind = kSpansPlain;
  layer_spans(ppu, bg, line, screen, kind, win, offsets);
}

bool PpuDrawBackgrounds(Ppu *ppu, int line, int screen) {
  int mode = ppu->bgmode & 7;
  const uint8_t enabled = layer_enable(ppu, screen);
  bool sprites = ppu->lineHasSprites && (enabled & 0x10);
  if (mode <= 3 && sprites) PpuDrawSprites(ppu, line, screen, true);
  if (screen == 0 && (mode == 1 || mode == 2)) capture_mode2_layers(ppu, line);
  // No background enabled on this screen: each layer below would return
  // at once.
  if (!(enabled & (mode <= 3 ? 0x0F : 0x01))) {
    if (mode > 3 && sprites) PpuDrawSprites(ppu, line, screen, false);
    return sprites;
  }
  switch (mode) {
    case 0:
      draw_tile_layer<2>(ppu, line, screen, 0, 0xC000, 0x8000, mosaic_on(ppu, 0), true);
      draw_tile_layer<2>(ppu, line, screen, 1, 0xB100 + 32, 0x7100 + 32, mosaic_on(ppu, 1), true);
      draw_tile_layer<2>(ppu, line, screen, 2, 0x3200 + 64, 0x1200 + 64, mosaic_on(ppu, 2), true);
      draw_tile_layer<2>(ppu, line, screen, 3, 0x3100 + 96, 0x1100 + 96, mosaic_on(ppu, 3), true);
      break;
    case 1:
      draw_tile_layer<4>(ppu, line, screen, 0, 0xC000, 0x8000, mosaic_on(ppu, 0), true);
      draw_tile_layer<4>(ppu, line, screen, 1, 0xB100, 0x7100, mosaic_on(ppu, 1), true);
      draw_tile_layer<2>(ppu, line, screen, 2, (ppu->bgmode & 8) ? 0xF200 : 0x3200, 0x1200,
                         mosaic_on(ppu, 2), true);
      break;
    case 2:
      draw_offset_per_tile(ppu, line, screen, 0, 0xC000, 0x8000);
      draw_offset_per_tile(ppu, line, screen, 1, 0xB100, 0x7100);
      break;
    case 3:
      draw_tile_layer<8>(ppu, line, screen, 0, 0xC000, 0x8000, mosaic_on(ppu, 0), false);
      draw_tile_layer<4>(ppu, line, screen, 1, 0xB100, 0x7100, mosaic_on(ppu, 1), false);
      break;
    default:
      draw_mode7(ppu, line, screen);
      if (sprites) PpuDrawSprites(ppu, line, screen, false);
      break;
  }
  return true;
}

#if defined(__SSE2__)
PpuLaneTables::PpuLaneTables() {
  for (int v = 0; v < 256; v++)
    for (int j = 0; j < 8; j++) {
      fwd[v][j] = (uint16_t)((v >> (7 - j)) & 1);
      rev[v][j] = (uint16_t)((v >> j) & 1);
    }
}
const PpuLaneTables kPpuLanes;
#endif
