// Run-ahead and rollback on a real ROM (tests/roms/state_input.s), the real
// machine walk and the 65816 interpreter: with 0 to 4 hidden frames every
// frame must leave the same work RAM and draw the same picture as a plain
// run, and the shown (predicted) picture must be the plain run's picture k
// frames later whenever the input was held over those frames.
//
// The rig drives the interpreter itself: boot to the main loop's WAI, then
// one NMI per frame with the pad word in the machine's port-1 word. Its CPU
// record travels in the execution residue's bridge area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/util.h"
#include "machine/apu.h"
#include "machine/dma.h"
#include "machine/dsp.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl_state.h"
#include "runtime/interp816.h"
#include "runtime/snes_runahead.h"

namespace {

enum : uint32_t { kValue = 0x0110, kFrames = 0x0102 };
const int kPitch = 256;

struct Rig {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  Snes *snes = nullptr;
  Interp816 *cpu = nullptr;
  int32_t frame = 0;
  bool skip = false;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPitch * 240);
};
Rig *s_rig;

uint8_t bus_read(void *, uint32_t a) { return snes_read(s_rig->snes, a); }
void bus_write(void *, uint32_t a, uint8_t v) { snes_write(s_rig->snes, a, v); }

bool run_to_wait() {
  for (int i = 0; i < 3000000; i++) {
    interp816_runOpcode(s_rig->cpu);
    if (s_rig->cpu->waiting) return true;
    if (s_rig->cpu->stopped) return false;
  }
  return false;
}

void rig_run_frame(uint32_t input) {
  s_rig->snes->pad1 = (uint16_t)(input & 0xFFF);
  s_rig->cpu->nmi_wanted = 1;
  ASSERT_TRUE(run_to_wait());
  s_rig->frame++;
}

// The picture: the rendered lines, followed by what they are drawn from (the
// PPU's registers and memories as its save block has them).
std::vector<uint32_t> draw() {
  Ppu *p = s_rig->snes->ppu;
  PpuBeginDrawing(p, s_rig->pixels.data(), kPitch * 4, 1);
  for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
  std::vector<uint32_t> pic(s_rig->pixels.begin(), s_rig->pixels.begin() + kPitch * 224);
  std::vector<uint8_t> regs(kSnesStatePpuSize);
  StateStreamMem m;
  state_stream_mem_init(&m, regs.data(), regs.size(), true);
  ppu_saveload(p, (StateStream *)&m);
  for (size_t i = 0; i + 4 <= regs.size(); i += 4) pic.push_back(regs[i] | regs[i + 1] << 8 | regs[i + 2] << 16 | (uint32_t)regs[i + 3] << 24);
  return pic;
}

uint32_t wram_crc() { return crc32_compute(s_rig->wram.data(), s_rig->wram.size()); }

// Hooks: the snapshot walks this rig's machine; the residue carries the
// interpreter's registers, the frame counter, the DMA pending bits and the
// PPU's rollback residue.
bool present(void) { return s_rig && s_rig->snes; }
void walk(StateStream *s, uint32_t v) {
  snes_saveload_set_version((int)v);
  snes_saveload(s_rig->snes, s);
}
int check(const uint8_t *body, size_t len, uint32_t v, char *why, size_t n) {
  return snes_saveload_check(s_rig->snes, body, len, (int)v, why, n);
}
void res_capture(uint8_t *r) {
  StateStreamMem m;
  state_stream_mem_init(&m, r + 0x40B0, 1024, true);
  interp816_saveload(s_rig->cpu, (StateStream *)&m);
  memcpy(r + 0x40A8, &s_rig->frame, 4);
  memcpy(r + 0x4078, &s_rig->snes->masterClock, 8);
  r[0x44C8] = dma_hdma_pending_init_get(s_rig->snes->dma);
  ppu_rb_residue_get(s_rig->snes->ppu, (PpuRollbackResidue *)(r + 0x44D0));
}
void res_apply(const uint8_t *r) {
  StateStreamMem m;
  state_stream_mem_init(&m, (void *)(r + 0x40B0), 1024, false);
  interp816_saveload(s_rig->cpu, (StateStream *)&m);
  memcpy(&s_rig->frame, r + 0x40A8, 4);
  memcpy(&s_rig->snes->masterClock, r + 0x4078, 8);
  dma_hdma_pending_init_set(s_rig->snes->dma, r[0x44C8]);
  ppu_rb_residue_set(s_rig->snes->ppu, (const PpuRollbackResidue *)(r + 0x44D0));
}
void ring_save(uint8_t *snap) {
  if (s_rig->snes->apu) dsp_output_ring_save(s_rig->snes->apu->dsp, (DspRingSnapshot *)snap);
}
void ring_restore(const uint8_t *snap) {
  if (s_rig->snes->apu) dsp_output_ring_restore(s_rig->snes->apu->dsp, (const DspRingSnapshot *)snap);
}
int32_t frame_counter(void) { return s_rig->frame; }
void set_frame_counter(int32_t v) { s_rig->frame = v; }
bool skip_render(void) { return s_rig->skip; }
void set_skip_render(bool on) { s_rig->skip = on; }
void run_frame_hook(uint32_t input) { rig_run_frame(input); }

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

bool boot(Rig *rig) {
  s_rig = rig;
  std::string path = std::string(ZORVANE_TEST_ROM_DIR) + "/state_input.sfc";
  size_t len = 0;
  uint8_t *img = ReadWholeFile(path.c_str(), &len);
  if (!img) return false;
  snes_set_runtime_hooks(nullptr);
  rig->snes = snes_init(rig->wram.data());
  bool ok = snes_loadRom(rig->snes, img, len) == 1;
  free(img);
  if (!ok) return false;
  snes_reset(rig->snes, true);
  if (!rig->snes->apu) {
    rig->snes->apu = apu_init();
    apu_reset(rig->snes->apu);
  }
  rig->cpu = interp816_init(rig, bus_read, bus_write);
  interp816_reset(rig->cpu);
  return run_to_wait();
}

void unboot(Rig *rig) {
  interp816_free(rig->cpu);
  snes_free(rig->snes);
  s_rig = nullptr;
}

class RunAheadRom : public ::testing::TestWithParam<int> {
 protected:
  RtlStateHooks state_{};
  RtlRollbackHooks rb_{};
  void SetUp() override {
    state_.machine_present = present;
    state_.walk = walk;
    state_.check = check;
    RtlStateSetHooks(&state_);
    rb_.machine_present = present;
    rb_.residue_capture = res_capture;
    rb_.residue_apply = res_apply;
    rb_.ring_save = ring_save;
    rb_.ring_restore = ring_restore;
    rb_.run_frame = run_frame_hook;
    rb_.frame_counter = frame_counter;
    rb_.set_frame_counter = set_frame_counter;
    rb_.skip_render = skip_render;
    rb_.set_skip_render = set_skip_render;
    RtlRollbackSetHooks(&rb_);
  }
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
      rig_run_frame(input_at(t));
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
