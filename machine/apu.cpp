// APU unit: address space of the SPC700, timers, ports and the queue of CPU
// port writes stamped with the APU cycle at which each becomes visible.
//
// One APU cycle = drain due queued writes, step the SPC700 when its previous
// instruction is used up, one S-DSP sample every 32 cycles, tick the timers.
// The bulk runner (apu_runToGuestCycle) runs stretches with no due write
// without looking at the queue.
#include "machine/apu.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/audio_lock.h"
#include "machine/audio_trace.h"
#include "machine/dsp.h"
#include "machine/spc.h"

// The SPC700 boot program: clears page 0, signals $AA/$BB through ports 0/1
// and receives blocks from the CPU with a counter handshake on port 0.
const uint8_t bootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

// ---- diagnostics, read once ----
static int s_port_log = -1;  // ZORVANE_APU_PORT_LOG level
__attribute__((noinline)) static int read_port_log_level() {
  const char *v = getenv("ZORVANE_APU_PORT_LOG");
  s_port_log = (v && *v && *v != '0') ? atoi(v) : 0;
  if (s_port_log < 0) s_port_log = 0;
  return s_port_log;
}
static inline int port_log_level() { return __builtin_expect(s_port_log >= 0, 1) ? s_port_log : read_port_log_level(); }

// Frame counter for the port log; the runtime owns the real one, the machine
// only prints it, so a weak default keeps the machine linkable alone.
extern int32_t snes_frame_counter __attribute__((weak));
static int frame_no() { return &snes_frame_counter ? snes_frame_counter : 0; }

static inline void sync_timers(Apu *apu);
static inline void timers_current(Apu *apu);

Apu *apu_init() {
  Apu *apu = (Apu *)calloc(1, sizeof(Apu));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->aram);
  if (apu->dsp) apu->dsp->aram_dirty = apu->aramDirty;
  if (!apu->spc || !apu->dsp) {
    spc_free(apu->spc);
    dsp_free(apu->dsp);
    free(apu);
    return nullptr;
  }
  apu->queue_head = apu->queue_tail = 0;
  apu->anchor_valid = 0;
  apu->apu_clock = 0;
  audio_set_output_ring(apu->dsp);
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  if (audio_output_ring() == apu->dsp) audio_set_output_ring(nullptr);
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu *apu) {
  apu->ipl_rom_visible = 1;
  memset(apu->aram, 0, sizeof(apu->aram));
  state_page_sync_forget(&apu->aramSync);
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  apu->dsp_address = 0;
  apu->cycle_counter32 = 0;
  memset(apu->cpu_to_spc, 0, sizeof(apu->cpu_to_spc));
  memset(apu->spc_to_cpu, 0, sizeof(apu->spc_to_cpu));
  memset(apu->timers, 0, sizeof(apu->timers));
  timers_current(apu);
  apu->spc_cycles_left = 7;
  apu->queue_head = apu->queue_tail = 0;
  apu->apu_clock = 0;
  apu->anchor_guest = apu->anchor_apu = 0;
  apu->last_guest = apu->last_due = 0;
  apu->read_horizon = 0;
  apu->anchor_valid = 0;
}

