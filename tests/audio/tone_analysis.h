// Measures of a rendered stereo block: level and pitch by zero crossings.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

struct ToneStats {
  double rms;
  int peak;
  double hz;  // from sign changes of the left channel
};

inline ToneStats tone_stats(const std::vector<int16_t> &lr, int rate) {
  ToneStats st{0, 0, 0};
  size_t frames = lr.size() / 2;
  if (!frames) return st;
  double sum = 0;
  int crossings = 0;
  int prev_sign = 0;
  size_t first = 0, last = 0;
  for (size_t i = 0; i < frames; i++) {
    int v = lr[2 * i];
    sum += (double)v * v;
    if (std::abs(v) > st.peak) st.peak = std::abs(v);
    int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    if (sign && prev_sign && sign != prev_sign) {
      if (!crossings) first = i;
      last = i;
      crossings++;
    }
    if (sign) prev_sign = sign;
  }
  st.rms = std::sqrt(sum / (double)frames);
  if (crossings > 1) st.hz = (crossings - 1) / 2.0 * rate / (double)(last - first);
  return st;
}
