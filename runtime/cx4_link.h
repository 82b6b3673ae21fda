// What the runtime needs of a CX4 board's chip (and of a DSP-1 board's
// clock). The runtime cannot link the coprocessors (they sit above it), so
// the coprocessor library binds this table at start (coproc_install).
#pragma once
#include <cstdint>

struct Cart;
struct StateStream;

struct RtlCx4Link {
  // Host pointer into the chip's RAM for an S-CPU address, or null.
  uint8_t *(*ram_ptr)(void *chip, uint16_t addr);
  // Passes the chip's last master clock (8 bytes) through the stream.
  void (*clock_saveload)(void *chip, StateStream *stream);
  // The same for a DSP-1 board's chip.
  void (*dsp1_clock_saveload)(void *chip, StateStream *stream);
};

void rtl_cx4_link_set(const RtlCx4Link *link);

// The chip's RAM pointer when `cart` is a CX4 board and the link is bound;
// null otherwise.
uint8_t *rtl_cx4_ram_ptr(Cart *cart, uint16_t addr);
// The chip's clock block; nothing without a CX4 board.
void rtl_cx4_clock_saveload(Cart *cart, StateStream *stream);
// The last master clock of a CX4 or DSP-1 board's chip (8 bytes); nothing
// for other boards.
void rtl_chip_clock_saveload(Cart *cart, StateStream *stream);
