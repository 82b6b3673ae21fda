// Shared host routines. The tokenisers work in place on a mutable copy of a
// file's text, which keeps the INI readers free of allocation: each line and
// key/value pair is a pointer into the one buffer ReadWholeFile returned.
#include "host/util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/crc32.h"

static UtilFatalFn s_fatal_handler;

void util_set_fatal_handler(UtilFatalFn fn) {
  s_fatal_handler = fn;
}

void util_fatal(const char *message) {
  if (s_fatal_handler) s_fatal_handler(message);
  // The handler is not supposed to return; end the process either way.
  fprintf(stderr, "Error: %s\n", message);
  exit(1);
}

static inline bool util_is_blank(char c) {
  return c == ' ' || c == '\t';
}

static inline char util_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

char *NextLineStripComments(char **cursor) {
  return *cursor ? NextLineStripCommentsIn(cursor, *cursor + strlen(*cursor)) : NULL;
}

char *NextLineStripCommentsIn(char **cursor, const char *end) {
  char *p = *cursor;
  if (!p) return NULL;
  char *nl = (char *)memchr(p, '\n', p < end ? (size_t)(end - p) : 0);
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = NULL;
  }
  char *hash = strchr(p, '#');
  if (hash) *hash = 0;
  size_t n = strlen(p);
  while (n && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n'))
    p[--n] = 0;
  while (util_is_blank(*p)) p++;
  return p;
}

char *SplitKeyValue(char *line) {
  char *eq = strchr(line, '=');
  if (!eq) return NULL;
  char *key_end = eq;
  while (key_end > line && util_is_blank(key_end[-1])) key_end--;
  *key_end = 0;
  char *v = eq + 1;
  while (util_is_blank(*v)) v++;
  return v;
}

char *NextDelim(char **cursor, int delimiter) {
  char *p = *cursor;
  if (!p) return NULL;
  while (util_is_blank(*p)) p++;
  char *d = strchr(p, delimiter);
  if (d && delimiter) {
    *d = 0;
    *cursor = d + 1;
  } else {
    *cursor = NULL;
  }
  return p;
}

char *NextPossiblyQuotedString(char **cursor) {
  if (!cursor || !*cursor) return NULL;
  char *p = *cursor;
  while (util_is_blank(*p)) p++;
  char *word;
  if (*p == '"') {
    word = ++p;
    while (*p && *p != '"') p++;
  } else {
    word = p;
    while (*p && !util_is_blank(*p)) p++;
  }
  if (*p) *p++ = 0;
  while (util_is_blank(*p)) p++;
  *cursor = p;
  return word;
}

const char *SkipPrefix(const char *text, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : NULL;
}

bool StringEqualsNoCase(const char *a, const char *b) {
  for (;; a++, b++) {
    if (util_lower(*a) != util_lower(*b)) return false;
    if (!*a) return true;
  }
}

const char *StringStartsWithNoCase(const char *text, const char *prefix) {
  for (;; text++, prefix++) {
    if (!*prefix) return text;
    if (util_lower(*text) != util_lower(*prefix)) return NULL;
  }
}

bool ParseBool(const char *text, bool *out) {
  static const char *const kWords[] = {"0", "false", "no", "off", "1", "true", "yes", "on"};
  int value = -1;
  for (int i = 0; i < 8; i++) {
    if (StringEqualsNoCase(text, kWords[i])) {
      value = i >= 4;
      break;
    }
  }
  if (value < 0) return false;
  if (!out) return value != 0;
  *out = value != 0;
  return true;
}

char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  if (name[0] == '/') {  // an absolute name is used as it stands
    char *r = strdup(name);
    if (!r) util_fatal("malloc failed");
    return r;
  }
  size_t dir_len = 0;
  for (size_t i = 0; path[i]; i++)
    if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
  size_t name_len = strlen(name);
  char *r = (char *)malloc(dir_len + name_len + 1);
  if (!r) util_fatal("malloc failed");
  memcpy(r, path, dir_len);
  memcpy(r + dir_len, name, name_len + 1);
  return r;
}

