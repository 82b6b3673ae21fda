// Mod voices under real threads: SDL's dummy audio driver runs the host's
// stream callback, which renders under the audio lock and mixes the voices,
// while this thread registers, unregisters, plays, re-pitches and stops
// them and keeps the S-DSP ring fed, in a bounded loop.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/host_audio.h"
#include "host/pzt_config.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "mods/mod_audio.h"

namespace {

TEST(ModVoiceStress, CallbackMixesWhileMainThreadChurnsVoices) {
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  uint8_t aram[0x10000] = {};
  Dsp *dsp = dsp_init(aram);
  ASSERT_NE(dsp, nullptr);
  dsp_reset(dsp);
  // The ring is attached before the device opens and detached only after it closes, so the
  // callback never runs across the change.
  audio_set_output_ring(dsp);
  g_config.audio_freq = 48000;
  g_config.audio_channels = 2;
  g_config.audio_samples = 512;
  ASSERT_EQ(HostAudio_Open(), 1);
  HostAudio_SetVolumePercent(100);
  SDL_ResumeAudioStreamDevice(g_audio_stream);

  std::vector<int16_t> mono(4000), stereo(6000);
  for (size_t i = 0; i < mono.size(); i++) mono[i] = (int16_t)((i * 37) % 20000 - 10000);
  for (size_t i = 0; i < stereo.size(); i++) stereo[i] = (int16_t)((i * 91) % 30000 - 15000);
  // Tops the ring up under the lock the callback renders under. With fewer than 3000 frames
  // waiting it adds the whole batch, so 1024 more leave at most 4023.
  auto produce = [&](uint32_t frames) {
    RtlApuLock();
    uint32_t w = dsp_output_ring_write(dsp);
    uint32_t avail = dsp_available(dsp);
    if (avail < 3000) {
      // w is a running frame count, reduced to a slot only when indexing; it is published after
      // the samples are in place.
      for (uint32_t i = 0; i < frames; i++, w++) {
        dsp->s.ring[(w % kDspRingFrames) * 2] = (int16_t)(i * 13);
        dsp->s.ring[(w % kDspRingFrames) * 2 + 1] = (int16_t)(-(int)i * 13);
      }
      dsp_output_ring_set_write(dsp, w);
    }
    RtlApuUnlock();
  };

  // The stream is already running, so callbacks are counted from here and not from zero.
  const uint64_t cb0 = g_audio_callback_count.load();
  std::vector<int> clips, handles;
  std::vector<uint64_t> clip_bytes;  // beside clips
  uint32_t gen0 = snes_mod_audio_reset_generation();
  int stops = 0;
  unsigned seed = 12345;
  // The fixed seed repeats the same sequence of draws on each run; only the interleaving with the
  // audio thread varies. The shift drops the generator's low bits, which repeat with short
  // periods.
  auto rnd = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int it = 0;
  // At least 20000 operations and 30 callbacks, with a 1 ms pause every 100
  // operations so that the driver's thread gets its turns; the iteration
  // cap bounds the loop whatever the driver does.
  for (; it < 2000000 && (it < 20000 || g_audio_callback_count.load() - cb0 < 30); it++) {
    if (it % 64 == 0) produce(1024);
    if (it % 100 == 99) SDL_Delay(1);
    switch (rnd(9)) {
      case 0:
        if (clips.size() < 64) {
          bool is_mono = rnd(2);
          // Rates run from 8000 to 192000. The last sample argument counts frames: 3000 stereo
          // frames are the 6000 values of the vector.
          int id = is_mono ? snes_mod_audio_register_pcm_s16(mono.data(), 4000, 8000 + rnd(184001), 1)
                           : snes_mod_audio_register_pcm_s16(stereo.data(), 3000, 32000, 2);
          // An id of 0 means no clip was registered, so nothing is booked. Sizes are in bytes:
          // 4000 mono samples take 8000, 6000 stereo values 12000.
          if (id) clips.push_back(id), clip_bytes.push_back(is_mono ? 8000 : 12000);
        }
        break;
      case 1:
        if (!clips.empty()) {
          size_t k = rnd((unsigned)clips.size());
          // Handles played from this clip stay in the list, so later pitch, gain and stop calls
          // also meet handles whose clip is gone.
          snes_mod_audio_unregister(clips[k]);
          clips.erase(clips.begin() + (long)k);
          clip_bytes.erase(clip_bytes.begin() + (long)k);
        }
        break;
      case 2:
      case 3:
        if (!clips.empty()) {
          int h = snes_mod_audio_play_voice(clips[rnd((unsigned)clips.size())], (int)rnd(250));
          if (h) handles.push_back(h);
        }
        break;
      case 4:
        if (!clips.empty()) {
          int h = snes_mod_audio_play_loop(clips[rnd((unsigned)clips.size())], 100, rnd(3000), rnd(4000));
          if (h) handles.push_back(h);
        }
        break;
      case 5:
        if (!handles.empty()) snes_mod_audio_set_voice_pitch(handles[rnd((unsigned)handles.size())], (int)rnd(5000));
        break;
      case 6:
        if (!handles.empty()) snes_mod_audio_set_voice_gain(handles[rnd((unsigned)handles.size())], (int)rnd(300));
        break;
      case 7:
        if (!handles.empty()) {
          size_t k = rnd((unsigned)handles.size());
          snes_mod_audio_stop_voice(handles[k]);
          // The voice must read as inactive as soon as the stop returns, without waiting for a
          // callback.
          EXPECT_EQ(snes_mod_audio_voice_active(handles[k]), 0);
          handles.erase(handles.begin() + (long)k);
        }
        break;
      default:
        // Reached in one of nine draws and then taken once in 50, about once per 450 operations.
        // The clips stay registered, so their books are left alone.
        if (rnd(50) == 0) {
          snes_mod_audio_stop_all();
          stops++;
          handles.clear();
        }
        break;
    }
    // Forgets the 32 oldest handles without stopping their voices; this only bounds the list.
    if (handles.size() > 64) handles.erase(handles.begin(), handles.begin() + 32);
  }
  EXPECT_GE(g_audio_callback_count.load() - cb0, 30u) << "the callback thread ran";
  // With the device closed no callback can change the voices while the totals are compared.
  HostAudio_Close();
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen0 + (uint32_t)stops);
  // The books balance: what is left registered is what the loop kept.
  uint64_t bytes = 0;
  for (uint64_t b : clip_bytes) bytes += b;
  EXPECT_EQ(snes_mod_audio_clip_bytes(), bytes);
  EXPECT_LE(snes_mod_audio_busy_voices(), 8);
  // No stop call follows, so unregistering the clips must itself free the voices still playing
  // them.
  for (int id : clips) snes_mod_audio_unregister(id);
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 0u);
  EXPECT_EQ(snes_mod_audio_busy_voices(), 0);
  audio_set_output_ring(nullptr);
  dsp_free(dsp);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
