// Audio stream. The callback runs on SDL's audio thread and holds the audio
// lock for its whole fill, so the DSP ring, the resampler, the host block
// and the primed flag are only touched under it. Rendering starts once the
// ring holds more than 2135 frames and then continues until the ring has
// drained to 3 frames, so a steady producer is never chopped into short
// underruns.
#include "host/host_audio.h"

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "host/pzt_config.h"
#include "machine/audio_lock.h"
#include "machine/audio_trace.h"
#include "machine/dsp.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/host_report.h"

// Turns sound from the DSP ring into fixed-size blocks and hands them to SDL in whatever byte
// counts it requests. HostAudio_Open learns the stream's rate and passes it to
// HostAudio_SetupBlock, which must run before HostAudio_Fill has anything to play. The stream
// callback then has HostAudio_Fill write into a staging buffer that it passes on to SDL. Between
// requests, the two cursors into the block remember which samples are still unplayed.
SDL_AudioStream *g_audio_stream;
uint32_t g_audio_device;
int32_t g_frames_per_block;
std::atomic<int32_t> g_sdl_audio_mixer_volume{128};
uint8_t g_audio_primed;
static uint8_t g_audio_channels = 2;
static int16_t *g_audiobuffer;
static int16_t *g_audiobuffer_cur, *g_audiobuffer_end;
static uint8_t *s_staging;
static int s_staging_cap;
static std::atomic<int> s_first_callback;
static int s_rate;
static uint64_t s_blocks_rendered, s_blocks_silent;

enum { kPrimeFrames = 2135, kDrainedFrames = 3 };

void HostAudio_ClampConfig(void) {
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels < 1 || g_config.audio_channels > 2) g_config.audio_channels = 2;
  uint16_t s = g_config.audio_samples;
  // Zero needs its own test because it would pass the power-of-two check. For example, 1536 & 1535
  // is 1024, so 1536 is replaced by 2048.
  if (s == 0 || (s & (s - 1))) g_config.audio_samples = 2048;
}

// 32040 / 534 is 60, and 16020 is half the divisor, which does the rounding: a rate of 11025
// (183.75 frames) gives 184.
int32_t HostAudio_FramesPerBlock(int rate) { return (int32_t)(((int64_t)rate * 534 + 16020) / 32040); }

// Adding 50 rounds to the nearest step, so 99 gives 127 and only 100 or more reaches 128, the
// value at which HostAudio_Fill copies samples unscaled.
int32_t HostAudio_MixerVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return (percent * 128 + 50) / 100;
}

void HostAudio_SetVolumePercent(int percent) { g_sdl_audio_mixer_volume = HostAudio_MixerVolume(percent); }

// Takes no lock itself, so the callback must not be running; HostAudio_Open calls it while the new
// device is still paused.
void HostAudio_SetupBlock(int rate) {
  s_rate = rate;
  g_frames_per_block = HostAudio_FramesPerBlock(rate);
  free(g_audiobuffer);
  g_audiobuffer = (int16_t *)calloc((size_t)g_frames_per_block * g_audio_channels, sizeof(int16_t));
  // Equal cursors mark the block as used up, so the next fill starts by rendering or silencing a
  // whole one.
  g_audiobuffer_cur = g_audiobuffer_end = g_audiobuffer;
  g_audio_primed = 0;
}

void HostAudio_Fill(uint8_t *out, int n) {
  RtlApuLock();
  RtlAudioNoteCallback();
  const int block_bytes = g_frames_per_block * g_audio_channels * 2;
  int filled = 0;
  while (filled < n && g_audiobuffer) {
    if (g_audiobuffer_cur >= g_audiobuffer_end) {
      Dsp *dsp = audio_output_ring();
      uint32_t fill = dsp ? dsp_available(dsp) : 0;
      // Unprimed, a block needs more than 2135 frames waiting; primed, it renders whatever the
      // level. The level is read again after rendering, so a drained ring still plays this block
      // and only the next one has to wait for the refill.
      if (g_audio_primed || fill > kPrimeFrames) {
        g_audio_primed = 1;
        RtlRenderAudio(g_audiobuffer, g_frames_per_block, g_audio_channels);
        s_blocks_rendered++;
        fill = dsp ? dsp_available(dsp) : 0;
        if (fill <= kDrainedFrames) g_audio_primed = 0;
      } else {
        memset(g_audiobuffer, 0, (size_t)block_bytes);
        s_blocks_silent++;
        audio_trace_on_output_underflow(fill, (uint32_t)g_frames_per_block);
      }
      g_audiobuffer_cur = g_audiobuffer;
      g_audiobuffer_end = g_audiobuffer + g_frames_per_block * g_audio_channels;
    }
    int left = (int)((g_audiobuffer_end - g_audiobuffer_cur) * 2);
    // A request may span blocks. With 735 stereo frames a block holds 2940 bytes, so a 4096-byte
    // request starting on a fresh block takes 2940, then 1156 from the next, and leaves 1784 for
    // the following call.
    int take = left < n - filled ? left : n - filled;
    int32_t volume = g_sdl_audio_mixer_volume.load(std::memory_order_relaxed);
    if (volume >= 128) {
      memcpy(out + filled, g_audiobuffer_cur, (size_t)take);
    } else {
      // SDL_MixAudio adds to what the destination already holds, so it has to start as silence.
      memset(out + filled, 0, (size_t)take);
      SDL_MixAudio(out + filled, (const uint8_t *)g_audiobuffer_cur, SDL_AUDIO_S16LE, (Uint32)take,
                   (float)volume / 128.0f);
    }
    g_audiobuffer_cur += take / 2;
    filled += take;
  }
  // Bytes are left over here only when there is no block buffer; they become silence.
  if (filled < n) memset(out + filled, 0, (size_t)(n - filled));
  RtlApuUnlock();
}

