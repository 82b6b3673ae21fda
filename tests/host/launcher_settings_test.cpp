// The launcher's settings block: filled from the configuration and taken
// back, with the player's EnableAudio kept.
#include <gtest/gtest.h>

#include "host/host_main.h"
#include "host/pzt_config.h"
#include "launcher/launcher_profile.h"

namespace {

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
  EXPECT_EQ(s.display_aspect, 0);
  EXPECT_EQ(s.gamepad1, 2);
  EXPECT_EQ(s.gamepad2, 0);
  EXPECT_EQ(s.deadzone_percent, 10);
  EXPECT_EQ(s.deadzone_percent2, 10);
  EXPECT_EQ(s.vsync, 2);
  // The player edits some values; audio stays as the block carries it.
  s.volume = 130;
  s.deadzone_percent = 20;
  s.vsync = 1;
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
