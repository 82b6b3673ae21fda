// SA-1: the cartridge's second 65816 with 2 KiB of I-RAM, the battery RAM
// shared as BW-RAM, a four-bank ROM mapper, an H/V or linear timer, the
// interrupt lines of both CPUs, a DMA unit, two character conversions, an
// arithmetic unit and a variable-length bit reader.
//
// The chip's CPU runs on the runtime's interpreter through sa1_bus_read /
// sa1_bus_write. The cartridge creates, resets, clocks (sa1_sync after every
// S-CPU instruction and before every S-CPU access to the cartridge), routes
// (sa1_cpu_read / sa1_cpu_write) and saves the chip; see machine/cart.h.
//
//   sa1.cpp       record, life cycle, both memory maps, registers, timer,
//                 interrupts, clocking, save-state block and its check
//   sa1_units.cpp DMA, character conversion, arithmetic, bit reader
#pragma once
#include <cstddef>
#include <cstdint>

struct Interp816;
struct StateStream;

// The register file as it is saved: one byte per decoded bit-field, the
// multi-byte fields little-endian at fixed offsets (128 bytes).
struct Sa1Regs {
  uint8_t cpu_irq_bit;    // 0   CCNT bit 7 as written
  uint8_t rdyb;           // 1   CCNT bit 6: the SA-1 waits
  uint8_t resb;           // 2   CCNT bit 5: the SA-1 is held in reset
  uint8_t cpu_nmi_bit;    // 3   CCNT bit 4 as written
  uint8_t smeg;           // 4   message to the SA-1
  uint8_t sie_irq;        // 5   SIE bit 7
  uint8_t sie_dma;        // 6   SIE bit 5
  uint8_t pad7;
  uint16_t crv, cnv, civ; // 8, 10, 12
  uint8_t scnt_irq_bit;   // 14  SCNT bit 7 as written
  uint8_t scnt_siv;       // 15  S-CPU IRQ vector replaced
  uint8_t scnt_snv;       // 16  S-CPU NMI vector replaced
  uint8_t cmeg;           // 17  message to the S-CPU
  uint8_t cie_irq, cie_timer, cie_dma, cie_nmi;  // 18-21
  uint16_t snv, siv;      // 22, 24
  uint8_t tmc_linear;     // 26
  uint8_t ven, hen;       // 27, 28
  uint8_t pad29;
  uint16_t hcnt, vcnt;    // 30, 32
  uint8_t mmc_mode[4];    // 34  CXB..FXB bit 7
  uint8_t mmc_bank[4];    // 38  CXB..FXB bits 0-2
  uint8_t bmaps;          // 42
  uint8_t bmap_bitmap;    // 43
  uint8_t bmap_bank;      // 44
  uint8_t sbwe, cbwe;     // 45, 46
  uint8_t bwpa;           // 47
  uint8_t siwp, ciwp;     // 48, 49
  uint8_t dcnt_enable, dcnt_priority, dcnt_conv, dcnt_type, dcnt_dest, dcnt_src;  // 50-55
  uint8_t cdma_end, cdma_size, cdma_depth;  // 56-58
  uint8_t pad59;
  uint32_t sda, dda;      // 60, 64
  uint16_t dtc;           // 68
  uint8_t bbf;            // 70  bitmap view: 1 = 2 bits per pixel
  uint8_t brf[16];        // 71
  uint8_t mcnt_cumulative, mcnt_divide;  // 87, 88
  uint8_t pad89;
  int16_t ma;             // 90
  uint16_t mb;            // 92
  uint8_t pad94[2];
  uint64_t mr;            // 96  40-bit result
  uint8_t of;             // 104
  uint8_t vbd_auto;       // 105
  uint8_t vbd_width;      // 106 1-16
  uint8_t bit_offset;     // 107 0-7
  uint32_t vda;           // 108
  uint8_t sfr_irq;        // 112 SA-1 -> S-CPU IRQ flag
  uint8_t sfr_dma;        // 113 character-conversion DMA flag
  uint8_t cfr_irq;        // 114 S-CPU -> SA-1 IRQ flag
  uint8_t cfr_timer;      // 115
  uint8_t cfr_dma;        // 116
  uint8_t cfr_nmi;        // 117
  uint8_t hv_latch[4];    // 118 H >> 2 (16 bits), then V (16 bits)
  uint8_t pad122[6];
};

