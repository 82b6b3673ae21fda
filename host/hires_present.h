// The four-times present: the composed 1x picture laid out at four times
// its size, with the PPU's four-times rows (hi-res mode 7 and HD tiles)
// where the frame carries them.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The four-times target of the PPU: 800 columns by 240 lines at 4x.
constexpr int kHiresPitch = 3200;  // pixels per row
constexpr size_t kHiresPixels = 3072000;

struct HiresPresentSource {
  const uint32_t *composed;  // the 1x picture as composed, OSD included
  int composed_pitch;        // pixels per row
  const uint32_t *frame;     // the PPU's 1x frame it was composed from
  int frame_pitch;           // pixels per row
  const uint32_t *hires;     // the PPU's four-times rows, kHiresPitch apart
  const uint8_t *line_flags; // one per picture row: 1 when its four-times rows hold content
  int width, height;         // of the 1x picture
};

// Fills width x 4 by height x 4 pixels of the target (pitch in bytes). A
// flagged row takes its four-times pixels wherever the composed pixel is
// the PPU's own, so the on-screen display and a present hook's drawing
// stay visible; every other pixel is repeated 4 x 4.
void HiresPresentFill(uint8_t *target, int target_pitch, const HiresPresentSource &src);
