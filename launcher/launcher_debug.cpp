/*
 * Runs a scripted session one command at a time. An init call splits the text in place, leaving
 * s_cmds pointing into s_script. Each launcher_debug_step then counts down a pending wait or hands
 * the next command to run, which pushes SDL events, changes the model, resizes the window or saves
 * a screenshot. The script and its position are file-level state, so a new init call replaces the
 * running script. When the commands run out, the step sets the same outcome as "quit".
 */
#include "launcher/launcher_debug.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image_write.h>

#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {
char s_script[kLauncherDebugScriptSize];
const char *s_cmds[kLauncherDebugMaxCommands];
int s_count = 0, s_next = 0, s_wait = 0;
bool s_active = false;
// An SDL text event carries a pointer, so the text must outlive run() until the event is read. The
// next text command reuses this buffer.
char s_text[256];

// A null script leaves everything reset and inactive. "view:mods; wait:3;;quit" gives three
// commands: leading spaces are skipped and empty pieces dropped, while trailing spaces stay part
// of a command.
void parse(const char *script) {
  s_count = s_next = s_wait = 0;
  s_active = false;
  s_script[0] = 0;
  if (!script) return;
  snprintf(s_script, sizeof(s_script), "%s", script);
  char *p = s_script;
  while (p && *p) {
    char *end = strchr(p, ';');
    if (end) *end = 0;
    while (*p == ' ') p++;
    if (*p) {
      if (s_count < kLauncherDebugMaxCommands) s_cmds[s_count++] = p;
    }
    p = end ? end + 1 : nullptr;
  }
  s_active = s_count > 0;
  if (s_active) fprintf(stderr, "[dbg] script: %d commands\n", s_count);
}

SDL_WindowID window_id(LauncherPlatform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push(SDL_Event &e, const char *cmd) {
  if (!SDL_PushEvent(&e)) fprintf(stderr, "[dbg] %s: event not queued: %s\n", cmd, SDL_GetError());
}

void mouse_click(LauncherPlatform *p, float x, float y) {
  if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = x, e.motion.y = y;
  push(e, "click");
  SDL_zero(e);
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.windowID = window_id(p);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.down = true;
  e.button.clicks = 1;
  e.button.x = x, e.button.y = y;
  push(e, "click");
  // The release reuses the press event, so button, window and position match.
  e.type = SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.down = false;
  push(e, "click");
}

// SDL finger positions are fractions of the window, so script coordinates are divided by its size:
// x 320 in a window 1280 wide becomes 0.25. With no known size the divisor is 1.
void finger(LauncherPlatform *p, Uint32 type, float x, float y, const char *cmd) {
  float w = p && p->width > 0 ? (float)p->width : 1.0f, h = p && p->height > 0 ? (float)p->height : 1.0f;
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  // Fixed ids make touchdown, drag and touchup commands act on one and the same finger.
  e.tfinger.touchID = 1;
  e.tfinger.fingerID = 1;
  e.tfinger.x = x / w, e.tfinger.y = y / h;
  e.tfinger.pressure = type == SDL_EVENT_FINGER_UP ? 0.0f : 1.0f;
  e.tfinger.windowID = window_id(p);
  push(e, cmd);
}

// Returns 0, which SDL uses for no joystick, when no pad is connected. The id array belongs to the
// caller, hence the SDL_free.
SDL_JoystickID first_pad() {
  int n = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&n);
  SDL_JoystickID id = n > 0 ? ids[0] : 0;
  SDL_free(ids);
  return id;
}

// "WxH" with both sides whole numbers from 1 to 65535; 0 otherwise.
bool parse_size(const char *s, int *w, int *h) {
  char *end;
  long a = strtol(s, &end, 10);
  if (end == s || *end != 'x') return false;
  const char *t = end + 1;
  long b = strtol(t, &end, 10);
  if (end == t || *end) return false;
  // strtol saturates on overflow, so huge numbers are refused here as well, before the narrowing
  // to int.
  if (a < 1 || b < 1 || a > 65535 || b > 65535) return false;
  *w = (int)a, *h = (int)b;
  return true;
}

