// The PPU line renderer. Each line is built in two 800-entry layer buffers
// (main and sub screen) that cover 272 columns beyond each side of the
// 256-pixel picture; every layer drawer writes a pixel only where its depth
// beats the buffer, so the buffer ends up holding the front pixel of each
// column with its layer code and CGRAM index. The last stage walks the
// colour-window spans, applies colour math (add / subtract, halving, fixed
// colour or sub screen), clipping to black and the brightness table, and
// writes 0x00RRGGBB pixels at the widescreen width.
//
// Brightness and the 5-to-8-bit widening are folded into one 127-byte table
// (colorLut), rebuilt only when INIDISP's brightness changes: entries 0-31
// the plain components, 32-62 saturation for sums, 63-126 the halved sums.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ppu_internal.h"
#include "machine/ppu_legacy.h"

static void build_color_lut(Ppu *ppu, int b) {
  uint8_t scaled[32];
  for (int v = 0; v < 32; v++) scaled[v] = (uint8_t)(((v << 3) | (v >> 2)) * b / 15);
  for (int v = 0; v < 32; v++) ppu->colorLut[v] = scaled[v];
  for (int v = 32; v < 63; v++) ppu->colorLut[v] = scaled[31];
  for (int i = 0; i < 64; i++) ppu->colorLut[63 + i] = scaled[i >> 1];
}

static void build_mosaic_lut(Ppu *ppu, int size) {
  for (int x = 0; x < 256; x++) ppu->mosaicLut[x] = (uint8_t)(x - x % size);
}

static inline uint32_t plain_rgb(const uint8_t *lut, uint16_t c) {
  return (uint32_t)lut[c & 31] << 16 | (uint32_t)lut[(c >> 5) & 31] << 8 | lut[(c >> 10) & 31];
}

namespace {

struct OutputRules {
  int left, right;  // normal visible range: -left <= x < 256 + right
  bool bg3Wide, objWide;
  int keepLayer;
};

inline bool visible(const OutputRules &o, int x, int code) {
  return (code == 2 && o.bg3Wide) || code == o.keepLayer || (o.objWide && (code == 4 || code == 6)) ||
         (x >= -o.left && x < 256 + o.right);
}

// One span without colour math.
template <bool CHECK>
void out_plain(const Ppu *ppu, const OutputRules &o, uint32_t *out, int x0, int x1, bool clip) {
  const uint16_t *main = ppu->layerBuffers[0] + kPpuBufOrigin;
  const uint32_t *pal = ppu->rgbPalette;
  if (clip) {
    for (int x = x0; x < x1; x++) out[x] = 0;
    return;
  }
  if (!CHECK) {
    if (!ppu->mainDrawn) {
      // Nothing was drawn into the main screen on this line: it is all
      // backdrop.
      const uint32_t c = pal[kPpuBackdrop & 0xFF];
      int x = x0;
#if defined(__SSE2__)
      const __m128i c4 = _mm_set1_epi32((int)c);
      for (; x + 16 <= x1; x += 16) {
        _mm_storeu_si128((__m128i *)(out + x), c4);
        _mm_storeu_si128((__m128i *)(out + x + 4), c4);
        _mm_storeu_si128((__m128i *)(out + x + 8), c4);
        _mm_storeu_si128((__m128i *)(out + x + 12), c4);
      }
      for (; x + 4 <= x1; x += 4) _mm_storeu_si128((__m128i *)(out + x), c4);
#endif
      for (; x < x1; x++) out[x] = c;
      return;
    }
    // The common case: one look-up a pixel. Eight equal entries in a row
    // (a plain backdrop or a flat area) are stored as one colour.
    int x = x0;
#if defined(__SSE2__)
    for (; x + 8 <= x1; x += 8) {
      const uint16_t e0 = main[x];
      __m128i v = _mm_loadu_si128((const __m128i *)(main + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16((short)e0))) == 0xFFFF) {
        __m128i p = _mm_set1_epi32((int)pal[e0 & 0xFF]);
        _mm_storeu_si128((__m128i *)(out + x), p);
        _mm_storeu_si128((__m128i *)(out + x + 4), p);
        continue;
      }
#pragma GCC unroll 8
      for (int j = 0; j < 8; j++) out[x + j] = pal[main[x + j] & 0xFF];
    }
#endif
    for (; x < x1; x++) out[x] = pal[main[x] & 0xFF];
    return;
  }
  for (int x = x0; x < x1; x++) {
    uint16_t e = main[x];
    if (!visible(o, x, (e >> 8) & 15)) {
      out[x] = 0;
      continue;
    }
    out[x] = pal[e & 0xFF];
  }
}

