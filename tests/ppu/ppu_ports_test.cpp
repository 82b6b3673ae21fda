// Register and memory-port behaviour of the PPU: VRAM address remapping and
// increment rules, CGRAM and OAM latches, read-back latches, the H/V
// counter latch, the save-state block and the rollback residue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/ppu.h"
#include "machine/state_stream.h"

namespace {

// Each test gets its own Ppu that is already reset. Tests mix port access through w and r with
// direct field access, so internal latches can be checked as well as bus results. The register
// argument is the low byte of a $21xx address: 0x16 means $2116.
struct PpuFixture : ::testing::Test {
  Ppu *ppu = nullptr;
  void SetUp() override {
    ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
  }
  void TearDown() override { ppu_free(ppu); }
  void w(uint8_t reg, uint8_t v) { ppu_write(ppu, reg, v); }
  uint8_t r(uint8_t reg) { return ppu_read(ppu, reg); }
  // Splits the word address over $2116 and $2117, low byte first: 0x0400 sends 0x00, then 0x04.
  void setVramAddr(uint16_t a) {
    w(0x16, a & 0xFF);
    w(0x17, a >> 8);
  }
};

TEST_F(PpuFixture, InitIsZeroedWithHistoryLineUnset) {
  // A second instance is needed because SetUp has already reset the fixture's own; the last check
  // below shows the difference on that one.
  Ppu *p = ppu_init();
  EXPECT_EQ(p->oamHistoryLine, -1);
  EXPECT_EQ(p->vramIncrement, 0);  // only reset sets the increment
  EXPECT_EQ(p->vram[0x1234], 0);
  ppu_free(p);
  EXPECT_EQ(ppu->vramIncrement, 1);
}

// One scenario: the writes run in order from the start address, then the listed words and the
// final pointer are checked. Words are compared at their remapped address, but pointerAfter is the
// plain, unremapped pointer.
struct VramCase {
  const char *name;
  uint8_t vmain;
  uint16_t start;
  std::vector<std::pair<uint8_t, uint8_t>> writes;  // (register, value)
  std::vector<std::pair<uint16_t, uint16_t>> expect;  // (word, value)
  uint16_t pointerAfter;
};

TEST_F(PpuFixture, VramWritesFollowIncrementAndRemapRules) {
  // Remapping rotates the low address bits left by three: 8 bits for mode 1, 9 for mode 2 and 10
  // for mode 3. In mode 1, $0021 has bits 5 and 0 set; they move to bits 0 and 3, giving $0009.
  // For $1235 the low byte 0x35 splits into 1 and 0x15, so the word lands at $12A9.
  const VramCase cases[] = {
      {"inc on high: low, high, low", 0x80, 0x0100, {{0x18, 0x11}, {0x19, 0x22}, {0x18, 0x33}},
       {{0x0100, 0x2211}, {0x0101, 0x0033}}, 0x0101},
      {"inc on low: each low write advances", 0x00, 0x0200, {{0x18, 0xAA}, {0x18, 0xBB}},
       {{0x0200, 0x00AA}, {0x0201, 0x00BB}}, 0x0202},
      {"inc on low: high write does not advance", 0x00, 0x0300, {{0x19, 0xCC}, {0x19, 0xDD}},
       {{0x0300, 0xDD00}}, 0x0300},
      {"increment 32", 0x81, 0x0000, {{0x18, 1}, {0x19, 2}, {0x18, 3}, {0x19, 4}},
       {{0x0000, 0x0201}, {0x0020, 0x0403}}, 0x0040},
      {"increment 128 (bits 2 and 3)", 0x82, 0x0000, {{0x19, 5}}, {{0x0000, 0x0500}}, 0x0080},
      {"increment 128 (value 3)", 0x83, 0x0010, {{0x19, 6}}, {{0x0010, 0x0600}}, 0x0090},
      {"remap 1: $0021 addresses $0009", 0x84, 0x0021, {{0x18, 0x77}}, {{0x0009, 0x0077}}, 0x0021},
      {"remap 2: $0041 addresses $0009", 0x88, 0x0041, {{0x18, 0x66}}, {{0x0009, 0x0066}}, 0x0041},
      {"remap 3: $0081 addresses $0009", 0x8C, 0x0081, {{0x18, 0x55}}, {{0x0009, 0x0055}}, 0x0081},
      {"remap 1 keeps the high bits", 0x84, 0x1235, {{0x18, 0x44}},
       {{(0x1200 | (0x15 << 3) | 1), 0x0044}}, 0x1235},
      {"address masked to 15 bits", 0x80, 0xFFFF, {{0x18, 0x12}, {0x19, 0x34}},
       {{0x7FFF, 0x3412}}, 0x0000},
  };
  for (const VramCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse addresses, so VRAM must be cleared between them. The increment 32 case leaves
    // 0x0201 at word 0; without the reset, the next case's single high write would give 0x0501
    // there instead of 0x0500.
    ppu_reset(ppu);
    w(0x15, c.vmain);
    setVramAddr(c.start);
    for (auto &wr : c.writes) w(wr.first, wr.second);
    for (auto &e : c.expect) EXPECT_EQ(ppu->vram[e.first], e.second) << std::hex << e.first;
    EXPECT_EQ(ppu->vramPointer, c.pointerAfter);
  }
}

TEST_F(PpuFixture, VramReadReturnsPrefetchedWord) {
  ppu->vram[0x0400] = 0x1122;
  ppu->vram[0x0401] = 0x3344;
  ppu->vram[0x0402] = 0x5566;
  // Increment after the high byte.
  w(0x15, 0x80);
  // Setting the address already fills the read buffer with $0400's word. The read that advances
  // returns the old buffer, refills it from the current address and only then steps, so the first
  // word comes out twice before $0401 appears.
  setVramAddr(0x0400);
  EXPECT_EQ(r(0x39), 0x22);
  EXPECT_EQ(r(0x3A), 0x11);  // prefetches $0400 again and advances
  EXPECT_EQ(ppu->vramPointer, 0x0401);
  EXPECT_EQ(r(0x39), 0x22);  // the buffer still holds the old fetch
  EXPECT_EQ(r(0x3A), 0x11);
  EXPECT_EQ(r(0x39), 0x44);
  // Increment after the low byte.
  w(0x15, 0x00);
  // Here each low read refills and steps. The first returns 0x44 and fetches $0401 again, the
  // second returns 0x44 and fetches $0402, and the third returns 0x66.
  setVramAddr(0x0401);
  EXPECT_EQ(r(0x39), 0x44);
  EXPECT_EQ(ppu->vramPointer, 0x0402);
  EXPECT_EQ(r(0x3A), 0x33);  // high read neither fetches nor advances
  EXPECT_EQ(ppu->vramPointer, 0x0402);
  EXPECT_EQ(r(0x39), 0x44);
  EXPECT_EQ(r(0x39), 0x66);
}

TEST_F(PpuFixture, CgramWritesBothBytesAndReadsBackWithBit15Cleared) {
  w(0x21, 0x10);
  w(0x22, 0xFF);
  EXPECT_EQ(ppu->cgram[0x10], 0);  // the low byte waits for the high byte
  w(0x22, 0xFF);
  // The write side stores all 16 bits; bit 15 is dropped only on the way out, which is why the
  // second read below gives 0x7F for a stored 0xFF.
  EXPECT_EQ(ppu->cgram[0x10], 0xFFFF);
  EXPECT_EQ(ppu->cgramPointer, 0x11);
  w(0x22, 0x34);
  w(0x22, 0x12);
  EXPECT_EQ(ppu->cgram[0x11], 0x1234);
  // Reads and writes share one pointer, so it has to be set back before the two words can be read.
  w(0x21, 0x10);
  EXPECT_EQ(r(0x3B), 0xFF);
  EXPECT_EQ(r(0x3B), 0x7F);
  EXPECT_EQ(r(0x3B), 0x34);
  EXPECT_EQ(r(0x3B), 0x12);
  // The pointer wraps from 255 to 0.
  w(0x21, 0xFF);
  w(0x22, 1);
  w(0x22, 2);
  EXPECT_EQ(ppu->cgram[0xFF], 0x0201);
  EXPECT_EQ(ppu->cgramPointer, 0);
  // A $2121 write restarts the byte pair.
  w(0x21, 0x20);
  w(0x22, 0xAA);
  w(0x21, 0x21);
  w(0x22, 0xBB);
  w(0x22, 0x0C);
  // The lone 0xAA was discarded with the old address. Had it stayed buffered, 0xBB would have
  // completed a word as its high byte.
  EXPECT_EQ(ppu->cgram[0x21], 0x0CBB);
  EXPECT_EQ(ppu->cgram[0x20], 0);
}

TEST_F(PpuFixture, OamLowTableWrapsIntoHighTable) {
  // Selects word 255, the last of the low table. The second data byte stores the word and steps
  // the address, which wraps to 0 and switches to the high table.
  w(0x02, 0xFF);
  w(0x03, 0x00);
  w(0x04, 0x34);
  w(0x04, 0x12);
  EXPECT_EQ(ppu->oam[255], 0x1234);
  EXPECT_TRUE(ppu->oamInHigh);
  EXPECT_EQ(ppu->oamAdr, 0);
  // The high table takes single bytes, the address advancing every second.
  w(0x04, 0xA1);
  w(0x04, 0xA2);
  w(0x04, 0xA3);
  EXPECT_EQ(ppu->highOam[0], 0xA1);
  EXPECT_EQ(ppu->highOam[1], 0xA2);
  EXPECT_EQ(ppu->highOam[2], 0xA3);
  // Two bytes complete one step; the third is the first half of the next pair, so the address
  // stays at 1.
  EXPECT_EQ(ppu->oamAdr, 1);
}

TEST_F(PpuFixture, OamHighTableAddressing) {
  struct Case {
    // The high table has 32 bytes, so only the low four address bits count, doubled to a byte
    // index: 0x05 gives 10, while 0x10 wraps to 0 and 0x8F gives 30.
    uint8_t addl, addh;
    int byte;
  } cases[] = {{0x00, 0x01, 0}, {0x05, 0x01, 10}, {0x0F, 0x01, 30}, {0x10, 0x01, 0}, {0x8F, 0x81, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.addl);
    ppu_reset(ppu);
    w(0x02, c.addl);
    w(0x03, c.addh);
    EXPECT_TRUE(ppu->oamInHigh);
    w(0x04, 0x5A);
    w(0x04, 0xA5);
    EXPECT_EQ(ppu->highOam[c.byte], 0x5A);
    EXPECT_EQ(ppu->highOam[c.byte + 1], 0xA5);
    EXPECT_EQ(ppu->oamaddh & 0x80, c.addh & 0x80);  // priority rotation bit stored
  }
  // Wrapping from 255 in the high table returns to the low table.
  ppu_reset(ppu);
  w(0x02, 0xFF);
  w(0x03, 0x01);
  w(0x04, 1);
  w(0x04, 2);
  EXPECT_FALSE(ppu->oamInHigh);
  EXPECT_EQ(ppu->oamAdr, 0);
}

TEST_F(PpuFixture, OamReadBackAndAddressWriteResetsTheByteLatch) {
  ppu->oam[3] = 0xBEEF;
  ppu->oam[4] = 0xCAFE;
  ppu->highOam[6] = 0x42;
  w(0x02, 0x03);
  w(0x03, 0x00);
  EXPECT_EQ(r(0x38), 0xEF);
  EXPECT_EQ(r(0x38), 0xBE);
  // This takes only the low byte of word 4, leaving the pair half read. Without the latch reset,
  // the read after the next address write would return a high byte.
  EXPECT_EQ(r(0x38), 0xFE);
  w(0x02, 0x03);  // restart at the low byte
  EXPECT_EQ(r(0x38), 0xEF);
  w(0x03, 0x01);
  // Writing $2102 after $2103 keeps the high table selected, so address 3 reads high-table byte 6.
  w(0x02, 0x03);
  EXPECT_EQ(r(0x38), 0x42);
  // A half-written word: the $2103 write drops the buffered low byte.
  w(0x02, 0x10);
  w(0x03, 0x00);
  w(0x04, 0x99);
  w(0x03, 0x00);
  w(0x04, 0x01);
  w(0x04, 0x02);
  EXPECT_EQ(ppu->oam[0x10], 0x0201);
}

TEST_F(PpuFixture, ScrollRegistersShareTheirLatches) {
  // BGnHOFS mixes the previous byte's upper bits with the older one's low 3.
  w(0x0D, 0x3D);
  w(0x0D, 0x01);
  // Works out as 0x0100 | 0x38 | 0x05 = 0x13D. All the low bits come from the first byte written.
  EXPECT_EQ(ppu->bgHofs[0], ((0x01 << 8) | (0x3D & 0xF8) | (0x3D & 7)) & 0x3FF);
  // $210D also feeds the mode-7 horizontal scroll, so one pair of writes sets both fields.
  EXPECT_EQ(ppu->m7hofs, 0x013D);
  w(0x0F, 0xFF);
  w(0x0F, 0x07);
  EXPECT_EQ(ppu->bgHofs[1], 0x3FF);  // masked to 10 bits
  // The vertical scroll uses only the plain previous byte.
  w(0x10, 0x20);
  w(0x10, 0x01);
  EXPECT_EQ(ppu->bgVofs[1], 0x120);
  // Mode-7 scroll has its own latch and 13 bits.
  w(0x0E, 0xFF);
  w(0x0E, 0xFF);
  // The same two bytes form 0xFFFF, cut to 13 bits here and to 10 bits for the BG1 scroll below.
  EXPECT_EQ(ppu->m7vofs, 0x1FFF);
  EXPECT_EQ(ppu->bgVofs[0], 0x3FF);
}

TEST_F(PpuFixture, Mode7MatrixAndSignedProduct) {
  // The product is the signed 16-bit matrix value A times the signed high byte of B. The cases
  // cover sign combinations and the extremes, up to -32768 * -128 = 0x400000.
  struct Case {
    int16_t a;
    int8_t bHigh;
    int32_t product;
  } cases[] = {{0x0100, 2, 0x200}, {-1, 1, -1}, {0x7FFF, -128, 0x7FFF * -128}, {-32768, -128, 0x400000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a);
    w(0x1B, c.a & 0xFF);
    w(0x1B, (uint16_t)c.a >> 8);
    w(0x1C, 0x00);
    w(0x1C, (uint8_t)c.bHigh);
    EXPECT_EQ(ppu->m7a, c.a);
    // C++ does not fix the order in which these three reads happen, so the sum relies on the
    // product ports giving the same bytes in any order.
    int32_t got = r(0x34) | r(0x35) << 8 | r(0x36) << 16;
    // The ports return 24 bits in two's complement, so the expected value is masked: -1 reads back
    // as 0xFFFFFF.
    EXPECT_EQ(got, c.product & 0xFFFFFF);
  }
  w(0x1F, 0xFF);
  w(0x1F, 0xFF);
  EXPECT_EQ(ppu->m7x, 0x1FFF);
  w(0x20, 0x34);
  w(0x20, 0x12);
  EXPECT_EQ(ppu->m7y, 0x1234);
}

TEST_F(PpuFixture, FixedColourChannelsBySelectBits) {
  // The steps build on each other, with no reset between them. Bits 5, 6 and 7 select red, green
  // and blue, and the low five bits are the level. 0x45 sets green to 5, turning 0x001F into
  // 0x00BF; 0x11 selects no channel and changes nothing.
  struct Case {
    uint8_t val;
    uint16_t expect;
  } steps[] = {{0x3F, 0x001F}, {0x45, 0x00BF}, {0x82, 0x08BF}, {0xE0, 0x0000}, {0xFF, 0x7FFF}, {0x11, 0x7FFF}};
  for (const Case &c : steps) {
    w(0x32, c.val);
    EXPECT_EQ(ppu->fixedColor, c.expect) << std::hex << int(c.val);
  }
}

TEST_F(PpuFixture, CounterLatchAndStatusReads) {
  uint16_t h = 1000, v = 0x105;
  bool skip = false;
  // The Ppu keeps pointers to these locals rather than their values, so they must outlive its use
  // in this test.
  PpuLinkMachine(ppu, &h, &v, &skip);
  EXPECT_EQ(r(0x37), 0);
  // The horizontal position is divided by four: 1000 gives 250. Each counter then reads low byte
  // first, followed by its ninth bit, as 0x105 shows below.
  EXPECT_EQ(r(0x3C), 250);
  EXPECT_EQ(r(0x3C), 0);
  EXPECT_EQ(r(0x3D), 0x05);
  EXPECT_EQ(r(0x3D), 0x01);
  // Bit 6 reports that the $2137 read latched the counters. Reading the status clears it, so the
  // next read gives 3 alone.
  EXPECT_EQ(r(0x3F), 3 | 0x40);
  EXPECT_EQ(r(0x3F), 3);
  // $213F also resets the low/high order of the counter reads.
  r(0x37);
  r(0x3C);
  r(0x3F);
  EXPECT_EQ(r(0x3C), 250);
  ppu->fieldFlag = true;
  EXPECT_EQ(r(0x3F), 0x83);
  ppu->timeOver = true;
  // Bit 7 is the time flag and bit 6 the range flag. Reading does not clear them, so the next
  // value carries both.
  EXPECT_EQ(r(0x3E), 0x81);
  ppu->rangeOver = true;
  EXPECT_EQ(r(0x3E), 0xC1);
  // Unmapped reads and writes.
  EXPECT_EQ(r(0x00), 0);
  EXPECT_EQ(r(0x40), 0);
}

TEST_F(PpuFixture, HeadRegistersLandAtTheirSaveOffsets) {
  // Pairs each register with its byte offset in the Ppu struct. These fields lie in the first 64
  // bytes, which the save block copies as they are, so moving one changes the save layout.
  const struct {
    uint8_t reg;
    int offset;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x05, 4}, {0x06, 5}, {0x07, 6}, {0x0A, 9}, {0x0B, 10},
               {0x0C, 11}, {0x1A, 12}, {0x33, 13}, {0x23, 48}, {0x24, 49}, {0x25, 50},
               {0x26, 52}, {0x29, 55}, {0x2A, 56}, {0x2B, 57}, {0x2C, 58}, {0x2D, 59},
               {0x2E, 60}, {0x2F, 61}, {0x31, 62}, {0x30, 63}};
  for (auto &c : cases) {
    ppu_reset(ppu);
    w(c.reg, 0xA5);
    EXPECT_EQ(((uint8_t *)ppu)[c.offset], 0xA5) << std::hex << int(c.reg);
  }
  // A write to $2106 must also clear this flag, not just store the size.
  ppu->mosaicRestart = 1;
  w(0x06, 0x11);
  EXPECT_EQ(ppu->mosaicRestart, 0);
}

