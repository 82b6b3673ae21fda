// File choosers started as programs with argument vectors. Nothing the user
// controls (HOME included) passes through a shell: each value is one
// argument, so quotes or "$(...)" in it stay plain text.
#include "host/launcher_picker.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int zorvane_run_capture_line(const char *const *argv, char *line, size_t size) {
  if (size) line[0] = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, NULL, (char *const *)argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  // One line of at most 1023 characters.
  char tmp[1024];
  size_t n = 0;
  bool done = false;
  while (!done && n < sizeof(tmp) - 1) {
    ssize_t got = read(fds[0], tmp + n, sizeof(tmp) - 1 - n);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; i++)
      if (tmp[n + i] == '\n') {
        done = true;
        got = i + 1;
        break;
      }
    n += (size_t)got;
  }
  tmp[n] = 0;
  char *nl = strchr(tmp, '\n');
  if (nl) nl[1] = 0;
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  size_t len = strlen(tmp);
  while (len && (tmp[len - 1] == '\n' || tmp[len - 1] == '\r')) tmp[--len] = 0;
  if (len < size) memcpy(line, tmp, len + 1);
  else if (size) line[0] = 0, status = 0xff00;  // does not fit: a failure
  if (!WIFEXITED(status)) return 128;
  return WEXITSTATUS(status);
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
    if (status == 0 && line[0] && strlen(line) < size) {
      memcpy(buf, line, strlen(line) + 1);
      return 1;
    }
  }
  fprintf(stderr,
          "[Launcher] No ROM specified and no graphical file chooser found (install zenity or kdialog), and no "
          "cached rom.cfg.\nPass the ROM path as the first argument.\n");
  if (size) buf[0] = 0;
  return 0;
}
