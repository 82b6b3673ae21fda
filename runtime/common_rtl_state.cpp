// Save states, snapshot files and the battery-RAM file (see the header for
// the rules). The load path is split in two: rtl_state_prepare() checks a
// whole state held in memory and decides what the load will read, and only
// then rtl_state_commit() runs the walk over the running machine. The
// commit reads from a memory stream whose length was already matched with
// the walk's own measure at that version, so it cannot run short.
#include "runtime/common_rtl_state.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common_rtl_state_le.h"

// ---------------------------------------------------------------------------
// Hooks

const RtlStateHooks *rtl_state_machine_hooks(void);  // common_rtl_state_machine.cpp

static const RtlStateHooks *s_hooks;

void RtlStateSetHooks(const RtlStateHooks *hooks) { s_hooks = hooks; }

const RtlStateHooks *RtlStateGetHooks(void) { return s_hooks ? s_hooks : rtl_state_machine_hooks(); }

static void why_set(char *why, size_t n, const char *fmt, ...) {
  if (!why || n == 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, n, fmt, ap);
  va_end(ap);
}

static void hooks_lock(const RtlStateHooks *h) {
  if (h->lock) h->lock();
}
static void hooks_unlock(const RtlStateHooks *h) {
  if (h->unlock) h->unlock();
}

// ---------------------------------------------------------------------------
// Measuring

// Bytes the machine walk moves at `version`: a saving walk into a null
// memory stream only counts, it stores nothing.
static uint64_t measure_body(const RtlStateHooks *h, uint32_t version) {
  if (h->body_size) return h->body_size(version);
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  h->walk((StateStream *)&m, version);
  return m.error ? 0 : m.pos;
}

static uint64_t measure_game(const RtlStateHooks *h) {
  if (!h->game_save) return 0;
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  h->game_save((StateStream *)&m);
  return m.error ? 0 : m.pos;
}

// ---------------------------------------------------------------------------
// Saving

static size_t save_to_memory(const RtlStateHooks *h, void *buf, size_t cap) {
  StateStreamMem m;
  state_stream_mem_init(&m, buf, cap, true);
  m.pos = kRtlStateHeaderSize;
  if (buf) {
    if (cap < kRtlStateHeaderSize) m.error = 1;
    else {
      memcpy(buf, "SLTR", 4);
      rtl_le32_put((uint8_t *)buf + 4, kRtlStateVersion);
    }
  }
  hooks_lock(h);
  if (!m.error) {
    h->walk((StateStream *)&m, kRtlStateVersion);
    if (h->game_save) h->game_save((StateStream *)&m);
  }
  hooks_unlock(h);
  return m.error ? 0 : (size_t)m.pos;
}

size_t RtlSaveSnapshotToMemory(void *buf, size_t cap) {
  const RtlStateHooks *h = RtlStateGetHooks();
  if (!h->machine_present || !h->machine_present()) return 0;
  return save_to_memory(h, buf, cap);
}

static bool write_atomic(const char *path, const void *data, size_t size, char *why, size_t why_size,
                         bool *created);

// One buffer for file saves, grown to the measured size (no allocation once
// it fits).
static uint8_t *s_save_buf;
static size_t s_save_cap;

static bool grow(uint8_t **buf, size_t *cap, size_t need) {
  if (*cap >= need) return true;
  uint8_t *p = (uint8_t *)realloc(*buf, need);
  if (!p) return false;
  *buf = p;
  *cap = need;
  return true;
}