#if defined(__SSE2__)
// Colour math eight pixels at a time; returns the first column not done.
// The brightness table is computed instead of looked up:
// colorLut[v] = ((v << 3) | (v >> 2)) * b / 15, and for x <= 3825 the
// division equals (x * 4370) >> 16.
template <bool SUBTRACT>
int out_math8(const Ppu *ppu, uint32_t *out, int x0, int x1, bool clip) {
  const uint16_t *main = ppu->layerBuffers[0] + kPpuBufOrigin;
  const uint16_t *sub = ppu->layerBuffers[1] + kPpuBufOrigin;
  const uint16_t *cgram = ppu->cgram;
  const uint8_t adsub = ppu->cgadsub;
  const bool useSub = ppu->cgwsel & 2;
  const uint16_t halfMask = (adsub & 0x40) ? 0xFFFF : 0;
  const uint16_t fixed = ppu->fixedColor;
  // Colour math applies to layer codes 0-5 with their CGADSUB bit: one
  // compare per code instead of a table look-up per pixel. Codes without
  // math compare against a value no layer code takes.
  __m128i mathCodes[6];
  for (int code = 0; code <= 5; code++)
    mathCodes[code] = _mm_set1_epi16((short)(((adsub >> code) & 1) ? code << 8 : 0xFFFF));
  const __m128i codeBits = _mm_set1_epi16(0x0F00), indexBits = _mm_set1_epi16(0xFF);
  const __m128i fixedV = _mm_set1_epi16((short)fixed), halfV = _mm_set1_epi16((short)halfMask);
  const __m128i five = _mm_set1_epi16(31), bright = _mm_set1_epi16((short)ppu->lastBrightness);
  const __m128i div15 = _mm_set1_epi16((short)4370);
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    __m128i e = _mm_loadu_si128((const __m128i *)(main + x));
    __m128i code = _mm_and_si128(e, codeBits);
    __m128i onv = _mm_cmpeq_epi16(code, mathCodes[0]);
#pragma GCC unroll 5
    for (int k = 1; k < 6; k++) onv = _mm_or_si128(onv, _mm_cmpeq_epi16(code, mathCodes[k]));
    __m128i m = _mm_setzero_si128();
    if (!clip) {
      const __m128i idx = _mm_and_si128(e, indexBits);
#define MATH_MAIN(j) m = _mm_insert_epi16(m, cgram[_mm_extract_epi16(idx, j)], j);
      MATH_MAIN(0) MATH_MAIN(1) MATH_MAIN(2) MATH_MAIN(3) MATH_MAIN(4) MATH_MAIN(5) MATH_MAIN(6) MATH_MAIN(7)
#undef MATH_MAIN
    }
    __m128i sv = fixedV, half = halfV;
    if (useSub) {
      // A transparent sub-screen pixel takes the fixed colour, not halved.
      const __m128i sidx = _mm_and_si128(_mm_loadu_si128((const __m128i *)(sub + x)), indexBits);
      const __m128i subClear = _mm_cmpeq_epi16(sidx, _mm_setzero_si128());
      __m128i s = _mm_setzero_si128();
#define MATH_SUB(j) s = _mm_insert_epi16(s, cgram[_mm_extract_epi16(sidx, j)], j);
      MATH_SUB(0) MATH_SUB(1) MATH_SUB(2) MATH_SUB(3) MATH_SUB(4) MATH_SUB(5) MATH_SUB(6) MATH_SUB(7)
#undef MATH_SUB
      sv = _mm_or_si128(_mm_and_si128(subClear, fixedV), _mm_andnot_si128(subClear, s));
      half = _mm_andnot_si128(subClear, halfV);
    }
    __m128i ch[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
      __m128i a = _mm_and_si128(_mm_srli_epi16(m, 5 * k), five);
      __m128i b = _mm_and_si128(_mm_srli_epi16(sv, 5 * k), five);
      __m128i r = SUBTRACT ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);
      r = _mm_or_si128(_mm_and_si128(half, _mm_srli_epi16(r, 1)), _mm_andnot_si128(half, r));
      r = _mm_min_epi16(r, five);
      r = _mm_or_si128(_mm_and_si128(onv, r), _mm_andnot_si128(onv, a));
      __m128i v8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
      ch[k] = _mm_mulhi_epu16(_mm_mullo_epi16(v8, bright), div15);
    }
    // ch[0] red, ch[1] green, ch[2] blue -> 0x00RRGGBB
    __m128i gb = _mm_or_si128(ch[2], _mm_slli_epi16(ch[1], 8));
    _mm_storeu_si128((__m128i *)(out + x), _mm_unpacklo_epi16(gb, ch[0]));
    _mm_storeu_si128((__m128i *)(out + x + 4), _mm_unpackhi_epi16(gb, ch[0]));
  }
  return x;
}
#endif

