// Inventory enhancements: stacking keeps further copies of three item kinds
// as hidden counts instead of extra slots, and the equipped display frames
// the equipped item on the inventory page. Both draw on the finished frame:
// the count beside a stacked item, the frame around the equipped one.
#include "game/qov_game.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "mods/mod_runtime.h"

namespace {

struct Stack {
  uint8_t item;
  uint32_t cell;
};
// Each cell holds the copies beyond the one visible in a slot. QovInventoryAllAmbriths writes item
// 1's cell by its address, so both places must change together.
const Stack kStacks[] = {{1, 0x0B56}, {6, 0x0B55}, {14, 0x0B57}};
constexpr uint32_t kSlotTable = 0x2EB86;

bool g_stacking, g_equipped;
// The item type seen while a slot was last selected. StackFrame needs it once the last visible
// copy is gone and the selection has turned negative.
uint8_t g_prev_equipped_type;

int Slot(int s) { return QovRam8(kQovInventory + s); }
void SetSlot(int s, uint8_t v) { QovSetRam8(kQovInventory + s, v); }
// Read as signed, so $FFFF gives -1, which counts as no selection.
int Selected(void) { return (int16_t)QovRam16(kQovSelected); }
void Select(int s, uint8_t item) {
  QovSetRam16(kQovSelected, (uint16_t)s);
  QovSetRam16(kQovEquipped, item);
}

// The icon position of a slot on the page; false when the ROM is too short.
bool SlotPos(int s, int *x, int *y) {
  Cart *cart = QovCart();
  // Four bytes a slot, x then y, low byte first: slot 3 is read at 0x2EB86 + 12 = 0x2EB92.
  uint64_t off = kSlotTable + 4ull * s;
  if (!cart || off + 4 > cart->romSize) return false;
  *x = (int16_t)(cart->rom[off] | cart->rom[off + 1] << 8);
  *y = (int16_t)(cart->rom[off + 2] | cart->rom[off + 3] << 8);
  return true;
}

// Looks through all 128 sprites for one near the slot's icon position. With x = 100 and y = 100 it
// accepts sprite x 80 to 104 and sprite y 70 to 94.
bool SlotIconShown(const Ppu *ppu, int x, int y) {
  for (int i = 0; i < 128; i++) {
    int sx = ppu->oam[i * 2] & 0xFF;
    int sy = ppu->oam[i * 2] >> 8;
    // The high table packs two bits per sprite, the lower being bit 8 of x: sprite 5 uses bit 2 of
    // byte 1.
    if (ppu->highOam[i >> 2] >> ((i & 3) * 2) & 1) sx |= 0x100;
    if (sy < y - 30 || sy >= y - 5) continue;
    // An x of 256 or more lies left of the screen (508 means -4), so sx - 504 is that sprite's x
    // plus 8, as in the other branch.
    if (sx >= 256 ? sx - 504 >= x - 12 : (sx + 8 >= x - 12 && sx <= x + 4)) return true;
  }
  return false;
}

bool PageIconsShown(const Ppu *ppu) {
  for (int s = 0; s < kQovSlots; s++) {
    int x, y;
    if (Slot(s) && SlotPos(s, &x, &y) && SlotIconShown(ppu, x, y)) return true;
  }
  return false;
}

// Runs as a frame callback and keeps at most one visible copy of each stacked item, moving copies
// between the slots and the hidden count.
void StackFrame(void) {
  bool in_play = QovRam16(kQovInPlay) != 0;
  bool menu = QovRam16(kQovGameMode) == kQovModeMenu;
  if (!in_play && !menu) return;
  int sel = Selected();
  for (const Stack &k : kStacks) {
    int c = 0, f = -1;
    for (int s = 0; s < kQovSlots; s++)
      if (Slot(s) == k.item) {
        if (f < 0) f = s;
        c++;
      }
    int n = QovRam8(k.cell);
    if (c > 1) {
      // The first copy stays and the later ones become counts: copies in slots 2, 5 and 9 with n =
      // 0 leave slot 2 and n = 2. A selection on a cleared slot moves to the kept one.
      for (int s = f + 1; s < kQovSlots; s++) {
        if (Slot(s) != k.item) continue;
        SetSlot(s, 0);
        if (n < 255) n++;
        if (s == sel) QovSetRam16(kQovSelected, (uint16_t)f);
      }
    } else if (c == 0 && n > 0) {
      // The visible copy is gone but hidden ones remain, so one returns to the first empty slot.
      // With no empty slot the count stays as it is and the next run tries again.
      for (int s = 0; s < kQovSlots; s++) {
        if (Slot(s)) continue;
        SetSlot(s, k.item);
        n--;
        if (k.item == g_prev_equipped_type && Selected() < 0) Select(s, k.item);
        break;
      }
    }
    QovSetRam8(k.cell, (uint8_t)n);
  }
  if (Selected() >= 0)
    g_prev_equipped_type = (uint8_t)QovRam16(kQovEquipped);
  else if (!in_play && !menu)
    g_prev_equipped_type = 0;
}

}  // namespace

