// The runtime menu's software renderer: a panel of the menu drawn into a
// 32-bit ARGB frame with the menu's own 5x7 pixel font (upper case; lower
// case letters are drawn as capitals), scaled by whole steps to the frame.
#include <stdio.h>
#include <string.h>

#include "launcher_ui/runtime_ui.h"

namespace {

// Rows of the glyphs for characters 32..95, five bits each (bit 4 = left).
const uint8_t kGlyphs[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // '!'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '"'
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // '#'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '$'
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // '%'
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // '&'
    {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},  // "'"
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // '('
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // ')'
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // '*'
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // '+'
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ','
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // '.'
    {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},  // '/'
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // '0'
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // '1'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // '2'
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},  // '3'
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // '4'
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // '5'
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // '6'
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // '7'
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // '8'
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // '9'
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // ':'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ';'
    {0x01, 0x02, 0x04, 0x08, 0x04, 0x02, 0x01},  // '<'
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // '='
    {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10},  // '>'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '?'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '@'
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 'A'
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // 'B'
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // 'C'
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // 'D'
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // 'E'
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // 'F'
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // 'G'
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // 'H'
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 'I'
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // 'J'
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // 'K'
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // 'L'
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // 'M'
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11},  // 'N'
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 'O'
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // 'P'
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // 'Q'
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // 'R'
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // 'S'
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // 'T'
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 'U'
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // 'V'
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // 'W'
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // 'X'
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // 'Y'
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // 'Z'
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // '['
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '\\'
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ']'
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // '^'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // '_'

};

// fill stores pixels without blending, so the F0 alpha remains in the frame for whatever later
// composites it. The other colours here have alpha FF.
constexpr uint32_t kShade = 0xF0101822u;
constexpr uint32_t kPanel = 0xFF1A2436u;
constexpr uint32_t kEdge = 0xFF3C5A8Cu;
constexpr uint32_t kBar = 0xFF2F6FD0u;
constexpr uint32_t kText = 0xFFF0F4FFu;
constexpr uint32_t kDim = 0xFF8090A8u;
constexpr uint32_t kAccent = 0xFFFFC040u;
constexpr uint32_t kToast = 0xFF2E9E5Au;

// A view of the caller's frame, which it does not own. The drawing below ends in fill, so the
// clipping there is what keeps writes inside w by h.
struct Canvas {
  uint32_t *px;
  int w, h, pitch;  // pitch in pixels
  // Clips the rectangle to the frame before writing: with w = 320, x = -4 and fw = 10 touch
  // columns 0 to 5. A zero or negative size, or a rectangle wholly outside, leaves the loops with
  // nothing to do.
  void fill(int x, int y, int fw, int fh, uint32_t c) const {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + fw > w ? w : x + fw, y1 = y + fh > h ? h : y + fh;
    for (int yy = y0; yy < y1; yy++) {
      uint32_t *row = px + (size_t)yy * pitch;
      for (int xx = x0; xx < x1; xx++) row[xx] = c;
    }
  }
  // The border lies inside the given rectangle, t pixels thick. The corners are written twice,
  // which does not show because fill overwrites.
  void frame(int x, int y, int fw, int fh, int t, uint32_t c) const {
    fill(x, y, fw, t, c);
    fill(x, y + fh - t, fw, t, c);
    fill(x, y, t, fh, c);
    fill(x + fw - t, y, t, fh, c);
  }
};

// Maps a character to its row in kGlyphs: 'a' (97) becomes 'A' (65) and gives 33. Codes outside
// 32..95 after that step, such as '{', give the '?' glyph, so the result stays in 0..63.
int glyph_index(unsigned char ch) {
  if (ch >= 'a' && ch <= 'z') ch = (unsigned char)(ch - 32);
  if (ch < 32 || ch > 95) return '?' - 32;
  return ch - 32;
}

// Advance of one character at scale s: five columns and one of space.
int text_width(const char *s, int scale) { return (int)strlen(s) * 6 * scale; }

