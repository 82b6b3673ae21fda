// The 65816 core against a flat 16 MiB byte bus: cycle counts per mode and
// width, results, interrupts, block moves, the word hooks, the save block, and
// one table of the places where this core deliberately departs from the chip.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/state_stream.h"
#include "runtime/interp816.h"

namespace {

struct Access {
  char kind;  // 'r' or 'w'
  uint32_t addr;
  uint8_t value;
};

// The log keeps byte accesses in the order the core makes them, and it fills only while logging is
// set. The word hooks go straight to mem and leave no entry, so tests that read the log run
// without them.
struct Bus {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 24, 0);
  std::vector<Access> log;
  bool logging = false;
  int read16_calls = 0, write16_calls = 0;
  bool last_reversed = false;
  uint32_t last16_lo = 0, last16_hi = 0;
};

uint8_t bus_read(void *u, uint32_t a) {
  Bus *b = (Bus *)u;
  // An address beyond 24 bits fails the test, and the mask below still keeps the index inside the
  // vector so that the run can continue.
  EXPECT_LT(a, 1u << 24);
  uint8_t v = b->mem[a & 0xFFFFFF];
  if (b->logging) b->log.push_back({'r', a, v});
  return v;
}
void bus_write(void *u, uint32_t a, uint8_t v) {
  Bus *b = (Bus *)u;
  EXPECT_LT(a, 1u << 24);
  if (b->logging) b->log.push_back({'w', a, v});
  b->mem[a & 0xFFFFFF] = v;
}
// Both byte addresses come from the core, so the hook need not know the wrap rules: hi may be lo +
// 1, or lie in another bank.
bool hook_read16(void *u, uint32_t lo, uint32_t hi, uint16_t *out) {
  Bus *b = (Bus *)u;
  b->read16_calls++;
  b->last16_lo = lo;
  b->last16_hi = hi;
  *out = (uint16_t)(b->mem[lo] | b->mem[hi] << 8);
  return true;
}
// The reversed flag is recorded for the test to inspect; the two bytes are stored the same way
// whatever it says.
bool hook_write16(void *u, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  Bus *b = (Bus *)u;
  b->write16_calls++;
  b->last_reversed = reversed;
  b->last16_lo = lo;
  b->last16_hi = hi;
  b->mem[lo] = (uint8_t)v;
  b->mem[hi] = (uint8_t)(v >> 8);
  return true;
}

// The core keeps a pointer to this object's bus, so a fixture must not be copied or moved: the
// copy's core would still use the old bus and would be freed twice.
struct Fixture {
  Bus bus;
  Interp816 *c;
  Fixture() {
    c = interp816_init(&bus, bus_read, bus_write);
    interp816_reset(c);
    // Native mode, 8-bit registers, code at $00:8000.
    c->e = 0;
    c->mf = c->xf = 1;
    c->sp = 0x01FF;
    c->pc = 0x8000;
    c->i = 1;
  }
  ~Fixture() { interp816_free(c); }
  // The address is a full 24-bit one, so code for another program bank needs the bank in it, as in
  // 0x018000. It does not touch pb or pc, which the test sets itself.
  void code(std::initializer_list<uint8_t> bytes, uint32_t at = 0x8000) {
    for (uint8_t b : bytes) bus.mem[at++] = b;
  }
  void vec(uint16_t at, uint16_t target) {
    bus.mem[at] = (uint8_t)target;
    bus.mem[at + 1] = (uint8_t)(target >> 8);
  }
  // One call is not always one instruction: it can also be an interrupt entry or a single idle
  // cycle while the core waits or is stopped.
  int step() { return interp816_runOpcode(c); }
};

TEST(Interp816, ResetEntersEmulationModeAtTheResetVector) {
  Fixture f;
  // The vector has to be in memory before the reset, which loads pc from it.
  f.vec(0xFFFC, 0x9ABC);
  f.c->brk_hook = 0;
  interp816_reset(f.c);
  EXPECT_EQ(f.c->e, 1);
  EXPECT_EQ(f.c->sp, 0x0100);
  EXPECT_EQ(f.c->pc, 0x9ABC);
  EXPECT_EQ(f.c->pb, 0);
  EXPECT_EQ(f.c->mf, 1);
  EXPECT_EQ(f.c->xf, 1);
  EXPECT_EQ(f.c->i, 1);
  EXPECT_EQ(f.c->brk_hook, 0) << "reset leaves the BRK hook as it was";
  // bus_read would dereference this null user pointer, so the fresh core is never reset or
  // stepped; the test reads one field and frees it.
  Interp816 *fresh = interp816_init(nullptr, bus_read, bus_write);
  EXPECT_EQ(fresh->brk_hook, 1);
  interp816_free(fresh);
}

// ---------------------------------------------------------------------------
// Cycle counts: one instruction from a given state.

struct CycleCase {
  const char *name;
  uint8_t e, m, x;
  uint16_t dp, xr, yr;
  std::vector<uint8_t> code;
  int cycles;
  uint8_t z = 0;
};

