// The launcher's provider table (see mod_provider.h): counts and records
// read the catalogue and the live validation; edits change the in-memory
// selections and revalidate. Nothing here writes state.toml: the commit
// does.
#include "mods/mod_provider.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "mods/mod_archive.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

namespace {

template <size_t N>
void put(char (&field)[N], const std::string &s) {
  const size_t n = std::min(s.size(), N - 1);
  memcpy(field, s.data(), n);
  field[n] = 0;
}

const std::vector<const Package *> packages_in_order() { return selected_packages(state()); }

// Every catalogue entry has a version, so the index-th id is the index-th
// selected package; walking the map is cheaper than listing them all (the
// launcher asks for every record every frame).
const Package *package_at(int index) {
  const Catalogue &cat = state().catalogue;
  if (index < 0 || static_cast<size_t>(index) >= cat.size()) return nullptr;
  return selected_package(state(), std::next(cat.begin(), index)->first);
}

bool any_enabled(Runtime &rt, const Package &p) {
  for (const Feature &f : p.features)
    if (feature_enabled(rt, p, f)) return true;
  return false;
}

int option_count(const Package &p, const std::string &feature_id) {
  int n = 0;
  for (const Option &o : p.options)
    if (o.feature == feature_id) n++;
  return n;
}

const Option *option_at(const Package &p, const std::string &feature_id, int index) {
  if (index < 0) return nullptr;
  for (const Option &o : p.options)
    if (o.feature == feature_id && index-- == 0) return &o;
  return nullptr;
}

const Resource *resource_at(const Package &p, const std::string &feature_id, int index) {
  if (index < 0) return nullptr;
  for (const Resource &r : p.resources)
    if (r.feature == feature_id && index-- == 0) return &r;
  return nullptr;
}

std::vector<const Diagnostic *> diagnostics_of(const std::string &package_id, const std::string &feature_id) {
  std::vector<const Diagnostic *> out;
  for (const Diagnostic &d : state().live_diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) out.push_back(&d);
  return out;
}

int package_count(void *) {
  int n = 0;
  for (const auto &kv : state().catalogue)
    if (!kv.second.empty()) n++;
  return n;
}

int package_get(void *, int index, ZoveveLauncherCModPackage *out) {
  const Package *p = out ? package_at(index) : nullptr;
  if (!p) return 0;
  Runtime &rt = state();
  *out = ZoveveLauncherCModPackage{};
  put(out->id, p->id);
  put(out->version, p->version);
  put(out->name, p->name);
  put(out->author, p->author);
  put(out->description, p->description);
  put(out->license, p->license);
  bool attention = false;
  for (const Diagnostic &d : rt.live_diagnostics)
    if (d.package_id == p->id) attention = true;
  out->enabled = any_enabled(rt, *p) ? 1 : 0;
  put(out->status, attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
  for (const Feature &f : p->features) out->option_count += option_count(*p, f.id);
  out->removable = 1;
  out->needs_attention = attention ? 1 : 0;
  return 1;
}

int option_get(void *, const char *, int, ZoveveLauncherCModOption *) { return 0; }
int choice_get(void *, const char *, const char *, int, ZoveveLauncherCModChoice *) { return 0; }

int version_count(void *, const char *package_id) {
  if (!package_id) return 0;
  auto c = state().catalogue.find(package_id);
  return c == state().catalogue.end() ? 0 : static_cast<int>(c->second.size());
}

int version_get(void *, const char *package_id, int index, ZoveveLauncherCModVersion *out) {
  if (!package_id || !out || index < 0) return 0;
  Runtime &rt = state();
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end() || static_cast<size_t>(index) >= c->second.size()) return 0;
  auto it = std::next(c->second.begin(), index);
  const Package *sel = selected_package(rt, package_id);
  *out = ZoveveLauncherCModVersion{};
  put(out->version, it->first);
  const bool active = sel && sel->version == it->first;
  out->active = active ? 1 : 0;
  out->removable = active ? (any_enabled(rt, *sel) ? 0 : 1) : 1;
  return 1;
}

int remove_version(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  Runtime &rt = state();
  const Package *sel = selected_package(rt, package_id);
  if (sel && sel->version == version && any_enabled(rt, *sel)) {
    rt.last_error = "Disable this package's features before removing it.";
    return 0;
  }
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end() || !c->second.count(version)) {
    rt.last_error = "Cannot remove package version.";
    return 0;
  }
  const fs::path target = rt.mods_root / "packages" / package_id / version;
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) {
    rt.last_error = "This mod is a folder in mods/; delete the folder to remove it.";
    return 0;
  }
  std::string why;
  if (!remove_version_folder(rt.mods_root, package_id, target, &why)) {
    // Say why (a linked folder, a permission), which the player can act on.
    rt.last_error = why.empty() ? "Cannot remove package version." : "Cannot remove package version: " + why;
    return 0;
  }
  forget_package_caches(package_id);
  if (!scan(rt, &why)) {
    rt.last_error = why;
    return 0;
  }
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

