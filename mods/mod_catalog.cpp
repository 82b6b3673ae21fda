// The catalogue of installed packages and the player's selections with their
// file, state.toml.
//
// Layout under the mods root: packages/<id>/<version>/manifest.toml for
// installed versions (the folder names must equal the manifest's), loose
// package folders beside the root, state.toml for the selections. A damaged
// manifest, installed or loose, costs only its own package: it is reported
// and skipped, so the rest of the catalogue (and the launcher's means of
// removing the bad one) stays.
//
// state.toml is written to state.toml.tmp, synced and renamed over the old
// file; the old file is never removed first, so a failed or interrupted save
// leaves the previous choices in place.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

void (*g_save_state_before_publish)(void) = nullptr;

namespace {

bool is_dir(const fs::path &p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_regular(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Lists the directories in dir (links followed); false on a listing error.
bool list_dirs(const fs::path &dir, std::vector<fs::path> *out, std::error_code *err) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (is_dir(it->path())) out->push_back(it->path());
  if (ec) *err = ec;
  return !ec;
}


// The package of a folder holding a manifest.toml file; a folder without one
// is passed over silently, a damaged one is reported and passed over.
bool read_package_folder(const fs::path &dir, Package *pkg) {
  const fs::path manifest = dir / "manifest.toml";
  if (!is_regular(manifest)) return false;
  std::string why;
  if (read_manifest(manifest, pkg, &why)) return true;
  fprintf(stderr, "mods: skipping %s: %s\n", printable(manifest.string()).c_str(), printable(why).c_str());
  return false;
}

bool write_all(int fd, const char *data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= (size_t)n;
  }
  return true;
}

// The whole content of a regular file; false when it cannot be opened or read
// or is something else (opened without blocking, so a pipe planted under the
// name does not stall start-up).
bool slurp(const fs::path &path, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, (size_t)n);
  }
  close(fd);
  return ok;
}

}  // namespace

// Text for one log line: control bytes and DEL as \xNN, so a folder name
// cannot break or forge lines.
std::string printable(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != 0x7F) {
      out += (char)c;
      continue;
    }
    char esc[5];
    snprintf(esc, sizeof(esc), "\\x%02x", c);
    out += esc;
  }
  return out;
}

std::string resolver_key(const std::string &package_id, const std::string &feature_id,
                         const std::string &resource_id) {
  return package_id + "\n" + feature_id + "\n" + resource_id;
}

bool scan(Runtime &rt, std::string *error) {
  // What was cached about the packages may no longer hold for the folders.
  forget_all_package_caches();
  rt.catalogue.clear();
  const fs::path packages = rt.mods_root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) {
    *error = "cannot create mods directory: " + ec.message();
    return false;
  }
  std::vector<fs::path> ids;
  std::error_code list_err;
  bool listed = list_dirs(packages, &ids, &list_err);
  for (const fs::path &a : ids) {
    std::vector<fs::path> versions;
    listed &= list_dirs(a, &versions, &list_err);
    for (const fs::path &b : versions) {
      Package pkg;
      if (!read_package_folder(b, &pkg)) continue;
      if (a.filename() != pkg.id || b.filename() != pkg.version) {
        *error = "package directory does not match manifest: " + (b / "manifest.toml").string();
        return false;
      }
      pkg.root = b;
      rt.catalogue[pkg.id][pkg.version] = std::move(pkg);
    }
  }
  if (!listed) {
    *error = "cannot scan mods directory: " + list_err.message();
    return false;
  }
  fs::path parent = rt.mods_root.parent_path();
  if (parent.empty() || !is_dir(parent)) return true;
  std::vector<fs::path> loose;
  std::error_code loose_err;
  list_dirs(parent, &loose, &loose_err);
  for (const fs::path &d : loose) {
    std::error_code eq_err;
    if (fs::equivalent(d, rt.mods_root, eq_err)) continue;
    Package pkg;
    if (!read_package_folder(d, &pkg)) continue;
    auto &versions = rt.catalogue[pkg.id];
    if (versions.count(pkg.version)) continue;
    pkg.root = d;
    std::string v = pkg.version;
    versions.emplace(v, std::move(pkg));
  }
  return true;
}

const Package *selected_package(const Runtime &rt, const std::string &package_id) {
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end() || c->second.empty()) return nullptr;
  auto s = rt.selections.find(package_id);
  if (s != rt.selections.end()) {
    auto v = c->second.find(s->second.version);
    if (v != c->second.end()) return &v->second;
  }
  return &c->second.rbegin()->second;
}

std::vector<const Package *> selected_packages(const Runtime &rt) {
  std::vector<const Package *> out;
  for (auto &kv : rt.catalogue)
    if (const Package *p = selected_package(rt, kv.first)) out.push_back(p);
  return out;
}

FeatureSelection &feature_selection(Runtime &rt, const Package &p, const std::string &feature_id) {
  PackageSelection &ps = rt.selections[p.id];
  if (ps.version.empty()) ps.version = p.version;
  return ps.features[feature_id];
}

bool feature_enabled(Runtime &rt, const Package &p, const Feature &f) {
  FeatureSelection &fs = feature_selection(rt, p, f.id);
  if (!fs.enabled_set) fs.enabled = f.default_enabled;
  return fs.enabled;
}

