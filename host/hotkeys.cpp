// Host commands (see hotkeys.h).
#include "host/hotkeys.h"

#include <SDL3/SDL.h>
#include <stdio.h>

#include "host/opengl.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"

// Turns numbered host commands into joypad bits, flags and calls through a table of function
// pointers. A key event enters at Hotkeys_HandleKeyEvent, which looks up its command and hands it
// to HandleCommand as a press or a release. Joypad commands and turbo follow both edges; the
// others act on the press. Modal screens are merely requested by a flag for the main loop, while
// work owned by other modules goes through s_services.
const uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

uint32_t g_input_state;
bool g_paused;
bool g_turbo;
bool g_volume_changed;
bool g_savestate_menu_hotkey;
bool g_rewind_hotkey;
bool g_settings_menu_hotkey;
bool g_companion_hotkey;
bool g_overlay_modal;

static void ResetMachine() { RtlReset(1); }

// Save states and reset go straight to the runtime; the rest belongs to the
// main loop, the audio stream, the overlays and the renderer table, which
// install their entries at start-up.  (Constant-initialised: usable before
// any dynamic initialiser runs.)
static HotkeyServices s_services = {RtlSaveLoad, ResetMachine, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr};
static SDL_Window *s_window;
static bool s_fullscreen;
static bool s_cursor_shown = true;
// Far in the past, so the first request passes the half-second test even on a clock that starts at
// zero.
static double s_last_screenshot = -1e9;

// Replaces the whole table: an entry left null here also drops the default for save_load or reset.
// To change one entry, copy the table from Hotkeys_GetServices first.
void Hotkeys_SetServices(const HotkeyServices *services) { s_services = *services; }
const HotkeyServices *Hotkeys_GetServices(void) { return &s_services; }
void Hotkeys_SetWindow(SDL_Window *window, bool fullscreen) {
  s_window = window;
  s_fullscreen = fullscreen;
}
bool Hotkeys_IsFullscreen(void) { return s_fullscreen; }
bool Hotkeys_CursorShown(void) { return s_cursor_shown; }

static double Now() {
  if (s_services.now_seconds) return s_services.now_seconds();
  return (double)SDL_GetTicksNS() / 1e9;
}

static void ChangeVolume(int delta) {
  g_volume_changed = true;
  // Clamped to 0..100, so 98 + 5 gives 100. The flag above and the two calls below happen even
  // when the level was already at its limit.
  int v = g_config.volume + delta;
  v = v < 0 ? 0 : v > 100 ? 100 : v;
  g_config.volume = v;
  if (s_services.apply_volume) s_services.apply_volume(v);
  if (s_services.osd_note_volume) s_services.osd_note_volume(v);
}

static void ToggleFullscreen() {
  s_fullscreen = !s_fullscreen;
  if (s_window) SDL_SetWindowFullscreen(s_window, s_fullscreen);
  // The cursor is hidden while it was shown, and shown again the next time.
  if (s_cursor_shown)
    SDL_HideCursor();
  else
    SDL_ShowCursor();
  s_cursor_shown = !s_cursor_shown;
}

static void Screenshot() {
  double now = Now();
  // A refused request does not move the time stamp: with requests at 0.0, 0.3 and 0.6 s, the first
  // and third pass. The stamp also limits how often the hint below is printed.
  if (now - s_last_screenshot < 0.5) return;
  s_last_screenshot = now;
  if (g_config.output_method == 2) {
    if (s_services.request_screenshot)
      s_services.request_screenshot();
    else
      OpenGLRenderer_RequestScreenshot();
  } else {
    fprintf(stderr, "Screenshots require the OpenGL presenter: set %s (shaders share the same limitation).\n",
            RendererOpenGLHint());
  }
}

void HandleCommand(uint32_t command, bool pressed) {
  if (command == 0) return;
  // The range tests here and below rely on the enum's order, where each group ends right before
  // the next one begins.
  if (command >= kHk_Controls && command < kHk_Load) {
    uint32_t idx = command - 1;
    // Command 20 gives idx 19, and 19 % 12 = 7 selects entry 7, which is 0; adding 12 for player 2
    // sets bit 12.
    uint32_t bit = 1u << (kKbdRemap[idx % 12] + (idx >= 12 ? 12 : 0));
    if (pressed)
      g_input_state |= bit;
    else
      g_input_state &= ~bit;
    return;
  }
  // Handled before the press test below, because the release has to switch turbo off again.
  if (command == kHk_Turbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  if (command >= kHk_Load && command < kHk_Save) {
    // The slot is the distance from the group's first command: 30 - 25 loads slot 5.
    if (s_services.save_load) s_services.save_load(2, (int)(command - kHk_Load));
    if (s_services.modal_aftermath) s_services.modal_aftermath();
    return;
  }
  if (command >= kHk_Save && command < kHk_Fullscreen) {
    if (s_services.save_load) s_services.save_load(1, (int)(command - kHk_Save));
    return;
  }
  switch (command) {
    case kHk_Fullscreen: ToggleFullscreen(); break;
    case kHk_Reset:
      if (s_services.reset) s_services.reset();
      if (s_services.modal_aftermath) s_services.modal_aftermath();
      break;
    case kHk_Pause:
    case kHk_PauseDimmed: g_paused = !g_paused; break;
    case kHk_WindowBigger:
      if (s_services.change_window_scale) s_services.change_window_scale(1);
      break;
    case kHk_WindowSmaller:
      if (s_services.change_window_scale) s_services.change_window_scale(-1);
      break;
    case kHk_VolumeUp: ChangeVolume(5); break;
    case kHk_VolumeDown: ChangeVolume(-5); break;
    case kHk_DisplayPerf:
      if (s_services.osd_toggle_fps) s_services.osd_toggle_fps();
      break;
    case kHk_ToggleRenderer: {
      if (!s_services.flip_renderer_bit) break;
      int bit = s_services.flip_renderer_bit() & 1;
      printf("New renderer = %x\n", bit);
      // With the widescreen extra active the new renderer stays selected whatever the bit says,
      // although the bit itself has been flipped by then.
      bool extra = s_services.widescreen_extra_active && s_services.widescreen_extra_active();
      g_config.new_renderer = extra ? 1 : (uint8_t)bit;
      break;
    }
    case kHk_ToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kHk_SaveStateMenu: g_savestate_menu_hotkey = true; break;
    case kHk_Rewind: g_rewind_hotkey = true; break;
    case kHk_Screenshot: Screenshot(); break;
    case kHk_SettingsMenu: g_settings_menu_hotkey = true; break;
    case kHk_Companion: g_companion_hotkey = true; break;
    default: break;
  }
}

uint32_t Hotkeys_HandleKeyEvent(const SDL_Event *ev) {
  if (ev->type != SDL_EVENT_KEY_DOWN && ev->type != SDL_EVENT_KEY_UP) return 0;
  int cmd = FindCmdForSdlKey(ev->key.key, ev->key.mod);
  // Auto-repeat re-sends the press: commands act on the first one only;
  // joypad keys and turbo stay held either way.
  bool held_key = (cmd >= kHk_Controls && cmd < kHk_Load) || cmd == kHk_Turbo;
  // The command is still returned, so the caller sees that the key is bound although nothing was
  // performed.
  if (ev->type == SDL_EVENT_KEY_DOWN && ev->key.repeat && !held_key) return (uint32_t)cmd;
  if (cmd) HandleCommand((uint32_t)cmd, ev->type == SDL_EVENT_KEY_DOWN);
  return (uint32_t)cmd;
}
