// The companion screen in process: its input tables (press edges, the
// confirmations, the cursors, the keys, the pointer's targets) and the
// drawing without captured pictures (plain background and boxes, the
// game's font from VRAM). The hero stays in a text box here, so no capture
// runs; the captures are checked through the program.
#include "game/qov_companion.h"
#include "game/qov_i18n.h"
#include "host/host_paths.h"
#include "game_fixture.h"
#include "host/snes_settings_menu.h"

using namespace qovtest;

namespace {

struct Companion : ::testing::Test {
  World w;
  void SetUp() override {
    w.Build();
    w.Start();
    w.RunTo(5);  // in play, text box open ($09ED bit 5): captures refused
    QovCompanionResetForTest(0, 0, 0);
  }
  QovCompanionState S() {
    QovCompanionState s;
    QovCompanionTestState(&s);
    return s;
  }
  void Open(uint32_t held = 0) {
    ASSERT_EQ(QovCompanionOpen(), 1);
    QovCompanionNav(held, 0);
  }
  void Press(uint32_t bits) {
    QovCompanionNav(bits, 0);
    QovCompanionNav(0, 0);
  }
  void Tap(int cx, int cy) {  // canvas coordinates
    QovCompanionPointer(2 * cx, 2 * cy, 1);
    QovCompanionPointer(2 * cx, 2 * cy, 0);
  }
  const uint32_t *Panel() {
    const uint32_t *px = nullptr;
    int pw = 0, ph = 0;
    EXPECT_EQ(QovCompanionImage(&px, &pw, &ph), 1);
    EXPECT_EQ(pw, 512);
    EXPECT_EQ(ph, 448);
    return px;
  }
  uint32_t At(const uint32_t *panel, int cx, int cy) { return panel[(size_t)(2 * cy) * 512 + 2 * cx] & 0xFFFFFF; }
  // The tile the program's BG3 holds for a character.
  uint16_t TileWord(int tile, int row) {
    uint32_t base = (uint32_t)g_snes->ppu->bgnba[1] * 4096u % 32768u;
    return g_snes->ppu->vram[(base + (uint32_t)tile * 8 + (uint32_t)row) % 32768u];
  }
  // The glyph at canvas (x, y) is exactly `tile` in colour c (value 1) and
  // c2 (value 2). A tile with second-colour pixels needs its c2.
  static constexpr uint32_t kNoSecond = 0xFFFFFFFFu;
  void ExpectGlyph(const uint32_t *panel, int x, int y, int tile, uint32_t c, uint32_t under,
                   uint32_t c2 = kNoSecond) {
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++) {
        uint16_t wd = TileWord(tile, r);
        int v = ((wd >> (15 - k)) & 1) * 2 + ((wd >> (7 - k)) & 1);
        if (v == 2) {
          ASSERT_NE(c2, kNoSecond) << "tile " << tile << " has second-colour pixels";
        }
        uint32_t want = v == 0 ? under : v == 1 ? c : v == 3 ? 0x101010 : c2;
        ASSERT_EQ(At(panel, x + k, y + r), want) << "tile " << tile << " row " << r << " col " << k;
      }
  }
  // Two tiles of the program's font are drawn apart.
  bool SameTile(int a, int b) {
    for (int r = 0; r < 8; r++)
      if (TileWord(a, r) != TileWord(b, r)) return false;
    return true;
  }
};

TEST_F(Companion, OpensOnlyWhileTheHeroIsInPlay) {
  QovSetRam16(kQovInPlay, 0);
  EXPECT_EQ(QovCompanionOpen(), 0);
  EXPECT_EQ(S().open, 0);
  QovSetRam16(kQovInPlay, 1);
  QovSetRam16(kQovSelected, 7);
  EXPECT_EQ(QovCompanionOpen(), 1);
  EXPECT_EQ(S().open, 1);
  EXPECT_EQ(S().slot, 7);
  EXPECT_EQ(S().have_inv, 0);  // the text box refused the capture
  QovSetRam16(kQovSelected, 0xFFFF);
  QovCompanionOpen();
  EXPECT_EQ(S().slot, 0);
}

TEST_F(Companion, ButtonsHeldWhileOpeningAreNoPress) {
  Open(0x001 | 0x100 | 0x800);  // B, A and R held
  EXPECT_EQ(S().open, 1);
  EXPECT_EQ(S().page, 0);
  QovCompanionNav(0x001 | 0x100 | 0x800, 0);
  EXPECT_EQ(S().open, 1);
  QovCompanionNav(0, 0);
  Press(0x800);
  EXPECT_EQ(S().page, 1);
}

