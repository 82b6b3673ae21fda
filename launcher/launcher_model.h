// The launcher's whole state for one launcher run, and the operations the
// views call on it. The launcher entry keeps one model in its own frame,
// builds it with launcher_model_init, and after play or relaunch copies the
// settings back with launcher_model_commit. The model owns no heap memory:
// every text is a fixed array. Messages for the player land in the text
// fields (`job_error`, `job_status`, `rom_patch_status`, `bios_message`),
// which the views show.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_netplay.h"
#include "launcher/launcher_profile.h"

// Size of the model's path buffers (a path holds at most 511 characters).
constexpr size_t kLauncherPathSize = 512;

struct LauncherModel {
  // 1. Profile copies.
  char title[128];
  char region[64];
  char console_name[64];
  uint8_t widescreen_feature, msu1_feature;
  char msu1_hint[256];
  char msu1_patch_path[512];
  uint8_t msu1_offer, msu1_offer_done;
  uint8_t has_sram;
  char sram_path[512];
  uint8_t solar_feature, integer_scale_feature, hdpack_feature;
  char password_path[512], password_save_path[512], password_offset[32], password_text[64];
  uint8_t zapper_feature, zapper_mouse, zapper_crosshair;
  uint16_t memcard_used[2];
  uint8_t memcard_valid[2], memcard_inspected[2];
  // 2. Host callbacks and the setup.
  LauncherDiscIdentifyFn disc_identify;
  LauncherSbiPairFn sbi_pair;
  LauncherMemcardInspectFn memcard_inspect;
  LauncherBiosVerifyFn bios_verify;
  LauncherMediaFn media_callback;
  LauncherDiscSetFn disc_set_callback;
  void *user_data;
  LauncherPreparePlainFn prepare_plain;
  LauncherJobFn prepare_generate, rebuild, pgo_optimize, fmv_timing_optimize;
  char generate_label[128], generate_description[256], setup_step_label[128], prepare_status_text[128];
  char building_text[128], build_complete_text[128];
  char pgo_texts[2][128], fmv_timing_texts[2][128];
  uint8_t prepare_step, rebuild_step, rebuild_restarts, prepare_required, toolchain_step;
  LauncherToolchainReadyFn toolchain_is_ready;
  LauncherToolchainEnsureFn toolchain_ensure;
  LauncherToolchainUpdateFn toolchain_update_available;
  uint8_t prepare_done;
  char relaunch_path[512];
  char toolchain_hint[256];
  char sidecar_name[128];  // the media sidecar, "rom.cfg" unless the profile names another
  // 3. Periphery.
  int32_t tpak_count;
  LauncherTpakInspectFn tpak_inspect;
  uint8_t tpak_info[4][64];
  uint8_t tpak_info_valid[4];
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  uint8_t mouse_feature, gyro_feature, scaling_filter_feature, affine_filter_feature, frame_blend_feature,
      run_ahead_feature, shader_feature, netplay_enabled, setup_wizard;
  const ZoveveLauncherCNetplayCallbacks *netplay;
  const ModLauncherProvider *mods;
  const LauncherAchievementsApi *achievements;
  // 4. ROM patch.
  uint8_t rom_patch_feature;
  char rom_patch_cache_dir[512];
  char rom_patch_expected_sha1[41];
  char rom_patch_label[128];
  char rom_patch_status[256];
  char patched_rom_path[512];  // non-empty once a patched ROM is ready
  // 5. Presentation and identity copies.
  const char *const *view_mode_labels;
  int32_t view_mode_count;
  uint8_t adaptive_view_feature;
  const char *const *display_layout_labels;
  int32_t display_layout_count;
  uint8_t stylus_feature, assist_feature;
  int32_t assist_count;
  int32_t default_players, max_players;
  int32_t assist_default_key[kLauncherAssistSlots], assist_default_pad[kLauncherAssistSlots];
  int32_t players_cap;
  uint32_t crc32;
  uint8_t crc32_check;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char *const *sha1_list;
  uint64_t sha1_count;
  uint8_t pad_mode_feature, pad_mode_table, per_player_pad_mode;
  int32_t default_pad_mode;
  int32_t aspect_mask;
  uint8_t window_size_feature, renderer_feature, supersampling_feature, setup_flag_a, texture_filter_feature,
      fmv_filter_feature, screen_kind_feature, interp_feature, mouse_switch, rewind_feature, vsync_feature,
      integer_switch, hdpack_switch, solar_switch, bios_feature, deadzone_pct_feature;
  char media_noun[16];
  const char *const *language_labels;
  int32_t language_count;
  const SystemProfile *system;
  // 6. ROM identity.
  uint8_t rom_present;
  // Set when the start ROM named by the argument or a sidecar was refused
  // as too long and nothing replaced it: the sidecars keep that choice.
  uint8_t rom_path_refused;
  char rom_path[kLauncherPathSize];
  char rom_sha1[41];
  char rom_name[128];
  char rom_size_label[48];
  uint8_t crc_ok, sha256_ok, sha1_ok;
  const LauncherDiscEntry *discs;
  int32_t disc_count;
  int32_t disc_selected;
  char disc_path[kLauncherMaxDiscs][512];
  char disc_label_buf[kLauncherMaxDiscs][32];
  LauncherDiscInfo disc_info;
  // 7. Settings.
  LauncherSettings settings;
  LauncherSettings defaults;
  uint8_t has_defaults;
  // 8. View and dialogs.
  int32_t view;  // 0 dashboard .. 9 sign-in
  int32_t outcome;  // 0 stay, 1 play, 2 quit, 3 relaunch
  int32_t config_player;
  uint8_t skip_confirm_open, pgo_confirm_open, fmv_confirm_open;
  uint8_t setup_active;
  int32_t toolchain_done;
  uint8_t toolchain_auto_download, toolchain_ready, toolchain_update, toolchain_update_skipped;
  char toolchain_version[64], toolchain_latest[64], toolchain_zip[512];
  // 9. BIOS.
  uint8_t bios_ok, bios_unknown, bios_needs_regen;
  char bios_message[256];
  uint8_t bios_confirm_open;
  char bios_pending_path[512];
  uint8_t bios_from_regen;
  char bios_previous_path[512];
  uint8_t bios_play_prompt_open;
  // 10. Job mirror.
  uint8_t job_running;
  float job_pulse, job_progress;
  char job_title[128], job_status[256], job_error[256];
  // 11. Netplay texts.
  char netplay_name[64], netplay_status[256], lobby_name[96], lobby_port[8], lobby_detect[32], lobby_code[96];
  char lobby_address[64], lobby_address_port[8];
  int32_t netplay_counters[2], netplay_seats;
  uint8_t netplay_join_pending;
  // 12.
  uint8_t restore_confirm_open;
  int32_t pad_joystick_id[kLauncherMaxPlayers];
  char pad_name[kLauncherMaxPlayers][64];
  // 13. Binding capture.
  uint8_t capture_active;
  int32_t capture_button, capture_slot;
  uint8_t capture_pad, map_all, map_all_pad;
  int32_t map_all_step;
  uint8_t camera_capture;
  int32_t camera_index;
  uint8_t assist_capture, hk_capture;
  int32_t hk_index;
  // 14. Per-button display texts and capture records.
  char bind_label[588][32];
  uint8_t capture_records[10][64];
  // 15. Extras of other consoles: the password store's texts and save size
  // (2048 when the profile gives none), and the outcome of the last save
  // import or clear ("" when it went through).
  char password_label[64], password_title[64];
  int32_t password_save_size;
  char sram_status[256];
  // 16. Netplay state of the pages (zeroed by init; see launcher_netplay.h).
  NetplayState np;
  // 17. Settings and mods pages: profile copies, the achievements login
  // fields, and the mods view's selection and search.
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *assist_labels;
  uint8_t spu_hq_feature, audio_rate_fixed, identity_feature, assist_bindings_feature, assist_controls_wording,
      aspect_experimental, aa_feature, skip_fmv_feature, perspective_feature;
  char identity_note[256], assist_description[512], aspect_label[64], aspect_tooltip[256];
  int32_t fast_forward_min, fast_forward_max;
  char ra_user[64], ra_password[128];
  int32_t mods_selected_feature, mods_selected_package;
  char mods_search[96];
};

