// The game's own text formats: the LZ stream its fonts are packed in, the
// dialogue text format (control codes $C0-$DA, two dictionaries), the menu
// text format (codes $01-$11, one dictionary), the code patterns that find
// both text engines in any release of the game, and plain text to dialogue
// glyphs for hand-made translations. Everything here is pure: it reads ROM
// images (no copier header) and token lists and writes caller buffers. Every
// read is bounded by the image: a read past its end fails the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One ROM image with the positions its dialogue engine uses.
struct TextRom {
  const uint8_t *image = nullptr;
  uint64_t size = 0;
  uint32_t engine = 0;      // 0: not found
  uint32_t dict[2] = {};    // tables of codes D6 and D7, 0: not found
};

// The same image with the positions of the menu engine.
struct MenuRom {
  const uint8_t *image = nullptr;
  uint64_t size = 0;
  uint32_t engine = 0;
  uint32_t dict = 0;
};

enum TextTokenKind : uint8_t { kTokGlyph = 0, kTokCode = 1, kTokMarker = 2 };

struct TextToken {
  uint8_t kind = kTokGlyph;
  uint8_t code = 0;
  uint32_t arg[3] = {};
  int32_t ref = -1;          // structure text (CD, D1) or pointer table (C5)
  uint8_t second = 0;        // the reference names the target's second part
  uint8_t len = 0;           // inline string of D8 / drawn run of menu $0C
  uint8_t str[24] = {};
  int32_t src = 0;           // image offset read from (0 for menu tokens)
};

struct TokenList {
  std::vector<TextToken> t;
  uint8_t sig[64] = {};
  uint8_t sig_len = 0;
  void Clear() {
    t.clear();
    sig_len = 0;
  }
  void Push(const TextToken &k) {
    if (t.size() == t.capacity()) t.reserve(t.capacity() < 64 ? 64 : t.capacity() * 2);
    t.push_back(k);
  }
};

// Argument byte counts of the dialogue codes $C0-$DA (D8 has none: its
// inline string follows).
extern const uint8_t kTextArgs[27][2];
// Argument byte counts of the menu codes $01-$11 ($0C: a drawn run).
extern const uint8_t kMenuArgs[17][3];

inline bool QovTextIsTerminator(uint8_t c) { return c == 0xC0 || c == 0xCA || c == 0xD1; }
inline bool QovTextIsReference(uint8_t c) { return c == 0xC5 || c == 0xCD || c == 0xD1; }
bool QovTextInSignature(uint8_t c);
// Recomputes the list's control-code signature from its tokens.
void QovTextSignature(TokenList &list);

// ---- the relocation layout the encoder writes against ----
struct TextEntryPlace {
  uint32_t address = 0;      // offset in the US image
  uint32_t second = 0;       // second-part offset from the address
  bool has_second = false;
  bool unk16 = false;        // 4 data bytes follow the text
  int record = -1;           // index into PackLayout::records, -1: none
};
struct TextRecord {
  int s = -1;
  TokenList tokens;
  int page = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool placed = false;
  bool enabled = true;
  uint8_t saved[4] = {};
};
struct TablePlace {
  uint32_t address = 0;
  std::vector<int> entries;  // S indices, -1: empty
  std::vector<uint8_t> plus_m;
  bool placed = false;
  int page = 0;
  uint32_t offset = 0;
};
struct PackLayout {
  std::vector<TextEntryPlace> texts;
  std::vector<TablePlace> tables;
  std::vector<TextRecord> records;
};

// ---- LZ ----
// Expands the stream at `pos` into out (capacity cap). Returns the bytes
// produced, 0 on failure (and for a stream of size 0, with consumed 2).
size_t BrannocExpand(const uint8_t *rom, uint64_t rom_size, uint64_t pos, uint8_t *out, size_t cap,
                     size_t *consumed);

// ---- dialogue ----
int RomInit(TextRom *r, const uint8_t *image, uint64_t size);
// Decodes the text at pos (callers pass depth 0). 1 when a terminator ended
// it; the tokens read before a failure stay in the list.
int Decode(const TextRom &r, uint32_t pos, TokenList *list, int depth, int32_t ref_pos);
// Encoded size of a token list (unk16: the 4 data bytes counted).
uint32_t QovTextEncodedSize(const TokenList &list, bool unk16);
// Encoded size of the tokens before the list's marker; 0 without one.
uint32_t QovTextSizeBeforeMarker(const TokenList &list);
// Bytes written (counted only with out == nullptr), -1 when the text
// cannot be written at its place.
long Encode(const PackLayout &layout, const TextRecord &rec, uint8_t *out);

// ---- menus ----
int AsciiInit(MenuRom *m, const TextRom &src);
int AsciiDecode(const MenuRom &m, uint32_t pos, TokenList *list, int depth);
uint32_t QovMenuEncodedSize(const TokenList &list);
// Writes the menu encoding (with its zero byte); returns its size.
uint32_t QovMenuEncode(const TokenList &list, uint8_t *out);

// ---- hand texts ----
struct EuGlyph {
  const char *utf8;
  uint8_t glyph;
};
struct AsciiGlyph {
  char c;
  uint8_t glyph;
};
extern const EuGlyph kEuGlyphs[14];
extern const AsciiGlyph kGlyphs[76];
// Plain UTF-8 text to glyphs; unknown bytes are dropped.
std::vector<uint8_t> QovTextToGlyphs(const std::string &text);
// The text's "|"-separated parts as glyphs.
std::vector<std::vector<uint8_t>> QovTextParts(const std::string &text);
// Glyphs back to text through kGlyphs alone ("#" for any other glyph).
std::string QovGlyphsToText(const uint8_t *g, size_t n);
