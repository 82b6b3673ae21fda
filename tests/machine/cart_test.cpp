// Header scoring, board detection, padding and mirroring, SRAM mapping,
// overlay pages and the loader's refusals.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "machine/state_stream.h"
#include "mods/mod_runtime.h"
#include "tests/support/test_support.h"

namespace {

struct BoardCase {
  const char *what;
  RomSpec spec;
  int wantType;
  uint32_t wantRomSize;
  uint32_t wantSram;
  uint32_t probeAddr;   // a 24-bit address ...
  uint32_t probeOffset; // ... that must read this offset of the original image
};

RomSpec lorom(uint32_t size) {
  RomSpec s;
  s.size = size;
  s.headerPos = 0x7FC0;
  s.map = 0x20;
  s.sramCode = 0;
  s.chip = 0x00;
  return s;
}

RomSpec hirom(uint32_t size) {
  RomSpec s;
  s.size = size;
  s.headerPos = 0xFFC0;
  s.map = 0x21;
  return s;
}

RomSpec exhirom(uint32_t size) {
  RomSpec s = hirom(size);
  s.headerPos = 0xFFC0;  // the header of the low 4 MiB half
  s.map = 0x25;
  return s;
}

RomSpec with_copier(RomSpec s) {
  s.copierHeader = true;
  return s;
}

std::vector<BoardCase> board_cases() {
  std::vector<BoardCase> v;
  v.push_back({"LoROM 256K", lorom(0x40000), kCartLoRom, 0x40000, 0, 0x018000, 0x8000});
  v.push_back({"LoROM with copier", with_copier(lorom(0x40000)), kCartLoRom, 0x40000, 0, 0x808123, 0x0123});
  v.push_back({"HiROM 1M", hirom(0x100000), kCartHiRom, 0x100000, 8192, 0xC12345, 0x012345});
  v.push_back({"HiROM 1M with copier", with_copier(hirom(0x100000)), kCartHiRom, 0x100000, 8192, 0x400000 | 0x0F00FF, 0x0F00FF});
  v.push_back({"HiROM low bank upper half", hirom(0x100000), kCartHiRom, 0x100000, 8192, 0x059000, 0x059000});
  v.push_back({"ExHiROM-style 4M map byte $25", exhirom(0x400000), kCartHiRom, 0x400000, 8192, 0xFF8000, 0x3F8000});
  v.push_back({"ExHiROM-style 4M with copier", with_copier(exhirom(0x400000)), kCartHiRom, 0x400000, 8192, 0x7D0010, 0x3D0010});
  v.push_back({"HiROM 3M mirrors its last MiB", hirom(0x300000), kCartHiRom, 0x400000, 8192, 0xF00000, 0x200000});
  v.push_back({"32K image uses the $7FC0 header", lorom(0x8000), kCartLoRom, 0x8000, 0, 0x00FFC0, 0x7FC0});
  return v;
}

class BoardTable : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardTable, DetectsAndMaps) {
  const BoardCase &c = GetParam();
  MachineFixture m;
  std::vector<uint8_t> img = make_rom(c.spec);
  ASSERT_TRUE(m.load(img)) << c.what;
  const Cart *cart = m.snes->cart;
  EXPECT_EQ(cart->type, c.wantType);
  EXPECT_EQ(cart->romSize, c.wantRomSize);
  EXPECT_EQ(cart->sramSize, c.wantSram);
  uint8_t want = rom_pattern(c.probeOffset);
  if (c.probeOffset >= c.spec.headerPos && c.probeOffset < c.spec.headerPos + 64)
    want = img[c.probeOffset + (c.spec.copierHeader ? 512 : 0)];
  EXPECT_EQ(snes_read(m.snes, c.probeAddr), want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardTable, ::testing::ValuesIn(board_cases()),
                         [](const ::testing::TestParamInfo<BoardCase> &i) {
                           std::string n = i.param.what;
                           for (char &ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

TEST(CartHeader, ScoreParts) {
  std::vector<uint8_t> img = make_rom(hirom(0x20000));
  CartHeader h;
  cart_read_header(img.data(), img.size(), 0xFFC0, &h);
  // map +10, chip 0/2 ok, region +7, checksum +8, vector +8, constant +8, SEI +6.
  EXPECT_EQ(h.score, 10 + 7 + 8 + 8 + 8 + 6);
  EXPECT_EQ(h.mapHi, 2);
  EXPECT_EQ(h.mapLo, 1);
  EXPECT_EQ(h.boardByPosition, kCartHiRom);
  EXPECT_STREQ(h.title, "TEST CART            ");
  EXPECT_EQ(h.sramSize, 8192u);

  RomSpec bad = hirom(0x20000);
  bad.goodChecksum = false;
  bad.resetVector = 0x1000;  // bit 15 clear
  bad.firstOpcode = 0x00;
  bad.region = 0x20;
  bad.map = 0x4F;
  bad.chip = 0x7B;
  img = make_rom(bad);
  cart_read_header(img.data(), img.size(), 0xFFC0, &h);
  // map -6, chip high -7, chip low -7, region 0, checksum -6, vector -20, +8, BRK -6.
  EXPECT_EQ(h.score, -6 - 7 - 7 - 6 - 20 + 8 - 6);
  // Any other first opcode neither adds nor takes away.
  img[0xFFC0 + 60] = 0xF0;
  img[0xFFC0 + 61] = 0x7F;
  img[0xFFF0] = 0xEA;
  cart_read_header(img.data(), 0x10000, 0xFFC0, &h);
  EXPECT_EQ(h.score, -6 - 7 - 7 - 6 - 20 + 8);

  // A position past the image is not read.
  cart_read_header(img.data(), 0x8000, 0xFFC0, &h);
  EXPECT_EQ(h.score, -50);

  // Shifts of 22 and more give no size; control bytes in the title become dots.
  img = make_rom(hirom(0x20000));
  img[0xFFC0 + 24] = 22;
  img[0xFFC0 + 1] = 0x01;
  cart_read_header(img.data(), img.size(), 0xFFC0, &h);
  EXPECT_EQ(h.sramSize, 0u);
  EXPECT_EQ(h.title[1], '.');
}

TEST(CartHeader, TiesGoToTheEarlierPosition) {
  // Identical headers at $7FC0 and $FFC0: LoROM wins.
  RomSpec s = lorom(0x20000);
  std::vector<uint8_t> img = make_rom(s);
  memcpy(img.data() + 0xFFC0, img.data() + 0x7FC0, 64);
  img[0xFFC0 + ((0x8000 & 0x7FFF) + 0xFFC0 - 0x7FC0) - 0xFFC0] = 0;  // keep the same opcode site
  img[0x8000 + 0x0000] = 0x78;
  img[0x0000] = 0x78;
  CartHeader a, b;
  cart_read_header(img.data(), img.size(), 0x7FC0, &a);
  cart_read_header(img.data(), img.size(), 0xFFC0, &b);
  ASSERT_EQ(a.score, b.score);
  MachineFixture m;
  ASSERT_TRUE(m.load(img));
  EXPECT_EQ(m.snes->cart->type, kCartLoRom);
}

TEST(CartHeader, NoPositiveScoreFallsBackToLoRom) {
  std::vector<uint8_t> img(0x20000, 0xFF);  // erased flash: every candidate scores badly
  MachineFixture m;
  ASSERT_TRUE(m.load(img));
  EXPECT_EQ(m.snes->cart->type, kCartLoRom);
}

TEST(CartLoad, CopierHeaderOfOneMegHiRom) {
  std::vector<uint8_t> img = make_rom(with_copier(hirom(0x100000)));
  ASSERT_EQ(img.size(), 0x100000u + 512);
  MachineFixture m;
  ASSERT_TRUE(m.load(img));
  EXPECT_EQ(m.snes->cart->romSize, 0x100000u);
  EXPECT_EQ(m.snes->cart->rom[0], rom_pattern(0));  // the 512 $EE bytes are gone
}

struct RefuseCase {
  const char *what;
  RomSpec spec;
};

// A 6 MiB image with an extended-HiROM map byte: the header at $FFC0 wins,
// the board maps as HiROM (banks reduce to 6 bits, so the image's first
// 4 MiB answer the bus) and the image pads to 8 MiB with its last 2 MiB
// repeated.
TEST(CartLoad, ExHiRomSizedImagePadsAndMirrors) {
  RomSpec s = exhirom(0x600000);
  std::vector<uint8_t> img = make_rom(s);
  MachineFixture m;
  ASSERT_TRUE(m.load(img));
  const Cart *c = m.snes->cart;
  EXPECT_EQ(c->type, kCartHiRom);
  ASSERT_EQ(c->romSize, 0x800000u);
  for (uint32_t off : {0u, 0x12345u, 0x1FFFFFu})
    EXPECT_EQ(c->rom[0x600000 + off], img[0x400000 + off]) << std::hex << off;
  EXPECT_EQ(snes_read(m.snes, 0x7D1234), rom_pattern(0x3D1234));
  EXPECT_EQ(snes_read(m.snes, 0xC01234), rom_pattern(0x001234));
}

TEST(CartLoad, RefusesCoprocessorBoardsWithAMessage) {
  RomSpec superfx = lorom(0x40000);
  superfx.chip = 0x13;
  RomSpec sa1 = lorom(0x40000);
  sa1.chip = 0x35;
  sa1.map = 0x23;
  RomSpec dsp1 = lorom(0x40000);
  dsp1.chip = 0x03;
  RomSpec badDsp = hirom(0x40000);
  badDsp.chip = 0x05;
  RomSpec cx4 = lorom(0x40000);
  cx4.chip = 0xF3;
  RomSpec sdd1 = lorom(0x40000);
  sdd1.title = "STAR OCEAN           ";
  const RefuseCase cases[] = {{"SuperFX", superfx}, {"SA-1", sa1},     {"DSP-1", dsp1},
                              {"bad DSP", badDsp},  {"S-DD1", sdd1}};
  for (const RefuseCase &c : cases) {
    MachineFixture m;
    std::vector<uint8_t> img = make_rom(c.spec);
    testing::internal::CaptureStdout();
    int ok = snes_loadRom(m.snes, img.data(), img.size());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0) << c.what;
    EXPECT_NE(out.find("Failed to load rom"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(m.snes->cart->rom, nullptr) << c.what;
  }
  // CX4 needs sub-type $10 in the extended header; an unknown custom chip
  // only warns and loads as a plain board.
  MachineFixture m;
  std::vector<uint8_t> img = make_rom(cx4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_loadRom(m.snes, img.data(), img.size()), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unmodelled custom coprocessor"), std::string::npos);
  img[0x7FC0 - 1] = 0x10;
  img[0x7FC0 + 20] = 0;  // early extended header: the sub-type byte is read
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_loadRom(m.snes, img.data(), img.size()), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CX4"), std::string::npos) << out;
}

TEST(CartLoad, RefusesTinyAndHugeImagesBeforeReading) {
  MachineFixture m;
  std::vector<uint8_t> small(32767, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_loadRom(m.snes, small.data(), small.size()), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("rom too small (32767 bytes)"), std::string::npos);
  // An image above 8 MiB + 512 bytes is refused from its size alone: the
  // pointer is never dereferenced.
  const uint8_t *never = reinterpret_cast<const uint8_t *>(16);
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_loadRom(m.snes, never, 8388608 + 513), 0);
  EXPECT_EQ(snes_loadRom(m.snes, never, (size_t)-1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("too large"), std::string::npos);
  // 8 MiB + 512 without a detectable copier header would pad to 16 MiB.
  std::vector<uint8_t> big(8388608 + 512, 0xFF);
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_loadRom(m.snes, big.data(), big.size()), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("too large"), std::string::npos);
}

TEST(CartLoad, AbsurdSramSizeIsCapped) {
  RomSpec s = hirom(0x40000);
  s.sramCode = 21;  // "1024 << 21" = 2 GiB
  MachineFixture m;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m.load(make_rom(s)));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.snes->cart->sramSize, (uint32_t)kCartMaxSramSize);
  // The whole capped window is usable and wraps inside the buffer.
  snes_write(m.snes, 0x3F7FFF, 0x42);
  EXPECT_EQ(snes_read(m.snes, 0x3F7FFF), 0x42);
  EXPECT_EQ(cart_load(m.snes->cart, kCartHiRom, m.snes->cart->rom, 0x8000, kCartMaxSramSize + 1), 0);
  EXPECT_EQ(m.snes->cart->rom, nullptr);
}

TEST(CartLoad, SramSizeRules) {
  struct {
    uint8_t chip, code;
    uint32_t synthetic;
    uint32_t want;
  } cases[] = {
      {0x02, 3, 0, 8192},      // header size
      {0x00, 3, 0, 0},         // ROM only: synthetic, none requested
      {0x00, 3, 4096, 4096},   // ROM only: a mod asked for 4 KiB
      {0x02, 0, 2048, 1024},   // code 0 is 1 KiB, which is a size
  };
  for (auto &c : cases) {
    ASSERT_TRUE(test_mods_clear_hooks());
    if (c.synthetic) {
      ASSERT_EQ(snes_mod_request_synthetic_sram_c(c.synthetic), 1);
    }
    RomSpec s = hirom(0x40000);
    s.chip = c.chip;
    s.sramCode = c.code;
    MachineFixture m;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m.load(make_rom(s)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.snes->cart->sramSize, c.want) << (int)c.chip << " " << (int)c.code;
    EXPECT_EQ(m.snes->cart->sram != nullptr, c.want != 0);
  }
  ASSERT_TRUE(test_mods_clear_hooks());
}

TEST(CartMap, HiRomSramMirrorsAcrossBanks) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(hirom(0x40000))));
  snes_write(m.snes, 0x206000, 0x5C);
  EXPECT_EQ(snes_read(m.snes, 0x3F6000), 0x5C);
  EXPECT_EQ(snes_read(m.snes, 0xA06000), 0x5C);
  EXPECT_EQ(cart_getRomPtr(m.snes->cart, 0x20, 0x6000), nullptr);
  // ROM writes are dropped.
  uint8_t before = snes_read(m.snes, 0xC00000);
  snes_write(m.snes, 0xC00000, (uint8_t)~before);
  EXPECT_EQ(snes_read(m.snes, 0xC00000), before);
}

