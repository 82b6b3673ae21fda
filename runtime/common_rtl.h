// The runtime library's core: the game record, the globals through which the
// program reaches the machine and its memories, machine start and reset, the
// frame driver with its DRAM-refresh charge, and the simplified HDMA walker
// that the game's own frame renderer uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cpu_state.h"

struct Snes;
struct Cpu;
struct Ppu;
struct Dma;
struct DmaChannel;
struct StateStream;

// ---- the game record ----
struct RtlGameInfo {
  const char *game_id;
  void (*machine_init)(void);
  void (*run_one_frame)(void);
  void (*draw_ppu_frame)(void);
  void *reserved_hook0;  // never read
  const char *save_stem;
  void (*state_save)(StateStream *stream);
  void (*state_load)(StateStream *stream, uint32_t version);
  void (*after_load)(uint32_t version);
  void *reserved_hook1;  // never read
  uint32_t tier2_capture_default;
  uint32_t min_state_version;
  size_t (*rollback_extra_bound)(void);
  size_t (*rollback_save)(uint8_t *buf, size_t capacity);
  bool (*rollback_load)(const uint8_t *buf, size_t length);
};

enum { kRtlWramSize = 131072 };

extern uint8_t g_ram[kRtlWramSize];
// `n` bytes from `p` were stored by hand: the pages of them that lie in work
// RAM are marked written (for the snapshot's page copies). Any pointer may
// be passed; bytes outside work RAM are left alone.
void RtlNoteRamWrite(const void *p, size_t n);
extern uint8_t *g_rom;
extern uint8_t *g_sram;
extern int32_t g_sram_size;
extern Snes *g_snes;
extern Cpu *g_snes_cpu;
extern Dma *g_dma;
extern const RtlGameInfo *g_rtl_game_info;

void RtlRegisterGame(const RtlGameInfo *info);
const char *rtl_game_title(void);
// Builds the machine, loads the ROM (copied), resets and enters native mode.
// Null when the ROM is rejected. Size 0 starts without a ROM.
Snes *SnesInit(const uint8_t *data, int32_t size);
void SnesEnterNativeMode(void);
// Console reset; bit 0 of flags keeps the battery RAM.
void RtlReset(uint32_t flags);
uint8_t *SnesRomPtr(uint32_t addr24);
// Replaces the cartridge's ROM image and keeps g_rom (and everything that
// caches the image) consistent with it. 1 on success.
int RtlReplaceRom(const uint8_t *data, uint32_t size);
// Re-reads g_rom and the battery RAM globals from the cartridge.
void rtl_refresh_cart_globals(void);

// ---- frame driver ----
extern int32_t snes_frame_counter;
int RtlRunFrame(uint32_t input);
uint64_t RtlStateGeneration(void);
void RtlBumpStateGeneration(void);
void RtlSetSpeculativeFrame(bool on);
bool RtlSpeculativeFrame(void);
// Whether the frame just run would have ended the same as a real frame and
// left nothing outside the machine that a real frame leaves: false when the
// MSU-1 is on (hidden frames answer it from a shadow), mods hook the frame,
// its input or the sound CPU's ports, the watchdog cut the frame short
// (wall time), or a frame
// dump or per-frame trace records frames. Run-ahead keeps a hidden frame as
// the next real one only when this held.
bool RtlFrameRepeatable(void);
// The part of it known before a frame runs: no MSU-1, mod hook, frame dump
// or per-frame trace. Run-ahead keeps no hidden frame while it is false,
// and takes none.
bool RtlFramesKeepable(void);
void WatchdogFrameStart(void);
void WatchdogCheck(void);

void snes_refresh_charge(void);
// The DRAM refresh stalls the CPU 40 master cycles after each 1364 cycles of
// its own time. `phase` holds the own cycles since the last stall; the
// stalls in it are taken out and their master cycles returned. A phase
// above kRefreshResetPhase is no real stretch (a clock set back or far
// ahead): the charge starts over instead.
enum : uint64_t { kRefreshResetPhase = 5588307 };
inline uint64_t rtl_refresh_stalls(uint64_t &phase) {
  if (phase <= 1363) return 0;
  const uint64_t lines = phase / 1364;
  phase %= 1364;
  return 40 * lines;
}
// The refresh state, and the charge's common path for the per-instruction
// caller: one comparison and one store unless a scanline's worth has
// accumulated.
extern uint64_t s_refresh_phase;
extern uint64_t g_refresh_charged_upto;
// n is g_cpu's new master clock, not yet stored; the result is the clock
// after the charge (the caller stores it).
inline uint64_t rtl_refresh_charge_inline(uint64_t n) {
  uint64_t c = g_refresh_charged_upto;
  if (c != 0 && c <= n && s_refresh_phase + (n - c) <= 1363) {
    s_refresh_phase += n - c;
    g_refresh_charged_upto = n;
    return n;
  }
  g_cpu.master = n;
  snes_refresh_charge();
  return g_cpu.master;
}
uint64_t snes_refresh_exempt(void);
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);

typedef void RtlFramedumpCallback(int32_t frame, const uint8_t *wram);
extern RtlFramedumpCallback *g_framedump_callback;

void RtlSetPadState(int pad, uint16_t word);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool on);
int RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool on);
int RtlGetMultitap(int port);
int RtlPlayerCount(void);

// ---- simplified HDMA ----
struct SimpleHdma {
  const uint8_t *table;  // next table byte; null = finished or off
  const uint8_t *data;   // next data byte of an indirect table
  int8_t count;          // bit 7 repeat, bits 0-6 lines left
  uint8_t mode;          // bit 6 indirect, bits 0-2 transfer mode
  uint8_t bAdr;
  uint8_t indBank;
};
void SimpleHdma_Init(SimpleHdma *h, const DmaChannel *channel);
void SimpleHdma_DoLine(SimpleHdma *h);