void apu_saveload(Apu *apu, StateStream *stream) {
  sync_timers(apu);
  uint8_t tail[kApuSaveBlockSize - 0x10000];
  memset(tail, 0, sizeof(tail));
  tail[0] = apu->ipl_rom_visible;
  tail[1] = apu->dsp_address;
  memcpy(tail + 4, &apu->cycle_counter32, 4);
  memcpy(tail + 8, apu->cpu_to_spc, 6);
  memcpy(tail + 14, apu->spc_to_cpu, 4);
  for (int t = 0; t < 3; t++) {
    uint8_t *p = tail + 18 + 5 * t;
    p[0] = apu->timers[t].cycles;
    p[1] = apu->timers[t].divider;
    p[2] = apu->timers[t].target;
    p[3] = apu->timers[t].counter;
    p[4] = apu->timers[t].enabled;
  }
  tail[33] = apu->spc_cycles_left;
  // ARAM and the rest are one 65576-byte piece: a stream that could fail
  // part-way takes it whole from a copy, so a failed load leaves ARAM as it
  // was. A memory buffer with room passes ARAM straight through.
  if (state_stream_mem_has_room(stream, kApuSaveBlockSize)) {
    state_stream_xfer_pages(stream, apu->aram, 0x10000, apu->aramDirty, &apu->aramSync, "ARAM");
    state_stream_xfer(stream, tail, sizeof(tail));
  } else {
    static uint8_t block[kApuSaveBlockSize];
    memcpy(block, apu->aram, 0x10000);
    memcpy(block + 0x10000, tail, sizeof(tail));
    state_stream_xfer(stream, block, sizeof(block));
    if (!state_stream_saving(stream)) state_page_sync_forget(&apu->aramSync);
    memcpy(apu->aram, block, 0x10000);
    memcpy(tail, block + 0x10000, sizeof(tail));
  }
  apu->ipl_rom_visible = tail[0] & 1;
  apu->dsp_address = tail[1];
  memcpy(&apu->cycle_counter32, tail + 4, 4);
  memcpy(apu->cpu_to_spc, tail + 8, 6);
  memcpy(apu->spc_to_cpu, tail + 14, 4);
  for (int t = 0; t < 3; t++) {
    const uint8_t *p = tail + 18 + 5 * t;
    apu->timers[t].cycles = p[0];
    apu->timers[t].divider = p[1];
    apu->timers[t].target = p[2];
    apu->timers[t].counter = p[3] & 15;
    apu->timers[t].enabled = p[4] & 1;
  }
  timers_current(apu);
  apu->spc_cycles_left = tail[33];
  dsp_saveload(apu->dsp, stream);
  spc_saveload(apu->spc, stream);
}

// ---- timers ----
// Advances a timer by n cycles at once: the same ticks as n single steps.
static inline void advance_timer(ApuTimer *t, uint64_t n, uint8_t reload) {
  if (t->cycles >= n) {
    t->cycles = (uint8_t)(t->cycles - n);
    return;
  }
  // A tick when the down-counter passes 0, then one every reload + 1.
  n -= (uint64_t)t->cycles + 1;
  const uint64_t period = (uint64_t)reload + 1;
  uint64_t ticks = 1 + n / period;
  t->cycles = (uint8_t)(reload - n % period);
  if (!t->enabled) return;
  // The divider meets the target after this many ticks, then every target
  // ticks (256 for a target of 0).
  uint32_t to_target = ((uint32_t)(t->target - t->divider - 1) & 255) + 1;
  if (ticks < to_target) {
    t->divider = (uint8_t)(t->divider + ticks);
    return;
  }
  ticks -= to_target;
  const uint32_t every = t->target ? t->target : 256;
  t->counter = (uint8_t)((t->counter + 1 + ticks / every) & 15);
  t->divider = (uint8_t)(ticks % every);
}

static inline uint8_t timer_reload(int t) { return t == 2 ? 15 : 127; }

// Steps timer t through the cycles it lags behind.
static inline ApuTimer *sync_timer(Apu *apu, int t) {
  const uint64_t n = apu->timer_clock - apu->timer_at[t];
  if (n) {
    apu->timer_at[t] = apu->timer_clock;
    advance_timer(&apu->timers[t], n, timer_reload(t));
  }
  return &apu->timers[t];
}

static inline void sync_timers(Apu *apu) {
  for (int t = 0; t < 3; t++) sync_timer(apu, t);
}

// The timers as they stand are up to date (after a reset or a load).
static inline void timers_current(Apu *apu) {
  for (uint64_t &at : apu->timer_at) at = apu->timer_clock;
}

ApuTimer *apu_timer(Apu *apu, int t) { return sync_timer(apu, t); }

