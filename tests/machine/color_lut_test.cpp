// The colour-correction table: kinds and names, the environment switch, the
// black level of each kind and mapping frames through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "machine/color_lut.h"

namespace {

// Sets the variable for one scope, so the setup call has to run while the object lives. A null
// value unsets it, which differs from "" (set but empty). The destructor unsets it and does not
// bring back an earlier value.
struct EnvScreen {
  explicit EnvScreen(const char *v) {
    if (v)
      setenv("ZORVANE_SCREEN", v, 1);
    else
      unsetenv("ZORVANE_SCREEN");
  }
  ~EnvScreen() { unsetenv("ZORVANE_SCREEN"); }
};

// c is 0 for red, 1 for green, 2 for blue; the mask drops alpha. For 0x123456 and c = 1 the shift
// is 8, giving 0x1234 & 0xFF = 0x34.
int Channel(uint32_t rgb, int c) { return (int)(rgb >> (16 - 8 * c)) & 0xFF; }

// The alphas differ so that a lost or forced alpha shows, and 0x00F80408 has a different level in
// each channel so that swapped channels show.
const std::vector<uint32_t> kPixels = {0xFF000000u, 0x80FFFFFFu, 0x12070707u, 0x00F80408u, 0xFF123456u};

TEST(ColorLut, NamesAndKinds) {
  struct {
    const char *name;
    int kind;
    const char *display;
  } cases[] = {{"raw", 0, "Raw"}, {"crt", 1, "CRT"}, {"composite", 2, "Composite"}, {"trinitron", 3, "Trinitron"}};
  for (auto &c : cases) {
    int k = -1;
    EXPECT_EQ(snes_color_lut_kind_from_name(c.name, &k), 1) << c.name;
    EXPECT_EQ(k, c.kind) << c.name;
    EXPECT_STREQ(snes_color_lut_kind_name(c.kind), c.display);
  }
  // 42 is no valid kind: it must survive every failed lookup below.
  int k = 42;
  EXPECT_EQ(snes_color_lut_kind_from_name("CRT", &k), 0);  // names are lower case
  EXPECT_EQ(snes_color_lut_kind_from_name("pal", &k), 0);
  EXPECT_EQ(snes_color_lut_kind_from_name(nullptr, &k), 0);
  EXPECT_EQ(snes_color_lut_kind_from_name("crt", nullptr), 0);
  EXPECT_EQ(k, 42);
  EXPECT_STREQ(snes_color_lut_kind_name(7), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(-1), "Raw");
}

TEST(ColorLut, UnsetOrRawCopiesPixels) {
  for (const char *v : {(const char *)nullptr, "", "raw"}) {
    EnvScreen env(v);
    EXPECT_EQ(snes_color_lut_setup(), 0) << (v ? v : "unset");
    EXPECT_EQ(snes_color_lut_active(), 0);
    // The filler differs from every input pixel, so an entry left unwritten fails the comparison.
    std::vector<uint32_t> out(kPixels.size(), 0xDEADBEEFu);
    snes_color_lut_map(kPixels.data(), out.data(), out.size());
    EXPECT_EQ(out, kPixels);
    std::vector<uint32_t> same = kPixels;
    snes_color_lut_map(same.data(), same.data(), same.size());
    EXPECT_EQ(same, kPixels);
  }
}

TEST(ColorLut, EnvironmentBuildsAKindAndIgnoresOtherValues) {
  {
    EnvScreen env("crt");
    EXPECT_EQ(snes_color_lut_setup(), 1);
    EXPECT_EQ(snes_color_lut_active(), 1);
  }
  {
    // The return value tells whether this call built a table, not whether one is in use: the table
    // from the block above stays active.
    EnvScreen env("plasma");  // unknown: nothing changes
    EXPECT_EQ(snes_color_lut_setup(), 0);
    EXPECT_EQ(snes_color_lut_active(), 1);
  }
  // Unlike an unknown name, an unknown kind number drops the active table.
  EXPECT_EQ(snes_color_lut_setup_kind(9), -1);
  EXPECT_EQ(snes_color_lut_active(), 0);
  EXPECT_EQ(snes_color_lut_setup_kind(2), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
}

TEST(ColorLut, BlackSitsAtTheKindsBlackLevel) {
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  uint32_t crtBlack = snes_color_lut_entry(0);
  // 13 agrees with linear 0.004 on the sRGB curve: 1.055 * 0.004^(1/2.4) - 0.055 is about 0.051,
  // times 255 about 12.9.
  for (int c = 0; c < 3; c++) EXPECT_NEAR(Channel(crtBlack, c), 13, 1) << "channel " << c;
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutComposite), 1);
  uint32_t compositeBlack = snes_color_lut_entry(0);
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutTrinitron), 1);
  uint32_t trinitronBlack = snes_color_lut_entry(0);
  // Black levels 0.012 > 0.004 > 0.002.
  EXPECT_GT(Channel(compositeBlack, 1), Channel(crtBlack, 1));
  EXPECT_LT(Channel(trinitronBlack, 1), Channel(crtBlack, 1));
  EXPECT_GT(Channel(trinitronBlack, 1), 0);
  // The table outlives the test, so kind 0 switches it off for whatever runs next in this process.
  snes_color_lut_setup_kind(0);
}

TEST(ColorLut, GreyRampRisesAndWhiteIsDimmed) {
  for (int kind = 1; kind <= 3; kind++) {
    ASSERT_EQ(snes_color_lut_setup_kind(kind), 1);
    // Starts below any channel value so level 0 passes; after the loop it holds white, level 31.
    int prev = -1;
    for (int v = 0; v < 32; v++) {
      // Red is in bits 0-4, green in 5-9, blue in 10-14; v = 31 gives 0x7FFF.
      uint32_t e = snes_color_lut_entry((uint16_t)(v | v << 5 | v << 10));
      EXPECT_GE(Channel(e, 1), prev) << "kind " << kind << " level " << v;
      prev = Channel(e, 1);
    }
    // The white scale keeps full white below 255 in green, which no
    // primary shift pushes past 1.
    EXPECT_LT(prev, 255) << "kind " << kind;
    EXPECT_GT(prev, 200) << "kind " << kind;
  }
  snes_color_lut_setup_kind(0);
}

TEST(ColorLut, MappingUsesTheTopFiveBitsAndKeepsAlpha) {
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  std::vector<uint32_t> out(kPixels.size());
  snes_color_lut_map(kPixels.data(), out.data(), out.size());
  EXPECT_EQ(out[0], 0xFF000000u | snes_color_lut_entry(0));
  EXPECT_EQ(out[1], 0x80000000u | snes_color_lut_entry(0x7FFF));
  EXPECT_EQ(out[2], 0x12000000u | snes_color_lut_entry(0));  // low 3 bits dropped
  // F8, 04, 08 shifted right by 3 give 31, 0, 1, so the index is 0x41F; alpha is 0.
  EXPECT_EQ(out[3], snes_color_lut_entry(31 | 0 << 5 | 1 << 10));
  // The levels are 2, 6 and 10, so the index is 2 + 192 + 10240 = 0x28C2.
  EXPECT_EQ(out[4], 0xFF000000u | snes_color_lut_entry((0x12 >> 3) | (0x34 >> 3) << 5 | (0x56 >> 3) << 10));
  // In place gives the same.
  std::vector<uint32_t> same = kPixels;
  snes_color_lut_map(same.data(), same.data(), same.size());
  EXPECT_EQ(same, out);
  snes_color_lut_setup_kind(0);
}

}  // namespace
