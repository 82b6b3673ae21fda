// Colour-correction table: milliseconds to build each kind, and nanoseconds
// per pixel to map a 256x224 and a 1024x896 frame through it (best of five).
//   color_lut_bench [frames per batch]
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "bench/ppu/bench_clock.h"
#include "machine/color_lut.h"

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 100;
  if (frames < 1) frames = 1;
  for (int kind = 1; kind <= 3; kind++) {
    double best = 1e30;
    for (int b = 0; b < 5; b++) {
      double t0 = thread_us();
      if (snes_color_lut_setup_kind(kind) != 1) return 1;
      best = std::min(best, thread_us() - t0);
    }
    printf("build %-9s %8.3f ms\n", snes_color_lut_kind_name(kind), best / 1000.0);
  }
  snes_color_lut_setup_kind(1);
  const int sizes[2][2] = {{256, 224}, {1024, 896}};
  for (auto &sz : sizes) {
    size_t n = (size_t)sz[0] * sz[1];
    std::vector<uint32_t> src(n), dst(n);
    uint32_t seed = 7;
    for (auto &p : src) p = (seed = seed * 1103515245u + 12345u);
    double best = 1e30;
    for (int b = 0; b < 5; b++) {
      double t0 = thread_us();
      for (int f = 0; f < frames; f++) snes_color_lut_map(src.data(), dst.data(), n);
      best = std::min(best, thread_us() - t0);
    }
    printf("map %4dx%-4d %8.3f ns/pixel (%u)\n", sz[0], sz[1], best * 1000.0 / ((double)n * frames), dst[n / 2] & 0xFF);
  }
  return 0;
}
