// Cartridge mapping: ROM, battery RAM and the HiROM overlay pages.
//
// The runtime reads ROM through cart_getRomPtr and a page map of its own,
// rebuilt whenever g_cart_map_generation moves. ROM offsets beyond the image
// wrap modulo its size (a replaced ROM need not be a power of two).
#include "machine/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/snes.h"
#include "machine/state_stream.h"

// Holds a cartridge's ROM, battery RAM and optional coprocessor, and decides which of them answers
// a given bank and address. Coprocessor boards plug in as tables of functions that must be
// registered before cart_load, which builds the chip on the cart's own buffers. Reads and writes
// then branch on the board type, and most coprocessor boards are first brought up to the master
// clock so that the chip's state matches the moment of the access. Operations that can change what
// a ROM pointer refers to raise this counter, so a cached page map can tell that it is stale.
uint32_t g_cart_map_generation;

// Indexed directly by cartridge type. Slots up to kCartHiRom stay null because the plain boards
// have no chip. The tables are borrowed, so they must outlive every cart that uses them.
static const CartChip *s_chips[kCartSdd1 + 1];

void cart_set_chip(int type, const CartChip *chip) {
  if (type > kCartHiRom && type <= kCartSdd1) s_chips[type] = chip;
}

const CartChip *cart_chip(int type) { return type > kCartHiRom && type <= kCartSdd1 ? s_chips[type] : nullptr; }

static const CartDmaTap *s_dma_tap;

void cart_set_dma_tap(const CartDmaTap *tap) { s_dma_tap = tap; }

// Gives out the tap only while an S-DD1 cart with a live chip is loaded; any other cart, or none,
// gets null even when a tap is set.
const CartDmaTap *cart_dma_tap(const Cart *cart) {
  return cart && cart->type == kCartSdd1 && cart->chip ? s_dma_tap : nullptr;
}

// -1 means the environment has not been read yet; the first overlay hit settles it to 0 or 1 for
// the rest of the run.
static int s_overlay_probe = -1;
static uint32_t s_overlay_last = 0xFFFFFFFFu;

Cart *cart_init(Snes *snes) {
  Cart *cart = (Cart *)calloc(1, sizeof(Cart));
  if (!cart) return nullptr;
  cart->snes = snes;
  // Points into the console object, so that object must outlive the cart unless
  // cart_set_master_clock_source supplies another clock.
  cart->clockSource = snes ? &snes->masterClock : nullptr;
  return cart;
}

// Empties the cart but keeps the struct itself. The chip goes first because it was created with
// pointers to the ROM and battery RAM freed below. The typed chip fields are only aliases of the
// same object, so they are cleared and not destroyed again.
static void cart_release(Cart *cart) {
  if (cart->chip) cart->chipOps->destroy(cart->chip);
  cart->chip = nullptr;
  cart->chipOps = nullptr;
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->romSize = 0;
  cart->sramSize = 0;
  cart->type = kCartNone;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  cart_release(cart);
  g_cart_map_generation++;
  free(cart);
}

void cart_reset(Cart *cart) {
  g_cart_map_generation++;
  if (cart && cart->chip) cart->chipOps->reset(cart->chip);
}

