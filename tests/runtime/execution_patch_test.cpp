// Execution-mode policy and guarded patches, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/execution_mode.h"
#include "runtime/guarded_patch.h"

namespace {

// One row per resolution path. The message is matched as a substring of the captured log, so a row
// can pin just the part it is about: the source of the default, the publishes word or the warning
// for an unknown value.
struct ModeCase {
  const char *name;
  const char *mode;   // ZORVANE_EXECUTION_MODE, or null
  const char *floor;  // ZORVANE_FORCE_FLOOR, or null
  int build_default;
  int policy;
  const char *message;
};

class ExecutionMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ExecutionMode, ResolvesOnceFromDefaultAndEnvironment) {
  const ModeCase &c = GetParam();
  // The policy is kept after the first lookup, so the reset has to come before it, and the
  // environment has to be in place before that lookup too.
  zorvane_execution_reset_for_test();
  // A null column removes the variable rather than leaving it alone, so a value inherited from the
  // shell or an earlier row cannot steer the result.
  c.mode ? setenv("ZORVANE_EXECUTION_MODE", c.mode, 1) : unsetenv("ZORVANE_EXECUTION_MODE");
  c.floor ? setenv("ZORVANE_FORCE_FLOOR", c.floor, 1) : unsetenv("ZORVANE_FORCE_FLOOR");
  testing::internal::CaptureStderr();
  int policy = zorvane_execution_mode(c.build_default);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(policy, c.policy);
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  // A lookup that read the environment again would now see force: the BuildDefault row would turn
  // from kExecAuto into kExecForce.
  setenv("ZORVANE_EXECUTION_MODE", "force", 1);
  EXPECT_EQ(zorvane_execution_mode(c.build_default), c.policy) << "resolved once";
  unsetenv("ZORVANE_EXECUTION_MODE");
  unsetenv("ZORVANE_FORCE_FLOOR");
  zorvane_execution_reset_for_test();
}

// The rows spell the mode words in mixed case (HLE, lle, Verify), so matching must ignore case.
// The row name becomes part of the test name, where gtest accepts only unique names of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionMode,
    ::testing::Values(
        ModeCase{"BuildDefault", nullptr, nullptr, kExecAuto, kExecAuto, "policy=auto (default auto, from build default)"},
        ModeCase{"HleIsOn", "HLE", nullptr, kExecOff, kExecOn, "policy=on (default off, from ZORVANE_EXECUTION_MODE)"},
        ModeCase{"LleIsOff", "lle", nullptr, kExecOn, kExecOff, "optimized=blocked publishes=floor"},
        ModeCase{"VerifyPublishesTheFloor", "Verify", nullptr, kExecOff, kExecVerify, "optimized=allowed publishes=floor"},
        ModeCase{"UnknownWordKeepsTheDefault", "fast", nullptr, kExecOn, kExecOn,
                 "ignoring ZORVANE_EXECUTION_MODE='fast' (expected off|on|force|verify|auto)"},
        ModeCase{"ForceFloorWins", "force", "1", kExecOn, kExecOff, "from ZORVANE_FORCE_FLOOR"},
        ModeCase{"ForceFloorZeroIsNoForce", "force", "0", kExecOn, kExecForce, "no optimized replacements are registered"}),
    [](const ::testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

TEST(ExecutionModeFacts, PolicyPredicatesAndCounters) {
  zorvane_execution_reset_for_test();
  // 9 is outside the known policies and must still yield a printable name.
  EXPECT_STREQ(zorvane_execution_mode_name(9), "off");
  EXPECT_TRUE(zorvane_execution_fallback_is_failure(kExecForce));
  EXPECT_FALSE(zorvane_execution_fallback_is_failure(kExecOn));
  testing::internal::CaptureStderr();
  zorvane_execution_register_optimization("");
  zorvane_execution_register_optimization("fast_copy");
  // Call 0 passes null, which is logged as "(unnamed)" with total 1; the other 511 calls carry a
  // real name. A null name is counted like any other.
  for (int i = 0; i < 512; i++) zorvane_execution_note_fallback(i ? "fast_copy" : nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(zorvane_execution_optimization_count(), 1u);
  EXPECT_EQ(zorvane_execution_fallback_count(), 512u);
  EXPECT_NE(err.find("FALLBACK to floor: (unnamed) (total 1)"), std::string::npos);
  size_t lines = 0;
  // Searching again from at + 1 steps past the hit just found; starting at the same position would
  // loop forever. The ten lines are totals 1 to 8, then 256 and 512.
  for (size_t at = err.find("FALLBACK"); at != std::string::npos; at = err.find("FALLBACK", at + 1)) lines++;
  EXPECT_EQ(lines, 10u) << "the first 8, then every 256th";
  zorvane_execution_reset_for_test();
}

// The patch covers mem[1] to mem[3], with untouched bytes on both sides, so comparing all eight
// bytes also catches a write that strays outside the range.
struct PatchFixture : ::testing::Test {
  uint8_t mem[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t expected[3] = {2, 3, 4};
  const uint8_t patch[3] = {0xA0, 0xA1, 0xA2};
  GuardedPatch p{};
  void SetUp() override { ASSERT_EQ(guarded_patch_init(&p, nullptr, mem + 1, 3, expected, patch), kPatchOk); }
  // The registry hands back pointers to the caller's own records, and p dies with the fixture.
  // Emptying it here keeps a dangling pointer out of the next test; slot 0 is read afresh on each
  // round because the list shrinks.
  void TearDown() override {
    while (guarded_patch_registered_count() > 0) guarded_patch_unregister(guarded_patch_registered_at(0));
    guarded_patch_revert_all();
  }
  std::vector<uint8_t> bytes() { return std::vector<uint8_t>(mem, mem + 8); }
};

TEST_F(PatchFixture, ApplyTwiceThenRevert) {
  EXPECT_STREQ(p.name, "guarded_patch");
  EXPECT_EQ(guarded_patch_apply(&p), kPatchOk);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 0xA0, 0xA1, 0xA2, 5, 6, 7, 8}));
  EXPECT_EQ(guarded_patch_apply(&p), kPatchAlreadyApplied);
  EXPECT_STREQ(guarded_patch_status_name(p.last_status), "already-applied");
  EXPECT_EQ(guarded_patch_verify(&p), kPatchOk);
  EXPECT_EQ(guarded_patch_revert(&p), kPatchOk);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(guarded_patch_revert(&p), kPatchNotApplied);
  EXPECT_EQ(p.apply_count, 1u);
}

