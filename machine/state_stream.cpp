#include "machine/state_stream.h"

#include <cstring>

void file_sli_func(StateStream *stream, void *data, size_t size) {
  StateStreamFile *s = (StateStreamFile *)stream;
  if (s->error || size == 0) return;
  size_t n = s->saving ? fwrite(data, 1, size, s->f) : fread(data, 1, size, s->f);
  if (n != size) s->error = 1;
}

void memory_sli_func(StateStream *stream, void *data, size_t size) {
  StateStreamMem *s = (StateStreamMem *)stream;
  if (s->error) return;
  uint64_t end = s->pos + size;
  if (end < s->pos) { s->error = 1; return; }
  if (s->buf == nullptr) {
    if (!s->saving) { s->error = 1; return; }
    s->pos = end;  // measuring only
    return;
  }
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
  return !m->error && m->buf && m->pos <= m->cap && size <= m->cap - m->pos;
}
