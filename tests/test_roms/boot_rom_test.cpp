// Runs the boot ROMs on the 65816 interpreter against the machine's bus
// (cartridge mapping, WRAM, DMA, PPU ports). The frame driver is not
// involved: the harness runs from reset to the main loop's WAI, then raises
// NMI by hand once per "frame", which is all the ROMs rely on.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/util.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "runtime/interp816.h"

namespace {

// Result block of tests/roms/lib/zt.inc.
enum : uint32_t {
  kMagic = 0x0100,
  kFrames = 0x0102,
  kBoots = 0x0104,
  kStatus = 0x0106,
  kDetail = 0x0107,
  kResults = 0x0110,
  kTileMap = 0x1000,
};

uint8_t BusRead(void *user, uint32_t a) {
  return snes_read((Snes *)user, a);
}
void BusWrite(void *user, uint32_t a, uint8_t v) {
  snes_write((Snes *)user, a, v);
}

struct BootRig {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize, 0xCC);
  Snes *snes = nullptr;
  Interp816 *cpu = nullptr;

  Ppu *P() const { return snes->ppu; }

  bool Load(const char *name, const std::vector<uint8_t> *sram = nullptr) {
    std::string path = std::string(ZORVANE_TEST_ROM_DIR) + "/" + name + ".sfc";
    size_t len = 0;
    uint8_t *img = ReadWholeFile(path.c_str(), &len);
    if (!img) return false;
    snes_set_runtime_hooks(nullptr);
    snes = snes_init(wram.data());
    bool ok = snes_loadRom(snes, img, len) == 1;
    free(img);
    if (!ok) return false;
    snes_reset(snes, true);
    if (sram && snes->cart->sram) memcpy(snes->cart->sram, sram->data(), snes->cart->sramSize);
    cpu = interp816_init(snes, BusRead, BusWrite);
    interp816_reset(cpu);
    return true;
  }
  ~BootRig() {
    if (cpu) interp816_free(cpu);
    if (snes) snes_free(snes);
  }
  // Runs until the CPU waits (WAI); false when the step cap is hit first.
  bool RunToWait(int cap = 3000000) {
    for (int i = 0; i < cap; i++) {
      interp816_runOpcode(cpu);
      if (cpu->waiting) return true;
      if (cpu->stopped) return false;
    }
    return false;
  }
  bool Frame() {
    cpu->nmi_wanted = 1;
    return RunToWait();
  }
  uint16_t W16(uint32_t a) const { return (uint16_t)(wram[a] | wram[a + 1] << 8); }
  uint16_t S16(uint32_t a) const {
    return (uint16_t)(snes->cart->sram[a] | snes->cart->sram[a + 1] << 8);
  }
  // Text of tilemap row `row` from column `col`, glyph tiles back to ASCII.
  std::string MapText(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; i++) {
      uint16_t t = P()->vram[kTileMap + row * 32 + col + i];
      s.push_back(t < 64 ? (char)(0x20 + t) : '?');
    }
    return s;
  }
  std::vector<uint8_t> Sram() const {
    return std::vector<uint8_t>(snes->cart->sram, snes->cart->sram + snes->cart->sramSize);
  }
};

struct BootCase {
  const char *rom;
  uint8_t cart_type;
  const char *map_text;
  uint16_t backdrop;
};
const BootCase kBootCases[] = {
    {"boot_lorom", 1, "LOROM BOOT", 0x2800},
    {"boot_hirom", 2, "HIROM BOOT", 0x000A},
};

class BootRom : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootRom, BootsSetsUpPictureAndCountsFrames) {
  const BootCase &c = GetParam();
  BootRig r;
  ASSERT_TRUE(r.Load(c.rom)) << c.rom;
  EXPECT_EQ(r.snes->cart->type, c.cart_type);
  EXPECT_EQ(r.snes->cart->sramSize, 8192u);
  ASSERT_NE(r.snes->ppu, nullptr);
  ASSERT_TRUE(r.RunToWait()) << "never reached the main loop; PC=" << std::hex << r.cpu->pb << ":"
                             << r.cpu->pc;

  // Reset handler: WRAM cleared (it was 0xCC), result block filled in.
  EXPECT_EQ(r.W16(kMagic), 0x545A);
  EXPECT_EQ(r.wram[0x1F000], 0) << "upper WRAM bank not cleared";
  EXPECT_EQ(r.wram[kStatus], 0x01) << "detail " << (int)r.wram[kDetail];
  EXPECT_EQ(r.W16(kBoots), 1);
  EXPECT_EQ(r.W16(kFrames), 0);

  // SRAM: signature, boot count, read-back pattern.
  EXPECT_EQ(memcmp(r.snes->cart->sram, "ZSRM", 4), 0);
  EXPECT_EQ(r.S16(4), 1);
  EXPECT_EQ(r.S16(6), 0xA55A);

  // Picture: palette, font glyph 'Z' in colour 1, text rows.
  EXPECT_EQ(r.P()->cgram[0], c.backdrop);
  EXPECT_EQ(r.P()->cgram[1], 0x7FFF);
  const uint16_t *z = &r.P()->vram[('Z' - 0x20) * 8];
  EXPECT_EQ(z[0], 0x007C);  // top row "#####" in plane 0, plane 1 empty
  EXPECT_EQ(z[7], 0x0000);
  EXPECT_EQ(r.MapText(2, 2, 16), "ZORVANE TEST ROM");
  EXPECT_EQ(r.MapText(4, 2, 10), c.map_text);
  EXPECT_EQ(r.MapText(8, 2, 12), "BOOTS   0001");
  EXPECT_EQ(r.MapText(9, 2, 8), "SRAM NEW");
  EXPECT_EQ(r.P()->vram[kTileMap + 12 * 32 + 5], 64);  // checkerboard band
  EXPECT_EQ(r.P()->vram[kTileMap + 3 * 32 + 25], 65);  // solid block

  // Frames: each NMI counts one, mirrors it to SRAM and redraws the counter.
  for (int f = 1; f <= 300; f++) ASSERT_TRUE(r.Frame()) << "frame " << f;
  EXPECT_EQ(r.W16(kFrames), 300);
  EXPECT_EQ(r.S16(8), 300);
  EXPECT_EQ(r.MapText(7, 2, 12), "FRAMES  012C");
  EXPECT_EQ(r.W16(kResults), 300) << "one wake-up from WAI per NMI";
}

// A second boot on the same SRAM finds the signature and counts on.
TEST_P(BootRom, KeepsBootCountInSram) {
  const BootCase &c = GetParam();
  std::vector<uint8_t> sram;
  {
    BootRig first;
    ASSERT_TRUE(first.Load(c.rom));
    ASSERT_TRUE(first.RunToWait());
    sram = first.Sram();
  }
  BootRig second;
  ASSERT_TRUE(second.Load(c.rom, &sram));
  ASSERT_TRUE(second.RunToWait());
  EXPECT_EQ(second.W16(kBoots), 2);
  EXPECT_EQ(second.S16(4), 2);
  EXPECT_EQ(second.MapText(9, 2, 9), "SRAM KEPT");
  EXPECT_EQ(second.MapText(8, 10, 4), "0002");
}

INSTANTIATE_TEST_SUITE_P(Images, BootRom, ::testing::ValuesIn(kBootCases),
                         [](const auto &info) { return std::string(info.param.rom); });

}  // namespace
