#include "binds/launcher_ini.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "binds/binds_file.h"

// The last file read for look-ups, kept so that per-frame reads cost no
// file access; the writer puts the lines it wrote here.
static std::string s_cache_path;
static std::vector<std::string> s_cache_lines;
static bool s_cache_valid;
static unsigned s_cache_reads;

unsigned launcher_ini_file_reads(void) { return s_cache_reads; }
void launcher_ini_forget_cache(void) { s_cache_valid = false; }

static size_t skip_blanks(const std::string &s, size_t i = 0) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return i;
}

static bool is_header(const std::string &line) {
  size_t i = skip_blanks(line);
  return i < line.size() && line[i] == '[';
}

// "[name]" whose name has the section's length and matches ignoring case.
static bool header_is(const std::string &line, const char *section) {
  size_t i = skip_blanks(line);
  if (i >= line.size() || line[i] != '[') return false;
  size_t close = line.find(']', i + 1);
  if (close == std::string::npos) return false;
  size_t n = close - i - 1;
  return n == strlen(section) && strncasecmp(line.c_str() + i + 1, section, n) == 0;
}

// The text from `i` starts with the key (ignoring case), then optional
// blanks and "=".
static bool key_at(const std::string &line, size_t i, const char *key) {
  size_t n = strlen(key);
  if (line.size() < i + n || strncasecmp(line.c_str() + i, key, n) != 0) return false;
  size_t j = skip_blanks(line, i + n);
  return j < line.size() && line[j] == '=';
}

static bool live_key(const std::string &line, const char *key) { return key_at(line, skip_blanks(line), key); }

static bool commented_key(const std::string &line, const char *key) {
  size_t i = skip_blanks(line);
  if (i >= line.size() || line[i] != '#') return false;
  return key_at(line, skip_blanks(line, i + 1), key);
}

static bool blank(const std::string &line) { return skip_blanks(line) == line.size(); }

// The host skips a UTF-8 byte order mark at the start of the file; so do
// the reader and the writer, which puts it back.
static const char kBom[] = "\xEF\xBB\xBF";
static bool strip_bom(std::vector<std::string> *lines) {
  if (lines->empty() || (*lines)[0].compare(0, 3, kBom) != 0) return false;
  (*lines)[0].erase(0, 3);
  return true;
}

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !binds_name_ok(section) || !binds_name_ok(key)) return 0;
  std::vector<std::string> lines;
  BindsReadResult r = binds_read_lines(path, &lines);
  if (r == kBindsReadFailed) {
    fprintf(stderr, "[Keybinds] %s cannot be read; not changed\n", path);
    return 0;
  }
  bool bom = strip_bom(&lines);
  std::string line = std::string(key) + " = " + binds_clean_value(value);
  if (line.size() > 767) line.resize(767);
  std::string head = std::string("[") + section + "]";
  if (head.size() > 95) return 0;

  size_t sec = lines.size();
  for (size_t i = 0; i < lines.size(); i++)
    if (header_is(lines[i], section)) {
      sec = i;
      break;
    }
  if (sec < lines.size()) {
    size_t end = sec + 1;
    while (end < lines.size() && !is_header(lines[end])) end++;
    size_t hit = end;
    for (size_t i = sec + 1; i < end && hit == end; i++)
      if (live_key(lines[i], key)) hit = i;
    // The host reads every line of every section of this name: other live
    // lines of the key (later in this section or in a repeated section) are
    // commented out, so only the new value binds.
    bool in = false;
    for (size_t i = 0; i < lines.size(); i++) {
      if (is_header(lines[i])) in = header_is(lines[i], section);
      else if (in && i != hit && live_key(lines[i], key)) lines[i] = "# " + lines[i];
    }
    for (size_t i = sec + 1; i < end && hit == end; i++)
      if (commented_key(lines[i], key)) hit = i;
    if (hit < end) {
      lines[hit] = line;
    } else {
      size_t last = sec;
      for (size_t i = sec + 1; i < end; i++)
        if (!blank(lines[i])) last = i;
      lines.insert(lines.begin() + (long)last + 1, line);
    }
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(head);
    lines.push_back(line);
  }
  std::vector<std::string> written = lines;
  if (bom) written[0] = kBom + written[0];
  if (!binds_write_lines(path, written)) {
    fprintf(stderr, "[Keybinds] %s could not be written; left as it was\n", path);
    if (s_cache_valid && s_cache_path == path) s_cache_valid = false;
    return 0;
  }
  s_cache_path = path;
  s_cache_lines = lines;
  s_cache_valid = true;
  return 1;
}

int launcher_ini_kv_read(const char *path, const char *section, const char *key, char *out, int out_size) {
  if (out && out_size > 0) out[0] = 0;
  if (!path || !section || !key || !out || out_size <= 0) return 0;
  if (!s_cache_valid || s_cache_path != path) {
    s_cache_reads++;
    BindsReadResult r = binds_read_lines(path, &s_cache_lines);
    s_cache_path = path;
    // A file that cannot be read is remembered as empty too, so that the
    // per-frame look-ups do not read it again; a load or a write retries.
    if (r == kBindsReadFailed) s_cache_lines.clear();
    strip_bom(&s_cache_lines);
    s_cache_valid = true;
  }
  bool in = false;
  for (const std::string &raw : s_cache_lines) {
    std::string t = binds_trim(raw);
    if (t.empty() || t[0] == '#') continue;
    std::string name;
    if (binds_section_header(t, &name)) {
      in = strcasecmp(name.c_str(), section) == 0;
      continue;
    }
    if (!in) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(binds_trim(t.substr(0, eq)).c_str(), key) != 0) continue;
    std::string v = t.substr(eq + 1);
    size_t hash = v.find('#');
    if (hash != std::string::npos) v.resize(hash);
    v = binds_trim(v);
    snprintf(out, (size_t)out_size, "%s", v.c_str());
    return 1;
  }
  return 0;
}