TEST_F(PpuFixture, SaveStateBlockLayoutAndRoundTrip) {
  for (int i = 0; i < 64; i++) ((uint8_t *)ppu)[i] = (uint8_t)(i * 7 + 1);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(i * 3);
  for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)(0x8000 | i);
  for (int i = 0; i < 32; i++) ppu->highOam[i] = (uint8_t)(0xF0 ^ i);
  for (int i = 0; i < 0x8000; i++) ppu->vram[i] = (uint16_t)(i * 13);

  // The spare 16 bytes leave room past the block, and the exact position check below catches a
  // writer that stores too much.
  std::vector<uint8_t> buf(kPpuStateBlockSize + 16);
  StateStreamMem ms;
  state_stream_mem_init(&ms, buf.data(), buf.size(), true);
  ppu_saveload(ppu, (StateStream *)&ms);
  ASSERT_EQ(ms.pos, 66664u);
  EXPECT_EQ(0, memcmp(buf.data(), "PPU0", 4));
  uint32_t len;
  memcpy(&len, buf.data() + 4, 4);
  // The length leaves out the 8-byte header: 66664 - 8 = 66656. The data offsets follow from the
  // sizes: 8 + 64 = 72, then 584, 1096 and 1128.
  EXPECT_EQ(len, 66656u);
  EXPECT_EQ(0, memcmp(buf.data() + 8, ppu, 64));
  EXPECT_EQ(0, memcmp(buf.data() + 72, ppu->cgram, 512));
  EXPECT_EQ(0, memcmp(buf.data() + 584, ppu->oam, 512));
  EXPECT_EQ(0, memcmp(buf.data() + 1096, ppu->highOam, 32));
  EXPECT_EQ(0, memcmp(buf.data() + 1128, ppu->vram, 65536));

  // A wrong header still loads; latches are not part of the block.
  buf[0] = 'X';
  buf[5] = 0x99;
  Ppu *other = ppu_init();
  ppu_reset(other);
  // A marker value outside the block; it must survive the load.
  other->vramPointer = 0x4321;
  StateStreamMem ls;
  state_stream_mem_init(&ls, buf.data(), kPpuStateBlockSize, false);
  ppu_saveload(other, (StateStream *)&ls);
  EXPECT_EQ(ls.pos, 66664u);
  EXPECT_EQ(0, memcmp(other, ppu, 64));
  // Runs on past cgram through oam, highOam and vram: 512 + 512 + 32 + 65536 = 66592 bytes. It
  // needs those arrays to stay adjacent, in this order and without padding.
  EXPECT_EQ(0, memcmp(other->cgram, ppu->cgram, 66592));
  EXPECT_EQ(other->vramPointer, 0x4321);
  ppu_free(other);
}

