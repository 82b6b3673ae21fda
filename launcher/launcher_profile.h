// The records host and launcher share: what the host tells the launcher
// (`LauncherProfile`: the game, the launcher features it offers, the
// callbacks that do console-specific work), the editable settings block
// (`LauncherSettings`, copied in whole and taken back whole), the static
// console table (`SystemProfile`) and the single background job record.
//
// Every record is plain and fixed-size, with no heap members. Text inside a
// record is a fixed array, always terminated; a text pointer in the profile
// is borrowed and must outlive the launcher call. "Flag" means an int used
// as 0/1. A host fills only what its game uses and leaves the rest zero.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ModLauncherProvider;
// The host's achievement entries for the launcher; a NULL slot is skipped.
struct LauncherAchievementsApi {
  int (*get_enabled)(void);
  void (*set_enabled)(int enabled);
  void *(*login)(const char *user, const char *password);  // the result is not used
  void (*logout)(void);
  int (*logged_in)(void);
  void (*status)(char *buffer, size_t size);
  void (*game_status)(char *buffer, size_t size);
};
struct ZoveveLauncherCNetplayCallbacks;
struct SystemProfile;

enum { kLauncherMaxPlayers = 8, kLauncherMaxDiscs = 8, kLauncherMaxButtons = 24, kLauncherAssistSlots = 8 };

// ---------------------------------------------------------------------------
// Settings block

struct LauncherSettings {
  int32_t output_method;  // 2 = OpenGL (forced when a shader preset is set)
  int32_t window_scale;   // 1..6
  int32_t fullscreen;     // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect;  // host's own; the launcher core leaves it alone
  int32_t linear_filter;  // 0/1
  int32_t widescreen;     // 0/1
  int32_t audio_enabled;  // host's own; the launcher core leaves it alone
  int32_t host_reserved0;
  int32_t audio_rate;  // Hz: 32000, 44100, 48000, 32040
  int32_t volume;      // 0..100
  int32_t player_source[kLauncherMaxPlayers];  // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[kLauncherMaxPlayers];       // percent 0..100
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[kLauncherMaxPlayers];
  int32_t view_mode;     // view/aspect index
  int32_t window_width;  // 960, 1280, 1600, 1920
  int32_t renderer;      // index into the renderer labels
  int32_t supersampling;  // 1..4
  int32_t anti_aliasing;  // 0, 2, 4, 8
  int32_t texture_filter;  // 0 nearest, 1 bilinear
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;  // 0 (display refresh), 90, 120, 144, 165, 240
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];  // below 0 reads as off
  char audio_device[128];      // "" = system default
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_enabled[4];
  int32_t mouse_enabled;
  float mouse_sensitivity;  // 0.01..0.5
  int32_t mouse_invert_x, mouse_invert_y;
  int32_t mouse_bind[3];  // bound code or -1
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;  // widescreen extension in cells, 1..16
  int32_t adaptive_view;
  char netplay_name[64];
  uint8_t netplay_block[256];  // the front end's netplay settings; init clears it
  char pad_guid[kLauncherMaxPlayers][40];
  float gyro_sensitivity;  // 0.25..4
  int32_t sharp_scaling;
  int32_t affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_live;
  int32_t solar_manual_step;  // 0..8
  int32_t solar_full_sun;     // 300..1200
  int32_t display_layout;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t key_bind[kLauncherMaxPlayers][kLauncherMaxButtons];
  int32_t pad_bind[kLauncherMaxPlayers][kLauncherMaxButtons];
  int32_t players;
  int32_t assist_key[kLauncherAssistSlots];
  int32_t assist_pad[kLauncherAssistSlots];
  int32_t rewind_depth;     // 50, 100, 150, 200
  int32_t rewind_interval;  // 1, 4, 8, 12, 15, 30
  int32_t host_reserved1[4];
  char shader_path[512];  // GLSL shader preset
  int32_t fmv_filter;     // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
  int32_t vsync;          // 1 on, 2 off, 3 adaptive
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source[512];  // the unpatched ROM the patch was last applied to
  char rom_patch_sha1[41];     // SHA-1 of the patched result, lower-case hex
  char rom_patch_crc[9];       // CRC-32 of the patched result, "%08x"
  int32_t rewind_enabled;
  int32_t disc_number;     // 1-based
  int32_t virtual_stylus;  // 1 on, -1 off
  int32_t frame_blend;
  int32_t run_ahead;  // frames 0..4
  int32_t assist_enabled;      // 0/1
  int32_t fast_forward_speed;  // times the console's rate while fast-forward runs
};

