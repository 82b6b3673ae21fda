// Interpreter bridge: bus callbacks with cycle accounting, and the run loop.
//
// Time: each bus access of an instruction is charged by region (6, 8 or 12
// master cycles); the CPU cycles the interpreter reports beyond its bus
// accesses are internal cycles of 6 master cycles each. After every
// instruction the DRAM-refresh charge is applied and the machine's beam and
// the coprocessors are brought to the CPU's clock.
//
// Idle recognition: a state hash over the registers, the program counter and
// two epochs (bumped by every write and by every read of a volatile source
// such as $4212 or low work RAM) is kept in a 64-entry ring. A state seen
// three times within 256 steps cannot make progress without an interrupt, so
// the run stops there. A loop that polls a volatile register never repeats
// its state and runs on to the deadline.
#include "runtime/interp_bridge.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/rtl_audio_link.h"
#include "runtime/tier2_capture.h"
#include "runtime/write_log.h"
#include "runtime/zoveve_hw.h"

int g_interp_apu_driving;
uint64_t g_interp_bridge_write_epoch;

static int s_interp_bus_timing_active;
static uint32_t s_interp_bus_cycles;
static uint64_t s_interp_bus_master;
static uint64_t s_apu_pending_master;
static uint64_t s_interp_continuous_read_epoch;
static uint64_t s_interp_dynamic_progress_epoch;
static uint64_t s_apu_flushes, s_idle_stops, s_cap_stops;

struct DynSlot {
  uint32_t addr;
  uint8_t value;
  uint8_t valid;
};
static DynSlot s_bridge_dynamic_values[64];
// The last volatile word read of low work RAM the slots were brought up to:
// its address | value << 32, and the progress epoch after it (~0: none).
// Every change of a slot moves that epoch, so while it stands the same read
// again would change nothing. Whatever sets the slots or the epoch otherwise
// (a reset, a residue load) drops it.
static uint64_t s_dyn_last_read = ~0ull;
static uint64_t s_dyn_last_epoch;

static uint64_t s_lle_master_deadline;
static uint32_t s_lle_resume_pc24;
static int s_lle_wai_yield;
static int s_lle_quiescent_yield;
static int s_interp_bridge_depth;
static int s_interpret_all;
// Dormant scheduler paths: the scheduler depth, a pending yield unwind, the
// entry S of each nested run (for return_targets_owner), a scheduler wait.
static int s_in_lle_scheduler;
static int s_lle_unwind;
static uint16_t s_run_entry_s[64];
static struct {
  bool on;
  uint32_t flag24, wait_pc24;
  uint8_t value;
} s_sched_wait;
static int s_idle_detection = 1;
static long s_step_cap_override;

// ---------------------------------------------------------------------------
// Switches, read once.

static long env_long(const char *name, long def, int base) {
  const char *v = getenv(name);
  if (!v || !v[0]) return def;
  return strtol(v, nullptr, base);
}
static bool env_on(const char *name) {
  const char *v = getenv(name);
  return v && v[0] && v[0] != '0';
}
static long step_cap(void) {
  static long s = -1;
  if (s < 0) {
    s = env_long("ZORVANE_INTERP_STEP_CAP", 2000000, 10);
    if (s < 1000) s = 1000;
  }
  return s_step_cap_override > 0 ? s_step_cap_override : s;
}
static uint64_t apu_flush_threshold(void) {
  static long s = -2;
  if (s == -2) {
    s = env_long("ZORVANE_LLE_APU_FLUSH_THRESH", 1024, 0);
    if (s < 0) s = 0;
  }
  return (uint64_t)s;
}

// ---------------------------------------------------------------------------
// Beam sync of the run loop. A plain step only moves hPos with the clock, so
// masterClock - hPos stays put; while it does and no register was written,
// a step below the horizon the machine last reported is plain and is done
// here. Anything else goes to the machine, which then reports a new horizon.
//
// s_beam_until is the run loop's event horizon: the first master clock at
// which a step may no longer be plain for the beam, the DRAM refresh or the
// APU flush threshold. Below it a step only moves the clocks (see
// run_loop). Zero means "ask the machine": register writes, jumps of the
// clock and nested runs set it so.

static uint64_t s_beam_until;  // 0: ask the machine
static uint64_t s_beam_plain;  // the machine's horizon (0: the next step is not plain)
static uint64_t s_beam_base;   // masterClock - hPos when s_beam_plain was taken

static inline void beam_sync(Snes *snes, uint64_t now) {
  const uint64_t mc = snes->masterClock;
  if (s_beam_until && now > mc && now < s_beam_plain && mc - snes->hPos == s_beam_base) {
    snes->hPos = (uint16_t)(now - s_beam_base);
    snes->masterClock = now;
    return;
  }
  snes_sync_master_clock(snes, now);
  s_beam_base = snes->masterClock - snes->hPos;
  s_beam_plain = snes_plain_horizon(snes);
}

// After a step that took the full way (beam sync, refresh charge and APU
// check as written): the horizon below which the next steps are plain. A
// step from `now` to n is plain when
//   - n is below the machine's horizon,
//   - the refresh charge adds nothing: phase + (n - charged) <= 1363,
//   - the APU's pending cycles stay below the flush threshold:
//     pending + (n - now) < flush_at, unless the run books no flush at the
//     threshold at all (`apu_waits`, fixed while the chip stays held).
// Anything that resets the pending cycles or the refresh state early only
// makes this bound safe on the early side; whatever moves it later sets
// s_beam_until to zero.
static int s_horizon_override = -1;  // -1: ZORVANE_NO_EVENT_HORIZON decides
static uint64_t s_full_steps;
// The run loop's own loop for quiet deferred stretches (see run_loop).
static int s_quiet_loop_override = -1;  // -1: ZORVANE_NO_QUIET_LOOP decides
static uint64_t s_quiet_loop_steps;

static bool quiet_loop_on(void) {
  static const bool env_off = env_on("ZORVANE_NO_QUIET_LOOP");
  return s_quiet_loop_override >= 0 ? s_quiet_loop_override != 0 : !env_off;
}

static bool horizons_on(void) {
  static const bool env_off = env_on("ZORVANE_NO_EVENT_HORIZON");
  return s_horizon_override >= 0 ? s_horizon_override != 0 : !env_off;
}

static inline void horizon_update(uint64_t now, uint64_t flush_at, bool apu_waits) {
  if (__builtin_expect(!horizons_on(), 0)) {
    s_beam_until = 1;
    return;
  }
  uint64_t h = s_beam_plain;
  const uint64_t c = g_refresh_charged_upto;
  if (c == 0 || c > now || s_refresh_phase > 1363) {
    h = 0;
  } else if (c + 1364 - s_refresh_phase < h) {
    h = c + 1364 - s_refresh_phase;
  }
  const uint64_t pending = s_apu_pending_master;
  if (!apu_waits) {
    if (pending >= flush_at) {
      h = 0;
    } else if (now + (flush_at - pending) < h) {
      h = now + (flush_at - pending);
    }
  }
  s_beam_until = h ? h : 1;  // 1: the beam is known, but no step is plain
}

// Deferred clocks. A run of plain steps (run_loop on a board without a
// coprocessor) moves only cpu->master and leaves the rest where the first of
// them found it: the machine's beam (masterClock, hPos), the DRAM refresh
// charge, cpu->synced_master and the APU's pending cycles (as of
// s_apu_deferred_at). A plain step only moves each of them along with the
// clock (the beam to the new clock, the refresh phase and the pending count
// by the step's cycles), so any number of them compose to one such move to
// cpu->master. deferred_settle makes it; everything that may look at one of
// the values settles first: every bus access that leaves the fast page paths,
// the fast-forwards, hand-overs, the exits of the run and the state's
// readers. cpu->master itself is always current, so an access within a step
// sees the step's start as before.
static bool s_deferred;
static uint64_t s_apu_deferred_at;
static CpuState *s_deferred_cpu;
static uint64_t s_deferred_stretches;
static uint64_t s_spun_rounds;  // spin rounds taken at once (spin_rounds, poll_rounds)
// Counts the starts of deferred stretches and the limits they went on past
// (stretch_goes_on): a plain step of one stretch, with no limit between, is
// one whose count is the same.
static uint64_t s_stretch_serial = 1;

// The last read of $4210 or $4211 within a step (status_flag_read8): the
// instruction's address | opcode << 24 | value << 32, the clocks and the
// instruction count at the step's start, and the stretch it ran in (0:
// none). A wait loop of that read and a branch back to it is taken in
// rounds (poll_rounds) when its last round was a plain one.
static struct StatusPoll {
  uint64_t at;
  uint64_t master, cycles, insns, stretch;
} s_poll;

// The last byte read of a sound port within a deferred stretch
// (apu_port_read8): the instruction's address, the port's full address and
// the value, the clocks and the instruction count at the step's start, and
// the stretch. A short loop that polls the port is taken in rounds
// (port_poll_rounds) while the port keeps that value.
static struct PortPoll {
  uint32_t pc, addr;
  uint8_t value;
  uint64_t master, cycles, insns, stretch;
} s_port_poll = {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0};
// The master clocks and cycles of a plain round of the port poll last taken
// in rounds (the addresses of its read and its branch, 0xFFFFFFFF: none; the
// FastROM setting and the emulation flag it ran with). The loop's length and
// these fix them: a round before that met a limit of its stretch (a refresh
// stall) does not change the next one's.
static struct PortRound {
  uint32_t pc, branch;
  bool memsel;
  uint8_t e;
  uint64_t master, cycles;
} s_port_round = {0xFFFFFFFFu, 0, false, 0, 0, 0};
// A port read's flush that port_poll_rounds ran ahead of the step that
// reads (the step's start + 1; 0: none), and what it returned.
static uint64_t s_port_flushed_at;
static bool s_port_flushed_synced;

static inline void deferred_settle_inline(void) {
  const uint64_t now = s_deferred_cpu->master;
  s_deferred = false;
  s_refresh_phase += now - g_refresh_charged_upto;
  g_refresh_charged_upto = now;
  s_deferred_cpu->synced_master = now;
  g_snes->hPos = (uint16_t)(now - s_beam_base);
  g_snes->masterClock = now;
  s_apu_pending_master += now - s_apu_deferred_at;
}

__attribute__((noinline)) static void deferred_settle_now(void) { deferred_settle_inline(); }

static inline void deferred_settle(void) {
  if (__builtin_expect(s_deferred, 0)) deferred_settle_now();
}

// Only the pending APU cycles, for the flushes within a deferred stretch.
static inline void deferred_settle_apu(const CpuState *cpu) {
  if (s_deferred) {
    s_apu_pending_master += cpu->master - s_apu_deferred_at;
    s_apu_deferred_at = cpu->master;
  }
}

// ---------------------------------------------------------------------------
// Bus callbacks.

static inline uint32_t region_speed(uint32_t a) {
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t off = (uint16_t)a;
  if (bank & 0x40) return (bank & 0x80) && g_memsel ? 6 : 8;
  if (off >= 0x8000) return (bank & 0x80) && g_memsel ? 6 : 8;
  if (off < 0x2000) return 8;
  if (off < 0x4000) return 6;
  if (off < 0x4200) return 12;
  if (off < 0x6000) return 6;
  return 8;
}
uint8_t bridge_bus_read(void *user, uint32_t a);
static inline void charge(uint32_t a) {
  s_interp_bus_cycles++;
  s_interp_bus_master += region_speed(a);
}
static inline bool io_bank(uint32_t a) { return !((a >> 16) & 0x40); }
// On an SA-1 board the second CPU changes its registers, I-RAM and BW-RAM
// at any time: reads of them are volatile sources.
static inline bool sa1_cart(void) { return g_snes && g_snes->cart && g_snes->cart->type == kCartSa1; }
static inline bool is_volatile(uint32_t a) {
  uint16_t off = (uint16_t)a;
  if (io_bank(a))
    return off < 0x2000 || (off >= 0x2134 && off <= 0x217F) || (off >= 0x3000 && off <= 0x32FF) || off == 0x4016 ||
           off == 0x4017 || off == 0x4212 ||
           (((off >= 0x2200 && off <= 0x23FF) || (off >= 0x3000 && off <= 0x37FF) || (off >= 0x6000 && off <= 0x7FFF)) && sa1_cart());
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && (cart->type == kCartSdd1 || (cart->type == kCartSa1 && (a >> 16) >= 0x40 && (a >> 16) <= 0x4F));
}
static inline bool is_apu_port(uint32_t a) {
  uint16_t off = (uint16_t)a;
  return io_bank(a) && off >= 0x2140 && off <= 0x217F;
}
static inline void dyn_update(uint32_t a, uint8_t v) {
  DynSlot *s = &s_bridge_dynamic_values[(a ^ a >> 8 ^ a >> 16) & 63];
  if (!s->valid || s->addr != a || s->value != v) {
    s_interp_dynamic_progress_epoch++;
    s->addr = a;
    s->value = v;
    s->valid = 1;
  }
}
// A word read of low work RAM as the last note of one (see s_dyn_last_read).
static inline uint64_t dyn_word_read(uint32_t lo, uint16_t w) { return lo | (uint64_t)w << 32; }
static inline bool dyn_read_repeats(uint64_t read) {
  return read == s_dyn_last_read && s_interp_dynamic_progress_epoch == s_dyn_last_epoch;
}

static uint8_t apu_port_read8(CpuState *cpu, uint32_t a);

// What every status read of the bridge does besides the register's own
// read: the bus note and the pacing estimate first, then the floating bits
// from the bus, which keeps the value.
static inline void status_note(uint32_t a) {
  if (g_snes->cart) g_snes->cart->lastBusAddress = a & 0xFFFFFF;
  g_main_cpu_cycles_estimate += 256;
}
static inline uint8_t status_value(CpuState *cpu, uint32_t a, uint8_t driven) {
  const uint8_t v = StatusWithFloatingBits((uint16_t)a, driven, cpu->open_bus);
  cpu->open_bus = v;
  return v;
}

// A byte read of $4210-$4212 of an I/O bank with a machine, as cpu_read8
// takes it for these addresses: the bus note, the pacing estimate, the
// machine's register read with the floating bits from the bus.
static inline uint8_t status_read8(CpuState *cpu, uint32_t a) {
  status_note(a);
  return status_value(cpu, a, snes_readReg(g_snes, (uint16_t)a));
}

// $4210 or $4211 of an I/O bank with a machine, read within a step, as
// status_read8 takes it. Neither register looks at the beam's position,
// the clocks or the page map, so within a deferred stretch nothing is
// brought up to date first (bus_read_slow's settling is for the others),
// and the map stays as it is.
__attribute__((always_inline)) static inline uint8_t status_flag_read8(CpuState *cpu, uint32_t a) {
  s_interp_bus_cycles++;
  s_interp_bus_master += 6;
  status_note(a);
  const uint8_t v = status_value(cpu, a, (a & 1) ? snes_read_timeup(g_snes) : snes_read_rdnmi(g_snes));
  s_poll = StatusPoll{(uint64_t)v << 32 | (uint32_t)g_interp816_last_opcode << 24 | (g_interp816_cur_pc & 0xFFFFFF),
                      cpu->master, cpu->cycles, s_interp816_insns, s_deferred ? s_stretch_serial : 0};
  return v;
}

