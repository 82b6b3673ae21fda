/*
 * Finds emoji clusters in UTF-8 text and draws two-letter flags from a sheet image. For scanning,
 * decode reads one code point, Cursor bounds it to the text, element recognises one emoji with its
 * modifiers, and zoveve_emoji_scan links elements through joiners. For rendering, a cluster
 * becomes two letters, the letters pick a cell, and the cell is resampled to the wanted height.
 * The sheet is file-level state without locking, and rendering returns 0 until
 * zoveve_emoji_flags_load has succeeded.
 */
#include "launcher/launcher_emoji.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

namespace {

// One code point at p (n bytes left): its value and byte length; 0 when the
// bytes there are not a whole, valid sequence (*len then says how many bytes
// to skip: the lead byte and the continuation bytes that followed it).
bool decode(const unsigned char *p, size_t n, uint32_t *cp, size_t *len) {
  // Reads p[0] at once, so n must be at least 1; Cursor::at checks that.
  unsigned c = p[0];
  size_t need;
  uint32_t v;
  if (c < 0x80) { *cp = c, *len = 1; return true; }
  // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so they fall
  // to the one-byte skip.
  if (c >= 0xC2 && c <= 0xDF) need = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) need = 3, v = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) need = 4, v = c & 0x07;
  else { *len = 1; return false; }
  size_t i = 1;
  // Stops at the first byte that isn't a continuation: E2 82 followed by 'A' gives length 2, so
  // 'A' is still decoded next.
  for (; i < need && i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) break;
    v = v << 6 | (p[i] & 0x3F);
  }
  if (i < need) { *len = i; return false; }
  // Overlong forms, surrogates and values above U+10FFFF are invalid.
  if ((need == 3 && v < 0x800) || (need == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) {
    *len = need;
    return false;
  }
  *cp = v, *len = need;
  return true;
}

struct Range {
  uint32_t lo, hi;
};

bool in(const Range *r, size_t n, uint32_t cp) {
  for (size_t i = 0; i < n; i++)
    if (cp >= r[i].lo && cp <= r[i].hi) return true;
  return false;
}

