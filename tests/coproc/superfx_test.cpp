// SuperFX at the chip level: the instruction stream with its delay slot,
// clocking, the cache, the plotter's pixel caches, the S-CPU's view of ROM
// and RAM, boards without RAM and the save-state block with its check.
// Programs are hand-assembled GSU bytes placed in ROM at $00:8000 (offset
// 0) and started through R15 as the S-CPU starts them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "coproc/superfx.h"
#include "machine/state_stream.h"

namespace {

struct Gsu {
  std::vector<uint8_t> rom, ram;
  SuperFx *c = nullptr;
  uint64_t clock = 0;
  explicit Gsu(uint32_t ramSize = 0x10000) : rom(0x80000), ram(ramSize) {
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 13 + 1);
    c = superfx_create(rom.data(), (uint32_t)rom.size(), ramSize ? ram.data() : nullptr, ramSize);
  }
  ~Gsu() { superfx_destroy(c); }
  void w(uint16_t a, uint8_t v) { superfx_cpu_write_io(c, a, v); }
  uint8_t r(uint16_t a) { return superfx_cpu_read_io(c, a); }
  uint16_t reg(int n) const { return c->s.r[n].v; }
  void load(const std::vector<uint8_t> &code, uint32_t at = 0) { std::copy(code.begin(), code.end(), rom.begin() + at); }
  void start(uint16_t pc = 0x8000) {
    w(0x301E, (uint8_t)pc);
    w(0x301F, (uint8_t)(pc >> 8));
  }
  // Advances the master clock one tick at a time until GO clears; returns the
  // master clocks the program used (the clock at STOP less the debt left).
  int64_t runToStop(uint64_t limit = 1000000) {
    for (uint64_t end = clock + limit; clock < end;) {
      superfx_sync(c, ++clock);
      if (!(c->s.sfr & kSfrGo)) return (int64_t)clock - c->s.debt;
    }
    return -1;
  }
};

std::vector<uint8_t> save(SuperFx *c) {
  std::vector<uint8_t> out(kSuperFxStateSize + 16);
  StateStreamMem m;
  state_stream_mem_init(&m, out.data(), out.size(), true);
  superfx_saveload(c, (StateStream *)&m);
  out.resize(m.pos);
  return out;
}

void load(SuperFx *c, std::vector<uint8_t> b) {
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), false);
  superfx_saveload(c, (StateStream *)&m);
}

TEST(SuperFx, CreateSetsVersionPipelineAndEmptyPixelCaches) {
  Gsu g;
  ASSERT_NE(g.c, nullptr);
  EXPECT_EQ(g.r(0x303B), 4);
  EXPECT_EQ(g.c->s.pipeline, 0x01);
  EXPECT_EQ(g.c->s.pixA.key, 0xFFFF);
  EXPECT_EQ(g.c->s.pixB.key, 0xFFFF);
  EXPECT_EQ(sizeof(SuperFxState), 696u);
}

// One instruction after a taken branch, JMP or LJMP runs before the target.
TEST(SuperFx, BranchesAndJumpsRunTheirDelaySlot) {
  Gsu g;
  g.load({
      0xA0, 0x00,        // 8000 IBT R0,#0
      0x05, 0x02,        // 8002 BRA $8006
      0xD0,              // 8004 INC R0 (delay slot)
      0xD0,              // 8005 skipped
      0xF8, 0x0D, 0x80,  // 8006 IWT R8,#$800D
      0x98,              // 8009 JMP R8
      0xD0,              // 800A INC R0 (delay slot)
      0xD0, 0xD0,        // 800B skipped
      0xA1, 0x01,        // 800D IBT R1,#1
      0xF2, 0x20, 0x80,  // 800F IWT R2,#$8020
      0xF9, 0x00, 0x00,  // 8012 IWT R9,#$0000 (bank 0)
      0xB2, 0x3D, 0x99,  // 8015 FROM R2; LJMP R9
      0xD0,              // 8018 INC R0 (delay slot)
      0xD0,              // 8019 skipped
  });
  g.load({0xA3, 0x07, 0x00, 0x01}, 0x20);  // 8020 IBT R3,#7; STOP; NOP
  g.start();
  ASSERT_GT(g.runToStop(), 0);
  EXPECT_EQ(g.reg(0), 3);  // one per delay slot
  EXPECT_EQ(g.reg(1), 1);
  EXPECT_EQ(g.reg(3), 7);
  EXPECT_EQ(g.c->s.cbr, 0x8020);  // LJMP moved the cache base
}

