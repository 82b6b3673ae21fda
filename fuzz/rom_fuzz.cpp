// The ROM image loader: header scoring over the four header positions,
// copier headers, board typing, padding and mirroring. A refused image must
// leave the loaded cartridge and the machine as they were; an accepted one
// must come out padded to a power of two.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"

namespace {

std::vector<uint8_t> s_base_state;

uint32_t cart_checksum() {
  Cart *c = g_snes->cart;
  uint32_t a = fuzz::checksum(c->rom, c->romSize);
  uint32_t b = c->sramSize ? fuzz::checksum(c->sram, c->sramSize) : 0;
  return a ^ (b * 31u) ^ c->romSize ^ ((uint32_t)c->type << 28);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::boot_machine();
  s_base_state = fuzz::machine_state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t cart_before = cart_checksum();
  uint32_t machine_before = fuzz::machine_checksum();
  if (!snes_loadRom(g_snes, data, size)) {
    fuzz::expect_unchanged(cart_before, cart_checksum(), "the cartridge");
    fuzz::expect_unchanged(machine_before, fuzz::machine_checksum(), "the machine");
    return 0;
  }
  Cart *c = g_snes->cart;
  if (c->romSize < 32768 || (c->romSize & (c->romSize - 1))) fuzz::fail("the image was not padded to a power of two");
  // The header's position decides whether 512 copier bytes were dropped.
  if (c->romSize < size - 512) fuzz::fail("the image was cut short");
  fuzz::reload_test_rom(s_base_state);
  return 0;
}
