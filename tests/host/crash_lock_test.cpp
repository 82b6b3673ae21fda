// The crash handler with a lock held elsewhere: a crash while another
// thread writes a report or leaves a breadcrumb still ends the process with
// 128 + the signal, within seconds, and says what it skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/host_crash.h"
#include "runtime/host_report.h"
#include "runtime/post_mortem.h"
#include "test_util.h"

namespace {

enum Held { kNothing, kReportLock, kBreadcrumbLock };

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
    std::atomic<bool> locked{false};
    std::thread holder([&] {
      if (c.held == kReportLock) zoveve_post_mortem_lock_for_drill(true);
      if (c.held == kBreadcrumbLock) host_report_lock_for_drill(true);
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
  std::string err = ReadText(dir / "err.txt");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 139) << err;
  EXPECT_NE(err.find("*** CRASH (signal 11)"), std::string::npos) << err;
  EXPECT_NE(err.find(c.expect_out), std::string::npos) << err;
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
                               "\"breadcrumbs\": {\"busy\": true, \"events\": []}"}),
    [](const ::testing::TestParamInfo<LockCase> &i) { return std::string(i.param.name); });

}  // namespace
