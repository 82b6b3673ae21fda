// Frame clock: when the next emulated frame and the next presentation are
// due, in seconds of the host's monotonic clock.
#pragma once
#include <stdint.h>

struct SnesHostClock {
  double simulation_due;
  double presentation_due;
  double simulation_rate;
  double presentation_rate;
  uint64_t simulated_frames;
  uint64_t presented_frames;
  uint64_t skipped_presentations;
};

void snes_host_clock_reset(SnesHostClock *c, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const SnesHostClock *c, double now);
void snes_host_clock_simulation_done(SnesHostClock *c, bool idle, double now, double periods);
bool snes_host_clock_presentation_due(const SnesHostClock *c, double now);
double snes_host_clock_presentation_done(SnesHostClock *c, double now);
double snes_host_clock_alpha(const SnesHostClock *c, double now);
double snes_host_clock_next_deadline(const SnesHostClock *c);
int snes_host_valid_fps(int fps);
double snes_host_presentation_hz(int fps_setting, double display_hz);

// Seconds of the monotonic clock (the main loop's "now").
double snes_host_now(void);

// How long the pacing wait sleeps for the time left to the next deadline:
// (left - 0.5 ms) while more than 1.5 ms remain, else 0 (yield and re-read).
double snes_host_clock_sleep_ms(double seconds_left);

// Frame skipping. Unpaced, turbo draws only the frames whose number
// (counting from 1) is a multiple of 16. Paced with FrameSkip on, a frame
// that starts later than one emulated frame period (plus 1 ms of timer
// slack) after the previous one adds its overrun to the lag (clamped to
// 0..1/15 s); a frame that starts on time takes one period off it, since
// the frame clock drops a backlog instead of catching up. A frame is
// skipped while the lag exceeds 1/120 s, at most 3 in a row.
// host_frame_skip_reset forgets the lag and the previous start: after a
// pause, a modal screen or a stall the gap says nothing about this machine.
struct HostFrameSkip {
  double lag;
  double prev_start;  // < 0 before the first frame
  int skipped_in_row;
};
bool host_frame_skip_decide(HostFrameSkip *s, double now, bool pacing, bool turbo, bool frame_skip,
                            uint32_t frame_number, double frame_period);
void host_frame_skip_reset(HostFrameSkip *s);
