// Times the two launcher operations that run on the main thread with a
// whole ROM in memory:
//   - launcher_model_set_rom on 4 MiB and 64 MiB images with CRC-32,
//     SHA-256 and SHA-1 checks configured (the file is read and hashed
//     three ways);
//   - launcher_model_prepare_rom_patch with a 4 MiB BPS patch that rewrites
//     a 4 MiB ROM, applied again at every PLAY (read, apply, two SHA-1s,
//     the cache file written, flushed and renamed).
// Prints the median of the rounds in milliseconds. The files live in a
// scratch folder under /tmp that is removed at the end. "--portable" keeps
// the CPU's SHA instructions out, for comparison.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "tests/support/bps_builder.h"
#include "bench/launcher_clock.h"

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (auto &b : v) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
  return v;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

// A BPS patch that keeps the first and last KiB of the source and writes
// new bytes in between, so the patch is about as large as the ROM.
std::vector<uint8_t> make_bps(const std::vector<uint8_t> &src, std::vector<uint8_t> *target) {
  size_t q = 1024;
  std::vector<uint8_t> fresh = pattern(src.size() - 2 * q, 99);
  *target = src;
  memcpy(target->data() + q, fresh.data(), fresh.size());
  BpsBuilder b(src.size(), target->size());
  b.SourceRead(q);
  b.TargetRead(std::string(fresh.begin(), fresh.end()));
  b.Copy(2, q, (int64_t)(src.size() - q));
  return b.Finish(std::string(src.begin(), src.end()), std::string(target->begin(), target->end()));
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 9;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--portable")) nulvo_hash_use_cpu_sha(0);
    else rounds = atoi(argv[i]);
  }
  if (rounds < 1) rounds = 1;
  char dir[] = "/tmp/launcher_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  static LauncherModel model;
  int rc = 0;

  for (size_t mib : {4u, 64u}) {
    std::vector<uint8_t> rom = pattern(mib << 20, (uint32_t)mib);
    std::string path = std::string(dir) + "/rom.sfc";
    if (!write_file(path, rom)) return 1;
    static uint8_t sha256[1][32];
    uint8_t d[20];
    static char sha1[41];
    nulvo_sha256_compute(rom.data(), rom.size(), sha256[0]);
    nulvo_sha1_compute(rom.data(), rom.size(), d);
    nulvo_sha1_hex(d, sha1);
    static const char *sha1_list[1] = {sha1};
    LauncherProfile p;
    memset(&p, 0, sizeof(p));
    p.crc32 = nulvo_crc32_compute(rom.data(), rom.size()), p.crc32_check = 1;
    p.sha256_list = sha256, p.sha256_count = 1;
    p.sha1_list = sha1_list, p.sha1_count = 1;
    launcher_model_init(&model, nullptr, &p, nullptr);
    std::vector<double> t;
    for (int i = 0; i < rounds; i++) {
      double t0 = wall_ms();
      launcher_model_set_rom(&model, path.c_str());
      t.push_back(wall_ms() - t0);
    }
    if (!launcher_model_rom_verified(&model)) rc = 1;
    printf("[bench] set_rom %2zu MiB (read + CRC-32 + SHA-256 + SHA-1): %.1f ms (median of %d)%s\n", mib, median(t),
           rounds, rc ? " NOT VERIFIED" : "");
    unlink(path.c_str());
  }

  {
    std::vector<uint8_t> rom = pattern(4u << 20, 4), target;
    std::vector<uint8_t> patch = make_bps(rom, &target);
    std::string rom_path = std::string(dir) + "/rom.sfc", patch_path = std::string(dir) + "/big.bps";
    std::string cache = std::string(dir) + "/cache";
    mkdir(cache.c_str(), 0755);
    if (!write_file(rom_path, rom) || !write_file(patch_path, patch)) return 1;
    uint8_t d[20];
    static char sha1[41];
    nulvo_sha1_compute(rom.data(), rom.size(), d);
    nulvo_sha1_hex(d, sha1);
    static const char *sha1_list[1] = {sha1};
    LauncherProfile p;
    memset(&p, 0, sizeof(p));
    p.sha1_list = sha1_list, p.sha1_count = 1;
    p.rom_patch_feature = 1;
    p.rom_patch_texts[0] = cache.c_str();
    launcher_model_init(&model, nullptr, &p, rom_path.c_str());
    launcher_model_set_rom_patch(&model, patch_path.c_str());
    std::vector<double> t;
    for (int i = 0; i < rounds; i++) {
      double t0 = wall_ms();
      if (!launcher_model_prepare_rom_patch(&model)) {
        fprintf(stderr, "[bench] prepare failed: %s\n", model.rom_patch_status);
        rc = 1;
        break;
      }
      t.push_back(wall_ms() - t0);
    }
    if (!t.empty())
      printf("[bench] prepare_rom_patch, 4 MiB ROM, %.1f MiB BPS: %.1f ms (median of %d)\n",
             patch.size() / 1048576.0, median(t), rounds);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    if (system(cmd.c_str()) != 0) rc = 1;
  }
  return rc;
}
