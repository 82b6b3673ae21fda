// Message boxes through SDL's simple message box, which works before and
// after SDL_Init. With neither an X11 nor a Wayland display in the
// environment no box is attempted, so a headless run never stalls in a
// back end's connection attempt. ZOVEVE_NO_MESSAGE_BOX (set and non-empty)
// keeps boxes off on a display too: the test command sets it so that a modal
// box under Xvfb cannot hold a test until its time-out.
#include "launcher/launcher_msgbox.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LauncherMessageBoxFn s_msgbox_handler;

void launcher_message_box_set_handler(LauncherMessageBoxFn fn) {
  s_msgbox_handler = fn;
}

static SDL_MessageBoxFlags msgbox_flags(const char *icon) {
  if (icon && strcmp(icon, "error") == 0) return SDL_MESSAGEBOX_ERROR;
  if (icon && strcmp(icon, "warning") == 0) return SDL_MESSAGEBOX_WARNING;
  return SDL_MESSAGEBOX_INFORMATION;
}

static int msgbox_display_present(void) {
  const char *x = getenv("DISPLAY"), *w = getenv("WAYLAND_DISPLAY");
  return (x && x[0]) || (w && w[0]);
}

int launcher_message_box(const char *title, const char *message, const char *icon) {
  if (!title) title = "";
  if (!message) message = "";
  fprintf(stderr, "[launcher] %s: %s\n", title, message);
  if (s_msgbox_handler) return s_msgbox_handler(title, message, icon);
  const char *off = getenv("ZOVEVE_NO_MESSAGE_BOX");
  if ((off && off[0]) || !msgbox_display_present()) return 0;
  if (!SDL_ShowSimpleMessageBox(msgbox_flags(icon), title, message, NULL)) {
    fprintf(stderr, "[launcher] message box unavailable: %s\n", SDL_GetError());
    return 0;
  }
  return 1;
}
