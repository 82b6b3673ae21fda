// The vertical-blank fast-forward of the bridge's quiescent runs, on the
// diagnostics ROM's poll loop at $C0:849E (LDA $4212 / BPL, then
// LDA $4212 / BMI), with no deadline: the runs end at the ROM's WAI once it
// has counted the blanks the test asks for at $7E:0020.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = GameRtlInfo("vff-test");

struct Fire {
  unsigned pc, v, h;
  unsigned long long m, d, target, skip;
};

class VblankFastForward : public ::testing::Test {
 protected:
  std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/runtime_diag.sfc");

  void SetUp() override {
    setenv("ZORVANE_VFF_LOG", "1", 1);
    ASSERT_FALSE(rom.empty()) << "runtime_diag.sfc was not built";
  }
  void TearDown() override { interp_bridge_set_vblank_ff(-1); }

  void boot() {
    GameSessionReset();
    interp_bridge_set_idle_detection(1);
    interp_bridge_set_step_cap(0);
    interp_bridge_set_master_deadline(0);
    interp_bridge_lle_took_wai();
    ASSERT_TRUE(test_mods_clear_hooks());
    RtlRegisterGame(&kGame);
    ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
    snes_frame_counter = 11;  // past the start-up frames
    g_cpu.E = g_cpu.I = g_cpu.M = g_cpu.Xf = 1;
    cpu_state_pack_p(&g_cpu);
  }

  // One quiescent run without a deadline from pc24 until the ROM's WAI.
  void run_to_blank(uint32_t pc24, uint16_t limit) {
    g_ram[0x20] = (uint8_t)limit;
    g_ram[0x21] = (uint8_t)(limit >> 8);
    ASSERT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc24), 1);
    ASSERT_EQ(interp_bridge_lle_took_wai(), 1) << "the run ended at the ROM's WAI";
    ASSERT_EQ(g_ram[0x10] | g_ram[0x11] << 8, limit);
  }

  static std::vector<Fire> fires(const std::string &log, int *entries) {
    std::vector<Fire> out;
    std::istringstream in(log);
    std::string line;
    *entries = 0;
    while (std::getline(in, line)) {
      if (line.rfind("[VFF] entry f=11 pc=", 0) == 0) ++*entries;
      Fire f;
      int frame;
      if (sscanf(line.c_str(), "[VFF] fire f=%d pc=%x m=%llu v=%u h=%u d=%llu target=%llu skip=%llu", &frame, &f.pc,
                 &f.m, &f.v, &f.h, &f.d, &f.target, &f.skip) == 8)
        out.push_back(f);
    }
    return out;
  }
};

uint16_t reset_vector() { return (uint16_t)(snes_read(g_snes, 0xFFFC) | snes_read(g_snes, 0xFFFD) << 8); }

TEST_F(VblankFastForward, EndsWithTheSameWorkRamAfterFarFewerInstructions) {
  InterpBridgeStats a0, a1, b0, b1;
  interp_bridge_set_vblank_ff(0);
  boot();
  interp_bridge_stats(&a0);
  run_to_blank(reset_vector(), 6);
  interp_bridge_stats(&a1);
  std::vector<uint8_t> plain(g_ram, g_ram + kSnesWramSize);
  EXPECT_EQ(a1.vff_fires, a0.vff_fires) << "switched off";

  interp_bridge_set_vblank_ff(1);
  boot();
  interp_bridge_stats(&b0);
  testing::internal::CaptureStderr();
  run_to_blank(reset_vector(), 6);
  std::string log = testing::internal::GetCapturedStderr();
  interp_bridge_stats(&b1);
  EXPECT_EQ(0, memcmp(plain.data(), g_ram, kSnesWramSize)) << "work RAM differs from the plain run";
  uint64_t plain_n = a1.instructions - a0.instructions, ff_n = b1.instructions - b0.instructions;
  EXPECT_LT(ff_n * 20, plain_n) << "plain " << plain_n << " fast " << ff_n;
  EXPECT_GE(b1.vff_fires - b0.vff_fires, 6u * 2 - 1) << "about one jump per wait for and out of each blank";
  EXPECT_GT(b1.vff_slices - b0.vff_slices, b1.vff_fires - b0.vff_fires) << "a jump over most of a frame takes 2 slices";
  EXPECT_LE(b1.vff_max_slice, 188220u);
  EXPECT_GT(b1.vff_max_slice, 0u);
  int entries = 0;
  std::vector<Fire> f = fires(log, &entries);
  EXPECT_EQ((uint64_t)f.size(), b1.vff_fires - b0.vff_fires);
  EXPECT_EQ((size_t)entries, f.size()) << "one entry line before each fire";
}

