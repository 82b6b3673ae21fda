/*
 * Locates the dialogue and menu text engines in a ROM image, turns their texts into token lists
 * and writes such lists back as bytes. RomInit comes first and fills the dictionary positions that
 * Decode needs; AsciiInit does the same for AsciiDecode and takes only the image and size from the
 * TextRom. Decoding replaces dictionary codes by the entries' tokens, so Encode and QovMenuEncode
 * write the expanded text. Encode also points references at the places chosen in a PackLayout. The
 * two decoders share one step counter per thread, which a call at depth 0 resets. The LZ expander
 * and the glyph conversions stand alone.
 */
#include "game/qov_text_codec.h"

#include <cstring>

// Row c - 0xC0 holds the byte counts of a code's two operands. D4 has {1, 2}, so it takes four
// bytes with its code byte. Decode, TokenSize and Encode all rely on these counts.
const uint8_t kTextArgs[27][2] = {
    {0, 0}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {2, 2}, {2, 2}, {1, 1}, {0, 0},  // C0-C8
    {1, 0}, {0, 0}, {0, 0}, {1, 0}, {3, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 0},  // C9-D1
    {1, 0}, {0, 0}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0},  // D2-DA
};

// Row c - 1 holds up to three operand sizes. Code 0x06 has {1, 1, 2} and takes five bytes in all;
// 0x0C has zeros because its run is handled separately.
const uint8_t kMenuArgs[17][3] = {
    {1, 1, 0}, {3, 0, 0}, {1, 0, 0}, {3, 2, 0}, {1, 2, 0}, {1, 1, 2}, {2, 0, 0}, {1, 2, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0},
};

// The accented capitals share the glyphs of the plain ones: \xC3\x89 gives 0x44, the same as E.
// QovGlyphsToText therefore returns them without the accent.
const EuGlyph kEuGlyphs[14] = {
    {"\xC3\xA9", 0x01}, {"\xC3\xA1", 0x02}, {"\xC3\xAD", 0x03}, {"\xC3\xB3", 0x04}, {"\xC3\xBA", 0x05},
    {"\xC3\xB1", 0x06}, {"\xC3\xBC", 0x07}, {"\xC2\xBF", 0x08}, {"\xC2\xA1", 0x09}, {"\xC3\x89", 0x44},
    {"\xC3\x81", 0x40}, {"\xC3\x8D", 0x48}, {"\xC3\x93", 0x4E}, {"\xC3\x9A", 0x65},
};

namespace {
constexpr AsciiGlyph G(char c, int g) { return {c, (uint8_t)g}; }
}  // namespace

const AsciiGlyph kGlyphs[76] = {
    G('0', 0x20), G('1', 0x21), G('2', 0x22), G('3', 0x23), G('4', 0x24), G('5', 0x25), G('6', 0x26),
    G('7', 0x27), G('8', 0x28), G('9', 0x29), G('.', 0x2A), G(',', 0x2B), G('"', 0x2D), G(':', 0x2F),
    G('A', 0x40), G('B', 0x41), G('C', 0x42), G('D', 0x43), G('E', 0x44), G('F', 0x45), G('G', 0x46),
    G('H', 0x47), G('I', 0x48), G('J', 0x49), G('K', 0x4A), G('L', 0x4B), G('M', 0x4C), G('N', 0x4D),
    G('O', 0x4E), G('!', 0x4F), G('P', 0x60), G('Q', 0x61), G('R', 0x62), G('S', 0x63), G('T', 0x64),
    G('U', 0x65), G('V', 0x66), G('W', 0x67), G('X', 0x68), G('Y', 0x69), G('Z', 0x6A), G('/', 0x6B),
    G('*', 0x6C), G('-', 0x6D), G('(', 0x6E), G(')', 0x6F), G('a', 0x80), G('b', 0x81), G('c', 0x82),
    G('d', 0x83), G('e', 0x84), G('f', 0x85), G('g', 0x86), G('h', 0x87), G('i', 0x88), G('j', 0x89),
    G('k', 0x8A), G('l', 0x8B), G('m', 0x8C), G('n', 0x8D), G('o', 0x8E), G(';', 0x8F), G('p', 0xA0),
    G('q', 0xA1), G('r', 0xA2), G('s', 0xA3), G('t', 0xA4), G('u', 0xA5), G('v', 0xA6), G('w', 0xA7),
    G('x', 0xA8), G('y', 0xA9), G('z', 0xAA), G(' ', 0xAC), G('?', 0x0D), G('\'', 0x0E),
};

