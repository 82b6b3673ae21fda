// ROM identity, disc sets and the sidecar files that remember the chosen
// media between runs.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

// Turns a chosen path into the model's current ROM, judges which game or disc it is, and keeps a
// disc set in step with it. Control runs through launcher_model_set_rom: it clears the previous
// verdicts, hashes a cartridge image or asks a disc identify hook, and moves the disc selection to
// match. Picking a disc, or changing the selected disc's path, ends in that same call.
// launcher_model_rom_verified then reads the verdicts it left in the model.
// lm_persist_setup_sidecars writes the current paths to small text files, and
// lm_try_cached_rom_name reads one back.
const char *lm_base_name(const char *path) {
  if (!path) return "";
  const char *b = path;
  for (const char *c = path; *c; c++)
    if (*c == '/' || *c == '\\') b = c + 1;
  return b;
}

// Folders and case are ignored, so "a/Rom.cfg" and "b/rom.cfg" count as the same name. A null
// counts as an empty name.
int lm_same_sidecar_name(const char *a, const char *b) {
  return strcasecmp(lm_base_name(a ? a : ""), lm_base_name(b ? b : "")) == 0;
}

namespace {

// The length test has to come first: with a suffix longer than s, s + n - k would point before the
// start of the string.
bool ends_with_ci(const char *s, const char *suffix) {
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && strcasecmp(s + n - k, suffix) == 0;
}

// Base name without its last extension, lower-cased, at most 127 characters.
void stem_lower(const char *path, char out[128]) {
  lm_copy(out, 128, lm_base_name(path));
  char *dot = strrchr(out, '.');
  // A dot in first place is kept, so ".cue" does not become an empty stem. Only the last dot cuts:
  // "Game.v1.CUE" ends as "game.v1".
  if (dot && dot != out) *dot = 0;
  for (char *c = out; *c; c++) *c = (char)tolower((unsigned char)*c);
}

// The !a[i] test makes a string that ends before n characters a mismatch, and stops the reading
// there even when both end at the same place.
bool hex_equal_ci(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]) || !a[i]) return false;
  return true;
}

// Hashes the image without its dump header. The SHA verdicts are only raised here, so the caller
// must have cleared them: a leftover 1 would skip the search loop and stand for the new ROM.
void identify_cartridge(LauncherModel *m, const uint8_t *data, size_t size) {
  size_t skip = 0;
  // An iNES image carries 16 header bytes before the ROM data. Otherwise a size 512 past a
  // multiple of 1024 is taken to mean a 512-byte header: 524800 % 1024 is 512, so 524288 bytes get
  // hashed.
  if (size >= 17 && memcmp(data, "NES\x1A", 4) == 0) skip = 16;
  else if (size % 1024 == 512) skip = 512;
  const uint8_t *p = data + skip;
  size_t n = size - skip;
  uint32_t crc = nulvo_crc32_compute(p, n);
  // Without crc32_check there is no expected value, and crc_ok stays 0 whatever the image hashes
  // to.
  m->crc_ok = m->crc32_check && crc == m->crc32;
  if (m->sha256_count) {
    uint8_t d[32];
    nulvo_sha256_compute(p, n, d);
    for (uint64_t i = 0; i < m->sha256_count && !m->sha256_ok; i++) m->sha256_ok = memcmp(d, m->sha256_list[i], 32) == 0;
  }
  if (m->sha1_count) {
    uint8_t d[20];
    nulvo_sha1_compute(p, n, d);
    // The hex text is only filled in when the model has a SHA-1 list; otherwise rom_sha1 stays
    // empty.
    nulvo_sha1_hex(d, m->rom_sha1);
    for (uint64_t i = 0; i < m->sha1_count && !m->sha1_ok; i++) {
      const char *e = m->sha1_list[i];
      // These entries are hex text, unlike the raw 32-byte digests of the SHA-256 list. A null
      // entry or one of another length never matches.
      m->sha1_ok = e && strlen(e) == 40 && hex_equal_ci(e, m->rom_sha1, 40);
    }
  }
}

