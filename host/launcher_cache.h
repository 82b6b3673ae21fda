// rom.cfg: the remembered ROM path (first line of the file), kept beside the
// executable when possible, else in the working directory.
#pragma once
#include <stddef.h>

// 1 when a non-empty path was read.
int zorvane_rom_cache_read(char *buf, size_t size);
// 1 when the file was written and closed without error.
int zorvane_rom_cache_write(const char *path);
