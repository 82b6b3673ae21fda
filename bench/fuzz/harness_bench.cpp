// Executions per second of one fuzzing harness, built without libFuzzer:
// the harness runs over its corpus files round after round for the given
// time, and the rate is printed.
//
//   bench_fuzz_NAME [SECONDS] FOLDER_OR_FILE...
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static double now_s(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_fuzz_%s SECONDS FOLDER_OR_FILE...\n", ZORVANE_HARNESS);
    return 2;
  }
  double seconds = atof(argv[1]);
  std::vector<std::string> names(argv + 2, argv + argc), files;
  if (!fuzz::collect_files(names, &files) || files.empty()) return 2;
  std::vector<std::vector<uint8_t>> inputs;
  for (const std::string &f : files) inputs.push_back(fuzz::read_file(f.c_str()));
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  // The loaders' messages would dominate the time: stdout goes nowhere.
  if (!freopen("/dev/null", "w", stdout)) return 1;
  static const uint8_t kEmpty = 0;
  uint64_t runs = 0;
  double t0 = now_s(), t1 = t0;
  do {
    for (const std::vector<uint8_t> &in : inputs) LLVMFuzzerTestOneInput(in.empty() ? &kEmpty : in.data(), in.size());
    runs += inputs.size();
    t1 = now_s();
  } while (t1 - t0 < seconds);
  fprintf(stderr, "%s: %llu executions in %.2f s = %.0f exec/s over %zu corpus files\n", ZORVANE_HARNESS,
          (unsigned long long)runs, t1 - t0, (double)runs / (t1 - t0), inputs.size());
  return 0;
}
