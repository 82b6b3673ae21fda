// Package export, digests and the caches kept about packages.
#include <map>
#include <string>

#include "mods/mod_state.h"

namespace Zorvane {

namespace {

struct Caches {
  std::map<std::string, std::string> digests;       // package id -> digest
  std::map<std::string, bool> presentation_only;    // package id -> verdict
};

Caches &caches() {
  static Caches c;
  return c;
}

}  // namespace

void forget_package_caches(const std::string &package_id) {
  caches().digests.erase(package_id);
  caches().presentation_only.erase(package_id);
}

void forget_all_package_caches() {
  caches().digests.clear();
  caches().presentation_only.clear();
}

}  // namespace Zorvane
