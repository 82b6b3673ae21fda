// APU pacing: the frame timeline, port writes with and without it, frame
// boundaries, observers, the estimate catch-up's wall-clock term, and the
// high-level SPC upload with its bounded stream reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/game_rtl.h"
#include "machine/apu.h"
#include "machine/audio_trace.h"
#include "machine/dsp.h"
#include "machine/snes.h"
#include "machine/spc.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "tests/support/test_support.h"

namespace {

// The sound test ROM (LoROM, 64 KiB) with a stream patched into bank $01.
struct PaceFix {
  std::vector<uint8_t> rom;
  // The stream goes in at file offset `at`, not at a CPU address. In LoROM the default 0x8000 is
  // what the CPU sees at $01:8000, so tests that keep it point the direct page at 0x018000. A
  // stream that would run past the end of the ROM is left out without a message.
  explicit PaceFix(const std::vector<uint8_t> &stream = {}, uint32_t at = 0x8000) {
    rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/audio_tone.sfc");
    if (!stream.empty() && rom.size() >= at + stream.size()) memcpy(&rom[at], stream.data(), stream.size());
    // These are globals that outlive a test, so each fixture puts them back to a known state.
    g_extended_frame_timing = true;
    g_interp_apu_driving = 0;
  }
  // Kept out of the constructor so that a test can assert on it. It has to succeed before apu() is
  // used, which goes through g_snes, and a ROM file that could not be read shows up here as false.
  bool init() { return !rom.empty() && SnesInit(rom.data(), (int32_t)rom.size()) != nullptr; }
  Apu *apu() { return g_snes->apu; }
  // Stores the 24-bit pointer low byte first at $0040-$0042 and sets D to $0040, so the upload
  // finds it at direct page offset 0.
  void point_dp_at(uint32_t addr24) {
    g_cpu.D = 0x0040;
    g_ram[0x40] = (uint8_t)addr24, g_ram[0x41] = (uint8_t)(addr24 >> 8), g_ram[0x42] = (uint8_t)(addr24 >> 16);
  }
};

// Appends one block: length and destination as little-endian words, then the data. A block of
// length 0 is the terminator, and its destination is the entry address of the program.
void put_block(std::vector<uint8_t> &s, uint16_t dest, const std::vector<uint8_t> &bytes) {
  s.push_back((uint8_t)bytes.size()), s.push_back((uint8_t)(bytes.size() >> 8));
  s.push_back((uint8_t)dest), s.push_back((uint8_t)(dest >> 8));
  s.insert(s.end(), bytes.begin(), bytes.end());
}

// One frame is 357368 master cycles or 17088 APU cycles. With extended timing the position counts
// from the frame's start_apu and may run past one frame; without it, it counts from
// snes_frame_counter * 17088 and stays inside that frame.
TEST(Pacing, GuestCycleMapping) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  g_extended_frame_timing = true;
  rtl_apu_frame_begin(1000000);
  EXPECT_EQ(rtl_apu_guest_cycle(1000000), g_apu_frame_clock.start_apu);
  EXPECT_EQ(rtl_apu_guest_cycle(999999), g_apu_frame_clock.start_apu);  // before the start: 0 in
  EXPECT_EQ(rtl_apu_guest_cycle(1000000 + 2 * 357368), g_apu_frame_clock.start_apu + 34176);  // no clamp
  g_extended_frame_timing = false;
  snes_frame_counter = 5;
  EXPECT_EQ(rtl_apu_guest_cycle(1000000 + 357367), 5u * 17088 + 17087);
  // 900000 master cycles would scale to about 43034 APU cycles, so this shows the clamp to the
  // frame's last cycle, 17087. The line above reaches the same value by rounding down.
  EXPECT_EQ(rtl_apu_guest_cycle(1000000 + 900000), 5u * 17088 + 17087);
  EXPECT_EQ(rtl_apu_guest_cycle(1000000 + 178684), 5u * 17088 + 8544);
  g_extended_frame_timing = true;
}

