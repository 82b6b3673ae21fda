/*
 * Reads and replaces small text files as a whole for the binding stores, and holds the line
 * helpers those stores share. A store reads the lines, edits its copy and hands the complete list
 * back, so no file is patched in place and no state is kept between calls. The three-way read
 * result matters to writers: a missing file may be started afresh, while one that failed to read
 * must not be overwritten.
 */
#include "binds/binds_file.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host/util.h"

// Binding files are small; anything larger is not one of ours.
static constexpr size_t kBindsFileLimit = 16u << 20;

BindsReadResult binds_read_text(const char *path, std::string *text) {
  text->clear();
  if (!path || !*path) return kBindsReadFailed;
  struct stat st;
  // stat follows links, so ENOENT means either that nothing is there or that a link leads nowhere;
  // lstat below tells the two apart.
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      struct stat lst;
      // A dangling link is not "missing": writing would follow it.
      if (lstat(path, &lst) == 0) return kBindsReadFailed;
      return kBindsReadMissing;
    }
    return kBindsReadFailed;
  }
  size_t len = 0;
  uint8_t *data = ReadRegularFile(path, kBindsFileLimit, &len, NULL, 0);
  if (!data) return kBindsReadFailed;
  text->assign((const char *)data, len);
  free(data);
  return kBindsReadOk;
}

BindsReadResult binds_read_lines(const char *path, std::vector<std::string> *lines) {
  lines->clear();
  std::string text;
  BindsReadResult r = binds_read_text(path, &text);
  if (r != kBindsReadOk) return r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t cut = end;
    // "Up\r\n" gives "Up", but a last line without a newline keeps its "\r".
    if (nl != std::string::npos && cut > pos && text[cut - 1] == '\r') cut--;
    lines->push_back(text.substr(pos, cut - pos));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return kBindsReadOk;
}

// A linked file is rewritten at its target, so the rename keeps the link.
// A link whose target cannot be resolved gives NULL: it is never replaced.
static const char *write_target(const char *path, char *buf) {
  // A path that does not exist is returned as it is, so a first write goes to that name.
  struct stat lst;
  if (lstat(path, &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  return realpath(path, buf) ? buf : nullptr;
}

int binds_write_text(const char *path, const std::string &text) {
  if (!path || !*path) return 0;
  char target[PATH_MAX];
  const char *p = write_target(path, target);
  if (!p) return 0;
  struct stat st;
  // Never replace a folder or a device that stands under the name.
  if (stat(p, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  return WriteFileReplacing(p, text.data(), text.size());
}

// Line ends come out as "\n" even where the lines were read from a "\r\n" file.
int binds_write_lines(const char *path, const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) {
    text += l;
    text += '\n';
  }
  return binds_write_text(path, text);
}

int binds_create_text(const char *path, const std::string &text) {
  if (!path || !*path) return 0;
  return WriteFileCreating(path, text.data(), text.size());
}

std::string binds_clean_value(const char *value) {
  std::string out;
  if (!value) return out;
  // The unsigned cast keeps bytes from 0x80 up, so UTF-8 text survives where char is signed.
  for (const char *c = value; *c; c++)
    if ((unsigned char)*c >= 0x20 && *c != 0x7f) out += *c;
  return out;
}

bool binds_name_ok(const char *name) {
  if (!name || !*name) return false;
  for (const char *c = name; *c; c++)
    if ((unsigned char)*c < 0x20 || *c == 0x7f || *c == ']' || *c == '=') return false;
  return true;
}

std::string binds_trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) e--;
  return s.substr(b, e - b);
}

bool binds_section_header(const std::string &t, std::string *name) {
  if (t.empty() || t[0] != '[') return false;
  // With "[ab]" the bracket is found at 3, so two characters are taken from position 1; text after
  // the bracket is ignored.
  size_t close = t.find(']');
  *name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  return true;
}
