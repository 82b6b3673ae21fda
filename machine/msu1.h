// MSU-1: streamed 44.1 kHz stereo music tracks and a byte-addressed data
// file behind the CPU registers $2000-$2007.
//
// Files for a pack base B: the data file "B.msu"; track n "B-n.pcm". A track
// starting with "MSU1" holds its loop point (frames, u32 LE) at bytes 4-7 and
// audio from byte 8; otherwise the whole file is audio and loops to 0.
//
// Three threads meet here: the main thread (registers, pump), a reader
// thread (started by the first track request, stopped and joined at exit)
// that opens tracks and fills a 2-second ring under its own mutex, and the
// audio thread whose mixer consumes the ring under the audio
// lock. The ring is single-producer (holder of the reader mutex advances the
// write counter) and single-consumer (only the mixer writes the read
// counter; a track change hands the new start over under the audio lock).
#pragma once
#include <cstdint>

void msu1_init();
void msu1_set_rom_path(const char *path);
int msu1_enabled();
int msu1_available();
void msu1_set_unavailable();
int msu1_track_present(unsigned n);
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
void msu1_pump();
void msu1_mix(int16_t *out, int frames);

// Run-ahead's hidden frames are speculative: while on, register writes that
// would be heard ($2004-$2007: track, volume, repeat, play) change only a
// shadow of the registers, which status reads report; nothing reaches the
// reader or the mixer. Switching it off drops the shadow. Data-port reads
// and seeks act on the file; the rollback state puts its position back.
void msu1_set_speculative(bool on);

// A status read ($2000), a rollback point and the start of a hidden frame
// first wait (at most two seconds) for the reader to answer a pending track
// request, so what a frame sees never depends on the reader's speed.
//
// Rollback state (kMsu1RollbackSize bytes): registers, play state, the data
// file's position and the track-request count. Restoring a state taken
// before a track request that has been made since asks for the saved track
// again (it restarts, playing or not as saved); a state of the current
// track only sets the registers, so the music goes on undisturbed.
enum { kMsu1RollbackSize = 64 };
void msu1_rb_save(uint8_t *out);
void msu1_rb_restore(const uint8_t *in);

// The device rate the mixer resamples to (the output renderer passes it on).
void msu1_set_output_rate(double rate);

// For tests and diagnostics: the resolved pack base ("" when unknown), and
// frames buffered in the ring, and mixed blocks that found the ring short
// while the track had not ended (since msu1_init).
const char *msu1_base();
uint32_t msu1_buffered_frames();
uint32_t msu1_underrun_count();
