// Small shared routines of the host: the line and key/value tokenisers of
// the INI dialects (config.ini, shader presets), whole-file reading, a
// growable byte array, look-ups in packed data blocks and a BPS patch
// applier. No SDL: the library also builds in the core-only configuration.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// --- Fatal errors ---
// ReadWholeFile and ByteArray end the program on allocation or read
// failures. The host installs its Die here at start-up (message box, crash
// note); until then, and in tools and tests, the message is printed as
// "Error: %s" on stderr and the process exits with status 1.
typedef void (*UtilFatalFn)(const char *message);
void util_set_fatal_handler(UtilFatalFn fn);
[[noreturn]] void util_fatal(const char *message);

// --- Tokenisers ---
// All of them edit the text in place (writing NULs) and return pointers into
// it. Blanks are the space and the tab.

// Cuts the next line at its line feed and advances *cursor past it (null
// after the last line); drops everything from the first '#', trailing
// blanks/CR/LF and leading blanks. Null when *cursor is null.
char *NextLineStripComments(char **cursor);
// The same over text that ends at `end` (a NUL there) and may hold NUL
// bytes: lines still end only at line feeds, and a NUL ends what is read of
// its own line.
char *NextLineStripCommentsIn(char **cursor, const char *end);
// Ends the key at the first '=' (blanks before it removed) and returns the
// value with leading blanks skipped; null when the line has no '='.
char *SplitKeyValue(char *line);
// Skips leading blanks and returns the token up to the next delimiter;
// *cursor moves past the delimiter, or becomes null when there is none.
char *NextDelim(char **cursor, int delimiter);
// Skips blanks and returns a word: in double quotes up to the closing quote
// (or the end), else up to the next blank. *cursor is left after the blanks
// that follow it. Null when cursor or *cursor is null.
char *NextPossiblyQuotedString(char **cursor);
// Exact, case-sensitive prefix test: the text after the prefix, or null.
const char *SkipPrefix(const char *text, const char *prefix);
// Equality ignoring ASCII letter case.
bool StringEqualsNoCase(const char *a, const char *b);
// Prefix test ignoring ASCII letter case: the text after the prefix, or null.
const char *StringStartsWithNoCase(const char *text, const char *prefix);
// Accepts 0/1/false/true/no/yes/off/on in any case. With an output it stores
// the value and returns whether the text was accepted (nothing is stored for
// other text); with a null output it returns the value itself.
bool ParseBool(const char *text, bool *out);
// New text: the directory of path (up to and including its last '/' or '\',
// empty when none) followed by name. The caller frees it.
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
// Stores a fresh copy of text (null stays null) in *slot and frees the old one.
void StrSet(char **slot, const char *text);

// --- Files ---
// The whole file in a new buffer with a NUL after the content; *length (when
// asked) gets the content length. Null when the file cannot be opened, is
// not a regular file or holds more than kReadWholeFileLimit bytes. The
// caller frees the buffer.
enum : size_t { kReadWholeFileLimit = 64u << 20 };
uint8_t *ReadWholeFile(const char *path, size_t *length);
// The same with the caller's limit and, on failure, the reason in `why`
// ("no such file", "a folder", "not a regular file", "larger than N
// bytes", ...). The file is opened without blocking, so a FIFO cannot
// stall the reader, and only regular files are read. *length is only
// written on success.
uint8_t *ReadRegularFile(const char *path, size_t limit, size_t *length, char *why, size_t why_size);

// Replaces `path` with `data`: written to a new temporary file beside it
// (created exclusively, so never through a planted link), flushed, given
// the old file's permission bits, then renamed over it. On failure (0) the
// old file is untouched and errno tells why.
int WriteFileReplacing(const char *path, const void *data, size_t length);
// Creates `path` with `data` only when nothing is there: the finished
// temporary file is hard-linked to the name, which fails with EEXIST on
// anything already present (a file, a link, a folder).
int WriteFileCreating(const char *path, const void *data, size_t length);
// Opens `path` for writing without following a link at its last component;
// with `exclusive` anything already there is an error (EEXIST), else a
// regular file is truncated. Null on failure.
FILE *OpenOutputFile(const char *path, bool exclusive);

// --- Growable byte array ---
struct ByteArray {
  uint8_t *data;
  uint64_t size;
  uint64_t capacity;
};
void ByteArray_AppendData(ByteArray *array, const uint8_t *data, size_t length);
void ByteArray_Resize(ByteArray *array, size_t size);
void ByteArray_Destroy(ByteArray *array);

// --- Packed data blocks ---
struct MemBlk {
  const uint8_t *ptr;
  size_t size;
};
// Item `index` of an offset-table block (trailer format in util.cpp), or
// {NULL, 0} when there is none.
MemBlk FindIndexInMemblk(const uint8_t *block, size_t size, size_t index);
// Pointer for a 24-bit address through a sorted key/value range table, or
// null when the address lies below the first key or outside the block.
const uint8_t *FindAddrInMemblk(const uint8_t *block, size_t size, uint32_t address);

// --- BPS patches ---
// Applies a BPS patch; returns a new target buffer (caller frees) with its
// length in *out_length, or null when any check fails (magic, CRCs, sizes,
// a target larger than kBpsMaxTarget, an action out of range). Nothing is
// kept allocated on failure.
enum { kBpsMaxTarget = 64 << 20 };
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch,
                  size_t patch_length, size_t *out_length);
