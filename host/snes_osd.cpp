// On-screen display (see snes_osd.h).
#include "host/snes_osd.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "host/snes_overlay_draw.h"

// Keeps a status line, one timed message and a volume level, and turns them into two cached
// images. Setters change the state and mark an image dirty; the image getters first drop what has
// expired and redraw only when needed. Nothing runs on a timer, so expiry takes effect at the next
// query. When something disappears, s_needs_clear stays set until ComposeOsd or
// snes_osd_present_done clears it. The status text takes its frame rate from a ring of 64 samples.
enum { kMaxChars = 63, kImgMaxW = 64 * 16 + 8, kImgMaxH = 42, kVolW = 60, kVolH = 160 };

static uint32_t SdlTicks(void) { return (uint32_t)SDL_GetTicks(); }
static uint64_t SdlCounter(void) { return SDL_GetPerformanceCounter(); }
static uint64_t SdlFrequency(void) { return SDL_GetPerformanceFrequency(); }
static SnesOsdClock s_clock = {SdlTicks, SdlCounter, SdlFrequency};

// Ring of the last 64 rates; s_avg is their sum divided by 64, with unused slots counting as zero.
static float s_rates[64];
static int s_pos;
static bool s_filled;
static float s_avg;
static uint64_t s_prev;
static bool s_fps_visible;
static bool s_turbo;
static char s_status[kMaxChars + 1];
static char s_msg[kMaxChars + 1];
static bool s_msg_active;
static uint32_t s_msg_expiry;
static int s_volume;
static bool s_vol_active, s_vol_dirty = true;
static uint32_t s_vol_expiry;
static uint32_t s_img[kImgMaxW * kImgMaxH];
static int s_img_w, s_img_h;
static bool s_img_dirty = true;
static uint32_t s_vol_img[kVolW * kVolH];
static int s_vol_drawn = -1;
static bool s_needs_clear;

void snes_osd_set_clock(const SnesOsdClock *clock) {
  if (clock)
    s_clock = *clock;
  else
    s_clock = {SdlTicks, SdlCounter, SdlFrequency};
}

void snes_osd_reset(void) {
  memset(s_rates, 0, sizeof(s_rates));
  s_pos = 0;
  s_filled = false;
  s_avg = 0;
  s_prev = 0;
  s_fps_visible = s_turbo = false;
  s_status[0] = s_msg[0] = 0;
  s_msg_active = s_vol_active = false;
  s_msg_expiry = s_vol_expiry = 0;
  s_volume = 0;
  s_vol_dirty = s_img_dirty = true;
  s_vol_drawn = -1;
  s_img_w = s_img_h = 0;
  s_needs_clear = false;
}

static uint32_t Now(void) { return s_clock.ticks_ms ? s_clock.ticks_ms() : 0; }
// The signed difference keeps this right when the 32-bit tick count wraps: with expiry 0x10 and
// now 0xFFFFFFF0 it is -32, so not yet expired. It holds while the two are less than 2^31 ms
// apart.
static bool Expired(uint32_t expiry) { return (int32_t)(Now() - expiry) >= 0; }

float snes_osd_fps(void) {
  if (s_filled) return s_avg;
  if (s_pos == 0) return 0.0f;
  // Until the ring is full, s_avg is too low and is scaled to the s_pos rates present: ten rates
  // of 60 give 9.375, and 64 * 9.375 / 10 is 60.
  return 64.0f * s_avg / (float)s_pos;
}

static void RefreshStatus(void) {
  char text[kMaxChars + 1];
  int n = (int)(snes_osd_fps() + 0.5f);
  if (s_fps_visible)
    snprintf(text, sizeof(text), s_turbo ? "%d FPS  TURBO" : "%d FPS", n);
  else
    snprintf(text, sizeof(text), "%s", s_turbo ? "TURBO" : "");
  // An unchanged text returns here, so a steady rate does not redraw the image at each frame.
  if (strcmp(text, s_status) == 0) return;
  memcpy(s_status, text, sizeof(s_status));
  s_img_dirty = true;
  if (!s_status[0]) s_needs_clear = true;
}

static void StartFps(void) {
  memset(s_rates, 0, sizeof(s_rates));
  s_pos = 0;
  s_filled = false;
  s_avg = 0;
  s_prev = 0;
}

