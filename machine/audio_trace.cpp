// Audio recorder (see audio_trace.h).
#include "machine/audio_trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/audio_lock.h"
#include "machine/log_file.h"

// Frame counter of the frame driver, when the runtime is linked.
extern int32_t snes_frame_counter __attribute__((weak));

namespace {

constexpr uint32_t kSnapCheckEvery = 32;  // produced frames between clock reads

// Per-port memory that lets a polling loop, which reads the same value over and over, leave one
// event instead of flooding the ring.
struct PortState {
  uint8_t last_spc_read, last_cpu_read;
  bool spc_read_seen, cpu_read_seen;
  bool cpu_wrote, spc_wrote;  // the other side wrote since the last recorded read
  bool applied_unread;        // a nonzero applied value the SPC700 has not read
};

// One static, zero-initialised record. The rings are indexed by free-running totals (produced,
// events, snaps) modulo their size, so an absolute index keeps its meaning after its entry has
// been overwritten. The audio_trace_on_* functions take no lock themselves, while the readers
// further down copy under the audio lock; a reader gets a consistent copy when the recording calls
// are made with that lock held.
struct Recorder {
  AudioTraceStats st;
  int16_t pcm[kAudioTracePcmFrames * 2];
  AudioTraceEvent ev[kAudioTraceEvents];
  AudioTraceSnap snap[kAudioTraceSnaps];
  uint8_t producer;
  bool run_open;
  uint64_t run_event;  // event index of the open drop run
  uint64_t last_snap_ms;
  uint32_t until_check;
  PortState port[4];
  // ZORVANE_AUDIO_STATS, read at the first snapshot.
  bool switch_read;
  // Null while statistics are off. It may be stderr, which must not be closed.
  FILE *out;
  bool header_done;
};

Recorder s_rec;

// The event's absolute index is the value of st.events before the call; drop_frames notes it
// beforehand to find the entry again.
void record_event(uint8_t kind, uint8_t port, uint8_t value, uint32_t arg) {
  AudioTraceEvent &e = s_rec.ev[s_rec.st.events % kAudioTraceEvents];
  e.produced = s_rec.st.produced;
  e.arg = arg;
  e.kind = kind;
  e.port_or_reg = port;
  e.value = value;
  e.producer = s_rec.producer;
  s_rec.st.events++;
}

void close_drop_run() { s_rec.run_open = false; }

// Unset, empty and "0" leave the output off, "1" means stderr, and other values are taken as a
// file path. It is read once, so a later change of the environment has no effect until the
// recorder is reset.
void read_switch() {
  s_rec.switch_read = true;
  const char *v = getenv("ZORVANE_AUDIO_STATS");
  if (!v || !*v || !strcmp(v, "0")) return;
  if (!strcmp(v, "1")) {
    s_rec.out = stderr;
    return;
  }
  const char *why = "";
  s_rec.out = log_file_open(v, true, &why);
  if (!s_rec.out) fprintf(stderr, "[audio_stats] cannot open \"%s\" (%s); statistics are off\n", v, why);
}

// The weak symbol has a null address when nothing defines it, so the address is tested before the
// value is read.
uint32_t frame_no() { return &snes_frame_counter ? (uint32_t)snes_frame_counter : 0; }

// The ring entry is stored whether or not statistics are switched on; the switch only governs the
// printed row.
void snapshot(uint64_t now_ms) {
  s_rec.last_snap_ms = now_ms;
  AudioTraceStats &st = s_rec.st;
  AudioTraceSnap &sn = s_rec.snap[st.snaps % kAudioTraceSnaps];
  sn = AudioTraceSnap{now_ms, st.produced, st.dropped, st.occupancy};
  st.snaps++;
  if (!s_rec.switch_read) read_switch();
  FILE *f = s_rec.out;
  if (!f) return;
  if (!s_rec.header_done) {
    s_rec.header_done = true;
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
          "prod_cpu prod_audio missing_frames\n",
          f);
  }
  fprintf(f, "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu\n", (unsigned long long)now_ms,
          (unsigned long long)st.produced, (unsigned long long)st.consumed, (unsigned long long)st.dropped,
          (unsigned long long)st.dropped_audible, (unsigned long long)st.drop_runs, (unsigned long long)st.underflows,
          (unsigned long long)st.consume_calls, (unsigned long long)st.occupancy, (unsigned long long)st.hiwater,
          (unsigned long long)st.produced_cpu, (unsigned long long)st.produced_audio,
          (unsigned long long)st.missing_frames);
  fflush(f);
}

// Bytes go out lowest first whatever the host's byte order, as a RIFF file needs.
void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

