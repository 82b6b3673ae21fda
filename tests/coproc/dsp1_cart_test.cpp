// The DSP-1 boards behind the cartridge: which headers make them, where
// each board decodes the chip's two ports, the battery RAM windows, and the
// chip's block in the save-state walk with the checks that refuse damage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/dsp1.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "tests/coproc/chip_machine.h"

namespace {

// Builds small synthetic cartridge images, loads them into an emulated machine and checks the
// result through bus reads and writes, port decoding and saved bytes. Two header builders feed a
// machine wrapper that keeps the loader's messages out of the test log. The port tests share a
// probe that expects an idle chip and resets the cart after its command write, so probes can
// follow one another on one machine. The state test instead holds one command open across its
// steps, so their order matters.
RomSpec lorom_spec(uint32_t size) {
  RomSpec s;
  s.size = size;
  s.headerPos = 0x7FC0;
  s.map = 0x20;
  s.chip = 0x03;
  s.sramCode = 0x00;
  s.romCode = 0x0A;
  s.title = "DSP LOROM TEST       ";
  return s;
}

// The title takes part in choosing the board: the header test changes nothing else in this spec
// and the load is then refused. Titles are padded with spaces to 21 characters.
RomSpec hirom_spec() {
  RomSpec s;
  s.size = 0x80000;
  s.headerPos = 0xFFC0;
  s.map = 0x31;
  s.chip = 0x05;
  s.sramCode = 0x01;
  s.romCode = 0x09;
  s.title = "SUPER MARIO KART     ";
  return s;
}

// The variable is removed before an image can load, so a firmware path set in the caller's
// environment can't displace the built-in back end, whose fields under h the state test uses. The
// result is held in ok so that the stderr capture is ended on failure too.
struct DspMachine : ChipMachine {
  DspMachine() { unsetenv("ZORVANE_DSP1_ROM"); }
  bool load_board(const std::vector<uint8_t> &img) {
    testing::internal::CaptureStderr();
    bool ok = load_quietly(img);
    testing::internal::GetCapturedStderr();
    return ok;
  }
};

constexpr uint8_t RQM = 0x80, DRC = 0x04;

TEST(Dsp1Cart, HeadersPickTheBoardOrAreRefused) {
  struct Case {
    RomSpec spec;
    int type;
  } cases[] = {{lorom_spec(0x100000), kCartDsp1LoRom}, {hirom_spec(), kCartDsp1HiRom}};
  for (const Case &k : cases) {
    DspMachine m;
    ASSERT_TRUE(m.load_board(make_rom(k.spec)));
    EXPECT_EQ(m.snes->cart->type, k.type);
    ASSERT_NE(m.snes->cart->dsp1, nullptr);
    EXPECT_TRUE(dsp1_hle_active(m.snes->cart->dsp1)) << "no firmware here: the built-in back end";
  }
  RomSpec other = hirom_spec();
  other.title = "ANOTHER HIROM GAME   ";
  DspMachine m;
  testing::internal::CaptureStdout();
  // Calls load directly, not load_board, because the refusal text is expected on stdout.
  EXPECT_FALSE(m.load(make_rom(other)));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("unsupported NEC DSP board (map=31, cartridge type=05)"), std::string::npos) << out;
}

// An S-CPU address reaches the chip: a command byte with inputs there
// clears RQM and DRC in the status.
bool reaches_chip(Snes *snes, uint32_t data, uint32_t status) {
  // An idle chip must show 0x84, RQM and DRC together. Any other value means the address misses
  // the chip or an earlier command is still open.
  uint8_t before = snes_read(snes, status);
  if (before != (RQM | DRC)) return false;
  snes_write(snes, data, 0x00);
  bool ok = snes_read(snes, status) == 0;
  // Puts the chip back to idle; without this the next probe on the same machine would read 0 as
  // its first status and fail.
  cart_reset(snes->cart);
  return ok;
}

TEST(Dsp1Cart, LoRomBoardAnswersAtBanks30To3FOrOnLargeImages60To6F) {
  {
    DspMachine m;
    std::vector<uint8_t> img = make_rom(lorom_spec(0x100000));
    ASSERT_TRUE(m.load_board(img));
    Cart *c = m.snes->cart;
    EXPECT_TRUE(reaches_chip(m.snes, 0x308000, 0x30C000));
    EXPECT_TRUE(reaches_chip(m.snes, 0xBFBFFF, 0xBFFFFF));
    EXPECT_EQ(cart_dsp1_port(c, 0x00, 0x6000), -1) << "the HiROM board's window is ROM-less space here";
    EXPECT_EQ(cart_dsp1_port(c, 0x3F, 0x7FFF), -1);
    EXPECT_EQ(cart_getRomPtr(c, 0x30, 0x8000), nullptr);
    // The image is smaller than the bank's linear offset, so the expected byte wraps: 0x2F *
    // 0x8000 = 0x178000, which modulo 0x100000 is 0x78000.
    EXPECT_EQ(snes_read(m.snes, 0x2F8000), img[(0x2F * 0x8000) % img.size()]) << "the bank before is ROM";
    EXPECT_EQ(snes_read(m.snes, 0x008123), img[0x0123]);
  }
  {
    DspMachine m;
    std::vector<uint8_t> img = make_rom(lorom_spec(0x200000));
    ASSERT_TRUE(m.load_board(img));
    EXPECT_TRUE(reaches_chip(m.snes, 0x600000, 0x604000));
    EXPECT_TRUE(reaches_chip(m.snes, 0xEF3FFF, 0xEF7FFF));
    EXPECT_EQ(cart_dsp1_port(m.snes->cart, 0x30, 0x8000), -1);
    // Offset 0x180000 lies inside the 0x200000 image, so no wrap is needed.
    EXPECT_EQ(snes_read(m.snes, 0x308000), img[0x30 * 0x8000]) << "ROM on a 2 MiB image";
  }
}

