// Emoji clusters, the flag sheet and its sprites, and the text helpers that
// put sprites into the launcher font.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher_ui/launcher_widgets.h"
#include "tests/support/test_support.h"
#include "tests/launcher_ui/ui_harness.h"
#include "launcher_ui/launcher_backend.h"
#include <imgui.h>

namespace {

// `found` is the expected return value. `offset` and `length` count bytes, not characters, and are
// compared only when a cluster is expected.
struct ScanCase {
  const char *name;
  std::string text;
  int found;
  size_t offset, length;
};

class EmojiScan : public testing::TestWithParam<ScanCase> {};

TEST_P(EmojiScan, FindsFirstCluster) {
  const ScanCase &c = GetParam();
  // 99 matches no expected value, so a result that was never written makes the comparison fail.
  size_t off = 99, len = 99;
  ASSERT_EQ(zoveve_emoji_scan(c.text.data(), c.text.size(), 0, &off, &len), c.found);
  if (c.found) {
    EXPECT_EQ(off, c.offset);
    EXPECT_EQ(len, c.length);
  }
}

const std::string kFlagUS = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // U+1F1FA U+1F1F8
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
// Three pictographs of 4 bytes with two joiners of 3 bytes between them: 18 bytes that must come
// back as one cluster.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl

// Lengths follow from the UTF-8 bytes: a keycap is 1 + 3, or 1 + 3 + 3 with the selector. A joiner
// with nothing to join stays outside the cluster, hence 4 and not 7. Invalid or cut-off bytes are
// passed over, so the emoji behind three of them is found at offset 3. Some literals are split
// before "a" because a hex escape would otherwise take that letter as another digit.
INSTANTIATE_TEST_SUITE_P(
    Emoji, EmojiScan,
    testing::Values(ScanCase{"KeycapOne", "1\xE2\x83\xA3", 1, 0, 4}, ScanCase{"DigitAlone", "1", 0, 0, 0},
                    ScanCase{"KeycapWithSelector", "x#\xEF\xB8\x8F\xE2\x83\xA3", 1, 1, 7},
                    ScanCase{"FlagPair", "go " + kFlagUS + "!", 1, 3, 8},
                    ScanCase{"SingleIndicator", "\xF0\x9F\x87\xBA" "a", 1, 0, 4},
                    ScanCase{"SkinTone", kThumbTone, 1, 0, 8},
                    ScanCase{"JoinerSequence", kFamily + " ", 1, 0, kFamily.size()},
                    ScanCase{"JoinerWithoutElement", "\xF0\x9F\x91\xA8\xE2\x80\x8D" "a", 1, 0, 4},
                    ScanCase{"TextSymbolNeedsSelector", "\xC2\xA9 x", 0, 0, 0},
                    ScanCase{"TextSymbolWithSelector", "\xC2\xA9\xEF\xB8\x8F", 1, 0, 5},
                    ScanCase{"WatchByItself", "\xE2\x8C\x9A", 1, 0, 3},
                    ScanCase{"InvalidBytesSkipped", "\xFF\xC0\x80\xF0\x9F\x98\x80", 1, 3, 4},
                    ScanCase{"TruncatedBeforeEmoji", "\xF0\x9F\x98" "\xF0\x9F\x98\x80", 1, 3, 4},
                    ScanCase{"TruncatedAtEnd", "ab\xF0\x9F\x98", 0, 0, 0},
                    ScanCase{"PlainText", "hello", 0, 0, 0}),
    [](const testing::TestParamInfo<ScanCase> &i) { return std::string(i.param.name); });

// The first emoji fills bytes 1 to 4 and the second starts at 6. Starting at 2 lands inside the
// first, whose remaining bytes are skipped as invalid.
TEST(Emoji, ScanFromStartAndNullArguments) {
  std::string t = "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x81";
  size_t off, len;
  ASSERT_EQ(zoveve_emoji_scan(t.data(), t.size(), 2, &off, &len), 1);
  EXPECT_EQ(off, 6u);
  EXPECT_EQ(zoveve_emoji_scan(nullptr, 3, 0, &off, &len), 0);
  EXPECT_EQ(zoveve_emoji_scan(t.data(), t.size(), 0, nullptr, &len), 0);
}

// The indicators run in alphabetical order from U+1F1E6 for A, so U+1F1FA is 20 further on, which
// is U. The thumb with a skin tone is 8 bytes long like a flag, which shows that length alone does
// not decide.
TEST(Emoji, FlagCodeNeedsExactlyTwoIndicators) {
  char a = 0, b = 0;
  ASSERT_EQ(zoveve_emoji_flags_code(kFlagUS.data(), kFlagUS.size(), &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  EXPECT_EQ(zoveve_emoji_flags_code(kFlagUS.data(), 4, &a, &b), 0);
  EXPECT_EQ(zoveve_emoji_flags_code(kThumbTone.data(), kThumbTone.size(), &a, &b), 0);
  // With no backend for drawing emoji, only flags from a loaded sheet can get an image in these
  // tests.
  EXPECT_STREQ(zoveve_emoji_backend_name(), "none");
  EXPECT_EQ(zoveve_emoji_backend_available(), 0);
}

// A sheet of 26 x 26 cells of cw x ch pixels; only the cells listed are
// painted, each in its own colour.
std::string write_sheet(const std::string &dir, int w, int h, const std::vector<std::pair<char, char>> &cells) {
  // All pixels start transparent. A cell that is not painted stays that way and counts as an
  // absent flag.
  std::vector<uint8_t> px((size_t)w * h * 4, 0);
  int cw = w / 26, ch = h / 26;
  for (auto [r, c] : cells) {
    int row = r - 'A', col = c - 'A';
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        uint8_t *p = &px[((size_t)(row * ch + y) * w + col * cw + x) * 4];
        // Red gives the row, green the column and blue the x position inside the cell, so a test
        // can tell from one pixel where it was copied from. Blue fits a byte for cells up to 5
        // pixels wide.
        p[0] = (uint8_t)(row * 9), p[1] = (uint8_t)(col * 9), p[2] = (uint8_t)(x * 60), p[3] = 255;
      }
  }
  std::string path = dir + "/flags.png";
  stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
  return path;
}

// The loaded sheet and the sprite list are global, so both are cleared before and after each test.
class FlagSheet : public testing::Test {
 protected:
  void SetUp() override {
    dir = test_temp_dir("emoji_sheet");
    zoveve_emoji_flags_unload();
    emoji_sprites_reset();
  }
  void TearDown() override {
    zoveve_emoji_flags_unload();
    emoji_sprites_reset();
    test_remove_tree(dir);
  }
  std::string dir;
};

TEST_F(FlagSheet, CellsOfSheetSize) {
  ASSERT_EQ(zoveve_emoji_flags_load(write_sheet(dir, 52, 78, {{'U', 'S'}}).c_str()), 1);
  EXPECT_EQ(zoveve_emoji_flags_available(), 1);
  EXPECT_EQ(zoveve_emoji_flags_has('U', 'S'), 1);
  EXPECT_EQ(zoveve_emoji_flags_has('u', 's'), 1);
  // The first letter selects the row and the second the column, so SU is a different cell from US,
  // and this one is empty.
  EXPECT_EQ(zoveve_emoji_flags_has('S', 'U'), 0);
  ZoveveEmojiImage img;
  ASSERT_EQ(zoveve_emoji_render(kFlagUS.data(), kFlagUS.size(), 3, &img), 1);
  // A 2 x 3 cell at height 3 is 2 wide, and copies the cell's pixels.
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.rgba[0], ('U' - 'A') * 9);
  EXPECT_EQ(img.rgba[1], ('S' - 'A') * 9);
  EXPECT_EQ(img.rgba[4 + 2], 60);  // second column: x = 1
  zoveve_emoji_free(&img);
  EXPECT_EQ(img.rgba, nullptr);
  EXPECT_EQ(img.width, 0);
}

TEST_F(FlagSheet, RefusedSheetKeepsTheOlderOne) {
  ASSERT_EQ(zoveve_emoji_flags_load(write_sheet(dir, 52, 78, {{'F', 'R'}}).c_str()), 1);
  // write_sheet uses a fixed file name. The sheets to be refused go into a folder of their own, so
  // they do not overwrite the first one.
  std::string bad = dir + "/bad";
  test_remove_tree(bad);
  ASSERT_EQ(system(("mkdir -p " + bad).c_str()), 0);
  // 77 is not a multiple of 26, and 25 is too narrow for 26 columns. Neither these nor the missing
  // file may replace the loaded sheet.
  EXPECT_EQ(zoveve_emoji_flags_load(write_sheet(bad, 52, 77, {{'F', 'R'}}).c_str()), 0);
  EXPECT_EQ(zoveve_emoji_flags_load(write_sheet(bad, 25, 26, {}).c_str()), 0);
  EXPECT_EQ(zoveve_emoji_flags_load((dir + "/missing.png").c_str()), 0);
  EXPECT_EQ(zoveve_emoji_flags_has('F', 'R'), 1);
}

TEST_F(FlagSheet, BoxFilterAveragesTheCell) {
  // 4 x 4 cells rendered at height 2: each output pixel averages 2 x 2.
  ASSERT_EQ(zoveve_emoji_flags_load(write_sheet(dir, 104, 104, {{'D', 'E'}}).c_str()), 1);
  std::string de = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  ZoveveEmojiImage img;
  ASSERT_EQ(zoveve_emoji_render(de.data(), de.size(), 2, &img), 1);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.rgba[2], 30);            // x 0 and 1: (0 + 60) / 2
  EXPECT_EQ(img.rgba[4 + 2], 150);       // x 2 and 3: (120 + 180) / 2
  EXPECT_EQ(img.rgba[3], 255);
  zoveve_emoji_free(&img);
  // A single indicator or an absent flag renders nothing.
  EXPECT_EQ(zoveve_emoji_render(de.data(), 4, 2, &img), 0);
  std::string us = kFlagUS;
  EXPECT_EQ(zoveve_emoji_render(us.data(), us.size(), 2, &img), 0);
  EXPECT_EQ(img.rgba, nullptr);
}