// Everything but a plain-memory page: low work RAM (volatile), registers,
// SRAM, coprocessor windows and unmapped space. Kept out of line so the fast
// path stays a leaf without a stack frame.
__attribute__((always_inline)) static inline uint8_t bus_read_slow_body(CpuState *cpu, uint32_t a, const uint8_t *p) {
  if (p) {  // a low work-RAM page: plain memory, but a volatile source
    s_interp_continuous_read_epoch++;
    dyn_update(a, p[a & 0xFFF]);
    return p[a & 0xFFF];
  }
  if (g_cpu_read_map_gen != g_cart_map_generation) {
    cpu_read_map_build(cpu);
    return bridge_bus_read(cpu, a);
  }
  if (io_bank(a) && (uint16_t)((uint16_t)a - 0x4210) < 3 && g_snes) {
    // The status registers, polled in the waits for the beam: charged as
    // $4200-$5FFF are (6 master cycles); of them only $4212 is a volatile
    // source.
    s_interp_bus_cycles++;
    s_interp_bus_master += 6;
    const bool vol = (uint16_t)a == 0x4212;
    if (vol) s_interp_continuous_read_epoch++;
    const uint8_t v = status_read8(cpu, a);
    if (vol) dyn_update(a, v);
    return v;
  }
  charge(a);
  if (!is_volatile(a)) return cpu_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a);
  s_interp_continuous_read_epoch++;
  uint8_t v = is_apu_port(a) ? apu_port_read8(cpu, a) : cpu_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a);
  dyn_update(a, v);
  return v;
}

// Within a deferred stretch (see deferred_settle) a read looks at the beam
// and the pending APU cycles, never at the refresh charge or synced_master:
// the first two are brought to the step's start, the others stay deferred.
// A read moves neither the clock nor the beam (the H/V latch syncs the beam
// to the step's start, where it already is) nor the horizon, so the stretch
// goes on after it as the plain step that follows would.
__attribute__((noinline)) static uint8_t bus_read_slow(CpuState *cpu, uint32_t a, const uint8_t *p) {
  if (__builtin_expect(s_deferred, 0)) {
    g_snes->hPos = (uint16_t)(cpu->master - s_beam_base);
    g_snes->masterClock = cpu->master;
    deferred_settle_apu(cpu);
  }
  return bus_read_slow_body(cpu, a, p);
}

// What the bridge's own copy of the interpreter's handlers (below) reads the
// page map with during a step: the map is brought up to date before every
// step and after every access that leaves the fast paths (a register, a chip
// or the sound unit may remap the cartridge or switch FastROM), so a fast
// access within the step needs no look at the mapping generation, and the
// speed row of the present FastROM setting is picked once.
static const uint8_t *s_step_speed = g_cpu_read_page_speed[0];
static bool s_step_memsel;

__attribute__((noinline)) static void step_speed_pick(void) {
  s_step_memsel = g_memsel;
  s_step_speed = g_cpu_read_page_speed[s_step_memsel];
}

static inline void step_bus_refresh(CpuState *cpu) {
  if (__builtin_expect(g_cpu_read_map_gen != g_cart_map_generation, 0)) cpu_read_map_build(cpu);
  if (__builtin_expect(g_memsel != s_step_memsel, 0)) step_speed_pick();
}

// What the handlers' reads and writes do off the page map's fast paths, out
// of line: a handler's fast path then needs no registers saved.
__attribute__((noinline)) static void low_ram_byte_noted(uint32_t a, uint8_t v) {
  s_interp_continuous_read_epoch++;
  dyn_update(a, v);
}
__attribute__((noinline)) static uint8_t bus_read_step_slow(CpuState *cpu, uint32_t a);
__attribute__((noinline)) static void bus_write_step_slow(CpuState *cpu, uint32_t a, uint8_t v);
__attribute__((noinline)) static void stage_hook_step(CpuState *cpu, uint16_t off);

// The page-map hit, inlined into the handlers and into the callback.
// IN_STEP: called from the bridge's handlers, with the map kept current as
// above; otherwise the map's generation is checked here.
template <bool IN_STEP>
__attribute__((always_inline)) static inline uint8_t bus_read(CpuState *cpu, uint32_t a) {
  const uint8_t *p = g_cpu_read_page[a >> 12];
  if (__builtin_expect(p != nullptr && (IN_STEP || g_cpu_read_map_gen == g_cart_map_generation), 1)) {
    s_interp_bus_cycles++;
    s_interp_bus_master += IN_STEP ? s_step_speed[a >> 12] : g_cpu_read_page_speed[g_memsel][a >> 12];
    uint8_t v = p[a & 0xFFF];
    *g_cpu_bus_note = a;  // a page entry exists only with a cartridge
    cpu->open_bus = v;
    if (__builtin_expect(!(io_bank(a) && (a & 0xFFFF) < 0x2000), 1)) return v;
    // Low work RAM: plain memory, but a volatile source.
    if (IN_STEP) {
      low_ram_byte_noted(a, v);
    } else {
      s_interp_continuous_read_epoch++;
      dyn_update(a, v);
    }
    return v;
  }
  if (IN_STEP) return bus_read_step_slow(cpu, a);
  return bus_read_slow(cpu, a, nullptr);
}

static uint8_t bus_read_step_slow(CpuState *cpu, uint32_t a) {
  if ((a & 0x40FFFE) == 0x4210 && g_snes) return status_flag_read8(cpu, a);
  uint8_t v = bus_read_slow(cpu, a, nullptr);
  step_bus_refresh(cpu);
  return v;
}

uint8_t bridge_bus_read(void *user, uint32_t a) { return bus_read<false>((CpuState *)user, a); }

static inline bool word_window(uint32_t lo, uint32_t hi) {
  uint16_t off = (uint16_t)lo;
  return hi == lo + 1 && io_bank(lo) && off >= 0x2000 && off <= 0x5FFE;
}

// The word hooks decline everything outside the register window before any
// register is saved: most word accesses are plain memory.
__attribute__((noinline)) static void read_word_window(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *out);

static inline bool bus_read_word(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *out) {
  if (__builtin_expect(!word_window(lo, hi), 1)) return false;
  read_word_window(cpu, lo, hi, out);
  return true;
}
bool bridge_bus_read_word(void *user, uint32_t lo, uint32_t hi, uint16_t *out) {
  return bus_read_word((CpuState *)user, lo, hi, out);
}

static void read_word_window(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *out) {
  deferred_settle();
  charge(lo);
  charge(hi);
  bool vlo = is_volatile(lo), vhi = is_volatile(hi);
  if (vlo) s_interp_continuous_read_epoch++;
  if (vhi) s_interp_continuous_read_epoch++;
  if ((is_apu_port(lo) || is_apu_port(hi)) && s_apu_pending_master) bridge_apu_flush(cpu);
  uint16_t w = cpu_read16(cpu, (uint8_t)(lo >> 16), (uint16_t)lo);
  if (vlo) dyn_update(lo, (uint8_t)w);
  if (vhi) dyn_update(hi, (uint8_t)(w >> 8));
  *out = w;
}

static inline void apu_sync_after_write(void) {
  if (g_snes && g_snes->apu) {
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
  }
}

// Registers, the sound ports, battery RAM, coprocessor windows and unmapped
// space; also work RAM while the page map (and with it the bus-note target)
// is out of date.
__attribute__((noinline)) static void bus_write_slow(CpuState *cpu, uint32_t a, uint8_t v) {
  deferred_settle();
  if (io_bank(a) && (uint16_t)(a - 0x2000) < 0x4000) s_beam_until = 0;  // may move an IRQ position
  charge(a);
  g_interp_bridge_write_epoch++;
  if (!is_apu_port(a)) {
    cpu_write8(cpu, (uint8_t)(a >> 16), (uint16_t)a, v);
    return;
  }
  if (s_apu_pending_master) bridge_apu_flush(cpu);
  cpu_write8(cpu, (uint8_t)(a >> 16), (uint16_t)a, v);
  apu_sync_after_write();
}

template <bool IN_STEP>
__attribute__((always_inline)) static inline void bus_write(CpuState *cpu, uint32_t a, uint8_t v) {
  const uint8_t bank = (uint8_t)(a >> 16);
  const uint16_t off = (uint16_t)a;
  // Work RAM (8 master cycles), as cpu_write8 stores it, while the page map
  // (and with it the bus-note target) is current.
  if ((bank == 0x7E || bank == 0x7F || (io_bank(a) && off < 0x2000)) &&
      __builtin_expect(IN_STEP || g_cpu_read_map_gen == g_cart_map_generation, 1)) {
    s_interp_bus_cycles++;
    s_interp_bus_master += 8;
    g_interp_bridge_write_epoch++;
    *g_cpu_bus_note = a;
    cpu->open_bus = v;
    if (bank == 0x7F) {
      cpu->ram[0x10000 | off] = v;
      cpu_mark_wram(0x10000 | off);
      return;
    }
    cpu->ram[off] = v;
    cpu_mark_wram(off);
    if (__builtin_expect(g_cpu_stage_hook != nullptr, 0) && off >= 0x1E72 && off <= 0x1E79) {
      if (IN_STEP) {
        stage_hook_step(cpu, off);
      } else {
        deferred_settle();
        g_cpu_stage_hook(off, g_interp816_cur_pc, off - 0x1E72);
      }
    }
    return;
  }
  if (IN_STEP) {
    bus_write_step_slow(cpu, a, v);
    return;
  }
  bus_write_slow(cpu, a, v);
}

static void stage_hook_step(CpuState *cpu, uint16_t off) {
  deferred_settle();
  g_cpu_stage_hook(off, g_interp816_cur_pc, off - 0x1E72);
  step_bus_refresh(cpu);
}

static void bus_write_step_slow(CpuState *cpu, uint32_t a, uint8_t v) {
  bus_write_slow(cpu, a, v);
  step_bus_refresh(cpu);
}

void bridge_bus_write(void *user, uint32_t a, uint8_t v) { bus_write<false>((CpuState *)user, a, v); }

__attribute__((noinline)) static void write_word_window(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v);

static inline bool bus_write_word(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  if (__builtin_expect(reversed || !word_window(lo, hi), 1)) return false;
  write_word_window(cpu, lo, hi, v);
  return true;
}
bool bridge_bus_write_word(void *user, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  return bus_write_word((CpuState *)user, lo, hi, v, reversed);
}

static void write_word_window(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v) {
  deferred_settle();
  s_beam_until = 0;
  charge(lo);
  charge(hi);
  g_interp_bridge_write_epoch++;
  bool apu = is_apu_port(lo) || is_apu_port(hi);
  if (apu && s_apu_pending_master) bridge_apu_flush(cpu);
  cpu_write16(cpu, (uint8_t)(lo >> 16), (uint16_t)lo, v);
  if (apu) apu_sync_after_write();
}

// ---------------------------------------------------------------------------
// The interpreter's handlers over this bus: the same handlers as the callback
// bus's, with every access inlined. A traced run keeps the callbacks (its
// write hooks log), and so does a run with the interpreter's diagnostics on.

namespace {
namespace core {
__attribute__((always_inline)) inline uint8_t rd8(Interp816 *c, uint32_t a) {
  return bus_read<true>((CpuState *)c->user, a);
}
__attribute__((always_inline)) inline void wr8(Interp816 *c, uint32_t a, uint8_t v) {
  bus_write<true>((CpuState *)c->user, a, v);
}
// n bytes (2 or 3) of plain memory from a on, on one page, read at once:
// the same charges, bus note and open-bus byte as n byte reads in a row.
// Low work RAM (a volatile source), a page edge between the bytes or a page
// without memory leave them to the byte reads.
__attribute__((always_inline)) inline bool bus_read_run(Interp816 *c, uint32_t a, uint32_t n, uint32_t *out) {
  const uint8_t *p = g_cpu_read_page[a >> 12];
  const uint32_t off = a & 0xFFF;
  if (p == nullptr || off > 0x1000 - n || (io_bank(a) && (a & 0xFFFF) < 0x2000)) return false;
  s_interp_bus_cycles += n;
  s_interp_bus_master += n * s_step_speed[a >> 12];
  uint32_t v = p[off] | (uint32_t)p[off + 1] << 8;
  if (n == 3) v |= (uint32_t)p[off + 2] << 16;
  *g_cpu_bus_note = a + n - 1;
  ((CpuState *)c->user)->open_bus = p[off + n - 1];
  *out = v;
  return true;
}
// A word within one page of plain memory: both byte reads booked at once
// (nothing can look between them), the low byte's first. The register
// window has no page, so such a word is never a register access.
// The two notes of a word of low work RAM (lo not at a page's end), out of
// line; the same read as the last one with no slot changed since is left
// out before the call.
__attribute__((noinline)) void low_ram_word_noted(uint32_t lo, uint16_t w) {
  dyn_update(lo, (uint8_t)w);
  dyn_update(lo + 1, (uint8_t)(w >> 8));
  // Two bytes that shared a slot would take it from each other every time:
  // within a 256-byte row the slots differ (the hash keeps the low bits).
  if ((lo & 0xFF) == 0xFF) return;
  s_dyn_last_read = dyn_word_read(lo, w);
  s_dyn_last_epoch = s_interp_dynamic_progress_epoch;
}
// hi is lo + 1 (the handlers' word contract: lo does not end a page).
__attribute__((always_inline)) inline bool page_word_read(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *out) {
  const uint8_t *p = g_cpu_read_page[lo >> 12];
  if (__builtin_expect(p == nullptr || (lo & 0xFFF) == 0xFFF, 0)) return false;
  uint16_t w;
  memcpy(&w, p + (lo & 0xFFF), sizeof(w));  // low byte first (a little-endian host)
  const uint8_t vh = (uint8_t)(w >> 8);
  s_interp_bus_cycles += 2;
  s_interp_bus_master += 2u * s_step_speed[lo >> 12];
  *g_cpu_bus_note = hi;
  cpu->open_bus = vh;
  if (__builtin_expect((lo & 0x40E000) == 0, 0)) {  // two volatile reads
    s_interp_continuous_read_epoch += 2;
    if (!dyn_read_repeats(dyn_word_read(lo, w))) low_ram_word_noted(lo, w);
  }
  *out = w;
  return true;
}
// A word of work RAM, as the two byte writes would leave it (low byte first,
// or high byte first when reversed). With a stage hook the bytes go one by
// one, so the hook sees each.
__attribute__((always_inline)) inline bool ram_word_write(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v,
                                                          bool reversed) {
  const uint8_t bank = (uint8_t)(lo >> 16);
  const uint16_t off = (uint16_t)lo;
  // Neither form ends a bank, so hi is lo + 1 (the handlers' word contract).
  const bool ram = (bank & 0xFE) == 0x7E ? off != 0xFFFF : io_bank(lo) && off < 0x1FFF;
  if (__builtin_expect(!ram || g_cpu_stage_hook != nullptr, 0)) return false;
  s_interp_bus_cycles += 2;
  s_interp_bus_master += 16;
  g_interp_bridge_write_epoch += 2;
  const uint32_t at = (bank == 0x7F ? 0x10000u : 0u) + off;  // at most $1FFFE
  uint8_t *m = cpu->ram + at;
  uint8_t *dirty = g_wram_dirty;  // taken before the stores, which may alias it
  m[0] = (uint8_t)v;
  m[1] = (uint8_t)(v >> 8);
  dirty[at >> 8] = 1;  // cpu_mark_wram of both bytes
  dirty[(at + 1) >> 8] = 1;
  *g_cpu_bus_note = reversed ? lo : hi;
  cpu->open_bus = reversed ? (uint8_t)v : (uint8_t)(v >> 8);
  return true;
}
// A word off the fast paths: a register word, or the two byte accesses
// (low byte first; a reversed write high byte first). Out of line, and
// always taken whole here.
__attribute__((noinline)) uint16_t word_read_rest(Interp816 *c, uint32_t lo, uint32_t hi) {
  CpuState *cpu = (CpuState *)c->user;
  uint16_t w;
  if (bus_read_word(cpu, lo, hi, &w)) {
    step_bus_refresh(cpu);
    return w;
  }
  const uint8_t l = rd8(c, lo);
  return (uint16_t)(l | rd8(c, hi) << 8);
}
__attribute__((noinline)) void word_write_rest(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  CpuState *cpu = (CpuState *)c->user;
  if (bus_write_word(cpu, lo, hi, v, reversed)) {
    step_bus_refresh(cpu);
    return;
  }
  if (reversed) {
    wr8(c, hi, (uint8_t)(v >> 8));
    wr8(c, lo, (uint8_t)v);
  } else {
    wr8(c, lo, (uint8_t)v);
    wr8(c, hi, (uint8_t)(v >> 8));
  }
}
__attribute__((always_inline)) inline bool bus_read16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t *out) {
  if (__builtin_expect(page_word_read((CpuState *)c->user, lo, hi, out), 1)) return true;
  *out = word_read_rest(c, lo, hi);
  return true;
}
__attribute__((always_inline)) inline bool bus_write16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t v,
                                                       bool reversed) {
  if (__builtin_expect(ram_word_write((CpuState *)c->user, lo, hi, v, reversed), 1)) return true;
  word_write_rest(c, lo, hi, v, reversed);
  return true;
}
// The stack's words: only the plain-memory forms above (a pushed or pulled
// word is two byte accesses, never a register word).
__attribute__((always_inline)) inline bool stack_read16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t *out) {
  return page_word_read((CpuState *)c->user, lo, hi, out);
}
__attribute__((always_inline)) inline bool stack_write16(Interp816 *c, uint32_t lo, uint32_t hi, uint16_t v) {
  return ram_word_write((CpuState *)c->user, lo, hi, v, true);
}
#define ZV_STACK_WORDS
#include "runtime/interp816_ops.inc"
}  // namespace core