TEST(Interp816, CycleCountsByModeAndWidth) {
  // The number columns are e, m, x, dp, X and Y. Page-cross rows sit exactly on the edge: $2001 +
  // $FF = $2100 costs 5 where $2000 + $10 costs 4. For direct page modes it is the low byte of dp
  // that adds a cycle, so 0x0101 turns 3 into 4.
  const CycleCase cases[] = {
      {"LDA #imm 8-bit", 0, 1, 1, 0, 0, 0, {0xA9, 0x12}, 2},
      {"LDA #imm 16-bit", 0, 0, 1, 0, 0, 0, {0xA9, 0x34, 0x12}, 3},
      {"LDA dp", 0, 1, 1, 0, 0, 0, {0xA5, 0x10}, 3},
      {"LDA dp with DL nonzero", 0, 1, 1, 0x0101, 0, 0, {0xA5, 0x10}, 4},
      {"LDA dp 16-bit", 0, 0, 1, 0, 0, 0, {0xA5, 0x10}, 4},
      {"LDA abs,X 16-bit index no page change", 0, 1, 0, 0, 0x10, 0, {0xBD, 0x00, 0x20}, 4},
      {"LDA abs,X page crossed", 0, 1, 1, 0, 0xFF, 0, {0xBD, 0x01, 0x20}, 5},
      {"LDA abs,X 16-bit A", 0, 0, 1, 0, 0x10, 0, {0xBD, 0x00, 0x20}, 5},
      {"LDA (dp),Y page crossed", 0, 1, 1, 0, 0, 0x01, {0xB1, 0x10}, 6},
      {"LDA [dp],Y", 0, 1, 1, 0, 0, 0, {0xB7, 0x10}, 6},
      {"LDA [dp],Y with DL nonzero", 0, 1, 1, 0x0001, 0, 0, {0xB7, 0x10}, 7},
      {"LDX abs,Y page crossed", 0, 1, 1, 0, 0, 0x01, {0xBE, 0xFF, 0x20}, 5},
      {"CPX #imm 16-bit", 0, 1, 0, 0, 0, 0, {0xE0, 0x34, 0x12}, 3},
      {"ADC abs 16-bit", 0, 0, 1, 0, 0, 0, {0x6D, 0x00, 0x20}, 5},
      {"STA abs,X 8-bit index", 0, 1, 1, 0, 0x10, 0, {0x9D, 0x00, 0x20}, 5},
      {"STA abs,X 16-bit index", 0, 1, 0, 0, 0x10, 0, {0x9D, 0x00, 0x20}, 6},
      {"STA abs,Y 16-bit index", 0, 1, 0, 0, 0, 0x10, {0x99, 0x00, 0x20}, 6},
      {"STA (dp),Y 16-bit index", 0, 1, 0, 0, 0, 0, {0x91, 0x10}, 7},
      {"STZ abs,X 16-bit A and index", 0, 0, 0, 0, 0, 0, {0x9E, 0x00, 0x20}, 7},
      {"ASL abs 16-bit", 0, 0, 1, 0, 0, 0, {0x0E, 0x00, 0x20}, 8},
      {"INC dp 8-bit", 0, 1, 1, 0, 0, 0, {0xE6, 0x10}, 5},
      {"TSB abs 16-bit", 0, 0, 1, 0, 0, 0, {0x0C, 0x00, 0x20}, 8},
      {"ROR A", 0, 0, 1, 0, 0, 0, {0x6A}, 2},
      {"BNE taken", 0, 1, 1, 0, 0, 0, {0xD0, 0x02}, 3, 0},
      {"BNE not taken", 0, 1, 1, 0, 0, 0, {0xD0, 0x02}, 2, 1},
      {"BRA", 0, 1, 1, 0, 0, 0, {0x80, 0x02}, 3},
      {"BRL", 0, 1, 1, 0, 0, 0, {0x82, 0x00, 0x01}, 4},
      {"PHA 16-bit", 0, 0, 1, 0, 0, 0, {0x48}, 4},
      {"PLA 8-bit", 0, 1, 1, 0, 0, 0, {0x68}, 4},
      {"PHX 16-bit", 0, 1, 0, 0, 0, 0, {0xDA}, 4},
      {"PEI with DL nonzero", 0, 1, 1, 0x0001, 0, 0, {0xD4, 0x10}, 7},
      {"JSR abs", 0, 1, 1, 0, 0, 0, {0x20, 0x00, 0x90}, 6},
      {"JSL", 0, 1, 1, 0, 0, 0, {0x22, 0x00, 0x90, 0x01}, 8},
      {"RTI", 0, 1, 1, 0, 0, 0, {0x40}, 7},
      {"REP", 0, 1, 1, 0, 0, 0, {0xC2, 0x30}, 3},
      {"MVN one byte", 0, 1, 1, 0, 0, 0, {0x54, 0x01, 0x02}, 7},
      {"COP", 0, 1, 1, 0, 0, 0, {0x02, 0x00}, 8},
      {"BRK under the hook", 0, 1, 1, 0, 0, 0, {0x00, 0xEA}, 7},
      {"emulation LDA #imm", 1, 1, 1, 0, 0, 0, {0xA9, 0x12}, 2},
      {"emulation PHA", 1, 1, 1, 0, 0, 0, {0x48}, 3},
      {"emulation STA abs,X", 1, 1, 1, 0, 0x10, 0, {0x9D, 0x00, 0x20}, 5},
  };
  for (const CycleCase &k : cases) {
    // Each row gets its own core and memory, so a register, flag or byte written by one
    // instruction cannot alter the count of the next.
    Fixture f;
    f.c->e = k.e;
    f.c->mf = k.m;
    f.c->xf = k.x;
    f.c->dp = k.dp;
    f.c->x = k.xr;
    f.c->y = k.yr;
    f.c->z = k.z;
    if (k.e) f.c->sp = 0x01FF;
    f.bus.mem[0x10] = 0xFF;  // pointer at $10 = $20FF for the (dp),Y case
    f.bus.mem[0x11] = 0x20;
    uint32_t at = 0x8000;
    for (uint8_t b : k.code) f.bus.mem[at++] = b;
    EXPECT_EQ(f.step(), k.cycles) << k.name;
  }
}

// The frame is PB, PC high, PC low and the status byte, which takes sp from 0x01FF to 0x01FB. The
// emulation rows expect the same frame and the same vectors as the native ones.
TEST(Interp816, InterruptEntryCostsEightAndPushesFourBytesInBothModes) {
  const struct {
    const char *name;
    uint8_t e, nmi;
    uint16_t vector;
  } cases[] = {
      {"NMI native", 0, 1, 0xFFEA},
      {"NMI emulation", 1, 1, 0xFFEA},
      {"IRQ native", 0, 0, 0xFFEE},
      {"IRQ emulation", 1, 0, 0xFFEE},
  };
  for (const auto &k : cases) {
    Fixture f;
    f.c->e = k.e;
    f.c->sp = 0x01FF;
    f.c->pb = 0x12;
    f.c->pc = 0x3456;
    f.c->i = k.nmi ? 1 : 0;  // NMI ignores I
    f.c->d = 1;
    f.vec(k.vector, 0x9000);
    // The request flag is set by hand and no code is placed at $12:3456; the entry replaces the
    // instruction that step would have run.
    if (k.nmi) f.c->nmi_wanted = 1; else f.c->irq_wanted = 1;
    EXPECT_EQ(f.step(), 8) << k.name;
    EXPECT_EQ(f.c->sp, 0x01FB) << k.name;
    EXPECT_EQ(f.bus.mem[0x01FF], 0x12) << k.name;
    EXPECT_EQ(f.bus.mem[0x01FE], 0x34) << k.name;
    EXPECT_EQ(f.bus.mem[0x01FD], 0x56) << k.name;
    EXPECT_EQ(f.c->pb, 0) << k.name;
    EXPECT_EQ(f.c->pc, 0x9000) << k.name;
    EXPECT_EQ(f.c->i, 1) << k.name;
    EXPECT_EQ(f.c->d, 0) << k.name;
    // Taking the interrupt must clear its request, or the next step would enter the handler again.
    EXPECT_EQ(f.c->nmi_wanted | f.c->irq_wanted, 0) << k.name;
  }
}

