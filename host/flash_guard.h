// Flash limiter: a photosensitivity guard for presented frames. It follows
// the average colour of each frame and, when the picture jumps in
// brightness by more than the limit, blends the frame toward the one shown
// before; a reversal of the brightness direction (a flash) keeps it
// limiting for 44 frames. Pixels are 32-bit words, bytes 0-2 blue, green,
// red; byte 3 is kept from the new frame.
#pragma once
#include <cstdint>

struct ZoveveFlashGuard;

struct ZoveveFlashGuardStats {
  uint64_t frames;
  uint64_t limited_frames;
  uint64_t flashes;
  uint32_t largest_change;
  uint32_t hold_active;
};

ZoveveFlashGuard *zoveve_flash_guard_create(void);
void zoveve_flash_guard_destroy(ZoveveFlashGuard *g);
// 0..255 (default 12); 0 switches the guard off.
void zoveve_flash_guard_set_limit(ZoveveFlashGuard *g, int limit);
int zoveve_flash_guard_get_limit(const ZoveveFlashGuard *g);
// Forgets the previous frame, the run of blended frames, the direction and
// the hold.
void zoveve_flash_guard_reset(ZoveveFlashGuard *g);
// 1 when the frame was blended (changed in place), else 0.
int zoveve_flash_guard_apply(ZoveveFlashGuard *g, uint32_t *pixels, int width, int height, int stride_bytes);
void zoveve_flash_guard_get_stats(const ZoveveFlashGuard *g, ZoveveFlashGuardStats *out);