// Emoji by themselves (emoji presentation).
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when followed by U+FE0F (text presentation by default).
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A7, 0x26A7},   {0x26B0, 0x26B1}, {0x26C8, 0x26C8},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9}, {0x26F0, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2702},   {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// The five skin tone modifiers.
bool is_skin(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// The 26 regional indicators, A to Z; a pair of them spells a flag.
bool is_ri(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// A bounded view that does not own the text. at() reports a length of 0 past the end, and a value
// of 0 with a nonzero length for invalid bytes or a NUL character.
struct Cursor {
  const unsigned char *p;
  size_t n;
  // The code point at byte i (0 when there is none or it is invalid).
  uint32_t at(size_t i, size_t *len) const {
    uint32_t cp = 0;
    *len = 0;
    if (i >= n) return 0;
    if (!decode(p + i, n - i, &cp, len)) return 0;
    return cp;
  }
};

// An element starting at byte i: its end, or 0 when none starts there.
size_t element(const Cursor &c, size_t i) {
  size_t l;
  uint32_t cp = c.at(i, &l);
  if (!l || !cp) return 0;
  size_t j = i + l, l2;
  // Keycaps: the sign, an optional U+FE0F, then U+20E3. "1" with both is 1 + 3 + 3 = 7 bytes,
  // while a plain digit is no emoji.
  if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
    uint32_t nx = c.at(j, &l2);
    if (nx == 0xFE0F) j += l2, nx = c.at(j, &l2);
    return nx == 0x20E3 ? j + l2 : 0;
  }
  if (is_ri(cp)) {
    uint32_t nx = c.at(j, &l2);
    // Two indicators form one 8-byte flag; a lone one still counts as an element of 4 bytes.
    return is_ri(nx) ? j + l2 : j;
  }
  if (in(kPresentation, sizeof(kPresentation) / sizeof(Range), cp)) {
    uint32_t nx = c.at(j, &l2);
    if (nx == 0xFE0F) j += l2, nx = c.at(j, &l2);
    // A tone sign standing by itself does not absorb a second one, so two in a row remain two
    // elements.
    if (!is_skin(cp) && is_skin(nx)) j += l2, nx = c.at(j, &l2);
    // Tag characters, as in regional flags, are accepted only up to a closing U+E007F. Without it
    // j stays put and the element ends before the tags.
    if (nx >= 0xE0020 && nx <= 0xE007E) {
      size_t k = j;
      while (nx >= 0xE0020 && nx <= 0xE007E) k += l2, nx = c.at(k, &l2);
      if (nx == 0xE007F) j = k + l2;
    }
    return j;
  }
  if (in(kTextDefault, sizeof(kTextDefault) / sizeof(Range), cp)) {
    uint32_t nx = c.at(j, &l2);
    if (nx != 0xFE0F) return 0;
    j += l2;
    nx = c.at(j, &l2);
    if (is_skin(nx)) j += l2;
    return j;
  }
  return 0;
}

// Flag sheet.
uint8_t *s_sheet = nullptr;
// s_sheet_w is in pixels and serves as the row stride of the sheet.
int s_sheet_w = 0, s_cell_w = 0, s_cell_h = 0;
// Nonzero where the cell has a visible pixel, indexed by first letter * 26 + second letter.
uint8_t s_present[26 * 26];

}  // namespace

// Returns 0 with the outputs untouched when nothing is found. To continue, pass offset plus length
// as the next start.
int zoveve_emoji_scan(const char *text, size_t length, size_t start, size_t *out_offset, size_t *out_length) {
  if (!text || !out_offset || !out_length) return 0;
  Cursor c{(const unsigned char *)text, length};
  size_t i = start;
  while (i < length) {
    size_t end = element(c, i);
    if (end) {
      for (;;) {
        size_t l;
        // A joiner is taken only if another element follows, so a trailing one stays outside. Man,
        // joiner, laptop is 4 + 3 + 4 = 11 bytes in one cluster.
        if (c.at(end, &l) != 0x200D) break;
        size_t next = element(c, end + l);
        if (!next) break;
        end = next;
      }
      *out_offset = i;
      *out_length = end - i;
      return 1;
    }
    size_t l;
    c.at(i, &l);
    // Steps over a whole character or invalid run; the 1 guarantees progress.
    i += l ? l : 1;
  }
  return 0;
}

void zoveve_emoji_free(ZoveveEmojiImage *image) {
  if (!image) return;
  free(image->rgba);
  image->rgba = nullptr;
  image->width = image->height = 0;
}

const char *zoveve_emoji_backend_name(void) { return "none"; }
int zoveve_emoji_backend_available(void) { return 0; }
const char *zoveve_emoji_freetype_name(void) { return "none"; }
// These two leave the image untouched, unlike zoveve_emoji_render, which clears it first.
int zoveve_emoji_render_win32(const char *, size_t, int, ZoveveEmojiImage *) { return 0; }
int zoveve_emoji_render_freetype(const char *, size_t, int, ZoveveEmojiImage *) { return 0; }

// Each indicator takes 4 bytes, hence exactly 8. U+1F1EB U+1F1F7 gives offsets 5 and 17, so 'F'
// and 'R'. Either output may be null.
int zoveve_emoji_flags_code(const char *cluster, size_t length, char *out1, char *out2) {
  if (!cluster || length != 8) return 0;
  Cursor c{(const unsigned char *)cluster, length};
  size_t l1, l2;
  uint32_t a = c.at(0, &l1);
  if (!is_ri(a) || l1 != 4) return 0;
  uint32_t b = c.at(4, &l2);
  if (!is_ri(b) || l2 != 4) return 0;
  if (out1) *out1 = (char)('A' + (a - 0x1F1E6));
  if (out2) *out2 = (char)('A' + (b - 0x1F1E6));
  return 1;
}

void zoveve_emoji_flags_unload(void) {
  free(s_sheet);
  s_sheet = nullptr;
  s_sheet_w = s_cell_w = s_cell_h = 0;
  memset(s_present, 0, sizeof(s_present));
}

int zoveve_emoji_flags_load(const char *path) {
  if (!path) return 0;
  int w = 0, h = 0, ch = 0;
  uint8_t *px = stbi_load(path, &w, &h, &ch, 4);
  if (!px) return 0;
  // Both sides must divide evenly into 26 cells. The check comes before the unload, so a failed
  // load keeps the previous sheet.
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    stbi_image_free(px);
    return 0;
  }
  zoveve_emoji_flags_unload();
  // stb allocates with malloc, so free() releases it.
  s_sheet = px;
  s_sheet_w = w;
  s_cell_w = w / 26;
  s_cell_h = h / 26;
  for (int r = 0; r < 26; r++)
    for (int col = 0; col < 26; col++) {
      bool any = false;
      for (int y = 0; y < s_cell_h && !any; y++) {
        const uint8_t *row = px + ((size_t)(r * s_cell_h + y) * w + (size_t)col * s_cell_w) * 4;
        for (int x = 0; x < s_cell_w; x++)
          if (row[x * 4 + 3]) { any = true; break; }
      }
      s_present[r * 26 + col] = any;
    }
  return 1;
}

