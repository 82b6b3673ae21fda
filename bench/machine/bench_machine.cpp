// Machine hot paths: a beam sync that crosses no event (no hblank start, no
// line end, no IRQ position) and the per-byte cost of a 64 KiB general DMA.
// Prints ns per call and ns per byte; best of several rounds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/dma.h"
#include "machine/snes.h"

// "quick" on the command line runs a hundredth of the work (for callgrind).
static int s_scale = 1;

static double now_ns() {
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 140 syncs of 6 clocks from hPos 100 stay below hblank start (1024).
static double bench_sync(Snes *s, bool hIrq) {
  s->hIrqEnabled = hIrq;
  s->hTime = 300;  // position 1200: never reached in the window
  const int kRounds = 200000 / s_scale, kPerRound = 140;
  double best = 1e30;
  for (int rep = 0; rep < 5; rep++) {
    double t0 = now_ns();
    for (int r = 0; r < kRounds; r++) {
      s->vPos = 20;
      s->hPos = 100;
      uint64_t clk = s->masterClock;
      for (int i = 0; i < kPerRound; i++) {
        clk += 6;
        snes_sync_master_clock(s, clk);
      }
    }
    double t = (now_ns() - t0) / ((double)kRounds * kPerRound);
    if (t < best) best = t;
  }
  s->hIrqEnabled = 0;
  return best;
}

static double bench_dma(Snes *s, uint8_t ctrl, uint8_t bAdr, uint8_t bank) {
  double best = 1e30;
  for (int rep = 0; rep < (s_scale > 1 ? 2 : 20); rep++) {
    snes_write(s, 0x2115, 0x80);
    snes_write(s, 0x2116, 0);
    snes_write(s, 0x2117, 0);
    s->wramPort = 0x10000;
    snes_write(s, 0x4300, ctrl);
    snes_write(s, 0x4301, bAdr);
    snes_write(s, 0x4302, 0);
    snes_write(s, 0x4303, 0);
    snes_write(s, 0x4304, bank);
    snes_write(s, 0x4305, 0);
    snes_write(s, 0x4306, 0);  // 65536 bytes
    double t0 = now_ns();
    snes_write(s, 0x420B, 0x01);
    double t = (now_ns() - t0) / 65536.0;
    if (t < best) best = t;
  }
  return best;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "quick") == 0) s_scale = 100;
  std::vector<uint8_t> wram(kSnesWramSize);
  for (size_t i = 0; i < wram.size(); i++) wram[i] = (uint8_t)(i * 7);
  Snes *s = snes_init(wram.data());
  // A 1 MiB HiROM image with a plausible header at $FFC0.
  std::vector<uint8_t> rom(0x100000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i ^ (i >> 8));
  uint8_t *h = rom.data() + 0xFFC0;
  memcpy(h, "BENCH CART           ", 21);
  h[21] = 0x21;
  h[22] = 0x02;
  h[23] = 0x0A;
  h[24] = 0x03;
  h[25] = 0x01;
  h[28] = 0xCB, h[29] = 0xED, h[30] = 0x34, h[31] = 0x12;
  h[60] = 0x00, h[61] = 0x80;
  rom[0x8000] = 0x78;
  if (!snes_loadRom(s, rom.data(), rom.size())) return 1;
  snes_reset(s, false);
  printf("[bench] beam sync, no event:            %.2f ns/call\n", bench_sync(s, false));
  printf("[bench] beam sync, no event, H-IRQ on:  %.2f ns/call\n", bench_sync(s, true));
  printf("[bench] 64 KiB DMA WRAM -> VRAM (mode 1): %.2f ns/byte\n", bench_dma(s, 0x01, 0x18, 0x7E));
  printf("[bench] 64 KiB DMA WRAM -> WRAM port:     %.2f ns/byte\n", bench_dma(s, 0x00, 0x80, 0x7E));
  printf("[bench] 64 KiB DMA ROM -> VRAM (mode 1):  %.2f ns/byte\n", bench_dma(s, 0x01, 0x18, 0xC1));
  snes_free(s);
  return 0;
}
