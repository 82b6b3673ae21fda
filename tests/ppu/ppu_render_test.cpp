// Behaviour of the line renderer checked pixel by pixel: brightness and
// colour math, window spans, layer order, sprites and their limits,
// mosaic, mode 7, the widescreen HUD band and the frame set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "machine/ppu_internal.h"
#include "ppu_scene.h"

using namespace ppu_test;

namespace {

int Scaled(int v, int b) { return ((v << 3) | (v >> 2)) * b / 15; }
uint32_t Rgb(int r, int g, int b, int bright = 15) {
  return (uint32_t)Scaled(r, bright) << 16 | (uint32_t)Scaled(g, bright) << 8 | Scaled(b, bright);
}

// A solid 4bpp tile (colour index 1) at tile 1 of character base 0x2000,
// maps of BG1 at 0x0000 and BG2 at 0x0400 full of it (palettes 0 and 1).
void SolidLayers(Scene &s) {
  Tile8 t;
  memset(t, 1, sizeof(t));
  s.tile(0x2000 + 16, t, 4);
  s.w(0x05, 0x01);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x0B, 0x22);
  s.vramFill(0x0000, 0x0001, 1024);          // BG1: tile 1, palette 0
  s.vramFill(0x0400, 0x0001 | 1 << 10, 1024);  // BG2: tile 1, palette 1
}

TEST(PpuRender, BrightnessTable) {
  const struct {
    int bright, v, expect;
  } cases[] = {{15, 31, 255}, {15, 1, 8}, {15, 0, 0}, {15, 16, 132}, {8, 31, 136}, {1, 31, 17}, {0, 31, 0}};
  for (auto &c : cases) {
    Scene s;
    s.color(0, c.v, c.v, c.v);
    s.w(0x00, (uint8_t)c.bright);
    s.render();
    EXPECT_EQ(s.px(100, 50), (uint32_t)(c.expect * 0x010101)) << "b=" << c.bright << " v=" << c.v;
    EXPECT_EQ(s.ppu->colorLut[c.v], c.expect);
    EXPECT_EQ(s.ppu->colorLut[40], Scaled(31, c.bright));          // sums saturate
    EXPECT_EQ(s.ppu->colorLut[63 + 41], Scaled(20, c.bright));     // halved sums
  }
}

struct MathCase {
  const char *name;
  int m, sub;        // main and sub-screen component (all three channels)
  bool subOpaque;    // sub screen drawn with BG2
  int fixed;         // fixed colour component
  uint8_t cgwsel, cgadsub;
  int expect;        // expected 5-bit-or-more component before scaling, -1: use expectHalf
};

TEST(PpuRender, ColourMathTable) {
  const MathCase cases[] = {
      {"add saturates", 20, 20, true, 0, 0x02, 0x01, 31},
      {"add halved", 20, 21, true, 0, 0x02, 0x41, 20},
      {"subtract floors at zero", 3, 5, true, 0, 0x02, 0x81, 0},
      {"subtract", 20, 5, true, 0, 0x02, 0x81, 15},
      {"subtract halved", 20, 5, true, 0, 0x02, 0xC1, 7},
      {"transparent sub uses fixed colour without halving", 10, 0, false, 4, 0x02, 0x41, 14},
      {"fixed colour add halved", 10, 0, false, 5, 0x00, 0x41, 7},
      {"fixed colour subtract", 10, 0, false, 4, 0x00, 0x81, 6},
      {"layer bit clear: no math", 10, 20, true, 0, 0x02, 0x02, 10},
      {"math nowhere", 10, 20, true, 0, 0x32, 0x01, 10},
      {"clip everywhere then add sub", 10, 20, true, 0, 0xC2, 0x01, 20},
      {"clip everywhere, no math", 10, 20, true, 0, 0xF2, 0x01, 0},
  };
  for (int bright : {15, 11, 6, 1})
  for (const MathCase &c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(bright);
    Scene s;
    SolidLayers(s);
    s.w(0x00, (uint8_t)bright);
    s.color(1, c.m, c.m, c.m);
    s.color(17, c.sub, c.sub, c.sub);
    s.w(0x32, (uint8_t)(0xE0 | c.fixed));
    s.w(0x2C, 0x01);
    s.w(0x2D, c.subOpaque ? 0x02 : 0x00);
    s.w(0x30, c.cgwsel);
    s.w(0x31, c.cgadsub);
    s.render();
    int v = Scaled(c.expect > 31 ? 31 : c.expect, bright);
    EXPECT_EQ(s.px(17, 33), (uint32_t)(v * 0x010101));
    EXPECT_EQ(s.px(255, 33), (uint32_t)(v * 0x010101));
  }
}

TEST(PpuRender, SpritePalettesZeroToThreeNeverBlend) {
  for (int pal : {0, 3, 4, 7}) {
    Scene s;
    Tile8 t;
    memset(t, 1, sizeof(t));
    s.tile(0, t, 4);
    s.w(0x01, 0x00);
    s.sprite(0, 50, 10, 0, (uint8_t)(pal << 1 | 0x30), false);
    s.color(128 + pal * 16 + 1, 10, 10, 10);
    s.w(0x2C, 0x10);
    s.w(0x32, 0xE0 | 10);
    s.w(0x30, 0x00);
    s.w(0x31, 0x10 | 0x20);  // sprites and backdrop
    s.render();
    uint32_t expect = pal >= 4 ? Rgb(20, 20, 20) : Rgb(10, 10, 10);
    EXPECT_EQ(s.px(52, 12), expect) << "palette " << pal;
    EXPECT_EQ(s.px(10, 12), Rgb(10, 10, 10)) << "backdrop plus fixed";
  }
}

TEST(PpuRender, ForcedBlankBlacksTheWholeRowAndSkipsSprites) {
  for (int extra : {0, 40, 272}) {
    Scene s(extra);
    s.color(0, 31, 0, 0);
    s.w(0x00, 0x8F);
    for (int i = 0; i < 40; i++) s.sprite(i, i * 6, 20, 0, 0, false);
    s.render();
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < s.width; x++) ASSERT_EQ(s.frame[(size_t)y * s.width + x], 0u) << x << "," << y;
    EXPECT_FALSE(s.ppu->rangeOver);
  }
}