// ---------------------------------------------------------------------------
// Host callbacks. Each takes the profile's `user_data` first.

// What a disc-identification callback fills.
struct LauncherDiscInfo {
  char serial[16];
  char region[8];
  int32_t accepted;  // 0 unknown, 3 rejected, any other value accepted
  int32_t identified;
  int32_t extra[2];
  char title[65];
  char detail[160];
  int32_t flags;
};

// What the host's BIOS verifier fills.
struct LauncherBiosVerdict {
  int32_t verified;
  int32_t unknown;
  char message[160];
  int32_t needs_regen;  // recognised, but must be compiled into the program
};

struct LauncherDiscEntry {
  int32_t number;  // 0 means index + 1
  const char *label;  // "Disc %d" when absent
  const char *default_path;
};

typedef void (*LauncherProgressFn)(void *job, const char *text, float fraction);

typedef int (*LauncherDiscIdentifyFn)(void *user, const char *path, LauncherDiscInfo *info,
                                      const SystemProfile *system);
typedef int (*LauncherSbiPairFn)(void *user, const char *media_path, const char *sbi_path, char *out_path,
                                 size_t out_size, char *error, size_t error_size);
typedef int (*LauncherBiosVerifyFn)(void *user, const char *path, LauncherBiosVerdict *verdict);
typedef void (*LauncherMediaFn)(void *user, const char *rom_path, const char *bios_path);
typedef void (*LauncherDiscSetFn)(void *user, const char *const *paths, int count, const char *bios_path);
// Reads the card image at path: non-zero when it is a valid card, with its
// used-block mask (bit n = block n + 1) in *used_mask. A result with bit 1
// set (2 or 3) flags the card, which adds 0x4000 to the mask.
typedef int (*LauncherMemcardInspectFn)(void *user, const char *path, uint16_t *used_mask);
// Fills `info` (info_size bytes, a LauncherTpakInfo) for the Game Boy
// cartridge at rom_path with its battery save (NULL: the runtime's choice).
typedef int (*LauncherTpakInspectFn)(void *user, const char *rom_path, const char *save_path, void *info,
                                     size_t info_size);
typedef int (*LauncherPreparePlainFn)(void *user, const char *input, char *output, size_t output_size, char *error,
                                      size_t error_size);
typedef int (*LauncherJobFn)(void *user, const char *input, char *output, size_t output_size, char *error,
                             size_t error_size, LauncherProgressFn progress, void *job);
typedef int (*LauncherToolchainReadyFn)(void *user);
typedef int (*LauncherToolchainEnsureFn)(void *user, int mode, const char *zip_path, char *error, size_t error_size,
                                         LauncherProgressFn progress, void *job);
typedef int (*LauncherToolchainUpdateFn)(void *user, char *current, size_t current_size, char *latest,
                                         size_t latest_size);

// ---------------------------------------------------------------------------
// Profile

