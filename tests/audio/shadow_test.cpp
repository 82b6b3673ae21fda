// The floating-point shadow mix: the verifier's decisions on synthetic
// envelopes, the checked float-to-sample conversion, its switch, and
// `romrun --wav` with the switch off, at "0" and on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio_shadow.h"
#include "machine/dsp.h"
#include "machine/dsp_shadow.h"
#include "tests/audio/tone_analysis.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWindow = kShadowHistoryPoints * kShadowDecimate;  // samples per window

struct Verifier {
  std::unique_ptr<DspShadow> v{new DspShadow};
  Verifier() { shadow_verifier_init(v.get()); }
  // One window of samples; the hardware level follows hw(i) and the shadow
  // takes `ratio` of it, scaled by the calibrated gain as the mixer does.
  // The verdict given at the window's end.
  int window(double ratio, const std::function<double(int)> &hw) {
    int verdict = kShadowNoVerdict;
    for (int i = 0; i < kWindow; i++) {
      float h = (float)hw(i);
      float s = (float)(h * ratio * v->gain);
      int r = shadow_verifier_judge(v.get(), h, h, s, s);
      if (r != kShadowNoVerdict) {
        EXPECT_EQ(i, kWindow - 1) << "verdicts come only at a window's end";
        verdict = r;
      }
    }
    return verdict;
  }
};

// A loudness that moves: a slow swell, so the envelope is not flat.
double swell(int i) { return 0.3 + 0.15 * std::sin(i * 2 * M_PI / 9000.0); }

TEST(ShadowVerifier, StartsDisengagedWithUnitGain) {
  Verifier t;
  EXPECT_TRUE(!t.v->engaged && !t.v->calibrated && !t.v->armed);
  EXPECT_EQ(t.v->required, 1u);
  EXPECT_EQ(t.v->gain, 1.0f);
}

TEST(ShadowVerifier, SilenceChangesNothing) {
  Verifier t;
  for (int w = 0; w < 4; w++) EXPECT_EQ(t.window(1.0, [](int) { return 0.0015; }), kShadowNoVerdict);
  for (int w = 0; w < 2; w++) EXPECT_EQ(t.window(0.0, [](int i) { return 0.001 * (i & 1); }), kShadowNoVerdict);
  EXPECT_FALSE(t.v->engaged);
  EXPECT_FALSE(t.v->calibrated);
  EXPECT_EQ(t.v->streak, 0);
  EXPECT_EQ(t.v->ratio_count, 0u);
  EXPECT_EQ(t.v->gain, 1.0f);
  EXPECT_EQ(t.v->required, 1u);
}

TEST(ShadowVerifier, IdenticalMixesEngageAfterOneWindow) {
  Verifier t;
  EXPECT_EQ(t.window(1.0, swell), kShadowAgree);
  EXPECT_TRUE(t.v->engaged);
  EXPECT_FALSE(t.v->calibrated) << "a ratio of 1 needs no calibration";
}

TEST(ShadowVerifier, AFlatLevelAgreesWithoutACorrelation) {
  Verifier t;
  // The first window holds the followers' rise from 0, then a flat level:
  // no correlation over the compared points, so it disagrees.
  EXPECT_EQ(t.window(1.0, [](int) { return 0.25; }), kShadowDisagree);
  EXPECT_FALSE(t.v->engaged);
  // A whole window at one level is flat: that counts as agreeing.
  EXPECT_EQ(t.window(1.0, [](int) { return 0.25; }), kShadowAgree);
  EXPECT_TRUE(t.v->engaged);
}