// Lines where nothing, only sprites, or only some layers are drawn, mixed
// at random with fully drawn lines (and with forced blank): each row must
// be the row a frame drawn all in that line's setting shows. A line buffer
// that kept a previous line's layers or sprites would show through the
// holes of the layers drawn after it.
TEST(PpuRender, EachLineShowsOnlyWhatItsOwnSettingDraws) {
  const uint8_t kMain[] = {0x13, 0x00, 0x10, 0x02, 0x01, 0x11};
  auto setUp = [](Scene &s) {
    Tile8 holes, sprite;
    for (int i = 0; i < 64; i++) holes[i] = (uint8_t)((i % 8) < 3 ? 1 + i % 3 : 0);
    for (int i = 0; i < 64; i++) sprite[i] = (uint8_t)((i / 8 + i % 8) % 3 ? 0 : 5);
    s.tile(0x2000 + 16, holes, 4);
    s.tile(0x6000, sprite, 4);
    s.w(0x01, 0x03);  // sprites 8x8 / 16x16 at 0x6000
    s.w(0x05, 0x01);
    s.w(0x07, 0x00);
    s.w(0x08, 0x04);
    s.w(0x0B, 0x22);
    s.vramFill(0x0000, 0x0001, 1024);
    s.vramFill(0x0400, 0x0001 | 1 << 10 | 0x4000, 1024);  // BG2 flipped, palette 1
    s.w16(0x0F, 3);                                          // BG2 scrolled by 3
    for (int i = 0; i < 8; i++) s.color(i, i * 4, 31 - i * 4, 7);
    for (int i = 0; i < 8; i++) s.color(16 + i, 31 - i * 3, i * 2, 20);
    for (int i = 0; i < 16; i++) s.color(128 + i, 31, i * 2, 31 - i);
    for (int i = 0; i < 24; i++) s.sprite(i, (i * 37) % 250, (i * 29) % 210, 0, 0x30, i % 3 == 0);
  };
  Scene whole[sizeof(kMain) + 1];
  for (size_t k = 0; k <= sizeof(kMain); k++) {
    setUp(whole[k]);
    if (k < sizeof(kMain)) whole[k].w(0x2C, kMain[k]);
    else whole[k].w(0x00, 0x80);
    whole[k].render();
  }
  // Every setting but "nothing" draws its layers or sprites over much of
  // the picture (setting 1 is the backdrop alone).
  for (size_t k : {0, 2, 3, 4, 5}) {
    int drawn = 0;
    for (size_t i = 0; i < 256 * 224; i++) drawn += whole[k].frame[i] != whole[1].frame[i];
    EXPECT_GT(drawn, 400) << "setting " << k;
  }
  uint32_t seed = 77;
  std::vector<int> pick(225);
  for (int &p : pick) {
    seed = seed * 1103515245u + 12345u;
    p = (int)((seed >> 12) % (sizeof(kMain) + 1));
  }
  Scene mixed;
  setUp(mixed);
  for (int frame = 0; frame < 2; frame++) {
    mixed.render([&](int line) {
      const int k = pick[line];
      mixed.w(0x00, k < (int)sizeof(kMain) ? 0x0F : 0x80);
      if (k < (int)sizeof(kMain)) mixed.w(0x2C, kMain[k]);
    });
    for (int row = 0; row < 224; row++) {
      const Scene &want = whole[pick[row + 1]];
      ASSERT_EQ(0, memcmp(&mixed.frame[(size_t)row * 256], &want.frame[(size_t)row * 256], 256 * 4))
          << "frame " << frame << " row " << row << " setting " << pick[row + 1] << " after "
          << pick[row];
    }
  }
}

TEST(PpuRender, LineZeroOnlyStartsTheFrame) {
  Scene s;
  PpuBeginDrawing(s.ppu, s.frame.data(), 1024, kPpuRenderNew);
  PpuSetExtraSpace(s.ppu, 0);
  s.ppu->timeOver = s.ppu->rangeOver = true;
  bool field = s.ppu->fieldFlag;
  ppu_runLine(s.ppu, 0);
  EXPECT_FALSE(s.ppu->timeOver);
  EXPECT_FALSE(s.ppu->rangeOver);
  EXPECT_EQ(s.ppu->mosaicRestart, 1);
  EXPECT_EQ(s.ppu->fieldFlag, field) << "the field belongs to the emulated frame, not to a drawing";
  for (uint32_t p : s.frame) ASSERT_EQ(p, 0xDEADBEEFu);
  ppu_runLine(s.ppu, 1);
  EXPECT_NE(s.frame[0], 0xDEADBEEFu);
  EXPECT_EQ(s.frame[256], 0xDEADBEEFu);  // only row 0 written
}

TEST(PpuRender, SkipRenderDrawsNothingButStillEvaluatesSprites) {
  Scene s;
  bool skip = true;
  PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
  for (int i = 0; i < 40; i++) s.sprite(i, i * 6, 20, 0, 0, false);
  s.render();
  for (uint32_t p : s.frame) ASSERT_EQ(p, 0xDEADBEEFu);
  EXPECT_TRUE(s.ppu->rangeOver);
}

// ---- windows ----

struct WinCase {
  const char *name;
  uint8_t w12sel;
  uint8_t wh[4];
  uint8_t logic;
  int extra;
  std::vector<int> edges;
  uint8_t inside;
};

TEST(PpuRender, WindowSpans) {
  const WinCase cases[] = {
      {"no window, narrow", 0x00, {0, 255, 0, 0}, 0, 0, {0, 256}, 0},
      {"no window, widened", 0x00, {0, 255, 0, 0}, 0, 40, {-40, 296}, 0},
      {"full W1 widened", 0x02, {0, 255, 0, 0}, 0, 40, {-40, 296}, 1},
      {"full W1 no extras", 0x02, {0, 255, 0, 0}, 0, 0, {0, 256}, 1},
      {"empty W1 inverted", 0x03, {100, 50, 0, 0}, 0, 0, {0, 256}, 1},
      {"empty W1 not inverted", 0x02, {100, 50, 0, 0}, 0, 0, {0, 256}, 0},
      {"W1 AND W2", 0x0A, {10, 20, 15, 30}, 1, 0, {0, 10, 15, 21, 31, 256}, 0x04},
      {"W1 OR W2", 0x0A, {10, 20, 15, 30}, 0, 0, {0, 10, 15, 21, 31, 256}, 0x0E},
      {"W1 XOR W2", 0x0A, {10, 20, 15, 30}, 2, 0, {0, 10, 15, 21, 31, 256}, 0x0A},
      {"XNOR of disjoint windows", 0x0A, {10, 20, 40, 50}, 3, 0, {0, 10, 21, 40, 51, 256}, 0x15},
      {"W2 inverted alone", 0x0C, {0, 0, 64, 127}, 0, 0, {0, 64, 128, 256}, 0x05},
      {"widened W1 inner edges stay", 0x02, {8, 200, 0, 0}, 0, 16, {-16, 8, 201, 272}, 0x02},
  };
  for (const WinCase &c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.extra);
    s.w(0x23, c.w12sel);
    for (int i = 0; i < 4; i++) s.w((uint8_t)(0x26 + i), c.wh[i]);
    s.w(0x2A, c.logic);
    PpuSetExtraSpace(s.ppu, c.extra);
    PpuWindows win;
    PpuWindows_CalcWithExtra(&win, s.ppu, 0, 10, c.extra, c.extra);
    ASSERT_EQ(win.count + 1, (int)c.edges.size());
    for (size_t i = 0; i < c.edges.size(); i++) EXPECT_EQ(win.edges[i], c.edges[i]) << i;
    EXPECT_EQ(win.inside, c.inside);
  }
}

