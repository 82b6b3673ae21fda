// The toolchain step and the optimisation jobs of the background job
// runner, the missing-callback texts, the pulse and cancelling a job whose
// callback runs a child process.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_spawn.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// Exercises the toolchain install, the optimisation jobs and cancellation with fake callbacks that
// share state through g_fake. A test adjusts the profile, calls init(), starts a job, and then
// polls the model until the job's result arrives. The callbacks run on the job thread and count
// their calls atomically, while the plain members are changed between jobs. For cancellation a job
// starts a real shell with sleeping children, and /proc is searched to confirm that its process
// group has gone. Teardown shuts the job runner down before the fixture's data goes away.
struct Fake {
  std::atomic<int> calls{0};
  // Starts at -1 so that a mode set by fake_ensure cannot be confused with one never set.
  int mode = -1;
  std::string zip;
  int ok = 1;
  std::string error;
  // The answer fake_ready gives; it has to be set before init() to take effect there.
  bool ready = false;
};
// The callbacks ignore their user argument and use this instead. SetUp points it at the fixture's
// Fake, so no job may outlive the fixture.
Fake *g_fake;

int fake_ready(void *) { return g_fake->ready; }
int fake_ensure(void *, int mode, const char *zip, char *err, size_t err_size, LauncherProgressFn progress,
                void *job) {
  g_fake->mode = mode;
  // Building a string from a null pointer is not allowed, and the marker also lets a test tell a
  // null zip from an empty one.
  g_fake->zip = zip ? zip : "(null)";
  progress(job, "Unpacking", 0.7f);
  snprintf(err, err_size, "%s", g_fake->error.c_str());
  // Raised after the mode and zip are stored, so a reader that sees the count also sees them.
  g_fake->calls++;
  return g_fake->ok;
}
// Always offers 1.1 over 1.0, so an update is offered again after each init() that asks.
int fake_update(void *, char *cur, size_t cs, char *latest, size_t ls) {
  snprintf(cur, cs, "1.0");
  snprintf(latest, ls, "1.1");
  return 1;
}
int fake_optimize(void *, const char *input, char *out, size_t out_size, char *, size_t, LauncherProgressFn,
                  void *) {
  // Derives the output from the input, so one check of relaunch_path proves both that the ROM was
  // passed in and that the result came back: "game.sfc" becomes "game.sfc.rebuilt".
  snprintf(out, out_size, "%s.rebuilt", input);
  g_fake->calls++;
  return 1;
}
// Runs a child that sleeps far longer than any test.
int slow_child_job(void *, const char *, char *, size_t, char *err, size_t err_size, LauncherProgressFn, void *) {
  LauncherChildRun run;
  // The shell starts one sleep in the background and one in the foreground. Ending just the shell
  // would leave those behind, so the group has to be ended as a whole.
  run.argv = {"/bin/sh", "-c", "sleep 300 & sleep 300; wait"};
  int rc = launcher_run_child_lines(run, [](const char *) {});
  // On cancellation the error stays empty, leaving the text to the model; "ran out" would show
  // that the child had ended by some other way.
  snprintf(err, err_size, "%s", launcher_spawn_cancelled() ? "" : "ran out");
  return rc == 0;
}

