// The session log of the whole program: the file beside the program, the
// copy on the terminal, the previous session's log and the note about a
// session that was killed, the switch that turns it off and the per-user
// folder taken when the program's folder cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "test_util.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";
const char kUnclean[] =
    "The previous session did not end cleanly (a crash, a hang, or the\n"
    "game was closed by force). Its log is previous-session.log.\n";

struct SessionLogTest : ::testing::Test {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    if (!FileExists(kExe)) GTEST_SKIP() << "program not built: " << kExe;
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  }
  // Runs "bin/myrrak-zoveve" from the private folder; the program's terminal
  // output lands in out.txt. `tail` runs in the same shell after the start
  // (the program's pid is $pid).
  int Run(const std::string &env, const std::string &tail = "wait $pid") {
    std::string cmd = "cd '" + dir.path + "' && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + env + " bin/myrrak-zoveve --no-launcher '" + kBootRom +
                      "' > out.txt 2>&1 & pid=$!; " + tail + "; echo $? > rc.txt)";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return atoi(ReadText(dir / "rc.txt").c_str());
  }
  std::string Log(const std::string &name) { return ReadText(dir / ("bin/logs/" + name)); }
};

TEST_F(SessionLogTest, LogStartsWithTheBannerAndTheTerminalGetsEveryLine) {
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=30"), 0) << ReadText(dir / "out.txt");
  std::string log = Log("myrrak-zoveve.log"), out = ReadText(dir / "out.txt");
  EXPECT_TRUE(std::regex_search(log, std::regex("^==== Quillane Of Vorn Usa \\| build 1\\.0\\.1 \\| Linux \\| "
                                                "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ====\nlogs: ")))
      << log.substr(0, 200);
  EXPECT_NE(log.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos);
  // Standard output and standard error both reach the file, and the mirror
  // has copied all of it to the terminal by the end.
  EXPECT_NE(log.find("[Gamepad] SDL reports"), std::string::npos);
  EXPECT_EQ(out, log);
  EXPECT_FALSE(FileExists(dir / "bin/logs/session-active.flag"));
  EXPECT_FALSE(FileExists(dir / "bin/logs/unclean-previous.log"));
}

TEST_F(SessionLogTest, KilledSessionIsNotedAtTheNextStart) {
  // Killed once it is in its main loop (waited for, up to 10 s: a loaded
  // machine can take longer than any fixed pause to get there).
  Run("ZORVANE_RUN_FRAMES=100000",
      "for i in $(seq 1 200); do grep -q 'entering main loop' bin/logs/myrrak-zoveve.log 2>/dev/null && break; "
      "sleep 0.05; done; kill -KILL $pid; wait $pid");
  EXPECT_EQ(atoi(ReadText(dir / "rc.txt").c_str()), 137);
  std::string killed = Log("myrrak-zoveve.log");
  ASSERT_NE(killed.find("entering main loop"), std::string::npos) << killed;
  EXPECT_TRUE(FileExists(dir / "bin/logs/session-active.flag"));

  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=2"), 0);
  EXPECT_EQ(Log("unclean-previous.log"), kUnclean);
  EXPECT_EQ(Log("previous-session.log"), killed);
  EXPECT_NE(Log("myrrak-zoveve.log").find("after 2 frames"), std::string::npos);

  // A clean session after that: its successor has nothing to note.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=2"), 0);
  EXPECT_FALSE(FileExists(dir / "bin/logs/unclean-previous.log"));
}

