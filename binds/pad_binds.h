// Gamepad mappings per device, driven by a console's action table
// (PadBindSpec), kept in "input.ini": the current mapping in [mapping],
// one [mapping.<guid>] section per remembered pad and [gamepads] with
// their names. The PlayStation, SNES and N64 wrappers bind a spec.
#pragma once
#include <stddef.h>

struct PadBindSpec {
  const char *const *actions;   // key names
  const char *const *defaults;  // default sources
  int count;                    // at most 24
  int cardinal_count, cardinal_start;
  int deadzone;     // default percent
  int key_width;    // 0: the longest key name, at least 11
  const char *header;
  const char *const *prefixes;  // current-format prefixes, NULL-terminated, or NULL
};

extern const PadBindSpec kPsxPadSpec, kSnesPadSpec, kN64PadSpec;
enum { NLV_PAD_MAX_STORES = 4, kPadBindDevices = 16 };

// Every call opens the store of that pad layout at `path` ("input.ini" when NULL)
// and works on the slot of `guid`, made when missing; 0 when it cannot.
int nlv_pad_binds_init(const PadBindSpec *spec, const char *path);
int nlv_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int action, int kind, int code,
                      int direction);
int nlv_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid);
int nlv_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone);
int nlv_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone);
int nlv_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name);
int nlv_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid);
// Queries.
void nlv_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int action, char *out,
                         size_t size);
int nlv_pad_binds_known_count(const PadBindSpec *spec, const char *path);
int nlv_pad_binds_known_at(const PadBindSpec *spec, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size);
const char *nlv_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid);
int nlv_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid);
int nlv_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid);
// The reference path's folder up to its last "/" plus `file`, else `file`.
void nlv_pad_binds_sibling_path(const char *reference, const char *file, char *out, size_t size);
// The per-console wrappers: the same calls with the console's spec bound.
#define NLV_PAD_BINDS_WRAPPERS(prefix)                                                                         \
  int prefix##_init(const char *path);                                                                         \
  int prefix##_set(const char *path, const char *guid, int action, int kind, int code, int direction);        \
  int prefix##_reset(const char *path, const char *guid);                                                      \
  int prefix##_remember(const char *path, const char *guid, const char *name, int deadzone);                  \
  int prefix##_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);   \
  int prefix##_rename(const char *path, const char *guid, const char *name);                                  \
  int prefix##_delete(const char *path, const char *guid);                                                     \
  int prefix##_known_count(const char *path);                                                                  \
  int prefix##_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,            \
                        size_t name_size);                                                                     \
  const char *prefix##_name(const char *path, const char *guid);                                               \
  int prefix##_name_is_custom(const char *path, const char *guid);                                             \
  int prefix##_deadzone(const char *path, const char *guid);
NLV_PAD_BINDS_WRAPPERS(nlv_psx_pad_binds)
NLV_PAD_BINDS_WRAPPERS(nlv_snes_pad_binds)
NLV_PAD_BINDS_WRAPPERS(nlv_n64_pad_binds)
void nlv_psx_pad_binds_label(const char *path, const char *guid, int action, char *out, size_t size);
void nlv_snes_pad_binds_label(const char *path, const char *guid, int action, char *out, size_t size);
void nlv_n64_pad_binds_source(const char *path, const char *guid, int action, char *out, size_t size);
// The "input.ini" beside a path.
void nlv_n64_pad_binds_path(const char *reference, char *out, size_t size);
// SNES helpers: config order of a UI index (-1 outside 0..11), and an
// older pad name ("DpadUp", "Lb", ...) as a mapping name (NULL: none).
int nlv_snes_pad_binds_index_from_ui(int i);
const char *nlv_snes_pad_binds_legacy_token(const char *name);
