// IPS patches of the fan patch, applied to a 64 KiB image (so offsets and
// runs meet its end). A refused patch must leave the image as it was; one
// that applies must have its first record's bytes in place.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/qov_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> image(0x10000);
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> before = image;
  long n = QovIpsApply(data, size, image.data(), image.size());
  if (n < 0 && image != before) fuzz::fail("a refused patch changed the image");
  if (n > 0 && size >= 10) {
    uint32_t off = (uint32_t)data[5] << 16 | data[6] << 8 | data[7];
    uint32_t len = (uint32_t)data[8] << 8 | data[9];
    // Later records may overwrite the first one's bytes; a lone record may not.
    if (n == 1 && len > 0 && memcmp(image.data() + off, data + 10, len) != 0)
      fuzz::fail("an applied record is not in the image");
  }
  return 0;
}
