// What the CPU side of the runtime needs of the audio unit's pacing and of
// MSU-1. When the audio modules are part of the build their interfaces are
// used; otherwise the machine runs without an audio unit: APU port writes
// go straight to the machine's bus and no catch-up happens.
#pragma once
#include <cstdint>

#if __has_include("runtime/common_rtl_audio.h") && __has_include("machine/audio_lock.h") && __has_include("machine/apu.h")
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "runtime/common_rtl_audio.h"
#define RTL_HAVE_AUDIO 1
#else
#define RTL_HAVE_AUDIO 0
#include "machine/snes.h"
struct ApuFrameClock {
  uint64_t start_master, start_apu, end_target, last_period;
};
inline bool g_apu_frame_time_valid;
inline uint64_t g_apu_frame_start_master;
inline ApuFrameClock g_apu_frame_clock;
inline bool g_extended_frame_timing;
inline uint64_t g_apu_pace_cycles_estimate;
inline uint64_t g_main_cpu_cycles_estimate;
inline uint64_t g_apu_last_sync_cycles;
inline uint64_t g_apu_last_sync_master;
inline void RtlApuLock() {}
inline void RtlApuUnlock() {}
inline void rtl_sync_apu_to_cpu_locked() {}
inline bool rtl_apu_frame_timeline_active() { return false; }
inline void rtl_reset_host_pacing() {}
inline void rtl_apu_frame_begin(uint64_t) {}
inline void rtl_apu_frame_end(uint64_t) {}
inline uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
extern Snes *g_snes;
inline void RtlApuWrite(uint16_t address, uint8_t value) { snes_write(g_snes, address, value); }
#endif

#if __has_include("machine/msu1.h")
#include "machine/msu1.h"
#define RTL_HAVE_MSU1 1
#else
#define RTL_HAVE_MSU1 0
inline void msu1_init() {}
inline int msu1_enabled() { return 0; }
inline uint8_t msu1_read(uint16_t) { return 0; }
inline void msu1_write(uint16_t, uint8_t) {}
#endif
