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

// Runs as the activation callback registered below. A failure only logs; the switch to interpreted
// execution and the SnesRa block are made only after the seed has passed QovSeedImage and the ROM
// has been replaced.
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
  bool ok = QovReadFileLimited(path, 1, QovSeedFileMax(), &file, &size) != 0;
  if (ok) {
    size_t at = 0, n = 0;
    ok = QovSeedImage(file, size, cart->rom, cart->romSize, &at, &n) && RtlReplaceRom(file + at, (uint32_t)n);
    // The buffer is released whether or not the seed was accepted, so nothing after this line may
    // read file.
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

uint64_t QovSeedFileMax(void) { return 8 * kMiB + 0x200; }

bool QovSeedImage(const uint8_t *file, size_t size, const uint8_t *rom, size_t rom_size, size_t *offset,
                  size_t *image_size) {
  if (!file || !rom) return false;
  // A 2 MiB image with a header is 2,097,664 bytes: the remainder by 0x8000 is 0x200, so at
  // becomes 0x200 and n comes out as exactly 2 MiB.
  size_t at = size % 0x8000 == 0x200 ? 0x200 : 0;  // a copier header
  size_t n = size - at;
  const uint8_t *img = file + at;
  if ((n != 2 * kMiB && n != 4 * kMiB) || rom_size < 0x10000) return false;
  // The image must carry map mode 1 (HiROM) in its header and the same reset vector as the loaded
  // ROM. The size checks above keep these reads inside both buffers.
  if ((img[0xFFD5] & 15) != 1 || img[0xFFFC] != rom[0xFFFC] || img[0xFFFD] != rom[0xFFFD]) return false;
  *offset = at;
  *image_size = n;
  return true;
}

bool QovRandomizerActive(void) { return snes_mod_runtime_feature_enabled_c("qov.randomizer", "randomizer") != 0; }

__attribute__((constructor(QOV_STARTUP_RANDOMIZER))) void register_qov_randomizer(void) {
  snes_mod_register_activation_plugin("qov.randomizer", Activate);
}
