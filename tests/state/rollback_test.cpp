// Rollback blocks and run-ahead on a fake machine and runtime: the machine
// body holds RAM, a "mode" index field and the audio ring (as the S-DSP block
// does); the runtime keeps a frame counter, a skip-render flag, CPU
// registers that live only in the residue, and an audio producer cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl_state.h"
#include "runtime/snes_runahead.h"

namespace {

struct Fake {
  uint8_t mode;
  uint8_t ram[64];
  uint8_t ring[32];  // part of the machine body, like the S-DSP ring
  // runtime state outside the snapshot
  int32_t frame;
  uint8_t cpu[16];
  bool skip;
  bool speculative;
  uint64_t cursor;
  int gens;
};
Fake f;
std::vector<int> s_skips;  // skip flag seen by each run frame
std::vector<int> s_phases;
std::vector<int> s_phase_skips;  // skip flag seen by each capture
bool s_extra_refuses;
bool s_extra_save_fails;
uint8_t s_extra_value;

void walk(StateStream *s, uint32_t) {
  state_stream_xfer(s, &f.mode, 1);
  state_stream_xfer(s, f.ram, sizeof f.ram);
  state_stream_xfer(s, f.ring, sizeof f.ring);
}
int check(const uint8_t *body, size_t, uint32_t, char *why, size_t n) {
  if (body[0] > 7) {
    snprintf(why, n, "mode out of range");
    return 0;
  }
  return 1;
}
bool yes(void) { return true; }
void bump(void) { f.gens++; }

void res_capture(uint8_t *r) {
  memcpy(r + 8, f.cpu, sizeof f.cpu);
  memcpy(r + 0x40A8, &f.frame, 4);
}
void res_apply(const uint8_t *r) {
  memcpy(f.cpu, r + 8, sizeof f.cpu);
  memcpy(&f.frame, r + 0x40A8, 4);
}
void ring_save(uint8_t *snap) { memcpy(snap, f.ring, sizeof f.ring); }
void ring_restore(const uint8_t *snap) { memcpy(f.ring, snap, sizeof f.ring); }

void run_frame(uint32_t input) {
  s_skips.push_back(f.skip ? 1 : 0);
  f.ram[f.frame & 63] += (uint8_t)(input + 1);
  f.ring[f.frame & 31] = (uint8_t)f.frame;
  f.cpu[0]++;
  f.cursor += 534;
  f.frame++;
}
int32_t frame_counter(void) { return f.frame; }
void set_frame_counter(int32_t v) { f.frame = v; }
bool skip_render(void) { return f.skip; }
void set_skip_render(bool on) { f.skip = on; }
void set_speculative(bool on) { f.speculative = on; }
uint64_t audio_cursor(void) { return f.cursor; }
void audio_rewind(uint64_t c) { f.cursor = c; }

size_t extra_bound(void) { return 8; }
size_t extra_save(uint8_t *buf, size_t cap) {
  if (cap < 3 || s_extra_save_fails) return 0;
  buf[0] = 'X', buf[1] = s_extra_value, buf[2] = 'Y';
  return 3;
}
bool extra_load(const uint8_t *buf, size_t len) {
  if (s_extra_refuses || len != 3) return false;
  s_extra_value = buf[1];
  return true;
}

void capture_cb(void *ctx, int phase) {
  s_phases.push_back(phase);
  s_phase_skips.push_back(f.skip ? 1 : 0);
  // Phase 1 shows the picture of the machine as it is now.
  if (phase == 1) *(int32_t *)ctx = f.frame;
}

RtlStateHooks s_state;
RtlRollbackHooks s_rb;

std::string image() {
  std::string s((const char *)&f.mode, 1);
  s.append((const char *)f.ram, sizeof f.ram);
  s.append((const char *)f.ring, sizeof f.ring);
  s.append((const char *)f.cpu, sizeof f.cpu);
  s.append((const char *)&f.frame, 4);
  s.push_back((char)s_extra_value);
  return s;
}

class Rollback : public ::testing::Test {
 protected:
  std::vector<uint8_t> block_;
  int32_t shown_ = -1;
  void SetUp() override {
    memset(&f, 0, sizeof f);
    f.mode = 2;
    for (int i = 0; i < 64; i++) f.ram[i] = (uint8_t)i;
    s_skips.clear();
    s_phases.clear();
    s_phase_skips.clear();
    s_extra_refuses = false;
    s_extra_save_fails = false;
    s_extra_value = 0x10;
    s_state = RtlStateHooks{};
    s_state.machine_present = yes;
    s_state.walk = walk;
    s_state.check = check;
    s_state.bump_generation = bump;
    RtlStateSetHooks(&s_state);
    s_rb = RtlRollbackHooks{};
    s_rb.machine_present = yes;
    s_rb.residue_capture = res_capture;
    s_rb.residue_apply = res_apply;
    s_rb.ring_save = ring_save;
    s_rb.ring_restore = ring_restore;
    s_rb.run_frame = run_frame;
    s_rb.frame_counter = frame_counter;
    s_rb.set_frame_counter = set_frame_counter;
    s_rb.skip_render = skip_render;
    s_rb.set_skip_render = set_skip_render;
    s_rb.set_speculative = set_speculative;
    s_rb.audio_cursor = audio_cursor;
    s_rb.audio_rewind = audio_rewind;
    RtlRollbackSetHooks(&s_rb);
    block_.resize(RtlRollbackSnapshotBound());
    snes_runahead_set_capture(capture_cb, &shown_);
  }
  void TearDown() override {
    snes_runahead_set_frames(0);
    snes_runahead_shutdown();
    RtlRollbackSetHooks(nullptr);
    RtlStateSetHooks(nullptr);
  }
  void with_game_extra() {
    s_rb.extra_bound = extra_bound;
    s_rb.extra_save = extra_save;
    s_rb.extra_load = extra_load;
    block_.resize(RtlRollbackSnapshotBound());
  }
};

TEST_F(Rollback, BlockEndsWithResidueAndZeroExtraLength) {
  f.cpu[3] = 0x77;
  f.frame = 1234;
  size_t n = RtlRollbackSaveToMemory(block_.data(), block_.size());
  size_t snap = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_EQ(n, snap + kRtlRollbackTail);
  const uint8_t *r = block_.data() + n - kRtlResidueSize;
  EXPECT_EQ(memcmp(r, "RBRS", 4), 0);
  EXPECT_EQ(r[4], kRtlResidueVersion);
  EXPECT_EQ(r[5] | r[6] | r[7], 0);
  EXPECT_EQ(r[8 + 3], 0x77);
  uint32_t e;
  memcpy(&e, r - 4, 4);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(memcmp(block_.data(), "SLTR", 4), 0);
  // Too small a block fails.
  EXPECT_EQ(RtlRollbackSaveToMemory(block_.data(), snap + kRtlRollbackTail - 1), 0u);
  EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, block_.size()), 0u);
}