TEST(Interp816, MaskedIrqEndsWaiAndStaysPendingUntilCli) {
  Fixture f;
  f.code({0xCB, 0xEA, 0x58, 0xEA});  // WAI; NOP; CLI; NOP
  f.vec(0xFFEE, 0x9000);
  f.c->i = 1;
  f.step();  // WAI
  EXPECT_EQ(f.c->waiting, 1);
  EXPECT_EQ(f.step(), 1) << "waiting costs one cycle per call";
  EXPECT_EQ(f.c->pc, 0x8001);
  f.c->irq_wanted = 1;
  EXPECT_EQ(f.step(), 2) << "masked IRQ wakes WAI and the NOP executes";
  EXPECT_EQ(f.c->waiting, 0);
  EXPECT_EQ(f.c->irq_wanted, 1);
  EXPECT_EQ(f.c->pc, 0x8002);
  // CLI itself completes normally and leaves pc at $8003. The pending IRQ is taken by the next
  // call, in place of the second NOP.
  f.step();  // CLI
  EXPECT_EQ(f.step(), 8) << "now taken";
  EXPECT_EQ(f.c->pc, 0x9000);
  EXPECT_EQ(f.c->irq_wanted, 0);
}

TEST(Interp816, StpStopsUntilReset) {
  Fixture f;
  f.code({0xDB});
  f.step();
  // Even an NMI does not wake a stopped core: the call costs one idle cycle and pc stays just past
  // the STP.
  f.c->nmi_wanted = 1;
  EXPECT_EQ(f.step(), 1);
  EXPECT_EQ(f.c->pc, 0x8001);
  EXPECT_EQ(f.c->stopped, 1);
}

// ---------------------------------------------------------------------------
// Arithmetic.

TEST(Interp816, AdcSbcBinaryAndDecimal) {
  // For subtraction, carry is the inverse of borrow: carry 1 going in means nothing extra is
  // taken, and carry 0 coming out means a borrow happened. In the row 58+46+1 the decimal sum is
  // 105, giving $05 with carry, while V comes from the binary sum $9F, where two positive values
  // give a negative one.
  const struct {
    const char *name;
    uint8_t adc, m, d, carry;
    uint16_t a, operand, result;
    uint8_t c_out, v_out;
  } cases[] = {
      {"BCD 09+01", 1, 1, 1, 0, 0x09, 0x01, 0x10, 0, 0},
      {"BCD 99+01", 1, 1, 1, 0, 0x99, 0x01, 0x00, 1, 0},
      {"BCD 58+46+1 (V from the uncorrected sum)", 1, 1, 1, 1, 0x58, 0x46, 0x05, 1, 1},
      {"BCD 16 1234+4321", 1, 0, 1, 0, 0x1234, 0x4321, 0x5555, 0, 0},
      {"BCD 16 9999+0001", 1, 0, 1, 0, 0x9999, 0x0001, 0x0000, 1, 0},
      {"BCD 10-01", 0, 1, 1, 1, 0x10, 0x01, 0x09, 1, 0},
      {"BCD 00-01", 0, 1, 1, 1, 0x00, 0x01, 0x99, 0, 0},
      {"BCD 46-12", 0, 1, 1, 1, 0x46, 0x12, 0x34, 1, 0},
      {"BCD 16 1000-0001", 0, 0, 1, 1, 0x1000, 0x0001, 0x0999, 1, 0},
      {"BCD 16 0000-0001", 0, 0, 1, 1, 0x0000, 0x0001, 0x9999, 0, 0},
      {"bin 7F+01 overflows", 1, 1, 0, 0, 0x7F, 0x01, 0x80, 0, 1},
      {"bin FF+01 carries", 1, 1, 0, 0, 0xFF, 0x01, 0x00, 1, 0},
      {"bin 16 7FFF+1 overflows", 1, 0, 0, 0, 0x7FFF, 0x0001, 0x8000, 0, 1},
      {"bin 80-01 overflows", 0, 1, 0, 1, 0x80, 0x01, 0x7F, 1, 1},
      {"bin 16 0000-0001 borrows", 0, 0, 0, 1, 0x0000, 0x0001, 0xFFFF, 0, 0},
  };
  for (const auto &k : cases) {
    Fixture f;
    f.c->mf = k.m;
    f.c->d = k.d;
    f.c->c = k.carry;
    // $AB in the high byte is a marker: an 8-bit operation that carried or wrote into B would
    // change it.
    f.c->a = k.m ? (uint16_t)(0xAB00 | k.a) : k.a;
    uint8_t op = k.adc ? 0x69 : 0xE9;
    if (k.m) f.code({op, (uint8_t)k.operand});
    else f.code({op, (uint8_t)k.operand, (uint8_t)(k.operand >> 8)});
    f.step();
    if (k.m) {
      EXPECT_EQ(f.c->a, 0xAB00 | k.result) << k.name << ": B is kept in 8-bit mode";
    } else {
      EXPECT_EQ(f.c->a, k.result) << k.name;
    }
    EXPECT_EQ(f.c->c, k.c_out) << k.name;
    EXPECT_EQ(f.c->v, k.v_out) << k.name;
    // Z follows the corrected result: decimal 99+01 gives $00 and sets it, although the plain
    // binary sum is $9A.
    EXPECT_EQ(f.c->z, k.result == 0) << k.name;
  }
}

TEST(Interp816, LoopProgramSumsAWordTable) {
  // REP #$30; LDA #0; LDX #0; loop: CLC; ADC $2000,X; INX; INX; CPX #8;
  // BNE loop; STA $3000; STP
  Fixture f;
  // The branch offset $F5 is -11: counted from $8013, the byte after BNE, it lands on the CLC at
  // $8008. REP comes first because the immediates that follow are three-byte instructions only
  // with 16-bit registers.
  f.code({0xC2, 0x30, 0xA9, 0x00, 0x00, 0xA2, 0x00, 0x00, 0x18, 0x7D, 0x00, 0x20, 0xE8, 0xE8,
          0xE0, 0x08, 0x00, 0xD0, 0xF5, 0x8D, 0x00, 0x30, 0xDB});
  const uint16_t words[] = {0x1111, 0x2222, 0x0303, 0x4000};
  for (int i = 0; i < 4; i++) {
    f.bus.mem[0x2000 + 2 * i] = (uint8_t)words[i];
    f.bus.mem[0x2001 + 2 * i] = (uint8_t)(words[i] >> 8);
  }
  // The program needs 29 steps: three to set up, four rounds of six, then STA and STP. The cap of
  // 100 ends the test if the loop never stops. The running sum goes $1111, $3333, $3636, $7636.
  for (int n = 0; n < 100 && !f.c->stopped; n++) f.step();
  EXPECT_EQ(f.c->stopped, 1);
  EXPECT_EQ(f.bus.mem[0x3000] | f.bus.mem[0x3001] << 8, 0x7636);
  EXPECT_EQ(f.c->x, 8);
}