// True while a process of the group is alive (zombies waiting for their
// reaper do not count): false as soon as none is, true when one still is
// after half a minute (a loaded machine can take seconds to end them).
bool group_alive(pid_t group) {
  for (int tries = 0; tries < 3000; tries++) {
    bool alive = false;
    DIR *d = opendir("/proc");
    while (struct dirent *e = d ? readdir(d) : nullptr) {
      // Process directories in /proc have numeric names; other entries are skipped.
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      char path[64], buf[512];
      snprintf(path, sizeof(path), "/proc/%s/stat", e->d_name);
      FILE *f = fopen(path, "r");
      // A process can end between the directory read and this open, so a failed open is no error.
      if (!f) continue;
      size_t n = fread(buf, 1, sizeof(buf) - 1, f);
      fclose(f);
      buf[n] = 0;
      // The command name stands in parentheses and may itself contain spaces or a closing one, so
      // the fields are counted from the last ')'. In "42 (a) b) S 1 40" that leaves state S,
      // parent 1 and group 40.
      const char *close = strrchr(buf, ')');
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (close && sscanf(close + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group && state != 'Z')
        alive = true;
    }
    if (d) closedir(d);
    if (!alive) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Toolchain : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    // Must be set before init(), which can already call fake_ready through the profile.
    g_fake = &fake;
    rom = put("game.sfc", test_pattern(2048, 1));
    memset(&profile, 0, sizeof(profile));
    profile.codegen_ready = 1;
    profile.toolchain_step = 1;
    profile.setup_wizard = 1;
    profile.force_setup = 1;
    profile.toolchain_is_ready = fake_ready;
    profile.toolchain_ensure = fake_ensure;
    m = std::make_unique<LauncherModel>();
  }
  void TearDown() override {
    // Runs before the base cleans up, so no job thread is still using the scratch files, the
    // profile or the Fake.
    launcher_jobs_shutdown();
    LauncherScratch::TearDown();
  }
  // Kept out of SetUp so that a test can change the profile first, and can call it again for a
  // fresh start on the same model.
  void init() { launcher_model_init(m.get(), nullptr, &profile, rom.c_str()); }
  // Starts a job whose child sleeps; its process group once it runs (0
  // when it never started).
  pid_t start_slow_job() {
    profile.fmv_timing_optimize = slow_child_job;
    init();
    if (launcher_model_fmv_timing_confirm_accept(m.get()) != 1) return 0;
    // The child is started on the job thread, some time after the accept call returns, so its
    // group has to be waited for.
    for (int i = 0; i < 30000 && launcher_running_child_group() == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return launcher_running_child_group();
  }
  void poll_until_idle() {
    for (int i = 0; i < 30000 && m->job_running; i++) {
      launcher_model_poll_prepare_disc(m.get());
      if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->job_running, 0);
  }
  Fake fake;
  std::string rom;
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Toolchain, NextNeedsAutomaticDownloadOrAZip) {
  init();
  ASSERT_EQ(m->toolchain_done, 0);
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
  // Starting is refused under the same condition that keeps Next disabled, and this call also
  // leaves the reason in job_error.
  EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), 0);
  EXPECT_STREQ(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  m->toolchain_auto_download = 1;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
  m->toolchain_auto_download = 0;
  // The zip does not exist: choosing a path is enough to enable Next.
  snprintf(m->toolchain_zip, sizeof(m->toolchain_zip), "%s/pack.zip", work.c_str());
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
}

TEST_F(Toolchain, ZipInstallRunsModeOneAndEndsReady) {
  init();
  snprintf(m->toolchain_zip, sizeof(m->toolchain_zip), "%s/pack.zip", work.c_str());
  ASSERT_EQ(launcher_model_start_ensure_toolchain(m.get()), 1);
  EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
  EXPECT_STREQ(m->job_status, "Installing toolchain from zip\xE2\x80\xA6");
  // The chosen zip would allow Next, but a running job takes precedence.
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);  // a job runs
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0);
  poll_until_idle();
  EXPECT_EQ(fake.mode, 1);
  EXPECT_EQ(fake.zip, work + "/pack.zip");
  EXPECT_EQ(m->toolchain_done, 1);
  EXPECT_STREQ(m->job_title, "");
  EXPECT_STREQ(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
}

TEST_F(Toolchain, DownloadModeAndFailureTexts) {
  init();
  m->toolchain_auto_download = 1;
  fake.ok = 0;
  ASSERT_EQ(launcher_model_start_ensure_toolchain(m.get()), 1);
  EXPECT_STREQ(m->job_status, "Downloading portable cmake/clang\xE2\x80\xA6");
  poll_until_idle();
  // A download gets a null zip rather than an empty path.
  EXPECT_EQ(fake.zip, "(null)");
  EXPECT_STREQ(m->job_error, "Toolchain install failed.");
  EXPECT_EQ(m->toolchain_done, 0);
  // Safe to change here because the first job has ended. The failed install left toolchain_done at
  // 0, so a second start is accepted, and this time the callback's own text replaces the generic
  // one.
  fake.error = "curl said no";
  ASSERT_EQ(launcher_model_start_ensure_toolchain(m.get()), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "curl said no");
}

TEST_F(Toolchain, UpdateOfferedUsesModeTwoOrIsSkipped) {
  fake.ready = true;
  profile.toolchain_update_available = fake_update;
  init();
  ASSERT_EQ(m->toolchain_update, 1);
  // The toolchain is ready, but the pending update holds Next back until a source is chosen or the
  // update is skipped.
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
  m->toolchain_auto_download = 1;
  ASSERT_EQ(launcher_model_start_ensure_toolchain(m.get()), 1);
  EXPECT_STREQ(m->job_title, "Updating build tools\xE2\x80\xA6");
  EXPECT_STREQ(m->job_status, "Downloading toolchain update\xE2\x80\xA6");
  poll_until_idle();
  EXPECT_EQ(fake.mode, 2);
  // A second run: skipped instead.
  init();
  launcher_model_skip_toolchain_update(m.get());
  EXPECT_EQ(m->toolchain_update_skipped, 1);
  EXPECT_EQ(m->toolchain_done, 1);
  EXPECT_STREQ(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
  // Once skipped, the update no longer leads to a job even though one is still on offer.
  EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), 0);
  EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
}

TEST_F(Toolchain, ReadyToolchainNeedsNoJobAndNoStepNeedsNothing) {
  fake.ready = true;
  init();
  EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), 0);
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
  EXPECT_EQ(fake.calls.load(), 0);
  profile.toolchain_step = 0;
  // A return of 0 from the start call is not always a failure: without a toolchain step there is
  // nothing to run, and toolchain_done becomes 1 at once.
  init();
  EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
  EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), 0);
  EXPECT_EQ(m->toolchain_done, 1);
}

