// Process-level services of the host: environment switches and fatal errors.
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "host/host_main.h"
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

void Die(const char *message) {
  host_report_fatal(message);
  // Only with a video subsystem: tools and tests end without a dialog.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_window_title, message, NULL);
  fprintf(stderr, "Error: %s\n", message);
  exit(1);
}

int MkDir(const char *path) { return mkdir(path, 0755); }
