// The draw functions of the registry's panels and of the pages the shell
// shows. Each page belongs to its own part of the launcher; the ones not
// built yet draw nothing (launcher_pages_pending.cpp).
#pragma once
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;

void panel_game_draw(LauncherModel *m, const LauncherTheme *t);
void panel_controller_draw(LauncherModel *m, const LauncherTheme *t);
void panel_identity_draw(LauncherModel *m, const LauncherTheme *t);
void panel_save_draw(LauncherModel *m, const LauncherTheme *t);
void panel_tpak_draw(LauncherModel *m, const LauncherTheme *t);
void panel_video_draw(LauncherModel *m, const LauncherTheme *t);
void panel_audio_draw(LauncherModel *m, const LauncherTheme *t);
void panel_input_draw(LauncherModel *m, const LauncherTheme *t);
void panel_system_draw(LauncherModel *m, const LauncherTheme *t);
void panel_solar_draw(LauncherModel *m, const LauncherTheme *t);
void panel_achievements_draw(LauncherModel *m, const LauncherTheme *t);
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t);
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t);

// Whole pages of the body.
void page_settings_draw(LauncherModel *m, const LauncherTheme *t);
void page_assist_tools_draw(LauncherModel *m, const LauncherTheme *t);
void page_mods_draw(LauncherModel *m, const LauncherTheme *t, int page);  // 0 features, 1 installed packages
void page_netplay_draw(LauncherModel *m, const LauncherTheme *t, int view);
void draw_setup_wizard(LauncherModel *m, const LauncherTheme *t);

// The file picker (titled, with patterns and the filter name); calls `done`
// with the chosen path: the desktop's dialog, or the built-in browser when
// there is none (launcher_file_picker.h has the whole interface). Returns 1
// (a dialog ran or the browser opened).
typedef void (*LauncherPickDone)(LauncherModel *m, const char *path);
int launcher_open_file_picker(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                              const char *filter_name, LauncherPickDone done);
// The same for a folder.
int launcher_open_folder_picker(LauncherModel *m, const char *title, LauncherPickDone done);
// The built-in picker's modal (drawn with the dialogs).
void draw_builtin_picker(LauncherModel *m, const LauncherTheme *t);
