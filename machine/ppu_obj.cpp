// Sprites (OBJ): per-line evaluation with the console's limits of 32
// sprites and 34 eight-pixel slivers per line (STAT77 range-over and
// time-over), sliver drawing into the line's sprite buffer, and the step
// that puts that buffer into a layer buffer. Sprites are drawn from the
// last one found to the first so that the lowest-numbered sprite ends on
// top whatever the priorities, as on the console; its OAM priority then
// only orders it against the backgrounds.
//
// Widescreen: a sprite whose 9-bit x lies just right of the picture is
// kept on the right (x up to 255 + extraRight) instead of wrapping to the
// left edge. A per-frame history of every sprite's position supports the
// (here unused) left/right placement hints.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ppu_internal.h"

namespace {

const uint8_t kSpriteSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},   {16, 32},
                                    {16, 64}, {32, 64}, {16, 32}, {16, 32}};

uint32_t spread4(uint8_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 8; i++)
    if (v & (1 << i)) r |= 1u << (4 * i);
  return r;
}

struct Spread4 {
  uint32_t t[256];
  Spread4() {
    for (int v = 0; v < 256; v++) t[v] = spread4((uint8_t)v);
  }
};
const Spread4 kS4;

inline int sprite_x9(const Ppu *ppu, int s) {
  int hi = (ppu->highOam[s >> 2] >> (2 * (s & 3))) & 1;
  return (ppu->oam[2 * s] & 0xFF) | hi << 8;
}
inline int sprite_large(const Ppu *ppu, int s) {
  return (ppu->highOam[s >> 2] >> (2 * (s & 3) + 1)) & 1;
}

int sprite_x(const Ppu *ppu, int s, int x9) {
  int right = 255 + ppu->ws.extraRight;
  if (x9 > right) return x9 - 512;
  if (x9 >= 256 && ppu->oamRightHintsOn && !((ppu->oamRightHints[s >> 3] >> (s & 7)) & 1))
    return x9 - 512;
  return x9;
}

bool in_shift_range(const Ppu *ppu, int s) {
  const PpuWidescreenSettings &ws = ppu->ws;
  return (ws.oamShiftCount && s >= ws.oamShiftStart && s < ws.oamShiftStart + ws.oamShiftCount) ||
         (ws.oamShift2Count && s >= ws.oamShift2Start &&
          s < ws.oamShift2Start + ws.oamShift2Count);
}

// Sets bit s of m (m[0] sprites 0-63, m[1] sprites 64-127) when row yRow
// falls within the first maxHeight rows of sprite s (by its y alone). Only
// the low byte of yRow - y counts, so sprites wrap at the bottom as on the
// console. Every line asks this of all 128 sprites, so it is done in
// vector lanes: one OAM entry (position word, attribute word) per 32-bit
// lane, sixteen sprites per round.
void line_candidates(const Ppu *ppu, int yRow, int maxHeight, uint64_t m[2]) {
#if defined(__SSE2__)
  const __m128i row = _mm_set1_epi32(yRow);
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i lim = _mm_set1_epi32(maxHeight);
  const __m128i *src = (const __m128i *)ppu->oam;
  auto hits4 = [&](int i) {
    __m128i v = _mm_loadu_si128(src + i);
    __m128i d = _mm_and_si128(_mm_sub_epi32(row, _mm_srli_epi32(v, 8)), low);
    return _mm_cmplt_epi32(d, lim);
  };
  for (int h = 0; h < 2; h++) {
    uint64_t bits = 0;
    for (int g = 0; g < 4; g++) {
      int i = h * 16 + g * 4;
      __m128i a = _mm_packs_epi32(hits4(i), hits4(i + 1));
      __m128i b = _mm_packs_epi32(hits4(i + 2), hits4(i + 3));
      bits |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b)) << (16 * g);
    }
    m[h] = bits;
  }
#else
  m[0] = m[1] = 0;
  for (int s = 0; s < 128; s++)
    if (((yRow - (ppu->oam[2 * s] >> 8)) & 0xFF) < maxHeight) m[s >> 6] |= 1ull << (s & 63);
#endif
}

}  // namespace