int enable_package(void *, const char *package_id, int enabled) {
  if (!package_id) return 0;
  Runtime &rt = state();
  const Package *p = selected_package(rt, package_id);
  if (!p) return 0;
  for (const Feature &f : p->features) {
    FeatureSelection &s = feature_selection(rt, *p, f.id);
    s.enabled = enabled != 0;
    s.enabled_set = true;
  }
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

int select_version(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  Runtime &rt = state();
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end() || !c->second.count(version)) {
    rt.last_error = "Unknown package version.";
    return 0;
  }
  rt.selections[package_id].version = version;
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

int set_package_option(void *, const char *, const char *, const char *) {
  state().last_error = "Package-level options are not used; edit the feature.";
  return 0;
}

int commit(void *, const char *rom_path) {
  std::string why;
  return mod_runtime_commit(rom_path ? rom_path : "", &why) ? 1 : 0;
}

const char *error_text(void *) { return state().last_error.c_str(); }

struct FeatureRef {
  const Package *package = nullptr;
  const Feature *feature = nullptr;
};

FeatureRef feature_at(int index) {
  if (index < 0) return {};
  for (const auto &kv : state().catalogue) {
    const Package *p = selected_package(state(), kv.first);
    if (!p) continue;
    if (static_cast<size_t>(index) < p->features.size()) return {p, &p->features[index]};
    index -= static_cast<int>(p->features.size());
  }
  return {};
}

int feature_count(void *) {
  int n = 0;
  for (const Package *p : packages_in_order()) n += static_cast<int>(p->features.size());
  return n;
}

int feature_get(void *, int index, ZoveveLauncherCModFeature *out) {
  FeatureRef ref = out ? feature_at(index) : FeatureRef{};
  if (!ref.feature) return 0;
  Runtime &rt = state();
  const Package &p = *ref.package;
  const Feature &f = *ref.feature;
  *out = ZoveveLauncherCModFeature{};
  put(out->feature_id, f.id);
  put(out->package_id, p.id);
  put(out->package_version, p.version);
  put(out->package_name, p.name);
  put(out->feature_name, f.name);
  put(out->package_author, p.author);
  put(out->description, f.description);
  put(out->group, f.group);
  const bool attention = !diagnostics_of(p.id, f.id).empty();
  out->enabled = feature_enabled(rt, p, f) ? 1 : 0;
  put(out->status, attention ? "Needs attention" : out->enabled ? "Enabled" : "Disabled");
  out->option_count = option_count(p, f.id);
  out->needs_attention = attention ? 1 : 0;
  return 1;
}

const Package *package_with_feature(const char *package_id, const char *feature_id, const Feature **f) {
  if (!package_id || !feature_id) return nullptr;
  const Package *p = selected_package(state(), package_id);
  if (!p) return nullptr;
  *f = find_feature(*p, feature_id);
  return *f ? p : nullptr;
}

void fill_option(Runtime &rt, const Package &p, const Feature &f, const Option &o, ZoveveLauncherCModOption *out) {
  *out = ZoveveLauncherCModOption{};
  put(out->id, o.id);
  put(out->label, o.label);
  put(out->description, o.description);
  put(out->group, o.group);
  put(out->current_value, option_value(rt, p, f, o));
  put(out->default_value, o.default_value);
  out->type = o.type;
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  out->choice_count = static_cast<int>(o.choices.size());
}

int feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                       ZoveveLauncherCModOption *out) {
  const Feature *f = nullptr;
  const Package *p = out ? package_with_feature(package_id, feature_id, &f) : nullptr;
  const Option *o = p ? option_at(*p, feature_id, index) : nullptr;
  if (!o) return 0;
  fill_option(state(), *p, *f, *o, out);
  return 1;
}

int feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int index,
                       ZoveveLauncherCModChoice *out) {
  const Feature *f = nullptr;
  const Package *p = out && option_id ? package_with_feature(package_id, feature_id, &f) : nullptr;
  const Option *o = p ? find_option(*p, feature_id, option_id) : nullptr;
  if (!o || index < 0 || static_cast<size_t>(index) >= o->choices.size()) return 0;
  *out = ZoveveLauncherCModChoice{};
  put(out->value, o->choices[index].value);
  put(out->label, o->choices[index].label);
  return 1;
}