// Flags an instruction leaves alone are expected to stay 0 from the fixture. BIT #$F0 shows this:
// the operand has bits 7 and 6 set, yet N and V remain clear, whereas the absolute form copies
// them.
TEST(Interp816, CompareBitAndShiftFlags) {
  const struct {
    const char *name;
    uint8_t m;
    uint16_t a;
    std::vector<uint8_t> code;
    uint16_t a_out;
    uint8_t n, z, c, v;
  } cases[] = {
      {"CMP equal", 1, 0x42, {0xC9, 0x42}, 0x42, 0, 1, 1, 0},
      {"CMP less", 1, 0x41, {0xC9, 0x42}, 0x41, 1, 0, 0, 0},
      {"CMP 16 greater", 0, 0x8000, {0xC9, 0x00, 0x10}, 0x8000, 0, 0, 1, 0},
      {"BIT #imm sets only Z", 1, 0x0F, {0x89, 0xF0}, 0x0F, 0, 1, 0, 0},
      {"BIT abs takes N and V from memory", 1, 0xFF, {0x2C, 0x00, 0x20}, 0xFF, 1, 0, 0, 1},
      {"ASL A 8-bit carries bit 7", 1, 0x81, {0x0A}, 0x02, 0, 0, 1, 0},
      {"LSR A 16-bit", 0, 0x0001, {0x4A}, 0x0000, 0, 1, 1, 0},
      {"ROL A 16-bit", 0, 0x8000, {0x2A}, 0x0000, 0, 1, 1, 0},
      {"XBA takes N and Z from the new low byte", 1, 0x8000, {0xEB}, 0x0080, 1, 0, 0, 0},
  };
  for (const auto &k : cases) {
    Fixture f;
    f.c->mf = k.m;
    f.c->a = k.a;
    // $C0 has bits 7 and 6 set, which BIT abs must copy into N and V. Anded with A = $FF it is not
    // zero, so Z stays clear.
    f.bus.mem[0x2000] = 0xC0;
    uint32_t at = 0x8000;
    for (uint8_t b : k.code) f.bus.mem[at++] = b;
    f.step();
    EXPECT_EQ(f.c->a, k.a_out) << k.name;
    EXPECT_EQ(f.c->n, k.n) << k.name;
    EXPECT_EQ(f.c->z, k.z) << k.name;
    EXPECT_EQ(f.c->c, k.c) << k.name;
    EXPECT_EQ(f.c->v, k.v) << k.name;
  }
}

// ---------------------------------------------------------------------------
// Addressing and wraps.

TEST(Interp816, SixteenBitDirectPageReadWrapsInBankZero) {
  Fixture f;
  f.c->mf = 0;
  f.c->dp = 0xFFF0;
  f.code({0xA5, 0x0F});  // LDA $0F -> $FFFF, high byte at $0000
  f.bus.mem[0xFFFF] = 0x34;
  f.bus.mem[0x0000] = 0x12;
  // A decoy: if the high byte were fetched from the next bank, A would be $9934.
  f.bus.mem[0x10000] = 0x99;
  f.step();
  EXPECT_EQ(f.c->a, 0x1234);
}

TEST(Interp816, SixteenBitAbsoluteReadCarriesIntoTheNextBank) {
  Fixture f;
  f.c->mf = 0;
  f.c->db = 0x12;
  f.code({0xAD, 0xFF, 0xFF});
  f.bus.mem[0x12FFFF] = 0x34;
  f.bus.mem[0x130000] = 0x12;
  // The decoy for the opposite rule: absolute data addresses are linear across banks, and wrapping
  // inside bank $12 would give $9934.
  f.bus.mem[0x120000] = 0x99;
  f.step();
  EXPECT_EQ(f.c->a, 0x1234);
}

TEST(Interp816, LongIndexedAndStackRelativeIndirect) {
  Fixture f;
  f.c->x = 0x10;
  f.c->xf = 0;
  // $7EFFF8 + $10 = $7F0008, so the index carries into the bank byte. The second instruction
  // starts at $8004, right after the four-byte LDA long.
  f.code({0xBF, 0xF8, 0xFF, 0x7E, 0xB3, 0x02});  // LDA $7EFFF8,X ; LDA ($02,S),Y
  f.bus.mem[0x7F0008] = 0x5A;
  f.step();
  EXPECT_EQ(f.c->a & 0xFF, 0x5A);
  // sp + 2 = $01F2 holds the pointer $FFFF. With data bank $7E and Y = 2 the address is $7EFFFF +
  // 2 = $7F0001.
  f.c->sp = 0x01F0;
  f.c->db = 0x7E;
  f.c->y = 0x0002;
  f.bus.mem[0x01F2] = 0xFF;
  f.bus.mem[0x01F3] = 0xFF;
  f.bus.mem[0x7F0001] = 0xA5;
  f.step();
  EXPECT_EQ(f.c->a & 0xFF, 0xA5) << "(sr),Y carries into the next bank";
}

TEST(Interp816, JumpsCallsAndReturns) {
  Fixture f;
  f.c->pb = 0x01;
  f.c->pc = 0x8000;
  // JSL $02:9000 ; at $02:9000: JSR $A000 ; at $02:A000: RTS ; then RTL
  f.code({0x22, 0x00, 0x90, 0x02}, 0x018000);
  // JSR pushes $9002, the address of its own last byte, and RTS adds one, so execution resumes at
  // $9003, where the RTL sits. RTL adds one in the same way, going from $8003 to $8004, and also
  // restores the program bank.
  f.code({0x20, 0x00, 0xA0, 0x6B}, 0x029000);
  f.code({0x60}, 0x02A000);
  f.step();
  EXPECT_EQ(f.c->pb, 0x02);
  EXPECT_EQ(f.c->pc, 0x9000);
  EXPECT_EQ(f.bus.mem[0x01FF], 0x01);
  EXPECT_EQ(f.bus.mem[0x01FE], 0x80);
  EXPECT_EQ(f.bus.mem[0x01FD], 0x03) << "JSL pushes the address of its last byte";
  f.step();
  EXPECT_EQ(f.c->pc, 0xA000);
  f.step();
  EXPECT_EQ(f.c->pc, 0x9003);
  f.step();
  EXPECT_EQ(f.c->pb, 0x01);
  EXPECT_EQ(f.c->pc, 0x8004);
  EXPECT_EQ(f.c->sp, 0x01FF);
  // JMP ($1234) reads the pointer in bank 0; JMP ($1000,X) in the program bank.
  f.c->pb = 0x03;
  f.c->pc = 0x8000;
  f.code({0x6C, 0x34, 0x12}, 0x038000);
  // The pointer is placed in bank 0 although pb is 3; a fetch from $03:1234 would find zeros and
  // jump to $0000.
  f.bus.mem[0x1234] = 0x00;
  f.bus.mem[0x1235] = 0xC0;
  f.step();
  EXPECT_EQ(f.c->pc, 0xC000);
  EXPECT_EQ(f.c->pb, 0x03);
  f.c->x = 4;
  f.code({0x7C, 0x00, 0x10}, 0x03C000);
  // $1000 + X = $1004, read from bank 3 because this form takes its pointer from the program bank.
  f.bus.mem[0x031004] = 0x78;
  f.bus.mem[0x031005] = 0x56;
  f.step();
  EXPECT_EQ(f.c->pc, 0x5678);
  // JML [$0020] reads a 24-bit pointer in bank 0.
  f.code({0xDC, 0x20, 0x00}, 0x035678);
  // The pointer is stored low byte, high byte, bank, so the jump goes to $33:2211 and changes pb
  // as well as pc.
  f.bus.mem[0x20] = 0x11;
  f.bus.mem[0x21] = 0x22;
  f.bus.mem[0x22] = 0x33;
  f.step();
  EXPECT_EQ(f.c->pb, 0x33);
  EXPECT_EQ(f.c->pc, 0x2211);
}

