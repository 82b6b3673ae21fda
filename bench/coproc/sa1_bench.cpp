// SA-1 figures:
//  1. SA-1 instructions per second on a busy loop in ROM with I-RAM data,
//     through the chip's own bus and clocking (sa1_sync).
//  2. The cost of a chip held in reset: one frame of master clocks through
//     sa1_sync, against a plain frame of the runtime's CPU-bound test ROM
//     (romrun's unpaced frame rate).
//  3. The SA-1 suite ROM through romrun, unpaced, with both CPUs busy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "runtime/interp816.h"

namespace {

const uint64_t kFrameClocks = 357368;

// The fps romrun reports for a ROM, or 0.
double romrun_fps(const char *rom, const char *frames) {
  std::string cmd = std::string(ZORVANE_BINARY_DIR) + "/bin/romrun --frames " + frames + " " + ZORVANE_TEST_ROM_DIR +
                    "/" + rom + ".sfc 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  double fps = 0;
  while (fgets(line, sizeof line, p)) {
    if (!strncmp(line, "frames=", 7)) sscanf(line, "frames=%*u fps=%lf", &fps);
    if (!strncmp(line, "[romrun]", 8) || !strncmp(line, "frames=", 7)) printf("  %s: %s", rom, line);
  }
  pclose(p);
  return fps;
}

}  // namespace

int main(int argc, char **argv) {
  long frames = argc > 1 ? atol(argv[1]) : 600;
  std::vector<uint8_t> rom(0x100000, 0), bw(0x2000, 0);
  // $8000: SEP #$20; LDA #$FF; STA $222A (CIWP); REP #$30
  // loop: LDA $10; CLC; ADC #$0001; STA $10; INX; LDA $0200,X; BRA loop
  const uint8_t code[] = {0xE2, 0x20, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xC2, 0x30, 0xA5, 0x10, 0x18,
                          0x69, 0x01, 0x00, 0x85, 0x10, 0xE8, 0xBD, 0x00, 0x02, 0x80, 0xF2};
  memcpy(rom.data(), code, sizeof code);
  Sa1 *c = sa1_create(rom.data(), (uint32_t)rom.size(), bw.data(), (uint32_t)bw.size());
  if (!c) return 1;
  sa1_cpu_write(c, 0, 0x2203, 0x00);
  sa1_cpu_write(c, 0, 0x2204, 0x80);
  sa1_cpu_write(c, 0, 0x2200, 0x00);
  uint64_t t0 = zorvane_host_now_ns();
  sa1_sync(c, kFrameClocks * (uint64_t)frames);
  uint64_t t1 = zorvane_host_now_ns();
  double secs = (double)(t1 - t0) / 1e9;
  uint64_t n = sa1_instructions_executed(c);
  printf("sa1 busy loop: %llu instructions in %.3f s = %.1f million instructions/s (%.0f frames of SA-1 time)\n",
         (unsigned long long)n, secs, (double)n / secs / 1e6, (double)frames);
  sa1_destroy(c);

  // A held chip, synced as the runtime syncs it: after every S-CPU
  // instruction, about 9000 a frame.
  c = sa1_create(rom.data(), (uint32_t)rom.size(), bw.data(), (uint32_t)bw.size());
  const long held_frames = 2000, syncs = 9000;
  t0 = zorvane_host_now_ns();
  for (long f = 0; f < held_frames; f++)
    for (long s = 1; s <= syncs; s++) sa1_sync(c, (uint64_t)f * kFrameClocks + (uint64_t)s * kFrameClocks / syncs);
  t1 = zorvane_host_now_ns();
  double held_ns = (double)(t1 - t0) / (double)held_frames;
  sa1_destroy(c);
  double plain_fps = romrun_fps("runtime_bench", "3000");
  double plain_ns = plain_fps > 0 ? 1e9 / plain_fps : 0;
  printf("sa1 held in reset: %.0f ns a frame in %ld syncs; a plain frame of runtime_bench: %.0f ns; share %.2f%%\n",
         held_ns, syncs, plain_ns, plain_ns > 0 ? 100.0 * held_ns / plain_ns : 0.0);

  // The same CPU-bound ROM as an SA-1 board whose chip is never started:
  // the whole board's cost (routing, syncs) on top of the plain frame.
  std::string src = std::string(ZORVANE_TEST_ROM_DIR) + "/runtime_bench.sfc";
  FILE *f = fopen(src.c_str(), "rb");
  std::vector<uint8_t> img(0x8000);
  if (!f || fread(img.data(), 1, img.size(), f) != img.size()) return 1;
  fclose(f);
  img[0x7FD5] = 0x23;
  img[0x7FD6] = 0x35;
  std::string held_rom = std::string(ZORVANE_TEST_ROM_DIR) + "/runtime_bench_sa1_held.sfc";
  f = fopen(held_rom.c_str(), "wb");
  if (!f || fwrite(img.data(), 1, img.size(), f) != img.size()) return 1;
  fclose(f);
  double board_fps = romrun_fps("runtime_bench_sa1_held", "3000");
  printf("runtime_bench on an SA-1 board, chip held: %.1f frames/s against %.1f plain (%.1f%% more time a frame)\n",
         board_fps, plain_fps, board_fps > 0 ? 100.0 * (plain_fps / board_fps - 1.0) : 0.0);

  double suite_fps = romrun_fps("sa1_suite", "3000");
  printf("sa1 suite through romrun, unpaced, both CPUs busy: %.1f frames/s\n", suite_fps);
  return suite_fps > 0 && plain_fps > 0 ? 0 : 1;
}
