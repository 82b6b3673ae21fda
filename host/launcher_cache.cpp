// The remembered ROM path.
#include "host/launcher_cache.h"

#include <stdio.h>
#include <string.h>

#include "host/host_paths.h"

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
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fprintf(f, "%s\n", rom) >= 0;
  ok = (fclose(f) == 0) && ok;
  return ok;
}
