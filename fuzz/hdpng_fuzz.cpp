// HD pack sheets: any file either decodes to a 4x sheet or is refused with
// a message; a decoded sheet at scale 1 is the scale-4 sheet with every
// texel repeated 4x4, and never larger than the size limit.
#include <cstdlib>
#include <cstring>

#include "enhance/hdpack.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::write_scratch("sheet.png", data, size);
  const std::string &dir = fuzz::scratch_dir();
  int w4 = 0, h4 = 0, w1 = 0, h1 = 0;
  uint32_t *s4 = DecodeAt4x(dir.c_str(), "sheet.png", 4, &w4, &h4);
  uint32_t *s1 = s4 && (int64_t)w4 * h4 <= (1 << 16) ? DecodeAt4x(dir.c_str(), "sheet.png", 1, &w1, &h1) : nullptr;
  if (s4 && (w4 <= 0 || h4 <= 0 || w4 > 16384 || h4 > 16384)) fuzz::fail("a sheet outside the size limit");
  if (s1) {
    if (w1 != 4 * w4 || h1 != 4 * h4) fuzz::fail("scale 1 is not four times scale 4");
    for (int y = 0; y < h1; y++)
      for (int x = 0; x < w1; x++)
        if (s1[(size_t)y * w1 + x] != s4[(size_t)(y / 4) * w4 + x / 4]) fuzz::fail("a texel was not repeated");
  }
  if (s4 && (size < 8 || memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0)) fuzz::fail("a file that is not a PNG decoded");
  free(s1);
  free(s4);
  return 0;
}
