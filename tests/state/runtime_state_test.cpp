// Save states, rollback and run-ahead through the real runtime: the game
// frame driver runs the project's input-reacting test ROM
// (tests/roms/state_input.s) with RtlRunFrame, snapshots walk g_snes, the
// residue carries g_cpu and the runtime's clocks, and the game block carries
// the resume point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game/qov_game.h"
#include "host/crc32.h"
#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "mods/mod_audio.h"
#include "mods/mod_runtime.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/input_script.h"
#include "runtime/interp_bridge.h"
#include "runtime/snes_runahead.h"
#include "runtime/zoveve_hw.h"
#include "tests/state/runahead_check.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = test_game_info("stateinput");

const int kPitch = 256;
std::vector<uint32_t> s_pixels(kPitch * 240);

std::vector<uint32_t> draw() {
  PpuBeginDrawing(g_ppu, s_pixels.data(), kPitch * 4, 1);
  GameDrawPpuFrame();
  return std::vector<uint32_t>(s_pixels.begin(), s_pixels.begin() + kPitch * 224);
}

uint32_t wram_crc() { return crc32_compute(g_ram, sizeof g_ram); }

// Work RAM without the stack page: a snapshot file carries no execution
// residue, so after loading one the frame's interrupts may land a few
// cycles apart, which leaves other return addresses in dead stack bytes.
uint32_t wram_crc_no_stack() {
  uint32_t c = crc32_update(0xFFFFFFFFu, g_ram, 0x1F00);
  return ~crc32_update(c, g_ram + 0x2000, sizeof g_ram - 0x2000);
}

// Pad 1 in the runtime order (B Y Select Start Up Down Left Right A X L R),
// held for six frames at a time; bit 30 marks player 1 present.
uint32_t input_at(int t) {
  static const uint16_t kPads[] = {0x000, 0x080, 0x001, 0x100, 0x081, 0xC00, 0x010, 0x3FF};
  return kPads[(t / 6) % 8] | 1u << 30;
}

// The machine is made once per process and reset for each test.
void start() {
  static bool s_made;
  if (!s_made) {
    std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/state_input.sfc");
    ASSERT_FALSE(rom.empty());
    RtlRegisterGame(&kGame);
    ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
    s_made = true;
  }
  RtlReset(1);
  GameSessionReset();
}

// The frame's samples are consumed, as the host's audio device would.
void drain_audio() {
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  RtlApuLock();
  if (dsp) dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

// The whole rollback block (machine snapshot, game extra, residue) with
// the meaningless bytes blanked: what the real timeline is, byte for byte.
uint32_t block_crc() {
  static std::vector<uint8_t> b;
  b.resize(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(b.data(), b.size());
  if (!n) return 0;
  rtl_rb_block_blank_noise(b.data(), n);
  drain_audio();
  return crc32_compute(b.data(), n);
}

void plain_frame(uint32_t input) { RtlRunFrame(input); }
int32_t frame_counter() { return snes_frame_counter; }
const RunAheadDriver kDriver = {input_at, plain_frame, frame_counter, block_crc, draw};

class RuntimeRunAhead : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    snes_runahead_set_frames(0);
    snes_runahead_shutdown();
  }
};

const int kFramesRun = 48;

