// The CX4 at the chip level: programs written as 16-bit words into a ROM
// image, started through the S-CPU's registers and clocked by cx4_sync.
#include "coproc/cx4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "machine/state_stream.h"

namespace {

// Instruction words (see the instruction table of the chip).
constexpr uint16_t R(int n) { return (uint16_t)(0x60 + n); }
// An instruction is one 16-bit word. In these builders the upper byte selects the operation and
// the lower byte holds an immediate, a register number or a word index, so operands are expected
// to fit eight bits except where a builder says otherwise.
constexpr uint16_t lda(int v) { return (uint16_t)(0x6400 | v); }         // A = imm
// Register numbers from 0x60 are the general ones, see R. The programs below also use 0x01 and
// 0x02 for the high and low half of a product, 0x08 for data ROM output, 0x0C for the RAM data
// register, and 0x2F and 0x2E to begin a bus read or write.
constexpr uint16_t ld(int reg) { return (uint16_t)(0x6000 | reg); }      // A = reg
constexpr uint16_t st(int reg) { return (uint16_t)(0xE000 | reg); }      // reg = A
constexpr uint16_t stbus(int reg) { return (uint16_t)(0xE100 | reg); }   // reg = bus data
constexpr uint16_t busaddr(int reg) { return (uint16_t)(0x6200 | reg); } // bus address = reg
constexpr uint16_t busdata(int v) { return (uint16_t)(0x6500 | v); }     // bus data = imm
constexpr uint16_t setp(int v) { return (uint16_t)(0x6700 | v); }        // P = imm
// The target is a word index within the current page, not a byte address.
constexpr uint16_t jmp(int pc) { return (uint16_t)(0x0800 | pc); }
constexpr uint16_t call(int pc) { return (uint16_t)(0x2800 | pc); }
constexpr uint16_t ret() { return 0x3C00; }
constexpr uint16_t wait() { return 0x1C00; }
constexpr uint16_t stop() { return 0xFC00; }
constexpr uint16_t nop() { return 0x0000; }
// The index has ten bits and reaches into the upper byte: rdrom(832) is 0x7400 | 0x340 = 0x7740.
constexpr uint16_t rdrom(int i) { return (uint16_t)(0x7400 | i); }
// The lane picks one byte of the 24-bit RAM data register, 0 being the lowest.
constexpr uint16_t ramw(int lane) { return (uint16_t)(0xE800 | lane << 8); }  // RAM[A] = lane
constexpr uint16_t ramr(int lane) { return (uint16_t)(0x6800 | lane << 8); }  // lane = RAM[A]
// s is a code, not a number of bits: code 2 shifts A left by 8 before the addition, so A = 0x08
// and v = 0x10 give 0x810.
constexpr uint16_t addi(int v, int s = 0) { return (uint16_t)(0x8400 | s << 8 | v); }
constexpr uint16_t subr(int reg, int s = 0) { return (uint16_t)(0x9000 | s << 8 | reg); }  // A<<s - reg
constexpr uint16_t mulr(int reg) { return (uint16_t)(0x9800 | reg); }

constexpr uint32_t kBase = 0x018000;  // LoROM layout: ROM offset $8000

// One chip on a 128 KiB ROM image that the tests fill with programs. The chip reads the image
// through the pointer handed over at creation, so put() may change bytes at any time, but the
// vector must not be resized. Pages the chip has already cached keep their old words until flush()
// or a reset. The clock is absolute and grows through run() or by hand, since cx4_sync takes a
// point in time and not a duration.
struct Cx4Chip : ::testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
  Cx4 *c = nullptr;
  uint64_t clock = 0;

  void SetUp() override {
    c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    testing::internal::CaptureStdout();
    // Fills in the data ROM, which cx4_create leaves out; the capture keeps its report out of the
    // test output.
    cx4_load_firmware(c, nullptr);
    testing::internal::GetCapturedStdout();
    io(0x7F52, 0);  // LoROM layout on the chip's bus
  }
  void TearDown() override { cx4_destroy(c); }