void PpuRefreshSpriteHistory(Ppu *ppu) {
  for (int s = 0; s < 128; s++) {
    int x = sprite_x(ppu, s, sprite_x9(ppu, s));
    uint32_t packed = (uint32_t)sprite_large(ppu, s) << 24 | (uint32_t)ppu->oam[2 * s + 1] << 8 |
                      (ppu->oam[2 * s] >> 8);
    uint8_t bit = (uint8_t)(1u << (s & 7));
    if ((ppu->oamHistorySeen[s >> 3] & bit) && packed == ppu->oamHistoryWords[s]) {
      if (x == ppu->oamHistoryX[s]) {
        if (ppu->oamMotion[s]) ppu->oamMotion[s]--;
      } else {
        ppu->oamMotion[s] = 4;
      }
    } else {
      ppu->oamMotion[s] = 0;
      ppu->oamHistorySeen[s >> 3] |= bit;
    }
    ppu->oamHistoryX[s] = (int16_t)x;
    ppu->oamHistoryWords[s] = packed;
  }
}

namespace {

// What the sprite passes of one line read from the registers.
struct SpriteLine {
  const PpuWidescreenSettings &ws;
  bool noLimit;
  int yRow;
  int sizeSel;
  bool interlace;
  int leftEdge;
  SpriteLine(const Ppu *ppu, int line)
      : ws(ppu->ws),
        noLimit(ppu->renderFlags & kPpuRenderNoSpriteLimit),
        yRow(line - 1),
        sizeSel(ppu->obsel >> 5),
        interlace(ppu->setini & 2),
        leftEdge(-ppu->ws.extraLeft) {}
};

// Whether every sprite's y byte (the high byte of each even OAM word) is
// the same in the two copies of OAM. The other bytes may differ. The key
// copy is 16-byte aligned.
bool oam_rows_equal(const uint16_t *oam, const uint16_t *key) {
#if defined(__SSE2__)
  const __m128i *a = (const __m128i *)oam, *b = (const __m128i *)key;
  __m128i d0 = _mm_setzero_si128(), d1 = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int i = 0; i < 32; i += 2) {
    d0 = _mm_or_si128(d0, _mm_xor_si128(_mm_loadu_si128(a + i), _mm_load_si128(b + i)));
    d1 = _mm_or_si128(d1, _mm_xor_si128(_mm_loadu_si128(a + i + 1), _mm_load_si128(b + i + 1)));
  }
  __m128i d = _mm_and_si128(_mm_or_si128(d0, d1), _mm_set1_epi32(0x0000FF00));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
  for (int s = 0; s < 128; s++)
    if ((oam[2 * s] ^ key[2 * s]) & 0xFF00) return false;
  return true;
#endif
}

// Whether the rows of every sprite are still those the row table was built
// for: the y bytes and the large bits equal the key copy, and so do the
// size selection and the interlace bit. The other bytes may differ.
bool sprite_rows_match(const Ppu *ppu, int keySize) {
  if (keySize != ppu->spriteRowKeySize) return false;
  const uint8_t *high = (const uint8_t *)(ppu->spriteRowKey + 256);
#if defined(__SSE2__)
  const __m128i *ha = (const __m128i *)ppu->highOam, *hb = (const __m128i *)high;
  __m128i h = _mm_or_si128(_mm_xor_si128(_mm_loadu_si128(ha), _mm_load_si128(hb)),
                           _mm_xor_si128(_mm_loadu_si128(ha + 1), _mm_load_si128(hb + 1)));
  h = _mm_and_si128(h, _mm_set1_epi8((char)0xAA));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(h, _mm_setzero_si128())) != 0xFFFF) return false;
#else
  for (int i = 0; i < 32; i++)
    if ((ppu->highOam[i] ^ high[i]) & 0xAA) return false;
#endif
  return oam_rows_equal(ppu->oam, ppu->spriteRowKey);
}

// Bit s of row r's mask: row r falls within sprite s's rows (the exact y
// test of line_sprites, at each sprite's own size).
void build_sprite_rows(Ppu *ppu, const SpriteLine &sl) {
  memset(ppu->spriteRowMask, 0, sizeof(ppu->spriteRowMask));
  for (int s = 0; s < 128; s++) {
    const int y = ppu->oam[2 * s] >> 8;
    const int size = kSpriteSizes[sl.sizeSel][sprite_large(ppu, s)];
    const int height = sl.interlace ? size >> 1 : size;
    const uint64_t bit = 1ull << (s & 63);
    for (int k = 0; k < height; k++) ppu->spriteRowMask[(y + k) & 0xFF][s >> 6] |= bit;
  }
}

