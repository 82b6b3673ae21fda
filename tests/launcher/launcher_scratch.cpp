/*
 * Gives each launcher test its own temporary folders and restores the process afterwards. The
 * current directory and the executable folder override are process-wide, so SetUp changes both and
 * TearDown undoes both before deleting the folders. Relative file names then resolve inside the
 * working folder, which is also where put writes by default.
 */
#include "tests/launcher/launcher_scratch.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "tests/support/test_support.h"

void LauncherScratch::SetUp() {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
  old_cwd_ = buf;
  work = test_temp_dir("launcher_work");
  exe = test_temp_dir("launcher_exe");
  ASSERT_FALSE(work.empty());
  ASSERT_FALSE(exe.empty());
  ASSERT_EQ(chdir(work.c_str()), 0);
  lm_set_exe_dir_override(exe.c_str());
}

void LauncherScratch::TearDown() {
  lm_set_exe_dir_override("");
  // Runs even when SetUp stopped early; an empty old_cwd_ then means there is no folder to return
  // to.
  if (!old_cwd_.empty()) (void)!chdir(old_cwd_.c_str());
  test_remove_tree(work);
  test_remove_tree(exe);
}

std::string LauncherScratch::put(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = name[0] == '/' ? name : work + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

std::string LauncherScratch::put_text(const std::string &name, const std::string &text) {
  return put(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string LauncherScratch::text_of(const std::string &path) {
  std::vector<uint8_t> b = test_read_file(path);
  if (b.empty() && !exists(path)) return "(missing)";
  return std::string(b.begin(), b.end());
}

bool LauncherScratch::exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> test_pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed * 2654435761u + 1;
  // Keeps the top byte of each 32-bit state: seed 0 starts at 1 and first yields 60.
  for (auto &b : v) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
  return v;
}

std::string test_sha1_hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[20];
  char t[41];
  nulvo_sha1_compute(bytes.data(), bytes.size(), d);
  nulvo_sha1_hex(d, t);
  return t;
}
