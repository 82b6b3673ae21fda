// Minimal mod sound-voice services (see mod_audio.h).
#include "mods/mod_audio.h"

#include "machine/audio_lock.h"

static uint32_t s_reset_generation;

void snes_mod_audio_stop_all() {
  RtlApuLock();
  s_reset_generation++;
  RtlApuUnlock();
}

uint32_t snes_mod_audio_reset_generation() { return s_reset_generation; }

// Called by the output renderer under the audio lock; no voice is ever
// active in this form, so an accepted block is left as it is.
void snes_mod_audio_mix(int16_t *block, int frames, int rate, int channels) {
  (void)block, (void)frames, (void)rate, (void)channels;
}
