// File access shared by the binding stores: whole-file reads that tell a
// missing file (empty) from one that cannot be read (refused), and
// replacing writes through the host's writer (temporary file, flush,
// rename, the old permission bits; a linked file is rewritten where the
// link points).
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

enum BindsReadResult { kBindsReadFailed = 0, kBindsReadOk = 1, kBindsReadMissing = 2 };

// The file's lines: split at "\n", one "\r" before each "\n" dropped, a
// final newline adds no empty line. A missing file gives no lines and
// kBindsReadMissing; any other failure kBindsReadFailed (lines cleared).
BindsReadResult binds_read_lines(const char *path, std::vector<std::string> *lines);
// The whole text (NUL-free reading is the caller's business).
BindsReadResult binds_read_text(const char *path, std::string *text);
// Every line followed by "\n", written in place of the old file. 0 when
// the file could not be replaced (it is then left as it was).
int binds_write_lines(const char *path, const std::vector<std::string> &lines);
int binds_write_text(const char *path, const std::string &text);
// Creates the file only when nothing is there (never through a link).
int binds_create_text(const char *path, const std::string &text);
// A value as a line may hold it: CR, LF and other control bytes removed.
std::string binds_clean_value(const char *value);
// Whether a section or key name may be written: non-empty, no control
// bytes, no "]" or "=".
bool binds_name_ok(const char *name);
// A trimmed line that opens a section: true, with the name up to the first
// "]" (or the rest of the line).
bool binds_section_header(const std::string &trimmed, std::string *name);
// Leading and trailing spaces/tabs (and CR/LF) removed.
std::string binds_trim(const std::string &s);
