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
  // Where the last taken backward branch went (0x10000: none). Only a hint
  // for the APU's idle-loop skip, never saved: the skip checks everything
  // itself.
  uint32_t loop_head;
  // The head and the pass length of the last loop the skip recognised, so
  // a stretch shorter than one pass there needs no look (a hint like
  // loop_head: a stale one only costs a skip, never changes a result).
  uint16_t hint_head;
  uint8_t hint_period;
};

// A loop the SPC700 waits in: each pass reads one address at its first
// cycle, writes nothing, and returns to its head with the registers as they
// were, as long as the value read stays the same.
struct SpcIdleLoop {
  uint8_t reads;  // 0: the pass reads nothing but its code
  uint16_t read_address;
  uint16_t code_start;
  uint8_t code_length;
  uint8_t period;  // cycles of one pass
};

enum { kSpcSaveBlockSize = 15 };

extern const uint8_t spcCyclesPerOpcode[256];

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
void spc_reset(Spc *spc);
int spc_runOpcode(Spc *spc);
void spc_saveload(Spc *spc, StateStream *stream);

// True when the SPC700 stands at the head of such a loop and one more pass
// (with the value read now) would change nothing but the time. Reads go
// through apu_peek, so nothing is touched.
bool spc_idle_loop(const Spc *spc, SpcIdleLoop *loop);
// True when the instruction trace (ZORVANE_SPC_TRACE) is on.
bool spc_tracing();

uint8_t spc_get_psw(const Spc *spc);
void spc_set_psw(Spc *spc, uint8_t psw);
