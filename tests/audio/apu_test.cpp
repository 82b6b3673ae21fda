// APU unit: I/O page, timers, the CPU port-write queue and its clock
// anchor, the IPL handshake ends, the save block and the rollback copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "machine/apu.h"
#include "machine/audio_trace.h"
#include "machine/dsp.h"
#include "machine/spc.h"
#include "machine/state_stream.h"

namespace {

struct ApuFix {
  Apu *apu;
  ApuFix() {
    apu = apu_init();
    apu_reset(apu);
  }
  ~ApuFix() { apu_free(apu); }
  // Parks the SPC700 in an endless loop at $0200 so cycles can run freely.
  void park() {
    apu->ipl_rom_visible = 0;
    apu->aram[0x0200] = 0x2F;  // BRA -2
    apu->aram[0x0201] = 0xFE;
    apu->spc->pc = 0x0200;
  }
};

TEST(Apu, ResetState) {
  ApuFix f;
  EXPECT_EQ(f.apu->ipl_rom_visible, 1);
  EXPECT_EQ(f.apu->spc_cycles_left, 7);
  EXPECT_EQ(f.apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0xCD);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 0u);
}

TEST(Apu, IplRomHiddenByControlBit7) {
  ApuFix f;
  f.apu->aram[0xFFC0] = 0x12;
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0xCD);
  apu_cpuWrite(f.apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0x12);
  apu_cpuWrite(f.apu, 0xF1, 0x80);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFFC0), 0xCD);
}

TEST(Apu, IoPageReadsAndWrites) {
  ApuFix f;
  Apu *a = f.apu;
  a->cpu_to_spc[2] = 0x77;
  EXPECT_EQ(apu_cpuRead(a, 0xF6), 0x77);
  apu_cpuWrite(a, 0xF5, 0x99);
  EXPECT_EQ(a->spc_to_cpu[1], 0x99);
  EXPECT_EQ(a->aram[0xF5], 0x99);  // ARAM takes every write
  apu_cpuWrite(a, 0xF8, 0x42);
  EXPECT_EQ(apu_cpuRead(a, 0xF8), 0x42);
  // Unmapped registers read 0.
  for (uint16_t r : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) EXPECT_EQ(apu_cpuRead(a, r), 0) << r;
  // Port clear bits of $F1.
  a->cpu_to_spc[0] = a->cpu_to_spc[1] = a->cpu_to_spc[2] = a->cpu_to_spc[3] = 1;
  apu_cpuWrite(a, 0xF1, 0x10);
  EXPECT_EQ(a->cpu_to_spc[0] + a->cpu_to_spc[1], 0);
  EXPECT_EQ(a->cpu_to_spc[2] + a->cpu_to_spc[3], 2);
  apu_cpuWrite(a, 0xF1, 0x20);
  EXPECT_EQ(a->cpu_to_spc[2] + a->cpu_to_spc[3], 0);
}

TEST(Apu, DspRegisterWindow) {
  ApuFix f;
  Apu *a = f.apu;
  apu_cpuWrite(a, 0xF2, 0x0C);
  apu_cpuWrite(a, 0xF3, 0x55);
  EXPECT_EQ(dsp_read(a->dsp, 0x0C), 0x55);
  EXPECT_EQ(apu_cpuRead(a, 0xF3), 0x55);
  // With bit 7 set the write is ignored, the read mirrors the low 7 bits.
  apu_cpuWrite(a, 0xF2, 0x8C);
  apu_cpuWrite(a, 0xF3, 0x11);
  EXPECT_EQ(dsp_read(a->dsp, 0x0C), 0x55);
  EXPECT_EQ(a->aram[0xF3], 0x11);
  EXPECT_EQ(apu_cpuRead(a, 0xF3), 0x55);
  EXPECT_EQ(apu_cpuRead(a, 0xF2), 0x8C);
}

struct TimerCase {
  int timer;
  uint8_t target;
  int cycles;
  int counter;
};

TEST(Apu, TimersTickAtTheirRates) {
  const TimerCase cases[] = {
      {0, 1, 128 * 3, 3},   // 8 kHz: one tick per 128 cycles
      {1, 2, 128 * 6, 3},
      {2, 1, 16 * 5, 5},    // 64 kHz: one tick per 16 cycles
      {0, 0, 128 * 256, 1}, // target 0 counts 256 ticks
      {0, 0, 128 * 255, 0},
      {2, 1, 16 * 17, 1},   // 4-bit counter wraps at 16
  };
  for (const TimerCase &c : cases) {
    ApuFix f;
    f.park();
    apu_cpuWrite(f.apu, (uint16_t)(0xFA + c.timer), c.target);
    apu_cpuWrite(f.apu, 0xF1, (uint8_t)(1 << c.timer));
    // The first tick comes on the first cycle, then one per period.
    for (int i = 0; i < c.cycles; i++) apu_cycle(f.apu);
    EXPECT_EQ(apu_timer(f.apu, c.timer)->counter, c.counter) << "timer " << c.timer << " target " << (int)c.target;
  }
}

TEST(Apu, TimerCounterReadClears) {
  ApuFix f;
  apu_timer(f.apu, 0)->counter = 9;
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFD), 9);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xFD), 0);
}

TEST(Apu, EnablingTimerClearsDividerAndCounter) {
  ApuFix f;
  apu_timer(f.apu, 1)->divider = 3;
  apu_timer(f.apu, 1)->counter = 4;
  apu_cpuWrite(f.apu, 0xF1, 0x02);
  EXPECT_EQ(apu_timer(f.apu, 1)->divider, 0);
  EXPECT_EQ(apu_timer(f.apu, 1)->counter, 0);
  apu_timer(f.apu, 1)->counter = 4;
  apu_cpuWrite(f.apu, 0xF1, 0x02);  // already enabled: kept
  EXPECT_EQ(apu_timer(f.apu, 1)->counter, 4);
}