TEST_P(RuntimeRunAhead, SameWramAndPictureFrameByFrame) {
  int k = GetParam();
  start();
  // Both runs start from the same rollback point (a console reset is not
  // guaranteed to repeat the first frames exactly).
  drain_audio();
  std::vector<uint8_t> origin(RtlRollbackSnapshotBound());
  size_t origin_len = RtlRollbackSaveToMemory(origin.data(), origin.size());
  ASSERT_GT(origin_len, 0u);
  std::vector<uint32_t> crc;
  std::vector<std::vector<uint32_t>> pic;
  for (int t = 0; t < kFramesRun + 4; t++) {
    RtlRunFrame(input_at(t));
    pic.push_back(draw());
    crc.push_back(block_crc());
  }
  EXPECT_NE(crc[20], crc[21]);
  EXPECT_NE(pic[20], pic[21]) << "the picture does not move";

  ASSERT_TRUE(RtlRollbackLoadFromMemory(origin.data(), origin_len));
  uint64_t gen = RtlStateGeneration();
  uint64_t kept = 0;
  ASSERT_NO_FATAL_FAILURE(runahead_check_frames(&kDriver, k, kFramesRun, crc, pic, &kept));
  EXPECT_EQ(RtlStateGeneration(), gen);  // rollbacks are no state jumps
  // Every real frame whose input is its predecessor's takes the kept hidden
  // frame; the first frame and those where the input changes run whole.
  uint64_t held = 0;
  for (int t = 1; t < kFramesRun; t++) held += input_at(t) == input_at(t - 1);
  EXPECT_EQ(kept, k ? held : 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, RuntimeRunAhead, ::testing::Values(0, 1, 2, 3, 4));

// A held input with something happening between the real frames, the same
// in the plain run and with run-ahead 2, from the same rollback point: every
// real frame must leave the plain run's rollback block. Returns, for each
// real frame, whether it was a kept hidden frame. Without `drain` no audio
// device takes the samples, so the output ring fills.
std::vector<bool> held_input_run(int frames, void (*between)(int t), bool drain,
                                 std::vector<uint32_t> *pending = nullptr) {
  const uint32_t input = 0x081u | 1u << 30;
  start();
  drain_audio();
  std::vector<uint8_t> origin(RtlRollbackSnapshotBound());
  size_t origin_len = RtlRollbackSaveToMemory(origin.data(), origin.size());
  EXPECT_GT(origin_len, 0u);
  std::vector<uint8_t> b(RtlRollbackSnapshotBound());
  auto block = [&]() {
    size_t n = RtlRollbackSaveToMemory(b.data(), b.size());
    EXPECT_GT(n, 0u);
    rtl_rb_block_blank_noise(b.data(), n);
    if (drain) drain_audio();
    return std::vector<uint8_t>(b.begin(), b.begin() + (long)n);
  };
  std::vector<std::vector<uint8_t>> plain;
  for (int t = 0; t < frames; t++) {
    RtlRunFrame(input);
    draw();
    if (between) between(t);
    plain.push_back(block());
  }
  EXPECT_TRUE(RtlRollbackLoadFromMemory(origin.data(), origin_len));
  drain_audio();  // a rollback keeps the live ring: the plain run's samples
  struct Unhook {
    ~Unhook() {
      snes_runahead_set_capture(nullptr, nullptr);
      snes_runahead_set_frames(0);
      snes_runahead_shutdown();
    }
  } unhook;
  snes_runahead_set_capture([](void *, int) { draw(); }, nullptr);
  snes_runahead_set_frames(2);
  std::vector<bool> kept;
  for (int t = 0; t < frames; t++) {
    uint64_t before = snes_runahead_stats().kept_frames;
    EXPECT_TRUE(snes_runahead_run_frame(input));
    kept.push_back(snes_runahead_stats().kept_frames != before);
    if (pending) pending->push_back(dsp_available(g_snes->apu->dsp));
    if (between) between(t);
    EXPECT_TRUE(block() == plain[t]) << "real frame " << t;
  }
  return kept;
}

// High work RAM the test program never touches.
const uint32_t kPokeAt = 0x1F800;

TEST(RuntimeRunAheadKept, HeldInputShowsKeptFramesAfterTheFirst) {
  std::vector<bool> kept = held_input_run(24, nullptr, true);
  ASSERT_EQ(kept.size(), 24u);
  EXPECT_FALSE(kept[0]);
  for (int t = 1; t < 24; t++) EXPECT_TRUE(kept[t]) << "real frame " << t;
}

// A write into the machine between frames (a cheat, a tool, a state load)
// leaves it other than the last pass left it: the next pass runs whole.
TEST(RuntimeRunAheadKept, AMachineWrittenBetweenFramesRunsTheNextPassWhole) {
  std::vector<bool> kept = held_input_run(24, [](int t) {
    if (t == 10) {
      g_ram[kPokeAt] ^= 0x5A;
      cpu_mark_wram(kPokeAt);  // as every writer of work RAM does
    }
  }, true);
  ASSERT_EQ(kept.size(), 24u);
  for (int t = 1; t < 24; t++) EXPECT_EQ(kept[t], t != 11) << "real frame " << t;
}

// A store that skips the page mark (a tool poking memory by hand) is seen
// by the kept-frame probe, and the pass it forces copies every memory
// whole: no later page copy finds the block stale.
TEST(RuntimeRunAheadKept, AnUnmarkedWriteBetweenFramesLeavesNoStalePage) {
  state_stream_check_pages(true);
  const uint64_t unmarked = state_stream_page_mismatches();
  std::vector<bool> kept = held_input_run(24, [](int t) {
    if (t == 10) g_ram[kPokeAt] ^= 0x5A;
  }, true);
  state_stream_check_pages(false);
  ASSERT_EQ(kept.size(), 24u);
  for (int t = 1; t < 24; t++) EXPECT_EQ(kept[t], t != 11) << "real frame " << t;
  EXPECT_EQ(state_stream_page_mismatches() - unmarked, 0u);
}

// A mod's frame callback belongs to real frames only, and its input filter
// and sound-port filter keep state of their own: no hidden frame is taken
// as a real one while any of them is registered, whether or not it acts.
TEST(RuntimeRunAheadKept, AModHookKeepsEveryPassWhole) {
  static int calls;
  const struct {
    const char *name;
    bool (*add)(void);
  } hooks[] = {
      {"frame callback", [] { return snes_mod_register_frame_callback([] { calls++; }) != 0; }},
      {"input filter", [] { return snes_mod_register_input_filter([](uint32_t w) { return calls++, w; }) != 0; }},
      {"APU write filter", [] {
         return snes_mod_register_apu_write_callback([](uint16_t, uint8_t) { return calls++, 0; }) != 0;
       }},
  };
  for (const auto &hook : hooks) {
    SCOPED_TRACE(hook.name);
    ASSERT_TRUE(test_mods_clear_hooks());
    calls = 0;
    ASSERT_TRUE(hook.add());
    // Nor is a rollback block saved for a hidden frame that cannot be taken
    // (the counts start from 0 with each run and end with it).
    static uint64_t blocks;
    blocks = 1;
    std::vector<bool> kept = held_input_run(12, [](int t) {
      if (t == 11) blocks = snes_runahead_stats().kept_blocks;
    }, true);
    EXPECT_EQ(blocks, 0u);
    EXPECT_TRUE(test_mods_clear_hooks());
    for (int t = 0; t < 12; t++) EXPECT_FALSE(kept[t]) << "real frame " << t;
  }
}

// A hook that comes between two real frames (a cheat switched on from the
// settings) is not in the hidden frames the last pass kept: from the next
// real frame on, each pass runs whole until it is gone again.
int s_hook_calls;
void CheatWrite(void) {
  s_hook_calls++;
  g_ram[kPokeAt + 1]++;
  cpu_mark_wram(kPokeAt + 1);
}
uint32_t Remap(uint32_t w) {
  s_hook_calls++;
  return w ^ 0x001u;
}

TEST(RuntimeRunAheadKept, AHookRegisteredBetweenFramesIsNotSkipped) {
  static void (*on)(void);
  static void (*off)(void);
  const struct {
    const char *name;
    void (*add)(void), (*remove)(void);
  } hooks[] = {
      {"frame callback", [] { snes_mod_register_frame_callback(CheatWrite); },
       [] { EXPECT_EQ(snes_mod_remove_frame_callback(CheatWrite), 1); }},
      {"input filter", [] { snes_mod_register_input_filter(Remap); },
       [] { EXPECT_EQ(snes_mod_remove_input_filter(Remap), 1); }},
  };
  for (const auto &hook : hooks) {
    SCOPED_TRACE(hook.name);
    ASSERT_TRUE(test_mods_clear_hooks());
    on = hook.add;
    off = hook.remove;
    s_hook_calls = 0;
    static std::vector<int> calls_at_end;  // after the plain run, after the other
    calls_at_end.clear();
    // Registered after real frame 10, removed after 16, in both runs.
    std::vector<bool> kept = held_input_run(24, [](int t) {
      if (t == 10) on();
      if (t == 16) off();
      if (t == 23) calls_at_end.push_back(s_hook_calls);
    }, true);
    ASSERT_EQ(calls_at_end.size(), 2u);
    EXPECT_GT(calls_at_end[0], 0);
    // Hidden frames tick no frame callback: each real frame ticks it once.
    if (hook.add == hooks[0].add) EXPECT_EQ(calls_at_end[1] - calls_at_end[0], calls_at_end[0]);
    ASSERT_EQ(kept.size(), 24u);
    for (int t = 1; t < 24; t++) EXPECT_EQ(kept[t], t <= 10 || t >= 18) << "real frame " << t;
  }
  EXPECT_TRUE(test_mods_clear_hooks());
}

// With no audio device the output ring fills and then drops every sample.
// The frame in which it fills drops only some, which a real frame, with a
// device reading at another pace, might have kept: that frame is not taken
// from the kept ones. Before it and once the ring stays full, hidden frames
// meet the ring as real ones do and are taken.
TEST(RuntimeRunAheadKept, TheFrameThatFillsTheOutputRingRunsWhole) {
  const int frames = 60;
  std::vector<uint32_t> pending;
  std::vector<bool> kept = held_input_run(frames, nullptr, false, &pending);
  ASSERT_EQ(kept.size(), (size_t)frames);
  int full = -1;
  for (int t = 0; t < frames && full < 0; t++)
    if (pending[t] == (uint32_t)kDspRingFrames) full = t;
  ASSERT_GT(full, 1) << "the output ring never filled";
  ASSERT_LT(full, frames - 10);
  for (int t = 1; t < frames; t++) EXPECT_EQ(kept[t], t != full) << "real frame " << t << ", ring full at " << full;
}

// Input that changes every frame runs every pass whole: the machine goes
// into the run-ahead block and back each frame, and only the pages of
// VRAM, ARAM, work RAM and the S-DSP output ring written in between are
// copied. The same store comes between the
// frames of the plain run and of run-ahead 2, from the same rollback point;
// every real frame must leave the plain run's block, and the check that
// compares each such copy with a whole one counts the stores that did not
// mark their page.
struct PageCase {
  const char *name;
  void (*store)(bool mark);
  bool mark;
};

void vram_store(bool mark) {
  g_snes->ppu->vram[0x7E80] ^= 0x1234;
  if (mark) PpuMarkVram(g_snes->ppu, 0x7E80);
}
void aram_store(bool mark) {
  g_snes->apu->aram[0xEE10] ^= 0x5A;
  if (mark) g_snes->apu->aramDirty[0xEE10 >> kStatePageShift] = 1;
}

// A sample of the S-DSP output ring half the ring ahead of the write
// cursor: outside the samples still to be played (so no block tells it),
// and no frame of the test writes its page before the next pass.
void ring_store(bool mark) {
  Dsp *dsp = g_snes->apu->dsp;
  uint32_t slot = ((dsp->s.ring_write + kDspRingFrames / 2) % kDspRingFrames) * 2;
  dsp->s.ring[slot] ^= 0x1234;
  if (mark) state_page_mark(dsp->ring_dirty, slot * 2);
}
void wram_store(bool mark) {
  g_ram[0x1E345] ^= 0x5A;
  if (mark) cpu_mark_wram(0x1E345);
}
// Writers that cannot name their bytes forget the match instead: the next
// pass copies work RAM whole.
void hard_reset(bool) { snes_reset(g_snes, true); }
void pointer_store(bool) { *IndirPtr_Slow(0x7E2345, 0) ^= 0x5A; }

void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

class RuntimeRunAheadPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(RuntimeRunAheadPages, EveryFrameInputCopiesMarkedPagesAndTheCheckFindsUnmarkedOnes) {
  const PageCase &c = GetParam();
  const int kFrames = 20, kStoreAfter = 8;
  auto input = [](int t) { return (t % 2 ? 0x080u : 0x001u) | (uint32_t)(t & 0x30) | 1u << 30; };
  start();
  drain_audio();
  std::vector<uint8_t> origin(RtlRollbackSnapshotBound());
  size_t origin_len = RtlRollbackSaveToMemory(origin.data(), origin.size());
  ASSERT_GT(origin_len, 0u);
  std::vector<uint32_t> plain;
  for (int t = 0; t < kFrames; t++) {
    RtlRunFrame(input(t));
    draw();
    if (c.store && t == kStoreAfter) c.store(true);
    plain.push_back(block_crc());
  }
  ASSERT_TRUE(RtlRollbackLoadFromMemory(origin.data(), origin_len));
  drain_audio();
  struct Unhook {
    ~Unhook() {
      state_stream_check_pages(false);
      snes_runahead_set_capture(nullptr, nullptr);
      snes_runahead_set_frames(0);
      snes_runahead_shutdown();
    }
  } unhook;
  state_stream_check_pages(true);
  snes_runahead_set_capture([](void *, int) { draw(); }, nullptr);
  snes_runahead_set_frames(2);
  const uint64_t unmarked = state_stream_page_mismatches();
  uint64_t copied0, skipped0;
  state_stream_page_counts(&copied0, &skipped0);
  const SnesRunaheadStats s0 = snes_runahead_stats();
  for (int t = 0; t < kFrames; t++) {
    ASSERT_TRUE(snes_runahead_run_frame(input(t)));
    if (c.store && t == kStoreAfter) c.store(c.mark);
    // The block is taken into a buffer of its own, which leaves the
    // run-ahead block's match alone.
    EXPECT_EQ(block_crc(), plain[t]) << "real frame " << t;
  }
  EXPECT_EQ(snes_runahead_stats().full_passes - s0.full_passes, (uint64_t)kFrames);
  uint64_t copied, skipped;
  state_stream_page_counts(&copied, &skipped);
  // VRAM and ARAM are 256 pages each and work RAM 512; each pass saves and
  // loads them once, the first pass whole.
  EXPECT_GT(skipped - skipped0, (uint64_t)(kFrames - 2) * 2 * 1024 * 3 / 4) << "most pages were left as they were";
  EXPECT_EQ(state_stream_page_mismatches() - unmarked, c.store && !c.mark ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RuntimeRunAheadPages,
                         ::testing::Values(PageCase{"Nothing", nullptr, true}, PageCase{"VramMarked", vram_store, true},
                                           PageCase{"AramMarked", aram_store, true},
                                           PageCase{"VramUnmarked", vram_store, false},
                                           PageCase{"AramUnmarked", aram_store, false},
                                           PageCase{"RingMarked", ring_store, true},
                                           PageCase{"RingUnmarked", ring_store, false},
                                           PageCase{"WramMarked", wram_store, true},
                                           PageCase{"WramUnmarked", wram_store, false},
                                           PageCase{"HardReset", hard_reset, true},
                                           PageCase{"CompiledCodePointer", pointer_store, true}),
                         [](const ::testing::TestParamInfo<PageCase> &i) { return std::string(i.param.name); });

// Every way into work RAM marks the pages it writes (and nothing else): the
// bus's byte and word writes in each bank form, the WRAM port and a DMA into
// work RAM, a script's pokes, the game layer's setters and the compiled
// code's block copy.
struct WramWriter {
  const char *name;
  void (*write)(void);
  std::vector<uint32_t> pages;  // offset >> 8 of every page written
};

void PrintTo(const WramWriter &w, std::ostream *os) { *os << w.name; }

class RuntimeWramMarks : public ::testing::TestWithParam<WramWriter> {};

TEST_P(RuntimeWramMarks, TheWrittenPagesAreMarked) {
  const WramWriter &w = GetParam();
  start();
  bridge_bus_read(&g_cpu, 0x7E0000);  // the page map is current: the bus takes its fast paths
  ASSERT_EQ(g_cpu_read_map_gen, g_cart_map_generation);
  memset(g_snes->wramDirty, 0, sizeof g_snes->wramDirty);
  w.write();
  std::vector<uint32_t> marked;
  for (uint32_t p = 0; p < sizeof g_snes->wramDirty; p++)
    if (g_snes->wramDirty[p]) marked.push_back(p);
  EXPECT_EQ(marked, w.pages);
}

void script_pokes() {
  InputScript sc;
  const char text[] = "poke 1FEFF 1122\n";
  ParseScriptText(&sc, text, sizeof text - 1, "marks");
  ScriptBeforeFrame(&sc, g_ram, nullptr);
}

// A 16-bit store across a page edge, by the interpreter: REP #$20,
// LDA #$1234, STA $7E12FF, WAI from $7E:3000.
void interpreted_word_store() {
  static const uint8_t kCode[] = {0xC2, 0x20, 0xA9, 0x34, 0x12, 0x8F, 0xFF, 0x12, 0x7E, 0xCB};
  memcpy(g_ram + 0x3000, kCode, sizeof kCode);
  memset(g_snes->wramDirty, 0, sizeof g_snes->wramDirty);
  g_cpu.E = 0;
  g_cpu.I = 1;
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E3000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(g_ram[0x12FF] | g_ram[0x1300] << 8, 0x1234);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RuntimeWramMarks,
    ::testing::Values(
        WramWriter{"BusByteBank7E", [] { bridge_bus_write(&g_cpu, 0x7E1234, 1); }, {0x12}},
        WramWriter{"BusByteBank7F", [] { bridge_bus_write(&g_cpu, 0x7F1234, 1); }, {0x112}},
        WramWriter{"BusByteLowMirror", [] { bridge_bus_write(&g_cpu, 0x801FF0, 1); }, {0x1F}},
        WramWriter{"InterpretedWordAcrossAPage", interpreted_word_store, {0x12, 0x13}},
        WramWriter{"CpuByteBank7F", [] { cpu_write8(&g_cpu, 0x7F, 0xFFFF, 1); }, {0x1FF}},
        WramWriter{"CpuWordAcrossAPage", [] { cpu_write16(&g_cpu, 0x7E, 0x12FF, 0x1234); }, {0x12, 0x13}},
        WramWriter{"CpuWordAtTheMirrorsEnd", [] { cpu_write16(&g_cpu, 0x00, 0x1FFF, 0x1234); }, {0x1F}},
        WramWriter{"WramPort",
                   [] {
                     cpu_write8(&g_cpu, 0x00, 0x2181, 0xFF);
                     cpu_write8(&g_cpu, 0x00, 0x2182, 0x20);
                     cpu_write8(&g_cpu, 0x00, 0x2183, 0x01);
                     cpu_write8(&g_cpu, 0x00, 0x2180, 1);
                     cpu_write8(&g_cpu, 0x00, 0x2180, 2);
                   },
                   {0x120, 0x121}},
        WramWriter{"MachineBus", [] { snes_write(g_snes, 0x7F0010, 1), snes_write(g_snes, 0x000210, 1); }, {0x02, 0x100}},
        WramWriter{"DmaFromTheBBus",
                   [] {
                     const uint8_t regs[] = {0x80, 0x34, 0xFF, 0x45, 0x7E, 0x02, 0x00};  // B->A, $2134 to $7E:45FF
                     for (int i = 0; i < 7; i++) cpu_write8(&g_cpu, 0x00, (uint16_t)(0x4300 + i), regs[i]);
                     cpu_write8(&g_cpu, 0x00, 0x420B, 0x01);
                   },
                   {0x45, 0x46}},
        WramWriter{"ScriptPokes", script_pokes, {0x1FE, 0x1FF}},
        WramWriter{"GameSetter", [] { QovSetRam16(0x7E03FF, 0xABCD); }, {0x03, 0x04}},
        WramWriter{"CompiledBlockCopy", [] { MemCpy(g_ram + 0x5F0, g_ram, 0x220); }, {0x05, 0x06, 0x07, 0x08}}),
    [](const ::testing::TestParamInfo<WramWriter> &i) { return std::string(i.param.name); });

// Mod sounds: a rollback leaves the voices of real frames playing (no new
// reset generation), a real state load stops them.
TEST(RuntimeState, RollbackKeepsModVoicesAndAStateLoadStopsThem) {
  start();
  for (int t = 0; t < 4; t++) RtlRunFrame(input_at(t));
  std::vector<uint8_t> block(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(block.data(), block.size());
  ASSERT_GT(n, 0u);
  std::vector<uint8_t> snap(block.size());
  size_t sn = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(sn, 0u);
  uint32_t gen = snes_mod_audio_reset_generation();
  for (int t = 4; t < 6; t++) RtlRunFrame(input_at(t));
  ASSERT_TRUE(RtlRollbackLoadFromMemory(block.data(), n));
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen) << "a rollback stopped the mod voices";
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), sn));
  EXPECT_NE(snes_mod_audio_reset_generation(), gen) << "a state load keeps old mod voices";
}