void QovResetInventory(void) { g_stacking = g_equipped = false; }

namespace {

void ActivateStacking(void) {
  if (QovRandomizerActive()) return;
  g_stacking = true;
  snes_mod_register_frame_callback(StackFrame);
}

void ActivateEquipped(void) { g_equipped = true; }

// Scales a colour by the brightness f (0 to 255), so the overlay fades with the picture: 248 at f
// = 128 gives 124.
uint32_t Scale(uint32_t r, uint32_t g, uint32_t b, int f) {
  return (r * f / 255) << 16 | (g * f / 255) << 8 | (b * f / 255);
}

struct Canvas {
  Ppu *ppu;
  int ext, width;
  uint32_t *hires;

  // Every pixel outside the frame, on either side, is left alone.
  void Plot(int x, int y, uint32_t c) const {
    int col = ext + x;
    if (col < 0 || col >= width || y < 0 || y > 223) return;
    // renderPitch counts bytes, hence the byte pointer; hiresMode7Pitch below counts pixels.
    uint32_t *row = (uint32_t *)((uint8_t *)ppu->renderBuffer + (size_t)y * ppu->renderPitch);
    row[col] = c;
    if (hires && ppu->hiresLineFlags[y]) {
      for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 4; dx++) hires[(size_t)(4 * y + dy) * ppu->hiresMode7Pitch + 4 * col + dx] = c;
    }
  }
};

void DrawDigit(const Canvas &cv, const uint16_t *vram, uint32_t font, int digit, int x0, int y0, uint32_t fg,
               uint32_t outline) {
  // A 2-bit tile takes 8 words and the font is indexed by character code: digit 3 starts 51 * 8 =
  // 408 words after the font base.
  uint32_t tile = (font + (uint32_t)('0' + digit) * 8) & 0x7FFF;
  for (int r = 0; r < 8; r++) {
    uint16_t w = vram[(tile + r) & 0x7FFF];
    for (int k = 0; k < 8; k++) {
      // The high byte holds the upper colour bit and the low byte the lower one; colour 0 is left
      // transparent.
      int v = 2 * (w >> (15 - k) & 1) + (w >> (7 - k) & 1);
      if (v == 1 || v == 3)
        cv.Plot(x0 + k, y0 + r, fg);
      else if (v == 2)
        cv.Plot(x0 + k, y0 + r, outline);
    }
  }
}

}  // namespace

int QovInventoryPageShown(void) {
  Ppu *ppu = QovPpu();
  if (!ppu || QovRam16(kQovGameMode) != kQovModeMenu || QovBrightness(ppu) != 255) return 0;
  return PageIconsShown(ppu) ? 1 : 0;
}

