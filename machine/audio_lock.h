// The audio lock: one recursive lock guarding the APU, the S-DSP and its
// output ring, shared by the main thread (producer) and the audio callback
// thread (consumer). The outermost unlock of a producing thread also applies
// back-pressure: when the ring holds more than 4096 frames it waits, in 1 ms
// steps with the mutex released, for at most 0.25 s; after such a time-out it
// does not wait again until the consumer's callback count moves.
//
// Underneath is a standard mutex owned here (so the machine and the runtime
// need no SDL), taken by a thread's outermost lock only: a nested lock just
// counts in the thread's depth; the host's audio callback takes it through
// RtlApuLock/RtlApuUnlock and counts its calls with RtlAudioNoteCallback.
#pragma once
#include <atomic>
#include <cstdint>

struct Dsp;

void RtlApuLock();
void RtlApuUnlock();

// Advanced by the audio thread once per callback (under the lock).
extern std::atomic<uint64_t> g_audio_callback_count;
void RtlAudioNoteCallback();

// Per-thread state, in this order: lock depth, producer flag (set by the
// host around each paced frame), consumer-stalled flag, callback count at
// the stall.
extern constinit thread_local int32_t g_apu_lock_depth;
extern constinit thread_local uint8_t g_audio_producer_active;
extern constinit thread_local uint8_t g_audio_consumer_stalled;
extern constinit thread_local uint64_t g_audio_stalled_callback;

// The output ring whose fill drives the back-pressure (apu_init registers
// the newest APU's S-DSP). Null disables the wait.
void audio_set_output_ring(Dsp *dsp);
Dsp *audio_output_ring();

// Frames above which a producing thread waits, and the longest wait.
enum { kAudioBackPressureFrames = 4096 };
constexpr double kAudioBackPressureSeconds = 0.25;
