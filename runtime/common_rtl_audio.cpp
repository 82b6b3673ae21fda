// APU pacing and port scheduling on the main thread, and audio output
// rendering on the audio thread: the S-DSP ring (32040 Hz) resampled to the
// device rate. See common_rtl_audio.h.
//
// The resampling ratio is steered by a smoothed ring fill around a target
// of 2136 frames (four 534-frame emulated frames), limited to +-0.5 %, so
// the ring neither drains nor overflows and no pitch change is audible. An
// underrun fades the last frame out over 64 frames and the next audio fades
// back in.
#include "runtime/common_rtl_audio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/audio_trace.h"
#include "machine/cart.h"
#include "machine/dsp.h"
#include "machine/msu1.h"
#include "machine/snes.h"
#include "machine/spc.h"
#include "mods/mod_audio.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/snes_runahead.h"

namespace {
constexpr double kSourceRate = 32040.0;
constexpr double kTargetFill = 2136.0;
constexpr double kSmoothing = 0.05;
// With this gain the ratio reaches its 0.5 % limit once the smoothed fill is 10 % off target,
// about 214 frames either way: 1 + 0.05 * 213.6 / 2136 = 1.005.
constexpr double kSteerGain = 0.05;
constexpr double kRatioMin = 0.995, kRatioMax = 1.005;
constexpr int kFadeFrames = 64;
constexpr int kCrossFadeFrames = 128;
}  // namespace

static double s_render_output_rate = kSourceRate;
// Smoothed ring fill in frames. A negative value means it has no history yet, and the next render
// seeds it with the current fill instead of climbing slowly from zero.
static double s_render_occ_ema = -1.0;
// Fraction of a source frame by which the next output frame lies past the ring's read position. It
// is carried between calls so that buffer borders do not shift the waveform.
static double s_render_phase = 0.0;
// The last frame rendered from the ring, from which an underrun fades to silence.
static int16_t s_render_hold_l, s_render_hold_r;
static bool s_render_starved;
static int32_t s_render_fade_pos;
static bool g_audio_fast_forward;
// How many more RtlAudioSetFastForward(false) calls will still trim the ring after a fast-forward.
static int32_t g_audio_recovery_frames;
// Output frames left in the cross-fade from the anchor to the new audio. It counts rendered
// frames, so the fade can span several calls.
static int32_t g_audio_recovery_remaining;
static int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
static int16_t g_audio_last_output_l, g_audio_last_output_r;

void RtlSetAudioOutputRate(int rate) {
  // A rate outside this range is ignored and the earlier one stays in force.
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

// Puts the ring's write position back to a cursor obtained earlier from RtlAudioProducerCursor.
void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  dsp_output_ring_set_write(audio_output_ring(), cursor);
  RtlApuUnlock();
}

static void mix_extras(int16_t *out, int frames, int channels) {
  msu1_mix(out, frames);
  snes_mod_audio_mix(out, frames, (uint32_t)std::lround(s_render_output_rate), (uint32_t)channels);
}

