// Frame dump writer. A write that fails (a full disk) leaves no partial
// file behind and is reported once; later frames try again.
#include "host/frame_dump.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/crc32.h"
#include "runtime/common_rtl.h"

// Writes the work RAM of selected frames to a folder, with a small JSON record beside each dump.
// FrameDump_Init must succeed first: it fills the folder and range kept here and installs
// framedump_callback as the hook. The callback then filters by frame number and passes both files
// through WriteWhole, which removes what a failed write leaves.
static char g_framedump_dir[512];
static uint32_t g_framedump_start, g_framedump_end = 0xFFFFFFFFu;
static bool s_failure_said;

static uint32_t ReadBound(const char *name, uint32_t fallback) {
  const char *v = getenv(name);
  if (!v || !*v) return fallback;
  // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" means frame 8.
  char *end = NULL;
  errno = 0;
  unsigned long long n = strtoull(v, &end, 0);
  // strtoull accepts a minus sign and wraps the value around, hence the separate check for it;
  // *end catches trailing characters as in "12x".
  if (errno || *end || n > 0xFFFFFFFFull || v[0] == '-') {
    fprintf(stderr, "framedump: ignoring %s='%s' (not a frame number)\n", name, v);
    return fallback;
  }
  return (uint32_t)n;
}

bool FrameDump_Init(const char *dir) {
  snprintf(g_framedump_dir, sizeof(g_framedump_dir), "%s", dir);
  g_framedump_start = ReadBound("ZORVANE_FRAMEDUMP_START", 0);
  g_framedump_end = ReadBound("ZORVANE_FRAMEDUMP_END", 0xFFFFFFFFu);
  // An existing name is accepted at this point; the stat below decides whether it is a folder.
  if (mkdir(g_framedump_dir, 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "framedump: cannot create '%s': %s\n", g_framedump_dir, strerror(errno));
    return false;
  }
  // What exists there already must be a folder (a file of that name is
  // no place for dumps).
  struct stat st;
  if (stat(g_framedump_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "framedump: cannot create '%s': %s\n", g_framedump_dir, strerror(ENOTDIR));
    return false;
  }
  // Installed last, so a failed start leaves the hook as it was.
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start, g_framedump_end);
  return true;
}

// Writes a whole file or none: a short write removes what was written.
static bool WriteWhole(const char *path, const void *data, size_t size) {
  // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link; links in the
  // folder part are still followed.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char *p = (const char *)data;
  size_t left = size;
  int err = 0;
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that accepts nothing sets no errno, so it is treated as a full disk; this also
      // keeps the loop from running forever.
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    p += w;
    left -= (size_t)w;
  }
  // Closing can report a delayed write error, so it counts as a failure too, but an earlier error
  // is kept for the message.
  if (close(fd) != 0 && !err) err = errno;
  if (!err) return true;
  unlink(path);
  if (!s_failure_said) {
    s_failure_said = true;
    fprintf(stderr, "framedump: cannot write %s: %s (the partial file was removed)\n", path, strerror(err));
  }
  return false;
}

void framedump_callback(int32_t signed_frame, const uint8_t *wram) {
  // The number is compared as unsigned, so -1 becomes 4294967295.
  uint32_t frame = (uint32_t)signed_frame;
  if (!wram || frame < g_framedump_start || frame > g_framedump_end) return;
  char path[768];
  snprintf(path, sizeof(path), "%s/frame_%06u_wram.bin", g_framedump_dir, frame);
  if (!WriteWhole(path, wram, kRtlWramSize)) return;
  char json[160];
  int n = snprintf(json, sizeof(json), "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                   (unsigned)kRtlWramSize, crc32_compute(wram, kRtlWramSize));
  snprintf(path, sizeof(path), "%s/frame_%06u.json", g_framedump_dir, frame);
  if (!WriteWhole(path, json, (size_t)n)) {
    // `path` now names the JSON file, so the dump's name is built again. Removing the dump keeps
    // it from staying behind without its record.
    snprintf(path, sizeof(path), "%s/frame_%06u_wram.bin", g_framedump_dir, frame);
    unlink(path);
  }
}
