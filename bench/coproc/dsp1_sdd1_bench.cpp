// DSP-1 and S-DD1 figures:
//  1. firmware-core instructions per second on a synthetic loop (an image
//     from the test-side assembler);
//  2. the sync cost per port access (every access syncs the chip first),
//     for the core and the built-in back end;
//  3. the built-in commands' cost, computed alone and through the port;
//  4. S-DD1 decompression in MB/s on 64 KiB blocks of tile-like data in
//     each bit-plane type, and the first-byte latency of a 64 KiB DMA block
//     (the block is decompressed whole on its first byte);
//  5. what the decoder trace costs when it is off: the bit loop is built
//     without it, so the only cost is the switch tested once per block; a
//     whole one-byte block (switch included) bounds it, against a 64 KiB
//     block.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "coproc/dsp1.h"
#include "coproc/sdd1.h"
#include "tests/coproc/sdd1_encoder.h"
#include "tests/coproc/upd77c25_asm.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

Dsp1 *core_with_loop() {
  using namespace upd;
  Image img({ld(0x0000, DA), op(TRB, NON, INC, 0, PIDB, 1), op(MEM, KLR, ADD, 1, PM, 0, 3, 1), op(ROM, DTR, XOR, 0),
             jp(JNCA, 2), jp(JMP, 2)});
  std::vector<uint8_t> b = img.bytes(false);
  Dsp1 *c = dsp1_create();
  FILE *old = stderr;
  stderr = fopen("/dev/null", "w");
  dsp1_load_firmware_image(c, b.data(), b.size(), "bench");
  fclose(stderr);
  stderr = old;
  return c;
}

Dsp1 *builtin() {
  Dsp1 *c = dsp1_create();
  unsetenv("ZORVANE_DSP1_ROM");
  FILE *old = stderr;
  stderr = fopen("/dev/null", "w");
  dsp1_load_firmware(c, nullptr);
  fclose(stderr);
  stderr = old;
  return c;
}

std::vector<uint8_t> tiles(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; i++) {
    size_t tile = i / 32, row = (i / 2) % 8;
    d[i] = (uint8_t)(((tile * 37) & 0x18) ? (0x3C >> (row & 3)) ^ (uint8_t)(tile & 0x81) : (i & 1 ? 0xFF : 0x00));
  }
  return d;
}

}  // namespace