// Writes interleaved left/right pairs, so out must hold 2 * frames samples; channels is only
// handed on to the mod mixer. The APU lock is held for the whole call because the ring and the
// fade state are shared with the main thread.
void RtlRenderAudio(int16_t *out, int frames, int channels) {
  RtlApuLock();
  Dsp *dsp = audio_output_ring();
  if (frames <= 0 || !out) {
    // Even without anything to render the mixers are called; with a null buffer they get a frame
    // count of 0.
    mix_extras(out, out ? frames : 0, channels);
    RtlApuUnlock();
    return;
  }
  // Without a ring the fill is 0, which leads to n = 0 below, so dsp is not touched and the output
  // takes the underrun path.
  uint32_t available = dsp ? dsp_available(dsp) : 0;
  if (s_render_occ_ema < 0) s_render_occ_ema = available;
  else s_render_occ_ema += kSmoothing * ((double)available - s_render_occ_ema);
  // A full ring raises the ratio and is read faster, a low one lowers it. A smoothed fill of 2200
  // gives 1 + 0.05 * 64 / 2136, about 1.0015.
  double ratio = 1.0 + kSteerGain * (s_render_occ_ema - kTargetFill) / kTargetFill;
  if (ratio < kRatioMin) ratio = kRatioMin;
  if (ratio > kRatioMax) ratio = kRatioMax;
  // Source frames per output frame: at 48000 Hz and ratio 1 this is 32040 / 48000 = 0.6675.
  double step = kSourceRate / s_render_output_rate * ratio;

  int n;
  // The last output frame interpolates between the source frame at its whole position and the one
  // after it, hence the + 2. For 534 frames at step 0.6675 and phase 0 the last position is 355.8,
  // so frames 0 to 356, 357 in number, must be there.
  int64_t needed = (int64_t)((frames - 1) * step + s_render_phase) + 2;
  // When the ring is too short for the whole request, the fill is tested against 1 first, because
  // available is unsigned and available - 2 would wrap around.
  if ((int64_t)available >= needed) {
    n = frames;
  } else if (available <= 1 || available - 2 - s_render_phase <= 0) {
    n = 0;
  } else {
    // Counts the positions that do not pass available - 2, so that the following source frame also
    // exists. With 10 frames, phase 0 and step 0.6675 this is 8 / 0.6675 = 11, plus 1 = 12; the
    // last position is 7.34 and reads frames 7 and 8.
    int64_t k = (int64_t)((available - 2 - s_render_phase) / step) + 1;
    n = k < frames ? (int)k : frames;
  }

  for (int i = 0; i < n; i++) {
    // Computed from i rather than summed up, so rounding errors do not accumulate over a buffer.
    double pos = i * step + s_render_phase;
    uint32_t k = (uint32_t)pos;
    double frac = pos - k;
    int16_t al, ar, bl, br;
    dsp_peek(dsp, k, &al, &ar);
    dsp_peek(dsp, k + 1, &bl, &br);
    // Linear interpolation stays between its two samples, so the narrowing to 16 bits below cannot
    // overflow.
    int l = (int)(al + (bl - al) * frac);
    int r = (int)(ar + (br - ar) * frac);
    if (s_render_starved) {
      // Fade-in after an underrun: the gain runs from 0/64 to 63/64, then the flag is cleared and
      // full level applies. The position is kept in a static, so a short buffer continues the fade
      // in the next call.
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
    // Position of the frame after the last one rendered. Its whole part is taken from the ring and
    // its fraction becomes the next phase: an end of 356.4 consumes 356 frames and leaves 0.4.
    double end = n * step + s_render_phase;
    uint32_t consumed = (uint32_t)end;
    // Must be computed before dsp_advance, since the read position is derived here as write
    // position minus fill. The unsigned subtraction stays correct when the write counter has
    // wrapped.
    const uint32_t read_at = dsp_output_ring_write(dsp) - dsp_available(dsp);
    dsp_advance(dsp, consumed);
    s_render_phase = end - consumed;
    audio_trace_on_consume(read_at, consumed, dsp_available(dsp));
  }
  if (n < frames) {
    int m = frames - n;
    audio_trace_on_output_underflow(available, (uint32_t)m);
    s_render_starved = true;
    // Restarting at 0 also covers an underrun that hits during a fade-in: the next audio starts
    // from silence again.
    s_render_fade_pos = 0;
    int fade = m < kFadeFrames ? m : kFadeFrames;
    for (int j = 0; j < m; j++) {
      int16_t l = 0, r = 0;
      if (j < fade) {
        // The gain falls from 64/64 at j = 0 to 1/64 at j = 63; frames after that are silent.
        l = (int16_t)(s_render_hold_l * (kFadeFrames - j) / kFadeFrames);
        r = (int16_t)(s_render_hold_r * (kFadeFrames - j) / kFadeFrames);
      }
      out[2 * (n + j)] = l;
      out[2 * (n + j) + 1] = r;
    }
    // If the ring is still empty at the next call, the fade then starts from zero and gives
    // silence instead of repeating the old frame.
    s_render_hold_l = s_render_hold_r = 0;
  }

  // Mixed in after the resampler's fades, so an underrun of the ring does not silence these
  // sources. The recovery cross-fade below does act on the finished mix.
  mix_extras(out, frames, channels);

  for (int i = 0; i < frames && g_audio_recovery_remaining > 0; i++) {
    // The two weights add up to 128. At rr = 128 the anchor has 127/128 and the new audio 1/128;
    // at rr = 1 the anchor has weight 0 and the new audio passes unchanged.
    int rr = g_audio_recovery_remaining;
    out[2 * i] = (int16_t)((g_audio_recovery_anchor_l * (rr - 1) + out[2 * i] * (kCrossFadeFrames + 1 - rr)) /
                           kCrossFadeFrames);
    out[2 * i + 1] = (int16_t)((g_audio_recovery_anchor_r * (rr - 1) +
                                out[2 * i + 1] * (kCrossFadeFrames + 1 - rr)) / kCrossFadeFrames);
    g_audio_recovery_remaining--;
  }
  // Taken from the final output, mixers included, because a recovery window must start at the
  // level the listener heard last.
  g_audio_last_output_l = out[2 * (frames - 1)];
  g_audio_last_output_r = out[2 * (frames - 1) + 1];
  RtlApuUnlock();
}

// Restarts the resampler and cancels a running recovery. The anchors and the last output frame are
// left alone; RtlAudioResetOutputRecovery clears those.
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

static RtlSpcPlayer *s_spc_player;

void RtlSetSpcPlayer(RtlSpcPlayer *player) { s_spc_player = player; }
RtlSpcPlayer *RtlGetSpcPlayer() { return s_spc_player; }

void RtlAudioResetOutputRecovery() {
  RtlApuLock();
  g_audio_fast_forward = false;
  g_audio_recovery_frames = g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  // The player's reset runs with the APU lock held.
  if (s_spc_player && s_spc_player->reset) s_spc_player->reset(s_spc_player);
  RtlApuUnlock();
}

// Arms 30 trimming calls and a 128-frame cross-fade that starts at the last output frame. The
// caller must hold the APU lock.
static void open_recovery_window() {
  g_audio_recovery_frames = 30;
  g_audio_recovery_remaining = kCrossFadeFrames;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

// Meant to be called repeatedly with the current state. The first call with false after a
// fast-forward opens a recovery window, and the calls after it keep trimming the ring until the
// window has run out.
void RtlAudioSetFastForward(bool on) {
  if (on) {
    RtlApuLock();
    // Only the change from off to on cancels a recovery; repeated calls with true leave the
    // counters alone.
    if (!g_audio_fast_forward) g_audio_recovery_frames = g_audio_recovery_remaining = 0;
    g_audio_fast_forward = true;
    RtlApuUnlock();
    return;
  }
  // Quick exit for normal play without taking the lock. The same state is tested again once the
  // lock is held.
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
  if (dropped) audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
  // Discarding frames makes a jump in the audio, so the cross-fade is armed again and the count
  // returns to 30. The window therefore ends only after 30 calls in a row that dropped nothing.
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
    // Shifts the later entries down instead of moving the last one into the gap, because the read
    // observers depend on registration order.
    for (int j = i + 1; j < *count; j++) list[j - 1] = list[j];
    (*count)--;
    return;
  }
}

int RtlAddApuPortReadObserver(ApuPortReadObserver *fn) { return add_observer(s_read_obs, &s_read_obs_count, fn); }
int RtlAddApuPortObserver(ApuPortWriteObserver *fn) { return add_observer(s_write_obs, &s_write_obs_count, fn); }
void RtlRemoveApuPortReadObserver(ApuPortReadObserver *fn) { remove_observer(s_read_obs, &s_read_obs_count, fn); }
void RtlRemoveApuPortObserver(ApuPortWriteObserver *fn) { remove_observer(s_write_obs, &s_write_obs_count, fn); }

// Observers run in registration order and may change the value in place, so a later one sees what
// an earlier one left. The first that returns nonzero ends the chain, and its value is still the
// one returned.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value) {
  for (int i = 0; i < s_read_obs_count; i++)
    if (s_read_obs[i](address, &value)) break;
  return value;
}