namespace {

const uint8_t kEngineSig[16] = {0x08, 0x0B, 0xDA, 0xA9, 0x00, 0x00, 0x5B, 0xAE,
                                0x98, 0x09, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0xC9};
const uint8_t kMenuEngineSig[11] = {0x08, 0x8B, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0xC8, 0xC9, 0x12, 0xB0};

// Dictionary nesting that Decode still expands. At this depth a D6 or D7 is kept as an ordinary
// token instead.
constexpr int kMaxDepth = 4;
constexpr uint32_t kTextWindow = 4096;
constexpr int kMenuMaxDepth = 3;
constexpr uint32_t kMenuWindow = 512;
// Equals the size of TextToken::str; a larger value would let both decoders write past that array.
constexpr int kRunMax = 24;
// Dictionary entries may pull in entries again: a hostile image can make
// one text expand without end. A text that yields more tokens than a page
// holds, or that takes more than this many reads, fails.
constexpr size_t kMaxTokens = 32768;
constexpr uint32_t kMaxSteps = 1u << 20;
// Counts reads across a whole recursive decode, so nested entries draw on the same budget as the
// text that calls them.
thread_local uint32_t t_steps;

// The 16-bit word at pos; false when either byte lies past the end.
bool Word(const uint8_t *img, uint64_t size, uint64_t pos, uint32_t *v) {
  if (pos + 2 > size) return false;
  *v = (uint32_t)img[pos] | (uint32_t)img[pos + 1] << 8;
  return true;
}

// Little-endian operand of n bytes (0-3).
bool Operand(const uint8_t *img, uint64_t size, uint64_t pos, int n, uint32_t *v) {
  if (pos + (uint64_t)n > size) return false;
  uint32_t x = 0;
  for (int i = 0; i < n; i++) x |= (uint32_t)img[pos + i] << (8 * i);
  *v = x;
  return true;
}

// The dictionary loader: E2 20 A9 bk 48 AB C2 20 [7A] B9 lo hi, searched at
// the 40 offsets from h. 0 when absent.
uint32_t FindLoader(const uint8_t *img, uint64_t size, uint64_t h, bool allow_ply) {
  static const uint8_t head[8] = {0xE2, 0x20, 0xA9, 0x00, 0x48, 0xAB, 0xC2, 0x20};
  for (uint64_t p = h; p < h + 40 && p + 11 <= size; p++) {
    bool ok = true;
    // Byte 3 is the bank operand and differs from loader to loader, so it is not compared.
    for (int k = 0; k < 8 && ok; k++) ok = k == 3 || img[p + k] == head[k];
    if (!ok) continue;
    uint64_t q = p + 8;
    if (img[q] == 0xB9) {
    } else if (allow_ply && img[q] == 0x7A && q + 4 <= size && img[q + 1] == 0xB9) {
      q++;
    } else {
      continue;
    }
    // Bank and address become an image offset: bank C5 with operand bytes 34 12 gives 0x051234.
    // The mask drops the top two bank bits.
    return (uint32_t)(img[p + 3] & 0x3F) << 16 | (uint32_t)img[q + 2] << 8 | img[q + 1];
  }
  return 0;
}

uint32_t ArgBytes(const TextToken &k) {
  if (k.code < 0xC0 || k.code > 0xDA) return 0;
  return kTextArgs[k.code - 0xC0][0] + kTextArgs[k.code - 0xC0][1];
}

uint32_t TokenSize(const TextToken &k) {
  if (k.kind == kTokMarker) return 0;
  if (k.kind == kTokGlyph) return 1;
  // The code byte, the string and its closing zero.
  if (k.code == 0xD8) return 2u + k.len;
  return 1 + ArgBytes(k);
}

// Encoded size of the tokens before the list's marker; 0 without one.
uint32_t SizeBeforeMarker(const TokenList &l) {
  uint32_t n = 0;
  for (const TextToken &k : l.t) {
    if (k.kind == kTokMarker) return n;
    n += TokenSize(k);
  }
  return 0;
}

// Gives nullptr for an index out of range, for a text without a record and for a record that has
// no place yet.
const TextRecord *PlacedRecord(const PackLayout &lay, int s) {
  if (s < 0 || (size_t)s >= lay.texts.size()) return nullptr;
  int r = lay.texts[s].record;
  if (r < 0 || (size_t)r >= lay.records.size() || !lay.records[r].placed) return nullptr;
  return &lay.records[r];
}

}  // namespace

