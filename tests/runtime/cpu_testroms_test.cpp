// The public 65816 test ROMs: each runs through the game's frame driver
// until its result screen is written; every row must read PASS. The screen
// is read from the background tilemap in VRAM (the ROMs' font maps tile n to
// ASCII n), so the check does not depend on the picture renderer; the last
// frame is then rendered and compared with the author's screenshot, pixel by
// pixel after reducing both to text and background (the two pictures widen
// 5-bit colour to 8 bits differently).
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "machine/ppu.h"
#include "runtime/common_rtl.h"
#include "tests/support/test_support.h"
#include "runtime/interp_bridge.h"

namespace {

const RtlGameInfo kGame = GameRtlInfo("test");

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

// Renders the current frame and compares it with the screenshot beside the
// ROM, both reduced to text and background.
void expect_screen_matches(const std::string &path) {
  static uint32_t frame[256 * 224];
  memset(frame, 0, sizeof(frame));
  PpuBeginDrawing(g_ppu, frame, 256 * 4, kPpuRenderNew);
  GameDrawPpuFrame();
  PpuBeginDrawing(g_ppu, nullptr, 0, kPpuRenderNew);
  std::string png = path.substr(0, path.size() - 4) + ".png";
  int w = 0, h = 0, n = 0;
  unsigned char *ref = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!ref) {
    ADD_FAILURE() << "no reference picture " << png;
    return;
  }
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 224);
  int differing = 0;
  for (int i = 0; i < 256 * 224; i++) {
    const unsigned char *p = ref + i * 3;
    bool ref_text = p[0] + p[1] + p[2] > 384;
    uint32_t q = frame[i];
    bool our_text = ((q >> 16) & 255) + ((q >> 8) & 255) + (q & 255) > 384;
    differing += ref_text != our_text;
  }
  stbi_image_free(ref);
  EXPECT_EQ(differing, 0) << "pixels that differ from " << png;
}

class CpuTestRom : public ::testing::TestWithParam<const char *> {};

TEST_P(CpuTestRom, EveryRowPasses) {
  std::string path = std::string(ZORVANE_SHARED_TESTROMS) + "/CPUTest/CPU/" + GetParam() + "/CPU" + GetParam() + ".sfc";
  std::vector<uint8_t> rom = test_read_file(path);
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

  expect_screen_matches(path);
}

INSTANTIATE_TEST_SUITE_P(Public, CpuTestRom,
                         ::testing::Values("ADC", "AND", "ASL", "BIT", "BRA", "CMP", "DEC", "EOR", "INC", "JMP", "LDR",
                                           "LSR", "MOV", "MSC", "ORA", "PHL", "PSR", "RET", "ROL", "ROR", "SBC", "STR",
                                           "TRN"));


// Bank mapping (LoROM/HiROM, FastROM/SlowROM, work RAM banks): fixed texts
// that show only when the jump into that bank worked.
class BankTestRom : public ::testing::TestWithParam<const char *> {};

TEST_P(BankTestRom, ScreenMatchesTheReference) {
  std::string path = std::string(ZORVANE_SHARED_TESTROMS) + "/BANK/" + GetParam() + "/BANK" + GetParam() + ".sfc";
  std::vector<uint8_t> rom = test_read_file(path);
  if (rom.empty()) GTEST_SKIP() << "public test ROM not found: " << path;
  RtlRegisterGame(&kGame);
  GameSessionReset();
  ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
  for (int f = 0; f < 120; f++) RtlRunFrame(0);
  expect_screen_matches(path);
}

INSTANTIATE_TEST_SUITE_P(Public, BankTestRom,
                         ::testing::Values("HiROMFastROM", "HiROMSlowROM", "LoROMFastROM", "LoROMSlowROM", "WRAM"));

}  // namespace