// Initialisation and commit. settings, profile and rom_path may be NULL.
void launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherProfile *profile,
                         const char *rom_path);
void launcher_model_commit(const LauncherModel *m, LauncherSettings *settings_out);

// ROM identity and disc sets.
void launcher_model_set_rom(LauncherModel *m, const char *path);
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
int launcher_model_rom_verified(const LauncherModel *m);
int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int i);
const char *launcher_model_disc_label(LauncherModel *m, int i);
const char *launcher_model_disc_path(const LauncherModel *m, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i);
int launcher_model_disc_ready(const LauncherModel *m, int i);
int launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int i);
void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *m);

// Sidecars: rom.cfg (or the profile's name), bios.cfg and disc.cfg, written
// in the working folder, beside the executable and beside a rebuilt
// executable; then the host is told the chosen media.
void lm_persist_setup_sidecars(LauncherModel *m);
// 1 with the remembered path in out (kLauncherPathSize bytes) when `name`
// holds one that names a readable regular file. A line too long for the
// model's path buffers is refused, and *too_long (when given) set.
int lm_try_cached_rom_name(const char *name, char *out, int *too_long = nullptr);
// Where the running executable's folder is taken from; tests point it at a
// scratch folder ("" restores /proc/self/exe).
void lm_set_exe_dir_override(const char *dir);

