// Floating-point re-mix of the S-DSP's eight voices ("ZORVANE_AUDIO_SHADOW").
// Every output sample of the main mix passes through dsp_shadow_process; the
// verifier (audio_shadow.h) decides whether the re-mix replaces it.
#pragma once
#include <cstdint>

#include "machine/audio_shadow.h"

struct Dsp;

// The verifier, or null when the switch is unset or exactly "0".
DspShadow *dsp_shadow_create(void);
void dsp_shadow_free(DspShadow *shadow);
// hw_left/right: the clamped main mix (main volume applied, echo not yet).
void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int hw_left, int hw_right, int *out_left,
                        int *out_right);
// Converts a shadow value to a 16-bit sample: truncated, saturated, and NaN
// counts as the lowest value.
int dsp_shadow_to_sample(float value);
// Kept for the BRR and echo comparisons; they do nothing.
void dsp_shadow_verify_brr(void);
void dsp_shadow_verify_echo(void);
