// manifest.toml reader and the shared text functions (see mod_package.h).
// The reader walks physical lines, cuts comments outside strings, and fills
// the record appended last in the current section; the checks that need the
// whole file (ids, targets, option defaults) run once at the end.
#include "mods/mod_package.h"

#include <fstream>
#include <set>
#include <unordered_map>
#include <utility>

namespace Zorvane {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool valid_hex(const std::string &s, size_t len) {
  if (s.size() != len) return false;
  for (char c : s)
    if (!is_hex_lower(c)) return false;
  return true;
}

enum Section { kTop, kTarget, kFeature, kOption, kChoice, kPlugin, kResource };

struct Reader {
  Package *pkg = nullptr;
  Section section = kTop;
  std::string pending_feature, pending_plugin;
  std::string error;
  // Feature id -> index of the first feature with it, for the features whose
  // sections are closed (the open one may still change its id).
  std::unordered_map<std::string, size_t> feature_index;
  size_t features_indexed = 0;

  void index_features() {
    for (; features_indexed < pkg->features.size(); features_indexed++) {
      if (section == kFeature && features_indexed + 1 == pkg->features.size()) break;
      feature_index.emplace(pkg->features[features_indexed].id, features_indexed);
    }
  }

  bool fail(std::string msg) {
    error = std::move(msg);
    return false;
  }

  bool bind_plugin() {
    if (pending_feature.empty() && pending_plugin.empty()) return true;
    index_features();
    auto it = feature_index.find(pending_feature);
    if (it == feature_index.end() || !valid_id(pending_plugin)) return fail("plugin has an invalid feature or id");
    pkg->features[it->second].plugins.push_back(pending_plugin);
    pending_feature.clear();
    pending_plugin.clear();
    return true;
  }

  bool header(const std::string &name) {
    if (!bind_plugin()) return false;
    if (name == "target") {
      pkg->targets.emplace_back();
      section = kTarget;
    } else if (name == "feature") {
      pkg->features.emplace_back();
      section = kFeature;
    } else if (name == "option") {
      pkg->options.emplace_back();
      section = kOption;
    } else if (name == "option.choice") {
      if (pkg->options.empty()) return fail("option.choice appears before option");
      pkg->options.back().choices.emplace_back();
      section = kChoice;
    } else if (name == "plugin") {
      pending_feature.clear();
      pending_plugin.clear();
      section = kPlugin;
    } else if (name == "resource" || name == "external_rom") {
      pkg->resources.emplace_back();
      section = kResource;
    } else {
      return fail("unsupported manifest section [[" + name + "]]");
    }
    return true;
  }