// A reset clears the timers as they stand, cycles they lag behind included.
TEST(Apu, ResetLeavesTimersCleared) {
  ApuFix f;
  f.park();
  apu_cpuWrite(f.apu, 0xFA, 3);
  apu_cpuWrite(f.apu, 0xF1, 0x07);
  apu_runCycles(f.apu, 5000 + 17);
  apu_reset(f.apu);
  const ApuTimer cleared = {};
  for (int t = 0; t < 3; t++) EXPECT_EQ(memcmp(apu_timer(f.apu, t), &cleared, sizeof(ApuTimer)), 0) << "timer " << t;
}

TEST(ApuQueue, NoAnchorRunsNothing) {
  ApuFix f;
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 100000, 1 << 20), 1);
  EXPECT_EQ(f.apu->apu_clock, 0u);
}

TEST(ApuQueue, WritesApplyAtTheirMappedCycle) {
  ApuFix f;
  f.park();
  ASSERT_EQ(apu_schedulePortWrite(f.apu, 0, 0x11, 1000), 1);  // anchors 1000 -> 0
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 1050, 1 << 20), 1);
  EXPECT_EQ(f.apu->apu_clock, 50u);
  EXPECT_EQ(f.apu->cpu_to_spc[0], 0x11);
  ASSERT_EQ(apu_schedulePortWrite(f.apu, 1, 0x22, 1100), 1);  // due 100
  EXPECT_EQ(f.apu->port_queue[1].due, 100u);
  // A run never stops short of the newest write: it is applied in cycle 100.
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 1060, 1 << 20), 1);
  EXPECT_EQ(f.apu->cpu_to_spc[1], 0x22);
  EXPECT_EQ(f.apu->apu_clock, 101u);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 0u);
}

TEST(ApuQueue, SpcSeesWriteOnlyFromItsDueCycle) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 0, 0x00, 0);
  apu_runToGuestCycle(f.apu, 10, 1 << 20);
  apu_schedulePortWrite(f.apu, 2, 0x5E, 40);  // due 40
  for (int i = 0; i < 30; i++) apu_cycle(f.apu);
  EXPECT_EQ(f.apu->apu_clock, 40u);  // the drain of cycle 40 has not run yet
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF6), 0x00);
  apu_cycle(f.apu);
  EXPECT_EQ(apu_cpuRead(f.apu, 0xF6), 0x5E);
}

TEST(ApuQueue, PastWriteReanchorsToPresent) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 0, 1, 500);
  apu_runToGuestCycle(f.apu, 800, 1 << 20);  // clock 300
  // Guest cycle 600 maps to APU 100, which is past: due now, anchor moves.
  ASSERT_EQ(apu_schedulePortWrite(f.apu, 2, 5, 600), 1);
  EXPECT_EQ(f.apu->anchor_guest, 600u);
  EXPECT_EQ(f.apu->anchor_apu, 300u);
  EXPECT_EQ(f.apu->port_queue[1].due, 300u);
}

TEST(ApuQueue, ReadHorizonDelaysLaterWrites) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 0, 1, 0);
  apu_runToGuestCycle(f.apu, 40, 1 << 20);
  apu_notePortObserved(f.apu);  // horizon = 48
  apu_schedulePortWrite(f.apu, 0, 2, 41);
  EXPECT_EQ(f.apu->port_queue[1].due, 48u);
  apu_notePortObserved(f.apu);  // never lowers
  EXPECT_EQ(f.apu->read_horizon, 48u);
}

TEST(ApuQueue, SameCycleWritesApplyInOrder) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 3, 0xA0, 10);
  apu_schedulePortWrite(f.apu, 3, 0xB0, 10);
  apu_cycle(f.apu);
  EXPECT_EQ(f.apu->cpu_to_spc[3], 0xB0);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 0u);
}

TEST(ApuQueue, FullQueueRefusesUntilOneApplies) {
  ApuFix f;
  f.park();
  for (int i = 0; i < kApuPortQueueSize; i++) ASSERT_EQ(apu_schedulePortWrite(f.apu, 0, (uint8_t)i, 10 + i), 1);
  EXPECT_EQ(apu_schedulePortWrite(f.apu, 0, 0xEE, 5000), 0);
  apu_cycle(f.apu);  // applies the head (due 0)
  EXPECT_EQ(apu_schedulePortWrite(f.apu, 0, 0xEE, 5000), 1);
}

TEST(ApuQueue, BudgetExhaustionReported) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 0, 1, 0);
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 10000, 100), 0);
  EXPECT_EQ(f.apu->apu_clock, 100u);
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 10000, 1 << 20), 1);
  EXPECT_EQ(f.apu->apu_clock, 10000u);
}

TEST(ApuQueue, ClearDropsAnchorKeepsClock) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 0, 1, 0);
  apu_schedulePortWrite(f.apu, 0, 2, 100);
  apu_cycle(f.apu);
  apu_clearPortQueue(f.apu);
  EXPECT_EQ(f.apu->anchor_valid, 0);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 0u);
  EXPECT_EQ(f.apu->apu_clock, 1u);
  EXPECT_EQ(apu_runToGuestCycle(f.apu, 5000, 1 << 20), 1);  // no anchor: stands still
  EXPECT_EQ(f.apu->apu_clock, 1u);
}

