// SuperFX figures:
//  1. GSU steps per second in a loop that runs from the cache with CLSR set.
//  2. PLOT pixels per second at 4 bpp, the pixel-cache flushes included.
//  3. The public fill-poly demos through romrun, unpaced (frames per
//     second); the folder is given as the first argument or found as
//     ../shared/testroms from the working directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/coproc/romrun_fps.h"
#include "coproc/superfx.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `code` (placed at $00:8000) under CLSR; returns steps per second.
double steps_per_second(const std::vector<uint8_t> &code, uint16_t start, uint64_t *instructions) {
  std::vector<uint8_t> rom(0x80000, 0x01), ram(0x10000);
  std::copy(code.begin(), code.end(), rom.begin());
  SuperFx *c = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  superfx_cpu_write_io(c, 0x3039, 1);
  superfx_cpu_write_io(c, 0x303A, 0x19);
  superfx_cpu_write_io(c, 0x301E, (uint8_t)start);
  superfx_cpu_write_io(c, 0x301F, (uint8_t)(start >> 8));
  auto t0 = std::chrono::steady_clock::now();
  uint64_t clock = 0;
  for (int i = 0; i < 600; i++) superfx_sync(c, clock += 357368);
  double s = seconds_since(t0);
  *instructions = c->instructions;
  superfx_destroy(c);
  return (double)*instructions / s;
}

}  // namespace

int main(int argc, char **argv) {
  // 1. CACHE; loop: INC R1; ADD R1 (R0 += R1); BRA loop; NOP — all in one
  //    cache line after the first pass.
  uint64_t n = 0;
  double sps = steps_per_second({0x02, 0xD1, 0x51, 0x05, 0xFC, 0x01}, 0x8000, &n);
  printf("GSU steps per second (cache-resident loop, CLSR set): %.1f M (%llu steps)\n", sps / 1e6,
         (unsigned long long)n);
  // 2. CACHE; IBT R0,#5; COLOR; loop: PLOT; BRA loop; NOP. R1 moves on
  //    and wraps, R2 stays, so every eighth pixel flushes a full row segment.
  std::vector<uint8_t> plot = {0x02, 0xA0, 0x05, 0x4E, 0x4C, 0x05, 0xFD, 0x01};
  std::vector<uint8_t> rom(0x80000, 0x01), ram(0x10000);
  std::copy(plot.begin(), plot.end(), rom.begin());
  SuperFx *c = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  superfx_cpu_write_io(c, 0x3039, 1);
  superfx_cpu_write_io(c, 0x303A, 0x19);
  superfx_cpu_write_io(c, 0x301E, 0x00);
  superfx_cpu_write_io(c, 0x301F, 0x80);
  auto t0 = std::chrono::steady_clock::now();
  uint64_t clock = 0;
  for (int i = 0; i < 600; i++) superfx_sync(c, clock += 357368);
  double s = seconds_since(t0);
  uint64_t pixels = c->instructions / 3;  // PLOT, BRA and the NOP of its delay slot
  printf("PLOT pixels per second (4 bpp, flushes included): %.1f M (%llu RAM writes)\n", pixels / s / 1e6,
         (unsigned long long)c->ramWrites);
  superfx_destroy(c);
  // 3. The fill-poly demos.
  std::string dir = argc > 1 ? argv[1] : "../shared/testroms";
  for (const char *bpp : {"2BPP", "4BPP", "8BPP"})
    for (const char *size : {"256x128", "256x160", "256x192"}) {
      std::string rom = dir + "/CHIP/GSU/" + bpp + "/FillPoly/" + size + "/GSU" + bpp + size + "FillPoly.sfc";
      double fps = romrun_fps(rom);
      if (fps > 0) printf("romrun fill-poly %s %s: %.0f fps unpaced\n", bpp, size, fps);
      else printf("romrun fill-poly %s %s: not run (%s missing?)\n", bpp, size, rom.c_str());
    }
  return 0;
}
