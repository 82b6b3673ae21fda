// Four-times layout of the presented picture (see hires_present.h).
#include "host/hires_present.h"

#include <string.h>

// Expands each composed row into four target rows, choosing row by row between plain 4 x 4
// repetition and the four-times pixels. It returns without writing when the target, the composed
// picture or either dimension is unusable. The hires and frame pointers and the flags are
// optional: a row lacking any of them is simply repeated.
void HiresPresentFill(uint8_t *target, int target_pitch, const HiresPresentSource &s) {
  if (!target || !s.composed || s.width <= 0 || s.height <= 0) return;
  const int w = s.width, W = 4 * w;
  for (int y = 0; y < s.height; y++) {
    const uint32_t *c = s.composed + (size_t)y * s.composed_pitch;
    uint32_t *out = (uint32_t *)(target + (size_t)4 * y * target_pitch);
    const bool hires = s.hires && s.frame && s.line_flags && y < 240 && s.line_flags[y];
    if (!hires) {
      for (int x = 0; x < w; x++) out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = out[4 * x + 3] = c[x];
      for (int i = 1; i < 4; i++) memcpy(target + (size_t)(4 * y + i) * target_pitch, out, (size_t)W * 4);
      continue;
    }
    const uint32_t *f = s.frame + (size_t)y * s.frame_pitch;
    for (int i = 0; i < 4; i++) {
      uint32_t *o = (uint32_t *)(target + (size_t)(4 * y + i) * target_pitch);
      const uint32_t *h = s.hires + ((size_t)4 * y + i) * kHiresPitch;
      for (int x = 0; x < w; x++) {
        // Equal pixels mean nothing was drawn over the PPU's output here, so the 16 bytes copied
        // are its four 32-bit pixels for this row.
        if (c[x] == f[x]) {
          memcpy(o + 4 * x, h + 4 * x, 16);
        } else {
          o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = o[4 * x + 3] = c[x];
        }
      }
    }
  }
}
