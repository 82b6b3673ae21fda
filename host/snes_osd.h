// On-screen display: the status line (frames per second, turbo), one timed
// message, and the volume bar. The module keeps their state and renders two
// small ARGB images on demand; ComposeOsd draws them onto a frame just
// before it is presented. Main thread only.
#pragma once
#include <stdint.h>

void snes_osd_note_frame(void);  // once per presented frame
void snes_osd_toggle_fps(void);
void snes_osd_set_fps_visible(int visible);
int snes_osd_fps_visible(void);
void snes_osd_set_turbo(int on);
int snes_osd_turbo(void);
float snes_osd_fps(void);

// Shows a message for `ms` milliseconds (2000 when 0 or less); null or empty
// texts are ignored; cut to 63 characters.
void snes_osd_push(const char *text, int ms);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
void snes_osd_note_volume(int level);  // the bar for 1500 ms, level clamped to 0..100

// 1 and the current image when there is something to show, else 0 with null
// and zero sizes. Any out-parameter may be null.
int snes_osd_image(const uint32_t **pixels, int *width, int *height);
int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
int snes_osd_needs_clear(void);
void snes_osd_present_done(void);

// Draws both images onto a frame (pitch in bytes) at 1/divisor of their
// size: the message at the top left, the volume bar at the right.
void ComposeOsd(uint32_t *frame, int pitch, int width, int height, int divisor);

// The status line and message currently held (for tests and logs).
const char *snes_osd_status_text(void);
const char *snes_osd_message_text(void);

// Clocks: SDL milliseconds for expiry, and the performance counter with its
// frequency for the FPS meter. Tests install their own; null restores SDL's.
struct SnesOsdClock {
  uint32_t (*ticks_ms)(void);
  uint64_t (*counter)(void);
  uint64_t (*frequency)(void);
};
void snes_osd_set_clock(const SnesOsdClock *clock);
// Back to the state of a fresh process (tests).
void snes_osd_reset(void);