// Launch gating, setup wizard and BIOS.
int launcher_model_can_launch(const LauncherModel *m);
int launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
int launcher_model_setup_media_confirm_only(const LauncherModel *m);
int launcher_model_netplay_disc_ok(const LauncherModel *m);
int launcher_model_setup_needs_bios_regen(const LauncherModel *m);
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
int launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
void launcher_model_refresh_bios_status(LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
int launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
// Background jobs: the prepare job on a media path (kind 0) and the rebuild
// (kind 1), one at a time on a detached thread; 0 when the job cannot start
// (the reason in job_error). The frame loop polls once per frame.
int launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
int launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_poll_prepare_disc(LauncherModel *m);
// The toolchain step (kind 2): installs or updates the build tools, from a
// picked zip or by download.
int launcher_model_start_ensure_toolchain(LauncherModel *m);
int launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
// The two optimisation jobs (kinds 3 and 4) behind their confirmations.
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
int launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
int launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
// Ends the running job's child processes; the job then fails with its
// callback's text or "Cancelled.".
void launcher_model_cancel_job(LauncherModel *m);
// Called when the launcher closes: cancels a running job and waits for its
// thread, so nothing of it outlives the launcher.
void launcher_jobs_shutdown();

// ROM patch flow.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
int launcher_model_prepare_rom_patch(LauncherModel *m);
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

// Settings steppers and setters.
void launcher_model_set_view(LauncherModel *m, int v);
void launcher_model_open_config(LauncherModel *m, int player);
void launcher_model_cycle_scale(LauncherModel *m);
void launcher_model_set_scale(LauncherModel *m, int n);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int n);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
void launcher_model_cycle_display_layout(LauncherModel *m);
void launcher_model_ws_cells_delta(LauncherModel *m, int d);
void launcher_model_cycle_aspect(LauncherModel *m);
void launcher_model_cycle_freq(LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int d);
void launcher_model_cycle_window_size(LauncherModel *m);
void launcher_model_toggle_renderer(LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int n);
void launcher_model_set_vsync(LauncherModel *m, int v);
void launcher_model_cycle_vsync(LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);
void launcher_model_cycle_supersampling(LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
void launcher_model_toggle_texture_filter(LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
void launcher_model_toggle_geometry_correction(LauncherModel *m);
void launcher_model_toggle_perspective_texturing(LauncherModel *m);
void launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
void launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
void launcher_model_cycle_fullscreen(LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int n);
void launcher_model_toggle_fullscreen(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
void launcher_model_cycle_deadzone_pct(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
int launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);

// Labels: constants, or one static buffer per operation that the next call
// of the same operation overwrites.
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i);
const char *launcher_model_renderer_label(const LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
const char *launcher_model_scale_label(const LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
int launcher_model_geometry_correction_inert(const LauncherModel *m);

// Settings pages (launcher_pages_ops.cpp).
// Copies the pages' profile fields and brings their settings into range;
// launcher_model_init calls it.
void lm_init_pages(LauncherModel *m, const LauncherProfile *p);
void launcher_model_set_fast_forward(LauncherModel *m, int speed);
// Calls the achievements table's login with the two fields, then wipes the
// password field; the user name stays.
void launcher_model_achievements_login(LauncherModel *m);
