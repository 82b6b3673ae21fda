// The package archive reader and installer (see mod_archive.h).
#include "mods/mod_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>

#include "host/crc32.h"
#include "host/sha256.h"
#include "mods/mod_inflate.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

namespace {

constexpr size_t kEndRecordBytes = 22;
// The end record can be followed by a comment whose 16-bit length allows up to 65535 bytes, so its
// signature starts at most this far from the end of the file.
constexpr size_t kEndSearchBytes = 22 + 65535;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;

// Both readers assemble little-endian values byte by byte, so p needs no alignment: bytes 34 12
// give 0x1234. They check no bounds; the caller must have made sure the bytes exist.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// error pointer just drops the text.
bool fail(std::string *error, std::string msg) {
  if (error) *error = std::move(msg);
  return false;
}

std::string errno_text(int e) { return std::strerror(e); }

uint64_t clock_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A real directory: lstat, so a link to one does not count.
bool real_directory(const fs::path &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Because lstat does not follow links, a dangling link also counts as existing.
bool exists_no_follow(const fs::path &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// mkdir that fails on an existing name (a planted folder or link included);
// a new name is tried then.
bool make_fresh_dir(const fs::path &base, const std::string &prefix, fs::path *out, int *err) {
  // Adding the attempt number makes the next name differ even if the clock has not advanced. Only
  // EEXIST leads to another try; after 64 taken names the caller gets EEXIST.
  for (int attempt = 0; attempt < 64; attempt++) {
    fs::path p = base / (prefix + std::to_string(clock_ns() + attempt));
    if (mkdir(p.c_str(), 0755) == 0) {
      *out = p;
      return true;
    }
    if (errno != EEXIST) {
      *err = errno;
      return false;
    }
  }
  *err = EEXIST;
  return false;
}

bool write_all(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    // write may accept fewer bytes than asked, so data and size advance by what was really taken.
    // An interrupted call is repeated with the same arguments.
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Creates a new file (never through a link, never over an existing name)
// and writes data; write and close are both checked.
bool write_new_file(const fs::path &p, const uint8_t *data, size_t size, int *err) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  bool ok = write_all(fd, data, size);
  // errno is saved before close can overwrite it. A close error is only recorded when the writing
  // went well, so the first failure is the one reported.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // A write that returns 0 need not set errno, hence the EIO fallback.
  if (!ok) *err = saved ? saved : EIO;
  return ok;
}

// Creates each missing directory of rel under base, refusing links.
bool make_dirs_inside(const fs::path &base, const fs::path &rel, int *err) {
  fs::path p = base;
  // For rel "a/b" this makes base/a, then base/a/b; base itself must exist. A directory already
  // there is fine, while a file or link in its place ends in ENOTDIR. rel is not checked for ".."
  // here: install_archive passes paths that read_archive has already normalized and checked.
  for (const fs::path &part : rel) {
    p /= part;
    if (mkdir(p.c_str(), 0755) == 0) continue;
    if (errno == EEXIST && real_directory(p)) continue;
    *err = errno == EEXIST ? ENOTDIR : errno;
    return false;
  }
  return true;
}

void remove_tree_quietly(const fs::path &p) {
  std::error_code ec;
  if (!p.empty()) fs::remove_all(p, ec);
}

// With RENAME_NOREPLACE the call fails if the target exists; a plain rename would silently take
// the place of an empty directory. Returns 0, or -1 with errno set.
int rename_no_replace(const fs::path &from, const fs::path &to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

bool has_extension(const fs::path &path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  // The comparison is case-sensitive and looks at the last dot only, so "a.b.snesmod" passes. A
  // file named just ".snesmod" is refused because its dot is at position 0.
  return dot != std::string::npos && dot != 0 && name.substr(dot) == ".snesmod";
}

}  // namespace

// Works on the text alone, without touching the disk: "a//b/./c/../d" becomes "a/b/d". A ".." with
// nothing left to cancel is kept, so "../a" stays visible to safe_archive_name. A name that
// reduces to nothing gives ".". A leading slash is lost, so absolute names must be caught before
// calling this.
std::string normalize_archive_name(const std::string &name) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty()) return ".";
  std::string out;
  for (const std::string &p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > kMaxArchiveNameBytes) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  // Absolute names and drive letters are tested on the raw name, since normalizing would turn "/a"
  // into a harmless-looking "a".
  if (name[0] == '/' || name[0] == '\\') return false;
  const unsigned char c0 = static_cast<unsigned char>(name[0]);
  if (name.size() > 1 && name[1] == ':' && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z'))) return false;
  const std::string norm = normalize_archive_name(name);
  size_t i = 0;
  while (i <= norm.size()) {
    size_t j = norm.find('/', i);
    if (j == std::string::npos) j = norm.size();
    const std::string part = norm.substr(i, j - i);
    // After normalizing, ".." remains only if the name climbs above its start, and "." only if it
    // reduces to nothing, as "a/.." does. "a/../b" is accepted and means "b".
    if (part.empty() || part == "." || part == "..") return false;
    i = j + 1;
  }
  return true;
}

// Fills archive from the central directory and leaves the payloads packed for entry_data. The
// bytes are moved in and must stay there, because entries refer to them by offset. On failure
// archive may hold some of the entries, so its contents count only when the result is true.
bool read_archive(std::vector<uint8_t> bytes, ZipArchive *archive, std::string *error) {
  *archive = ZipArchive{};
  archive->bytes = std::move(bytes);
  const std::vector<uint8_t> &b = archive->bytes;
  const size_t n = b.size();
  // Without this test the subtraction that sets the search start would wrap around for a short
  // input.
  if (n < kEndRecordBytes) return fail(error, "not a ZIP archive");
  size_t end = SIZE_MAX;
  const size_t lowest = n > kEndSearchBytes ? n - kEndSearchBytes : 0;
  // Searches backwards, so the signature nearest the end wins. With 100 bytes, pos runs from 78
  // down to 0, and at each position a full 22-byte record fits. The stop at lowest comes before
  // the decrement, which would wrap an unsigned 0.
  for (size_t pos = n - kEndRecordBytes;; pos--) {
    if (le32(&b[pos]) == 0x06054B50u) {
      end = pos;
      break;
    }
    if (pos == lowest) break;
  }
  if (end == SIZE_MAX) return fail(error, "ZIP end record is missing");
  const size_t count = le16(&b[end + 10]);
  // Size and offset are widened to 64 bits so that their sum below cannot wrap before it is
  // compared with n.
  const uint64_t dir_size = le32(&b[end + 12]);
  const uint64_t dir_offset = le32(&b[end + 16]);
  if (count > kMaxArchiveEntries || dir_offset + dir_size > n) return fail(error, "ZIP central directory is invalid");
  if (count == 0) return fail(error, "archive has no root manifest.toml");

  uint64_t total = 0;
  size_t pos = static_cast<size_t>(dir_offset);
  std::set<std::string> files, dirs;
  for (size_t k = 0; k < count; k++) {
    // pos never exceeds n here: the directory check ensures it for the first entry and the check
    // of next for the later ones. So n - pos cannot wrap, and every fixed field read below lies
    // within the 46 bytes.
    if (n - pos < kCentralBytes || le32(&b[pos]) != 0x02014B50u) return fail(error, "ZIP entry record is invalid");
    const uint8_t *h = &b[pos];
    if (le16(h + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntry e;
    e.method = le16(h + 10);
    // Method 0 is stored and 8 is deflate. entry_data treats anything other than 0 as deflate, so
    // it depends on this filter.
    if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.uncompressed_size = le32(h + 24);
    const size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    e.local_offset = le32(h + 42);
    // The three variable parts follow the fixed header: a 13-byte name with no extra data or
    // comment puts the next record at pos + 59.
    const uint64_t next = static_cast<uint64_t>(pos) + kCentralBytes + name_len + extra_len + comment_len;
    if (next > n) return fail(error, "ZIP entry name is truncated");
    e.name.assign(reinterpret_cast<const char *>(h + kCentralBytes), name_len);
    // Backslashes become slashes before the path checks, so "..\x" is judged as "../x".
    for (char &c : e.name)
      if (c == '\\') c = '/';
    e.directory = !e.name.empty() && e.name.back() == '/';
    // A name that is only "/" becomes empty here and is then refused by safe_archive_name.
    const std::string checked = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    if (!safe_archive_name(checked)) return fail(error, "unsafe ZIP path: " + printable(e.name));
    e.path = normalize_archive_name(checked);
    if (e.directory) {
      // Duplicates are compared by normalized path, so "a/./b" collides with "a/b". A directory
      // may be listed twice, but a file may not repeat or share a path with a directory. A file
      // "a" beside "a/b" passes here and fails during extraction, when one finds the other in its
      // place.
      if (files.count(e.path)) return fail(error, "duplicate ZIP entry: " + printable(e.name));
      dirs.insert(e.path);
    } else if (!files.insert(e.path).second || dirs.count(e.path)) {
      return fail(error, "duplicate ZIP entry: " + printable(e.name));
    }
    // Adds up the sizes the directory declares, so an oversized archive is refused before anything
    // is unpacked.
    total += e.uncompressed_size;
    if (total > kMaxArchiveBytes) return fail(error, "expanded archive exceeds the size limit");
    archive->entries.push_back(std::move(e));
    pos = static_cast<size_t>(next);
  }
  for (size_t k = 0; k < archive->entries.size(); k++) {
    const ZipEntry &e = archive->entries[k];
    // Compares the name as listed, not the normalized path, so neither "./manifest.toml" nor
    // "sub/manifest.toml" qualifies.
    if (!e.directory && e.name == "manifest.toml") {
      archive->manifest = k;
      return true;
    }
  }
  return fail(error, "archive has no root manifest.toml");
}

// Expects an entry that read_archive produced from this same archive. Sizes, method and checksum
// come from the central record.
bool entry_data(const ZipArchive &archive, const ZipEntry &e, std::vector<uint8_t> *data, std::string *error) {
  const std::vector<uint8_t> &b = archive.bytes;
  const uint64_t off = e.local_offset;
  if (off + kLocalBytes > b.size() || le32(&b[off]) != 0x04034B50u) return fail(error, "ZIP local entry is invalid");
  // The name and extra lengths are read again from the local header, as they may differ from the
  // central ones. With off 100, a 13-byte name and no extra data, the payload starts at 143.
  const uint64_t start = off + kLocalBytes + le16(&b[off + 26]) + le16(&b[off + 28]);
  if (start + e.compressed_size > b.size()) return fail(error, "ZIP entry payload is invalid");
  const uint8_t *payload = b.data() + start;
  if (e.method == 0) {
    if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
    data->assign(payload, payload + e.compressed_size);
  } else if (!inflate_deflate(payload, e.compressed_size, e.uncompressed_size, data)) {
    return fail(error, "cannot inflate ZIP entry: " + printable(e.name));
  }
  if (crc32_compute(data->data(), data->size()) != e.crc32) return fail(error, "ZIP entry checksum failed: " + printable(e.name));
  return true;
}

// target itself need not exist, but its parent must be exactly packages/id under root. root may be
// reached through a link, since both sides are made canonical; packages and the id folder must be
// real directories.
bool inside_package_folder(const fs::path &root, const std::string &id, const fs::path &target) {
  if (!valid_id(id)) return false;
  const fs::path packages = root / "packages";
  if (!real_directory(packages) || !real_directory(packages / id)) return false;
  std::error_code ec;
  const fs::path want = fs::canonical(root, ec) / "packages" / id;
  // This must be tested before the next canonical call, which overwrites ec.
  if (ec) return false;
  const fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec || parent != want) return false;
  const std::string leaf = target.filename().string();
  return valid_version_segment(leaf) && !leaf.empty();
}

bool remove_version_folder(const fs::path &root, const std::string &id, const fs::path &target, std::string *error) {
  if (!inside_package_folder(root, id, target) || !real_directory(target))
    return fail(error, target.string() + " is not a package folder");
  std::error_code ec;
  const uintmax_t removed = fs::remove_all(target, ec);
  // remove_all counts the folder itself, so 0 without an error means target was already gone.
  if (ec || removed == 0) return fail(error, ec ? ec.message() : "nothing was removed");
  return true;
}

// Unpacks into a staging folder under the mods root, checks the manifest there, then renames the
// whole folder to packages/id/version, so a half-extracted package never appears at its final
// place. id and version are set only on success. With replace false, an installed copy of the same
// version is left alone and the call fails.
bool install_archive(Runtime &rt, const fs::path &path, std::string *id, std::string *version, std::string *error,
                     bool replace) {
  if (!has_extension(path)) return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes, error)) return false;
  ZipArchive archive;
  if (!read_archive(std::move(bytes), &archive, error)) return false;

  const fs::path root = rt.mods_root;
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::path staging;
  int err = 0;
  if (!make_fresh_dir(root, ".staging-", &staging, &err))
    return fail(error, "cannot create staging directory: " + errno_text(err));
  // Failures after the staging folder exists must leave through this, or the folder stays behind.
  auto give_up = [&](std::string msg) {
    remove_tree_quietly(staging);
    return fail(error, std::move(msg));
  };

  std::vector<uint8_t> data;
  for (const ZipEntry &e : archive.entries) {
    if (e.directory) {
      if (!make_dirs_inside(staging, e.path, &err))
        return give_up("cannot create archive directory: " + errno_text(err));
      continue;
    }
    std::string why;
    if (!entry_data(archive, e, &data, &why)) return give_up(why);
    const fs::path rel(e.path);
    // An archive need not list its directories, so the parents of "a/b.txt" are made from the
    // file's own path.
    if (rel.has_parent_path() && !make_dirs_inside(staging, rel.parent_path(), &err))
      return give_up("cannot create archive parent directory: " + errno_text(err));
    if (!write_new_file(staging / rel, data.data(), data.size(), &err))
      return give_up("cannot extract archive entry: " + printable(e.name) + ": " + errno_text(err));
    data.clear();
    data.shrink_to_fit();
  }

  Package pkg;
  std::string why;
  if (!read_manifest(staging / "manifest.toml", &pkg, &why)) return give_up(why);
  // Both values come from the archive's manifest and become path components below, so they must be
  // checked before any path is built from them.
  if (!valid_id(pkg.id) || pkg.version.empty() || !valid_version_segment(pkg.version))
    return give_up("manifest has an invalid id or version");

  const fs::path packages = root / "packages";
  const fs::path id_dir = packages / pkg.id;
  const fs::path dest = id_dir / pkg.version;
  // The parent comes first in the list. mkdir also reports EEXIST for a file or a link, so the
  // real_directory test decides whether the existing name is usable.
  for (const fs::path &d : {packages, id_dir}) {
    if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
      return give_up("cannot publish installed package: " + errno_text(errno));
    if (!real_directory(d)) return give_up("cannot publish installed package: " + d.string() + " is not a real directory");
  }
  if (!inside_package_folder(root, pkg.id, dest))
    return give_up("cannot publish installed package: " + dest.string() + " is outside the packages folder");

  fs::path aside;
  if (exists_no_follow(dest)) {
    if (!real_directory(dest))
      return give_up("cannot replace the installed package: " + dest.string() + " is not a real directory");
    if (!replace) return give_up(pkg.id + " " + pkg.version + " is already installed");
    // The old version goes aside first and comes back if the new one
    // cannot be moved in.
    if (!make_fresh_dir(root, ".replaced-", &aside, &err))
      return give_up("cannot replace the installed package: " + errno_text(err));
    // make_fresh_dir served to find a free name; the empty folder has to go because
    // rename_no_replace refuses an existing target.
    rmdir(aside.c_str());
    if (rename_no_replace(dest, aside) != 0) {
      const int e = errno;
      return give_up("cannot replace the installed package: " + errno_text(e));
    }
  }
  if (rename_no_replace(staging, dest) != 0) {
    // Kept before the old version is moved back, since that rename can overwrite errno.
    const int e = errno;
    if (!aside.empty()) rename_no_replace(aside, dest);
    return give_up("cannot publish installed package: " + errno_text(e));
  }
  // The old version is deleted only once the new one is in place. When nothing was replaced, aside
  // is empty and this does nothing.
  remove_tree_quietly(aside);
  *id = pkg.id;
  *version = pkg.version;
  forget_package_caches(pkg.id);
  return true;
}

// Returns 1 on success, else 0 with the reason in last_error. It never replaces an installed
// version. If the install works but the scan fails, the result is 0 although the package stays on
// disk.
int provider_install(void *, const char *path) {
  if (!path) return 0;
  Runtime &rt = state();
  std::string id, version, message;
  if (install_archive(rt, path, &id, &version, &message, false) && scan(rt, &message)) {
    rt.selections[id].version = version;
    refresh_validation();
    rt.last_error.clear();
    return 1;
  }
  rt.last_error = message;
  return 0;
}

}  // namespace Zorvane

