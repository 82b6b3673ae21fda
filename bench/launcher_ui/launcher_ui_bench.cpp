// Launcher timings:
//   - CPU time of draw_ui plus ImGui::Render per view, headless (a context
//     with a built atlas and no renderer), median of 300 frames;
//   - the font-atlas rebuild at scale 1 and 2, and the rebuild a new emoji
//     sprite triggers (a synthetic flag sheet);
//   - with an X display: the real program's frame time at 1100 x 880
//     (ZUZ_SMOKE_FRAMES) and the CPU use of an idle launcher window.
// Prints one line per figure.
#include <imgui.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/launcher_widgets.h"
#include "bench/launcher_clock.h"
#include "bench/launcher_imgui.h"

namespace {
void headless_views() {
  static LauncherProfile profile;
  profile.title = "Quillane Of Vorn";
  profile.region = "(USA)";
  profile.console_name = "SUPER NINTENDO";
  profile.credits_text = "Credits text for the benchmark, wrapped across the page.";
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  launcher_backend_set_profile(&profile);
  LauncherTheme &theme = bench_launcher_imgui_start();
  ImGuiIO &io = ImGui::GetIO();
  static const struct {
    int view;
    const char *name;
  } kViews[] = {{0, "dashboard"}, {1, "settings"}, {4, "mods"}, {6, "credits"}};
  for (auto &v : kViews) {
    m->view = v.view;
    std::vector<double> t;
    for (int i = 0; i < 330; i++) {
      io.DeltaTime = 1.0f / 60;
      double a = cpu_ms();
      ImGui::NewFrame();
      draw_ui(m.get(), &theme, 1100, 880);
      ImGui::Render();
      if (i >= 30) t.push_back(cpu_ms() - a);
    }
    printf("draw_ui+Render %-10s %.3f ms CPU (median of %zu frames)\n", v.name, median(t), t.size());
  }
  for (float scale : {1.0f, 2.0f}) {
    std::vector<double> t;
    for (int i = 0; i < 20; i++) {
      double a = cpu_ms();
      launcher_build_fonts(theme, scale);
      ImGui::NewFrame();
      ImGui::Text("PLAY");
      ImGui::Render();
      t.push_back(cpu_ms() - a);
    }
    printf("font atlas rebuild at scale %.0f: %.3f ms CPU (median of 20)\n", scale, median(t));
  }
  // A new emoji sprite marks the atlas dirty: one rebuild with its glyph.
  char dir[] = "/tmp/zuz_bench_XXXXXX";
  if (mkdtemp(dir)) {
    std::vector<uint8_t> px(52 * 52 * 4, 0);
    for (int i = 0; i < 52 * 52; i++) px[i * 4 + 3] = 255, px[i * 4] = (uint8_t)i;
    std::string sheet = std::string(dir) + "/flags.png";
    stbi_write_png(sheet.c_str(), 52, 52, 4, px.data(), 52 * 4);
    zoveve_emoji_flags_load(sheet.c_str());
    std::vector<double> t;
    char out[64];
    for (int i = 0; i < 20; i++) {
      char flag[9] = {(char)0xF0, (char)0x9F, (char)0x87, (char)(0xA6 + i % 26),
                      (char)0xF0, (char)0x9F, (char)0x87, (char)(0xA6 + (i / 26) % 26), 0};
      emoji_display(flag, out, sizeof(out));
      if (!g_emoji_atlas_dirty) continue;
      double a = cpu_ms();
      launcher_build_fonts(theme, 1.0f);
      t.push_back(cpu_ms() - a);
    }
    if (!t.empty())
      printf("font atlas rebuild for a new emoji sprite: %.3f ms CPU (median of %zu, %zu sprites)\n", median(t),
             t.size(), g_emoji_sprites.size());
    unlink(sheet.c_str());
    rmdir(dir);
  }
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_backend_set_profile(nullptr);
}

#ifdef ZORVANE_PROGRAM
// Runs the program's launcher with `env`; wall and child CPU milliseconds.
bool run_program(const std::string &env, double *wall, double *cpu) {
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  double a = wall_ms();
  std::string cmd = "env LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIO_DRIVER=dummy ZORVANE_LOG_FILE=0 " + env + " '" +
                    ZORVANE_PROGRAM + "' --launcher > /dev/null 2>&1";
  int rc = system(cmd.c_str());
  *wall = wall_ms() - a;
  getrusage(RUSAGE_CHILDREN, &after);
  auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  *cpu = ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
  return WIFEXITED(rc);
}

void program_figures() {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    printf("window figures skipped: no X display\n");
    return;
  }
  double w0, c0, w1, c1;
  // Start-up and shutdown cost measured with 2 frames, subtracted from 302.
  if (!run_program("ZUZ_SMOKE_FRAMES=2", &w0, &c0) || !run_program("ZUZ_SMOKE_FRAMES=302", &w1, &c1)) return;
  printf("window frame at 1100x880 (llvmpipe): %.2f ms wall, %.2f ms CPU per frame (300 frames)\n",
         (w1 - w0) / 300, (c1 - c0) / 300);
  // An idle window: 600 frames of nothing but the script's wait.
  double w2, c2;
  if (!run_program("ZUZ_SCRIPT='wait:600'", &w2, &c2)) return;
  printf("idle launcher: %.1f%% of one core (%.0f ms CPU over %.0f ms, start-up included)\n",
         100.0 * c2 / w2, c2, w2);
}
#endif
}  // namespace

int main() {
  headless_views();
#ifdef ZORVANE_PROGRAM
  program_figures();
#endif
  return 0;
}