TEST(PpuRender, WindowSplitAndWidescreenBands) {
  Scene s(40);
  PpuSetExtraSpace(s.ppu, 40);
  PpuWindows win = {{-40, 100, 296}, 2, 0x02};
  int16_t offs[8] = {3, 7};
  PpuWindowsSplit(&win, offs, 100);  // on an edge: nothing
  PpuWindowsSplit(&win, offs, 400);  // outside: nothing
  EXPECT_EQ(win.count, 2);
  PpuWindowsSplit(&win, offs, 150);
  ASSERT_EQ(win.count, 3);
  EXPECT_EQ(win.edges[2], 150);
  EXPECT_EQ(win.edges[3], 296);
  EXPECT_EQ(win.inside, 0x06);
  EXPECT_EQ(offs[2], 7);

  // Margin gap: columns beyond the picture move by the gap.
  PpuSetWidescreenLayerMarginGap(s.ppu, 0, 5, 9);
  PpuWindows one;
  int16_t o2[8] = {};
  PpuWindows_Clear(&one, s.ppu, 0, 10);
  EXPECT_EQ(PpuApplyMarginGap(s.ppu, 0, &one, o2), 3);
  EXPECT_EQ(o2[0], -5);
  EXPECT_EQ(o2[1], 0);
  EXPECT_EQ(o2[2], 9);

  // Anchor band: columns 0..f-1 at the far left, h..255 at the far right.
  PpuWindows_Clear(&one, s.ppu, 0, 10);
  int16_t o3[8] = {};
  PpuSetWidescreenLayerAnchorBand(s.ppu, 0, 5, 20, 0, 100);  // first column 0: refused
  EXPECT_EQ(PpuApplyLayerAnchorBand(s.ppu, 0, 10, &one, o3), 0);
  PpuSetWidescreenLayerAnchorBand(s.ppu, 0, 5, 20, 32, 224);
  EXPECT_EQ(PpuApplyLayerAnchorBand(s.ppu, 0, 10, &one, o3), 1);
  const int16_t expectEdges[6] = {-40, -8, 32, 224, 264, 296};
  for (int i = 0; i < 6; i++) EXPECT_EQ(one.edges[i], expectEdges[i]);
  EXPECT_EQ(one.inside, 0x0A);
  EXPECT_EQ(o3[0], 40);
  EXPECT_EQ(o3[4], -40);
  EXPECT_EQ(PpuApplyLayerAnchorBand(s.ppu, 0, 30, &one, o3), 0);  // line outside the band
}

TEST(PpuRender, LayerOffInTmIsNotDrawnEvenWithItsWindow) {
  Scene s;
  SolidLayers(s);
  s.color(1, 31, 0, 0);
  s.color(0, 0, 0, 31);
  s.w(0x2C, 0x00);
  s.w(0x2E, 0x01);
  s.w(0x23, 0x03);  // W1 inverted: BG1 would show inside 0..255
  s.w(0x26, 0);
  s.w(0x27, 255);
  s.render();
  EXPECT_EQ(s.px(30, 30), Rgb(0, 0, 31));
}

// ---- layer order ----

// Mode-1 front-to-back order from the depth values, checked pairwise:
// every item in front of every later one.
TEST(PpuRender, Mode1LayerOrder) {
  struct Item {
    const char *name;
    int kind;  // 0-2 BG1-BG3, 4 sprite
    int prio;
  };
  auto check = [](std::vector<Item> order, uint8_t bgmode) {
    for (size_t a = 0; a < order.size(); a++) {
      for (size_t b = a + 1; b < order.size(); b++) {
        Scene s;
        Tile8 t;
        memset(t, 1, sizeof(t));
        s.tile(0x2000 + 16, t, 4);
        s.tile(0x4000 + 8, t, 2);
        s.tile(0x6000, t, 4);
        s.w(0x05, bgmode);
        s.w(0x07, 0x00);
        s.w(0x08, 0x04);
        s.w(0x09, 0x08);
        s.w(0x0B, 0x22);
        s.w(0x0C, 0x04);
        s.w(0x01, 0x03);
        uint8_t tm = 0;
        for (const Item *it : {&order[a], &order[b]}) {
          if (it->kind == 4) {
            s.sprite(0, 0, 0, 0, (uint8_t)(it->prio << 4 | 4 << 1), true);
            tm |= 0x10;
          } else {
            s.vramFill((uint16_t)(it->kind * 0x400), (uint16_t)(1 | (it->prio ? 0x2000 : 0)), 1024);
            tm |= (uint8_t)(1 << it->kind);
          }
        }
        s.w(0x2C, tm);
        PpuBeginDrawing(s.ppu, s.frame.data(), 1024, kPpuRenderNew);
        PpuSetExtraSpace(s.ppu, 0);
        ppu_runLine(s.ppu, 0);
        ppu_runLine(s.ppu, 1);
        int code = (s.ppu->layerBuffers[0][kPpuBufOrigin + 3] >> 8) & 15;
        int expect = order[a].kind;
        EXPECT_EQ(code, expect) << order[a].name << " should cover " << order[b].name
                                << " (bgmode " << int(bgmode) << ")";
      }
    }
  };
  check({{"S3", 4, 3}, {"BG1 high", 0, 1}, {"BG2 high", 1, 1}, {"S2", 4, 2}, {"BG1 low", 0, 0},
         {"BG2 low", 1, 0}, {"S1", 4, 1}, {"BG3 high", 2, 1}, {"S0", 4, 0}, {"BG3 low", 2, 0}},
        0x01);
  check({{"BG3 high", 2, 1}, {"S3", 4, 3}, {"BG1 high", 0, 1}, {"BG2 low", 1, 0}, {"S0", 4, 0},
         {"BG3 low", 2, 0}},
        0x09);
}

TEST(PpuRender, TileFlipsReverseRowsAndColumns) {
  Scene s;
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i % 8) + (i / 8) % 2 * 8);  // column + row parity
  s.tile(0x2000 + 16, t, 4);
  for (int i = 1; i < 16; i++) s.color(i, i, i * 2 % 32, 31 - i);
  s.w(0x05, 0x01);
  s.w(0x0B, 0x02);
  uint16_t map[4] = {0x0001, 0x4001, 0x8001, 0xC001};
  s.vramWrite(0x0000, map, 4);
  s.w(0x2C, 0x01);
  s.w16(0x0E, 0x3FF);  // line 1 + 1023 wraps to map row 0, tile row 0
  s.render();
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      uint32_t plain = s.px(x, y);
      EXPECT_EQ(s.px(8 + (7 - x), y), plain);        // horizontal flip
      EXPECT_EQ(s.px(16 + x, 7 - y), plain);         // vertical flip
      EXPECT_EQ(s.px(24 + (7 - x), 7 - y), plain);   // both
    }
  }
  EXPECT_NE(s.px(0, 0), s.px(1, 0));
  EXPECT_NE(s.px(0, 0), s.px(0, 1));
}

// ---- sprites ----

