// Cost of one memory snapshot save and load of the whole machine, in bytes
// and microseconds, and the allocations made in the steady state (counted
// through the C library's allocator entry points).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/state/bench_common.h"
#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl_state.h"

// At file scope because the hooks below receive no machine pointer.
static uint8_t s_wram[131072];
static Snes *s_snes;
static bool present(void) { return true; }
// The version is set first, since the walk itself takes no version argument. This one hook serves
// both saving and loading; the stream passed in tells them apart.
static void walk(StateStream *s, uint32_t v) {
  snes_saveload_set_version((int)v);
  snes_saveload(s_snes, s);
}
static size_t body_size(uint32_t v) { return snes_saveload_layout(s_snes, (int)v, nullptr); }
int check(const uint8_t *body, size_t len, uint32_t v, char *why, size_t n) {
  return snes_saveload_check(s_snes, body, len, (int)v, why, n);
}

int main(int argc, char **argv) {
  int iters = argc > 1 ? atoi(argv[1]) : 2000;
  s_snes = snes_init(s_wram);
  std::vector<uint8_t> rom(0x100000, 0xEA);
  cart_load(s_snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 8192);
  snes_reset(s_snes, true);
  for (size_t i = 0; i < sizeof s_wram; i++) s_wram[i] = (uint8_t)(i * 7);
  // Static, so the address handed over stays valid until the program ends.
  static RtlStateHooks h = {};
  h.machine_present = present;
  h.walk = walk;
  h.check = check;
  h.body_size = body_size;
  RtlStateSetHooks(&h);

  // With no buffer the call only reports the size needed, which then sizes the vector once, before
  // anything is counted.
  size_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> buf(need);
  RtlSaveSnapshotToMemory(buf.data(), buf.size());  // warm up
  RtlLoadSnapshotFromMemory(buf.data(), need);
  // Counting starts after one save and one load, so allocations made only on first use stay out of
  // the steady-state figure.
  long a0 = s_allocs;
  double t0 = now_us();
  for (int i = 0; i < iters; i++) RtlSaveSnapshotToMemory(buf.data(), buf.size());
  double t1 = now_us();
  int bad = 0;
  for (int i = 0; i < iters; i++) bad += !RtlLoadSnapshotFromMemory(buf.data(), need);
  double t2 = now_us();
  // Loading already includes these checks, so this loop times them alone; its figure is a share of
  // the load time, not an addition to it.
  for (int i = 0; i < iters; i++) bad += !RtlCheckSnapshot(buf.data(), need, nullptr, 0);
  double t3 = now_us();
  // Taken before the printing, which may allocate for its own output buffer.
  long allocs = s_allocs - a0;
  printf("[state_bench] snapshot: %zu bytes\n", need);
  printf("[state_bench] save to memory: %.1f us\n", (t1 - t0) / iters);
  printf("[state_bench] load from memory (checks included): %.1f us\n", (t2 - t1) / iters);
  printf("[state_bench]   of which the checks: %.1f us\n", (t3 - t2) / iters);
  printf("[state_bench] allocations in %d save+load+check rounds: %ld\n", iters, allocs);
  // One refused load or check is enough to fail the run.
  return bad ? 1 : 0;
}
