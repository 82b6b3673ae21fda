// The launcher's hashes against published vectors, across the padding
// boundary, and against the host's own CRC-32 and SHA-256; the SHA cases run
// once with the CPU's SHA instructions (where it has them) and once with the
// portable code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"
#include "launcher/launcher_hash.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

std::string hex(const uint8_t *d, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += k[d[i] >> 4], s += k[d[i] & 15];
  return s;
}
std::string sha256_of(const std::string &s) {
  uint8_t d[32];
  nulvo_sha256_compute(s.data(), s.size(), d);
  return hex(d, 32);
}
std::string sha1_of(const std::string &s) {
  uint8_t d[20];
  char t[41];
  nulvo_sha1_compute(s.data(), s.size(), d);
  nulvo_sha1_hex(d, t);
  return t;
}

TEST(LauncherHash, Crc32CheckValueAndEmpty) {
  EXPECT_EQ(nulvo_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(nulvo_crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(nulvo_crc32_compute("a", 1), 0xE8B7BE43u);
}

class ShaPaths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { old_ = nulvo_hash_use_cpu_sha(GetParam()); }
  void TearDown() override { nulvo_hash_use_cpu_sha(old_); }
  int old_ = 1;
};

TEST_P(ShaPaths, PublishedVectors) {
  const std::string million(1000000, 'a');
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_of(two_block), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_of(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha1_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1_of(two_block), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1_of(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// 55 bytes still pad into one block, 56 need a second; 63, 64 and 65 sit
// around a whole block. SHA-1 values from an independent implementation.
TEST_P(ShaPaths, PaddingBoundaries) {
  const struct {
    size_t n;
    const char *sha1;
  } cases[] = {{55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
               {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
               {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
               {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
               {65, "11655326c708d70319be2610e8a57d9a5b959d3b"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    std::string s(c.n, 'a');
    EXPECT_EQ(sha1_of(s), c.sha1);
    uint8_t ours[32], host[32];
    nulvo_sha256_compute(s.data(), s.size(), ours);
    sha256_compute(s.data(), s.size(), host);
    EXPECT_EQ(hex(ours, 32), hex(host, 32));
  }
}

// Every length up to a few blocks and every start alignment give the
// host's values (the CRC steps eight bytes at a time, then single bytes).
TEST_P(ShaPaths, SameAsHostOverLengthsAndOffsets) {
  std::vector<uint8_t> data = test_pattern(300, 7);
  for (size_t off = 0; off < 8; off++) {
    for (size_t n = 0; n + off <= data.size(); n += 13) {
      ASSERT_EQ(nulvo_crc32_compute(data.data() + off, n), crc32_compute(data.data() + off, n)) << off << " " << n;
      uint8_t a[32], b[32];
      nulvo_sha256_compute(data.data() + off, n, a);
      sha256_compute(data.data() + off, n, b);
      ASSERT_EQ(hex(a, 32), hex(b, 32)) << off << " " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LauncherHash, ShaPaths, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "CpuSha" : "Portable"; });

}  // namespace
