// Binds rollback and run-ahead to the real runtime: the execution residue's
// pieces, the S-DSP output ring, the frame driver and the game's rollback
// hooks.
//
// Execution residue (18680 bytes; offsets fixed, unused bytes zero):
//   $0000 "RBRS", $0004 version 6, $0008 CpuState (56 bytes, RAM pointer
//   never applied), $0040 APU port queue (16440), $4078 machine masterClock,
//   $4080 APU pace estimate, $4088 last sync cycles, $4090 last sync master,
//   $4098 APU frame start master, $40A0 main CPU cycle estimate, $40A8 frame
//   counter, $40AC frame time valid, $40B0 bridge residue (1016), $44A8 CX4
//   last master clock, $44B0
//   memsel, $44B1 last HDMAEN, $44B2 interpreter drives the APU, $44B8 DRAM
//   refresh phase, $44C0 refresh charged-up-to, $44C8 DMA pending HDMA
//   initialisation, $44D0 PPU rollback residue (960: sprite history and
//   port latches), $4890 APU frame clock (start master, start APU cycle,
//   end target, last period), $48B0 APU port read horizon, $48B8 MSU-1
//   playback state (64).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dma.h"
#include "machine/dsp.h"
#include "machine/msu1.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl_state.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/cx4_link.h"
#include "runtime/interp_bridge.h"
#include "runtime/snes_runahead.h"
#include "runtime/zoveve_hw.h"

enum {
  kResCpu = 0x0008,
  kResApuQueue = 0x0040,
  kResMasterClock = 0x4078,
  kResPaceEstimate = 0x4080,
  kResLastSyncCycles = 0x4088,
  kResLastSyncMaster = 0x4090,
  kResFrameStartMaster = 0x4098,
  kResMainCpuEstimate = 0x40A0,
  kResFrameCounter = 0x40A8,
  kResFrameTimeValid = 0x40AC,
  kResBridge = 0x40B0,
  kResBridgeSize = 1016,
  kResCx4Clock = 0x44A8,
  kResMemsel = 0x44B0,
  kResLastHdmaen = 0x44B1,
  kResInterpApu = 0x44B2,
  kResRefreshPhase = 0x44B8,
  kResRefreshCharged = 0x44C0,
  kResDmaPending = 0x44C8,
  kResPpu = 0x44D0,
  kResApuFrameClock = 0x4890,
  kResApuReadHorizon = 0x48B0,
  kResMsu1 = 0x48B8,
  kResMsu1Size = 64,
};
static_assert(sizeof(CpuState) == 56, "CpuState is 56 bytes in the residue");
static_assert(offsetof(CpuState, ram) == 24, "the RAM pointer lies at residue offset $20");
static_assert((int)kResApuQueue + (int)kApuPortQueueSnapshotSize == (int)kResMasterClock, "residue layout");
static_assert(kResBridge + kResBridgeSize == kResCx4Clock && kResCx4Clock + 8 == kResMemsel, "residue layout");
static_assert(kResPpu + sizeof(PpuRollbackResidue) == kResApuFrameClock, "residue layout");
static_assert(kResApuFrameClock + sizeof(ApuFrameClock) == kResApuReadHorizon, "residue layout");
static_assert(kResMsu1 + kResMsu1Size == kRtlResidueSize, "residue layout");
static_assert((int)kMsu1RollbackSize == (int)kResMsu1Size, "MSU-1 rollback state");
static_assert(sizeof(DspRingSnapshot) == kRtlDspRingSnapshotSize, "ring snapshot size");

