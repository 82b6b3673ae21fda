// The post-mortem report and the breadcrumb members it carries, written in
// a private folder and read back as text and through a JSON parser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"
#include "runtime/post_mortem.h"

namespace {

// Gives each test a new current folder, because the dump is read back from the fixed relative name
// last_run_report.json. A test changes the global state (work RAM, name stack, breadcrumb ring),
// calls Dump for the text and ValidJson for the syntax. The folder is private to a test but the
// globals belong to the process, so tests put them back or measure from where they stand.
struct PostMortemTest : ::testing::Test {
  std::string dir, old;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/zorvane_pm_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    old = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Goes back before deleting; if that fails, the assertion returns and the folder stays.
    ASSERT_EQ(chdir(old.c_str()), 0);
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  // Returns the report's text, or an empty string if the file cannot be opened.
  std::string Dump(const char *reason) {
    zoveve_post_mortem_dump(reason, nullptr);
    std::ifstream f("last_run_report.json");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Parses the file on disk, not the string Dump returned, so call it after Dump. It is also false
  // when python3 cannot be run.
  bool ValidJson() { return system("python3 -m json.tool last_run_report.json > /dev/null") == 0; }
};

TEST_F(PostMortemTest, ReasonIsEscapedAndWorkRamStartsAsZeros) {
  std::string r = Dump("say \"no\"\nnow");
  ASSERT_TRUE(ValidJson()) << r;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.rfind("{\n  \"reason\": \"say \\\"no\\\"\\nnow\",\n  \"timestamp\": \"", 0), 0u) << r.substr(0, 80);
  // No machine in this process: every window is zeros, at its length.
  EXPECT_NE(r.find("    \"GameMode_0100\": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\n"), std::string::npos);
  EXPECT_NE(r.find("    \"init_sig_7F8000\": [0,0,0,0]\n  },\n"), std::string::npos);
  EXPECT_NE(r.find("\"frames\": []"), std::string::npos);
  EXPECT_EQ(r.find("\"fatal\""), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 16), "\"threads\": []\n}\n");
}

TEST_F(PostMortemTest, WindowsShowWorkRamAndTheStackListsNamesFromTheTop) {
  g_ram[0x100] = 7;
  // Index 0x18003 is $7F8003 counted from $7E0000, the fourth byte of the init_sig_7F8000 window.
  g_ram[0x18003] = 0xFF;
  ZoveveStackReset();
  ZoveveStackPush("outer");
  ZoveveStackPush("in\"ner");
  std::string r = Dump("atexit");
  // Stack and work RAM are put back before the first ASSERT, which would return early and leave
  // them set for tests that expect zeros and no frames.
  ZoveveStackReset();
  g_ram[0x100] = g_ram[0x18003] = 0;
  ASSERT_TRUE(ValidJson()) << r;
  EXPECT_NE(r.find("\"GameMode_0100\": [7,0,"), std::string::npos);
  EXPECT_NE(r.find("\"init_sig_7F8000\": [0,0,0,255]"), std::string::npos);
  EXPECT_NE(r.find("\"top\": 2,\n    \"last_func\": \"in\\\"ner\",\n    \"frames\": [\"in\\\"ner\",\"outer\"]"),
            std::string::npos)
      << r;
}

TEST_F(PostMortemTest, BreadcrumbRingInTheReport) {
  uint32_t idx0;
  // The ring is shared by the whole process, so the index expected below is counted from its value
  // here.
  host_report_ring_raw(nullptr, nullptr, &idx0);
  host_report_breadcrumb("q\"b\\c\x01");
  host_report_breadcrumb("%s", std::string(300, 'y').c_str());
  for (int i = 0; i < 160; i++) host_report_breadcrumb("n%d", i);
  std::string r = Dump("atexit");
  ASSERT_TRUE(ValidJson()) << r.substr(0, 2000);
  // 162 new entries: the ring holds the last 160, the oldest two are gone.
  EXPECT_NE(r.find("\"breadcrumbs\": {\"write_idx\": " + std::to_string(idx0 + 162) + ", \"events\": [\n    {\"t_ms\": "),
            std::string::npos);
  // Events are listed oldest first, so the first message shows which entry survived.
  size_t first = r.find("\"msg\": \"");
  EXPECT_EQ(r.substr(first, 12), "\"msg\": \"n0\"}");
  EXPECT_EQ(r.find("q\\\"b"), std::string::npos);
  // The first pair has been overwritten; written again, the two are the newest entries. The 300
  // characters come back as 191.
  host_report_breadcrumb("q\"b\\c\x01");
  host_report_breadcrumb("%s", std::string(300, 'y').c_str());
  r = Dump("atexit");
  EXPECT_NE(r.find("\"msg\": \"q\\\"b\\\\c\\u0001\"}"), std::string::npos);
  EXPECT_NE(r.find("\"msg\": \"" + std::string(191, 'y') + "\"}"), std::string::npos);
}

