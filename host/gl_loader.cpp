// Resolves the presenter's OpenGL entry points through SDL after a context
// has been made current (see gl_loader.h).
#include "host/gl_loader.h"

#include <SDL3/SDL_video.h>
#include <stdio.h>

#define ZGL_DEFINE(ret, name, args) zgl_pfn_##name zgl_##name = nullptr;
ZGL_FUNCTIONS(ZGL_DEFINE)
#undef ZGL_DEFINE

int zgl_load(void) {
  int missing = 0;
#define ZGL_RESOLVE(ret, name, args)                                                 \
  zgl_##name = (zgl_pfn_##name)SDL_GL_GetProcAddress("gl" #name);                    \
  if (!zgl_##name) {                                                                 \
    fprintf(stderr, "[gl] missing entry point gl%s\n", #name);                       \
    missing++;                                                                       \
  }
  ZGL_FUNCTIONS(ZGL_RESOLVE)
#undef ZGL_RESOLVE
  return missing == 0;
}
