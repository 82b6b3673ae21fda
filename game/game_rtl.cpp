// Game frame driver (see game_rtl.h). The interrupt frame is pushed here and
// the handler runs until its RTI; the native vectors serve both modes.
#include "game/game_rtl.h"

#include <cstring>

#include "machine/cart.h"
#include "machine/dma.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/state_stream.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"

uint32_t g_resume_pc;

// As the interpreter pushes: write at S, then decrement; in emulation mode
// S stays in page 1.
static void push_byte(uint8_t v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S--;
  if (g_cpu.E) g_cpu.S = (uint16_t)(0x100 | (g_cpu.S & 0xFF));
}

static void take_resume(void) {
  uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) g_resume_pc = pc;
}

static void deliver_interrupt(uint16_t vector, uint64_t deadline) {
  uint8_t p = cpu_state_pack_p(&g_cpu);
  // The program bank goes on the stack in both modes: the interpreter's RTI
  // pulls it in both, so a three-byte frame would return to a stray bank.
  push_byte((uint8_t)(g_resume_pc >> 16));
  push_byte((uint8_t)(g_resume_pc >> 8));
  push_byte((uint8_t)g_resume_pc);
  push_byte(p);
  uint16_t handler = (uint16_t)(snes_read(g_snes, vector) | snes_read(g_snes, (uint32_t)vector + 1) << 8);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, handler);
  interp_bridge_set_master_deadline(0);
  take_resume();
}

// The S-CPU's IRQ input: the machine's H/V timer IRQ ORed with the
// coprocessor's line, which stays up until the program acknowledges it in
// the chip.
static bool irq_asserted(void) { return g_snes->irqFlag || cart_irq_pending(g_snes->cart); }

// A WAI on a board with a coprocessor: the chip runs on while the CPU
// sleeps, and its interrupt (or the machine's) wakes the CPU. Returns 1
// when an interrupt line rose before the deadline.
static int wait_for_interrupt(uint64_t deadline) {
  Cart *cart = g_snes->cart;
  if (!cart || !cart->chip) return 0;
  const uint64_t kWaitStep = 64;  // master clocks between looks at the lines
  while (g_cpu.master < deadline) {
    uint64_t step = deadline - g_cpu.master < kWaitStep ? deadline - g_cpu.master : kWaitStep;
    g_cpu.master += step;
    g_cpu.synced_master = g_cpu.master;
    snes_sync_master_clock(g_snes, g_cpu.master);
    cart_sync_coprocessors(cart, g_cpu.master);
    if (irq_asserted()) return 1;
  }
  return 0;
}

void GameRunOneFrame(void) {
  if (!g_snes) return;
  uint64_t deadline = g_cpu.master + kGameFrameMasterCycles;
  if (g_resume_pc == 0) {
    uint16_t reset = (uint16_t)(snes_read(g_snes, 0xFFFC) | snes_read(g_snes, 0xFFFD) << 8);
    g_cpu.E = g_cpu.I = g_cpu.M = g_cpu.Xf = 1;
    cpu_state_pack_p(&g_cpu);
    g_resume_pc = reset;
  } else {
    g_snes->nmiFlag = 1;
    if (g_snes->nmiEnabled) deliver_interrupt(0xFFEA, deadline);
  }
  // The slice bound stops a program that gets nowhere, such as a handler
  // that never acknowledges its line. A slice that ran up to an interrupt
  // whose handler acknowledged it has moved the frame on, however often the
  // source asks, so only the other slices count against the bound.
  int slices = 0;
  while (slices < kGameMaxSlices && g_cpu.master < deadline) {
    const uint64_t before = g_cpu.master;
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, g_resume_pc);
    interp_bridge_set_master_deadline(0);
    take_resume();
    if (irq_asserted() && !g_cpu.I) {
      deliver_interrupt(0xFFEE, deadline);
      if (g_cpu.master == before || irq_asserted()) slices++;
      continue;
    }
    slices++;
    if (interp_bridge_lle_took_wai()) {
      // Woken with I set, the CPU goes on after its WAI; with I clear it
      // takes the interrupt first.
      if (!wait_for_interrupt(deadline)) break;
      if (!g_cpu.I) deliver_interrupt(0xFFEE, deadline);
    }
  }
}