// Text that is not UTF-8, or a character cut by the ring's length, still
// gives a report a JSON parser reads; whole characters pass unchanged.
struct Utf8Case {
  const char *name;
  std::string crumb;
  std::string expect;  // the message as it stands in the report
};

TEST_F(PostMortemTest, BreadcrumbsThatAreNotUtf8StayValidJson) {
  const std::string pad(190, 'x');
  const Utf8Case cases[] = {
      {"latin1_bytes", "rom\xe9\xff.sfc", "rom\\ufffd\\ufffd.sfc"},
      {"two_byte_char_cut_at_the_end", pad + "\xc3\xa9.sfc", pad},
      {"three_byte_char_cut_at_the_end", std::string(189, 'x') + "\xe2\x82\xac", std::string(189, 'x')},
      {"whole_chars_kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"stray_continuation_and_overlong", "a\x80" "b\xc0\xaf" "c", "a\\ufffdb\\ufffd\\ufffdc"},
      {"surrogate_and_past_the_range", "\xed\xa0\x80|\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"lead_byte_then_ascii", "\xe2(x", "\\ufffd(x"},
  };
  for (const Utf8Case &c : cases) {
    SCOPED_TRACE(c.name);
    host_report_breadcrumb("%s", c.crumb.c_str());
    std::string r = Dump("atexit");
    ASSERT_TRUE(ValidJson()) << r.substr(r.find("\"breadcrumbs\""), 400);
    // Matching from the opening quote to the closing one means that a longer or shorter message
    // fails.
    EXPECT_NE(r.find("\"msg\": \"" + c.expect + "\"}"), std::string::npos) << c.expect;
  }
}

TEST(ReportEscape, CutsOnlyOnWholeCharacters) {
  // Room for "ab" and two of the two-byte characters: the third is left
  // out whole, not cut after its first byte.
  char out[11];
  // The result is six bytes, although all eight and a terminator would fit in 11: the function
  // stops before the buffer is full.
  host_report_json_escape(out, sizeof out, "ab\xc3\xa9\xc3\xa9\xc3\xa9");
  EXPECT_STREQ(out, "ab\xc3\xa9\xc3\xa9");
  host_report_json_escape(out, sizeof out, "\xff");
  EXPECT_STREQ(out, "\\ufffd");
}

TEST(UnresolvedAbandon, RestoresTheStackAndCountsSites) {
  cpu_unresolved_abandon_reset();
  // S ends at 0x1F00 plus hrv for 2 and 3, and at 0x1F00 itself for 0 and 1.
  struct {
    uint32_t site;
    uint8_t hrv;
    uint16_t expect_s;
  } cases[] = {{0x008123, 3, 0x1F03}, {0x008123, 1, 0x1F00}, {0x00A000, 2, 0x1F02}, {0x008123, 0, 0x1F00}};
  CpuState saved = g_cpu;
  for (auto &c : cases) {
    // A start value far from 0x1F00 makes a missing restore visible.
    g_cpu.S = 0x0100;
    cpu_unresolved_abandon_balanced(&g_cpu, c.site, 0x1F00, c.hrv);
    EXPECT_EQ(g_cpu.S, c.expect_s) << std::hex << c.site << " hrv " << (int)c.hrv;
  }
  // 256 sites fit; the next new one only counts as overflowed.
  for (uint32_t s = 0; s < 254; s++) cpu_unresolved_abandon_balanced(&g_cpu, 0x100000 + s, 0x1F00, 2);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x200000, 0x1F00, 2);
  g_cpu = saved;
  static char buf[1 << 16];
  ReportSink s = {buf, sizeof buf, 0, false, false};
  // Writes one member with a trailing comma, not a whole JSON document, so the checks compare
  // text.
  CpuUnresolvedAbandonDumpJson(&s);
  std::string j(buf, s.len);
  EXPECT_EQ(j.rfind("  \"unresolved_abandons\": {\n    \"total_hits\": 259,\n    \"distinct_sites\": 256,\n"
                    "    \"overflowed_hits\": 1,\n    \"sites\": [\n      {\"site\": \"0x008123\", \"hits\": 3, ",
                    0),
            0u)
      << j.substr(0, 300);
  // Site 0x008123 was hit with hrv 3, 1 and 0: the latest value is kept.
  EXPECT_NE(j.find("\"last_hrv\": 0},\n      {\"site\": \"0x00A000\", \"hits\": 1"), std::string::npos);
  EXPECT_EQ(j.find("0x200000"), std::string::npos);
  EXPECT_EQ(j.substr(j.size() - 12), "\n    ]\n  },\n");
  cpu_unresolved_abandon_reset();
}

}  // namespace
