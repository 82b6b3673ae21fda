// SA-1 at the chip level: life cycle and clocking, both memory maps, the
// registers, timer and interrupt lines, the data units and the save-state
// block with its check. The chip's accesses from its own CPU are made
// through sa1_bus_read / sa1_bus_write, the functions its interpreter uses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "coproc/sa1.h"
#include "machine/state_stream.h"
#include "runtime/interp816.h"

namespace {

struct Chip {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bw;
  Sa1 *c = nullptr;
  explicit Chip(uint32_t romSize = 0x100000, uint32_t bwSize = 0x10000) : rom(romSize), bw(bwSize) {
    for (uint32_t i = 0; i < romSize; i++) rom[i] = (uint8_t)(i * 7 + (i >> 12));
    c = sa1_create(rom.data(), romSize, bwSize ? bw.data() : nullptr, bwSize);
  }
  ~Chip() { sa1_destroy(c); }
  void w(uint32_t a, uint8_t v) { sa1_bus_write(c, a, v); }  // the SA-1's own bus
  uint8_t r(uint32_t a) { return sa1_bus_read(c, a); }
  void cw(uint16_t a, uint8_t v) { sa1_cpu_write(c, 0x00, a, v); }  // the S-CPU's side
  uint8_t cr(uint16_t a, uint8_t ob = 0x5A) { return sa1_cpu_read(c, 0x00, a, ob); }
  // Code for the SA-1 at $00:8000 (linear ROM offset 0), started through CRV.
  void start(const std::vector<uint8_t> &code) {
    std::copy(code.begin(), code.end(), rom.begin());
    cw(0x2203, 0x00);
    cw(0x2204, 0x80);
    cw(0x2200, 0x00);
  }
};

std::vector<uint8_t> save(Sa1 *c) {
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  sa1_saveload(c, (StateStream *)&m);
  std::vector<uint8_t> out(m.pos);
  state_stream_mem_init(&m, out.data(), out.size(), true);
  sa1_saveload(c, (StateStream *)&m);
  return out;
}

void load(Sa1 *c, std::vector<uint8_t> &b) {
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), false);
  sa1_saveload(c, (StateStream *)&m);
}

TEST(Sa1Clock, HeldChipAdvancesInStepsOfTwoAndRunsNothing) {
  struct Case {
    uint64_t from, target, want;
  } cases[] = {{0, 1, 2}, {0, 2, 2}, {0, 3, 4}, {0, 101, 102}, {102, 50, 102}, {102, 102, 102}};
  for (const Case &k : cases) {
    Chip t;
    sa1_sync(t.c, k.from);
    sa1_sync(t.c, k.target);
    EXPECT_EQ(sa1_master_clock(t.c), k.want) << k.from << " -> " << k.target;
    EXPECT_EQ(sa1_instructions_executed(t.c), 0u);
    EXPECT_EQ(t.c->hCounter, (uint32_t)k.want) << "the timer ticks once per master clock";
  }
  // RDYB holds the chip the same way, without a restart.
  Chip t;
  t.start({0xEA, 0xEA, 0xEA});
  t.cw(0x2200, 0x40);
  sa1_sync(t.c, 1000);
  EXPECT_EQ(sa1_instructions_executed(t.c), 0u);
  EXPECT_EQ(t.c->cpu->pc, 0x8000);
}

// The reset's vector fetch must not leave its byte on the chip's bus: with
// no BW-RAM, reads of empty space answer $FF, whatever the vector holds.
TEST(Sa1Clock, DataBusIsFloatingAfterCreateAndReset) {
  for (uint8_t vec : {0x12, 0x00, 0xA5}) {
    Chip t(0x100000, 0);
    t.rom[0x7FFC] = 0x34;
    t.rom[0x7FFD] = vec;
    sa1_reset(t.c);
    EXPECT_EQ(t.c->dataBus, 0xFF) << "vector high byte " << (int)vec;
    EXPECT_EQ(t.r(0x006000), 0xFF) << "BW-RAM window without BW-RAM";
    EXPECT_EQ(t.r(0x500000), 0xFF) << "unmapped bank $50";
  }
  Chip fresh(0x100000, 0);  // the ROM pattern's byte at $7FFD is not $FF
  ASSERT_NE(fresh.rom[0x7FFD], 0xFF);
  EXPECT_EQ(fresh.c->dataBus, 0xFF) << "after create";
}

