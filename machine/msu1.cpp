// MSU-1 registers, track reader and mixer (see msu1.h).
#include "machine/msu1.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "machine/audio_lock.h"

enum : uint32_t {
  kRingFrames = 88200,       // 2 seconds
  kFillLimit = 84104,        // no fill above this many buffered frames
  kPumpLimit = 44099,        // the pump fills only up to one second
  kChunkFrames = 4096,
  kMaxCarry = 8,
};

static const char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};

struct Msu1State {
  bool enabled;
  bool base_from_rom;
  bool base_known;
  char base[1024];
  FILE *track_file;  // reader mutex
  uint32_t loop_frame;
  uint64_t audio_offset;
  uint64_t track_frames;  // whole frames of audio in the open track
  std::atomic<bool> playing;
  std::atomic<bool> repeat;
  std::atomic<bool> missing;
  std::atomic<uint8_t> volume;
  uint16_t track_number;
  std::atomic<int32_t> request;
  std::atomic<bool> busy;
  std::atomic<bool> play_wanted;
  std::atomic<bool> restart_mix;
  std::atomic<bool> track_open;
  FILE *data_file;
  bool data_open_tried;
  uint8_t data_offset[4];
};

static Msu1State g;

// The registers hidden frames see and write (msu1_set_speculative).
struct Msu1Shadow {
  bool on;
  bool busy, playing, repeat, missing, play_wanted, track_open;
  uint8_t volume;
  uint16_t track_number;
};
static Msu1Shadow s_shadow;
// Track requests sent to the reader since msu1_init (main thread).
static uint32_t s_requests;
static int16_t s_ring[kRingFrames * 2];
static std::atomic<uint64_t> s_wr{0}, s_rd{0};
static std::atomic<bool> s_eof{false};
// The reader's mutex and condition variable live past exit: the audio
// thread may still signal while the process tears its objects down.
static std::mutex &s_io = *new std::mutex;
static std::condition_variable &s_io_cv = *new std::condition_variable;
// Track requests and the status bits they move (busy, playing, missing)
// change together under this lock, so a reader finishing an older request
// never clears busy for a newer one. Held only for a few stores.
static std::mutex &s_req = *new std::mutex;
// Signalled (under s_req) when the reader drops busy.
static std::condition_variable &s_req_cv = *new std::condition_variable;
static bool s_reader_started;
static std::thread s_reader;
// Set by the exiting thread without any lock, so stopping never waits for
// a lock the reader holds.
static std::atomic<bool> s_reader_stop{false};
static std::atomic<bool> s_reader_stopped{false};
static std::atomic<uint32_t> s_underruns{0};
static bool s_unavailable;
static double s_output_rate = 48000.0;
// Track change handed from the reader to the mixer under the audio lock.
static std::atomic<uint64_t> s_track_start{0};
static std::atomic<bool> s_track_reset_pending{false};

// Frames of the current track waiting in the ring (a track change the mixer
// has not taken yet counts from the new track's start).
static uint64_t buffered() {
  uint64_t wr = s_wr.load();
  uint64_t from = s_track_reset_pending.load() ? s_track_start.load() : s_rd.load();
  return wr - from;
}
// Mixer state (audio thread).
static int16_t *s_mix_buf;
static uint32_t s_mix_buf_cap;
static double s_mix_phase;
static int16_t s_mix_carry[kMaxCarry * 2];
static uint32_t s_mix_carry_count;

static bool env_on(const char *name) {
  const char *v = getenv(name);
  return v && *v;
}

