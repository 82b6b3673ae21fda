// Presentation filter (default, sharp, smooth upscaling: both presenters
// read it) and frame blending, which averages each presented frame with the
// previous one so that effects drawn on alternate frames show as a steady
// half-transparent image.
#pragma once
#include <stdint.h>

void PresentFilter_Set(int filter);
int PresentFilter_Get(void);

struct ZoveveFrameBlend {
  uint32_t *previous;
  uint64_t capacity;  // pixels
  int width, height;
  int have_previous;
};

ZoveveFrameBlend *zoveve_frame_blend_create(void);
void zoveve_frame_blend_destroy(ZoveveFrameBlend *b);
void zoveve_frame_blend_reset(ZoveveFrameBlend *b);
// Blends a newly emulated frame in place with the previous one, which it
// then replaces. 1 when it blended.
int zoveve_frame_blend_apply(ZoveveFrameBlend *b, uint32_t *pixels, int width, int height, int pitch);
// The same emulated frame presented again: blend with the stored frame and
// leave the stored frame as it is.
int zoveve_frame_blend_apply_holding(ZoveveFrameBlend *b, uint32_t *pixels, int width, int height, int pitch);

// Byte-wise truncated average of two pixels.
static inline uint32_t zoveve_blend_pixel(uint32_t a, uint32_t b) {
  return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