uint32_t QovTextSizeBeforeMarker(const TokenList &l) { return SizeBeforeMarker(l); }

// The terminators C0, CA and D1, the dictionary codes D6 and D7 and the inline string D8 are among
// the codes left out.
bool QovTextInSignature(uint8_t c) {
  switch (c) {
    case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9:
    case 0xCC: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD9: case 0xDA:
      return true;
    default:
      return false;
  }
}

// Codes beyond the 64 bytes of sig are dropped, so lists that differ only after that have equal
// signatures.
void QovTextSignature(TokenList &l) {
  l.sig_len = 0;
  for (const TextToken &k : l.t)
    if (k.kind == kTokCode && QovTextInSignature(k.code) && l.sig_len < sizeof l.sig) l.sig[l.sig_len++] = k.code;
}

size_t BrannocExpand(const uint8_t *rom, uint64_t rom_size, uint64_t pos, uint8_t *out, size_t cap,
                     size_t *consumed) {
  if (consumed) *consumed = 0;
  if (!rom || pos >= rom_size || rom_size - pos < 2) return 0;
  size_t s = (size_t)rom[pos] | (size_t)rom[pos + 1] << 8;
  // The stream's first word is its expanded size. Checking it against cap here is what keeps the
  // writes to out in bounds.
  if (s > cap) return 0;
  if (s == 0) {
    if (consumed) *consumed = 2;
    return 0;
  }
  uint8_t win[256];
  // Copies may refer to window bytes that were never written, so the initial fill of 0x20 and the
  // start position 0xEF are part of the format.
  memset(win, 0x20, sizeof win);
  unsigned w = 0xEF;
  uint64_t byte = pos + 2;  // byte holding the next bit
  int bit = 7;
  // Kept apart from byte, which has already moved on when the last bit read was bit 0.
  uint64_t last = pos + 1;  // byte holding the last bit read
  // Reads n bits, highest bit first, and fails at the end of the ROM.
  auto read = [&](int n, unsigned *v) {
    unsigned x = 0;
    for (int i = 0; i < n; i++) {
      if (byte >= rom_size) return false;
      x = x << 1 | ((rom[byte] >> bit) & 1);
      last = byte;
      if (--bit < 0) {
        bit = 7;
        byte++;
      }
    }
    *v = x;
    return true;
  };
  size_t n = 0;
  while (n < s) {
    unsigned flag, v;
    if (!read(1, &flag)) return 0;
    if (flag) {
      if (!read(8, &v)) return 0;
      out[n++] = (uint8_t)v;
      win[w] = (uint8_t)v;
      w = (w + 1) & 0xFF;
    } else {
      unsigned p, k;
      if (!read(8, &p) || !read(4, &k)) return 0;
      // A 0 flag means a copy of 2 to 17 bytes from window position p. It goes byte by byte
      // because source and target may overlap: with p one behind w, the last byte is repeated.
      for (unsigned i = 0; i < k + 2; i++) {
        uint8_t b = win[p];
        // The final copy may run past s; the surplus goes only to the window.
        if (n < s) out[n++] = b;
        win[w] = b;
        p = (p + 1) & 0xFF;
        w = (w + 1) & 0xFF;
      }
    }
  }
  // Counts whole bytes from pos. One literal needs 9 bits, which touch two bytes after the size
  // word, so consumed is 4.
  if (consumed) *consumed = (size_t)(last - pos + 1);
  return s;
}

// Finds the engine by its signature, then reads two words at 154 and 156 bytes past it. They are
// addresses in the engine's bank, where the loaders of the D6 and D7 dictionaries are searched.
// Both must be found; engine may already be set when the result is 0, so callers must go by the
// return value.
int RomInit(TextRom *r, const uint8_t *image, uint64_t size) {
  *r = TextRom{};
  r->image = image;
  r->size = size;
  if (!image || size < sizeof kEngineSig) return 0;
  uint64_t i = 0;
  for (;; i++) {
    if (i + sizeof kEngineSig > size) return 0;
    if (memcmp(image + i, kEngineSig, sizeof kEngineSig) == 0) break;
  }
  r->engine = (uint32_t)i;
  uint32_t bank = (uint32_t)i & 0xFF0000;
  for (int k = 0; k < 2; k++) {
    uint32_t w;
    uint64_t h = Word(image, size, i + 154 + 2 * (uint64_t)k, &w) ? (bank | w) : bank;
    r->dict[k] = 0;
    if (h + 11 >= size) return 0;
    uint32_t t = FindLoader(image, size, h, false);
    if (!t) return 0;
    r->dict[k] = t;
  }
  return 1;
}