TEST(Interp816, BlockMoves) {
  Fixture f;
  f.c->xf = 0;
  f.c->mf = 0;
  // MVN with A = 0 moves one byte and falls through.
  f.code({0x54, 0x7E, 0x12});
  // A holds the byte count minus one, so 0 means one byte, and A reads $FFFF when the move is
  // done. The first operand byte is the destination bank, which is also left in db; the second is
  // the source bank.
  f.c->a = 0;
  f.c->x = 0x1000;
  f.c->y = 0x2000;
  f.bus.mem[0x121000] = 0x77;
  EXPECT_EQ(f.step(), 7);
  EXPECT_EQ(f.bus.mem[0x7E2000], 0x77);
  EXPECT_EQ(f.c->a, 0xFFFF);
  EXPECT_EQ(f.c->pc, 0x8003);
  EXPECT_EQ(f.c->db, 0x7E);
  EXPECT_EQ(f.c->x, 0x1001);
  // MVP with A = 2 repeats three times, downwards.
  Fixture g;
  g.c->xf = 0;
  g.code({0x44, 0x7E, 0x12, 0xEA});
  g.c->a = 2;
  // MVP walks downwards, so X and Y start at the last byte of each block, not the first.
  g.c->x = 0x1002;
  g.c->y = 0x2002;
  for (int i = 0; i < 3; i++) g.bus.mem[0x121000 + i] = (uint8_t)(0xA0 + i);
  for (int i = 0; i < 3; i++) {
    g.step();
    // One step moves one byte. Until A passes from 0 to $FFFF, pc stays on the instruction so that
    // it runs again; the third step finally moves on to $8003.
    EXPECT_EQ(g.c->pc, i < 2 ? 0x8000 : 0x8003);
  }
  EXPECT_EQ(g.bus.mem[0x7E2000], 0xA0);
  EXPECT_EQ(g.bus.mem[0x7E2002], 0xA2);
  EXPECT_EQ(g.c->a, 0xFFFF);
  // An NMI is taken between bytes.
  Fixture h;
  h.code({0x54, 0x7E, 0x12});
  h.vec(0xFFEA, 0x9000);
  h.c->a = 5;
  h.step();
  // The move is unfinished (A is 4 after the first byte). Because pc still points at the
  // instruction, the interrupt frame holds $8000, and a return would carry on with the remaining
  // bytes from A, X and Y.
  h.c->nmi_wanted = 1;
  h.step();
  EXPECT_EQ(h.c->pc, 0x9000);
  EXPECT_EQ(h.bus.mem[0x01FD], 0x00) << "resume address is the move itself";
  EXPECT_EQ(h.bus.mem[0x01FE], 0x80);
}

TEST(Interp816, WidthRulesOnFlagChanges) {
  Fixture f;
  f.c->xf = 0;
  f.c->x = 0x1234;
  f.c->y = 0xABCD;
  f.code({0xE2, 0x10, 0x18, 0xFB, 0x38, 0xFB});  // SEP #$10; CLC; XCE; SEC; XCE
  f.step();
  EXPECT_EQ(f.c->x, 0x34);
  EXPECT_EQ(f.c->y, 0xCD);
  f.step();
  // XCE swaps C and E. Setting X earlier discarded the high bytes of the index registers, and they
  // do not come back.
  f.step();  // XCE to native (C was 0, E was 0): stays native
  EXPECT_EQ(f.c->e, 0);
  EXPECT_EQ(f.c->c, 0);
  // A stack pointer outside page 1 is legal in native mode. Entering emulation keeps its low byte
  // and forces the high byte to $01, so $1FF0 becomes $01F0. C then receives the old E, which was
  // 0.
  f.c->sp = 0x1FF0;
  f.step();
  f.step();  // XCE with C=1: emulation
  EXPECT_EQ(f.c->e, 1);
  EXPECT_EQ(f.c->c, 0);
  EXPECT_EQ(f.c->sp, 0x01F0);
  EXPECT_EQ(f.c->mf, 1);
  EXPECT_EQ(f.c->xf, 1);
  interp816_setFlags(f.c, 0x00);
  EXPECT_EQ(f.c->mf, 1) << "emulation keeps M and X set";
  EXPECT_EQ(interp816_getFlags(f.c), 0x30);
}

