// Helpers the launcher core's files share: bounded text copies, and file
// access that never blocks on a FIFO or a terminal, reads regular files only
// and publishes written files whole (temporary file, flush, rename).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherModel;

// Copies at most size-1 bytes and always terminates; NULL copies "".
void lm_copy(char *dst, size_t size, const char *src);
template <size_t N>
inline void lm_copy(char (&dst)[N], const char *src) {
  lm_copy(dst, N, src);
}
// 1 when src (NULL counts as "") fits a buffer of `size` bytes whole, with
// its terminator. A path that does not fit is refused, never cut: a cut
// path names another file.
int lm_fits(size_t size, const char *src);
template <size_t N>
inline int lm_fits(const char (&)[N], const char *src) {
  return lm_fits(N, src);
}
// The text the setters leave when they refuse a path that does not fit.
extern const char kLauncherPathTooLong[];

// Largest file the launcher reads whole (ROMs, patches, sidecars are far
// below it).
constexpr uint64_t kLauncherReadCap = 256ull << 20;

// 1 when path names a regular file that opens for reading (without
// blocking); *size gets its length when size is non-NULL.
int lm_regular_file(const char *path, uint64_t *size);
// Reads a regular file whole into a new malloc'd buffer (at least one byte
// allocated, so an empty file gives a valid pointer). 0 for anything else:
// no file, not a regular file, larger than `cap`, a read error or a short
// read.
int lm_read_regular_file(const char *path, uint8_t **data, size_t *length, uint64_t cap);
// Writes data to path through a temporary file in the same folder, flushed
// to disk before it is renamed over the old name. On failure the temporary
// file is removed and any old file is left as it was. Refuses to replace
// anything but a regular file (a link, a FIFO or a folder stays).
// *publish_failed (when given) is set when the data was written but could
// not be renamed into place. A new file gets 0666 less the umask; a
// replaced one keeps its mode. With `no_replace` set the file is published
// only when nothing holds the name at that moment (*publish_failed is set
// and errno is EEXIST otherwise), so a file made meanwhile stays.
int lm_write_file_atomic(const char *path, const void *data, size_t length, int *publish_failed = nullptr,
                         bool no_replace = false);
// Removes path only when it is a regular file (a link stays). 1 when the
// file is gone afterwards (or never existed as a regular file).
int lm_remove_regular_file(const char *path);

// The running executable's folder (1023 characters at most); 0 when unknown.
int lm_exe_dir(char *out, size_t size);

// Two sidecar names are the same when their base names match in any case.
int lm_same_sidecar_name(const char *a, const char *b);
// The part of a path after its last '/' or '\'.
const char *lm_base_name(const char *path);
