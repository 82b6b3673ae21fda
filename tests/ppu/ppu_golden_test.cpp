// Golden-image tests of the line renderer on synthetic scenes. Several
// scenes change registers between lines (as HDMA would) to show a set of
// variants in horizontal bands of one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ppu_scene.h"

using namespace ppu_test;

namespace {

// Palette: palette p (16 colours) has hue p % 8, colour c its brightness
// (mostly by its low two bits, so 4-colour palettes span the range),
// so every palette is recognisable. CGRAM 0 (the backdrop) is dark blue.
void StdPalette(Scene &s) {
  static const int kHue[8][3] = {{31, 6, 6},  {6, 31, 6},  {8, 12, 31}, {31, 31, 4},
                                 {31, 6, 31}, {4, 31, 31}, {31, 18, 2}, {24, 24, 24}};
  for (int i = 0; i < 256; i++) {
    int p = (i >> 4) & 7, c = i & 15;
    int k = std::min(31, 8 + (c & 3) * 7 + (c >> 2) * 2);  // bright for 2-bit palettes too
    s.color(i, kHue[p][0] * k / 31, kHue[p][1] * k / 31, kHue[p][2] * k / 31);
  }
  s.color(0, 2, 2, 10);
}

// Tiles 0 blank, 1 glyph on transparent, 2 glyph on opaque paper,
// 3 solid block with a border, 4 gradient, 5 checker with transparent holes.
void LoadTiles(Scene &s, uint16_t chr, int bpp) {
  int words = bpp * 4;
  uint8_t top = (uint8_t)((1 << bpp) - 1);
  uint8_t mid = bpp == 2 ? 2 : 8, low = bpp == 2 ? 1 : 4;
  Tile8 t;
  memset(t, 0, sizeof(t));
  s.tile(chr, t, bpp);
  GlyphTile(t, top, 0);
  s.tile((uint16_t)(chr + words), t, bpp);
  GlyphTile(t, top, low);
  s.tile((uint16_t)(chr + 2 * words), t, bpp);
  for (int i = 0; i < 64; i++) {
    int x = i & 7, y = i >> 3;
    t[i] = (x == 0 || y == 0 || x == 7 || y == 7) ? top : mid;
  }
  s.tile((uint16_t)(chr + 3 * words), t, bpp);
  GradientTile(t, bpp, 0);
  s.tile((uint16_t)(chr + 4 * words), t, bpp);
  CheckerTile(t, 0, mid, 4);
  s.tile((uint16_t)(chr + 5 * words), t, bpp);
}

// A 32x32 (or 64-wide) tilemap from a function of (column, row).
template <typename F>
void FillMap(Scene &s, uint16_t map, int cols, int rows, F f) {
  std::vector<uint16_t> words;
  for (int screen = 0; screen < (cols / 32) * (rows / 32); screen++) {
    int sx = (cols == 64) ? (screen & 1) : 0, sy = (cols == 64) ? (screen >> 1) : screen;
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) words.push_back(f(sx * 32 + c, sy * 32 + r));
  }
  s.vramWrite(map, words.data(), (int)words.size());
}

uint16_t Entry(int tile, int pal, bool prio = false, bool hf = false, bool vf = false) {
  return (uint16_t)(tile | pal << 10 | (prio ? 0x2000 : 0) | (hf ? 0x4000 : 0) | (vf ? 0x8000 : 0));
}

// Sprite tiles at name base 0x6000: tile n (n = 0..15 in each row of 16)
// is a glyph or a gradient, so every sprite size shows its tile layout.
void LoadSpriteTiles(Scene &s) {
  Tile8 t;
  for (int n = 0; n < 128; n++) {
    GlyphTile(t, 1, (uint8_t)(2 + n % 12));
    for (int i = 0; i < 8; i++) t[i] = t[56 + i] = 15;  // top and bottom edge
    s.tile((uint16_t)(0x6000 + n * 16), t, 4);
  }
  s.w(0x01, 0x03);  // small 8, large 16, base 0x6000
}

