/*
 * Builds a synthetic 2 or 4 MiB ROM image around a 128 KiB program. BuildImage copies the program
 * in, then plants the frame script, tables, songs and, on request, texts at fixed offsets, and
 * computes the checksum once the contents are final. DefaultText lays out the texts and their
 * addresses without touching an image; PlantText writes that layout, with the code fragments and
 * pointers that lead to it, and StructureFile describes the same layout as text lines. Both must
 * therefore be given the same variant. Addresses are kept as ROM offsets and get their bank bits
 * only when a pointer is written.
 */
#include "tools/qov_synth/qov_image.h"

#include "tools/qov_synth/qov_lz.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace qovsynth {

// BuildImage stores each second value as a little-endian word at its offset, so 0x3C617 receives
// 8A 06. DefaultScript has the word at 0x3C61A read back, which makes $0100 the value seen in an
// unpatched image.
const CullWord kCullWords[10] = {
    {0x3C617, 0x068A}, {0x3C61A, 0x0100}, {0x3C62A, 0x068A}, {0x3C62D, 0x0100}, {0x3C729, 0x0010},
    {0x3C7BE, 0x0110}, {0x3C8E5, 0x0110}, {0x3C8EA, 0x000F}, {0x3C9C2, 0x0110}, {0x3C9C7, 0x000F},
};

