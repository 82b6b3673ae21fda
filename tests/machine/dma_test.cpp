// General DMA (every transfer mode, direction, fixed/decrement, count 0) and
// HDMA direct and indirect tables stepped line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine_fixture.h"
#include "machine/ppu.h"
#include "machine/state_stream.h"

namespace {

// B-bus writes seen by the APU-port hook ($2140-$217F): a convenient sink
// that records every B address a transfer touches.
std::vector<std::pair<uint8_t, uint8_t>> g_bwrites;
void sink(uint16_t a, uint8_t v) { g_bwrites.push_back({(uint8_t)a, v}); }

struct DmaFixture : MachineFixture {
  DmaFixture() {
    SnesRuntimeHooks hk{};
    hk.apu_write = sink;
    snes_set_runtime_hooks(&hk);
    g_bwrites.clear();
  }
  ~DmaFixture() { snes_set_runtime_hooks(nullptr); }
  void channel(int ch, uint8_t ctrl, uint8_t bAdr, uint32_t src, uint16_t size) {
    uint16_t base = (uint16_t)(0x4300 + ch * 16);
    snes_write(snes, base + 0, ctrl);
    snes_write(snes, base + 1, bAdr);
    snes_write(snes, base + 2, (uint8_t)src);
    snes_write(snes, base + 3, (uint8_t)(src >> 8));
    snes_write(snes, base + 4, (uint8_t)(src >> 16));
    snes_write(snes, base + 5, (uint8_t)size);
    snes_write(snes, base + 6, (uint8_t)(size >> 8));
  }
};

struct ModeCase {
  uint8_t mode;
  uint8_t pattern[8];
};

TEST(Dma, EveryTransferModeFollowsItsBAddressPattern) {
  const ModeCase cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}}, {1, {0, 1, 0, 1, 0, 1, 0, 1}}, {2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {3, {0, 0, 1, 1, 0, 0, 1, 1}}, {4, {0, 1, 2, 3, 0, 1, 2, 3}}, {5, {0, 1, 0, 1, 0, 1, 0, 1}},
      {6, {0, 0, 0, 0, 0, 0, 0, 0}}, {7, {0, 0, 1, 1, 0, 0, 1, 1}},
  };
  for (const ModeCase &c : cases) {
    DmaFixture f;
    for (int i = 0; i < 8; i++) f.snes->wram[0x100 + i] = (uint8_t)(0x10 + i);
    f.channel(3, c.mode, 0x40, 0x7E0100, 8);
    snes_write(f.snes, 0x420B, 0x08);
    ASSERT_EQ(g_bwrites.size(), 8u) << (int)c.mode;
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(g_bwrites[i].first, 0x40 + c.pattern[i]) << "mode " << (int)c.mode << " byte " << i;
      EXPECT_EQ(g_bwrites[i].second, 0x10 + i);
    }
    EXPECT_EQ(f.snes->dma->channel[3].size, 0);
    EXPECT_EQ(f.snes->dma->channel[3].aAdr, 0x108);
    EXPECT_EQ(f.snes->dma->channel[3].offIndex, 0);
  }
}

TEST(Dma, Mode1ToVramAlternatesTheDataPorts) {
  DmaFixture f;
  Snes *s = f.snes;
  for (int i = 0; i < 8; i++) s->wram[0x200 + i] = (uint8_t)(0xA0 + i);
  snes_write(s, 0x2115, 0x80);
  snes_write(s, 0x2116, 0x00);
  snes_write(s, 0x2117, 0x20);
  f.channel(0, 0x01, 0x18, 0x000200, 8);
  snes_write(s, 0x420B, 0x01);
  EXPECT_EQ(s->ppu->vram[0x2000], 0xA1A0);
  EXPECT_EQ(s->ppu->vram[0x2003], 0xA7A6);
}

TEST(Dma, FixedDecrementAndDirection) {
  DmaFixture f;
  Snes *s = f.snes;
  s->wram[0x300] = 0x5E;
  s->wram[0x301] = 0x5F;
  f.channel(0, 0x08, 0x40, 0x7E0300, 4);  // fixed source
  snes_write(s, 0x420B, 0x01);
  ASSERT_EQ(g_bwrites.size(), 4u);
  for (auto &w : g_bwrites) EXPECT_EQ(w.second, 0x5E);
  g_bwrites.clear();
  s->wram[0x2FF] = 0x5D;
  f.channel(1, 0x10, 0x40, 0x7E0301, 3);  // decrement
  snes_write(s, 0x420B, 0x02);
  ASSERT_EQ(g_bwrites.size(), 3u);
  EXPECT_EQ(g_bwrites[0].second, 0x5F);
  EXPECT_EQ(g_bwrites[2].second, 0x5D);
  EXPECT_EQ(s->dma->channel[1].aAdr, 0x2FE);
  // B to A: read the WRAM port into WRAM at $7F:0000.
  for (int i = 0; i < 4; i++) s->wram[0x400 + i] = (uint8_t)(0xC0 + i);
  s->wramPort = 0x400;
  f.channel(2, 0x80, 0x80, 0x7F0000, 4);
  snes_write(s, 0x420B, 0x04);
  EXPECT_EQ(s->wram[0x10000], 0xC0);
  EXPECT_EQ(s->wram[0x10003], 0xC3);
}

