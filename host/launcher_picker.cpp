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

extern char **environ;

// While a chooser is up, interrupt, terminate and hang-up end it together
// with the program: a chooser must not stay on screen for a program that is
// gone.
static volatile pid_t s_chooser;
static void EndChooserAndExit(int sig) {
  if (s_chooser > 0) kill(s_chooser, SIGTERM);
  HostLogs_DrainBeforeExit();
  _exit(128 + sig);
}
static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

int zorvane_run_capture_line(const char *const *argv, char *line, size_t size) {
  if (size) line[0] = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The signals stay blocked until the child's id is known to the handler;
  // the child starts with them unblocked and at their defaults.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ending);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, (char *const *)argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    close(fds[0]);
    return -1;
  }
  s_chooser = pid;
  struct sigaction end_both, old_actions[3];
  memset(&end_both, 0, sizeof(end_both));
  end_both.sa_handler = EndChooserAndExit;
  sigemptyset(&end_both.sa_mask);
  for (int i = 0; i < 3; i++) sigaction(kEndingSignals[i], &end_both, &old_actions[i]);
  pthread_sigmask(SIG_SETMASK, &before, NULL);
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
  for (int i = 0; i < 3; i++) sigaction(kEndingSignals[i], &old_actions[i], NULL);
  s_chooser = 0;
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
