// Times, in a scratch folder under /tmp that is removed at the end:
//   - one headless frame of the built-in file browser listing a folder of
//     10,000 files: the first frame (the folder read, stated and sorted)
//     and the median of the frames after it (the listing cached);
//   - the walk that resets future-dated files before a first configure,
//     over a tree of 50,000 files in 500 folders: once with nothing to
//     touch and once with every file dated a day ahead.
#include <fcntl.h>
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/codegen_host_internal.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_pages.h"
#include "bench/launcher_clock.h"
#include "bench/launcher_imgui.h"

namespace {

void touch(const std::string &p) {
  FILE *f = fopen(p.c_str(), "wb");
  if (f) fclose(f);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zorvane_files_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  std::string flat = dir + "/flat";
  mkdir(flat.c_str(), 0755);
  for (int i = 0; i < 10000; i++) touch(flat + "/Game " + std::to_string(i * 7919 % 10000) + ".sfc");

  LauncherTheme &theme = bench_launcher_imgui_start();
  ImGuiIO &io = ImGui::GetIO();
  LauncherModel *m = new LauncherModel();
  launcher_model_init(m, nullptr, nullptr, nullptr);
  static const char *const kPatterns[] = {"*.sfc", "*.smc"};
  open_builtin_file_picker(m, kPickAny, "Bench", kPatterns, 2, "ROMs", false);
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s", flat.c_str());
  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw_builtin_picker(m, &theme);
    ImGui::Render();
  };
  double t0 = wall_ms();
  frame();
  double first = wall_ms() - t0;
  std::vector<double> rounds;
  for (int i = 0; i < 300; i++) {
    t0 = wall_ms();
    frame();
    rounds.push_back(wall_ms() - t0);
  }
  std::sort(rounds.begin(), rounds.end());
  bool readable = false;
  size_t listed = builtin_picker_list(g_rom_picker.folder, &readable).size();
  printf("built-in browser, 10,000 files (%zu listed): first frame %.2f ms, cached frames median %.3f ms\n", listed,
         first, rounds[rounds.size() / 2]);
  ImGui::DestroyContext();
  delete m;

  std::string tree = dir + "/tree";
  mkdir(tree.c_str(), 0755);
  for (int d = 0; d < 500; d++) {
    std::string sub = tree + "/d" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    for (int f = 0; f < 100; f++) touch(sub + "/f" + std::to_string(f) + ".c");
  }
  std::string build = tree + "/build";
  mkdir(build.c_str(), 0755);
  t0 = wall_ms();
  long n = cg_touch_future_files(tree, build, (long long)time(nullptr) + 3600, 0);
  double none = wall_ms() - t0;
  // Every file a day ahead: each one is reset.
  struct timespec future[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
  for (int d = 0; d < 500; d++)
    for (int f = 0; f < 100; f++)
      utimensat(AT_FDCWD, (tree + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".c").c_str(), future, 0);
  t0 = wall_ms();
  long all = cg_touch_future_files(tree, build, (long long)time(nullptr), 0);
  double every = wall_ms() - t0;
  printf("future-dated walk, 50,000 files: nothing to touch %.1f ms (%ld touched), all future %.1f ms (%ld touched)\n",
         none, n, every, all);
  std::string rm = "rm -rf '" + dir + "'";
  return system(rm.c_str()) == 0 ? 0 : 1;
}