// ---- SPC700 address space ----
uint8_t apu_cpuRead(Apu *apu, uint16_t adr) {
  if ((adr & 0xFFF0) != 0x00F0) {
    if (adr >= 0xFFC0 && apu->ipl_rom_visible) return bootRom[adr - 0xFFC0];
    return apu->aram[adr];
  }
  switch (adr) {
    case 0xF2: return apu->dsp_address;
    case 0xF3: return dsp_read(apu->dsp, apu->dsp_address & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7:
      audio_trace_on_spc_port_read((uint8_t)(adr - 0xF4), apu->cpu_to_spc[adr - 0xF4]);
      return apu->cpu_to_spc[adr - 0xF4];
    case 0xF8: case 0xF9: return apu->cpu_to_spc[adr - 0xF8 + 4];
    case 0xFD: case 0xFE: case 0xFF: {
      ApuTimer *t = sync_timer(apu, adr - 0xFD);
      uint8_t v = t->counter;
      t->counter = 0;
      if (port_log_level() > 1) {
        int f = frame_no();
        if (f == 120 || f == 121)
          fprintf(stderr, "[spctimer] f=%d t%d pc=%04X val=%d cyc=%llu\n", f, adr - 0xFD,
                  apu->spc ? apu->spc->pc : 0xFFFF, v, (unsigned long long)apu->cycle_counter32);
      }
      return v;
    }
    default: return 0;  // $F0, $F1, $FA-$FC read as 0
  }
}

bool apu_peek(const Apu *apu, uint16_t adr, uint8_t *value) {
  if ((adr & 0xFFF0) != 0x00F0) {
    *value = adr >= 0xFFC0 && apu->ipl_rom_visible ? bootRom[adr - 0xFFC0] : apu->aram[adr];
    return true;
  }
  switch (adr) {
    case 0xF2: *value = apu->dsp_address; return true;
    case 0xF3: *value = 0; return false;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: *value = apu->cpu_to_spc[adr - 0xF4]; return true;
    case 0xF8: case 0xF9: *value = apu->cpu_to_spc[adr - 0xF8 + 4]; return true;
    case 0xFD: case 0xFE: case 0xFF: {
      const int n = adr - 0xFD;
      ApuTimer t = apu->timers[n];
      advance_timer(&t, apu->timer_clock - apu->timer_at[n], timer_reload(n));
      *value = t.counter;
      return true;
    }
    default: *value = 0; return true;
  }
}

void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t val) {
  apu->aram[adr] = val;
  state_page_mark(apu->aramDirty, adr);
  if ((adr & 0xFFF0) != 0x00F0) return;
  if ((adr == 0xF1 || (adr >= 0xFA && adr <= 0xFC)) && getenv("ZORVANE_TIMER_TRACE"))
    fprintf(stderr, "[spc_timer] write $%02X = $%02X pc=%04X\n", adr & 0xFF, val,
            apu->spc ? apu->spc->pc : 0xFFFF);
  switch (adr) {
    case 0xF1:
      sync_timers(apu);
      for (int n = 0; n < 3; n++) {
        uint8_t on = (val >> n) & 1;
        if (on && !apu->timers[n].enabled) {
          apu->timers[n].divider = 0;
          apu->timers[n].counter = 0;
        }
        apu->timers[n].enabled = on;
      }
      if (val & 0x10) apu->cpu_to_spc[0] = apu->cpu_to_spc[1] = 0;
      if (val & 0x20) apu->cpu_to_spc[2] = apu->cpu_to_spc[3] = 0;
      apu->ipl_rom_visible = val >> 7;
      break;
    case 0xF2: apu->dsp_address = val; break;
    case 0xF3:
      if (apu->dsp_address < 0x80) dsp_write(apu->dsp, apu->dsp_address, val);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      int p = adr - 0xF4;
      if (port_log_level() && apu->spc_to_cpu[p] != val)
        fprintf(stderr, "[apuport] f=%d %s p%d %02X->%02X spc_pc=%04X\n", frame_no(), "spc>cpu", p,
                apu->spc_to_cpu[p], val, apu->spc ? apu->spc->pc : 0xFFFF);
      apu->spc_to_cpu[p] = val;
      audio_trace_on_spc_port_write((uint8_t)p, val);
      break;
    }
    case 0xF8: case 0xF9: apu->cpu_to_spc[adr - 0xF8 + 4] = val; break;
    case 0xFA: case 0xFB: case 0xFC: sync_timer(apu, adr - 0xFA)->target = val; break;
    default: break;
  }
}

