// A window with the OpenGL presenter on it, for tests that draw.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/gl_loader.h"
#include "host/opengl.h"

struct Rgb {
  int r, g, b;
};

inline bool ColorNear(Rgb a, Rgb b, int tol) {
  return abs(a.r - b.r) <= tol && abs(a.g - b.g) <= tol && abs(a.b - b.b) <= tol;
}

class GlWindow {
 public:
  // Opens a window of w x h and starts the presenter on it; false (with the
  // reason in `why`) when there is no display or no context.
  bool Open(int w, int h, const OpenGLSettings &settings, bool force_gles, std::string *why) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) {
      *why = std::string("no video: ") + SDL_GetError();
      return false;
    }
    OpenGLRenderer_SetSettings(&settings);
    OpenGLRenderer_Create(&funcs_);
    if (force_gles) OpenGLRenderer_FallbackToGles();
    window_ = SDL_CreateWindow("gl test", w, h, SDL_WINDOW_OPENGL);
    if (!window_) {
      *why = std::string("no window: ") + SDL_GetError();
      return false;
    }
    if (!funcs_.Init(window_)) {
      *why = "no OpenGL context";
      return false;
    }
    OpenGLRenderer_SetSwapForBench(false);
    return true;
  }
  ~GlWindow() {
    SDL_GLContext ctx = SDL_GL_GetCurrentContext();
    if (ctx) SDL_GL_DestroyContext(ctx);
    if (window_) SDL_DestroyWindow(window_);
  }
  // Presents a frame filled by `fill(x, y)` -> 0xAARRGGBB.
  template <class F>
  void Present(int w, int h, F fill) {
    uint8_t *px = nullptr;
    int pitch = 0;
    funcs_.BeginDraw(w, h, &px, &pitch);
    ASSERT_NE(px, nullptr);
    for (int y = 0; y < h; y++) {
      uint32_t *row = (uint32_t *)(px + (size_t)y * pitch);
      for (int x = 0; x < w; x++) row[x] = fill(x, y);
    }
    funcs_.EndDraw();
  }
  // Pixel of the back buffer, (x, y) from the top-left corner.
  Rgb At(int x, int y) {
    int w = 0, h = 0;
    funcs_.GetOutputSize(&w, &h);
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
  }
  RendererFuncs funcs_{};
  SDL_Window *window_ = nullptr;
};

#define OPEN_OR_SKIP(win, w, h, settings, gles)          \
  do {                                                   \
    std::string why_;                                    \
    if (!(win).Open(w, h, settings, gles, &why_)) {      \
      if (why_.rfind("no video", 0) == 0)                \
        GTEST_SKIP() << "no display for OpenGL: " << why_; \
      FAIL() << why_;                                    \
    }                                                    \
  } while (0)

inline OpenGLSettings DefaultGlSettings() {
  OpenGLSettings s{};
  s.display_aspect = 0;
  return s;
}
