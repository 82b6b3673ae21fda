// The audio callback's fill: priming from the S-DSP ring, underflow
// silence, the volume mix, and the block and configuration arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "host/host_audio.h"
#include "host/pzt_config.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "runtime/common_rtl_audio.h"

namespace {

TEST(HostAudioMath, FramesPerBlockAndVolume) {
  struct {
    int rate, frames;
  } blocks[] = {{48000, 800}, {44100, 735}, {32000, 533}, {11025, 184}};
  for (auto &b : blocks) EXPECT_EQ(HostAudio_FramesPerBlock(b.rate), b.frames) << b.rate;
  struct {
    int percent, mixer;
  } vols[] = {{0, 0}, {100, 128}, {50, 64}, {5, 6}, {150, 128}, {-5, 0}};
  for (auto &v : vols) EXPECT_EQ(HostAudio_MixerVolume(v.percent), v.mixer) << v.percent;
}

TEST(HostAudioMath, ConfigClamps) {
  struct {
    uint16_t freq;
    uint8_t channels;
    uint16_t samples;
    uint16_t want_freq;
    uint8_t want_channels;
    uint16_t want_samples;
  } cases[] = {
      {8000, 2, 512, 44100, 2, 512},   {48000, 1, 1024, 48000, 1, 1024}, {48001, 0, 0, 44100, 2, 2048},
      {11025, 3, 1000, 11025, 2, 2048}, {32000, 2, 1, 32000, 2, 1},
  };
  for (auto &c : cases) {
    g_config.audio_freq = c.freq;
    g_config.audio_channels = c.channels;
    g_config.audio_samples = c.samples;
    HostAudio_ClampConfig();
    EXPECT_EQ(g_config.audio_freq, c.want_freq);
    EXPECT_EQ(g_config.audio_channels, c.want_channels);
    EXPECT_EQ(g_config.audio_samples, c.want_samples);
  }
}

struct HostAudioFill : ::testing::Test {
  uint8_t aram[0x10000] = {};
  Dsp *dsp = nullptr;
  void SetUp() override {
    dsp = dsp_init(aram);
    ASSERT_NE(dsp, nullptr);
    dsp_reset(dsp);
    audio_set_output_ring(dsp);
    RtlSetAudioOutputRate(32040);
    HostAudio_SetupBlock(32040);  // 534-frame blocks
    HostAudio_SetVolumePercent(100);
  }
  void TearDown() override {
    audio_set_output_ring(nullptr);
    dsp_free(dsp);
  }
  void Produce(uint32_t frames, int16_t l, int16_t r) {
    RtlApuLock();
    uint32_t w = dsp_output_ring_write(dsp);
    for (uint32_t i = 0; i < frames; i++, w++) {
      dsp->s.ring[(w % kDspRingFrames) * 2] = l;
      dsp->s.ring[(w % kDspRingFrames) * 2 + 1] = r;
    }
    dsp_output_ring_set_write(dsp, w);
    RtlApuUnlock();
  }
  std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(frames * 2, 77);
    HostAudio_Fill((uint8_t *)out.data(), frames * 4);
    return out;
  }
};

TEST_F(HostAudioFill, SilenceUntilPrimedThenRendersUntilDrained) {
  Produce(2000, 1000, -1000);  // not above 2135: silence, ring untouched
  std::vector<int16_t> out = Pull(534);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(g_audio_primed, 0);
  EXPECT_EQ(dsp_available(dsp), 2000u);

  Produce(200, 1000, -1000);  // 2200 frames: the next block renders
  out = Pull(534);
  EXPECT_EQ(g_audio_primed, 1);
  EXPECT_LT(dsp_available(dsp), 2200u - 400u);
  EXPECT_EQ(out[100 * 2], 1000);
  EXPECT_EQ(out[100 * 2 + 1], -1000);
  // Primed: keeps rendering below the threshold, down to a nearly empty ring.
  for (int i = 0; i < 8 && g_audio_primed; i++) Pull(534);
  EXPECT_EQ(g_audio_primed, 0);
  EXPECT_LE(dsp_available(dsp), 3u);
}

TEST_F(HostAudioFill, VolumeMixAndPartialBlocks) {
  Produce(4000, 1000, -1000);
  HostAudio_SetVolumePercent(0);
  std::vector<int16_t> out = Pull(100);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  HostAudio_SetVolumePercent(50);
  out = Pull(100);  // rest of the same block, at half volume
  EXPECT_NEAR(out[10], 500, 2);
  EXPECT_NEAR(out[11], -500, 2);
  uint32_t before = dsp_available(dsp);
  Pull(300);  // still inside the first 534-frame block: nothing new taken
  EXPECT_EQ(dsp_available(dsp), before);
  HostAudio_Flush();  // drops the rest of the block
  Pull(1);
  EXPECT_LT(dsp_available(dsp), before);
}

}  // namespace
