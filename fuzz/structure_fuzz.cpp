// i18n/structure.txt: a refused file leaves the loaded structure as it was;
// a loaded one keeps every count within its limit and every T entry names
// an S text or none.
#include "fuzz/fuzz_support.h"
#include "game/qov_text_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("structure.txt", data, size);
  TextStructure st;
  st.e_count = -7;
  std::string why;
  if (!LoadStructure(&st, path.c_str(), &why)) {
    if (st.e_count != -7 || !st.s.empty()) fuzz::fail("a refused structure file changed the structure");
    if (why.empty()) fuzz::fail("a refused structure file has no reason");
    return 0;
  }
  if (st.s.empty() || st.s.size() > 4096 || st.t.size() > 32 || st.f.size() > 8 || st.q.size() > 16 ||
      st.a.size() > 1024 || st.p.size() > 32)
    fuzz::fail("a count past its limit");
  for (const StructTable &t : st.t) {
    if (t.entries.size() > 256 || t.entries.size() != t.plus_m.size()) fuzz::fail("a T line past its limit");
    for (int e : t.entries)
      if (e < -1 || e >= (int)st.s.size()) fuzz::fail("a T entry names no S text");
  }
  return 0;
}