// Returns 1 on success and 0 on refusal. The old contents are released before any check, so a
// refused load leaves the cart empty rather than unchanged, and `rom` must not point into the
// cart's current ROM. The image is copied, so the caller keeps its own buffer.
int cart_load(Cart *cart, int type, const uint8_t *rom, uint32_t romSize, uint32_t sramSize) {
  g_cart_map_generation++;
  cart_release(cart);
  const CartChip *ops = cart_chip(type);
  // The plain boards pass without a table; any higher type needs one registered.
  if (type < kCartNone || type > kCartSdd1 || (type > kCartHiRom && !ops)) {
    printf("[cart] cartridge type %d needs a coprocessor, which this build does not emulate\n", type);
    return 0;
  }
  if (romSize > kCartMaxRomSize || sramSize > kCartMaxSramSize) {
    printf("[cart] refused: ROM of %u bytes or battery RAM of %u bytes is too large\n", romSize,
           sramSize);
    return 0;
  }
  if (romSize) {
    cart->rom = (uint8_t *)malloc(romSize);
    if (!cart->rom) {
      printf("[cart] cannot allocate %u bytes of ROM\n", romSize);
      return 0;
    }
    memcpy(cart->rom, rom, romSize);
  }
  if (sramSize) {
    cart->sram = (uint8_t *)calloc(1, sramSize);
    if (!cart->sram) {
      printf("[cart] cannot allocate %u bytes of battery RAM\n", sramSize);
      cart_release(cart);
      return 0;
    }
  }
  // The sizes must be in place before the cart is used: ROM offsets wrap by romSize and battery
  // RAM offsets are masked with sramSize - 1.
  cart->romSize = romSize;
  cart->sramSize = sramSize;
  if (ops) {
    void *chip = ops->create(cart->rom, romSize, cart->sram, sramSize);
    if (!chip) {
      printf("[cart] cannot create the %s coprocessor\n", ops->name);
      cart_release(cart);
      return 0;
    }
    cart->chip = chip;
    cart->chipOps = ops;
    if (type == kCartSa1) cart->sa1 = (Sa1 *)chip;
    if (type == kCartSuperFx) cart->superfx = (SuperFx *)chip;
    if (type == kCartCx4) cart->cx4 = (Cx4 *)chip;
    if (type == kCartDsp1LoRom || type == kCartDsp1HiRom) cart->dsp1 = (Dsp1 *)chip;
    if (type == kCartSdd1) cart->sdd1 = (Sdd1 *)chip;
  }
  // Set last, so a type other than kCartNone implies that the chip the board needs exists.
  // cart_read and cart_write rely on this when they call some chips without a null check.
  cart->type = (uint8_t)type;
  return 1;
}

// The order here is the state layout: battery RAM, then for SA-1 four bytes of bus address, then
// the chip's own block. cart_check_state walks the same order, so the two must change together.
void cart_saveload(Cart *cart, StateStream *stream) {
  if (cart->sram && cart->sramSize) state_stream_xfer(stream, cart->sram, cart->sramSize);
  if (cart->type == kCartSuperFx && cart->chip && snes_saveload_get_version() > 8)
    cart->chipOps->saveload(cart->chip, stream);
  if (cart->type == kCartCx4 && cart->chip) cart->chipOps->saveload(cart->chip, stream);
  if ((cart->type == kCartDsp1LoRom || cart->type == kCartDsp1HiRom || cart->type == kCartSdd1) && cart->chip)
    cart->chipOps->saveload(cart->chip, stream);
  if (cart->type == kCartSa1 && cart->chip) {
    state_stream_xfer(stream, &cart->lastBusAddress, 4);
    // Keeps a loaded address within 24 bits, the range cart_note_cpu_bus produces; on a save it
    // changes nothing.
    cart->lastBusAddress &= 0xFFFFFF;
    cart->chipOps->saveload(cart->chip, stream);
  }
}

// Checks a saved block without touching the cart: 1 accepts it, 0 refuses it with a reason in
// `why` if there is room. A cart without a chip accepts anything, as there is no chip data to
// judge.
int cart_check_state(const Cart *cart, const uint8_t *block, size_t size, char *why, size_t whySize) {
  if (!cart || !cart->chip) return 1;
  size_t head = cart->sram ? cart->sramSize : 0;
  // The SuperFX block joined the state with layout 9; older states end
  // after the battery RAM.
  if (cart->type == kCartSuperFx && size == head) return 1;
  if (cart->type == kCartSa1) {
    if (size < head + 4) {
      if (why && whySize) snprintf(why, whySize, "cartridge block of %zu bytes is cut short", size);
      return 0;
    }
    const uint8_t *a = block + head;
    uint32_t bus = a[0] | a[1] << 8 | a[2] << 16 | (uint32_t)a[3] << 24;
    if (bus > 0xFFFFFF) {
      if (why && whySize) snprintf(why, whySize, "cartridge bus address $%08X is above 24 bits", bus);
      return 0;
    }
    head += 4;
  }
  return cart->chipOps->check_state(block + head, size - head, why, whySize);
}

