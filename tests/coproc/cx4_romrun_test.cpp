// CX4 boards through romrun: the project's CX4 suite passes every row
// (shifts, pages, the call stack, locks, bus transfers, RAM wrap, starts,
// suspend, the IRQ and the DMA lock), under run-ahead as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string suite() { return std::string(ZORVANE_TEST_ROM_DIR) + "/cx4_suite.sfc"; }

TEST(Cx4Romrun, SuiteRowsPass) {
  std::string wram = std::string(::testing::TempDir()) + "/cx4_suite.wram";
  RomrunResult r = run("--frames 20 --dump-wram " + wram + " " + suite());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cartType=4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[cx4] data ROM synthesized from closed forms"), std::string::npos) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  EXPECT_EQ(w[0x106], 0x01) << "first failing row " << (int)w[0x107];
  for (int i = 0; i < 10; i++) EXPECT_EQ(w[0x110 + i], 1) << "row " << i + 1;
}

TEST(Cx4Romrun, SuiteUnderRunAheadMatchesThePlainRun) {
  for (int k : {1, 2}) {
    RomrunResult r = run("--frames 20 --runahead-check " + std::to_string(k) + " " + suite());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("runahead-check k=" + std::to_string(k) + " frames=20 first_difference=none"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