TEST(SuperFx, StopRaisesTheIrqUnlessMasked) {
  for (uint8_t cfgr : {0x00, 0x80}) {
    SCOPED_TRACE(cfgr);
    Gsu g;
    g.load({0x00, 0x01});
    g.w(0x3037, cfgr);
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    const bool masked = cfgr & 0x80;
    EXPECT_EQ(superfx_irq_pending(g.c), masked ? 0 : 1);
    EXPECT_EQ(g.r(0x3031) & 0x80, masked ? 0 : 0x80);
    EXPECT_EQ(superfx_irq_pending(g.c), 0);  // the read acknowledged it
    EXPECT_EQ(g.r(0x3031) & 0x80, 0);
  }
}

TEST(SuperFx, SyncRunsIdleStepsOfSixAndABackwardsClockClearsTheDebt) {
  Gsu g;
  superfx_sync(g.c, 100);
  EXPECT_EQ(g.c->s.debt, 4);  // 16 idle steps
  superfx_sync(g.c, 103);
  EXPECT_EQ(g.c->s.debt, 1);  // 7 - 6
  superfx_sync(g.c, 50);
  EXPECT_EQ(g.c->s.debt, 0);
  EXPECT_EQ(g.c->s.lastClock, 50u);
  superfx_sync(g.c, 55);  // less than 6 of debt runs nothing
  EXPECT_EQ(g.c->s.debt, 5);
}

// A program that never stops ends each sync after the step cap; the next
// sync goes on with it.
TEST(SuperFx, ALoopThatNeverStopsEndsEachSyncAtTheStepCap) {
  Gsu g;
  g.load({0x05, 0xFE, 0x01});  // BRA to itself, NOP in the delay slot
  g.start();
  superfx_sync(g.c, 1000000000ull);
  EXPECT_EQ(g.c->instructions, (uint64_t)kSuperFxMaxStepsPerSync);
  EXPECT_TRUE(g.c->s.sfr & kSfrGo);
  EXPECT_GT(g.c->s.debt, 6);
  superfx_sync(g.c, 1000000001ull);  // the rest of the (capped) debt
  EXPECT_GT(g.c->instructions, (uint64_t)kSuperFxMaxStepsPerSync);
  EXPECT_LT(g.c->s.debt, 6);
}

// Code at $0000-$01FF runs from the cache (CBR 0). A line written through
// $3100-$32FF up to its last byte is valid and runs as written; without
// its last byte it is filled from ROM.
TEST(SuperFx, ALineWrittenUpToItsLastByteRunsWithoutAFill) {
  for (int bytes : {16, 15}) {
    SCOPED_TRACE(bytes);
    Gsu g;
    g.load({0xA0, 0x01, 0x00, 0x01});  // ROM: IBT R0,#1; STOP
    const uint8_t cached[4] = {0xA0, 0x02, 0x00, 0x01};
    for (int i = 0; i < bytes; i++) g.w((uint16_t)(0x3100 + i), i < 4 ? cached[i] : 0x01);
    EXPECT_EQ(g.c->s.lineValid[0], bytes == 16 ? 1 : 0);
    g.start(0x0000);
    ASSERT_GT(g.runToStop(), 0);
    EXPECT_EQ(g.reg(0), bytes == 16 ? 2 : 1);
  }
}

