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

TEST(SuperFxRomrun, SuiteRowsPass) { expect_suite_rows_pass(suite(), 8); }

TEST(SuperFxRomrun, SuiteUnderRunAheadMatchesThePlainRun) { expect_runahead_matches(suite(), 20); }

TEST(SuperFxRomrun, RunAheadTwoOnAPlotDemoMatchesThePlainRun) {
  if (access(demo().c_str(), R_OK) != 0) GTEST_SKIP() << "public test ROMs not found: " << demo();
  RomrunResult r = run("--frames 120 --runahead-check 2 " + demo());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("runahead-check k=2 frames=120 first_difference=none"), std::string::npos) << r.out;
}

}  // namespace
