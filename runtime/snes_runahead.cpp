// Rollback blocks, the execution residue and run-ahead (see the header).
//
// Rollback block layout, one caller-owned memory block:
//   snapshot (n) | game extra (e) | e as u32 | residue (kRtlResidueSize)
// A reader finds the residue in the last kRtlResidueSize bytes and e
// before it. Blocks live in memory only; no file holds one.
//
// All-or-nothing: the residue's magic, the extra length and the whole
// snapshot are checked before anything is loaded. When the game has extra
// rollback bytes, whose loader may refuse after the snapshot went in, the
// state before the rollback is kept in a backup block and put back.
#include "runtime/snes_runahead.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/state_stream.h"
#include "runtime/common_rtl_state.h"
#include "runtime/common_rtl_state_le.h"

const RtlRollbackHooks *rtl_rollback_runtime_hooks(void);  // snes_runahead_runtime.cpp

static const RtlRollbackHooks *s_hooks;

void RtlRollbackSetHooks(const RtlRollbackHooks *hooks) { s_hooks = hooks; }

const RtlRollbackHooks *RtlRollbackGetHooks(void) { return s_hooks ? s_hooks : rtl_rollback_runtime_hooks(); }

static bool present(const RtlRollbackHooks *h) { return h->machine_present && h->machine_present(); }
static void lock(const RtlRollbackHooks *h) {
  if (h->lock) h->lock();
}
static void unlock(const RtlRollbackHooks *h) {
  if (h->unlock) h->unlock();
}

// ---------------------------------------------------------------------------
// Residue

static const uint8_t *s_rb_block;

const uint8_t *rtl_rb_block_in_use(void) { return s_rb_block; }

void rtl_rb_residue_capture(uint8_t *r) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  if (!h->residue_capture || !h->residue_capture_writes_all) memset(r, 0, kRtlResidueSize);
  memcpy(r, "RBRS", 4);
  rtl_le32_put(r + 4, kRtlResidueVersion);
  if (h->residue_capture) h->residue_capture(r);
}

void rtl_rb_residue_apply(const uint8_t *r) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  if (h->residue_apply) h->residue_apply(r);
}

static bool residue_valid(const uint8_t *r) { return memcmp(r, "RBRS", 4) == 0 && rtl_le32_get(r + 4) == kRtlResidueVersion; }

// ---------------------------------------------------------------------------
// Rollback blocks

size_t RtlRollbackSnapshotBound(void) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  size_t n = (size_t)kRtlRollbackSnapshotMax + kRtlRollbackTail;
  if (h->extra_bound) n += h->extra_bound();
  return n;
}

size_t RtlRollbackSaveToMemory(void *block, size_t cap) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  if (!block || !present(h)) return 0;
  uint8_t *b = (uint8_t *)block;
  size_t n = RtlSaveSnapshotToMemory(b, cap);
  if (n == 0 || cap < n + kRtlRollbackTail) return 0;
  uint32_t e = 0;
  if (h->extra_save) {
    size_t r = h->extra_save(b + n, cap - n - kRtlRollbackTail);
    if (r == 0 || r > cap - n - kRtlRollbackTail) return 0;
    e = (uint32_t)r;
    n += e;
  }
  rtl_le32_put(b + n, e);
  lock(h);
  s_rb_block = b;
  rtl_rb_residue_capture(b + n + 4);
  s_rb_block = nullptr;
  unlock(h);
  return n + kRtlRollbackTail;
}

// The state before a rollback whose game part may refuse.
static uint8_t *s_backup;
static size_t s_backup_cap;

static uint8_t s_ring[kRtlDspRingSnapshotSize];

// Loads a block; false when the game's extra part refused (the snapshot is
// then loaded, the residue is not). `checked`: RtlCheckSnapshot has just
// passed the snapshot.
static bool rollback_apply(const RtlRollbackHooks *h, const uint8_t *b, size_t snap_len, uint32_t e,
                           const uint8_t *residue, bool checked) {
  if (!(checked ? rtl_load_checked_snapshot_memory(b, snap_len, false) : rtl_load_snapshot_memory(b, snap_len, false)))
    return false;
  if (e && h->extra_load && !h->extra_load(b + snap_len, e)) return false;
  lock(h);
  s_rb_block = b;
  rtl_rb_residue_apply(residue);
  s_rb_block = nullptr;
  unlock(h);
  return true;
}

