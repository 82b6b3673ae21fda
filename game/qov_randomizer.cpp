// Randomizer seeds: the ROM image of a seed replaces the loaded one before
// the first frame. While the feature is on, every feature that patches or
// reads the ROM, or changes the save, stays off.
#include <cstdio>
#include <cstdlib>

#include "game/qov_game.h"
#include "host/snes_ra.h"
#include "machine/cart.h"
#include "mods/mod_runtime.h"
#include "runtime/interp_bridge.h"

namespace {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint64_t kMaxSeedFile = 0x800200;

void Activate(void) {
  Cart *cart = QovCart();
  if (!cart) return;
  char path[1024] = "";
  if (!snes_mod_runtime_feature_resource_path_c("qov.randomizer", "randomizer", "seed", path, sizeof path) ||
      !path[0]) {
    fprintf(stderr, "[randomizer] no seed ROM selected\n");
    return;
  }
  uint8_t *file = nullptr;
  size_t size = 0;
  bool ok = QovReadFileLimited(path, 1, kMaxSeedFile, &file, &size) != 0;
  if (ok) {
    const uint8_t *img = file;
    size_t n = size;
    if (n % 0x8000 == 0x200) {
      img += 0x200;
      n -= 0x200;
    }
    ok = (n == 2 * kMiB || n == 4 * kMiB) && (img[0xFFD5] & 15) == 1 && cart->romSize >= 0x10000 &&
         img[0xFFFC] == cart->rom[0xFFFC] && img[0xFFFD] == cart->rom[0xFFFD] &&
         RtlReplaceRom(img, (uint32_t)n);
    free(file);
    if (ok) {
      interp_bridge_set_interpret_all(1);
      SnesRa_SetBlocked("a randomizer seed is loaded");
      fprintf(stderr, "[randomizer] playing seed %s (%u KiB), interpreted\n", path, (unsigned)(n / 1024));
      return;
    }
  }
  fprintf(stderr, "[randomizer] %s is not an Quillane of Vorn (US) randomizer ROM\n", path);
}

}  // namespace

bool QovRandomizerActive(void) { return snes_mod_runtime_feature_enabled_c("qov.randomizer", "randomizer") != 0; }

__attribute__((constructor(QOV_STARTUP_RANDOMIZER))) void register_qov_randomizer(void) {
  snes_mod_register_activation_plugin("qov.randomizer", Activate);
}