void StrSet(char **slot, const char *text) {
  char *copy = NULL;
  if (text) {
    copy = strdup(text);
    if (!copy) util_fatal("malloc failed");
  }
  free(*slot);
  *slot = copy;
}

static void util_why(char *why, size_t size, const char *fmt, const char *arg) {
  if (why && size) snprintf(why, size, fmt, arg);
}

uint8_t *ReadRegularFile(const char *path, size_t limit, size_t *length, char *why, size_t why_size) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    util_why(why, why_size, "%s", errno == ENOENT ? "no such file" : strerror(errno));
    return NULL;
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    util_why(why, why_size, "%s", S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    close(fd);
    return NULL;
  }
  char limit_text[64];
  snprintf(limit_text, sizeof(limit_text), "larger than %zu bytes", limit);
  if ((uint64_t)st.st_size > limit) {
    util_why(why, why_size, "%s", limit_text);
    close(fd);
    return NULL;
  }
  // The size is only a hint: /proc files report 0, so read on until end of
  // file or one byte past the limit. One spare byte beyond the NUL lets a
  // file end in a short read without a second allocation.
  size_t cap = st.st_size > 0 ? (size_t)st.st_size + 2 : 4096;
  uint8_t *buf = (uint8_t *)malloc(cap);
  if (!buf) util_fatal("malloc failed");
  size_t len = 0;
  for (;;) {
    if (len + 1 >= cap) {
      size_t ncap = cap * 2;
      if (ncap > limit + 2) ncap = limit + 2;
      uint8_t *nb = ncap > cap ? (uint8_t *)realloc(buf, ncap) : NULL;
      if (!nb) {
        util_why(why, why_size, "%s", ncap > cap ? "out of memory" : limit_text);
        free(buf);
        close(fd);
        return NULL;
      }
      buf = nb;
      cap = ncap;
    }
    ssize_t got = read(fd, buf + len, cap - 1 - len);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      util_why(why, why_size, "%s", strerror(errno));
      free(buf);
      close(fd);
      return NULL;
    }
    if (got == 0) break;
    len += (size_t)got;
  }
  close(fd);
  if (len > limit) {
    util_why(why, why_size, "%s", limit_text);
    free(buf);
    return NULL;
  }
  buf[len] = 0;
  if (length) *length = len;
  return buf;
}

uint8_t *ReadWholeFile(const char *path, size_t *length) {
  return ReadRegularFile(path, kReadWholeFileLimit, length, NULL, 0);
}

FILE *OpenOutputFile(const char *path, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = open(path, flags, 0644);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return NULL;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

// Writes data into a new temporary file beside path; its name goes to tmp.
static bool util_write_temp(const char *path, const void *data, size_t length, char *tmp, size_t tmp_size) {
  if (snprintf(tmp, tmp_size, "%s.tmp-XXXXXX", path) >= (int)tmp_size) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = mkstemp(tmp);
  if (fd < 0) return false;
  const uint8_t *p = (const uint8_t *)data;
  size_t left = length;
  bool ok = true;
  while (ok && left) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= (size_t)n;
  }
  struct stat st;
  fchmod(fd, stat(path, &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644);
  if (ok && fsync(fd) != 0) ok = false;
  int err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    unlink(tmp);
    errno = err;
  }
  return ok;
}

int WriteFileReplacing(const char *path, const void *data, size_t length) {
  char tmp[4200];
  if (!path || !*path || !util_write_temp(path, data, length, tmp, sizeof(tmp))) return 0;
  if (rename(tmp, path) != 0) {
    int err = errno;
    unlink(tmp);
    errno = err;
    return 0;
  }
  return 1;
}

int WriteFileCreating(const char *path, const void *data, size_t length) {
  char tmp[4200];
  if (!path || !*path || !util_write_temp(path, data, length, tmp, sizeof(tmp))) return 0;
  int r = link(tmp, path);
  int err = errno;
  unlink(tmp);
  errno = err;
  return r == 0;
}