// A second instance started from the same folder while the first runs
// leaves the first one's log, flag and notes alone; a later kill of the
// first is still noticed.
TEST_F(SessionLogTest, SecondInstanceLeavesTheRunningSessionAlone) {
  std::string env = "env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ";
  std::string cmd = "cd '" + dir.path + "' && (" + env + "ZORVANE_RUN_FRAMES=100000 bin/myrrak-zoveve --no-launcher '" +
                    kBootRom + "' > a.txt 2>&1 & pid=$!; " +
                    "for i in $(seq 1 200); do grep -q 'entering main loop' bin/logs/myrrak-zoveve.log 2>/dev/null && break; "
                    "sleep 0.05; done; " + env + "ZORVANE_RUN_FRAMES=3 bin/myrrak-zoveve --no-launcher '" + kBootRom +
                    "' > b.txt 2>&1; echo $? > rc_b.txt; test -e bin/logs/session-active.flag && echo yes > flag.txt; "
                    "cp bin/logs/myrrak-zoveve.log live.txt; kill -KILL $pid; wait $pid)";
  ASSERT_EQ(system(cmd.c_str()), 137 << 8) << ReadText(dir / "b.txt");
  std::string b = ReadText(dir / "b.txt"), live = ReadText(dir / "live.txt");
  EXPECT_EQ(ReadText(dir / "rc_b.txt"), "0\n") << b;
  EXPECT_NE(b.find("logs: another session of the program is writing the log folder; the session log is off for this one"),
            std::string::npos)
      << b;
  EXPECT_NE(b.find("after 3 frames"), std::string::npos) << b;
  // A's log is whole: its own banner first, nothing of B's run in it.
  EXPECT_EQ(live.rfind("==== Quillane Of Vorn Usa", 0), 0u) << live.substr(0, 200);
  EXPECT_NE(live.find("entering main loop"), std::string::npos);
  EXPECT_EQ(live.find("after 3 frames"), std::string::npos) << live;
  EXPECT_EQ(ReadText(dir / "flag.txt"), "yes\n") << "B left A's flag";
  EXPECT_FALSE(FileExists(dir / "bin/logs/unclean-previous.log")) << "A runs fine";
  // A was killed: the next start notes it.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=2"), 0);
  EXPECT_EQ(Log("unclean-previous.log"), kUnclean);
  EXPECT_EQ(Log("previous-session.log").rfind(live, 0), 0u) << "A's log, kept";
}

TEST_F(SessionLogTest, SwitchedOffNothingIsCreated) {
  ASSERT_EQ(Run("ZORVANE_LOG_FILE=0 ZORVANE_RUN_FRAMES=2"), 0);
  EXPECT_FALSE(FileExists(dir / "bin/logs"));
  EXPECT_NE(ReadText(dir / "out.txt").find("after 2 frames"), std::string::npos);
}

TEST_F(SessionLogTest, PlantedLinkAsTheLogIsNotFollowed) {
  ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin/logs' && ln -s ../../victim.txt '" + dir.path +
                    "/bin/logs/myrrak-zoveve.log'").c_str()),
            0);
  WriteText(dir / "victim.txt", "kept\n");
  Run("ZORVANE_RUN_FRAMES=2");
  EXPECT_EQ(ReadText(dir / "victim.txt"), "kept\n");
  EXPECT_NE(ReadText(dir / "out.txt").find("after 2 frames"), std::string::npos);
}

// The program's folder is mounted read-only in a private mount namespace;
// HOME and XDG_DATA_HOME point into a folder of the test.
TEST_F(SessionLogTest, ReadOnlyProgramFolderMovesTheLogsToThePerUserFolder) {
  std::string bin = dir / "bin", home = dir / "home";
  std::string ro = "mount --bind '" + bin + "' '" + bin + "' && mount -o remount,bind,ro '" + bin + "'";
  if (system(("unshare -m sh -c \"" + ro + " && ! touch '" + bin + "/probe'\" 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no private read-only mount here";
  ASSERT_EQ(system(("mkdir -p '" + home + "/data'").c_str()), 0);
  std::string run = "cd '" + home + "' && env -u DISPLAY HOME='" + home + "' XDG_DATA_HOME='" + home +
                    "/data' SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "
                    "ZORVANE_RUN_FRAMES=2 ../bin/myrrak-zoveve --no-launcher '" + kBootRom + "'";
  std::string cmd = "unshare -m sh -c \"" + ro + " && " + run + "\" > '" + dir.path + "/out.txt' 2>&1";
  int rc = system(cmd.c_str());
  std::string out = ReadText(dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  std::string logs = home + "/data/myrrak-recomp/Quillane Of Vorn Usa/logs";
  EXPECT_NE(out.find("logs: " + logs), std::string::npos) << out;
  EXPECT_NE(ReadText(logs + "/myrrak-zoveve.log").find("==== Quillane Of Vorn Usa | build 1.0.1"), std::string::npos);
  EXPECT_FALSE(FileExists(bin + "/logs"));
}

}  // namespace
