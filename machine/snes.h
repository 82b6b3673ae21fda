// The machine record: it owns the component records, the joypad words the
// runtime sets every frame, the work-RAM data port and the beam position that
// stands for the master clock.
//
// Time is counted in master clocks: a line is 1364 clocks, a frame 262 lines
// (357368 clocks). Lines 0-224 are display lines and hblank starts at clock
// 1024 of a line. The beam advances in whole steps (to hblank start, to the
// line end or to an IRQ position), never dot by dot, because the runtime
// brings it to the CPU's clock after every instruction.
//
// The machine never raises NMI by itself; the game's frame driver sets
// nmiFlag. Services of the runtime above this layer (the APU port write and
// catch-up, the CPU's master clock, trace context) are reached through the
// SnesRuntimeHooks table, which the runtime installs at machine start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state_stream.h"

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct StateStream;

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t pad1, pad2;     // joypad words of ports 1 and 2 (12 button bits)
  uint8_t strobeLatch;     // bit 0 of the last $4016 write
  uint8_t readCount1, readCount2;
  uint8_t reserved0;
  uint16_t latched1, latched2;
  bool skipRender;         // run-ahead frames draw no pixels
  uint32_t wramPort;       // $2181-$2183, 17 bits used
  uint8_t *wram;           // 128 KiB, owned by the runtime
  // Work RAM pages written since the last pass through a tracked buffer
  // (see state_stream.h): every writer marks its page, or forgets the match.
  uint8_t wramDirty[131072 >> kStatePageShift];
  StatePageSync wramSync;
  uint64_t masterClock;    // clock up to which the beam has been advanced
  // ---- beam block: hPos to the end is saved byte for byte (96 bytes) ----
  uint16_t hPos;           // 0-1363
  uint16_t vPos;           // 0-261
  uint32_t reserved1;
  double apuDebt;          // APU cycles owed to the audio unit
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled;
  uint8_t reserved2;
  uint16_t hTime, vTime;   // 9 bits each
  uint8_t nmiFlag, irqFlag;
  uint8_t reserved3[2];
  // diagnostics: written and saved, never read by the program
  uint32_t irqCount;
  uint32_t irqMissedFrames;
  uint16_t irqMissedVTime;
  uint8_t irqThisFrame;
  uint8_t reserved4;
  uint32_t irqLateCount;
  uint32_t irqLateKey;
  uint16_t irqLateLine, irqLateBy;
  uint32_t vTimeLateWrites;
  uint32_t vTimeLateKey;
  uint8_t reserved5[20];
  uint8_t inVblank;
  uint8_t beamHdmaOff;
  uint8_t autoJoyEnabled;
  uint8_t reserved6;
  uint16_t autoJoyBusy;
  uint8_t ppuLatch;
  uint8_t multiplicand;
  uint16_t mulResult;
  uint16_t dividend;
  uint16_t quotient;
  uint8_t reserved7[2];
};

enum {
  kSnesLineClocks = 1364,
  kSnesFrameLines = 262,
  kSnesFrameClocks = 357368,
  kSnesHblankStart = 1024,
  kSnesLastDisplayLine = 224,
  kSnesBeamBlockSize = 96,
  kSnesWramSize = 131072,
};
static_assert(sizeof(Snes) - offsetof(Snes, hPos) == kSnesBeamBlockSize, "beam block is 96 bytes");
static_assert(offsetof(Snes, apuDebt) - offsetof(Snes, hPos) == 8, "beam block layout");
static_assert(offsetof(Snes, irqCount) - offsetof(Snes, hPos) == 28, "beam block layout");
static_assert(offsetof(Snes, inVblank) - offsetof(Snes, hPos) == 80, "beam block layout");
static_assert(offsetof(Snes, quotient) - offsetof(Snes, hPos) == 92, "beam block layout");

// Services of the runtime. Every entry may be null; the machine then acts on
// its own: APU writes go straight to the port, reads take no catch-up, the
// general-DMA cost is charged to the machine's masterClock only.
struct SnesRuntimeHooks {
  // Master clock of the game's CPU: the $420B transfer cost is added to it.
  uint64_t *cpu_master_clock;
  // Nonzero while the interpreter bridge drives the APU; $4212 reads then
  // leave the beam where it is.
  const int *interp_apu_driving;
  // A CPU write to an APU port ($2140-$217F).
  void (*apu_write)(uint16_t address, uint8_t value);
  // Runs the APU to the CPU's present moment; the caller holds the lock.
  void (*apu_sync_to_cpu_locked)(void);
  // Port-read observers: may replace the value read.
  uint8_t (*apu_port_read_observe)(uint16_t address, uint8_t value);
  // Trace context: frames run since start, innermost game function name.
  int32_t (*frame_counter)(void);
  const char *(*current_function)(void);
};
// Copies the table (null clears it).
void snes_set_runtime_hooks(const SnesRuntimeHooks *hooks);
const SnesRuntimeHooks *snes_runtime_hooks(void);

