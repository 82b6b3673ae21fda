// Mod sound voices over the sound test ROM, through the runtime: the ROM's
// 500 Hz square runs frame by frame, a 1 kHz sine clip is played on top at
// 48000 Hz and re-pitched, and the rendered WAV is measured with sox in
// narrow bands. A looping voice outlives its clip; a save-state load and a
// console reset cut the voices at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/snes.h"
#include "mods/mod_audio.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/common_rtl_state.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = test_game_info("mod_voice");
constexpr int kRate = 48000, kBlock = 800;  // one emulated frame of output

// Runs frames and renders each one's audio the way romrun --wav does:
// silence until the S-DSP ring holds the renderer's target fill, then one
// 800-frame block per emulated frame.
struct Session {
  std::vector<int16_t> wav;  // interleaved stereo, every rendered frame
  bool primed = false;
  void frames(int n) {
    std::vector<int16_t> block(2 * kBlock);
    for (int i = 0; i < n; i++) {
      RtlRunFrame(0);
      Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
      if (!primed && dsp && dsp_available(dsp) >= 2136) {
        RtlApuLock();
        dsp_trimSamples(dsp, 2136);
        RtlApuUnlock();
        primed = true;
      }
      if (primed) RtlRenderAudio(block.data(), kBlock, 2);
      else std::fill(block.begin(), block.end(), 0);
      wav.insert(wav.end(), block.begin(), block.end());
    }
  }
  double seconds() const { return wav.size() / 2.0 / kRate; }
};

bool write_wav(const std::string &path, const std::vector<int16_t> &lr) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  auto le32 = [&](uint32_t v) { uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; fwrite(b, 1, 4, f); };
  auto le16 = [&](uint16_t v) { uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)}; fwrite(b, 1, 2, f); };
  uint32_t data = (uint32_t)(lr.size() * 2);
  fwrite("RIFF", 1, 4, f), le32(36 + data), fwrite("WAVEfmt ", 1, 8, f), le32(16), le16(1), le16(2);
  le32(kRate), le32(kRate * 4), le16(4), le16(16), fwrite("data", 1, 4, f), le32(data);
  for (int16_t s : lr) le16((uint16_t)s);
  return fclose(f) == 0;
}

// sox's statistics of the left channel between `from` and `from + len`
// seconds, through a band-pass of lo..hi Hz (50 Hz transition bands).
struct Band {
  double rms = -1, hz = -1;
};
Band sox_band(const std::string &wav, double from, double len, int lo, int hi) {
  char cmd[512];
  snprintf(cmd, sizeof cmd, "sox '%s' -n remix 1 trim %.4f %.4f sinc -t 50 %d-%d stat 2>&1", wav.c_str(), from, len, lo, hi);
  Band b;
  FILE *p = popen(cmd, "r");
  if (!p) return b;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    double v;
    if (sscanf(line, "RMS amplitude: %lf", &v) == 1) b.rms = v;
    if (sscanf(line, "RMS     amplitude: %lf", &v) == 1) b.rms = v;
    if (sscanf(line, "Rough   frequency: %lf", &v) == 1) b.hz = v;
  }
  pclose(p);
  return b;
}

// In-process energy at one frequency (Goertzel) of the left channel of
// the frames [from, from + n), as an amplitude.
double tone_amplitude(const std::vector<int16_t> &lr, size_t from, size_t n, double hz) {
  double w = 2 * M_PI * hz / kRate, c = 2 * cos(w), s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; i++) {
    double s0 = lr[2 * (from + i)] + c * s1 - s2;
    s2 = s1, s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * sqrt(power > 0 ? power : 0) / n;
}

struct ModVoiceOverToneRom : ::testing::Test {
  Session ses;
  int clip = 0;
  std::vector<int16_t> sine;
  void SetUp() override {
    for (int id = 1; id <= 64; id++) snes_mod_audio_unregister(id);
    std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc");
    ASSERT_FALSE(rom.empty()) << "audio_tone.sfc was not built";
    ASSERT_NE(test_game_boot(&kGame, rom), nullptr);
    RtlSetAudioOutputRate(kRate);
    RtlRenderAudioResetState();
    // One second of a 1 kHz sine at 32000 Hz, amplitude 6000.
    sine.resize(32000);
    for (int i = 0; i < 32000; i++) sine[i] = (int16_t)lround(6000 * sin(2 * M_PI * 1000.0 * i / 32000.0));
    clip = snes_mod_audio_register_pcm_s16(sine.data(), 32000, 32000, 1);
    ASSERT_EQ(clip, 1);
    ses.frames(90);  // driver upload, ring priming, a steady tone
    ASSERT_TRUE(ses.primed);
  }
  void TearDown() override { snes_mod_audio_unregister(clip); }
};