// Appends to the list without clearing it, which the recursion for dictionary entries depends on.
// A text succeeds only by reaching a terminator; the end of the image, the window or a limit gives
// 0.
int Decode(const TextRom &r, uint32_t start, TokenList *l, int depth, int32_t ref_pos) {
  const uint8_t *img = r.image;
  uint64_t pos = start;
  if (depth == 0) t_steps = 0;
  while (pos < r.size && pos - start < kTextWindow) {
    if (++t_steps > kMaxSteps || l->t.size() >= kMaxTokens) return 0;
    uint8_t c = img[pos];
    TextToken k;
    k.code = c;
    // Tokens from a dictionary entry carry the position of the outermost code that pulled them in,
    // not their own.
    k.src = depth == 0 ? (int32_t)pos : ref_pos;
    if (c <= 0xBF) {
      // Glyph bytes have bit 4 clear, as the values in kGlyphs do; a byte such as 0x35 fails the
      // text.
      if (c & 0x10) return 0;
      k.kind = kTokGlyph;
      l->Push(k);
      pos++;
      continue;
    }
    if (c > 0xDA) return 0;
    k.kind = kTokCode;
    if (c == 0xD8) {
      uint64_t q = pos + 1;
      while (q < r.size && img[q] != 0) {
        // Tested before the store, so the index stays at 23 or less; a string of exactly 24 bytes
        // is still accepted.
        if (q - pos > (uint64_t)kRunMax) return 0;
        k.str[q - pos - 1] = img[q];
        q++;
      }
      if (q >= r.size || q - pos - 1 > (uint64_t)kRunMax) return 0;
      k.len = (uint8_t)(q - pos - 1);
      l->Push(k);
      pos = q + 1;
      continue;
    }
    const uint8_t *a = kTextArgs[c - 0xC0];
    if (!Operand(img, r.size, pos + 1, a[0], &k.arg[0]) || !Operand(img, r.size, pos + 1 + a[0], a[1], &k.arg[1]))
      return 0;
    uint64_t next = pos + 1 + a[0] + a[1];
    if ((c == 0xD6 || c == 0xD7) && depth < kMaxDepth) {
      // The operand indexes a table of 16-bit addresses in the dictionary's own bank: D6 05 reads
      // the word at dict[0] + 10.
      uint32_t dict = r.dict[c - 0xD6];
      uint32_t w;
      if (!dict || !Word(img, r.size, (uint64_t)dict + 2 * (uint64_t)k.arg[0], &w)) return 0;
      size_t before = l->t.size();
      if (!Decode(r, (dict & 0xFF0000) | w, l, depth + 1, k.src)) return 0;
      // The CA that closes an entry ends only the entry. Left in the list, it would end the
      // surrounding text early once encoded.
      if (l->t.size() > before && l->t.back().kind == kTokCode && l->t.back().code == 0xCA) l->t.pop_back();
      pos = next;
      continue;
    }
    l->Push(k);
    if (QovTextIsTerminator(c)) {
      if (depth == 0) QovTextSignature(*l);
      return 1;
    }
    pos = next;
  }
  return 0;
}

uint32_t QovTextEncodedSize(const TokenList &l, bool unk16) {
  uint32_t n = 0;
  for (const TextToken &k : l.t) n += TokenSize(k);
  const TextToken *last = l.t.empty() ? nullptr : &l.t.back();
  // Encode appends CA to a list that does not end in a terminator, so that byte is counted here.
  // The two must agree, or the sizes no longer fit what is written.
  if (!last || last->kind != kTokCode || !QovTextIsTerminator(last->code)) n++;
  return n + (unk16 ? 4 : 0);
}