TEST(ApuQueue, SnapshotRoundTrip) {
  ApuFix f;
  f.park();
  apu_schedulePortWrite(f.apu, 1, 0x33, 70);
  apu_schedulePortWrite(f.apu, 2, 0x44, 90);
  apu_notePortObserved(f.apu);
  static ApuPortQueueSnapshot snap;
  apu_port_sched_save(f.apu, &snap);
  uint32_t tail;
  memcpy(&tail, snap.bytes + 16388, 4);
  EXPECT_EQ(tail, 2u);
  EXPECT_EQ(snap.bytes[16 + 9], 0x44);
  apu_clearPortQueue(f.apu);
  apu_port_sched_restore(f.apu, &snap);
  EXPECT_EQ(apu_portQueueDepth(f.apu), 2u);
  EXPECT_EQ(f.apu->anchor_valid, 1);
  EXPECT_EQ(f.apu->read_horizon, 0u);
  apu_port_sched_save(nullptr, &snap);  // null pointers do nothing
  apu_port_sched_restore(f.apu, nullptr);
}

// The rollback copy kept in the tracked state buffer takes, and gives back,
// only the entry groups written since it last matched the queue. Between
// copies the queue changes in every way it can: writes within a group and
// into the next, past the end of the ring, after a clear, a whole restore
// from elsewhere, a copy into another buffer; every copy must hold the
// bytes of a whole copy, and a restore the queue the copy was taken from.
TEST(ApuQueue, TrackedCopiesTakeWhatChangedAndMatchWholeOnes) {
  ApuFix f;
  f.park();
  std::vector<uint8_t> block(2 * sizeof(ApuPortQueueSnapshot)), other(sizeof(ApuPortQueueSnapshot));
  const uint64_t pos = 100;
  static ApuPortQueueSnapshot whole, before;
  auto same_as_whole = [&]() {
    apu_port_sched_save(f.apu, &whole);
    return memcmp(block.data() + pos, whole.bytes, sizeof whole.bytes) == 0;
  };
  uint64_t guest = 0;
  auto write = [&](int n) {
    for (int i = 0; i < n; i++) ASSERT_EQ(apu_schedulePortWrite(f.apu, i & 3, (uint8_t)(guest * 7), guest), 1);
    guest += 40;
  };
  auto drain = [&]() { ASSERT_EQ(apu_runUntilPortQueueEmpty(f.apu, 1 << 24), 1); };
  state_stream_track_buffer(block.data());
  write(5);
  apu_port_sched_save_in(f.apu, block.data(), pos);
  EXPECT_TRUE(same_as_whole()) << "first copy";
  const struct {
    const char *name;
    std::function<void()> change;
  } kChanges[] = {
      {"writes within a group", [&] { write(3); }},
      {"writes into the next groups", [&] { write(40); drain(); }},
      {"past the end of the ring", [&] { for (int k = 0; k < 25; k++) { write(40); drain(); } }},
      {"after a clear", [&] { apu_clearPortQueue(f.apu); write(20); }},
      // The two restores bring back entries that the tracked copy, taken
      // after them, does not hold and no mark since names.
      {"a whole restore", [&] {
         apu_port_sched_save(f.apu, &before);
         write(40);
         apu_port_sched_save_in(f.apu, block.data(), pos);
         apu_port_sched_restore(f.apu, &before);
       }},
      {"a copy into another buffer", [&] {
         write(17);
         apu_port_sched_save_in(f.apu, other.data(), 0);
         write(2);
       }},
      {"a restore from another buffer", [&] {
         apu_port_sched_save_in(f.apu, other.data(), 0);
         write(40);
         apu_port_sched_save_in(f.apu, block.data(), pos);
         apu_port_sched_restore_in(f.apu, other.data(), 0);
       }},
  };
  for (const auto &c : kChanges) {
    c.change();
    apu_port_sched_save_in(f.apu, block.data(), pos);
    EXPECT_TRUE(same_as_whole()) << c.name;
    // Changed again, then put back from the tracked copy.
    apu_port_sched_save(f.apu, &before);
    write(21);
    drain();
    write(4);
    apu_port_sched_restore_in(f.apu, block.data(), pos);
    apu_port_sched_save(f.apu, &whole);
    EXPECT_EQ(memcmp(whole.bytes, before.bytes, sizeof whole.bytes), 0) << "restored after " << c.name;
    // The restored queue and the copy match again.
    EXPECT_TRUE(same_as_whole()) << "after the restore, " << c.name;
  }
  // Only marked groups are copied: a store straight into an entry, which
  // no writer does, is not taken.
  f.apu->port_queue[900].value ^= 0xFF;
  apu_port_sched_save_in(f.apu, block.data(), pos);
  EXPECT_FALSE(same_as_whole());
  state_stream_track_buffer(nullptr);
}

TEST(ApuHandshake, TransferReadyWithoutRunningWhenSignalled) {
  ApuFix f;
  f.apu->spc_to_cpu[0] = 0xAA;
  f.apu->spc_to_cpu[1] = 0xBB;
  EXPECT_EQ(apu_waitForTransferReady(f.apu, 1, 0, 10), 1);
  EXPECT_EQ(f.apu->apu_clock, 0u);
}

TEST(ApuHandshake, IplSignalsReadyAndAcceptsTerminator) {
  ApuFix f;
  // The boot program clears page 0 and then shows $AA/$BB.
  ASSERT_EQ(apu_waitForTransferReady(f.apu, 1, 0, 200000), 1);
  // Start at $0200 holding SLEEP: the IPL jumps there after the $CC echo.
  f.apu->aram[0x0200] = 0xEF;
  ASSERT_EQ(apu_finishHleTransfer(f.apu, 0x0200, 200000), 1);
  for (int i = 0; i < 200; i++) apu_cycle(f.apu);
  EXPECT_EQ(f.apu->spc->stopped, 1);
  EXPECT_EQ(f.apu->cpu_to_spc[0], 0);
}

