// Register routing of the game's code and guest-to-host pointer lookups.
#include "runtime/zoveve_hw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/audio_trace.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/cx4_link.h"
#include "runtime/interp816.h"
#include "runtime/rtl_audio_link.h"

// Routes the game's register accesses by address to the chip that answers, and turns guest
// addresses into host pointers. Reads and writes go through two parallel if-chains, ReadRegOpenBus
// and WriteReg, where the first matching range wins, so the order of the tests matters. The word
// forms build on the byte forms except at the APU ports and the VRAM data port, which have paths
// of their own. Timing hangs on g_cpu.master: clocked parts are caught up to it before they are
// accessed. The pointer lookups share cart_lookup and raise g_fail through off_rails when an
// address has no proper target.
bool g_memsel;
bool g_fail;

static inline Cart *hw_cart(void) { return g_snes ? g_snes->cart : nullptr; }
static inline bool sa1_present(const Cart *c) { return c && c->type == kCartSa1 && c->sa1; }
static inline void sync_coprocessors(Cart *c) { cart_sync_coprocessors(c, g_cpu.master); }

uint8_t zoveve_read_internal_reg(uint16_t addr) { return g_snes ? snes_readReg(g_snes, addr) : g_cpu.open_bus; }
void zoveve_write_internal_reg(uint16_t addr, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, addr, value);
}

// Returns the caller's bus byte for an address that nothing answers. The SA-1 test comes first
// because its $3000-$37FF window covers the $3000-$32FF range tested further down.
uint8_t ReadRegOpenBus(uint16_t a, uint8_t open_bus) {
  Cart *cart = hw_cart();
  if (!g_snes) return open_bus;
  if (sa1_present(cart) && ((a >= 0x2200 && a <= 0x23FF) || (a >= 0x3000 && a <= 0x37FF))) {
    // The chip must have run up to the CPU's present before its registers are looked at.
    sync_coprocessors(cart);
    return cart_chip_read(cart, 0, a, open_bus);
  }
  if (a >= 0x2000 && a <= 0x2007) return msu1_enabled() ? msu1_read(a) : open_bus;
  if (a == 0x2137) {
    // The H/V counter latch must see the beam at the CPU's moment.
    snes_sync_master_clock(g_snes, g_cpu.master);
    return ppu_read(g_ppu, 0x37);
  }
  if (!sa1_present(cart) && a >= 0x3000 && a <= 0x32FF) {
    if (cart && cart->type == kCartSuperFx) {
      sync_coprocessors(cart);
      return cart_read(cart, 0, a);
    }
    return open_bus;
  }
  if (a >= 0x2100 && a <= 0x213F) return ppu_read(g_ppu, (uint8_t)a);
  if (a >= 0x2140 && a <= 0x217F) return snes_read(g_snes, a);
  if (a == 0x2180) return snes_readBBus(g_snes, 0x80);
  if (a == 0x4016 || a == 0x4017) return snes_readReg(g_snes, a);
  // Must precede the wider $4200-$421F test, which would return the value without floating bits.
  // Example: $4210 driven as $82 with $42 on the bus gives $82 | $40 = $C2.
  if (a >= 0x4210 && a <= 0x4212) return StatusWithFloatingBits(a, zoveve_read_internal_reg(a), open_bus);
  if (a >= 0x4200 && a <= 0x421F) return zoveve_read_internal_reg(a);
  if (a >= 0x4300 && a <= 0x437F) return dma_read(g_dma, a);
  if (a >= 0x4800 && a <= 0x4807 && cart && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    return cart_read(cart, 0, a);
  }
  return open_bus;
}

// Leaves g_cpu.open_bus as it was, whereas ReadRegWord updates it.
uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

