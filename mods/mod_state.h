// The mod runtime's record and the internal operations its parts share: the
// catalogue scan and state.toml (mod_catalog.cpp), validation
// (mod_validate.cpp), the registry lookups (mod_registry.cpp) and the
// runtime's life, queries and edits (mod_entry.cpp).
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_runtime.h"

namespace Zorvane {

// ---------------------------------------------------------------------------
// Registry (mod_registry.cpp)

struct RegisteredPlugin {
  ModActivationFn fn = nullptr;
  bool presentation = false;
};

// NULL when the id was never registered.
const RegisteredPlugin *find_registered_plugin(const std::string &id);
ModResourceResolver find_resource_resolver(const std::string &key);
// Empties the frame, input and APU-write lists and the SRAM request.
void reset_activation_hooks();
void run_reset_callbacks();
// Package id, line feed, feature id, line feed, resource id.
std::string resolver_key(const std::string &package_id, const std::string &feature_id,
                         const std::string &resource_id);

// ---------------------------------------------------------------------------
// The record

struct FeatureSelection {
  bool enabled = false;
  bool enabled_set = false;  // decided by the player or the state file
  std::map<std::string, std::string> option_values;
  std::map<std::string, std::string> resource_paths;
};

struct PackageSelection {
  std::string version;
  std::map<std::string, FeatureSelection> features;
};

struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModActivationFn fn = nullptr;
};

struct Diagnostic {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string subject;
  std::string message;
};

struct ValidationResult {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // by plugin id
};

using Catalogue = std::map<std::string, std::map<std::string, Package>>;

struct Runtime {
  std::filesystem::path mods_root;
  std::string game_id;
  std::string rom_sha256;
  Catalogue catalogue;
  std::map<std::string, PackageSelection> selections;
  bool live_ok = true;
  std::vector<Diagnostic> live_diagnostics;
  std::vector<ResolvedPlugin> live_plugins;
  bool committed_ok = true;
  std::vector<Diagnostic> committed_diagnostics;
  std::vector<ResolvedPlugin> committed_plugins;
  std::string last_error;
  bool initialised = false;
};

Runtime &state();

// ---------------------------------------------------------------------------
// Catalogue and selections (mod_catalog.cpp)

// Control bytes and DEL as \xNN, so a name from a package cannot break or
// forge the lines it is shown in.
std::string printable(const std::string &s);
// Rebuilds the catalogue from root/packages/<id>/<version> and the loose
// folders beside the root.
bool scan(Runtime &rt, std::string *error);
// Reads root/state.toml into the (emptied) selections; false only when the
// file exists but cannot be read.
bool load_state(Runtime &rt, std::string *error);
// Writes every selection to root/state.toml through state.toml.tmp.
bool save_state(Runtime &rt, std::string *error);
// The text save_state writes.
std::string format_state(const Runtime &rt);
// Called by save_state between the synced temporary file and the rename
// (a seam for tests that stop the process there); normally empty.
extern void (*g_save_state_before_publish)(void);

const Package *selected_package(const Runtime &rt, const std::string &package_id);
std::vector<const Package *> selected_packages(const Runtime &rt);
// The effective values; each creates the selections it needs.
bool feature_enabled(Runtime &rt, const Package &p, const Feature &f);
std::string option_value(Runtime &rt, const Package &p, const Feature &f, const Option &o);
std::string resource_path(Runtime &rt, const Package &p, const Feature &f, const Resource &r);
FeatureSelection &feature_selection(Runtime &rt, const Package &p, const std::string &feature_id);

// ---------------------------------------------------------------------------
// Validation (mod_validate.cpp)

ValidationResult validate(Runtime &rt);
void refresh_validation();
// A package's resources grouped by feature id, each group in manifest order.
std::unordered_map<std::string, std::vector<const Resource *>> resources_by_feature(const Package &p);
// Checks one chosen path; always writes a status text.
bool validate_resource_file(const Resource &r, const std::string &path, std::string *status);

// ---------------------------------------------------------------------------
// Life and edits (mod_entry.cpp)

bool mod_runtime_initialize(const std::string &mods_root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error);
bool mod_runtime_commit(const std::string &rom_path, std::string *error);
void mod_runtime_activate_plugins();
// The whole file; "cannot open ", "cannot read " + path, "archive is too
// large" above 256 MiB.
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> *out, std::string *error);
// The launcher's feature switch and option edit.
int provider_feature_enable(const char *package_id, const char *feature_id, int enabled);
int provider_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                const char *value);

// ---------------------------------------------------------------------------
// Package digests and presentation-only verdicts (mod_export.cpp)

// Drops what is cached about a package id; called whenever its folders
// change (install, replace, remove) and by every rescan.
void forget_package_caches(const std::string &package_id);
void forget_all_package_caches();

}  // namespace Zorvane
