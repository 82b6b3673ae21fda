// Rewind: a ring of whole-machine snapshots in memory, one every few frames,
// each with a small thumbnail, and the filmstrip the player scrubs through
// while the game is frozen. Committing loads the chosen snapshot and forgets
// everything newer.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { kRewindStripW = 512, kRewindStripH = 176 };

// Once per run (later calls return at once): ZORVANE_REWIND ("0..." turns it
// off), ZORVANE_REWIND_DEPTH (4..240, default 60), ZORVANE_REWIND_INTERVAL
// (1..60 frames, default 6).
void snes_rewind_configure(void);
// Frees everything; the next configure starts afresh.
void snes_rewind_shutdown(void);
int snes_rewind_enabled(void);
// After each rendered frame while the filmstrip is closed (pitch width * 4).
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height);
// After each emulated frame: a snapshot every `interval` frames.
void snes_rewind_note_frame(void);
// Opens with the newest snapshot selected; 0 when off or with fewer than 2.
int snes_rewind_open(void);
int snes_rewind_is_open(void);
void snes_rewind_close(void);
// A negative direction goes one snapshot further back, any other one
// nearer; returns the selection (0 = newest).
int snes_rewind_step(int direction);
float snes_rewind_selected_seconds(void);
// "-S.TS": how far back the selection lies.
void snes_rewind_time_text(char *buf, size_t size);
void snes_rewind_commit(void);
int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

// The ring as it stands (tests and benchmarks).
int snes_rewind_count(void);
int snes_rewind_depth(void);
int snes_rewind_interval(void);
int snes_rewind_head(void);
int snes_rewind_selection(void);
size_t snes_rewind_snapshot_size(void);
