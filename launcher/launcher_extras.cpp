/*
 * Holds the model operations for memory cards, multitap, stylus, Transfer Paks, audio device,
 * battery save, solar sensor and game password. Setters check the model, the index or the feature
 * first, then change the settings and refresh whatever was derived from them. Cards and paks are
 * inspected through callbacks stored in the model, and problems with cards and saves are reported
 * in sram_status. Saves are replaced through lm_write_file_atomic, while a password record is
 * written in place inside its save file. lm_extras_init inspects and loads at once, so the paths,
 * callbacks and tpak_count it reads must already be in the model.
 */
#include "launcher/launcher_extras.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_net.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// False as well when the model has no system or the system has no id.
bool system_is(const LauncherModel *m, const char *id) {
  return m->system && m->system->id && !strcmp(m->system->id, id);
}

// Stores a path only when it fits whole: a cut path names another file.
bool store_path(char (&dst)[512], const char *path) {
  if (!lm_fits(dst, path)) return false;
  lm_copy(dst, path);
  return true;
}

// Copies text trimmed of blanks and tabs at both ends into dst.
template <size_t N>
void store_trimmed(char (&dst)[N], const char *text) {
  // Null counts as empty and so clears the field. "  90210 " is stored as "90210"; text too long
  // for dst is cut to N - 1 bytes.
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  if (n >= N) n = N - 1;
  memcpy(dst, text, n);
  dst[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory cards

int launcher_model_memcard_blocks_used(const LauncherModel *m, int slot) {
  // The result is a bit mask of blocks, not a count; launcher_memcard_used_count turns it into
  // one.
  if (!m || slot < 0 || slot > 1) return 0;
  // Without any inspection source the page previews two partly used cards.
  if (!m->memcard_inspect) return slot == 0 ? 0x25 : 0x09;
  return m->memcard_inspected[slot] ? m->memcard_used[slot] : 0;
}

// Counts the low 15 bits: 0x25 is binary 100101, so 3 blocks.
int launcher_memcard_used_count(int mask) { return __builtin_popcount((unsigned)mask & 0x7FFFu); }

namespace {
// Results are zeroed first, so a slot with no path or no callback shows nothing from an earlier
// card.
void inspect_memcard(LauncherModel *m, int slot) {
  m->memcard_used[slot] = 0;
  m->memcard_valid[slot] = 0;
  m->memcard_inspected[slot] = 0;
  const char *path = m->settings.memcard_path[slot];
  if (!m->memcard_inspect || !path[0]) return;
  uint16_t mask = 0;
  int r = m->memcard_inspect(m->user_data, path, &mask);
  // Inspected means the callback ran; valid means it also accepted the file.
  m->memcard_inspected[slot] = 1;
  m->memcard_valid[slot] = r != 0;
  // Bit 1 of the callback's result is stored as bit 14 of the mask: result 3 with mask 0x0005
  // gives 0x4005.
  m->memcard_used[slot] = r ? (uint16_t)(mask | ((r & 2) ? 0x4000 : 0)) : 0;
}
}  // namespace

void launcher_model_inspect_memcards(LauncherModel *m) {
  if (!m) return;
  for (int i = 0; i < 2; i++) inspect_memcard(m, i);
}

// A path that doesn't fit leaves the old path and its inspection results in place and sets a
// status message.
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path) {
  if (!m || slot < 0 || slot > 1) return;
  if (!store_path(m->settings.memcard_path[slot], path)) {
    lm_copy(m->sram_status, kLauncherPathTooLong);
    return;
  }
  inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel *m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] > 0 ? 0 : 1;
}

int launcher_model_new_memcard(LauncherModel *m, int slot, const char *path) {
  if (!m || slot < 0 || slot > 1 || !path || !*path) return -1;
  // Checked before formatting, so no card file is written that the slot could not then name.
  if (!lm_fits(m->settings.memcard_path[slot], path)) {
    lm_copy(m->sram_status, kLauncherPathTooLong);
    return -1;
  }
  if (nulvo_memcard_format_file(path) != 0) {
    snprintf(m->sram_status, sizeof(m->sram_status), "Could not write the memory card %s.", lm_base_name(path));
    return -1;
  }
  // Drops an earlier error before the path is set, since setting it may report one of its own.
  m->sram_status[0] = 0;
  launcher_model_set_memcard_path(m, slot, path);
  return 0;
}