TEST_F(Toolchain, WithoutAnEnsureCallback) {
  profile.toolchain_ensure = nullptr;
  init();
  // Meets the need for a source, so the missing callback is what stops the start and not the
  // request for a zip.
  m->toolchain_auto_download = 1;
  EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), 0);
  EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build");
}

TEST_F(Toolchain, OptimizeJobsBehindTheirConfirmations) {
  struct Case {
    int kind;
    const char *title, *status, *done;
  };
  const Case cases[] = {
      {3, "Optimize FMV Playback", "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6",
       "FMV optimize complete."},
      {4, "Apply FMV Timing", "Regenerating sources and rebuilding\xE2\x80\xA6", "FMV timing applied."},
  };
  for (const Case &c : cases) {
    // Sets just the callback of the kind under test, so a job that ran the other one would end
    // with an error instead of the expected text.
    profile.pgo_optimize = c.kind == 3 ? fake_optimize : nullptr;
    profile.fmv_timing_optimize = c.kind == 4 ? fake_optimize : nullptr;
    init();
    if (c.kind == 3) launcher_model_request_pgo_optimize(m.get());
    else launcher_model_request_fmv_timing_optimize(m.get());
    EXPECT_EQ(c.kind == 3 ? m->pgo_confirm_open : m->fmv_confirm_open, 1);
    int started = c.kind == 3 ? launcher_model_pgo_confirm_accept(m.get())
                              : launcher_model_fmv_timing_confirm_accept(m.get());
    ASSERT_EQ(started, 1);
    EXPECT_STREQ(m->job_title, c.title);
    EXPECT_STREQ(m->job_status, c.status);
    poll_until_idle();
    EXPECT_STREQ(m->job_status, c.done);
    EXPECT_EQ(std::string(m->relaunch_path), rom + ".rebuilt");
  }
  // No ROM: refused with the kind's text; no callback: no confirmation.
  init();
  // An empty path takes the ROM away. The callback is still set from the last round, so the
  // refusal comes from the missing ROM alone.
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(launcher_model_fmv_timing_confirm_accept(m.get()), 0);
  EXPECT_STREQ(m->job_error, "Select a disc image before applying FMV timing.");
  profile.fmv_timing_optimize = nullptr;
  init();
  launcher_model_request_fmv_timing_optimize(m.get());
  EXPECT_EQ(m->fmv_confirm_open, 0);
}

TEST_F(Toolchain, MissingCallbacksEndTheJobWithTheirTexts) {
  // Kind 3 started with a ROM but no callback ends at once in the job.
  profile.pgo_optimize = nullptr;
  init();
  // The request functions check for a callback, but accepting directly does not: the job starts
  // and reports the missing callback through the poll.
  ASSERT_EQ(launcher_model_pgo_confirm_accept(m.get()), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "No PGO optimize callback.");
  ASSERT_EQ(launcher_model_fmv_timing_confirm_accept(m.get()), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "No FMV timing optimize callback.");
}

TEST_F(Toolchain, PulseWrapsAfterFiftyPolls) {
  profile.fmv_timing_optimize = slow_child_job;
  init();
  ASSERT_EQ(launcher_model_fmv_timing_confirm_accept(m.get()), 1);
  // The slow child keeps the job running throughout. Fifty steps of about 0.02 bring the pulse to
  // 1.0, and the next poll starts it over near zero.
  for (int i = 0; i < 50; i++) launcher_model_poll_prepare_disc(m.get());
  EXPECT_NEAR(m->job_pulse, 1.0f, 1e-4);
  launcher_model_poll_prepare_disc(m.get());
  EXPECT_LT(m->job_pulse, 0.03f);
  // Without this the child would sleep for 300 seconds, longer than poll_until_idle waits.
  launcher_model_cancel_job(m.get());
  poll_until_idle();
}

TEST_F(Toolchain, CancelEndsTheChildsProcessGroupAndFailsTheJob) {
  pid_t group = start_slow_job();
  ASSERT_GT(group, 0);
  launcher_model_cancel_job(m.get());
  poll_until_idle();
  // The callback returned an empty error, so this text comes from the job runner and not from the
  // generic failure message.
  EXPECT_STREQ(m->job_error, "Cancelled.");
  // Nothing of the group is left.
  EXPECT_FALSE(group_alive(group));
}

TEST_F(Toolchain, ShutdownCancelsAndJoinsARunningJob) {
  pid_t group = start_slow_job();
  ASSERT_GT(group, 0);
  launcher_jobs_shutdown();
  // Checked without a single poll: shutdown itself waits for the job thread, so the child group is
  // already cleared when it returns.
  EXPECT_EQ(launcher_running_child_group(), 0);
  EXPECT_FALSE(group_alive(group));
  // The next job starts afresh.
  profile.fmv_timing_optimize = fake_optimize;
  init();
  ASSERT_EQ(launcher_model_fmv_timing_confirm_accept(m.get()), 1);
  poll_until_idle();
  // An empty error shows that the earlier cancellation does not carry over into the new job.
  EXPECT_STREQ(m->job_error, "");
}

}  // namespace
