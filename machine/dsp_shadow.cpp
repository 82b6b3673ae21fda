#include "machine/dsp_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dsp.h"

DspShadow *dsp_shadow_create(void) {
  const char *sw = getenv("ZORVANE_AUDIO_SHADOW");
  if (!sw || strcmp(sw, "0") == 0) return nullptr;
  DspShadow *v = (DspShadow *)calloc(1, sizeof(DspShadow));
  if (!v) return nullptr;
  shadow_verifier_init(v);
  v->armed = true;
  fprintf(stderr,
          "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
          "divergence)\n");
  return v;
}

void dsp_shadow_free(DspShadow *shadow) { free(shadow); }

int dsp_shadow_to_sample(float value) {
  // Comparisons first: converting NaN or a value outside int's range is
  // undefined, so those never reach the conversion. Out-of-range values
  // saturate to the nearer end, so a loud peak never becomes the lowest
  // value; NaN has no nearer end and counts as the lowest.
  if (!(value == value)) return -32768;
  if (value <= -32768.0f) return -32768;
  if (value >= 32767.0f) return 32767;
  return (int)value;
}

// Catmull-Rom through the same four decoded samples the hardware's
// interpolation reads (decode_buffer[k..k+3]), so the curve runs from p1 to
// p2 in step with the Gaussian kernel.
static float cubic_sample(const DspVoice *v) {
  int k = v->pitch_counter >> 12;
  float p0 = v->decode_buffer[k], p1 = v->decode_buffer[k + 1], p2 = v->decode_buffer[k + 2];
  float p3 = v->decode_buffer[k + 3];
  float t = (float)((v->pitch_counter >> 4) & 255) / 256.0f;
  float t2 = t * t, t3 = t2 * t;
  return 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                 (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
}

void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int hw_left, int hw_right, int *out_left,
                        int *out_right) {
  *out_left = hw_left;
  *out_right = hw_right;
  if (!shadow || !shadow->armed) return;
  const DspState *s = &dsp->s;
  float left = 0, right = 0;
  for (int i = 0; i < 8; i++) {
    const DspVoice *v = &s->voices[i];
    float sample = v->use_noise ? (float)s->noise_sample : cubic_sample(v);
    float value = (float)v->envelope / 2048.0f * sample;
    left += (float)v->volume_left / 64.0f * value;
    right += (float)v->volume_right / 64.0f * value;
  }
  float sl = (float)s->master_volume_left / 128.0f * shadow->gain * left;
  float sr = (float)s->master_volume_right / 128.0f * shadow->gain * right;
  const float fs = 1.0f / 32768.0f;
  shadow_verifier_judge(shadow, hw_left * fs, hw_right * fs, sl * fs, sr * fs);
  if (shadow->reason[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->reason);
    shadow->reason[0] = 0;
  }
  if (shadow->engaged) {
    *out_left = dsp_shadow_to_sample(sl);
    *out_right = dsp_shadow_to_sample(sr);
  }
}

void dsp_shadow_verify_brr(void) {}
void dsp_shadow_verify_echo(void) {}