// The standard mode-1 scene: three backgrounds and a row of sprites.
void Mode1Scene(Scene &s) {
  StdPalette(s);
  LoadTiles(s, 0x2000, 4);
  LoadTiles(s, 0x3000, 4);
  LoadTiles(s, 0x4000, 2);
  LoadSpriteTiles(s);
  s.w(0x05, 0x01);
  s.w(0x07, 0x00);  // BG1 map 0x0000
  s.w(0x08, 0x04);  // BG2 map 0x0400
  s.w(0x09, 0x08);  // BG3 map 0x0800
  s.w(0x0B, 0x32);
  s.w(0x0C, 0x04);
  // BG1: 2x2-tile islands of glyphs, high priority on the right half.
  FillMap(s, 0x0000, 32, 32, [](int c, int r) {
    if ((c / 2 + r / 2) % 3 != 0) return Entry(0, 0);
    return Entry(2, (c / 2) % 8, c >= 16, c & 1, r & 1);
  });
  // BG2: checker with holes, high priority in the lower half.
  FillMap(s, 0x0400, 32, 32, [](int, int r) { return Entry(5, 5, r >= 14); });
  // BG3: gradient stripes every sixth row, high priority from row 16.
  FillMap(s, 0x0800, 32, 32, [](int c, int r) {
    return Entry(r % 6 == 0 ? 4 : 0, (c / 8) & 7, r >= 16);
  });
  s.w16(0x0D, 3);
  s.w16(0x0E, 5);
  s.w16(0x0F, 12);
  s.w16(0x10, 1);
  // Sprites: two rows of 16x16 sprites, priorities 0-3 from left to right.
  for (int i = 0; i < 16; i++) {
    int prio = (i / 2) & 3;
    s.sprite(i, 10 + (i % 8) * 30, 60 + (i / 8) * 70, 3 * (1 + i % 5), (uint8_t)(prio << 4 | (i & 7) << 1), true);
  }
  s.w(0x2C, 0x17);
}

// Every golden scene is drawn by both renderers and compared with the same
// picture.
class PpuGolden : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { g_sceneRenderer = GetParam(); }
  void TearDown() override { g_sceneRenderer = kPpuRenderNew; }
};

void ExpectGolden(const Scene &s, const char *name) {
  std::string r = CompareGolden(s, name);
  EXPECT_TRUE(r.empty()) << name << ": " << r;
}

// Mode 0: four 2-bit layers, each with its own palette group (red, blue,
// magenta, orange). Bottom half: BG2 tiles have priority (in front of BG1);
// right half: BG4 tiles have priority (in front of BG3).
TEST_P(PpuGolden, Mode0FourLayers) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 2);
  s.w(0x05, 0x00);
  for (int bg = 0; bg < 4; bg++) s.w((uint8_t)(0x07 + bg), (uint8_t)(bg * 4));
  s.w(0x0B, 0x22);
  s.w(0x0C, 0x22);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) {
    return (c % 6 < 2 && r % 6 < 2) ? Entry(2, 0, false, c & 1, r & 1) : Entry(0, 0);
  });
  FillMap(s, 0x0400, 32, 32, [](int c, int r) {
    return (c % 6 == 1 || c % 6 == 2) ? Entry(3, 0, r >= 14) : Entry(0, 0);
  });
  FillMap(s, 0x0800, 32, 32, [](int, int r) { return r % 6 == 3 ? Entry(3, 0) : Entry(0, 0); });
  FillMap(s, 0x0C00, 32, 32, [](int c, int) { return Entry(5, 0, c >= 16); });
  s.w16(0x0F, 2);
  s.w16(0x11, 5);
  s.w16(0x12, 3);
  s.w16(0x14, 6);
  s.w(0x2C, 0x0F);
  s.render();
  ExpectGolden(s, "mode0_layers");
}