namespace {

// Little-endian and without a bounds check: off + 1 must lie inside the image.
void Put16(std::vector<uint8_t> &img, uint32_t off, uint16_t v) {
  img[off] = (uint8_t)v;
  img[off + 1] = (uint8_t)(v >> 8);
}
void Put24(std::vector<uint8_t> &img, uint32_t off, uint32_t v) {
  Put16(img, off, (uint16_t)v);
  img[off + 2] = (uint8_t)(v >> 16);
}
// Keeps the low 22 bits, the offset within 4 MiB: $D80A00 becomes 0x180A00.
uint32_t OffsetOf(uint32_t ptr) { return ptr & 0x3FFFFF; }

// A song: `blocks` upload blocks, the fifth of them the two bytes at
// $0FFE, then the end block.
void PlantSong(std::vector<uint8_t> &img, uint32_t ptr, int blocks, uint8_t fill) {
  // Each block is a length word, a destination word and the data. Seven blocks take 6 * 20 + 6
  // bytes plus the end word, 128 in all, which fits the 0x200 bytes between two songs.
  uint32_t off = OffsetOf(ptr);
  for (int b = 0; b < blocks; b++) {
    uint16_t len = b == 4 ? 2 : 16;
    Put16(img, off, len);
    // The fifth block replaces the destination its index would give, so the sixth goes to $2050
    // and $2040 is left out.
    Put16(img, off + 2, b == 4 ? 0x0FFE : (uint16_t)(0x2000 + 16 * b));
    for (int i = 0; i < len; i++) img[off + 4 + i] = (uint8_t)(fill + i);
    off += 4 + len;
  }
  // A length of zero ends the list; no destination word follows it.
  Put16(img, off, 0);
}

// Five bytes: id, kind and the 24-bit pointer, low byte first.
void PlantReference(std::vector<uint8_t> &img, uint32_t at, uint8_t id, uint8_t kind, uint32_t ptr) {
  img[at] = id;
  img[at + 1] = kind;
  Put24(img, at + 2, ptr);
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
// Drops the bank: 0x1580C0 is stored as C0 80. It suits references whose reader already knows the
// bank.
std::vector<uint8_t> Le16(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
std::vector<uint8_t> Le24(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16)}; }
std::vector<uint8_t> Ascii(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// 512 BG3 tiles, two bit planes: tile t draws a pattern of its own (the
// variant shifts it), tiles from $C0 on stay blank.
// The test ROMs' 8x8 font (tests/roms/lib/font.s): ASCII $20-$5F, one byte
// per row, bit 7 leftmost.
const uint8_t kTestFont[64 * 8] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ' '
    0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x00,  // '!'
    0x28, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // '"'
    0x28, 0x7C, 0x28, 0x28, 0x28, 0x7C, 0x28, 0x00,  // '#'
    0x10, 0x3C, 0x50, 0x38, 0x14, 0x78, 0x10, 0x00,  // '$'
    0x60, 0x64, 0x08, 0x10, 0x20, 0x4C, 0x0C, 0x00,  // '%'
    0x20, 0x50, 0x50, 0x20, 0x54, 0x48, 0x34, 0x00,  // '&'
    0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // "'"
    0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00,  // '('
    0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00,  // ')'
    0x00, 0x54, 0x38, 0x7C, 0x38, 0x54, 0x00, 0x00,  // '*'
    0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00,  // '+'
    0x00, 0x00, 0x00, 0x00, 0x30, 0x10, 0x20, 0x00,  // ','
    0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00,  // '-'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x00,  // '.'
    0x00, 0x04, 0x08, 0x10, 0x20, 0x40, 0x00, 0x00,  // '/'
    0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00,  // '0'
    0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00,  // '1'
    0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C, 0x00,  // '2'
    0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00,  // '3'
    0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08, 0x00,  // '4'
    0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00,  // '5'
    0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00,  // '6'
    0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00,  // '7'
    0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00,  // '8'
    0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30, 0x00,  // '9'
    0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00, 0x00,  // ':'
    0x00, 0x30, 0x30, 0x00, 0x30, 0x10, 0x20, 0x00,  // ';'
    0x08, 0x10, 0x20, 0x40, 0x20, 0x10, 0x08, 0x00,  // '<'
    0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00,  // '='
    0x20, 0x10, 0x08, 0x04, 0x08, 0x10, 0x20, 0x00,  // '>'
    0x38, 0x44, 0x04, 0x08, 0x10, 0x00, 0x10, 0x00,  // '?'
    0x38, 0x44, 0x04, 0x34, 0x54, 0x54, 0x38, 0x00,  // '@'
    0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00,  // 'A'
    0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00,  // 'B'
    0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00,  // 'C'
    0x70, 0x48, 0x44, 0x44, 0x44, 0x48, 0x70, 0x00,  // 'D'
    0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00,  // 'E'
    0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00,  // 'F'
    0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00,  // 'G'
    0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00,  // 'H'
    0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00,  // 'I'
    0x1C, 0x08, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00,  // 'J'
    0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00,  // 'K'
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00,  // 'L'
    0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00,  // 'M'
    0x44, 0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x00,  // 'N'
    0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00,  // 'O'
    0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00,  // 'P'
    0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00,  // 'Q'
    0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00,  // 'R'
    0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00,  // 'S'
    0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00,  // 'T'
    0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00,  // 'U'
    0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00,  // 'V'
    0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00,  // 'W'
    0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00,  // 'X'
    0x44, 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00,  // 'Y'
    0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00,  // 'Z'
    0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00,  // '['
    0x00, 0x40, 0x20, 0x10, 0x08, 0x04, 0x00, 0x00,  // '\\'
    0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00,  // ']'
    0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00,  // '^'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00,  // '_'
};

// The BG3 font: the dialogue glyphs of letters (lower case drawn as upper
// case), digits and signs as 2bpp tiles. The US font draws in colour 1; the
// European one adds a shadow one pixel to the right in the second plane,
// so its letters show colours 1 to 3.
std::vector<uint8_t> FontTiles(int variant) {
  std::vector<uint8_t> f(kFontSize, 0);
  const std::string chars = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,!?";
  for (char c : chars) {
    // Glyphs drops a character it has no code for; the size check keeps g[0] valid should such a
    // character be added to the list.
    std::vector<uint8_t> g = Glyphs(std::string(1, c));
    if (g.size() != 1) continue;
    char up = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    for (int r = 0; r < 8; r++) {
      uint8_t row = kTestFont[(up - 0x20) * 8 + r];
      // A tile takes 16 bytes, the two planes alternating row by row, so 'A' (code $40) starts at
      // 0x400. For row $7C the shifted plane is $3E: the leftmost pixel shows colour 1, the next
      // four colour 3, and the one past the right edge colour 2.
      f[16 * g[0] + 2 * r] = row;
      f[16 * g[0] + 2 * r + 1] = variant ? (uint8_t)(row >> 1) : 0;
    }
  }
  return f;
}

// Data that would run past the end of the image is skipped without a message.
void Plant(std::vector<uint8_t> &img, const Planted &p) {
  if (p.at + p.bytes.size() <= img.size()) memcpy(img.data() + p.at, p.bytes.data(), p.bytes.size());
}

void PlantText(std::vector<uint8_t> &img, const TextData &t) {
  // Images under 1.5 MiB are left without texts. Past this point the fixed offsets are written
  // unchecked, apart from what goes through Plant.
  if (img.size() < 0x180000) return;
  static const uint8_t engine[16] = {0x08, 0x0B, 0xDA, 0xA9, 0x00, 0x00, 0x5B, 0xAE,
                                     0x98, 0x09, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0xC9};
  memcpy(img.data() + kTextEngine, engine, sizeof engine);
  // The D6 and D7 handlers, a few bytes before their loaders.
  Put16(img, kTextEngine + 154, 0x0200);
  // Both words hold the low 16 bits of handlers in the bank at 0x140000, so $0240 stands for
  // 0x140240, the address the loop below fills.
  Put16(img, kTextEngine + 156, 0x0240);
  const uint8_t lead[3] = {0xC2, 0x30, 0xEA};
  for (auto [h, table] : {std::pair<uint32_t, uint32_t>{0x140200, kTextDict0}, {0x140240, kTextDict1}}) {
    memcpy(img.data() + h, lead, 3);
    // The table address is split inside the loader: the bank with $C0 set is byte 3, the low 16
    // bits are bytes 9 and 10. A reader can recover the table's place from these.
    const uint8_t ld[11] = {0xE2, 0x20, 0xA9, (uint8_t)(0xC0 | table >> 16), 0x48, 0xAB, 0xC2, 0x20, 0xB9,
                            (uint8_t)table, (uint8_t)(table >> 8)};
    memcpy(img.data() + h + 3, ld, sizeof ld);
  }
  // Only the low 16 bits of each entry's address are stored: 0x141200 becomes $1200. The order of
  // the vector is the index the texts use.
  for (size_t i = 0; i < t.dict0.size(); i++) Put16(img, kTextDict0 + 2 * (uint32_t)i, (uint16_t)t.dict0[i].at);
  for (size_t i = 0; i < t.dict1.size(); i++) Put16(img, kTextDict1 + 2 * (uint32_t)i, (uint16_t)t.dict1[i].at);
  // The menu engine: its code table at +21, code $10's handler at
  // table + 32, the loader with the PLY form.
  static const uint8_t menu[11] = {0x08, 0x8B, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0xC8, 0xC9, 0x12, 0xB0};
  memcpy(img.data() + kMenuEngine, menu, sizeof menu);
  Put16(img, kMenuEngine + 21, (uint16_t)kMenuCodeTable);
  // Handlers lie 16 bytes apart, so code $10 gets $2300 and its loader goes into the bank at
  // 0x140000 from 0x142302 on. Its 12 bytes end before the next handler at 0x142310.
  for (int c = 0; c < 18; c++) Put16(img, kMenuCodeTable + 2 * c, (uint16_t)(0x2200 + 0x10 * c));
  const uint32_t h = 0x140000 | 0x2200 + 0x10 * 0x10;
  // One byte longer than the dialogue loaders, which moves the table's low 16 bits to bytes 10 and
  // 11; the bank stays at byte 3.
  const uint8_t ld[12] = {0xE2, 0x20, 0xA9, (uint8_t)(0xC0 | kMenuDict >> 16), 0x48, 0xAB, 0xC2, 0x20, 0x7A, 0xB9,
                          (uint8_t)kMenuDict, (uint8_t)(kMenuDict >> 8)};
  memcpy(img.data() + h + 2, ld, sizeof ld);
  for (size_t i = 0; i < t.menu_dict.size(); i++) Put16(img, kMenuDict + 2 * (uint32_t)i, (uint16_t)t.menu_dict[i].at);
  for (const auto *list : {&t.dict0, &t.dict1, &t.dialogue, &t.tables, &t.menu_dict, &t.menus})
    for (const Planted &p : *list) Plant(img, p);
  // Site k belongs to menu k, so menu_sites must not be longer than menus and must keep their
  // order.
  for (size_t k = 0; k < t.menu_sites.size(); k++) {
    uint32_t at = t.menu_sites[k];
    // The filler differs from site to site, $31-$38 before the first and $41-$48 before the
    // second, so the surroundings tell the sites apart.
    for (uint32_t i = 1; i <= 8; i++) img[at - i] = (uint8_t)(0x30 + 16 * k + i);
    img[at] = 0x02, img[at + 1] = 0xBD;
    Put24(img, at + 2, HiRom(t.menus[k].at));
    for (uint32_t i = 5; i <= 10; i++) img[at + i] = (uint8_t)(0x90 + 16 * k + i);
  }
  // Dialogue sites: 8 bytes of context before, 6 after the operand.
  for (size_t k = 0; k < t.sites.size(); k++) {
    // The site names its text; the address is looked up so that the shift is already in it. An
    // unknown name would leave the target at 0.
    const TextData::Site &st = t.sites[k];
    uint32_t target = 0;
    for (const Planted &d : t.dialogue)
      if (d.name == st.text) target = d.at;
    uint32_t at = st.at, after = 0;
    for (uint32_t i = 1; i <= 8; i++) img[at - i] = (uint8_t)(0x30 + 8 * k + i);
    if (st.kind == 0x19) {
      // This form carries the full pointer, bank included, in its last three bytes.
      const uint8_t b[6] = {0x02, 0x19, 0x00, (uint8_t)target, (uint8_t)(target >> 8), (uint8_t)(0xC0 | target >> 16)};
      memcpy(img.data() + at, b, 6);
      after = 6;
    } else if (st.kind == 0xA0) {
      // Only the 16-bit address of the text is stored here. The last three bytes are the fixed
      // call target $C09000 and have nothing to do with the text.
      const uint8_t b[7] = {0xA0, (uint8_t)target, (uint8_t)(target >> 8), 0x22, 0x00, 0x90, 0xC0};
      memcpy(img.data() + at, b, 7);
      after = 7;
    } else {
      // The remaining kinds hold a 16-bit address straight after the kind byte, without a bank.
      const uint8_t b[4] = {0x02, st.kind, (uint8_t)target, (uint8_t)(target >> 8)};
      memcpy(img.data() + at, b, 4);
      after = 4;
    }
    // The filler starts where the operand ends, which is why each form above sets its own length.
    for (uint32_t i = 0; i < 6; i++) img[at + after + i] = (uint8_t)(0x60 + 6 * k + i);
  }
  for (const Planted &p : t.scenes) Plant(img, p);
  for (size_t n = 0; n < t.scene_titles.size(); n++) {
    // The word of scene n: its first record.
    uint32_t rec = n == 0 ? t.scenes[0].at : t.scenes[1].at;
    // The word points at the scene's first record, not at its title. Every scene after the first
    // would share the second record list, which is enough for the two titles DefaultText makes.
    Put16(img, kSceneTable + 2 * (uint32_t)n, (uint16_t)rec);
  }
  for (const Planted &p : t.sprite_strings) Plant(img, p);
  const uint32_t sh = t.shift;
  memcpy(img.data() + kSpriteTable + sh, t.sprite_table.data(), t.sprite_table.size());
  const uint32_t table = kSpriteTable + sh;
  // Table and loader both move with the shift, so the address in bytes 9, 13 and 14 has to be
  // taken from the shifted table.
  const uint8_t loader[15] = {0x08, 0xDA, 0xA2, 0x00, 0x00, 0xE2, 0x20, 0x8B, 0xA9, (uint8_t)(0xC0 | table >> 16),
                              0x48, 0xAB, 0xBD, (uint8_t)table, (uint8_t)(table >> 8)};
  memcpy(img.data() + kSpriteLoader + sh, loader, sizeof loader);
  for (size_t k = 0; k < t.q_sites.size(); k++) {
    uint32_t at = t.q_sites[k], s = t.q_strings[k].at;
    for (uint32_t i = 1; i <= 8; i++) img[at - i] = (uint8_t)(0x50 + 8 * k + i);
    // The string's 16-bit address starts one byte into the site; StructureFile reports that
    // position, not the site itself.
    const uint8_t b[6] = {0xA9, (uint8_t)s, (uint8_t)(s >> 8), 0x99, 0x26, 0x00};
    memcpy(img.data() + at, b, 6);
    Plant(img, t.q_strings[k]);
  }
  memcpy(img.data() + kFontRaw, t.font.data(), t.font.size());
  memcpy(img.data() + kFontStream, t.font_stream.data(), t.font_stream.size());
  // The pointer names the packed stream. The raw tiles lie in the image as well, but this pointer
  // does not lead to them.
  Put24(img, kFontPointer, HiRom(kFontStream));
}

}  // namespace

