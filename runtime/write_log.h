// Write logs of the game's CPU writes, for debugging (environment, read once):
//
//   ZORVANE_WLOG=path               scope log: the writes made while a named
//   ZORVANE_WLOG_FUNC_PREFIX=name   call runs ("# CALL" .. "# EXIT"), for
//   ZORVANE_WLOG_MAXCALLS=n         names on the call-name stack that begin
//                                   with the prefix, at most n scopes
//   ZORVANE_WLOG_ADDR=lo:hi:path    address log: every write whose 16-bit
//   ZORVANE_WLOG_ADDR_CAP=n         address lies in [lo, hi], in any bank
//   ZORVANE_WLOG_STATE              address lines carry the registers
//
// The interpreter bridge routes writes here only from its traced run loop,
// which it chooses once per run when a log is on.
#pragma once
#include <cstdint>

struct CpuState;

// 1 when either log is configured and its file is open.
int wlog_enabled(void);
// Logs one CPU write of `size` bytes (1 or 2) at the 24-bit address.
void wlog_note_write(CpuState *cpu, uint32_t addr24, uint16_t value, int size);

// The interpreter's address of the running instruction, kept current while
// ZORVANE_WLOG_STATE is set.
extern uint32_t g_interp_wlog_pc24;
// Whether address lines carry the registers (ZORVANE_WLOG_STATE, looked up
// by the bridge at every run).
void wlog_set_state_registers(int on);

// Drops the configuration, closes the files and reads the environment again
// at the next use (tests).
void wlog_reset_for_test(void);
