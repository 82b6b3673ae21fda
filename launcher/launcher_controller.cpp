/*
 * Applies the launcher's input choices to a LauncherModel: player sources, pad modes, deadzones,
 * mouse and gyro values, and key or pad bindings. A null model is ignored, and numeric settings
 * are clamped before they are stored. Rebinding runs through capture fields shared in the model: a
 * begin call records the target, a set_captured call stores the code that arrives, and a cancel or
 * the map-all advance must follow, because storing leaves the capture open. The key and pad stores
 * each ignore a capture begun for the other device.
 */
#include "launcher/launcher_controller.h"

#include <stdio.h>
#include <string.h>

#include "launcher/launcher_model.h"

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// PlayStation pads are bound in this order by map-all.
static const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7,
                                             8, 9, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23};

static int system_buttons(const LauncherModel *m) {
  if (!m->system) return 12;
  return clampi(m->system->button_count, 0, 24);
}

int launcher_model_active_button_count(const LauncherModel *m, int player) {
  if (!m) return 0;
  if (!m->system) return 12;
  // Modes are looked up for players 0 and 1 only, so a higher player gets the count of player 1's
  // mode. A mode absent from the table falls through to the system's own count.
  player = clampi(player, 0, 1);
  if (m->system->pad_modes && m->system->pad_mode_entries > 0) {
    for (int i = 0; i < m->system->pad_mode_entries; i++)
      if (m->system->pad_modes[i].mode == m->settings.pad_mode[player])
        return clampi(m->system->pad_modes[i].bound_buttons, 0, 24);
  }
  return system_buttons(m);
}

static bool has_mode_table(const LauncherModel *m) {
  return m->system && m->system->pad_modes && m->system->pad_mode_entries > 0;
}

// Without a per-system table the mode follows the source: keyboard (1) forces mode 2, gamepad (2)
// forces mode 1. A system with a table keeps its stored mode, since the table decides which
// numbers are valid.
static void source_mode_rule(LauncherModel *m, int p) {
  if (!m->pad_mode_feature || !m->pad_mode_table || has_mode_table(m)) return;
  if (m->settings.player_source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.player_source[p] == 2) m->settings.pad_mode[p] = 1;
}

void launcher_model_set_source(LauncherModel *m, int player, int kind, int joystick_id, const char *name,
                               const char *guid) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  kind = clampi(kind, 0, 2);
  m->settings.player_source[p] = kind;
  if (kind == 2) {
    m->pad_joystick_id[p] = joystick_id;
    snprintf(m->pad_name[p], sizeof(m->pad_name[p]), "%s", name ? name : "Gamepad");
    snprintf(m->settings.pad_guid[p], sizeof(m->settings.pad_guid[p]), "%s", guid ? guid : "");
  } else {
    // If the old pad's identity stayed, cycling back to gamepad later would show its name again.
    m->pad_joystick_id[p] = 0;
    m->pad_name[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
  }
  source_mode_rule(m, p);
}

void launcher_model_cycle_player_src(LauncherModel *m, int player) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  int kind = (m->settings.player_source[p] + 1) % 3;
  m->settings.player_source[p] = kind;
  if (kind != 2) {
    m->pad_joystick_id[p] = 0;
    m->pad_name[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
  }
  source_mode_rule(m, p);
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
  if (!m || !m->pad_mode_feature || !m->pad_mode_table) return;
  int p = clampi(player, 0, 1);
  // With a table, an unlisted mode changes nothing. Without one, mode is clamped to 1 or 2 and a
  // keyboard player is held at 2, in step with source_mode_rule.
  if (has_mode_table(m)) {
    for (int i = 0; i < m->system->pad_mode_entries; i++)
      if (m->system->pad_modes[i].mode == mode) {
        m->settings.pad_mode[p] = mode;
        return;
      }
    return;
  }
  mode = clampi(mode, 1, 2);
  if (m->settings.player_source[p] == 1 && mode != 2) return;
  m->settings.pad_mode[p] = mode;
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  m->settings.deadzone[p] = clampi(m->settings.deadzone[p] + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value) {
  if (!m) return;
  m->settings.deadzone[clampi(player, 0, 7)] = clampi(value, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
  if (!m || !m->mouse_feature) return;
  // Mouse input is paired with player 0's keyboard, so that player moves there and loses any pad,
  // even when on is 0.
  m->settings.player_source[0] = 1;
  m->pad_joystick_id[0] = 0;
  m->pad_name[0][0] = 0;
  m->settings.pad_guid[0][0] = 0;
  if (!has_mode_table(m)) m->settings.pad_mode[0] = 2;
  m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float s) {
  if (!m) return;
  m->settings.mouse_sensitivity = s < 0.01f ? 0.01f : s > 0.5f ? 0.5f : s;
}
void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}
void launcher_model_set_mouse_bind(LauncherModel *m, int i, int code) {
  if (!m || i < 0 || i > 2) return;
  m->settings.mouse_bind[i] = code < 0 ? -1 : code;
}
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float s) {
  if (!m || !m->gyro_feature) return;
  m->settings.gyro_sensitivity = s < 0.25f ? 0.25f : s > 4.0f ? 4.0f : s;
}