bool rtl_apu_port_reads_plain() {
  uint8_t (*const hook)(uint16_t, uint8_t) = snes_runtime_hooks()->apu_port_read_observe;
  // A read is plain without a hook, or when the hook is this module's own dispatcher with an empty
  // list. A different hook counts as observing, since its effect is not known here.
  return !hook || (hook == rtl_apu_port_observers_read && !s_read_obs_count);
}

// Unlike the read chain this one does not stop early: later observers still see a write that an
// earlier one swallowed. A result of 1 makes RtlApuWrite drop the write.
int rtl_apu_port_observers_filter(uint16_t address, uint8_t value) {
  int swallowed = 0;
  for (int i = 0; i < s_write_obs_count; i++)
    if (s_write_obs[i](address, value, s_write_obs_count)) swallowed = 1;
  return swallowed;
}

// ===========================================================================
// APU pacing and port scheduling (main thread).

bool g_apu_frame_time_valid;
uint64_t g_apu_frame_start_master;
ApuFrameClock g_apu_frame_clock;
bool g_extended_frame_timing;
uint64_t g_apu_pace_cycles_estimate;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_last_sync_cycles;
uint64_t g_apu_last_sync_master;

// Negative until touch_scale has read the environment; the value is then kept for the life of the
// process.
static double s_touch_scale = -1.0;
// Consumer watch of the estimate-based catch-up.
static uint32_t s_watch_read;
static bool s_watch_changed_valid;
static uint64_t s_watch_changed_ms;
static bool s_watch_prev_valid;
static uint64_t s_watch_prev_ms;
// Frame-boundary timing (ZORVANE_PHASE_MS).
static uint64_t s_boundary_ns, s_boundary_calls;

