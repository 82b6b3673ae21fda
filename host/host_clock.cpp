// Frame clock. A late non-idle frame drops the backlog (the due time jumps
// to now) rather than running frames back to back to catch up; an idle
// frame keeps the schedule. Presentations stay on the grid the reset
// started, skipping whole slots when late.
#include "host/host_clock.h"

#include <math.h>
#include <time.h>

// Tracks separate deadlines for simulation and presentation, and decides which frames go undrawn.
// After a reset, callers test whether a deadline is due and report the work done, which moves only
// that deadline. The done functions do not check that it was due. Frame skipping keeps its own
// state in HostFrameSkip.
static const double kDefaultSimulationHz = 60.098811862;

void snes_host_clock_reset(SnesHostClock *c, double now, double simulation_hz, double presentation_hz) {
  c->simulation_due = now;
  c->presentation_due = now;
  c->simulation_rate = (isfinite(simulation_hz) && simulation_hz > 0) ? simulation_hz : kDefaultSimulationHz;
  c->presentation_rate = (isfinite(presentation_hz) && presentation_hz > 0) ? presentation_hz : 60.0;
  c->simulated_frames = 0;
  c->presented_frames = 0;
  c->skipped_presentations = 0;
}

bool snes_host_clock_simulation_due(const SnesHostClock *c, double now) { return now >= c->simulation_due; }

void snes_host_clock_simulation_done(SnesHostClock *c, bool idle, double now, double periods) {
  c->simulated_frames++;
  double candidate = c->simulation_due + periods / c->simulation_rate;
  // At 60 Hz with a due time of 10.000 and one period, the candidate is 10.017; finishing at
  // 10.050 sets 10.050, or 10.017 if idle.
  c->simulation_due = (!idle && now > candidate) ? now : candidate;
}

bool snes_host_clock_presentation_due(const SnesHostClock *c, double now) { return now >= c->presentation_due; }

double snes_host_clock_presentation_done(SnesHostClock *c, double now) {
  double period = 1.0 / c->presentation_rate;
  double late = now - c->presentation_due;
  // At 60 Hz, 40 ms late is 2.4 periods: two slots are skipped and the due time moves three
  // periods. An early call counts as zero late and moves one.
  double k = floor((late > 0 ? late : 0) / period);
  c->presented_frames++;
  c->skipped_presentations += (uint64_t)k;
  c->presentation_due += (k + 1) * period;
  return c->presentation_due;
}

double snes_host_clock_alpha(const SnesHostClock *c, double now) {
  // Half a period before the next simulation gives 0.5; from the due time onwards it stays at 1.
  double a = 1.0 - (c->simulation_due - now) * c->simulation_rate;
  return a < 0 ? 0 : a > 1 ? 1 : a;
}

double snes_host_clock_next_deadline(const SnesHostClock *c) {
  return c->simulation_due < c->presentation_due ? c->simulation_due : c->presentation_due;
}

static bool IsFixedRate(int fps) {
  return fps == 60 || fps == 90 || fps == 120 || fps == 144 || fps == 165 || fps == 240 || fps == 360;
}

int snes_host_valid_fps(int fps) { return (fps == 0 || IsFixedRate(fps)) ? 1 : 0; }

double snes_host_presentation_hz(int fps_setting, double display_hz) {
  if (IsFixedRate(fps_setting)) return fps_setting;
  if (isfinite(display_hz) && display_hz >= 1) return display_hz > 360 ? 360 : display_hz;
  return 60;
}

double snes_host_now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double snes_host_clock_sleep_ms(double seconds_left) {
  double ms = seconds_left * 1000.0;
  return ms > 1.5 ? ms - 0.5 : 0.0;
}

bool host_frame_skip_decide(HostFrameSkip *s, double now, bool pacing, bool turbo, bool frame_skip,
                            uint32_t frame_number, double frame_period) {
  bool skip = false;
  if (!pacing) {
    skip = turbo && frame_number % 16 != 0;
  } else if (frame_skip) {
    // Written as a negated range so that NaN also falls back to the default.
    if (!(frame_period > 0 && frame_period < 1)) frame_period = 1.0 / kDefaultSimulationHz;
    if (s->prev_start >= 0) {
      double over = (now - s->prev_start) - frame_period;
      s->lag += over > 0.001 ? over : -frame_period;
      s->lag = s->lag < 0 ? 0 : s->lag > 1.0 / 15.0 ? 1.0 / 15.0 : s->lag;
    }
    // With a 16.6 ms period, a 30 ms gap adds 13.4 ms of lag, above the 8.3 ms limit, so the frame
    // is skipped. After three skips one is drawn even if lag remains.
    skip = s->lag > 1.0 / 120.0 && s->skipped_in_row < 3;
    s->skipped_in_row = skip ? s->skipped_in_row + 1 : 0;
  }
  // Updated in every mode, so turning frame skipping on later does not measure from an old frame.
  s->prev_start = now;
  return skip;
}

void host_frame_skip_reset(HostFrameSkip *s) {
  s->lag = 0;
  s->prev_start = -1;
  s->skipped_in_row = 0;
}