TEST_P(PpuGolden, Mode1PrioritiesAndBg3PriorityBit) {
  Scene s;
  Mode1Scene(s);
  // Bottom half: BGMODE bit 3 puts high-priority BG3 in front of all.
  s.render([&](int line) { s.w(0x05, line > 112 ? 0x09 : 0x01); });
  ExpectGolden(s, "mode1_priorities");
}

// Mode 2: BG1 has coloured rows of alternating glyph and block tiles. The
// BG3 offset table gives tile columns a growing vertical offset (a
// staircase) and columns 16-23 a horizontal shift of one tile; BG2 (the
// grey checker) takes the vertical offsets of every fourth column only.
TEST_P(PpuGolden, Mode2OffsetPerTile) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 4);
  s.w(0x05, 0x02);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x09, 0x08);
  s.w(0x0B, 0x22);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) { return Entry((c & 1) ? 3 : 1, r & 7); });
  FillMap(s, 0x0400, 32, 32, [](int c, int r) { return (r >= 20 && (c & 1)) ? Entry(5, 7) : Entry(0, 0); });
  FillMap(s, 0x0800, 32, 32, [](int c, int r) -> uint16_t {
    if (r == 0) return (c >= 16 && c < 24) ? (uint16_t)(0x2000 | 8) : 0;
    if (r == 1) return (uint16_t)(0x2000 | (c % 4 == 0 ? 0x4000 : 0) | ((c * 3) & 0x3F));
    return 0;
  });
  s.w16(0x12, 1);  // BG3 scroll selects rows 0 and 1 for the offsets
  s.w16(0x0D, 5);
  s.w(0x2C, 0x03);
  s.render();
  ExpectGolden(s, "mode2_opt");
}

TEST_P(PpuGolden, Mode3DirectIndex256Colours) {
  Scene s;
  StdPalette(s);
  Tile8 t;
  for (int n = 0; n < 16; n++) {
    for (int i = 0; i < 64; i++) t[i] = (uint8_t)(n * 16 + (i % 8) * 2 + (i / 32));
    if (n == 3) GlyphTile(t, 200, 0);
    s.tile((uint16_t)(0x2000 + n * 32), t, 8);
  }
  LoadTiles(s, 0x5000, 4);
  s.w(0x05, 0x03);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x0B, 0x52);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) {
    return Entry((c + r * 3) % 16, 0, (c / 8) & 1, r & 1, (c >> 2) & 1);
  });
  FillMap(s, 0x0400, 32, 32, [](int, int r) { return Entry(5, 3, (r / 7) & 1); });
  s.w(0x2C, 0x03);
  s.render();
  ExpectGolden(s, "mode3_8bpp");
}

void Mode7Scene(Scene &s) {
  StdPalette(s);
  // 128x128 tile map of 8x8 tiles: tile number = (x ^ y) & 7 | ((y / 16) << 3),
  // tiles are rings of colour so rotation is visible.
  std::vector<uint16_t> words(0x4000);
  for (int i = 0; i < 0x4000; i++) {
    int tx = i & 127, ty = i >> 7;
    words[i] = (uint16_t)((((tx / 4) ^ (ty / 4)) & 15) | ((ty / 32) << 4));
  }
  for (int tile = 0; tile < 64; tile++)
    for (int p = 0; p < 64; p++) {
      int x = p & 7, y = p >> 3;
      int ring = std::max(std::abs(2 * x - 7), std::abs(2 * y - 7)) / 2;
      int col = (tile == 0) ? 112 + ring * 3 : 16 + tile * 3 + ring;  // tile 0 grey
      words[tile * 64 + p] = (uint16_t)((words[tile * 64 + p] & 0xFF) | (col & 0xFF) << 8);
    }
  s.vramWrite(0, words.data(), 0x4000);
  s.w(0x05, 0x07);
  s.w(0x2C, 0x11);
  // Rotation by ~30 degrees, scale 1.25, centre (512, 512).
  s.w16(0x1B, 0x00DD);
  s.w16(0x1C, 0x0080);
  s.w16(0x1D, (uint16_t)-0x0080);
  s.w16(0x1E, 0x00DD);
  s.w16(0x1F, 512);
  s.w16(0x20, 512);
  s.w16(0x0D, 384);
  s.w16(0x0E, 400);
  LoadSpriteTiles(s);
  s.sprite(0, 100, 20, 3, 0x30 | 0x02, true);   // priority 3 in front
  s.sprite(1, 140, 20, 6, 0x00 | 0x04, true);   // priority 0 behind mode 7
}

