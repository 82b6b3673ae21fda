// DEFLATE decoding as the standard describes it: stored, fixed and dynamic
// blocks, canonical codes decoded bit by bit.
#include "mods/mod_inflate.h"

#include <algorithm>

namespace Zorvane {

namespace {

// Code length symbols in the order their 3-bit lengths are sent. Those at the tail are seldom
// needed and can be omitted: a count of 4 covers 16, 17, 18 and 0.
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol minus 257, together with the extra bit counts. Symbol 266 is index 9: base 13
// with one extra bit, so length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A DEFLATE stream expands at most 1032:1 (258-byte copies from 2 bits);
// stored blocks 1:1. Reserving more than this for a declared size would let
// a tiny archive claim the whole limit.
size_t reserve_bound(size_t size, size_t expected) {
  // Two input bytes bound the reservation at 3088. The division keeps the multiplication from
  // overflowing for huge inputs.
  const size_t cap = size > (SIZE_MAX - 1024) / 1032 ? SIZE_MAX : size * 1032 + 1024;
  return std::min(expected, cap);
}

struct Inflater {
  DeflateBits bits;
  size_t expected = 0;
  std::vector<uint8_t> *out = nullptr;

  bool stored() {
    // A stored block starts at a byte boundary. Input enters the buffer in whole bytes, so count
    // modulo 8 is the unused rest of the current one: after the three header bits of a first byte,
    // five are dropped.
    bits.buffer >>= bits.count % 8;
    bits.count -= bits.count % 8;
    uint32_t len = 0, nlen = 0;
    if (!bits.read(16, &len) || !bits.read(16, &nlen)) return false;
    // The length is followed by its complement, which catches a damaged stream before data is
    // copied.
    if (nlen != (len ^ 0xFFFFu)) return false;
    if (out->size() + len > expected) return false;
    // Whole bytes may still sit in the bit buffer.
    while (len > 0 && bits.count >= 8) {
      out->push_back(static_cast<uint8_t>(bits.buffer));
      bits.buffer >>= 8;
      bits.count -= 8;
      len--;
    }
    // At this point either len is 0 or the bit buffer is empty, so the remaining bytes can be
    // taken straight from the input.
    if (static_cast<size_t>(bits.end - bits.next) < len) return false;
    out->insert(out->end(), bits.next, bits.next + len);
    bits.next += len;
    return true;
  }

