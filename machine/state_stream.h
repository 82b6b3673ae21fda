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