static inline uint32_t rom_wrap(const Cart *cart, uint32_t off) {
  // Needs a ROM size above zero. With a 3 MiB image (0x300000), offset 0x310000 wraps to 0x010000.
  // The comparison avoids the division for offsets already inside.
  return off < cart->romSize ? off : off % cart->romSize;
}

static inline uint8_t *lorom_ptr(Cart *cart, uint8_t bank, uint16_t addr) {
  // Each bank supplies 32 KiB and address bit 15 is dropped, so $81:8000 gives offset 0x8000, and
  // $40:0000 and $40:8000 reach the same byte.
  return cart->rom + rom_wrap(cart, (uint32_t)(bank & 0x7F) << 15 | (addr & 0x7FFF));
}

static inline uint8_t *hirom_ptr(Cart *cart, uint8_t bank, uint16_t addr) {
  // Each bank supplies 64 KiB, so $C1:1234 gives offset 0x011234.
  return cart->rom + rom_wrap(cart, (uint32_t)(bank & 0x3F) << 16 | addr);
}

static uint8_t *overlay_hit(Cart *cart, uint8_t *page, uint8_t bank, uint16_t addr) {
  if (s_overlay_probe < 0) s_overlay_probe = getenv("ZORVANE_OVERLAY_PROBE") ? 1 : 0;
  if (s_overlay_probe) {
    uint32_t a24 = (uint32_t)bank << 16 | addr;
    // Logs only where a run of accesses starts: a repeat of the last address or the next one up
    // stays silent, so a sequential copy prints one line.
    if (a24 != s_overlay_last && a24 != s_overlay_last + 1) {
      const SnesRuntimeHooks *hk = snes_runtime_hooks();
      fprintf(stderr, "[overlay] f=%d $%06X\n", hk->frame_counter ? hk->frame_counter() : 0, a24);
    }
    s_overlay_last = a24;
  }
  (void)cart;
  // Overlay pages cover only the upper half of a bank, so $8000 is byte 0 and $FFFF is byte
  // 0x7FFF.
  return page + (addr - 0x8000);
}

// The ROM pointer rules of the two plain boards; the caller has checked
// that a ROM is present and the bank is not $7E/$7F.
static inline uint8_t *lorom_rom_ptr(Cart *cart, uint8_t bank, uint16_t addr) {
  // In these banks the lower half belongs to battery RAM when the cart has some, hence null;
  // without it the ROM shows through there.
  if ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) {
    if (addr >= 0x8000 || !cart->sram) return lorom_ptr(cart, bank, addr);
    return nullptr;
  }
  if ((bank & 0x40) || addr >= 0x8000) return lorom_ptr(cart, bank, addr);
  return nullptr;
}

static inline uint8_t *hirom_rom_ptr(Cart *cart, uint8_t bank, uint16_t addr) {
  if (!(bank & 0x40) && addr < 0x8000) return nullptr;
  // Matches banks $20-$2F and their mirrors $A0-$AF, which share sixteen pages: $A3 masks to $23
  // and picks page 3. A null page falls through to the normal ROM.
  if (addr >= 0x8000 && (bank & 0x70) == 0x20) {
    uint8_t *page = cart->overlay[(bank & 0x7F) - 0x20];
    if (page) return overlay_hit(cart, page, bank, addr);
  }
  return hirom_ptr(cart, bank, addr);
}

