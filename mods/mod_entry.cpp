// The mod runtime's one record and its life: initialisation on a mods root
// for one game and ROM, the commit of the player's plan against the ROM that
// is actually played (with the MSU-1 folder it hands the machine through
// ZORVANE_MSU1), activation, and the queries and the one write-back the game
// layer uses while the game runs.
//
// A refused commit changes nothing: the chosen MSU-1 folders are checked
// before state.toml is written and the committed plan replaced.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/sha256.h"
#include "mods/mod_sets.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

namespace {

// 256 MiB. A file of exactly this size still passes the check in read_file, which zip_store_tree
// also goes through for package files.
constexpr uintmax_t kMaxFileBytes = 268435456;

// Records the text in last_error for the C interface, which passes no error string, and hands it
// to the caller if one was given. The constant false lets a caller refuse in one return statement.
bool fail(Runtime &rt, std::string *error, std::string why) {
  rt.last_error = why;
  if (error) *error = std::move(why);
  return false;
}

// Copies text into buf[cap] cut to cap - 1 characters; the rest zeroed.
void copy_cut(char *buf, size_t cap, const std::string &text) {
  // With cap 4, "abcd" is stored as "abc" and a zero; the cleared buffer supplies the terminator,
  // so cap must be at least 1.
  memset(buf, 0, cap);
  memcpy(buf, text.data(), text.size() < cap ? text.size() : cap - 1);
}

// The MSU-1 folder of the plan: the first chosen pack folder of an enabled
// feature, else (when some enabled pack has none chosen) "msu1" beside the
// executable. False with the check's text when a chosen folder fails.
bool plan_msu1_folder(Runtime &rt, std::string *folder, std::string *why) {
  folder->clear();
  bool fallback = false;
  for (const Package *p : selected_packages(rt)) {
    const auto resources = resources_by_feature(*p);
    for (const Feature &f : p->features) {
      if (!feature_enabled(rt, *p, f)) continue;
      auto own = resources.find(f.id);
      // A feature without resources has no entry in the map.
      if (own == resources.end()) continue;
      for (const Resource *r : own->second) {
        if (r->identity != "snes.msu1.pack") continue;
        std::string path = resource_path(rt, *p, f, *r);
        if (path.empty()) {
          // Only noted here: a pack chosen later in the walk still takes precedence over the
          // folder beside the executable.
          fallback = true;
          continue;
        }
        // Checked even when an earlier pack has already supplied the folder, so a bad second
        // choice refuses the plan too.
        if (!validate_resource_file(*r, path, why)) return false;
        if (folder->empty()) *folder = path;
      }
    }
  }
  if (folder->empty() && fallback) {
    // Two levels up from the mods root: "/game/mods/snes" gives "/game/msu1". A bare "mods" has an
    // empty parent, which gives "msu1" relative to the working directory.
    fs::path beside = rt.mods_root.parent_path().parent_path() / "msu1";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) *folder = beside.string();
  }
  // An empty folder is a valid result. It means no pack is in use or the fallback directory does
  // not exist, and the commit then clears the variable.
  return true;
}

}  // namespace

// The record is built on first use and lives until the process ends, so references to it stay
// good. Initialisation assigns over its contents instead of replacing the object.
Runtime &state() {
  static Runtime rt;
  return rt;
}

