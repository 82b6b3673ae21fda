// SuperFX boards through romrun: a plot demo of the public test ROMs under
// run-ahead gives the plain run's frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/coproc/romrun_run.h"

namespace {

std::string demo() {
  return std::string(ZORVANE_SHARED_TESTROMS) + "/CHIP/GSU/4BPP/FillPoly/256x128/GSU4BPP256x128FillPoly.sfc";
}

TEST(SuperFxRomrun, RunAheadTwoOnAPlotDemoMatchesThePlainRun) {
  if (access(demo().c_str(), R_OK) != 0) GTEST_SKIP() << "public test ROMs not found: " << demo();
  RomrunResult r = run("--frames 120 --runahead-check 2 " + demo());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("runahead-check k=2 frames=120 first_difference=none"), std::string::npos) << r.out;
}

}  // namespace