// ---- one cycle ----
static inline void apply_head(Apu *apu) {
  ApuPortWrite *e = &apu->port_queue[apu->queue_head % kApuPortQueueSize];
  if (port_log_level() && apu->cpu_to_spc[e->port] != e->value)
    fprintf(stderr, "[apuport] f=%d %s p%d %02X->%02X spc_pc=%04X\n", frame_no(), "cpu>spc", e->port,
            apu->cpu_to_spc[e->port], e->value, apu->spc->pc);
  apu->cpu_to_spc[e->port] = e->value;
  audio_trace_on_cpu_port_apply(e->port, e->value);
  apu->queue_head++;
}

static inline void drain_due(Apu *apu) {
  while (apu->queue_head != apu->queue_tail &&
         apu->port_queue[apu->queue_head % kApuPortQueueSize].due <= apu->apu_clock)
    apply_head(apu);
}

// The cycle step without the queue drain.
static inline void cycle_body(Apu *apu) {
  if (apu->spc_cycles_left == 0) apu->spc_cycles_left = (uint8_t)spc_runOpcode(apu->spc);
  apu->spc_cycles_left--;
  if ((apu->cycle_counter32 & 31) == 0) dsp_cycle(apu->dsp);
  apu->timer_clock++;
  apu->apu_clock++;
  apu->cycle_counter32++;
}

// Cycles until timer t's counter next goes up (UINT64_MAX: never).
static uint64_t timer_cycles_to_tick(const ApuTimer *t, uint8_t reload) {
  if (!t->enabled) return UINT64_MAX;
  uint32_t ticks = ((uint32_t)(t->target - t->divider - 1) & 255) + 1;
  return (uint64_t)t->cycles + 1 + (uint64_t)(ticks - 1) * (reload + 1u);
}

// Cycles (whole passes, at most n) the SPC700 can be left standing in the
// loop it waits in, with the same effects as running them: within one run
// of run_cycles no CPU port write falls due, the S-DSP writes nothing but
// its echo buffer, and a timer counter read as 0 stays 0 until its tick.
static uint64_t idle_cycles(Apu *apu, uint64_t n) {
  Spc *spc = apu->spc;
  if (!spc->stopped && n < spc->hint_period && spc->pc == spc->hint_head) return 0;  // not one whole pass
  if (port_log_level() || spc_tracing()) return 0;
  if (spc->stopped) {
    spc->cycles_used = 0;
    return n;
  }
  SpcIdleLoop loop;
  if (!spc_idle_loop(spc, &loop)) {
    spc->loop_head = 0x10000;  // not a loop to skip: no new look until the next backward branch
    return 0;
  }
  spc->hint_head = spc->pc;
  spc->hint_period = loop.period;
  const Dsp *dsp = apu->dsp;
  if (dsp_echo_may_write(dsp, loop.code_start, loop.code_length)) return 0;
  uint64_t passes = n / loop.period;
  const uint16_t adr = loop.read_address;
  if (loop.reads) {
    if (adr >= 0xFD && adr <= 0xFF) {
      const ApuTimer *t = sync_timer(apu, adr - 0xFD);
      if (t->counter) return 0;  // the read clears it: the next pass differs
      uint64_t k = timer_cycles_to_tick(t, adr == 0xFF ? 15 : 127);
      // Passes read at their first cycle; those before the tick read 0.
      if (k != UINT64_MAX) {
        uint64_t before = (k + loop.period - 1) / loop.period;
        if (before < passes) passes = before;
      }
    } else if ((adr & 0xFFF0) != 0x00F0 && !(adr >= 0xFFC0 && apu->ipl_rom_visible) &&
               dsp_echo_may_write(dsp, adr, 1)) {
      return 0;
    }
  }
  if (adr >= 0xF4 && adr <= 0xF7 && loop.reads)
    audio_trace_on_spc_port_reads((uint8_t)(adr - 0xF4), apu->cpu_to_spc[adr - 0xF4], passes);
  return passes * loop.period;
}

// m cycles with the SPC700 between instructions and not stepping: the
// S-DSP samples that fall in them and the timers.
static void run_idle(Apu *apu, uint64_t m) {
  uint32_t first = (32 - (apu->cycle_counter32 & 31)) & 31;
  // Nothing else writes ARAM or the S-DSP registers meanwhile.
  if (first < m) dsp_run(apu->dsp, (uint32_t)((m - first + 31) / 32));
  apu->timer_clock += m;
  apu->apu_clock += m;
  apu->cycle_counter32 += (uint32_t)m;
}