// Codes run in rows of 16 with 15 letters each, so the alphabet breaks after O and o: "Go" becomes
// $46 $8E, while P starts again at $60. Characters without a code are left out, so the result can
// be shorter than the input.
std::vector<uint8_t> Glyphs(const std::string &s) {
  std::vector<uint8_t> g;
  for (char c : s) {
    if (c >= '0' && c <= '9') g.push_back((uint8_t)(0x20 + c - '0'));
    else if (c >= 'A' && c <= 'O') g.push_back((uint8_t)(0x40 + c - 'A'));
    else if (c >= 'P' && c <= 'Z') g.push_back((uint8_t)(0x60 + c - 'P'));
    else if (c >= 'a' && c <= 'o') g.push_back((uint8_t)(0x80 + c - 'a'));
    else if (c >= 'p' && c <= 'z') g.push_back((uint8_t)(0xA0 + c - 'p'));
    else if (c == ' ') g.push_back(0xAC);
    else if (c == '.') g.push_back(0x2A);
    else if (c == ',') g.push_back(0x2B);
    else if (c == '!') g.push_back(0x4F);
    else if (c == '?') g.push_back(0x0D);
  }
  return g;
}

// Lays out one language's texts; any nonzero variant gives the second set. The shift moves
// dialogue, scenes, menus, sprite strings and code sites, while the dictionaries and the font keep
// their places.
TextData DefaultText(int variant) {
  const uint32_t sh = variant ? kEuShift : 0;
  struct Words {
    const char *hello, *in, *the, *place, *come, *name, *hero, *go, *end, *ok, *item, *title;
    const char *buy, *now, *potion, *sword, *gold;
    const char *forest, *gem, *key, *map, *save, *yes;
  };
  // The words are matched to the fields of Words by position, so a new field needs a word at the
  // same place in both rows.
  static const Words kWords[2] = {
      {"Hello ", "in ", "the ", "Vorn", " Come", "Name ", "ARLEN", "Go on", "The end", " ok", "Item",
       "Cave of Vorn", "Buy ", " now", "Potion", "Sword", "Gold", "Forest", "Gem", "Key", "Map", "Save?", "Yes"},
      {"Hola ", "en ", "el ", "Velk", " Ven", "Nombre ", "ARLEN", "Sigue", "El fin", " si", "Cosa",
       "Cueva de Velk", "Compra ", " ya", "Pocion", "Espada", "Oro", "Bosque", "Gema", "Llave", "Mapa", "Guardar?",
       "Si"},
  };
  const Words &w = kWords[variant ? 1 : 0];
  const std::vector<uint8_t> CA = {0xCA};
  TextData t;
  t.shift = sh;
  // D6 n stands for entry n of this dictionary and D7 n for entry n of dict1. The second entry
  // here uses the first, so an expansion has to nest: greeting's D6 01 D7 00 reads "in the Vorn".
  t.dict0 = {{"the", 0x141200, Cat({Glyphs(w.the), CA})},
             {"in_the", 0x141220, Cat({Glyphs(w.in), {0xD6, 0x00}, CA})}};
  t.dict1 = {{"place", 0x141240, Cat({Glyphs(w.place), CA})}};
  // Dialogue in bank $15 from $8000: a CD to a text whose address has bit
  // 15 set is written with bank $80 + its bank (the form the relocation
  // writes for a text that stays).
  const uint32_t greeting = 0x158000 + sh, naming = 0x158040 + sh, next = 0x158080 + sh, last = 0x1580C0 + sh;
  // The first six addresses are 0x40 apart, so a text over 64 bytes would have its end overwritten
  // by the next one planted.
  const uint32_t table = 0x158100 + sh, unk16 = 0x158140 + sh, title = 0x158180 + sh;
  std::vector<uint8_t> hero = Ascii(w.hero);
  // The texts chain to each other in different pointer forms: naming holds next as 80 80 95
  // (unshifted), next holds last as two bytes, and last holds the address of the table.
  t.dialogue = {
      {"greeting", greeting,
       Cat({Glyphs(w.hello), {0xD6, 0x01, 0xD7, 0x00}, Glyphs("."), {0xCB}, Glyphs(w.come), {0xCF, 0xC0}})},
      {"naming", naming,
       Cat({Glyphs(w.name), {0xD8}, hero, {0x00, 0xC1, 0x01, 0x02}, Glyphs("!"), {0xCD}, Le24(0x800000 | next), CA})},
      {"next", next, Cat({Glyphs(w.go), {0xD1}, Le16(last)})},
      {"last", last, Cat({Glyphs(w.end), {0xC5}, Le16(table), {0x00, 0x00}, Glyphs(w.ok), CA})},
      {"unk16", unk16, Cat({Glyphs(w.item), CA, {0x12, 0x34, 0x56, 0x78}})},
      {"title", title, Cat({{0xCC, 0x03}, Glyphs(w.title), CA})},
  };
  // The three words must stay in the order greeting, next, unk16, because StructureFile writes
  // those names out literally.
  t.tables = {{"table", table, Cat({Le16(greeting), Le16(next), Le16(unk16)})}};
  // Code sites naming greeting (COP $19), naming (LDY # then JSL), last
  // (COP $6B) and title (COP $BF); next and unk16 are reached through
  // references only.
  t.sites = {{"greeting", 0x19, kDialogueSites + sh},
             {"naming", 0xA0, kDialogueSites + 0x20 + sh},
             {"last", 0x6B, kDialogueSites + 0x40 + sh},
             {"title", 0xBF, kDialogueSites + 0x60 + sh}};
  // Scene 0's title is the "title" text; scene 1's is only in the scene
  // data. Records of 9 bytes (byte 6 nonzero) and 7 bytes (byte 6 zero).
  const uint32_t title1 = 0x1581A8 + sh;
  // The first list is 9 + 7 + 1 bytes long and starts 17 before the title, so its $FF end byte
  // sits directly in front of the title text. The second, 7 + 1 bytes, meets its own title in the
  // same way.
  t.scenes = {{"scene0", title - 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 0, 0xFF}},
              {"scene1", title1 - 8, {9, 8, 7, 6, 5, 4, 0, 0xFF}},
              {"title1", title1, Cat({{0xCC, 0x02}, Glyphs(w.forest), CA})}};
  t.scene_titles = {title, title1};
  // Sprite texts: glyph $40 and $41 have European strings, $42 has none.
  const char *sprite_words[3] = {w.gem, w.key, w.map};
  for (int k = 0; k < 3; k++) {
    uint32_t at = kSpriteTable + 0x100 + 0x10 * (uint32_t)k + sh;
    // In the second variant the third entry is filed under $44, which leaves glyph $42 without a
    // match there.
    uint8_t glyph = (uint8_t)(variant && k == 2 ? 0x44 : 0x40 + k);
    t.sprite_strings.push_back({sprite_words[k], at, Cat({Glyphs(sprite_words[k]), CA})});
    t.sprite_table.push_back(glyph);
    t.sprite_table.push_back((uint8_t)at);
    t.sprite_table.push_back((uint8_t)(at >> 8));
  }
  // A zero glyph ends the table after its three-byte entries, 10 bytes in all.
  t.sprite_table.push_back(0);
  const char *q_words[2] = {w.save, w.yes};
  for (int k = 0; k < 2; k++) {
    // Sites and strings are filled in step, because PlantText pairs them by index.
    t.q_sites.push_back(kQSites + 0x20 * (uint32_t)k + sh);
    t.q_strings.push_back({q_words[k], 0x15B100 + 0x10 * (uint32_t)k + sh, Cat({Glyphs(q_words[k]), CA})});
  }
  // Menu strings are plain ASCII ended by a zero, unlike the dialogue's glyph codes. The pair 10 n
  // in a menu picks entry n, so the first menu reads "Buy Potion now".
  t.menu_dict = {{"potion", 0x142500, Cat({Ascii(w.potion), {0x00}})},
                 {"sword", 0x142520, Cat({Ascii(w.sword), {0x00}})}};
  const uint32_t m0 = 0x148000 + sh, m1 = 0x148020 + sh, m2 = 0x148040 + sh;
  t.menus = {
      {"buy", m0, Cat({Ascii(w.buy), {0x10, 0x00}, Ascii(w.now), {0x00}})},
      {"status", m1, Cat({{0x0C, 0x40, 0x41, 0x42, 0x43, 0xFF}, Ascii("HP"), {0x02}, Le24(HiRom(m2)), {0x00}})},
      {"gold", m2, Cat({Ascii(w.gold), {0x04}, Le24(HiRom(0x148100 + sh)), Le16(5), {0x10, 0x01, 0x00}})},
  };
  // The code that draws the first two menus; gold is reached from status.
  for (int k = 0; k < 2; k++) t.menu_sites.push_back(kMenuSites + sh + 0x20 * (uint32_t)k);
  t.font = FontTiles(variant);
  // Packed from the same tiles that are stored raw, so unpacking the stream can be compared with
  // them.
  t.font_stream = LzPack(t.font.data(), t.font.size());
  return t;
}

