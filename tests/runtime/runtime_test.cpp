// The runtime against the real machine: the project's own test ROMs through
// the game's frame driver, the bridge's stop conditions and cycle charges,
// the memory bus and register routing (with the faults mended there), the
// frame driver's small state, the simplified HDMA walker and the game's
// save-state block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "host/crc32.h"
#include "machine/apu.h"
#include "machine/audio_trace.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/state_stream.h"
#include "machine/ws_shadow.h"
#include "mods/mod_runtime.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/common_rtl_state.h"
#include "tests/support/test_support.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge.h"
#include "runtime/tier2_capture.h"
#include "runtime/zoveve_hw.h"

namespace {

const RtlGameInfo kGame = GameRtlInfo("runtime-test");

std::vector<uint8_t> read_rom(const char *name) {
  return test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/" + name + ".sfc");
}

// The CRC of a snapshot of the machine as it is now (0 when none could be
// taken, which the callers' comparisons then show).
uint32_t snapshot_crc() {
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  if (snap.empty() || RtlSaveSnapshotToMemory(snap.data(), snap.size()) != snap.size()) {
    ADD_FAILURE() << "no snapshot";
    return 0;
  }
  return crc32_compute(snap.data(), snap.size());
}

// The CRC of the bridge's rollback residue as it is now.
uint32_t residue_crc() {
  std::vector<uint8_t> residue(interp_bridge_rb_state_size());
  interp_bridge_rb_state_save(residue.data());
  return crc32_compute(residue.data(), residue.size());
}

// A plain LoROM (map $20) or HiROM (map $21) image with a valid header.
std::vector<uint8_t> make_rom(size_t size, bool hirom, uint8_t fill = 0xEA, uint8_t sram_code = 0) {
  std::vector<uint8_t> rom(size, fill);
  size_t h = hirom ? 0xFFC0 : 0x7FC0;
  memcpy(&rom[h], "RUNTIME FIXTURE      ", 21);
  rom[h + 0x15] = hirom ? 0x21 : 0x20;
  rom[h + 0x16] = sram_code ? 0x02 : 0x00;
  int sz = 0;
  while ((1024u << sz) < size) sz++;
  rom[h + 0x17] = (uint8_t)sz;
  rom[h + 0x18] = sram_code;
  rom[h + 0x19] = 1;
  rom[h + 0x1A] = 0;
  rom[h + 0x1B] = 0;
  rom[h + 0x3C] = 0x00;  // reset vector $8000
  rom[h + 0x3D] = 0x80;
  uint16_t sum = 0;
  rom[h + 0x1C] = rom[h + 0x1D] = 0xFF;
  rom[h + 0x1E] = rom[h + 0x1F] = 0x00;
  for (uint8_t b : rom) sum = (uint16_t)(sum + b);
  rom[h + 0x1E] = (uint8_t)sum;
  rom[h + 0x1F] = (uint8_t)(sum >> 8);
  rom[h + 0x1C] = (uint8_t)~sum;
  rom[h + 0x1D] = (uint8_t)(~sum >> 8);
  return rom;
}

bool boot(const std::vector<uint8_t> &rom) {
  GameSessionReset();
  interp_bridge_set_idle_detection(1);
  interp_bridge_set_step_cap(0);
  interp_bridge_set_master_deadline(0);
  interp_bridge_lle_took_wai();
  interp_bridge_lle_took_quiescent();
  EXPECT_TRUE(test_mods_clear_hooks());
  RtlRegisterGame(&kGame);
  return SnesInit(rom.data(), (int32_t)rom.size()) != nullptr;
}

#define BOOT_ROM(name)                                                         \
  std::vector<uint8_t> rom_ = read_rom(name);                                  \
  ASSERT_FALSE(rom_.empty()) << "test ROM " name " was not built";             \
  ASSERT_TRUE(boot(rom_))

uint16_t wram16(uint32_t a) { return (uint16_t)(g_ram[a] | g_ram[a + 1] << 8); }

// ---------------------------------------------------------------------------
// The project's own test ROMs through the frame driver.

TEST(RuntimeRoms, NmiCountFollowsTheFrameCount) {
  BOOT_ROM("runtime_nmi");
  for (int f = 0; f < 50; f++) RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 50);
  EXPECT_EQ(wram16(0x0000), 49) << "the first frame starts from the reset vector, every later one with an NMI";
  EXPECT_GT(wram16(0x0010), 1000) << "the main loop ran between NMIs";
}

// Fault: the frame driver pushed a three-byte frame in emulation mode while
// the interpreter's RTI pulls four (it pulls PB in both modes), so the
// handler returned to a stray bank with a stack one byte off.
TEST(RuntimeRoms, NmiInEmulationModeReturnsToTheInterruptedBank) {
  BOOT_ROM("runtime_emunmi");
  for (int f = 0; f < 20; f++) RtlRunFrame(0);
  EXPECT_EQ(wram16(0x0000), 19);
  EXPECT_EQ(g_ram[0x20], 0x80) << "the loop still runs in bank $80";
  EXPECT_EQ(g_cpu.E, 1);
  EXPECT_EQ(g_cpu.S & 0xFF00, 0x0100) << "the stack stays in page 1";
  EXPECT_GE(g_cpu.S, 0x01F0) << "and does not creep down frame by frame";
}

TEST(RuntimeRoms, IrqArrivesAtTheProgrammedLine) {
  BOOT_ROM("runtime_irq");
  for (int f = 0; f < 20; f++) RtlRunFrame(0);
  EXPECT_EQ(wram16(0x0032), 20) << "one IRQ per frame";
  EXPECT_EQ(wram16(0x0030) & 0x1FF, 100);
}

// Frame-driver edges (tests/roms/runtime_edges.s): the first frame boots to
// the scenario pick, then the test picks one in $0010.
void pick_edge(uint8_t scenario) {
  RtlRunFrame(0);
  g_ram[0x0010] = scenario;
}

void draw_frame() {
  static std::vector<uint32_t> px(256 * 240);
  PpuBeginDrawing(g_ppu, px.data(), 256 * 4, kPpuRenderNew);
  GameDrawPpuFrame();
}

TEST(FrameDriverEdges, NmiLeftDisabledStillRaisesTheFlagButRunsNoHandler) {
  BOOT_ROM("runtime_edges");
  pick_edge(1);
  for (int f = 0; f < 10; f++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x0042], 10) << "each frame starts with the NMI flag set";
  EXPECT_EQ(wram16(0x0044), 0) << "no NMI handler runs while NMI is disabled";
}

TEST(FrameDriverEdges, PendingIrqWithIMaskedWaitsForTheDrawing) {
  BOOT_ROM("runtime_edges");
  pick_edge(2);
  for (int f = 0; f < 6; f++) RtlRunFrame(0);
  EXPECT_EQ(g_ram[0x0048], 0) << "the frame took an IRQ with I set";
  EXPECT_NE(g_ram[0x0020], 0) << "the main loop ran";
  for (int f = 0; f < 3; f++) {
    RtlRunFrame(0);
    draw_frame();
  }
  EXPECT_EQ(g_ram[0x0048], 3) << "the drawing's V-IRQ runs whatever I is";
}

TEST(FrameDriverEdges, HandlerMovingVtimeGetsASecondCallInTheSameDrawing) {
  BOOT_ROM("runtime_edges");
  pick_edge(3);
  RtlRunFrame(0);
  ASSERT_EQ(g_ram[0x004A], 0);
  draw_frame();
  ASSERT_EQ(g_ram[0x004A], 2) << "lines 40 and 120 of one drawing";
  EXPECT_EQ(g_ram[0x0060], 40);
  EXPECT_EQ(g_ram[0x0061], 120);
  RtlRunFrame(0);
  draw_frame();
  EXPECT_EQ(g_ram[0x004A], 4);
}

TEST(FrameDriverEdges, SixtyFourSlicesEndTheFrameBeforeItsDeadline) {
  BOOT_ROM("runtime_edges");
  pick_edge(4);
  for (int f = 0; f < 3; f++) {
    uint16_t before = wram16(0x004C);
    uint64_t m0 = g_cpu.master;
    RtlRunFrame(0);
    uint16_t calls = (uint16_t)(wram16(0x004C) - before);
    SCOPED_TRACE(f);
    EXPECT_EQ(calls, 64) << "one unacknowledged IRQ per slice, 64 slices";
    EXPECT_LT(g_cpu.master - m0, kGameFrameMasterCycles) << "the cap ends the frame early";
  }
}

TEST(RuntimeRoms, WaiEndsEachFrameAndWakesOncePerNmi) {
  BOOT_ROM("runtime_wai");
  uint64_t m0 = g_cpu.master;
  for (int f = 0; f < 30; f++) RtlRunFrame(0);
  EXPECT_EQ(wram16(0x0042), 29);
  EXPECT_EQ(wram16(0x0040), 29);
  EXPECT_LT(g_cpu.master - m0, 30ull * kGameFrameMasterCycles / 4) << "frames end at WAI, not at their deadline";
}

TEST(RuntimeRoms, IdleSkippingLeavesWorkRamUnchanged) {
  uint32_t crc[2];
  uint64_t idle[2];
  for (int skip = 0; skip < 2; skip++) {
    BOOT_ROM("runtime_idle");
    interp_bridge_set_idle_detection(skip);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    for (int f = 0; f < 40; f++) RtlRunFrame(0);
    interp_bridge_stats(&s1);
    crc[skip] = crc32_compute(g_ram, sizeof(g_ram));
    idle[skip] = s1.idle_stops - s0.idle_stops;
    EXPECT_EQ(wram16(0x1002), (uint16_t)(39 * 0x123)) << "one unit of work per NMI";
  }
  EXPECT_EQ(idle[0], 0u);
  EXPECT_GT(idle[1], 0u) << "the wait loop was recognised as idle";
  EXPECT_EQ(crc[0], crc[1]);
}

// Steps below the run loop's event horizon skip the beam, refresh and APU
// checks; with the horizons off every step takes the full way. The machine
// state after every frame is the same either way, and with them on most
// steps of a CPU-bound ROM are plain. Runs of plain steps move only the
// CPU's clock and bring the rest along when something looks: $4212 polls
// (runtime_diag) read the beam within such a run and let it go on, so a
// read that saw a stale beam would change the frames.
TEST(RuntimeRoms, EventHorizonsLeaveMostStepsPlainAndChangeNothing) {
  for (const char *name : {"runtime_bench", "runtime_irq", "runtime_diag"}) {
    SCOPED_TRACE(name);
    std::vector<uint32_t> frames[2];
    uint64_t steps[2], full[2], stretches[2];
    for (int on = 0; on < 2; on++) {
      std::vector<uint8_t> image = read_rom(name);
      ASSERT_FALSE(image.empty()) << "test ROM " << name << " was not built";
      ASSERT_TRUE(boot(image));
      interp_bridge_set_event_horizons(on);
      InterpBridgeStats s0, s1;
      interp_bridge_stats(&s0);
      for (int f = 0; f < 30; f++) {
        RtlRunFrame(0);
        frames[on].push_back(snapshot_crc());
      }
      interp_bridge_stats(&s1);
      interp_bridge_set_event_horizons(-1);
      steps[on] = s1.instructions - s0.instructions;
      full[on] = s1.full_steps - s0.full_steps;
      stretches[on] = s1.deferred_stretches - s0.deferred_stretches;
    }
    EXPECT_GT(steps[0], 1000u);
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_EQ(full[0], steps[0]) << "with the horizons off every step takes the full way";
    EXPECT_LT(full[1] * 4, steps[1]) << "with them on most steps are plain";
    EXPECT_EQ(stretches[0], 0u);
    EXPECT_GT(stretches[1], 0u) << "plain steps run with deferred clocks";
    for (size_t f = 0; f < frames[0].size(); f++) EXPECT_EQ(frames[0][f], frames[1][f]) << "frame " << f + 1;
  }
}

// A jump or branch to itself, and a wait for the beam's flag (BIT or LDA of
// $4210 or $4211 and a branch back to it), with idle detection off (the
// frame runs to its deadline): their rounds are taken together up to each
// point where the loop must look (the refresh, the sound unit's threshold,
// the beam's events, the deadline, the step cap). The machine, the clocks
// and every count after each frame are those of the run with every step the
// full way. Each program is set up from $8000 (emulation mode, slow ROM).
// A vertical IRQ with I set raises its flag at its line; a spin that never
// reads it goes step by step from there, as the line stays up.
enum class Together { kNone, kSome, kMost };
struct SpinCase {
  const char *name;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> code;  // ROM offset, bytes
  long cap;           // step cap (0: none)
  Together together;  // how many rounds are taken together
  int waits = 0;      // flags the program sees at least ($10)
};