// n cycle bodies, stepping from event to event (instruction start, S-DSP
// sample) instead of cycle by cycle; the order inside a cycle is kept.
static void run_cycles(Apu *apu, uint64_t n) {
  Spc *spc = apu->spc;
  while (n) {
    if (apu->spc_cycles_left == 0) {
      if (spc->pc == spc->loop_head || spc->stopped) {
        uint64_t m = idle_cycles(apu, n);
        if (m) {
          apu->idle_skipped += m;
          run_idle(apu, m);
          n -= m;
          continue;
        }
      }
      apu->spc_cycles_left = (uint8_t)spc_runOpcode(spc);
    }
    uint32_t phase = apu->cycle_counter32 & 31;
    if (phase == 0) dsp_cycle(apu->dsp);
    uint32_t step = 32 - phase;
    if (apu->spc_cycles_left < step) step = apu->spc_cycles_left;
    if (n < step) step = (uint32_t)n;
    apu->spc_cycles_left = (uint8_t)(apu->spc_cycles_left - step);
    apu->timer_clock += step;
    apu->apu_clock += step;
    apu->cycle_counter32 += step;
    n -= step;
  }
}

void apu_cycle(Apu *apu) {
  drain_due(apu);
  cycle_body(apu);
}

// n calls of apu_cycle: stretches before the next due write run in bulk.
void apu_runCycles(Apu *apu, uint64_t n) {
  // Most calls fall inside the present instruction and before the next
  // sample, with no write queued: only time passes.
  const uint32_t phase = apu->cycle_counter32 & 31;
  if (n <= apu->spc_cycles_left && phase != 0 && phase + n <= 32 && apu->queue_head == apu->queue_tail) {
    apu->spc_cycles_left = (uint8_t)(apu->spc_cycles_left - n);
    apu->timer_clock += n;
    apu->apu_clock += n;
    apu->cycle_counter32 += (uint32_t)n;
    return;
  }
  while (n) {
    drain_due(apu);
    uint64_t step = n;
    if (apu->queue_head != apu->queue_tail) {
      // The head is due after the present cycle (drained otherwise): the
      // cycles before its due one need no drain.
      uint64_t due = apu->port_queue[apu->queue_head % kApuPortQueueSize].due;
      uint64_t gap = due - apu->apu_clock;
      if (gap < step) step = gap;
    }
    run_cycles(apu, step);
    n -= step;
  }
}

// ---- CPU side of the ports ----
int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t g) {
  if (apu->queue_tail - apu->queue_head >= kApuPortQueueSize) return 0;
  uint64_t now = apu->apu_clock;
  uint64_t due;
  if (apu->anchor_valid && g >= apu->last_guest) {
    due = g + apu->anchor_apu - apu->anchor_guest;
    // Mapping before the present (or wrapped below zero) moves the anchor.
    if (g + apu->anchor_apu < apu->anchor_guest || due < now) {
      apu->anchor_guest = g;
      apu->anchor_apu = now;
      due = now;
    }
  } else {
    apu->anchor_guest = g;
    apu->anchor_apu = now;
    apu->anchor_valid = 1;
    due = now;
  }
  if (due < apu->last_due) due = apu->last_due;
  if (due < apu->read_horizon) due = apu->read_horizon;
  ApuPortWrite *e = &apu->port_queue[apu->queue_tail % kApuPortQueueSize];
  apu->queueDirty |= 1ull << ((apu->queue_tail % kApuPortQueueSize) >> 4);
  e->due = due;
  e->port = port & 3;
  e->value = value;
  apu->queue_tail++;
  apu->last_guest = g;
  apu->last_due = due;
  return 1;
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value) { apu->cpu_to_spc[port & 3] = value; }

void apu_notePortObserved(Apu *apu) {
  uint64_t h = apu->apu_clock + 8;
  if (h > apu->read_horizon) apu->read_horizon = h;
}

// The runner below, from the first stretch on (kept out of line: the
// common call returns at once and needs none of its registers).
__attribute__((noinline)) static int run_to_target(Apu *apu, uint64_t target, uint64_t budget);