TEST(CartMap, LoRomSramInBankF0) {
  RomSpec s = lorom(0x40000);
  s.chip = 0x02;
  s.sramCode = 3;
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(s)));
  snes_write(m.snes, 0xF00000, 0x61);
  EXPECT_EQ(snes_read(m.snes, 0xF00000), 0x61);
  EXPECT_EQ(snes_read(m.snes, 0x700000), 0x61);  // 8 KiB mirror
  EXPECT_EQ(cart_getRomPtr(m.snes->cart, 0xF0, 0x0000), nullptr);
  EXPECT_NE(cart_getRomPtr(m.snes->cart, 0xF0, 0x8000), nullptr);
  EXPECT_EQ(cart_getRomPtr(m.snes->cart, 0x7E, 0x8000), nullptr);
  EXPECT_EQ(cart_getRomPtr(m.snes->cart, 0x00, 0x7FFF), nullptr);
}

TEST(CartMap, LoRomWithoutSramMapsRomInTheLowerHalfOfBank70) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(lorom(0x40000))));
  uint8_t *p = cart_getRomPtr(m.snes->cart, 0x70, 0x0010);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p - m.snes->cart->rom, (ptrdiff_t)((((0x70 & 0x7F) << 15) | 0x10) % 0x40000));
}

TEST(CartMap, OverlayPages) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(hirom(0x100000))));
  static uint8_t page[kCartOverlayPageSize];
  page[0x1000] = 0xC7;
  uint32_t g0 = g_cart_map_generation;
  uint8_t rom = snes_read(m.snes, 0xA09000);
  cart_set_overlay_bank(m.snes->cart, 0, page);
  EXPECT_EQ(g_cart_map_generation, g0 + 1);
  EXPECT_EQ(snes_read(m.snes, 0xA09000), 0xC7);
  EXPECT_EQ(snes_read(m.snes, 0x209000), 0xC7);
  EXPECT_EQ(snes_read(m.snes, 0x219000), rom_pattern(0x219000 & 0x0FFFFF));  // slot 1 empty
  EXPECT_EQ(snes_read(m.snes, 0xE09000), rom_pattern(0x009000));  // bank $E0 is not overlaid (1 MiB wraps)
  cart_set_overlay_bank(m.snes->cart, 0, nullptr);
  EXPECT_EQ(g_cart_map_generation, g0 + 2);
  EXPECT_EQ(snes_read(m.snes, 0xA09000), rom);
  cart_set_overlay_bank(m.snes->cart, 16, page);  // out of range: ignored
  cart_set_overlay_bank(m.snes->cart, -1, page);
  EXPECT_EQ(g_cart_map_generation, g0 + 2);
}