TEST(Dsp1Cart, HiRomBoardAnswersAt6000WithA12PickingStatusAndHasRamAbove) {
  DspMachine m;
  std::vector<uint8_t> img = make_rom(hirom_spec());
  ASSERT_TRUE(m.load_board(img));
  Cart *c = m.snes->cart;
  EXPECT_TRUE(reaches_chip(m.snes, 0x006000, 0x007000));
  EXPECT_TRUE(reaches_chip(m.snes, 0x9F6FFF, 0x9F7FFF));
  EXPECT_EQ(cart_dsp1_port(c, 0x20, 0x6000), -1);
  ASSERT_NE(c->sram, nullptr);
  snes_write(m.snes, 0x206010, 0x5A);
  // The mask folds the offset into the RAM and relies on sramSize being a power of two. The read
  // through bank A0 below then shows the same cell mirrored.
  EXPECT_EQ(c->sram[0x10 & (c->sramSize - 1)], 0x5A);
  EXPECT_EQ(snes_read(m.snes, 0xA06010), 0x5A);
  EXPECT_EQ(snes_read(m.snes, 0xC12345), img[0x12345]);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x6000), nullptr);
}

TEST(Dsp1Cart, StateBlockRoundTripsAndDamagedFieldsAreRefused) {
  DspMachine m;
  ASSERT_TRUE(m.load_board(make_rom(hirom_spec())));
  Cart *c = m.snes->cart;
  // Part way into a $10: one input word in.
  snes_write(m.snes, 0x006000, 0x10);
  // Busy is zeroed by hand so the parameter bytes can follow the command at once. They go low byte
  // first: 0x34 then 0x12 make the word 0x1234 checked after the load.
  c->dsp1->h.busy = 0;
  snes_write(m.snes, 0x006000, 0x34);
  snes_write(m.snes, 0x006000, 0x12);
  SnesStateLayout l;
  size_t len = snes_saveload_layout(m.snes, 9, &l);
  ASSERT_NE(len, 0u);
  EXPECT_EQ(l.cart_size, c->sramSize + (size_t)kDsp1StateSize);
  snes_saveload_set_version(9);
  std::vector<uint8_t> a = save_body(m.snes);
  char why[200] = "";
  ASSERT_EQ(snes_saveload_check(m.snes, a.data(), a.size(), 9, why, sizeof why), 1) << why;
  // The cart section holds the battery RAM first, then the chip's block. Within it the registers
  // start at 512 and the HLE fields at 512 + 100 = 612, so the input byte count sits at block +
  // 676. A change to the saved layout must be matched here.
  const size_t block = l.cart + c->sramSize, regs = block + 512, hle = regs + 76 + 12 + 12;
  auto put16 = [](std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
  };
  struct Case {
    const char *what;
    size_t at;
    uint16_t value;
    bool word16;
    const char *word;
  } cases[] = {
      {"PC 2048", regs + 32, 2048, true, "program counter"},
      {"RP 1024", regs + 34, 1024, true, "ROM pointer"},
      {"DP 256", regs + 36, 256, true, "data pointer"},
      {"SP 16", regs + 38, 16, true, "stack pointer"},
      {"state code 4", hle + 60, 4, false, "state code"},
      {"input count off the shape", hle + 62, 5, false, "input count"},
      {"input bytes past the shape", hle + 64, 9, false, "input byte count"},
      // $10 takes 4 bytes and runs on the last one: 4 never waits for input.
      {"input bytes at the shape's end", hle + 64, 4, false, "input byte count"},
  };
  // Every case damages a fresh copy, so a refusal comes from that one field. Clearing why keeps an
  // earlier message from satisfying the search.
  for (const Case &k : cases) {
    std::vector<uint8_t> b = a;
    if (k.word16) put16(b, k.at, k.value);
    else b[k.at] = (uint8_t)k.value;
    why[0] = 0;
    EXPECT_EQ(snes_saveload_check(m.snes, b.data(), b.size(), 9, why, sizeof why), 0) << k.what;
    EXPECT_NE(strstr(why, k.word), nullptr) << k.what << ": " << why;
  }
  std::vector<uint8_t> last = a;
  last[hle + 64] = 3;
  EXPECT_EQ(snes_saveload_check(m.snes, last.data(), last.size(), 9, why, sizeof why), 1) << "one byte to go: " << why;
  // Load, save: the same bytes; the command goes on where it was.
  StateStreamMem in;
  state_stream_mem_init(&in, a.data(), a.size(), false);
  snes_saveload(m.snes, (StateStream *)&in);
  EXPECT_EQ(save_body(m.snes), a);
  EXPECT_EQ(c->dsp1->h.state, kDsp1Input);
  EXPECT_EQ(c->dsp1->h.input[0], 0x1234);
  // The second word runs the command: a block saved while it gives output
  // (every input byte in) passes and round trips.
  snes_write(m.snes, 0x006000, 0x00);
  snes_write(m.snes, 0x006000, 0x40);
  ASSERT_EQ(c->dsp1->h.state, kDsp1Output);
  std::vector<uint8_t> out = save_body(m.snes);
  // The count of 4 refused above is valid here, because the saved state code now says output and
  // no longer input.
  EXPECT_EQ(out[hle + 64], 4);
  EXPECT_EQ(snes_saveload_check(m.snes, out.data(), out.size(), 9, why, sizeof why), 1) << why;
  state_stream_mem_init(&in, out.data(), out.size(), false);
  snes_saveload(m.snes, (StateStream *)&in);
  EXPECT_EQ(save_body(m.snes), out);
}

}  // namespace
