// The launcher's window: an SDL window with an OpenGL 3.3 core context,
// images loaded into GL textures, and the launcher's own gamepad polling
// (separate from the game's input).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct SDL_Window;
struct SDL_GLContextState;

struct LauncherPlatform {
  SDL_Window *window;
  SDL_GLContextState *gl_context;
  int32_t width, height;              // layout size
  int32_t pixel_width, pixel_height;  // drawable size
  float ui_scale;                     // display scale, or the forced one
  float pixel_ratio;                  // pixels per layout unit
  int32_t quit;                       // set by the window system (quit, close)
};

struct LauncherTexture {
  uint32_t id;  // GL texture, 0 = none
  int32_t width, height;
};

struct LauncherGamepadState {
  uint32_t joystick_id;
  char name[64];
  char guid[40];
  int32_t gyro_valid;
  float gyro;
};

enum { kLauncherPadSlots = 8 };

int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
void launcher_platform_close(LauncherPlatform *p);
void launcher_platform_set_quit_sdl(int flag);
void launcher_platform_set_icon(LauncherPlatform *p, const char *path);

// The first window size for a requested size and the usable bounds (the
// fit before the window exists).
void launcher_platform_first_size(int width, int height, int usable_w, int usable_h, int *out_w, int *out_h);
// The layout metrics for a window size, drawable size and display scale,
// with ZUZ_FORCE_SCALE applied.
void launcher_platform_compute_metrics(LauncherPlatform *p, int window_w, int window_h, int pixel_w, int pixel_h,
                                       float display_scale);

uint8_t *launcher_image_load_rgba(const char *path, int *width_out, int *height_out);
void launcher_image_free(uint8_t *pixels);
// Sets alpha 0 on every pixel whose largest channel difference from the
// top-left pixel's RGB is at most `tolerance` (negative counts as 0).
void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char *path);
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *texture);

int launcher_input_poll(LauncherGamepadState *states, int capacity, int want_gyro);
int launcher_input_gamepad_at_rest(uint32_t joystick_id);
uint32_t launcher_input_gamepad_button_mask(uint32_t joystick_id);
void launcher_input_shutdown(void);
// How many pad slots are open (for tests).
int launcher_input_open_count(void);
