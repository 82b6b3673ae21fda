#include "machine/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FILE *log_file_open(const char *path, bool append, const char **why) {
  *why = "";
  // Non-blocking, so a FIFO without a reader cannot hold the open; no
  // truncation until the file is known to be a regular one.
  int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
  if (fd < 0) {
    *why = errno == ENXIO ? "not a regular file" : strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "not a regular file";
    return nullptr;
  }
  if (!append && ftruncate(fd, 0) != 0) {
    *why = strerror(errno);
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *f = fdopen(fd, append ? "a" : "w");
  if (!f) {
    *why = strerror(errno);
    close(fd);
  }
  return f;
}
