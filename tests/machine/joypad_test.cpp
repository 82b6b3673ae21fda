// Serial reads, automatic read and multitap.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "machine/state_stream.h"

namespace {

struct PadFixture : MachineFixture {
  ~PadFixture() {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
  }
  void latch() {
    snes_write(snes, 0x4016, 1);
    snes_write(snes, 0x4016, 0);
  }
};

uint32_t read_bits(Snes *s, uint16_t port, int n, int bit = 0) {
  uint32_t w = 0;
  for (int i = 0; i < n; i++) w |= (uint32_t)((snes_read(s, port) >> bit) & 1) << i;
  return w;
}

TEST(Joypad, SerialReadGivesButtonsThenOnes) {
  PadFixture f;
  f.snes->pad1 = 0x0A5A;  // B off, Y on, ... R off
  f.snes->pad2 = 0x0801;
  f.latch();
  EXPECT_EQ(read_bits(f.snes, 0x4016, 16), 0x0A5Au);  // 12 buttons then four 0 bits
  EXPECT_EQ(snes_read(f.snes, 0x4016), 1);  // 17th and later
  EXPECT_EQ(snes_read(f.snes, 0x4016), 1);
  EXPECT_EQ(read_bits(f.snes, 0x4017, 16), 0x0801u);
  EXPECT_EQ(f.snes->readCount1, 16);
  EXPECT_EQ(f.snes->latched1, 0x0A5A);
  // Changing the pad after the latch changes nothing until the next latch;
  // 1 then 0 latches twice with the same result.
  f.snes->pad1 = 0x0001;
  EXPECT_EQ(snes_read(f.snes, 0x4016), 1);
  f.latch();
  EXPECT_EQ(read_bits(f.snes, 0x4016, 12), 0x0001u);
}

TEST(Joypad, StrobeHighReturnsLiveB) {
  PadFixture f;
  snes_write(f.snes, 0x4016, 1);
  f.snes->pad1 = 0x0001;
  EXPECT_EQ(snes_read(f.snes, 0x4016), 1);
  f.snes->pad1 = 0x0000;
  EXPECT_EQ(snes_read(f.snes, 0x4016), 0);
  f.snes->pad2 = 0x0003;
  EXPECT_EQ(snes_read(f.snes, 0x4017), 1);
}

TEST(Joypad, AutoReadRegistersWithoutMultitapFollowThePadAtOnce) {
  PadFixture f;
  f.snes->pad1 = 0x0100;  // A
  EXPECT_EQ(snes_read(f.snes, 0x4218), 0x80);
  EXPECT_EQ(snes_read(f.snes, 0x4219), 0x00);
  f.snes->pad2 = 0x0001;  // B
  EXPECT_EQ(snes_read(f.snes, 0x421B), 0x80);
  EXPECT_EQ(snes_read(f.snes, 0x421C), 0x00);
  EXPECT_EQ(snes_read(f.snes, 0x421F), 0x00);
}

TEST(Joypad, AutoReadAtVblankLatchesAndMarksSerialDone) {
  PadFixture f;
  Snes *s = f.snes;
  s->pad1 = 0x0FFF;
  snes_write(s, 0x4200, 0x01);
  s->vPos = 224;
  s->hPos = 1363;
  snes_advance_master_cycles(s, 2);  // line 225 hPos 0, then one more clock
  EXPECT_EQ(s->readCount1, 16);
  EXPECT_EQ(s->readCount2, 16);
  EXPECT_EQ(s->latched1, 0x0FFF);
  EXPECT_EQ(snes_read(s, 0x4016), 1);  // serial count is at 16 already
}

TEST(Joypad, MultitapOnPort1) {
  PadFixture f;
  Snes *s = f.snes;
  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 5);
  for (int i = 0; i < 5; i++) joypad_set_pad(i, (uint16_t)(0x100 * i + 0x11 * (i + 1)));
  for (int i = 0; i < 5; i++) EXPECT_EQ(joypad_get_connected(i), 1) << i;
  EXPECT_EQ(joypad_get_connected(5), 0);

