// The companion screen: four pages (Items, Status, Saves, Config) drawn in
// the game's own font over pictures of the game's own menus, as a modal
// 512 x 448 screen or a live 256 x 224 panel beside the running game. The
// pictures come from speculative captures that open the game's menu ahead
// of time and roll everything back, and from the frames the player sees
// while browsing the game's own inventory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_companion.h"
#include "game/qov_game.h"
#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "host/host_overlays.h"
#include "host/snes_host_services.h"
#include "host/snes_savestate_menu.h"
#include "host/snes_settings_menu.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"

namespace {

// The picture buffers hold up to 512 pixels by 240 rows, and kFontWords is 256 tiles of 8 words
// each. Writers into g_inv and g_stat must check their width against these limits.
enum { kW = 256, kH = 224, kPicPixels = 512 * 240, kFontWords = 2048, kThumbW = 128, kThumbH = 112 };
enum : uint32_t { kTextMenuBits = 0x09EC, kSlotTableOffset = 0x2EB86 };

// g_confirm is -1 with nothing armed, 0 after a first load press and 1 after a first save press.
// g_live picks the live panel's texts and drawing over the modal ones. g_live_seen is set once the
// live panel has been asked for.
int g_open, g_page, g_slot, g_save_slot, g_confirm = -1, g_prev_nav, g_ptr_down, g_live, g_live_seen;
// Rows are packed without padding, g_inv_w or g_stat_w pixels apart. A width is meaningful only
// while its have flag is set.
uint32_t g_inv[kPicPixels], g_stat[kPicPixels];
int g_inv_w, g_have_inv, g_stat_w, g_have_stat;
uint16_t g_font[kFontWords];
int g_have_font;
uint32_t g_canvas[kW * kH];
uint32_t g_panel[2 * kW * 2 * kH];
uint32_t g_thumb[kThumbW * kThumbH];
// last_map holds the game mode last seen, and fails counts the failed background captures since it
// changed. last_try starts far in the past so that the first attempt need not wait. test_at is -2
// until the environment has been read and -1 when the hook is off or spent.
uint16_t last_map = 0xFFFF;
int fails;
int last_try = -100000;
long test_at = -2;

// count is the number of frames seen so far in game mode 0xFF and want is the number that ends an
// inventory capture. mode is 0 for the inventory and 1 for the status page.
struct CaptureContext {
  int count, want, mode;
};

const char *const kPageNames[4] = {"Items", "Status", "Saves", "Config"};
// The English text is the lookup key and must match the drawing call's string exactly, or the text
// stays English. A translation of a format string must keep its conversions. "Vac\xC3\xAD" is
// split from "a" because the hex escape would otherwise take in the letter.
const char *const kEs[][2] = {
    {"Items", "Objetos"},
    {"Status", "Estado"},
    {"Saves", "Partida"},
    {"Config", "Ajustes"},
    {"Touch to choose", "Toca para elegir"},
    {"L R:Page  B:Back", "L R:P\xC3\xA1g.  B:Atr\xC3\xA1s"},
    {"A: Equip", "A: Equipar"},
    {"(empty)", "(vac\xC3\xADo)"},
    {"Equipped", "Equipado"},
    {"Slot %02d", "Ranura %02d"},
    {"Empty", "Vac\xC3\xAD" "a"},
    {"A again: LOAD", "A otra vez: CARGAR"},
    {"X again: SAVE", "X otra vez: GUARDAR"},
    {"A: Load", "A: Cargar"},
    {"X: Save", "X: Guardar"},
    {"A: Open settings", "A: Abrir ajustes"},
    {"Completed", "Completado"},
};

// U+00A1..U+00FC to the font's tiles: "?" except the letters the game has.
uint8_t AccentTile(unsigned cp) {
  // Accented capitals fall back to the plain letter, while the accented small letters listed here
  // have tiles of their own.
  switch (cp) {
    case 0xA1: return 0x8C;
    case 0xBF: return 0x8B;
    case 0xC1: return 'A';
    case 0xC9: return 'E';
    case 0xCD: return 'I';
    case 0xD1: return 0x8A;
    case 0xD3: return 'O';
    case 0xDA:
    case 0xDC: return 'U';
    case 0xE1: return 0x85;
    case 0xE9: return 0x84;
    case 0xED: return 0x86;
    case 0xF1: return 0x89;
    case 0xF3: return 0x87;
    case 0xFA: return 0x88;
    case 0xFC: return 0x83;
    default: return '?';
  }
}

bool Spanish(void) {
  const char *l = QovI18nLanguage();
  return l && strcmp(l, "es") == 0;
}

// Returns the same pointer it was given when the language is not Spanish or the text has no entry,
// so null passes through and untranslated text still shows.
const char *Tr(const char *text) {
  if (!text || !Spanish()) return text;
  for (const auto &p : kEs)
    if (!strcmp(p[0], text)) return p[1];
  return text;
}

// ---- the game's data ----

bool CaptureAllowed(void) {
  // Mode 0xFF is the one CapStop counts as the open menu, so a capture may not begin when the game
  // is already in it.
  return g_snes && QovRam16(kQovInPlay) && QovRam16(kQovGameMode) != 0x00FF && !(QovRam16(kTextMenuBits) & 0x6000);
}

// Each entry is four bytes, x then y, both little-endian: 30 00 48 00 gives (48, 72). The size
// check covers 16 entries, so s must stay within 0 to 15. Without a usable ROM the outputs are
// left unset, and callers must stop on false.
bool SlotXY(int s, int *x, int *y) {
  Cart *c = QovCart();
  if (!c || c->romSize < kSlotTableOffset + 64) return false;
  const uint8_t *t = c->rom + kSlotTableOffset + 4 * s;
  *x = t[0] | t[1] << 8;
  *y = t[2] | t[3] << 8;
  return true;
}

// The signed reading turns 0xFFFF, which the hot-swap stores when nothing is selected, into -1,
// which matches no slot.
int Equipped(void) { return (int16_t)QovRam16(kQovSelected); }

const uint16_t *Vram(const Ppu *p) { return p->vramOverride ? p->vramOverride : p->vram; }

void ReadFont(uint16_t *out) {
  Ppu *p = QovPpu();
  if (!p) return;
  const uint16_t *v = Vram(p);
  // The tile base counts in steps of 4096 words and wraps at the 32768 words of VRAM: a base of 9
  // gives 36864, which wraps to 4096. The copy loop wraps each word in the same way.
  uint32_t a = ((uint32_t)p->bgnba[1] * 4096u) % 32768u;
  for (int i = 0; i < kFontWords; i++) out[i] = v[(a + (uint32_t)i) % 32768u];
}

void GrabFont(void *) {
  if (!QovPpu()) return;
  ReadFont(g_font);
  g_have_font = 1;
}

// The status page needs a walk through the menu: Down on frames 24, 30 and 36, then A on 42, each
// held for two frames. The idle frames between them make the game see separate presses.
uint32_t CapInput(void *user, int i) {
  const CaptureContext *c = (const CaptureContext *)user;
  if (i == 0 || i == 1) return 0x004;
  if (c->mode == 1) {
    if (i == 24 || i == 25 || i == 30 || i == 31 || i == 36 || i == 37) return 0x020;
    if (i == 42 || i == 43) return 0x100;
  }
  return 0;
}

// An inventory capture ends on the 22nd frame spent in mode 0xFF, which need not be consecutive. A
// status capture goes by frame index instead and first stops at 56, leaving time after the last
// press at 43 for the page to appear.
int CapStop(void *user, int i) {
  CaptureContext *c = (CaptureContext *)user;
  if (QovRam16(kQovGameMode) == 0x00FF) c->count++;
  return c->mode == 1 ? i > 55 : c->count >= c->want;
}

int Capture(int mode, uint32_t *dst, int *width) {
  if (mode == 0) snes_host_speculative_set_grab(GrabFont);
  if (!CaptureAllowed()) return 0;
  CaptureContext ctx{0, 22, mode};
  int w = 0, h = 0;
  // On failure *width keeps its old value, so callers may use it only after a result of 1.
  if (!snes_host_speculative_capture(CapInput, CapStop, &ctx, 120, 1, dst, kPicPixels, &w, &h)) return 0;
  *width = w;
  return 1;
}

// A failed attempt also clears the flag, so the status page then draws its figures from RAM rather
// than show an older picture.
void CaptureStatus(void) { g_have_stat = Capture(1, g_stat, &g_stat_w); }

// ---- drawing ----

uint16_t FontWord(int tile, int row) {
  // Without a grabbed font the buffer is refilled at row 0 alone, so a caller must ask for a
  // glyph's rows from 0 upwards, as CharRaw does. Starting at another row would return words from
  // an earlier read.
  static uint16_t fresh[kFontWords];
  if (g_have_font) return g_font[(tile & 255) * 8 + row];
  if (row == 0) ReadFont(fresh);  // read afresh for every glyph without a grabbed font
  return fresh[(tile & 255) * 8 + row];
}

// Clipping here lets the shapes and glyphs run past the canvas edge without checks of their own.
void Put(int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < kW && y < kH) g_canvas[y * kW + x] = c | 0xFF000000u;
}