TEST_F(Rollback, LoadRestoresMachineAndResidueKeepsGenerationAndRing) {
  f.cpu[0] = 5;
  f.frame = 40;
  size_t n = RtlRollbackSaveToMemory(block_.data(), block_.size());
  ASSERT_GT(n, 0u);
  std::string saved = image();
  run_frame(3);
  run_frame(3);
  uint8_t ring_now[32];
  memcpy(ring_now, f.ring, 32);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(block_.data(), n));
  // Everything but the ring is back; the ring keeps the samples made since.
  std::string now = image();
  EXPECT_EQ(memcmp(f.ring, ring_now, 32), 0);
  memcpy(f.ring, saved.data() + 1 + 64, 32);
  EXPECT_EQ(image(), saved);
  EXPECT_EQ(f.frame, 40);
  EXPECT_EQ(f.cpu[0], 5);
  EXPECT_EQ(f.gens, 0);
}

TEST_F(Rollback, MalformedBlocksAreRefusedAndChangeNothing) {
  size_t n = RtlRollbackSaveToMemory(block_.data(), block_.size());
  ASSERT_GT(n, 0u);
  run_frame(1);
  std::string before = image();
  struct Case {
    const char *name;
    size_t len;
    size_t at;  // byte to change, from the start
    uint8_t value;
  } cases[] = {
      {"the tail alone", kRtlRollbackTail, 0, 0},
      {"the tail and one byte", kRtlRollbackTail + 1, 0, 0},
      {"residue magic", n, n - kRtlResidueSize, 'X'},
      {"residue version", n, n - kRtlResidueSize + 4, 6},
      {"extra length too big", n, n - kRtlRollbackTail, 0xFF},
      {"extra length past the snapshot", n, n - kRtlRollbackTail + 1, 0x01},
      {"snapshot index field", n, 8, 9},
      {"snapshot magic", n, 0, 'X'},
      {"cut inside the snapshot", n - 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(block_.begin(), block_.begin() + n);
    if (c.at || c.value) b[c.at] = c.value;
    if (c.len < n && c.len > kRtlRollbackTail) {
      // Keep the residue at the end of the shorter block.
      b.erase(b.begin() + (long)(n - kRtlRollbackTail - (n - c.len)), b.begin() + (long)(n - kRtlRollbackTail));
    }
    EXPECT_FALSE(RtlRollbackLoadFromMemory(b.data(), std::min(c.len, b.size())));
    EXPECT_EQ(image(), before);
  }
}

TEST_F(Rollback, GameExtraIsRoundTrippedAndItsRefusalUndoesEverything) {
  with_game_extra();
  f.cpu[0] = 9;
  s_extra_value = 0x21;
  size_t n = RtlRollbackSaveToMemory(block_.data(), block_.size());
  ASSERT_GT(n, 0u);
  uint32_t e;
  memcpy(&e, block_.data() + n - kRtlRollbackTail, 4);
  EXPECT_EQ(e, 3u);
  run_frame(2);
  s_extra_value = 0x22;
  ASSERT_TRUE(RtlRollbackLoadFromMemory(block_.data(), n));
  EXPECT_EQ(s_extra_value, 0x21);
  EXPECT_EQ(f.cpu[0], 9);
  // The game refuses: neither the snapshot nor the residue stays applied.
  run_frame(2);
  s_extra_value = 0x23;
  std::string before = image();
  s_extra_refuses = true;
  EXPECT_FALSE(RtlRollbackLoadFromMemory(block_.data(), n));
  s_extra_refuses = false;
  EXPECT_EQ(image(), before);
}

TEST_F(Rollback, SetFramesClampsAndReports) {
  struct Case {
    int in, stored;
    const char *msg;
  } cases[] = {{7, 4, "[runahead] 4 frame(s)\n"}, {4, 4, ""}, {-1, 0, "[runahead] 0 frame(s) (off)\n"},
               {2, 2, "[runahead] 2 frame(s)\n"}, {0, 0, "[runahead] 0 frame(s) (off)\n"}};
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    snes_runahead_set_frames(c.in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.msg);
    EXPECT_EQ(snes_runahead_frames(), c.stored);
  }
  setenv("ZORVANE_RUNAHEAD", "3", 1);
  snes_runahead_configure();
  EXPECT_EQ(snes_runahead_frames(), 3);
  setenv("ZORVANE_RUNAHEAD", "", 1);
  snes_runahead_configure();
  EXPECT_EQ(snes_runahead_frames(), 3);
  unsetenv("ZORVANE_RUNAHEAD");
}

