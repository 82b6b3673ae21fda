// Machine record, reset, beam advance and APU catch-up.
//
// snes_advance_beam is the hot path: the runtime calls snes_sync_master_clock
// after every interpreted instruction, so a step that crosses no line event
// (see beam_line_event) and no IRQ position must be a handful of comparisons.
#include "machine/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/state_stream.h"

// Keeps the beam position (hPos, vPos) in step with the CPU's clock and raises IRQs and runs HDMA
// as the beam crosses their positions. snes_sync_master_clock first tries a shortcut that only
// moves hPos; other steps take the full walk through snes_advance_beam, which may stop early at an
// IRQ. The prediction functions read the same registers without moving anything. The hooks, the
// save-state version, the beam hold and the catch-up counters are static, so they are shared by
// the whole process and are not part of a Snes record.
static SnesRuntimeHooks s_hooks;
static int s_saveload_version = 7;
static int s_beam_hold;
static uint64_t s_catchup_calls;
static uint64_t s_catchup_cycles_total;

void snes_set_runtime_hooks(const SnesRuntimeHooks *hooks) {
  if (hooks) s_hooks = *hooks;
  else memset(&s_hooks, 0, sizeof(s_hooks));
}

const SnesRuntimeHooks *snes_runtime_hooks(void) { return &s_hooks; }

Snes *snes_init(uint8_t *wram) {
  Snes *snes = (Snes *)calloc(1, sizeof(Snes));
  if (!snes) return nullptr;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  // These are pointers into the record itself, so the record must keep its address for as long as
  // the PPU uses them.
  if (snes->ppu) PpuLinkMachine(snes->ppu, &snes->hPos, &snes->vPos, &snes->skipRender);
  snes->cart = cart_init(snes);
  // One failed component undoes the whole machine. calloc left the pointers null, so snes_free can
  // run on a partly built record.
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    fprintf(stderr, "[snes] out of memory creating the machine\n");
    snes_free(snes);
    return nullptr;
  }
  // Set after the component init calls, which therefore still see a null wram in the record.
  // snes_free leaves this buffer alone, since it belongs to the runtime.
  snes->wram = wram;
  snes->pad1 = snes->pad2 = 0;
  return snes;
}

void snes_free(Snes *snes) {
  if (!snes) return;
  cart_free(snes->cart);  // every free function takes null
  ppu_free(snes->ppu);
  apu_free(snes->apu);
  dma_free(snes->dma);
  cpu_free(snes->cpu);
  free(snes);
}

// A soft reset keeps work RAM. masterClock is not written here either, so after a reset the beam
// position cannot be derived from masterClock.
void snes_reset(Snes *snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  if (hard && snes->wram) {
    memset(snes->wram, 0, kSnesWramSize);
    // The memset bypasses the page marks, so the whole match is dropped instead of marking each
    // page.
    snes_forget_wram(snes);
  }
  snes->hIrqEnabled = snes->vIrqEnabled = snes->nmiEnabled = 0;
  snes->wramPort = 0;
  snes->hPos = snes->vPos = 0;
  snes->apuDebt = 0.0;
  snes->nmiFlag = snes->irqFlag = 0;
  snes->inVblank = 0;
  snes->autoJoyEnabled = 0;
  snes->autoJoyBusy = 0;
  snes->strobeLatch = 0;
  snes->readCount1 = snes->readCount2 = 0;
  snes->latched1 = snes->latched2 = 0;
  snes->hTime = snes->vTime = 0x1FF;
  joypad_reset_state();
  snes->ppuLatch = 0;
  // The four values agree with each other: 0xFF × 0xFF = 0xFE01 and 0xFFFF / 0xFF = 0x0101.
  snes->multiplicand = 0xFF;
  snes->mulResult = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
}

// ---------------------------------------------------------------------------
// Beam

static inline void beam_start_auto_joypad(Snes *snes) {
  // The pads are read at once; only the busy state lasts, 4224 clocks or a little over three
  // lines, counted down by later beam steps.
  snes->autoJoyBusy = 4224;
  joypad_auto_read(snes);
}