// Writes one line per item, a letter followed by names and hexadecimal ROM offsets. The offsets
// come from the layout passed in, shift included, while those of the scene table, the font pointer
// and the free ranges are constants. Dictionaries, scene records and the code sites of dialogue
// and menus are not listed.
std::string StructureFile(const TextData &t) {
  std::string s = "# text structure of the synthetic image\n";
  char line[160];
  for (const Planted &p : t.dialogue) {
    snprintf(line, sizeof line, "S %s %s %X\n", p.name.c_str(), p.name == "unk16" ? "unk16" : "text", (unsigned)p.at);
    s += line;
  }
  for (const Planted &p : t.tables) {
    // The three names are fixed text and have to match the words DefaultText puts into the table.
    snprintf(line, sizeof line, "T %s %X greeting next unk16\n", p.name.c_str(), (unsigned)p.at);
    s += line;
  }
  snprintf(line, sizeof line, "E %X %d\nF %X\n", (unsigned)kSceneTable, kSceneCount, (unsigned)kFontPointer);
  s += line;
  snprintf(line, sizeof line, "N %X %X %X\n", (unsigned)kSpriteTable, (unsigned)kSpriteFree, (unsigned)kSpriteFreeEnd);
  s += line;
  for (uint32_t q : t.q_sites) {
    // One past the site, to skip the opcode and name the 16-bit operand.
    snprintf(line, sizeof line, "Q 0 %X\n", (unsigned)(q + 1));
    s += line;
  }
  snprintf(line, sizeof line, "Z %X %X\n", (unsigned)kQFree, (unsigned)kQFreeEnd);
  s += line;
  for (const Planted &p : t.menus) {
    snprintf(line, sizeof line, "A %s %X\n", p.name.c_str(), (unsigned)p.at);
    s += line;
  }
  return s;
}

