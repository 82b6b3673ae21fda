// Software drawing for the overlay panels (see snes_overlay_draw.h).
#include "host/snes_overlay_draw.h"

#include <stddef.h>
#include <string.h>

// Draws overlay panels in software on 32-bit pixel buffers. Shapes and text go to a buffer whose
// rows are packed at its width; finished panels are blended onto a frame whose rows are a pitch in
// bytes apart. Text passes from NextChar, which decodes UTF-8, through snes_ovl_glyph_cell, which
// builds a ten-row cell, to small filled squares. Scaling repeats or drops source pixels, using
// running sums instead of a division for each pixel. Shapes, text and panels are clipped, so their
// coordinates may lie outside the target.
static SnesUiTranslator s_tr;

void snes_ui_set_translator(SnesUiTranslator tr) { s_tr = tr; }

// Falls back to the text itself when no translator is set or it returns null, so only a null text
// gives null.
const char *snes_ui_tr(const char *text) {
  if (!text) return NULL;
  if (!s_tr) return text;
  const char *t = s_tr(text);
  return t ? t : text;
}

void snes_ovl_fill_rect(uint32_t *px, int w, int h, int x, int y, int rw, int rh, uint32_t colour) {
  if (!px || w <= 0 || h <= 0 || rw <= 0 || rh <= 0) return;
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The ends are 64-bit because x + rw can pass the int range before it is clipped to the target.
  int64_t x1 = (int64_t)x + rw, y1 = (int64_t)y + rh;
  if (x1 > w) x1 = w;
  if (y1 > h) y1 = h;
  for (int j = y0; j < y1; j++) {
    uint32_t *row = px + (size_t)j * (size_t)w;
    for (int i = x0; i < x1; i++) row[i] = colour;
  }
}

void snes_ovl_stroke_rect(uint32_t *px, int w, int h, int x, int y, int rw, int rh, uint32_t colour) {
  if (rw <= 0 || rh <= 0) return;
  snes_ovl_fill_rect(px, w, h, x, y, rw, 1, colour);
  snes_ovl_fill_rect(px, w, h, x, y + rh - 1, rw, 1, colour);
  snes_ovl_fill_rect(px, w, h, x, y, 1, rh, colour);
  snes_ovl_fill_rect(px, w, h, x + rw - 1, y, 1, rh, colour);
}

void snes_ovl_fill_disc(uint32_t *px, int w, int h, int cx, int cy, int r, uint32_t colour) {
  if (!px || w <= 0 || h <= 0 || r < 0) return;
  for (int dy = -r; dy <= r; dy++) {
    int y = cy + dy;
    if (y < 0 || y >= h) continue;
    for (int dx = -r; dx <= r; dx++) {
      int x = cx + dx;
      // The centre pixel counts, so radius 9 spans 19 pixels: offset (9, 0) gives 81 and is drawn,
      // (7, 6) gives 85 and is not.
      if (x >= 0 && x < w && dx * dx + dy * dy <= r * r) px[(size_t)y * (size_t)w + (size_t)x] = colour;
    }
  }
}

// Latin-1 letters drawn as their base letter with an accent row.
static const uint8_t kGrave = 0x0C, kAcute = 0x30, kCircumflex = 0x1E, kDiaeresis = 0x36, kTilde = 0x6E;
static bool AccentOf(uint32_t c, char *base, uint8_t *accent) {
  // Lower case lies 0x20 above upper case, so 0xF1 becomes 0xD1. 0xF7 is the division sign, not a
  // letter, and is left out.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 0x20;  // lower case to upper case
  switch (c) {
    case 0xC0: *base = 'A'; *accent = kGrave; return true;
    case 0xC8: *base = 'E'; *accent = kGrave; return true;
    case 0xC1: *base = 'A'; *accent = kAcute; return true;
    case 0xC9: *base = 'E'; *accent = kAcute; return true;
    case 0xCD: *base = 'I'; *accent = kAcute; return true;
    case 0xD3: *base = 'O'; *accent = kAcute; return true;
    case 0xDA: *base = 'U'; *accent = kAcute; return true;
    case 0xC2: *base = 'A'; *accent = kCircumflex; return true;
    case 0xCA: *base = 'E'; *accent = kCircumflex; return true;
    case 0xC4: *base = 'A'; *accent = kDiaeresis; return true;
    case 0xD6: *base = 'O'; *accent = kDiaeresis; return true;
    case 0xDC: *base = 'U'; *accent = kDiaeresis; return true;
    case 0xD1: *base = 'N'; *accent = kTilde; return true;
    case 0xC7: *base = 'C'; *accent = 0; return true;
    default: return false;
  }
}