void snes_osd_note_frame(void) {
  uint64_t now = s_clock.counter ? s_clock.counter() : 0;
  uint64_t freq = s_clock.frequency ? s_clock.frequency() : 0;
  // The first call after a restart only stores s_prev. A zero frequency or a clock that has not
  // advanced adds no rate, which also avoids dividing by zero.
  if (s_prev && freq && now > s_prev) {
    float rate = (float)((double)freq / (double)(now - s_prev));
    float old = s_rates[s_pos];
    s_rates[s_pos] = rate;
    s_avg += (rate - old) / 64.0f;
    if (++s_pos == 64) {
      s_pos = 0;
      s_filled = true;
    }
  }
  if (s_fps_visible) RefreshStatus();
  s_prev = now;
}

void snes_osd_set_fps_visible(int visible) {
  bool v = visible != 0;
  // Only a change from hidden to shown restarts the meter; showing it again keeps the rates.
  if (v && !s_fps_visible) StartFps();
  s_fps_visible = v;
  RefreshStatus();
}
void snes_osd_toggle_fps(void) { snes_osd_set_fps_visible(!s_fps_visible); }
int snes_osd_fps_visible(void) { return s_fps_visible; }

void snes_osd_set_turbo(int on) {
  s_turbo = on != 0;
  RefreshStatus();
}
int snes_osd_turbo(void) { return s_turbo; }

void snes_osd_push(const char *text, int ms) {
  if (!text || !*text) return;
  // A new message replaces the current one and restarts its time; there is no queue.
  snprintf(s_msg, sizeof(s_msg), "%s", text);
  s_msg_active = true;
  s_msg_expiry = Now() + (uint32_t)(ms > 0 ? ms : 2000);
  s_img_dirty = true;
}

static void PushSlot(const char *fmt, int slot) {
  char t[32];
  snprintf(t, sizeof(t), fmt, slot);
  snes_osd_push(t, 2000);
}
void snes_osd_push_slot_saved(int slot) { PushSlot("Slot %d saved", slot); }
void snes_osd_push_slot_loaded(int slot) { PushSlot("Slot %d loaded", slot); }
void snes_osd_push_slot_empty(int slot) { PushSlot("Slot %d empty", slot); }

void snes_osd_note_volume(int level) {
  level = level < 0 ? 0 : level > 100 ? 100 : level;
  if (level != s_volume) s_vol_dirty = true;
  s_volume = level;
  s_vol_active = true;
  s_vol_expiry = Now() + 1500;
}

static void CheckExpiry(void) {
  if (s_msg_active && Expired(s_msg_expiry)) {
    s_msg_active = false;
    s_msg[0] = 0;
    s_needs_clear = true;
    s_img_dirty = true;
  }
  if (s_vol_active && Expired(s_vol_expiry)) {
    s_vol_active = false;
    s_needs_clear = true;
  }
}

const char *snes_osd_status_text(void) { return s_status; }
const char *snes_osd_message_text(void) {
  CheckExpiry();
  return s_msg_active ? s_msg : "";
}
int snes_osd_needs_clear(void) {
  CheckExpiry();
  return s_needs_clear;
}
void snes_osd_present_done(void) { s_needs_clear = false; }

// The next character of a UTF-8 text as the ASCII message font draws it:
// Latin-1 letters as their base letters ("Español" reads "Espanol"), anything
// else outside 32-126 as '?'.
static char NextDrawn(const char *text, int *i) {
  static const char kLatin1[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo?ouuuuypy";
  unsigned char c = (unsigned char)text[(*i)++];
  if (c >= 32 && c <= 126) return (char)c;
  if (c < 0xC0) return '?';
  unsigned char next = (unsigned char)text[*i];
  if (c == 0xC3 && (next & 0xC0) == 0x80) {
    (*i)++;
    // U+00C0 to U+00FF are 0xC3 plus a byte from 0x80 to 0xBF, and that byte picks the entry: ñ is
    // C3 B1, entry 49, 'n'.
    return kLatin1[next - 0x80];
  }
  while ((text[*i] & 0xC0) == 0x80) (*i)++;
  return '?';
}

// Counts with NextDrawn as DrawBig does, so the image width matches the cells drawn even when a
// cut text ends in half a UTF-8 character.
static int DrawnLength(const char *text) {
  int n = 0;
  for (int i = 0; text[i]; n++) NextDrawn(text, &i);
  return n;
}

// The message font at twice its size.
static void DrawBig(uint32_t *px, int w, int h, int x, int y, const char *text) {
  for (int i = 0, col = 0; text[i] && col < 64; col++) {
    // NextDrawn yields 32 to 126, so the index stays within 0 to 94. Bit 0 of a row is its
    // leftmost pixel.
    const uint8_t *g = FONT8X8[NextDrawn(text, &i) - 32];
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++)
        if (g[r] & (1u << k)) snes_ovl_fill_rect(px, w, h, x + col * 16 + k * 2, y + r * 2, 2, 2, 0xFFFFFFFF);
  }
}

