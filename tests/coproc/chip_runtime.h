// Boots one of the project's chip test ROMs into the real runtime once per
// test program, and resets the machine and the game session before each
// test. Call through ASSERT_NO_FATAL_FAILURE or first in a test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coproc/coproc.h"
#include "runtime/common_rtl.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

inline void chip_runtime_start(const RtlGameInfo *game, const char *rom_file) {
  static bool s_made;
  if (!s_made) {
    std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/" + rom_file);
    ASSERT_FALSE(rom.empty());
    coproc_install();
    ASSERT_NE(test_game_boot(game, rom), nullptr);
    s_made = true;
  }
  RtlReset(1);
  GameSessionReset();
}
