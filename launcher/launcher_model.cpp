// Building the launcher model from the host's profile and settings block,
// and handing the settings back. Every value the block carries is brought
// into its fixed value set here, so the views and the host only ever see
// values they offer.
#include "launcher/launcher_model.h"

#include <stdio.h>
#include <string.h>

#include "launcher/launcher_extras.h"
#include "launcher/launcher_internal.h"

namespace {

template <size_t N>
bool in_set(int v, const int (&set)[N]) {
  for (int s : set)
    if (s == v) return true;
  return false;
}

// When hi is below lo, values above hi but not below lo still come out as hi, so callers passing
// count - 1 first check that the count is positive.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A value outside its set is replaced, not rounded to a neighbour: a depth of 120 becomes 50, not
// 100. The fallbacks are 50 for depth, 15 for interval, 960 for width and 0 for the interpolation
// rate.
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const int kWindowWidths[] = {960, 1280, 1600, 1920};
const int kInterpRates[] = {0, 90, 120, 144, 165, 240};

// Relies on launcher_model_init having zeroed the model, since whatever a branch here skips must
// read as off, null or empty. Feature flags are reduced to 0 or 1 on the way in.
void copy_profile(LauncherModel *m, const LauncherProfile *p) {
  lm_copy(m->title, p->title && *p->title ? p->title : "Unknown Game");
  lm_copy(m->region, p->region);
  lm_copy(m->console_name, p->console_name);
  lm_copy(m->sidecar_name, p->sidecar_name && *p->sidecar_name ? p->sidecar_name : "rom.cfg");
  m->widescreen_feature = p->widescreen_feature != 0;
  m->msu1_feature = p->msu1_feature != 0;
  lm_copy(m->msu1_hint, p->msu1_hint);
  lm_copy(m->msu1_patch_path, p->msu1_patch_path);
  m->has_sram = p->sram_path && *p->sram_path;
  lm_copy(m->sram_path, p->sram_path);
  m->solar_feature = p->solar_feature != 0;
  m->integer_scale_feature = p->integer_scale_feature != 0;
  m->hdpack_feature = p->hdpack_feature != 0;
  lm_copy(m->password_path, p->password_path);
  lm_copy(m->password_save_path, p->password_save_path);
  lm_copy(m->password_offset, p->password_offset);
  m->zapper_feature = p->zapper_feature != 0;

  m->disc_identify = p->disc_identify;
  m->sbi_pair = p->sbi_pair;
  m->memcard_inspect = p->memcard_inspect;
  m->bios_verify = p->bios_verify;
  m->media_callback = p->media_callback;
  m->disc_set_callback = p->disc_set_callback;
  m->user_data = p->user_data;
  // Without codegen_ready all of these callbacks stay null and the steps stay off, so the prepare
  // and rebuild starters refuse with their "No ... callback." texts and no toolchain step appears.
  if (p->codegen_ready) {
    m->prepare_plain = p->prepare_plain;
    m->prepare_generate = p->prepare_generate;
    m->rebuild = p->rebuild;
    m->pgo_optimize = p->pgo_optimize;
    m->fmv_timing_optimize = p->fmv_timing_optimize;
    lm_copy(m->generate_label, p->generate_label);
    lm_copy(m->generate_description, p->generate_description);
    lm_copy(m->setup_step_label, p->setup_step_label);
    lm_copy(m->prepare_status_text, p->prepare_status_text);
    lm_copy(m->building_text, p->building_text);
    lm_copy(m->build_complete_text, p->build_complete_text);
    for (int i = 0; i < 2; i++) {
      lm_copy(m->pgo_texts[i], p->pgo_texts[i]);
      lm_copy(m->fmv_timing_texts[i], p->fmv_timing_texts[i]);
    }
    m->prepare_step = p->prepare_step != 0;
    // Follows the same flag as prepare_step; after a failed prepare it makes the job poll reopen
    // setup.
    m->prepare_required = p->prepare_step != 0;
    m->rebuild_step = p->rebuild_step != 0;
    m->rebuild_restarts = p->rebuild_restarts != 0;
    m->toolchain_step = p->toolchain_step != 0;
    m->toolchain_is_ready = p->toolchain_is_ready;
    m->toolchain_ensure = p->toolchain_ensure;
    m->toolchain_update_available = p->toolchain_update_available;
    lm_copy(m->toolchain_hint, p->toolchain_hint);
    m->setup_wizard = p->setup_wizard != 0;
  }

  m->tpak_count = clamp(p->tpak_count, 0, 4);
  m->tpak_inspect = p->tpak_inspect;
  // Labels and count are kept in step: either one missing clears both, so a positive count implies
  // a usable array. Only the pointer is stored, so the host's labels must outlive the model. The
  // other label and hash lists below follow the same pattern.
  m->renderer_labels = p->renderer_label_count > 0 ? p->renderer_labels : nullptr;
  m->renderer_label_count = m->renderer_labels ? p->renderer_label_count : 0;
  m->mouse_feature = p->mouse_feature != 0;
  m->gyro_feature = p->gyro_feature != 0;
  m->scaling_filter_feature = p->scaling_filter_feature != 0;
  m->affine_filter_feature = p->affine_filter_feature != 0;
  m->frame_blend_feature = p->frame_blend_feature != 0;
  m->run_ahead_feature = p->run_ahead_feature != 0;
  m->shader_feature = p->shader_feature != 0;
  // Netplay needs both the feature flag and a provider; with either missing, a pending lobby join
  // is dropped as well.
  m->netplay_enabled = p->netplay_feature && p->netplay;
  m->netplay = m->netplay_enabled ? p->netplay : nullptr;
  m->netplay_join_pending = m->netplay_enabled && p->netplay_join_lobby;
  m->mods = p->mod_provider;
  m->achievements = p->achievements;

  m->rom_patch_feature = p->rom_patch_feature != 0;
  lm_copy(m->rom_patch_cache_dir, p->rom_patch_texts[0]);
  lm_copy(m->rom_patch_expected_sha1, p->rom_patch_texts[1]);
  lm_copy(m->rom_patch_label, p->rom_patch_label);

  m->view_mode_labels = p->view_mode_count > 0 ? p->view_mode_labels : nullptr;
  m->view_mode_count = m->view_mode_labels ? p->view_mode_count : 0;
  m->adaptive_view_feature = p->adaptive_view_feature != 0;
  m->display_layout_labels = p->display_layout_count > 0 ? p->display_layout_labels : nullptr;
  m->display_layout_count = m->display_layout_labels ? p->display_layout_count : 0;
  m->stylus_feature = p->stylus_feature != 0;
  m->assist_feature = p->assist_feature != 0;
  m->assist_count = clamp(p->assist_count, 0, kLauncherAssistSlots);
  m->default_players = p->default_players < 1 ? 2 : p->default_players;
  // Zero means the host gave no limit and becomes 2, while a negative limit becomes 1.
  m->players_cap = p->max_players == 0 ? 2 : clamp(p->max_players, 1, kLauncherMaxPlayers);
  // The larger of the two wins, so the default count always fits: a default of 4 with a cap of 2
  // gives max_players 4 while players_cap stays 2. choose_system may later lower players_cap, but
  // not this.
  m->max_players = m->default_players > m->players_cap ? m->default_players : m->players_cap;
  m->crc32 = p->crc32;
  m->crc32_check = p->crc32_check != 0;
  m->sha256_list = p->sha256_count ? p->sha256_list : nullptr;
  m->sha256_count = m->sha256_list ? p->sha256_count : 0;
  m->sha1_list = p->sha1_count ? p->sha1_list : nullptr;
  m->sha1_count = m->sha1_list ? p->sha1_count : 0;
  m->pad_mode_feature = p->pad_mode_feature != 0;
  m->pad_mode_table = p->pad_mode_table != 0;
  m->per_player_pad_mode = p->per_player_pad_mode != 0;
  m->default_pad_mode = clamp(p->default_pad_mode, 0, 2);
  // Keeps bits 1 and 2, which stand for view modes 1 and 2 in clamp_settings. Mode 0 has no bit
  // because it is always allowed.
  m->aspect_mask = p->aspect_mask & 6;
  m->window_size_feature = p->window_size_feature != 0;
  m->renderer_feature = p->renderer_feature != 0;
  m->supersampling_feature = p->supersampling_feature != 0;
  m->setup_flag_a = p->setup_flag_a != 0;
  m->texture_filter_feature = p->texture_filter_feature != 0;
  m->fmv_filter_feature = p->fmv_filter_feature != 0;
  m->screen_kind_feature = p->screen_kind_feature != 0;
  m->interp_feature = p->interp_feature != 0;
  m->mouse_switch = p->mouse_feature != 0;
  m->rewind_feature = p->rewind_feature != 0;
  m->vsync_feature = p->vsync_feature != 0;
  m->integer_switch = p->integer_scale_feature != 0;
  m->hdpack_switch = p->hdpack_feature != 0;
  m->solar_switch = p->solar_feature != 0;
  m->bios_feature = p->bios_feature != 0;
  m->deadzone_pct_feature = p->deadzone_pct_feature != 0;
  lm_copy(m->media_noun, p->media_noun && *p->media_noun ? p->media_noun : "ROM");
  m->language_labels = p->language_count > 0 ? p->language_labels : nullptr;
  m->language_count = m->language_labels ? p->language_count : 0;
}

// Must run after copy_profile and choose_system, since several ranges depend on the profile's
// label counts and on the chosen system.
void clamp_settings(LauncherModel *m) {
  LauncherSettings *s = &m->settings;
  // Values every page shows as a plain number or index: a block from a
  // hand-edited configuration is brought back into range here too.
  // The host keeps scales up to 255; the stepper's 1..6 applies only when
  // the player steps it.
  s->window_scale = clamp(s->window_scale, 1, 255);
  s->fullscreen = clamp(s->fullscreen, 0, 2);
  s->volume = clamp(s->volume, 0, 100);
  for (int i = 0; i < kLauncherMaxPlayers; i++) {
    s->player_source[i] = clamp(s->player_source[i], 0, 2);
    s->deadzone[i] = clamp(s->deadzone[i], 0, 100);
  }
  // Host labels decide the range when there are any; otherwise the aspect mask does. With neither,
  // the stored mode is left as it is.
  if (m->view_mode_count > 0) {
    s->view_mode = clamp(s->view_mode, 0, m->view_mode_count - 1);
  } else if (m->aspect_mask) {
    int v = s->view_mode < 1 ? 0 : s->view_mode > 2 ? 2 : s->view_mode;
    // A mode missing from the mask falls back to 1 if that is offered, else to 0. With mask 2 a
    // stored 2 becomes 1; with mask 4 a stored 1 becomes 0.
    if (v && !(m->aspect_mask & (1 << v))) v = (m->aspect_mask & 2) && v != 1 ? 1 : 0;
    s->view_mode = v;
  }
  s->display_layout = m->display_layout_count > 0 ? clamp(s->display_layout, 0, m->display_layout_count - 1) : 0;
  if (!in_set(s->window_width, kWindowWidths)) s->window_width = 960;
  s->supersampling = s->supersampling == 0 ? 1 : clamp(s->supersampling, 1, 4);
  // A system that names no screen kinds is given four, so kinds - 1 is never negative.
  int kinds = m->system && m->system->screen_kind_count > 0 ? m->system->screen_kind_count : 4;
  s->screen_kind = clamp(s->screen_kind, 0, kinds - 1);
  s->texture_filter = s->texture_filter != 0;
  if (s->fmv_filter < 1 || s->fmv_filter > 4) s->fmv_filter = 4;
  if (m->renderer_label_count > 0) {
    // A valid index is kept. Otherwise the first label containing "OpenGL" is chosen, and index 0
    // when none does. Null labels are skipped, as strstr must not get one.
    if (s->renderer < 0 || s->renderer >= m->renderer_label_count) {
      s->renderer = 0;
      for (int i = 0; i < m->renderer_label_count; i++)
        if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
          s->renderer = i;
          break;
        }
    }
  } else {
    s->renderer = clamp(s->renderer, 0, 1);
  }
  if (!in_set(s->interp_fps, kInterpRates)) s->interp_fps = 0;
  if (s->vsync < 1 || s->vsync > 3) s->vsync = 1;
  s->language = m->language_count > 0 ? clamp(s->language, 0, m->language_count - 1) : 0;
  if (m->deadzone_pct_feature) {
    int d = clamp(s->deadzone[0], 0, 50);
    // Rounds down to steps of five and gives the first two players the same value, taken from
    // player 0: 37 becomes 35 for both.
    s->deadzone[0] = s->deadzone[1] = d - d % 5;
  }
  if (m->mouse_feature) {
    // Written as a negated comparison so that NaN is caught along with zero and negatives. Such a
    // sensitivity means the mouse was never set up, so the source, the switch and the bindings get
    // their defaults together with it.
    if (!(s->mouse_sensitivity > 0.0f)) {
      s->player_source[0] = 1;
      s->mouse_enabled = 1;
      s->mouse_sensitivity = 0.06f;
      s->mouse_bind[0] = -1, s->mouse_bind[1] = 0, s->mouse_bind[2] = 1;
    } else {
      s->mouse_sensitivity = s->mouse_sensitivity < 0.01f ? 0.01f : s->mouse_sensitivity > 0.5f ? 0.5f
                                                                                               : s->mouse_sensitivity;
    }
  }
  if (m->gyro_feature) {
    // The same negated test: zero, negatives and NaN become 1.0, while a positive value is only
    // held between 0.25 and 4.0.
    if (!(s->gyro_sensitivity > 0.0f)) s->gyro_sensitivity = 1.0f;
    else s->gyro_sensitivity = s->gyro_sensitivity < 0.25f ? 0.25f : s->gyro_sensitivity > 4.0f ? 4.0f
                                                                                               : s->gyro_sensitivity;
  }
  // Zero counts as unset and becomes 8, whereas a negative value is clamped to 1.
  if (m->system && m->system->ws_cells_feature) s->ws_cells = s->ws_cells == 0 ? 8 : clamp(s->ws_cells, 1, 16);
}

