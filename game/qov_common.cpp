// Machine access and the bounded file reader the game's features share.
#include <sys/stat.h>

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
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size < min_size ||
      (uint64_t)st.st_size > max_size) {
    fclose(f);
    return 0;
  }
  size_t n = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)malloc(n ? n : 1);
  if (!buf) {
    fclose(f);
    return 0;
  }
  size_t got = fread(buf, 1, n, f);
  // A file that grew meanwhile is not the file that was measured.
  bool at_end = fgetc(f) == EOF;
  fclose(f);
  if (got != n || !at_end) {
    free(buf);
    return 0;
  }
  *out = buf;
  *size = n;
  return 1;
}
