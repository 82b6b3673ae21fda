// File choosers started as programs with argument vectors. Nothing the user
// controls (HOME included) passes through a shell: each value is one
// argument, so quotes or "$(...)" in it stay plain text.
#include "host/launcher_picker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/host_logs.h"
#include "launcher/launcher_spawn.h"

// Runs the desktop's file choosers one after another and takes the first path one of them prints.
// zorvane_run_capture_line folds the ways a run can end into one number, where 0 alone means
// success, and zorvane_pick_rom_file moves on to the next program at any other value.
int zorvane_run_capture_line(const char *const *argv, char *line, size_t size) {
  launcher_spawn_set_exit_hook([] { HostLogs_DrainBeforeExit(); });
  LauncherSpawnLine r = launcher_spawn_capture_line(argv[0], argv, line, size);
  if (!r.started) return -1;
  if (r.signalled) return 128;
  // A line that does not fit is reported as a failure, so a cut path is not taken for a real one.
  if (r.too_long) return 255;  // does not fit: a failure
  return r.exit_status;
}

int zorvane_pick_rom_file(char *buf, size_t size) {
  const char *home = getenv("HOME");
  if (!home || !*home) home = "/";
  const char *zenity[] = {"zenity", "--file-selection", "--title=Select SNES ROM",
                          "--file-filter=SNES ROMs (.sfc .smc) | *.sfc *.smc *.SFC *.SMC",
                          "--file-filter=All files | *", NULL};
  const char *kdialog[] = {"kdialog", "--getopenfilename", home, "*.sfc *.smc *.SFC *.SMC|SNES ROMs", NULL};
  const char *qarma[] = {"qarma", "--file-selection", "--title=Select SNES ROM", NULL};
  const char *osascript[] = {"osascript", "-e", "POSIX path of (choose file with prompt \"Select SNES ROM\")", NULL};
  const char *const *choosers[] = {zenity, kdialog, qarma, osascript};
  for (const char *const *argv : choosers) {
    char line[1024];
    int status = zorvane_run_capture_line(argv, line, sizeof(line));
    // Exit status 0 is not enough: an empty line, or a path that does not fit the caller's buffer
    // with its terminator, also leads to the next chooser.
    if (status == 0 && line[0] && strlen(line) < size) {
      memcpy(buf, line, strlen(line) + 1);
      return 1;
    }
  }
  fprintf(stderr,
          "[Launcher] No ROM specified and no graphical file chooser found (install zenity or kdialog), and no "
          "cached rom.cfg.\nPass the ROM path as the first argument.\n");
  // After a failure the caller finds an empty string rather than old content.
  if (size) buf[0] = 0;
  return 0;
}