// With out null the same path runs and only counts. A result of -1 can come after some bytes were
// written, so the contents of out are then of no use.
long Encode(const PackLayout &lay, const TextRecord &rec, uint8_t *out) {
  long n = 0;
  auto put = [&](uint8_t b) {
    if (out) out[n] = b;
    n++;
  };
  auto put_le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) put((uint8_t)(v >> (8 * i)));
  };
  for (const TextToken &k : rec.tokens.t) {
    if (k.kind == kTokMarker) continue;
    if (k.kind == kTokGlyph) {
      put(k.code);
      continue;
    }
    if (k.code == 0xD8) {
      put(0xD8);
      for (int i = 0; i < k.len; i++) put(k.str[i]);
      put(0);
      continue;
    }
    if (k.code < 0xC0 || k.code > 0xDA) return -1;
    uint32_t a0 = k.arg[0];
    if (k.code == 0xC5) {
      if (k.ref < 0 || (size_t)k.ref >= lay.tables.size()) return -1;
      const TablePlace &t = lay.tables[k.ref];
      if (!t.placed || t.page != rec.page) return -1;
      // The table's entries are not written here, only checked: each one that is not empty must be
      // placed on the record's page.
      for (int e : t.entries) {
        if (e < 0) continue;  // an empty entry is written as 0
        const TextRecord *tr = PlacedRecord(lay, e);
        if (!tr || tr->page != rec.page) return -1;
      }
      a0 = t.offset + 0x8000;
    } else if (k.code == 0xCD || k.code == 0xD1) {
      const TextRecord *tr = PlacedRecord(lay, k.ref);
      if (tr) {
        // D1 has a two-byte operand and cannot name another bank, so its target must share the
        // page. CD has three bytes and may cross pages.
        if (k.code == 0xD1 && tr->page != rec.page) return -1;
        a0 = tr->offset + 0x8000 + (k.second ? SizeBeforeMarker(tr->tokens) : 0);
        // For page 2 and offset 0x1234, a0 is 0x9234 and becomes 0xA29234, written as 34 92 A2.
        if (k.code == 0xCD) a0 = (a0 & 0xFFFF) | (uint32_t)(0xA0 + tr->page) << 16;
      } else if (k.code == 0xD1) {
        // A CD whose target has no placed record falls back to the target's address in the US
        // image; with a negative ref it keeps the decoded operand.
        return -1;
      } else if (k.ref >= 0 && (size_t)k.ref < lay.texts.size()) {
        const TextEntryPlace &e = lay.texts[k.ref];
        uint32_t a = e.address + (k.second ? e.second : 0);
        // Turns an image offset into a bus address: 0x059234 becomes 0x859234, and 0x051234
        // becomes 0xC51234 because its low half lies below 0x8000.
        a0 = (a & 0x8000) ? (a | 0x800000) : (a | 0xC00000);
      } else if (k.ref >= 0) {
        return -1;
      }
    }
    const uint8_t *a = kTextArgs[k.code - 0xC0];
    put(k.code);
    put_le(a0, a[0]);
    put_le(k.arg[1], a[1]);
  }
  const TextToken *last = rec.tokens.t.empty() ? nullptr : &rec.tokens.t.back();
  if (!last || last->kind != kTokCode || !QovTextIsTerminator(last->code)) put(0xCA);
  bool unk16 = rec.s >= 0 && (size_t)rec.s < lay.texts.size() && lay.texts[rec.s].unk16;
  // The four data bytes come after the terminator, matching the 4 that QovTextEncodedSize adds.
  if (unk16)
    for (uint8_t b : rec.saved) put(b);
  return n;
}

int AsciiInit(MenuRom *m, const TextRom &src) {
  *m = MenuRom{};
  m->image = src.image;
  m->size = src.size;
  const uint8_t *img = src.image;
  uint64_t size = src.size;
  if (!img) return 0;
  uint64_t a = 0;
  while (a + sizeof kMenuEngineSig < size && memcmp(img + a, kMenuEngineSig, sizeof kMenuEngineSig) != 0) a++;
  if (a + sizeof kMenuEngineSig >= size || a == 0) return 0;
  m->engine = (uint32_t)a;
  uint32_t bank = (uint32_t)a & 0xFF0000;
  uint32_t w;
  // The word 21 bytes past the signature is the address of a table in the same bank. Its word at
  // offset 32 leads to the code where the dictionary loader is searched.
  if (!Word(img, size, a + 21, &w)) return 0;
  uint32_t table = bank | w;
  uint64_t h = Word(img, size, (uint64_t)table + 32, &w) ? (bank | w) : bank;
  if (h + 12 >= size) return 0;
  // Here the loader may have the extra 0x7A byte before B9, which RomInit does not allow.
  m->dict = FindLoader(img, size, h, true);
  return m->dict != 0;
}

