// Validation: whether the current selection can be played, every problem as a
// diagnostic attached to a feature, and the activation list (each plugin the
// enabled features bind, claimed by the first feature that binds it).
//
// Order: packages by id, features in manifest order; within a feature the
// target, then its required resources, then its plugins. A feature whose
// package does not target this game and ROM gets only the target diagnostic.
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

bool validate_resource_file(const Resource &r, const std::string &path, std::string *status) {
  const bool folder = resource_is_directory(r);
  std::error_code ec;
  if (path.empty()) {
    if (!r.required) {
      *status = "Not selected";
      return true;
    }
    *status = folder ? "Required: select a folder" : "Required: select a file";
    return false;
  }
  if (folder) {
    if (!fs::is_directory(path, ec)) {
      *status = "Folder not found";
      return false;
    }
  } else {
    if (!fs::is_regular_file(path, ec)) {
      *status = "File not found";
      return false;
    }
    if (r.size > 0) {
      uintmax_t n = fs::file_size(path, ec);
      if (ec || n != (uintmax_t)r.size) {
        *status = "File size does not match";
        return false;
      }
    }
  }
  // The file's content is not read: a named identity only changes the text,
  // and nothing checks it.
  *status = r.normalized_sha1.empty() ? "Selected" : "Selected; identity not checked";
  return true;
}

std::unordered_map<std::string, std::vector<const Resource *>> resources_by_feature(const Package &p) {
  std::unordered_map<std::string, std::vector<const Resource *>> out;
  for (const Resource &r : p.resources) out[r.feature].push_back(&r);
  return out;
}

ValidationResult validate(Runtime &rt) {
  ValidationResult out;
  std::map<std::string, ResolvedPlugin> claims;
  auto add = [&](const Package &p, const Feature &f, std::string subject, std::string message,
                 std::string other_pkg = {}, std::string other_feat = {}) {
    out.diagnostics.push_back({p.id, f.id, std::move(other_pkg), std::move(other_feat), std::move(subject),
                               std::move(message)});
    out.ok = false;
  };
  for (const Package *pp : selected_packages(rt)) {
    const Package &p = *pp;
    const auto resources = resources_by_feature(p);
    for (const Feature &f : p.features) {
      if (!feature_enabled(rt, p, f)) continue;
      bool targeted = false;
      for (auto &t : p.targets) targeted |= t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256;
      if (!targeted) {
        add(p, f, "target:" + rt.game_id, "This feature does not support the selected stock ROM.");
        continue;
      }
      auto own = resources.find(f.id);
      if (own != resources.end()) {
        for (const Resource *r : own->second) {
          if (!r->required) continue;
          std::string status;
          if (!validate_resource_file(*r, resource_path(rt, p, f, *r), &status)) add(p, f, "resource:" + r->id, status);
        }
      }
      for (const std::string &id : f.plugins) {
        const RegisteredPlugin *reg = find_registered_plugin(id);
        if (!reg || !reg->fn) {
          add(p, f, "plugin:" + id, "The executable does not provide this trusted plugin.");
          continue;
        }
        auto it = claims.find(id);
        if (it != claims.end()) {
          const char *msg = "Two enabled features claim the same trusted plugin.";
          add(p, f, "plugin:" + id, msg, it->second.package_id, it->second.feature_id);
          out.diagnostics.push_back({it->second.package_id, it->second.feature_id, p.id, f.id, "plugin:" + id, msg});
          continue;
        }
        claims[id] = {id, p.id, f.id, reg->fn};
      }
    }
  }
  for (auto &kv : claims) out.plugins.push_back(kv.second);
  return out;
}

void refresh_validation() {
  Runtime &rt = state();
  ValidationResult r = validate(rt);
  rt.live_ok = r.ok;
  rt.live_diagnostics = std::move(r.diagnostics);
  rt.live_plugins = std::move(r.plugins);
}

}  // namespace Zorvane
