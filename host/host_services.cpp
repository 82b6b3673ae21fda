// Process-level services of the host: environment switches and fatal errors.
#include <SDL3/SDL.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_logs.h"
#include "host/host_main.h"
#include "launcher/launcher_msgbox.h"
#include "runtime/host_report.h"

const GameHost *g_game;
char g_window_title[128];
char g_launcher_title[160];

const char *HostGetenv(const char *name) {
  char buf[96];
  snprintf(buf, sizeof(buf), "ZORVANE_%s", name);
  const char *v = getenv(buf);
  if (v && *v) return v;
  if (g_game && g_game->env_prefix && *g_game->env_prefix) {
    snprintf(buf, sizeof(buf), "%s_%s", g_game->env_prefix, name);
    v = getenv(buf);
    if (v && *v) return v;
  }
  return NULL;
}

static void EndOnSignal(int sig) {
  HostLogs_DrainBeforeExit();
  _exit(128 + sig);
}

// A message box may run in a forked child (the X11 back end does): such a
// child is killed when this process ends, however it ends, so no box is left
// on the screen of a program that is gone.
static pid_t s_box_parent;
static void EndWithParent(void) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s_box_parent) _exit(1);  // the parent ended before the line above
}

void Die(const char *message) {
  // The terminal gets the reason at once, not after the box is clicked.
  fprintf(stderr, "Error: %s\n", message);
  host_report_fatal(message);
  // Only with a video subsystem: tools and tests end without a dialog. SDL
  // turns interrupt and terminate into quit events that nobody reads while
  // the box waits: they end the program directly instead.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = EndOnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    if (!s_box_parent) {
      s_box_parent = getpid();
      pthread_atfork(NULL, NULL, EndWithParent);
    }
    launcher_message_box(g_window_title, message, "error");
  }
  exit(1);
}

int MkDir(const char *path) { return mkdir(path, 0755); }
