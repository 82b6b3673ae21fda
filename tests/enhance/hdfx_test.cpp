// HD post-effects on synthetic frames: what each effect does by its integer
// rules, the frames it leaves alone, the downsampling factor, and the bands
// giving the same bytes however many threads ran them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "enhance/hdfx.h"

namespace {

// Runs HdFx_Apply over generated frames and compares the pixels it leaves in place. The settings
// live in one shared HdFx_Params() object, so the fixture restores the defaults before and after a
// test and also removes the thread gate; otherwise one test's effects would leak into the next. A
// test first calls Set, then builds a frame, applies the pass and reads the result.
// TopRowOfStripes and RunMix apply whatever is set at that moment, so they must be called after
// Set.
struct Fx : ::testing::Test {
  void SetUp() override { HdFx_Defaults(HdFx_Params()); }
  void TearDown() override {
    HdFx_Defaults(HdFx_Params());
    HdFx_SetThreadGate(nullptr);
  }
  // A failing ASSERT leaves only this helper, not the test that called it; the printed name tells
  // which setting was refused.
  void Set(const char *name, float v) { ASSERT_EQ(HdFx_Set(HdFx_Params(), name, v), 1) << name; }
};

// A busy picture with its alpha byte set, so the pass's clearing shows.
std::vector<uint32_t> Noise(int w, int h, uint32_t seed = 1) {
  std::vector<uint32_t> px((size_t)w * h);
  uint32_t s = seed;
  for (auto &p : px) {
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so the upper 24 bits become the colour.
    // Seed 1 gives s = 0x3C88596C and the first pixel 0xFF3C8859.
    p = 0xFF000000u | (s >> 8);
  }
  return px;
}

int R(uint32_t p) { return (int)(p >> 16 & 0xFF); }
int G(uint32_t p) { return (int)(p >> 8 & 0xFF); }
int B(uint32_t p) { return (int)(p & 0xFF); }

TEST_F(Fx, DefaultsAreInactiveAndLeaveTheFrameAlone) {
  EXPECT_FALSE(HdFx_Active());
  std::vector<uint32_t> px = Noise(64, 64), before = px;
  HdFx_Apply(px.data(), 64, 64, 64, nullptr, 0);
  // The alpha bytes are still 0xFF here, so an inactive pass does not even clear them.
  EXPECT_EQ(px, before);
}

TEST_F(Fx, SetKeepsEachSettingInItsRange) {
  // A local parameter set is used, so the shared one keeps its defaults.
  HdFxParams p;
  HdFx_Defaults(&p);
  EXPECT_EQ(HdFx_Set(&p, "bloom", 5), 1);
  EXPECT_EQ(p.bloom, 2.0f);
  EXPECT_EQ(HdFx_Set(&p, "contrast", 0.1f), 1);
  EXPECT_EQ(p.contrast, 0.5f);
  EXPECT_EQ(HdFx_Set(&p, "vignette", -3), 1);
  EXPECT_EQ(p.vignette, 0.0f);
  // Copied after the three clamped values, to show that an unknown name or a value that is not
  // finite returns 0 and changes no field.
  HdFxParams before = p;
  EXPECT_EQ(HdFx_Set(&p, "sparkle", 1), 0);
  EXPECT_EQ(HdFx_Set(&p, "bloom", NAN), 0);
  EXPECT_EQ(HdFx_Set(&p, "tiltshift", INFINITY), 0);
  EXPECT_EQ(memcmp(&p, &before, sizeof(p)), 0);
}

TEST_F(Fx, SaturationZeroTurnsEveryPixelGreyByTheIntegerRule) {
  Set("saturation", 0);
  std::vector<uint32_t> px = Noise(40, 30), in = px;
  HdFx_Apply(px.data(), 40, 30, 40, nullptr, 0);
  for (size_t i = 0; i < px.size(); i++) {
    // The weights add up to 256, so white stays 255. Pure red gives 54 * 255 >> 8 = 53, and the
    // multiplication copies that into all three channels as 0x353535 with alpha 0.
    const uint32_t L = (uint32_t)(54 * R(in[i]) + 183 * G(in[i]) + 19 * B(in[i])) >> 8;
    ASSERT_EQ(px[i], L * 0x010101u) << i;
  }
}

TEST_F(Fx, FramesUnder16PixelsArePassedThrough) {
  Set("saturation", 0);
  // Each side in turn is one pixel short while the other is long enough, so either one alone must
  // stop the pass.
  for (auto [w, h] : {std::pair{15, 64}, std::pair{64, 15}}) {
    std::vector<uint32_t> px = Noise(w, h), before = px;
    HdFx_Apply(px.data(), w, h, w, nullptr, 0);
    EXPECT_EQ(px, before) << w << "x" << h;
  }
}

TEST_F(Fx, VignetteBlackensTheCornersAndKeepsTheCentre) {
  Set("vignette", 1);
  const int w = 342, h = 224;
  std::vector<uint32_t> px(w * h, 0xFFFFFFFFu);
  HdFx_Apply(px.data(), w, h, w, nullptr, 0);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
    EXPECT_EQ(px[(size_t)y * w + x], 0u) << x << "," << y;
  EXPECT_EQ(px[(size_t)(h / 2) * w + w / 2], 0xFFFFFFu);
  // Both pixels are in column 10, but the one at half height lies nearer the centre and must be
  // darkened less.
  EXPECT_GT(R(px[(size_t)(h / 2) * w + 10]), R(px[10]));
}

TEST_F(Fx, TiltShiftKeepsTheFocusBandAndBlursTheTop) {
  Set("tiltshift", 1);
  const int w = 256, h = 224;
  std::vector<uint32_t> px = Noise(w, h), in = px;
  HdFx_Apply(px.data(), w, h, w, nullptr, 0);
  int band = 0, top_changed = 0;
  for (int y = 0; y < h; y++) {
    // Only rows with y / 224 between 0.37 and 0.73 are compared, which is rows 83 to 163.
    if (std::fabs((float)y / h - 0.55f) > 0.18f) continue;
    band++;
    for (int x = 0; x < w; x++) ASSERT_EQ(px[(size_t)y * w + x], in[(size_t)y * w + x] & 0xFFFFFF) << x << "," << y;
  }
  // Guards the loop above, which would pass without comparing anything if it skipped every row; 81
  // rows are expected.
  EXPECT_GT(band, 70);
  // The input is masked because the pass clears alpha; without that every pixel would count as
  // changed.
  for (int x = 0; x < w; x++) top_changed += px[x] != (in[x] & 0xFFFFFF);
  EXPECT_GT(top_changed, w * 9 / 10);
  // Noise averages out: the blurred top row sits near mid grey.
  int far = 0;
  for (int x = 0; x < w; x++) far += std::abs(R(px[x]) - 128) > 40;
  EXPECT_LT(far, w / 20);
}

// Columns two white, two black: halving keeps them as stripes, quartering
// makes them an even grey. The top row takes the blurred copy whole.
std::vector<uint32_t> TopRowOfStripes(int w) {
  // The caller must have set tiltshift to 1, or the stripes come back unblurred.
  const int h = 64;
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = (x / 2) % 2 ? 0 : 0xFFFFFF;
  HdFx_Apply(px.data(), w, h, w, nullptr, 0);
  return std::vector<uint32_t>(px.begin(), px.begin() + w);
}

TEST_F(Fx, From1024ColumnsTheFactorIsFourBelowItTwo) {
  Set("tiltshift", 1);
  std::vector<uint32_t> wide = TopRowOfStripes(1024), narrow = TopRowOfStripes(1023);
  // Four columns hold two white and two black, so their mean is 127.5, here rounded down to 0x7F.
  for (uint32_t p : wide) ASSERT_EQ(p, 0x7F7F7Fu);
  int distinct = 0;
  // Counts the colour changes between neighbours in the top row; an even grey like the wide
  // frame's would give 0.
  for (int x = 1; x < 1023; x++) distinct += narrow[(size_t)x] != narrow[(size_t)x - 1];
  EXPECT_GT(distinct, 200) << "stripes survive halving";
}

TEST_F(Fx, AtThreshold1TheGlowComesOnlyFromTheEmissiveMap) {
  Set("bloom", 1);
  Set("bloom_threshold", 1);
  const int w = 128, h = 96;
  std::vector<uint32_t> white(w * h, 0xFFFFFFFFu), px = white;
  HdFx_Apply(px.data(), w, h, w, nullptr, 0);
  EXPECT_EQ(px[(size_t)48 * w + 64], 0xFFFFFFu) << "no glow from a white frame";
  // The patch is 16 x 16 around (64, 48), the pixel read below. The black frame is first run
  // without the map, so the later green can come only from the map.
  std::vector<uint32_t> black(w * h, 0xFF000000u), em(w * h, 0);
  for (int y = 40; y < 56; y++)
    for (int x = 56; x < 72; x++) em[(size_t)y * w + x] = 0xFF00FF00u;
  px = black;
  HdFx_Apply(px.data(), w, h, w, nullptr, 0);
  EXPECT_EQ(px[(size_t)48 * w + 64], 0u);
  px = black;
  HdFx_Apply(px.data(), w, h, w, em.data(), w);
  EXPECT_GT(G(px[(size_t)48 * w + 64]), 100);
  EXPECT_EQ(R(px[(size_t)48 * w + 64]), 0);
  EXPECT_EQ(px[0], 0u) << "far from the emissive patch";
}

// Each effect mix, run on 8 threads, all on the caller, and with the start
// of one band failing, gives the same bytes.
struct Mix {
  const char *name;
  // Applied in this order through Fx::Set, so the names must be ones HdFx_Set knows.
  std::vector<std::pair<const char *, float>> settings;
  bool emissive;
};

// Fx supplies the reset and Set, the second base supplies GetParam with the mix under test.
struct FxBands : Fx, ::testing::WithParamInterface<Mix> {};

std::vector<uint32_t> RunMix(const Mix &m, int w, int h, bool apply = true) {
  // Fixed seeds make every call start from the same bytes, so two results can differ only by how
  // the pass ran.
  std::vector<uint32_t> px = Noise(w, h, 7), em = Noise(w, h, 9);
  // Three spare columns end each row of the frame, while the emissive map has none. The pass has
  // to step through the two with different pitches.
  const int pitch = w + 3;
  std::vector<uint32_t> frame((size_t)pitch * h, 0xAB000000u);
  for (int y = 0; y < h; y++) std::copy(px.begin() + (long)y * w, px.begin() + (long)(y + 1) * w, frame.begin() + (long)y * pitch);
  // With apply false the untouched input is returned, as the reference for "the effect changed the
  // frame".
  if (apply) HdFx_Apply(frame.data(), w, h, pitch, m.emissive ? em.data() : nullptr, w);
  return frame;
}

TEST_P(FxBands, EightThreadsOneThreadAndAFailedStartAgree) {
  for (auto [n, v] : GetParam().settings) Set(n, v);
  // The widths lie on both sides of 1024, so the bands are checked with downsampling by two and by
  // four.
  for (auto [w, h] : {std::pair{342, 224}, std::pair{1368, 120}}) {
    HdFx_SetThreadGate(nullptr);
    std::vector<uint32_t> threads = RunMix(GetParam(), w, h);
    HdFx_SetThreadGate([](int) { return false; });
    std::vector<uint32_t> caller = RunMix(GetParam(), w, h);
    // Only band 3 is refused, so its rows must still be done although the other bands may start
    // threads.
    HdFx_SetThreadGate([](int band) { return band != 3; });
    std::vector<uint32_t> failed = RunMix(GetParam(), w, h);
    EXPECT_EQ(threads, caller) << w;
    EXPECT_EQ(threads, failed) << w;
    EXPECT_NE(threads, RunMix(GetParam(), w, h, false)) << "the effect changed the frame";
    // Column w is the first spare one; its fill value would change if a band wrote past the
    // picture.
    for (int y = 0; y < h; y++) ASSERT_EQ(threads[(size_t)y * (w + 3) + w], 0xAB000000u) << "past the width";
  }
}

// The lambda turns each mix's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    HdFx, FxBands,
    ::testing::Values(Mix{"TiltShift", {{"tiltshift", 1}}, false},
                      Mix{"BloomWithEmissive", {{"bloom", 1.5f}, {"bloom_threshold", 0.5f}}, true},
                      Mix{"Grading", {{"saturation", 1.4f}, {"contrast", 1.3f}, {"vignette", 0.6f}}, false},
                      Mix{"Everything",
                          {{"tiltshift", 0.7f}, {"bloom", 1}, {"saturation", 0.5f}, {"contrast", 0.8f}, {"vignette", 1}},
                          true}),
    [](const ::testing::TestParamInfo<Mix> &i) { return std::string(i.param.name); });

}  // namespace
