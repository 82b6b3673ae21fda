// Verifier of the floating-point shadow mix: follows the loudness envelopes
// of the hardware mix and of the shadow mix, compares them over windows of
// 65536 samples (about two seconds), calibrates the shadow's gain once,
// engages the shadow after enough agreeing windows and degrades back to the
// hardware mix when the two drift apart, asking for more agreement each time.
#pragma once
#include <cstdint>

enum {
  kShadowHistoryPoints = 1024,  // points per window
  kShadowDecimate = 64,         // samples per point
  kShadowCompared = 968,        // hardware points compared at each lag
  kShadowMaxLag = 56,           // lags 56, 54, ..., 0
  kShadowMaxRequired = 16,
};

// Allocated zero-filled and owned by the S-DSP; never reset nor saved.
struct DspShadow {
  float env[4];  // followers: hardware L, R, shadow L, R (full-scale units)
  float hw_history[kShadowHistoryPoints][2];
  float shadow_history[kShadowHistoryPoints][2];
  uint32_t history_count;  // points in the current window
  int32_t decimate;        // samples since the last point
  int32_t strikes;         // disagreements while engaged
  float gain;              // calibration gain of the shadow mix
  bool calibrated;
  float ratio_samples[3];  // last three calibration level ratios
  uint32_t ratio_count;
  bool engaged;       // the shadow mix replaces the hardware mix
  uint32_t required;  // agreeing windows needed to engage (1, 2, 4, 8, 16)
  int32_t streak;     // consecutive agreeing windows while not engaged
  char reason[160];   // degrade message waiting to be printed
  bool armed;
};

enum { kShadowNoVerdict = 0, kShadowAgree = 1, kShadowDisagree = 2 };

void shadow_verifier_init(DspShadow *v);
// One sample of both mixes in full-scale units; a verdict at window ends.
int shadow_verifier_judge(DspShadow *v, float hw_left, float hw_right, float shadow_left,
                          float shadow_right);