struct LauncherProfile {
  // Identity texts.
  const char *title;   // "Unknown Game" when absent
  const char *region;  // "" when absent
  // ROM identity (of the image without a copier header).
  uint32_t crc32;
  int32_t crc32_check;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char *const *sha1_list;  // 40 hex digits each, either case
  uint64_t sha1_count;
  int32_t widescreen_feature;
  int32_t max_players;  // 0 means 2, else clamped 1..8
  int32_t msu1_feature;
  const char *msu1_hint;
  const char *msu1_patch_path;  // IPS that turns the chosen ROM into its MSU-1 version
  const char *sram_path;
  const char *console_name;  // selects the SystemProfile
  const char *console_subtitle;  // NULL in this host
  // Feature switches (model flags).
  int32_t pad_mode_feature;
  int32_t pad_mode_table;
  int32_t default_pad_mode;  // 0..2
  int32_t per_player_pad_mode;
  int32_t aspect_mask;  // bit 1 = 16:9, bit 2 = 21:9
  int32_t window_size_feature;
  int32_t renderer_feature;
  int32_t supersampling_feature;
  int32_t texture_filter_feature;
  int32_t fmv_filter_feature;
  int32_t screen_kind_feature;
  int32_t interp_feature;
  int32_t rewind_feature;
  int32_t vsync_feature;
  int32_t bios_feature;
  int32_t deadzone_pct_feature;
  // Media and presentation.
  const char *media_noun;  // "ROM" or "Disc"
  const char *const *language_labels;
  int32_t language_count;
  LauncherDiscIdentifyFn disc_identify;
  LauncherMemcardInspectFn memcard_inspect;
  const char *const *view_mode_labels;
  int32_t view_mode_count;
  int32_t adaptive_view_labels;
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  const char *renderer_texts[2];
  int32_t tpak_count;  // clamped 0..4
  LauncherTpakInspectFn tpak_inspect;
  int32_t mouse_feature;
  int32_t setup_flag_a;
  int32_t integer_scale_feature;
  int32_t hdpack_feature;
  const char *password_path;
  const char *password_save_path;
  const char *password_offset;
  int32_t zapper_feature;
  int32_t solar_feature;
  int32_t adaptive_view_feature;
  int32_t netplay_feature;
  const ZoveveLauncherCNetplayCallbacks *netplay;  // netplay is on only with both
  int32_t netplay_join_lobby;
  int32_t force_setup;
  LauncherBiosVerifyFn bios_verify;
  // Setup and build (the codegen host's wiring).
  LauncherPreparePlainFn prepare_plain;
  const char *generate_label;
  const char *generate_description;
  const char *sidecar_name;  // "rom.cfg" when empty
  LauncherMediaFn media_callback;
  void *user_data;
  const ModLauncherProvider *mod_provider;
  int32_t gyro_feature;
  int32_t scaling_filter_feature;
  int32_t affine_filter_feature;
  const char *const *display_layout_labels;
  int32_t display_layout_count;
  int32_t prepare_step;
  const char *setup_step_label;
  const char *prepare_status_text;
  const char *toolchain_hint;
  LauncherJobFn prepare_generate;
  LauncherJobFn rebuild;
  int32_t rebuild_step;
  int32_t rebuild_restarts;
  const char *building_text;
  const char *build_complete_text;
  LauncherJobFn pgo_optimize;
  const char *pgo_texts[2];  // title, status
  LauncherJobFn fmv_timing_optimize;
  const char *fmv_timing_texts[2];
  int32_t toolchain_step;
  int32_t setup_wizard;
  LauncherToolchainReadyFn toolchain_is_ready;
  LauncherToolchainEnsureFn toolchain_ensure;
  int32_t frame_blend_filter_switches[4];
  int32_t codegen_ready;  // the codegen host found the project
  LauncherToolchainUpdateFn toolchain_update_available;
  // Tail.
  const char *view_mode_texts[2];  // title and description of the view-mode row
  const LauncherSettings *defaults;  // used to restore defaults
  const char *stylus_texts[2];
  int32_t assist_feature;
  const char *const *assist_labels;
  int32_t assist_count;  // clamped 0..8
  const char *assist_texts[2];
  const char *layout_texts[2];
  const int32_t *assist_default_keys;  // 8 ints
  const int32_t *assist_default_pads;  // 8 ints
  int32_t shader_feature;
  int32_t default_players;  // below 1 means 2
  int32_t max_players_cap;
  int32_t rom_patch_feature;
  // The patched-ROM cache folder and the expected SHA-1 of the patched ROM
  // (40 lower-case hex digits, optional).
  const char *rom_patch_texts[2];
  const char *rom_patch_label;
  const LauncherDiscEntry *discs;
  int32_t disc_count;
  LauncherDiscSetFn disc_set_callback;
  LauncherSbiPairFn sbi_pair;
  int32_t stylus_feature;
  int32_t frame_blend_feature;
  int32_t run_ahead_feature;
  const LauncherAchievementsApi *achievements;
  // What the launcher window needs beyond the model: the palette key of the
  // console (NULL: the default palette), the window icon, the two files the
  // binding stores edit, the game card's box art and the credits page.
  const char *system_code;
  const char *icon_path;
  const char *config_ini_path;
  const char *keybinds_path;
  const char *box_art_path;
  const char *credits_text;
  // The game password's texts and the size of the save file holding its
  // record (0: 2048 bytes).
  const char *password_label;
  const char *password_title;
  int32_t password_save_size;
  // What the settings pages offer beyond the rows above: the audio devices
  // the host can open by name, the high-quality SPU switch, a console whose
  // audio rate is fixed, the dashboard's online-name panel with its note, and
  // the assist page's fast-forward range, binding table and wording. The
  // aspect row takes its label and tooltip from view_mode_texts; the flag
  // marks it experimental.
  const char *const *audio_devices;
  int32_t audio_device_count;
  int32_t spu_hq_feature;
  int32_t audio_rate_fixed;
  int32_t identity_feature;
  const char *identity_note;
  int32_t fast_forward_min, fast_forward_max;
  int32_t assist_bindings_feature;
  int32_t assist_controls_wording;  // "ASSIST CONTROLS" rather than "HOST SHORTCUTS"
  int32_t aspect_experimental;
  int32_t antialiasing_feature, skip_fmv_feature, perspective_feature;
  // Why there is no mod provider, said in the Mods view ("" or NULL: a
  // general line).
  const char *mods_unavailable;
  // The console can link two machines in one netplay lobby (two players
  // each); 0 in profiles without the link.
  int32_t netplay_linked_consoles;
};

