// Interpreter alone: a mixed 65816 loop (loads, stores, 16-bit arithmetic,
// shifts, calls, branches) against a flat 16 MiB byte bus. Prints emulated
// instructions per second. No allocation happens inside the loop.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/interp816.h"

static uint8_t *s_mem;
static uint8_t rd(void *, uint32_t a) { return s_mem[a]; }
static void wr(void *, uint32_t a, uint8_t v) { s_mem[a] = v; }

int main(int argc, char **argv) {
  long steps = argc > 1 ? atol(argv[1]) : 200000000;
  std::vector<uint8_t> mem(1 << 24);
  s_mem = mem.data();
  // REP #$30; loop: LDA $2000,X; CLC; ADC #$1234; STA $2000,X; JSR sub;
  // INX; INX; CPX #$0100; BNE loop; LDX #0; BRA loop.
  // sub: ASL A; EOR $10; STA $10; RTS
  const uint8_t code[] = {0xC2, 0x30, 0xBD, 0x00, 0x20, 0x18, 0x69, 0x34, 0x12, 0x9D, 0x00, 0x20, 0x20, 0x00,
                          0x90, 0xE8, 0xE8, 0xE0, 0x00, 0x01, 0xD0, 0xEE, 0xA2, 0x00, 0x00, 0x80, 0xE9};
  for (size_t i = 0; i < sizeof(code); i++) mem[0x8000 + i] = code[i];
  const uint8_t sub[] = {0x0A, 0x45, 0x10, 0x85, 0x10, 0x60};
  for (size_t i = 0; i < sizeof(sub); i++) mem[0x9000 + i] = sub[i];
  mem[0xFFFC] = 0x00;
  mem[0xFFFD] = 0x80;
  Interp816 *c = interp816_init(nullptr, rd, wr);
  interp816_reset(c);
  c->e = 0;
  c->sp = 0x1FF;
  uint64_t cycles = 0;
  uint64_t t0 = zorvane_host_now_ns();
  for (long i = 0; i < steps; i++) cycles += (uint64_t)interp816_runOpcode(c);
  uint64_t t1 = zorvane_host_now_ns();
  double secs = (double)(t1 - t0) / 1e9;
  printf("interp816: %ld instructions in %.3f s = %.1f million instructions/s (%.1f cycles each)\n", steps, secs,
         steps / secs / 1e6, (double)cycles / (double)steps);
  interp816_free(c);
  return 0;
}
