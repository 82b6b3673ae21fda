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

// Pitch of the left channel in consecutive windows of `window` frames, by
// autocorrelation over periods of 80 to 800 Hz: the first lag within 10% of
// the best one (so a period is not taken for two), refined between samples
// by a parabola through its neighbours. 0 for a silent window.
inline std::vector<double> pitch_track(const std::vector<int16_t> &lr, int rate, int window) {
  std::vector<double> hz;
  size_t frames = lr.size() / 2;
  int min_lag = rate / 800, max_lag = rate / 80;
  if (window <= max_lag + 1) return hz;
  int n = window - max_lag - 1;
  std::vector<double> x(window), ac(max_lag + 2);
  for (size_t start = 0; start + window <= frames; start += window) {
    double mean = 0;
    for (int i = 0; i < window; i++) mean += x[i] = lr[2 * (start + i)];
    mean /= window;
    for (double &v : x) v -= mean;
    double best = 0;
    for (int lag = min_lag - 1; lag <= max_lag + 1; lag++) {
      double a = 0;
      for (int i = 0; i < n; i++) a += x[i] * x[i + lag];
      ac[lag] = a;
      if (lag >= min_lag && lag <= max_lag && a > best) best = a;
    }
    if (best <= 0) {
      hz.push_back(0);
      continue;
    }
    int lag = min_lag;
    while (lag < max_lag && (ac[lag] < 0.9 * best || ac[lag] < ac[lag + 1])) lag++;
    double den = ac[lag - 1] - 2 * ac[lag] + ac[lag + 1];
    double shift = den < 0 ? 0.5 * (ac[lag - 1] - ac[lag + 1]) / den : 0;
    hz.push_back(rate / (lag + shift));
  }
  return hz;
}