// Null means that no ROM byte can be pointed at here, as for RAM, chip ports or an empty cart. The
// pointer is valid only until the ROM or overlay changes, which the generation counter signals.
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t addr) {
  if (!cart->rom || !cart->romSize || (bank & 0xFE) == 0x7E) return nullptr;
  switch (cart->type) {
    case kCartLoRom: return lorom_rom_ptr(cart, bank, addr);
    case kCartHiRom: return hirom_rom_ptr(cart, bank, addr);
    case kCartSa1:
    case kCartSuperFx:
    case kCartCx4: return cart->chip ? cart->chipOps->pointer(cart->chip, bank, addr) : nullptr;
    case kCartDsp1LoRom:
      // A port must not look like ROM, or a caller reading through the pointer would bypass the
      // chip.
      if (cart_dsp1_port(cart, bank, addr) >= 0) return nullptr;
      return lorom_rom_ptr(cart, bank, addr);
    case kCartDsp1HiRom: return hirom_rom_ptr(cart, bank, addr);
    case kCartSdd1:
      if (bank >= 0xC0) return cart->chip ? cart->chipOps->pointer(cart->chip, bank, addr) : nullptr;
      // The chip gets the first say over the upper halves of $00-$3F and $80-$BF; if it returns
      // null, the LoROM rules apply.
      if (cart->chip && addr >= 0x8000 && !(bank & 0x40)) {
        uint8_t *p = cart->chipOps->pointer(cart->chip, bank, addr);
        if (p) return p;
      }
      return lorom_rom_ptr(cart, bank, addr);
    default: return nullptr;
  }
}

// Returns 0 or 1 for the two DSP-1 ports, or -1 when the address is not a port. One address bit
// selects the port: on HiROM boards bit 12, so $6000 gives 0 and $7000 gives 1.
int cart_dsp1_port(const Cart *cart, uint8_t bank, uint16_t addr) {
  if (!cart) return -1;
  uint8_t b = bank & 0x7F;
  if (cart->type == kCartDsp1HiRom) {
    if (b < 0x20 && addr >= 0x6000 && addr < 0x8000) return (addr >> 12) & 1;
    return -1;
  }
  if (cart->type != kCartDsp1LoRom) return -1;
  // LoROM boards above 1 MiB have the ports in the lower half of $60-$6F, split at $4000; smaller
  // ones use the upper half of $30-$3F, split at $C000. Bit 14 separates them in both cases.
  if (cart->romSize > 0x100000) {
    if (b >= 0x60 && b <= 0x6F && addr < 0x8000) return (addr >> 14) & 1;
    return -1;
  }
  if (b >= 0x30 && b <= 0x3F && addr >= 0x8000) return (addr >> 14) & 1;
  return -1;
}

// Covers only the DSP-1 and S-DD1 boards; SA-1, SuperFX and Cx4 return 0 here even though their
// chips handle every access in cart_read.
int cart_chip_answers(const Cart *cart, uint8_t bank, uint16_t addr) {
  if (!cart || !cart->chip) return 0;
  switch (cart->type) {
    case kCartDsp1LoRom:
    case kCartDsp1HiRom: return cart_dsp1_port(cart, bank, addr) >= 0;
    case kCartSdd1: return bank >= 0xC0 || (!(bank & 0x40) && addr >= 0x4800 && addr <= 0x4807);
    default: return 0;
  }
}

// Battery RAM of the DSP-1 boards at $6000-$7FFF of banks $20-$3F/$A0-$BF.
static inline uint8_t *dsp1_sram(Cart *cart, uint8_t bank, uint16_t addr) {
  if (!cart->sram || (bank & 0x60) != 0x20 || addr < 0x6000 || addr >= 0x8000) return nullptr;
  // Masking with size - 1 equals a modulo only when the size is a power of two, which all the
  // battery RAM lookups here assume. The bank plays no part, so each bank in the window shows the
  // same bytes.
  return cart->sram + ((addr & 0x1FFF) & (cart->sramSize - 1));
}

// The LoROM battery RAM window of banks $70-$7D (and $F0-$FF unless the
// board maps those banks itself).
static inline uint8_t *lorom_sram(Cart *cart, uint8_t bank, uint16_t addr, bool highBanks) {
  if (!cart->sram || addr >= 0x8000) return nullptr;
  // The low four bank bits pick a 32 KiB slice: $71:0010 gives 0x8010, which a 8 KiB RAM folds to
  // 0x0010.
  if ((bank >= 0x70 && bank <= 0x7D) || (highBanks && bank >= 0xF0))
    return cart->sram + (((uint32_t)(bank & 0xF) << 15 | addr) & (cart->sramSize - 1));
  return nullptr;
}

