// Per-frame set-up of the PPU: output targets, render flags, HD hook and the
// widescreen geometry. The host calls PpuBeginDrawing and PpuSetExtraSpace
// before every drawn frame; the game layer then narrows the sides and sets
// its HUD band. The remaining setters configure per-layer widescreen and
// overlay features that this program never switches on; they only store
// what passes their checks.
#include <cstdlib>
#include <cstring>

#include "machine/ppu.h"

uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, size_t pitch, uint32_t flags) {
  static bool s_mask_read = false;
  if (!s_mask_read) {
    s_mask_read = true;
    const char *v = getenv("ZORVANE_LAYER_MASK");
    if (v && *v) g_snes_ppu_dbg_layer_mask = (uint8_t)strtoul(v, NULL, 0);
  }
  ppu->renderPitch = (uint32_t)pitch;
  ppu->renderBuffer = pixels;
  ppu->renderFlags = flags;
  // CGRAM may have been written directly (state loads, tools) between
  // frames; the cached RGB palette is rebuilt on the frame's first line.
  ppu->paletteDirty = true;
}

void PpuSetHiresMode7Buffer(Ppu *ppu, uint32_t *buffer, uint32_t pitch) {
  ppu->hiresMode7Buffer = buffer;
  ppu->hiresMode7Pitch = buffer ? pitch : 0;
}

void PpuSetHdEmissiveBuffer(Ppu *ppu, uint32_t *buffer) { ppu->hdEmissiveBuffer = buffer; }

void PpuSetHdLookup(Ppu *ppu, HdLookupFn fn, void *ctx) {
  ppu->hdLookup = fn;
  ppu->hdLookupCtx = fn ? ctx : NULL;
}

bool PpuFrameHasHiresMode7(const Ppu *ppu, int lines) {
  if (lines > 240) lines = 240;
  for (int i = 0; i < lines; i++)
    if (ppu->hiresLineFlags[i]) return true;
  return false;
}

int PpuAcceptFrameWidth(int width, bool widescreen) {
  int lo = widescreen ? 256 : 1;
  return (width < lo || width > 800) ? 256 : width;
}

int PpuExtraForFrameWidth(int width, bool widescreen) {
  if (!widescreen) return 0;
  return (PpuAcceptFrameWidth(width, true) - 256) / 2;
}

static void set_extra(Ppu *ppu, int extra, bool centered) {
  // A negative extra (a frame narrower than 256) means no extra columns.
  uint16_t e = (uint16_t)clampi(extra, 0, 272);
  ppu->ws.extraMax = e;
  ppu->ws.extraLeft = ppu->ws.extraRight = centered ? 0 : e;
  memset(&ppu->wsLayer, 0, sizeof(ppu->wsLayer));
}

void PpuSetExtraSpace(Ppu *ppu, int extra) { set_extra(ppu, extra, false); }
void PpuSetExtraSpaceCentered(Ppu *ppu, int extra) { set_extra(ppu, extra, true); }

void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int bottom) {
  ppu->ws.extraLeft = (uint16_t)clampi(left, 0, ppu->ws.extraMax);
  ppu->ws.extraRight = (uint16_t)clampi(right, 0, ppu->ws.extraMax);
  ppu->ws.extraBottom = (uint8_t)clampi(bottom, 0, 16);
}

void PpuSetWidescreenHudSplit(Ppu *ppu, int lines, int firstCol, int lastCol) {
  int n = (firstCol != 0 && firstCol < lastCol) ? (lines & 0x7F) : 0;
  ppu->ws.hudLines = (uint8_t)(n | (ppu->ws.hudLines & 0x80));
  ppu->ws.oamHudLines = (uint8_t)n;
  ppu->ws.hudFirstCol = (uint8_t)firstCol;
  ppu->ws.hudLastCol = (uint8_t)lastCol;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on) {
  ppu->ws.hudLines = (uint8_t)((ppu->ws.hudLines & 0x7F) | (on ? 0x80 : 0));
}

// ---------------------------------------------------------------------------
// Setters nothing in this program calls.

int PpuWsExtraOverride(void) {
  static int s_value = -2;
  if (s_value == -2) {
    const char *v = getenv("ZORVANE_WS_EXTRA");
    if (!v || !*v) {
      s_value = -1;
    } else {
      long n = strtol(v, NULL, 10);
      s_value = (int)(n < 0 ? 0 : n > 272 ? 272 : n);
    }
  }
  return s_value;
}

