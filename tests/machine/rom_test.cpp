// Runs the machine test ROM (tests/roms/machine_dma_joy.s) on the 65816
// interpreter against the machine's bus. The harness charges 6 master clocks
// per CPU cycle and brings the beam to that clock after every instruction,
// so vblank, the automatic joypad read and $4212 behave as in a frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_fixture.h"
#include "runtime/interp816.h"
#include "tests/support/test_support.h"

namespace {

// Without a multitap $4218-$421B follow the pad words live; with one on
// port 2 they only hold what the last automatic read captured, so that run
// proves the read at vblank happened.
class MachineRom : public ::testing::TestWithParam<bool> {};

TEST_P(MachineRom, DmaIntoWramAndJoypadReads) {
  const bool multitap = GetParam();
  std::vector<uint8_t> img = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/machine_dma_joy.sfc");
  ASSERT_FALSE(img.empty()) << "test ROM not built";
  MachineFixture m;
  Snes *s = m.snes;
  testing::internal::CaptureStdout();
  ASSERT_EQ(snes_loadRom(s, img.data(), img.size()), 1);
  testing::internal::GetCapturedStdout();
  snes_reset(s, true);
  uint64_t clock = 0;
  SnesRuntimeHooks hk{};
  hk.cpu_master_clock = &clock;
  snes_set_runtime_hooks(&hk);
  if (multitap) {
    joypad_set_multitap(1, true);
    joypad_set_pad(0, 0x0A5A);
    joypad_set_pad(1, 0x0123);  // port 2, first data line with the select line high
  } else {
    s->pad1 = 0x0A5A;
    s->pad2 = 0x0123;
  }
  Interp816 *cpu = interp816_init(s, test_bus_read, test_bus_write);
  interp816_reset(cpu);
  uint8_t *w = s->wram;
  int steps = 0;
  while (w[0x106] == 0 && steps < 3000000) {
    clock += 6u * (uint32_t)interp816_runOpcode(cpu);
    snes_sync_master_clock(s, clock);
    steps++;
  }
  interp816_free(cpu);
  snes_set_runtime_hooks(nullptr);
  joypad_set_multitap(1, false);
  ASSERT_EQ(w[0x106], 0x01) << "check " << (int)w[0x107] << " failed after " << steps << " steps";
  auto r16 = [&](int off) { return (uint16_t)(w[0x110 + off] | w[0x111 + off] << 8); };
  EXPECT_EQ(r16(0), SwapInputBits(0x0A5A));
  EXPECT_EQ(r16(2), SwapInputBits(0x0123));
  EXPECT_EQ(r16(4), 0x0A5A);
  EXPECT_EQ(r16(6), 1);
  uint16_t sum = 0;
  for (int i = 0; i < 256; i++) sum = (uint16_t)(sum + (uint8_t)(i * 3 + 1));
  EXPECT_EQ(r16(8), sum);
  EXPECT_EQ(w[0x2000 + 255], (uint8_t)(255 * 3 + 1));
  EXPECT_EQ(w[0x4000 + 99], 0x5A);
  EXPECT_EQ(r16(10), 0x12 * 0x34);
  EXPECT_EQ(r16(12), 0x0123);
  EXPECT_EQ(r16(14), 4);
  // The reset handler's two 64 KiB clears alone cost over a frame of time.
  EXPECT_GT(clock, (uint64_t)2 * 65537 * 8);
  EXPECT_EQ(s->masterClock, clock);
}

INSTANTIATE_TEST_SUITE_P(Pads, MachineRom, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "Multitap" : "Plain");
                         });

}  // namespace