// Appends one 8-byte record: frame, op, bank, a, b, with the words low byte first. Calls can be
// chained and need not come in frame order, because BuildImage sorts the records; within one frame
// the order of the calls is kept.
Script &Script::At(uint16_t frame, Op op, uint16_t a, uint16_t b, uint8_t bank) {
  const uint8_t rec[8] = {(uint8_t)frame, (uint8_t)(frame >> 8), op, bank,
                          (uint8_t)a,     (uint8_t)(a >> 8),     (uint8_t)b, (uint8_t)(b >> 8)};
  bytes.insert(bytes.end(), rec, rec + 8);
  return *this;
}

Script &Script::Pointer(uint16_t frame, uint32_t rom_offset, uint16_t cell) {
  // Splits the offset into a bank from $C0 up and a 16-bit address: 0x3C61A becomes $C3 and $C61A.
  return At(frame, kOpPtr, (uint16_t)rom_offset, cell, (uint8_t)(0xC0 + (rom_offset >> 16)));
}

Script &Script::RomWord(uint16_t frame, uint32_t rom_offset, uint16_t cell) {
  return At(frame, kOpRomWord, (uint16_t)rom_offset, cell, (uint8_t)(0xC0 + (rom_offset >> 16)));
}

// Song 5 lies at $D80A00, offset 0x180A00. Song 2 gives song 1's pointer, and song 10 lies apart
// because it has one block more than the others.
uint32_t SongPointer(int song) {
  if (song == 2) return SongPointer(1);  // two entries share one song
  if (song == 10) return kEightBlockSong;
  return 0xD80000 + 0x200u * (uint32_t)song;
}

