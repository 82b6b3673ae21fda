// HD packs and post-effects:
//  - the lookup's cost per call for a cache hit and for a miss (hashing),
//  - lookups, cache misses and hits per frame on the BG mode 1 test ROM with
//    a 4000-tile pack (its own dumped tiles plus 3997 others),
//  - HdFx_Apply per frame at 342x224 and 1368x896 for each effect mix with
//    1 band (all on the caller) and 8, and the share of thread start-up,
//  - HdPack_Flush with 1, 4 and 16 sheets (the hitch it puts in a frame).
//   hdpack_bench [frames]
#include <pthread.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "enhance/hdfx.h"
#include "enhance/hdpack.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "tests/support/test_support.h"

namespace {

// Wall time from a clock that never steps back, so waiting for worker threads and file writes
// counts too.
double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The best of five runs of fn, in milliseconds.
template <class Fn>
double best_ms(Fn fn) {
  double best = 1e30;
  // State that fn captures carries over from one run to the next; callers that loop inside fn
  // divide the result by their own count.
  for (int i = 0; i < 5; i++) {
    double t0 = now_ms();
    fn();
    double t = now_ms() - t0;
    if (t < best) best = t;
  }
  return best;
}

bool run_frames(TestMachine *m, int frames) {
  uint64_t master = m->snes->masterClock;
  for (int seen = 0; seen < frames;) {
    if (m->cpu->stopped) return false;
    int c = interp816_runOpcode(m->cpu);
    // A cycle counts as 8 master clocks, and an opcode reporting 0 still adds 8, so the clock
    // moves on and the loop can end.
    master += (uint64_t)(c < 1 ? 1 : c) * 8;
    int before = m->snes->vPos;
    snes_sync_master_clock(m->snes, master);
    // Counts the crossing, not the position: 224 to 225 adds a frame, 225 to 226 does not.
    if (before <= 224 && m->snes->vPos > 224) {
      seen++;
      // The flag is set at each vertical blank, but the CPU is interrupted just when the program
      // has enabled NMI.
      m->snes->nmiFlag = 1;
      if (m->snes->nmiEnabled) m->cpu->nmi_wanted = 1;
    }
  }
  return true;
}

std::vector<uint32_t> buffer(256 * 240);

// Draws from the PPU state as it stands without stepping the CPU, so repeated calls measure the
// same scene.
void draw_frame(Ppu *p) {
  PpuBeginDrawing(p, buffer.data(), 256 * 4, kPpuRenderNew);
  PpuSetExtraSpace(p, 0);
  for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
}

// A pack folder with a 32x32 sheet at scale 4 and the given tile lines
// appended to `text`.
void write_pack(const std::string &dir, std::string text, int fillers) {
  // An 8x8 tile at scale 4 is 32x32 pixels, so this sheet holds exactly one tile, which the filler
  // lines share at 0 0.
  std::vector<uint32_t> px(32 * 32, 0xFF3366CCu);
  stbi_write_png((dir + "/fill.png").c_str(), 32, 32, 4, px.data(), 32 * 4);
  text += "scale 4\nimage fill.png\n";
  char line[96];
  for (int i = 0; i < fillers; i++) {
    // Multiplying by an odd constant modulo 2^64 keeps the made-up hashes distinct: i = 0 gives
    // 9e3779b97f4a7c15, i = 1 gives 3c6ef372fe94f82a.
    snprintf(line, sizeof(line), "tile 4 %016llx * 0 0\n", (unsigned long long)(0x9E3779B97F4A7C15ull * (i + 1)));
    text += line;
  }
  // The folder must exist by now; nothing here creates it.
  FILE *f = fopen((dir + "/hdpack.txt").c_str(), "w");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

void bench_lookup(const std::string &tmp) {
  HdPack_Reset();
  Ppu *p = ppu_init();
  uint32_t seed = 7;
  // The fixed seed gives the same VRAM on each run, and the upper 16 bits are taken because the
  // low bits of such a generator repeat quickly.
  for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)((seed = seed * 1664525u + 1013904223u) >> 16);
  const uint64_t t = HdPack_TileHash(p->vram, 0x1230, 4);
  char line[96];
  snprintf(line, sizeof(line), "scale 4\nimage fill.png\ntile 4 %016llx * 0 0\n", (unsigned long long)t);
  write_pack(tmp, line, 3999);
  HdPack_AddDir(tmp.c_str());
  HdTileQuery q = {};
  q.tileAddr = 0x1230;
  q.bpp = 4;
  HdTileHit hit;
  const int n = 2000000;
  volatile int sink = 0;
  // The query never changes here, so after the first call the answer comes from the cache.
  double hit_ms = best_ms([&] {
    for (int i = 0; i < n; i++) sink += HdPack_Lookup(nullptr, p, &q, &hit);
  });
  q.tileAddr = 0x2340;  // not in the pack: every new frame hashes it
  uint32_t frame = 1;
  double miss_ms = best_ms([&] {
    for (int i = 0; i < n / 10; i++) {
      // The serial runs on through all five runs, 1,000,000 calls in total, so no run meets a key
      // cached by an earlier one.
      q.frameSerial = frame++;
      sink += HdPack_Lookup(nullptr, p, &q, &hit);
    }
  });
  printf("[hdpack-bench] lookup: cache hit %.1f ns/call, miss (hashing 4 bpp) %.1f ns/call\n", hit_ms * 1e6 / n,
         miss_ms * 1e6 / (n / 10));
  ppu_free(p);
  HdPack_Reset();
}

void bench_rom(const std::string &tmp, int frames) {
  TestMachine m;
  const std::string rom = std::string(ZORVANE_TEST_ROM_DIR) + "/hd_mode1.sfc";
  // The 200 frames let the ROM put up its picture; after that the CPU is not run again.
  if (!test_machine_boot_file(&m, rom) || !run_frames(&m, 200)) {
    fprintf(stderr, "[hdpack-bench] cannot run %s\n", rom.c_str());
    return;
  }
  Ppu *p = m.snes->ppu;
  // Dump the ROM's tiles, then load them with 3997 others.
  HdPack_Reset();
  HdPack_SetDumpDir((tmp + "/dump").c_str());
  HdPack_Install(p);
  for (int f = 0; f < 3; f++) draw_frame(p);
  HdPack_Flush();
  // Kept across the reset because the filler count depends on it: 3 dumped tiles leave 3997
  // fillers for a pack of 4000.
  const int dumped = HdPack_Stats().dumped_tiles;
  HdPack_Reset();
  std::string text;
  {
    FILE *f = fopen((tmp + "/dump/hdpack.txt").c_str(), "r");
    char buf[512];
    while (f && fgets(buf, sizeof(buf), f)) text += buf;
    if (f) fclose(f);
  }
  for (const char *name : {"tiles_000.png"}) {
    std::string cmd = "cp '" + tmp + "/dump/" + name + "' '" + tmp + "/rom/'";
    if (system(("mkdir -p '" + tmp + "/rom' && " + cmd).c_str()) != 0) return;
  }
  write_pack(tmp + "/rom", text, 4000 - dumped);
  HdPack_AddDir((tmp + "/rom").c_str());
  HdPack_Install(p);
  // One untimed frame first, so loading and first-use work stay out of the figures.
  draw_frame(p);
  HdPackStats a = HdPack_Stats();
  double t0 = now_ms();
  for (int f = 0; f < frames; f++) draw_frame(p);
  double ms = (now_ms() - t0) / frames;
  HdPackStats b = HdPack_Stats();
  // The counters accumulate, so the difference of two snapshots is divided by the frames; 1000
  // lookups with 10 hashed make a hit rate of 0.99.
  const double lookups = (double)(b.lookups - a.lookups) / frames, misses = (double)(b.hashed - a.hashed) / frames;
  printf("[hdpack-bench] mode-1 ROM, %d-tile pack: %.0f lookups/frame, %.1f cache misses/frame, cache hit rate "
         "%.4f, tile hits %.0f/frame, frame %.3f ms with the lookup\n",
         HdPack_TileCount(), lookups, misses, 1.0 - misses / lookups, (double)(b.hits - a.hits) / frames, ms);
  // Null detaches the pack from the PPU, which leaves the plain cost of the same scene.
  PpuSetHdLookup(p, nullptr, nullptr);
  double plain = best_ms([&] {
    for (int f = 0; f < 20; f++) draw_frame(p);
  }) / 20;
  printf("[hdpack-bench] mode-1 ROM frame without the lookup %.3f ms\n", plain);
  test_machine_free(&m);
  HdPack_Reset();
}

bool all_on_caller(int) { return false; }

// An empty body, so that the measured time is thread creation and joining alone.
void *nothing(void *) { return nullptr; }

void bench_fx() {
  struct Mix {
    const char *name;
    std::vector<std::pair<const char *, float>> settings;
    bool emissive;
  };
  const Mix mixes[] = {{"tilt-shift", {{"tiltshift", 1}}, false},
                       {"bloom+emissive", {{"bloom", 1}}, true},
                       {"grading", {{"saturation", 1.3f}, {"contrast", 1.2f}, {"vignette", 0.5f}}, false},
                       {"all", {{"tiltshift", 1}, {"bloom", 1}, {"saturation", 1.3f}, {"contrast", 1.2f}, {"vignette", 0.5f}}, true}};
  // Creating and joining the seven workers of one pass.
  const double spawn = best_ms([] {
    for (int r = 0; r < 100; r++) {
      pthread_t t[7];
      for (auto &x : t) pthread_create(&x, nullptr, nothing, nullptr);
      for (auto &x : t) pthread_join(x, nullptr);
    }
  }) / 100;
  for (auto [w, h] : {std::pair{342, 224}, std::pair{1368, 896}}) {
    std::vector<uint32_t> frame((size_t)w * h), em((size_t)w * h);
    uint32_t s = 1;
    for (auto &p : frame) p = 0xFF000000u | ((s = s * 1664525u + 1013904223u) >> 8);
    // Lights the top 8 rows of each 64: rows 0 to 7, 64 to 71 and so on.
    for (size_t i = 0; i < em.size(); i++) em[i] = (i / w) % 64 < 8 ? 0xFFFFC040u : 0;
    for (const Mix &m : mixes) {
      // The parameters are shared, so without this reset a mix would inherit the effects of the
      // one before.
      HdFx_Defaults(HdFx_Params());
      for (auto [n, v] : m.settings) HdFx_Set(HdFx_Params(), n, v);
      double ms[2];
      for (int b = 0; b < 2; b++) {
        HdFx_SetThreadGate(b == 0 ? all_on_caller : nullptr);
        // Copied outside the timed part; the passes then work in place, each on the output of the
        // last.
        std::vector<uint32_t> work = frame;
        ms[b] = best_ms([&] {
          for (int r = 0; r < 5; r++) HdFx_Apply(work.data(), w, h, w, m.emissive ? em.data() : nullptr, w);
        }) / 5;
      }
      const int passes = m.emissive ? 3 : 2;  // downsamples and the per-pixel pass
      // Start-up share: with 0.1 ms per spawn, 3 passes and 3 ms in total it prints 10%.
      printf("[hdpack-bench] fx %4dx%-4d %-15s 1 band %7.3f ms  8 bands %7.3f ms  thread start-up %4.1f%%\n", w, h,
             m.name, ms[0], ms[1], 100.0 * spawn * passes / ms[1]);
    }
  }
  HdFx_SetThreadGate(nullptr);
  HdFx_Defaults(HdFx_Params());
}

void bench_flush(const std::string &tmp) {
  Ppu *p = ppu_init();
  for (int sheets : {1, 4, 16}) {
    HdPack_Reset();
    const std::string dir = tmp + "/flush" + std::to_string(sheets);
    HdPack_SetDumpDir(dir.c_str());
    HdTileQuery q = {};
    q.bpp = 2;
    HdTileHit hit;
    int n = 0;
    // A new tile each call at its own cache key; the frame stays below 61,
    // so the lookup never flushes by itself.
    auto add = [&] {
      // Addresses repeat after 4096 tiles, where the serial steps up: n = 4096 is address 0 again,
      // but in frame 1.
      q.tileAddr = (uint16_t)((n * 8) & 0x7FFF);
      q.frameSerial = (uint32_t)(n / 4096);
      // The two words spell out n, so each tile has new content, and the set top bit keeps tile 0
      // from being blank.
      p->vram[q.tileAddr] = (uint16_t)n;
      p->vram[q.tileAddr + 1] = (uint16_t)(n >> 16 | 0x8000);
      n++;
      HdPack_Lookup(nullptr, p, &q, &hit);
    };
    while (n < sheets * 1024 - 10) add();
    // The fill stops 10 tiles short and the five runs add one each, so a single sheet ends at 1019
    // tiles and no run spills into another.
    double best = 1e30;
    for (int i = 0; i < 5; i++) {
      // Gives each flush something new to write.
      add();
      double t0 = now_ms();
      fflush(stderr);
      HdPack_Flush();
      best = std::min(best, now_ms() - t0);
    }
    printf("[hdpack-bench] flush with %2d sheet(s) (%d tiles): %.2f ms\n", HdPack_Stats().dump_sheets, n, best);
  }
  ppu_free(p);
  HdPack_Reset();
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 300;
  // Text that is not a number reads as 0 and becomes 1, which keeps the per-frame divisions valid.
  if (frames < 1) frames = 1;
  const std::string tmp = test_temp_dir("hdpack_bench");
  bench_lookup(tmp);
  bench_rom(tmp, frames);
  bench_fx();
  bench_flush(tmp);
  test_remove_tree(tmp);
  return 0;
}
