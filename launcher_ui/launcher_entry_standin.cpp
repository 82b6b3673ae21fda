// Stand-in for the launcher window until it is built: it reports that its
// window did not open, so start-up resolves the ROM without it.
#include "launcher_ui/launcher_entry.h"

int zoveve_launcher_run_window(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                               const char *base_dir, const char *start_rom, char *rom_out, size_t rom_out_size) {
  (void)title, (void)settings, (void)profile, (void)base_dir, (void)start_rom;
  if (rom_out && rom_out_size) rom_out[0] = 0;
  return kLauncherNoWindow;
}
