// Presentation filter and frame blending. The blend loops are plain
// per-pixel byte averages that the compiler vectorises; rows are walked one
// at a time because the target pitch may exceed the width.
#include "host/present_filter.h"

#include <stdlib.h>
#include <string.h>

static int g_filter;

void PresentFilter_Set(int filter) { g_filter = (unsigned)filter <= 2 ? filter : 0; }
int PresentFilter_Get(void) { return g_filter; }

ZoveveFrameBlend *zoveve_frame_blend_create(void) {
  return (ZoveveFrameBlend *)calloc(1, sizeof(ZoveveFrameBlend));
}

void zoveve_frame_blend_destroy(ZoveveFrameBlend *b) {
  if (!b) return;
  free(b->previous);
  free(b);
}

void zoveve_frame_blend_reset(ZoveveFrameBlend *b) {
  if (b) b->have_previous = 0;
}

static bool ArgsOk(const ZoveveFrameBlend *b, const uint32_t *pixels, int width, int height, int pitch) {
  return b && pixels && width > 0 && height > 0 && (int64_t)pitch >= (int64_t)width * 4;
}

// Size change or no buffer: grow to exactly w*h pixels, store the size and
// forget the previous frame. 0 when the buffer cannot grow.
static int Resize(ZoveveFrameBlend *b, int width, int height) {
  uint64_t need = (uint64_t)width * (uint64_t)height;
  if (!b->previous || b->capacity < need) {
    uint32_t *p = (uint32_t *)realloc(b->previous, need * sizeof(uint32_t));
    if (!p) return 0;
    b->previous = p;
    b->capacity = need;
  }
  b->width = width;
  b->height = height;
  b->have_previous = 0;
  return 1;
}

static void BlendRowSwap(uint32_t *__restrict row, uint32_t *__restrict prev, int n) {
  for (int x = 0; x < n; x++) {
    uint32_t cur = row[x];
    row[x] = zoveve_blend_pixel(cur, prev[x]);
    prev[x] = cur;
  }
}

static void BlendRowHold(uint32_t *__restrict row, const uint32_t *__restrict prev, int n) {
  for (int x = 0; x < n; x++) row[x] = zoveve_blend_pixel(row[x], prev[x]);
}

int zoveve_frame_blend_apply(ZoveveFrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!ArgsOk(b, pixels, width, height, pitch)) return 0;
  if (!b->previous || b->width != width || b->height != height)
    if (!Resize(b, width, height)) return 0;
  int had = b->have_previous;
  for (int y = 0; y < height; y++) {
    uint32_t *row = (uint32_t *)((uint8_t *)pixels + (size_t)y * (size_t)pitch);
    uint32_t *prev = b->previous + (size_t)y * (size_t)width;
    if (had)
      BlendRowSwap(row, prev, width);
    else
      memcpy(prev, row, (size_t)width * 4);
  }
  b->have_previous = 1;
  return had;
}

int zoveve_frame_blend_apply_holding(ZoveveFrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!ArgsOk(b, pixels, width, height, pitch)) return 0;
  if (!b->previous || b->width != width || b->height != height) {
    Resize(b, width, height);
    return 0;
  }
  if (!b->have_previous) return 0;
  for (int y = 0; y < height; y++)
    BlendRowHold((uint32_t *)((uint8_t *)pixels + (size_t)y * (size_t)pitch), b->previous + (size_t)y * (size_t)width,
                 width);
  return 1;
}