enum {
  kSa1IramSize = 2048,
  kSa1RegsSize = 128,
  kSa1TailSize = 34,
  kSa1StateSize = 28 + kSa1RegsSize + kSa1IramSize + kSa1TailSize,  // 2238
  kSa1VectorNone = 0,
  kSa1VectorNmi = 1,
  kSa1VectorIrq = 2,
};

struct Sa1 {
  uint8_t *rom;
  uint32_t romSize;
  uint8_t *bwram;
  uint32_t bwramSize;
  uint8_t iram[kSa1IramSize];
  Interp816 *cpu;
  Sa1Regs r;
  uint64_t clock;         // master clocks
  uint64_t instructions;
  uint32_t hCounter;      // master clocks within a line
  uint16_t vCounter;
  uint8_t brfRow;         // bitmap-register row index 0-15
  uint8_t conv1Active;
  uint8_t dataBus;
  uint8_t vectorSource;   // kSa1Vector*
  uint32_t waitCycles;
  uint32_t cpuBusAddress; // the S-CPU's latest bus address (24 bits)
  // Not saved: the latest sync target while held (RDYB or RESB). A held
  // chip's clock and timer are brought there arithmetically only when
  // something looks at them, so a held sync is one compare.
  uint64_t heldTarget;
};

// ---- life cycle and clocking (sa1.cpp) ----
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize);
void sa1_destroy(Sa1 *chip);
void sa1_reset(Sa1 *chip);
void sa1_set_cpu_bus_address(Sa1 *chip, uint32_t addr24);
void sa1_sync(Sa1 *chip, uint64_t masterClock);
uint64_t sa1_instructions_executed(const Sa1 *chip);
uint64_t sa1_master_clock(Sa1 *chip);  // brings a held chip's clock up first

// ---- the S-CPU side (sa1.cpp) ----
uint8_t sa1_cpu_read(Sa1 *chip, uint8_t bank, uint16_t addr, uint8_t openBus);
void sa1_cpu_write(Sa1 *chip, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *chip, uint8_t bank, uint16_t addr);
// The SA-1's interrupt line to the S-CPU: SFR's IRQ flag under SIE bit 7,
// or the character-conversion DMA flag under SIE bit 5.
int sa1_cpu_irq_pending(const Sa1 *chip);
// 1 while RESB or RDYB stops the SA-1.
int sa1_held(const Sa1 *chip);

// ---- the SA-1's own bus, for the interpreter (sa1.cpp) ----
uint8_t sa1_bus_read(void *chip, uint32_t addr24);
void sa1_bus_write(void *chip, uint32_t addr24, uint8_t value);

// ---- save state (sa1.cpp) ----
void sa1_saveload(Sa1 *chip, StateStream *stream);
// 1 when `block` (kSa1StateSize bytes, as sa1_saveload writes it) may be
// loaded; else 0 with the reason in `why`.
int sa1_check_state(const uint8_t *block, size_t size, char *why, size_t whySize);

// ---- timer (sa1.cpp), exposed for tests ----
// Advances the timer by `ticks` master clocks at once.
void sa1_timer_advance(Sa1 *chip, uint64_t ticks);
// One tick, as the hardware counts: the reference of sa1_timer_advance.
void sa1_timer_tick(Sa1 *chip);

// ---- shared internals of sa1.cpp and sa1_units.cpp ----
uint8_t sa1_rom_read(Sa1 *chip, uint8_t bank, uint16_t addr, bool vectors);
uint8_t sa1_bwram_read(Sa1 *chip, uint32_t offset);
void sa1_bwram_write_protected(Sa1 *chip, uint32_t offset, uint8_t value);

// ---- data units (sa1_units.cpp) ----
void sa1_dma_run(Sa1 *chip);
void sa1_conv2_row(Sa1 *chip);
uint8_t sa1_conv1_read(Sa1 *chip, uint32_t offset);
void sa1_arith_run(Sa1 *chip);
uint16_t sa1_bits_window(Sa1 *chip);
void sa1_bits_advance(Sa1 *chip, uint8_t width);
