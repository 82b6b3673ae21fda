// The CX4 suite ROM (tests/roms/cx4_suite.s) through the real runtime and
// the game layer's frame driver: every row passes, the runtime's pointer
// paths reach the chip's RAM, the vectors come from the chip while it owns
// the bus, snapshots round-trip, a damaged CX4 block is refused with the
// machine unchanged, and a rollback puts the chip's clock back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/coproc.h"
#include "coproc/cx4.h"
#include "machine/cart.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/snes_runahead.h"
#include "runtime/zoveve_hw.h"
#include "tests/state/snapshot_roundtrip.h"
#include "tests/coproc/chip_runtime.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

// Runs a whole test ROM on the shared runtime and then looks at the chip through the CPU's memory
// functions, the snapshots and the rollback blocks. Every test begins with start(), which boots
// the ROM once per program and afterwards resets the machine and the session, so tests share one
// machine but not its progress. Frames are advanced by RtlRunFrame with a constant input, which
// makes repeated runs comparable.
const RtlGameInfo kGame = test_game_info("cx4suite");

uint32_t input_at(int) { return 1u << 30; }

void start() { chip_runtime_start(&kGame, "cx4_suite.sfc"); }

// Fetched from the current cartridge at each call, so no pointer is kept across tests.
Cx4 *chip() { return g_snes->cart->cx4; }

TEST(Cx4Runtime, EveryRowPasses) {
  start();
  ASSERT_EQ(g_snes->cart->type, kCartCx4);
  ASSERT_NE(chip(), nullptr);
  EXPECT_TRUE(cx4_firmware_loaded(chip()));
  for (int t = 0; t < 10; t++) RtlRunFrame(input_at(t));
  // The ROM leaves its verdict in work RAM: 0x106 is 1 on success, 0x107 names the first failing
  // row, and the ten bytes from 0x110 hold one result per row.
  EXPECT_EQ(g_ram[0x106], 0x01) << "first failing row " << (int)g_ram[0x107];
  for (int i = 0; i < 10; i++) EXPECT_EQ(g_ram[0x110 + i], 1) << "row " << i + 1;
  EXPECT_EQ(g_ram[0x120], 1) << "one IRQ taken";
  EXPECT_TRUE(cx4_locked(chip())) << "the last row locks the chip";
  // One start for each row, two in rows 4 and 9, none once locked (row 10).
  EXPECT_EQ(cx4_run_ring_count(chip()), 11u);
}

TEST(Cx4Runtime, PointerPathsReachTheChipsRam) {
  start();
  uint8_t *ram = chip()->s.ram;
  EXPECT_EQ(RomPtr(0x006810), ram + 0x810);
  // The chip's RAM shows again at $7000, so $80:7123 and $00:6123 are the same byte.
  EXPECT_EQ(RomPtr(0x807123), ram + 0x123);
  // The offset is added to the base before the lookup: $6800 + $10 is $6810.
  EXPECT_EQ(IndirPtr_Slow(0x006800, 0x0010), ram + 0x810);
  cpu_write8(&g_cpu, 0x00, 0x6123, 0x5E);
  EXPECT_EQ(ram[0x123], 0x5E);
  // The low byte is the one just written and the high byte comes from the next RAM cell, so a
  // 16-bit read must take both from the chip.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x6123), (uint16_t)(0x5E | ram[0x124] << 8));
}

TEST(Cx4Runtime, VectorsComeFromTheChipWhileItOwnsTheBus) {
  start();
  Cart *cart = g_snes->cart;
  // The ROM's own vector: $00:FFEA lies at offset 0x7FEA of the LoROM image.
  const uint16_t rom_vector = (uint16_t)(cart->rom[0x7FEA] | cart->rom[0x7FEB] << 8);
  // $7F6A and $7F6B stand in for $FFEA and $FFEB, low byte first, so the vector read later is
  // 0x9234.
  cart_write(cart, 0x00, 0x7F6A, 0x34);
  cart_write(cart, 0x00, 0x7F6B, 0x92);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFEA), rom_vector) << "idle: the ROM's vector";
  cart_write(cart, 0x00, 0x7F43, 0x01);
  cart_write(cart, 0x00, 0x7F47, 0x00);  // a DMA, pending until the chip is clocked
  ASSERT_TRUE(cx4_owns_bus(chip()));
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFEA), 0x9234);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0xFFEB), 0x92);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0xFFC3), 0x01) << "$FFC3 mirrors $7F43";
  cart_sync_coprocessors(cart, g_snes->masterClock + 1000);
  ASSERT_FALSE(cx4_owns_bus(chip()));
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFEA), rom_vector);
}

