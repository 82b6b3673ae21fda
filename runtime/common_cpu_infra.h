// Dispatch to compiled functions and the call-name stack.
//
// This build carries no compiled game functions: the built-in dispatch
// table is empty, so every lookup misses and all game code runs in the
// interpreter. The interpreter bridge still asks the table at calls and
// names its runs on the call-name stack, which crash reports print.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>

#include "runtime/report_sink.h"

struct CpuState;

typedef void (*CompiledBody)(CpuState *cpu);

struct DispatchEntry {
  uint32_t pc24;
  CompiledBody bodies[4];  // index M * 2 + X
  int32_t inline_arg_bytes;
};

struct RamGuardRecord {
  uint32_t pc24;
  uint32_t length;
  uint32_t fnv;
};

extern const DispatchEntry g_dispatch_table[];
extern const int g_dispatch_table_count;
extern const RamGuardRecord g_ram_routine_guards[];

CompiledBody _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc24);
int cpu_dispatch_has_entry(uint32_t pc24);
// Entries of the selected table (0: every call stays interpreted).
int cpu_dispatch_entry_count(void);
int cpu_dispatch_inline_arg_bytes(uint32_t pc24);
void cpu_select_program(const DispatchEntry *table, int count, const RamGuardRecord *guards, int guard_count);
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses);
// 32-bit FNV-1a (offset basis $811C9DC5, prime 16777619).
uint32_t cpu_fnv1a32(const uint8_t *data, size_t n);
// 1 when a compiled body of work-RAM code (banks $7E+) must not run: its
// guard record is missing or the live bytes no longer hash to it. Each
// refusal is counted per address and reported on counts 1, 2, 4, 8, ...
int _ram_guard_blocks(CpuState *cpu, uint32_t pc24);
void cpu_ram_guard_reset(void);
// Compiled code's jumps and calls: run the body for the current width flags
// (with the return-frame byte given) and return 1, or 0 when none may run.
int cpu_dispatch_pc(CpuState *cpu, uint32_t pc24);
int cpu_dispatch_pc_from(CpuState *cpu, uint32_t pc24, uint32_t site);
int cpu_dispatch_pc_paired(CpuState *cpu, uint32_t pc24, uint8_t return_frame);
int cpu_dispatch_call_pc(CpuState *cpu, uint32_t pc24);
int cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t pc24, uint8_t return_frame);
int cpu_dispatch_log_count(void);
int cpu_dispatch_log_at(int index);
int zoveve_snap_lookup(void);

// ---- call-name stack ----
enum { kZoveveStackCapacity = 64 };
extern const char *g_zoveve_stack[kZoveveStackCapacity];
extern uint16_t g_cpu_entry_s[kZoveveStackCapacity];
extern uint8_t g_cpu_entry_return_frame[kZoveveStackCapacity];
extern uint8_t g_cpu_entry_s_valid[kZoveveStackCapacity];
extern uint8_t g_cpu_entry_tailcall[kZoveveStackCapacity];
extern int g_zoveve_stack_top;
extern const char *g_last_zoveve_func;

void ZoveveStackPush(const char *name);
void ZoveveStackPop(void);
const char *ZoveveStackPopYield(void);
void ZoveveStackDump(void);
// The levels innermost first, marking the one whose entry S is mark_s
// (when nonzero).
void zoveve_dump_frame_array(FILE *f, uint16_t mark_s);
// Frames to skip for a return that left S, or -1 when no level matches:
// by entry S + return frame, and (ancestor) by entry S alone.
int cpu_resolve_post_return_skip(uint16_t s);
int cpu_resolve_ancestor_skip(uint16_t s);
void ZoveveStackBalDumpStderr(void);
void ZoveveStackBalDumpJson(ReportSink *s);
void CpuDispatchLogDumpJson(ReportSink *s);
// Interpreted code returned without reaching the expected stack level: S
// goes back to the entry level plus the return-frame byte (1, a legacy
// flag, restores the entry level alone) and the site is counted.
void cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t return_frame);
void CpuUnresolvedAbandonDumpJson(ReportSink *s);
void cpu_unresolved_abandon_reset(void);
// Empties the stack (frame start).
void ZoveveStackReset(void);

// ---- contexts ----
void cpu_interrupt_context_enter(void);
void cpu_interrupt_context_leave(void);
int cpu_interrupt_context_active(void);
void cpu_interrupt_context_reset(void);
void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame);
bool cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *return_frame);
void cpu_tailcall_context_clear(void);
struct CpuTailcallContext {
  bool valid;
  uint16_t entry_s;
  uint8_t return_frame;
};
void cpu_tailcall_context_save(CpuTailcallContext *out);
void cpu_tailcall_context_restore(const CpuTailcallContext *in);