static inline void sync_to_clock_source(Cart *cart) {
  // Without a clock source the chip is synced to time 0.
  cart_sync_coprocessors(cart, cart->clockSource ? *cart->clockSource : 0);
}

// Types 1 and 2 are only set by a successful cart_load, which leaves a ROM
// of at least one byte; the bus never passes banks $7E/$7F here.
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t addr) {
  const uint8_t *p;
  switch (cart->type) {
    case kCartSa1:
      sync_to_clock_source(cart);
      return cart->chipOps->read(cart->chip, bank, addr, 0xFF);
    case kCartCx4:
      sync_to_clock_source(cart);
      return cart->chipOps->read(cart->chip, bank, addr, 0);
    // Unlike the other coprocessor boards, SuperFX accesses go straight to the chip without a
    // clock sync, here and in cart_write.
    case kCartSuperFx: return cart->chipOps->read(cart->chip, bank, addr, 0);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom: {
      if ((bank & 0xFE) == 0x7E) return 0;
      sync_to_clock_source(cart);
      int port = cart_dsp1_port(cart, bank, addr);
      // Ports are tried before battery RAM and ROM, and the chip receives the port number in place
      // of the address.
      if (port >= 0) return cart->chip ? cart->chipOps->read(cart->chip, 0, (uint16_t)port, 0) : 0;
      uint8_t *s = dsp1_sram(cart, bank, addr);
      if (!s && cart->type == kCartDsp1LoRom) s = lorom_sram(cart, bank, addr, true);
      if (s) return *s;
      p = cart->type == kCartDsp1LoRom ? lorom_rom_ptr(cart, bank, addr) : hirom_rom_ptr(cart, bank, addr);
      break;
    }
    case kCartSdd1: {
      if ((bank & 0xFE) == 0x7E) return 0;
      sync_to_clock_source(cart);
      if (cart_chip_answers(cart, bank, addr)) return cart->chipOps->read(cart->chip, bank, addr, 0);
      if (bank >= 0xC0) return 0;
      uint8_t *s = lorom_sram(cart, bank, addr, false);
      if (s) return *s;
      p = cart_getRomPtr(cart, bank, addr);
      break;
    }
    case kCartLoRom:
      if (cart->sram && addr < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0))
        return cart->sram[((uint32_t)(bank & 0xF) << 15 | addr) & (cart->sramSize - 1)];
      if ((bank & 0xFE) == 0x7E) return 0;
      p = lorom_rom_ptr(cart, bank, addr);
      break;
    case kCartHiRom:
      if (!(bank & 0x40) && addr < 0x8000) {
        // Each bank adds 8 KiB from $6000: with 32 KiB of RAM, $21:6000 gives 0x42000, masked to
        // 0x2000.
        if (cart->sram && addr >= 0x6000)
          return cart->sram[((uint32_t)(bank & 0x7F) << 13 | (addr & 0x1FFF)) & (cart->sramSize - 1)];
        return 0;
      }
      if ((bank & 0xFE) == 0x7E) return 0;
      p = hirom_rom_ptr(cart, bank, addr);
      break;
    default: return 0;
  }
  return p ? *p : 0;
}

