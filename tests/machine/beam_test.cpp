// Beam and master clock: steps, IRQ positions, vblank, auto-joypad timing and
// the APU catch-up.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "machine/state_stream.h"

namespace {

// Channel 1 armed for HDMA into the work-RAM port from a table of entry $81
// repeated (each line one byte, $81 xx pairs), the port set past its range
// so that every byte an HDMA step writes shows.
void ArmRepeatingHdma(Snes *s) {
  uint8_t *t = s->wram + 0x2000;
  for (int i = 0; i < 600; i += 2) {
    t[i] = 0x81;
    t[i + 1] = (uint8_t)(i / 2);
  }
  dma_write(s->dma, 0x4310, 0x00);
  dma_write(s->dma, 0x4311, 0x80);
  dma_write(s->dma, 0x4312, 0x00);
  dma_write(s->dma, 0x4313, 0x20);
  dma_write(s->dma, 0x4314, 0x7E);
  dma_startDma(s->dma, 0x02, true);
  s->wramPort = 0x10000;
}

struct BeamCase {
  const char *name;
  uint16_t vPos, hPos;
  bool hIrq, vIrq;
  uint16_t hTime, vTime;
  uint32_t advance;
  uint32_t wantConsumed;
  uint16_t wantV, wantH;
  bool wantIrq;
};

const BeamCase kBeamCases[] = {
    {"whole frame, no IRQ", 0, 0, false, false, 0x1FF, 0x1FF, 357368, 357368, 0, 0, false},
    {"H-IRQ at hTime 340", 10, 0, true, false, 340, 0x1FF, 5000, 1361, 10, 1361, true},
    {"no H-IRQ at hTime 341", 10, 0, true, false, 341, 0x1FF, 357368, 357368, 10, 0, false},
    {"V-IRQ line 100 from line 99", 99, 1000, false, true, 0x1FF, 100, 10000, 365, 100, 1, true},
    {"H+V IRQ on its line", 50, 0, true, true, 100, 52, 10000, 2 * 1364 + 401, 52, 401, true},
    {"H-IRQ already passed waits a line", 5, 500, true, false, 100, 0x1FF, 5000, 864 + 401, 6, 401, true},
    {"V-IRQ beyond 261 never fires", 0, 0, false, true, 0x1FF, 300, 357368, 357368, 0, 0, false},
    {"step ends inside a line", 3, 10, false, false, 0x1FF, 0x1FF, 100, 100, 3, 110, false},
    {"wrap from line 261", 261, 1360, false, false, 0x1FF, 0x1FF, 10, 10, 0, 6, false},
};

class BeamTable : public ::testing::TestWithParam<BeamCase> {};

TEST_P(BeamTable, AdvancesAsSpecified) {
  const BeamCase &c = GetParam();
  MachineFixture m;
  Snes *s = m.snes;
  s->vPos = c.vPos;
  s->hPos = c.hPos;
  s->hIrqEnabled = c.hIrq;
  s->vIrqEnabled = c.vIrq;
  s->hTime = c.hTime;
  s->vTime = c.vTime;
  s->masterClock = 1000;
  uint32_t got = snes_advance_master_cycles(s, c.advance);
  EXPECT_EQ(got, c.wantConsumed);
  EXPECT_EQ(s->vPos, c.wantV);
  EXPECT_EQ(s->hPos, c.wantH);
  EXPECT_EQ(s->irqFlag, c.wantIrq ? 1 : 0);
  EXPECT_EQ(s->masterClock, 1000u + c.wantConsumed);
  EXPECT_EQ(s->inVblank, s->vPos > 224 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BeamTable, ::testing::ValuesIn(kBeamCases),
                         [](const ::testing::TestParamInfo<BeamCase> &i) {
                           std::string n = i.param.name;
                           for (char &ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

TEST(Beam, HdmaStepCountAndFrameInit) {
  MachineFixture m;
  Snes *s = m.snes;
  ArmRepeatingHdma(s);
  snes_advance_master_cycles(s, kSnesFrameClocks);
  // Line 0 loads the pending first entry; lines 1-224 transfer one byte each.
  EXPECT_EQ(s->wramPort - 0x10000, 224u);
  // The frame-end set-up re-read the first entry, so tableAdr points past it.
  EXPECT_EQ(s->dma->channel[1].tableAdr, 0x2001);
  EXPECT_EQ(s->dma->channel[1].repCount, 0x81);
}

TEST(Beam, BeamHdmaOffNeverSteps) {
  MachineFixture m;
  Snes *s = m.snes;
  snes_set_hdma_beam_enabled(s, false);
  uint8_t *t = s->wram + 0x2000;
  for (int i = 0; i < 600; i += 2) { t[i] = 0x81; t[i + 1] = 1; }
  dma_write(s->dma, 0x4301, 0x80);
  dma_write(s->dma, 0x4300, 0x00);
  dma_write(s->dma, 0x4302, 0x00);
  dma_write(s->dma, 0x4303, 0x20);
  dma_write(s->dma, 0x4304, 0x7E);
  dma_startDma(s->dma, 0x01, true);
  snes_advance_master_cycles(s, kSnesFrameClocks);
  EXPECT_EQ(s->wramPort, 0u);
  EXPECT_EQ(s->dma->hdmaPendingInit, 0x01);
}

TEST(Beam, SyncBehindClockOnlyMovesClockBack) {
  MachineFixture m;
  Snes *s = m.snes;
  s->masterClock = 50000;
  s->vPos = 30;
  s->hPos = 700;
  snes_sync_master_clock(s, 40000);
  EXPECT_EQ(s->masterClock, 40000u);
  EXPECT_EQ(s->vPos, 30);
  EXPECT_EQ(s->hPos, 700);
  snes_sync_master_clock(s, 40000 + 1364);
  EXPECT_EQ(s->vPos, 31);
  EXPECT_EQ(s->hPos, 700);
}

TEST(Beam, SyncStopsAtIrqAndContinues) {
  MachineFixture m;
  Snes *s = m.snes;
  s->vIrqEnabled = 1;
  s->vTime = 100;
  s->vPos = 99;
  s->hPos = 1000;
  s->masterClock = 0;
  snes_sync_master_clock(s, 10000);
  EXPECT_EQ(s->masterClock, 365u);
  EXPECT_EQ(s->irqFlag, 1);
  snes_sync_master_clock(s, 10000);
  EXPECT_EQ(s->masterClock, 10000u);
}

TEST(Beam, HeldBeamDoesNotMove) {
  MachineFixture m;
  Snes *s = m.snes;
  snes_beam_hold(1);
  snes_sync_master_clock(s, 5000);
  snes_beam_hold(0);
  EXPECT_EQ(s->masterClock, 0u);
  EXPECT_EQ(s->hPos, 0);
}

TEST(Beam, AutoJoypadReadStartsAtLine225) {
  MachineFixture m;
  Snes *s = m.snes;
  s->autoJoyEnabled = 1;
  s->pad1 = 0x0100;  // A
  s->vPos = 224;
  s->hPos = 1300;
  snes_advance_master_cycles(s, 64);  // reaches line 225, hPos 0
  EXPECT_EQ(s->vPos, 225);
  EXPECT_EQ(s->autoJoyBusy, 0);
  snes_advance_master_cycles(s, 100);
  EXPECT_EQ(s->autoJoyBusy, 4224 - 100);
  EXPECT_EQ(s->inVblank, 1);
  EXPECT_EQ(s->readCount1, 16);
  snes_advance_master_cycles(s, 5000);
  EXPECT_EQ(s->autoJoyBusy, 0);
}

TEST(Beam, ClocksUntilLineAndIrq) {
  MachineFixture m;
  Snes *s = m.snes;
  s->vPos = 10;
  s->hPos = 100;
  EXPECT_EQ(snes_master_clocks_until_line(s, 11), 1364u - 100);
  EXPECT_EQ(snes_master_clocks_until_line(s, 10), 262u * 1364 - 100);
  EXPECT_EQ(snes_master_clocks_until_line(s, 300), 0u);
  s->hIrqEnabled = 1;
  s->hTime = 50;
  EXPECT_EQ(snes_master_clocks_until_irq(s), 100u);
  s->hTime = 10;
  EXPECT_EQ(snes_master_clocks_until_irq(s), 40u - 100 + 1364);
  s->hTime = 341;
  EXPECT_EQ(snes_master_clocks_until_irq(s), 0u);
  s->hIrqEnabled = 0;
  s->vIrqEnabled = 1;
  s->vTime = 12;
  EXPECT_EQ(snes_master_clocks_until_irq(s), 2u * 1364 - 100);
  uint64_t at = 0;
  ASSERT_EQ(snes_next_irq_master(s, 1000, &at), 1);
  EXPECT_EQ(at, 1000u + 2 * 1364 - 100);
  s->vTime = 400;
  EXPECT_EQ(snes_next_irq_master(s, 1000, &at), 0);
}

struct DebtCase {
  double debt;
  uint64_t wantRun;
  double wantLeft;
};

TEST(Beam, ApuCatchupClampsAndKeepsFraction) {
  const DebtCase cases[] = {{12345.5, 10000, 0.0}, {3.75, 3, 0.75}, {-2.0, 0, 0.0}, {0.5, 0, 0.5}};
  MachineFixture m;
  for (const DebtCase &c : cases) {
    uint64_t calls0, cyc0, calls1, cyc1;
    snes_catchup_stats(&calls0, &cyc0);
    m.snes->apuDebt = c.debt;
    snes_catchupApu(m.snes);
    snes_catchup_stats(&calls1, &cyc1);
    EXPECT_EQ(cyc1 - cyc0, c.wantRun) << c.debt;
    EXPECT_EQ(calls1 - calls0, 1u);
    EXPECT_DOUBLE_EQ(m.snes->apuDebt, c.wantLeft) << c.debt;
  }
}

TEST(Machine, ResetValuesAndWram) {
  MachineFixture m;
  Snes *s = m.snes;
  s->wram[0x1234] = 0x55;
  s->pad1 = 0x123;
  s->masterClock = 777;
  s->hTime = 5;
  snes_reset(s, false);
  EXPECT_EQ(s->wram[0x1234], 0x55);
  EXPECT_EQ(s->pad1, 0x123);
  EXPECT_EQ(s->masterClock, 777u);
  EXPECT_EQ(s->hTime, 0x1FF);
  EXPECT_EQ(s->vTime, 0x1FF);
  EXPECT_EQ(s->cpu->sp, 0x100);
  EXPECT_EQ(s->cpu->e, 1);
  snes_reset(s, true);
  EXPECT_EQ(s->wram[0x1234], 0);
}

TEST(Machine, SaveloadVersionZeroIsSeven) {
  snes_saveload_set_version(0);
  EXPECT_EQ(snes_saveload_get_version(), 7);
  snes_saveload_set_version(9);
  EXPECT_EQ(snes_saveload_get_version(), 9);
  snes_saveload_set_version(7);
}

TEST(Machine, BeamBlockRoundTripsByteForByte) {
  MachineFixture m;
  Snes *s = m.snes;
  s->hPos = 0x1234;
  s->apuDebt = 2.5;
  s->quotient = 0xBEEF;
  s->autoJoyBusy = 77;
  uint8_t buf[200];
  StateStreamMem out;
  state_stream_mem_init(&out, buf, sizeof(buf), true);
  snes_beam_saveload(s, (StateStream *)&out);
  ASSERT_EQ(out.pos, 96u);
  EXPECT_EQ(buf[0], 0x34);
  EXPECT_EQ(buf[92], 0xEF);
  EXPECT_EQ(buf[84], 77);
  double d;
  memcpy(&d, buf + 8, 8);
  EXPECT_EQ(d, 2.5);
  MachineFixture m2;
  StateStreamMem in;
  state_stream_mem_init(&in, buf, 96, false);
  snes_beam_saveload(m2.snes, (StateStream *)&in);
  EXPECT_EQ(m2.snes->quotient, 0xBEEF);
  EXPECT_EQ(m2.snes->hPos, 0x1234);
}

TEST(Cpu, FlagsPackAndForceWidths) {
  Cpu c{};
  cpu_reset(&c);
  c.e = 0;
  c.x = 0x1234;
  cpu_setFlags(&c, 0xC3);
  EXPECT_EQ(cpu_getFlags(&c), 0xC3);
  EXPECT_EQ(c.x, 0x1234);
  cpu_setFlags(&c, 0x10);
  EXPECT_EQ(c.x, 0x34);
  c.e = 1;
  c.sp = 0x1FF0;
  c.y = 0xABCD;
  cpu_setFlags(&c, 0x00);
  EXPECT_EQ(c.sp, 0x1F0);
  EXPECT_EQ(c.y, 0xCD);
  EXPECT_EQ(cpu_getFlags(&c), 0x30);
}

TEST(Machine, SwapInputBitsReverses) {
  EXPECT_EQ(SwapInputBits(0x0001), 0x8000);
  EXPECT_EQ(SwapInputBits(0x0100), 0x0080);
  EXPECT_EQ(SwapInputBits(0x0800), 0x0010);
  EXPECT_EQ(SwapInputBits(0xF00F), 0xF00F);
}

}  // namespace

namespace {

struct BeamConfig {
  bool h, v, aj;
  uint16_t hTime, vTime;
  bool hdmaOff;  // the beam runs no HDMA (the frame draw does it)
};
const BeamConfig kBeamConfigs[] = {
    {false, false, false, 0x1FF, 0x1FF, false}, {true, false, true, 200, 0x1FF, false},
    {false, true, true, 0x1FF, 120, false},     {true, true, false, 17, 3, false},
    {false, false, false, 0x1FF, 0x1FF, true},  {true, false, true, 255, 0x1FF, true},
    {true, true, false, 300, 100, true},        {false, true, true, 0x1FF, 224, true},
};

// The configuration, with channel 1 armed for HDMA into the work-RAM port
// (table $81 xx repeated: one byte every line), so that an HDMA step shows.
void apply(const BeamConfig &c, Snes *s) {
  s->hIrqEnabled = c.h;
  s->vIrqEnabled = c.v;
  s->autoJoyEnabled = c.aj;
  s->hTime = c.hTime;
  s->vTime = c.vTime;
  snes_set_hdma_beam_enabled(s, !c.hdmaOff);
  ArmRepeatingHdma(s);
}

// The sync's shortcut for steps that cross nothing must leave the machine
// exactly as the full beam step does: run one machine with many small syncs
// and a twin with the same steps through snes_advance_master_cycles. With the
// beam's HDMA off the shortcut also takes steps across the hblank start.
TEST(Beam, SyncShortcutMatchesFullStep) {
  for (const BeamConfig &c : kBeamConfigs) {
    SCOPED_TRACE(testing::Message() << "irq h=" << c.h << " v=" << c.v << " hdmaOff=" << c.hdmaOff);
    MachineFixture a, b;
    apply(c, a.snes);
    apply(c, b.snes);
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t step = 1 + (seed >> 16) % 23;
      // a: sync to an absolute clock; b: the full step. Acknowledge IRQs on
      // both alike so the runs keep raising them.
      uint64_t target = a.snes->masterClock + step;
      snes_sync_master_clock(a.snes, target);
      uint32_t got = snes_advance_master_cycles(b.snes, step);
      ASSERT_EQ(a.snes->masterClock, b.snes->masterClock) << i;
      (void)got;
      if (a.snes->irqFlag) a.snes->irqFlag = b.snes->irqFlag = 0;
      ASSERT_EQ(memcmp(&a.snes->hPos, &b.snes->hPos, kSnesBeamBlockSize), 0) << i;
      ASSERT_EQ(a.snes->wramPort, b.snes->wramPort) << i;
    }
    if (!c.hdmaOff) EXPECT_GT(a.snes->wramPort, 0x10000u);  // the beam ran HDMA
    EXPECT_GT(a.snes->vPos + a.snes->hPos, 0);
  }
}

// A step that ends below the plain horizon only moves the beam: the full
// walk to any clock below it leaves everything else of the machine (beam
// record, IRQ and late-IRQ notes, auto-joypad, the DMA unit) as it was. With
// the beam's HDMA off the horizon of a display line lies past its hblank
// start.
TEST(Beam, StepsBelowThePlainHorizonOnlyMoveTheBeam) {
  int past_hblank = 0;
  for (const BeamConfig &c : kBeamConfigs) {
    SCOPED_TRACE(testing::Message() << "irq h=" << c.h << " v=" << c.v << " hdmaOff=" << c.hdmaOff);
    MachineFixture m;
    Snes *s = m.snes;
    apply(c, s);
    uint8_t start[kSnesBeamBlockSize];
    memcpy(start, &s->hPos, kSnesBeamBlockSize);
    std::vector<uint8_t> dma(sizeof(Dma));
    memcpy(dma.data(), s->dma, sizeof(Dma));
    // Puts the machine at v:h (clock 5000) with everything else as set up.
    auto place = [&](uint16_t v, uint16_t h) {
      memcpy(&s->hPos, start, kSnesBeamBlockSize);
      memcpy(s->dma, dma.data(), sizeof(Dma));
      s->wramPort = 0x10000;
      s->vPos = v;
      s->hPos = h;
      s->inVblank = v > 224;
      s->masterClock = 5000;
    };
    uint32_t seed = 777;
    for (int i = 0; i < 3000; i++) {
      seed = seed * 1103515245u + 12345u;
      const uint16_t v = (uint16_t)((seed >> 8) % 262), h = (uint16_t)((seed >> 4) % 1364);
      place(v, h);
      const uint64_t horizon = snes_plain_horizon(s);
      if (!horizon) continue;
      ASSERT_GT(horizon, 5000u);
      const uint64_t reach = horizon - 5000;
      if (v <= 224 && h < 1024 && reach > 1024u - h) {
        EXPECT_TRUE(c.hdmaOff) << "the horizon crosses an hblank start with HDMA";
        past_hblank++;
      }
      for (uint64_t n : {uint64_t(1), reach / 2, reach - 1}) {
        if (!n || n >= reach) continue;  // the horizon itself is the first clock not reached plainly
        place(v, h);
        uint8_t before[kSnesBeamBlockSize];
        memcpy(before, &s->hPos, kSnesBeamBlockSize);
        ASSERT_EQ(snes_advance_master_cycles(s, (uint32_t)n), n);
        EXPECT_EQ(s->hPos, h + n) << v << ":" << h << " +" << n;
        EXPECT_EQ(s->masterClock, 5000 + n);
        s->hPos = h;
        EXPECT_EQ(memcmp(before, &s->hPos, kSnesBeamBlockSize), 0) << v << ":" << h << " +" << n;
        EXPECT_EQ(memcmp(dma.data(), s->dma, sizeof(Dma)), 0) << v << ":" << h << " +" << n;
        EXPECT_EQ(s->wramPort, 0x10000u) << v << ":" << h << " +" << n;
      }
    }
  }
  EXPECT_GT(past_hblank, 100);
}

}  // namespace
