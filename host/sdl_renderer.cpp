// SDL 2D renderer: one streaming ARGB texture at the frame size, scaled
// into the aspect-correct rectangle that the OpenGL presenter uses too.
#include "host/sdl_renderer.h"

#include <stdio.h>
#include <string.h>

#include "host/host_main.h"
#include "host/opengl.h"
#include "host/present_filter.h"
#include "host/pzt_config.h"
#include "runtime/host_report.h"

// Presents frames through SDL's 2D renderer, and also manages the list of selectable render
// drivers and the window's size. A driver choice is applied to the settings and SDL's hint first,
// then Init creates the renderer and texture. For each frame BeginDraw computes the target
// rectangle and locks the texture for the caller to fill, and EndDraw unlocks, scales and presents
// it. The two halves share the texture and rectangles through file-level variables. The window
// functions work in whole multiples of a base size.
RendererFuncs g_renderer_funcs;
int g_present_square_pixels;
uint8_t g_current_window_scale = 2;
SDL_Window *g_window;

char g_renderer_id[kMaxRenderers][32];
char g_renderer_label[kMaxRenderers][32];
const char *g_renderer_label_ptr[kMaxRenderers];
int g_renderer_count;

static SDL_Renderer *g_renderer;
static SDL_Texture *g_texture;
// BeginDraw sets both rectangles and EndDraw draws with them: the first is the frame area in the
// texture, the second the target area in output pixels. Each holds x, y, width, height.
static int g_sdl_renderer_rect[4];
static int g_sdl_present_rect[4];

static void AddRenderer(const char *id, const char *label) {
  snprintf(g_renderer_id[g_renderer_count], 32, "%s", id);
  snprintf(g_renderer_label[g_renderer_count], 32, "%s", label);
  g_renderer_count++;
}

// Fills the list once; a nonzero count marks it as done. Auto has to stay at index 0, because
// RendererChoice and RendererApply fall back to that index. SDL's own OpenGL drivers are skipped,
// so the id opengl appears once.
void RendererEnumerate(void) {
  if (g_renderer_count) return;
  AddRenderer("auto", "Auto");
  AddRenderer("opengl", "OpenGL");
  static const char *const kLabels[][2] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n && g_renderer_count < kMaxRenderers; i++) {
    const char *name = SDL_GetRenderDriver(i);
    if (!name || !*name || !strcmp(name, "opengl") || !strcmp(name, "opengles2") || !strcmp(name, "opengles"))
      continue;
    // A driver missing from the table is shown under SDL's own name.
    const char *label = name;
    for (auto &l : kLabels)
      if (!strcmp(l[0], name)) label = l[1];
    AddRenderer(name, label);
  }
  for (int i = 0; i < g_renderer_count; i++) g_renderer_label_ptr[i] = g_renderer_label[i];
}

// A nonempty Renderer setting wins over OutputMethod. With Renderer empty and output_method 1, for
// instance, the search is for "software"; a name not in the list gives index 0.
int RendererChoice(void) {
  RendererEnumerate();
  const char *want = g_config.renderer[0]        ? g_config.renderer
                     : g_config.output_method == 2 ? "opengl"
                     : g_config.output_method == 1 ? "software"
                                                   : "auto";
  for (int i = 0; i < g_renderer_count; i++)
    if (!strcmp(g_renderer_id[i], want)) return i;
  if (strcmp(want, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", want);
  return 0;
}

// An index out of range counts as Auto. Starting with an empty Renderer, choosing vulkan stores
// that name and sets output_method to 0; choosing opengl afterwards stores "opengl" as well and
// sets output_method to 2, so the two settings agree.
void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_id[index];
  // OutputMethod says auto, opengl and software; Renderer is kept only when
  // it was set or names another driver, since when present it decides.
  if (g_config.renderer[0] || (strcmp(id, "auto") && strcmp(id, "opengl") && strcmp(id, "software")))
    snprintf(g_config.renderer, sizeof(g_config.renderer), "%.31s", id);
  g_config.output_method = !strcmp(id, "opengl") ? 2 : !strcmp(id, "software") ? 1 : 0;
  if (strcmp(id, "auto") && strcmp(id, "opengl") && strcmp(id, "software")) {
    // SDL consults this hint when a renderer is created without a name, so it takes effect only if
    // set before SdlRenderer_Init.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
    host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
  }
}

const char *RendererOpenGLHint(void) {
  return g_config.renderer[0] ? "Renderer = opengl in [Graphics] of config.ini (Renderer decides over OutputMethod)"
                              : "OutputMethod = OpenGL in [Graphics] of config.ini";
}

bool RendererWantVsync(void) {
  if (!g_config.vsync || g_config.disable_frame_delay) return false;
  // A game that reports a refresh rate above zero turns vsync off, whatever the setting says.
  if (g_game && g_game->refresh_hz && g_game->refresh_hz(0) > 0) return false;
  return true;
}

static SDL_ScaleMode ConfigScaleMode(void) {
  return g_config.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
}

static bool CreateTexture(int w, int h) {
  g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!g_texture) return false;
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(g_texture, ConfigScaleMode());
  return true;
}

