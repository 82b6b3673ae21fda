// Shared set-up for the input tests: a configuration read from text, the
// SDL event queue, and a recording table of host services.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/gamepad.h"
#include "host/hotkeys.h"
#include "host/pzt_config.h"

// Reads `ini` as config.ini (empty: only the built-in defaults).
inline void LoadConfig(const std::string &ini) {
  // Settings the text does not mention must have their defaults, not values left by an earlier
  // test.
  ConfigResetAll();
  char path[] = "/tmp/zv_input_cfg_XXXXXX";
  int fd = mkstemp(path);
  // Only the unique file name is needed; the stream below opens the file again. That stream is a
  // temporary, so it is flushed and closed before the parser reads the file.
  close(fd);
  std::ofstream(path, std::ios::binary) << ini;
  ParseConfigFile(path);
  unlink(path);
}

struct ServiceLog {
  std::vector<std::string> calls;
  double now = 100.0;
  // flip_renderer_bit toggles this value, so the first flip after a reset returns 0.
  int renderer_bit = 1;
  int extra = 0;
};
inline ServiceLog g_log;

// The services are plain function pointers, which only lambdas without captures convert to. That
// is why they all record into the global g_log.
inline HotkeyServices RecordingServices() {
  HotkeyServices s{};
  s.save_load = [](int op, int slot) { g_log.calls.push_back((op == 1 ? "save " : "load ") + std::to_string(slot)); };
  s.reset = [] { g_log.calls.push_back("reset"); };
  s.modal_aftermath = [] { g_log.calls.push_back("aftermath"); };
  s.change_window_scale = [](int d) { g_log.calls.push_back("scale " + std::to_string(d)); };
  s.osd_toggle_fps = [] { g_log.calls.push_back("fps"); };
  s.osd_note_volume = [](int v) { g_log.calls.push_back("osd volume " + std::to_string(v)); };
  s.apply_volume = [](int v) { g_log.calls.push_back("mixer " + std::to_string(v)); };
  s.flip_renderer_bit = [] { return g_log.renderer_bit ^= 1; };
  s.widescreen_extra_active = [] { return g_log.extra; };
  s.request_screenshot = [] { g_log.calls.push_back("screenshot"); };
  s.now_seconds = [] { return g_log.now; };
  return s;
}

inline void ResetHostState() {
  g_log = ServiceLog();
  g_input_state = 0;
  g_pad_buttons = 0;
  g_paused = g_turbo = g_volume_changed = false;
  g_savestate_menu_hotkey = g_rewind_hotkey = g_settings_menu_hotkey = g_companion_hotkey = false;
  g_overlay_modal = false;
  HotkeyServices s = RecordingServices();
  Hotkeys_SetServices(&s);
}

// Dispatches queued SDL events the way the main loop does: device events
// first, then keys.
inline void PumpEvents() {
  // Changes made to a virtual pad become events only when the joysticks are updated, so this comes
  // before the polling loop.
  SDL_UpdateJoysticks();
  SDL_PumpEvents();
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (HandleDeviceEvent(&ev)) continue;
    Hotkeys_HandleKeyEvent(&ev);
  }
}

// Only queues the event. Nothing reacts until PumpEvents runs, so several keys can be queued and
// then handled in order.
inline void InjectKey(SDL_Keycode key, SDL_Keymod mod, bool down, bool repeat = false) {
  SDL_Event ev{};
  ev.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  ev.key.key = key;
  ev.key.mod = mod;
  ev.key.down = down;
  ev.key.repeat = repeat;
  ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError();
}

inline void Tap(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE) {
  InjectKey(key, mod, true);
  InjectKey(key, mod, false);
  PumpEvents();
}