// A window size the display and the GL viewport can hold; why not in `why`.
bool size_fits(LauncherPlatform *p, int w, int h, char *why, size_t why_size) {
  // Needs a non-null p->window, which run checks first. A display or GL limit that can't be
  // obtained skips its check instead of refusing the size.
  SDL_Rect r;
  SDL_DisplayID d = SDL_GetDisplayForWindow(p->window);
  if (d && SDL_GetDisplayBounds(d, &r) && (w > r.w || h > r.h)) {
    snprintf(why, why_size, "larger than the display (%dx%d)", r.w, r.h);
    return false;
  }
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // The viewport limit is in pixels while w and h are window units: at ratio 2, a width of 3000 is
  // compared as 6000.
  float ratio = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
  if (dims[0] > 0 && dims[1] > 0 && (w * ratio > dims[0] || h * ratio > dims[1])) {
    snprintf(why, why_size, "larger than the GL viewport limit (%dx%d)", (int)dims[0], (int)dims[1]);
    return false;
  }
  return true;
}

// The position in kNames is the view number given to launcher_model_set_view, so "mods" is 4.
// Reordering the list changes which view opens, and the loop bound must match its length.
int view_index(const char *name) {
  static const char *const kNames[] = {"dashboard", "settings", "controller", "netplay",     "mods",
                                       "assist_tools", "credits", "lobby",    "netplay_mode"};
  for (int i = 0; i < 9; i++)
    if (!strcmp(name, kNames[i])) return i;
  return -1;
}

// Branches are tried in order. An sscanf branch matches when all its numbers convert, so "wait:"
// with no number ends up as an unknown command.
void run(LauncherPlatform *p, LauncherModel *m, const char *c) {
  float a, b, c2, d;
  int n, w, h;
  if (!strncmp(c, "view:", 5)) {
    int v = view_index(c + 5);
    if (v >= 0) launcher_model_set_view(m, v);
  } else if (sscanf(c, "player:%d", &n) == 1) {
    m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (sscanf(c, "capbtn:%d", &n) == 1) {
    launcher_model_begin_capture(m, n);
  } else if (sscanf(c, "caphk:%d", &n) == 1) {
    launcher_model_begin_hk_capture(m, n);
  } else if (!strncmp(c, "size:", 5)) {
    char why[96] = "";
    if (parse_size(c + 5, &w, &h) && p && p->window && size_fits(p, w, h, why, sizeof(why))) {
      SDL_SetWindowSize(p->window, w, h);
      // A resize may complete later, so this waits for it before the metrics are read again.
      SDL_SyncWindow(p->window);
      launcher_platform_refresh_metrics(p);
    } else if (why[0]) {
      fprintf(stderr, "[dbg] size refused: %s (%s)\n", c + 5, why);
    } else {
      fprintf(stderr, "[dbg] size refused: %s\n", c + 5);
    }
  } else if (sscanf(c, "click:%f,%f", &a, &b) == 2) {
    mouse_click(p, a, b);
  } else if (sscanf(c, "tap:%f,%f", &a, &b) == 2) {
    finger(p, SDL_EVENT_FINGER_DOWN, a, b, c);
    finger(p, SDL_EVENT_FINGER_UP, a, b, c);
  } else if (sscanf(c, "touchdown:%f,%f", &a, &b) == 2) {
    finger(p, SDL_EVENT_FINGER_DOWN, a, b, c);
  } else if (sscanf(c, "touchup:%f,%f", &a, &b) == 2) {
    finger(p, SDL_EVENT_FINGER_UP, a, b, c);
  } else if (!strncmp(c, "drag:", 5)) {
    if (sscanf(c + 5, "%f,%f,%f,%f", &a, &b, &c2, &d) == 4) {
      finger(p, SDL_EVENT_FINGER_DOWN, a, b, c);
      // The eighth step lands exactly on the end point: from 100 to 180, x goes 110, 120 and so on
      // to 180.
      for (int i = 1; i <= 8; i++)
        finger(p, SDL_EVENT_FINGER_MOTION, a + (c2 - a) * i / 8, b + (d - b) * i / 8, c);
      finger(p, SDL_EVENT_FINGER_UP, c2, d, c);
    } else {
      // Without four numbers the command just lifts the finger.
      finger(p, SDL_EVENT_FINGER_UP, 0, 0, c);
    }
  } else if (sscanf(c, "gbtn:down:%d", &n) == 1 || sscanf(c, "gbtn:up:%d", &n) == 1) {
    SDL_Event e;
    SDL_zero(e);
    bool down = !strncmp(c, "gbtn:down:", 10);
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = first_pad();
    e.gbutton.button = (Uint8)n;
    e.gbutton.down = down;
    push(e, c);
  } else if (sscanf(c, "gaxis:%d:%d", &n, &w) == 2) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = first_pad();
    e.gaxis.axis = (Uint8)n;
    // Clamped before the cast, which would otherwise turn 40000 into -25536.
    e.gaxis.value = (Sint16)(w < -32768 ? -32768 : w > 32767 ? 32767 : w);
    push(e, c);
  } else if (!strncmp(c, "key:", 4)) {
    SDL_Keycode k = SDL_GetKeyFromName(c + 4);
    if (k == SDLK_UNKNOWN) {
      fprintf(stderr, "[dbg] unknown key: %s\n", c + 4);
    } else {
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_EVENT_KEY_DOWN;
      e.key.windowID = window_id(p);
      e.key.key = k;
      e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
      e.key.down = true;
      push(e, c);
      e.type = SDL_EVENT_KEY_UP;
      e.key.down = false;
      push(e, c);
    }
  } else if (!strncmp(c, "text:", 5)) {
    snprintf(s_text, sizeof(s_text), "%s", c + 5);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = window_id(p);
    e.text.text = s_text;
    push(e, c);
  } else if (!strcmp(c, "blur")) {
    // The window losing the focus to another one, as a desktop does.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    e.window.windowID = window_id(p);
    push(e, c);
  } else if (sscanf(c, "wait:%d", &n) == 1) {
    // After "wait:3" the next three steps only count down, and the fourth runs the following
    // command.
    s_wait = n > 0 ? n : 0;
  } else if (!strncmp(c, "shot:", 5)) {
    if (p) launcher_capture_png(c + 5, p->pixel_width, p->pixel_height);
  } else if (!strcmp(c, "quit")) {
    m->outcome = 2;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
}
}  // namespace