// A frame that runs for two periods moves the end target by two, while a short one of 100000
// master cycles still counts as a whole period.
TEST(Pacing, FramePeriodsFollowLongFrames) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  struct {
    uint64_t master_run;
    uint64_t advance;
    double periods;
  } cases[] = {{2 * 357368, 34176, 2.0}, {100000, 17088, 1.0}, {357368, 17088, 1.0}};
  uint64_t m = g_cpu.master;
  for (auto &c : cases) {
    // Read before the frame begins, so the difference covers whatever begin and end move together.
    uint64_t start = g_apu_frame_clock.end_target;
    rtl_apu_frame_begin(m);
    m += c.master_run;
    rtl_apu_frame_end(m);
    EXPECT_EQ(g_apu_frame_clock.end_target - start, c.advance);
    EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), c.periods);
  }
}

TEST(Pacing, WriteBeforeFirstFrameAppliesAtOnce) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  // The direct path applies only while no frame has begun. With the timeline active the write
  // would be queued instead, as the next test shows.
  ASSERT_FALSE(rtl_apu_frame_timeline_active());
  RtlApuWrite(0x2142, 0x5A);
  EXPECT_EQ(f.apu()->cpu_to_spc[2], 0x5A);
  EXPECT_EQ(apu_portQueueDepth(f.apu()), 0u);
}

TEST(Pacing, TimelineQueuesWritesAndFrameEndRunsTheApu) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  uint64_t m = g_cpu.master;
  rtl_apu_frame_begin(m);
  // RtlApuWrite takes no time argument; the moment of the write comes from g_cpu.master. 178684 of
  // 357368 master cycles is guest cycle 8544 of 17088.
  g_cpu.master = m + 178684;  // half a frame in
  RtlApuWrite(0x2141, 0x77);
  EXPECT_EQ(apu_portQueueDepth(f.apu()), 1u);
  EXPECT_EQ(f.apu()->cpu_to_spc[1], 0x00);  // not yet visible to the SPC700
  snes_frame_counter++;
  rtl_apu_frame_end(m + 357368);
  EXPECT_EQ(f.apu()->cpu_to_spc[1], 0x77);
  // The write anchored guest 8544 at APU 0; the frame ran to guest 17088.
  EXPECT_EQ(f.apu()->apu_clock, 17088u - 8544u);
  // The second frame keeps the anchor of the first write, so the APU clock grows by a full 17088,
  // from 8544 to 25632.
  rtl_apu_frame_begin(m + 357368);
  snes_frame_counter++;
  rtl_apu_frame_end(m + 2 * 357368);
  EXPECT_EQ(f.apu()->apu_clock, 2 * 17088u - 8544u);
  g_cpu.master = m + 2 * 357368;
}

// A read observer may change the value in place. Returning 0 passes it on to the next observer,
// and a nonzero return ends the chain with the value as it stands.
int obs_a(uint16_t, uint8_t *v) {
  *v ^= 1;
  return 0;
}
int obs_b(uint16_t, uint8_t *) { return 1; }
int obs_c(uint16_t, uint8_t *v) {
  *v = 0xEE;
  return 0;
}