// REP, SEP and PLP against the status byte rule, for every operand: the
// named flags change and no other; emulation mode keeps M and X set and the
// stack in page 1; a set X flag cuts the index registers to 8 bits.
TEST(Interp816, RepSepAndPlpSetExactlyTheStatusByteRule) {
  const uint8_t starts[] = {0x00, 0xFF, 0x5A, 0xA5, 0x30, 0xCF};
  const char *names[] = {"REP", "SEP", "PLP"};
  // One fixture serves all 9216 cases, so the loop body has to set everything a case depends on:
  // pc, mode, stack, flags and registers. Anything left out would leak in from the case before.
  Fixture f;
  for (int emulation = 0; emulation < 2; emulation++) {
    for (uint8_t start : starts) {
      for (int kind = 0; kind < 3; kind++) {
        for (int imm = 0; imm < 256; imm++) {
          f.c->pc = 0x8000;
          // The mode has to be set before the flags, because setFlags keeps M and X set in
          // emulation and so depends on e.
          f.c->e = (uint8_t)emulation;
          f.c->sp = 0x1FF0;
          interp816_setFlags(f.c, start);
          // Loaded after the flags, so X and Y begin with nonzero high bytes even when the start
          // value has the X flag set. That makes the cut to 8 bits visible in every case where it
          // applies.
          f.c->x = 0x1234;
          f.c->y = 0xABCD;
          f.c->a = 0x5678;
          const uint16_t x0 = f.c->x, y0 = f.c->y, sp0 = f.c->sp;
          // The rule is applied to the flags the core really holds, which in emulation include M
          // and X whatever the start byte says.
          const uint8_t before = emulation ? (uint8_t)(start | 0x30) : start;
          uint8_t want;
          uint16_t sp_after = sp0;
          if (kind == 2) {
            f.code({0x28});
            // The pulled byte sits at $1FF1 in emulation mode too, since sp was placed outside
            // page 1 by hand. After the pull sp is expected as $01F1 there and $1FF1 in native
            // mode.
            f.bus.mem[(uint16_t)(sp0 + 1)] = (uint8_t)imm;
            sp_after = (uint16_t)(sp0 + 1);
            ASSERT_EQ(f.step(), 4);
            want = (uint8_t)imm;
          } else {
            f.code({(uint8_t)(kind ? 0xE2 : 0xC2), (uint8_t)imm});
            ASSERT_EQ(f.step(), 3);
            // From $5A with operand $0F, SEP gives $5F and REP gives $50.
            want = kind ? (uint8_t)(before | imm) : (uint8_t)(before & ~imm);
          }
          if (emulation) want |= 0x30;
          const std::string what = std::string(names[kind]) + " " + std::to_string(imm) + " from " +
                                   std::to_string(start) + (emulation ? " in emulation" : " native");
          EXPECT_EQ(interp816_getFlags(f.c), want) << what;
          EXPECT_EQ(f.c->e, emulation) << what;
          EXPECT_EQ(f.c->a, 0x5678) << what;
          EXPECT_EQ(f.c->pc, kind == 2 ? 0x8001 : 0x8002) << what;
          const bool x8 = want & 0x10;
          EXPECT_EQ(f.c->x, x8 ? (x0 & 0xFF) : x0) << what;
          EXPECT_EQ(f.c->y, x8 ? (y0 & 0xFF) : y0) << what;
          // REP and SEP move no stack data, yet in emulation they too must bring sp back into page
          // 1, from $1FF0 to $01F0.
          EXPECT_EQ(f.c->sp, emulation ? (0x100 | (sp_after & 0xFF)) : sp_after) << what;
        }
      }
    }
  }
}

// A flag byte loaded from a state holds any value: every nonzero byte counts
// as a set flag, and REP and SEP leave all eight flags as 0 or 1.
TEST(Interp816, RepAndSepReadAnyNonzeroFlagByteAsSet) {
  Fixture f;
  // Bit 0 of 2 and of $80 is clear, so a core that tested just that bit, or shifted the raw byte
  // into place, would get these flags wrong.
  f.c->c = 2;
  f.c->v = 0x80;
  f.c->n = 0xFF;
  f.c->z = 0;
  f.code({0xC2, 0x01, 0xE2, 0x02});  // REP #$01; SEP #$02
  // The operand names C alone, yet V and N must come out as exactly 1: the instruction rewrites
  // all the flags, not just those in its mask.
  f.step();
  EXPECT_EQ(f.c->c, 0);
  EXPECT_EQ(f.c->v, 1);
  EXPECT_EQ(f.c->n, 1);
  EXPECT_EQ(f.c->z, 0);
  f.step();
  EXPECT_EQ(f.c->z, 1);
  EXPECT_EQ(interp816_getFlags(f.c), 0xC2 | 0x30 | 0x04);  // N V M X I Z
}

TEST(Interp816, WordHooksSeeBothAddressesAndRmwIsReversed) {
  Fixture f;
  f.c->read16 = hook_read16;
  f.c->write16 = hook_write16;
  f.c->mf = 0;
  f.c->db = 0x7E;
  // With data bank $7E the load spans $7EFFFF and $7F0000, so the hook must receive two full
  // addresses with the bank carry already done.
  f.code({0xAD, 0xFF, 0xFF, 0x8D, 0x00, 0x20, 0xEE, 0x00, 0x20});  // LDA $FFFF; STA $2000; INC $2000
  f.bus.mem[0x7EFFFF] = 0x01;
  f.bus.mem[0x7F0000] = 0x02;
  f.step();
  EXPECT_EQ(f.c->a, 0x0201);
  EXPECT_EQ(f.bus.last16_lo, 0x7EFFFFu);
  EXPECT_EQ(f.bus.last16_hi, 0x7F0000u);
  f.step();
  EXPECT_EQ(f.bus.write16_calls, 1);
  EXPECT_FALSE(f.bus.last_reversed);
  // INC reads $0201 and writes $0202. Its write is flagged as reversed, unlike the plain STA
  // before it, which lets a hook tell the two byte orders apart.
  f.step();
  EXPECT_EQ(f.bus.write16_calls, 2);
  EXPECT_TRUE(f.bus.last_reversed);
  EXPECT_EQ(f.bus.mem[0x7E2000] | f.bus.mem[0x7E2001] << 8, 0x0202);
}

TEST(Interp816, WithoutHooksRmwWritesHighByteFirst) {
  Fixture f;
  f.c->mf = 0;
  f.code({0xEE, 0x00, 0x20});
  f.bus.logging = true;
  f.step();
  // The log also holds the opcode, operand and data reads, so the writes are picked out before
  // their order is checked.
  std::vector<Access> writes;
  for (const Access &a : f.bus.log)
    if (a.kind == 'w') writes.push_back(a);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].addr, 0x2001u);
  EXPECT_EQ(writes[1].addr, 0x2000u);
}

TEST(Interp816, SaveBlockRoundTripsTwentyEightBytesInFieldOrder) {
  Fixture f;
  f.c->a = 0x1122;
  f.c->sp = 0x3344;
  f.c->pb = 0x55;
  f.c->e = 1;
  f.c->brk_hook = 0;
  // The buffer is larger than the block, so pos shows how much was really written instead of
  // stopping at the end of the buffer.
  uint8_t buf[64] = {};
  StateStreamMem s;
  state_stream_mem_init(&s, buf, sizeof(buf), true);
  interp816_saveload(f.c, (StateStream *)&s);
  EXPECT_EQ(s.pos, 28u);
  // Words are stored low byte first. A starts at offset 0, sp at 6, pb at 12, e at 22, and the
  // hook flag takes the last byte, 27. Moving a field would make existing blocks load into the
  // wrong registers.
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(buf[1], 0x11);
  EXPECT_EQ(buf[6], 0x44);
  EXPECT_EQ(buf[12], 0x55);
  EXPECT_EQ(buf[22], 1);
  EXPECT_EQ(buf[27], 0);
  Fixture g;
  StateStreamMem l;
  // The loader gets exactly the 28 bytes that were saved, and the error check after it confirms
  // they were enough.
  state_stream_mem_init(&l, buf, 28, false);
  interp816_saveload(g.c, (StateStream *)&l);
  EXPECT_EQ(l.error, 0);
  EXPECT_EQ(g.c->a, 0x1122);
  EXPECT_EQ(g.c->pb, 0x55);
  // A fresh core starts with the hook on, so a 0 here can only have come from the block.
  EXPECT_EQ(g.c->brk_hook, 0);
}

