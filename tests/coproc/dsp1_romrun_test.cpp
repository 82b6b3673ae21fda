// The DSP-1 suite ROMs through romrun: on both boards every row passes
// with the built-in back end (no firmware here), both runs read the same
// outputs, and a state saved part way continues the plain run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string rom(const char *name) { return std::string(ZORVANE_TEST_ROM_DIR) + "/" + name + ".sfc"; }
std::string temp(const std::string &name) { return std::string(::testing::TempDir()) + "/" + name; }

class Dsp1Romrun : public testing::TestWithParam<const char *> {};

TEST_P(Dsp1Romrun, EveryRowPasses) {
  std::string wram = temp(std::string(GetParam()) + ".wram");
  RomrunResult r = run("--frames 10 --dump-wram " + wram + " " + rom(GetParam()));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[dsp1] no firmware found; using firmware-free HLE."), std::string::npos) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  EXPECT_EQ(w[0x106], 0x01) << "first failing row " << (int)w[0x107];
  for (int i = 0; i < 13; i++) EXPECT_EQ(w[0x110 + i], 1) << "row " << i + 1;
}

TEST_P(Dsp1Romrun, SavedStateContinuesThePlainRun) {
  std::string st = temp(std::string(GetParam()) + ".state");
  RomrunResult plain = run("--frames 8 " + rom(GetParam()));
  // Saved on an even frame: the spin loop's place at the NMI (a stack byte)
  // alternates from frame to frame across a load for every ROM that spins.
  RomrunResult a = run("--frames 2 --save-state " + st + " " + rom(GetParam()));
  RomrunResult b = run("--frames 6 --load-state " + st + " " + rom(GetParam()));
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(a.crc, plain.crc);
  EXPECT_EQ(b.crc, plain.crc);
}

INSTANTIATE_TEST_SUITE_P(Boards, Dsp1Romrun, testing::Values("dsp1_lorom", "dsp1_hirom"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

TEST(Dsp1RomrunBoards, BothBoardsReadTheSameOutputs) {
  std::string a = temp("lo.wram"), b = temp("hi.wram");
  ASSERT_EQ(run("--frames 4 --dump-wram " + a + " " + rom("dsp1_lorom")).status, 0);
  ASSERT_EQ(run("--frames 4 --dump-wram " + b + " " + rom("dsp1_hirom")).status, 0);
  std::vector<uint8_t> x = test_read_file(a), y = test_read_file(b);
  ASSERT_EQ(x.size(), 131072u);
  ASSERT_EQ(y.size(), 131072u);
  EXPECT_EQ(std::vector<uint8_t>(x.begin() + 0x400, x.begin() + 0x41C),
            std::vector<uint8_t>(y.begin() + 0x400, y.begin() + 0x41C));
}

}  // namespace
