// The shadow tilemap with requested layers: activation for one frame, the
// capture of the visible tilemap, VRAM writes from the data port, lookups
// beyond the view, the vertical correction of a retained history (scores,
// band shifts, the west-band extension), echo rejection, forgetting and
// the trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "machine/ppu.h"
#include "machine/ws_shadow.h"

namespace {

struct ShadowRig {
  Ppu *ppu;
  ShadowRig() {
    WsShadowReset();
    ppu = ppu_init();
    ppu_reset(ppu);
    ppu->bgsc[0] = 0x10;  // BG1 map at 0x1000, 32x32
  }
  ~ShadowRig() {
    WsShadowFrame(ppu);  // no request: both layers end inactive
    WsShadowFrame(ppu);
    ppu_free(ppu);
  }
  uint16_t &map(int c, int r) { return ppu->vram[0x1000 + r * 32 + c]; }
  void portWrite(uint16_t addr, uint16_t word) {
    ppu_write(ppu, 0x15, 0x80);
    ppu_write(ppu, 0x16, addr & 0xFF);
    ppu_write(ppu, 0x17, addr >> 8);
    ppu_write(ppu, 0x18, word & 0xFF);
    ppu_write(ppu, 0x19, word >> 8);
  }
  void frame(int32_t wx, int32_t wy) {
    WsShadowSetWorld(0, wx, wy);
    WsShadowFrame(ppu);
  }
  uint16_t world(int x, int y) {
    uint16_t w = 0xFFFF;
    return WsShadowLookupWorldTile(0, x, y, &w) ? w : 0xFFFF;
  }
};

TEST(WsShadow, EmptyWords) {
  struct {
    uint16_t w;
    bool empty;
  } cases[] = {{0x0000, true}, {0x0200, true}, {0x0DAE, true}, {0x0001, false}, {0x0400, false}, {0x0DAF, false}, {0x2200, false}};
  for (auto &c : cases) EXPECT_EQ(WsShadowWordEmpty(c.w), c.empty) << std::hex << c.w;
}

TEST(WsShadow, ARequestHoldsForOneFrame) {
  ShadowRig rig;
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  WsShadowSetWorld(0, 0, 0);
  EXPECT_EQ(WsShadowLayerActive(0), 0);  // requested, not yet taken over
  WsShadowFrame(rig.ppu);
  EXPECT_EQ(WsShadowLayerActive(0), 1);
  EXPECT_EQ(WsShadowLayerActive(1), 0);
  WsShadowFrame(rig.ppu);
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  EXPECT_EQ(WsShadowLayerActive(2), 0);
}

TEST(WsShadow, VramWritesReachOnlyAnActiveLayer) {
  ShadowRig rig;
  WsShadowSetWorld(0, 64, 16);  // world origin (8, 2) in tiles, scroll 0
  rig.portWrite(0x1000 + 3 * 32 + 5, 0x1234);  // requested but inactive: ignored
  EXPECT_EQ(rig.world(8 + 5, 2 + 3), 0xFFFF);
  WsShadowFrame(rig.ppu);
  // The capture took the live word: the cell is known now.
  EXPECT_EQ(rig.world(8 + 5, 2 + 3), 0x1234);
  rig.portWrite(0x1000 + 4 * 32 + 6, 0x0ABC);
  EXPECT_EQ(rig.world(8 + 6, 2 + 4), 0x0ABC);
  rig.portWrite(0x3000, 0x5555);  // outside the tilemap
  EXPECT_EQ(rig.world(8, 2), 0);  // captured as the empty word it held
  WsShadowFrame(rig.ppu);  // inactive again
  rig.portWrite(0x1000 + 4 * 32 + 6, 0x0DEF);
  EXPECT_EQ(rig.world(8 + 6, 2 + 4), 0x0ABC);
}

TEST(WsShadow, TilesBeyondTheViewComeFromTheWorld) {
  ShadowRig rig;
  for (int c = 0; c < 32; c++)
    for (int r = 0; r < 29; r++) rig.map(c, r) = (uint16_t)(0x0400 | (r * 32 + c));
  rig.frame(160, 0);  // world x 20 tiles
  WsShadowSetBlankTile(0, 0x0777);
  const uint16_t def = 0x0999;
  // Inside the view the drawer's own word stays.
  EXPECT_EQ(WsShadowTile(0, 100, 8, 0, 0x1000, def), def);
  // Left of the view: world column 20 - 1 is unknown -> blank tile.
  EXPECT_EQ(WsShadowTile(0, -8, 8, 0, 0x1000, def), 0x0777);
  // Right edge: x 248 is world column 20 + 31, captured.
  EXPECT_EQ(WsShadowTile(0, 248, 8, 0, 0x1000, def), 0x0400 | (1 * 32 + 31));
  WsShadowForceTile(0, 19, 1, 0x4242);
  EXPECT_EQ(WsShadowTile(0, -8, 8, 0, 0x1000, def), 0x4242);
  WsShadowSetBlankTile(0, 70000);  // none
  EXPECT_EQ(WsShadowTile(0, -16, 8, 0, 0x1000, def), def);
  WsShadowMarginStats st;
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.hitsLeft, 1u);
  EXPECT_EQ(st.hitsRight, 1u);
  EXPECT_EQ(st.missesLeft, 2u);
  EXPECT_EQ(st.blankReturns, 1u);
  EXPECT_EQ(st.defaultReturns, 1u);
  WsShadowGetMarginStats(5, &st);
  EXPECT_EQ(st.hitsLeft, 0u);
}

