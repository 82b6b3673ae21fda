// Host services for the game layer (see snes_host_services.h).
#include "host/snes_host_services.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_clock.h"
#include "host/host_main.h"
#include "host/host_overlays.h"
#include "host/pzt_config.h"
#include "host/widescreen.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/snes_runahead.h"

// Gives the game layer a few host services. A prompt or reset is only recorded in globals for the
// main loop to act on, while a capture runs the machine ahead at once and then rolls it back. The
// normal present and the capture both take their picture from HostFramePixels. A grab hook must be
// set before the capture it is meant for, because a capture that reaches the rollback clears it.
HostPrompt g_prompt;

// Copies the texts into fixed buffers, cutting longer ones, so the caller's strings need not
// outlive the call. There is one slot: a second request overwrites the texts and callback of the
// first.
void snes_host_request_prompt(const char *question, const char *yes_label, const char *no_label,
                              void (*answered)(int yes)) {
  snprintf(g_prompt.question, sizeof(g_prompt.question), "%s", question ? question : "");
  snprintf(g_prompt.yes, sizeof(g_prompt.yes), "%s", yes_label ? yes_label : "YES");
  snprintf(g_prompt.no, sizeof(g_prompt.no), "%s", no_label ? no_label : "NO");
  g_prompt.answered = answered;
  g_prompt.selection = 0;
  g_prompt.pending = 1;
}

void snes_host_request_reset(void) { g_reset_request = true; }

int zorvane_desktop_frame_width(void) { return g_snes_width > 0 ? g_snes_width : 256; }
int zorvane_desktop_frame_height(void) { return g_snes_height > 0 ? g_snes_height : 224; }
void zorvane_desktop_request_clock_reset(void) { g_reset_clock = true; }
void zorvane_desktop_set_widescreen(int on) {
  g_config.widescreen = on ? 1 : 0;
  WriteConfigFile(g_active_config_file);
}

extern double g_present_alpha;

void RtlDrawPpuFrame(uint32_t *target, int pitch) {
  if (!target || !g_game) return;
  const uint32_t *px = HostFramePixels();
  if (!px) return;
  // The hook returns nonzero when it has drawn the frame; a missing hook or a zero result falls
  // through to the widescreen copy.
  if (!(g_game->present && g_game->present(target, pitch, px, g_snes_width, g_snes_height, g_present_alpha)))
    RtlWidescreenPresent(target, pitch, px, g_snes_width, g_snes_height);
}

static void (*g_spec_grab)(void *user);
static uint8_t *s_spec_buf;
static size_t s_spec_cap;

void snes_host_speculative_set_grab(void (*grab)(void *user)) { g_spec_grab = grab; }

int snes_host_speculative_capture(uint32_t (*input_for_frame)(void *user, int i), int (*frame_done)(void *user, int i),
                                  void *user, int frame_limit, uint32_t flags, uint32_t *dst, size_t dst_pixels,
                                  int *out_width, int *out_height) {
  if (!g_snes || !input_for_frame || !frame_done || !dst || HostGetenv("DEBUG_PORT")) return 0;
  size_t bound = RtlRollbackSnapshotBound();
  if (!bound) return 0;
  if (s_spec_cap < bound) {
    // The result goes into p first, so a failed realloc leaves the old buffer and its capacity
    // valid.
    uint8_t *p = (uint8_t *)realloc(s_spec_buf, bound);
    if (!p) return 0;
    s_spec_buf = p;
    s_spec_cap = bound;
  }
  size_t len = RtlRollbackSaveToMemory(s_spec_buf, s_spec_cap);
  if (!len) return 0;
  double start = snes_host_now();
  bool skip = g_snes->skipRender;
  int32_t counter = snes_frame_counter;
  uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  // Rendering stays off while searching; only the frame after the accepted one is drawn.
  g_snes->skipRender = true;
  int ok = 0, ran = 0;
  bool done = false;
  for (int i = 0; i < frame_limit; i++) {
    RtlRunFrame(input_for_frame(user, i));
    ran++;
    if (!frame_done(user, i)) continue;
    done = true;
    g_snes->skipRender = false;
    // Sets the low four bits to full brightness and keeps the high ones, so 0x83 becomes 0x8F.
    if ((flags & 1) && g_ppu) g_ppu->inidisp = (uint8_t)((g_ppu->inidisp & 0xF0) | 0x0F);
    // Frame i has already run without rendering, so frame i + 1 is the one captured and its input
    // is asked for too.
    RtlRunFrame(input_for_frame(user, i + 1));
    ran++;
    PreparePpuFrame();
    uint32_t frame = (uint32_t)snes_frame_counter;
    if (g_game->begin_sim_frame) g_game->begin_sim_frame(frame);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    const uint32_t *px = HostFramePixels();
    if (g_game->end_sim_frame) g_game->end_sim_frame(px, frame);
    if (g_spec_grab) g_spec_grab(user);
    int w = g_game->widescreen ? g_snes_width : 256, h = g_snes_height;
    // A dst that is too small leaves ok at 0 and the sizes unwritten, yet the rollback below still
    // runs.
    if (px && dst_pixels >= (size_t)w * (size_t)h) {
      for (int y = 0; y < h; y++) memcpy(dst + (size_t)y * w, px + (size_t)y * w, (size_t)w * 4);
      if (out_width) *out_width = w;
      if (out_height) *out_height = h;
      ok = 1;
    }
    break;
  }
  if (!done) ran = frame_limit + 1;
  // Reached both after a capture and when frame_limit runs out, so the rollback happens either
  // way.
  g_spec_grab = NULL;
  RtlSetSpeculativeFrame(false);
  RtlAudioRewindProducer(cursor);
  if (!RtlRollbackLoadFromMemory(s_spec_buf, len)) {
    printf("[capture] rollback load FAILED\n");
    ok = 0;
  }
  snes_frame_counter = counter;
  g_snes->skipRender = skip;
  printf("[capture] %s: %d frames in %.1f ms\n", ok ? "ok" : "failed", ran, (snes_host_now() - start) * 1000.0);
  return ok;
}