// ---------------------------------------------------------------------------
// Multitap and stylus

int launcher_model_multitap_available(const LauncherModel *m) {
  return m && m->max_players > 2 && system_is(m, "psx");
}

int launcher_model_multitap_enabled(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && m->settings.multitap != 0;
}

// Limits the player setting to 1 to 8. On "psx" without multitap the answer is 2, whatever the
// setting says.
int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 0;
  int n = clamp(m->settings.players, 1, 8);
  if (system_is(m, "psx") && !m->settings.multitap) return 2;
  return n;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  int visible = launcher_model_visible_player_count(m);
  // Fewer players may now be visible. With index 4 selected, switching multitap off leaves 2
  // visible and moves the selection to index 1.
  if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel *m) {
  // The availability test has already established that m->system is not null.
  return launcher_model_multitap_available(m) && m->system->analog_option != 0;
}

int launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog != 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (!launcher_model_multitap_analog_available(m)) return;
  m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->stylus_feature; }

// Zero and positive settings count as on and negative as off, so an untouched 0 means enabled. The
// toggle writes -1 or 1.
int launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
  if (!launcher_model_virtual_stylus_available(m)) return;
  m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Transfer Paks

namespace {
// Limits the index both to the four slots the model stores and to the number of paks in
// tpak_count.
bool pak_ok(const LauncherModel *m, int pak) { return m && pak >= 0 && pak < 4 && pak < m->tpak_count; }
}  // namespace

// Old info is cleared before anything can fail, so an unreadable ROM doesn't keep showing the
// previous one's data.
void launcher_model_inspect_tpak(LauncherModel *m, int pak) {
  if (!m || pak < 0 || pak > 3) return;
  memset(m->tpak_info[pak], 0, sizeof(m->tpak_info[pak]));
  m->tpak_info_valid[pak] = 0;
  const char *rom = m->settings.tpak_rom[pak];
  if (!m->tpak_inspect || !rom[0]) return;
  const char *save = m->settings.tpak_save[pak][0] ? m->settings.tpak_save[pak] : nullptr;
  // Starts zeroed, so fields the callback leaves alone read as 0.
  LauncherTpakInfo info{};
  if (m->tpak_inspect(m->user_data, rom, save, &info, sizeof(info))) {
    // Forces an end on both strings, whatever the callback wrote into them.
    info.trainer[sizeof(info.trainer) - 1] = info.id[sizeof(info.id) - 1] = 0;
    memcpy(m->tpak_info[pak], &info, sizeof(info));
    m->tpak_info_valid[pak] = 1;
  }
}

// The pointer leads into the model's own storage, whose contents the next inspection or clear of
// this pak replaces. Null when the last inspection gave nothing.
const LauncherTpakInfo *launcher_model_tpak_info(const LauncherModel *m, int pak) {
  if (!m || pak < 0 || pak > 3 || !m->tpak_info_valid[pak]) return nullptr;
  return reinterpret_cast<const LauncherTpakInfo *>(m->tpak_info[pak]);
}

void launcher_model_set_tpak_rom(LauncherModel *m, int pak, const char *path) {
  if (!pak_ok(m, pak)) return;
  if (!store_path(m->settings.tpak_rom[pak], path)) return;
  // Choosing a ROM also switches the pak on. An empty path leaves the flag alone, but
  // launcher_model_tpak_enabled then reports off because it needs a ROM too.
  if (m->settings.tpak_rom[pak][0]) m->settings.tpak_enabled[pak] = 1;
  launcher_model_inspect_tpak(m, pak);
}

void launcher_model_set_tpak_save(LauncherModel *m, int pak, const char *path) {
  if (!pak_ok(m, pak)) return;
  if (!store_path(m->settings.tpak_save[pak], path)) return;
  // The save path is handed to the inspection callback as well, so the info must be read again.
  launcher_model_inspect_tpak(m, pak);
}

void launcher_model_clear_tpak(LauncherModel *m, int pak) {
  if (!pak_ok(m, pak)) return;
  m->settings.tpak_rom[pak][0] = 0;
  m->settings.tpak_save[pak][0] = 0;
  m->settings.tpak_enabled[pak] = 0;
  memset(m->tpak_info[pak], 0, sizeof(m->tpak_info[pak]));
  m->tpak_info_valid[pak] = 0;
}

