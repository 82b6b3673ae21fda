// The presenter table, the renderer choices offered to the launcher and
// written to config.ini, and the SDL 2D renderer implementation.
#pragma once
#include <SDL3/SDL.h>
#include <stdint.h>

#include "host/renderer_funcs.h"

extern RendererFuncs g_renderer_funcs;
extern int g_present_square_pixels;     // 0 aspect rule, 1 square pixels, 2 stretch
extern uint8_t g_current_window_scale;  // integer window scale
extern SDL_Window *g_window;

enum { kMaxRenderers = 12 };
extern char g_renderer_id[kMaxRenderers][32];
extern char g_renderer_label[kMaxRenderers][32];
extern const char *g_renderer_label_ptr[kMaxRenderers];
extern int g_renderer_count;

void RendererEnumerate(void);
int RendererChoice(void);
void RendererApply(int index);
// What to set in config.ini for the OpenGL presenter: names the key that
// decides (Renderer when present, else OutputMethod).
const char *RendererOpenGLHint(void);
// The vsync rule shared by both presenters.
bool RendererWantVsync(void);

bool SdlRenderer_Init(SDL_Window *window);
void SdlRenderer_Destroy(void);
void SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch);
void SdlRenderer_EndDraw(void);
void SdlRenderer_Create(RendererFuncs *funcs);
// Last destination rectangle (x, y, w, h), for tests.
void SdlRenderer_LastDest(int rect[4]);

void ChangeWindowScale(int delta);
// Keeps a start-up window made from WindowScale within the primary
// display's usable area: the scale steps down (g_current_window_scale
// follows). An explicit WindowSize is left as it is.
void FitStartupWindow(int *width, int *height, int base_width, int base_height, bool explicit_size);
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *data);
