// Host glue of the in-game screens (see host_overlays.h).
#include "host/host_overlays.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/gamepad.h"
#include "host/host_audio.h"
#include "host/host_main.h"
#include "host/hotkeys.h"
#include "host/keybinds.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_savestate_menu.h"
#include "runtime/host_report.h"

enum { kFrozenMaxBytes = 768000 };

static uint32_t s_frozen[kFrozenMaxBytes / 4];
static int s_frozen_w, s_frozen_h;

void HostOverlays_Startup(void) {
  const char *fps = HostGetenv("OSD_FPS");
  if ((fps && strtol(fps, NULL, 10) != 0) || g_config.display_perf_title) snes_osd_set_fps_visible(1);
}

void HostOverlays_AfterCompose(uint32_t *pixels, int pitch, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  if ((int64_t)width * height * 4 <= kFrozenMaxBytes) {
    for (int y = 0; y < height; y++)
      memcpy(s_frozen + (size_t)y * width, (const uint8_t *)pixels + (size_t)y * pitch, (size_t)width * 4);
    s_frozen_w = width;
    s_frozen_h = height;
  }
  ComposeOsd(pixels, pitch, width, height, 2);
}

const uint32_t *HostOverlays_FrozenFrame(int *width, int *height) {
  if (width) *width = s_frozen_w;
  if (height) *height = s_frozen_h;
  return s_frozen_w > 0 ? s_frozen : NULL;
}

uint32_t HostKeyboardJoypadBits(void) {
  // keybinds.ini bits R, L, X, A, Right, Left, Down, Up, Start, Select, Y, B
  // (bit 0 up) into the joypad word's order.
  static const uint32_t kBits[12] = {0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10, 0x8, 0x4, 0x2, 0x1};
  const bool *keys = SDL_GetKeyboardState(NULL);
  uint32_t kb = 0;
  for (int p = 0; p < 2; p++) {
    uint16_t b = keybinds_read_player(keys, p + 1);
    for (int i = 0; i < 12; i++)
      if (b & (1u << i)) kb |= kBits[i] << (12 * p);
  }
  return kb;
}

// Every joypad bit held now: keyboard commands and keybinds, pad buttons,
// and pad 1's stick d-pad unless a keyboard direction overrides it.
static uint32_t HeldJoypad(void) {
  uint32_t keys = g_input_state | HostKeyboardJoypadBits();
  uint32_t stick1 = (keys & 0xF0) ? 0 : g_gamepad[0].stick_dpad;
  return (keys | g_pad_buttons | stick1) & 0xFFFFFFu;
}

// ---------------------------------------------------------------------------
// Frozen presentation

static bool s_dump_done[2];

static void DumpOnce(int which, const char *var, const char *what, const uint32_t *px, int pitch, int w, int h) {
  if (s_dump_done[which]) return;
  const char *path = HostGetenv(var);
  if (!path) return;
  s_dump_done[which] = true;
  if (WritePpm(path, (const uint8_t *)px, pitch, w, h, 0, false))
    printf("[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, what);
}

void PresentFrozenWithOverlay(void) {
  g_present_square_pixels = 0;
  const uint32_t *panel = NULL;
  int pw = 0, ph = 0;
  const char *what = NULL;
  if (snes_savestate_menu_overlay_image(&panel, &pw, &ph)) what = "save-state browser";
  int fw = s_frozen_w, fh = s_frozen_h;
  int w = 2 * (fw > 0 ? fw : g_snes_width), h = 2 * (fh > 0 ? fh : g_snes_height);
  uint8_t *target = NULL;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(w, h, &target, &pitch);
  if (!target) {
    g_renderer_funcs.EndDraw();
    return;
  }
  uint32_t *t = (uint32_t *)target;
  if (fw > 0)
    snes_ovl_upscale_frame(t, pitch, w, h, s_frozen, fw * 4, fw, fh);
  else
    for (int y = 0; y < h; y++) memset(target + (size_t)y * pitch, 0, (size_t)w * 4);
  if (panel) {
    // The panel 1:1, cropped to the frame and centred; the rest darkened.
    int px = (w - pw) / 2, py = (h - ph) / 2;
    for (int y = 0; y < h; y++) {
      uint32_t *row = (uint32_t *)(target + (size_t)y * pitch);
      for (int x = 0; x < w; x++)
        if (x < px || x >= px + pw || y < py || y >= py + ph) row[x] = (row[x] >> 2) & 0x3F3F3F;
    }
    snes_ovl_blit_panel_rect(t, pitch, w, h, panel, pw, ph, px, py, pw, ph);
  }
  ComposeOsd(t, pitch, w, h, w < 511 ? 2 : 1);
  if (panel) DumpOnce(0, "OVERLAY_DUMP", what, t, pitch, w, h);
  g_renderer_funcs.EndDraw();
}

// ---------------------------------------------------------------------------
// Modal loops

static void ModalAftermath(void) {
  const HotkeyServices *s = Hotkeys_GetServices();
  if (s->modal_aftermath) s->modal_aftermath();
}

static void ModalEnd(void) {
  g_overlay_modal = false;
  HostAudio_Flush();
  HostAudio_Pause(g_paused);
}

static void RunSaveStateLoop(bool *running) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  g_overlay_modal = true;
  HostAudio_Pause(true);
  uint32_t pumps = 0;
  while (snes_savestate_menu_is_open() && *running) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN) {
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        if (cmd >= 1 && cmd <= 12) HandleCommand((uint32_t)cmd, true);
        snes_savestate_menu_handle_key((int32_t)ev.key.key, ev.key.repeat);
      } else if (ev.type == SDL_EVENT_KEY_UP) {
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        if (cmd) HandleCommand((uint32_t)cmd, false);
      } else if (ev.type == SDL_EVENT_QUIT) {
        *running = false;
      }
    }
    if (!*running) {
      snes_savestate_menu_close();
      break;
    }
    snes_savestate_menu_poll_nav(HeldJoypad(), (uint32_t)SDL_GetTicks());
    PresentFrozenWithOverlay();
    pumps++;
    SDL_Delay(8);
  }
  ModalEnd();
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  g_overlay_release_mask |= HeldJoypad();
  ModalAftermath();
}

