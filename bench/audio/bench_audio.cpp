// Sound unit cost, printed as figures:
//  - APU + S-DSP per emulated frame (17088 APU cycles, 534 samples) with all
//    eight voices keyed on (looping BRR, ADSR, echo with FIR on), and the
//    SPC700 running a timer-polling loop as a sound driver's idle loop does;
//  - the output renderer per 1024 device frames at 48000 Hz.
// Usage: bench_audio [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/dsp_shadow.h"
#include "machine/spc.h"
#include "runtime/common_rtl_audio.h"

static void dsp_w(Apu *apu, uint8_t reg, uint8_t v) {
  apu_cpuWrite(apu, 0xF2, reg);
  apu_cpuWrite(apu, 0xF3, v);
}

static void setup(Apu *apu) {
  apu_reset(apu);
  apu->ipl_rom_visible = 0;
  uint8_t *ram = apu->aram;
  // Driver idle loop at $0200: poll timer 0's counter, count ticks.
  const uint8_t code[] = {0xE4, 0xFD, 0xF0, 0xFC, 0xAB, 0x10, 0x2F, 0xF8};
  for (size_t i = 0; i < sizeof(code); i++) ram[0x200 + i] = code[i];
  apu->spc->pc = 0x0200;
  apu_cpuWrite(apu, 0xFA, 16);
  apu_cpuWrite(apu, 0xF1, 0x01);
  // Directory at $0300; eight 4-block looping samples at $1000 + 0x40 n.
  for (int n = 0; n < 8; n++) {
    uint16_t start = (uint16_t)(0x1000 + 0x40 * n);
    ram[0x300 + 4 * n] = (uint8_t)start, ram[0x301 + 4 * n] = (uint8_t)(start >> 8);
    ram[0x302 + 4 * n] = (uint8_t)start, ram[0x303 + 4 * n] = (uint8_t)(start >> 8);
    for (int b = 0; b < 4; b++) {
      uint8_t *blk = &ram[start + 9 * b];
      blk[0] = (uint8_t)(0x84 | (b << 2 & 0x0C) | (b == 3 ? 3 : 0));  // range 8, filters vary
      for (int k = 1; k < 9; k++) blk[k] = (uint8_t)(0x17 * (k + n + b));
    }
  }
  dsp_w(apu, 0x6C, 0x00);
  dsp_w(apu, 0x5D, 0x03);
  for (int v = 0; v < 8; v++) {
    uint8_t base = (uint8_t)(v << 4);
    dsp_w(apu, base | 0, 0x50);
    dsp_w(apu, base | 1, 0x50);
    dsp_w(apu, base | 2, (uint8_t)(0x11 * v));
    dsp_w(apu, base | 3, (uint8_t)(0x04 + v));
    dsp_w(apu, base | 4, (uint8_t)v);
    dsp_w(apu, base | 5, 0xFA);
    dsp_w(apu, base | 6, 0xE0);  // sustain held: voices keep sounding
  }
  dsp_w(apu, 0x0C, 0x7F);
  dsp_w(apu, 0x1C, 0x7F);
  dsp_w(apu, 0x2C, 0x30);
  dsp_w(apu, 0x3C, 0x30);
  dsp_w(apu, 0x0D, 0x40);
  dsp_w(apu, 0x4D, 0xFF);
  dsp_w(apu, 0x6D, 0x80);
  dsp_w(apu, 0x7D, 0x04);
  const int8_t fir[8] = {0x7F, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; k++) dsp_w(apu, (uint8_t)(k << 4 | 0xF), (uint8_t)fir[k]);
  dsp_w(apu, 0x4C, 0xFF);
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 3000;
  if (frames < 10) frames = 10;
  using Clock = std::chrono::steady_clock;
  Apu *apu = apu_init();
  setup(apu);
  // One frame on the port-queue path: a write anchors the clock, then the
  // frame boundary runs to the next 17088.
  apu_schedulePortWrite(apu, 0, 1, 0);
  uint64_t guest = 0;
  for (int f = 0; f < 30; f++) {  // warm-up
    guest += 17088;
    apu_runToGuestCycle(apu, guest, 1 << 20);
    dsp_advance(apu->dsp, dsp_available(apu->dsp));
  }
  auto t0 = Clock::now();
  for (int f = 0; f < frames; f++) {
    guest += 17088;
    apu_runToGuestCycle(apu, guest, 1 << 20);
    dsp_advance(apu->dsp, dsp_available(apu->dsp));
  }
  double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / frames;
  int keyed = 0;
  for (int v = 0; v < 8; v++) keyed += apu->dsp->s.voices[v].envelope > 0;
  printf("[bench] APU + S-DSP: %.1f us per emulated frame (17088 cycles, 534 samples, %d voices sounding)\n", us,
         keyed);

  // The same with the floating-point shadow mix on: average per frame, and
  // the frames in which a verifier window (65536 samples) is evaluated.
  {
    setenv("ZORVANE_AUDIO_SHADOW", "1", 1);
    Apu *sh = apu_init();
    unsetenv("ZORVANE_AUDIO_SHADOW");
    setup(sh);
    apu_schedulePortWrite(sh, 0, 1, 0);
    uint64_t g = 0;
    for (int f = 0; f < 30; f++) {
      g += 17088;
      apu_runToGuestCycle(sh, g, 1 << 20);
      dsp_advance(sh->dsp, dsp_available(sh->dsp));
    }
    double total = 0, spike = 0, plain_total = 0;
    int windows = 0, plain_frames = 0;
    for (int f = 0; f < frames; f++) {
      uint32_t before = sh->dsp->shadow ? sh->dsp->shadow->history_count : 0;
      auto t = Clock::now();
      g += 17088;
      apu_runToGuestCycle(sh, g, 1 << 20);
      double d = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
      dsp_advance(sh->dsp, dsp_available(sh->dsp));
      total += d;
      uint32_t after = sh->dsp->shadow ? sh->dsp->shadow->history_count : 0;
      if (after < before) {  // the window ended in this frame
        windows++;
        if (d > spike) spike = d;
      } else {
        plain_total += d, plain_frames++;
      }
    }
    printf("[bench] APU + S-DSP with the shadow mix: %.1f us per frame on average, %.1f us without a window end, "
           "%.1f us at the slowest of %d window evaluations (%s)\n",
           total / frames, plain_frames ? plain_total / plain_frames : 0.0, spike, windows,
           sh->dsp->shadow && sh->dsp->shadow->engaged ? "engaged" : "not engaged");
    apu_free(sh);
  }

  // Renderer: 1024 device frames at 48000 Hz from a ring kept near target.
  audio_set_output_ring(apu->dsp);
  RtlSetAudioOutputRate(48000);
  RtlRenderAudioResetState();
  std::vector<int16_t> out(2 * 1024);
  int blocks = frames * 2;
  double spent = 0;
  for (int b = 0; b < blocks; b++) {
    while (dsp_available(apu->dsp) < 2136) {
      guest += 17088;
      apu_runToGuestCycle(apu, guest, 1 << 20);
    }
    auto t = Clock::now();
    RtlRenderAudio(out.data(), 1024, 2);
    spent += std::chrono::duration<double, std::micro>(Clock::now() - t).count();
  }
  printf("[bench] renderer: %.2f us per 1024 device frames at 48000 Hz\n", spent / blocks);
  audio_set_output_ring(nullptr);
  apu_free(apu);
  return 0;
}
