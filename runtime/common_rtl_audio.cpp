// Audio output rendering: the S-DSP ring (32040 Hz) resampled to the device
// rate on the audio thread, plus the port observer lists. See
// common_rtl_audio.h.
//
// The resampling ratio is steered by a smoothed ring fill around a target
// of 2136 frames (four 534-frame emulated frames), limited to +-0.5 %, so
// the ring neither drains nor overflows and no pitch change is audible. An
// underrun fades the last frame out over 64 frames and the next audio fades
// back in.
#include "runtime/common_rtl_audio.h"

#include <cmath>

#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/msu1.h"
#include "mods/mod_audio.h"

namespace {
constexpr double kSourceRate = 32040.0;
constexpr double kTargetFill = 2136.0;
constexpr double kSmoothing = 0.05;
constexpr double kSteerGain = 0.05;
constexpr double kRatioMin = 0.995, kRatioMax = 1.005;
constexpr int kFadeFrames = 64;
constexpr int kCrossFadeFrames = 128;
}  // namespace

static double s_render_output_rate = kSourceRate;
static double s_render_occ_ema = -1.0;
static double s_render_phase = 0.0;
static int16_t s_render_hold_l, s_render_hold_r;
static bool s_render_starved;
static int32_t s_render_fade_pos;
static bool g_audio_fast_forward;
static int32_t g_audio_recovery_frames;
static int32_t g_audio_recovery_remaining;
static int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
static int16_t g_audio_last_output_l, g_audio_last_output_r;

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  RtlApuLock();
  s_render_output_rate = rate;
  msu1_set_output_rate(rate);
  RtlApuUnlock();
}

double RtlAudioOutputRate() { return s_render_output_rate; }

uint32_t RtlAudioProducerCursor() {
  RtlApuLock();
  uint32_t v = dsp_output_ring_write(audio_output_ring());
  RtlApuUnlock();
  return v;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  dsp_output_ring_set_write(audio_output_ring(), cursor);
  RtlApuUnlock();
}

static void mix_extras(int16_t *out, int frames, int channels) {
  msu1_mix(out, frames);
  snes_mod_audio_mix(out, frames, (int)std::lround(s_render_output_rate), channels);
}

void RtlRenderAudio(int16_t *out, int frames, int channels) {
  RtlApuLock();
  Dsp *dsp = audio_output_ring();
  if (frames <= 0 || !out) {
    mix_extras(out, out ? frames : 0, channels);
    RtlApuUnlock();
    return;
  }
  uint32_t available = dsp ? dsp_available(dsp) : 0;
  if (s_render_occ_ema < 0) s_render_occ_ema = available;
  else s_render_occ_ema += kSmoothing * ((double)available - s_render_occ_ema);
  double ratio = 1.0 + kSteerGain * (s_render_occ_ema - kTargetFill) / kTargetFill;
  if (ratio < kRatioMin) ratio = kRatioMin;
  if (ratio > kRatioMax) ratio = kRatioMax;
  double step = kSourceRate / s_render_output_rate * ratio;

  int n;
  int64_t needed = (int64_t)((frames - 1) * step + s_render_phase) + 2;
  if ((int64_t)available >= needed) {
    n = frames;
  } else if (available <= 1 || available - 2 - s_render_phase <= 0) {
    n = 0;
  } else {
    int64_t k = (int64_t)((available - 2 - s_render_phase) / step) + 1;
    n = k < frames ? (int)k : frames;
  }

  for (int i = 0; i < n; i++) {
    double pos = i * step + s_render_phase;
    uint32_t k = (uint32_t)pos;
    double frac = pos - k;
    int16_t al, ar, bl, br;
    dsp_peek(dsp, k, &al, &ar);
    dsp_peek(dsp, k + 1, &bl, &br);
    int l = (int)(al + (bl - al) * frac);
    int r = (int)(ar + (br - ar) * frac);
    if (s_render_starved) {
      int gpos = s_render_fade_pos < kFadeFrames ? s_render_fade_pos : kFadeFrames;
      l = l * gpos / kFadeFrames;
      r = r * gpos / kFadeFrames;
      if (++s_render_fade_pos > kFadeFrames - 1) s_render_starved = false;
    }
    out[2 * i] = (int16_t)l;
    out[2 * i + 1] = (int16_t)r;
  }
  if (n > 0) {
    s_render_hold_l = out[2 * (n - 1)];
    s_render_hold_r = out[2 * (n - 1) + 1];
    double end = n * step + s_render_phase;
    uint32_t consumed = (uint32_t)end;
    dsp_advance(dsp, consumed);
    s_render_phase = end - consumed;
  }
  if (n < frames) {
    int m = frames - n;
    s_render_starved = true;
    s_render_fade_pos = 0;
    int fade = m < kFadeFrames ? m : kFadeFrames;
    for (int j = 0; j < m; j++) {
      int16_t l = 0, r = 0;
      if (j < fade) {
        l = (int16_t)(s_render_hold_l * (kFadeFrames - j) / kFadeFrames);
        r = (int16_t)(s_render_hold_r * (kFadeFrames - j) / kFadeFrames);
      }
      out[2 * (n + j)] = l;
      out[2 * (n + j) + 1] = r;
    }
    s_render_hold_l = s_render_hold_r = 0;
  }

  mix_extras(out, frames, channels);

  for (int i = 0; i < frames && g_audio_recovery_remaining > 0; i++) {
    int rr = g_audio_recovery_remaining;
    out[2 * i] = (int16_t)((g_audio_recovery_anchor_l * (rr - 1) + out[2 * i] * (kCrossFadeFrames + 1 - rr)) /
                           kCrossFadeFrames);
    out[2 * i + 1] = (int16_t)((g_audio_recovery_anchor_r * (rr - 1) +
                                out[2 * i + 1] * (kCrossFadeFrames + 1 - rr)) / kCrossFadeFrames);
    g_audio_recovery_remaining--;
  }
  g_audio_last_output_l = out[2 * (frames - 1)];
  g_audio_last_output_r = out[2 * (frames - 1) + 1];
  RtlApuUnlock();
}