const char *rtl_rb_residue_field(size_t offset, size_t *start) {
  struct Field {
    size_t at, size;
    const char *name;
  };
  static const Field kFields[] = {
      {0x0000, 4, "magic"},
      {0x0004, 4, "version"},
      {kResCpu, sizeof(CpuState), "CPU state"},
      {kResApuQueue, kApuPortQueueSnapshotSize, "APU port queue"},
      {kResMasterClock, 8, "masterClock"},
      {kResPaceEstimate, 8, "APU pace estimate"},
      {kResLastSyncCycles, 8, "APU last sync cycles"},
      {kResLastSyncMaster, 8, "APU last sync master"},
      {kResFrameStartMaster, 8, "APU frame start master"},
      {kResMainCpuEstimate, 8, "main CPU cycle estimate"},
      {kResFrameCounter, 4, "frame counter"},
      {kResFrameTimeValid, 1, "frame time valid"},
      {kResBridge, kResBridgeSize, "bridge residue"},
      {kResCx4Clock, 8, "chip clock"},
      {kResMemsel, 1, "memsel"},
      {kResLastHdmaen, 1, "last HDMAEN"},
      {kResInterpApu, 1, "interpreter drives the APU"},
      {kResRefreshPhase, 8, "DRAM refresh phase"},
      {kResRefreshCharged, 8, "DRAM refresh charged"},
      {kResDmaPending, 1, "DMA pending HDMA init"},
      {kResPpu, 920, "PPU sprite history"},
      {kResPpu + 920, sizeof(PpuRollbackResidue) - 920, "PPU port latches"},
      {kResApuFrameClock, sizeof(ApuFrameClock), "APU frame clock"},
      {kResApuReadHorizon, 8, "APU read horizon"},
      {kResMsu1, kResMsu1Size, "MSU-1 playback"},
  };
  for (const Field &f : kFields) {
    if (offset >= f.at && offset < f.at + f.size) {
      if (start) *start = f.at;
      return f.name;
    }
  }
  if (start) *start = offset;
  return "zero";
}

void rtl_rb_block_blank_noise(uint8_t *b, size_t len) {
  if (!b || len < (size_t)kRtlRollbackTail) return;
  memset(b + len - kRtlResidueSize + offsetof(CpuState, ram) + kResCpu, 0, sizeof(void *));
  SnesStateLayout l{};
  if (!g_snes || !snes_saveload_layout(g_snes, kRtlStateVersion, &l)) return;
  size_t dsp = kRtlStateHeaderSize + l.apu + kSnesStateApuSize;
  if (dsp + kDspSaveBlockSize > len - kRtlRollbackTail) return;
  uint8_t *s = b + dsp;
  uint32_t wr, rd;
  memcpy(&wr, s + offsetof(DspState, ring_write), 4);
  memcpy(&rd, s + offsetof(DspState, ring_read), 4);
  uint32_t live = wr - rd > (uint32_t)kDspRingFrames ? (uint32_t)kDspRingFrames : wr - rd;
  // The window moves to the ring's start: only what is still to be played
  // counts, not how many samples were ever produced or consumed.
  static int16_t window[kDspRingFrames * 2];
  const uint8_t *ring = s + offsetof(DspState, ring);
  for (uint32_t k = 0; k < live; k++) memcpy(window + 2 * k, ring + ((rd + k) % kDspRingFrames) * 4, 4);
  memset(s + offsetof(DspState, ring), 0, kDspRingFrames * 4);
  memcpy(s + offsetof(DspState, ring), window, (size_t)live * 4);
  uint32_t zero = 0;
  memcpy(s + offsetof(DspState, ring_write), &live, 4);
  memcpy(s + offsetof(DspState, ring_read), &zero, 4);
}

// Where the S-DSP output ring (samples, write and read counters) lies in a
// rollback block of `len` bytes; false when the layout is unknown.
static bool ring_span(size_t len, size_t *at, size_t *size) {
  SnesStateLayout l{};
  if (!g_snes || !snes_saveload_layout(g_snes, kRtlStateVersion, &l)) return false;
  size_t dsp = kRtlStateHeaderSize + l.apu + kSnesStateApuSize;
  if (len < (size_t)kRtlRollbackTail || dsp + kDspSaveBlockSize > len - kRtlRollbackTail) return false;
  *at = dsp + offsetof(DspState, ring);
  *size = offsetof(DspState, ring_read) + 4 - offsetof(DspState, ring);
  return true;
}

static bool same_machine(const uint8_t *a, const uint8_t *b, size_t len) {
  size_t at = 0, size = 0;
  if (!ring_span(len, &at, &size)) return false;
  size_t ram = len - kRtlResidueSize + kResCpu + offsetof(CpuState, ram);
  if (ram < at + size) return false;
  return memcmp(a, b, at) == 0 && memcmp(a + at + size, b + at + size, ram - at - size) == 0 &&
         memcmp(a + ram + sizeof(void *), b + ram + sizeof(void *), len - ram - sizeof(void *)) == 0;
}