static void ByteArray_Grow(ByteArray *array, uint64_t needed) {
  if (needed <= array->capacity) return;
  uint64_t cap = array->capacity + array->capacity / 2 + 8;
  if (cap < needed) cap = needed;
  if (cap > SIZE_MAX) util_fatal("memory allocation failed");
  uint8_t *nd = (uint8_t *)realloc(array->data, (size_t)cap);
  if (!nd) util_fatal("memory allocation failed");
  array->data = nd;
  array->capacity = cap;
}

void ByteArray_AppendData(ByteArray *array, const uint8_t *data, size_t length) {
  uint64_t needed = array->size + length;
  if (needed < array->size) util_fatal("memory allocation failed");
  ByteArray_Grow(array, needed);
  if (length) memcpy(array->data + array->size, data, length);
  array->size = needed;
}

void ByteArray_Resize(ByteArray *array, size_t size) {
  ByteArray_Grow(array, size);
  array->size = size;
}

void ByteArray_Destroy(ByteArray *array) {
  free(array->data);
  array->data = NULL;
  array->size = 0;
  array->capacity = 0;
}

// Offset-table block. The last two bytes are a little-endian trailer:
//   bit 15  item offsets are 16-bit (else 32-bit)
//   bit 14  a remap table precedes the trailer
//   bits 0-11 count
// Without a remap the count n is the number of offsets. With one, the 16 bits
// before the trailer hold n and the trailer's count m is the remap's last
// index; the m + 1 remap entries (bytes when n < 256, else 16-bit words) lie
// just before those 16 bits. The data area starts with the n offsets (ends of
// items 0..n-1, relative to the end of the table); item n runs to the end of
// the data area.
MemBlk FindIndexInMemblk(const uint8_t *block, size_t size, size_t index) {
  MemBlk none = {NULL, 0};
  if (!block || size < 2) return none;
  uint32_t trailer = block[size - 2] | block[size - 1] << 8;
  size_t end = size - 2;  // end of the data area
  size_t n = trailer & 0xFFF;
  if (trailer & 0x4000) {
    size_t m = n;
    if (end < 2) return none;
    n = block[end - 2] | block[end - 1] << 8;
    end -= 2;
    size_t entry = n < 256 ? 1 : 2;
    size_t remap_bytes = (m + 1) * entry;
    if (end < remap_bytes) return none;
    end -= remap_bytes;
    if (index > m) return none;
    const uint8_t *r = block + end + index * entry;
    index = entry == 1 ? r[0] : (size_t)(r[0] | r[1] << 8);
  }
  if (index > n) return none;
  size_t osize = (trailer & 0x8000) ? 2 : 4;
  if (n > end / osize) return none;
  size_t table = n * osize;
  size_t area = end - table;
  auto offset_at = [&](size_t i) -> size_t {
    const uint8_t *p = block + i * osize;
    return osize == 2 ? (size_t)(p[0] | p[1] << 8)
                      : (size_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                 (uint32_t)p[3] << 24);
  };
  size_t start = index == 0 ? 0 : offset_at(index - 1);
  size_t stop = index == n ? area : offset_at(index);
  if (start > stop || stop > area) return none;
  MemBlk r = {block + table + start, stop - start};
  return r;
}

// Range table: u16 count n, n ascending 24-bit keys, n 24-bit values. An
// address maps through the entry with the greatest key <= address.
const uint8_t *FindAddrInMemblk(const uint8_t *block, size_t size, uint32_t address) {
  if (!block || size < 2) return NULL;
  size_t n = block[0] | block[1] << 8;
  if (n == 0 || size < 6 * n + 2) return NULL;
  const uint8_t *keys = block + 2, *values = block + 2 + 3 * n;
  auto rd24 = [](const uint8_t *p) -> uint32_t { return p[0] | p[1] << 8 | p[2] << 16; };
  if (address < rd24(keys)) return NULL;
  size_t lo = 0, hi = n;  // invariant: key[lo] <= address, key[hi] > address (hi == n: none)
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (rd24(keys + 3 * mid) <= address)
      lo = mid;
    else
      hi = mid;
  }
  uint64_t off = (uint64_t)rd24(values + 3 * lo) + (address - rd24(keys + 3 * lo));
  return off < size ? block + off : NULL;
}