// ---------------------------------------------------------------------------
// Console table

struct SystemButton {
  const char *name;
  int32_t index;
};

struct SystemPadMode {
  int32_t mode;
  int32_t bound_buttons;
};

struct SystemProfile {
  const char *id;          // "psx", "snes", "n64", ...
  const char *name;        // console name matched by init
  const char *theme_code;  // palette key or NULL
  const char *media_noun;
  const SystemButton *buttons;
  int32_t button_count;  // at most 24
  const char *pad_images[3];  // plain, analog, digital
  int32_t max_players;
  int32_t pad_mode_count;
  const SystemPadMode *pad_modes;
  int32_t pad_mode_entries;
  const int32_t *gamepad_bind_order;
  int32_t multitap_option;
  int32_t analog_option;
  int32_t ws_cells_feature;
  int32_t is_disc;
  LauncherDiscIdentifyFn identify;
  int32_t feature_mask;
  const char *const *dashboard_panels;  // NULL-terminated panel id lists
  const char *const *settings_panels;
  const char *const *controller_panels;
  const char *const *screen_kinds;
  int32_t screen_kind_count;
  const char *const *file_patterns;
  int32_t file_pattern_count;
  const char *file_dialog_label;
  const char *renderer_labels[2];
  const char *brand_image;
  // The binding editor's layout: a grid of rows x columns listing button
  // indexes row by row (NULL: columns as the width allows), key slots per
  // button (0 counts as 1) and the hotkeys offered (0: the first eleven).
  const int32_t *layout_grid;
  int32_t layout_rows, layout_cols;
  int32_t binding_slots;
  uint32_t hotkey_mask;
};

extern const SystemProfile kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64, kSystemProfileGenesis,
    kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc, kSystemProfileGb, kSystemProfileNds,
    kSystemProfile_smsgg, kSystemProfile_vb;

// The record whose console name matches (whole string, any case); NULL for
// NULL, "" or an unknown name.
const SystemProfile *launcher_system_by_name(const char *console_name);

extern const char *const kP1Defaults[12];
extern const char *const kButtonNames[12];
extern const char *const kHotkeyNames[20];
extern const char *const kViewNames[8];
extern const char *const kScreenKindNames[4];
// The table entry for an index, "?" outside the table.
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
const char *launcher_view_name(int index);

// ---------------------------------------------------------------------------
// Background job record

struct LauncherModel;

struct PrepJob {
  LauncherModel *model;
  char input[512];
  char output[512];  // result path, or "ok" after a toolchain job
  char error[256];
  char progress_text[256];
  char toolchain_zip[512];  // "" = download
  float progress;           // -1 = indeterminate
  int32_t kind;  // 0 prepare/generate, 1 rebuild, 2 toolchain, 3 FMV optimisation, 4 FMV timing
  int32_t toolchain_mode;  // 1 install, 2 update
  int32_t ok;
  int32_t done;
  int32_t progress_updated;
};
