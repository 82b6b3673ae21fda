// SDL-free pieces of start-up: the command line, the search for a
// config.ini above the working directory, and the rewind gesture.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct HostCommandLine {
  bool force_launcher;  // --launcher
  bool no_launcher;     // --no-launcher
  const char *config_path;  // --config <ini>, or NULL
  bool paused;              // --paused, --script or --framedump
  const char *script;
  const char *framedump;
  const char *rom_arg;  // positional ROM path or --rom, or NULL
  bool help;            // --help or -h anywhere
  // Arguments left over (an option after the ROM path, a second path): how
  // many, and the first of them.
  int ignored;
  const char *first_ignored;
};

void HostParseCommandLine(int argc, char **argv, HostCommandLine *out);

// Looks for config.ini in the working directory, its parent and its
// grandparent. Returns the level where it was found (0 = here) with the
// directory in out, or -1. A directory above the working directory only
// counts when it and its config.ini (a regular file, not a link) belong to
// this user and neither is writable by group or others; otherwise it is
// skipped with a message.
int HostFindConfigDir(char *out, size_t size);
// The same check for one directory (exposed for tests).
bool HostConfigDirIsSafe(const char *dir, char *why, size_t why_size);

// Parses a gesture such as "Select+R3" into joypad bits and raw pad bits
// (SDL gamepad button numbers). false when the gesture is "none".
bool HostParseRewindGesture(const char *text, uint32_t *joypad_bits, uint32_t *raw_bits);

// Whether start-up resolves the ROM without the launcher: a paused start
// (--paused, --script, --framedump), SDL_VIDEODRIVER=dummy, --no-launcher,
// a non-empty ZORVANE_NO_LAUNCHER, or a ROM argument without --launcher.
bool HostLauncherBypassed(const HostCommandLine *cl);

// The ROM identity from the descriptor's digests: valid only when the
// SHA-256 has exactly 64 and the CRC-32 exactly 8 hexadecimal digits.
bool HostParseRomIdentity(const char *sha256_hex, const char *crc32_hex, uint8_t sha_out[32], uint32_t *crc_out);