TEST_F(PatchFixture, MismatchesAreCountedAndNamed) {
  mem[2] = 0x77;
  EXPECT_EQ(guarded_patch_apply(&p), kPatchExpectedMismatch);
  // mem[1] still holds its expected value and only mem[2] differs, so the whole range must be
  // compared before the first byte is written.
  EXPECT_EQ(mem[1], 2) << "nothing written over unexpected bytes";
  mem[2] = 3;
  ASSERT_EQ(guarded_patch_apply(&p), kPatchOk);
  mem[3] = 0x55;  // someone else wrote into the patch
  EXPECT_EQ(guarded_patch_verify(&p), kPatchPatchMismatch);
  EXPECT_EQ(guarded_patch_revert(&p), kPatchPatchMismatch);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << "the expected bytes come back anyway";
  // The refused apply, the failed verify and the revert over foreign bytes add one each; the
  // successful apply between them adds none.
  EXPECT_EQ(p.mismatch_count, 3u);
  EXPECT_STREQ(guarded_patch_status_name(42), "unknown");
}

TEST_F(PatchFixture, InvalidRecords) {
  GuardedPatch q{};
  // Each row breaks one argument: null target, zero length, a length of 257, null expected bytes,
  // null patch bytes. mem has eight bytes, so the length must be rejected before anything is read
  // through it.
  const struct {
    uint8_t *target;
    uint64_t length;
    const uint8_t *exp, *pat;
  } bad[] = {{nullptr, 3, expected, patch}, {mem, 0, expected, patch}, {mem, 257, expected, patch},
             {mem, 3, nullptr, patch},      {mem, 3, expected, nullptr}};
  for (const auto &b : bad) {
    EXPECT_EQ(guarded_patch_init(&q, "q", b.target, b.length, b.exp, b.pat), kPatchInvalid);
    EXPECT_EQ(guarded_patch_apply(&q), kPatchInvalid);
    EXPECT_EQ(guarded_patch_register(&q), kPatchInvalid);
  }
  EXPECT_EQ(guarded_patch_init(nullptr, "q", mem, 3, expected, patch), kPatchInvalid);
}

