// Deterministic package archives and their digests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Zorvane {

struct Runtime;

// Packs every regular file under dir (links to files of the package
// included) into a ZIP of stored entries in component-wise path order.
bool zip_store_tree(const std::filesystem::path &dir, std::vector<uint8_t> *out, std::string *error);
// The lower-case SHA-256 of a version's archive, cached until the package
// changes or the catalogue is read again.
bool package_digest(Runtime &rt, const std::string &id, const std::string &version, std::string *out);

// The presentation-only file verdicts of a package id, by version.
std::map<std::string, bool> &claim_cache(const std::string &package_id);

}  // namespace Zorvane

extern "C" {
// The archive of an installed version in a block from malloc (free it with
// snes_mod_runtime_free_blob_c), and its digest when a buffer is given.
int snes_mod_runtime_export_package_c(const char *package_id, const char *version, uint8_t **blob, uint32_t *length,
                                      char *digest, uint32_t digest_capacity, char *error, uint32_t error_capacity);
// NULL or empty version: the selected one.
int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *digest, uint32_t capacity);
void snes_mod_runtime_free_blob_c(uint8_t *blob);
}
