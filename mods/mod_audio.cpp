// Mod sound voices (see mod_audio.h). All state is file-static and fixed in
// size; only the clips' sample copies are allocated, at registration.
#include "mods/mod_audio.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/audio_lock.h"

namespace {

// Keeps registered PCM clips in a fixed table and mixes them into output blocks through a fixed
// set of voices. Registration copies samples into a slot, a start call binds a voice to that slot
// and returns a handle, and the mixer advances the voice until it ends, is stopped or is taken
// over. Control calls and the mixer share the tables under one audio lock, so a clip cannot be
// freed in the middle of a block. Voices refer to clips by number, which is why unregistering a
// clip also clears its voices.
constexpr int kClips = 64;
constexpr int kVoices = 8;
constexpr uint64_t kByteBudget = 16u * 1024 * 1024;
constexpr uint32_t kMinRate = 8000, kMaxRate = 192000;

struct ModAudioClip {
  int16_t *samples;  // owned; null marks a free slot
  uint32_t frames;
  uint32_t sample_rate;
  uint32_t channels;
};

// The all-zero value is the free state, so each release is a plain assignment of ModAudioVoice{}.
struct ModAudioVoice {
  int32_t clip;       // 1..64, 0 = free
  // The upper 32 bits are the whole frame, the lower 32 the fraction: frame 1.5 is 0x180000000.
  uint64_t position;  // 32.32 frames
  int32_t gain;       // percent 0..200
  int32_t pitch;      // 1/1024 units 256..4096
  int32_t looping;
  uint32_t loop_start, loop_end;
  uint32_t generation;
};

ModAudioClip s_clips[kClips];
// Sum of clip_size over the live slots; registering adds and unregistering subtracts the same
// figure.
uint64_t s_clip_bytes;
ModAudioVoice s_voices[kVoices];
uint32_t s_voice_generation;
uint32_t s_reset_generation;
int s_replace_cursor;

struct LockGuard {
  LockGuard() { RtlApuLock(); }
  ~LockGuard() { RtlApuUnlock(); }
  // A copied guard would unlock twice for one lock.
  LockGuard(const LockGuard &) = delete;
  LockGuard &operator=(const LockGuard &) = delete;
};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Byte size of a clip, computed in 64 bits so that no frame count can wrap
// it under the budget.
uint64_t clip_size(uint64_t frames, uint64_t channels) { return frames * channels * 2; }

bool clip_live(int id) { return id >= 1 && id <= kClips && s_clips[id - 1].samples; }

// The voice a live handle names, or -1.
int handle_voice(int handle) {
  if (handle <= 0) return -1;
  int v = (handle & 0xF) - 1;
  if (v < 0 || v >= kVoices) return -1;
  const ModAudioVoice &vc = s_voices[v];
  if (!vc.clip) return -1;
  if ((vc.generation & 0x7FFFFFFu) != ((uint32_t)handle >> 4)) return -1;
  return v;
}

// Voice 2 with generation 5 gives 3 | 80 = 83; handle_voice takes 83 & 15 = 3 back to voice 2 and
// compares 83 >> 4 = 5. The mask keeps bit 31 clear and voice + 1 is at least 1, so a handle is
// always positive and 0 can mean failure.
int make_handle(int voice, uint32_t generation) {
  return (int)(((uint32_t)(voice + 1)) | ((generation << 4) & 0x7FFFFFF0u));
}

// A free voice wins and leaves the cursor alone. With all eight busy, the search runs from the
// cursor for a one-shot and gives up a looping voice only if all of them loop. With the cursor at
// 6, voice 6 looping and voice 7 not, it takes 7 and the cursor wraps to 0.
int choose_voice() {
  for (int v = 0; v < kVoices; v++)
    if (!s_voices[v].clip) return v;
  int chosen = s_replace_cursor;
  for (int k = 0; k < kVoices; k++) {
    int v = (s_replace_cursor + k) % kVoices;
    if (!s_voices[v].looping) {
      chosen = v;
      break;
    }
  }
  s_replace_cursor = (chosen + 1) % kVoices;
  return chosen;
}

// Starts a voice; returns its handle or 0. Loop bounds are settled before
// any voice is touched, so a refusal takes none.
int start_voice(int clip, int gain, bool looping, uint32_t loop_start, uint32_t loop_end) {
  LockGuard lock;
  if (!clip_live(clip)) return 0;
  gain = clamp_int(gain, 0, 200);
  uint32_t start = 0, end = 0;
  if (looping) {
    uint32_t frames = s_clips[clip - 1].frames;
    // A loop_end of 0 or past the clip means the clip's end. For 100 frames, start 150 and end 0
    // become the loop 0..100, while start 99 and end 100 are refused as shorter than two frames.
    end = loop_end ? (loop_end < frames ? loop_end : frames) : frames;
    start = loop_start;
    if (start >= end) {
      if (end < 2) return 0;
      start = 0;
    } else if (end - start < 2) {
      return 0;
    }
  }
  int v = choose_voice();
  ModAudioVoice &vc = s_voices[v];
  vc = ModAudioVoice{};
  vc.clip = clip;
  vc.gain = gain;
  vc.pitch = 1024;
  // Looping voices also begin at frame 0, so anything before loop_start is heard once as a
  // lead-in.
  vc.position = 0;
  vc.generation = ++s_voice_generation;
  if (looping) {
    vc.looping = 1;
    vc.loop_start = start;
    vc.loop_end = end;
  }
  return make_handle(v, vc.generation);
}

// One channel of a clip at frame f with fraction q, interpolated towards
// the next frame of the clip data.
inline int64_t sample_at(const ModAudioClip &c, uint32_t f, uint32_t q, uint32_t ch) {
  int64_t s = c.samples[(uint64_t)f * c.channels + ch];
  if ((uint64_t)f + 1 < c.frames) {
    int64_t next = c.samples[((uint64_t)f + 1) * c.channels + ch];
    // Halfway (q = 0x80000000) between 100 and 200 this adds 50. The product stays below 2^49,
    // well inside 64 bits; the last frame has no successor and is held.
    s += (next - s) * (int64_t)q / 4294967296LL;
  }
  return s;
}

}  // namespace