// IBT R0,#1; STOP from an empty cache line: a fill of 16 memory accesses,
// then four cache reads (IBT, its operand, STOP and the byte after it).
TEST(SuperFx, CacheFillCostsFollowTheClockSetting) {
  struct Case {
    uint8_t clsr;
    int64_t cost;
  };
  for (Case k : {Case{0, 16 * 6 + 4 * 2}, Case{1, 16 * 5 + 4 * 1}}) {
    SCOPED_TRACE(k.clsr);
    Gsu g;
    g.load({0xA0, 0x01, 0x00, 0x01});
    g.w(0x3039, k.clsr);
    g.start(0x0000);
    EXPECT_EQ(g.runToStop(), k.cost);
    // The same program outside the cache: one memory access per byte.
    Gsu h;
    h.load({0xA0, 0x01, 0x00, 0x01});
    h.w(0x3039, k.clsr);
    h.start(0x8000);
    EXPECT_EQ(h.runToStop(), 4 * (k.clsr ? 5 : 6));
  }
}

// MULT costs one or two extra unless CFGR bit 5 selects the fast
// multiplier; FMULT costs 6 or 14 (3 or 7 with CLSR).
TEST(SuperFx, MultiplyCostsFollowCfgrBit5AndClsr) {
  struct Case {
    uint8_t op, clsr, cfgr;
    int64_t extra;
  };
  const Case cases[] = {
      {0x80, 0, 0x00, 2}, {0x80, 0, 0x20, 0}, {0x80, 1, 0x00, 1}, {0x80, 1, 0x20, 0},
      {0x9F, 0, 0x00, 14}, {0x9F, 0, 0x20, 6}, {0x9F, 1, 0x00, 7}, {0x9F, 1, 0x20, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "op " << (int)k.op << " clsr " << (int)k.clsr << " cfgr " << (int)k.cfgr);
    Gsu g;
    g.load({k.op, 0x00, 0x01});  // op; STOP
    g.w(0x3039, k.clsr);
    g.w(0x3037, k.cfgr);
    g.start();
    EXPECT_EQ(g.runToStop(), 3 * (k.clsr ? 5 : 6) + k.extra);
  }
}

// Eight pixels of one row segment leave the pixel cache as plain writes;
// a single pixel is merged into the bytes already there.
TEST(SuperFx, FullRowSegmentsFlushAsPlainWritesAndSinglePixelsMerge) {
  for (int pixels : {8, 1}) {
    SCOPED_TRACE(pixels);
    Gsu g;
    std::vector<uint8_t> code = {0xA1, 0x00, 0xA2, 0x00, 0xA0, 0x05, 0x4E};  // R1=0 R2=0 COLOR 5
    for (int i = 0; i < pixels; i++) code.push_back(0x4C);                  // PLOT
    for (uint8_t b : {0xA1, 0x00, 0x3D, 0x4C, 0x00, 0x01}) code.push_back(b);  // R1=0 RPIX STOP
    g.load(code);
    g.ram[0] = g.ram[1] = g.ram[16] = g.ram[17] = 0x0F;  // tile 0, row 0: low pixels already set
    g.w(0x303A, 0x19);                                   // 4 bpp, height 128, GSU owns ROM and RAM
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    EXPECT_EQ(g.c->ramWrites, 4u);                            // one byte per plane
    EXPECT_EQ(g.c->ramReads, pixels == 8 ? 4u : 8u);          // the merge reads first, RPIX reads back
    EXPECT_EQ(g.reg(0), 5);                                   // RPIX of pixel 0
    EXPECT_EQ(g.ram[0], pixels == 8 ? 0xFF : 0x8F);           // plane 0
    EXPECT_EQ(g.ram[1], pixels == 8 ? 0x00 : 0x0F);           // plane 1 keeps the old bits
    EXPECT_EQ(g.ram[16], pixels == 8 ? 0xFF : 0x8F);          // plane 2
    EXPECT_EQ(g.ram[17], pixels == 8 ? 0x00 : 0x0F);          // plane 3
    EXPECT_EQ(g.reg(1), 0);
  }
}