TEST_P(PpuGolden, Mode7WrapClipTileZeroAndFlips) {
  Scene s;
  Mode7Scene(s);
  s.render([&](int line) {
    // Bands: wrap; outside transparent; outside tile 0; flip X and Y.
    int band = (line - 1) / 56;
    static const uint8_t kSel[4] = {0x00, 0x80, 0xC0, 0x03};
    if (line >= 1) s.w(0x1A, kSel[band & 3]);
    if (line >= 1 && band >= 1) {
      s.w16(0x0D, 900);  // far enough that the plane edge shows
      s.w16(0x0E, 100);
    }
  });
  ExpectGolden(s, "mode7");
}

TEST(PpuGoldenLineBuffer, Modes4To6AreDrawnAsMode7) {
  Scene ref;
  Mode7Scene(ref);
  ref.render();
  for (int mode = 4; mode <= 6; mode++) {
    Scene s;
    Mode7Scene(s);
    s.w(0x05, (uint8_t)mode);
    s.render();
    EXPECT_EQ(s.frame, ref.frame) << "mode " << mode;
  }
}

// The band of a line in the scenes drawn as eight horizontal bands of 28
// lines (the shown lines 1-224).
int Band8(int line) { return std::min((std::max(line, 1) - 1) / 28, 7); }

// Window bands: BG1 (opaque glyphs) masked over BG2 stripes; each band is
// one selection / logic combination. Bands 4 and 5 also window the second
// row of sprites.
TEST_P(PpuGolden, WindowCombinations) {
  Scene s;
  Mode1Scene(s);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) { return Entry(2, 1 + (c + r) % 6); });
  s.w(0x26, 40);
  s.w(0x27, 150);
  s.w(0x28, 100);
  s.w(0x29, 220);
  s.w(0x2E, 0x11);  // window BG1 and sprites on the main screen
  struct Band {
    uint8_t w12, wobj, logic;
  } bands[8] = {
      {0x02, 0x00, 0x00},  // W1
      {0x03, 0x00, 0x00},  // W1 inverted
      {0x08, 0x00, 0x00},  // W2
      {0x0A, 0x00, 0x00},  // W1 OR W2
      {0x0A, 0x02, 0x01},  // AND; sprites masked inside W1
      {0x0A, 0x03, 0x02},  // XOR; sprites masked outside W1
      {0x0A, 0x00, 0x03},  // XNOR
      {0x0E, 0x00, 0x01},  // W1 AND (W2 inverted)
  };
  s.render([&](int line) {
    const Band &b = bands[Band8(line)];
    s.w(0x23, b.w12);
    s.w(0x25, b.wobj);
    s.w(0x2A, b.logic);
  });
  ExpectGolden(s, "windows");
}

// Colour window: clip to black and math selection by CGWSEL.
TEST_P(PpuGolden, ColourWindowClipAndMathSelect) {
  Scene s;
  Mode1Scene(s);
  s.w(0x26, 60);
  s.w(0x27, 190);
  s.w(0x25, 0x20);  // colour window uses W1
  s.w(0x31, 0x3F);  // add to every layer
  s.w(0x32, 0x20 | 12);
  s.w(0x32, 0x40 | 6);
  s.w(0x32, 0x80 | 0);
  const uint8_t cgwsel[8] = {0x00, 0x40, 0x80, 0xC0, 0x10, 0x20, 0x30, 0x50};
  s.render([&](int line) { s.w(0x30, cgwsel[Band8(line)]); });
  ExpectGolden(s, "colour_window");
}