// One span with colour math allowed.
template <bool CHECK>
void out_math(const Ppu *ppu, const OutputRules &o, uint32_t *out, int x0, int x1, bool clip) {
  const uint16_t *main = ppu->layerBuffers[0] + kPpuBufOrigin;
  const uint16_t *sub = ppu->layerBuffers[1] + kPpuBufOrigin;
  const uint8_t *lut = ppu->colorLut;
  const uint8_t adsub = ppu->cgadsub;
  const bool useSub = ppu->cgwsel & 2;
  const bool subtract = adsub & 0x80;
  const int halfTbl = (adsub & 0x40) ? 63 : 0;
  const uint16_t fixed = ppu->fixedColor;
  int x = x0;
#if defined(__SSE2__)
  if (!CHECK) x = subtract ? out_math8<true>(ppu, out, x0, x1, clip) : out_math8<false>(ppu, out, x0, x1, clip);
#endif
  for (; x < x1; x++) {
    uint16_t e = main[x];
    int code = (e >> 8) & 15;
    if (CHECK && !visible(o, x, code)) {
      out[x] = 0;
      continue;
    }
    uint16_t c = clip ? 0 : ppu->cgram[e & 0xFF];
    if (code > 5 || !((adsub >> code) & 1)) {
      out[x] = plain_rgb(lut, c);
      continue;
    }
    uint16_t s;
    int tbl;
    if (useSub) {
      uint16_t se = sub[x];
      if (se & 0xFF) {
        s = ppu->cgram[se & 0xFF];
        tbl = halfTbl;
      } else {
        s = fixed;
        tbl = 0;
      }
    } else {
      s = fixed;
      tbl = halfTbl;
    }
    int mr = c & 31, mg = (c >> 5) & 31, mb = (c >> 10) & 31;
    int sr = s & 31, sg = (s >> 5) & 31, sb = (s >> 10) & 31;
    int r, g, b;
    if (subtract) {
      r = mr - sr;
      g = mg - sg;
      b = mb - sb;
      if (r < 0) r = 0;
      if (g < 0) g = 0;
      if (b < 0) b = 0;
    } else {
      r = mr + sr;
      g = mg + sg;
      b = mb + sb;
    }
    out[x] = (uint32_t)lut[tbl + r] << 16 | (uint32_t)lut[tbl + g] << 8 | lut[tbl + b];
  }
}

template <bool CHECK>
void write_spans(const Ppu *ppu, const OutputRules &o, const PpuWindows &cw, uint32_t *out,
                 bool subDrawn) {
  const int mathSel = (ppu->cgwsel >> 4) & 3, clipSel = (ppu->cgwsel >> 6) & 3;
  const bool anyMath = (ppu->cgadsub & 0x3F) != 0;
  const bool shortcut = ppu->fixedColor == 0 && !(ppu->cgadsub & 0x40) && !subDrawn;
  for (int i = 0; i < cw.count; i++) {
    bool w = (cw.inside >> i) & 1;
    bool math = mathSel == 0 || (mathSel == 1 && w) || (mathSel == 2 && !w);
    bool clip = clipSel == 3 || (clipSel == 1 && !w) || (clipSel == 2 && w);
    int x0 = cw.edges[i], x1 = cw.edges[i + 1];
    if (math && anyMath && !shortcut) out_math<CHECK>(ppu, o, out, x0, x1, clip);
    else out_plain<CHECK>(ppu, o, out, x0, x1, clip);
  }
}