TEST(Sa1Clock, StartFromCrvWithBanksZeroAndCiwpCleared) {
  Chip t;
  t.c->r.ciwp = 0xFF;
  t.c->cpu->pb = 0x12;
  t.c->cpu->db = 0x34;
  t.c->cpu->waiting = 1;
  t.start({0xEA, 0xEA, 0xCB});  // NOP, NOP, WAI
  EXPECT_EQ(t.c->r.ciwp, 0);
  EXPECT_EQ(t.c->cpu->pc, 0x8000);
  EXPECT_EQ(t.c->cpu->pb, 0);
  EXPECT_EQ(t.c->cpu->db, 0);
  EXPECT_EQ(t.c->cpu->waiting, 0);
  EXPECT_EQ(sa1_instructions_executed(t.c), 0u) << "lifting RESB runs nothing by itself";
  sa1_sync(t.c, 4);  // one NOP: 2 cycles, 4 master clocks
  EXPECT_EQ(sa1_instructions_executed(t.c), 1u);
  EXPECT_EQ(t.c->cpu->pc, 0x8001);
  EXPECT_EQ(sa1_master_clock(t.c), 4u);
  // After the WAI every step reports one cycle and costs 2 master clocks.
  sa1_sync(t.c, 4 + 4 + 6);
  EXPECT_TRUE(t.c->cpu->waiting);
  uint64_t n = sa1_instructions_executed(t.c), clock = sa1_master_clock(t.c);
  sa1_sync(t.c, clock + 20);
  EXPECT_EQ(sa1_instructions_executed(t.c) - n, 10u);
  EXPECT_EQ(sa1_master_clock(t.c), clock + 20);
}

TEST(Sa1Clock, StepLeavesTheInterpretersProcessWideFiguresAlone) {
  Chip t;
  t.start({0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xFA});  // NOPs, BRA back
  g_interp816_cur_pc = 0xC01234;
  g_interp816_last_opcode = 0x22;
  uint64_t run = s_interp816_opcodes_run, insns = s_interp816_insns, cycles = s_interp816_cycles;
  sa1_sync(t.c, 5000);
  EXPECT_GT(sa1_instructions_executed(t.c), 100u);
  EXPECT_EQ(g_interp816_cur_pc, 0xC01234u);
  EXPECT_EQ(g_interp816_last_opcode, 0x22);
  EXPECT_EQ(s_interp816_opcodes_run, run);
  EXPECT_EQ(s_interp816_insns, insns);
  EXPECT_EQ(s_interp816_cycles, cycles);
}

TEST(Sa1Interrupts, SieHidesTheLineWhileSfrShowsTheFlag) {
  Chip t;
  t.w(0x2209, 0x80 | 0x05);  // SCNT: IRQ to the S-CPU, message 5
  EXPECT_EQ(t.cr(0x2300), 0x85);
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 0);
  t.cw(0x2201, 0x80);
  EXPECT_NE(sa1_cpu_irq_pending(t.c), 0);
  t.cw(0x2202, 0x80);  // SIC drops it
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 0);
  EXPECT_EQ(t.cr(0x2300) & 0x80, 0);
  // The conversion DMA flag under SIE bit 5.
  t.w(0x2230, 0xB0);  // DCNT: enable, conversion, type 1
  t.cw(0x2236, 0x00);
  EXPECT_EQ(sa1_cpu_irq_pending(t.c), 0);
  t.cw(0x2201, 0x20);
  EXPECT_NE(sa1_cpu_irq_pending(t.c), 0);
  EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);
}

TEST(Sa1Interrupts, CrossedRegisterReadsSeeFFAndOpenBus) {
  Chip t;
  EXPECT_EQ(t.r(0x2300), 0xFF) << "the SA-1 reading an S-CPU register";
  EXPECT_EQ(t.cr(0x2301, 0x3C), 0x3C) << "the S-CPU reading an SA-1 register";
  t.cw(0x2200, 0x27);  // RESB + message 7
  EXPECT_EQ(t.r(0x2301) & 0x0F, 7);
}

TEST(Sa1Interrupts, SaOneIrqRequestFollowsItsLineAndNmiTakesItsVector) {
  Chip t;
  // $8000: CLI; loop: BRA loop. IRQ handler at $9000: LDA #$80; STA $220B
  // (CIC); INC $0010; RTI. NMI handler at $9100: INC $0011; RTI.
  std::vector<uint8_t> code(0x1200, 0xEA);
  const uint8_t main[] = {0x58, 0x80, 0xFE};
  memcpy(&code[0], main, sizeof main);
  const uint8_t irq[] = {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0xEE, 0x10, 0x00, 0x40};
  memcpy(&code[0x1000], irq, sizeof irq);
  const uint8_t nmi[] = {0xEE, 0x11, 0x00, 0x40};
  memcpy(&code[0x1100], nmi, sizeof nmi);
  t.cw(0x2207, 0x00), t.cw(0x2208, 0x90);  // CIV
  t.cw(0x2205, 0x00), t.cw(0x2206, 0x91);  // CNV
  t.start(code);
  t.w(0x222A, 0xFF);  // CIWP: I-RAM writable
  t.w(0x220A, 0x90);  // CIE: IRQ from the S-CPU and NMI
  // Native mode is needed for the $FFEE/$FFEA vectors; the emulation-mode
  // words $FFFE/$FFFA are replaced the same way.
  sa1_sync(t.c, 200);
  t.cw(0x2200, 0x80);  // IRQ to the SA-1
  sa1_sync(t.c, 2000);
  EXPECT_EQ(t.c->iram[0x10], 1) << "entered once: the handler's CIC withdrew the request";
  t.cw(0x2200, 0x10);  // NMI to the SA-1
  sa1_sync(t.c, 4000);
  EXPECT_EQ(t.c->iram[0x11], 1) << "the NMI is taken once, on its edge";
  EXPECT_EQ(t.c->iram[0x10], 1);
}

