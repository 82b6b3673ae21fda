// Chip tables handed to the cartridge. The SA-1 is the one board of this
// build; the other coprocessor types stay refused by the loader.
#include "coproc/coproc.h"

#include "coproc/sa1.h"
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

}  // namespace

void coproc_install(void) { cart_set_chip(kCartSa1, &kSa1Chip); }