// The interlace field advances once per emulated frame: with run-ahead the
// real frames still alternate, and the shown picture is drawn in the field
// of the frame it predicts.
struct FieldSeen {
  std::vector<int> shown;
};
void field_capture(void *ctx, int phase) {
  if (phase == 1) ((FieldSeen *)ctx)->shown.push_back(g_ppu->fieldFlag ? 1 : 0);
}

TEST_P(RuntimeRunAhead, InterlaceFieldAlternatesOverRealFrames) {
  int k = GetParam();
  start();
  FieldSeen seen;
  snes_runahead_set_capture(field_capture, &seen);
  snes_runahead_set_frames(k);
  int f0 = g_ppu->fieldFlag ? 1 : 0;
  for (int t = 0; t < 8; t++) {
    if (!snes_runahead_run_frame(input_at(t))) {
      RtlRunFrame(input_at(t));
      field_capture(&seen, 1);
    }
    ASSERT_EQ(g_ppu->fieldFlag ? 1 : 0, f0 ^ ((t + 1) & 1)) << "real frame " << t;
    ASSERT_EQ(seen.shown.size(), (size_t)t + 1);
    EXPECT_EQ(seen.shown[t], f0 ^ ((t + 1 + k) & 1)) << "shown picture of frame " << t;
  }
  snes_runahead_set_capture(nullptr, nullptr);
}