// Reads the whole file into out. An empty file succeeds with an empty vector; a failure leaves out
// empty as well, so the return value is what tells them apart.
bool read_file(const fs::path &path, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  // Without blocking: a pipe under the name must not stall; only a regular
  // file has a length to read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  struct stat st;
  // The type is taken from the open descriptor, not from the path, so it describes the very file
  // that is read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  if (st.st_size < 0 || (uintmax_t)st.st_size > kMaxFileBytes) {
    close(fd);
    if (error) *error = "archive is too large";
    return false;
  }
  out->resize((size_t)st.st_size);
  size_t got = 0;
  bool failed = false;
  // read may deliver less than was asked for, so the loop goes on until the measured length is
  // reached. An interrupted call is repeated, while an end of file before that length counts as a
  // failure.
  while (got < out->size()) {
    ssize_t n = read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    got += (size_t)n;
  }
  close(fd);
  if (failed) {
    out->clear();
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

// Starts again from a blank record, which also drops an earlier committed plan. The initialised
// flag is set last, so after a failure the queries answer 0 and activation does nothing, while
// last_error keeps the reason.
bool mod_runtime_initialize(const std::string &mods_root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error) {
  Runtime &rt = state();
  rt = Runtime();
  reset_cosmetic_allow();
  rt.mods_root = mods_root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  if (game_id.empty() || !valid_sha256(rom_sha256)) return fail(rt, error, "invalid SNES mod target identity");
  std::string why;
  if (!scan(rt, &why)) return fail(rt, error, why);
  // Whatever the scan left here is dropped, so the selections begin empty when the saved state is
  // loaded.
  rt.selections.clear();
  if (!load_state(rt, &why)) return fail(rt, error, why);
  // Conflicts in the loaded selections do not fail initialisation; the commit is where live_ok is
  // enforced.
  refresh_validation();
  rt.initialised = true;
  rt.last_error.clear();
  return true;
}

// Without an initialised runtime there is no plan to commit, and that counts as success. An empty
// rom_path skips the comparison with the target ROM but none of the later checks.
bool mod_runtime_commit(const std::string &rom_path, std::string *error) {
  Runtime &rt = state();
  if (!rt.initialised) return true;
  if (!rom_path.empty()) {
    std::vector<uint8_t> rom;
    std::string why;
    if (!read_file(rom_path, &rom, &why)) return fail(rt, error, why);
    // A copier header (512 bytes in front of whole 32 KiB banks) is not
    // part of the image.
    size_t skip = rom.size() >= 512 && rom.size() % 32768 == 512 ? 512 : 0;
    uint8_t digest[32];
    // A 1 MiB image with a copier header has 1049088 bytes, which leaves 512 modulo 32768, so
    // hashing starts at byte 512 and covers 1048576 bytes.
    sha256_compute(rom.data() + skip, rom.size() - skip, digest);
    if (hex32(digest) != rt.rom_sha256)
      return fail(rt, error, "The selected ROM does not match this mod catalog target.");
  }
  // Recomputed first, so that live_ok and the lists copied below describe the selections as they
  // are now.
  refresh_validation();
  if (!rt.live_ok) return fail(rt, error, "Resolve the highlighted mod conflicts before Play.");
  std::string msu1, why;
  if (!plan_msu1_folder(rt, &msu1, &why)) return fail(rt, error, why);
  if (!save_state(rt, &why)) return fail(rt, error, why);
  // From here on activation works from these copies. Later changes through the provider functions
  // refresh the live values and leave the committed ones alone until the next commit.
  rt.committed_ok = rt.live_ok;
  rt.committed_diagnostics = rt.live_diagnostics;
  rt.committed_plugins = rt.live_plugins;
  // The variable has to be removed when the plan has no folder, or a value from an earlier commit
  // or from the parent process would remain in force.
  if (!msu1.empty()) {
    if (setenv("ZORVANE_MSU1", msu1.c_str(), 1) != 0)
      return fail(rt, error, "cannot set MSU-1 resource environment");
  } else if (unsetenv("ZORVANE_MSU1") != 0) {
    return fail(rt, error, "cannot clear MSU-1 resource environment");
  }
  rt.last_error.clear();
  return true;
}

void mod_runtime_activate_plugins() {
  Runtime &rt = state();
  if (!rt.initialised) return;
  // Both resets come before the first plugin function, so they cannot undo what the plugins of
  // this plan set up. The functions then run in the order of the committed list.
  reset_activation_hooks();
  run_reset_callbacks();
  // A copy: an activation function may query the runtime, never edit the
  // committed list, but the walk should not depend on that.
  const std::vector<ResolvedPlugin> plan = rt.committed_plugins;
  for (const ResolvedPlugin &p : plan)
    if (p.fn) p.fn();
}

// Changes the selection in memory and revalidates it; writing state.toml is left to the caller, as
// in snes_mod_runtime_persist_feature_c. Unknown ids return 0 and leave last_error as it was.
int provider_feature_enable(const char *package_id, const char *feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  Runtime &rt = state();
  const Package *p = selected_package(rt, package_id);
  if (!p || !find_feature(*p, feature_id)) return 0;
  // Inside this function fs is the selection and hides the namespace alias of the same name.
  FeatureSelection &fs = feature_selection(rt, *p, feature_id);
  fs.enabled = enabled != 0;
  fs.enabled_set = true;
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

int provider_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  Runtime &rt = state();
  const Package *p = selected_package(rt, package_id);
  if (!p || !find_feature(*p, feature_id)) return 0;
  const Option *o = find_option(*p, feature_id, option_id);
  if (!o) return 0;
  std::string msg;
  // The value is checked before it is stored, so a refused one leaves the previous choice standing
  // and only last_error changes.
  if (!validate_option_value(*o, value, &msg)) {
    rt.last_error = msg;
    return 0;
  }
  feature_selection(rt, *p, feature_id).option_values[option_id] = value;
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

}  // namespace Zorvane

using namespace Zorvane;

int snes_mod_runtime_initialize_c(const char *mods_root, const char *game_id, const char *rom_sha256) {
  // A null game id or digest becomes an empty string; the empty game id is then refused by the
  // identity check.
  return mod_runtime_initialize(mods_root ? mods_root : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "",
                                nullptr);
}

int snes_mod_runtime_commit_c(const char *rom_path) { return mod_runtime_commit(rom_path ? rom_path : "", nullptr); }

void snes_mod_runtime_activate_plugins_c(void) { mod_runtime_activate_plugins(); }

// The pointer refers to the record's own string. Copy the text before calling something that may
// set or clear last_error, and do not free it.
const char *snes_mod_runtime_last_error_c(void) { return state().last_error.c_str(); }

int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, unsigned capacity) {
  if (!buffer || !capacity) return 0;
  buffer[0] = 0;
  Runtime &rt = state();
  if (!package_id || !rt.initialised) return 0;
  const Package *p = nullptr;
  // A given version is looked up exactly, whether or not it is the selected one; null or empty
  // means the selected version.
  if (version && *version) {
    auto c = rt.catalogue.find(package_id);
    if (c != rt.catalogue.end()) {
      auto v = c->second.find(version);
      if (v != c->second.end()) p = &v->second;
    }
  } else {
    p = selected_package(rt, package_id);
  }
  if (!p) return 0;
  const std::string root = p->root.string();
  // A path that does not fit with its terminator is refused, since a cut path would name something
  // else. The buffer then holds an empty string.
  if (root.size() + 1 > capacity) return 0;
  memcpy(buffer, root.c_str(), root.size() + 1);
  return 1;
}