// A path chosen for the slot wins over the default of the disc table. The result may point into
// the model, so copy it before changing that slot.
const char *disc_path_at(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  if (m->disc_path[i][0]) return m->disc_path[i];
  return m->discs && m->discs[i].default_path ? m->discs[i].default_path : "";
}

// Finds the slot that path belongs to and selects it, leaving the slot's own path as it was. When
// no slot matches, path goes into the slot already selected.
void update_disc_selection(LauncherModel *m, const char *path) {
  if (m->disc_count <= 0) {
    m->disc_selected = -1;
    return;
  }
  // The fallback below indexes disc_path with this value, so it must be in range before the search
  // starts.
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  char want[128];
  stem_lower(path, want);
  for (int i = 0; i < m->disc_count; i++) {
    const char *dp = disc_path_at(m, i);
    char stem[128];
    stem_lower(dp, stem);
    // The stem test lets "Game (Disc 2).bin" find a slot holding "game (disc 2).cue". The path[0]
    // guard keeps an empty path from matching by stem, and the first matching slot wins.
    if (strcmp(dp, path) == 0 || (path[0] && strcmp(stem, want) == 0)) {
      m->disc_selected = i;
      m->settings.disc_number = launcher_model_disc_number(m, i);
      return;
    }
  }
  lm_copy(m->disc_path[m->disc_selected], path);
  m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

void identify_disc(LauncherModel *m) {
  memset(&m->disc_info, 0, sizeof(m->disc_info));
  if (!m->rom_path[0]) return;
  LauncherDiscInfo info;
  memset(&info, 0, sizeof(info));
  int ok = 0;
  // The model's own hook replaces the one of the system; when it fails, the other is not tried.
  if (m->disc_identify) ok = m->disc_identify(m->user_data, m->rom_path, &info, m->system);
  else if (m->system && m->system->identify) ok = m->system->identify(m->user_data, m->rom_path, &info, m->system);
  if (!ok) return;  // unidentified: the verdict stays unknown (0)
  lm_copy(m->disc_info.serial, info.serial);
  lm_copy(m->disc_info.region, info.region);
  m->disc_info.accepted = info.accepted;
  m->disc_info.identified = info.identified;
  m->disc_info.extra[0] = info.extra[0], m->disc_info.extra[1] = info.extra[1];
  lm_copy(m->disc_info.title, info.title);
  lm_copy(m->disc_info.detail, info.detail);
  m->disc_info.flags = info.flags;
}

}  // namespace

// Makes path the current ROM and recomputes what the model derives from it. Null or empty clears
// the ROM, and a path that is no readable file is still stored, with "--" as its size.
void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  if (!path) path = "";
  size_t len = strlen(path);
  // An SBI file is no ROM itself: sbi_pair gets it together with the current disc and names the
  // path to load instead. Refusing another .sbi as the answer keeps the recursion to one level.
  if (len >= 4 && ends_with_ci(path, ".sbi")) {
    m->job_error[0] = 0;
    if (m->rom_path[0] && m->sbi_pair) {
      char out[512] = "";
      if (m->sbi_pair(m->user_data, m->rom_path, path, out, sizeof(out), m->job_error, sizeof(m->job_error)) &&
          out[0] && !ends_with_ci(out, ".sbi"))
        launcher_model_set_rom(m, out);
    } else {
      lm_copy(m->job_error, "Select a supported disc first, then select its matching SBI file.");
    }
    return;
  }
  // A path too long is refused whole, before anything else changes, so the previous ROM and its
  // verdicts stay valid.
  if (!lm_fits(m->rom_path, path)) {
    lm_copy(m->job_error, kLauncherPathTooLong);
    return;
  }
  m->job_error[0] = 0;
  m->rom_path_refused = 0;
  // Copy first: the argument may be one of the model's own buffers.
  char buf[512];
  lm_copy(buf, path);
  lm_copy(m->rom_path, buf);
  m->rom_present = m->rom_path[0] != 0;
  // The patched file belongs to the previous ROM. Left in place, launcher_model_effective_rom_path
  // would go on returning it.
  m->patched_rom_path[0] = 0;
  m->rom_patch_status[0] = 0;
  lm_copy(m->rom_name, m->rom_path[0] ? lm_base_name(m->rom_path) : "(none)");
  m->rom_size_label[0] = 0;
  m->crc_ok = m->sha256_ok = m->sha1_ok = 0;
  m->rom_sha1[0] = 0;

  uint64_t size = 0;
  if (m->rom_path[0] && lm_regular_file(m->rom_path, &size) && size > 0) {
    // One Mbit is 131072 bytes, hence the shift by 17: 524288 bytes show as "0.50 MB (4 Mbit)".
    snprintf(m->rom_size_label, sizeof(m->rom_size_label), "%.2f MB (%ld Mbit)", (double)size / (1 << 20),
             (long)(size >> 17));
    // Disc images are not loaded and hashed here; identify_disc judges them further down.
    if (!m->system || m->system->is_disc != 1) {
      uint8_t *data = nullptr;
      size_t n = 0;
      if (lm_read_regular_file(m->rom_path, &data, &n, kLauncherReadCap) && n > 0) {
        identify_cartridge(m, data, n);
      }
      free(data);
    }
  } else {
    lm_copy(m->rom_size_label, "--");
  }

  update_disc_selection(m, m->rom_path);
  if (m->system && m->system->is_disc == 1) identify_disc(m);

  // Must follow the hashing, since the offer depends on the fresh crc_ok.
  m->msu1_offer = m->msu1_feature && m->msu1_patch_path[0] && m->rom_present && m->crc_ok && !m->msu1_offer_done;
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

