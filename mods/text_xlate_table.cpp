// The translation table reader, the language chain and the text encoder
// (see text_xlate_table.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mods/text_xlate_table.h"

namespace Zorvane::xlate {

namespace {

// A fixed set, independent of the locale. It also takes negative char values, which std::isspace
// does not allow without a cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(const std::string &s, const char *tail) {
  size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// With a start position of 0, rfind tests the beginning of the string and does not search further.
bool starts_with(const std::string &s, const char *head) { return s.rfind(head, 0) == 0; }

// The line up to the first "#" outside double quotes; inside quotes a
// backslash makes the next character ordinary.
std::string cut_comment(const std::string &line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // The escaped character is skipped so that \" does not end the quotes: in "a\"#b" # note, the
    // cut falls at the second #.
    if (quoted && c == '\\') {
      i++;
      continue;
    }
    if (c == '"') quoted = !quoted;
    else if (c == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Decides where a "key = value" line goes. kIgnored takes the lines under an unknown header, so a
// table with unfamiliar sections still loads.
enum class Section { kTop, kGlyph, kPatch, kIgnored };

void top_level_key(State &st, const std::string &key, const std::string &value) {
  std::string text;
  // A value that is not a quoted string is passed over without an error.
  if (!parse_string(value, &text)) return;
  // Both spellings of a fallback mean the same: fallback_fr = "en" and fr_fallback = "en" each map
  // fr to en. The length tests refuse a key with no language code in it.
  if (key == "default_lang") st.default_language = text;
  else if (starts_with(key, "fallback_") && key.size() > 9) st.fallbacks[key.substr(9)] = text;
  else if (key.size() > 9 && ends_with(key, "_fallback")) st.fallbacks[key.substr(0, key.size() - 9)] = text;
}

// A value that does not parse leaves the field as it was; a glyph still lacking its text or bytes
// at the end of the table is dropped by parse_table.
void glyph_key(Glyph &g, const std::string &key, const std::string &value) {
  if (key == "char" || key == "utf8") {
    std::string text;
    if (parse_string(value, &text)) g.text = text;
  } else if (key == "hex" || key == "bytes_hex") {
    std::vector<uint8_t> bytes;
    if (parse_hex(value, &bytes)) g.bytes = bytes;
  }
}

void patch_key(Patch &p, const std::string &key, const std::string &value) {
  uint32_t n;
  std::vector<uint8_t> bytes;
  if ((key == "address" || key == "addr") && parse_u32(value, &n)) {
    p.address = n;
    return;
  }
  // The fixed names must be tested before the general "_hex" ending below, which would otherwise
  // file these bytes as a replacement for a language called "src" or "source".
  if ((key == "src_hex" || key == "source_hex") && parse_hex(value, &bytes)) {
    p.source_bytes = bytes;
    return;
  }
  if (key == "guard_address" && parse_u32(value, &n)) {
    p.guard_address = n;
    return;
  }
  if (key == "guard_hex" && parse_hex(value, &bytes)) {
    p.guard_bytes = bytes;
    return;
  }
  // The rest of the key is the language code: fr_hex stores bytes for "fr". The length test
  // demands at least one character before the ending.
  if (key.size() >= 5 && ends_with(key, "_hex") && parse_hex(value, &bytes)) {
    p.hex_by_language[key.substr(0, key.size() - 4)] = bytes;
    return;
  }
  std::string text;
  // A remaining key is itself the language code, as in fr = "Bonjour"; the text is encoded when a
  // pass needs it, so glyphs may follow it in the table.
  if (parse_string(value, &text)) p.text_by_language[key] = text;
}

}  // namespace

std::string trim(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

bool parse_string(const std::string &value, std::string *out) {
  std::string v = trim(value);
  // The length test refuses a lone quote, which would otherwise count as both the opening and the
  // closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  std::string r;
  const size_t end = v.size() - 1;
  for (size_t i = 1; i < end; i++) {
    char c = v[i];
    if (c != '\\') {
      r += c;
      continue;
    }
    if (i + 1 >= end) return false;  // a backslash right before the closing quote
    switch (v[++i]) {
      case '"': r += '"'; break;
      case '\\': r += '\\'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case 't': r += '\t'; break;
      // An unknown escape refuses the whole string. *out is written at the very end, so a failure
      // leaves the caller's value untouched.
      default: return false;
    }
  }
  *out = r;
  return true;
}

// The digits must stand in a quoted string and may be grouped: "12 34-AB" gives the three bytes
// 12, 34 and AB. An empty string succeeds with no bytes.
bool parse_hex(const std::string &value, std::vector<uint8_t> *out) {
  std::string text;
  if (!parse_string(value, &text)) return false;
  std::string digits;
  for (char c : text)
    if (!is_space(c) && c != '-' && c != ':' && c != '_') digits += c;
  if (digits.size() % 2) return false;
  std::vector<uint8_t> r;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    r.push_back((uint8_t)(hi << 4 | lo));
  }
  *out = r;
  return true;
}

bool parse_u32(const std::string &value, uint32_t *out) {
  std::string v = trim(value);
  int base = 10;
  size_t i = 0;
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16, i = 2;
  // Refuses an empty value and a bare "0x".
  if (i >= v.size()) return false;
  uint64_t n = 0;
  for (; i < v.size(); i++) {
    int d = base == 16 ? hex_digit(v[i]) : (v[i] >= '0' && v[i] <= '9' ? v[i] - '0' : -1);
    if (d < 0) return false;
    n = n * (uint64_t)base + (uint64_t)d;
    // Testing after every digit keeps n below 2^32 before each multiplication, so the 64-bit sum
    // cannot wrap however long the number is. 4294967295 passes, 4294967296 does not.
    if (n > 0xFFFFFFFFull) return false;
  }
  *out = (uint32_t)n;
  return true;
}

namespace {

// The whole of a regular file of at most kMaxTableBytes. Opened without
// blocking, so a pipe planted under the name cannot stall the caller; a
// directory, FIFO or device is refused before anything is read, and a file
// that grows past the bound while being read is refused too.
bool read_table_file(const std::string &path, std::string *out, std::string *error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open translation table: " + path;
    return false;
  }
  struct stat st;
  // The check is made on the open descriptor, not the path, so it describes the very file that is
  // read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "translation table is not a regular file: " + path;
    return false;
  }
  if ((uint64_t)st.st_size > kMaxTableBytes) {
    close(fd);
    *error = "translation table too large: " + path;
    return false;
  }
  out->reserve((size_t)st.st_size);
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    // A read interrupted by a signal is repeated, not reported as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read translation table: " + path;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out->size() + (size_t)n > kMaxTableBytes) {
      *error = "translation table too large: " + path;
      ok = false;
      break;
    }
    out->append(buf, (size_t)n);
  }
  close(fd);
  return ok;
}

}  // namespace

