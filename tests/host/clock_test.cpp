// Frame clock pacing rules with injected times.
#include <gtest/gtest.h>
#include <math.h>

#include "host/host_clock.h"

namespace {

constexpr double kPeriod = 1.0 / 60.098811862;

TEST(HostClock, ResetRates) {
  struct {
    double sim, pres, want_sim, want_pres;
  } cases[] = {
      {0, NAN, 60.098811862, 60},
      {-5, 0, 60.098811862, 60},
      {INFINITY, -INFINITY, 60.098811862, 60},
      {50, 144, 50, 144},
  };
  for (auto &c : cases) {
    SnesHostClock k;
    snes_host_clock_reset(&k, 10.0, c.sim, c.pres);
    EXPECT_DOUBLE_EQ(k.simulation_rate, c.want_sim);
    EXPECT_DOUBLE_EQ(k.presentation_rate, c.want_pres);
    EXPECT_DOUBLE_EQ(k.simulation_due, 10.0);
    EXPECT_DOUBLE_EQ(k.presentation_due, 10.0);
    EXPECT_EQ(k.simulated_frames + k.presented_frames + k.skipped_presentations, 0u);
  }
}

TEST(HostClock, SimulationDone) {
  const double p = 1.0 / 60.0;
  struct {
    const char *name;
    bool idle;
    double now;      // seconds after the reset at 0
    double periods;
    double want_due;
  } cases[] = {
      {"on time", false, 0.001, 1.0, p},
      {"late non-idle drops the backlog", false, p + 0.1, 1.0, p + 0.1},
      {"late idle keeps the schedule", true, p + 0.1, 1.0, p},
      {"long frame", false, 0.0, 2.0, 2 * p},
      {"exactly at the candidate", false, p, 1.0, p},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    SnesHostClock k;
    snes_host_clock_reset(&k, 0.0, 60.0, 60.0);
    snes_host_clock_simulation_done(&k, c.idle, c.now, c.periods);
    EXPECT_NEAR(k.simulation_due, c.want_due, 1e-12);
    EXPECT_EQ(k.simulated_frames, 1u);
  }
}

TEST(HostClock, DueAndAlpha) {
  SnesHostClock k;
  snes_host_clock_reset(&k, 1.0, 50.0, 60.0);
  EXPECT_TRUE(snes_host_clock_simulation_due(&k, 1.0));
  snes_host_clock_simulation_done(&k, false, 1.0, 1.0);  // due at 1.02
  struct {
    double now;
    bool due;
    double alpha;
  } cases[] = {{1.0, false, 0.0}, {1.01, false, 0.5}, {1.02, true, 1.0}, {1.5, true, 1.0}, {0.9, false, 0.0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(snes_host_clock_simulation_due(&k, c.now), c.due);
    EXPECT_NEAR(snes_host_clock_alpha(&k, c.now), c.alpha, 1e-9);
  }
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&k), 1.0);  // presentation still due at the reset time
}

TEST(HostClock, PresentationSkipsWholeSlots) {
  const double p = 1.0 / 60.0;
  struct {
    double late_periods;
    uint64_t skipped;
    double next_due_periods;
  } cases[] = {{0.0, 0, 1}, {-0.5, 0, 1}, {0.99, 0, 1}, {2.5, 2, 3}, {3.0, 3, 4}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.late_periods);
    SnesHostClock k;
    snes_host_clock_reset(&k, 0.0, 60.0, 60.0);
    double due = snes_host_clock_presentation_done(&k, c.late_periods * p);
    EXPECT_EQ(k.skipped_presentations, c.skipped);
    EXPECT_EQ(k.presented_frames, 1u);
    EXPECT_NEAR(due, c.next_due_periods * p, 1e-12);
  }
}

TEST(HostClock, PresentationRateChoice) {
  struct {
    int fps;
    double display, want;
  } cases[] = {{75, 143.9, 143.9}, {0, 500, 360}, {0, 0, 60}, {144, 60, 144}, {0, NAN, 60}, {0, 0.5, 60}};
  for (auto &c : cases) EXPECT_DOUBLE_EQ(snes_host_presentation_hz(c.fps, c.display), c.want) << c.fps;
  EXPECT_EQ(snes_host_valid_fps(0), 1);
  EXPECT_EQ(snes_host_valid_fps(165), 1);
  EXPECT_EQ(snes_host_valid_fps(75), 0);
}

TEST(HostClock, PacingSleep) {
  struct {
    double left, ms;
  } cases[] = {{0.010, 9.5}, {0.0016, 1.1}, {0.0015, 0.0}, {0.0, 0.0}, {-0.01, 0.0}};
  for (auto &c : cases) EXPECT_NEAR(snes_host_clock_sleep_ms(c.left), c.ms, 1e-9) << c.left;
}