TEST(Sa1Maps, VectorReplacementAndItsNullPointers) {
  Chip t;
  t.rom[0x7FEA] = 0x11, t.rom[0x7FEB] = 0x22;
  t.w(0x220C, 0x34), t.w(0x220D, 0x12);  // SNV
  EXPECT_EQ(t.cr(0xFFEA), 0x11);
  EXPECT_NE(sa1_cpu_memory_ptr(t.c, 0x00, 0xFFEA), nullptr);
  t.w(0x2209, 0x10);  // SCNT bit 4
  EXPECT_EQ(t.cr(0xFFEA), 0x34);
  EXPECT_EQ(t.cr(0xFFEB), 0x12);
  EXPECT_EQ(sa1_cpu_read(t.c, 0x80, 0xFFEB, 0), 0x12);
  for (uint16_t a = 0xFFE8; a <= 0xFFEF; a++) {
    bool replaced = a == 0xFFEA || a == 0xFFEB;
    EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0x00, a) == nullptr, replaced) << std::hex << a;
  }
  EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0x01, 0xFFEA), &t.rom[0xFFEA]) << "only banks $00 and $80";
  // The IRQ vector the same way through SCNT bit 6.
  t.w(0x220E, 0x78), t.w(0x220F, 0x56);  // SIV
  EXPECT_EQ(t.cr(0xFFEE), t.rom[0x7FEE]);
  t.w(0x2209, 0x40);
  EXPECT_EQ(t.cr(0xFFEE), 0x78);
  EXPECT_EQ(t.cr(0xFFEF), 0x56);
  EXPECT_EQ(t.cr(0xFFEA), 0x11) << "SNV replacement is off again";
  EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0x80, 0xFFEE), nullptr);
}

TEST(Sa1Maps, WriteProtectionDropsBwRamWritesUntilAnEnable) {
  struct Case {
    const char *what;
    uint8_t sbwe, cbwe, bwpa;
    uint32_t offset;
    bool written;
  } cases[] = {
      {"BWPA 15 after reset", 0, 0, 15, 0x1000, false},
      {"BWPA 15, top of 64 KiB", 0, 0, 15, 0xFFFF, false},
      {"SBWE opens it", 0x80, 0, 15, 0x1000, true},
      {"CBWE opens it", 0, 0x80, 15, 0x1000, true},
      {"BWPA 0: first 256 bytes kept", 0, 0, 0, 0x00FF, false},
      {"BWPA 0: byte 256 writable", 0, 0, 0, 0x0100, true},
      {"BWPA 4: 4 KiB kept", 0, 0, 4, 0x0FFF, false},
      {"BWPA 4: byte 4096 writable", 0, 0, 4, 0x1000, true},
  };
  for (const Case &k : cases) {
    Chip t;
    t.cw(0x2226, k.sbwe);
    t.w(0x2227, k.cbwe);
    t.cw(0x2228, k.bwpa);
    sa1_cpu_write(t.c, (uint8_t)(0x40 + (k.offset >> 16)), (uint16_t)k.offset, 0xA5);
    EXPECT_EQ(t.bw[k.offset] == 0xA5, k.written) << k.what << " (S-CPU)";
    t.bw[k.offset] = 0;
    t.w(0x400000 + k.offset, 0xA5);
    EXPECT_EQ(t.bw[k.offset] == 0xA5, k.written) << k.what << " (SA-1)";
  }
}

