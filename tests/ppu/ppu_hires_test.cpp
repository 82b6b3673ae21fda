// Four-times mode 7 on synthetic scenes: which columns are re-sampled, the
// outside-plane rule, flips, the width limit, the caller-only flush and a
// golden crop of the four-times buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ppu_scene.h"

using namespace ppu_test;

namespace {

// A 128x128 map of tiles 1-15 whose 64 pixels all differ; tile 0 is a
// single colour (250). Matrix A = D = `scale`.
void PlaneScene(Scene &s, int scale) {
  std::vector<uint16_t> words(0x4000);
  for (int i = 0; i < 0x4000; i++) {
    int tx = i & 127, ty = i >> 7;
    words[i] = (uint16_t)(1 + ((tx ^ ty) % 15));
  }
  for (int t = 0; t < 16; t++)
    for (int p = 0; p < 64; p++) {
      int col = t == 0 ? 250 : 1 + (t * 13 + p * 3) % 240;
      words[t * 64 + p] = (uint16_t)((words[t * 64 + p] & 0xFF) | col << 8);
    }
  s.vramWrite(0, words.data(), (int)words.size());
  for (int i = 0; i < 256; i++) s.color(i, i & 31, (i >> 3) & 31, (i * 7) & 31);
  s.color(0, 0, 0, 4);
  s.w(0x05, 0x07);
  s.w16(0x1B, (uint16_t)scale);
  s.w16(0x1E, (uint16_t)scale);
  s.w(0x2C, 0x11);
}

struct Hires {
  Scene s;
  int width;
  std::vector<uint32_t> buf;
  explicit Hires(int extra = 0) : s(extra), width(256 + 2 * extra), buf((size_t)width * 4 * 240 * 4, 0xABCDEF01u) {
    PpuSetHiresMode7Buffer(s.ppu, buf.data(), (uint32_t)width * 4);
  }
  void render(const std::function<void(int)> &before = nullptr) { s.render(before, kPpuRenderNew | kPpuRenderHiresM7); }
  uint32_t at(int x4, int y4) const { return buf[(size_t)y4 * width * 4 + x4]; }
  // Whether the 4x4 block of picture pixel (x, y) is one colour.
  bool uniform(int x, int y) const {
    int c = x + s.extra;
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4; k++)
        if (at(4 * c + k, 4 * y + i) != at(4 * c, 4 * y)) return false;
    return true;
  }
};

TEST(PpuHires, PlaneGetsFinerDetailAndSpritesStayBlocks) {
  Hires h;
  PlaneScene(h.s, 0x200);  // two texels per pixel: four-times samples differ
  Tile8 t;
  memset(t, 1, sizeof(t));
  h.s.w(0x01, 0x03);
  h.s.tile(0x6000 + 16, t, 4);
  h.s.color(129, 31, 31, 0);
  h.s.sprite(1, 40, 40, 1, 0x30, false);
  h.render();
  EXPECT_TRUE(PpuFrameHasHiresMode7(h.s.ppu, 224));
  EXPECT_EQ(PpuHiresQueued(), 0);
  int fine = 0;
  for (int x = 100; x < 140; x++) fine += !h.uniform(x, 100);
  EXPECT_GT(fine, 30);
  // The sprite (picture 40..47, rows 40..47): its 1x colour in all 16.
  for (int y = 41; y < 47; y++)
    for (int x = 40; x < 48; x++) {
      ASSERT_TRUE(h.uniform(x, y)) << x << "," << y;
      EXPECT_EQ(h.at(4 * x, 4 * y), h.s.px(x, y));
    }
  EXPECT_EQ(h.s.px(42, 42), (uint32_t)(255u << 16 | 255u << 8));
  // Every four-times sample of a plane column is a palette colour or the
  // 1x pixel; sub-pixel 0 of each block samples where the 1x pixel did.
  for (int x = 0; x < 256; x += 17) EXPECT_EQ(h.at(4 * x, 4 * 150), h.s.px(x, 150)) << x;
}

TEST(PpuHires, OutsideThePlaneShowsTheOneTimesPixelUnlessTileZeroFills) {
  for (uint8_t m7sel : {0x80, 0xC0}) {
    Hires h;
    PlaneScene(h.s, 0x300);
    h.s.w(0x1A, m7sel);
    h.s.w16(0x1F, 0);
    h.s.w16(0x0D, 86);  // M7HOFS: column 255 samples texel 1023, its last sub-samples lie beyond 1024
    h.render();
    const int x = 255, y = 60;
    uint32_t one = h.s.px(x, y);
    ASSERT_NE(one, h.s.px(x, y) ^ 1u);
    EXPECT_EQ(h.at(4 * x, 4 * y), one);
    for (int k = 2; k < 4; k++) {
      if (m7sel == 0x80)
        EXPECT_EQ(h.at(4 * x + k, 4 * y), one) << k;
      else
        EXPECT_NE(h.at(4 * x + k, 4 * y), one) << k;  // tile 0's colour 250
    }
  }
}

TEST(PpuHires, FlipYSamplesTheMirroredRow) {
  Hires plain, flipped;
  PlaneScene(plain.s, 0x100);
  PlaneScene(flipped.s, 0x100);
  flipped.s.w(0x1A, 0x02);
  plain.render();
  flipped.render();
  // Line 100 flipped: sub-row 0 samples 4 x (255 - 100), plain line 155.
  for (int x = 0; x < 256; x += 5) EXPECT_EQ(flipped.at(4 * x, 4 * 99), plain.s.px(x, 154)) << x;
}

TEST(PpuHires, LinesWiderThan384ColumnsAreNotQueued) {
  for (int extra : {64, 65}) {
    Hires h(extra);
    PlaneScene(h.s, 0x200);
    h.render();
    bool written = false;
    for (size_t i = 0; i < (size_t)h.width * 4 * 4 && !written; i++) written = h.buf[i] != 0xABCDEF01u;
    EXPECT_EQ(written, extra == 64) << extra;
    EXPECT_EQ(PpuFrameHasHiresMode7(h.s.ppu, 224), extra == 64) << extra;
  }
}

TEST(PpuHires, CallerAloneDrawsTheSameAndEmptyFlushesReturn) {
  Hires a, b;
  PlaneScene(a.s, 0x180);
  PlaneScene(b.s, 0x180);
  a.render();
  PpuHiresForceCallerOnly(true);
  b.render();
  PpuHiresForceCallerOnly(false);
  EXPECT_EQ(a.buf, b.buf);
  PpuHiresFlush(a.s.ppu);
  PpuHiresFlush(a.s.ppu);
  EXPECT_EQ(PpuHiresQueued(), 0);
}

TEST(PpuHires, GoldenCropOfTheFourTimesBuffer) {
  Hires h;
  PlaneScene(h.s, 0x180);
  h.s.w16(0x1B, 0x0160);
  h.s.w16(0x1C, 0x0040);
  h.s.w16(0x1D, (uint16_t)-0x0040);
  h.render();
  // 32x24 picture pixels at (96, 80): a 128x96 crop.
  Scene crop;
  crop.width = 128;
  crop.frame.assign((size_t)128 * 240, 0);
  for (int y = 0; y < 96; y++)
    for (int x = 0; x < 128; x++) crop.frame[(size_t)y * 128 + x] = h.at(4 * 96 + x, 4 * 80 + y);
  for (int y = 96; y < 224; y++)
    for (int x = 0; x < 128; x++) crop.frame[(size_t)y * 128 + x] = 0;
  std::string r = CompareGolden(crop, "hires_m7_crop");
  EXPECT_TRUE(r.empty()) << r;
}

}  // namespace
