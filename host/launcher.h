// ROM resolution without the launcher window: the command-line argument,
// else the path remembered in rom.cfg, else the desktop's file chooser,
// checked against the expected digest of the supported dump.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_image_verify.h"

int zorvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected);
int zorvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc);
int zorvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], int count);
