#include "launcher_ui/launcher_capture.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <string.h>

#include <string>

#include "binds/launcher_binds.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_controller_pages.h"

namespace {
uint32_t s_held = 0;          // pad-hotkey chord buttons held
bool s_wait_release = false;  // a pad capture waits for the pad to rest
bool s_was_pad_capture = false;
constexpr int kPress = 20000, kRelease = 8000;
const int kChordOrder[17] = {15, 16, 9, 10, 4, 6, 5, 7, 8, 0, 1, 2, 3, 11, 12, 13, 14};
}  // namespace

uint32_t launcher_capture_held_mask(void) { return s_held; }
void launcher_capture_clear_held(void) { s_held = 0; }
int launcher_capture_waiting_for_release(void) { return s_wait_release; }

int launcher_capture_any(const LauncherModel *m) {
  return m && (m->capture_active || m->hk_capture || m->camera_capture || m->assist_capture || m->map_all);
}

static bool is_modifier(SDL_Keycode k) {
  return k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LALT ||
         k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
}

static int player_of(const LauncherModel *m) {
  int p = m->config_player;
  return p < 0 ? 0 : p > 7 ? 7 : p;
}

// After a binding is stored: the next map-all step, or the end.
static void binding_done(LauncherModel *m) {
  if (m->map_all)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

static bool generic(const LauncherModel *m) { return m->assist_capture; }

// Consoles with one key per button take set_button, the N64 its field
// setter, the others the captured slot. A refused key keeps listening.
static bool store_key(LauncherModel *m, int code) {
  int p = player_of(m);
  if (generic(m)) {
    launcher_model_set_captured_key(m, code);
  } else {
    int slots = m->system ? (int)m->system->binding_slots : 1;
    bool n64 = m->system && m->system->id && !strcmp(m->system->id, "n64");
    bool stored;
    if (slots < 2)
      stored = launcher_binds_set_button(m, p + 1, m->capture_button, code);
    else if (n64) {
      launcher_binds_set_field(m, p + 1, m->capture_button, m->capture_slot, 1, code);
      stored = true;
    } else
      stored = launcher_binds_set_button_slot(m, p + 1, m->capture_button, m->capture_slot, code);
    if (!stored) return false;
  }
  binding_done(m);
  return true;
}

static void store_pad_hotkey_chord(LauncherModel *m, int released) {
  uint32_t others = s_held & ~(1u << released);
  s_held &= ~(1u << released);
  std::string chord;
  if (others) {
    for (int b : kChordOrder)
      if (others & (1u << b)) chord += std::string(launcher_binds_pad_button_name(b)) + "+";
    chord += launcher_binds_pad_button_name(released);
  } else if (released == 5 || released == 7 || released == 8 || released == 15 || released == 16) {
    chord = launcher_binds_pad_button_name(released);
  } else {
    // A lone face or d-pad button cancels.
    s_held = 0;
    launcher_model_cancel_hk_capture(m);
    return;
  }
  launcher_binds_set_pad_hotkey(m, m->hk_index, chord.c_str());
  s_held = 0;
  launcher_model_cancel_hk_capture(m);
}

static bool pad_hotkey_event(LauncherModel *m, const SDL_Event &e) {
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button < 15) {
    s_held |= 1u << e.gbutton.button;
    return true;
  }
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_UP && e.gbutton.button < 15) {
    if (s_held & (1u << e.gbutton.button)) store_pad_hotkey_chord(m, e.gbutton.button);
    return true;
  }
  if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION &&
      (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || e.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
    int b = e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? 15 : 16;
    if (e.gaxis.value > kPress) s_held |= 1u << b;
    else if (e.gaxis.value < kRelease && (s_held & (1u << b))) store_pad_hotkey_chord(m, b);
    return true;
  }
  return e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
}

// The joystick id whose events a player's pad capture takes; 0 = none.
static bool player_pad(const LauncherModel *m, int p, uint32_t *id) {
  const char *guid = m->settings.pad_guid[p];
  for (int i = 0; i < g_pad_count; i++)
    if (guid[0] && !strcmp(g_pads[i].guid, guid)) {
      *id = g_pads[i].joystick_id;
      return true;
    }
  if (g_pad_count == 1) {
    *id = g_pads[0].joystick_id;
    return true;
  }
  return false;
}

// A pad capture that begins waits for the pad to rest. Captures begin while
// the GUI draws, so the next frame's events may come before
// launcher_capture_frame: both notice the start here.
static void note_pad_capture(const LauncherModel *m) {
  bool pad_capture = m->capture_active && m->capture_pad && !m->assist_capture;
  if (pad_capture && !s_was_pad_capture) s_wait_release = true;
  s_was_pad_capture = pad_capture;
  if (!pad_capture) s_wait_release = false;
}