void CharRaw(int x, int y, int tile, uint32_t c1, uint32_t c2) {
  for (int r = 0; r < 8; r++) {
    uint16_t w = FontWord(tile, r);
    for (int k = 0; k < 8; k++) {
      // Each word holds one row at two bits per pixel, the high byte giving the upper bit: 0x0080
      // sets the leftmost pixel to 1 (c1), 0x8000 to 2 (c2) and 0x8080 to 3 (near black). Value 0
      // is skipped, so the background shows through.
      int v = ((w >> (15 - k)) & 1) * 2 + ((w >> (7 - k)) & 1);
      if (v) Put(x + k, y + r, v == 1 ? c1 : v == 2 ? c2 : 0x101010);
    }
  }
}

void Text(int x, int y, const char *text, uint32_t colour) {
  // Other colours get a second shade at half brightness; the mask drops bits shifted in from the
  // neighbouring channel. 0xFFE890 becomes 0x7F7448.
  uint32_t c2 = colour == 0xFFFFFF || colour == 0xDEC6B5 ? 0xDEC6B5 : (colour >> 1) & 0x7F7F7F;
  const unsigned char *s = (const unsigned char *)text;
  for (; *s; s++, x += 8) {
    unsigned b = *s;
    // Decodes a two-byte UTF-8 letter: C3 A1 gives 0xE1, which AccentTile maps to 0x85. The extra
    // s++ skips the second byte while x still advances by one cell. At the end of the string s[1]
    // is the terminator and fails the range test.
    if (b >= 0xC0 && b <= 0xDF && s[1] >= 0x80 && s[1] <= 0xBF) {
      unsigned cp = (b & 0x1F) << 6 | (s[1] & 0x3F);
      s++;
      CharRaw(x, y, cp >= 0xA1 && cp <= 0xFC ? AccentTile(cp) : '?', colour, c2);
      continue;
    }
    // A space must be skipped before the switch, because tile 0x20 is where the full stop is drawn
    // from.
    if (b == ' ') continue;
    switch (b) {
      case '\'': b = 0x5C; break;
      case '(': b = 0x3C; break;
      case ')': b = 0x3E; break;
      case '-': b = 0x2E; break;
      case '.': b = 0x20; break;
      default: break;
    }
    CharRaw(x, y, (int)b, colour, c2);
  }
}

