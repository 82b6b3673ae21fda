// Rollback blocks of run-ahead: snapshot, the game's extra bytes, their
// length and the execution residue. A refused block must leave the whole
// rollback point (snapshot and residue) as it was; an accepted one runs a
// frame.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/common_rtl.h"
#include "runtime/snes_runahead.h"

namespace {

std::vector<uint8_t> s_base;

std::vector<uint8_t> rollback_point() {
  std::vector<uint8_t> b(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(b.data(), b.size());
  if (!n) fuzz::fail("no rollback point can be taken");
  b.resize(n);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::boot_machine();
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  s_base = rollback_point();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> before = rollback_point();
  uint32_t before_ram = fuzz::checksum(g_ram, sizeof g_ram);
  if (!RtlRollbackLoadFromMemory(data, size)) {
    std::vector<uint8_t> after = rollback_point();
    fuzz::expect_unchanged(fuzz::checksum(before.data(), before.size()), fuzz::checksum(after.data(), after.size()),
                           "the rollback point");
    fuzz::expect_unchanged(before_ram, fuzz::checksum(g_ram, sizeof g_ram), "work RAM");
    return 0;
  }
  RtlRunFrame(0);
  if (!RtlRollbackLoadFromMemory(s_base.data(), s_base.size())) fuzz::fail("the base rollback point does not load");
  return 0;
}