// The waits count the flags they see at $10 (INC $10; BRA back).
const SpinCase kSpinCases[] = {
    {"JmpAbsSlowRom", {{0x0000, {0x4C, 0x00, 0x80}}}, 0, Together::kMost},
    // LDA #1; STA $420D; JML $808010 | $808010: BRA self (FastROM)
    {"BraFastRom", {{0x0000, {0xA9, 0x01, 0x8D, 0x0D, 0x42, 0x5C, 0x10, 0x80, 0x80}}, {0x0010, {0x80, 0xFE}}}, 0,
     Together::kMost},
    // CLC; XCE; BRL self
    {"BrlNative", {{0x0000, {0x18, 0xFB, 0x82, 0xFD, 0xFF}}}, 0, Together::kMost},
    // SEI; LDA #100; STA $4209; STZ $420A; LDA #$20; STA $4200; JML self
    {"JmlWithLineIrq",
     {{0x0000, {0x78, 0xA9, 0x64, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0x5C, 0x0E, 0x80,
                0x00}}},
     0, Together::kSome},
    // LDA #1; JMP $80FE | $80FE: BNE self (emulation mode: crosses a page)
    {"BneTakenAcrossAPage", {{0x0000, {0xA9, 0x01, 0x4C, 0xFE, 0x80}}, {0x00FE, {0xD0, 0xFE}}}, 0, Together::kMost},
    // Stores JMP $2000 at $7E:2000, then JML there.
    {"JmpInWorkRam",
     {{0x0000, {0xA9, 0x4C, 0x8F, 0x00, 0x20, 0x7E, 0xA9, 0x00, 0x8F, 0x01, 0x20, 0x7E, 0xA9, 0x20, 0x8F, 0x02, 0x20,
                0x7E, 0x5C, 0x00, 0x20, 0x7E}}},
     0, Together::kMost},
    {"JmpAbsUnderAStepCap", {{0x0000, {0x4C, 0x00, 0x80}}}, 5000, Together::kMost},
    // BIT $4210; BPL back; INC $10; BRA back
    {"BitRdnmiWait", {{0x0000, {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}}, 0, Together::kMost, 11},
    // LDA #1; STA $420D; JML $808010 | $808010: LDA $4210; BPL back; INC $10; BRA back
    {"LdaRdnmiWaitFastRom",
     {{0x0000, {0xA9, 0x01, 0x8D, 0x0D, 0x42, 0x5C, 0x10, 0x80, 0x80}},
      {0x0010, {0xAD, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}},
     0, Together::kMost, 11},
    // SEI; V-IRQ at line 100 as above | BIT $4211; BPL back; INC $10; BRA back
    {"BitTimeupWaitWithLineIrq",
     {{0x0000, {0x78, 0xA9, 0x64, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0x2C, 0x11, 0x42,
                0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}},
     0, Together::kMost, 11},
    // BIT $4210; BMI back; INC $10; BRA back: the flag seen is cleared, so no
    // round repeats the one before.
    {"BitRdnmiWhileUp", {{0x0000, {0x2C, 0x10, 0x42, 0x30, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}}, 0, Together::kNone},
    // Ten NOPs first, so that the frame's raised flag is often met within a
    // stretch: NOP x 10; BIT $4210; BMI back; INC $10; JMP $8000
    {"BitRdnmiWhileUpAfterNops",
     {{0x0000, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x2C, 0x10, 0x42, 0x30, 0xFB, 0xE6, 0x10,
                0x4C, 0x00, 0x80}}},
     0, Together::kNone},
    // CLC; XCE; REP #$20; BIT $4210 (a word, whose bit 15 is the IRQ flag);
    // BPL back: not the byte wait, and no flag ever shows
    {"BitRdnmiWord", {{0x0000, {0x18, 0xFB, 0xC2, 0x20, 0x2C, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}}, 0,
     Together::kNone},
    {"BitRdnmiWaitUnderAStepCap", {{0x0000, {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}}}, 3001,
     Together::kMost, 1},
    // A read and a branch 3 bytes on that is reached by a detour, not right
    // after the read: BIT $4210; BMI back (not taken); INC $10; SEP #$80;
    // BRA to the BMI (taken now). No round of it repeats the one before.
    {"BranchAfterTheReadReachedByADetour",
     {{0x0000, {0x2C, 0x10, 0x42, 0x30, 0xFB, 0xE6, 0x10, 0xE2, 0x80, 0x80, 0xF8}}}, 0, Together::kNone},
    // The same without the store.
    {"BranchAfterTheReadReachedByADetourWithoutAStore", {{0x0000, {0x2C, 0x10, 0x42, 0x30, 0xFB, 0xE2, 0x80, 0x80, 0xFA}}},
     0, Together::kNone},
};

class Spins : public ::testing::TestWithParam<SpinCase> {};

TEST_P(Spins, RunToTheHorizonAsStepByStep) {
  const SpinCase &k = GetParam();
  struct After {
    uint32_t snapshot;
    uint64_t master, cycles, insns, insn_cycles, instructions, cap_stops, pacing;
    uint32_t residue;  // the bridge's part of the rollback residue
    uint8_t waits;     // flags the program saw ($10)
  };
  std::vector<After> after[2];
  uint64_t spun[2];
  for (int on = 0; on < 2; on++) {
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    for (const auto &[at, bytes] : k.code) memcpy(rom.data() + at, bytes.data(), bytes.size());
    ASSERT_TRUE(boot(rom));
    interp_bridge_reset_dynamic_cache();  // both runs from the same bridge state
    interp_bridge_set_idle_detection(0);
    interp_bridge_set_event_horizons(on);
    interp_bridge_set_step_cap(k.cap);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    const uint64_t insns0 = interp816_insns_total(), insn_cycles0 = interp816_cycles_total();
    const uint64_t pacing0 = g_main_cpu_cycles_estimate;
    for (int f = 0; f < 12; f++) {
      RtlRunFrame(0);
      const uint32_t snap_crc = snapshot_crc();
      InterpBridgeStats s;
      interp_bridge_stats(&s);
      after[on].push_back({snap_crc, g_cpu.master, g_cpu.cycles,
                           interp816_insns_total() - insns0, interp816_cycles_total() - insn_cycles0,
                           s.instructions - s0.instructions, s.cap_stops - s0.cap_stops,
                           g_main_cpu_cycles_estimate - pacing0, residue_crc(),
                           g_ram[0x10]});
    }
    interp_bridge_stats(&s1);
    interp_bridge_set_event_horizons(-1);
    interp_bridge_set_step_cap(0);
    spun[on] = s1.spun_rounds - s0.spun_rounds;
  }
  EXPECT_EQ(spun[0], 0u);
  if (k.together == Together::kNone) {
    EXPECT_EQ(spun[1], 0u);
  } else {
    EXPECT_GT(spun[1], 0u);
  }
  if (k.together == Together::kMost) {
    EXPECT_GT(spun[1] * 2, after[1].back().instructions) << "most rounds were taken together";
  }
  if (k.cap) {
    EXPECT_GT(after[1].back().cap_stops, 0u) << "the cap was reached";
  }
  ASSERT_EQ(after[0].size(), after[1].size());
  for (size_t f = 0; f < after[0].size(); f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f + 1);
    EXPECT_EQ(after[0][f].snapshot, after[1][f].snapshot);
    EXPECT_EQ(after[0][f].master, after[1][f].master);
    EXPECT_EQ(after[0][f].cycles, after[1][f].cycles);
    EXPECT_EQ(after[0][f].insns, after[1][f].insns);
    EXPECT_EQ(after[0][f].insn_cycles, after[1][f].insn_cycles);
    EXPECT_EQ(after[0][f].instructions, after[1][f].instructions);
    EXPECT_EQ(after[0][f].cap_stops, after[1][f].cap_stops);
    EXPECT_EQ(after[0][f].pacing, after[1][f].pacing);
    EXPECT_EQ(after[0][f].residue, after[1][f].residue);
    EXPECT_EQ(after[0][f].waits, after[1][f].waits);
  }
  EXPECT_GE(after[1].back().waits, k.waits) << "the wait saw the flag about once a frame";
}

INSTANTIATE_TEST_SUITE_P(Cases, Spins, ::testing::ValuesIn(kSpinCases),
                         [](const ::testing::TestParamInfo<SpinCase> &i) { return std::string(i.param.name); });

// Where the step cap stops a spin or a wait taken in rounds, for caps of
// every parity against the rounds: runs far from any deadline, each stopped
// by the cap, end at the clock and address of the run with every step the
// full way.
TEST(Spins, StopAtTheStepCapAsStepByStep) {
  struct Loop {
    const char *name;
    std::vector<uint8_t> code;
  } loops[] = {
      {"JmpAbs", {0x4C, 0x00, 0x80}},
      {"BitRdnmiWait", {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x80, 0xF7}},
  };
  for (const Loop &l : loops) {
    for (long cap = 1000; cap < 1040; cap++) {
      SCOPED_TRACE(testing::Message() << l.name << ", cap " << cap);
      std::vector<std::pair<uint64_t, uint32_t>> stops[2];
      for (int on = 0; on < 2; on++) {
        std::vector<uint8_t> rom = make_rom(0x8000, false);
        memcpy(rom.data(), l.code.data(), l.code.size());
        ASSERT_TRUE(boot(rom));
        interp_bridge_reset_dynamic_cache();
        interp_bridge_set_idle_detection(0);
        interp_bridge_set_event_horizons(on);
        interp_bridge_set_step_cap(cap);
        uint32_t pc = 0x008000;
        for (int run = 0; run < 40; run++) {
          interp_bridge_set_master_deadline(g_cpu.master + 100000000);
          EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 0) << "the cap stops run " << run;
          interp_bridge_set_master_deadline(0);
          pc = interp_bridge_lle_resume_pc();
          stops[on].push_back({g_cpu.master, pc});
        }
        interp_bridge_set_event_horizons(-1);
        interp_bridge_set_step_cap(0);
      }
      EXPECT_EQ(stops[0], stops[1]);
    }
  }
}

// Polls of a sound port in short loops (runtime_spcpoll: LDA/AND/CMP, CMP
// abs, BIT both ways, LDA/EOR/AND and LDA/ORA/CMP against an SPC700 that
// counts on the ports), with idle detection off: the rounds of a loop longer
// than a read and its branch that find the port as the round before did are
// taken together, and a read that finds a new value is the step's own. The machine (work RAM with the beam's
// position after every wait), the sound unit, the clocks and every count
// after each frame are those of the run with every step the full way, with
// and without a step cap.
TEST(Spins, PortPollsRunAsStepByStep) {
  struct After {
    uint32_t snapshot, residue;
    uint64_t master, cycles, insns, instructions, cap_stops, pacing, apu_pacing, flushes;
    uint64_t apu_clock, read_horizon, catchup_calls, catchup_cycles, port_reads, sync_cycles;
    uint64_t read_epoch, progress_epoch;
    double debt;
    uint16_t frames, log_at;
  };
  for (long cap : {0L, 1237L}) {
    SCOPED_TRACE(testing::Message() << "step cap " << cap);
    std::vector<After> after[2];
    uint64_t spun[2];
    for (int on = 0; on < 2; on++) {
      std::vector<uint8_t> rom = read_rom("runtime_spcpoll");
      ASSERT_FALSE(rom.empty()) << "test ROM runtime_spcpoll was not built";
      ASSERT_TRUE(boot(rom));
      interp_bridge_reset_dynamic_cache();
      audio_trace_reset_for_test();  // its port filter starts afresh with the machine
      interp_bridge_set_idle_detection(0);
      interp_bridge_set_event_horizons(on);
      interp_bridge_set_step_cap(cap);
      InterpBridgeStats s0, s1;
      interp_bridge_stats(&s0);
      const uint64_t insns0 = interp816_insns_total(), pacing0 = g_main_cpu_cycles_estimate,
                     apu_pacing0 = g_apu_pace_cycles_estimate;
      AudioTraceStats a0;
      audio_trace_get_stats(&a0);
      uint64_t calls0, cycles0;
      snes_catchup_stats(&calls0, &cycles0);
      for (int f = 0; f < 16; f++) {
        RtlRunFrame(0);
        const uint32_t snap_crc = snapshot_crc();
        InterpBridgeStats s;
        interp_bridge_stats(&s);
        AudioTraceStats a;
        audio_trace_get_stats(&a);
        uint64_t calls, cycles;
        snes_catchup_stats(&calls, &cycles);
        const Apu *apu = g_snes->apu;
        after[on].push_back({snap_crc, residue_crc(),
                             g_cpu.master, g_cpu.cycles, interp816_insns_total() - insns0,
                             s.instructions - s0.instructions, s.cap_stops - s0.cap_stops,
                             g_main_cpu_cycles_estimate - pacing0, g_apu_pace_cycles_estimate - apu_pacing0,
                             s.apu_flushes - s0.apu_flushes, apu->apu_clock, apu->read_horizon, calls - calls0,
                             cycles - cycles0, a.cpu_port_reads - a0.cpu_port_reads,
                             a.sync_port_cycles - a0.sync_port_cycles, s.continuous_read_epoch,
                             s.dynamic_progress_epoch, g_snes->apuDebt, wram16(0x0000), 0});
      }
      interp_bridge_stats(&s1);
      interp_bridge_set_event_horizons(-1);
      interp_bridge_set_step_cap(0);
      spun[on] = s1.spun_rounds - s0.spun_rounds;
      // How far the log got: its first entry that is still zero.
      uint16_t at = 0;
      while (at < 0x4000 && (g_ram[0x10000 + at] | g_ram[0x10000 + at + 1])) at += 2;
      after[on].back().log_at = at;
    }
    EXPECT_EQ(spun[0], 0u);
    EXPECT_GT(spun[1] * 2, after[1].back().instructions) << "most rounds were taken together";
    if (cap) {
      EXPECT_GT(after[1].back().cap_stops, 0u) << "the cap was reached";
    }
    EXPECT_GT(after[1].back().log_at, 40u) << "the waits went through their values many times";
    EXPECT_GE(after[1].back().frames, 14u) << "the NMI came every frame";
    ASSERT_EQ(after[0].size(), after[1].size());
    for (size_t f = 0; f < after[0].size(); f++) {
      SCOPED_TRACE(testing::Message() << "frame " << f + 1);
      const After &a = after[0][f], &b = after[1][f];
      EXPECT_EQ(a.snapshot, b.snapshot);
      EXPECT_EQ(a.residue, b.residue);
      EXPECT_EQ(a.master, b.master);
      EXPECT_EQ(a.cycles, b.cycles);
      EXPECT_EQ(a.insns, b.insns);
      EXPECT_EQ(a.instructions, b.instructions);
      EXPECT_EQ(a.cap_stops, b.cap_stops);
      EXPECT_EQ(a.pacing, b.pacing);
      EXPECT_EQ(a.apu_pacing, b.apu_pacing);
      EXPECT_EQ(a.flushes, b.flushes);
      EXPECT_EQ(a.apu_clock, b.apu_clock);
      EXPECT_EQ(a.read_horizon, b.read_horizon);
      EXPECT_EQ(a.catchup_calls, b.catchup_calls);
      EXPECT_EQ(a.catchup_cycles, b.catchup_cycles);
      EXPECT_EQ(a.port_reads, b.port_reads);
      EXPECT_EQ(a.sync_cycles, b.sync_cycles);
      EXPECT_EQ(a.read_epoch, b.read_epoch);
      EXPECT_EQ(a.progress_epoch, b.progress_epoch);
      EXPECT_EQ(memcmp(&a.debt, &b.debt, sizeof a.debt), 0) << a.debt << " vs " << b.debt;
      EXPECT_EQ(a.frames, b.frames);
    }
    EXPECT_EQ(after[0].back().log_at, after[1].back().log_at);
  }
}

// The run loop's own loop for quiet deferred stretches against the general
// loop alone, over the project's test ROMs without a coprocessor: with idle
// detection on (idle stops) and off (spins and polls in rounds), without and
// with a step cap, and with the input changing every frame. After every
// frame the machine, the bridge's residue, the clocks and every count are
// those of the run without it.
struct QuietLoopCase {
  const char *rom;
  bool idle;
  long cap;
};

std::string quiet_loop_case_name(const ::testing::TestParamInfo<QuietLoopCase> &i) {
  return std::string(i.param.rom) + (i.param.idle ? "_Idle" : "_NoIdle") +
         (i.param.cap == LONG_MAX ? std::string("_CapMax")
          : i.param.cap            ? "_Cap" + std::to_string(i.param.cap)
                                   : "");
}

std::vector<QuietLoopCase> quiet_loop_cases() {
  std::vector<QuietLoopCase> cases;
  for (const char *rom : {"state_input", "runtime_bench", "runtime_spin", "runtime_spcpoll", "runtime_idle",
                          "runtime_wai", "runtime_caps", "runtime_clocks", "runtime_irq", "runtime_ports",
                          "runtime_fastrom", "audio_tone", "machine_dma_joy"})
    for (bool idle : {true, false}) cases.push_back({rom, idle, 0});
  // The ROMs with loops that make no progress, under the smallest cap and
  // one of the other parity.
  for (const char *rom : {"runtime_spin", "runtime_spcpoll", "runtime_caps", "runtime_clocks", "machine_dma_joy"})
    for (bool idle : {true, false})
      for (long cap : {1000L, 1237L}) cases.push_back({rom, idle, cap});
  for (long cap : {1000L, 1237L}) cases.push_back({"runtime_idle", false, cap});
  // The largest cap a caller can set: never reached, with or without the loop.
  for (const char *rom : {"state_input", "runtime_bench"}) cases.push_back({rom, false, LONG_MAX});
  return cases;
}

class QuietLoop : public ::testing::TestWithParam<QuietLoopCase> {};

TEST_P(QuietLoop, RunsAsTheGeneralLoop) {
  const QuietLoopCase &k = GetParam();
  struct After {
    uint32_t snapshot, residue;
    uint64_t master, cycles, synced, insns, insn_cycles, instructions, cap_stops, idle_stops, full_steps;
    uint64_t stretches, spun, flushes, pacing, apu_pacing, read_epoch, progress_epoch, apu_pending;
    uint32_t resume;
    int wai, quiescent;
    bool operator==(const After &) const = default;
  };
  std::vector<After> after[2];
  uint64_t quiet_steps[2];
  for (int on = 0; on < 2; on++) {
    std::vector<uint8_t> rom = read_rom(k.rom);
    ASSERT_FALSE(rom.empty()) << "test ROM " << k.rom << " was not built";
    ASSERT_TRUE(boot(rom));
    interp_bridge_reset_dynamic_cache();
    interp_bridge_set_idle_detection(k.idle);
    interp_bridge_set_step_cap(k.cap);
    interp_bridge_set_quiet_loop(on);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    const uint64_t insns0 = interp816_insns_total(), insn_cycles0 = interp816_cycles_total(),
                   pacing0 = g_main_cpu_cycles_estimate, apu_pacing0 = g_apu_pace_cycles_estimate;
    for (int f = 0; f < 40; f++) {
      RtlRunFrame((uint32_t)(f * 0x1357) & 0xFFF0);
      InterpBridgeStats s;
      interp_bridge_stats(&s);
      const int wai = interp_bridge_lle_took_wai(), quiescent = interp_bridge_lle_took_quiescent();
      after[on].push_back({snapshot_crc(), residue_crc(), g_cpu.master, g_cpu.cycles, g_cpu.synced_master,
                           interp816_insns_total() - insns0, interp816_cycles_total() - insn_cycles0,
                           s.instructions - s0.instructions, s.cap_stops - s0.cap_stops,
                           s.idle_stops - s0.idle_stops, s.full_steps - s0.full_steps,
                           s.deferred_stretches - s0.deferred_stretches, s.spun_rounds - s0.spun_rounds,
                           s.apu_flushes - s0.apu_flushes, g_main_cpu_cycles_estimate - pacing0,
                           g_apu_pace_cycles_estimate - apu_pacing0, s.continuous_read_epoch,
                           s.dynamic_progress_epoch, s.apu_pending_master, interp_bridge_lle_resume_pc(), wai,
                           quiescent});
    }
    interp_bridge_stats(&s1);
    quiet_steps[on] = s1.quiet_loop_steps - s0.quiet_loop_steps;
    interp_bridge_set_quiet_loop(-1);
    interp_bridge_set_step_cap(0);
    interp_bridge_set_idle_detection(1);
  }
  EXPECT_EQ(quiet_steps[0], 0u);
  EXPECT_GT(quiet_steps[1], 0u) << "the run had quiet deferred stretches";
  ASSERT_EQ(after[0].size(), after[1].size());
  for (size_t f = 0; f < after[0].size(); f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f + 1);
    const After &a = after[0][f], &b = after[1][f];
    EXPECT_EQ(a.snapshot, b.snapshot);
    EXPECT_EQ(a.residue, b.residue);
    EXPECT_EQ(a.master, b.master);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.synced, b.synced);
    EXPECT_EQ(a.insns, b.insns);
    EXPECT_EQ(a.insn_cycles, b.insn_cycles);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(a.cap_stops, b.cap_stops);
    EXPECT_EQ(a.idle_stops, b.idle_stops);
    EXPECT_EQ(a.full_steps, b.full_steps);
    EXPECT_EQ(a.stretches, b.stretches);
    EXPECT_EQ(a.spun, b.spun);
    EXPECT_EQ(a.flushes, b.flushes);
    EXPECT_EQ(a.pacing, b.pacing);
    EXPECT_EQ(a.apu_pacing, b.apu_pacing);
    EXPECT_EQ(a.read_epoch, b.read_epoch);
    EXPECT_EQ(a.progress_epoch, b.progress_epoch);
    EXPECT_EQ(a.apu_pending, b.apu_pending);
    EXPECT_EQ(a.resume, b.resume);
    EXPECT_EQ(a.wai, b.wai);
    EXPECT_EQ(a.quiescent, b.quiescent);
    if (!(a == b)) break;  // one frame's difference is enough to see
  }
  if (k.cap == LONG_MAX) {
    EXPECT_EQ(after[0].back().cap_stops, 0u) << "the largest cap is never reached";
  } else if (k.cap) {
    EXPECT_GT(after[1].back().cap_stops, 0u) << "the cap was reached";
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, QuietLoop, ::testing::ValuesIn(quiet_loop_cases()), quiet_loop_case_name);

TEST(RuntimeRoms, StepCapEndsALoopThatNeverIdles) {
  BOOT_ROM("runtime_spin");
  RtlRunFrame(0);  // first frame: from the reset vector into the loop
  interp_bridge_set_step_cap(1000);
  InterpBridgeStats s0, s1;
  interp_bridge_stats(&s0);
  uint64_t deadline = g_cpu.master + kGameFrameMasterCycles;
  interp_bridge_set_master_deadline(deadline);
  int rc = interp_bridge_run_until_quiescent(&g_cpu, g_resume_pc);
  interp_bridge_set_master_deadline(0);
  interp_bridge_stats(&s1);
  EXPECT_EQ(rc, 0) << "the run reports the cap";
  EXPECT_EQ(s1.cap_stops - s0.cap_stops, 1u);
  EXPECT_EQ(s1.idle_stops, s0.idle_stops);
  EXPECT_LT(g_cpu.master, deadline);
  uint32_t pc = interp_bridge_lle_resume_pc();
  EXPECT_EQ(pc >> 16, 0u);
  EXPECT_GE(pc & 0xFFFF, 0x8000u);
  // The frame driver resumes after a capped slice and still fills the frame.
  uint64_t m0 = g_cpu.master;
  RtlRunFrame(0);
  EXPECT_GE(g_cpu.master - m0, (uint64_t)kGameFrameMasterCycles);
}

// ---------------------------------------------------------------------------
// Bridge stop conditions and charges, with code placed in work RAM.

struct WramCode {
  WramCode() {
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    EXPECT_TRUE(boot(rom));
    g_cpu.E = 0;
    g_cpu.M = 1;
    g_cpu.Xf = 1;
    g_cpu.I = 1;
    g_cpu.S = 0x1FF;
    g_cpu.master += 10000;  // a deadline of 0 would mean none
  }
  void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[(at - 0x7E0000) & 0x1FFFF] = b, at++;
  }
};