TEST_F(FlagSheet, DisplayUsesSpritesAndRestoreReverses) {
  ASSERT_EQ(zoveve_emoji_flags_load(write_sheet(dir, 52, 52, {{'U', 'S'}}).c_str()), 1);
  std::string text = "Hi " + kFlagUS + " and \xF0\x9F\x98\x80!";
  char out[256];
  // Before the first font build nothing changes.
  emoji_display(text.c_str(), out, sizeof(out));
  EXPECT_EQ(std::string(out), text);
  // Normally the font build sets this height. Setting it by hand turns sprites on without a UI.
  g_emoji_px = 18;
  emoji_display(text.c_str(), out, sizeof(out));
  // The flag became U+F0000 (its sprite), the smiley stayed (no image).
  EXPECT_EQ(std::string(out), "Hi \xF3\xB0\x80\x80 and \xF0\x9F\x98\x80!");
  // Both clusters get an entry, also the smiley without an image. The position in the list gives
  // the code point, so the flag at index 0 is U+F0000.
  ASSERT_EQ(g_emoji_sprites.size(), 2u);
  EXPECT_TRUE(g_emoji_sprites[0].has_image);
  EXPECT_FALSE(g_emoji_sprites[1].has_image);
  EXPECT_TRUE(g_emoji_atlas_dirty);
  // The 2 x 2 cell is square, so at height 18 it is 18 wide with 4 bytes a pixel. The entry
  // without an image adds nothing.
  EXPECT_EQ(g_emoji_sprite_bytes, (size_t)18 * 18 * 4);
  char back[1024];
  emoji_restore(out, back);
  EXPECT_EQ(std::string(back), text);
  // A private code point past the sprites is copied as it is.
  std::string other = "\xF3\xB0\x80\x85" "x";
  emoji_restore(other.c_str(), back);
  EXPECT_EQ(std::string(back), other);
  // Rendered once: a second display adds no sprite.
  g_emoji_atlas_dirty = false;
  emoji_display(text.c_str(), out, sizeof(out));
  EXPECT_EQ(g_emoji_sprites.size(), 2u);
  EXPECT_FALSE(g_emoji_atlas_dirty);
}

