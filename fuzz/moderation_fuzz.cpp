// moderation.ini: whatever the file holds, the list stays within its limits,
// and what the launcher writes back reads back as the same entries.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/launcher_util.h"

namespace {
using Entry = std::tuple<std::string, std::string, int>;

std::vector<Entry> entries() {
  std::vector<Entry> v;
  int n = zoveve_moderation_count();
  if (n < 0 || n > kModerationMaxEntries) fuzz::fail("the moderation list outgrew its limit");
  for (int i = 0; i < n; i++) {
    char id[kModerationIdSize], label[kModerationLabelSize];
    int level = 0;
    if (!zoveve_moderation_get(i, id, sizeof id, label, sizeof label, &level)) fuzz::fail("an entry could not be read");
    if (level != 1 && level != 2) fuzz::fail("an entry has a level other than ignored or blocked");
    if (!id[0]) fuzz::fail("an entry has an empty id");
    v.emplace_back(id, label, level);
  }
  std::sort(v.begin(), v.end());
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::write_scratch("moderation.ini", data, size);
  zoveve_moderation_load(fuzz::scratch_dir().c_str());
  std::vector<Entry> loaded = entries();
  if (zoveve_moderation_save() != 0) fuzz::fail("moderation.ini could not be written back");
  zoveve_moderation_load(fuzz::scratch_dir().c_str());
  if (entries() != loaded) fuzz::fail("the written moderation.ini reads back as other entries");
  return 0;
}
