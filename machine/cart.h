// The cartridge: the ROM image, battery RAM, the HiROM overlay pages, the
// mapping of the cartridge area of the bus and the coprocessor of the board.
//
// The machine cannot link the chips (the SA-1 runs on the runtime's
// interpreter, which sits above the machine), so it reaches each chip
// through one const CartChip table per board type, installed at start by
// the program (coproc_install, coproc/coproc.h). A board whose table is not
// installed is refused by the loader.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1LoRom = 5,
  kCartDsp1HiRom = 6,
  kCartSa1 = 7,
  kCartSdd1 = 8,
};
enum {
  kCartMaxRomSize = 8388608,      // 8 MiB
  kCartMaxSramSize = 131072,      // the largest battery RAM of a real board
  kCartOverlayPages = 16,
  kCartOverlayPageSize = 0x8000,
};

// What the cartridge asks of a coprocessor. Every entry is set.
struct CartChip {
  const char *name;
  void *(*create)(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize);
  void (*destroy)(void *chip);
  void (*reset)(void *chip);
  // Runs the chip up to the master clock; `cpuBus` is the S-CPU's latest
  // bus address (24 bits).
  void (*sync)(void *chip, uint64_t masterClock, uint32_t cpuBus);
  uint8_t (*read)(void *chip, uint8_t bank, uint16_t addr, uint8_t openBus);
  void (*write)(void *chip, uint8_t bank, uint16_t addr, uint8_t value);
  // Host pointer for a plain byte of the S-CPU's map, or null.
  uint8_t *(*pointer)(void *chip, uint8_t bank, uint16_t addr);
  void (*saveload)(void *chip, StateStream *stream);
  // The chip's interrupt line to the S-CPU.
  int (*irq_pending)(const void *chip);
  // 1 when a saved block of the chip (exactly as saveload writes it) may be
  // loaded; else 0 with the reason in `why`.
  int (*check_state)(const uint8_t *block, size_t size, char *why, size_t whySize);
  // 1 while the chip is stopped by the S-CPU and so cannot change anything
  // the S-CPU sees until it writes to the chip (which syncs it).
  int (*held)(const void *chip);
};
// Installs (or with null removes) the table of a board type 3-8.
void cart_set_chip(int type, const CartChip *chip);
const CartChip *cart_chip(int type);

// The S-DD1 board's hold on general DMA: the DMA unit passes the channel
// register writes, arms channels reading banks $C0-$FF, and takes bytes
// from the decompressor while a channel is active.
struct CartDmaTap {
  void (*channel_write)(void *chip, uint16_t addr, uint8_t value);
  void (*dma_init)(void *chip, int channel, uint32_t source24, uint32_t size);
  int (*dma_active)(void *chip, int channel);
  uint8_t (*dma_get_byte)(void *chip, int channel);
};
void cart_set_dma_tap(const CartDmaTap *tap);

struct Cart {
  Snes *snes;
  uint8_t type;
  uint8_t *rom;
  uint32_t romSize;
  uint8_t *overlay[kCartOverlayPages];  // banks $20-$2F/$A0-$AF, $8000-$FFFF
  uint8_t *sram;
  uint32_t sramSize;
  uint64_t *clockSource;
  uint32_t lastBusAddress;
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
  // The present chip (the one of the pointers above that is set) and its
  // table; both null without a coprocessor.
  void *chip;
  const CartChip *chipOps;
};

// Raised on every change of the mapping; the runtime's page map rebuilds
// itself when it moves.
extern uint32_t g_cart_map_generation;

Cart *cart_init(Snes *snes);
void cart_free(Cart *cart);
void cart_reset(Cart *cart);
// Replaces ROM and SRAM. 1 on success; 0 (cartridge emptied) when a buffer
// cannot be allocated or the sizes are out of range.
int cart_load(Cart *cart, int type, const uint8_t *rom, uint32_t romSize, uint32_t sramSize);
void cart_saveload(Cart *cart, StateStream *stream);

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t addr);
void cart_write(Cart *cart, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t addr);

void cart_sync_coprocessors(Cart *cart, uint64_t masterClock);
// The DMA tap of the board when it has one and its chip is present.
const CartDmaTap *cart_dma_tap(const Cart *cart);
// The DSP-1 port an address of a DSP-1 board decodes to: 0 data, 1 status,
// -1 none. The HiROM board answers at $6000-$7FFF of banks $00-$1F/$80-$9F
// (A12 picks status); the LoROM board at $8000-$FFFF of banks $30-$3F/
// $B0-$BF, or on images above 1 MiB at $0000-$7FFF of banks $60-$6F/
// $E0-$EF (A14 picks status).
int cart_dsp1_port(const Cart *cart, uint8_t bank, uint16_t addr);
// 1 when an S-CPU access must go through cart_read/cart_write because a
// chip answers it (DSP-1 ports, the S-DD1's banks $C0-$FF).
int cart_chip_answers(const Cart *cart, uint8_t bank, uint16_t addr);
// The coprocessor's interrupt line to the S-CPU (0 without a chip). The
// runtime ORs it with the machine's own IRQ flag.
int cart_irq_pending(const Cart *cart);
// 1 when the board's chip is held (see CartChip::held); 0 without a chip.
int cart_chip_held(const Cart *cart);
// A read of the chip's register windows with the S-CPU's open-bus byte,
// after a sync; `openBus` without a chip.
uint8_t cart_chip_read(Cart *cart, uint8_t bank, uint16_t addr, uint8_t openBus);
// 1 when the cartridge block of a state (`block`, `size` bytes: SRAM, then
// the chip's part) may be loaded into this cartridge; else 0 with a reason.
int cart_check_state(const Cart *cart, const uint8_t *block, size_t size, char *why, size_t whySize);
void cart_set_master_clock_source(Cart *cart, uint64_t *clock);
// The path of the ROM image the next cartridge comes from (copied; null or
// empty for none). Chips that look for files beside the ROM (the DSP-1's
// firmware) read it when they are created.
void cart_set_rom_path(const char *path);
// The path set last, "" when none was or it did not fit.
const char *cart_rom_path(void);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t addr);
void cart_set_overlay_bank(Cart *cart, int index, uint8_t *page);
int cart_replace_rom(Cart *cart, const uint8_t *data, uint32_t size);

// ---- header scoring (cart_load.cpp), exposed for tests and tools ----
struct CartHeader {
  uint32_t position;       // image offset of the 21-byte title
  uint8_t kind;            // 1 plain, 2 early extended, 3 extended (maker $33)
  char title[22];
  uint8_t mapHi, mapLo;
  uint8_t chipHi, chipLo;
  uint32_t romSize;
  uint32_t sramSize;
  uint8_t region, maker, version;
  uint16_t checksumComplement, checksum;
  char makerCode[3];
  char gameCode[5];
  uint32_t extFlashSize, extRamSize;
  uint8_t extSpecial;
  uint8_t subType;
  uint8_t pal;
  uint8_t boardByPosition;  // 1 LoROM below $9000, 2 HiROM otherwise
  int16_t score;
};
// Fills `h` from the 64 bytes at `position` and scores it.
void cart_read_header(const uint8_t *image, size_t size, uint32_t position, CartHeader *h);
