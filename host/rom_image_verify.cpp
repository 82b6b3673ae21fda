// ROM file digests for the ROM lookup.
#include "host/rom_image_verify.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/crc32.h"
#include "host/sha256.h"
#include "host/util.h"

// Loads a ROM file into memory, leaves out a 512-byte prefix when the length indicates one, and
// compares the CRC32 or SHA-256 of the rest with expected values. The digest checks load through
// the same function, so they hash the same bytes of a file, and they free the image before
// reporting. The usability check stands apart: it opens the path and reads a single byte, without
// loading or hashing.
int rom_image_load(const char *path, RomImage *out) {
  memset(out, 0, sizeof(*out));
  // Read without blocking and only from a regular file: a FIFO or a device
  // named as the ROM must not stall start-up, nor be hashed.
  char why[128] = "";
  size_t len = 0;
  // The limit is 8 MiB plus 512 bytes, so an image of the full 8 MiB may still have its header.
  uint8_t *buf = ReadRegularFile(path, (8u << 20) + 512, &len, why, sizeof(why));
  if (!buf) {
    fprintf(stderr, "[Launcher] Cannot read '%s': %s\n", path, why[0] ? why : "unknown error");
    return 0;
  }
  if (len == 0) {
    free(buf);
    return 0;
  }
  // For example, 1049088 bytes leave a remainder of 512, so the image starts at offset 512 and is
  // 1048576 bytes long.
  size_t skip = (len % 1024 == 512) ? 512 : 0;
  out->file = buf;
  out->data = buf + skip;
  out->size = len - skip;
  return 1;
}

void rom_image_free(RomImage *img) {
  // Frees the start of the buffer, since data may point 512 bytes into it. Clearing the record
  // makes a second call harmless.
  free(img->file);
  memset(img, 0, sizeof(*img));
}

int zorvane_rom_usable(const char *path, char *why, size_t why_size) {
  const char *reason = NULL;
  if (!path || !*path) {
    reason = "no path";
  } else {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type is then
    // checked on the descriptor itself.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      reason = errno == ENOENT ? "no such file" : strerror(errno);
    } else {
      struct stat st;
      char byte;
      if (fstat(fd, &st) != 0) reason = strerror(errno);
      else if (S_ISDIR(st.st_mode)) reason = "a folder, not a file";
      else if (!S_ISREG(st.st_mode)) reason = "not a regular file";
      else if (st.st_size == 0) reason = "the file is empty";
      else if (read(fd, &byte, 1) != 1) reason = "it cannot be read";
      close(fd);
    }
  }
  if (reason && why && why_size) snprintf(why, why_size, "%s", reason);
  return reason == NULL;
}

int zorvane_rom_is_readable(const char *path) { return zorvane_rom_usable(path, NULL, 0); }

int zorvane_rom_verify_crc32(const char *path, uint32_t expected) {
  // An expected value of 0 means no check is wanted: the result is 1 and the file is not even
  // opened.
  if (expected == 0) return 1;
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  uint32_t got = crc32_compute(img.data, img.size);
  rom_image_free(&img);
  if (got == expected) return 1;
  char msg[256];
  snprintf(msg, sizeof(msg),
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
           expected, got);
  fprintf(stderr, "[Launcher] %s\n", msg);
  return 0;
}

static int Sha256OfImage(const char *path, uint8_t out[32]) {
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  sha256_compute(img.data, img.size, out);
  rom_image_free(&img);
  return 1;
}

int zorvane_rom_verify_sha256(const char *path, const uint8_t *expected) {
  if (!expected) return 1;
  uint8_t got[32];
  if (!Sha256OfImage(path, got)) return 0;
  if (memcmp(got, expected, 32) == 0) return 1;
  char want_hex[65], got_hex[65], msg[320];
  sha256_to_hex(expected, want_hex);
  sha256_to_hex(got, got_hex);
  snprintf(msg, sizeof(msg),
           "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want_hex,
           got_hex);
  fprintf(stderr, "[Launcher] %s\n", msg);
  return 0;
}

// Returns the index of the first equal digest. Both an unloadable file and an unknown digest give
// -1.
int zorvane_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count) {
  uint8_t got[32];
  if (!Sha256OfImage(path, got)) return -1;
  for (int i = 0; i < count; i++)
    if (memcmp(got, digests[i], 32) == 0) return i;
  char got_hex[65];
  sha256_to_hex(got, got_hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", got_hex);
  return -1;
}
