// Helpers for host tests: a private temporary directory and small file I/O.
#pragma once
#include <stdint.h>
#include <stdio.h>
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

// A shell fragment for a test that runs the program in the background as
// $pid: it waits until `file` (a path the shell can open) holds `text`, or
// the program has ended. The bound (two minutes) is only there so that a
// program that never gets there still ends the wait: a loaded machine can
// take far longer than any fixed pause to start the program.
inline std::string ShWaitForText(const std::string &file, const std::string &text) {
  return "for i in $(seq 1 2400); do grep -qF -- '" + text + "' '" + file +
         "' 2>/dev/null && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done; ";
}

// A forked child about to run the host in-process: into dir, its output
// into dir/log.txt, no X display, and no session log (the child captures
// its own output and ends with _exit).
inline void EnterHostChild(const std::string &dir) {
  if (chdir(dir.c_str()) != 0) _exit(90);
  if (!freopen("log.txt", "w", stderr) || !freopen("log.txt", "a", stdout)) _exit(91);
  unsetenv("DISPLAY");
  setenv("ZORVANE_LOG_FILE", "0", 1);
}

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

// A binary PPM ("P6", maxval 255) the program wrote: its pixels as 0xRRGGBB.
struct Ppm {
  int w = 0, h = 0;
  std::string rgb;
  uint32_t At(int x, int y) const {
    size_t i = ((size_t)y * w + x) * 3;
    return (uint8_t)rgb[i] << 16 | (uint8_t)rgb[i + 1] << 8 | (uint8_t)rgb[i + 2];
  }
  int Count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += At(x, y) == colour;
    return n;
  }
};

inline bool ReadPpm(const std::string &path, Ppm *p) {
  std::string d = ReadText(path);
  int maxv = 0, n = 0;
  if (sscanf(d.c_str(), "P6\n%d %d\n%d\n%n", &p->w, &p->h, &maxv, &n) != 3 || maxv != 255) return false;
  p->rgb = d.substr((size_t)n);
  return p->rgb.size() == (size_t)p->w * p->h * 3;
}
