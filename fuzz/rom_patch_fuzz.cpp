// IPS, IPS32 and BPS patches through the launcher's appliers. The first
// byte picks the source the patch is applied to (none, the shared 32 KiB
// source or its first 100 bytes); the rest is the patch, tried as it stands
// and, for BPS, with its source and patch CRCs set so that inputs reach the
// body. The inputs stay as they were, a result is never past the cap, and
// an applied BPS patch gives the target CRC it names.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_hash.h"

static void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

static void apply(const std::vector<uint8_t> &src, const uint8_t *patch, size_t size) {
  uint32_t src_sum = fuzz::checksum(src.data(), src.size()), patch_sum = fuzz::checksum(patch, size);
  uint8_t *out = nullptr;
  size_t out_len = 0;
  int ok = rom_patch_apply(src.empty() ? nullptr : src.data(), src.size(), patch, size, &out, &out_len);
  fuzz::expect_unchanged(src_sum, fuzz::checksum(src.data(), src.size()), "the source");
  fuzz::expect_unchanged(patch_sum, fuzz::checksum(patch, size), "the patch");
  if (!ok) {
    if (out) fuzz::fail("a refused patch handed out a buffer");
    return;
  }
  if (!out) fuzz::fail("an applied patch gave no buffer");
  if (out_len > kRomPatchMaxResult) fuzz::fail("a result past the cap");
  if (ips_detect_format(patch, size) == 3) {
    uint32_t want = (uint32_t)patch[size - 8] | (uint32_t)patch[size - 7] << 8 | (uint32_t)patch[size - 6] << 16 |
                    (uint32_t)patch[size - 5] << 24;
    if (nulvo_crc32_compute(out, out_len) != want) fuzz::fail("an applied BPS patch gave a target of another CRC");
  }
  if (out_len) out[out_len - 1] ^= 1;  // the whole buffer is the caller's
  free(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> &full = fuzz::bps_source();
  std::vector<uint8_t> src;
  switch (data[0] % 3) {
    case 1: src = full; break;
    case 2: src.assign(full.begin(), full.begin() + 100); break;
    default: break;
  }
  const uint8_t *patch = data + 1;
  size_t n = size - 1;
  apply(src, patch, n);
  if (n < 19 || memcmp(patch, "BPS1", 4) != 0) return 0;
  std::vector<uint8_t> p(patch, patch + n);
  put32(&p[n - 12], nulvo_crc32_compute(src.data(), src.size()));
  put32(&p[n - 4], nulvo_crc32_compute(p.data(), n - 4));
  apply(src, p.data(), n);
  return 0;
}
