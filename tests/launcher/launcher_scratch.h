// Scratch folders for the launcher tests: a fresh working folder the test
// moves into (so the sidecars it writes and reads stay there), a separate
// folder standing in for the executable's, and small file helpers.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

class LauncherScratch : public testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // Writes bytes (or text) to a file under the working folder; the path.
  std::string put(const std::string &name, const std::vector<uint8_t> &bytes);
  std::string put_text(const std::string &name, const std::string &text);
  // The file's text, or "(missing)".
  static std::string text_of(const std::string &path);
  static bool exists(const std::string &path);

  std::string work;  // the working folder (absolute)
  std::string exe;   // the stand-in executable folder (absolute)

 private:
  std::string old_cwd_;
};

// A deterministic pseudo-random image of `size` bytes.
std::vector<uint8_t> test_pattern(size_t size, uint32_t seed);
// The launcher's SHA-1 of the bytes as 40 lower-case hex digits.
std::string test_sha1_hex(const std::vector<uint8_t> &bytes);

// Lowers the file-size limit for the scope, so writes past it fail.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit r = old;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  rlimit old;
  sighandler_t old_handler;
};