static void SDLCALL AudioStreamCallback(void *userdata, SDL_AudioStream *stream, int additional, int total) {
  (void)userdata;
  (void)total;
  if (additional <= 0) return;
  if (additional > s_staging_cap) {
    // The result goes to a temporary so that a failed realloc keeps the old buffer and its
    // capacity; that callback then supplies no data.
    uint8_t *p = (uint8_t *)realloc(s_staging, (size_t)additional);
    if (!p) return;
    s_staging = p;
    s_staging_cap = additional;
  }
  int expected = 0;
  if (s_first_callback.compare_exchange_strong(expected, 1))
    host_report_breadcrumb("first audio callback (len=%d)", additional);
  HostAudio_Fill(s_staging, additional);
  SDL_PutAudioStreamData(stream, s_staging, additional);
}

int HostAudio_Open(void) {
  int count = 0;
  SDL_AudioDeviceID *devs = SDL_GetAudioPlaybackDevices(&count);
  host_report_breadcrumb("audio outputs: %d device(s)", count);
  for (int i = 0; i < count && i < 8; i++)
    host_report_breadcrumb("audio output[%d]: %s", i, SDL_GetAudioDeviceName(devs[i]));
  SDL_free(devs);
  SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, g_config.audio_freq};
  g_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, AudioStreamCallback, NULL);
  if (!g_audio_stream) return 0;
  g_audio_device = SDL_GetAudioStreamDevice(g_audio_stream);
  // Starting from the requested spec leaves a usable rate if the query fills nothing in. The
  // resulting rate goes to both the resampler and the block size, which must agree.
  SDL_AudioSpec got = spec;
  SDL_GetAudioStreamFormat(g_audio_stream, &got, NULL);
  int rate = got.freq > 0 ? got.freq : g_config.audio_freq;
  g_audio_channels = 2;
  RtlSetAudioOutputRate(rate);
  HostAudio_SetupBlock(rate);
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", rate,
                         g_config.audio_freq, g_audio_channels, g_config.audio_samples, g_frames_per_block);
  return 1;
}

void HostAudio_Close(void) {
  if (g_audio_stream) {
    SDL_PauseAudioStreamDevice(g_audio_stream);
    // The stream goes before the block is freed, so no callback can still be reading it.
    SDL_DestroyAudioStream(g_audio_stream);
  }
  g_audio_stream = NULL;
  g_audio_device = 0;
  free(g_audiobuffer);
  g_audiobuffer = g_audiobuffer_cur = g_audiobuffer_end = NULL;
  s_rate = 0;
}

void HostAudio_Flush(void) {
  RtlApuLock();
  g_audio_primed = 0;
  // Drops the unplayed rest of the block; with the primed flag cleared, playback waits for the
  // ring to refill.
  g_audiobuffer_end = g_audiobuffer_cur;
  RtlApuUnlock();
  // Called after the APU lock is released: SDL holds the stream's lock during the callback, which
  // then takes the APU lock, so taking them here in the opposite order could deadlock.
  if (g_audio_stream) SDL_ClearAudioStream(g_audio_stream);
}

void HostAudio_Pause(bool pause) {
  if (!g_audio_stream) return;
  if (pause)
    SDL_PauseAudioStreamDevice(g_audio_stream);
  else
    SDL_ResumeAudioStreamDevice(g_audio_stream);
}

int HostAudio_Rate(void) { return g_audio_stream ? s_rate : 0; }

void HostAudio_Totals(uint64_t *rendered, uint64_t *silent) {
  // The lock keeps the callback from changing one counter between the two reads.
  RtlApuLock();
  *rendered = s_blocks_rendered;
  *silent = s_blocks_silent;
  RtlApuUnlock();
}