TEST_F(Companion, BDisarmsBeforeClosing) {
  QovCompanionResetForTest(2, 0, 0);
  Open();
  Press(0x100);
  EXPECT_EQ(S().confirm, 0);
  Press(0x001);
  EXPECT_EQ(S().confirm, -1);
  EXPECT_EQ(S().open, 1);
  Press(0x200);
  EXPECT_EQ(S().confirm, 1);
  Press(0x001);
  EXPECT_EQ(S().open, 1);
  Press(0x001);
  EXPECT_EQ(S().open, 0);
  // Closed, the live panel never asked for: input does nothing.
  Press(0x800);
  EXPECT_EQ(S().page, 2);
}

TEST_F(Companion, ItemCursorWrapsInItsRowAndColumn) {
  struct Case {
    int from;
    uint32_t press;
    int to;
  } cases[] = {{3, 0x080, 0}, {0, 0x040, 3}, {0, 0x010, 12}, {13, 0x020, 1}, {5, 0x080, 6}, {5, 0x020, 9}};
  for (const Case &c : cases) {
    QovSetRam16(kQovSelected, (uint16_t)c.from);
    Open();
    Press(c.press);
    EXPECT_EQ(S().slot, c.to) << c.from << " " << c.press;
  }
}

TEST_F(Companion, SaveCursorClampsWithUpBeforeDown) {
  QovCompanionResetForTest(2, 0, 0);
  Open();
  Press(0x010 | 0x020);  // -1 clamped to 0, then +1
  EXPECT_EQ(S().save_slot, 1);
  for (int i = 0; i < 15; i++) Press(0x020);
  EXPECT_EQ(S().save_slot, 11);
  Press(0x100);
  Press(0x010 | 0x020);  // 10, then 11; the move disarms
  EXPECT_EQ(S().save_slot, 11);
  EXPECT_EQ(S().confirm, -1);
}

TEST_F(Companion, PagesTurnBothWaysAndEquipTakesTheSlotsItem) {
  QovSetRam8(kQovInventory + 6, 9);
  QovSetRam16(kQovSelected, 6);
  QovSetRam16(kQovEquipped, 0);
  Open();
  Press(0x100);
  EXPECT_EQ(QovRam16(kQovSelected), 6);
  EXPECT_EQ(QovRam16(kQovEquipped), 9);
  Press(0x080);  // slot 7: empty, never equipped
  QovSetRam8(kQovInventory + 7, 0);
  Press(0x100);
  EXPECT_EQ(QovRam16(kQovSelected), 6);
  Press(0x400);
  EXPECT_EQ(S().page, 3);
  Press(0x800 | 0x400);  // L first, then R
  EXPECT_EQ(S().page, 3);
}

TEST_F(Companion, Keys) {
  QovSetRam8(kQovInventory + 1, 4);
  Open();
  QovCompanionKey(0x4000004F, 0, 0);  // right
  EXPECT_EQ(S().slot, 1);
  QovCompanionKey(13, 0, 0);
  EXPECT_EQ(QovRam8(kQovEquipped), 4);
  QovCompanionKey(0x40000051, 0, 0);  // down
  EXPECT_EQ(S().slot, 5);
  QovCompanionKey(0x40000050, 0, 0);  // left
  QovCompanionKey(0x40000052, 0, 0);  // up
  EXPECT_EQ(S().slot, 0);
  QovCompanionKey(101, 0, 0);  // e
  QovCompanionKey(101, 0, 0);
  EXPECT_EQ(S().page, 2);
  QovCompanionKey(0x40000051, 0, 0);
  EXPECT_EQ(S().save_slot, 1);
  QovCompanionKey(115, 0, 0);  // s
  EXPECT_EQ(S().confirm, 1);
  QovCompanionKey(105, 0, 0);  // i: disarms
  EXPECT_EQ(S().confirm, -1);
  EXPECT_EQ(S().open, 1);
  QovCompanionKey(113, 0, 0);  // q
  EXPECT_EQ(S().page, 1);
  QovCompanionKey(115, 0, 0);  // s off the Saves page: nothing
  EXPECT_EQ(S().confirm, -1);
  QovCompanionKey('z', 0, 0);
  EXPECT_EQ(S().open, 1);
  QovCompanionKey(27, 0, 0);
  EXPECT_EQ(S().open, 0);
}

TEST_F(Companion, ConfigOpensTheSettingsMenu) {
  snes_settings_menu_clear();
  SettingsMenuItem it{};
  it.kind = kSettingsToggle;
  it.label = "X";
  snes_settings_menu_add(&it);
  QovCompanionResetForTest(3, 0, 0);
  Open();
  // A tap on the Config entry while on Config.
  Tap(30, 156 + 3 * 12 + 2);
  EXPECT_EQ(S().open, 0);
  EXPECT_EQ(snes_settings_menu_is_open(), 1);
  snes_settings_menu_close();
  snes_settings_menu_clear();
}

