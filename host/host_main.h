// The desktop host's entry: the game-host descriptor a game fills in, the
// start-up / main loop / shutdown driver, and the few process-level services
// (fatal errors, environment switches) every host module uses.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct RtlGameInfo;
struct ModLauncherProvider;
struct LauncherSettings;
struct LauncherProfile;

// Handed to the game's after-frame hook.
struct HostFrameReport {
  uint32_t frame;
  double seconds_since_start;
  double seconds_in_frame;
  int32_t audio_rate;  // 0 without audio
};

struct GameHost {
  const char *display_name;
  const char *window_title;
  const char *launcher_title;
  const char *region;
  const char *default_rom_name;
  const char *rom_sha256_hex;
  const char *rom_crc32_hex;
  const char *mod_game_id;
  const char *version;
  const char *env_prefix;
  const char *sram_path;
  const char *default_config_ini;
  const RtlGameInfo *game_info;
  int32_t launcher_max_players;
  int32_t launcher_reserved;
  int32_t launcher_widescreen;
  int32_t launcher_msu1;
  double simulation_hz;
  int32_t frame_width;
  int32_t frame_height;
  int32_t widescreen;
  int32_t state_menu_defaults;
  int32_t aspect_option;
  int32_t shader_option;
  void *(*spc_player_create)(void);
  const ModLauncherProvider *(*launcher_provider)(void);
  void (*settings_install)(void);
  void (*rom_loaded)(const uint8_t *rom, size_t size);
  void (*on_reset)(void);
  void (*before_run_frame)(void);
  void (*after_run_frame)(const HostFrameReport *report);
  int32_t (*frame_is_idle)(void);
  void (*prepare_frame)(int drawable_w, int drawable_h, int *frame_w, int *frame_h);
  void (*begin_sim_frame)(uint32_t frame);
  void (*end_sim_frame)(const uint32_t *pixels, uint32_t frame);
  int (*present)(uint32_t *target, int pitch, const uint32_t *pixels, int width, int height,
                 double alpha);
  double (*refresh_hz)(double display_hz);
  int32_t (*window_width)(int32_t frame_width);
  int32_t (*window_height)(int32_t frame_height);
  int (*companion_open)(void);
  void (*companion_nav)(uint32_t buttons, uint32_t ticks_ms);
  void (*companion_key)(int32_t key, int repeat, int event_type);
  void (*companion_pointer)(int x, int y, int down);
  int (*companion_image)(const uint32_t **pixels, int *width, int *height);
  int (*companion_live)(const uint32_t **pixels, int *width, int *height);
};

extern const GameHost *g_game;
extern char g_window_title[128];
extern char g_launcher_title[160];
extern double g_simulation_hz;
extern int32_t g_snes_width, g_snes_height;
extern const char *g_active_config_file;
// The chosen ROM, as the achievements client identifies it.
extern char g_rom_path_for_ra[1024];

int zorvane_desktop_main(const GameHost *game, int argc, char **argv);
// The main loop's present step: composes the current frame into the
// renderer's target (the game's present hook, else the widescreen copy),
// with the on-screen display, screenshots and the present log, and hands it
// on. new_frame: a frame just emulated (else a held one is shown again).
void DrawPpuFrameWithPerf(bool new_frame);
// The emulated frame the present step shows.
extern uint32_t g_present_frame;

// Environment switch "ZORVANE_<name>", then "<env_prefix>_<name>"; an empty
// value counts as unset.
const char *HostGetenv(const char *name);
[[noreturn]] void Die(const char *message);
int MkDir(const char *path);

// The launcher's settings block, filled from the configuration and taken
// back after it returns play.
void HostFillLauncherSettings(LauncherSettings *settings);
void HostTakeLauncherSettings(const LauncherSettings *settings);
// The profile the launcher is opened with: the game's identity and the
// launcher features it offers; every other member zero. Texts point to
// static storage that lives until exit.
void HostFillLauncherProfile(LauncherProfile *profile);
