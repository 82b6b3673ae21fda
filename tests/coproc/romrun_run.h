// Runs romrun with arguments and keeps its output, exit status and the work
// RAM checksum it prints.
#pragma once
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

inline std::string romrun() { return std::string(ZORVANE_BINARY_DIR) + "/bin/romrun"; }

struct RomrunResult {
  int status = -1;
  std::string out;
  unsigned crc = 0;
};

// `env`: variable assignments put before the program ("A=1 B=2").
inline RomrunResult run(const std::string &args, const std::string &env = "") {
  RomrunResult r;
  FILE *p = popen(((env.empty() ? "" : "env " + env + " ") + romrun() + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  size_t at = r.out.rfind("wram_crc32=");
  if (at != std::string::npos) sscanf(r.out.c_str() + at, "wram_crc32=%8X", &r.crc);
  return r;
}


// Runs a suite ROM of the project for 20 frames and expects its status
// PASS and each of its first `rows` rows passed; returns romrun's output.
inline std::string expect_suite_rows_pass(const std::string &rom, int rows) {
  std::string wram = std::string(::testing::TempDir()) + "/suite_rows.wram";
  RomrunResult r = run("--frames 20 --dump-wram " + wram + " " + rom);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  EXPECT_EQ(w.size(), 131072u);
  if (w.size() != 131072u) return r.out;
  EXPECT_EQ(w[0x106], 0x01) << "first failing row " << (int)w[0x107];
  for (int i = 0; i < rows; i++) EXPECT_EQ(w[0x110 + i], 1) << "row " << i + 1;
  return r.out;
}

// Expects run-ahead of 1 and 2 frames to give the plain run's frames.
inline void expect_runahead_matches(const std::string &rom, int frames) {
  for (int k : {1, 2}) {
    std::string f = std::to_string(frames), kk = std::to_string(k);
    RomrunResult r = run("--frames " + f + " --runahead-check " + kk + " " + rom);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("runahead-check k=" + kk + " frames=" + f + " first_difference=none"), std::string::npos)
        << r.out;
  }
}
