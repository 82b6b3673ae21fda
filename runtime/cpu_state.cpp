// CPU state and the memory bus of the game's code.
//
// The read-page map is keyed by the cartridge record, its ROM image and
// size, the battery RAM and the work RAM, plus the cartridge's mapping
// generation; it is rebuilt only when one of them moves. Only pages that are
// plain memory from their first to their last byte get an entry, so the
// fast path never needs a bounds check.
#include "runtime/cpu_state.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cart.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_audio_link.h"
#include "runtime/interp816.h"
#include "runtime/zoveve_hw.h"

CpuState g_cpu;
// One entry for each 4 KB of the 24-bit address space, indexed by bank << 4 | addr >> 12. $80:8123
// uses entry 0x808 at offset 0x123. A null entry sends the access to the full decode.
const uint8_t *g_cpu_read_page[4096];
// The first index is the value of g_memsel. An entry holds the speed of its page's first byte, so
// it is exact only where the whole page has one speed: page 0x004 stores 12, though $00:4200 and
// up cost 6.
uint8_t g_cpu_read_page_speed[2][4096];
uint32_t *g_cpu_bus_note = nullptr;
static uint8_t s_spare_wram_dirty[0x20000 >> 8];
uint8_t *g_wram_dirty = s_spare_wram_dirty;
// The pointer is kept, not the contents: the caller's array needs as many entries as the spare one
// and must outlive its use here. Null goes back to the spare array.
void cpu_state_set_wram_dirty(uint8_t *dirty) { g_wram_dirty = dirty ? dirty : s_spare_wram_dirty; }
// Mapping generation the page map was built for. The all-ones start value differs from any
// ordinary generation count, so the first read builds the map.
uint32_t g_cpu_read_map_gen = 0xFFFFFFFFu;

// Inputs of the last map build. The read functions compare just the generation; the pointers and
// sizes here are compared in cpu_read_map_check alone, so a swap of RAM or cartridge that leaves
// the generation unchanged is noticed only there.
static struct {
  const Cart *cart;
  const uint8_t *rom;
  uint32_t rom_size;
  const uint8_t *sram;
  int32_t sram_size;
  const uint8_t *ram;
  bool valid;
} s_read_key;

CpuStageWindowStoreHook *g_cpu_stage_hook;

static inline Cart *bus_cart(void) { return g_snes ? g_snes->cart : nullptr; }

void cpu_state_init(CpuState *cpu, uint8_t *ram) {
  *cpu = CpuState{};
  // Emulation-mode start values. P and the split flags must agree: 0x34 is 0x20 (M) + 0x10 (Xf) +
  // 0x04 (I), the three flags set below. The RAM pointer is borrowed, and a null one leaves the
  // work-RAM pages unmapped.
  cpu->S = 0x01FF;
  cpu->P = 0x34;
  cpu->M = 1;
  cpu->Xf = 1;
  cpu->E = 1;
  cpu->I = 1;
  cpu->ram = ram;
}

// The split flags are the live copy and P is brought up to date here, so call this before P is
// used as a byte. Any nonzero flag counts as set: C, Xf and M alone give 0x01 + 0x10 + 0x20 =
// 0x31. E has no bit in the byte.
uint8_t cpu_state_pack_p(CpuState *cpu) {
  cpu->P = (uint8_t)((cpu->C ? 1 : 0) | (cpu->Z ? 2 : 0) | (cpu->I ? 4 : 0) | (cpu->Dec ? 8 : 0) |
                     (cpu->Xf ? 0x10 : 0) | (cpu->M ? 0x20 : 0) | (cpu->V ? 0x40 : 0) | (cpu->N ? 0x80 : 0));
  return cpu->P;
}

// Inverse of cpu_state_pack_p. It changes P and the eight flags and nothing else: E and the
// register contents stay as they are, even when the width flags M and Xf change.
void cpu_state_unpack_p(CpuState *cpu, uint8_t p) {
  cpu->P = p;
  cpu->C = p & 1;
  cpu->Z = (p >> 1) & 1;
  cpu->I = (p >> 2) & 1;
  cpu->Dec = (p >> 3) & 1;
  cpu->Xf = (p >> 4) & 1;
  cpu->M = (p >> 5) & 1;
  cpu->V = (p >> 6) & 1;
  cpu->N = (p >> 7) & 1;
}