std::string option_value(Runtime &rt, const Package &p, const Feature &f, const Option &o) {
  FeatureSelection &fs = feature_selection(rt, p, f.id);
  auto it = fs.option_values.find(o.id);
  return it == fs.option_values.end() ? o.default_value : it->second;
}

std::string resource_path(Runtime &rt, const Package &p, const Feature &f, const Resource &r) {
  FeatureSelection &fs = feature_selection(rt, p, f.id);
  auto it = fs.resource_paths.find(r.id);
  return it == fs.resource_paths.end() ? std::string() : it->second;
}

bool load_state(Runtime &rt, std::string *error) {
  const fs::path path = rt.mods_root / "state.toml";
  // Nothing to read: no file, or a link to nothing. The next save renames
  // its file over the name, replacing the link itself, never its target.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::string text;
  if (!slurp(path, &text)) {
    *error = "cannot read mod state";
    return false;
  }
  enum { kNone, kPackage, kFeature, kValues, kResource } section = kNone;
  std::string pkg, feat, res;
  // The current package and feature ids create their selections.
  auto take_package = [&](const std::string &id) {
    pkg = id;
    rt.selections[pkg];
  };
  auto take_feature = [&](const std::string &id) {
    feat = id;
    if (!pkg.empty()) rt.selections[pkg].features[feat];
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = trim(strip_comment(text.substr(pos, nl - pos)));
    pos = nl + 1;
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? kPackage : line == "[[feature]]" ? kFeature : kResource;
      pkg.clear(), feat.clear(), res.clear();
      continue;
    }
    if (line == "[feature.values]") {
      section = kValues;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq)), raw = trim(line.substr(eq + 1)), s;
    bool b;
    switch (section) {
      case kNone:
        break;
      case kPackage:
        if (key == "id" && parse_string(raw, &s)) {
          take_package(s);
        } else if (key == "version" && !pkg.empty() && parse_string(raw, &s)) {
          rt.selections[pkg].version = s;
        }
        break;
      case kFeature:
        if (key == "package_id" && parse_string(raw, &s)) {
          take_package(s);
        } else if (key == "id" && parse_string(raw, &s)) {
          take_feature(s);
        } else if (key == "enabled" && !pkg.empty() && !feat.empty() && parse_bool(raw, &b)) {
          FeatureSelection &f = rt.selections[pkg].features[feat];
          f.enabled = b;
          f.enabled_set = true;
        }
        break;
      case kValues:
        if (!pkg.empty() && !feat.empty() && parse_string(raw, &s)) rt.selections[pkg].features[feat].option_values[key] = s;
        break;
      case kResource:
        if (key == "package_id" && parse_string(raw, &s)) {
          take_package(s);
        } else if (key == "feature_id" && parse_string(raw, &s)) {
          take_feature(s);
        } else if (key == "id" && parse_string(raw, &s)) {
          res = s;
          if (pkg.empty()) break;
          if (feat.empty()) {
            if (const Package *p = selected_package(rt, pkg)) {
              for (auto &f : p->features) {
                if (!find_resource(*p, f.id, res)) continue;
                feat = f.id;
                rt.selections[pkg].features[feat];
                break;
              }
            }
          }
          if (!feat.empty()) rt.selections[pkg].features[feat].resource_paths[res];
        } else if (key == "path" && !pkg.empty() && !feat.empty() && !res.empty() && parse_string(raw, &s)) {
          rt.selections[pkg].features[feat].resource_paths[res] = s;
        }
        break;
    }
  }
  return true;
}

std::string format_state(const Runtime &rt) {
  std::string out = "format_version = 1\n";
  for (auto &[id, sel] : rt.selections)
    out += "\n[[package]]\nid = " + quote_toml(id) + "\nversion = " + quote_toml(sel.version) + "\n";
  for (auto &[id, sel] : rt.selections) {
    for (auto &[fid, f] : sel.features) {
      out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) +
             "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
      if (!f.option_values.empty()) {
        out += "\n[feature.values]\n";
        for (auto &[oid, v] : f.option_values) out += oid + " = " + quote_toml(v) + "\n";
      }
      for (auto &[rid, p] : f.resource_paths) {
        if (p.empty()) continue;
        out += "\n[[resource]]\npackage_id = " + quote_toml(id) + "\nfeature_id = " + quote_toml(fid) +
               "\nid = " + quote_toml(rid) + "\npath = " + quote_toml(p) + "\n";
      }
    }
  }
  return out;
}

bool save_state(Runtime &rt, std::string *error) {
  std::error_code ec;
  fs::create_directories(rt.mods_root, ec);
  const fs::path tmp = rt.mods_root / "state.toml.tmp", dst = rt.mods_root / "state.toml";
  // A temporary file left by an interrupted save is stale; a link planted
  // under its name is removed, never followed.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write mod state";
    return false;
  }
  const std::string text = format_state(rt);
  bool ok = write_all(fd, text.data(), text.size());
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    *error = "cannot finish writing mod state";
    return false;
  }
  if (g_save_state_before_publish) g_save_state_before_publish();
  if (rename(tmp.c_str(), dst.c_str()) != 0) {
    *error = std::string("cannot publish mod state: ") + strerror(errno);
    return false;
  }
  int dir = open(rt.mods_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace Zorvane
