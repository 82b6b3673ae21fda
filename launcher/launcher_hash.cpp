// CRC-32 runs eight bytes a step over eight tables made at compile time, so
// there is nothing to build on first use and no race between threads. SHA-256
// and SHA-1 compress whole 64-byte blocks straight from the input and pad the
// tail in a local buffer (one or two final blocks); where the CPU has the
// SHA instructions the blocks go through them, else through portable code.
#include "launcher/launcher_hash.h"

#include <string.h>

#include <atomic>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Row t[s][i] holds what byte i contributes once s further bytes have followed it. That lets eight
// bytes be looked up independently and the results XORed.
struct CrcTables {
  uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
  // The braces zero the tables; before C++20 a constexpr function may not leave a local
  // uninitialised.
  CrcTables c{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    // 0u - (r & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial goes
    // in without a branch. For i = 128, seven shifts leave 1 and the eighth step gives 0xEDB88320.
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    c.t[0][i] = r;
  }
  // This needs a second pass: each entry looks up t[0] at an arbitrary byte, so that row must be
  // complete first.
  for (uint32_t i = 0; i < 256; i++)
    for (int s = 1; s < 8; s++) c.t[s][i] = (c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xFF];
  return c;
}

constexpr CrcTables kCrc = make_crc_tables();

// Assembling bytes works at any alignment and host byte order. The casts come before the shifts,
// so a high byte is never shifted into the sign bit of an int.
inline uint32_t load_le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint32_t load_be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}
inline void store_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}
// n must be 1 to 31, since n = 0 would shift a 32-bit value by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// sha256_block_ni loads these four at a time, so the order matters to both SHA-256 paths.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sha256_block(uint32_t h[8], const uint8_t *p) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
  // Each word depends on those 2, 7, 15 and 16 places earlier, so the schedule must be filled in
  // ascending order.
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The commas run left to right, from the last state word back to the first, so each assignment
    // reads its neighbour's old value. Reordering them would smear one word across the state.
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  // The rounds worked on copies, so h still holds the state from before this block, and the result
  // is added to it.
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

void sha1_block(uint32_t h[5], const uint8_t *p) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
  for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
// The macro uses a to e, w and i of the surrounding code. The f expression is evaluated before the
// state words move.
#define SHA1_ROUND(f, k)                              \
  do {                                                \
    uint32_t t = rotl(a, 5) + (f) + e + (k) + w[i];   \
    e = d, d = c, c = rotl(b, 30), b = a, a = t;      \
  } while (0)
  for (int i = 0; i < 20; i++) SHA1_ROUND((b & c) | (~b & d), 0x5A827999u);
  for (int i = 20; i < 40; i++) SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u);
  for (int i = 40; i < 60; i++) SHA1_ROUND((b & c) | (b & d) | (c & d), 0x8F1BBCDCu);
  for (int i = 60; i < 80; i++) SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u);
#undef SHA1_ROUND
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

#if defined(__x86_64__)
// The CPU's SHA instructions (with SSSE3 and SSE4.1 for the shuffles),
// found once with CPUID.
bool cpu_has_sha() {
  static const bool has = [] {
    unsigned a, b, c, d;
    // __get_cpuid returns 0 when the CPU lacks the requested leaf, which counts as having no
    // support.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    // Bit 29 of EBX in leaf 7, subleaf 0 reports the SHA extensions.
    return (b & (1u << 29)) != 0;
  }();
  return has;
}

// State words are kept as the instructions want them: ABEF and CDGH.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256_block_ni(uint32_t h[8], const uint8_t *p) {
  // This shuffle reverses the bytes inside each 32-bit lane, the vector form of load_be32.
  const __m128i kMask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&h[0]), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&h[4]), 0x1B);
  // From low lane to high, t is B A D C and s1 is H G F E. The align gives F E B A and the blend
  // below gives H G D C.
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);
  s1 = _mm_blend_epi16(s1, t, 0xF0);
  const __m128i save0 = s0, save1 = s1;
  __m128i w[4];
#pragma GCC unroll 16
  for (int g = 0; g < 16; g++) {
    if (g < 4) {
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * g)), kMask);
    } else {
      // w is a ring of the last sixteen message words. At g = 4, w[0] holds words 0 to 3 and
      // becomes words 16 to 19; the align picks words 9 to 12, the terms seven places back.
      __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]),
                                _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
      w[g & 3] = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
    }
    __m128i msg = _mm_add_epi32(w[g & 3], _mm_loadu_si128((const __m128i *)&kSha256K[4 * g]));
    // Each instruction runs two rounds on the low two lanes of msg. The old s0 then serves as the
    // next CDGH half, so s0 and s1 swap roles, and 0x0E moves the upper two words down for the
    // second call.
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
  }
  s0 = _mm_add_epi32(s0, save0);
  s1 = _mm_add_epi32(s1, save1);
  // The shuffles undo the loading order, so h is back in plain A to H order for the next block.
  t = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  _mm_storeu_si128((__m128i *)&h[0], _mm_blend_epi16(t, s1, 0xF0));
  _mm_storeu_si128((__m128i *)&h[4], _mm_alignr_epi8(s1, t, 8));
}

// F is a template parameter because the instruction takes it as an immediate operand. The state
// from before the four rounds is kept in prev, as the next E value comes from it.
template <int F>
__attribute__((target("sha,ssse3,sse4.1"))) inline void sha1_group(__m128i *abcd, __m128i *e, __m128i *prev) {
  *prev = *abcd;
  *abcd = _mm_sha1rnds4_epu32(*abcd, *e, F);
}