TEST(Sa1Maps, MapperBanksAndWindows) {
  Chip t(0x400000, 0x20000);
  struct Case {
    const char *what;
    uint8_t bank;
    uint16_t addr;
    uint32_t romOffset;
  } plain[] = {
      {"$00:8000 region C", 0x00, 0x8000, 0x000000},
      {"$1F:FFFF", 0x1F, 0xFFFF, 0x0FFFFF},
      {"$20:8000 region D", 0x20, 0x8000, 0x100000},
      {"$80:8000 region E", 0x80, 0x8000, 0x200000},
      {"$A0:8123 region F", 0xA0, 0x8123, 0x300123},
      {"$C0:0000 bank reg 0", 0xC0, 0x0000, 0x000000},
      {"$D5:4321 bank reg 1", 0xD5, 0x4321, 0x154321},
      {"$F0:0001 bank reg 3", 0xF0, 0x0001, 0x300001},
  };
  for (const Case &k : plain) {
    EXPECT_EQ(sa1_cpu_read(t.c, k.bank, k.addr, 0), t.rom[k.romOffset]) << k.what;
    EXPECT_EQ(sa1_cpu_memory_ptr(t.c, k.bank, k.addr), &t.rom[k.romOffset]) << k.what;
    EXPECT_EQ(t.r((uint32_t)k.bank << 16 | k.addr), t.rom[k.romOffset]) << k.what << " (SA-1)";
  }
  t.cw(0x2220, 0x83);  // CXB: mode bit, bank 3
  t.cw(0x2222, 0x01);  // EXB: bank 1, mode bit clear
  EXPECT_EQ(sa1_cpu_read(t.c, 0x00, 0x8005, 0), t.rom[0x300005]);
  EXPECT_EQ(sa1_cpu_read(t.c, 0x80, 0x8005, 0), t.rom[0x200005]) << "mode bit clear: the plain offset";
  EXPECT_EQ(sa1_cpu_read(t.c, 0xE0, 0x0005, 0), t.rom[0x100005]) << "banks $C0-$FF always use the register";
  // BW-RAM window of the S-CPU (BMAPS) and of the SA-1 (BMAP).
  t.bw[0x6123] = 0x77;
  t.cw(0x2224, 0x03);
  EXPECT_EQ(t.cr(0x6123), 0x77);
  t.w(0x2225, 0x03);
  EXPECT_EQ(t.r(0x006123), 0x77);
  EXPECT_EQ(t.r(0x506123), 0x77) << "banks $50-$5F mirror 128 KiB of BW-RAM";
  // I-RAM at $3000 and, for the SA-1, at $0000 too, under each side's protection.
  t.cw(0x3005, 0x99);
  EXPECT_EQ(t.c->iram[5], 0) << "SIWP 0 after reset";
  t.cw(0x2229, 0x01);
  t.cw(0x3005, 0x99);
  EXPECT_EQ(t.r(0x000005), 0x99);
  t.w(0x000105, 0x55);
  EXPECT_EQ(t.c->iram[0x105], 0) << "CIWP 0";
  t.w(0x222A, 0x02);
  t.w(0x003105, 0x55);
  EXPECT_EQ(t.cr(0x3105), 0x55);
}

TEST(Sa1Maps, SmallBuffersAreNeverOverrun) {
  // No BW-RAM: reads give the data-bus byte, writes vanish, and the
  // pointer query answers null; banks past a 1 MiB image wrap onto it.
  Chip t(0x100000, 0);
  t.cw(0x2226, 0x80);
  EXPECT_EQ(t.cr(0x6000, 0x3C), 0x3C);
  sa1_cpu_write(t.c, 0x4F, 0xFFFF, 1);
  EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0x40, 0x0000), nullptr);
  t.w(0x2225, 0x80 | 0x7F);  // bitmap view of the last bank
  t.w(0x007FFF, 3);
  t.w(0x6FFFFF, 3);
  t.r(0x6FFFFF);
  t.w(0x2230, 0x84);  // DMA ROM -> BW-RAM with none there
  t.w(0x2238, 0x10);
  t.w(0x2237, 0x00);
  for (int i = 0; i < 4; i++) t.cw((uint16_t)(0x2220 + i), (uint8_t)(0x80 | 7));
  EXPECT_EQ(sa1_cpu_read(t.c, 0x00, 0x8000, 0), t.rom[0x000000]) << "bank 7 wraps onto a 1 MiB image";
  EXPECT_EQ(sa1_cpu_read(t.c, 0xFF, 0xFFFF, 0), t.rom[0x0FFFFF]);
  EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0xBF, 0xFFFF), &t.rom[0x0FFFFF]);
  // Type-1 conversion reading a missing BW-RAM.
  t.cw(0x2231, 0x02);
  t.w(0x2230, 0xB0);
  t.cw(0x2236, 0x00);
  EXPECT_EQ(t.cr(0x6000, 0xFF), 0xFF);
  // A chip without a ROM answers the data-bus byte.
  Sa1 *bare = sa1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(sa1_cpu_read(bare, 0x00, 0x8000, 0x44), 0x44);
  EXPECT_EQ(sa1_cpu_memory_ptr(bare, 0xC0, 0x0000), nullptr);
  sa1_sync(bare, 100);
  sa1_destroy(bare);
}

