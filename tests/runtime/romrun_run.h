// Running romrun from a test: its path, the project ROMs, the command's
// status and output.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

inline std::string romrun(void) { return std::string(ZORVANE_BINARY_DIR) + "/bin/romrun"; }
inline std::string rom(const char *name) { return std::string(ZORVANE_TEST_ROM_DIR) + "/" + name + ".sfc"; }

struct RunResult {
  int status;
  std::string out;
};

inline RunResult run(const std::string &cmd) {
  RunResult r{-1, {}};
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string last_line(const std::string &s) {
  size_t end = s.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = s.rfind('\n', end);
  return s.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

inline std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// A folder per process (test runs of several worktrees share the temporary
// folder), removed with everything in it when the process ends.
struct TempFolder {
  std::string path = std::string(::testing::TempDir()) + "/zorvane-test-" + std::to_string(getpid());
  TempFolder() { std::filesystem::create_directories(path); }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::string temp_path(const char *name) {
  static TempFolder folder;
  return folder.path + "/" + name;
}

}  // namespace