TEST(Bridge, DeadlineAlreadyReachedRunsNothing) {
  WramCode w;
  w.put(0x7E2000, {0xEE, 0x00, 0x10, 0x80, 0xFB});  // INC $1000; BRA
  interp_bridge_set_master_deadline(g_cpu.master);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E2000u);
  EXPECT_EQ(g_ram[0x1000], 0);
}

TEST(Bridge, PendingIrqStillLetsOneInstructionRun) {
  WramCode w;
  w.put(0x7E2000, {0xEE, 0x00, 0x10, 0x80, 0xFB});
  g_cpu.I = 0;
  g_snes->irqFlag = 1;
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(g_ram[0x1000], 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E2003u);
}

TEST(Bridge, WaiStopsAtOnceAndIsReportedOnce) {
  WramCode w;
  w.put(0x7E2000, {0xEA, 0xCB, 0xEA});
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E2002u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

TEST(Bridge, SpinWithoutWritesIsIdleButPollingStatusRunsToTheDeadline) {
  WramCode w;
  w.put(0x7E2000, {0xAF, 0x00, 0x40, 0x7E, 0xF0, 0xFA});  // LDA $7E4000; BEQ
  InterpBridgeStats s0, s1;
  interp_bridge_stats(&s0);
  uint64_t deadline = g_cpu.master + 200000;
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_stats(&s1);
  EXPECT_EQ(s1.idle_stops - s0.idle_stops, 1u);
  EXPECT_LT(g_cpu.master, deadline - 100000) << "stopped long before the deadline";
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);

  w.put(0x7E2100, {0xAD, 0x12, 0x42, 0x80, 0xFB});  // LDA $4212; BRA
  g_cpu.DB = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2100);
  interp_bridge_set_master_deadline(0);
  InterpBridgeStats s2;
  interp_bridge_stats(&s2);
  EXPECT_EQ(s2.idle_stops, s1.idle_stops);
  EXPECT_GE(g_cpu.master, deadline);
  EXPECT_GT(s2.continuous_read_epoch, s1.continuous_read_epoch);
}

// The look at a loop head under new epochs only keeps its state aside; the
// next look under the same epochs files it, so the third sighting stops the
// run. A write before the loop starts new epochs once; a write in the loop
// starts them on every pass, and the loop never idles.
TEST(Bridge, IdleStopComesAtTheThirdSightingAfterTheLastWrite) {
  const struct {
    const char *name;
    std::initializer_list<uint8_t> code;
    bool idle;
    uint64_t insns;  // run before the stop
  } cases[] = {
      // STA $1000; loop: LDA $7E4000; BEQ loop
      {"WriteBeforeTheLoop", {0x8D, 0x00, 0x10, 0xAF, 0x00, 0x40, 0x7E, 0xF0, 0xFA}, true, 7},
      // loop: LDA $7E4000; BEQ loop
      {"NoWriteAtAll", {0xAF, 0x00, 0x40, 0x7E, 0xF0, 0xFA}, true, 6},
      // loop: STA $1000; BRA loop
      {"WriteInTheLoop", {0x8D, 0x00, 0x10, 0x80, 0xFB}, false, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    WramCode w;
    w.put(0x7E2000, k.code);
    g_cpu.DB = 0;
    g_cpu.A = 0x1234;  // the entry's state is not the loop's
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    const uint64_t insns0 = interp816_insns_total();
    const uint64_t deadline = g_cpu.master + 20000;
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
    interp_bridge_set_master_deadline(0);
    interp_bridge_stats(&s1);
    EXPECT_EQ(s1.idle_stops - s0.idle_stops, k.idle ? 1u : 0u);
    if (k.idle) {
      EXPECT_EQ(interp816_insns_total() - insns0, k.insns);
      EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E2000u + (uint32_t)k.code.size() - 6);
    } else {
      EXPECT_GE(g_cpu.master, deadline);
    }
  }
}

TEST(Bridge, RepeatedStatusValueBumpsOnlyTheContinuousReadEpoch) {
  WramCode w;
  g_snes->vIrqEnabled = 0;
  InterpBridgeStats s0, s1;
  // The multiplier result $2134 reads the same value every time.
  w.put(0x7E2000, {0xAD, 0x34, 0x21, 0xAD, 0x34, 0x21, 0xAD, 0x34, 0x21, 0xCB});
  interp_bridge_stats(&s0);
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_set_master_deadline(0);
  interp_bridge_stats(&s1);
  EXPECT_EQ(s1.continuous_read_epoch - s0.continuous_read_epoch, 3u);
  EXPECT_LE(s1.dynamic_progress_epoch - s0.dynamic_progress_epoch, 1u);
}

// The game's wait for its flag at $C0:84B2 (LDA $D9; BEQ; INC $10; WAI),
// with `nops` NOPs before it, booted with the flag clear and the CPU and the
// V-IRQ as the game has them there.
bool boot_game_wait(int nops) {
  std::vector<uint8_t> rom = make_rom(0x10000, true);
  const uint8_t loop[] = {0xA5, 0xD9, 0xF0, 0xFC, 0xE6, 0x10, 0xCB};
  memset(&rom[0x84B2 - nops], 0xEA, nops);
  memcpy(&rom[0x84B2], loop, sizeof(loop));
  if (!boot(rom)) return false;
  g_cpu.E = 0;
  g_cpu.M = 1;
  g_cpu.I = 0;
  g_cpu.D = 0;
  g_cpu.master += 10000;
  g_snes->vIrqEnabled = 1;
  g_snes->vTime = 216;
  g_ram[0xD9] = 0;
  return true;
}

TEST(Bridge, GameWaitLoopIsSteppedWithoutTheInterpreter) {
  ASSERT_TRUE(boot_game_wait(0));
  uint64_t m0 = g_cpu.master;
  uint64_t insns0 = interp816_insns_total();
  interp_bridge_set_master_deadline(m0 + 1000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2);
  uint32_t pc = interp_bridge_lle_resume_pc();
  EXPECT_TRUE(pc == 0xC084B2 || pc == 0xC084B4) << std::hex << pc;
  EXPECT_GE(g_cpu.master, m0 + 1000);
  EXPECT_EQ((g_cpu.master - m0) % 18, 0u) << "18 master cycles per skipped instruction";
  EXPECT_EQ(interp816_insns_total(), insns0) << "the interpreter ran nothing";
  // A set flag falls through to the code after the loop.
  g_ram[0xD9] = 1;
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC084B9u);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
}

// The same wait reached from plain code that runs before it (a quiet
// deferred stretch once the run's first steps are noted): it is stepped
// without the interpreter at the same clock with the stretches' own loop
// and without it.
TEST(Bridge, GameWaitLoopReachedFromAQuietStretchIsSteppedTheSameWay) {
  constexpr int kNops = 64;
  struct After {
    uint64_t master, insns, quiet_steps;
    uint32_t pc;
  } after[2];
  for (int on = 0; on < 2; on++) {
    ASSERT_TRUE(boot_game_wait(kNops));
    interp_bridge_set_quiet_loop(on);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    const uint64_t m0 = g_cpu.master, insns0 = interp816_insns_total();
    interp_bridge_set_master_deadline(m0 + 20000);
    interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2 - kNops);
    interp_bridge_set_master_deadline(0);
    interp_bridge_stats(&s1);
    interp_bridge_set_quiet_loop(-1);
    after[on] = {g_cpu.master - m0, interp816_insns_total() - insns0, s1.quiet_loop_steps - s0.quiet_loop_steps,
                 interp_bridge_lle_resume_pc()};
    EXPECT_TRUE(after[on].pc == 0xC084B2 || after[on].pc == 0xC084B4) << std::hex << after[on].pc;
    EXPECT_GE(after[on].master, 20000u);
    EXPECT_EQ(after[on].insns, (uint64_t)kNops) << "the interpreter ran the NOPs only";
  }
  EXPECT_EQ(after[0].quiet_steps, 0u);
  EXPECT_GT(after[1].quiet_steps, 0u) << "the NOPs ran in a quiet deferred stretch";
  EXPECT_EQ(after[0].master, after[1].master);
  EXPECT_EQ(after[0].pc, after[1].pc);
}

TEST(Bridge, FastRomFetchesAreChargedSixMasterCycles) {
  // NOP; WAI at $80:8000 (FastROM region) and at $00:8000.
  const struct {
    uint32_t pc;
    bool fast;
    uint64_t master;
  } cases[] = {
      {0x808000, true, 12 + 18},   // NOP: 6 + 6; WAI: 6 + 2 x 6
      {0x808000, false, 14 + 20},  // 8-cycle fetches
      {0x008000, true, 14 + 20},   // bank $00 is never fast
  };
  for (const auto &k : cases) {
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    rom[0] = 0xEA;
    rom[1] = 0xCB;
    ASSERT_TRUE(boot(rom));
    g_cpu.E = 0;
    g_memsel = k.fast;
    snes_refresh_state_set(0, 0);
    uint64_t m0 = g_cpu.master;
    interp_bridge_set_master_deadline(m0 + 100000);
    interp_bridge_run_until_quiescent(&g_cpu, k.pc);
    interp_bridge_set_master_deadline(0);
    EXPECT_EQ(g_cpu.master - m0, k.master) << std::hex << k.pc << " fast=" << k.fast;
    g_memsel = false;
  }
}

// CLC; LDA $7E:2345; ADC $1234; WAI with its bytes placed anywhere: within
// a ROM page, with the operand bytes on both sides of a 4 KiB page edge or
// ending on a page's last byte, in the FastROM mirror, in low work RAM and
// bank $7E, and running off the end of a bank into low work RAM. Every byte
// is read from where it lies, and every fetch is charged its region's speed.
TEST(Bridge, OperandBytesAreReadAndChargedWhereverTheyLie) {
  const uint8_t code[] = {0x18, 0xAF, 0x45, 0x23, 0x7E, 0x6D, 0x34, 0x12, 0xCB};
  const struct {
    const char *what;
    uint32_t pc;
    bool fast;
    uint64_t master;
    uint64_t volatile_reads;  // bytes read from low work RAM
  } cases[] = {
      // CLC 8 + 6; LDA long 4 x 8 + 8; ADC abs 3 x 8 + 8; WAI 8 + 2 x 6
      {"within a page", 0x008100, false, 14 + 40 + 32 + 20, 1},
      {"long operand ends on the page's last byte", 0x008FFB, false, 106, 1},
      {"long operand split 2 + 1", 0x008FFC, false, 106, 1},
      {"long operand split 1 + 2", 0x008FFD, false, 106, 1},
      {"opcode on the page's last byte", 0x008FFE, false, 106, 1},
      {"word operand split 1 + 1", 0x009FF9, false, 106, 1},
      // ROM fetches at 6: CLC 6 + 6; LDA 4 x 6 + 8; ADC 3 x 6 + 8; WAI 6 + 12
      {"FastROM mirror", 0x808100, true, 12 + 32 + 26 + 18, 1},
      {"low work RAM", 0x000400, false, 106, 10},
      {"bank $7E", 0x7E8000, false, 106, 1},
      // The bank byte, ADC and WAI come from $0000-$0004.
      {"off the end of bank $01 into low work RAM", 0x01FFFC, false, 106, 6},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> rom = make_rom(0x10000, false);
    const uint8_t bank = (uint8_t)(k.pc >> 16);
    // The program counter wraps within its bank; work RAM is filled after
    // the boot, which clears it.
    auto in_wram = [&](uint16_t addr) { return bank == 0x7E || addr < 0x2000; };
    for (size_t i = 0; i < sizeof(code); i++) {
      const uint16_t addr = (uint16_t)(k.pc + i);
      if (!in_wram(addr)) rom[(size_t)(bank & 0x7F) * 0x8000 + (addr & 0x7FFF)] = code[i];
    }
    ASSERT_TRUE(boot(rom));
    for (size_t i = 0; i < sizeof(code); i++) {
      const uint16_t addr = (uint16_t)(k.pc + i);
      if (in_wram(addr)) g_ram[addr] = code[i];
    }
    g_ram[0x2345] = 0x11;
    g_ram[0x1234] = 0x22;
    g_cpu.E = 0;
    g_cpu.M = 1;
    g_cpu.Xf = 1;
    g_cpu.I = 1;
    g_cpu.DB = 0;
    g_cpu.A = 0;
    g_memsel = k.fast;
    snes_refresh_state_set(0, 0);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    const uint64_t m0 = g_cpu.master;
    interp_bridge_set_master_deadline(m0 + 100000);
    interp_bridge_run_until_quiescent(&g_cpu, k.pc);
    interp_bridge_set_master_deadline(0);
    interp_bridge_stats(&s1);
    g_memsel = false;
    EXPECT_EQ(g_cpu.A & 0xFF, 0x33) << "the operands' bytes";
    EXPECT_EQ(g_cpu.master - m0, k.master);
    EXPECT_EQ(s1.continuous_read_epoch - s0.continuous_read_epoch, k.volatile_reads);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), ((uint32_t)bank << 16) | (uint16_t)(k.pc + sizeof(code)))
        << "stopped after the WAI";
  }
}