void Number(int x, int y, unsigned v) {
  char b[8];
  // Right-aligns to three cells, so 42 lands in the second and third. Larger values grow to the
  // right; a 16-bit value needs at most five digits and fits the buffer.
  snprintf(b, sizeof b, "%*u", 3, v);
  Text(x, y, b, 0xFFE890);
}

void Frame(int x, int y, int w, int h, uint32_t c) {
  for (int i = x; i < x + w; i++) Put(i, y, c), Put(i, y + h - 1, c);
  for (int j = y; j < y + h; j++) Put(x, j, c), Put(x + w - 1, j, c);
}

void Fill(int x, int y, int w, int h, uint32_t c) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) Put(i, j, c);
}

void Triangle(int x, int y) {
  static const int kWidths[7] = {1, 2, 3, 4, 3, 2, 1};
  for (int r = 0; r < 7; r++)
    for (int k = 0; k < kWidths[r]; k++) Put(x + k, y + r, 0xFFE890);
}

// Finds the first of the middle 256 columns of a widescreen picture: 352 pixels wide gives 48.
int Offset(int width) { return width > 257 ? (width - 256) / 2 : 0; }

void Background(const uint32_t *pic, int width, int have) {
  if (!have) {
    for (uint32_t &p : g_canvas) p = 0xFF001060u;
    return;
  }
  int off = Offset(width);
  for (int y = 0; y < kH; y++) memcpy(g_canvas + y * kW, pic + (size_t)y * width + off, kW * 4);
}