void PpuSetWsHudOamBand(Ppu *ppu, int lines, int first, int last) {
  ppu->ws.oamHudLines = (uint8_t)((first != 0 && first < last) ? lines : 0);
  ppu->ws.hudFirstCol = (uint8_t)first;
  ppu->ws.hudLastCol = (uint8_t)last;
}

void PpuSetWsHudOamShift(Ppu *ppu, int count) {
  ppu->ws.oamShiftStart = 0;
  ppu->ws.oamShiftCount = (uint8_t)clampi(count, 0, 128);
}

static void shift_range(uint8_t *start, uint8_t *cnt, int first, int count) {
  if (first < 0 || first >= 128 || count <= 0) {
    *start = *cnt = 0;
    return;
  }
  if (first + count > 128) count = 128 - first;
  *start = (uint8_t)first;
  *cnt = (uint8_t)count;
}

void PpuSetWsHudOamShiftRange(Ppu *ppu, int first, int count) {
  shift_range(&ppu->ws.oamShiftStart, &ppu->ws.oamShiftCount, first, count);
}
void PpuSetWsHudOamShiftRange2(Ppu *ppu, int first, int count) {
  shift_range(&ppu->ws.oamShift2Start, &ppu->ws.oamShift2Count, first, count);
}

void PpuSetWidescreenBg3Widen(Ppu *ppu, int line) { ppu->wsLayer.bg3Widen = (uint16_t)line; }
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask) { ppu->wsLayer.layerMask = mask & 15; }
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask) { ppu->wsLayer.clampMask = mask; }
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask) { ppu->wsLayer.mirrorMask = mask; }
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask) { ppu->wsLayer.repeatMask = mask; }
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t mask, uint8_t flags) {
  ppu->wsLayer.windowExpandMask = mask & 0x3F;
  ppu->wsLayer.windowExpandFlags = flags & 3;
}

static bool layer_ok(int layer) { return layer >= 0 && layer < 4; }

void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, int first, int last) {
  if (layer_ok(layer)) ppu->wsLayer.clampBand[layer] = {(uint16_t)first, (uint16_t)last};
}
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, int first, int last) {
  if (layer_ok(layer)) ppu->wsLayer.repeatBand[layer] = {(uint16_t)first, (uint16_t)last};
}
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, int first, int last) {
  if (layer_ok(layer)) ppu->wsLayer.stretchBand[layer] = {(uint16_t)first, (uint16_t)last};
}
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, int left, int right) {
  if (!layer_ok(layer)) return;
  ppu->wsLayer.marginGap[layer][0] = (uint8_t)left;
  ppu->wsLayer.marginGap[layer][1] = (uint8_t)right;
}
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, int left, int right) {
  if (!layer_ok(layer)) return;
  ppu->wsLayer.viewportInset[layer][0] = (uint8_t)left;
  ppu->wsLayer.viewportInset[layer][1] = (uint8_t)right;
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, int firstLine, int lastLine,
                                         int firstCol, int lastCol) {
  if (!layer_ok(layer) || slot < 0 || slot > 1) return;
  PpuAnchorBand b = {};
  if (firstLine < lastLine && firstCol != 0 && firstCol < lastCol)
    b = {(uint16_t)firstLine, (uint16_t)lastLine, (uint16_t)firstCol, (uint16_t)lastCol};
  ppu->wsLayer.anchor[slot][layer] = b;
}
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, int firstLine, int lastLine, int firstCol,
                                     int lastCol) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, firstLine, lastLine, firstCol, lastCol);
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int layer, int firstLine,
                                              int lastLine, int worldStart, int worldEnd) {
  if (!layer_ok(layer) || slot < 0 || slot > 1) return;
  PpuWorldMirrorBand b = {};
  if (firstLine < lastLine && worldStart < worldEnd)
    b = {(uint16_t)firstLine, (uint16_t)lastLine, (uint16_t)worldStart, (uint16_t)worldEnd};
  ppu->wsLayer.worldMirror[slot][layer] = b;
}
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int layer, int firstLine, int lastLine,
                                          int worldStart, int worldEnd) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, firstLine, lastLine, worldStart, worldEnd);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, int first, int last,
                                          const PpuElasticSegment *segments, int count) {
  if (!layer_ok(layer) || slot < 0 || slot > 5) return;
  PpuElasticBand *b = &ppu->wsLayer.elastic[slot][layer];
  memset(b, 0, sizeof(*b));
  if (count < 1 || count > 8 || !segments || first >= last) return;
  int prevEnd = -32768;
  for (int i = 0; i < count; i++) {
    const PpuElasticSegment &s = segments[i];
    if (!(0 <= s.srcStart && s.srcStart < s.srcEnd && s.srcEnd <= 256)) return;
    if (!(s.dstStart < s.dstEnd) || s.dstStart < prevEnd) return;
    prevEnd = s.dstEnd;
  }
  b->first = (uint16_t)first;
  b->last = (uint16_t)last;
  b->count = (uint8_t)count;
  memcpy(b->seg, segments, sizeof(PpuElasticSegment) * count);
}
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, int first, int last,
                                      const PpuElasticSegment *segments, int count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, first, last, segments, count);
}

