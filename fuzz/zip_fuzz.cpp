// The .snesmod reader: end record, central directory, member-name rule and
// the expansion of every file entry (stored or deflated, CRC-checked). An
// accepted archive must hold only safe names under the limits, and an
// entry whose data is handed out must have its declared size.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mods/mod_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Zorvane::ZipArchive archive;
  std::string error;
  if (!Zorvane::read_archive(std::vector<uint8_t>(data, data + size), &archive, &error)) {
    if (error.empty()) fuzz::fail("an archive was refused without a reason");
    return 0;
  }
  if (archive.entries.empty() || archive.entries.size() > Zorvane::kMaxArchiveEntries)
    fuzz::fail("an accepted archive has an entry count out of range");
  if (archive.entries[archive.manifest].name != "manifest.toml") fuzz::fail("the root manifest is misplaced");
  uint64_t total = 0;
  for (const Zorvane::ZipEntry &e : archive.entries) {
    std::string bare = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    if (!Zorvane::safe_archive_name(bare) || !Zorvane::safe_archive_name(e.path))
      fuzz::fail("an accepted archive holds an unsafe name");
    total += e.uncompressed_size;
    if (e.directory) continue;
    std::vector<uint8_t> out;
    if (Zorvane::entry_data(archive, e, &out, &error)) {
      if (out.size() != e.uncompressed_size) fuzz::fail("an entry expanded to another size than declared");
    } else if (error.empty()) {
      fuzz::fail("an entry was refused without a reason");
    }
  }
  if (total > Zorvane::kMaxArchiveBytes) fuzz::fail("an accepted archive passes the expansion limit");
  return 0;
}