TEST(PpuRender, SpriteXWrapsOnlyBeyondTheRightExtraColumns) {
  Scene s(48);
  Tile8 t;
  memset(t, 1, sizeof(t));
  s.tile(0x0000, t, 4);
  s.color(129, 31, 31, 31);
  s.w(0x01, 0x00);
  s.w(0x2C, 0x10);
  s.sprite(0, 300, 10, 0, 0x30, false);
  s.sprite(1, 400, 30, 0, 0x30, false);
  for (int i = 2; i < 128; i++) s.sprite(i, 0, 200, 0, 0, false);
  s.render();
  EXPECT_EQ(s.ppu->oamHistoryX[0], 300);
  EXPECT_EQ(s.ppu->oamHistoryX[1], -112);
  EXPECT_EQ(s.px(300, 10), Rgb(31, 31, 31));
  EXPECT_EQ(s.px(303, 17), Rgb(31, 31, 31));
  EXPECT_EQ(s.px(300, 18), Rgb(0, 0, 0));
  for (int x = -48; x < 256; x++) EXPECT_EQ(s.px(x, 32), Rgb(0, 0, 0)) << x;  // drawn at -112
}

TEST(PpuRender, FirstSpriteFoundWinsOverlapsWhateverItsPriority) {
  Scene s;
  Tile8 a, b;
  memset(a, 1, sizeof(a));
  memset(b, 2, sizeof(b));
  s.tile(0x0000, a, 4);
  s.tile(0x0010, b, 4);
  s.w(0x01, 0x00);
  s.w(0x2C, 0x10);
  s.sprite(0, 50, 10, 0, 0x00, false);  // priority 0, listed first
  s.sprite(1, 54, 10, 1, 0x30, false);  // priority 3
  uint16_t at55 = 0, at60 = 0;
  s.render([&](int line) {  // objBuffer still holds the previous line here
    if (line == 15) at55 = s.ppu->objBuffer[kPpuBufOrigin + 55], at60 = s.ppu->objBuffer[kPpuBufOrigin + 60];
  });
  EXPECT_EQ(at55, 0x2600 | (128 + 1));  // priority 0, palette 0
  EXPECT_EQ(at60, 0xE600 | (128 + 2));  // priority 3

  // With priority rotation from OAMADDL 0x20, sprite 16 is found first.
  Scene r;
  r.tile(0x0000, a, 4);
  r.tile(0x0010, b, 4);
  r.w(0x01, 0x00);
  r.w(0x2C, 0x10);
  r.sprite(0, 50, 10, 0, 0x30, false);
  r.sprite(16, 50, 10, 1, 0x00, false);
  uint16_t at52 = 0;
  r.render([&](int line) {
    if (line == 0) {
      r.w(0x02, 0x20);
      r.w(0x03, 0x80);
    }
    if (line == 15) at52 = r.ppu->objBuffer[kPpuBufOrigin + 52];
  });
  EXPECT_EQ(at52 & 0xFF, 128 + 2);
}

TEST(PpuRender, SpriteRangeAndTimeLimits) {
  // Small: 33 8x8 sprites 7 pixels apart; the 33rd (x 224) is dropped.
  // Large: 32x32 sprites 0-7 side by side and sprite 8 at x 100 make 36
  // slivers; drawing runs from sprite 8 down and stops at sprite 0's third.
  struct Case {
    const char *name;
    bool large;
    uint32_t flags;
    bool range, time;
    std::vector<int> shown, hidden;
  } cases[] = {
      {"33 small sprites", false, kPpuRenderNew, true, false, {1, 218}, {225, 230}},
      {"33 small, no limits", false, kPpuRenderNew | kPpuRenderNoSpriteLimit, false, false, {1, 218, 225, 230}, {}},
      {"36 slivers", true, kPpuRenderNew, false, true, {1, 15, 40, 250}, {16, 31}},
      {"36 slivers, no limits", true, kPpuRenderNew | kPpuRenderNoSpriteLimit, false, false, {1, 16, 31, 250}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    Tile8 t;
    memset(t, 1, sizeof(t));
    for (int n = 0; n < 64; n++) s.tile((uint16_t)(n * 16), t, 4);
    s.color(129, 31, 31, 31);
    s.w(0x01, 0x20);  // 8 / 32
    s.w(0x2C, 0x10);
    int n = 0;
    if (c.large) {
      for (; n < 8; n++) s.sprite(n, n * 32, 50, 0, 0x30, true);
      s.sprite(n++, 100, 50, 0, 0x30, true);
    } else {
      for (; n < 33; n++) s.sprite(n, n * 7, 50, 0, 0x30, false);
    }
    for (int i = n; i < 128; i++) s.sprite(i, 0, 200, 0, 0, false);
    bool range = false, time = false;
    s.render([&](int line) {
      if (line == 60) range = s.ppu->rangeOver, time = s.ppu->timeOver;
    }, c.flags);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(time, c.time);
    for (int x : c.shown) EXPECT_EQ(s.px(x, 55), Rgb(31, 31, 31)) << "shown x " << x;
    for (int x : c.hidden) EXPECT_EQ(s.px(x, 55), Rgb(0, 0, 0)) << "hidden x " << x;
  }
}

// ---- mosaic ----

TEST(PpuRender, MosaicBlocksAdvanceBeyondThePicture) {
  // A window expanded by the right extra ends its span past x = 255, so
  // the following span starts right of the picture.
  Scene s(40);
  SolidLayers(s);
  s.color(1, 31, 31, 0);
  s.w(0x2C, 0x01);
  s.w(0x2E, 0x01);
  s.w(0x23, 0x02);  // W1 masks BG1: it shows outside W1 only
  s.w(0x26, 100);
  s.w(0x27, 250);
  s.w(0x06, 0x31);  // BG1 mosaic 4
  s.render([&](int line) {
    if (line == 0) PpuSetWidescreenWindowExpansion(s.ppu, 0x01, 0x01);
  });
  // W1 becomes 60..290; BG1 shows left of 60 and from 291 on.
  EXPECT_EQ(s.px(59, 20), Rgb(31, 31, 0));
  EXPECT_NE(s.px(60, 20), Rgb(31, 31, 0));
  EXPECT_NE(s.px(290, 20), Rgb(31, 31, 0));
  EXPECT_EQ(s.px(291, 20), Rgb(31, 31, 0));
  EXPECT_EQ(s.px(295, 20), Rgb(31, 31, 0));
}

TEST(PpuRender, MosaicRepeatsTheFirstPixelOfEachBlock) {
  Scene s;
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i & 7));
  s.tile(0x2000 + 16, t, 4);
  for (int i = 1; i < 9; i++) s.color(i, i * 3, 0, 0);
  s.w(0x05, 0x01);
  s.w(0x0B, 0x02);
  s.vramFill(0x0000, 0x0001, 1024);
  s.w(0x2C, 0x01);
  s.w(0x06, 0x21);  // size 3
  s.render();
  for (int x = 0; x < 24; x++) EXPECT_EQ(s.px(x, 5), s.px(x - x % 3, 5)) << x;
  EXPECT_NE(s.px(0, 5), s.px(3, 5));
  // Vertically the block's first line repeats: lines come from mosaicLut.
  EXPECT_EQ(s.ppu->mosaicLut[7], 6);
}