int main() {
  // 1. Instructions per second.
  {
    Dsp1 *c = core_with_loop();
    const uint64_t master = 21477272ull * 4;  // four seconds of chip time
    auto t = Clock::now();
    for (uint64_t clock = 0; clock < master;) {
      clock += 21477272 / 60;
      dsp1_sync(c, clock);
    }
    double s = seconds_since(t);
    printf("dsp1 firmware core: %.1f M instructions/s (%llu instructions in %.3f s; the chip needs 7.6 M/s)\n",
           dsp1_instructions_executed(c) / s / 1e6, (unsigned long long)dsp1_instructions_executed(c), s);
    dsp1_destroy(c);
  }
  // 2. Sync cost per port access: a sync of a few master clocks, then a read.
  for (int hle = 0; hle < 2; hle++) {
    Dsp1 *c = hle ? builtin() : core_with_loop();
    const int n = 2000000;
    uint64_t clock = 1000;
    volatile uint8_t sink = 0;
    auto t = Clock::now();
    for (int i = 0; i < n; i++) {
      clock += 6;
      dsp1_sync(c, clock);
      sink = sink + dsp1_read(c, 1);
    }
    double s = seconds_since(t);
    printf("dsp1 %s: %.1f ns per synced status access\n", hle ? "built-in back end" : "firmware core", s / n * 1e9);
    dsp1_destroy(c);
  }
  // 3. The built-in commands.
  {
    struct Cmd {
      uint8_t cmd;
      std::vector<int16_t> in;
    } cmds[] = {{0x00, {0x4000, 0x1234}}, {0x04, {0x1357, 0x1000}},      {0x08, {100, 200, 300}},
                {0x0C, {0x2000, 100, 200}}, {0x10, {0x3456, 2}},          {0x18, {100, 200, 300, 50}},
                {0x28, {1000, 2000, 3000}}, {0x06, {0x0900, 0x0500, 0x0400}}, {0x0A, {0x0040}}};
    Dsp1Projection p;
    dsp1_hle_state_reset(&p);
    int16_t par[7] = {0x0800, 0x0400, 0x0300, 0x0100, 0x0200, 0x1000, 0x0800}, out[4];
    int n = 0;
    dsp1_hle_execute_state(&p, 0x02, par, 7, out, 4, &n);
    const int reps = 1000000;
    for (const Cmd &k : cmds) {
      volatile int16_t sink = 0;
      auto t = Clock::now();
      for (int i = 0; i < reps; i++) {
        dsp1_hle_execute_state(&p, k.cmd, k.in.data(), (int)k.in.size(), out, 4, &n);
        sink = sink + out[0];
      }
      printf("dsp1 built-in $%02X: %.1f ns per command\n", k.cmd, seconds_since(t) / reps * 1e9);
    }
    auto t = Clock::now();
    for (int i = 0; i < reps; i++) dsp1_hle_execute_state(&p, 0x02, par, 7, out, 4, &n);
    printf("dsp1 built-in $02: %.1f ns per command\n", seconds_since(t) / reps * 1e9);
    // Through the port: $00 with the host's waits.
    Dsp1 *c = builtin();
    uint64_t clock = 1000;
    auto t2 = Clock::now();
    const int portReps = 200000;
    for (int i = 0; i < portReps; i++) {
      const uint8_t bytes[5] = {0x00, 0x00, 0x40, 0x34, 0x12};
      for (uint8_t b : bytes) {
        clock += 30;
        dsp1_sync(c, clock);
        dsp1_write(c, 0, b);
      }
      clock += 30;
      dsp1_sync(c, clock);
      dsp1_read(c, 0);
      dsp1_read(c, 0);
    }
    printf("dsp1 built-in $00 through the port: %.1f ns per command (7 accesses)\n",
           seconds_since(t2) / portReps * 1e9);
    dsp1_destroy(c);
  }
  // 4. S-DD1.
  {
    std::vector<uint8_t> data = tiles(65536);
    for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
      std::vector<uint8_t> packed = sdd1enc::compress(data, type, 0x10);
      std::vector<uint8_t> out(65536);
      const int reps = 40;
      auto t = Clock::now();
      for (int i = 0; i < reps; i++) sdd1_decompress(out.data(), packed.data(), 0);
      double s = seconds_since(t);
      printf("sdd1 decompression type $%02X: %.1f MB/s (64 KiB from %zu bytes)%s\n", type, reps * 65536.0 / s / 1e6,
             packed.size(), out == data ? "" : " MISMATCH");
    }
    std::vector<uint8_t> packed = sdd1enc::compress(data, 0x00, 0x10);
    std::vector<uint8_t> rom(0x200000, 0);
    std::copy(packed.begin(), packed.end(), rom.begin() + 0x10000);
    Sdd1 *c = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    sdd1_reset(c);
    double worst = 0, sum = 0;
    const int reps = 40;
    for (int i = 0; i < reps; i++) {
      sdd1_write(c, 0x4800, 0x01);
      sdd1_write(c, 0x4801, 0x01);
      sdd1_dma_init(c, 0, 0xC10000, 0);
      auto t = Clock::now();
      sdd1_dma_get_byte(c, 0);
      double s = seconds_since(t);
      worst = s > worst ? s : worst;
      sum += s;
      while (sdd1_dma_active(c, 0)) sdd1_dma_get_byte(c, 0);
    }
    printf("sdd1 first-byte latency of a 64 KiB DMA block: %.2f ms mean, %.2f ms worst (aim: under 5 ms)\n",
           sum / reps * 1e3, worst * 1e3);
    sdd1_destroy(c);
  }
  // 5. The trace switch.
  {
    if (getenv("ZORVANE_SDD1_DEBUG")) printf("sdd1 trace-off cost: not measured, ZORVANE_SDD1_DEBUG is set\n");
    std::vector<uint8_t> data = tiles(65536);
    std::vector<uint8_t> packed = sdd1enc::compress(data, 0x00, 0x10), tiny = sdd1enc::compress({0x5A}, 0x00, 0x10);
    tiny.resize(tiny.size() + 16, 0);
    std::vector<uint8_t> out(65536);
    const int bigReps = 20, tinyReps = 2000000;
    auto t = Clock::now();
    for (int i = 0; i < bigReps; i++) sdd1_decompress(out.data(), packed.data(), 0);
    double big = seconds_since(t) / bigReps;
    t = Clock::now();
    unsigned sink = 0;
    for (int i = 0; i < tinyReps; i++) {
      sdd1_decompress(out.data(), tiny.data(), 1);
      sink += out[0];
    }
    double small = seconds_since(t) / tinyReps;
    if (!getenv("ZORVANE_SDD1_DEBUG"))
      printf("sdd1 trace-off cost: at most %.1f ns per block (a whole one-byte block), %.2f ppm of a 64 KiB block "
             "(%.2f ms)%s\n",
             small * 1e9, small / big * 1e6, big * 1e3, sink == 0x5Au * tinyReps ? "" : " MISMATCH");
  }
  return 0;
}
