// The crash handler with a lock held elsewhere: a crash while another
// thread writes a report, leaves a breadcrumb or copies the session log to
// the terminal still ends the process with 128 + the signal, within
// seconds, and says what it skipped. Also what it writes when names are
// long and when the session log is large.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fstream>
#include <sstream>

#include "host/host_crash.h"
#include "host/host_logs.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/host_report.h"
#include "runtime/post_mortem.h"
#include "test_util.h"

namespace {

enum Held { kNothing, kReportLock, kBreadcrumbLock, kLogDrainLock, kLongNames, kLargeLog };

// What a case sets up besides a lock: the session log, long names, a large
// log.
bool WithLog(Held h) { return h == kLogDrainLock || h == kLargeLog; }

struct LockCase {
  const char *name;
  Held held;
  const char *expect_out;     // in standard error
  const char *expect_report;  // in last_run_report.json, or null for none
};

struct CrashLockTest : ::testing::TestWithParam<LockCase> {
  TempDir dir;
};

TEST_P(CrashLockTest, CrashEndsWith139AndSaysWhatItSkipped) {
  const LockCase &c = GetParam();
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0 || !freopen("err.txt", "w", stderr)) _exit(90);
    HostCrash_Install();
    // The log's terminal copy goes to err.txt, the log itself to the folder.
    if (WithLog(c.held)) HostLogs_InitIn(dir.path.c_str(), "crash test", "1");
    static std::string long_name(2000, 'f');
    if (c.held == kLongNames) {
      g_last_zoveve_func = long_name.c_str();
      ZoveveStackPush(long_name.c_str());
    }
    if (c.held == kLargeLog) {
      std::string line(1023, 'L');
      line += '\n';
      for (int i = 0; i < 9 * 1024; i++) fputs(line.c_str(), stderr);
      fputs("last line before the crash\n", stderr);
    }
    std::atomic<bool> locked{false};
    std::thread holder([&] {
      if (c.held == kReportLock) zoveve_post_mortem_lock_for_drill(true);
      if (c.held == kBreadcrumbLock) host_report_lock_for_drill(true);
      if (c.held == kLogDrainLock) HostLogs_HoldDrainLockForDrill(true);
      locked = true;
      for (;;) pause();
    });
    holder.detach();
    while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    raise(SIGSEGV);
    _exit(91);
  }
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the crash handler hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // With the session log, the crash lines are in its crash copy.
  std::string err = ReadText(dir / "err.txt") + ReadText(dir / "crash-latest.log");
  ASSERT_TRUE(WIFEXITED(status)) << err.substr(0, 2000);
  EXPECT_EQ(WEXITSTATUS(status), 139) << err;
  EXPECT_NE(err.find("*** CRASH (signal 11)"), std::string::npos) << err;
  EXPECT_NE(err.find(c.expect_out), std::string::npos) << err;
  if (c.held == kLongNames) {
    // Cut to the handler's line buffer, nothing read past it.
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LT(line.size(), 512u) << line.substr(0, 80);
  }
  if (WithLog(c.held)) {
    std::string log = ReadText(dir / "myrrak-zoveve.log"), copy = ReadText(dir / "crash-latest.log");
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy.find("*** CRASH (signal 11)"), std::string::npos);
    EXPECT_FALSE(FileExists(dir / "session-active.flag"));
    if (c.held == kLargeLog) {
      // Only the log's end: a long session's copy fits in the handler's time.
      ASSERT_GT(log.size(), 9u << 20);
      EXPECT_EQ(copy.rfind("[... the first " + std::to_string(log.size() - (8u << 20)) + " bytes of ", 0), 0u)
          << copy.substr(0, 200);
      size_t note = copy.find('\n') + 1;
      EXPECT_EQ(copy.size() - note, 8u << 20);
      EXPECT_TRUE(copy.compare(note, std::string::npos, log, log.size() - (8u << 20), std::string::npos) == 0);
      EXPECT_NE(copy.find("last line before the crash"), std::string::npos);
    } else {
      EXPECT_EQ(copy, log);
    }
  }
  std::string report = ReadText(dir / "last_run_report.json");
  if (c.expect_report)
    EXPECT_NE(report.find(c.expect_report), std::string::npos) << report.substr(0, 400);
  else
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, CrashLockTest,
    ::testing::Values(LockCase{"nothing_held", kNothing, "CpuState: A=", "\"reason\": \"signal\""},
                      LockCase{"report_lock_held", kReportLock,
                               "[post_mortem] a report is being written; no crash report this time", nullptr},
                      LockCase{"breadcrumb_lock_held", kBreadcrumbLock, "CpuState: A=",
                               "\"breadcrumbs\": {\"busy\": true, \"events\": []}"},
                      LockCase{"log_drain_lock_held", kLogDrainLock,
                               "[crash] log mirror busy; the terminal copy may be incomplete", "\"reason\": \"signal\""},
                      LockCase{"long_function_names", kLongNames, "*** CRASH (signal 11) in recomp func: ffff",
                               "\"reason\": \"signal\""},
                      LockCase{"large_session_log", kLargeLog, "CpuState: A=", "\"reason\": \"signal\""}),
    [](const ::testing::TestParamInfo<LockCase> &i) { return std::string(i.param.name); });

}  // namespace