static bool ieq(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (char)(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

static void copy_base(const char *src) {
  snprintf(g.base, sizeof(g.base), "%.1023s", src);
}

// When the base names a directory, pick the stem with the most "stem-N.pcm".
static void resolve_directory() {
  std::string dir = g.base;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return;
  struct Stem {
    std::string name;
    int count;
  };
  Stem stems[16];
  int nstems = 0;
  while (struct dirent *e = readdir(d)) {
    const char *nm = e->d_name;
    size_t len = strlen(nm);
    if (len < 7 || !ieq(nm + len - 4, ".pcm")) continue;
    size_t k = len - 4;
    if (!(nm[k - 1] >= '0' && nm[k - 1] <= '9')) continue;
    while (k > 0 && nm[k - 1] >= '0' && nm[k - 1] <= '9') k--;
    if (k < 2 || nm[k - 1] != '-') continue;
    size_t stem_len = k - 1;
    if (stem_len < 1 || stem_len > 1023) continue;
    std::string stem(nm, stem_len);
    int found = -1;
    for (int i = 0; i < nstems; i++)
      if (stems[i].name == stem) found = i;
    if (found < 0) {
      if (nstems == 16) continue;
      stems[nstems] = {stem, 0};
      found = nstems++;
    }
    stems[found].count++;
  }
  closedir(d);
  if (!nstems) return;
  int best = 0;
  for (int i = 1; i < nstems; i++)
    if (stems[i].count > stems[best].count) best = i;
  std::string full = dir + "/" + stems[best].name;
  copy_base(full.c_str());
  printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.base, stems[best].count);
  fflush(stdout);
}

void msu1_set_unavailable() { s_unavailable = true; }
int msu1_available() { return !s_unavailable; }

void msu1_init() {
  std::lock_guard<std::mutex> io(s_io);
  std::lock_guard<std::mutex> req(s_req);
  if (g.track_file) fclose(g.track_file);
  g.track_file = nullptr;
  g.track_open = false;
  g.track_frames = 0;
  if (g.data_file) fclose(g.data_file);
  g.data_file = nullptr;
  s_underruns = 0;
  g.enabled = g.base_from_rom = g.base_known = false;
  g.base[0] = 0;
  g.loop_frame = 0;
  g.audio_offset = 0;
  g.playing = g.repeat = g.missing = false;
  g.volume = 255;
  g.track_number = 0;
  g.request = -1;
  g.busy = g.play_wanted = g.restart_mix = false;
  g.data_open_tried = false;
  memset(g.data_offset, 0, sizeof(g.data_offset));
  s_shadow = Msu1Shadow{};
  s_requests = 0;
  const char *v = getenv("ZORVANE_MSU1");
  if (!v || !*v) return;
  if (s_unavailable) {
    printf("[MSU-1] not available on this system\n");
    fflush(stdout);
    return;
  }
  g.enabled = true;
  if (ieq(v, "1") || ieq(v, "on") || ieq(v, "auto") || ieq(v, "true")) {
    g.base_from_rom = true;
    printf("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
    fflush(stdout);
    return;
  }
  copy_base(v);
  g.base_known = true;
  resolve_directory();
  printf("[MSU-1] enabled: base='%s'\n", g.base);
  fflush(stdout);
}

void msu1_set_rom_path(const char *path) {
  if (!g.enabled || !g.base_from_rom || g.base_known || !path || !*path) return;
  copy_base(path);
  char *dot = strrchr(g.base, '.');
  if (dot && !strchr(dot, '/') && !strchr(dot, '\\')) *dot = 0;
  g.base_known = true;
}

int msu1_enabled() { return g.enabled && g.base_known; }
const char *msu1_base() { return g.base_known ? g.base : ""; }
uint32_t msu1_buffered_frames() { return (uint32_t)buffered(); }
uint32_t msu1_underrun_count() { return s_underruns.load(); }
void msu1_set_output_rate(double rate) { s_output_rate = rate; }

static std::string track_path(unsigned n) {
  char buf[1100];
  snprintf(buf, sizeof(buf), "%s-%u.pcm", g.base, n & 0xFFFF);
  return buf;
}

// Opens a track or the data file for reading. Only regular files count: a
// FIFO, a folder or a device beside the ROM is treated as missing, and the
// open itself never waits (a FIFO without a writer would block forever).
static FILE *open_regular(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

int msu1_track_present(unsigned n) {
  if (!msu1_enabled()) return 0;
  FILE *f = open_regular(track_path(n).c_str());
  if (!f) return 0;
  fclose(f);
  return 1;
}

// ---- data file ----
static void open_data_file() {
  g.data_open_tried = true;
  char buf[1100];
  snprintf(buf, sizeof(buf), "%s.msu", g.base);
  g.data_file = open_regular(buf);
}

// ---- reader side (holds s_io) ----
static bool msu_fill_locked();
static void msu_open_locked(int32_t n) {
  if (g.track_file) fclose(g.track_file);
  g.track_file = nullptr;
  g.track_open = false;
  s_eof = false;
  // Hand the mixer the position where the new track's frames start; it
  // moves its read counter there itself. No lock: the ring gets no new frame
  // until the flag is up, so a mixer that meets the flag twice jumps to the
  // same place. (The main thread may wait for this open while it holds the
  // audio lock.)
  s_track_start = s_wr.load();
  s_track_reset_pending = true;
  FILE *f = open_regular(track_path((unsigned)n).c_str());
  uint32_t loop = 0;
  uint64_t offset = 0, frames = 0;
  if (f) {
    uint8_t hdr[8];
    size_t got = fread(hdr, 1, 8, f);
    if (got >= 4 && memcmp(hdr, "MSU1", 4) == 0) {
      offset = 8;
      if (got == 8) loop = (uint32_t)(hdr[4] | hdr[5] << 8 | hdr[6] << 16 | (uint32_t)hdr[7] << 24);
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    frames = size > (long)offset ? (uint64_t)(size - (long)offset) / 4 : 0;
    fseek(f, (long)offset, SEEK_SET);
  }
  if (g.request.load() != -1) {  // a newer request wins
    if (f) fclose(f);
    return;
  }
  g.loop_frame = loop;
  g.audio_offset = offset;
  g.track_frames = frames;
  g.track_file = f;
  g.track_open = f != nullptr;
  // The first chunk is in the ring before busy drops: a game that starts
  // playback the moment it does must not begin with a silent block.
  if (f) msu_fill_locked();
  std::lock_guard<std::mutex> req(s_req);
  if (g.request.load() != -1) return;  // busy stays up for the newer request
  g.missing = f == nullptr;
  g.busy = false;
  if (g.play_wanted) g.playing = f != nullptr;
  s_req_cv.notify_all();
}

// Waits (bounded) until the reader has answered the latest track request.
// Everything the game can observe or a rollback point records is taken
// after this, so busy, playing and missing do not depend on how fast the
// reader thread ran: a frame sees the same status in every run, hidden or
// real. Opening a regular file and reading its first chunk takes
// milliseconds; a reader stuck longer leaves busy up for the next look.
static void settle_request() {
  if (!g.busy.load()) return;
  std::unique_lock<std::mutex> req(s_req);
  s_io_cv.notify_one();
  s_req_cv.wait_for(req, std::chrono::seconds(2), [] { return !g.busy.load(); });
}

static bool loop_seek() {
  bool loopable = g.repeat && (uint64_t)g.loop_frame < g.track_frames;
  return loopable && fseek(g.track_file, (long)(g.audio_offset + (uint64_t)g.loop_frame * 4), SEEK_SET) == 0;
}

static bool msu_fill_locked() {
  if (!g.track_file) return false;
  // Repeat switched on after the reader already met the end: go on from
  // the loop point instead of staying silent.
  if (s_eof) {
    if (!loop_seek()) return false;
    s_eof = false;
  }
  uint64_t wr = s_wr.load();
  // Frames of a previous track behind a pending track change are dead: the
  // mixer jumps past them before it reads again.
  if (buffered() > kFillLimit) return false;
  static int16_t chunk[kChunkFrames * 2];
  size_t got = fread(chunk, 4, kChunkFrames, g.track_file);
  if (got < kChunkFrames) {
    // A loop region with no whole frame in it would make the loop spin
    // forever without producing audio: loop_seek treats it as the end.
    if (loop_seek()) {
      if (got == 0) return true;
    } else if (got == 0) {
      s_eof = true;
      return true;
    }
  }
  for (size_t i = 0; i < got; i++) {
    uint32_t slot = (uint32_t)((wr + i) % kRingFrames) * 2;
    // Frames are little-endian on disk.
    const uint8_t *b = (const uint8_t *)&chunk[2 * i];
    s_ring[slot] = (int16_t)(b[0] | b[1] << 8);
    s_ring[slot + 1] = (int16_t)(b[2] | b[3] << 8);
  }
  s_wr.store(wr + got);
  return true;
}

static void msu_reader() {
  std::unique_lock<std::mutex> lk(s_io);
  while (!s_reader_stop) {
    int32_t req = g.request.exchange(-1);
    if (req >= 0) {
      msu_open_locked(req);
    } else if (!msu_fill_locked()) {
      s_io_cv.wait_for(lk, std::chrono::milliseconds(4));
    }
  }
  s_reader_stopped = true;
}

// Stops the reader at exit and joins it. The stop flag is set without a
// lock and the wait is bounded: a reader that does not answer within a
// second (stuck in a read, or waiting for the audio lock the exiting thread
// holds) is left detached; the objects it uses are never destroyed.
static void stop_reader() {
  if (!s_reader.joinable()) return;
  s_reader_stop = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!s_reader_stopped && std::chrono::steady_clock::now() < deadline) {
    s_io_cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (s_reader_stopped)
    s_reader.join();
  else
    s_reader.detach();
}

namespace {
struct ReaderAtExit {
  ReaderAtExit() {}
  ~ReaderAtExit() { stop_reader(); }
};
ReaderAtExit s_reader_at_exit;
}  // namespace

void msu1_pump() {
  if (!msu1_enabled() || !g.track_open) return;
  if (buffered() > kPumpLimit) return;
  if (!s_io.try_lock()) return;
  for (int k = 0; k < 4; k++)
    if (!msu_fill_locked()) break;
  s_io.unlock();
}

// ---- registers ----
uint8_t msu1_read(uint16_t address) {
  if (!g.enabled) return 0;
  RtlApuLock();
  uint8_t v;
  switch (address & 7) {
    case 0:
      if (!s_shadow.on) settle_request();
      if (s_shadow.on)
        v = (uint8_t)(s_shadow.busy << 6 | s_shadow.repeat << 5 | s_shadow.playing << 4 | s_shadow.missing << 3 | 1);
      else
        v = (uint8_t)(g.busy << 6 | g.repeat << 5 | g.playing << 4 | g.missing << 3 | 1);
      break;
    case 1: {
      v = 0;
      if (!g.data_open_tried) open_data_file();
      if (g.data_file) {
        int c = fgetc(g.data_file);
        if (c != EOF) v = (uint8_t)c;
      }
      break;
    }
    default: v = (uint8_t)kMsuId[(address & 7) - 2]; break;
  }
  RtlApuUnlock();
  return v;
}

// A hidden frame's writes to the audible registers. A status read waits
// for the reader's answer to a track request, so the shadow takes that
// answer at once from whether the track's file opens, as the reader would.
static void shadow_write(uint16_t address, uint8_t value) {
  Msu1Shadow &h = s_shadow;
  switch (address & 7) {
    case 4: h.track_number = (uint16_t)((h.track_number & 0xFF00) | value); break;
    case 5:
      h.track_number = (uint16_t)((h.track_number & 0x00FF) | value << 8);
      h.track_open = msu1_track_present(h.track_number) != 0;
      h.busy = false;
      h.missing = !h.track_open;
      h.playing = h.play_wanted && h.track_open;
      break;
    case 6: h.volume = value; break;
    case 7:
      h.repeat = (value >> 1) & 1;
      h.play_wanted = value & 1;
      if (!h.play_wanted) h.playing = false;
      else if (!h.busy && h.track_open && !h.missing) h.playing = true;
      break;
  }
}

// Sends track g.track_number to the reader.
static void request_track() {
  if (!s_reader_started) {
    s_reader_started = true;
    s_reader = std::thread(msu_reader);
  }
  {
    std::lock_guard<std::mutex> req(s_req);
    g.busy = true;
    g.playing = false;
    g.missing = false;
    g.restart_mix = true;
    g.request.store(g.track_number);
  }
  s_requests++;
  s_io_cv.notify_one();
}

void msu1_set_speculative(bool on) {
  if (on == s_shadow.on) return;
  if (!on) {
    s_shadow.on = false;
    return;
  }
  settle_request();
  std::lock_guard<std::mutex> req(s_req);
  s_shadow.busy = g.busy;
  s_shadow.playing = g.playing;
  s_shadow.repeat = g.repeat;
  s_shadow.missing = g.missing;
  s_shadow.play_wanted = g.play_wanted;
  s_shadow.volume = g.volume;
  s_shadow.track_number = g.track_number;
  s_shadow.track_open = g.track_open;
  s_shadow.on = true;
}

// Rollback layout: 0 "MSR1", 4 track number, 6 volume, 7 flags (bit 0
// repeat, 1 play wanted, 2 playing, 3 missing, 4 busy), 8 data offset
// registers (4), 12 data file position (u64; a file not opened yet is at 0,
// where it opens), 20 track requests (u32); the rest zero.
void msu1_rb_save(uint8_t *out) {
  if (!s_shadow.on) settle_request();
  memset(out, 0, kMsu1RollbackSize);
  memcpy(out, "MSR1", 4);
  RtlApuLock();
  memcpy(out + 4, &g.track_number, 2);
  out[6] = g.volume;
  {
    std::lock_guard<std::mutex> req(s_req);
    out[7] = (uint8_t)(g.repeat << 0 | g.play_wanted << 1 | g.playing << 2 | g.missing << 3 | g.busy << 4);
  }
  memcpy(out + 8, g.data_offset, 4);
  uint64_t pos = 0;
  if (g.data_file) {
    long p = ftell(g.data_file);
    if (p >= 0) pos = (uint64_t)p;
  }
  memcpy(out + 12, &pos, 8);
  RtlApuUnlock();
  memcpy(out + 20, &s_requests, 4);
}

void msu1_rb_restore(const uint8_t *in) {
  if (memcmp(in, "MSR1", 4) != 0) return;
  uint16_t track;
  uint64_t pos;
  uint32_t requests;
  memcpy(&track, in + 4, 2);
  memcpy(&pos, in + 12, 8);
  memcpy(&requests, in + 20, 4);
  uint8_t flags = in[7];
  RtlApuLock();
  g.volume = in[6];
  memcpy(g.data_offset, in + 8, 4);
  // A file first opened by a hidden frame goes back to where it opened.
  if (g.data_file) fseek(g.data_file, (long)pos, SEEK_SET);
  RtlApuUnlock();
  bool repeat = flags & 1, wanted = (flags >> 1) & 1, playing = (flags >> 2) & 1, missing = (flags >> 3) & 1,
       busy = (flags >> 4) & 1;
  if (requests != s_requests) {
    // A track was asked for after the saved point: the saved track again.
    g.track_number = track;
    g.repeat = repeat;
    g.play_wanted = wanted || playing;
    if (requests) request_track();
    else {
      std::lock_guard<std::mutex> req(s_req);
      g.playing = false;
    }
    return;
  }
  // The same request as at the saved point: the saved status was taken
  // settled, and the reader has answered nothing newer since, so it is the
  // status of the real timeline. A play asked for while the track was still
  // opening stays asked for and starts when the reader is done.
  settle_request();
  std::lock_guard<std::mutex> req(s_req);
  g.track_number = track;
  g.repeat = repeat;
  g.play_wanted = wanted;
  if (g.busy) return;  // still opening: the reader applies play_wanted
  if (busy) {          // saved while opening (a reader that was late)
    g.missing = !g.track_open;
    g.playing = wanted && g.track_open;
    return;
  }
  // A track the mixer has played to its end stays stopped.
  bool ended = s_eof.load() && s_wr.load() == s_rd.load() && !repeat;
  g.missing = missing;
  g.playing = playing && g.track_open && !ended;
}

void msu1_write(uint16_t address, uint8_t value) {
  if (s_shadow.on && (address & 7) >= 4) {
    shadow_write(address, value);
    return;
  }
  switch (address & 7) {
    case 0: case 1: case 2: case 3:
      RtlApuLock();
      g.data_offset[address & 3] = value;
      if ((address & 7) == 3) {
        if (!g.data_open_tried) open_data_file();
        if (g.data_file) {
          uint32_t off = (uint32_t)(g.data_offset[0] | g.data_offset[1] << 8 | g.data_offset[2] << 16 |
                                    (uint32_t)g.data_offset[3] << 24);
          fseek(g.data_file, (long)off, SEEK_SET);
        }
      }
      RtlApuUnlock();
      break;
    case 4: g.track_number = (uint16_t)((g.track_number & 0xFF00) | value); break;
    case 5:
      g.track_number = (uint16_t)((g.track_number & 0x00FF) | value << 8);
      request_track();
      break;
    case 6: g.volume = value; break;
    case 7: {
      std::lock_guard<std::mutex> req(s_req);
      g.repeat = (value >> 1) & 1;
      if (value & 1) {
        g.play_wanted = true;
        if (!g.busy && g.track_open && !g.missing) g.playing = true;
      } else {
        g.play_wanted = false;
        g.playing = false;
      }
      break;
    }
  }
}

// ---- mixer (audio thread, under the audio lock) ----
static bool s_stats_checked, s_stats_on;

void msu1_mix(int16_t *out, int frames) {
  if (g.restart_mix.exchange(false)) {
    s_mix_phase = 0;
    s_mix_carry_count = 0;
  }
  if (s_track_reset_pending) {  // only the mixer moves the read counter
    s_rd.store(s_track_start);
    s_track_reset_pending = false;
    s_mix_carry_count = 0;
  }
  if (!msu1_enabled() || !g.playing || !g.track_open || frames <= 0) return;
  double step = s_output_rate < 1 ? 1.0 : 44100.0 / s_output_rate;
  int64_t needed = (int64_t)((frames - 1) * step + s_mix_phase) + 2;
  if (needed < 2) needed = 2;
  if ((uint32_t)needed > s_mix_buf_cap) {
    int16_t *nb = (int16_t *)realloc(s_mix_buf, (size_t)needed * 4);
    if (!nb) return;
    s_mix_buf = nb;
    s_mix_buf_cap = (uint32_t)needed;
  }
  uint32_t have = 0;
  for (; have < s_mix_carry_count && have < needed; have++) {
    s_mix_buf[2 * have] = s_mix_carry[2 * have];
    s_mix_buf[2 * have + 1] = s_mix_carry[2 * have + 1];
  }
  uint32_t missing = (uint32_t)needed - have;
  uint64_t rd = s_rd.load();
  uint64_t avail = s_wr.load() - rd;
  uint32_t take = avail < missing ? (uint32_t)avail : missing;
  for (uint32_t i = 0; i < take; i++) {
    uint32_t slot = (uint32_t)((rd + i) % kRingFrames) * 2;
    s_mix_buf[2 * (have + i)] = s_ring[slot];
    s_mix_buf[2 * (have + i) + 1] = s_ring[slot + 1];
  }
  s_rd.store(rd + take);
  s_io_cv.notify_one();
  if (take < missing) {
    if (!s_stats_checked) {
      s_stats_checked = true;
      s_stats_on = env_on("ZORVANE_MSU_STATS");
    }
    if (!s_eof) s_underruns.fetch_add(1);
    if (s_stats_on && !s_eof) fprintf(stderr, "[MSU-1] underrun: wanted %d, had %d\n", (int)missing, (int)take);
    if (s_eof && s_wr.load() == s_rd.load()) g.playing = false;
    for (uint32_t i = have + take; i < (uint32_t)needed; i++) s_mix_buf[2 * i] = s_mix_buf[2 * i + 1] = 0;
  }
  int vol = g.volume;
  if (vol) {
    for (int i = 0; i < frames; i++) {
      double pos = i * step + s_mix_phase;
      int64_t m = (int64_t)pos;
      double frac = pos - (double)m;
      int64_t i0 = m < needed - 1 ? m : needed - 1;
      int64_t i1 = m + 1 < needed - 1 ? m + 1 : needed - 1;
      for (int ch = 0; ch < 2; ch++) {
        int a = s_mix_buf[2 * i0 + ch], b = s_mix_buf[2 * i1 + ch];
        int val = (int)(a + (b - a) * frac);
        int o = out[2 * i + ch] + vol * val / 255;
        out[2 * i + ch] = (int16_t)(o < -32768 ? -32768 : o > 32767 ? 32767 : o);
      }
    }
  }
  double end = frames * step + s_mix_phase;
  int64_t used = (int64_t)end;
  if (used > needed) used = needed;
  uint32_t carry = (uint32_t)(needed - used);
  if (carry > kMaxCarry) carry = kMaxCarry;
  for (uint32_t i = 0; i < carry; i++) {
    s_mix_carry[2 * i] = s_mix_buf[2 * (used + i)];
    s_mix_carry[2 * i + 1] = s_mix_buf[2 * (used + i) + 1];
  }
  s_mix_carry_count = carry;
  s_mix_phase = end - (double)used;
}