// ---- lifecycle (snes.cpp) ----
// Builds the record and its components on the given 128 KiB work RAM.
Snes *snes_init(uint8_t *wram);
void snes_reset(Snes *snes, bool hard);
void snes_free(Snes *snes);

// ---- beam and master clock (snes.cpp) ----
// Brings the beam to the absolute master clock `target`. A target behind
// masterClock only moves masterClock back. Stops just past an IRQ position
// when one is raised, so masterClock may then be behind the target.
void snes_sync_master_clock(Snes *snes, uint64_t target);
// The master clock below which a step from the present beam position is a
// plain one (hPos moves, nothing else happens); 0 when none is. Valid while
// masterClock - hPos stays the same and no register is written.
uint64_t snes_plain_horizon(const Snes *snes);
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n);
uint32_t snes_master_clocks_until_line(const Snes *snes, int line);
uint32_t snes_master_clocks_until_irq(const Snes *snes);
int snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out);
// The reduced beam step of a $4212 read: 64 clocks, no IRQ, no HDMA, no
// masterClock change.
void snes_status_beam_step(Snes *snes, uint32_t clocks);
void snes_beam_hold(int on);
void snes_set_hdma_beam_enabled(Snes *snes, bool enabled);

// ---- APU catch-up (snes.cpp); callers hold the audio lock ----
// One catch-up's share of the debt `*debt` (APU cycles owed, with their
// fraction): the whole cycles it runs, at most 10000, taken off the debt,
// which stays at zero or above.
inline uint32_t snes_apu_debt_take(double *debt) {
  double d = *debt;
  uint32_t cycles;
  if (d > 10000.0) {
    d = 10000.0;
    cycles = 10000;
  } else {
    cycles = d > 0.0 ? (uint32_t)d : 0;
  }
  d -= cycles;
  if (d < 0.0) d = 0.0;
  *debt = d;
  return cycles;
}
void snes_catchupApu(Snes *snes);
// The debt bookkeeping of one catch-up without running the APU: returns the
// cycles snes_catchupApu would run now (the caller runs them before the APU
// is next touched).
uint32_t snes_catchupApuCycles(Snes *snes);
void snes_catchup_stats(uint64_t *calls, uint64_t *cycles);
// Counts catch-ups whose bookkeeping a caller did itself.
void snes_catchup_note(uint64_t calls, uint64_t cycles);

// ---- save-state layout version (snes.cpp) ----
void snes_saveload_set_version(int v);  // 0 selects 7
int snes_saveload_get_version(void);
// The beam block (hPos to the end of the record, 96 bytes).
void snes_beam_saveload(Snes *snes, StateStream *stream);
// The joypad latch bytes of the machine record (7 bytes in five pieces).
void snes_latch_saveload(Snes *snes, StateStream *stream);

// Reverses the 16 bits of a joypad word.
uint16_t SwapInputBits(uint16_t word);

// ---- bus and registers (snes_other.cpp) ----
#include "machine/snes_other.h"

// ---- cartridge loading (cart_load.cpp) ----
// Scores the header, types the board, pads and mirrors the image and loads
// the cartridge. 1 on success; 0 with a message on refusal.
int snes_loadRom(Snes *snes, const uint8_t *data, size_t size);

// A byte of work RAM at `offset` (0-$1FFFF) written outside the machine's
// own paths: its page is copied by the next pass through the tracked
// buffer. A writer that cannot name its bytes forgets the match instead.
inline void snes_mark_wram(Snes *snes, uint32_t offset) { state_page_mark(snes->wramDirty, offset & 0x1FFFF); }
inline void snes_forget_wram(Snes *snes) { state_page_sync_forget(&snes->wramSync); }
// $4210 and $4211 as the CPU reads them (before the floating bits): the
// flag the beam raised, cleared by the read; $4210 adds the CPU's version.
inline uint8_t snes_read_rdnmi(Snes *snes) {
  const uint8_t v = (uint8_t)(snes->nmiFlag << 7 | 2);
  snes->nmiFlag = 0;
  return v;
}
inline uint8_t snes_read_timeup(Snes *snes) {
  const uint8_t v = (uint8_t)(snes->irqFlag << 7);
  snes->irqFlag = 0;
  return v;
}
