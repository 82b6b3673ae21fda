// moderation.ini: whatever the file holds, the list stays within its limits,
// and what the launcher writes back reads back as the same entries. The
// bytes after the first NUL are (id, label) pairs split at further NULs, set
// on top of the loaded list the way lobby names arrive: whatever set() keeps
// must save and read back the same too.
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
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t file_size = nul ? (size_t)(nul - data) : size;
  fuzz::write_scratch("moderation.ini", data, file_size);
  zoveve_moderation_load(fuzz::scratch_dir().c_str());
  std::vector<Entry> loaded = entries();
  if (zoveve_moderation_save() != 0) fuzz::fail("moderation.ini could not be written back");
  zoveve_moderation_load(fuzz::scratch_dir().c_str());
  if (entries() != loaded) fuzz::fail("the written moderation.ini reads back as other entries");
  if (!nul) return 0;

  std::vector<std::string> parts;
  const char *p = reinterpret_cast<const char *>(nul + 1), *end = reinterpret_cast<const char *>(data + size);
  while (p <= end) {
    const char *q = static_cast<const char *>(memchr(p, 0, (size_t)(end - p)));
    if (!q) q = end;
    parts.emplace_back(p, q);
    p = q + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    int level = (int)((i / 2) % 3);  // ignored, blocked, then removed
    zoveve_moderation_set(parts[i].c_str(), parts[i + 1].c_str(), level == 2 ? 0 : level + 1);
  }
  std::vector<Entry> set = entries();
  if (zoveve_moderation_save() != 0) fuzz::fail("the changed moderation list could not be written");
  zoveve_moderation_load(fuzz::scratch_dir().c_str());
  if (entries() != set) fuzz::fail("entries set by the launcher read back as other entries after saving");
  return 0;
}