// LDA abs; WAI from slow ROM: 3 x 8 for the fetches, the register read at
// its region's speed, WAI 8 + 2 x 6. The status registers are charged as the
// rest of $4200-$5FFF, the joypad ports as the slow $4000-$41FF.
TEST(Bridge, RegisterReadsAreChargedTheirRegionsSpeed) {
  const struct {
    uint16_t reg;
    uint64_t master;
  } cases[] = {
      {0x4210, 24 + 6 + 20}, {0x4211, 24 + 6 + 20}, {0x4212, 24 + 6 + 20},
      {0x4214, 24 + 6 + 20}, {0x4016, 24 + 12 + 20},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.reg);
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    const uint8_t code[] = {0xAD, (uint8_t)k.reg, (uint8_t)(k.reg >> 8), 0xCB};
    memcpy(rom.data(), code, sizeof(code));
    ASSERT_TRUE(boot(rom));
    g_cpu.E = 0;
    g_cpu.M = 1;
    g_cpu.I = 1;
    snes_refresh_state_set(0, 0);
    const uint64_t m0 = g_cpu.master;
    interp_bridge_set_master_deadline(m0 + 100000);
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    interp_bridge_set_master_deadline(0);
    EXPECT_EQ(g_cpu.master - m0, k.master);
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008004u) << "stopped after the WAI";
  }
}

// The status registers read through the bridge as through the general
// register path: the driven bits from the machine, the floating ones from the
// bus, the flags a read clears, the bus note and the pacing estimate.
TEST(Bus, StatusRegisterReadsMatchTheRegisterPath) {
  const struct {
    uint8_t bank;
    uint16_t addr;
    uint8_t open_bus;
    bool flag;  // NMI flag for $4210, IRQ flag for $4211, auto-joypad busy for $4212
    uint16_t vpos, hpos;
    uint8_t want;
  } cases[] = {
      {0x00, 0x4210, 0xFF, true, 100, 100, 0xF2},   // NMI flag, version 2, bits 4-6 float
      {0x80, 0x4210, 0x00, false, 100, 100, 0x02},
      {0x00, 0x4211, 0x55, true, 100, 100, 0xD5},   // IRQ flag, bits 0-6 float
      {0xBF, 0x4211, 0xAA, false, 100, 100, 0x2A},
      {0x00, 0x4212, 0x00, false, 100, 100, 0x00},  // drawing
      {0x80, 0x4212, 0xFF, false, 100, 100, 0x3E},
      {0x00, 0x4212, 0x00, false, 100, 1200, 0x40},  // horizontal blank
      {0x3F, 0x4212, 0x00, true, 230, 100, 0x81},    // vertical blank, auto-joypad busy
      {0x00, 0x4212, 0xC1, true, 240, 1200, 0xC1},
  };
  std::vector<uint8_t> rom = make_rom(0x8000, false);
  ASSERT_TRUE(boot(rom));
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)k.bank << ":" << k.addr << " bus " << (int)k.open_bus);
    struct Seen {
      uint8_t v, open_bus, nmi, irq;
      uint32_t note;
      uint64_t estimate;
      uint16_t hpos;
    };
    auto read = [&](bool bridge) {
      g_snes->nmiFlag = k.addr == 0x4210 && k.flag;
      g_snes->irqFlag = k.addr == 0x4211 && k.flag;
      g_snes->autoJoyBusy = k.addr == 0x4212 && k.flag ? 1000 : 0;
      g_snes->inVblank = k.vpos > 224;
      g_snes->vPos = k.vpos;
      g_snes->hPos = k.hpos;
      g_cpu.open_bus = k.open_bus;
      g_snes->cart->lastBusAddress = 0;
      const uint64_t e0 = g_main_cpu_cycles_estimate;
      const uint32_t a = (uint32_t)k.bank << 16 | k.addr;
      Seen s;
      s.v = bridge ? bridge_bus_read(&g_cpu, a) : cpu_read8(&g_cpu, k.bank, k.addr);
      s.open_bus = g_cpu.open_bus;
      s.nmi = g_snes->nmiFlag;
      s.irq = g_snes->irqFlag;
      s.note = g_snes->cart->lastBusAddress;
      s.estimate = g_main_cpu_cycles_estimate - e0;
      s.hpos = g_snes->hPos;
      return s;
    };
    const Seen general = read(false);
    const Seen bridge = read(true);
    EXPECT_EQ(general.v, k.want);
    EXPECT_EQ(bridge.v, k.want);
    EXPECT_EQ(bridge.open_bus, k.want);
    EXPECT_EQ(bridge.open_bus, general.open_bus);
    EXPECT_EQ(bridge.nmi, 0) << "a read clears the NMI flag";
    EXPECT_EQ(bridge.irq, 0) << "a read clears the IRQ flag";
    EXPECT_EQ(bridge.note, ((uint32_t)k.bank << 16 | k.addr));
    EXPECT_EQ(bridge.note, general.note);
    EXPECT_EQ(bridge.estimate, 256u);
    EXPECT_EQ(bridge.estimate, general.estimate);
    EXPECT_EQ(bridge.hpos, general.hpos);
  }
}

// The same registers read by a running instruction (LDA long), first among
// the first steps of a run and then after nine NOPs, when the run's plain
// steps are deferred: the flag a read clears, the floating bits from the
// operand's last byte (the bank), the pacing estimate and the clock.
TEST(Bridge, StatusRegisterReadsInAStepMatchTheRegisterPath) {
  const struct {
    uint8_t bank;
    uint16_t addr;
    bool flag;
    uint8_t want;
  } cases[] = {
      {0x00, 0x4210, true, 0x82},  {0x80, 0x4210, false, 0x02}, {0xBF, 0x4210, true, 0xB2},
      {0x00, 0x4211, true, 0x80},  {0x3F, 0x4211, false, 0x3F}, {0x95, 0x4211, true, 0x95},
  };
  for (int nops : {0, 9}) {
    for (const auto &k : cases) {
      SCOPED_TRACE(testing::Message() << nops << " NOPs first, " << std::hex << (int)k.bank << ":" << k.addr);
      std::vector<uint8_t> rom = make_rom(0x8000, false);
      const uint8_t code[] = {0xAF, (uint8_t)k.addr, (uint8_t)(k.addr >> 8), k.bank, 0xCB};
      memcpy(rom.data() + nops, code, sizeof(code));
      ASSERT_TRUE(boot(rom));
      g_cpu.E = 0;
      g_cpu.M = 1;
      g_cpu.I = 1;
      g_cpu.A = 0x1100;
      snes_refresh_state_set(0, 0);
      g_snes->nmiFlag = k.addr == 0x4210 && k.flag;
      g_snes->irqFlag = k.addr == 0x4211 && k.flag;
      const uint64_t m0 = g_cpu.master, e0 = g_main_cpu_cycles_estimate;
      interp_bridge_set_master_deadline(m0 + 100000);
      interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
      interp_bridge_set_master_deadline(0);
      EXPECT_EQ(g_cpu.A, 0x1100 | k.want);
      EXPECT_EQ(g_snes->nmiFlag, 0);
      EXPECT_EQ(g_snes->irqFlag, 0);
      EXPECT_EQ(g_main_cpu_cycles_estimate - e0, 256u);
      // NOPs 8 + 6 each; LDA long 4 x 8, the register at 6; WAI 8 + 2 x 6.
      EXPECT_EQ(g_cpu.master - m0, (uint64_t)nops * 14 + 32 + 6 + 20);
      EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008005u + nops) << "stopped after the WAI";
    }
  }
}

TEST(Bridge, WordReadsOutsideTheIoWindowCostTwoByteAccesses) {
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x7E0000, 0x7E0001, nullptr));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x008000, 0x008001, nullptr));
  EXPECT_FALSE(bridge_bus_read_word(&g_cpu, 0x002140, 0x002142, nullptr)) << "not adjacent";
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x002100, 0x002101, 0, true)) << "reversed writes go byte by byte";
}

// The bridge books an instruction's code bytes, and words within one page of
// plain memory, in one go. One instruction through it must leave what its
// byte accesses through the callback bus leave: the bus counts and epochs of
// the residue, the volatile-read slots, the open bus, the bus address note,
// work RAM and the registers. The cases take each form and each way out of it.
struct OneStepCase {
  const char *name;
  uint32_t pc;
  std::vector<uint8_t> code;
  uint8_t e, m, x;
  uint16_t s, d, xreg;
  uint8_t db;
  bool fast;
};

// Runs k once through the bridge and once over the callback bus from the
// same start and expects both to leave the same state behind.
void expect_bridge_step_as_callbacks(const OneStepCase &k) {
  const bool ram_code = (k.pc >> 16 & 0xFE) == 0x7E;
  const bool rom_code = !ram_code && (k.pc & 0xFFFF) >= 0x8000;
  std::vector<uint8_t> rom = make_rom(0x8000, false);
  for (size_t i = 0; i < k.code.size() && rom_code; i++) rom[(k.pc & 0x7FFF) + i] = k.code[i];
  for (int i = 0; i < 0x40; i++) rom[0x10 + i] = (uint8_t)(0xA5 + 7 * i);
  ASSERT_TRUE(boot(rom));
  for (uint32_t i = 0; i < 0x20000; i++) g_ram[i] = (uint8_t)(i * 13 + (i >> 8));
  for (size_t i = 0; i < k.code.size() && !rom_code; i++)
    g_ram[((ram_code ? k.pc - 0x7E0000 : k.pc) + i) & 0x1FFFF] = k.code[i];
  g_cpu.E = k.e;
  g_cpu.M = k.m;
  g_cpu.Xf = k.x;
  g_cpu.S = k.s;
  g_cpu.D = k.d;
  g_cpu.X = k.xreg;
  g_cpu.Y = 2;
  g_cpu.A = 0x5A5A;
  g_cpu.DB = k.db;
  g_cpu.I = 0;  // a raised IRQ line ends the run after one instruction
  g_snes->irqFlag = 1;
  g_memsel = k.fast;
  g_cpu.master += 10000;
  const CpuState cpu0 = g_cpu;
  const std::vector<uint8_t> ram0(g_ram, g_ram + 0x20000);
  uint8_t res0[kBridgeResidueSize], res_bridge[kBridgeResidueSize], res_ref[kBridgeResidueSize];
  interp_bridge_rb_state_save(res0);

  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, k.pc);
  interp_bridge_set_master_deadline(0);
  interp_bridge_rb_state_save(res_bridge);
  const CpuState cpu_bridge = g_cpu;
  const uint32_t note_bridge = g_snes->cart->lastBusAddress;
  const std::vector<uint8_t> ram_bridge(g_ram, g_ram + 0x20000);
  const uint32_t pc_bridge = interp_bridge_lle_resume_pc();

  // The same instruction over the callback bus, from the same start.
  g_cpu = cpu0;
  memcpy(g_ram, ram0.data(), ram0.size());
  memset(res0 + 40, 0, 12);  // the run clears the step's bus counts before it
  interp_bridge_rb_state_load(res0);
  g_snes->cart->lastBusAddress = 0;
  Interp816 *r = interp816_init(&g_cpu, bridge_bus_read, bridge_bus_write);
  r->read16 = bridge_bus_read_word;
  r->write16 = bridge_bus_write_word;
  r->a = g_cpu.A, r->x = g_cpu.X, r->y = g_cpu.Y, r->sp = g_cpu.S, r->dp = g_cpu.D, r->db = g_cpu.DB;
  r->pb = (uint8_t)(k.pc >> 16);
  r->pc = (uint16_t)k.pc;
  r->e = k.e, r->mf = k.m, r->xf = k.x, r->i = 0;
  interp816_runOpcode(r);
  interp_bridge_rb_state_save(res_ref);
  g_memsel = false;
  g_snes->irqFlag = 0;

  EXPECT_EQ(pc_bridge, (uint32_t)r->pb << 16 | r->pc);
  EXPECT_EQ(cpu_bridge.A, r->a);
  EXPECT_EQ(cpu_bridge.X, r->x);
  EXPECT_EQ(cpu_bridge.Y, r->y);
  EXPECT_EQ(cpu_bridge.S, r->sp);
  EXPECT_EQ(cpu_bridge.D, r->dp);
  EXPECT_EQ(cpu_bridge.DB, r->db);
  EXPECT_EQ(cpu_bridge.E, r->e);
  EXPECT_EQ(cpu_bridge.M, r->mf);
  EXPECT_EQ(cpu_bridge.Xf, r->xf);
  EXPECT_EQ(cpu_bridge.N, r->n);
  EXPECT_EQ(cpu_bridge.V, r->v);
  EXPECT_EQ(cpu_bridge.Z, r->z);
  EXPECT_EQ(cpu_bridge.C, r->c);
  EXPECT_EQ(cpu_bridge.open_bus, g_cpu.open_bus);
  EXPECT_EQ(note_bridge, g_snes->cart->lastBusAddress);
  EXPECT_TRUE(ram_bridge == std::vector<uint8_t>(g_ram, g_ram + 0x20000)) << "work RAM differs";
  // Write, read and progress epochs, the step's bus time and bus count.
  for (int i = 16; i < 52; i++) EXPECT_EQ(res_bridge[i], res_ref[i]) << "residue byte " << i;
  EXPECT_EQ(memcmp(res_bridge + 72, res_ref + 72, kBridgeResidueSize - 72), 0) << "volatile-read slots differ";
  interp816_free(r);
}

TEST(Bridge, OneInstructionLeavesTheBusAsItsByteAccessesWould) {
  const OneStepCase cases[] = {
      {"RomLongWordRead", 0x008000, {0xAF, 0x00, 0x20, 0x7E}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"RomImmediateWord", 0x008000, {0x69, 0x34, 0x12}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"RomImmediateIndexWord", 0x008000, {0xA2, 0x34, 0x12}, 0, 1, 0, 0x1FF, 0, 0, 0x00, false},
      {"FastRomWordRead", 0x808000, {0xBD, 0x10, 0x80}, 0, 0, 0, 0x1FF, 0, 4, 0x80, true},
      {"WordAcrossFourKiBPages", 0x7E2000, {0xAD, 0xFF, 0x0F}, 0, 0, 1, 0x1FF, 0, 0, 0x7E, false},
      {"DirectPageWordInLowRam", 0x7E2000, {0x45, 0x02}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"CodeInLowRam", 0x000400, {0xA5, 0x10}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"CodeAtTheEndOfAPage", 0x7E2FFE, {0xAD, 0x00, 0x30}, 0, 0, 1, 0x1FF, 0, 0, 0x7E, false},
      {"LongWordWrite", 0x7E2000, {0x8F, 0x00, 0x21, 0x7E}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"WordWriteAtBankEnd", 0x7E2000, {0x8D, 0xFF, 0xFF}, 0, 0, 1, 0x1FF, 0, 0, 0x7E, false},
      {"DirectPageWordWrite", 0x7E2000, {0x85, 0x10}, 0, 0, 1, 0x1FF, 0, 0, 0x00, false},
      {"WordWriteAcrossLowRamEnd", 0x7E2000, {0x85, 0xFF}, 0, 0, 1, 0x1FF, 0x1F00, 0, 0x00, false},
      {"ReadModifyWriteWord", 0x7E2000, {0xEE, 0x00, 0x21}, 0, 0, 1, 0x1FF, 0, 0, 0x7E, false},
      {"JsrPushesAWord", 0x008000, {0x20, 0x00, 0x90}, 0, 1, 1, 0x1FF, 0, 0, 0x00, false},
      {"RtsPullsAWord", 0x008000, {0x60}, 0, 1, 1, 0x1F0, 0, 0, 0x00, false},
      {"PushAcrossFourKiB", 0x008000, {0x48}, 0, 0, 1, 0x1000, 0, 0, 0x00, false},
      {"PullAcrossFourKiB", 0x008000, {0x68}, 0, 0, 1, 0x0FFE, 0, 0, 0x00, false},
      {"PeaWithTheStackAtZero", 0x008000, {0xF4, 0x34, 0x12}, 0, 1, 1, 0x0000, 0, 0, 0x00, false},
      {"EmulationModeJsrAtPageOne", 0x008000, {0x20, 0x00, 0x90}, 1, 1, 1, 0x0100, 0, 0, 0x00, false},
      {"PeiReadsAPointerWord", 0x7E2000, {0xD4, 0x20}, 0, 1, 1, 0x1FF, 0, 0, 0x00, false},
  };
  for (const OneStepCase &k : cases) {
    SCOPED_TRACE(k.name);
    expect_bridge_step_as_callbacks(k);
  }
}

