// manifest.toml of mod packages: the reader of the TOML subset (keys,
// strings with escapes, arrays of tables for targets, features, options,
// plugins and resources) and its checks. A refused manifest must say why;
// an accepted one must hold what the reader promises of every package.
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/mod_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("manifest.toml", data, size);
  Zorvane::Package pkg;
  std::string error;
  if (!Zorvane::read_manifest(path, &pkg, &error)) {
    if (error.empty()) fuzz::fail("a manifest was refused without a reason");
    return 0;
  }
  if (!Zorvane::valid_id(pkg.id)) fuzz::fail("an accepted manifest has an invalid package id");
  if (!Zorvane::valid_version_segment(pkg.version)) fuzz::fail("an accepted manifest has a version that names no folder");
  return 0;
}
