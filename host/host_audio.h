// The SDL audio stream: set-up, the stream callback that resamples the
// S-DSP ring into host blocks of about one video frame of sound, the flush
// after a state load or a modal screen, and the volume.
#pragma once
#include <stdint.h>

#include <atomic>

struct SDL_AudioStream;

extern SDL_AudioStream *g_audio_stream;
extern uint32_t g_audio_device;
extern int32_t g_frames_per_block;
extern std::atomic<int32_t> g_sdl_audio_mixer_volume;  // 0..128; set by the main thread, read by the callback
extern uint8_t g_audio_primed;

// Clamps AudioFreq / AudioChannels / AudioSamples in the configuration.
void HostAudio_ClampConfig(void);
// Frames per block for a device rate: rate / 60 rounded to nearest.
int32_t HostAudio_FramesPerBlock(int rate);
// Mixer volume for a percentage (clamped to 0..100).
int32_t HostAudio_MixerVolume(int percent);
void HostAudio_SetVolumePercent(int percent);
// Opens the default playback device (paused). 0 when no device opened.
int HostAudio_Open(void);
void HostAudio_Close(void);
void HostAudio_Flush(void);
void HostAudio_Pause(bool pause);
int HostAudio_Rate(void);  // 0 without a stream
// Blocks rendered from the ring and blocks of underflow silence so far.
void HostAudio_Totals(uint64_t *rendered, uint64_t *silent);

// The fill of one callback request of n bytes (exposed for tests): renders
// blocks from the ring under the audio lock into out.
void HostAudio_Fill(uint8_t *out, int n);
// Allocates the host block for a device rate without opening a device.
void HostAudio_SetupBlock(int rate);