void SlotPosition(int s, int *x, int *y) {
  *x = 136 + 28 * (s % 4);
  *y = 72 + 24 * (s / 4);
}

Script DefaultScript() {
  Script s;
  // The hero in play with a text box waiting; low HP, DP and strength.
  s.Word(kSceneRoomEdge, 0x09AA, 1).Byte(kSceneRoomEdge, 0x09ED, 0x20);
  s.Word(kSceneRoomEdge, 0x0ACA, 40).Word(kSceneRoomEdge, 0x0ACE, 5).Word(kSceneRoomEdge, 0x0AD6, 3);
  s.Word(kSceneRoomEdge, 0x0ADE, 1).Word(kSceneRoomEdge, 0x0AC4, 0xFFFF);
  s.Word(kSceneRoomEdge, 0x068A, 0).Word(kSceneRoomEdge, 0x0692, 0x0100);
  // Read one frame later than the words above are written; in an unpatched image the cell receives
  // $0100.
  s.RomWord(kSceneRoomEdge + 1, 0x3C61A, kRomCullCell);
  // Mid-room: camera and BG1 scroll $200 (the text stays put: the map wraps at 256).
  s.Word(kSceneMidRoom, 0x068A, 0x0200).Word(kSceneMidRoom, 0x0692, 0x0800);
  // The scroll register takes two writes, low byte first, which together give $200. Swapping the
  // calls would set a different scroll, and only a stable sort keeps them in this order.
  s.Ppu(kSceneMidRoom, 0x0D, 0x00).Ppu(kSceneMidRoom, 0x0D, 0x02);
  s.RomWord(kSceneMidRoom + 1, 0x3C61A, kRomCullCell);
  s.Ppu(kSceneMode7, 0x05, 0x07);
  s.Ppu(kSceneHud, 0x05, 0x00);
  s.At(kSceneHud, kOpVram, 0x7C00 + 43, 0x00EF).At(kSceneHud, kOpVram, 0x7C00 + 47, 0x001E);
  s.At(kSceneHud, kOpVram, 0x7C00 + 52, 0x00EF);
  // The inventory page: items 6, 6, 3 in slots 0-2, slot 0 equipped, icons shown.
  s.Word(kSceneInventory, 0x0644, 0x00FF);
  s.Byte(kSceneInventory, 0x0AB4, 6).Byte(kSceneInventory, 0x0AB5, 6).Byte(kSceneInventory, 0x0AB6, 3);
  s.Word(kSceneInventory, 0x0AC4, 0).Word(kSceneInventory, 0x0AC6, 6);
  for (int i = 0; i < 3; i++) {
    int x, y;
    SlotPosition(i, &x, &y);
    // Uses the same positions as the slot table BuildImage writes, moved 8 left and 16 up: slot 0
    // at (136, 72) puts its sprite at (128, 56).
    s.Sprite(kSceneInventory, (uint8_t)i, (uint8_t)(x - 8), (uint8_t)(y - 16));
  }
  s.Byte(kSceneStack255, 0x0B55, 255);
  // Emptying slot 0 leaves the item in slot 1 as the only 6.
  s.Byte(kSceneLastCopy, 0x0AB4, 0);
  // Screen brightness drops to 7 of 15 and returns to full when the inventory ends.
  s.Ppu(kSceneFade, 0x00, 0x07);
  s.Ppu(kSceneInventoryEnd, 0x00, 0x0F).Word(kSceneInventoryEnd, 0x0644, 0);
  // The text box closes; until the inventory's end Select does not open
  // the menu, from then on it does, with slot 1 equipped.
  s.Byte(kSceneNoMenu, 0x09ED, 0x00);
  s.Word(kSceneInventoryEnd, kMenuOkCell, 1);
  s.Word(kSceneInventoryEnd, 0x0AC4, 1);
  // Songs 5 and 3: the pointer (as the table holds it then) at $003E and
  // $0687, then the upload handshake on port 0.
  for (auto [at, song] : {std::pair<uint16_t, int>{kSceneSong5, kRunSong5}, {kSceneSong3, kRunSong3}}) {
    s.Byte(at, 0x06F2, (uint8_t)song);
    // Table entries are three bytes and songs count from 1, so song 5 is read at offset 12 of the
    // table. Reading through the table means that a changed entry shows up in both cells.
    s.Pointer(at, kSongTable + 3 * (song - 1), 0x003E).Pointer(at, kSongTable + 3 * (song - 1), 0x0687);
    s.Apu(at + 2, 0xFF).Apu(at + 3, 0xCC).Apu(at + 7, 0x01);
  }
  s.Apu(kSceneFadeOut, 0xF1);
  s.Apu(kSceneStop, 0xF0);
  // New Game+. The file screen loads the New Game+ byte (and the byte after
  // it) from save file 1's offset $154 in battery RAM ($30:6354).
  s.Word(kSceneFileScreen, 0x0D8C, 0).Word(kSceneFileScreen, 0x0642, 1).Word(kSceneFileScreen, 0x0644, 0x00FA);
  // Written with At because RomWord would add $C0 to the bank; $30 has to go into the record as it
  // is.
  s.At(kSceneFileScreen, kOpRomWord, 0x6354, 0x0B54, 0x30);
  s.Word(kSceneFileLeave, 0x0644, 0).Word(kSceneFileLeave, 0x0642, 0);
  s.Word(kSceneHpFull, 0x0ACA, 100).Word(kSceneHpFull, 0x0ACE, 100);
  // $0ACE falls from 100 to 90, 50 and 0, and one frame after reaching zero it is back at 40, so
  // the zero lasts a single frame.
  s.Word(kSceneHpLoss1, 0x0ACE, 90).Word(kSceneHpLoss2, 0x0ACE, 50).Word(kSceneHpZero, 0x0ACE, 0);
  s.Word(kSceneHpZero + 1, 0x0ACE, 40);
  s.Word(kSceneEnding, 0x0644, 0x00E5).Word(kSceneFinal, 0x0644, 0x00F0);
  // The bit stays set for two frames and is then cleared.
  s.Word(kSceneFinalButton, 0x0660, 0x0080).Word(kSceneFinalButton + 2, 0x0660, 0);
  return s;
}

