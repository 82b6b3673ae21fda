// Game record, machine start and reset, the frame driver and the DRAM-refresh
// charge. The frame driver turns one input word into one frame: pads to the
// machine, the game's run_one_frame under a watchdog landing point, the frame
// counter, the APU catch-up to the end of the frame and the mods' frame
// callbacks.
#include "runtime/common_rtl.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dsp.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/msu1.h"
#include "machine/ppu.h"
#include "machine/ppu_dma_trace.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_audio_link.h"
#include "runtime/zoveve_hw.h"
#include "runtime/tier2_capture.h"

// One array serves as work RAM for the machine and the CPU state; SnesInit hands it to both. Code
// that writes it directly can report the range through RtlNoteRamWrite.
uint8_t g_ram[kRtlWramSize];
// Borrowed from the cartridge: g_rom and g_sram go stale when it replaces or frees its memory, so
// rtl_refresh_cart_globals has to run after such a change.
uint8_t *g_rom;
uint8_t *g_sram;
int32_t g_sram_size;
Snes *g_snes;
Cpu *g_snes_cpu;
Ppu *g_ppu;
Dma *g_dma;
const RtlGameInfo *g_rtl_game_info;

int32_t snes_frame_counter;
RtlFramedumpCallback *g_framedump_callback;

static uint64_t s_state_generation;
static bool g_rtl_speculative_frame;

// Filled by setjmp in RtlRunFrame and valid only until that function returns; WatchdogCheck jumps
// through it.
static jmp_buf g_watchdog_jmp;
static int g_watchdog_enabled;
static int g_watchdog_tripped;
static int g_watchdog_counter;
static clock_t g_frame_start_clock;

uint64_t s_refresh_phase;
uint64_t g_refresh_charged_upto;

// ---------------------------------------------------------------------------
// Game record.

void RtlNoteRamWrite(const void *p, size_t n) {
  const uint8_t *d = (const uint8_t *)p;
  // An empty range or one wholly outside g_ram does nothing; one that hangs over an end is clipped
  // to the array below.
  if (!n || d >= g_ram + kRtlWramSize || d + n <= g_ram) return;
  const size_t from = d < g_ram ? 0 : (size_t)(d - g_ram);
  const size_t to = d + n > g_ram + kRtlWramSize ? (size_t)kRtlWramSize : (size_t)(d + n - g_ram);
  // Starts at the 256-byte page holding the first byte, so each touched page is marked once: 2
  // bytes written at $12FF mark $1200 and $1300.
  for (size_t a = from & ~(size_t)0xFF; a < to; a += 0x100) cpu_mark_wram((uint32_t)a);
}

// Only the pointer is kept, so the record must outlive its use. Register before SnesInit, which
// calls machine_init from it. Null is accepted and turns the capture default off.
void RtlRegisterGame(const RtlGameInfo *info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info && info->tier2_capture_default);
  msu1_init();
}

const char *rtl_game_title(void) {
  if (!g_rtl_game_info || !g_rtl_game_info->game_id) return "unknown";
  return g_rtl_game_info->game_id;
}

// ---------------------------------------------------------------------------
// Machine start.

static int32_t hook_frame_counter(void) { return snes_frame_counter; }
static const char *hook_current_function(void) { return g_last_zoveve_func; }

static void install_machine_hooks(void) {
  SnesRuntimeHooks h = {};
  h.cpu_master_clock = &g_cpu.master;
  h.interp_apu_driving = &g_interp_apu_driving;
  h.apu_write = RtlApuWrite;
  h.apu_sync_to_cpu_locked = rtl_sync_apu_to_cpu_locked;
  h.apu_port_read_observe = rtl_apu_port_observers_read;
  h.frame_counter = hook_frame_counter;
  h.current_function = hook_current_function;
  snes_set_runtime_hooks(&h);
}

void rtl_refresh_cart_globals(void) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return;
  if (cart->rom && cart->romSize) g_rom = cart->rom;
  g_sram = cart->sram;
  g_sram_size = (int32_t)cart->sramSize;
}

