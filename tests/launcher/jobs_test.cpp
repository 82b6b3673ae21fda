// The prepare and rebuild jobs: a real detached thread running fake host
// callbacks that the test releases step by step, and the per-frame poll.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// A fake host: each callback waits until the test opens its gate, reports
// progress, and answers with the output (or error) the test set.
struct FakeHost {
  // Atomic because the job thread and the test thread touch these at the same time. The plain
  // members below are set while no job runs and read after it has ended.
  std::atomic<int> gate{0}, prepare_calls{0}, rebuild_calls{0};
  // Left empty by default, so a test that sets nothing gets a prepare that reports success without
  // an output path.
  std::string prepare_output, rebuild_output, error;
  int ok = 1;
  std::string last_input;
};
// Gives up after about 30 seconds, so a test that fails early cannot hold the job thread forever.
// No test closes the gate again, so once open it also lets a chained rebuild straight through.
void wait_gate(FakeHost *h) {
  for (int i = 0; i < 30000 && !h->gate.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int fake_prepare(void *user, const char *input, char *out, size_t out_size, char *err, size_t err_size,
                 LauncherProgressFn progress, void *job) {
  FakeHost *h = (FakeHost *)user;
  h->last_input = input;
  // Reported before the counter goes up, so a test that has waited for the count knows its next
  // poll will find this progress.
  progress(job, "Generating sources", 0.25f);
  h->prepare_calls++;
  wait_gate(h);
  // Output and error are both filled in whatever ok says, which leaves it to the job runner to
  // decide which one counts.
  snprintf(out, out_size, "%s", h->prepare_output.c_str());
  snprintf(err, err_size, "%s", h->error.c_str());
  return h->ok;
}

int fake_rebuild(void *user, const char *, char *out, size_t out_size, char *err, size_t err_size,
                 LauncherProgressFn progress, void *job) {
  FakeHost *h = (FakeHost *)user;
  progress(job, "", 0.5f);
  h->rebuild_calls++;
  wait_gate(h);
  snprintf(out, out_size, "%s", h->rebuild_output.c_str());
  snprintf(err, err_size, "%s", h->error.c_str());
  return h->ok;
}

class Jobs : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    rom = put("game.sfc", test_pattern(2048, 1));
    prepared = put("prepared.sfc", test_pattern(2048, 2));
    memset(&profile, 0, sizeof(profile));
    profile.codegen_ready = 1;
    profile.prepare_generate = fake_prepare;
    // A rebuild callback alone does not chain a rebuild after the prepare; tests that want that
    // also set rebuild_step.
    profile.rebuild = fake_rebuild;
    profile.user_data = &host;
    m = std::make_unique<LauncherModel>();
  }
  // Polls like the frame loop until the job ends (at most half a minute).
  void poll_until_idle() {
    for (int i = 0; i < 30000 && m->job_running; i++) {
      launcher_model_poll_prepare_disc(m.get());
      // Skips the pause once the poll has ended the job. A chained rebuild keeps job_running set,
      // so the loop follows it as well.
      if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->job_running, 0);
  }
  // Reaching the callback shows that the job is really under way, which job_running alone does
  // not.
  void wait_calls(std::atomic<int> &calls, int n) {
    for (int i = 0; i < 30000 && calls.load() < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(calls.load(), n);
  }
  std::string rom, prepared;
  FakeHost host;
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Jobs, PrepareMirrorsProgressAndSelectsTheOutput) {
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  host.prepare_output = prepared;
  // The gate is still shut, so the job stays inside fake_prepare while the checks in the middle
  // run.
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), rom.c_str()), 1);
  EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
  EXPECT_EQ(text_of("rom.cfg"), rom + "\n");  // the sidecars are written before the job
  wait_calls(host.prepare_calls, 1);
  // Progress sits with the job until a poll copies it into the model, so the status changes here
  // and not when the callback reports it.
  launcher_model_poll_prepare_disc(m.get());
  EXPECT_EQ(m->job_running, 1);
  EXPECT_STREQ(m->job_status, "Generating sources");
  EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
  // A second job is refused while this one runs.
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  host.gate = 1;
  poll_until_idle();
  EXPECT_EQ(host.last_input, rom);
  EXPECT_EQ(std::string(m->rom_path), prepared);
  EXPECT_EQ(m->prepare_done, 1);
  EXPECT_STREQ(m->job_status, "Disc ready.");
  // With no job left the progress returns to -1 instead of staying at 0.25 or going to 1.
  EXPECT_EQ(m->job_progress, -1.0f);
  EXPECT_EQ(host.rebuild_calls.load(), 0);
}

