// The CX4 behind the cartridge: the loader's board type and battery RAM,
// the S-CPU's map of the chip's RAM and registers, LoROM ROM and battery
// RAM around it, and the chip's block in the save-state walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/cx4.h"
#include "machine/snes_saveload.h"
#include "tests/coproc/chip_machine.h"

namespace {

std::vector<uint8_t> cx4_image() {
  RomSpec s;
  s.size = 0x80000;
  s.headerPos = 0x7FC0;
  s.map = 0x20;
  s.chip = 0xF3;
  s.sramCode = 3;  // the header asks for 8 KiB; a CX4 board has none of its own
  s.romCode = 0x09;
  std::vector<uint8_t> img = make_rom(s);
  img[0x7FC0 - 1] = 0x10;  // sub-type: CX4
  img[0x7FC0 + 20] = 0;    // early extended header: the sub-type byte is read
  return img;
}

TEST(Cx4Cart, LoadsAsACx4BoardWithTheDataRom) {
  ChipMachine m;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m.load(cx4_image()));
  std::string out = testing::internal::GetCapturedStdout();
  Cart *c = m.snes->cart;
  EXPECT_EQ(c->type, kCartCx4);
  ASSERT_NE(c->cx4, nullptr);
  EXPECT_EQ((void *)c->cx4, c->chip);
  EXPECT_EQ(c->sramSize, 0u) << "battery RAM only when a mod asks for it";
  EXPECT_TRUE(cx4_firmware_loaded(c->cx4));
  EXPECT_NE(out.find("[cx4] data ROM synthesized from closed forms"), std::string::npos) << out;
}

TEST(Cx4Cart, RoutesTheChipRomAndTheRest) {
  ChipMachine m;
  std::vector<uint8_t> img = cx4_image();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m.load(img));
  testing::internal::GetCapturedStdout();
  Cart *c = m.snes->cart;
  cart_write(c, 0x00, 0x6123, 0x5A);
  EXPECT_EQ(c->cx4->s.ram[0x123], 0x5A);
  EXPECT_EQ(cart_read(c, 0x80, 0x7123), 0x5A) << "RAM again at $7000 of bank $80";
  EXPECT_EQ(cart_read(c, 0x00, 0x7F52), 1) << "the bus mapping register after reset";
  cart_write(c, 0x3F, 0x7F80, 0x77);
  EXPECT_EQ(+c->cx4->s.core.r[0], 0x77u) << "r0 through any low bank";
  EXPECT_EQ(cart_read(c, 0x00, 0x8123), img[0x0123]);
  EXPECT_EQ(cart_read(c, 0x01, 0x9234), img[0x9234]);
  const uint32_t off = (0x45 << 15 | 0x1234) % 0x80000;  // LoROM offset, wrapped in the 512 KiB image
  EXPECT_EQ(cart_read(c, 0x45, 0x1234), img[off]) << "banks with bit 6 set: LoROM";
  EXPECT_EQ(cart_getRomPtr(c, 0x45, 0x1234), c->rom + off);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x6123), nullptr) << "the chip's RAM is reached through the runtime's link";
  EXPECT_EQ(cart_read(c, 0x00, 0x5000), 0) << "unmapped";
  EXPECT_EQ(cart_read(c, 0x00, 0xFFEA), img[0x7FEA]) << "the ROM's vectors while the chip is idle";
}

TEST(Cx4Cart, StateBlockJoinsTheWalkAndItsCheck) {
  ChipMachine m;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m.load(cx4_image()));
  testing::internal::GetCapturedStdout();
  SnesStateLayout l;
  ASSERT_GT(snes_saveload_layout(m.snes, 9, &l), 0u);
  EXPECT_EQ(l.cart_size, (size_t)kCx4StateSize) << "no battery RAM: the chip's block alone";
  snes_saveload_set_version(9);
  cart_write(m.snes->cart, 0x00, 0x6010, 0xC3);
  std::vector<uint8_t> body = save_body(m.snes);
  char why[200] = "";
  ASSERT_TRUE(snes_saveload_check(m.snes, body.data(), body.size(), 9, why, sizeof why)) << why;
  const size_t ram = l.cart + offsetof(Cx4State, ram);
  EXPECT_EQ(body[ram + 0x10], 0xC3) << "the chip's RAM lies in the cartridge block";
  std::vector<uint8_t> bad = body;
  bad[l.cart + offsetof(Cx4State, io) + offsetof(Cx4Io, cacheBusy)] = 9;
  EXPECT_FALSE(snes_saveload_check(m.snes, bad.data(), bad.size(), 9, why, sizeof why));
  EXPECT_NE(strstr(why, "CX4"), nullptr) << why;
}

}  // namespace
