// The machine test ROM run the way the program runs the game: machine start,
// then whole frames through the frame driver with an input word, so the
// runtime's register paths and clock reach the machine's DMA, beam and
// joypads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/joypad.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

namespace {

const RtlGameInfo kGame = test_game_info("machine_test");

class MachineRomFrames : public ::testing::TestWithParam<bool> {};

TEST_P(MachineRomFrames, DmaAndJoypadsThroughTheFrameDriver) {
  const bool multitap = GetParam();
  std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/machine_dma_joy.sfc");
  ASSERT_FALSE(rom.empty()) << "test ROM not built";
  unsetenv("SNES_MULTITAP");  // the frame driver would apply it at its first frame
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, multitap);
  Snes *s = test_game_boot(&kGame, rom);
  ASSERT_NE(s, nullptr);
  const uint16_t p1 = 0x0A5A, p2 = 0x0123;
  const uint32_t input = p1 | (uint32_t)p2 << 12 | 0xC0000000u;
  uint8_t *w = s->wram;
  int frames = 0;
  while (w[0x106] == 0 && frames < 30) {
    RtlRunFrame(input);
    frames++;
  }
  joypad_set_multitap(1, false);
  ASSERT_EQ(w[0x106], 0x01) << "check " << (int)w[0x107] << " failed; frames " << frames;
  auto r16 = [&](int off) { return (uint16_t)(w[0x110 + off] | w[0x111 + off] << 8); };
  EXPECT_EQ(r16(0), SwapInputBits(p1));
  EXPECT_EQ(r16(2), SwapInputBits(p2));
  EXPECT_EQ(r16(4), p1);
  EXPECT_EQ(r16(6), 1);
  EXPECT_EQ(r16(10), 0x12 * 0x34);
  EXPECT_EQ(r16(12), 0x0123);
  EXPECT_EQ(r16(14), 4);
  EXPECT_EQ(w[0x2000 + 10], (uint8_t)(10 * 3 + 1));
  EXPECT_LE(frames, 5);
}

INSTANTIATE_TEST_SUITE_P(Pads, MachineRomFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "Multitap" : "Plain");
                         });

}  // namespace
