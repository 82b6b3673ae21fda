// The DSP-1 suite ROMs through romrun: on both boards every row passes
// with the built-in back end (no firmware here), both runs read the same
// outputs, a state saved part way continues the plain run, and firmware
// files named by the variable are reported or loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/coproc/romrun_run.h"
#include "tests/coproc/upd77c25_asm.h"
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

// Run-ahead loads a state from frames before every frame: the chip goes
// on from the loaded moment and each frame matches the plain run.
TEST_P(Dsp1Romrun, RunAheadMatchesThePlainRun) {
  for (int k : {1, 2, 4}) {
    std::string kk = std::to_string(k);
    RomrunResult r = run("--frames 60 --runahead-check " + kk + " " + rom(GetParam()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("runahead-check k=" + kk + " frames=60 first_difference=none"), std::string::npos) << r.out;
  }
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

// Firmware files through romrun: a file of the wrong size is reported and
// the built-in back end runs the rows; a synthetic big-endian image loads
// with its byte order named and its program runs, which the timing trace
// shows (the rows then fail: the image is no DSP-1 program).
void write_image(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

TEST(Dsp1RomrunFirmware, WrongSizeIsReportedAndTheBuiltInSetRuns) {
  std::string fw = temp("fw_8193.rom"), wram = temp("fw_8193.wram");
  std::vector<uint8_t> b = upd::Image().bytes(false);
  b.push_back(0);
  write_image(fw, b);
  RomrunResult r = run("--frames 6 --dump-wram " + wram + " " + rom("dsp1_lorom"), "ZORVANE_DSP1_ROM=" + fw);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[dsp1] " + fw + " is 8193 bytes, expected 8192 - ignoring"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("using firmware-free HLE"), std::string::npos);
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  EXPECT_EQ(w[0x106], 0x01);
}

TEST(Dsp1RomrunFirmware, SyntheticImageLoadsInReversedOrderAndRuns) {
  using namespace upd;
  std::string fw = temp("fw_rev.rom");
  // Ask for a byte (RQM), wait until the host has written one, again.
  write_image(fw, Image({ld(0x0400, DSR), op(DR, NON), jp(JRQM, 3), jp(JMP, 2)}).bytes(true));
  RomrunResult r = run("--frames 3 " + rom("dsp1_hirom"), "ZORVANE_DSP1_ROM=" + fw + " ZORVANE_DSP1_TIMING_TRACE=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[dsp1] loaded " + fw + " (reversed firmware byte order)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("firmware-free"), std::string::npos);
  EXPECT_NE(r.out.find("[dsp1-timing] command=00 stage="), std::string::npos) << r.out.substr(0, 3000);
}

// A firmware file beside the ROM is found when romrun runs in another
// folder and names the ROM by a relative path.
TEST(Dsp1RomrunFirmware, ImageBesideTheRomIsFoundFromAnotherFolder) {
  std::string base = temp("beside"), romdir = base + "/roms", cwd = base + "/cwd";
  ASSERT_EQ(system(("rm -rf '" + base + "' && mkdir -p '" + romdir + "' '" + cwd + "'").c_str()), 0);
  write_image(romdir + "/dsp1_lorom.sfc", test_read_file(rom("dsp1_lorom")));
  write_image(romdir + "/dsp1.rom", upd::Image().bytes(false));
  RomrunResult r = run("--frames 3 ../roms/dsp1_lorom.sfc", "-C '" + cwd + "' -u ZORVANE_DSP1_ROM");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[dsp1] loaded ../roms/dsp1.rom (ares firmware byte order)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("firmware-free"), std::string::npos) << r.out;
}

}  // namespace
