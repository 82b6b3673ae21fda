// A compressor for the S-DD1 stream format, for tests and the test ROM's
// build step. It runs the decoder's own model (context model, per-context
// probability states over the evolution table, one run coder per code
// number) and writes each run's Golomb codeword at the place where the
// decoder will fetch it: when a run starts, a slot is reserved in the
// output order, and filled once the run ends. Runs still open at the end
// are closed as full MPS runs (the decoder stops before it needs more).
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "coproc/sdd1.h"

namespace sdd1enc {

struct Slot {
  bool done = false;
  uint32_t bits = 0;  // codeword, most significant bit first
  unsigned length = 0;
};

class Encoder {
 public:
  // type: $00, $40, $80 or $C0; context: $00, $10, $20 or $30.
  std::vector<uint8_t> encode(const std::vector<uint8_t> &data, uint8_t type, uint8_t context) {
    planes_ = type & 0xC0;
    ctxInfo_ = context & 0x30;
    currPlane_ = planes_ == 0x00 ? 1 : planes_ == 0x40 ? 7 : planes_ == 0x80 ? 3 : 0;
    bitNumber_ = 0;
    memset(prev_, 0, sizeof prev_);
    memset(status_, 0, sizeof status_);
    memset(mps_, 0, sizeof mps_);
    for (int i = 0; i < 8; i++) {
      open_[i] = -1;
      count_[i] = 0;
    }
    slots_.clear();
    base_ = 0;
    out_.assign(1, (uint8_t)(planes_ | ctxInfo_));
    bitPos_ = 4;
    memset(inverse_, 0, sizeof inverse_);
    for (int k = 0; k < 8; k++)
      for (int x = 0; x < (1 << k); x++) inverse_[k * 256 + sdd1_run_count_table[(1 << k) + x]] = (1 << k) + x;

    if (planes_ == 0xC0) {
      for (uint8_t b : data)
        for (int i = 0; i < 8; i++) bit((b >> i) & 1);
    } else {
      for (size_t i = 0; i < data.size(); i += 2) {
        uint8_t a = data[i], b = i + 1 < data.size() ? data[i + 1] : 0;
        for (int m = 7; m >= 0; m--) {
          bit((a >> m) & 1);
          bit((b >> m) & 1);
        }
      }
    }
    for (int k = 0; k < 8; k++)
      if (open_[k] >= 0) close(k, 0);
    flush();
    out_.push_back(0);  // the decoder looks one byte ahead
    out_.push_back(0);
    return out_;
  }

 private:
  void bit(unsigned b) {
    switch (planes_) {
      case 0x00: currPlane_ ^= 1; break;
      case 0x40:
        currPlane_ ^= 1;
        if (!(bitNumber_ & 0x7F)) currPlane_ = (currPlane_ + 2) & 7;
        break;
      case 0x80:
        currPlane_ ^= 1;
        if (!(bitNumber_ & 0x7F)) currPlane_ ^= 2;
        break;
      default: currPlane_ = bitNumber_ & 7; break;
    }
    uint16_t &bits = prev_[currPlane_];
    unsigned ctx = (currPlane_ & 1u) << 4;
    switch (ctxInfo_) {
      case 0x00: ctx |= ((bits & 0x01C0u) >> 5) | (bits & 1u); break;
      case 0x10: ctx |= ((bits & 0x0180u) >> 5) | (bits & 1u); break;
      case 0x20: ctx |= ((bits & 0x00C0u) >> 5) | (bits & 1u); break;
      default: ctx |= ((bits & 0x0180u) >> 5) | (bits & 3u); break;
    }
    unsigned st = status_[ctx];
    const Sdd1Evolution &e = sdd1_evolution_table[st];
    unsigned lps = b ^ mps_[ctx];
    bool endOfRun = run_bit(e.codeNum, lps);
    if (endOfRun) {
      if (lps) {
        if (!(st & 0xFE)) mps_[ctx] ^= 1;
        status_[ctx] = e.nextIfLps;
      } else {
        status_[ctx] = e.nextIfMps;
      }
    }
    bits = (uint16_t)(bits << 1 | b);
    bitNumber_++;
  }

  // One bit for the run coder of code number k; true when its run ends.
  bool run_bit(unsigned k, unsigned lps) {
    if (open_[k] < 0) {
      open_[k] = (long)(base_ + slots_.size());
      slots_.emplace_back();
      count_[k] = 0;
    }
    if (lps) {
      close(k, 1);
      return true;
    }
    if (++count_[k] == (1u << k)) {
      close(k, 0);
      return true;
    }
    return false;
  }

  void close(unsigned k, unsigned lps) {
    Slot &s = slots_[(size_t)(open_[k] - (long)base_)];
    if (lps) {
      s.bits = (uint32_t)inverse_[k * 256 + count_[k]];
      s.length = 1 + k;
    } else {
      s.bits = 0;
      s.length = 1;
    }
    s.done = true;
    open_[k] = -1;
    flush();
  }

  void flush() {
    while (!slots_.empty() && slots_.front().done) {
      const Slot &s = slots_.front();
      for (int i = (int)s.length - 1; i >= 0; i--) put((s.bits >> i) & 1);
      slots_.pop_front();
      base_++;
    }
  }

  void put(unsigned b) {
    if (bitPos_ == 8) {
      out_.push_back(0);
      bitPos_ = 0;
    }
    if (b) out_.back() |= (uint8_t)(0x80 >> bitPos_);
    bitPos_++;
  }

  uint8_t planes_ = 0, ctxInfo_ = 0;
  unsigned currPlane_ = 0;
  uint32_t bitNumber_ = 0;
  uint16_t prev_[8];
  uint8_t status_[32], mps_[32];
  long open_[8];
  uint32_t count_[8];
  std::deque<Slot> slots_;
  uint64_t base_ = 0;
  std::vector<uint8_t> out_;
  unsigned bitPos_ = 0;
  int inverse_[8 * 256];
};

inline std::vector<uint8_t> compress(const std::vector<uint8_t> &data, uint8_t type, uint8_t context) {
  Encoder e;
  return e.encode(data, type, context);
}

}  // namespace sdd1enc