void cart_write(Cart *cart, uint8_t bank, uint16_t addr, uint8_t value) {
  if (cart->type == kCartSa1 || cart->type == kCartCx4) {
    sync_to_clock_source(cart);
    cart->chipOps->write(cart->chip, bank, addr, value);
    return;
  }
  if (cart->type == kCartSuperFx) {
    cart->chipOps->write(cart->chip, bank, addr, value);
    return;
  }
  if (cart->type == kCartDsp1LoRom || cart->type == kCartDsp1HiRom || cart->type == kCartSdd1) {
    if ((bank & 0xFE) == 0x7E) return;
    sync_to_clock_source(cart);
    uint8_t *s;
    if (cart->type == kCartSdd1) {
      if (cart->chip && !(bank & 0x40) && addr >= 0x4800 && addr <= 0x4807) {
        // The register window repeats across $00-$3F and $80-$BF, so the bank is passed as 0.
        cart->chipOps->write(cart->chip, 0, addr, value);
        return;
      }
      s = lorom_sram(cart, bank, addr, false);
    } else {
      int port = cart_dsp1_port(cart, bank, addr);
      if (port >= 0) {
        if (cart->chip) cart->chipOps->write(cart->chip, 0, (uint16_t)port, value);
        return;
      }
      s = dsp1_sram(cart, bank, addr);
      if (!s && cart->type == kCartDsp1LoRom) s = lorom_sram(cart, bank, addr, true);
    }
    if (s) *s = value;
    return;
  }
  // On the plain boards battery RAM is the only thing a write can change; writes to ROM addresses
  // are dropped.
  if (!cart->sram) return;
  switch (cart->type) {
    case kCartLoRom:
      if (addr < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0))
        cart->sram[((uint32_t)(bank & 0xF) << 15 | addr) & (cart->sramSize - 1)] = value;
      break;
    case kCartHiRom:
      if (!(bank & 0x40) && addr >= 0x6000 && addr < 0x8000)
        cart->sram[((uint32_t)(bank & 0x7F) << 13 | (addr & 0x1FFF)) & (cart->sramSize - 1)] = value;
      break;
    default: break;
  }
}

void cart_sync_coprocessors(Cart *cart, uint64_t masterClock) {
  if (cart && cart->chip) cart->chipOps->sync(cart->chip, masterClock, cart->lastBusAddress);
}

int cart_chip_held(const Cart *cart) { return cart && cart->chip ? cart->chipOps->held(cart->chip) : 0; }

int cart_irq_pending(const Cart *cart) { return cart && cart->chip ? cart->chipOps->irq_pending(cart->chip) : 0; }

// Goes to the chip directly, after a sync, and hands it the caller's open bus value; a cart
// without a chip returns that value itself.
uint8_t cart_chip_read(Cart *cart, uint8_t bank, uint16_t addr, uint8_t openBus) {
  if (!cart || !cart->chip) return openBus;
  sync_to_clock_source(cart);
  return cart->chipOps->read(cart->chip, bank, addr, openBus);
}

void cart_set_master_clock_source(Cart *cart, uint64_t *clock) {
  if (cart) cart->clockSource = clock;
}

static char s_rom_path[1024];

void cart_set_rom_path(const char *path) {
  size_t n = path ? strlen(path) : 0;
  // A path of 1024 bytes or more is stored as empty rather than cut short, since a truncated path
  // would name a different file.
  if (n >= sizeof s_rom_path) n = 0;
  memcpy(s_rom_path, path ? path : "", n);
  s_rom_path[n] = 0;
}

const char *cart_rom_path(void) { return s_rom_path; }

// The last CPU address is passed to the chip at every sync, so it has to be noted before the sync
// that should see it.
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t addr) {
  if (cart) cart->lastBusAddress = (uint32_t)bank << 16 | addr;
}

// The page is borrowed and never freed here; it must hold 32 KiB and stay alive while set. Null
// removes the overlay.
void cart_set_overlay_bank(Cart *cart, int index, uint8_t *page) {
  if (!cart || index < 0 || index >= kCartOverlayPages) return;
  cart->overlay[index] = page;
  g_cart_map_generation++;
}

// The new image is copied before the old one is freed, so a failed allocation leaves the cart as
// it was and `data` may even point into the current ROM. Only plain HiROM is accepted, where no
// chip was created with the old ROM pointer.
int cart_replace_rom(Cart *cart, const uint8_t *data, uint32_t size) {
  if (!cart || cart->type != kCartHiRom || !data || size < 1 || size > kCartMaxRomSize) return 0;
  uint8_t *rom = (uint8_t *)malloc(size);
  if (!rom) return 0;
  memcpy(rom, data, size);
  free(cart->rom);
  cart->rom = rom;
  cart->romSize = size;
  g_cart_map_generation++;
  return 1;
}