// Every check the model has configured must pass. With a CRC and a SHA-1 list, a matching CRC
// alone gives 0, and with no check at all a ROM is never verified.
int launcher_model_rom_verified(const LauncherModel *m) {
  if (!m || !m->rom_present) return 0;
  if (!m->crc32_check && !m->sha256_count && !m->sha1_count) return 0;
  if (m->crc32_check && !m->crc_ok) return 0;
  if (m->sha256_count && !m->sha256_ok) return 0;
  if (m->sha1_count && !m->sha1_ok) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Disc sets

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || m->disc_count <= 0) return -1;
  return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

// Slots count from 0, disc numbers from 1: slot 1 is disc 2 unless the table gives a positive
// number of its own.
int launcher_model_disc_number(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return 0;
  return m->discs && m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}

// A generated label lives in the slot's own buffer, so labels of several discs can be held at
// once. That write is why the model is not const.
const char *launcher_model_disc_label(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  if (m->discs && m->discs[i].label && m->discs[i].label[0]) return m->discs[i].label;
  snprintf(m->disc_label_buf[i], sizeof(m->disc_label_buf[i]), "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_label_buf[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i) { return disc_path_at(m, i); }

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count || !m->discs) return "";
  return lm_base_name(m->discs[i].default_path);
}

// Asks the file system on each call, so the answer follows files that appear or vanish.
int launcher_model_disc_ready(const LauncherModel *m, int i) {
  const char *p = disc_path_at(m, i);
  return p[0] && lm_regular_file(p, nullptr);
}

int launcher_model_discs_ready_count(const LauncherModel *m) {
  int n = 0;
  for (int i = 0; m && i < m->disc_count; i++) n += launcher_model_disc_ready(m, i);
  return n;
}

void launcher_model_select_disc(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
  m->disc_selected = i;
  // disc_path_at may return a pointer into the model, which launcher_model_set_rom rewrites, so it
  // gets a local copy.
  char path[512];
  lm_copy(path, disc_path_at(m, i));
  launcher_model_set_rom(m, path);
}

// Changing an unselected slot only stores the path; changing the selected one also reloads the
// ROM. An SBI file never lands in a slot.
void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path) {
  if (!m || i < 0 || i >= m->disc_count) return;
  if (!path) path = "";
  if (ends_with_ci(path, ".sbi")) {
    launcher_model_set_rom(m, path);
    return;
  }
  if (!lm_fits(m->disc_path[i], path)) {
    lm_copy(m->job_error, kLauncherPathTooLong);
    return;
  }
  lm_copy(m->disc_path[i], path);
  if (i == m->disc_selected) {
    char p[512];
    lm_copy(p, path);
    launcher_model_set_rom(m, p);
  }
}

