// Playing a patched copy of the ROM: the chosen IPS or BPS patch is applied
// to the verified ROM at every PLAY and the result published in the
// patched-ROM cache, named by the two SHA-1s; the chosen file is never
// changed. Beside it, the MSU-1 offer builds "<stem>.msu1<ext>" next to the
// player's ROM from the IPS file the profile names.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/ips_patch.h"
#include "launcher/launcher_hash.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

namespace {

// An empty path means that no patched copy is ready. Every change of the patch choice comes
// through here, so a path prepared for an earlier choice cannot linger.
void drop_prepared(LauncherModel *m) { m->patched_rom_path[0] = 0; }

// Returns 0 so that a failing step of the preparation can report and leave in one statement.
int fail(LauncherModel *m, const char *status) {
  lm_copy(m->rom_patch_status, status);
  return 0;
}

// The ROM file's extension (from its last '.' after the last separator,
// when shorter than 13 characters), else ".rom".
const char *cache_extension(const char *rom_path) {
  const char *base = lm_base_name(rom_path);
  const char *dot = strrchr(base, '.');
  // The length includes the dot: ".sfc" counts 4 and is kept, while a suffix of 13 or more
  // characters falls back to ".rom".
  if (dot && strlen(dot) < 13) return dot;
  return ".rom";
}

// Owns the three heap blocks of one patch run, so every early return frees whatever was obtained
// so far; those still null are harmless to free.
struct Buffers {
  uint8_t *rom = nullptr, *patch = nullptr, *result = nullptr;
  ~Buffers() {
    free(rom);
    free(patch);
    free(result);
  }
};

}  // namespace

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->rom_patch_feature) return;
  // Checked before anything is changed, so a path that is too long leaves the previous choice and
  // its prepared copy in force.
  if (!lm_fits(m->settings.rom_patch_path, path)) {
    lm_copy(m->rom_patch_status, kLauncherPathTooLong);
    return;
  }
  lm_copy(m->settings.rom_patch_path, path);
  // Choosing a file also switches patching on; an empty path leaves the switch as it was.
  if (m->settings.rom_patch_path[0]) m->settings.rom_patch_enabled = 1;
  drop_prepared(m);
  m->rom_patch_status[0] = 0;
}