static int irq_line(void) { return g_snes->vIrqEnabled ? (int)g_snes->vTime : -1; }

void GameDrawPpuFrame(void) {
  if (!g_snes) return;
  dma_startDma(g_dma, g_zorvane_last_hdmaen, true);
  SimpleHdma walkers[8];
  // The walkers still reading a table; one that finished stays finished.
  unsigned live = 0;
  for (int i = 0; i < 8; i++) {
    SimpleHdma_Init(&walkers[i], &g_dma->channel[i]);
    if (walkers[i].table) live |= 1u << i;
  }
  int line_irq = irq_line();
  // HDMA transfers happen in the horizontal blank after a line is drawn, so
  // the first table entry reaches line 1, the first line shown.
  // Between two lines only the HDMA walkers run, and they write through the
  // ports; the frame's first line and a line after the interrupt handler
  // may follow stores of any kind. Once no walker is left, nothing runs
  // until the next interrupt line.
  for (int line = 0; line <= 224; line++) {
    bool ports_only = line > 0;
    if (line == line_irq) {
      g_snes->irqFlag = 1;
      deliver_interrupt(0xFFEE, 0);
      g_snes->irqFlag = 0;
      line_irq = irq_line();  // the handler may have moved it
      ports_only = false;
    }
    if (ports_only && !live) {
      int last = line_irq > line && line_irq <= 224 ? line_irq - 1 : 224;
      ppu_runLines(g_ppu, line, last);
      line = last;
      continue;
    }
    if (ports_only) ppu_runLineAfterPortWrites(g_ppu, line);
    else ppu_runLine(g_ppu, line);
    for (unsigned m = live; m; m &= m - 1) {
      int i = __builtin_ctz(m);
      SimpleHdma_DoLine(&walkers[i]);
      if (!walkers[i].table) live &= ~(1u << i);
    }
  }
}

static void put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

void GameStateSave(StateStream *stream) {
  uint8_t b[kGameStateBlockSize] = {};
  memcpy(b, "QOV1", 4);
  uint32_t pc = g_resume_pc & 0xFFFFFF;
  for (int i = 0; i < 4; i++) b[4 + i] = (uint8_t)(pc >> (8 * i));
  put16(b + 8, g_cpu.A);
  put16(b + 10, g_cpu.X);
  put16(b + 12, g_cpu.Y);
  put16(b + 14, g_cpu.S);
  put16(b + 16, g_cpu.D);
  b[18] = g_cpu.DB;
  b[19] = g_cpu.PB;
  b[20] = cpu_state_pack_p(&g_cpu);
  b[21] = g_cpu.E ? 1 : 0;
  state_stream_xfer(stream, b, sizeof(b));
}

void GameStateLoad(StateStream *stream, uint32_t) {
  uint8_t b[kGameStateBlockSize] = {};
  state_stream_xfer(stream, b, sizeof(b));
  if (memcmp(b, "QOV1", 4) != 0) return;
  g_resume_pc = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
  g_cpu.A = get16(b + 8);
  g_cpu.X = get16(b + 10);
  g_cpu.Y = get16(b + 12);
  g_cpu.S = get16(b + 14);
  g_cpu.D = get16(b + 16);
  g_cpu.DB = b[18];
  g_cpu.PB = b[19];
  cpu_state_unpack_p(&g_cpu, b[20]);
  g_cpu.E = b[21];
}

void GameSessionReset(void) { g_resume_pc = 0; }

int QovSpcUpload(CpuState *cpu) {
  uint16_t d = cpu->D;
  cpu->D = 0x0046;
  RtlUploadSpcImageFromDpLive(cpu);
  cpu->D = d;
  return 0;
}

extern "C" void debug_on_block_enter(void) {}
extern "C" void debug_on_wram_write_byte(void) {}
extern "C" void debug_on_wram_write_word(void) {}
