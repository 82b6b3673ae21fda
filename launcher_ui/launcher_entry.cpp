/*
 * Runs one launcher session and turns its end into a result code. The model is filled from the
 * caller's settings and profile, the backend's frame loop works on it, and launcher_entry_finish
 * maps the loop's outcome to a return value, an output path and the committed settings. The
 * relaunch path is the only state here that outlives a call: each run clears it on entry, and the
 * getter reads it afterwards.
 */
#include "launcher_ui/launcher_entry.h"

#include <stdio.h>
#include <string.h>

#include "binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_theme.h"

namespace {
char g_last_relaunch_exe[512];
}

int launcher_entry_finish(int outcome, const LauncherModel *model, LauncherSettings *settings, const char *rom_path,
                          char *out_path, size_t out_size) {
  // A quit returns before the commit and before out_path is touched, so the caller must not read
  // out_path then.
  if (outcome != 1 && outcome != 3) return kLauncherQuit;
  if (settings) launcher_model_commit(model, settings);
  // A relaunch remembers the chosen ROM, not a patched copy of it.
  const char *eff = outcome == 3 ? model->rom_path : launcher_model_effective_rom_path(model);
  if (out_path && out_size) {
    // The model's path wins, then the caller's own rom_path, and with neither the output is an
    // empty string.
    if (eff && *eff) snprintf(out_path, out_size, "%s", eff);
    else if (rom_path) snprintf(out_path, out_size, "%s", rom_path);
    else out_path[0] = 0;
  }
  if (outcome == 1) return kLauncherPlay;
  if (model->relaunch_path[0]) snprintf(g_last_relaunch_exe, sizeof(g_last_relaunch_exe), "%s", model->relaunch_path);
  return kLauncherRelaunch;
}

extern "C" int zoveve_launcher_run_window(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                                          const char *reserved, const char *rom_path, char *out_path,
                                          size_t out_size) {
  (void)reserved;
  g_last_relaunch_exe[0] = 0;
  launcher_boot_timing_mark("nlv:run_window:enter");
  // One session's state, on this call's own stack.
  LauncherPlatform platform;
  // A failed open returns before the model exists, so settings and out_path stay as the caller
  // left them.
  if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return kLauncherNoWindow;
  LauncherModel model;
  launcher_platform_set_icon(&platform, profile ? profile->icon_path : nullptr);
  launcher_model_init(&model, settings, profile, rom_path);
  launcher_binds_load(&model, profile ? profile->config_ini_path : nullptr, profile ? profile->keybinds_path : nullptr);
  launcher_boot_timing_mark("nlv:model+binds_ready");
  LauncherTheme theme = launcher_theme_for_code(profile ? profile->system_code : nullptr);
  launcher_backend_set_profile(profile);
  int outcome = launcher_backend_run(&platform, &model, &theme);
  // A job still running is cancelled and its thread joined: nothing of it
  // outlives the launcher.
  launcher_jobs_shutdown();
  launcher_backend_set_profile(nullptr);
  launcher_platform_close(&platform);
  return launcher_entry_finish(outcome, &model, settings, rom_path, out_path, out_size);
}

extern "C" int zoveve_launcher_relaunch_exe(char *buf, size_t size) {
  if (!buf || !size || !g_last_relaunch_exe[0]) return 0;
  // A cut path would name another program: a buffer too small gets nothing.
  size_t n = strlen(g_last_relaunch_exe);
  // The terminator needs a byte too: a 10-character path fits a size of 11 but not 10.
  if (n >= size) return 0;
  memcpy(buf, g_last_relaunch_exe, n + 1);
  return 1;
}

// The flag is inverted on the way: a non-zero preserve turns SDL's shutdown off.
extern "C" void zoveve_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
