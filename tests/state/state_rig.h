// A rig that runs the project's input-reacting test ROM (state_input.sfc)
// on the 65816 interpreter against the real machine, one NMI per frame, with
// the snapshot and rollback hooks bound to it. Its CPU record travels in the
// execution residue's bridge area, the frame counter in its own slot.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "machine/apu.h"
#include "machine/dma.h"
#include "machine/dsp.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl_state.h"
#include "runtime/interp816.h"
#include "runtime/snes_runahead.h"
#include "tests/support/test_support.h"

namespace state_rig {

enum : uint32_t { kValue = 0x0110, kFrames = 0x0102 };
inline const int kPitch = 256;

struct Rig : TestMachine {
  int32_t frame = 0;
  bool skip = false;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPitch * 240);
};
inline Rig *s_rig;

inline bool run_to_wait() {
  for (int i = 0; i < 3000000; i++) {
    interp816_runOpcode(s_rig->cpu);
    if (s_rig->cpu->waiting) return true;
    if (s_rig->cpu->stopped) return false;
  }
  return false;
}

// One frame: the pad word, NMI, the game code up to its next WAI, then the
// audio unit's share of the frame (17088 cycles).
inline bool rig_run_frame(uint32_t input) {
  s_rig->snes->pad1 = (uint16_t)(input & 0xFFF);
  s_rig->cpu->nmi_wanted = 1;
  bool ok = run_to_wait();
  for (int i = 0; i < 17088; i++) apu_cycle(s_rig->snes->apu);
  s_rig->frame++;
  return ok;
}

// Renders the frame into the rig's pixel buffer (what the host does for a
// shown frame).
inline void draw_lines() {
  Ppu *p = s_rig->snes->ppu;
  PpuBeginDrawing(p, s_rig->pixels.data(), kPitch * 4, 1);
  for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
}

// The picture: the rendered lines, followed by what they are drawn from (the
// PPU's registers and memories as its save block has them).
inline std::vector<uint32_t> draw() {
  Ppu *p = s_rig->snes->ppu;
  draw_lines();
  std::vector<uint32_t> pic(s_rig->pixels.begin(), s_rig->pixels.begin() + kPitch * 224);
  std::vector<uint8_t> regs(kSnesStatePpuSize);
  StateStreamMem m;
  state_stream_mem_init(&m, regs.data(), regs.size(), true);
  ppu_saveload(p, (StateStream *)&m);
  for (size_t i = 0; i + 4 <= regs.size(); i += 4) pic.push_back(regs[i] | regs[i + 1] << 8 | regs[i + 2] << 16 | (uint32_t)regs[i + 3] << 24);
  return pic;
}

inline uint32_t wram_crc() { return crc32_compute(s_rig->wram.data(), s_rig->wram.size()); }

// Hooks: the snapshot walks this rig's machine; the residue carries the
// interpreter's registers, the frame counter, the DMA pending bits and the
// PPU's rollback residue.
inline bool present(void) { return s_rig && s_rig->snes; }
inline void walk(StateStream *s, uint32_t v) {
  snes_saveload_set_version((int)v);
  snes_saveload(s_rig->snes, s);
}
inline size_t body_size(uint32_t v) { return snes_saveload_layout(s_rig->snes, (int)v, nullptr); }
int check(const uint8_t *body, size_t len, uint32_t v, char *why, size_t n) {
  return snes_saveload_check(s_rig->snes, body, len, (int)v, why, n);
}
inline void res_capture(uint8_t *r) {
  StateStreamMem m;
  state_stream_mem_init(&m, r + 0x40B0, 1024, true);
  interp816_saveload(s_rig->cpu, (StateStream *)&m);
  memcpy(r + 0x40A8, &s_rig->frame, 4);
  memcpy(r + 0x4078, &s_rig->snes->masterClock, 8);
  r[0x44C8] = dma_hdma_pending_init_get(s_rig->snes->dma);
  ppu_rb_residue_get(s_rig->snes->ppu, (PpuRollbackResidue *)(r + 0x44D0));
}
inline void res_apply(const uint8_t *r) {
  StateStreamMem m;
  state_stream_mem_init(&m, (void *)(r + 0x40B0), 1024, false);
  interp816_saveload(s_rig->cpu, (StateStream *)&m);
  memcpy(&s_rig->frame, r + 0x40A8, 4);
  memcpy(&s_rig->snes->masterClock, r + 0x4078, 8);
  dma_hdma_pending_init_set(s_rig->snes->dma, r[0x44C8]);
  ppu_rb_residue_set(s_rig->snes->ppu, (const PpuRollbackResidue *)(r + 0x44D0));
}
inline void ring_save(uint8_t *snap) { dsp_output_ring_save(s_rig->snes->apu->dsp, (DspRingSnapshot *)snap); }
inline void ring_restore(const uint8_t *snap) {
  dsp_output_ring_restore(s_rig->snes->apu->dsp, (const DspRingSnapshot *)snap);
}
inline int32_t frame_counter(void) { return s_rig->frame; }
inline void set_frame_counter(int32_t v) { s_rig->frame = v; }
inline bool skip_render(void) { return s_rig->skip; }
inline void set_skip_render(bool on) { s_rig->skip = on; }
inline void run_frame_hook(uint32_t input) { rig_run_frame(input); }

inline bool boot(Rig *rig) {
  s_rig = rig;
  if (!test_machine_boot_file(rig, std::string(ZORVANE_TEST_ROM_DIR) + "/state_input.sfc")) return false;
  return run_to_wait();
}

inline void unboot(Rig *rig) {
  test_machine_free(rig);
  s_rig = nullptr;
}

inline void install_hooks(RtlStateHooks *st, RtlRollbackHooks *rb) {
  *st = RtlStateHooks{};
  st->machine_present = present;
  st->walk = walk;
  st->check = check;
  st->body_size = body_size;
  RtlStateSetHooks(st);
  *rb = RtlRollbackHooks{};
  rb->machine_present = present;
  rb->residue_capture = res_capture;
  rb->residue_apply = res_apply;
  rb->ring_save = ring_save;
  rb->ring_restore = ring_restore;
  rb->run_frame = run_frame_hook;
  rb->frame_counter = frame_counter;
  rb->set_frame_counter = set_frame_counter;
  rb->skip_render = skip_render;
  rb->set_skip_render = set_skip_render;
  RtlRollbackSetHooks(rb);
}

}  // namespace state_rig
