// CX4 data ROM: closed forms and the cross-check against a data file.
#include "coproc/cx4_data_rom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The double estimate can round to either side of the true root, so one loop steps it down and the
// next up until r * r <= v < (r + 1) * (r + 1). The square root table needs this exact floor; its
// arguments stay below 2^48, so the squares cannot overflow.
uint64_t isqrt(uint64_t v) {
  uint64_t r = (uint64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// Zero and negative values give 0, since converting a negative double to an unsigned type is
// undefined. Values of 2^24 and above wrap instead of saturating.
uint32_t floor24(double v) {
  if (v <= 0) return 0;
  return (uint32_t)(uint64_t)std::floor(v) & 0xFFFFFF;
}

// Reads the candidate when it is a regular file: 1 with the 3072 bytes, 0
// when it is absent or not a regular file (FIFOs and folders are opened
// without blocking and passed over), -1 when its size is wrong (reported).
int read_candidate(const char *path, uint8_t out[kCx4DataRomFileSize]) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  // The check uses the open descriptor, so the file that is checked is the one that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  if (st.st_size != kCx4DataRomFileSize) {
    printf("[cx4] %s is %u bytes, expected 3072 — ignoring\n", path, (unsigned)st.st_size);
    close(fd);
    return -1;
  }
  size_t got = 0;
  // A read may return fewer bytes than asked for, so they are gathered until the buffer is full.
  // End of file or an error leaves `got` short, and the result is 0.
  while (got < (size_t)kCx4DataRomFileSize) {
    ssize_t n = read(fd, out + got, kCx4DataRomFileSize - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  return got == (size_t)kCx4DataRomFileSize ? 1 : 0;
}

}  // namespace

void cx4_synthesize_data_rom(uint32_t t[kCx4DataRomEntries]) {
  const double pi = 3.14159265358979323846;
  t[0] = 0xFFFFFF;
  // Reciprocals are 2^23 / i, truncated: i = 3 gives 0x2AAAAA. Index 0 has no quotient and holds
  // the largest 24-bit value.
  for (int i = 1; i < 256; i++) t[i] = (0x800000u / (uint32_t)i) & 0xFFFFFF;
  t[256] = 0;
  // Shifting by 40 leaves 20 fraction bits in the root: index 258 is sqrt(2) * 2^20, floored to
  // 0x16A09E.
  for (int i = 257; i < 512; i++) t[i] = (uint32_t)isqrt((uint64_t)(i - 256) << 40) & 0xFFFFFF;
  for (int j = 0; j < 128; j++) {
    t[512 + j] = floor24(std::sin(pi * j / 256) * 16777216.0);
    t[640 + j] = floor24(std::asin(j / 128.0) * 16777216.0 / pi);
    t[768 + j] = floor24(std::tan(pi * j / 256) * 65536.0);
    double c = std::floor(std::cos(pi * j / 256) * 16777216.0);
    // cos(0) scales to 0x1000000, which floor24 would wrap to 0, so it is clamped first.
    t[896 + j] = c > 0xFFFFFF ? 0xFFFFFF : floor24(c);
  }
  t[832] = 0x010000;  // tan(pi / 4): exactly one, whatever the rounding of pi
}

int cx4_load_data_rom(uint32_t table[kCx4DataRomEntries], const char *romPath) {
  cx4_synthesize_data_rom(table);
  char paths[5][kCx4MaxDataPath + 1];
  int n = 0;
  const char *env = getenv("ZORVANE_CX4_ROM");
  if (env && *env && strlen(env) <= kCx4MaxDataPath) snprintf(paths[n++], sizeof paths[0], "%s", env);
  for (const char *p : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"}) snprintf(paths[n++], sizeof paths[0], "%s", p);
  if (romPath && *romPath) {
    const char *slash = strrchr(romPath, '/');
    size_t dir = slash ? (size_t)(slash - romPath) : 0;
    // The 8 is the length of "/cx4.rom". A path without a slash adds nothing, as the fixed names
    // already cover the current directory.
    if (slash && dir + 8 <= kCx4MaxDataPath) snprintf(paths[n++], sizeof paths[0], "%.*s/cx4.rom", (int)dir, romPath);
  }
  static uint8_t bytes[kCx4DataRomFileSize];
  for (int i = 0; i < n; i++) {
    if (read_candidate(paths[i], bytes) != 1) continue;
    uint32_t differ = 0, first = 0;
    for (int e = 0; e < kCx4DataRomEntries; e++) {
      uint32_t v = bytes[e * 3] | bytes[e * 3 + 1] << 8 | (uint32_t)bytes[e * 3 + 2] << 16;
      // The post-increment runs on mismatches alone, so `first` keeps the lowest differing index
      // while `differ` counts them.
      if (v != table[e] && !differ++) first = (uint32_t)e;
    }
    if (!differ) {
      printf("[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", paths[i]);
      return 1;
    }
    uint32_t fileFirst = bytes[first * 3] | bytes[first * 3 + 1] << 8 | (uint32_t)bytes[first * 3 + 2] << 16;
    printf("[cx4] ************************************************************\n"
           "[cx4] data ROM MISMATCH against %s: %u of 1024 entries differ\n"
           "[cx4] first at index %u: synthesised $%06X, file $%06X\n"
           "[cx4] Trusting the FILE and continuing.\n"
           "[cx4] ************************************************************\n",
           paths[i], differ, first, table[first], fileFirst);
    for (int e = 0; e < kCx4DataRomEntries; e++)
      table[e] = bytes[e * 3] | bytes[e * 3 + 1] << 8 | (uint32_t)bytes[e * 3 + 2] << 16;
    return 1;
  }
  printf("[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
         "required)\n");
  return 0;
}
