// The CX4 on the cartridge: an HG51B S169 running 16-bit instructions from a
// two-page program cache filled out of the cartridge ROM, with 24-bit
// registers, 3 KiB of its own RAM, a 1024-entry data ROM of 24-bit constants
// and DMA and single-byte transfers over the cartridge bus.
//
// The chip keeps a cycle budget against the master clock (20 MHz against
// the machine's 21.477272 MHz): cx4_sync adds the elapsed clocks and runs
// steps while the budget lasts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "coproc/cx4_data_rom.h"

struct StateStream;

enum {
  kCx4RamSize = 3072,
  kCx4RunRingSize = 4096,
  kCx4StackDepth = 8,
  kCx4StateSize = 4337,
};

#pragma pack(push, 1)
// The processor's registers. 24-bit values are held in 32-bit fields.
struct Cx4Core {
  uint16_t programPage;  // 15 bits
  uint8_t pc;
  uint8_t n, z, c, v;
  uint8_t irqLine;
  uint32_t a;
  uint16_t p;  // page register, 15 bits
  uint64_t mul;  // 48-bit product
  uint32_t busData, romData, ramData, busAddr, dataPtr;
  uint32_t r[16];
  uint8_t pad[6];
};
// What the S-CPU programs through $7F40-$7F7F, and the chip's busy state.
struct Cx4Io {
  uint8_t halted, irqDisable, mapping;
  uint8_t vectors[32];
  uint8_t romWait, ramWait;
  uint8_t suspended;
  uint16_t suspendCycles;  // 0: until resumed
  uint8_t cacheBusy, dmaBusy;
  uint8_t cachePage, cacheLock;
  uint32_t pageTag[2];
  uint32_t programBase;
  uint16_t programPage;
  uint8_t start;
  uint32_t dmaSource, dmaTarget;
  uint16_t dmaLength;
  uint8_t busRead, busWrite;  // a single-byte transfer is pending
  uint32_t busCountdown;
  uint32_t busAddr;
  uint8_t locked;  // after a ROM-to-ROM or SRAM-to-SRAM DMA; until reset
  uint8_t pad[4];
};
// The saved part of the chip, in save order, byte for byte.
struct Cx4State {
  uint16_t cache[2][256];
  uint8_t ram[kCx4RamSize];
  Cx4Core core;
  Cx4Io io;
  uint32_t stack[kCx4StackDepth];  // [0] is the latest entry
  uint8_t irqPending;
  int64_t budget;  // CX4 cycles
  uint32_t remainder;
};
#pragma pack(pop)
static_assert(sizeof(Cx4Core) == 112, "the core register block is 112 bytes");
static_assert(sizeof(Cx4Io) == 84, "the I/O block is 84 bytes");
static_assert(sizeof(Cx4State) == kCx4StateSize, "the saved block");

// Called on every access of the chip's own bus (cache loads, DMA and
// single-byte transfers) with the 24-bit address, 1 for a write, and the
// cycles the access costs; for tests and tracing.
typedef void Cx4BusObserver(void *ctx, uint32_t address, int write, uint32_t cycles);

struct Cx4 {
  uint8_t *rom;
  uint32_t romSize;
  uint8_t *sram;
  uint32_t sramSize;
  Cx4State s;
  uint32_t dataRom[kCx4DataRomEntries];
  uint8_t firmwareLoaded;
  uint64_t lastClock;  // saved by the runtime (cx4_saveload_clock)
  uint8_t inSync;
  // Statistics, not saved.
  uint8_t statistics;  // 1: RDROM statistics are kept (the default)
  uint64_t instructions;
  uint64_t rdromHits;
  uint64_t rdromBlockHits[4];
  uint32_t rdromUsed[kCx4DataRomEntries / 32];
  uint16_t rdromMin, rdromMax;
  uint32_t runRing[kCx4RunRingSize];  // ROM address of each program start
  uint64_t runStarts;
  Cx4BusObserver *busObserver;
  void *busObserverCtx;
};

Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *sram, uint32_t sramSize);
void cx4_destroy(Cx4 *chip);
void cx4_reset(Cx4 *chip);
// Synthesises the data ROM and cross-checks it against a data file when
// one is found (see cx4_load_data_rom); returns 1.
int cx4_load_firmware(Cx4 *chip, const char *romPath);
void cx4_sync(Cx4 *chip, uint64_t masterClock);
// S-CPU accesses of $6000-$7FFF: RAM, the I/O registers, else 0 / dropped.
uint8_t cx4_read(Cx4 *chip, uint16_t address);
void cx4_write(Cx4 *chip, uint16_t address, uint8_t value);
// Host pointer into the chip's RAM for an S-CPU address, or null.
uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address);
// 1 while a cache load, a DMA or a single-byte transfer is pending.
int cx4_owns_bus(const Cx4 *chip);
// The S-CPU's read of $FFC0-$FFFF while the chip owns the bus.
uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t address);
int cx4_irq_pending(const Cx4 *chip);
// 1 while the chip can change nothing the S-CPU sees until it is written
// to: stopped, locked or suspended without limit, with nothing pending.
int cx4_held(const Cx4 *chip);
void cx4_saveload(Cx4 *chip, StateStream *stream);
// The last master clock (8 bytes); nothing without a chip.
void cx4_saveload_clock(Cx4 *chip, StateStream *stream);
// 1 when `block` (kCx4StateSize bytes) may be loaded; else 0 with a reason.
int cx4_check_state(const uint8_t *block, size_t size, char *why, size_t whySize);

// Diagnostics.
void cx4_irq_acknowledge(Cx4 *chip);
int cx4_firmware_loaded(const Cx4 *chip);
// Program starts held in the run ring (at most kCx4RunRingSize), and a copy
// of the latest `max` of them, oldest first; returns how many were copied.
uint32_t cx4_run_ring_count(const Cx4 *chip);
uint32_t cx4_run_ring_copy(const Cx4 *chip, uint32_t *out, uint32_t max);
uint64_t cx4_instructions_executed(const Cx4 *chip);
uint64_t cx4_rdrom_hits(const Cx4 *chip);
uint64_t cx4_rdrom_block_hits(const Cx4 *chip, int block);
uint32_t cx4_rdrom_distinct(const Cx4 *chip);
// 1 with the lowest and highest data-ROM index read; 0 before any read.
int cx4_rdrom_index_range(const Cx4 *chip, uint32_t *lowest, uint32_t *highest);
int cx4_locked(const Cx4 *chip);
// Turns the RDROM statistics on (the default) or off.
void cx4_set_rdrom_statistics(Cx4 *chip, int on);
void cx4_set_bus_observer(Cx4 *chip, Cx4BusObserver *observer, void *ctx);