  // One key of the current section; false when the key is unknown or its
  // value has the wrong form or fails an immediate check.
  bool key(const std::string &k, const std::string &v) {
    std::string s;
    bool b;
    int64_t n;
    switch (section) {
      case kTop:
        if (k == "format_version") {
          if (!parse_int(v, &n) || n != 1) return false;
          pkg->format_version = 1;
          return true;
        }
        if (k == "resolver") return parse_string(v, &s) && s == "declarative";
        if (k == "save_compatibility") return parse_string(v, &s);
        if (k == "version") {
          if (!parse_string(v, &s) || (!s.empty() && !valid_version_segment(s))) return false;
          pkg->version = s;
          return true;
        }
        {
          std::string *f = k == "id" ? &pkg->id : k == "name" ? &pkg->name : k == "author" ? &pkg->author
                           : k == "description" ? &pkg->description : k == "license" ? &pkg->license : nullptr;
          return f && parse_string(v, f);
        }
      case kTarget: {
        Target &t = pkg->targets.back();
        std::string *f = k == "game_id" ? &t.game_id : k == "rom_sha256" ? &t.rom_sha256 : nullptr;
        return f && parse_string(v, f);
      }
      case kFeature: {
        Feature &f = pkg->features.back();
        if (k == "default_enabled") return parse_bool(v, &f.default_enabled);
        if (k == "presentation_only") return parse_bool(v, &f.presentation_only);
        std::string *t = k == "id" ? &f.id : k == "name" ? &f.name : k == "description" ? &f.description
                         : k == "group" ? &f.group : nullptr;
        return t && parse_string(v, t);
      }
      case kOption: {
        Option &o = pkg->options.back();
        if (k == "type") {
          if (!parse_string(v, &s)) return false;
          if (s == "boolean") o.type = kOptionBoolean;
          else if (s == "choice") o.type = kOptionChoice;
          else if (s == "integer") o.type = kOptionInteger;
          else return false;
          return true;
        }
        if (k == "default") {
          if (parse_string(v, &s)) o.default_value = s;
          else if (parse_bool(v, &b)) o.default_value = b ? "true" : "false";
          else if (parse_int(v, &n)) o.default_value = std::to_string(n);
          else return false;
          return true;
        }
        if (k == "min") return parse_int(v, &o.min);
        if (k == "max") return parse_int(v, &o.max);
        if (k == "step") return parse_int(v, &o.step);
        std::string *t = k == "feature" ? &o.feature : k == "id" ? &o.id : k == "label" ? &o.label
                         : k == "description" ? &o.description : k == "group" ? &o.group : nullptr;
        return t && parse_string(v, t);
      }
      case kChoice: {
        Choice &c = pkg->options.back().choices.back();
        std::string *t = k == "value" ? &c.value : k == "label" ? &c.label : nullptr;
        return t && parse_string(v, t);
      }
      case kPlugin: {
        std::string *t = k == "feature" ? &pending_feature : k == "id" ? &pending_plugin : nullptr;
        return t && parse_string(v, t);
      }
      case kResource: {
        Resource &r = pkg->resources.back();
        if (k == "size") {
          if (!parse_int(v, &n) || n <= 0) return false;
          r.size = n;
          return true;
        }
        if (k == "required") return parse_bool(v, &r.required);
        std::string *t = k == "feature" ? &r.feature : k == "id" ? &r.id : k == "label" ? &r.label
                         : k == "description" ? &r.description : k == "format" ? &r.format
                         : k == "identity" ? &r.identity : k == "normalized_sha1" ? &r.normalized_sha1
                         : k == "file_patterns" ? &r.file_patterns : k == "file_description" ? &r.file_description
                         : nullptr;
        return t && parse_string(v, t);
      }
    }
    return false;
  }

  bool final_checks() {
    Package &p = *pkg;
    if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
        p.features.empty())
      return fail("manifest is missing required package fields");
    for (auto &t : p.targets)
      if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return fail("manifest has an invalid target");
    // Sets, not pairwise scans: a manifest may list many thousands of entries.
    std::set<std::string> feature_ids;
    for (const Feature &f : p.features)
      if (!valid_id(f.id) || f.name.empty() || !feature_ids.insert(f.id).second)
        return fail("manifest has an invalid or duplicate feature");
    std::set<std::pair<std::string, std::string>> option_keys;
    for (const Option &o : p.options) {
      if (!feature_ids.count(o.feature) || !valid_id(o.id) || o.label.empty() ||
          !option_keys.emplace(o.feature, o.id).second)
        return fail("manifest has an invalid option");
      std::string msg;
      if (!validate_option_value(o, o.default_value, &msg))
        return fail(msg.empty() ? "manifest has an invalid option" : msg);
      if (o.type == kOptionChoice) {
        bool ok = !o.choices.empty();
        for (auto &c : o.choices) ok &= !c.value.empty() && !c.label.empty();
        if (!ok) return fail("choice option has no valid choices");
      }
    }
    std::set<std::pair<std::string, std::string>> resource_keys;
    for (Resource &r : p.resources) {
      if (!feature_ids.count(r.feature) || !valid_id(r.id) || r.label.empty() ||
          !resource_keys.emplace(r.feature, r.id).second)
        return fail("manifest has an invalid resource");
      if (!r.normalized_sha1.empty() && !valid_sha1(r.normalized_sha1))
        return fail("manifest has an invalid resource sha1");
      if (r.format == "n64") {
        if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
        if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
      }
      if (!resource_is_directory(r)) {
        if (r.file_patterns.empty()) r.file_patterns = "*";
        if (r.file_description.empty()) r.file_description = "Owner resource";
      }
    }
    return true;
  }
};

}  // namespace

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space((unsigned char)s[b])) b++;
  while (e > b && is_space((unsigned char)s[e - 1])) e--;
  return s.substr(b, e - b);
}

