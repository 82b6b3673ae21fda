// Generates a mods root of 200 packages of 10 features each (an integer
// option per feature, half of them on, a plugin on the first feature of each
// package) with its state.toml, then times initialisation on it, one validation, a commit
// against a 4 MiB ROM (read, SHA-256, validation, state.toml written and
// synced), and the input filter, frame tick and APU-write filter with 8
// hooks each. The hook walks are checked to allocate nothing. Then one big
// package: initialisation with 80 000 options on one feature, and
// initialisation plus a commit with 20 000 enabled features of one resource each.
//   bench_mods [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "host/sha256.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

// Counts every allocation made through the operator new below, from any thread. main compares two
// readings around the hook loops.
static std::atomic<long> g_allocations;
void *operator new(size_t n) {
  g_allocations++;
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // asks for one byte.
  if (void *p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must hand the block to free, because operator new above takes it from malloc and the
// compiler may call either the plain or the sized delete.
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

static double now_s(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Volatile, so the compiler has to carry out the writes to it. Without such a visible effect it
// could drop work whose result nobody uses.
static volatile uint32_t g_sink;
// Each N makes a function of its own, so register_hooks can hand over eight different pointers for
// each kind of hook.
template <int N>
uint32_t filter(uint32_t w) { return w + N; }
template <int N>
void tick() { g_sink = g_sink + N; }
// The sum is computed as int and does not wrap at 16 bits. For the addresses main sends it reaches
// at most 0x2143 + 0xFF + 7 = 0x2249, so each hook returns 0 and claims no write.
template <int N>
int apu(uint16_t a, uint8_t v) { return (a + v + N) == 0x10000; }
static void activation() {}

// The comma folds expand in order of N. With 0 to 7 they register eight input filters, then eight
// frame callbacks, then eight APU-write callbacks.
template <int... N>
static void register_hooks(std::integer_sequence<int, N...>) {
  (snes_mod_register_input_filter(filter<N>), ...);
  (snes_mod_register_frame_callback(tick<N>), ...);
  (snes_mod_register_apu_write_callback(apu<N>), ...);
}

static void write_text(const fs::path &p, const std::string &s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5;
  // rounds is a divisor below, and atoi gives 0 for text that is not a number.
  if (rounds < 1) rounds = 1;
  char tmpl[] = "/tmp/bench_mods_XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl must be a writable array and dir may be built from
  // it only afterwards.
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl, root = dir / "mods/preloaded", rom_path = dir / "rom.sfc";

  std::vector<uint8_t> rom(4u << 20);
  uint32_t x = 1;
  // Each byte is the top byte of the updated 32-bit state, so the ROM and its hash are the same on
  // every run. The first state is 1664525 + 1013904223 = 1015568748, which gives byte 60.
  for (auto &b : rom) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
  std::ofstream(rom_path, std::ios::binary).write((const char *)rom.data(), (std::streamsize)rom.size());
  uint8_t d[32];
  sha256_compute(rom.data(), rom.size(), d);
  // Every manifest names this hash and every initialise call passes it, so the ROM bytes must not
  // change after this point.
  const std::string sha = Zorvane::hex32(d);

  for (int p = 0; p < 200; p++) {
    const std::string id = "bench.pkg" + std::to_string(p), plugin = "bench.plugin" + std::to_string(p);
    // The id registered here must be the same string as the one in the manifest's plugin table
    // below.
    snes_mod_register_activation_plugin(plugin.c_str(), activation);
    std::string m = "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"Package " +
                    std::to_string(p) + "\"\n[[target]]\ngame_id = \"bench\"\nrom_sha256 = \"" + sha + "\"\n";
    for (int f = 0; f < 10; f++) {
      const std::string fid = "feature" + std::to_string(f);
      // Features 0, 2, 4, 6 and 8 start enabled, which makes 1000 of the 2000.
      m += "[[feature]]\nid = \"" + fid + "\"\nname = \"Feature\"\ndefault_enabled = " + (f % 2 == 0 ? "true" : "false") +
           "\n[[option]]\nfeature = \"" + fid + "\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
           "min = 0\nmax = 100\nstep = 5\ndefault = 50\n";
      if (f == 0) m += "[[plugin]]\nfeature = \"feature0\"\nid = \"" + plugin + "\"\n";
    }
    write_text(root / "packages" / id / "1.0/manifest.toml", m);
  }
  // The state file of a player who set every option once.
  if (!snes_mod_runtime_initialize_c(root.c_str(), "bench", sha.c_str())) {
    fprintf(stderr, "initialisation failed: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  // This makes 2000 calls, one per feature. The value 75 fits the option's range of 0 to 100 in
  // steps of 5 and differs from the default of 50.
  for (int p = 0; p < 200; p++)
    for (int f = 0; f < 10; f++)
      snes_mod_runtime_persist_feature_c(("bench.pkg" + std::to_string(p)).c_str(), ("feature" + std::to_string(f)).c_str(),
                                         -1, "level", "75");
  printf("[bench] state.toml: %ju bytes\n", (uintmax_t)fs::file_size(root / "state.toml"));

  double t0 = now_s();
  for (int i = 0; i < rounds; i++) snes_mod_runtime_initialize_c(root.c_str(), "bench", sha.c_str());
  double t_init = (now_s() - t0) / rounds;
  t0 = now_s();
  for (int i = 0; i < rounds; i++) Zorvane::refresh_validation();
  double t_validate = (now_s() - t0) / rounds;
  t0 = now_s();
  int ok = 1;
  // The &= keeps a failure from any round, so a later success cannot hide it.
  for (int i = 0; i < rounds; i++) ok &= snes_mod_runtime_commit_c(rom_path.c_str());
  double t_commit = (now_s() - t0) / rounds;
  if (!ok) fprintf(stderr, "commit failed: %s\n", snes_mod_runtime_last_error_c());
  printf("[bench] initialise (200 packages x 10 features, state.toml): %.2f ms\n", t_init * 1e3);
  printf("[bench] validate: %.2f ms (%zu plugins)\n", t_validate * 1e3, Zorvane::state().live_plugins.size());
  printf("[bench] commit with a 4 MiB ROM: %.2f ms\n", t_commit * 1e3);

  snes_mod_runtime_activate_plugins_c();
  // The plugins' activation function is empty and adds no hooks, so the program itself registers
  // exactly eight of each kind.
  register_hooks(std::make_integer_sequence<int, 8>());
  const long calls = 10000000;
  // The count is read after the registrations, and the difference is taken before the printing, so
  // allocations in either are left out.
  long before = g_allocations;
  uint32_t w = 0;
  t0 = now_s();
  // Each result is the next call's input, so the calls form a chain that cannot be reordered or
  // merged.
  for (long i = 0; i < calls; i++) w = snes_mod_filter_inputs_c(w);
  double t_in = now_s() - t0;
  t0 = now_s();
  for (long i = 0; i < calls; i++) snes_mod_runtime_frame_tick_c();
  double t_tick = now_s() - t0;
  int swallowed = 0;
  t0 = now_s();
  // i & 3 steps the address through 0x2140 to 0x2143 while the value runs through all 256 bytes.
  for (long i = 0; i < calls; i++) swallowed += snes_mod_runtime_filter_apu_write_c((uint16_t)(0x2140 + (i & 3)), (uint8_t)i);
  double t_apu = now_s() - t0;
  long allocated = g_allocations - before;
  // Putting both results into the volatile sink counts as a use, so the loops that made them have
  // to stay.
  g_sink = g_sink + w + swallowed;
  printf("[bench] input filter, 8 hooks: %.2f ns/call\n", t_in / calls * 1e9);
  printf("[bench] frame tick, 8 hooks: %.2f ns/call\n", t_tick / calls * 1e9);
  printf("[bench] APU-write filter, 8 hooks: %.2f ns/call\n", t_apu / calls * 1e9);
  printf("[bench] allocations during the hook calls: %ld\n", allocated);

  // One big package per case, alone in its own mods root.
  const std::string head = "format_version = 1\nid = \"bench.big\"\nversion = \"1.0\"\nname = \"Big\"\n"
                           "[[target]]\ngame_id = \"bench\"\nrom_sha256 = \"" + sha + "\"\n";
  std::string options = head + "[[feature]]\nid = \"f0\"\nname = \"F\"\n";
  for (int i = 0; i < 80000; i++)
    options += "[[option]]\nfeature = \"f0\"\nid = \"o" + std::to_string(i) + "\"\nlabel = \"L\"\n";
  std::string features = head;
  for (int i = 0; i < 20000; i++) {
    const std::string fid = "f" + std::to_string(i);
    features += "[[feature]]\nid = \"" + fid + "\"\nname = \"F\"\ndefault_enabled = true\n[[resource]]\nfeature = \"" + fid +
                "\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n";
  }
  // Both manifests carry the id bench.big and version 1.0, so in a shared root they would have the
  // same path and the second would overwrite the first.
  const fs::path big_root = dir / "big/preloaded", wide_root = dir / "wide/preloaded";
  write_text(big_root / "packages/bench.big/1.0/manifest.toml", options);
  write_text(wide_root / "packages/bench.big/1.0/manifest.toml", features);
  t0 = now_s();
  ok = 1;
  for (int i = 0; i < rounds; i++) ok &= snes_mod_runtime_initialize_c(big_root.c_str(), "bench", sha.c_str());
  double t_big = (now_s() - t0) / rounds;
  // This reads the state left by the big root, so it must come before the wide root is
  // initialised. The [] operators insert an empty entry for a missing package, which then fails
  // the size check.
  ok &= Zorvane::state().catalogue["bench.big"]["1.0"].options.size() == 80000;
  t0 = now_s();
  for (int i = 0; i < rounds; i++) ok &= snes_mod_runtime_initialize_c(wide_root.c_str(), "bench", sha.c_str());
  double t_wide = (now_s() - t0) / rounds;
  t0 = now_s();
  // The commit works on the wide root, the last one initialised. The empty path means that no ROM
  // file is named.
  for (int i = 0; i < rounds; i++) ok &= snes_mod_runtime_commit_c("");
  double t_wide_commit = (now_s() - t0) / rounds;
  if (!ok) fprintf(stderr, "big package failed: %s\n", snes_mod_runtime_last_error_c());
  printf("[bench] initialise, one manifest of 80 000 options (%zu bytes): %.2f ms\n", options.size(), t_big * 1e3);
  printf("[bench] initialise, one manifest of 20 000 features with a resource each (%zu bytes): %.2f ms\n",
         features.size(), t_wide * 1e3);
  printf("[bench] commit of those 20 000 enabled features (no ROM): %.2f ms\n", t_wide_commit * 1e3);

  fs::remove_all(dir);
  // The exit status is 0 only when the hook loops allocated nothing and every big-package step
  // succeeded.
  return allocated == 0 && ok ? 0 : 1;
}
