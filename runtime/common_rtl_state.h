// Save states, snapshot files and the battery-RAM file.
//
// A save state is the eight-byte header ("SLTR", layout version), the
// machine walk and the game's own block. The same bytes serve the slot
// files, the memory snapshots of rewind and the rollback points of
// run-ahead.
//
// Loading is all-or-nothing: the whole state is read first, its length is
// checked against the body its version implies (plus the game block), and
// every field that indexes a table or drives the beam is checked before the
// running machine is touched. A refused state leaves the machine exactly as
// it was and the reason is printed.
//
// Files that hold the player's data (slot files, thumbnails, save.srm) are
// written to a temporary file in the same folder, every write and the close
// checked, flushed to disk and then renamed over the old file, so a failed
// or interrupted write never destroys the previous save.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state_stream.h"

enum {
  kRtlStateHeaderSize = 8,
  kRtlStateVersion = 9,     // version written
  kRtlStateMinVersion = 6,  // oldest version read
  kRtlStateMaxVersion = 9,
};

// What the snapshot code needs of the machine, the game and the runtime.
// The default table (RtlStateSetHooks(nullptr)) binds the real machine and
// the registered game record; tests install their own machines.
struct RtlStateHooks {
  // Machine. `walk` sets the layout version and runs the whole-machine walk.
  bool (*machine_present)(void);
  void (*walk)(StateStream *s, uint32_t version);
  // Bytes the walk moves at `version` (0: unknown). Null: measured by a
  // walk into a counting stream.
  size_t (*body_size)(uint32_t version);
  // Checks a machine body of `len` bytes in layout `version` without touching
  // the machine: 1 when it may be loaded, else 0 with the reason in `why`.
  // The length has already been matched against the walk's own measure.
  int (*check)(const uint8_t *body, size_t len, uint32_t version, char *why, size_t why_size);
  // Runtime steps after a load (master clock re-sync, mod audio stop, PPU
  // sprite history), before the game's after_load. `rollback` is true for a
  // rollback (no state jump): mod sounds of the real timeline keep playing.
  void (*resync)(bool rollback);
  void (*lock)(void);
  void (*unlock)(void);
  void (*bump_generation)(void);
  void (*breadcrumb)(const char *op, const char *path);  // "savestate %s: %s"
  // Game record (any may be null).
  const char *game_id;
  const char *save_stem;
  void (*game_save)(StateStream *s);
  void (*game_load)(StateStream *s, uint32_t version);
  void (*game_after_load)(uint32_t version);
  uint32_t min_state_version;
  // Battery RAM: pointer and size (size <= 0 or null: none).
  uint8_t *(*sram)(int32_t *size);
};

void RtlStateSetHooks(const RtlStateHooks *hooks);  // null: the real machine
const RtlStateHooks *RtlStateGetHooks(void);

// Snapshot files and memory forms.
bool RtlSaveSnapshot(const char *path);
bool RtlLoadSnapshot(const char *path);
size_t RtlSaveSnapshotToMemory(void *buf, size_t cap);
bool RtlLoadSnapshotFromMemory(const void *buf, size_t len);
// The memory load without the state-generation bump (rollback points).
bool rtl_load_snapshot_memory(const void *buf, size_t len, bool bump_generation);
// The same for a snapshot that RtlCheckSnapshot has just passed, with
// nothing loaded or changed since: the body's field checks are not run a
// second time (the header and the sizes still are).
bool rtl_load_checked_snapshot_memory(const void *buf, size_t len, bool bump_generation);
// Checks a whole snapshot (header included) exactly as a load would, without
// loading it: 1 when it would load, else 0 with the reason.
int RtlCheckSnapshot(const void *buf, size_t len, char *why, size_t why_size);

// Slot files and the save root.
void RtlSaveLoad(int op, int slot);  // op 1 = save, anything else = load
void RtlSaveSlotPath(int slot, char *buf, size_t size);
int RtlEnsureSaveDir(void);
void RtlSetSaveRoot(const char *root);
const char *RtlSaveRoot(void);
void RtlSramFilePath(char *buf, size_t size);

// Battery RAM ("save.srm" under the save root, previous copy in ".bak").
// The cartridge's identity (letters and digits), kept beside the battery
// file; "" (the default) checks none.
void RtlSetSramIdentity(const char *id);
bool RtlReadSram(void);   // false only when an existing file could not be read whole
bool RtlWriteSram(void);  // false when nothing was written; the old file then stays
// True when this session's battery RAM will not be written over the file on
// disk (said when it was read).
bool RtlSramFileKept(void);
void RtlMigrateLegacySram(const char *game_id);

// Writes a whole file through a temporary file in the same folder (every
// write and the close checked, fsync, rename). On failure the old file is
// untouched and the reason is in `why` (may be null). The host writes the
// save-state thumbnails with it.
bool RtlWriteFileAtomic(const char *path, const void *data, size_t size, char *why, size_t why_size);