bool parse_string(const std::string &text, std::string *out) {
  std::string t = trim(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  out->clear();
  size_t end = t.size() - 1;
  for (size_t i = 1; i < end; i++) {
    char c = t[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= end) return false;
    switch (t[i]) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      default: return false;
    }
  }
  return true;
}

bool parse_int(const std::string &text, int64_t *out) {
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  uint64_t mag = 0;
  const uint64_t limit = neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
  for (; i < t.size(); i++) {
    if (t[i] < '0' || t[i] > '9') return false;
    uint64_t d = (uint64_t)(t[i] - '0');
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  *out = neg ? (int64_t)(0 - mag) : (int64_t)mag;
  return true;
}

bool parse_bool(const std::string &text, bool *out) {
  std::string t = trim(text);
  if (t == "true") *out = true;
  else if (t == "false") *out = false;
  else return false;
  return true;
}

std::string quote_toml(const std::string &s) {
  std::string q = "\"";
  for (char c : s) {
    switch (c) {
      case '\t': q += "\\t"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      default: q += c;
    }
  }
  return q + "\"";
}

std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (in_string && c == '\\') {
      i++;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

bool valid_id(const std::string &s) {
  if (s.empty() || s.size() > 96 || s.front() == '.' || s.back() == '.') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool valid_sha1(const std::string &s) { return valid_hex(s, 40); }
bool valid_sha256(const std::string &s) { return valid_hex(s, 64); }

bool valid_version_segment(const std::string &s) {
  if (s.empty() || s.size() > 31 || s == "." || s == "..") return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string hex32(const uint8_t digest[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(64, '0');
  for (int i = 0; i < 32; i++) {
    s[i * 2] = kDigits[digest[i] >> 4];
    s[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  return s;
}

bool resource_is_directory(const Resource &r) { return r.format == "directory" || r.format == "folder"; }

const Feature *find_feature(const Package &p, const std::string &feature_id) {
  for (auto &f : p.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const Option *find_option(const Package &p, const std::string &feature_id, const std::string &option_id) {
  for (auto &o : p.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const Resource *find_resource(const Package &p, const std::string &feature_id, const std::string &resource_id) {
  for (auto &r : p.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

bool validate_option_value(const Option &o, const std::string &value, std::string *message) {
  bool ok = false;
  const char *why = "";
  if (o.type == kOptionBoolean) {
    ok = value == "true" || value == "false";
    why = " must be true or false";
  } else if (o.type == kOptionChoice) {
    for (auto &c : o.choices) ok |= c.value == value;
    why = " has an unknown choice";
  } else {
    int64_t v;
    // The distance from min is taken in 128 bits: with bounds near the ends
    // of the 64-bit range it does not fit in 64.
    ok = parse_int(value, &v) && o.min <= v && v <= o.max && o.step > 0 &&
         ((__int128)v - (__int128)o.min) % o.step == 0;
    why = " is outside its allowed range";
  }
  if (!ok && message) *message = o.label + why;
  return ok;
}

bool read_manifest(const std::filesystem::path &path, Package *pkg, std::string *error) {
  std::ifstream in(path, std::ios::in);
  if (!in) {
    if (error) *error = "cannot open manifest: " + path.string();
    return false;
  }
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (!ec && bytes > kMaxManifestBytes) {
    if (error) *error = "manifest is too large (over 16 MiB): " + path.string();
    return false;
  }
  Reader r;
  r.pkg = pkg;
  std::string raw;
  int line_no = 0;
  bool ok = true;
  while (ok && std::getline(in, raw)) {
    line_no++;
    std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      ok = r.header(trim(line.substr(2, line.size() - 4)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      ok = r.fail("invalid manifest line " + std::to_string(line_no));
      continue;
    }
    std::string k = trim(line.substr(0, eq));
    if (!r.key(k, trim(line.substr(eq + 1))))
      ok = r.fail("invalid or unsupported manifest field '" + k + "' on line " + std::to_string(line_no));
  }
  if (ok && in.bad()) ok = r.fail("cannot open manifest: " + path.string());
  if (ok) ok = r.bind_plugin() && r.final_checks();
  if (!ok && error) *error = r.error;
  return ok;
}

}  // namespace Zorvane