void Box(int x, int y, int w, int h) {
  if (!g_have_inv) {
    Fill(x, y, w, h, 0x9C9CBD);
    Fill(x + 2, y + 2, w - 4, h - 4, 0x3952B5);
    Fill(x + 5, y + 5, w - 10, h - 10, 0x000000);
    return;
  }
  int off = Offset(g_inv_w);
  // Borrows the border of the game's own box, at columns 8 to 81 and rows 151 to 215 of the
  // inventory picture. Corners are copied, while column 43 and row 179 are repeated to stretch the
  // edges to the wanted size.
  auto src = [&](int col, int row) { return g_inv[(size_t)row * g_inv_w + off + col]; };
  for (int i = 0; i < h; i++) {
    // With a height of 65, i = 59 reads row 210 and i = 64 reads row 215. The page list's box has
    // the source's exact size and place, so its border is copied onto itself.
    int row = i < 8 ? 151 + i : i >= h - 6 ? 210 + (i - (h - 6)) : 179;
    bool edge = i < 8 || i >= h - 6;
    for (int j = 0; j < w; j++) {
      uint32_t c;
      if (j < 5)
        c = src(8 + j, row);
      else if (j >= w - 7)
        c = src(75 + (j - (w - 7)), row);
      else
        c = edge ? src(43, row) : 0;
      Put(x + j, y + i, c);
    }
  }
}

void Footer(void) { Text(92, 200, Tr(g_live ? "Touch to choose" : "L R:Page  B:Back"), 0x73E6CE); }

void PageList(void) {
  Box(8, 151, 74, 65);
  for (int i = 0; i < 4; i++) {
    // QovCompanionPointer has the same 12-pixel spacing built in, with its touch rows starting 4
    // pixels above the text. Both must change together.
    int y = 160 + 12 * i;
    bool cur = i == g_page;
    if (cur) Triangle(14, y);
    Text(22, y, Tr(kPageNames[i]), cur ? 0xFFE890 : 0xFFFFFF);
  }
}

void Hint(const char *message) {
  Box(82, 151, 168, 65);
  if (message) Text(92, 160, Tr(message), 0xFFFFFF);
  Footer();
}

int TopSaveSlot(void) {
  if (g_save_slot <= 0) return 0;
  // Three of the twelve slots are visible, with the chosen one in the middle where possible: 5
  // gives a top of 4. The cap of 9 keeps the last row at slot 11.
  return (g_save_slot < 10 ? g_save_slot : 10) - 1;
}

void ComposeItems(void) {
  Background(g_inv, g_inv_w, g_have_inv);
  int eq = Equipped();
  for (int i = 0; i < kQovSlots; i++) {
    int sx, sy;
    if (!SlotXY(i, &sx, &sy)) break;
    if (i == eq && QovRam8(kQovInventory + i)) Frame(sx - 10, sy - 13, 20, 16, 0xF8D050);
    if (i == g_slot) {
      // The cursor frames lie just outside the equipped marker, so both stay visible on the same
      // slot. The inner frame is also the touch area tested in QovCompanionPointer.
      Frame(sx - 11, sy - 14, 22, 18, 0xFFE890);
      Frame(sx - 12, sy - 15, 24, 20, 0x3952B5);
    }
  }
  PageList();
  Box(82, 151, 168, 65);
  Text(92, 160, Tr(QovRam8(kQovInventory + g_slot) ? "A: Equip" : "(empty)"), 0xFFFFFF);
  if (eq == g_slot) Text(92, 172, Tr("Equipped"), 0xFFFFFF);
  Footer();
}

void ComposeStatus(void) {
  // The captured picture is frozen at the moment of capture, so the live panel draws the values
  // from RAM and follows the running game.
  if (g_have_stat && !g_live) {
    Background(g_stat, g_stat_w, 1);
  } else {
    Background(g_inv, g_inv_w, g_have_inv);
    Box(8, 8, 240, 136);
    Text(24, 24, "HP", 0x73E6CE);
    Number(56, 24, QovRam16(kQovHp));
    Text(80, 24, "/", 0xFFFFFF);
    Number(88, 24, QovRam16(kQovMaxHp));
    Text(24, 40, "DP", 0x73E6CE);
    Number(56, 40, QovRam16(kQovDp));
    Text(24, 56, "STR", 0x73E6CE);
    Number(56, 56, QovRam16(kQovStrength));
    Text(24, 72, "DEF", 0x73E6CE);
    Number(56, 72, QovRam16(kQovDefense));
  }
  PageList();
  int p = QovCompletionPercent();
  if (p >= 0) {
    char b[24];
    // The word is translated before formatting, because the finished line matches no table entry
    // when Hint passes it through Tr.
    snprintf(b, sizeof b, "%s %d/100", Tr("Completed"), p);
    Hint(b);
  } else {
    Hint(nullptr);
  }
}