// ---- mode 7 ----

TEST(PpuRender, Mode7OutsideHandlingAndFlips) {
  auto setup = [](Scene &s) {
    std::vector<uint16_t> words(0x4000);
    for (int i = 0; i < 0x4000; i++) words[i] = (uint16_t)((i & 3) + 1);  // tiles 1-4 everywhere
    for (int tile = 0; tile < 5; tile++)
      for (int p = 0; p < 64; p++)
        words[tile * 64 + p] = (uint16_t)((words[tile * 64 + p] & 0xFF) | (tile * 40 + p % 8 + 1) << 8);
    s.vramWrite(0, words.data(), 0x4000);
    for (int i = 0; i < 256; i++) s.color(i, i & 31, (i >> 3) & 31, (i * 7) & 31);
    s.w(0x05, 0x07);
    s.w(0x2C, 0x01);
    s.w16(0x1B, 0x0100);
    s.w16(0x1C, 0x0000);
    s.w16(0x1D, 0x0000);
    s.w16(0x1E, 0x0100);
  };
  // Scroll so the left part of the line lies left of the plane (X < 0).
  for (uint8_t sel : {0x00, 0x80, 0xC0}) {
    Scene s;
    setup(s);
    s.color(0, 0, 31, 0);
    s.w(0x1A, sel);
    s.w16(0x0D, (uint16_t)(-16 & 0x1FFF));
    s.render();
    uint32_t left = s.px(5, 10), inside = s.px(100, 10);
    if (sel == 0x80) EXPECT_EQ(left, Rgb(0, 31, 0)) << "transparent outside";
    else EXPECT_NE(left, Rgb(0, 31, 0));
    if (sel == 0xC0) {  // tile 0's pixel: colour = column in the tile + 1
      EXPECT_EQ(s.ppu->layerBuffers[0][kPpuBufOrigin + 5] & 0xFF, (5 - 16 + 1024) % 8 + 1);
    }
    EXPECT_NE(inside, Rgb(0, 31, 0));
  }
  // Flip X and Y mirror the picture: line L, column x of the flipped frame
  // shows what line 255 - L, column 255 - x shows unflipped.
  Scene plain, flipped;
  setup(plain);
  setup(flipped);
  plain.w16(0x0D, 37);
  flipped.w16(0x0D, 37);
  flipped.w(0x1A, 0x03);
  plain.render();
  flipped.render();
  for (int line = 40; line <= 200; line += 40)
    for (int x = 0; x < 256; x += 17)
      EXPECT_EQ(flipped.px(x, line - 1), plain.px(255 - x, 255 - line - 1)) << x << "," << line;
}

// The line buffers' mode-7 spans against the per-pixel renderer, which
// looks every pixel up on its own: steps small enough that eight pixels
// share a tile, about a texel, many tiles, the widest either way, backwards
// and zero; the plane repeated, clipped to nothing and clipped to tile 0,
// with the plane's edge inside the line, window edges, flips and widescreen
// columns.
struct Mode7Case {
  const char *name;
  int16_t a, b, c, d;
  int16_t hofs, vofs;
  uint8_t sel;
  int extra;
  bool window;
};

const Mode7Case kMode7Cases[] = {
    {"SmallStepsRepeat", 0x40, 0x20, -0x20, 0x40, 300, 100, 0x00, 0, false},
    {"SmallStepsTile0", 0x30, -0x18, 0x18, 0x30, -40, -30, 0xC0, 0, false},
    {"TexelStepsClipped", 0xF0, 0x50, -0x50, 0xF0, -60, 900, 0x80, 0, false},
    {"TexelStepsTile0", 0xF0, 0x50, -0x50, 0xF0, -60, 900, 0xC0, 0, false},
    {"LargeStepsTile0", 0x900, 0x300, 0x280, -0x700, 10, 20, 0xC0, 0, false},
    {"LargeStepsClipped", -0x900, 0x300, 0x280, 0x700, 10, 20, 0x80, 0, false},
    {"WidestStepsRepeat", 0x7FFF, 0x40, -0x8000, 0x100, 5, 7, 0x00, 0, false},
    {"WidestStepsFlipped", -0x8000, 0x40, 0x7FFF, 0x100, 5, 7, 0x01, 0, false},
    {"FlippedClipped", 0x180, 0x40, 0x60, 0x100, 700, -200, 0x83, 0, false},
    {"FlippedTile0", 0x180, 0x40, 0x60, 0x100, 700, -200, 0xC3, 0, false},
    {"NoHorizontalStepTile0", 0, 0x100, 0x100, 0, -100, 50, 0xC0, 0, false},
    {"NoStepAtAllClipped", 0, 0x400, 0, 0x100, 0, 100, 0x80, 0, false},
    {"NoStepAtAllTile0", 0, -0x400, 0, 0x100, 0, -60, 0xC0, 0, false},
    {"WindowEdgesTile0", 0x120, 0x30, -0x40, 0x110, -30, -10, 0xC0, 0, true},
    {"WindowEdgesRepeat", 0x120, 0x30, -0x40, 0x110, -30, -10, 0x00, 0, true},
    {"WidescreenTile0", 0xE0, 0x20, 0x30, 0xE0, -20, 60, 0xC0, 40, false},
    {"WidescreenClipped", 0xE0, 0x20, 0x30, 0xE0, -20, 60, 0x80, 40, false},
};

class Mode7Spans : public ::testing::TestWithParam<Mode7Case> {};