TEST(ApuSave, BlockLayoutAndRoundTrip) {
  ApuFix f;
  Apu *a = f.apu;
  a->aram[0x1234] = 0x5A;
  a->dsp_address = 0x4C;
  a->cycle_counter32 = 0x01020304;
  a->cpu_to_spc[5] = 0x66;
  a->spc_to_cpu[3] = 0x77;
  *apu_timer(a, 2) = {1, 2, 3, 4, 1};
  a->spc_cycles_left = 3;
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  apu_saveload(a, (StateStream *)&m);
  ASSERT_EQ(m.pos, (uint64_t)kApuSaveBlockSize + kDspSaveBlockSize + kSpcSaveBlockSize);
  std::vector<uint8_t> buf(m.pos);
  state_stream_mem_init(&m, buf.data(), buf.size(), true);
  apu_saveload(a, (StateStream *)&m);
  EXPECT_EQ(buf[0x1234], 0x5A);
  EXPECT_EQ(buf[65536], 1);
  EXPECT_EQ(buf[65537], 0x4C);
  EXPECT_EQ(buf[65540], 0x04);
  EXPECT_EQ(buf[65549], 0x66);
  EXPECT_EQ(buf[65553], 0x77);
  EXPECT_EQ(buf[65554 + 10], 1);
  EXPECT_EQ(buf[65554 + 14], 1);
  EXPECT_EQ(buf[65569], 3);
  ApuFix g;
  state_stream_mem_init(&m, buf.data(), buf.size(), false);
  apu_saveload(g.apu, (StateStream *)&m);
  EXPECT_EQ(m.error, 0);
  EXPECT_EQ(g.apu->aram[0x1234], 0x5A);
  EXPECT_EQ(apu_timer(g.apu, 2)->counter, 4);
  EXPECT_EQ(g.apu->cycle_counter32, 0x01020304u);
}

}  // namespace

namespace {

// The bulk runner steps from event to event; it must leave exactly the
// state that single cycles leave.
void load_busy_program(Apu *a) {
  apu_reset(a);
  a->ipl_rom_visible = 0;
  // Loop: A = $FD (timer 0), add to $20; A = $FF (timer 2), store to $21;
  // MOV $F2,#$08 / MOV A,$F3 (ENVX of voice 0) to $22; INC $23; BRA.
  const uint8_t code[] = {0xE4, 0xFD, 0x60, 0x84, 0x20, 0xC4, 0x20, 0xE4, 0xFF, 0xC4, 0x21,
                          0x8F, 0x08, 0xF2, 0xE4, 0xF3, 0xC4, 0x22, 0xAB, 0x23, 0x2F, 0xEA};
  memcpy(&a->aram[0x200], code, sizeof(code));
  a->spc->pc = 0x0200;
  apu_cpuWrite(a, 0xFA, 3);
  apu_cpuWrite(a, 0xFC, 5);
  apu_cpuWrite(a, 0xF1, 0x05);
  // A looping voice so the S-DSP writes the ring and the echo buffer.
  a->aram[0x300] = 0x00, a->aram[0x301] = 0x04, a->aram[0x302] = 0x00, a->aram[0x303] = 0x04;
  a->aram[0x400] = 0xB3;
  for (int i = 1; i < 9; i++) a->aram[0x400 + i] = (uint8_t)(0x19 * i);
  const uint8_t regs[][2] = {{0x6C, 0x00}, {0x5D, 0x03}, {0x00, 0x7F}, {0x02, 0x34}, {0x03, 0x05},
                             {0x05, 0xFC}, {0x06, 0xE3}, {0x0C, 0x60}, {0x2C, 0x40}, {0x4D, 0x01},
                             {0x6D, 0x60}, {0x7D, 0x01}, {0x0D, 0x30}, {0x7F, 0x40}, {0x4C, 0x01}};
  for (auto &r : regs) {
    apu_cpuWrite(a, 0xF2, r[0]);
    apu_cpuWrite(a, 0xF3, r[1]);
  }
}

// The three timers of both units, each brought up to date, field by field.
bool same_timers(Apu *a, Apu *b) {
  for (int t = 0; t < 3; t++)
    if (memcmp(apu_timer(a, t), apu_timer(b, t), sizeof(ApuTimer)) != 0) return false;
  return true;
}

TEST(ApuRun, BulkRunMatchesSingleCycles) {
  ApuFix one, bulk;
  load_busy_program(one.apu);
  load_busy_program(bulk.apu);
  apu_schedulePortWrite(bulk.apu, 0, 0, 0);
  apu_cycle(one.apu);  // the same first cycle (it applies the anchoring write)
  one.apu->cpu_to_spc[0] = 0;
  const uint64_t n = 17088 * 3 + 7;
  for (uint64_t i = 1; i < n; i++) apu_cycle(one.apu);
  ASSERT_EQ(apu_runToGuestCycle(bulk.apu, n, 1 << 22), 1);
  ASSERT_EQ(bulk.apu->apu_clock, n);
  EXPECT_EQ(one.apu->cycle_counter32, bulk.apu->cycle_counter32);
  EXPECT_EQ(one.apu->spc_cycles_left, bulk.apu->spc_cycles_left);
  EXPECT_TRUE(same_timers(one.apu, bulk.apu));
  EXPECT_EQ(memcmp(one.apu->aram, bulk.apu->aram, sizeof(one.apu->aram)), 0);
  EXPECT_EQ(memcmp(&one.apu->dsp->s, &bulk.apu->dsp->s, sizeof(DspState)), 0);
  EXPECT_EQ(one.apu->spc->pc, bulk.apu->spc->pc);
  EXPECT_GT(one.apu->aram[0x23], 0);
}

// The catch-up runner: n cycles in a few calls, with port writes falling due
// inside the stretches, against n single cycles.
TEST(ApuRun, CycleRunnerMatchesSingleCyclesAcrossQueuedWrites) {
  ApuFix one, bulk;
  // Loop: sum port 0 into $24 and port 1 into $25, INC $26, BRA: what the
  // SPC700 sees depends on the cycle each write is applied at.
  const uint8_t code[] = {0xE4, 0xF4, 0x60, 0x84, 0x24, 0xC4, 0x24, 0xE4, 0xF5,
                          0x84, 0x25, 0xC4, 0x25, 0xAB, 0x26, 0x2F, 0xEF};
  for (Apu *a : {one.apu, bulk.apu}) {
    load_busy_program(a);
    memcpy(&a->aram[0x200], code, sizeof(code));
  }
  const uint64_t guest[] = {0, 1, 97, 98, 1000, 4096, 4096, 9000};
  for (Apu *a : {one.apu, bulk.apu})
    for (size_t i = 0; i < sizeof(guest) / sizeof(guest[0]); i++)
      ASSERT_EQ(apu_schedulePortWrite(a, (uint8_t)(i & 3), (uint8_t)(0x30 + i), guest[i]), 1);
  const uint64_t pieces[] = {1, 0, 96, 2, 5000, 17088 * 2};
  uint64_t n = 0;
  for (uint64_t p : pieces) {
    apu_runCycles(bulk.apu, p);
    n += p;
  }
  for (uint64_t i = 0; i < n; i++) apu_cycle(one.apu);
  ASSERT_EQ(bulk.apu->apu_clock, n);
  EXPECT_EQ(one.apu->apu_clock, bulk.apu->apu_clock);
  EXPECT_EQ(apu_portQueueDepth(bulk.apu), 0u);
  EXPECT_EQ(memcmp(one.apu->cpu_to_spc, bulk.apu->cpu_to_spc, sizeof(one.apu->cpu_to_spc)), 0);
  EXPECT_EQ(one.apu->cycle_counter32, bulk.apu->cycle_counter32);
  EXPECT_EQ(one.apu->spc_cycles_left, bulk.apu->spc_cycles_left);
  EXPECT_TRUE(same_timers(one.apu, bulk.apu));
  EXPECT_EQ(memcmp(one.apu->aram, bulk.apu->aram, sizeof(one.apu->aram)), 0);
  EXPECT_EQ(memcmp(&one.apu->dsp->s, &bulk.apu->dsp->s, sizeof(DspState)), 0);
  EXPECT_EQ(one.apu->spc->pc, bulk.apu->spc->pc);
  EXPECT_GT(one.apu->aram[0x26], 0);
}

}  // namespace

