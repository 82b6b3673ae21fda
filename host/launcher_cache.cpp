// The remembered ROM path.
#include "host/launcher_cache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_paths.h"
#include "host/util.h"

// Reads and writes the one-line file that remembers the ROM path; both directions get the file's
// location from RomCachePath, so they agree on it. Reading strips the line end and reports an
// empty line as nothing remembered.
static void RomCachePath(char *out, size_t size) {
  char p[512];
  if (zorvane_exe_dir_path("rom.cfg", p, sizeof(p)))
    snprintf(out, size, "%s", p);
  else
    snprintf(out, size, "rom.cfg");
}

int zorvane_rom_cache_read(char *buf, size_t size) {
  if (!buf || !size) return 0;
  buf[0] = 0;
  char path[512];
  RomCachePath(path, sizeof(path));
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  if (!fgets(buf, (int)size, f)) buf[0] = 0;
  fclose(f);
  size_t n = strlen(buf);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  return n != 0;
}

int zorvane_rom_cache_write(const char *rom) {
  if (!rom || !*rom) return 0;
  char path[512];
  RomCachePath(path, sizeof(path));
  size_t n = strlen(rom);
  char *text = (char *)malloc(n + 2);
  if (!text) return 0;
  memcpy(text, rom, n);
  text[n] = '\n';
  // n + 1 bytes: the path and its newline, without a terminator.
  int ok = WriteFileReplacing(path, text, n + 1);
  free(text);
  return ok;
}
