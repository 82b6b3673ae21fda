// The small frame hooks the game-host descriptor hands to the host: each
// forwards to the features that act around a frame.
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>

#include "game/qov_companion.h"
#include "game/qov_game.h"
#include "game/qov_i18n.h"
#include "host/pzt_config.h"
#include "host/snes_osd.h"

static int s_i18n_ready = 0;
static int s_lang_key = 0;                // Ctrl+L held on the previous frame
static std::atomic<int> s_lang_tap{0};  // a Ctrl+L press seen since then

// A quick tap is pressed and released between two frames, so the keyboard
// state never shows it: the press is kept from its event until the next
// frame takes it.
static bool LatchLanguageTap(void *, SDL_Event *ev) {
  if (ev->type == SDL_EVENT_KEY_DOWN && ev->key.scancode == SDL_SCANCODE_L && !ev->key.repeat &&
      (ev->key.mod & SDL_KMOD_CTRL))
    s_lang_tap = 1;
  return true;
}

void QovFrameHooksResetForTest(void) { s_i18n_ready = s_lang_key = s_lang_tap = 0; }

void QovBeforeRunFrame(void) {
  if (!s_i18n_ready) {
    s_i18n_ready = 1;
    SDL_RemoveEventWatch(LatchLanguageTap, nullptr);
    SDL_AddEventWatch(LatchLanguageTap, nullptr);
    QovI18nInit();
  }
  int tap = s_lang_tap.exchange(0);
  if (const bool *keys = QovI18nKeys()) {
    int down = keys[SDL_SCANCODE_L] && (keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL]);
    if (tap || (down && !s_lang_key)) {
      char msg[96];
      snprintf(msg, sizeof msg, "Language: %s", QovI18nCycle());
      snes_osd_push(msg, 2000);
    }
    s_lang_key = down;
  }
  QovI18nFrame();
  QovWidescreenBeforeFrame();
}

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
  QovCompanionGrabMenu();
  QovInventoryOverlay();
}