// A slot file taken between frames loads back after the game ran on, and the
// same frames follow; the load bumps the state generation once.
TEST(RuntimeState, SlotFileReplaysTheSameFrames) {
  start();
  std::string dir = test_temp_dir("state_runtime");
  ASSERT_FALSE(dir.empty());
  RtlSetSaveRoot(dir.c_str());
  for (int t = 0; t < 30; t++) RtlRunFrame(input_at(t));
  RtlSaveLoad(1, 2);
  std::string path = dir + "/save2.sav";
  std::vector<uint8_t> file = test_read_file(path);
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(file[4], 9);
  std::vector<uint32_t> crc;
  std::vector<std::vector<uint32_t>> pic;
  for (int t = 30; t < 50; t++) {
    RtlRunFrame(input_at(t));
    crc.push_back(wram_crc_no_stack());
    pic.push_back(draw());
  }
  uint64_t gen = RtlStateGeneration();
  int32_t frame = snes_frame_counter;
  RtlSaveLoad(0, 2);
  EXPECT_EQ(RtlStateGeneration(), gen + 1);
  EXPECT_EQ(g_snes->masterClock, g_cpu.master);
  // The frame counter is runtime state, not part of the file.
  EXPECT_EQ(snes_frame_counter, frame);
  snes_frame_counter = 30;
  for (int t = 30; t < 50; t++) {
    RtlRunFrame(input_at(t));
    EXPECT_EQ(wram_crc_no_stack(), crc[(size_t)t - 30]) << t;
    EXPECT_TRUE(draw() == pic[(size_t)t - 30]) << t;
  }
  // Save, load, save: the same bytes.
  std::string again = dir + "/again.sav";
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  ASSERT_TRUE(RtlSaveSnapshot(again.c_str()));
  EXPECT_EQ(test_read_file(again), file);
  RtlSetSaveRoot(nullptr);
  test_remove_tree(dir);
}