// Rows 0 and 1 are room for an accent and rows 2 to 9 hold the glyph. Lower case is drawn as upper
// case, and codes without a glyph, such as '[' or an accented letter AccentOf does not list,
// become '?'.
void snes_ovl_glyph_cell(uint32_t c, uint8_t rows[10]) {
  for (int r = 0; r < 10; r++) rows[r] = 0;
  if (c >= 97 && c <= 122) c -= 32;
  if (c == 161 || c == 191) {  // turned '!' and '?'
    const uint8_t *g = FONT8[(c == 161 ? '!' : '?') - 32];
    // Reads seven glyph rows from bottom to top and leaves row 9 blank.
    for (int r = 0; r < 7; r++) rows[2 + r] = g[6 - r];
    return;
  }
  char base;
  uint8_t accent;
  if (AccentOf(c, &base, &accent)) {
    rows[0] = accent;
    c = (uint32_t)base;
  }
  if (c < 32 || c > 90) c = '?';
  for (int r = 0; r < 8; r++) rows[2 + r] = FONT8[c - 32][r];
}

// y is the top of the glyph, not of the cell: the two accent rows go above it, so text drawn at y
// = 0 loses its accents to clipping.
static void DrawCell(uint32_t *px, int w, int h, int x, int y, uint32_t code, uint32_t colour, int scale) {
  if (!px || w <= 0 || h <= 0 || scale <= 0) return;
  uint8_t rows[10];
  snes_ovl_glyph_cell(code, rows);
  for (int r = 0; r < 10; r++) {
    if (!rows[r]) continue;
    for (int k = 0; k < 8; k++)
      if (rows[r] & (1u << k)) snes_ovl_fill_rect(px, w, h, x + k * scale, y - 2 * scale + r * scale, scale, scale, colour);
  }
}

void snes_ovl_draw_char(uint32_t *px, int w, int h, int x, int y, unsigned char ch, uint32_t colour, int scale) {
  DrawCell(px, w, h, x, y, ch, colour, scale);
}

// Decodes one character: a two-byte sequence gives its 11-bit code point; a
// lead byte without its continuation, and any other byte of 0x80 or more,
// give '?' (the latter also skipping the continuation bytes after it).
// Never reads past the terminator.
static uint32_t NextChar(const unsigned char **pp) {
  const unsigned char *p = *pp;
  unsigned char b = *p++;
  uint32_t c = b;
  if (b >= 0x80) {
    if (b >= 0xC0 && b <= 0xDF && *p >= 0x80 && *p <= 0xBF) {
      // For example, C3 B1 gives (3 << 6) | 0x31 = 0xF1.
      c = ((uint32_t)(b & 0x1F) << 6) | (*p++ & 0x3F);
    } else if (b >= 0xC0 && b <= 0xDF) {
      c = '?';
    } else {
      c = '?';
      while (*p >= 0x80 && *p <= 0xBF) p++;
    }
  }
  *pp = p;
  return c;
}

// Counts characters just as snes_ovl_draw_text steps through them, so a text is this times 8 *
// scale pixels wide.
int snes_ovl_text_len(const char *text) {
  if (!text) return 0;
  int n = 0;
  const unsigned char *p = (const unsigned char *)text;
  while (*p) {
    NextChar(&p);
    n++;
  }
  return n;
}