TEST(Sa1Timer, HenOnlyWithHcntZeroFlagsEveryLineStart) {
  Chip t;
  t.w(0x2210, 0x01);  // H/V mode, HEN
  sa1_timer_advance(t.c, 1363);
  EXPECT_EQ(t.c->r.cfr_timer, 0);
  sa1_timer_advance(t.c, 1);  // H wraps to 0
  EXPECT_EQ(t.c->r.cfr_timer, 1);
  EXPECT_EQ(t.c->vCounter, 1);
  t.w(0x220B, 0x40);
  sa1_timer_advance(t.c, 1364);
  EXPECT_EQ(t.c->r.cfr_timer, 1);
}

// The arithmetic advance of the timer matches a walk of single ticks, flag
// and counters, over random settings and distances.
TEST(Sa1Timer, ArithmeticAdvanceMatchesSingleTicks) {
  std::mt19937 rng(27);
  for (int i = 0; i < 3000; i++) {
    Chip a(0x8000, 0), b(0x8000, 0);
    uint8_t tmc = (uint8_t)((rng() & 1 ? 0x80 : 0) | (rng() & 3));
    uint16_t hcnt = (uint16_t)(rng() % 600), vcnt = (uint16_t)(rng() % 560);
    uint32_t h = rng() % 2048;
    uint16_t v = (uint16_t)(rng() % 512);
    uint32_t n = i % 3 == 0 ? rng() % 8 : i % 100 == 1 ? rng() % 800000 : rng() % 20000;
    for (Sa1 *c : {a.c, b.c}) {
      c->r.tmc_linear = tmc >> 7, c->r.ven = (tmc >> 1) & 1, c->r.hen = tmc & 1;
      c->r.hcnt = hcnt, c->r.vcnt = vcnt;
      c->hCounter = h, c->vCounter = v;
    }
    sa1_timer_advance(a.c, n);
    for (uint32_t k = 0; k < n; k++) sa1_timer_tick(b.c);
    ASSERT_EQ(a.c->r.cfr_timer, b.c->r.cfr_timer) << "case " << i << " tmc " << (int)tmc << " n " << n;
    ASSERT_EQ(a.c->hCounter, b.c->hCounter) << "case " << i;
    ASSERT_EQ(a.c->vCounter, b.c->vCounter) << "case " << i;
  }
}

TEST(Sa1Timer, HvLatchAndCounterReset) {
  Chip t;
  sa1_timer_advance(t.c, 1364 * 5 + 400);
  EXPECT_EQ(t.r(0x2302), 100);
  EXPECT_EQ(t.r(0x2303), 0);
  EXPECT_EQ(t.r(0x2304), 5);
  sa1_timer_advance(t.c, 1364);
  EXPECT_EQ(t.r(0x2304), 5) << "bytes 1-3 as last latched";
  t.w(0x2211, 0);
  EXPECT_EQ(t.c->hCounter, 0u);
  EXPECT_EQ(t.c->vCounter, 0);
}

TEST(Sa1Dma, CountsAddressesAndProtection) {
  struct Case {
    const char *what;
    uint8_t dcnt;
    uint16_t dtc;
    uint32_t sda, dda;
    bool enable;
    uint32_t wantSda, wantDda;
    uint32_t wantWait;
  } cases[] = {
      {"ROM -> I-RAM", 0x80, 16, 0x008000, 0x000100, true, 0x008010, 0x000110, 16},
      {"I-RAM -> BW-RAM", 0x86, 4, 0x000100, 0x002000, true, 0x000104, 0x002004, 8},
      {"DTC 0 is 65536 bytes", 0x81, 0, 0x000000, 0x000000, true, 0x010000, 0x010000, 131072},
      {"into protected BW-RAM", 0x84, 8, 0x008000, 0x000010, false, 0x008008, 0x000018, 16},
  };
  for (const Case &k : cases) {
    Chip t;
    for (int i = 0; i < 256; i++) t.c->iram[0x100 + i] = (uint8_t)(i + 1);
    if (k.enable) t.w(0x2227, 0x80);
    t.w(0x2230, k.dcnt);
    t.w(0x2238, (uint8_t)k.dtc), t.w(0x2239, (uint8_t)(k.dtc >> 8));
    t.w(0x2232, (uint8_t)k.sda), t.w(0x2233, (uint8_t)(k.sda >> 8)), t.w(0x2234, (uint8_t)(k.sda >> 16));
    // The middle byte starts a DMA into I-RAM, the high byte one into BW-RAM.
    if (k.dcnt & 4) {
      t.w(0x2235, (uint8_t)k.dda), t.w(0x2236, (uint8_t)(k.dda >> 8)), t.w(0x2237, (uint8_t)(k.dda >> 16));
    } else {
      t.w(0x2237, (uint8_t)(k.dda >> 16)), t.w(0x2235, (uint8_t)k.dda), t.w(0x2236, (uint8_t)(k.dda >> 8));
    }
    EXPECT_EQ(t.c->r.sda, k.wantSda) << k.what;
    EXPECT_EQ(t.c->r.dda, k.wantDda) << k.what;
    EXPECT_EQ(t.c->r.dtc, 0) << k.what;
    EXPECT_EQ(t.r(0x2301) & 0x20, 0x20) << k.what << ": CFR bit 5";
    EXPECT_EQ(t.c->waitCycles, k.wantWait) << k.what;
  }
  Chip t;  // the bytes moved
  t.w(0x2230, 0x80);
  t.w(0x2238, 16);
  t.w(0x2232, 0x00), t.w(0x2233, 0x80), t.w(0x2234, 0x00);
  t.w(0x2235, 0x00), t.w(0x2236, 0x01);
  EXPECT_EQ(0, memcmp(&t.c->iram[0x100], &t.rom[0], 16));
  Chip p;  // protected: nothing written
  p.w(0x2230, 0x84);
  p.w(0x2238, 8);
  p.w(0x2233, 0x80), p.w(0x2235, 0x10), p.w(0x2236, 0), p.w(0x2237, 0);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p.bw[0x10 + i], 0);
}

