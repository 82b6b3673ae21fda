// The code around the game's texts: the instructions that name a dialogue
// text (COP $19/$6B/$BF, LDY # before a JSL), the scene table's titles,
// and finding a US code position again in a European image by the bytes
// around it.
#include <cstring>

#include "game/qov_text_pack.h"

namespace {
constexpr size_t kMaxTextSites = 16384;
constexpr int kMaxSceneRecords = 256;
}  // namespace

// Slides over the image one byte at a time without decoding instructions, so data that happens to
// look like one of the patterns is listed too.
size_t QovTextSites(const uint8_t *img, uint64_t size, std::vector<TextSite> &out, const std::vector<uint8_t> &banks) {
  out.clear();
  if (!img || size <= 32) return 0;
  auto add = [&](uint32_t pos, uint32_t target, uint8_t kind) {
    if (out.size() >= kMaxTextSites) return false;
    out.push_back({pos, target, kind, -1});
    return true;
  };
  for (uint64_t p = 16; p + 18 <= size; p++) {
    const uint8_t *b = img + p;
    uint32_t pos = (uint32_t)p;
    bool room = true;
    if (b[0] == 0x02 && b[1] == 0x19) {
      // The operand is a 24-bit address, low byte first, and the mask drops the top two bits of
      // the bank: bytes 34 12 C5 give 0x051234.
      room = add(pos, ((uint32_t)b[5] << 16 | (uint32_t)b[4] << 8 | b[3]) & 0x3FFFFF, 0x19);
    } else if (b[0] == 0x02 && (b[1] == 0x6B || b[1] == 0xBF)) {
      // Only 16 bits are stored here, so the bank is taken from the instruction's own position.
      room = add(pos, (pos & 0xFF0000) | (uint32_t)b[3] << 8 | b[2], b[1]);
    } else if (b[0] == 0xA0 && b[3] == 0x22) {
      for (uint8_t bank : banks)
        if (!(room = add(pos, (uint32_t)bank << 16 | (uint32_t)b[2] << 8 | b[1], 0xA0))) break;
    }
    if (!room) break;
  }
  return out.size();
}

uint32_t SceneTitle(const TextRom &r, uint32_t table, int count, int scene) {
  if (scene < 0 || scene >= count) return 0;
  uint64_t at = (uint64_t)table + 2 * (uint64_t)scene;
  if (at + 2 > r.size) return 0;
  uint64_t p = (table & 0xFF0000) | (uint32_t)r.image[at] | (uint32_t)r.image[at + 1] << 8;
  // A record takes 7 bytes when its byte 6 is zero, else 9. 0xFF in place of a record ends the
  // list, and the title starts right after it: one 7-byte record at p puts the marker at p + 7 and
  // gives p + 8.
  for (int i = 0; i < kMaxSceneRecords; i++) {
    if (p >= r.size) return 0;
    if (r.image[p] == 0xFF) return p + 1 < r.size ? (uint32_t)(p + 1) : 0;
    if (p + 7 > r.size) return 0;
    uint64_t len = r.image[p + 6] == 0 ? 7 : 9;
    if (p + len > r.size) return 0;
    p += len;
  }
  return 0;
}

uint32_t FindByContext(const TextRom &us, const TextRom &eu, uint32_t p, int before, int operand, int after) {
  const uint64_t P = p, b = (uint64_t)before, L = (uint64_t)operand, a = (uint64_t)after;
  if (P < b || P + L + a > us.size) return 0;
  const uint8_t *u = us.image, *e = eu.image;
  // An unmoved position is tried first, with 4 leading bytes whatever `before` says; otherwise the
  // lowest match wins. The operand is left out of both comparisons because the address in it may
  // differ between the images.
  if (P >= 4 && P + L + a <= eu.size && memcmp(u + P - 4, e + P - 4, 4) == 0 && memcmp(u + P + L, e + P + L, a) == 0)
    return p;
  for (uint64_t x = 0; x + b + L + a <= eu.size; x++)
    if (memcmp(e + x, u + P - b, b) == 0 && memcmp(e + x + b + L, u + P + L, a) == 0) return (uint32_t)(x + b);
  return 0;
}
