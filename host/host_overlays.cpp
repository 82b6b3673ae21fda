// Host glue of the in-game screens (see host_overlays.h).
#include "host/host_overlays.h"

#include <stdlib.h>
#include <string.h>

#include "host/host_main.h"
#include "host/pzt_config.h"
#include "host/snes_osd.h"

enum { kFrozenMaxBytes = 768000 };

static uint32_t s_frozen[kFrozenMaxBytes / 4];
static int s_frozen_w, s_frozen_h;

void HostOverlays_Startup(void) {
  const char *fps = HostGetenv("OSD_FPS");
  if ((fps && strtol(fps, NULL, 10) != 0) || g_config.display_perf_title) snes_osd_set_fps_visible(1);
}

void HostOverlays_AfterCompose(uint32_t *pixels, int pitch, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  if ((int64_t)width * height * 4 <= kFrozenMaxBytes) {
    for (int y = 0; y < height; y++)
      memcpy(s_frozen + (size_t)y * width, (const uint8_t *)pixels + (size_t)y * pitch, (size_t)width * 4);
    s_frozen_w = width;
    s_frozen_h = height;
  }
  ComposeOsd(pixels, pitch, width, height, 2);
}

const uint32_t *HostOverlays_FrozenFrame(int *width, int *height) {
  if (width) *width = s_frozen_w;
  if (height) *height = s_frozen_h;
  return s_frozen_w > 0 ? s_frozen : NULL;
}