// The sprites on the line in OAM order from the first one, at most 32
// (range over past that unless the limit is off); returns their count.
int line_sprites(Ppu *ppu, const SpriteLine &sl, uint8_t list[128]) {
  const PpuWidescreenSettings &ws = sl.ws;
  const int yRow = sl.yRow, sizeSel = sl.sizeSel;
  const bool interlace = sl.interlace;
  const bool hudDormant = (ws.hudLines & 0x80) && (ws.oamShiftCount || ws.oamShift2Count);
  int first = (ppu->oamaddh & 0x80) ? (ppu->oamaddl & 0xFE) >> 1 : 0;

  int count = 0;
  // Walk only the sprites that can be on the line, in OAM order from the
  // first one: the mask rotated so that bit n stands for sprite first + n.
  // While the sprites' rows stay as they are, the row table gives the mask
  // (built on the first line that finds them unchanged). A line that finds
  // them changed keeps a copy for the next line and tests every sprite
  // against the taller size.
  uint64_t m[2];
  const int keySize = sizeSel | (interlace ? 8 : 0);
  if (sprite_rows_match(ppu, keySize)) {
    if (!ppu->spriteRowMaskValid) {
      build_sprite_rows(ppu, sl);
      ppu->spriteRowMaskValid = true;
    }
    m[0] = ppu->spriteRowMask[yRow & 0xFF][0];
    m[1] = ppu->spriteRowMask[yRow & 0xFF][1];
  } else {
    memcpy(ppu->spriteRowKey, ppu->oam, sizeof(ppu->oam));
    memcpy(ppu->spriteRowKey + 256, ppu->highOam, sizeof(ppu->highOam));
    ppu->spriteRowKeySize = (uint8_t)keySize;
    ppu->spriteRowMaskValid = false;
    const int maxHeight = interlace ? kSpriteSizes[sizeSel][1] >> 1 : kSpriteSizes[sizeSel][1];
    line_candidates(ppu, yRow, maxHeight, m);
  }
  if (first & 64) {
    uint64_t t = m[0];
    m[0] = m[1];
    m[1] = t;
  }
  if (first & 63) {
    int f = first & 63;
    uint64_t lo = m[0] >> f | m[1] << (64 - f);
    uint64_t hi = m[1] >> f | m[0] << (64 - f);
    m[0] = lo;
    m[1] = hi;
  }
  bool full = false;
  for (int h = 0; h < 2 && !full; h++) {
    for (uint64_t bits = m[h]; bits; bits &= bits - 1) {
      int n = h * 64 + __builtin_ctzll(bits);
      int s = (first + n) & 127;
      int y = ppu->oam[2 * s] >> 8;
      int size = kSpriteSizes[sizeSel][sprite_large(ppu, s)];
      int height = interlace ? size >> 1 : size;
      if (((yRow - y) & 0xFF) >= height) continue;
      int x = sprite_x(ppu, s, sprite_x9(ppu, s));
      int edge = sl.leftEdge;
      if (hudDormant && in_shift_range(ppu, s) && (y < ws.oamHudLines || y >= 224))
        edge = -ws.extraMax;
      if (x + size <= edge) continue;
      if (ppu->oamLeftHintsOn && x + size <= 0 &&
          !((ppu->oamLeftHints[s >> 3] >> (s & 7)) & 1) && !ppu->oamMotion[s])
        continue;
      if (count == 32 && !sl.noLimit) {
        ppu->rangeOver = true;
        full = true;
        break;
      }
      list[count++] = (uint8_t)s;
    }
  }
  return count;
}

}  // namespace

