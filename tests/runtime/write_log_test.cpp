// The write logs through romrun: the address log on the boot ROM's frame
// counter, its cap and register columns, the scope log of the bridge's runs,
// and bad settings that leave the run as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "romrun_run.h"

namespace {

// A file that cannot be opened gives an empty list, so callers check the number of lines before
// trusting a loop over them.
std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return lines;
  char buf[1024];
  while (fgets(buf, sizeof(buf), f)) {
    std::string l = buf;
    // The last line may lack its newline, so the character is checked before it is dropped.
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  fclose(f);
  return lines;
}

// Returns the text from the checksum mark to the end of the last line, or "" when the mark is
// absent.
std::string crc_of(const std::string &out) {
  std::string l = last_line(out);
  size_t at = l.find("wram_crc32=");
  return at == std::string::npos ? "" : l.substr(at);
}

// Baseline without log settings; frames must equal that of the run it is compared with. EXPECT is
// used because ASSERT needs a function returning void.
std::string plain_crc(int frames) {
  RunResult r = run(romrun() + " --frames " + std::to_string(frames) + " " + rom("boot_lorom"));
  EXPECT_EQ(r.status, 0) << r.out;
  return crc_of(r.out);
}

TEST(WriteLog, AddressLogHasTheFrameCounterOnceAFrame) {
  std::string path = temp_path("wlog_addr.txt");
  // Removes an earlier run's file, whose lines could otherwise be counted.
  remove(path.c_str());
  RunResult r = run("ZORVANE_WLOG_ADDR=0100:0103:" + path + " " + romrun() + " --frames 60 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(crc_of(r.out), plain_crc(60)) << "the log does not change the run";
  std::vector<std::string> lines = read_lines(path);
  ASSERT_GT(lines.size(), 50u);
  // Starting at -1 lets a first write in frame 0 pass the rising-frame check.
  int counter_lines = 0, last_frame = -1;
  unsigned last_value = 0;
  for (const std::string &l : lines) {
    int frame = -1;
    unsigned bank = 0, addr = 0, value = 0, size = 0;
    char who[64] = {};
    // All six fields must convert. The width 63 leaves room in who for the terminator.
    ASSERT_EQ(sscanf(l.c_str(), "f%d %2X:%4X=%X w%u %63s", &frame, &bank, &addr, &value, &size, who), 6) << l;
    EXPECT_GE(addr, 0x100u) << l;
    EXPECT_LE(addr, 0x103u) << l;
    // The counter is at 0x102; other addresses in the logged range need no more than the range
    // check above.
    if (addr != 0x102) continue;
    // A 16-bit store appears as a single line at its low address, not as two byte writes.
    EXPECT_EQ(size, 2u) << l;
    EXPECT_GT(frame, last_frame) << "one write a frame: " << l;
    // The first counter line has no predecessor to compare with.
    if (counter_lines > 0) {
      EXPECT_EQ(value, last_value + 1) << l;
    }
    EXPECT_EQ(std::string(who).rfind("interp@$", 0), 0u) << l;
    last_frame = frame;
    last_value = value;
    counter_lines++;
  }
  // Of 60 frames, up to five may pass without a counter write.
  EXPECT_GE(counter_lines, 55);
}

TEST(WriteLog, AddressLogStopsAtItsCapAndCarriesTheRegisters) {
  std::string path = temp_path("wlog_cap.txt");
  // The cap is given in hexadecimal form to show that the prefix is accepted. Low and high are
  // equal, which selects one address, written far more than five times in 60 frames.
  RunResult r = run("ZORVANE_WLOG_STATE=1 ZORVANE_WLOG_ADDR_CAP=0x5 ZORVANE_WLOG_ADDR=0102:0102:" + path + " " +
                    romrun() + " --frames 60 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = read_lines(path);
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string &l : lines) {
    unsigned a, x, y, s, d, db, m, xf, ipc;
    // Parsing starts at the register columns, so the layout of the columns before them does not
    // matter here.
    size_t at = l.find(" A=");
    ASSERT_NE(at, std::string::npos) << l;
    ASSERT_EQ(sscanf(l.c_str() + at, " A=%4X X=%4X Y=%4X S=%4X D=%4X DB=%2X M=%u Xf=%u IPC=%6X", &a, &x, &y, &s, &d, &db,
                     &m, &xf, &ipc),
              9)
        << l;
    EXPECT_NE(ipc, 0u) << "the address of the storing instruction";
    EXPECT_NE(l.find(" p57="), std::string::npos) << l;
  }
}

TEST(WriteLog, ScopeLogFramesTheWritesOfNamedRunsUpToItsCap) {
  std::string path = temp_path("wlog_scope.txt");
  RunResult r = run("ZORVANE_WLOG=" + path + " ZORVANE_WLOG_FUNC_PREFIX=interp@ ZORVANE_WLOG_MAXCALLS=2 " + romrun() +
                    " --frames 30 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(crc_of(r.out), plain_crc(30));
  std::vector<std::string> lines = read_lines(path);
  int calls = 0, exits = 0, writes = 0;
  // Tracks whether a CALL is open: scopes may not nest, and a write outside a scope is an error.
  bool inside = false;
  for (const std::string &l : lines) {
    int n = -1;
    if (sscanf(l.c_str(), "# CALL %d interp@$", &n) == 1) {
      EXPECT_FALSE(inside) << l;
      // Calls are numbered from 0 without gaps, and the EXIT check below expects the same numbers
      // in the same order.
      EXPECT_EQ(n, calls);
      inside = true;
      calls++;
    } else if (sscanf(l.c_str(), "# EXIT %d A=", &n) == 1) {
      EXPECT_TRUE(inside) << l;
      EXPECT_EQ(n, exits);
      inside = false;
      exits++;
    } else {
      unsigned bank, addr, value, size;
      ASSERT_EQ(sscanf(l.c_str(), "%2X:%4X=%X w%u", &bank, &addr, &value, &size), 4) << l;
      EXPECT_TRUE(inside) << l;
      writes++;
    }
  }
  EXPECT_EQ(calls, 2);
  // As many exits as calls means that the last scope allowed by the cap was closed too.
  EXPECT_EQ(exits, 2);
  EXPECT_GT(writes, 2);
}

struct BadSetting {
  const char *name;
  // A std::string, unlike the other members, because some cases join in a path from temp_path.
  std::string env;
  const char *message;
};

class WriteLogBadSetting : public ::testing::TestWithParam<BadSetting> {};

// A bad setting must be reported in the output, yet leave the exit status at 0 and work RAM equal
// to that of a plain run.
TEST_P(WriteLogBadSetting, SaysSoAndRunsAsWithout) {
  const BadSetting &c = GetParam();
  RunResult r = run(c.env + " " + romrun() + " --frames 20 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  EXPECT_EQ(crc_of(r.out), plain_crc(20));
}

// Each case has a single fault: the unwritable address log has a valid range, and the bad cap
// comes with a valid address setting, so the expected message can be traced to one cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteLogBadSetting,
    ::testing::Values(BadSetting{"NotHexadecimal", "ZORVANE_WLOG_ADDR=zz:10:" + temp_path("bad1.txt"), "is not low:high:path"},
                      BadSetting{"NoPath", "ZORVANE_WLOG_ADDR=0100:0103", "is not low:high:path"},
                      BadSetting{"LowAboveHigh", "ZORVANE_WLOG_ADDR=0200:0100:" + temp_path("bad2.txt"), "is not low:high:path"},
                      BadSetting{"AddressUnwritable", "ZORVANE_WLOG_ADDR=0:FFFF:/nonexistent-dir/w.txt", "cannot open"},
                      BadSetting{"ScopeUnwritable", "ZORVANE_WLOG=/nonexistent-dir/s.txt", "cannot open"},
                      BadSetting{"CapNotANumber", "ZORVANE_WLOG_ADDR_CAP=lots ZORVANE_WLOG_ADDR=0:1:" + temp_path("bad3.txt"),
                                 "is not a count"}),
    [](const ::testing::TestParamInfo<BadSetting> &i) { return std::string(i.param.name); });

// The name prefix and the register switch merely shape a log; without ZORVANE_WLOG or
// ZORVANE_WLOG_ADDR they must not start one.
TEST(WriteLog, NothingIsWrittenWhenOff) {
  RunResult r = run("ZORVANE_WLOG_FUNC_PREFIX=interp@ ZORVANE_WLOG_STATE=1 " + romrun() + " --frames 20 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("[wlog]"), std::string::npos) << r.out;
  EXPECT_EQ(crc_of(r.out), plain_crc(20));
}

}  // namespace