TEST_F(Rollback, RunAheadTwoRunsThreeFramesShowsTheLastAndRollsBack) {
  snes_runahead_set_frames(2);
  EXPECT_TRUE(snes_runahead_active());
  f.frame = 10;
  f.cursor = 1000;
  ASSERT_EQ(snes_runahead_run_frame(4), 1);
  EXPECT_EQ(s_skips, (std::vector<int>{0, 1, 0}));
  // The draw passes of the real and the first hidden frame draw nothing;
  // only the last hidden frame's picture is drawn and shown.
  EXPECT_EQ(s_phases, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(s_phase_skips, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(shown_, 13);  // the picture of the last hidden frame
  EXPECT_EQ(f.frame, 11);
  EXPECT_EQ(f.cpu[0], 1);
  EXPECT_FALSE(f.skip);
  EXPECT_FALSE(f.speculative);
  EXPECT_EQ(f.cursor, 1534u);  // the hidden frames' audio is dropped
  // The machine is where one plain frame leaves it. The audio ring is left
  // out: its unplayed samples survive the rollback and the producer cursor
  // (checked above) drops the hidden frames' part.
  std::string ra = image();
  ra.erase(1 + 64, 32);
  memset(&f, 0, sizeof f);
  f.mode = 2;
  for (int i = 0; i < 64; i++) f.ram[i] = (uint8_t)i;
  f.frame = 10;
  run_frame(4);
  std::string plain = image();
  plain.erase(1 + 64, 32);
  EXPECT_EQ(plain, ra);
}

TEST_F(Rollback, RunAheadFallsBackWhenItCannotWork) {
  // Off: the caller runs the frame.
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  EXPECT_TRUE(s_skips.empty());
  // No capture callback: off for good.
  snes_runahead_set_frames(1);
  snes_runahead_set_capture(nullptr, nullptr);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_TRUE(s_skips.empty());
  // A game that cannot be rewound: each frame runs once, and after 120 in a
  // row run-ahead switches off.
  snes_runahead_set_capture(capture_cb, &shown_);
  snes_runahead_set_frames(3);
  s_rb.extra_bound = [] { return (size_t)0; };
  for (int i = 0; i < 119; i++) ASSERT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(snes_runahead_frames(), 3);
  EXPECT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(s_skips.size(), 120u);
  // A rollback point that cannot be loaded back: the guest stays ahead and
  // run-ahead switches off.
  s_rb.extra_bound = nullptr;
  snes_runahead_set_frames(1);
  f.mode = 9;  // the snapshot then fails its own check on the way back
  s_phases.clear();
  EXPECT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(snes_runahead_frames(), 0);  // the rollback failed: off
}

// A rollback point that cannot be taken (the game's part refuses to save):
// the real frame ran once and is shown, nothing hidden ran, and run-ahead
// stays on for the next frame.
TEST_F(Rollback, RunAheadShowsTheRealFrameWhenNoPointCanBeTaken) {
  with_game_extra();
  snes_runahead_set_frames(2);
  f.frame = 5;
  s_extra_save_fails = true;
  EXPECT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(s_skips, (std::vector<int>{0})) << "only the real frame ran";
  EXPECT_EQ(s_phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(shown_, 6) << "the real frame's picture";
  EXPECT_EQ(f.frame, 6);
  EXPECT_FALSE(f.speculative);
  EXPECT_EQ(snes_runahead_frames(), 2);
  // The next frame whose point can be taken runs ahead again.
  s_extra_save_fails = false;
  s_skips.clear();
  s_phases.clear();
  EXPECT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(s_skips, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(shown_, 9);
  EXPECT_EQ(f.frame, 7);
}

TEST_F(Rollback, ExecutionStateThroughAStream) {
  f.cpu[1] = 0x44;
  std::vector<uint8_t> buf(20000);
  StateStreamMem m;
  state_stream_mem_init(&m, buf.data(), buf.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState((StateStream *)&m));
  EXPECT_EQ(m.pos, 4u + (size_t)kRtlResidueSize);
  f.cpu[1] = 0;
  state_stream_mem_init(&m, buf.data(), m.pos, false);
  ASSERT_TRUE(RtlLoadExecutionState((StateStream *)&m));
  EXPECT_EQ(f.cpu[1], 0);  // not applied yet
  RtlApplyExecutionState();
  EXPECT_EQ(f.cpu[1], 0x44);
  f.cpu[1] = 1;
  RtlApplyExecutionState();  // applies once
  EXPECT_EQ(f.cpu[1], 1);
  buf[0] = 0;
  state_stream_mem_init(&m, buf.data(), 20000, false);
  EXPECT_FALSE(RtlLoadExecutionState((StateStream *)&m));
}

}  // namespace
