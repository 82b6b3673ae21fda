// Mod package figures. Each install and export runs in a child process so
// its peak resident size (ru_maxrss) is its own.
//   bench_mod_packages [scratch folder]
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_archive.h"
#include "mods/mod_export.h"
#include "mods/mod_inflate.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;

namespace {

// The same 64-digit hash goes into each manifest's target and into each initialise call, so the
// packages match game "g" without a ROM being read.
const char *kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Compressible data, about 3:1 like graphics packs.
std::vector<uint8_t> PackData(size_t n) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(7);
  // In each group of 64 bytes the first 40 repeat the 4 KiB block number, cut to 8 bits, and the
  // last 24 are random values from 0 to 31. Byte 8192 is 8192 / 4096 = 2, while byte 8232 (8192 +
  // 40) is random. The fixed seed gives the same data on every run.
  for (size_t i = 0; i < n; i++) b[i] = (i % 64 < 40) ? static_cast<uint8_t>(i / 4096) : static_cast<uint8_t>(rng() & 0x1F);
  return b;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &in) {
  // Window bits of -15 select a raw deflate stream with no zlib header or checksum, the form zip
  // members use. The inflateInit2 call in main must use the same value.
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for these settings, so it follows deflateInit2, and one
  // Z_FINISH call can then end the stream. The resize below cuts the buffer to the bytes produced.
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = in.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Write(const fs::path &p, const std::string &s) {
  // ofstream creates no folders, so the parents come first. The temporary stream closes at the end
  // of its statement, so a caller can ask for the file's size right away.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

std::string Manifest(const std::string &id) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"P\"\n\n[[target]]\ngame_id = \"g\"\n"
         "rom_sha256 = \"" + std::string(kSha) + "\"\n\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
}

// Runs fn in a child; prints its time and peak memory.
template <class Fn>
void Measure(const char *what, Fn fn) {
  // A child inherits unflushed stdio text and would print it a second time.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    const double t0 = now_s();
    const bool ok = fn();
    const double dt = now_s() - t0;
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB, so 1024 turns it into MiB.
    printf("%-44s %8.3f s  peak %6ld MiB  %s\n", what, dt, ru.ru_maxrss / 1024, ok ? "ok" : "FAILED");
    fflush(stdout);
    // _exit skips the exit handlers and static destructors copied from the parent. It flushes no
    // stdio either, hence the fflush before it.
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  // Waiting keeps the measured runs from overlapping and lets the export find the finished install
  // on disk.
  waitpid(pid, &st, 0);
}

}  // namespace