int AsciiDecode(const MenuRom &m, uint32_t start, TokenList *l, int depth) {
  const uint8_t *img = m.image;
  uint64_t pos = start;
  if (depth == 0) t_steps = 0;
  while (pos < m.size && pos - start < kMenuWindow) {
    if (++t_steps > kMaxSteps || l->t.size() >= kMaxTokens) return 0;
    uint8_t c = img[pos];
    // The closing zero is not stored as a token; QovMenuEncode adds it back. It also means that a
    // dictionary entry leaves no terminator to remove.
    if (c == 0) return 1;
    TextToken k;
    k.code = c;
    k.src = 0;
    if (c > 0x11) {
      k.kind = kTokGlyph;
      l->Push(k);
      pos++;
      continue;
    }
    k.kind = kTokCode;
    if (c == 0x0C) {
      uint64_t q = pos + 1;
      while (q < m.size && img[q] != 0xFF && q - pos - 1 < (uint64_t)kRunMax) {
        k.str[q - pos - 1] = img[q];
        q++;
      }
      // A run must close with 0xFF after at most 24 bytes, otherwise the text fails.
      if (q >= m.size || img[q] != 0xFF) return 0;
      k.len = (uint8_t)(q - pos - 1);
      l->Push(k);
      pos = q + 1;
      continue;
    }
    const uint8_t *a = kMenuArgs[c - 1];
    uint64_t p = pos + 1;
    for (int i = 0; i < 3; i++) {
      if (!Operand(img, m.size, p, a[i], &k.arg[i])) return 0;
      p += a[i];
    }
    if (c == 0x10 && depth < kMenuMaxDepth) {
      uint32_t w;
      if (!m.dict || !Word(img, m.size, (uint64_t)m.dict + 2 * (uint64_t)k.arg[0], &w)) return 0;
      uint32_t entry = (m.dict & 0xFF0000) | w;
      if (entry >= m.size) return 0;
      if (!AsciiDecode(m, entry, l, depth + 1)) return 0;
    } else {
      l->Push(k);
    }
    pos = p;
  }
  return 0;
}

// Starts at 1 for the closing zero. It must follow the same cases as QovMenuEncode, which has no
// capacity argument and relies on the caller to provide this many bytes.
uint32_t QovMenuEncodedSize(const TokenList &l) {
  uint32_t n = 1;
  for (const TextToken &k : l.t) {
    if (k.kind == kTokMarker) continue;
    if (k.kind == kTokGlyph) n++;
    else if (k.code == 0x0C) n += 2u + k.len;
    else if (k.code >= 1 && k.code <= 0x11) n += 1u + kMenuArgs[k.code - 1][0] + kMenuArgs[k.code - 1][1] + kMenuArgs[k.code - 1][2];
  }
  return n;
}

uint32_t QovMenuEncode(const TokenList &l, uint8_t *out) {
  uint32_t n = 0;
  for (const TextToken &k : l.t) {
    if (k.kind == kTokMarker) continue;
    if (k.kind == kTokGlyph) {
      out[n++] = k.code;
    } else if (k.code == 0x0C) {
      out[n++] = 0x0C;
      memcpy(out + n, k.str, k.len);
      n += k.len;
      out[n++] = 0xFF;
    } else if (k.code >= 1 && k.code <= 0x11) {
      out[n++] = k.code;
      for (int i = 0; i < 3; i++)
        for (int b = 0; b < kMenuArgs[k.code - 1][i]; b++) out[n++] = (uint8_t)(k.arg[i] >> (8 * b));
    }
  }
  out[n++] = 0;
  return n;
}

std::vector<uint8_t> QovTextToGlyphs(const std::string &s) {
  std::vector<uint8_t> g;
  for (size_t i = 0; i < s.size();) {
    bool hit = false;
    // The two-byte characters are tried first because kGlyphs compares single bytes. A match moves
    // i past the whole character.
    for (const EuGlyph &e : kEuGlyphs) {
      size_t n = strlen(e.utf8);
      if (s.compare(i, n, e.utf8) == 0) {
        g.push_back(e.glyph);
        i += n;
        hit = true;
        break;
      }
    }
    if (hit) continue;
    for (const AsciiGlyph &a : kGlyphs)
      if (a.c == s[i]) {
        g.push_back(a.glyph);
        break;
      }
    i++;
  }
  return g;
}

// Empty parts are kept: "A||B" gives three parts and an empty text gives one, so part numbers stay
// in step with the bars.
std::vector<std::vector<uint8_t>> QovTextParts(const std::string &s) {
  std::vector<std::vector<uint8_t>> parts;
  size_t from = 0;
  for (;;) {
    size_t bar = s.find('|', from);
    parts.push_back(QovTextToGlyphs(s.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return parts;
}

std::string QovGlyphsToText(const uint8_t *g, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    char c = '#';
    for (const AsciiGlyph &a : kGlyphs)
      if (a.glyph == g[i]) {
        c = a.c;
        break;
      }
    s += c;
  }
  return s;
}