// Colour math bands: add/subtract, halving, fixed colour, sub screen with
// transparent pixels, and the sprite palettes that never blend.
TEST_P(PpuGolden, ColourMathAddSubHalfFixed) {
  Scene s;
  Mode1Scene(s);
  s.w(0x2C, 0x11);  // main: BG1, sprites
  s.w(0x2D, 0x06);  // sub: BG2, BG3
  s.w(0x32, 0x20 | 20);
  s.w(0x32, 0x40 | 4);
  s.w(0x32, 0x80 | 10);
  struct Band {
    uint8_t cgwsel, cgadsub;
  } bands[8] = {
      {0x02, 0x31},  // add sub screen to BG1, sprites, backdrop
      {0x02, 0xB1},  // subtract sub screen
      {0x02, 0x71},  // add, halved
      {0x02, 0xF1},  // subtract, halved
      {0x00, 0x31},  // add fixed colour
      {0x00, 0xB1},  // subtract fixed colour
      {0x00, 0x71},  // add fixed colour halved
      {0x02, 0x50},  // sprites only (palettes 4-7 blend), halved
  };
  s.render([&](int line) {
    const Band &b = bands[Band8(line)];
    s.w(0x30, b.cgwsel);
    s.w(0x31, b.cgadsub);
  });
  ExpectGolden(s, "colour_math");
}

TEST_P(PpuGolden, MosaicSizes) {
  Scene s;
  Mode1Scene(s);
  s.w(0x2C, 0x03);
  const int sizes[8] = {1, 2, 3, 4, 5, 8, 12, 16};
  s.render([&](int line) {
    int size = sizes[Band8(line)];
    s.w(0x06, (uint8_t)((size - 1) << 4 | 0x01));  // BG1 only
  });
  ExpectGolden(s, "mosaic");
}

// One cell of 64x112 per OBSEL size value (0-3 top row, 4-7 bottom row),
// each from its own frame: the small sprite above the large one; the large
// one is flipped horizontally for odd values and vertically from 4 on.
TEST_P(PpuGolden, SpriteSizesForEveryObsel) {
  Scene comp;
  for (int v = 0; v < 8; v++) {
    Scene s;
    StdPalette(s);
    LoadSpriteTiles(s);
    s.w(0x05, 0x01);
    s.w(0x2C, 0x10);
    s.w(0x01, (uint8_t)(v << 5 | 0x03));
    int cx = (v % 4) * 64, cy = (v / 4) * 112;
    s.sprite(0, cx, cy + 2, 2, (uint8_t)(1 << 1), false);
    s.sprite(1, cx, cy + 38, 2, (uint8_t)(((v & 1) ? 0x40 : 0) | (v >= 4 ? 0x80 : 0) | 5 << 1), true);
    for (int i = 2; i < 128; i++) s.sprite(i, 0, 240, 0, 0, false);
    s.render();
    for (int y = cy; y < cy + 112; y++)
      for (int x = cx; x < cx + 64; x++) comp.frame[(size_t)y * 256 + x] = s.frame[(size_t)y * 256 + x];
  }
  ExpectGolden(comp, "sprite_sizes");
}

// 40 sprites side by side on one band and 10 large sprites (40 slivers)
// on another (80 slivers): with the limits the first 32 sprites and 34
// slivers (counted from the last sprite found) show.
void LimitsScene(Scene &s) {
  StdPalette(s);
  LoadSpriteTiles(s);
  s.w(0x05, 0x01);
  s.w(0x2C, 0x10);
  for (int i = 0; i < 40; i++) s.sprite(i, i * 6, 20, 2, (uint8_t)((i & 7) << 1), false);
  for (int i = 0; i < 10; i++) s.sprite(40 + i, i * 24, 100, 16, (uint8_t)(((i + 3) & 7) << 1), true);
  s.w(0x01, 0x43);  // 8x8 small, 64x64 large (8 slivers each)
  for (int i = 50; i < 128; i++) s.sprite(i, 0, 240, 0, 0, false);
}