TEST(Sa1Arith, Cases) {
  struct Case {
    const char *what;
    uint8_t mcnt;
    int16_t ma;
    uint16_t mb;
    int repeat;
    uint64_t wantMr;
    uint8_t wantOf;
    int16_t wantMa;
  } cases[] = {
      {"multiply -1 x 1", 0x00, -1, 1, 1, 0x00FFFFFFFFull, 0, -1},
      {"multiply 300 x -2", 0x00, 300, 0xFFFE, 1, 0xFFFFFDA8ull, 0, 300},
      {"cumulative -1 x 1 from 0", 0x02, -1, 1, 1, 0xFFFFFFFFFFull, 1, -1},
      {"cumulative 1000 x 1000 three times", 0x02, 1000, 1000, 3, 3000000, 0, 1000},
      {"divide -7 by 2", 0x01, -7, 2, 1, 0x1FFFCull, 0, 0},
      {"divide 7 by 2", 0x01, 7, 2, 1, 0x10003ull, 0, 0},
      {"divide by 0", 0x01, 1234, 0, 1, 0, 0, 0},
      {"cumulative wins over divide", 0x03, 2, 3, 1, 6, 0, 2},
  };
  for (const Case &k : cases) {
    Chip t;
    t.w(0x2250, k.mcnt);
    for (int i = 0; i < k.repeat; i++) {
      t.w(0x2251, (uint8_t)k.ma), t.w(0x2252, (uint8_t)((uint16_t)k.ma >> 8));
      t.w(0x2253, (uint8_t)k.mb), t.w(0x2254, (uint8_t)(k.mb >> 8));
    }
    uint64_t mr = 0;
    for (int i = 0; i < 5; i++) mr |= (uint64_t)t.r((uint32_t)(0x2306 + i)) << (8 * i);
    EXPECT_EQ(mr, k.wantMr) << k.what;
    EXPECT_EQ(t.r(0x230B), k.wantOf ? 0x80 : 0x00) << k.what;
    EXPECT_EQ(t.c->r.ma, k.wantMa) << k.what;
    EXPECT_EQ(t.c->r.mb, 0) << k.what;
  }
}

TEST(Sa1Bits, WidthOffsetsAndModes) {
  Chip t;
  const uint8_t stream[] = {0xB4, 0x6D, 0x1F, 0xE2, 0x00};
  memcpy(&t.rom[0x1000], stream, sizeof stream);  // $00:9000
  t.w(0x2259, 0x00), t.w(0x225A, 0x90), t.w(0x225B, 0x00);
  uint32_t bits = 0xE21F6DB4u;
  struct Step {
    uint8_t vbd;
    int width;
  } steps[] = {{0x83, 3}, {0x85, 5}, {0x80, 16}, {0x84, 4}};  // auto-increment
  int pos = 0;
  for (const Step &s : steps) {
    t.w(0x2258, s.vbd);
    EXPECT_EQ(t.c->r.vbd_width, s.width);
    uint16_t want = (uint16_t)(bits >> pos);
    EXPECT_EQ(t.r(0x230C), (uint8_t)want) << "at bit " << pos;
    EXPECT_EQ(t.r(0x230D), (uint8_t)(want >> 8)) << "at bit " << pos;
    pos += s.width;
  }
  EXPECT_EQ(t.c->r.vda, 0x009000u + (uint32_t)pos / 8);
  EXPECT_EQ(t.c->r.bit_offset, pos % 8);
  // Manual mode: the VBD write advances by its own width; VBD $00 is 16.
  t.w(0x225B, 0x00);
  EXPECT_EQ(t.c->r.bit_offset, 0) << "$225B resets the offset";
  t.w(0x2259, 0x00), t.w(0x225A, 0x90);
  t.w(0x2258, 0x00);
  EXPECT_EQ(t.c->r.vbd_width, 16);
  EXPECT_EQ(t.c->r.vda, 0x009002u);
  t.w(0x2258, 0x03);
  EXPECT_EQ(t.r(0x230C), (uint8_t)(bits >> 19));
  t.r(0x230D);
  EXPECT_EQ(t.c->r.bit_offset, 3) << "manual mode: reads do not advance";
}