namespace {

// Cuts the text to fit and always terminates it: "hello" with cap 4 gives "hel". A null buffer or
// zero capacity writes nothing.
void put_text(char *buf, uint32_t cap, const std::string &s) {
  if (!buf || cap == 0) return;
  const size_t n = std::min<size_t>(s.size(), cap - 1);
  memcpy(buf, s.data(), n);
  buf[n] = 0;
}

}  // namespace

extern "C" int snes_mod_runtime_install_blob_c(const uint8_t *bytes, uint32_t size, const char *expected_sha256,
                                               char *id, uint32_t id_capacity, char *version,
                                               uint32_t version_capacity, char *error, uint32_t error_capacity) {
  using namespace Zorvane;
  // Cleared first, so a refused call leaves id and version empty.
  put_text(id, id_capacity, "");
  put_text(version, version_capacity, "");
  put_text(error, error_capacity, "");
  auto refuse = [&](const std::string &msg) {
    put_text(error, error_capacity, msg);
    return 0;
  };
  if (!bytes || size == 0) return refuse("nothing was received");
  if (!expected_sha256 || !*expected_sha256) return refuse("refusing to install without a digest to check against");
  Runtime &rt = state();
  if (!rt.initialised) return refuse("mod runtime is not initialized");
  uint8_t digest[32];
  sha256_compute(bytes, size, digest);
  std::string want = expected_sha256;
  // Lower-casing makes the letter case of the caller's hex digits irrelevant. The unsigned char
  // cast is needed because tolower is undefined for negative values.
  for (char &c : want) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (hex32(digest) != want)
    return refuse("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");

  std::error_code ec;
  fs::create_directories(rt.mods_root, ec);
  // A fresh name, created exclusively: never an existing file or a link.
  fs::path incoming;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; attempt++) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() +
                    attempt;
    // The suffix is required: install_archive rejects any other extension.
    incoming = rt.mods_root / (".incoming-" + std::to_string(ns) + ".snesmod");
    fd = open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a taken name is worth another attempt; any other error would meet the next name too.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return refuse("cannot write the incoming package");
  bool wrote = true;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      wrote = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so this counts as a write failure.
  if (close(fd) != 0) wrote = false;
  if (!wrote) {
    unlink(incoming.c_str());
    return refuse("cannot write the incoming package");
  }
  std::string pkg_id, pkg_version, message;
  // Unlike provider_install, this replaces a version that is already installed.
  const bool installed = install_archive(rt, incoming, &pkg_id, &pkg_version, &message, true);
  // Removed whether or not the install worked; install_archive has read the file into memory and
  // publishes from its own staging folder.
  unlink(incoming.c_str());
  const bool scanned = installed && scan(rt, &message);
  if (!scanned) {
    if (message.empty())
      message = installed ? "installed, but the mod catalog could not be re-read" : "the package could not be installed";
    return refuse(message);
  }
  rt.selections[pkg_id].version = pkg_version;
  refresh_validation();
  put_text(id, id_capacity, pkg_id);
  put_text(version, version_capacity, pkg_version);
  return 1;
}
