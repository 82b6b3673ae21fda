// The interpreter bridge: runs the game's 65816 code in the interpreter
// against CpuState and the machine. Every bus access is charged in master
// cycles by region, the machine's beam and the coprocessors follow the CPU's
// clock after every instruction, and the audio unit is kept in step. A
// quiescent run stops at the master-clock deadline, a pending IRQ, WAI, an
// idle point or the step cap, and leaves the address to resume at.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;
struct Interp816;

extern int g_interp_apu_driving;
extern uint64_t g_interp_bridge_write_epoch;

// ---- entries used by the game layer ----
void interp_bridge_set_master_deadline(uint64_t master);
uint64_t interp_bridge_master_deadline(void);
// 1 on a normal stop, 0 after the step cap.
int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
// Runs an interrupt handler whose frame the caller pushed, until an RTI
// lifts S above its value on entry.
int interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24);
// Plain run until an RTS or RTL lifts S above its value on entry.
int interp_bridge_run(CpuState *cpu, uint32_t pc24);
uint32_t interp_bridge_lle_resume_pc(void);
void interp_bridge_set_lle_resume_pc(uint32_t pc24);
int interp_bridge_lle_took_wai(void);
int interp_bridge_lle_took_quiescent(void);
void interp_bridge_set_interpret_all(int on);
// Whether every routine runs interpreted (set by a patched or replaced ROM).
int interp_bridge_interpret_all(void);
// Idle detection of quiescent runs (on by default). Off, an idle loop runs
// on to the deadline; a test switch, the results must not differ.
void interp_bridge_set_idle_detection(int on);
// Step cap of one run (0 restores the environment's or the default).
void interp_bridge_set_step_cap(long cap);

// ---- rollback residue (584 bytes) ----
enum { kBridgeResidueSize = 584 };
size_t interp_bridge_rb_state_size(void);
void interp_bridge_rb_state_save(uint8_t *buf);
void interp_bridge_rb_state_load(const uint8_t *buf);

// ---- bus callbacks and helpers ----
uint8_t bridge_bus_read(void *cpu, uint32_t addr24);
void bridge_bus_write(void *cpu, uint32_t addr24, uint8_t value);
bool bridge_bus_read_word(void *cpu, uint32_t lo, uint32_t hi, uint16_t *out);
bool bridge_bus_write_word(void *cpu, uint32_t lo, uint32_t hi, uint16_t value, bool reversed);
void bridge_apu_flush(CpuState *cpu);
// Runs the APU cycles the run loop booked but has not run yet; every entry
// that touches the APU calls it first.
void bridge_apu_run_owed(void);
// Master cycles of the run so far that the sound unit has not caught up on.
uint64_t bridge_apu_pending_master(void);
void sync_interp_to_cpu(const Interp816 *r, CpuState *cpu);
int rtl_aot_node_denied(uint32_t addr24);
void interp_bridge_reset_dynamic_cache(void);
int interp816_opcode_hook(void);

// Routines run from work RAM (noted by tier-2 discovery recording).
struct RamRoutineRecord {
  uint32_t entry24;
  uint32_t caller24;
  uint32_t mx;  // M << 1 | X at entry
  uint16_t length;  // 1-based position of the first RTI/RTS/RTL byte; 0 none
  uint32_t fnv;
  uint8_t nondeterministic;
  uint64_t hits;
  int32_t first_frame;
  uint8_t code[512];
};
enum { kRamRoutineMax = 64 };
extern RamRoutineRecord g_ram_routines[kRamRoutineMax];
extern int g_ram_routine_count;
extern uint32_t g_ram_routine_overflow;
void ram_routine_note(uint32_t entry24, uint32_t caller24, uint32_t mx);