// Type 2: one row of 8 pixels per BRF trigger, into a two-tile buffer.
TEST(Sa1Conversion, TypeTwoRowsPlanesAndParity) {
  struct Case {
    const char *what;
    uint8_t cdma;
    int bpp;
  } cases[] = {{"8 bpp", 0x00, 8}, {"4 bpp", 0x01, 4}, {"2 bpp", 0x02, 2}, {"depth 3 counts as 2", 0x03, 2}};
  for (const Case &k : cases) {
    Chip t;
    memset(t.c->iram, 0xEE, sizeof t.c->iram);
    t.w(0x2231, k.cdma);
    t.w(0x2235, 0x00), t.w(0x2236, 0x04);  // DDA $0400
    t.w(0x2230, 0xA0);                     // enable, conversion, type 2
    const uint8_t px[8] = {0xFF, 0x01, 0x02, 0x03, 0x80, 0x55, 0xAA, 0x0F};
    for (int i = 0; i < 8; i++) t.w((uint32_t)(0x2240 + i), px[i]);  // row 0 from bytes 0-7
    for (int i = 0; i < 8; i++) t.w((uint32_t)(0x2248 + i), px[7 - i]);  // row 1 from bytes 8-15
    for (int p = 0; p < 8; p++) {
      uint8_t want0 = 0, want1 = 0;
      for (int x = 0; x < 8; x++) {
        want0 = (uint8_t)(want0 | ((px[x] >> p) & 1) << (7 - x));
        want1 = (uint8_t)(want1 | ((px[7 - x] >> p) & 1) << (7 - x));
      }
      uint32_t at = 0x400 + (p >> 1) * 16 + (p & 1);
      if (p < k.bpp) {
        EXPECT_EQ(t.c->iram[at], want0) << k.what << " plane " << p << " row 0";
        EXPECT_EQ(t.c->iram[at + 2], want1) << k.what << " plane " << p << " row 1";
      } else {
        EXPECT_EQ(t.c->iram[at], 0xEE) << k.what << ": plane " << p << " is not written";
      }
    }
    EXPECT_EQ(t.c->brfRow, 2);
    // Rows alternate halves by parity: row 2 comes from bytes 0-7 even
    // when the second half was written last.
    t.w(0x224F, px[0]);
    uint8_t want = 0;
    for (int x = 0; x < 8; x++) want = (uint8_t)(want | (px[x] & 1) << (7 - x));
    EXPECT_EQ(t.c->iram[0x404], want) << k.what;
    t.w(0x2230, 0x20);  // DCNT with bit 7 clear resets the row index
    EXPECT_EQ(t.c->brfRow, 0);
  }
}

// Type 1: the S-CPU reads a packed bitmap as tiles.
TEST(Sa1Conversion, TypeOneTilesFromTheBitmap) {
  struct Case {
    const char *what;
    uint8_t cdma;  // width code 1 (2 characters) and the depth
    int bpp;
  } cases[] = {{"4 bpp", 0x05, 4}, {"2 bpp", 0x06, 2}, {"8 bpp", 0x04, 8}};
  for (const Case &k : cases) {
    Chip t(0x100000, 0x10000);
    for (int i = 0; i < 0x1000; i++) t.bw[i] = (uint8_t)(i * 37 + 11);
    t.cw(0x2231, k.cdma);
    t.cw(0x2232, 0x00), t.cw(0x2233, 0x00), t.cw(0x2234, 0x00);  // SDA = 0
    t.w(0x2230, 0xB0);
    t.cw(0x2235, 0x00), t.cw(0x2236, 0x02);  // DDA $0200: starts type 1
    ASSERT_EQ(t.c->conv1Active, 1) << k.what;
    const int tile = 8 * k.bpp, lineBytes = (8 * 2 * k.bpp) / 8;
    std::vector<uint8_t> got;
    for (int i = 0; i < 2 * tile; i++) got.push_back(sa1_cpu_read(t.c, 0x40, (uint16_t)i, 0));
    for (int n = 0; n < 2; n++) {
      for (int r = 0; r < 8; r++) {
        for (int p = 0; p < k.bpp; p++) {
          uint8_t want = 0;
          for (int x = 0; x < 8; x++) {
            int bit = x * k.bpp;
            int src = r * lineBytes + n * k.bpp + bit / 8;
            int pix = (t.bw[src] >> (bit % 8)) & ((1 << k.bpp) - 1);
            want = (uint8_t)(want | ((pix >> p) & 1) << (7 - x));
          }
          int at = n * tile + (p >> 1) * 16 + r * 2 + (p & 1);
          EXPECT_EQ(got[at], want) << k.what << " tile " << n << " row " << r << " plane " << p;
        }
      }
    }
    EXPECT_EQ(sa1_cpu_memory_ptr(t.c, 0x40, 0), nullptr) << "converted reads go through the chip";
    t.cw(0x2231, 0x80);  // CDMA end
    EXPECT_EQ(t.c->conv1Active, 0);
    EXPECT_EQ(sa1_cpu_read(t.c, 0x40, 5, 0), t.bw[5]);
  }
}