void PpuEvaluateSprites(Ppu *ppu, int line) {
  const SpriteLine sl(ppu, line);
  const PpuWidescreenSettings &ws = sl.ws;
  const bool noLimit = sl.noLimit, interlace = sl.interlace;
  const int yRow = sl.yRow, sizeSel = sl.sizeSel, leftEdge = sl.leftEdge;
  uint8_t list[128];
  const int count = line_sprites(ppu, sl, list);
  if (count) ppu->objDrawn = true;

  const bool recordTiles = ppu->hdLookup != nullptr;
  const PpuOverlayCapture &cap = ppu->overlayCaptures[4];
  const bool capture = ppu->overlaySurfaces[4] && cap.x0 < cap.x1 && cap.y0 < cap.y1 &&
                       yRow >= cap.y0 && yRow < cap.y1;
  const int rightLimit = 255 + ws.extraRight;
  const uint32_t nameBase = (ppu->obsel & 7) * 8192u;
  const uint32_t nameSel = (((ppu->obsel >> 3) & 3) + 1) * 4096u;
  uint16_t *obj = ppu->objBuffer + kPpuBufOrigin;
  uint32_t *info = ppu->objTileInfo + kPpuBufOrigin;
  uint16_t *capLine = ppu->captureLines[4] + kPpuBufOrigin;
  int slivers = 0;
  bool stopped = false;

  for (int k = count - 1; k >= 0 && !stopped; k--) {
    int s = list[k];
    int y = ppu->oam[2 * s] >> 8;
    uint16_t attr = ppu->oam[2 * s + 1];
    int size = kSpriteSizes[sizeSel][sprite_large(ppu, s)];
    int x = sprite_x(ppu, s, sprite_x9(ppu, s));
    int r = (yRow - y) & 0xFF;
    if (interlace) r = 2 * r + (1 - ppu->fieldFlag);
    bool hf = attr & 0x4000, vf = attr & 0x8000;
    if (vf) r = size - 1 - r;
    int tile = attr & 0xFF;
    uint32_t base = nameBase + ((attr & 0x100) ? nameSel : 0);
    int pal = (attr >> 9) & 7, prio = (attr >> 12) & 3;
    uint16_t entry = (uint16_t)((prio * 0x40 + (pal >= 4 ? 0x24 : 0x26)) << 8 | (128 + pal * 16));
    bool capThis = capture && s >= cap.firstSprite && s < cap.firstSprite + cap.spriteCount;
    for (int c = 0; c < size; c += 8) {
      int sx = x + c;
      if (!(leftEdge - 8 < sx && sx <= rightLimit)) continue;
      if (slivers == 34 && !noLimit) {
        ppu->timeOver = true;
        stopped = true;
        break;
      }
      slivers++;
      int cc = hf ? size - 8 - c : c;
      uint32_t tileIdx = ((tile >> 4) + (r >> 3)) * 16 + ((tile + (cc >> 3)) & 15);
      uint32_t tileAddr = (base + tileIdx * 16) & 0x7FFF;
      uint32_t addr = (tileAddr + (r & 7)) & 0x7FFF;
      uint16_t w0 = ppu->vram[addr], w1 = ppu->vram[(addr + 8) & 0x7FFF];
      uint32_t pix = kS4.t[w0 & 0xFF] | kS4.t[w0 >> 8] << 1 | kS4.t[w1 & 0xFF] << 2 |
                     kS4.t[w1 >> 8] << 3;
      if (!pix) continue;
#if defined(__SSE2__)
      if (!capThis && !recordTiles && sx >= -272 && sx <= 520) {
        // The whole sliver inside the buffer: its eight colours in lanes,
        // every opaque one stored at once.
        const uint16_t(*t)[8] = hf ? kPpuLanes.rev : kPpuLanes.fwd;
        __m128i c = _mm_or_si128(PpuPlaneLanes(t, w0, 0), PpuPlaneLanes(t, w1, 2));
        __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(c, _mm_setzero_si128()), _mm_set1_epi16(-1));
        __m128i v = _mm_add_epi16(_mm_set1_epi16((short)entry), c);
        __m128i old = _mm_loadu_si128((const __m128i *)(obj + sx));
        _mm_storeu_si128((__m128i *)(obj + sx),
                         _mm_or_si128(_mm_and_si128(opaque, v), _mm_andnot_si128(opaque, old)));
        continue;
      }
#endif
      for (int i = 0; i < 8; i++) {
        int px = sx + i;
        if (px < -272 || px > 527) continue;
        int col = hf ? 7 - i : i;
        uint32_t color = (pix >> (4 * (7 - col))) & 15;
        if (!color) continue;
        uint16_t v = (uint16_t)(entry + color);
        if (capThis && px >= cap.x0 && px < cap.x1) {
          capLine[px] = v;
          if (cap.flags & 1) continue;
        }
        obj[px] = v;
        if (recordTiles)
          info[px] = tileAddr | (uint32_t)col << 15 | (uint32_t)(r & 7) << 18 |
                     (uint32_t)hf << 21 | (uint32_t)vf << 22 | 1u << 23;
      }
    }
  }
  ppu->lineHasSprites = slivers > 0 || stopped;
}

