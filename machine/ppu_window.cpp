// Window masks as span lists. Each layer has two windows (W1, W2) with an
// enable and an invert bit each, combined by a 2-bit logic (OR, AND, XOR,
// XNOR). Instead of testing every pixel, a line's mask becomes at most five
// spans (seven after splits), each marked inside or outside; the drawers
// walk the spans. In widescreen a window that touches the picture's edge
// (left 0 or right 255) is stretched to the edge of the extra columns, so a
// full-screen window keeps covering the whole widened line.
#include <algorithm>

#include "machine/ppu_internal.h"

int PpuLayerReach(const Ppu *ppu, int layer, int line) {
  if (layer >= 4) return kPpuReachWide;
  const PpuWsLayerFields &w = ppu->wsLayer;
  uint8_t whole = w.clampMask | w.mirrorMask | w.repeatMask;
  bool inWhole = (whole >> layer) & 1;
  if (w.layerMask ? !((w.layerMask >> layer) & 1) : inWhole) return kPpuReachExcluded;
  if (inWhole) return kPpuReachNarrow;
  if (PpuBandCovers(w.clampBand[layer].first, w.clampBand[layer].last, line) ||
      PpuBandCovers(w.repeatBand[layer].first, w.repeatBand[layer].last, line) ||
      PpuBandCovers(w.stretchBand[layer].first, w.stretchBand[layer].last, line))
    return kPpuReachNarrow;
  if (layer == 2 && (w.bg3Widen == 0 || w.bg3Widen > line)) return kPpuReachNarrow;
  return kPpuReachWide;
}

static void insert_edge(PpuWindows *win, int v, int a, int b) {
  if (v <= a || v >= b) return;
  int n = win->count + 1;  // number of edges
  int i = 0;
  while (i < n && win->edges[i] < v) i++;
  if (i < n && win->edges[i] == v) return;
  for (int j = n; j > i; j--) win->edges[j] = win->edges[j - 1];
  win->edges[i] = (int16_t)v;
  win->count++;
}

void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int leftExtra,
                              int rightExtra) {
  // Without extra columns every reach spans the picture alone.
  int reach = (leftExtra | rightExtra) ? PpuLayerReach(ppu, layer, line) : kPpuReachNarrow;
  int a = 0, b = 256;
  if (reach == kPpuReachWide) {
    a = -leftExtra;
    b = 256 + rightExtra;
  }
  uint32_t selAll = ppu->w12sel | ppu->w34sel << 8 | ppu->wobjsel << 16;
  int sel = (selAll >> (4 * layer)) & 15;
  bool en1 = sel & 2, inv1 = sel & 1, en2 = sel & 8, inv2 = sel & 4;

  win->edges[0] = (int16_t)a;
  win->edges[1] = (int16_t)b;
  win->count = 1;
  win->inside = 0;
  if (!en1 && !en2) return;
  bool extend = reach == kPpuReachWide && (leftExtra || rightExtra);
  int l1 = ppu->wh[0], r1 = ppu->wh[1], l2 = ppu->wh[2], r2 = ppu->wh[3];
  if (extend) {
    if (l1 == 0) l1 = a;
    if (r1 == 255) r1 = b - 1;
    if (l2 == 0) l2 = a;
    if (r2 == 255) r2 = b - 1;
  }
  if ((ppu->wsLayer.windowExpandMask >> layer) & 1) {
    uint8_t f = ppu->wsLayer.windowExpandFlags;
    if ((f & 1) && l1 <= r1) {
      l1 = std::max(l1 - leftExtra, a);
      r1 = std::min(r1 + rightExtra, b - 1);
    }
    if ((f & 2) && l2 <= r2) {
      l2 = std::max(l2 - leftExtra, a);
      r2 = std::min(r2 + rightExtra, b - 1);
    }
  }
  if (en1 && l1 <= r1) {
    insert_edge(win, l1, a, b);
    insert_edge(win, r1 + 1, a, b);
  }
  if (en2 && l2 <= r2) {
    insert_edge(win, l2, a, b);
    insert_edge(win, r2 + 1, a, b);
  }
  uint8_t bits1 = 0, bits2 = 0;
  for (int i = 0; i < win->count; i++) {
    int x = win->edges[i];
    bool in1 = l1 <= r1 && l1 <= x && x <= r1;
    bool in2 = l2 <= r2 && l2 <= x && x <= r2;
    bits1 |= (uint8_t)((in1 != inv1) << i);
    bits2 |= (uint8_t)((in2 != inv2) << i);
  }
  uint8_t bits;
  if (en1 && en2) {
    int logic = ((ppu->wbglog | ppu->wobjlog << 8) >> (2 * layer)) & 3;
    switch (logic) {
      case 0: bits = bits1 | bits2; break;
      case 1: bits = bits1 & bits2; break;
      case 2: bits = bits1 ^ bits2; break;
      default: bits = (uint8_t)~(bits1 ^ bits2); break;
    }
  } else {
    bits = en1 ? bits1 : bits2;
  }
  win->inside = bits & (uint8_t)((1u << win->count) - 1);
}