TEST(Sa1Bitmap, ViewReadsAndWritesPixels) {
  Chip t;
  t.w(0x2227, 0x80);
  t.w(0x600003, 0x0B);  // 4 bpp: pixel 3 is the high nibble of byte 1
  EXPECT_EQ(t.bw[1], 0xB0);
  EXPECT_EQ(t.r(0x600003), 0x0B);
  t.w(0x223F, 0x80);  // 2 bpp
  t.w(0x600006, 0x02);  // pixel 6 is bits 4-5 of byte 1
  EXPECT_EQ(t.bw[1], 0xA0);
  t.w(0x2225, 0x80);  // BMAP bitmap view, bank 0
  t.w(0x006007, 0x03);
  EXPECT_EQ(t.bw[1], 0xE0);
}

TEST(Sa1State, SaveLoadSaveIsIdenticalAndRestores) {
  Chip t;
  t.start({0xEA, 0xE8, 0x80, 0xFD});
  t.w(0x2210, 0x03), t.w(0x2212, 0x10), t.w(0x2251, 5), t.w(0x2253, 6), t.w(0x2254, 0);
  sa1_sync(t.c, 12345);
  const uint64_t clock = sa1_master_clock(t.c);
  std::vector<uint8_t> a = save(t.c);
  ASSERT_EQ(a.size(), (size_t)kSa1StateSize);
  EXPECT_EQ(sa1_check_state(a.data(), a.size(), nullptr, 0), 1);
  sa1_sync(t.c, 99999);
  std::vector<uint8_t> moved = save(t.c);
  EXPECT_NE(moved, a);
  load(t.c, a);
  EXPECT_EQ(save(t.c), a);
  EXPECT_EQ(sa1_master_clock(t.c), clock);
  sa1_sync(t.c, 99999);
  EXPECT_EQ(save(t.c), moved) << "the restored chip runs on as before";
}

TEST(Sa1State, CheckRefusesDamagedFields) {
  Chip t;
  std::vector<uint8_t> good = save(t.c);
  const int R = 28, T = 28 + 128 + 2048;
  struct Case {
    const char *what;
    int offset;
    int width;
    uint32_t value;
    const char *word;
  } cases[] = {
      {"vector source 3", T + 25, 1, 3, "vector source"},
      {"bitmap row 16", T + 22, 1, 16, "bitmap row"},
      {"BWPA 16", R + 47, 1, 16, "BWPA"},
      {"width 0", R + 106, 1, 0, "width"},
      {"width 17", R + 106, 1, 17, "width"},
      {"bit offset 8", R + 107, 1, 8, "bit offset"},
      {"CDMA width code 6", R + 57, 1, 6, "CDMA width"},
      {"CDMA depth 3", R + 58, 1, 3, "CDMA depth"},
      {"H counter 2048", T + 16, 4, 2048, "H counter"},
      {"V counter 512", T + 20, 2, 512, "V counter"},
      {"RESB 2", R + 2, 1, 2, "RESB"},
      {"timer flag 2", R + 115, 1, 2, "timer flag"},
      {"CPU e 2", 22, 1, 2, "CPU e"},
  };
  for (const Case &k : cases) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < k.width; i++) b[k.offset + i] = (uint8_t)(k.value >> (8 * i));
    char why[160] = "";
    EXPECT_EQ(sa1_check_state(b.data(), b.size(), why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, k.word), nullptr) << k.what << ": " << why;
  }
  char why[160] = "";
  EXPECT_EQ(sa1_check_state(good.data(), good.size() - 1, why, sizeof why), 0);
  EXPECT_NE(strstr(why, "2237 bytes"), nullptr) << why;
}

}  // namespace
