// The presenter table: the five operations both presenters (the SDL 2D
// renderer and the OpenGL presenter) fill. One BeginDraw/EndDraw pair is one
// presented frame.
#pragma once
#include <stdint.h>

struct SDL_Window;

struct RendererFuncs {
  bool (*Init)(SDL_Window *window);
  void (*Destroy)(void);
  void (*GetOutputSize)(int *width, int *height);
  void (*BeginDraw)(int width, int height, uint8_t **pixels, int *pitch);
  void (*EndDraw)(void);
};
