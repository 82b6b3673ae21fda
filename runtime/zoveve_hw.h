// Register I/O of the game's code and ROM pointers.
//
// The memory bus hands every access to $2000-$5FFF of banks $00-$3F/$80-$BF
// here; this module routes it to MSU-1, the PPU, the APU ports, the work-RAM
// port, the CPU's own registers, DMA and the coprocessor windows. It also
// turns guest addresses into host pointers for ROM and work-RAM data, with a
// sticky flag for lookups that map to nothing.
#pragma once
#include <cstdint>

extern bool g_memsel;  // FastROM: bit 0 of the last $420D write
extern bool g_fail;    // a pointer lookup once mapped to nothing

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
// The bits of the status registers $4210-$4212 that no chip drives: they
// read back as the last byte on the bus (bits 4-6 of $4210, 0-6 of $4211,
// 1-5 of $4212), as on the console.
inline constexpr uint8_t kStatusFloatingBits[3] = {0x70, 0x7F, 0x3E};
// A status register's value `driven` ($4210-$4212 at `addr`) with its
// floating bits from the bus byte `bus`.
inline uint8_t StatusWithFloatingBits(uint16_t addr, uint8_t driven, uint8_t bus) {
  const uint8_t m = kStatusFloatingBits[addr - 0x4210];
  return (uint8_t)((driven & ~m) | (bus & m));
}
uint8_t ReadReg(uint16_t addr);
uint16_t ReadRegWord(uint16_t addr);
void WriteReg(uint16_t addr, uint8_t value);
void WriteRegWord(uint16_t addr, uint16_t value);
uint8_t zoveve_read_internal_reg(uint16_t addr);
void zoveve_write_internal_reg(uint16_t addr, uint8_t value);

// Never null: unmapped addresses fall back to the first ROM byte.
uint8_t *RomPtr(uint32_t addr24);
uint8_t *IndirPtr_Slow(uint32_t base24, uint16_t offset);
uint8_t *IndirPtrDB(uint8_t dp_offset, uint16_t offset);
void MemCpy(void *dst, const void *src, int32_t len);
void Unreachable(void);
