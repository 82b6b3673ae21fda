// The .snesmod reader and installer. A package archive is a ZIP file whose
// root holds manifest.toml; it is read whole, checked entry by entry,
// extracted into a fresh staging folder in the mods root and moved to
// packages/<id>/<version>. Archives come from anywhere: every name, size
// and offset is checked before anything is written, nothing is created
// through a link, and nothing outside packages/<id> is ever created,
// renamed or removed.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Zorvane {

struct Runtime;

// Bounds of what an archive may hold.
constexpr size_t kMaxArchiveBytes = 268435456;
constexpr size_t kMaxArchiveEntries = 4096;
constexpr size_t kMaxArchiveNameBytes = 512;

struct ZipEntry {
  std::string name;  // '\' turned into '/'; a directory keeps its '/'
  std::string path;  // the normalised relative path it is extracted to
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_offset = 0;
  bool directory = false;
};

struct ZipArchive {
  std::vector<uint8_t> bytes;
  std::vector<ZipEntry> entries;  // central-directory order
  size_t manifest = 0;            // index of the root manifest.toml
};

// The member-name rule: 1 to 512 bytes, no NUL or control byte, not
// absolute, no drive prefix, and after normalisation no empty, "." or ".."
// component left.
bool safe_archive_name(const std::string &name);
// The lexical normal form of a '/'-separated name ("." when nothing is left).
std::string normalize_archive_name(const std::string &name);

// Reads the end record and the central directory of bytes (moved into
// *archive). On failure *error holds the reason.
bool read_archive(std::vector<uint8_t> bytes, ZipArchive *archive, std::string *error);
// The expanded, CRC-checked data of a file entry.
bool entry_data(const ZipArchive &archive, const ZipEntry &entry, std::vector<uint8_t> *data, std::string *error);

// Installs the archive at path under the runtime's mods root. With replace,
// an installed copy of the same version is moved aside, the new one moved
// in, and only then the old one deleted.
bool install_archive(Runtime &rt, const std::filesystem::path &path, std::string *id, std::string *version,
                     std::string *error, bool replace);

// Whether target is (or would be) packages/<id>/<name> under root, with
// packages and packages/<id> real directories and no link on the way.
bool inside_package_folder(const std::filesystem::path &root, const std::string &id,
                           const std::filesystem::path &target);
// Removes a version folder: only a real directory (not a link) directly in
// packages/<id>; links inside are removed, never followed.
bool remove_version_folder(const std::filesystem::path &root, const std::string &id,
                           const std::filesystem::path &target, std::string *error);

// Launcher slot 7.
int provider_install(void *user, const char *path);

}  // namespace Zorvane

extern "C" int snes_mod_runtime_install_blob_c(const uint8_t *bytes, uint32_t size, const char *expected_sha256,
                                               char *id, uint32_t id_capacity, char *version,
                                               uint32_t version_capacity, char *error, uint32_t error_capacity);