TEST_F(PpuFixture, ResetKeepsPresentationTargetsAndClearsTheRest) {
  static uint32_t frame[256 * 240];
  static uint32_t surface[300];
  uint16_t h = 0, v = 0;
  PpuLinkMachine(ppu, &h, &v, nullptr);
  PpuBeginDrawing(ppu, frame, 1024, kPpuRenderNew | kPpuRenderNoSpriteLimit);
  PpuSetHiresMode7Buffer(ppu, frame, 3200);
  ASSERT_EQ(PpuBindOverlaySurface(ppu, 2, surface, 1200), 1);
  ppu->vram[5] = 7;
  ppu->inidisp = 0x0F;
  ppu->ws.extraMax = 40;
  ppu->oamHistoryLine = 12;
  ppu_reset(ppu);
  EXPECT_EQ(ppu->renderBuffer, frame);
  EXPECT_EQ(ppu->renderPitch, 1024u);
  EXPECT_EQ(ppu->renderFlags, (uint32_t)(kPpuRenderNew | kPpuRenderNoSpriteLimit));
  EXPECT_EQ(ppu->hiresMode7Buffer, frame);
  EXPECT_EQ(ppu->hiresMode7Pitch, 3200u);
  EXPECT_EQ(ppu->overlaySurfaces[2], surface);
  EXPECT_EQ(ppu->overlayRowBytes[2], 1200u);
  EXPECT_EQ(ppu->beamH, &h);
  EXPECT_EQ(ppu->vram[5], 0);
  EXPECT_EQ(ppu->inidisp, 0);
  EXPECT_EQ(ppu->ws.extraMax, 0);
  EXPECT_EQ(ppu->oamHistoryLine, -1);
  EXPECT_EQ(ppu->vramIncrement, 1);
}