  void io(uint16_t a, uint8_t v) { cx4_write(c, a, v); }
  // A page is 256 words, or 512 bytes, stored low byte first from ROM offset 0x8000. put(3, 254,
  // ...) therefore writes at 0x8000 + 1536 + 508 = 0x87FC. Words not written stay 0, which is a
  // no-op.
  void put(int page, int pc, std::initializer_list<uint16_t> words) {
    uint32_t off = 0x8000 + (uint32_t)page * 512 + (uint32_t)pc * 2;
    for (uint16_t w : words) {
      rom[off++] = (uint8_t)w;
      rom[off++] = (uint8_t)(w >> 8);
    }
  }
  // A general register appears as three consecutive bytes, lowest first: r8 starts at $7F80 + 24 =
  // $7F98.
  void set_r(int n, uint32_t v) {
    for (int b = 0; b < 3; b++) io((uint16_t)(0x7F80 + 3 * n + b), (uint8_t)(v >> (8 * b)));
  }
  uint32_t r(int n) {
    uint32_t v = 0;
    for (int b = 0; b < 3; b++) v |= (uint32_t)cx4_read(c, (uint16_t)(0x7F80 + 3 * n + b)) << (8 * b);
    return v;
  }
  // The order matters. Writing $7F4F starts the program, so the base address and the page must be
  // in place before it.
  void start(int page, int pc) {
    io(0x7F49, (uint8_t)kBase);
    io(0x7F4A, (uint8_t)(kBase >> 8));
    io(0x7F4B, (uint8_t)(kBase >> 16));
    io(0x7F4D, (uint8_t)page);
    io(0x7F4E, (uint8_t)(page >> 8));
    io(0x7F4F, (uint8_t)pc);
  }
  // Runs `cycles` CX4 cycles' worth of master clocks.
  void run(uint64_t cycles) {
    // Converts 20 MHz chip cycles to 21.477 MHz master clocks; the 1 makes up for the division
    // rounding down. run(3000) adds 3221 + 1 clocks.
    clock += cycles * 21477272 / 20000000 + 1;
    cx4_sync(c, clock);
  }
  bool running() { return cx4_read(c, 0x7F5E) & 0x40; }
  // Forgets the cached pages, so that a new program at a page is loaded.
  void flush() { c->s.io.pageTag[0] = c->s.io.pageTag[1] = 0xFFFFFF; }
};

TEST_F(Cx4Chip, ResetStateAndDataRom) {
  EXPECT_TRUE(cx4_firmware_loaded(c));
  cx4_reset(c);
  EXPECT_EQ(cx4_read(c, 0x7F50), 0x33) << "wait states 3 and 3";
  EXPECT_EQ(cx4_read(c, 0x7F52), 1);
  EXPECT_FALSE(running());
  uint32_t t[kCx4DataRomEntries];
  cx4_synthesize_data_rom(t);
  EXPECT_EQ(memcmp(t, c->dataRom, sizeof t), 0) << "reset keeps the data ROM";
}

// The program looks up entries 832, 16 and 900. Blocks are 256 entries long, so one hit falls in
// block 0 and two in block 3, and the range runs from 16 to 900. The count of nine instructions
// includes the stop.
TEST_F(Cx4Chip, DataRomReadsAndTheirStatistics) {
  put(0, 0, {rdrom(832), ld(0x08), st(R(0)), lda(0x10), 0x7000 /* rom data = ROM[A] */, ld(0x08), st(R(1)),
             rdrom(900), stop()});
  start(0, 0);
  run(4000);
  EXPECT_FALSE(running());
  uint32_t t[kCx4DataRomEntries];
  cx4_synthesize_data_rom(t);
  EXPECT_EQ(r(0), t[832]);
  EXPECT_EQ(r(1), t[0x10]);
  EXPECT_EQ(cx4_rdrom_hits(c), 3u);
  EXPECT_EQ(cx4_rdrom_block_hits(c, 0), 1u);
  EXPECT_EQ(cx4_rdrom_block_hits(c, 3), 2u);
  EXPECT_EQ(cx4_rdrom_distinct(c), 3u);
  uint32_t lo = 0, hi = 0;
  ASSERT_TRUE(cx4_rdrom_index_range(c, &lo, &hi));
  EXPECT_EQ(lo, 0x10u);
  EXPECT_EQ(hi, 900u);
  EXPECT_EQ(cx4_instructions_executed(c), 9u);
  uint32_t starts[2] = {};
  ASSERT_EQ(cx4_run_ring_copy(c, starts, 2), 1u);
  EXPECT_EQ(starts[0], kBase);

  // Switching the statistics off freezes the lookup counts and nothing else: the second run still
  // computes r0 and is still entered in the ring of starts.
  cx4_set_rdrom_statistics(c, 0);
  start(0, 0);
  run(4000);
  EXPECT_EQ(cx4_rdrom_hits(c), 3u) << "statistics off";
  EXPECT_EQ(r(0), t[832]);
  EXPECT_EQ(cx4_run_ring_count(c), 2u);
}

struct ShiftCase {
  const char *name;
  uint16_t op;
  uint32_t expect;
};