// Every opcode, with operands that reach work RAM, low work RAM and the
// stack, from ROM and from work RAM, in both register widths and in
// emulation mode. Left out: what sets the interrupt mask (the raised IRQ
// line would no longer end the run after one instruction) and what waits.
TEST(Bridge, EveryOpcodeLeavesTheBusAsItsByteAccessesWould) {
  const struct {
    const char *name;
    uint32_t pc;
    bool fast;
  } places[] = {{"FastRom", 0x808000, true}, {"WorkRam", 0x7E2000, false}};
  const struct {
    const char *name;
    uint8_t e, m, x;
  } modes[] = {{"Native16", 0, 0, 0}, {"Native8", 0, 1, 1}, {"Emulation", 1, 1, 1}};
  for (int op = 0; op < 256; op++) {
    if (op == 0x00 || op == 0x02 || op == 0x28 || op == 0x40 || op == 0x78 || op == 0xCB || op == 0xDB) continue;
    for (const auto &at : places) {
      for (const auto &md : modes) {
        char name[64];
        snprintf(name, sizeof name, "op $%02X %s %s", op, at.name, md.name);
        SCOPED_TRACE(name);
        const OneStepCase k = {name, at.pc, {(uint8_t)op, 0x10, 0x20, 0x7E}, md.e, md.m, md.x,
                               0x1FF, 0, 4, 0x7E, at.fast};
        expect_bridge_step_as_callbacks(k);
      }
    }
  }
}

TEST(Bridge, ResidueRoundTripsAndRefusesAForeignBlock) {
  WramCode w;
  interp_bridge_set_master_deadline(0x123456789ull);
  interp_bridge_set_lle_resume_pc(0xC0FFEE);
  uint8_t a[kBridgeResidueSize], b[kBridgeResidueSize];
  ASSERT_EQ(interp_bridge_rb_state_size(), (size_t)kBridgeResidueSize);
  interp_bridge_rb_state_save(a);
  EXPECT_EQ(memcmp(a, "SRBI", 4), 0);
  interp_bridge_set_master_deadline(5);
  interp_bridge_set_lle_resume_pc(7);
  memcpy(b, a, sizeof(b));
  b[0] = 'X';
  interp_bridge_rb_state_load(b);
  EXPECT_EQ(interp_bridge_master_deadline(), 5u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 7u);
  interp_bridge_rb_state_load(a);
  EXPECT_EQ(interp_bridge_master_deadline(), 0x123456789ull);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0FFEEu);
  interp_bridge_rb_state_load(nullptr);
  interp_bridge_set_master_deadline(0);
}

TEST(Bridge, WorkRamRoutinesAreRecordedHashedAndCapped) {
  WramCode w;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  // A routine with an RTS at its fourth byte, and one without any return.
  w.put(0x7E3000, {0xA9, 0x01, 0xEA, 0x60, 0x55});
  memset(g_ram + 0x4000, 0xEA, 600);
  ram_routine_note(0x7E3000, 0x008123, 2);
  ram_routine_note(0x7E4000, 0x008456, 0);
  ram_routine_note(0x008000, 0x008000, 0);  // not work RAM: ignored
  ASSERT_EQ(g_ram_routine_count, 2);
  EXPECT_EQ(g_ram_routines[0].length, 4);
  uint32_t h = 0x811C9DC5u;
  for (uint8_t b : {0xA9, 0x01, 0xEA, 0x60}) h = (h ^ b) * 16777619u;
  EXPECT_EQ(g_ram_routines[0].fnv, h);
  EXPECT_EQ(g_ram_routines[1].length, 0) << "no RTI, RTS or RTL in 512 bytes";
  h = 0x811C9DC5u;
  for (int i = 0; i < 512; i++) h = (h ^ 0xEA) * 16777619u;
  EXPECT_EQ(g_ram_routines[1].fnv, h);
  // The same entry again with other code is flagged as changing.
  g_ram[0x3001] = 0x02;
  ram_routine_note(0x7E3000, 0x008123, 2);
  EXPECT_EQ(g_ram_routines[0].hits, 2u);
  EXPECT_EQ(g_ram_routines[0].nondeterministic, 1);
  for (uint32_t i = 0; i < 62; i++) ram_routine_note(0x7E5000 + i, 0, 0);
  EXPECT_EQ(g_ram_routine_count, 64);
  EXPECT_EQ(g_ram_routine_overflow, 0u);
  ram_routine_note(0x7E6000, 0, 0);
  EXPECT_EQ(g_ram_routine_count, 64);
  EXPECT_EQ(g_ram_routine_overflow, 1u) << "the 65th routine only counts";
}

TEST(Bridge, CallsStayInterpretedWithTheEmptyTableAndHandOverWithAProgramTable) {
  // $00:8000 JSR $9000; two inline argument bytes; INC $1000; WAI.
  // $00:9000 INC $1001; RTS (the interpreted callee).
  std::vector<uint8_t> rom = make_rom(0x8000, false);
  const uint8_t caller[] = {0x20, 0x00, 0x90, 0xE8, 0xE8, 0xEE, 0x00, 0x10, 0xCB};  // args read as INX INX
  const uint8_t callee[] = {0xEE, 0x01, 0x10, 0x60};
  memcpy(&rom[0x0000], caller, sizeof(caller));
  memcpy(&rom[0x1000], callee, sizeof(callee));
  for (int compiled = 0; compiled < 2; compiled++) {
    ASSERT_TRUE(boot(rom));
    g_cpu.E = 0;
    g_cpu.master += 10000;
    static const DispatchEntry table[] = {
        {0x009000, {[](CpuState *c) { c->A = 0x1234; }, [](CpuState *c) { c->A = 0x1234; },
                    [](CpuState *c) { c->A = 0x1234; }, [](CpuState *c) { c->A = 0x1234; }}, 2},
    };
    if (compiled) cpu_select_program(table, 1, nullptr, 0);
    uint16_t s0 = g_cpu.S;
    g_cpu.X = 0;
    interp_bridge_set_master_deadline(g_cpu.master + 100000);
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    interp_bridge_set_master_deadline(0);
    cpu_select_program(nullptr, 0, nullptr, 0);
    EXPECT_EQ(g_cpu.S, s0);
    EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
    if (compiled) {
      EXPECT_EQ(g_cpu.A, 0x1234) << "the compiled body ran";
      EXPECT_EQ(g_ram[0x1001], 0) << "instead of the interpreted callee";
      EXPECT_EQ(g_ram[0x1000], 1);
      EXPECT_EQ(g_cpu.X, 0) << "and the inline arguments were skipped";
    } else {
      EXPECT_EQ(g_ram[0x1001], 1);
      EXPECT_EQ(g_cpu.X, 2) << "the interpreted RTS lands on the argument bytes";
    }
  }
}

// ---------------------------------------------------------------------------
// Memory bus.

TEST(Bus, WorkRamMirrorsAndWraps) {
  WramCode w;
  g_ram[0x1234] = 0x5A;
  g_ram[0x10000] = 0xA5;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x1234), 0x5A);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x7E, 0x1234), 0x5A);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x1234), 0x5A);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x7F, 0x0000), 0xA5);
  cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0xFFFF], 0xAA);
  EXPECT_EQ(g_ram[0x0000], 0xBB) << "the second byte wraps within the bank";
  EXPECT_EQ(g_ram[0x10000], 0xA5);
}

TEST(Bus, RegionSpeeds) {
  const struct {
    uint32_t a;
    bool fast;
    int speed;
  } cases[] = {
      {0x808000, true, 6}, {0x808000, false, 8}, {0x008000, true, 8}, {0xC00000, true, 6}, {0x400000, true, 8},
      {0x004016, false, 12}, {0x002100, false, 6}, {0x004200, false, 6}, {0x001FFF, false, 8}, {0x006000, false, 8},
  };
  for (const auto &k : cases) {
    g_memsel = k.fast;
    EXPECT_EQ(cpu_region_speed(k.a), k.speed) << std::hex << k.a;
  }
  g_memsel = false;
}

TEST(Bus, UnmappedLoRomWindowKeepsTheOpenBusByte) {
  WramCode w;
  g_cpu.open_bus = 0x77;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x77);
  EXPECT_EQ(g_cpu.open_bus, 0x77);
}

TEST(Bus, MapGenerationChangeIsSeenByTheNextRead) {
  std::vector<uint8_t> rom = make_rom(0x10000, true);
  rom[0x8000] = 0x11;
  ASSERT_TRUE(boot(rom));
  EXPECT_EQ(cpu_read8(&g_cpu, 0x20, 0x8000), rom[0x208000 % rom.size()]);
  static uint8_t page[0x8000];
  memset(page, 0x99, sizeof(page));
  cart_set_overlay_bank(g_snes->cart, 0, page);  // banks $20/$A0, $8000-$FFFF
  EXPECT_EQ(cpu_read8(&g_cpu, 0x20, 0x8000), 0x99);
  cart_set_overlay_bank(g_snes->cart, 0, nullptr);
}

TEST(Bus, WordAtTheEndOfLowWorkRamReadsItsHighByteFromTheRegisterArea) {
  WramCode w;
  g_ram[0x1FFF] = 0x12;
  g_ram[0x2000] = 0x99;  // work RAM behind $2000 is not what the bus sees there
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0x1212) << "$2000 answers with the open bus";
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0x1FFF), 0x9912);
}

TEST(Bus, HiRomSramMirrorsAndStaysOffThePageMap) {
  std::vector<uint8_t> rom = make_rom(0x10000, true, 0xEA, 0x03);  // 8 KiB
  ASSERT_TRUE(boot(rom));
  ASSERT_EQ(g_sram_size, 0x2000);
  EXPECT_EQ(cpu_sram_offset(0x00, 0x6000), 0);
  EXPECT_EQ(cpu_sram_offset(0x20, 0x6000), 0);
  EXPECT_EQ(cpu_sram_offset(0x01, 0x6001), 0x2001 & 0x1FFF);
  EXPECT_EQ(cpu_sram_offset(0x40, 0x6000), -1);
  EXPECT_EQ(g_cpu_read_page[0x20 << 4 | 6], nullptr);
  cpu_write8(&g_cpu, 0x20, 0x6000, 0x5A);
  EXPECT_EQ(g_sram[0], 0x5A);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x5A);
}

// A report's or a code check's read gives the bytes the program would read
// from work RAM, ROM and battery RAM, and leaves the bus value, the last bus
// address and the registers alone: a diagnostic that fires in one run and not
// in another must not make the two differ.
TEST(Bus, PeekReadsMemoryAndLeavesTheBusAsItWas) {
  std::vector<uint8_t> rom = make_rom(0x10000, true, 0xEA, 0x03);  // HiROM, 8 KiB battery RAM
  rom[0x8001] = 0x5B;
  ASSERT_TRUE(boot(rom));
  g_ram[0x0123] = 0x3C;
  g_ram[0x1ABCD] = 0xC3;
  g_sram[5] = 0x6E;
  const struct {
    uint8_t bank;
    uint16_t addr;
    uint8_t want;
  } cases[] = {
      {0x00, 0x0123, 0x3C}, {0x7F, 0xABCD, 0xC3}, {0x20, 0x6005, 0x6E},
      {0xC0, 0x8001, 0x5B}, {0x80, 0xFFFC, rom[0xFFFC]},
  };
  for (const auto &c : cases) {
    g_cpu.open_bus = 0x77;
    g_snes->cart->lastBusAddress = 0x123456;
    EXPECT_EQ(cpu_peek8(&g_cpu, c.bank, c.addr), c.want) << std::hex << (int)c.bank << ":" << c.addr;
    EXPECT_EQ(g_cpu.open_bus, 0x77);
    EXPECT_EQ(g_snes->cart->lastBusAddress, 0x123456u);
    EXPECT_EQ(cpu_read8(&g_cpu, c.bank, c.addr), c.want) << "the real read agrees";
  }
  // The register area answers with the bus value and latches nothing.
  uint64_t before = g_snes->masterClock;
  g_cpu.master = before + 5000;
  g_cpu.open_bus = 0x42;
  EXPECT_EQ(cpu_peek8(&g_cpu, 0x00, 0x2137), 0x42);
  EXPECT_EQ(cpu_peek8(&g_cpu, 0x00, 0x4212), 0x42);
  EXPECT_EQ(g_snes->masterClock, before) << "no latch read brought the beam forward";
  EXPECT_EQ(g_cpu.open_bus, 0x42);
}

TEST(RegisterIo, CounterLatchSeesTheBeamAtTheCpuClock) {
  WramCode w;
  uint64_t before = g_snes->masterClock;
  g_cpu.master = before + 5000;
  cpu_read8(&g_cpu, 0x00, 0x2138);
  EXPECT_EQ(g_snes->masterClock, before) << "other PPU reads leave the beam alone";
  cpu_read8(&g_cpu, 0x00, 0x2137);
  EXPECT_GE(g_snes->masterClock, before + 4000) << "the latch read brings the beam to the CPU first";
}

TEST(Bridge, WordReadOfTheApuPortsFlushesPendingTimeOnce) {
  WramCode w;
  // Leave 500 master cycles of APU time pending through the residue.
  uint8_t res[kBridgeResidueSize];
  interp_bridge_rb_state_save(res);
  res[8] = 0xF4;
  res[9] = 0x01;
  interp_bridge_rb_state_load(res);
  InterpBridgeStats s0, s1, s2;
  interp_bridge_stats(&s0);
  ASSERT_EQ(s0.apu_pending_master, 500u);
  uint16_t v = 0;
  ASSERT_TRUE(bridge_bus_read_word(&g_cpu, 0x2140, 0x2141, &v));
  interp_bridge_stats(&s1);
  EXPECT_EQ(s1.apu_flushes - s0.apu_flushes, 1u);
  EXPECT_EQ(s1.apu_pending_master, 0u);
  EXPECT_EQ(s1.continuous_read_epoch - s0.continuous_read_epoch, 2u) << "both port bytes are volatile";
  ASSERT_TRUE(bridge_bus_read_word(&g_cpu, 0x2140, 0x2141, &v));
  interp_bridge_stats(&s2);
  EXPECT_EQ(s2.apu_flushes, s1.apu_flushes) << "nothing pending, nothing flushed";
}