// Advances the beam by n master clocks; returns the clocks consumed, which is
// n unless an IRQ was raised (the beam then stands just past its position).
static uint32_t snes_advance_beam(Snes *snes, uint32_t n) {
  uint32_t consumed = 0;
  while (consumed < n) {
    uint32_t h = snes->hPos;
    const bool display = snes->vPos <= kSnesLastDisplayLine;
    uint32_t step = n - consumed;
    uint32_t toEnd = kSnesLineClocks - h;
    if (step > toEnd) step = toEnd;
    // Splits the step so that a pass ends exactly on the hblank start, which the HDMA test below
    // relies on. From h = 1000 on a display line, 100 clocks become 24 and then 76.
    if (display && h < kSnesHblankStart && step > kSnesHblankStart - h) step = kSnesHblankStart - h;

    if (h == 0 && snes->autoJoyEnabled && snes->vPos == 225) beam_start_auto_joypad(snes);
    if (snes->autoJoyBusy) snes->autoJoyBusy = snes->autoJoyBusy > step ? (uint16_t)(snes->autoJoyBusy - step) : 0;

    // With only the H timer on, each line matches; with the V timer on, only line vTime does, at
    // clock 0 unless the H timer gives a position.
    if ((snes->hIrqEnabled | snes->vIrqEnabled) && (!snes->vIrqEnabled || snes->vPos == snes->vTime)) {
      uint32_t p = snes->hIrqEnabled ? 4u * snes->hTime : 0u;
      // An hTime above 340 gives a position past the line's end (341 × 4 = 1364), which never
      // matches.
      if (p <= kSnesLineClocks - 1) {
        if (p < h) {
          if (!snes->irqThisFrame) {
            // Line and clock form one key, so a position the beam has already passed is counted
            // once and not again on each later step along the line.
            uint32_t key = (uint32_t)snes->vPos << 16 | p;
            if (key != snes->irqLateKey) {
              snes->irqLateKey = key;
              snes->irqLateCount++;
              snes->irqLateLine = snes->vPos;
              snes->irqLateBy = (uint16_t)(h - p);
            }
          }
        } else if (p < h + step) {
          snes->irqFlag = 1;
          snes->irqThisFrame = 1;
          snes->irqCount++;
          // Standing one clock past p keeps the resumed walk from raising the same IRQ again. From
          // h = 100 with hTime = 50, p is 200, so 101 clocks are consumed and hPos becomes 201. As
          // p is a multiple of 4, this stop never lands on clock 1024 and so cannot skip the HDMA
          // step there.
          snes->hPos = (uint16_t)(p + 1);
          snes->inVblank = snes->vPos > kSnesLastDisplayLine;
          return consumed + (p - h + 1);
        }
      }
    }

    h += step;
    consumed += step;
    if (h == kSnesHblankStart && display && !snes->beamHdmaOff) {
      // Stored before the call so that the record shows the hblank position while HDMA runs.
      snes->hPos = (uint16_t)h;
      dma_doHdma(snes->dma);
    }
    if (h >= kSnesLineClocks) {
      h = 0;
      if (++snes->vPos >= kSnesFrameLines) {
        if (!snes->beamHdmaOff) dma_initHdma(snes->dma);
        if ((snes->hIrqEnabled | snes->vIrqEnabled) && !snes->irqThisFrame) {
          snes->irqMissedFrames++;
          snes->irqMissedVTime = snes->vTime;
        }
        snes->irqThisFrame = 0;
        snes->vPos = 0;
      }
    }
    snes->hPos = (uint16_t)h;
  }
  snes->inVblank = snes->vPos > kSnesLastDisplayLine;
  return consumed;
}

// Where the beam's next event on its line lies: the hblank start of a
// display line while the beam runs HDMA there, else the line's end. (With the
// beam's HDMA off nothing happens at the hblank start: a walk across it in
// one piece leaves what two pieces leave.)
static inline uint32_t beam_line_event(const Snes *snes, uint32_t h) {
  return (snes->vPos <= kSnesLastDisplayLine && h < kSnesHblankStart && !snes->beamHdmaOff) ? kSnesHblankStart
                                                                                           : kSnesLineClocks;
}

// True when advancing `left` clocks from the beam crosses no line event (see
// beam_line_event) and no IRQ position and needs no diagnostic update: the
// beam then only moves hPos. Line starts go the full way (auto-joypad start
// at 225:0).
static inline bool beam_step_is_plain(const Snes *snes, uint32_t h, uint64_t left) {
  // These tests mirror the full walk and must change along with it, or the shortcut would jump
  // over an event.
  const uint32_t end = beam_line_event(snes, h);
  // Reaching the event counts as crossing it: at h = 1000 with HDMA due at 1024, 23 clocks are
  // plain and 24 are not. A running auto-joypad countdown also needs the full walk.
  if (h == 0 || left >= end - h || snes->autoJoyBusy) return false;
  if (!(snes->hIrqEnabled | snes->vIrqEnabled)) return true;
  if (snes->vIrqEnabled && snes->vPos != snes->vTime) return true;
  const uint32_t p = snes->hIrqEnabled ? 4u * snes->hTime : 0u;
  if (p > kSnesLineClocks - 1) return true;
  if (p >= h) return p >= h + left;
  return snes->irqThisFrame || ((uint32_t)snes->vPos << 16 | p) == snes->irqLateKey;
}