// Amounts up to 24 shift, and anything above 24 leaves A as it was. At 24 a logical shift gives 0,
// an arithmetic one fills with the sign, and a rotation has come full circle.
TEST_F(Cx4Chip, ShiftsByZeroTwentyFourAndMore) {
  const uint32_t a = 0x812345;
  const ShiftCase cases[] = {
      {"lsr 0", 0xC400, a},           {"lsr 4", 0xC404, a >> 4},
      {"lsr 24", 0xC418, 0},          {"lsr 25", 0xC419, a},
      {"asr 4", 0xCC04, 0xF81234},    {"asr 24", 0xCC18, 0xFFFFFF},
      {"asr 31", 0xCC1F, a},          {"ror 0", 0xD400, a},
      {"ror 4", 0xD404, 0x581234},    {"ror 24", 0xD418, a},
      {"ror 26", 0xD41A, a},          {"shl 4", 0xDC04, (a << 4) & 0xFFFFFF},
      {"shl 24", 0xDC18, 0},          {"shl 30", 0xDC1E, a},
  };
  for (const ShiftCase &k : cases) {
    set_r(0, a);
    put(0, 0, {ld(R(0)), k.op, st(R(1)), stop()});
    // Drops the page cached for the previous case, so the new word at the same address is loaded.
    // It also returns $7F52 to 1, hence the LoROM setting and r0 are written after it.
    cx4_reset(c);
    io(0x7F52, 0);
    set_r(0, a);
    start(0, 0);
    run(3000);
    EXPECT_EQ(r(1), k.expect) << k.name;
  }
  // The register form takes n from the register's low five bits.
  set_r(2, 0x20 | 24);  // 56 & 31 = 24
  put(0, 0, {ld(R(0)), 0xC800 | R(2), st(R(1)), stop()});
  // There is no reset on this path, so the cached page must be dropped by hand or the last case's
  // program would run again.
  flush();
  start(0, 0);
  run(3000);
  EXPECT_EQ(r(1), 0xFFFFFFu) << "asr by a register holding 56";
}

TEST_F(Cx4Chip, EightEntryStackDropsItsOldestEntry) {
  // Started at 3: nine nested calls; the ninth return pops the emptied
  // bottom entry, 0, so the program ends at word 0 of page 0.
  put(0, 0, {lda(0x55), st(R(2)), stop(), call(7), lda(0xAA), st(R(2)), stop()});
  // Builds a chain: word 7 calls 9, word 9 calls 11, and so on to word 21, which calls 23.
  // Together with the call at word 3 that makes nine. The stack then holds 22 down to 8, and the
  // return address 4 has been pushed out. If it had survived, r2 would end as 0xAA.
  for (int i = 0; i < 8; i++) put(0, 7 + 2 * i, {call(9 + 2 * i), ret()});
  put(0, 23, {ret()});
  start(0, 3);
  run(8000);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(2), 0x55u);
  for (int i = 0; i < kCx4StackDepth; i++) EXPECT_EQ(+c->s.stack[i], 0u) << "entry " << i;
}

// Page 0 holds setp(3) and no-ops, so execution falls off its end. The chip then loads the page
// named by P into page 1 and goes on there; at the end of page 1 it stops.
TEST_F(Cx4Chip, PageZeroRunsOnIntoPageOneWhichStopsTheChip) {
  put(0, 0, {setp(3)});
  put(3, 0, {lda(0x33), st(R(3))});
  put(3, 254, {lda(0x77), st(R(4))});  // the last word still runs after the stop
  c->s.io.cachePage = 1;               // so that page 0 takes the first load
  start(0, 0);
  run(20000);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(3), 0x33u);
  EXPECT_EQ(r(4), 0x77u);
  EXPECT_EQ(+c->s.io.pageTag[1], kBase + 3 * 512);
  EXPECT_EQ(cx4_irq_pending(c), 1) << "stopping raises the IRQ";
  EXPECT_EQ(cx4_read(c, 0x7F5E) & 0x02, 0x02);
  // Any write to $7F5E, here 0, takes the IRQ line down.
  cx4_write(c, 0x7F5E, 0);
  EXPECT_EQ(cx4_irq_pending(c), 0);

  // With page 1 locked the wrap stops at once.
  set_r(3, 0);
  put(4, 0, {lda(0x44), st(R(3))});
  io(0x7F4C, 2);
  put(0, 0, {setp(4)});
  start(0, 0);
  run(20000);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(3), 0u);
}

// The wrap from page 0 looks the page that P names up: when page 0 holds it,
// page 0 goes on from its first word with no load and page 1 keeps its words.
TEST_F(Cx4Chip, PageZeroWrapFindsThePageAlreadyInPageZero) {
  put(5, 0, {ld(R(0)), addi(1), st(R(0)), setp(5)});  // words 4-255 are no-ops
  flush();
  c->s.io.pageTag[1] = kBase + 6 * 512;  // page 1 holds another page
  // Fills page 1 with stops, so a wrap that wrongly moved there would end the program and fail the
  // running check.
  for (int i = 0; i < 256; i++) c->s.cache[1][i] = stop();
  c->s.io.cachePage = 1;  // so that the start loads page 5 into page 0
  start(5, 0);
  // Short on purpose: enough for the load to happen, so the tag and the page choice can be checked
  // before the first wrap.
  run(300);
  ASSERT_EQ(+c->s.io.pageTag[0], kBase + 5 * 512);
  ASSERT_EQ(c->s.io.cachePage, 0);
  run(6000);  // more than ten passes of page 0 and its wrap
  EXPECT_TRUE(running()) << "page 0 runs on from its first word";
  EXPECT_GE(r(0), 10u);
  EXPECT_EQ(c->s.io.cachePage, 0);
  EXPECT_EQ(+c->s.io.pageTag[1], kBase + 6 * 512) << "page 1 keeps its page";
  EXPECT_EQ(c->s.cache[1][0], stop()) << "and its words";
}

