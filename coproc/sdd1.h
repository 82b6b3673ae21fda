// S-DD1: the memory controller that maps four 1 MiB ROM regions into banks
// $C0-$FF (and can fold the LoROM windows), and the decompressor that
// replaces the ROM stream of an armed DMA channel, or of the S-CPU reading
// the snooped source address, with the decompressed data.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

enum { kSdd1StateSize = 118 };

struct Sdd1DmaChannel {
  uint8_t active;
  uint32_t source;
  uint32_t current;  // compressed-stream address after the decoded block
  uint32_t remaining;
  uint8_t decompressed;
  uint8_t *buffer;
  uint32_t bufferSize;
  uint32_t position;
};

struct Sdd1CpuChannel {
  uint32_t source;  // snooped $43x2-$43x4
  uint16_t size;    // snooped $43x5-$43x6
  uint8_t armed;
  uint8_t *buffer;
  uint32_t bufferSize;
  uint32_t position;
};

struct Sdd1 {
  uint8_t r4800, r4801;
  uint8_t bank[4];  // $4804-$4807
  const uint8_t *rom;
  uint32_t romSize;
  Sdd1DmaChannel dma[8];
  Sdd1CpuChannel cpu[8];
};

Sdd1 *sdd1_create(const uint8_t *rom, uint32_t romSize, uint8_t *sram, uint32_t sramSize);
void sdd1_destroy(Sdd1 *chip);
void sdd1_reset(Sdd1 *chip);
void sdd1_sync(Sdd1 *chip, uint64_t clock);
uint8_t sdd1_read(Sdd1 *chip, uint16_t address);
void sdd1_write(Sdd1 *chip, uint16_t address, uint8_t value);
int32_t sdd1_mmc_offset(const Sdd1 *chip, uint32_t address24);
uint8_t sdd1_mmc_read(const Sdd1 *chip, uint32_t address24);
int32_t sdd1_lorom_window_offset(const Sdd1 *chip, uint8_t bank, uint16_t address);
void sdd1_dma_channel_write(Sdd1 *chip, uint16_t address, uint8_t value);
void sdd1_dma_init(Sdd1 *chip, int channel, uint32_t source24, uint32_t size);
int sdd1_dma_active(const Sdd1 *chip, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *chip, int channel);
bool sdd1_cpu_read(Sdd1 *chip, uint32_t address24, uint8_t *byte);
void sdd1_saveload(Sdd1 *chip, StateStream *stream);
// 1 when a saved block (118 bytes as sdd1_saveload writes it) may be
// loaded; else 0 with the reason.
int sdd1_check_state(const uint8_t *block, size_t size, char *why, size_t whySize);

// Tools and tests.
uint32_t sdd1_dma_src_addr(const Sdd1 *chip, int channel);
// Decompresses `length` bytes (0 = 65536) of the stream in `in` into `out`;
// the decoder looks one byte ahead, so `in` holds the stream and one more.
void sdd1_decompress(uint8_t *out, const uint8_t *in, uint32_t length);
// Same from ROM through the MMC; min(maxLength, outLength) bytes, at most
// 65535. Returns the uncapped minimum, 0 on a missing argument or ROM.
uint32_t sdd1_decompress_to_buf(Sdd1 *chip, uint32_t source24, uint32_t maxLength, uint8_t *out,
                                uint32_t outLength);
// Same from a copy of the ROM bytes at the source's MMC offset (past the
// ROM as 0); 0 when the source maps outside the ROM.
uint32_t sdd1_test_decompress(Sdd1 *chip, uint32_t source24, uint32_t maxLength, uint8_t *out,
                              uint32_t outLength);
// The decoder's two tables.
extern const uint8_t sdd1_run_count_table[256];
struct Sdd1Evolution {
  uint8_t codeNum, nextIfMps, nextIfLps;
};
extern const Sdd1Evolution sdd1_evolution_table[33];
