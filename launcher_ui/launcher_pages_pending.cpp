// Panels and pages whose own parts of the launcher are not in this build
// yet: the registry and the shell already reach them, and each draws
// nothing until its part replaces the function here.
#include "launcher_ui/launcher_pages.h"

// Settings, audio, achievements and mods pages.
void page_settings_draw(LauncherModel *, const LauncherTheme *) {}
void panel_video_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
void panel_achievements_draw(LauncherModel *, const LauncherTheme *) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}
void page_assist_tools_draw(LauncherModel *, const LauncherTheme *) {}
void page_mods_draw(LauncherModel *, const LauncherTheme *, int) {}
