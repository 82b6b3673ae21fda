// Flash limiter.
#include "host/flash_guard.h"

#include <cstdlib>
#include <cstring>

// Compares the average colour of each incoming frame with two histories: the previous incoming
// frame, which reveals reversals of brightness, and the last frame put out, which decides whether
// to blend. zoveve_flash_guard_apply does both once per frame, writes a blended result back into
// the caller's pixels and keeps a copy as the base for the next blend. Reset drops the history but
// keeps the buffer, the limit and the statistics.
enum { kFlashHoldFrames = 44, kDefaultLimit = 12 };

// `previous` holds the last frame put out, packed without row padding. `capacity` counts pixels,
// not bytes, and can exceed width * height after a change to a smaller size.
struct ZoveveFlashGuard {
  uint32_t *previous;
  uint64_t capacity;
  int32_t width, height;
  int32_t have_previous;
  int32_t limit;
  int32_t shown_avg[3];
  int32_t prev_avg[3];
  int32_t consecutive;
  int32_t direction;  // 1 brighter, 255 darker, 0 none yet
  int32_t hold;
  uint64_t frames;
  uint64_t limited_frames;
  uint64_t flashes;
  uint32_t largest_change;
};

ZoveveFlashGuard *zoveve_flash_guard_create(void) {
  ZoveveFlashGuard *g = (ZoveveFlashGuard *)calloc(1, sizeof(ZoveveFlashGuard));
  // The zeroed memory is already a valid empty history; only the limit needs a value, because 0
  // means off.
  if (g) g->limit = kDefaultLimit;
  return g;
}

void zoveve_flash_guard_destroy(ZoveveFlashGuard *g) {
  if (!g) return;
  free(g->previous);
  free(g);
}

