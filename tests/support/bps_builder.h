// A BPS patch written action by action, for tests and the fuzzing seeds;
// Finish appends the footer CRCs of the given source and target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/crc32.h"

// Collects header and actions in p as they are called, in patch order; Finish works on a copy, so
// p stays unchanged.
struct BpsBuilder {
  std::vector<uint8_t> p;
  BpsBuilder(uint64_t src, uint64_t dst, const std::string &meta = "") {
    p = {'B', 'P', 'S', '1'};
    Num(src);
    Num(dst);
    Num(meta.size());
    p.insert(p.end(), meta.begin(), meta.end());
  }
  void Num(uint64_t data) {
    for (;;) {
      uint8_t x = data & 0x7f;
      data >>= 7;
      if (data == 0) {
        p.push_back(0x80 | x);
        break;
      }
      p.push_back(x);
      // Taking one off per continued byte gives each number a single encoding: 128 becomes 00 80.
      data--;
    }
  }
  // `len` must be at least 1, as length minus one is stored.
  void SourceRead(uint64_t len) { Num((len - 1) << 2 | 0); }
  void TargetRead(const std::string &s) {
    Num((s.size() - 1) << 2 | 1);
    p.insert(p.end(), s.begin(), s.end());
  }
  void Copy(int kind, uint64_t len, int64_t rel) {
    Num((len - 1) << 2 | kind);
    // The sign goes in the lowest bit: -3 becomes 7.
    Num((uint64_t)(rel < 0 ? -rel : rel) << 1 | (rel < 0));
  }
  std::vector<uint8_t> Finish(const std::string &src, const std::string &dst) {
    std::vector<uint8_t> out = p;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    };
    put32(crc32_compute(src.data(), src.size()));
    put32(crc32_compute(dst.data(), dst.size()));
    // Computed before it is appended, so it covers the two CRCs above but not itself.
    put32(crc32_compute(out.data(), out.size()));
    return out;
  }
};

