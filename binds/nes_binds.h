// Key store of the NES console profile: the keyboard keys of two pads, the
// two flags of the mouse-driven Zapper and twelve 3D-camera keys, kept in a
// sectioned keybinds file. One store per process; the file path comes with
// every call. Players, buttons and actions are 0-based.
#pragma once
#include <stdint.h>

enum { kNesBindButtons = 8, kNesCameraActions = 12 };

void nlv_nes_binds_init(const char *path);
int32_t nlv_nes_binds_get(const char *path, int player, int button);
void nlv_nes_binds_set(const char *path, int player, int button, int32_t code);
void nlv_nes_binds_reset(const char *path, int player);
void nlv_nes_zapper_get(const char *path, int *mouse_out, int *crosshair_out);
void nlv_nes_zapper_set(const char *path, int mouse, int crosshair);
int32_t nlv_nes_camera_bind_get(const char *path, int action);
void nlv_nes_camera_bind_set(const char *path, int action, int32_t code);
void nlv_nes_camera_bind_reset(const char *path);

// Key name to code and back, shared by the stores: a name gives SDL's
// scancode, else one of the common aliases ("enter", "esc", "lshift", ...),
// else 0; a code gives its SDL scancode name, "None" for 0 or a nameless
// code.
int32_t binds_key_from_name(const char *name);
const char *binds_key_name_or_none(int32_t code);