// Draws from the top left corner (x, y) and stops before the first glyph that would cross x +
// max_w. The blank column after a glyph is not counted: at scale 1 a max_w of 17 holds three
// glyphs, ending at 5, 11 and 17. A negative max_w draws nothing.
void draw_text(const Canvas &c, int x, int y, const char *s, int scale, uint32_t color, int max_w = 1 << 30) {
  int limit = x + max_w;
  for (; *s; s++) {
    // Bytes of multi-byte characters show as one '?' each lead byte.
    unsigned char ch = (unsigned char)*s;
    // Continuation bytes are skipped without moving x, so they leave no gap after the '?' of their
    // lead byte.
    if (ch >= 0x80 && (ch & 0xC0) == 0x80) continue;
    if (x + 5 * scale > limit) break;
    const uint8_t *g = kGlyphs[glyph_index(ch >= 0x80 ? '?' : ch)];
    // Bit 0x10 is column 0, so a row of 0x11 lights columns 0 and 4. A lit bit becomes a square of
    // scale by scale pixels.
    for (int row = 0; row < 7; row++)
      for (int col = 0; col < 5; col++)
        if (g[row] & (0x10 >> col)) c.fill(x + col * scale, y + row * scale, scale, scale, color);
    x += 6 * scale;
  }
}

// id stands in for a NULL or empty label, so it must be a valid string in that case; the callers
// measure or draw the result without a check.
const char *item_label(const ZoveveRuntimeItem *it) { return it->label && *it->label ? it->label : it->id; }

}  // namespace

