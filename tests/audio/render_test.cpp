// Output renderer: fill-steered resampling, underrun fades, device rates,
// producer cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "runtime/common_rtl_audio.h"

namespace {

struct RenderFix {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000, 0);
  Dsp *dsp;
  explicit RenderFix(int rate = 32040) {
    dsp = dsp_init(aram.data());
    dsp_reset(dsp);
    audio_set_output_ring(dsp);
    RtlSetAudioOutputRate(rate);
    RtlRenderAudioResetState();
  }
  ~RenderFix() {
    audio_set_output_ring(nullptr);
    dsp_free(dsp);
  }
  // Puts `frames` frames in the ring: left = 100 + index, right = -left.
  void produce(uint32_t frames) {
    for (uint32_t i = 0; i < frames; i++) {
      uint32_t slot = (dsp->s.ring_write % kDspRingFrames) * 2;
      int v = (int)(100 + dsp->s.ring_write % 1000);
      dsp->s.ring[slot] = (int16_t)v;
      dsp->s.ring[slot + 1] = (int16_t)-v;
      dsp->s.ring_write++;
    }
  }
  void const_fill(uint32_t frames, int16_t v) {
    for (uint32_t i = 0; i < frames; i++) {
      uint32_t slot = (dsp->s.ring_write % kDspRingFrames) * 2;
      dsp->s.ring[slot] = dsp->s.ring[slot + 1] = v;
      dsp->s.ring_write++;
    }
  }
};

TEST(Render, AtTargetFillConsumesOneFramePerFrame) {
  RenderFix f(32040);
  f.produce(2136);
  std::vector<int16_t> out(2 * 500);
  RtlRenderAudio(out.data(), 500, 2);
  EXPECT_EQ(f.dsp->s.ring_read, 500u);
  for (int i = 0; i < 500; i++) {
    ASSERT_EQ(out[2 * i], 100 + i) << i;
    ASSERT_EQ(out[2 * i + 1], -(100 + i)) << i;
  }
}

struct RatioCase {
  uint32_t fill;
  uint32_t expect_consumed;  // of 1000 output frames at 32040 Hz
};

TEST(Render, RatioSteeredByFillAndClamped) {
  const RatioCase cases[] = {
      {2136, 1000},  // ratio 1
      {4272, 1004},  // ratio clamped to 1.005; 1000 x 1.005 truncates to 1004 in doubles
      {8000, 1004},
      {1200, 995},   // ratio 0.978 clamped to 0.995
  };
  for (const RatioCase &c : cases) {
    RenderFix f(32040);
    f.produce(c.fill);
    std::vector<int16_t> out(2 * 1000);
    RtlRenderAudio(out.data(), 1000, 2);
    EXPECT_EQ(f.dsp->s.ring_read, c.expect_consumed) << "fill " << c.fill;
  }
}

TEST(Render, DeviceRateSetsStep) {
  RenderFix f(48000);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(7999);
  RtlSetAudioOutputRate(192001);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  f.produce(2136);
  std::vector<int16_t> out(2 * 1000);
  RtlRenderAudio(out.data(), 1000, 2);
  EXPECT_EQ(f.dsp->s.ring_read, 667u);  // trunc(1000 * 0.6675)
  // Linear interpolation between neighbours: frame 3 sits at 2.0025.
  EXPECT_EQ(out[2 * 3], 102);
  EXPECT_EQ(out[2 * 2], (int)(101 + 0.335));
  RtlSetAudioOutputRate(44100);
  EXPECT_EQ(RtlAudioOutputRate(), 44100.0);
}

TEST(Render, UnderrunFadesOutThenFadesBackIn) {
  RenderFix f(32040);
  f.const_fill(2136, 6400);
  std::vector<int16_t> out(2 * 2136);
  RtlRenderAudio(out.data(), 2134, 2);  // leaves 2 frames: too few for another block
  ASSERT_EQ(out[2 * 2133], 6400);
  std::vector<int16_t> blk(2 * 200, 1);
  RtlRenderAudio(blk.data(), 200, 2);
  // Nothing renderable: the held frame fades over 64 frames, then silence.
  for (int j = 0; j < 64; j++) ASSERT_EQ(blk[2 * j], 6400 * (64 - j) / 64) << j;
  for (int j = 64; j < 200; j++) ASSERT_EQ(blk[2 * j], 0) << j;
  // Fresh audio comes back with a fade-in from 0 to 63/64.
  f.const_fill(3000, 6400);
  std::vector<int16_t> back(2 * 100);
  RtlRenderAudio(back.data(), 100, 2);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[2 * 63], 6400 * 63 / 64);
  EXPECT_EQ(back[2 * 64], 6400);
}

TEST(Render, PartialBlockRendersWhatIsThereThenFades) {
  RenderFix f(32040);
  f.const_fill(50, 1000);
  std::vector<int16_t> out(2 * 100);
  RtlRenderAudio(out.data(), 100, 2);
  // A fill of 50 steers the step to 0.995: n = trunc(48 / 0.995) + 1 = 49
  // frames rendered, trunc(49 x 0.995) = 48 consumed; then the fade.
  EXPECT_EQ(out[2 * 48], 1000);
  EXPECT_EQ(out[2 * 49], 1000);  // fade frame 0: 64/64 of the held frame
  EXPECT_EQ(out[2 * 50], 1000 * 63 / 64);
  EXPECT_EQ(f.dsp->s.ring_read, 48u);
}

