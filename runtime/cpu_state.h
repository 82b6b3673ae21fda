// The main CPU's run-time state and the memory bus the game's code uses.
//
// Reads go through a 4 KiB page map: a page that is plain memory end to end
// (work RAM, its low mirror, ROM of LoROM/HiROM boards) has a direct pointer
// and is read with one table load; everything else takes the decoding path
// (registers, SRAM, coprocessor windows, unmapped space).
#pragma once
#include <cstdint>

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  uint8_t return_frame;  // host return frame of a compiled entry: 2, 3 or 0
  uint8_t P;             // C | Z<<1 | I<<2 | D<<3 | X<<4 | M<<5 | V<<6 | N<<7
  uint8_t M, Xf;
  uint8_t E;
  uint8_t N, V, Z, C;
  uint8_t I, Dec;
  uint8_t open_bus;
  uint8_t *ram;
  uint64_t cycles;         // CPU cycles executed by the interpreter bridge
  uint64_t master;         // the CPU's master clock ("now")
  uint64_t synced_master;  // master clock at the last machine synchronisation
};

extern CpuState g_cpu;
extern const uint8_t *g_cpu_read_page[4096];
extern uint32_t g_cpu_read_map_gen;
// Bus speed of each page ([FastROM][page]; exact for every page that has a
// read-page entry) and where the cartridge keeps the last bus address.
extern uint8_t g_cpu_read_page_speed[2][4096];
extern uint32_t *g_cpu_bus_note;
// One byte per 256-byte page of work RAM, set by every write through the
// bus (the machine's marks, see snes_mark_wram). Without a machine it points
// at a spare table.
extern uint8_t *g_wram_dirty;
inline void cpu_mark_wram(uint32_t offset) { g_wram_dirty[(offset & 0x1FFFF) >> 8] = 1; }

void cpu_state_init(CpuState *cpu, uint8_t *ram);
// The machine's page table for g_wram_dirty (null: the spare one).
void cpu_state_set_wram_dirty(uint8_t *dirty);
// Packs the per-flag bytes into P (and returns it).
uint8_t cpu_state_pack_p(CpuState *cpu);
// Unpacks P into the per-flag bytes.
void cpu_state_unpack_p(CpuState *cpu, uint8_t p);

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr);
// Reads work RAM, ROM or battery RAM for a report or a code check, and
// nothing else: no bus value, no last bus address, no register read (I/O and
// chip space give the present bus value). The machine stays exactly as it
// was, so a diagnostic cannot make two runs of the same frames differ.
uint8_t cpu_peek8(const CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// Master cycles of one bus access at a 24-bit address.
int cpu_region_speed(uint32_t addr24);
// Offset into g_sram, or -1 when the address is not cartridge SRAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);

void cpu_read_map_build(CpuState *cpu);
void cpu_read_map_check(CpuState *cpu);

typedef void CpuStageWindowStoreHook(uint32_t wram_offset, uint32_t pc24, int index);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook *hook);
extern CpuStageWindowStoreHook *g_cpu_stage_hook;  // set through the function above
void cpu_dbg_funcname(void);

// Write-log scopes opened by the call-name stack (write_log.cpp):
// available when the scope log is configured; enter returns 1 when the name
// opened a scope.
int wlog_scope_available(void);
int wlog_scope_enter(const char *name);
// The same for a scope the caller names itself, whatever the prefix.
int wlog_scope_enter_named(const char *name);
void wlog_scope_exit(void);