// The bridge stores work-RAM writes itself; they must leave what the general
// store leaves (RAM byte, open bus, bus note, write epoch) and cost 8 master
// cycles each, in every mirror.
TEST(Bridge, WorkRamWritesMatchTheGeneralStore) {
  WramCode w;
  struct Case {
    uint32_t addr;
    uint32_t ram_offset;
  };
  const Case cases[] = {{0x7E0010, 0x00010}, {0x7E1E75, 0x01E75}, {0x7EFFFF, 0x0FFFF}, {0x7F0000, 0x10000},
                        {0x7FABCD, 0x1ABCD}, {0x000123, 0x00123}, {0x3F1FFF, 0x01FFF}, {0x801000, 0x01000}};
  uint8_t value = 0x11;
  for (const Case &c : cases) {
    (void)bridge_bus_read(&g_cpu, 0x008000);  // the page map is current
    uint8_t before[kBridgeResidueSize], after[kBridgeResidueSize];
    interp_bridge_rb_state_save(before);
    InterpBridgeStats s0, s1;
    interp_bridge_stats(&s0);
    bridge_bus_write(&g_cpu, c.addr, value);
    interp_bridge_stats(&s1);
    interp_bridge_rb_state_save(after);
    EXPECT_EQ(g_ram[c.ram_offset], value) << std::hex << c.addr;
    EXPECT_EQ(g_cpu.open_bus, value) << std::hex << c.addr;
    EXPECT_EQ(g_snes->cart->lastBusAddress, c.addr) << std::hex << c.addr;
    EXPECT_EQ(s1.write_epoch - s0.write_epoch, 1u) << std::hex << c.addr;
    uint64_t m0, m1;
    memcpy(&m0, before + 40, 8);
    memcpy(&m1, after + 40, 8);
    EXPECT_EQ(m1 - m0, 8u) << std::hex << c.addr;
    value += 0x22;
  }
}

// Fault: a 16-bit ROM read took both bytes from one host pointer, reading
// past the image at its last byte and the wrong byte where two pages or
// banks are not adjacent in the image.
TEST(BusFaults, SixteenBitRomReadTakesTheHighByteThroughItsOwnLookup) {
  std::vector<uint8_t> rom = make_rom(0x10000, false);
  rom[0x7FFF] = 0x11;  // $40:7FFF and $00:FFFF
  rom[0x0000] = 0x22;  // $40:8000 (LoROM bank $40 mirrors) and $01:8000
  rom[0xFFFF] = 0x33;  // $01:FFFF, the image's last byte
  ASSERT_TRUE(boot(rom));
  g_ram[0x0000] = 0x44;
  // Page edge inside a bank whose two halves are far apart in the image.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x40, 0x7FFF), 0x2211);
  // The image's last byte: the high byte is bank $01's offset $0000, low work RAM.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x01, 0xFFFF), 0x4433);
  // Inside one page both bytes come from it.
  rom[0x8000] = 0x55;
  rom[0x8001] = 0x66;
  ASSERT_TRUE(boot(rom));
  EXPECT_EQ(cpu_read16(&g_cpu, 0x01, 0x8000), 0x6655);
}

// Fault: writes to $4016 through the game's register path were dropped.
TEST(BusFaults, JoypadStrobeWritesReachTheJoypads) {
  WramCode w;
  RtlSetPadState(0, 0x0001);  // B
  cpu_write8(&g_cpu, 0x00, 0x4016, 1);
  cpu_write8(&g_cpu, 0x00, 0x4016, 0);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4016) & 1, 1) << "B comes first after the strobe";
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4016) & 1, 0) << "then Y";
  RtlSetPadState(0, 0x0000);
  cpu_write8(&g_cpu, 0x00, 0x4016, 1);
  cpu_write8(&g_cpu, 0x00, 0x4016, 0);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4016) & 1, 0) << "a new strobe latches the new state";
}

// Fault: a word write to $2118 stored the word without the PPU's remapping
// and increment rule.
TEST(BusFaults, WordWriteToVramDataFollowsThePortRules) {
  const struct {
    const char *name;
    uint8_t vmain;
    uint16_t addr;
    uint16_t expect_at[2];
    uint16_t expect_val[2];
    uint16_t pointer_after;
  } cases[] = {
      {"increment after the high byte", 0x80, 0x1000, {0x1000, 0x1000}, {0xBEEF, 0xBEEF}, 0x1001},
      {"increment after the low byte", 0x00, 0x1000, {0x1000, 0x1001}, {0x00EF, 0xBE00}, 0x1001},
      {"remapped address", 0x84, 0x0001, {0x0008, 0x0008}, {0xBEEF, 0xBEEF}, 0x0002},
  };
  for (const auto &k : cases) {
    WramCode w;
    memset(g_ppu->vram, 0, sizeof(g_ppu->vram));
    cpu_write8(&g_cpu, 0x00, 0x2115, k.vmain);
    cpu_write16(&g_cpu, 0x00, 0x2116, k.addr);
    cpu_write16(&g_cpu, 0x00, 0x2118, 0xBEEF);
    for (int i = 0; i < 2; i++) EXPECT_EQ(g_ppu->vram[k.expect_at[i]], k.expect_val[i]) << k.name;
    EXPECT_EQ(g_ppu->vramPointer, k.pointer_after) << k.name;
  }
}

// Fault: after a ROM replacement g_rom still pointed at the freed image.
TEST(BusFaults, RomReplacementKeepsEveryViewOfTheImageInStep) {
  std::vector<uint8_t> rom = make_rom(0x10000, true, 0x11);
  ASSERT_TRUE(boot(rom));
  EXPECT_EQ(g_rom, g_snes->cart->rom);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x0000), 0x11);
  std::vector<uint8_t> other(0x20000, 0x22);
  ASSERT_EQ(RtlReplaceRom(other.data(), (uint32_t)other.size()), 1);
  EXPECT_EQ(g_rom, g_snes->cart->rom);
  EXPECT_EQ(g_snes->cart->romSize, 0x20000u);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0x0000), 0x22) << "the read-page map follows the new image";
  EXPECT_EQ(*RomPtr(0xC10000), 0x22);
  // A pointer moved behind the cartridge's back is brought back at the next frame.
  static uint8_t stray[16];
  g_rom = stray;
  RtlRunFrame(0);
  EXPECT_EQ(g_rom, g_snes->cart->rom);
}

TEST(RegisterIo, WordWritesToApuPortsGoHighByteFirst) {
  WramCode w;
  static std::vector<uint16_t> seen;
  seen.clear();
  snes_mod_register_apu_write_callback([](uint16_t address, uint8_t) -> int {
    seen.push_back(address);
    return 1;  // consumed: never reaches the APU
  });
  WriteRegWord(0x2140, 0x1234);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0x2141);
  EXPECT_EQ(seen[1], 0x2140);
  EXPECT_TRUE(test_mods_clear_hooks());
}

TEST(RegisterIo, MemselFollowsBitZeroOf420D) {
  WramCode w;
  WriteReg(0x420D, 0x03);
  EXPECT_TRUE(g_memsel);
  WriteReg(0x420D, 0x02);
  EXPECT_FALSE(g_memsel);
}

TEST(RegisterIo, OffRailsLookupsFallBackToTheImageAndFlagOnce) {
  WramCode w;
  uint8_t *p = RomPtr(0x7E1234);
  EXPECT_EQ(p, g_snes->cart->rom);
  EXPECT_TRUE(g_fail);
  EXPECT_EQ(IndirPtr_Slow(0x7EFFF0, 0x20), g_ram + 0x10010);
}

// ---------------------------------------------------------------------------
// Frame driver state.

TEST(FrameDriver, RefreshChargeTable) {
  const struct {
    uint64_t charged, phase, step;
    uint64_t added, phase_after;
  } cases[] = {
      {0, 0, 5000, 0, 0},                  // not anchored: only anchors
      {1000, 0, 1364 * 3 + 5, 120, 5},     // three lines charged
      {1000, 0, 1364ull * 4097, 0, 0},     // a clock jump charges nothing
      {1000, 1000, 300, 0, 1300},          // below one line: kept
  };
  for (const auto &k : cases) {
    g_cpu.master = 1000 + k.step;
    snes_refresh_state_set(k.phase, k.charged);
    uint64_t before = g_cpu.master;
    snes_refresh_charge();
    uint64_t phase, upto;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(g_cpu.master - before, k.added);
    EXPECT_EQ(phase, k.phase_after);
    EXPECT_EQ(upto, g_cpu.master);
  }
}

TEST(FrameDriver, OppositeDirectionsCancelAndSpeculativeFramesSkipTheMods) {
  BOOT_ROM("runtime_nmi");
  static uint32_t seen_input;
  static int ticks;
  ticks = 0;
  snes_mod_register_input_filter([](uint32_t in) {
    seen_input = in;
    return in;
  });
  snes_mod_register_frame_callback([] { ticks++; });
  const struct {
    uint32_t in, out;
  } cases[] = {
      {0x30, 0x00}, {0xC0, 0x00}, {0x10, 0x10}, {0x30000, 0x00}, {0xC0000, 0x0}, {0x40000 | 0x01, 0x40001},
  };
  for (const auto &k : cases) {
    RtlRunFrame(k.in);
    EXPECT_EQ(seen_input, k.out) << std::hex << k.in;
  }
  EXPECT_EQ(ticks, 6);
  int32_t f0 = snes_frame_counter;
  RtlSetSpeculativeFrame(true);
  RtlRunFrame(0);
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(snes_frame_counter, f0 + 1);
  EXPECT_EQ(ticks, 6);
  EXPECT_TRUE(test_mods_clear_hooks());
}

TEST(FrameDriver, StartAndResetLeaveNativeModeAndKeepOrClearSram) {
  std::vector<uint8_t> rom = make_rom(0x8000, false, 0xEA, 0x03);  // 8 KiB battery RAM
  ASSERT_TRUE(boot(rom));
  EXPECT_EQ(g_snes_cpu->e, 0);
  EXPECT_EQ(g_snes_cpu->sp, 0x01FF);
  EXPECT_EQ(g_snes_cpu->xf, 0);
  EXPECT_EQ(g_snes_cpu->mf, 0);
  EXPECT_EQ(g_snes_cpu->i, 1);
  ASSERT_NE(g_sram, nullptr);
  EXPECT_EQ(g_sram, g_snes->cart->sram);
  EXPECT_EQ(g_sram_size, (int32_t)g_snes->cart->sramSize);
  g_sram[0] = 0x5A;
  uint64_t gen = RtlStateGeneration();
  RtlReset(1);
  EXPECT_EQ(g_sram[0], 0x5A);
  RtlReset(0);
  EXPECT_EQ(g_sram[0], 0);
  EXPECT_EQ(RtlStateGeneration(), gen + 2);
  EXPECT_EQ(snes_frame_counter, 0);
}

TEST(FrameDriver, EveryResetResetsTheSpcPlayer) {
  struct Player {
    RtlSpcPlayer base;
    int resets;
  };
  static Player player;
  player = Player{{nullptr, nullptr, [](RtlSpcPlayer *p) { reinterpret_cast<Player *>(p)->resets++; }}, 0};
  std::vector<uint8_t> rom = make_rom(0x8000, false, 0xEA, 0x03);
  ASSERT_TRUE(boot(rom));
  RtlSetSpcPlayer(&player.base);
  RtlReset(1);
  RtlReset(0);
  EXPECT_EQ(player.resets, 2);
  RtlSetSpcPlayer(nullptr);
  RtlReset(1);  // no player: nothing to call
  EXPECT_EQ(player.resets, 2);
}

TEST(FrameDriver, RejectedRomAndRomlessStart) {
  static int inits;
  inits = 0;
  RtlGameInfo g = kGame;
  g.machine_init = [] { inits++; };
  RtlRegisterGame(&g);
  std::vector<uint8_t> junk(100, 0xFF);
  EXPECT_EQ(SnesInit(junk.data(), (int32_t)junk.size()), nullptr);
  EXPECT_EQ(inits, 0);
  g_rom = nullptr;
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(g_sram_size, 2048);
  EXPECT_EQ(g_rom, nullptr);
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  RtlRegisterGame(&kGame);
  EXPECT_STREQ(rtl_game_title(), "runtime-test");
}

// ---------------------------------------------------------------------------
// Simplified HDMA: mode 0 tables into $2118 (VRAM low byte, incrementing),
// so every transfer leaves one byte in the next VRAM word.

struct HdmaFixture {
  HdmaFixture() {
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    EXPECT_TRUE(boot(rom));
    WriteReg(0x2115, 0x00);
    WriteReg(0x2116, 0x00);
    WriteReg(0x2117, 0x10);
    memset(g_ppu->vram, 0, sizeof(g_ppu->vram));
  }
  DmaChannel channel(uint8_t mode, bool indirect, uint32_t table24) {
    DmaChannel c = {};
    c.bAdr = 0x18;
    c.aAdr = (uint16_t)table24;
    c.aBank = (uint8_t)(table24 >> 16);
    c.mode = mode;
    c.indirect = indirect;
    c.indBank = 0x7E;
    c.hdmaActive = 1;
    return c;
  }
};

TEST(SimpleHdma, DirectTableWritesOnItsLines) {
  HdmaFixture fx;
  const uint8_t table[] = {0x03, 0x11, 0x02, 0x22, 0x00};
  memcpy(g_ram + 0x3000, table, sizeof(table));
  DmaChannel c = fx.channel(0, false, 0x7E3000);
  SimpleHdma h;
  SimpleHdma_Init(&h, &c);
  EXPECT_EQ(g_snes->beamHdmaOff, 1);
  const int writes_after_line[] = {1, 1, 1, 2, 2, 2};
  for (int line = 0; line < 6; line++) {
    SimpleHdma_DoLine(&h);
    EXPECT_EQ(g_ppu->vramPointer - 0x1000, writes_after_line[line]) << "line " << line;
  }
  EXPECT_EQ(g_ppu->vram[0x1000] & 0xFF, 0x11);
  EXPECT_EQ(g_ppu->vram[0x1001] & 0xFF, 0x22);
  EXPECT_EQ(h.table, nullptr) << "the zero count ended the channel";
}

TEST(SimpleHdma, RepeatIndirectAndDisabledChannels) {
  {
    HdmaFixture fx;
    const uint8_t table[] = {0x82, 0xA1, 0xA2, 0xB1, 0xB2, 0x00};
    memcpy(g_ram + 0x3000, table, sizeof(table));
    DmaChannel c = fx.channel(1, false, 0x7E3000);  // $2118, $2119
    WriteReg(0x2115, 0x80);
    SimpleHdma h;
    SimpleHdma_Init(&h, &c);
    SimpleHdma_DoLine(&h);
    SimpleHdma_DoLine(&h);
    EXPECT_EQ(g_ppu->vram[0x1000], 0xA2A1);
    EXPECT_EQ(g_ppu->vram[0x1001], 0xB2B1);
  }
  {
    HdmaFixture fx;
    const uint8_t table[] = {0x01, 0x00, 0x40, 0x00};  // one line, data at $7E:4000
    memcpy(g_ram + 0x3000, table, sizeof(table));
    g_ram[0x4000] = 0x5C;
    DmaChannel c = fx.channel(0, true, 0x7E3000);
    SimpleHdma h;
    SimpleHdma_Init(&h, &c);
    const uint8_t *table_before = nullptr;
    SimpleHdma_DoLine(&h);
    table_before = h.table;
    EXPECT_EQ(g_ppu->vram[0x1000] & 0xFF, 0x5C);
    EXPECT_EQ(h.data, g_ram + 0x4001) << "the transfer advanced only the data pointer";
    EXPECT_EQ(table_before, g_ram + 0x3003);
  }
  {
    HdmaFixture fx;
    DmaChannel c = fx.channel(0, false, 0x7E3000);
    c.hdmaActive = 0;
    g_ram[0x3000] = 0x01;
    SimpleHdma h;
    SimpleHdma_Init(&h, &c);
    SimpleHdma_DoLine(&h);
    EXPECT_EQ(g_ppu->vramPointer, 0x1000);
  }
}

TEST(SimpleHdma, TableRunningOffTheEndOfWorkRamEndsQuietly) {
  HdmaFixture fx;
  g_ram[0x1FFFF] = 0x01;  // a count at the last byte; its data would lie past it
  DmaChannel c = fx.channel(0, false, 0x7FFFFF);
  SimpleHdma h;
  SimpleHdma_Init(&h, &c);
  SimpleHdma_DoLine(&h);
  EXPECT_EQ(h.table, nullptr);
  EXPECT_EQ(g_ppu->vramPointer, 0x1000);
}

// ---------------------------------------------------------------------------
// The game's save-state block and interrupt delivery.