TEST(Pacing, ReadObserversChainAndLimit) {
  EXPECT_EQ(RtlAddApuPortReadObserver(nullptr), 0);
  EXPECT_EQ(RtlAddApuPortReadObserver(obs_a), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(obs_a), 1);  // already present: once
  EXPECT_EQ(RtlAddApuPortReadObserver(obs_b), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(obs_c), 1);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x11);  // obs_b ends the chain before obs_c
  RtlRemoveApuPortReadObserver(obs_b);
  // With obs_b gone the chain reaches obs_c, which overwrites the 0x11 left by obs_a.
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0xEE);
  RtlRemoveApuPortReadObserver(obs_a);
  RtlRemoveApuPortReadObserver(obs_c);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x10);
  // Eight fit, the ninth does not.
  static ApuPortReadObserver *fns[9] = {
      [](uint16_t, uint8_t *) { return 0; }, [](uint16_t, uint8_t *) { return 0; },
      [](uint16_t, uint8_t *) { return 0; }, [](uint16_t, uint8_t *) { return 0; },
      [](uint16_t, uint8_t *) { return 0; }, [](uint16_t, uint8_t *) { return 0; },
      [](uint16_t, uint8_t *) { return 0; }, [](uint16_t, uint8_t *) { return 0; },
      [](uint16_t, uint8_t *) { return 0; }};
  // The three observers above had to be removed first, or eight would not fit. The functions must
  // also be distinct, because adding one that is already present returns 1 without adding it
  // again.
  for (int i = 0; i < 8; i++) EXPECT_EQ(RtlAddApuPortReadObserver(fns[i]), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(fns[8]), 0);
  // The list is shared by the whole process, so it is emptied for the tests that follow. The ninth
  // was refused and needs no removal.
  for (int i = 0; i < 8; i++) RtlRemoveApuPortReadObserver(fns[i]);
}

int swallow(uint16_t, uint8_t, int) { return 1; }

// No frame has begun here, so a write that gets through shows in cpu_to_spc at once. On the
// timeline a queued write would look the same as a swallowed one.
TEST(Pacing, WriteObserverSwallowsWrite) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  ASSERT_EQ(RtlAddApuPortObserver(swallow), 1);
  RtlApuWrite(0x2140, 0x42);
  EXPECT_EQ(f.apu()->cpu_to_spc[0], 0);
  RtlRemoveApuPortObserver(swallow);
  RtlApuWrite(0x2140, 0x42);
  EXPECT_EQ(f.apu()->cpu_to_spc[0], 0x42);
}

// Nothing moves the ring's read position between the two calls, so elapsed time counts. At 1024
// cycles per millisecond, 300 ms would be 307200 cycles; the cap keeps it to 32768.
TEST(Pacing, IdleConsumerWallClockTermIsCapped) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  rtl_accumulate_apu_catchup();  // remembers the call time
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double before = g_snes->apuDebt;
  AudioTraceStats st0, st1;
  audio_trace_get_stats(&st0);
  rtl_accumulate_apu_catchup();
  audio_trace_get_stats(&st1);
  double added = g_snes->apuDebt - before;
  EXPECT_GT(added, 0.0);
  EXPECT_LE(added, 32768.0);
  // The decision reaches the audio trace: not held back, with the cycles.
  EXPECT_EQ(st1.pace_decisions, st0.pace_decisions + 1);
  EXPECT_EQ(st1.pace_last_held, 0u);
  EXPECT_EQ(st1.pace_cycles_added - st0.pace_cycles_added, (uint64_t)added);
}

// A read position that moved between the calls drops the wall-clock term, leaving only the
// estimate: 2 x 700 / 7 = 200 cycles. The 40 ms pause would otherwise add far more, so the exact
// comparison proves the term was held back.
TEST(Pacing, MovingConsumerHoldsTheWallClockTermBack) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  rtl_accumulate_apu_catchup();
  f.apu()->dsp->s.ring_read += 534;  // the audio side consumed
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  g_apu_pace_cycles_estimate += 700;
  double before = g_snes->apuDebt;
  AudioTraceStats st0, st1;
  audio_trace_get_stats(&st0);
  rtl_accumulate_apu_catchup();
  audio_trace_get_stats(&st1);
  EXPECT_DOUBLE_EQ(g_snes->apuDebt - before, 200.0);
  EXPECT_EQ(st1.pace_decisions, st0.pace_decisions + 1);
  EXPECT_EQ(st1.pace_last_held, 1u);
  EXPECT_EQ(st1.pace_cycles_added - st0.pace_cycles_added, 200u);
}