// If the texture cannot be made, the renderer stays in g_renderer, where SdlRenderer_Destroy can
// release it.
bool SdlRenderer_Init(SDL_Window *window) {
  if (g_config.shader && *g_config.shader)
    fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend: set %s\n", RendererOpenGLHint());
  if (g_config.output_method == 1) {
    g_renderer = SDL_CreateRenderer(window, "software");
  } else {
    g_renderer = SDL_CreateRenderer(window, NULL);
    if (g_renderer) SDL_SetRenderVSync(g_renderer, RendererWantVsync() ? 1 : 0);
  }
  if (!g_renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  // 256 by 224 stands in while the frame size is not yet set. A wrong guess costs little, since
  // BeginDraw recreates the texture when the size differs.
  int w = g_snes_width > 0 ? g_snes_width : 256, h = g_snes_height > 0 ? g_snes_height : 224;
  if (!CreateTexture(w, h)) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

// The texture goes first, because destroying an SDL renderer also frees its textures and would
// leave g_texture dangling. The cleared pointers make a repeated call harmless and turn later draw
// calls into no-ops.
void SdlRenderer_Destroy(void) {
  if (g_texture) SDL_DestroyTexture(g_texture);
  g_texture = NULL;
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_renderer = NULL;
}

void SdlRenderer_GetOutputSize(int *width, int *height) {
  if (!g_renderer || !SDL_GetCurrentRenderOutputSize(g_renderer, width, height)) *width = *height = 0;
}

// On success the caller gets the texture's locked memory and must write every pixel, as SDL does
// not promise that it still holds the previous frame. Rows are pitch bytes apart, which may exceed
// w * 4. Pixels left NULL mean there is nothing to draw into.
void SdlRenderer_BeginDraw(int w, int h, uint8_t **pixels, int *pitch) {
  *pixels = NULL;
  *pitch = 0;
  if (!g_renderer) return;
  if (!g_texture || g_texture->w != w || g_texture->h != h) {
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = NULL;
    if (w <= 0 || h <= 0 || !CreateTexture(w, h)) Die("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  int D = 0, C = 0;
  SdlRenderer_GetOutputSize(&D, &C);
  // Computed anew for each frame, so a resized window or a changed aspect setting shows at the
  // next one.
  PresentComputeRect(w, h, D, C, g_config.ignore_aspect_ratio, g_config.display_aspect, g_present_square_pixels,
                     g_sdl_present_rect);
  g_sdl_renderer_rect[0] = 0;
  g_sdl_renderer_rect[1] = 0;
  g_sdl_renderer_rect[2] = w;
  g_sdl_renderer_rect[3] = h;
  SDL_Rect r = {0, 0, w, h};
  void *p;
  if (!SDL_LockTexture(g_texture, &r, &p, pitch)) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  *pixels = (uint8_t *)p;
}

void SdlRenderer_EndDraw(void) {
  if (!g_renderer) return;
  if (g_texture) {
    // Unlocking hands the written pixels to SDL, so it has to come before the texture is drawn.
    SDL_UnlockTexture(g_texture);
    // Chosen per frame, so a changed filter setting needs no new texture. If SDL refuses the mode,
    // the configured one is used.
    if (!PresentFilter_Get() || !SDL_SetTextureScaleMode(g_texture, (SDL_ScaleMode)2))  // pixel-art mode where SDL has it
      SDL_SetTextureScaleMode(g_texture, ConfigScaleMode());
  }
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  // Clearing to black paints the bars around the target rectangle.
  SDL_RenderClear(g_renderer);
  if (g_texture) {
    SDL_FRect src = {(float)g_sdl_renderer_rect[0], (float)g_sdl_renderer_rect[1], (float)g_sdl_renderer_rect[2],
                     (float)g_sdl_renderer_rect[3]};
    SDL_FRect dst = {(float)g_sdl_present_rect[0], (float)g_sdl_present_rect[1], (float)g_sdl_present_rect[2],
                     (float)g_sdl_present_rect[3]};
    SDL_RenderTexture(g_renderer, g_texture, &src, &dst);
  }
  SDL_RenderPresent(g_renderer);
}

void SdlRenderer_LastDest(int rect[4]) { memcpy(rect, g_sdl_present_rect, sizeof(g_sdl_present_rect)); }

void SdlRenderer_Create(RendererFuncs *f) {
  f->Init = SdlRenderer_Init;
  f->Destroy = SdlRenderer_Destroy;
  f->GetOutputSize = SdlRenderer_GetOutputSize;
  f->BeginDraw = SdlRenderer_BeginDraw;
  f->EndDraw = SdlRenderer_EndDraw;
}

// ---------------------------------------------------------------------------
// Window scale and hit test

static void BaseWindowSize(int *bw, int *bh) {
  // Without game hooks the width is five quarters of the frame width, rounded, and the height is
  // 240: a frame 256 wide gives (1280 + 2) / 4 = 320, a 4:3 window.
  int fw = g_snes_width > 0 ? g_snes_width : 256, fh = g_snes_height > 0 ? g_snes_height : 224;
  *bw = (g_game && g_game->window_width) ? g_game->window_width(fw) : (5 * fw + 2) / 4;
  *bh = (g_game && g_game->window_height) ? g_game->window_height(fh) : 240;
  // ChangeWindowScale divides by both values, so neither may be zero.
  if (*bw < 1) *bw = 1;
  if (*bh < 1) *bh = 1;
}

// Lowers the scale until the window fits the primary display, leaving the size alone if the bounds
// are unknown. With 1920 by 1040 usable, a 320 by 240 base and scale 5, the limit is 1918 by 1008;
// 1200 rows are too many, so scale 4 gives 1280 by 960.
void FitStartupWindow(int *w, int *h, int bw, int bh, bool explicit_size) {
  // An explicit WindowSize is the player's (range-checked when read).
  if (explicit_size || bw < 1 || bh < 1) return;
  SDL_DisplayID d = SDL_GetPrimaryDisplay();
  SDL_Rect usable;
  if (!d || !SDL_GetDisplayUsableBounds(d, &usable) || usable.w <= 0 || usable.h <= 0) return;
  // Room for the usual borders and title bar, as ChangeWindowScale allows.
  int maxw = usable.w - 2 > 1 ? usable.w - 2 : 1, maxh = usable.h - 32 > 1 ? usable.h - 32 : 1;
  int scale = g_current_window_scale;
  while (scale > 1 && (bw * scale > maxw || bh * scale > maxh)) scale--;
  g_current_window_scale = (uint8_t)scale;
  *w = bw * scale;
  *h = bh * scale;
}

void ChangeWindowScale(int delta) {
  SDL_Window *w = g_window;
  if (!w) return;
  SDL_WindowFlags flags = SDL_GetWindowFlags(w);
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  int bw, bh;
  BaseWindowSize(&bw, &bh);
  int top = 31, left = 1, bottom = 1, right = 1;
  bool borders = SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right);
  // Set again because a failed query may have overwritten the defaults.
  if (!borders) top = 31, left = bottom = right = 1;
  SDL_DisplayID display = SDL_GetDisplayForWindow(w);
  SDL_Rect usable;
  int largest = 10;
  bool have_usable = display && SDL_GetDisplayUsableBounds(display, &usable);
  if (have_usable) {
    // The added quarter lets a scale through that overhangs slightly: 1168 free rows with a base
    // of 240 give (1168 + 60) / 240 = 5, although that window needs 1200.
    int a = (usable.w - left - right + bw / 4) / bw;
    int b = (usable.h - top - bottom + bh / 4) / bh;
    largest = a < b ? a : b;
  }
  int scale = g_current_window_scale + delta;
  if (scale > largest) scale = largest;
  // The lower bound comes last, since the largest fitting scale can be 0 on a small display.
  if (scale < 1) scale = 1;
  g_current_window_scale = (uint8_t)scale;
  int nw = bw * scale, nh = bh * scale;
  SDL_SetWindowSize(w, nw, nh);
  if (!borders || !have_usable) {
    SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    return;
  }
  float mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  // Centres the window on the mouse pointer, then pulls it into the usable area. The left and top
  // limits are applied last, so a window too big for the area keeps its title bar reachable.
  int x = (int)mx - nw / 2, y = (int)my - nh / 2;
  int xmax = usable.x + usable.w - left - right - nw, ymax = usable.y + usable.h - top - bottom - nh;
  if (x > xmax) x = xmax;
  if (y > ymax) y = ymax;
  if (x < usable.x + left) x = usable.x + left;
  if (y < usable.y + top) y = usable.y + top;
  SDL_SetWindowPosition(w, x, y);
}

// Ctrl is tested before the edges, so holding it drags the window from any point, borders
// included. A fullscreen window can be neither dragged nor resized.
SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *pt, void *data) {
  (void)data;
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) return SDL_HITTEST_NORMAL;
  if (SDL_GetModState() & SDL_KMOD_CTRL) return SDL_HITTEST_DRAGGABLE;
  int W = 0, H = 0;
  SDL_GetWindowSize(window, &W, &H);
  const int m = 20;
  // The top and bottom bands come before the sides so that corners resize both ways. In a window
  // 640 wide, the point (630, 5) lies past 640 - 20 and is the top right corner.
  if (pt->y < m) return pt->x < m ? SDL_HITTEST_RESIZE_TOPLEFT : pt->x < W - m ? SDL_HITTEST_RESIZE_TOP
                                                                              : SDL_HITTEST_RESIZE_TOPRIGHT;
  if (pt->y >= H - m)
    return pt->x < m ? SDL_HITTEST_RESIZE_BOTTOMLEFT : pt->x < W - m ? SDL_HITTEST_RESIZE_BOTTOM
                                                                    : SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (pt->x < m) return SDL_HITTEST_RESIZE_LEFT;
  if (pt->x >= W - m) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}
