// The game's text codecs: the LZ expander against the test packer, the
// dialogue and menu decoders and encoders on small fixtures and on the
// synthetic image, and plain text to glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "game/qov_text_codec.h"
#include "game/qov_text_pack.h"
#include "tests/support/test_support.h"
#include "tools/qov_synth/qov_image.h"
#include "tools/qov_synth/qov_lz.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the US image anew on each call from the test program file and the default options, so a
// test may overwrite or cut the bytes it gets without touching what another test sees.
Bytes SynthImage() {
  qovsynth::Options o = qovsynth::DefaultOptions();
  return qovsynth::BuildImage(test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc"), o);
}

// ---- LZ ----

struct LzCase {
  const char *name;
  Bytes stream;
  size_t cap;
  Bytes want;     // empty: the call returns 0
  // Checked for an empty want too, where it tells an empty stream from a failed one: SizeZero
  // gives 2, the bytes of its size word, while the failures give 0.
  size_t consumed;
};

// Flag 0, window position $EF, count 0: a copy of two bytes from the
// spaces the window starts with.
const Bytes kTwoSpaces = {0x02, 0x00, 0x77, 0x80};

// A stream opens with its size, low byte first, then come bits from the top of each byte down. In
// kTwoSpaces the bytes 77 80 give 0 11101111 0000 and three bits of padding, so four bytes are
// consumed. In CopyCrossingTheEnd the literal lands at $EF and the copy starts there too: its
// second byte comes from $F0, which the copy itself has just filled, hence $41 three times.
std::vector<LzCase> LzCases() {
  return {
      {"CopyOfTheInitialWindow", kTwoSpaces, 16, {0x20, 0x20}, 4},
      {"SizeZero", {0x00, 0x00, 0xFF}, 16, {}, 2},
      // Literal 'A' (1 01000001), then a three-byte copy of it from $EF
      // (0 11101111 0001) of which only two bytes still fit in S = 3.
      {"CopyCrossingTheEnd", {0x03, 0x00, 0xA0, 0xBB, 0xC4}, 16, {0x41, 0x41, 0x41}, 5},
      {"CutOneByteShort", Bytes(kTwoSpaces.begin(), kTwoSpaces.end() - 1), 16, {}, 0},
      {"SizeOverCapacity", kTwoSpaces, 1, {}, 0},
      {"OneByteOnly", {0x02}, 16, {}, 0},
  };
}

// The parameterised cases run as Streams/LzExpand.Case/ plus the case name, apart from the plain
// TEST that shares the suite name. A filter of LzExpand.* picks up the plain one alone.
class LzExpand : public testing::TestWithParam<LzCase> {};

TEST_P(LzExpand, Case) {
  const LzCase &c = GetParam();
  // One byte more than the capacity handed over, so that the check behind the result has a byte to
  // look at even if the result fills the buffer. With an empty want that byte is out[0], so those
  // calls must leave the first output byte alone.
  Bytes out(c.cap + 1, 0xEE);
  size_t consumed = 99;
  size_t n = BrannocExpand(c.stream.data(), c.stream.size(), 0, out.data(), c.cap, &consumed);
  // Stops the test on a wrong count, because the next line takes n bytes from out and a larger n
  // could reach past its end.
  ASSERT_EQ(n, c.want.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + (long)n), c.want);
  EXPECT_EQ(consumed, c.consumed);
  EXPECT_EQ(out[c.want.size()], 0xEE) << "wrote past the result";
}

