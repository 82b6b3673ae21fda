// A program for the host's end-to-end tests: zorvane_desktop_main with a
// descriptor whose game-layer hooks the real game does not fill yet. It has
// a companion screen (a numbered 512 x 448 page that logs what its hooks
// receive to companion.log), an optional live panel, and a before-frame
// hook that asks for a prompt, a reset or a speculative capture at given
// frames. Switches (environment):
//   TESTHOST_PROMPT_AT=n    request a prompt before frame n
//   TESTHOST_RESET_AT=n     request a reset before frame n
//   TESTHOST_CAPTURE_AT=n   a speculative capture before frame n, with
//   TESTHOST_CAPTURE=never|small|ok  (a done function that never answers,
//                           a too small destination, or a good one)
//   TESTHOST_CLICKS=x,y;... window points clicked while the companion
//                           screen is open (one a pass from the third)
//   TESTHOST_LIVE=WxH       a live panel of that size
//   TESTHOST_CRC_FROM/TO=n  print the work-RAM CRC after frames n..to
//   TESTHOST_PAD_LOG=1      print the pad word the ROM read, when not 0
//   TESTHOST_KEYS=n:Key[:Key2...];...  before frame n press and release
//                           Key; each further key 300 ms after the one
//                           before (a screen is open by then)
//   TESTHOST_XKEYS=n:Key[:Key2...]  from frame n on, the keys (X key names)
//                           pressed for 100 ms each, 250 ms apart (500
//                           before the first two), on the
//                           X server itself (XTest), so that SDL sees them
//                           as a player's: key events and keyboard state
//   TESTHOST_PROMPT_TEXT    the prompt's question (default: two lines)
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#ifdef TESTHOST_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

#include "game/game_rtl.h"
#include "host/crc32.h"
#include "host/host_main.h"
#include "host/snes_host_services.h"
#include "host/snes_overlay_draw.h"
#include "runtime/common_rtl.h"

namespace {

const RtlGameInfo kInfo = GameRtlInfo("companiontest");

long Env(const char *name, long fallback) {
  const char *v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : fallback;
}

FILE *Log() {
  static FILE *f = fopen("companion.log", "w");
  return f;
}

uint32_t g_frames;  // frames about to run, counted by before_run_frame
bool g_open;
int g_page;
uint32_t g_prev_nav;
int g_nav_calls;
std::vector<uint32_t> g_page_px(512 * 448);
std::vector<uint32_t> g_live_px;

uint32_t WramCrc() { return crc32_compute(g_ram, kRtlWramSize); }

void PromptAnswered(int yes) { printf("[testhost] prompt callback %d\n", yes); }

uint32_t NoInput(void *, int) { return 0; }
int NeverDone(void *, int) { return 0; }
int DoneAt2(void *, int i) { return i >= 2; }
void Grab(void *) { printf("[testhost] grab called\n"); }

void Capture(const char *mode) {
  uint32_t before = WramCrc();
  std::vector<uint32_t> dst(800 * 240);
  int w = 0, h = 0, ok;
  snes_host_speculative_set_grab(Grab);
  if (!strcmp(mode, "never"))
    ok = snes_host_speculative_capture(NoInput, NeverDone, nullptr, 10, 0, dst.data(), dst.size(), &w, &h);
  else if (!strcmp(mode, "small"))
    ok = snes_host_speculative_capture(NoInput, DoneAt2, nullptr, 10, 1, dst.data(), 100, &w, &h);
  else
    ok = snes_host_speculative_capture(NoInput, DoneAt2, nullptr, 10, 1, dst.data(), dst.size(), &w, &h);
  uint32_t after = WramCrc();
  printf("[testhost] capture %s returned %d (%dx%d), wram %08x -> %08x, %s\n", mode, ok, w, h, before, after,
         before == after ? "restored" : "CHANGED");
}

void PushKey(const char *name) {
  SDL_Keycode key = SDL_GetKeyFromName(name);
  for (int down = 1; down >= 0; down--) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    ev.key.key = key;
    ev.key.down = down;
    SDL_PushEvent(&ev);
  }
  printf("[testhost] key %s\n", name);
}

