// The mod runtime's plain entry points. Code features are compiled into the
// program; a mod package only switches them on. Game code registers named
// activation functions here (mostly from static initialisers, before main);
// activation then runs those the committed plan names, and they register the
// per-frame, input and APU-write hooks the machine and the runtime call.
//
// The host drives the rest: initialisation on the mods root, the commit of
// the player's plan against the chosen ROM, activation after the machine is
// built, and the plan rows for the planned packages' HD packs. Everything
// runs on the main thread; nothing here takes a lock.
#pragma once
#include <cstddef>
#include <cstdint>

typedef void (*ModActivationFn)(void);
typedef void (*ModResetCallback)(void);
typedef void (*ModFrameCallback)(void);
// Receives and returns the joypad word (two 12-bit pads, presence bits 30-31).
typedef uint32_t (*ModInputFilter)(uint32_t word);
// Sees a CPU write to an APU port register; nonzero swallows the write.
typedef int (*ModApuWriteFilter)(uint16_t address, uint8_t value);
// Writes the path of a resource found automatically; nonzero when it wrote one.
typedef int (*ModResourceResolver)(char *out, unsigned size);

// ---------------------------------------------------------------------------
// Registry (mod_registry.cpp). 1 on success, 0 on refusal; no error text.

// Plugin ids: 1-96 bytes of a-z 0-9 "-" "." "_", not starting or ending in
// ".". An id taken by another function is refused; the same pair again is 1.
int snes_mod_register_activation_plugin(const char *id, ModActivationFn fn);
// As above, and marks the plugin as one that changes only presentation.
int snes_mod_register_presentation_plugin(const char *id, ModActivationFn fn);
// Duplicates are kept once (1); NULL is refused.
int snes_mod_register_reset_callback(ModResetCallback fn);
// The reset callbacks in the order they run: up to `cap` into `out`; the
// number registered.
size_t snes_mod_reset_callbacks_c(ModResetCallback *out, size_t cap);
int snes_mod_register_frame_callback(ModFrameCallback fn);
int snes_mod_register_input_filter(ModInputFilter fn);
int snes_mod_register_apu_write_callback(ModApuWriteFilter fn);
// Before every hook registered so far (one already there stays where it is),
// for a hook that comes and goes and must keep its place at the head.
int snes_mod_register_frame_callback_first(ModFrameCallback fn);
int snes_mod_register_input_filter_first(ModInputFilter fn);
// 1 when the hook was registered and is now removed, 0 when it was not there.
// Not from inside the walk of the same list.
int snes_mod_remove_frame_callback(ModFrameCallback fn);
int snes_mod_remove_input_filter(ModInputFilter fn);
// Stored under (package, feature, resource); a later one for the key wins.
int snes_mod_register_resource_resolver(const char *package_id, const char *feature_id, const char *resource_id,
                                        ModResourceResolver fn);

// Battery RAM for the cartridge: a power of two from 1024 to 131072. The
// first size wins until the next activation; the same size again is 1.
int snes_mod_request_synthetic_sram_c(uint32_t bytes);
// The requested size, 0 when none (asked by the cartridge loader).
uint32_t snes_mod_runtime_synthetic_sram_size_c(void);

// The per-frame and per-write walks: plain arrays, no allocation.
uint32_t snes_mod_filter_inputs_c(uint32_t word);
void snes_mod_runtime_frame_tick_c(void);
// 1 while a frame callback, an input filter or an APU write filter is
// registered: a frame then depends on more than the machine and its input
// word.
int snes_mod_frame_hooks_active_c(void);
// 1 as soon as a filter swallows the write; later filters are not asked.
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);

// Empties the three hook lists and the SRAM request, runs the reset
// callbacks, then the committed activation list in plugin-id order. Does
// nothing before a successful initialisation.
void snes_mod_runtime_activate_plugins_c(void);

// ---------------------------------------------------------------------------
// Runtime (mod_entry.cpp). 1 on success, 0 on failure with the reason as the
// last error where a function says so.

// NULL root means "mods"; NULL id or digest means the empty text.
int snes_mod_runtime_initialize_c(const char *mods_root, const char *game_id, const char *rom_sha256);
// Checks the ROM (NULL or empty: no check), validates, saves state.toml and
// makes the plan the committed one; sets or clears ZORVANE_MSU1.
int snes_mod_runtime_commit_c(const char *rom_path);
// Never NULL.
const char *snes_mod_runtime_last_error_c(void);
// The root folder of a package (NULL or empty version: the selected one).
int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, unsigned capacity);
int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, unsigned capacity);
// The path the player chose (resolvers are not asked).
int snes_mod_runtime_feature_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                             char *buffer, unsigned capacity);
// An in-game change: enabled >= 0 switches the feature, option and value
// (both given) set an option; then state.toml is saved.
int snes_mod_runtime_persist_feature_c(const char *package_id, const char *feature_id, int enabled,
                                       const char *option_id, const char *value);

// One row of the launch plan; every byte after a text's terminator is zero.
struct ModPlanRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];
};
// Rows of the packages with enabled features, in package-id order.
int snes_mod_runtime_plan_rows_c(ModPlanRow *rows, int capacity);