// ---------------------------------------------------------------------------
// Speed and SRAM decoding.

int cpu_region_speed(uint32_t addr24) {
  // Returns the master clocks of one byte access: 6, 8 or 12. The tests run in order, and the
  // later ones rely on the earlier ones having returned.
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t a = (uint16_t)addr24;
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  // Here the bank is $00-$3F or $80-$BF. Only the upper half obeys g_memsel: with it set, $80:8000
  // costs 6 while $00:8000 still costs 8.
  if (a >= 0x8000) return (bank & 0x80) && g_memsel ? 6 : 8;
  if (a < 0x2000) return 8;
  if (a < 0x4000) return 6;
  if (a < 0x4200) return 12;
  if (a < 0x6000) return 6;
  return 8;
}

// Maps a bus address to an index into g_sram, or -1 when the address is not battery RAM. Reads,
// writes and the page map all decide through this function, so they agree on where the RAM lies.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  if (!cart || !g_sram || g_sram_size <= 0) return -1;
  // The mask works as a wrap only for a power-of-two size. With 0x2000 bytes it is 0x1FFF, so
  // smaller RAM repeats through the window.
  uint32_t mask = (uint32_t)g_sram_size - 1;
  uint8_t b7 = bank & 0x7F;
  switch (cart->type) {
    case kCartLoRom:
      // b7 folds $F0-$FD onto $70-$7D; stopping at $7D keeps the work-RAM banks out. $71:0010
      // gives 0x8000 + 0x10 = 0x8010, which an 8 KB RAM masks down to 0x10.
      if (b7 >= 0x70 && b7 <= 0x7D && addr < 0x8000) return (int32_t)((((uint32_t)(bank & 0x0F) << 15) + addr) & mask);
      return -1;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      // The bank test matches $20-$3F and $A0-$BF. The bank number does not enter the offset, so
      // all of them show the same 8 KB.
      if ((bank & 0x60) == 0x20 && addr >= 0x6000 && addr < 0x8000) return (int32_t)((addr & 0x1FFF) & mask);
      if (cart->type == kCartDsp1LoRom && b7 >= 0x70 && b7 <= 0x7D && addr < 0x8000)
        return (int32_t)((((uint32_t)(bank & 0x0F) << 15) + addr) & mask);
      return -1;
    case kCartSdd1:
      // Tests the bank itself and not b7, so on this board $F0-$FD are not battery RAM.
      if (bank >= 0x70 && bank <= 0x7D && addr < 0x8000) return (int32_t)((((uint32_t)(bank & 0x0F) << 15) + addr) & mask);
      return -1;
    case kCartHiRom:
      // Each bank supplies its own 8 KB piece. With 32 KB of RAM, $21:6005 gives 0x42000 + 5 =
      // 0x42005, masked by 0x7FFF to 0x2005.
      if (!(bank & 0x40) && addr >= 0x6000 && addr < 0x8000)
        return (int32_t)((((uint32_t)(bank & 0x3F) << 13) + (addr & 0x1FFF)) & mask);
      return -1;
    default:
      return -1;
  }
}

// ---------------------------------------------------------------------------
// Read-page map.

