// Rollback points and run-ahead.
//
// A memory snapshot holds the machine but not the runtime's own execution
// state (CPU registers and clocks, the APU port queue, pacing estimates, the
// frame counter, the interpreter bridge's timing, the DMA unit's pending
// HDMA start, the PPU's rollback residue and port latches, the APU frame
// clock, the MSU-1 playback position). The execution residue carries
// exactly that, so a rollback block (snapshot, the game's extra bytes, their
// length, the residue) returns the program to the precise point between two
// frames. A rollback applies snapshot, game extra and residue all or none.
//
// Run-ahead runs the real frame, takes a rollback point, runs the hidden
// frames with the same input, shows the last one's picture and rolls back.
// Only that picture is drawn: the draw pass of every other frame runs with
// the skip-render flag up, so that what it leaves (line interrupts, HDMA,
// the sprite flags and history) is as in the plain run.
//
// The hidden frames are kept (rollback block and output samples each).
// When the next real frame gets the input they assumed, starts from the
// machine the last pass left, and its hidden counterpart was repeatable and
// lost no sample, that kept frame becomes the real one: its samples are
// played, the pass continues from the last kept frame and runs one frame.
// Anything else runs the whole pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state_stream.h"

enum {
  kRtlResidueSize = 18680,
  kRtlResidueVersion = 7,
  kRtlRollbackTail = kRtlResidueSize + 4,  // extra length + residue
  kRtlRollbackSnapshotMax = 1048576,
  kRtlDspRingSnapshotSize = 32776,
  kSnesRunaheadMaxFrames = 4,
};

// What rollback and run-ahead need of the runtime; the default table
// (RtlRollbackSetHooks(nullptr)) binds the real runtime.
struct RtlRollbackHooks {
  bool (*machine_present)(void);
  // The residue's pieces after its 8-byte magic and version. When
  // residue_capture_writes_all is set, the capture writes every one of
  // those bytes itself (unused ones as zeros) and the residue is not
  // cleared before it.
  void (*residue_capture)(uint8_t *residue);
  void (*residue_apply)(const uint8_t *residue);
  bool residue_capture_writes_all;
  // The S-DSP output ring (kRtlDspRingSnapshotSize bytes).
  void (*ring_save)(uint8_t *snapshot);
  void (*ring_restore)(const uint8_t *snapshot);
  // When set, used instead of the two above: while on, a load leaves the
  // ring where it is.
  void (*keep_ring)(bool on);
  void (*lock)(void);
  void (*unlock)(void);
  // Frame driver.
  void (*run_frame)(uint32_t input);
  int32_t (*frame_counter)(void);
  void (*set_frame_counter)(int32_t value);
  bool (*skip_render)(void);
  void (*set_skip_render)(bool on);
  void (*set_speculative)(bool on);
  uint64_t (*audio_cursor)(void);
  void (*audio_rewind)(uint64_t cursor);
  // The game's rollback hooks (any may be null).
  size_t (*extra_bound)(void);
  size_t (*extra_save)(uint8_t *buf, size_t cap);
  bool (*extra_load)(const uint8_t *buf, size_t len);
  // CX4 clock for the stream form of the residue (may be null).
  void (*cx4_clock_saveload)(StateStream *s);
  // For keeping hidden frames as later real ones (all null: never kept).
  // Whether the frame just run is one a real frame would repeat exactly.
  bool (*frame_repeatable)(void);
  // Whether frames run from now on could be kept at all; asked before a
  // pass (no rollback block is kept for nothing) and again before a kept
  // frame is taken (a hook may have come between the frames).
  bool (*frames_keepable)(void);
  // Whether two rollback blocks of equal length hold the same machine,
  // apart from the S-DSP output ring, which the audio device moves.
  bool (*same_machine)(const uint8_t *a, const uint8_t *b, size_t len);
  // The output ring: samples still to be played, and a copy of those
  // produced since write cursor `from` (at most `max`; UINT32_MAX when more).
  uint32_t (*audio_pending)(void);
  uint32_t (*audio_copy)(uint64_t from, int16_t *stereo, uint32_t max);
  // Appends samples at the write cursor; the caller made sure of the room.
  void (*audio_append)(const int16_t *stereo, uint32_t n);
};

void RtlRollbackSetHooks(const RtlRollbackHooks *hooks);
const RtlRollbackHooks *RtlRollbackGetHooks(void);

// The residue (kRtlResidueSize bytes): zeroed, magic "RBRS", version 7 and
// the runtime's pieces.
void rtl_rb_residue_capture(uint8_t *residue);
void rtl_rb_residue_apply(const uint8_t *residue);

// The rollback block whose residue is being captured or applied (null
// outside RtlRollbackSaveToMemory and RtlRollbackLoadFromMemory): a piece
// of the residue that keeps its own page marks copies only what changed
// when that block is the tracked state buffer.
const uint8_t *rtl_rb_block_in_use(void);

// The name of the residue field that holds byte `offset` ("zero" for unused
// bytes), and in *start the field's first byte; for reports that compare
// two residues.
const char *rtl_rb_residue_field(size_t offset, size_t *start);

// Brings a rollback block to the form in which two blocks of the same
// timeline are equal byte for byte: the S-DSP output ring keeps only its
// window (the samples still to be played, moved to the ring's start, the
// counters then the window's bounds; hidden frames leave samples past the
// rewound write cursor, and a rollback keeps the live ring), and the
// residue's RAM pointer is blanked. For comparing blocks.
void rtl_rb_block_blank_noise(uint8_t *block, size_t len);

size_t RtlRollbackSnapshotBound(void);
size_t RtlRollbackSaveToMemory(void *block, size_t cap);
bool RtlRollbackLoadFromMemory(const void *block, size_t len);

bool RtlSaveExecutionState(StateStream *s);
bool RtlLoadExecutionState(StateStream *s);
void RtlApplyExecutionState(void);

// Run-ahead.
// Phase 0: a frame that is not shown ran (the real frame, or a hidden one
// before the last); run its draw pass, which draws no line. Phase 1: the
// frame to show ran; draw it and show it.
typedef void SnesRunaheadCapture(void *ctx, int phase);
void snes_runahead_set_frames(int n);
int snes_runahead_frames(void);
void snes_runahead_configure(void);
void snes_runahead_set_capture(SnesRunaheadCapture *cb, void *ctx);
bool snes_runahead_active(void);
int snes_runahead_run_frame(uint32_t input);
// Passes run since the last shutdown: whole ones, and ones that took a kept
// hidden frame as the real frame.
struct SnesRunaheadStats {
  uint64_t full_passes;
  uint64_t kept_frames;
  uint64_t kept_blocks;  // hidden frames' rollback blocks saved for later
};
SnesRunaheadStats snes_runahead_stats(void);
void snes_runahead_shutdown(void);
