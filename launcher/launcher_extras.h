// Peripherals and extras of the framework's other consoles: memory cards
// and the multitap, the virtual stylus, Transfer Paks, the solar sensor,
// the zapper, a game password kept in a file or a save record, the audio
// device, and importing or clearing the battery save. Each works only when
// the console profile switches it on; the SNES profile uses the audio
// device and the save operations alone, and shows no page for them.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherModel;

// What a Transfer Pak inspection fills (the model keeps 64 bytes per pak).
struct LauncherTpakInfo {
  char trainer[24];  // the trainer name in the cartridge's save, "" when none
  char id[24];       // the trainer id, "" when none
  uint8_t has_save;  // the save holds data
  uint8_t reserved[15];
};
static_assert(sizeof(LauncherTpakInfo) == 64, "the model keeps 64 bytes per pak");

// Memory cards (slot 0 or 1).
int launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);
// Number of used blocks in a mask (the fifteen data blocks).
int launcher_memcard_used_count(int mask);
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
// 0 when the card was formatted and chosen; -1 with the reason in
// sram_status otherwise.
int launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
void launcher_model_inspect_memcards(LauncherModel *m);

// Multitap and stylus.
int launcher_model_multitap_available(const LauncherModel *m);
int launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
int launcher_model_multitap_analog_available(const LauncherModel *m);
int launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int launcher_model_virtual_stylus_available(const LauncherModel *m);
int launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);

// Transfer Paks (0..3, below the profile's pak count).
void launcher_model_set_tpak_rom(LauncherModel *m, int pak, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int pak, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int pak);
int launcher_model_tpak_enabled(const LauncherModel *m, int pak);
void launcher_model_toggle_tpak(LauncherModel *m, int pak);
void launcher_model_inspect_tpak(LauncherModel *m, int pak);
// The inspected cartridge of a pak, NULL when none is known.
const LauncherTpakInfo *launcher_model_tpak_info(const LauncherModel *m, int pak);

// Audio output device ("" = the system default).
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);

// Battery save. Import copies the save to "<save>.bak" first when there is
// one, then the chosen file over the save; clear backs the save up and
// removes it only once the backup is whole. Both write through a temporary
// file and a rename, refuse the save itself as the source, and leave the
// outcome in sram_status. 0 on success, -1 on a refusal or failure.
int launcher_model_import_sram(LauncherModel *m, const char *path);
int launcher_model_clear_sram(LauncherModel *m);
// 1 when the save file exists as a regular file.
int launcher_model_sram_exists(const LauncherModel *m);

// Solar sensor.
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
// Source 0 is the live light level, any other value a fixed level.
void launcher_model_set_solar_source(LauncherModel *m, int source);
int launcher_model_solar_source(const LauncherModel *m);
void launcher_model_set_solar_manual_step(LauncherModel *m, int n);
void launcher_model_set_solar_full_sun(LauncherModel *m, int n);

// Game password. With a save path in the profile the password is a 22-byte
// record at the profile's offset inside the save; otherwise a one-line file.
// Commit returns 0 when it wrote, -1 when it refused or failed (the file
// is then unchanged).
enum { kPasswordRecordSize = 22, kPasswordDigits = 12 };
int launcher_model_password_commit(LauncherModel *m, const char *text);
void launcher_model_password_reload(LauncherModel *m);
// 1 when the profile gives a password store of either kind.
int launcher_model_password_available(const LauncherModel *m);
// The record's check byte over twelve digits.
uint8_t launcher_password_check(const uint8_t digits[kPasswordDigits]);
// Builds a record from twelve digits 1..8.
void launcher_password_record(const uint8_t digits[kPasswordDigits], uint8_t out[kPasswordRecordSize]);
// 1 with the display text "dddd-dddd-dddd" (15 bytes) when the record holds
// a valid password.
int launcher_password_decode(const uint8_t rec[kPasswordRecordSize], char *out, size_t size);

// Init's part for the extras: inspect cards and paks, read the password.
void lm_extras_init(LauncherModel *m, const struct LauncherProfile *p);
