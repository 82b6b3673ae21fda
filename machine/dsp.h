// S-DSP: eight BRR voices mixed into one stereo 16-bit sample per call
// (every 32 APU cycles, 32040 Hz), appended to an 8192-frame output ring
// that the audio thread resamples to the device (runtime/common_rtl_audio.h).
//
// The record after the two host pointers (DspState) is the 33664-byte save
// block, laid out byte for byte; static_asserts in dsp.cpp pin the offsets.
#pragma once
#include <cstdint>

#include "machine/state_stream.h"

struct DspShadow;

struct DspVoice {           // 86 bytes
  uint16_t pitch;           // 0: 14 bits
  uint16_t pitch_counter;   // 2: bits 12-15 sample, 4-11 interpolation position
  uint8_t pitch_mod;        // 4
  uint8_t pad0;             // 5
  int16_t decode_buffer[19];// 6: [0..2] tail of previous block, [3..18] current block
  uint8_t srcn;             // 44
  uint8_t pad1;             // 45
  uint16_t decode_address;  // 46
  uint8_t brr_flags;        // 48: bit 0 end, bit 1 loop
  uint8_t pad2;             // 49
  int16_t brr_old;          // 50
  int16_t brr_older;        // 52
  uint8_t use_noise;        // 54
  uint8_t pad3;             // 55
  uint16_t rate_periods[4]; // 56: attack, decay, sustain, gain
  uint16_t rate_counter;    // 64
  uint8_t env_state;        // 66: 0 attack, 1 decay, 2 sustain, 4 release
  uint8_t pad4;             // 67
  uint16_t sustain_level;   // 68: (SL + 1) * 256
  uint8_t use_gain;         // 70
  uint8_t gain_mode;        // 71
  uint8_t direct_gain;      // 72
  uint8_t pad5;             // 73
  uint16_t gain_value;      // 74
  uint16_t envelope;        // 76: 0-2047
  uint8_t key_on;           // 78
  uint8_t key_off;          // 79
  int16_t voice_out;        // 80
  int8_t volume_left;       // 82
  int8_t volume_right;      // 83
  uint8_t echo_enable;      // 84
  uint8_t pad6;             // 85
};

enum { kDspRingFrames = 8192, kDspSaveBlockSize = 33664, kDspRingSnapshotSize = 32776 };

struct DspState {
  uint8_t regs[128];
  DspVoice voices[8];
  uint16_t dir_page;
  uint8_t even_sample;
  uint8_t mute;
  uint8_t soft_reset;
  int8_t master_volume_left;
  int8_t master_volume_right;
  uint8_t pad0;
  int16_t noise_sample;
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_writes;
  int8_t echo_volume_left;
  int8_t echo_volume_right;
  int8_t echo_feedback;
  uint16_t echo_address;
  uint16_t echo_delay;
  uint16_t echo_remain;
  uint16_t echo_index;
  uint8_t fir_index;
  int8_t fir_coefficients[8];
  uint8_t pad1;
  int16_t fir_left[8];
  int16_t fir_right[8];
  int16_t ring[kDspRingFrames * 2];
  uint32_t ring_write;
  uint32_t ring_read;
  uint8_t pad2[4];
};

struct Dsp {
  uint8_t *aram;
  uint8_t *aram_dirty;  // ARAM's page marks (one byte per 256 bytes)
  DspShadow *shadow;  // optional re-mix; null unless switched on
  DspState s;
  // The output ring's samples pass through a save-state stream page by page
  // (machine/state_stream.h): every writer of s.ring marks its page, and
  // one that rewrites the whole ring forgets the match.
  uint8_t ring_dirty[sizeof(DspState::ring) / kStatePageSize];
  StatePageSync ring_sync;
};

struct DspRingSnapshot {
  uint8_t bytes[kDspRingSnapshotSize];
};

extern const int16_t gaussValues[512];
extern const uint16_t rateValues[32];

Dsp *dsp_init(uint8_t *aram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
uint8_t dsp_read(Dsp *dsp, uint8_t reg);
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value);
void dsp_cycle(Dsp *dsp);
// n samples, the same as n calls of dsp_cycle while nothing else writes ARAM
// or the registers. A silent S-DSP (dsp_silent) runs them in bulk.
void dsp_run(Dsp *dsp, uint32_t n);
// True when every voice is released at envelope 0 with no key-on waiting
// and zeros shown, the echo writes nothing back and its filter output is
// not heard (writes off; muted or echo volumes 0), and no re-mix is on: the
// output is silence and only counters, BRR positions and the echo history
// move.
bool dsp_silent(const Dsp *dsp);
// True when an echo write-back from the present state on may store to one
// of the n ARAM bytes from a on (echo writes on and the bytes meet the
// buffer the echo index can still reach).
bool dsp_echo_may_write(const Dsp *dsp, uint16_t a, uint32_t n);
int16_t dsp_getSample(Dsp *dsp, int voice, int position, int fraction);
void dsp_saveload(Dsp *dsp, StateStream *stream);
// While on, a load from a memory block leaves the output ring (samples and
// both counters) as it is: a rollback must not take back samples already
// produced for the audio device. Saving always writes the whole block.
void dsp_saveload_keep_output_ring(bool on);

// Output ring (audio side, under the audio lock).
uint32_t dsp_available(const Dsp *dsp);
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right);
void dsp_advance(Dsp *dsp, uint32_t n);
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
uint32_t dsp_getSamples(Dsp *dsp, int16_t *out, uint32_t count);

// Producer cursor and rollback copies.
uint32_t dsp_output_ring_write(const Dsp *dsp);
void dsp_output_ring_set_write(Dsp *dsp, uint32_t value);
void dsp_output_ring_save(const Dsp *dsp, DspRingSnapshot *snapshot);
void dsp_output_ring_restore(Dsp *dsp, const DspRingSnapshot *snapshot);
