// The package reader's DEFLATE decoder against zlib: every level and
// strategy must decode to zlib's bytes, and mutated streams must either
// decode as zlib decodes them or be refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Deflate(const Bytes &in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's raw inflate; *msg holds its text on refusal.
bool ZInflate(const Bytes &in, size_t limit, Bytes *out, std::string *msg) {
  z_stream z{};
  inflateInit2(&z, -15);
  out->assign(limit + 1, 0);
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  *msg = z.msg ? z.msg : "";
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

Bytes RandomBytes(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Text-like data with long and overlapping repeats: exercises every
// length and distance code.
Bytes Structured(std::mt19937 &rng, size_t n) {
  static const char *words[] = {"feature", "option", "manifest", "package", " ", "\n", "=", "\"", "aaaaaaaa", "ab"};
  Bytes b;
  while (b.size() < n) {
    if (b.size() > 300 && rng() % 4 == 0) {
      size_t dist = 1 + rng() % std::min<size_t>(b.size(), 40000);
      size_t len = 3 + rng() % 300;
      size_t from = b.size() - dist;
      for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
    } else {
      const char *w = words[rng() % 10];
      b.insert(b.end(), w, w + strlen(w));
    }
  }
  b.resize(n);
  return b;
}

struct Strategy {
  const char *name;
  int value;
};
const Strategy kStrategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED},
                                {"huffman_only", Z_HUFFMAN_ONLY}, {"rle", Z_RLE}, {"fixed", Z_FIXED}};

class InflateOracle : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(InflateOracle, DecodesWhatZlibEncoded) {
  const int level = std::get<0>(GetParam());
  const Strategy s = kStrategies[std::get<1>(GetParam())];
  std::mt19937 rng(level * 31 + std::get<1>(GetParam()));
  const std::vector<Bytes> inputs = {Bytes{}, Bytes{0x41}, RandomBytes(rng, 70000), Structured(rng, 200000),
                                     Bytes(100000, 0x00)};
  for (const Bytes &in : inputs) {
    Bytes packed = Deflate(in, level, s.value);
    Bytes out;
    ASSERT_TRUE(Zorvane::inflate_deflate(packed.data(), packed.size(), in.size(), &out))
        << s.name << " level " << level << " size " << in.size();
    EXPECT_TRUE(out == in) << s.name << " level " << level << " size " << in.size();
    // One byte more or less than the stream holds is refused.
    EXPECT_FALSE(Zorvane::inflate_deflate(packed.data(), packed.size(), in.size() + 1, &out));
    if (!in.empty()) {
      EXPECT_FALSE(Zorvane::inflate_deflate(packed.data(), packed.size(), in.size() - 1, &out));
    }
    // A cut stream is refused.
    if (packed.size() > 1) {
      EXPECT_FALSE(Zorvane::inflate_deflate(packed.data(), packed.size() / 2, in.size(), &out));
    }
  }
}

std::string OracleName(const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
  return std::string(kStrategies[std::get<1>(info.param)].name) + "_level" + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(LevelsAndStrategies, InflateOracle,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::Range(0, 5)), OracleName);

// Raw streams written bit by bit, for the refusals zlib's encoder never makes.
struct BitWriter {
  Bytes bytes;
  unsigned used = 0;
  void put(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (used % 8));
      used++;
    }
  }
  // A Huffman code is sent most significant bit first.
  void code(uint32_t c, unsigned n) {
    for (unsigned i = n; i-- > 0;) put((c >> i) & 1, 1);
  }
};

// The fixed code of a literal/length symbol.
void FixedSymbol(BitWriter *w, unsigned sym) {
  if (sym < 144) w->code(0x30 + sym, 8);
  else if (sym < 256) w->code(0x190 + sym - 144, 9);
  else if (sym < 280) w->code(sym - 256, 7);
  else w->code(0xC0 + sym - 280, 8);
}

