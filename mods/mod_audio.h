// Mod sound voices: the services the runtime's audio path calls. This is the
// minimal form (no clips or voices can be registered yet): stop_all starts a
// new reset generation under the audio lock, and mix validates its block and
// adds nothing. The voice player replaces the bodies, not the signatures.
#pragma once
#include <cstdint>

void snes_mod_audio_stop_all();
void snes_mod_audio_mix(int16_t *block, int frames, int rate, int channels);
uint32_t snes_mod_audio_reset_generation();
