// Mod sound voices: a small PCM player for code features. A plugin registers
// a clip once (the player keeps its own copy of the samples, at most 64
// clips and 16 MiB in all), then starts it on one of 8 voices, one-shot or
// looping, with a gain in percent and a pitch in 1/1024 units that it can
// change while the voice plays. The output renderer calls
// snes_mod_audio_mix once per output block, under the audio lock; every
// other function takes that (recursive) lock itself, except
// snes_mod_audio_reset_generation, which only reads a main-thread counter.
//
// Handles: bits 0-3 are the voice + 1, bits 4-30 the low 27 bits of the
// start counter at the voice's start; a handle goes stale when its voice
// ends, is stopped or is taken over.
#pragma once
#include <cstdint>

int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t sample_rate,
                                    uint32_t channels);
void snes_mod_audio_unregister(int clip);
int snes_mod_audio_play(int clip, int gain);
int snes_mod_audio_play_voice(int clip, int gain);
int snes_mod_audio_play_loop(int clip, int gain, uint32_t loop_start, uint32_t loop_end);
int snes_mod_audio_set_voice_gain(int handle, int gain);
int snes_mod_audio_set_voice_pitch(int handle, int pitch);
void snes_mod_audio_stop_voice(int handle);
int snes_mod_audio_voice_active(int handle);
void snes_mod_audio_stop_all();
uint32_t snes_mod_audio_reset_generation();
// Adds the playing voices into `block` (interleaved, `channels` 1 or 2) at
// `rate` Hz (8000..192000); anything else leaves block and voices alone.
void snes_mod_audio_mix(int16_t *block, int frames, uint32_t rate, uint32_t channels);

// Introspection for tests and benchmarks: the registered clips' bytes, the
// number of busy voices and the replace cursor.
uint64_t snes_mod_audio_clip_bytes();
int snes_mod_audio_busy_voices();
int snes_mod_audio_replace_cursor();
