// The picture unit (PPU): its register file and access latches, the three
// memories (VRAM, CGRAM, OAM), the scanline renderer and the widescreen
// extension that draws up to 272 columns beyond each side of the 256-pixel
// picture.
//
// The record is plain data. Its first 64 bytes are the register head that
// the save state stores byte for byte; the memories sit at the end of the
// record and are saved as one block. Everything in between (latches,
// widescreen settings, renderer working state, presentation targets) is
// not saved.
//
// Table of contents (file that defines the group):
//   ppu.cpp        record, ports ($2100-$213F), reset, save state, residue,
//                  raster recorder
//   ppu_setup.cpp  frame set-up and widescreen / overlay setters
//   ppu_render.cpp the line renderer: per-line flow, colour math, output,
//                  HD tile pass
//   ppu_window.cpp window spans (ppu_internal.h)
//   ppu_bg.cpp     background drawers (ppu_internal.h)
//   ppu_obj.cpp    sprites, sprite history, overlay capture lines
//   ppu_legacy.cpp the per-pixel renderer (render flag bit 0 clear)
//   ppu_hires.cpp  four-times mode 7: queue, worker threads, flush
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state_stream.h"

struct Ppu;

// ---------------------------------------------------------------------------
// HD tile hook (the HD-pack module supplies the function).

// One question per output pixel: which stored tile pixel produced it.
struct HdTileQuery {
  uint16_t tileAddr;     // VRAM word address of the 8x8 tile's first row
  uint8_t bpp;           // 2 or 4
  uint8_t col;           // column inside the stored tile, flips undone (0-7)
  uint8_t row;           // row inside the stored tile, flips undone (0-7)
  uint8_t hflip;         // 0 or 1
  uint8_t vflip;         // 0 or 1
  uint8_t paletteBase;   // CGRAM index of colour 0 of the palette
  uint32_t lineSerial;   // incremented once per line that runs the HD pass
  uint32_t frameSerial;  // incremented at line 1 of each such frame
};

struct HdTileHit {
  const uint32_t *cell;      // top-left texel of the 32x32 cell, ARGB, bit 31 opaque
  int32_t stride;            // row stride of that image in pixels
  const uint32_t *preview;   // the tile's 8x8 preview, row-major ARGB
  const uint32_t *emissive;  // matching 32x32 emissive cell, or null
};

// Returns non-zero on a hit after filling *hit. Never writes the Ppu.
typedef int (*HdLookupFn)(void *ctx, const Ppu *ppu, const HdTileQuery *query, HdTileHit *hit);

// Hook for a per-line widescreen enhancer (screen 0 main, 1 sub).
typedef void (*PpuLineEnhancerFn)(Ppu *ppu, int line, int screen, void *ctx);

// ---------------------------------------------------------------------------
// Records.

// Widescreen settings written by the per-frame set-up.
struct PpuWidescreenSettings {
  uint16_t extraLeft;   // columns drawn left of the picture this frame
  uint16_t extraRight;  // columns drawn right of it
  uint16_t extraMax;    // configured extra width per side (<= 272)
  uint8_t extraBottom;  // extra lines below the picture (<= 16)
  uint8_t hudLines;     // BG3 HUD band: bits 0-6 top lines, bit 7 always visible
  uint8_t hudFirstCol, hudLastCol;
  uint8_t oamShiftStart, oamShiftCount;
  uint8_t oamHudLines;
  uint8_t oamShift2Start, oamShift2Count;
};

// Per-layer widescreen features (all cleared by PpuSetExtraSpace). Nothing
// in this program sets them; the renderer honours the ones it implements.
struct PpuLayerBand {
  uint16_t first, last;  // line range [first, last)
};
struct PpuAnchorBand {
  uint16_t firstLine, lastLine;
  uint16_t firstCol, lastCol;
};
struct PpuWorldMirrorBand {
  uint16_t firstLine, lastLine;
  uint16_t worldStart, worldEnd;
};
struct PpuElasticSegment {
  int16_t srcStart, srcEnd, dstStart, dstEnd;
};
struct PpuElasticBand {
  uint16_t first, last;
  uint8_t count;  // 0 = unset, else 1-8
  PpuElasticSegment seg[8];
};
struct PpuWsLayerFields {
  uint8_t layerMask;      // 4 bits; non-zero restricts widening to these layers
  uint8_t clampMask, mirrorMask, repeatMask;
  PpuLayerBand clampBand[4], repeatBand[4], stretchBand[4];
  PpuAnchorBand anchor[2][4];
  uint8_t marginGap[4][2];      // left, right
  uint8_t viewportInset[4][2];  // left, right
  PpuWorldMirrorBand worldMirror[2][4];
  PpuElasticBand elastic[6][4];
  uint8_t windowExpandMask;   // 6 bits, one per window layer
  uint8_t windowExpandFlags;  // bit 0 W1, bit 1 W2
  uint16_t bg3Widen;          // BG3 widened from this line on (0 = never)
};