// The console name decides; the profile's switches are consulted only when no system matches it. p
// may be null, which leads to the SNES profile.
void choose_system(LauncherModel *m, const LauncherProfile *p) {
  m->system = launcher_system_by_name(m->console_name);
  if (!m->system) {
    // An unnamed console with disc-console switches is the PlayStation.
    bool disc_like = p && (p->pad_mode_feature || p->bios_feature || p->fmv_filter_feature ||
                           p->screen_kind_feature || p->supersampling_feature);
    m->system = disc_like ? &kSystemProfilePsx : &kSystemProfileSnes;
  }
  // The host's cap can only be narrowed by the system, never widened, and at least one player
  // remains.
  int cap = m->players_cap < m->system->max_players ? m->players_cap : m->system->max_players;
  m->players_cap = cap < 1 ? 1 : cap;
}

void apply_pad_modes(LauncherModel *m) {
  LauncherSettings *s = &m->settings;
  if (!m->pad_mode_feature) return;
  // Without a table the player has no choice of mode, so stored values are overwritten with the
  // host's default for each player.
  if (!m->pad_mode_table) {
    for (int i = 0; i < kLauncherMaxPlayers; i++) s->pad_mode[i] = m->default_pad_mode;
    return;
  }
  const SystemProfile *sys = m->system;
  for (int i = 0; i < kLauncherMaxPlayers; i++) {
    if (sys && sys->pad_modes && sys->pad_mode_entries > 0) {
      bool found = false;
      for (int k = 0; k < sys->pad_mode_entries; k++) found |= sys->pad_modes[k].mode == s->pad_mode[i];
      // A mode the system does not list is replaced by its first entry, so the order of pad_modes
      // matters.
      if (!found) s->pad_mode[i] = sys->pad_modes[0].mode;
    } else {
      if (s->pad_mode[i] == 0) s->pad_mode[i] = 1;
      // Comes after the zero check, so a player whose source is 1 ends up with mode 2 whatever was
      // stored.
      if (s->player_source[i] == 1) s->pad_mode[i] = 2;
    }
  }
}

