// Audio recorder: counters, bounded rings of recent events, produced frames
// and per-second snapshots, fed by the sound path as it works. Recording is
// always on and costs a few stores; ZORVANE_AUDIO_STATS=1 (standard error)
// or =path (appended) prints one statistics line a second.
//
// The recording calls come from the main thread under the audio lock, the
// consume and underflow reports from the audio thread under the same lock;
// the readers take the lock themselves.
#pragma once
#include <cstdint>
#include <cstdio>

enum AudioTraceProducer : uint8_t { kAudioProducerNone = 0, kAudioProducerCpu = 1, kAudioProducerAudio = 2 };

enum AudioTraceEventKind : uint8_t {
  kAudioEvRegWrite = 1,
  kAudioEvDropRun = 2,
  kAudioEvConsume = 3,
  kAudioEvCpuPortWrite = 4,
  kAudioEvSpcPortRead = 5,
  kAudioEvSpcPortWrite = 6,
  kAudioEvCpuPortRead = 7,
  kAudioEvCpuPortApply = 8,
};

struct AudioTraceEvent {
  uint64_t produced;  // produced count at the time
  uint32_t arg;
  uint8_t kind;
  uint8_t port_or_reg;
  uint8_t value;
  uint8_t producer;
};
static_assert(sizeof(AudioTraceEvent) == 16, "16-byte events");

struct AudioTraceSnap {
  uint64_t wall_ms;
  uint64_t produced;
  uint64_t dropped;
  uint64_t occupancy;
};

struct AudioTraceDivergence {
  uint64_t count;
  double sum_squares;
  double max_magnitude;
};

struct AudioTraceStats {
  uint64_t produced, produced_cpu, produced_audio;
  uint64_t dropped, dropped_audible, drop_runs;
  uint64_t fast_forward_discarded;
  uint64_t underflows, missing_frames;
  uint64_t consume_calls, consumed, max_consume_chunk;
  uint64_t reg_writes, kon_writes;
  uint64_t occupancy, hiwater;
  uint64_t events, snaps;
  uint64_t pace_decisions, pace_cycles_added, pace_last_held;
  uint64_t sync_frame_cycles, sync_port_cycles;
  uint64_t cpu_port_writes, spc_port_reads, spc_port_reads_new, spc_port_writes, cpu_port_reads;
  uint64_t port_unread_replaced[4];
  AudioTraceDivergence shadow, faithful, echo;
  uint64_t brr_compares, brr_mismatches;
  int64_t brr_first_mismatch;  // valid once brr_mismatches > 0
};

enum { kAudioTracePcmFrames = 65536, kAudioTraceEvents = 16384, kAudioTraceSnaps = 512 };

// ---- recording ----
void audio_trace_set_producer(uint8_t tag);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
// n silent frames at once, the same as n calls of audio_trace_on_sample(0,
// 0, dropped, ...): the occupancy is fixed for dropped frames and goes up by
// one a frame otherwise, ending at last_occupancy.
void audio_trace_on_silence(uint32_t n, int dropped, uint32_t last_occupancy);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t read_position, uint32_t frames, uint32_t pending_after);
void audio_trace_on_output_underflow(uint32_t available, uint32_t missing);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t pending_after);
void audio_trace_on_pace(int held, uint64_t cycles_added, uint64_t extra);
void audio_trace_on_guest_sync(int is_frame_boundary, uint64_t cycles);
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value);
// n reads of one port that all saw the same value (a wait loop run in bulk).
void audio_trace_on_spc_port_reads(uint8_t port, uint8_t value, uint64_t n);
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value);
void audio_trace_on_shadow_div(double magnitude);
void audio_trace_on_faithful_div(double magnitude);
void audio_trace_on_echo_div(double magnitude);
void audio_trace_on_brr_compare(int mismatch, int64_t position);
uint64_t audio_trace_wall_ms(void);
uint64_t audio_trace_wall_ns(void);

// ---- reading (each takes the audio lock) ----
void audio_trace_get_stats(AudioTraceStats *dst);
// Copy kept entries from index `from` (raised to the oldest kept) and
// return how many were copied; *oldest gets the oldest kept index.
uint32_t audio_trace_copy_events(uint64_t from, uint32_t max, AudioTraceEvent *dst, uint64_t *oldest);
uint32_t audio_trace_copy_snaps(uint64_t from, uint32_t max, AudioTraceSnap *dst, uint64_t *oldest);
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
uint32_t audio_trace_consume_quantum(void);
// Writes up to `frames` kept frames (0 = all kept, at most 65536) from
// produced index `start` (or the oldest kept) as a 32040 Hz stereo WAV.
// Returns 0 and reports the first index and count, or -1 with both 0.
int audio_trace_dump_wav(const char *path, uint64_t start, uint32_t frames, uint64_t *first, uint32_t *count);

// Forgets everything recorded and reads ZORVANE_AUDIO_STATS again (tests).
void audio_trace_reset_for_test(void);