static void set_hints(uint8_t *table, uint8_t *on, const uint8_t *src) {
  if (src) {
    memcpy(table, src, 16);
    *on = 1;
  } else {
    memset(table, 0, 16);
    *on = 0;
  }
}
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *t) {
  set_hints(ppu->oamLeftHints, &ppu->oamLeftHintsOn, t);
}
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *t) {
  set_hints(ppu->oamRightHints, &ppu->oamRightHintsOn, t);
}

void PpuSetMode2LayerCapture(Ppu *ppu, int which) {
  ppu->mode2Capture = (which == 0 || which == 1) ? (uint8_t)(which + 1) : 0;
}
const uint8_t *PpuGetMode2LayerCapture(const Ppu *ppu) {
  return ppu->mode2Capture ? &ppu->mode2CaptureArea[0][0][0] : NULL;
}
const uint8_t *PpuGetMode2Bg1Palette(const Ppu *ppu) { return ppu->mode2Bg1Palette; }

void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *ctx) {
  ppu->lineEnhancer = fn;
  ppu->lineEnhancerCtx = fn ? ctx : NULL;
}

void PpuClearOverlayCaptures(Ppu *ppu) {
  memset(ppu->overlayCaptures, 0, sizeof(ppu->overlayCaptures));
}

void PpuClearOverlayBindings(Ppu *ppu) {
  memset(ppu->overlaySurfaces, 0, sizeof(ppu->overlaySurfaces));
  memset(ppu->overlayRowBytes, 0, sizeof(ppu->overlayRowBytes));
  PpuClearOverlayCaptures(ppu);
}

int PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t rowBytes) {
  if (index < 0 || index > 4) return 0;
  if (!pixels) {
    ppu->overlaySurfaces[index] = NULL;
    ppu->overlayRowBytes[index] = 0;
    memset(&ppu->overlayCaptures[index], 0, sizeof(PpuOverlayCapture));
    return 1;
  }
  if (rowBytes < 1024 || rowBytes > 3203 || (rowBytes & 3)) return 0;
  ppu->overlaySurfaces[index] = pixels;
  ppu->overlayRowBytes[index] = rowBytes;
  return 1;
}

int PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int width, int height, uint8_t flags) {
  if (index < 0 || index > 4) return 0;
  int x0 = clampi(x, -272, 528), x1 = clampi(x + width, -272, 528);
  int y0 = clampi(y, 0, 240), y1 = clampi(y + height, 0, 240);
  PpuOverlayCapture *c = &ppu->overlayCaptures[index];
  if (x0 >= x1 || y0 >= y1) {
    memset(c, 0, sizeof(*c));
    return 0;
  }
  c->x0 = (int16_t)x0;
  c->x1 = (int16_t)x1;
  c->y0 = (int16_t)y0;
  c->y1 = (int16_t)y1;
  c->flags = flags;
  c->firstSprite = 0;
  c->spriteCount = 128;
  c->kind = index == 4 ? 0x80 : 0;
  return 1;
}

int PpuSetOverlayOamRange(Ppu *ppu, int first, int count) {
  PpuOverlayCapture *c = &ppu->overlayCaptures[4];
  if (first < 0 || first >= 128 || count <= 0 || first + count > 128) return 0;
  if (c->x0 >= c->x1 || c->y0 >= c->y1) return 0;
  c->firstSprite = (uint8_t)first;
  c->spriteCount = (uint8_t)count;
  return 1;
}