// The same handlers once more for an instruction whose code bytes all lie in
// one page of plain memory (ROM or work RAM above the low 8 KiB, which is a
// volatile source): the opcode fetch books all of them at once, and the
// handlers take their operand bytes straight from the page. The page is the
// step's: a handler reads its code bytes before its first other access, so
// nothing can run in between that steps the CPU.
const uint8_t *s_code_page;
// The longest instruction fits in the page from its opcode on, so its bytes
// are in a row from any of them.
__attribute__((always_inline)) inline const uint8_t *code_at(Interp816 *, uint16_t pc) {
  return s_code_page + (pc & 0xFFF);
}
// The high byte of a 16-bit immediate, the one code byte the opcode does not
// book: it lies in the step's page, which is plain memory outside low work
// RAM, so its read is the page hit of bus_read without a look at the map.
__attribute__((always_inline)) inline void code_booked8(Interp816 *c, uint16_t pc, uint8_t v) {
  const uint32_t a = (uint32_t)c->pb << 16 | pc;
  s_interp_bus_cycles++;
  s_interp_bus_master += s_step_speed[a >> 12];
  *g_cpu_bus_note = a;
  ((CpuState *)c->user)->open_bus = v;
}
__attribute__((always_inline)) inline uint8_t fetch_instruction(Interp816 *c, uint32_t pc24) {
  const uint8_t *p = s_code_page;
  const uint32_t off = pc24 & 0xFFF;
  const uint8_t op = p[off];
  const uint32_t n = codeBytesPerOpcode[op];
  s_interp_bus_cycles = n;
  s_interp_bus_master = n * s_step_speed[pc24 >> 12];
  *g_cpu_bus_note = pc24 + n - 1;
  ((CpuState *)c->user)->open_bus = p[off + n - 1];
  return op;
}
__attribute__((always_inline)) inline void step_books_clear() {
  s_interp_bus_cycles = 0;
  s_interp_bus_master = 0;
}
// Room for the longest instruction (four bytes) before the page ends, and
// not low work RAM: a register bank's pages below $2000 (the map has no
// page in its register window, or the fast reads would bypass the registers).
__attribute__((always_inline)) inline bool code_in_page(uint32_t pc24, const uint8_t *p) {
  return p != nullptr && (pc24 & 0xFFF) < 0xFFD && (pc24 & 0x40E000) != 0;
}
namespace inpage {
using core::bus_read16;
using core::bus_write16;
using core::rd8;
using core::stack_read16;
using core::stack_write16;
using core::wr8;
#define ZV_CODE_IN_PAGE
#include "runtime/interp816_ops.inc"
#undef ZV_CODE_IN_PAGE
#undef ZV_STACK_WORDS
}  // namespace inpage
}  // namespace

// pc24: r's bank and program counter, as the run loop has them at hand.
// The step's bus bookings start from nothing (the in-page step's fetch
// sets them).
// DIAG false: the diagnostics switches are known to be off.
template <bool DIAG = true>
__attribute__((always_inline)) static inline int bridge_step(Interp816 *r, uint32_t pc24) {
  if (DIAG && __builtin_expect(g_interp816_diag_on, 0)) {
    step_books_clear();
    return interp816_runOpcode(r);
  }
  step_bus_refresh((CpuState *)r->user);
  const uint8_t *p = g_cpu_read_page[pc24 >> 12];
  if (__builtin_expect(code_in_page(pc24, p), 1)) {
    s_code_page = p;
    return inpage::run_step_at<inpage::PlainStep>(r, pc24);
  }
  step_books_clear();
  return core::run_step_at<core::PlainStep>(r, pc24);
}

// APU cycles of catch-ups that were booked but not yet run (see
// apu_flush_in_run). Nothing can see the sound unit between two of its
// accesses, so the cycles run in one batch just before the next access: a
// port read or write (the catch-up hooks run them first), a real flush, or
// the end of the run. They always run in the order they were booked.
static uint64_t s_apu_owed;
// Catch-ups booked, for the machine's counters (noted with the cycles when
// they run).
static uint64_t s_apu_owed_calls;
// Set per run: boards with a running coprocessor keep every catch-up eager.
static bool s_apu_defer_ok;

uint64_t bridge_apu_pending_master(void) {
  deferred_settle();
  return s_apu_pending_master;
}

// The owed cycles and `more` (a catch-up's own, booked after them) in one
// run; the APU runs n cycles in one call exactly as in several. LOCKED: the
// caller holds the audio lock.
template <bool LOCKED = false>
static void run_owed_and(uint64_t more) {
  uint64_t n = more;
  if (s_apu_owed_calls) {
    n += s_apu_owed;
    snes_catchup_note(s_apu_owed_calls, s_apu_owed);
    s_apu_owed = s_apu_owed_calls = 0;
  }
  if (!n || !g_snes || !g_snes->apu) return;
  if (!LOCKED) RtlApuLock();
  apu_runCycles(g_snes->apu, n);
  if (!LOCKED) RtlApuUnlock();
}

void bridge_apu_run_owed(void) {
  if (s_apu_owed_calls) run_owed_and(0);
}

// An SA-1 board keeps the sound unit on the frame's timeline whenever there
// is one (see bridge_apu_flush), so its catch-ups are never booked then.
static inline bool sa1_board(void) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->type == kCartSa1 && cart->sa1;
}

// snes_catchupApu's bookkeeping on the debt for `pending` master cycles:
// the whole APU cycles the catch-up runs. pending stays far below 2^63: the
// signed conversion gives the same value without the unsigned one's extra
// branch.
static inline uint32_t apu_debt_take(Snes *snes, uint64_t pending) {
  snes->apuDebt += (double)(int64_t)pending * 0.0478162566318193;
  return snes_apu_debt_take(&snes->apuDebt);
}

// The flush with the audio lock held; true when it left the APU at the
// CPU's moment on the frame's timeline.
static bool apu_flush_locked(CpuState *cpu) {
  uint64_t pending = s_apu_pending_master;
  s_apu_pending_master = 0;
  s_apu_flushes++;
  if (!g_snes || !g_snes->apu) return false;
  bool timeline = g_apu_frame_time_valid && (sa1_board() || (g_extended_frame_timing && g_snes->apu->anchor_valid));
  if (timeline) {
    bridge_apu_run_owed();
    g_apu_last_sync_master = cpu->master;
  } else {
    // The owed cycles, then the catch-up's own from the debt (counted with
    // the owed ones).
    const uint32_t c = apu_debt_take(g_snes, pending);
    g_apu_last_sync_master = cpu->master;
    s_apu_owed += c;
    s_apu_owed_calls++;
    run_owed_and<true>(0);
  }
  return rtl_sync_apu_to_cpu_at_locked();
}

void bridge_apu_flush(CpuState *cpu) {
  RtlApuLock();
  apu_flush_locked(cpu);
  RtlApuUnlock();
}

// A port read's flush of the booked cycles, with the audio lock held; true
// when it left the APU at the CPU. A flush port_poll_rounds already ran for
// this read (at this clock, nothing booked since) is not run again.
static inline bool port_flush_locked(CpuState *cpu) {
  if (__builtin_expect(s_port_flushed_at != 0, 0)) {
    const bool done = s_port_flushed_at == cpu->master + 1 && !s_apu_pending_master;
    s_port_flushed_at = 0;
    if (done) return s_port_flushed_synced;
  }
  return s_apu_pending_master && apu_flush_locked(cpu);
}

// The register path of a port read after the flush, as cpu_read8 takes it
// for these addresses (the bus note, the pacing estimates, the B bus read),
// with the audio lock held.
static inline uint8_t port_read_locked(CpuState *cpu, Snes *snes, uint32_t a, bool synced) {
  if (snes->cart) snes->cart->lastBusAddress = a & 0xFFFFFF;
  g_main_cpu_cycles_estimate += 256;
  g_apu_pace_cycles_estimate += 256;
  const uint8_t v = snes_readApuPortLocked(snes, (uint8_t)a, synced);
  cpu->open_bus = v;
  return v;
}

// A byte read of a sound port ($2140-$217F of an I/O bank). The booked
// cycles are flushed and the register path is taken as cpu_read8 takes it
// for these addresses (the bus note, the pacing estimates, the B bus read),
// all under one hold of the audio lock. A flush that left the APU at the CPU
// spares the port read its own catch-up.
__attribute__((noinline)) static uint8_t apu_port_read8(CpuState *cpu, uint32_t a) {
  Snes *const snes = g_snes;
  if (!snes) {
    if (s_apu_pending_master) bridge_apu_flush(cpu);
    return cpu_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a);
  }
  RtlApuLock();
  const uint8_t v = port_read_locked(cpu, snes, a, port_flush_locked(cpu));
  RtlApuUnlock();
  if (s_deferred)
    s_port_poll = PortPoll{g_interp816_cur_pc, a & 0xFFFFFF, v, cpu->master, cpu->cycles, s_interp816_insns,
                           s_stretch_serial};
  return v;
}

// The flushes of the run loop (pacing and after a write). On the debt path
// they only book the cycles the catch-up would run; the same arithmetic in
// the same order keeps the APU's cycle sequence identical to running them
// at once. A catch-up that would also move the APU along its port timeline
// runs for real.
// COPROC false: a board without a coprocessor (never an SA-1 board).
// `pending` is the cycles to book (s_apu_pending_master, or that plus a
// deferred stretch's share the caller took without storing it).
template <bool COPROC>
static inline void apu_book_in_run(CpuState *cpu, uint64_t pending) {
  Snes *const snes = g_snes;
  Apu *const apu = snes ? snes->apu : nullptr;
  const bool timeline = g_apu_frame_time_valid;
  // Without a coprocessor a run always defers and drives the sound unit
  // (run_loop and interp_bridge_run_ex2 set both for the whole run).
  if ((COPROC && (!s_apu_defer_ok || !g_interp_apu_driving)) || !apu ||
      (timeline && ((g_extended_frame_timing && apu->anchor_valid) || (COPROC && sa1_board())))) {
    s_apu_pending_master = pending;
    bridge_apu_flush(cpu);
    return;
  }
  s_apu_pending_master = 0;
  s_apu_flushes++;
  g_apu_last_sync_master = cpu->master;
  s_apu_owed += apu_debt_take(snes, pending);
  // One catch-up booked; without the frame's timeline also the sync's own,
  // which runs nothing (the debt is below one cycle now, or not a number)
  // and leaves the debt as it is.
  s_apu_owed_calls += timeline ? 1 : 2;
  if (timeline && apu->anchor_valid && !rtl_sync_apu_idle_after(s_apu_owed)) {
    RtlApuLock();
    bridge_apu_run_owed();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
  }
}

template <bool COPROC>
static inline void apu_flush_in_run(CpuState *cpu) {
  apu_book_in_run<COPROC>(cpu, s_apu_pending_master);
}

void sync_interp_to_cpu(const Interp816 *r, CpuState *cpu) {
  cpu->A = r->a;
  cpu->X = r->x;
  cpu->Y = r->y;
  cpu->S = r->sp;
  cpu->D = r->dp;
  cpu->DB = r->db;
  cpu->PB = r->pb;
  cpu->C = r->c;
  cpu->Z = r->z;
  cpu->V = r->v;
  cpu->N = r->n;
  cpu->I = r->i;
  cpu->Dec = r->d;
  cpu->Xf = r->xf;
  cpu->M = r->mf;
  cpu->E = r->e;
  cpu_state_pack_p(cpu);
}

static void build_record(Interp816 *r, CpuState *cpu, uint32_t pc24) {
  memset(r, 0, sizeof(*r));
  r->user = cpu;
  r->read8 = bridge_bus_read;
  r->write8 = bridge_bus_write;
  r->read16 = bridge_bus_read_word;
  r->write16 = bridge_bus_write_word;
  r->a = cpu->A;
  r->x = cpu->X;
  r->y = cpu->Y;
  r->sp = cpu->S;
  r->dp = cpu->D;
  r->db = cpu->DB;
  r->pb = (uint8_t)(pc24 >> 16);
  r->pc = (uint16_t)pc24;
  r->c = cpu->C ? 1 : 0;
  r->z = cpu->Z ? 1 : 0;
  r->v = cpu->V ? 1 : 0;
  r->n = cpu->N ? 1 : 0;
  r->i = cpu->I ? 1 : 0;
  r->d = cpu->Dec ? 1 : 0;
  r->xf = cpu->Xf ? 1 : 0;
  r->mf = cpu->M ? 1 : 0;
  r->e = cpu->E ? 1 : 0;
  r->brk_hook = 1;
}

int rtl_aot_node_denied(uint32_t addr24) {
  static uint32_t *list;
  static size_t count;
  static int loaded;
  if (!loaded) {
    loaded = 1;
    const char *path = getenv("ZORVANE_LLE_INTERP_TARGET_FILE");
    FILE *f = path && path[0] ? fopen(path, "r") : nullptr;
    if (f) {
      size_t cap = 256;
      list = (uint32_t *)malloc(cap * sizeof(uint32_t));
      char line[64];
      while (list && fgets(line, sizeof(line), f)) {
        char *end;
        unsigned long v = strtoul(line, &end, 16);
        if (end == line) continue;
        if (count == cap) {
          uint32_t *n = (uint32_t *)realloc(list, cap * 2 * sizeof(uint32_t));
          if (!n) break;
          list = n;
          cap *= 2;
        }
        list[count++] = (uint32_t)(v & 0xFFFFFF);
      }
      fclose(f);
      qsort(list, count, sizeof(uint32_t),
            [](const void *x, const void *y) { return *(const uint32_t *)x < *(const uint32_t *)y ? -1 : *(const uint32_t *)x > *(const uint32_t *)y; });
    }
  }
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (list[mid] == (addr24 & 0xFFFFFF)) return 1;
    if (list[mid] < (addr24 & 0xFFFFFF)) lo = mid + 1; else hi = mid;
  }
  return 0;
}

void interp_bridge_reset_dynamic_cache(void) {
  s_interp_continuous_read_epoch = 0;
  s_interp_dynamic_progress_epoch = 0;
  g_interp_bridge_write_epoch = 0;
  memset(s_bridge_dynamic_values, 0, sizeof(s_bridge_dynamic_values));
  s_dyn_last_read = ~0ull;
}

int interp816_opcode_hook(void) { return 0; }

// ---------------------------------------------------------------------------
// Work-RAM routines.

RamRoutineRecord g_ram_routines[kRamRoutineMax];
int g_ram_routine_count;
uint32_t g_ram_routine_overflow;

// Captures 512 bytes from the entry; returns the likely length (0: no return
// opcode found) and the FNV-1a hash over that length (512 bytes without one).
static uint16_t capture_routine(uint32_t entry, uint8_t *code, uint32_t *fnv) {
  uint16_t length = 0;
  for (int i = 0; i < 512; i++) {
    uint32_t a = (entry + (uint32_t)i) & 0xFFFFFF;
    code[i] = cpu_peek8(&g_cpu, (uint8_t)(a >> 16), (uint16_t)a);
    if (!length && (code[i] == 0x40 || code[i] == 0x60 || code[i] == 0x6B)) length = (uint16_t)(i + 1);
  }
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < (length ? length : 512); i++) h = (h ^ code[i]) * 16777619u;
  *fnv = h;
  return length;
}

