// Shared set-up of the machine tests: a machine on its own work RAM and
// synthetic cartridge images with a header at a chosen position.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/snes.h"

struct RomSpec {
  uint32_t size = 0x40000;
  uint32_t headerPos = 0xFFC0;  // image offset of the title (before any copier header)
  uint8_t map = 0x21;           // HiROM
  uint8_t chip = 0x02;          // ROM + RAM + battery
  uint8_t romCode = 0x08;
  uint8_t sramCode = 0x03;      // 8 KiB
  uint8_t region = 0x01;
  uint8_t maker = 0x01;
  bool goodChecksum = true;
  uint16_t resetVector = 0x8000;
  uint8_t firstOpcode = 0x78;   // SEI
  const char *title = "TEST CART            ";
  bool copierHeader = false;
  bool fillPattern = true;       // byte i = (i >> 8) ^ i, so offsets are recognisable
};

inline uint8_t rom_pattern(uint32_t i) { return (uint8_t)((i >> 16) * 7 + (i >> 8) + i); }

inline std::vector<uint8_t> make_rom(const RomSpec &s) {
  std::vector<uint8_t> rom(s.size, 0);
  if (s.fillPattern)
    for (uint32_t i = 0; i < s.size; i++) rom[i] = rom_pattern(i);
  if (s.headerPos + 64 <= s.size) {
    uint8_t *h = rom.data() + s.headerPos;
    memcpy(h, s.title, 21);
    h[21] = s.map;
    h[22] = s.chip;
    h[23] = s.romCode;
    h[24] = s.sramCode;
    h[25] = s.region;
    h[26] = s.maker;
    h[27] = 0;
    uint16_t sum = 0x1234, comp = s.goodChecksum ? (uint16_t)~0x1234 : 0x1111;
    h[28] = (uint8_t)comp;
    h[29] = (uint8_t)(comp >> 8);
    h[30] = (uint8_t)sum;
    h[31] = (uint8_t)(sum >> 8);
    h[60] = (uint8_t)s.resetVector;
    h[61] = (uint8_t)(s.resetVector >> 8);
    uint64_t op = (uint64_t)s.headerPos + (s.resetVector & 0x7FFF) - 0x7FC0;
    if (op < s.size) rom[op] = s.firstOpcode;
  }
  if (s.copierHeader) rom.insert(rom.begin(), 512, 0xEE);
  return rom;
}

struct MachineFixture {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize, 0);
  Snes *snes = nullptr;
  MachineFixture() {
    snes_set_runtime_hooks(nullptr);
    snes = snes_init(wram.data());
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    snes_reset(snes, true);
  }
  ~MachineFixture() { snes_free(snes); }
  bool load(const std::vector<uint8_t> &img) {
    bool ok = snes_loadRom(snes, img.data(), img.size()) == 1;
    snes_reset(snes, true);
    return ok;
  }
  void place(uint8_t bank, uint16_t a) { snes->vPos = bank, snes->hPos = a; }
};
