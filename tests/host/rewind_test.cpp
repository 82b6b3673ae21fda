// The rewind ring on a fake machine whose state is one counter: which
// snapshot a commit loads shows in the counter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/snes_rewind.h"
#include "machine/state_stream.h"
#include "runtime/common_rtl_state.h"

namespace {

// Every simulated frame adds one to this counter and notifies the ring, which saves the counter
// through the Walk hook once per interval. A commit loads the selected snapshot through the same
// hooks, so the counter afterwards names the frame that was restored. Settings come from
// environment variables and are read once until shutdown, so a test sets its variables first, then
// configures, then runs frames. The ring, the hooks and the environment are shared by the whole
// process, and the fixture resets them around each test.
uint32_t g_counter;  // the fake machine: frames run so far
bool g_refuse;
bool Present() { return true; }
// One function serves both saving and loading; the stream decides which way the bytes go.
void Walk(StateStream *s, uint32_t) { state_stream_xfer(s, &g_counter, sizeof g_counter); }
int Check(const uint8_t *, size_t, uint32_t, char *why, size_t n) {
  if (g_refuse) snprintf(why, n, "refused by the test");
  return g_refuse ? 0 : 1;
}
// Registered by address, so it needs to outlive every call made through it.
RtlStateHooks g_hooks;

struct Rewind : ::testing::Test {
  void SetUp() override {
    g_hooks = RtlStateHooks{};
    g_hooks.machine_present = Present;
    g_hooks.walk = Walk;
    g_hooks.check = Check;
    RtlStateSetHooks(&g_hooks);
    g_counter = 0;
    g_refuse = false;
    for (const char *v : {"ZORVANE_REWIND", "ZORVANE_REWIND_DEPTH", "ZORVANE_REWIND_INTERVAL"}) unsetenv(v);
    // Drops any earlier configuration; otherwise the next configure call would change nothing and
    // the test's variables would be ignored.
    snes_rewind_shutdown();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    RtlStateSetHooks(nullptr);
    for (const char *v : {"ZORVANE_REWIND", "ZORVANE_REWIND_DEPTH", "ZORVANE_REWIND_INTERVAL"}) unsetenv(v);
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      g_counter++;
      snes_rewind_note_frame();
    }
  }
};

struct ConfigCase {
  const char *name, *depth, *interval;
  int want_depth, want_interval;
};

class RewindConfig : public Rewind, public ::testing::WithParamInterface<ConfigCase> {};

// The cases pin depth to 4 to 240 and interval to 1 to 60: a depth of 2 becomes 4, and an interval
// of 99 becomes 60. Unset variables give 60 snapshots, 6 frames apart.
TEST_P(RewindConfig, ClampsDepthAndInterval) {
  const ConfigCase &c = GetParam();
  if (c.depth) setenv("ZORVANE_REWIND_DEPTH", c.depth, 1);
  if (c.interval) setenv("ZORVANE_REWIND_INTERVAL", c.interval, 1);
  snes_rewind_configure();
  EXPECT_EQ(snes_rewind_depth(), c.want_depth);
  EXPECT_EQ(snes_rewind_interval(), c.want_interval);
  EXPECT_TRUE(snes_rewind_enabled());
}

INSTANTIATE_TEST_SUITE_P(Rewind, RewindConfig,
                         ::testing::Values(ConfigCase{"defaults", nullptr, nullptr, 60, 6},
                                           ConfigCase{"depth_2", "2", nullptr, 4, 6},
                                           ConfigCase{"depth_1000", "1000", nullptr, 240, 6},
                                           ConfigCase{"interval_0", nullptr, "0", 60, 1},
                                           ConfigCase{"interval_negative", nullptr, "-4", 60, 1},
                                           ConfigCase{"interval_99", nullptr, "99", 60, 60}),
                         [](const ::testing::TestParamInfo<ConfigCase> &i) { return std::string(i.param.name); });

TEST_F(Rewind, OffSwitchAndOneConfigurationPerRun) {
  setenv("ZORVANE_REWIND", "0", 1);
  snes_rewind_configure();
  EXPECT_FALSE(snes_rewind_enabled());
  // With the default interval these frames would have left five snapshots.
  Frames(30);
  EXPECT_EQ(snes_rewind_count(), 0);
  unsetenv("ZORVANE_REWIND");
  snes_rewind_configure();  // already configured: stays off
  EXPECT_FALSE(snes_rewind_enabled());
  snes_rewind_shutdown();
  snes_rewind_configure();
  EXPECT_TRUE(snes_rewind_enabled());
}

TEST_F(Rewind, OpenNeedsTwoSnapshots) {
  snes_rewind_configure();
  Frames(6);
  EXPECT_EQ(snes_rewind_count(), 1);
  EXPECT_FALSE(snes_rewind_open());
  Frames(6);
  EXPECT_TRUE(snes_rewind_open());
  Frames(60);  // nothing is taken while the filmstrip is open
  EXPECT_EQ(snes_rewind_count(), 2);
}

