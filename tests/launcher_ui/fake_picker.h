// A picker for the pages' tests: it records what a page asked for and keeps
// the callback, which the test then calls with a chosen path.
#pragma once
#include <functional>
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
