// Timing shared by the line-renderer benchmarks: this thread's CPU time,
// and the best of five batches (the machine is shared, so the minimum is
// the repeatable figure).
#pragma once
#include <time.h>

inline double thread_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Microseconds per frame: run(frames) five times, the fastest batch.
template <class Run>
double best_of_five_us(Run run, int frames) {
  double us = 1e30;
  for (int batch = 0; batch < 5; batch++) {
    double t0 = thread_us();
    run(frames);
    double b = (thread_us() - t0) / frames;
    if (b < us) us = b;
  }
  return us;
}
