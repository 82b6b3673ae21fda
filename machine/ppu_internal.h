// Pieces of the PPU line renderer shared by its source files (windows,
// backgrounds, sprites, the line flow). Not part of the machine's interface.
//
// Layer-buffer entries are 16 bits: depth rank in bits 12-15 (higher wins),
// layer code in bits 8-11 (0-3 BG1-BG4, 4 sprite with palette 4-7,
// 5 backdrop, 6 sprite with palette 0-3), CGRAM index in bits 0-7 (0 =
// empty). Screen x runs from -272 to 527; buffer index = x + 272.
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/ppu.h"

enum {
  kPpuBufOrigin = 272,  // buffer index of x = 0
  kPpuBufWidth = 800,
  kPpuBackdrop = 0x0500,
};

// Horizontal spans of one layer on one line; span i covers
// edges[i] <= x < edges[i + 1]. Bit i of inside: span i is inside the window.
struct PpuWindows {
  int16_t edges[8];
  uint8_t count;
  uint8_t inside;
};

// ppu_window.cpp
enum { kPpuReachExcluded = 0, kPpuReachNarrow = 1, kPpuReachWide = 2 };
int PpuLayerReach(const Ppu *ppu, int layer, int line);
// A line band [first, last) holds line (an empty band holds none).
static inline bool PpuBandCovers(uint16_t first, uint16_t last, int line) {
  return first < last && first <= line && line < last;
}
void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int leftExtra,
                              int rightExtra);
void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line);
PpuWindows *PpuWindowsSplit(PpuWindows *win, int16_t *offsets, int x);
int PpuApplyMarginGap(const Ppu *ppu, int bg, PpuWindows *win, int16_t *offsets);
int PpuApplyLayerAnchorBand(const Ppu *ppu, int bg, int line, PpuWindows *win, int16_t *offsets);

// ppu_bg.cpp
// Returns false when it left the screen's layer buffer as it was.
bool PpuDrawBackgrounds(Ppu *ppu, int line, int screen);
// The span layout a background used on this line (for the HD pass):
// window spans, then the HUD layout / anchor band / margin gap.
void PpuLayerSpans(const Ppu *ppu, int bg, int line, int screen, PpuWindows *win,
                   int16_t *offsets);

// The stored-tile pixel behind tile-space (tx, ty) of a background:
// returns its colour index and fills the query's tile address, bits per
// pixel, row, column and flips; *palette gets the tilemap palette.
int PpuBgTilePixel(const Ppu *ppu, int bg, int bpp, int tx, int ty, HdTileQuery *q, int *palette);

// ppu_render.cpp: the HD tile pass over a finished row (row = column 0).
void PpuHdPass(Ppu *ppu, int line, uint32_t *row);

// ppu_hires.cpp: queues the finished 1x row of a mode-7 line for the
// four-times pass (the caller checked render flag bit 2, the buffer, the
// mode, the row and the width).
void PpuHiresQueueLine(Ppu *ppu, int line, const uint32_t *row);

// ppu_obj.cpp
void PpuRefreshSpriteHistory(Ppu *ppu);
void PpuEvaluateSprites(Ppu *ppu, int line);
// What evaluating the line leaves without drawing it: the range-over and
// time-over flags, exactly as PpuEvaluateSprites sets them.
void PpuEvaluateSpriteLimits(Ppu *ppu, int line);
// The same for lines first to last in a row, with nothing run between them.
void PpuEvaluateSpriteLimitsRange(Ppu *ppu, int first, int last);
void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy);
void PpuWriteOverlayRenderLine(Ppu *ppu, int k, int line);

#if defined(__SSE2__)
// A plane byte of a tile row to eight 16-bit lanes in screen order: fwd
// for unflipped tiles (bit 7 is the left pixel), rev for horizontally
// flipped ones (ppu_bg.cpp).
struct PpuLaneTables {
  alignas(16) uint16_t fwd[256][8];
  alignas(16) uint16_t rev[256][8];
  PpuLaneTables();
};
extern const PpuLaneTables kPpuLanes;

// Planes `plane` and `plane + 1` of a tile row word (low byte, high byte)
// as the lanes' bits `plane` and `plane + 1`.
static inline __m128i PpuPlaneLanes(const uint16_t (*t)[8], uint16_t w, int plane) {
  __m128i lo = _mm_load_si128((const __m128i *)t[w & 0xFF]);
  __m128i hi = _mm_load_si128((const __m128i *)t[w >> 8]);
  return _mm_or_si128(_mm_slli_epi16(lo, plane), _mm_slli_epi16(hi, plane + 1));
}
#endif

// Used range of the layer buffers for this frame's extra width, in groups
// of four entries.
static inline void PpuUsedRange(const Ppu *ppu, int *lo, int *hi) {
  int e = ppu->ws.extraMax > 272 ? 272 : ppu->ws.extraMax;
  *lo = (kPpuBufOrigin - e) & ~3;
  *hi = (528 + e + 3) & ~3;
  if (*hi > kPpuBufWidth) *hi = kPpuBufWidth;
}

// Stores whole groups of four from lo, so a range not ending on a group
// boundary is filled up to the next one. Eight at a time where possible:
// every line fills two of these buffers.
static inline void PpuFill16(uint16_t *p, int lo, int hi, uint16_t v) {
  uint64_t v4 = v * 0x0001000100010001ull;
  int i = lo;
#if defined(__SSE2__)
  const __m128i v8 = _mm_set1_epi16((short)v);
  for (; i + 8 <= hi; i += 8) _mm_storeu_si128((__m128i *)(p + i), v8);
#endif
  for (; i < hi; i += 4) __builtin_memcpy(p + i, &v4, 8);
}