void ComposeSaves(void) {
  if (g_have_stat)
    Background(g_stat, g_stat_w, 1);
  else
    Background(g_inv, g_inv_w, g_have_inv);
  Box(8, 8, 242, 142);
  int top = TopSaveSlot();
  for (int r = 0; r < 3; r++) {
    int y0 = 42 * r, i = top + r;
    bool cur = i == g_save_slot;
    if (cur) Triangle(16, y0 + 34);
    // Taking every third pixel shrinks 128 x 112 to 42 x 37; the last sample is column 123 of row
    // 108, inside the thumbnail.
    if (QovCompanionThumb(i, g_thumb)) {
      for (int y = 0; y < 37; y++)
        for (int x = 0; x < 42; x++) Put(26 + x, y0 + 18 + y, g_thumb[3 * y * kThumbW + 3 * x]);
    } else {
      Fill(26, y0 + 18, 42, 37, 0x10183A);
    }
    Frame(25, y0 + 17, 44, 39, cur ? 0xFFE890 : 0x3952B5);
    char label[40];
    snprintf(label, sizeof label, Tr("Slot %02d"), i + 1);
    Text(76, y0 + 24, label, cur ? 0xFFE890 : 0xFFFFFF);
    if (snes_savestate_slot_exists(i)) {
      char status[40];
      snes_savestate_slot_label(i, status, sizeof status);
      Text(76, y0 + 38, status, 0xFFFFFF);
    } else {
      Text(76, y0 + 38, Tr("Empty"), 0x8C8CA5);
    }
  }
  PageList();
  if (g_confirm == 0) {
    Hint("A again: LOAD");
  } else if (g_confirm == 1) {
    Hint("X again: SAVE");
  } else {
    Box(82, 151, 168, 65);
    Text(92, 160, Tr("A: Load"), 0xFFFFFF);
    Text(92, 172, Tr("X: Save"), 0xFFFFFF);
    Footer();
  }
}

void Compose(void) {
  switch (g_page) {
    case 0: ComposeItems(); break;
    case 1: ComposeStatus(); break;
    case 2: ComposeSaves(); break;
    default:
      Background(g_inv, g_inv_w, g_have_inv);
      PageList();
      Hint("A: Open settings");
      break;
  }
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint32_t c = g_canvas[y * kW + x] | 0xFF000000u;
      // Doubles each pixel into a 2 x 2 block: canvas (3, 1) fills panel indexes 1030, 1031, 1542
      // and 1543.
      uint32_t *p = g_panel + (size_t)(2 * y) * (2 * kW) + 2 * x;
      p[0] = p[1] = p[2 * kW] = p[2 * kW + 1] = c;
    }
}

// ---- actions and input ----

void Equip(int slot) {
  uint8_t item = QovRam8(kQovInventory + slot);
  if (!item) return;
  QovSetRam8(kQovSelected, (uint8_t)slot);
  // The high byte has to be cleared as well: storing slot 5 over 0xFFFF would otherwise read back
  // as 0xFF05.
  QovSetRam8(kQovSelected + 1, 0);
  QovSetRam8(kQovEquipped, item);
  QovSetRam8(kQovEquipped + 1, 0);
}

void LoadPress(void) {
  // The first press arms and the second loads. A press while a save is armed switches to an armed
  // load, so an action needs two presses of its own kind in a row.
  if (g_confirm != 0) {
    g_confirm = 0;
    return;
  }
  g_confirm = -1;
  // The screen closes only when the load succeeds; a failed one leaves it open with nothing armed.
  if (snes_savestate_load_slot(g_save_slot)) g_open = 0;
}

void SavePress(void) {
  if (g_confirm == 1) {
    g_confirm = -1;
    snes_savestate_save_slot(g_save_slot);
  } else {
    g_confirm = 1;
  }
}