int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t sample_rate,
                                    uint32_t channels) {
  if (!samples || !frames || sample_rate < kMinRate || sample_rate > kMaxRate) return 0;
  if (channels != 1 && channels != 2) return 0;
  uint64_t size = clip_size(frames, channels);
  if (size > kByteBudget) return 0;
  LockGuard lock;
  if (s_clip_bytes + size > kByteBudget) return 0;
  int slot = -1;
  for (int i = 0; i < kClips; i++)
    if (!s_clips[i].samples) {
      slot = i;
      break;
    }
  if (slot < 0) return 0;
  int16_t *copy = static_cast<int16_t *>(std::malloc((size_t)size));
  if (!copy) return 0;
  std::memcpy(copy, samples, (size_t)size);
  // Counted only after the copy exists, so a failed allocation leaves the budget unchanged.
  s_clip_bytes += size;
  s_clips[slot] = ModAudioClip{copy, frames, sample_rate, channels};
  // The lowest free slot is reused, so the id of an unregistered clip can later name a different
  // one.
  return slot + 1;
}

void snes_mod_audio_unregister(int clip) {
  LockGuard lock;
  if (!clip_live(clip)) return;
  // Voices go before the samples are freed, or a later clip in this slot would be played by them.
  for (ModAudioVoice &v : s_voices)
    if (v.clip == clip) v = ModAudioVoice{};
  ModAudioClip &c = s_clips[clip - 1];
  s_clip_bytes -= clip_size(c.frames, c.channels);
  std::free(c.samples);
  c = ModAudioClip{};
}

// Drops the handle, so the caller cannot adjust or stop this voice individually.
int snes_mod_audio_play(int clip, int gain) { return start_voice(clip, gain, false, 0, 0) ? 1 : 0; }

int snes_mod_audio_play_voice(int clip, int gain) { return start_voice(clip, gain, false, 0, 0); }

int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end) {
  return start_voice(clip, gain, true, loop_start, loop_end);
}

int snes_mod_audio_set_voice_gain(int handle, int gain) {
  LockGuard lock;
  int v = handle_voice(handle);
  if (v < 0) return 0;
  s_voices[v].gain = clamp_int(gain, 0, 200);
  return 1;
}

int snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  LockGuard lock;
  int v = handle_voice(handle);
  if (v < 0) return 0;
  // From a quarter of normal speed to four times it.
  s_voices[v].pitch = clamp_int(pitch, 256, 4096);
  return 1;
}