// Solves beam_step_is_plain for the largest step, so the two must accept the same positions.
uint64_t snes_plain_horizon(const Snes *snes) {
  const uint32_t h = snes->hPos;
  if (s_beam_hold || h == 0 || snes->autoJoyBusy) return 0;
  const uint32_t end = beam_line_event(snes, h);
  if (h >= end) return 0;
  uint64_t reach = end - h;  // a step is plain while shorter than this
  if ((snes->hIrqEnabled | snes->vIrqEnabled) && !(snes->vIrqEnabled && snes->vPos != snes->vTime)) {
    const uint32_t p = snes->hIrqEnabled ? 4u * snes->hTime : 0u;
    if (p <= kSnesLineClocks - 1) {
      if (p >= h) {
        // The + 1 is there because a step ending exactly on p does not raise the IRQ yet. With h =
        // 100, p = 200 and masterClock = 5000 the result is 5101, and a target of 5100 is still
        // plain.
        if (p - h + 1 < reach) reach = p - h + 1;
      } else if (!(snes->irqThisFrame || ((uint32_t)snes->vPos << 16 | p) == snes->irqLateKey)) {
        return 0;
      }
    }
  }
  return snes->masterClock + reach;
}

// The full walk, kept out of line so that the shortcut saves no registers.
static __attribute__((noinline)) void sync_master_clock_full(Snes *snes, uint64_t target);

void snes_sync_master_clock(Snes *snes, uint64_t target) {
  const uint64_t mc = snes->masterClock;
  // The comparison must come before the subtraction, which is unsigned and would wrap for a target
  // behind masterClock.
  if (target > mc && !s_beam_hold) {
    const uint32_t h = snes->hPos;
    if (beam_step_is_plain(snes, h, target - mc)) {
      snes->hPos = (uint16_t)(h + (uint32_t)(target - mc));
      snes->masterClock = target;
      return;
    }
  }
  sync_master_clock_full(snes, target);
}

static void sync_master_clock_full(Snes *snes, uint64_t target) {
  // A hold freezes masterClock along with the beam, so the first sync after release walks the
  // whole gap.
  if (s_beam_hold) return;
  if (target < snes->masterClock) {
    snes->masterClock = target;
    return;
  }
  uint64_t left = target - snes->masterClock;
  while (left) {
    uint32_t piece = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)left;
    uint32_t got = snes_advance_beam(snes, piece);
    snes->masterClock += got;
    // A short return means an IRQ was raised. If its position was the last clock of the piece, got
    // equals piece, so irqFlag is what tells, not the clock.
    if (got < piece) break;
    left -= got;
  }
}

// Relative form of the sync. It does not consult s_beam_hold, and the result is below n when an
// IRQ stopped the beam early.
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n) {
  uint32_t got = snes_advance_beam(snes, n);
  snes->masterClock += got;
  return got;
}

// Lets a loop polling the status register see time pass. Since masterClock stays put, the beam
// gains on it with each call.
void snes_status_beam_step(Snes *snes, uint32_t clocks) {
  while (clocks) {
    if (snes->hPos == 0 && snes->autoJoyEnabled && snes->vPos == 225) beam_start_auto_joypad(snes);
    uint32_t toEnd = kSnesLineClocks - snes->hPos;
    uint32_t step = clocks < toEnd ? clocks : toEnd;
    if (snes->autoJoyBusy) snes->autoJoyBusy = snes->autoJoyBusy > step ? (uint16_t)(snes->autoJoyBusy - step) : 0;
    uint32_t h = snes->hPos + step;
    clocks -= step;
    if (h >= kSnesLineClocks) {
      h = 0;
      if (++snes->vPos >= kSnesFrameLines) {
        snes->vPos = 0;
        snes->irqThisFrame = 0;
      }
    }
    snes->hPos = (uint16_t)h;
  }
  snes->inVblank = snes->vPos > kSnesLastDisplayLine;
}

uint32_t snes_master_clocks_until_line(const Snes *snes, int line) {
  if (!snes || line < 0 || line >= kSnesFrameLines) return 0;
  int lines = line - snes->vPos;
  if (line < snes->vPos || (line == snes->vPos && snes->hPos > 0)) lines += kSnesFrameLines;
  int64_t d = (int64_t)lines * kSnesLineClocks - snes->hPos;
  return d > 0 ? (uint32_t)d : 0;
}

