// Address decoding of the A bus, the B bus and the CPU's I/O registers.
//
// snes_read/snes_write carry every DMA byte, so the work-RAM cases are tested
// first. Unmapped register reads return 0: open-bus values belong to the
// runtime's own memory bus, which decodes the game's accesses itself.
#include "machine/snes_other.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/audio_trace.h"
#include "machine/cart.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/ppu_dma_trace.h"
#include "machine/snes.h"

uint8_t g_zorvane_last_hdmaen;

// ---------------------------------------------------------------------------
// Traces, switched once from the environment.

static int s_reg_trace = -1;  // ZORVANE_REG_TRACE
static int s_reg_trace_4200_lines;
static int s_reg_trace_420b_writes;

static bool reg_trace_on(void) {
  if (s_reg_trace < 0) {
    const char *e = getenv("ZORVANE_REG_TRACE");
    s_reg_trace = (e && e[0] && e[0] != '0') ? 1 : 0;
  }
  return s_reg_trace == 1;
}

static int s_regw_init;
static int s_regw_count;
static uint16_t s_regw_addrs[8];
static uint32_t s_regw_first, s_regw_last = 0xFFFFFFFFu;

// A whole hexadecimal number up to `max`, nothing after it.
static bool parse_hex(const char *text, size_t len, unsigned long max, unsigned long *out) {
  if (len == 0 || len > 8) return false;
  unsigned long v = 0;
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + (unsigned long)d;
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// A whole decimal frame number.
static bool parse_frame(const char *text, size_t len, uint32_t *out) {
  if (len == 0 || len > 9) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < len; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (uint32_t)(text[i] - '0');
  }
  *out = v;
  return true;
}

// ZORVANE_REGW_TRACE is a comma-separated list of up to 8 B-bus or CPU
// register addresses (hexadecimal); ZORVANE_REGW_TRACE_FRAMES an optional
// "first-last" range of frames. A value that does not read whole is
// reported and ignored, as if it were unset.
static void regw_trace_setup(void) {
  s_regw_init = 1;
  const char *e = getenv("ZORVANE_REGW_TRACE");
  if (!e || !*e) return;
  uint16_t addrs[8] = {};
  int count = 0;
  bool ok = true;
  for (const char *p = e; ok;) {
    const char *comma = strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : strlen(p);
    unsigned long v = 0;
    if (count == 8 || !parse_hex(p, len, 0xFFFF, &v)) ok = false;
    else addrs[count++] = (uint16_t)v;
    if (!comma) break;
    p = comma + 1;
  }
  if (!ok) {
    fprintf(stderr, "[regw] ZORVANE_REGW_TRACE=\"%s\" is not a list of up to 8 hexadecimal addresses; ignored\n", e);
    return;
  }
  const char *f = getenv("ZORVANE_REGW_TRACE_FRAMES");
  if (f && *f) {
    const char *dash = strchr(f, '-');
    uint32_t a = 0, b = 0;
    if (dash && parse_frame(f, (size_t)(dash - f), &a) && parse_frame(dash + 1, strlen(dash + 1), &b) && a <= b) {
      s_regw_first = a;
      s_regw_last = b;
    } else {
      fprintf(stderr, "[regw] ZORVANE_REGW_TRACE_FRAMES=\"%s\" is not a range first-last of frames; every frame is traced\n", f);
    }
  }
  memcpy(s_regw_addrs, addrs, sizeof addrs);
  s_regw_count = count;
}

void snes_regw_trace(Snes *snes, uint16_t addr, uint8_t value) {
  if (!s_regw_init) regw_trace_setup();
  if (!s_regw_count) return;
  int i = 0;
  while (i < s_regw_count && s_regw_addrs[i] != addr) i++;
  if (i == s_regw_count) return;
  const SnesRuntimeHooks *hk = snes_runtime_hooks();
  int32_t frame = hk->frame_counter ? hk->frame_counter() : 0;
  if ((uint32_t)frame < s_regw_first || (uint32_t)frame > s_regw_last) return;
  const char *fn = hk->current_function ? hk->current_function() : nullptr;
  fprintf(stderr, "[regw] f=%d vc=%d $%04X=%02X func=%s nmi=%d\n", frame, snes->vPos, addr, value,
          fn ? fn : "?", snes->nmiFlag);
}