TEST_F(FlagSheet, FontBuildGivesSpritesTheirGlyphs) {
  ASSERT_EQ(zoveve_emoji_flags_load(write_sheet(dir, 52, 52, {{'U', 'S'}}).c_str()), 1);
  UiHarness ui;  // builds the fonts once: sprite height 18
  ASSERT_EQ(g_emoji_px, 18);
  char out[64];
  emoji_display(kFlagUS.c_str(), out, sizeof(out));
  ASSERT_TRUE(g_emoji_atlas_dirty);
  // Building again puts the waiting sprite into the atlas, which clears the dirty flag and gives
  // the sprite its rectangle.
  launcher_build_fonts(ui.theme, 1.0f);
  EXPECT_FALSE(g_emoji_atlas_dirty);
  ASSERT_GE(g_emoji_sprites[0].rect_id, 0);
  ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
  float w = 0;
  ui.frame([&] {
    // The lookup without fallback returns null for a missing glyph, so a substitute cannot pass
    // for the sprite. A failed ASSERT leaves only the lambda; `w` then stays 0 and the check after
    // the frame fails too.
    const ImFontGlyph *g = font->GetFontBaked(18)->FindGlyphNoFallback((ImWchar)kEmojiFirstCodepoint);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->AdvanceX, 19);  // sprite width + 1
    w = ImGui::CalcTextSize(out).x;
  });
  EXPECT_FLOAT_EQ(w, 19);
}