// Goes through the ways the line is kept or taken down: the disable bit set before the stop, the
// same bit set after it, and an acknowledge.
TEST_F(Cx4Chip, IrqDisableKeepsTheLineDown) {
  put(0, 0, {stop()});
  io(0x7F51, 1);
  start(0, 0);
  run(3000);
  EXPECT_FALSE(running());
  EXPECT_EQ(cx4_irq_pending(c), 0);
  io(0x7F51, 0);
  start(0, 0);
  run(3000);
  EXPECT_EQ(cx4_irq_pending(c), 1);
  io(0x7F51, 1);  // setting the bit clears line and pending byte
  EXPECT_EQ(cx4_irq_pending(c), 0);
  EXPECT_EQ(cx4_read(c, 0x7F5E) & 0x02, 0);
  io(0x7F51, 0);
  start(0, 0);
  run(3000);
  cx4_irq_acknowledge(c);
  EXPECT_EQ(cx4_irq_pending(c), 0);
}

// With both pages locked there is nowhere to load the program, so the start ends with no
// instruction executed, yet it raises the IRQ like a normal stop. Once unlocked, the same start
// works.
TEST_F(Cx4Chip, BothPagesLockedStopsBeforeTheFirstInstruction) {
  put(2, 0, {lda(0x11), st(R(5)), stop()});
  io(0x7F4C, 3);
  start(2, 0);
  run(3000);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(5), 0u);
  EXPECT_EQ(cx4_instructions_executed(c), 0u);
  EXPECT_EQ(cx4_irq_pending(c), 1);
  io(0x7F4C, 0);
  start(2, 0);
  run(3000);
  EXPECT_EQ(r(5), 0x11u);
}

TEST_F(Cx4Chip, CacheLoadCostsAndPageSelection) {
  put(0, 0, {stop()});
  start(0, 0);
  clock += 100000;
  cx4_sync(c, clock);
  EXPECT_EQ(+c->s.io.pageTag[1], kBase) << "the first load goes into the other page";
  EXPECT_EQ(c->s.io.cachePage, 1);
  // A cache load started at $7F48 costs 256 words x (1 + ROM wait states),
  // paid from the budget.
  io(0x7F50, 0x05);  // ROM wait states 5
  io(0x7F4D, 1);
  // Budget and leftover fraction are cleared so that the cost can be read off exactly afterwards.
  c->s.budget = 0;
  c->s.remainder = 0;
  uint64_t t0 = clock;
  io(0x7F48, 1);
  EXPECT_TRUE(cx4_owns_bus(c));
  clock = t0 + 2;  // a budget of one cycle
  cx4_sync(c, clock);
  EXPECT_FALSE(cx4_owns_bus(c));
  EXPECT_EQ(+c->s.io.pageTag[0], kBase + 512);
  // Two master clocks are worth 1.86 cycles, so 1 was granted. The load completes in a single step
  // and the rest stays as debt: the budget is 1 - 1536 = -1535.
  int64_t paid = 1 - c->s.budget;
  EXPECT_EQ(paid, 256 * 6);
}

// $7F40 to $7F42 give the source, $7F43 and $7F44 the length and $7F45 to $7F47 the target.
// Writing $7F47 starts the transfer, so it comes last.
TEST_F(Cx4Chip, DmaCopiesWithWaitStatesAndLocksOnRomToRom) {
  for (int i = 0; i < 8; i++) rom[0x9000 + i] = (uint8_t)(0xA0 + i);
  io(0x7F50, 0x12);  // ROM 2, RAM 1
  io(0x7F40, 0x00);
  io(0x7F41, 0x90);
  io(0x7F42, 0x01);  // source $019000 (ROM offset $9000)
  io(0x7F43, 8);
  io(0x7F44, 0);
  io(0x7F45, 0x10);
  io(0x7F46, 0x61);
  // Settles the account before the transfer begins, so what is owed afterwards is its cost alone.
  c->s.budget = 0;
  clock += 100;
  cx4_sync(c, clock);
  io(0x7F47, 0x00);  // target $006110: chip RAM $110
  c->s.remainder = 0;
  EXPECT_TRUE(cx4_owns_bus(c));
  EXPECT_EQ(cx4_read(c, 0x7F5E) & 0xC0, 0xC0) << "busy and running";
  clock += 2;
  cx4_sync(c, clock);
  EXPECT_FALSE(cx4_owns_bus(c));
  for (int i = 0; i < 8; i++) EXPECT_EQ(cx4_read(c, (uint16_t)(0x6110 + i)), 0xA0 + i);
  // Four cycles a byte, 32 in all. One cycle had been granted, which leaves a budget of -31.
  EXPECT_EQ(1 - c->s.budget, 8 * ((1 + 2) + 1)) << "ROM read with its waits, RAM write 1";

  // Length 0 ends at once and moves nothing.
  io(0x7F43, 0);
  io(0x7F45, 0x20);
  io(0x7F47, 0x00);
  clock += 100;  // pays off the first DMA's debt
  cx4_sync(c, clock);
  EXPECT_FALSE(cx4_owns_bus(c));
  EXPECT_EQ(cx4_read(c, 0x6120), 0);

  // ROM to ROM locks the chip: it then takes no start until reset.
  io(0x7F43, 4);
  io(0x7F45, 0x00);
  io(0x7F46, 0x80);
  io(0x7F47, 0x01);
  clock += 100;
  cx4_sync(c, clock);
  EXPECT_TRUE(cx4_locked(c));
  put(0, 0, {lda(1), st(R(6)), stop()});
  start(0, 0);
  run(3000);
  EXPECT_EQ(r(6), 0u);
  EXPECT_TRUE(cx4_held(c));
  cx4_reset(c);
  EXPECT_FALSE(cx4_locked(c));
}