Uint32 LaterKey(void *name, SDL_TimerID, Uint32) {
  PushKey((const char *)name);
  return 0;
}

void Keys() {
  const char *k = getenv("TESTHOST_KEYS");
  while (k && *k) {
    const char *end = strchr(k, ';');
    std::string entry(k, end ? (size_t)(end - k) : strlen(k));
    unsigned at = (unsigned)strtoul(entry.c_str(), NULL, 10);
    if (at == g_frames) {
      int n = 0;
      for (size_t p = entry.find(':'); p != std::string::npos; n++) {
        size_t q = entry.find(':', p + 1);
        std::string name = entry.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
        if (n == 0)
          PushKey(name.c_str());
        else
          SDL_AddTimer(300 * n, LaterKey, strdup(name.c_str()));
        p = q;
      }
    }
    k = end ? end + 1 : NULL;
  }
}

#ifdef TESTHOST_XTEST
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

void PressOnXServer(unsigned long window, std::vector<std::string> names) {
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    printf("[testhost] FAIL: no X display for the keys\n");
    return;
  }
  XSetErrorHandler(IgnoreXError);
  for (size_t i = 0; i < names.size(); i++) {
    const std::string &name = names[i];
    // The first two keys wait longer: the screen the first one opens (or
    // the one due at a frame) is up before the next key comes.
    SDL_Delay(i < 2 ? 500 : 250);
    XSetInputFocus(d, (Window)window, RevertToParent, CurrentTime);
    XSync(d, False);
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (!code) {
      printf("[testhost] FAIL: no key %s\n", name.c_str());
      continue;
    }
    printf("[testhost] x key %s\n", name.c_str());
    fflush(stdout);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    SDL_Delay(100);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  }
  XCloseDisplay(d);
}
#endif

void XKeys() {
  const char *k = getenv("TESTHOST_XKEYS");
  if (!k || strtoul(k, NULL, 10) != g_frames) return;
  std::vector<std::string> names;
  for (const char *p = strchr(k, ':'); p; p = strchr(p, ':')) {
    p++;
    names.emplace_back(p, strcspn(p, ":"));
  }
  unsigned long window = 0;
  int n = 0;
  if (SDL_Window **all = SDL_GetWindows(&n)) {
    if (n > 0)
      window = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(all[0]), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    SDL_free(all);
  }
#ifdef TESTHOST_XTEST
  if (window) {
    std::thread(PressOnXServer, window, names).detach();
    return;
  }
#endif
  (void)window;
  printf("[testhost] FAIL: keys on the X server need an X11 window\n");
}

void BeforeFrame() {
  g_frames++;
  Keys();
  XKeys();
  if (g_frames == (uint32_t)Env("TESTHOST_PROMPT_AT", -1))
    snes_host_request_prompt(getenv("TESTHOST_PROMPT_TEXT") ? getenv("TESTHOST_PROMPT_TEXT")
                                                            : "SAVE BEFORE QUITTING?\nTHE QUEST GOES ON",
                             nullptr, nullptr, PromptAnswered);
  if (g_frames == (uint32_t)Env("TESTHOST_RESET_AT", -1)) {
    printf("[testhost] reset requested before frame %u\n", g_frames);
    snes_host_request_reset();
  }
  if (g_frames == (uint32_t)Env("TESTHOST_CAPTURE_AT", -1)) {
    const char *m = getenv("TESTHOST_CAPTURE");
    Capture(m ? m : "ok");
  }
}

void AfterFrame(const HostFrameReport *r) {
  // state_input keeps the last pad word it read at $0112.
  static const bool s_pad_log = getenv("TESTHOST_PAD_LOG") != nullptr;
  uint16_t pad = (uint16_t)(g_ram[0x112] | g_ram[0x113] << 8);
  if (s_pad_log && pad) printf("[testhost] frame %u pad %04x\n", r->frame, pad);
  if ((long)r->frame >= Env("TESTHOST_CRC_FROM", 1L << 30) && (long)r->frame <= Env("TESTHOST_CRC_TO", -1))
    printf("[testhost] frame %u wram %08x\n", r->frame, WramCrc());
}