void SnesEnterNativeMode(void) {
  if (!g_snes_cpu) return;
  g_snes_cpu->e = 0;
  g_snes_cpu->sp = 0x01FF;
  g_snes_cpu->dp = 0;
  g_snes_cpu->i = 1;
  g_snes_cpu->d = 0;
  g_snes_cpu->xf = 0;
  g_snes_cpu->mf = 0;
}

Snes *SnesInit(const uint8_t *data, int32_t size) {
  // The program starts the machine once; a second start (tools, tests)
  // replaces the first machine instead of leaking it.
  if (g_snes) {
    // The CPU state holds the old machine's dirty map, so it is detached before snes_free.
    cpu_state_set_wram_dirty(nullptr);
    snes_free(g_snes);
    g_snes = nullptr;
    g_snes_cpu = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }
  g_snes = snes_init(g_ram);
  if (!g_snes) return nullptr;
  cpu_state_init(&g_cpu, g_ram);
  cpu_state_set_wram_dirty(g_snes->wramDirty);
  cart_set_master_clock_source(g_snes->cart, &g_cpu.synced_master);
  g_snes_cpu = g_snes->cpu;
  g_ppu = g_snes->ppu;
  g_dma = g_snes->dma;
  install_machine_hooks();
  if (size > 0 && data) {
    if (!snes_loadRom(g_snes, data, (size_t)size)) return nullptr;
    g_rom = g_snes->cart->rom;
    // Runs after the image is loaded and before the reset, so the game's hook can see the ROM and
    // the reset comes after its changes.
    if (g_rtl_game_info && g_rtl_game_info->machine_init) g_rtl_game_info->machine_init();
    snes_reset(g_snes, true);
    rtl_reset_host_pacing();
    snes_frame_counter = 0;
    // The refresh mark starts at the current clock, so no time from before the reset is charged as
    // elapsed.
    snes_refresh_state_set(0, g_cpu.master);
    g_snes->masterClock = g_cpu.master;
    SnesEnterNativeMode();
  } else {
    cart_load(g_snes->cart, kCartNone, nullptr, 0, 2048);
    if (g_rtl_game_info && g_rtl_game_info->machine_init) g_rtl_game_info->machine_init();
    ppu_reset(g_ppu);
    dma_reset(g_dma);
  }
  g_sram = g_snes->cart->sram;
  g_sram_size = (int32_t)g_snes->cart->sramSize;
  cpu_read_map_build(&g_cpu);
  return g_snes;
}

void RtlReset(uint32_t flags) {
  // g_cpu.master is not set back in this function. Its present value becomes the new starting
  // point for the APU and refresh bookkeeping, so no earlier time is counted.
  uint64_t m = g_cpu.master;
  memset(&g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
  g_apu_frame_start_master = m;
  g_apu_last_sync_master = m;
  s_state_generation++;
  snes_frame_counter = 0;
  g_apu_frame_time_valid = false;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  rtl_reset_host_pacing();  // also silences the mods' voices
  snes_frame_counter = 0;
  snes_refresh_state_set(0, m);
  if (g_snes) {
    snes_reset(g_snes, true);
    g_snes->masterClock = g_cpu.master;
  }
  SnesEnterNativeMode();
  if (g_ppu) ppu_reset(g_ppu);
  if (!(flags & 1) && g_sram && g_sram_size > 0) memset(g_sram, 0, (size_t)g_sram_size);
  RtlAudioResetOutputRecovery();
}

uint8_t *SnesRomPtr(uint32_t addr24) { return RomPtr(addr24); }

int RtlReplaceRom(const uint8_t *data, uint32_t size) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart_replace_rom(cart, data, size)) return 0;
  // The globals are refreshed before the read map is checked, so both follow the new image. A
  // refused image returns above and changes neither.
  rtl_refresh_cart_globals();
  cpu_read_map_check(&g_cpu);
  return 1;
}

// ---------------------------------------------------------------------------
// Frame driver.

uint64_t RtlStateGeneration(void) { return s_state_generation; }
void RtlBumpStateGeneration(void) { s_state_generation++; }
void RtlSetSpeculativeFrame(bool on) {
  g_rtl_speculative_frame = on;
  msu1_set_speculative(on);
}
bool RtlSpeculativeFrame(void) { return g_rtl_speculative_frame; }

