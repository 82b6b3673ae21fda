// File access of the launcher core. Every read opens with O_NONBLOCK and
// checks with fstat that it holds a regular file, so a FIFO, a terminal,
// /dev/zero or a folder named in rom.cfg never hangs or feeds the launcher.
// Writes go through a temporary name in the target's folder so that a full
// disk or a crash never leaves a torn file under the real name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

static char s_exe_dir_override[1024];

void lm_copy(char *dst, size_t size, const char *src) {
  if (!dst || !size) return;
  if (!src) src = "";
  size_t n = strnlen(src, size - 1);
  memmove(dst, src, n);
  dst[n] = 0;
}

const char kLauncherPathTooLong[] = "The path is too long.";

int lm_fits(size_t size, const char *src) { return !src || strnlen(src, size) < size; }

static int open_regular(const char *path, struct stat *st) {
  if (!path || !*path) return -1;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

int lm_regular_file(const char *path, uint64_t *size) {
  struct stat st;
  int fd = open_regular(path, &st);
  if (fd < 0) return 0;
  close(fd);
  if (size) *size = (uint64_t)st.st_size;
  return 1;
}

int lm_read_regular_file(const char *path, uint8_t **data, size_t *length, uint64_t cap) {
  struct stat st;
  int fd = open_regular(path, &st);
  if (fd < 0) return 0;
  uint64_t size = (uint64_t)st.st_size;
  if (size > cap) {
    close(fd);
    return 0;
  }
  uint8_t *buf = (uint8_t *)malloc(size ? size : 1);
  if (!buf) {
    close(fd);
    return 0;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  if (got != size) {
    free(buf);
    return 0;
  }
  *data = buf;
  *length = (size_t)size;
  return 1;
}

static int write_all(int fd, const uint8_t *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    p += w, n -= (size_t)w;
  }
  return 1;
}

// Creates "<path>.XXXXXX" with a fresh random suffix. The mode 0666 goes
// through the umask the way any new file's does.
static int create_temporary(const char *path, char *tmp, size_t size) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    uint8_t r[6];
    if (getrandom(r, sizeof(r), 0) != (ssize_t)sizeof(r)) return -1;
    char suffix[7];
    for (int i = 0; i < 6; i++) suffix[i] = kDigits[r[i] % (sizeof(kDigits) - 1)];
    suffix[6] = 0;
    if (snprintf(tmp, size, "%s.%s", path, suffix) >= (int)size) return -1;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Moves tmp to path only when path is free; errno is EEXIST when it is not.
// Filesystems without the no-replace rename get a hard link instead.
static int publish_no_replace(const char *tmp, const char *path) {
  if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 0;
  if (link(tmp, path) != 0) return 0;
  unlink(tmp);
  return 1;
}

int lm_write_file_atomic(const char *path, const void *data, size_t length, int *publish_failed, bool no_replace) {
  if (publish_failed) *publish_failed = 0;
  if (!path || !*path) return 0;
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  char tmp[PATH_MAX];
  int fd = create_temporary(path, tmp, sizeof(tmp));
  if (fd < 0) return 0;
  int ok = write_all(fd, (const uint8_t *)data, length) && fsync(fd) == 0;
  // A replaced file keeps its permissions.
  if (ok && !no_replace && lstat(path, &st) == 0) (void)fchmod(fd, st.st_mode & 07777);
  if (close(fd) != 0) ok = 0;
  if (ok && !(no_replace ? publish_no_replace(tmp, path) : rename(tmp, path) == 0)) {
    ok = 0;
    if (publish_failed) *publish_failed = 1;
  }
  if (!ok) {
    int saved = errno;
    unlink(tmp);
    errno = saved;
  }
  return ok;
}

int lm_remove_regular_file(const char *path) {
  struct stat st;
  if (!path || !*path || lstat(path, &st) != 0) return 1;
  if (!S_ISREG(st.st_mode)) return 0;
  return unlink(path) == 0 || errno == ENOENT;
}

void lm_set_exe_dir_override(const char *dir) {
  if (lm_fits(s_exe_dir_override, dir)) lm_copy(s_exe_dir_override, dir);
}

int lm_exe_dir(char *out, size_t size) {
  if (s_exe_dir_override[0]) {
    lm_copy(out, size, s_exe_dir_override);
    return 1;
  }
  char buf[1024];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0 || n >= (ssize_t)sizeof(buf) - 1) return 0;
  buf[n] = 0;
  char *slash = strrchr(buf, '/');
  if (!slash) return 0;
  if (slash == buf) slash[1] = 0;
  else *slash = 0;
  if (strlen(buf) >= size) return 0;
  lm_copy(out, size, buf);
  return 1;
}
