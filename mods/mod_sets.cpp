// Mod sets, presentation-only claims and the cosmetic allow-list (see
// mod_sets.h).
#include "mods/mod_sets.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_export.h"
#include "mods/mod_state.h"

namespace fs = std::filesystem;

namespace Zorvane {

namespace {

constexpr size_t kMaxHostSet = 64 * 1024;
// compare takes a local set of up to 4095 bytes, which leaves one for a terminator; from 4096 on
// it answers 4.
constexpr size_t kLocalSetArea = 4096;

std::string &allow_list() {
  static std::string s;
  return s;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trim_ws(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) a++;
  while (b > a && is_space(s[b - 1])) b--;
  return s.substr(a, b - a);
}

// Space splits words and '%' opens an escape, so a raw one in a value could be read wrongly; a
// newline, which ends a line, falls under the control bytes. Bytes from 0x80 up pass unchanged, so
// UTF-8 text stays as it is.
bool needs_escape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == ' ' || c == '@' || c == '/' || c == '=' || c == '#' || c == ';' || c == '%';
}

std::string encode_value(const std::string &v) {
  std::string out;
  for (unsigned char c : v) {
    if (!needs_escape(c)) {
      out += static_cast<char>(c);
      continue;
    }
    // Room for '%', two hex digits and the terminator: a space becomes %20 and '%' itself %25.
    char esc[4];
    snprintf(esc, sizeof esc, "%%%02X", c);
    out += esc;
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decode_value(const std::string &v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    // An escape needs two hex digits after it, otherwise the '%' stays as text: 'a%20b' gives 'a
    // b', while '50%' and '%zz' come through unchanged.
    if (v[i] == '%' && i + 2 < v.size() + 0 && hex_digit(v[i + 1]) >= 0 && hex_digit(v[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(v[i + 1]) * 16 + hex_digit(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The result is the full length, not the number copied: 'abcdef' with cap 4 stores 'abc' and
// returns 6, so a caller can detect truncation by comparing with cap. A null buffer or a cap of 0
// just asks for the length.
int copy_out(const std::string &s, char *buf, int cap) {
  if (buf && cap > 0) {
    const size_t n = std::min(s.size(), static_cast<size_t>(cap - 1));
    memcpy(buf, s.data(), n);
    buf[n] = 0;
  }
  return static_cast<int>(s.size());
}

std::vector<std::string> selection_ids(Runtime &rt) {
  std::vector<std::string> ids;
  for (auto &kv : rt.selections) ids.push_back(kv.first);
  return ids;
}

// Calls fn(id, package) for each selection's selected package, in id order.
template <class Fn>
void each_selected(Runtime &rt, Fn fn) {
  for (const std::string &id : selection_ids(rt))
    if (const Package *p = selected_package(rt, id)) fn(id, *p);
}

// Both tests must hold: the claim has to stand up here, and the allow list has to name the
// package. An exempt feature is left out of the compared set and is not switched off by an
// adoption.
bool exempt(Runtime &rt, const Package &p, const Feature &f) { return claim_admissible(rt, p, f) && cosmetic_allowed(rt, p); }

std::string effective_set(Runtime &rt) {
  if (!rt.initialised) return "(none)\n";
  std::string out;
  for (const std::string &id : selection_ids(rt)) {
    const Package *p = selected_package(rt, id);
    if (!p) continue;
    for (const Feature &f : p->features) {
      if (!feature_enabled(rt, *p, f) || exempt(rt, *p, f)) continue;
      // The sorted map puts options in id order, whatever order the package lists them in.
      std::map<std::string, std::string> values;
      for (const Option &o : p->options)
        if (o.feature == f.id) values[o.id] = option_value(rt, *p, f, o);
      out += id + "@" + rt.selections[id].version + "/" + f.id;
      for (const auto &[k, v] : values) out += " " + k + "=" + encode_value(v);
      out += "\n";
    }
  }
  return out.empty() ? "(none)\n" : out;
}

struct HostLine {
  std::string id, version, feature;
  std::vector<std::string> words;
};

// False for a line to skip.
bool parse_line(const std::string &line, HostLine *out) {
  if (line.empty() || line == "(none)") return false;
  const size_t at = line.find('@');
  if (at == std::string::npos) return false;
  const size_t slash = line.find('/', at);
  if (slash == std::string::npos) return false;
  out->id = line.substr(0, at);
  out->version = line.substr(at + 1, slash - at - 1);
  const size_t blank = line.find(' ', slash);
  out->feature = line.substr(slash + 1, blank == std::string::npos ? std::string::npos : blank - slash - 1);
  out->words.clear();
  if (blank != std::string::npos) {
    std::string w;
    for (size_t i = blank + 1; i <= line.size(); i++) {
      if (i == line.size() || is_space(line[i])) {
        if (!w.empty()) out->words.push_back(w);
        w.clear();
      } else {
        w += line[i];
      }
    }
  }
  return true;
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    lines.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return lines;
}

// The host text's own checks: its size and bytes.
bool host_text_usable(const std::string &text, std::string *msg) {
  if (text.size() > kMaxHostSet) {
    *msg = "host mod set is too large";
    return false;
  }
  // Newline is the one control byte let through, since it separates lines; a tab or carriage
  // return refuses the whole text.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      *msg = "host mod set holds a control byte";
      return false;
    }
  return true;
}

// Answers 0 for equal sets, 1 for a missing mod, 2 for a missing version, 4 for a local set that
// is too long and 3 for the rest. The first problem found sets the message.
int compare(Runtime &rt, const char *host, std::string *msg) {
  msg->clear();
  if (!host) {
    *msg = "no set supplied";
    return 3;
  }
  const std::string text = host;
  if (!host_text_usable(text, msg)) return 3;
  const std::string local = effective_set(rt);
  if (local.size() > kLocalSetArea - 1) {
    *msg = "local mod set too large to compare";
    return 4;
  }
  if (text == local) return 0;
  // Host lines are checked against what is installed, not what is selected, so the message can
  // tell a mod that is not there from settings that merely differ.
  for (const std::string &line : split_lines(text)) {
    HostLine l;
    if (!parse_line(line, &l)) continue;
    auto c = rt.catalogue.find(l.id);
    if (c == rt.catalogue.end() || c->second.empty()) {
      *msg = "missing mod: " + l.id;
      return 1;
    }
    auto v = c->second.find(l.version);
    if (v == c->second.end()) {
      *msg = l.id + " needs version " + l.version;
      return 2;
    }
    if (!find_feature(v->second, l.feature)) {
      *msg = l.id + " has no feature " + l.feature;
      return 3;
    }
    for (const std::string &w : l.words) {
      const size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = w.substr(0, eq), value = decode_value(w.substr(eq + 1));
      const Option *o = find_option(v->second, l.feature, key);
      if (!o) {
        *msg = l.id + " has no option " + key;
        return 3;
      }
      if (!validate_option_value(*o, value, nullptr)) {
        *msg = key + "=" + w.substr(eq + 1) + " not available here";
        return 3;
      }
    }
  }
  *msg = "your selection differs; match the host's";
  return 3;
}

}  // namespace

bool claim_admissible(Runtime &rt, const Package &p, const Feature &f) {
  if (!f.presentation_only) return false;
  // Checked on each call, ahead of the cached answer, because plugins belong to the feature while
  // the cache holds one verdict per package version. A feature without plugins passes this loop.
  for (const std::string &plugin : f.plugins) {
    const RegisteredPlugin *reg = find_registered_plugin(plugin);
    if (!reg || !reg->fn || !reg->presentation) {
      fprintf(stderr,
              "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as presentation -- "
              "the claim is refused and the feature is treated as simulation-affecting\n",
              p.id.c_str(), f.id.c_str(), plugin.c_str());
      return false;
    }
  }
  std::map<std::string, bool> &cache = claim_cache(p.id);
  auto hit = cache.find(p.version);
  bool ok;
  if (hit != cache.end()) {
    ok = hit->second;
  } else {
    ok = true;
    std::error_code ec;
    // A root that cannot be opened, or a walk that breaks off, refuses the claim; the error_code
    // forms report this without throwing.
    fs::recursive_directory_iterator it(p.root, ec), end;
    if (ec) ok = false;
    for (; ok && it != end; it.increment(ec)) {
      if (ec) {
        ok = false;
        break;
      }
      std::error_code sec;
      fs::file_status st = it->symlink_status(sec);
      if (sec || fs::is_symlink(st) || st.type() == fs::file_type::unknown) st = it->status(sec);
      if (sec) continue;
      if (fs::is_regular_file(st) && it->path().filename() != "manifest.toml") ok = false;
    }
    if (ec) ok = false;
    cache[p.version] = ok;
  }
  (void)rt;
  if (!ok) fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n", p.id.c_str());
  return ok;
}

bool cosmetic_allowed(Runtime &rt, const Package &p) {
  const std::string &list = allow_list();
  if (list.empty() || p.id.empty() || p.version.empty()) return false;
  const std::string key = p.id + "@" + p.version;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(';', i);
    if (j == std::string::npos) j = list.size();
    const std::string piece = trim_ws(list.substr(i, j - i));
    i = j + 1;
    if (piece.empty()) continue;
    const size_t hash = piece.find('#');
    const std::string name = trim_ws(piece.substr(0, hash));
    const std::string digest = hash == std::string::npos ? "" : trim_ws(piece.substr(hash + 1));
    if (name != key) continue;
    if (digest.empty()) return true;
    std::string actual;
    // If the digest cannot be had, the answer is no at once; one that merely differs still lets a
    // later entry for the same package match.
    if (!package_digest(rt, p.id, p.version, &actual)) return false;
    if (actual.size() == digest.size() && strcasecmp(actual.c_str(), digest.c_str()) == 0) return true;
  }
  return false;
}

void reset_cosmetic_allow() { allow_list().clear(); }

}  // namespace Zorvane

using namespace Zorvane;

void snes_mod_runtime_set_cosmetic_allow_c(const char *text) {
  const std::string t = text ? text : "";
  if (t == allow_list()) return;
  allow_list() = t;
  fprintf(stderr, "mods: cosmetic allowlist = %s\n", t.empty() ? "(nothing exempt)" : printable(t).c_str());
}

int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, uint32_t capacity) {
  // Clamping first keeps the cast from turning a capacity above 0x7FFFFFFF negative, which
  // copy_out would take as no room.
  return copy_out(allow_list(), buffer, static_cast<int>(std::min<uint32_t>(capacity, 0x7FFFFFFF)));
}

// Answers -1 when no version of the package is installed, 0 when others are but not this one, and
// 1 when it is there or no version was asked for. The name comes from the first version in the
// catalogue's order, which need not be the one asked for.
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *buffer, uint32_t capacity) {
  if (buffer && capacity) buffer[0] = 0;
  Runtime &rt = state();
  if (!package_id) return -1;
  auto c = rt.catalogue.find(package_id);
  if (c == rt.catalogue.end() || c->second.empty()) return -1;
  const Package &first = c->second.begin()->second;
  copy_out(first.name.empty() ? first.id : first.name, buffer, static_cast<int>(std::min<uint32_t>(capacity, 0x7FFFFFFF)));
  if (!version || !*version) return 1;
  return c->second.count(version) ? 1 : 0;
}

int snes_mod_runtime_installed_rows_c(ModPlanRow *rows, int capacity) {
  Runtime &rt = state();
  if (!rows || capacity <= 0 || !rt.initialised) return 0;
  int n = 0;
  for (const auto &[id, versions] : rt.catalogue) {
    // An id or version that does not fit with its terminator drops the row, since a cut one could
    // name something else; the 32-byte version field takes 31. A name too long is left empty and
    // the row stays.
    if (id.size() + 1 > sizeof(rows[0].package_id)) continue;
    for (const auto &[version, pkg] : versions) {
      if (n >= capacity) return n;
      if (version.size() + 1 > sizeof(rows[0].version)) continue;
      ModPlanRow &row = rows[n++];
      memset(&row, 0, sizeof row);
      memcpy(row.package_id, id.data(), id.size());
      memcpy(row.version, version.data(), version.size());
      const std::string &name = pkg.name.empty() ? id : pkg.name;
      if (name.size() + 1 <= sizeof(row.name)) memcpy(row.name, name.data(), name.size());
    }
  }
  return n;
}

int snes_mod_runtime_effective_set_c(char *buffer, int capacity) { return copy_out(effective_set(state()), buffer, capacity); }

// Lists enabled features whose claim holds but which the allow list does not cover. They still
// appear in the effective set, so these are the lines a new allow entry could take out of it.
int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, int capacity) {
  Runtime &rt = state();
  std::string out;
  if (rt.initialised) {
    each_selected(rt, [&](const std::string &id, const Package &p) {
      for (const Feature &f : p.features)
        if (feature_enabled(rt, p, f) && claim_admissible(rt, p, f) && !cosmetic_allowed(rt, p))
          out += id + "@" + rt.selections[id].version + "/" + f.id + "\n";
    });
  }
  return copy_out(out, buffer, capacity);
}

int snes_mod_runtime_exempted_packages_c(char *buffer, int capacity) {
  Runtime &rt = state();
  std::string out;
  if (rt.initialised) {
    each_selected(rt, [&](const std::string &, const Package &p) {
      for (const Feature &f : p.features) {
        if (!feature_enabled(rt, p, f) || !exempt(rt, p, f)) continue;
        std::string digest;
        package_digest(rt, p.id, p.version, &digest);
        out += p.id + "@" + p.version + "#" + digest + "\n";
        // One line for the package is enough, because the allow list works by package and version,
        // not by feature.
        break;
      }
    });
  }
  return copy_out(out, buffer, capacity);
}

int snes_mod_runtime_check_set_c(const char *host_set, char *message, int capacity) {
  std::string msg;
  const int verdict = compare(state(), host_set, &msg);
  copy_out(msg, message, capacity);
  return verdict;
}

// Brings the local selection to the host's: switches off what is not exempt, applies the host's
// versions, features and options, then saves. Verdicts 1, 2 and 4 end the call before it changes a
// setting.
int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, int capacity) {
  Runtime &rt = state();
  std::string msg;
  auto answer = [&](int verdict, const std::string &m) {
    copy_out(m, message, capacity);
    return verdict;
  };
  if (!host_set) return answer(3, "no set supplied");
  const int verdict = compare(rt, host_set, &msg);
  if (verdict == 0) return answer(0, "");
  if (verdict != 3) return answer(verdict, msg.substr(0, 95));
  // Verdict 3 also covers unusable text, which must stop here, before features are switched off; a
  // plain difference goes on.
  if (!host_text_usable(host_set, &msg)) return answer(3, msg);
  // Switching off first matters: a local feature the host does not name would otherwise stay on.
  // With a host text of '(none)' this loop does all the work before the save.
  for (const std::string &id : selection_ids(rt)) {
    const Package *p = selected_package(rt, id);
    if (!p) continue;
    for (const Feature &f : p->features)
      if (!exempt(rt, *p, f)) provider_feature_enable(id.c_str(), f.id.c_str(), 0);
  }
  for (const std::string &line : split_lines(host_set)) {
    HostLine l;
    if (!parse_line(line, &l)) continue;
    auto c = rt.catalogue.find(l.id);
    // The version is picked before the feature is enabled and its options are set, so those calls
    // run with the host's version selected.
    if (c != rt.catalogue.end() && c->second.count(l.version)) rt.selections[l.id].version = l.version;
    if (!provider_feature_enable(l.id.c_str(), l.feature.c_str(), 1))
      return answer(3, "could not enable " + l.id + "/" + l.feature);
    for (const std::string &w : l.words) {
      const size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      const std::string value = decode_value(w.substr(eq + 1));
      if (!provider_feature_set_option(l.id.c_str(), l.feature.c_str(), w.substr(0, eq).c_str(), value.c_str()))
        return answer(3, "could not set " + w);
    }
  }
  std::string why;
  if (save_state(rt, &why)) return answer(0, "");
  return answer(3, rt.last_error.empty() ? "could not save the adopted settings" : rt.last_error);
}