static Apu *machine_apu() { return g_snes ? g_snes->apu : nullptr; }

static uint64_t wall_ms() {
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
static uint64_t wall_ns() {
  using namespace std::chrono;
  return (uint64_t)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

static double touch_scale() {
  if (s_touch_scale < 0) {
    const char *v = getenv("ZORVANE_APU_TOUCH_CYCLES");
    // The variable is given in 256ths, so 512 means a scale of 2.0. Unset, empty, unparsable, zero
    // and negative values end up as 1.0.
    double x = (v && *v) ? atof(v) / 256.0 : 1.0;
    s_touch_scale = x > 0 ? x : 1.0;
  }
  return s_touch_scale;
}

bool rtl_apu_frame_timeline_active() { return g_apu_frame_time_valid; }
bool rtl_apu_extended_frame_timing() { return g_extended_frame_timing; }
void RtlEnableExtendedFrameTiming() { g_extended_frame_timing = true; }

// Length of the last frame in nominal frame periods. rtl_apu_frame_end stores at least one period,
// so the result does not fall below 1.0; it is also 1.0 with extended timing off or before a frame
// has ended.
double RtlLastFramePeriods() {
  if (g_extended_frame_timing && g_apu_frame_clock.last_period)
    return (double)g_apu_frame_clock.last_period / (double)kApuCyclesPerFrame;
  return 1.0;
}

// Converts a master clock value to the APU's guest timeline. Extended timing counts on from the
// frame's start without an upper limit; the normal mode places the frame by its number and adds
// the share of it that has passed. A clock before the frame's start counts as the start itself.
static inline uint64_t guest_cycle(uint64_t m) {
  if (g_extended_frame_timing) {
    uint64_t s = g_apu_frame_clock.start_master;
    uint64_t e = m > s ? m - s : 0;
    return e * kApuCyclesPerFrame / kMasterCyclesPerFrame + g_apu_frame_clock.start_apu;
  }
  uint64_t d = m > g_apu_frame_start_master ? m - g_apu_frame_start_master : 0;
  // Keeps an overlong frame's time below the start of the next frame number, so a late port write
  // is not placed in the following frame.
  if (d > kMasterCyclesPerFrame - 1) d = kMasterCyclesPerFrame - 1;
  return (uint64_t)(int64_t)snes_frame_counter * kApuCyclesPerFrame + d * kApuCyclesPerFrame / kMasterCyclesPerFrame;
}

uint64_t rtl_apu_guest_cycle(uint64_t m) { return guest_cycle(m); }

void rtl_reset_host_pacing() {
  snes_frame_counter = 0;
  g_apu_frame_time_valid = false;
  g_apu_frame_start_master = g_apu_last_sync_master = g_cpu.master;
  g_apu_pace_cycles_estimate = g_main_cpu_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  memset(&g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
  snes_mod_audio_stop_all();
  // The refresh charge must restart at the present clock too, or the cycles before the reset would
  // be charged later.
  snes_refresh_state_set(0, g_cpu.master);
}

void rtl_apu_frame_begin(uint64_t master) {
  g_apu_frame_time_valid = true;
  g_apu_frame_start_master = master;
  g_apu_frame_clock.start_master = master;
  // A frame begins where the previous one's target ended, so frames join without gap or overlap.
  // Only extended timing moves end_target.
  g_apu_frame_clock.start_apu = g_apu_frame_clock.end_target;
}

void rtl_apu_frame_end(uint64_t master) {
  Apu *apu = machine_apu();
  if (!apu) return;
  bool timed = getenv("ZORVANE_PHASE_MS") != nullptr;
  uint64_t t0 = timed ? wall_ns() : 0;
  RtlApuLock();
  bridge_apu_run_owed();
  uint64_t target;
  if (g_extended_frame_timing) {
    uint64_t s = g_apu_frame_clock.start_master;
    uint64_t e = master > s ? master - s : 0;
    uint64_t elapsed = e * kApuCyclesPerFrame / kMasterCyclesPerFrame;
    uint64_t b = g_apu_frame_clock.start_apu;
    // A short frame still gets a full period, while an overlong one gets its real length: 1.5
    // periods of master time move the target by 1.5 periods, and RtlLastFramePeriods then reports
    // 1.5.
    target = b + (elapsed > kApuCyclesPerFrame ? elapsed : kApuCyclesPerFrame);
    g_apu_frame_clock.end_target = target;
    g_apu_frame_clock.last_period = elapsed < kApuCyclesPerFrame ? kApuCyclesPerFrame : elapsed;
  } else {
    // Uses the counter as it stands now. Times that guest_cycle placed in frame N lie before this
    // target only if the counter has already moved on to N + 1.
    target = (uint64_t)(int64_t)snes_frame_counter * kApuCyclesPerFrame;
  }
  audio_trace_set_producer(kAudioProducerCpu);
  const uint64_t before = apu->apu_clock;
  // The limit keeps a stuck APU from hanging the frame; a timeout is only reported and the frame
  // still ends.
  if (!apu_runToGuestCycle(apu, target, 1048576)) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  audio_trace_on_guest_sync(1, apu->apu_clock - before);
  audio_trace_set_producer(kAudioProducerNone);
  RtlApuUnlock();
  if (timed) {
    s_boundary_ns += wall_ns() - t0;
    s_boundary_calls++;
  }
}

// Both totals stay 0 unless ZORVANE_PHASE_MS is set. Either pointer may be null.
void rtl_apu_perf_snapshot(uint64_t *ns, uint64_t *calls) {
  if (ns) *ns = s_boundary_ns;
  if (calls) *calls = s_boundary_calls;
}

// The wall-clock term: while nothing consumes audio (no device, device
// paused), keep the sound processor going at about real speed. Returns the
// APU cycles it adds; 0 when the consumer is active (held back).
static uint64_t wall_clock_term(uint64_t now) {
  if (snes_runahead_active()) {
    // The returns of 0 also store the present time, so time during which the term was held back is
    // not made up later.
    s_watch_prev_ms = now, s_watch_prev_valid = true;
    return 0;
  }
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  uint32_t rd = dsp ? dsp->s.ring_read : 0;
  if (rd != s_watch_read) {
    s_watch_read = rd;
    s_watch_changed_ms = now, s_watch_changed_valid = true;
    s_watch_prev_ms = now, s_watch_prev_valid = true;
    return 0;
  }
  // A device reads in bursts, so the consumer counts as active for 250 ms after the last movement
  // of the read position.
  if (s_watch_changed_valid && now - s_watch_changed_ms < 250) {
    s_watch_prev_ms = now, s_watch_prev_valid = true;
    return 0;
  }
  uint64_t added = 0;
  if (s_watch_prev_valid) {
    uint64_t gap = now - s_watch_prev_ms;
    // 1024 APU cycles per millisecond, with at most 32 ms counted per call: a gap of 16 ms adds
    // 16384 cycles and a pause of 500 ms adds only 32768. The very first call has no earlier time
    // and adds nothing.
    added = (gap < 32 ? gap : 32) * 1024;
  }
  s_watch_prev_ms = now, s_watch_prev_valid = true;
  return added;
}

void rtl_accumulate_apu_catchup() {
  if (!g_snes) return;
  uint64_t delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  // Turns estimated CPU cycles into APU cycles at 2 to 7: a delta of 700 at scale 1 adds 200
  // cycles to the debt.
  double estimate = 2.0 * std::trunc((double)delta * touch_scale()) / 7.0;
  g_snes->apuDebt += estimate;
  g_apu_last_sync_master = g_cpu.master;
  uint64_t wall = wall_clock_term(wall_ms());
  g_snes->apuDebt += (double)wall;
  // Held: the consumer is moving (or run-ahead runs), so wall time added
  // nothing. The third value is the wall-clock part of the cycles added.
  audio_trace_on_pace(wall == 0, (uint64_t)estimate + wall, wall);
}

static void catch_up_without_timeline() {
  // While g_interp_apu_driving is set no estimate is added here, and only the debt already
  // recorded is caught up.
  if (!g_interp_apu_driving) rtl_accumulate_apu_catchup();
  snes_catchupApu(g_snes);
}

// ZORVANE_APU_PORT_DIAG: port traffic on standard error, the first 131072
// writes of each width and at most 256 word reads of $2140 that changed.
bool rtl_apu_port_diag() {
  static const bool on = getenv("ZORVANE_APU_PORT_DIAG") != nullptr;
  return on;
}

bool rtl_apu_port_diag_take(int word) {
  static uint32_t left[2] = {131072, 131072};
  if (!left[word ? 1 : 0]) return false;
  left[word ? 1 : 0]--;
  return true;
}

void rtl_apu_port_diag_read(uint16_t value) {
  static int left = 256;
  // -1 cannot equal a 16-bit value, so the first read is printed whatever it holds.
  static int last = -1;
  if (!left || value == last) return;
  left--;
  last = value;
  fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", value, (unsigned long long)g_cpu.master,
          (unsigned long long)bridge_apu_pending_master());
}

// A write passes the observers first, before the lock is taken, and a swallowed one never reaches
// the APU. With a frame timeline it is queued for its guest time; otherwise the APU is caught up
// and the port changes at once.
void RtlApuWrite(uint16_t address, uint8_t value) {
  if (rtl_apu_port_diag() && rtl_apu_port_diag_take(0))
    fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", address, value, (unsigned long long)g_cpu.master);
  bridge_apu_run_owed();
  if (s_write_obs_count && rtl_apu_port_observers_filter(address, value)) return;
  Apu *apu = machine_apu();
  if (!apu) return;
  RtlApuLock();
  audio_trace_on_cpu_port_write((uint8_t)(address & 3), value);
  if (!g_apu_frame_time_valid) catch_up_without_timeline();
  if (g_apu_frame_time_valid) {
    // If the queue does not accept the write, the loop runs the APU one cycle at a time until it
    // does, so the write is delayed rather than lost.
    uint64_t g = rtl_apu_guest_cycle(g_cpu.master);
    while (!apu_schedulePortWrite(apu, (uint8_t)(address & 3), value, g)) apu_cycle(apu);
  } else {
    apu_writePortNow(apu, (uint8_t)(address & 3), value);
  }
  RtlApuUnlock();
}

// The caller must hold the APU lock. True means that a frame timeline exists and the APU reached
// the CPU's guest time; the estimate-based path also catches up but returns false, as it has no
// exact time to reach.
bool rtl_sync_apu_to_cpu_at_locked() {
  bridge_apu_run_owed();
  Apu *apu = machine_apu();
  if (!apu) return false;
  if (!g_apu_frame_time_valid) {
    catch_up_without_timeline();
    return false;
  }
  audio_trace_set_producer(kAudioProducerCpu);
  const uint64_t before = apu->apu_clock;
  const bool there = apu_runToGuestCycle(apu, guest_cycle(g_cpu.master), 1048576);
  if (!there) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
  audio_trace_on_guest_sync(0, apu->apu_clock - before);
  audio_trace_set_producer(kAudioProducerNone);
  return there;
}

void rtl_sync_apu_to_cpu_locked() { (void)rtl_sync_apu_to_cpu_at_locked(); }

bool rtl_sync_apu_idle_after(uint64_t extra) {
  Apu *apu = machine_apu();
  if (!apu || !g_apu_frame_time_valid) return false;
  uint64_t g = rtl_apu_guest_cycle(g_cpu.master);
  if (!apu->anchor_valid || g < apu->anchor_guest) return true;
  // A queued write may be drained by the sync: not idle.
  if (apu->queue_head != apu->queue_tail) return false;
  // Translates guest time to the APU's own clock through the anchor pair: with guest 1000 anchored
  // at APU 4000, guest 1500 is due at 4500.
  uint64_t target = g + apu->anchor_apu - apu->anchor_guest;
  // The target may not lie before the latest due time already given out.
  if (target < apu->last_due) target = apu->last_due;
  return apu->apu_clock + extra >= target;
}

void rtl_apu_pace_check() {
  if (!snes_frame_counter || !g_snes) return;
  if (g_cpu.master - g_apu_last_sync_master < 1024) return;
  RtlApuLock();
  // Stored before the sync, so even after a timeout the next attempt waits for another 1024 master
  // cycles.
  g_apu_last_sync_master = g_cpu.master;
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

void rtl_apu_snapshot_pacing(uint64_t *start_master, bool *valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

// Puts back the two values from rtl_apu_snapshot_pacing; g_apu_frame_clock is not part of that
// pair and stays as it is.
void rtl_apu_restore_pacing(uint64_t start_master, bool valid) {
  g_apu_frame_start_master = start_master;
  g_apu_frame_time_valid = valid;
}

void RtlNetplayAudioReset() {}

// ---------------------------------------------------------------------------
// High-level SPC upload: copies a block stream {u16 length, u16 ARAM
// address, bytes} straight into ARAM instead of running the IPL handshake.
// The stream is read from the cartridge ROM through its mapping, byte by
// byte with bounds: a patched ROM or a garbage pointer ends in a clear
// refusal instead of a read past the image. The whole stream is checked
// before the first ARAM byte is written.

namespace {
// Once ok is false it stays false, so a caller can read several bytes and test it once. On failure
// addr remains at the byte that could not be read, which the error message uses.
struct RomStream {
  Cart *cart;
  uint32_t addr;  // 24-bit guest address of the next byte
  bool lorom;
  bool ok = true;
  uint8_t next() {
    uint8_t *p = cart ? cart_getRomPtr(cart, (uint8_t)(addr >> 16), (uint16_t)addr) : nullptr;
    if (!p) {
      ok = false;
      return 0;
    }
    uint8_t v = *p;
    // The image is contiguous across banks: a LoROM bank continues at the
    // next bank's $8000, a HiROM bank at its $0000.
    addr = (addr + 1) & 0xFFFFFF;
    // For LoROM, $80:FFFF steps to $81:0000 and from there to $81:8000.
    if (lorom && (addr & 0xFFFF) == 0) addr |= 0x8000;
    return v;
  }
  uint16_t word() {
    // The low byte is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated.
    uint16_t lo = next();
    return (uint16_t)(lo | next() << 8);
  }
};
enum { kMaxUploadBlocks = 513 };
}  // namespace

// Walks the stream; with `aram` null it only checks it. Returns 1 with the
// entry point, 0 for a stream that leaves the ROM, -1 for one without a
// terminator within the block limit.
static int walk_upload_stream(Cart *cart, uint32_t start, uint8_t *aram, uint8_t *aram_dirty, uint16_t *entry,
                              uint32_t *bad_at) {
  RomStream st{cart, start, cart && cart->type == kCartLoRom};
  // One pass more than the block limit, so that a stream with the full 513 blocks can still show
  // its terminator; a further data block there ends the walk with -1.
  for (int block = 0; block <= kMaxUploadBlocks; block++) {
    *bad_at = st.addr;
    uint16_t len = st.word();
    uint16_t dest = st.word();
    if (!st.ok) return 0;
    if (len == 0) {
      *entry = dest;
      return 1;
    }
    if (block == kMaxUploadBlocks) break;
    for (uint32_t i = 0; i < len; i++) {
      uint8_t v = st.next();
      if (!st.ok) {
        *bad_at = st.addr;
        return 0;
      }
      if (aram) {
        // The address wraps at 64 KB: a block at $FFFF stores its second byte at $0000.
        aram[(uint16_t)(dest + i)] = v;
        state_page_mark(aram_dirty, (uint16_t)(dest + i));
      }
    }
  }
  *bad_at = start;
  return -1;
}

// Shared body of the three upload calls. live says that the sound program takes part in the
// transfer; handle additionally sets the guest CPU's registers on success. Returns 1 when done, 0
// when refused or timed out.
static int RtlUploadSpcImageFromDpInternal(CpuState *cpu, bool handle, bool live) {
  Apu *apu = machine_apu();
  if (!cpu || !apu || !g_snes->cart) return 0;
  uint16_t d = cpu->D;
  // Reads a 24-bit pointer, low byte first, at the direct page base: bytes 00 80 0E give $0E:8000.
  // The index wraps at 16 bits.
  uint32_t ptr = (uint32_t)(g_ram[d] | g_ram[(uint16_t)(d + 1)] << 8 | g_ram[(uint16_t)(d + 2)] << 16);
  RtlApuLock();
  bridge_apu_run_owed();
  // Sampled before the queued port writes are played out, since running the APU may change it.
  bool ipl = apu->ipl_rom_visible;
  if (!apu_runUntilPortQueueEmpty(apu, 4194304)) {
    RtlApuUnlock();
    fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return 0;
  }
  uint8_t port1 = apu->cpu_to_spc[1];
  if (live && !ipl && !apu_waitForTransferReady(apu, 1, port1, 1048576)) {
    fprintf(stderr,
            "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
            "buf=%02x%02x\n",
            apu->spc->pc, apu->spc->stopped, apu->cpu_to_spc[0], apu->cpu_to_spc[1], apu->spc_to_cpu[0],
            apu->spc_to_cpu[1], apu->aram[0], apu->aram[1], apu->aram[4], apu->aram[5]);
    RtlApuUnlock();
    return 0;
  }
  apu_clearPortQueue(apu);
  uint16_t entry = 0;
  uint32_t bad_at = 0;
  // The first pass has no destination and only checks; the second repeats the walk and stores the
  // bytes.
  int r = walk_upload_stream(g_snes->cart, ptr, nullptr, nullptr, &entry, &bad_at);
  if (r == 1) r = walk_upload_stream(g_snes->cart, ptr, apu->aram, apu->aramDirty, &entry, &bad_at);
  if (r != 1) {
    RtlApuUnlock();
    if (r == 0)
      fprintf(stderr, "[apu] SPC upload stream at %02X:%04X leaves the ROM at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF,
              bad_at >> 16, bad_at & 0xFFFF);
    else
      fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF);
    return 0;
  }
  if (ipl) {
    memset(apu->cpu_to_spc, 0, 4);
    memset(apu->spc_to_cpu, 0, 4);
    // The upload takes the place of the boot ROM's transfer, so the ROM is hidden and the
    // processor starts at the entry point. An entry of 0 leaves its registers and program counter
    // alone.
    apu->ipl_rom_visible = 0;
    g_snes->apuDebt = 0;
    apu->spc_cycles_left = 0;
    if (entry) {
      apu->spc->a = apu->spc->x = apu->spc->y = 0;
      // $EF is the stack pointer the boot ROM itself sets; a stack pointer that is already nonzero
      // is kept.
      if (apu->spc->sp == 0) apu->spc->sp = 0xEF;
      apu->spc->pc = entry;
    }
  } else if (!live) {
    // The ports are cleared but the sound processor is not redirected: the stream's entry point
    // goes unused here.
    memset(apu->cpu_to_spc, 0, 4);
    memset(apu->spc_to_cpu, 0, 4);
  } else if (!apu_finishHleTransfer(apu, entry, 1048576)) {
    // The blocks are already in ARAM at this point; 0 here means only that the closing step did
    // not finish.
    RtlApuUnlock();
    fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    return 0;
  }
  // Moves both sync marks to the present, so the next catch-up does not count the time before the
  // upload again.
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = g_cpu.master;
  RtlApuUnlock();
  if (handle) {
    // Only the low byte of A is cleared. Z and N exist both as separate fields and as bits $02 and
    // $80 of P, and the two forms must be changed together.
    cpu->A &= 0xFF00;
    cpu->X = cpu->Y = 0;
    cpu->Z = 1;
    cpu->N = 0;
    cpu->P = (uint8_t)((cpu->P | 0x02) & ~0x80);
  }
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, false); }
int RtlUploadSpcImageFromDpLive(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, false, true); }
int RtlHandleSpcUpload(CpuState *cpu) { return RtlUploadSpcImageFromDpInternal(cpu, true, false); }