void ram_routine_note(uint32_t entry24, uint32_t caller24, uint32_t mx) {
  uint8_t bank = (uint8_t)(entry24 >> 16);
  if (bank != 0x7E && bank != 0x7F) return;
  for (int i = 0; i < g_ram_routine_count; i++) {
    RamRoutineRecord *r = &g_ram_routines[i];
    if (r->entry24 != entry24) continue;
    if (r->hits <= 63 && !r->nondeterministic) {
      uint8_t scratch[512];
      uint32_t fnv;
      uint16_t length = capture_routine(entry24, scratch, &fnv);
      if (fnv != r->fnv || length != r->length) r->nondeterministic = 1;
    }
    r->hits++;
    return;
  }
  if (g_ram_routine_count >= kRamRoutineMax) {
    g_ram_routine_overflow++;
    return;
  }
  RamRoutineRecord *r = &g_ram_routines[g_ram_routine_count++];
  memset(r, 0, sizeof(*r));
  r->entry24 = entry24;
  r->caller24 = caller24;
  r->mx = mx;
  r->first_frame = snes_frame_counter;
  r->length = capture_routine(entry24, r->code, &r->fnv);
  r->hits = 1;
}

// ---------------------------------------------------------------------------
// Run names.

static char s_run_names[4096][21];
static uint32_t s_run_name_addr[4096];
static uint8_t s_run_name_used[4096];

static const char *run_name(uint32_t pc24) {
  uint32_t slot = (uint32_t)(pc24 * 0x9E3779B1u) & 4095;
  for (int n = 0; n < 4096; n++, slot = (slot + 1) & 4095) {
    if (!s_run_name_used[slot]) {
      s_run_name_used[slot] = 1;
      s_run_name_addr[slot] = pc24;
      snprintf(s_run_names[slot], sizeof(s_run_names[slot]), "interp@$%06X", pc24);
      return s_run_names[slot];
    }
    if (s_run_name_addr[slot] == pc24) return s_run_names[slot];
  }
  return "interp@(table full)";
}

// ---------------------------------------------------------------------------
// Idle detection.

// A repeating state needs a jump back, so states are looked at only where
// control has just moved to an address at or below the previous
// instruction's (loop heads, returns). Records are kept in a small
// direct-mapped table keyed by the state hash; each remembers the step at
// which it was seen and how often it repeated.
//
// Both epochs are part of the state and only count up during a run, so a
// record made under other epochs than the present ones can never match
// again. The first state seen under new epochs is therefore only kept aside:
// when the epochs move on before the next look it is dead and is dropped
// unhashed (a loop that writes memory or reads a volatile source on every
// pass never repeats), and otherwise it goes into its slot just before that
// look, where it would have gone at once. Dead records left in the table
// never match, so whether they were overwritten changes nothing.
struct IdleRecord {
  uint64_t hash;
  uint64_t w0, w1, w2, w3;
  long step;
  uint32_t repeats;
  uint32_t used;
};
enum { kIdleSlots = 128 };
// The registers idle_words packs, as they lie in the record (a to e), copied
// whole: a look under new epochs only keeps them, and they are packed only
// if the epochs still hold at the next look.
constexpr size_t kIdleRegsAt = offsetof(Interp816, a);
enum { kIdleRegBytes = 24 };
static_assert(offsetof(Interp816, e) < kIdleRegsAt + kIdleRegBytes &&
                  kIdleRegsAt + kIdleRegBytes <= sizeof(Interp816),
              "the registers of a state lie in the copied bytes");
struct IdleRing {
  IdleRecord rec[kIdleSlots];
  uint8_t first_regs[kIdleRegBytes];  // the state kept aside, under the epochs first_we, first_re
  uint64_t first_we, first_re;
  long first_step;
  bool first_kept;
  bool looked;  // first_we and first_re hold the epochs of the last look
};

static inline void idle_words_at(const Interp816 *r, uint64_t we, uint64_t re, uint64_t w[4]) {
  w[0] = (uint64_t)r->a | (uint64_t)r->x << 16 | (uint64_t)r->y << 32 | (uint64_t)r->sp << 48;
  uint64_t flags = (uint64_t)(r->c | r->z << 1 | r->i << 2 | r->d << 3 | r->xf << 4 | r->mf << 5 | r->v << 6 |
                              r->n << 7 | r->e << 8);
  w[1] = (uint64_t)r->dp | (uint64_t)r->pc << 16 | (uint64_t)r->pb << 32 | (uint64_t)r->db << 40 | flags << 48;
  w[2] = we;
  w[3] = re;
}

static inline uint64_t idle_hash(const uint64_t w[4]) {
  const uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = w[0] * K;
  h = (h ^ w[1]) * K;
  h = (h ^ w[2]) * K;
  h = (h ^ w[3]) * K;
  return h ^ h >> 29;
}

static inline void idle_store(IdleRecord *o, uint64_t h, const uint64_t w[4], long step) {
  o->hash = h;
  o->w0 = w[0];
  o->w1 = w[1];
  o->w2 = w[2];
  o->w3 = w[3];
  o->step = step;
  o->repeats = 0;
  o->used = 1;
}

// A look under the epochs of the last one: the state kept aside goes into
// its slot, then this one is matched.
__attribute__((noinline)) static int idle_step_same(IdleRing *ring, const Interp816 *r, long step) {
  const uint64_t we = ring->first_we, re = ring->first_re;
  if (ring->first_kept) {
    Interp816 kept;
    memcpy((uint8_t *)&kept + kIdleRegsAt, ring->first_regs, kIdleRegBytes);
    uint64_t fw[4];
    idle_words_at(&kept, we, re, fw);
    const uint64_t fh = idle_hash(fw);
    idle_store(&ring->rec[fh >> 57], fh, fw, ring->first_step);
    ring->first_kept = false;
  }
  uint64_t w[4];
  idle_words_at(r, we, re, w);
  const uint64_t h = idle_hash(w);
  IdleRecord *o = &ring->rec[h >> 57];
  if (o->used && o->hash == h && o->w0 == w[0] && o->w1 == w[1] && o->w2 == w[2] && o->w3 == w[3] &&
      (unsigned long)(step - o->step) <= 256) {
    if (o->repeats >= 1) return 1;
    o->repeats = 1;
    o->step = step;
    return 0;
  }
  idle_store(o, h, w, step);
  return 0;
}

// Returns 1 when the state is idle: seen for the third time, each repeat
// within 256 steps of the previous sighting.
static inline int idle_step(IdleRing *ring, const Interp816 *r, long step) {
  const uint64_t we = g_interp_bridge_write_epoch, re = s_interp_continuous_read_epoch;
  if (__builtin_expect(ring->looked && we == ring->first_we && re == ring->first_re, 0))
    return idle_step_same(ring, r, step);
  // New epochs: every record in the table is dead, so this look misses.
  memcpy(ring->first_regs, (const uint8_t *)r + kIdleRegsAt, kIdleRegBytes);
  ring->first_we = we;
  ring->first_re = re;
  ring->first_step = step;
  ring->first_kept = true;
  ring->looked = true;
  return 0;
}

// ---------------------------------------------------------------------------
// The game's main wait loop ($C0:84B2 LDA $D9 / BEQ $84B2), stepped without
// the interpreter while the flag byte stays zero.

static int s_wait_skip_state;  // 0 unchecked, 1 on, -1 off for good

static bool wait_skip_ok(CpuState *cpu, const Interp816 *r) {
  if (s_wait_skip_state < 0) return false;
  uint32_t pc24 = (uint32_t)r->pb << 16 | r->pc;
  if (pc24 != 0xC084B2 && pc24 != 0xC084B4) return false;
  if (s_wait_skip_state == 0) {
    static bool env_off = env_on("ZORVANE_NO_D9FF");
    const uint8_t want[4] = {0xA5, 0xD9, 0xF0, 0xFC};
    s_wait_skip_state = env_off ? -1 : 1;
    for (int i = 0; i < 4 && s_wait_skip_state > 0; i++)
      if (cpu_peek8(cpu, 0xC0, (uint16_t)(0x84B2 + i)) != want[i]) s_wait_skip_state = -1;
    if (s_wait_skip_state < 0) return false;
  }
  return r->dp == 0 && r->mf && !r->e && !r->i && !s_interp_bus_timing_active && g_snes && g_snes->vIrqEnabled &&
         g_snes->vTime == 216;
}

static inline void advance_clock(CpuState *cpu, uint64_t cycles, uint64_t master) {
  cpu->cycles += cycles;
  cpu->master += master;
  cpu->synced_master = cpu->master;
  if (g_snes) {
    snes_sync_master_clock(g_snes, cpu->master);
    cart_sync_coprocessors(g_snes->cart, cpu->master);
  }
}

static inline bool irq_line(void) { return g_snes && g_snes->irqFlag; }

// Returns 1 when the loop stops (resume set), 0 to interpret on at $84B6.
static int wait_skip(CpuState *cpu, Interp816 *r, uint64_t deadline, uint32_t *resume) {
  for (;;) {
    uint32_t pc24 = (uint32_t)r->pb << 16 | r->pc;
    if ((!r->i && irq_line()) || (deadline && cpu->master >= deadline)) {
      *resume = pc24;
      return 1;
    }
    if (r->pc == 0x84B2) {
      uint8_t v = cpu->ram[0xD9];
      r->a = (uint16_t)((r->a & 0xFF00) | v);
      r->z = v == 0;
      r->n = v >> 7;
      advance_clock(cpu, 3, 18);
      r->pc = 0x84B4;
      if ((!r->i && irq_line()) || (deadline && cpu->master >= deadline)) {
        *resume = 0xC084B4;
        return 1;
      }
    }
    if (r->z) {
      advance_clock(cpu, 3, 18);
      r->pc = 0x84B2;
    } else {
      advance_clock(cpu, 2, 12);
      r->pc = 0x84B6;
      return 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Vertical-blank fast-forward: a loop polling $4212 for the start (BPL) or
// the end (BMI) of vertical blank skips its passes up to just before the
// line it waits for. Only without a deadline; the game layer always sets one.

static const uint32_t kVffPolls[] = {0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6,
                                     0xCA6D13, 0xCA6D18, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC8F40F, 0xC8F414,
                                     0xC8F425, 0xC8F42A, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};
static constexpr uint64_t kVffSlice = 188220;  // master cycles per APU flush
static constexpr int kVffMaxSlices = 64;
static int s_vff_override = -1;  // -1: the switch decides
static uint64_t s_vff_fires, s_vff_slices, s_vff_max_slice;
static uint64_t s_instructions;  // interpreted by finished runs

static bool vff_enabled(void) {
  static const bool env_off = [] {
    const char *v = getenv("ZORVANE_NO_VBLANK_FF");
    return v && *v && strcmp(v, "0") != 0;
  }();
  return s_vff_override >= 0 ? s_vff_override != 0 : !env_off;
}

static bool vff_log(void) {
  static const bool on = env_on("ZORVANE_VFF_LOG");
  return on;
}

static inline bool vff_poll_address(uint32_t pc24) {
  if ((pc24 >> 16) < 0xC0 || (pc24 >> 16) > 0xCC) return false;
  for (uint32_t a : kVffPolls)
    if (a == pc24) return true;
  return false;
}

// Returns 1 when the clock jumped (the loop then goes on from the same PC).
static int vblank_fast_forward(CpuState *cpu, const Interp816 *r, uint32_t pc24) {
  if (!g_snes || g_snes->skipRender || snes_frame_counter <= 10 || !vff_poll_address(pc24) || !vff_enabled())
    return 0;
  deferred_settle();
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  auto at = [&](int i) { return cpu_read8(cpu, bank, (uint16_t)(r->pc + i)); };
  uint64_t pass;
  int len;
  if (at(0) == 0xAD && at(1) == 0x12 && at(2) == 0x42) {
    pass = 42, len = 3;
  } else if (at(0) == 0xAF && at(1) == 0x12 && at(2) == 0x42 && at(3) == 0x00) {
    pass = 48, len = 4;
  } else {
    return 0;
  }
  const uint8_t branch = at(len);
  if (branch != 0x10 && branch != 0x30) return 0;
  snes_sync_master_clock(g_snes, cpu->master);
  s_beam_until = 0;
  const uint32_t v = g_snes->vPos, h = g_snes->hPos;
  uint32_t line;
  if (branch == 0x10 && v >= 1 && v <= 224) {
    line = 225;
    if (g_snes->vIrqEnabled && g_snes->vTime > v && g_snes->vTime < 225) line = g_snes->vTime;
  } else if (branch == 0x30 && v >= 225 && v <= 261) {
    line = 262;
  } else {
    return 0;
  }
  const uint64_t d = (uint64_t)(line - v) * 1364 - h;
  const uint64_t skip = d ? (d - 1) / pass : 0;  // stay before the line
  if (!skip) return 0;
  const uint64_t target = cpu->master + skip * pass;
  if (vff_log()) {
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            snes_frame_counter, pc24, (unsigned long long)cpu->master,
            (unsigned long long)(cpu->master - g_apu_frame_start_master), v, h, (unsigned long long)v * 1364 + h,
            (unsigned long long)s_apu_pending_master);
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n", snes_frame_counter,
            pc24, (unsigned long long)cpu->master, v, h, (unsigned long long)d, (unsigned long long)target,
            (unsigned long long)skip);
  }
  s_vff_fires++;
  if (s_apu_pending_master) bridge_apu_flush(cpu);
  // One pass: LDA (4 cycles, 5 long) and the taken branch (3).
  cpu->cycles += skip * (uint64_t)(len == 3 ? 7 : 8);
  // The skipped passes hold the refresh stalls the loop would have paid:
  // one of 40 master cycles after each 1364 cycles of the CPU's own time.
  // The sound unit is owed only the own time, as the run loop books it, so a
  // jump leaves the APU where the plain loop would have.
  uint64_t phase;
  snes_refresh_state_get(&phase, nullptr);
  const uint64_t span = target - cpu->master;
  const uint64_t stalls = (span + phase) / 1404;
  const uint64_t own = span - 40 * stalls;
  uint64_t rest = (span + phase) % 1404;
  if (rest > 1363) rest = 1363;
  uint64_t left = own;
  for (int i = 0; left && i < kVffMaxSlices; i++) {
    uint64_t slice = left < kVffSlice ? left : kVffSlice;
    cpu->master += slice;
    cpu->synced_master = cpu->master;
    s_apu_pending_master = slice;
    bridge_apu_flush(cpu);
    left -= slice;
    s_vff_slices++;
    if (slice > s_vff_max_slice) s_vff_max_slice = slice;
  }
  cpu->master = target;  // beyond 64 slices the rest waits for the next flush
  cpu->synced_master = cpu->master;
  s_apu_pending_master += left;
  snes_refresh_state_set(rest, cpu->master);
  snes_sync_master_clock(g_snes, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
  s_beam_until = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Step cap report.

static void cap_report(CpuState *cpu, const Interp816 *r, uint32_t entry, uint32_t pc24, const uint32_t *head,
                       const uint8_t *head_op, int head_n) {
  static int reports;
  if (reports < 32) {
    reports++;
    fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
            entry, pc24, cpu_peek8(cpu, (uint8_t)(pc24 >> 16), (uint16_t)pc24), r->mf, r->xf, r->db, r->sp, r->a,
            cpu->ram[0xD9]);
    fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < head_n; i++) fprintf(stderr, " $%06X/%02X", head[i], head_op[i]);
    fprintf(stderr, "\n");
  }
  static uint32_t seen[64];
  static int nseen;
  for (int i = 0; i < nseen; i++)
    if (seen[i] == pc24) return;
  if (nseen < 64) seen[nseen++] = pc24;
  uint8_t op = cpu_peek8(cpu, (uint8_t)(pc24 >> 16), (uint16_t)pc24);
  fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc24, op,
          r->mf, r->xf, r->db, r->a, r->x, r->y, r->sp);
  if (op == 0xCD) {
    uint16_t addr = (uint16_t)(cpu_peek8(cpu, (uint8_t)(pc24 >> 16), (uint16_t)(pc24 + 1)) |
                               cpu_peek8(cpu, (uint8_t)(pc24 >> 16), (uint16_t)(pc24 + 2)) << 8);
    fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", addr, cpu_peek8(cpu, r->db, addr));
  }
}

