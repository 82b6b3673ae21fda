// The save-state stream: one callback that either copies a memory area out
// (saving) or fills it (loading), so every component has one saveload
// function for both directions. Two forms: a C file and a memory buffer.
// After the first failure a stream does nothing more.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct StateStream;
typedef void StateStreamFunc(StateStream *stream, void *data, size_t size);

// Every stream form starts with the callback, so a pointer to either form
// may be passed as a StateStream*.
struct StateStream {
  StateStreamFunc *func;
};

struct StateStreamFile {
  StateStreamFunc *func;  // file_sli_func
  FILE *f;
  uint8_t saving;  // 1 = saving
  uint8_t error;
};

struct StateStreamMem {
  StateStreamFunc *func;  // memory_sli_func
  uint8_t *buf;           // may be null: saving then only measures
  uint64_t cap;
  uint64_t pos;
  uint8_t saving;
  uint8_t error;
};

void file_sli_func(StateStream *stream, void *data, size_t size);
void memory_sli_func(StateStream *stream, void *data, size_t size);

void state_stream_file_init(StateStreamFile *s, FILE *f, bool saving);
void state_stream_mem_init(StateStreamMem *s, void *buf, uint64_t cap, bool saving);

// 1 when the stream saves (copies areas out), 0 when it loads; a stream of
// another form counts as loading.
bool state_stream_saving(const StateStream *s);

// True when `s` is a memory stream with a buffer and room for `size` more
// bytes: passing that much through it cannot fail half-way.
bool state_stream_mem_has_room(const StateStream *s, size_t size);

// Moves a loading memory stream with room for `size` more bytes past them
// without copying; false (nothing moved) for any other stream.
bool state_stream_mem_skip(StateStream *s, size_t size);

// Passes one area through the stream in its direction.
inline void state_stream_xfer(StateStream *s, void *data, size_t size) { s->func(s, data, size); }

// Bulk memories passed page by page. One memory buffer at a time may be the
// tracked one: for each such memory the machine keeps one byte per page
// (kStatePageSize bytes), set by every writer of the page, and a record of
// where in the tracked buffer the memory last matched it. Passing the
// memory through the tracked buffer at that place again copies only the
// marked pages, in either direction; the buffer's bytes come out exactly as
// a whole copy would leave them. Any other pass is a whole copy, and a load
// from another buffer forgets the match.
enum { kStatePageShift = 8, kStatePageSize = 1 << kStatePageShift };

struct StatePageSync {
  const uint8_t *buf;  // the tracked buffer it matched, and where
  uint64_t pos;
  uint64_t generation;  // 0: no match
};

// Makes `buf` the tracked buffer (null: none). Naming another buffer forgets
// every match; naming the same one again keeps them. Whoever names a buffer
// must pass it through the walk alone (no other writer of its bytes), and
// name another (or none) before freeing it.
void state_stream_track_buffer(const void *buf);

// Passes `size` bytes (a multiple of kStatePageSize) at `data`, with one
// byte per page in `dirty`. `name` is used by the check below.
void state_stream_xfer_pages(StateStream *s, void *data, size_t size, uint8_t *dirty, StatePageSync *sync,
                             const char *name);

// Marks the page holding byte `offset` of a tracked memory written.
inline void state_page_mark(uint8_t *dirty, uint32_t offset) { dirty[offset >> kStatePageShift] = 1; }

// Forgets a memory's match: for a writer that changed the memory wholesale
// (a reset, a load outside the walk).
inline void state_page_sync_forget(StatePageSync *sync) { sync->generation = 0; }

// For a memory that its owner copies into and out of a buffer itself, not
// through a stream, with marks of its own: whether its copy at byte `pos`
// of `buf` is the match recorded (buf the tracked buffer, in this
// generation), and the record of a whole match there after a copy (false,
// and the match forgotten, when `buf` is not the tracked buffer).
bool state_page_sync_matches(const StatePageSync *sync, const void *buf, uint64_t pos);
bool state_page_sync_take(StatePageSync *sync, const void *buf, uint64_t pos);
// Whether `buf` is the tracked buffer.
bool state_stream_is_tracked(const void *buf);

// A check for tests and tools: after each copy of marked pages only, the
// whole memory is compared with the buffer; a difference (a writer that did
// not mark its page) is counted and reported once on stderr.
void state_stream_check_pages(bool on);
uint64_t state_stream_page_mismatches(void);
// Pages copied and pages left alone by copies of marked pages only.
void state_stream_page_counts(uint64_t *copied, uint64_t *skipped);