uint32_t snes_master_clocks_until_irq(const Snes *snes) {
  if (!snes || snes->irqFlag) return 0;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return 0;
  if (snes->hIrqEnabled && snes->hTime > 340) return 0;
  if (snes->vIrqEnabled && snes->vTime > 261) return 0;
  int64_t p = snes->hIrqEnabled ? 4 * (int64_t)snes->hTime : 0;
  int64_t d;
  if (!snes->vIrqEnabled) {
    d = p - snes->hPos;
    // A beam standing on p counts as past it, so the distance is to the next occurrence;
    // snes_next_irq_master instead reports the present clock in that case.
    if (snes->hPos >= p) d += kSnesLineClocks;
  } else if (snes->vPos == snes->vTime) {
    d = p - snes->hPos;
    if (snes->hPos >= p) d += kSnesFrameClocks;
  } else {
    int lines = (int)snes->vTime - (int)snes->vPos;
    if (lines < 0) lines += kSnesFrameLines;
    d = (int64_t)lines * kSnesLineClocks + p - snes->hPos;
  }
  if (d > 0xFFFFFFFFll) d = 0xFFFFFFFFll;
  return d > 0 ? (uint32_t)d : 0;
}

int snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out) {
  if (!snes || !out || snes->irqFlag) return 0;
  if (!snes->hIrqEnabled && !snes->vIrqEnabled) return 0;
  if (snes->hIrqEnabled && snes->hTime > 340) return 0;
  if (snes->vIrqEnabled && snes->vTime > 261) return 0;
  uint32_t p = snes->hIrqEnabled ? 4u * snes->hTime : 0u;
  // Walk forward line by line from the beam, at most one frame.
  uint64_t dist = 0;
  uint32_t line = snes->vPos;
  uint32_t h = snes->hPos;
  // Runs 263 times, one more than the lines of a frame, because a V position already passed on the
  // current line is found only on coming round to that line again.
  for (int i = 0; i <= kSnesFrameLines; i++) {
    if (!snes->vIrqEnabled || line == snes->vTime) {
      if (p >= h) {
        *out = now + dist + (p - h);
        return 1;
      }
    }
    dist += kSnesLineClocks - h;
    h = 0;
    line = line + 1 >= kSnesFrameLines ? 0 : line + 1;
  }
  return 0;
}

void snes_beam_hold(int on) { s_beam_hold = on; }

// The flag is stored inverted, so a zeroed record starts with beam HDMA on. It lies in the beam
// block and is saved with it.
void snes_set_hdma_beam_enabled(Snes *snes, bool enabled) { snes->beamHdmaOff = enabled ? 0 : 1; }

// ---------------------------------------------------------------------------
// APU catch-up

uint32_t snes_catchupApuCycles(Snes *snes) {
  // The fraction carries over: a debt of 12.75 gives 12 cycles and leaves 0.75. A debt above 10000
  // is cut to 10000 first, so 25000 leaves 0.
  const uint32_t cycles = snes_apu_debt_take(&snes->apuDebt);
  s_catchup_cycles_total += cycles;
  s_catchup_calls++;
  return cycles;
}

void snes_catchupApu(Snes *snes) { apu_runCycles(snes->apu, snes_catchupApuCycles(snes)); }

void snes_catchup_note(uint64_t calls, uint64_t cycles) {
  s_catchup_calls += calls;
  s_catchup_cycles_total += cycles;
}

void snes_catchup_stats(uint64_t *calls, uint64_t *cycles) {
  if (calls) *calls = s_catchup_calls;
  if (cycles) *cycles = s_catchup_cycles_total;
}

// ---------------------------------------------------------------------------
// Save-state helpers

void snes_saveload_set_version(int v) { s_saveload_version = v == 0 ? 7 : v; }

int snes_saveload_get_version(void) { return s_saveload_version; }

void snes_beam_saveload(Snes *snes, StateStream *stream) {
  // One raw copy, so field order, padding and reserved bytes are all part of the save format.
  // masterClock sits just before hPos and is not included.
  state_stream_xfer(stream, &snes->hPos, kSnesBeamBlockSize);
}

void snes_latch_saveload(Snes *snes, StateStream *stream) {
  // Separate pieces step over reserved0, which lies between readCount2 and latched1. Their order
  // and sizes are the saved layout.
  state_stream_xfer(stream, &snes->strobeLatch, 1);
  state_stream_xfer(stream, &snes->readCount1, 1);
  state_stream_xfer(stream, &snes->readCount2, 1);
  state_stream_xfer(stream, &snes->latched1, 2);
  state_stream_xfer(stream, &snes->latched2, 2);
}

uint16_t SwapInputBits(uint16_t x) {
  // Swaps neighbouring bits, then pairs, nibbles and bytes: 0x0001 becomes 0x0002, 0x0008, 0x0080
  // and finally 0x8000. Applying it twice gives the word back.
  x = (uint16_t)(((x & 0x5555) << 1) | ((x >> 1) & 0x5555));
  x = (uint16_t)(((x & 0x3333) << 2) | ((x >> 2) & 0x3333));
  x = (uint16_t)(((x & 0x0F0F) << 4) | ((x >> 4) & 0x0F0F));
  return (uint16_t)((x << 8) | (x >> 8));
}