// Needs a chip of its own, because the fixture's chip is created without battery RAM. The transfer
// goes from $700000 to $701000, both in the battery RAM's area.
TEST_F(Cx4Chip, SramToSramDmaLocksToo) {
  std::vector<uint8_t> sram(0x2000, 0x5A);
  Cx4 *d = cx4_create(rom.data(), (uint32_t)rom.size(), sram.data(), (uint32_t)sram.size());
  cx4_write(d, 0x7F52, 0);
  cx4_write(d, 0x7F40, 0x00);
  cx4_write(d, 0x7F41, 0x00);
  cx4_write(d, 0x7F42, 0x70);
  cx4_write(d, 0x7F43, 2);
  cx4_write(d, 0x7F45, 0x00);
  cx4_write(d, 0x7F46, 0x10);
  cx4_write(d, 0x7F47, 0x70);
  cx4_sync(d, 1000);
  cx4_sync(d, 2000);
  EXPECT_TRUE(cx4_locked(d));
  EXPECT_EQ(sram[0x1000], 0x5A);
  cx4_destroy(d);
}

// Collects what the observer sees: the cost of each read, and how far the budget moved across a
// sync made from inside a bus access.
struct BusLog {
  Cx4 *chip;
  std::vector<uint32_t> cycles;
  int64_t budgetInside = 0;
  bool syncedInside = false;
};

void observe(void *ctx, uint32_t, int write, uint32_t cycles) {
  BusLog *log = (BusLog *)ctx;
  if (!write) log->cycles.push_back(cycles);
  if (!log->syncedInside) {
    // Set before the nested sync, so an access made during that sync could not enter this branch
    // again.
    log->syncedInside = true;
    log->budgetInside = log->chip->s.budget;
    // Asks for a million clocks more. If the nested call were carried out, it would change the
    // budget; the difference taken next must be 0.
    cx4_sync(log->chip, log->chip->lastClock + 1000000);  // returns at once
    log->budgetInside -= log->chip->s.budget;
  }
}

TEST_F(Cx4Chip, BusTransfersWithWaitStatesAndTheWaitInstruction) {
  rom[0x9010] = 0xC7;
  set_r(8, 0x019010);  // ROM
  set_r(9, 0x006200);  // chip RAM $200
  io(0x7F50, 0x42);    // ROM waits 2, RAM waits 4
  put(0, 0, {busaddr(R(8)), ld(0x2F), wait(), stbus(R(7)),  // read with ROM waits
             busaddr(R(9)), busdata(0x5C), st(0x2E), wait(), stop()});
  BusLog log{c, {}, 0, false};
  start(0, 0);
  // Installed before any clocking, so the first read seen is the first word of the page load.
  cx4_set_bus_observer(c, observe, &log);
  run(4000);
  // The log lives on this test's stack, so the chip must not keep a pointer to it.
  cx4_set_bus_observer(c, nullptr, nullptr);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(7), 0xC7u);
  EXPECT_EQ(cx4_read(c, 0x6200), 0x5C);
  EXPECT_TRUE(log.syncedInside);
  EXPECT_EQ(log.budgetInside, 0) << "a sync from inside the bus returns at once";
  ASSERT_FALSE(log.cycles.empty());
  EXPECT_EQ(log.cycles[0], 3u) << "cache word from ROM: 1 + 2 wait states";

  // Without the wait instruction the transfer completes after wait states
  // + 1 cycles of later instructions.
  set_r(7, 0);
  // The read needs three cycles. The first stbus comes too early and still finds 0x5C, the byte
  // written by the previous program; the one after two more no-ops gets 0xC7.
  put(0, 0, {busaddr(R(8)), ld(0x2F), nop(), stbus(R(7)), nop(), nop(), stbus(R(10)), stop()});
  flush();
  start(0, 0);
  run(4000);
  EXPECT_EQ(r(7), 0x5Cu) << "two cycles later the bus data is still the written byte (ROM waits 2 + 1 = 3)";
  EXPECT_EQ(r(10), 0xC7u);
}

