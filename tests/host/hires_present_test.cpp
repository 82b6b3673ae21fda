// The four-times layout of a composed picture: plain rows repeat each pixel
// 4 x 4, rows with four-times content take it where the composed pixel is
// the PPU's own, and pixels the on-screen display changed stay visible.
#include <gtest/gtest.h>

#include <vector>

#include "host/hires_present.h"

namespace {

constexpr int kW = 6, kH = 3;

struct Scene {
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH), composed, hires = std::vector<uint32_t>(kHiresPixels);
  uint8_t flags[240] = {};
  std::vector<uint32_t> target = std::vector<uint32_t>(4 * kW * 4 * kH + 8, 0xDEADBEEFu);
  Scene() {
    for (int i = 0; i < kW * kH; i++) frame[i] = 0x010000u * (i + 1);
    composed = frame;
    // Four-times texels that differ from every 1x pixel.
    for (int y = 0; y < 4 * kH; y++)
      for (int x = 0; x < 4 * kW; x++) hires[(size_t)y * kHiresPitch + x] = 0x800000u | (uint32_t)(y << 8 | x);
  }
  void Fill() {
    HiresPresentSource s = {composed.data(), kW, frame.data(), kW, hires.data(), flags, kW, kH};
    HiresPresentFill((uint8_t *)target.data(), 4 * kW * 4, s);
  }
  uint32_t At(int x, int y) const { return target[(size_t)y * 4 * kW + x]; }
};

TEST(HiresPresent, PlainRowsRepeatEachPixelFourByFour) {
  Scene s;
  s.Fill();
  for (int y = 0; y < 4 * kH; y++)
    for (int x = 0; x < 4 * kW; x++) ASSERT_EQ(s.At(x, y), s.frame[(y / 4) * kW + x / 4]) << x << "," << y;
  EXPECT_EQ(s.target[4 * kW * 4 * kH], 0xDEADBEEFu) << "nothing written past the picture";
}

TEST(HiresPresent, FlaggedRowsTakeTheFourTimesPixelsExceptWhereTheDisplayDrewOverThem) {
  Scene s;
  s.flags[1] = 1;
  s.composed[1 * kW + 2] = 0xFFFFFFu;  // an OSD pixel over the four-times row
  s.Fill();
  for (int y = 0; y < 4 * kH; y++) {
    for (int x = 0; x < 4 * kW; x++) {
      const int px = x / 4, py = y / 4;
      uint32_t want = s.frame[py * kW + px];
      if (py == 1) want = px == 2 ? 0xFFFFFFu : s.hires[(size_t)y * kHiresPitch + x];
      ASSERT_EQ(s.At(x, y), want) << x << "," << y;
    }
  }
}

TEST(HiresPresent, WithoutFourTimesRowsEveryRowIsRepeated) {
  Scene s;
  s.flags[0] = s.flags[2] = 1;
  HiresPresentSource src = {s.composed.data(), kW, s.frame.data(), kW, nullptr, s.flags, kW, kH};
  HiresPresentFill((uint8_t *)s.target.data(), 4 * kW * 4, src);
  for (int y = 0; y < 4 * kH; y++)
    for (int x = 0; x < 4 * kW; x++) ASSERT_EQ(s.At(x, y), s.frame[(y / 4) * kW + x / 4]);
}

}  // namespace