int keep_layer(const Ppu *ppu, int line) {
  for (int bg = 0; bg < 4; bg++) {
    for (int s = 0; s < 2; s++) {
      const PpuAnchorBand &a = ppu->wsLayer.anchor[s][bg];
      if (PpuBandCovers(a.firstLine, a.lastLine, line) && a.firstCol != 0 && a.firstCol < a.lastCol)
        return bg;
    }
  }
  return -1;
}

bool repeat_or_stretch_band(const Ppu *ppu, int line) {
  for (int bg = 0; bg < 4; bg++)
    if (PpuBandCovers(ppu->wsLayer.repeatBand[bg].first, ppu->wsLayer.repeatBand[bg].last, line) ||
        PpuBandCovers(ppu->wsLayer.stretchBand[bg].first, ppu->wsLayer.stretchBand[bg].last, line))
      return true;
  return false;
}

void output_line(Ppu *ppu, int line, uint32_t *row, bool subDrawn) {
  const PpuWidescreenSettings &ws = ppu->ws;
  const int E = ws.extraMax > 272 ? 272 : ws.extraMax;
  const int H = ws.hudLines & 0x7F, O = ws.oamHudLines;
  OutputRules o = {ws.extraLeft, ws.extraRight, false, false, -1};
  PpuWindows cw;
  bool full = false;
  if (ws.hudLines & 0x80) {
    o.bg3Wide = H > 0 && line < H && E > 0;
    o.objWide = E > 0 && O && (line < O || line >= 224) && (ws.oamShiftCount || ws.oamShift2Count);
    o.keepLayer = keep_layer(ppu, line);
    if (E > 0 && (o.bg3Wide || o.objWide || o.keepLayer >= 0)) {
      PpuWindows_CalcWithExtra(&cw, ppu, 5, line, E, E);
      full = true;
    } else {
      o.bg3Wide = o.objWide = false;
      o.keepLayer = -1;
    }
  }
  if (!full) {
    PpuWindows_CalcWithExtra(&cw, ppu, 5, line, ws.extraLeft, ws.extraRight);
    // Without extra columns or with a colour window the bands change
    // nothing: they are looked at only otherwise.
    if (E > 0 && cw.count == 1 && ((H > 0 && line < H) || repeat_or_stretch_band(ppu, line))) {
      cw.edges[0] = (int16_t)-E;
      cw.edges[1] = (int16_t)(256 + E);
      full = true;
    }
  }
  // out[x] is the pixel of screen column x.
  uint32_t *out = row + E;
  if (full) write_spans<true>(ppu, o, cw, out, subDrawn);
  else write_spans<false>(ppu, o, cw, out, subDrawn);
}

}  // namespace

// HD tile pass: for every output pixel whose colour came unchanged from a
// background tile (mode 1) or a sprite, ask the HD hook for a replacement
// of that stored tile pixel; a hit replaces the 1x pixel with the tile's
// preview texel and, with four-times output, the pixel's 4x4 block with the
// high-resolution texels.
static inline uint32_t hd_scale(uint32_t p, int s31) {
  if (s31 == 255) return p & 0xFFFFFF;
  uint32_t r = ((p >> 16) & 0xFF) * s31 / 255, g = ((p >> 8) & 0xFF) * s31 / 255, b = (p & 0xFF) * s31 / 255;
  return r << 16 | g << 8 | b;
}

