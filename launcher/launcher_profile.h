// What the host tells the launcher (game identity, features, callbacks) and
// the settings block it copies in and takes back after the launcher closes.
#pragma once
#include <stdint.h>

struct ModLauncherProvider;
struct LauncherAchievementsApi;

struct LauncherSettings {
  int32_t output_method;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t ignore_aspect;
  int32_t linear_filtering;
  int32_t display_aspect;
  char shader[512];
  int32_t audio_enabled;
  int32_t audio_freq;
  int32_t volume;
  int32_t gamepad1;  // 2 = enabled
  int32_t gamepad2;
  int32_t deadzone_percent;
  int32_t deadzone_percent2;
  int32_t skip_launcher;
  int32_t vsync;  // 1 on, 2 off
  int32_t frame_blend;
  int32_t run_ahead;
  int32_t renderer;
};

struct LauncherChoice {
  int32_t kind;  // 3 = one of several labels
  const char *title;
  const char *labels[3];
  const char *help;
};

struct LauncherProfile {
  const char *console_name;
  const char *file_kind;
  const char *display_name;
  char region[64];
  uint32_t expected_crc32;
  int32_t identity_valid;
  const uint8_t *expected_sha256;  // 32 bytes or NULL
  int32_t players;
  int32_t widescreen;
  int32_t msu1;
  const char *sram_path;
  int32_t shader_option;
  int32_t has_aspect_choice;
  LauncherChoice aspect_choice;
  int32_t renderer_count;
  const char *const *renderer_labels;
  const char *config_path;
  const LauncherAchievementsApi *achievements;
  const ModLauncherProvider *mod_provider;
  // Filled by zorvane_codegen_host_autowire.
  void *codegen_ctx;
};
