// The runtime's binding to a CX4 board's chip.
#include "runtime/cx4_link.h"

#include "machine/cart.h"

// Forwards RAM-pointer and clock requests to callbacks in a bound table, once the cartridge proves
// to carry the matching chip. Until rtl_cx4_link_set has stored a table, requests do nothing or
// yield null.
static const RtlCx4Link *s_link;

void rtl_cx4_link_set(const RtlCx4Link *link) { s_link = link; }

static inline bool cx4_board(const Cart *cart) { return s_link && cart && cart->type == kCartCx4 && cart->chip; }

uint8_t *rtl_cx4_ram_ptr(Cart *cart, uint16_t addr) {
  return cx4_board(cart) ? s_link->ram_ptr(cart->chip, addr) : nullptr;
}

void rtl_cx4_clock_saveload(Cart *cart, StateStream *stream) {
  if (cx4_board(cart)) s_link->clock_saveload(cart->chip, stream);
}

void rtl_chip_clock_saveload(Cart *cart, StateStream *stream) {
  if (cx4_board(cart)) {
    s_link->clock_saveload(cart->chip, stream);
    return;
  }
  const bool dsp1 = cart && cart->chip && (cart->type == kCartDsp1LoRom || cart->type == kCartDsp1HiRom);
  // This entry is tested for null, so a table may leave it out; the CX4 entries are called
  // unchecked.
  if (dsp1 && s_link && s_link->dsp1_clock_saveload) s_link->dsp1_clock_saveload(cart->chip, stream);
}