// Fills the shared state directly and adds to what is there, so the caller resets it first. On
// failure the records read so far remain, and allocation failures pass through to the caller.
bool parse_table(const std::string &path, std::string *error) {
  std::string all;
  if (!read_table_file(path, &all, error)) return false;
  State &st = state();
  Section section = Section::kTop;
  Glyph *glyph = nullptr;
  std::vector<Patch> *patches = nullptr;
  size_t line_no = 0, pos = 0;
  // The last line needs no line feed: nl then becomes the size and pos moves past it, ending the
  // loop. An empty file is a valid table without records.
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) nl = all.size();
    std::string line = trim(cut_comment(all.substr(pos, nl - pos)));
    pos = nl + 1;
    // Blank and comment lines count too, so the number in an error message matches the file.
    line_no++;
    if (line.empty()) continue;
    if (line.size() >= 4 && starts_with(line, "[[") && ends_with(line, "]]")) {
      std::string name = trim(line.substr(2, line.size() - 4));
      glyph = nullptr, patches = nullptr;
      // An empty header, [[]], returns to the top-level keys.
      if (name.empty()) {
        section = Section::kTop;
      } else if (name == "glyph") {
        st.glyphs.emplace_back();
        section = Section::kGlyph;
      } else if (name == "rom_patch" || name == "ram_patch" || name == "entry" || name == "glyph_label" ||
                 name == "vram_patch") {
        // "entry" and "glyph_label" records join the RAM patches; kind keeps the name they were
        // written under.
        patches = name == "rom_patch" ? &st.rom_patches : name == "vram_patch" ? &st.vram_patches : &st.ram_patches;
        patches->emplace_back();
        patches->back().kind = name;
        section = Section::kPatch;
      } else {
        section = Section::kIgnored;
      }
      continue;
    }
    // Splitting at the first "=" lets a value contain more of them. A line without one fails the
    // whole table, even in an ignored section.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = "invalid translation line " + std::to_string(line_no);
      return false;
    }
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    // Records are reached through the vectors every time: a later header
    // may have grown them.
    switch (section) {
      case Section::kTop: top_level_key(st, key, value); break;
      case Section::kGlyph: glyph = &st.glyphs.back(), glyph_key(*glyph, key, value); break;
      case Section::kPatch: patch_key(patches->back(), key, value); break;
      case Section::kIgnored: break;
    }
  }
  // Keys of a glyph may come in any order, so completeness can be judged only after the last line.
  // Table order is kept, and encode_text relies on it for duplicates.
  std::vector<Glyph> kept;
  for (Glyph &g : st.glyphs)
    if (!g.text.empty() && !g.bytes.empty()) kept.push_back(std::move(g));
  st.glyphs = std::move(kept);
  return true;
}

std::vector<std::string> language_chain(const std::string &language) {
  const State &st = state();
  std::vector<std::string> chain;
  std::string cur = language.empty() ? st.default_language : language;
  // Three things end the chain: eight codes, "off" or an empty code, and a code already present.
  // With fr falling back to en and en to fr, the result is fr, en.
  while (chain.size() < 8) {
    if (cur.empty() || cur == "off") break;
    bool seen = false;
    for (const std::string &c : chain) seen = seen || c == cur;
    if (seen) break;
    chain.push_back(cur);
    auto it = st.fallbacks.find(cur);
    if (it == st.fallbacks.end()) break;
    cur = it->second;
  }
  return chain;
}

bool encode_text(const std::string &text, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  const State &st = state();
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = (uint8_t)text[i];
    // The lead byte gives the length of a UTF-8 character: 0xC3 starts two bytes. A stray
    // continuation byte counts as one, as does a character cut off by the end of the text.
    size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    std::string ch = text.substr(i, len);
    i += len;
    const Glyph *hit = nullptr;
    // The first glyph in table order wins. Text is looked up one character at a time, so a glyph
    // standing for several characters is not matched.
    for (const Glyph &g : st.glyphs)
      if (g.text == ch) {
        hit = &g;
        break;
      }
    if (hit) {
      out->insert(out->end(), hit->bytes.begin(), hit->bytes.end());
    } else if (len == 1 && lead < 0x80) {
      // ASCII without a glyph goes out as its own code; a glyph for the same character takes
      // precedence.
      out->push_back(lead);
    } else {
      *error = "missing glyph mapping for '" + ch + "'";
      return false;
    }
  }
  return true;
}

}  // namespace Zorvane::xlate
