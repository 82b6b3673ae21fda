// The shadow tilemap's per-frame tracker with history retained on both
// layers: microseconds per WsShadowFrame call while the scene scrolls one
// tile row every other frame (best of five batches of this thread's CPU
// time).
//   ws_shadow_bench [frames per batch]
#include <cstdio>
#include <cstdlib>

#include "bench/ppu/bench_clock.h"
#include "machine/ppu.h"
#include "machine/ws_shadow.h"

static void scene(Ppu *p, int shift) {
  for (int layer = 0; layer < 2; layer++)
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) {
        int sr = r + shift;
        bool on = c < 24 - sr % 20;
        p->vram[0x1000 + layer * 0x400 + r * 32 + c] = on ? (uint16_t)(0x0400 | ((sr * 7 + c) & 0x1FF)) : 0;
      }
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 2000;
  if (frames < 1) frames = 1;
  Ppu *p = ppu_init();
  ppu_reset(p);
  p->bgsc[0] = 0x10;
  p->bgsc[1] = 0x14;
  for (int layer = 0; layer < 2; layer++) {
    WsShadowSetRetainHistory(layer, true);
    WsShadowSetWestKeep(layer, 16);
  }
  int n = 0;
  double us = best_of_five_us(
      [&](int count) {
        for (int f = 0; f < count; f++, n++) {
          scene(p, (n >> 1) & 1);
          for (int layer = 0; layer < 2; layer++) WsShadowSetWorld(layer, 2048 + 8 * (n & 63), 0);
          WsShadowFrame(p);
        }
      },
      frames);
  // The scene set-up is part of each frame; measure it alone to subtract.
  double setup = best_of_five_us(
      [&](int count) {
        for (int f = 0; f < count; f++, n++) scene(p, (n >> 1) & 1);
      },
      frames);
  printf("WsShadowFrame, history on both layers: %.2f us per frame\n", us - setup);
  ppu_free(p);
  return 0;
}
