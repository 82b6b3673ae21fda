// The vestigial register record of the main CPU. The game's code runs on the
// runtime's own CPU state; this record only keeps the reset and native-mode
// values and travels in save states as a fixed 24-byte block.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

struct Cpu {
  uint16_t a, x, y, sp, pc, dp;
  uint8_t pb, db;
  uint8_t c, z, v, n, i, d, xf, mf;
  uint8_t e;
  uint8_t reserved;
};
static_assert(sizeof(Cpu) == 24, "Cpu save block is 24 bytes");
static_assert(offsetof(Cpu, pb) == 12 && offsetof(Cpu, c) == 14 && offsetof(Cpu, e) == 22,
              "Cpu field offsets are part of the save-state layout");

Cpu *cpu_init(void);
void cpu_free(Cpu *cpu);
// sp = $0100, i = xf = mf = e = 1, everything else 0.
void cpu_reset(Cpu *cpu);
// The 24-byte block, saved or loaded by the stream's direction.
void cpu_saveload(Cpu *cpu, StateStream *stream);
// N V M X D I Z C from bit 7 down.
uint8_t cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);