void Activate(void) {
  switch (g_page) {
    case 0: Equip(g_slot); break;
    case 2: LoadPress(); break;
    case 3:
      g_open = 0;
      snes_settings_menu_open();
      break;
    default: break;
  }
}

void SetPage(int page) {
  g_page = page;
  g_confirm = -1;
  // The status picture is taken on the first visit, and not for the live panel, whose status page
  // would not use it.
  if (page == 1 && !g_have_stat && !g_live) CaptureStatus();
}

void ItemMove(int dx, int dy) {
  int row = g_slot / 4, col = g_slot % 4;
  // Adding 4 keeps the remainder from going negative, so the cursor wraps within its row or
  // column: right from slot 3 gives 0, up from slot 0 gives 12.
  col = (col + dx + 4) % 4;
  row = (row + dy + 4) % 4;
  g_slot = row * 4 + col;
}

void SaveMove(int d) {
  g_save_slot += d;
  if (g_save_slot < 0) g_save_slot = 0;
  if (g_save_slot > 11) g_save_slot = 11;
  g_confirm = -1;
}

void CancelOrClose(void) {
  // The first cancel only disarms a pending load or save; the next one closes the screen.
  if (g_confirm >= 0)
    g_confirm = -1;
  else
    g_open = 0;
}

}  // namespace

int QovCompanionThumb(int slot, uint32_t *out) { return snes_savestate_slot_thumb(slot, out); }

int QovCompanionOpen(void) {
  if (!g_snes || !QovRam16(kQovInPlay)) return 0;
  snes_host_speculative_set_grab(GrabFont);
  int w = 0;
  // When no capture is possible, an earlier inventory picture and its width stay in use.
  if (CaptureAllowed() && Capture(0, g_inv, &w)) {
    g_have_inv = 1;
    g_inv_w = w;
  }
  // Values may have changed since the last visit, so the old status picture is dropped and taken
  // again when its page is shown.
  g_have_stat = 0;
  if (g_page == 1) CaptureStatus();
  g_confirm = -1;
  // All bits set means that buttons already held while opening give no edge; each must be released
  // and pressed again to act.
  g_prev_nav = -1;
  g_open = 1;
  uint16_t eq = QovRam16(kQovSelected);
  g_slot = eq <= 15 ? eq : 0;
  return 1;
}

void QovCompanionNav(uint32_t buttons, uint32_t ticks) {
  (void)ticks;
  uint32_t edges = buttons & ~(uint32_t)g_prev_nav;
  g_prev_nav = (int)buttons;
  if (g_open) {
    g_live = 0;
    if (edges & 0x001) {
      CancelOrClose();
      return;
    }
  } else {
    // With the screen closed, the buttons work the live panel, and only once the host has asked
    // for that panel.
    if (!g_live_seen) return;
    g_live = 1;
    if (edges & 0x001) return;
  }
  // Adding 3 modulo 4 steps one page back, so page 0 goes to 3.
  if (edges & 0x400) SetPage((g_page + 3) % 4);
  if (edges & 0x800) SetPage((g_page + 1) % 4);
  if (edges & 0x100) Activate();
  if ((edges & 0x200) && g_page == 2) SavePress();
  static const uint32_t kDirs[4] = {0x040, 0x080, 0x010, 0x020};  // Left, Right, Up, Down
  for (int d = 0; d < 4; d++) {
    if (!(edges & kDirs[d])) continue;
    if (g_page == 0)
      ItemMove(d == 0 ? -1 : d == 1 ? 1 : 0, d == 2 ? -1 : d == 3 ? 1 : 0);
    else if (g_page == 2 && d >= 2)
      SaveMove(d == 2 ? -1 : 1);
  }
}

void QovCompanionKey(int32_t key, int repeat, int event_type) {
  (void)repeat;
  (void)event_type;
  // The large values are SDL's key codes for the Right, Left, Down and Up arrows; the small ones
  // are ASCII.
  switch (key) {
    case 13:
    case 32: Activate(); break;
    case 27:
    case 105: CancelOrClose(); break;
    case 101: SetPage((g_page + 1) % 4); break;
    case 113: SetPage((g_page + 3) % 4); break;
    case 115:
      if (g_page == 2) SavePress();
      break;
    case 0x4000004F:
      if (g_page == 0) ItemMove(1, 0);
      break;
    case 0x40000050:
      if (g_page == 0) ItemMove(-1, 0);
      break;
    case 0x40000051:
      if (g_page == 0) ItemMove(0, 1);
      else if (g_page == 2) SaveMove(1);
      break;
    case 0x40000052:
      if (g_page == 0) ItemMove(0, -1);
      else if (g_page == 2) SaveMove(-1);
      break;
    default: break;
  }
}

