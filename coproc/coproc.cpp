// Chip tables handed to the cartridge: the SA-1, the SuperFX, the CX4, the
// DSP-1 (both boards) and the S-DD1 with its hold on DMA.
#include "coproc/coproc.h"

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"
#include "machine/cart.h"
#include "runtime/cx4_link.h"

namespace {

// These adapters let the cartridge hold the chip as void *. The casts rely on the pointer coming
// from the create op of the same table.
void *sa1_create_op(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  return sa1_create(rom, romSize, ram, ramSize);
}
void sa1_destroy_op(void *c) { sa1_destroy((Sa1 *)c); }
void sa1_reset_op(void *c) { sa1_reset((Sa1 *)c); }
// The bus address is set first so that the sync runs with the current one. The other chips' sync
// ops ignore this argument.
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

// Filled by position, so a change to the order of CartChip's fields must be made in each chip
// table here.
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
// Bit 6 of the bank splits the map: clear means registers and 32 KB ROM halves, set means RAM and
// whole 64 KB ROM banks.
uint8_t gsu_read_op(void *c, uint8_t bank, uint16_t addr, uint8_t openBus) {
  SuperFx *g = (SuperFx *)c;
  if (!(bank & 0x40)) {
    if (addr >= 0x3000 && addr <= 0x32FF) return superfx_cpu_read_io(g, addr);
    // Masking with 0x3F makes banks $80-$BF mirror $00-$3F. Bank $01 at $8000 gives offset 0x8000,
    // right after bank $00's half.
    if (addr >= 0x8000) return superfx_cpu_read_rom(g, (uint32_t)(bank & 0x3F) << 15 | (addr & 0x7FFF));
    return openBus;
  }
  // Folds $C0-$FF onto $40-$7F. $70 and $71 form 128 KB of RAM; elsewhere $41:1234 gives ROM
  // offset 0x11234.
  uint8_t b = bank & 0x7F;
  if (b == 0x70 || b == 0x71) return superfx_cpu_read_ram(g, (uint32_t)(b & 1) << 16 | addr, openBus);
  return superfx_cpu_read_rom(g, (uint32_t)(b - 0x40) << 16 | addr);
}
// Follows the same map as the read op, but writes that fall on ROM or unmapped addresses are
// dropped.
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
  // Without ROM the modulo below would divide by zero.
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
  // A zero romMask selects the modulo: with 0x180000 bytes of ROM, offset 0x1A0000 wraps to
  // 0x20000. The offsets must stay in step with gsu_read_op, so that pointer and read give the
  // same byte.
  return g->rom + (g->romMask ? off & g->romMask : off % g->romSize);
}
void gsu_saveload_op(void *c, StateStream *s) { superfx_saveload((SuperFx *)c, s); }
int gsu_irq_op(const void *c) { return superfx_irq_pending((const SuperFx *)c); }
int gsu_held_op(const void *c) { return superfx_held((const SuperFx *)c); }

const CartChip kSuperFxChip = {
    "SuperFX",    gsu_create_op,  gsu_destroy_op,  gsu_reset_op, gsu_sync_op,         gsu_read_op,
    gsu_write_op, gsu_pointer_op, gsu_saveload_op, gsu_irq_op,   superfx_check_state, gsu_held_op,
};

