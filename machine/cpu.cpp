/*
 * Allocates, resets and serialises the register record, and converts its separate flag fields to
 * and from the packed status byte.
 */
#include "machine/cpu.h"

#include <cstdlib>
#include <cstring>

#include "machine/state_stream.h"

Cpu *cpu_init(void) { return (Cpu *)calloc(1, sizeof(Cpu)); }

void cpu_free(Cpu *cpu) { free(cpu); }

void cpu_reset(Cpu *cpu) {
  memset(cpu, 0, sizeof(*cpu));
  cpu->sp = 0x100;
  cpu->i = cpu->xf = cpu->mf = cpu->e = 1;
}

void cpu_saveload(Cpu *cpu, StateStream *stream) { state_stream_xfer(stream, cpu, sizeof(Cpu)); }

uint8_t cpu_getFlags(const Cpu *cpu) {
  return (uint8_t)((cpu->n ? 0x80 : 0) | (cpu->v ? 0x40 : 0) | (cpu->mf ? 0x20 : 0) |
                   (cpu->xf ? 0x10 : 0) | (cpu->d ? 0x08 : 0) | (cpu->i ? 0x04 : 0) |
                   (cpu->z ? 0x02 : 0) | (cpu->c ? 0x01 : 0));
}

// `e` is not part of the byte, so a caller changing modes must set it first: with `e` set, the M
// and X bits of `p` are overridden to 1.
void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->n = (p >> 7) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->mf = (p >> 5) & 1;
  cpu->xf = (p >> 4) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->z = (p >> 1) & 1;
  cpu->c = p & 1;
  if (cpu->e) {
    // Emulation mode: stack page 1, 8-bit registers.
    cpu->sp = (uint16_t)((cpu->sp & 0xFF) | 0x100);
    cpu->xf = cpu->mf = 1;
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  } else if (cpu->xf) {
    // Eight-bit index registers lose their high bytes for good; `a` is left whole.
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}
