// Package export and digests. An installed version is packed into a ZIP of
// stored entries with no timestamps, attributes or directory entries, files
// in component-wise path order, so the same tree always gives the same
// bytes and the same SHA-256.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host/crc32.h"
#include "host/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_export.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

namespace {

// Package id -> (version -> digest, empty when the packing failed). Also
// the presentation-only verdicts of the file check, by id and version.
struct Caches {
  // A present but empty digest is a remembered failure, which differs from an absent entry that
  // has not been tried yet.
  std::map<std::string, std::map<std::string, std::string>> digests;
  std::map<std::string, std::map<std::string, bool>> claims;
};

Caches &caches() {
  static Caches c;
  return c;
}

// ZIP fields are little-endian: 0x1234 is written as 34 12. Bits above the low 16 are dropped, so
// counts and name lengths must fit.
void put16(std::vector<uint8_t> *b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> *b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

bool fail(std::string *error, std::string msg) {
  if (error) *error = std::move(msg);
  return false;
}

// What the central directory has to repeat about a file once its local header and data are
// written. The offset is that of the local header, not of the data.
struct Stored {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

bool inside(const fs::path &base, const fs::path &p) {
  // Compared by component, not by character: "/mods/ab" is not inside "/mods/a", although the text
  // begins the same. A path equal to base counts as inside.
  auto b = base.begin(), q = p.begin();
  for (; b != base.end(); ++b, ++q)
    if (q == p.end() || *b != *q) return false;
  return true;
}

void copy_text(char *buf, uint32_t cap, const std::string &s) {
  // A null or zero-sized buffer is skipped, so the exported functions can clear and fill optional
  // outputs without testing them first.
  if (!buf || cap == 0) return;
  const size_t n = std::min<size_t>(s.size(), cap - 1);
  memcpy(buf, s.data(), n);
  buf[n] = 0;
}

}  // namespace

bool zip_store_tree(const fs::path &dir, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return fail(error, "package directory is empty");
  // A failed increment turns the iterator into the end iterator and leaves the loop, which is why
  // ec is looked at again afterwards. Without that second check a partial walk would be packed as
  // a complete package.
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(error, "cannot walk the package: " + ec.message());
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    // Links are followed to learn what they lead to. A link to a directory or to nothing is not a
    // regular file and is left out, and the iterator does not descend into linked directories by
    // default.
    if (sec || fs::is_symlink(st) || st.type() == fs::file_type::unknown) st = it->status(sec);
    if (!sec && fs::is_regular_file(st)) files.push_back(it->path());
  }
  if (ec) return fail(error, "cannot walk the package: " + ec.message());
  if (files.empty()) return fail(error, "package directory is empty");
  if (files.size() > kMaxArchiveEntries) return fail(error, "package has too many files");
  // Directory order differs between file systems, so sorting is what makes the bytes repeatable.
  // Paths compare by component: "a/b" comes before "a.txt", where plain text order would put it
  // after.
  std::sort(files.begin(), files.end());

  // The root is resolved as well, since inside compares it with the resolved path of each file; an
  // unresolved link in the root would make its own files look foreign.
  const fs::path base = fs::weakly_canonical(dir, ec);
  if (ec) return fail(error, "cannot relativize " + dir.string());
  std::vector<Stored> stored;
  std::vector<uint8_t> data;
  for (const fs::path &f : files) {
    // Named by its place in the tree; a link must lead to a file of the
    // package itself.
    const fs::path rel = f.lexically_relative(dir);
    const fs::path real = fs::weakly_canonical(f, ec);
    if (ec || rel.empty()) return fail(error, "cannot relativize " + f.string());
    const std::string name = rel.generic_string();
    if (!safe_archive_name(name) || !inside(base, real)) return fail(error, "unsafe path in package: " + printable(name));
    if (!read_file(f, &data, error)) return false;
    // Tested before the file is appended, so the buffer does not first grow by data that is over
    // the limit.
    if (out->size() + data.size() > kMaxArchiveBytes) return fail(error, "package exceeds the archive size limit");
    Stored s;
    s.name = name;
    s.crc = crc32_compute(data.data(), data.size());
    s.size = static_cast<uint32_t>(data.size());
    s.offset = static_cast<uint32_t>(out->size());
    // The local header: 30 fixed bytes, then the name and the data. Method 0 means stored, so both
    // size fields hold the same number, and zero time and date keep the clock out of the digest.
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, s.crc);
    put32(out, s.size);
    put32(out, s.size);
    put16(out, static_cast<uint32_t>(name.size()));
    put16(out, 0);
    out->insert(out->end(), name.begin(), name.end());
    out->insert(out->end(), data.begin(), data.end());
    stored.push_back(std::move(s));
  }
  const uint32_t dir_offset = static_cast<uint32_t>(out->size());
  // One central directory entry per file, in the same order: 46 fixed bytes and the name, with the
  // offset leading back to the local header.
  for (const Stored &s : stored) {
    put32(out, 0x02014B50);
    put16(out, 20);
    put16(out, 20);
    for (int i = 0; i < 4; i++) put16(out, 0);  // flags, method, time, date
    put32(out, s.crc);
    put32(out, s.size);
    put32(out, s.size);
    put16(out, static_cast<uint32_t>(s.name.size()));
    for (int i = 0; i < 4; i++) put16(out, 0);  // extra, comment, disk, internal
    put32(out, 0);
    put32(out, s.offset);
    out->insert(out->end(), s.name.begin(), s.name.end());
  }
  const uint32_t dir_size = static_cast<uint32_t>(out->size()) - dir_offset;
  // The end record, 22 bytes without a comment. The file count appears twice, for this disk and
  // for the whole archive, which are the same here.
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(stored.size()));
  put16(out, static_cast<uint32_t>(stored.size()));
  put32(out, dir_size);
  put32(out, dir_offset);
  put16(out, 0);
  return true;
}