static bool Fill(const uint32_t **pixels, int *width, int *height, const uint32_t *p, int w, int h) {
  if (pixels) *pixels = p;
  if (width) *width = w;
  if (height) *height = h;
  return p != NULL;
}

int snes_osd_image(const uint32_t **pixels, int *width, int *height) {
  CheckExpiry();
  bool status = s_status[0] != 0, msg = s_msg_active && s_msg[0];
  if (!status && !msg) return Fill(pixels, width, height, NULL, 0, 0);
  if (s_img_dirty) {
    int ls = DrawnLength(s_status), lm = msg ? DrawnLength(s_msg) : 0;
    int longest = ls > lm ? ls : lm;
    // Each character takes 16 pixels, with a 4-pixel margin on both sides; 63 characters give
    // 1016, within kImgMaxW. Two lines need 4 + 16 + 2 + 16 + 4 = 42 rows.
    s_img_w = 16 * longest + 8;
    s_img_h = status && msg ? 42 : 24;
    // Rows are packed at s_img_w pixels, not at kImgMaxW, so a reader must step by the returned
    // width.
    snes_ovl_fill_rect(s_img, s_img_w, s_img_h, 0, 0, s_img_w, s_img_h, 0xFF202020);
    if (status) DrawBig(s_img, s_img_w, s_img_h, 4, 4, s_status);
    if (msg) DrawBig(s_img, s_img_w, s_img_h, 4, status ? 22 : 4, s_msg);
    s_img_dirty = false;
  }
  return Fill(pixels, width, height, s_img, s_img_w, s_img_h);
}

int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  CheckExpiry();
  if (!s_vol_active) return Fill(pixels, width, height, NULL, 0, 0);
  if (s_vol_dirty || s_vol_drawn != s_volume) {
    uint32_t *v = s_vol_img;
    snes_ovl_fill_rect(v, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020);
    snes_ovl_fill_rect(v, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050);
    // Rounds the level to two-pixel steps: 0 gives top 132 and an empty bar, 50 gives 68, and 100
    // gives 4 and the full 128 pixels. The ticks below therefore mark 75, 50 and 25 percent.
    int top = 2 * (66 - (32 * s_volume + 25) / 50);
    snes_ovl_fill_rect(v, kVolW, kVolH, 22, top, 16, 132 - top, 0xFFFFFFFF);
    static const int kTicks[3] = {36, 68, 100};
    for (int t : kTicks) {
      snes_ovl_fill_rect(v, kVolW, kVolH, 20, t, 2, 2, 0xFFC0C0C0);
      snes_ovl_fill_rect(v, kVolW, kVolH, 38, t, 2, 2, 0xFFC0C0C0);
    }
    char text[8];
    int len = snprintf(text, sizeof(text), "%d%%", s_volume);
    // Centres the text on an even column: three characters start at 6, while "100%" is 64 pixels
    // wide and starts at -2, so its edges are clipped.
    DrawBig(v, kVolW, kVolH, (30 - 8 * len) / 2 * 2, 138, text);
    s_vol_dirty = false;
    s_vol_drawn = s_volume;
  }
  return Fill(pixels, width, height, s_vol_img, kVolW, kVolH);
}

void ComposeOsd(uint32_t *frame, int pitch, int width, int height, int divisor) {
  if (!frame || width <= 0 || height <= 0) return;
  if (divisor < 1) divisor = 1;
  const uint32_t *p;
  int w, h;
  if (snes_osd_image(&p, &w, &h))
    snes_ovl_blit_panel_rect(frame, pitch, width, height, p, w, h, 4 / divisor, 4 / divisor, w / divisor, h / divisor);
  // With divisor 2 on a frame 512 pixels wide, the bar is 30 by 80 and starts at 512 - 2 - 30 =
  // 480.
  if (snes_osd_volume_image(&p, &w, &h))
    snes_ovl_blit_panel_rect(frame, pitch, width, height, p, w, h, width - 4 / divisor - 60 / divisor,
                             (height - 160 / divisor) / 2, 60 / divisor, 160 / divisor);
  s_needs_clear = false;
}