TEST_P(PpuGolden, SpriteLimitsAndTheirSwitchOff) {
  Scene s;
  LimitsScene(s);
  bool range = false, time = false;
  s.render([&](int line) {
    if (line == 30) range = s.ppu->rangeOver;
    if (line == 110) time = s.ppu->timeOver;
  });
  EXPECT_TRUE(range);
  EXPECT_TRUE(time);
  ExpectGolden(s, "sprite_limits");

  Scene u;
  LimitsScene(u);
  u.render(nullptr, kPpuRenderNew | kPpuRenderNoSpriteLimit);
  EXPECT_FALSE(u.ppu->rangeOver);
  EXPECT_FALSE(u.ppu->timeOver);
  ExpectGolden(u, "sprite_nolimits");
  EXPECT_NE(s.frame, u.frame);
}

TEST_P(PpuGolden, BrightnessSteps) {
  Scene s;
  Mode1Scene(s);
  s.render([&](int line) { s.w(0x00, (uint8_t)(std::min((std::max(line, 1) - 1) / 14, 15))); });
  ExpectGolden(s, "brightness");
}

// The same scene at 256, 336 and 800 columns. The 336 frame draws only 24
// of its 40 extra columns per side and shows the BG3 HUD band (always
// visible) in its top 23 lines: BG3's columns 0-31 and 224-255 move out to
// the far edges, everything else beyond the drawn columns is black.
TEST_P(PpuGolden, WidescreenWidths) {
  const struct {
    int extra;
    const char *name;
  } widths[] = {{0, "width_256"}, {40, "width_336"}, {272, "width_800"}};
  for (auto &w : widths) {
    // The per-pixel renderer draws no HUD band and no widened windows.
    if (GetParam() != kPpuRenderNew && w.extra) continue;
    Scene s(w.extra);
    Mode1Scene(s);
    for (int i = 0; i < 4; i++) s.sprite(20 + i, 256 + i * 10, 150, 3, 0x30, true);   // right side
    for (int i = 0; i < 4; i++) s.sprite(24 + i, 512 - 30 - i * 20, 180, 5, 0x32, true);  // left
    s.render([&](int line) {
      if (line == 0 && w.extra == 40) {
        PpuSetExtraSideSpace(s.ppu, 24, 24, 0);
        PpuSetWidescreenHudSplit(s.ppu, 24, 32, 224);
        PpuSetWidescreenHudAlwaysVisible(s.ppu, true);
      }
    });
    ExpectGolden(s, w.name);
  }
}

// Scenes only the per-pixel renderer draws: modes 4 to 6 with their own
// layer lists, offset per tile in modes 4 and 6, hi-res and interlace.
class PerPixelGolden : public ::testing::Test {
 protected:
  void SetUp() override { g_sceneRenderer = 0; }
  void TearDown() override { g_sceneRenderer = kPpuRenderNew; }
};

// Mode 4: 8-bit BG1 glyph islands over 2-bit BG2 stripes, sprites of all
// priorities, and one BG3 offset entry per column: columns 4-11 move down
// by 4 + column (bit 15 set), columns 20-27 move 16 right.
TEST_F(PerPixelGolden, Mode4OffsetPerTile) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 8);
  LoadTiles(s, 0x5000, 2);
  LoadSpriteTiles(s);
  s.w(0x05, 0x04);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x09, 0x08);
  s.w(0x0B, 0x52);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) {
    return (c + r) % 3 ? Entry(2, 0, c >= 16) : Entry(4, 0, r & 1);
  });
  FillMap(s, 0x0400, 32, 32, [](int, int r) { return Entry(r % 4 == 0 ? 3 : 0, r & 7, r >= 16); });
  FillMap(s, 0x0800, 32, 32, [](int c, int r) -> uint16_t {
    if (r != 0) return 0;
    if (c >= 4 && c < 12) return (uint16_t)(0x8000 | 0x2000 | (4 + c));
    if (c >= 20 && c < 28) return (uint16_t)(0x6000 | 16);
    return 0;
  });
  for (int i = 0; i < 8; i++) s.sprite(i, 20 + i * 28, 100, 3 + i, (uint8_t)((i & 3) << 4 | (i & 7) << 1), true);
  s.w(0x2C, 0x13);
  s.render();
  ExpectGolden(s, "pp_mode4_opt");
}