void OnReset() { printf("[testhost] on_reset\n"); }

int CompanionOpen() {
  g_open = true;
  g_page = 1;
  g_nav_calls = 0;
  g_prev_nav = 0;
  printf("[testhost] companion_open\n");
  return 1;
}

// Clicks at window points, one a pass once the screen has been shown.
void PushClicks() {
  const char *c = getenv("TESTHOST_CLICKS");
  if (!c) return;
  int index = g_nav_calls - 3;
  if (index < 0) return;
  for (int i = 0; *c && i < index; i++) {
    c = strchr(c, ';');
    if (!c) return;
    c++;
  }
  float x, y;
  if (sscanf(c, "%f,%f", &x, &y) != 2) return;
  SDL_Window *win = SDL_GetKeyboardFocus();
  SDL_WindowID id = 0;
  int n = 0;
  if (SDL_Window **all = SDL_GetWindows(&n)) {
    if (n > 0) win = all[0];
    SDL_free(all);
  }
  if (win) id = SDL_GetWindowID(win);
  for (int down = 1; down >= 0; down--) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    ev.button.windowID = id;
    ev.button.which = 1;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.down = down;
    ev.button.clicks = 1;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
  }
  fprintf(Log(), "click %g %g\n", x, y);
}

void CompanionNav(uint32_t buttons, uint32_t) {
  g_nav_calls++;
  uint32_t pressed = buttons & ~g_prev_nav;
  g_prev_nav = buttons;
  if (buttons) fprintf(Log(), "nav %03x\n", buttons);
  if (pressed & 0x80) g_page++;
  if (pressed & 0x40 && g_page > 1) g_page--;
  if (pressed & 0x1) g_open = false;
  fflush(Log());
  PushClicks();
}

void CompanionKey(int32_t key, int repeat, int type) {
  fprintf(Log(), "key %d %d %d\n", key, repeat, type);
  fflush(Log());
}

void CompanionPointer(int x, int y, int down) {
  fprintf(Log(), "pointer %d %d %d\n", x, y, down);
  fflush(Log());
}

int CompanionImage(const uint32_t **px, int *w, int *h) {
  if (!g_open) return 0;
  uint32_t *p = g_page_px.data();
  snes_ovl_fill_rect(p, 512, 448, 0, 0, 512, 448, 0xFF203040);
  char t[32];
  snprintf(t, sizeof t, "PAGE %d", g_page);
  snes_ovl_draw_text(p, 512, 448, 160, 200, t, 0xFFFFFFFF, 4);
  *px = p;
  *w = 512;
  *h = 448;
  return 1;
}

int CompanionLive(const uint32_t **px, int *w, int *h) {
  static int lw, lh;
  if (!lw) {
    const char *v = getenv("TESTHOST_LIVE");
    if (!v || sscanf(v, "%dx%d", &lw, &lh) != 2 || lw <= 0 || lh <= 0 || lw > 800 || lh > 240) lw = lh = -1;
    if (lw > 0) g_live_px.assign((size_t)lw * lh, 0x0000FF00);  // alpha 0: the host makes it opaque
  }
  if (lw <= 0) return 0;
  *px = g_live_px.data();
  *w = lw;
  *h = lh;
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  GameHost g = {};
  g.display_name = "companion test";
  g.window_title = "companion test";
  g.game_info = &kInfo;
  g.before_run_frame = BeforeFrame;
  g.after_run_frame = AfterFrame;
  g.on_reset = OnReset;
  g.companion_open = CompanionOpen;
  g.companion_nav = CompanionNav;
  g.companion_key = CompanionKey;
  g.companion_pointer = CompanionPointer;
  g.companion_image = CompanionImage;
  g.companion_live = CompanionLive;
  return zorvane_desktop_main(&g, argc, argv);
}
