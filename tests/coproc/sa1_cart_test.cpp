// The SA-1 behind the cartridge: loading (BW-RAM sizes, odd image sizes),
// routing of S-CPU accesses and ROM pointers, reset, the chip's part of the
// save-state walk and the check that refuses a damaged block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/coproc.h"
#include "coproc/sa1.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "tests/coproc/chip_machine.h"

namespace {

RomSpec sa1_spec(uint32_t size, uint8_t sramCode) {
  RomSpec s;
  s.size = size;
  s.headerPos = 0x7FC0;
  s.map = 0x23;
  s.chip = 0x35;
  s.sramCode = sramCode;
  s.romCode = 0x0B;
  return s;
}

using Sa1Machine = ChipMachine;

TEST(Sa1Cart, LoadsWithTheHeadersBwRamSize) {
  struct Case {
    const char *what;
    uint32_t image;
    uint8_t sramCode;
    uint32_t wantRom, wantBw;
  } cases[] = {
      {"no BW-RAM (1 KiB code)", 0x100000, 0, 0x100000, 0},
      {"8 KiB", 0x100000, 3, 0x100000, 8192},
      {"128 KiB", 0x100000, 7, 0x100000, 131072},
      {"256 KiB asked, 128 KiB given", 0x100000, 8, 0x100000, 131072},
      {"1.5 MiB image, mirrored", 0x180000, 3, 0x200000, 8192},
  };
  for (const Case &k : cases) {
    Sa1Machine m;
    std::vector<uint8_t> img = make_rom(sa1_spec(k.image, k.sramCode));
    testing::internal::CaptureStdout();
    bool ok = m.load(img);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << k.what << ": " << out;
    Cart *c = m.snes->cart;
    EXPECT_EQ(c->type, kCartSa1) << k.what;
    ASSERT_NE(c->sa1, nullptr) << k.what;
    EXPECT_EQ(c->romSize, k.wantRom) << k.what;
    EXPECT_EQ(c->sramSize, k.wantBw) << k.what;
    EXPECT_EQ(c->sa1->bwramSize, k.wantBw) << k.what;
    EXPECT_EQ(c->sa1->r.resb, 1) << k.what << ": held in reset after load";
    if (k.image == 0x180000) {
      // The last 512 KiB repeat in the padding: $F8:1234 with FXB's bank 3
      // is offset $381234, which wraps to $181234, a copy of $101234.
      EXPECT_EQ(cart_read(c, 0xF8, 0x1234), img[0x101234]);
    }
  }
}

TEST(Sa1Cart, RoutesAccessesPointersAndReset) {
  Sa1Machine m;
  std::vector<uint8_t> img = make_rom(sa1_spec(0x100000, 3));
  ASSERT_TRUE(m.load_quietly(img));
  Cart *c = m.snes->cart;
  EXPECT_EQ(cart_read(c, 0x00, 0x8123), img[0x0123]);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x8123), c->rom + 0x0123);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x3000), c->sa1->iram);
  cart_write(c, 0x00, 0x2229, 0xFF);  // SIWP
  cart_write(c, 0x00, 0x3010, 0x42);
  EXPECT_EQ(snes_read(m.snes, 0x003010), 0x42) << "the machine's own bus reaches I-RAM";
  cart_write(c, 0x00, 0x2226, 0x80);  // SBWE
  snes_write(m.snes, 0x400005, 0x99);
  EXPECT_EQ(c->sram[5], 0x99) << "BW-RAM is the cartridge's battery RAM";
  EXPECT_EQ(cart_chip_read(c, 0x00, 0x2301, 0x3C), 0x3C);
  // Reset puts the chip back into its held state.
  cart_write(c, 0x00, 0x2200, 0x00);
  EXPECT_EQ(c->sa1->r.resb, 0);
  snes_reset(m.snes, true);
  EXPECT_EQ(c->sa1->r.resb, 1);
  EXPECT_EQ(c->sa1->iram[0x10], 0);
  // The S-CPU's interrupt vectors come through the chip: the IRQ vector the
  // frame driver reads is SIV while SCNT bit 6 is set.
  uint8_t rom_vector = snes_read(m.snes, 0x00FFEE);
  sa1_bus_write(c->sa1, 0x220E, 0x34);
  sa1_bus_write(c->sa1, 0x2209, 0x40);
  EXPECT_EQ(snes_read(m.snes, 0x00FFEE), 0x34);
  sa1_bus_write(c->sa1, 0x2209, 0x00);
  EXPECT_EQ(snes_read(m.snes, 0x00FFEE), rom_vector);
  // The SA-1's line reaches the cartridge's interrupt query.
  EXPECT_EQ(cart_irq_pending(c), 0);
  sa1_bus_write(c->sa1, 0x2209, 0x80);
  cart_write(c, 0x00, 0x2201, 0x80);
  EXPECT_NE(cart_irq_pending(c), 0);
}

TEST(Sa1Cart, StateBlockRoundTripAndDamagedFieldsRefused) {
  Sa1Machine m;
  std::vector<uint8_t> img = make_rom(sa1_spec(0x100000, 3));
  ASSERT_TRUE(m.load_quietly(img));
  Cart *c = m.snes->cart;
  cart_note_cpu_bus(c, 0x12, 0x3456);
  SnesStateLayout l;
  size_t len = snes_saveload_layout(m.snes, 9, &l);
  ASSERT_NE(len, 0u);
  EXPECT_EQ(l.cart_size, 8192u + 4 + kSa1StateSize);
  snes_saveload_set_version(9);
  std::vector<uint8_t> a = save_body(m.snes);
  ASSERT_EQ(a.size(), len);
  char why[200] = "";
  EXPECT_EQ(snes_saveload_check(m.snes, a.data(), a.size(), 9, why, sizeof why), 1) << why;
  const size_t bus = l.cart + 8192, block = bus + 4;
  EXPECT_EQ(a[bus], 0x56);
  EXPECT_EQ(a[bus + 2], 0x12);
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
    const char *word;
  } cases[] = {
      {"bus address above 24 bits", bus + 3, 0x01, "bus address"},
      {"vector source 3", block + 28 + 128 + 2048 + 25, 3, "vector source"},
      {"BWPA 16", block + 28 + 47, 16, "BWPA"},
      {"decoded bit 2", block + 28 + 45, 2, "SBWE"},
  };
  for (const Case &k : cases) {
    std::vector<uint8_t> b = a;
    b[k.at] = k.value;
    why[0] = 0;
    EXPECT_EQ(snes_saveload_check(m.snes, b.data(), b.size(), 9, why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, k.word), nullptr) << k.what << ": " << why;
  }
  std::vector<uint8_t> cut(a.begin(), a.end() - 100);
  EXPECT_EQ(snes_saveload_check(m.snes, cut.data(), cut.size(), 9, why, sizeof why), 0);
  // Save, load, save: the same bytes.
  StateStreamMem in;
  state_stream_mem_init(&in, a.data(), a.size(), false);
  snes_saveload(m.snes, (StateStream *)&in);
  EXPECT_EQ(save_body(m.snes), a);
}

}  // namespace
