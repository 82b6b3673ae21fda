// For tests that run a ROM the way the program runs the game: the game
// record with the game layer's frame driver, drawing and state blocks, and
// machine start with its start-up messages kept off the test output.
// Header-only: its users link game_rtl, the rest of the support does not.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game_rtl.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"

// The record under the name `id` (the name picks the save files).
inline RtlGameInfo test_game_info(const char *id) { return GameRtlInfo(id); }

// Registers `game` (which must outlive the run), starts a fresh game session
// and the machine on `rom`; null when the machine does not start.
inline Snes *test_game_boot(const RtlGameInfo *game, const std::vector<uint8_t> &rom) {
  RtlRegisterGame(game);
  GameSessionReset();
  testing::internal::CaptureStdout();
  Snes *s = SnesInit(rom.data(), (int32_t)rom.size());
  testing::internal::GetCapturedStdout();
  return s;
}
