// The HD tile pass: which pixels are asked about, what the query holds and
// how a hit replaces the 1x pixel and fills the four-times rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/ppu_internal.h"
#include "ppu_scene.h"

using namespace ppu_test;

namespace {

struct FakePack {
  std::vector<HdTileQuery> queries;
  uint16_t hitTile = 0xFFFF;  // tile address that has a replacement
  uint32_t preview[64];
  uint32_t cell[32 * 32];
  uint32_t emissive[32 * 32];
};

int FakeLookup(void *ctx, const Ppu *, const HdTileQuery *q, HdTileHit *hit) {
  FakePack *p = (FakePack *)ctx;
  p->queries.push_back(*q);
  if (q->tileAddr != p->hitTile) return 0;
  hit->cell = p->cell;
  hit->stride = 32;
  hit->preview = p->preview;
  hit->emissive = p->emissive;
  return 1;
}

struct HdScene {
  Scene s;
  FakePack pack;
  std::vector<uint32_t> hires;
  std::vector<uint32_t> glow;
  HdScene() {
    Tile8 t;
    for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i & 7));  // colour = column + 1
    s.tile(0x2000 + 16, t, 4);
    s.tile(0x6000 + 16, t, 4);
    for (int i = 0; i < 256; i++) s.color(i, i & 31, (i >> 2) & 31, 5);
    s.w(0x05, 0x01);
    s.w(0x0B, 0x02);
    s.w(0x01, 0x03);
    // BG1: tile 1, palette 2; every second map column flipped horizontally.
    std::vector<uint16_t> map(1024);
    for (int i = 0; i < 1024; i++) map[i] = (uint16_t)(1 | 2 << 10 | ((i & 1) ? 0x4000 : 0));
    s.vramWrite(0x0000, map.data(), 1024);
    s.sprite(0, 100, 40, 1, 0x30 | 3 << 1, false);  // palette 3 (CGRAM 176..191)
    s.w(0x2C, 0x11);
    for (int i = 0; i < 64; i++) pack.preview[i] = 0xFF000000u | 0x112233;
    for (int ty = 0; ty < 32; ty++)
      for (int tx = 0; tx < 32; tx++) {
        pack.cell[ty * 32 + tx] = (tx == 0 && ty == 0) ? 0 : 0x80000000u | (uint32_t)(ty << 8 | tx);
        pack.emissive[ty * 32 + tx] = 0x80FFFFFFu;
      }
    hires.assign(3200 * 240 * 4, 0xCDCDCDCD);
    glow.assign(3200 * 240 * 4, 0xCDCDCDCD);
  }
  void render(uint32_t flags = kPpuRenderNew) {
    PpuSetHdLookup(s.ppu, FakeLookup, &pack);
    PpuSetHiresMode7Buffer(s.ppu, hires.data(), 3200);
    PpuSetHdEmissiveBuffer(s.ppu, glow.data());
    s.render(nullptr, flags);
  }
};

TEST(PpuHd, QueriesCarryTheStoredTilePixel) {
  HdScene h;
  h.render();
  ASSERT_FALSE(h.pack.queries.empty());
  // Line 1, x 0: map column 0 (not flipped), stored column 0; line 1 shows
  // tile-space row VOFS + 1, so row 1.
  const HdTileQuery &q = h.pack.queries[0];
  EXPECT_EQ(q.tileAddr, 0x2000 + 16);
  EXPECT_EQ(q.bpp, 4);
  EXPECT_EQ(q.col, 0);
  EXPECT_EQ(q.row, 1);
  EXPECT_EQ(q.hflip, 0);
  EXPECT_EQ(q.paletteBase, 32);
  EXPECT_EQ(q.frameSerial, 1u);
  // x 8..15 is map column 1, flipped: screen x 8 shows stored column 7.
  const HdTileQuery &f = h.pack.queries[8];
  EXPECT_EQ(f.col, 7);
  EXPECT_EQ(f.hflip, 1);
  EXPECT_EQ(f.lineSerial, q.lineSerial);
  // One query per visible pixel per line, the sprite's pixels included.
  size_t sprite = 0;
  for (const HdTileQuery &s : h.pack.queries)
    if (s.tileAddr == 0x6000 + 16) {
      EXPECT_EQ(s.paletteBase, 176);
      sprite++;
    }
  EXPECT_EQ(sprite, 64u);
  EXPECT_EQ(h.pack.queries.size(), 224u * 256u);
  EXPECT_EQ(h.pack.queries.back().lineSerial - q.lineSerial, 223u);
}

TEST(PpuHd, HitReplacesPixelAndFillsFourTimesRows) {
  HdScene h;
  h.pack.hitTile = 0x2000 + 16;
  h.render(kPpuRenderNew | kPpuRenderHiresM7);
  EXPECT_EQ(h.s.px(3, 10), 0x112233u);      // background: preview texel
  EXPECT_NE(h.s.px(101, 41), 0x112233u);    // sprite tile has no replacement
  EXPECT_TRUE(PpuFrameHasHiresMode7(h.s.ppu, 224));
  // Row 10, x 3 (stored column 3, row 2 of the tile at line 11 with VOFS 0:
  // tile row (11 & 7) = 3): texels from the cell's 4x4 block.
  int row = (11 & 7);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_EQ(h.hires[(size_t)(10 * 4 + i) * 3200 + 4 * 3 + j], (uint32_t)((4 * row + i) << 8 | (4 * 3 + j)));
  // A flipped tile (x 8 = stored column 7) takes its block mirrored.
  EXPECT_EQ(h.hires[(size_t)(10 * 4) * 3200 + 4 * 8], (uint32_t)((4 * row) << 8 | (4 * 7 + 3)));
  // Pixels without a hit are repeated 4x4 from the 1x row.
  EXPECT_EQ(h.hires[(size_t)(40 * 4 + 2) * 3200 + 4 * 101 + 1], h.s.px(101, 40));
  EXPECT_EQ(h.glow[(size_t)(10 * 4) * 3200 + 12], 0xFFFFFFFFu);
}

TEST(PpuHd, TransparentTexelsKeepThePixelAndBrightnessScales) {
  HdScene h;
  h.pack.hitTile = 0x2000 + 16;
  h.s.w(0x00, 0x07);
  h.render(kPpuRenderNew | kPpuRenderHiresM7);
  int s31 = ((31 << 3) | 7) * 7 / 15;
  uint32_t expect = (uint32_t)(0x11 * s31 / 255) << 16 | (uint32_t)(0x22 * s31 / 255) << 8 | (0x33 * s31 / 255);
  EXPECT_EQ(h.s.px(3, 10), expect);
  // Texel (0, 0) of the cell is transparent: line 8 (tile row 0), x 0 keeps
  // the 1x colour; its neighbour takes the scaled texel.
  EXPECT_EQ(h.hires[(size_t)(7 * 4) * 3200 + 0], h.s.ppu->rgbPalette[32 + 1]);
  EXPECT_EQ(h.hires[(size_t)(7 * 4) * 3200 + 1], (uint32_t)(1 * s31 / 255));
}

TEST(PpuHd, BlendedPixelsAreNotAsked) {
  HdScene h;
  h.s.w(0x30, 0x00);
  h.s.w(0x31, 0x01);  // BG1 adds the fixed colour
  h.s.w(0x32, 0xE0 | 3);
  h.render();
  for (const HdTileQuery &q : h.pack.queries) EXPECT_EQ(q.tileAddr, 0x6000 + 16);
  EXPECT_EQ(h.pack.queries.size(), 64u);
}

}  // namespace
