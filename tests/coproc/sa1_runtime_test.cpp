// The SA-1 suite ROM (tests/roms/sa1_suite.s) through the real runtime and
// the game layer's frame driver: every row passes, snapshots round-trip
// byte for byte, a damaged SA-1 block is refused with the machine
// unchanged, and run-ahead of 0-4 frames leaves the plain run's work RAM
// and picture frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/coproc.h"
#include "coproc/sa1.h"
#include "host/crc32.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/snes_runahead.h"
#include "tests/state/runahead_check.h"
#include "tests/state/snapshot_roundtrip.h"
#include "tests/coproc/chip_runtime.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = test_game_info("sa1suite");

std::vector<uint32_t> s_pixels(256 * 240);

std::vector<uint32_t> draw() {
  PpuBeginDrawing(g_ppu, s_pixels.data(), 256 * 4, 1);
  GameDrawPpuFrame();
  return std::vector<uint32_t>(s_pixels.begin(), s_pixels.begin() + 256 * 224);
}

uint32_t wram_crc() { return crc32_compute(g_ram, sizeof g_ram); }
uint32_t input_at(int) { return 1u << 30; }
void plain_frame(uint32_t input) { RtlRunFrame(input); }
int32_t frame_counter() { return snes_frame_counter; }
const RunAheadDriver kDriver = {input_at, plain_frame, frame_counter, wram_crc, draw};

void start() { chip_runtime_start(&kGame, "sa1_suite.sfc"); }

Sa1 *chip() { return g_snes->cart->sa1; }

TEST(Sa1Runtime, EveryRowPasses) {
  start();
  for (int t = 0; t < 10; t++) RtlRunFrame(input_at(t));
  EXPECT_EQ(g_ram[0x106], 0x01) << "first failing row " << (int)g_ram[0x107];
  for (int i = 0; i < 16; i++) EXPECT_EQ(g_ram[0x110 + i], 1) << "row " << i + 1;
  EXPECT_EQ(memcmp(g_sram, "SA1!", 4), 0) << "the SA-1's BW-RAM is the battery RAM";
  EXPECT_GT(sa1_instructions_executed(chip()), 100000u) << "the SA-1 spins on after its cases";
}

// Cartridge space the board leaves unmapped answers the S-CPU's open bus,
// as on a plain board; mapped space still answers the chip's bytes.
TEST(Sa1Runtime, UnmappedCartridgeReadsGiveTheOpenBusByte) {
  start();
  for (uint8_t ob : {0x50, 0x00, 0xC3}) {
    g_cpu.open_bus = ob;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x50, 0x8000), ob) << "byte read, open bus " << (int)ob;
    g_cpu.open_bus = ob;
    EXPECT_EQ(cpu_read16(&g_cpu, 0x60, 0x1234), (uint16_t)(ob | ob << 8)) << "word read, open bus " << (int)ob;
  }
  // The reset vector is mapped: it comes from the ROM, not from the bus.
  const uint8_t *rom = g_snes->cart->rom;
  g_cpu.open_bus = 0x50;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFFC), rom[0x7FFC]);
}

// While the S-CPU holds the chip in reset, the run loop treats the board
// as a plain one: the sound unit is no longer caught up every few hundred
// clocks, yet the held chip's clock still follows the S-CPU whenever it is
// looked at, and the chip runs again once released.
TEST(Sa1Runtime, HeldChipRunsLikeAPlainBoardAndKeepsTime) {
  start();
  for (int t = 0; t < 10; t++) RtlRunFrame(input_at(t));
  auto flushes_in_frame = [](int t) {
    InterpBridgeStats a, b;
    interp_bridge_stats(&a);
    RtlRunFrame(input_at(t));
    interp_bridge_stats(&b);
    return b.apu_flushes - a.apu_flushes;
  };
  const uint64_t live = flushes_in_frame(10);
  cart_write(g_snes->cart, 0x00, 0x2200, 0x20);  // CCNT: hold the SA-1 in reset
  ASSERT_TRUE(cart_chip_held(g_snes->cart));
  const uint64_t ran = sa1_instructions_executed(chip());
  const uint64_t held = flushes_in_frame(11);
  EXPECT_EQ(sa1_instructions_executed(chip()), ran) << "a held chip runs nothing";
  EXPECT_LT(held * 4, live) << "sound catch-ups in a frame: held " << held << ", running " << live;
  const uint64_t clock = sa1_master_clock(chip());
  EXPECT_GE(clock + 2, g_cpu.master) << "the held chip's clock caught up";
  EXPECT_LE(clock, g_cpu.master + 2);
  cart_write(g_snes->cart, 0x00, 0x2200, 0x00);  // release
  ASSERT_FALSE(cart_chip_held(g_snes->cart));
  RtlRunFrame(input_at(12));
  EXPECT_GT(sa1_instructions_executed(chip()), ran) << "released, the chip runs again";
}

