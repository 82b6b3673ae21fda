// APU pacing, CPU port scheduling and audio output rendering.
//
// The game's code runs ahead of the sound processor: the interpreter moves
// the CPU's master clock through a frame without stepping the APU. Each
// frame opens a timeline that maps a master-clock moment to a guest APU
// cycle; CPU port writes are queued at their mapped cycle, port reads run
// the APU up to the CPU's moment first, and the frame driver catches the
// APU up at the end of the frame. Without a timeline (before the first
// frame, after a reset) the APU is paced from an estimate of CPU activity
// and, while nothing consumes audio, from wall time.
//
// RtlRenderAudio is the audio thread's side: it resamples the S-DSP ring
// (32040 Hz) to the device rate with a ratio steered by the ring's fill,
// covers underruns with a short fade and adds the MSU-1 and mod mixes.
#pragma once
#include <cstdint>

struct CpuState;

// ---- constants ----
enum : uint64_t { kMasterCyclesPerFrame = 357368, kApuCyclesPerFrame = 17088 };

// ---- pacing state (the frame driver writes the timeline fields) ----
struct ApuFrameClock {
  uint64_t start_master;  // master clock at frame start
  uint64_t start_apu;     // guest APU cycle at frame start
  uint64_t end_target;    // guest APU cycle the last frame boundary ran to
  uint64_t last_period;   // APU cycles of the last frame
};
extern bool g_apu_frame_time_valid;
extern uint64_t g_apu_frame_start_master;
extern ApuFrameClock g_apu_frame_clock;
extern bool g_extended_frame_timing;
extern uint64_t g_apu_pace_cycles_estimate;
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;

// ---- CPU side of the APU ports ----
void RtlApuWrite(uint16_t address, uint8_t value);
void rtl_sync_apu_to_cpu_locked();  // caller holds the audio lock
// The same; true when it left the APU at the CPU's moment on the frame's
// timeline (another one before the CPU's clock or the APU moves would find
// nothing to do).
bool rtl_sync_apu_to_cpu_at_locked();
// True when rtl_sync_apu_to_cpu_locked, called after the APU ran `extra`
// more cycles with an empty port queue, would not touch the APU.
bool rtl_sync_apu_idle_after(uint64_t extra);
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();
double RtlLastFramePeriods();
void rtl_reset_host_pacing();

// Guest APU cycle of master clock m on the current timeline.
uint64_t rtl_apu_guest_cycle(uint64_t master);

// Frame boundaries, for the frame driver: open the timeline at frame start;
// at frame end (after the frame counter was incremented, run-ahead's
// hidden frames included) run the APU to the frame's target under the lock.
void rtl_apu_frame_begin(uint64_t master);
void rtl_apu_frame_end(uint64_t master);

// ---- port observers (nothing registers one in this program) ----
typedef int ApuPortReadObserver(uint16_t address, uint8_t *value);
typedef int ApuPortWriteObserver(uint16_t address, uint8_t value, int observer_count);
int RtlAddApuPortReadObserver(ApuPortReadObserver *fn);
int RtlAddApuPortObserver(ApuPortWriteObserver *fn);
void RtlRemoveApuPortReadObserver(ApuPortReadObserver *fn);
void RtlRemoveApuPortObserver(ApuPortWriteObserver *fn);
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
// True when a port read's value is the port's own (no read observer).
bool rtl_apu_port_reads_plain();
// ZORVANE_APU_PORT_DIAG (read once): whether it is set; take counts one
// printed write of a width (0 byte, 1 word) against its cap; read prints a
// changed word read of $2140.
bool rtl_apu_port_diag();
bool rtl_apu_port_diag_take(int word);
void rtl_apu_port_diag_read(uint16_t value);
int rtl_apu_port_observers_filter(uint16_t address, uint8_t value);

// ---- high-level SPC upload (stream pointer in the direct page) ----
int RtlUploadSpcImageFromDp(CpuState *cpu);
int RtlUploadSpcImageFromDpLive(CpuState *cpu);
int RtlHandleSpcUpload(CpuState *cpu);

// ---- rarely used pacing entry points ----
void rtl_accumulate_apu_catchup();
void rtl_apu_pace_check();
void rtl_apu_snapshot_pacing(uint64_t *start_master, bool *valid);
void rtl_apu_restore_pacing(uint64_t start_master, bool valid);
void rtl_apu_perf_snapshot(uint64_t *ns, uint64_t *calls);
void RtlNetplayAudioReset();

// ---- audio output rendering (audio thread, takes the audio lock) ----
void RtlRenderAudio(int16_t *out, int frames, int channels);
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate();
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);
void RtlAudioSetFastForward(bool on);
// Puts the renderer back to its start-up state (fresh output device, tests).
void RtlRenderAudioResetState();

// An SPC player object a host may create; its third member is the reset
// operation, called when the host takes the object and at every RtlReset.
struct RtlSpcPlayer {
  void *impl;
  void *user;
  void (*reset)(RtlSpcPlayer *player);
};
void RtlSetSpcPlayer(RtlSpcPlayer *player);
RtlSpcPlayer *RtlGetSpcPlayer();
// Under the audio lock: forgets the output recovery state (fast-forward
// flag, recovery counts and anchors, the last output frame) and resets the
// SPC player.
void RtlAudioResetOutputRecovery();