// Tile addresses of the three heights and the OBJ layout, 2 bpp (16-byte
// tiles), for the pixel (x, y) = (17, 10): column 2, row 1, line 2.
TEST(SuperFx, TileAddressesFollowTheScreenHeight) {
  struct Case {
    uint8_t scmr, por;
    uint32_t address;
  };
  const Case cases[] = {
      {0x00, 0x00, (1 + 2 * 16) * 16 + 4},  // 128 lines
      {0x04, 0x00, (1 + 2 * 20) * 16 + 4},  // 160
      {0x20, 0x00, (1 + 2 * 24) * 16 + 4},  // 192
      {0x24, 0x00, (1 << 4 | 2) * 16 + 4},  // OBJ layout by height code 3
      {0x00, 0x10, (1 << 4 | 2) * 16 + 4},  // OBJ layout by POR bit 4
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "scmr " << (int)k.scmr << " por " << (int)k.por);
    Gsu g;
    g.load({0xA0, k.por, 0x3D, 0x4E,  // CMODE
            0xA0, 0x01, 0x4E,         // COLOR 1
            0xA1, 0x11, 0xA2, 0x0A, 0x4C, 0x3D, 0x4C, 0x00, 0x01});  // PLOT; RPIX flushes
    g.w(0x303A, k.scmr | 0x18);
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    EXPECT_EQ(g.ram[k.address], 0x40) << "pixel 17 is bit 6 of plane 0";
  }
}

TEST(SuperFx, TheSCpuSeesTheVectorPatternWhileTheGsuOwnsRom) {
  Gsu g;
  g.load({0x05, 0xFE, 0x01});
  EXPECT_EQ(superfx_cpu_read_rom(g.c, 0x7FEA), g.rom[0x7FEA]);
  g.w(0x303A, 0x10);
  g.start();
  EXPECT_EQ(superfx_cpu_read_rom(g.c, 0x7FEA), 8);
  EXPECT_EQ(superfx_cpu_read_rom(g.c, 0x7FEE), 12);
  EXPECT_EQ(superfx_cpu_read_rom(g.c, 0x7FEB), 1);
  g.w(0x303A, 0x08);  // RAM owned, ROM free
  EXPECT_EQ(superfx_cpu_read_rom(g.c, 0x7FEA), g.rom[0x7FEA]);
  g.ram[3] = 0x77;
  EXPECT_EQ(superfx_cpu_read_ram(g.c, 3, 0x5A), 0x5A);
  g.w(0x3030, 0x00);  // the S-CPU stops it
  EXPECT_EQ(superfx_cpu_read_ram(g.c, 3, 0x5A), 0x77);
  EXPECT_EQ(g.c->s.cbr, 0);
}

// A board without RAM: the S-CPU reads the open bus, the GSU reads 0 and
// writes are dropped. A RAM size that is no power of two wraps by modulo.
TEST(SuperFx, BoardsWithoutRamOrWithAnOddRamSizeStayInsideTheirBuffer) {
  {
    Gsu g(0);
    // IBT R0,#$34; IBT R3,#$10; STW (R3); IBT R5,#$22; TO R5 LDW (R3); STOP
    g.load({0xA0, 0x34, 0xA3, 0x10, 0x33, 0xA5, 0x22, 0x15, 0x43, 0x00, 0x01});
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    EXPECT_EQ(g.reg(5), 0);
    EXPECT_EQ(superfx_cpu_read_ram(g.c, 0x10, 0xA5), 0xA5);
    superfx_cpu_write_ram(g.c, 0x10, 1);
  }
  {
    Gsu g(96 * 1024);
    superfx_cpu_write_ram(g.c, 96 * 1024 + 5, 0x66);
    EXPECT_EQ(g.ram[5], 0x66);
    EXPECT_EQ(superfx_cpu_read_ram(g.c, 96 * 1024 + 5, 0), 0x66);
    // The GSU writes bank $71 at $8000: offset $18000 wraps to 0 of 96 KiB.
    g.load({0xA0, 0x01, 0x3E, 0xDF,  // IBT R0,#1; RAMB
            0xF3, 0x00, 0x80,        // IWT R3,#$8000
            0xA0, 0x5C, 0x3D, 0x33,  // IBT R0,#$5C; STB (R3)
            0x00, 0x01});
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    superfx_sync(g.c, g.clock + 60);  // the RAM buffer drains
    EXPECT_EQ(g.c->s.rambr, 1);
    EXPECT_EQ(g.ram[0], 0x5C);
  }
}

