// The package reader's DEFLATE decoder (raw streams, no zlib or gzip
// wrapper). Packages come from anywhere, so every step is bounded: the
// output never passes the size the archive declares, a stream that ends
// early or decodes to another size is refused, and nothing is reserved
// beyond what the input can actually expand to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zorvane {

// The input cursor: bits are taken least significant first.
struct DeflateBits {
  const uint8_t *next = nullptr;
  const uint8_t *end = nullptr;
  uint64_t buffer = 0;
  unsigned count = 0;

  // Takes bits (at most 32) into *out; false when the input runs out.
  bool read(unsigned bits, uint32_t *out);
};

// A canonical Huffman code: how many codes of each length (counts[0] is the
// number of symbols without one) and the coded symbols by length, then value.
struct DeflateHuffman {
  uint16_t counts[16] = {};
  std::vector<uint16_t> symbols;
};

// False for a length above 15, all lengths 0, or an over-subscribed code.
// An incomplete code is accepted; its unused patterns fail when met.
bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman *h);
bool decode_symbol(DeflateBits *bits, const DeflateHuffman &h, uint16_t *symbol);

// Decodes one raw stream that must expand to exactly expected bytes.
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> *out);

}  // namespace Zorvane