// One overlay capture rectangle (dormant in this program).
struct PpuOverlayCapture {
  int16_t x0, x1, y0, y1;
  uint8_t flags;  // bit 0: capture only
  uint8_t firstSprite, spriteCount;
  uint8_t kind;  // 0x80 for the sprite capture
};

// State the save state leaves out but rollback needs (960 bytes): the OAM
// latches and sprite history, then the port latches a frame can carry
// across its end (see ppu_rb_residue_get).
struct PpuRollbackResidue {
  uint8_t bytes[960];
};

struct Ppu {
  // ---- Register head: 64 bytes, saved as is. ----
  uint8_t inidisp;  // $2100
  uint8_t obsel;    // $2101
  uint8_t oamaddl;  // $2102
  uint8_t oamaddh;  // $2103: bit 7 priority rotation, bit 0 table select
  uint8_t bgmode;   // $2105
  uint8_t mosaic;   // $2106
  uint8_t bgsc[4];  // $2107-$210A
  uint8_t bgnba[2];  // $210B BG1/2, $210C BG3/4
  uint8_t m7sel;    // $211A
  uint8_t setini;   // $2133
  uint16_t bgHofs[4];  // 10 bits
  uint16_t bgVofs[4];  // 10 bits
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y;        // 13 bits
  uint16_t m7hofs, m7vofs;  // 13 bits
  uint16_t fixedColor;      // 15-bit BGR
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t reserved51;
  uint8_t wh[4];  // WH0-WH3
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;  // $2131
  uint8_t cgwsel;   // $2130

  // ---- Latches and status. ----
  uint16_t vramPointer;
  bool vramIncrementOnHigh;
  uint8_t vramRemapMode;
  uint16_t vramIncrement;
  uint16_t vramReadBuffer;
  uint8_t cgramPointer;
  bool cgramSecondWrite;
  uint8_t cgramBuffer;
  uint8_t oamAdr;
  bool oamInHigh;
  bool oamSecondWrite;
  uint8_t oamBuffer;
  bool timeOver, rangeOver;
  uint8_t scrollPrev, scrollPrev2;
  uint8_t mosaicRestart;
  uint8_t m7Prev;
  bool fieldFlag;
  bool overscan, interlace;
  uint16_t hCount, vCount;
  bool hCountSecond, vCountSecond;
  bool countersLatched;

  // ---- Widescreen settings and dormant per-layer features. ----
  PpuWidescreenSettings ws;
  PpuWsLayerFields wsLayer;
  uint8_t oamLeftHints[16], oamRightHints[16];
  uint8_t oamLeftHintsOn, oamRightHintsOn;
  uint8_t mode2Capture;  // 0 off, 1 BG1, 2 BG2
  uint8_t mode2CaptureArea[2][224][256];
  uint8_t mode2Bg1Palette[32];

  // ---- Renderer working state. ----
  int16_t oamHistoryLine;
  int16_t oamHistoryX[128];
  uint32_t oamHistoryWords[128];
  uint8_t oamHistorySeen[16];
  uint8_t oamMotion[128];
  uint8_t lastMosaicSize;
  uint8_t lastBrightness;
  uint8_t lineHasSprites;
  // For lines not drawn: how many sprites each row's y test takes, each at
  // its own size (spriteRows), and their slivers together
  // (spriteRowSlivers): a line can take and fetch no more. Rebuilt whenever
  // OAM's y bytes, the high table's size bits, or the size selection and
  // interlace differ from spriteRowsKey, spriteRowsLarge and spriteRowsSize
  // (the copies it was built from, so a direct store is seen too).
  // spriteRowsHeld: the keys matched on the last such line, and every line
  // run since came through ppu_runLineAfterPortWrites, so OAM changed only
  // through the ports or a state load, which set spriteRowsDirty; while
  // neither happened, the comparison is skipped.
  bool spriteRowsDirty;
  bool spriteRowsHeld;
  uint8_t spriteRowsSize;  // 1 + OBSEL's size bits | interlace << 3; 0: none built
  uint8_t spriteRows[256];
  uint16_t spriteRowSlivers[256];
  alignas(16) uint16_t spriteRowsKey[256];
  alignas(16) uint8_t spriteRowsLarge[32];
  // For every row, the sprites whose rows hold it (bit s of the two words),
  // built from spriteRowKey: a copy of OAM and the high table as they were,
  // and the size selection with the interlace bit. A line that finds the
  // memories equal to the copy uses the table; one that does not takes
  // the copy and walks OAM itself. Since the key is the contents, no writer
  // of OAM (port, state load, direct store) can leave the table stale.
  bool spriteRowMaskValid;
  uint8_t spriteRowKeySize;
  alignas(16) uint16_t spriteRowKey[256 + 16];
  uint64_t spriteRowMask[256][2];
  // The sprite line buffer holds the backdrop from objClearLo to objClearHi
  // and nothing was drawn into it since (objDrawn false): its next clear
  // can be left out. The same for the main screen's layer buffer.
  bool objDrawn, mainDrawn;
  int16_t objClearLo, objClearHi, mainClearLo, mainClearHi;
  uint32_t renderFlags;
  uint16_t layerBuffers[2][800];
  uint16_t objBuffer[800];
  uint16_t captureLines[5][800];
  PpuOverlayCapture overlayCaptures[5];
  uint32_t *renderBuffer;
  uint32_t renderPitch;  // bytes per row
  uint32_t *hiresMode7Buffer;
  uint32_t hiresMode7Pitch;  // pixels per row
  uint8_t hiresLineFlags[240];
  HdLookupFn hdLookup;
  void *hdLookupCtx;
  uint32_t *hdEmissiveBuffer;
  int32_t hdLineSerial, hdFrameSerial;
  uint32_t objTileInfo[800];
  const uint16_t *vramOverride;
  uint32_t overlayRowBytes[5];
  uint32_t *overlaySurfaces[5];
  uint8_t colorLut[127];
  uint32_t rgbPalette[256];  // CGRAM through colorLut; code writing cgram directly
                             // mid-frame must set paletteDirty
  bool paletteDirty;         // every entry is converted again on the next line
  uint64_t paletteDirtyEntries[4];  // entries written through $2122 since then
  uint8_t mosaicLut[256];
  PpuLineEnhancerFn lineEnhancer;
  void *lineEnhancerCtx;
  int32_t m7StartX, m7StartY;  // mode-7 origin of the line (per-pixel renderer)