TEST_F(Cx4Chip, SuspendWithAndWithoutADuration) {
  // A counting loop: r0 += 1 forever.
  put(0, 0, {ld(R(0)), addi(1), st(R(0)), jmp(0)});
  start(0, 0);
  run(3000);
  uint32_t a = r(0);
  EXPECT_GT(a, 0u);
  // $7F55 suspends until $7F5D is written, while $7F5C suspends for a fixed time.
  io(0x7F55, 0);
  EXPECT_EQ(cx4_read(c, 0x7F53) & 1, 1);
  EXPECT_TRUE(cx4_held(c));
  run(3000);
  EXPECT_EQ(r(0), a) << "suspended without a limit";
  io(0x7F5D, 0);
  run(3000);
  uint32_t b = r(0);
  EXPECT_GT(b, a);
  // $7F5C: 224 cycles at once, then the loop goes on.
  io(0x7F5C, 0);
  // The 224 cycles are charged in one step against the 100 granted, leaving about -124. The next
  // 100 do not cover that, so r0 must still stand still.
  run(100);
  EXPECT_EQ(cx4_read(c, 0x7F53) & 1, 0) << "the first step takes the whole duration";
  EXPECT_LT(+c->s.budget, 0);
  uint32_t d = r(0);
  run(100);
  EXPECT_EQ(r(0), d) << "still paying the suspension";
  run(3000);
  EXPECT_GT(r(0), d);
  // A write to $7F53 ends the program; a read of the same address gives the suspended flag in bit
  // 0.
  io(0x7F53, 0);
  run(100);
  EXPECT_FALSE(running());
}

TEST_F(Cx4Chip, RamAddressesAboveTheEndLoseOneKiB) {
  // 0xC10 lies past the 3 KiB of RAM, and 0xC10 - 0x400 = 0x810.
  set_r(11, 0xC10);
  put(0, 0, {lda(0x9A), st(0x0C), ld(R(11)), ramw(0), lda(0x08), addi(0x10, 2) /* A = $810 */, ramr(1),
             ld(0x0C), st(R(12)), stop()});
  start(0, 0);
  run(3000);
  EXPECT_EQ(cx4_read(c, 0x6810), 0x9A);
  // Lane 0 still holds the 0x9A that was stored, and lane 1 was filled from $810 through the valid
  // address, so both addresses reach one cell.
  EXPECT_EQ(r(12), 0x9A9Au);
  EXPECT_EQ(cx4_read(c, 0x6C10), 0) << "$6C00 is the register window";
  EXPECT_EQ(cx4_ram_ptr(c, 0x6C10), nullptr);
  EXPECT_EQ(cx4_ram_ptr(c, 0x7810), c->s.ram + 0x810);
  EXPECT_EQ(cx4_ram_ptr(c, 0x5810), nullptr);
}

TEST_F(Cx4Chip, ArithmeticFlagsAndTheMultiplier) {
  // Both factors are negative as signed 24-bit numbers: 0x800000 is -8388608.
  set_r(0, 0x800000);
  set_r(1, 0xFFFFFE);  // -2
  // A = $FFFFFF + 1: carry out, zero. A<<0 - r0 with A = 0: borrow.
  put(0, 0, {lda(0xFF), addi(0xFF, 2) /* A = $FF + $FF00 */, st(R(2)), lda(1), ld(R(1)), addi(2),
             st(R(3)), ld(R(0)), mulr(R(1)), ld(0x01), st(R(4)), ld(0x02), st(R(5)), stop()});
  start(0, 0);
  run(3000);
  EXPECT_EQ(r(2), 0xFFFFu);
  EXPECT_EQ(r(3), 0u) << "-2 + 2";
  EXPECT_TRUE(c->s.core.c && c->s.core.z) << "carry out of bit 23 from the last addition";
  // -$800000 x -2 = $1000000: high word 1, low word 0.
  EXPECT_EQ(r(4), 0x000001u);
  EXPECT_EQ(r(5), 0u);
  put(0, 0, {lda(0), subr(R(0)), st(R(6)), stop()});
  flush();
  start(0, 0);
  run(3000);
  // 0 - 0x800000 wraps in 24 bits to 0x800000.
  EXPECT_EQ(r(6), 0x800000u);
  EXPECT_FALSE(c->s.core.c) << "0 is below $800000";
  EXPECT_TRUE(c->s.core.n);
}

TEST_F(Cx4Chip, ReadingTheStartRegisterDoesNotStart) {
  put(0, 0, {lda(0x42), st(R(12)), stop()});
  io(0x7F49, (uint8_t)kBase);
  io(0x7F4A, (uint8_t)(kBase >> 8));
  io(0x7F4B, (uint8_t)(kBase >> 16));
  (void)cx4_read(c, 0x7F4F);
  run(3000);
  EXPECT_FALSE(running());
  EXPECT_EQ(r(12), 0u);
  io(0x7F4F, 0);
  EXPECT_TRUE(running());
  run(3000);
  EXPECT_EQ(r(12), 0x42u);
}

