/*
 * Moves save-state bytes through a file or a memory buffer, and shortens repeated passes of large
 * memories to the pages that were marked as written. Helpers tell the two stream forms apart by
 * comparing the callback pointer, so a stream has to be set up by one of the init functions before
 * use. The page functions share one tracked buffer and a generation number: a memory's record is
 * good only while buffer, position and generation all agree. Each successful tracked pass ends
 * with memory and buffer equal, which is what lets the next pass there trust the marks.
 */
#include "machine/state_stream.h"

#include <cstdio>
#include <cstring>

void file_sli_func(StateStream *stream, void *data, size_t size) {
  StateStreamFile *s = (StateStreamFile *)stream;
  if (s->error || size == 0) return;
  size_t n = s->saving ? fwrite(data, 1, size, s->f) : fread(data, 1, size, s->f);
  // A short transfer sets the sticky error, but a short read may already have filled the front of
  // the area.
  if (n != size) s->error = 1;
}

void memory_sli_func(StateStream *stream, void *data, size_t size) {
  StateStreamMem *s = (StateStreamMem *)stream;
  if (s->error) return;
  uint64_t end = s->pos + size;
  // The sum is unsigned, so an end below the start means it wrapped; without this test a huge size
  // could pass the capacity check below.
  if (end < s->pos) { s->error = 1; return; }
  if (s->buf == nullptr) {
    if (!s->saving) { s->error = 1; return; }
    s->pos = end;  // measuring only
    return;
  }
  // Checked before copying, so an overrun moves no bytes and leaves the position where it was.
  if (end > s->cap) { s->error = 1; return; }
  if (size) {
    if (s->saving) memcpy(s->buf + s->pos, data, size);
    else memcpy(data, s->buf + s->pos, size);
  }
  s->pos = end;
}

void state_stream_file_init(StateStreamFile *s, FILE *f, bool saving) {
  s->func = file_sli_func;
  s->f = f;
  s->saving = saving ? 1 : 0;
  s->error = 0;
}

void state_stream_mem_init(StateStreamMem *s, void *buf, uint64_t cap, bool saving) {
  s->func = memory_sli_func;
  s->buf = (uint8_t *)buf;
  s->cap = cap;
  s->pos = 0;
  s->saving = saving ? 1 : 0;
  s->error = 0;
}

bool state_stream_saving(const StateStream *s) {
  if (s->func == file_sli_func) return ((const StateStreamFile *)s)->saving != 0;
  if (s->func == memory_sli_func) return ((const StateStreamMem *)s)->saving != 0;
  return false;
}

bool state_stream_mem_skip(StateStream *s, size_t size) {
  if (state_stream_saving(s) || !state_stream_mem_has_room(s, size)) return false;
  ((StateStreamMem *)s)->pos += size;
  return true;
}

bool state_stream_mem_has_room(const StateStream *s, size_t size) {
  if (s->func != memory_sli_func) return false;
  const StateStreamMem *m = (const StateStreamMem *)s;
  // The position is compared first so that the subtraction cannot wrap, and subtracting avoids the
  // overflow that adding size to the position could cause.
  return !m->error && m->buf && m->pos <= m->cap && size <= m->cap - m->pos;
}

// ---------------------------------------------------------------------------
// Pages

static const void *s_tracked;
// Starts at 1 because 0 in a record means no match.
static uint64_t s_generation = 1;
static bool s_check;
static uint64_t s_mismatches, s_copied, s_skipped;

void state_stream_track_buffer(const void *buf) {
  if (buf == s_tracked) return;
  s_tracked = buf;
  // One increment outdates every existing record at once, without having to know where they are.
  s_generation++;
}

bool state_stream_is_tracked(const void *buf) { return s_tracked && buf == s_tracked; }

bool state_page_sync_matches(const StatePageSync *sync, const void *buf, uint64_t pos) {
  return s_tracked && buf == s_tracked && sync->generation == s_generation && sync->buf == buf && sync->pos == pos;
}

bool state_page_sync_take(StatePageSync *sync, const void *buf, uint64_t pos) {
  if (!s_tracked || buf != s_tracked) {
    state_page_sync_forget(sync);
    return false;
  }
  sync->buf = (const uint8_t *)buf;
  sync->pos = pos;
  sync->generation = s_generation;
  return true;
}

void state_stream_check_pages(bool on) { s_check = on; }
uint64_t state_stream_page_mismatches(void) { return s_mismatches; }
void state_stream_page_counts(uint64_t *copied, uint64_t *skipped) {
  if (copied) *copied = s_copied;
  if (skipped) *skipped = s_skipped;
}

void state_stream_xfer_pages(StateStream *s, void *data, size_t size, uint8_t *dirty, StatePageSync *sync,
                             const char *name) {
  const size_t pages = size >> kStatePageShift;
  StateStreamMem *m = (StateStreamMem *)s;
  const bool saving = state_stream_saving(s);
  const bool tracked = s_tracked && state_stream_mem_has_room(s, size) && m->buf == s_tracked;
  if (!tracked) {
    state_stream_xfer(s, data, size);
    // A whole save elsewhere changes neither the memory nor the tracked buffer, so match and marks
    // stay valid. A load replaces the memory, so the match has to go.
    if (!saving) state_page_sync_forget(sync);
    return;
  }
  uint8_t *at = m->buf + m->pos;
  if (sync->generation != s_generation || sync->buf != m->buf || sync->pos != m->pos) {
    state_stream_xfer(s, data, size);
  } else {
    uint8_t *mem = (uint8_t *)data;
    uint64_t copied = 0;
    auto copy_marked = [&](size_t from, size_t to) {
      for (size_t p = from; p < to; p++) {
        // A marked page is where memory and buffer may differ: a save copies the new bytes out, a
        // load puts the old bytes back.
        if (!dirty[p]) continue;
        size_t o = p << kStatePageShift;
        if (saving) memcpy(at + o, mem + o, kStatePageSize);
        else memcpy(mem + o, at + o, kStatePageSize);
        copied++;
      }
    };
    // Most marks are clear: they are looked at eight at a time.
    size_t g = 0;
    for (; g + 8 <= pages; g += 8) {
      uint64_t marks;
      memcpy(&marks, dirty + g, 8);
      if (marks) copy_marked(g, g + 8);
    }
    // Handles the pages left after the groups of eight; with 20 pages the loop stops at 16 and
    // this looks at 16 to 19.
    copy_marked(g, pages);
    // This path bypasses the stream callback, so the position has to be advanced here.
    m->pos += size;
    s_copied += copied;
    s_skipped += pages - copied;
    if (s_check && memcmp(at, mem, size) != 0) {
      size_t p = 0;
      while (p < pages && memcmp(at + (p << kStatePageShift), mem + (p << kStatePageShift), kStatePageSize) == 0) p++;
      if (s_mismatches++ == 0)
        fprintf(stderr, "[state] %s page $%04zX changed without being marked (found on a %s)\n", name,
                p << kStatePageShift, saving ? "save" : "load");
      // Go on from what a whole copy gives.
      if (saving) memcpy(at, mem, size);
      else memcpy(mem, at, size);
    }
  }
  // Both tracked paths arrive here with equal contents, so the marks can be cleared. The record
  // uses the start of the area, since the stream position has already moved past it.
  memset(dirty, 0, pages);
  sync->buf = m->buf;
  sync->pos = (uint64_t)(at - m->buf);
  sync->generation = s_generation;
}