void PpuHdPass(Ppu *ppu, int line, uint32_t *row) {
  if (line == 1) ppu->hdFrameSerial++;
  ppu->hdLineSerial++;
  const int E = ppu->ws.extraMax > 272 ? 272 : ppu->ws.extraMax;
  const int width = 256 + 2 * E;
  const int r = line - 1;
  const uint32_t pitch = ppu->hiresMode7Pitch;
  uint32_t *hi = nullptr, *em = nullptr;
  if ((ppu->renderFlags & kPpuRenderHiresM7) && r <= 239 && pitch) {
    if (ppu->hiresMode7Buffer) hi = ppu->hiresMode7Buffer + (size_t)r * pitch * 4;
    if (ppu->hdEmissiveBuffer) em = ppu->hdEmissiveBuffer + (size_t)r * pitch * 4;
  }
  const bool mode1 = (ppu->bgmode & 7) == 1;
  bool take[3] = {false, false, false};
  PpuWindows spans[3];
  int16_t offs[3][8];
  for (int bg = 0; bg < 3 && mode1; bg++) {
    bool on = ((ppu->tm & g_snes_ppu_dbg_layer_mask) >> bg) & 1;
    bool mosaic = (ppu->mosaic >> 4) && ((ppu->mosaic >> bg) & 1);
    take[bg] = on && !mosaic;
    if (take[bg]) PpuLayerSpans(ppu, bg, line, 0, &spans[bg], offs[bg]);
  }
  const int s31 = ppu->colorLut[31];
  const uint16_t *main = ppu->layerBuffers[0] + kPpuBufOrigin;
  const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  for (int c = 0; c < width; c++) {
    const int x = c - E;
    const uint16_t e = main[x];
    const int idx = e & 0xFF, code = (e >> 8) & 15;
    if (!idx || code == 5) continue;
    if (row[c] != ppu->rgbPalette[idx]) continue;  // colour math or clipping changed it
    HdTileQuery q = {};
    if (code <= 2) {
      if (!take[code]) continue;
      const PpuWindows &w = spans[code];
      int d = 0;
      for (int i = 0; i < w.count; i++)
        if (x >= w.edges[i] && x < w.edges[i + 1]) d = offs[code][i];
      int bpp = code == 2 ? 2 : 4, pal = 0;
      int ci = PpuBgTilePixel(ppu, code, bpp, x + d + ppu->bgHofs[code], line + ppu->bgVofs[code], &q, &pal);
      int palBase = pal * (bpp == 2 ? 4 : 16);
      if (!ci || palBase + ci != idx) continue;
      q.paletteBase = (uint8_t)palBase;
    } else if (code == 4 || code == 6) {
      uint32_t info = ppu->objTileInfo[x + kPpuBufOrigin];
      if (!((info >> 23) & 1)) continue;
      uint32_t addr = info & 0x7FFF;
      int col = (info >> 15) & 7, trow = (info >> 18) & 7;
      uint16_t w0 = vram[(addr + trow) & 0x7FFF], w1 = vram[(addr + trow + 8) & 0x7FFF];
      int bit = 7 - col;
      int ci = ((w0 >> bit) & 1) | ((w0 >> (bit + 7)) & 2) | ((w1 >> bit) & 1) << 2 | ((w1 >> (bit + 7)) & 2) << 2;
      if (!ci || ci != (idx & 15)) continue;
      q.tileAddr = (uint16_t)addr;
      q.bpp = 4;
      q.col = (uint8_t)col;
      q.row = (uint8_t)trow;
      q.hflip = (info >> 21) & 1;
      q.vflip = (info >> 22) & 1;
      q.paletteBase = (uint8_t)(idx & 0xF0);
    } else {
      continue;
    }
    q.lineSerial = (uint32_t)ppu->hdLineSerial;
    q.frameSerial = (uint32_t)ppu->hdFrameSerial;
    HdTileHit hit = {};
    if (!ppu->hdLookup(ppu->hdLookupCtx, ppu, &q, &hit)) continue;
    const uint32_t before = row[c];
    if (hit.preview) {
      uint32_t p = hit.preview[q.row * 8 + q.col];
      if (p >> 31) row[c] = hd_scale(p, s31);
    }
    if (!hi || !hit.cell) continue;
    if (!ppu->hiresLineFlags[r]) {
      for (int i = 0; i < 4; i++) {
        uint32_t *dst = hi + (size_t)i * pitch;
        for (int k = 0; k < width; k++) {
          uint32_t v = k == c ? before : row[k];
          dst[4 * k] = dst[4 * k + 1] = dst[4 * k + 2] = dst[4 * k + 3] = v;
        }
      }
      ppu->hiresLineFlags[r] = 1;
    }
    for (int i = 0; i < 4; i++) {
      int ty = q.vflip ? 4 * q.row + 3 - i : 4 * q.row + i;
      for (int j = 0; j < 4; j++) {
        int tx = q.hflip ? 4 * q.col + 3 - j : 4 * q.col + j;
        uint32_t t = hit.cell[(size_t)ty * hit.stride + tx];
        hi[(size_t)i * pitch + 4 * c + j] = (t >> 31) ? hd_scale(t, s31) : before;
        if (em && hit.emissive) {
          uint32_t m = hit.emissive[(size_t)ty * hit.stride + tx];
          em[(size_t)i * pitch + 4 * c + j] = (m >> 31) ? (0xFF000000u | hd_scale(m, s31)) : 0;
        }
      }
    }
  }
}

