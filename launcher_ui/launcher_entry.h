// The launcher window's entry point.
#pragma once
#include <stddef.h>

struct LauncherSettings;
struct LauncherProfile;

enum { kLauncherPlay = 0, kLauncherQuit = 1, kLauncherNoWindow = 2, kLauncherRelaunch = 3 };

int zoveve_launcher_run_window(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                               const char *base_dir, const char *start_rom, char *rom_out, size_t rom_out_size);
