// Two figures, one line each:
//   - the runtime settings menu's ARGB render at 640 x 480 (the standard
//     items, a section open), median of 2000 renders;
//   - draw_ui plus ImGui::Render of the lobby browser with 500 lobbies of a
//     fake netplay table, headless, median of 300 frames.
#include <imgui.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/runtime_ui.h"
#include "tests/launcher/netplay_fake.h"
#include "bench/launcher_clock.h"
#include "bench/launcher_imgui.h"

namespace {
// Holds the menu's values by item id for both callbacks. An id that was never set reads as 0,
// because [] inserts a zero entry.
std::map<std::string, int> g_values;

void runtime_menu() {
  ZoveveRuntimeUiDesc d{};
  // A lambda without captures converts to a plain function pointer, which is why the values live
  // outside the function.
  d.get_value = [](void *, const ZoveveRuntimeItem *it, int *out) {
    *out = g_values[it->id];
    return 1;
  };
  d.set_value = [](void *, const ZoveveRuntimeItem *it, int v, int) {
    g_values[it->id] = v;
    return 1;
  };
  ZoveveRuntimeStandardOptions o{};
  // All bits are set, so the mask leaves out no standard item.
  o.mask = ~0ull;
  o.view_mode_fixed = o.view_mode_adaptive = 1;
  ZoveveRuntimeUi *ui = zoveve_runtime_ui_create_standard(&d, &o);
  zoveve_runtime_ui_open(ui);
  zoveve_runtime_ui_enter_section(ui, 1);  // Graphics: the longest section
  std::vector<uint32_t> px(640 * 480);
  std::vector<double> t;
  for (int i = 0; i < 2100; i++) {
    double a = cpu_ms();
    zoveve_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4);
    // The first 100 renders are warm-up and are not counted.
    if (i >= 100) t.push_back(cpu_ms() - a);
  }
  printf("runtime menu ARGB render 640x480: %.3f ms CPU (median of %zu)\n", median(t), t.size());
  zoveve_runtime_ui_destroy(ui);
}

void lobby_browser() {
  FakeNetplay fake;
  fake.connected = 1;
  for (int i = 0; i < 500; i++) {
    NetplayLobbyInfo l;
    memset(&l, 0, sizeof(l));
    snprintf(l.id, sizeof(l.id), "online-%d", i);
    snprintf(l.name, sizeof(l.name), "Lobby %d of the benchmark", i);
    // The rows vary with i. Lobby 10 has 2 of 4 players, a latency of 30 and a lock, while lobby
    // 14 has a latency of -1 because 14 is a multiple of 7.
    l.players = 1 + i % 3, l.capacity = 4, l.latency_ms = i % 7 ? 20 + i % 200 : -1, l.locked = i % 5 == 0;
    fake.lobbies.push_back(l);
  }
  static LauncherProfile profile;
  profile.console_name = "SUPER NINTENDO";
  profile.netplay_feature = 1;
  profile.netplay = &fake.table;
  LauncherSettings s;
  memset(&s, 0, sizeof(s));
  snprintf(s.netplay_name, sizeof(s.netplay_name), "Bench");
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &profile, nullptr);
  launcher_backend_set_profile(&profile);
  LauncherTheme &theme = bench_launcher_imgui_start();
  ImGuiIO &io = ImGui::GetIO();
  m->view = 3;
  std::vector<double> t;
  for (int i = 0; i < 330; i++) {
    // A fixed step makes ImGui's clock advance equally per frame, however long the frame really
    // took.
    io.DeltaTime = 1.0f / 60;
    double a = cpu_ms();
    ImGui::NewFrame();
    draw_ui(m.get(), &theme, 1100, 880);
    ImGui::Render();
    // The first 30 frames let the layout settle and are left out, which leaves 300.
    if (i >= 30) t.push_back(cpu_ms() - a);
  }
  printf("lobby browser frame, 500 lobbies: %.3f ms CPU (median of %zu frames)\n", median(t), t.size());
  ImGui::DestroyContext();
  g_th = nullptr;
  // The profile points at the table of fake, which ends with this function, so the backend must
  // let go of the profile first.
  launcher_backend_set_profile(nullptr);
}
}  // namespace

int main() {
  runtime_menu();
  lobby_browser();
  return 0;
}
