// The controller pages: the player cards of the dashboard, the binding
// editor of one player (the controller view) and the hotkeys table; plus
// the labels of generic pad codes.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The SDL gamepad button string with the launcher's renames ("back" ->
// "select", "leftshoulder" -> "l1", ...); "button" when SDL has none.
const char *settings_pad_button_label(int button);
// A pad code's text (48-byte output): buttons, axis directions and chords.
void settings_pad_label(int code, char *out);
void draw_player_panel(LauncherModel *m, const LauncherTheme &t, int player, float width);
void draw_source_selectables(LauncherModel *m, int player);
void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t);
// The editor's automatic mapping: whether it runs, and for which player
// (-1 idle). Leaving the view keeps it; it resumes with the same player.
bool launcher_controller_automap_running(void);
int launcher_controller_automap_player(void);
int launcher_controller_automap_step(void);
void launcher_controller_automap_stop(void);