void zoveve_flash_guard_set_limit(ZoveveFlashGuard *g, int limit) {
  if (g) g->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int zoveve_flash_guard_get_limit(const ZoveveFlashGuard *g) { return g ? g->limit : 0; }

void zoveve_flash_guard_reset(ZoveveFlashGuard *g) {
  if (!g) return;
  // With this cleared, the next frame passes unblended and becomes the new reference.
  g->have_previous = 0;
  g->consecutive = 0;
  g->direction = 0;
  g->hold = 0;
}

// Average of bytes 0-2 over every fourth pixel of every second row.
static void Averages(const uint32_t *px, int w, int h, int stride_bytes, int32_t out[3]) {
  uint64_t sum[3] = {0, 0, 0}, n = 0;
  for (int y = 0; y < h; y += 2) {
    const uint32_t *row = (const uint32_t *)((const uint8_t *)px + (size_t)y * (size_t)stride_bytes);
    for (int x = 0; x < w; x += 4) {
      uint32_t p = row[x];
      sum[0] += p & 0xFF;
      sum[1] += (p >> 8) & 0xFF;
      sum[2] += (p >> 16) & 0xFF;
      n++;
    }
  }
  for (int c = 0; c < 3; c++) out[c] = n ? (int32_t)(sum[c] / n) : 0;
}

int zoveve_flash_guard_apply(ZoveveFlashGuard *g, uint32_t *pixels, int width, int height, int stride_bytes) {
  if (!g || !pixels || width <= 0 || height <= 0 || stride_bytes < width * 4 || g->limit == 0) return 0;
  uint64_t need = (uint64_t)width * (uint64_t)height;
  if (width != g->width || height != g->height || !g->previous) {
    if (need > g->capacity) {
      uint32_t *nb = (uint32_t *)realloc(g->previous, need * sizeof(uint32_t));
      // When realloc fails the old buffer is still valid and owned by the guard, and the frame is
      // left unchanged.
      if (!nb) return 0;
      g->previous = nb;
      g->capacity = need;
    }
    g->width = width;
    g->height = height;
    // The stored rows were laid out for the old width, so they can't serve as a blend base any
    // more.
    zoveve_flash_guard_reset(g);
  }
  g->frames++;
  int32_t avg[3];
  Averages(pixels, width, height, stride_bytes, avg);
  if (g->have_previous) {
    int32_t sum = 0, change = 0;
    for (int c = 0; c < 3; c++) {
      int32_t d = avg[c] - g->prev_avg[c];
      sum += d;
      if (abs(d) > change) change = abs(d);
    }
    // The direction comes from the sum of the channels, the size from the largest single channel:
    // (10,10,10) to (40,30,20) gives direction 1 and change 30.
    int32_t dir = sum > 0 ? 1 : sum < 0 ? 255 : 0;
    if ((uint32_t)change > g->largest_change) g->largest_change = (uint32_t)change;
    if (change >= g->limit && dir != 0) {
      // The first large jump only records a direction; a later large jump the other way is the
      // flash. Smaller changes in between do not clear the direction. A reversal during a hold
      // restarts the hold without being counted again.
      if (g->direction != 0 && g->direction != dir) {
        if (g->hold == 0) g->flashes++;
        g->direction = dir;
        g->hold = kFlashHoldFrames;
      } else {
        g->direction = dir;
        if (g->hold > 0) g->hold--;
      }
    } else if (g->hold > 0) {
      g->hold--;
    }
  }
  // Takes the average from before blending, so reversals are judged on the source picture and not
  // on the smoothed output.
  memcpy(g->prev_avg, avg, sizeof(avg));

  int32_t e = 0;
  for (int c = 0; c < 3; c++) {
    int32_t d = abs(avg[c] - g->shown_avg[c]);
    if (d > e) e = d;
  }
  // Without a hold at most two frames in a row are blended, so a plain scene cut shows in full on
  // the third. During a hold the blending goes on as long as the difference exceeds the limit.
  if (g->have_previous && e > g->limit && (g->consecutive < 2 || g->hold > 0)) {
    // The weight is in 256ths and lets the average move by about the limit: limit 12 and
    // difference 120 give 25, which takes a channel from 0 to 11 on its way to 120.
    int32_t weight = g->limit * 256 / e;
    if (weight < 1) weight = 1;
    if (weight > 255) weight = 255;
    for (int y = 0; y < height; y++) {
      uint32_t *row = (uint32_t *)((uint8_t *)pixels + (size_t)y * (size_t)stride_bytes);
      uint32_t *prev = g->previous + (size_t)y * (size_t)width;
      for (int x = 0; x < width; x++) {
        uint32_t n = row[x], p = prev[x], out = n & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          int32_t pc = (int32_t)((p >> shift) & 0xFF), nc = (int32_t)((n >> shift) & 0xFF);
          out |= (uint32_t)((pc + (((nc - pc) * weight) >> 8)) & 0xFF) << shift;
        }
        // Storing the blended pixel makes the next frame start from what was shown, so the steps
        // add up.
        row[x] = prev[x] = out;
      }
    }
    g->consecutive++;
    g->limited_frames++;
    Averages(g->previous, width, height, width * 4, g->shown_avg);
    return 1;
  }
  g->consecutive = 0;
  // Copied row by row because the caller's rows may be padded while the stored ones are not.
  for (int y = 0; y < height; y++)
    memcpy(g->previous + (size_t)y * (size_t)width, (const uint8_t *)pixels + (size_t)y * (size_t)stride_bytes,
           (size_t)width * 4);
  memcpy(g->shown_avg, avg, sizeof(avg));
  g->have_previous = 1;
  return 0;
}

void zoveve_flash_guard_get_stats(const ZoveveFlashGuard *g, ZoveveFlashGuardStats *out) {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  if (!g) return;
  out->frames = g->frames;
  out->limited_frames = g->limited_frames;
  out->flashes = g->flashes;
  out->largest_change = g->largest_change;
  out->hold_active = g->hold > 0 ? 1u : 0u;
}