// Takes the first disc that is present as a pattern and looks for the others beside it, by
// swapping the number in its file name. Returns how many slots were filled.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
  if (!m || m->disc_count < 2) return 0;
  int from = -1;
  for (int i = 0; i < m->disc_count && from < 0; i++)
    if (launcher_model_disc_ready(m, i)) from = i;
  if (from < 0) return 0;
  char base[512];
  lm_copy(base, disc_path_at(m, from));
  const char *name = lm_base_name(base);
  size_t name_at = (size_t)(name - base);
  // Find "disc" or "cd" (any case), an optional blank, then digits.
  size_t num_at = 0, num_len = 0;
  // The search starts at the file name, so a folder called "cd1" is not taken for the disc number.
  // It ends at the first word that has digits after it.
  for (size_t k = name_at; base[k] && !num_len; k++) {
    size_t w = strncasecmp(base + k, "disc", 4) == 0 ? 4 : strncasecmp(base + k, "cd", 2) == 0 ? 2 : 0;
    if (!w) continue;
    size_t d = k + w;
    if (base[d] == ' ' || base[d] == '_' || base[d] == '-') d++;
    size_t e = d;
    while (isdigit((unsigned char)base[e])) e++;
    if (e > d) num_at = d, num_len = e - d;
  }
  if (!num_len) return 0;
  int filled = 0;
  for (int i = 0; i < m->disc_count; i++) {
    if (i == from || launcher_model_disc_ready(m, i)) continue;
    char cand[512];
    // With "/g/Game (Disc 1).cue" as base, the text before and after the "1" is kept, and disc 2
    // gives "/g/Game (Disc 2).cue".
    int n = snprintf(cand, sizeof(cand), "%.*s%d%s", (int)num_at, base, launcher_model_disc_number(m, i),
                     base + num_at + num_len);
    if (n <= 0 || n >= (int)sizeof(cand) || !lm_regular_file(cand, nullptr)) continue;
    lm_copy(m->disc_path[i], cand);
    filled++;
  }
  return filled;
}

// ---------------------------------------------------------------------------
// Sidecars

namespace {

// One sidecar in one folder: the value as "%s\n" through a temporary file,
// or the file removed when there is no value. A value holding CR or LF
// would read back as another path, so it is never written.
void write_sidecar(const char *dir, const char *name, const char *value) {
  char path[1100];
  int n = dir ? snprintf(path, sizeof(path), "%s/%s", dir, name) : snprintf(path, sizeof(path), "%s", name);
  // A cut path would name some other file, so nothing is written or removed.
  if (n <= 0 || n >= (int)sizeof(path)) return;
  if (!value || !value[0]) {
    lm_remove_regular_file(path);
    return;
  }
  size_t len = strlen(value);
  char *text = (char *)malloc(len + 2);
  if (!text) return;
  memcpy(text, value, len);
  text[len] = '\n';
  if (!lm_write_file_atomic(path, text, len + 1))
    fprintf(stderr, "[launcher] could not write %s\n", path);
  free(text);
}

bool has_line_break(const char *s) { return s && strpbrk(s, "\r\n"); }

}  // namespace

