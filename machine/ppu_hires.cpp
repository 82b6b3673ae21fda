// Four-times mode 7: lines queued during the frame are re-sampled at
// quarter-pixel steps into hiresMode7Buffer by two worker threads and the
// thread that flushes. Every job carries its own registers, palette and 1x
// row, so drawing reads nothing of the Ppu but VRAM, which does not change
// while the flushing thread waits.
//
// A claim is tied to its flush: the claim word holds the flush generation
// in its high half and the next job index in its low half, and it is closed
// (index beyond any queue) once the flush ends, so a worker that wakes late
// can never take a job of a frame that is still being queued.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "machine/ppu_internal.h"

namespace {

constexpr int kMaxJobs = 240, kMaxWidth = 384;
constexpr uint32_t kClosed = 0x7FFFFFFF;

struct M7Job {
  uint32_t *dst;
  int32_t n, extraMax, pitch;
  int32_t A, B, C, D, h, v, X0, Y0;
  uint8_t line, flipX, flipY, tile0;
  uint32_t outsideMask;
  uint32_t palette[256];
  uint32_t row[kMaxWidth];
  uint8_t redraw[kMaxWidth];
};

M7Job s_m7[kMaxJobs];
std::atomic<int32_t> s_m7n{0};
std::atomic<uint64_t> s_claim{kClosed};  // generation << 32 | next index
int32_t s_m7_done = 0;
int32_t s_m7_gen = 0;
bool s_m7_started = false;
std::atomic<bool> s_callerOnly{false};
std::atomic<void (*)(int)> s_workerHook{nullptr};
// The workers live until the process ends, waiting on these: they are never
// destroyed (a condition variable destroyed at exit would wait for them).
std::mutex &s_m7_mx = *new std::mutex;
std::condition_variable &s_m7_cv = *new std::condition_variable;
std::condition_variable &s_m7_cv_done = *new std::condition_variable;
const uint16_t *s_m7vram = nullptr;

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

void draw_job(const M7Job &j, const uint16_t *vram) {
  for (int i = 0; i < 4; i++) {
    int32_t d = 4 * j.line + i;
    if (j.flipY) d = 1020 - d;
    int32_t X = 4 * j.B * j.v + 4 * j.A * j.h + d * j.B + 1024 * j.X0;
    int32_t Y = 4 * j.D * j.v + 4 * j.C * j.h + d * j.D + 1024 * j.Y0;
    uint32_t *out = j.dst + (size_t)i * j.pitch;
    for (int c = 0; c < j.n; c++) {
      uint32_t px = j.row[c];
      uint32_t *o = out + 4 * c;
      if (!j.redraw[c]) {
        o[0] = o[1] = o[2] = o[3] = px;
        continue;
      }
      for (int k = 0; k < 4; k++) {
        int32_t F = 4 * (c - j.extraMax) + k;
        if (j.flipX) F = 1020 - 4 * (c - j.extraMax) - k;
        int32_t Xs = (int32_t)((uint32_t)X + (uint32_t)(j.A * F)) >> 2;
        int32_t Ys = (int32_t)((uint32_t)Y + (uint32_t)(j.C * F)) >> 2;
        uint32_t tile;
        if ((uint32_t)(Xs | Ys) > j.outsideMask) {
          if (!j.tile0) {
            o[k] = px;
            continue;
          }
          tile = 0;
        } else {
          tile = vram[((Ys >> 11) & 127) * 128 + ((Xs >> 11) & 127)] & 0xFF;
        }
        uint32_t ci = vram[(tile * 64 + ((Ys >> 8) & 7) * 8 + ((Xs >> 8) & 7)) & 0x7FFF] >> 8;
        o[k] = ci ? j.palette[ci] : px;
      }
    }
  }
}

// Claims and draws jobs of flush `gen` until none is left; returns how many.
int M7Drain(uint32_t gen) {
  int drawn = 0;
  const uint16_t *vram = s_m7vram;
  for (;;) {
    uint64_t v = s_claim.load(std::memory_order_acquire);
    uint32_t idx;
    do {
      if ((uint32_t)(v >> 32) != gen) return drawn;
      idx = (uint32_t)v;
      if (idx >= (uint32_t)s_m7n.load(std::memory_order_acquire)) return drawn;
    } while (!s_claim.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel));
    draw_job(s_m7[idx], vram);
    drawn++;
  }
}