struct Refusal {
  const char *name;
  Bytes stream;
  size_t expected;
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  {  // BTYPE 3
    BitWriter w;
    w.put(1, 1);
    w.put(3, 2);
    w.put(0, 16);
    r.push_back({"btype3", w.bytes, 0});
  }
  {  // stored block whose NLEN is not LEN's complement
    BitWriter w;
    w.put(1, 1);
    w.put(0, 2);
    w.put(0, 5);
    w.put(2, 16);
    w.put(0xFFFC, 16);
    w.put('h', 8);
    w.put('i', 8);
    r.push_back({"len_nlen_mismatch", w.bytes, 2});
  }
  {  // stored block longer than the declared size
    BitWriter w;
    w.put(1, 1);
    w.put(0, 2);
    w.put(0, 5);
    w.put(2, 16);
    w.put(0xFFFD, 16);
    w.put('h', 8);
    w.put('i', 8);
    r.push_back({"stored_past_declared_size", w.bytes, 1});
  }
  {  // a distance beyond the output: one literal, then a copy from 2 back
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    FixedSymbol(&w, 'x');
    FixedSymbol(&w, 257);  // length 3
    w.code(1, 5);          // distance 2
    FixedSymbol(&w, 256);
    r.push_back({"distance_beyond_output", w.bytes, 4});
  }
  for (unsigned sym : {286u, 287u}) {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    FixedSymbol(&w, sym);
    w.put(0, 16);
    r.push_back({sym == 286 ? "literal_length_286" : "literal_length_287", w.bytes, 10});
  }
  for (unsigned d : {30u, 31u}) {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    FixedSymbol(&w, 'x');
    FixedSymbol(&w, 257);
    w.code(d, 5);
    w.put(0, 16);
    r.push_back({d == 30 ? "distance_30" : "distance_31", w.bytes, 10});
  }
  {  // dynamic block whose first code-length symbol is 16 (repeat nothing)
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);   // HLIT 257
    w.put(0, 5);   // HDIST 1
    w.put(15, 4);  // HCLEN 19
    // Code lengths 1 for symbols 16 and 17 (order positions 0 and 1).
    for (int i = 0; i < 19; i++) w.put(i < 2 ? 1 : 0, 3);
    w.code(0, 1);  // symbol 16
    w.put(0, 16);
    r.push_back({"first_code_length_16", w.bytes, 1});
  }
  {  // over-subscribed code-length code: three codes of length 1
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(15, 4);
    for (int i = 0; i < 19; i++) w.put(i < 3 ? 1 : 0, 3);
    w.put(0, 16);
    r.push_back({"over_subscribed", w.bytes, 1});
  }
  {  // a literal after the declared size is full
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    FixedSymbol(&w, 'a');
    FixedSymbol(&w, 'b');
    FixedSymbol(&w, 256);
    r.push_back({"literal_past_declared_size", w.bytes, 1});
  }
  {  // no final block: the input ends
    BitWriter w;
    w.put(0, 1);
    w.put(1, 2);
    FixedSymbol(&w, 'a');
    FixedSymbol(&w, 256);
    r.push_back({"no_final_block", w.bytes, 1});
  }
  return r;
}

TEST(InflateRefusals, HostileStreamsAreRefused) {
  for (const Refusal &c : Refusals()) {
    Bytes out;
    EXPECT_FALSE(Zorvane::inflate_deflate(c.stream.data(), c.stream.size(), c.expected, &out)) << c.name;
    // zlib refuses them too (the stored overrun and the size checks are
    // the declared size's, which zlib does not know).
    Bytes z;
    std::string msg;
    if (std::string(c.name).find("declared") == std::string::npos && std::string(c.name) != "no_final_block") {
      EXPECT_FALSE(ZInflate(c.stream, 1 << 16, &z, &msg)) << c.name;
    }
  }
}

TEST(InflateRefusals, OverlappingCopyRepeatsRecentBytes) {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  FixedSymbol(&w, 'a');
  FixedSymbol(&w, 'b');
  FixedSymbol(&w, 258);  // length 4
  w.code(1, 5);          // distance 2
  FixedSymbol(&w, 256);
  Bytes out;
  ASSERT_TRUE(Zorvane::inflate_deflate(w.bytes.data(), w.bytes.size(), 6, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ababab");
}

TEST(InflateRefusals, TinyStreamClaimingHugeSizeReservesLittle) {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  FixedSymbol(&w, 'a');
  FixedSymbol(&w, 256);
  Bytes out;
  EXPECT_FALSE(Zorvane::inflate_deflate(w.bytes.data(), w.bytes.size(), 256u << 20, &out));
  EXPECT_LT(out.capacity(), 1u << 20);
}

// zlib refuses incomplete codes and header counts past 286/30 at once;
// the decoder accepts them and refuses only a pattern or symbol actually met.
bool ZlibIsStricter(const std::string &msg) {
  return msg == "invalid code lengths set" || msg == "invalid literal/lengths set" ||
         msg == "invalid distances set" || msg == "too many length or distance symbols";
}

TEST(InflateMutations, MutatedStreamsDecodeAsZlibOrAreRefused) {
  std::mt19937 rng(2026);
  int agreed = 0, refused = 0;
  for (int round = 0; round < 3000; round++) {
    Bytes src = round % 2 ? Structured(rng, 1 + rng() % 5000) : RandomBytes(rng, 1 + rng() % 600);
    Bytes stream = Deflate(src, rng() % 10, kStrategies[rng() % 5].value);
    const int flips = 1 + rng() % 4;
    for (int i = 0; i < flips; i++) {
      size_t at = rng() % stream.size();
      switch (rng() % 3) {
        case 0: stream[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: stream[at] = static_cast<uint8_t>(rng()); break;
        default: stream.resize(at + 1); break;
      }
    }
    Bytes zout;
    std::string msg;
    const bool zok = ZInflate(stream, src.size() * 2 + 64, &zout, &msg);
    const size_t expected = zok ? zout.size() : src.size();
    Bytes out;
    const bool ok = Zorvane::inflate_deflate(stream.data(), stream.size(), expected, &out);
    if (zok) {
      ASSERT_TRUE(ok) << "round " << round;
      ASSERT_TRUE(out == zout) << "round " << round;
      agreed++;
    } else if (ok) {
      ASSERT_TRUE(ZlibIsStricter(msg)) << "round " << round << ": zlib says " << msg;
    } else {
      refused++;
    }
  }
  // The mutations must reach both outcomes.
  EXPECT_GT(agreed, 50);
  EXPECT_GT(refused, 500);
}

}  // namespace
