// Command line, config.ini search and rewind gesture of start-up.
#include "host/host_startup.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns start-up input into settled choices: command-line options, the directory holding
// config.ini, the rewind gesture, whether the launcher is skipped, and the expected ROM hashes.
// Parsing takes two passes: options allowed anywhere are pulled out first, then the rest is
// matched in the fixed order config, paused, script, framedump, ROM. So "--framedump d --script s"
// leaves two arguments ignored. A --rom value joins the end of the list, so a positional ROM wins
// over it. The results point into argv, which must outlive them.
void HostParseCommandLine(int argc, char **argv, HostCommandLine *out) {
  memset(out, 0, sizeof(*out));
  // Options accepted anywhere; the rest is kept in order.
  static char *kept[256];
  int nkept = 0;
  const char *rom_opt = NULL;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!a) continue;
    if (!strcmp(a, "--launcher")) {
      out->force_launcher = true;
    } else if (!strcmp(a, "--no-launcher")) {
      out->no_launcher = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      out->help = true;
    } else if (!strcmp(a, "--rom") && i + 1 < argc) {
      rom_opt = argv[++i];
    } else if (nkept < 255) {
      kept[nkept++] = argv[i];
    }
  }
  if (rom_opt && nkept < 255) kept[nkept++] = (char *)rom_opt;
  int k = 0;
  if (nkept - k >= 2 && !strcmp(kept[k], "--config")) {
    out->config_path = kept[k + 1];
    k += 2;
  }
  // Positional options, each only at the front of what remains.
  if (k < nkept && !strcmp(kept[k], "--paused")) out->paused = true, k++;
  if (nkept - k >= 2 && !strcmp(kept[k], "--script")) out->script = kept[k + 1], out->paused = true, k += 2;
  if (nkept - k >= 2 && !strcmp(kept[k], "--framedump")) out->framedump = kept[k + 1], out->paused = true, k += 2;
  if (k < nkept && kept[k][0] && kept[k][0] != '-') out->rom_arg = kept[k++];
  out->ignored = nkept - k;
  out->first_ignored = k < nkept ? kept[k] : NULL;
}

// Fills why only on refusal. The directory is checked through links, but config.ini itself must
// not be one, hence lstat.
bool HostConfigDirIsSafe(const char *dir, char *why, size_t why_size) {
  struct stat ds, fs;
  char file[4200];
  snprintf(file, sizeof(file), "%s/config.ini", dir);
  uid_t me = geteuid();
  if (stat(dir, &ds) != 0 || !S_ISDIR(ds.st_mode)) return snprintf(why, why_size, "not a directory"), false;
  if (lstat(file, &fs) != 0 || !S_ISREG(fs.st_mode)) return snprintf(why, why_size, "not a regular file"), false;
  if (ds.st_uid != me || fs.st_uid != me) return snprintf(why, why_size, "owned by another user"), false;
  // Either mode is enough to refuse: a 0775 directory fails even when the file is 0644.
  if ((ds.st_mode | fs.st_mode) & (S_IWGRP | S_IWOTH))
    return snprintf(why, why_size, "writable by group or others"), false;
  return true;
}

static bool HasConfig(const char *dir) {
  char file[4200];
  snprintf(file, sizeof(file), "%s/config.ini", dir);
  return access(file, F_OK) == 0;
}

// Returns how many levels up the file was found, 0 to 2, or -1. From /a/b/c it tries /a/b/c, /a/b
// and /a.
int HostFindConfigDir(char *out, size_t size) {
  char dir[4064];
  if (!getcwd(dir, sizeof(dir))) return -1;
  for (int level = 0; level < 3; level++) {
    if (level > 0) {
      char *sep = strrchr(dir, '/');
      char *bsep = strrchr(dir, '\\');
      if (bsep > sep) sep = bsep;
      if (!sep) break;
      if (sep == dir) {
        if (!dir[1]) break;  // already at the root
        // Keeps the slash, so the parent of "/home" is "/" and not an empty string.
        sep[1] = 0;
      } else {
        *sep = 0;
      }
    }
    if (!HasConfig(dir)) continue;
    // Only parent directories are checked. A refused one does not end the search; the next level
    // up is still tried.
    if (level > 0) {
      char why[64];
      if (!HostConfigDirIsSafe(dir, why, sizeof(why))) {
        fprintf(stderr, "[config] Ignoring %s/config.ini: %s\n", dir, why);
        continue;
      }
    }
    snprintf(out, size, "%s", dir);
    return level;
  }
  return -1;
}

