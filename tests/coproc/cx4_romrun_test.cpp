// CX4 boards through romrun: the project's CX4 suite passes every row
// (shifts, pages, the call stack, locks, bus transfers, RAM wrap, starts,
// suspend, the IRQ and the DMA lock), under run-ahead as well.
#include <gtest/gtest.h>

#include <string>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string suite() { return std::string(ZORVANE_TEST_ROM_DIR) + "/cx4_suite.sfc"; }

TEST(Cx4Romrun, SuiteRowsPass) {
  std::string out = expect_suite_rows_pass(suite(), 10);
  EXPECT_NE(out.find("cartType=4"), std::string::npos) << out;
  EXPECT_NE(out.find("[cx4] data ROM synthesized from closed forms"), std::string::npos) << out;
}

TEST(Cx4Romrun, SuiteUnderRunAheadMatchesThePlainRun) { expect_runahead_matches(suite(), 20); }

}  // namespace
