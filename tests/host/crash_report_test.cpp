// Crash handling and the post-mortem report of the whole program: the
// report after a normal exit, the crash drill's two ends, a crash signal
// from outside, and the copies the session log keeps.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <vector>

#include "test_util.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";
const std::string kCheck = ZORVANE_SOURCE_DIR "/tests/host/report_check.py";

struct CrashReportTest : ::testing::Test {
  TempDir dir;
  std::string out;
  void SetUp() override {
    if (!FileExists(kExe)) GTEST_SKIP() << "program not built: " << kExe;
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  }
  // Starts bin/myrrak-zoveve from the private folder; `tail` runs in the
  // same shell ($pid is the program). Returns the exit status.
  int Run(const std::string &env, const std::string &tail = "wait $pid", const std::string &args = "") {
    std::string cmd = "cd '" + dir.path + "' && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 ZOVEVE_NO_MESSAGE_BOX=1 " + env +
                      " bin/myrrak-zoveve --no-launcher " + args + " '" + kBootRom + "' > out.txt 2>&1 & pid=$!; " + tail +
                      "; echo $? > rc.txt)";
    EXPECT_EQ(system(cmd.c_str()), 0);
    out = ReadText(dir / "out.txt");
    return atoi(ReadText(dir / "rc.txt").c_str());
  }
  int Check(const std::string &args) {
    return system(("python3 '" + kCheck + "' '" + dir.path + "/bin/last_run_report.json' " + args + " >&2").c_str());
  }
  std::string Logs() { return dir / "bin/logs"; }
  // Expects the files a crash leaves: both log copies and the report copy.
  void ExpectCrashCopies() {
    EXPECT_NE(ReadText(Logs() + "/crash-latest.log").find("*** CRASH (signal"), std::string::npos);
    int copies = 0;
    FILE *p = popen(("ls '" + Logs() + "'").c_str(), "r");
    char line[256];
    while (p && fgets(line, sizeof(line), p))
      copies += std::regex_match(std::string(line), std::regex("crash-\\d{8}_\\d{6}\\.log\n"));
    if (p) pclose(p);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(ReadText(Logs() + "/crash-latest-report.json"), ReadText(dir / "bin/last_run_report.json"));
    EXPECT_FALSE(FileExists(Logs() + "/session-active.flag"));
  }
};

TEST_F(CrashReportTest, NormalExitLeavesTheReportWithWorkRamAtExit) {
  // The dump of the last frame (the frame driver counts from 0) is work RAM
  // as it stands at exit.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=40 ZORVANE_FRAMEDUMP_START=39", "wait $pid", "--framedump d"), 0) << out;
  ASSERT_TRUE(FileExists(dir / "d/frame_000039_wram.bin")) << out;
  EXPECT_EQ(Check("reason=atexit fatal=none frames= wram='" + dir.path + "/d/frame_000039_wram.bin'"), 0);
  // The SDL the program is built and run with (the same as this test's).
  ASSERT_EQ(SDL_VERSION, SDL_GetVersion());
  std::string sdl = std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) + "." +
                    std::to_string(SDL_MICRO_VERSION);
  EXPECT_EQ(Check("'game=Quillane Of Vorn Usa' version=1.0.1 sdl=" + sdl), 0);
  EXPECT_EQ(out.find("crash report preserved"), std::string::npos);
  EXPECT_FALSE(FileExists(Logs() + "/crash-latest.log"));
}