// Keeps the sum of squares beside the count, so a reader can form the RMS as sqrt(sum_squares /
// count) without the single values.
void add_divergence(AudioTraceDivergence &d, double m) {
  d.count++;
  d.sum_squares += m * m;
  double a = m < 0 ? -m : m;
  if (a > d.max_magnitude) d.max_magnitude = a;
}

}  // namespace

// The monotonic clock keeps the one-second snapshot spacing right when the system time is changed.
uint64_t audio_trace_wall_ns(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
uint64_t audio_trace_wall_ms(void) { return audio_trace_wall_ns() / 1000000ull; }

void audio_trace_set_producer(uint8_t tag) { s_rec.producer = tag; }

namespace {

// n dropped frames in a row: the first opens a drop run unless one is open
// (and not too far back), the others go on with it.
void drop_frames(uint32_t n) {
  AudioTraceStats &st = s_rec.st;
  st.dropped += n;
  // Once more than kAudioTraceEvents events have been recorded since the run opened, its slot
  // holds another event, and adding to arg would corrupt that one; a new run is opened instead.
  if (!s_rec.run_open || st.events - s_rec.run_event > kAudioTraceEvents) {
    s_rec.run_open = true;
    s_rec.run_event = st.events;
    // The new event already counts one frame, hence the n-- below: five frames opening a run store
    // 1, then add 4. n must be at least 1, or the decrement would wrap.
    record_event(kAudioEvDropRun, 0, 0, 1);
    st.drop_runs++;
    n--;
  }
  s_rec.ev[s_rec.run_event % kAudioTraceEvents].arg += n;
}

// n frames counted as produced, the last one leaving `occupancy`; n is at
// most until_check + 1, so at most the last of them reads the clock.
void produce_frames(uint32_t n, uint32_t occupancy) {
  AudioTraceStats &st = s_rec.st;
  st.produced += n;
  if (s_rec.producer == kAudioProducerCpu) st.produced_cpu += n;
  else if (s_rec.producer == kAudioProducerAudio) st.produced_audio += n;
  st.occupancy = occupancy;
  if (occupancy > st.hiwater) st.hiwater = occupancy;
  // The clock is read every few frames (a sixteenth of a millisecond of
  // sound apart), not for each one.
  if (n <= s_rec.until_check) {
    s_rec.until_check -= n;
    return;
  }
  // The frame that reads the clock is the 32nd since the last reading. From zeroed state
  // until_check is 0, so the very first frame reads it.
  s_rec.until_check = kSnapCheckEvery - 1;
  uint64_t now = audio_trace_wall_ms();
  if (now - s_rec.last_snap_ms >= 1000) snapshot(now);
}

}  // namespace

void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy) {
  // The slot comes from produced before produce_frames advances it, so frame k lies at k modulo
  // the ring size, where audio_trace_dump_wav looks for it. Dropped frames are stored and counted
  // as produced too.
  uint32_t slot = (uint32_t)(s_rec.st.produced % kAudioTracePcmFrames) * 2;
  s_rec.pcm[slot] = left;
  s_rec.pcm[slot + 1] = right;
  if (dropped) {
    drop_frames(1);
    if (left < -256 || left > 256 || right < -256 || right > 256) s_rec.st.dropped_audible++;
  } else {
    close_drop_run();
  }
  produce_frames(1, occupancy);
}

void audio_trace_on_silence(uint32_t n, int dropped, uint32_t last_occupancy) {
  // In pieces that end where a single call would read the clock, so the
  // snapshots see the same counts.
  while (n) {
    // With until_check at 31, 40 silent frames and a last occupancy of 100, the pieces are 32 and
    // 8 frames, leaving occupancies of 92 and 100.
    uint32_t piece = s_rec.until_check + 1 < n ? s_rec.until_check + 1 : n;
    uint32_t slot = (uint32_t)(s_rec.st.produced % kAudioTracePcmFrames);
    for (uint32_t left = piece; left;) {
      // A piece that reaches the end of the PCM ring is cleared in two parts, the second from slot
      // 0.
      uint32_t run = kAudioTracePcmFrames - slot < left ? kAudioTracePcmFrames - slot : left;
      memset(&s_rec.pcm[slot * 2], 0, (size_t)run * 4);
      left -= run;
      slot = 0;
    }
    if (dropped) drop_frames(piece);
    else close_drop_run();
    n -= piece;
    // n already excludes this piece, so last_occupancy - n is the fill after it, one frame of fill
    // per frame produced. Dropped frames do not add to the fill.
    produce_frames(piece, dropped ? last_occupancy : last_occupancy - n);
  }
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  // Ending the run here keeps the order readable: frames dropped after this write go to a new
  // event behind it. Port events leave an open run alone.
  close_drop_run();
  s_rec.st.reg_writes++;
  // A key-on write of 0 starts no voice and is not counted; the event below still records it.
  if ((reg & 0x7F) == 0x4C && value) s_rec.st.kon_writes++;
  record_event(kAudioEvRegWrite, reg, value, 0);
}