TEST(ShadowVerifier, DegradesAskForTwoFourEightThenSixteenWindows) {
  Verifier t;
  ASSERT_EQ(t.window(1.0, swell), kShadowAgree);
  ASSERT_TRUE(t.v->engaged);
  for (uint32_t expect : {2u, 4u, 8u, 16u, 16u}) {
    // The shadow falls silent: two disagreements are forgiven, the third degrades.
    EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
    EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
    EXPECT_TRUE(t.v->engaged);
    EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
    EXPECT_FALSE(t.v->engaged);
    EXPECT_EQ(t.v->required, expect);
    EXPECT_NE(std::string(t.v->reason).find("shadow/canon correlation"), std::string::npos);
    t.v->reason[0] = 0;
    for (uint32_t w = 1; w < expect; w++) {
      EXPECT_EQ(t.window(1.0, swell), kShadowAgree);
      EXPECT_FALSE(t.v->engaged) << "engaged after " << w << " of " << expect;
    }
    EXPECT_EQ(t.window(1.0, swell), kShadowAgree);
    EXPECT_TRUE(t.v->engaged) << "needs " << expect;
  }
}

TEST(ShadowVerifier, AnAgreementWhileEngagedTakesBackAStrike) {
  Verifier t;
  ASSERT_EQ(t.window(1.0, swell), kShadowAgree);
  EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
  EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
  EXPECT_EQ(t.v->strikes, 2);
  EXPECT_EQ(t.window(1.0, swell), kShadowAgree);
  EXPECT_EQ(t.v->strikes, 1);
  EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
  EXPECT_TRUE(t.v->engaged) << "two strikes before this one";
}

TEST(ShadowVerifier, DisagreementBeforeEngagingRestartsTheStreak) {
  Verifier t;
  t.v->required = 2;
  EXPECT_EQ(t.window(1.0, swell), kShadowAgree);
  EXPECT_EQ(t.v->streak, 1);
  EXPECT_EQ(t.window(0.05, swell), kShadowDisagree);
  EXPECT_EQ(t.v->streak, 0);
  EXPECT_FALSE(t.v->engaged);
}

// Calibration: three matching level ratios set the gain to their inverse,
// within [0.25, 4]; the mixes then agree once scaled.
struct GainCase {
  const char *name;
  double ratio;
  float gain;
};
class ShadowCalibration : public ::testing::TestWithParam<GainCase> {};

TEST_P(ShadowCalibration, GainStaysInRange) {
  const GainCase &c = GetParam();
  Verifier t;
  for (int w = 0; w < 3; w++) EXPECT_EQ(t.window(c.ratio, swell), kShadowNoVerdict) << "window " << w;
  ASSERT_TRUE(t.v->calibrated);
  EXPECT_NEAR(t.v->gain, c.gain, 0.01 * c.gain);
  EXPECT_GE(t.v->gain, 0.25f);
  EXPECT_LE(t.v->gain, 4.0f);
  EXPECT_FALSE(t.v->engaged);
}

const GainCase kGains[] = {
    {"HalfLevel", 0.5, 2.0f},    {"TwiceLevel", 2.0, 0.5f},   {"Quieter", 0.7, 1.0f / 0.7f},
    {"FarTooQuiet", 0.21, 4.0f}, {"FarTooLoud", 4.9, 0.25f},
};
INSTANTIATE_TEST_SUITE_P(Ratios, ShadowCalibration, ::testing::ValuesIn(kGains),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShadowVerifier, CalibratedMixesEngageOnceScaled) {
  Verifier t;
  for (int w = 0; w < 3; w++) t.window(0.5, swell);
  ASSERT_TRUE(t.v->calibrated);
  EXPECT_EQ(t.window(0.5, swell), kShadowAgree);  // the gain of 2 takes the half level out
  EXPECT_TRUE(t.v->engaged);
}

TEST(ShadowVerifier, ScatteredRatiosNeverCalibrate) {
  Verifier t;
  for (double r : {0.3, 0.6, 0.4, 0.65, 0.3, 0.6}) EXPECT_EQ(t.window(r, swell), kShadowNoVerdict) << r;
  EXPECT_FALSE(t.v->calibrated);
  EXPECT_EQ(t.v->gain, 1.0f);
  // With six ratios taken, 0.3 disagrees and 0.6 agrees.
  EXPECT_EQ(t.window(0.3, swell), kShadowDisagree);
  EXPECT_EQ(t.window(0.6, swell), kShadowAgree);
}

