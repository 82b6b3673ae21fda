// Diagnostic output paths that are not regular files: a FIFO (with or
// without a reader) or a device is refused at once with a message, the run
// goes on as without the switch, and nothing is written into it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "romrun_run.h"

namespace {

std::string crc(const std::string &out) {
  std::string l = last_line(out);
  size_t at = l.find("wram_crc32=");
  return at == std::string::npos ? "?" : l.substr(at);
}

enum class Target { FifoNoReader, FifoWithReader, Device };

struct PathCase {
  const char *name;
  Target target;
  const char *env_before;  // the switch's text up to the path
  const char *env_after;   // switches it needs besides
  const char *message;     // the start of the message
};

class LogPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(LogPath, NotARegularFileIsRefusedAtOnce) {
  const PathCase &c = GetParam();
  std::string path = "/dev/null";
  int reader = -1;
  if (c.target != Target::Device) {
    path = temp_path((std::string("fifo_") + c.name).c_str());
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    if (c.target == Target::FifoWithReader) {
      reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
  }
  const std::string args = " --frames 20 " + rom("boot_hirom");
  RunResult plain = run(romrun() + args);
  ASSERT_EQ(plain.status, 0) << plain.out;
  // A run that blocked on the path would be stopped by the timeout and fail.
  RunResult r = run(std::string(c.env_before) + path + " " + c.env_after + " timeout 60 " + romrun() + args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(std::string(c.message)), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_EQ(crc(r.out), crc(plain.out));
  if (reader >= 0) {
    char buf[64];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "nothing was written into the FIFO";
    close(reader);
  }
  if (c.target != Target::Device) unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogPath,
    ::testing::Values(
        PathCase{"AddressLogFifo", Target::FifoNoReader, "ZORVANE_WLOG_ADDR=0100:0103:", "",
                 "[wlog] ZORVANE_WLOG_ADDR: cannot open"},
        PathCase{"AddressLogFifoWithReader", Target::FifoWithReader, "ZORVANE_WLOG_ADDR=0100:0103:", "",
                 "[wlog] ZORVANE_WLOG_ADDR: cannot open"},
        PathCase{"AddressLogDevice", Target::Device, "ZORVANE_WLOG_ADDR=0100:0103:", "",
                 "[wlog] ZORVANE_WLOG_ADDR: cannot open"},
        PathCase{"ScopeLogFifo", Target::FifoNoReader, "ZORVANE_WLOG=", "", "[wlog] ZORVANE_WLOG: cannot open"},
        PathCase{"StatsFifo", Target::FifoNoReader, "ZORVANE_AUDIO_STATS=", "", "[audio_stats] cannot open"},
        PathCase{"StatsFifoWithReader", Target::FifoWithReader, "ZORVANE_AUDIO_STATS=", "", "[audio_stats] cannot open"},
        PathCase{"ManifestFifo", Target::FifoNoReader, "ZORVANE_TIER2_MANIFEST=", "ZORVANE_TIER2=1",
                 "[tier2] cannot write coverage manifest"},
        PathCase{"ManifestDevice", Target::Device, "ZORVANE_TIER2_MANIFEST=", "ZORVANE_TIER2=1",
                 "[tier2] cannot write coverage manifest"},
        PathCase{"JournalFifo", Target::FifoNoReader, "ZORVANE_TIER2_JOURNAL=", "ZORVANE_TIER2=1",
                 "[tier2] cannot append dispatch-miss journal"}),
    [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

}  // namespace