TEST(Dma, CountZeroMoves65536BytesAndBankNeverChanges) {
  DmaFixture f;
  Snes *s = f.snes;
  for (int i = 0; i < 0x10000; i++) s->wram[0x10000 + i] = (uint8_t)(i * 13);
  s->wramPort = 0;
  f.channel(0, 0x00, 0x80, 0x7F0000, 0);  // $7F:0000-$FFFF into $7E:0000 via the port
  snes_write(s, 0x420B, 0x01);
  EXPECT_EQ(s->wramPort, 0x10000u);
  EXPECT_EQ(s->wram[0xFFFF], (uint8_t)(0xFFFF * 13));
  EXPECT_EQ(s->wram[0x1234], (uint8_t)(0x1234 * 13));
  EXPECT_EQ(s->dma->channel[0].aAdr, 0x0000);  // wrapped within the bank
  EXPECT_EQ(s->dma->channel[0].aBank, 0x7F);
}

TEST(Dma, StepwiseCyclesMatchTheRunToCompletion) {
  // dma_cycle with its pacing and the direct run end in the same state.
  DmaFixture a, b;
  for (DmaFixture *f : {&a, &b}) {
    for (int i = 0; i < 64; i++) f->snes->wram[0x500 + i] = (uint8_t)i;
    f->channel(0, 0x04, 0x40, 0x7E0500, 20);
    f->channel(5, 0x01, 0x42, 0x7E0520, 7);
  }
  dma_startDma(a.snes->dma, 0x21, false);
  int calls = 0;
  while (dma_cycle(a.snes->dma)) calls++;
  EXPECT_GT(calls, 27);
  std::vector<std::pair<uint8_t, uint8_t>> stepwise = g_bwrites;
  g_bwrites.clear();
  dma_startDma(b.snes->dma, 0x21, false);
  dma_runToCompletion(b.snes->dma);
  EXPECT_EQ(g_bwrites, stepwise);
  EXPECT_EQ(memcmp(a.snes->dma->channel, b.snes->dma->channel, sizeof(a.snes->dma->channel)), 0);
  EXPECT_EQ(a.snes->dma->dmaWait, b.snes->dma->dmaWait);
  EXPECT_EQ(a.snes->dma->dmaBusy, 0);
}

TEST(Dma, LoadedGarbageIsMaskedAndCannotHang) {
  DmaFixture f;
  Snes *s = f.snes;
  // A foreign state with mode 200, offIndex 99 and an odd wait count.
  std::vector<uint8_t> blk(kDmaSaveBlockSize, 0);
  DmaChannel c{};
  c.mode = 200;
  c.offIndex = 99;
  c.bAdr = 0x40;
  c.aBank = 0x7E;
  c.size = 4;
  c.hdmaActive = 1;
  c.doTransfer = 1;
  c.repCount = 1;
  memcpy(blk.data(), &c, sizeof(c));
  uint32_t wait = 7;
  memcpy(blk.data() + 210, &wait, 4);
  blk[214] = 1;  // dmaBusy
  StateStreamMem in;
  state_stream_mem_init(&in, blk.data(), blk.size(), false);
  dma_saveload(s->dma, (StateStream *)&in);
  ASSERT_EQ(in.error, 0);
  EXPECT_EQ(s->dma->dmaWait, 7u);
  EXPECT_EQ(dma_read(s->dma, 0x4300) & 7, 200 & 7);
  int calls = 0;
  while (dma_cycle(s->dma) && calls < 100) calls++;
  EXPECT_LT(calls, 100);
  dma_doHdma(s->dma);  // mode 200 & 7 = 0: one byte, to $40 + offset 0
  ASSERT_FALSE(g_bwrites.empty());
  EXPECT_EQ(g_bwrites.back().first, 0x40);
  dma_write(s->dma, 0x4300, 0xFF);
  EXPECT_EQ(s->dma->channel[0].mode, 7);
}