bool RtlRollbackLoadFromMemory(const void *block, size_t len) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  if (!block || !present(h) || len <= (size_t)kRtlRollbackTail) return false;
  const uint8_t *b = (const uint8_t *)block;
  const uint8_t *residue = b + len - kRtlResidueSize;
  if (!residue_valid(residue)) return false;
  uint32_t e = rtl_le32_get(residue - 4);
  if (e > len - kRtlRollbackTail) return false;
  size_t snap_len = len - e - kRtlRollbackTail;
  char why[256];
  if (!RtlCheckSnapshot(b, snap_len, why, sizeof why)) {
    printf("[saves] rollback point refused: %s\n", why);
    return false;
  }
  // A game part that can refuse needs the present state kept first.
  size_t backup_len = 0;
  if (e && h->extra_load) {
    size_t need = RtlRollbackSnapshotBound();
    if (s_backup_cap < need) {
      uint8_t *p = (uint8_t *)realloc(s_backup, need);
      if (p) {
        s_backup = p;
        s_backup_cap = need;
      }
    }
    if (s_backup_cap >= need) backup_len = RtlRollbackSaveToMemory(s_backup, s_backup_cap);
    if (!backup_len) {
      printf("[saves] rollback refused: no room to keep the present state\n");
      return false;
    }
  }
  // Samples already produced but not yet played survive the rollback.
  if (h->keep_ring) {
    h->keep_ring(true);
  } else {
    lock(h);
    if (h->ring_save) h->ring_save(s_ring);
    unlock(h);
  }
  bool ok = rollback_apply(h, b, snap_len, e, residue, true);
  if (!ok && backup_len) {
    const uint8_t *br = s_backup + backup_len - kRtlResidueSize;
    uint32_t be = rtl_le32_get(br - 4);
    if (!rollback_apply(h, s_backup, backup_len - be - kRtlRollbackTail, be, br, false))
      printf("[saves] rollback: the present state could not be put back\n");
  }
  if (h->keep_ring) {
    h->keep_ring(false);
  } else {
    lock(h);
    if (h->ring_restore) h->ring_restore(s_ring);
    unlock(h);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Residue through a stream

static uint8_t s_stream_residue[kRtlResidueSize];
static bool s_stream_residue_valid;

bool RtlSaveExecutionState(StateStream *s) {
  if (!s) return false;
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  static uint8_t r[kRtlResidueSize];
  lock(h);
  rtl_rb_residue_capture(r);
  unlock(h);
  memset(r + 0x20, 0, 8);  // the RAM pointer of the CPU state means nothing in a stream
  uint8_t len[4];
  rtl_le32_put(len, kRtlResidueSize);
  state_stream_xfer(s, len, 4);
  state_stream_xfer(s, r, kRtlResidueSize);
  if (h->cx4_clock_saveload) h->cx4_clock_saveload(s);
  return true;
}

bool RtlLoadExecutionState(StateStream *s) {
  s_stream_residue_valid = false;
  if (!s) return false;
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  uint8_t len[4] = {};
  state_stream_xfer(s, len, 4);
  if (rtl_le32_get(len) != kRtlResidueSize) return false;
  state_stream_xfer(s, s_stream_residue, kRtlResidueSize);
  if (h->cx4_clock_saveload) h->cx4_clock_saveload(s);
  s_stream_residue_valid = residue_valid(s_stream_residue);
  return s_stream_residue_valid;
}

void RtlApplyExecutionState(void) {
  if (!s_stream_residue_valid) return;
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  lock(h);
  rtl_rb_residue_apply(s_stream_residue);
  unlock(h);
  s_stream_residue_valid = false;
}

// ---------------------------------------------------------------------------
// Run-ahead

static int s_frames;
static SnesRunaheadCapture *s_capture;
static void *s_capture_ctx;
static uint8_t *s_block;
static size_t s_block_cap;
static int s_unrewindable;
static bool s_warned_no_buffer;
static bool s_warned_no_capture;

// The hidden frames of the last pass, oldest first from s_kept_head: each
// one's rollback block (after its draw pass) and the samples it produced.
// s_block then holds the machine that pass left (s_left_len bytes).
enum { kKeptSamples = 8192 };
struct KeptFrame {
  uint8_t *block;
  size_t cap, len;
  int16_t *audio;
  uint32_t samples;
  bool repeatable;
  // Every sample found the output ring full and nobody read from it; the
  // read cursor it left.
  bool deaf;
  uint64_t read;
};
static KeptFrame s_kept[kSnesRunaheadMaxFrames];
static int s_kept_head;
static int s_kept_count;  // 0: nothing kept; else the run-ahead count kept for
static uint32_t s_kept_input;
static size_t s_left_len;
static uint8_t *s_probe;
static size_t s_probe_cap;
static SnesRunaheadStats s_stats;
// Keeping costs a rollback block per hidden frame. After two whole passes in
// a row whose kept frames the next input did not match, nothing is kept
// until an input is held for two frames again.
static uint32_t s_last_input;
static int s_missed;

static void forget_kept(void) { s_kept_count = 0; }

static void set_frames_quiet(int n) {
  s_frames = n;
  forget_kept();
  s_missed = 0;
}

void snes_runahead_set_frames(int n) {
  if (n < 0) n = 0;
  if (n > kSnesRunaheadMaxFrames) n = kSnesRunaheadMaxFrames;
  if (n == s_frames) return;
  set_frames_quiet(n);
  fprintf(stderr, "[runahead] %d frame(s)%s\n", n, n > 0 ? "" : " (off)");
}

int snes_runahead_frames(void) { return s_frames; }

void snes_runahead_configure(void) {
  const char *v = getenv("ZORVANE_RUNAHEAD");
  if (!v || !*v) return;
  snes_runahead_set_frames((int)strtol(v, nullptr, 10));
}

void snes_runahead_set_capture(SnesRunaheadCapture *cb, void *ctx) {
  s_capture = cb;
  s_capture_ctx = ctx;
}

bool snes_runahead_active(void) { return s_frames > 0 && present(RtlRollbackGetHooks()); }

SnesRunaheadStats snes_runahead_stats(void) { return s_stats; }

static void capture(int phase) {
  if (s_capture) s_capture(s_capture_ctx, phase);
}

// The draw pass of a frame that is not shown: the capture's phase 0 with
// the machine's skip-render flag up, so the lines are walked but not drawn.
static void unshown_pass(const RtlRollbackHooks *h) {
  bool skip = h->skip_render ? h->skip_render() : false;
  if (h->set_skip_render) h->set_skip_render(true);
  capture(0);
  if (h->set_skip_render) h->set_skip_render(skip);
}

static bool grow(uint8_t **p, size_t *cap, size_t size) {
  if (*p && *cap >= size) return true;
  uint8_t *q = (uint8_t *)realloc(*p, size);
  if (!q) return false;
  *p = q;
  *cap = size;
  return true;
}

// Whether the frames of a pass starting now could ever be taken as real
// ones: the hooks are there and nothing outside the machine (a mod hook,
// the MSU-1, a frame dump or trace) makes them differ from real frames.
static bool can_keep(const RtlRollbackHooks *h) {
  return h->frame_repeatable && h->frames_keepable && h->same_machine && h->audio_pending && h->audio_copy &&
         h->audio_append && h->audio_cursor && h->frames_keepable();
}

struct KeepMark {
  uint64_t cursor;
  uint32_t pending;
};

// The write cursor first: only this thread moves it, so the pending count
// taken after it gives the read cursor of that moment.
static KeepMark keep_mark(const RtlRollbackHooks *h) {
  uint64_t cursor = h->audio_cursor();
  return KeepMark{cursor, h->audio_pending()};
}

static uint64_t read_cursor(KeepMark m) { return m.cursor - m.pending; }

// Keeps the hidden frame that just ran and drew into `k`. It is repeatable
// when nothing in it differed from a real frame and its samples met the
// output ring as a real frame's would: either the ring never filled while
// it ran, or it was full all along with no audio device reading (then every
// sample was dropped, as a real frame's are while the ring stays so). A ring
// that fills part-way drops samples that a real frame, with the device
// reading at another pace, could have kept.
static bool keep(const RtlRollbackHooks *h, KeptFrame *k, KeepMark m, size_t size) {
  k->repeatable = h->frame_repeatable();
  if (!k->audio) k->audio = (int16_t *)malloc(sizeof(int16_t) * 2 * kKeptSamples);
  if (!k->audio || !grow(&k->block, &k->cap, size)) return false;
  k->samples = h->audio_copy(m.cursor, k->audio, kKeptSamples);
  KeepMark end = keep_mark(h);
  k->read = read_cursor(end);
  k->deaf = m.pending == kKeptSamples && k->samples == 0 && k->read == read_cursor(m);
  if (k->samples == UINT32_MAX || ((uint64_t)m.pending + k->samples >= kKeptSamples && !k->deaf))
    k->repeatable = false;
  k->len = RtlRollbackSaveToMemory(k->block, k->cap);
  if (k->len == 0) return false;
  s_stats.kept_blocks++;
  return true;
}

// Whether the kept frame's samples meet the output ring now as the real
// frame's would: all of them fit, or the ring is still full and unread
// since the kept frame ran.
static bool ring_agrees(const RtlRollbackHooks *h, const KeptFrame &k) {
  KeepMark now = keep_mark(h);
  if (k.deaf) return now.pending == kKeptSamples && read_cursor(now) == k.read;
  return (uint64_t)now.pending + k.samples < kKeptSamples;
}

// The pass that takes the oldest kept frame as the real one; false (nothing
// changed) when it cannot.
static bool run_kept(const RtlRollbackHooks *h, uint32_t input, size_t size) {
  KeptFrame &next = s_kept[s_kept_head];
  int count = s_frames;
  if (s_kept_count != count || s_kept_input != input || !next.repeatable || !s_left_len) return false;
  if (!ring_agrees(h, next)) return false;
  // The machine must be the one the last pass left: the host, a mod or a
  // tool may have loaded, reset or written it since.
  if (!grow(&s_probe, &s_probe_cap, size)) return false;
  size_t n = RtlRollbackSaveToMemory(s_probe, s_probe_cap);
  if (n != s_left_len || !h->same_machine(s_probe, s_block, n)) {
    // Written since without a page mark, or loaded: whatever it was, the
    // next pass copies every memory whole.
    state_stream_track_buffer(nullptr);
    return false;
  }
  KeptFrame &last = s_kept[(s_kept_head + count - 1) % count];
  uint64_t real_cursor = h->audio_cursor();
  h->audio_append(next.audio, next.samples);  // the real frame's samples
  uint64_t cursor = h->audio_cursor();
  bool skip = h->skip_render ? h->skip_render() : false;
  if (h->set_speculative) h->set_speculative(true);
  if (!RtlRollbackLoadFromMemory(last.block, last.len)) {
    if (h->set_speculative) h->set_speculative(false);
    if (h->audio_rewind) h->audio_rewind(real_cursor);
    return false;
  }
  // The frame after the last kept one, into the buffer of the machine the
  // last pass left, which is no longer needed.
  KeptFrame fresh = {s_block, s_block_cap, 0, nullptr, 0, false, false, 0};
  fresh.audio = next.audio;
  KeepMark m = keep_mark(h);
  if (h->set_skip_render) h->set_skip_render(false);
  h->run_frame(input);
  if (h->set_skip_render) h->set_skip_render(skip);
  capture(1);
  bool kept = keep(h, &fresh, m, size);
  if (h->set_speculative) h->set_speculative(false);
  if (h->audio_rewind) h->audio_rewind(cursor);
  // The oldest kept frame is now the machine left; the fresh one is last.
  uint8_t *left = next.block;
  size_t left_cap = next.cap, left_len = next.len;
  next.audio = nullptr;
  s_kept_head = (s_kept_head + 1) % count;
  s_kept[(s_kept_head + count - 1) % count] = fresh;
  s_block = left;
  s_block_cap = left_cap;
  s_left_len = left_len;
  if (!kept) forget_kept();
  state_stream_track_buffer(s_block);
  if (!RtlRollbackLoadFromMemory(s_block, s_left_len)) {
    fprintf(stderr, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            count);
    set_frames_quiet(0);
  }
  if (h->set_skip_render) h->set_skip_render(skip);
  s_stats.kept_frames++;
  return true;
}

int snes_runahead_run_frame(uint32_t input) {
  const RtlRollbackHooks *h = RtlRollbackGetHooks();
  if (s_frames == 0 || !present(h)) return 0;
  if (!s_capture) {
    if (!s_warned_no_capture) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned_no_capture = true;
    set_frames_quiet(0);
    return 0;
  }
  size_t size = RtlRollbackSnapshotBound();
  bool held = input == s_last_input;
  s_last_input = input;
  if (s_kept_count && size && can_keep(h) && run_kept(h, input, size)) {
    s_missed = 0;
    return 1;
  }
  if (s_kept_count && s_missed < 2) s_missed++;
  forget_kept();
  h->run_frame(input);
  if (h->extra_bound && h->extra_bound() == 0) {
    if (++s_unrewindable == 120) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      set_frames_quiet(0);
    }
    capture(1);
    return 1;
  }
  s_unrewindable = 0;
  if (size && (!s_block || s_block_cap < size)) {
    if (grow(&s_block, &s_block_cap, size)) fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", size);
  }
  if (size == 0 || !s_block || s_block_cap < size) {
    if (!s_warned_no_buffer) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned_no_buffer = true;
    capture(1);
    return 1;
  }
  bool skip = h->skip_render ? h->skip_render() : false;
  // The real frame is not shown: its draw pass runs for what it leaves
  // behind (line interrupts, HDMA, sprite flags and history) without
  // drawing a line.
  unshown_pass(h);
  // The machine is saved into and loaded from s_block alone, so only the
  // memory pages written in between are copied.
  state_stream_track_buffer(s_block);
  size_t n = RtlRollbackSaveToMemory(s_block, s_block_cap);
  if (n == 0) {
    if (h->set_skip_render) h->set_skip_render(skip);
    capture(1);
    return 1;
  }
  int32_t frame = h->frame_counter ? h->frame_counter() : 0;
  uint64_t cursor = h->audio_cursor ? h->audio_cursor() : 0;
  bool keeping = can_keep(h) && (held || s_missed < 2);
  if (h->set_speculative) h->set_speculative(true);
  int count = s_frames;
  for (int i = 1; i <= count; i++) {
    KeepMark m = keeping ? keep_mark(h) : KeepMark{};
    if (h->set_skip_render) h->set_skip_render(i < count);
    h->run_frame(input);
    if (i < count) {
      unshown_pass(h);  // as the real frame's, for the next hidden one
    } else {
      if (h->set_skip_render) h->set_skip_render(skip);
      capture(1);
    }
    if (keeping && !keep(h, &s_kept[i - 1], m, size)) keeping = false;
  }
  if (h->set_speculative) h->set_speculative(false);
  if (h->audio_rewind) h->audio_rewind(cursor);
  if (!RtlRollbackLoadFromMemory(s_block, n)) {
    fprintf(stderr, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            count);
    set_frames_quiet(0);
    keeping = false;
  }
  if (h->set_frame_counter) h->set_frame_counter(frame);
  if (h->set_skip_render) h->set_skip_render(skip);
  if (keeping) {
    s_kept_head = 0;
    s_kept_count = count;
    s_kept_input = input;
    s_left_len = n;
  }
  s_stats.full_passes++;
  return 1;
}

void snes_runahead_shutdown(void) {
  forget_kept();
  for (KeptFrame &k : s_kept) {
    free(k.block);
    free(k.audio);
    k = KeptFrame{};
  }
  free(s_probe);
  s_probe = nullptr;
  s_probe_cap = 0;
  s_left_len = 0;
  s_stats = SnesRunaheadStats{};
  s_missed = 0;
  s_last_input = 0;
  state_stream_track_buffer(nullptr);
  free(s_block);
  s_block = nullptr;
  s_block_cap = 0;
  free(s_backup);
  s_backup = nullptr;
  s_backup_cap = 0;
}
