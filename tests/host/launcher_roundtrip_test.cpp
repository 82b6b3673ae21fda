// The settings road through the host without a window: the host fills the
// block and the profile as RunLauncher does, the launcher model is built on
// them and stepped, the block is committed and taken back, and config.ini
// is rewritten with the stepped values and every comment kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_main.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "host/snes_ra.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profile.h"
#include "test_util.h"

namespace {

// The host as RunLauncher sees it: config.ini parsed, the game's switches
// set, and the block and profile filled. The globals come back at the end.
struct HostScope {
  HostScope(const std::string &ini, int aspect_option) : ini_path(ini) {
    ConfigResetAll();
    ParseConfigFile(ini_path.c_str());
    game.display_name = "Quillane Of Vorn";
    game.region = "USA";
    game.aspect_option = aspect_option;
    game.shader_option = 1;
    game.launcher_max_players = 2;
    g_game = &game;
    g_active_config_file = ini_path.c_str();
    HostFillLauncherSettings(&settings);
    HostFillLauncherProfile(&profile);
  }
  ~HostScope() {
    g_game = old_game;
    g_active_config_file = old_config;
    ConfigResetAll();
  }
  std::string ini_path;
  GameHost game = {};
  const GameHost *old_game = g_game;
  const char *old_config = g_active_config_file;
  LauncherSettings settings;
  static LauncherProfile profile;
};
LauncherProfile HostScope::profile;

TEST(LauncherRoundTrip, SteppedValuesReachConfigIni) {
  TempDir dir;
  ScopedChdir cd(dir.path);
  const std::string ini = dir / "config.ini";
  const std::string before =
      "# the player's own notes\n"
      "[Graphics]\n"
      "# scale comment\n"
      "WindowScale = 2\n"
      "DisplayAspect = 4:3\n"
      "OutputMethod = SDL\n"
      "Shader = \n"
      "VSync = 1\n"
      "\n"
      "[Sound]\n"
      "# off on purpose\n"
      "EnableAudio = 0\n"
      "Volume = 50\n"
      "AudioFreq = 32000\n"
      "[GamepadMap]\n"
      "# dead zone comment\n"
      "GamepadDeadzone = 3277\n";
  WriteText(ini, before);
  HostScope host(ini, 1);
  LauncherSettings &settings = host.settings;
  const LauncherProfile &profile = host.profile;
  EXPECT_STREQ(profile.title, "Quillane Of Vorn");
  EXPECT_STREQ(profile.region, "(USA)");
  EXPECT_STREQ(profile.console_name, "SUPER NINTENDO");
  EXPECT_EQ(profile.view_mode_count, 3);
  EXPECT_EQ(profile.bios_feature, 0);
  EXPECT_EQ(profile.rom_patch_feature, 0);
  EXPECT_EQ(profile.netplay, nullptr);

  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &settings, &profile, nullptr);
  EXPECT_EQ(m->system, &kSystemProfileSnes);
  EXPECT_EQ(m->settings.window_scale, 2);
  EXPECT_EQ(m->settings.volume, 50);
  EXPECT_EQ(m->settings.deadzone[0], 10);
  launcher_model_cycle_scale(m.get());                              // 2 -> 3
  launcher_model_volume_delta(m.get(), -15);                        // 50 -> 35
  launcher_model_cycle_freq(m.get());                               // 32000 -> 44100
  launcher_model_cycle_view_mode(m.get());                          // 4:3 -> 8:7
  launcher_model_cycle_deadzone_pct(m.get());                       // 10 -> 15
  launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");     // forces OpenGL
  EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "8:7 (Square pixels)");
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
  launcher_model_commit(m.get(), &settings);

  // What RunLauncher does after a play result.
  HostTakeLauncherSettings(&settings);
  RendererApply(settings.renderer);
  ASSERT_EQ(WriteConfigFile(ini.c_str()), 1);
  std::string after = ReadText(ini);
  for (const char *want : {"WindowScale = 3\n", "DisplayAspect = 8:7\n", "OutputMethod = OpenGL\n",
                           "Shader = shaders/crt.glslp\n", "Volume = 35\n", "AudioFreq = 44100\n",
                           "GamepadDeadzone = 4915\n", "# off on purpose\nEnableAudio = 0\n",
                           "# the player's own notes\n", "# scale comment\n", "# dead zone comment\n"})
    EXPECT_NE(after.find(want), std::string::npos) << want << "\n--- config.ini ---\n" << after;
}

// Values the player leaves alone come back exactly as config.ini held them:
// a dead zone that is no whole percent, and a scale past the launcher's
// own stepper range that the host still accepts.
TEST(LauncherRoundTrip, UntouchedValuesStayExact) {
  TempDir dir;
  ScopedChdir cd(dir.path);
  const std::string ini = dir / "config.ini";
  const std::string long_shader = "shaders/" + std::string(520, 's') + ".glslp";  // past the block, within the file
  WriteText(ini,
            "[Graphics]\n"
            "WindowScale = 8\n"
            "Shader = " + long_shader + "\n"
            "[Sound]\n"
            "Volume = 50\n"
            "[GamepadMap]\n"
            "GamepadDeadzone = 5000\n");
  HostScope host(ini, 0);
  LauncherSettings &settings = host.settings;
  const LauncherProfile &profile = host.profile;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &settings, &profile, nullptr);
  launcher_model_volume_delta(m.get(), 10);  // the one value the player steps
  launcher_model_commit(m.get(), &settings);
  HostTakeLauncherSettings(&settings);
  ASSERT_EQ(WriteConfigFile(ini.c_str()), 1);
  std::string after = ReadText(ini);
  for (const std::string &want :
       {std::string("WindowScale = 8\n"), std::string("GamepadDeadzone = 5000\n"), std::string("Volume = 60\n"),
        "Shader = " + long_shader + "\n"})
    EXPECT_NE(after.find(want), std::string::npos) << want << "\n--- config.ini ---\n" << after;

  // A changed percent still reaches the file.
  launcher_model_init(m.get(), &settings, &profile, nullptr);
  launcher_model_cycle_deadzone_pct(m.get());  // 15 -> 20
  launcher_model_commit(m.get(), &settings);
  HostTakeLauncherSettings(&settings);
  EXPECT_NE(g_config.gamepad_deadzone, 5000);
  HostFillLauncherSettings(&settings);
  EXPECT_EQ(settings.deadzone[0], 20);
}

}  // namespace

// The launcher reaches achievements only through the host's table: the
// switch it shows is config.ini's, and turning it off there reaches the
// configuration the host writes.
TEST(LauncherRoundTrip, AchievementsTableInTheProfile) {
  TempDir dir;
  ScopedChdir cd(dir.path);
  const std::string ini = dir / "config.ini";
  WriteText(ini, "[General]\nRetroAchievements = 1\n");
  HostScope host(ini, 0);
  const LauncherProfile &profile = host.profile;
  ASSERT_EQ(profile.achievements, &kLauncherAchievements);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &host.settings, &profile, nullptr);
  ASSERT_EQ(m->achievements, &kLauncherAchievements);
  EXPECT_EQ(m->achievements->get_enabled(), 1);
  m->achievements->set_enabled(0);
  char status[128];
  m->achievements->status(status, sizeof(status));
  EXPECT_STREQ(status, "Off");
  WriteConfigFile(ini.c_str());
  EXPECT_NE(ReadText(ini).find("RetroAchievements = 0"), std::string::npos) << ReadText(ini);
}