void audio_trace_on_consume(uint32_t, uint32_t frames, uint32_t pending_after) {
  close_drop_run();
  AudioTraceStats &st = s_rec.st;
  st.consume_calls++;
  st.consumed += frames;
  if (frames > st.max_consume_chunk) st.max_consume_chunk = frames;
  st.occupancy = pending_after;
  record_event(kAudioEvConsume, 0, 0, pending_after);
}

void audio_trace_on_output_underflow(uint32_t, uint32_t missing) {
  s_rec.st.underflows++;
  s_rec.st.missing_frames += missing;
}

// Discarded frames have their own total and are not added to consumed.
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t pending_after) {
  s_rec.st.fast_forward_discarded += frames;
  s_rec.st.occupancy = pending_after;
}

void audio_trace_on_pace(int held, uint64_t cycles_added, uint64_t) {
  s_rec.st.pace_decisions++;
  s_rec.st.pace_cycles_added += cycles_added;
  s_rec.st.pace_last_held = held ? 1 : 0;
}

void audio_trace_on_guest_sync(int is_frame_boundary, uint64_t cycles) {
  if (is_frame_boundary) s_rec.st.sync_frame_cycles += cycles;
  else s_rec.st.sync_port_cycles += cycles;
}

void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value) {
  s_rec.st.cpu_port_writes++;
  record_event(kAudioEvCpuPortWrite, port & 3, value, frame_no());
}

// Called when a write takes effect, apart from the event for the CPU issuing it. Applying 5 and
// then 6 with no SPC700 read between them counts one replaced value; a pending 0 is not counted
// when replaced.
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value) {
  PortState &p = s_rec.port[port & 3];
  if (p.applied_unread) s_rec.st.port_unread_replaced[port & 3]++;
  p.applied_unread = value != 0;
  p.cpu_wrote = true;
  record_event(kAudioEvCpuPortApply, port & 3, value, frame_no());
}

void audio_trace_on_spc_port_read(uint8_t port, uint8_t value) {
  PortState &p = s_rec.port[port & 3];
  s_rec.st.spc_port_reads++;
  p.applied_unread = false;
  // A repeated value is still recorded as new when a write was applied since, so the same byte
  // sent twice shows up as two reads.
  if (p.spc_read_seen && p.last_spc_read == value && !p.cpu_wrote) return;
  p.spc_read_seen = true;
  p.last_spc_read = value;
  p.cpu_wrote = false;
  s_rec.st.spc_port_reads_new++;
  record_event(kAudioEvSpcPortRead, port & 3, value, frame_no());
}

void audio_trace_on_spc_port_reads(uint8_t port, uint8_t value, uint64_t n) {
  if (!n) return;
  // After the first read the rest repeat what it saw: only counted.
  audio_trace_on_spc_port_read(port, value);
  s_rec.st.spc_port_reads += n - 1;
}

void audio_trace_on_spc_port_write(uint8_t port, uint8_t value) {
  s_rec.st.spc_port_writes++;
  s_rec.port[port & 3].spc_wrote = true;
  record_event(kAudioEvSpcPortWrite, port & 3, value, frame_no());
}

// Unlike spc_port_reads, which counts repeats, cpu_port_reads counts just the reads that are
// recorded.
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value) {
  PortState &p = s_rec.port[port & 3];
  if (p.cpu_read_seen && p.last_cpu_read == value && !p.spc_wrote) return;
  p.cpu_read_seen = true;
  p.last_cpu_read = value;
  p.spc_wrote = false;
  s_rec.st.cpu_port_reads++;
  record_event(kAudioEvCpuPortRead, port & 3, value, frame_no());
}

void audio_trace_on_shadow_div(double m) { add_divergence(s_rec.st.shadow, m); }
void audio_trace_on_faithful_div(double m) { add_divergence(s_rec.st.faithful, m); }
void audio_trace_on_echo_div(double m) { add_divergence(s_rec.st.echo, m); }
void audio_trace_on_brr_compare(int mismatch, int64_t position) {
  s_rec.st.brr_compares++;
  if (!mismatch) return;
  // Tested before the increment below, so the position of the first mismatch is kept and later
  // ones do not replace it.
  if (!s_rec.st.brr_mismatches) s_rec.st.brr_first_mismatch = position;
  s_rec.st.brr_mismatches++;
}