void cpu_read_map_build(CpuState *cpu) {
  Cart *cart = bus_cart();
  uint8_t *ram = cpu->ram;
  bool memsel = g_memsel;
  // Only the two plain board types get ROM pages here. Apart from the SA-1 case below, other
  // boards keep null entries, so their chip is asked on each access.
  bool rom_pages = cart && (cart->type == kCartLoRom || cart->type == kCartHiRom) && cart->rom && cart->romSize;
  // An SA-1 board's ROM is plain memory for the S-CPU too, but only ROM: its
  // I-RAM and BW-RAM change under the second CPU, and the page of the
  // replaceable vectors ($00/$80:F000) answers through the chip. A bank
  // register or vector switch raises the mapping generation.
  bool sa1_rom_pages = cart && cart->type == kCartSa1 && cart->chip;
  for (int page = 0; page < 4096; page++) {
    uint8_t bank = (uint8_t)(page >> 4);
    uint16_t start = (uint16_t)((page & 15) << 12);
    const uint8_t *p = nullptr;
    if (bank == 0x7E) {
      p = ram ? ram + start : nullptr;
    } else if (bank == 0x7F) {
      p = ram ? ram + 0x10000 + start : nullptr;
    } else if (start < 0x2000 && !(bank & 0x40)) {
      p = ram ? ram + start : nullptr;
    } else if (rom_pages) {
      bool io = !(bank & 0x40) && start >= 0x2000 && start < 0x6000;
      uint16_t last = (uint16_t)(start + 0xFFF);
      // A ROM page must not touch battery RAM at either end, nor be the $2000-$5FFF register area,
      // nor the lower half of a LoROM system bank, which read8_slow answers with open bus.
      if (!io && cpu_sram_offset(bank, start) < 0 && cpu_sram_offset(bank, last) < 0 &&
          !(cart->type == kCartLoRom && !(bank & 0x40) && start < 0x8000)) {
        uint8_t *first = cart_getRomPtr(cart, bank, start);
        uint8_t *end = cart_getRomPtr(cart, bank, last);
        // Both ends are looked up separately and must lie exactly 0xFFF apart in host memory. A
        // page that is cut short or split by the mapping fails this and stays on the slow path.
        if (first && end == first + 0xFFF) p = first;
      }
    } else if (sa1_rom_pages) {
      bool rom = (!(bank & 0x40) && start >= 0x8000) || bank >= 0xC0;
      if (rom && !((bank & 0x7F) == 0x00 && start == 0xF000)) {
        uint8_t *first = cart_getRomPtr(cart, bank, start);
        uint8_t *end = cart_getRomPtr(cart, bank, (uint16_t)(start + 0xFFF));
        if (first && end == first + 0xFFF) p = first;
      }
    }
    // Stored even when null, so a rebuild also clears pages that were valid under the old mapping.
    g_cpu_read_page[page] = p;
    uint32_t a = (uint32_t)page << 12;
    // cpu_region_speed reads the global g_memsel, so it is forced to each value in turn. The saved
    // value goes back after the loop; leaving the function before that would change the emulated
    // speed setting.
    g_memsel = false;
    g_cpu_read_page_speed[0][page] = (uint8_t)cpu_region_speed(a);
    g_memsel = true;
    g_cpu_read_page_speed[1][page] = (uint8_t)cpu_region_speed(a);
  }
  g_memsel = memsel;
  static uint32_t s_no_cart_note;
  // Points into the cartridge record, or at a dummy when there is none, so after a build it can be
  // written without a null test. It must be rebuilt when the cartridge record is replaced.
  g_cpu_bus_note = cart ? &cart->lastBusAddress : &s_no_cart_note;
  s_read_key.cart = cart;
  s_read_key.rom = cart ? cart->rom : nullptr;
  s_read_key.rom_size = cart ? cart->romSize : 0;
  s_read_key.sram = g_sram;
  s_read_key.sram_size = g_sram_size;
  s_read_key.ram = ram;
  s_read_key.valid = true;
  g_cpu_read_map_gen = g_cart_map_generation;
}

// Full comparison against s_read_key, for use after RAM, battery RAM or cartridge may have been
// exchanged. The ROM fields are looked at only with a cartridge present; its removal already shows
// in the cart pointer.
void cpu_read_map_check(CpuState *cpu) {
  Cart *cart = bus_cart();
  if (!s_read_key.valid || s_read_key.cart != cart || s_read_key.ram != cpu->ram || s_read_key.sram != g_sram ||
      s_read_key.sram_size != g_sram_size || g_cpu_read_map_gen != g_cart_map_generation ||
      (cart && (s_read_key.rom != cart->rom || s_read_key.rom_size != cart->romSize))) {
    cpu_read_map_build(cpu);
  }
}

// ---------------------------------------------------------------------------
// Reads.