static void pad_capture_event(LauncherModel *m, const SDL_Event &e) {
  note_pad_capture(m);
  if (s_wait_release) return;
  bool down = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  bool axis = e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
  if (!down && !axis) return;
  if (generic(m)) {
    int code = 0;
    if (down) {
      const char *s = SDL_GetGamepadStringForButton((SDL_GamepadButton)e.gbutton.button);
      if (!s || !*s) return;
      uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which) | (1u << e.gbutton.button);
      code = (mask & (mask - 1)) ? 1000 + (int)mask : e.gbutton.button + 1;
    } else {
      if (e.gaxis.value > -kPress && e.gaxis.value < kPress) return;
      code = 100 + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0);
    }
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
    return;
  }
  int p = player_of(m);
  uint32_t id;
  if (!player_pad(m, p, &id) || (down ? e.gbutton.which : e.gaxis.which) != id) return;
  int target = m->capture_button;
  if (down) {
    int b = e.gbutton.button;
    bool dpad = b >= SDL_GAMEPAD_BUTTON_DPAD_UP && b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
    if (target < 4 ? b != SDL_GAMEPAD_BUTTON_DPAD_UP + target : dpad) return;
    if (!launcher_binds_set_pad_button(m, p + 1, target, 1, b, 0)) return;
  } else {
    if (e.gaxis.value > -kPress && e.gaxis.value < kPress) return;
    if (target < 4) return;
    // An axis the console's pad order cannot hold (a stick on the SNES)
    // keeps the capture listening.
    if (!launcher_binds_set_pad_button(m, p + 1, target, 2, e.gaxis.axis, e.gaxis.value > 0 ? 1 : -1)) return;
  }
  binding_done(m);
}

static int handle_event(LauncherModel *m, const SDL_Event &e);

int launcher_capture_handle_event(LauncherModel *m, const SDL_Event &e) {
  if (!m || !launcher_capture_any(m)) return 0;
  int taken = handle_event(m, e);
  // A capture this event ended is seen as ended, so that one the GUI
  // begins before the next capture step waits for the pad again.
  note_pad_capture(m);
  return taken;
}

static int handle_event(LauncherModel *m, const SDL_Event &e) {
  bool key_down = e.type == SDL_EVENT_KEY_DOWN;
  if (key_down && e.key.key == SDLK_ESCAPE) {
    // Escape also ends Auto Map, which would start its next step otherwise.
    launcher_controller_automap_stop();
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    s_held = 0;
    return 1;
  }
  if (key_down && e.key.key == SDLK_BACKSPACE && !e.key.repeat) {
    if (m->camera_capture) {
      launcher_binds_set_camera(m, m->camera_index, 0);
      launcher_model_cancel_camera_capture(m);
    } else if (m->hk_capture) {
      if (launcher_binds_pad_hotkeys())
        launcher_binds_set_pad_hotkey(m, m->hk_index, "");
      else
        launcher_binds_set_hotkey(m, m->hk_index, 0, 0);
      launcher_model_cancel_hk_capture(m);
    } else if (m->capture_active) {
      if (m->capture_pad) {
        if (generic(m)) {
          launcher_model_set_captured_pad(m, 0);
          launcher_model_cancel_capture(m);
        } else {
          launcher_binds_set_pad_button(m, player_of(m) + 1, m->capture_button, 0, 0, 0);
          binding_done(m);
        }
      } else {
        store_key(m, 0);
      }
    }
    return 1;
  }
  if (m->camera_capture) {
    if (key_down) {
      launcher_binds_set_camera(m, m->camera_index, (int)e.key.scancode);
      launcher_model_cancel_camera_capture(m);
      return 1;
    }
  } else if (m->hk_capture) {
    if (launcher_binds_pad_hotkeys()) {
      if (pad_hotkey_event(m, e)) return 1;
    } else if (key_down && !is_modifier(e.key.key)) {
      // A key the host could not read keeps the capture listening.
      if (launcher_binds_set_hotkey(m, m->hk_index, e.key.key, e.key.mod)) launcher_model_cancel_hk_capture(m);
      return 1;
    }
  } else if (m->capture_active && !m->capture_pad) {
    // With the mouse feature, mouse buttons 1-5 bind as codes 513..517.
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && m->mouse_feature && !m->assist_capture && e.button.button >= 1 &&
        e.button.button <= 5) {
      // A console whose keys cannot hold mouse buttons leaves the click to the GUI.
      return store_key(m, 512 + e.button.button) ? 1 : 0;
    }
    if (key_down) {
      if (!(m->map_all && e.key.repeat)) store_key(m, (int)e.key.scancode);
      return 1;
    }
  } else if (m->capture_active && m->capture_pad) {
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
        e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
      pad_capture_event(m, e);
      return 1;
    }
  }
  // Keys and pad input stay away from the GUI while anything is captured.
  if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP || e.type == SDL_EVENT_TEXT_INPUT ||
      e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
      e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION)
    return 1;
  return 0;
}

void launcher_capture_frame(LauncherModel *m) {
  if (!m) return;
  note_pad_capture(m);
  if (!s_was_pad_capture) return;
  uint32_t id;
  int p = player_of(m);
  if (!s_wait_release) {
    // The PlayStation d-pad targets bind the expected direction while it is
    // held (a press that came before the capture began is taken too).
    static const int kExpect[4] = {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN,
                                   SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT};
    int target = m->capture_button;
    bool psx = m->system && m->system->id && !strcmp(m->system->id, "psx");
    if (psx && target >= 0 && target < 4 && m->settings.player_source[p] == 2 && player_pad(m, p, &id) &&
        (launcher_input_gamepad_button_mask(id) & (1u << kExpect[target]))) {
      launcher_binds_set_pad_button(m, p + 1, target, 1, kExpect[target], 0);
      binding_done(m);
    }
    return;
  }
  if (m->pad_joystick_id[p] > 0) {
    if (launcher_input_gamepad_at_rest((uint32_t)m->pad_joystick_id[p])) s_wait_release = false;
  } else if (player_pad(m, p, &id)) {
    if (launcher_input_gamepad_at_rest(id)) s_wait_release = false;
  } else {
    s_wait_release = false;
  }
}