TEST_F(Jobs, EmptyOutputFailsWithoutChainingARebuild) {
  profile.rebuild_step = 1;
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  host.gate = 1;
  // ok is 1 but prepare_output is empty. A success without a path counts as a failure, and
  // rebuild_step must not start a rebuild after it.
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), nullptr), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "Disc prepare failed.");
  EXPECT_STREQ(m->job_status, "");
  EXPECT_EQ(m->prepare_done, 0);
  EXPECT_EQ(host.rebuild_calls.load(), 0);
  // The host's own error text wins.
  host.ok = 0, host.error = "generator missing";
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), nullptr), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "generator missing");
}

TEST_F(Jobs, PrepareChainsTheRebuildThatRelaunches) {
  profile.rebuild_step = 1, profile.rebuild_restarts = 1;
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  host.prepare_output = rom;
  // This file is never created: the path is recorded for the restart, not opened.
  host.rebuild_output = work + "/bin/myrrak-zoveve";
  host.gate = 1;
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), nullptr), 1);
  poll_until_idle();  // the prepare ends and the rebuild starts at once
  wait_calls(host.rebuild_calls, 1);
  EXPECT_EQ(m->job_running, 0);
  EXPECT_EQ(std::string(m->relaunch_path), host.rebuild_output);
  // The model's outcome is 3 once a rebuild with rebuild_restarts has succeeded; a failed rebuild
  // leaves it at 0.
  EXPECT_EQ(m->outcome, 3);
  EXPECT_STREQ(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

TEST_F(Jobs, RebuildNeedsACallbackAndARom) {
  profile.rebuild = nullptr;
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  // Refused before any thread starts, so the error is there at once and no poll is needed.
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0);
  EXPECT_STREQ(m->job_error, "No rebuild callback.");
  profile.rebuild = fake_rebuild;
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  EXPECT_EQ(launcher_model_start_rebuild(m.get()), 0);
  EXPECT_STREQ(m->job_error, "Select a ROM before rebuilding.");
  // Failing without an error text brings out the generic "Rebuild failed." message.
  host.gate = 1, host.ok = 0;
  launcher_model_set_rom(m.get(), rom.c_str());
  ASSERT_EQ(launcher_model_start_rebuild(m.get()), 1);
  poll_until_idle();
  EXPECT_STREQ(m->job_error, "Rebuild failed.");
  EXPECT_EQ(m->outcome, 0);
}

TEST_F(Jobs, PulseWrapsAfterFiftyPolls) {
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  ASSERT_EQ(launcher_model_start_prepare_disc(m.get(), nullptr), 1);
  wait_calls(host.prepare_calls, 1);
  float last = 0;
  int wraps = 0;
  // Fifty polls climb to the top and the 51st falls back, so exactly one drop is counted.
  for (int i = 0; i < 51; i++) {
    launcher_model_poll_prepare_disc(m.get());
    if (m->job_pulse < last) wraps++;
    last = m->job_pulse;
  }
  EXPECT_EQ(wraps, 1);
  // Another model's poll leaves this job alone.
  auto other = std::make_unique<LauncherModel>();
  launcher_model_init(other.get(), nullptr, &profile, rom.c_str());
  // Faked without a job of its own: if polling picked up whichever job had finished, this flag
  // would be cleared by the first model's result.
  other->job_running = 1;
  host.gate = 1;
  for (int i = 0; i < 50; i++) launcher_model_poll_prepare_disc(other.get());
  EXPECT_EQ(other->job_running, 1);
  // The job thread uses the fixture's host, so it has to finish before the test returns.
  poll_until_idle();
}

}  // namespace
