// The companion screen (see qov_companion.cpp): the hooks of the game-host
// descriptor and the frame steps that keep its pictures.
#pragma once
#include <cstdint>

#include "host/host_main.h"

// Hooks of the game-host descriptor.
int QovCompanionOpen(void);
void QovCompanionNav(uint32_t buttons, uint32_t ticks);
void QovCompanionKey(int32_t key, int repeat, int event_type);
void QovCompanionPointer(int x, int y, int pressed);
int QovCompanionImage(const uint32_t **pixels, int *width, int *height);
int QovCompanionLive(const uint32_t **pixels, int *width, int *height);
// The after_run_frame hook (the report is not used).
void QovAfterRunFrame(const HostFrameReport *report);

// From the end of every rendered frame: while the game's own inventory page
// is on screen, its picture and font are kept.
void QovCompanionGrabMenu(void);
// After every emulated frame: the background capture for the live panel
// and the QOV_COMPANION_TEST hook.
void QovCompanionAfterFrame(void);
// Captures the inventory picture now (when allowed): 1 when there is one.
int QovCompanionCaptureInventory(void);
// The inventory picture (224 rows of *width pixels), or null.
const uint32_t *QovCompanionInventoryImage(int *width, int *height);
// A save-state slot's 128 x 112 thumbnail: 1 when there is one.
int QovCompanionThumb(int slot, uint32_t *out);

// For tests: the state the input handling works on, and a fresh start with
// a page, a save slot and whether the live panel was asked for.
struct QovCompanionState {
  int open, page, slot, save_slot, confirm, live, have_inv, have_stat, have_font;
};
void QovCompanionTestState(QovCompanionState *s);
void QovCompanionResetForTest(int page, int save_slot, int live_seen);
// For benchmarks: inventory and status pictures of `width` x 224 as if
// captured, and the font grabbed from VRAM as a capture grabs it.
void QovCompanionPicturesForTest(int width);
