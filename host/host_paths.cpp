// Executable-relative paths and the working-directory anchor.
//
// The writability probe never opens a fixed name: a fixed probe file could be
// replaced by a symbolic link to any file the user can write, which a plain
// fopen("w") would follow and truncate. mkstemp creates a fresh name with
// O_CREAT|O_EXCL, which fails on anything already there, links included.
#include "host/host_paths.h"

#include <strings.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Locates the running program and derives its directory, its base name, paths beside it and the
// working directory from that one path. Every lookup goes through get_exe_path again and nothing
// is cached, so an override takes effect from the next call on. An unknown location travels as the
// directory "./", which the path builder and the anchor turn into a failure return.
char g_exe_path_override[1024];

// Refuses instead of truncating, and leaves buf untouched when it does. The 1023 limit holds even
// for a larger buf, so a result fits the 1024-byte arrays used here.
static int paths_copy(char *buf, size_t size, const char *a, const char *b) {
  size_t la = strlen(a), lb = b ? strlen(b) : 0;
  if (la + lb + 1 > size || la + lb > 1023) return 0;
  memcpy(buf, a, la);
  if (b) memcpy(buf + la, b, lb);
  buf[la + lb] = 0;
  return 1;
}

int get_exe_path(char buf[1024]) {
  buf[0] = 0;
  if (g_exe_path_override[0]) return paths_copy(buf, 1024, g_exe_path_override, NULL);
  const char *appimage = getenv("APPIMAGE");
  // An APPIMAGE value that is too long fails the lookup; it does not fall through to the link.
  if (appimage && appimage[0]) return paths_copy(buf, 1024, appimage, NULL);
  // readlink adds no terminator, so one byte of buf is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, 1023);
  if (n <= 0) {
    buf[0] = 0;
    return 0;
  }
  buf[n] = 0;
  // A full buffer may be a truncated link.
  if (n == 1023) {
    buf[0] = 0;
    return 0;
  }
  return 1;
}

void get_exe_dir(char buf[1024]) {
  char path[1024];
  if (!get_exe_path(path) || !path[0]) {
    strcpy(buf, "./");
    return;
  }
  // Ends up one past the last separator: "/opt/z/app" gives 7, which keeps "/opt/z/".
  size_t dir_len = 0;
  for (size_t i = 0; path[i]; i++)
    if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
  if (!dir_len) {
    strcpy(buf, "./");
    return;
  }
  memcpy(buf, path, dir_len);
  buf[dir_len] = 0;
}

// Also matches an executable path given as "./bin/app", whose directory "./bin/" starts the same
// way.
static int paths_dir_unknown(const char *dir) {
  return dir[0] == '.' && (dir[1] == '/' || dir[1] == '\\' || dir[1] == 0);
}

int zorvane_exe_dir_path(const char *name, char *buf, size_t size) {
  if (!name || !buf || !size) return 0;
  char dir[1024];
  get_exe_dir(dir);
  if (paths_dir_unknown(dir)) return 0;
  return paths_copy(buf, size, dir, name);
}

int zorvane_exe_basename(char *buf, size_t size) {
  if (!buf || !size) return 0;
  char path[1024];
  if (!get_exe_path(path)) return 0;
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  size_t n = strlen(name);
  if (n > 4 && strcasecmp(name + n - 4, ".exe") == 0) n -= 4;
  if (n == 0 || n + 1 > size) return 0;
  memcpy(buf, name, n);
  buf[n] = 0;
  return 1;
}

int zorvane_abspath(const char *path, char *buf, size_t size) {
  if (!path || !path[0] || !buf || !size) return 0;
  if (path[0] == '/' || strstr(path, ":/")) return paths_copy(buf, size, path, NULL);
  char cwd[1024];
  if (!getcwd(cwd, sizeof(cwd))) return 0;
  size_t lc = strlen(cwd), lp = strlen(path);
  int need_sep = !(lc && cwd[lc - 1] == '/');  // the root is "/" already
  if (lc + need_sep + lp + 1 > size || lc + need_sep + lp > 1023) return 0;
  memcpy(buf, cwd, lc);
  if (need_sep) buf[lc] = '/';
  memcpy(buf + lc + need_sep, path, lp + 1);
  return 1;
}

void zorvane_set_exe_path(const char *path) {
  if (!path || !path[0] || strlen(path) > 1023) return;
  strcpy(g_exe_path_override, path);
}

int zorvane_dir_is_writable(const char *dir) {
  if (!dir || !dir[0]) return 0;
  char tmpl[1024];
  size_t n = strlen(dir);
  const char *sep = (dir[n - 1] == '/' || dir[n - 1] == '\\') ? "" : "/";
  // mkstemp needs the six X at the very end, so a cut template is rejected. It overwrites them in
  // place, and tmpl then names the file to unlink.
  int len = snprintf(tmpl, sizeof(tmpl), "%s%s.zorvane_write_probe.XXXXXX", dir, sep);
  if (len < 0 || (size_t)len >= sizeof(tmpl)) return 0;
  int fd = mkstemp(tmpl);
  if (fd < 0) return 0;
  close(fd);
  unlink(tmpl);
  return 1;
}

int zorvane_anchor_to_exe_dir(void) {
  char dir[1024];
  get_exe_dir(dir);
  if (paths_dir_unknown(dir)) return 0;
  // Probed before chdir, so a refusal leaves the working directory as it was.
  if (!zorvane_dir_is_writable(dir)) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the "
            "current directory.\n",
            dir);
    return 0;
  }
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}