// The S-CPU's map of a CX4 board: the chip at $6000-$7FFF of the low banks,
// its vector registers at $FFC0-$FFFF of banks $00/$80 while it owns the
// bus, LoROM battery RAM and ROM elsewhere.
void *cx4_create_op(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  Cx4 *c = cx4_create(rom, romSize, ram, ramSize);
  // Firmware is loaded once the chip exists; a failed create passes its null on to the caller.
  if (c) cx4_load_firmware(c, nullptr);
  return c;
}
void cx4_destroy_op(void *c) { cx4_destroy((Cx4 *)c); }
void cx4_reset_op(void *c) { cx4_reset((Cx4 *)c); }
void cx4_sync_op(void *c, uint64_t clock, uint32_t) { cx4_sync((Cx4 *)c, clock); }
// Battery RAM fills the lower half of $70-$7D and $F0-$FF; $7E and $7F are the console's work RAM.
// The sramSize test also guards the modulo in cx4_sram_index, so call this first.
inline bool cx4_sram_window(const Cx4 *c, uint8_t bank, uint16_t addr) {
  return c->sramSize && addr < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
inline uint32_t cx4_sram_index(const Cx4 *c, uint8_t bank, uint16_t addr) {
  // Each bank adds 32 KB and the result wraps at the RAM size: with 8 KB, $71:0010 gives 0x8010,
  // which becomes 0x0010.
  return ((uint32_t)(bank & 0xF) << 15 | addr) % c->sramSize;
}
uint8_t *cx4_pointer_op(void *chip, uint8_t bank, uint16_t addr) {
  Cx4 *c = (Cx4 *)chip;
  // The low half of banks with bit 6 clear is not ROM. With bit 6 set, both halves of a bank reach
  // the same 32 KB, because the offset drops address bit 15.
  if (!c->romSize || (!(bank & 0x40) && addr < 0x8000)) return nullptr;
  return c->rom + (((uint32_t)(bank & 0x7F) << 15 | (addr & 0x7FFF)) % c->romSize);
}
// The order matters: the vector registers overlay ROM, and cx4_pointer_op would return a ROM
// address for the battery RAM window, so both are tested before it. Unmapped addresses read as 0,
// not as open bus.
uint8_t cx4_read_op(void *chip, uint8_t bank, uint16_t addr, uint8_t) {
  Cx4 *c = (Cx4 *)chip;
  bool low = !(bank & 0x40);
  if (low && addr >= 0x6000 && addr < 0x8000) return cx4_read(c, addr);
  if ((bank & 0x7F) == 0 && addr >= 0xFFC0 && cx4_owns_bus(c)) return cx4_read_vector_override(c, addr);
  if (cx4_sram_window(c, bank, addr)) return c->sram[cx4_sram_index(c, bank, addr)];
  uint8_t *p = cx4_pointer_op(c, bank, addr);
  return p ? *p : 0;
}
void cx4_write_op(void *chip, uint8_t bank, uint16_t addr, uint8_t v) {
  Cx4 *c = (Cx4 *)chip;
  if (!(bank & 0x40) && addr >= 0x6000 && addr < 0x8000) cx4_write(c, addr, v);
  else if (cx4_sram_window(c, bank, addr)) c->sram[cx4_sram_index(c, bank, addr)] = v;
}
void cx4_saveload_op(void *c, StateStream *s) { cx4_saveload((Cx4 *)c, s); }
int cx4_irq_op(const void *c) { return cx4_irq_pending((const Cx4 *)c); }
int cx4_held_op(const void *c) { return cx4_held((const Cx4 *)c); }

const CartChip kCx4Chip = {
    "CX4",        cx4_create_op,  cx4_destroy_op,  cx4_reset_op, cx4_sync_op,     cx4_read_op,
    cx4_write_op, cx4_pointer_op, cx4_saveload_op, cx4_irq_op,   cx4_check_state, cx4_held_op,
};

uint8_t *cx4_link_ram_ptr(void *c, uint16_t addr) { return cx4_ram_ptr((Cx4 *)c, addr); }
void cx4_link_clock(void *c, StateStream *s) { cx4_saveload_clock((Cx4 *)c, s); }
void dsp1_link_clock(void *c, StateStream *s) { dsp1_saveload_clock((Dsp1 *)c, s); }
// Hands the runtime the CX4's RAM pointer and clock ops. The DSP-1's clock op travels in the same
// table, so each op must be given the chip of its own type.
const RtlCx4Link kCx4Link = {cx4_link_ram_ptr, cx4_link_clock, dsp1_link_clock};

// The S-DD1: its registers and banks $C0-$FF answer through the chip; the
// pointer op gives ROM through the MMC ($C0-$FF) or the LoROM window.
void *sdd1_create_op(uint8_t *rom, uint32_t romSize, uint8_t *ram, uint32_t ramSize) {
  return sdd1_create(rom, romSize, ram, ramSize);
}
void sdd1_destroy_op(void *c) { sdd1_destroy((Sdd1 *)c); }
void sdd1_reset_op(void *c) {
  sdd1_reset((Sdd1 *)c);
  // Pointers obtained before the reset may no longer match the ROM mapping; the new generation
  // number marks the change.
  g_cart_map_generation++;
}
void sdd1_sync_op(void *c, uint64_t clock, uint32_t) { sdd1_sync((Sdd1 *)c, clock); }
uint8_t sdd1_read_op(void *c, uint8_t bank, uint16_t addr, uint8_t openBus) {
  Sdd1 *d = (Sdd1 *)c;
  // Below $C0 just the eight registers answer, in banks with bit 6 clear. ROM in the LoROM window
  // is reached through the pointer op, not here.
  if (bank < 0xC0) return !(bank & 0x40) && addr >= 0x4800 && addr <= 0x4807 ? sdd1_read(d, addr) : openBus;
  uint32_t a24 = (uint32_t)bank << 16 | addr;
  uint8_t v;
  // In the upper half the chip may supply the byte itself; v is set when the call succeeds,
  // otherwise the plain MMC read answers.
  if (addr >= 0x8000 && sdd1_cpu_read(d, a24, &v)) return v;
  return sdd1_mmc_read(d, a24);
}
void sdd1_write_op(void *c, uint8_t, uint16_t addr, uint8_t v) {
  // The write comes before the generation changes. The mask test matches $4804-$4807 and leaves
  // $4800-$4803 out, since those do not move the map.
  sdd1_write((Sdd1 *)c, addr, v);
  // The bank registers move the ROM pointers.
  if ((addr & 0xC) == 4) g_cart_map_generation++;
}
uint8_t *sdd1_pointer_op(void *c, uint8_t bank, uint16_t addr) {
  Sdd1 *d = (Sdd1 *)c;
  int32_t off = bank >= 0xC0 ? sdd1_mmc_offset(d, (uint32_t)bank << 16 | addr) : sdd1_lorom_window_offset(d, bank, addr);
  // A negative offset means that no ROM lies at the address, and it must not be added to the base.
  return off >= 0 ? (uint8_t *)d->rom + off : nullptr;
}
void sdd1_saveload_op(void *c, StateStream *s) { sdd1_saveload((Sdd1 *)c, s); }
int sdd1_irq_op(const void *) { return 0; }
int sdd1_held_op(const void *) { return 1; }

const CartChip kSdd1Chip = {
    "S-DD1",       sdd1_create_op,   sdd1_destroy_op,  sdd1_reset_op, sdd1_sync_op,      sdd1_read_op,
    sdd1_write_op, sdd1_pointer_op, sdd1_saveload_op, sdd1_irq_op,   sdd1_check_state, sdd1_held_op,
};

void sdd1_channel_write_op(void *c, uint16_t addr, uint8_t v) { sdd1_dma_channel_write((Sdd1 *)c, addr, v); }
void sdd1_dma_init_op(void *c, int ch, uint32_t src, uint32_t size) { sdd1_dma_init((Sdd1 *)c, ch, src, size); }
int sdd1_dma_active_op(void *c, int ch) { return sdd1_dma_active((Sdd1 *)c, ch); }
uint8_t sdd1_dma_byte_op(void *c, int ch) { return sdd1_dma_get_byte((Sdd1 *)c, ch); }

// Filled by position like the chip tables. These ops cast to Sdd1, so the tap must be given the
// S-DD1's own pointer.
const CartDmaTap kSdd1Tap = {sdd1_channel_write_op, sdd1_dma_init_op, sdd1_dma_active_op, sdd1_dma_byte_op};

// The DSP-1: the cartridge decodes the board's port windows and passes the
// port (0 data, 1 status) as the address. Its firmware may lie beside the
// ROM.
void *dsp1_create_op(uint8_t *, uint32_t, uint8_t *, uint32_t) {
  Dsp1 *c = dsp1_create();
  if (c) dsp1_load_firmware(c, cart_rom_path());
  return c;
}
void dsp1_destroy_op(void *c) { dsp1_destroy((Dsp1 *)c); }
void dsp1_reset_op(void *c) { dsp1_reset((Dsp1 *)c); }
void dsp1_sync_op(void *c, uint64_t clock, uint32_t) { dsp1_sync((Dsp1 *)c, clock); }
uint8_t dsp1_read_op(void *c, uint8_t, uint16_t port, uint8_t) { return dsp1_read((Dsp1 *)c, port & 1); }
void dsp1_write_op(void *c, uint8_t, uint16_t port, uint8_t v) { dsp1_write((Dsp1 *)c, port & 1, v); }
// There is no memory to point at, so accesses have to go through the read and write ops.
uint8_t *dsp1_pointer_op(void *, uint8_t, uint16_t) { return nullptr; }
void dsp1_saveload_op(void *c, StateStream *s) { dsp1_saveload((Dsp1 *)c, s); }
int dsp1_irq_op(const void *) { return 0; }
// Everything the S-CPU sees of the chip goes through its ports, and each
// access syncs it first.
int dsp1_held_op(const void *) { return 1; }

const CartChip kDsp1Chip = {
    "DSP-1",       dsp1_create_op,   dsp1_destroy_op,  dsp1_reset_op, dsp1_sync_op,      dsp1_read_op,
    dsp1_write_op, dsp1_pointer_op, dsp1_saveload_op, dsp1_irq_op,   dsp1_check_state, dsp1_held_op,
};

}  // namespace

// Registers a table per board type; both DSP-1 boards share one because the cartridge does the
// decoding. The tables are static, so the pointers handed over stay valid for the whole run.
void coproc_install(void) {
  cart_set_chip(kCartCx4, &kCx4Chip);
  rtl_cx4_link_set(&kCx4Link);
  cart_set_chip(kCartDsp1LoRom, &kDsp1Chip);
  cart_set_chip(kCartDsp1HiRom, &kDsp1Chip);
  cart_set_chip(kCartSdd1, &kSdd1Chip);
  cart_set_dma_tap(&kSdd1Tap);
  cart_set_chip(kCartSa1, &kSa1Chip);
  cart_set_chip(kCartSuperFx, &kSuperFxChip);
}