// A state taken halfway through a program and loaded again continues to the
// same end, byte for byte.
TEST(SuperFx, SaveStatesRoundTripMidProgram) {
  Gsu g;
  std::vector<uint8_t> code = {0xA1, 0x00, 0xA2, 0x03, 0xAC, 0x40, 0xF0, 0x03, 0x00, 0x4E};  // R12 = 64, COLOR 3
  code.insert(code.end(), {0xFD, 0x0D, 0x80, 0x4C, 0x3C, 0x01});  // IWT R13,#$800D; PLOT; LOOP; NOP
  code.insert(code.end(), {0x3D, 0x4C, 0x00, 0x01});               // RPIX; STOP
  g.load(code);
  g.w(0x303A, 0x19);
  g.start();
  for (int i = 0; i < 300; i++) superfx_sync(g.c, ++g.clock);
  ASSERT_TRUE(g.c->s.sfr & kSfrGo);
  std::vector<uint8_t> mid = save(g.c), ramMid = g.ram;
  ASSERT_EQ(mid.size(), (size_t)kSuperFxStateSize);
  ASSERT_GT(g.runToStop(), 0);
  std::vector<uint8_t> end = save(g.c), ramEnd = g.ram;
  load(g.c, mid);
  g.ram = ramMid;
  EXPECT_EQ(save(g.c), mid);
  g.clock = g.c->s.lastClock;
  ASSERT_GT(g.runToStop(), 0);
  EXPECT_EQ(save(g.c), end);
  EXPECT_EQ(g.ram, ramEnd);
}

TEST(SuperFx, DamagedStateBlocksAreRefused) {
  Gsu g;
  std::vector<uint8_t> good = save(g.c);
  char why[128];
  EXPECT_EQ(superfx_check_state(good.data(), good.size(), why, sizeof why), 1);
  EXPECT_EQ(superfx_check_state(good.data(), good.size() - 1, why, sizeof why), 0);
  struct Damage {
    size_t offset;
    uint8_t value;
  };
  for (Damage d : {Damage{84, 16}, Damage{85, 200}, Damage{68, 2}, Damage{66, 0x80}, Damage{615 + 7, 2}}) {
    SCOPED_TRACE(d.offset);
    std::vector<uint8_t> bad = good;
    bad[d.offset] = d.value;
    why[0] = 0;
    EXPECT_EQ(superfx_check_state(bad.data(), bad.size(), why, sizeof why), 0);
    EXPECT_NE(why[0], 0);
  }
  // The buffer countdowns (u32 at 88 and 96) hold at most one access; the
  // clock debt (s64 at 680) lies between one step's overdraft and the cap.
  struct Wide {
    const char *name;
    size_t offset, size;
    int64_t value;
    bool taken;
  };
  const Wide wide[] = {
      {"ROM countdown of one access", 88, 4, 6, true},
      {"ROM countdown past one access", 88, 4, 7, false},
      {"ROM countdown of all ones", 88, 4, 0xFFFFFFFF, false},
      {"RAM countdown of one access", 96, 4, 6, true},
      {"RAM countdown past one access", 96, 4, 0x10000, false},
      {"debt at the cap", 680, 8, kSuperFxMaxDebt, true},
      {"debt past the cap", 680, 8, kSuperFxMaxDebt + 1, false},
      {"debt near the largest number", 680, 8, INT64_MAX - 3, false},
      {"debt of one step's overdraft", 680, 8, -kSuperFxMaxOverdraft, true},
      {"debt below any overdraft", 680, 8, -kSuperFxMaxOverdraft - 1, false},
  };
  static_assert(offsetof(SuperFxState, romCountdown) == 88 && offsetof(SuperFxState, ramCountdown) == 96 &&
                offsetof(SuperFxState, debt) == 680);
  for (const Wide &d : wide) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bad = good;
    memcpy(bad.data() + d.offset, &d.value, d.size);
    EXPECT_EQ(superfx_check_state(bad.data(), bad.size(), why, sizeof why), d.taken ? 1 : 0) << why;
  }
}

