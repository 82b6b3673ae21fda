// The SuperFX graphics processor on the cartridge: sixteen 16-bit
// registers, a 512-byte instruction cache, a ROM read buffer, a RAM write
// buffer and a pixel plotter that writes planar tiles into the cartridge RAM.
//
// The chip keeps its own clock against the master clock: superfx_sync adds
// the elapsed master clocks to a debt and runs steps while the debt lasts.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

enum {
  kSuperFxStateSize = 696,
  kSuperFxMaxStepsPerSync = 2000000,
  // The most master clocks the chip can owe: one second. Runs sync the chip
  // at least once a frame, far below this.
  kSuperFxMaxDebt = 21477272,
  // The most one step can overdraw the debt below 0 (a fetch and a load
  // waiting for both buffers, a line fill and two pixel-cache flushes stay
  // well under it).
  kSuperFxMaxOverdraft = 4096,
  // Neither buffer counts down from more than one access.
  kSuperFxMaxCountdown = 6,
  kSuperFxTraceSize = 256,
};

// SFR bits.
enum : uint16_t {
  kSfrZ = 1 << 1,
  kSfrCy = 1 << 2,
  kSfrS = 1 << 3,
  kSfrOv = 1 << 4,
  kSfrGo = 1 << 5,
  kSfrR = 1 << 6,
  kSfrAlt1 = 1 << 8,
  kSfrAlt2 = 1 << 9,
  kSfrIl = 1 << 10,
  kSfrIh = 1 << 11,
  kSfrB = 1 << 12,
  kSfrIrq = 1 << 15,
};

#pragma pack(push, 1)
struct SuperFxReg {
  uint16_t v;
  uint8_t written;
  uint8_t pad;
};
struct SuperFxPixelCache {
  uint16_t key;  // y << 5 | x >> 3, $FFFF when empty
  uint8_t pending;
  uint8_t colour[8];  // index 7 - (x & 7)
  uint8_t pad;
};
// The saved part of the chip, byte for byte as a state holds it.
struct SuperFxState {
  SuperFxReg r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, pad0;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipeline, pad1;
  uint16_t ramAddr;
  uint8_t src, dst, pad2[2];
  uint32_t romCountdown;
  uint8_t romByte, pad3[3];
  uint32_t ramCountdown;
  uint16_t ramBufAddr;
  uint8_t ramBufByte;
  uint8_t cache[512];
  uint8_t lineValid[32];
  uint8_t pad4;
  SuperFxPixelCache pixB, pixA;
  uint64_t lastClock;
  int64_t debt;
  uint8_t irq, pad5[7];
};
#pragma pack(pop)
static_assert(sizeof(SuperFxState) == kSuperFxStateSize, "the saved block is 696 bytes");

struct SuperFxTraceEntry {
  uint64_t number;
  uint32_t sfrPc;   // SFR << 16 | R15
  uint32_t opPbr;   // opcode << 8 | PBR
};

struct SuperFx {
  uint8_t *rom;
  uint32_t romSize, romMask;  // mask 0 with a size that is no power of two
  uint8_t *ram;
  uint32_t ramSize, ramMask;
  SuperFxState s;
  uint64_t instructions;
  SuperFxTraceEntry trace[kSuperFxTraceSize];
  uint8_t enhancementMode;  // 0 off; the other modes are not built
  // Memory accesses of the last steps, for tests and profiling: bytes read
  // from and written to the cartridge RAM.
  uint64_t ramReads, ramWrites;
};

SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
void superfx_destroy(SuperFx *chip);
void superfx_reset(SuperFx *chip);
void superfx_sync(SuperFx *chip, uint64_t masterClock);
uint8_t superfx_cpu_read_io(SuperFx *chip, uint16_t address);
void superfx_cpu_write_io(SuperFx *chip, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *chip, uint32_t offset);
uint8_t superfx_cpu_read_ram(SuperFx *chip, uint32_t offset, uint8_t openBus);
void superfx_cpu_write_ram(SuperFx *chip, uint32_t offset, uint8_t value);
void superfx_saveload(SuperFx *chip, StateStream *stream);
// 1 when `block` (kSuperFxStateSize bytes) may be loaded; else 0 with a reason.
int superfx_check_state(const uint8_t *block, size_t size, char *why, size_t whySize);
// Values of 3 and up mean 0. Modes 1 and 2 select nothing in this build.
void superfx_set_enhancement_mode(SuperFx *chip, int mode);
int superfx_enhancement_mode(const SuperFx *chip);
// The IRQ line to the S-CPU.
int superfx_irq_pending(const SuperFx *chip);
// 1 while GO is clear: the chip changes nothing until the S-CPU writes to it.
int superfx_held(const SuperFx *chip);