bool package_digest(Runtime &rt, const std::string &id, const std::string &version, std::string *out) {
  auto &by_version = caches().digests[id];
  auto hit = by_version.find(version);
  if (hit != by_version.end()) {
    *out = hit->second;
    return !out->empty();
  }
  // The empty slot is made before the lookups, so each failure below is remembered and repeated
  // calls do not pack again. A version that becomes available later is seen once the caches are
  // forgotten.
  std::string &slot = by_version[version];
  auto c = rt.catalogue.find(id);
  if (c == rt.catalogue.end()) return false;
  auto v = c->second.find(version);
  if (v == c->second.end()) return false;
  std::vector<uint8_t> archive;
  if (!zip_store_tree(v->second.root, &archive, nullptr)) return false;
  uint8_t d[32];
  sha256_compute(archive.data(), archive.size(), d);
  slot = hex32(d);
  *out = slot;
  return true;
}

// Creates an empty map for an unknown id. The reference stays valid while other ids are added, but
// ends when this id or the whole cache is forgotten.
std::map<std::string, bool> &claim_cache(const std::string &package_id) { return caches().claims[package_id]; }

// Must follow a change to the package's files, or package_digest goes on returning the digest of
// the old tree.
void forget_package_caches(const std::string &package_id) {
  caches().digests.erase(package_id);
  caches().claims.erase(package_id);
}

void forget_all_package_caches() {
  caches().digests.clear();
  caches().claims.clear();
}

}  // namespace Zorvane

extern "C" int snes_mod_runtime_export_package_c(const char *package_id, const char *version, uint8_t **blob,
                                                 uint32_t *length, char *digest, uint32_t digest_capacity,
                                                 char *error, uint32_t error_capacity) {
  using namespace Zorvane;
  // The outputs are cleared before the arguments are judged, so a refused call leaves no stale
  // pointer, length or text behind.
  if (blob) *blob = nullptr;
  if (length) *length = 0;
  copy_text(digest, digest_capacity, "");
  copy_text(error, error_capacity, "");
  auto refuse = [&](const std::string &msg) {
    copy_text(error, error_capacity, msg);
    return 0;
  };
  if (!package_id || !version || !blob || !length) return refuse("bad arguments");
  Runtime &rt = state();
  if (!rt.initialised) return refuse("mod runtime is not initialized");
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end()) return refuse(std::string("not installed: ") + package_id);
  auto v = c->second.find(version);
  if (v == c->second.end()) return refuse(std::string(package_id) + " is not installed at version " + version);
  std::vector<uint8_t> archive;
  std::string why;
  if (!zip_store_tree(v->second.root, &archive, &why)) return refuse(why.empty() ? "could not pack the package" : why);
  uint8_t d[32];
  sha256_compute(archive.data(), archive.size(), d);
  if (digest) {
    // 64 hex digits and the terminator. A shorter buffer is refused, because a cut digest would be
    // useless for comparison.
    if (digest_capacity < 65) return refuse("digest buffer too small");
    copy_text(digest, digest_capacity, hex32(d));
  }
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is requested. The block is allocated last; nothing after it can refuse and leak it.
  uint8_t *block = static_cast<uint8_t *>(malloc(archive.empty() ? 1 : archive.size()));
  if (!block) {
    // The digest was already written, so it is withdrawn to keep a failed call from leaving one.
    copy_text(digest, digest_capacity, "");
    return refuse("out of memory packing the package");
  }
  memcpy(block, archive.data(), archive.size());
  *blob = block;
  *length = static_cast<uint32_t>(archive.size());
  return 1;
}

extern "C" int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *digest,
                                                 uint32_t capacity) {
  using namespace Zorvane;
  copy_text(digest, capacity, "");
  Runtime &rt = state();
  if (!package_id || !rt.initialised) return 0;
  std::string v = version ? version : "";
  if (v.empty()) {
    const Package *p = selected_package(rt, package_id);
    if (!p) return 0;
    v = p->version;
  }
  std::string d;
  if (!package_digest(rt, package_id, v, &d)) return 0;
  // Without a buffer the result still tells whether a digest can be had.
  if (digest && capacity > 0) {
    if (capacity < d.size() + 1) return 0;
    copy_text(digest, capacity, d);
  }
  return 1;
}

// Releases the block with the same allocator that made it; null is accepted.
extern "C" void snes_mod_runtime_free_blob_c(uint8_t *blob) { free(blob); }