// A last clock far behind the machine's (a damaged or foreign state) owes the
// chip at most the cap: a loop catches up within a few capped syncs instead
// of running the full step cap at every sync for ages.
TEST(SuperFx, AFarClockOwesAtMostTheCap) {
  Gsu g;
  g.load({0x05, 0xFE, 0x01});  // BRA to itself, NOP in the delay slot
  g.start();
  superfx_sync(g.c, 1);
  std::vector<uint8_t> b = save(g.c);
  uint64_t zero = 0;
  memcpy(b.data() + offsetof(SuperFxState, lastClock), &zero, sizeof zero);
  load(g.c, b);
  const uint64_t far = 1ull << 50;
  superfx_sync(g.c, far);
  EXPECT_LE(g.c->s.debt, (int64_t)kSuperFxMaxDebt);
  int syncs = 1;
  for (uint64_t t = far + 1; g.c->s.debt >= 6 && syncs < 100; t++, syncs++) superfx_sync(g.c, t);
  EXPECT_LE(syncs, kSuperFxMaxDebt / kSuperFxMaxStepsPerSync + 1) << "caught up after a few syncs";
  EXPECT_TRUE(g.c->s.sfr & kSfrGo);
}

// An unchecked load brings the debt and the countdowns into range.
TEST(SuperFx, AnUncheckedLoadBringsDebtAndCountdownsIntoRange) {
  Gsu g;
  std::vector<uint8_t> b = save(g.c);
  const int64_t debt = INT64_MAX;
  const uint32_t countdown = 0xFFFFFFFF;
  memcpy(b.data() + offsetof(SuperFxState, debt), &debt, sizeof debt);
  memcpy(b.data() + offsetof(SuperFxState, romCountdown), &countdown, sizeof countdown);
  memcpy(b.data() + offsetof(SuperFxState, ramCountdown), &countdown, sizeof countdown);
  load(g.c, b);
  EXPECT_EQ(g.c->s.debt, (int64_t)kSuperFxMaxDebt);
  EXPECT_EQ(g.c->s.romCountdown, (uint32_t)kSuperFxMaxCountdown);
  EXPECT_EQ(g.c->s.ramCountdown, (uint32_t)kSuperFxMaxCountdown);
  superfx_sync(g.c, g.c->s.lastClock + 12);  // no overflow: the sum stays at the cap
  EXPECT_LE(g.c->s.debt, (int64_t)kSuperFxMaxDebt);
  EXPECT_EQ(g.c->s.romCountdown, 0u) << "the idle steps count the buffers down";
}

// ALT1, ALT2 and ALT3 are prefixes: B set by WITH survives them, so a TO
// after them is still a MOVE.
TEST(SuperFx, AltPrefixesKeepBForAFollowingMove) {
  for (uint8_t alt : {0x3D, 0x3E, 0x3F}) {
    SCOPED_TRACE(alt);
    Gsu g;
    g.load({0xF1, 0x34, 0x12,  // IWT R1,#$1234
            0x21, alt, 0x12,   // WITH R1; ALTn; TO R2 = MOVE R2,R1
            0x00, 0x01});      // STOP; NOP
    g.start();
    ASSERT_GT(g.runToStop(), 0);
    EXPECT_EQ(g.reg(2), 0x1234);
    EXPECT_EQ(g.c->s.sfr & (kSfrB | kSfrAlt1 | kSfrAlt2), 0) << "the MOVE clears the prefixes";
  }
}

TEST(SuperFx, EnhancementModesAboveTwoMeanOff) {
  Gsu g;
  superfx_set_enhancement_mode(g.c, 2);
  EXPECT_EQ(superfx_enhancement_mode(g.c), 2);
  superfx_set_enhancement_mode(g.c, 3);
  EXPECT_EQ(superfx_enhancement_mode(g.c), 0);
}

}  // namespace