// BPS variable-length number: 7 bits per byte, the high bit ends the number,
// and each continuation adds the next power so every value has one encoding.
static bool bps_read_number(const uint8_t *p, size_t end, size_t *pos, uint64_t *out) {
  uint64_t data = 0, shift = 1;
  for (;;) {
    if (*pos >= end) return false;
    uint8_t x = p[(*pos)++];
    if (shift > (UINT64_MAX >> 7) + 1) return false;
    data += (uint64_t)(x & 0x7f) * shift;
    if (x & 0x80) break;
    shift <<= 7;
    data += shift;
  }
  *out = data;
  return true;
}

static uint32_t bps_rd32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch,
                  size_t patch_length, size_t *out_length) {
  if (!patch || patch_length < 4 + 3 + 12 || memcmp(patch, "BPS1", 4) != 0) return NULL;
  size_t body_end = patch_length - 12;
  uint32_t src_crc = bps_rd32(patch + body_end);
  uint32_t dst_crc = bps_rd32(patch + body_end + 4);
  uint32_t patch_crc = bps_rd32(patch + body_end + 8);
  if (crc32_compute(source, source_length) != src_crc) return NULL;
  if (crc32_compute(patch, patch_length - 4) != patch_crc) return NULL;

  size_t pos = 4;
  uint64_t src_size, dst_size, meta_size;
  if (!bps_read_number(patch, body_end, &pos, &src_size) ||
      !bps_read_number(patch, body_end, &pos, &dst_size) ||
      !bps_read_number(patch, body_end, &pos, &meta_size))
    return NULL;
  if (src_size != source_length) return NULL;
  if (meta_size > body_end - pos) return NULL;
  pos += (size_t)meta_size;
  // The size comes from the patch: refuse what no patched image needs
  // before asking for the memory.
  if (dst_size > kBpsMaxTarget) return NULL;

  uint8_t *dst = (uint8_t *)malloc(dst_size ? (size_t)dst_size : 1);
  if (!dst) return NULL;
  uint64_t out = 0, src_rel = 0, dst_rel = 0;
  while (pos < body_end) {
    uint64_t data;
    if (!bps_read_number(patch, body_end, &pos, &data)) goto fail;
    uint64_t len = (data >> 2) + 1;
    if (len > dst_size - out) goto fail;
    switch (data & 3) {
      case 0:  // SourceRead: the source byte at the same position
        if (out + len > source_length) goto fail;
        memcpy(dst + out, source + out, (size_t)len);
        break;
      case 1:  // TargetRead: bytes from the patch
        if (len > body_end - pos) goto fail;
        memcpy(dst + out, patch + pos, (size_t)len);
        pos += (size_t)len;
        break;
      case 2:
      case 3: {  // SourceCopy / TargetCopy: relative seek, then copy
        uint64_t d;
        if (!bps_read_number(patch, body_end, &pos, &d)) goto fail;
        uint64_t mag = d >> 1;
        uint64_t &rel = (data & 3) == 2 ? src_rel : dst_rel;
        if (d & 1) {
          if (mag > rel) goto fail;
          rel -= mag;
        } else {
          rel += mag;
          if (rel < mag) goto fail;
        }
        if ((data & 3) == 2) {
          if (rel > source_length || len > source_length - rel) goto fail;
          memcpy(dst + out, source + rel, (size_t)len);
        } else {
          // May overlap the bytes being written (run-length repeats), so copy
          // one byte at a time; the read position must stay behind the write.
          if (rel >= out) goto fail;
          for (uint64_t i = 0; i < len; i++) dst[out + i] = dst[rel + i];
        }
        rel += len;
        break;
      }
    }
    out += len;
  }
  if (out != dst_size) goto fail;
  if (crc32_compute(dst, (size_t)dst_size) != dst_crc) goto fail;
  if (out_length) *out_length = (size_t)dst_size;
  return dst;
fail:
  free(dst);
  return NULL;
}