TEST_F(Rewind, StepsClampAndShowTheTimeBack) {
  setenv("ZORVANE_REWIND_DEPTH", "120", 1);
  snes_rewind_configure();
  Frames(6 * 120);
  ASSERT_TRUE(snes_rewind_open());
  // Selection 0 is the newest snapshot and grows with age; step(-1) goes one older and step(1) one
  // newer.
  EXPECT_EQ(snes_rewind_step(1), 0);  // newer than the newest: stays
  char t[16];
  for (int i = 0; i < 7; i++) snes_rewind_step(-1);
  snes_rewind_time_text(t, sizeof t);
  // Seven snapshots of 6 frames are 42 frames, or 0.7 s at 60 frames per second.
  EXPECT_STREQ(t, "-0.7S");
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.7f);
  for (int i = 7; i < 95; i++) snes_rewind_step(-1);
  snes_rewind_time_text(t, sizeof t);
  EXPECT_STREQ(t, "-9.5S");
  for (int i = 0; i < 100; i++) snes_rewind_step(-1);
  // The ring holds 120 snapshots, so the oldest selection is 119 and the extra steps have no
  // effect.
  EXPECT_EQ(snes_rewind_selection(), 119);
}

TEST_F(Rewind, TimeTextRoundsTenthsAndCarries) {
  // An interval of 7 gives times that are not whole tenths. Selection 17 is 119 frames or 1.983 s,
  // which must round up into the next second as 2.0, not show 1.10 or 1.9.
  setenv("ZORVANE_REWIND_INTERVAL", "7", 1);
  snes_rewind_configure();
  Frames(7 * 60);
  ASSERT_TRUE(snes_rewind_open());
  struct {
    int sel;
    const char *text;
  } cases[] = {{1, "-0.1S"}, {8, "-0.9S"}, {17, "-2.0S"}, {25, "-2.9S"}};  // 7/60, 56/60, 119/60, 175/60 s
  // The selections must rise from case to case, because the loop only steps towards older
  // snapshots.
  for (auto c : cases) {
    while (snes_rewind_selection() < c.sel) snes_rewind_step(-1);
    char t[16];
    snes_rewind_time_text(t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.sel;
  }
}

TEST_F(Rewind, CommittingTenBackFromAFullRingLeavesFifty) {
  snes_rewind_configure();
  Frames(6 * 70);  // a full ring of 60; the newest taken at frame 420
  ASSERT_EQ(snes_rewind_count(), 60);
  int head = snes_rewind_head();
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 10; i++) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_open());
  // Ten steps back at 6 frames each is 60 frames, so frame 360 is loaded. The ten newer snapshots
  // are dropped, as play goes on from there.
  EXPECT_EQ(g_counter, 420u - 60u);
  EXPECT_EQ(snes_rewind_count(), 50);
  // Adding 60 before the remainder keeps the index from going negative when the head is below 10.
  EXPECT_EQ(snes_rewind_head(), (head - 10 + 60) % 60);
  // The next snapshot goes into the slot after the loaded one, six frames on.
  Frames(6);
  EXPECT_EQ(snes_rewind_count(), 51);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  // The new snapshot holds frame 366, so one step older must land on the loaded one at 360. Any
  // leftover from the dropped ten would show up here as a larger number.
  snes_rewind_commit();
  EXPECT_EQ(g_counter, 360u);
}

TEST_F(Rewind, CommittingTheNewestKeepsTheCount) {
  snes_rewind_configure();
  Frames(30);
  ASSERT_TRUE(snes_rewind_open());
  // A value no snapshot holds proves that the commit really loads the newest one, and does not
  // just close the filmstrip.
  g_counter = 999;
  snes_rewind_commit();
  EXPECT_EQ(g_counter, 30u);
  EXPECT_EQ(snes_rewind_count(), 5);
}

TEST_F(Rewind, RefusedSnapshotKeepsTheRing) {
  snes_rewind_configure();
  Frames(30);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  g_refuse = true;
  snes_rewind_commit();
  // The selected snapshot holds 24; a counter still at 30 shows that the refusal came before any
  // state was changed.
  EXPECT_EQ(g_counter, 30u);
  EXPECT_EQ(snes_rewind_count(), 5);
  EXPECT_FALSE(snes_rewind_is_open());
}

TEST_F(Rewind, StripShowsThumbnailsOfTheSnapshots) {
  snes_rewind_configure();
  std::vector<uint32_t> frame(256 * 224, 0xFF00AA00);
  // The picture has to be supplied before the frames run, so that the snapshots taken at frames 6
  // and 12 have something to make thumbnails from.
  snes_rewind_note_framebuffer(frame.data(), 256, 224);
  Frames(12);
  const uint32_t *px;
  int w, h;
  // There is no image while the filmstrip is closed.
  EXPECT_FALSE(snes_rewind_overlay_image(&px, &w, &h));
  ASSERT_TRUE(snes_rewind_open());
  ASSERT_TRUE(snes_rewind_overlay_image(&px, &w, &h));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 176);
  EXPECT_EQ(px[0], 0xE0101014u);
  EXPECT_EQ(px[140 * 512 + 300], 0xFF171B25u);  // footer
  // Two snapshots: the newest at the right end (column 5), the older one
  // left of it; the columns further left stay empty.
  EXPECT_EQ(px[80 * 512 + 420 + 30], 0xFF00AA00u);
  EXPECT_EQ(px[80 * 512 + 340 + 30], 0xFF00AA00u);
  EXPECT_EQ(px[80 * 512 + 260 + 30], 0xE0101014u);
}

}  // namespace