void snes_ovl_draw_text(uint32_t *px, int w, int h, int x, int y, const char *text, uint32_t colour, int scale) {
  if (!text || !px || w <= 0 || h <= 0 || scale <= 0) return;
  const unsigned char *p = (const unsigned char *)text;
  int64_t pen = x;
  while (*p) {
    uint32_t c = NextChar(&p);
    if (pen >= w) break;  // the rest is clipped away
    // Characters wholly left of the target are skipped, but the pen still moves past them.
    if (pen + 8 * scale > 0) DrawCell(px, w, h, (int)pen, y, c, colour, scale);
    pen += 8 * scale;
  }
}

void snes_ovl_draw_button(uint32_t *px, int w, int h, int x, int y, char letter, uint32_t colour) {
  snes_ovl_fill_disc(px, w, h, x + 9, y + 9, 9, colour);
  snes_ovl_fill_disc(px, w, h, x + 9, y + 9, 8, 0xFF171B25);
  // The cell's accent row is at y + 3, so its glyph starts two rows lower.
  DrawCell(px, w, h, x + 5, y + 5, (unsigned char)letter, colour, 1);
}

// Source column of each target column, floor(j * src_w / dst_w), from a
// running sum; kept between calls of the same sizes.
static const int *ColumnMap(int src_w, int dst_w) {
  // One table serves all calls, so a returned pointer is good only until a call with other sizes
  // refills it.
  static int s_map[4096], s_src = -1, s_dst = -1;
  // For a target wider than the table the caller keeps its own running sum.
  if (dst_w > 4096) return NULL;
  if (s_src != src_w || s_dst != dst_w) {
    int sx = 0, ex = 0;
    for (int j = 0; j < dst_w; j++) {
      s_map[j] = sx;
      // ex carries the remainder: 3 source columns on 2 target columns give the map 0, 1.
      ex += src_w;
      while (ex >= dst_w) ex -= dst_w, sx++;
    }
    s_src = src_w;
    s_dst = dst_w;
  }
  return s_map;
}