namespace {

// Each sprite's rows at its own size, the y test of line_sprites, and its
// slivers, as running sums over the rows.
__attribute__((noinline)) void build_sprite_row_counts(Ppu *ppu, int sizeKey) {
  const int sizeSel = sizeKey & 7;
  const bool interlace = sizeKey & 8;
  int step[257] = {}, sliverStep[257] = {};
  for (int s = 0; s < 128; s++) {
    const int size = kSpriteSizes[sizeSel][sprite_large(ppu, s)];
    const int y = ppu->oam[2 * s] >> 8, end = y + (interlace ? size >> 1 : size), w = size >> 3;
    step[y]++;
    sliverStep[y] += w;
    if (end <= 256) {
      step[end]--;
      sliverStep[end] -= w;
    } else {
      step[0]++;
      sliverStep[0] += w;
      step[end - 256]--;
      sliverStep[end - 256] -= w;
    }
  }
  for (int r = 0, run = 0, slivers = 0; r < 256; r++) {
    ppu->spriteRows[r] = (uint8_t)(run += step[r]);
    ppu->spriteRowSlivers[r] = (uint16_t)(slivers += sliverStep[r]);
  }
  ppu->spriteRowsSize = (uint8_t)(sizeKey + 1);
  memcpy(ppu->spriteRowsKey, ppu->oam, sizeof(ppu->oam));
  memcpy(ppu->spriteRowsLarge, ppu->highOam, sizeof(ppu->highOam));
}

// Whether every sprite's size bit in the high table is the one in the copy.
bool large_bits_equal(const uint8_t *high, const uint8_t *key) {
  uint64_t d = 0;
  for (int i = 0; i < 32; i += 8) {
    uint64_t a, b;
    memcpy(&a, high + i, 8);
    memcpy(&b, key + i, 8);
    d |= a ^ b;
  }
  return (d & 0xAAAAAAAAAAAAAAAAull) == 0;
}

// Whether the line's bounds allow a flag still down to go up.
inline bool line_may_limit(const Ppu *ppu, int line) {
  const int row = (line - 1) & 0xFF;
  return (!ppu->rangeOver && ppu->spriteRows[row] > 32) || (!ppu->timeOver && ppu->spriteRowSlivers[row] > 34);
}

// The line's sprites taken as PpuEvaluateSprites takes them (range over),
// and the slivers it would fetch, in its order, counted (time over).
__attribute__((noinline)) void walk_line_limits(Ppu *ppu, int line, int sizeSel) {
  const int leftEdge = -ppu->ws.extraLeft;
  const int rightLimit = 255 + ppu->ws.extraRight;
  uint8_t list[128];
  const int count = line_sprites(ppu, SpriteLine(ppu, line), list);
  int slivers = 0;
  for (int k = count - 1; k >= 0; k--) {
    int s = list[k];
    int size = kSpriteSizes[sizeSel][sprite_large(ppu, s)];
    int x = sprite_x(ppu, s, sprite_x9(ppu, s));
    for (int c = 0; c < size; c += 8) {
      int sx = x + c;
      if (!(leftEdge - 8 < sx && sx <= rightLimit)) continue;
      if (slivers == 34) {
        ppu->timeOver = true;
        return;
      }
      slivers++;
    }
  }
}

}  // namespace

void PpuEvaluateSpriteLimits(Ppu *ppu, int line) {
  // The flags stay up until the frame's line 0.
  if ((ppu->renderFlags & kPpuRenderNoSpriteLimit) || (ppu->rangeOver && ppu->timeOver)) return;
  const int sizeSel = ppu->obsel >> 5;
  const int sizeKey = sizeSel | ((ppu->setini & 2) ? 8 : 0);
  // The counts follow from the y bytes, the size bits and the sizes alone:
  // a write that left them as they were keeps them.
  if (sizeKey + 1 != ppu->spriteRowsSize ||
      ((ppu->spriteRowsDirty || !ppu->spriteRowsHeld) &&
       !(oam_rows_equal(ppu->oam, ppu->spriteRowsKey) && large_bits_equal(ppu->highOam, ppu->spriteRowsLarge))))
    build_sprite_row_counts(ppu, sizeKey);
  ppu->spriteRowsDirty = false;
  ppu->spriteRowsHeld = true;
  // Most lines hold too few sprites for a limit still down: no more than 32
  // can be taken, nor more than 34 slivers fetched.
  if (line_may_limit(ppu, line)) walk_line_limits(ppu, line, sizeSel);
}

