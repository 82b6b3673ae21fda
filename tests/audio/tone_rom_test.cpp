// The project's sound test ROM: its SPC700 driver uploaded through the IPL
// handshake plays a steady 500.625 Hz square wave; rendered at 48000 Hz the
// pitch and level must come out right. Once without the 65816 side (the test
// plays the CPU's part of the handshake), once with the whole ROM on the
// interpreter against the machine's bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "machine/spc.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/interp816.h"
#include "tests/audio/tone_analysis.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kToneHz = 32040.0 / 64.0;

std::vector<uint8_t> read_rom() { return test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc"); }

// Steps the APU until the SPC700 shows `v` on port 0 (or the budget ends).
bool wait_port0(Apu *apu, uint8_t v, int budget = 200000) {
  for (int i = 0; i < budget; i++) {
    if (apu->spc_to_cpu[0] == v) return true;
    apu_cycle(apu);
  }
  return false;
}

// Runs the APU a number of emulated frames and renders each frame's audio
// at 48000 Hz. The ring is primed so that it holds the renderer's target
// fill (2136 frames) when a block is rendered after each frame's 534 new
// ones: the steering ratio then stays at 1 and the pitch is exact.
std::vector<int16_t> render_frames(Apu *apu, int frames) {
  audio_set_output_ring(apu->dsp);
  RtlSetAudioOutputRate(48000);
  RtlRenderAudioResetState();
  dsp_advance(apu->dsp, dsp_available(apu->dsp));
  while (dsp_available(apu->dsp) < 2136 - 534) apu_cycle(apu);
  std::vector<int16_t> all;
  std::vector<int16_t> blk(2 * 800);
  for (int f = 0; f < frames; f++) {
    for (int c = 0; c < 17088; c++) apu_cycle(apu);
    RtlRenderAudio(blk.data(), 800, 2);
    all.insert(all.end(), blk.begin(), blk.end());
  }
  return all;
}

void expect_tone(const std::vector<int16_t> &lr) {
  ToneStats st = tone_stats(lr, 48000);
  EXPECT_NEAR(st.hz, kToneHz, 2.0);
  // A square of +-7168 through gain 2032/2048, volume 127/64 and main
  // volume 127/128: about 14000, a little less where interpolation rounds.
  EXPECT_GT(st.rms, 12500);
  EXPECT_LT(st.rms, 14500);
  EXPECT_GT(st.peak, 13500);
  EXPECT_LE(st.peak, 14500);
  // Both channels carry it.
  double diff = 0;
  for (size_t i = 0; i < lr.size(); i += 2) diff += std::abs(lr[i] - lr[i + 1]);
  EXPECT_LT(diff / (lr.size() / 2), 1.0);
}

TEST(ToneRom, DriverUploadedThroughIplPlaysTone) {
  std::vector<uint8_t> rom = read_rom();
  ASSERT_GT(rom.size(), 0x4000u) << "audio_tone.sfc was not built";
  size_t len = rom[0x4000] | rom[0x4001] << 8;
  ASSERT_GT(len, 0u);
  ASSERT_LE(0x4002 + len, rom.size());
  const uint8_t *img = &rom[0x4002];

  Apu *apu = apu_init();
  apu_reset(apu);
  ASSERT_TRUE(wait_port0(apu, 0xAA));
  // The CPU's side of the handshake.
  apu->cpu_to_spc[2] = 0x00, apu->cpu_to_spc[3] = 0x02, apu->cpu_to_spc[1] = 1, apu->cpu_to_spc[0] = 0xCC;
  ASSERT_TRUE(wait_port0(apu, 0xCC));
  for (size_t i = 0; i < len; i++) {
    apu->cpu_to_spc[1] = img[i];
    apu->cpu_to_spc[0] = (uint8_t)i;
    ASSERT_TRUE(wait_port0(apu, (uint8_t)i)) << "byte " << i;
  }
  apu->cpu_to_spc[2] = 0x00, apu->cpu_to_spc[3] = 0x02, apu->cpu_to_spc[1] = 0;
  apu->cpu_to_spc[0] = (uint8_t)(len + 2) ? (uint8_t)(len + 2) : 1;
  ASSERT_TRUE(wait_port0(apu, apu->cpu_to_spc[0]));
  ASSERT_TRUE(wait_port0(apu, 0x55)) << "driver did not start";
  EXPECT_EQ(memcmp(&apu->aram[0x0200], img, len), 0);

  expect_tone(render_frames(apu, 60));
  audio_set_output_ring(nullptr);
  apu_free(apu);
}

// The whole ROM on the interpreter. Without the runtime the machine writes
// ports at once; this rig advances the APU with the CPU's cycles
// (8 master clocks a cycle, 17088 APU cycles per 357368 master clocks).
struct Rig : TestMachine {
  double debt = 0;
  ~Rig() { test_machine_free(this); }
};

TEST(ToneRom, WholeRomOnInterpreterPlaysTone) {
  std::vector<uint8_t> rom = read_rom();
  ASSERT_FALSE(rom.empty());
  Rig r;
  ASSERT_EQ(test_machine_boot(&r, rom.data(), rom.size()), 1);
  Apu *apu = r.snes->apu;
  ASSERT_TRUE(apu);
  int steps = 0;
  while (r.wram[0x0106] == 0 && steps < 20000000) {
    int c = interp816_runOpcode(r.cpu);
    steps++;
    r.debt += c * 8 * (17088.0 / 357368.0);
    while (r.debt >= 1) {
      apu_cycle(apu);
      r.debt -= 1;
    }
    if (r.cpu->stopped) break;
  }
  ASSERT_EQ(r.wram[0x0106], 0x01) << "ROM never saw the driver start";
  EXPECT_EQ(r.wram[0x0110] | r.wram[0x0111] << 8, 0x0209);
  expect_tone(render_frames(apu, 60));
  audio_set_output_ring(nullptr);
}

}  // namespace