// Rollback through the real residue: g_cpu, the frame counter and the DRAM
// refresh state come back exactly; the output ring keeps its samples.
TEST(RuntimeState, RollbackRestoresTheExecutionState) {
  start();
  for (int t = 0; t < 10; t++) RtlRunFrame(input_at(t));
  std::vector<uint8_t> block(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(block.data(), block.size());
  ASSERT_GT(n, (size_t)kRtlRollbackTail);
  EXPECT_EQ(memcmp(block.data() + n - kRtlResidueSize, "RBRS", 4), 0);
  CpuState cpu = g_cpu;
  int32_t frame = snes_frame_counter;
  uint64_t phase, charged;
  snes_refresh_state_get(&phase, &charged);
  uint32_t crc = wram_crc();
  uint64_t gen = RtlStateGeneration();
  for (int t = 10; t < 14; t++) RtlRunFrame(input_at(t));
  ASSERT_NE(wram_crc(), crc);
  Dsp *dsp = g_snes->apu->dsp;
  // The ring as the audio device left it, one sample read since the save.
  dsp_advance(dsp, 1);
  std::vector<uint8_t> ring((const uint8_t *)dsp->s.ring, (const uint8_t *)&dsp->s.ring_read + 4);
  SnesStateLayout l{};
  ASSERT_GT(snes_saveload_layout(g_snes, kRtlStateVersion, &l), 0u);
  const size_t ring_at = kRtlStateHeaderSize + l.apu + kSnesStateApuSize + offsetof(DspState, ring);
  ASSERT_NE(memcmp(block.data() + ring_at, ring.data(), ring.size()), 0);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(block.data(), n));
  EXPECT_EQ(memcmp(dsp->s.ring, ring.data(), ring.size()), 0);
  // Everything else is the block's, byte for byte.
  std::vector<uint8_t> again(block.size());
  ASSERT_EQ(RtlRollbackSaveToMemory(again.data(), again.size()), n);
  memcpy(again.data() + ring_at, block.data() + ring_at, ring.size());
  rtl_rb_block_blank_noise(again.data(), n);
  std::vector<uint8_t> want(block.begin(), block.begin() + n);
  rtl_rb_block_blank_noise(want.data(), n);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), again.begin()));
  EXPECT_EQ(memcmp(&g_cpu, &cpu, sizeof cpu), 0);
  EXPECT_EQ(snes_frame_counter, frame);
  uint64_t p2, c2;
  snes_refresh_state_get(&p2, &c2);
  EXPECT_EQ(p2, phase);
  EXPECT_EQ(c2, charged);
  EXPECT_EQ(wram_crc(), crc);
  EXPECT_EQ(RtlStateGeneration(), gen);
  // A damaged residue is refused and changes nothing.
  block[n - kRtlResidueSize] = 'X';
  for (int t = 10; t < 12; t++) RtlRunFrame(input_at(t));
  uint32_t now = wram_crc();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(block.data(), n));
  EXPECT_EQ(wram_crc(), now);
}