__attribute__((target("sha,ssse3,sse4.1"))) void sha1_block_ni(uint32_t h[5], const uint8_t *p) {
  // All sixteen bytes are reversed, because these instructions want the first word in the highest
  // lane.
  const __m128i kMask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)h), 0x1B);
  const __m128i e_save = _mm_set_epi32((int)h[4], 0, 0, 0), abcd_save = abcd;
  __m128i w[4], prev = abcd;
  for (int g = 0; g < 4; g++) w[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * g)), kMask);
  // Only the first group adds E directly; later groups derive it from prev with sha1nexte, which
  // also rotates it.
  __m128i e = _mm_add_epi32(e_save, w[0]);
#pragma GCC unroll 20
  for (int g = 0; g < 20; g++) {
    // Five groups of four rounds share one round function: g = 7 covers rounds 28 to 31 and takes
    // case 1.
    switch (g / 5) {
      case 0: sha1_group<0>(&abcd, &e, &prev); break;
      case 1: sha1_group<1>(&abcd, &e, &prev); break;
      case 2: sha1_group<2>(&abcd, &e, &prev); break;
      default: sha1_group<3>(&abcd, &e, &prev); break;
    }
    if (g == 19) break;
    int n = g + 1;  // the next group's message words
    if (n >= 4)
      w[n & 3] = _mm_sha1msg2_epu32(
          _mm_xor_si128(_mm_sha1msg1_epu32(w[n & 3], w[(n + 1) & 3]), w[(n + 2) & 3]), w[(n + 3) & 3]);
    e = _mm_sha1nexte_epu32(prev, w[n & 3]);
  }
  abcd = _mm_add_epi32(abcd, abcd_save);
  // The final E is the rotated A from before the last four rounds plus the saved h[4], which one
  // more sha1nexte computes.
  e = _mm_sha1nexte_epu32(prev, e_save);
  _mm_storeu_si128((__m128i *)h, _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = (uint32_t)_mm_extract_epi32(e, 3);
}
#endif

// Relaxed access is enough, since the flag guards no other data. A digest picks its block function
// once and keeps it to the end.
std::atomic<int> s_use_cpu_sha{1};

using Sha256Block = void (*)(uint32_t *, const uint8_t *);

Sha256Block pick_sha256() {
#if defined(__x86_64__)
  if (s_use_cpu_sha.load(std::memory_order_relaxed) && cpu_has_sha()) return sha256_block_ni;
#endif
  return sha256_block;
}
Sha256Block pick_sha1() {
#if defined(__x86_64__)
  if (s_use_cpu_sha.load(std::memory_order_relaxed) && cpu_has_sha()) return sha1_block_ni;
#endif
  return sha1_block;
}

// Runs `block` over the whole blocks of the input, then over the padded tail.
void md_run(uint32_t *h, const uint8_t *data, size_t length, Sha256Block block) {
  size_t whole = length & ~(size_t)63;
  for (size_t off = 0; off < whole; off += 64) block(h, data + off);
  uint8_t tail[128] = {0};
  size_t rest = length - whole;
  // With length 0 nothing is read from data, so NULL never reaches memcpy.
  if (rest) memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the eight length bytes need nine free bytes: 55 left over fill one block
  // exactly, 56 need a second.
  size_t blocks = rest < 56 ? 1 : 2;
  uint64_t bits = (uint64_t)length * 8;
  // The bit count is stored big-endian at the very end: for a 3-byte input, 24 lands in tail[63].
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
  for (size_t i = 0; i < blocks; i++) block(h, tail + 64 * i);
}

}  // namespace

uint32_t nulvo_crc32_compute(const void *data, size_t length) {
  const uint8_t *p = (const uint8_t *)data;
  uint32_t r = 0xFFFFFFFFu;
  while (length >= 8) {
    // The running value reaches only the first four bytes; the other four enter unchanged.
    uint32_t lo = load_le32(p) ^ r, hi = load_le32(p + 4);
    // The first byte has seven more after it in this step and so uses t[7]; the last has none and
    // uses t[0].
    r = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^ kCrc.t[4][lo >> 24] ^
        kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^ kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
    p += 8, length -= 8;
  }
  while (length--) r = (r >> 8) ^ kCrc.t[0][(r ^ *p++) & 0xFF];
  return ~r;
}

void nulvo_sha256_compute(const void *data, size_t length, uint8_t digest[32]) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  md_run(h, (const uint8_t *)data, length, pick_sha256());
  for (int i = 0; i < 8; i++) store_be32(digest + 4 * i, h[i]);
}

void nulvo_sha1_compute(const void *data, size_t length, uint8_t digest[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  md_run(h, (const uint8_t *)data, length, pick_sha1());
  for (int i = 0; i < 5; i++) store_be32(digest + 4 * i, h[i]);
}

void nulvo_sha1_hex(const uint8_t digest[20], char text[41]) {
  static const char kHex[] = "0123456789abcdef";
  // The high half of each byte comes first, so 0xA7 becomes "a7".
  for (int i = 0; i < 20; i++) text[2 * i] = kHex[digest[i] >> 4], text[2 * i + 1] = kHex[digest[i] & 15];
  text[40] = 0;
}

int nulvo_hash_use_cpu_sha(int enable) { return s_use_cpu_sha.exchange(enable ? 1 : 0); }