TEST_F(FlagSheet, SpriteListStopsAt1024) {
  g_emoji_px = 18;
  // 1,025 distinct clusters: a smiley with each of 5 skin tones is one
  // cluster, so vary base pictographs over a range of 1025 code points.
  std::string title;
  for (uint32_t cp = 0x1F300; cp < 0x1F300 + 1025; cp++) {
    // The first 848 code points run to U+1F64F. The other 177 continue from U+1F900 and end at
    // U+1F9B0.
    uint32_t c = cp <= 0x1F64F ? cp : cp - 0x1F650 + 0x1F900;
    if (c > 0x1F9FF) c = c - 0x1FA00 + 0x1FA70;
    // The code point is written as four UTF-8 bytes: U+1F300 becomes F0 9F 8C 80.
    char b[4] = {(char)(0xF0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3F)), (char)(0x80 | ((c >> 6) & 0x3F)),
                 (char)(0x80 | (c & 0x3F))};
    title.append(b, 4);
    // The space keeps neighbours apart. The range includes the skin tones U+1F3FB to U+1F3FF,
    // which could otherwise join the pictograph before them.
    title += ' ';
  }
  std::vector<char> out(title.size() + 1);
  emoji_display(title.c_str(), out.data(), out.size());
  EXPECT_EQ(g_emoji_sprites.size(), (size_t)kEmojiMaxSprites);
  // The 1,025th cluster is copied as text.
  EXPECT_EQ(std::string(out.data()), title);
}

TEST_F(FlagSheet, DisplayNeverCutsASequence) {
  g_emoji_px = 18;
  char out[6];
  // Six bytes hold five characters and the terminator. After "ab" only three are left for a 4-byte
  // emoji, so it is dropped whole.
  emoji_display("ab\xF0\x9F\x98\x80", out, sizeof(out));
  EXPECT_STREQ(out, "ab");
  char big[8];
  emoji_display("abcdefghij", big, sizeof(big));
  EXPECT_STREQ(big, "abcdefg");
}

TEST_F(FlagSheet, RestoreStopsBeforeOverflow) {
  std::string longtext(1100, 'a');
  char out[1024];
  emoji_restore(longtext.c_str(), out);
  // 1100 letters go in, and the result stops at 1023 plus the terminator, which is exactly the
  // size of `out`.
  EXPECT_EQ(strlen(out), 1023u);
}

}  // namespace