TEST(WsShadow, PrefillNeverReplacesAGameWord) {
  ShadowRig rig;
  rig.map(0, 0) = 0x0101;
  rig.frame(0, 0);
  WsShadowPrefillTile(0, 0, 0, 0x0202);  // known from the game: kept
  EXPECT_EQ(rig.world(0, 0), 0x0101);
  WsShadowPrefillTile(0, 100, 5, 0x0303);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 5), 2);
  WsShadowPrefillTile(0, 100, 5, 0x0404);  // a prefilled cell may be replaced
  EXPECT_EQ(rig.world(100, 5), 0x0404);
  EXPECT_EQ(WsShadowDebugCell(0, 0, 0), 1);
  WsShadowInvalidateTile(0, 0, 0);
  EXPECT_EQ(WsShadowDebugCell(0, 0, 0), 0);
  WsShadowMarginStats st;
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.prefillNew, 1u);
  EXPECT_EQ(st.prefillReplaced, 1u);
}

// Score of two 8x4 grids (stride 32) placed at world columns a and b.
TEST(WsShadow, ScoreComparesTheOverlappingColumns) {
  uint16_t sw[32 * 32] = {}, lw[32 * 32] = {};
  uint8_t so[32 * 32] = {}, lo[32 * 32] = {};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 8; c++) {
      sw[r * 32 + c] = lw[r * 32 + c] = (uint16_t)(1 + r * 8 + c);
      so[r * 32 + c] = lo[r * 32 + c] = 1;
    }
  int n = 0;
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 0, 0, &n), 64);  // 32 equal pairs
  EXPECT_EQ(n, 32);
  lw[0] = 99;  // one pair occupied on both sides but different
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 0, 0, &n), 63);
  // Overlap of 4 columns: 16 pairs, just enough; the words there differ
  // (snapshot columns 4-7 against live columns 0-3), so each scores 1.
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 4, 0, &n), 16);
  EXPECT_EQ(n, 16);
  // One row down: live rows 0-2 against snapshot rows 1-3, 24 differing pairs.
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 0, 1, &n), 24);
  // Three columns of overlap, or too few pairs, give -1.
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 5, 0, &n), -1);
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 8, 4, 0, lw, lo, 8, 4, 4, 2, &n), -1);  // 8 pairs
  EXPECT_EQ(n, 8);
  EXPECT_EQ(ScoreLiveViewportDy(sw, so, 0, 4, 0, lw, lo, 8, 4, 0, 0, &n), -1);
}

// A retained history: a scene whose rows hold a falling number of tiles
// (row r: 20 - r tiles) moves one tile row up in VRAM between frames while
// the world y stays, so every score points at +1.
void RowScene(ShadowRig &rig, int shift) {
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++) {
      int sr = r + shift;
      bool on = sr >= 0 && sr < 29 && c < 20 - sr % 20;
      rig.map(c, r) = on ? (uint16_t)(0x0400 | ((sr * 7 + c) & 0x1FF)) : 0;
    }
}

std::string Traced(const std::function<void()> &f) {
  setenv("ZORVANE_WS_YLOG", "1", 1);
  testing::internal::CaptureStderr();
  f();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("ZORVANE_WS_YLOG");
  return err;
}