namespace {

// Idle loops run in bulk: the SPC700 is left standing in a loop it waits in
// for as long as nothing it reads can change. Each case runs one unit cycle
// by cycle (which never does that) and one through the catch-up runner, with
// the same queued port writes, and compares everything the unit holds and
// what the audio recorder saw.
struct ApuRunResult {
  std::vector<uint8_t> state;  // save block
  uint64_t port_reads, port_reads_new, produced, events;
  uint8_t spc_to_cpu[4];
  uint64_t idle_skipped;
};

ApuRunResult save_all(Apu *a) {
  ApuRunResult r{};
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  apu_saveload(a, (StateStream *)&m);
  r.state.resize(m.pos);
  state_stream_mem_init(&m, r.state.data(), r.state.size(), true);
  apu_saveload(a, (StateStream *)&m);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  r.port_reads = st.spc_port_reads;
  r.port_reads_new = st.spc_port_reads_new;
  r.produced = st.produced;
  r.events = st.events;
  memcpy(r.spc_to_cpu, a->spc_to_cpu, 4);
  r.idle_skipped = a->idle_skipped;
  return r;
}

struct PortAt {
  uint64_t cycle;
  uint8_t port, value;
};

struct IdleCase {
  const char *name;
  std::vector<uint8_t> code;  // at $0200, run with the boot ROM hidden
  std::vector<PortAt> writes;
  uint8_t timer_target, timer_enable;  // timer 0 and 2 ($FA, $FC), $F1
  uint8_t echo_page;                   // ESA; the buffer is 2 KiB long
  std::vector<uint16_t> bytes_40;      // ARAM bytes set to $40
  bool expect_skip;
};

void prepare(Apu *a, const IdleCase &c) {
  apu_reset(a);
  a->ipl_rom_visible = 0;
  memcpy(&a->aram[0x200], c.code.data(), c.code.size());
  for (uint16_t at : c.bytes_40) a->aram[at] = 0x40;
  a->spc->pc = 0x0200;
  a->spc_cycles_left = 0;
  apu_cpuWrite(a, 0xFA, c.timer_target);
  apu_cpuWrite(a, 0xFC, c.timer_target);
  apu_cpuWrite(a, 0xF1, c.timer_enable);
  // A looping voice with echo writes on, so the S-DSP keeps writing ARAM.
  a->aram[0x100] = 0x00, a->aram[0x101] = 0x10, a->aram[0x102] = 0x00, a->aram[0x103] = 0x10;
  a->aram[0x1000] = 0xB3;
  for (int i = 1; i < 9; i++) a->aram[0x1000 + i] = (uint8_t)(0x27 * i);
  const uint8_t echo_page = c.echo_page;
  const uint8_t regs[][2] = {{0x6C, 0x00}, {0x5D, 0x01}, {0x00, 0x7F}, {0x01, 0x40}, {0x02, 0x00},
                             {0x03, 0x08}, {0x05, 0xFF}, {0x06, 0xE0}, {0x0C, 0x7F}, {0x1C, 0x7F},
                             {0x2C, 0x40}, {0x3C, 0x40}, {0x4D, 0x01}, {0x6D, echo_page},
                             {0x7D, 0x01}, {0x0D, 0x50}, {0x7F, 0x7F}, {0x4C, 0x01}};
  for (auto &r : regs) {
    apu_cpuWrite(a, 0xF2, r[0]);
    apu_cpuWrite(a, 0xF3, r[1]);
  }
  for (const PortAt &w : c.writes) EXPECT_EQ(apu_schedulePortWrite(a, w.port, w.value, w.cycle), 1);
}

// The case run cycle by cycle, a path that never skips.
ApuRunResult single_cycles(Apu *a, const IdleCase &c, uint64_t n) {
  audio_trace_reset_for_test();
  prepare(a, c);
  for (uint64_t i = 0; i < n; i++) apu_cycle(a);
  return save_all(a);
}

class ApuIdleLoops : public ::testing::TestWithParam<IdleCase> {};

TEST_P(ApuIdleLoops, BulkRunLeavesWhatSingleCyclesLeave) {
  const IdleCase &c = GetParam();
  const uint64_t n = 17088 * 4 + 13;
  ApuFix one, bulk;
  ApuRunResult ra = single_cycles(one.apu, c, n);
  audio_trace_reset_for_test();
  prepare(bulk.apu, c);
  // Pieces of different lengths, as the runtime's catch-up calls come.
  const uint64_t pieces[] = {1, 700, 3, 17088, 9001, 31, 17088 * 2};
  uint64_t done = 0;
  for (uint64_t p : pieces) {
    if (done + p > n) p = n - done;
    apu_runCycles(bulk.apu, p);
    done += p;
  }
  apu_runCycles(bulk.apu, n - done);
  ApuRunResult rb = save_all(bulk.apu);
  ASSERT_EQ(bulk.apu->apu_clock, n);
  ASSERT_EQ(ra.state.size(), rb.state.size());
  size_t diff = 0;
  while (diff < ra.state.size() && ra.state[diff] == rb.state[diff]) diff++;
  EXPECT_EQ(diff, ra.state.size()) << "save blocks differ first at byte " << diff;
  EXPECT_EQ(memcmp(ra.spc_to_cpu, rb.spc_to_cpu, 4), 0);
  EXPECT_EQ(ra.port_reads, rb.port_reads);
  EXPECT_EQ(ra.port_reads_new, rb.port_reads_new);
  EXPECT_EQ(ra.produced, rb.produced);
  EXPECT_EQ(ra.events, rb.events);
  EXPECT_EQ(ra.idle_skipped, 0u);  // cycle by cycle never skips
  if (c.expect_skip) EXPECT_GT(rb.idle_skipped, n / 4);
  else EXPECT_EQ(rb.idle_skipped, 0u);
  // The program reached its end marker, so every loop was left again.
  EXPECT_EQ(one.apu->spc_to_cpu[3], 0xE5);
}

// $0200 ... ends with MOV $F7,#$E5 (8F E5 F7) and a STOP or BRA self.
const IdleCase kIdleCases[] = {
    {"TimerWaitThenPortCompare",
     // MOV A,$FD / BEQ -4 ; INC $10 ; CMP $10,#$06 / BNE to the wait ;
     // MOV A,$F4 / CMP A,#$33 / BNE -6 ; marker ; STOP
     {0xE4, 0xFD, 0xF0, 0xFC, 0xAB, 0x10, 0x78, 0x06, 0x10, 0xD0, 0xF5, 0xE4, 0xF4, 0x68, 0x33, 0xD0, 0xFA,
      0x8F, 0xE5, 0xF7, 0xFF},
     {{0, 0, 0x01}, {40000, 0, 0x33}},
     0x20, 0x05, 0x60, {}, true},
    {"TimerTwoWaitTargetZero",
     // MOV A,$FF / BEQ -4 ; marker ; BRA self
     {0xE4, 0xFF, 0xF0, 0xFC, 0x8F, 0xE5, 0xF7, 0x2F, 0xFE},
     {},
     0x00, 0x04, 0x60, {}, true},
    {"CbneBbcBbsOnPorts",
     // MOV A,#$55 ; CBNE $F5,self ; BBC $F6.0,self ; BBS $F6.7,self ; marker ; SLEEP
     {0xE8, 0x55, 0x2E, 0xF5, 0xFD, 0x13, 0xF6, 0xFD, 0xE3, 0xF6, 0xFD, 0x8F, 0xE5, 0xF7, 0xEF},
     {{0, 2, 0x80}, {9000, 1, 0x55}, {21000, 2, 0x81}, {35000, 2, 0x01}},
     0x10, 0x00, 0x60, {}, true},
    {"LoadsIntoXAndYAndCompares",
     // MOV X,$F4 / BEQ -4 ; MOV Y,$00F5 / CMP Y,#$40 / BEQ -7 ; CMP X,$F6 / BNE -4 ;
     // marker ; STOP
     {0xF8, 0xF4, 0xF0, 0xFC, 0xEC, 0xF5, 0x00, 0xAD, 0x40, 0xF0, 0xF9, 0x3E, 0xF6, 0xD0, 0xFC, 0x8F, 0xE5,
      0xF7, 0xFF},
     {{0, 1, 0x40}, {12000, 0, 0x09}, {20000, 1, 0x41}, {30000, 2, 0x09}},
     0x10, 0x00, 0x60, {}, true},
    // The loop waits on a byte of the echo buffer that the S-DSP rewrites
    // after about 300 samples: it must not be skipped.
    {"WaitOnAByteOfTheEchoBuffer",
     // MOV Y,$07B0 / CMP Y,#$40 / BEQ -7 ; marker ; INC $20 / BRA -4
     {0xEC, 0xB0, 0x07, 0xAD, 0x40, 0xF0, 0xF9, 0x8F, 0xE5, 0xF7, 0xAB, 0x20, 0x2F, 0xFC},
     {},
     0x10, 0x00, 0x03, {0x07B0}, false},
};

// The skip remembers the pass length of the last loop it recognised, so
// that catch-up stretches shorter than a pass need no look there. A wrong
// memory only costs the skip: here it claims a pass far longer than the
// real one, stretches shorter than it run the core, and everything still
// matches single cycles; a long stretch looks again and skips.
TEST(ApuIdleHint, StaleHintOnlyCostsTheSkip) {
  const IdleCase &c = kIdleCases[0];
  const uint64_t n = 17088 * 2;
  ApuFix one, bulk;
  ApuRunResult ra = single_cycles(one.apu, c, n);
  audio_trace_reset_for_test();
  prepare(bulk.apu, c);
  bulk.apu->spc->hint_head = 0x0200;
  bulk.apu->spc->hint_period = 250;
  uint64_t done = 0;
  for (; done + 200 <= 17088; done += 200) apu_runCycles(bulk.apu, 200);
  EXPECT_EQ(bulk.apu->idle_skipped, 0u) << "every stretch was shorter than the remembered pass";
  apu_runCycles(bulk.apu, n - done);
  EXPECT_GT(bulk.apu->idle_skipped, 0u);
  EXPECT_LT(bulk.apu->spc->hint_period, 250) << "the look remembered the real pass";
  ApuRunResult rb = save_all(bulk.apu);
  EXPECT_TRUE(ra.state == rb.state);
  EXPECT_EQ(ra.port_reads, rb.port_reads);
  EXPECT_EQ(ra.events, rb.events);
}

INSTANTIATE_TEST_SUITE_P(Table, ApuIdleLoops, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<IdleCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Long stretches move the timers in one step; they must tick as single
// cycles do, the divider wrapping at the target (at 256 for a target of 0)
// and the 4-bit counter wrapping too.
struct TimerRunCase {
  const char *name;
  int timer;
  ApuTimer start;  // cycles, divider, target, counter, enabled
  uint64_t n;
};

void PrintTo(const TimerRunCase &c, std::ostream *os) { *os << c.name; }

class ApuTimerRuns : public ::testing::TestWithParam<TimerRunCase> {};

// One cycle of a timer as the hardware takes it: the prescaler counts down;
// passing 0 it reloads and, when on, the divider counts up and on meeting
// the target clears and moves the 4-bit counter.
void tick_reference(ApuTimer *t, uint8_t reload) {
  if (t->cycles) {
    t->cycles--;
    return;
  }
  t->cycles = reload;
  if (t->enabled && ++t->divider == t->target) {
    t->divider = 0;
    t->counter = (t->counter + 1) & 15;
  }
}

TEST_P(ApuTimerRuns, LongStretchTicksAsSingleCycles) {
  const TimerRunCase &c = GetParam();
  ApuFix one, bulk;
  for (Apu *a : {one.apu, bulk.apu}) {
    a->ipl_rom_visible = 0;
    a->aram[0x0200] = 0xFF;  // STOP: the whole stretch runs without the core
    a->spc->pc = 0x0200;
    *apu_timer(a, c.timer) = c.start;
  }
  ApuTimer ref[3];
  for (int t = 0; t < 3; t++) ref[t] = *apu_timer(bulk.apu, t);
  // One side brings the timers up to date after every cycle.
  for (uint64_t i = 0; i < c.n; i++) {
    apu_cycle(one.apu);
    for (int t = 0; t < 3; t++) {
      apu_timer(one.apu, t);
      tick_reference(&ref[t], t == 2 ? 15 : 127);
    }
  }
  apu_runCycles(bulk.apu, c.n);
  for (int t = 0; t < 3; t++) {
    for (const ApuTimer *x : {apu_timer(one.apu, t), apu_timer(bulk.apu, t)}) {
      EXPECT_EQ(x->cycles, ref[t].cycles) << "timer " << t;
      EXPECT_EQ(x->divider, ref[t].divider) << "timer " << t;
      EXPECT_EQ(x->counter, ref[t].counter) << "timer " << t;
      EXPECT_EQ(x->enabled, ref[t].enabled) << "timer " << t;
    }
  }
  EXPECT_GT(bulk.apu->idle_skipped, 0u);
  EXPECT_EQ(memcmp(&one.apu->dsp->s, &bulk.apu->dsp->s, sizeof(DspState)), 0);
}

const TimerRunCase kTimerRuns[] = {
    {"TargetZeroWrapsTheDividerAt256", 0, {5, 3, 0, 2, 1}, 128 * 700 + 5},
    {"TargetOneCountsEveryTick", 2, {0, 0, 1, 14, 1}, 16 * 40 + 3},
    {"DividerPastTheTargetWrapsFirst", 1, {127, 9, 5, 0, 1}, 128 * 300 + 64},
    {"TargetReachedOnTheLastCycle", 0, {10, 0, 4, 0, 1}, 11 + 128 * 3},
    {"DisabledOnlyCountsDown", 0, {6, 2, 3, 1, 0}, 128 * 50 + 1},
    {"ShortStretchInsideOneTick", 2, {12, 1, 2, 3, 1}, 12},
};

INSTANTIATE_TEST_SUITE_P(Table, ApuTimerRuns, ::testing::ValuesIn(kTimerRuns),
                         [](const ::testing::TestParamInfo<TimerRunCase> &i) { return std::string(i.param.name); });

// The timers run behind and are brought up to date where the SPC700 looks
// at them. A program reads all three counters, waits on one in a loop that
// is skipped in bulk, changes targets mid-count and switches a timer off;
// run in stretches of any length it must read the same values, peek the
// same counters and write the same save block at every stretch end as a
// twin stepped one cycle at a time with its timers brought up to date after
// each, also when a save or a load comes between stretches.
std::vector<uint8_t> save_block(Apu *a) {
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  apu_saveload(a, (StateStream *)&m);
  std::vector<uint8_t> buf(m.pos);
  state_stream_mem_init(&m, buf.data(), buf.size(), true);
  apu_saveload(a, (StateStream *)&m);
  EXPECT_EQ(m.error, 0);
  return buf;
}

void load_block(Apu *a, std::vector<uint8_t> &buf) {
  StateStreamMem m;
  state_stream_mem_init(&m, buf.data(), buf.size(), false);
  apu_saveload(a, (StateStream *)&m);
  ASSERT_EQ(m.error, 0);
  ASSERT_EQ(m.pos, buf.size());
}

TEST(ApuTimerLag, ProgramSeesWhatSingleCyclesShow) {
  static const uint8_t prog[] = {
      0x8F, 0x05, 0xFA,        // 0200 MOV $FA,#5    timer 0 every 5 ticks
      0x8F, 0x02, 0xFC,        // 0203 MOV $FC,#2
      0x8F, 0x07, 0xF1,        // 0206 MOV $F1,#7    all three on (timer 1: target 0)
      0x8D, 0x00,              // 0209 MOV Y,#0
      0xE4, 0xFD,              // 020B MOV A,$FD
      0xD6, 0x00, 0x10,        // 020D MOV $1000+Y,A
      0xE4, 0xFF,              // 0210 MOV A,$FF
      0xD6, 0x00, 0x11,        // 0212 MOV $1100+Y,A
      0xDD,                    // 0215 MOV A,Y
      0x28, 0x01,              // 0216 AND A,#1
      0xBC,                    // 0218 INC A
      0xC4, 0xFC,              // 0219 MOV $FC,A     timer 2's target 1 or 2, between its ticks
      0xE4, 0xFE,              // 021B MOV A,$FE
      0xD6, 0x00, 0x12,        // 021D MOV $1200+Y,A
      0xE4, 0xFD,              // 0220 MOV A,$FD     wait for timer 0 (an idle loop)
      0xF0, 0xFC,              // 0222 BEQ $0220
      0xD6, 0x00, 0x13,        // 0224 MOV $1300+Y,A
      0xFC,                    // 0227 INC Y
      0xD0, 0xE1,              // 0228 BNE $020B
      0x8F, 0x03, 0xFA,        // 022A MOV $FA,#3
      0x8F, 0x05, 0xF1,        // 022D MOV $F1,#5    timer 1 off
      0x8F, 0x07, 0xF1,        // 0230 MOV $F1,#7    and on again: divider and counter cleared
      0x2F, 0xD6,              // 0233 BRA $020B
  };
  ApuFix one, lag;
  for (Apu *a : {one.apu, lag.apu}) {
    a->ipl_rom_visible = 0;
    memcpy(&a->aram[0x0200], prog, sizeof(prog));
    a->spc->pc = 0x0200;
  }
  const uint64_t total = 600000;  // past the target change, into a second round
  uint32_t seed = 12345;
  int peeks = 0, saves = 0, loads = 0;
  for (uint64_t done = 0; done < total;) {
    seed = seed * 1103515245u + 12345u;
    uint64_t n = 1 + (seed >> 16) % 70;
    if (n > total - done) n = total - done;
    for (uint64_t i = 0; i < n; i++) {
      apu_cycle(one.apu);
      for (int t = 0; t < 3; t++) apu_timer(one.apu, t);
    }
    apu_runCycles(lag.apu, n);
    done += n;
    const uint32_t pick = (seed >> 8) % 16;
    if (pick < 3) {  // a peek sees the counter the timer has now, and changes nothing
      uint8_t v = 0xEE;
      ASSERT_TRUE(apu_peek(lag.apu, (uint16_t)(0xFD + pick), &v));
      ASSERT_EQ(v, one.apu->timers[pick].counter) << "timer " << pick << " after " << done << " cycles";
      peeks++;
    } else if (pick == 3) {
      ASSERT_EQ(save_block(one.apu), save_block(lag.apu)) << "after " << done << " cycles";
      saves++;
    } else if (pick == 4) {  // a load over lagging timers leaves no lag behind
      std::vector<uint8_t> b = save_block(one.apu);
      load_block(lag.apu, b);
      loads++;
    }
  }
  EXPECT_GT(peeks, 100);
  EXPECT_GT(saves, 100);
  EXPECT_GT(loads, 100);
  EXPECT_GT(lag.apu->idle_skipped, 0u);  // the wait loop ran in bulk too
  // The program went round twice, and the counters it read were not all 0.
  EXPECT_EQ(one.apu->spc->y, lag.apu->spc->y);
  int nonzero = 0;
  for (int k = 0; k < 0x400; k++) nonzero += one.apu->aram[0x1000 + k] != 0;
  EXPECT_GT(nonzero, 400);
  EXPECT_EQ(memcmp(&one.apu->aram[0x1000], &lag.apu->aram[0x1000], 0x400), 0);
  EXPECT_EQ(save_block(one.apu), save_block(lag.apu));
}

}  // namespace
