// A machine with the coprocessor tables installed, for cartridge-level chip
// tests, and the machine's save-state body as bytes.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "coproc/coproc.h"
#include "machine/state_stream.h"
#include "tests/machine/machine_fixture.h"

struct ChipMachine : MachineFixture {
  ChipMachine() { coproc_install(); }
  bool load_quietly(const std::vector<uint8_t> &img) {
    testing::internal::CaptureStdout();
    bool ok = load(img);
    testing::internal::GetCapturedStdout();
    return ok;
  }
};

inline std::vector<uint8_t> save_body(Snes *snes) {
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  snes_saveload(snes, (StateStream *)&m);
  std::vector<uint8_t> out(m.pos);
  state_stream_mem_init(&m, out.data(), out.size(), true);
  snes_saveload(snes, (StateStream *)&m);
  return out;
}