  bool codes(const DeflateHuffman &lit, const DeflateHuffman &dist) {
    for (;;) {
      uint16_t sym = 0;
      if (!decode_symbol(&bits, lit, &sym)) return false;
      if (sym < 256) {
        if (out->size() >= expected) return false;
        out->push_back(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return true;
      // Symbols 286 and 287 have codes in the fixed table but no length, and would index past the
      // arrays.
      if (sym > 285) return false;
      uint32_t extra = 0;
      if (!bits.read(kLengthExtra[sym - 257], &extra)) return false;
      const size_t length = kLengthBase[sym - 257] + extra;
      uint16_t dsym = 0;
      if (!decode_symbol(&bits, dist, &dsym) || dsym > 29) return false;
      if (!bits.read(kDistExtra[dsym], &extra)) return false;
      const size_t distance = kDistBase[dsym] + extra;
      // A copy may not reach back before the start of the output, nor run past the declared size.
      if (distance > out->size() || out->size() + length > expected) return false;
      size_t from = out->size() - distance;
      // Copied byte by byte because source and target may overlap: distance 1 with length 5
      // repeats the last byte five times.
      for (size_t i = 0; i < length; i++) out->push_back((*out)[from + i]);
    }
  }

  bool fixed() {
    // Built once, on the first fixed block. The 30 distance codes of 5 bits leave two of the 32
    // patterns unused, so build_huffman has to fill its table for an incomplete code too.
    static const std::pair<DeflateHuffman, DeflateHuffman> tables = [] {
      std::vector<uint8_t> l(288);
      std::fill(l.begin(), l.begin() + 144, 8);
      std::fill(l.begin() + 144, l.begin() + 256, 9);
      std::fill(l.begin() + 256, l.begin() + 280, 7);
      std::fill(l.begin() + 280, l.end(), 8);
      std::pair<DeflateHuffman, DeflateHuffman> t;
      build_huffman(l, &t.first);
      build_huffman(std::vector<uint8_t>(30, 5), &t.second);
      return t;
    }();
    return codes(tables.first, tables.second);
  }

  bool dynamic() {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits.read(5, &hlit) || !bits.read(5, &hdist) || !bits.read(4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::vector<uint8_t> cl(19, 0);
    for (uint32_t i = 0; i < hclen; i++) {
      uint32_t v = 0;
      if (!bits.read(3, &v)) return false;
      cl[kOrder[i]] = static_cast<uint8_t>(v);
    }
    DeflateHuffman clh;
    if (!build_huffman(cl, &clh)) return false;
    const size_t total = hlit + hdist;
    std::vector<uint8_t> lengths;
    lengths.reserve(total);
    // Both sets of lengths form one run, and a repeat may cross from the literal lengths into the
    // distance lengths. They are split only after the whole run is read.
    while (lengths.size() < total) {
      uint16_t sym = 0;
      if (!decode_symbol(&bits, clh, &sym)) return false;
      if (sym < 16) {
        lengths.push_back(static_cast<uint8_t>(sym));
        continue;
      }
      uint32_t rep = 0;
      uint8_t value = 0;
      // 16 repeats the previous length 3 to 6 times, so it cannot come first; 17 gives 3 to 10
      // zeros and 18 gives 11 to 138.
      if (sym == 16) {
        if (lengths.empty() || !bits.read(2, &rep)) return false;
        value = lengths.back();
        rep += 3;
      } else if (sym == 17) {
        if (!bits.read(3, &rep)) return false;
        rep += 3;
      } else {
        if (!bits.read(7, &rep)) return false;
        rep += 11;
      }
      if (lengths.size() + rep > total) return false;
      lengths.insert(lengths.end(), rep, value);
    }
    DeflateHuffman lit, dist;
    if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit), &lit)) return false;
    if (!build_huffman(std::vector<uint8_t>(lengths.begin() + hlit, lengths.end()), &dist)) return false;
    return codes(lit, dist);
  }
};

}  // namespace

bool DeflateBits::read(unsigned n, uint32_t *out) {
  // Bytes are added above the bits still waiting, and the lowest bits are handed out first. For n
  // up to 32 the 64-bit buffer has room for the last whole byte.
  while (count < n) {
    if (next == end) return false;
    buffer |= static_cast<uint64_t>(*next++) << count;
    count += 8;
  }
  *out = n == 0 ? 0 : static_cast<uint32_t>(buffer & ((n >= 32) ? 0xFFFFFFFFull : ((1ull << n) - 1)));
  buffer >>= n;
  count -= n;
  return true;
}

bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman *h) {
  *h = DeflateHuffman{};
  for (uint8_t l : lengths) {
    if (l > 15) return false;
    h->counts[l]++;
  }
  if (h->counts[0] == lengths.size()) return false;
  // Counts the codes still free at each length. Lengths 1, 2, 2 end at 0, a complete code; 1, 1, 1
  // falls to -1 and is refused as oversubscribed.
  int left = 1;
  for (int len = 1; len <= 15; len++) {
    left <<= 1;
    left -= h->counts[len];
    if (left < 0) return false;
  }
  uint16_t offs[16] = {};
  // The start of each length's group in symbols, which is ordered by length and then by symbol.
  // Lengths {2, 1, 2} give the symbols 1, 0, 2.
  for (int len = 1; len < 15; len++) offs[len + 1] = offs[len] + h->counts[len];
  h->symbols.assign(lengths.size() - h->counts[0], 0);
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s] != 0) h->symbols[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  return true;
}

// Extends the code one bit at a time, highest bit first, and compares it with the codes of that
// length. With the symbols 1, 0, 2 above, bits 1 1 pass length 1, then code 3 against first 2 and
// index 1 selects symbols[2], which is 2. A pattern without a code fails after 15 bits.
bool decode_symbol(DeflateBits *bits, const DeflateHuffman &h, uint16_t *symbol) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; len++) {
    uint32_t bit = 0;
    if (!bits->read(1, &bit)) return false;
    code |= static_cast<int>(bit);
    const int count = h.counts[len];
    if (code - count < first) {
      const size_t at = static_cast<size_t>(index + (code - first));
      if (at >= h.symbols.size()) return false;
      *symbol = h.symbols[at];
      return true;
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return false;
}

// Succeeds only when the final block ends with exactly the expected number of bytes. After a
// failure out may hold what was decoded so far, and input behind the final block is not examined.
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> *out) {
  out->clear();
  out->reserve(reserve_bound(size, expected));
  Inflater inf;
  inf.bits.next = data;
  inf.bits.end = data + size;
  inf.expected = expected;
  inf.out = out;
  for (;;) {
    uint32_t final = 0, type = 0;
    if (!inf.bits.read(1, &final) || !inf.bits.read(2, &type)) return false;
    bool ok = type == 0 ? inf.stored() : type == 1 ? inf.fixed() : type == 2 ? inf.dynamic() : false;
    if (!ok) return false;
    if (final) return out->size() == expected;
  }
}

}  // namespace Zorvane