// ---------------------------------------------------------------------------
// Where this core departs from the chip on purpose. Each row names the case,
// runs it, and checks the behaviour the game code expects.

struct Deviation {
  const char *name;
  const char *hardware;
  std::function<void(Fixture &)> setup;
  std::function<void(Fixture &)> check;
};

TEST(Interp816, DeliberateDifferencesFromHardware) {
  const Deviation rows[] = {
      {"NMI in emulation mode pushes PB and uses the native vector",
       "three-byte frame, vector $FFFA",
       [](Fixture &f) {
         f.c->e = 1;
         f.c->pb = 0x12;
         f.vec(0xFFEA, 0x9000);
         // The vector the chip would use is aimed at $BAD0, so taking it shows up as a wrong pc.
         f.vec(0xFFFA, 0xBAD0);
         f.c->nmi_wanted = 1;
       },
       [](Fixture &f) {
         EXPECT_EQ(f.c->pc, 0x9000);
         EXPECT_EQ(f.c->sp, 0x01FB);
         EXPECT_EQ(f.bus.mem[0x01FF], 0x12);
       }},
      {"IRQ in emulation mode uses the native vector", "vector $FFFE",
       [](Fixture &f) {
         f.c->e = 1;
         f.c->i = 0;
         f.vec(0xFFEE, 0x9100);
         f.vec(0xFFFE, 0xBAD0);
         f.c->irq_wanted = 1;
       },
       [](Fixture &f) { EXPECT_EQ(f.c->pc, 0x9100); }},
      {"interrupt entry in emulation mode costs 8", "7 cycles",
       [](Fixture &f) {
         f.c->e = 1;
         f.c->nmi_wanted = 1;
       },
       [](Fixture &f) { EXPECT_EQ(f.c->cycles, 8); }},
      {"BRK under the hook is a one-byte no-op", "software interrupt through $FFE6/$FFFE",
       [](Fixture &f) { f.code({0x00, 0x55}); },
       [](Fixture &f) {
         // pc advances by one, not two, so the byte after BRK is run as the next opcode; sp shows
         // that nothing was pushed.
         EXPECT_EQ(f.c->pc, 0x8001);
         EXPECT_EQ(f.c->sp, 0x01FF);
         EXPECT_EQ(f.c->cycles, 7);
       }},
      {"COP in emulation mode pushes PB and uses $FFE4", "three-byte frame, vector $FFF4",
       [](Fixture &f) {
         f.c->e = 1;
         f.vec(0xFFE4, 0x9200);
         f.code({0x02, 0x00});
       },
       [](Fixture &f) {
         EXPECT_EQ(f.c->pc, 0x9200);
         EXPECT_EQ(f.c->sp, 0x01FB);
         EXPECT_EQ(f.bus.mem[0x01FD], 0x02) << "return address after the signature";
       }},
      {"RTI in emulation mode pulls PB", "PB is not pulled",
       [](Fixture &f) {
         f.c->e = 1;
         // RTI pulls upwards from sp + 1: status $30, pc low, pc high, then PB. The fourth pull is
         // the deviation, and it matches the four-byte frame that interrupt entry pushes here even
         // in emulation mode.
         f.c->sp = 0x01FB;
         f.bus.mem[0x01FC] = 0x30;
         f.bus.mem[0x01FD] = 0x34;
         f.bus.mem[0x01FE] = 0x12;
         f.bus.mem[0x01FF] = 0x05;
         f.code({0x40});
       },
       [](Fixture &f) {
         EXPECT_EQ(f.c->pb, 0x05);
         EXPECT_EQ(f.c->pc, 0x1234);
         EXPECT_EQ(f.c->cycles, 7);
       }},
      {"LDA abs,X with a 16-bit index and no page change costs the table value", "one extra cycle when X is 16-bit",
       [](Fixture &f) {
         f.c->xf = 0;
         f.code({0xBD, 0x00, 0x20});
       },
       [](Fixture &f) { EXPECT_EQ(f.c->cycles, 4); }},
      {"a taken branch that crosses a page in emulation mode costs 3", "4 cycles",
       [](Fixture &f) {
         f.c->e = 1;
         // The branch ends at $80F2, and $80F2 + $20 = $8112 lies in the next page.
         f.c->pc = 0x80F0;
         f.code({0x80, 0x20}, 0x80F0);
       },
       [](Fixture &f) {
         EXPECT_EQ(f.c->pc, 0x8112);
         EXPECT_EQ(f.c->cycles, 3);
       }},
      {"TCS in emulation mode copies all 16 bits", "the high byte stays $01",
       [](Fixture &f) {
         f.c->e = 1;
         f.c->a = 0x1234;
         f.code({0x1B});
       },
       [](Fixture &f) { EXPECT_EQ(f.c->sp, 0x1234); }},
      {"a 16-bit push in emulation mode stays in page 1", "PHD at $0100 writes $00FF",
       [](Fixture &f) {
         f.c->e = 1;
         // The high byte goes to $0100, the bottom of the page; the pointer then wraps to $01FF
         // for the low byte and ends at $01FE.
         f.c->sp = 0x0100;
         f.c->dp = 0xBEEF;
         f.code({0x0B});
       },
       [](Fixture &f) {
         EXPECT_EQ(f.bus.mem[0x0100], 0xBE);
         EXPECT_EQ(f.bus.mem[0x01FF], 0xEF);
         EXPECT_EQ(f.bus.mem[0x00FF], 0x00);
         EXPECT_EQ(f.c->sp, 0x01FE);
       }},
      {"direct page indexed in emulation mode does not wrap in the page", "wraps to $0000 when DL is 0",
       [](Fixture &f) {
         f.c->e = 1;
         f.c->x = 0x01;
         // $FF + X = $0100. The $11 at $0000 is what a wrap inside the page would read.
         f.bus.mem[0x0100] = 0x66;
         f.bus.mem[0x0000] = 0x11;
         f.code({0xB5, 0xFF});
       },
       [](Fixture &f) { EXPECT_EQ(f.c->a & 0xFF, 0x66); }},
      {"PEA $C2AE clears Y before it pushes", "Y is untouched",
       [](Fixture &f) {
         // Y has to start nonzero, or the clearing could not be seen. The two pushed bytes confirm
         // that the push itself still happens as usual.
         f.c->y = 0x42;
         f.code({0xF4, 0xAE, 0xC2});
       },
       [](Fixture &f) {
         EXPECT_EQ(f.c->y, 0);
         EXPECT_EQ(f.bus.mem[0x01FF], 0xC2);
         EXPECT_EQ(f.bus.mem[0x01FE], 0xAE);
       }},
      {"STA abs,X with a 16-bit index costs one more than with an 8-bit index", "same cost",
       [](Fixture &f) {
         f.c->xf = 0;
         f.code({0x9D, 0x00, 0x20});
       },
       [](Fixture &f) { EXPECT_EQ(f.c->cycles, 6); }},
  };
  for (const Deviation &row : rows) {
    SCOPED_TRACE(std::string(row.name) + " (hardware: " + row.hardware + ")");
    // A new core per row keeps mode, stack and vectors from one deviation out of the next.
    Fixture f;
    row.setup(f);
    f.step();
    row.check(f);
  }
}