TEST_F(Companion, PointerHitsPagesSlotsRowsAndTheHintBox) {
  Open();
  Tap(10, 156 + 2 * 12);  // the Saves entry's first row
  EXPECT_EQ(S().page, 2);
  Tap(79, 203);  // the last pixel of the list: Config
  EXPECT_EQ(S().page, 3);
  Tap(9, 160);  // left of the list: nothing
  EXPECT_EQ(S().page, 3);
  Tap(30, 160);
  EXPECT_EQ(S().page, 0);
  // A slot's rectangle from the ROM's table; the second tap equips.
  int sx = 136 + 28 * 1, sy = 72 + 24 * 2;  // slot 9
  QovSetRam8(kQovInventory + 9, 5);
  Tap(sx + 10, sy + 3);
  EXPECT_EQ(S().slot, 9);
  EXPECT_NE(QovRam8(kQovEquipped), 5);
  Tap(sx - 11, sy - 14);
  EXPECT_EQ(QovRam8(kQovEquipped), 5);
  Tap(sx + 11, sy + 4);  // just outside: nothing
  EXPECT_EQ(S().slot, 9);
  // Held presses act on the edge only; a release anywhere is no press.
  QovCompanionPointer(-2, -2, 1);
  QovCompanionPointer(-2, -2, 0);
  QovCompanionPointer(99999, 99999, 1);
  QovCompanionPointer(99999, 99999, 0);
  EXPECT_EQ(S().slot, 9);
  EXPECT_EQ(S().page, 0);
  // Saves rows with the top rule: slot 11 shows 9, 10, 11.
  QovCompanionResetForTest(2, 11, 0);
  Open();
  Tap(100, 14);
  EXPECT_EQ(S().save_slot, 9);
  QovCompanionResetForTest(2, 11, 0);
  Open();
  Tap(247, 139);
  EXPECT_EQ(S().save_slot, 11);
  EXPECT_EQ(S().confirm, 0);  // the current slot: a load press
  // The hint box in panel coordinates: above 356 loads, below saves.
  QovCompanionResetForTest(2, 4, 0);
  Open();
  QovCompanionPointer(180, 312, 1);
  QovCompanionPointer(180, 312, 0);
  EXPECT_EQ(S().confirm, 0);
  QovCompanionPointer(180, 356, 1);
  QovCompanionPointer(180, 356, 0);
  EXPECT_EQ(S().confirm, 1);
  QovCompanionPointer(179, 400, 1);  // x 179: outside
  QovCompanionPointer(179, 400, 0);
  EXPECT_EQ(S().confirm, 1);
}

TEST_F(Companion, LivePanelInputOnlyAfterItWasAskedFor) {
  Press(0x800);
  EXPECT_EQ(S().page, 0);
  const uint32_t *px = nullptr;
  int pw = 0, ph = 0;
  ASSERT_EQ(QovCompanionLive(&px, &pw, &ph), 1);
  EXPECT_EQ(pw, 256);
  EXPECT_EQ(ph, 224);
  Press(0x800);
  EXPECT_EQ(S().page, 1);
  EXPECT_EQ(S().live, 1);
  Press(0x001);  // B on the live panel: nothing
  EXPECT_EQ(S().page, 1);
  // The modal screen open: no live panel.
  QovCompanionOpen();
  EXPECT_EQ(QovCompanionLive(&px, &pw, &ph), 0);
}