int apu_runToGuestCycle(Apu *apu, uint64_t g, uint64_t budget) {
  if (!apu->anchor_valid || g < apu->anchor_guest) return 1;
  uint64_t target = g + apu->anchor_apu - apu->anchor_guest;
  if (target < apu->last_due) target = apu->last_due;
  // Most calls come from port reads that find the unit already there.
  if (apu->apu_clock >= target &&
      (apu->queue_head == apu->queue_tail || apu->port_queue[apu->queue_head % kApuPortQueueSize].due > target))
    return 1;
  return run_to_target(apu, target, budget);
}

static int run_to_target(Apu *apu, uint64_t target, uint64_t budget) {
  for (;;) {
    bool empty = apu->queue_head == apu->queue_tail;
    uint64_t head_due = empty ? 0 : apu->port_queue[apu->queue_head % kApuPortQueueSize].due;
    uint64_t next = (empty || head_due > target) ? target : head_due;
    if (apu->apu_clock >= target && (empty || head_due > target)) return 1;
    if (apu->apu_clock + 1 >= next) {
      if (budget == 0) return 0;
      budget--;
      apu_cycle(apu);
    } else {
      uint64_t n = next - apu->apu_clock;
      if (n > budget) n = budget;
      if (n == 0) return 0;
      budget -= n;
      run_cycles(apu, n);
    }
  }
}

int apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget) {
  while (apu->queue_head != apu->queue_tail) {
    if (budget == 0) return 0;
    budget--;
    apu_cycle(apu);
  }
  return 1;
}

void apu_clearPortQueue(Apu *apu) {
  apu->queue_head = apu->queue_tail = 0;
  apu->anchor_valid = 0;
  apu->anchor_guest = apu->anchor_apu = 0;
  apu->last_guest = apu->last_due = 0;
  apu->read_horizon = 0;
}

uint32_t apu_portQueueDepth(Apu *apu) { return apu->queue_tail - apu->queue_head; }

// ---- IPL handshake ends ----
int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint64_t budget) {
  while (!(apu->spc_to_cpu[0] == 0xAA && apu->spc_to_cpu[1] == 0xBB)) {
    if (budget == 0) return 0;
    budget--;
    if (apu->cpu_to_spc[port & 3] != value) apu->cpu_to_spc[port & 3] = value;
    apu_cycle(apu);
  }
  return 1;
}

int apu_finishHleTransfer(Apu *apu, uint16_t start, uint64_t budget) {
  apu->cpu_to_spc[2] = (uint8_t)start;
  apu->cpu_to_spc[3] = (uint8_t)(start >> 8);
  apu->cpu_to_spc[1] = 0;
  apu->cpu_to_spc[0] = 0xCC;
  while (apu->spc_to_cpu[0] != 0xCC) {
    if (budget == 0) return 0;
    budget--;
    apu_cycle(apu);
  }
  memset(apu->cpu_to_spc, 0, 4);
  return 1;
}

// ---- rollback snapshot ----
// Each queue entry takes 16 bytes of the snapshot: the due cycle, the port,
// the value and six zero bytes. The entry in memory has the same fields at
// the same places (and padding after them), so with vectors an entry is
// one load, a mask and one store either way.
static_assert(sizeof(ApuPortWrite) == 16 && offsetof(ApuPortWrite, port) == 8 && offsetof(ApuPortWrite, value) == 9,
              "a queue entry lies as its 16 snapshot bytes do");

// Entries of the groups set in `groups` (bit g: entries 16g to 16g+15).
static void queue_out(const Apu *apu, uint8_t *b, uint64_t groups) {
  for (; groups; groups &= groups - 1) {
    const int first = 16 * __builtin_ctzll(groups);
    for (int i = first; i < first + 16; i++) {
#if defined(__SSE2__)
      const __m128i keep = _mm_set_epi32(0, 0xFFFF, -1, -1);  // bytes 0-9
      __m128i e = _mm_loadu_si128((const __m128i *)&apu->port_queue[i]);
      _mm_storeu_si128((__m128i *)(b + 16 * i), _mm_and_si128(e, keep));
#else
      memcpy(b + 16 * i, &apu->port_queue[i].due, 8);
      b[16 * i + 8] = apu->port_queue[i].port;
      b[16 * i + 9] = apu->port_queue[i].value;
      memset(b + 16 * i + 10, 0, 6);
#endif
    }
  }
}

