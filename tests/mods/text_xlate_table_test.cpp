// The translation table reader, the language chain and the encoder, as
// tables of file lines and of messages; then the engine's interface without
// a machine (start, stop, language, identity, statistics).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "mods/text_xlate.h"
#include "mods/text_xlate_table.h"
#include "tests/support/test_support.h"

using namespace Zorvane::xlate;

namespace {

using Bytes = std::vector<uint8_t>;

// The tests share the engine's one State, reached through state(), so each begins and ends with
// the engine shut down. Table text goes through a real file in a temporary directory: write()
// makes the file and load() reads it with parse_table, without starting the engine.
struct XlateTable : ::testing::Test {
  std::string dir;
  void SetUp() override {
    snes_text_xlate_shutdown_c();
    dir = test_temp_dir("xlate_table");
    // A fatal failure here makes gtest skip the test body, so no table is written under an empty
    // path.
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    snes_text_xlate_shutdown_c();
    test_remove_tree(dir);
  }
  std::string write(const std::string &text, const char *name = "t.txt") {
    std::string p = dir + "/" + name;
    // Binary mode keeps \r\n and bytes above 0x7F as given. The unnamed stream is destroyed at the
    // end of this statement, so the file is complete and closed before a reader opens it. A second
    // call with the same name replaces the earlier text.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Reads `text` into a fresh state; the reader's result and message.
  bool load(const std::string &text, std::string *err = nullptr) {
    // The counts that the tests expect start from zero, so what an earlier read left must go
    // first. After a failure the partly filled state stays for the test to look at.
    state() = State{};
    std::string e;
    bool ok = parse_table(write(text), &e);
    if (err) *err = e;
    return ok;
  }
};

// Checks the value readers directly, without a file. Outputs are compared after a success only, so
// the rows promise nothing about the output of a refused value.
TEST_F(XlateTable, ValueForms) {
  struct S {
    const char *in;
    bool ok;
    const char *out;
  } strings[] = {
      {"\"abc\"", true, "abc"},         {"  \"a b\"  ", true, "a b"},     {"\"\"", true, ""},
      {"\"a\\\"b\"", true, "a\"b"},     {"\"a\"b\"", true, "a\"b"},       {"\"\\\\\"", true, "\\"},
      {"\"\\n\\r\\t\"", true, "\n\r\t"}, {"\"\\q\"", false, ""},          {"\"ab\\\"", false, ""},
      {"\"", false, ""},                {"abc", false, ""},               {"\"abc", false, ""},
  };
  // The closing quote is the last character of the trimmed value, which is why "a"b" yields a"b
  // without an escape. A backslash may not use up that quote: "ab\" is refused, while "\\" is one
  // backslash. An unknown escape such as \q is refused, not copied.
  for (const S &c : strings) {
    std::string out;
    EXPECT_EQ(parse_string(c.in, &out), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(out, c.out) << c.in;
  }
  struct H {
    const char *in;
    bool ok;
    Bytes out;
  } hexes[] = {
      {"\"41 42-43:44_45\"", true, {0x41, 0x42, 0x43, 0x44, 0x45}},
      {"\"aBcD\"", true, {0xAB, 0xCD}},
      {"\"\"", true, {}},
      {"\"414\"", false, {}},
      {"\"4G\"", false, {}},
      {"41", false, {}},
  };
  // Blanks, '-', ':' and '_' between the pairs are skipped, and both letter cases count. The
  // digits must pair up: 414 has three and is refused. An empty quoted value is valid and gives no
  // bytes.
  for (const H &c : hexes) {
    Bytes out;
    EXPECT_EQ(parse_hex(c.in, &out), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(out, c.out) << c.in;
  }
  struct N {
    const char *in;
    bool ok;
    uint32_t out;
  } nums[] = {
      {"0", true, 0},          {"4294967295", true, 0xFFFFFFFFu}, {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"0X1f", true, 0x1F},    {"4294967296", false, 0},          {"0x100000000", false, 0},
      {"", false, 0},          {"0x", false, 0},                  {"12a", false, 0},
      {"\"12\"", false, 0},    {"-1", false, 0},                  {" 77 ", true, 77},
  };
  // The range ends at 4294967295 in both notations; one more is refused instead of wrapping to 0.
  // Quotes, a minus sign, a bare 0x or a trailing letter refuse the number, while blanks around it
  // are allowed.
  for (const N &c : nums) {
    // No row expects 12345, so a reader that reports success without storing a value is caught,
    // even in the row that expects 0.
    uint32_t out = 12345;
    EXPECT_EQ(parse_u32(c.in, &out), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(out, c.out) << c.in;
  }
  EXPECT_EQ(trim(" \t\v\f\r\nx y\r\n"), "x y");
}

// Reads one table that mixes alternative key spellings, a repeated key, an unknown key and an
// unknown section. The unknown ones must neither fail the read nor add to the lists checked below.
TEST_F(XlateTable, SectionsKeysAndComments) {
  ASSERT_TRUE(load(
      "# a comment line\n"
      "default_lang = \"pt\"   # after the value\n"
      "fallback_pt = \"es\"\n"
      "es_fallback = \"en\"\n"
      "unknown = \"ignored\"\n"
      "[[ glyph ]]\n"
      "char = \"\xC3\xB1\"\n"
      "hex = \"7B\"\n"
      "[[glyph]]\n"
      "utf8 = \"#\"\n"
      "bytes_hex = \"23 24\"\n"
      "[[rom_patch]]\n"
      "address = 0x1234\n"
      "src_hex = \"41 42\"\n"
      "es_hex = \"43 44\"\n"
      "es = \"zz\"\n"
      "pt = \"a#b\" # the first # is text\n"
      "es_hex = \"45 46\"\n"
      "[[ram_patch]]\n"
      "addr = 8\n"
      "source_hex = \"00\"\n"
      "[[entry]]\n"
      "[[glyph_label]]\n"
      "[[vram_patch]]\n"
      "address = 16\n"
      "guard_address = 0x20\n"
      "guard_hex = \"AA\"\n"
      "[[something_else]]\n"
      "address = 5\n"
      "[[]]\n"
      "fallback_fr = \"en\"\n"));
  State &st = state();
  EXPECT_EQ(st.default_language, "pt");
  // Both spellings, fallback_pt and es_fallback, fill the same map from a language to its next
  // one. The fr line stands after the empty [[]] header and is still taken as a fallback.
  EXPECT_EQ(st.fallbacks, (std::map<std::string, std::string>{{"es", "en"}, {"fr", "en"}, {"pt", "es"}}));
  ASSERT_EQ(st.glyphs.size(), 2u);
  EXPECT_EQ(st.glyphs[0].text, "\xC3\xB1");
  EXPECT_EQ(st.glyphs[0].bytes, Bytes{0x7B});
  EXPECT_EQ(st.glyphs[1].text, "#");
  ASSERT_EQ(st.rom_patches.size(), 1u);
  const Patch &r = st.rom_patches[0];
  EXPECT_EQ(r.kind, "rom_patch");
  EXPECT_EQ(r.address, 0x1234u);
  EXPECT_EQ(r.source_bytes, (Bytes{0x41, 0x42}));
  EXPECT_EQ(r.hex_by_language, (std::map<std::string, Bytes>{{"es", {0x45, 0x46}}})) << "the later line wins";
  // Hex and text for one language live in separate maps, so es has an entry in both.
  EXPECT_EQ(r.text_by_language, (std::map<std::string, std::string>{{"es", "zz"}, {"pt", "a#b"}}));
  // [[entry]] and [[glyph_label]] join [[ram_patch]] in this list, in file order; kind keeps the
  // header's name to tell them apart.
  ASSERT_EQ(st.ram_patches.size(), 3u);
  EXPECT_EQ(st.ram_patches[0].address, 8u);
  EXPECT_EQ(st.ram_patches[0].source_bytes, Bytes{0});
  EXPECT_EQ(st.ram_patches[1].kind, "entry");
  EXPECT_EQ(st.ram_patches[2].kind, "glyph_label");
  // The unknown section that follows, with its own address line, must not add a second patch.
  ASSERT_EQ(st.vram_patches.size(), 1u);
  EXPECT_EQ(st.vram_patches[0].guard_address, 0x20u);
  EXPECT_EQ(st.vram_patches[0].guard_bytes, Bytes{0xAA});
}

// Keys whose values do not parse as their rule needs become texts under
// the whole key; addresses beyond 32 bits are not numbers.
TEST_F(XlateTable, PatchKeyFallThrough) {
  ASSERT_TRUE(load("[[rom_patch]]\n"
                   "address = \"12\"\n"
                   "src_hex = \"414\"\n"
                   "es_hex = \"ABC\"\n"
                   "_hex = \"41\"\n"
                   "guard_address = \"x\"\n"
                   "addr = 0x1FFFFFFFF\n"
                   "fr_hex = bare\n"
                   "es = unquoted\n"
                   "[[rom_patch]]\n"
                   "address = 0xFFFFFFFF\n"));
  const Patch &p = state().rom_patches[0];
  // Neither address line gave a number: one is quoted and the other needs 33 bits. The field keeps
  // its initial 0.
  EXPECT_EQ(p.address, 0u);
  EXPECT_TRUE(p.source_bytes.empty());
  EXPECT_TRUE(p.hex_by_language.empty());
  // 414 and ABC have an odd number of digits, and _hex names no language although 41 is valid hex,
  // so all three end up as texts. The unquoted values of fr_hex, es and addr leave no entry at
  // all, and none of these lines fails the read.
  EXPECT_EQ(p.text_by_language, (std::map<std::string, std::string>{
                                    {"_hex", "41"}, {"address", "12"}, {"es_hex", "ABC"}, {"guard_address", "x"},
                                    {"src_hex", "414"}}));
  EXPECT_EQ(state().rom_patches[1].address, 0xFFFFFFFFu);
}

// A line without an equals sign or with a malformed header ends the read. Line numbers count from
// 1 and include blank and comment lines, so the first case reports 5 after two blanks, a comment
// and a valid key.
TEST_F(XlateTable, InvalidLinesAndMessages) {
  struct C {
    const char *name, *text, *message;
  } cases[] = {
      {"no equals after blanks and comments", "\n# c\n\ndefault_lang = \"x\"\njunk\n", "invalid translation line 5"},
      {"single brackets", "[glyph]\n", "invalid translation line 1"},
      {"crlf lines", "a = \"b\"\r\n\r\nnope\r\n", "invalid translation line 3"},
      {"three-character header", "[[]\n", "invalid translation line 1"},
      {"quoted hash hides nothing", "x = \"#\" oops\nbad\n", "invalid translation line 2"},
  };
  for (const C &c : cases) {
    std::string err;
    EXPECT_FALSE(load(c.text, &err)) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
  state() = State{};
  std::string err;
  EXPECT_FALSE(parse_table(dir + "/missing.txt", &err));
  EXPECT_EQ(err, "cannot open translation table: " + dir + "/missing.txt");
  // What was read before the failing line stays, and the glyph clean-up
  // does not run.
  EXPECT_FALSE(load("[[glyph]]\nchar = \"a\"\n[[rom_patch]]\naddress = 1\nbroken\n", &err));
  // This glyph has a text but no bytes, the kind that a completed read removes.
  EXPECT_EQ(state().glyphs.size(), 1u);
  EXPECT_EQ(state().rom_patches.size(), 1u);
  EXPECT_EQ(state().rom_patches[0].address, 1u);
}

// Of the four glyphs, the first lacks bytes and the second lacks a text, so both go. The two for b
// remain: duplicates are kept in the list, and the encoder settles them by order.
TEST_F(XlateTable, IncompleteGlyphsDroppedAtTheEnd) {
  ASSERT_TRUE(load("[[glyph]]\nchar = \"a\"\n[[glyph]]\nhex = \"01\"\n[[glyph]]\nchar = \"b\"\nhex = \"02\"\n"
                   "[[glyph]]\nchar = \"b\"\nhex = \"03\"\n"));
  ASSERT_EQ(state().glyphs.size(), 2u);
  Bytes out;
  std::string err;
  ASSERT_TRUE(encode_text("b", &out, &err));
  EXPECT_EQ(out, Bytes{0x02}) << "the first glyph of a text wins";
}

// Encoding goes character by character in UTF-8. A glyph replaces its character with bytes, an
// ASCII character without one stands for itself, and any other character without one fails the
// whole text. AB becomes 80 42 here, as only A has a glyph.
TEST_F(XlateTable, Encoder) {
  ASSERT_TRUE(load("[[glyph]]\nchar = \"\xC3\xA1\"\nhex = \"E1 01\"\n"
                   "[[glyph]]\nchar = \"A\"\nhex = \"80\"\n"
                   "[[glyph]]\nchar = \"\xE2\x82\xAC\"\nhex = \"9E\"\n"
                   "[[glyph]]\nchar = \"\xF0\x9F\x98\x80\"\nhex = \"F0\"\n"
                   "[[glyph]]\nchar = \"ab\"\nhex = \"AB\"\n"));
  struct C {
    const char *name;
    std::string text;
    bool ok;
    Bytes out;
    std::string error;
  } cases[] = {
      {"empty", "", true, {}, ""},
      {"ascii without glyph is itself", "xy", true, {'x', 'y'}, ""},
      {"ascii glyph", "AB", true, {0x80, 'B'}, ""},
      {"two bytes", "\xC3\xA1!", true, {0xE1, 0x01, '!'}, ""},
      {"three bytes", "\xE2\x82\xAC", true, {0x9E}, ""},
      {"four bytes", "\xF0\x9F\x98\x80", true, {0xF0}, ""},
      {"a glyph of two characters never matches", "ab", true, {'a', 'b'}, ""},
      {"missing glyph", "x\xC3\xB1", false, {}, "missing glyph mapping for '\xC3\xB1'"},
      {"lead byte at the end", "x\xC3", false, {}, "missing glyph mapping for '\xC3'"},
      {"stray continuation", "\x80", false, {}, "missing glyph mapping for '\x80'"},
  };
  for (const C &c : cases) {
    // Prefilled so that the encoder has to replace the old content: for the empty text, leftover
    // 9s would fail the comparison.
    Bytes out{9, 9};
    std::string err;
    EXPECT_EQ(encode_text(c.text, &out, &err), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(out, c.out) << c.name;
    else EXPECT_EQ(err, c.error) << c.name;
  }
}

TEST_F(XlateTable, LanguageChains) {
  std::string nine;
  const char *codes[] = {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"};
  // Writes eight links, from l1 to l2 up to l8 to l9. The expected chain ends at l8, so it is cut
  // at eight languages and l9 is left out.
  for (int i = 0; i < 8; i++) nine += std::string("fallback_") + codes[i] + " = \"" + codes[i + 1] + "\"\n";
  struct C {
    const char *name;
    std::string table;
    std::string language;
    std::vector<std::string> chain;
  } cases[] = {
      {"fallbacks", "fallback_pt = \"es\"\nes_fallback = \"en\"\n", "pt", {"pt", "es", "en"}},
      {"cycle", "fallback_a = \"b\"\nfallback_b = \"a\"\n", "a", {"a", "b"}},
      {"self cycle", "fallback_a = \"a\"\n", "a", {"a"}},
      {"nine chained", nine, "l1", {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"}},
      {"off", "fallback_off = \"en\"\n", "off", {}},
      {"fallback to off stops", "fallback_pt = \"off\"\n", "pt", {"pt"}},
      {"empty uses the default", "default_lang = \"de\"\n", "", {"de"}},
      {"empty with the default off", "default_lang = \"off\"\n", "", {}},
      {"built-in default", "", "", {"en"}},
  };
  // A chain starts with the requested language and follows the fallbacks until there is none, a
  // language repeats, the next is off, or the limit is reached. An empty request takes
  // default_lang, or en when the table sets none; off as the start gives an empty chain.
  for (const C &c : cases) {
    ASSERT_TRUE(load(c.table)) << c.name;
    EXPECT_EQ(language_chain(c.language), c.chain) << c.name;
  }
}

// A bounded run of mutated tables: characters of a table with every
// section kind replaced, inserted or deleted. Each read either succeeds or
// ends with one of the reader's two messages, and the engine started on it
// reports its statistics at their full length.
TEST_F(XlateTable, MutatedTablesReadOrRefuse) {
  const std::string base =
      "default_lang = \"en\" # c\nfallback_pt = \"es\"\nes_fallback = \"en\"\n[[glyph]]\nchar = \"\xC3\xB1\"\n"
      "hex = \"7B\"\n[[rom_patch]]\naddress = 0x10\nsrc_hex = \"41 42\"\nes = \"\xC3\xB1x\"\n[[ram_patch]]\n"
      "addr = 0x7E0100\nsource_hex = \"00\"\nes_hex = \"01\"\n[[vram_patch]]\naddress = 1\nsrc_hex = \"00 00\"\n"
      "es = \"\\\"#\"\nguard_address = 0xFFFF\nguard_hex = \"00\"\n[[other]]\nx = 1\n";
  // The unmutated table has to read, or the rounds below would say little about the mutations.
  ASSERT_TRUE(load(base));
  // Mostly characters of the table's syntax, plus the two bytes of one UTF-8 character as separate
  // items, so a mutation can leave half a character behind.
  const char alphabet[] = "[]=\"\\#\n _x0aF\xC3\xB1";
  // A fixed seed gives the same 1500 tables on every run, so a failure can be reproduced. It must
  // not be zero, because the xorshift below would then yield nothing but zeros.
  uint32_t seed = 88172645u;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  int ok = 0, bad = 0;
  for (int round = 0; round < 1500; round++) {
    std::string t = base;
    for (int k = 1 + (int)(next() % 4); k > 0; k--) {
      // May equal the size: an insertion then appends, while replacing and erasing find no
      // character there and are skipped by their checks.
      size_t at = next() % (t.size() + 1);
      // The - 1 leaves out the literal's terminating NUL.
      char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0: if (at < t.size()) t[at] = c; break;
        case 1: t.insert(t.begin() + (long)at, c); break;
        default: if (at < t.size()) t.erase(at, 1); break;
      }
    }
    std::string path = write(t);
    int started = snes_text_xlate_init_c(path.c_str(), "es");
    std::string err = snes_text_xlate_last_error_c();
    if (started) {
      ok++;
      ASSERT_EQ(err, "") << t;
    } else {
      bad++;
      // rfind with position 0 can match just at the beginning, so this tests for the prefix.
      ASSERT_EQ(err.rfind("invalid translation line ", 0), 0u) << t;
    }
    char json[1024];
    int n = snes_text_xlate_debug_json_c(nullptr, json, sizeof json);
    ASSERT_GT(n, 0);
    // The result is the length of the full text, so a value below the buffer size means that
    // nothing was cut.
    ASSERT_LT(n, (int)sizeof json);
    ASSERT_EQ(json[n], 0);
    snes_text_xlate_on_frame_c();  // no machine here: every pass is skipped
  }
  // Both outcomes must be common among the rounds; otherwise the loop would exercise little more
  // than one of the two branches above.
  EXPECT_GT(ok, 300);
  EXPECT_GT(bad, 100);
}

// Only a regular file within the size bound is read: a directory, a FIFO
// (which would block) or a device (endless) is refused before anything is
// read, and the engine stays disabled with the message.
TEST_F(XlateTable, RefusesWhatIsNotASmallRegularFile) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  // Sparse files one byte past the bound and exactly at it; the latter is
  // a glyph and a long comment line.
  const std::string head = "[[glyph]]\nchar = \"a\"\nhex = \"01\"\n#";
  std::string at = write(head, "at_bound.txt"), past = write("", "past_bound.txt");
  {
    // The head ends in an open # comment, and the appended x characters extend that line until the
    // file is exactly kMaxTableBytes long.
    std::ofstream f(at, std::ios::binary | std::ios::app);
    f << std::string(kMaxTableBytes - head.size(), 'x');
  }
  ASSERT_EQ(truncate(past.c_str(), (off_t)kMaxTableBytes + 1), 0);
  struct C {
    const char *name;
    std::string path, message;
  };
  const C cases[] = {
      {"directory", dir + "/folder", "translation table is not a regular file: " + dir + "/folder"},
      {"FIFO", dir + "/fifo", "translation table is not a regular file: " + dir + "/fifo"},
      {"endless device", "/dev/zero", "translation table is not a regular file: /dev/zero"},
      {"empty device", "/dev/null", "translation table is not a regular file: /dev/null"},
      {"one byte past the bound", past, "translation table too large: " + past},
  };
  // Each path is tried by the reader and then by the engine's start, which must pass on the same
  // message.
  for (const C &c : cases) {
    state() = State{};
    std::string err;
    EXPECT_FALSE(parse_table(c.path, &err)) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
    EXPECT_EQ(snes_text_xlate_init_c(c.path.c_str(), "es"), 0) << c.name;
    EXPECT_EQ(snes_text_xlate_last_error_c(), c.message) << c.name;
    EXPECT_FALSE(state().enabled) << c.name;
    char id[16];
    snes_text_xlate_identity_c(id, sizeof id);
    EXPECT_STREQ(id, "off") << c.name;
  }
  // The bound itself is allowed; refusal starts one byte above it.
  ASSERT_EQ(snes_text_xlate_init_c(at.c_str(), "es"), 1) << snes_text_xlate_last_error_c();
  EXPECT_TRUE(state().enabled);
  EXPECT_EQ(state().glyphs.size(), 1u);
}

// The steps work on the same engine state and build on each other: failed starts, a good start,
// the reports, a change of language and the shutdown. Their order matters.
TEST_F(XlateTable, EngineStartStopAndReports) {
  EXPECT_EQ(snes_text_xlate_init_c(nullptr, "es"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  EXPECT_EQ(snes_text_xlate_init_c("", "es"), 0);
  char id[16];
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "off");

  std::string bad = write("[[rom_patch]]\nsrc_hex = \"41\"\nnot a line\n", "bad.txt");
  EXPECT_EQ(snes_text_xlate_init_c(bad.c_str(), "es"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 3");
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "off") << "a failed start stays disabled";
  char json[512];
  snes_text_xlate_debug_json_c(nullptr, json, sizeof json);
  EXPECT_NE(std::string(json).find("\"rom_patches\":1"), std::string::npos) << "the partial load shows: " << json;

  // The quote in the file name has to come back escaped in the JSON. The patch sections have no
  // keys and still count.
  std::string path = write("default_lang = \"en\"\nfallback_es = \"en\"\n[[glyph]]\nchar = \"x\"\nhex = \"01\"\n"
                           "[[rom_patch]]\n[[ram_patch]]\n[[vram_patch]]\n[[vram_patch]]\n",
                           "tab\"le.txt");
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "es"), 1);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "");
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "es");
  // The capacity includes the NUL, so 2 leaves room for one character.
  snes_text_xlate_identity_c(id, 2);
  EXPECT_STREQ(id, "e");
  id[0] = 'z';
  snes_text_xlate_identity_c(id, 1);
  EXPECT_EQ(id[0], 0) << "capacity 1 holds only the NUL";
  id[0] = 'z';
  // Capacity 0 must leave the buffer untouched, without even a NUL.
  snes_text_xlate_identity_c(id, 0);
  EXPECT_EQ(id[0], 'z');

  // The report is compared as a whole, so the order of its fields matters too.
  const std::string want = "{\"ok\":true,\"language\":\"es\",\"effective_language\":\"en\",\"table\":\"" + dir +
                           "/tab\\\"le.txt\",\"rom_patches\":1,\"ram_patches\":1,\"vram_patches\":2,\"glyphs\":1,"
                           "\"language_fallbacks\":1,\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}";
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", json, sizeof json), (int)want.size());
  EXPECT_EQ(json, want);
  char small[10];
  // Filled with non-zero bytes so that the NUL ending the cut text must come from the call.
  memset(small, 'q', sizeof small);
  // As with snprintf, the full length is returned although just 9 characters and the NUL fit. A
  // caller detects a cut by a result that is not below its capacity.
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, small, 10), (int)want.size());
  EXPECT_EQ(std::string(small), want.substr(0, 9));
  EXPECT_EQ(snes_text_xlate_debug_json_c("reload", json, sizeof json), 48);
  EXPECT_STREQ(json, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
  // With no room or no buffer the result is 0, so unlike with snprintf the needed size cannot be
  // asked for this way.
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", json, 0), 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", nullptr, 10), 0);

  // An empty language makes the engine report off, although the table sets default_lang; an empty
  // request to language_chain takes the default instead.
  snes_text_xlate_set_language_c("");
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "off");
  snes_text_xlate_set_language_c("pt\t\n\\");
  snes_text_xlate_debug_json_c(nullptr, json, sizeof json);
  EXPECT_NE(std::string(json).find("\"language\":\"pt\\t\\n\\\\\""), std::string::npos) << json;
  // Shutdown has to clear the table path and the counts as well as the language, as the whole
  // report below shows.
  snes_text_xlate_shutdown_c();
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "off");
  snes_text_xlate_debug_json_c(nullptr, json, sizeof json);
  EXPECT_EQ(std::string(json),
            "{\"ok\":true,\"language\":\"off\",\"effective_language\":\"off\",\"table\":\"\",\"rom_patches\":0,"
            "\"ram_patches\":0,\"vram_patches\":0,\"glyphs\":0,\"language_fallbacks\":0,\"rom_applies\":0,"
            "\"ram_applies\":0,\"vram_applies\":0}");
  // Without a machine the frame call skips every pass.
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "es"), 1);
  snes_text_xlate_on_frame_c();
  // The flags must be clear after the call even though no pass ran.
  EXPECT_FALSE(state().rom_dirty);
  EXPECT_FALSE(state().vram_dirty);
}

}  // namespace
