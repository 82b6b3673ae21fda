// What the back end's PlayStation and N64 branches share with the rest of
// it (launcher_binds.cpp and launcher_binds_consoles.cpp).
#pragma once

struct LauncherModel;

// The keybinds path given to launcher_binds_load, else `def`.
const char *binds_store_path(const char *def);
void binds_console_load(LauncherModel *m);
void binds_console_player_labels(LauncherModel *m, int player, const char *config_path);
void binds_psx_set_key(LauncherModel *m, int player, int button, int slot, int code);
void binds_n64_set_key(LauncherModel *m, int player, int button, int code);
void binds_console_set_pad(LauncherModel *m, int player, int button, int kind, int code, int direction);