void ppu_runLine(Ppu *ppu, int line) {
  // A store straight into OAM may have come before this line.
  ppu->spriteRowsHeld = false;
  ppu_runLineAfterPortWrites(ppu, line);
}

void ppu_runLines(Ppu *ppu, int first, int last) {
  if (first > last) return;
  ppu_runLineAfterPortWrites(ppu, first);
  if (!(ppu->skipRender && *ppu->skipRender)) {
    for (int line = first + 1; line <= last; line++) ppu_runLineAfterPortWrites(ppu, line);
    return;
  }
  // Lines not drawn after the first: the sprite history, the mosaic table
  // and the display's blanking stay as the first line left them, and only
  // the sprite flags move.
  if (last > first) ppu->oamHistoryLine = (int16_t)last;
  if (!(ppu->inidisp & 0x80)) PpuEvaluateSpriteLimitsRange(ppu, first + 1, last);
}

void ppu_runLineAfterPortWrites(Ppu *ppu, int line) {
  if (ppu->oamHistoryLine < 0 || ppu->oamHistoryLine >= line) {
    ppu->oamHistoryLine = (int16_t)line;
    PpuRefreshSpriteHistory(ppu);
  } else {
    ppu->oamHistoryLine = (int16_t)line;
  }
  // Mosaic size changes take effect on the next line (the table is tiny).
  int mosaicSize = (ppu->mosaic >> 4) + 1;
  if (mosaicSize != ppu->lastMosaicSize) {
    ppu->lastMosaicSize = (uint8_t)mosaicSize;
    build_mosaic_lut(ppu, mosaicSize);
  }
  if (line == 0) {
    PpuHiresFlush(ppu);
    ppu->mosaicRestart = 1;
    ppu->timeOver = ppu->rangeOver = false;
    return;
  }
  if (ppu->skipRender && *ppu->skipRender) {
    // A line that is not drawn keeps what the CPU and later frames can see
    // of it: the sprite flags ($213E) and the history above. The palette
    // cache catches up on the next drawn line.
    if (!(ppu->inidisp & 0x80)) PpuEvaluateSpriteLimits(ppu, line);
    return;
  }
  int brightness = ppu->inidisp & 15;
  if (brightness != ppu->lastBrightness) {
    ppu->lastBrightness = (uint8_t)brightness;
    build_color_lut(ppu, brightness);
    ppu->paletteDirty = true;
  }
  if (ppu->paletteDirty) {
    ppu->paletteDirty = false;
    memset(ppu->paletteDirtyEntries, 0, sizeof(ppu->paletteDirtyEntries));
    for (int i = 0; i < 256; i++) ppu->rgbPalette[i] = plain_rgb(ppu->colorLut, ppu->cgram[i]);
  } else if (ppu->paletteDirtyEntries[0] | ppu->paletteDirtyEntries[1] | ppu->paletteDirtyEntries[2] |
             ppu->paletteDirtyEntries[3]) {
    // A colour gradient writes an entry or two a line: convert only those.
    for (int k = 0; k < 4; k++) {
      for (uint64_t bits = ppu->paletteDirtyEntries[k]; bits; bits &= bits - 1) {
        int i = k * 64 + __builtin_ctzll(bits);
        ppu->rgbPalette[i] = plain_rgb(ppu->colorLut, ppu->cgram[i]);
      }
      ppu->paletteDirtyEntries[k] = 0;
    }
  }
  int lo, hi;
  PpuUsedRange(ppu, &lo, &hi);
  // The sprite buffer is cleared only where sprites drew since (or the
  // range moved): most lines have none.
  if (ppu->objDrawn || lo != ppu->objClearLo || hi != ppu->objClearHi) {
    PpuFill16(ppu->objBuffer, lo, hi, kPpuBackdrop);
    ppu->objDrawn = false;
    ppu->objClearLo = (int16_t)lo;
    ppu->objClearHi = (int16_t)hi;
  }
  if (ppu->overlaySurfaces[4]) memset(ppu->captureLines[4], 0, sizeof(ppu->captureLines[4]));
  const bool blank = ppu->inidisp & 0x80;
  if (!blank) PpuEvaluateSprites(ppu, line);
  else ppu->lineHasSprites = 0;

  const int r = line - 1;
  const int E = ppu->ws.extraMax > 272 ? 272 : ppu->ws.extraMax;
  const int width = 256 + 2 * E;
  uintptr_t anyOverlay = 0;
  for (int k = 0; k < 5; k++) anyOverlay |= (uintptr_t)ppu->overlaySurfaces[k];
  for (int k = 0; anyOverlay && k < 5; k++) {
    if (ppu->overlaySurfaces[k] && ppu->overlayRowBytes[k] && r < 240)
      memset((uint8_t *)ppu->overlaySurfaces[k] + (size_t)r * ppu->overlayRowBytes[k], 0,
             ppu->overlayRowBytes[k]);
  }
  if (r <= 239) {
    ppu->hiresLineFlags[r] = 0;
    if (ppu->hdEmissiveBuffer && ppu->hiresMode7Pitch)
      memset((uint8_t *)ppu->hdEmissiveBuffer + (size_t)r * ppu->hiresMode7Pitch * 16, 0,
             (size_t)ppu->hiresMode7Pitch * 16);
  }
  uint32_t *row = (ppu->renderBuffer && r <= 239)
                      ? (uint32_t *)((uint8_t *)ppu->renderBuffer + (size_t)r * ppu->renderPitch)
                      : nullptr;
  if (blank) {
    if (row) memset(row, 0, (size_t)width * 4);
    return;
  }

  if (!(ppu->renderFlags & kPpuRenderNew)) {
    ppu_draw_whole_line_legacy(ppu, line, row);
    return;
  }
  // The main screen's buffer, likewise, after a line that drew nothing
  // into it.
  if (ppu->mainDrawn || lo != ppu->mainClearLo || hi != ppu->mainClearHi) {
    PpuFill16(ppu->layerBuffers[0], lo, hi, kPpuBackdrop);
    ppu->mainClearLo = (int16_t)lo;
    ppu->mainClearHi = (int16_t)hi;
  }
  ppu->mainDrawn = PpuDrawBackgrounds(ppu, line, 0);
  if (ppu->lineEnhancer && (ppu->ws.extraLeft || ppu->ws.extraRight)) {
    ppu->lineEnhancer(ppu, line, 0, ppu->lineEnhancerCtx);
    ppu->mainDrawn = true;
  }
  bool subDrawn = false;
  if (((ppu->cgwsel >> 4) & 3) != 3 && (ppu->cgwsel & 2) && (ppu->cgadsub & 0x3F)) {
    PpuFill16(ppu->layerBuffers[1], lo, hi, kPpuBackdrop);
    if (ppu->ts) {
      PpuDrawBackgrounds(ppu, line, 1);
      if (ppu->lineEnhancer) ppu->lineEnhancer(ppu, line, 1, ppu->lineEnhancerCtx);
      subDrawn = true;
    }
  }
  if (row) output_line(ppu, line, row, subDrawn);
  PpuWriteOverlayRenderLine(ppu, 4, line);
  if (ppu->hdLookup && row) PpuHdPass(ppu, line, row);
  if ((ppu->renderFlags & kPpuRenderHiresM7) && ppu->hiresMode7Buffer && (ppu->bgmode & 7) == 7 && r <= 239 &&
      row && 256 + 2 * E <= 384)
    PpuHiresQueueLine(ppu, line, row);
  if (line > 223) PpuHiresFlush(ppu);
}