static bool traces_on(void);

bool RtlFramesKeepable(void) {
  return !g_framedump_callback && !traces_on() && !msu1_enabled() && !snes_mod_frame_hooks_active_c();
}

// A frame cut short by the watchdog is not repeatable; the flag holds until the next
// WatchdogFrameStart.
bool RtlFrameRepeatable(void) { return !g_watchdog_tripped && RtlFramesKeepable(); }

void WatchdogFrameStart(void) {
  // A longjmp out of the last frame skips the pops and leaves that pair these states, so tail-call
  // context, name stack and interrupt depth all start afresh.
  cpu_tailcall_context_clear();
  g_frame_start_clock = clock();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  ZoveveStackReset();
  cpu_interrupt_context_reset();
}

void WatchdogCheck(void) {
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  // clock() is read on every 10000th call, so a slow frame is noticed at the next of these and not
  // at once.
  if (++g_watchdog_counter <= 9999) return;
  g_watchdog_counter = 0;
  double secs = (double)(clock() - g_frame_start_clock) / CLOCKS_PER_SEC;
  if (secs <= 5.0) return;
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\nCall stack (most "
          "recent first):\n",
          snes_frame_counter, secs, g_ram[0x100], g_watchdog_counter);
  if (g_zoveve_stack_top == 0) {
    fprintf(stderr, "  (empty — last was %s)\n", g_last_zoveve_func);
  } else {
    for (int i = g_zoveve_stack_top - 1, k = 0; i >= 0; i--, k++) fprintf(stderr, "  [%d] %s\n", k, g_zoveve_stack[i]);
  }
  fprintf(stderr, "\n");
  ZoveveStackBalDumpStderr();
  fflush(stderr);
  g_watchdog_enabled = 0;
  g_watchdog_tripped = 1;
  // Lands in RtlRunFrame and abandons the rest of run_one_frame. Destructors in between are not
  // run, so the functions jumped over must not rely on them.
  longjmp(g_watchdog_jmp, 1);
}

void snes_refresh_charge(void) {
  uint64_t n = g_cpu.master;
  uint64_t c = g_refresh_charged_upto;
  // 0 means no mark yet, and a mark ahead of the clock means the clock was set back. Both just
  // start a new measurement at the present.
  if (c == 0 || c > n) {
    g_refresh_charged_upto = n;
    return;
  }
  s_refresh_phase += n - c;
  // A phase beyond the limit is dropped without charging a stall, and counting starts again from
  // here.
  if (s_refresh_phase > kRefreshResetPhase) {
    s_refresh_phase = 0;
    g_refresh_charged_upto = n;
    return;
  }
  g_cpu.master += rtl_refresh_stalls(s_refresh_phase);
  // The mark is taken after the stall is added, so the stall is not counted as elapsed time on the
  // next call: from mark 1000 and clock 1400, a stall of 40 moves both to 1440.
  g_refresh_charged_upto = g_cpu.master;
}

uint64_t snes_refresh_exempt(void) {
  // Moves the mark without adding to the phase, so the time since the last charge costs no stall.
  g_refresh_charged_upto = g_cpu.master;
  return g_refresh_charged_upto;
}
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto) {
  if (phase) *phase = s_refresh_phase;
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  s_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
}

static uint32_t cancel_opposites(uint32_t w) {
  // Bits 4-5 and 6-7 of pad 1, then the same bits of pad 2, 12 places higher.
  static const uint32_t pairs[4] = {0x30u, 0xC0u, 0x30000u, 0xC0000u};
  // Both halves of a pair are dropped together: 0x70 holds 0x30 and becomes 0x40, while 0x40 alone
  // passes.
  for (uint32_t p : pairs)
    if ((w & p) == p) w &= ~p;
  return w;
}