TEST(GameBlock, SaveLoadRoundTripAndForeignMagic) {
  WramCode w;
  g_resume_pc = 0xC08123;
  g_cpu.A = 0x1111;
  g_cpu.X = 0x2222;
  g_cpu.S = 0x1FF0;
  g_cpu.DB = 0x7E;
  g_cpu.PB = 0xC0;
  g_cpu.N = 1;
  g_cpu.C = 1;
  g_cpu.M = 1;
  g_cpu.Xf = 0;
  g_cpu.I = 0;
  g_cpu.E = 0;
  uint8_t buf[kGameStateBlockSize];
  StateStreamMem s;
  state_stream_mem_init(&s, buf, sizeof(buf), true);
  GameStateSave((StateStream *)&s);
  ASSERT_EQ(s.pos, 24u);
  EXPECT_EQ(memcmp(buf, "QOV1", 4), 0);
  EXPECT_EQ(buf[4] | buf[5] << 8 | buf[6] << 16, 0xC08123);
  EXPECT_EQ(buf[20], 0xA1);
  EXPECT_EQ(buf[22] | buf[23], 0);
  uint8_t saved[24];
  memcpy(saved, buf, 24);
  g_resume_pc = 1;
  g_cpu.A = 0;
  g_cpu.N = 0;
  StateStreamMem l;
  state_stream_mem_init(&l, buf, sizeof(buf), false);
  GameStateLoad((StateStream *)&l, 9);
  EXPECT_EQ(g_resume_pc, 0xC08123u);
  EXPECT_EQ(g_cpu.A, 0x1111);
  EXPECT_EQ(g_cpu.N, 1);
  uint8_t again[24];
  state_stream_mem_init(&s, again, sizeof(again), true);
  GameStateSave((StateStream *)&s);
  EXPECT_EQ(memcmp(again, saved, 24), 0);
  buf[0] = 'X';
  g_cpu.A = 0x4242;
  state_stream_mem_init(&l, buf, sizeof(buf), false);
  GameStateLoad((StateStream *)&l, 9);
  EXPECT_EQ(g_cpu.A, 0x4242) << "a foreign block changes nothing";
}

TEST(GameBlock, FirstFrameStartsFromResetWithoutNmiAndVIrqRunsDuringDrawing) {
  BOOT_ROM("runtime_irq");
  RtlRunFrame(0);
  EXPECT_EQ(g_cpu.M, 1);
  uint16_t before = wram16(0x0032);
  g_cpu.I = 1;  // the drawing injects the vertical IRQ whatever I says
  GameDrawPpuFrame();
  EXPECT_EQ(wram16(0x0032), before + 1);
}

// ---------------------------------------------------------------------------
// Call-name stack and breadcrumbs.

TEST(CallStack, CapacityAndEmptyPops) {
  ZoveveStackReset();
  static char names[65][8];
  for (int i = 0; i < 65; i++) {
    snprintf(names[i], sizeof(names[i]), "f%d", i);
    ZoveveStackPush(names[i]);
  }
  EXPECT_EQ(g_zoveve_stack_top, 64);
  EXPECT_STREQ(g_last_zoveve_func, "f64");
  ZoveveStackPop();
  EXPECT_STREQ(g_last_zoveve_func, "f62") << "the 64th name is on top after the pop";
  ZoveveStackReset();
  ZoveveStackPop();
  EXPECT_STREQ(g_last_zoveve_func, "(none)");
  EXPECT_FALSE(cpu_dispatch_has_entry(0x008000));
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0xC08000), 0);
  cpu_interrupt_context_leave();
  EXPECT_FALSE(cpu_interrupt_context_active());
}

TEST(Breadcrumbs, RingKeepsTheLast160AndEscapesText) {
  uint32_t idx0;
  host_report_ring_raw(nullptr, nullptr, &idx0);
  std::string longtext(300, 'x');
  host_report_breadcrumb("%s", longtext.c_str());
  uint32_t count, size, idx;
  const HostReportEntry *ring = host_report_ring_raw(&count, &size, &idx);
  EXPECT_EQ(count, 160u);
  EXPECT_EQ(size, 196u);
  EXPECT_EQ(idx, idx0 + 1);
  EXPECT_EQ(strlen(ring[idx0 % 160].text), 191u);
  for (int i = 0; i < 160; i++) host_report_breadcrumb("n%d", i);
  host_report_ring_raw(nullptr, nullptr, &idx);
  EXPECT_STREQ(ring[(idx - 160) % 160].text, "n0");
  char esc[64];
  host_report_json_escape(esc, sizeof(esc), "a\"b\\c\x01");
  EXPECT_STREQ(esc, "a\\\"b\\\\c\\u0001");
}

}  // namespace

TEST(RegisterIo, WordWritesToTheVramPortReachTheShadowTilemap) {
  WramCode w;
  WsShadowReset();
  g_ppu->bgsc[0] = 0x10;  // BG1 map at 0x1000
  WsShadowSetWorld(0, 0, 0);
  WsShadowFrame(g_ppu);
  ASSERT_EQ(WsShadowLayerActive(0), 1);
  WriteReg(0x2115, 0x80);
  WriteRegWord(0x2116, 0x1000 + 2 * 32 + 7);
  WriteRegWord(0x2118, 0x1357);
  uint16_t word = 0;
  ASSERT_EQ(WsShadowLookupWorldTile(0, 7, 2, &word), 1);
  EXPECT_EQ(word, 0x1357);
  WsShadowMarginStats st;
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.gameWords, 1u) << "told of the whole word once, never of a half-written one";
  // Stepping on the low byte: the low byte and the high byte land in two
  // words, each told once with what it now holds.
  WriteReg(0x2115, 0x00);
  WriteRegWord(0x2116, 0x1000 + 3 * 32 + 7);
  g_ppu->vram[0x1000 + 3 * 32 + 7] = 0x0000;
  g_ppu->vram[0x1000 + 3 * 32 + 8] = 0x00AA;
  WriteRegWord(0x2118, 0x5511);
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.gameWords, 3u);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 7, 3, &word), 1);
  EXPECT_EQ(word, 0x0011);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 8, 3, &word), 1);
  EXPECT_EQ(word, 0x55AA);
  WriteReg(0x2115, 0x80);
  WsShadowFrame(g_ppu);  // no new request: inactive
  WriteRegWord(0x2116, 0x1000 + 2 * 32 + 7);
  WriteRegWord(0x2118, 0x2468);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 7, 2, &word), 1);
  EXPECT_EQ(word, 0x1357);
  WsShadowReset();
}

// ---------------------------------------------------------------------------
// Dispatch to compiled functions, with a fake program table (the program's
// own table is empty).

namespace {

TEST(Dispatch, BuiltInTableIsEmpty) {
  cpu_select_program(nullptr, 0, nullptr, 0);
  EXPECT_EQ(g_dispatch_table_count, 0);
  for (uint32_t a : {0x008000u, 0x808000u, 0xC00000u, 0x7E2000u, 0xFFFFFFu}) {
    EXPECT_FALSE(cpu_dispatch_has_entry(a)) << std::hex << a;
    EXPECT_EQ(cpu_dispatch_inline_arg_bytes(a), 0) << std::hex << a;
  }
}

int g_body_ran;
const DispatchEntry kFakeTable[] = {
    {0x009000, {[](CpuState *) { g_body_ran = 0x10; }, [](CpuState *) { g_body_ran = 0x11; },
                [](CpuState *) { g_body_ran = 0x12; }, nullptr}, 3},
    {0x7E2000, {[](CpuState *) { g_body_ran = 0x20; }, [](CpuState *) { g_body_ran = 0x20; },
                [](CpuState *) { g_body_ran = 0x20; }, [](CpuState *) { g_body_ran = 0x20; }}, 0},
    {0x7E3000, {[](CpuState *) { g_body_ran = 0x30; }, [](CpuState *) { g_body_ran = 0x30; },
                [](CpuState *) { g_body_ran = 0x30; }, [](CpuState *) { g_body_ran = 0x30; }}, 0},
    {0xC01000, {[](CpuState *) { g_body_ran = 0x40; }, [](CpuState *) { g_body_ran = 0x40; },
                [](CpuState *) { g_body_ran = 0x40; }, [](CpuState *) { g_body_ran = 0x40; }}, 1},
};

struct FakeProgram {
  RamGuardRecord guards[1];
  FakeProgram() {
    std::vector<uint8_t> rom = make_rom(0x8000, false);
    EXPECT_TRUE(boot(rom));
    const uint8_t code[] = {0xA9, 0x01, 0x60};  // the compiled snapshot of $7E:2000
    memcpy(&g_ram[0x2000], code, sizeof(code));
    guards[0] = {0x7E2000, 3, cpu_fnv1a32(code, sizeof(code))};
    cpu_select_program(kFakeTable, 4, guards, 1);
    cpu_ram_guard_reset();
    g_body_ran = 0;
  }
  ~FakeProgram() { cpu_select_program(nullptr, 0, nullptr, 0); }
  int run(uint32_t pc24, bool m, bool x) {
    g_cpu.M = m, g_cpu.Xf = x;
    g_body_ran = 0;
    cpu_dispatch_pc(&g_cpu, pc24);
    return g_body_ran;
  }
};

TEST(Dispatch, LookupTakesTheBodyOfTheWidthMode) {
  FakeProgram p;
  EXPECT_EQ(p.run(0x009000, false, false), 0x10);
  EXPECT_EQ(p.run(0x009000, false, true), 0x11);
  EXPECT_EQ(p.run(0x009000, true, false), 0x12);
  EXPECT_EQ(p.run(0x009000, true, true), 0) << "an empty slot misses";
  uint64_t hits, misses;
  cpu_dispatch_found_totals(&hits, &misses);
  uint64_t h0 = hits, m0 = misses;
  p.run(0x009000, false, false);
  p.run(0x00A000, false, false);
  cpu_dispatch_found_totals(&hits, &misses);
  EXPECT_EQ(hits - h0, 1u);
  EXPECT_EQ(misses - m0, 1u);
}

TEST(Dispatch, AMissIsRetriedInTheMirrorUnlessBit22IsSet) {
  FakeProgram p;
  EXPECT_EQ(p.run(0x809000, false, false), 0x10) << "$80:9000 finds $00:9000";
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x809000), 3);
  EXPECT_TRUE(cpu_dispatch_has_entry(0x809000));
  EXPECT_EQ(p.run(0x401000, false, false), 0) << "bit 22 set: no retry into $C0";
  EXPECT_EQ(p.run(0xC01000, false, false), 0x40);
  EXPECT_FALSE(cpu_dispatch_has_entry(0x401000));
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x00A000), 0);
}

TEST(Dispatch, RamGuardAllowsMatchingBytesAndBlocksWithCountedMessages) {
  FakeProgram p;
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.run(0x7E2000, true, true), 0x20) << "the live bytes match the snapshot";
  std::string quiet = testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet.find("[ram-guard]"), std::string::npos);

  g_ram[0x2001] = 0x02;  // the game rewrote its routine
  const uint8_t now[] = {0xA9, 0x02, 0x60};
  char want[160];
  snprintf(want, sizeof(want), "(expected FNV %08X, got %08X)", p.guards[0].fnv, cpu_fnv1a32(now, 3));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 9; i++) EXPECT_EQ(p.run(0x7E2000, true, true), 0) << "blocked " << i;
  std::string err = testing::internal::GetCapturedStderr();
  for (const char *n : {"[x1]", "[x2]", "[x4]", "[x8]"}) EXPECT_NE(err.find(n), std::string::npos) << n << err;
  EXPECT_EQ(err.find("[x3]"), std::string::npos);
  EXPECT_EQ(err.find("[x9]"), std::string::npos);
  EXPECT_NE(err.find("[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot " + std::string(want)),
            std::string::npos)
      << err;

  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) EXPECT_EQ(p.run(0x7E3000, true, true), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ram-guard] $7E3000 has an AOT body but no guard record; refusing to bounce, running "
                     "interpreter floor [x1]"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[x2]"), std::string::npos) << "counted per address";
}

// Levels pushed with an entry S and return frame each.
void push_level(const char *name, uint16_t s, uint8_t rf) {
  g_cpu.S = s;
  g_cpu.return_frame = rf;
  ZoveveStackPush(name);
  g_cpu.return_frame = 0;
}

TEST(CallNameStack, SixtyFivePushesKeepSixtyFourAndAPopNamesTheLevelBelowTheTop) {
  ZoveveStackReset();
  static char names[65][8];
  for (int i = 0; i < 65; i++) {
    snprintf(names[i], sizeof(names[i]), "f%d", i + 1);
    ZoveveStackPush(names[i]);
  }
  EXPECT_EQ(g_zoveve_stack_top, 64);
  EXPECT_STREQ(g_last_zoveve_func, "f65") << "the 65th name is the last name though not stored";
  EXPECT_STREQ(g_zoveve_stack[63], "f64");
  ZoveveStackPop();
  EXPECT_EQ(g_zoveve_stack_top, 63);
  EXPECT_STREQ(g_last_zoveve_func, "f63") << "the new innermost stored level";
  ZoveveStackReset();
  ZoveveStackPop();
  EXPECT_STREQ(g_last_zoveve_func, "(none)");
}

TEST(CallNameStack, ReturnResolutionCountsTheNonTailLevelsAbove) {
  ZoveveStackReset();
  push_level("outer", 0x1F00, 3);   // level 0
  push_level("middle", 0x1EF0, 2);  // level 1
  push_level("tail", 0x1EE0, 2);    // level 2
  g_cpu_entry_tailcall[2] = 1;
  push_level("inner", 0x1ED0, 2);   // level 3
  // A return landing at outer's caller: level 0 matches; levels 2 and 3 lie
  // above its child, and level 2 is a tail level.
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F03), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1EF2), 2) << "level 1: level 3 above its child";
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1ED2), -1) << "the innermost level is not searched";
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1234), -1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), 2) << "by entry S alone";
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F03), -1);
  g_cpu_entry_s_valid[0] = 0;
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F03), -1) << "an invalid level never matches";
  ZoveveStackReset();
  push_level("only", 0x1F00, 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F02), -1) << "depth 1 is out of range";
  ZoveveStackReset();
}

TEST(CallNameStack, FrameArrayMarksTheInnermostAndTheMatch) {
  ZoveveStackReset();
  push_level("outer", 0x1F00, 3);
  push_level(nullptr, 0x1EF0, 2);
  push_level("inner", 0x1EE0, 0);
  g_cpu_entry_tailcall[2] = 1;
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  zoveve_dump_frame_array(f, 0x1F00);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  ZoveveStackReset();
  EXPECT_EQ(out,
            "    [ 2] entry_s=$1EE0 hrv=0 inner (tail)   <- innermost\n"
            "    [ 1] entry_s=$1EF0 hrv=2 ?\n"
            "    [ 0] entry_s=$1F00 hrv=3 outer   <== MATCH\n");
}

TEST(CallNameStack, TrapAncestorPrintsForAMatchingName) {
  setenv("ZORVANE_TRAP_ANCESTOR", "nothing,uter", 1);
  ZoveveStackReset();
  push_level("outer", 0x1F00, 3);
  push_level("middle", 0x1EF0, 2);
  push_level("inner", 0x1EE0, 2);
  testing::internal::CaptureStderr();
  int skip = cpu_resolve_ancestor_skip(0x1F00);
  int other = cpu_resolve_ancestor_skip(0x1EF0);  // "middle": no fragment
  std::string err = testing::internal::GetCapturedStderr();
  ZoveveStackReset();
  EXPECT_EQ(skip, 2);
  EXPECT_EQ(other, 1);
  char want[96];
  snprintf(want, sizeof(want), "[trap-anc] f%d ret_s=$1F00 top=3 -> skip=2\n", snes_frame_counter);
  EXPECT_EQ(err.rfind(want, 0), 0u) << err;
  EXPECT_NE(err.find("outer   <== MATCH"), std::string::npos);
  EXPECT_EQ(err.find("[trap-anc]", 1), std::string::npos) << "only the matching name traps";
}

TEST(Contexts, TailCallContextSavesAndRestores) {
  cpu_tailcall_inherit_return_context(0x1E00, 3);
  CpuTailcallContext c;
  cpu_tailcall_context_save(&c);
  uint16_t s = 0;
  uint8_t rf = 0;
  EXPECT_TRUE(cpu_take_tailcall_return_context(&s, &rf));
  EXPECT_FALSE(cpu_take_tailcall_return_context(&s, &rf)) << "taken once";
  cpu_tailcall_context_restore(&c);
  EXPECT_TRUE(cpu_take_tailcall_return_context(&s, &rf));
  EXPECT_EQ(s, 0x1E00);
  EXPECT_EQ(rf, 3);
  cpu_interrupt_context_reset();
  cpu_interrupt_context_leave();
  EXPECT_FALSE(cpu_interrupt_context_active()) << "the depth never goes below 0";
}