TEST(Dma, RegistersReadBackAndReset) {
  DmaFixture f;
  Snes *s = f.snes;
  EXPECT_EQ(snes_read(s, 0x4370), 0xFF);  // mode 7 and every bit set after reset
  EXPECT_EQ(snes_read(s, 0x437A), 0xFF);
  snes_write(s, 0x4320, 0x5B);
  snes_write(s, 0x432B, 0x12);
  snes_write(s, 0x4327, 0x34);
  EXPECT_EQ(snes_read(s, 0x4320), 0x5B);
  EXPECT_EQ(snes_read(s, 0x432F), 0x12);
  EXPECT_EQ(snes_read(s, 0x4327), 0x34);
  snes_write(s, 0x432C, 0x99);
  EXPECT_EQ(snes_read(s, 0x432C), 0);
}

// HDMA to the APU-port sink, stepped with dma_doHdma as the beam does at the
// start of hblank.
struct HdmaFixture : DmaFixture {
  void arm(int ch, uint8_t ctrl, uint8_t bAdr, uint32_t table, uint8_t indBank = 0) {
    channel(ch, ctrl, bAdr, table, 0);
    snes_write(snes, (uint16_t)(0x4307 + ch * 16), indBank);
    dma_startDma(snes->dma, (uint8_t)(1 << ch), true);
  }
  // Bytes written on each of n lines.
  std::vector<std::vector<uint8_t>> run(int n) {
    std::vector<std::vector<uint8_t>> lines;
    for (int i = 0; i < n; i++) {
      g_bwrites.clear();
      dma_doHdma(snes->dma);
      std::vector<uint8_t> l;
      for (auto &w : g_bwrites) l.push_back(w.second);
      lines.push_back(l);
    }
    return lines;
  }
};

using Lines = std::vector<std::vector<uint8_t>>;