void QovInventoryOverlay(void) {
  Ppu *ppu = QovPpu();
  if (!ppu || !ppu->renderBuffer || ppu->renderPitch < 4 || !(g_stacking || g_equipped) ||
      QovRam16(kQovGameMode) != kQovModeMenu || RtlSpeculativeFrame())
    return;
  // Menu mode alone does not prove that the item page is up, so at least one held item's icon must
  // be among the sprites.
  if (!PageIconsShown(ppu)) return;
  Canvas cv{ppu, ppu->ws.extraMax, 2 * ppu->ws.extraMax + 256, nullptr};
  // Plot checks columns against this width, so limiting it to the pitch keeps a write from running
  // into the next row.
  if ((int)(ppu->renderPitch / 4) < cv.width) cv.width = (int)(ppu->renderPitch / 4);
  // The four-times buffer must hold four columns for each of the frame's.
  if (ppu->hiresMode7Buffer && ppu->hiresMode7Pitch >= 4u * (uint32_t)cv.width) cv.hires = ppu->hiresMode7Buffer;
  int b = QovBrightness(ppu);
  uint32_t gold = Scale(248, 208, 80, b), digit = Scale(248, 248, 248, b), outline = Scale(16, 16, 16, b);
  const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  uint32_t font = (uint32_t)(ppu->bgnba[1] & 15) * 0x1000;
  int sel = Selected();
  for (int s = 0; s < kQovSlots; s++) {
    int x, y;
    if (!SlotPos(s, &x, &y)) continue;
    int item = Slot(s);
    if (s == sel && g_equipped && item) {
      for (int c = x - 10; c <= x + 9; c++) {
        cv.Plot(c, y - 13, gold);
        cv.Plot(c, y + 2, gold);
      }
      for (int r = y - 13; r <= y + 2; r++) {
        cv.Plot(x - 10, r, gold);
        cv.Plot(x + 9, r, gold);
      }
    }
    if (!g_stacking) continue;
    for (const Stack &k : kStacks) {
      int n = QovRam8(k.cell);
      if (item != k.item || !n) continue;
      // The slot itself is one copy: n = 11 shows 12, drawn from the right with 2 at x + 6 and 1
      // at x.
      int shown = n + 1;
      int digits = shown >= 100 ? 3 : shown >= 10 ? 2 : 1;
      for (int d = 0; d < digits; d++) {
        DrawDigit(cv, vram, font, shown % 10, x + 6 - 6 * d, y - 5, digit, outline);
        shown /= 10;
      }
    }
  }
}

int QovInventoryAllAmbriths(void) {
  if (!g_snes || !QovRam16(kQovInPlay)) return -1;
  int bcd = QovRam8(kQovAmbriths);
  // The amount is binary-coded decimal: $37 is 37, so 13 are missing, stored as one visible copy
  // and a hidden count of 12.
  int have = (bcd >> 4) * 10 + (bcd & 15);
  int missing = have >= 50 ? 0 : 50 - have;
  int s = -1;
  for (int i = 0; i < kQovSlots && s < 0; i++)
    if (Slot(i) == 1) s = i;
  if (s < 0 && missing > 0) {
    for (int i = 0; i < kQovSlots && s < 0; i++)
      if (!Slot(i)) s = i;
    // A full inventory is refused here, before anything has been written.
    if (s < 0) return -1;
  }
  for (int i = 0; i < kQovSlots; i++)
    if (i != s && Slot(i) == 1) SetSlot(i, 0);
  if (missing > 0) {
    SetSlot(s, 1);
    QovSetRam8(0x0B56, (uint8_t)(missing - 1));
  } else {
    if (s >= 0) SetSlot(s, 0);
    QovSetRam8(0x0B56, 0);
  }
  // The hidden count is turned back into visible copies only by StackFrame, so stacking is
  // switched on and the choice saved.
  if (!g_stacking && !QovRandomizerActive()) {
    g_stacking = true;
    snes_mod_register_frame_callback(StackFrame);
    snes_mod_runtime_persist_feature_c("qov.enhancements", "stacking", 1, nullptr, nullptr);
  }
  return missing;
}

__attribute__((constructor(QOV_STARTUP_INVENTORY))) void register_qov_inventory(void) {
  snes_mod_register_reset_callback(QovResetInventory);
  snes_mod_register_activation_plugin("qov.stacking", ActivateStacking);
  snes_mod_register_activation_plugin("qov.equipped", ActivateEquipped);
}