TEST_P(Mode7Spans, MatchThePerPixelRenderer) {
  const Mode7Case &m = GetParam();
  auto draw = [&](Scene &s, uint32_t renderer) {
    // Map bytes of every tile number; pixel bytes with a transparent one in
    // about eight.
    std::vector<uint16_t> words(0x4000);
    uint32_t r = 12345;
    for (auto &w : words) {
      r = r * 1103515245u + 12345u;
      uint8_t px = (uint8_t)(r >> 24);
      if ((r >> 8) % 8 == 0) px = 0;
      w = (uint16_t)((r >> 12) & 0xFF) | (uint16_t)(px << 8);
    }
    s.vramWrite(0, words.data(), 0x4000);
    for (int i = 0; i < 256; i++) s.color(i, i & 31, (i * 3) & 31, (i >> 3) & 31);
    s.color(0, 4, 0, 9);
    s.w(0x05, 0x07);
    // Sprites of the lowest priority, under the plane: they show only
    // through its transparent pixels.
    Tile8 solid;
    memset(solid, 1, sizeof(solid));
    s.w(0x01, 0x02);
    s.tile(0x4000, solid, 4);
    for (int k = 0; k < 24; k++) s.sprite(k, (k * 53) % 256, (k * 37) % 208, 0, 0x00, true);
    s.w(0x2C, 0x11);
    s.w(0x1A, m.sel);
    s.w16(0x1B, (uint16_t)m.a);
    s.w16(0x1C, (uint16_t)m.b);
    s.w16(0x1D, (uint16_t)m.c);
    s.w16(0x1E, (uint16_t)m.d);
    s.w16(0x1F, 0x0080);
    s.w16(0x20, 0x0070);
    s.w16(0x0D, (uint16_t)(m.hofs & 0x1FFF));
    s.w16(0x0E, (uint16_t)(m.vofs & 0x1FFF));
    if (m.window) {  // BG1 hidden inside window 1 (columns 37-150)
      s.w(0x23, 0x02);
      s.w(0x26, 37);
      s.w(0x27, 150);
      s.w(0x2E, 0x01);
    }
    g_sceneRenderer = renderer;
    // The matrix turns a little every line.
    s.render([&](int line) { s.w16(0x1C, (uint16_t)(m.b + line * 3)); });
    g_sceneRenderer = kPpuRenderNew;
  };
  Scene lineBuffers(m.extra), perPixel(m.extra);
  draw(lineBuffers, kPpuRenderNew);
  draw(perPixel, 0);
  int drawn = 0, mismatched = 0;
  for (int y = 0; y < 224; y++)
    for (int x = -m.extra; x < 256 + m.extra; x++) {
      uint32_t want = perPixel.px(x, y);
      if (lineBuffers.px(x, y) != want && mismatched++ < 5)
        ADD_FAILURE() << "line " << y << " column " << x << ": " << std::hex << lineBuffers.px(x, y)
                      << " wants " << want;
      drawn += want != Rgb(4, 0, 9);
    }
  EXPECT_EQ(mismatched, 0);
  EXPECT_GT(drawn, 224 * 32) << "the plane covers part of the picture";
}

INSTANTIATE_TEST_SUITE_P(Cases, Mode7Spans, ::testing::ValuesIn(kMode7Cases),
                         [](const ::testing::TestParamInfo<Mode7Case> &i) { return std::string(i.param.name); });

// ---- widescreen HUD band ----

TEST(PpuRender, Bg3HudBandMovesItsEdgeColumnsOutward) {
  Scene s(40);
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = 1 + ((i & 7) >= 4);
  s.tile(0x4000 + 8, t, 2);
  s.w(0x05, 0x01);
  s.w(0x09, 0x08);
  s.w(0x0C, 0x04);
  std::vector<uint16_t> map(1024);
  for (int i = 0; i < 1024; i++) map[i] = (uint16_t)(1 | ((i & 31) & 7) << 10);  // palette by column
  s.vramWrite(0x0800, map.data(), 1024);
  s.w(0x2C, 0x04);
  s.color(1, 31, 0, 0);
  for (bool always : {false, true}) {
    SCOPED_TRACE(always);
    s.render([&](int line) {
      if (line == 0) {
        PpuSetExtraSideSpace(s.ppu, 0, 0, 0);
        PpuSetWidescreenHudSplit(s.ppu, 16, 32, 224);
        PpuSetWidescreenHudAlwaysVisible(s.ppu, always);
      }
      if (line == 9) {
        const uint16_t *b = s.ppu->layerBuffers[0] + kPpuBufOrigin;
        // BG3 columns 0..31 at x = -40..-9, 224..255 at 264..295.
        for (int x = -40; x <= -9; x++) EXPECT_EQ((b[x] >> 8) & 15, 2) << x;
        for (int x = -8; x <= 31; x++) EXPECT_EQ(b[x], kPpuBackdrop) << x;
        for (int x = 224; x <= 263; x++) EXPECT_EQ(b[x], kPpuBackdrop) << x;
        for (int x = 264; x <= 295; x++) EXPECT_EQ((b[x] >> 8) & 15, 2) << x;
        for (int x = 32; x < 224; x++) EXPECT_EQ((b[x] >> 8) & 15, 2) << x;
      }
    });
    // The output shows the moved columns only with the always-visible bit;
    // otherwise the row is black outside the (empty) drawn sides.
    uint32_t farLeft = s.frame[(size_t)8 * s.width + 0];  // x = -40, row 8: BG3 column 0
    EXPECT_EQ(farLeft, always ? Rgb(31, 0, 0) : 0u);
  }
}

// ---- frame set-up ----

TEST(PpuSetup, ExtraSpaceAndSideSpaceClamp) {
  Ppu *p = ppu_init();
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->ws.extraMax, 272);
  EXPECT_EQ(p->ws.extraLeft, 272);
  PpuSetExtraSideSpace(p, -5, 400, 20);
  EXPECT_EQ(p->ws.extraLeft, 0);
  EXPECT_EQ(p->ws.extraRight, 272);
  EXPECT_EQ(p->ws.extraBottom, 16);
  PpuSetExtraSpace(p, -64);  // a frame narrower than 256: no extra columns
  EXPECT_EQ(p->ws.extraMax, 0);
  EXPECT_EQ(p->ws.extraRight, 0);
  PpuSetWidescreenLayerMarginGap(p, 1, 3, 4);
  PpuSetExtraSpace(p, 10);
  EXPECT_EQ(p->wsLayer.marginGap[1][0], 0);  // per-layer features cleared every frame
  PpuSetExtraSpaceCentered(p, 50);
  EXPECT_EQ(p->ws.extraMax, 50);
  EXPECT_EQ(p->ws.extraLeft, 0);
  ppu_free(p);
}

TEST(PpuSetup, AcceptedFrameWidths) {
  const struct {
    int width;
    bool widescreen;
    int accepted, extra;
  } cases[] = {{256, true, 256, 0},  {336, true, 336, 40}, {800, true, 800, 272},
               {255, true, 256, 0},  {100, true, 256, 0},  {801, true, 256, 0},
               {100, false, 100, 0}, {0, false, 256, 0},   {337, true, 337, 40}};
  for (auto &c : cases) {
    EXPECT_EQ(PpuAcceptFrameWidth(c.width, c.widescreen), c.accepted) << c.width;
    EXPECT_EQ(PpuExtraForFrameWidth(c.width, c.widescreen), c.extra) << c.width;
  }
}

