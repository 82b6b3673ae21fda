/*
 * Decides, one stereo sample pair at a time, whether the shadow mix follows the hardware mix
 * closely enough to replace it. shadow_verifier_judge smooths and decimates the samples into a
 * window; a full window goes through evaluate, which reduces it to a level, a ratio and a
 * correlation, then verdict, which picks the result, then apply, which moves the engage state. All
 * of that state sits in the caller's DspShadow, so shadow_verifier_init has to run first: a merely
 * zeroed struct would have a gain of 0.
 */
#include "machine/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void shadow_verifier_init(DspShadow *v) {
  memset(v, 0, sizeof(*v));
  v->gain = 1.0f;
  v->required = 1;
}

namespace {

struct Window {
  double level = 0;        // mean hardware envelope
  double ratio = 0;        // mean shadow envelope / level
  bool flat = false;       // the hardware envelope did not move
  bool has_corr = false;   // a correlation could be computed (or flat)
  double corr = 0;
};

double channel_mean(const float (*h)[2], int first, int n, int ch) {
  double s = 0;
  for (int i = 0; i < n; i++) s += h[first + i][ch];
  return s / n;
}

// Pearson correlation of hardware points [56, 1024) against shadow points
// [lag, lag + 968) of one channel; false when either side has no variance.
bool pearson(const DspShadow *v, int lag, int ch, double *r) {
  const int n = kShadowCompared, hw0 = kShadowHistoryPoints - kShadowCompared;
  double mh = channel_mean(v->hw_history, hw0, n, ch);
  double ms = channel_mean(v->shadow_history, lag, n, ch);
  double shh = 0, sss = 0, shs = 0;
  for (int i = 0; i < n; i++) {
    double a = v->hw_history[hw0 + i][ch] - mh, b = v->shadow_history[lag + i][ch] - ms;
    shh += a * a, sss += b * b, shs += a * b;
  }
  if (!(shh > 1e-12 && sss > 1e-12)) return false;
  *r = shs / std::sqrt(shh * sss);
  return true;
}

// A window quieter than 0.002 of full scale returns early with ratio 0, which says nothing about
// the shadow; judge drops such a window before verdict sees it.
Window evaluate(const DspShadow *v) {
  Window w;
  const int n = kShadowHistoryPoints;
  double hl = channel_mean(v->hw_history, 0, n, 0), hr = channel_mean(v->hw_history, 0, n, 1);
  double sl = channel_mean(v->shadow_history, 0, n, 0), sr = channel_mean(v->shadow_history, 0, n, 1);
  w.level = (hl + hr) / 2;
  if (w.level < 0.002) return w;
  w.ratio = ((sl + sr) / 2) / w.level;
  double dev = 0;
  for (int i = 0; i < n; i++) {
    double a = v->hw_history[i][0] - hl, b = v->hw_history[i][1] - hr;
    dev += a * a + b * b;
  }
  // A steady envelope gives pearson nothing to correlate, so it counts as a perfect match and the
  // level ratio alone decides.
  if (dev / n <= 1e-10) {
    w.flat = w.has_corr = true;
    w.corr = 1;
    return w;
  }
  // Lag 56 compares points of the same time; lag 0 sets each hardware point against the shadow
  // point 56 earlier, so a shadow running up to 56 * 64 = 3584 samples ahead can still match.
  for (int lag = kShadowMaxLag; lag >= 0; lag -= 2) {
    double sum = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ch++) {
      double r;
      if (pearson(v, lag, ch, &r)) sum += r, counted++;
    }
    if (!counted) continue;
    double c = sum / counted;
    // The first usable lag sets corr even when it is negative; the initial 0 would otherwise win
    // over it.
    if (!w.has_corr || c > w.corr) w.corr = c;
    w.has_corr = true;
  }
  return w;
}

int general_rule(const Window &w) {
  if (w.ratio < 0.55 || w.ratio > 1.6) return kShadowDisagree;
  return w.has_corr && w.corr >= 0.5 ? kShadowAgree : kShadowDisagree;
}

// Calibration: keep the last three ratios; once they agree within 10% of
// their mean, the gain takes the mean out (within [0.25, 4]).
void record_ratio(DspShadow *v, double ratio) {
  v->ratio_samples[v->ratio_count % 3] = (float)ratio;
  v->ratio_count++;
  if (v->ratio_count < 3) return;
  double mean = (v->ratio_samples[0] + v->ratio_samples[1] + v->ratio_samples[2]) / 3;
  for (float r : v->ratio_samples)
    if (std::fabs(r - mean) > 0.1 * mean) return;
  // At gain 1, three ratios of 0.5 give a gain of 2; three of 0.2 give 5, held to 4.
  double g = v->gain / mean;
  v->gain = (float)(g < 0.25 ? 0.25 : g > 4 ? 4 : g);
  v->calibrated = true;
  v->strikes = 0;
}

// Until calibrated, a well correlated window with a ratio off by more than 15% feeds record_ratio
// instead of being judged, for at most six windows; ratios that never settle are then judged as
// they are.
int verdict(DspShadow *v, const Window &w) {
  if (!v->calibrated && ((w.has_corr && w.corr >= 0.7) || w.flat)) {
    double r = w.ratio;
    if (r >= 0.85 && r <= 1.15) return kShadowAgree;
    if (r < 0.2 || r > 5) return kShadowDisagree;
    if (v->ratio_count < 6) {
      record_ratio(v, r);
      return kShadowNoVerdict;
    }
    if (r < 0.55) return kShadowDisagree;
    if (r < 0.85) return kShadowAgree;
  }
  return general_rule(w);
}

void apply(DspShadow *v, int result, const Window &w) {
  if (result == kShadowAgree) {
    if (v->engaged) {
      if (v->strikes) v->strikes--;
    } else if (++v->streak >= (int32_t)v->required) {
      v->engaged = true;
      v->strikes = 0;
    }
  } else if (result == kShadowDisagree) {
    if (!v->engaged) {
      v->streak = 0;
      return;
    }
    // Strikes 1 and 2 are tolerated and the next one degrades. Agreement takes one strike back, so
    // disagree, disagree, agree, disagree counts 1, 2, 1, 2 and stays engaged.
    if (v->strikes++ < 2) return;
    snprintf(v->reason, sizeof(v->reason),
             "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
             w.corr, w.ratio);
    v->required = v->required * 2 > (uint32_t)kShadowMaxRequired ? (uint32_t)kShadowMaxRequired : v->required * 2;
    v->engaged = false;
    v->streak = v->strikes = 0;
  }
}

}  // namespace

int shadow_verifier_judge(DspShadow *v, float hw_left, float hw_right, float shadow_left,
                          float shadow_right) {
  const float in[4] = {hw_left, hw_right, shadow_left, shadow_right};
  for (int i = 0; i < 4; i++) v->env[i] += 0.0075f * (std::fabs(in[i]) - v->env[i]);
  if (++v->decimate < kShadowDecimate) return kShadowNoVerdict;
  v->decimate = 0;
  uint32_t k = v->history_count++;
  v->hw_history[k][0] = v->env[0], v->hw_history[k][1] = v->env[1];
  v->shadow_history[k][0] = v->env[2], v->shadow_history[k][1] = v->env[3];
  if (v->history_count < kShadowHistoryPoints) return kShadowNoVerdict;
  v->history_count = 0;
  Window w = evaluate(v);
  if (w.level < 0.002) return kShadowNoVerdict;
  int result = verdict(v, w);
  apply(v, result, w);
  return result;
}
