// The mod package reader's DEFLATE decoder. The first three bytes are the
// declared size (little-endian, so at most 16 MiB), the rest the raw
// stream. A stream the decoder accepts must have expanded to exactly the
// declared size, and decoding it again must give the same bytes.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mods/mod_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const size_t expected = data[0] | (data[1] << 8) | (static_cast<size_t>(data[2]) << 16);
  std::vector<uint8_t> out, again;
  if (!Zorvane::inflate_deflate(data + 3, size - 3, expected, &out)) return 0;
  if (out.size() != expected) fuzz::fail("an accepted stream did not expand to the declared size");
  if (!Zorvane::inflate_deflate(data + 3, size - 3, expected, &again) || again != out)
    fuzz::fail("the same stream decoded twice gave different results");
  return 0;
}
