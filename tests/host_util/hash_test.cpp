#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"

static std::string Sha256Hex(const void *data, size_t len) {
  uint8_t d[32];
  char hex[65];
  sha256_compute(data, len, d);
  sha256_to_hex(d, hex);
  return hex;
}

// Published check values of the ISO-HDLC CRC-32.
TEST(Crc32, PublishedVectors) {
  struct Case {
    const char *text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(crc32_compute(c.text, strlen(c.text)), c.crc) << "input \"" << c.text << "\"";
}

TEST(Crc32, NullWithZeroLengthIsZero) {
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
}

// A running register fed piece by piece matches one call, whatever the cut.
TEST(Crc32, UpdateChainsAcrossPieces) {
  std::vector<uint8_t> buf(100000);
  uint32_t x = 12345;
  for (auto &b : buf) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
  uint32_t whole = crc32_compute(buf.data(), buf.size());
  for (size_t cut : {size_t(0), size_t(1), size_t(63), size_t(4096), buf.size() - 1, buf.size()}) {
    uint32_t reg = crc32_update(0xFFFFFFFFu, buf.data(), cut);
    reg = crc32_update(reg, buf.data() + cut, buf.size() - cut);
    EXPECT_EQ(~reg, whole) << "cut at " << cut;
  }
}

// A large input whose CRC is known (1 MiB of zero bytes).
TEST(Crc32, LargeZeroBuffer) {
  std::vector<uint8_t> buf(1u << 20, 0);
  EXPECT_EQ(crc32_compute(buf.data(), buf.size()), 0xA738EA1Cu);
}

// FIPS 180-4 examples and the NIST long-message vector.
TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string text;
    const char *hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Sha256Hex(c.text.data(), c.text.size()), c.hex) << "length " << c.text.size();
}

TEST(Sha256, NullWithZeroLengthIsEmptyDigest) {
  EXPECT_EQ(Sha256Hex(nullptr, 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Lengths around the padding boundary (55/56/63/64 bytes) need one or two
// final blocks.
TEST(Sha256, PaddingBoundaries) {
  // Digests of n bytes of 'a', n = 55, 56, 63, 64.
  struct Case {
    size_t n;
    const char *hex;
  } cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case &c : cases) {
    std::string s(c.n, 'a');
    EXPECT_EQ(Sha256Hex(s.data(), s.size()), c.hex) << "n=" << c.n;
  }
}
