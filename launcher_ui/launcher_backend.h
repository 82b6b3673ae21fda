// The launcher's event and frame loop over Dear ImGui, and the window state
// the views read (textures, polled pads, the host's profile).
#pragma once
#include <stdint.h>

#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;
struct LauncherProfile;
union SDL_Event;
struct ImGuiStyle;

extern "C" int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
const char *launcher_backend_name(void);

// The host's profile for the views that read it beyond the model (box art,
// brand and credits); NULL outside a launcher call.
void launcher_backend_set_profile(const LauncherProfile *profile);
const LauncherProfile *launcher_backend_profile(void);

// Images of the window (zero id: absent).
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherTexture g_cart[5];
extern const char *const kCartFiles[5];
extern LauncherGamepadState g_pads[kLauncherPadSlots];
extern int g_pad_count;

// Touch emulation: finger events become mouse input of the GUI.
struct LauncherTouch {
  bool active;
  int64_t finger;
  float start_x, start_y, last_x, last_y;
  uint64_t time_ms;
  int mode;  // 0 undecided, 1 press held, 2 scrolling
};
extern LauncherTouch g_touch;

// One SDL event (the loop's handler; tests feed synthesised events). The
// time is the current time in milliseconds.
void launcher_backend_handle_event(LauncherPlatform *platform, LauncherModel *model, const SDL_Event &event,
                                   uint64_t now_ms);
// A touch held still in mode 0 for more than 349 ms becomes a press.
void launcher_backend_touch_tick(uint64_t now_ms);
// While a finger is down, the pointer stays where the finger is: the GUI's
// platform back end, which sees no mouse button held, would otherwise put
// the real mouse position back every frame. Called after its new frame.
void launcher_backend_touch_pointer(void);
// The style of the theme (on the dark preset).
void launcher_style_from_theme(const LauncherTheme &theme, ImGuiStyle *style);
// Builds the fonts (and emoji glyphs) into the current context's atlas at
// `scale`; returns 1 when the first font is the launcher's own.
int launcher_build_fonts(const LauncherTheme &theme, float scale);
// Looks up the launcher's font files under assets/fonts (asset()); a file
// that is there but holds no usable font is reported once and left out, so
// the build falls back (the default font, or no merge). Run before the
// first build.
void launcher_backend_find_fonts(void);
// Frames drawn by the last run (tests, smoke runs).
int launcher_backend_frames_drawn(void);
// How long a frame waits for an event before it draws anyway.
enum { kLauncherEventWaitMs = 16 };
// Frames of the last run whose event wait ran its full time without an
// event: an idle launcher sleeps there instead of spinning.
int launcher_backend_idle_waits(void);
// Images the last run found and loaded.
int launcher_backend_images_loaded(void);
