// The package model and the manifest.toml reader, with the small text
// functions the reader, the state file and the digests share.
//
// A package is a folder whose root holds manifest.toml: what the package is,
// the game and ROM it targets, and what it offers (features, their options
// and choices, the files or folders a feature needs, and the compiled-in
// plugins each feature switches on). The format is a line-based subset of
// TOML: top-level keys, then [[section]] headers; basic strings, decimal
// integers and booleans only. Package authors write these files, so the key
// table, the value forms and the messages are a published interface.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Zorvane {

struct Target {
  std::string game_id;
  std::string rom_sha256;
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;  // manifest order, duplicates kept
};

struct Choice {
  std::string value;
  std::string label;
};

enum OptionType { kOptionBoolean = 0, kOptionChoice = 1, kOptionInteger = 2 };

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  int type = kOptionBoolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<Choice> choices;
};

struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;
  bool required = true;
};

struct Package {
  int format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path root;  // set by the catalogue scan
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
};

// Larger manifests are refused unread ("manifest is too large ...").
constexpr uintmax_t kMaxManifestBytes = 16u << 20;

// Reads path into pkg (freshly constructed). On failure the package is to be
// discarded and *error (when given) holds the one message.
bool read_manifest(const std::filesystem::path &path, Package *pkg, std::string *error);

// Without leading and trailing C-locale white space.
std::string trim(const std::string &s);
// A basic string in double quotes with the escapes \" \\ \n \r \t.
bool parse_string(const std::string &text, std::string *out);
// Decimal with an optional sign, in the signed 64-bit range.
bool parse_int(const std::string &text, int64_t *out);
// Exactly "true" or "false".
bool parse_bool(const std::string &text, bool *out);
// The inverse of parse_string.
std::string quote_toml(const std::string &s);
// Removes a "#" comment outside double-quoted strings.
std::string strip_comment(const std::string &line);
bool valid_id(const std::string &s);
bool valid_sha1(const std::string &s);
bool valid_sha256(const std::string &s);
// Whether a version can name one folder: not "." or "..", no separator,
// NUL or control byte, at most 31 bytes (the records carrying it hold 31).
bool valid_version_segment(const std::string &s);
std::string hex32(const uint8_t digest[32]);
bool resource_is_directory(const Resource &r);

const Feature *find_feature(const Package &p, const std::string &feature_id);
const Option *find_option(const Package &p, const std::string &feature_id, const std::string &option_id);
const Resource *find_resource(const Package &p, const std::string &feature_id, const std::string &resource_id);

// Whether value suits the option; on refusal *message (when given) is the
// label followed by the reason.
bool validate_option_value(const Option &o, const std::string &value, std::string *message);

}  // namespace Zorvane