// States with random bytes changed in the records (not the bulk memories):
// each either loads and the game runs on, or is refused with nothing
// changed. Run under valgrind this also shows that no accepted value makes
// the machine read or write outside its tables.
TEST(RuntimeState, DamagedRecordFieldsLoadSafelyOrNotAtAll) {
  start();
  for (int t = 0; t < 12; t++) RtlRunFrame(input_at(t));
  size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> good(n);
  ASSERT_EQ(RtlSaveSnapshotToMemory(good.data(), n), n);
  SnesStateLayout l;
  snes_saveload_layout(g_snes, 9, &l);
  // Byte ranges of the body that hold record fields.
  const size_t dsp = l.apu + 65576;
  const std::pair<size_t, size_t> ranges[] = {
      {l.cpu, 24},   {l.apu + 65536, 40}, {dsp, 884},        {dsp + 33652, 12}, {dsp + 33664, 15},
      {l.dma, 222},  {l.ppu, 72},         {l.beam, 96},      {l.wram_port, 4},  {l.latch, 7},
      {l.joypad, 58},
  };
  std::vector<uint8_t> now(n), after(n);
  uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int loaded = 0, refused = 0;
  for (int iter = 0; iter < 400; iter++) {
    std::vector<uint8_t> st = good;
    int flips = 1 + (int)(rnd() % 3);
    for (int f = 0; f < flips; f++) {
      const auto &r = ranges[rnd() % (sizeof ranges / sizeof ranges[0])];
      st[8 + r.first + rnd() % r.second] ^= (uint8_t)(1 + rnd() % 255);
    }
    RtlSaveSnapshotToMemory(now.data(), n);
    if (RtlLoadSnapshotFromMemory(st.data(), st.size())) {
      loaded++;
      RtlRunFrame(input_at(iter));
      draw();
    } else {
      refused++;
      RtlSaveSnapshotToMemory(after.data(), n);
      ASSERT_TRUE(after == now) << "a refused state changed the machine (iteration " << iter << ")";
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), n));
}

}  // namespace