TEST(PpuSetup, HudSplitAndOverlayChecks) {
  Ppu *p = ppu_init();
  PpuSetWidescreenHudAlwaysVisible(p, true);
  PpuSetWidescreenHudSplit(p, 0x93, 32, 224);
  EXPECT_EQ(p->ws.hudLines, 0x80 | 0x13);
  EXPECT_EQ(p->ws.oamHudLines, 0x13);
  PpuSetWidescreenHudSplit(p, 20, 0, 224);
  EXPECT_EQ(p->ws.hudLines, 0x80);
  PpuSetWidescreenHudSplit(p, 20, 100, 100);
  EXPECT_EQ(p->ws.hudLines, 0x80);
  EXPECT_EQ(p->ws.hudFirstCol, 100);
  PpuSetWidescreenHudAlwaysVisible(p, false);
  EXPECT_EQ(p->ws.hudLines, 0);

  static uint32_t surface[3200];
  EXPECT_EQ(PpuBindOverlaySurface(p, 0, surface, 1022), 0);
  EXPECT_EQ(PpuBindOverlaySurface(p, 0, surface, 3204), 0);
  EXPECT_EQ(PpuBindOverlaySurface(p, 0, surface, 1026), 0);
  EXPECT_EQ(PpuBindOverlaySurface(p, 5, surface, 1024), 0);
  EXPECT_EQ(PpuBindOverlaySurface(p, 4, surface, 3200), 1);
  EXPECT_EQ(PpuSetOverlayCapture(p, 4, 600, 0, 10, 10, 0), 0);  // clamped empty
  EXPECT_EQ(PpuSetOverlayOamRange(p, 0, 10), 0);                 // no capture rectangle
  EXPECT_EQ(PpuSetOverlayCapture(p, 4, -300, 10, 400, 20, 1), 1);
  EXPECT_EQ(p->overlayCaptures[4].x0, -272);
  EXPECT_EQ(PpuSetOverlayOamRange(p, 120, 10), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(p, 100, 28), 1);
  EXPECT_EQ(PpuBindOverlaySurface(p, 4, nullptr, 0), 1);
  EXPECT_EQ(p->overlayCaptures[4].x1, 0);

  p->hiresLineFlags[239] = 1;
  EXPECT_TRUE(PpuFrameHasHiresMode7(p, 1000));
  EXPECT_FALSE(PpuFrameHasHiresMode7(p, 239));
  int ctx = 0;
  PpuSetHdLookup(p, nullptr, &ctx);
  EXPECT_EQ(p->hdLookupCtx, nullptr);
  PpuSetHiresMode7Buffer(p, nullptr, 3200);
  EXPECT_EQ(p->hiresMode7Pitch, 0u);
  ppu_free(p);
}

}  // namespace

namespace {

// Per-layer widescreen policies: the layer is drawn on its own and mapped
// into the widened line. BG1's colour index tells its source column.
TEST(PpuRender, WidescreenLayerPolicies) {
  auto idx = [](int x) { return ((x / 8) & 7) * 16 + (x & 7) + 1; };
  struct Case {
    const char *name;
    std::function<void(Ppu *)> set;
    std::vector<std::pair<int, int>> expect;  // (x, source column)
  } cases[] = {
      {"repeat mask", [](Ppu *p) { PpuSetWidescreenLayerRepeat(p, 1); }, {{-3, 253}, {258, 2}, {100, 100}}},
      {"mirror mask", [](Ppu *p) { PpuSetWidescreenLayerMirror(p, 1); }, {{-3, 3}, {258, 252}, {5, 5}}},
      {"clamp band", [](Ppu *p) { PpuSetWidescreenLayerClampBand(p, 0, 1, 100); }, {{-3, 253}, {295, 39}}},
      {"stretch band", [](Ppu *p) { PpuSetWidescreenLayerStretchBand(p, 0, 1, 100); },
       {{-40, 0}, {295, 255}, {128, 128}, {0, 30}}},
      {"elastic band",
       [](Ppu *p) {
         PpuElasticSegment seg = {0, 256, -40, 296};
         PpuSetWidescreenLayerElasticBand(p, 0, 1, 100, &seg, 1);
       },
       {{-40, 0}, {295, 255}, {128, 128}}},
      {"world mirror", [](Ppu *p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 1, 100, 16, 200); },
       {{10, 21}, {210, 189}, {100, 100}, {-30, 61}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(40);
    Tile8 t;
    for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i & 7));
    s.tile(0x2000 + 16, t, 4);
    s.w(0x05, 0x01);
    s.w(0x0B, 0x02);
    std::vector<uint16_t> map(1024);
    for (int i = 0; i < 1024; i++) map[i] = (uint16_t)(1 | ((i & 31) & 7) << 10);
    s.vramWrite(0x0000, map.data(), 1024);
    s.w(0x2C, 0x01);
    std::vector<uint16_t> line(800);
    s.render([&](int l) {
      if (l == 0) c.set(s.ppu);
      if (l == 20) memcpy(line.data(), s.ppu->layerBuffers[0], 1600);
    });
    for (auto &e : c.expect)
      EXPECT_EQ(line[e.first + kPpuBufOrigin] & 0xFF, idx(e.second)) << "x " << e.first;
  }
}

}  // namespace

namespace {

void ColumnLayers(Scene &s) {
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i & 7));
  s.tile(0x2000 + 16, t, 4);
  s.w(0x05, 0x01);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x0B, 0x22);
  s.vramFill(0x0000, 0x0001 | 1 << 10, 1024);  // BG1 palette 1
  s.vramFill(0x0400, 0x0001 | 3 << 10, 1024);  // BG2 palette 3
  s.w(0x2C, 0x03);
}

TEST(PpuRender, Mode2LayerCaptureKeepsTheSelectedLayerAndBg1) {
  Scene s;
  ColumnLayers(s);
  PpuSetMode2LayerCapture(s.ppu, 5);
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu), nullptr);
  PpuSetMode2LayerCapture(s.ppu, 1);  // BG2
  s.render();
  const uint8_t *area = PpuGetMode2LayerCapture(s.ppu);
  ASSERT_NE(area, nullptr);
  for (int x = 0; x < 16; x++) {
    EXPECT_EQ(area[10 * 256 + x], 48 + (x & 7) + 1) << x;              // BG2, row 10
    EXPECT_EQ(area[224 * 256 + 10 * 256 + x], 16 + (x & 7) + 1) << x;  // BG1
  }
  EXPECT_NE(PpuGetMode2Bg1Palette(s.ppu), nullptr);
}

void NoEnhance(Ppu *, int, int, void *) {}

TEST(PpuRender, ViewportInsetsWithALineEnhancer) {
  for (bool enhancer : {false, true}) {
    SCOPED_TRACE(enhancer);
    Scene s(40);
    ColumnLayers(s);
    s.w(0x2C, 0x01);
    std::vector<uint16_t> line(800);
    s.render([&](int l) {
      if (l == 0) {
        PpuSetWidescreenLayerViewportInset(s.ppu, 0, 8, 16);
        if (enhancer) PpuSetWidescreenLineEnhancer(s.ppu, NoEnhance, nullptr);
      }
      if (l == 20) memcpy(line.data(), s.ppu->layerBuffers[0], 1600);
    });
    const uint16_t *b = line.data() + kPpuBufOrigin;
    EXPECT_NE(b[-5], kPpuBackdrop);
    EXPECT_NE(b[8], kPpuBackdrop);
    EXPECT_NE(b[239], kPpuBackdrop);
    EXPECT_NE(b[260], kPpuBackdrop);
    EXPECT_EQ(b[3] == kPpuBackdrop, enhancer);
    EXPECT_EQ(b[250] == kPpuBackdrop, enhancer);
  }
}

}  // namespace