TEST(Interp816, BrkWithoutTheHookIsASoftwareInterrupt) {
  Fixture f;
  interp816_set_brk_hook_enabled(f.c, 0);
  f.c->pb = 0x01;
  f.c->pc = 0x8000;
  // The vector is read from bank 0 although BRK runs in bank 1, and pb becomes 0 for the handler.
  // The old bank is the first byte pushed, at $01FF.
  f.vec(0xFFE6, 0x9300);
  f.code({0x00, 0x00}, 0x018000);
  f.step();
  EXPECT_EQ(f.c->pc, 0x9300);
  EXPECT_EQ(f.c->pb, 0);
  EXPECT_EQ(f.bus.mem[0x01FF], 0x01);
  EXPECT_EQ(f.bus.mem[0x01FD], 0x02) << "signature byte skipped";
  interp816_set_brk_hook_enabled(nullptr, 0);  // null record is ignored
}

TEST(Interp816, CountersAdvancePerInstruction) {
  Fixture f;
  f.code({0xEA, 0xEA});
  // The totals belong to the process, not to one core, so earlier tests have already raised them;
  // only the difference is meaningful. Two NOPs at two cycles each make 4.
  uint64_t i0 = interp816_insns_total(), c0 = interp816_cycles_total();
  f.step();
  f.step();
  EXPECT_EQ(interp816_insns_total() - i0, 2u);
  EXPECT_EQ(interp816_cycles_total() - c0, 4u);
  // This is the address of the last instruction run, not of the next: the second NOP sits at
  // $8001, while pc has moved on to $8002.
  EXPECT_EQ(g_interp816_cur_pc, 0x8001u);
}

}  // namespace

namespace {

// Every opcode runs from a plain state in both modes without touching memory
// outside the 24-bit space, and costs at least its table value.
TEST(Interp816, EveryOpcodeExecutesInBothModes) {
  for (int e = 0; e < 2; e++) {
    for (int op = 0; op < 256; op++) {
      // Opcodes such as STP and WAI leave the core halted, so each run needs a core of its own.
      Fixture f;
      f.c->e = (uint8_t)e;
      // In native mode even opcodes run with 16-bit registers and odd ones with 8-bit registers;
      // emulation allows just the 8-bit setting.
      f.c->mf = f.c->xf = (uint8_t)(e ? 1 : (op & 1));
      f.code({(uint8_t)op, 0x10, 0x20, 0x30});
      int cycles = f.step();
      EXPECT_GE(cycles, cyclesPerOpcode[op]) << std::hex << op << " e=" << e;
      // Width, page-cross and similar penalties may raise the count above the table, but by four
      // cycles at most from this state.
      EXPECT_LE(cycles, cyclesPerOpcode[op] + 4) << std::hex << op << " e=" << e;
    }
  }
}

// The bridge books an instruction's code bytes with its opcode fetch from
// codeBytesPerOpcode: the table must be the number of reads at pb:pc, pc+1, ...
// each opcode does before its first other access, in every mode and width
// (a 16-bit immediate reads its high byte as one more).
TEST(Interp816, CodeByteTableIsWhatEachOpcodeReadsFromTheProgramBank) {
  // The mask matches the eight accumulator immediates, $09, $29 and so on up to $E9, whose operand
  // follows M. The four listed opcodes are the index immediates, which follow X.
  auto imm16 = [](int op, int mf, int xf) {
    const bool m_imm = (op & 0x1F) == 0x09;
    const bool x_imm = op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0;
    return (m_imm && !mf) || (x_imm && !xf);
  };
  for (int op = 0; op < 256; op++) {
    for (int mode = 0; mode < 5; mode++) {  // emulation, then native with each width pair
      // Modes 1 to 4 give the pairs (mf, xf) as (0,0), (1,0), (0,1) and (1,1).
      const int mf = mode == 0 ? 1 : (mode - 1) & 1, xf = mode == 0 ? 1 : (mode - 1) >> 1;
      // The table has one entry per opcode, so BRK must read the same number of code bytes whether
      // the hook is on or off.
      for (int hook = 0; hook < 2; hook++) {
        Fixture f;
        f.c->brk_hook = (uint8_t)hook;
        f.c->e = mode == 0;
        f.c->mf = (uint8_t)mf;
        f.c->xf = (uint8_t)xf;
        // The code runs in bank $80 while stack, direct page and vectors lie in bank 0, so none of
        // those accesses can be mistaken for a code fetch.
        f.c->pb = 0x80;
        f.c->db = 0x00;
        f.c->x = f.c->y = 0x04;
        // Operands that point far from the code: bank $30, page $20, the stack.
        f.code({(uint8_t)op, 0x10, 0x20, 0x30}, 0x808000);
        f.bus.logging = true;
        f.step();
        // n counts the unbroken run of reads from the opcode upwards and ends at the first write
        // or other address. LDA #imm with a 16-bit A reads three bytes, which is the table's 2
        // plus 1.
        size_t n = 0;
        while (n < f.bus.log.size() && f.bus.log[n].kind == 'r' && f.bus.log[n].addr == 0x808000 + n) n++;
        EXPECT_EQ(n, codeBytesPerOpcode[op] + (imm16(op, mf, xf) ? 1u : 0u))
            << "op $" << std::hex << op << " mode " << mode << " hook " << hook;
        // And none of them once another access came between.
        size_t late = 0;
        // The subtraction is unsigned, so an address below the code wraps to a huge value and
        // fails the test for less than 4; just the four code bytes count as late reads.
        for (size_t i = n; i < f.bus.log.size(); i++)
          if (f.bus.log[i].kind == 'r' && f.bus.log[i].addr - 0x808000u < 4) late++;
        EXPECT_EQ(late, 0u) << "op $" << std::hex << op << " mode " << mode << " hook " << hook;
      }
    }
  }
}

}  // namespace
