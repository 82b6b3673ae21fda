// Replays files through one harness without fuzzing: every regular file
// under each folder (or each file) given on the command line, in sorted
// order. A crash, a sanitizer report or an input that runs longer than the
// time limit (a second unless --time-limit says otherwise) ends the run
// with the input's path on stderr. The limit counts the processor time the
// input takes (all threads), not the wall clock: a loaded machine stretches
// an input's wall time many times over while its processor time stays. An
// input that waits without working is still ended, by a wall-clock alarm at
// sixty times the limit. Built with the sanitizers (tools/test.sh
// builds the replays so in build/fuzz-replay), a sanitizer report ends the
// run at the first finding.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(ZORVANE_SANITIZE_BUILD)
#include <sanitizer/common_interface_defs.h>
#define ZORVANE_REPLAY_SANITIZED 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

const char *s_current = "";
unsigned s_limit = 1;

void on_alarm(int) {
  static const char kMsg[] = "[replay] input ran past the time limit: ";
  (void)!write(2, kMsg, sizeof kMsg - 1);
  (void)!write(2, s_current, strlen(s_current));
  (void)!write(2, "\n", 1);
  _exit(3);
}

void on_crash(int sig) {
  static const char kMsg[] = "[replay] crashed on: ";
  (void)!write(2, kMsg, sizeof kMsg - 1);
  (void)!write(2, s_current, strlen(s_current));
  (void)!write(2, "\n", 1);
  signal(sig, SIG_DFL);
  raise(sig);
}

#ifdef ZORVANE_REPLAY_SANITIZED
// A sanitizer report ends the process through its own exit, not a signal.
void on_sanitizer_death() {
  static const char kMsg[] = "[replay] sanitizer report on: ";
  (void)!write(2, kMsg, sizeof kMsg - 1);
  (void)!write(2, s_current, strlen(s_current));
  (void)!write(2, "\n", 1);
}
#endif

// The processor time the process has taken so far, in milliseconds.
double cpu_ms() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Arms (seconds > 0) or disarms (0) the limit for one input.
void arm_limit(unsigned seconds) {
  struct itimerval cpu = {};
  cpu.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &cpu, nullptr);
  alarm(seconds * 60);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names, files;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--time-limit") && i + 1 < argc) s_limit = (unsigned)atoi(argv[++i]);
    else names.push_back(argv[i]);
  }
  if (!fuzz::collect_files(names, &files)) return 2;
  if (files.empty()) {
    fprintf(stderr, "usage: fuzz_replay_NAME [--time-limit SECONDS] FOLDER_OR_FILE...\n");
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
#ifdef ZORVANE_REPLAY_SANITIZED
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
  signal(SIGALRM, on_alarm);
  signal(SIGPROF, on_alarm);
  signal(SIGABRT, on_crash);
  signal(SIGSEGV, on_crash);
  signal(SIGFPE, on_crash);
  signal(SIGBUS, on_crash);
  double slowest_ms = -1;  // the first input is named even when it takes no measurable time
  std::string slowest;
  for (const std::string &f : files) {
    std::vector<uint8_t> data = fuzz::read_file(f.c_str());
    s_current = f.c_str();
    arm_limit(s_limit);
    double start = cpu_ms();
    static const uint8_t kEmpty = 0;
    LLVMFuzzerTestOneInput(data.empty() ? &kEmpty : data.data(), data.size());
    double ms = cpu_ms() - start;
    arm_limit(0);
    if (ms > slowest_ms) slowest_ms = ms, slowest = f;
  }
  // The slowest input shows how close the corpus runs to the time limit.
  printf("[replay] %zu files, none refused unsafely; slowest %.0f ms of processor time (%s)\n", files.size(), slowest_ms,
         slowest.c_str());
  return 0;
}