// Mode 5: 16-pixel-wide glyph tiles of BG1 (4 bits) and BG2 (2 bits);
// the main screen shows the odd half-pixels, the sub screen (BG2 only) is
// added in the top half.
TEST_F(PerPixelGolden, Mode5HiresMainAndSub) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 4);
  LoadTiles(s, 0x5000, 2);
  s.w(0x05, 0x05);
  s.w(0x07, 0x00);
  s.w(0x08, 0x04);
  s.w(0x0B, 0x52);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) { return (c + r) & 1 ? Entry(1, (c / 4) & 7, r >= 14) : Entry(0, 0); });
  FillMap(s, 0x0400, 32, 32, [](int c, int r) { return Entry(2 + ((c + r) % 3), r & 7, c & 1); });
  s.w16(0x0D, 3);
  s.w16(0x0F, 5);
  s.w(0x2C, 0x03);
  s.w(0x2D, 0x02);
  s.render([&](int line) {
    s.w(0x30, line <= 112 ? 0x02 : 0x00);
    s.w(0x31, line <= 112 ? 0x41 : 0x00);
  });
  ExpectGolden(s, "pp_mode5_hires");
}

// Mode 6: BG1 only, 16-pixel-wide tiles, with a staircase of vertical
// offsets and a horizontal shift in columns 10-17 from BG3 rows 0 and 1.
TEST_F(PerPixelGolden, Mode6OffsetPerTile) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 4);
  s.w(0x05, 0x06);
  s.w(0x07, 0x00);
  s.w(0x09, 0x08);
  s.w(0x0B, 0x02);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) { return Entry((c & 1) ? 3 : 1, r & 7, c % 5 == 0); });
  FillMap(s, 0x0800, 32, 32, [](int c, int r) -> uint16_t {
    if (r == 0) return (c >= 10 && c < 18) ? (uint16_t)(0x2000 | 24) : 0;
    if (r == 1) return (uint16_t)(0x2000 | ((c * 5) & 0x3F));
    return 0;
  });
  s.w(0x2C, 0x01);
  s.render();
  ExpectGolden(s, "pp_mode6_opt");
}

// Mode 5 interlaced with 16x16 tiles: each line samples row 2y + 1 of the
// 448-line picture (the first field), so a 16-row tile spans 8 lines.
TEST_F(PerPixelGolden, Mode5Interlace) {
  Scene s;
  StdPalette(s);
  LoadTiles(s, 0x2000, 4);
  s.w(0x05, 0x15);
  s.w(0x07, 0x00);
  s.w(0x0B, 0x02);
  FillMap(s, 0x0000, 32, 32, [](int c, int r) { return Entry((c + r) % 3 ? 1 : 4, (c + 2 * r) & 7, false, r & 1, c & 1); });
  s.w(0x33, 0x01);
  s.w(0x2C, 0x01);
  s.render();
  ExpectGolden(s, "pp_mode5_interlace");
}

INSTANTIATE_TEST_SUITE_P(Renderers, PpuGolden, ::testing::Values(kPpuRenderNew, 0u),
                         [](const ::testing::TestParamInfo<uint32_t> &i) {
                           return std::string(i.param ? "LineBuffer" : "PerPixel");
                         });

}  // namespace