static void queue_in(Apu *apu, const uint8_t *b, uint64_t groups) {
  for (; groups; groups &= groups - 1) {
    const int first = 16 * __builtin_ctzll(groups);
    for (int i = first; i < first + 16; i++) {
#if defined(__SSE2__)
      const __m128i keep = _mm_set_epi32(0, 0xFF03, -1, -1);  // the due cycle, port & 3, the value
      __m128i e = _mm_loadu_si128((const __m128i *)(b + 16 * i));
      _mm_storeu_si128((__m128i *)&apu->port_queue[i], _mm_and_si128(e, keep));
#else
      memcpy(&apu->port_queue[i].due, b + 16 * i, 8);
      apu->port_queue[i].port = b[16 * i + 8] & 3;
      apu->port_queue[i].value = b[16 * i + 9];
#endif
    }
  }
}

static void scalars_out(const Apu *apu, uint8_t *b) {
  memset(b + 16384, 0, kApuPortQueueSnapshotSize - 16384);
  memcpy(b + 16384, &apu->queue_head, 4);
  memcpy(b + 16388, &apu->queue_tail, 4);
  memcpy(b + 16392, &apu->apu_clock, 8);
  memcpy(b + 16400, &apu->anchor_guest, 8);
  memcpy(b + 16408, &apu->anchor_apu, 8);
  memcpy(b + 16416, &apu->last_guest, 8);
  memcpy(b + 16424, &apu->last_due, 8);
  b[16432] = apu->anchor_valid;
}

static void scalars_in(Apu *apu, const uint8_t *b) {
  uint32_t head, tail;
  memcpy(&head, b + 16384, 4);
  memcpy(&tail, b + 16388, 4);
  if (tail - head > kApuPortQueueSize) {  // corrupted residue: keep the queue empty
    fprintf(stderr, "[apu] port-queue snapshot has %u entries; queue cleared\n", tail - head);
    head = tail = 0;
  }
  apu->queue_head = head;
  apu->queue_tail = tail;
  memcpy(&apu->apu_clock, b + 16392, 8);
  memcpy(&apu->anchor_guest, b + 16400, 8);
  memcpy(&apu->anchor_apu, b + 16408, 8);
  memcpy(&apu->last_guest, b + 16416, 8);
  memcpy(&apu->last_due, b + 16424, 8);
  apu->anchor_valid = b[16432] & 1;
  apu->read_horizon = 0;
}

void apu_port_sched_save(const Apu *apu, ApuPortQueueSnapshot *dst) {
  if (!apu || !dst) return;
  queue_out(apu, dst->bytes, ~0ull);
  scalars_out(apu, dst->bytes);
}

void apu_port_sched_restore(Apu *apu, const ApuPortQueueSnapshot *src) {
  if (!apu || !src) return;
  queue_in(apu, src->bytes, ~0ull);
  state_page_sync_forget(&apu->queueSync);
  scalars_in(apu, src->bytes);
}

void apu_port_sched_save_in(Apu *apu, const void *buf, uint64_t pos) {
  if (!apu || !buf) return;
  uint8_t *b = (uint8_t *)buf + pos;
  queue_out(apu, b, state_page_sync_matches(&apu->queueSync, buf, pos) ? apu->queueDirty : ~0ull);
  scalars_out(apu, b);
  // A copy into another buffer leaves the match with the tracked one.
  if (state_stream_is_tracked(buf) && state_page_sync_take(&apu->queueSync, buf, pos)) apu->queueDirty = 0;
}

void apu_port_sched_restore_in(Apu *apu, const void *buf, uint64_t pos) {
  if (!apu || !buf) return;
  const uint8_t *b = (const uint8_t *)buf + pos;
  queue_in(apu, b, state_page_sync_matches(&apu->queueSync, buf, pos) ? apu->queueDirty : ~0ull);
  if (state_page_sync_take(&apu->queueSync, buf, pos)) apu->queueDirty = 0;
  scalars_in(apu, b);
}
