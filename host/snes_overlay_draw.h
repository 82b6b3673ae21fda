// The drawing kit of the in-game screens: clipped rectangles and discs, the
// panel font with Latin-1 accents, the round button badge, nearest-neighbour
// scaling of frames and panels (with alpha), and the translator hook menu
// texts pass through.
//
// Pixels are 0xAARRGGBB words. A panel is width x height pixels, rows packed;
// every drawing call clips each pixel to the panel and draws nothing for
// non-positive sizes.
#pragma once
#include <stdint.h>

// Panel font: characters 32 (space) to 90 ('Z'), eight rows from the top,
// bit 0 the leftmost column; glyphs within columns 0-5 and rows 0-6.
extern const uint8_t FONT8[59][8];
// Message font of the on-screen display: characters 32 to 126.
extern const uint8_t FONT8X8[95][8];

void snes_ovl_fill_rect(uint32_t *px, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_stroke_rect(uint32_t *px, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_fill_disc(uint32_t *px, int w, int h, int cx, int cy, int r, uint32_t colour);
// One glyph cell (10 rows of 8 columns: accent row, gap, glyph) for a byte
// taken as a Latin-1 character; the glyph's top row is at y, the accent two
// rows (times the scale) above it.
void snes_ovl_draw_char(uint32_t *px, int w, int h, int x, int y, unsigned char ch, uint32_t colour, int scale);
// A line of UTF-8 text, 8 x scale pixels per character.
void snes_ovl_draw_text(uint32_t *px, int w, int h, int x, int y, const char *text, uint32_t colour, int scale);
// Round badge (19 x 19) with a letter.
void snes_ovl_draw_button(uint32_t *px, int w, int h, int x, int y, char letter, uint32_t colour);
// Characters of a UTF-8 text as snes_ovl_draw_text counts them; 0 for null.
int snes_ovl_text_len(const char *text);

// The 10 rows of the glyph cell of a code point (bit 0 leftmost).
void snes_ovl_glyph_cell(uint32_t code, uint8_t rows[10]);

// Nearest-neighbour copy of a whole image into another; pitches in bytes.
void snes_ovl_upscale_frame(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_pitch,
                            int src_w, int src_h);
// The panel scaled (nearest) into the rectangle, with alpha.
void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *panel, int panel_w,
                              int panel_h, int x, int y, int rw, int rh);
// The panel as large as fits, keeping its proportions, centred.
void snes_ovl_blit_panel(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *panel, int panel_w,
                         int panel_h);
// Where snes_ovl_blit_panel puts the panel.
void snes_ovl_fit_rect(int dst_w, int dst_h, int panel_w, int panel_h, int *x, int *y, int *w, int *h);

// A held direction in the menus: it moves at once when it starts (or is
// pressed again), again 350 ms later, then every 90 ms while it stays held.
// Returns whether it moves on this call.
struct SnesHoldRepeat {
  int dir;
  uint32_t next;
};
inline bool snes_hold_repeat_step(SnesHoldRepeat *r, int dir, bool fresh_press, uint32_t now_ms) {
  if (!dir) {
    r->dir = 0;
    return false;
  }
  if (dir != r->dir || fresh_press) {
    r->dir = dir;
    r->next = now_ms + 350;
    return true;
  }
  if ((int32_t)(now_ms - r->next) < 0) return false;
  r->next = now_ms + 90;
  return true;
}

// Menu texts pass through the translator the game layer installs (null
// removes it). snes_ui_tr: null for null, else the translation, or the text
// itself without a translator or when it returns null.
typedef const char *(*SnesUiTranslator)(const char *text);
void snes_ui_set_translator(SnesUiTranslator tr);
const char *snes_ui_tr(const char *text);