TEST_F(PpuFixture, RollbackResidueRoundTrip) {
  ppu->oamAdr = 0x42;
  ppu->oamInHigh = true;
  ppu->oamSecondWrite = true;
  ppu->oamBuffer = 0x99;
  ppu->oamHistoryLine = 77;
  for (int i = 0; i < 128; i++) {
    ppu->oamHistoryX[i] = (int16_t)(i - 64);
    ppu->oamHistoryWords[i] = 0x01000000u + i;
    ppu->oamMotion[i] = (uint8_t)(i & 3);
  }
  ppu->oamHistorySeen[3] = 0x81;
  PpuRollbackResidue res;
  // A non-zero fill, so a field that the getter leaves unwritten cannot pass for a stored zero.
  memset(&res, 0xEE, sizeof(res));
  ppu_rb_residue_get(ppu, &res);
  EXPECT_EQ(res.bytes[0], 0x42);
  EXPECT_EQ(res.bytes[1], 1);
  EXPECT_EQ(res.bytes[4], 77);
  int16_t x0;
  memcpy(&x0, res.bytes + 6, 2);
  EXPECT_EQ(x0, -64);
  uint32_t w5;
  // The history words start at byte 264 and take four bytes each, so word 5 is 20 bytes in. The
  // seen flags follow at 776 and the motion bytes at 792.
  memcpy(&w5, res.bytes + 264 + 20, 4);
  EXPECT_EQ(w5, 0x01000005u);
  EXPECT_EQ(res.bytes[776 + 3], 0x81);
  EXPECT_EQ(res.bytes[792 + 7], 3);

  Ppu *other = ppu_init();
  res.bytes[1] = 5;  // any non-zero flag restores as 1
  ppu_rb_residue_set(other, &res);
  EXPECT_EQ(other->oamAdr, 0x42);
  EXPECT_EQ(other->oamInHigh, true);
  EXPECT_EQ(other->oamHistoryLine, 77);
  EXPECT_EQ(0, memcmp(other->oamHistoryX, ppu->oamHistoryX, sizeof(ppu->oamHistoryX)));
  EXPECT_EQ(0, memcmp(other->oamHistoryWords, ppu->oamHistoryWords, 512));
  EXPECT_EQ(0, memcmp(other->oamMotion, ppu->oamMotion, 128));
  ppu_rb_residue_set(other, nullptr);  // nothing without both pointers
  ppu_rb_residue_get(nullptr, &res);
  PpuResetWidescreenOamHistory(other);
  EXPECT_EQ(other->oamHistoryLine, -1);
  EXPECT_EQ(other->oamHistoryWords[5], 0u);
  ppu_free(other);
}