// ---- dormant entries (no caller in this program) ----
// A quiescent run from pc24 (a task resumed).
int interp_bridge_resume_task(CpuState *cpu, uint32_t pc24);
// Quiescent runs that also stop once execution reaches wait_pc24 with the
// byte at flag24 equal to value; the scheduler form marks the run as the
// interpreter owner and clears a yield unwind left at its end.
int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t flag24, uint8_t value, uint32_t wait_pc24);
int interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t flag24, uint8_t value, uint32_t wait_pc24);
// A hook run before the instruction at its address; returns where to go on
// (its own address to execute it).
typedef uint32_t (*InterpPreOpcodeHook)(CpuState *cpu, uint32_t pc24);
// Up to 192 addresses; 0 (with one message) when the table is full.
int interp_bridge_set_pre_opcode_hook(uint32_t pc24, InterpPreOpcodeHook fn);
void interp_bridge_clear_pre_opcode_hooks(void);
uint32_t interp_bridge_pre_opcode_redirect(CpuState *cpu, uint32_t pc24);
// The hand-over gate: exclusions (up to 16), the scheduler policy, and the
// whole check (policy, ZORVANE_LLE_BOUNCE, interpret-all, the target
// switches and file, the exclusions).
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count);
void interp_bridge_set_scheduler_aot_policy(int allow);
int interp_bridge_may_bounce(uint32_t target);
// Marks an unwind back to the owning run; returns $40000000.
uint32_t interp_bridge_lle_yield_unwind(void);
int interp_bridge_lle_unwind_pending(void);
int interp_bridge_lle_master_deadline_reached(const CpuState *cpu);
int interp_bridge_has_direct_paired_bounce(uint32_t pc24);
int interp_bridge_return_targets_owner(uint16_t s);
int interp_bridge_in_lle_scheduler(void);
long interp_tier_hit_count(void);

// ---- tier entries: compiled code runs a guest function in the
// interpreter (site = the calling compiled site). The caller pushed the
// return address; cpu->return_frame (2 or 3) says its size. Result: 0 when
// the function returned to its caller, the frames to skip for a return to
// an outer level, $40000000 while a yield unwinds. An unresolved run is
// abandoned (balanced forms) or has S restored (popped, rewritten).
int interp_tier_dispatch(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_balanced(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_dispatch_tail(CpuState *cpu, uint32_t site, uint32_t target);
int interp_tier_run_call_frame(CpuState *cpu, uint32_t site, uint32_t target, uint8_t return_frame);
int interp_tier_run_call(CpuState *cpu, uint32_t site, uint32_t target);

// Counters of the bridge's bookkeeping, for tests and benchmarks.
struct InterpBridgeStats {
  uint64_t continuous_read_epoch;
  uint64_t dynamic_progress_epoch;
  uint64_t write_epoch;
  uint64_t apu_pending_master;
  uint64_t apu_flushes;
  uint64_t idle_stops;
  uint64_t cap_stops;
  uint64_t instructions;   // interpreted by finished runs
  uint64_t vff_fires;      // vertical-blank fast-forwards
  uint64_t vff_slices;     // APU flush slices they ran
  uint64_t vff_max_slice;  // largest slice, master cycles
  uint64_t full_steps;     // steps that took the full bookkeeping (not below the horizon)
  uint64_t deferred_stretches;  // runs of plain steps that moved only the CPU's clock
  uint64_t spun_rounds;  // steps of spins and waits for the beam's flag taken in rounds
  uint64_t quiet_loop_steps;  // steps of quiet deferred stretches the run loop's own loop for them took
};
void interp_bridge_stats(InterpBridgeStats *out);
// Vertical-blank fast-forward: 1 on, 0 off, -1 as ZORVANE_NO_VBLANK_FF says.
void interp_bridge_set_vblank_ff(int on);
// Event horizons of the run loop: steps below the next point where the beam,
// the DRAM refresh or the APU flush threshold needs a look only move the
// clocks. 1 on, 0 off (every step the full way), -1 as
// ZORVANE_NO_EVENT_HORIZON says. Either way the results are the same.
void interp_bridge_set_event_horizons(int on);
// The run loop's own loop for the plain steps of quiet deferred stretches:
// 1 on, 0 off (such steps take the general loop), -1 as
// ZORVANE_NO_QUIET_LOOP says. Either way the results are the same.
void interp_bridge_set_quiet_loop(int on);