static void apply_multitap_env(void) {
  const char *v = getenv("SNES_MULTITAP");
  if (!v || !v[0]) return;
  // -1 marks a value that was not understood; then neither port is changed.
  int p1 = -1, p2 = -1;
  if (!strcmp(v, "off") || !strcmp(v, "none") || !strcmp(v, "0")) p1 = p2 = 0;
  else if (!strcmp(v, "port1") || !strcmp(v, "1")) p1 = 1, p2 = 0;
  else if (!strcmp(v, "port2") || !strcmp(v, "2")) p1 = 0, p2 = 1;
  else if (!strcmp(v, "both") || !strcmp(v, "8")) p1 = p2 = 1;
  if (p1 < 0) {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n", v);
    return;
  }
  joypad_set_multitap(0, p1);
  joypad_set_multitap(1, p2);
  fprintf(stderr, "zorvane: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0), joypad_get_multitap(1),
          joypad_player_count());
}

static void fps_report(void) {
  // -1 unread, 0 off, 1 waiting for the first frame, 2 counting.
  static int state = -1;
  static long counted;
  static time_t last;
  if (state < 0) state = getenv("ZORVANE_FPS") ? 1 : 0;
  if (!state) return;
  time_t now = time(nullptr);
  if (state == 1) {
    // The first frame only starts the clock and is not counted, so the first line printed can
    // cover less than a whole second.
    state = 2;
    last = now;
    counted = 0;
    return;
  }
  counted++;
  if (now != last) {
    fprintf(stderr, "[fps] %ld fps (frame=%d)\n", counted, snes_frame_counter);
    counted = 0;
    last = now;
  }
}

// ---------------------------------------------------------------------------
// Per-frame debug traces: JSON lines of the bytes that changed since the
// last frame (work RAM, APU RAM, S-DSP registers) and the raw S-DSP output.
// Each switch is read once; a file that cannot be opened turns its trace off.

struct ByteTrace {
  const char *env;
  int state;  // -1 unknown, 0 off, 1 on
  FILE *f;
  uint32_t frame;
  uint8_t *copy;
  size_t size;
};

static ByteTrace s_wram_trace = {"ZORVANE_WRAM_TRACE_FILE", -1, nullptr, 0, nullptr, 8192};
static ByteTrace s_apuram_trace = {"ZORVANE_APURAM_TRACE_FILE", -1, nullptr, 0, nullptr, 65536};
static ByteTrace s_dspreg_trace = {"ZORVANE_DSPREG_TRACE_FILE", -1, nullptr, 0, nullptr, 128};
static int s_dspout_state = -1;  // the raw output's switch, as a trace's

static bool trace_open(ByteTrace *t) {
  if (t->state < 0) {
    const char *path = getenv(t->env);
    // Set before opening, so a failed open is not tried again on each frame.
    t->state = 0;
    if (path && path[0]) {
      t->f = fopen(path, "a");
      t->copy = (uint8_t *)calloc(1, t->size);
      if (t->f && t->copy) t->state = 1;
    }
  }
  return t->state == 1;
}

static void trace_bytes(ByteTrace *t, const uint8_t *now) {
  if (!trace_open(t)) return;
  uint32_t f = ++t->frame;
  for (size_t i = 0; i < t->size; i++) {
    // The first frame writes every byte, with old as 0, to give a full starting picture; later
    // frames write just the differences.
    if (f == 1) {
      fprintf(t->f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", f, (unsigned)i, now[i]);
    } else if (now[i] != t->copy[i]) {
      fprintf(t->f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", f, (unsigned)i,
              t->copy[i], now[i]);
    }
    t->copy[i] = now[i];
  }
  if (f % 30 == 0) fflush(t->f);
}

static bool traces_on(void) {
  return s_wram_trace.state == 1 || s_apuram_trace.state == 1 || s_dspreg_trace.state == 1 || s_dspout_state == 1;
}

static void frame_traces(void) {
  trace_bytes(&s_wram_trace, g_ram);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu && trace_open(&s_apuram_trace)) trace_bytes(&s_apuram_trace, apu->aram);
  // Tested here as well as in trace_bytes so that the lock and the 128 register reads are skipped
  // while the trace is off.
  if (apu && trace_open(&s_dspreg_trace)) {
    uint8_t regs[128];
    RtlApuLock();
    for (int r = 0; r < 128; r++) regs[r] = dsp_read(apu->dsp, (uint8_t)r);
    RtlApuUnlock();
    trace_bytes(&s_dspreg_trace, regs);
  }
  int &out_state = s_dspout_state;
  static FILE *out;
  static bool out_first = true;
  static uint32_t out_last;
  if (out_state < 0) {
    const char *path = getenv("ZORVANE_DSPOUT");
    out_state = 0;
    if (path && path[0] && (out = fopen(path, "wb")) != nullptr) out_state = 1;
  }
  if (out_state == 1 && apu) {
    RtlApuLock();
    uint32_t now = dsp_output_ring_write(apu->dsp);
    // The first pass only notes the ring position. When more than kDspRingFrames frames were made
    // since the last pass, the oldest are already overwritten and the whole stretch is skipped.
    if (!out_first && now - out_last <= (uint32_t)kDspRingFrames) {
      for (uint32_t k = out_last; k != now; k++) fwrite(&apu->dsp->s.ring[(k % kDspRingFrames) * 2], 2, 2, out);
    }
    RtlApuUnlock();
    out_first = false;
    out_last = now;
  }
}

