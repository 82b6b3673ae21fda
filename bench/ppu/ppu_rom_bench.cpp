// Frame time of the line renderer on the public mode-7 demos (mode 7 with
// sprites on top). Each ROM runs on the interpreter for its warm-up frames;
// then the PPU as the ROM left it draws frames of 225 lines at width 256.
// Prints microseconds per frame, best of five batches of this thread's CPU
// time, and how many lines carried sprites.
//   ppu_rom_bench [frames per batch] [rom ...]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ppu/bench_clock.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "tests/support/test_support.h"

// Runs the interpreter until `frames` vertical blanks have started.
static bool run_frames(TestMachine *m, int frames) {
  uint64_t master = m->snes->masterClock;
  for (int seen = 0; seen < frames;) {
    if (m->cpu->stopped) return false;
    int c = interp816_runOpcode(m->cpu);
    master += (uint64_t)(c < 1 ? 1 : c) * 8;
    int before = m->snes->vPos;
    snes_sync_master_clock(m->snes, master);
    if (before <= 224 && m->snes->vPos > 224) {
      seen++;
      m->snes->nmiFlag = 1;
      if (m->snes->nmiEnabled) m->cpu->nmi_wanted = 1;
    }
  }
  return true;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 500;
  if (frames < 1) frames = 1;
  std::vector<std::string> roms;
  for (int i = 2; i < argc; i++) roms.push_back(argv[i]);
  if (roms.empty())
    for (const char *n : {"StarWars", "Perspective", "RotZoom"})
      roms.push_back(std::string(ZORVANE_SHARED_TESTROMS) + "/PPU/Mode7/" + n + "/" + n + ".sfc");
  static std::vector<uint32_t> buffer(256 * 240);
  int rc = 0;
  for (const std::string &rom : roms) {
    TestMachine m;
    if (!test_machine_boot_file(&m, rom) || !run_frames(&m, 300)) {
      fprintf(stderr, "[ppu-rom-bench] cannot run %s\n", rom.c_str());
      test_machine_free(&m);
      rc = 1;
      continue;
    }
    Ppu *p = m.snes->ppu;
    int sprite_lines = 0;
    auto run = [&](int n) {
      for (int f = 0; f < n; f++) {
        PpuBeginDrawing(p, buffer.data(), 256 * 4, kPpuRenderNew);
        PpuSetExtraSpace(p, 0);
        sprite_lines = 0;
        for (int line = 0; line <= 224; line++) {
          ppu_runLine(p, line);
          sprite_lines += p->lineHasSprites;
        }
      }
    };
    run(20);
    double us = best_of_five_us(run, frames);
    size_t slash = rom.find_last_of('/');
    printf("[ppu-rom-bench] %-16s mode %d  frame %7.1f us  lines with sprites %3d\n",
           rom.c_str() + (slash == std::string::npos ? 0 : slash + 1), p->bgmode & 7, us, sprite_lines);
    test_machine_free(&m);
  }
  return rc;
}