static void begin_key(LauncherModel *m, int button, int slot, bool pad) {
  m->capture_active = 1;
  m->capture_button = button;
  m->capture_slot = slot;
  m->capture_pad = pad ? 1 : 0;
  // Left set from an earlier assist capture, this would send the next code to the assist arrays
  // instead of the player's bindings.
  m->assist_capture = 0;
}

void launcher_model_begin_capture(LauncherModel *m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
  if (!m || button < 0 || button >= system_buttons(m)) return;
  begin_key(m, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel *m, int button) {
  if (!m || button < 0 || button >= system_buttons(m)) return;
  begin_key(m, button, 0, true);
}

void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m || !m->system || !m->system->id || strcmp(m->system->id, "psx")) return;
  int p = clampi(m->config_player, 0, 7);
  m->map_all = 1;
  m->map_all_step = 0;
  // The device is fixed for the whole walk: the pad only when the source is gamepad and a GUID is
  // stored, otherwise the keyboard.
  m->map_all_pad = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
  begin_key(m, kPsxGamepadBindOrder[0], 0, m->map_all_pad);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  if (!m || !m->map_all) return;
  // Steps index the order table and are not button numbers: step 4 asks for button 16, step 8 for
  // button 4. After step 23 the increment gives 24 and the walk ends before the table is read past
  // its end.
  if (++m->map_all_step >= 24) {
    launcher_model_cancel_capture(m);
    return;
  }
  begin_key(m, kPsxGamepadBindOrder[m->map_all_step], 0, m->map_all_pad);
}

void launcher_model_begin_assist_capture(LauncherModel *m, int i, int pad) {
  if (!m || !m->assist_feature || i < 0 || i >= m->assist_count) return;
  m->capture_active = 1;
  m->assist_capture = 1;
  m->capture_button = i;
  m->capture_slot = 0;
  m->capture_pad = pad ? 1 : 0;
}

void launcher_model_set_captured_key(LauncherModel *m, int code) {
  if (!m || !m->capture_active || m->capture_pad) return;
  int i = m->capture_button;
  if (m->assist_capture) {
    // The two bounds are independent: assist_count limits what is in use, kLauncherAssistSlots
    // what is indexed in settings.
    if (i >= 0 && i < m->assist_count && i < kLauncherAssistSlots) m->settings.assist_key[i] = code;
    return;
  }
  int p = clampi(m->config_player, 0, 7);
  // The begin call checked the system's button count; the current pad mode may bind fewer, and a
  // code for a button beyond that is dropped.
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.key_bind[p][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel *m, int code) {
  if (!m || !m->capture_active || !m->capture_pad) return;
  int i = m->capture_button;
  if (m->assist_capture) {
    if (i >= 0 && i < m->assist_count && i < kLauncherAssistSlots) m->settings.assist_pad[i] = code;
    return;
  }
  int p = clampi(m->config_player, 0, 7);
  if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.pad_bind[p][i] = code;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  if (!m || !m->has_defaults) return;
  int p = clampi(player, 0, 7);
  memcpy(m->settings.key_bind[p], m->defaults.key_bind[p], sizeof(m->settings.key_bind[p]));
  memcpy(m->settings.pad_bind[p], m->defaults.pad_bind[p], sizeof(m->settings.pad_bind[p]));
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!m || !m->has_defaults) return;
  // The size copied is that of the settings array, so the default array must be at least as long.
  memcpy(m->settings.assist_key, m->assist_default_key, sizeof(m->settings.assist_key));
  memcpy(m->settings.assist_pad, m->assist_default_pad, sizeof(m->settings.assist_pad));
}

void launcher_model_cancel_capture(LauncherModel *m) {
  if (!m) return;
  m->capture_active = 0;
  m->capture_pad = 0;
  m->assist_capture = 0;
  // Ending map-all here too keeps a later advance from reopening a cancelled capture.
  m->map_all = 0;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey) {
  if (!m || hotkey < 0 || hotkey > 19) return;
  m->hk_capture = 1;
  m->hk_index = hotkey;
  // With this at 0 the button stores ignore incoming codes, so a key meant for the hotkey does not
  // also change a binding.
  m->capture_active = 0;
  m->camera_capture = 0;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (m) m->hk_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int action) {
  if (!m || action < 0 || action > 11) return;
  m->camera_capture = 1;
  m->camera_index = action;
  m->capture_active = 0;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
  if (m) m->camera_capture = 0;
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
  if (!m) return "None";
  int p = clampi(player, 0, 7);
  switch (m->settings.player_source[p]) {
    case 0:
      return "None";
    case 1:
      return p == 0 && m->mouse_feature && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
    default:
      // The pad's name wins over its GUID. Either pointer leads into the model, so the text
      // changes with the pad and must not outlive the model.
      if (m->pad_name[p][0]) return m->pad_name[p];
      if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
      return "Gamepad";
  }
}
