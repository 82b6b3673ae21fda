// The vertical-blank fast-forward of the bridge's quiescent runs, on the
// diagnostics ROM's poll loop at $C0:849E (LDA $4212 / BPL, then
// LDA $4212 / BMI), with no deadline: the runs end at the ROM's WAI once it
// has counted the blanks the test asks for at $7E:0020.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/snes.h"
#include "machine/state_stream.h"
#include "runtime/common_rtl_audio.h"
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

// ZORVANE_NO_VBLANK_FF is read once per process, so each setting runs this
// in a child. The child runs to the sixth blank with the switch as the
// environment has it and catches the APU up to the CPU; then it runs the APU
// on to one fixed APU cycle, so runs that reached the WAI a few cycles apart
// are compared at the same moment. It writes the instruction count, the
// jumps taken, the CPU and APU clocks at the WAI, work RAM and the APU's
// whole state to ZORVANE_TEST_VFF_OUT.
TEST_F(VblankFastForward, DISABLED_RunUnderTheEnvironment) {
  const char *out = getenv("ZORVANE_TEST_VFF_OUT");
  ASSERT_NE(out, nullptr);
  interp_bridge_set_vblank_ff(-1);
  boot();
  InterpBridgeStats s0, s1;
  interp_bridge_stats(&s0);
  run_to_blank(reset_vector(), 6);
  interp_bridge_stats(&s1);
  const uint64_t at_wai = g_cpu.master;
  const uint64_t compare_at = 120000;  // APU cycles, a little past the sixth blank
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  const uint64_t apu_at_wai = g_snes->apu->apu_clock;
  ASSERT_LT(apu_at_wai, compare_at);
  apu_runCycles(g_snes->apu, compare_at - apu_at_wai);
  RtlApuUnlock();
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  apu_saveload(g_snes->apu, (StateStream *)&m);
  std::vector<uint8_t> apu(m.pos);
  state_stream_mem_init(&m, apu.data(), apu.size(), true);
  apu_saveload(g_snes->apu, (StateStream *)&m);
  FILE *f = fopen(out, "wb");
  ASSERT_NE(f, nullptr);
  fprintf(f, "%llu %llu %llu %llu %zu\n", (unsigned long long)(s1.instructions - s0.instructions),
          (unsigned long long)(s1.vff_fires - s0.vff_fires), (unsigned long long)at_wai, (unsigned long long)apu_at_wai,
          apu.size());
  fwrite(g_ram, 1, kSnesWramSize, f);
  fwrite(apu.data(), 1, apu.size(), f);
  fclose(f);
}

struct ChildRun {
  unsigned long long instructions = 0, fires = 0, master = 0, apu_clock = 0;
  std::vector<uint8_t> wram, apu;
};

// Runs the child with `env` (switches for `env`), or fails.
bool run_child(const std::string &env, ChildRun *r) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  std::string dir = test_temp_dir("vff_env");
  if (dir.empty()) return false;
  std::string file = dir + "/run.bin";
  std::string cmd = "env -u ZORVANE_NO_VBLANK_FF ZORVANE_TEST_VFF_OUT='" + file + "' " + env + " '" + self +
                    "' --gtest_also_run_disabled_tests --gtest_filter=VblankFastForward.DISABLED_RunUnderTheEnvironment "
                    "> /dev/null 2>&1";
  int rc = system(cmd.c_str());
  std::vector<uint8_t> bytes = test_read_file(file);
  test_remove_tree(dir);
  if (rc != 0) return false;
  size_t nl = 0;
  while (nl < bytes.size() && bytes[nl] != '\n') nl++;
  if (nl == bytes.size()) return false;
  std::string head(bytes.begin(), bytes.begin() + (long)nl);
  size_t apu_size = 0;
  if (sscanf(head.c_str(), "%llu %llu %llu %llu %zu", &r->instructions, &r->fires, &r->master, &r->apu_clock,
             &apu_size) != 5)
    return false;
  if (bytes.size() != nl + 1 + kSnesWramSize + apu_size) return false;
  r->wram.assign(bytes.begin() + (long)nl + 1, bytes.begin() + (long)(nl + 1 + kSnesWramSize));
  r->apu.assign(bytes.begin() + (long)(nl + 1 + kSnesWramSize), bytes.end());
  return true;
}

// With ZORVANE_NO_VBLANK_FF set the run takes no jump; without it (or at
// "0") the jumps end in the same work RAM after far fewer instructions, with
// the APU as far along as the plain run's and in the same state at the same
// APU cycle. The WAI comes at most one poll pass (48 master cycles, about 2
// APU cycles) apart: a jump lands at another phase of the poll loop than the
// plain run's passes.
TEST(VblankFastForwardSwitch, NoVblankFfTurnsTheJumpsOffAndTheyChangeNothing) {
  ChildRun off, on, zero;
  ASSERT_TRUE(run_child("ZORVANE_NO_VBLANK_FF=1", &off));
  ASSERT_TRUE(run_child("", &on));
  ASSERT_TRUE(run_child("ZORVANE_NO_VBLANK_FF=0", &zero));
  EXPECT_EQ(off.fires, 0u);
  EXPECT_GT(on.fires, 0u);
  EXPECT_EQ(zero.fires, on.fires) << "\"0\" leaves the fast-forward on";
  EXPECT_LT(on.instructions * 20, off.instructions) << "with " << on.instructions << " without " << off.instructions;
  EXPECT_TRUE(on.wram == off.wram) << "work RAM differs";
  EXPECT_TRUE(on.apu == off.apu) << "APU state differs";
  EXPECT_LE(on.master > off.master ? on.master - off.master : off.master - on.master, 48u);
  EXPECT_LE(on.apu_clock > off.apu_clock ? on.apu_clock - off.apu_clock : off.apu_clock - on.apu_clock, 3u)
      << "APU cycles at the WAI: with " << on.apu_clock << " without " << off.apu_clock;
  EXPECT_TRUE(zero.wram == on.wram && zero.apu == on.apu);
}

}  // namespace
