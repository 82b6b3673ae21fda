// Chip tables handed to the cartridge: the SA-1 and the SuperFX; the other
// coprocessor types stay refused by the loader.
#include "coproc/coproc.h"

#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "machine/cart.h"

namespace {

void *sa1_create_op(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  return sa1_create(rom, romSize, ram, ramSize);
}
void sa1_destroy_op(void *c) { sa1_destroy((Sa1 *)c); }
void sa1_reset_op(void *c) { sa1_reset((Sa1 *)c); }
void sa1_sync_op(void *c, uint64_t clock, uint32_t bus) {
  sa1_set_cpu_bus_address((Sa1 *)c, bus);
  sa1_sync((Sa1 *)c, clock);
}
uint8_t sa1_read_op(void *c, uint8_t bank, uint16_t addr, uint8_t openBus) {
  return sa1_cpu_read((Sa1 *)c, bank, addr, openBus);
}
void sa1_write_op(void *c, uint8_t bank, uint16_t addr, uint8_t v) { sa1_cpu_write((Sa1 *)c, bank, addr, v); }
uint8_t *sa1_pointer_op(void *c, uint8_t bank, uint16_t addr) { return sa1_cpu_memory_ptr((Sa1 *)c, bank, addr); }
void sa1_saveload_op(void *c, StateStream *s) { sa1_saveload((Sa1 *)c, s); }
int sa1_irq_op(const void *c) { return sa1_cpu_irq_pending((const Sa1 *)c); }
int sa1_held_op(const void *c) { return sa1_held((const Sa1 *)c); }

const CartChip kSa1Chip = {
    "SA-1",       sa1_create_op,   sa1_destroy_op,  sa1_reset_op, sa1_sync_op, sa1_read_op,
    sa1_write_op, sa1_pointer_op, sa1_saveload_op, sa1_irq_op,   sa1_check_state, sa1_held_op,
};

// The S-CPU's map of a SuperFX board.
void *gsu_create_op(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  return superfx_create(rom, romSize, ram, ramSize);
}
void gsu_destroy_op(void *c) { superfx_destroy((SuperFx *)c); }
void gsu_reset_op(void *c) { superfx_reset((SuperFx *)c); }
void gsu_sync_op(void *c, uint64_t clock, uint32_t) { superfx_sync((SuperFx *)c, clock); }
uint8_t gsu_read_op(void *c, uint8_t bank, uint16_t addr, uint8_t openBus) {
  SuperFx *g = (SuperFx *)c;
  if (!(bank & 0x40)) {
    if (addr >= 0x3000 && addr <= 0x32FF) return superfx_cpu_read_io(g, addr);
    if (addr >= 0x8000) return superfx_cpu_read_rom(g, (uint32_t)(bank & 0x3F) << 15 | (addr & 0x7FFF));
    return openBus;
  }
  uint8_t b = bank & 0x7F;
  if (b == 0x70 || b == 0x71) return superfx_cpu_read_ram(g, (uint32_t)(b & 1) << 16 | addr, openBus);
  return superfx_cpu_read_rom(g, (uint32_t)(b - 0x40) << 16 | addr);
}
void gsu_write_op(void *c, uint8_t bank, uint16_t addr, uint8_t v) {
  SuperFx *g = (SuperFx *)c;
  if (!(bank & 0x40)) {
    if (addr >= 0x3000 && addr <= 0x32FF) superfx_cpu_write_io(g, addr, v);
    return;
  }
  uint8_t b = bank & 0x7F;
  if (b == 0x70 || b == 0x71) superfx_cpu_write_ram(g, (uint32_t)(b & 1) << 16 | addr, v);
}
// ROM is plain memory for the runtime's pointer paths (the line HDMA reads
// its tables through them); RAM and the registers are not.
uint8_t *gsu_pointer_op(void *c, uint8_t bank, uint16_t addr) {
  SuperFx *g = (SuperFx *)c;
  if (!g->romSize) return nullptr;
  uint32_t off;
  if (!(bank & 0x40)) {
    if (addr < 0x8000) return nullptr;
    off = (uint32_t)(bank & 0x3F) << 15 | (addr & 0x7FFF);
  } else {
    uint8_t b = bank & 0x7F;
    if (b == 0x70 || b == 0x71) return nullptr;
    off = (uint32_t)(b - 0x40) << 16 | addr;
  }
  return g->rom + (g->romMask ? off & g->romMask : off % g->romSize);
}
void gsu_saveload_op(void *c, StateStream *s) { superfx_saveload((SuperFx *)c, s); }
int gsu_irq_op(const void *c) { return superfx_irq_pending((const SuperFx *)c); }
int gsu_held_op(const void *c) { return superfx_held((const SuperFx *)c); }

const CartChip kSuperFxChip = {
    "SuperFX",    gsu_create_op,  gsu_destroy_op,  gsu_reset_op, gsu_sync_op,         gsu_read_op,
    gsu_write_op, gsu_pointer_op, gsu_saveload_op, gsu_irq_op,   superfx_check_state, gsu_held_op,
};

}  // namespace

void coproc_install(void) {
  cart_set_chip(kCartSa1, &kSa1Chip);
  cart_set_chip(kCartSuperFx, &kSuperFxChip);
}