// ---------------------------------------------------------------------------
// Self-test switches

static long SwitchFrame(const char *name) {
  const char *v = HostGetenv(name);
  return v ? strtol(v, NULL, 10) : -1;
}

static void Presents(int n) {
  for (int i = 0; i < n; i++) PresentFrozenWithOverlay();
}

// OVERLAY_SELFTEST_LOADAT and OVERLAY_SELFTEST: the save-state browser
// driven through its own input calls at a given frame.
static void OverlaySelfTests(uint32_t frame) {
  static bool s_read;
  static long s_at = -1, s_load_at = -1;
  static bool s_save_only, s_save_load;
  if (!s_read) {
    s_read = true;
    s_at = SwitchFrame("OVERLAY_SELFTEST");
    s_load_at = SwitchFrame("OVERLAY_SELFTEST_LOADAT");
    const char *v = HostGetenv("OVERLAY_SELFTEST_SAVEONLY");
    s_save_only = v && strcmp(v, "0") != 0;
    v = HostGetenv("OVERLAY_SELFTEST_SAVELOAD");
    s_save_load = v && strcmp(v, "0") != 0;
  }
  uint32_t now = (uint32_t)SDL_GetTicks();
  if (s_load_at >= 0 && (long)frame >= s_load_at) {
    printf("[overlay_selftest] loading the state saved earlier, at frame %ld\n", s_load_at);
    s_load_at = -1;
    snes_savestate_menu_poll_open(0);
    snes_savestate_menu_poll_open(0x804);
    snes_savestate_menu_poll_nav(0x100, now);
    snes_savestate_menu_poll_nav(0, now);
    snes_savestate_menu_close();
    ModalAftermath();
    printf("[overlay_selftest] load issued\n");
  }
  if (s_at >= 0 && (long)frame >= s_at) {
    printf("[overlay_selftest] opening save-state browser at frame %ld\n", s_at);
    s_at = -1;
    snes_savestate_menu_poll_open(0);
    snes_savestate_menu_poll_open(0x804);
    if (!snes_savestate_menu_is_open()) {
      printf("[overlay_selftest] FAILED: gesture did not open it\n");
      return;
    }
    g_overlay_modal = true;
    snes_savestate_menu_poll_nav(0, now);
    Presents(30);
    if (s_save_only) {
      printf("[overlay_selftest] pad X (save) only\n");
      snes_savestate_menu_poll_nav(0x200, now);
      snes_savestate_menu_poll_nav(0, now);
      PresentFrozenWithOverlay();
    } else if (s_save_load) {
      printf("[overlay_selftest] pad X (save)...\n");
      snes_savestate_menu_poll_nav(0x200, now);
      PresentFrozenWithOverlay();
      printf("[overlay_selftest] pad A (load)...\n");
      snes_savestate_menu_poll_nav(0x100, now);
      printf("[overlay_selftest] after load, menu is %s\n", snes_savestate_menu_is_open() ? "open" : "closed");
    }
    snes_savestate_menu_close();
    g_overlay_modal = false;
    printf("[overlay_selftest] pumped 30 present passes, closed: %s\n", snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
    ModalAftermath();
  }
}

// ---------------------------------------------------------------------------
// Main-loop steps

uint32_t HostOverlays_BeforeFrame(uint32_t held, uint32_t frame, bool *running) {
  OverlaySelfTests(frame);
  uint32_t filtered = snes_savestate_menu_filter_guest_input(held);
  g_overlay_release_mask &= filtered;
  uint32_t guest = filtered & ~g_overlay_release_mask;
  g_rewind_hotkey = false;
  snes_savestate_menu_poll_open(guest);
  if (g_savestate_menu_hotkey) {
    g_savestate_menu_hotkey = false;
    if (!snes_savestate_menu_is_open()) {
      snes_savestate_menu_poll_open(0);
      snes_savestate_menu_poll_open(0x804);
    }
  }
  if (snes_savestate_menu_is_open()) {
    RunSaveStateLoop(running);
    guest = snes_savestate_menu_filter_guest_input(guest);
    guest &= ~g_overlay_release_mask;
  }
  return guest;
}

void HostOverlays_AfterFrame(const uint32_t *pixels, int width, int height) {
  snes_savestate_menu_note_frame(pixels, width, height);
}