// ---------------------------------------------------------------------------
// B bus

// APU output port: under the audio lock, catch the APU up to the CPU, note
// the observation (later port writes are then due no earlier than it) and
// pass the byte through the port-read observers.
uint8_t snes_readApuPortLocked(Snes *snes, uint8_t reg, bool synced) {
  const SnesRuntimeHooks *hk = snes_runtime_hooks();
  if (!synced && hk->apu_sync_to_cpu_locked) hk->apu_sync_to_cpu_locked();
  apu_notePortObserved(snes->apu);
  uint8_t v = snes->apu->spc_to_cpu[reg & 3];
  const uint16_t address = (uint16_t)(0x2100 | reg);
  if (hk->apu_port_read_observe) v = hk->apu_port_read_observe(address, v);
  audio_trace_on_cpu_port_read(reg & 3, v);
  return v;
}

uint8_t snes_readApuPort(Snes *snes, uint8_t reg, bool synced) {
  RtlApuLock();
  const uint8_t v = snes_readApuPortLocked(snes, reg, synced);
  RtlApuUnlock();
  return v;
}

uint8_t snes_readBBus(Snes *snes, uint8_t reg) {
  if (reg < 0x40) return ppu_read(snes->ppu, reg);
  if (reg < 0x80) return snes_readApuPort(snes, reg, false);
  if (reg == 0x80) {
    uint8_t v = snes->wram[snes->wramPort & 0x1FFFF];
    snes->wramPort = (snes->wramPort + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes *snes, uint8_t reg, uint8_t value) {
  if (reg < 0x40) {
    ppu_write(snes->ppu, reg, value);
    return;
  }
  if (reg < 0x80) {
    const SnesRuntimeHooks *hk = snes_runtime_hooks();
    if (hk->apu_write) hk->apu_write((uint16_t)(0x2100 | reg), value);
    else apu_writePortNow(snes->apu, reg & 3, value);
    return;
  }
  switch (reg) {
    case 0x80:
      snes->wram[snes->wramPort & 0x1FFFF] = value;
      snes_mark_wram(snes, snes->wramPort);
      snes->wramPort = (snes->wramPort + 1) & 0x1FFFF;
      break;
    case 0x81: snes->wramPort = (snes->wramPort & 0x1FF00) | value; break;
    case 0x82: snes->wramPort = (snes->wramPort & 0x100FF) | (uint32_t)value << 8; break;
    case 0x83: snes->wramPort = (snes->wramPort & 0x0FFFF) | (uint32_t)(value & 1) << 16; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// CPU I/O registers

static uint8_t read_status_4212(Snes *snes) {
  const SnesRuntimeHooks *hk = snes_runtime_hooks();
  if (!(hk->interp_apu_driving && *hk->interp_apu_driving)) snes_status_beam_step(snes, 64);
  uint8_t v = 0;
  if (snes->inVblank || snes->vPos > kSnesLastDisplayLine) v |= 0x80;
  if (snes->hPos >= kSnesHblankStart) v |= 0x40;
  if (snes->autoJoyBusy) v |= 0x01;
  return v;
}

uint8_t snes_readReg(Snes *snes, uint16_t addr) {
  switch (addr) {
    case 0x4016: return joypad_read_port(snes, 0);
    case 0x4017: return joypad_read_port(snes, 1);
    case 0x4210: return snes_read_rdnmi(snes);
    case 0x4211: return snes_read_timeup(snes);
    case 0x4212: return read_status_4212(snes);
    case 0x4213: return joypad_read_iobit();
    case 0x4214: return (uint8_t)snes->quotient;
    case 0x4215: return (uint8_t)(snes->quotient >> 8);
    case 0x4216: return (uint8_t)snes->mulResult;
    case 0x4217: return (uint8_t)(snes->mulResult >> 8);
    default:
      if (addr >= 0x4218 && addr <= 0x421F) return joypad_auto_read_reg_addr(snes, addr);
      return 0;
  }
}

uint64_t snes_generalDmaCost(const Snes *snes, uint8_t v) {
  uint64_t cost = 12;
  for (int i = 0; i < 8; i++) {
    if (!(v & (1 << i))) continue;
    uint32_t n = snes->dma->channel[i].size;
    if (n == 0) n = 65536;
    cost += (uint64_t)(n + 1) * 8;
  }
  return cost;
}

// Whether the beam, moving `clocks` from `from` (line × line length + dot
// clock), passes the HDMA frame set-up at line 0 or, with `lineSteps`, the
// start of a display line's hblank, where HDMA steps its tables.
static bool beam_passes_hdma(uint64_t from, uint64_t clocks, bool lineSteps) {
  const uint64_t frame = (uint64_t)kSnesLineClocks * kSnesFrameLines, to = from + clocks;
  if (to >= frame) return true;
  if (!lineSteps) return false;
  for (uint64_t line = from / kSnesLineClocks; line <= kSnesLastDisplayLine; line++) {
    const uint64_t at = line * kSnesLineClocks + kSnesHblankStart;
    if (at > to) break;
    if (at > from) return true;
  }
  return false;
}

static void write_general_dma(Snes *snes, uint8_t v) {
  if (v && reg_trace_on() && s_reg_trace_420b_writes < 30) {
    s_reg_trace_420b_writes++;
    for (int i = 0; i < 8; i++) {
      if (!(v & (1 << i))) continue;
      const DmaChannel *c = &snes->dma->channel[i];
      fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", i, c->bAdr, c->aBank,
              c->aAdr, c->size);
    }
  }
  for (int i = 0; i < 8; i++) {
    if (!(v & (1 << i))) continue;
    const DmaChannel *c = &snes->dma->channel[i];
    ppudma_record_dma(i, c->bAdr, (uint32_t)c->aBank << 16 | c->aAdr, c->size);
  }
  uint64_t cost = snes_generalDmaCost(snes, v);
  const SnesRuntimeHooks *hk = snes_runtime_hooks();
  uint64_t target;
  if (hk->cpu_master_clock) {
    *hk->cpu_master_clock += cost;
    target = *hk->cpu_master_clock;
  } else {
    target = snes->masterClock + cost;
  }
  // The beam moves over the transfer's time before the bytes move. HDMA has
  // the channel it uses: when the beam passes a frame set-up, or a line step
  // of a live table, on a channel whose general DMA is still due by then,
  // that channel's general DMA is dropped (none of its bytes move). The rule
  // follows the beam's position, so it holds as well while the frame
  // renderer walks the tables in place of the beam.
  const uint64_t start = target - cost;
  bool stopped = false;  // the beam stops at a raised IRQ, as one sync would
  auto beamTo = [&](uint64_t to) {
    if (stopped || to <= snes->masterClock) return;
    snes_sync_master_clock(snes, to);
    stopped = snes->masterClock < to;
  };
  beamTo(start);
  uint64_t end = start + 12;
  for (int i = 0; i < 8 && !stopped; i++) {
    if (!(v & (1 << i))) continue;
    const DmaChannel *c = &snes->dma->channel[i];
    end += ((uint64_t)(c->size ? c->size : 65536) + 1) * 8;
    if (!c->hdmaActive || snes->masterClock >= end) continue;
    const bool live = snes->beamHdmaOff || !c->terminated;
    const uint64_t from = (uint64_t)snes->vPos * kSnesLineClocks + snes->hPos;
    const uint64_t was = snes->masterClock;
    beamTo(end);
    if (beam_passes_hdma(from, snes->masterClock - was, live)) v &= (uint8_t)~(1 << i);
  }
  beamTo(target);
  dma_startDma(snes->dma, v, false);
  dma_runToCompletion(snes->dma);
}

void snes_writeReg(Snes *snes, uint16_t addr, uint8_t value) {
  switch (addr) {
    case 0x4016: joypad_write_strobe(snes, value); break;
    case 0x4200:
      snes->autoJoyEnabled = value & 1;
      if (!snes->autoJoyEnabled) snes->autoJoyBusy = 0;
      snes->hIrqEnabled = (value >> 4) & 1;
      snes->vIrqEnabled = (value >> 5) & 1;
      if (reg_trace_on() && s_reg_trace_4200_lines < 20) {
        s_reg_trace_4200_lines++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                (value >> 7) & 1, snes->hIrqEnabled, snes->vIrqEnabled, snes->autoJoyEnabled);
      }
      snes->nmiEnabled = (value >> 7) & 1;
      if (!snes->hIrqEnabled && !snes->vIrqEnabled) snes->irqFlag = 0;
      break;
    case 0x4201:
      // Dropping the I/O line latches the PPU counters like a $2137 read.
      if (!(value & 0x80) && snes->ppuLatch) ppu_latchCounters(snes->ppu, snes->hPos, snes->vPos);
      snes->ppuLatch = (value >> 7) & 1;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202: snes->multiplicand = value; break;
    case 0x4203: snes->mulResult = (uint16_t)(snes->multiplicand * value); break;
    case 0x4204: snes->dividend = (uint16_t)((snes->dividend & 0xFF00) | value); break;
    case 0x4205: snes->dividend = (uint16_t)((snes->dividend & 0x00FF) | value << 8); break;
    case 0x4206:
      if (value) {
        snes->quotient = (uint16_t)(snes->dividend / value);
        snes->mulResult = (uint16_t)(snes->dividend % value);
      } else {
        snes->quotient = 0xFFFF;
        snes->mulResult = snes->dividend;
      }
      break;
    case 0x4207: snes->hTime = (uint16_t)((snes->hTime & 0x100) | value); break;
    case 0x4208: snes->hTime = (uint16_t)((snes->hTime & 0xFF) | (value & 1) << 8); break;
    case 0x4209:
      snes->vTime = (uint16_t)((snes->vTime & 0x100) | value);
      if (snes->vIrqEnabled && snes->vTime < snes->vPos && snes->vPos <= kSnesLastDisplayLine) {
        snes->vTimeLateWrites++;
        snes->vTimeLateKey = (uint32_t)snes->vPos << 16 | snes->vTime;
      }
      break;
    case 0x420A: snes->vTime = (uint16_t)((snes->vTime & 0xFF) | (value & 1) << 8); break;
    case 0x420B: write_general_dma(snes, value); break;
    case 0x420C:
      g_zorvane_last_hdmaen = value;
      dma_startDma(snes->dma, value, true);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// A bus

uint8_t snes_read(Snes *snes, uint32_t addr) {
  uint8_t bank = (uint8_t)(addr >> 16);
  uint16_t off = (uint16_t)addr;
  if ((bank & 0xFE) == 0x7E) return snes->wram[addr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, off);
  if (off < 0x2000) return snes->wram[off];
  if (off >= 0x2100 && off < 0x2200) return snes_readBBus(snes, (uint8_t)off);
  if (off == 0x4016 || off == 0x4017) return joypad_read_port(snes, off & 1);
  if (off >= 0x4200 && off < 0x4220) return snes_readReg(snes, off);
  if (off >= 0x4300 && off < 0x4380) return dma_read(snes->dma, off);
  return cart_read(snes->cart, bank, off);
}

void snes_write(Snes *snes, uint32_t addr, uint8_t value) {
  uint8_t bank = (uint8_t)(addr >> 16);
  uint16_t off = (uint16_t)addr;
  if ((bank & 0xFE) == 0x7E) {
    snes->wram[addr & 0x1FFFF] = value;
    snes_mark_wram(snes, addr);
  } else if (!(bank & 0x40)) {
    if (off < 0x2000) {
      snes->wram[off] = value;
      snes_mark_wram(snes, off);
    } else if (off >= 0x2100) {
      snes_regw_trace(snes, off, value);
      if (off < 0x2200) snes_writeBBus(snes, (uint8_t)off, value);
      else if (off == 0x4016) snes_writeReg(snes, off, value);
      else if (off >= 0x4200 && off < 0x4220) snes_writeReg(snes, off, value);
      else if (off >= 0x4300 && off < 0x4380) dma_write(snes->dma, off, value);
    }
  }
  cart_write(snes->cart, bank, off, value);
}
