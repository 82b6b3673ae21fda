// New Game+ and the completion percentage (see qov_ngplus.cpp).
#pragma once
#include <cstdint>

#include "game/qov_game.h"

// 0 to 100, or -1 without a machine or while the hero is not in play.
int QovCompletionPercent(void);
// Writes the checksum word pair at offset $1FC of a 512-byte save file:
// $3652 plus the sum of its 254 words, and $3652 XOR all of them.
void QovSaveFileSeal(uint8_t *file);
// 1 when a save file's stored checksum matches its contents.
int QovSaveFileSealed(const uint8_t *file);
// For tests: forgets the watcher's state, as a new process starts.
void QovNgplusResetForTest(void);

QOV_STARTUP(QOV_STARTUP_NGPLUS) void register_qov_ngplus(void);
