// The cartridge: the ROM image, battery RAM, the HiROM overlay pages and the
// mapping of the cartridge area of the bus. Boards that need a coprocessor
// are refused by the loader in this build, so every chip pointer stays null
// and only types 0-2 ever reach the mapping code.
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
void cart_set_master_clock_source(Cart *cart, uint64_t *clock);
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