// ---------------------------------------------------------------------------
// The run loop.

// ---------------------------------------------------------------------------
// Execution trace (ZORVANE_INTERP_TRACE) and the bad-bank trap
// (ZORVANE_TRAP_BADPB). Either switch selects the traced copy of the run
// loop once per run, so the plain loop carries no test for them.

static const bool s_trace_on = getenv("ZORVANE_INTERP_TRACE") && getenv("ZORVANE_INTERP_TRACE")[0];
static const bool s_trap_badpb = env_on("ZORVANE_TRAP_BADPB");

struct TraceState {
  uint32_t entry;
  long total;
  uint32_t path_pc[8];
  uint8_t path_op[8];
  int path_n;
  uint32_t ring_pc[256];
  uint8_t ring_op[256];
};

static void itrace_dump(const TraceState *t) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", t->entry, t->total);
  fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < t->path_n; i++) fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, t->path_pc[i], t->path_op[i]);
  long n = t->total < 48 ? t->total : 48;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", n);
  for (long k = t->total - n; k < t->total; k++)
    fprintf(stderr, "    $%06X op=$%02X\n", t->ring_pc[k & 255], t->ring_op[k & 255]);
}

static void trace_step(TraceState *t, CpuState *cpu, uint32_t pc24, uint32_t prev_pc) {
  uint8_t op = cpu_read8(cpu, (uint8_t)(pc24 >> 16), (uint16_t)pc24);
  if (t->path_n < 8) {
    t->path_pc[t->path_n] = pc24;
    t->path_op[t->path_n++] = op;
  }
  t->ring_pc[t->total & 255] = pc24;
  t->ring_op[t->total & 255] = op;
  t->total++;
  static int low_exec, cops;
  if (s_trace_on && (pc24 & 0xFFFF) < 0x8000 && (prev_pc & 0xFFFF) >= 0x8000 && ((prev_pc >> 16) & 0xFE) != 0x7E &&
      low_exec < 8) {
    low_exec++;
    fprintf(stderr, "[interp_low_exec] $%06X from $%06X\n", pc24, prev_pc);
  }
  if (s_trace_on && op == 0x02 && cops < 8) {
    cops++;
    fprintf(stderr, "[interp_cop] $%06X\n", pc24);
  }
  uint8_t pb = (uint8_t)(pc24 >> 16);
  if (s_trap_badpb && ((pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0)) {
    fprintf(stderr, "[trap-badpb] executing at $%06X (from $%06X)\n", pc24, prev_pc);
    itrace_dump(t);
    fflush(stderr);
    exit(43);
  }
}

// The write logs (write_log.h) see the CPU's writes through these callbacks,
// which only the traced copy of the run loop installs. A word the bus does
// not take whole is logged once and written byte by byte, in the order the
// interpreter would have used.
static bool wlog_on(void) {
  static const bool on = wlog_enabled();
  return on;
}

static void bridge_bus_write_logged(void *user, uint32_t a, uint8_t v) {
  wlog_note_write((CpuState *)user, a, v, 1);
  bridge_bus_write(user, a, v);
}

static bool bridge_bus_write_word_logged(void *user, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  wlog_note_write((CpuState *)user, lo, v, 2);
  if (bridge_bus_write_word(user, lo, hi, v, reversed)) return true;
  if (reversed) {
    bridge_bus_write(user, hi, (uint8_t)(v >> 8));
    bridge_bus_write(user, lo, (uint8_t)v);
  } else {
    bridge_bus_write(user, lo, (uint8_t)v);
    bridge_bus_write(user, hi, (uint8_t)(v >> 8));
  }
  return true;
}

// Tier-2 capture (tier2_capture.h) records the calls and indirect jumps
// whose targets have no compiled body; like the logs it lives in the traced
// copy of the run loop.
static bool tier2_on(void) {
  static const bool on = tier2_capture_enabled();
  return on;
}

static void tier2_note(uint32_t site, const Interp816 *r, uint8_t kind) {
  const uint32_t target = (uint32_t)r->pb << 16 | r->pc;
  const uint8_t mode = (uint8_t)((r->mf ? 2 : 0) | (r->xf ? 1 : 0));
  int i = tier2_discover(site, target, mode, kind, -1);
  if (Tier2Tuple *t = tier2_tuple(i)) {
    t->clean_hits++;
    t->last_frame = snes_frame_counter;
  }
  if (kind == kTier2CallGap) ram_routine_note(target, site, mode);
}

static bool interpret_all_env(void) {
  static const bool on = env_on("ZORVANE_INTERPRET_ALL");
  return on;
}

// Runs a compiled body in place of an interpreted call and returns to the
// caller as its RTS/RTL would, skipping the call's inline argument bytes.
// Reached only with a program table that has bodies; this build has none.
static bool hand_over(Interp816 *r, CpuState *cpu, uint8_t op, uint32_t target) {
  bridge_apu_run_owed();
  if (!cpu_dispatch_pc_paired(cpu, target, op == 0x22 ? 3 : 2)) return false;
  r->a = cpu->A;
  r->x = cpu->X;
  r->y = cpu->Y;
  r->dp = cpu->D;
  r->db = cpu->DB;
  r->sp = cpu->S;
  // Pull the return address the call pushed.
  uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(r->sp + 1));
  uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(r->sp + 2));
  r->sp = (uint16_t)(r->sp + 2);
  uint16_t ret = (uint16_t)((lo | hi << 8) + 1);
  if (op == 0x22) {
    r->pb = cpu_read8(cpu, 0, (uint16_t)(r->sp + 1));
    r->sp = (uint16_t)(r->sp + 1);
  }
  r->pc = (uint16_t)(ret + cpu_dispatch_inline_arg_bytes(target));
  cpu->S = r->sp;
  return true;
}

// The hand-over gate: compiled code may take a call unless the scheduler
// policy forbids it, ZORVANE_LLE_BOUNCE is "0", everything is interpreted,
// or the target is ZORVANE_LLE_INTERP_TARGET, listed in
// ZORVANE_LLE_INTERP_TARGET_FILE or among the exclusions.
enum { kBounceExclusionsMax = 16 };
static uint32_t s_bounce_exclusions[kBounceExclusionsMax];
static int s_bounce_exclusion_count;
static int s_scheduler_aot_policy = 1;

static bool bounce_env_on(void) {
  static const bool on = [] {
    const char *v = getenv("ZORVANE_LLE_BOUNCE");
    return !(v && strcmp(v, "0") == 0);
  }();
  return on;
}

static long interp_target_env(void) {
  static const long t = [] {
    const char *v = getenv("ZORVANE_LLE_INTERP_TARGET");
    if (!v || !*v) return -1L;
    char *end;
    unsigned long n = strtoul(v, &end, 16);
    if (*end) {
      fprintf(stderr, "[interp_bridge] ZORVANE_LLE_INTERP_TARGET=\"%s\" is not a hexadecimal address; ignored\n", v);
      return -1L;
    }
    return (long)(n & 0xFFFFFF);
  }();
  return t;
}

int interp_bridge_may_bounce(uint32_t target) {
  target &= 0xFFFFFF;
  if (!s_scheduler_aot_policy || !bounce_env_on() || s_interpret_all || interpret_all_env()) return 0;
  if ((long)target == interp_target_env() || rtl_aot_node_denied(target)) return 0;
  for (int i = 0; i < s_bounce_exclusion_count; i++)
    if (s_bounce_exclusions[i] == target) return 0;
  return 1;
}

void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count) {
  s_bounce_exclusion_count = 0;
  for (int i = 0; pcs && i < count && i < kBounceExclusionsMax; i++)
    s_bounce_exclusions[s_bounce_exclusion_count++] = pcs[i] & 0xFFFFFF;
}

void interp_bridge_set_scheduler_aot_policy(int allow) { s_scheduler_aot_policy = allow ? 1 : 0; }

// The end of a deferred stretch at its limit, when the step that reaches it
// crosses neither a beam event nor (in a quiet stretch) the quiet deadline:
// what the full way would do for it is done here and the stretch goes on. The
// step's end `now` may hold a DRAM refresh stall (charged as the full way
// charges it: the clock moves on, the APU's pending cycles do not) or bring
// the pending cycles to the flush threshold (flushed as there); a limit that
// was only a stale bound (the pending cycles flushed since it was set) just
// moves. Nothing of this reads the beam, which stays deferred. Returns false,
// having changed nothing, when the step must go the full way; on true the
// clock is at `now` and `lim` is the stretch's next limit.
__attribute__((always_inline)) static inline bool stretch_goes_on(CpuState *cpu, uint64_t &now, uint64_t &lim,
                                                                   uint64_t flush_at, bool quiet, uint64_t quiet_until) {
  uint64_t phase = s_refresh_phase + (now - g_refresh_charged_upto);
  if (phase > kRefreshResetPhase) return false;  // the charge's reset case
  const uint64_t end = now + rtl_refresh_stalls(phase);
  if (end >= s_beam_plain || (quiet && end >= quiet_until)) return false;
  // The refresh charge up to the step's end, the clock after it.
  s_refresh_phase = phase;
  g_refresh_charged_upto = end;
  cpu->master = end;
  // The pending cycles of the step (a stall is not APU time), then the
  // threshold's flush.
  const uint64_t pending = s_apu_pending_master + (now - s_apu_deferred_at);
  s_apu_deferred_at = end;
  if (pending >= flush_at && pending) apu_book_in_run<false>(cpu, pending);
  else s_apu_pending_master = pending;
  now = end;
  // The horizon as horizon_update takes it after such a step (the flush
  // leaves the pending cycles below the threshold: a stretch runs only with
  // a threshold above zero).
  uint64_t h = s_beam_plain;
  if (end + 1364 - phase < h) h = end + 1364 - phase;
  if (end + (flush_at - s_apu_pending_master) < h) h = end + (flush_at - s_apu_pending_master);
  s_beam_until = h;
  lim = quiet && quiet_until < h ? quiet_until : h;
  s_stretch_serial++;
  return true;
}

enum RunMode { kRunQuiescent, kRunInterrupt, kRunPlain };

// The call opcodes (JSR abs, JSL, JSR (abs,X)), one load per step.
static constexpr struct CallOps {
  bool is[256];
  constexpr CallOps() : is() { is[0x20] = is[0x22] = is[0xFC] = true; }
} kCallOps;

// The master clocks of the step just run, of `cycles` cycles: its bus
// accesses as booked, and 6 for each cycle beyond them.
static inline uint64_t step_master(int cycles) {
  uint64_t delta = s_interp_bus_master;
  if ((uint32_t)cycles > s_interp_bus_cycles) delta += 6ull * ((uint32_t)cycles - s_interp_bus_cycles);
  return delta;
}

// The jumps and branches that touch nothing but the program counter once
// their code bytes are read: JMP abs, JML long, BRA, BRL and the eight
// conditional branches.
static constexpr struct SpinOps {
  bool is[256];
  constexpr SpinOps() : is() {
    is[0x4C] = is[0x5C] = is[0x80] = is[0x82] = true;
    for (int op = 0x10; op <= 0xF0; op += 0x20) is[op] = true;
  }
} kSpinOps;

struct SpinRounds {
  uint64_t steps;  // taken
  uint64_t lim;    // the stretch's limit after them
};

// The counts of `steps` steps taken together, of `cycles` cycles in all.
static inline void take_steps(CpuState *cpu, uint64_t steps, uint64_t cycles) {
  cpu->cycles += cycles;
  s_interp816_opcodes_run += steps;
  s_interp816_insns += steps;
  s_interp816_cycles += cycles;
  s_spun_rounds += steps;
}

// A jump or taken branch to itself, its code bytes in a page of plain
// memory, in a quiet deferred stretch: each round of it books the same
// code bytes, leaves the same bus note, open bus and step figures, and
// moves only the clocks and the counters, by the same amounts. So the
// rounds the loop would take as plain deferred steps are taken at once,
// and a round that reaches the stretch's limit goes on as the loop takes
// it (the refresh stall, the sound unit's threshold). The spin ends where
// the loop's own way must take over: a limit the stretch cannot pass (the
// beam's next event, the deadline) or the step cap. Neither a round nor a
// booking moves the progress epochs (they count the CPU's writes and
// volatile reads). `delta` and `cycles` are a round's master clocks and
// cycles, as the step just run took them; `room` the rounds the step cap
// leaves.
static SpinRounds spin_rounds(CpuState *cpu, uint64_t delta, int cycles, uint64_t lim, uint64_t flush_at,
                              bool quiet, uint64_t quiet_until, long room) {
  uint64_t rounds = 0;
  while (room > 0 && (uint64_t)room > rounds) {
    if (cpu->master + delta < lim) {
      uint64_t k = (lim - 1 - cpu->master) / delta;
      if (k > (uint64_t)room - rounds) k = (uint64_t)room - rounds;
      take_steps(cpu, k, k * (uint64_t)cycles);
      cpu->master += k * delta;
      rounds += k;
      continue;
    }
    // The round that reaches the limit (the limit's bookings look only at
    // the clock); where the loop would not go on, its next step is this
    // round.
    uint64_t now = cpu->master + delta;
    if (!stretch_goes_on(cpu, now, lim, flush_at, quiet, quiet_until)) break;
    take_steps(cpu, 1, (uint64_t)cycles);
    cpu->master = now;
    rounds++;
  }
  return SpinRounds{rounds, lim};
}

// A wait for the beam's flag: BIT or LDA abs (8-bit) of $4210 or $4211,
// which found the flag down, and a branch right after it back to it, both
// in pages of plain memory, both plain steps of one quiet deferred stretch.
// Until the beam's next event (the stretch's limit) the flag stays down, so
// every round reads the same value, sets the same flags (and A), leaves the
// same bus note and open bus, and moves the clocks and counters by the same
// amounts, the read's pacing estimate among them. The whole rounds that end
// below the limit and within the step cap are taken at once; the loop takes
// the round that reaches the limit. `round` and `cycles` are a round's
// master clocks and cycles; returns the rounds taken.
static uint64_t poll_rounds(CpuState *cpu, uint64_t round, uint64_t cycles, uint64_t lim, long room) {
  if (room < 2 || round == 0 || cpu->master + round >= lim) return 0;
  uint64_t k = (lim - 1 - cpu->master) / round;
  if (k > (uint64_t)room / 2) k = (uint64_t)room / 2;
  cpu->master += k * round;
  g_main_cpu_cycles_estimate += 256 * k;
  take_steps(cpu, 2 * k, k * cycles);
  return k;
}

