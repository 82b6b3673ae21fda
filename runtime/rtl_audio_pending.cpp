// Stand-ins for the APU pacing entry points, used only until the pacing
// module provides them: they are weak, so its definitions replace these.
// Without pacing, port writes reach the APU at once and the frame end runs
// the APU to the frame counter's share of cycles.
#include "machine/apu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"

#define WEAK __attribute__((weak))

WEAK bool g_apu_frame_time_valid;
WEAK uint64_t g_apu_frame_start_master;
WEAK ApuFrameClock g_apu_frame_clock;
WEAK bool g_extended_frame_timing;
WEAK uint64_t g_apu_pace_cycles_estimate;
WEAK uint64_t g_main_cpu_cycles_estimate;
WEAK uint64_t g_apu_last_sync_cycles;
WEAK uint64_t g_apu_last_sync_master;

WEAK void RtlApuWrite(uint16_t address, uint8_t value) {
  if (g_snes && g_snes->apu) apu_writePortNow(g_snes->apu, (uint8_t)(address & 3), value);
}
WEAK void rtl_sync_apu_to_cpu_locked() {}
WEAK bool rtl_apu_frame_timeline_active() { return false; }
WEAK void rtl_reset_host_pacing() {}
WEAK void rtl_apu_frame_begin(uint64_t master) {
  g_apu_frame_time_valid = true;
  g_apu_frame_start_master = master;
  g_apu_frame_clock.start_master = master;
  g_apu_frame_clock.start_apu = g_apu_frame_clock.end_target;
}
WEAK void rtl_apu_frame_end(uint64_t) {
  if (!g_snes || !g_snes->apu) return;
  uint64_t target = (uint64_t)snes_frame_counter * kApuCyclesPerFrame;
  g_apu_frame_clock.end_target = target;
  apu_runToGuestCycle(g_snes->apu, target, 1048576);
}
