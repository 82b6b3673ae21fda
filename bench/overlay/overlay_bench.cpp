// Costs of the in-game screens, on the project's state_input ROM:
//   - one frozen present with each panel at 512 x 448 (composition, panel
//     and on-screen display) into a memory target, and the whole present
//     through the SDL renderer and through OpenGL (when a display exists);
//   - the redraw of each panel;
//   - ComposeOsd at 256 x 224 and 800 x 240;
//   - rewind: snapshot bytes, microseconds per snapshot and per shown frame
//     at the default interval, ring size at depth 60 and 240.
// The fastest of several rounds counts, so other load skews little.
//   overlay_bench [rounds]
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "game/game_rtl.h"
#include "host/host_main.h"
#include "host/host_overlays.h"
#include "host/opengl.h"
#include "host/sdl_renderer.h"
#include "host/snes_host_services.h"
#include "host/snes_osd.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "host/snes_settings_menu.h"
#include "host/util.h"
#include "machine/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"

static double NowUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int s_rounds = 5;

// Microseconds per call: the best of the rounds of n calls.
static double Time(int n, const std::function<void()> &f) {
  // Each round gives the mean of n calls, and the lowest mean wins. f runs n * s_rounds times, so
  // with 5 rounds Time(60, f) makes 300 calls, and any state that f changes carries over between
  // them.
  double best = 1e30;
  for (int r = 0; r < s_rounds; r++) {
    double t0 = NowUs();
    for (int i = 0; i < n; i++) f();
    double per = (NowUs() - t0) / n;
    if (per < best) best = per;
  }
  return best;
}

// A memory target in place of a presenter.
static std::vector<uint32_t> s_target(1600 * 480);
// Hands out the same buffer on every call with rows of w * 4 bytes, so w * h must not exceed 1600
// * 480 pixels. The 512 x 448 present uses 229376 of the 768000.
static void BeginMem(int w, int h, uint8_t **px, int *pitch) {
  (void)h;
  *px = (uint8_t *)s_target.data();
  *pitch = w * 4;
}
static void EndNothing(void) {}

static const RtlGameInfo kInfo = GameRtlInfo("overlaybench");
static int Zero(void *) { return 0; }
static void Ignore(void *, int) {}

// kScreens is the number of entries, and kNames is indexed by these values, so both lists must
// keep the same order.
enum Screen { kNone, kPrompt, kSettings, kSaveStates, kCompanion, kRewind, kScreens };
static const char *const kNames[kScreens] = {"no panel", "prompt", "settings", "save states", "companion", "rewind"};

static void OpenScreen(int s, bool open) {
  // This runs for every screen, so opening or closing another one also takes the prompt down.
  // kNone and kCompanion match no branch and open nothing.
  g_prompt.active = s == kPrompt && open;
  if (s == kSettings) {
    if (open)
      snes_settings_menu_open();
    else
      snes_settings_menu_close();
  }
  if (s == kSaveStates) {
    if (open) {
      // The poll with 0 comes first so that the menu sees the value change to 0x804 each time,
      // even if the last poll before it already had 0x804.
      snes_savestate_menu_poll_open(0);
      snes_savestate_menu_poll_open(0x804);
    } else {
      snes_savestate_menu_close();
    }
  }
  if (s == kRewind) {
    if (open)
      snes_rewind_open();
    else
      snes_rewind_close();
  }
}

