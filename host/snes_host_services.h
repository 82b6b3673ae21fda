// What the game layer may ask of the host: a yes/no prompt, a machine
// reset, and a speculative capture that runs frames ahead, grabs one
// picture and rolls everything back. The prompt and the reset are requests
// the main loop carries out at its next pass. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Shows "question" with the two answers (null labels: "YES" and "NO") at
// the next pass; `answered` gets 1 for yes and 0 for no.
void snes_host_request_prompt(const char *question, const char *yes_label, const char *no_label,
                              void (*answered)(int yes));
void snes_host_request_reset(void);

// Called once by the next capture, right after its frame is drawn.
void snes_host_speculative_set_grab(void (*grab)(void *user));
// Runs up to `frame_limit` frames with input_for_frame(user, i) until
// frame_done(user, i) says so, then draws one more frame (flag bit 0: at
// full brightness) and copies it into `dst` when it holds the whole frame.
// The machine, the frame counter and the sound producer are restored
// afterwards whatever happens. 1 when a frame was captured.
int snes_host_speculative_capture(uint32_t (*input_for_frame)(void *user, int i), int (*frame_done)(void *user, int i),
                                  void *user, int frame_limit, uint32_t flags, uint32_t *dst, size_t dst_pixels,
                                  int *out_width, int *out_height);

// The desktop's frame size (256 x 224 before the first frame), a frame-clock
// reset, and the widescreen setting (stored and written to config.ini).
int zorvane_desktop_frame_width(void);
int zorvane_desktop_frame_height(void);
void zorvane_desktop_request_clock_reset(void);
void zorvane_desktop_set_widescreen(int on);
// The current frame composed into a target: the game's present hook, else
// the widescreen copy. A null target does nothing.
void RtlDrawPpuFrame(uint32_t *target, int pitch);

// The prompt as the main loop and the frozen present see it.
struct HostPrompt {
  int pending;
  int selection;  // 0 = the yes choice
  char question[200];
  char yes[48];
  char no[48];
  void (*answered)(int yes);
  int active;  // shown now
};
extern HostPrompt g_prompt;
extern bool g_reset_request;