TEST_F(Companion, WithoutPicturesThePagesArePlainAndUseTheGamesFont) {
  QovSetRam16(kQovHp, 7);
  QovSetRam16(kQovMaxHp, 1234);
  QovCompanionResetForTest(0, 0, 0);
  QovSetRam8(kQovInventory + 0, 0);
  QovSetRam16(kQovSelected, 0xFFFF);
  Open();
  const uint32_t *p = Panel();
  EXPECT_EQ(At(p, 0, 0), 0x001060u);
  EXPECT_EQ(At(p, 255, 223), 0x001060u);
  // The page list's plain box: outer, middle, inner.
  EXPECT_EQ(At(p, 8, 151), 0x9C9CBDu);
  EXPECT_EQ(At(p, 10, 153), 0x3952B5u);
  EXPECT_EQ(At(p, 13, 210), 0x000000u);
  EXPECT_EQ(At(p, 12, 211), 0x3952B5u);
  // The panel doubles the canvas.
  EXPECT_EQ(p[(2 * 151) * 512 + 2 * 8 + 1] & 0xFFFFFF, 0x9C9CBDu);
  EXPECT_EQ(p[(2 * 151 + 1) * 512 + 2 * 8] & 0xFFFFFF, 0x9C9CBDu);
  // The triangle of the current page; "Items" in the highlight colour.
  EXPECT_EQ(At(p, 14, 160), 0xFFE890u);
  EXPECT_EQ(At(p, 17, 163), 0xFFE890u);
  EXPECT_EQ(At(p, 18, 163), 0x000000u);
  ExpectGlyph(p, 22, 160, 'I', 0xFFE890, 0x000000);
  ExpectGlyph(p, 30, 160, 't', 0xFFE890, 0x000000, 0x7F7448);  // half the colour
  // "(empty)": $3C, e m p t y, $3E; "L R:Page  B:Back" with two empty cells.
  ExpectGlyph(p, 92, 160, 0x3C, 0xFFFFFF, 0x000000);
  ExpectGlyph(p, 100, 160, 'e', 0xFFFFFF, 0x000000, 0xDEC6B5);  // white's own second colour
  ExpectGlyph(p, 140, 160, 0x3E, 0xFFFFFF, 0x000000);
  ExpectGlyph(p, 92 + 8 * 8, 200, 0x20, 0x73E6CE, 0x000000);  // an empty cell: the space tile draws nothing
  ExpectGlyph(p, 92 + 10 * 8, 200, 'B', 0x73E6CE, 0x000000);
  // Status: Number of 7 is two empty cells and a 7; 1234 keeps all digits.
  Press(0x800);
  p = Panel();
  EXPECT_EQ(At(p, 8, 8), 0x9C9CBDu);
  ExpectGlyph(p, 56, 24, ' ', 0xFFE890, 0x000000);
  ExpectGlyph(p, 72, 24, '7', 0xFFE890, 0x000000);
  ExpectGlyph(p, 88, 24, '1', 0xFFE890, 0x000000);
  ExpectGlyph(p, 112, 24, '4', 0xFFE890, 0x000000);
  ExpectGlyph(p, 24, 24, 'H', 0x73E6CE, 0x000000);
  // Saves: three rows, the missing thumbnails filled, "Empty" in its colour.
  Press(0x800);
  p = Panel();
  EXPECT_EQ(At(p, 26, 18), 0x10183Au);
  EXPECT_EQ(At(p, 25, 17), 0xFFE890u);  // the current slot's outline
  EXPECT_EQ(At(p, 25, 42 + 17), 0x3952B5u);
  ExpectGlyph(p, 76, 38, 'E', 0x8C8CA5, 0x000000);
  ExpectGlyph(p, 76 + 8, 38, 'm', 0x8C8CA5, 0x000000, 0x464652);
  ExpectGlyph(p, 76, 24, 'S', 0xFFE890, 0x000000);
  ExpectGlyph(p, 76 + 40, 24, '0', 0xFFE890, 0x000000);
  ExpectGlyph(p, 76 + 48, 24, '1', 0xFFE890, 0x000000);
  ExpectGlyph(p, 76 + 48, 42 + 24, '2', 0xFFFFFF, 0x000000);
}

TEST_F(Companion, SpanishTextsUseTheAccentedTiles) {
  SwitchToSpanish(w.dir / "bin", w.program);
  QovSetRam8(kQovTextBits, 0x20);  // no capture
  QovCompanionResetForTest(2, 0, 0);
  Open();
  const uint32_t *p = Panel();
  // "Ranura 01" and "Vacía": V, a, c, tile $86, a.
  ExpectGlyph(p, 76, 24, 'R', 0xFFE890, 0x000000);
  ExpectGlyph(p, 76 + 8 * 8, 24, '1', 0xFFE890, 0x000000);
  const int vacia[5] = {'V', 'a', 'c', 0x86, 'a'};
  // The image's font tells the accented letter and the lowercase apart.
  ASSERT_FALSE(SameTile(0x86, 'i'));
  ASSERT_FALSE(SameTile(0x86, 'I'));
  ASSERT_FALSE(SameTile('a', 'A'));
  ASSERT_FALSE(SameTile('c', 'C'));
  for (int k = 0; k < 5; k++) ExpectGlyph(p, 76 + 8 * k, 38, vacia[k], 0x8C8CA5, 0x000000, 0x464652);
  ExpectGlyph(p, 22, 160 + 24, 'P', 0xFFE890, 0x000000);  // "Partida", the current page
  QovI18nResetForTest();
  g_exe_path_override[0] = 0;
}

}  // namespace
