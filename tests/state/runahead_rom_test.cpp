// Run-ahead and rollback on a real ROM (tests/roms/state_input.s), the real
// machine walk and the 65816 interpreter: with 0 to 4 hidden frames every
// frame must leave the same work RAM and draw the same picture as a plain
// run, and the shown (predicted) picture must be the plain run's picture k
// frames later whenever the input was held over those frames.
//
// The rig (state_rig.h) drives the interpreter itself: boot to the main
// loop's WAI, then one NMI per frame with the pad word in the machine's
// port-1 word, and the audio unit's share of the frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/state/runahead_check.h"
#include "tests/state/state_rig.h"

namespace {
using namespace state_rig;

// The input of frame t: held for six frames, then the next pattern.
uint32_t input_at(int t) {
  static const uint16_t kPads[] = {0x000, 0x080, 0x001, 0x100, 0x081, 0xC00, 0x010, 0x3FF};
  return kPads[(t / 6) % 8];
}

void plain_frame(uint32_t input) { rig_run_frame(input); }
const RunAheadDriver kDriver = {input_at, plain_frame, frame_counter, wram_crc, draw};

class RunAheadRom : public ::testing::TestWithParam<int> {
 protected:
  RtlStateHooks state_{};
  RtlRollbackHooks rb_{};
  void SetUp() override { install_hooks(&state_, &rb_); }
  void TearDown() override {
    snes_runahead_set_frames(0);
    snes_runahead_shutdown();
    RtlRollbackSetHooks(nullptr);
    RtlStateSetHooks(nullptr);
  }
};

const int kFramesRun = 60;

TEST_P(RunAheadRom, SameWramAndPictureFrameByFrame) {
  int k = GetParam();
  // The plain run.
  std::vector<uint32_t> crc;
  std::vector<std::vector<uint32_t>> pic;
  {
    Rig rig;
    ASSERT_TRUE(boot(&rig)) << "state_input.sfc did not boot";
    for (int t = 0; t < kFramesRun + 4; t++) {
      ASSERT_TRUE(rig_run_frame(input_at(t)));
      crc.push_back(wram_crc());
      pic.push_back(draw());
    }
    // The ROM reacts to input: the value depends on it and so does the picture.
    EXPECT_NE(crc[5], crc[6]);
    EXPECT_NE(pic[10], pic[11]);
    unboot(&rig);
  }
  // The same with run-ahead.
  Rig rig;
  ASSERT_TRUE(boot(&rig));
  ASSERT_NO_FATAL_FAILURE(runahead_check_frames(&kDriver, k, kFramesRun, crc, pic));
  unboot(&rig);
}

INSTANTIATE_TEST_SUITE_P(Frames, RunAheadRom, ::testing::Values(0, 1, 2, 3, 4));

// A slot file of the running ROM loads back into a machine that ran on and
// replays the same frames afterwards.
TEST(StateRom, SlotFileReplaysTheSameFrames) {
  RtlStateHooks h{};
  h.machine_present = present;
  h.walk = walk;
  h.check = check;
  RtlStateSetHooks(&h);
  Rig rig;
  ASSERT_TRUE(boot(&rig));
  for (int t = 0; t < 20; t++) rig_run_frame(input_at(t));
  char path[] = "/tmp/state_rom_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(RtlSaveSnapshot(path));
  uint8_t regs[kInterp816SaveBytes];
  memcpy(regs, &rig.cpu->a, sizeof regs);
  std::vector<uint32_t> crc;
  for (int t = 20; t < 40; t++) {
    rig_run_frame(input_at(t));
    crc.push_back(wram_crc());
  }
  ASSERT_TRUE(RtlLoadSnapshot(path));
  memcpy(&rig.cpu->a, regs, sizeof regs);  // the CPU lives outside the file
  for (int t = 20; t < 40; t++) {
    rig_run_frame(input_at(t));
    EXPECT_EQ(wram_crc(), crc[(size_t)t - 20]) << t;
  }
  unlink(path);
  unboot(&rig);
  RtlStateSetHooks(nullptr);
}

}  // namespace