// Tier entries on a guest function in work RAM: the compiled caller has
// pushed a two-byte return address.
struct TierRig : WramCode {
  TierRig() {
    tier2_reset_for_test();
    tier2_capture_set_default_enabled(1);
    cpu_unresolved_abandon_reset();
    ZoveveStackReset();
  }
  ~TierRig() {
    tier2_capture_set_default_enabled(0);
    tier2_reset_for_test();
  }
  uint16_t push_return() {
    uint16_t s0 = g_cpu.S;
    g_ram[g_cpu.S--] = 0x12;
    g_ram[g_cpu.S--] = 0x33;  // return address $1234 - 1
    g_cpu.return_frame = 2;
    return s0;
  }
  const Tier2Tuple *tuple(uint32_t target) {
    for (int i = 0; i < tier2_tuple_count(); i++)
      if (tier2_tuple(i)->target == target) return tier2_tuple(i);
    return nullptr;
  }
};

TEST(TierEntries, RunAGuestFunctionAndRecordTier2BeforeAndAfter) {
  TierRig t;
  t.put(0x7E2000, {0xEE, 0x00, 0x10, 0x60});  // INC $1000; RTS
  long hits0 = interp_tier_hit_count();
  const int routines0 = g_ram_routine_count;
  const uint32_t overflow0 = g_ram_routine_overflow;
  uint16_t s0 = t.push_return();
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x00C123, 0x7E2000), 0);
  EXPECT_EQ(g_ram[0x1000], 1) << "the guest function ran";
  EXPECT_EQ(g_cpu.S, s0) << "its RTS pulled the return address";
  EXPECT_EQ(interp_tier_hit_count(), hits0 + 1);
  const Tier2Tuple *tp = t.tuple(0x7E2000);
  ASSERT_NE(tp, nullptr) << "recorded before the run";
  EXPECT_EQ(tp->site, 0x00C123u);
  EXPECT_EQ(tp->kind, kTier2IndirectDispatch);
  EXPECT_EQ(tp->mode, 3);
  EXPECT_EQ(tp->clean_hits, 1u) << "and its outcome after";
  EXPECT_EQ(tp->bail_hits, 0u);
  EXPECT_EQ(tier2_tuple_count(), 1) << "before and after share one tuple";
  bool noted = g_ram_routine_overflow > overflow0 && g_ram_routine_count == kRamRoutineMax;  // table full
  for (int i = 0; i < g_ram_routine_count; i++) noted |= g_ram_routines[i].entry24 == 0x7E2000;
  EXPECT_TRUE(noted) << "the work-RAM routine is noted (" << routines0 << " before)";

  // The bank-miss form records its own kind.
  s0 = t.push_return();
  EXPECT_EQ(interp_tier_dispatch_bank_miss(&g_cpu, 0x00C200, 0x7E2000), 0);
  EXPECT_EQ(g_ram[0x1000], 2);
  EXPECT_EQ(g_cpu.S, s0);
  bool bank_miss = false;
  for (int i = 0; i < tier2_tuple_count(); i++) bank_miss |= tier2_tuple(i)->kind == kTier2BankMiss;
  EXPECT_TRUE(bank_miss);
}

TEST(TierEntries, AnUnresolvedReturnIsAbandonedOrRestored) {
  TierRig t;
  // PLA; PLA; PLA (one byte too many); RTS: the return lands elsewhere.
  t.put(0x7E2100, {0x68, 0x68, 0x68, 0x60});
  uint16_t s0 = t.push_return();
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, 0x00C300, 0x7E2100), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$00C300"), std::string::npos) << err;
  EXPECT_EQ(g_cpu.S, s0) << "S back at the entry level plus the return frame";
  const Tier2Tuple *tp = t.tuple(0x7E2100);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->bail_hits, 1u);
  EXPECT_EQ(tp->clean_hits, 0u);

  uint16_t entry = t.push_return();
  uint16_t below = g_cpu.S;
  EXPECT_EQ(interp_tier_dispatch_rewritten_return(&g_cpu, 0x00C300, 0x7E2100), 0);
  EXPECT_EQ(g_cpu.S, below) << "the rewritten form restores S as it was at entry";
  g_cpu.S = entry;
  t.push_return();
  EXPECT_EQ(interp_tier_dispatch_popped_return(&g_cpu, 0x00C300, 0x7E2100), 0);
  EXPECT_EQ(g_cpu.S, entry) << "the popped form restores S past the return frame";
}

TEST(TierEntries, AReturnToAnOuterLevelAsksForTheFramesToSkip) {
  TierRig t;
  // PLA x2; RTS: the RTS pulls the return address of the level below.
  t.put(0x7E2200, {0x68, 0x68, 0x60});
  push_level("outer", 0x1F0, 2);     // its return lands at $1F2
  push_level("compiled", 0x1EE, 2);  // the compiled caller of the tier entry
  g_cpu.S = 0x1F0;
  t.push_return();  // S = $1EE, return address at $1EF-$1F0
  g_ram[0x1F1] = 0x44, g_ram[0x1F2] = 0x55;
  int skip = interp_tier_dispatch(&g_cpu, 0x00C400, 0x7E2200);
  EXPECT_EQ(g_cpu.S, 0x1F2);
  // "outer" matches S; no level lies two above it: 1 frame to skip.
  EXPECT_EQ(skip, 1);
  const Tier2Tuple *tp = t.tuple(0x7E2200);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->clean_hits, 1u) << "a resolved return";
  ZoveveStackReset();
}

TEST(TierEntries, TailFormInsideAnInterruptUsesTheInterruptForm) {
  TierRig t;
  t.put(0x7E2300, {0xEE, 0x02, 0x10, 0x60});
  cpu_interrupt_context_enter();
  t.push_return();
  EXPECT_EQ(interp_tier_dispatch_tail(&g_cpu, 0x00C500, 0x7E2300), 0);
  EXPECT_TRUE(cpu_interrupt_context_active()) << "left as it was";
  cpu_interrupt_context_reset();
  EXPECT_EQ(g_ram[0x1002], 1);
}

// The hand-over gate with the fake table: the caller at $00:8000 calls
// $00:9000, which the table has a body for. Returns whether the body took the
// call (else the interpreted callee ran); `excl` and `policy` are the gate's
// setters.
bool gate_hands_over(const uint32_t *excl, int excl_count, int policy) {
  std::vector<uint8_t> rom = make_rom(0x8000, false);
  const uint8_t caller[] = {0x20, 0x00, 0x90, 0xEA, 0xEA, 0xEA, 0xEE, 0x00, 0x10, 0xCB};
  const uint8_t callee[] = {0xEE, 0x01, 0x10, 0x60};
  memcpy(&rom[0x0000], caller, sizeof(caller));
  memcpy(&rom[0x1000], callee, sizeof(callee));
  EXPECT_TRUE(boot(rom));
  g_cpu.E = 0;
  g_cpu.M = g_cpu.Xf = 0;
  cpu_state_pack_p(&g_cpu);
  g_cpu.master += 10000;
  cpu_select_program(kFakeTable, 4, nullptr, 0);
  interp_bridge_set_lle_bounce_exclusions(excl, excl_count);
  interp_bridge_set_scheduler_aot_policy(policy);
  const bool may = interp_bridge_may_bounce(0x009000);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(0x009000), may);
  g_body_ran = 0;
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  interp_bridge_set_master_deadline(0);
  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  interp_bridge_set_scheduler_aot_policy(1);
  const bool handed = g_body_ran == 0x10;
  EXPECT_EQ(handed, may) << "the gate's answer decides the call";
  EXPECT_EQ(g_body_ran, handed ? 0x10 : 0);
  EXPECT_EQ(g_ram[0x1001], handed ? 0 : 1) << "the interpreted callee ran instead";
  EXPECT_EQ(g_ram[0x1000], 1) << "the caller went on after the call";
  return handed;
}

// Exclusions and the scheduler policy keep a call interpreted.
TEST(Bridge, HandOverGateHonoursExclusionsAndPolicy) {
  const uint32_t excl[] = {0x009000}, other[] = {0x00A000};
  EXPECT_TRUE(gate_hands_over(nullptr, 0, 1));
  EXPECT_FALSE(gate_hands_over(excl, 1, 1));
  EXPECT_TRUE(gate_hands_over(other, 1, 1));
  EXPECT_FALSE(gate_hands_over(nullptr, 0, 0));
}

// The gate's switches are read once per process, so each case runs this in
// a child with its environment; ZORVANE_TEST_GATE_EXPECT says what the gate
// should do ("1" hand over, "0" keep interpreting).
TEST(Bridge, DISABLED_HandOverGateUnderTheEnvironment) {
  const char *expect = getenv("ZORVANE_TEST_GATE_EXPECT");
  ASSERT_NE(expect, nullptr);
  EXPECT_EQ(gate_hands_over(nullptr, 0, 1), strcmp(expect, "1") == 0);
}

struct GateEnvCase {
  const char *name;
  const char *env;        // switches, with @FILE@ for a target file
  const char *file_text;  // the target file's lines, or null
  bool hands_over;
  const char *message;    // a line the run prints, or null
};

class HandOverGateEnv : public ::testing::TestWithParam<GateEnvCase> {};

TEST_P(HandOverGateEnv, DecidesAsTheSwitchesSay) {
  const GateEnvCase &c = GetParam();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string dir = test_temp_dir("gate_env");
  ASSERT_FALSE(dir.empty());
  std::string env = c.env;
  if (c.file_text) {
    std::string file = dir + "/targets.txt";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c.file_text, f);
    fclose(f);
    env.replace(env.find("@FILE@"), 6, file);
  }
  std::string cmd = "env -u ZORVANE_LLE_BOUNCE -u ZORVANE_INTERPRET_ALL -u ZORVANE_LLE_INTERP_TARGET "
                    "-u ZORVANE_LLE_INTERP_TARGET_FILE ZORVANE_TEST_GATE_EXPECT=" +
                    std::string(c.hands_over ? "1" : "0") + " " + env + " '" + self +
                    "' --gtest_also_run_disabled_tests --gtest_filter=Bridge.DISABLED_HandOverGateUnderTheEnvironment 2>&1";
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  int st = pclose(p);
  test_remove_tree(dir);
  EXPECT_EQ(st, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  if (c.message) {
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, HandOverGateEnv,
    ::testing::Values(
        GateEnvCase{"NothingSet", "", nullptr, true, nullptr},
        GateEnvCase{"BounceZero", "ZORVANE_LLE_BOUNCE=0", nullptr, false, nullptr},
        GateEnvCase{"BounceOne", "ZORVANE_LLE_BOUNCE=1", nullptr, true, nullptr},
        GateEnvCase{"InterpretAll", "ZORVANE_INTERPRET_ALL=1", nullptr, false, nullptr},
        GateEnvCase{"InterpretAllZero", "ZORVANE_INTERPRET_ALL=0", nullptr, true, nullptr},
        GateEnvCase{"InterpTargetIsTheCallee", "ZORVANE_LLE_INTERP_TARGET=009000", nullptr, false, nullptr},
        GateEnvCase{"InterpTargetIsAnother", "ZORVANE_LLE_INTERP_TARGET=00A000", nullptr, true, nullptr},
        GateEnvCase{"InterpTargetMalformed", "ZORVANE_LLE_INTERP_TARGET=9000zz", nullptr, true,
                    "[interp_bridge] ZORVANE_LLE_INTERP_TARGET=\"9000zz\" is not a hexadecimal address; ignored"},
        GateEnvCase{"TargetFileListsTheCallee", "ZORVANE_LLE_INTERP_TARGET_FILE=@FILE@", "00A000\n009000\n", false,
                    nullptr},
        GateEnvCase{"TargetFileListsOthers", "ZORVANE_LLE_INTERP_TARGET_FILE=@FILE@", "00A000\nC08000\n", true,
                    nullptr}),
    [](const ::testing::TestParamInfo<GateEnvCase> &i) { return std::string(i.param.name); });

uint32_t skip_inc(CpuState *, uint32_t pc24) { return pc24 + 3; }  // over INC $1000

TEST(Bridge, PreOpcodeHookRedirectsAndTheTableHolds192) {
  WramCode w;
  w.put(0x7E2000, {0xEE, 0x00, 0x10, 0xEE, 0x01, 0x10, 0xCB});  // INC $1000; INC $1001; WAI
  interp_bridge_clear_pre_opcode_hooks();
  ASSERT_TRUE(interp_bridge_set_pre_opcode_hook(0x7E2000, skip_inc));
  interp_bridge_set_master_deadline(g_cpu.master + 100000);
  interp_bridge_run_until_quiescent(&g_cpu, 0x7E2000);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(g_ram[0x1000], 0) << "the hook sent execution past the first INC";
  EXPECT_EQ(g_ram[0x1001], 1);
  for (uint32_t i = 1; i < 192; i++) ASSERT_TRUE(interp_bridge_set_pre_opcode_hook(0x7E4000 + i, skip_inc));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(interp_bridge_set_pre_opcode_hook(0x7E5000, skip_inc));
  EXPECT_FALSE(interp_bridge_set_pre_opcode_hook(0x7E5001, skip_inc));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[interp_bridge] pre-opcode hook table full (192); pc=$7E5000 ignored\n");
  interp_bridge_clear_pre_opcode_hooks();
}

uint32_t yield_here(CpuState *, uint32_t pc24) {
  interp_bridge_lle_yield_unwind();
  return pc24;
}

TEST(Bridge, SchedulerRunWaitsForItsFlagAndClearsAStaleUnwind) {
  WramCode w;
  // $7E:2000 INC $10; LDA $10; BRA $2000 - the flag $7E:0010 counts up.
  w.put(0x7E2000, {0xE6, 0x10, 0xA5, 0x10, 0x80, 0xFA});
  g_cpu.D = 0;
  interp_bridge_set_master_deadline(g_cpu.master + 1000000);
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
  interp_bridge_run_scheduler(&g_cpu, 0x7E2000, 0x7E0010, 5, 0x7E2004);
  EXPECT_EQ(g_ram[0x10], 5) << "stopped at the wait PC once the flag reached the value";
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E2004u);

  interp_bridge_clear_pre_opcode_hooks();
  ASSERT_TRUE(interp_bridge_set_pre_opcode_hook(0x7E2002, yield_here));
  testing::internal::CaptureStderr();
  interp_bridge_run_scheduler(&g_cpu, 0x7E2000, 0x7E0010, 0xFF, 0x7E2004);
  std::string err = testing::internal::GetCapturedStderr();
  interp_bridge_set_master_deadline(0);
  interp_bridge_clear_pre_opcode_hooks();
  EXPECT_EQ(g_ram[0x10], 6) << "the yield unwound the run at once";
  EXPECT_NE(err.find("[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$7E2002)"),
            std::string::npos)
      << err;
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
}

TEST(Bridge, YieldSwitchesPrintTheirLinesOnlyWhenOn) {
  struct Case {
    const char *env, *tag;
  } cases[] = {{"ZORVANE_YIELD_DIAG", "[yield_diag] unwind depth=0"},
               {"ZORVANE_YIELD_STACK_DIAG", "[yield_stack] depth=1\n    [ 0] entry_s=$1E00 hrv=0 owner   <- innermost"},
               {"ZORVANE_TRAP_YIELD", "[trap-yield]"}};
  ZoveveStackReset();
  push_level("owner", 0x1E00, 0);
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_bridge_lle_yield_unwind(), 0x40000000u);
    std::string off = testing::internal::GetCapturedStderr();
    EXPECT_EQ(off, "") << c.env << " unset";
    setenv(c.env, "1", 1);
    testing::internal::CaptureStderr();
    interp_bridge_lle_yield_unwind();
    std::string on = testing::internal::GetCapturedStderr();
    unsetenv(c.env);
    EXPECT_NE(on.find(c.tag), std::string::npos) << c.env << ": " << on;
  }
  ZoveveStackReset();
  // Outside a scheduler nothing clears the mark; a scheduler run would.
  EXPECT_TRUE(interp_bridge_lle_unwind_pending());
  WramCode w;
  w.put(0x7E2000, {0xCB});  // WAI
  testing::internal::CaptureStderr();
  interp_bridge_run_scheduler(&g_cpu, 0x7E2000, 0x7E0010, 1, 0x7E2000);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
}

}  // namespace