// Step 13: the argument when it opens, else the first sidecar that names a
// readable file, else the argument as given. A path too long for the
// model is refused, never cut; 1 when one was.
int choose_start_rom(LauncherModel *m, const char *rom_path) {
  char chosen[kLauncherPathSize] = "";
  int refused = !lm_fits(chosen, rom_path);
  if (!refused && rom_path && lm_regular_file(rom_path, nullptr)) {
    lm_copy(chosen, rom_path);
  } else {
    const char *sidecar = m->sidecar_name;
    // The profile's own sidecar is tried first. It may itself be called "rom.cfg" or "disc.cfg",
    // so a name equal to an earlier one is skipped instead of being read twice.
    const char *names[3] = {sidecar, "rom.cfg", "disc.cfg"};
    for (int i = 0; i < 3 && !chosen[0]; i++) {
      bool repeat = false;
      for (int k = 0; k < i; k++) repeat |= lm_same_sidecar_name(names[k], names[i]);
      int too_long = 0;
      // A failed lookup may leave text behind. Emptying the buffer lets the loop go on to the next
      // name.
      if (!repeat && !lm_try_cached_rom_name(names[i], chosen, &too_long)) chosen[0] = 0;
      // An over-long path in one sidecar is remembered even if a later sidecar supplies a ROM, so
      // the player still gets the message.
      refused |= too_long;
    }
    // An argument that cannot be opened is still shown if nothing better was found; a null
    // argument counts as empty and leaves no ROM.
    if (!chosen[0] && lm_fits(chosen, rom_path)) lm_copy(chosen, rom_path);
  }
  launcher_model_set_rom(m, chosen);
  return refused;
}

}  // namespace