// Writes up to three files, each to the current folder, the program's folder and the folder of
// relaunch_path, then reports the same media to the host callback.
void lm_persist_setup_sidecars(LauncherModel *m) {
  if (!m) return;
  const char *rom = m->rom_path;
  const char *bios = m->bios_feature && m->settings.bios_path[0] ? m->settings.bios_path : "";
  static char disc_cfg[4160];
  const char *disc = rom;
  if (m->disc_count >= 2) {
    size_t used = 0;
    bool fits = true, any = false;
    disc_cfg[0] = 0;
    // One line per slot, in slot order. A slot without a path leaves an empty line, so the line
    // position still tells the disc.
    for (int i = 0; i < m->disc_count && fits; i++) {
      const char *dp = disc_path_at(m, i);
      any |= launcher_model_disc_ready(m, i) != 0;
      if (has_line_break(dp)) fits = false;
      int n = snprintf(disc_cfg + used, sizeof(disc_cfg) - used, i ? "\n%s" : "%s", dp);
      // Holds the text to 4159 characters plus the terminator. A list that does not fit is dropped
      // whole, and disc.cfg gets the ROM path instead.
      if (n < 0 || used + (size_t)n > 4159) fits = false;
      else used += (size_t)n;
    }
    if (fits && any) disc = disc_cfg;
  }
  const char *sidecar = m->sidecar_name[0] ? m->sidecar_name : "rom.cfg";
  // A value with a line break in it would read back as another path: it
  // is never written, and the file keeps what it held.
  const char *values[3] = {rom, bios, disc};
  // The joined list holds line breaks by design, and its paths were tested one by one above, so
  // only a single path is tested here.
  const bool writable[3] = {!has_line_break(rom), !has_line_break(bios), disc == disc_cfg || !has_line_break(disc)};
  const char *names[3] = {sidecar, "bios.cfg", "disc.cfg"};

  char exe_dir[1024] = "", relaunch_dir[1024] = "";
  int have_exe = lm_exe_dir(exe_dir, sizeof(exe_dir));
  if (m->relaunch_path[0]) {
    lm_copy(relaunch_dir, m->relaunch_path);
    char *slash = strrchr(relaunch_dir, '/');
    if (slash) *slash = 0;
    else relaunch_dir[0] = 0;
  }
  // Index 1 is the BIOS file, which is written even while a refused ROM path holds back the other
  // two.
  for (int k = 0; k < 3; k++) {
    // A remembered ROM too long to take stays remembered until the player
    // picks another.
    if (k != 1 && m->rom_path_refused && !rom[0]) continue;
    if (!writable[k]) {
      fprintf(stderr, "[launcher] %s not written: the path holds a line break\n", names[k]);
      continue;
    }
    write_sidecar(nullptr, names[k], values[k]);
    if (have_exe) write_sidecar(exe_dir, names[k], values[k]);
    if (relaunch_dir[0]) write_sidecar(relaunch_dir, names[k], values[k]);
  }

  if (m->disc_count >= 2 && m->disc_set_callback) {
    // The array lives on the stack and its entries may point into the model, so they hold only for
    // the duration of the callback.
    const char *paths[kLauncherMaxDiscs];
    for (int i = 0; i < m->disc_count; i++) paths[i] = disc_path_at(m, i);
    m->disc_set_callback(m->user_data, paths, m->disc_count, bios);
  } else if (m->media_callback) {
    m->media_callback(m->user_data, rom, bios);
  }
}

namespace {

// The first line of a sidecar (up to "\n" or "\r") when it names a
// readable regular file and fits the model's path buffers. *too_long is
// set when the line was refused for its length alone.
int read_sidecar(const char *path, char *out, int *too_long) {
  uint8_t *data = nullptr;
  size_t n = 0;
  if (!lm_read_regular_file(path, &data, &n, 64 * 1024)) return 0;
  char line[kLauncherPathSize];
  size_t k = 0;
  while (k < n && k < sizeof(line) && data[k] != '\n' && data[k] != '\r' && data[k] != 0) k++;
  // A line that stops at a NUL byte has no proper end and is refused below.
  bool ends = k == n || data[k] == '\n' || data[k] == '\r';
  bool fits = k < sizeof(line);
  if (fits) memcpy(line, data, k);
  line[fits ? k : 0] = 0;
  free(data);
  if (!fits && too_long) *too_long = 1;
  if (!ends || !fits || !line[0] || !lm_regular_file(line, nullptr)) return 0;
  lm_copy(out, kLauncherPathSize, line);
  return 1;
}

}  // namespace

// The name is tried as given first, then in the program's folder. out must hold kLauncherPathSize
// bytes.
int lm_try_cached_rom_name(const char *name, char *out, int *too_long) {
  if (too_long) *too_long = 0;
  if (!name || !*name || !out) return 0;
  if (read_sidecar(name, out, too_long)) return 1;
  // A name with a folder in it already says where to look, so it is not tried again under the
  // program's folder.
  if (strchr(name, '/') || strchr(name, '\\')) return 0;
  char dir[1024], path[1100];
  if (!lm_exe_dir(dir, sizeof(dir))) return 0;
  if (snprintf(path, sizeof(path), "%s/%s", dir, name) >= (int)sizeof(path)) return 0;
  return read_sidecar(path, out, too_long);
}
