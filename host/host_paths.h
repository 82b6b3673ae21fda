// Paths beside the executable. Configuration, saves, logs and sidecars live
// next to the program when its directory is writable; these helpers find the
// executable, build paths beside it and anchor the working directory there.
// Paths are at most 1023 characters; results that do not fit are failures.
#pragma once
#include <stddef.h>

// When non-empty, taken as the executable's path (set by zorvane_set_exe_path).
extern char g_exe_path_override[1024];

// The executable's path: the override, else $APPIMAGE (when set and
// non-empty), else the /proc/self/exe link. 1 on success.
int get_exe_path(char buf[1024]);
// The executable's directory including its final separator; "./" when the
// path is unknown, empty or has no separator.
void get_exe_dir(char buf[1024]);
// The executable directory followed by name. 0 for bad arguments, an unknown
// directory (starting with "." then a separator or nothing) or a result that
// does not fit; callers then use the bare name in the working directory.
int zorvane_exe_dir_path(const char *name, char *buf, size_t size);
// The executable's file name without directory and without a final ".exe"
// (any case; only when the name is longer than four characters).
int zorvane_exe_basename(char *buf, size_t size);
// Absolute form of a path: "/..." and anything containing ":/" are copied,
// other non-empty paths are joined to the working directory.
int zorvane_abspath(const char *path, char *buf, size_t size);
// Stores a non-empty path (at most 1023 characters) as the override.
void zorvane_set_exe_path(const char *path);
// Moves the working directory to the executable directory when that is
// writable. 1 when it moved.
int zorvane_anchor_to_exe_dir(void);

// Whether files can be created in dir (with or without a final separator).
// Creates a uniquely named probe file exclusively (mkstemp: never opens an
// existing file or follows a link planted in the directory) and removes it.
int zorvane_dir_is_writable(const char *dir);
