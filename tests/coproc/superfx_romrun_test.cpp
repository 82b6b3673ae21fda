// SuperFX boards through romrun: the project's GSU suite passes every row
// (delay slots, a cache line written by the S-CPU, both buffers, the STOP
// interrupt ending a WAI, the multiplier's and the cache fill's costs, the
// pixel caches' plain writes against read-modify-writes), under run-ahead
// as well, and a plot demo of the
// public test ROMs under run-ahead gives the plain run's frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string demo() {
  return std::string(ZORVANE_SHARED_TESTROMS) + "/CHIP/GSU/4BPP/FillPoly/256x128/GSU4BPP256x128FillPoly.sfc";
}

std::string suite() { return std::string(ZORVANE_TEST_ROM_DIR) + "/gsu_suite.sfc"; }

TEST(SuperFxRomrun, SuiteRowsPass) {
  std::string wram = std::string(::testing::TempDir()) + "/gsu_suite.wram";
  RomrunResult r = run("--frames 20 --dump-wram " + wram + " " + suite());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  EXPECT_EQ(w[0x106], 0x01) << "first failing row " << (int)w[0x107];
  for (int i = 0; i < 8; i++) EXPECT_EQ(w[0x110 + i], 1) << "row " << i + 1;
}

TEST(SuperFxRomrun, SuiteUnderRunAheadMatchesThePlainRun) {
  for (int k : {1, 2}) {
    RomrunResult r = run("--frames 20 --runahead-check " + std::to_string(k) + " " + suite());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("runahead-check k=" + std::to_string(k) + " frames=20 first_difference=none"),
              std::string::npos)
        << r.out;
  }
}

TEST(SuperFxRomrun, RunAheadTwoOnAPlotDemoMatchesThePlainRun) {
  if (access(demo().c_str(), R_OK) != 0) GTEST_SKIP() << "public test ROMs not found: " << demo();
  RomrunResult r = run("--frames 120 --runahead-check 2 " + demo());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("runahead-check k=2 frames=120 first_difference=none"), std::string::npos) << r.out;
}

}  // namespace
