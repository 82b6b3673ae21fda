// The game's frame driver and its save-state block.
//
// One frame: deliver the NMI at its start (the first frame after start-up
// or a game reset starts from the reset vector instead), then run the game's
// code in interpreter slices up to one frame of master cycles, delivering
// the IRQs raised on the way. Drawing walks the HDMA tables line by line,
// runs the vertical-IRQ handler at its line and renders lines 0-224.
// Interrupt frames are four bytes (PB, PC, P) in both CPU modes, matching
// the interpreter's RTI.
#pragma once
#include <cstdint>

#include "runtime/common_rtl.h"

struct StateStream;
struct CpuState;

enum { kGameStateBlockSize = 24, kGameFrameMasterCycles = 357368, kGameMaxSlices = 64 };

extern uint32_t g_resume_pc;

void GameRunOneFrame(void);
void GameDrawPpuFrame(void);
void GameStateSave(StateStream *stream);
void GameStateLoad(StateStream *stream, uint32_t version);
void GameSessionReset(void);

// Uploads to the running sound driver the SPC image whose 24-bit address
// stands at $0046-$0048 (the game's own upload pointer), whatever the
// CPU's direct page; D is restored afterwards. Always 0.
int QovSpcUpload(CpuState *cpu);
// Debugger entry points: exported for tools that attach to them; they do
// nothing.
extern "C" void debug_on_block_enter(void);
extern "C" void debug_on_wram_write_byte(void);
extern "C" void debug_on_wram_write_word(void);

// A game record that runs ROMs through this frame driver, drawing and state
// block under the name `id`; tools, tests and benchmarks use it for the
// project's test ROMs.
constexpr RtlGameInfo GameRtlInfo(const char *id) {
  return RtlGameInfo{id,      nullptr, GameRunOneFrame, GameDrawPpuFrame, nullptr, "save", GameStateSave, GameStateLoad,
                     nullptr, nullptr, 0,               0,                nullptr, nullptr, nullptr};
}