void QovCompanionPointer(int x, int y, int pressed) {
  g_live = g_open ? 0 : 1;
  // Acts once per touch, on the change from released to pressed, so dragging or holding does
  // nothing more.
  bool edge = pressed && !g_ptr_down;
  g_ptr_down = pressed != 0;
  if (!edge) return;
  // Positions arrive in pixels of the doubled 512 x 448 panel and are halved to canvas
  // coordinates.
  int cx = x / 2, cy = y / 2;
  if (cx >= 10 && cx <= 79 && cy >= 156 && cy <= 203) {
    int page = (cy - 156) / 12;
    if (page == 3 && g_page == 3) {
      Activate();
    } else {
      g_page = page;
      g_confirm = -1;
      if (page == 1 && g_open && !g_have_stat) CaptureStatus();
    }
    return;
  }
  if (g_page == 0) {
    for (int i = 0; i < kQovSlots; i++) {
      int sx, sy;
      if (!SlotXY(i, &sx, &sy)) break;
      if (cx >= sx - 11 && cx <= sx + 10 && cy >= sy - 14 && cy <= sy + 3) {
        // The first tap moves the cursor and a second tap on the same slot equips it.
        if (i == g_slot) Equip(i);
        g_slot = i;
        break;
      }
    }
  } else if (g_page == 2) {
    int top = TopSaveSlot();
    if (cx >= 16 && cx <= 247 && cy >= 14 && cy <= 139) {
      // The 126 rows from 14 to 139 split into three of 42, so the result stays within the visible
      // slots. Tapping the slot already chosen counts as a load press and still needs a second tap
      // to confirm.
      int slot = top + (cy - 14) / 42;
      if (slot == g_save_slot) {
        LoadPress();
      } else {
        g_save_slot = slot;
        g_confirm = -1;
      }
    } else if (y > 311 && x > 179) {
      // This test uses undivided panel coordinates: 311 and 355 correspond to canvas rows 155 and
      // 177.
      if (y <= 355)
        LoadPress();
      else
        SavePress();
    }
  } else if (g_page == 3) {
    if (y > 311 && x > 179) Activate();
  }
}

int QovCompanionImage(const uint32_t **pixels, int *width, int *height) {
  if (!g_open) return 0;
  g_live = 0;
  Compose();
  *pixels = g_panel;
  *width = 2 * kW;
  *height = 2 * kH;
  return 1;
}

int QovCompanionLive(const uint32_t **pixels, int *width, int *height) {
  // Set before the checks, so merely asking for the panel enables background captures and button
  // input, even while nothing can be shown yet.
  g_live_seen = 1;
  if (!g_snes || !QovRam16(kQovInPlay) || g_open) return 0;
  g_live = 1;
  Compose();
  g_live = 0;
  *pixels = g_canvas;
  *width = kW;
  *height = kH;
  return 1;
}

int QovCompanionCaptureInventory(void) {
  snes_host_speculative_set_grab(GrabFont);
  int w = 0;
  if (CaptureAllowed() && Capture(0, g_inv, &w)) {
    g_have_inv = 1;
    g_inv_w = w;
    return 1;
  }
  // After a failed attempt this still reports 1 if an earlier picture exists.
  return g_have_inv;
}

const uint32_t *QovCompanionInventoryImage(int *width, int *height) {
  if (!g_have_inv) return nullptr;
  if (width) *width = g_inv_w;
  if (height) *height = kH;
  return g_inv;
}

void QovCompanionGrabMenu(void) {
  Ppu *p = QovPpu();
  // Frames rendered during a speculative capture are skipped, so only pages really shown to the
  // player are kept.
  if (!p || !p->renderBuffer || RtlSpeculativeFrame() || !QovInventoryPageShown()) return;
  int w = 256 + 2 * p->ws.extraMax;
  // The pitch is in bytes. A picture of at most 512 columns by 224 rows fits g_inv.
  if (w > 512 || p->renderPitch < (uint32_t)w * 4) return;
  for (int y = 0; y < kH; y++)
    memcpy(g_inv + (size_t)y * w, (const uint8_t *)p->renderBuffer + (size_t)y * p->renderPitch, (size_t)w * 4);
  g_inv_w = w;
  g_have_inv = 1;
  GrabFont(nullptr);
}