static inline void note_bus(Cart *cart, uint8_t bank, uint16_t addr) {
  if (cart) cart->lastBusAddress = (uint32_t)bank << 16 | addr;
}

// Adds a flat 256 per register access, and the same to the sound estimate for $2140-$217F. A word
// access that goes through the register path calls this once, not once per byte.
static inline void note_io_estimate(uint16_t addr) {
  g_main_cpu_cycles_estimate += 256;
  if (addr >= 0x2140 && addr < 0x2180) g_apu_pace_cycles_estimate += 256;
}

// Everything but the page-map hit.
// The vectors of a CX4 board come from the chip while it owns the bus, so
// they are read through the cartridge.
static inline bool cx4_vector(uint8_t bank, uint16_t addr) { return (bank & 0x7F) == 0 && addr >= 0xFFC0; }

// The order of the tests matters: work RAM, then registers, then chips, then battery RAM, and ROM
// last, so a chip can claim an address before the plain decode sees it. The byte read becomes the
// new open-bus value.
static uint8_t read8_slow(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  note_bus(cart, bank, addr);
  uint8_t v;
  if (bank == 0x7E || bank == 0x7F) {
    v = cpu->ram[(uint32_t)(bank & 1) << 16 | addr];
  } else if (!(bank & 0x40) && addr < 0x2000) {
    v = cpu->ram[addr];
  } else if (!(bank & 0x40) && addr < 0x6000) {
    note_io_estimate(addr);
    v = ReadRegOpenBus(addr, cpu->open_bus);
  } else {
    int type = cart ? (int)cart->type : (int)kCartNone;
    bool low_window = !(bank & 0x40) && addr >= 0x6000 && addr < 0x8000;
    if (type == kCartSa1) {
      v = cart_chip_read(cart, bank, addr, cpu->open_bus);  // unmapped space keeps the bus
    } else if (type == kCartSuperFx || (type == kCartCx4 && (low_window || cx4_vector(bank, addr))) ||
        cart_chip_answers(cart, bank, addr)) {
      v = cart_read(cart, bank, addr);
    } else {
      int32_t so = cpu_sram_offset(bank, addr);
      if (so >= 0) {
        v = g_sram[so];
      } else if (type == kCartLoRom && low_window) {
        return cpu->open_bus;  // unmapped: the bus keeps its last value
      } else {
        v = *RomPtr((uint32_t)bank << 16 | addr);
      }
    }
  }
  cpu->open_bus = v;
  return v;
}

// Reads without side effects: no bus note, no open_bus change, no register access and no map
// rebuild. Where the value can't be had that way, such as registers or chip boards' ROM outside
// the page map, it returns the current open-bus value.
uint8_t cpu_peek8(const CpuState *cpu, uint8_t bank, uint16_t addr) {
  if (cpu->ram && (bank == 0x7E || bank == 0x7F)) return cpu->ram[(uint32_t)(bank & 1) << 16 | addr];
  if (cpu->ram && !(bank & 0x40) && addr < 0x2000) return cpu->ram[addr];
  // An outdated map is skipped, not rebuilt; the lookups below then find the byte.
  if (g_cpu_read_map_gen == g_cart_map_generation) {
    const uint8_t *p = g_cpu_read_page[(uint32_t)bank << 4 | addr >> 12];
    if (p) return p[addr & 0xFFF];
  }
  if (!(bank & 0x40) && addr >= 0x2000 && addr < 0x6000) return cpu->open_bus;
  int32_t so = cpu_sram_offset(bank, addr);
  if (so >= 0 && g_sram) return g_sram[so];
  const Cart *cart = bus_cart();
  bool plain = cart && (cart->type == kCartLoRom || cart->type == kCartHiRom) && cart->rom;
  if (!plain || (cart->type == kCartLoRom && !(bank & 0x40) && addr < 0x8000)) return cpu->open_bus;
  const uint8_t *p = RomPtr((uint32_t)bank << 16 | addr);
  return p ? *p : cpu->open_bus;
}

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr) {
  if (__builtin_expect(g_cpu_read_map_gen != g_cart_map_generation, 0)) cpu_read_map_build(cpu);
  const uint8_t *p = g_cpu_read_page[(uint32_t)bank << 4 | addr >> 12];
  if (__builtin_expect(p != nullptr, 1)) {
    // The fast path must leave the same traces as the slow one, the noted address and the open-bus
    // byte, since later reads of unmapped space return that byte.
    note_bus(bus_cart(), bank, addr);
    uint8_t v = p[addr & 0xFFF];
    cpu->open_bus = v;
    return v;
  }
  return read8_slow(cpu, bank, addr);
}

uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  // The 16-bit sum wraps inside the bank: the high byte of a word at $12:FFFF comes from $12:0000,
  // not from $13:0000.
  uint16_t next = (uint16_t)(addr + 1);
  if (bank == 0x7E || bank == 0x7F) {
    note_bus(cart, bank, addr);
    uint32_t base = (uint32_t)(bank & 1) << 16;
    uint8_t hi = cpu->ram[base | next];
    cpu->open_bus = hi;
    return (uint16_t)(cpu->ram[base | addr] | hi << 8);
  }
  if (!(bank & 0x40) && addr >= 0x2000 && addr < 0x6000) {
    note_bus(cart, bank, addr);
    note_io_estimate(addr);
    if (addr >= 0x2140 && addr < 0x2180) return ReadRegWord(addr);
    uint8_t lo = ReadRegOpenBus(addr, cpu->open_bus);
    // The low byte goes on the bus before the high read, so a second register that leaves bits
    // undriven sees it there.
    cpu->open_bus = lo;
    uint8_t hi = ReadRegOpenBus(next, cpu->open_bus);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  if (!(bank & 0x40) && addr < 0x2000) {
    note_bus(cart, bank, addr);
    uint8_t lo = cpu->ram[addr];
    cpu->open_bus = lo;
    // $1FFF is the last low-RAM byte. Its neighbour $2000 is a register, so that byte needs the
    // full decode and not ram[0x2000].
    uint8_t hi = addr == 0x1FFF ? cpu_read8(cpu, bank, 0x2000) : cpu->ram[next];
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  int type = cart ? (int)cart->type : (int)kCartNone;
  bool low_window = !(bank & 0x40) && addr >= 0x6000 && addr < 0x8000;
  if (type == kCartSa1) {
    note_bus(cart, bank, addr);
    uint8_t lo = cart_chip_read(cart, bank, addr, cpu->open_bus);
    uint8_t hi = cart_chip_read(cart, bank, next, lo);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  if (type == kCartSuperFx) {
    note_bus(cart, bank, addr);
    uint8_t lo = cart_read(cart, bank, addr);
    uint8_t hi = cart_read(cart, bank, next);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  if ((type == kCartCx4 && (low_window || cx4_vector(bank, addr))) || cart_chip_answers(cart, bank, addr)) {
    note_bus(cart, bank, addr);
    uint8_t lo = cart_read(cart, bank, addr);
    // Tells whether the high byte still belongs to the chip. The CX4 window ends at $7FFF; for
    // other chips the next address is asked about, and a wrap to 0 counts as outside.
    bool same = type == kCartCx4 ? addr != 0x7FFF : next != 0 && cart_chip_answers(cart, bank, next);
    // The board type is compared again after the low read. Had that read changed it, the high byte
    // would go through the normal decode.
    uint8_t hi = (cart->type == type && same) ? cart_read(cart, bank, next) : cpu_read8(cpu, bank, next);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  int32_t so = cpu_sram_offset(bank, addr);
  if (so >= 0) {
    note_bus(cart, bank, addr);
    uint8_t lo = g_sram[so];
    // Each byte gets its own offset. With 8 KB, $70:1FFF is 0x1FFF and the next byte wraps to 0;
    // at $70:7FFF the next address leaves the window, gives -1 and is read by cpu_read8.
    int32_t so2 = cpu_sram_offset(bank, next);
    uint8_t hi = so2 >= 0 ? g_sram[so2] : cpu_read8(cpu, bank, next);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  if (type == kCartLoRom && low_window) {
    uint8_t lo = cpu_read8(cpu, bank, addr);
    return (uint16_t)(lo | cpu_read8(cpu, bank, next) << 8);
  }
  // ROM. Both bytes come from one pointer only when they lie in one mapped
  // page; otherwise the high byte takes its own lookup, so a word at the last
  // ROM byte or at a page or bank edge never reads past the image or picks
  // up the byte that happens to follow in host memory.
  note_bus(cart, bank, addr);
  if ((addr & 0xFFF) != 0xFFF) {
    if (g_cpu_read_map_gen != g_cart_map_generation) cpu_read_map_build(cpu);
    const uint8_t *p = g_cpu_read_page[(uint32_t)bank << 4 | addr >> 12];
    if (p) {
      uint8_t hi = p[(addr & 0xFFF) + 1];
      cpu->open_bus = hi;
      return (uint16_t)(p[addr & 0xFFF] | hi << 8);
    }
  }
  uint8_t lo = *RomPtr((uint32_t)bank << 16 | addr);
  // For a word at $00:FFFF this fetches $00:0000, which is work RAM. cpu_read8 also notes the
  // address and sets open_bus for the high byte.
  uint8_t hi = cpu_read8(cpu, bank, next);
  return (uint16_t)(lo | hi << 8);
}

// ---------------------------------------------------------------------------
// Writes.

static inline void stage_hook(uint16_t addr) {
  // Covers eight bytes and passes the index 0 to 7: a store to $1E75 reports 3. The callers run it
  // after the store, so the hook finds the new value in RAM.
  if (g_cpu_stage_hook && addr >= 0x1E72 && addr <= 0x1E79) g_cpu_stage_hook(addr, g_interp816_cur_pc, addr - 0x1E72);
}

void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  Cart *cart = bus_cart();
  note_bus(cart, bank, addr);
  // Set before the decode, so a write that is dropped still leaves its value on the bus.
  cpu->open_bus = value;
  if (bank == 0x7E || (!(bank & 0x40) && addr < 0x2000)) {
    cpu->ram[addr] = value;
    cpu_mark_wram(addr);
    stage_hook(addr);
    return;
  }
  if (bank == 0x7F) {
    cpu->ram[0x10000 | addr] = value;
    // Each work-RAM store in these functions must also mark its address, or users of the dirty map
    // would miss the change. The stage hook is not called here, as its addresses lie in the first
    // 64 KB.
    cpu_mark_wram(0x10000 | addr);
    return;
  }
  if (!(bank & 0x40) && addr < 0x6000) {
    note_io_estimate(addr);
    WriteReg(addr, value);
    return;
  }
  int type = cart ? (int)cart->type : (int)kCartNone;
  bool low_window = !(bank & 0x40) && addr >= 0x6000 && addr < 0x8000;
  if (type == kCartSuperFx || type == kCartSa1 || (type == kCartCx4 && low_window) || cart_chip_answers(cart, bank, addr)) {
    cart_write(cart, bank, addr, value);
    return;
  }
  int32_t so = cpu_sram_offset(bank, addr);
  if (so >= 0) g_sram[so] = value;  // ROM and unmapped space drop the write
}

void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  Cart *cart = bus_cart();
  uint16_t next = (uint16_t)(addr + 1);
  uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
  bool wram_low = !(bank & 0x40) && addr < 0x2000;
  if (bank == 0x7E || bank == 0x7F || wram_low) {
    // The two bytes are not neighbours in RAM here: after $1FFF comes register $2000, and after
    // $FFFF comes offset 0 of the bank. Byte writes, low first, decode each one separately.
    if ((wram_low && addr == 0x1FFF) || next == 0) {
      cpu_write8(cpu, bank, addr, lo);
      cpu_write8(cpu, bank, next, hi);
      return;
    }
    note_bus(cart, bank, addr);
    uint32_t base = bank == 0x7F ? 0x10000 : 0;
    cpu->ram[base | addr] = lo;
    cpu->ram[base | next] = hi;
    cpu_mark_wram(base | addr);
    cpu_mark_wram(base | next);
    cpu->open_bus = hi;
    // The range starts one byte early because a word at $1E71 puts its high byte in $1E72. The
    // hook runs once per word, after both bytes are stored.
    if (g_cpu_stage_hook && base == 0 && addr >= 0x1E71 && addr <= 0x1E79) {
      // Words at $1E74 and $1E78 report the address of their high byte, $1E75 and $1E79; the
      // others report their start. The index -1 sets a word store apart from a byte store.
      uint16_t at = (addr == 0x1E74 || addr == 0x1E78) ? next : addr;
      g_cpu_stage_hook(at, g_interp816_cur_pc, -1);
    }
    return;
  }
  if (!(bank & 0x40) && addr < 0x6000) {
    note_bus(cart, bank, addr);
    cpu->open_bus = hi;
    note_io_estimate(addr);
    WriteRegWord(addr, value);
    return;
  }
  int type = cart ? (int)cart->type : (int)kCartNone;
  bool low_window = !(bank & 0x40) && addr >= 0x6000 && addr < 0x8000;
  if (type == kCartSuperFx || type == kCartSa1) {
    note_bus(cart, bank, addr);
    cpu->open_bus = hi;
    cart_write(cart, bank, addr, lo);
    cart_write(cart, bank, next, hi);
    return;
  }
  if ((type == kCartCx4 && low_window) || cart_chip_answers(cart, bank, addr)) {
    note_bus(cart, bank, addr);
    cpu->open_bus = hi;
    cart_write(cart, bank, addr, lo);
    bool same = type == kCartCx4 ? addr != 0x7FFF : next != 0 && cart_chip_answers(cart, bank, next);
    // Same split as in cpu_read16: the high byte goes to the chip only while the board type is
    // unchanged and the chip still owns the next address.
    if (cart->type == type && same) cart_write(cart, bank, next, hi);
    else cpu_write8(cpu, bank, next, hi);
    return;
  }
  int32_t so = cpu_sram_offset(bank, addr);
  if (so >= 0) {
    note_bus(cart, bank, addr);
    g_sram[so] = lo;
    int32_t so2 = cpu_sram_offset(bank, next);
    if (so2 >= 0) {
      g_sram[so2] = hi;
      cpu->open_bus = hi;
    } else {
      cpu_write8(cpu, bank, next, hi);
    }
    return;
  }
  note_bus(cart, bank, addr);
  cpu->open_bus = hi;
}

// ---------------------------------------------------------------------------
// Paced variants: charge the access time themselves.

static int pacelog_on(void) {
  // -1 means not looked up yet, so the environment is read once. Any non-empty value turns the log
  // on, even "0".
  static int s = -1;
  if (s < 0) {
    const char *v = getenv("ZORVANE_PACELOG");
    s = v && v[0] ? 1 : 0;
  }
  return s;
}
// Adds the access time to the master clock before the access is made, so code reached by the
// access sees the clock already advanced. The plain accessors add nothing to it themselves.
static void pace(CpuState *cpu, const char *kind, uint8_t bank, uint16_t addr, int words) {
  int sp = cpu_region_speed((uint32_t)bank << 16 | addr);
  // The second byte is timed at its own address, wrapped in the bank as in cpu_read16. A word at
  // $00:41FF costs 12 + 6 = 18.
  if (words == 2) sp += cpu_region_speed((uint32_t)bank << 16 | (uint16_t)(addr + 1));
  cpu->master += (uint64_t)sp;
  if (pacelog_on()) fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", snes_frame_counter, kind, bank, addr, sp);
}
uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  pace(cpu, "r8", bank, addr, 1);
  return cpu_read8(cpu, bank, addr);
}
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  pace(cpu, "r16", bank, addr, 2);
  return cpu_read16(cpu, bank, addr);
}
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  pace(cpu, "w8", bank, addr, 1);
  cpu_write8(cpu, bank, addr, value);
}
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  pace(cpu, "w16", bank, addr, 2);
  cpu_write16(cpu, bank, addr, value);
}

// There is a single hook: a new one replaces the old, and null turns the calls off.
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook *hook) { g_cpu_stage_hook = hook; }
void cpu_dbg_funcname(void) {}

