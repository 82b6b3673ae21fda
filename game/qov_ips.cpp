// The fan patch: an IPS patch applied to the ROM already loaded, checked
// record by record before the first byte changes. The patched code no
// longer matches any compiled code, so the interpreter then runs it all.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_game.h"
#include "machine/cart.h"
#include "mods/mod_runtime.h"
#include "runtime/interp_bridge.h"

namespace {

constexpr uint64_t kMinPatch = 9, kMaxPatch = 0xFFFFFF;

uint32_t Be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | p[1] << 8 | p[2]; }
uint32_t Be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

// Walks the records; with `rom` set applies them. The number of records,
// or -1 when the patch does not fit. All sums are 64-bit.
long Walk(const uint8_t *f, uint64_t size, uint8_t *rom, uint64_t rom_size) {
  uint64_t pos = 5;
  long records = 0;
  for (;;) {
    if (pos + 3 <= size && memcmp(f + pos, "EOF", 3) == 0) return records;
    if (pos + 5 > size) return -1;
    uint64_t off = Be24(f + pos), len = Be16(f + pos + 3);
    if (len > 0) {
      if (pos + 5 + len > size || off + len > rom_size) return -1;
      if (rom) memcpy(rom + off, f + pos + 5, len);
      pos += 5 + len;
    } else {
      if (pos + 7 >= size) return -1;
      uint64_t count = Be16(f + pos + 5);
      if (off + count > rom_size) return -1;
      if (rom) memset(rom + off, f[pos + 7], count);
      pos += 8;
    }
    records++;
    if (pos + 3 > size) return -1;
  }
}

}  // namespace

long QovIpsApply(const uint8_t *patch, size_t size, uint8_t *rom, uint64_t rom_size) {
  if (size < kMinPatch || size > kMaxPatch || memcmp(patch, "PATCH", 5) != 0) return -1;
  if (Walk(patch, size, nullptr, rom_size) < 0) return -1;
  return Walk(patch, size, rom, rom_size);
}

namespace {

void ActivateApocalypse(void) {
  Cart *cart = QovCart();
  if (!cart || QovRandomizerActive()) return;
  char path[1024] = "";
  if (!snes_mod_runtime_feature_resource_path_c("qov.apocalypse", "apocalypse_vorn", "patch", path, sizeof path) ||
      !path[0]) {
    char root[900];
    if (!snes_mod_runtime_package_root_c("qov.apocalypse", nullptr, root, sizeof root)) {
      fprintf(stderr, "[ips] Apocalypse Vorn: package not found\n");
      return;
    }
    snprintf(path, sizeof path, "%s/patch/QOV_ApocalypseVorn_12.ips", root);
    if (!QovPathExists(path)) {
      fprintf(stderr,
              "[ips] Apocalypse Vorn: no patch chosen. Download QOV_ApocalypseVorn .ips (QOVR community) and pick "
              "it on the Mods page, or put it at %s\n",
              path);
      return;
    }
  }
  uint8_t *file = nullptr;
  size_t size = 0;
  long n = -1;
  if (QovReadFileLimited(path, kMinPatch, kMaxPatch, &file, &size)) {
    n = QovIpsApply(file, size, cart->rom, cart->romSize);
    free(file);
  }
  if (n < 0) {
    fprintf(stderr, "[ips] %s: not a usable IPS patch for this ROM\n", path);
    return;
  }
  interp_bridge_set_interpret_all(1);
  fprintf(stderr, "[ips] %s: %ld records applied; running the patched code interpreted\n", path, n);
}

}  // namespace

__attribute__((constructor(QOV_STARTUP_IPS))) void register_qov_ips(void) {
  snes_mod_register_activation_plugin("qov.apocalypse", ActivateApocalypse);
}