int main(int argc, char **argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_mod_packages";
  // Everything in the scratch folder is deleted here and again at the end, also when the folder
  // was named on the command line.
  fs::remove_all(dir);
  fs::create_directories(dir);

  // Inflate speed on a 64 MiB member.
  {
  // These buffers end with the enclosing block, before the first fork. Otherwise every child would
  // start with them mapped.
  const std::vector<uint8_t> raw = PackData(64u << 20);
  const std::vector<uint8_t> packed = Deflate(raw);
  std::vector<uint8_t> out;
  double t0 = now_s();
  const bool ok = Zorvane::inflate_deflate(packed.data(), packed.size(), raw.size(), &out) && out == raw;
  const double ours = now_s() - t0;
  std::vector<uint8_t> zout(raw.size());
  t0 = now_s();
  uLongf zlen = zout.size();
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef *>(packed.data());
  z.avail_in = packed.size();
  z.next_out = zout.data();
  z.avail_out = zlen;
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
  const double theirs = now_s() - t0;
  printf("inflate 64 MiB (%zu MiB deflated): %.1f MB/s (zlib %.1f MB/s) %s\n", packed.size() >> 20,
         raw.size() / ours / 1e6, raw.size() / theirs / 1e6, ok ? "ok" : "MISMATCH");
  }

  // Archives: a 64 MiB member, and 256 MiB in four members at the limit
  // (the manifest's bytes taken off the last one).
  auto make_archive = [&](const fs::path &src, const fs::path &archive, size_t total) {
    Write(src / "manifest.toml", Manifest("bench.big"));
    const size_t manifest = fs::file_size(src / "manifest.toml");
    // The members and the manifest add up to exactly total. For 256 MiB that gives three parts of
    // 64 MiB and a fourth that is shorter by the manifest's size.
    size_t left = total - manifest;
    for (int i = 0; left > 0; i++) {
      const size_t n = std::min<size_t>(left, 64u << 20);
      std::vector<uint8_t> d = PackData(n);
      std::ofstream(src / ("hdpack/part" + std::to_string(i) + ".bin"), std::ios::binary)
          .write(reinterpret_cast<const char *>(d.data()), d.size());
      left -= n;
    }
    // The cd makes the member names relative, so manifest.toml sits at the top of the archive.
    const std::string cmd = "cd '" + src.string() + "' && zip -q -r -1 '" + archive.string() + "' .";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "zip failed\n");
  };
  // make_archive writes its parts through a plain ofstream, so both hdpack folders must exist
  // beforehand.
  fs::create_directories(dir / "src64" / "hdpack");
  fs::create_directories(dir / "src256" / "hdpack");
  make_archive(dir / "src64", dir / "a64.snesmod", 64u << 20);
  make_archive(dir / "src256", dir / "a256.snesmod", 256u << 20);
  for (const char *name : {"a64", "a256"}) {
    const fs::path root = dir / (std::string("root-") + name) / "mods" / "preloaded";
    const std::string label = std::string("install ") + (name[1] == '6' ? "64 MiB" : "256 MiB (the limit)");
    Measure(label.c_str(), [&] {
      // The runtime's state ends with the child, but the installed files stay in root for a later
      // child to read.
      snes_mod_runtime_initialize_c(root.c_str(), "g", kSha);
      return snes_mod_runtime_launcher_provider_c()->install(nullptr, (dir / (std::string(name) + ".snesmod")).c_str()) == 1;
    });
  }
  Measure("export + digest of the 64 MiB package", [&] {
    // This is the root that the a64 install filled, so the run depends on that install. The id and
    // version asked for are the ones Manifest wrote.
    const fs::path root = dir / "root-a64" / "mods" / "preloaded";
    snes_mod_runtime_initialize_c(root.c_str(), "g", kSha);
    uint8_t *blob = nullptr;
    uint32_t len = 0;
    char digest[65], err[256];
    const int r = snes_mod_runtime_export_package_c("bench.big", "1.0", &blob, &len, digest, sizeof digest, err, sizeof err);
    snes_mod_runtime_free_blob_c(blob);
    return r == 1;
  });

  // Getters on a catalogue of 200 packages (the launcher asks every frame).
  const fs::path cat = dir / "catalogue" / "mods" / "preloaded";
  for (int i = 0; i < 200; i++) {
    const std::string id = "bench.p" + std::to_string(i);
    Write(cat / "packages" / id / "1.0" / "manifest.toml", Manifest(id));
  }
  snes_mod_runtime_initialize_c(cat.c_str(), "g", kSha);
  const ModLauncherProvider *mp = snes_mod_runtime_launcher_provider_c();
  ZoveveLauncherCModPackage rec;
  ZoveveLauncherCModFeature frec;
  double t0;
  const int rounds = 20;
  long calls = 0;
  t0 = now_s();
  for (int r = 0; r < rounds; r++) {
    const int n = mp->package_count(nullptr);
    // One index serves both getters because Manifest gives each package a single feature. 20
    // rounds over 200 packages make 20 * 200 * 2 = 8000 counted calls.
    for (int i = 0; i < n; i++, calls += 2) {
      mp->package_get(nullptr, i, &rec);
      mp->feature_get(nullptr, i, &frec);
    }
  }
  const double per = (now_s() - t0) / calls * 1e6;
  printf("getters on 200 packages: %.2f us per call (package_get and feature_get)\n", per);
  fs::remove_all(dir);
  return 0;
}
