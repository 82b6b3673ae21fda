// The launcher's back end for key, pad and hotkey bindings. Every change is
// stored at once in the console's own files and the model's display texts
// follow. The console comes from the model's system id: "nes", "genesis",
// "gb"/"gbc" use their own stores; "snes" and anything else take the SNES
// branch: keys in keybinds.ini, pad layouts, pad profiles and hotkeys in
// config.ini. Players are 1-based; a NULL model does nothing.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherGamepadState;

enum { kBindsHotkeys = 20, kBindsPadButtonNames = 17 };

void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path);
void launcher_binds_refresh(LauncherModel *model);
// Both give 1 when the key was stored, 0 when it was refused.
int launcher_binds_set_button(LauncherModel *model, int player, int button, int code);
int launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int code);
// kind 0 unbind, 1 gamepad button `code`, 2 gamepad axis `code` (direction sign).
// 1 when the input was stored; 0 when this console's pad order has no
// place for it (a stick axis on the SNES) or the file was not written.
int launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int code, int direction);
void launcher_binds_reset_player(LauncherModel *model, int player);
// 1 when written; 0 for a key the host could not read back (',' or '#').
int launcher_binds_set_hotkey(LauncherModel *model, int index, uint32_t keycode, uint32_t modifiers);
void launcher_binds_set_pad_hotkey(LauncherModel *model, int index, const char *chord);
int launcher_binds_pad_hotkeys(void);
uint32_t launcher_binds_pad_hotkey_mask(void);
const char *launcher_binds_pad_button_name(int i);

// SNES pad profiles ("[Controller.<guid>]" of config.ini).
void launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);
int launcher_binds_snes_profile_exists(LauncherModel *model, int player);
// Every frame: gives gamepad players without a pad one of the polled pads
// and names the players' pads.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherGamepadState *pads, int count);

// NES zapper flags and camera keys.
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel *model, int action, int code);
void launcher_binds_reset_camera(LauncherModel *model);
void launcher_binds_refresh_camera(LauncherModel *model);

// Display texts the pages show. A code's text: "(unbound)" for 0,
// "Mouse1".."Mouse5" for 513..517, else the SDL scancode name (32 bytes).
void launcher_binds_code_text(int code, char *out);
char *launcher_binds_key_label(LauncherModel *model, int player0, int button);
char *launcher_binds_alt_label(LauncherModel *model, int player0, int button);
char *launcher_binds_pad_label(LauncherModel *model, int player0, int button);
char *launcher_binds_camera_label(LauncherModel *model, int action);
char *launcher_binds_hotkey_label(LauncherModel *model, int index);
const char *launcher_binds_hotkey_key(int index);

// Paths in use (the configuration path "config.ini" when none was given).
const char *launcher_binds_config_path(void);
// How many times the binding code has read config.ini since start (the
// per-frame profile look-ups are served from a cache the writer refreshes).
unsigned launcher_binds_config_reads(void);

// PlayStation and N64 branches (each returns at once for another console).
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepadState *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepadState *pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *model);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
int launcher_binds_psx_known_count(LauncherModel *model);
int launcher_binds_psx_known_at(LauncherModel *model, int n, char *guid_out, int guid_size, char *name_out,
                                int name_size);
int launcher_binds_psx_name_is_custom(LauncherModel *model, const char *guid);
void launcher_binds_save_n64_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *model, int player);
// N64: kind 1 a key of the keyboard device, else (kind 2 button, 3 axis+,
// 4 axis-) the pad device when the player uses a gamepad; slot 0 or 1.
void launcher_binds_set_field(LauncherModel *model, int player, int button, int slot, int kind, int code);