// Unlike the setter and the toggle, this works even when the patch feature is off.
void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  LauncherSettings *s = &m->settings;
  s->rom_patch_enabled = 0;
  s->rom_patch_path[0] = s->rom_patch_source[0] = s->rom_patch_sha1[0] = s->rom_patch_crc[0] = 0;
  drop_prepared(m);
  m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m || !m->rom_patch_feature) return;
  if (!m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = 0;
    lm_copy(m->rom_patch_status, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
  drop_prepared(m);
}

// Returns 1 when PLAY may go on and 0 when a wanted patch could not be prepared, with the reason
// in rom_patch_status. With patching off it also returns 1, but patched_rom_path is empty and
// rom_patch_source names the plain ROM.
int launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return 1;
  LauncherSettings *s = &m->settings;
  if (!m->rom_patch_feature || !s->rom_patch_enabled) {
    lm_copy(s->rom_patch_source, m->rom_path);
    s->rom_patch_sha1[0] = s->rom_patch_crc[0] = 0;
    drop_prepared(m);
    return 1;
  }
  drop_prepared(m);
  // The result's two texts describe one result: a preparation that fails
  // leaves neither.
  s->rom_patch_sha1[0] = s->rom_patch_crc[0] = 0;
  // The ROM's SHA-1 is needed as well as the verdict, because it becomes part of the cache file's
  // name.
  if (!launcher_model_rom_verified(m) || !m->rom_sha1[0])
    return fail(m, "The source ROM must verify before applying a patch.");
  if (!s->rom_patch_path[0] || !m->rom_patch_cache_dir[0])
    return fail(m, "Patch file or cache directory is unavailable.");
  Buffers b;
  size_t rom_len = 0, patch_len = 0, result_len = 0;
  if (!lm_read_regular_file(m->rom_path, &b.rom, &rom_len, kLauncherReadCap) ||
      !lm_read_regular_file(s->rom_patch_path, &b.patch, &patch_len, kLauncherReadCap))
    return fail(m, "Could not read the source ROM or patch file.");
  if (!rom_patch_apply(b.rom, rom_len, b.patch, patch_len, &b.result, &result_len))
    return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
  uint8_t d[20];
  char patch_sha1[41], result_sha1[41];
  nulvo_sha1_compute(b.patch, patch_len, d);
  nulvo_sha1_hex(d, patch_sha1);
  nulvo_sha1_compute(b.result, result_len, d);
  nulvo_sha1_hex(d, result_sha1);
  // The expected hash is that of the patched result, not of the patch file, so a different patch
  // giving the same bytes passes. An empty expectation accepts any result, and hex digits match in
  // either case.
  if (m->rom_patch_expected_sha1[0] && strcasecmp(m->rom_patch_expected_sha1, result_sha1) != 0)
    return fail(m, "This executable was built for a different patch release.");
  char result_crc[sizeof(s->rom_patch_crc)];
  // Padded to eight digits, so a CRC of 0x1a2b is stored as "00001a2b".
  snprintf(result_crc, sizeof(result_crc), "%08x", nulvo_crc32_compute(b.result, result_len));
  const char *dir = m->rom_patch_cache_dir;
  size_t dl = strlen(dir);
  // A separator is added only where the folder lacks one: "cache" and "cache/" both lead to
  // "cache/<ROM SHA-1>-<patch SHA-1>.sfc" for a ".sfc" ROM. With both hashes in the name, another
  // ROM or patch gets a file of its own.
  const char *sep = dl && (dir[dl - 1] == '/' || dir[dl - 1] == '\\') ? "" : "/";
  char name[512];
  int n = snprintf(name, sizeof(name), "%s%s%s-%s%s", dir, sep, m->rom_sha1, patch_sha1, cache_extension(m->rom_path));
  // snprintf returns the length it wanted without the terminating zero, so 511 still fits and 512
  // is already cut short.
  if (n < 0 || n >= (int)sizeof(name)) return fail(m, "The patched-ROM cache path is too long.");
  int publish_failed = 0;
  if (!lm_write_file_atomic(name, b.result, result_len, &publish_failed))
    return fail(m, publish_failed ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");
  // The model and settings take the new result only after the file is published, so
  // patched_rom_path never names a copy that failed to be written.
  lm_copy(m->patched_rom_path, name);
  lm_copy(s->rom_patch_sha1, result_sha1);
  lm_copy(s->rom_patch_crc, result_crc);
  lm_copy(s->rom_patch_source, m->rom_path);
  lm_copy(m->rom_patch_status, "Patch prepared and checksum-verified.");
  return 1;
}

// Failures leave msu1_offer set and the chosen ROM unchanged, with the reason in job_error, so the
// offer can be tried again.
void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer || !m->rom_path[0] || !m->msu1_patch_path[0]) return;
  Buffers b;
  size_t rom_len = 0, patch_len = 0, result_len = 0;
  if (!lm_read_regular_file(m->rom_path, &b.rom, &rom_len, kLauncherReadCap) ||
      !lm_read_regular_file(m->msu1_patch_path, &b.patch, &patch_len, kLauncherReadCap) ||
      !ips_apply(b.rom, rom_len, b.patch, patch_len, &b.result, &result_len)) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    snprintf(m->job_error, sizeof(m->job_error), "The MSU-1 patch could not be applied (%s).",
             lm_base_name(m->msu1_patch_path));
    return;
  }
  // "<folder>/<stem>.msu1<ext>" beside the chosen ROM.
  const char *base = lm_base_name(m->rom_path);
  // For "roms/game.sfc" dir_len is 5 and stem_len 4, which gives "roms/game.msu1.sfc". A name
  // without a dot is all stem: "roms/game" becomes "roms/game.msu1".
  const char *dot = strrchr(base, '.');
  int dir_len = (int)(base - m->rom_path);
  int stem_len = dot ? (int)(dot - base) : (int)strlen(base);
  char out[1024];
  int n = snprintf(out, sizeof(out), "%.*s%.*s.msu1%s", dir_len, m->rom_path, stem_len, base, dot ? dot : "");
  // The result is to become the chosen ROM, so it is measured against rom_path before any file is
  // touched.
  if (n < 0 || !lm_fits(m->rom_path, out)) {
    fprintf(stderr, "launcher: cannot write %s\n", out);
    lm_copy(m->job_error, "The MSU-1 ROM path is too long.");
    return;
  }
  uint64_t existing_size = 0;
  if (lm_regular_file(out, &existing_size)) {
    // A file of that name is left alone unless it already holds this ROM.
    uint8_t *old = nullptr;
    size_t old_len = 0;
    // Sizes are compared first, so a file of another length is never read; old then stays null and
    // the free below does nothing.
    bool same = existing_size == result_len && lm_read_regular_file(out, &old, &old_len, kLauncherReadCap) &&
                old_len == result_len && memcmp(old, b.result, result_len) == 0;
    free(old);
    if (!same) {
      fprintf(stderr, "launcher: %s exists and differs; not replaced\n", out);
      snprintf(m->job_error, sizeof(m->job_error), "%s already exists and differs from the patched ROM; it was left as it is.",
               lm_base_name(out));
      return;
    }
  } else {
    // Published only while the name is still free: a file made in the
    // meantime is never replaced.
    int publish_failed = 0;
    if (!lm_write_file_atomic(out, b.result, result_len, &publish_failed, true)) {
      // errno is read before the fprintf below, which could overwrite it. EEXIST counts only when
      // the publishing step failed, which tells a name taken meanwhile from an ordinary write
      // error.
      bool taken = publish_failed && errno == EEXIST;
      fprintf(stderr, "launcher: cannot write %s%s\n", out, taken ? " (it exists now)" : "");
      if (taken)
        snprintf(m->job_error, sizeof(m->job_error), "%s already exists; it was left as it is.", lm_base_name(out));
      else
        snprintf(m->job_error, sizeof(m->job_error), "Could not write %s.", lm_base_name(out));
      return;
    }
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
  }
  // Reached after a fresh write and also when an identical file was already there, so repeating
  // the patch on the same ROM ends in success.
  m->msu1_offer = 0;
  m->msu1_offer_done = 1;
  char selected[512];
  lm_copy(selected, out);
  // The patched file becomes the chosen ROM only here, as the last step.
  launcher_model_set_rom(m, selected);
}

// Declining closes the offer with the same two flags as a successful patch, but writes no file and
// keeps the chosen ROM.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_offer) return;
  m->msu1_offer = 0;
  m->msu1_offer_done = 1;
}
