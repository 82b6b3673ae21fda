// Runs romrun with arguments and keeps its output, exit status and the work
// RAM checksum it prints.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

inline std::string romrun() { return std::string(ZORVANE_BINARY_DIR) + "/bin/romrun"; }

struct RomrunResult {
  int status = -1;
  std::string out;
  unsigned crc = 0;
};

inline RomrunResult run(const std::string &args) {
  RomrunResult r;
  FILE *p = popen((romrun() + " " + args + " 2>&1").c_str(), "r");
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

