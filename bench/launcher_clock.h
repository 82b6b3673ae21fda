// Timing shared by the launcher benchmarks: the process's CPU time, the
// monotonic clock, and the median of a set of rounds (the machine is shared,
// so the median is the repeatable figure).
#pragma once
#include <time.h>

#include <algorithm>
#include <vector>

inline double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double wall_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
