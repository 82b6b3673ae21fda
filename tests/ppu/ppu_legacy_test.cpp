// The per-pixel renderer (render flag bit 0 clear): direct colour, the
// BG3 priority mode, EXTBG priorities, forced blank and colour math, each
// drawn through a whole frame and read back at a pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ppu_scene.h"

using namespace ppu_test;

namespace {

int Scaled(int v) { return (v << 3) | (v >> 2); }
uint32_t Rgb(int r, int g, int b) { return (uint32_t)Scaled(r) << 16 | (uint32_t)Scaled(g) << 8 | Scaled(b); }

void Solid(Tile8 t, uint8_t c) { memset(t, c, sizeof(Tile8)); }

// Sprite tile 1 (4 bits, colour 1) at OBSEL base 0x6000; tile 0 stays empty,
// so the other 127 sprites at (0, 0) show nothing.
void SpriteTile(Scene &s) {
  s.w(0x01, 0x03);
  Tile8 t;
  Solid(t, 1);
  s.tile(0x6000 + 16, t, 4);
  s.color(129, 31, 0, 31);  // sprite palette 0, colour 1: magenta
}

// Mode 7 VRAM: map cell (0, 0) shows tile 1, cell (1, 0) tile 2, the rest
// tile 0 (empty); tile 1 is colour c1 and tile 2 colour c2. Identity matrix.
void Mode7Plane(Scene &s, uint8_t c1, uint8_t c2) {
  std::vector<uint16_t> words(0x4000, 0);
  words[0] = 1;
  words[1] = 2;
  for (int p = 0; p < 64; p++) {
    words[64 + p] = (uint16_t)((words[64 + p] & 0xFF) | c1 << 8);
    words[128 + p] = (uint16_t)((words[128 + p] & 0xFF) | c2 << 8);
  }
  s.vramWrite(0, words.data(), (int)words.size());
  s.w(0x05, 0x07);
  s.w16(0x1B, 0x0100);
  s.w16(0x1E, 0x0100);
}

struct LegacyCase {
  const char *name;
  std::function<void(Scene &)> setup;
  int x, y;
  uint32_t want;
  bool lineBufferToo;  // the line-buffer renderer draws the same
  int x2 = -1, y2 = -1;  // a second pixel to check, when x2 >= 0
  uint32_t want2 = 0;
};

const LegacyCase kCases[] = {
    {"DirectColourMode3",
     [](Scene &s) {
       s.w(0x05, 0x03);
       s.w(0x07, 0x00);
       s.w(0x0B, 0x01);  // BG1 characters at 0x1000
       Tile8 t;
       Solid(t, 0xFF);
       s.tile(0x1000 + 32, t, 8);
       s.vramFill(0x0000, 1 | 7 << 10, 1024);
       s.color(255, 3, 3, 3);  // what CGRAM would give
       s.w(0x30, 0x01);
       s.w(0x2C, 0x01);
     },
     40, 40, Rgb(30, 30, 28), false},
    {"Bg3PriorityBeforeSpritePriority3",
     [](Scene &s) {
       SpriteTile(s);
       s.w(0x05, 0x09);
       s.w(0x09, 0x08);  // BG3 map at 0x0800
       s.w(0x0C, 0x02);  // BG3 characters at 0x2000
       Tile8 t;
       Solid(t, 1);
       s.tile(0x2000 + 8, t, 2);
       s.vramFill(0x0800, 0x2000 | 1, 1024);
       s.color(1, 0, 31, 0);
       s.sprite(1, 16, 16, 1, 0x30, false);
       s.w(0x2C, 0x14);
     },
     19, 19, Rgb(0, 31, 0), true},
    {"SpritePriority3BeforeLowBg3",
     [](Scene &s) {
       SpriteTile(s);
       s.w(0x05, 0x09);
       s.w(0x09, 0x08);
       s.w(0x0C, 0x02);
       Tile8 t;
       Solid(t, 1);
       s.tile(0x2000 + 8, t, 2);
       s.vramFill(0x0800, 1, 1024);  // priority 0
       s.color(1, 0, 31, 0);
       s.sprite(1, 16, 16, 1, 0x30, false);
       s.w(0x2C, 0x14);
     },
     19, 19, Rgb(31, 0, 31), true},
    {"ExtbgHighBeforeSpritePriority1",
     [](Scene &s) {
       SpriteTile(s);
       Mode7Plane(s, 0x85, 0x05);
       s.w(0x33, 0x40);
       s.color(5, 0, 0, 31);
       s.sprite(1, 0, 2, 1, 0x10, false);
       s.w(0x2C, 0x12);
     },
     3, 4, Rgb(0, 0, 31), false, 3, 9, Rgb(31, 0, 31)},  // the sprite below the plane's tile
    {"ExtbgLowBehindSpritePriority0",
     [](Scene &s) {
       SpriteTile(s);
       Mode7Plane(s, 0x85, 0x05);
       s.w(0x33, 0x40);
       s.color(5, 0, 0, 31);
       s.sprite(1, 8, 2, 1, 0x00, false);
       s.w(0x2C, 0x12);
     },
     11, 4, Rgb(31, 0, 31), false},
    {"ExtbgLowWithoutSprite",
     [](Scene &s) {
       Mode7Plane(s, 0x85, 0x05);
       s.w(0x33, 0x40);
       s.color(5, 0, 0, 31);
       s.w(0x2C, 0x02);
     },
     11, 4, Rgb(0, 0, 31), false},
    {"ForcedBlank",
     [](Scene &s) {
       s.color(0, 31, 31, 31);
       s.w(0x2C, 0x1F);
       s.w(0x00, 0x8F);
     },
     100, 100, 0u, true},
    {"SubtractHalfClampsAtZero",
     [](Scene &s) {
       s.w(0x05, 0x01);
       Tile8 t;
       Solid(t, 1);
       s.tile(0x2000 + 16, t, 4);
       s.w(0x0B, 0x02);
       s.vramFill(0x0000, 1, 1024);
       s.color(1, 10, 10, 10);
       s.w(0x32, 0x20 | 20);  // fixed red 20
       s.w(0x32, 0x80 | 4);   // fixed blue 4
       s.w(0x30, 0x00);
       s.w(0x31, 0xC1);  // subtract, half, BG1
       s.w(0x2C, 0x01);
     },
     50, 50, Rgb(0, 5, 3), true},
};

class PerPixelEdge : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(PerPixelEdge, DrawsTheExpectedPixel) {
  const LegacyCase &c = GetParam();
  for (uint32_t renderer : {0u, (uint32_t)kPpuRenderNew}) {
    if (renderer && !c.lineBufferToo) continue;
    g_sceneRenderer = renderer;
    Scene s;
    c.setup(s);
    s.render();
    g_sceneRenderer = kPpuRenderNew;
    EXPECT_EQ(s.px(c.x, c.y), c.want) << (renderer ? "line buffer" : "per pixel");
    if (c.x2 >= 0) {
      EXPECT_EQ(s.px(c.x2, c.y2), c.want2) << (renderer ? "line buffer" : "per pixel");
    }
    if (std::string(c.name) == "ForcedBlank") {
      for (int x = 0; x < 256; x++) ASSERT_EQ(s.px(x, c.y), 0u) << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PerPixelEdge, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LegacyCase> &i) { return std::string(i.param.name); });

}  // namespace

// An anchor band on BG1 with 40 extra columns a side: on the band's lines
// the layer's columns 0-63 move to the far left and 192-255 to the far
// right, with 40 empty columns between; the per-pixel renderer draws it as
// the line buffers do.
namespace {

void AnchorScene(Scene &s, bool band) {
  Tile8 t;
  for (int i = 0; i < 32; i++) {
    GradientTile(t, 4, i);
    s.tile((uint16_t)(0x2000 + 16 * i), t, 4);
  }
  std::vector<uint16_t> map(1024);
  for (int i = 0; i < 1024; i++) map[i] = (uint16_t)(i & 31);
  s.vramWrite(0x0000, map.data(), 1024);
  for (int i = 1; i < 128; i++) s.color(i, i & 31, (i * 7) & 31, (i * 13) & 31);
  s.color(0, 2, 3, 4);
  s.w(0x05, 0x01);
  s.w(0x07, 0x00);
  s.w(0x0B, 0x02);
  s.w(0x2C, 0x01);
  s.render([&](int line) {
    if (line == 0 && band) PpuSetWidescreenLayerAnchorBand(s.ppu, 0, 20, 60, 64, 192);
  });
}

TEST(PerPixelAnchorBand, MovesTheLayersEdgesOutAsTheLineBuffersDo) {
  Scene plain(40), pp(40), lb(40);
  g_sceneRenderer = 0;
  AnchorScene(plain, false);
  AnchorScene(pp, true);
  g_sceneRenderer = kPpuRenderNew;
  AnchorScene(lb, true);
  const uint32_t backdrop = Rgb(2, 3, 4);
  int moved = 0, wrong = 0;
  for (int y = 0; y < 224; y++) {
    const bool inBand = y + 1 >= 20 && y + 1 < 60;
    for (int x = -40; x < 296; x++) {
      ASSERT_EQ(pp.px(x, y), lb.px(x, y)) << x << "," << y;
      uint32_t want = plain.px(x, y);
      if (inBand) {
        if (x < 24) want = plain.px(x + 40, y);
        else if (x < 64) want = backdrop;
        else if (x >= 192 && x < 232) want = backdrop;
        else if (x >= 232) want = plain.px(x - 40, y);
      }
      wrong += pp.px(x, y) != want;
      moved += pp.px(x, y) != plain.px(x, y);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(moved, 40 * 100) << "the band changes its lines";
}

}  // namespace