TEST(Pacing, EstimateTermScalesCpuPortActivity) {
  PaceFix f;
  ASSERT_TRUE(f.init());
  rtl_accumulate_apu_catchup();
  double before = g_snes->apuDebt;
  g_apu_pace_cycles_estimate += 700;  // immediately after: no wall-clock term
  rtl_accumulate_apu_catchup();
  // 2 x 700 / 7 = 200 cycles; the wall-clock term can add only whole
  // milliseconds (1024 cycles each) of the tiny gap between the two calls.
  double added = g_snes->apuDebt - before;
  EXPECT_GE(added, 200.0);
  EXPECT_LE(added, 200.0 + 2 * 1024);
  EXPECT_DOUBLE_EQ(std::fmod(added - 200.0, 1024.0), 0.0);
}

TEST(SpcUpload, StreamWithIplVisibleStartsTheProgram) {
  std::vector<uint8_t> s;
  put_block(s, 0x0300, {1, 2, 3, 4});
  put_block(s, 0xFFFF, {9, 8});  // wraps to $0000
  put_block(s, 0x0300, {});      // terminator: entry $0300
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  f.point_dp_at(0x018000);
  // With the boot ROM still visible no driver is running to hand over to, so the upload itself
  // hides the boot ROM and sets the program counter to the entry address.
  ASSERT_EQ(f.apu()->ipl_rom_visible, 1);
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  Apu *a = f.apu();
  EXPECT_EQ(a->aram[0x0300], 1);
  EXPECT_EQ(a->aram[0x0303], 4);
  EXPECT_EQ(a->aram[0xFFFF], 9);
  EXPECT_EQ(a->aram[0x0000], 8);
  EXPECT_EQ(a->ipl_rom_visible, 0);
  EXPECT_EQ(a->spc->pc, 0x0300);
  EXPECT_EQ(a->spc->sp, 0xEF);
  EXPECT_EQ(a->spc_cycles_left, 0);
}

TEST(SpcUpload, TerminatorOnlyStartsAtItsAddress) {
  std::vector<uint8_t> s;
  put_block(s, 0x1234, {});
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  f.point_dp_at(0x018000);
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(f.apu()->spc->pc, 0x1234);
  EXPECT_EQ(f.apu()->ipl_rom_visible, 0);
}

TEST(SpcUpload, HandleVariantLeavesCpuAsTheGamesRoutine) {
  std::vector<uint8_t> s;
  put_block(s, 0x0400, {7});
  put_block(s, 0x0400, {});
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  f.point_dp_at(0x018000);
  // A starts with both bytes nonzero to show that only its low byte is cleared. The flags are held
  // both singly and packed in P, and both forms must change from N set to Z set.
  g_cpu.A = 0x12FF, g_cpu.X = 5, g_cpu.Y = 6, g_cpu.N = 1, g_cpu.Z = 0, g_cpu.P = 0x80;
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(g_cpu.A, 0x1200);
  EXPECT_EQ(g_cpu.X, 0);
  EXPECT_EQ(g_cpu.Y, 0);
  EXPECT_EQ(g_cpu.Z, 1);
  EXPECT_EQ(g_cpu.N, 0);
  EXPECT_EQ(g_cpu.P, 0x02);
}

// `pointer` is the CPU address the upload reads from and `at` the file offset the stream is
// patched in at; for a patched case both must name the same byte.
struct BadStream {
  const char *what;
  uint32_t pointer;
  std::vector<uint8_t> stream;
  uint32_t at;
};

