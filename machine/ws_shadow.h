// Widescreen shadow tilemap: for up to two background layers, a large world
// map of the tilemap words the game once wrote, so that the widescreen sides
// can show tiles beyond the 256-pixel view. VRAM writes feed it, the
// background drawers ask it for tiles outside the view, and a per-frame
// tracker captures the visible tilemap into the world. A layer takes part
// only after a request (WsShadowSetWorld / WsShadowSetPeriodicFold) that
// WsShadowFrame takes over; nothing in the program makes one, so every
// entry point returns at once.
#pragma once
#include <cstdint>

struct Ppu;

struct WsShadowMarginStats {
  uint64_t hitsLeft, hitsRight;
  uint64_t missesLeft, missesRight;
  uint64_t periodicHits;
  uint64_t blankReturns, defaultReturns;
  uint64_t prefillNew, prefillReplaced;
  uint64_t gameWords;  // words the game's VRAM writes put into the world
  uint64_t reserved[2];
};
static_assert(sizeof(WsShadowMarginStats) == 96, "margin statistics are 96 bytes");

// Called from the VRAM data port: the word now stored at a word address.
void WsShadowOnVramWrite(uint16_t wordAddr, uint16_t word);
int WsShadowLayerActive(int layer);
// The tilemap word for a picture position (x, y in pixels, relative to the
// view) of an active layer beyond the view; `def` otherwise.
uint16_t WsShadowTile(int layer, int x, int y, uint32_t addr, uint32_t tilemapAddr, uint16_t def);
int32_t WsShadowWorldX(int layer);
int32_t WsShadowWorldY(int layer);
int32_t WsShadowPresentWorldY(int layer);
int32_t WsShadowScrollX(int layer);
int32_t WsShadowScrollY(int layer);

// Requests and settings.
void WsShadowSetWorld(int layer, int32_t worldX, int32_t worldY);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetScroll(int layer, int32_t x, int32_t y);
void WsShadowSetBlankTile(int layer, uint32_t word);  // >= 65536: none
void WsShadowSetRetainHistory(int layer, bool on);
void WsShadowSetCaptureCols(int layer, int cols);
void WsShadowSetWestKeep(int layer, int cols);
void WsShadowSetEastKeep(int layer, int cols);
void WsShadowSetRejectEastEcho(int layer, bool on);
void WsShadowSetRespectGameWrites(int layer, int frames);

// World cells (x, y in world tiles).
void WsShadowPrefillTile(int layer, int x, int y, uint16_t word);
void WsShadowForceTile(int layer, int x, int y, uint16_t word);
void WsShadowForceWestViewportTile(int layer, int x, int y, uint16_t word);
void WsShadowPrefillWestViewportTile(int layer, int x, int y, uint16_t word);
void WsShadowInvalidateTile(int layer, int x, int y);
// 1 and the word of a known cell, else 0.
int WsShadowLookupWorldTile(int layer, int x, int y, uint16_t *word);
// 0 unknown, 1 known, 2 known and prefilled.
int WsShadowDebugCell(int layer, int x, int y);
void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out);
void WsShadowReset(void);
void WsShadowExtendEdges(int layer);
void WsShadowExtendSolidEdges(int layer);
void WsShadowContinueSeam(int layer);

// The per-frame tracker.
void WsShadowFrame(const Ppu *ppu);

// Compares live row r with snapshot row r + dy over the world columns both
// grids cover (stride 32); the score, or -1 when too little overlaps.
int ScoreLiveViewportDy(const uint16_t *snapWords, const uint8_t *snapOcc, int snapCols, int snapRows,
                        int snapWorldX, const uint16_t *liveWords, const uint8_t *liveOcc, int liveCols,
                        int liveRows, int liveWorldX, int dy, int *compared);
// Whether a tilemap word counts as empty.
inline bool WsShadowWordEmpty(uint16_t w) { return (w & 0xFDFF) == 0 || w == 0x0DAE; }