// The order of the steps below matters: profile first, then the settings, then the system choice
// and the clamping that depends on it, then the ROM, and last the setup decision, which needs the
// ROM and BIOS state.
void launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherProfile *p,
                         const char *rom_path) {
  if (!m) return;
  // Wipes the old contents before any argument is read, so settings and the profile's data must
  // not live inside *m.
  memset(m, 0, sizeof(*m));
  if (!p) {
    m->players_cap = 2;
    m->default_players = 2;
    m->max_players = 2;
    lm_copy(m->media_noun, "ROM");
    lm_copy(m->title, "Unknown Game");
    lm_copy(m->sidecar_name, "rom.cfg");
  } else {
    copy_profile(m, p);
  }

  // Disc set: the leading entries with a default path.
  if (p && p->discs && p->disc_count > 0) {
    // Stops at the first entry without a path: with paths for discs 1, 2 and 4 only, the set has
    // two discs. The host's array is referenced, not copied.
    int n = 0;
    while (n < p->disc_count && n < kLauncherMaxDiscs && p->discs[n].default_path && p->discs[n].default_path[0]) n++;
    if (n) m->discs = p->discs, m->disc_count = n;
  }

  LauncherSettings *s = &m->settings;
  m->disc_selected = -1;
  if (settings) {
    *s = *settings;
    // disc_number counts from 1 and disc_selected from 0, so disc 2 gives index 1. An unset 0
    // selects the first disc, and a number past the end selects the last.
    if (m->disc_count) m->disc_selected = clamp(s->disc_number - 1, 0, m->disc_count - 1);
    if (!in_set(s->rewind_depth, kRewindDepths)) s->rewind_depth = 50;
    if (!in_set(s->rewind_interval, kRewindIntervals)) s->rewind_interval = 15;
    if (!m->rom_patch_feature) {
      s->rom_patch_enabled = 0;
      s->rom_patch_path[0] = 0;
    } else {
      // Terminated before its first character is tested; a patch counts as enabled only when it
      // also has a path.
      s->rom_patch_path[sizeof(s->rom_patch_path) - 1] = 0;
      s->rom_patch_enabled = s->rom_patch_enabled && s->rom_patch_path[0];
    }
    // These are cleared at every start, so values from an earlier session are not carried over.
    s->rom_patch_source[0] = s->rom_patch_sha1[0] = s->rom_patch_crc[0] = 0;
    // The default count is also the minimum. With a default of 2 and a maximum of 4, a stored 1
    // becomes 2, 3 stays and 9 becomes 4.
    if (s->players < 1) s->players = m->default_players;
    else if (s->players >= m->default_players) s->players = s->players > m->max_players ? m->max_players : s->players;
    else s->players = m->default_players;
    // Texts carried in from outside are terminated where their arrays end.
    s->msu1_dir[sizeof(s->msu1_dir) - 1] = s->bios_path[sizeof(s->bios_path) - 1] = 0;
    s->hdpack_dir[sizeof(s->hdpack_dir) - 1] = s->shader_path[sizeof(s->shader_path) - 1] = 0;
    s->audio_device[sizeof(s->audio_device) - 1] = s->netplay_name[sizeof(s->netplay_name) - 1] = 0;
    for (auto &t : s->memcard_path) t[sizeof(t) - 1] = 0;
  } else {
    // The other settings remain zero here, and clamp_settings later turns those zeros into usable
    // values where zero is out of range.
    s->rewind_depth = 50;
    s->rewind_interval = 15;
  }

  // Assist bindings.
  if (p && p->assist_default_keys && p->assist_default_pads) {
    // The copy size comes from the model's arrays, so the host's arrays must be at least that
    // large whatever assist_count says.
    memcpy(m->assist_default_key, p->assist_default_keys, sizeof(m->assist_default_key));
    memcpy(m->assist_default_pad, p->assist_default_pads, sizeof(m->assist_default_pad));
    for (int i = 0; i < m->assist_count; i++) {
      // Zero means unbound here, so a binding the player has set is kept and only the gaps are
      // filled.
      if (!s->assist_key[i]) s->assist_key[i] = m->assist_default_key[i];
      if (!s->assist_pad[i]) s->assist_pad[i] = m->assist_default_pad[i];
    }
  } else {
    // With no defaults from the host, the bindings the player arrived with become what a reset
    // returns to.
    memcpy(m->assist_default_key, s->assist_key, sizeof(m->assist_default_key));
    memcpy(m->assist_default_pad, s->assist_pad, sizeof(m->assist_default_pad));
  }

  // Flags.
  if (m->scaling_filter_feature) {
    s->linear_filter = s->linear_filter != 0;
    // Linear filtering and sharp scaling exclude each other; linear wins when both are stored.
    if (s->linear_filter) s->sharp_scaling = 0;
  }
  if (m->frame_blend_feature) s->frame_blend = s->frame_blend != 0;
  if (m->run_ahead_feature) s->run_ahead = clamp(s->run_ahead, 0, 4);
  memset(s->netplay_block, 0, sizeof(s->netplay_block));
  lm_copy(m->netplay_name, s->netplay_name);
  // Built from the name just copied, so that copy must come first; snprintf cuts a result that is
  // too long.
  snprintf(m->lobby_name, sizeof(m->lobby_name), "%s's Lobby", m->netplay_name);
  lm_copy(m->lobby_port, "7777");
  lm_copy(m->lobby_detect, "Detecting...");
  lm_copy(m->lobby_address, "127.0.0.1");
  lm_copy(m->lobby_address_port, "7777");
  m->netplay_counters[0] = 6, m->netplay_counters[1] = 10;
  // A lobby needs at least two seats, so a single player still gets 2; the upper limit is 8.
  m->netplay_seats = clamp(s->players <= 1 ? 2 : s->players, 2, 8);

  // Defaults.
  if (p && p->defaults) {
    m->defaults = *p->defaults;
    m->has_defaults = 1;
  }
  if (!m->adaptive_view_feature) s->adaptive_view = 0;
  // Only a negative value means off: -1 becomes 0, while 0 and anything above become 1. A zeroed
  // settings block therefore starts with both cards enabled.
  for (int i = 0; i < 2; i++) s->memcard_enabled[i] = s->memcard_enabled[i] >= 0 ? 1 : 0;

  // The system is chosen first because both calls after it read m->system.
  choose_system(m, p);
  apply_pad_modes(m);
  clamp_settings(m);

  // Kept in a local because the job texts are cleared further down; the message is written after
  // that.
  int start_rom_refused = choose_start_rom(m, rom_path);

  // View, dialogs and job.
  m->view = 0;
  m->outcome = 0;
  m->config_player = 0;
  // Assumed ready until the toolchain check below finds otherwise, so a host without that step is
  // not held up by it.
  m->toolchain_done = 1;
  m->toolchain_ready = 1;
  m->job_pulse = 0.0f;
  m->job_progress = -1.0f;
  m->job_status[0] = m->job_error[0] = 0;
  if (start_rom_refused) lm_copy(m->job_error, kLauncherPathTooLong);
  // Set only when the refusal left no ROM at all, not when a sidecar supplied another one.
  m->rom_path_refused = start_rom_refused && !m->rom_path[0];

  if (!p || !p->toolchain_step) {
    m->toolchain_step = 0;
    m->toolchain_is_ready = nullptr;
    m->toolchain_ensure = nullptr;
    m->toolchain_update_available = nullptr;
  }
  // Has to come before the setup decision, which reads bios_ok and bios_needs_regen.
  launcher_model_refresh_bios_status(m);

  if (m->setup_wizard) {
    bool rom_missing = !m->rom_present || strcmp(m->rom_size_label, "--") == 0;
    // A BIOS that merely needs regenerated sources does not count as missing and does not open
    // setup by itself.
    bool bios_missing = m->bios_feature && !m->bios_ok && !m->bios_needs_regen;
    m->setup_active = (p && p->force_setup) || rom_missing || bios_missing;
  }
  if (m->toolchain_step) {
    // The host's update check is made only for a toolchain that is ready; one that is missing gets
    // the install hint as its status instead.
    if (m->toolchain_is_ready && m->toolchain_is_ready(m->user_data)) {
      m->toolchain_ready = 1;
      if (m->toolchain_update_available)
        m->toolchain_update = m->toolchain_update_available(m->user_data, m->toolchain_version,
                                                            sizeof(m->toolchain_version), m->toolchain_latest,
                                                            sizeof(m->toolchain_latest)) != 0;
    } else {
      m->toolchain_ready = 0;
      lm_copy(m->job_status, m->toolchain_hint);
    }
    // Outside setup the step counts as done whatever the toolchain's state. Inside it, the tools
    // must be ready with no unanswered update, so setup_active has to be settled first.
    m->toolchain_done =
        !m->setup_active || (m->toolchain_ready && (!m->toolchain_update || m->toolchain_update_skipped));
  }

  lm_extras_init(m, p);
  np_init(m, m->netplay_name);
  // Set after np_init, so that call cannot overwrite it.
  m->np.linked_consoles = p && p->netplay_linked_consoles ? 1 : 0;

  // Binding labels.
  int buttons = m->system ? (m->system->button_count < kLauncherMaxButtons ? m->system->button_count
                                                                          : kLauncherMaxButtons)
                          : 12;
  // The first twelve buttons take their labels from kP1Defaults; the index test keeps systems with
  // more buttons from reading beyond those twelve.
  for (int i = 0; i < buttons; i++) lm_copy(m->bind_label[i], i < 12 ? kP1Defaults[i] : "(unbound)");
  lm_init_pages(m, p);
}

void launcher_model_commit(const LauncherModel *m, LauncherSettings *out) {
  // With either pointer null, out is left untouched; otherwise the whole block is handed back,
  // including the values that init normalised.
  if (!m || !out) return;
  *out = m->settings;
}