// The stream has to be checked to its end before anything is copied, since a block found bad later
// would otherwise leave earlier ones in APU RAM.
TEST(SpcUpload, BadStreamsFailWithoutTouchingAram) {
  std::vector<uint8_t> endless;
  // Every block is valid by itself and has its own destination, so only the missing terminator can
  // make the upload fail, and a partial copy would show in the comparison.
  for (int i = 0; i < 514; i++) put_block(endless, (uint16_t)(0x2000 + i), {0xAB});
  std::vector<uint8_t> into_wram;
  // A header alone: 16 bytes for $0500. It fills the last four bytes of bank $7D, so its data
  // would begin at $7E:0000, in work RAM.
  into_wram.push_back(0x10), into_wram.push_back(0x00), into_wram.push_back(0x00), into_wram.push_back(0x05);
  const BadStream cases[] = {
      {"pointer into work RAM", 0x7E0000, {}, 0x8000},
      {"no terminator within 513 blocks", 0x018000, endless, 0x8000},
      {"block runs out of the ROM mapping", 0x7DFFFC, into_wram, 0xFFFC},
  };
  for (const BadStream &c : cases) {
    PaceFix f(c.stream, c.at);
    ASSERT_TRUE(f.init());
    f.point_dp_at(c.pointer);
    std::vector<uint8_t> before(f.apu()->aram, f.apu()->aram + 0x10000);
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0) << c.what;
    EXPECT_EQ(memcmp(before.data(), f.apu()->aram, 0x10000), 0) << c.what;
    EXPECT_EQ(f.apu()->ipl_rom_visible, 1) << c.what;
  }
}

}  // namespace

namespace {

// A running driver with its own loader: shows $AA/$BB, waits for $CC, takes
// the entry address from ports 2/3, echoes $CC and jumps there.
void install_loader(Apu *a) {
  const uint8_t code[] = {0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0xBA, 0xF6,
                          0xDA, 0x00, 0x8F, 0xCC, 0xF4, 0xCD, 0x00, 0x1F, 0x00, 0x00};
  memcpy(&a->aram[0x0200], code, sizeof(code));
  // Puts the SPC700 in the state of a program that has already started: boot ROM hidden, program
  // counter on the code and no cycles owed.
  a->ipl_rom_visible = 0;
  a->spc->pc = 0x0200;
  a->spc_cycles_left = 0;
}

TEST(SpcUpload, LiveUploadHandsOverToTheRunningDriver) {
  std::vector<uint8_t> s;
  put_block(s, 0x0400, {0xEF});  // SLEEP
  put_block(s, 0x0400, {});
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  install_loader(f.apu());
  f.point_dp_at(0x018000);
  ASSERT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 1);
  EXPECT_EQ(f.apu()->aram[0x0400], 0xEF);
  EXPECT_EQ(f.apu()->cpu_to_spc[0], 0);  // ports cleared after the echo
  // The upload returns after the echo, when the driver may not have jumped yet. These cycles let
  // it reach $0400 and stop there; the one-byte instruction leaves the program counter at $0401.
  for (int i = 0; i < 200; i++) apu_cycle(f.apu());
  EXPECT_EQ(f.apu()->spc->stopped, 1);
  EXPECT_EQ(f.apu()->spc->pc, 0x0401);
}

// The stream itself is valid, so the 0 comes from the handshake. The wait has to be bounded, or a
// driver that never answers would hang the caller.
TEST(SpcUpload, LiveUploadToSilentDriverTimesOut) {
  std::vector<uint8_t> s;
  put_block(s, 0x0400, {});
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  Apu *a = f.apu();
  a->ipl_rom_visible = 0;
  a->aram[0x0200] = 0x2F, a->aram[0x0201] = 0xFE;  // a driver that never answers
  a->spc->pc = 0x0200;
  f.point_dp_at(0x018000);
  EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0);
}

TEST(SpcUpload, GameUploadReadsItsPointerAtDirectPage46) {
  std::vector<uint8_t> s;
  put_block(s, 0x0400, {0xEF});
  put_block(s, 0x0400, {});
  PaceFix f(s);
  ASSERT_TRUE(f.init());
  install_loader(f.apu());
  g_ram[0x46] = 0x00, g_ram[0x47] = 0x80, g_ram[0x48] = 0x01;  // $01:8000
  // The pointer must be read from $0046-$0048 whatever D holds, and D must come back unchanged.
  g_cpu.D = 0x1200;  // nothing there
  // 0 is no sign of failure here, unlike in the Rtl upload calls: the block has still arrived at
  // $0400.
  EXPECT_EQ(QovSpcUpload(&g_cpu), 0);
  EXPECT_EQ(g_cpu.D, 0x1200);
  EXPECT_EQ(f.apu()->aram[0x0400], 0xEF);
}

}  // namespace