int launcher_model_tpak_enabled(const LauncherModel *m, int pak) {
  return pak_ok(m, pak) && m->settings.tpak_enabled[pak] != 0 && m->settings.tpak_rom[pak][0] != 0;
}

void launcher_model_toggle_tpak(LauncherModel *m, int pak) {
  if (!pak_ok(m, pak)) return;
  m->settings.tpak_enabled[pak] = m->settings.tpak_enabled[pak] ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Audio device

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  if (!m) return;
  lm_copy(m->settings.audio_device, name);
}

// An empty stored name stands for the default device. Otherwise the pointer leads into the model
// and follows later changes.
const char *launcher_model_audio_device_label(const LauncherModel *m) {
  if (!m || !m->settings.audio_device[0]) return "(system default)";
  return m->settings.audio_device;
}

// ---------------------------------------------------------------------------
// Battery save

namespace {
// 64 MiB, the size limit passed when reading a save to import or back up.
constexpr uint64_t kSaveCap = 64ull << 20;

// Copies src to dst whole through a temporary file and a rename.
bool copy_file(const char *src, const char *dst, const char **why) {
  // On failure *why gets a phrase that completes the message of backup_save, as in "The backup
  // game.sav.bak could not be written; the save was left as it was."
  uint8_t *data = nullptr;
  size_t len = 0;
  if (!lm_read_regular_file(src, &data, &len, kSaveCap)) {
    *why = "could not be read";
    return false;
  }
  bool ok = lm_write_file_atomic(dst, data, len) != 0;
  free(data);
  if (!ok) *why = "could not be written";
  return ok;
}

// Compares device and inode, so links and different spellings of one path are recognised. If
// either file can't be examined, for example because no save exists yet, they count as different.
bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Backs the save up as "<save>.bak"; true when there was nothing to back up
// or the backup is whole.
bool backup_save(LauncherModel *m) {
  if (!lm_regular_file(m->sram_path, nullptr)) return true;
  // One backup is kept per save; each new one replaces the last.
  std::string bak = std::string(m->sram_path) + ".bak";
  const char *why = "";
  if (copy_file(m->sram_path, bak.c_str(), &why)) return true;
  snprintf(m->sram_status, sizeof(m->sram_status), "The backup %s %s; the save was left as it was.",
           lm_base_name(bak.c_str()), why);
  return false;
}
}  // namespace

int launcher_model_sram_exists(const LauncherModel *m) {
  return m && m->sram_path[0] && lm_regular_file(m->sram_path, nullptr);
}

// Returns 0 on success and -1 otherwise. The old save is replaced last, after the source has been
// read and the backup made, so an earlier failure leaves it in place.
int launcher_model_import_sram(LauncherModel *m, const char *path) {
  if (!m || !m->sram_path[0] || !path || !*path) return -1;
  if (!lm_regular_file(path, nullptr)) {
    snprintf(m->sram_status, sizeof(m->sram_status), "%s is not a readable save file.", lm_base_name(path));
    return -1;
  }
  if (same_file(path, m->sram_path)) {
    lm_copy(m->sram_status, "That file is already the game's save.");
    return -1;
  }
  // The source is read whole before the backup is made: the source may be
  // the backup itself, which the backup would otherwise overwrite.
  uint8_t *data = nullptr;
  size_t len = 0;
  if (!lm_read_regular_file(path, &data, &len, kSaveCap)) {
    snprintf(m->sram_status, sizeof(m->sram_status), "%s is not a readable save file.", lm_base_name(path));
    return -1;
  }
  // backup_save has already set the status message.
  if (!backup_save(m)) {
    free(data);
    return -1;
  }
  bool ok = lm_write_file_atomic(m->sram_path, data, len) != 0;
  free(data);
  if (!ok) {
    lm_copy(m->sram_status, "The save could not be written; the old save was kept.");
    return -1;
  }
  snprintf(m->sram_status, sizeof(m->sram_status), "Imported %s.", lm_base_name(path));
  return 0;
}

// The save is removed only once its backup is whole. With no path or no save it returns -1 and
// leaves the status unchanged.
int launcher_model_clear_sram(LauncherModel *m) {
  if (!m || !m->sram_path[0]) return -1;
  if (!lm_regular_file(m->sram_path, nullptr)) return -1;
  if (!backup_save(m)) return -1;
  if (!lm_remove_regular_file(m->sram_path)) {
    lm_copy(m->sram_status, "The save could not be removed.");
    return -1;
  }
  lm_copy(m->sram_status, "Save cleared; a backup was kept.");
  return 0;
}

