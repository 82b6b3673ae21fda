// HD post-effects on the presented picture: a tilt-shift blur outside a
// sharp horizontal band, a glow around bright pixels and the emissive parts
// of HD pack sheets, and grading by saturation, contrast and a vignette.
// The blurs run on a half- or quarter-size copy; the per-pixel pass is
// integer arithmetic over 8 bands of rows on up to 8 threads.
#pragma once
#include <cstdint>

struct HdFxParams {
  float tiltshift;        // 0-1
  float focus_center;     // 0-1, fraction of the height
  float focus_width;      // 0-1, half-height of the sharp band
  float bloom;            // 0-2
  float bloom_threshold;  // 0-1
  float vignette;         // 0-1
  float contrast;         // 0.5-2
  float saturation;       // 0-2
};

HdFxParams *HdFx_Params(void);
void HdFx_Defaults(HdFxParams *p);
// Stores the value clamped to the setting's range; 0 for an unknown name
// or a value that is not a finite number (nothing stored).
int HdFx_Set(HdFxParams *p, const char *name, float value);
bool HdFx_Active(void);
// In place on 0xAARRGGBB pixels (the alpha byte comes out 0). The emissive
// map, when given, has the frame's geometry and its own pitch.
void HdFx_Apply(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch);

// Asked before each band after the first gets its thread: false counts as
// a thread that could not be created, so the band runs on the caller.
// Null (the default) starts every thread. Benchmarks and tests use it to
// run every band on the caller or to fail one start.
typedef bool (*HdFxThreadGate)(int band);
void HdFx_SetThreadGate(HdFxThreadGate gate);