int Field(const std::string &line, const std::string &name) {
  size_t p = line.find(" " + name + "=");
  if (p == std::string::npos) p = line.find("] " + name + "=");
  return p == std::string::npos ? -99 : atoi(line.c_str() + line.find('=', p) + 1);
}

std::string LastLine(const std::string &s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

TEST(WsShadow, HistoryScoresShiftTheWestBandAndTraceAtMost200Lines) {
  ShadowRig rig;
  WsShadowSetRetainHistory(0, true);
  RowScene(rig, 0);
  std::string first = Traced([&] { rig.frame(256, 0); });
  // No snapshot yet: nothing applied.
  EXPECT_EQ(Field(LastLine(first), "apply"), 0) << first;
  EXPECT_EQ(Field(LastLine(first), "best"), -1);
  // West band cells (world columns 20..31, world x 32 tiles) known at rows 10, 11.
  WsShadowForceTile(0, 31, 10, 0x0AAA);
  WsShadowForceTile(0, 31, 11, 0x0BBB);
  WsShadowForceTile(0, 8, 3, 0x0CCC);  // far west: forgotten by the next frame
  RowScene(rig, 1);
  std::string second = Traced([&] { rig.frame(256, 0); });
  std::string l = LastLine(second);
  EXPECT_EQ(Field(l, "est"), 1) << l;
  EXPECT_EQ(Field(l, "mass"), 1) << l;
  EXPECT_EQ(Field(l, "deck_d"), 1) << l;
  EXPECT_EQ(Field(l, "apply"), 1) << l;
  // The band moved up one row; the capture and the forgetting ran.
  EXPECT_EQ(rig.world(31, 9), 0x0AAA);
  EXPECT_EQ(rig.world(31, 10), 0x0BBB);
  EXPECT_EQ(WsShadowDebugCell(0, 8, 3), 0);
  EXPECT_EQ(rig.world(32 + 2, 0), rig.map(2, 0));
  // Back down: -1 moves the band down again.
  RowScene(rig, 0);
  l = LastLine(Traced([&] { rig.frame(256, 0); }));
  EXPECT_EQ(Field(l, "apply"), -1) << l;
  EXPECT_EQ(rig.world(31, 10), 0x0AAA);
  EXPECT_EQ(rig.world(31, 11), 0x0BBB);

  // The trace: quiet frames print only while fewer than 16 lines were
  // printed; whatever happens, at most 200 lines in the process.
  std::string all = Traced([&] {
    for (int i = 0; i < 300; i++) {
      RowScene(rig, i & 1);
      rig.frame(256, 0);
    }
  });
  int lines = 0;
  for (char ch : all) lines += ch == '\n';
  EXPECT_EQ(lines + 3, 200);
  std::string more = Traced([&] {
    RowScene(rig, 1);
    rig.frame(256, 0);
  });
  EXPECT_EQ(more, "");
}

TEST(WsShadow, AnAddressChangeClearsTheHistory) {
  ShadowRig rig;
  WsShadowSetRetainHistory(0, true);
  RowScene(rig, 0);
  rig.frame(256, 0);
  WsShadowForceTile(0, 31, 10, 0x0AAA);
  EXPECT_EQ(WsShadowDebugCell(0, 31, 10), 1);
  rig.ppu->bgsc[0] = 0x14;  // map at 0x1400
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++) rig.ppu->vram[0x1400 + r * 32 + c] = (uint16_t)(0x0800 + r);
  rig.frame(256, 0);
  EXPECT_EQ(WsShadowDebugCell(0, 31, 10), 0);
  EXPECT_EQ(rig.world(32, 5), 0x0805);  // captured at world rows 0..R-1
}

TEST(WsShadow, EastEchoColumnsAreNotCaptured) {
  for (bool reject : {false, true}) {
    ShadowRig rig;
    rig.ppu->bgmode = 0x11;  // BG1 16x16 tiles: 16 view columns
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) rig.map(c, r) = (uint16_t)(0x0400 | (r * 16 + (c % 16)));
    WsShadowSetRetainHistory(0, true);
    WsShadowSetCaptureCols(0, 20);
    WsShadowSetRejectEastEcho(0, reject);
    rig.frame(0, 0);
    // Columns 16..19 repeat columns 0..3.
    EXPECT_EQ(WsShadowDebugCell(0, 17, 2), reject ? 0 : 1) << reject;
    EXPECT_EQ(WsShadowDebugCell(0, 15, 2), 1);
  }
}

}  // namespace