std::vector<uint16_t> DefaultCells() {
  // These are 19 cells; BuildImage refuses more than 24.
  return {kTagCell, 0x0036, 0x068A, 0x0692, 0x1E00, kRomCullCell, 0x0644, 0x0AB4, 0x0AB6,
          0x0AC4,   0x0B55, 0x06F2, kPadCell, 0x0ACE, 0x0AD6, 0x0ADE, 0x09B2, 0x06F8, kPressCell};
}

Options DefaultOptions() {
  Options o;
  o.script = DefaultScript();
  o.cells = DefaultCells();
  return o;
}

// Adds up the whole image, so it has to run after the last change to the contents and before a
// copier header shifts the offsets. Images under 64 KiB have no header at this place and are left
// alone.
void FixChecksum(std::vector<uint8_t> &img) {
  if (img.size() < 0x10000) return;
  // With $FFFF and 0 in place the four bytes add 0x1FE, the same as any final pair: sum $1234 with
  // complement $EDCB also gives 0x1FE. The stored sum thus stays right once it is part of the
  // image.
  Put16(img, 0xFFDC, 0xFFFF);
  Put16(img, 0xFFDE, 0x0000);
  uint32_t sum = 0;
  for (uint8_t b : img) sum += b;
  Put16(img, 0xFFDE, (uint16_t)sum);
  Put16(img, 0xFFDC, (uint16_t)~sum);
}

