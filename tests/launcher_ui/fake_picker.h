// A picker for the pages' tests: it records what a page asked for and keeps
// the callback, which the test then calls with a chosen path.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

struct LauncherModel;

struct PickCall {
  std::string title, filter;
  std::vector<std::string> patterns;
  bool folder = false;
  std::function<void(const char *)> done;
};
inline std::vector<PickCall> g_picks;
inline void fake_pick(LauncherModel *, const char *title, const char *const *patterns, int count,
                      const char *filter, bool folder, std::function<void(const char *)> done) {
  PickCall c;
  c.title = title ? title : "";
  c.filter = filter ? filter : "";
  for (int i = 0; i < count; i++) c.patterns.push_back(patterns[i]);
  c.folder = folder;
  c.done = std::move(done);
  g_picks.push_back(std::move(c));
}

// A fake desktop opener: an `xdg-open` first on PATH that appends each of its
// arguments as one line to a log. The PATH goes back when it ends.
class FakeOpener {
 public:
  explicit FakeOpener(const std::string &folder) : log_(folder + "/opened.txt") {
    std::string bin = folder + "/bin";
    mkdir(folder.c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log_
                                     << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
  const std::string &log() const { return log_; }
  // The log once it holds `expect` (the opener runs on its own), or as it is
  // after half a minute (a loaded machine can take seconds to start it).
  std::string wait_for(const std::string &expect) const {
    std::string t;
    for (int i = 0; i < 3000; i++) {
      std::ifstream in(log_);
      t.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (t.find(expect) != std::string::npos) break;
      usleep(10000);
    }
    return t;
  }

 private:
  std::string log_, old_path_;
};