void RtlRenderAudioResetState() {
  RtlApuLock();
  s_render_occ_ema = -1.0;
  s_render_phase = 0.0;
  s_render_hold_l = s_render_hold_r = 0;
  s_render_starved = false;
  s_render_fade_pos = 0;
  g_audio_fast_forward = false;
  g_audio_recovery_frames = g_audio_recovery_remaining = 0;
  RtlApuUnlock();
}

static void open_recovery_window() {
  g_audio_recovery_frames = 30;
  g_audio_recovery_remaining = kCrossFadeFrames;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

void RtlAudioSetFastForward(bool on) {
  if (on) {
    RtlApuLock();
    if (!g_audio_fast_forward) g_audio_recovery_frames = g_audio_recovery_remaining = 0;
    g_audio_fast_forward = true;
    RtlApuUnlock();
    return;
  }
  if (!g_audio_fast_forward && g_audio_recovery_frames <= 0) return;
  RtlApuLock();
  if (g_audio_fast_forward) {
    open_recovery_window();
  } else if (g_audio_recovery_frames <= 0) {
    g_audio_fast_forward = false;
    RtlApuUnlock();
    return;
  }
  Dsp *dsp = audio_output_ring();
  uint32_t dropped = dsp ? dsp_trimSamples(dsp, 1068) : 0;
  if (dropped) open_recovery_window();
  else g_audio_recovery_frames--;
  g_audio_fast_forward = false;
  RtlApuUnlock();
}

// ---- port observers ----
enum { kMaxObservers = 8 };
static ApuPortReadObserver *s_read_obs[kMaxObservers];
static int s_read_obs_count;
static ApuPortWriteObserver *s_write_obs[kMaxObservers];
static int s_write_obs_count;

template <typename Fn>
static int add_observer(Fn **list, int *count, Fn *fn) {
  if (!fn) return 0;
  for (int i = 0; i < *count; i++)
    if (list[i] == fn) return 1;
  if (*count >= kMaxObservers) return 0;
  list[(*count)++] = fn;
  return 1;
}

template <typename Fn>
static void remove_observer(Fn **list, int *count, Fn *fn) {
  for (int i = 0; i < *count; i++) {
    if (list[i] != fn) continue;
    for (int j = i + 1; j < *count; j++) list[j - 1] = list[j];
    (*count)--;
    return;
  }
}

int RtlAddApuPortReadObserver(ApuPortReadObserver *fn) { return add_observer(s_read_obs, &s_read_obs_count, fn); }
int RtlAddApuPortObserver(ApuPortWriteObserver *fn) { return add_observer(s_write_obs, &s_write_obs_count, fn); }
void RtlRemoveApuPortReadObserver(ApuPortReadObserver *fn) { remove_observer(s_read_obs, &s_read_obs_count, fn); }
void RtlRemoveApuPortObserver(ApuPortWriteObserver *fn) { remove_observer(s_write_obs, &s_write_obs_count, fn); }

uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value) {
  for (int i = 0; i < s_read_obs_count; i++)
    if (s_read_obs[i](address, &value)) break;
  return value;
}

int rtl_apu_port_observers_filter(uint16_t address, uint8_t value) {
  int swallowed = 0;
  for (int i = 0; i < s_write_obs_count; i++)
    if (s_write_obs[i](address, value, s_write_obs_count)) swallowed = 1;
  return swallowed;
}