void PpuEvaluateSpriteLimitsRange(Ppu *ppu, int first, int last) {
  if (first > last) return;
  PpuEvaluateSpriteLimits(ppu, first);
  // The lines after it find the OAM, the registers and the counts the first
  // one left (so the counts hold); only the flags can go up.
  if (ppu->renderFlags & kPpuRenderNoSpriteLimit) return;
  const int sizeSel = ppu->obsel >> 5;
  for (int line = first + 1; line <= last; line++) {
    if (ppu->rangeOver && ppu->timeOver) return;
    if (line_may_limit(ppu, line)) walk_line_limits(ppu, line, sizeSel);
  }
}

// dst[x] = max(dst[x], src[x]) for x0 <= x < x1: a sprite entry wins where
// it sorts above the layer entry. Eight entries a step (unsigned maximum as
// a saturating difference added back), the tail one by one.
static void merge_max16(uint16_t *dst, const uint16_t *src, int x0, int x1) {
  int x = x0;
#if defined(__SSE2__)
  for (; x + 8 <= x1; x += 8) {
    __m128i d = _mm_loadu_si128((const __m128i *)(dst + x));
    __m128i s = _mm_loadu_si128((const __m128i *)(src + x));
    _mm_storeu_si128((__m128i *)(dst + x), _mm_add_epi16(_mm_subs_epu16(s, d), d));
  }
#endif
  for (; x < x1; x++)
    if (src[x] > dst[x]) dst[x] = src[x];
}

void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy) {
  const PpuWidescreenSettings &ws = ppu->ws;
  PpuWindows win;
  if (((screen ? ppu->tsw : ppu->tmw) >> 4) & 1) {
    PpuWindows_CalcWithExtra(&win, ppu, 4, line, ws.extraLeft, ws.extraRight);
  } else {
    win.edges[0] = (int16_t)-ws.extraLeft;
    win.edges[1] = (int16_t)(256 + ws.extraRight);
    win.count = 1;
    win.inside = 0;
  }
  if ((ws.hudLines & 0x80) && ws.oamHudLines && (line < ws.oamHudLines || line >= 224) &&
      (ws.oamShiftCount || ws.oamShift2Count) && ws.extraMax && win.count == 1) {
    win.edges[0] = (int16_t)-ws.extraMax;
    win.edges[1] = (int16_t)(256 + ws.extraMax);
  }
  uint16_t *dst = ppu->layerBuffers[screen] + kPpuBufOrigin;
  const uint16_t *src = ppu->objBuffer + kPpuBufOrigin;
  for (int i = 0; i < win.count; i++) {
    if ((win.inside >> i) & 1) continue;
    int x0 = win.edges[i], x1 = win.edges[i + 1];
    if (x0 >= x1) continue;
    if (copy)
      memcpy(dst + x0, src + x0, (size_t)(x1 - x0) * 2);
    else
      merge_max16(dst, src, x0, x1);
  }
}

void PpuWriteOverlayRenderLine(Ppu *ppu, int k, int line) {
  uint32_t *surface = ppu->overlaySurfaces[k];
  uint32_t rowBytes = ppu->overlayRowBytes[k];
  const PpuOverlayCapture &c = ppu->overlayCaptures[k];
  int row = line - 1;
  if (!surface || !rowBytes || c.x0 >= c.x1 || c.y0 >= c.y1 || row < c.y0 || row >= c.y1) return;
  int w = (int)(rowBytes / 4);
  int m = (w - 256) / 2;
  if (m < 0) m = 0;
  int x0 = c.x0 > -m ? c.x0 : -m;
  int x1 = c.x1 < w - m ? c.x1 : w - m;
  if (x0 >= x1 || x0 < -272 || x1 > 528) return;
  uint32_t *out = (uint32_t *)((uint8_t *)surface + (size_t)row * rowBytes);
  const uint16_t *cap = ppu->captureLines[k] + kPpuBufOrigin;
  for (int x = x0; x < x1; x++) {
    uint32_t i = cap[x] & 0xFF;
    uint32_t px = 0;
    if (i) {
      uint16_t col = ppu->cgram[i];
      px = 0xFF000000u | (uint32_t)ppu->colorLut[col & 31] << 16 |
           (uint32_t)ppu->colorLut[(col >> 5) & 31] << 8 | ppu->colorLut[(col >> 10) & 31];
    }
    out[m + x] = px;
  }
}