TEST_F(VblankFastForward, JumpsToJustBeforeTheLineItWaitsFor) {
  interp_bridge_set_vblank_ff(1);
  boot();
  testing::internal::CaptureStderr();
  run_to_blank(reset_vector(), 4);
  std::string log = testing::internal::GetCapturedStderr();
  int entries = 0;
  std::vector<Fire> f = fires(log, &entries);
  ASSERT_FALSE(f.empty()) << log;
  int bpl = 0, bmi = 0;
  for (const Fire &x : f) {
    // Whole passes of 42 master cycles, stopping within the last pass
    // before the line: line 225 for BPL, the frame's end for BMI.
    EXPECT_EQ(x.target - x.m, x.skip * 42);
    EXPECT_GE(x.d - x.skip * 42, 1u);
    EXPECT_LE(x.d - x.skip * 42, 42u);
    if (x.pc == 0xC0849E) {
      bpl++;
      EXPECT_GE(x.v, 1u);
      EXPECT_LE(x.v, 224u);
      EXPECT_EQ(x.d, (225ull - x.v) * 1364 - x.h);
    } else {
      EXPECT_EQ(x.pc, 0xC084A3u);
      bmi++;
      EXPECT_GE(x.v, 225u);
      EXPECT_LE(x.v, 261u);
      EXPECT_EQ(x.d, (262ull - x.v) * 1364 - x.h);
    }
  }
  EXPECT_GE(bpl, 3);
  EXPECT_GE(bmi, 3);
  // After the last run the beam stands where the ROM's WAI left it, in the
  // frame after the last blank's end.
  EXPECT_LT(g_snes->vPos, 225);
}

TEST_F(VblankFastForward, StopsBeforeAnEnabledVerticalIrqLine) {
  interp_bridge_set_vblank_ff(1);
  boot();
  run_to_blank(reset_vector(), 1);
  // The interrupt stays masked (I = 1): the line is only a stop for the jump.
  g_snes->vIrqEnabled = 1;
  g_snes->vTime = 100;
  testing::internal::CaptureStderr();
  run_to_blank(0xC0849E, 3);
  std::string log = testing::internal::GetCapturedStderr();
  int entries = 0;
  int to_irq = 0, to_blank = 0;
  for (const Fire &x : fires(log, &entries)) {
    if (x.pc != 0xC0849E) continue;
    if (x.v < 100) {
      EXPECT_EQ(x.d, (100ull - x.v) * 1364 - x.h);
      to_irq++;
    } else {
      EXPECT_EQ(x.d, (225ull - x.v) * 1364 - x.h);
      to_blank++;
    }
  }
  EXPECT_GE(to_irq, 1);
  EXPECT_GE(to_blank, 1);
}

TEST_F(VblankFastForward, NeverRunsWithADeadlineNorInTheFirstFrames) {
  interp_bridge_set_vblank_ff(1);
  boot();
  InterpBridgeStats s0, s1;
  interp_bridge_stats(&s0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; i++) RtlRunFrame(0);  // the frame driver always sets a deadline
  std::string log = testing::internal::GetCapturedStderr();
  interp_bridge_stats(&s1);
  EXPECT_EQ(s1.vff_fires, s0.vff_fires);
  EXPECT_EQ(log.find("[VFF]"), std::string::npos);
  EXPECT_GT(g_ram[0x10] | g_ram[0x11] << 8, 10) << "the poll loop ran";

  boot();
  snes_frame_counter = 10;
  interp_bridge_stats(&s0);
  run_to_blank(reset_vector(), 2);
  interp_bridge_stats(&s1);
  EXPECT_EQ(s1.vff_fires, s0.vff_fires) << "frame counter 10";
}

}  // namespace