int RtlRunFrame(uint32_t input) {
  static bool first = true;
  cpu_read_map_check(&g_cpu);
  // A ROM pointer that left the cartridge's image is brought back to it, so
  // nothing reads a freed or stale image.
  if (g_snes && g_snes->cart->rom && g_rom != g_snes->cart->rom) {
    fprintf(stderr, "[rtl] g_rom no longer points at the cartridge's image; use RtlReplaceRom\n");
    g_rom = g_snes->cart->rom;
  }
  input = cancel_opposites(input);
  if (first) {
    first = false;
    // Read once, at the first frame, so a later RtlSetMultitap is not overruled.
    apply_multitap_env();
  }
  input = snes_mod_filter_inputs_c(input);
  // Bits 0-11 are pad 1 and bits 12-23 pad 2: 0x123456 gives p1=0x456 and p2=0x123.
  uint16_t p1 = (uint16_t)(input & 0xFFF), p2 = (uint16_t)((input >> 12) & 0xFFF);
  if (g_snes) {
    g_snes->pad1 = p1;
    g_snes->pad2 = p2;
  }
  joypad_set_pad(0, p1);
  joypad_set_pad(1, p2);
  rtl_apu_frame_begin(g_cpu.master);
  WatchdogFrameStart();
  // setjmp returns 0 when set and 1 after the watchdog's jump; then run_one_frame is not called
  // again, and the frame is still closed by the steps below, so the frame counter and the APU move
  // on.
  if (setjmp(g_watchdog_jmp) == 0) {
    if (g_rtl_game_info && g_rtl_game_info->run_one_frame) g_rtl_game_info->run_one_frame();
  }
  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  ppudma_frame_snapshot(snes_frame_counter);
  frame_traces();
  // Raised after the dump callback and the snapshot, which therefore get the number of the frame
  // just run.
  snes_frame_counter++;
  // The interlace field belongs to the emulated frame, not to its drawings:
  // a frame drawn twice (run-ahead's hidden and shown pictures) or not at
  // all keeps the alternation of the plain run.
  if (g_snes) ppu_advanceField(g_snes->ppu);
  // Run-ahead's hidden frames end as a plain frame does, so the frame they
  // show is the plain run's (their samples are rewound with them); only
  // the mods' tick belongs to real frames alone.
  rtl_apu_frame_end(g_cpu.master);
  if (!g_rtl_speculative_frame) snes_mod_runtime_frame_tick_c();
  fps_report();
  return 0;
}

// ---------------------------------------------------------------------------
// Pad API.

static uint16_t cancel_pad(uint16_t w) { return (uint16_t)(cancel_opposites(w) & 0xFFF); }

void RtlSetPadState(int pad, uint16_t word) {
  uint16_t w = cancel_pad(word);
  joypad_set_pad(pad, w);
  // Pads 0 and 1 are also kept in the machine's own words, as RtlRunFrame does. That function sets
  // both again from its input, so a state set here for them lasts until the next frame.
  if (g_snes && pad == 0) g_snes->pad1 = w;
  if (g_snes && pad == 1) g_snes->pad2 = w;
}
uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool on) { joypad_set_connected(pad, on); }
int RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool on) { joypad_set_multitap(port, on); }
int RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount(void) { return joypad_player_count(); }
