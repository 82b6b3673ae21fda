// The flash limiter on synthetic frames: steady pictures, a jump from black
// to white, a white-black-white flash and the switched-off guard.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/flash_guard.h"

namespace {

constexpr int kW = 64, kH = 32;
constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kGrey = 0xFF808080u;

struct Guard {
  std::unique_ptr<ZoveveFlashGuard, void (*)(ZoveveFlashGuard *)> g{zoveve_flash_guard_create(),
                                                                     zoveve_flash_guard_destroy};
  std::vector<uint32_t> px = std::vector<uint32_t>(kW * kH);
  // Shows a frame of one colour; returns whether it was blended and leaves
  // the shown frame in px.
  int Show(uint32_t colour) {
    std::fill(px.begin(), px.end(), colour);
    return zoveve_flash_guard_apply(g.get(), px.data(), kW, kH, kW * 4);
  }
  ZoveveFlashGuardStats Stats() {
    ZoveveFlashGuardStats s;
    zoveve_flash_guard_get_stats(g.get(), &s);
    return s;
  }
};

TEST(FlashGuard, SteadyPictureIsNeverChanged) {
  Guard g;
  for (int i = 0; i < 100; i++) ASSERT_EQ(g.Show(kGrey), 0) << "frame " << i;
  EXPECT_EQ(g.px[123], kGrey);
  ZoveveFlashGuardStats s = g.Stats();
  EXPECT_EQ(s.frames, 100u);
  EXPECT_EQ(s.limited_frames, 0u);
  EXPECT_EQ(s.largest_change, 0u);
}

TEST(FlashGuard, JumpToWhiteIsSoftenedForTwoFramesThenShown) {
  Guard g;
  ASSERT_EQ(zoveve_flash_guard_get_limit(g.g.get()), 12);
  EXPECT_EQ(g.Show(kBlack), 0);
  // weight 12 * 256 / 255 = 12: 255 * 12 >> 8 = 11 levels.
  EXPECT_EQ(g.Show(kWhite), 1);
  EXPECT_EQ(g.px[0], 0xFF0B0B0Bu);
  // From 11: weight 12 * 256 / 244 = 12, 11 + (244 * 12 >> 8) = 22.
  EXPECT_EQ(g.Show(kWhite), 1);
  EXPECT_EQ(g.px[kW * kH - 1], 0xFF161616u);
  EXPECT_EQ(g.Show(kWhite), 0) << "no reversal, no hold: the third frame is shown";
  EXPECT_EQ(g.px[0], kWhite);
  ZoveveFlashGuardStats s = g.Stats();
  EXPECT_EQ(s.limited_frames, 2u);
  EXPECT_EQ(s.flashes, 0u);
  EXPECT_EQ(s.largest_change, 255u);
}

TEST(FlashGuard, ReversalCountsAFlashAndHoldsTheLimiterOn) {
  Guard g;
  g.Show(kWhite);
  g.Show(kBlack);
  g.Show(kWhite);
  ZoveveFlashGuardStats s = g.Stats();
  EXPECT_EQ(s.flashes, 1u);
  EXPECT_EQ(s.hold_active, 1u);
  // The hold keeps blending past two frames in a row: ten black frames
  // are all softened (without a hold only two would be, as above).
  int blended = 0;
  for (int i = 0; i < 10; i++) blended += g.Show(kBlack);
  EXPECT_EQ(blended, 10);
  EXPECT_NE(g.px[0], kBlack);
  for (int i = 0; i < 60; i++) g.Show(kBlack);
  EXPECT_EQ(g.Stats().hold_active, 0u) << "44 frames later the hold has run out";
  EXPECT_EQ(g.Stats().flashes, 1u);
}

TEST(FlashGuard, LimitZeroAndBadArgumentsChangeNothing) {
  Guard g;
  zoveve_flash_guard_set_limit(g.g.get(), 0);
  EXPECT_EQ(g.Show(kBlack), 0);
  EXPECT_EQ(g.Show(kWhite), 0);
  EXPECT_EQ(g.px[0], kWhite);
  EXPECT_EQ(g.Stats().frames, 0u);
  zoveve_flash_guard_set_limit(g.g.get(), 300);
  EXPECT_EQ(zoveve_flash_guard_get_limit(g.g.get()), 255);
  EXPECT_EQ(zoveve_flash_guard_apply(g.g.get(), g.px.data(), kW, kH, kW * 4 - 4), 0) << "stride below the width";
  EXPECT_EQ(zoveve_flash_guard_apply(nullptr, g.px.data(), kW, kH, kW * 4), 0);
  ZoveveFlashGuardStats s;
  zoveve_flash_guard_get_stats(nullptr, &s);
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(zoveve_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, NewFrameSizeStartsAfresh) {
  Guard g;
  g.Show(kBlack);
  std::vector<uint32_t> big(128 * 64, kWhite);
  EXPECT_EQ(zoveve_flash_guard_apply(g.g.get(), big.data(), 128, 64, 128 * 4), 0) << "first frame of its size";
  EXPECT_EQ(big[0], kWhite);
}

}  // namespace
