// Language pack benchmark:
//   - QovTextBuildPack on the synthetic pair: ms per build and the peak of
//     the heap it takes (every operator new and malloc-free pair counted);
//     with QOV_REAL_ROM, QOV_REAL_EU_ROM and QOV_REAL_STRUCTURE set, the
//     same for the real ROMs;
//   - the frame step that applies a switch on the running machine: the
//     first one (which builds the pack) and later ones (the pack cached);
//   - the resolvers' rescan of languages/ holding 10 ROMs of 2 MiB.
//   bench_i18n [builds]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "game/qov_i18n.h"
#include "game/qov_text_pack.h"
#include "host/host_paths.h"
#include "machine/snes.h"
#include "mods/mod_state.h"
#include "tools/qov_synth/qov_image.h"

namespace fs = std::filesystem;

// Bytes currently held through operator new, and the highest value that total has reached since
// g_peak was last set.
static std::atomic<long long> g_live{0}, g_peak{0};
// The add returns the new total, so each thread compares its own result with the peak. A failed
// exchange reloads p, and the loop ends once v is stored or another thread has stored something at
// least as high.
static void Note(long long d) {
  long long v = g_live += d;
  long long p = g_peak.load();
  while (v > p && !g_peak.compare_exchange_weak(p, v)) {
  }
}
// Puts a 16-byte header holding the size in front of each block, so that delete can subtract the
// right amount. Sixteen bytes also keep the alignment malloc gave. A request for 100 bytes
// allocates 116 and counts 100.
void *operator new(size_t n) {
  void *p = malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *(size_t *)p = n;
  Note((long long)n);
  return (char *)p + 16;
}
// Must undo exactly what operator new did: step back to the header, read the size while the block
// is still valid, then free from the true start.
void operator delete(void *p) noexcept {
  if (!p) return;
  char *b = (char *)p - 16;
  Note(-(long long)*(size_t *)b);
  free(b);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }

static double now_s(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static std::vector<uint8_t> ReadFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
static void WriteBytes(const fs::path &p, const std::vector<uint8_t> &b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

// Reports the fastest and mean build time, and the largest heap growth over a single build. The
// images are loaded by the caller, so their memory is part of the baseline and not of the result.
static void BuildBench(const char *what, const std::vector<uint8_t> &us, const std::vector<uint8_t> &eu,
                       const std::string &structure, int builds) {
  double best = 1e9, total = 0;
  long long peak = 0;
  for (int i = 0; i < builds; i++) {
    long long base = g_live.load();
    // Restarting the peak at the current total isolates this build: with 6 MiB live before it and
    // a peak of 9 MiB, it is charged 3 MiB.
    g_peak = base;
    double t0 = now_s();
    LanguagePack *p = QovTextBuildPack(us.data(), us.size(), eu.data(), eu.size(), structure.c_str());
    double t = now_s() - t0;
    if (!p) {
      printf("%s: no pack\n", what);
      return;
    }
    peak = std::max(peak, g_peak.load() - base);
    // Freed after the clock and the peak have been read, so the release is not timed and the next
    // round's baseline does not include this pack.
    QovTextFreePack(p);
    best = std::min(best, t);
    total += t;
  }
  printf("%s: build %.2f ms best, %.2f ms mean over %d; peak heap %.2f MiB\n", what, best * 1e3,
         total / builds * 1e3, builds, peak / 1048576.0);
}

int main(int argc, char **argv) {
  int builds = argc > 1 ? atoi(argv[1]) : 20;
  // atoi gives 0 for text that is not a number; at least one build keeps the mean from dividing by
  // zero.
  if (builds < 1) builds = 1;
  std::vector<uint8_t> prog = ReadFile(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc");
  qovsynth::Options o = qovsynth::DefaultOptions();
  std::vector<uint8_t> us = qovsynth::BuildImage(prog, o);
  o.language = 1;
  std::vector<uint8_t> eu = qovsynth::BuildImage(prog, o);
  // ReadFile returns an empty vector for a file it can't open. This check has to stay ahead of the
  // freopen below, or its message would go to /dev/null.
  if (us.empty() || eu.empty()) {
    fprintf(stderr, "bench_i18n: no synthetic images (build rom_qov_synth)\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("bench_i18n_" + std::to_string(getpid()));
  fs::create_directories(dir / "bin" / "i18n");
  std::string structure = (dir / "bin" / "i18n" / "structure.txt").string();
  {
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a build reads it.
    std::ofstream(structure, std::ios::binary) << qovsynth::StructureFile(qovsynth::DefaultText(0));
  }
  freopen("/dev/null", "w", stderr);  // the builds' lines
  BuildBench("synthetic pair (2 MiB + 2 MiB)", us, eu, structure, builds);
  const char *ru = getenv("QOV_REAL_ROM"), *re = getenv("QOV_REAL_EU_ROM"), *rs = getenv("QOV_REAL_STRUCTURE");
  if (ru && re && rs) {
    std::vector<uint8_t> a = ReadFile(ru), b = ReadFile(re);
    // Drops a 512-byte header in front of the ROM data, recognised by the remainder: 2,097,664
    // bytes is 64 x 32768 + 512, so the first 512 go.
    if (a.size() % 32768 == 512) a.erase(a.begin(), a.begin() + 512);
    if (b.size() % 32768 == 512) b.erase(b.begin(), b.begin() + 512);
    BuildBench("real ROMs", a, b, rs, std::max(1, builds / 4));
  } else {
    printf("real ROMs: not measured (QOV_REAL_ROM, QOV_REAL_EU_ROM, QOV_REAL_STRUCTURE not all set)\n");
  }

  // The switching frame on a running machine.
  zorvane_set_exe_path((dir / "bin" / "myrrak-zoveve").c_str());
  WriteBytes(dir / "bin" / "languages" / "es.sfc", eu);
  // Static because registration takes its address and the machine runs long after this statement.
  static RtlGameInfo info = GameRtlInfo("bench_i18n");
  RtlRegisterGame(&info);
  GameSessionReset();
  if (!SnesInit(us.data(), (int32_t)us.size())) {
    printf("machine did not start\n");
    return 1;
  }
  QovI18nResetForTest();
  QovI18nAvailable("es");  // discovery outside the timing
  QovI18nSetLanguage("es");
  double t0 = now_s();
  QovI18nFrame();
  double first = now_s() - t0;
  double later = 0;
  const int rounds = 50;
  for (int i = 0; i < rounds; i++) {
    // Going back to the original text first makes the timed frame a real switch each round; this
    // frame itself is not timed.
    QovI18nSetLanguage("original");
    QovI18nFrame();
    QovI18nSetLanguage("es");
    t0 = now_s();
    QovI18nFrame();
    later += now_s() - t0;
  }
  printf("switching frame: first (building) %.2f ms, later (cached) %.3f ms mean over %d; applied %s\n", first * 1e3,
         later / rounds * 1e3, rounds, QovI18nLanguage());

  // The resolvers' rescan: 10 ROMs in languages/.
  fs::remove_all(dir / "bin" / "languages");
  for (int i = 0; i < 10; i++) {
    qovsynth::Options e = qovsynth::DefaultOptions();
    // Cycles through languages 1 to 4, so file 5 gets language 2.
    e.language = 1 + i % 4;
    WriteBytes(dir / "bin" / "languages" / ("rom" + std::to_string(i) + ".sfc"), qovsynth::BuildImage(prog, e));
  }
  ModResourceResolver es = Zorvane::find_resource_resolver(Zorvane::resolver_key("qov.languages", "language", "rom_es"));
  char buf[1024];
  const int scans = 200;
  double scan = 0;
  int found = 0;
  for (int i = 0; i < scans; i++) {
    QovI18nResetForTest();  // forgets the resolvers' table: the next call scans
    t0 = now_s();
    // A resolver that was not found adds 0, so the found count printed at the end shows whether
    // the scans did any work.
    found += es && es(buf, sizeof buf);
    scan += now_s() - t0;
  }
  printf("resolver rescan of 10 ROMs: %.3f ms mean over %d (found %d/%d)\n", scan / scans * 1e3, scans, found, scans);
  fs::remove_all(dir);
  return 0;
}
