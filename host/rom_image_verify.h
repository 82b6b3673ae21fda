// ROM image loading and digest checks. A file whose length is 512 more than
// a multiple of 1024 carries a copier header, which is not part of the image
// and is skipped before hashing.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct RomImage {
  uint8_t *file;        // whole file buffer (owned)
  const uint8_t *data;  // image inside it
  size_t size;          // image length
};

// 1 on success. "[Launcher] Cannot open" when the file cannot be opened; an
// empty or short-read file fails silently.
int rom_image_load(const char *path, RomImage *out);
void rom_image_free(RomImage *img);

int zorvane_rom_is_readable(const char *path);
// The same check; on failure the reason ("no such file", "a folder, not a
// file", ...) goes to why.
int zorvane_rom_usable(const char *path, char *why, size_t why_size);
int zorvane_rom_verify_crc32(const char *path, uint32_t expected);
int zorvane_rom_verify_sha256(const char *path, const uint8_t *expected);
int zorvane_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count);
