// Input sources of the players and the binding-capture state: the
// controller pages change these, and the frame loop feeds the next key or
// pad input back through the captured setters. Players are 0-based here.
#pragma once
#include <stdint.h>

struct LauncherModel;

int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_set_source(LauncherModel *m, int player, int kind, int joystick_id, const char *name,
                               const char *guid);
void launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *m, int player, int value);
void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float s);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int i, int code);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float s);
void launcher_model_begin_capture(LauncherModel *m, int button);
void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int i, int pad);
void launcher_model_set_captured_key(LauncherModel *m, int code);
void launcher_model_set_captured_pad(LauncherModel *m, int code);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int action);
void launcher_model_cancel_camera_capture(LauncherModel *m);
// "None", "Keyboard", "Keyboard + Mouse", or the pad's name, else its GUID,
// else "Gamepad".
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