TEST_F(PatchFixture, SuspendAndResumeNestAndDropAPatchWhoseTargetChanged) {
  uint8_t other[2] = {9, 9};
  const uint8_t oexp[2] = {9, 9}, opat[2] = {1, 1};
  GuardedPatch q{};
  ASSERT_EQ(guarded_patch_init(&q, "q", other, 2, oexp, opat), kPatchOk);
  ASSERT_EQ(guarded_patch_register(&p), kPatchOk);
  ASSERT_EQ(guarded_patch_register(&p), kPatchOk) << "registering twice keeps one record";
  ASSERT_EQ(guarded_patch_register(&q), kPatchOk);
  EXPECT_EQ(guarded_patch_registered_count(), 2);
  ASSERT_EQ(guarded_patch_apply(&p), kPatchOk);
  ASSERT_EQ(guarded_patch_apply(&q), kPatchOk);
  guarded_patch_suspend_all();
  guarded_patch_suspend_all();  // nested: only the outer pair acts
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // q expects {9, 9} and now finds {7, 9}, so the outer resume must leave it unapplied and keep
  // the 7, while p goes back in.
  other[0] = 7;  // changed while suspended
  guarded_patch_resume_all();
  EXPECT_EQ(mem[1], 2) << "still suspended at depth 1";
  guarded_patch_resume_all();
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 0xA0, 0xA1, 0xA2, 5, 6, 7, 8}));
  EXPECT_EQ(q.last_status, kPatchExpectedMismatch);
  EXPECT_EQ(q.applied, 0);
  EXPECT_EQ(other[0], 7);
  guarded_patch_unregister(&q);
  EXPECT_EQ(guarded_patch_registered_at(0), &p);
  guarded_patch_revert_all();
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(p.applied, 0);
}

TEST_F(PatchFixture, SixtyFifthRegistrationIsRefused) {
  // Static storage matters: the registry still points at these records when TearDown walks it,
  // after the locals of the test body are gone. SetUp initialises p without registering it, so all
  // 64 slots are free here.
  static uint8_t cells[65][1];
  static GuardedPatch many[65];
  const uint8_t zero[1] = {0}, one[1] = {1};
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(guarded_patch_init(&many[i], "m", cells[i], 1, zero, one), kPatchOk);
    ASSERT_EQ(guarded_patch_register(&many[i]), kPatchOk) << i;
  }
  ASSERT_EQ(guarded_patch_init(&many[64], "m", cells[64], 1, zero, one), kPatchOk);
  EXPECT_EQ(guarded_patch_register(&many[64]), kPatchRegistryFull);
  EXPECT_STREQ(guarded_patch_status_name(many[64].last_status), "registry-full");
}

}  // namespace

// A patch on work RAM marks the pages it writes, on apply and on revert
// (the snapshot copies work RAM page by page); one elsewhere marks none.
TEST(GuardedPatchRam, ApplyAndRevertMarkTheWorkRamPagesTheyWrite) {
  static uint8_t dirty[kRtlWramSize >> 8];
  memset(dirty, 0, sizeof dirty);
  cpu_state_set_wram_dirty(dirty);
  // Reading also clears the marks, so a call reports just the pages touched since the previous
  // one.
  auto marked = [] {
    std::vector<int> pages;
    for (int i = 0; i < (int)sizeof dirty; i++)
      if (dirty[i]) pages.push_back(i);
    memset(dirty, 0, sizeof dirty);
    return pages;
  };
  const uint8_t expected[3] = {1, 2, 3}, patch[3] = {9, 8, 7};
  // Three bytes from 0x12FE reach 0x1300 and so straddle two 256-byte pages, 0x12 and 0x13.
  // Marking only the page of the first byte would fail here.
  memcpy(g_ram + 0x12FE, expected, 3);
  GuardedPatch p{};
  ASSERT_EQ(guarded_patch_init(&p, "ram", g_ram + 0x12FE, 3, expected, patch), kPatchOk);
  EXPECT_EQ(guarded_patch_apply(&p), kPatchOk);
  EXPECT_EQ(marked(), (std::vector<int>{0x12, 0x13}));
  EXPECT_EQ(guarded_patch_revert(&p), kPatchOk);
  EXPECT_EQ(marked(), (std::vector<int>{0x12, 0x13}));
  uint8_t elsewhere[3] = {1, 2, 3};
  ASSERT_EQ(guarded_patch_init(&p, "rom", elsewhere, 3, expected, patch), kPatchOk);
  EXPECT_EQ(guarded_patch_apply(&p), kPatchOk);
  EXPECT_EQ(marked(), std::vector<int>{});
  cpu_state_set_wram_dirty(nullptr);
}
