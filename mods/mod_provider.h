// The table through which the launcher drives the mod runtime, and the
// fixed-size records it owns and the table fills. The launcher knows
// nothing of packages: it counts, fetches records by index and calls the
// editing slots; every text is cut to its field and terminated.
#pragma once
#include <cstdint>

extern "C" {

// Each char array has to hold the text and its terminating zero, so name carries at most 63 bytes
// and url at most 255.
struct ZoveveLauncherCModLink {
  char name[64];
  char url[256];
};

struct ZoveveLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  ZoveveLauncherCModLink author_links[8];
  // Bounds the walk over author_links, so it has to stay within 0 to 8; a larger value would send
  // a reader past the array.
  int author_link_count;
  char description[512];
  char license[64];
  char link_label[128];
  char link_url[256];
  char status[256];
  int enabled;
  // The table has no slot that counts options, so this number gives the range for option_get: with
  // 3 options the valid indexes are 0, 1 and 2.
  int option_count;
  int removable;  // this runtime always sets it
  int needs_attention;
};

struct ZoveveLauncherCModVersion {
  char version[32];
  int active;
  int removable;
};

// The feature list is flat across packages, since feature_count takes no package id. Each record
// therefore repeats its package's id, and package_id with feature_id is the pair that slots such
// as feature_enable expect back.
struct ZoveveLauncherCModFeature {
  char feature_id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char feature_name[128];
  char package_author[96];
  ZoveveLauncherCModLink author_links[8];
  int author_link_count;
  char description[512];
  char link_label[128];
  char link_url[256];
  char group[96];
  char status[256];
  int enabled;
  int option_count;
  int needs_attention;
  int camera_controls;
  int hidden;  // listed only while enabled
  int tier;    // 0 normal, 1 experimental, 2 developer
};

struct ZoveveLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  // Values cross the table as text whatever the option's type, and set_option takes them the same
  // way.
  char current_value[128];
  char default_value[128];
  int type;
  // The fields above end at byte 1092, so on common ABIs four bytes of padding put min at 1096.
  // Both sides must be built from the same field order and sizes.
  int64_t min;
  int64_t max;
  int64_t step;
  // Range for the index of choice_get and feature_choice_get, which have no count slot of their
  // own.
  int choice_count;
  int locked;
};

struct ZoveveLauncherCModChoice {
  char value[128];
  char label[128];
};

struct ZoveveLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int required;
  int valid;
  char format[64];
};

struct ZoveveLauncherCModDiagnostic {
  int severity;
  char subject[192];
  char message[512];
  char other_package_id[96];
  char other_feature_id[96];
};

// Each function slot gets user back as its first argument, so the table can carry context without
// globals. Callers reach slots by offset, so inserting, removing or reordering a member breaks a
// launcher built against the old layout.
struct ModLauncherProvider {
  void *user;
  int (*package_count)(void *user);
  int (*package_get)(void *user, int index, ZoveveLauncherCModPackage *out);
  int (*option_get)(void *user, const char *package_id, int index, ZoveveLauncherCModOption *out);
  int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                    ZoveveLauncherCModChoice *out);
  int (*version_count)(void *user, const char *package_id);
  int (*version_get)(void *user, const char *package_id, int index, ZoveveLauncherCModVersion *out);
  int (*install)(void *user, const char *archive_path);
  int (*remove)(void *user, const char *package_id, const char *version);
  int (*enable)(void *user, const char *package_id, int enabled);
  int (*select)(void *user, const char *package_id, const char *version);
  int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
  int (*commit)(void *user, const char *rom_path);
  const char *(*error)(void *user);
  int (*feature_count)(void *user);
  int (*feature_get)(void *user, int index, ZoveveLauncherCModFeature *out);
  int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                            ZoveveLauncherCModOption *out);
  int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            int index, ZoveveLauncherCModChoice *out);
  int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
  int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
  // Count and get must be given the same package and feature ids, because the index counts within
  // that pair.
  int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
  int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                        ZoveveLauncherCModDiagnostic *out);
  const char *archive_extension;
  const char *archive_label;
  // Keeps the later slots at their offsets. The number is the zero-based position in the table:
  // user is 0, package_count 1 and this member 24, or byte 192 with 8-byte pointers.
  void *unused24;
  int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                              ZoveveLauncherCModResource *out);
  int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  void *unused28;
  void *unused29;
};

// The table once the runtime is initialised, else NULL.
const ModLauncherProvider *snes_mod_runtime_launcher_provider_c(void);

}  // extern "C"
