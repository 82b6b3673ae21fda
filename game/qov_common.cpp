// Machine access and the bounded file reader the game's features share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_game.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"

Ppu *QovPpu(void) { return g_snes ? g_snes->ppu : nullptr; }

Cart *QovCart(void) {
  Cart *c = g_snes ? g_snes->cart : nullptr;
  return c && c->rom && c->romSize ? c : nullptr;
}

int QovBrightness(const Ppu *ppu) {
  if (!ppu || (ppu->inidisp & 0x80)) return 0;
  return (ppu->inidisp & 15) * 17;
}

int QovReadFileLimited(const char *path, uint64_t min_size, uint64_t max_size, uint8_t **out, size_t *size) {
  if (!path || !*path) return 0;
  // Non-blocking, so that a named pipe or a device without a writer cannot
  // hold the open; only a regular file gets past the status check.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size < min_size ||
      (uint64_t)st.st_size > max_size) {
    close(fd);
    return 0;
  }
  size_t n = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)malloc(n + 1);
  if (!buf) {
    close(fd);
    return 0;
  }
  // One byte more than measured is asked for: a file that grew meanwhile is
  // not the file that was measured.
  size_t got = 0;
  for (;;) {
    ssize_t r = read(fd, buf + got, n + 1 - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
    if (got == n + 1) break;
  }
  close(fd);
  if (got != n) {
    free(buf);
    return 0;
  }
  *out = buf;
  *size = n;
  return 1;
}

int QovPathExists(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}