TEST(Sa1Runtime, SnapshotRoundTripIsByteIdentical) {
  start();
  ExpectSnapshotRoundTripIsByteIdentical(8, 5, [](int t) { RtlRunFrame(input_at(t)); });
}

TEST(Sa1Runtime, DamagedSa1BlockIsRefusedWithTheMachineUnchanged) {
  start();
  for (int t = 0; t < 6; t++) RtlRunFrame(input_at(t));
  std::vector<uint8_t> snap(4 << 20);
  size_t n = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(n, 8u);
  snap.resize(n);
  SnesStateLayout l;
  ASSERT_GT(snes_saveload_layout(g_snes, 9, &l), 0u);
  const size_t block = 8 + l.cart + g_snes->cart->sramSize + 4;  // after the header and the bus address
  const size_t R = block + 28, T = block + 28 + 128 + 2048;
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"vector source 3", T + 25, 3},     {"bitmap row 16", T + 22, 16},  {"BWPA 16", R + 47, 16},
      {"width 0", R + 106, 0},            {"width 17", R + 106, 17},      {"bit offset 8", R + 107, 8},
      {"CDMA width code 6", R + 57, 6},   {"CDMA depth 3", R + 58, 3},    {"H counter 2048", T + 17, 8},
      {"V counter 512", T + 21, 2},       {"decoded bit 2", R + 45, 2},
  };
  RtlRunFrame(input_at(0));
  std::vector<uint8_t> before(4 << 20);
  size_t nbefore = RtlSaveSnapshotToMemory(before.data(), before.size());
  for (const Case &k : cases) {
    std::vector<uint8_t> bad = snap;
    bad[k.at] = k.value;
    char why[200] = "";
    EXPECT_EQ(RtlCheckSnapshot(bad.data(), bad.size(), why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, "SA-1"), nullptr) << k.what << ": " << why;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size())) << k.what;
    std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("SA-1"), std::string::npos) << k.what << ": the reason is printed: " << printed;
    std::vector<uint8_t> after(4 << 20);
    size_t nafter = RtlSaveSnapshotToMemory(after.data(), after.size());
    ASSERT_EQ(nafter, nbefore);
    EXPECT_EQ(memcmp(after.data(), before.data(), nafter), 0) << k.what << ": the machine changed";
  }
  // Cut inside the SA-1 block.
  std::vector<uint8_t> cut(snap.begin(), snap.begin() + (long)(block + 1000));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(cut.data(), cut.size()));
}

class Sa1RunAhead : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    snes_runahead_set_frames(0);
    snes_runahead_shutdown();
  }
};

TEST_P(Sa1RunAhead, SameWramAndPictureFrameByFrame) {
  const int k = GetParam(), frames = 24;
  start();
  std::vector<uint8_t> origin(RtlRollbackSnapshotBound());
  size_t origin_len = RtlRollbackSaveToMemory(origin.data(), origin.size());
  ASSERT_GT(origin_len, 0u);
  std::vector<uint32_t> crc;
  std::vector<std::vector<uint32_t>> pic;
  for (int t = 0; t < frames + 4; t++) {
    RtlRunFrame(input_at(t));
    crc.push_back(wram_crc());
    pic.push_back(draw());
  }
  EXPECT_NE(crc[10], crc[11]) << "both CPUs are busy: the work RAM moves every frame";
  ASSERT_TRUE(RtlRollbackLoadFromMemory(origin.data(), origin_len));
  ASSERT_NO_FATAL_FAILURE(runahead_check_frames(&kDriver, k, frames, crc, pic));
}

INSTANTIATE_TEST_SUITE_P(Frames, Sa1RunAhead, ::testing::Values(0, 1, 2, 3, 4));

}  // namespace