// A poll of a sound port in a short loop: LDA, CMP or BIT abs (8-bit A) of
// the port, then only immediate AND, ORA, EOR (after an LDA) or CMP, then a
// branch back to the read (the run loop asks only after a branch back of
// more than 3 bytes, so a read with its branch right after it, CMP $2140 /
// BNE, runs step by step), all in one page of plain memory, the round before
// a plain one of this quiet deferred stretch. A round whose read finds the
// value of the round before leaves A and the flags as that round did (each
// is a function of the value alone, or stays), the same bus note and open
// bus after its branch, and moves the clocks and the counters by the same
// amounts. Its read is that of the step it stands for, run as the step runs
// it at the step's start (the beam, the pending APU cycles and their flush,
// the bus note, the pacing estimates, the sound unit's observation), so the
// sound unit runs to the same clocks in the same pieces. Such rounds are
// taken here one after another, the other instructions of each at once. A
// read that finds another value ends them: its flush stays done (noted for
// port_flush_locked) and the loop runs the step, which reads at the same
// clock. Only whole rounds below the stretch's limit and within the step cap
// (`room`) are taken; returns the steps taken.
__attribute__((noinline)) static SpinRounds port_poll_rounds(CpuState *cpu, const Interp816 *r, uint32_t to,
                                                             uint32_t from, uint64_t lim, uint64_t flush_at,
                                                             uint64_t quiet_until, long room) {
  const SpinRounds none{0, lim};
  PortPoll &pp = s_port_poll;
  Snes *const snes = g_snes;
  if (!r->mf || (to >> 12) != (from >> 12) || !snes || !snes->apu || !rtl_apu_port_reads_plain()) return none;
  const uint8_t *page = g_cpu_read_page[to >> 12];
  if (!code_in_page(to, page)) return none;
  const uint8_t *b = page + (to & 0xFFF);
  const uint8_t first = b[0];
  if ((first != 0xAD && first != 0xCD && first != 0x2C) || pp.addr != ((uint32_t)r->db << 16 | b[2] << 8 | b[1]))
    return none;
  uint64_t n = 2;  // the read and the branch
  uint32_t at = 3;
  for (; to + at < from; at += 2, n++) {
    const uint8_t op = b[at];
    if (op != 0xC9 && !(first == 0xAD && (op == 0x29 || op == 0x09 || op == 0x49))) return none;
  }
  uint32_t interrupts;
  memcpy(&interrupts, &r->irq_wanted, sizeof(interrupts));
  if (to + at != from || (g_interp816_last_opcode & 0x1F) != 0x10 || s_interp816_insns != pp.insns + n ||
      interrupts || room < 0)
    return none;
  // A round before within one stretch without a limit gives a plain round's
  // figures; a round of the same loop with the same settings taken in rounds
  // before gave them too.
  if (pp.stretch == s_stretch_serial) {
    s_port_round = PortRound{to, from, g_memsel, r->e, cpu->master - pp.master, cpu->cycles - pp.cycles};
  } else if (s_port_round.pc != to || s_port_round.branch != from || s_port_round.memsel != g_memsel ||
             s_port_round.e != r->e) {
    return none;
  }
  const uint64_t round = s_port_round.master, cycles = s_port_round.cycles;
  // The clocks of each step of a round: the read's three code bytes and the
  // port (6), two code bytes of each immediate operation, and the branch's
  // two and its taken cycle (6). When they add up to the round, a round that
  // meets the stretch's limit is taken too, the limit met at the step's end
  // as the loop meets it.
  const uint64_t speed = s_step_speed[to >> 12];
  const uint64_t at_read = 3 * speed + 6, at_op = 2 * speed, at_branch = 2 * speed + 6;
  const bool steps_known = at_read + (n - 2) * at_op + at_branch == round && cycles == 4 + 2 * (n - 2) + 3;
  const uint32_t note = *g_cpu_bus_note;
  const uint8_t open_bus = cpu->open_bus;
  uint64_t steps = 0;
  while (steps + n <= (uint64_t)room) {
    const uint64_t start = cpu->master;
    const bool meets = start + round >= lim;
    if (meets) {
      // The loop goes on past every limit of the round: one refresh stall at
      // most, ending before the beam's next event and the deadline.
      const uint64_t worst = start + round + 40;
      if (!steps_known || worst >= s_beam_plain || worst >= quiet_until ||
          s_refresh_phase + (worst - g_refresh_charged_upto) >= 2 * 1364)
        break;
    }
    snes->hPos = (uint16_t)(start - s_beam_base);
    snes->masterClock = start;
    deferred_settle_apu(cpu);
    RtlApuLock();
    const bool synced = port_flush_locked(cpu);
    if (snes->apu->spc_to_cpu[pp.addr & 3] != pp.value) {
      s_port_flushed_at = start + 1;
      s_port_flushed_synced = synced;
      RtlApuUnlock();
      break;
    }
    (void)port_read_locked(cpu, snes, pp.addr, synced);
    RtlApuUnlock();
    s_interp_continuous_read_epoch++;  // a volatile read (its value, unchanged, moves no progress)
    pp.master = start;
    pp.cycles = cpu->cycles;
    pp.insns = s_interp816_insns;
    if (meets) {
      // Each step's end at or past the limit goes on as stretch_goes_on
      // takes it (the checks above leave it no way to stop).
      uint64_t now = start;
      for (uint64_t i = 0; i < n; i++) {
        now += i == 0 ? at_read : i + 1 == n ? at_branch : at_op;
        if (now >= lim) (void)stretch_goes_on(cpu, now, lim, flush_at, true, quiet_until);
      }
      cpu->master = now;
    } else {
      cpu->master = start + round;
    }
    take_steps(cpu, n, cycles);
    steps += n;
  }
  *g_cpu_bus_note = note;
  cpu->open_bus = open_bus;
  if (!steps) return none;
  // The reads flushed the pending cycles: the sound unit's threshold is met
  // later than the limit had it. The limit as stretch_goes_on takes it now
  // (the beam's next event, the refresh, the threshold; the deadline of the
  // quiet stretch), where the loop would next have to look.
  const uint64_t now = cpu->master;
  const uint64_t pending = s_apu_pending_master + (now - s_apu_deferred_at);
  if (pending >= flush_at || s_refresh_phase > 1363) return SpinRounds{steps, lim};
  uint64_t h = s_beam_plain;
  const uint64_t refresh = g_refresh_charged_upto + 1364 - s_refresh_phase;
  if (refresh < h) h = refresh;
  if (now + (flush_at - pending) < h) h = now + (flush_at - pending);
  const uint64_t next = quiet_until < h ? quiet_until : h;
  if (next <= lim) return SpinRounds{steps, lim};
  s_beam_until = h;
  return SpinRounds{steps, next};
}

// At the top of the run loop within a quiet deferred stretch, after the
// step at `from` (r's counter as that step left it, its opcode, bus figures
// and cycles as it took them) went back by at most 3 bytes, or further to
// the last port read: takes the rounds of a spin, of a wait for the beam's
// flag or of a port poll that the loop would take next. `room`: the steps
// the cap leaves.
__attribute__((noinline)) static SpinRounds spin_look(CpuState *cpu, const Interp816 *r, uint32_t from,
                                                      uint64_t lim, uint64_t flush_at, uint64_t quiet_until,
                                                      long room) {
  const SpinRounds none{0, lim};
  const uint8_t op = g_interp816_last_opcode;
  const uint32_t to = (uint32_t)r->pb << 16 | r->pc;
  // The game's own wait has its skip.
  if (!kSpinOps.is[op] || g_interp816_cur_pc != from || r->pb != (uint8_t)(from >> 16) || r->stopped ||
      to == 0xC084B2 || to == 0xC084B4 || !code_in_page(from, g_cpu_read_page[from >> 12]))
    return none;
  if (s_port_poll.pc == to) return port_poll_rounds(cpu, r, to, from, lim, flush_at, quiet_until, room);
  const int cycles = r->cycles;
  if (to == from) return spin_rounds(cpu, step_master(cycles), cycles, lim, flush_at, true, quiet_until, room);
  // The read found the flag down (bit 7 of the value), in this stretch,
  // and the branch is the instruction right after it (the read's own is
  // counted after its step).
  const uint64_t bit_wait = (uint64_t)0x2C << 24 | to, lda_wait = (uint64_t)0xAD << 24 | to;
  const uint64_t poll = s_poll.at & 0x80FFFFFFFFull;
  if (to + 3 == from && (poll == bit_wait || poll == lda_wait) && s_interp816_insns == s_poll.insns + 2 && r->mf &&
      s_poll.stretch == s_stretch_serial && code_in_page(to, g_cpu_read_page[to >> 12]))
    return SpinRounds{2 * poll_rounds(cpu, cpu->master - s_poll.master, cpu->cycles - s_poll.cycles, lim, room), lim};
  return none;
}

// Pre-opcode hooks (dormant): up to 192 addresses whose hook runs before the
// instruction there and may send execution elsewhere.
enum { kPreOpcodeHooksMax = 192 };
static struct {
  uint32_t pc24;
  InterpPreOpcodeHook fn;
} s_pre_opcode_hooks[kPreOpcodeHooksMax];
static int s_pre_opcode_hook_count;

int interp_bridge_set_pre_opcode_hook(uint32_t pc24, InterpPreOpcodeHook fn) {
  pc24 &= 0xFFFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].pc24 != pc24) continue;
    s_pre_opcode_hooks[i].fn = fn;
    return 1;
  }
  if (s_pre_opcode_hook_count >= kPreOpcodeHooksMax) {
    static bool told;
    if (!told) {
      told = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", kPreOpcodeHooksMax, pc24);
    }
    return 0;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc24, fn};
  return 1;
}

void interp_bridge_clear_pre_opcode_hooks(void) { s_pre_opcode_hook_count = 0; }

uint32_t interp_bridge_pre_opcode_redirect(CpuState *cpu, uint32_t pc24) {
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].pc24 == pc24 && s_pre_opcode_hooks[i].fn)
      return s_pre_opcode_hooks[i].fn(cpu, pc24) & 0xFFFFFF;
  return pc24;
}

// Small run-loop diagnostics (standard error), each read once. A range is
// "%lx-%lx" (24-bit addresses, both ends included).
struct DiagRange {
  bool on;
  unsigned long lo, hi;
  bool has(uint32_t pc24) const { return on && pc24 >= lo && pc24 <= hi; }
};

static DiagRange diag_range(const char *name) {
  DiagRange r{false, 0, 0};
  const char *v = getenv(name);
  if (!v || !*v) return r;
  if (sscanf(v, "%lx-%lx", &r.lo, &r.hi) == 2 && r.lo <= r.hi) {
    r.on = true;
  } else {
    fprintf(stderr, "[diag] %s=\"%s\" is not a range low-high (hexadecimal); ignored\n", name, v);
  }
  return r;
}

// A frame number (decimal), or -1 (every frame) when unset or malformed.
static long diag_frame(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) return -1;
  char *end = nullptr;
  errno = 0;
  long n = strtol(v, &end, 10);
  if (errno || *end || v[0] < '0' || v[0] > '9') {
    fprintf(stderr, "[diag] %s=\"%s\" is not a frame number; ignored\n", name, v);
    return -1;
  }
  return n;
}

struct DiagSwitches {
  bool dtrace, xce;
  DiagRange cyc, ibr;
  long ibr_frame;  // -1: every frame
  bool c2w;
  int c2w_lines;
  bool any() const { return dtrace || xce || cyc.on || ibr.on || c2w; }
};

static DiagSwitches &diag(void) {
  static DiagSwitches d = [] {
    DiagSwitches s{};
    s.dtrace = env_on("ZORVANE_INTERP_DTRACE");
    s.xce = env_on("ZORVANE_XCE_TRACE");
    s.cyc = diag_range("ZORVANE_CYC_WATCH");
    s.ibr = diag_range("ZORVANE_IBRWATCH");
    s.ibr_frame = diag_frame("ZORVANE_IBRWATCH_FRAME");
    s.c2w = env_on("ZORVANE_C2WATCH");
    return s;
  }();
  return d;
}

// After one traced instruction: `pc24` its address, `d_before` D before it.
static void diag_step(DiagSwitches &dg, const Interp816 *r, uint32_t pc24, uint8_t op, uint16_t d_before, int cycles,
                      uint64_t delta, bool ibr_run) {
  const uint32_t next = (uint32_t)r->pb << 16 | r->pc;
  if (dg.dtrace && r->dp != d_before)
    fprintf(stderr, "[interp_d] $%06X op=$%02X D $%04X -> $%04X\n", pc24, op, d_before, r->dp);
  if (dg.xce && op == 0xFB) fprintf(stderr, "[xce] $%06X E=%u C=%u m=%u x=%u\n", pc24, r->e, r->c, r->mf, r->xf);
  if (dg.cyc.has(pc24))
    fprintf(stderr, "[cyc] $%06X op=$%02X cycles=%d bus_accesses=%u bus_master=%u master=%llu\n", pc24, op, cycles,
            s_interp_bus_cycles, (unsigned)s_interp_bus_master, (unsigned long long)delta);
  if (dg.c2w && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00 && dg.c2w_lines < 3000) {
    dg.c2w_lines++;
    fprintf(stderr, "[c2w] $%06X op=$%02X a=$%04X x=$%04X y=$%04X db=$%02X d=$%04X\n", pc24, op, r->a, r->x, r->y, r->db,
            r->dp);
  }
  if (ibr_run) {
    if (kCallOps.is[op]) fprintf(stderr, "[ibr] call $%06X -> $%06X sp=$%04X\n", pc24, next, r->sp);
    else if (op == 0x60 || op == 0x6B || op == 0x40)
      fprintf(stderr, "[ibr] return $%06X -> $%06X sp=$%04X\n", pc24, next, r->sp);
  }
}