void M7WorkerP() {
  int32_t local = 0;
  std::unique_lock<std::mutex> lk(s_m7_mx);
  for (;;) {
    while (local != s_m7_gen) {
      local = s_m7_gen;
      lk.unlock();
      void (*hook)(int) = s_workerHook.load();
      if (hook) hook(0);
      int n = M7Drain((uint32_t)local);
      if (hook) hook(1);
      lk.lock();
      s_m7_done += n;
      s_m7_cv_done.notify_all();
    }
    s_m7_cv.wait(lk);
  }
}

}  // namespace

int PpuHiresQueued(void) { return s_m7n.load(); }

void PpuHiresForceCallerOnly(bool on) { s_callerOnly.store(on); }

void PpuHiresSetWorkerHook(void (*fn)(int phase)) { s_workerHook.store(fn); }

void PpuHiresQueueLine(Ppu *ppu, int line, const uint32_t *row) {
  const int E = ppu->ws.extraMax > 272 ? 272 : ppu->ws.extraMax;
  const int n = 256 + 2 * E;
  int32_t idx = s_m7n.load(std::memory_order_relaxed);
  if (idx >= kMaxJobs || n > kMaxWidth || !ppu->hiresMode7Buffer || line < 1 || line > 240) return;
  M7Job &j = s_m7[idx];
  const int r = line - 1;
  j.dst = ppu->hiresMode7Buffer + (size_t)r * 4 * ppu->hiresMode7Pitch;
  j.n = n;
  j.extraMax = E;
  j.pitch = (int32_t)ppu->hiresMode7Pitch;
  j.A = ppu->m7a;
  j.B = ppu->m7b;
  j.C = ppu->m7c;
  j.D = ppu->m7d;
  j.X0 = sext13(ppu->m7x);
  j.Y0 = sext13(ppu->m7y);
  j.h = clip10(sext13(ppu->m7hofs) - j.X0);
  j.v = clip10(sext13(ppu->m7vofs) - j.Y0);
  j.line = (uint8_t)line;
  j.flipX = ppu->m7sel & 1;
  j.flipY = (ppu->m7sel & 2) ? 1 : 0;
  j.tile0 = (ppu->m7sel & 0x40) ? 1 : 0;
  j.outsideMask = (ppu->m7sel & 0x80) ? 0x3FFFFu : 0xFFFFFFFFu;
  const uint8_t *lut = ppu->colorLut;
  for (int i = 0; i < 256; i++) {
    uint16_t c = ppu->cgram[i];
    j.palette[i] = (uint32_t)lut[c & 31] << 16 | (uint32_t)lut[(c >> 5) & 31] << 8 | lut[(c >> 10) & 31];
  }
  memcpy(j.row, row, (size_t)n * 4);
  const uint16_t *main = ppu->layerBuffers[0] + kPpuBufOrigin;
  const bool bg1 = ((ppu->tm & g_snes_ppu_dbg_layer_mask) & 1) && !(ppu->mosaic & 1);
  for (int c = 0; c < n; c++) {
    uint16_t e = main[c - E];
    j.redraw[c] = bg1 && ((e >> 8) & 15) == 0 && (e & 0xFF) && j.palette[e & 0xFF] == row[c];
  }
  s_m7vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  ppu->hiresLineFlags[r] = 1;
  s_m7n.store(idx + 1, std::memory_order_release);
}

void PpuHiresFlush(Ppu *ppu) {
  (void)ppu;
  const int32_t n = s_m7n.load(std::memory_order_acquire);
  if (n == 0) return;
  const bool callerOnly = s_callerOnly.load();
  if (!s_m7_started && !callerOnly) {
    s_m7_started = true;
    for (int i = 0; i < 2; i++) {
      try {
        std::thread(M7WorkerP).detach();
      } catch (...) {
        // Not retried: the caller drains whatever no worker claims.
      }
    }
  }
  uint32_t gen;
  {
    std::lock_guard<std::mutex> lk(s_m7_mx);
    s_m7_done = 0;
    gen = (uint32_t)++s_m7_gen;
    s_claim.store((uint64_t)gen << 32, std::memory_order_release);
  }
  if (!callerOnly) s_m7_cv.notify_all();
  int mine = M7Drain(gen);
  {
    std::unique_lock<std::mutex> lk(s_m7_mx);
    s_m7_done += mine;
    s_m7_cv_done.wait(lk, [&] { return s_m7_done >= n; });
    s_claim.store((uint64_t)gen << 32 | kClosed, std::memory_order_release);
  }
  s_m7n.store(0, std::memory_order_release);
}
