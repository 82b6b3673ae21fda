// The SNES sound unit: SPC700 (spc.h), S-DSP (dsp.h), 64 KiB of audio RAM,
// the four CPU<->SPC ports, three timers, the SPC700 I/O page $F0-$FF and
// the 64-byte IPL boot ROM.
//
// The main CPU never runs in lock-step with the APU. CPU port writes are
// queued with the APU cycle at which they become visible to the SPC700; the
// runtime maps its master clock to a "guest" APU cycle and runs the APU up to
// that cycle when the CPU reads a port and at every frame boundary
// (runtime/common_rtl_audio.h). Everything here runs on the main thread
// under the audio lock (audio_lock.h), because the S-DSP output ring is read
// by the audio thread.
#pragma once
#include <cstdint>

#include "machine/state_stream.h"

struct Spc;
struct Dsp;

struct ApuTimer {
  uint8_t cycles;   // down-counter to the next tick
  uint8_t divider;  // ticks counted
  uint8_t target;   // $FA-$FC
  uint8_t counter;  // 4-bit output, $FD-$FF
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t due;  // APU cycle (apu_clock) at which the write is applied
  uint8_t port;  // 0-3
  uint8_t value;
};

enum { kApuPortQueueSize = 1024 };

struct Apu {
  Spc *spc;
  Dsp *dsp;
  uint8_t aram[0x10000];
  // ARAM pages written since the tracked state buffer last matched them
  // (machine/state_stream.h): the SPC700, the CPU-side port path, the
  // S-DSP's echo and any direct store set their page's byte.
  uint8_t aramDirty[0x10000 / kStatePageSize];
  StatePageSync aramSync;
  uint8_t ipl_rom_visible;
  uint8_t dsp_address;
  uint32_t cycle_counter32;
  uint8_t cpu_to_spc[6];  // [0..3] $F4-$F7 as the SPC700 reads them, [4..5] $F8/$F9
  uint8_t spc_to_cpu[4];  // what the SPC700 wrote to $F4-$F7
  // Each timer as of timer_at[t] on the timer clock: apu_timer() (and every
  // SPC700 access to its registers) brings it up to date first.
  ApuTimer timers[3];
  uint8_t spc_cycles_left;
  ApuPortWrite port_queue[kApuPortQueueSize];
  // Groups of 16 queue entries written since the rollback copy of the queue
  // last matched it (bit g: entries 16g-16g+15), and where that copy lies.
  uint64_t queueDirty;
  StatePageSync queueSync;
  uint32_t queue_head;  // free-running; slot = index mod 1024
  uint32_t queue_tail;
  uint64_t apu_clock;
  uint64_t anchor_guest;
  uint64_t anchor_apu;
  uint64_t last_guest;
  uint64_t last_due;
  uint64_t read_horizon;
  uint8_t anchor_valid;
  // Cycles the SPC700 spent in idle loops that ran without stepping it
  // (a statistic; not saved).
  uint64_t idle_skipped;
  // Cycles run since power-on, counted for the timers, and the count each
  // timer was last stepped to (neither saved: a save brings the timers up
  // to date first; a load or a reset leaves none behind).
  uint64_t timer_clock;
  uint64_t timer_at[3];
};

// Rollback copy of the queue state (16440 bytes).
enum { kApuPortQueueSnapshotSize = 16440, kApuSaveBlockSize = 65576 };
struct ApuPortQueueSnapshot {
  uint8_t bytes[kApuPortQueueSnapshotSize];
};

extern const uint8_t bootRom[64];

Apu *apu_init();
void apu_reset(Apu *apu);
void apu_free(Apu *apu);
void apu_saveload(Apu *apu, StateStream *stream);

void apu_cycle(Apu *apu);
// The same as n calls of apu_cycle.
void apu_runCycles(Apu *apu, uint64_t n);
uint8_t apu_cpuRead(Apu *apu, uint16_t address);
// What an SPC700 read of address would give, without its effects (the
// timer counters stay, no trace). False for the S-DSP data port $F3.
bool apu_peek(const Apu *apu, uint16_t address, uint8_t *value);
void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value);
// Timer t (0-2) brought up to date: read or change it only through this.
ApuTimer *apu_timer(Apu *apu, int t);

// CPU side of the ports.
int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guest_cycle);
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
void apu_notePortObserved(Apu *apu);
int apu_runToGuestCycle(Apu *apu, uint64_t guest_cycle, uint64_t budget);
int apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget);
void apu_clearPortQueue(Apu *apu);
uint32_t apu_portQueueDepth(Apu *apu);

// The two ends of the IPL upload handshake (high-level SPC upload).
int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint64_t budget);
int apu_finishHleTransfer(Apu *apu, uint16_t start_address, uint64_t budget);

void apu_port_sched_save(const Apu *apu, ApuPortQueueSnapshot *dst);
void apu_port_sched_restore(Apu *apu, const ApuPortQueueSnapshot *src);
// The same with the copy at byte `pos` of buffer `buf`: when that is the
// tracked state buffer (machine/state_stream.h) and the copy there matched
// the queue last, only the entries written since are copied, either way.
// Every writer of an entry marks its group in queueDirty.
void apu_port_sched_save_in(Apu *apu, const void *buf, uint64_t pos);
void apu_port_sched_restore_in(Apu *apu, const void *buf, uint64_t pos);