// COPROC false: the cartridge has no coprocessor, so the loop carries none
// of the chip's checks (the dispatch below picks it from the cartridge).
// LEAN true: the dispatch table is empty for the whole run, so a call never
// looks at it, and the step's diagnostics switches are off.
template <RunMode mode, bool TRACED, bool COPROC, bool LEAN = false>
static int run_loop(CpuState *cpu, uint32_t start) {
  deferred_settle();  // a run within an access of a deferred stretch starts settled
  Interp816 r;
  build_record(&r, cpu, start);
  const uint16_t entry_s = cpu->S;
  const long cap = step_cap();
  const uint64_t flush_at = apu_flush_threshold();
  static IdleRing ring;
  constexpr bool quiescent = mode == kRunQuiescent;
  const bool idle_on = quiescent && s_idle_detection;
  if (idle_on) memset(&ring, 0, sizeof(ring));
  // Both epochs only count up, so their sum moves exactly when one does.
  uint64_t last_progress = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
  long steps = 0;
  long idle_step_no = 0;
  uint32_t last_pc = 0xFFFFFFFFu;
  uint32_t head[8];
  uint8_t head_op[8];
  int head_n = 0;
  uint32_t resume = start;
  int result = 1;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  // Only boards with a coprocessor have anything to synchronise, and only
  // while the chip runs: a held chip changes nothing until the S-CPU writes
  // to it, and every access to the chip syncs it first. So the chip's state
  // is looked at again after each write.
  const bool coprocessor = COPROC && cart && cart->type > kCartHiRom;
  bool chip_live = coprocessor && !cart_chip_held(cart);
  uint64_t chip_w = g_interp_bridge_write_epoch;
  const bool saved_defer = s_apu_defer_ok;
  s_apu_defer_ok = !chip_live;
  s_beam_until = 0;
  static TraceState trace;
  bool wlog_state = false;
  DiagSwitches &dg = diag();
  bool ibr_run = false;
  const bool tier2 = TRACED && tier2_on();
  if (TRACED) {
    if (dg.ibr.has(start) && (dg.ibr_frame < 0 || dg.ibr_frame == snes_frame_counter)) {
      ibr_run = true;
      fprintf(stderr, "[ibr] entry $%06X f=%d sp=$%04X\n", start, snes_frame_counter, cpu->S);
    }
    trace.entry = start;
    trace.total = 0;
    trace.path_n = 0;
    if (wlog_on()) {
      r.write8 = bridge_bus_write_logged;
      r.write16 = bridge_bus_write_word_logged;
      wlog_state = getenv("ZORVANE_WLOG_STATE") != nullptr;
      wlog_set_state_registers(wlog_state);
    }
  }

  // With a held chip an SA-1 board's sound unit follows the frame's
  // timeline, and catching it up to a later time in one go gives the
  // same unit as in steps: the flushes wait for the next port access or the
  // end of the run.
  auto apu_waits = [&] { return coprocessor && !chip_live && g_apu_frame_time_valid; };
  // With an empty dispatch table every call stays interpreted: the call
  // opcodes need no look at all.
  const bool may_compile = !LEAN && cpu_dispatch_entry_count() > 0;

  // After a plain step (see below) below `quiet_until` the interrupt line,
  // the deadline and the vertical-blank poll need no look: the line was low
  // at the last full step and only a beam event or a register write can
  // raise it, and the clock stays below the deadline (as of that step; with
  // no deadline or a raised line, quiet_until is 0).
  bool quiet = false;
  uint64_t quiet_until = 0;
  // Deferred plain steps (see deferred_settle): on a board without a
  // coprocessor and without tracing, a plain step that ends below `lim`
  // while the clocks are deferred only moves cpu->master. `lim` folds the
  // event horizon and, for a quiet stretch, quiet_until; `quiet` keeps the
  // look of the stretch's first step (whatever clears it also settles). A
  // stretch starts only once the head (the first steps, for the cap's
  // report) is noted, so its steps need not look at it.
  constexpr bool defer = !COPROC && !TRACED;
  uint64_t lim = 0;
  auto note_head = [&](uint32_t pc, uint8_t op) {
    if (head_n < 8) {
      head[head_n] = pc;
      head_op[head_n++] = op;
    }
  };

  // Within a quiet deferred stretch of a lean run a step needs few of the
  // looks below: the loop after this takes such steps on its own (see there).
  constexpr bool quiet_steps = LEAN && quiescent && defer;
  const bool quiet_loop = quiet_steps && quiet_loop_on();

  for (;;) {
    uint32_t pc24;
    int cycles;
    uint8_t op;
    uint64_t delta, now;
    Snes *snes;
    bool deferred;
    uint16_t d_before;
    if constexpr (quiet_steps) {
      if (quiet && s_deferred && quiet_loop) {
        // The plain steps of a quiet deferred stretch, each as the loop below
        // takes it, with only the looks that can find anything there: no
        // interrupt line or deadline (quiet), no fast-forward, no call, no
        // diagnostics (lean). It keeps the step count since the last progress
        // as the step number it started at (`base`), and the page of the last
        // step's code with its entry in the map: the map and the speeds stay
        // current between steps (a step's access that leaves the fast paths
        // brings them up to date before the next access, and nothing else
        // runs between two steps here), and on a board without a coprocessor
        // the map changes only between runs. The flag of a step's bus timing
        // stays set from one step to the next (only the game's wait, left to
        // the loop below, and the residue look at it). It hands back, with
        // the count stored and the flag down, at the top of a step it does
        // not take (a page off the fast paths, the page's end, the game's
        // wait, a pending request of the record) and after a step whose end
        // the stretch does not take (its limit, or the clocks settled within
        // the step or at a booking before it) or that stopped the processor;
        // it stops the run itself where the loop below would (an idle state,
        // WAI, the step cap).
        long base = idle_step_no - steps;
        // The step number at which the cap stops the run (saturated: a cap
        // near the largest count is never reached).
        auto cap_from = [&](long b) { long at; return __builtin_add_overflow(b, cap, &at) ? LONG_MAX : at; };
        long cap_at = cap_from(base);
        const long first = idle_step_no;
        auto hand_back = [&] {
          s_interp_bus_timing_active = 0;
          s_quiet_loop_steps += (uint64_t)(idle_step_no - first);
          steps = idle_step_no - base;
        };
        step_bus_refresh(cpu);
        // The page of the last step's code, when that was a page of plain
        // memory outside the game's wait (0xFFFFFFFF: none), and its entry
        // in the map.
        uint32_t page = 0xFFFFFFFFu;
        const uint8_t *code = nullptr;
        // Nothing but a step sets a request of the record, and WAI ends the
        // run: a stopped processor, the one request a step can leave, hands
        // back after its step.
        uint32_t pending;
        memcpy(&pending, &r.irq_wanted, sizeof(pending));
        if (pending) goto quiet_done;
        for (;;) {
          pc24 = (uint32_t)r.pb << 16 | r.pc;
          if ((pc24 >> 12) != page) {
            code = g_cpu_read_page[pc24 >> 12];
            if (!code_in_page(pc24, code) || ((pc24 >> 12) == 0xC08 && (pc24 == 0xC084B2 || pc24 == 0xC084B4)))
              break;
            page = (pc24 >> 12) == 0xC08 ? 0xFFFFFFFFu : pc24 >> 12;
          } else if ((pc24 & 0xFFF) >= 0xFFD) {
            break;
          }
          if (pc24 <= last_pc) {  // the step before went back (or stayed)
            if (idle_on) {
              if (idle_step(&ring, &r, idle_step_no)) {
                hand_back();
                s_lle_quiescent_yield = 1;
                s_idle_stops++;
                resume = pc24;
                goto run_done;
              }
            } else if (s_deferred && (pc24 + 3 >= last_pc ? pc24 == last_pc || (uint32_t)(s_poll.at & 0xFFFFFF) == pc24
                                                          : s_port_poll.pc == pc24)) {
              const SpinRounds spun = spin_look(cpu, &r, last_pc, lim, flush_at, quiet_until, cap_at - idle_step_no - 1);
              idle_step_no += (long)spun.steps;
              lim = spun.lim;
            }
          }
          // The step (run_step_at's; nothing is pending, see above).
          s_interp_bus_timing_active = 1;
          last_pc = pc24;
          s_code_page = code;
          s_interp816_opcodes_run++;
          cycles = inpage::run_instruction_at<inpage::PlainStep>(&r, pc24);
          idle_step_no++;
          delta = step_master(cycles);
          cpu->cycles += (uint64_t)cycles;
          now = cpu->master + delta;
          if (__builtin_expect(!s_deferred || (now >= lim && !stretch_goes_on(cpu, now, lim, flush_at, true, quiet_until)), 0)) {
            hand_back();
            steps--;  // the loop below counts this step at its end
            op = g_interp816_last_opcode;
            deferred_settle();
            snes = g_snes;
            deferred = false;
            goto step_end;
          }
          cpu->master = now;
          if (g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch != last_progress) {
            uint64_t pending_master = s_apu_pending_master + (cpu->master - s_apu_deferred_at);
            s_apu_deferred_at = cpu->master;
            if (pending_master) apu_book_in_run<COPROC>(cpu, pending_master);
            last_progress = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
            base = idle_step_no - 1;  // this step is the first since
            cap_at = cap_from(base);
          }
          uint16_t held;  // waiting and stopped
          memcpy(&held, &r.waiting, sizeof(held));
          if (__builtin_expect(held != 0, 0)) {
            if (r.waiting) {
              hand_back();
              s_lle_wai_yield = 1;
              resume = (uint32_t)r.pb << 16 | r.pc;
              goto run_done;
            }
            if (idle_step_no >= cap_at) {
              hand_back();
              goto cap_stop;
            }
            break;
          }
          if (idle_step_no >= cap_at) {
            hand_back();
            goto cap_stop;
          }
        }
      quiet_done:
        hand_back();
      }
    }
    pc24 = (uint32_t)r.pb << 16 | r.pc;
    if constexpr (quiescent) {
      if (!quiet) {
        if (steps > 0 && !r.i && (irq_line() || (coprocessor && cart_irq_pending(cart)))) {
          resume = pc24;
          break;
        }
        if (s_lle_master_deadline && cpu->master >= s_lle_master_deadline) {
          resume = pc24;
          break;
        }
      }
      if ((pc24 == 0xC084B2 || pc24 == 0xC084B4) && wait_skip_ok(cpu, &r)) {
        quiet = false;
        deferred_settle();
        if (wait_skip(cpu, &r, s_lle_master_deadline, &resume)) break;
        steps++;
        continue;
      }
      if (!quiet && !s_lle_master_deadline && vblank_fast_forward(cpu, &r, pc24)) continue;
      if (pc24 <= last_pc) {  // the step before went back (or stayed)
        if (idle_on) {
          if (idle_step(&ring, &r, idle_step_no)) {
            s_lle_quiescent_yield = 1;
            s_idle_stops++;
            resume = pc24;
            break;
          }
        } else if (defer && (pc24 + 3 >= last_pc ? quiet && s_deferred && (LEAN || !g_interp816_diag_on) &&
                                                      (pc24 == last_pc || (uint32_t)(s_poll.at & 0xFFFFFF) == pc24)
                                                : s_port_poll.pc == pc24 && quiet && s_deferred &&
                                                      (LEAN || !g_interp816_diag_on))) {
          // A spin, a wait for the beam's flag (a status read here) or a poll
          // of a sound port further back (a port read here) in a quiet
          // stretch goes in rounds (idle detection and the interpreter's
          // samples look at every round of a loop, so neither does while
          // either is on).
          const SpinRounds spun = spin_look(cpu, &r, last_pc, lim, flush_at, quiet_until, cap - steps - 1);
          steps += (long)spun.steps;
          idle_step_no += (long)spun.steps;
          lim = spun.lim;
        }
      }
    }

    if (TRACED) {
      if (s_lle_unwind) {  // a yield unwinds back to the owning run
        resume = pc24;
        break;
      }
      if (s_sched_wait.on && pc24 == s_sched_wait.wait_pc24 &&
          cpu_read8(cpu, (uint8_t)(s_sched_wait.flag24 >> 16), (uint16_t)s_sched_wait.flag24) == s_sched_wait.value) {
        resume = pc24;
        break;
      }
      if (s_pre_opcode_hook_count) {
        uint32_t to = interp_bridge_pre_opcode_redirect(cpu, pc24);
        if (s_lle_unwind) {  // the hook yielded
          resume = pc24;
          break;
        }
        if (to != pc24) {
          r.pb = (uint8_t)(to >> 16);
          r.pc = (uint16_t)to;
          pc24 = to & 0xFFFFFF;
        }
      }
      trace_step(&trace, cpu, pc24, last_pc);
      if (wlog_state) {
        g_interp_wlog_pc24 = pc24;
        sync_interp_to_cpu(&r, cpu);
      }
    }
    s_interp_bus_timing_active = 1;
    if (TRACED) {
      s_interp_bus_cycles = 0;
      s_interp_bus_master = 0;
    }
    last_pc = pc24;
    d_before = r.dp;
    cycles = TRACED ? interp816_runOpcode(&r) : bridge_step<!LEAN>(&r, pc24);
    s_interp_bus_timing_active = 0;
    // A step takes at least one cycle: an instruction two or more (every
    // entry of the cycle table), an interrupt entry seven, a waiting or
    // stopped processor one. Only the traced run's interpreter is kept to it.
    if (TRACED && cycles < 1) cycles = 1;
    idle_step_no++;
    op = g_interp816_last_opcode;
    if (!defer) note_head(pc24, op);

    delta = step_master(cycles);
    if (TRACED) diag_step(dg, &r, pc24, op, d_before, cycles, delta, ibr_run);
    cpu->cycles += (uint64_t)cycles;
    // The clock goes through a local: reloading it right after the store
    // stalls on store forwarding.
    now = cpu->master + delta;
    snes = g_snes;
    // A deferred stretch ends at its limit: the clocks are settled to the
    // step's start, and the step goes on as below.
    deferred = defer && s_deferred;
    if (deferred && now >= lim && !stretch_goes_on(cpu, now, lim, flush_at, quiet, quiet_until)) {
      deferred_settle_now();
      deferred = false;
    }
  step_end: __attribute__((unused));  // the quiet loop's way in (not every loop has one)
    if (defer && !deferred) note_head(pc24, op);
    if (deferred) {
      // A plain step of a deferred stretch: the rest follows when settled.
      cpu->master = now;
    } else if ((!COPROC || (!chip_live && chip_w == g_interp_bridge_write_epoch)) && now < s_beam_until &&
               now > snes->masterClock && snes->masterClock - snes->hPos == s_beam_base) {
      // A coprocessor board qualifies while its chip is held and nothing was
      // written since that was last looked at.
      // Below the horizon: what the full way below would do, without its
      // checks. (A nonzero horizon implies a machine.)
      s_refresh_phase += now - g_refresh_charged_upto;
      g_refresh_charged_upto = now;
      cpu->master = now;
      cpu->synced_master = now;
      snes->hPos = (uint16_t)(now - s_beam_base);
      snes->masterClock = now;
      s_apu_pending_master += delta;
      quiet = now < quiet_until;
      if (defer && head_n == 8) {
        // The following plain steps are deferred.
        s_deferred = true;
        s_deferred_stretches++;
        s_stretch_serial++;
        s_apu_deferred_at = now;
        s_deferred_cpu = cpu;
        lim = quiet && quiet_until < s_beam_until ? quiet_until : s_beam_until;
      }
    } else {
      s_full_steps++;
      now = rtl_refresh_charge_inline(now);
      cpu->master = now;
      cpu->synced_master = now;
      if (coprocessor && g_interp_bridge_write_epoch != chip_w) {
        chip_w = g_interp_bridge_write_epoch;
        const bool live = !cart_chip_held(cart);
        if (live != chip_live) {
          chip_live = live;
          s_apu_defer_ok = !live;
          s_beam_until = 0;
        }
      }
      bool beam_known = false;
      if (snes) {
        if (chip_live) {
          snes_sync_master_clock(snes, now);
          cart_sync_coprocessors(cart, now);
        } else {
          beam_sync(snes, now);
          beam_known = true;
        }
      }
      s_apu_pending_master += delta;
      if (s_apu_pending_master >= flush_at && s_apu_pending_master && !apu_waits()) apu_flush_in_run<COPROC>(cpu);
      if (beam_known) horizon_update(now, flush_at, apu_waits());
      quiet = false;
      if (!COPROC && quiescent) quiet_until = snes && !snes->irqFlag ? s_lle_master_deadline : 0;
    }

    // A call asks the dispatch table for a compiled body of its target. The
    // table of this build is empty, so the call always stays interpreted.
    if ((TRACED || may_compile) && __builtin_expect(kCallOps.is[op], 0)) {
      bool compiled = false;
      const uint32_t target = (uint32_t)r.pb << 16 | r.pc;
      if (!s_interpret_all && cpu_dispatch_has_entry(target) && interp_bridge_may_bounce(target)) {
        cpu->M = r.mf;  // the body is chosen by the width flags
        cpu->Xf = r.xf;
        sync_interp_to_cpu(&r, cpu);
        deferred_settle();
        if (hand_over(&r, cpu, op, target)) {
          s_beam_until = 0;
          quiet = false;
          compiled = true;
        }
      }
      if (TRACED && !compiled && tier2) tier2_note(pc24, &r, kTier2CallGap);
    }
    if (TRACED && tier2 && (op == 0x6C || op == 0x7C || op == 0xDC) && !cpu_dispatch_has_entry((uint32_t)r.pb << 16 | r.pc))
      tier2_note(pc24, &r, kTier2GotoGap);

    if constexpr (quiescent) {
      if (g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch != last_progress) {
        if (defer) {
          // The pending cycles with a deferred stretch's share, booked
          // without storing them first (deferred_settle_apu's sum).
          uint64_t pending = s_apu_pending_master;
          if (s_deferred) {
            pending += cpu->master - s_apu_deferred_at;
            s_apu_deferred_at = cpu->master;
          }
          if (pending) apu_book_in_run<COPROC>(cpu, pending);
        } else if (s_apu_pending_master && !apu_waits()) {
          apu_flush_in_run<COPROC>(cpu);
        }
        last_progress = g_interp_bridge_write_epoch + s_interp_dynamic_progress_epoch;
        steps = 0;
      }
      if (r.waiting) {
        s_lle_wai_yield = 1;
        resume = (uint32_t)r.pb << 16 | r.pc;
        break;
      }
    } else {
      if (r.waiting) r.waiting = 0;  // a WAI inside a handler is passed over
      bool ret = mode == kRunInterrupt ? op == 0x40 : (op == 0x60 || op == 0x6B);
      (void)idle_on;
      if (ret && (int16_t)(r.sp - entry_s) > 0) {
        resume = (uint32_t)r.pb << 16 | r.pc;
        break;
      }
    }

    if (++steps >= cap) {
    cap_stop: __attribute__((unused));
      s_cap_stops++;
      deferred_settle();
      uint32_t at = (uint32_t)r.pb << 16 | r.pc;
      sync_interp_to_cpu(&r, cpu);
      if (coprocessor && !chip_live && g_snes) cart_sync_coprocessors(cart, cpu->master);
      if (s_apu_pending_master) bridge_apu_flush(cpu);
      bridge_apu_run_owed();
      s_apu_defer_ok = saved_defer;
      s_beam_until = 0;  // an enclosing run takes its next step the full way
      cap_report(cpu, &r, start, at, head, head_op, head_n);
      if (TRACED && s_trace_on) itrace_dump(&trace);
      if (mode != kRunInterrupt) s_lle_resume_pc24 = at;
      s_instructions += (uint64_t)idle_step_no;
      return 0;
    }
  }
run_done: __attribute__((unused));
  deferred_settle();
  sync_interp_to_cpu(&r, cpu);
  // A held chip's clock follows at the end of the run, so what is saved
  // between runs is the same as with a sync at every step.
  if (coprocessor && !chip_live && g_snes) cart_sync_coprocessors(cart, cpu->master);
  if (s_apu_pending_master) bridge_apu_flush(cpu);
  bridge_apu_run_owed();
  s_apu_defer_ok = saved_defer;
  s_beam_until = 0;  // an enclosing run takes its next step the full way
  s_lle_resume_pc24 = resume;
  s_instructions += (uint64_t)idle_step_no;
  return result;
}