TEST(ShadowVerifier, UncorrelatedEnvelopesDisagree) {
  Verifier t;
  // Same level, but the shadow swells against the hardware, over a period
  // far longer than the lags searched.
  auto slow = [](int i) { return 0.3 + 0.15 * std::sin(i * 2 * M_PI / 60000.0); };
  int verdict = kShadowNoVerdict;
  for (int i = 0; i < kWindow; i++) {
    float h = (float)slow(i), s = (float)(0.6 - slow(i));
    int r = shadow_verifier_judge(t.v.get(), h, h, s, s);
    if (r) verdict = r;
  }
  EXPECT_EQ(verdict, kShadowDisagree);
  EXPECT_FALSE(t.v->engaged);
}

struct ConvCase {
  const char *name;
  float in;
  int out;
};
class ShadowConversion : public ::testing::TestWithParam<ConvCase> {};
TEST_P(ShadowConversion, ChecksTheRangeBeforeConverting) {
  EXPECT_EQ(dsp_shadow_to_sample(GetParam().in), GetParam().out);
}
// Out-of-range values saturate to the nearer end of the 16-bit range, far
// beyond int's range and at the infinities too: a loud positive peak never
// turns into the lowest value (a full-scale click). Only NaN, which has no
// nearer end, counts as the lowest.
const ConvCase kConv[] = {
    {"Truncates", 1234.9f, 1234},
    {"TruncatesNegative", -1234.9f, -1234},
    {"Top", 32767.0f, 32767},
    {"AboveTopSaturatesToTheTop", 40000.5f, 32767},
    {"Bottom", -32768.0f, -32768},
    {"BelowBottomSaturatesToTheBottom", -40000.5f, -32768},
    {"FarAboveIntSaturatesToTheTop", 1e12f, 32767},
    {"FarBelowIntSaturatesToTheBottom", -1e12f, -32768},
    {"PlusInfinitySaturatesToTheTop", std::numeric_limits<float>::infinity(), 32767},
    {"MinusInfinitySaturatesToTheBottom", -std::numeric_limits<float>::infinity(), -32768},
    {"NaNIsTheLowest", std::numeric_limits<float>::quiet_NaN(), -32768},
};
INSTANTIATE_TEST_SUITE_P(Values, ShadowConversion, ::testing::ValuesIn(kConv),
                         [](const auto &info) { return std::string(info.param.name); });

// The switch: unset or "0" builds no shadow; anything else arms it.
TEST(ShadowSwitch, CreatedOnlyWhenSwitchedOn) {
  const char *old = getenv("ZORVANE_AUDIO_SHADOW");
  std::string saved = old ? old : "";
  struct Case {
    const char *value;
    bool on;
  } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case &c : cases) {
    if (c.value) {
      setenv("ZORVANE_AUDIO_SHADOW", c.value, 1);
    } else {
      unsetenv("ZORVANE_AUDIO_SHADOW");
    }
    testing::internal::CaptureStderr();
    std::vector<uint8_t> aram(65536);
    Dsp *dsp = dsp_init(aram.data());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->shadow != nullptr, c.on) << (c.value ? c.value : "unset");
    EXPECT_EQ(err.find("shadow mixer ARMED") != std::string::npos, c.on) << err;
    if (c.on) {
      EXPECT_TRUE(dsp->shadow->armed && dsp->shadow->required == 1 && dsp->shadow->gain == 1.0f);
    }
    dsp_free(dsp);
  }
  if (old) {
    setenv("ZORVANE_AUDIO_SHADOW", saved.c_str(), 1);
  } else {
    unsetenv("ZORVANE_AUDIO_SHADOW");
  }
}

