// Creating the machine when memory runs out: every allocation snes_init
// makes is failed in turn, and each time it reports "out of memory" and
// returns null instead of crashing. A program of its own, because it
// replaces calloc for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "machine/snes.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZORVANE_CALLOC_HOOK 1
extern "C" void *__libc_calloc(size_t n, size_t size);

namespace {
// While armed, counts the callocs down and fails the one that reaches 0.
int s_armed, s_countdown, s_calls;
}  // namespace

extern "C" void *calloc(size_t n, size_t size) {
  if (s_armed) {
    s_calls++;
    if (s_countdown-- == 0) return nullptr;
  }
  return __libc_calloc(n, size);
}
#endif

namespace {

TEST(MachineAlloc, EachFailedAllocationGivesNull) {
#ifndef ZORVANE_CALLOC_HOOK
  GTEST_SKIP() << "the sanitizers own calloc in this build";
#else
  std::vector<uint8_t> wram(kSnesWramSize);
  // How many callocs a good start makes.
  s_calls = 0, s_countdown = -1, s_armed = 1;
  Snes *s = snes_init(wram.data());
  s_armed = 0;
  ASSERT_NE(s, nullptr);
  snes_free(s);
  int total = s_calls;
  ASSERT_GE(total, 7);  // machine, CPU, APU, SPC700, S-DSP, DMA, PPU, cartridge
  for (int k = 0; k < total; k++) {
    SCOPED_TRACE(k);
    s_calls = 0, s_countdown = k, s_armed = 1;
    testing::internal::CaptureStderr();
    s = snes_init(wram.data());
    s_armed = 0;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, nullptr);
    if (k > 0) EXPECT_NE(err.find("[snes] out of memory creating the machine"), std::string::npos) << err;
    snes_free(s);
  }
  // And the machine still comes up once memory is there again.
  s = snes_init(wram.data());
  EXPECT_NE(s, nullptr);
  snes_free(s);
#endif
}

}  // namespace