static int interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, RunMode mode) {
  s_interp_bridge_depth++;
  int saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  ZoveveStackPush(run_name(pc24 & 0xFFFFFF));
  uint32_t at = pc24 & 0xFFFFFF;
  if (s_interp_bridge_depth <= 64) s_run_entry_s[s_interp_bridge_depth - 1] = cpu->S;
  int rc;
  if (s_trace_on || s_trap_badpb || wlog_on() || diag().any() || tier2_on() || s_pre_opcode_hook_count ||
      s_sched_wait.on || s_lle_unwind) {
    rc = mode == kRunQuiescent   ? run_loop<kRunQuiescent, true, true>(cpu, at)
         : mode == kRunInterrupt ? run_loop<kRunInterrupt, true, true>(cpu, at)
                                 : run_loop<kRunPlain, true, true>(cpu, at);
  } else if (g_snes && g_snes->cart && g_snes->cart->type > kCartHiRom) {
    rc = mode == kRunQuiescent   ? run_loop<kRunQuiescent, false, true>(cpu, at)
         : mode == kRunInterrupt ? run_loop<kRunInterrupt, false, true>(cpu, at)
                                 : run_loop<kRunPlain, false, true>(cpu, at);
  } else if (cpu_dispatch_entry_count() > 0 || g_interp816_diag_on) {
    rc = mode == kRunQuiescent   ? run_loop<kRunQuiescent, false, false>(cpu, at)
         : mode == kRunInterrupt ? run_loop<kRunInterrupt, false, false>(cpu, at)
                                 : run_loop<kRunPlain, false, false>(cpu, at);
  } else {
    // The run takes the table's size once, at its start: an empty table
    // keeps every call interpreted to the run's end. The diagnostics
    // switches are read once, at start-up.
    rc = mode == kRunQuiescent   ? run_loop<kRunQuiescent, false, false, true>(cpu, at)
         : mode == kRunInterrupt ? run_loop<kRunInterrupt, false, false, true>(cpu, at)
                                 : run_loop<kRunPlain, false, false, true>(cpu, at);
  }
  ZoveveStackPop();
  g_interp_apu_driving = saved_driving;
  s_interp_bridge_depth--;
  return rc;
}

int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, kRunQuiescent);
}
int interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24) { return interp_bridge_run_ex2(cpu, pc24, kRunInterrupt); }
int interp_bridge_run(CpuState *cpu, uint32_t pc24) { return interp_bridge_run_ex2(cpu, pc24, kRunPlain); }

void interp_bridge_set_master_deadline(uint64_t master) { s_lle_master_deadline = master; }
uint64_t interp_bridge_master_deadline(void) { return s_lle_master_deadline; }
uint32_t interp_bridge_lle_resume_pc(void) { return s_lle_resume_pc24; }
void interp_bridge_set_lle_resume_pc(uint32_t pc24) { s_lle_resume_pc24 = pc24; }
int interp_bridge_lle_took_wai(void) {
  int v = s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}
int interp_bridge_lle_took_quiescent(void) {
  int v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}
void interp_bridge_set_interpret_all(int on) { s_interpret_all = on; }
int interp_bridge_interpret_all(void) { return s_interpret_all; }
void interp_bridge_set_idle_detection(int on) { s_idle_detection = on ? 1 : 0; }
void interp_bridge_set_step_cap(long cap) { s_step_cap_override = cap > 0 ? (cap < 1000 ? 1000 : cap) : 0; }

void interp_bridge_stats(InterpBridgeStats *out) {
  deferred_settle();
  out->continuous_read_epoch = s_interp_continuous_read_epoch;
  out->dynamic_progress_epoch = s_interp_dynamic_progress_epoch;
  out->write_epoch = g_interp_bridge_write_epoch;
  out->apu_pending_master = s_apu_pending_master;
  out->apu_flushes = s_apu_flushes;
  out->idle_stops = s_idle_stops;
  out->cap_stops = s_cap_stops;
  out->instructions = s_instructions;
  out->vff_fires = s_vff_fires;
  out->vff_slices = s_vff_slices;
  out->vff_max_slice = s_vff_max_slice;
  out->full_steps = s_full_steps;
  out->deferred_stretches = s_deferred_stretches;
  out->spun_rounds = s_spun_rounds;
  out->quiet_loop_steps = s_quiet_loop_steps;
}

void interp_bridge_set_vblank_ff(int on) { s_vff_override = on < 0 ? -1 : on ? 1 : 0; }
void interp_bridge_set_event_horizons(int on) { s_horizon_override = on < 0 ? -1 : on ? 1 : 0; }
void interp_bridge_set_quiet_loop(int on) { s_quiet_loop_override = on < 0 ? -1 : on ? 1 : 0; }

// ---------------------------------------------------------------------------
// Rollback residue.

static void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
static uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

size_t interp_bridge_rb_state_size(void) { return kBridgeResidueSize; }

void interp_bridge_rb_state_save(uint8_t *buf) {
  if (!buf) return;
  deferred_settle();
  memset(buf, 0, kBridgeResidueSize);
  memcpy(buf, "SRBI", 4);
  put64(buf + 8, s_apu_pending_master);
  put64(buf + 16, g_interp_bridge_write_epoch);
  put64(buf + 24, s_interp_continuous_read_epoch);
  put64(buf + 32, s_interp_dynamic_progress_epoch);
  put64(buf + 40, s_interp_bus_master);
  put32(buf + 48, s_interp_bus_cycles);
  put32(buf + 52, (uint32_t)s_interp_bus_timing_active);
  put32(buf + 56, s_lle_resume_pc24);
  put32(buf + 60, (uint32_t)s_lle_wai_yield);
  put64(buf + 64, s_lle_master_deadline);
  for (int i = 0; i < 64; i++) {
    uint8_t *p = buf + 72 + 8 * i;
    put32(p, s_bridge_dynamic_values[i].addr);
    p[4] = s_bridge_dynamic_values[i].value;
    p[5] = s_bridge_dynamic_values[i].valid;
  }
}

void interp_bridge_rb_state_load(const uint8_t *buf) {
  if (!buf || memcmp(buf, "SRBI", 4) != 0) return;
  deferred_settle();
  s_apu_pending_master = get64(buf + 8);
  g_interp_bridge_write_epoch = get64(buf + 16);
  s_interp_continuous_read_epoch = get64(buf + 24);
  s_interp_dynamic_progress_epoch = get64(buf + 32);
  s_interp_bus_master = get64(buf + 40);
  s_interp_bus_cycles = get32(buf + 48);
  s_interp_bus_timing_active = (int)get32(buf + 52);
  s_lle_resume_pc24 = get32(buf + 56);
  s_lle_wai_yield = (int)get32(buf + 60);
  s_lle_master_deadline = get64(buf + 64);
  for (int i = 0; i < 64; i++) {
    const uint8_t *p = buf + 72 + 8 * i;
    s_bridge_dynamic_values[i].addr = get32(p);
    s_bridge_dynamic_values[i].value = p[4];
    s_bridge_dynamic_values[i].valid = p[5];
  }
  s_dyn_last_read = ~0ull;
}

// ---------------------------------------------------------------------------
// Dormant entries: the scheduler runs and yields of compiled code. Nothing
// in this program calls them.

int interp_bridge_resume_task(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, kRunQuiescent);
}

// A quiescent run that also stops once execution reaches wait_pc24 with the
// byte at flag24 equal to value.
static int run_waiting(CpuState *cpu, uint32_t pc24, uint32_t flag24, uint8_t value, uint32_t wait_pc24,
                       bool scheduler) {
  const auto saved = s_sched_wait;
  s_sched_wait.on = true;
  s_sched_wait.flag24 = flag24 & 0xFFFFFF;
  s_sched_wait.value = value;
  s_sched_wait.wait_pc24 = wait_pc24 & 0xFFFFFF;
  if (scheduler) s_in_lle_scheduler++;
  int rc = interp_bridge_run_ex2(cpu, pc24, kRunQuiescent);
  if (scheduler) {
    s_in_lle_scheduler--;
    if (s_lle_unwind) {
      s_lle_unwind = 0;
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              s_lle_resume_pc24);
    }
  }
  s_sched_wait = saved;
  return rc;
}

int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t flag24, uint8_t value, uint32_t wait_pc24) {
  return run_waiting(cpu, pc24, flag24, value, wait_pc24, true);
}

int interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t flag24, uint8_t value, uint32_t wait_pc24) {
  return run_waiting(cpu, pc24, flag24, value, wait_pc24, false);
}

static bool yield_env(const char *name) {
  const char *v = getenv(name);
  return v && *v && *v != '0';
}

// The yield switches are looked up at every yield: the path is dormant here,
// so their cost does not matter.
uint32_t interp_bridge_lle_yield_unwind(void) {
  const bool diag = yield_env("ZORVANE_YIELD_DIAG"), stack = yield_env("ZORVANE_YIELD_STACK_DIAG"),
             trap = yield_env("ZORVANE_TRAP_YIELD");
  s_lle_unwind = 1;
  if (diag)
    fprintf(stderr, "[yield_diag] unwind depth=%d scheduler=%d func=%s\n", s_interp_bridge_depth, s_in_lle_scheduler,
            g_last_zoveve_func ? g_last_zoveve_func : "?");
  if (stack) {
    fprintf(stderr, "[yield_stack] depth=%d\n", g_zoveve_stack_top);
    zoveve_dump_frame_array(stderr, 0);
  }
  if (trap) fprintf(stderr, "[trap-yield] yield outside a scheduler=%d\n", s_in_lle_scheduler == 0);
  return 0x40000000u;
}

int interp_bridge_lle_unwind_pending(void) { return s_lle_unwind; }

int interp_bridge_lle_master_deadline_reached(const CpuState *cpu) {
  return s_lle_master_deadline && cpu->master >= s_lle_master_deadline;
}

int interp_bridge_has_direct_paired_bounce(uint32_t pc24) {
  return cpu_dispatch_has_entry(pc24) && interp_bridge_may_bounce(pc24);
}

// Whether a return that leaves S lands in the innermost run's caller: S
// above that run's entry S (signed 16-bit comparison).
int interp_bridge_return_targets_owner(uint16_t s) {
  if (s_interp_bridge_depth <= 0 || s_interp_bridge_depth > 64) return 0;
  return (int16_t)(s - s_run_entry_s[s_interp_bridge_depth - 1]) > 0;
}

int interp_bridge_in_lle_scheduler(void) { return s_in_lle_scheduler > 0; }

long interp_tier_hit_count(void) { return g_interp_tier_hits; }

// ---------------------------------------------------------------------------
// Tier entries: compiled code runs a guest function in the interpreter.

enum TierForm { kTierPlain, kTierInterrupt, kTierBalanced, kTierPopped, kTierRewritten, kTierBankMiss };

static long wlog_interp_target(void) {
  static const long t = [] {
    const char *v = getenv("ZORVANE_WLOG_INTERP_TARGET");
    if (!v || !*v) return -1L;
    char *end;
    unsigned long n = strtoul(v, &end, 16);
    if (*end) {
      fprintf(stderr, "[wlog] ZORVANE_WLOG_INTERP_TARGET=\"%s\" is not a hexadecimal address; ignored\n", v);
      return -1L;
    }
    return (long)(n & 0xFFFFFF);
  }();
  return t;
}

static int tier_run(CpuState *cpu, uint32_t site, uint32_t target, TierForm form) {
  target &= 0xFFFFFF;
  g_interp_tier_hits++;
  const uint8_t mode = (uint8_t)((cpu->M ? 2 : 0) + (cpu->Xf ? 1 : 0));
  const uint8_t kind = form == kTierBankMiss ? kTier2BankMiss : kTier2IndirectDispatch;
  tier2_discover(site, target, mode, kind, -1);  // before: pending
  const uint16_t entry_s = cpu->S;
  const uint8_t rf = cpu->return_frame == 3 ? 3 : 2;
  bool scoped = form == kTierBalanced && (long)target == wlog_interp_target() && wlog_scope_enter_named("interp:scoped_target");
  if (form == kTierInterrupt) cpu_interrupt_context_enter();
  int rc = interp_bridge_run(cpu, target);
  if (form == kTierInterrupt) cpu_interrupt_context_leave();
  if (scoped) wlog_scope_exit();
  const bool returned = rc == 1 && cpu->S == (uint16_t)(entry_s + rf);
  int skip = -1;
  if (rc == 1 && !returned) skip = cpu_resolve_post_return_skip(cpu->S);
  const bool resolved = returned || skip >= 0;
  // After: the outcome on the tuple.
  int idx = tier2_discover(site, target, mode, kind, resolved ? 1 : 0);
  if (Tier2Tuple *t = tier2_tuple(idx)) {
    if (resolved) t->clean_hits++;
    else t->bail_hits++;
    t->last_frame = snes_frame_counter;
  }
  if (((target >> 16) & 0xFE) == 0x7E) ram_routine_note(target, site, mode);
  if (s_lle_unwind) return 0x40000000;
  if (rc > 1) return rc - 2;
  if (!resolved) {
    if (form == kTierBalanced || form == kTierInterrupt || form == kTierPlain || form == kTierBankMiss)
      cpu_unresolved_abandon_balanced(cpu, site, entry_s, rf);
    else
      cpu->S = form == kTierPopped ? (uint16_t)(entry_s + rf) : entry_s;
    return 0;
  }
  return returned ? 0 : skip;
}

int interp_tier_dispatch(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierPlain);
}
int interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierInterrupt);
}
int interp_tier_dispatch_balanced(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierBalanced);
}
int interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierPopped);
}
int interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierRewritten);
}
int interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint32_t target) {
  return tier_run(cpu, site, target, kTierBankMiss);
}
int interp_tier_dispatch_tail(CpuState *cpu, uint32_t site, uint32_t target) {
  if (cpu_interrupt_context_active()) return tier_run(cpu, site, target, kTierInterrupt);
  if (s_in_lle_scheduler) return (int)interp_bridge_lle_yield_unwind();
  return tier_run(cpu, site, target, kTierBalanced);
}
int interp_tier_run_call_frame(CpuState *cpu, uint32_t site, uint32_t target, uint8_t return_frame) {
  const uint8_t saved = cpu->return_frame;
  cpu->return_frame = return_frame;
  int rc = tier_run(cpu, site, target, kTierBalanced);
  cpu->return_frame = saved;
  return rc;
}
int interp_tier_run_call(CpuState *cpu, uint32_t site, uint32_t target) {
  return interp_tier_run_call_frame(cpu, site, target, 2);
}
