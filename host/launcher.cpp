// ROM lookup. An explicit argument is always used (a digest mismatch only
// warns, so a player can run a patched dump on purpose); a remembered or
// chosen file must be readable and verify, else the chooser opens again.
// The result is not remembered here: the host writes rom.cfg once the ROM
// has loaded, so a file that fails to load is never offered again.
#include "host/launcher.h"

#include <stdio.h>
#include <string.h>

#include "host/host_paths.h"

// Decides which ROM path to start with and writes it, with its digest checked, into the caller's
// buffer. ResolveWith does this for a single expected digest and gets the SHA-256 or CRC-32 test
// as a function, while the multi variant compares against a list. Both take the first argument
// that is not an option, then the remembered path, then the file chooser. They return 1 with a
// path in the buffer, or 0 when there is no buffer or nothing was chosen.
static const char *FindRomArgument(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (argv[i] && argv[i][0] && argv[i][0] != '-') return argv[i];
  return NULL;
}

static void TakeArgument(const char *arg, char *out, size_t size) {
  // When no absolute path can be made, the argument is used as typed.
  if (!zorvane_abspath(arg, out, size)) snprintf(out, size, "%s", arg);
}

static int Finish(const char *path) {
  printf("[Launcher] ROM: %s\n", path);
  return 1;
}

static void SayRememberedUnusable(const char *path, const char *why) {
  fprintf(stderr, "[Launcher] The remembered ROM %s (rom.cfg) cannot be used: %s. Choose another.\n", path, why);
}

// Nonzero means the file matches; ctx points to the expected digest in the form the function
// wants.
typedef int (*VerifyFn)(const char *path, const void *ctx);

static int ResolveWith(int argc, char **argv, char *out, size_t size, VerifyFn verify, const void *ctx,
                       const char *mismatch_fmt) {
  if (!out || !size) return 0;
  out[0] = 0;
  const char *arg = FindRomArgument(argc, argv);
  if (arg) {
    TakeArgument(arg, out, size);
    if (!verify(out, ctx)) fprintf(stderr, mismatch_fmt, out);
    return Finish(out);
  }
  bool remembered = zorvane_rom_cache_read(out, size);
  if (!remembered && !zorvane_pick_rom_file(out, size)) {
    fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
    return 0;
  }
  for (;;) {
    char why[160];
    // The usability test comes first and fills why itself; for a digest mismatch the reason is
    // written here, so the message below has text in both cases.
    if (zorvane_rom_usable(out, why, sizeof(why))) {
      if (verify(out, ctx)) break;
      snprintf(why, sizeof(why), "it is not the ROM this build expects (its digest differs)");
    }
    if (remembered) SayRememberedUnusable(out, why);
    // The message is for the remembered path alone. If a file picked afterwards fails, the chooser
    // simply opens again.
    remembered = false;
    // Cleared so that a cancelled chooser does not leave the rejected path with the caller.
    out[0] = 0;
    if (!zorvane_pick_rom_file(out, size)) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      return 0;
    }
  }
  return Finish(out);
}

static int VerifySha(const char *path, const void *ctx) {
  return zorvane_rom_verify_sha256(path, (const uint8_t *)ctx);
}
static int VerifyCrc(const char *path, const void *ctx) {
  return zorvane_rom_verify_crc32(path, *(const uint32_t *)ctx);
}

int zorvane_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected) {
  return ResolveWith(argc, argv, out, size, VerifySha, expected,
                     "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n");
}

int zorvane_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc) {
  // The context points at this function's own parameter, which is enough because ResolveWith is
  // done with it on return.
  return ResolveWith(argc, argv, out, size, VerifyCrc, &expected_crc,
                     "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n");
}

int zorvane_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                              const uint8_t (*digests)[32], int count) {
  if (!out || !size) return 0;
  out[0] = 0;
  const char *arg = FindRomArgument(argc, argv);
  if (arg) {
    TakeArgument(arg, out, size);
  } else {
    bool remembered = zorvane_rom_cache_read(out, size);
    if (!remembered && !zorvane_pick_rom_file(out, size)) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      return 0;
    }
    char why[160];
    // Here a remembered or chosen file only has to be usable. Its digest is compared after the
    // loop and, unlike in ResolveWith, a mismatch does not reopen the chooser.
    while (!zorvane_rom_usable(out, why, sizeof(why))) {
      if (remembered) SayRememberedUnusable(out, why);
      else fprintf(stderr, "[Launcher] '%s' is not readable (%s) - pick again.\n", out, why);
      remembered = false;
      out[0] = 0;
      if (!zorvane_pick_rom_file(out, size)) {
        fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
        return 0;
      }
    }
  }
  // A negative result means that no digest matched. Without a list the comparison is skipped.
  if (digests && count > 0 && zorvane_rom_match_sha256(out, digests, count) < 0)
    fprintf(stderr,
            "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
            "misbehave.\n",
            out);
  return Finish(out);
}
