// Milliseconds per present of the OpenGL presenter on whatever GL the
// display offers (Mesa's software renderer under Xvfb in CI).
//
//   bench_gl_present [frames]
//
// For each window size (256x224 and 4x that) and each way of drawing
// (plain, sharp, smooth, the two-pass mask preset) the same moving test
// picture is presented `frames` times; each present ends with glFinish so
// the GL work is inside the measurement.  Prints one line per case.
#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "host/gl_loader.h"
#include "host/opengl.h"

static int s_filter;

// A game-like 256x224 picture: 8x8 tiles in a few colours, scrolled by
// `frame` pixels so every present uploads new content.
static void FillFrame(uint32_t *px, int frame) {
  static const uint32_t kPal[4] = {0xFF2040A0u, 0xFFF0D080u, 0xFF108030u, 0xFF000000u};
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      int tx = ((x + frame) >> 3), ty = y >> 3;
      px[y * 256 + x] = kPal[(tx * 7 + ty * 3 + ((x ^ y) & 4)) & 3];
    }
}

static double RunCase(int win_w, int win_h, int filter, const char *preset, int frames) {
  OpenGLSettings s{};
  s.display_aspect = 1;
  s.shader = preset;
  OpenGLRenderer_SetSettings(&s);
  RendererFuncs funcs{};
  OpenGLRenderer_Create(&funcs);
  zorvane_opengl_set_vsync(0);
  SDL_Window *win = SDL_CreateWindow("bench", win_w, win_h, SDL_WINDOW_OPENGL);
  if (!win || !funcs.Init(win)) {
    fprintf(stderr, "bench: no OpenGL window: %s\n", SDL_GetError());
    exit(1);
  }
  s_filter = filter;
  std::vector<uint32_t> frames_px(256 * 224 * 16);
  for (int i = 0; i < 16; i++) FillFrame(&frames_px[(size_t)i * 256 * 224], i);
  auto present = [&](int i) {
    uint8_t *px;
    int pitch;
    funcs.BeginDraw(256, 224, &px, &pitch);
    memcpy(px, &frames_px[(size_t)(i & 15) * 256 * 224], 256 * 224 * 4);
    funcs.EndDraw();
    glFinish();
  };
  for (int i = 0; i < 10; i++) present(i);  // warm-up: shader compiles, texture definitions
  uint64_t t0 = SDL_GetPerformanceCounter();
  for (int i = 0; i < frames; i++) present(i);
  uint64_t t1 = SDL_GetPerformanceCounter();
  int expect = preset ? 3 : filter;
  if (OpenGLRenderer_LastProgram() != expect) {
    fprintf(stderr, "bench: expected program %d, drew with %d\n", expect, OpenGLRenderer_LastProgram());
    exit(1);
  }
  SDL_GL_DestroyContext(SDL_GL_GetCurrentContext());
  SDL_DestroyWindow(win);
  return (double)(t1 - t0) * 1000.0 / (double)SDL_GetPerformanceFrequency() / frames;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 120;
  if (frames < 1) frames = 1;
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    printf("bench_gl_present: no display (%s); nothing measured\n", SDL_GetError());
    return 0;
  }
  OpenGLHostLinks links{};
  links.present_filter = [] { return s_filter; };
  OpenGLRenderer_SetHostLinks(&links);
  static const char *kPreset = ZORVANE_SOURCE_DIR "/assets/shaders/zv_mask/zv_mask.glslp";
  struct Mode {
    const char *name;
    int filter;
    const char *preset;
  } modes[] = {{"plain", 0, nullptr}, {"sharp", 1, nullptr}, {"smooth", 2, nullptr}, {"preset-2pass", 0, kPreset}};
  struct Size {
    const char *name;
    int w, h;
  } sizes[] = {{"256x224 (1x)", 256, 224}, {"1024x896 (4x)", 1024, 896}};
  for (const Size &sz : sizes)
    for (const Mode &m : modes) {
      double ms = RunCase(sz.w, sz.h, m.filter, m.preset, frames);
      printf("present %-13s %-14s %8.3f ms\n", m.name, sz.name, ms);
      fflush(stdout);
    }
  SDL_Quit();
  return 0;
}
