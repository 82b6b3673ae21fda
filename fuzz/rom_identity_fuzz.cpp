// The host's ROM identity path: the file is read, a copier header is
// skipped by its length, and the digests are taken of the image. The
// digests the checks compare must be those of the image the loader saw.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/crc32.h"
#include "host/rom_image_verify.h"
#include "host/sha256.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("rom.sfc", data, size);
  RomImage img;
  int ok = rom_image_load(path.c_str(), &img);
  if (size == 0) {
    if (ok) fuzz::fail("an empty file was loaded as a ROM image");
    return 0;
  }
  if (!ok) fuzz::fail("a readable file was not loaded");
  size_t skip = size % 1024 == 512 ? 512 : 0;
  if (img.size != size - skip || memcmp(img.data, data + skip, img.size) != 0)
    fuzz::fail("the image is not the file less its copier header");
  uint32_t crc = crc32_compute(img.data, img.size);
  uint8_t sha[32];
  sha256_compute(img.data, img.size, sha);
  rom_image_free(&img);
  if (!zorvane_rom_verify_crc32(path.c_str(), crc)) fuzz::fail("the CRC-32 check refused the image's own CRC");
  if (!zorvane_rom_verify_sha256(path.c_str(), sha)) fuzz::fail("the SHA-256 check refused the image's own digest");
  sha[0] ^= 1;
  if (zorvane_rom_verify_sha256(path.c_str(), sha)) fuzz::fail("the SHA-256 check accepted another digest");
  return 0;
}