TEST(Render, ZeroFramesAndNoMachineAreHarmless) {
  RenderFix f(32040);
  RtlRenderAudio(nullptr, 0, 2);
  RtlRenderAudio(nullptr, 10, 2);
  audio_set_output_ring(nullptr);
  std::vector<int16_t> out(2 * 10, 5);
  RtlRenderAudio(out.data(), 10, 2);  // silence with the fade from a zero hold
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_EQ(RtlAudioProducerCursor(), 0u);
}

TEST(Render, ProducerCursorRewind) {
  RenderFix f(32040);
  f.produce(300);
  EXPECT_EQ(RtlAudioProducerCursor(), 300u);
  f.dsp->s.ring_read = 200;
  RtlAudioRewindProducer(250);
  EXPECT_EQ(f.dsp->s.ring_write, 250u);
  RtlAudioRewindProducer(100);  // behind the reader: stops at the reader
  EXPECT_EQ(f.dsp->s.ring_write, 200u);
}

TEST(Render, FastForwardEndTrimsRingAndCrossFades) {
  RenderFix f(32040);
  f.const_fill(5000, 2000);
  std::vector<int16_t> out(2 * 10);
  RtlRenderAudio(out.data(), 10, 2);  // last output 2000
  RtlAudioSetFastForward(true);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(dsp_available(f.dsp), 1068u);
  f.dsp->s.ring_read = f.dsp->s.ring_write;
  f.const_fill(3000, 0);
  std::vector<int16_t> blk(2 * 4);
  RtlRenderAudio(blk.data(), 4, 2);
  // value = (anchor * (r - 1) + value * (129 - r)) / 128, r from 128 down
  EXPECT_EQ(blk[0], 2000 * 127 / 128);
  EXPECT_EQ(blk[2], 2000 * 126 / 128);
  RtlRenderAudioResetState();
}

// The reset's step on the output side: a cross-fade that a fast-forward end
// opened is forgotten, and the SPC player is reset under the lock.
TEST(Render, OutputRecoveryResetDropsTheCrossFadeAndResetsThePlayer) {
  RenderFix f(32040);
  f.const_fill(5000, 2000);
  std::vector<int16_t> out(2 * 10);
  RtlRenderAudio(out.data(), 10, 2);
  RtlAudioSetFastForward(true);
  RtlAudioSetFastForward(false);  // opens the recovery window from 2000
  static int resets;
  static bool locked;
  resets = 0;
  RtlSpcPlayer player{nullptr, nullptr, [](RtlSpcPlayer *) {
                        resets++;
                        locked = g_apu_lock_depth > 0;
                      }};
  RtlSetSpcPlayer(&player);
  RtlAudioResetOutputRecovery();
  RtlSetSpcPlayer(nullptr);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(locked) << "the player is reset under the audio lock";
  f.dsp->s.ring_read = f.dsp->s.ring_write;
  f.const_fill(3000, 0);
  std::vector<int16_t> blk(2 * 4);
  RtlRenderAudio(blk.data(), 4, 2);
  for (int16_t v : blk) EXPECT_EQ(v, 0) << "no fade from the old anchor";
  RtlRenderAudioResetState();
}

}  // namespace

#include <chrono>
#include <cstdio>
#include <thread>

#include "machine/msu1.h"
#include "tests/support/test_support.h"

namespace {

TEST(Render, Rate44100ConsumesItsShare) {
  RenderFix f(44100);
  f.produce(2136);
  std::vector<int16_t> out(2 * 1000);
  RtlRenderAudio(out.data(), 1000, 2);
  EXPECT_EQ(f.dsp->s.ring_read, 726u);  // trunc(1000 x 32040 / 44100)
}

// The MSU-1 track is added on top of the resampled S-DSP output.
TEST(Render, MsuTrackIsMixedIntoTheBlock) {
  std::string dir = test_temp_dir("render_msu");
  ASSERT_FALSE(dir.empty());
  std::string base = dir + "/pack";
  FILE *t = fopen((base + "-1.pcm").c_str(), "wb");
  ASSERT_TRUE(t);
  for (int k = 0; k < 4000; k++) {
    int16_t v[2] = {1000, -1000};
    fwrite(v, 2, 2, t);
  }
  fclose(t);
  setenv("ZORVANE_MSU1", base.c_str(), 1);
  msu1_init();
  RenderFix f(44100);  // the MSU-1 mixer follows the device rate: step 1
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  for (int i = 0; i < 2000 && (msu1_read(0x2000) & 0x40); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  msu1_write(0x2007, 0x03);
  for (int i = 0; i < 2000 && msu1_buffered_frames() < 3000; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.const_fill(2136, 500);
  std::vector<int16_t> out(2 * 200);
  RtlRenderAudio(out.data(), 200, 2);
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(out[2 * i], 1500) << i;
    ASSERT_EQ(out[2 * i + 1], 500 - 1000) << i;
  }
  msu1_write(0x2007, 0);
  unsetenv("ZORVANE_MSU1");
  msu1_init();
  test_remove_tree(dir);
}

}  // namespace
