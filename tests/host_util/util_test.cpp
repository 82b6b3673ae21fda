/*
 * Exercises the small helpers of the host code: tokenisers for config text, whole-file reads, a
 * growable byte array, lookups in packed blocks, BPS patching and the fatal exit. The tokenisers
 * cut the text in place and return pointers into it, so the tests hand them writable copies and
 * keep the buffer alive while they use the results. Buffers from ReadWholeFile and ApplyBps belong
 * to the caller, who frees them. The packed blocks and patches are built byte by byte in the
 * tests, so their layout can be read from the code that builds them. The fatal path ends the
 * process and therefore runs in death tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/util.h"
#include "tests/support/bps_builder.h"

// --- Tokenisers ---

TEST(Tokenise, NextLineStripComments) {
  // Text after the last newline counts as a line even when it is empty, so "a\nb\n" gives three
  // lines and "" gives one. In "k=v#c\r\n" the cut at '#' leaves "k=v", and the empty rest after
  // the newline is the second line.
  struct Case {
    const char *in;
    std::vector<std::string> lines;
  } cases[] = {
      {"  Key = a # note\r", {"Key = a"}},
      {"a\nb\n", {"a", "b", ""}},
      {"\t x \t\r\n#only comment\ny", {"x", "", "y"}},
      {"", {""}},
      {"k=v#c\r\n", {"k=v", ""}},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    char *cur = buf.data();
    // Holds copies, since the returned pointers lead into buf.
    std::vector<std::string> got;
    while (char *line = NextLineStripComments(&cur)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << "input \"" << c.in << "\"";
    EXPECT_EQ(cur, nullptr);
  }
  // A null cursor is the state in which a finished walk leaves it, so calling once more simply
  // returns null again.
  char *null_cursor = nullptr;
  EXPECT_EQ(NextLineStripComments(&null_cursor), nullptr);
}

// Only the first '=' splits, so "a=b=c" gives "a" and "b=c". An empty value is a pointer to "",
// which differs from the null returned when there is no '='.
TEST(Tokenise, SplitKeyValue) {
  struct Case {
    const char *in;
    const char *key;
    const char *value;  // null: no '='
  } cases[] = {
      {"Key = ", "Key", ""},
      {"Key = a b", "Key", "a b"},
      {"Key\t=\tvalue", "Key", "value"},
      {"a=b=c", "a", "b=c"},
      {"=v", "", "v"},
      {"Key", "Key", nullptr},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    char *v = SplitKeyValue(buf.data());
    if (!c.value) {
      EXPECT_EQ(v, nullptr) << c.in;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.in;
    // The key is terminated in place, so reading buf from its start gives the key alone.
    EXPECT_STREQ(buf.c_str(), c.key) << c.in;
    EXPECT_STREQ(v, c.value) << c.in;
  }
}

TEST(Tokenise, NextDelim) {
  std::string buf = " a, b";
  char *cur = buf.data();
  char *t = NextDelim(&cur, ',');
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "a");
  t = NextDelim(&cur, ',');
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "b");
  // Taking the last token sets the cursor to null, which is how a caller tells the end from an
  // empty token.
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextDelim(&cur, ','), nullptr);

  // Empty tokens between delimiters are kept.
  std::string buf2 = "x,,y";
  cur = buf2.data();
  std::vector<std::string> got;
  while (char *tok = NextDelim(&cur, ',')) got.push_back(tok);
  EXPECT_EQ(got, (std::vector<std::string>{"x", "", "y"}));
}

TEST(Tokenise, NextPossiblyQuotedString) {
  struct Case {
    const char *in;
    std::vector<std::string> words;
  } cases[] = {
      {"  alpha \"two words\"  gamma", {"alpha", "two words", "gamma"}},
      {"\"unterminated rest", {"unterminated rest"}},
      {"\"\" x", {"", "x"}},
      {"a\tb", {"a", "b"}},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    // This tokeniser leaves the cursor on the terminator at the end instead of setting it to null,
    // so the loop tests *cur. The word itself cannot end the loop, because "" in quotes is a valid
    // empty word.
    char *cur = buf.data();
    std::vector<std::string> got;
    while (*cur) got.push_back(NextPossiblyQuotedString(&cur));
    EXPECT_EQ(got, c.words) << "input \"" << c.in << "\"";
  }
  char *null_cursor = nullptr;
  EXPECT_EQ(NextPossiblyQuotedString(&null_cursor), nullptr);
}

TEST(Tokenise, PrefixesAndCase) {
  EXPECT_STREQ(SkipPrefix("shader0 = x", "shader"), "0 = x");
  EXPECT_EQ(SkipPrefix("Shader0", "shader"), nullptr);
  // An empty prefix matches and leaves the whole text.
  EXPECT_STREQ(SkipPrefix("abc", ""), "abc");
  EXPECT_STREQ(StringStartsWithNoCase("Shader0", "sHADER"), "0");
  EXPECT_EQ(StringStartsWithNoCase("sha", "shader"), nullptr);
  EXPECT_TRUE(StringEqualsNoCase("[General]", "[GENERAL]"));
  // Checked in both orders, so neither side may be a mere prefix of the other.
  EXPECT_FALSE(StringEqualsNoCase("abc", "abcd"));
  EXPECT_FALSE(StringEqualsNoCase("abcd", "abc"));
  EXPECT_TRUE(StringEqualsNoCase("", ""));
}

TEST(Tokenise, ParseBool) {
  struct Case {
    const char *in;
    bool accepted;
    bool value;
  } cases[] = {
      {"TRUE", true, true}, {"Off", true, false},   {"1", true, true},  {"0", true, false},
      {"yes", true, true},  {"No", true, false},    {"oN", true, true}, {"false", true, false},
      {"2", false, false},  {"yess", false, false}, {"", false, false}, {" on", false, false},
  };
  for (const Case &c : cases) {
    // Starts as the opposite of the expected value, so an accepted word passes only if the call
    // really writes it.
    bool out = !c.value;  // must stay untouched when refused
    bool sentinel = out;
    EXPECT_EQ(ParseBool(c.in, &out), c.accepted) << c.in;
    EXPECT_EQ(out, c.accepted ? c.value : sentinel) << c.in;
    // With no output pointer the return value carries the parsed value itself, so "0" and the
    // refused "2" both give false.
    EXPECT_EQ(ParseBool(c.in, nullptr), c.accepted && c.value) << c.in;
  }
}

// Everything up to the last slash or backslash is kept and the new name follows it. The result is
// a heap string that the caller frees.
TEST(Tokenise, ReplaceFilenameWithNewPath) {
  struct Case {
    const char *path, *name, *want;
  } cases[] = {
      {"dir/a.ini", "b.ini", "dir/b.ini"},
      {"a.ini", "b.ini", "b.ini"},
      {"C:\\x\\a.ini", "b.ini", "C:\\x\\b.ini"},
      {"/abs/dir/", "f", "/abs/dir/f"},
  };
  for (const Case &c : cases) {
    char *r = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(r, c.want);
    free(r);
  }
}

TEST(Tokenise, StrSetReplacesCopy) {
  char *s = nullptr;
  char text[] = "first";
  StrSet(&s, text);
  text[0] = 'X';  // a copy, not the caller's buffer
  EXPECT_STREQ(s, "first");
  StrSet(&s, "second");
  EXPECT_STREQ(s, "second");
  // Setting null clears the pointer, so the test ends with s holding no string.
  StrSet(&s, nullptr);
  EXPECT_EQ(s, nullptr);
}

// A small config file read whole, then walked with the tokenisers.
TEST(Tokenise, WalksAConfigFile) {
  char path[] = "/tmp/zorvane_cfg_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "[General]\r\n  Fullscreen = 1  # comment\r\n\r\nScale=3\nbad line\n";
  // The literal's terminator is left out of the file, so the zero byte after the text in memory
  // must come from ReadWholeFile.
  ASSERT_EQ(write(fd, text, sizeof(text) - 1), (ssize_t)sizeof(text) - 1);
  close(fd);
  size_t len = 0;
  char *buf = (char *)ReadWholeFile(path, &len);
  // Removed before the checks, so a failed assertion leaves no file behind.
  unlink(path);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(len, sizeof(text) - 1);
  std::vector<std::string> pairs;
  char *cur = buf;
  while (char *line = NextLineStripComments(&cur)) {
    // Blank lines and section headers are skipped. A line without '=' is kept with a leading '!',
    // so "bad line" becomes "!bad line" and cannot be mistaken for a key with an empty value.
    if (!*line || *line == '[') continue;
    char *v = SplitKeyValue(line);
    pairs.push_back(v ? std::string(line) + "|" + v : std::string("!") + line);
  }
  // pairs holds copies, whereas line and v pointed into this buffer.
  free(buf);
  EXPECT_EQ(pairs, (std::vector<std::string>{"Fullscreen|1", "Scale|3", "!bad line"}));
}

// --- Files ---

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    strcpy(dir_, "/tmp/zorvane_util_XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
  }
  void TearDown() override {
    std::string cmd = std::string("rm -rf '") + dir_ + "'";
    (void)!system(cmd.c_str());
  }
  // Usable only after SetUp, which fills in the directory name.
  std::string Path(const char *name) { return std::string(dir_) + "/" + name; }
  char dir_[64];
};

using ReadWholeFileTest = TempDir;

TEST_F(ReadWholeFileTest, ReadsBinaryContentWithTerminator) {
  std::vector<uint8_t> data(300000);
  // i * 7 alone repeats every 256 bytes. The shifted term adds one more every 512 bytes, so
  // neighbouring blocks differ and a repeated one would show.
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + (i >> 9));
  data[10] = 0;  // embedded NULs survive
  std::string p = Path("blob.bin");
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  size_t len = 0;
  uint8_t *buf = ReadWholeFile(p.c_str(), &len);
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(len, data.size());
  EXPECT_EQ(memcmp(buf, data.data(), len), 0);
  // The extra zero byte lies past the data and is not counted in len.
  EXPECT_EQ(buf[len], 0);
  EXPECT_EQ(crc32_compute(buf, len), crc32_compute(data.data(), data.size()));
  free(buf);
}

TEST_F(ReadWholeFileTest, EmptyFileGivesEmptyTerminatedBuffer) {
  std::string p = Path("empty");
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Starts at a wrong value, so the zero below must have been written by the call. The non-null
  // buffer tells an empty file from a failed read.
  size_t len = 99;
  uint8_t *buf = ReadWholeFile(p.c_str(), &len);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf[0], 0);
  free(buf);
}

TEST_F(ReadWholeFileTest, MissingFileAndDirectoryGiveNull) {
  size_t len = 7;
  EXPECT_EQ(ReadWholeFile(Path("missing").c_str(), &len), nullptr);
  // Linux lets a directory be opened for reading but not read as bytes, so this failure can come
  // later than that of a missing file.
  EXPECT_EQ(ReadWholeFile(dir_, &len), nullptr);
  EXPECT_EQ(len, 7u);  // untouched on failure
}

// Files whose size is not known in advance (procfs) are read to the end.
TEST(ReadWholeFile, ReadsUnsizedProcFile) {
  size_t len = 0;
  // procfs reports a size of 0 for such files, so trusting the reported size would give an empty
  // buffer.
  uint8_t *buf = ReadWholeFile("/proc/self/status", &len);
  ASSERT_NE(buf, nullptr);
  EXPECT_GT(len, 0u);
  // Equal lengths mean there is no zero byte inside the text and the terminator follows it
  // directly.
  EXPECT_EQ(strlen((char *)buf), len);
  EXPECT_NE(strstr((char *)buf, "Name:"), nullptr);
  free(buf);
}

// --- ByteArray ---

TEST(ByteArray, AppendGrowsAndKeepsContent) {
  // A zeroed struct is a valid empty array, and no init call is needed.
  ByteArray a = {};
  std::vector<uint8_t> want;
  for (int i = 0; i < 1000; i++) {
    uint8_t chunk[3] = {(uint8_t)i, (uint8_t)(i >> 8), 0xAA};
    ByteArray_AppendData(&a, chunk, 3);
    want.insert(want.end(), chunk, chunk + 3);
    ASSERT_GE(a.capacity, a.size);
  }
  ASSERT_EQ(a.size, want.size());
  EXPECT_EQ(memcmp(a.data, want.data(), want.size()), 0);
  // First growth from empty: max(needed, 0 + 0 + 8).
  ByteArray b = {};
  uint8_t one = 1;
  ByteArray_AppendData(&b, &one, 1);
  EXPECT_EQ(b.capacity, 8u);
  ByteArray_Resize(&b, 9);  // 8 + 4 + 8 = 20
  EXPECT_EQ(b.size, 9u);
  EXPECT_EQ(b.capacity, 20u);
  EXPECT_EQ(b.data[0], 1);
  // Shrinking only lowers size and keeps the allocation, so capacity stays at 20.
  ByteArray_Resize(&b, 2);
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(b.capacity, 20u);
  ByteArray_Destroy(&a);
  ByteArray_Destroy(&b);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.data, nullptr);
}

// --- Packed blocks ---

static void Put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
static void Put24(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, x);
  v.push_back((uint8_t)(x >> 16));
}

static std::string Item(const std::vector<uint8_t> &blk, size_t i) {
  MemBlk m = FindIndexInMemblk(blk.data(), blk.size(), i);
  if (!m.ptr) return "<none>";
  return std::string((const char *)m.ptr, m.size);
}

TEST(Memblk, IndexWithSixteenBitOffsets) {
  // Items "ab", "", "cde", then item 3 ("fg") runs to the end of the area.
  std::vector<uint8_t> blk;
  // Each offset is the end of one item and the start of the next, counted from the start of the
  // data, and the first item starts at 0. Offsets 2, 2, 5 give 0-2, 2-2, 2-5 and 5-7, so three
  // offsets describe four items.
  Put16(blk, 2);
  Put16(blk, 2);
  Put16(blk, 5);
  for (char c : std::string("abcdefg")) blk.push_back((uint8_t)c);
  // The block is read from its last two bytes. Bit 15 selects 16-bit offsets and the low bits hold
  // the number of offsets, here 3, which is also the last valid index.
  Put16(blk, 0x8000 | 3);
  EXPECT_EQ(Item(blk, 0), "ab");
  EXPECT_EQ(Item(blk, 1), "");
  EXPECT_EQ(Item(blk, 2), "cde");
  EXPECT_EQ(Item(blk, 3), "fg");
  EXPECT_EQ(Item(blk, 4), "<none>");
}

TEST(Memblk, IndexWithThirtyTwoBitOffsetsAndBadOffset) {
  std::vector<uint8_t> blk;
  // One 32-bit offset of value 1, written as two halves with the low one first. The closing word
  // has bit 15 clear, which selects this width.
  Put16(blk, 1);
  Put16(blk, 0);
  for (char c : std::string("xyz")) blk.push_back((uint8_t)c);
  Put16(blk, 1);
  EXPECT_EQ(Item(blk, 0), "x");
  EXPECT_EQ(Item(blk, 1), "yz");
  // An offset past the data area finds nothing.
  blk[0] = 50;
  // The data is 3 bytes long. The bad offset 50 is the end of item 0 and the start of item 1, so
  // both lookups fail.
  EXPECT_EQ(Item(blk, 0), "<none>");
  EXPECT_EQ(Item(blk, 1), "<none>");
  // A count larger than the block finds nothing (and reads nothing outside).
  std::vector<uint8_t> tiny;
  // Claims 4095 offsets, or 8190 bytes, in a block of 2 bytes.
  Put16(tiny, 0x8000 | 0xFFF);
  EXPECT_EQ(Item(tiny, 0), "<none>");
}

TEST(Memblk, IndexThroughByteRemap) {
  // Two offsets (three items "a","bb","ccc"), remap {2, 0} (m = 1), n = 2.
  std::vector<uint8_t> blk;
  Put16(blk, 1);
  Put16(blk, 3);
  for (char c : std::string("abbccc")) blk.push_back((uint8_t)c);
  // Remap byte i holds the number of the stored item that index i stands for, so index 0 reaches
  // item 2 and index 1 reaches item 0. The item "bb" is listed by no index.
  blk.push_back(2);
  blk.push_back(0);
  Put16(blk, 2);
  // Bit 14 turns on the remap, whose last index is in the low bits. The word before this one then
  // holds the number of offsets.
  Put16(blk, 0x8000 | 0x4000 | 1);
  EXPECT_EQ(Item(blk, 0), "ccc");
  EXPECT_EQ(Item(blk, 1), "a");
  EXPECT_EQ(Item(blk, 2), "<none>");  // above the remap's last index
}

TEST(Memblk, AddrLookup) {
  // Keys 0x100, 0x200, 0x800; values 20, 30, 2.
  std::vector<uint8_t> blk;
  // The count comes first, then the sorted keys, then one value per key, 2 + 6 * 3 = 20 bytes in
  // all. The largest key not above the address is chosen, and the result is its value plus the
  // distance from the key: 0x105 gives 20 + 5 = 25.
  Put16(blk, 3);
  Put24(blk, 0x100);
  Put24(blk, 0x200);
  Put24(blk, 0x800);
  Put24(blk, 20);
  Put24(blk, 30);
  Put24(blk, 2);
  // Padding makes offset 39 the last valid one. Address 0x209 gives 30 + 9 = 39 and is found,
  // while 0x20A gives 40 and is refused.
  blk.resize(40, 0xEE);
  const uint8_t *b = blk.data();
  struct Case {
    uint32_t addr;
    long want;  // offset from the block, -1 for null
  } cases[] = {
      {0x0FF, -1}, {0x100, 20}, {0x105, 25}, {0x200, 30}, {0x209, 39},
      {0x20A, -1}, {0x800, 2},  {0x810, 18}, {0x900, -1},
  };
  for (const Case &c : cases) {
    const uint8_t *r = FindAddrInMemblk(b, blk.size(), c.addr);
    const uint8_t *want = c.want < 0 ? nullptr : b + c.want;
    EXPECT_EQ(r, want) << std::hex << c.addr;
  }
  // Shorter than 6n + 2: nothing.
  EXPECT_EQ(FindAddrInMemblk(b, 19, 0x100), nullptr);
}

// --- BPS ---

static std::string Apply(const std::string &src, const std::vector<uint8_t> &patch) {
  size_t len = 12345;
  uint8_t *r = ApplyBps((const uint8_t *)src.data(), src.size(), patch.data(), patch.size(), &len);
  // The marker lets tests compare a refused patch with the same string check as an applied one.
  if (!r) return "<null>";
  std::string s((const char *)r, len);
  free(r);
  return s;
}

TEST(Bps, AppliesAllFourActions) {
  const std::string src = "Hello, world! 0123456789";
  const std::string dst = "Hello, there! 789789789789 world";
  BpsBuilder b(src.size(), dst.size(), "<meta/>");
  b.SourceRead(7);          // "Hello, "
  b.TargetRead("there! ");  // new text
  // The last argument is a signed step from where the previous source copy ended, starting at 0.
  // This copy ends at 24, which is why the later one passes 7 - 24 = -17.
  b.Copy(2, 3, 21);         // SourceCopy "789" from source offset 21
  // Reads from target offset 14 while writing from 17, so after three bytes it reads what it has
  // just written. The copy must go forward byte by byte; a block copy would not repeat the run.
  // Target copies keep a position of their own, apart from the source one.
  b.Copy(3, 9, 14);         // TargetCopy repeating "789" (overlapping run)
  b.TargetRead(" ");
  b.Copy(2, 5, 7 - 24);  // back to "world" at source offset 7
  EXPECT_EQ(Apply(src, b.Finish(src, dst)), dst);
}

TEST(Bps, RefusesBadPatches) {
  const std::string src = "abcdef";
  const std::string dst = "abcXYZ";
  BpsBuilder good(src.size(), dst.size());
  good.SourceRead(3);
  good.TargetRead("XYZ");
  std::vector<uint8_t> ok = good.Finish(src, dst);
  // The unchanged patch must apply first, otherwise the refusals below would prove nothing.
  ASSERT_EQ(Apply(src, ok), dst);

  std::vector<uint8_t> bad_magic = ok;
  bad_magic[3] = '2';
  EXPECT_EQ(Apply(src, bad_magic), "<null>");

  std::vector<uint8_t> bad_patch_crc = ok;
  bad_patch_crc.back() ^= 1;
  EXPECT_EQ(Apply(src, bad_patch_crc), "<null>");

  std::vector<uint8_t> bad_body = ok;  // body changed, footer not: patch CRC fails
  // The footer is three CRCs of 4 bytes, so the 13th byte from the end is the last one of the
  // body.
  bad_body[bad_body.size() - 13] ^= 0x20;
  EXPECT_EQ(Apply(src, bad_body), "<null>");

  // The length is still 6, so the size check passes and the CRC has to catch the change.
  EXPECT_EQ(Apply("abcdeX", ok), "<null>");  // source CRC mismatch

  // Declared target CRC wrong (patch CRC recomputed so only that check fails).
  BpsBuilder wrong_dst(src.size(), dst.size());
  wrong_dst.SourceRead(3);
  wrong_dst.TargetRead("XYZ");
  EXPECT_EQ(Apply(src, wrong_dst.Finish(src, "abcXYQ")), "<null>");

  // Ten bytes cannot even hold the 12-byte footer.
  EXPECT_EQ(Apply(src, std::vector<uint8_t>(ok.begin(), ok.begin() + 10)), "<null>");
}

TEST(Bps, RefusesOutOfRangeActions) {
  const std::string src = "abcdef";
  // Each dst has the declared target length, and Finish computes the checksums, so the fault lies
  // in the actions or the source size. For example, a source copy of 2 bytes at offset 5 would end
  // at 7 in a source of 6.
  struct Case {
    const char *what;
    std::string dst;        // target content (for its CRC)
    uint64_t declared_dst;  // target size field
    uint64_t declared_src;  // source size field
    void (*build)(BpsBuilder &);
  } cases[] = {
      {"source read past source", "abcdefgh", 8, 6, [](BpsBuilder &b) { b.SourceRead(8); }},
      {"target longer than declared", "abc", 3, 6, [](BpsBuilder &b) { b.SourceRead(4); }},
      {"target shorter than declared", "abcd", 4, 6, [](BpsBuilder &b) { b.SourceRead(3); }},
      {"source copy before start", "ab", 2, 6, [](BpsBuilder &b) { b.Copy(2, 2, -1); }},
      {"source copy past end", "ab", 2, 6, [](BpsBuilder &b) { b.Copy(2, 2, 5); }},
      {"target copy of unwritten bytes", "aa", 2, 6, [](BpsBuilder &b) { b.Copy(3, 2, 0); }},
      {"wrong source size field", "abc", 3, 7, [](BpsBuilder &b) { b.SourceRead(3); }},
  };
  for (const Case &c : cases) {
    BpsBuilder b(c.declared_src, c.declared_dst);
    c.build(b);
    EXPECT_EQ(Apply(src, b.Finish(src, c.dst)), "<null>") << c.what;
  }
  // A TargetRead whose length runs into the footer.
  BpsBuilder t(src.size(), 100);
  // An action number is the length minus one, shifted left by two, with the action in the low
  // bits. This one asks for 100 literal bytes, (99 << 2) | 1 = 397, but only one follows before
  // the footer.
  t.Num((100 - 1) << 2 | 1);
  t.p.push_back('x');
  EXPECT_EQ(Apply(src, t.Finish(src, std::string(100, 'x'))), "<null>");
}

// The target size is the patch's word: a size no image needs is refused
// before the memory is asked for, at the limit the patch still applies.
TEST(Bps, TargetSizeLimit) {
  const std::string src = "abcdef";
  for (uint64_t size : {(uint64_t)kBpsMaxTarget, (uint64_t)kBpsMaxTarget + 1}) {
    BpsBuilder b(src.size(), size);
    b.SourceRead(1);
    // One literal byte and an overlapping target copy fill the whole target, so the patch stays
    // tiny at the largest size.
    b.Copy(3, size - 1, 0);  // run of the first byte
    std::string dst(size, 'a');
    std::string got = Apply(src, b.Finish(src, dst));
    // Compared as a bool because EXPECT_EQ would print both huge strings on a failure.
    if (size <= (uint64_t)kBpsMaxTarget) EXPECT_TRUE(got == dst) << size;
    else EXPECT_EQ(got, "<null>") << size;
  }
  // 1ull << 45 is 32 TiB, too large to build a matching target, so Finish gets a short one for its
  // checksum.
  BpsBuilder huge(src.size(), 1ull << 45);
  huge.SourceRead(1);
  EXPECT_EQ(Apply(src, huge.Finish(src, "a")), "<null>");
}

// --- Fatal path ---

static void ExitThroughHandler(const char *msg) {
  fprintf(stderr, "handler got: %s\n", msg);
  // Exits with 7, so the test can tell this handler from the default exit code 1.
  exit(7);
}

TEST(UtilFatal, PrintsAndExitsWithOneWithoutHandler) {
  EXPECT_EXIT(util_fatal("malloc failed"), ::testing::ExitedWithCode(1), "Error: malloc failed");
}

TEST(UtilFatal, InstalledHandlerDecides) {
  // EXPECT_EXIT runs the block in a child process, so the installed handler does not carry over to
  // other tests.
  EXPECT_EXIT(
      {
        util_set_fatal_handler(ExitThroughHandler);
        util_fatal("fread failed");
      },
      ::testing::ExitedWithCode(7), "handler got: fread failed");
}

// A handler that returns does not let the caller go on.
static void ReturningHandler(const char *) {}
TEST(UtilFatal, ReturningHandlerStillEnds) {
  // The handler prints nothing, so the message and exit code 1 must come from util_fatal after the
  // handler has returned.
  EXPECT_EXIT(
      {
        util_set_fatal_handler(ReturningHandler);
        util_fatal("memory allocation failed");
      },
      ::testing::ExitedWithCode(1), "Error: memory allocation failed");
}