void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line) {
  // Without extra columns every reach spans the picture alone.
  if ((ppu->ws.extraLeft | ppu->ws.extraRight) && PpuLayerReach(ppu, layer, line) == kPpuReachWide) {
    win->edges[0] = (int16_t)-ppu->ws.extraLeft;
    win->edges[1] = (int16_t)(256 + ppu->ws.extraRight);
  } else {
    win->edges[0] = 0;
    win->edges[1] = 256;
  }
  win->count = 1;
  win->inside = 0;
}

PpuWindows *PpuWindowsSplit(PpuWindows *win, int16_t *offsets, int x) {
  if (win->count == 0) return nullptr;
  int n = win->count;
  int k = -1;
  for (int i = 0; i < n; i++)
    if (win->edges[i] < x && x < win->edges[i + 1]) k = i;
  if (k < 0 || n >= 7) return win;
  for (int j = n + 1; j > k + 1; j--) win->edges[j] = win->edges[j - 1];
  win->edges[k + 1] = (int16_t)x;
  for (int j = n; j > k + 1; j--) offsets[j] = offsets[j - 1];
  offsets[k + 1] = offsets[k];
  uint8_t low = (uint8_t)((1u << (k + 1)) - 1);
  uint8_t in = win->inside;
  win->inside = (uint8_t)((in & low) | ((in & ~low) << 1) | (((in >> k) & 1) << (k + 1)));
  win->count++;
  return win;
}

int PpuApplyMarginGap(const Ppu *ppu, int bg, PpuWindows *win, int16_t *offsets) {
  int gl = ppu->wsLayer.marginGap[bg][0], gr = ppu->wsLayer.marginGap[bg][1];
  if ((gl == 0 && gr == 0) || (ppu->ws.extraLeft == 0 && ppu->ws.extraRight == 0)) return 0;
  PpuWindowsSplit(win, offsets, 0);
  PpuWindowsSplit(win, offsets, 256);
  for (int i = 0; i < win->count; i++) {
    if (win->edges[i + 1] <= 0) offsets[i] = (int16_t)(offsets[i] - gl);
    else if (win->edges[i] >= 256) offsets[i] = (int16_t)(offsets[i] + gr);
  }
  return win->count;
}

int PpuApplyLayerAnchorBand(const Ppu *ppu, int bg, int line, PpuWindows *win, int16_t *offsets) {
  if (win->count != 1) return 0;
  const PpuWidescreenSettings &ws = ppu->ws;
  const PpuWsLayerFields &wl = ppu->wsLayer;
  if ((ws.extraLeft || ws.extraRight) && PpuLayerReach(ppu, bg, line) == kPpuReachWide) {
    for (int s = 0; s < 6; s++) {
      const PpuElasticBand &e = wl.elastic[s][bg];
      if (e.count && PpuBandCovers(e.first, e.last, line)) return 0;
    }
  }
  const PpuAnchorBand *band = nullptr;
  for (int s = 0; s < 2 && !band; s++)
    if (PpuBandCovers(wl.anchor[s][bg].firstLine, wl.anchor[s][bg].lastLine, line))
      band = &wl.anchor[s][bg];
  if (!band) return 0;
  int f = band->firstCol, h = band->lastCol;
  if (!(0 < f && f < h)) return 0;
  int l, d;
  if ((ws.hudLines & 0x80) && ws.extraMax) {
    l = d = ws.extraMax;
  } else if (ws.extraLeft || ws.extraRight) {
    l = ws.extraLeft;
    d = ws.extraRight;
  } else {
    return 0;
  }
  const int16_t edges[6] = {(int16_t)-l, (int16_t)(f - l), (int16_t)f,
                            (int16_t)h,  (int16_t)(h + d), (int16_t)(256 + d)};
  for (int i = 0; i < 6; i++) win->edges[i] = edges[i];
  win->count = 5;
  win->inside = 0x0A;
  for (int i = 0; i < 5; i++) offsets[i] = 0;
  offsets[0] = (int16_t)l;
  offsets[4] = (int16_t)-d;
  return 1;
}
