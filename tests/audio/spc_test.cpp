// SPC700 instructions against small programs in ARAM: results, flags and
// cycle costs, one table row per case.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/apu.h"
#include "machine/spc.h"

namespace {

// Gives a test its own sound unit and frees it when the test's scope ends, so no registers, memory
// or timers carry over from one test to the next. The Spc that spc() hands out belongs to the Apu
// and is gone once the fixture is destroyed.
struct SpcFixture {
  Apu *apu;
  SpcFixture() {
    apu = apu_init();
    apu_reset(apu);
    // Has to follow the reset, after which the boot ROM is mapped in. With it hidden, fetches from
    // $FFC0 up reach ARAM, which lets tests plant their own call vectors there.
    apu->ipl_rom_visible = 0;
  }
  ~SpcFixture() { apu_free(apu); }
  Spc *spc() { return apu->spc; }
  // Copies the bytes and points pc at the first one; the address wraps from $FFFF to $0000. The
  // other registers keep their values, so a test may load a second program midway and still use
  // the stack pointer or flags left by the first.
  void load(uint16_t at, const std::vector<uint8_t> &code) {
    for (size_t i = 0; i < code.size(); i++) apu->aram[(uint16_t)(at + i)] = code[i];
    spc()->pc = at;
  }
};

// One ARAM byte, used both to set memory up before the instruction and to state what it must hold
// afterwards. The address is absolute: direct-page operand $10 is written as 0x10 with P clear but
// as 0x110 with P set.
struct Poke {
  uint16_t addr;
  uint8_t value;
};

// Rows are filled in by position, so adding or moving a field means changing the whole table. The
// order is program, input registers and PSW, input memory, expected registers, flag mask with
// expected flags, cycles, expected memory.
struct OpCase {
  const char *name;
  std::vector<uint8_t> code;  // loaded at $0200
  uint8_t a, x, y, psw;
  std::vector<Poke> mem;
  // expectations
  uint8_t ea, ex, ey;
  // A flag left out of the mask is not checked at all, and a bit set in epsw but not in the mask
  // can never match.
  uint8_t psw_mask, epsw;  // flags compared under the mask
  // For a conditional branch this includes the extra cost of taking it: BNE is 4 when taken and 2
  // when not.
  int cycles;              // of the first instruction
  // Just the listed bytes are compared; an empty list checks no memory.
  std::vector<Poke> emem;
};

// PSW bits
constexpr uint8_t N = 0x80, V = 0x40, P = 0x20, B = 0x10, H = 0x08, I = 0x04, Z = 0x02, C = 0x01;

// Operand bytes stand in instruction order, with the source before the destination: {0x09, 0x10,
// 0x11} ORs $10 into $11. The m.b rows pack a bit number into the top three bits of a 16-bit
// operand: $6300 is address $0300, bit 3. The DIV formula worked for $2300 by $10: 8960 - 512 * 16
// = 768, and 768 / 240 is 3 remainder 48, so A = 255 - 3 = $FC and Y = 16 + 48 = $40.
const OpCase kCases[] = {
    {"ADC imm signed overflow", {0x88, 0x01}, 0x7F, 0, 0, 0, {}, 0x80, 0, 0, N | V | H | Z | C, N | V | H, 2, {}},
    {"ADC imm carry out", {0x88, 0x01}, 0xFF, 0, 0, 0, {}, 0x00, 0, 0, N | V | Z | C | H, Z | C | H, 2, {}},
    {"SBC imm borrow", {0xA8, 0x01}, 0x00, 0, 0, C, {}, 0xFF, 0, 0, N | Z | C | V, N, 2, {}},
    {"SBC imm no borrow", {0xA8, 0x01}, 0x05, 0, 0, C, {}, 0x04, 0, 0, N | Z | C, C, 2, {}},
    {"CMP A,#imm equal", {0x68, 0x42}, 0x42, 0, 0, 0, {}, 0x42, 0, 0, N | Z | C, Z | C, 2, {}},
    {"CMP X,#imm less", {0xC8, 0x50}, 0, 0x10, 0, C, {}, 0, 0x10, 0, N | Z | C, N, 2, {}},
    {"OR dp,dp", {0x09, 0x10, 0x11}, 0, 0, 0, 0, {{0x10, 0x0F}, {0x11, 0xF0}}, 0, 0, 0, N | Z, N, 6, {{0x11, 0xFF}}},
    {"AND (X),(Y)", {0x39}, 0, 0x20, 0x21, 0, {{0x20, 0x3C}, {0x21, 0x0F}}, 0, 0x20, 0x21, Z, 0, 5, {{0x20, 0x0C}}},
    {"EOR dp,#imm", {0x58, 0xFF, 0x30}, 0, 0, 0, 0, {{0x30, 0xFF}}, 0, 0, 0, Z | N, Z, 5, {{0x30, 0x00}}},
    {"ADC [dp+X]", {0x87, 0x10}, 0x01, 0x02, 0, 0, {{0x12, 0x00}, {0x13, 0x03}, {0x0300, 0x41}}, 0x42, 2, 0, Z | N | C, 0, 6, {}},
    {"MOV A,[dp]+Y", {0xF7, 0x10}, 0, 0, 0x05, 0, {{0x10, 0xFE}, {0x11, 0x02}, {0x0303, 0x99}}, 0x99, 0, 5, N | Z, N, 6, {}},
    {"MOV A,dp+X wraps in page", {0xF4, 0xFF}, 0, 0x02, 0, 0, {{0x01, 0x77}}, 0x77, 2, 0, N | Z, 0, 4, {}},
    {"MOV A,dp in page 1", {0xE4, 0x10}, 0, 0, 0, P, {{0x110, 0x55}, {0x10, 0x11}}, 0x55, 0, 0, P, P, 3, {}},
    {"MOV (X)+,A", {0xAF}, 0x5A, 0x40, 0, 0, {}, 0x5A, 0x41, 0, 0, 0, 4, {{0x40, 0x5A}}},
    {"MOV dp,#imm", {0x8F, 0x66, 0x50}, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 5, {{0x50, 0x66}}},
    {"ASL A", {0x1C}, 0x81, 0, 0, 0, {}, 0x02, 0, 0, N | Z | C, C, 2, {}},
    {"ROR dp", {0x6B, 0x20}, 0, 0, 0, C, {{0x20, 0x02}}, 0, 0, 0, N | Z | C, N, 4, {{0x20, 0x81}}},
    {"LSR abs", {0x4C, 0x00, 0x03}, 0, 0, 0, 0, {{0x0300, 0x01}}, 0, 0, 0, N | Z | C, Z | C, 5, {{0x0300, 0x00}}},
    {"INC dp+X", {0xBB, 0x20}, 0, 0x01, 0, 0, {{0x21, 0xFF}}, 0, 1, 0, Z | N, Z, 5, {{0x21, 0x00}}},
    {"DEC Y", {0xDC}, 0, 0, 0x00, 0, {}, 0, 0, 0xFF, N | Z, N, 2, {}},
    {"INCW dp high byte wraps in page", {0x3A, 0xFF}, 0, 0, 0, P, {{0x1FF, 0xFF}, {0x100, 0x7F}}, 0, 0, 0, N | Z, N, 6, {{0x1FF, 0x00}, {0x100, 0x80}}},
    {"DECW dp to zero", {0x1A, 0x10}, 0, 0, 0, 0, {{0x10, 0x01}, {0x11, 0x00}}, 0, 0, 0, N | Z, Z, 6, {{0x10, 0x00}}},
    {"ADDW $0FFF+$0000 no half carry", {0x7A, 0x10}, 0xFF, 0, 0x0F, H, {{0x10, 0x00}, {0x11, 0x00}}, 0xFF, 0, 0x0F, H | C | Z | N | V, 0, 5, {}},
    {"ADDW $0FFF+$0001 half carry", {0x7A, 0x10}, 0xFF, 0, 0x0F, 0, {{0x10, 0x01}, {0x11, 0x00}}, 0x00, 0, 0x10, H | C | Z | N | V, H, 5, {}},
    {"ADDW overflow", {0x7A, 0x10}, 0x00, 0, 0x7F, 0, {{0x10, 0x00}, {0x11, 0x01}}, 0x00, 0, 0x80, V | N | C, V | N, 5, {}},
    {"SUBW $1000-$0001", {0x9A, 0x10}, 0x00, 0, 0x10, 0, {{0x10, 0x01}, {0x11, 0x00}}, 0xFF, 0, 0x0F, H | C | Z | N | V, C, 5, {}},
    {"SUBW half carry kept", {0x9A, 0x10}, 0x34, 0, 0x12, 0, {{0x10, 0x01}, {0x11, 0x00}}, 0x33, 0, 0x12, H | C, H | C, 5, {}},
    {"CMPW below", {0x5A, 0x10}, 0x00, 0, 0x10, 0, {{0x10, 0x00}, {0x11, 0x20}}, 0x00, 0, 0x10, C | Z | N, N, 4, {}},
    {"MOVW YA,dp", {0xBA, 0x10}, 0, 0, 0, 0, {{0x10, 0x34}, {0x11, 0x82}}, 0x34, 0, 0x82, N | Z, N, 5, {}},
    {"MOVW dp,YA", {0xDA, 0x10}, 0xCD, 0, 0xAB, 0, {}, 0xCD, 0, 0xAB, 0, 0, 5, {{0x10, 0xCD}, {0x11, 0xAB}}},
    {"MUL YA", {0xCF}, 0x10, 0, 0x10, 0, {}, 0x00, 0, 0x01, N | Z, 0, 9, {}},
    {"DIV YA,X", {0x9E}, 0x23, 0x10, 0x01, 0, {}, 0x12, 0x10, 0x03, V | N | Z, 0, 12, {}},
    // Past a nine-bit quotient the divider gives its own values:
    // A = 255 - (YA - 512X) / (256 - X), Y = X + (YA - 512X) mod (256 - X).
    {"DIV quotient exactly 255", {0x9E}, 0xFD, 0x03, 0x02, 0, {}, 0xFF, 0x03, 0x00, V | N | Z, N, 12, {}},
    {"DIV quotient exactly 256 keeps its low byte", {0x9E}, 0x00, 0x03, 0x03, 0, {}, 0x00, 0x03, 0x00, V | N | Z, V | Z, 12, {}},
    {"DIV quotient 512 by one", {0x9E}, 0x00, 0x01, 0x02, 0, {}, 0xFF, 0x01, 0x01, V | N | Z, V | N, 12, {}},
    {"DIV FFFF by one", {0x9E}, 0xFF, 0x01, 0xFF, 0, {}, 0x01, 0x01, 0xFE, V | N | Z | H, V | H, 12, {}},
    {"DIV 2300 by 10", {0x9E}, 0x00, 0x10, 0x23, 0, {}, 0xFC, 0x10, 0x40, V | N | Z | H, V | N | H, 12, {}},
    {"DIV by zero", {0x9E}, 0x37, 0x00, 0x05, 0, {}, 0xFA, 0x00, 0x37, V | N | Z | H, V | N | H, 12, {}},
    {"DIV FFFF by zero", {0x9E}, 0xFF, 0x00, 0xFF, 0, {}, 0x00, 0x00, 0xFF, V | N | Z | H, V | Z | H, 12, {}},
    {"DAA low digit", {0xDF}, 0x1A, 0, 0, 0, {}, 0x20, 0, 0, C | Z | N, 0, 3, {}},
    {"DAA high digit", {0xDF}, 0xA0, 0, 0, 0, {}, 0x00, 0, 0, C | Z, C | Z, 3, {}},
    {"DAS", {0xBE}, 0x1F, 0, 0, C | H, {}, 0x19, 0, 0, C | Z | N, C, 3, {}},
    {"XCN", {0x9F}, 0x12, 0, 0, 0, {}, 0x21, 0, 0, N | Z, 0, 5, {}},
    {"TSET1 abs", {0x0E, 0x00, 0x03}, 0x0F, 0, 0, 0, {{0x0300, 0xF0}}, 0x0F, 0, 0, N | Z, 0, 6, {{0x0300, 0xFF}}},
    {"TCLR1 abs", {0x4E, 0x00, 0x03}, 0x0F, 0, 0, 0, {{0x0300, 0x0F}}, 0x0F, 0, 0, N | Z, Z, 6, {{0x0300, 0x00}}},
    {"SET1 dp.5", {0xA2, 0x10}, 0, 0, 0, 0, {{0x10, 0x00}}, 0, 0, 0, 0, 0, 4, {{0x10, 0x20}}},
    {"CLR1 dp.7", {0xF2, 0x10}, 0, 0, 0, 0, {{0x10, 0xFF}}, 0, 0, 0, 0, 0, 4, {{0x10, 0x7F}}},
    {"OR1 C,/m.b", {0x2A, 0x00, 0x63}, 0, 0, 0, 0, {{0x0300, 0x00}}, 0, 0, 0, C, C, 5, {}},   // bit 3 of $0300
    {"AND1 C,m.b", {0x4A, 0x00, 0x63}, 0, 0, 0, C, {{0x0300, 0x08}}, 0, 0, 0, C, C, 4, {}},
    {"EOR1 C,m.b", {0x8A, 0x00, 0x63}, 0, 0, 0, C, {{0x0300, 0x08}}, 0, 0, 0, C, 0, 5, {}},
    {"MOV1 m.b,C", {0xCA, 0x00, 0x63}, 0, 0, 0, C, {{0x0300, 0x00}}, 0, 0, 0, 0, 0, 6, {{0x0300, 0x08}}},
    {"NOT1 m.b", {0xEA, 0x00, 0x63}, 0, 0, 0, 0, {{0x0300, 0x0F}}, 0, 0, 0, 0, 0, 5, {{0x0300, 0x07}}},
    {"BNE taken", {0xD0, 0x10}, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 4, {}},
    {"BNE not taken", {0xD0, 0x10}, 0, 0, 0, Z, {}, 0, 0, 0, 0, 0, 2, {}},
    {"DBNZ Y taken", {0xFE, 0x10}, 0, 0, 2, 0, {}, 0, 0, 1, 0, 0, 6, {}},
    {"DBNZ dp not taken", {0x6E, 0x10, 0x10}, 0, 0, 0, 0, {{0x10, 0x01}}, 0, 0, 0, 0, 0, 5, {{0x10, 0x00}}},
    {"BBS taken", {0x83, 0x10, 0x10}, 0, 0, 0, 0, {{0x10, 0x10}}, 0, 0, 0, 0, 0, 7, {}},
    {"BBC not taken", {0x93, 0x10, 0x10}, 0, 0, 0, 0, {{0x10, 0x10}}, 0, 0, 0, 0, 0, 5, {}},
    {"CBNE dp+X taken", {0xDE, 0x10, 0x10}, 0x05, 0x01, 0, 0, {{0x11, 0x04}}, 0x05, 1, 0, 0, 0, 8, {}},
    {"BRA", {0x2F, 0x10}, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 4, {}},
    {"MOV X,SP sets flags", {0x9D}, 0, 0, 0, 0, {}, 0, 0xEF, 0, N | Z, N, 2, {}},
    {"NOTC", {0xED}, 0, 0, 0, C, {}, 0, 0, 0, C, 0, 3, {}},
    {"CLRV clears H too", {0xE0}, 0, 0, 0, V | H, {}, 0, 0, 0, V | H, 0, 2, {}},
    {"EI costs 2", {0xA0}, 0, 0, 0, 0, {}, 0, 0, 0, I, I, 2, {}},
    {"DI costs 2", {0xC0}, 0, 0, 0, I, {}, 0, 0, 0, I, 0, 2, {}},
    {"MOV dp,dp", {0xFA, 0x10, 0x20}, 0, 0, 0, 0, {{0x10, 0xAB}}, 0, 0, 0, 0, 0, 5, {{0x20, 0xAB}}},
    {"MOV A,X", {0x7D}, 0, 0x80, 0, 0, {}, 0x80, 0x80, 0, N | Z, N, 2, {}},
    {"MOV X,A zero", {0x5D}, 0, 0x33, 0, 0, {}, 0, 0, 0, N | Z, Z, 2, {}},
    {"MOV Y,A", {0xFD}, 0x44, 0, 0, 0, {}, 0x44, 0, 0x44, N | Z, 0, 2, {}},
    {"MOV A,Y", {0xDD}, 0, 0, 0xFF, 0, {}, 0xFF, 0, 0xFF, N | Z, N, 2, {}},
    {"MOV SP,X sets no flags", {0xBD}, 0, 0x00, 0, N, {}, 0, 0, 0, N | Z, N, 2, {}},
    {"MOV A,(X)+", {0xBF}, 0, 0x30, 0, 0, {{0x30, 0x00}}, 0, 0x31, 0, N | Z, Z, 4, {}},
    {"MOV Y,#imm", {0x8D, 0x80}, 0, 0, 0, 0, {}, 0, 0, 0x80, N | Z, N, 2, {}},
    {"MOV X,dp+Y", {0xF9, 0x10}, 0, 0, 0x02, 0, {{0x12, 0x5A}}, 0, 0x5A, 2, N | Z, 0, 4, {}},
    {"MOV dp+Y,X", {0xD9, 0x10}, 0, 0x66, 0x01, 0, {}, 0, 0x66, 1, 0, 0, 5, {{0x11, 0x66}}},
    {"MOV abs,Y", {0xCC, 0x00, 0x03}, 0, 0, 0x12, 0, {}, 0, 0, 0x12, 0, 0, 5, {{0x0300, 0x12}}},
    {"MOV Y,dp+X", {0xFB, 0x10}, 0, 0x01, 0, 0, {{0x11, 0x01}}, 0, 1, 1, N | Z, 0, 4, {}},
    {"MOV A,abs+Y", {0xF6, 0x00, 0x03}, 0, 0, 0x04, 0, {{0x0304, 0xC0}}, 0xC0, 0, 4, N, N, 5, {}},
    {"MOV abs+X,A", {0xD5, 0x00, 0x03}, 0x21, 0x02, 0, 0, {}, 0x21, 2, 0, 0, 0, 6, {{0x0302, 0x21}}},
    {"CMP Y,dp equal", {0x7E, 0x10}, 0, 0, 0x20, 0, {{0x10, 0x20}}, 0, 0, 0x20, N | Z | C, Z | C, 3, {}},
    {"CMP X,abs greater", {0x1E, 0x00, 0x03}, 0, 0x30, 0, 0, {{0x0300, 0x20}}, 0, 0x30, 0, N | Z | C, C, 4, {}},
    {"CMP dp,#imm less", {0x78, 0x50, 0x10}, 0, 0, 0, 0, {{0x10, 0x40}}, 0, 0, 0, N | Z | C, N, 5, {{0x10, 0x40}}},
    {"SBC (X),(Y)", {0xB9}, 0, 0x20, 0x21, C, {{0x20, 0x10}, {0x21, 0x01}}, 0, 0x20, 0x21, N | Z | C, C, 5, {{0x20, 0x0F}}},
    {"ADC dp,dp with carry", {0x89, 0x10, 0x11}, 0, 0, 0, C, {{0x10, 0x01}, {0x11, 0xFE}}, 0, 0, 0, N | Z | C | H, Z | C | H, 6, {{0x11, 0x00}}},
    {"ROL A through carry", {0x3C}, 0x80, 0, 0, C, {}, 0x01, 0, 0, N | Z | C, C, 2, {}},
    {"LSR A", {0x5C}, 0x01, 0, 0, 0, {}, 0x00, 0, 0, N | Z | C, Z | C, 2, {}},
    {"ASL dp+X", {0x1B, 0x10}, 0, 0x01, 0, 0, {{0x11, 0x40}}, 0, 1, 0, N | Z | C, N, 5, {{0x11, 0x80}}},
    {"DEC abs", {0x8C, 0x00, 0x03}, 0, 0, 0, 0, {{0x0300, 0x01}}, 0, 0, 0, N | Z, Z, 5, {{0x0300, 0x00}}},
    {"INC X wraps", {0x3D}, 0, 0xFF, 0, 0, {}, 0, 0, 0, N | Z, Z, 2, {}},
    {"DEC X", {0x1D}, 0, 0x00, 0, 0, {}, 0, 0xFF, 0, N | Z, N, 2, {}},
    {"INC A", {0xBC}, 0x7F, 0, 0, 0, {}, 0x80, 0, 0, N | Z, N, 2, {}},
    {"DEC A", {0x9C}, 0x01, 0, 0, 0, {}, 0x00, 0, 0, N | Z, Z, 2, {}},
    {"SETC", {0x80}, 0, 0, 0, 0, {}, 0, 0, 0, C, C, 2, {}},
    {"CLRC", {0x60}, 0, 0, 0, C, {}, 0, 0, 0, C, 0, 2, {}},
    {"SETP", {0x40}, 0, 0, 0, 0, {}, 0, 0, 0, P, P, 2, {}},
    {"CLRP", {0x20}, 0, 0, 0, P, {}, 0, 0, 0, P, 0, 2, {}},
    {"MOV1 C,m.b", {0xAA, 0x00, 0xE3}, 0, 0, 0, 0, {{0x0300, 0x80}}, 0, 0, 0, C, C, 4, {}},  // bit 7
    {"AND1 C,/m.b", {0x6A, 0x00, 0x03}, 0, 0, 0, C, {{0x0300, 0x00}}, 0, 0, 0, C, C, 4, {}},
    {"OR1 C,m.b", {0x0A, 0x00, 0x23}, 0, 0, 0, 0, {{0x0300, 0x02}}, 0, 0, 0, C, C, 5, {}},
    {"BMI taken", {0x30, 0x02}, 0, 0, 0, N, {}, 0, 0, 0, 0, 0, 4, {}},
    {"BCS not taken", {0xB0, 0x02}, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 2, {}},
    {"BVS taken", {0x70, 0x02}, 0, 0, 0, V, {}, 0, 0, 0, 0, 0, 4, {}},
    {"CBNE dp not taken", {0x2E, 0x10, 0x10}, 0x05, 0, 0, 0, {{0x10, 0x05}}, 0x05, 0, 0, 0, 0, 5, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in OpCase's namespace.
// Failures then show the row's name instead of a dump of the struct.
void PrintTo(const OpCase &c, std::ostream *os) { *os << c.name; }

// Carries nothing but the row; the core is built inside the test body, so each row starts from a
// freshly reset one.
class SpcOpcodes : public ::testing::TestWithParam<OpCase> {};

// Runs exactly one instruction per row. The program counter is not compared, so in the branch rows
// the cycle count is what tells a taken branch from one that falls through.
TEST_P(SpcOpcodes, ResultFlagsCycles) {
  const OpCase &c = GetParam();
  SpcFixture f;
  f.load(0x0200, c.code);
  // Pokes land after the program is loaded, so a row that pokes $0200 and up would overwrite its
  // own code.
  for (const Poke &p : c.mem) f.apu->aram[p.addr] = p.value;
  Spc *s = f.spc();
  // The stack pointer is the same for all rows, and the MOV X,SP row depends on it: it expects X =
  // $EF.
  s->a = c.a, s->x = c.x, s->y = c.y, s->sp = 0xEF;
  // Sets P along with the arithmetic flags, which decides whether direct-page operands are looked
  // up in page 0 or page 1.
  spc_set_psw(s, c.psw);
  int cyc = spc_runOpcode(s);
  EXPECT_EQ(cyc, c.cycles);
  EXPECT_EQ(s->a, c.ea);
  EXPECT_EQ(s->x, c.ex);
  EXPECT_EQ(s->y, c.ey);
  EXPECT_EQ(spc_get_psw(s) & c.psw_mask, c.epsw) << "psw=" << std::hex << (int)spc_get_psw(s);
  // Looks at the array itself rather than going through the processor's bus, where a read can have
  // side effects such as clearing a timer counter.
  for (const Poke &p : c.emem) EXPECT_EQ(f.apu->aram[p.addr], p.value) << "at $" << std::hex << p.addr;
}

// Test names may hold no spaces or punctuation and must be unique, so names that differ only in
// which punctuation mark they use would collide. "OR1 C,/m.b" and "OR1 C,m.b" stay apart because
// the slash adds one more underscore.
INSTANTIATE_TEST_SUITE_P(Table, SpcOpcodes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase> &i) {
                           std::string n = i.param.name;
                           for (char &ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

// Builds the Apu by hand because SpcFixture hides the boot ROM, and this test needs the state the
// reset leaves, with the ROM still mapped in.
TEST(Spc, ResetFetchesFromIplRom) {
  Apu *apu = apu_init();
  apu_reset(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  // The boot program's first instruction is MOV X,#$EF.
  EXPECT_EQ(spc_runOpcode(apu->spc), 2);
  EXPECT_EQ(apu->spc->x, 0xEF);
  apu_free(apu);
}

// Follows the stack pointer through nested use: CALL takes two bytes, PUSH A a third, and POP X
// gives that one back, so RET finds the return address on top again.
TEST(Spc, CallRetPushPopAndStack) {
  SpcFixture f;
  // CALL $0300; at $0300: PUSH A, POP X, RET
  f.load(0x0200, {0x3F, 0x00, 0x03});
  f.apu->aram[0x0300] = 0x2D;
  f.apu->aram[0x0301] = 0xCE;
  f.apu->aram[0x0302] = 0x6F;
  Spc *s = f.spc();
  // The stack lives in page 1, so the first byte pushed goes to $01EF and the next to $01EE.
  s->sp = 0xEF;
  s->a = 0x5C;
  EXPECT_EQ(spc_runOpcode(s), 8);
  EXPECT_EQ(s->pc, 0x0300);
  EXPECT_EQ(f.apu->aram[0x1EF], 0x02);  // return address high first
  EXPECT_EQ(f.apu->aram[0x1EE], 0x03);
  spc_runOpcode(s);
  spc_runOpcode(s);
  EXPECT_EQ(s->x, 0x5C);
  EXPECT_EQ(spc_runOpcode(s), 5);
  // CALL is three bytes long, so execution resumes at $0200 + 3.
  EXPECT_EQ(s->pc, 0x0203);
  EXPECT_EQ(s->sp, 0xEF);
}

// The steps share one core, so each load() replaces the program while the registers and stack
// carry on from the step before.
TEST(Spc, TcallPcallBrkReti) {
  SpcFixture f;
  Spc *s = f.spc();
  // The vectors run downwards from $FFDE, two bytes per call number, low byte first: number 3 is
  // at $FFDE - 6 = $FFD8.
  f.apu->aram[0xFFDE - 2 * 3] = 0x00;  // TCALL 3 vector -> $0400
  f.apu->aram[0xFFDF - 2 * 3] = 0x04;
  f.load(0x0200, {0x31});
  s->sp = 0xEF;
  EXPECT_EQ(spc_runOpcode(s), 8);
  EXPECT_EQ(s->pc, 0x0400);
  // PCALL's operand gives just the low byte of the target; the high byte is fixed at $FF.
  f.load(0x0200, {0x4F, 0x20});
  spc_runOpcode(s);
  EXPECT_EQ(s->pc, 0xFF20);
  // BRK pushes PC and PSW, sets B, clears I, vectors through $FFDE.
  f.apu->aram[0xFFDE] = 0x00;
  f.apu->aram[0xFFDF] = 0x05;
  f.load(0x0200, {0x0F});
  // PCALL left its return address on the stack, so the pointer is put back to make the addresses
  // of BRK's three pushed bytes known.
  s->sp = 0xEF;
  spc_set_psw(s, I | C);
  spc_runOpcode(s);
  EXPECT_EQ(s->pc, 0x0500);
  EXPECT_EQ(s->b, 1);
  EXPECT_EQ(s->i, 0);
  EXPECT_EQ(f.apu->aram[0x1ED], I | C);
  // RETI pops PSW then PC.
  f.apu->aram[0x0500] = 0x7F;
  EXPECT_EQ(spc_runOpcode(s), 6);
  EXPECT_EQ(s->pc, 0x0201);
  EXPECT_EQ(spc_get_psw(s), I | C);
}

TEST(Spc, PushPopPswAndTcall15) {
  SpcFixture f;
  Spc *s = f.spc();
  f.load(0x0200, {0x0D, 0x8E});  // PUSH PSW, POP PSW
  s->sp = 0xEF;
  spc_set_psw(s, 0xC3);
  EXPECT_EQ(spc_runOpcode(s), 4);
  EXPECT_EQ(f.apu->aram[0x1EF], 0xC3);
  // Wipes the flags between push and pop, so the $C3 seen afterwards can only have come from the
  // stack.
  spc_set_psw(s, 0);
  EXPECT_EQ(spc_runOpcode(s), 4);
  EXPECT_EQ(spc_get_psw(s), 0xC3);
  EXPECT_EQ(s->sp, 0xEF);
  // TCALL 15 takes its vector from $FFC0, the start of the boot ROM window.
  f.apu->aram[0xFFC0] = 0x00, f.apu->aram[0xFFC1] = 0x06;
  // The high digit of the opcode is the call number: $F1 is 15, and $FFDE - 2 * 15 = $FFC0. This
  // address reads from ARAM only while the boot ROM is hidden.
  f.load(0x0200, {0xF1});
  spc_runOpcode(s);
  EXPECT_EQ(s->pc, 0x0600);
}

// X is added to the operand before the pointer is fetched: $0300 + 4 = $0304, which holds $34 $12,
// low byte first, so the jump goes to $1234.
TEST(Spc, JmpIndexedIndirect) {
  SpcFixture f;
  f.load(0x0200, {0x1F, 0x00, 0x03});
  f.apu->aram[0x0304] = 0x34;
  f.apu->aram[0x0305] = 0x12;
  f.spc()->x = 4;
  EXPECT_EQ(spc_runOpcode(f.spc()), 6);
  EXPECT_EQ(f.spc()->pc, 0x1234);
}

TEST(Spc, SleepStopsTheCore) {
  SpcFixture f;
  // The byte after SLEEP is a NOP. If the core were still running it would execute it and move pc
  // on to $0202.
  f.load(0x0200, {0xEF, 0x00});
  EXPECT_EQ(spc_runOpcode(f.spc()), 3);
  EXPECT_EQ(f.spc()->stopped, 1);
  for (int i = 0; i < 5; i++) {
    // A stopped core still reports one cycle per call, so a caller that counts cycles keeps moving
    // forward.
    EXPECT_EQ(spc_runOpcode(f.spc()), 1);
    EXPECT_EQ(f.spc()->pc, 0x0201);
  }
}

// The dummy destination read of MOV dp,A clears a timer counter; MOV dp,dp
// writes without reading.
TEST(Spc, StoreDestinationReadClearsTimerCounter) {
  SpcFixture f;
  // The counter is set directly, without running the timer. The programs below reach it as
  // direct-page address $FD, where a read returns the count and resets it to 0.
  apu_timer(f.apu, 0)->counter = 5;
  f.load(0x0200, {0xC4, 0xFD});
  spc_runOpcode(f.spc());
  EXPECT_EQ(apu_timer(f.apu, 0)->counter, 0);
  // The first store cleared the counter, so it needs a nonzero value again for the second check to
  // mean anything.
  apu_timer(f.apu, 0)->counter = 5;
  // The source address comes first, so this copies $00 to $FD. A count still at 5 shows that the
  // destination was not read.
  f.load(0x0200, {0xFA, 0x00, 0xFD});
  spc_runOpcode(f.spc());
  EXPECT_EQ(apu_timer(f.apu, 0)->counter, 5);
}

TEST(Spc, EveryOpcodeCostsItsTableCycles) {
  // Non-branching opcodes return exactly the table value; run each on a
  // fresh core with flags chosen so conditional branches are not taken.
  for (int op = 0; op < 256; op++) {
    // A fresh core per opcode is needed because some of them, such as SLEEP, stop the core for
    // good, and others change the stack or flags.
    SpcFixture f;
    f.load(0x0200, {(uint8_t)op, 0x10, 0x20});
    Spc *s = f.spc();
    s->sp = 0xEF;
    spc_set_psw(s, 0);
    // Leaves out 28 opcodes whose cost depends on the outcome: sixteen BBS/BBC (low digit 3), two
    // CBNE, two DBNZ and eight flag branches ($10, $30 up to $F0). BRA ($2F) stays in, because it
    // is always taken and its table entry is the full cost of 4.
    bool branchy = (op & 0x0F) == 0x03 || op == 0x2E || op == 0xDE || op == 0x6E || op == 0xFE ||
                   ((op & 0x1F) == 0x10);
    if (branchy) continue;
    EXPECT_EQ(spc_runOpcode(s), spcCyclesPerOpcode[op]) << "opcode " << std::hex << op;
  }
}

TEST(Spc, SaveBlockRoundTrip) {
  SpcFixture f;
  Spc *s = f.spc();
  // Each register gets a different value so that two fields swapped in the block would show, and
  // the two halves of pc differ so that its byte order can be checked.
  s->a = 1, s->x = 2, s->y = 3, s->sp = 4, s->pc = 0xBEEF;
  spc_set_psw(s, 0xA5);
  uint8_t buf[64];
  StateStreamMem m;
  state_stream_mem_init(&m, buf, sizeof(buf), true);
  spc_saveload(s, (StateStream *)&m);
  // Pins the block's length to the constant; a field added to spc_saveload without updating the
  // constant fails here.
  ASSERT_EQ(m.pos, (uint64_t)kSpcSaveBlockSize);
  // The four one-byte registers come first, so pc starts at offset 4, low byte first.
  EXPECT_EQ(buf[4], 0xEF);
  EXPECT_EQ(buf[5], 0xBE);
  // Zeroes everything except the last pointer-sized bytes of the struct, so that the values
  // checked below can only come from the buffer.
  memset(s, 0, sizeof(*s) - sizeof(void *));
  // Puts the link to the owning Apu in place by hand before loading.
  s->apu = f.apu;
  // Starting the stream again rewinds it to the front of the same buffer, this time in the loading
  // direction.
  state_stream_mem_init(&m, buf, sizeof(buf), false);
  spc_saveload(s, (StateStream *)&m);
  EXPECT_EQ(s->pc, 0xBEEF);
  EXPECT_EQ(spc_get_psw(s), 0xA5);
  EXPECT_EQ(s->y, 3);
}

}  // namespace