void QovCompanionAfterFrame(void) {
  if (g_live_seen && g_snes) {
    uint16_t map = QovRam16(kQovGameMode);
    int interval = 60;
    if (map == last_map) {
      // Each failure in the same game mode doubles the wait, from 60 frames up to 60 << 5 = 1920;
      // two failures give 240. A mode change starts again at 60.
      interval = 60 << (fails < 5 ? fails : 5);
    } else {
      last_map = map;
      fails = 0;
    }
    if (!g_have_inv && !g_open && snes_frame_counter - last_try >= interval && CaptureAllowed()) {
      last_try = snes_frame_counter;
      g_have_inv = 0;
      if (QovCompanionCaptureInventory())
        fails = 0;
      else
        fails++;
    }
  }
  if (test_at == -2) {
    // A frame number (decimal, 0x hexadecimal or 0 octal); anything else
    // leaves the hook off rather than firing at frame 0.
    const char *v = getenv("QOV_COMPANION_TEST");
    char *end = nullptr;
    test_at = v ? strtol(v, &end, 0) : -1;
    if (v && (end == v || *end)) {
      fprintf(stderr, "[companion] QOV_COMPANION_TEST is not a frame number: %s\n", v);
      test_at = -1;
    }
  }
  // The test waits past the requested frame until a capture is allowed, then disarms itself first
  // so that it runs once.
  if (test_at >= 0 && snes_frame_counter >= test_at && CaptureAllowed()) {
    test_at = -1;
    const char *pg = getenv("QOV_COMPANION_PAGE");
    g_page = pg ? (int)(strtol(pg, nullptr, 10) % 4) : 0;
    if (QovCompanionOpen()) {
      if (g_page == 1 && !g_have_stat) CaptureStatus();
      Compose();
      if (WritePpm("companion.ppm", (const uint8_t *)g_panel, 2 * kW * 4, 2 * kW, 2 * kH, 0, false))
        fprintf(stderr, "[companion] test page %d written (inv=%d stat=%d)\n", g_page, g_have_inv, g_have_stat);
      else
        fprintf(stderr, "[companion] test page %d not written: cannot write companion.ppm (inv=%d stat=%d)\n", g_page,
                g_have_inv, g_have_stat);
      g_open = 0;
    }
  }
}

void QovAfterRunFrame(const HostFrameReport *report) {
  (void)report;
  QovCompanionAfterFrame();
}

void QovCompanionTestState(QovCompanionState *s) {
  s->open = g_open;
  s->page = g_page;
  s->slot = g_slot;
  s->save_slot = g_save_slot;
  s->confirm = g_confirm;
  s->live = g_live;
  s->have_inv = g_have_inv;
  s->have_stat = g_have_stat;
  s->have_font = g_have_font;
}

void QovCompanionPicturesForTest(int width) {
  // The buffer holds 122880 pixels, so 548 is the widest picture accepted at 224 rows.
  if (width < 1 || width * 224 > kPicPixels) return;
  for (int i = 0; i < width * 224; i++) {
    // The multiplication scatters the index into a repeatable noise pattern. The status picture is
    // its inverse, so the two differ at every pixel.
    g_inv[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    g_stat[i] = g_inv[i] ^ 0x00FFFFFFu;
  }
  g_inv_w = g_stat_w = width;
  g_have_inv = g_have_stat = 1;
  GrabFont(nullptr);
}

void QovCompanionResetForTest(int page, int save_slot, int live_seen) {
  g_open = 0;
  g_page = page;
  g_slot = 0;
  g_save_slot = save_slot;
  g_confirm = -1;
  // Unlike opening the screen, a reset treats all buttons as released, so the first buttons passed
  // in count as fresh presses.
  g_prev_nav = 0;
  g_ptr_down = 0;
  g_live = 0;
  g_live_seen = live_seen;
  g_have_inv = g_have_stat = g_have_font = 0;
  g_inv_w = g_stat_w = 0;
  last_map = 0xFFFF;
  fails = 0;
  last_try = -100000;
  // Makes the next frame step read QOV_COMPANION_TEST again.
  test_at = -2;
}
