// CX4 figures:
//  1. CX4 cycles (and instructions) per second in a loop that reads the
//     data ROM every third instruction, with the RDROM statistics kept.
//  2. The same loop with the statistics off: the difference is their cost.
//  3. The suite ROM through romrun, unpaced (frames per second).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/coproc/romrun_fps.h"
#include "coproc/cx4.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Figure {
  double cyclesPerSecond, instructionsPerSecond;
  uint64_t hits;
};

// Ten seconds of machine time, as 600 frames of 357,368 master clocks.
Figure run_loop(bool statistics) {
  std::vector<uint8_t> rom(0x20000, 0);
  // r0 += 1; ROM data = data ROM[A]; A = A + ROM data; back to 0.
  const uint16_t prog[] = {0x6060, 0x8401, 0xE060, 0x7000, 0x8008, 0xE061, 0x0800};
  for (size_t i = 0; i < sizeof prog / 2; i++) {
    rom[0x8000 + 2 * i] = (uint8_t)prog[i];
    rom[0x8000 + 2 * i + 1] = (uint8_t)(prog[i] >> 8);
  }
  Cx4 *c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  cx4_load_firmware(c, nullptr);
  cx4_set_rdrom_statistics(c, statistics ? 1 : 0);
  cx4_write(c, 0x7F52, 0);
  cx4_write(c, 0x7F49, 0x00);
  cx4_write(c, 0x7F4A, 0x80);
  cx4_write(c, 0x7F4B, 0x01);
  cx4_write(c, 0x7F4F, 0);
  uint64_t clock = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 600; i++) cx4_sync(c, clock += 357368);
  double s = seconds_since(t0);
  double cycles = (double)clock * 20000000.0 / 21477272.0;
  Figure f{cycles / s, (double)cx4_instructions_executed(c) / s, cx4_rdrom_hits(c)};
  cx4_destroy(c);
  return f;
}

}  // namespace

int main() {
  Figure on = run_loop(true), off = run_loop(false);
  on = run_loop(true);  // the first run warms the caches
  printf("CX4 cycles per second (RDROM loop, statistics on):  %.1f M (%.1f M instructions/s, %llu RDROM)\n",
         on.cyclesPerSecond / 1e6, on.instructionsPerSecond / 1e6, (unsigned long long)on.hits);
  printf("CX4 cycles per second (RDROM loop, statistics off): %.1f M (%.1f M instructions/s)\n",
         off.cyclesPerSecond / 1e6, off.instructionsPerSecond / 1e6);
  printf("RDROM statistics cost: the loop runs %.1f %% slower with them\n",
         100.0 * (off.instructionsPerSecond / on.instructionsPerSecond - 1.0));
  double fps = romrun_fps(std::string(ZORVANE_TEST_ROM_DIR) + "/cx4_suite.sfc");
  printf("CX4 suite ROM through romrun, unpaced: %.0f fps\n", fps);
  return 0;
}
