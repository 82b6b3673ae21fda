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

#include "tests/state/state_rig.h"

namespace {
using namespace state_rig;

struct Capture {
  std::vector<std::vector<uint32_t>> real, shown;
};
void capture_cb(void *ctx, int phase) {
  Capture *c = (Capture *)ctx;
  (phase == 0 ? c->real : c->shown).push_back(draw());
}

// The input of frame t: held for six frames, then the next pattern.
uint32_t input_at(int t) {
  static const uint16_t kPads[] = {0x000, 0x080, 0x001, 0x100, 0x081, 0xC00, 0x010, 0x3FF};
  return kPads[(t / 6) % 8];
}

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
  Capture cap;
  snes_runahead_set_capture(capture_cb, &cap);
  snes_runahead_set_frames(k);
  for (int t = 0; t < kFramesRun; t++) {
    SCOPED_TRACE(t);
    if (!snes_runahead_run_frame(input_at(t))) {
      ASSERT_EQ(k, 0);
      rig_run_frame(input_at(t));
      cap.real.push_back(draw());
      cap.shown.push_back(cap.real.back());
    }
    ASSERT_EQ(snes_runahead_frames(), k) << "run-ahead switched itself off";
    ASSERT_EQ(rig.frame, t + 1);
    ASSERT_EQ(wram_crc(), crc[t]);
    ASSERT_EQ(cap.real.size(), (size_t)t + 1);
    EXPECT_TRUE(cap.real[t] == pic[t]);
    bool held = true;
    for (int i = 1; i <= k; i++) held = held && input_at(t + i) == input_at(t);
    if (held) {
      EXPECT_TRUE(cap.shown[t] == pic[t + k]) << "prediction of frame " << t + k;
    }
  }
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
