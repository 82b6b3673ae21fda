// The small frame hooks the game-host descriptor hands to the host: each
// forwards to the features that act around a frame.
#include "game/qov_game.h"
#include "host/pzt_config.h"

void QovBeforeRunFrame(void) { QovWidescreenBeforeFrame(); }

void QovPrepareFrame(int drawable_w, int drawable_h, int *frame_w, int *frame_h) {
  (void)drawable_w;
  (void)drawable_h;
  (void)frame_h;
  if (g_config.widescreen && frame_w) *frame_w = 256 + 2 * 43;
}

void QovBeginSimFrame(uint32_t frame) {
  (void)frame;
  QovWidescreenBeginFrame();
}

void QovEndSimFrame(const uint32_t *pixels, uint32_t frame) {
  (void)pixels;
  (void)frame;
  QovInventoryOverlay();
}