void snes_mod_audio_stop_voice(int handle) {
  LockGuard lock;
  int v = handle_voice(handle);
  if (v >= 0) s_voices[v] = ModAudioVoice{};
}

int snes_mod_audio_voice_active(int handle) {
  LockGuard lock;
  return handle_voice(handle) >= 0 ? 1 : 0;
}

// Clips stay registered. s_voice_generation is deliberately left running, since restarting it
// would let old handles match new voices.
void snes_mod_audio_stop_all() {
  LockGuard lock;
  s_reset_generation++;
  for (ModAudioVoice &v : s_voices) v = ModAudioVoice{};
  s_replace_cursor = 0;
}

uint32_t snes_mod_audio_reset_generation() { return s_reset_generation; }

uint64_t snes_mod_audio_clip_bytes() {
  LockGuard lock;
  return s_clip_bytes;
}

int snes_mod_audio_busy_voices() {
  LockGuard lock;
  int n = 0;
  for (const ModAudioVoice &v : s_voices) n += v.clip != 0;
  return n;
}

int snes_mod_audio_replace_cursor() {
  LockGuard lock;
  return s_replace_cursor;
}

// Runs on the audio thread inside the output renderer, which holds the
// audio lock. Allocates nothing.
void snes_mod_audio_mix(int16_t *block, int frames, uint32_t rate, uint32_t channels) {
  if (!block || frames <= 0 || rate < kMinRate || rate > kMaxRate) return;
  if (channels != 1 && channels != 2) return;
  for (int i = 0; i < frames; i++) {
    int16_t *out = block + (size_t)i * channels;
    // Sums are kept in 64 bits and clamped once after the last voice, so loud voices can still
    // cancel each other out.
    int64_t left = out[0];
    int64_t right = channels == 2 ? out[1] : 0;
    for (ModAudioVoice &v : s_voices) {
      if (!v.clip) continue;
      if (!clip_live(v.clip)) {
        v = ModAudioVoice{};
        continue;
      }
      const ModAudioClip &c = s_clips[v.clip - 1];
      uint32_t f = (uint32_t)(v.position >> 32);
      if (f >= c.frames) {
        v = ModAudioVoice{};
        continue;
      }
      uint32_t q = (uint32_t)v.position;
      const int64_t gain = v.gain;
      if (c.channels == 2) {
        int64_t l = sample_at(c, f, q, 0), r = sample_at(c, f, q, 1);
        if (channels == 1) {
          left += gain * ((l + r) / 2) / 100;
        } else {
          left += gain * l / 100;
          right += gain * r / 100;
        }
      } else {
        int64_t term = gain * sample_at(c, f, q, 0) / 100;
        left += term;
        if (channels == 2) right += term;
      }
      // Source frames per output frame in 32.32: a 22050 Hz clip at 44100 Hz steps by 0.5, and
      // pitch 2048 makes that 1.0.
      uint64_t step = ((uint64_t)c.sample_rate << 32) / rate;
      uint64_t pitch = v.pitch > 0 ? (uint64_t)v.pitch : 1024;
      uint64_t advance = (step * pitch) >> 10;
      uint64_t next = v.position + advance;
      if (next < v.position) {
        v = ModAudioVoice{};
        continue;
      }
      v.position = next;
      uint32_t nf = (uint32_t)(next >> 32);
      if (v.looping) {
        if (nf >= v.loop_end) {
          // Stepping back by the loop length keeps the fraction: in loop 10..20, 21.25 becomes
          // 11.25. If one advance overshoots by a whole loop or more, as 15 does in 10..12, the
          // voice restarts at loop_start.
          uint64_t back = next - ((uint64_t)(v.loop_end - v.loop_start) << 32);
          uint32_t bf = (uint32_t)(back >> 32);
          if (bf >= v.loop_end || bf < v.loop_start) back = (uint64_t)v.loop_start << 32;
          v.position = back;
        }
      } else if (nf >= c.frames) {
        // Freed on the frame it runs out, so its handle goes stale and the voice is available at
        // once.
        v = ModAudioVoice{};
      }
    }
    out[0] = (int16_t)(left < -32768 ? -32768 : left > 32767 ? 32767 : left);
    if (channels == 2) out[1] = (int16_t)(right < -32768 ? -32768 : right > 32767 ? 32767 : right);
  }
}