TEST_F(Cx4Chip, VectorOverrideWhileTheChipOwnsTheBus) {
  // Gives each of the 32 vector bytes a value of its own, so a wrong offset shows. $FFEA is byte
  // 10 and gives 0x80 + 10 = 0x8A.
  for (int i = 0; i < 32; i++) io((uint16_t)(0x7F60 + i), (uint8_t)(0x80 + i));
  io(0x7F43, 1);
  // Starts a one-byte transfer that is left unclocked, so the chip keeps the bus for the whole
  // test.
  io(0x7F47, 0);
  ASSERT_TRUE(cx4_owns_bus(c));
  EXPECT_EQ(cx4_read_vector_override(c, 0xFFEA), 0x8A);
  EXPECT_EQ(cx4_read_vector_override(c, 0xFFFF), 0x9F);
  EXPECT_EQ(cx4_read_vector_override(c, 0xFFC3), 1) << "$7F43, the DMA length";
  EXPECT_EQ(cx4_read_vector_override(c, 0xFFD3) & 0x80, 0x80) << "status: busy";
}

TEST_F(Cx4Chip, ClockConversionAndBackwardsSyncs) {
  put(0, 0, {jmp(0)});
  start(0, 0);
  cx4_sync(c, 1000);
  // 1000 master clocks are 931 CX4 cycles and a remainder.
  EXPECT_EQ(+c->s.remainder, (uint32_t)(1000ull * 20000000 % 21477272));
  uint64_t n = cx4_instructions_executed(c);
  cx4_sync(c, 500);  // backwards: stores the clock, runs nothing
  EXPECT_EQ(cx4_instructions_executed(c), n);
  EXPECT_EQ(c->lastClock, 500u);
  cx4_sync(c, 500);
  EXPECT_EQ(cx4_instructions_executed(c), n);
  // Time now counts from 500, the value the backward sync stored, so this grants another 1000
  // clocks.
  cx4_sync(c, 1500);
  EXPECT_GT(cx4_instructions_executed(c), n);
}

TEST(Cx4NoDataRom, RdromBeforeTheDataRomWarnsOnceAndReadsZero) {
  std::vector<uint8_t> rom(0x20000, 0);
  const uint16_t prog[] = {rdrom(1), ld(0x08), st(R(0)), rdrom(2), stop()};
  for (size_t i = 0; i < 5; i++) {
    rom[0x8000 + 2 * i] = (uint8_t)prog[i];
    rom[0x8000 + 2 * i + 1] = (uint8_t)(prog[i] >> 8);
  }
  Cx4 *c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  EXPECT_FALSE(cx4_firmware_loaded(c));
  // Fills the registers with a value other than 0, so the zeros read back must come from the
  // program.
  for (int i = 0; i < 32; i++) cx4_write(c, (uint16_t)(0x7F80 + i), 0xEE);
  cx4_write(c, 0x7F52, 0);
  cx4_write(c, 0x7F4B, 0x01);
  cx4_write(c, 0x7F4A, 0x80);
  testing::internal::CaptureStdout();
  cx4_write(c, 0x7F4F, 0);
  cx4_sync(c, 10000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cx4_read(c, 0x7F80) | cx4_read(c, 0x7F81) | cx4_read(c, 0x7F82), 0) << "zeros";
  size_t first = out.find("[cx4] RDROM executed before the HG51B S169 data ROM was initialized");
  ASSERT_NE(first, std::string::npos) << out;
  // The search resumes 20 characters on, past the start of this phrase in the first message, so a
  // hit would be a second warning even though the program looks up two entries.
  EXPECT_EQ(out.find("RDROM executed before", first + 20), std::string::npos) << "once: " << out;
  EXPECT_NE(out.find("Call cx4_load_firmware() during cartridge initialization."), std::string::npos);
  cx4_destroy(c);
}

// Writes the chip's block into a buffer of exactly its size. The last sync time is not part of the
// block, which is why tests that load one set lastClock themselves.
std::vector<uint8_t> save(Cx4 *c) {
  std::vector<uint8_t> b(kCx4StateSize);
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), true);
  cx4_saveload(c, (StateStream *)&m);
  EXPECT_EQ(m.pos, (uint64_t)kCx4StateSize);
  return b;
}

void load(Cx4 *c, std::vector<uint8_t> b) {
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), false);
  cx4_saveload(c, (StateStream *)&m);
}

TEST_F(Cx4Chip, StateRoundTripContinuesExactly) {
  put(0, 0, {ld(R(0)), addi(3), st(R(0)), call(5), jmp(0), ret()});
  start(0, 0);
  run(777);
  std::vector<uint8_t> mid = save(c);
  uint64_t midClock = c->lastClock;
  char why[128];
  EXPECT_TRUE(cx4_check_state(mid.data(), mid.size(), why, sizeof why)) << why;
  run(5000);
  std::vector<uint8_t> later = save(c);
  uint64_t laterClock = clock;
  load(c, mid);
  c->lastClock = midClock;
  EXPECT_EQ(save(c), mid) << "save, load, save is byte-identical";
  // One long sync must end in the same bytes as the run it repeats. That holds because budget and
  // clock remainder are saved too, so the cut in the middle leaves no trace.
  cx4_sync(c, laterClock);
  EXPECT_EQ(save(c), later);
}

