// Four-times mode 7 under ThreadSanitizer (this program is built with
// -fsanitize=thread around the queue and its workers): many frames whose
// lines are flushed at line 0, after line 223 and by a presenter call in
// the middle of the frame; the last frame must equal the same frame drawn
// by the caller alone.
#include <gtest/gtest.h>

#include <vector>

#include "machine/ppu.h"

namespace {

void w(Ppu *p, uint8_t r, uint8_t v) { ppu_write(p, r, v); }
void w16(Ppu *p, uint8_t r, uint16_t v) {
  w(p, r, v & 0xFF);
  w(p, r, v >> 8);
}

void Scene(Ppu *p) {
  for (int i = 0; i < 0x4000; i++) {
    int tx = i & 127, ty = i >> 7;
    p->vram[i] = (uint16_t)((1 + (tx ^ ty) % 15) | (1 + (i * 7) % 250) << 8);
  }
  for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(i * 131 & 0x7FFF);
  w(p, 0x00, 0x0F);
  w(p, 0x05, 0x07);
  w(p, 0x2C, 0x01);
}

void Frame(Ppu *p, uint32_t *px, int f, bool presenterFlush) {
  PpuBeginDrawing(p, px, 256 * 4, kPpuRenderNew | kPpuRenderHiresM7);
  w16(p, 0x1B, (uint16_t)(0x100 + f * 3));
  w16(p, 0x1C, (uint16_t)(f * 5));
  w16(p, 0x1D, (uint16_t)-(f * 5));
  w16(p, 0x1E, (uint16_t)(0x100 + f * 3));
  for (int line = 0; line <= 224; line++) {
    ppu_runLine(p, line);
    if (presenterFlush && line == 100 + f % 50) PpuHiresFlush(p);
  }
  PpuHiresFlush(p);
}

TEST(PpuHiresThreads, ManyFramesWithFlushesEverywhereRunClean) {
  Ppu *p = ppu_init();
  ppu_reset(p);
  Scene(p);
  std::vector<uint32_t> px(256 * 240), hi((size_t)1024 * 960), ref((size_t)1024 * 960);
  PpuSetHiresMode7Buffer(p, hi.data(), 1024);
  const int kFrames = 40;
  for (int f = 0; f < kFrames; f++) Frame(p, px.data(), f, f % 3 == 0);
  PpuSetHiresMode7Buffer(p, ref.data(), 1024);
  PpuHiresForceCallerOnly(true);
  Frame(p, px.data(), kFrames - 1, false);
  PpuHiresForceCallerOnly(false);
  EXPECT_EQ(hi, ref);
  EXPECT_TRUE(PpuFrameHasHiresMode7(p, 224));
  ppu_free(p);
}

}  // namespace
