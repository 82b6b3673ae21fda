// Stand-in for the code-generation host until it is built: nothing to wire
// (the setup callbacks stay empty and `codegen_ready` 0), and a relaunch is
// never possible, so it returns at once.
#include <stdio.h>

#include "launcher/codegen_host.h"
#include "launcher/launcher_profile.h"

void zorvane_codegen_host_autowire(LauncherProfile *profile, const char *display_name) {
  (void)display_name;
  if (profile) profile->codegen_ready = 0;
}

void zorvane_codegen_host_relaunch_or_exit(const char *rom_path) {
  fprintf(stderr, "[codegen] relaunch is not available in this build (rom %s)\n", rom_path ? rom_path : "(none)");
}