// ---------------------------------------------------------------------------
// Solar sensor

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  if (m && m->solar_feature) store_trimmed(m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (m && m->solar_feature) store_trimmed(m->settings.solar_country, text);
}

// The number is the reverse of the stored flag: source 0 stores solar_live 1, and any other value
// stores 0, which launcher_model_solar_source reports as 1.
void launcher_model_set_solar_source(LauncherModel *m, int source) {
  if (m && m->solar_feature) m->settings.solar_live = source ? 0 : 1;
}

int launcher_model_solar_source(const LauncherModel *m) { return m && !m->settings.solar_live ? 1 : 0; }

void launcher_model_set_solar_manual_step(LauncherModel *m, int n) {
  if (m && m->solar_feature) m->settings.solar_manual_step = clamp(n, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int n) {
  if (m && m->solar_feature) m->settings.solar_full_sun = clamp(n, 300, 1200);
}

// ---------------------------------------------------------------------------
// Game password

namespace {
// All eight bytes are compared, including the final zero.
const char kPassMagic[8] = {'P', 'Z', 'T', 'P', 'A', 'S', 'S', 0};

// The record's offset inside the save, from the profile's text (decimal or
// 0x hex); false for anything else.
bool record_offset(const LauncherModel *m, long *out) {
  // An empty text means offset 0. "0x1F0" builds up as 1, 31, 496.
  const char *t = m->password_offset;
  if (!t[0]) {
    *out = 0;
    return true;
  }
  // Decimal, or hex after "0x"; a leading zero does not make it octal.
  int base = 10;
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t += 2;
  }
  // A bare "0x" has no digits and is refused.
  if (!*t) return false;
  long v = 0;
  for (; *t; ++t) {
    int d;
    if (*t >= '0' && *t <= '9') d = *t - '0';
    else if (base == 16 && *t >= 'a' && *t <= 'f') d = *t - 'a' + 10;
    else if (base == 16 && *t >= 'A' && *t <= 'F') d = *t - 'A' + 10;
    else return false;
    // Tested before multiplying, because signed overflow is undefined: v * base + d fits exactly
    // when v is within this quotient.
    if (v > (LONG_MAX - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

bool read_first_line(const char *path, char *out, size_t size) {
  // Emptied first, so a failed read leaves an empty string; size must be at least 1.
  out[0] = 0;
  uint8_t *data = nullptr;
  size_t len = 0;
  if (!lm_read_regular_file(path, &data, &len, 1 << 20)) return false;
  size_t n = 0;
  // Stops at either line-end character, at the buffer's end or after 127 characters, the same
  // length that launcher_model_password_commit writes.
  while (n < len && data[n] != '\n' && data[n] != '\r' && n + 1 < size && n < 127) {
    out[n] = (char)data[n];
    n++;
  }
  out[n] = 0;
  free(data);
  return true;
}
}  // namespace

// A running hash modulo 256 in which position matters, so swapping two unequal neighbours changes
// it. With a first digit of 1, the first step is 90 * 31 + 1 = 2791, which leaves 231.
uint8_t launcher_password_check(const uint8_t digits[kPasswordDigits]) {
  uint8_t h = 0x5A;
  for (int i = 0; i < kPasswordDigits; i++) h = (uint8_t)(h * 31u + digits[i]);
  return h;
}

// Layout: bytes 0 to 7 the magic, 8 a constant 1, 9 to 20 the digits as values 1 to 8 rather than
// characters, 21 the check byte. launcher_password_decode relies on the same positions.
void launcher_password_record(const uint8_t digits[kPasswordDigits], uint8_t out[kPasswordRecordSize]) {
  memcpy(out, kPassMagic, 8);
  out[8] = 1;
  memcpy(out + 9, digits, kPasswordDigits);
  out[21] = launcher_password_check(digits);
}

int launcher_password_decode(const uint8_t rec[kPasswordRecordSize], char *out, size_t size) {
  // The text "1234-5678-1234" takes 12 digits, 2 dashes and the ending zero, which makes 15 bytes.
  if (!out || size < 15) return 0;
  out[0] = 0;
  if (memcmp(rec, kPassMagic, 8) || rec[8] != 1) return 0;
  const uint8_t *d = rec + 9;
  for (int i = 0; i < kPasswordDigits; i++)
    if (d[i] < 1 || d[i] > 8) return 0;
  // Catches a record whose digits are all in range but don't match the stored check byte.
  if (launcher_password_check(d) != rec[21]) return 0;
  snprintf(out, size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
           d[10], d[11]);
  return 1;
}

int launcher_model_password_available(const LauncherModel *m) {
  return m && (m->password_save_path[0] || m->password_path[0]);
}

// A save path takes priority over the plain text file. The shown text is emptied first, so a
// missing file, a bad offset or an invalid record leaves it blank.
void launcher_model_password_reload(LauncherModel *m) {
  if (!m) return;
  m->password_text[0] = 0;
  if (!m->password_save_path[0]) {
    if (m->password_path[0]) read_first_line(m->password_path, m->password_text, sizeof(m->password_text));
    return;
  }
  long off = 0;
  if (!record_offset(m, &off)) return;
  // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
  // hanging on a pipe. The type is then checked on the open descriptor, so it concerns the very
  // file that is read.
  int fd = open(m->password_save_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  uint8_t rec[kPasswordRecordSize];
  // A file that ends before the record does gives a short read and counts as no password.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      pread(fd, rec, sizeof(rec), off) == (ssize_t)sizeof(rec))
    launcher_password_decode(rec, m->password_text, sizeof(m->password_text));
  close(fd);
}

int launcher_model_password_commit(LauncherModel *m, const char *text) {
  if (!m || !text) return -1;
  if (!m->password_save_path[0]) {
    if (!m->password_path[0]) return -1;
    std::string line;
    // Line breaks are dropped and the text is cut to 127 characters, so that reloading returns the
    // line as written.
    for (const char *p = text; *p && line.size() < 127; p++)
      if (*p != '\n' && *p != '\r') line += *p;
    line += '\n';
    if (!lm_write_file_atomic(m->password_path, line.data(), line.size())) return -1;
    launcher_model_password_reload(m);
    return 0;
  }
  uint8_t digits[kPasswordDigits];
  int n = 0;
  for (const char *p = text; *p; p++) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
    // Digits run from 1 to 8. A thirteenth is refused here, which also keeps the write below
    // inside the array.
    if (*p < '1' || *p > '8' || n == kPasswordDigits) return -1;
    digits[n++] = (uint8_t)(*p - '0');
  }
  if (n != kPasswordDigits) return -1;
  long off = 0;
  if (!record_offset(m, &off)) return -1;
  long size = m->password_save_size > 0 ? m->password_save_size : 2048;
  // The record must lie inside the save the game expects.
  if (off > size - kPasswordRecordSize) return -1;
  // Without O_TRUNC, an existing save keeps its contents outside the record.
  int fd = open(m->password_save_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A new or short file is extended with zeros to the full size; a longer one is not shortened.
  if (ok && st.st_size < size) ok = ftruncate(fd, size) == 0;
  uint8_t rec[kPasswordRecordSize];
  launcher_password_record(digits, rec);
  if (ok) ok = pwrite(fd, rec, sizeof(rec), off) == (ssize_t)sizeof(rec);
  // Success is reported only after the data has been flushed to storage.
  if (ok) ok = fsync(fd) == 0;
  // close comes first in the expression so that it runs even after a failure.
  ok = (close(fd) == 0) && ok;
  // Runs after a failure too, so the shown password matches what the file holds now.
  launcher_model_password_reload(m);
  return ok ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Init

void lm_extras_init(LauncherModel *m, const LauncherProfile *p) {
  if (!m) return;
  lm_copy(m->password_label, p ? p->password_label : nullptr);
  lm_copy(m->password_title, p ? p->password_title : nullptr);
  // A missing profile or a size that isn't positive falls back to 2048, the same default the
  // commit uses.
  m->password_save_size = p && p->password_save_size > 0 ? p->password_save_size : 2048;
  m->sram_status[0] = 0;
  launcher_model_inspect_memcards(m);
  for (int i = 0; i < m->tpak_count; i++) launcher_model_inspect_tpak(m, i);
  launcher_model_password_reload(m);
}