static Dsp *ring_dsp(void) { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

static uint32_t audio_pending(void) {
  Dsp *dsp = ring_dsp();
  if (!dsp) return 0;
  RtlApuLock();
  uint32_t n = dsp_available(dsp);
  RtlApuUnlock();
  return n;
}

static uint32_t audio_copy(uint64_t from, int16_t *out, uint32_t max) {
  Dsp *dsp = ring_dsp();
  if (!dsp) return 0;
  RtlApuLock();
  uint32_t n = dsp->s.ring_write - (uint32_t)from;
  if (n <= max) {
    for (uint32_t k = 0; k < n; k++) memcpy(out + 2 * k, &dsp->s.ring[(((uint32_t)from + k) % kDspRingFrames) * 2], 4);
  } else {
    n = UINT32_MAX;
  }
  RtlApuUnlock();
  return n;
}

static void audio_append(const int16_t *in, uint32_t n) {
  Dsp *dsp = ring_dsp();
  if (!dsp) return;
  RtlApuLock();
  for (uint32_t k = 0; k < n; k++, dsp->s.ring_write++) {
    uint32_t slot = (dsp->s.ring_write % kDspRingFrames) * 2;
    memcpy(&dsp->s.ring[slot], in + 2 * k, 4);
    state_page_mark(dsp->ring_dirty, slot * 2);
  }
  RtlApuUnlock();
}

template <typename T>
static void put(uint8_t *r, size_t at, const T &v) {
  memcpy(r + at, &v, sizeof v);
}
template <typename T>
static void take(const uint8_t *r, size_t at, T *v) {
  memcpy(v, r + at, sizeof *v);
}

static bool machine_present(void) { return g_snes != nullptr; }

// The CX4's or the DSP-1's last master clock, kept in the residue so that a
// rollback puts the chip's clock back with the machine's (nothing on other
// boards).
static void cx4_clock_xfer(uint8_t *at, bool saving) {
  StateStreamMem m;
  state_stream_mem_init(&m, at, 8, saving);
  rtl_chip_clock_saveload(g_snes ? g_snes->cart : nullptr, (StateStream *)&m);
}

// Every byte after the magic and version: the CPU state fills $0008-$003F,
// the port queue $0040-$4077, and the rest is cleared before its fields.
// The queue is copied into a block only where it changed since it last
// matched the copy there.
static void capture(uint8_t *r) {
  static_assert(kResCpu + sizeof(CpuState) == kResApuQueue, "the CPU state reaches the port queue");
  memcpy(r + kResCpu, &g_cpu, sizeof g_cpu);
  if (g_snes->apu) {
    const uint8_t *block = rtl_rb_block_in_use();
    if (block) apu_port_sched_save_in(g_snes->apu, block, (uint64_t)(r + kResApuQueue - block));
    else apu_port_sched_save(g_snes->apu, (ApuPortQueueSnapshot *)(r + kResApuQueue));
  } else {
    memset(r + kResApuQueue, 0, kApuPortQueueSnapshotSize);
  }
  memset(r + kResMasterClock, 0, kRtlResidueSize - kResMasterClock);
  put(r, kResMasterClock, g_snes->masterClock);
  put(r, kResPaceEstimate, g_apu_pace_cycles_estimate);
  put(r, kResLastSyncCycles, g_apu_last_sync_cycles);
  put(r, kResLastSyncMaster, g_apu_last_sync_master);
  put(r, kResFrameStartMaster, g_apu_frame_start_master);
  put(r, kResMainCpuEstimate, g_main_cpu_cycles_estimate);
  put(r, kResFrameCounter, snes_frame_counter);
  r[kResFrameTimeValid] = g_apu_frame_time_valid ? 1 : 0;
  if (interp_bridge_rb_state_size() <= kResBridgeSize) interp_bridge_rb_state_save(r + kResBridge);
  cx4_clock_xfer(r + kResCx4Clock, true);
  r[kResMemsel] = g_memsel ? 1 : 0;
  r[kResLastHdmaen] = g_zorvane_last_hdmaen;
  r[kResInterpApu] = g_interp_apu_driving ? 1 : 0;
  uint64_t phase, charged;
  snes_refresh_state_get(&phase, &charged);
  put(r, kResRefreshPhase, phase);
  put(r, kResRefreshCharged, charged);
  r[kResDmaPending] = dma_hdma_pending_init_get(g_snes->dma);
  ppu_rb_residue_get(g_snes->ppu, (PpuRollbackResidue *)(r + kResPpu));
  put(r, kResApuFrameClock, g_apu_frame_clock);
  if (g_snes->apu) put(r, kResApuReadHorizon, g_snes->apu->read_horizon);
  msu1_rb_save(r + kResMsu1);
}

static void apply(const uint8_t *r) {
  uint8_t *ram = g_cpu.ram;  // the live pointer stays
  memcpy(&g_cpu, r + kResCpu, sizeof g_cpu);
  g_cpu.ram = ram;
  if (g_snes->apu) {
    const uint8_t *block = rtl_rb_block_in_use();
    if (block) apu_port_sched_restore_in(g_snes->apu, block, (uint64_t)(r + kResApuQueue - block));
    else apu_port_sched_restore(g_snes->apu, (const ApuPortQueueSnapshot *)(r + kResApuQueue));
    take(r, kResApuReadHorizon, &g_snes->apu->read_horizon);
  }
  take(r, kResApuFrameClock, &g_apu_frame_clock);
  take(r, kResMasterClock, &g_snes->masterClock);
  take(r, kResPaceEstimate, &g_apu_pace_cycles_estimate);
  take(r, kResLastSyncCycles, &g_apu_last_sync_cycles);
  take(r, kResLastSyncMaster, &g_apu_last_sync_master);
  take(r, kResFrameStartMaster, &g_apu_frame_start_master);
  take(r, kResMainCpuEstimate, &g_main_cpu_cycles_estimate);
  take(r, kResFrameCounter, &snes_frame_counter);
  g_apu_frame_time_valid = r[kResFrameTimeValid] != 0;
  g_interp_apu_driving = r[kResInterpApu] != 0;
  g_memsel = r[kResMemsel] != 0;
  g_zorvane_last_hdmaen = r[kResLastHdmaen];
  uint64_t phase, charged;
  take(r, kResRefreshPhase, &phase);
  take(r, kResRefreshCharged, &charged);
  snes_refresh_state_set(phase, charged);
  if (interp_bridge_rb_state_size() <= kResBridgeSize) interp_bridge_rb_state_load(r + kResBridge);
  cx4_clock_xfer(const_cast<uint8_t *>(r) + kResCx4Clock, false);
  dma_hdma_pending_init_set(g_snes->dma, r[kResDmaPending]);
  ppu_rb_residue_set(g_snes->ppu, (const PpuRollbackResidue *)(r + kResPpu));
  msu1_rb_restore(r + kResMsu1);
}

static void cx4_clock_stream(StateStream *s) { rtl_cx4_clock_saveload(g_snes ? g_snes->cart : nullptr, s); }

static void keep_ring(bool on) { dsp_saveload_keep_output_ring(on); }
static void run_frame(uint32_t input) { RtlRunFrame(input); }
static int32_t frame_counter(void) { return snes_frame_counter; }
static void set_frame_counter(int32_t v) { snes_frame_counter = v; }
static bool skip_render(void) { return g_snes->skipRender != 0; }
static void set_skip_render(bool on) { g_snes->skipRender = on ? 1 : 0; }
static uint64_t audio_cursor(void) { return RtlAudioProducerCursor(); }
static void audio_rewind(uint64_t cursor) { RtlAudioRewindProducer((uint32_t)cursor); }

const RtlRollbackHooks *rtl_rollback_runtime_hooks(void) {
  static RtlRollbackHooks h;
  h = RtlRollbackHooks{};
  h.machine_present = machine_present;
  h.residue_capture = capture;
  h.residue_apply = apply;
  h.residue_capture_writes_all = true;
  h.keep_ring = keep_ring;
  h.lock = RtlApuLock;
  h.unlock = RtlApuUnlock;
  h.run_frame = run_frame;
  h.frame_counter = frame_counter;
  h.set_frame_counter = set_frame_counter;
  h.skip_render = skip_render;
  h.set_skip_render = set_skip_render;
  h.set_speculative = RtlSetSpeculativeFrame;
  h.audio_cursor = audio_cursor;
  h.audio_rewind = audio_rewind;
  h.cx4_clock_saveload = cx4_clock_stream;
  h.frame_repeatable = RtlFrameRepeatable;
  h.frames_keepable = RtlFramesKeepable;
  h.same_machine = same_machine;
  h.audio_pending = audio_pending;
  h.audio_copy = audio_copy;
  h.audio_append = audio_append;
  if (const RtlGameInfo *g = g_rtl_game_info) {
    h.extra_bound = g->rollback_extra_bound;
    h.extra_save = g->rollback_save;
    h.extra_load = g->rollback_load;
  }
  return &h;
}