void snes_ovl_upscale_frame(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *src, int src_pitch,
                            int src_w, int src_h) {
  if (!dst || !src || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
  const int *map = ColumnMap(src_w, dst_w);
  int sy = 0, ey = 0, last_sy = -1;  // running sums: source row = floor(i * src_h / dst_h)
  uint32_t *last_row = NULL;
  for (int i = 0; i < dst_h; i++) {
    uint32_t *drow = (uint32_t *)((uint8_t *)dst + (size_t)i * (size_t)dst_pitch);
    // Doubling 224 rows to 448 samples each source row once and copies the result once.
    if (sy == last_sy) {
      memcpy(drow, last_row, (size_t)dst_w * 4);  // the same source row again
    } else {
      const uint32_t *srow = (const uint32_t *)((const uint8_t *)src + (size_t)sy * (size_t)src_pitch);
      if (map) {
        for (int j = 0; j < dst_w; j++) drow[j] = srow[map[j]];
      } else {
        int sx = 0, ex = 0;
        for (int j = 0; j < dst_w; j++) {
          drow[j] = srow[sx];
          ex += src_w;
          while (ex >= dst_w) ex -= dst_w, sx++;
        }
      }
      last_sy = sy;
      last_row = drow;
    }
    ey += src_h;
    while (ey >= dst_h) ey -= dst_h, sy++;
  }
}

// v / 255 for v in 0..65025, exactly.
static inline uint32_t Div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// Red and blue in one word (16 bits a lane), then green: each channel
// (panel * a + target * (255 - a)) / 255, truncated, exactly as per channel.
static inline uint32_t Blend(uint32_t p, uint32_t t) {
  // Alpha 0 keeps the target pixel, its own alpha included; any other alpha gives an opaque
  // result.
  uint32_t a = p >> 24;
  if (a == 0) return t;
  if (a == 255) return p;
  uint32_t na = 255 - a;
  // Each lane is at most 255 * 255 = 65025, so blue cannot carry into red, even with the terms
  // added on the next line. A panel pixel 0xC0202020 over white gives (32 * 192 + 255 * 63) / 255
  // = 87 in each channel.
  uint32_t rb = (p & 0xFF00FF) * a + (t & 0xFF00FF) * na;
  rb = ((rb + 0x010001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
  uint32_t g = Div255(((p >> 8) & 255) * a + ((t >> 8) & 255) * na);
  return 0xFF000000u | rb | g << 8;
}

void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *panel, int panel_w,
                              int panel_h, int x, int y, int rw, int rh) {
  if (!dst || !panel || dst_w <= 0 || dst_h <= 0 || panel_w <= 0 || panel_h <= 0 || rw <= 0 || rh <= 0) return;
  if (rw == panel_w && rh == panel_h) {  // 1:1, clipped to the target
    int x0 = x < 0 ? 0 : x, x1 = x + rw > dst_w ? dst_w : x + rw;
    for (int i = y < 0 ? -y : 0; i < rh && y + i < dst_h; i++) {
      // Shifting the row by x lets tx index both rows: with x = -2, target column 0 reads panel
      // column 2.
      const uint32_t *prow = panel + (size_t)i * (size_t)panel_w - x;
      uint32_t *drow = (uint32_t *)((uint8_t *)dst + (size_t)(y + i) * (size_t)dst_pitch);
      for (int tx = x0; tx < x1; tx++) drow[tx] = Blend(prow[tx], drow[tx]);
    }
    return;
  }
  int sy = 0, ey = 0;
  for (int i = 0; i < rh; i++) {
    int ty = y + i;
    if (ty >= 0 && ty < dst_h) {
      const uint32_t *prow = panel + (size_t)sy * (size_t)panel_w;
      uint32_t *drow = (uint32_t *)((uint8_t *)dst + (size_t)ty * (size_t)dst_pitch);
      int sx = 0, ex = 0;
      for (int j = 0; j < rw; j++) {
        int tx = x + j;
        // Clipped pixels still advance the sums, so the visible part looks the same as without
        // clipping. Halving 60 columns to 30 takes columns 0, 2, 4 and so on.
        if (tx >= 0 && tx < dst_w) drow[tx] = Blend(prow[sx], drow[tx]);
        ex += panel_w;
        while (ex >= rw) ex -= rw, sx++;
      }
    }
    ey += panel_h;
    while (ey >= rh) ey -= rh, sy++;
  }
}

void snes_ovl_fit_rect(int dst_w, int dst_h, int panel_w, int panel_h, int *x, int *y, int *w, int *h) {
  int64_t ow = dst_w, oh = panel_w > 0 ? (int64_t)dst_w * panel_h / panel_w : 0;
  // Compares the aspect ratios by cross products, without rounding. A 256 x 224 panel on 1920 x
  // 1080 gives 430080 >= 276480, so the height decides: the width is 1080 * 256 / 224 = 1234 and x
  // is 343.
  if ((int64_t)dst_w * panel_h >= (int64_t)dst_h * panel_w) {
    ow = panel_h > 0 ? (int64_t)dst_h * panel_w / panel_h : 0;
    oh = (int64_t)dst_w * panel_h / (panel_w > 0 ? panel_w : 1);
  }
  // In that example the height comes out as 1680 and is cut to 1080 here.
  if (oh > dst_h) oh = dst_h;
  *w = (int)ow;
  *h = (int)oh;
  *x = (int)((dst_w - ow) / 2);
  *y = (int)((dst_h - oh) / 2);
}

void snes_ovl_blit_panel(uint32_t *dst, int dst_pitch, int dst_w, int dst_h, const uint32_t *panel, int panel_w,
                         int panel_h) {
  if (dst_w <= 0 || dst_h <= 0 || panel_w <= 0 || panel_h <= 0) return;
  int x, y, w, h;
  // Target pixels outside the fitted rectangle are left as they were.
  snes_ovl_fit_rect(dst_w, dst_h, panel_w, panel_h, &x, &y, &w, &h);
  snes_ovl_blit_panel_rect(dst, dst_pitch, dst_w, dst_h, panel, panel_w, panel_h, x, y, w, h);
}