// The mixer on one voice's plain numbers: a held sample of 1000 at full
// envelope and volumes gives 1000 * 127/64 * 127/128 on both sides, and the
// hardware values pass while disengaged.
TEST(ShadowMix, ReMixesTheVoicesAndPassesTheHardwareMixUntilEngaged) {
  std::vector<uint8_t> aram(65536);
  Dsp *dsp = dsp_init(aram.data());
  ASSERT_NE(dsp, nullptr);
  DspShadow sh;
  shadow_verifier_init(&sh);
  sh.armed = true;
  DspVoice *v = &dsp->s.voices[0];
  for (int i = 0; i < 19; i++) v->decode_buffer[i] = 1000;
  v->envelope = 2048 - 1;
  v->volume_left = v->volume_right = 127;
  dsp->s.master_volume_left = dsp->s.master_volume_right = 127;
  int l = 0, r = 0;
  dsp_shadow_process(&sh, dsp, 111, -222, &l, &r);
  EXPECT_EQ(l, 111);
  EXPECT_EQ(r, -222);
  sh.engaged = true;
  dsp_shadow_process(&sh, dsp, 111, -222, &l, &r);
  int expect = (int)(1000.0 * 2047 / 2048 * 127 / 64 * 127 / 128);
  EXPECT_NEAR(l, expect, 1);
  EXPECT_NEAR(r, expect, 1);
  sh.armed = false;  // not armed: the hardware mix, engaged or not
  dsp_shadow_process(&sh, dsp, 5, 6, &l, &r);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(r, 6);
  dsp_free(dsp);
}

// --- romrun --wav -------------------------------------------------------

std::string romrun() { return std::string(ZORVANE_BINARY_DIR) + "/bin/romrun"; }

// Runs romrun with the switch ("" = unset) and returns the WAV's 16-bit
// samples (interleaved) and its standard error.
bool run_wav(const std::string &rom, const char *sw, int frames, std::vector<int16_t> *pcm, std::string *err) {
  std::string dir = test_temp_dir("shadow_wav");
  if (dir.empty()) return false;
  std::string wav = dir + "/out.wav", log = dir + "/err.txt";
  std::string env = sw ? std::string("ZORVANE_AUDIO_SHADOW='") + sw + "' " : "env -u ZORVANE_AUDIO_SHADOW ";
  std::string cmd = env + "'" + romrun() + "' --frames " + std::to_string(frames) + " --wav '" + wav + "' '" + rom +
                    "' > /dev/null 2> '" + log + "'";
  int rc = system(cmd.c_str());
  std::vector<uint8_t> bytes = test_read_file(wav), e = test_read_file(log);
  err->assign(e.begin(), e.end());
  test_remove_tree(dir);
  if (rc != 0 || bytes.size() < 44) return false;
  pcm->clear();
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) pcm->push_back((int16_t)(bytes[i] | bytes[i + 1] << 8));
  return true;
}

