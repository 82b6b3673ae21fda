// In-place key writer of sectioned INI files (config.ini and the other
// consoles' binding files): one key of one section is set and every other
// line is kept.
#pragma once

// Sets `key` = `value` in "[section]" of the file at `path` (NULL value: an
// empty value). The first live "key =" line of the section is replaced;
// else a commented "# key =" line is revived; else the line goes after the
// section's last non-blank line. A missing section is appended after one
// blank line. The file is rewritten whole with LF endings. 1 on success;
// 0 when the file exists but cannot be read (it is then left alone, with a
// message), when it cannot be written, or when the section or key name
// holds "]", "=" or a control byte. Control bytes of the value are dropped.
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

// Reads one value: the first "key =" line of "[section]" (names compared
// ignoring case, the value trimmed and cut at "#"). 1 when found.
int launcher_ini_kv_read(const char *path, const char *section, const char *key, char *out, int out_size);

// Look-ups are served from the lines of the last file read or written;
// the count of file reads they made, and a way to drop the lines (when
// another writer changed the file).
unsigned launcher_ini_file_reads(void);
void launcher_ini_forget_cache(void);