// Splits the text at plus signs and spaces into two masks, because the stick buttons have no
// joypad bit. "Select+R3" gives 0x4 in joypad_bits and 0x100 in raw_bits. Returns false only for
// "none", with both masks zero.
bool HostParseRewindGesture(const char *text, uint32_t *joypad_bits, uint32_t *raw_bits) {
  char g[64];
  snprintf(g, sizeof(g), "%s", text ? text : "");
  // The names below are compared in lower case; the cast keeps bytes above 127 valid for tolower.
  for (char *p = g; *p; p++) *p = (char)tolower((unsigned char)*p);
  *joypad_bits = *raw_bits = 0;
  if (!strcmp(g, "none")) {
    fprintf(stderr, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n");
    return false;
  }
  static const struct {
    const char *name;
    uint32_t bit;
  } kButtons[] = {{"b", 0x1},     {"y", 0x2},     {"select", 0x4}, {"back", 0x4},   {"start", 0x8},
                  {"up", 0x10},   {"down", 0x20}, {"left", 0x40},  {"right", 0x80}, {"a", 0x100},
                  {"x", 0x200},   {"l", 0x400},   {"r", 0x800}};
  int names = 0;
  bool bad = false;
  char *save = NULL;
  for (char *tok = strtok_r(g, "+ ", &save); tok; tok = strtok_r(NULL, "+ ", &save)) {
    char name[24];
    snprintf(name, sizeof(name), "%s", tok);
    names++;
    if (!strcmp(name, "r3")) {
      *raw_bits |= 1u << 8;
      continue;
    }
    if (!strcmp(name, "l3")) {
      *raw_bits |= 1u << 7;
      continue;
    }
    bool found = false;
    for (auto &b : kButtons)
      if (!strcmp(b.name, name)) *joypad_bits |= b.bit, found = true;
    if (!found) {
      fprintf(stderr, "[rewind] unknown button \"%s\" in [Controller] RewindGesture\n", name);
      bad = true;
    }
  }
  // The fallback replaces both masks whole, so bits already set by "l+foo" do not survive. Null or
  // empty text has no names and ends here too.
  if (names < 2 || bad) {
    fprintf(stderr, "[rewind] \"%s\" is not a usable gesture; using Select+R3\n", text ? text : "");
    *joypad_bits = 0x4;
    *raw_bits = 1u << 8;
  }
  return true;
}

// --launcher only outweighs a ROM argument; the other conditions skip the launcher regardless.
// Script and framedump count as well, since parsing sets paused for them.
bool HostLauncherBypassed(const HostCommandLine *cl) {
  const char *vd = getenv("SDL_VIDEODRIVER");
  const char *nl = getenv("ZORVANE_NO_LAUNCHER");
  return cl->paused || (vd && !strcmp(vd, "dummy")) || cl->no_launcher || (nl && *nl) ||
         (cl->rom_arg && !cl->force_launcher);
}

static int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// digits must be even and s at least that long; the caller checks the lengths first. "3f" becomes
// 3 << 4 | 15, or 63. A bad digit can leave out partly filled.
static bool ParseHexBytes(const char *s, size_t digits, uint8_t *out) {
  for (size_t i = 0; i < digits; i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = (uint8_t)(hi << 4 | lo);
  }
  return true;
}

// Both hashes are accepted or neither: they are parsed into local arrays, and any failure zeroes
// both outputs. The CRC text is read most significant byte first, so "1234abcd" gives 0x1234abcd.
bool HostParseRomIdentity(const char *sha, const char *crc, uint8_t sha_out[32], uint32_t *crc_out) {
  uint8_t s[32], c[4];
  bool ok = sha && crc && strlen(sha) == 64 && strlen(crc) == 8 && ParseHexBytes(sha, 64, s) && ParseHexBytes(crc, 8, c);
  if (!ok) {
    memset(sha_out, 0, 32);
    *crc_out = 0;
    return false;
  }
  memcpy(sha_out, s, 32);
  *crc_out = (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3];
  return true;
}
