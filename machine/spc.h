// SPC700 core: one instruction per call against the APU's address space.
// Every memory access goes through apu_cpuRead/apu_cpuWrite in the order
// the hardware performs them (timer counter reads clear the counter, so
// even the dummy destination reads of stores matter).
#pragma once
#include <cstdint>

#include "machine/state_stream.h"

struct Apu;

struct Spc {
  Apu *apu;
  uint8_t a, x, y;
  uint8_t sp;
  uint16_t pc;
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t stopped;
  uint8_t cycles_used;
};

enum { kSpcSaveBlockSize = 15 };

extern const uint8_t spcCyclesPerOpcode[256];

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
void spc_reset(Spc *spc);
int spc_runOpcode(Spc *spc);
void spc_saveload(Spc *spc, StateStream *stream);

uint8_t spc_get_psw(const Spc *spc);
void spc_set_psw(Spc *spc, uint8_t psw);