TEST(CartMap, ReplaceRom) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(hirom(0x40000))));
  std::vector<uint8_t> other(0x30001, 0x3C);
  uint32_t g0 = g_cart_map_generation;
  ASSERT_EQ(cart_replace_rom(m.snes->cart, other.data(), (uint32_t)other.size()), 1);
  EXPECT_EQ(g_cart_map_generation, g0 + 1);
  EXPECT_EQ(m.snes->cart->romSize, 0x30001u);
  other[5] = 0x99;
  EXPECT_EQ(snes_read(m.snes, 0xC00005), 0x3C);  // copied
  EXPECT_EQ(snes_read(m.snes, 0xC30001 + 0), 0x3C);  // wraps modulo a size that is no power of two
  std::vector<uint8_t> huge(8388609, 0);
  EXPECT_EQ(cart_replace_rom(m.snes->cart, huge.data(), (uint32_t)huge.size()), 0);
  EXPECT_EQ(cart_replace_rom(m.snes->cart, huge.data(), 0), 0);
  MachineFixture lo;
  ASSERT_TRUE(lo.load(make_rom(lorom(0x40000))));
  EXPECT_EQ(cart_replace_rom(lo.snes->cart, other.data(), 100), 0);
}

TEST(CartMap, SaveBlockIsTheSram) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(hirom(0x40000))));
  m.snes->cart->sram[10] = 0xAB;
  std::vector<uint8_t> buf(9000);
  StateStreamMem s;
  state_stream_mem_init(&s, buf.data(), buf.size(), true);
  cart_saveload(m.snes->cart, (StateStream *)&s);
  EXPECT_EQ(s.pos, 8192u);
  EXPECT_EQ(buf[10], 0xAB);
}

}  // namespace