INSTANTIATE_TEST_SUITE_P(Streams, LzExpand, testing::ValuesIn(LzCases()),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(LzExpand, RoundTripsWithThePacker) {
  std::mt19937 rng(25);
  std::vector<Bytes> inputs = {qovsynth::DefaultText(0).font, qovsynth::DefaultText(1).font, Bytes(300, 0x20),
                               Bytes(1, 0x00)};
  Bytes noise(5000);
  for (auto &b : noise) b = (uint8_t)(rng() % 7);  // short alphabet: many overlapping copies
  inputs.push_back(noise);
  for (const Bytes &in : inputs) {
    Bytes s = qovsynth::LzPack(in.data(), in.size());
    // Starting at 100 instead of 0 shows that consumed counts from the start of the stream and not
    // of the image.
    Bytes at(100, 0x55);  // the stream sits inside a larger image
    at.insert(at.end(), s.begin(), s.end());
    at.resize(at.size() + 50, 0x55);
    Bytes out(in.size());
    size_t consumed = 0;
    ASSERT_EQ(BrannocExpand(at.data(), at.size(), 100, out.data(), out.size(), &consumed), in.size());
    EXPECT_EQ(out, in);
    EXPECT_EQ(consumed, s.size());
    // The same stream one byte short fails whole.
    EXPECT_EQ(BrannocExpand(s.data(), s.size() - 1, 0, out.data(), out.size(), &consumed), 0u);
  }
}

// ---- dialogue ----

// A small image with two dictionaries and texts placed by the cases.
struct Fixture {
  // rom.image points into this vector, so a Fixture must not be copied: the copy's rom would still
  // read the first one's bytes.
  Bytes img = Bytes(0x2000, 0xFF);
  TextRom rom;
  Fixture() {
    rom.image = img.data();
    rom.size = img.size();
    rom.dict[0] = 0x1000;
    rom.dict[1] = 0x1100;
  }
  // There is no bounds check: the caller sees to it that at + b.size() stays within img.
  void Put(uint32_t at, const Bytes &b) { memcpy(img.data() + at, b.data(), b.size()); }
  // Writes the entry's address into table d, low byte first, then the entry's bytes. The table
  // keeps 16 bits of the address, so an entry has to lie below $10000. The first table has room
  // for 128 entries before it runs into the second.
  void Entry(int d, int i, uint32_t at, const Bytes &b) {
    img[rom.dict[d] + 2 * i] = (uint8_t)at;
    img[rom.dict[d] + 2 * i + 1] = (uint8_t)(at >> 8);
    Put(at, b);
  }
  // Growing adds zeros, not the $FF of the constructor, and may move the buffer, so image and size
  // are set again. Shrinking below $1000 leaves the dictionary tables outside the image, which
  // suits texts without D6 or D7.
  void Resize(size_t n) {
    img.resize(n);
    rom.image = img.data();
    rom.size = n;
  }
};

// Keeps one byte for each token and drops arguments, string lengths and positions, so a D4 with
// its three argument bytes counts as a single byte in the expected lists.
Bytes Codes(const TokenList &l) {
  Bytes b;
  for (const TextToken &k : l.t) b.push_back(k.code);
  return b;
}

struct DecodeCase {
  const char *name;
  Bytes text;       // at $0100
  int ok;
  Bytes codes;      // codes of the tokens read (also on failure)
};

// ArgumentsAreSkipped fills the arguments with terminator bytes, so that a wrong argument length
// would end the text early: C5 takes four bytes (CA CA C0 C0), D4 takes three (01 CA CA), and the
// last CA ends the text. A failing case lists what was read up to the failing byte: in
// FailingEntryFailsTheText entry 1 gives $80, then stops at $1F.
std::vector<DecodeCase> DecodeCases() {
  // Two strings on either side of the limit: 24 bytes, $41 to $58, still decode, 25 do not. Since
  // the failing case expects no codes at all, a D8 token may join the list only once its string
  // has been read whole.
  Bytes d8_24 = {0xD8}, d8_25 = {0xD8};
  for (int i = 0; i < 24; i++) d8_24.push_back((uint8_t)(0x41 + i));
  for (int i = 0; i < 25; i++) d8_25.push_back((uint8_t)(0x41 + i));
  d8_24.insert(d8_24.end(), {0x00, 0xC0});
  d8_25.insert(d8_25.end(), {0x00, 0xC0});
  return {
      {"GlyphsAndTerminator", {0x0A, 0xAA, 0x40, 0xC0}, 1, {0x0A, 0xAA, 0x40, 0xC0}},
      {"ByteWithBitFourFails", {0x40, 0x1A, 0xC0}, 0, {0x40}},
      {"ByteAboveDAFails", {0x40, 0xDB, 0xC0}, 0, {0x40}},
      {"D1EndsTheText", {0x40, 0xD1, 0x00, 0x02, 0x41}, 1, {0x40, 0xD1}},
      {"ArgumentsAreSkipped", {0xC5, 0xCA, 0xCA, 0xC0, 0xC0, 0xD4, 0x01, 0xCA, 0xCA, 0xCA}, 1, {0xC5, 0xD4, 0xCA}},
      {"D8Of24Bytes", d8_24, 1, {0xD8, 0xC0}},
      {"D8Of25BytesFails", d8_25, 0, {}},
      {"DictionaryEntryLosesItsCA", {0x40, 0xD6, 0x00, 0x41, 0xCA}, 1, {0x40, 0x80, 0x81, 0x41, 0xCA}},
      {"EntryEndingInC0KeepsIt", {0xD7, 0x00, 0x41, 0xCA}, 1, {0x82, 0xC0, 0x41, 0xCA}},
      {"FailingEntryFailsTheText", {0x40, 0xD6, 0x01, 0xCA}, 0, {0x40, 0x80}},
  };
}

class DialogueDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(DialogueDecode, Case) {
  const DecodeCase &c = GetParam();
  Fixture f;
  // Three entries serve all cases: D6 00 is a plain word ending in CA, D6 01 holds $1F, which
  // fails, and D7 00 ends in C0, which is passed on as a token of the text.
  f.Entry(0, 0, 0x1200, {0x80, 0x81, 0xCA});
  f.Entry(0, 1, 0x1210, {0x80, 0x1F, 0xCA});
  f.Entry(1, 0, 0x1220, {0x82, 0xC0});
  f.Put(0x100, c.text);
  TokenList l;
  EXPECT_EQ(Decode(f.rom, 0x100, &l, 0, 0), c.ok);
  EXPECT_EQ(Codes(l), c.codes);
}

INSTANTIATE_TEST_SUITE_P(Texts, DialogueDecode, testing::ValuesIn(DecodeCases()),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(DialogueDecode, ArgumentsAndSourcePositions) {
  Fixture f;
  f.Entry(0, 2, 0x1200, {0x80, 0xCA});
  // In the image: $40 at $100, D4 at $101 with a byte and a word, D6 02 at $105, CD at $107 with a
  // three-byte address, CA at $10B. Words and addresses come low byte first, so 34 12 reads as
  // $1234 and 56 34 D2 as $D23456. Five tokens result, since D6 02 gives way to the entry's $80.
  f.Put(0x100, {0x40, 0xD4, 0x07, 0x34, 0x12, 0xD6, 0x02, 0xCD, 0x56, 0x34, 0xD2, 0xCA});
  TokenList l;
  ASSERT_EQ(Decode(f.rom, 0x100, &l, 0, 0), 1);
  ASSERT_EQ(l.t.size(), 5u);
  EXPECT_EQ(l.t[1].arg[0], 0x07u);
  EXPECT_EQ(l.t[1].arg[1], 0x1234u);
  EXPECT_EQ(l.t[1].src, 0x101);
  EXPECT_EQ(l.t[2].code, 0x80);
  EXPECT_EQ(l.t[2].src, 0x105) << "a dictionary token carries the position of its D6";
  EXPECT_EQ(l.t[3].arg[0], 0xD23456u);
  EXPECT_EQ(l.t[3].src, 0x107);
  EXPECT_EQ(l.t[0].ref, -1);
  // D4 belongs to the signature, CD and CA do not.
  ASSERT_EQ(l.sig_len, 1);
  EXPECT_EQ(l.sig[0], 0xD4);
}

TEST(DialogueDecode, NestedEntriesStopAtDepthFour) {
  Fixture f;
  // Entry k holds glyph k and D6 k+1: the text pulls in entries 0-3; the
  // D6 04 inside entry 3 (depth 4) stays a token.
  for (int k = 0; k < 5; k++) f.Entry(0, k, 0x1200 + 0x10 * k, {(uint8_t)(0x20 + k), 0xD6, (uint8_t)(k + 1), 0xCA});
  f.Put(0x100, {0xD6, 0x00, 0xC0});
  TokenList l;
  ASSERT_EQ(Decode(f.rom, 0x100, &l, 0, 0), 1);
  // The four CA bytes that end entries 0 to 3 are dropped; the C0 is the text's own.
  EXPECT_EQ(Codes(l), (Bytes{0x20, 0x21, 0x22, 0x23, 0xD6, 0xC0}));
  EXPECT_EQ(l.t[4].arg[0], 4u);
}

TEST(DialogueDecode, EndsOfTheImageAndOfTheWindow) {
  Fixture f;
  // Unterminated text running into the image's end.
  f.Resize(0x110);
  memset(f.img.data() + 0x100, 0x40, 0x10);
  TokenList l;
  EXPECT_EQ(Decode(f.rom, 0x100, &l, 0, 0), 0);
  // A code whose argument lies past the end.
  f.img[0x10F] = 0xCD;
  // A failed call leaves the tokens it has read in the list, so the list is emptied before it is
  // used again.
  l.Clear();
  // Reads $40 from $10C to $10E and then CD in the last byte, with all three argument bytes
  // outside.
  EXPECT_EQ(Decode(f.rom, 0x10C, &l, 0, 0), 0);
  // A D8 string reaching the end.
  f.img[0x10C] = 0xD8;
  l.Clear();
  // The string runs through $10D to $10F without a zero, so it is the end of the image that stops
  // it, well before the limit of 24 bytes.
  EXPECT_EQ(Decode(f.rom, 0x10C, &l, 0, 0), 0);
  // 4096 glyphs before the terminator: past the window.
  Fixture g;
  g.Resize(0x3000);
  memset(g.img.data() + 0x100, 0x40, 4096);
  // The text starts at $100, so this terminator is byte 4097 and comes too late. One byte earlier,
  // below, it is byte 4096 and the text decodes to 4096 tokens, the terminator among them.
  g.img[0x100 + 4096] = 0xC0;
  l.Clear();
  EXPECT_EQ(Decode(g.rom, 0x100, &l, 0, 0), 0);
  g.img[0x100 + 4095] = 0xC0;
  l.Clear();
  EXPECT_EQ(Decode(g.rom, 0x100, &l, 0, 0), 1);
  EXPECT_EQ(l.t.size(), 4096u);
  // A start past the end.
  l.Clear();
  EXPECT_EQ(Decode(g.rom, 0x4000, &l, 0, 0), 0);
  // A dictionary whose entry word lies past the end.
  g.rom.dict[0] = (uint32_t)g.img.size() - 1;
  // An entry word takes two bytes: with the table at the last byte of the image the low half is
  // inside and the high half is not. Moved back by one, below, the word just fits.
  g.Put(0x100, {0xD6, 0x00, 0xC0});
  l.Clear();
  EXPECT_EQ(Decode(g.rom, 0x100, &l, 0, 0), 0);
  g.rom.dict[0] = (uint32_t)g.img.size() - 2;
  g.img[g.img.size() - 2] = 0x00, g.img[g.img.size() - 1] = 0x01;  // entry 0 is the text itself
  l.Clear();
  ASSERT_EQ(Decode(g.rom, 0x100, &l, 0, 0), 1) << "a self-referencing entry ends at depth four";
  // The text is read five times, at depths zero to four, and each reading ends in its own C0. Only
  // the innermost keeps its D6 as a token, since an entry at depth four opens no further one.
  EXPECT_EQ(Codes(l), (Bytes{0xD6, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0}));
}

// Entries that pull in entries a thousand times each: the text fails
// instead of taking a billion reads, with or without tokens to show.
TEST(DialogueDecode, ExpansionBombFails) {
  for (bool leaf_tokens : {false, true}) {
    Fixture f;
    f.Resize(0x10000);
    for (int k = 0; k < 3; k++) {
      Bytes e;
      // An entry is 1000 D6 codes and a CA, 2001 bytes, which is within the 4096-byte window, and
      // the chain ends at depth four. Neither limit stops the text, so the decoder has to count
      // its work over all entries together: entry 3 alone would be read 1000 x 1000 x 1000 times.
      for (int i = 0; i < 1000; i++) e.insert(e.end(), {0xD6, (uint8_t)(k + 1)});
      e.push_back(0xCA);
      f.Entry(0, k, 0x2000 + 0x1000 * (uint32_t)k, e);
    }
    f.Entry(0, 3, 0x5000, leaf_tokens ? Bytes{0x40, 0xCA} : Bytes{0xCA});
    f.Put(0x100, {0xD6, 0x00, 0xC0});
    TokenList l;
    EXPECT_EQ(Decode(f.rom, 0x100, &l, 0, 0), 0) << leaf_tokens;
    // The counters start again with the next text.
    f.Put(0x180, {0x40, 0xC0});
    l.Clear();
    EXPECT_EQ(Decode(f.rom, 0x180, &l, 0, 0), 1);
  }
}

// ---- encoding ----

TextToken Glyph(uint8_t g) {
  TextToken k;
  k.kind = kTokGlyph;
  k.code = g;
  return k;
}
// ref is an index, into the layout's texts for CD and D1 and into its tables for C5; -1 means
// none. second aims a CD at the part behind the target's marker. With a ref set, the address is
// worked out from the layout and a0 does not reach the output.
TextToken Code(uint8_t c, uint32_t a0 = 0, uint32_t a1 = 0, int ref = -1, bool second = false) {
  TextToken k;
  k.kind = kTokCode;
  k.code = c;
  k.arg[0] = a0;
  k.arg[1] = a1;
  k.ref = ref;
  k.second = second;
  return k;
}
// A marker takes no bytes in the output. It splits a text into two parts, the second of which
// starts at the byte that follows it.
TextToken Marker() {
  TextToken k;
  k.kind = kTokMarker;
  return k;
}

// S 0 is encoded; S 1 is placed on page 2 at $0100 with a marker after two
// glyphs; S 2 is not placed (US address $158040); S 3 not placed at
// $150040; T 0 on page 0 at $0200 names S 0; T 1 names S 1.
struct Layout {
  PackLayout lay;
  Layout() {
    // The last value of each entry is the index of its record, -1 for a text that has none. Enc
    // rewrites record 0, so S 0 stands for the text being encoded and the others serve as its
    // targets.
    lay.texts = {{0x150000, 0, false, false, 0}, {0x150100, 2, true, false, 1}, {0x158040, 3, true, false, -1},
                 {0x150040, 0, false, false, -1}};
    TextRecord r0;
    r0.s = 0;
    r0.placed = true;
    TextRecord r1;
    r1.s = 1;
    r1.placed = true;
    r1.page = 2;
    r1.offset = 0x0100;
    // Two glyph bytes stand before the marker, so the second part begins at offset $0102, which
    // CDToSecondPart expects as 02 81, with bit 15 set.
    r1.tokens.t = {Glyph(0x40), Glyph(0x41), Marker(), Glyph(0x42), Code(0xCA)};
    lay.records = {r0, r1};
    // Both tables are on page 0. Table 1 names S 1, which is on page 2, and serves the case where
    // the table is in reach of the text but the table's own target is not. The -1 in table 0 names
    // no text and does not hinder encoding.
    lay.tables = {{0x150200, {0, -1}, {0, 0}, true, 0, 0x0200}, {0x150210, {1}, {0}, true, 0, 0x0210}};
  }
  // Encodes toks as S 0, first with a null buffer to get the size and then into a buffer of just
  // that size. Both passes and QovTextEncodedSize have to agree, so a change to what a token
  // writes must reach the size function too. On failure out is left empty and the negative result
  // is returned.
  long Enc(std::vector<TextToken> toks, Bytes *out, int page = 0, bool unk16 = false) {
    TextRecord &r = lay.records[0];
    r.tokens.t = std::move(toks);
    r.page = page;
    lay.texts[0].unk16 = unk16;
    r.saved[0] = 0x11, r.saved[1] = 0x22, r.saved[2] = 0x33, r.saved[3] = 0x44;
    long n = Encode(lay, r, nullptr);
    out->assign(n > 0 ? (size_t)n : 0, 0);
    long m = n > 0 ? Encode(lay, r, out->data()) : n;
    EXPECT_EQ(m, n) << "counting and writing disagree";
    if (n >= 0) EXPECT_EQ((uint32_t)n, QovTextEncodedSize(r.tokens, unk16));
    return n;
  }
};

struct EncodeCase {
  const char *name;
  std::vector<TextToken> toks;
  // Page of the text being encoded. D1 and C5 write two address bytes and no bank, so their
  // targets have to be on this same page; CD writes the bank as well and can leave it.
  int page;
  bool unk16;
  Bytes want;  // empty: the text cannot be written
};

// A placed text is addressed from $8000 up in bank $A0 plus its page, so S 1 at offset $0100 of
// page 2 becomes 00 81 A2. An unplaced target keeps its US address with the bank changed: $158040
// has bit 15 set and is written as $95:8040, while $150040 is in the lower half, where banks $80
// to $BF do not map the ROM, and becomes $D5:0040. The second part of S 2 is three bytes on, at
// $95:8043, matching the 3 in its entry.
std::vector<EncodeCase> EncodeCases() {
  return {
      {"GlyphGetsCA", {Glyph(0x40)}, 0, false, {0x40, 0xCA}},
      {"EmptyTextIsCA", {}, 0, false, {0xCA}},
      {"D1EndNeedsNoCA", {Glyph(0x40), Code(0xD1, 0x1234, 0, 1)}, 2, false, {0x40, 0xD1, 0x00, 0x81}},
      {"D1ToAnotherPageFails", {Code(0xD1, 0x1234, 0, 1)}, 0, false, {}},
      {"D1WithoutReferenceFails", {Code(0xD1, 0x1234)}, 0, false, {}},
      {"D1ToUnplacedFails", {Code(0xD1, 0x1234, 0, 2)}, 0, false, {}},
      {"CDToPlacedTextOnPage2", {Code(0xCD, 0xC00000, 0, 1)}, 0, false, {0xCD, 0x00, 0x81, 0xA2, 0xCA}},
      {"CDToSecondPart", {Code(0xCD, 0, 0, 1, true)}, 0, false, {0xCD, 0x02, 0x81, 0xA2, 0xCA}},
      {"CDToUnplacedHighHalf", {Code(0xCD, 0, 0, 2)}, 0, false, {0xCD, 0x40, 0x80, 0x95, 0xCA}},
      {"CDToUnplacedSecondPart", {Code(0xCD, 0, 0, 2, true)}, 0, false, {0xCD, 0x43, 0x80, 0x95, 0xCA}},
      {"CDToUnplacedLowHalf", {Code(0xCD, 0, 0, 3)}, 0, false, {0xCD, 0x40, 0x00, 0xD5, 0xCA}},
      {"CDWithoutReferenceKeepsItsArgument", {Code(0xCD, 0xC51234)}, 0, false, {0xCD, 0x34, 0x12, 0xC5, 0xCA}},
      {"C5TableOnThePage", {Code(0xC5, 0, 0x0201, 0), Code(0xC0)}, 0, false, {0xC5, 0x00, 0x82, 0x01, 0x02, 0xC0}},
      {"C5TableOnAnotherPageFails", {Code(0xC5, 0, 0, 0)}, 2, false, {}},
      {"C5EntryOnAnotherPageFails", {Code(0xC5, 0, 0, 1)}, 0, false, {}},
      {"C5WithoutReferenceFails", {Code(0xC5, 0x1234)}, 0, false, {}},
      {"D8AndMarker", {Marker(), Code(0xD8), Glyph(0x41)}, 0, false, {0xD8, 0x00, 0x41, 0xCA}},
      {"Unk16KeepsItsBytes", {Glyph(0x40), Code(0xCA)}, 0, true, {0x40, 0xCA, 0x11, 0x22, 0x33, 0x44}},
  };
}

class TextEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(TextEncode, Case) {
  const EncodeCase &c = GetParam();
  Layout L;
  Bytes out;
  long n = L.Enc(c.toks, &out, c.page, c.unk16);
  // An empty want is free to stand for failure, since even a text without tokens encodes to a CA.
  if (c.want.empty()) {
    EXPECT_EQ(n, -1);
  } else {
    EXPECT_EQ(out, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextEncode, testing::ValuesIn(EncodeCases()),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(TextEncode, D8StringBytesAreWritten) {
  Layout L;
  // Code() leaves the string empty, which D8AndMarker sees as D8 00, so this one is filled by
  // hand. The six bytes are the code, three characters, the zero that the encoder adds, and C0.
  TextToken d8 = Code(0xD8);
  d8.len = 3;
  memcpy(d8.str, "ABC", 3);
  Bytes out;
  ASSERT_EQ(L.Enc({d8, Code(0xC0)}, &out), 6);
  EXPECT_EQ(out, (Bytes{0xD8, 'A', 'B', 'C', 0x00, 0xC0}));
}

// ---- the synthetic image ----

TEST(SyntheticText, EnginesAndDictionariesAreFound) {
  Bytes img = SynthImage();
  ASSERT_FALSE(img.empty());
  TextRom r;
  ASSERT_EQ(RomInit(&r, img.data(), img.size()), 1);
  EXPECT_EQ(r.engine, qovsynth::kTextEngine);
  EXPECT_EQ(r.dict[0], qovsynth::kTextDict0);
  EXPECT_EQ(r.dict[1], qovsynth::kTextDict1);
  MenuRom m;
  ASSERT_EQ(AsciiInit(&m, r), 1);
  EXPECT_EQ(m.engine, qovsynth::kMenuEngine);
  EXPECT_EQ(m.dict, qovsynth::kMenuDict);
  // Without the signatures nothing is found.
  qovsynth::Options o = qovsynth::DefaultOptions();
  o.text = false;
  Bytes bare = qovsynth::BuildImage(test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc"), o);
  // r still holds what the search above found, so a 0 afterwards shows that a failed search clears
  // the engine.
  EXPECT_EQ(RomInit(&r, bare.data(), bare.size()), 0);
  EXPECT_EQ(r.engine, 0u);
  EXPECT_EQ(AsciiInit(&m, r), 0);
}

TEST(SyntheticText, LoaderCutByTheImageEndIsNotFound) {
  Bytes img = SynthImage();
  TextRom r;
  // The image ends inside the D7 loader's pattern.
  ASSERT_EQ(RomInit(&r, img.data(), 0x140240 + 3 + 10), 0);
  // The engine and the first dictionary are filled in although the call returned 0, so a caller
  // has to go by the return value and not by a nonzero engine.
  EXPECT_EQ(r.engine, qovsynth::kTextEngine);
  EXPECT_EQ(r.dict[0], qovsynth::kTextDict0);
  EXPECT_EQ(r.dict[1], 0u);
}

TEST(SyntheticText, DictionaryTextReadsAsPlanted) {
  Bytes img = SynthImage();
  TextRom r;
  ASSERT_EQ(RomInit(&r, img.data(), img.size()), 1);
  for (int variant : {0, 1}) {
    qovsynth::TextData t = qovsynth::DefaultText(variant);
    std::vector<uint8_t> v = img;
    for (const auto &p : t.dialogue) memcpy(v.data() + p.at, p.bytes.data(), p.bytes.size());
    for (const auto &p : t.dict0) memcpy(v.data() + p.at, p.bytes.data(), p.bytes.size());
    for (const auto &p : t.dict1) memcpy(v.data() + p.at, p.bytes.data(), p.bytes.size());
    // The dictionary positions found in the untouched image serve for the altered copy as well,
    // and size still holds because v is as long as img.
    TextRom rv = r;
    rv.image = v.data();
    TokenList l;
    ASSERT_EQ(Decode(rv, t.dialogue[0].at, &l, 0, 0), 1);
    Bytes glyphs;
    for (const TextToken &k : l.t)
      if (k.kind == kTokGlyph) glyphs.push_back(k.code);
    // The text's own glyphs with the two dictionaries' words between them.
    auto strip = [](Bytes b) { return Bytes(b.begin(), b.end() - 1); };
    // The expected glyphs are put together in the order the decoder meets them: the text opens
    // entry 1 of the first dictionary, which ends by opening entry 0, and then entry 0 of the
    // second dictionary. strip takes off each entry's terminator.
    Bytes in_entry = strip(t.dict0[1].bytes);
    in_entry.resize(in_entry.size() - 2);  // its D6 00
    Bytes want = qovsynth::Glyphs(variant ? "Hola " : "Hello ");
    for (const Bytes &part : {in_entry, strip(t.dict0[0].bytes), strip(t.dict1[0].bytes), qovsynth::Glyphs("."),
                              qovsynth::Glyphs(variant ? " Ven" : " Come")})
      want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(glyphs, want) << "variant " << variant;
    EXPECT_EQ(QovGlyphsToText(glyphs.data(), glyphs.size()),
              variant ? "Hola en el Velk. Ven" : "Hello in the Vorn. Come");
  }
}

// Decode then encode at a layout that keeps every text where it is gives
// the planted bytes again.
TEST(SyntheticText, DecodeThenEncodeGivesTheSameBytes) {
  Bytes img = SynthImage();
  TextRom r;
  ASSERT_EQ(RomInit(&r, img.data(), img.size()), 1);
  qovsynth::TextData t = qovsynth::DefaultText(0);
  PackLayout lay;
  for (const auto &p : t.dialogue) {
    TextEntryPlace e;
    e.address = p.at;
    e.unk16 = p.name == "unk16";
    lay.texts.push_back(e);
  }
  for (const auto &p : t.tables) {
    TablePlace tp;
    tp.address = p.at;
    tp.placed = true;
    // Offset within the upper half of the bank. The encoder sets bit 15 again when it writes an
    // address, so $8040 is kept as $0040 and comes out as $8040.
    tp.offset = p.at & 0x7FFF;
    lay.tables.push_back(tp);
  }
  // Gives the index of the text that starts exactly at a, or -1. With -1 a CD goes out with the
  // argument it was read with, but a D1 makes Encode fail.
  auto find = [&](uint32_t a) {
    for (size_t i = 0; i < t.dialogue.size(); i++)
      if (t.dialogue[i].at == a) return (int)i;
    return -1;
  };
  int checked = 0;
  for (size_t i = 0; i < t.dialogue.size(); i++) {
    const auto &p = t.dialogue[i];
    TextRecord rec;
    rec.s = (int)i;
    ASSERT_EQ(Decode(r, p.at, &rec.tokens, 0, 0), 1) << p.name;
    bool has_dict = false;
    for (TextToken &k : rec.tokens.t) {
      // A token from a dictionary carries the position of its D6 or D7, so the byte at src tells
      // whether the text uses a dictionary.
      if (img[(uint32_t)k.src] == 0xD6 || img[(uint32_t)k.src] == 0xD7) has_dict = true;
      if (k.kind != kTokCode) continue;
      // The mask takes a CPU address to its place in the image: $958040 and $D58040 both give
      // $158040. D1 holds 16 bits and no bank, so the next line adds the bank of the text it
      // stands in.
      if (k.code == 0xCD) k.ref = find(k.arg[0] & 0x3FFFFF);
      if (k.code == 0xD1) k.ref = find((p.at & 0xFF0000) | k.arg[0]);
      if (k.code == 0xC5) k.ref = 0;
    }
    if (has_dict) continue;  // dictionary words come back spelled out
    if (lay.texts[i].unk16) {
      rec.tokens.t.pop_back();  // the CA the encoder appends again
      // The decoder ends at the CA and yields no token for the four bytes behind it. They are the
      // last four planted bytes and go back in through saved.
      memcpy(rec.saved, p.bytes.data() + p.bytes.size() - 4, 4);
    }
    // Targets of D1 are placed where they stand (page 0, their own offset);
    // CD targets stay unplaced and are written back as their addresses.
    PackLayout l2 = lay;
    TextRecord self = rec;
    self.placed = true;
    self.offset = p.at & 0x7FFF;
    // Gives each text a record at its own index. These records hold no tokens; as targets they
    // matter here for where they are placed.
    for (size_t j = 0; j < t.dialogue.size(); j++) {
      TextRecord o;
      o.s = (int)j;
      o.placed = t.dialogue[j].name == "last";
      o.offset = t.dialogue[j].at & 0x7FFF;
      l2.records.push_back(o);
      l2.texts[j].record = (int)j;
    }
    Bytes out(QovTextEncodedSize(self.tokens, lay.texts[i].unk16));
    ASSERT_EQ(Encode(l2, self, out.data()), (long)out.size()) << p.name;
    EXPECT_EQ(out, p.bytes) << p.name;
    checked++;
  }
  // Texts with dictionary words are skipped above, so this keeps the test from passing with hardly
  // anything compared.
  EXPECT_GE(checked, 4);
}

TEST(SyntheticText, FontExpandsFromItsPointer) {
  Bytes img = SynthImage();
  // The pointer is a three-byte CPU address, low byte first; the mask in the call below turns it
  // into a place in the image.
  uint32_t ptr = img[qovsynth::kFontPointer] | img[qovsynth::kFontPointer + 1] << 8 |
                 (uint32_t)img[qovsynth::kFontPointer + 2] << 16;
  Bytes out(65536);
  size_t consumed = 0;
  ASSERT_EQ(BrannocExpand(img.data(), img.size(), ptr & 0x3FFFFF, out.data(), out.size(), &consumed),
            qovsynth::kFontSize);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + qovsynth::kFontSize, img.begin() + qovsynth::kFontRaw));
  EXPECT_LT(consumed, (size_t)qovsynth::kFontSize) << "the font packs";
  EXPECT_EQ(consumed, qovsynth::DefaultText(0).font_stream.size());
}

// ---- menus ----

struct MenuFixture {
  Bytes img = Bytes(0x1000, 0xFF);
  MenuRom m;
  MenuFixture() {
    m.image = img.data();
    m.size = img.size();
    m.dict = 0x800;
    img[0x800] = 0x00, img[0x801] = 0x09;  // entry 0 at $0900: "Hi", 10 00 (entry 1)
    img[0x802] = 0x20, img[0x803] = 0x09;  // entry 1 at $0920: "!"
    // Entry 0 ends by opening entry 1, so 10 00 in a text reads as "Hi!". The zero that ends an
    // entry gives no token.
    const Bytes e0 = {'H', 'i', 0x10, 0x01, 0x00}, e1 = {'!', 0x00};
    memcpy(img.data() + 0x900, e0.data(), e0.size());
    memcpy(img.data() + 0x920, e1.data(), e1.size());
  }
};

TEST(MenuDecode, DictionaryAndCodes) {
  MenuFixture f;
  // Traced: 'A'; 10 00 opens entry 0; 04 takes a three-byte address (00 81 D4) and a word (05 00);
  // 0C takes tiles up to $FF, here two; 11 has no argument; the zero ends the text. That zero is
  // no token and QovMenuEncode adds it back, so seven tokens come out as 16 bytes.
  const Bytes text = {'A', 0x10, 0x00, 0x04, 0x00, 0x81, 0xD4, 0x05, 0x00, 0x0C, 0x40, 0x41, 0xFF, 0x11, 0x00};
  memcpy(f.img.data() + 0x100, text.data(), text.size());
  TokenList l;
  ASSERT_EQ(AsciiDecode(f.m, 0x100, &l, 0), 1);
  EXPECT_EQ(Codes(l), (Bytes{'A', 'H', 'i', '!', 0x04, 0x0C, 0x11}));
  EXPECT_EQ(l.t[4].arg[0], 0xD48100u);
  EXPECT_EQ(l.t[4].arg[1], 5u);
  EXPECT_EQ(l.t[5].len, 2);
  // Encoding the tokens spells the dictionary words out.
  Bytes out(QovMenuEncodedSize(l));
  ASSERT_EQ(QovMenuEncode(l, out.data()), out.size());
  EXPECT_EQ(out, (Bytes{'A', 'H', 'i', '!', 0x04, 0x00, 0x81, 0xD4, 0x05, 0x00, 0x0C, 0x40, 0x41, 0xFF, 0x11, 0x00}));
  // At depth 3 code $10 stays a token.
  l.Clear();
  // The last argument is the depth to start from, here the limit itself, so the code is kept
  // instead of followed.
  ASSERT_EQ(AsciiDecode(f.m, 0x100, &l, 3), 1);
  EXPECT_EQ(l.t[1].code, 0x10);
}

TEST(MenuDecode, Limits) {
  MenuFixture f;
  TokenList l;
  // 512 glyph bytes without the zero: past the window.
  memset(f.img.data() + 0x200, 'x', 512);
  f.img[0x200 + 512] = 0;
  EXPECT_EQ(AsciiDecode(f.m, 0x200, &l, 0), 0);
  // Now the zero is byte 512 of the text, the last one within the window.
  f.img[0x200 + 511] = 0;
  l.Clear();
  EXPECT_EQ(AsciiDecode(f.m, 0x200, &l, 0), 1);
  // Drawn runs: 24 tiles before the $FF decode, 25 fail.
  for (int n : {24, 25}) {
    // Has to be filled again in each round: the $FF that the 24-tile run left at $119 would end
    // the 25-tile run one tile early.
    memset(f.img.data() + 0x100, 0x40, 0x40);
    f.img[0x100] = 0x0C;
    f.img[0x101 + n] = 0xFF;
    f.img[0x102 + n] = 0x00;
    l.Clear();
    EXPECT_EQ(AsciiDecode(f.m, 0x100, &l, 0), n == 24 ? 1 : 0) << n;
  }
  // A dictionary entry address at the image's end fails.
  f.img[0x802] = 0x00, f.img[0x803] = 0x10;
  const Bytes t = {0x10, 0x01, 0x00};
  memcpy(f.img.data() + 0x100, t.data(), t.size());
  l.Clear();
  // Entry 1 now points at $1000, which is the size of the image and so the first offset outside
  // it.
  EXPECT_EQ(AsciiDecode(f.m, 0x100, &l, 0), 0);
  // Arguments past the end.
  f.img[0xFFE] = 0x04;
  f.img[0xFFF] = 0x00;
  l.Clear();
  EXPECT_EQ(AsciiDecode(f.m, 0xFFE, &l, 0), 0);
}

TEST(MenuDecode, ExpansionBombFails) {
  Bytes img(0x10000, 0x00);
  MenuRom m;
  m.image = img.data();
  m.size = img.size();
  m.dict = 0x100;
  for (int k = 0; k < 3; k++) {
    uint32_t at = 0x1000 + 0x1000 * (uint32_t)k;
    img[0x100 + 2 * k] = (uint8_t)at, img[0x101 + 2 * k] = (uint8_t)(at >> 8);
    // The image is all zeros, so each entry ends by itself. Entries 0 and 1 hold 255 codes, 510
    // bytes and a zero, which is within the 512-byte window. The text at $800 has 200 codes for
    // entry 0, so it would read the empty entry 2 a total of 200 x 255 x 255 = 13,005,000 times.
    for (int i = 0; i < 255 && k < 2; i++) img[at + 2 * i] = 0x10, img[at + 2 * i + 1] = (uint8_t)(k + 1);
  }
  // Entry 2 is empty: the text reads 255 x 255 x 255 entries and shows nothing.
  for (int i = 0; i < 200; i++) img[0x800 + 2 * i] = 0x10, img[0x801 + 2 * i] = 0x00;
  TokenList l;
  EXPECT_EQ(AsciiDecode(m, 0x800, &l, 0), 0);
  img[0xC00] = 'A';
  l.Clear();
  // A plain text still decodes after the failed one, so the count of entries read must not carry
  // over from call to call.
  EXPECT_EQ(AsciiDecode(m, 0xC00, &l, 0), 1);
}

TEST(MenuDecode, SyntheticMenusRoundTrip) {
  Bytes img = SynthImage();
  TextRom r;
  ASSERT_EQ(RomInit(&r, img.data(), img.size()), 1);
  MenuRom m;
  ASSERT_EQ(AsciiInit(&m, r), 1);
  qovsynth::TextData t = qovsynth::DefaultText(0);
  for (const auto &p : t.menus) {
    TokenList l;
    ASSERT_EQ(AsciiDecode(m, p.at, &l, 0), 1) << p.name;
    bool dict = false;
    for (const TextToken &k : l.t) dict |= k.kind == kTokCode && k.code == 0x10;
    Bytes out(QovMenuEncodedSize(l));
    QovMenuEncode(l, out.data());
    if (p.name == "buy") {
      // "Buy " + entry 0 + " now".
      Bytes want = {'B', 'u', 'y', ' ', 'P', 'o', 't', 'i', 'o', 'n', ' ', 'n', 'o', 'w', 0};
      EXPECT_EQ(out, want);
    } else if (p.name == "gold") {
      // The two bytes of the dictionary code go, and the bytes of entry 1 without its final zero
      // take their place.
      EXPECT_EQ(out.size(), p.bytes.size() - 2 + t.menu_dict[1].bytes.size() - 1) << "entry 1 spelled out";
    } else {
      EXPECT_FALSE(dict);
      EXPECT_EQ(out, p.bytes) << p.name;
    }
  }
}

// ---- hand texts ----

struct GlyphCase {
  // The letters show how glyphs are numbered: 'A' to 'O' take $40 to $4E and 'P' goes on at $60,
  // so 'U' is $65 and 'Y' is $69. Small letters do the same from $80, which puts 'z' at $AA.
  // Numbers with bit four set are left out, in step with the dialogue decoder, which refuses such
  // a byte.
  const char *name;
  const char *text;
  Bytes glyphs;
};

class HandGlyphs : public testing::TestWithParam<GlyphCase> {};

// Accented capitals become the plain letter (C3 89 gives $44, the 'E'), while the small n with a
// tilde has a glyph of its own, $06. The literal split before "c" keeps that letter from being
// read as one more hex digit.
TEST_P(HandGlyphs, Case) { EXPECT_EQ(QovTextToGlyphs(GetParam().text), GetParam().glyphs); }

INSTANTIATE_TEST_SUITE_P(
    Texts, HandGlyphs,
    testing::Values(GlyphCase{"AccentedLetter", "A\xC3\xB1o", {0x40, 0x06, 0x8E}},
                    GlyphCase{"CapitalsWithAccents", "\xC3\x89\xC3\x81\xC3\x8D\xC3\x93\xC3\x9A", {0x44, 0x40, 0x48, 0x4E, 0x65}},
                    GlyphCase{"Punctuation", "\xC2\xBFY?\xC2\xA1!", {0x08, 0x69, 0x0D, 0x09, 0x4F}},
                    GlyphCase{"UnknownBytesDropped", "a~b\xC3\xA7" "c", {0x80, 0x81, 0x82}},
                    GlyphCase{"DigitsAndSigns", "09.,\":/*-();' ", {0x20, 0x29, 0x2A, 0x2B, 0x2D, 0x2F, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x8F, 0x0E, 0xAC}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(HandGlyphs, PartsAndReport) {
  auto parts = QovTextParts("Hola|a\xC3\xB1o||z");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], QovTextToGlyphs("Hola"));
  EXPECT_EQ(parts[1], (Bytes{0x80, 0x06, 0x8E}));
  // An empty part keeps its place, so the parts after it do not move up.
  EXPECT_TRUE(parts[2].empty());
  EXPECT_EQ(parts[3], (Bytes{0xAA}));
  Bytes g = QovTextToGlyphs("Se\xC3\xB1or 7!");
  // The way back is not exact: glyph $06 comes out as '#'.
  EXPECT_EQ(QovGlyphsToText(g.data(), g.size()), "Se#or 7!");
  // Every row of the glyph table reads back as its character.
  for (const AsciiGlyph &a : kGlyphs) {
    // Two characters of the table must not share a glyph, or one of them would read back as the
    // other.
    std::string s(1, a.c);
    Bytes one = QovTextToGlyphs(s);
    ASSERT_EQ(one.size(), 1u) << s;
    EXPECT_EQ(QovGlyphsToText(one.data(), 1), s);
  }
}

// ---- hostile images ----

// Random images (and the synthetic image's text area cut at every length)
// through every decoder: nothing reads outside, results stay consistent.
TEST(TextCodecs, RandomImagesStayInBounds) {
  std::mt19937 rng(2025);
  Bytes synth = SynthImage();
  for (int round = 0; round < 300; round++) {
    size_t n = 16 + rng() % 700;
    Bytes img(n);
    for (auto &b : img) b = (uint8_t)rng();
    if (round % 3 == 0) {
      // Text engine bytes near the end so the searches meet the edge.
      size_t from = qovsynth::kTextEngine - rng() % 64;
      // In every third round this replaces the whole image with a slice of the synthetic one that
      // starts up to 63 bytes before the engine. With sizes from 16 to 715 bytes the cut can fall
      // inside the patterns that the searches look for.
      for (size_t i = 0; i < n && from + i < synth.size(); i++) img[i] = synth[from + i];
    }
    Bytes heap(img);  // exact-size buffer: the sanitizers see any overrun
    TextRom r;
    RomInit(&r, heap.data(), heap.size());
    // Whatever the searches found is replaced by random positions up to three bytes past the end,
    // so the decoders have to check the edge themselves when they read an entry word.
    r.dict[0] = (uint32_t)(rng() % (n + 4));
    r.dict[1] = (uint32_t)(rng() % (n + 4));
    MenuRom m;
    AsciiInit(&m, r);
    m.dict = (uint32_t)(rng() % (n + 4));
    for (int k = 0; k < 8; k++) {
      uint32_t p = (uint32_t)(rng() % (n + 2));
      TokenList l;
      // Random bytes may decode or not; if they do, the last token has to be a terminator.
      if (Decode(r, p, &l, 0, 0)) {
        ASSERT_FALSE(l.t.empty());
        EXPECT_TRUE(QovTextIsTerminator(l.t.back().code));
      }
      l.Clear();
      AsciiDecode(m, p, &l, 0);
      Bytes out(70000);
      size_t consumed = 0;
      size_t got = BrannocExpand(heap.data(), heap.size(), p, out.data(), out.size(), &consumed);
      if (got) EXPECT_LE(p + consumed, heap.size());
    }
  }
}

}  // namespace

namespace {

// language 0 is the US image; 1 to 4 are es, fr, de and it, as the RomLanguage cases expect.
Bytes LanguageImage(int language) {
  qovsynth::Options o = qovsynth::DefaultOptions();
  o.language = language;
  return qovsynth::BuildImage(test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc"), o);
}

TEST(SyntheticPair, EuropeanImageHasItsOwnTextsAndFont) {
  Bytes us = SynthImage(), eu = LanguageImage(1);
  ASSERT_EQ(eu.size(), us.size());
  // These are 20 characters from $FFC0: the name, a space at $FFD0, and at $FFD1 the three-letter
  // tag that the RomLanguage tests below change.
  EXPECT_EQ(std::string(eu.begin() + 0xFFC0, eu.begin() + 0xFFD4), "QUILLANE OF VELK SPN");
  TextRom r;
  ASSERT_EQ(RomInit(&r, eu.data(), eu.size()), 1);
  qovsynth::TextData t = qovsynth::DefaultText(1);
  TokenList l;
  ASSERT_EQ(Decode(r, t.dialogue[0].at, &l, 0, 0), 1);
  EXPECT_EQ(t.dialogue[0].at, qovsynth::DefaultText(0).dialogue[0].at + qovsynth::kEuShift);
  Bytes font(qovsynth::kFontSize);
  size_t consumed;
  uint32_t ptr = eu[qovsynth::kFontPointer] | eu[qovsynth::kFontPointer + 1] << 8 | eu[qovsynth::kFontPointer + 2] << 16;
  ASSERT_EQ(BrannocExpand(eu.data(), eu.size(), ptr & 0x3FFFFF, font.data(), font.size(), &consumed), font.size());
  EXPECT_TRUE(std::equal(font.begin(), font.end(), eu.begin() + qovsynth::kFontRaw));
  EXPECT_FALSE(std::equal(font.begin(), font.end(), us.begin() + qovsynth::kFontRaw)) << "a font of its own";
}

// The structure written for the pair names texts that decode on the US image.
TEST(SyntheticPair, StructureNamesDecodableTexts) {
  Bytes us = SynthImage();
  TextRom r;
  ASSERT_EQ(RomInit(&r, us.data(), us.size()), 1);
  MenuRom m;
  ASSERT_EQ(AsciiInit(&m, r), 1);
  std::string st = qovsynth::StructureFile(qovsynth::DefaultText(0));
  Bytes written = test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_structure.txt");
  EXPECT_EQ(st, std::string(written.begin(), written.end())) << "the build writes the same file";
  int s_lines = 0, a_lines = 0;
  size_t from = 0;
  while (from < st.size()) {
    size_t nl = st.find('\n', from);
    std::string line = st.substr(from, nl - from);
    from = nl + 1;
    char name[64], kind[32];
    unsigned addr;
    TokenList l;
    // The widths keep the strings inside name and kind with room for the final zero. Lines that
    // match neither form are passed over, and the totals at the end catch a text that went
    // missing.
    if (sscanf(line.c_str(), "S %23s %15s %x", name, kind, &addr) == 3) {
      EXPECT_EQ(Decode(r, addr, &l, 0, 0), 1) << line;
      s_lines++;
    } else if (sscanf(line.c_str(), "A %63s %x", name, &addr) == 2) {
      EXPECT_EQ(AsciiDecode(m, addr, &l, 0), 1) << line;
      a_lines++;
    }
  }
  EXPECT_EQ(s_lines, (int)qovsynth::DefaultText(0).dialogue.size());
  EXPECT_EQ(a_lines, (int)qovsynth::DefaultText(0).menus.size());
}

// Menus of the synthetic pair: two drawn by code sites (at shifted places
// in the European image), the third reached through a jump.
TEST(SyntheticPair, MenusTranslate) {
  Bytes us = SynthImage(), eu = LanguageImage(1);
  TextRom ru, re;
  ASSERT_EQ(RomInit(&ru, us.data(), us.size()), 1);
  ASSERT_EQ(RomInit(&re, eu.data(), eu.size()), 1);
  qovsynth::TextData tu = qovsynth::DefaultText(0), te = qovsynth::DefaultText(1);
  TextStructure st;
  // Just the US addresses go in, so AddAscii has to find the European counterparts from the two
  // images.
  for (const auto &p : tu.menus) st.a.push_back(p.at);
  LanguagePack pack;
  testing::internal::CaptureStderr();
  AddAscii(st, ru, re, pack);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(pack.menu_translated, 3);
  EXPECT_EQ(pack.menu_total, 3);
  ASSERT_EQ(pack.pages.size(), 1u);
  ASSERT_EQ(pack.patches.size(), 3u);
  MenuRom us_menu, page;
  ASSERT_EQ(AsciiInit(&us_menu, ru), 1);
  // page gets an image and a size but no dictionary. Words of the European dictionary have to be
  // spelled out on it, because the codes compared below come from a text whose entries were
  // opened.
  page.image = pack.pages[0].data();
  page.size = pack.pages[0].size();
  for (size_t k = 0; k < 3; k++) {
    const PackPatch &p = pack.patches[k];
    EXPECT_EQ(p.pos, tu.menus[k].at);
    ASSERT_EQ(p.bytes.size(), 5u);
    ASSERT_EQ(p.bytes[3], 0xA0);
    // The page's text reads as the European one, its links as the US ones.
    TokenList got, want, links;
    // Bytes 1 to 3 of the patch are a CPU address, low byte first, in bank $A0, which is the bank
    // of page 0. Taking off $8000 gives the offset within the page.
    ASSERT_EQ(AsciiDecode(page, (uint32_t)(p.bytes[1] | p.bytes[2] << 8) - 0x8000u, &got, 0), 1);
    MenuRom eu_menu;
    ASSERT_EQ(AsciiInit(&eu_menu, re), 1);
    ASSERT_EQ(AsciiDecode(eu_menu, te.menus[k].at, &want, 0), 1);
    ASSERT_EQ(AsciiDecode(us_menu, tu.menus[k].at, &links, 0), 1);
    ASSERT_EQ(got.t.size(), want.t.size());
    // Walks the US tokens and does not go back, so the links have to come in the same order on
    // both sides. Searching by code skips the glyphs, whose number can differ between the
    // languages.
    size_t li = 0;
    for (size_t i = 0; i < got.t.size(); i++) {
      EXPECT_EQ(got.t[i].code, want.t[i].code);
      if (got.t[i].kind == kTokCode && (got.t[i].code == 0x02 || got.t[i].code == 0x04)) {
        while (li < links.t.size() && links.t[li].code != got.t[i].code) li++;
        ASSERT_LT(li, links.t.size());
        EXPECT_EQ(got.t[i].arg[0], links.t[li++].arg[0]) << "links keep the US targets";
      }
    }
  }
}

}  // namespace

namespace {

struct RomLanguageCase {
  const char *name;
  int language;         // qovsynth language of the image (0: the US one)
  size_t cut;           // bytes kept (0: all)
  const char *tag;      // replaces the three letters at $FFD1 when set
  const char *want;     // nullptr: not a language ROM
};

class RomLanguage : public testing::TestWithParam<RomLanguageCase> {};

TEST_P(RomLanguage, Case) {
  const RomLanguageCase &c = GetParam();
  Bytes img = LanguageImage(c.language);
  ASSERT_FALSE(img.empty());
  if (c.cut) img.resize(c.cut);
  if (c.tag) memcpy(img.data() + 0xFFD1, c.tag, 3);
  // The title ends at $FFD3, yet an image of $FFFF bytes is refused: the first 64 KiB have to be
  // there in full.
  const char *got = QovTextRomLanguage(img.data(), img.size());
  if (!c.want) EXPECT_EQ(got, nullptr) << got;
  else EXPECT_STREQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RomLanguage,
    testing::Values(RomLanguageCase{"Spanish", 1, 0, nullptr, "es"}, RomLanguageCase{"French", 2, 0, nullptr, "fr"},
                    RomLanguageCase{"German", 3, 0, nullptr, "de"}, RomLanguageCase{"Italian", 4, 0, nullptr, "it"},
                    RomLanguageCase{"HeaderOnly64KiB", 1, 0x10000, nullptr, "es"},
                    RomLanguageCase{"OneByteShortOf64KiB", 1, 0xFFFF, nullptr, nullptr},
                    RomLanguageCase{"CodeUSA", 1, 0, "USA", nullptr},
                    RomLanguageCase{"TheUSImage", 0, 0, nullptr, nullptr}),
    [](const auto &i) { return std::string(i.param.name); });

// The images the build writes for the program runs.
TEST(RomLanguage, BuiltImagesNameTheirLanguage) {
  for (const char *code : {"es", "fr", "de", "it"}) {
    Bytes img = test_read_file(std::string(ZORVANE_TEST_ROM_DIR "/qov_synth_") + code + ".sfc");
    EXPECT_STREQ(QovTextRomLanguage(img.data(), img.size()), code);
  }
}

TEST(RomLanguage, TitleMustBeFollowedByASpace) {
  Bytes img = LanguageImage(1);
  // The tag after this byte stays as it was, so the missing space alone makes the image fail.
  img[0xFFD0] = '_';
  EXPECT_EQ(QovTextRomLanguage(img.data(), img.size()), nullptr);
}

}  // namespace
