// The save-state walk: the whole machine through one StateStream, in one
// fixed order, for both directions. The layout version of the walk is set
// with snes_saveload_set_version (snes.h) before each walk.
//
// snes_saveload_check looks at a machine body held in memory without
// touching the machine: every field that indexes a table or drives the beam
// must be in range before a load may run.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;

void snes_saveload(Snes *snes, StateStream *stream);

enum {
  kSnesStateCpuSize = 24,
  kSnesStateApuSize = 65576,
  kSnesStateDspSize = 33664,
  kSnesStateSpcSize = 15,
  kSnesStateDmaSize = 222,
  kSnesStatePpuSize = 66664,
  kSnesStateBeamSize = 96,
  kSnesStateWramSize = 131072,
  kSnesStateLatchSize = 7,
  kSnesStateJoypadSize = 58,
};

// Where each block of a body in layout `version` lies. `cart` is the
// cartridge block (SRAM and coprocessors); a size of 0 means absent.
struct SnesStateLayout {
  size_t cpu, apu, dma, ppu, cart, beam, wram, wram_port, latch, joypad, end;
  size_t cart_size;
  size_t apu_size;  // the audio unit's three blocks as measured
};

// Measures the walk of this machine in layout `version` (the version in
// force is kept; the result is kept until the audio unit, the cartridge's
// battery RAM size or its chips change). Returns the body length, 0 if the
// blocks do not have their fixed sizes.
size_t snes_saveload_layout(Snes *snes, int version, SnesStateLayout *out);

// 1 when `body` (exactly the measured body length) may be loaded into this
// machine in layout `version`; else 0 with the reason in `why`.
int snes_saveload_check(Snes *snes, const uint8_t *body, size_t len, int version, char *why, size_t why_size);