  // Select high ($4201 bit 6): line 0 slot 0, line 1 slot 1.
  snes_write(s, 0x4201, 0x40);
  f.latch();
  EXPECT_EQ(read_bits(s, 0x4016, 16, 0), joypad_get_pad(0));
  f.latch();
  EXPECT_EQ(read_bits(s, 0x4016, 16, 1), joypad_get_pad(1));
  // Select low: slots 2 and 3 (their own counters).
  snes_write(s, 0x4201, 0x00);
  f.latch();
  uint32_t l0 = 0, l1 = 0;
  for (int i = 0; i < 16; i++) {
    uint8_t v = snes_read(s, 0x4016);
    l0 |= (uint32_t)(v & 1) << i;
    l1 |= (uint32_t)((v >> 1) & 1) << i;
  }
  EXPECT_EQ(l0, joypad_get_pad(2));
  EXPECT_EQ(l1, joypad_get_pad(3));
  EXPECT_EQ(snes_read(s, 0x4016), 3);  // read 17: both slots connected
  EXPECT_EQ(snes_read(s, 0x4016), 3);
  joypad_set_connected(3, false);
  f.latch();
  read_bits(s, 0x4016, 16);
  EXPECT_EQ(snes_read(s, 0x4016), 1);
  // Port 2 without a multitap reads slot 4.
  EXPECT_EQ(read_bits(s, 0x4017, 12), joypad_get_pad(4));
  // Strobe high on the multitap port: the second data line is high.
  snes_write(s, 0x4016, 1);
  EXPECT_EQ(snes_read(s, 0x4016), 2);
}

TEST(Joypad, MultitapAutoReadShowsOnlyAfterARead) {
  PadFixture f;
  Snes *s = f.snes;
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 5);
  joypad_set_pad(0, 0x0100);
  joypad_set_pad(1, 0x0001);  // port 2 first line (base 1)
  joypad_set_pad(2, 0x0002);  // port 2 second line
  snes_write(s, 0x4201, 0xC0);
  EXPECT_EQ(snes_read(s, 0x4218), 0);  // nothing until an auto-read
  joypad_auto_read(s);
  EXPECT_EQ(snes_read(s, 0x4218), 0x80);
  EXPECT_EQ(snes_read(s, 0x421B), 0x80);
  EXPECT_EQ(snes_read(s, 0x421F), 0x40);
  EXPECT_EQ(snes_read(s, 0x421C), 0x00);  // port 1 has no multitap: no second word
  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(joypad_get_connected(i), 1);
}

TEST(Joypad, SlotBoundsAndMasks) {
  joypad_set_pad(-1, 0xFFFF);
  joypad_set_pad(8, 0xFFFF);
  EXPECT_EQ(joypad_get_pad(8), 0);
  joypad_set_pad(7, 0xFFFF);
  EXPECT_EQ(joypad_get_pad(7), 0x0FFF);
  EXPECT_EQ(joypad_get_multitap(2), 0);
}

TEST(Joypad, SaveBlockAndResetKeepsMultitap) {
  PadFixture f;
  joypad_set_multitap(0, true);
  joypad_set_pad(3, 0x0ABC);
  size_t n = 0;
  joypad_state_blob(&n);
  EXPECT_EQ(n, 58u);
  std::vector<uint8_t> buf(58);
  StateStreamMem out;
  state_stream_mem_init(&out, buf.data(), buf.size(), true);
  joypad_saveload((StateStream *)&out);
  EXPECT_EQ(out.pos, 58u);
  EXPECT_EQ(buf[6], 0xBC);
  EXPECT_EQ(buf[24], 1);
  joypad_reset_state();
  EXPECT_EQ(joypad_get_pad(3), 0);
  EXPECT_EQ(joypad_get_multitap(0), 1);
  StateStreamMem in;
  state_stream_mem_init(&in, buf.data(), buf.size(), false);
  joypad_saveload((StateStream *)&in);
  EXPECT_EQ(joypad_get_pad(3), 0x0ABC);
  joypad_saveload(nullptr);  // no stream: nothing happens
}

TEST(Joypad, LatchBytesOfTheMachineRecord) {
  PadFixture f;
  f.snes->pad1 = 0x0123;
  f.latch();
  snes_read(f.snes, 0x4016);
  std::vector<uint8_t> buf(7);
  StateStreamMem out;
  state_stream_mem_init(&out, buf.data(), buf.size(), true);
  snes_latch_saveload(f.snes, (StateStream *)&out);
  EXPECT_EQ(out.pos, 7u);
  EXPECT_EQ(buf[0], 0);      // strobe
  EXPECT_EQ(buf[1], 1);      // one read on port 1
  EXPECT_EQ(buf[3], 0x23);   // latched1
  EXPECT_EQ(buf[4], 0x01);
}

}  // namespace