TEST(Hdma, DirectTableRepeatAndSingle) {
  HdmaFixture f;
  uint8_t *t = f.snes->wram + 0x1000;
  const uint8_t table[] = {0x83, 0x11, 0x12, 0x13, 0x03, 0x21, 0x00};
  memcpy(t, table, sizeof(table));
  f.arm(0, 0x00, 0x40, 0x7E1000);
  Lines got = f.run(9);
  // Line 0 loads the pending first entry; $83: three lines, each the next
  // byte; $03: the first of its three lines only; $00 ends the channel.
  Lines want = {{}, {0x11}, {0x12}, {0x13}, {0x21}, {}, {}, {}, {}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(f.snes->dma->channel[0].terminated, 1);
}

TEST(Hdma, IndirectTableMode1) {
  HdmaFixture f;
  uint8_t *t = f.snes->wram + 0x1000;
  const uint8_t table[] = {0x82, 0x00, 0x30, 0x01, 0x10, 0x30, 0x00};
  memcpy(t, table, sizeof(table));
  uint8_t *d = f.snes->wram + 0x3000;
  for (int i = 0; i < 16; i++) d[i] = (uint8_t)(0xD0 + i);
  d[0x10] = 0xE0;
  d[0x11] = 0xE1;
  f.arm(2, 0x41, 0x40, 0x7E1000, 0x7E);
  Lines got = f.run(5);
  Lines want = {{}, {0xD0, 0xD1}, {0xD2, 0xD3}, {0xE0, 0xE1}, {}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(f.snes->dma->channel[2].size, 0x3012);
  EXPECT_EQ(f.snes->dma->channel[2].terminated, 1);
}

TEST(Hdma, ArmingTwiceDoesNotRestartAndNewChannelsStartNextLine) {
  HdmaFixture f;
  uint8_t *t = f.snes->wram + 0x1000;
  for (int i = 0; i < 40; i += 2) { t[i] = 0x81; t[i + 1] = (uint8_t)(i / 2); }
  f.arm(0, 0x00, 0x40, 0x7E1000);
  f.run(3);  // load, then bytes 0 and 1
  dma_startDma(f.snes->dma, 0x01, true);  // already active: keeps its place
  Lines got = f.run(1);
  EXPECT_EQ(got[0], std::vector<uint8_t>{2});
  // Channel 1 armed mid-frame: loads on its next line, transfers after.
  uint8_t *t2 = f.snes->wram + 0x1800;
  t2[0] = 0x81; t2[1] = 0x77; t2[2] = 0;
  f.channel(1, 0x00, 0x41, 0x7E1800, 0);
  dma_startDma(f.snes->dma, 0x03, true);
  got = f.run(2);
  EXPECT_EQ(got[0], std::vector<uint8_t>{3});
  EXPECT_EQ(got[1], (std::vector<uint8_t>{4, 0x77}));
  // Disarming clears the pending bit.
  f.channel(2, 0x00, 0x41, 0x7E1800, 0);
  dma_startDma(f.snes->dma, 0x07, true);
  EXPECT_EQ(dma_hdma_pending_init_get(f.snes->dma), 0x04);
  dma_startDma(f.snes->dma, 0x03, true);
  EXPECT_EQ(dma_hdma_pending_init_get(f.snes->dma), 0x00);
}

TEST(Hdma, FrameInitLoadsEveryActiveChannel) {
  HdmaFixture f;
  uint8_t *t = f.snes->wram + 0x1000;
  t[0] = 0x01; t[1] = 0x5A; t[2] = 0;
  f.arm(4, 0x00, 0x40, 0x7E1000);
  dma_initHdma(f.snes->dma);
  EXPECT_EQ(dma_hdma_pending_init_get(f.snes->dma), 0);
  Lines got = f.run(2);
  EXPECT_EQ(got[0], std::vector<uint8_t>{0x5A});  // no set-up line after a frame init
  EXPECT_TRUE(got[1].empty());
  EXPECT_GT(dma_hdmaMasterEstimate(f.snes->dma), 4160u);
}

// Tables in a cartridge image: a direct table in bank $C1 and an indirect one
// whose data lies in bank $C2 (HiROM), as a game keeps them in ROM.
TEST(Hdma, TablesInRom) {
  RomSpec spec;
  spec.size = 0x40000;
  std::vector<uint8_t> img = make_rom(spec);
  const uint8_t direct[] = {0x82, 0xA1, 0xA2, 0x01, 0xB1, 0x00};
  memcpy(img.data() + 0x11000, direct, sizeof(direct));
  const uint8_t indirect[] = {0x01, 0x00, 0x30, 0x81, 0x02, 0x30, 0x00};
  memcpy(img.data() + 0x11100, indirect, sizeof(indirect));
  const uint8_t data[] = {0xD0, 0xD1, 0xD2, 0xD3};
  memcpy(img.data() + 0x23000, data, sizeof(data));
  HdmaFixture f;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(f.load(img));
  testing::internal::GetCapturedStdout();
  f.arm(0, 0x00, 0x40, 0xC11000);
  f.arm(1, 0x40, 0x41, 0xC11100, 0xC2);
  dma_startDma(f.snes->dma, 0x03, true);  // arm() enables only its own channel
  Lines got = f.run(4);
  // Channel 0 then channel 1 on every line.
  Lines want = {{}, {0xA1, 0xD0}, {0xA2, 0xD2}, {0xB1}};
  EXPECT_EQ(got, want);
}

TEST(Hdma, PrimeFirstLineWritesAndRestores) {
  HdmaFixture f;
  uint8_t *t = f.snes->wram + 0x1000;
  const uint8_t table[] = {0x05, 0x31, 0x32, 0x00};
  memcpy(t, table, sizeof(table));
  f.arm(1, 0x01, 0x40, 0x7E1000);
  DmaChannel before[8];
  memcpy(before, f.snes->dma->channel, sizeof(before));
  const uint8_t pending = dma_hdma_pending_init_get(f.snes->dma);
  g_bwrites.clear();
  dma_primeHdmaFirstLine(f.snes->dma);
  ASSERT_EQ(g_bwrites.size(), 2u);
  EXPECT_EQ(g_bwrites[0], (std::pair<uint8_t, uint8_t>{0x40, 0x31}));
  EXPECT_EQ(g_bwrites[1], (std::pair<uint8_t, uint8_t>{0x41, 0x32}));
  EXPECT_EQ(memcmp(before, f.snes->dma->channel, sizeof(before)), 0);
  EXPECT_EQ(dma_hdma_pending_init_get(f.snes->dma), pending);
}

TEST(Dma, SaveBlockIs222Bytes) {
  DmaFixture f;
  std::vector<uint8_t> buf(300);
  StateStreamMem out;
  state_stream_mem_init(&out, buf.data(), buf.size(), true);
  f.snes->dma->channel[1].bAdr = 0x18;
  f.snes->dma->dmaWait = 0x01020304;
  dma_saveload(f.snes->dma, (StateStream *)&out);
  EXPECT_EQ(out.pos, 222u);
  EXPECT_EQ(buf[26], 0x18);
  EXPECT_EQ(buf[210], 0x04);
}

}  // namespace

namespace {

// With ZORVANE_DMA_DEBUG the three register messages (address low byte,
// high byte, bank) have 40 lines each. The switch is read once per process,
// so the check runs in a fresh child with its standard error in a file; the
// child's exit code says whether the counts held.
int DmaCfgLinesChild() {
  setenv("ZORVANE_DMA_DEBUG", "1", 1);
  char path[] = "/tmp/dma_debug_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 10;
  fflush(stderr);
  dup2(fd, 2);
  {
    DmaFixture f;
    for (int i = 0; i < 60; i++) {
      snes_write(f.snes, 0x4302, (uint8_t)i);
      snes_write(f.snes, 0x4313, (uint8_t)i);
      snes_write(f.snes, 0x4324, (uint8_t)i);
    }
  }
  fflush(stderr);
  FILE *in = fopen(path, "r");
  int lo = 0, hi = 0, bank = 0;
  char line[256];
  while (in && fgets(line, sizeof(line), in)) {
    lo += strstr(line, "[DMA_CFG] ch0 $432(aAdr_lo)") != nullptr;
    hi += strstr(line, "[DMA_CFG] ch1 $4313(aAdr_hi)") != nullptr;
    bank += strstr(line, "[DMA_CFG] ch2 $4324(bank)") != nullptr;
  }
  if (in) fclose(in);
  unlink(path);
  return lo == 40 && hi == 40 && bank == 40 ? 0 : 1;
}

TEST(DmaDebug, EachRegisterMessageHasItsOwnBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(DmaCfgLinesChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A general DMA on a channel that HDMA uses: when the beam passes an HDMA
// point of that channel (the frame set-up at line 0, or a display line's
// hblank while its table is live) before the channel's transfer is done,
// HDMA keeps the channel and the general DMA moves nothing; otherwise it runs.
struct SharedChannelCase {
  const char *name;
  int line, dot;          // beam position at the $420B write
  uint16_t firstSize;     // channel 0's byte count, run before channel 1 (0 = not enabled)
  uint16_t sharedSize;    // channel 1's byte count
  bool beamHdma;          // beam HDMA on, or the frame renderer walking the tables
  bool sharedRuns;
};

TEST(Dma, GeneralDmaOnTheHdmaChannelYieldsWhenTheBeamReachesHdma) {
  const SharedChannelCase cases[] = {
      {"vblank_long_first_channel_passes_line_0", 225, 0, 0x2000, 0xFFFF, true, false},
      {"vblank_long_first_channel_renderer_hdma", 225, 0, 0x2000, 0xFFFF, false, false},
      {"vblank_short_transfer_ends_before_line_0", 225, 0, 0, 16, true, true},
      {"vblank_own_size_reaches_line_0", 250, 0, 0, 0xFFFF, true, false},
      {"display_line_reaches_its_hblank", 100, 0, 0, 200, true, false},
      {"display_line_ends_before_its_hblank", 100, 0, 0, 16, true, true},
      {"not_an_hdma_channel", 225, 0, 0x2000, 0xFFFF, true, true},
  };
  for (const SharedChannelCase &c : cases) {
    SCOPED_TRACE(c.name);
    DmaFixture f;
    Snes *s = f.snes;
    // A table of one long entry in WRAM, for channel 1 writing $2100.
    s->wram[0x500] = 0x7F;
    s->wram[0x501] = 0x0F;
    s->wram[0x502] = 0x00;
    f.channel(1, 0x00, 0x41, 0x7E0500, c.sharedSize);
    const bool hdmaChannel = strcmp(c.name, "not_an_hdma_channel") != 0;
    if (hdmaChannel) snes_write(s, 0x420C, 0x02);
    snes_sync_master_clock(s, (uint64_t)c.line * kSnesLineClocks + c.dot);
    ASSERT_EQ(s->vPos, c.line);
    if (!c.beamHdma) snes_set_hdma_beam_enabled(s, false);
    if (c.firstSize) f.channel(0, 0x00, 0x40, 0x7E1000, c.firstSize);
    snes_write(s, 0x420B, (uint8_t)(c.firstSize ? 0x03 : 0x02));
    const DmaChannel &ch = s->dma->channel[1];
    if (c.sharedRuns) {
      EXPECT_EQ(ch.size, 0) << "the general DMA ran to its end";
      EXPECT_EQ(ch.aAdr, (uint16_t)(0x0500 + c.sharedSize));
    } else {
      EXPECT_EQ(ch.size, c.sharedSize) << "no byte moved";
      EXPECT_EQ(ch.aAdr, 0x0500) << "the table address stays for the next frame";
    }
    if (c.firstSize) EXPECT_EQ(s->dma->channel[0].size, 0) << "the other channel runs";
  }
}
