// The public bank-mapping test ROMs: each jumps from its first ROM bank into
// the next one (LoROM/HiROM, SlowROM/FastROM banks, WRAM banks) and prints
// "PASSED" only when the code there ran. The screen is read from the BG
// tilemap in VRAM (their font maps tile n to ASCII n).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = test_game_info("bank_test");

// Text of the 32-word tilemap row at a VRAM word address.
std::string map_row(const Ppu *ppu, int base) {
  std::string s;
  for (int i = 0; i < 32; i++) {
    uint16_t w = ppu->vram[(base + i) & 0x7FFF];
    char c = (char)(w & 0xFF);
    s += ((w & 0xFF00) == 0 && c >= 0x20 && c < 0x7F) ? c : ' ';
  }
  return s;
}

struct BankCase {
  const char *dir, *file;
  int cartType;
  const char *title, *result;
};

const BankCase kCases[] = {
    {"LoROMSlowROM", "BANKLoROMSlowROM", kCartLoRom, "Bank Test LoROM/SlowROM ($00):", "Jump To Bank 1 ($01)    PASSED"},
    {"LoROMFastROM", "BANKLoROMFastROM", kCartLoRom, "Bank Test LoROM/FastROM ($80):", "Jump To Bank 1 ($81)    PASSED"},
    {"HiROMSlowROM", "BANKHiROMSlowROM", kCartHiRom, "Bank Test HiROM/SlowROM ($40):", "Jump To Bank 1 ($41)    PASSED"},
    {"HiROMFastROM", "BANKHiROMFastROM", kCartHiRom, "Bank Test HiROM/FastROM ($C0):", "Jump To Bank 1 ($C1)    PASSED"},
    {"WRAM", "BANKWRAM", kCartLoRom, "Bank Test WRAM ($7E):", "Jump To Bank 1 ($7F)    PASSED"},
};

class BankTestRom : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankTestRom, JumpIntoTheNextBankPasses) {
  const BankCase &c = GetParam();
  std::string path = std::string(ZORVANE_SHARED_TESTROMS) + "/BANK/" + c.dir + "/" + c.file + ".sfc";
  std::vector<uint8_t> rom = test_read_file(path);
  if (rom.empty()) GTEST_SKIP() << "public test ROM not found: " << path;
  Snes *s = test_game_boot(&kGame, rom);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cart->type, c.cartType);
  for (int f = 0; f < 60; f++) RtlRunFrame(0);
  const std::string title = map_row(s->ppu, 0x7C40), result = map_row(s->ppu, 0x7CA0);
  EXPECT_NE(title.find(c.title), std::string::npos) << "[" << title << "]";
  EXPECT_NE(result.find(c.result), std::string::npos) << "[" << result << "]";
}

INSTANTIATE_TEST_SUITE_P(Public, BankTestRom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BankCase> &i) { return std::string(i.param.dir); });

}  // namespace
