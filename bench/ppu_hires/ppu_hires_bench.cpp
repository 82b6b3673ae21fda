// Four-times mode 7: wall-clock milliseconds of the flush of 224 queued
// lines at 256 and 384 columns, by the caller alone and with the two
// workers (best of five flushes; the queueing frame is not timed).
//   ppu_hires_bench [frames]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/ppu.h"

// Wall time rather than thread CPU time, because work done on the worker threads would not show in
// the caller's own CPU clock.
static double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void w(Ppu *p, uint8_t r, uint8_t v) { ppu_write(p, r, v); }
static void w16(Ppu *p, uint8_t r, uint16_t v) {
  w(p, r, v & 0xFF);
  w(p, r, v >> 8);
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 5;
  if (frames < 1) frames = 1;
  // The extra columns are split evenly between the sides: 384 gives 64 each, 256 gives none.
  for (int width : {256, 384}) {
    const int extra = (width - 256) / 2;
    double best[2] = {1e30, 1e30};
    for (int mode = 0; mode < 2; mode++) {
      Ppu *p = ppu_init();
      ppu_reset(p);
      // Mode 7 reads the tile map from the low byte and pixels from the high byte. The pixels run
      // from 1 to 250, never the transparent 0.
      for (int i = 0; i < 0x4000; i++)
        p->vram[i] = (uint16_t)((1 + ((i & 127) ^ (i >> 7)) % 15) | (1 + (i * 7) % 250) << 8);
      for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(i * 131 & 0x7FFF);
      w(p, 0x00, 0x0F);
      w(p, 0x05, 0x07);
      w(p, 0x2C, 0x01);
      // Matrix entries are 8.8 fixed point: 0x0180 is 1.5, 0x0040 is 0.25.
      w16(p, 0x1B, 0x0180);
      w16(p, 0x1C, 0x0040);
      w16(p, 0x1D, (uint16_t)-0x40);
      w16(p, 0x1E, 0x0180);
      std::vector<uint32_t> px((size_t)width * 240), hi((size_t)width * 4 * 960);
      PpuSetHiresMode7Buffer(p, hi.data(), (uint32_t)width * 4);
      PpuHiresForceCallerOnly(mode == 0);
      for (int f = 0; f < frames; f++) {
        PpuBeginDrawing(p, px.data(), (size_t)width * 4, kPpuRenderNew | kPpuRenderHiresM7);
        PpuSetExtraSpace(p, extra);
        for (int line = 0; line <= 223; line++) ppu_runLine(p, line);
        int queued = PpuHiresQueued();
        double t0 = now_ms();
        PpuHiresFlush(p);
        double t = now_ms() - t0;
        // A flush counts only if nearly all 224 lines were queued; a shorter queue would give a
        // flatteringly low time.
        if (queued == 223 || queued == 224) best[mode] = std::min(best[mode], t);
        ppu_runLine(p, 224);
      }
      PpuHiresForceCallerOnly(false);
      ppu_free(p);
    }
    printf("[hires-bench] width %d: flush of the frame's lines %.2f ms caller alone, %.2f ms with the workers (x%.2f)\n",
           width, best[0], best[1], best[0] / best[1]);
  }
  return 0;
}