TEST_F(Cx4Chip, DamagedBlocksAreRefused) {
  put(0, 0, {jmp(0)});
  start(0, 0);
  run(500);
  std::vector<uint8_t> good = save(c);
  char why[128];
  ASSERT_TRUE(cx4_check_state(good.data(), good.size(), why, sizeof why));
  EXPECT_FALSE(cx4_check_state(good.data(), good.size() - 1, why, sizeof why));
  EXPECT_NE(strstr(why, "CX4"), nullptr);
  struct Damage {
    const char *name;
    size_t at;
    uint8_t value;
  };
  // Offsets come from the structures, and the added numbers choose a byte within a field. Byte 3
  // of a 32-bit field lies above the 24 bits a register uses, so a 1 there is out of range; flags
  // are spoiled with values other than 0 and 1.
  const size_t core = offsetof(Cx4State, core), io = offsetof(Cx4State, io);
  const Damage cases[] = {
      {"program page", core + offsetof(Cx4Core, programPage) + 1, 0x80},
      {"page register", core + offsetof(Cx4Core, p) + 1, 0x80},
      {"accumulator", core + offsetof(Cx4Core, a) + 3, 1},
      {"general register", core + offsetof(Cx4Core, r) + 4 * 7 + 3, 1},
      {"stack entry", offsetof(Cx4State, stack) + 4 * 2 + 2, 0x80},
      {"halted flag", io + offsetof(Cx4Io, halted), 2},
      {"DMA busy flag", io + offsetof(Cx4Io, dmaBusy), 7},
      {"lock flag", io + offsetof(Cx4Io, locked), 2},
      {"cache page", io + offsetof(Cx4Io, cachePage), 2},
      {"cache locks", io + offsetof(Cx4Io, cacheLock), 4},
      {"page tag", io + offsetof(Cx4Io, pageTag) + 3, 1},
  };
  for (const Damage &d : cases) {
    std::vector<uint8_t> bad = good;
    bad[d.at] = d.value;
    EXPECT_FALSE(cx4_check_state(bad.data(), bad.size(), why, sizeof why)) << d.name;
  }
  // The cycle budget: what a sync can leave (a step's overdraft below 0 up to
  // a frame above) passes; anything further is damage.
  struct Budget {
    int64_t value;
    bool taken;
  };
  // Both ends are inclusive: -1048560 and 400000 pass, and one step further on either side is
  // refused.
  const Budget budgets[] = {
      {0, true},           {-1048560, true},  {400000, true},       {-1048561, false},
      {400001, false},     {1LL << 40, false}, {INT64_MAX - 7, false}, {INT64_MIN, false},
  };
  for (const Budget &b : budgets) {
    std::vector<uint8_t> bad = good;
    memcpy(bad.data() + offsetof(Cx4State, budget), &b.value, sizeof b.value);
    EXPECT_EQ(cx4_check_state(bad.data(), bad.size(), why, sizeof why), b.taken ? 1 : 0) << b.value;
    if (!b.taken) EXPECT_NE(strstr(why, "budget"), nullptr) << why;
  }
}

// Checks on two threads at once each judge their own block.
TEST_F(Cx4Chip, ChecksOnTwoThreadsJudgeTheirOwnBlocks) {
  put(0, 0, {jmp(0)});
  start(0, 0);
  run(500);
  const std::vector<uint8_t> good = save(c);
  std::vector<uint8_t> bad = good;
  bad[offsetof(Cx4State, io) + offsetof(Cx4Io, halted)] = 2;
  std::atomic<int> wrong{0};
  auto judge = [&](const std::vector<uint8_t> &block, int want) {
    // Each thread has its own message buffer, so a wrong verdict would point to state shared
    // inside the check.
    char why[128];
    for (int i = 0; i < 20000; i++)
      if (cx4_check_state(block.data(), block.size(), why, sizeof why) != want) wrong++;
  };
  // std::cref hands over references, since std::thread would otherwise copy the blocks. Both are
  // joined before the blocks go out of scope.
  std::thread a(judge, std::cref(good), 1), b(judge, std::cref(bad), 0);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Loaded without the check, a damaged budget neither overflows the step limit
// nor leaves the chip owing cycles for good: the next frames run as usual.
TEST_F(Cx4Chip, AnUncheckedHugeBudgetIsBroughtIntoRange) {
  put(0, 0, {ld(R(0)), addi(1), st(R(0)), jmp(0)});
  start(0, 0);
  run(1000);
  // The two ends of the 64-bit range and a value close to the top, where adding a sync's cycles
  // would overflow.
  for (int64_t damaged : {INT64_MAX - 7, INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(damaged);
    std::vector<uint8_t> b = save(c);
    memcpy(b.data() + offsetof(Cx4State, budget), &damaged, sizeof damaged);
    uint64_t last = c->lastClock;
    testing::internal::CaptureStdout();
    load(c, b);
    c->lastClock = last;
    run(100);
    // 1100000 cycles exceed the largest accepted overdraft of 1048560, so the debt is paid off
    // before r0 is sampled.
    run(1100000);  // pays a clamped overdraft: at most one dearest step
    uint32_t before = r(0);
    run(4000);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(r(0), before) << "the loop runs on";
    EXPECT_LE(c->s.budget, 0);
    EXPECT_GE(c->s.budget, -64) << "no step of this loop overdraws more";
  }
}

}  // namespace
