// `romrun --wav` on the sound test ROM: the whole road from the game's port
// writes through the runtime's pacing to the 48000 Hz output, checked for
// pitch and level in the WAV it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/audio/tone_analysis.h"
#include "tests/support/test_support.h"

namespace {

uint32_t le32(const uint8_t *p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

TEST(RomrunWav, ToneRomWritesSteadyTone) {
  std::string romrun = std::string(ZORVANE_BINARY_DIR) + "/bin/romrun";
  std::string rom = std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc";
  ASSERT_EQ(access(romrun.c_str(), X_OK), 0) << "romrun not built";
  char tmpl[] = "/tmp/romrun_wav_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string cmd = "'" + romrun + "' --frames 180 --wav '" + tmpl + "' '" + rom + "' > /dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<uint8_t> wav = test_read_file(tmpl);
  unlink(tmpl);
  ASSERT_FALSE(wav.empty());
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string((char *)wav.data(), 4), "RIFF");
  EXPECT_EQ(std::string((char *)wav.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(&wav[24]), 48000u);
  EXPECT_EQ(wav[22], 2);
  EXPECT_EQ(le32(&wav[40]), 180u * 800 * 4);
  ASSERT_EQ(wav.size(), 44 + 180u * 800 * 4);
  // Skip the first second (ring priming and the driver upload).
  std::vector<int16_t> lr;
  for (size_t i = 44 + 60 * 800 * 4; i + 1 < wav.size(); i += 2) lr.push_back((int16_t)(wav[i] | wav[i + 1] << 8));
  ToneStats st = tone_stats(lr, 48000);
  EXPECT_NEAR(st.hz, 32040.0 / 64.0, 2.0);
  EXPECT_GT(st.rms, 12500);
  EXPECT_LT(st.rms, 14500);
  EXPECT_LE(st.peak, 14500);
}

TEST(RomrunWav, UnwritablePathFails) {
  std::string romrun = std::string(ZORVANE_BINARY_DIR) + "/bin/romrun";
  std::string rom = std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc";
  std::string cmd = "'" + romrun + "' --frames 2 --wav /nonexistent-dir/x.wav '" + rom + "' > /dev/null 2>&1";
  EXPECT_NE(system(cmd.c_str()), 0);
}

}  // namespace