void launcher_debug_init_text(const char *script) { parse(script); }
void launcher_debug_init(void) { parse(getenv("ZUZ_SCRIPT")); }
int launcher_debug_active(void) { return s_active ? 1 : 0; }
int launcher_debug_command_count(void) { return s_count; }
const char *launcher_debug_command(int index) { return index >= 0 && index < s_count ? s_cmds[index] : nullptr; }

void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model) {
  if (!s_active || !model || model->outcome) return;
  if (s_wait > 0) {
    s_wait--;
    return;
  }
  // The run ends one step after the last command, so events it pushed can still be handled in
  // between.
  if (s_next >= s_count) {
    model->outcome = 2;
    return;
  }
  run(platform, model, s_cmds[s_next++]);
}

// Needs a current GL context. Pixels are read as RGBA, then flipped and stripped of alpha into a
// second buffer.
int launcher_capture_png(const char *path, int width, int height) {
  if (!path || width <= 0 || height <= 0) return 0;
  size_t row = (size_t)width * 4;
  uint8_t *px = (uint8_t *)malloc(row * height);
  uint8_t *rgb = (uint8_t *)malloc((size_t)width * 3 * height);
  int ok = 0;
  if (px && rgb) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px);
    for (int y = 0; y < height; y++) {
      // GL returns the bottom row first and PNG wants the top first: at height 480, output row 0
      // comes from row 479.
      const uint8_t *s = px + (size_t)(height - 1 - y) * row;
      uint8_t *d = rgb + (size_t)y * width * 3;
      for (int x = 0; x < width; x++) d[x * 3] = s[x * 4], d[x * 3 + 1] = s[x * 4 + 1], d[x * 3 + 2] = s[x * 4 + 2];
    }
    ok = stbi_write_png(path, width, height, 3, rgb, width * 3) ? 1 : 0;
  }
  free(px);
  free(rgb);
  if (ok) fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}