TEST(Cx4Runtime, SnapshotRoundTripIsByteIdentical) {
  start();
  ExpectSnapshotRoundTripIsByteIdentical(3, 3, [](int t) { RtlRunFrame(input_at(t)); });
}

TEST(Cx4Runtime, DamagedCx4BlockIsRefusedWithTheMachineUnchanged) {
  start();
  for (int t = 0; t < 3; t++) RtlRunFrame(input_at(t));
  std::vector<uint8_t> snap(4 << 20);
  size_t n = RtlSaveSnapshotToMemory(snap.data(), snap.size());
  ASSERT_GT(n, 8u);
  snap.resize(n);
  SnesStateLayout l;
  ASSERT_GT(snes_saveload_layout(g_snes, 9, &l), 0u);
  // The machine's body begins 8 bytes into the snapshot. Inside the cartridge block the battery
  // RAM comes first and the chip's state after it, so both sizes are added.
  const size_t block = 8 + l.cart + g_snes->cart->sramSize;
  const size_t core = block + offsetof(Cx4State, core), io = block + offsetof(Cx4State, io);
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"program page", core + offsetof(Cx4Core, programPage) + 1, 0x80},
      {"stack entry", block + offsetof(Cx4State, stack) + 2, 0x80},
      {"lock flag", io + offsetof(Cx4Io, locked), 2},
      {"DMA busy flag", io + offsetof(Cx4Io, dmaBusy), 2},
      {"page register", core + offsetof(Cx4Core, p) + 1, 0xFF},
  };
  // The reference is a full snapshot, so a load that changes any saved part of the machine before
  // refusing shows up in the comparison.
  std::vector<uint8_t> before(4 << 20);
  size_t nbefore = RtlSaveSnapshotToMemory(before.data(), before.size());
  for (const Case &k : cases) {
    // Starts again from the intact snapshot, so exactly one byte is wrong in each case.
    std::vector<uint8_t> bad = snap;
    bad[k.at] = k.value;
    char why[200] = "";
    EXPECT_EQ(RtlCheckSnapshot(bad.data(), bad.size(), why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, "CX4"), nullptr) << k.what << ": " << why;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size())) << k.what;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::vector<uint8_t> after(4 << 20);
    size_t nafter = RtlSaveSnapshotToMemory(after.data(), after.size());
    // Equal lengths come first, since memcmp below reads that many bytes of both.
    ASSERT_EQ(nafter, nbefore);
    EXPECT_EQ(memcmp(after.data(), before.data(), nafter), 0) << k.what << ": the machine changed";
  }
}

TEST(Cx4Runtime, RollbackRestoresTheChipsClock) {
  start();
  RtlRunFrame(input_at(0));
  cart_read(g_snes->cart, 0x00, 0x7F5E);  // brings the chip to the machine's clock
  const uint64_t saved = chip()->lastClock;
  ASSERT_GT(saved, 0u);
  std::vector<uint8_t> block(RtlRollbackSnapshotBound());
  size_t len = RtlRollbackSaveToMemory(block.data(), block.size());
  ASSERT_GT(len, 0u);
  for (int t = 1; t < 4; t++) RtlRunFrame(input_at(t));
  cart_read(g_snes->cart, 0x00, 0x7F5E);
  ASSERT_GT(chip()->lastClock, saved);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(block.data(), len));
  EXPECT_EQ(chip()->lastClock, saved);

  // The stream form carries the clock after the residue.
  StateStreamMem m;
  // The residue plus 64 bytes of room; the layout checked below needs 12 of them, 4 in front and 8
  // for the clock.
  std::vector<uint8_t> buf(kRtlResidueSize + 64);
  state_stream_mem_init(&m, buf.data(), buf.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState((StateStream *)&m));
  ASSERT_EQ(m.pos, 4u + kRtlResidueSize + 8u);
  uint64_t streamed;
  memcpy(&streamed, buf.data() + 4 + kRtlResidueSize, 8);
  EXPECT_EQ(streamed, saved);
  // Overwrites the clock with a value unlike the saved one, so the last check can pass through the
  // load alone.
  chip()->lastClock = 12345;
  // m.pos is passed by value, so the reader is limited to the bytes the writer produced even
  // though the same stream object is set up anew.
  state_stream_mem_init(&m, buf.data(), m.pos, false);
  ASSERT_TRUE(RtlLoadExecutionState((StateStream *)&m));
  EXPECT_EQ(chip()->lastClock, saved);
}

}  // namespace