// A paced run at 60 Hz against a simulated clock that sleeps exactly as
// told: no frame starts before it is due or more than 0.6 ms after, and 600
// frames take 10 s.
TEST(HostClock, PacedLoopAgainstSimulatedClock) {
  SnesHostClock k;
  double now = 0.0;
  snes_host_clock_reset(&k, now, 60.0, 60.0);
  int frames = 0;
  double last_start = -1, worst_late = 0;
  while (frames < 600) {
    if (!snes_host_clock_simulation_due(&k, now)) {
      double ms = snes_host_clock_sleep_ms(snes_host_clock_next_deadline(&k) - now);
      now += ms > 0 ? ms / 1000.0 : 0.0001;
      continue;
    }
    EXPECT_GE(now, k.simulation_due);
    if (now - k.simulation_due > worst_late) worst_late = now - k.simulation_due;
    last_start = now;
    now += 0.004;  // the frame's work
    snes_host_clock_simulation_done(&k, false, now, 1.0);
    snes_host_clock_presentation_done(&k, now);
    frames++;
  }
  EXPECT_LT(worst_late, 0.0006);
  EXPECT_NEAR(last_start, 599.0 / 60.0, 0.001);
  EXPECT_EQ(k.skipped_presentations, 0u);
}

}  // namespace

namespace {

TEST(FrameSkip, TurboDrawsEverySixteenthFrame) {
  HostFrameSkip s = {0, -1, 0};
  int drawn = 0;
  for (uint32_t f = 1; f <= 64; f++) {
    bool skip = host_frame_skip_decide(&s, f * 0.001, /*pacing=*/false, /*turbo=*/true, true, f, kPeriod);
    if (!skip) {
      drawn++;
      EXPECT_EQ(f % 16, 0u) << f;
    }
  }
  EXPECT_EQ(drawn, 4);
  // Unpaced without turbo, and paced without FrameSkip, every frame is drawn.
  for (uint32_t f = 1; f <= 20; f++) {
    EXPECT_FALSE(host_frame_skip_decide(&s, f * 0.05, false, false, true, f, kPeriod));
    EXPECT_FALSE(host_frame_skip_decide(&s, f * 0.05, true, false, false, f, kPeriod));
  }
}

TEST(FrameSkip, AtMostThreeInARowWhenLate) {
  HostFrameSkip s = {0, -1, 0};
  double now = 0;
  std::string pattern;
  for (uint32_t f = 1; f <= 10; f++) {
    pattern += host_frame_skip_decide(&s, now, true, false, true, f, kPeriod) ? 'S' : 'D';
    now += 0.040;  // far behind a 60 Hz schedule
  }
  EXPECT_EQ(pattern, "DSSSDSSSDS");
  // Back on time: the lag drains and frames are drawn again.
  HostFrameSkip t = {0, -1, 0};
  now = 0;
  pattern.clear();
  for (uint32_t f = 1; f <= 6; f++) {
    pattern += host_frame_skip_decide(&t, now, true, false, true, f, kPeriod) ? 'S' : 'D';
    now += 1.0 / 60.0;
  }
  EXPECT_EQ(pattern, "DDDDDD");
}

// Frames paced at the emulated rate (60.0988 Hz, a little slower than
// 60 Hz) with a little timer slack, from a state where lag has built up
// (a start-up hitch, a pause): the lag drains within a few frames and no
// frame is skipped after that.
TEST(FrameSkip, BuiltUpLagDrainsAtTheEmulatedRate) {
  HostFrameSkip s = {1.0 / 15.0, 0.0, 0};
  double now = 0;
  int late_skips = 0, early_skips = 0;
  for (uint32_t f = 1; f <= 1200; f++) {
    now += kPeriod + 0.0003;
    bool skip = host_frame_skip_decide(&s, now, true, false, true, f, kPeriod);
    (f <= 8 ? early_skips : late_skips) += skip;
  }
  EXPECT_LE(early_skips, 3);
  EXPECT_EQ(late_skips, 0);
}

TEST(FrameSkip, ResetForgetsLagAndTheGapBeforeIt) {
  HostFrameSkip s = {1.0 / 15.0, 0.0, 0};
  host_frame_skip_reset(&s);
  // The first frame after a one-second pause, then frames on time.
  double now = 1.0;
  std::string pattern;
  for (uint32_t f = 1; f <= 8; f++, now += kPeriod)
    pattern += host_frame_skip_decide(&s, now, true, false, true, f, kPeriod) ? 'S' : 'D';
  EXPECT_EQ(pattern, "DDDDDDDD");
}

TEST(FrameSkip, SkipsWhileTheMachineCannotKeepUp) {
  // Every frame takes one and a half periods: frames are skipped, never
  // more than three in a row.
  HostFrameSkip s = {0, -1, 0};
  double now = 0;
  std::string pattern;
  for (uint32_t f = 1; f <= 40; f++, now += 1.5 * kPeriod)
    pattern += host_frame_skip_decide(&s, now, true, false, true, f, kPeriod) ? 'S' : 'D';
  EXPECT_NE(pattern.find('S'), std::string::npos) << pattern;
  EXPECT_EQ(pattern.find("SSSS"), std::string::npos) << pattern;
}

}  // namespace