struct WavRom {
  const char *name;
  std::string path;
};
std::vector<WavRom> wav_roms() {
  std::vector<WavRom> r = {{"ToneRom", std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc"}};
  for (const char *d : {"Twinkle", "PlayNoise", "PitchMod"})
    r.push_back({d, std::string(ZORVANE_SHARED_TESTROMS) + "/SPC700/" + d + "/" + d + ".sfc"});
  return r;
}
void PrintTo(const WavRom &r, std::ostream *os) { *os << r.name; }

class ShadowOff : public ::testing::TestWithParam<WavRom> {};
TEST_P(ShadowOff, UnsetAndZeroGiveTheSameWav) {
  if (access(GetParam().path.c_str(), R_OK) != 0) GTEST_SKIP() << "ROM not found: " << GetParam().path;
  std::vector<int16_t> unset, zero;
  std::string e1, e2;
  ASSERT_TRUE(run_wav(GetParam().path, nullptr, 240, &unset, &e1));
  ASSERT_TRUE(run_wav(GetParam().path, "0", 240, &zero, &e2));
  EXPECT_EQ(unset, zero);
  EXPECT_EQ(e2.find("shadow mixer"), std::string::npos) << e2;
  double sum = 0;
  for (int16_t s : unset) sum += std::abs(s);
  EXPECT_GT(sum, 0) << "the run made sound";
}
INSTANTIATE_TEST_SUITE_P(Roms, ShadowOff, ::testing::ValuesIn(wav_roms()),
                         [](const auto &info) { return std::string(info.param.name); });

// With the switch on, the tone ROM's WAV equals the hardware mix until the
// first window could engage the shadow (65536 S-DSP samples, about 2.05 s),
// then the shadow takes over and the tone keeps its pitch and level.
TEST(ShadowOn, ToneRomIsTheHardwareMixUntilTheShadowEngages) {
  std::string rom = std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc";
  std::vector<int16_t> off, on;
  std::string e_off, e_on;
  ASSERT_TRUE(run_wav(rom, nullptr, 420, &off, &e_off));
  ASSERT_TRUE(run_wav(rom, "1", 420, &on, &e_on));
  EXPECT_NE(e_on.find("[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                      "divergence)"),
            std::string::npos);
  EXPECT_EQ(e_on.find("DEGRADED"), std::string::npos) << e_on;
  ASSERT_EQ(off.size(), on.size());
  const size_t window_end = (size_t)(65536.0 / 32040.0 * 48000.0) * 2;  // interleaved samples
  size_t first = 0;
  while (first < off.size() && off[first] == on[first]) first++;
  EXPECT_GE(first, window_end - 2 * 800) << "the shadow changed the output before any window ended";
  ASSERT_LT(first, off.size()) << "the shadow never engaged";
  // After engaging: the same tone at the same level (the kernels differ at
  // the square wave's edges).
  std::vector<int16_t> tail_off(off.begin() + first, off.end()), tail_on(on.begin() + first, on.end());
  ToneStats a = tone_stats(tail_off, 48000), b = tone_stats(tail_on, 48000);
  EXPECT_NEAR(b.hz, a.hz, 2.0);
  EXPECT_NEAR(b.rms, a.rms, 0.1 * a.rms);
}

// Once engaged, the shadow stays close to the hardware mix: its cubic reads
// the same four decoded samples as the hardware's Gaussian window, so the
// two differ only by the kernels' shapes (most at a square wave's edges).
// The bound is on the difference's RMS against the hardware signal's RMS,
// from the first sample that differs to the end.
struct CloseCase {
  const char *name;
  std::string path;
  int frames;
  double bound;
};
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }
std::vector<CloseCase> close_cases() {
  std::vector<CloseCase> r = {{"ToneRom", std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc", 420, 0.20}};
  for (const char *d : {"Twinkle", "PitchMod", "Axel-F", "ItaloTest", "SpeechSynth", "PlayBRRSample"})
    r.push_back({d, std::string(ZORVANE_SHARED_TESTROMS) + "/SPC700/" + d + "/" + d + ".sfc", 300, 0.10});
  return r;
}

class ShadowClose : public ::testing::TestWithParam<CloseCase> {};
TEST_P(ShadowClose, DiffersLittleFromTheHardwareMixOnceEngaged) {
  const CloseCase &c = GetParam();
  if (access(c.path.c_str(), R_OK) != 0) GTEST_SKIP() << "ROM not found: " << c.path;
  std::vector<int16_t> off, on;
  std::string e_off, e_on;
  ASSERT_TRUE(run_wav(c.path, nullptr, c.frames, &off, &e_off));
  ASSERT_TRUE(run_wav(c.path, "1", c.frames, &on, &e_on));
  EXPECT_EQ(e_on.find("DEGRADED"), std::string::npos) << e_on;
  ASSERT_EQ(off.size(), on.size());
  size_t first = 0;
  while (first < off.size() && off[first] == on[first]) first++;
  ASSERT_LT(first + 48000, off.size()) << "the shadow engaged late or never";
  double diff = 0, signal = 0;
  for (size_t i = first; i < off.size(); i++) {
    double d = (double)on[i] - off[i];
    diff += d * d;
    signal += (double)off[i] * off[i];
  }
  ASSERT_GT(signal, 0);
  double ratio = std::sqrt(diff / signal);
  EXPECT_LT(ratio, c.bound) << "difference RMS " << std::sqrt(diff / (off.size() - first)) << " against signal RMS "
                            << std::sqrt(signal / (off.size() - first));
}
INSTANTIATE_TEST_SUITE_P(Roms, ShadowClose, ::testing::ValuesIn(close_cases()), [](const auto &info) {
  std::string n = info.param.name;
  for (char &ch : n)
    if (ch == '-') ch = '_';
  return n;
});

}  // namespace
