// Tier-2 capture in the process: off by default, address folding, one tuple
// per site/target/mode/kind, the switch words and the derived journal name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/tier2_capture.h"

namespace {

// Settings live in the process environment and in the capture's own state, so both are cleared
// before each test, against inherited values, and after it, against leaks into the next.
struct Tier2Unit : ::testing::Test {
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char *v : {"ZORVANE_TIER2", "ZORVANE_TIER2_CAPTURE", "ZORVANE_TIER2_JOURNAL", "ZORVANE_TIER2_MANIFEST"})
      unsetenv(v);
    tier2_capture_set_default_enabled(0);
    tier2_reset_for_test();
  }
};

TEST_F(Tier2Unit, OffByDefaultRecordsNothing) {
  EXPECT_FALSE(tier2_capture_enabled());
  // While off, a call returns -1 in place of an index and adds no tuple.
  EXPECT_EQ(tier2_discover(0x008000, 0x009000, 3, kTier2CallGap, -1), -1);
  EXPECT_EQ(tier2_tuple_count(), 0);
}

TEST_F(Tier2Unit, HighBankMirrorFoldsOntoTheLowBankTuple) {
  setenv("ZORVANE_TIER2", "1", 1);
  int a = tier2_discover(0x808000, 0x80A000, 2, kTier2CallGap, -1);
  int b = tier2_discover(0x008000, 0x00A000, 2, kTier2CallGap, -1);
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(tier2_tuple(a)->site, 0x008000u);
  EXPECT_EQ(tier2_tuple(a)->target, 0x00A000u);
  EXPECT_EQ(tier2_fold(0xC08000), 0xC08000u) << "HiROM banks stay";
  // The highest address that folds: bank 0xBF loses its top bit and becomes 0x3F.
  EXPECT_EQ(tier2_fold(0xBFFFFF), 0x3FFFFFu);
  // Another mode or kind is another tuple.
  EXPECT_NE(tier2_discover(0x008000, 0x00A000, 3, kTier2CallGap, -1), a);
  EXPECT_NE(tier2_discover(0x008000, 0x00A000, 2, kTier2GotoGap, -1), a);
  // The three are the folded pair, the one with mode 3 and the goto gap.
  EXPECT_EQ(tier2_tuple_count(), 3);
}

TEST_F(Tier2Unit, ListGrowsPastItsFirstBlockAndFindsEveryTuple) {
  setenv("ZORVANE_TIER2", "yes", 1);
  for (uint32_t i = 0; i < 3000; i++) ASSERT_EQ(tier2_discover(0x008000 + i, 0x009000, 0, kTier2CallGap, -1), (int)i);
  // Finding a known tuple again must return its old index, even after growth, and leave the count
  // at 3000.
  for (uint32_t i = 0; i < 3000; i += 7) EXPECT_EQ(tier2_discover(0x008000 + i, 0x009000, 0, kTier2CallGap, -1), (int)i);
  EXPECT_EQ(tier2_tuple_count(), 3000);
}

TEST_F(Tier2Unit, SwitchWords) {
  for (const char *off : {"0", "f", "F", "false", "FALSE", "n", "No", "off", "OFF"})
    EXPECT_FALSE(tier2_switch_value_on(off)) << off;
  for (const char *on : {"1", "on", "On", "yes", "true", "offline", "2"}) EXPECT_TRUE(tier2_switch_value_on(on)) << on;
  setenv("ZORVANE_TIER2_CAPTURE", "off", 1);
  setenv("ZORVANE_TIER2", "1", 1);
  EXPECT_FALSE(tier2_capture_enabled()) << "the first switch that is set decides";
  unsetenv("ZORVANE_TIER2_CAPTURE");
  unsetenv("ZORVANE_TIER2");
  // With both switches unset the journal setting decides: a path turns capture on, while an off
  // word such as "0" does not.
  setenv("ZORVANE_TIER2_JOURNAL", "j.jsonl", 1);
  EXPECT_TRUE(tier2_capture_enabled()) << "a journal asks for capture";
  setenv("ZORVANE_TIER2_JOURNAL", "0", 1);
  EXPECT_FALSE(tier2_capture_enabled());
}

// A .json ending becomes .jsonl; any other name gets .jsonl appended. The reset between cases lets
// each name be formed from its own setting.
TEST_F(Tier2Unit, JournalNameFollowsTheManifest) {
  setenv("ZORVANE_TIER2_MANIFEST", "out/cov.json", 1);
  EXPECT_STREQ(tier2_capture_manifest_path("game"), "out/cov.json");
  EXPECT_STREQ(tier2_capture_journal_path("game"), "out/cov.jsonl");
  tier2_reset_for_test();
  setenv("ZORVANE_TIER2_MANIFEST", "cov.txt", 1);
  EXPECT_STREQ(tier2_capture_journal_path("game"), "cov.txt.jsonl");
  tier2_reset_for_test();
  unsetenv("ZORVANE_TIER2_MANIFEST");
  std::string m = tier2_capture_manifest_path("Quillane Of-Vorn!");
  // Letters are lowered, and the space, hyphen and exclamation mark each become an underscore; the
  // second underscore at the end is the separator.
  EXPECT_EQ(m.rfind("tier2_quillane_of_vorn__", 0), 0u) << m;
  EXPECT_EQ(m.substr(m.size() - 5), ".json");
}

}  // namespace