uint16_t ReadRegWord(uint16_t a) {
  if (a < 0x2140 || a > 0x217F) {
    uint8_t lo = ReadRegOpenBus(a, g_cpu.open_bus);
    // The low byte is on the bus when the high one is read, so an unmapped high address returns
    // the low byte again.
    g_cpu.open_bus = lo;
    uint8_t hi = ReadRegOpenBus((uint16_t)(a + 1), g_cpu.open_bus);
    g_cpu.open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  uint8_t lo = 0, hi = 0;
  // Both ports are read under one hold of the lock after one catch-up, so the two bytes belong to
  // the same APU moment.
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  if (g_snes && g_snes->apu) {
    // Raises the APU's read horizon, so port writes scheduled later do not fall due before the
    // moment the CPU has just seen.
    apu_notePortObserved(g_snes->apu);
    // The four ports repeat through the range and the pair wraps: a word read at $2143 takes port
    // 3 as low byte and port 0 as high byte.
    lo = g_snes->apu->spc_to_cpu[a & 3];
    hi = g_snes->apu->spc_to_cpu[(a + 1) & 3];
    audio_trace_on_cpu_port_read(a & 3, lo);
    audio_trace_on_cpu_port_read((a + 1) & 3, hi);
  }
  RtlApuUnlock();
  // The observers run after the lock is released, and what they return replaces the byte the game
  // gets. Without a machine they are handed 0.
  lo = rtl_apu_port_observers_read(a, lo);
  hi = rtl_apu_port_observers_read((uint16_t)(a + 1), hi);
  if (a == 0x2140 && rtl_apu_port_diag()) rtl_apu_port_diag_read((uint16_t)(lo | hi << 8));
  g_cpu.open_bus = hi;
  return (uint16_t)(lo | hi << 8);
}

void WriteReg(uint16_t a, uint8_t v) {
  Cart *cart = hw_cart();
  if (!g_snes) return;
  snes_regw_trace(g_snes, a, v);
  // Done before any routing, so the write lands at the CPU's moment and the raster records below
  // take vPos after the catch-up.
  snes_sync_master_clock(g_snes, g_cpu.master);
  if (sa1_present(cart) && ((a >= 0x2200 && a <= 0x23FF) || (a >= 0x3000 && a <= 0x37FF))) {
    sync_coprocessors(cart);
    cart_write(cart, 0, a, v);
  } else if (a >= 0x2000 && a <= 0x2007) {
    if (msu1_enabled()) msu1_write(a, v);
  } else if (!sa1_present(cart) && a >= 0x3000 && a <= 0x32FF) {
    if (cart && cart->type == kCartSuperFx) {
      sync_coprocessors(cart);
      cart_write(cart, 0, a, v);
    }
  } else if (a >= 0x2100 && a <= 0x213F) {
    ppu_write(g_ppu, (uint8_t)a, v);
    ppu_rasterRecord(g_ppu, a, g_snes->vPos, v);
  } else if (a >= 0x2140 && a <= 0x217F) {
    // A nonzero result from the mod filter swallows the write, and the APU never gets it.
    if (!snes_mod_runtime_filter_apu_write_c(a, v)) RtlApuWrite(a, v);
  } else if (a >= 0x2180 && a <= 0x2183) {
    snes_writeBBus(g_snes, (uint8_t)a, v);
  } else if (a == 0x4016) {
    // The joypad strobe: the game's register writes reach it exactly as
    // writes on the machine's own bus do.
    snes_writeReg(g_snes, a, v);
  } else if (a == 0x420C) {
    // $420C and $420D need their side records, so they are tested ahead of the general $4200-$421F
    // range, which only forwards.
    g_zorvane_last_hdmaen = v;
    ppu_rasterRecord(g_ppu, a, g_snes->vPos, v);
    zoveve_write_internal_reg(a, v);
  } else if (a == 0x420D) {
    g_memsel = v & 1;
    zoveve_write_internal_reg(a, v);
  } else if (a >= 0x4200 && a <= 0x421F) {
    zoveve_write_internal_reg(a, v);
  } else if (a >= 0x4300 && a <= 0x437F) {
    dma_write(g_dma, a, v);
  } else if (a >= 0x4800 && a <= 0x4807 && cart && cart->type == kCartSdd1) {
    sync_coprocessors(cart);
    cart_write(cart, 0, a, v);
  }
}

void WriteRegWord(uint16_t a, uint16_t w) {
  if (a == 0x2118) {
    // VRAM data through the PPU's port, so the address remapping and the
    // increment rule apply as on the chip. With the increment on the high
    // byte this stores one word, steps once and tells the VRAM-write hooks
    // of the whole word only; with it on the low byte (VMAIN bit 7 clear)
    // the high byte lands after the step, as a 16-bit store does there.
    if (!g_snes) return;
    // This path bypasses WriteReg, so it repeats that method's trace, clock sync and raster
    // record, once per byte for the records.
    snes_regw_trace(g_snes, 0x2118, (uint8_t)w);
    snes_regw_trace(g_snes, 0x2119, (uint8_t)(w >> 8));
    snes_sync_master_clock(g_snes, g_cpu.master);
    ppu_writeVramWord(g_ppu, w);
    ppu_rasterRecord(g_ppu, 0x2118, g_snes->vPos, (uint8_t)w);
    ppu_rasterRecord(g_ppu, 0x2119, g_snes->vPos, (uint8_t)(w >> 8));
    return;
  }
  if (a >= 0x2140 && a <= 0x217F) {
    if (rtl_apu_port_diag() && rtl_apu_port_diag_take(1))
      fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", a, w, (unsigned long long)g_cpu.master);
    // The high port goes first here, unlike the plain registers below: $BBAA to $2140 sends $BB to
    // $2141, then $AA to $2140. A program that waits on the low port thus has the high byte queued
    // ahead of it.
    WriteReg((uint16_t)(a + 1), (uint8_t)(w >> 8));
    WriteReg(a, (uint8_t)w);
    return;
  }
  WriteReg(a, (uint8_t)w);
  WriteReg((uint16_t)(a + 1), (uint8_t)(w >> 8));
}

// ---------------------------------------------------------------------------
// Pointer lookups.

static int offrails_print(void) {
  // -1 means the environment has not been read yet. Only the first character counts: unset, empty
  // or a leading 0 turns the message off.
  static int s = -1;
  if (s < 0) {
    const char *v = getenv("ZORVANE_OFFRAILS_STDERR");
    s = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  return s;
}

// Last resort target, so that callers get a pointer they can dereference even with no ROM loaded.
static uint8_t s_dummy_byte;

// The first byte of the ROM image, or a private byte when there is none.
static uint8_t *first_rom_byte(void) {
  Cart *cart = hw_cart();
  if (cart && cart->rom && cart->romSize) return cart->rom;
  return g_rom ? g_rom : &s_dummy_byte;
}

static void off_rails(uint32_t addr24) {
  // Only the first failure is reported while g_fail stays set. The flag is raised even when
  // printing is off.
  if (g_fail) return;
  g_fail = true;
  if (offrails_print()) {
    const char *fn = g_last_zoveve_func && strcmp(g_last_zoveve_func, "(none)") ? g_last_zoveve_func : "<none>";
    fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", addr24, g_cpu.PB,
            g_cpu.DB, g_cpu.S, fn, g_interp816_cur_pc);
  }
}

static uint8_t *cart_lookup(uint32_t addr24) {
  Cart *cart = hw_cart();
  if (!cart) return nullptr;
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t off = (uint16_t)addr24;
  // A CX4 board's RAM answers in $6000-$7FFF of the low banks.
  if (cart->type == kCartCx4 && !(bank & 0x40) && off >= 0x6000 && off < 0x8000) {
    // A null result falls through to the ordinary ROM lookup.
    if (uint8_t *p = rtl_cx4_ram_ptr(cart, off)) return p;
  }
  return cart_getRomPtr(cart, bank, off);
}

uint8_t *RomPtr(uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint8_t *p = cart_lookup(addr24);
  // Work-RAM banks count as a failed lookup here even if the cart yields a pointer, which is then
  // still returned.
  if (bank == 0x7E || bank == 0x7F || !p) {
    off_rails(addr24);
    return p ? p : first_rom_byte();
  }
  return p;
}

// A work-RAM pointer handed to compiled code, which may write through it
// anywhere: the RAM's match with a snapshot buffer is forgotten.
static uint8_t *wram_out(uint32_t f) {
  if (g_snes) snes_forget_wram(g_snes);
  return g_ram + (f & 0x1FFFF);
}

uint8_t *IndirPtr_Slow(uint32_t base24, uint16_t offset) {
  // The offset carries into the bank: $7EFFFF + 1 gives $7F0000. The sum wraps at 24 bits.
  uint32_t f = ((base24 & 0xFFFFFF) + offset) & 0xFFFFFF;
  uint8_t bank = (uint8_t)(f >> 16);
  if (bank == 0x7E || bank == 0x7F || (f & 0xFFFF) < 0x2000) return wram_out(f);
  uint8_t *p = cart_lookup(f);
  if (!p) {
    off_rails(f);
    return first_rom_byte();
  }
  return p;
}

uint8_t *IndirPtrDB(uint8_t dp_offset, uint16_t offset) {
  uint8_t db = g_snes_cpu ? g_snes_cpu->db : 0;
  // The pointer is fetched from the first 256 bytes of work RAM and wraps there: dp_offset $FF
  // takes its high byte from $00.
  uint16_t word = (uint16_t)(g_ram[dp_offset] | g_ram[(uint8_t)(dp_offset + 1)] << 8);
  // Indexing may cross into the next bank: bank $7E, word $FFF0 and offset $20 give $7F0010.
  uint32_t f = (((uint32_t)db << 16) + word + offset) & 0xFFFFFF;
  uint8_t bank = (uint8_t)(f >> 16);
  if (bank == 0x7E || bank == 0x7F || (f & 0xFFFF) < 0x2000) return wram_out(f);
  return RomPtr(f);
}

void MemCpy(void *dst, const void *src, int32_t len) {
  if (len <= 0) return;
  // Source and destination may overlap. The written range is then reported, since a plain host
  // copy bypasses the write paths that would note it.
  memmove(dst, src, (size_t)len);
  RtlNoteRamWrite(dst, (size_t)len);
}

void Unreachable(void) {
  printf("Unreachable!\n");
  // Leaves a mark in the last byte of work RAM and returns, so the caller carries on running.
  g_ram[0x1FFFF] = 1;
  cpu_mark_wram(0x1FFFF);
}
