/*
 * Hands web addresses and folders to the desktop through xdg-open. Each public opener vets its
 * argument first, and both then meet in spawn_opener, which starts the program without a shell and
 * returns without waiting. A result of 1 therefore means that the opener was started, not that it
 * showed anything. The text prompt functions are constant stubs that return 0.
 */
#include "launcher/launcher_open.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

extern char **environ;

namespace {
bool has_prefix_nocase(const char *s, const char *prefix) {
  // Only the bytes of s are folded, so the prefix must be given in lower case. A shorter s fails
  // at its terminating zero, before anything past it is read.
  for (; *prefix; s++, prefix++)
    if (tolower((unsigned char)*s) != *prefix) return false;
  return true;
}

// Starts the opener with one argument and reaps it on a thread of its own,
// so no zombie stays and the frame never waits for it.
int spawn_opener(const char *arg) {
  char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(arg), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 0;
  std::thread([pid] {
    int status;
    // A signal can interrupt waitpid before the child ends; without the retry the child would stay
    // unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 1;
}
}  // namespace

int launcher_url_openable(const char *url) {
  if (!url) return 0;
  size_t skip;
  if (has_prefix_nocase(url, "https://")) skip = 8;
  else if (has_prefix_nocase(url, "http://")) skip = 7;
  else return 0;
  if (!url[skip] || url[skip] == '/') return 0;
  for (const unsigned char *p = (const unsigned char *)url; *p; p++)
    if (*p <= 0x20 || *p == 0x7F) return 0;
  return 1;
}

int launcher_open_url(const char *url) {
  if (!launcher_url_openable(url)) return 0;
  return spawn_opener(url);
}

int launcher_open_folder(const char *path) {
  if (!path || !*path) return 0;
  std::string full = path;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return 0;
    full = std::string(cwd) + "/" + path;
  }
  for (unsigned char c : full)
    if (c < 0x20 || c == 0x7F) return 0;
  return spawn_opener(full.c_str());
}

int launcher_text_prompt_available(void) { return 0; }

int launcher_text_prompt(const char *, char *, size_t) { return 0; }
