// Presentation filter and frame blending.
#include <gtest/gtest.h>

#include <vector>

#include "host/present_filter.h"

namespace {

// Exercises a filter setting that falls back to 0 for values outside 0 to 2, and a blender that
// averages a new frame with the one stored before it. The blend tests share a fixture with a fresh
// blender per test and one buffer, which must be refilled before a new picture because apply
// writes its result in place. The return value tells the two outcomes apart: 0 for a frame left as
// it was, 1 for an averaged one.
TEST(PresentFilter, OutOfRangeSelectsDefault) {
  struct {
    int in, out;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {1 << 30, 0}};
  for (auto &c : cases) {
    // Starting from 2 tells a fallback to 0 apart from a rejected value that merely leaves the
    // setting alone.
    PresentFilter_Set(2);
    PresentFilter_Set(c.in);
    EXPECT_EQ(PresentFilter_Get(), c.out) << c.in;
  }
  PresentFilter_Set(0);
}

TEST(FrameBlend, PixelAverageTruncates) {
  // Each byte is averaged by itself and rounded down: 0xFF with 0xFE gives 0xFE, and 0x01 with
  // 0x00 gives 0 without a carry into the byte below.
  struct {
    uint32_t a, b, want;
  } cases[] = {{0x00FF0000, 0x000000FF, 0x007F007F},
               {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFE},
               {0x80808080, 0x80808080, 0x80808080},
               {0x01010101, 0x00000000, 0x00000000}};
  for (auto &c : cases) EXPECT_EQ(zoveve_blend_pixel(c.a, c.b), c.want);
}

// A 5x3 frame in a 7-pixel pitch: the padding columns are never touched.
struct BlendTest : ::testing::Test {
  ZoveveFrameBlend *b = nullptr;
  std::vector<uint32_t> buf;
  // P counts pixels, while the blend calls take the pitch in bytes, hence P * 4.
  static constexpr int W = 5, H = 3, P = 7;
  void SetUp() override {
    b = zoveve_frame_blend_create();
    ASSERT_NE(b, nullptr);
  }
  void TearDown() override { zoveve_frame_blend_destroy(b); }
  void Fill(uint32_t v) {
    buf.assign(P * H, 0xDEADBEEF);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) buf[y * P + x] = v;
  }
  uint32_t At(int x, int y) const { return buf[y * P + x]; }
};

TEST_F(BlendTest, FirstFrameUnblendedThenBlended) {
  Fill(0x00FF0000);
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4), 0);
  EXPECT_EQ(At(4, 2), 0x00FF0000u);
  Fill(0x000000FF);
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4), 1);
  EXPECT_EQ(At(0, 0), 0x007F007Fu);
  EXPECT_EQ(At(4, 2), 0x007F007Fu);
  EXPECT_EQ(buf[5], 0xDEADBEEFu);  // padding
  // The stored frame is the unblended blue one.
  Fill(0x000000FF);
  // Had the blended 0x007F007F been stored instead, this call would give 0x003F00BF.
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4), 1);
  EXPECT_EQ(At(2, 1), 0x000000FFu);
}

TEST_F(BlendTest, ResetAndSizeChangeShowUnblended) {
  Fill(0x00FF0000);
  zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4);
  zoveve_frame_blend_reset(b);
  Fill(0x000000FF);
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4), 0);
  EXPECT_EQ(At(1, 1), 0x000000FFu);
  // A different size restarts too.
  Fill(0x00FF0000);
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W - 1, H, P * 4), 0);
  EXPECT_EQ(At(1, 1), 0x00FF0000u);
}

TEST_F(BlendTest, HoldingLeavesStoredFrame) {
  Fill(0x00FF0000);
  EXPECT_EQ(zoveve_frame_blend_apply_holding(b, buf.data(), W, H, P * 4), 0);  // no buffer yet
  zoveve_frame_blend_apply(b, buf.data(), W, H, P * 4);
  // The second pass would return pure blue if holding had stored the first pass's input.
  for (int i = 0; i < 2; i++) {
    Fill(0x000000FF);
    EXPECT_EQ(zoveve_frame_blend_apply_holding(b, buf.data(), W, H, P * 4), 1);
    EXPECT_EQ(At(3, 2), 0x007F007Fu);
  }
}

TEST_F(BlendTest, BadArgumentsChangeNothing) {
  Fill(0x00123456);
  // One byte short of a 20-byte row.
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), W, H, W * 4 - 1), 0);
  EXPECT_EQ(zoveve_frame_blend_apply(nullptr, buf.data(), W, H, P * 4), 0);
  EXPECT_EQ(zoveve_frame_blend_apply(b, nullptr, W, H, P * 4), 0);
  EXPECT_EQ(zoveve_frame_blend_apply(b, buf.data(), 0, H, P * 4), 0);
  EXPECT_EQ(zoveve_frame_blend_apply_holding(b, buf.data(), W, -1, P * 4), 0);
  EXPECT_EQ(b->previous, nullptr);
  zoveve_frame_blend_reset(nullptr);
  zoveve_frame_blend_destroy(nullptr);
}

}  // namespace