TEST_F(ModVoiceOverToneRom, ClipAtOneThenTwoKilohertzMeasuredBySox) {
  const double t_plain = ses.seconds();
  ses.frames(30);  // 0.5 s of the ROM alone
  const double t_clip = ses.seconds();
  int h = snes_mod_audio_play_voice(clip, 100);
  ASSERT_NE(h, 0);
  ses.frames(30);  // half the clip at 1 kHz
  ASSERT_EQ(snes_mod_audio_set_voice_pitch(h, 2048), 1);
  const double t_fast = ses.seconds();
  ses.frames(12);  // 0.2 s of the remaining 0.25 s at 2 kHz
  EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
  ses.frames(6);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0) << "the one-shot clip ran out";
  const double t_after = ses.seconds();
  ses.frames(30);

  char tmpl[] = "/tmp/mod_voice_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string path = std::string(tmpl) + ".wav";
  rename(tmpl, path.c_str());
  ASSERT_TRUE(write_wav(path, ses.wav));
  // The ROM's tone is there throughout.
  Band rom_tone = sox_band(path, t_plain + 0.05, 0.4, 450, 550);
  // The square's fundamental: 4/pi of its 14000 level, as an RMS.
  EXPECT_GT(rom_tone.rms, 0.3) << "the 500 Hz square";
  EXPECT_LT(rom_tone.rms, 0.45) << "the 500 Hz square";
  EXPECT_NEAR(rom_tone.hz, 500.6, 15);
  Band before = sox_band(path, t_plain + 0.05, 0.4, 900, 1100);
  Band one_k = sox_band(path, t_clip + 0.05, 0.4, 900, 1100);
  Band two_k_early = sox_band(path, t_clip + 0.05, 0.4, 1900, 2100);
  Band two_k = sox_band(path, t_fast + 0.03, 0.15, 1900, 2100);
  Band one_k_late = sox_band(path, t_fast + 0.03, 0.15, 900, 1100);
  Band after_1k = sox_band(path, t_after + 0.05, 0.4, 900, 1100);
  Band after_2k = sox_band(path, t_after + 0.05, 0.4, 1900, 2100);
  unlink(path.c_str());
  printf("sox: rom %.4f@%.0f Hz, clip %.4f@%.0f Hz, re-pitched %.4f@%.0f Hz\n", rom_tone.rms, rom_tone.hz,
         one_k.rms, one_k.hz, two_k.rms, two_k.hz);
  // 6000 / 32768 peak is an RMS of about 0.13.
  EXPECT_GT(one_k.rms, 0.09);
  EXPECT_LT(one_k.rms, 0.16);
  EXPECT_NEAR(one_k.hz, 1000, 20);
  EXPECT_LT(before.rms, 0.01) << "no 1 kHz before the clip";
  EXPECT_LT(two_k_early.rms, 0.01);
  EXPECT_GT(two_k.rms, 0.09);
  EXPECT_LT(two_k.rms, 0.16);
  EXPECT_NEAR(two_k.hz, 2000, 40);
  EXPECT_LT(one_k_late.rms, 0.01) << "the re-pitched voice left 1 kHz";
  EXPECT_LT(after_1k.rms, 0.01) << "silent once the clip ended";
  EXPECT_LT(after_2k.rms, 0.01) << "silent once the clip ended";
}

TEST_F(ModVoiceOverToneRom, LoopingVoiceOutlivesItsClip) {
  int h = snes_mod_audio_play_loop(clip, 100, 0, 0);
  ASSERT_NE(h, 0);
  size_t start = ses.wav.size() / 2;
  ses.frames(120);  // two seconds over a one-second clip
  EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
  size_t late = start + (size_t)(1.6 * kRate);
  EXPECT_GT(tone_amplitude(ses.wav, late, 9600, 1000), 5000);
  snes_mod_audio_stop_voice(h);
  size_t end = ses.wav.size() / 2;
  ses.frames(10);
  EXPECT_LT(tone_amplitude(ses.wav, end, 8000, 1000), 100);
}

// A save-state load from memory and a console reset each cut the voices
// before the next block and count once in the reset generation.
TEST_F(ModVoiceOverToneRom, StateLoadAndResetCutTheClip) {
  std::vector<uint8_t> snap(4 << 20);
  size_t len = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(len, 0u);
  struct Step {
    const char *name;
    void (*act)(const std::vector<uint8_t> &, size_t);
  } steps[] = {
      {"state load", [](const std::vector<uint8_t> &s, size_t n) { ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.data(), n)); }},
      {"reset", [](const std::vector<uint8_t> &, size_t) { RtlReset(1); }},
  };
  // The ROM's square alone, over 100 ms windows: its leakage into the
  // 1 kHz measure is the floor.
  size_t base = ses.wav.size() / 2;
  ses.frames(6);
  const double floor = tone_amplitude(ses.wav, base, 4800, 1000);
  EXPECT_LT(floor, 300);
  for (const Step &st : steps) {
    int h = snes_mod_audio_play_loop(clip, 100, 0, 0);
    ASSERT_NE(h, 0);
    size_t on = ses.wav.size() / 2;
    ses.frames(10);
    EXPECT_GT(tone_amplitude(ses.wav, on + 800, 4800, 1000), 5000) << st.name;
    uint32_t gen = snes_mod_audio_reset_generation();
    st.act(snap, len);
    EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1) << st.name;
    EXPECT_EQ(snes_mod_audio_voice_active(h), 0) << st.name;
    EXPECT_EQ(snes_mod_audio_busy_voices(), 0) << st.name;
    size_t cut = ses.wav.size() / 2;
    ses.frames(6);
    EXPECT_LT(tone_amplitude(ses.wav, cut, 4800, 1000), floor + 150) << st.name << ": the next blocks are without the clip";
    EXPECT_EQ(snes_mod_audio_clip_bytes(), 64000u) << st.name << ": the clip stays registered";
    ses.frames(30);
  }
}

}  // namespace