int main(int argc, char **argv) {
  // Text that is not a number, zero and negative counts all fall back to 5 rounds.
  if (argc > 1) s_rounds = atoi(argv[1]) > 0 ? atoi(argv[1]) : 5;
  // SDL reads the driver name during SDL_Init, so it has to be set before that call.
  if (!getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  char dir[] = "/tmp/zorvane_overlay_bench_XXXXXX";
  // Files written under relative names land in this new folder. The ROM is read after the change
  // of folder, so ZORVANE_TEST_ROM_DIR must be an absolute path.
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  size_t len = 0;
  uint8_t *rom = ReadWholeFile(ZORVANE_TEST_ROM_DIR "/state_input.sfc", &len);
  RtlRegisterGame(&kInfo);
  if (!rom || !SnesInit(rom, (int32_t)len)) {
    fprintf(stderr, "[overlay_bench] state_input.sfc did not load\n");
    return 1;
  }
  free(rom);
  GameSessionReset();
  static GameHost host = {};
  host.display_name = "overlay bench";
  host.game_info = &kInfo;
  g_game = &host;
  // Static, so the lambdas below can use it without a capture. Its rows are 256 * 4 = 1024 bytes,
  // the pitch passed with it.
  static uint32_t frame[256 * 224];
  PpuBeginDrawing(g_ppu, frame, 1024, 0);
  for (int i = 0; i < 120; i++) {
    RtlRunFrame((uint32_t)i | 1u << 30);
    // The target is set again before each draw. The last picture stays in frame and becomes the
    // source for the overlays, the save-state menu and the rewind thumbnail.
    PpuBeginDrawing(g_ppu, frame, 1024, 0);
    GameDrawPpuFrame();
  }
  HostOverlays_AfterCompose(frame, 1024, 256, 224);
  snes_savestate_menu_note_frame(frame, 256, 224);

  // Rewind on the real machine.
  snes_rewind_configure();
  snes_rewind_note_framebuffer(frame, 256, 224);
  // At an interval of 6, these 360 frames give 60 snapshots, so the rewind panel has a history to
  // show later.
  for (int i = 0; i < 6 * 60; i++) {
    RtlRunFrame((uint32_t)i | 1u << 30);
    snes_rewind_note_frame();
  }
  size_t snap = snes_rewind_snapshot_size();
  double per_snapshot = Time(60, [] {
    // The machine does not run in between, so the figure is one snapshot plus five calls that only
    // count.
    for (int k = 0; k < 6; k++) snes_rewind_note_frame();  // every sixth call takes one
  });
  double thumb = Time(200, [] { snes_rewind_note_framebuffer(frame, 256, 224); });
  double plain = Time(60, [] { RtlRunFrame(1u << 30); });
  printf("[overlay_bench] rewind snapshot: %zu bytes, %.1f us each, %.1f us per shown frame at interval 6 "
         "(with the %.1f us thumbnail), plain frame %.1f us\n",
         snap, per_snapshot, per_snapshot / 6 + thumb, thumb, plain);
  // These sizes are computed as depth times snapshot size, not measured. A snapshot of 262144
  // bytes would give 15 MB and 60 MB.
  printf("[overlay_bench] rewind ring: %.1f MB at depth 60, %.1f MB at depth 240\n", 60.0 * snap / 1048576.0,
         240.0 * snap / 1048576.0);

  // Panels.
  static const SettingsMenuItem kItems[] = {
      {kSettingsHeader, "DISPLAY", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0},
      {kSettingsToggle, "FULLSCREEN", Zero, Ignore, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0},
      {kSettingsToggle, "HD MODE 7", Zero, Ignore, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0},
      {kSettingsRange, "VOLUME", Zero, Ignore, nullptr, nullptr, 0, 0, 100, 5, nullptr, nullptr, 0, 0},
      {kSettingsAction, "QUIT GAME", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 1},
  };
  // Adding the five items four times gives a menu of 20 rows. The items are static, so the
  // pointers handed over stay valid for the whole run.
  for (int i = 0; i < 4; i++)
    for (auto &it : kItems) snes_settings_menu_add(&it);
  snes_host_request_prompt("SAVE BEFORE QUITTING?\nTHE QUEST GOES ON", nullptr, nullptr, nullptr);
  // The request only supplies the prompt's text. With pending cleared, OpenScreen decides through
  // the active flag when it shows.
  g_prompt.pending = 0;
  snes_osd_set_fps_visible(1);
  snes_osd_push("Slot 3 saved", 1000000);
  snes_osd_note_volume(75);

  // Presents go to memory from here until the last section replaces the whole table with a real
  // presenter.
  g_renderer_funcs.BeginDraw = BeginMem;
  g_renderer_funcs.EndDraw = EndNothing;
  printf("[overlay_bench] frozen present into memory (512x448, panel and OSD):\n");
  for (int s = 0; s < kScreens; s++) {
    if (s == kCompanion) continue;  // a 1:1 panel like the others; it needs the modal loop open
    // Opening and closing stay outside the timed calls, and each panel is closed before the next
    // one opens.
    OpenScreen(s, true);
    double us = Time(200, [] { PresentFrozenWithOverlay(); });
    OpenScreen(s, false);
    printf("[overlay_bench]   %-12s %7.1f us\n", kNames[s], us);
  }
  printf("[overlay_bench] panel redraw:\n");
  {
    OpenScreen(kSaveStates, true);
    int k = 0;
    double us = Time(200, [&] {
      // The key alternates, starting with 3, so no call repeats the one before it and each has a
      // change to draw.
      snes_savestate_menu_handle_key((int32_t)(k++ & 1 ? SDLK_2 : SDLK_3), 0);  // marks it outdated
      snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr);
    });
    OpenScreen(kSaveStates, false);
    printf("[overlay_bench]   save states  %7.1f us\n", us);
    OpenScreen(kSettings, true);
    us = Time(200, [] { snes_settings_menu_overlay_image(nullptr, nullptr, nullptr); });
    OpenScreen(kSettings, false);
    printf("[overlay_bench]   settings     %7.1f us\n", us);
    OpenScreen(kRewind, true);
    us = Time(200, [] { snes_rewind_overlay_image(nullptr, nullptr, nullptr); });
    OpenScreen(kRewind, false);
    printf("[overlay_bench]   rewind       %7.1f us\n", us);
    us = Time(200, [] { HostOverlays_PromptPanel(); });
    printf("[overlay_bench]   prompt       %7.1f us\n", us);
  }
  {
    // One buffer serves both sizes, as 256 x 224 fits into 800 x 240. The pitches are the widths
    // times 4 bytes, 1024 and 3200.
    static std::vector<uint32_t> f(800 * 240, 0xFF000000);
    double a = Time(2000, [] { ComposeOsd(f.data(), 1024, 256, 224, 2); });
    double b = Time(2000, [] { ComposeOsd(f.data(), 3200, 800, 240, 2); });
    printf("[overlay_bench] ComposeOsd (FPS line, message, volume bar): %.2f us at 256x224, %.2f us at 800x240\n", a,
           b);
  }

  // Whole presents through the presenters.
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    printf("[overlay_bench] no video: %s\n", SDL_GetError());
    // A machine without video still counts as a success, since all the figures above are already
    // printed.
    return 0;
  }
  for (int gl = 0; gl < 2; gl++) {
    if (gl && !getenv("DISPLAY")) {
      printf("[overlay_bench] OpenGL present: skipped (no display)\n");
      break;
    }
    RendererFuncs funcs = {};
    if (gl)
      OpenGLRenderer_Create(&funcs);
    else
      SdlRenderer_Create(&funcs);
    SDL_Window *w = SDL_CreateWindow("overlay bench", 1024, 896, gl ? SDL_WINDOW_OPENGL : 0);
    // The test for a null window comes first, so Init only ever gets a real one. After a failure
    // the loop goes on to the other presenter.
    if (!w || !funcs.Init(w)) {
      printf("[overlay_bench] %s present: could not start (%s)\n", gl ? "OpenGL" : "SDL renderer", SDL_GetError());
      if (w) SDL_DestroyWindow(w);
      continue;
    }
    // PresentFrozenWithOverlay takes no arguments, so the window and the presenter have to be in
    // these globals before the call.
    g_window = w;
    g_renderer_funcs = funcs;
    OpenScreen(kSaveStates, true);
    double us = Time(60, [] { PresentFrozenWithOverlay(); });
    OpenScreen(kSaveStates, false);
    printf("[overlay_bench] whole frozen present with the save-state panel, %s: %.1f us\n",
           gl ? "OpenGL" : "SDL renderer", us);
    // The presenter goes before the window it draws into, and clearing g_window then leaves no
    // pointer to the destroyed window.
    funcs.Destroy();
    SDL_DestroyWindow(w);
    g_window = NULL;
  }
  SDL_Quit();
  return 0;
}
