// Unattended runs: ZUZ_SCRIPT holds ";"-separated commands that switch
// views, synthesise input, resize the window, wait, take PNG screenshots and
// quit. One command runs per frame.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

enum { kLauncherDebugMaxCommands = 64, kLauncherDebugScriptSize = 2048 };

void launcher_debug_init(void);
// Parses a script text as ZUZ_SCRIPT would be (tests).
void launcher_debug_init_text(const char *script);
int launcher_debug_active(void);
int launcher_debug_command_count(void);
const char *launcher_debug_command(int index);
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// Writes the current GL framebuffer (width x height) as a PNG: 1 on success.
int launcher_capture_png(const char *path, int width, int height);
