/*
 * Packs bytes front to back: each step tries all window positions through MatchLength, emits a
 * copy or a literal through Bits, then updates the window the same way before searching again.
 */
#include "tools/qov_synth/qov_lz.h"

#include <cstring>

namespace qovsynth {

namespace {

struct Bits {
  std::vector<uint8_t> out;
  // Starting at 8 makes the first Put open a byte, so empty input yields no stream bytes.
  int used = 8;
  void Put(unsigned v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) out.back() |= (uint8_t)(0x80 >> used);
      used++;
    }
  }
};

// Bytes a copy from window position p would produce (up to max), with the
// copy's own writes seen by its later reads.
int MatchLength(const uint8_t *win, unsigned w, unsigned p, const uint8_t *want, int max) {
  uint8_t tmp[256];
  // Works on a scratch window so overlapping copies count: with w=$EF and an A at p=$EE, a run of
  // A matches up to max.
  memcpy(tmp, win, sizeof tmp);
  int k = 0;
  while (k < max) {
    uint8_t b = tmp[(p + k) & 0xFF];
    if (b != want[k]) break;
    tmp[(w + k) & 0xFF] = b;
    k++;
  }
  return k;
}

}  // namespace

std::vector<uint8_t> LzPack(const uint8_t *data, size_t n) {
  if (n > 0xFFFF) return {};
  Bits bits;
  uint8_t win[256];
  memset(win, 0x20, sizeof win);
  unsigned w = 0xEF;
  size_t i = 0;
  while (i < n) {
    int max = (int)(n - i < 17 ? n - i : 17);
    int best = 0;
    unsigned best_p = 0;
    for (unsigned p = 0; p < 256 && best < max; p++) {
      int k = MatchLength(win, w, p, data + i, max);
      if (k > best) {
        best = k;
        best_p = p;
      }
    }
    // A copy costs 13 bits against 9 per literal, so two bytes already gain; 2..17 is stored as
    // 0..15.
    if (best >= 2) {
      bits.Put(0, 1);
      bits.Put(best_p, 8);
      bits.Put((unsigned)(best - 2), 4);
      for (int k = 0; k < best; k++) {
        win[w] = win[(best_p + k) & 0xFF];
        w = (w + 1) & 0xFF;
      }
      i += (size_t)best;
    } else {
      bits.Put(1, 1);
      bits.Put(data[i], 8);
      win[w] = data[i];
      w = (w + 1) & 0xFF;
      i++;
    }
  }
  std::vector<uint8_t> s = {(uint8_t)n, (uint8_t)(n >> 8)};
  s.insert(s.end(), bits.out.begin(), bits.out.end());
  return s;
}

}  // namespace qovsynth