int feature_enable(void *, const char *package_id, const char *feature_id, int enabled) {
  return provider_feature_enable(package_id, feature_id, enabled);
}

int feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                       const char *value) {
  return provider_feature_set_option(package_id, feature_id, option_id, value);
}

int diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  return static_cast<int>(diagnostics_of(package_id, feature_id).size());
}

int diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                   ZoveveLauncherCModDiagnostic *out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  std::vector<const Diagnostic *> list = diagnostics_of(package_id, feature_id);
  if (static_cast<size_t>(index) >= list.size()) return 0;
  const Diagnostic &d = *list[index];
  *out = ZoveveLauncherCModDiagnostic{};
  out->severity = 2;
  put(out->subject, d.subject);
  put(out->message, d.message);
  put(out->other_package_id, d.other_package_id);
  put(out->other_feature_id, d.other_feature_id);
  return 1;
}

int resource_count(void *, const char *package_id, const char *feature_id) {
  const Feature *f = nullptr;
  const Package *p = package_with_feature(package_id, feature_id, &f);
  if (!p) return 0;
  int n = 0;
  for (const Resource &r : p->resources)
    if (r.feature == feature_id) n++;
  return n;
}

int resource_get(void *, const char *package_id, const char *feature_id, int index,
                 ZoveveLauncherCModResource *out) {
  const Feature *f = nullptr;
  const Package *p = out ? package_with_feature(package_id, feature_id, &f) : nullptr;
  const Resource *r = p ? resource_at(*p, feature_id, index) : nullptr;
  if (!r) return 0;
  Runtime &rt = state();
  *out = ZoveveLauncherCModResource{};
  put(out->id, r->id);
  put(out->label, r->label);
  put(out->description, r->description);
  put(out->file_patterns, r->file_patterns);
  put(out->file_description, r->file_description);
  put(out->format, r->format);
  out->required = r->required ? 1 : 0;
  std::string path = resource_path(rt, *p, *f, *r), status;
  if (!path.empty()) {
    out->valid = validate_resource_file(*r, path, &status) ? 1 : 0;
  } else {
    if (ModResourceResolver fn = find_resource_resolver(resolver_key(p->id, f->id, r->id))) {
      char buf[1024] = {};
      if (fn(buf, sizeof buf) && buf[0]) path.assign(buf, strnlen(buf, sizeof buf));
    }
    std::error_code ec;
    if (path.empty() && r->identity == "snes.msu1.pack") {
      const fs::path beside = rt.mods_root.parent_path().parent_path() / "msu1";
      if (fs::is_directory(beside, ec)) path = beside.string();
    }
    out->valid = validate_resource_file(*r, path, &status) ? 1 : 0;
    if (!path.empty() && out->valid) {
      const fs::path fp(path);
      status = "Found automatically (" + fp.parent_path().filename().string() + "/" + fp.filename().string() + ")";
    }
  }
  put(out->path, path);
  put(out->status, status);
  return 1;
}

int resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                      const char *path) {
  const Feature *f = nullptr;
  const Package *p = resource_id && path ? package_with_feature(package_id, feature_id, &f) : nullptr;
  if (!p || !find_resource(*p, feature_id, resource_id)) return 0;
  Runtime &rt = state();
  FeatureSelection &s = feature_selection(rt, *p, feature_id);
  if (*path) s.resource_paths[resource_id] = path;
  else s.resource_paths.erase(resource_id);
  refresh_validation();
  rt.last_error.clear();
  return 1;
}

const ModLauncherProvider kProvider = {
    nullptr,           package_count,   package_get,         option_get,         choice_get,
    version_count,     version_get,     provider_install,    remove_version,     enable_package,
    select_version,    set_package_option, commit,           error_text,         feature_count,
    feature_get,       feature_option_get, feature_choice_get, feature_enable,   feature_set_option,
    diagnostic_count,  diagnostic_get,  ".snesmod",          "Zorvane mod package (.snesmod)", nullptr,
    resource_count,    resource_get,    resource_set_path,   nullptr,            nullptr,
};

}  // namespace

}  // namespace Zorvane

const ModLauncherProvider *snes_mod_runtime_launcher_provider_c(void) {
  return Zorvane::state().initialised ? &Zorvane::kProvider : nullptr;
}