TEST_F(PpuFixture, VblankHelpersReloadOamAddressUnlessForcedBlank) {
  w(0x02, 0x20);
  w(0x03, 0x01);
  // Two data bytes move the address from 0x20 to 0x21. Under forced blank the vblank helper leaves
  // it there; otherwise it goes back to 0x20, still in the high table.
  w(0x04, 1);
  w(0x04, 2);
  w(0x33, 0x05);
  ppu->inidisp = 0x80;
  EXPECT_TRUE(ppu_handleVblank(ppu));
  EXPECT_EQ(ppu->oamAdr, 0x21);
  ppu->inidisp = 0x0F;
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oamAdr, 0x20);
  EXPECT_TRUE(ppu->oamInHigh);
  EXPECT_TRUE(ppu_checkOverscan(ppu));
}

}  // namespace

namespace {

// The raster recorder keeps writes to a few registers made on lines
// 1-224 and folds the others into its base state.
TEST_F(PpuFixture, RasterRecorderReplaysVisibleLineWrites) {
  char buf[512];
  ppu_rasterRecord(ppu, 0x2100, 10, 0x05);  // not armed: ignored
  ppu->tm = 0x11;
  ppu_rasterBegin(ppu, 0x02);
  ppu_rasterRecord(ppu, 0x2100, 230, 0x0A);  // vblank: folds into the base
  // The two bytes form one scroll value, 0x0134, which the dump shows as bg1h 308.
  ppu_rasterRecord(ppu, 0x210D, 240, 0x34);
  ppu_rasterRecord(ppu, 0x210D, 240, 0x01);
  ppu_rasterRecord(ppu, 0x2115, 20, 0x80);   // not a recorded register
  ppu_rasterRecord(ppu, 0x2100, 20, 0x0F);
  ppu_rasterRecord(ppu, 0x212C, 50, 0x03);
  ppu_rasterRecord(ppu, 0x420C, 50, 0x81);
  // The dump takes no Ppu, so the recorder's state lives outside the instance.
  int n = ppu_rasterDebugDump(buf, sizeof(buf));
  EXPECT_EQ((size_t)n, strlen(buf));
  EXPECT_STREQ(buf,
               "{\"count\":3,\"armed\":1,\"base\":{\"inidisp\":\"0x0A\",\"tm\":\"0x11\",\"tmw\":\"0x00\","
               "\"cgadsub\":\"0x00\",\"bg1h\":308,\"bg1v\":0},\"entries\":[{\"l\":20,\"r\":\"0x2100\","
               "\"v\":\"0x0F\"},{\"l\":50,\"r\":\"0x212C\",\"v\":\"0x03\"},{\"l\":50,\"r\":\"0x420C\","
               "\"v\":\"0x81\"}]}");
  // These are changed so that the checks below can only pass if the base values are put back.
  ppu->inidisp = 0;
  ppu->tm = 0;
  ppu_rasterRenderBegin(ppu);
  EXPECT_EQ(ppu->inidisp, 0x0A);
  EXPECT_EQ(ppu->bgHofs[0], 308);
  uint8_t hdmaen = 0;
  // The HDMA enable value is handed over once: 0x02 comes from ppu_rasterBegin, and a second call
  // returns 0 until a recorded $420C write is applied.
  EXPECT_EQ(ppu_rasterTakeHdmaen(&hdmaen), 1);
  EXPECT_EQ(hdmaen, 0x02);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&hdmaen), 0);
  ppu_rasterApplyLine(ppu, 19);
  EXPECT_EQ(ppu->inidisp, 0x0A);
  ppu_rasterApplyLine(ppu, 60);
  EXPECT_EQ(ppu->inidisp, 0x0F);
  EXPECT_EQ(ppu->tm, 0x03);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&hdmaen), 1);
  EXPECT_EQ(hdmaen, 0x81);
  // A small buffer still gets a terminated prefix.
  char tiny[16];
  ppu_rasterDebugDump(tiny, sizeof(tiny));
  EXPECT_EQ(strlen(tiny), 15u);
}

}  // namespace