  // ---- Link to the machine (kept by reset). ----
  const uint16_t *beamH;     // master-clock dot position (hPos), or null
  const uint16_t *beamV;     // current line (vPos), or null
  const bool *skipRender;    // the machine's skip-render flag, or null

  // VRAM pages written since the tracked state buffer last matched them
  // (machine/state_stream.h): every VRAM writer sets its page's byte.
  uint8_t vramDirty[sizeof(uint16_t) * 0x8000 / kStatePageSize];
  StatePageSync vramSync;

  // ---- Memories: saved as one block in this order; they end the record
  // (aligned, so no padding follows VRAM). ----
  alignas(16) uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t highOam[32];
  uint16_t vram[0x8000];
};

// Marks the page of VRAM word `a` written (see vramDirty); every store into
// ppu->vram outside the port goes with one.
inline void PpuMarkVram(Ppu *ppu, uint32_t a) { state_page_mark(ppu->vramDirty, (a & 0x7FFF) << 1); }

// Render flags (renderFlags).
enum {
  kPpuRenderNew = 1u << 0,        // line-buffer renderer (clear: per-pixel renderer)
  kPpuRenderHiresM7 = 1u << 2,    // four-times mode 7 and HD output
  kPpuRenderNoSpriteLimit = 1u << 3,
};

enum {
  kPpuStateHeaderSize = 8,
  kPpuStateBodySize = 66656,  // register head + memories
  kPpuStateBlockSize = kPpuStateHeaderSize + kPpuStateBodySize,
};

// The record the runtime, host, game layer and HD packs reach (defined by
// the runtime's machine start).
extern Ppu *g_ppu;

// Debug layer mask ANDed with TM/TS: bits 0-3 BG1-BG4, bit 4 sprites.
extern uint8_t g_snes_ppu_dbg_layer_mask;

// ---------------------------------------------------------------------------
// ppu.cpp: record, ports, save state.

Ppu *ppu_init(void);
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
uint8_t ppu_read(Ppu *ppu, uint8_t adr);
void ppu_write(Ppu *ppu, uint8_t adr, uint8_t val);
// A 16-bit store to VMDATAL/VMDATAH: with the address stepping on the high
// byte the whole word lands at once and the VRAM-write notifications see it
// once; otherwise the two byte writes of the port.
void ppu_writeVramWord(Ppu *ppu, uint16_t word);
void ppu_saveload(Ppu *ppu, StateStream *stream);

// Points the H/V counter latch and the skip-render test at the machine's
// beam position (hPos in master cycles, vPos in lines) and flag. Without a
// link the counters latch 0 and every line renders.
void PpuLinkMachine(Ppu *ppu, const uint16_t *hPos, const uint16_t *vPos, const bool *skipRender);
// Latches the H/V counters from a beam position (the $2137 read and the
// $4201 write that drops bit 7).
void ppu_latchCounters(Ppu *ppu, uint16_t hPos, uint16_t vPos);

