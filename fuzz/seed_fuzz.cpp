// Randomizer seed files: read as the program reads them (a scratch file
// through the bounded reader) and checked against a loaded 64 KiB HiROM
// image. An accepted file must be a 2 or 4 MiB HiROM image, after a copier
// header at most, with the loaded image's reset vector; a refused one leaves
// the place it would report untouched.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/qov_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> loaded = [] {
    std::vector<uint8_t> r(0x10000, 0xEA);
    r[0xFFD5] = 0x21;
    r[0xFFFC] = 0x00;
    r[0xFFFD] = 0x80;
    return r;
  }();
  std::string path = fuzz::write_scratch("seed.sfc", data, size);
  uint8_t *file = nullptr;
  size_t n = 0;
  int read = QovReadFileLimited(path.c_str(), 1, QovSeedFileMax(), &file, &n);
  fuzz::remove_scratch("seed.sfc");
  if (read != (size >= 1 && size <= QovSeedFileMax())) fuzz::fail("the reader's size limits do not hold");
  if (!read) return 0;
  if (n != size || memcmp(file, data, size) != 0) fuzz::fail("the reader returned other bytes than the file's");
  size_t at = 7, len = 9;
  if (QovSeedImage(file, n, loaded.data(), loaded.size(), &at, &len)) {
    if (len != (2u << 20) && len != (4u << 20)) fuzz::fail("an accepted seed is neither 2 nor 4 MiB");
    if (at + len != n || (at != 0 && at != 0x200)) fuzz::fail("an accepted seed's image is not the file's tail");
    const uint8_t *img = file + at;
    if ((img[0xFFD5] & 15) != 1 || img[0xFFFC] != loaded[0xFFFC] || img[0xFFFD] != loaded[0xFFFD])
      fuzz::fail("an accepted seed is not a HiROM image with the loaded reset vector");
  } else if (at != 7 || len != 9) {
    fuzz::fail("a refused seed changed the place it reports");
  }
  free(file);
  return 0;
}
