// The public 65816 test ROMs: each runs through the game's frame driver
// until its result screen is written; every row must read PASS. The screen
// is read from the background tilemap in VRAM (the ROMs' font maps tile n to
// ASCII n), so the check does not depend on the picture renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "machine/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/interp_bridge.h"

namespace {

std::vector<uint8_t> read_all(const std::string &path) {
  std::vector<uint8_t> v;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return v;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) v.insert(v.end(), buf, buf + n);
  fclose(f);
  return v;
}

const RtlGameInfo kGame = {"test", nullptr, GameRunOneFrame, GameDrawPpuFrame, nullptr, "save", GameStateSave,
                           GameStateLoad, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};

// Printable text of every 32-word tilemap row in VRAM that holds any.
std::vector<std::string> screen_text(void) {
  std::vector<std::string> rows;
  for (int base = 0; base < 0x8000; base += 32) {
    std::string s;
    int printable = 0;
    for (int i = 0; i < 32; i++) {
      uint16_t w = g_ppu->vram[base + i];
      char c = (char)(w & 0xFF);
      if ((w & 0xFF00) == 0 && c >= 0x21 && c < 0x7F) {
        s += c;
        printable++;
      } else {
        s += ' ';
      }
    }
    if (printable >= 4) rows.push_back(s);
  }
  return rows;
}

class CpuTestRom : public ::testing::TestWithParam<const char *> {};

TEST_P(CpuTestRom, EveryRowPasses) {
  std::string path = std::string(ZORVANE_SHARED_TESTROMS) + "/CPUTest/CPU/" + GetParam() + "/CPU" + GetParam() + ".sfc";
  std::vector<uint8_t> rom = read_all(path);
  if (rom.empty()) GTEST_SKIP() << "public test ROM not found: " << path;
  RtlRegisterGame(&kGame);
  GameSessionReset();
  ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
  for (int f = 0; f < 200; f++) RtlRunFrame(0);
  std::vector<std::string> rows = screen_text();
  std::string all;
  int pass = 0, fail = 0;
  for (const std::string &r : rows) {
    all += r + "\n";
    for (size_t p = r.find("PASS"); p != std::string::npos; p = r.find("PASS", p + 1)) pass++;
    for (size_t p = r.find("FAIL"); p != std::string::npos; p = r.find("FAIL", p + 1)) fail++;
  }
  EXPECT_EQ(fail, 0) << all;
  EXPECT_GT(pass, 0) << all;
}

INSTANTIATE_TEST_SUITE_P(Public, CpuTestRom,
                         ::testing::Values("ADC", "AND", "ASL", "BIT", "BRA", "CMP", "DEC", "EOR", "INC", "JMP", "LDR",
                                           "LSR", "MOV", "MSC", "ORA", "PHL", "PSR", "RET", "ROL", "ROR", "SBC", "STR",
                                           "TRN"));

}  // namespace