TEST_F(CrashReportTest, DieDrillEndsWithStatusOneAndKeepsAFatalReport) {
  ASSERT_EQ(Run("ZORVANE_CRASH_TEST=die"), 1) << out;
  EXPECT_NE(out.find("ZORVANE_CRASH_TEST firing (mode=die)"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: ZORVANE_CRASH_TEST=die drill"), std::string::npos);
  EXPECT_EQ(Check("reason=atexit 'fatal=ZORVANE_CRASH_TEST=die drill'"), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\\[post_mortem\\] crash report preserved: (.*/crash_report_\\d{8}_\\d{6}\\.json)\n")))
      << out;
  EXPECT_EQ(m[1].str().rfind(Logs() + "/", 0), 0u) << m[1];
  EXPECT_EQ(ReadText(m[1].str()), ReadText(dir / "bin/last_run_report.json"));
}

// Any other drill value and a signal from outside take the crash handler.
const std::string kSegvOnceRunning =
    ShWaitForText("out.txt", "screenshot: wrote") + "kill -SEGV $pid; wait $pid";

struct CrashCase {
  const char *name;
  const char *env;
  const char *tail;
  int status;
  int signal;
  const char *before;  // the program's output has this before the crash
};

struct CrashPathTest : CrashReportTest, ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashPathTest, CrashHandlerReportsAndKeepsCopies) {
  const CrashCase &c = GetParam();
  ASSERT_EQ(Run(c.env, c.tail), c.status) << out;
  EXPECT_NE(out.find("*** CRASH (signal " + std::to_string(c.signal) + ") in recomp func: "), std::string::npos) << out;
  EXPECT_LT(out.find(c.before), out.find("*** CRASH (signal")) << out;
  EXPECT_NE(out.find("  CpuState: A="), std::string::npos);
  EXPECT_NE(out.find("  call stack ("), std::string::npos);
  EXPECT_EQ(Check("reason=signal"), 0) << out;
  ExpectCrashCopies();
  // The crash removed the flag: the next start has nothing to note.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=2"), 0) << out;
  EXPECT_FALSE(FileExists(Logs() + "/unclean-previous.log"));
  EXPECT_NE(ReadText(Logs() + "/previous-session.log").find("*** CRASH"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, CrashPathTest,
                         ::testing::Values(CrashCase{"drill_abort", "ZORVANE_CRASH_TEST=abort", "wait $pid", 134, 6,
                                                     "ZORVANE_CRASH_TEST firing (mode=abort)"},
                                           // The signal comes once frame 10 is shown (its picture dump says so).
                                           CrashCase{"segv_from_outside",
                                                     "ZORVANE_RUN_FRAMES=100000 ZORVANE_SCREENSHOT=at10.ppm "
                                                     "ZORVANE_SCREENSHOT_FRAME=10",
                                                     kSegvOnceRunning.c_str(), 139, 11, "screenshot: wrote"}),
                         [](const ::testing::TestParamInfo<CrashCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

const std::string kInputRom = ZORVANE_TEST_ROM_DIR "/state_input.sfc";

// --script in the program: presses, pokes, a force-poke and a state load,
// seen in the state trace (romrun's line format) and in frame dumps.
TEST(ProgramScript, ScriptDrivesTheGameAndTheTraceAndDumpsShowIt) {
  if (!FileExists(kExe) || !FileExists(kInputRom)) GTEST_SKIP() << "program or ROM not built";
  TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  WriteText(dir / "s.txt",
            "wait 5\npress a+b 3\npoke 1000 ABCD\npokefor 1004 01 3\nforcepoke 4000 7788\nloadstate 0\npress start\n");
  // Slot 0 is saved at frame 3; the script loads it on frame 15.
  std::string cmd = "cd '" + dir.path + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                    "ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=20 ZORVANE_SAVE_DEMO=3 ZORVANE_STATE_TRACE=trace.csv "
                    "ZORVANE_FRAMEDUMP_START=0 ZORVANE_FRAMEDUMP_END=0x30 bin/myrrak-zoveve --no-launcher --script s.txt "
                    "--framedump d '" + kInputRom + "' > out.txt 2>&1";
  int rc = system(cmd.c_str());
  std::string out = ReadText(dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  EXPECT_NE(out.find("script: loaded 6 entries from '" + dir.path + "/s.txt'"), std::string::npos) << out;
  std::string trace = ReadText(dir / "bin/trace.csv");
  // One line per frame in romrun's format, numbered from 1.
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = trace.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(trace.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 20u) << trace;
  for (size_t i = 0; i < lines.size(); i++)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(i + 1) +
                                                      ",[0-9a-f]{8}(,[0-9a-f]{4}){5}(,[0-9a-f]{2}){3}")))
        << lines[i];
  // Frame 14 runs from the state saved after frame 3: the registers at its
  // end are frame 4's.
  EXPECT_EQ(lines[13].substr(lines[13].find(',', 3)), lines[3].substr(lines[3].find(',', 2))) << trace;
  // Frame dumps are numbered by the frame driver from 0 (dump n = frame
  // n + 1). The ROM logs the pad its NMI read at $0112.
  auto wram = [&](int n) {
    std::string num = std::to_string(n);
    return ReadText(dir.path + "/d/frame_" + std::string(6 - num.size(), '0') + num + "_wram.bin");
  };
  auto pad = [](const std::string &w) { return w.size() == 131072 ? (uint8_t)w[0x112] | (uint8_t)w[0x113] << 8 : -1; };
  EXPECT_EQ(pad(wram(4)), 0x0000);
  for (int n = 5; n <= 7; n++) EXPECT_EQ(pad(wram(n)), 0x8080) << "A+B on frame " << n + 1;
  EXPECT_EQ(pad(wram(8)), 0x0000);
  std::string f8 = wram(8);
  ASSERT_EQ(f8.size(), 131072u);
  EXPECT_EQ((uint8_t)f8[0x1000], 0xAB);
  EXPECT_EQ((uint8_t)f8[0x1001], 0xCD);
  EXPECT_EQ(pad(wram(14)), 0x1000) << "Start pressed after the load";
  std::string last = wram(19);
  ASSERT_EQ(last.size(), 131072u);
  EXPECT_EQ((uint8_t)last[0x4000], 0x77);
  EXPECT_EQ((uint8_t)last[0x4001], 0x88);
  EXPECT_FALSE(FileExists(dir / "d/frame_000020_wram.bin"));
}

}  // namespace
