// The launcher window's entry point, called once during start-up.
#pragma once
#include <stddef.h>

struct LauncherSettings;
struct LauncherProfile;
struct LauncherModel;

enum { kLauncherPlay = 0, kLauncherQuit = 1, kLauncherNoWindow = 2, kLauncherRelaunch = 3 };

extern "C" {
// Opens the launcher window and runs it until the player plays, quits or a
// rebuild asks for a relaunch. `reserved` is never read. `out_path` receives
// the ROM path to play (on play or relaunch only).
int zoveve_launcher_run_window(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                               const char *reserved, const char *rom_path, char *out_path, size_t out_size);
// The rebuilt executable of the last call that returned 3: 1 with it in buf.
int zoveve_launcher_relaunch_exe(char *buf, size_t size);
// Whether closing the launcher window may shut SDL down (default: it may).
void zoveve_launcher_set_preserve_sdl(int preserve);
}

// The tail of a launcher call once the frame loop returned `outcome`
// (1 play, 3 relaunch, anything else quit): commits the settings, fills the
// output buffer and the relaunch path, and gives the call's result.
int launcher_entry_finish(int outcome, const LauncherModel *model, LauncherSettings *settings, const char *rom_path,
                          char *out_path, size_t out_size);
