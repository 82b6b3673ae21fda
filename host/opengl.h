// OpenGL presenter: one of the two implementations of the presenter table.
//
// The frame lives in a plain memory buffer handed out by BeginDraw; EndDraw
// uploads it to one texture, draws it into an aspect-correct viewport
// through a shader preset or one of three built-in programs (plain, sharp,
// smooth), takes the requested screenshots and swaps.
#pragma once

#include <stdint.h>

struct SDL_Window;

#include "host/renderer_funcs.h"

// Settings the presenter reads: the [Graphics] and [General] keys of
// g_config, unless tests or tools hand in their own (null: back to g_config).
struct OpenGLSettings {
  bool gles;                 // OpenGLES
  bool disable_frame_delay;  // DisableFrameDelay
  bool linear_filtering;     // LinearFiltering
  bool ignore_aspect_ratio;  // IgnoreAspectRatio
  uint8_t display_aspect;    // DisplayAspect: 0 4:3, 1 8:7, 2 1:1
  const char *shader;        // Shader preset path or null
};
void OpenGLRenderer_SetSettings(const OpenGLSettings *settings);

void OpenGLRenderer_Create(RendererFuncs *funcs);
void zorvane_opengl_set_vsync(int on);
bool OpenGLRenderer_FallbackToGles(void);
void OpenGLRenderer_RequestScreenshot(void);

bool OpenGLRenderer_Init(SDL_Window *window);
void OpenGLRenderer_Destroy(void);
void OpenGLRenderer_GetOutputSize(int *width, int *height);
void OpenGLRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch);
void OpenGLRenderer_EndDraw(void);

// The aspect rule shared with the SDL renderer: destination rectangle of a
// w x h frame in an out_w x out_h output.  rect = x, y, width, height.
void PresentComputeRect(int w, int h, int out_w, int out_h, bool ignore_aspect, int display_aspect,
                        int square_pixels, int rect[4]);

// Overrides for values the presenter otherwise takes from the rest of the
// host (PresentFilter_Get, g_present_square_pixels, snes_frame_counter);
// null entries use those.
struct OpenGLHostLinks {
  int (*present_filter)(void);    // 0 default, 1 sharp, 2 smooth
  const int *square_pixels;
  const int *frame_counter;
};
void OpenGLRenderer_SetHostLinks(const OpenGLHostLinks *links);

// --- Inspection (tests and benchmarks) ---------------------------------
bool OpenGLRenderer_IsGles(void);
// Program in use for the last drawn frame: 0 plain, 1 sharp, 2 smooth,
// 3 shader preset, -1 nothing drawn yet.
int OpenGLRenderer_LastProgram(void);
void OpenGLRenderer_LastViewport(int rect[4]);
// Skips the buffer swap (benchmarks measure the draw alone); the GL work is
// finished with glFinish instead.
void OpenGLRenderer_SetSwapForBench(bool swap);
// Screenshot directory (default "screenshots").
void OpenGLRenderer_SetScreenshotDir(const char *dir);
// Path of the last BMP screenshot written, "" when none.
const char *OpenGLRenderer_LastScreenshotPath(void);
// Re-arms the once-per-run ZORVANE_GL_SCREENSHOT shot.
void OpenGLRenderer_ResetEnvScreenshot(void);
// Whether a flash is running.
bool OpenGLRenderer_FlashActive(void);
// Replaces the clock that times the flash (seconds); NULL restores SDL's.
void OpenGLRenderer_SetClock(double (*now_seconds)(void));
