/* Preloaded into the program by a test: every allocation of exactly the
   four-times buffers' size (3072000 pixels of 4 bytes) fails, as on a
   machine that has no 12 MB left. */
#include <stddef.h>

extern void *__libc_malloc(size_t n);

void *malloc(size_t n) { return n == 12288000u ? NULL : __libc_malloc(n); }
