// A small console for sound tests: a ROM on the 65816 interpreter against
// the machine's bus, with the beam brought to the CPU's clock (8 master
// clocks per CPU cycle), the $4210 NMI flag set at the start of vertical
// blank as on the console (public ROMs poll it) and NMI raised when
// enabled, and the APU run along at 17088 cycles per 357368 master clocks.
// Without the runtime the machine applies CPU port writes at once.
#pragma once
#include <string>

#include "machine/apu.h"
#include "machine/dsp.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_other.h"
#include "runtime/interp816.h"
#include "tests/support/test_support.h"

struct RomRig : TestMachine {
  uint64_t master = 0;
  double apu_debt = 0;
  int frames = 0;

  bool load_file(const std::string &path) { return test_machine_boot_file(this, path) == 1; }
  ~RomRig() { test_machine_free(this); }
  Apu *apu() const { return snes->apu; }
  // Holds buttons on pad 1 (the runtime's 12-bit order: bit 8 is A).
  void press(uint16_t word) {
    snes->pad1 = word;
    joypad_set_pad(0, word);
  }

  // One instruction with the time it took.
  void step() {
    int c = interp816_runOpcode(cpu);
    if (c < 1) c = 1;
    uint64_t d = (uint64_t)c * 8;
    int line_before = snes->vPos;
    master += d;
    snes_sync_master_clock(snes, master);
    if (line_before <= 224 && snes->vPos > 224) {
      frames++;
      snes->nmiFlag = 1;
      if (snes->nmiEnabled) cpu->nmi_wanted = 1;
    }
    apu_debt += (double)d * (17088.0 / 357368.0);
    while (apu_debt >= 1.0) {
      apu_cycle(snes->apu);
      apu_debt -= 1.0;
    }
  }
  // Runs until `n` more frames have started (or the CPU stopped).
  bool run_frames(int n) {
    int target = frames + n;
    while (frames < target) {
      if (cpu->stopped) return false;
      step();
    }
    return true;
  }
};
