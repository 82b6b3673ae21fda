// BPS patches. The patch's own CRC and the source CRC are set right before
// the call, so inputs reach the body (sizes, metadata, the four actions and
// their offsets); the raw input is also tried as it stands. A patch that
// applies must give a target whose CRC is the one the patch names.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/crc32.h"
#include "host/util.h"

static void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

static void apply(const uint8_t *patch, size_t size) {
  const std::vector<uint8_t> &src = fuzz::bps_source();
  size_t out_len = 12345;
  uint8_t *out = ApplyBps(src.data(), src.size(), patch, size, &out_len);
  if (!out) return;
  uint32_t want = (uint32_t)patch[size - 8] | (uint32_t)patch[size - 7] << 8 | (uint32_t)patch[size - 6] << 16 |
                  (uint32_t)patch[size - 5] << 24;
  if (crc32_compute(out, out_len) != want) fuzz::fail("an applied patch gave a target of another CRC");
  free(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  apply(data, size);
  if (size < 19 || memcmp(data, "BPS1", 4) != 0) return 0;
  std::vector<uint8_t> p(data, data + size);
  const std::vector<uint8_t> &src = fuzz::bps_source();
  put32(&p[size - 12], crc32_compute(src.data(), src.size()));
  put32(&p[size - 4], crc32_compute(p.data(), size - 4));
  apply(p.data(), size);
  return 0;
}