int zoveve_emoji_flags_available(void) { return s_sheet != nullptr; }

static int letter_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

int zoveve_emoji_flags_has(char letter1, char letter2) {
  int a = letter_index(letter1), b = letter_index(letter2);
  // The index checks must precede the table lookup, since letter_index gives -1 for anything but a
  // letter.
  if (!s_sheet || a < 0 || b < 0) return 0;
  return s_present[a * 26 + b];
}

// Past the null check, every failure leaves the image empty. On success the caller owns the
// pixels.
int zoveve_emoji_render(const char *cluster, size_t length, int pixel_height, ZoveveEmojiImage *image) {
  if (!image) return 0;
  image->rgba = nullptr;
  image->width = image->height = 0;
  char a, b;
  if (pixel_height < 1 || !zoveve_emoji_flags_code(cluster, length, &a, &b) || !zoveve_emoji_flags_has(a, b))
    return 0;
  int oh = pixel_height;
  // Keeps the cell's proportions: a 30 x 20 cell at height 10 becomes 15 wide.
  int ow = (int)lround((double)s_cell_w * oh / s_cell_h);
  if (ow < 1) ow = 1;
  uint8_t *out = (uint8_t *)malloc((size_t)ow * oh * 4);
  if (!out) return 0;
  int cx = letter_index(b) * s_cell_w, cy = letter_index(a) * s_cell_h;
  for (int oy = 0; oy < oh; oy++) {
    // The source rows this output row averages, start rounded down and end rounded up. Shrinking
    // 20 rows to 8, output row 1 covers rows 2 to 4. When enlarging, a box still holds at least
    // one row.
    int y0 = oy * s_cell_h / oh, y1 = ((oy + 1) * s_cell_h + oh - 1) / oh;
    if (y1 <= y0) y1 = y0 + 1;
    for (int ox = 0; ox < ow; ox++) {
      int x0 = ox * s_cell_w / ow, x1 = ((ox + 1) * s_cell_w + ow - 1) / ow;
      if (x1 <= x0) x1 = x0 + 1;
      unsigned sum[4] = {0, 0, 0, 0}, cnt = 0;
      for (int y = y0; y < y1 && y < s_cell_h; y++)
        for (int x = x0; x < x1 && x < s_cell_w; x++) {
          const uint8_t *s = s_sheet + ((size_t)(cy + y) * s_sheet_w + (size_t)(cx + x)) * 4;
          for (int k = 0; k < 4; k++) sum[k] += s[k];
          cnt++;
        }
      uint8_t *d = out + ((size_t)oy * ow + ox) * 4;
      // Adding half the count rounds to nearest: a sum of 11 over 4 pixels gives 3.
      for (int k = 0; k < 4; k++) d[k] = (uint8_t)(cnt ? (sum[k] + cnt / 2) / cnt : 0);
    }
  }
  image->width = ow;
  image->height = oh;
  image->rgba = out;
  return 1;
}