void audio_trace_get_stats(AudioTraceStats *dst) {
  RtlApuLock();
  *dst = s_rec.st;
  RtlApuUnlock();
}

// from is an absolute index, moved up to the oldest entry still held. With N = 4, total = 10 and
// from = 3, oldest becomes 6 and entries 6 to 9 are copied; the caller can tell from oldest that 3
// to 5 are gone. A from at or past total copies nothing.
template <typename T, uint32_t N>
static uint32_t copy_ring(const T (&ring)[N], uint64_t total, uint64_t from, uint32_t max, T *dst, uint64_t *oldest) {
  uint64_t first = total > N ? total - N : 0;
  if (oldest) *oldest = first;
  if (from < first) from = first;
  uint32_t n = 0;
  for (uint64_t i = from; i < total && n < max; i++) dst[n++] = ring[i % N];
  return n;
}

uint32_t audio_trace_copy_events(uint64_t from, uint32_t max, AudioTraceEvent *dst, uint64_t *oldest) {
  RtlApuLock();
  uint32_t n = copy_ring(s_rec.ev, s_rec.st.events, from, max, dst, oldest);
  RtlApuUnlock();
  return n;
}

uint32_t audio_trace_copy_snaps(uint64_t from, uint32_t max, AudioTraceSnap *dst, uint64_t *oldest) {
  RtlApuLock();
  uint32_t n = copy_ring(s_rec.snap, s_rec.st.snaps, from, max, dst, oldest);
  RtlApuUnlock();
  return n;
}

// Both counts are read under one lock, so they belong to the same moment.
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  RtlApuLock();
  if (produced) *produced = s_rec.st.produced;
  if (consumed) *consumed = s_rec.st.consumed;
  RtlApuUnlock();
}

// The largest chunk consumed so far, but at least 534, which is also the answer before anything
// has been consumed.
uint32_t audio_trace_consume_quantum(void) {
  RtlApuLock();
  uint64_t q = s_rec.st.max_consume_chunk;
  RtlApuUnlock();
  return q > 534 ? (uint32_t)q : 534;
}

// Copies the samples under the lock and writes the file after releasing it, so slow disk access
// does not hold up the audio thread. first and count stay 0 on failure. A frames value of 0 or
// above the ring size means the whole ring.
int audio_trace_dump_wav(const char *path, uint64_t start, uint32_t frames, uint64_t *first, uint32_t *count) {
  if (first) *first = 0;
  if (count) *count = 0;
  if (frames == 0 || frames > kAudioTracePcmFrames) frames = kAudioTracePcmFrames;
  std::vector<int16_t> pcm;
  uint64_t from;
  uint32_t n;
  RtlApuLock();
  {
    uint64_t total = s_rec.st.produced;
    uint64_t oldest = total > kAudioTracePcmFrames ? total - kAudioTracePcmFrames : 0;
    // A start that is already overwritten or still in the future falls back to the oldest frame
    // held. A start equal to total gives n = 0 and a file with a header but no samples.
    from = start < oldest || start > total ? oldest : start;
    uint64_t left = total - from;
    n = left < frames ? (uint32_t)left : frames;
    try {
      pcm.resize((size_t)n * 2);
    } catch (const std::bad_alloc &) {
      // The lock counts its depth by hand, so this early return has to release it itself.
      RtlApuUnlock();
      fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)n * 2);
      return -1;
    }
    for (uint32_t i = 0; i < n; i++) {
      uint32_t slot = (uint32_t)((from + i) % kAudioTracePcmFrames) * 2;
      pcm[2 * i] = s_rec.pcm[slot];
      pcm[2 * i + 1] = s_rec.pcm[slot + 1];
    }
  }
  RtlApuUnlock();
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    return -1;
  }
  const uint32_t data = n * 4;
  std::vector<uint8_t> b;
  b.reserve(44 + data);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36.
  put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);
  put16(b, 2);
  put32(b, 32040);
  // Bytes per second: 32040 frames of 4 bytes, two 16-bit channels.
  put32(b, 128160);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data);
  for (int16_t v : pcm) put16(b, (uint16_t)v);
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // Buffered data may fail to reach the disk as late as fclose, so its result counts too; the
  // incomplete file is then removed.
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    remove(path);
    return -1;
  }
  if (first) *first = from;
  if (count) *count = n;
  return 0;
}

// Clearing the whole record also forgets the switch and the header, so the next snapshot reads the
// environment again. The file is closed first, since the memset loses its pointer.
void audio_trace_reset_for_test(void) {
  if (s_rec.out && s_rec.out != stderr) fclose(s_rec.out);
  memset(&s_rec, 0, sizeof(s_rec));
}
