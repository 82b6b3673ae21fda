// The high-level SPC upload: the game points the direct page at an upload
// stream in ROM (blocks of length, destination and bytes, ended by a zero
// length and the entry point), and the runtime copies it into audio RAM in
// one step. The fuzzer gives the ROM bytes: two bytes choose where in the
// ROM the stream starts, the rest fill the ROM from bank 1 on. A refused
// stream must leave audio RAM as it was.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"

namespace {

enum { kRomSize = 0x40000, kStreamBase = 0x8000 };
std::vector<uint8_t> s_base_state;
std::vector<uint8_t> s_rom(kRomSize);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::boot_machine();
  s_base_state = fuzz::machine_state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // LoROM: file offset o lies at bank o / 0x8000, address 0x8000 + o % 0x8000.
  uint32_t offset = kStreamBase + ((uint32_t)(data[0] | data[1] << 8) % (kRomSize - kStreamBase));
  size_t n = size - 2 < kRomSize - kStreamBase ? size - 2 : kRomSize - kStreamBase;
  memset(s_rom.data(), 0, s_rom.size());
  const std::vector<uint8_t> &base = fuzz::test_rom_image();
  memcpy(s_rom.data(), base.data(), base.size() < kStreamBase ? base.size() : kStreamBase);
  memcpy(s_rom.data() + kStreamBase, data + 2, n);
  if (!snes_loadRom(g_snes, s_rom.data(), kRomSize)) fuzz::fail("the stream ROM does not load");
  rtl_refresh_cart_globals();
  uint32_t addr = (offset / 0x8000) << 16 | (0x8000 + offset % 0x8000);
  uint16_t d = g_cpu.D;
  g_ram[d] = (uint8_t)addr;
  g_ram[(uint16_t)(d + 1)] = (uint8_t)(addr >> 8);
  g_ram[(uint16_t)(d + 2)] = (uint8_t)(addr >> 16);

  Apu *apu = g_snes->apu;
  uint32_t before = fuzz::checksum(apu->aram, sizeof apu->aram);
  if (!RtlUploadSpcImageFromDp(&g_cpu)) fuzz::expect_unchanged(before, fuzz::checksum(apu->aram, sizeof apu->aram), "audio RAM");
  fuzz::reload_test_rom(s_base_state);
  return 0;
}