// Returns an empty vector when the program is not exactly 128 KiB, the size is neither 2 nor 4
// MiB, or the script or cell list is too long. Space nothing is planted in stays $FF.
std::vector<uint8_t> BuildImage(const std::vector<uint8_t> &program, const Options &o) {
  if (program.size() != 0x20000 || (o.size != (2u << 20) && o.size != (4u << 20))) return {};
  if (o.script.bytes.size() > 0x10000 || o.cells.size() > 24) return {};
  std::vector<uint8_t> img(o.size, 0xFF);
  memcpy(img.data(), program.data(), program.size());
  // The size byte is a shift count on 1 KiB: 1024 << 11 is 2 MiB and 1024 << 12 is 4 MiB.
  img[0xFFD7] = o.size == (2u << 20) ? 0x0B : 0x0C;
  Put16(img, kTagOffset, o.tag);
  // The count comes first, the cell addresses follow from offset 2 on.
  Put16(img, kCellsOffset, (uint16_t)o.cells.size());
  for (size_t i = 0; i < o.cells.size(); i++) Put16(img, kCellsOffset + 2 + 2 * (uint32_t)i, o.cells[i]);
  // The program walks the records in frame order: sort them (stably, so
  // the records of one frame keep their order) and end the list.
  std::vector<std::array<uint8_t, 8>> recs(o.script.bytes.size() / 8);
  // Copies whole records only; a tail shorter than 8 bytes is dropped.
  memcpy(recs.data(), o.script.bytes.data(), recs.size() * 8);
  std::stable_sort(recs.begin(), recs.end(), [](const auto &a, const auto &b) {
    return (a[0] | a[1] << 8) < (b[0] | b[1] << 8);
  });
  // Frame $FFFF marks the end and sorts last, so a script that brings its own end record does not
  // get a second one.
  if (recs.empty() || recs.back()[0] != 0xFF || recs.back()[1] != 0xFF) recs.push_back({0xFF, 0xFF});
  // Checked again because the end record may be one too many: 8192 records fill the 64 KiB exactly
  // and pass the first check.
  if (recs.size() * 8 > 0x10000) return {};
  memcpy(img.data() + kScriptOffset, recs.data(), recs.size() * 8);
  for (const CullWord &w : kCullWords) Put16(img, w.offset, w.plain);
  for (int s = 0; s < 16; s++) {
    int x, y;
    SlotPosition(s, &x, &y);
    Put16(img, kSlotTable + 4 * s, (uint16_t)x);
    Put16(img, kSlotTable + 4 * s + 2, (uint16_t)y);
  }
  // Sets every third byte, 0, 3, 6 and so on, until kStoryFlagCount of them are 1; the rest of the
  // 256 are 0.
  for (int j = 0; j < 256; j++) img[kStoryFlags + j] = j % 3 == 0 && j / 3 < kStoryFlagCount ? 1 : 0;
  for (int k = 1; k <= 30; k++) {
    Put24(img, kSongTable + 3 * (k - 1), SongPointer(k));
    // Song 2 has no data of its own, and song 10 is planted below with eight blocks. The fill
    // value differs for each song, $28 for song 5, so the data shows which song it came from.
    if (k != 2 && k != 10) PlantSong(img, SongPointer(k), 7, (uint8_t)(k * 8));
  }
  PlantSong(img, kEightBlockSong, 8, 0x80);
  PlantSong(img, kExtraSong, 7, 0x90);
  // The scanned range: song 5 again (a second reference), the extra song,
  // song 10's eight-block data, a pointer past the image, and song 24,
  // whose track is never replaced.
  PlantReference(img, kScanFirst + 0x00, 0x05, 0, SongPointer(5));
  // References lie 16 bytes apart and take five, leaving $FF between them.
  PlantReference(img, kScanFirst + 0x10, 0x01, 0, kExtraSong);
  PlantReference(img, kScanFirst + 0x20, 0x07, 1, kEightBlockSong);
  PlantReference(img, kScanFirst + 0x30, 0x03, 2, kOutsidePointer);
  PlantReference(img, kScanFirst + 0x40, 0x1F, 0, SongPointer(24));
  if (o.text) PlantText(img, DefaultText(o.language ? 1 : 0));
  // Written even without texts, as 0 then. Otherwise it points at the third dialogue text, so the
  // order of that list matters here.
  Put24(img, kShowTextPointer, o.text && o.show_text ? HiRom(DefaultText(o.language ? 1 : 0).dialogue[2].at) : 0);
  if (o.language >= 1 && o.language <= 4) {
    static const char *kCodes[4] = {"SPN", "FRA", "GRM", "ITA"};
    std::string title = std::string("QUILLANE OF VELK ") + kCodes[o.language - 1];
    // The title comes to 20 characters; the byte after it keeps the program's value. Language 0
    // leaves the program's title untouched.
    memcpy(img.data() + 0xFFC0, title.data(), title.size());
  }
  FixChecksum(img);
  // Added after the checksum: the 512 bytes are not part of the sum, and they move every offset
  // used above.
  if (o.copier_header) img.insert(img.begin(), 512, 0);
  return img;
}

}  // namespace qovsynth
