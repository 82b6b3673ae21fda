// What the state benchmarks share: an allocation count and a microsecond
// clock. The count comes from replacing the C library's allocator entry
// points (malloc, realloc, calloc) with ones that count and forward, so a
// benchmark executable includes this header from exactly one source file.
#pragma once
#include <time.h>

#include <cstddef>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_calloc(size_t, size_t);
static long s_allocs;
extern "C" void *malloc(size_t n) {
  s_allocs++;
  return __libc_malloc(n);
}
extern "C" void *realloc(void *p, size_t n) {
  s_allocs++;
  return __libc_realloc(p, n);
}
extern "C" void *calloc(size_t a, size_t b) {
  s_allocs++;
  return __libc_calloc(a, b);
}

static double now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}