bool RtlSaveSnapshot(const char *path) {
  const RtlStateHooks *h = RtlStateGetHooks();
  if (!h->machine_present || !h->machine_present()) {
    printf("Save write error: %s (no machine)\n", path);
    return false;
  }
  size_t need = save_to_memory(h, nullptr, 0);
  size_t n = 0;
  if (need && grow(&s_save_buf, &s_save_cap, need)) n = save_to_memory(h, s_save_buf, s_save_cap);
  if (n == 0) {
    printf("Save write error: %s (the state could not be built)\n", path);
    return false;
  }
  char why[256];
  bool created;
  if (!write_atomic(path, s_save_buf, n, why, sizeof why, &created)) {
    if (!created) printf("Failed fopen for save: %s\n", path);
    printf("Save write error: %s: %s; the previous file is kept\n", path, why);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Loading

struct StatePlan {
  uint32_t version;
  uint64_t body_len;  // machine body after the header
  uint64_t game_len;  // 0: the state ends after the body
};

static bool version_ok(const RtlStateHooks *h, uint32_t v) {
  if (v < kRtlStateMinVersion || v > kRtlStateMaxVersion) return false;
  return v >= h->min_state_version;
}

// 0 = fine, 1 = header refused (magic/version), 2 = refused for another reason.
static int rtl_state_prepare(const RtlStateHooks *h, const uint8_t *buf, size_t len, StatePlan *plan,
                             char *why, size_t why_size, bool check = true) {
  if (!buf || len < kRtlStateHeaderSize) {
    why_set(why, why_size, "only %zu bytes, shorter than the header", len);
    return 1;
  }
  if (memcmp(buf, "SLTR", 4) != 0) {
    why_set(why, why_size, "bad magic");
    return 1;
  }
  uint32_t v = rtl_le32_get(buf + 4);
  if (!version_ok(h, v)) {
    why_set(why, why_size, "version %u not readable (%u to %u)", v,
            h->min_state_version > kRtlStateMinVersion ? h->min_state_version : (uint32_t)kRtlStateMinVersion,
            (uint32_t)kRtlStateMaxVersion);
    return 1;
  }
  uint64_t body = measure_body(h, v);
  if (body == 0) {
    why_set(why, why_size, "the machine cannot measure a version-%u body", v);
    return 2;
  }
  uint64_t have = len - kRtlStateHeaderSize;
  uint64_t game = (h->game_load && h->game_save) ? measure_game(h) : 0;
  if (have < body) {
    why_set(why, why_size, "%llu bytes after the header, a version-%u body needs %llu (state cut short, or made with other cartridge memory)",
            (unsigned long long)have, v, (unsigned long long)body);
    return 2;
  }
  uint64_t rest = have - body;
  if (rest != 0 && rest != game) {
    why_set(why, why_size,
            "%llu bytes after the header, expected the %llu-byte body alone or with the %llu-byte game block (state made with other cartridge memory?)",
            (unsigned long long)have, (unsigned long long)body, (unsigned long long)game);
    return 2;
  }
  if (check && h->check && !h->check(buf + kRtlStateHeaderSize, (size_t)body, v, why, why_size)) return 2;
  plan->version = v;
  plan->body_len = body;
  plan->game_len = rest;
  return 0;
}

static bool rtl_state_commit(const RtlStateHooks *h, const uint8_t *buf, size_t len, const StatePlan *plan,
                             bool bump) {
  StateStreamMem m;
  state_stream_mem_init(&m, (void *)buf, len, false);
  m.pos = kRtlStateHeaderSize;
  hooks_lock(h);
  h->walk((StateStream *)&m, plan->version);
  bool body_ok = !m.error && m.pos == kRtlStateHeaderSize + plan->body_len;
  if (body_ok && plan->game_len && h->game_load) h->game_load((StateStream *)&m, plan->version);
  hooks_unlock(h);
  if (!body_ok) {
    // Cannot happen: the body length was measured by the same walk.
    printf("[saves] internal error: the walk read %llu bytes, %llu were measured\n",
           (unsigned long long)(m.pos - kRtlStateHeaderSize), (unsigned long long)plan->body_len);
    return false;
  }
  if (h->resync) h->resync(!bump);
  if (h->game_after_load) h->game_after_load(plan->version);
  if (bump && h->bump_generation) h->bump_generation();
  return true;
}

int RtlCheckSnapshot(const void *buf, size_t len, char *why, size_t why_size) {
  const RtlStateHooks *h = RtlStateGetHooks();
  if (!h->machine_present || !h->machine_present()) {
    why_set(why, why_size, "no machine");
    return 0;
  }
  StatePlan plan;
  return rtl_state_prepare(h, (const uint8_t *)buf, len, &plan, why, why_size) == 0;
}

static bool load_snapshot_memory(const void *buf, size_t len, bool bump, bool check) {
  const RtlStateHooks *h = RtlStateGetHooks();
  if (!buf || !h->machine_present || !h->machine_present()) return false;
  StatePlan plan;
  char why[256];
  int r = rtl_state_prepare(h, (const uint8_t *)buf, len, &plan, why, sizeof why, check);
  if (r == 1) return false;  // foreign or old buffer: silent, as before
  if (r != 0) {
    printf("[saves] snapshot refused: %s\n", why);
    return false;
  }
  return rtl_state_commit(h, (const uint8_t *)buf, len, &plan, bump);
}

bool rtl_load_snapshot_memory(const void *buf, size_t len, bool bump) { return load_snapshot_memory(buf, len, bump, true); }

bool rtl_load_checked_snapshot_memory(const void *buf, size_t len, bool bump) {
  return load_snapshot_memory(buf, len, bump, false);
}

bool RtlLoadSnapshotFromMemory(const void *buf, size_t len) { return rtl_load_snapshot_memory(buf, len, true); }

// Whole-file reads go into one buffer that is grown as needed.
static uint8_t *s_load_buf;
static size_t s_load_cap;
static const off_t kMaxStateFile = (off_t)64 << 20;

// Opens without blocking and reads only a regular file: a FIFO or a device
// given as a slot file would otherwise stall the game or never end. A
// missing file is no error (an empty slot) and says nothing.
static bool read_state_file(const char *path, size_t *len_out) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) printf("Save read error: %s (%s)\n", path, strerror(errno));
    return false;
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    printf("Save read error: %s (%s)\n", path, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    close(fd);
    return false;
  }
  if (st.st_size > kMaxStateFile) {
    printf("Save read error: %s (%lld bytes is too large for a save state)\n", path, (long long)st.st_size);
    close(fd);
    return false;
  }
  size_t size = (size_t)st.st_size;
  if (!grow(&s_load_buf, &s_load_cap, size + 1)) {
    printf("Save read error: %s (out of memory)\n", path);
    close(fd);
    return false;
  }
  // One byte more than the file had when it was measured shows a file
  // that grew meanwhile.
  size_t got = 0;
  while (got <= size) {
    ssize_t n = read(fd, s_load_buf + got, size + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      printf("Save read error: %s (%s)\n", path, strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got != size) {
    printf("Save read error: %s (read %zu of %zu bytes; the file changed while it was read)\n", path, got, size);
    return false;
  }
  *len_out = got;
  return true;
}

bool RtlLoadSnapshot(const char *path) {
  const RtlStateHooks *h = RtlStateGetHooks();
  size_t got = 0;
  if (!read_state_file(path, &got)) return false;
  if (!h->machine_present || !h->machine_present()) {
    printf("Save read error: %s (no machine)\n", path);
    return false;
  }
  StatePlan plan;
  char why[256];
  int r = rtl_state_prepare(h, s_load_buf, got, &plan, why, sizeof why);
  if (r != 0) {
    printf("Save read error: %s: %s; the game is unchanged\n", path, why);
    return false;
  }
  if (!rtl_state_commit(h, s_load_buf, got, &plan, true)) {
    printf("Save read error: %s\n", path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Atomic file writes

static bool write_all(int fd, const uint8_t *p, size_t n, char *why, size_t why_size) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      why_set(why, why_size, "write failed: %s", strerror(errno));
      return false;
    }
    if (w == 0) {
      why_set(why, why_size, "write made no progress");
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

static void dir_of(const char *path, char *dir, size_t n) {
  snprintf(dir, n, "%s", path);
  char *slash = strrchr(dir, '/');
  if (!slash) snprintf(dir, n, ".");
  else if (slash == dir) dir[1] = 0;
  else *slash = 0;
}

static void fsync_dir(const char *path) {
  char dir[512];
  dir_of(path, dir, sizeof dir);
  int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Writes `data` into a new temporary file beside `path`, flushed to disk and
// closed; its name goes to `tmp`. On failure the temporary file is removed.
static bool write_temp(const char *path, const void *data, size_t size, char *tmp, size_t tmp_size, char *why,
                       size_t why_size, bool *created) {
  *created = false;
  int len = snprintf(tmp, tmp_size, "%s.tmp-XXXXXX", path);
  if (len < 0 || (size_t)len >= tmp_size) {
    why_set(why, why_size, "path too long");
    return false;
  }
  int fd = mkstemp(tmp);
  if (fd < 0) {
    why_set(why, why_size, "cannot create a temporary file: %s", strerror(errno));
    return false;
  }
  *created = true;
  fchmod(fd, 0644);
  bool ok = write_all(fd, (const uint8_t *)data, size, why, why_size);
  if (ok && fsync(fd) != 0) {
    why_set(why, why_size, "flush to disk failed: %s", strerror(errno));
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    why_set(why, why_size, "close failed: %s", strerror(errno));
    ok = false;
  }
  if (!ok) unlink(tmp);
  return ok;
}

// `created` tells whether the temporary file could be made at all.
static bool write_atomic(const char *path, const void *data, size_t size, char *why, size_t why_size,
                         bool *created) {
  char tmp[600];
  *created = false;
  if (!path || !*path) {
    why_set(why, why_size, "no path");
    return false;
  }
  if (!write_temp(path, data, size, tmp, sizeof tmp, why, why_size, created)) return false;
  if (rename(tmp, path) != 0) {
    why_set(why, why_size, "rename failed: %s", strerror(errno));
    unlink(tmp);
    return false;
  }
  fsync_dir(path);
  return true;
}

bool RtlWriteFileAtomic(const char *path, const void *data, size_t size, char *why, size_t why_size) {
  bool created;
  return write_atomic(path, data, size, why, why_size, &created);
}

// ---------------------------------------------------------------------------
// Slot files and the save root

static char s_save_root[96] = "saves";

// Set when the battery file on disk is not this cartridge's (another size,
// or unreadable): this session then neither overwrites nor rotates it.
static bool s_sram_file_kept;

bool RtlSramFileKept(void) { return s_sram_file_kept; }

void RtlSetSaveRoot(const char *root) {
  s_sram_file_kept = false;
  if (!root || !*root) {
    snprintf(s_save_root, sizeof s_save_root, "saves");
    return;
  }
  snprintf(s_save_root, sizeof s_save_root, "%s", root);
  size_t n = strlen(s_save_root);
  while (n > 1 && (s_save_root[n - 1] == '/' || s_save_root[n - 1] == '\\')) s_save_root[--n] = 0;
}

const char *RtlSaveRoot(void) { return s_save_root; }

void RtlSramFilePath(char *buf, size_t size) {
  if (buf && size) snprintf(buf, size, "%s/save.srm", s_save_root);
}

int RtlEnsureSaveDir(void) {
  if (strncmp(s_save_root, "saves/", 6) == 0) mkdir("saves", 0755);
  int r = mkdir(s_save_root, 0755);
  return r == 0 || errno == EEXIST;
}

void RtlSaveSlotPath(int slot, char *buf, size_t size) {
  if (!buf || !size) return;
  const RtlStateHooks *h = RtlStateGetHooks();
  if (h->save_stem && *h->save_stem) snprintf(buf, size, "%s/%s%d.sav", s_save_root, h->save_stem, slot);
  else if (h->game_id && *h->game_id) snprintf(buf, size, "%s/%s_save%d.sav", s_save_root, h->game_id, slot);
  else snprintf(buf, size, "%s/save%d.sav", s_save_root, slot);
}

void RtlSaveLoad(int op, int slot) {
  RtlEnsureSaveDir();
  char path[128];
  RtlSaveSlotPath(slot, path, sizeof path);
  bool save = op == 1;
  printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
  const RtlStateHooks *h = RtlStateGetHooks();
  if (h->breadcrumb) h->breadcrumb(save ? "save" : "load", path);
  if (save) RtlSaveSnapshot(path);
  else RtlLoadSnapshot(path);
}

// ---------------------------------------------------------------------------
// Battery RAM

static uint8_t *sram_of(const RtlStateHooks *h, int32_t *size) {
  *size = 0;
  uint8_t *p = h->sram ? h->sram(size) : nullptr;
  if (!p || *size <= 0) {
    *size = 0;
    return nullptr;
  }
  return p;
}

// Reads an open file to its end into a new buffer (*data, freed by the
// caller, possibly null when empty); false on a read or allocation error.
static bool read_all(FILE *f, uint8_t **data, size_t *n) {
  size_t cap = 0;
  uint8_t block[4096];
  size_t got;
  *data = nullptr;
  *n = 0;
  while ((got = fread(block, 1, sizeof block, f)) > 0) {
    if (!grow(data, &cap, *n + got)) return false;
    memcpy(*data + *n, block, got);
    *n += got;
  }
  return !ferror(f);
}

void RtlMigrateLegacySram(const char *id) {
  if (!id || !*id || strcmp(s_save_root, "saves") != 0) return;
  char path[160], legacy[64];
  RtlSramFilePath(path, sizeof path);
  if (access(path, F_OK) == 0) return;
  snprintf(legacy, sizeof legacy, "saves/%s.srm", id);
  if (strcmp(legacy, path) == 0) return;
  FILE *in = fopen(legacy, "rb");
  if (!in) return;
  RtlEnsureSaveDir();
  // Read the legacy file whole, then write it like any battery-RAM file.
  uint8_t *data = nullptr;
  size_t n = 0;
  bool ok = read_all(in, &data, &n);
  fclose(in);
  char why[256] = "";
  if (ok && RtlWriteFileAtomic(path, data, n, why, sizeof why)) fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
  else fprintf(stderr, "[saves] could not migrate legacy %s -> %s %s\n", legacy, path, why);
  free(data);
}

// The cartridge's identity (its ROM's digest, set by the host) is kept in
// "<battery file>.id" beside the battery file it wrote. A battery file whose
// identity names another cartridge is that game's save; one without an
// identity file (written before there were any) is taken as this one's.
static char s_sram_identity[64];

void RtlSetSramIdentity(const char *id) { snprintf(s_sram_identity, sizeof s_sram_identity, "%s", id ? id : ""); }

// The identity stored beside path, "" when there is none (or no regular
// file holding one line of letters and digits).
static void read_sram_identity(const char *path, char *out, size_t size) {
  out[0] = 0;
  char idpath[200];
  snprintf(idpath, sizeof idpath, "%s.id", path);
  int fd = open(idpath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  char buf[64];
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, buf, sizeof buf - 1) : -1;
  close(fd);
  if (n <= 0) return;
  buf[n] = 0;
  size_t len = 0;
  while (len < (size_t)n && isalnum((unsigned char)buf[len])) len++;
  if (len == 0 || len + 1 > size) return;
  memcpy(out, buf, len);
  out[len] = 0;
}

static void write_sram_identity(const char *path) {
  if (!s_sram_identity[0]) return;
  char stored[64];
  read_sram_identity(path, stored, sizeof stored);
  if (!strcmp(stored, s_sram_identity)) return;
  char idpath[200], line[80], why[256] = "";
  snprintf(idpath, sizeof idpath, "%s.id", path);
  int n = snprintf(line, sizeof line, "%s\n", s_sram_identity);
  if (!RtlWriteFileAtomic(idpath, line, (size_t)n, why, sizeof why))
    fprintf(stderr, "[saves] could not write %s: %s\n", idpath, why);
}

// Copies a battery file that is not this cartridge's aside as
// "<path>.<suffix>" before anything else touches it (an older copy there is
// kept as it is), and says so after `what`.
static void keep_sram_aside(const char *path, const uint8_t *data, size_t n, const char *suffix, const char *what) {
  char aside[200], why[256] = "";
  snprintf(aside, sizeof aside, "%s.%s", path, suffix);
  bool copied = access(aside, F_OK) == 0 || RtlWriteFileAtomic(aside, data, n, why, sizeof why);
  fprintf(stderr, "[saves] %s %s%s%s%s, and this session's battery RAM is not saved over it\n", path, what,
          copied ? " (a copy is in " : "", copied ? aside : "", copied ? ")" : "");
  if (!copied) fprintf(stderr, "[saves] could not copy %s aside: %s\n", path, why);
}

// Another cartridge's battery file: kept under the owner's identity.
static void keep_other_games_sram(const char *path, const uint8_t *data, size_t n, const char *theirs) {
  char what[200];
  snprintf(what, sizeof what, "is the save of another cartridge (ROM %s; this one is %s): it is kept unchanged and not loaded",
           theirs, s_sram_identity);
  keep_sram_aside(path, data, n, theirs, what);
}

// A battery file that does not fit this cartridge: kept under its size.
static void keep_foreign_sram(const char *path, const uint8_t *data, size_t n, int32_t size) {
  char what[160], suffix[32];
  snprintf(what, sizeof what, "holds %zu bytes but this cartridge has %d bytes of battery RAM: it is kept unchanged", n,
           (int)size);
  snprintf(suffix, sizeof suffix, "%zu", n);
  keep_sram_aside(path, data, n, suffix, what);
}

bool RtlReadSram(void) {
  const RtlStateHooks *h = RtlStateGetHooks();
  int32_t size;
  s_sram_file_kept = false;
  uint8_t *sram = sram_of(h, &size);
  if (!sram) return true;
  RtlMigrateLegacySram(h->game_id);
  char path[160];
  RtlSramFilePath(path, sizeof path);
  FILE *f = fopen(path, "rb");
  if (!f) {
    if (errno == ENOENT) return true;  // no file yet: the RAM keeps its contents
    fprintf(stderr, "[saves] cannot read %s (%s): it is kept unchanged and this session's battery RAM is not saved "
                    "over it\n", path, strerror(errno));
    s_sram_file_kept = true;
    return false;
  }
  // The whole file's size decides whether it is this cartridge's.
  uint8_t *data = nullptr;
  size_t n = 0;
  bool ok = read_all(f, &data, &n);
  fclose(f);
  char theirs[64];
  read_sram_identity(path, theirs, sizeof theirs);
  if (ok && s_sram_identity[0] && theirs[0] && strcmp(theirs, s_sram_identity) != 0) {
    keep_other_games_sram(path, data, n, theirs);
    s_sram_file_kept = true;
    free(data);
    return false;
  }
  // What there is is loaded either way (a truncated save of this game is
  // better than none); only the file's fate differs.
  if (ok) memcpy(sram, data, n < (size_t)size ? n : (size_t)size);
  if (ok && n != (size_t)size) {
    keep_foreign_sram(path, data, n, size);
    s_sram_file_kept = true;
  } else if (!ok) {
    fprintf(stderr, "Error reading %s: it is kept unchanged and this session's battery RAM is not saved over it\n",
            path);
    s_sram_file_kept = true;
  }
  free(data);
  return ok && n == (size_t)size;
}

// Whether the file at path is a battery file of `size` bytes that reads
// back whole: only such a file is rotated to ".bak".
static bool sram_file_good(const char *path, size_t size) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t block[4096];
  size_t n = 0, got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) n += got;
  bool good = !ferror(f) && n == size;
  fclose(f);
  return good;
}

// Re-reads a written file and compares it with what should be there.
static bool verify_file(const char *path, const uint8_t *data, size_t size, char *why, size_t why_size) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    why_set(why, why_size, "cannot reopen %s: %s", path, strerror(errno));
    return false;
  }
  uint8_t block[4096];
  size_t off = 0;
  bool same = true;
  size_t got;
  while (same && (got = fread(block, 1, sizeof block, f)) > 0) {
    if (off + got > size || memcmp(block, data + off, got) != 0) same = false;
    off += got;
  }
  bool err = ferror(f) != 0;
  fclose(f);
  if (err || !same || off != size) {
    why_set(why, why_size, "%s does not read back as written", path);
    return false;
  }
  return true;
}

bool RtlWriteSram(void) {
  const RtlStateHooks *h = RtlStateGetHooks();
  int32_t size;
  uint8_t *sram = sram_of(h, &size);
  if (!sram) return true;
  if (s_sram_file_kept) return false;  // said when it was read
  RtlEnsureSaveDir();
  char path[160], bak[170], tmp[200], why[256];
  RtlSramFilePath(path, sizeof path);
  snprintf(bak, sizeof bak, "%s.bak", path);
  bool had_old = access(path, F_OK) == 0;
  if (had_old && !sram_file_good(path, (size_t)size)) {
    // It changed under us into something that is not this cartridge's.
    fprintf(stderr, "Unable to write %s: the file there is not a %d-byte battery save; it is kept unchanged\n", path,
            (int)size);
    s_sram_file_kept = true;
    return false;
  }
  bool created;
  if (!write_temp(path, sram, (size_t)size, tmp, sizeof tmp, why, sizeof why, &created)) {
    fprintf(stderr, "Unable to write %s: %s (the previous file is kept)\n", path, why);
    return false;
  }
  if (!verify_file(tmp, sram, (size_t)size, why, sizeof why)) {
    fprintf(stderr, "Unable to write %s: %s (the previous file is kept)\n", path, why);
    unlink(tmp);
    return false;
  }
  if (had_old && rename(path, bak) != 0) {
    fprintf(stderr, "Unable to write %s: cannot keep the previous file as %s: %s\n", path, bak, strerror(errno));
    unlink(tmp);
    return false;
  }
  if (rename(tmp, path) != 0) {
    int e = errno;
    if (had_old) rename(bak, path);  // put the previous file back where it was
    fprintf(stderr, "Unable to write %s: rename failed: %s\n", path, strerror(e));
    unlink(tmp);
    return false;
  }
  fsync_dir(path);
  write_sram_identity(path);
  return true;
}
