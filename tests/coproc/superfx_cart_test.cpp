// The SuperFX behind the cartridge: the RAM size the loader gives, the
// S-CPU's map of registers, ROM and game-pak RAM, the ROM pointers, and the
// chip's block in the save-state walk with the check that refuses damage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/coproc.h"
#include "coproc/superfx.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "tests/coproc/chip_machine.h"

namespace {

RomSpec gsu_spec(uint8_t sramCode) {
  RomSpec s;
  s.size = 0x100000;
  s.headerPos = 0x7FC0;
  s.map = 0x20;
  s.chip = 0x15;
  s.sramCode = sramCode;
  // 2^10 KiB = 1 MiB, the image size above. The RAM code is left to the caller because the loader
  // derives the RAM size from it.
  s.romCode = 0x0A;
  return s;
}

using GsuMachine = ChipMachine;

TEST(SuperFxCart, SmallHeadersGet64KiBOfRamAndLargerOnesTheirSize) {
  struct Case {
    uint8_t sramCode;
    uint32_t want;
  } cases[] = {{0, 65536}, {1, 2048}, {5, 32768}, {7, 131072}};
  for (const Case &k : cases) {
    SCOPED_TRACE((int)k.sramCode);
    GsuMachine m;
    ASSERT_TRUE(m.load_quietly(make_rom(gsu_spec(k.sramCode))));
    Cart *c = m.snes->cart;
    EXPECT_EQ(c->type, kCartSuperFx);
    ASSERT_NE(c->superfx, nullptr);
    EXPECT_EQ(c->sramSize, k.want);
    // The chip and the cartridge must agree on the size, or their addresses would wrap at
    // different places.
    EXPECT_EQ(c->superfx->ramSize, k.want);
  }
}

TEST(SuperFxCart, RoutesRegistersRomAndGamePakRam) {
  GsuMachine m;
  std::vector<uint8_t> img = make_rom(gsu_spec(5));
  ASSERT_TRUE(m.load_quietly(img));
  Cart *c = m.snes->cart;
  EXPECT_EQ(cart_read(c, 0x00, 0x8123), img[0x0123]);        // LoROM window
  EXPECT_EQ(cart_read(c, 0x81, 0x9234), img[0x9234]);        // bank 1 at $9234: offset $9234
  // From bank $40 the ROM is linear in 64 KiB banks: (0x41 - 0x40) * 0x10000 + 0x2345.
  EXPECT_EQ(cart_read(c, 0x41, 0x2345), img[0x12345]);       // linear ROM
  EXPECT_EQ(cart_getRomPtr(c, 0x41, 0x2345), c->rom + 0x12345);
  EXPECT_EQ(cart_getRomPtr(c, 0x70, 0x0000), nullptr);       // RAM is no plain memory
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x3000), nullptr);
  // Bank $71 starts 64 KiB into the RAM area, so this is offset 0x10010, which wraps to 0x10 in 32
  // KiB.
  cart_write(c, 0x71, 0x0010, 0x5A);
  EXPECT_EQ(c->sram[0x10], 0x5A) << "bank $71 wraps in 32 KiB";
  EXPECT_EQ(cart_read(c, 0xF1, 0x0010), 0x5A);
  // Register n lies at $3000 + 2n with its low byte first, so these two writes fill R2.
  cart_write(c, 0x00, 0x3004, 0x34);
  cart_write(c, 0x00, 0x3005, 0x12);
  EXPECT_EQ(c->superfx->s.r[2].v, 0x1234);
  EXPECT_EQ(snes_read(m.snes, 0x003005), 0x12) << "the machine's own bus reaches the registers";
  EXPECT_EQ(cart_read(c, 0x00, 0x303B), 4);
  // Reset clears the registers.
  snes_reset(m.snes, true);
  EXPECT_EQ(c->superfx->s.r[2].v, 0);
}

TEST(SuperFxCart, StateBlockRoundTripAndDamagedFieldsRefused) {
  GsuMachine m;
  ASSERT_TRUE(m.load_quietly(make_rom(gsu_spec(5))));
  Cart *c = m.snes->cart;
  cart_write(c, 0x00, 0x3010, 0x77);
  SnesStateLayout l;
  size_t len = snes_saveload_layout(m.snes, 9, &l);
  ASSERT_NE(len, 0u);
  EXPECT_EQ(l.cart_size, 32768u + kSuperFxStateSize);
  size_t old = snes_saveload_layout(m.snes, 8, &l);
  EXPECT_EQ(l.cart_size, 32768u) << "layouts up to 8 have no SuperFX block";
  ASSERT_NE(old, 0u);
  // The call for version 8 overwrote the layout, so it is fetched again before its offsets are
  // used.
  snes_saveload_layout(m.snes, 9, &l);
  // The save must be written in the version that the check below is told to expect.
  snes_saveload_set_version(9);
  std::vector<uint8_t> a = save_body(m.snes);
  ASSERT_EQ(a.size(), len);
  char why[200] = "";
  EXPECT_EQ(snes_saveload_check(m.snes, a.data(), a.size(), 9, why, sizeof why), 1) << why;
  const size_t block = l.cart + 32768;
  // The sixteen-bit registers start at offset 16 of the block, which puts R8 at 16 + 8 * 2 = 32.
  EXPECT_EQ(a[block + 32], 0x77);  // R8's low byte
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"source register 16", block + 84, 16},
      {"RAM bank 2", block + 68, 2},
      {"program bank $80", block + 66, 0x80},
      {"cache line flag 2", block + 615, 2},
  };
  for (const Case &k : cases) {
    std::vector<uint8_t> b = a;
    b[k.at] = k.value;
    // Cleared so that the text found below comes from this case and not from the one before.
    why[0] = 0;
    EXPECT_EQ(snes_saveload_check(m.snes, b.data(), b.size(), 9, why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, "SuperFX"), nullptr) << k.what << ": " << why;
  }
  // Save, change, load, save: the first bytes again.
  cart_write(c, 0x00, 0x3010, 0x00);
  StateStreamMem in;
  state_stream_mem_init(&in, a.data(), a.size(), false);
  snes_saveload(m.snes, (StateStream *)&in);
  // Only the low byte was written through $3010, so the high byte is masked off.
  EXPECT_EQ(c->superfx->s.r[8].v & 0xFF, 0x77);
  EXPECT_EQ(save_body(m.snes), a);
}

}  // namespace