int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  Runtime &rt = state();
  if (!rt.initialised || !package_id || !feature_id) return 0;
  const Package *p = selected_package(rt, package_id);
  const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
  // The 0 covers a disabled feature as well as an unknown package or feature.
  return f && feature_enabled(rt, *p, *f) ? 1 : 0;
}

int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, unsigned capacity) {
  Runtime &rt = state();
  if (!package_id || !feature_id || !option_id || !buffer || !capacity || !rt.initialised) return 0;
  const Package *p = selected_package(rt, package_id);
  const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
  const Option *o = f ? find_option(*p, feature_id, option_id) : nullptr;
  if (!o) return 0;
  std::string v = option_value(rt, *p, *f, *o);
  // Unlike the path queries, this one cuts: "abcdef" with capacity 4 gives "abc" and still returns
  // 1.
  size_t n = v.size() < capacity ? v.size() : capacity - 1;
  memcpy(buffer, v.data(), n);
  buffer[n] = 0;
  return 1;
}

int snes_mod_runtime_feature_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                             char *buffer, unsigned capacity) {
  if (!package_id || !feature_id || !resource_id || !buffer || !capacity) return 0;
  buffer[0] = 0;
  Runtime &rt = state();
  if (!rt.initialised) return 0;
  const Package *p = selected_package(rt, package_id);
  const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
  const Resource *r = f ? find_resource(*p, feature_id, resource_id) : nullptr;
  if (!r) return 0;
  std::string path = resource_path(rt, *p, *f, *r);
  // An empty path means there is no file to name, so it is reported as 0 like an unknown resource.
  if (path.empty() || path.size() + 1 > capacity) return 0;
  memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

int snes_mod_runtime_persist_feature_c(const char *package_id, const char *feature_id, int enabled,
                                       const char *option_id, const char *value) {
  Runtime &rt = state();
  if (!rt.initialised || !package_id || !feature_id) return 0;
  // A negative value leaves the switch alone, so an option can be stored by itself; a null
  // option_id or value likewise skips the option.
  if (enabled >= 0 && !provider_feature_enable(package_id, feature_id, enabled)) return 0;
  if (option_id && value && !provider_feature_set_option(package_id, feature_id, option_id, value)) return 0;
  std::string why;
  if (!save_state(rt, &why)) {
    fprintf(stderr, "mods: could not save in-game change: %s\n", why.c_str());
    return 0;
  }
  return 1;
}

int snes_mod_runtime_plan_rows_c(ModPlanRow *rows, int capacity) {
  Runtime &rt = state();
  if (!rows || capacity <= 0 || !rt.initialised) return 0;
  int n = 0;
  // The selections map may gain entries through the lookups below; walk
  // the ids first.
  std::vector<std::string> ids;
  for (auto &kv : rt.selections) ids.push_back(kv.first);
  for (const std::string &id : ids) {
    // capacity counts rows, not bytes. Packages beyond it are dropped and the return value is the
    // number of rows filled.
    if (n >= capacity) break;
    const Package *p = selected_package(rt, id);
    if (!p) continue;
    std::string list;
    for (const Feature &f : p->features) {
      if (!feature_enabled(rt, *p, f)) continue;
      // An admitted cosmetic feature of an allowed package is left out.
      if (claim_admissible(rt, *p, f) && cosmetic_allowed(rt, *p)) continue;
      if (!list.empty()) list += ",";
      list += f.id;
    }
    if (list.empty()) continue;
    const std::string &version = rt.selections[id].version;
    // Skipped before a row is taken, because a shortened id or version would identify a different
    // package. Requiring less than the field size leaves room for the terminator.
    if (id.size() >= sizeof(rows[n].package_id) || version.size() >= sizeof(rows[n].version)) continue;
    ModPlanRow &row = rows[n++];
    // The zeroed row terminates the strings copied below without their own zero byte.
    memset(&row, 0, sizeof(row));
    memcpy(row.package_id, id.data(), id.size());
    memcpy(row.version, version.data(), version.size());
    const std::string &name = p->name.empty() ? id : p->name;
    // A name that is too long is left empty, whereas the feature list after it is cut.
    if (name.size() < sizeof(row.name)) memcpy(row.name, name.data(), name.size());
    copy_cut(row.features, sizeof(row.features), list);
  }
  return n;
}