void PpuResetWidescreenOamHistory(Ppu *ppu);
// Advances the interlace field: once per emulated frame, however often (or
// seldom) that frame is drawn.
void ppu_advanceField(Ppu *ppu);
void ppu_rb_residue_get(const Ppu *ppu, PpuRollbackResidue *res);
void ppu_rb_residue_set(Ppu *ppu, const PpuRollbackResidue *res);

bool ppu_checkOverscan(Ppu *ppu);
bool ppu_handleVblank(Ppu *ppu);

// Raster recorder (nothing arms it in this program).
void ppu_rasterBegin(Ppu *ppu, uint8_t lastHdmaen);
void ppu_rasterRecord(Ppu *ppu, uint16_t adr, int line, uint8_t val);
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
int ppu_rasterTakeHdmaen(uint8_t *val);
int ppu_rasterDebugDump(char *buf, size_t size);

// ---------------------------------------------------------------------------
// ppu_setup.cpp: frame set-up and widescreen settings.

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, size_t pitch, uint32_t flags);
void PpuSetHiresMode7Buffer(Ppu *ppu, uint32_t *buffer, uint32_t pitch);
void PpuSetHdEmissiveBuffer(Ppu *ppu, uint32_t *buffer);
void PpuSetHdLookup(Ppu *ppu, HdLookupFn fn, void *ctx);
bool PpuFrameHasHiresMode7(const Ppu *ppu, int lines);
void PpuSetExtraSpace(Ppu *ppu, int extra);
void PpuSetExtraSpaceCentered(Ppu *ppu, int extra);
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int bottom);
void PpuSetWidescreenHudSplit(Ppu *ppu, int lines, int firstCol, int lastCol);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on);
// The frame width the renderer accepts: 1-800 without widescreen (others
// become 256); 256-800 with widescreen, so the extra width is never negative.
int PpuAcceptFrameWidth(int width, bool widescreen);
// Extra columns per side for an accepted frame width ((width - 256) / 2).
int PpuExtraForFrameWidth(int width, bool widescreen);

int PpuWsExtraOverride(void);
void PpuSetWsHudOamBand(Ppu *ppu, int lines, int first, int last);
void PpuSetWsHudOamShift(Ppu *ppu, int count);
void PpuSetWsHudOamShiftRange(Ppu *ppu, int first, int count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, int first, int count);
void PpuSetWidescreenBg3Widen(Ppu *ppu, int line);
void PpuSetWidescreenLayerMask(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerClamp(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, uint8_t mask);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, uint8_t mask, uint8_t flags);
void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, int first, int last);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, int first, int last);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, int first, int last);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, int firstLine, int lastLine, int firstCol,
                                     int lastCol);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, int firstLine, int lastLine,
                                         int firstCol, int lastCol);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int layer, int firstLine, int lastLine,
                                          int worldStart, int worldEnd);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int layer, int firstLine,
                                              int lastLine, int worldStart, int worldEnd);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, int first, int last,
                                      const PpuElasticSegment *segments, int count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, int first, int last,
                                          const PpuElasticSegment *segments, int count);
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *table16);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *table16);
void PpuSetMode2LayerCapture(Ppu *ppu, int which);
const uint8_t *PpuGetMode2LayerCapture(const Ppu *ppu);
const uint8_t *PpuGetMode2Bg1Palette(const Ppu *ppu);
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *ctx);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);
int PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t rowBytes);
int PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int width, int height, uint8_t flags);
int PpuSetOverlayOamRange(Ppu *ppu, int first, int count);

// ---------------------------------------------------------------------------
// ppu_render.cpp: the line renderer.

// Renders one line: line 0 starts the frame, lines 1-239 write row line - 1.
void ppu_runLine(Ppu *ppu, int line);
// The same, for a line walk that vouches that since the line it ran before,
// OAM was written only through the ports (ppu_write) or a state load, never
// by a store straight into ppu->oam: a line that is not drawn then takes
// its sprite row counts without comparing OAM against their key.
void ppu_runLineAfterPortWrites(Ppu *ppu, int line);
// Lines first to last, the first as ppu_runLineAfterPortWrites, for a walk
// that runs nothing at all between them (no store, no port write).
void ppu_runLines(Ppu *ppu, int first, int last);
// Waits until every queued four-times mode-7 line is drawn (two worker
// threads and the caller share them); returns at once when none is queued.
void PpuHiresFlush(Ppu *ppu);
// Lines queued for the next flush.
int PpuHiresQueued(void);
// Test switch: the flush wakes no worker (as when none could be created),
// so the caller draws every job.
void PpuHiresForceCallerOnly(bool on);
// Test hook: a worker calls it (phase 0) after it has taken up a flush and
// before it claims anything, and (phase 1) once it has drawn what it could
// claim, so a test can hold a worker back and let it wake late. Null: none.
void PpuHiresSetWorkerHook(void (*fn)(int phase));
