// Four-times mode 7 under ThreadSanitizer (this program is built with
// -fsanitize=thread around the line renderer that queues, the queue and
// its workers): many frames whose lines are flushed at line 0, after line
// 223 and by a presenter call in the middle of the frame, and workers held
// back so that they wake while the next frame is being queued; each frame
// must equal the same frame drawn by the caller alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

void BeginFrame(Ppu *p, uint32_t *px, int f) {
  PpuBeginDrawing(p, px, 256 * 4, kPpuRenderNew | kPpuRenderHiresM7);
  w16(p, 0x1B, (uint16_t)(0x100 + f * 3));
  w16(p, 0x1C, (uint16_t)(f * 5));
  w16(p, 0x1D, (uint16_t)-(f * 5));
  w16(p, 0x1E, (uint16_t)(0x100 + f * 3));
}

void Frame(Ppu *p, uint32_t *px, int f, bool presenterFlush) {
  BeginFrame(p, px, f);
  for (int line = 0; line <= 224; line++) {
    ppu_runLine(p, line);
    if (presenterFlush && line == 100 + f % 50) PpuHiresFlush(p);
  }
  PpuHiresFlush(p);
}

// A gate for the workers: while `hold` is set, a worker that takes up a
// flush waits before claiming until `open`.
struct Gate {
  std::mutex mx;
  std::condition_variable cv;
  bool hold = false, open = false;
  int held = 0, drained = 0;
} g_gate;

void GateHook(int phase) {
  std::unique_lock<std::mutex> lk(g_gate.mx);
  if (!g_gate.hold) return;
  if (phase == 0) {
    g_gate.held++;
    g_gate.cv.notify_all();
    g_gate.cv.wait(lk, [] { return g_gate.open; });
  } else {
    g_gate.drained++;
    g_gate.cv.notify_all();
  }
}

template <class Pred>
void WaitGate(Pred pred) {
  std::unique_lock<std::mutex> lk(g_gate.mx);
  g_gate.cv.wait(lk, pred);
}

TEST(PpuHiresThreads, WorkersThatWakeLateClaimNothingOfTheFrameBeingQueued) {
  Ppu *p = ppu_init();
  ppu_reset(p);
  Scene(p);
  const uint32_t kUntouched = 0xDEADBEEF;
  std::vector<uint32_t> px(256 * 240), hi((size_t)1024 * 960), ref((size_t)1024 * 960);
  PpuSetHiresMode7Buffer(p, hi.data(), 1024);
  PpuHiresSetWorkerHook(GateHook);
  for (int round = 0; round < 3; round++) {
    {
      std::lock_guard<std::mutex> lk(g_gate.mx);
      g_gate.hold = true;
      g_gate.open = false;
      g_gate.held = g_gate.drained = 0;
    }
    // Both workers take up this flush and are held: the caller draws it
    // alone and the flush ends with them still waiting to claim.
    Frame(p, px.data(), 2 * round, false);
    WaitGate([] { return g_gate.held == 2; });
    std::fill(hi.begin(), hi.end(), kUntouched);
    // The next frame is half queued when they wake.
    BeginFrame(p, px.data(), 2 * round + 1);
    for (int line = 0; line <= 120; line++) ppu_runLine(p, line);
    ASSERT_EQ(PpuHiresQueued(), 120);
    {
      std::lock_guard<std::mutex> lk(g_gate.mx);
      g_gate.open = true;
    }
    g_gate.cv.notify_all();
    WaitGate([] { return g_gate.drained == 2; });
    int drawnEarly = 0;
    for (uint32_t v : hi) drawnEarly += v != kUntouched;
    EXPECT_EQ(drawnEarly, 0) << "a late worker drew a job of the frame being queued";
    {
      std::lock_guard<std::mutex> lk(g_gate.mx);
      g_gate.hold = false;
    }
    for (int line = 121; line <= 224; line++) ppu_runLine(p, line);
    PpuHiresFlush(p);
    // The same frame by the caller alone.
    PpuSetHiresMode7Buffer(p, ref.data(), 1024);
    PpuHiresForceCallerOnly(true);
    Frame(p, px.data(), 2 * round + 1, false);
    PpuHiresForceCallerOnly(false);
    PpuSetHiresMode7Buffer(p, hi.data(), 1024);
    // The 224 lines' rows (the rest keeps the fill).
    const size_t rows = (size_t)1024 * 4 * 224;
    EXPECT_TRUE(std::equal(hi.begin(), hi.begin() + rows, ref.begin())) << "round " << round;
  }
  PpuHiresSetWorkerHook(nullptr);
  ppu_free(p);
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
