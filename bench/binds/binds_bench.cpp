// Binding back end per frame, in a scratch folder:
//   - config.ini file reads made by launcher_binds_hydrate_snes_pad_names
//     over 600 frames with two pad players whose profiles hold names
//     (steady state), and after each profile write;
//   - CPU time of the controller view (draw_ui on view 2, headless: a
//     context with a built atlas and no renderer) with hydration, median
//     of 300 frames, with a pad player and with a keyboard player.
// Prints one line per figure.
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/launcher_widgets.h"
#include "bench/launcher_clock.h"
#include "bench/launcher_imgui.h"

int main() {
  char dir[] = "/tmp/bench_binds_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  FILE *f = fopen("config.ini", "wb");
  if (!f) return 1;
  fputs("[Graphics]\nWindowScale = 3\n[Controller.aaaa]\nName = Stick A\n[Controller.bbbb]\nName = Stick B\n", f);
  fclose(f);
  static LauncherProfile profile;
  profile.title = "Quillane Of Vorn";
  profile.console_name = "SUPER NINTENDO";
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  launcher_binds_load(m.get(), "config.ini", nullptr);
  m->settings.players = 2;
  LauncherGamepadState pads[2] = {};
  snprintf(pads[0].guid, 40, "aaaa"), snprintf(pads[0].name, 64, "Pad A"), pads[0].joystick_id = 1;
  snprintf(pads[1].guid, 40, "bbbb"), snprintf(pads[1].name, 64, "Pad B"), pads[1].joystick_id = 2;
  m->settings.player_source[0] = m->settings.player_source[1] = 2;
  m->settings.pad_guid[0][0] = m->settings.pad_guid[1][0] = 0;

  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);  // assignment and first reads
  unsigned start = launcher_binds_config_reads();
  for (int i = 0; i < 600; i++) launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  printf("hydrate_snes_pad_names: %u config.ini reads in 600 steady frames (%s, %s)\n",
         launcher_binds_config_reads() - start, m->pad_name[0], m->pad_name[1]);
  start = launcher_binds_config_reads();
  for (int i = 0; i < 10; i++) {
    launcher_binds_save_snes_gamepad(m.get(), 1);
    launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  }
  printf("hydrate_snes_pad_names: %u config.ini reads over 10 profile saves with a frame after each\n",
         launcher_binds_config_reads() - start);

  LauncherTheme &theme = bench_launcher_imgui_start();
  ImGuiIO &io = ImGui::GetIO();
  launcher_backend_set_profile(&profile);
  m->view = 2;
  for (int kind : {2, 1}) {
    m->settings.player_source[0] = kind;
    std::vector<double> t;
    for (int i = 0; i < 330; i++) {
      io.DeltaTime = 1.0f / 60;
      double a = cpu_ms();
      launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
      ImGui::NewFrame();
      draw_ui(m.get(), &theme, 1100, 880);
      ImGui::Render();
      if (i >= 30) t.push_back(cpu_ms() - a);
    }
    printf("controller view (%s player 1): %.3f ms CPU per frame (median of %zu)\n", kind == 2 ? "pad" : "keyboard",
           median(t), t.size());
  }
  ImGui::DestroyContext();
  launcher_backend_set_profile(nullptr);
  (void)!system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
