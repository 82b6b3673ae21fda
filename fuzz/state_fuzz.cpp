// Save states: the memory form (rewind, the state browser) and the slot
// file the program reads from disk, for every layout version the loader
// reads. A refused state must leave the machine byte for byte as it was;
// an accepted one is loaded by both paths alike and runs a frame.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"

namespace {
std::vector<uint8_t> s_base;
uint32_t s_base_sum;  // the machine as every input finds it
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::boot_machine();
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  s_base = fuzz::machine_state();
  fuzz::restore_machine(s_base);
  s_base_sum = fuzz::machine_checksum();
  fuzz::restore_machine(s_base);
  if (fuzz::machine_checksum() != s_base_sum) fuzz::fail("a state loaded twice does not save alike");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bool mem_ok = RtlLoadSnapshotFromMemory(data, size);
  uint32_t after_mem = fuzz::machine_checksum();
  if (!mem_ok) fuzz::expect_unchanged(s_base_sum, after_mem, "the machine (memory state)");
  else fuzz::restore_machine(s_base);

  std::string path = fuzz::write_scratch("slot.sav", data, size);
  bool file_ok = RtlLoadSnapshot(path.c_str());
  if (file_ok != mem_ok) fuzz::fail("the slot file and the memory state were judged apart");
  if (!file_ok) {
    fuzz::expect_unchanged(s_base_sum, fuzz::machine_checksum(), "the machine (slot file)");
    return 0;
  }
  if (fuzz::machine_checksum() != after_mem) fuzz::fail("the slot file and the memory state loaded apart");
  RtlRunFrame(0);
  fuzz::restore_machine(s_base);
  return 0;
}
