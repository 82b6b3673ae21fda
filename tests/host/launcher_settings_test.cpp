// The launcher's settings block: filled from the configuration and taken
// back, with the player's EnableAudio kept.
#include <gtest/gtest.h>

#include "host/host_main.h"
#include "host/pzt_config.h"
#include "launcher/launcher_profile.h"

namespace {

// The block has its own coding for some values: scale 0 comes out as 2, and aspect 7 as view mode
// 0.
TEST(LauncherSettingsBlock, RoundTripKeepsEnableAudio) {
  ConfigResetAll();
  g_config.enable_audio = 0;
  g_config.volume = 70;
  g_config.gamepad_deadzone = 3277;
  g_config.enable_gamepad1 = 1;
  g_config.enable_gamepad2 = 0;
  g_config.vsync = 0;
  g_config.window_scale = 0;
  g_config.display_aspect = 7;
  LauncherSettings s;
  HostFillLauncherSettings(&s);
  EXPECT_EQ(s.audio_enabled, 0);
  EXPECT_EQ(s.window_scale, 2);
  EXPECT_EQ(s.view_mode, 0);
  EXPECT_EQ(s.player_source[0], 2);
  EXPECT_EQ(s.player_source[1], 0);
  EXPECT_EQ(s.deadzone[0], 10);
  EXPECT_EQ(s.deadzone[1], 10);
  // Vsync off is 2 in the block, not 0, while 1 is on in both.
  EXPECT_EQ(s.vsync, 2);
  // The player edits some values; audio stays as the block carries it.
  s.volume = 130;
  // 20 percent of a 32767 full scale is 6553.4, cut to the 6553 expected below.
  s.deadzone[0] = 20;
  s.vsync = 1;
  // The opposite of the block's 0, so the check fails if the take leaves enable_audio alone.
  g_config.enable_audio = 1;  // whatever the host held before
  HostTakeLauncherSettings(&s);
  EXPECT_EQ(g_config.enable_audio, 0);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.gamepad_deadzone, 6553);
  EXPECT_EQ(g_config.enable_gamepad1, 1);
  EXPECT_EQ(g_config.enable_gamepad2, 0);
  EXPECT_EQ(g_config.vsync, 1);
  ConfigResetAll();
}

}  // namespace

namespace {

TEST(HostEnv, PrefixThenGamePrefixEmptyIsUnset) {
  GameHost g = {};
  g.env_prefix = "QOV";
  const GameHost *old = g_game;
  g_game = &g;
  struct {
    const char *zorvane, *game;
    const char *want;
  } cases[] = {{"1", "2", "1"}, {nullptr, "2", "2"}, {"", "2", "2"}, {"", "", nullptr}, {nullptr, nullptr, nullptr}};
  for (auto &c : cases) {
    // A null entry has to remove the variable, or the previous case's value would still be set.
    if (c.zorvane) setenv("ZORVANE_T_SWITCH", c.zorvane, 1); else unsetenv("ZORVANE_T_SWITCH");
    if (c.game) setenv("QOV_T_SWITCH", c.game, 1); else unsetenv("QOV_T_SWITCH");
    const char *v = HostGetenv("T_SWITCH");
    EXPECT_STREQ(v ? v : "(null)", c.want ? c.want : "(null)");
  }
  g.env_prefix = nullptr;
  setenv("QOV_T_SWITCH", "2", 1);
  unsetenv("ZORVANE_T_SWITCH");
  EXPECT_EQ(HostGetenv("T_SWITCH"), nullptr);
  unsetenv("QOV_T_SWITCH");
  // g lives on this stack frame, so the global must let go of it before the test returns.
  g_game = old;
}

}  // namespace
