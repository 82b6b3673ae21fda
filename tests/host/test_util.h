// Helpers for host tests: a private temporary directory and small file I/O.
#pragma once
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/zorvane_host_test_XXXXXX";
    char *p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (path.rfind("/tmp/zorvane_host_test_", 0) == 0) (void)!system(cmd.c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline void WriteText(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Runs a block with the working directory moved to dir.
struct ScopedChdir {
  char old[4096];
  explicit ScopedChdir(const std::string &dir) {
    if (!getcwd(old, sizeof(old))) old[0] = 0;
    if (chdir(dir.c_str()) != 0) {
    }
  }
  ~ScopedChdir() {
    if (old[0] && chdir(old) != 0) {
    }
  }
};