namespace {

TEST(PpuRender, OverlayCaptureTakesALayerOutOfThePicture) {
  for (uint8_t flags : {0, 1}) {
    SCOPED_TRACE(int(flags));
    Scene s;
    ColumnLayers(s);
    s.w(0x2C, 0x01);
    for (int i = 0; i < 256; i++) s.color(i, i & 31, 3, 9);
    std::vector<uint32_t> surface(256 * 240, 0x12345678);
    s.render([&](int l) {
      if (l == 0) {
        ASSERT_EQ(PpuBindOverlaySurface(s.ppu, 0, surface.data(), 1024), 1);
        ASSERT_EQ(PpuSetOverlayCapture(s.ppu, 0, 10, 5, 40, 15, flags), 1);
      }
    });
    uint32_t bg1 = s.ppu->rgbPalette[16 + (12 & 7) + 1];
    EXPECT_EQ(surface[6 * 256 + 12], 0xFF000000u | bg1);
    EXPECT_EQ(surface[6 * 256 + 9], 0u);            // the row is cleared, then only the rectangle written
    EXPECT_EQ(surface[30 * 256 + 12], 0u);          // rows below the capture: cleared
    EXPECT_EQ(surface[239 * 256 + 12], 0x12345678u);  // rows past line 224 untouched
    EXPECT_EQ(s.px(12, 6), flags ? s.ppu->rgbPalette[0] : bg1);
    EXPECT_EQ(s.px(60, 6), s.ppu->rgbPalette[16 + (60 & 7) + 1]);
  }
}

}  // namespace

namespace {

// An HDMA-style gradient: every line rewrites the backdrop and one BG1
// colour through $2121/$2122 (and the brightness changes half-way). Each
// line shows the colours written just before it, the entries not written
// keep theirs, and a write through the port to an entry that is not on
// screen changes nothing.
TEST(PpuRender, ColoursWrittenBeforeALineShowOnIt) {
  Scene s;
  SolidLayers(s);
  s.w(0x2C, 0x01);  // BG1 only; it covers the left half (map columns 0-15)
  for (int row = 0; row < 32; row++) s.vramFill((uint16_t)(row * 32 + 16), 0x0000, 16);
  s.color(0, 1, 2, 3);
  s.color(1, 31, 0, 0);
  s.w(0x00, 0x0F);
  auto colour = [](int line, int k) { return (line * 3 + k * 7) & 31; };
  s.render([&](int line) {
    if (line == 0) return;
    if (line == 120) s.w(0x00, 0x08);
    s.w(0x21, 0);
    s.w16(0x22, (uint16_t)(colour(line, 0) | colour(line, 1) << 5));
    if (line % 3 == 0) {
      s.w(0x21, 1);
      s.w16(0x22, (uint16_t)(colour(line, 2) << 10));
    }
    s.w(0x21, 200);  // an entry nothing uses
    s.w16(0x22, (uint16_t)line);
  });
  int last_bg = -1;
  for (int y = 0; y < 224; y++) {
    int line = y + 1, bright = line >= 120 ? 8 : 15;
    if (line % 3 == 0) last_bg = line;
    uint32_t bg = last_bg < 0 ? Rgb(31, 0, 0, bright) : Rgb(0, 0, colour(last_bg, 2), bright);
    ASSERT_EQ(s.px(200, y), Rgb(colour(line, 0), colour(line, 1), 0, bright)) << "backdrop, line " << line;
    ASSERT_EQ(s.px(20, y), bg) << "BG1, line " << line;
  }
}

}  // namespace

namespace {

// Offset per tile by hand. BG3 is a 32x64 map scrolled to (0, 0): screen
// tile column n >= 1 reads BG3 column n - 1, its horizontal entry from BG3
// row 0 and its vertical entry from row 1; column 0 reads none. Rows 63
// (the row above the scroll) and 0 hold different entries, so a reading one
// row too high would draw another picture.
//   BG3 col 0:  row 63 H $2000|40, row 0 H $2000|16, row 1 V $2000|13
//   BG3 col 1:  row 0 H $2000|24
//   BG3 col 2:  row 1 V $4000|64 (BG2 only)
//   BG3 col 3:  row 0 H $2000|16, row 1 V $2000|7
//   BG3 col 31: row 0 H $2000|80, row 1 V $2000|100 (what column 0 would read)
struct OptCase {
  const char *what;
  int x, y;      // picture position (line = y + 1)
  int row, col;  // BG1 map entry expected there
};

void OffsetPerTileScene(Scene &s) {
  s.w(0x05, 0x02);  // mode 2, 8x8 tiles
  s.w(0x07, 0x00);  // BG1 map at 0
  s.w(0x09, 0x0A);  // BG3 map at $0800, 32x64
  s.w(0x0B, 0x02);  // BG1 characters at $2000
  s.w(0x2C, 0x01);
  for (int t = 1; t <= 15; t++) {
    Tile8 tile;
    memset(tile, t, sizeof(tile));
    s.tile((uint16_t)(0x2000 + 16 * t), tile, 4);
  }
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++) s.vramFill((uint16_t)(r * 32 + c), (uint16_t)((c % 15 + 1) | (r % 8) << 10), 1);
  struct {
    int row, col;
    uint16_t entry;
  } offsets[] = {{63, 0, 0x2000 | 40}, {0, 0, 0x2000 | 16}, {1, 0, 0x2000 | 13}, {0, 1, 0x2000 | 24},
                 {1, 2, 0x4000 | 64},  {0, 3, 0x2000 | 16}, {1, 3, 0x2000 | 7},  {0, 31, 0x2000 | 80},
                 {1, 31, 0x2000 | 100}, {63, 31, 0x2000 | 120}};
  for (auto &o : offsets) {
    uint16_t addr = (uint16_t)(0x0800 + (o.row >= 32 ? 0x400 : 0) + (o.row & 31) * 32 + o.col);
    s.vramFill(addr, o.entry, 1);
  }
  for (int i = 1; i < 128; i++) s.color(i, i & 31, i >> 5, 0);
  s.w(0x00, 0x0F);
}

const OptCase kOptCases[] = {
    {"column 0 keeps its scroll", 2, 0, 0, 0},
    {"column 1 moves 16 right and 13 down", 10, 0, 1, 3},
    {"column 2 moves 24 right only", 18, 0, 0, 5},
    {"column 3 entry is BG2's", 26, 0, 0, 3},
    {"column 4 moves 16 right and 7 down", 34, 100, 13, 6},
    {"column 5 has no entries", 42, 0, 0, 5},
    {"column 1 lower down", 10, 223, 29, 3},
};

class OffsetPerTile : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OffsetPerTile, ReadsTheRowsAtTheBg3Scroll) {
  g_sceneRenderer = GetParam();
  Scene s;
  OffsetPerTileScene(s);
  s.render();
  g_sceneRenderer = kPpuRenderNew;
  for (auto &c : kOptCases) {
    int idx = (c.row % 8) * 16 + c.col % 15 + 1;
    EXPECT_EQ(s.px(c.x, c.y), Rgb(idx & 31, idx >> 5, 0)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, OffsetPerTile, ::testing::Values(kPpuRenderNew, 0u),
                         [](const ::testing::TestParamInfo<uint32_t> &i) {
                           return std::string(i.param ? "LineBuffer" : "PerPixel");
                         });

}  // namespace
