// A bus, B bus and CPU I/O registers.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/ppu.h"

namespace {

TEST(Bus, UnmappedReadsReturnZeroNotOpenBus) {
  MachineFixture m;
  ASSERT_TRUE(m.load(make_rom(RomSpec{})));
  Snes *s = m.snes;
  // $2184-$21FF, unlisted $42xx registers, $4000 and the HiROM low half below
  // the SRAM window read 0; nothing here models open bus.
  const uint32_t addrs[] = {0x002184, 0x0021FF, 0x004220, 0x00420D, 0x004000, 0x003000, 0x005FFF, 0x0043FF};
  for (uint32_t a : addrs) EXPECT_EQ(snes_read(s, a), 0) << std::hex << a;
  EXPECT_EQ(snes_readReg(s, 0x4300), 0);
  EXPECT_EQ(snes_readBBus(s, 0x81), 0);
}

TEST(Bus, WramMirrorsAndBanks) {
  MachineFixture m;
  Snes *s = m.snes;
  snes_write(s, 0x7E0010, 0x11);
  EXPECT_EQ(snes_read(s, 0x000010), 0x11);
  EXPECT_EQ(snes_read(s, 0x800010), 0x11);
  snes_write(s, 0xBF1FFF, 0x22);
  EXPECT_EQ(s->wram[0x1FFF], 0x22);
  snes_write(s, 0x7F0000, 0x33);
  EXPECT_EQ(s->wram[0x10000], 0x33);
  EXPECT_EQ(snes_read(s, 0x002000), 0);  // not a WRAM mirror
}

struct RegCase {
  const char *what;
  uint8_t multiplicand, mulBy;     // 0 mulBy: skip multiply
  uint16_t dividend;
  int divisor;                     // -1: skip divide
  uint16_t wantQuot, wantRes;
};

TEST(Bus, MultiplyAndDivide) {
  const RegCase cases[] = {
      {"mul", 0xFF, 0xFF, 0, -1, 0x0101, 0xFE01},
      {"mul small", 3, 7, 0, -1, 0x0101, 21},
      {"div", 0, 0, 0x1234, 0x10, 0x0123, 0x0004},
      {"div by zero", 0, 0, 0xABCD, 0, 0xFFFF, 0xABCD},
      {"div exact", 0, 0, 1000, 10, 100, 0},
  };
  for (const RegCase &c : cases) {
    MachineFixture m;
    Snes *s = m.snes;
    if (c.mulBy) {
      snes_writeReg(s, 0x4202, c.multiplicand);
      snes_writeReg(s, 0x4203, c.mulBy);
    }
    if (c.divisor >= 0) {
      snes_writeReg(s, 0x4204, (uint8_t)c.dividend);
      snes_writeReg(s, 0x4205, (uint8_t)(c.dividend >> 8));
      snes_writeReg(s, 0x4206, (uint8_t)c.divisor);
    }
    uint16_t q = (uint16_t)(snes_read(s, 0x4214) | snes_read(s, 0x4215) << 8);
    uint16_t r = (uint16_t)(snes_read(s, 0x4216) | snes_read(s, 0x4217) << 8);
    EXPECT_EQ(q, c.wantQuot) << c.what;
    EXPECT_EQ(r, c.wantRes) << c.what;
  }
}

TEST(Bus, ResetMathRegisters) {
  MachineFixture m;
  EXPECT_EQ(snes_readReg(m.snes, 0x4214), 0x01);
  EXPECT_EQ(snes_readReg(m.snes, 0x4215), 0x01);
  EXPECT_EQ(snes_readReg(m.snes, 0x4216), 0x01);
  EXPECT_EQ(snes_readReg(m.snes, 0x4217), 0xFE);
}

TEST(Bus, NmiAndIrqFlagsClearOnRead) {
  MachineFixture m;
  Snes *s = m.snes;
  s->nmiFlag = 1;
  EXPECT_EQ(snes_read(s, 0x4210), 0x82);
  EXPECT_EQ(snes_read(s, 0x4210), 0x02);
  s->hIrqEnabled = 1;
  s->hTime = 10;
  snes_advance_master_cycles(s, 100);
  EXPECT_EQ(snes_read(s, 0x4211), 0x80);
  EXPECT_EQ(snes_read(s, 0x4211), 0x00);
  s->irqFlag = 1;
  snes_write(s, 0x4200, 0x81);  // NMI + auto-joypad, no IRQ enables
  EXPECT_EQ(s->irqFlag, 0);
  EXPECT_EQ(s->nmiEnabled, 1);
  EXPECT_EQ(s->autoJoyEnabled, 1);
  s->irqFlag = 1;
  snes_write(s, 0x4200, 0x10);
  EXPECT_EQ(s->irqFlag, 1);
}

TEST(Bus, IrqPositionRegisters) {
  MachineFixture m;
  Snes *s = m.snes;
  snes_write(s, 0x4207, 0x34);
  snes_write(s, 0x4208, 0xFF);
  snes_write(s, 0x4209, 0x56);
  snes_write(s, 0x420A, 0x00);
  EXPECT_EQ(s->hTime, 0x134);
  EXPECT_EQ(s->vTime, 0x056);
  snes_write(s, 0x4207, 0x01);
  EXPECT_EQ(s->hTime, 0x101);
  // A V-IRQ line set behind the visible beam is counted as a late write.
  s->vIrqEnabled = 1;
  s->vPos = 100;
  snes_write(s, 0x4209, 50);
  EXPECT_EQ(s->vTimeLateWrites, 1u);
  EXPECT_EQ(s->vTimeLateKey, (100u << 16) | 50);
}

TEST(Bus, WramPortWrapsAtTheLastByte) {
  MachineFixture m;
  Snes *s = m.snes;
  snes_write(s, 0x2183, 1);
  snes_write(s, 0x2182, 0xFF);
  snes_write(s, 0x2181, 0xFF);
  EXPECT_EQ(s->wramPort, 0x1FFFFu);
  snes_write(s, 0x2180, 0x5A);
  EXPECT_EQ(s->wram[0x1FFFF], 0x5A);
  EXPECT_EQ(s->wramPort, 0u);
  s->wram[0] = 0x77;
  s->wram[1] = 0x78;
  EXPECT_EQ(snes_read(s, 0x2180), 0x77);
  EXPECT_EQ(snes_read(s, 0x2180), 0x78);
  // A port value from a foreign save state beyond 17 bits is masked.
  s->wramPort = 0xFFFFFFFF;
  EXPECT_EQ(snes_read(s, 0x2180), s->wram[0x1FFFF]);
  EXPECT_EQ(s->wramPort, 0u);
}

TEST(Bus, StatusReadMovesTheBeam) {
  MachineFixture m;
  Snes *s = m.snes;
  s->vPos = 10;
  s->hPos = 1000;
  s->masterClock = 5;
  EXPECT_EQ(snes_read(s, 0x4212), 0x40);  // 1064: hblank
  EXPECT_EQ(s->hPos, 1064);
  EXPECT_EQ(s->masterClock, 5u);  // the clock does not move
  s->vPos = 224;
  s->hPos = 1340;
  EXPECT_EQ(snes_read(s, 0x4212) & 0x80, 0x80);  // wrapped into line 225
  EXPECT_EQ(s->vPos, 225);
  EXPECT_EQ(s->hPos, 40);
  // Auto-joypad busy bit from the start of line 225.
  s->autoJoyEnabled = 1;
  s->vPos = 225;
  s->hPos = 0;
  s->pad1 = 0x0800;  // R
  EXPECT_EQ(snes_read(s, 0x4212), 0x81);
  EXPECT_EQ(s->autoJoyBusy, 4224 - 64);
  EXPECT_EQ(s->readCount1, 16);  // the read itself ran the automatic read
  EXPECT_EQ(s->latched1, 0x0800);
  // With the interpreter driving the APU, the read leaves the beam alone.
  int driving = 1;
  SnesRuntimeHooks hk{};
  hk.interp_apu_driving = &driving;
  snes_set_runtime_hooks(&hk);
  s->hPos = 100;
  snes_read(s, 0x4212);
  EXPECT_EQ(s->hPos, 100);
  snes_set_runtime_hooks(nullptr);
}

TEST(Bus, StatusReadWrapsTheFrame) {
  MachineFixture m;
  Snes *s = m.snes;
  s->vPos = 261;
  s->hPos = 1350;
  s->irqThisFrame = 1;
  EXPECT_EQ(snes_read(s, 0x4212), 0x00);
  EXPECT_EQ(s->vPos, 0);
  EXPECT_EQ(s->hPos, 50);
  EXPECT_EQ(s->irqThisFrame, 0);
}

std::vector<std::pair<uint16_t, uint8_t>> g_apu_writes;
void record_apu_write(uint16_t a, uint8_t v) { g_apu_writes.push_back({a, v}); }
int g_syncs;
void sync_locked() {
  EXPECT_GT(g_apu_lock_depth, 0);  // the catch-up runs under the audio lock
  g_syncs++;
}
uint8_t observe(uint16_t a, uint8_t v) { return (uint8_t)(v ^ (a & 0xFF)); }

TEST(Bus, BBusDecode) {
  MachineFixture m;
  Snes *s = m.snes;
  SnesRuntimeHooks hk{};
  hk.apu_write = record_apu_write;
  hk.apu_sync_to_cpu_locked = sync_locked;
  hk.apu_port_read_observe = observe;
  snes_set_runtime_hooks(&hk);
  g_apu_writes.clear();
  // $2140-$217F: APU ports, mirrored every four bytes; the full address is passed on.
  snes_write(s, 0x002140, 0xAA);
  snes_write(s, 0x80217F, 0xBB);
  ASSERT_EQ(g_apu_writes.size(), 2u);
  EXPECT_EQ(g_apu_writes[0].first, 0x2140);
  EXPECT_EQ(g_apu_writes[1].first, 0x217F);
  EXPECT_EQ(g_apu_writes[1].second, 0xBB);
  // A port read takes the lock, catches the APU up and passes the observers.
  g_syncs = 0;
  s->apu->spc_to_cpu[1] = 0x5A;
  uint8_t v = snes_read(s, 0x002145);  // mirror of port 1
  EXPECT_EQ(g_syncs, 1);
  EXPECT_EQ(g_apu_lock_depth, 0);
  EXPECT_EQ(v, (uint8_t)(0x5A ^ 0x45));  // the observer xors the low address byte in
  // $2100-$213F reach the PPU: VRAM address and data through the ports.
  snes_write(s, 0x002115, 0x80);
  snes_write(s, 0x002116, 0x00);
  snes_write(s, 0x002117, 0x10);
  snes_write(s, 0x002118, 0x34);
  snes_write(s, 0x002119, 0x12);
  EXPECT_EQ(s->ppu->vram[0x1000], 0x1234);
  // $2184 and above are ignored.
  snes_write(s, 0x002190, 0x12);
  EXPECT_EQ(s->wramPort, 0u);
  snes_set_runtime_hooks(nullptr);
  // Without runtime hooks a port write lands in the APU's input port at once.
  snes_write(s, 0x002142, 0x6B);
  EXPECT_EQ(s->apu->cpu_to_spc[2], 0x6B);
  EXPECT_EQ(snes_read(s, 0x002141), 0x5A);
}

TEST(Bus, Io4201LatchesCountersOnFallingBit7) {
  MachineFixture m;
  Snes *s = m.snes;
  s->hPos = 1000;
  s->vPos = 77;
  snes_write(s, 0x4201, 0x80);
  EXPECT_EQ(snes_read(s, 0x4213), 0x80);
  snes_write(s, 0x4201, 0x40);
  EXPECT_EQ(snes_read(s, 0x4213), 0x40);
  // The PPU now holds the latched counters: $213C reads hCount low first.
  EXPECT_EQ(snes_read(s, 0x213C), 250);
  EXPECT_EQ(snes_read(s, 0x213D), 77);
}

TEST(Bus, WritesToWramAndRegistersReachTheCartridge) {
  MachineFixture m;
  RomSpec spec;
  ASSERT_TRUE(m.load(make_rom(spec)));
  Snes *s = m.snes;
  snes_write(s, 0x306000, 0x9A);  // HiROM SRAM window
  EXPECT_EQ(m.snes->cart->sram[((0x30 & 0x7F) << 13) & 0x1FFF], 0x9A);
  EXPECT_EQ(snes_read(s, 0x006000), 0x9A);
  // Writes to $4017 have no register: no joypad state moves.
  s->strobeLatch = 0;
  snes_write(s, 0x4017, 0x01);
  EXPECT_EQ(s->strobeLatch, 0);
  snes_write(s, 0x4016, 0x01);
  EXPECT_EQ(s->strobeLatch, 1);
}

TEST(Bus, GeneralDmaCostChargesTheCpuClock) {
  MachineFixture m;
  Snes *s = m.snes;
  uint64_t cpuClock = 1000;
  SnesRuntimeHooks hk{};
  hk.cpu_master_clock = &cpuClock;
  snes_set_runtime_hooks(&hk);
  s->masterClock = 1000;
  // ch0: 65536 bytes WRAM->$2180 loop? Use fixed source into $2104 (OAM) to keep WRAM intact.
  dma_write(s->dma, 0x4300, 0x08);
  dma_write(s->dma, 0x4301, 0x04);
  dma_write(s->dma, 0x4304, 0x7E);
  dma_write(s->dma, 0x4305, 0x00);
  dma_write(s->dma, 0x4306, 0x00);
  dma_write(s->dma, 0x4310, 0x08);
  dma_write(s->dma, 0x4311, 0x04);
  dma_write(s->dma, 0x4314, 0x7E);
  dma_write(s->dma, 0x4315, 0x02);
  dma_write(s->dma, 0x4316, 0x00);
  EXPECT_EQ(snes_generalDmaCost(s, 0x03), 12u + 524296u + 24u);
  snes_write(s, 0x420B, 0x03);
  EXPECT_EQ(cpuClock, 1000u + 12 + 524296 + 24);
  EXPECT_EQ(s->masterClock, cpuClock);
  EXPECT_EQ(s->dma->dmaBusy, 0);
  EXPECT_EQ(s->dma->channel[0].dmaActive, 0);
  snes_set_runtime_hooks(nullptr);
  // Without a CPU clock hook the cost moves the machine clock alone.
  dma_write(s->dma, 0x4305, 0x04);
  uint64_t before = s->masterClock;
  snes_write(s, 0x420B, 0x01);
  EXPECT_EQ(s->masterClock, before + 12 + 40);
}

TEST(Bus, HdmaEnableIsRemembered) {
  MachineFixture m;
  snes_write(m.snes, 0x420C, 0x05);
  EXPECT_EQ(g_zorvane_last_hdmaen, 0x05);
  EXPECT_EQ(m.snes->dma->channel[0].hdmaActive, 1);
  EXPECT_EQ(m.snes->dma->channel[2].hdmaActive, 1);
  EXPECT_EQ(m.snes->dma->channel[1].hdmaActive, 0);
}

}  // namespace
