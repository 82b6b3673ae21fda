// The text-structure file: every record kind, T names resolved after the
// whole file, and each limit at its edge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "game/qov_text_pack.h"

namespace {

namespace fs = std::filesystem;

// Gives a test its own folder under /tmp and removes it with its contents at the end. Write()
// always uses the same file name, so a second call replaces the first text.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp() writes the chosen name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/qov_structure_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string Write(const std::string &text) {
    fs::path p = dir / "structure.txt";
    // Binary mode keeps the line ends exactly as given, which the \r\n line depends on. The
    // temporary stream closes at the end of the statement, so the text is on disk before the path
    // is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

std::string Repeat(int n, const std::function<std::string(int)> &line) {
  std::string s;
  for (int i = 0; i < n; i++) s += line(i);
  return s;
}

TEST(TextStructure, EveryRecordKind) {
  Scratch d;
  std::string path = d.Write(
      "# comment\n"
      "T menu 2A000 first second+M missing\n"
      "S first text 11000\n"
      "S second scene 12000 1A\n"
      "S bag unk16 13000\n"
      "S short text\n"
      "E 3F000 12\n"
      "E 3F100 13\n"
      "F 40010\nF 40020\n"
      "N 50000 51000 51800\n"
      "Q 1 60000\nQ 2 60010\n"
      "Z 70000 70100\n"
      "A item_name 80000\r\n"
      "P item_table 81000 5\n"
      "X ignored\n");
  TextStructure st;
  std::string why;
  ASSERT_EQ(LoadStructure(&st, path.c_str(), &why), 1) << why;
  // The line "S short text" lacks an address and is dropped without failing the load.
  ASSERT_EQ(st.s.size(), 3u) << "an S line needs three fields";
  EXPECT_EQ(st.s[0].name, "first");
  EXPECT_EQ(st.s[0].address, 0x11000u);
  EXPECT_FALSE(st.s[0].has_second);
  EXPECT_TRUE(st.s[1].has_second);
  EXPECT_EQ(st.s[1].second, 0x1Au);
  // The word unk16 in the third field sets this flag on its own line alone.
  EXPECT_TRUE(st.s[2].unk16);
  EXPECT_FALSE(st.s[1].unk16);
  ASSERT_EQ(st.t.size(), 1u);
  EXPECT_EQ(st.t[0].address, 0x2A000u);
  // Names become indexes into st.s even though the T line stands before the S lines. A "+M" suffix
  // is taken off before the lookup and kept in plus_m; an unknown name becomes -1 instead of an
  // error.
  EXPECT_EQ(st.t[0].entries, (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(st.t[0].plus_m, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(st.e_address, 0x3F100u) << "the last E line wins";
  // Addresses are read as hex without a prefix, but this count is decimal: 13 stays 13, while the
  // 1A of the second scene is 0x1A.
  EXPECT_EQ(st.e_count, 13);
  EXPECT_EQ(st.f, (std::vector<uint32_t>{0x40010, 0x40020}));
  EXPECT_EQ(st.n[0], 0x50000u);
  EXPECT_EQ(st.n[2], 0x51800u);
  ASSERT_EQ(st.q.size(), 2u);
  EXPECT_EQ(st.q[1].second, 0x60010u);
  EXPECT_EQ(st.z[1], 0x70100u);
  // The A line ends in \r\n, and the carriage return must not disturb the address.
  EXPECT_EQ(st.a, (std::vector<uint32_t>{0x80000}));
  ASSERT_EQ(st.p.size(), 1u);
  EXPECT_EQ(st.p[0].count, 5u);
}

struct LimitCase {
  const char *name;
  std::function<std::string()> text;
  const char *why;  // nullptr: loads
};

// The index makes the names unique, and S(0) supplies the t0 that the T lines below refer to.
std::string S(int i) { return "S t" + std::to_string(i) + " text " + std::to_string(1000 + i) + "\n"; }

std::vector<LimitCase> LimitCases() {
  // The same name is repeated n times, so the limit counts entries on the line and not different
  // names.
  auto names = [](int n) { return "S a text 100\nT tab 200" + Repeat(n, [](int) { return std::string(" a"); }) + "\n"; };
  // The length excludes the newline: two characters of "# " plus n - 2 times x. Comment lines are
  // therefore held to the limit too.
  auto long_line = [](size_t n) { return "S a text 100\n# " + std::string(n - 2, 'x') + "\n"; };
  return {
      {"NoSLines", [] { return std::string("A x 100\nT t 200 a\n"); }, "no S lines"},
      {"Empty", [] { return std::string(); }, "no S lines"},
      {"S4096", [] { return Repeat(4096, S); }, nullptr},
      {"S4097", [] { return Repeat(4097, S); }, "more than 4096 S lines"},
      {"T32", [] { return S(0) + Repeat(32, [](int) { return std::string("T x 100 t0\n"); }); }, nullptr},
      {"T33", [] { return S(0) + Repeat(33, [](int) { return std::string("T x 100 t0\n"); }); }, "more than 32 T lines"},
      {"Names256", [=] { return names(256); }, nullptr},
      {"Names257", [=] { return names(257); }, "more than 256 names on a T line"},
      {"Line8191", [=] { return long_line(8191); }, nullptr},
      {"Line8192", [=] { return long_line(8192); }, "a line longer than 8191 characters"},
      {"F9", [] { return S(0) + Repeat(9, [](int) { return std::string("F 100\n"); }); }, "more than 8 F lines"},
      {"A1025", [] { return S(0) + Repeat(1025, [](int) { return std::string("A x 100\n"); }); }, "more than 1024 A lines"},
  };
}

class StructureLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(StructureLimits, Case) {
  Scratch d;
  std::string path = d.Write(GetParam().text());
  TextStructure st;
  // A value no case supplies, so that a loader which fills the caller's structure before it has
  // accepted the whole file is caught. S4097 would also leave entries in st.s.
  st.e_count = 77;  // untouched on failure
  std::string why;
  int ok = LoadStructure(&st, path.c_str(), &why);
  if (!GetParam().why) {
    EXPECT_EQ(ok, 1) << why;
  } else {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(why, GetParam().why);
    EXPECT_EQ(st.e_count, 77);
    EXPECT_TRUE(st.s.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StructureLimits, testing::ValuesIn(LimitCases()),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(TextStructure, PathsAndMissingFiles) {
  Scratch d;
  TextStructure st;
  std::string why;
  EXPECT_EQ(LoadStructure(&st, (d.dir / "none.txt").c_str(), &why), 0);
  EXPECT_EQ(why, "cannot read the file");
  EXPECT_EQ(LoadStructure(&st, d.dir.c_str(), &why), 0) << "a folder";
  std::string path = d.Write("S a text 100\n");
  // The same file through a path of 1024 characters ("./" repeated).
  std::string rel = d.dir.string();
  // The loop adds two characters at a time and can overshoot by one: 25 for the folder, 14 for the
  // file name and 2 * 493 make 1025, which the cut below brings to exactly 1024.
  std::string longp = rel;
  while (longp.size() + std::string("/structure.txt").size() < 1024) longp += "/.";
  longp += "/structure.txt";
  longp = longp.substr(0, 1024);
  ASSERT_EQ(longp.size(), 1024u);
  EXPECT_EQ(LoadStructure(&st, longp.c_str(), &why), 0);
  // The message matters as much as the result, since a file that cannot be opened would return 0
  // as well.
  EXPECT_EQ(why, "path too long");
  // The same structure loads after three refusals, so a failed call leaves nothing behind that
  // blocks the next one.
  EXPECT_EQ(LoadStructure(&st, path.c_str(), &why), 1);
}

}  // namespace