// Repaints the whole frame from the menu state and changes nothing in ui. It does not look at
// ui->open, so the caller decides when to draw. pitch is in bytes, at least width * 4, and must be
// a multiple of 4 because it is converted to whole pixels.
void zoveve_runtime_ui_render_argb8888(const ZoveveRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                       int pitch) {
  if (!ui || !pixels || width <= 0 || height <= 0 || pitch < width * 4) return;
  Canvas c{pixels, width, height, pitch / 4};
  c.fill(0, 0, width, height, kShade);
  // The smaller of the two ratios is used so that the layout fits both ways: 1920x1080 gives 6 and
  // 4, so s = 4. A 256x224 frame gives 0 and is raised to 1. The sizes below are multiples of s.
  int s = width / 320 < height / 240 ? width / 320 : height / 240;
  if (s < 1) s = 1;
  int line = 11 * s;
  int margin = 8 * s;
  int pw = width - 2 * margin, ph = height - 2 * margin;
  c.fill(margin, margin, pw, ph, kPanel);
  c.frame(margin, margin, pw, ph, s, kEdge);
  int x = margin + 8 * s, y = margin + 8 * s;
  draw_text(c, x, y, "Settings", 2 * s, kText);
  // The range test guards the index into sections, which would otherwise be read with whatever
  // section holds.
  if (ui->in_section && ui->section >= 0 && ui->section < ui->section_count) {
    int tx = x + text_width("Settings", 2 * s) + 6 * s;
    // The title is 14 * s tall and this text 7 * s, so starting 7 * s lower puts both on the same
    // bottom edge.
    draw_text(c, tx, y + 7 * s, "/ ", s, kDim);
    draw_text(c, tx + text_width("/ ", s), y + 7 * s, ui->sections[ui->section], s, kAccent);
  }
  if (ui->toast[0] && ui->toast_frames > 0) {
    int tw = text_width(ui->toast, s) + 8 * s;
    // The box grows leftwards from a fixed right edge, with 4 * s of padding on both sides of the
    // text.
    int tx = margin + pw - tw - 6 * s;
    c.fill(tx, y, tw, line + 2 * s, kToast);
    draw_text(c, tx + 4 * s, y + 3 * s, ui->toast, s, kText);
  }
  // The first term is the title's height, 7 rows at scale 2 * s, and the rest is the gap holding
  // the separator line: 24 * s in all.
  y += 14 * 2 * s / 2 + 10 * s;
  c.fill(x, y - 4 * s, pw - 16 * s, s, kEdge);
  int right = margin + pw - 8 * s;
  // The lower part is laid out from the panel's bottom upwards, and the rows get what remains. At
  // 320x240 the footer is at 217, the description at 195 and the rows end at 191, having started
  // at 40.
  int footer_y = margin + ph - 8 * s - 7 * s;
  int desc_y = footer_y - 2 * line;
  int rows_bottom = desc_y - 4 * s;
  char value[160];
  if (!ui->in_section) {
    // The list starts at section 0 and ends at the first row whose line would pass rows_bottom.
    for (int i = 0; i < ui->section_count && y + line <= rows_bottom; i++, y += line + 2 * s) {
      bool sel = i == ui->section;
      if (sel) c.fill(x - 4 * s, y - 2 * s, right - x + 8 * s, line + 2 * s, kBar);
      draw_text(c, x, y + 2 * s, ui->sections[i], s, sel ? kText : kDim);
      snprintf(value, sizeof(value), "%d", zoveve_runtime_ui_section_item_count(ui, i));
      draw_text(c, right - text_width(value, s), y + 2 * s, value, s, sel ? kText : kDim);
    }
  } else {
    int n = zoveve_runtime_ui_section_item_count(ui, ui->section);
    int visible = (rows_bottom - y) / (line + 2 * s);
    // At least one row is kept, so the selected item is still drawn in a frame too low for the
    // list.
    if (visible < 1) visible = 1;
    // No scroll position is stored; it follows from the selected row. With 11 visible rows, row 13
    // gives first = 3 and sits at the bottom, while rows 0 to 10 leave the list at the top.
    int first = ui->row >= visible ? ui->row - visible + 1 : 0;
    for (int i = first; i < n && i < first + visible; i++, y += line + 2 * s) {
      const ZoveveRuntimeItem *it = zoveve_runtime_ui_section_item(ui, ui->section, i);
      bool sel = i == ui->row;
      bool on = zoveve_runtime_ui_item_enabled(ui, it);
      if (sel) c.fill(x - 4 * s, y - 2 * s, right - x + 8 * s, line + 2 * s, kBar);
      // Disabled wins over selected for the label; the value of the selected row is drawn in
      // kAccent either way.
      uint32_t col = !on ? kDim : sel ? kText : 0xFFC8D2E6u;
      if (sel && ui->text_editing && it->kind == kRuntimeItemText) {
        // While editing, the pending text is shown instead of the host's value, with an underscore
        // as the cursor.
        snprintf(value, sizeof(value), "%s_", ui->text);
      } else {
        zoveve_runtime_ui_value_text(ui, it, value, sizeof(value));
        if (value[0] && (it->kind == kRuntimeItemChoice || it->kind == kRuntimeItemRange ||
                         it->kind == kRuntimeItemToggle)) {
          // A second buffer is needed because snprintf must not read from the buffer it writes.
          // The 150 character limit plus the brackets and terminator comes to 155 bytes, within
          // the 160. An empty value gets no brackets.
          char framed[sizeof(value)];
          snprintf(framed, sizeof(framed), "< %.150s >", value);
          snprintf(value, sizeof(value), "%s", framed);
        }
      }
      int vw = text_width(value, s);
      // The value is measured after its brackets are added and takes its space first; the label is
      // cut 8 * s before it. At 320x240 "< On >" is 36 wide, leaving the label 288 - 36 - 8 = 244
      // pixels, or 40 glyphs.
      draw_text(c, x, y + 2 * s, item_label(it), s, col, right - x - vw - 8 * s);
      draw_text(c, right - vw, y + 2 * s, value, s, sel ? kAccent : col);
    }
    const ZoveveRuntimeItem *cur = zoveve_runtime_ui_current_item(ui);
    if (cur && cur->description) draw_text(c, x, desc_y, cur->description, s, kDim, right - x);
  }
  c.fill(x, footer_y - 5 * s, pw - 16 * s, s, kEdge);
  // The hint is 47 characters and fits the 288 pixels of a 320x240 frame; a 256 wide frame has 224
  // and cuts it after 37.
  draw_text(c, x, footer_y, "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT", s, kDim, right - x);
}
