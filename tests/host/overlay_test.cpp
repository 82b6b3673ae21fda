// The overlay drawing kit and the on-screen display, on small panels whose
// pixels are compared with pictures drawn as text ('#' set, '.' clear).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_overlays.h"
#include "host/snes_host_services.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"

namespace {

// Draws into plain pixel vectors and checks the result either as text or one pixel at a time.
// Panel holds the pixels, Art turns them into rows of text, and Rows builds the expected picture
// in the same form, so a failed comparison prints both. Later tests check pointer mapping and the
// prompt request kept in the global g_prompt. The Osd fixture replaces the display's clock with
// functions that read g_ms and g_counter, so time moves only when a test moves it. The display's
// state is global, so the fixture resets it before and after each test.
const uint32_t kInk = 0xFFFFFFFF;

// Pixels lie row after row with no padding. Where a drawing function takes a pitch in bytes, it is
// therefore width * 4.
struct Panel {
  int w, h;
  std::vector<uint32_t> px;
  Panel(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
  uint32_t *data() { return px.data(); }
  // There is no bounds check, so callers must keep x below w and y below h.
  uint32_t At(int x, int y) const { return px[(size_t)y * w + x]; }
  // The picture as rows of '#' (the ink colour) and '.' (anything else).
  std::string Art() const {
    std::string s;
    for (int y = 0; y < h; y++) {
      // Only an exact match with the ink counts. A pixel painted in another colour looks the same
      // as an untouched one, so tests that care about such colours read them with At.
      for (int x = 0; x < w; x++) s += At(x, y) == kInk ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

std::string Rows(std::initializer_list<const char *> rows) {
  std::string s;
  // Each row ends in a newline, the last one too, because Art writes them that way.
  for (const char *r : rows) s += std::string(r) + "\n";
  return s;
}

// One cell at scale 1 at (0, 2): the accent row lands on row 0.
std::string Cell(const char *text) {
  // The panel is one cell wide, so only the first character of the text can show. Starting at y 2
  // leaves rows 0 and 1 for an accent and its gap.
  Panel p(8, 10);
  snes_ovl_draw_text(p.data(), p.w, p.h, 0, 2, text, kInk, 1);
  return p.Art();
}

// The glyph expected for whatever the font cannot draw: a cut-off or broken UTF-8 sequence, a
// character outside Latin-1, or an ASCII character without a glyph such as the brace.
const std::string kQuestion = Rows({"........", "........", "..###...", ".#...#..", ".....#..", "....#...",
                                    "...#....", "........", "...#....", "........"});

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct GlyphCase {
  const char *name;
  const char *text;
  std::string art;
};

class GlyphCells : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphCells, DrawAsPictured) { EXPECT_EQ(Cell(GetParam().text), GetParam().art) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Overlay, GlyphCells,
    ::testing::Values(
        GlyphCase{"E_acute", "\xC3\xA9",
                  Rows({"....##..", "........", ".#####..", ".#......", ".#......", ".####...", ".#......",
                        ".#......", ".#####..", "........"})},
        GlyphCase{"lone_C3_at_the_end", "\xC3", kQuestion},
        GlyphCase{"C3_without_continuation", "\xC3Z", kQuestion},
        GlyphCase{"three_byte_lead", "\xE2\x82\xAC", kQuestion},
        GlyphCase{"brace", "{", kQuestion},
        GlyphCase{"inverted_exclamation", "\xC2\xA1",
                  Rows({"........", "........", "...#....", "........", "...#....", "...#....", "...#....",
                        "...#....", "...#....", "........"})},
        GlyphCase{"n_tilde", "\xC3\xB1",
                  Rows({".###.##.", "........", ".#...#..", ".#...#..", ".##..#..", ".#.#.#..", ".#..##..",
                        ".#...#..", ".#...#..", "........"})}),
    [](const ::testing::TestParamInfo<GlyphCase> &i) { return std::string(i.param.name); });

TEST(Overlay, LowerAndUpperCaseShareTheirGlyph) {
  EXPECT_EQ(Cell("a"), Cell("A"));
  EXPECT_EQ(Cell("\xC3\xA9"), Cell("\xC3\x89"));  // é and É
  // Without this line the two checks above would also pass if each cell came out blank.
  EXPECT_NE(Cell("A"), Cell("B"));
}

TEST(Overlay, ByteCharactersAreLatin1) {
  Panel a(8, 10), b(8, 10);
  // The character function takes the code itself, while the text function decodes UTF-8: C3 A9
  // gives (3 << 6) | 0x29 = 0xE9, the same letter.
  snes_ovl_draw_char(a.data(), 8, 10, 0, 2, 0xE9, kInk, 1);  // é as one byte
  snes_ovl_draw_text(b.data(), 8, 10, 0, 2, "\xC3\xA9", kInk, 1);
  EXPECT_EQ(a.Art(), b.Art());
}

TEST(Overlay, ScaleTwoDoublesTheCellAndLiftsTheAccentFourPixels) {
  // The large panel and its y position are exactly twice the small ones, so large pixel (x, y)
  // must equal small pixel (x / 2, y / 2).
  Panel big(16, 20), small(8, 10);
  snes_ovl_draw_text(big.data(), 16, 20, 0, 4, "\xC3\xA9", kInk, 2);
  snes_ovl_draw_text(small.data(), 8, 10, 0, 2, "\xC3\xA9", kInk, 1);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(big.At(x, y), small.At(x / 2, y / 2)) << x << "," << y;
  // The accent occupies rows 0-1, four pixels above y = 4.
  EXPECT_EQ(big.At(8, 0), kInk);
  // Large row 2 is small row 1, the empty row between accent and letter.
  EXPECT_EQ(big.At(8, 2), 0u);
}

TEST(Overlay, ButtonBadge) {
  Panel p(19, 19);
  snes_ovl_draw_button(p.data(), 19, 19, 0, 0, 'A', kInk);
  EXPECT_EQ(p.Art(), Rows({".........#.........", ".....####.####.....", "....##.......##....",
                           "...#...........#...", "..#.............#..", ".##....###......##.",
                           ".#....#...#......#.", ".#....#...#......#.", ".#....#####......#.",
                           "#.....#...#.......#", ".#....#...#......#.", ".#....#...#......#.",
                           ".#...............#.", ".##.............##.", "..#.............#..",
                           "...#...........#...", "....##.......##....", ".....####.####.....",
                           ".........#........."}));
  // Art shows the inside of the ring as '.', whether it was filled or left at 0, so the fill
  // colour needs its own check.
  EXPECT_EQ(p.At(9, 1), 0xFF171B25u);  // the inner disc
}

TEST(Overlay, TextLengthCountsAsDrawn) {
  EXPECT_EQ(snes_ovl_text_len(nullptr), 0);
  EXPECT_EQ(snes_ovl_text_len(""), 0);
  EXPECT_EQ(snes_ovl_text_len("ab\xC3\xA9"), 3);
  EXPECT_EQ(snes_ovl_text_len("ab\xC3"), 3);
  EXPECT_EQ(snes_ovl_text_len("\xE2\x82\xAC!"), 2);
  // A run of stray continuation bytes counts as one character, not three.
  EXPECT_EQ(snes_ovl_text_len("\x80\x80\x80"), 1);
}

// Untrusted texts: each sits in a buffer of its exact size (the sanitizer
// build catches a read past the terminator), draws clipped to the panel and
// leaves the pixels outside the panel's rows alone.
TEST(Overlay, HostileTextsDrawClippedWithinTheirTerminator) {
  std::vector<std::string> texts = {std::string(300, 'W'), "\xC3", "\xF0\x9F\x98", "\xE2", "A\xC3\xC3\xC3",
                                    std::string(200, '\n')};
  for (const std::string &t : texts) {
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    // The panel's 64 x 12 pixels sit between two strips of 32 marker pixels. A write before the
    // first row or past the last one changes a marker.
    std::vector<uint32_t> guard(64 * 12 + 64, 0x12345678);
    uint32_t *panel = guard.data() + 32;
    std::fill(panel, panel + 64 * 12, 0u);
    // At scale 3 a cell is 24 pixels high on a 12-row panel and starts at x -5, so the text is cut
    // on the left and at the bottom, and the long one on the right as well.
    snes_ovl_draw_text(panel, 64, 12, -5, 2, buf.data(), kInk, 3);
    for (int i = 0; i < 32; i++) {
      EXPECT_EQ(guard[i], 0x12345678u);
      EXPECT_EQ(guard[guard.size() - 1 - i], 0x12345678u);
    }
  }
}

TEST(Overlay, AlphaBlendOverWhite) {
  Panel target(2, 1, 0xFFFFFFFF);
  // Colours are ARGB with the alpha not yet multiplied in. Over white, red becomes (64 * 128 + 255
  // * 127) / 255 = 159, green 143 and blue 135, so the expected pixel is 0xFF9F8F87.
  uint32_t panel = 0x80402010;  // alpha 128
  snes_ovl_blit_panel_rect(target.data(), 8, 2, 1, &panel, 1, 1, 0, 0, 1, 1);
  uint32_t want = 0xFF000000u | ((0x40 * 128 + 255 * 127) / 255) << 16 | ((0x20 * 128 + 255 * 127) / 255) << 8 |
                  ((0x10 * 128 + 255 * 127) / 255);
  EXPECT_EQ(target.At(0, 0), want);
  EXPECT_EQ(target.At(1, 0), 0xFFFFFFFFu);
  // The clear pixel still carries red, which must not leak into the target at alpha 0. The solid
  // one must replace the target exactly, with no rounding loss.
  uint32_t clear = 0x00FF0000, solid = 0xFF00FF00;
  snes_ovl_blit_panel_rect(target.data(), 8, 2, 1, &clear, 1, 1, 1, 0, 1, 1);
  EXPECT_EQ(target.At(1, 0), 0xFFFFFFFFu);
  snes_ovl_blit_panel_rect(target.data(), 8, 2, 1, &solid, 1, 1, 1, 0, 1, 1);
  EXPECT_EQ(target.At(1, 0), solid);
}

TEST(Overlay, PanelFitsCentredKeepingItsProportions) {
  Panel panel(512, 448, 0xFF0000FF);
  // The smaller ratio decides the size: 400 / 512 is about 0.78 and 224 / 448 is 0.5, so the panel
  // becomes 256 x 224. The 144 columns left over are split evenly, which puts it at x 72 to 327.
  Panel frame(400, 224, 0xFF000000);
  snes_ovl_blit_panel(frame.data(), 400 * 4, 400, 224, panel.data(), 512, 448);
  int x, y, w, h;
  snes_ovl_fit_rect(400, 224, 512, 448, &x, &y, &w, &h);
  EXPECT_EQ(x, 72);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  for (int row : {0, 223}) {
    EXPECT_EQ(frame.At(71, row), 0xFF000000u);
    EXPECT_EQ(frame.At(72, row), 0xFF0000FFu);
    EXPECT_EQ(frame.At(327, row), 0xFF0000FFu);
    EXPECT_EQ(frame.At(328, row), 0xFF000000u);
  }
  // A tall frame: the panel spans the width and is centred vertically.
  snes_ovl_fit_rect(256, 448, 512, 448, &x, &y, &w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  EXPECT_EQ(y, 112);
}

TEST(Overlay, NearestScalingPicksFloorOfTheRatio) {
  // Each source pixel has its own value, so a wrong pick shows where it came from. Target row 2,
  // column 3 takes source row 1, column 1, which is 5.
  const uint32_t src[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  uint32_t dst[5 * 3];
  snes_ovl_upscale_frame(dst, 5 * 4, 5, 3, src, 3 * 4, 3, 2);
  // Column floor(j * 3 / 5): 0 0 1 1 2; row floor(i * 2 / 3): 0 0 1.
  const uint32_t want[15] = {1, 1, 2, 2, 3, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};
  for (int i = 0; i < 15; i++) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(Overlay, ShapesClipToThePanel) {
  Panel p(6, 5);
  // The rectangle covers x -2 to 2 and y 3 to 11; only x 0 to 2 on rows 3 and 4 lie on the panel.
  snes_ovl_fill_rect(p.data(), 6, 5, -2, 3, 5, 9, kInk);
  snes_ovl_stroke_rect(p.data(), 6, 5, 2, 0, 4, 3, kInk);
  snes_ovl_fill_rect(p.data(), 6, 5, 0, 0, 0, 3, kInk);  // no width: nothing
  EXPECT_EQ(p.Art(), Rows({"..####", "..#..#", "..####", "###...", "###..."}));
  Panel d(7, 7);
  snes_ovl_fill_disc(d.data(), 7, 7, 3, 3, 2, kInk);
  EXPECT_EQ(d.Art(), Rows({".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}));
}

// Returning null means "no translation". The argument must not be null, since it is made into a
// std::string.
const char *Shout(const char *t) { return std::string(t) == "BACK" ? "ZURUCK" : nullptr; }

TEST(Overlay, TranslatorFallsBackToTheText) {
  EXPECT_EQ(snes_ui_tr(nullptr), nullptr);
  const char *t = "BACK";
  // This compares pointers, not letters: without a translator the caller gets its own string back.
  EXPECT_EQ(snes_ui_tr(t), t);
  snes_ui_set_translator(Shout);
  EXPECT_STREQ(snes_ui_tr("BACK"), "ZURUCK");
  EXPECT_STREQ(snes_ui_tr("LOAD"), "LOAD");
  // The translator is global, so it is removed here to keep later tests from seeing it.
  snes_ui_set_translator(nullptr);
  EXPECT_EQ(snes_ui_tr(t), t);
}

// The output size is in pixels and the window size in the units of the pointer position; they
// differ on a high-DPI display. When hit is 0, px and py are not compared.
struct PointerCase {
  const char *name;
  int out_w, out_h, win_w, win_h;
  bool ignore_aspect;
  float x, y;
  int hit, px, py;
};

class PointerMapping : public ::testing::TestWithParam<PointerCase> {};

// A 512 x 448 frozen picture with the panel over all of it.
TEST_P(PointerMapping, WindowPointToPanel) {
  // In the centre case x is (640 - 160) * 512 / 960 = 256 and y is 360 * 448 / 720 = 224. With the
  // aspect ignored the picture fills the output, so x 50 gives 50 * 512 / 1280 = 20 instead of a
  // miss.
  const PointerCase &c = GetParam();
  const int panel[4] = {0, 0, 512, 448};
  // The start value matches no expected position, so a hit that leaves x or y unwritten fails.
  int x = -7, y = -7;
  int hit = HostMapPointer(c.out_w, c.out_h, c.win_w, c.win_h, 512, 448, panel, c.ignore_aspect, 0, 0, c.x, c.y, &x, &y);
  EXPECT_EQ(hit, c.hit);
  if (c.hit) {
    EXPECT_EQ(x, c.px);
    EXPECT_EQ(y, c.py);
  }
}

// At 4:3 the 1280 x 720 output shows the picture 960 wide from x 160.
INSTANTIATE_TEST_SUITE_P(
    Overlay, PointerMapping,
    ::testing::Values(PointerCase{"left_letterbox", 1280, 720, 1280, 720, false, 50, 360, 0, 0, 0},
                      PointerCase{"right_letterbox", 1280, 720, 1280, 720, false, 1125, 360, 0, 0, 0},
                      PointerCase{"centre", 1280, 720, 1280, 720, false, 640, 360, 1, 256, 224},
                      PointerCase{"left_edge", 1280, 720, 1280, 720, false, 160, 0, 1, 0, 0},
                      PointerCase{"high_dpi_output", 2560, 1440, 1280, 720, false, 640, 360, 1, 256, 224},
                      PointerCase{"stretched", 1280, 720, 1280, 720, true, 50, 360, 1, 20, 224},
                      PointerCase{"no_window", 1280, 720, 0, 0, false, 640, 360, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PointerCase> &i) { return std::string(i.param.name); });

TEST(Overlay, PromptRequestDefaultsAndCuts) {
  std::string q(250, 'Q');
  snes_host_request_prompt(q.c_str(), nullptr, nullptr, nullptr);
  EXPECT_EQ(g_prompt.pending, 1);
  EXPECT_EQ(g_prompt.selection, 0);
  EXPECT_EQ(std::string(g_prompt.question), std::string(199, 'Q'));
  EXPECT_STREQ(g_prompt.yes, "YES");
  EXPECT_STREQ(g_prompt.no, "NO");
  std::string label(60, 'L');
  // The second request replaces the first while that one is still pending. A null question becomes
  // an empty string, and labels are cut at 47 characters where the question is cut at 199.
  snes_host_request_prompt(nullptr, label.c_str(), "LATER", nullptr);
  EXPECT_STREQ(g_prompt.question, "");
  EXPECT_EQ(std::string(g_prompt.yes), std::string(47, 'L'));
  EXPECT_STREQ(g_prompt.no, "LATER");
  // Takes the request back, since g_prompt outlives this test.
  g_prompt.pending = 0;
}

// ---------------------------------------------------------------------------
// On-screen display, with clocks the test drives.

uint32_t g_ms;
uint64_t g_counter;
uint32_t TestMs() { return g_ms; }
uint64_t TestCounter() { return g_counter; }
// A million counts per second makes one step of g_counter a microsecond.
uint64_t TestFreq() { return 1000000; }

struct Osd : ::testing::Test {
  void SetUp() override {
    // The display is handed a pointer to this table, so it is static and outlives SetUp.
    static const SnesOsdClock clock = {TestMs, TestCounter, TestFreq};
    snes_osd_reset();
    snes_osd_set_clock(&clock);
    g_ms = 0xFFFFF000u;  // expiry compared across the wrap of the millisecond clock
    g_counter = 0;
  }
  void TearDown() override {
    snes_osd_set_clock(nullptr);
    snes_osd_reset();
  }
};

// The steps add up to 5500 ms, but the clock starts 4096 ms before its wrap. "NEGATIVE" is pushed
// at 3500 ms and ends at 5500 ms, so its end lies past the wrap, where a plain "now >= end" would
// drop it at once. "SECOND" also shows that a replaced message does not return: "FIRST" had time
// left when "SECOND" ran out.
TEST_F(Osd, MessagesReplaceAndExpireAfterTheirOwnDuration) {
  struct Step {
    uint32_t advance;
    const char *push;
    int ms;
    const char *shown;
  } steps[] = {
      {0, "FIRST", 3000, "FIRST"},  {1000, "SECOND", 500, "SECOND"}, {499, nullptr, 0, "SECOND"},
      {1, nullptr, 0, ""},          {0, "ZERO MEANS 2000", 0, "ZERO MEANS 2000"}, {1999, nullptr, 0, "ZERO MEANS 2000"},
      {1, nullptr, 0, ""},          {0, "", 100, ""},  {0, nullptr, 100, ""},
      {0, "NEGATIVE", -5, "NEGATIVE"}, {2000, nullptr, 0, ""},
  };
  int i = 0;
  for (const Step &s : steps) {
    g_ms += s.advance;
    // A step with neither text nor duration only moves the clock. Null text with a duration is
    // still pushed, to check that it shows nothing.
    if (s.push || s.ms) snes_osd_push(s.push, s.ms);
    EXPECT_STREQ(snes_osd_message_text(), s.shown) << "step " << i;
    i++;
  }
  // After a message runs out, one more present is owed to wipe it from the screen; present_done
  // settles that.
  EXPECT_TRUE(snes_osd_needs_clear());
  snes_osd_present_done();
  EXPECT_FALSE(snes_osd_needs_clear());
}

TEST_F(Osd, LongMessagesAreCutTo63Characters) {
  std::string t(70, 'M');
  snes_osd_push(t.c_str(), 1000);
  EXPECT_EQ(std::string(snes_osd_message_text()), std::string(63, 'M'));
  int w = 0, h = 0;
  ASSERT_TRUE(snes_osd_image(nullptr, &w, &h));
  // Each character is 16 pixels wide with a border of 4 on both sides, so the cut message is 1016
  // wide.
  EXPECT_EQ(w, 16 * 63 + 8);
  EXPECT_EQ(h, 24);
}

// The message font is ASCII: a UTF-8 message draws exactly as its folded
// ASCII form, one cell per character.
TEST_F(Osd, Utf8MessagesDrawAsTheirAsciiFolding) {
  // In the French case the literal is split after \xA7 because the next letter, 'a', is a hex
  // digit and would be read as part of the escape.
  struct Case {
    const char *text, *drawn;
  } cases[] = {
      {"Language: Espa\xC3\xB1ol", "Language: Espanol"},
      {"Language: Fran\xC3\xA7" "ais", "Language: Francais"},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C \xC3\x91\xC3\x87 \xC3\x9F\xC3\xBF", "AEIOU NC sy"},
      {"\xE2\x82\xAC 5 \xC2\xA9", "? 5 ?"},  // other letters: one '?' each
      {"\x80x\xC3", "?x?"},                    // stray and cut-off bytes
  };
  // The pixels are copied out before returning, so making the second image cannot alter the first
  // one it is compared with.
  auto image = [](const char *text) {
    snes_osd_reset();
    snes_osd_push(text, 1000);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(snes_osd_image(&px, &w, &h));
    return std::make_pair(w, std::vector<uint32_t>(px, px + (size_t)w * h));
  };
  for (const Case &c : cases) {
    auto got = image(c.text), want = image(c.drawn);
    EXPECT_EQ(got.first, 16 * (int)strlen(c.drawn) + 8) << c.drawn;
    EXPECT_TRUE(got == want) << c.drawn;
  }
}

TEST_F(Osd, SlotMessages) {
  snes_osd_push_slot_saved(3);
  EXPECT_STREQ(snes_osd_message_text(), "Slot 3 saved");
  snes_osd_push_slot_loaded(0);
  EXPECT_STREQ(snes_osd_message_text(), "Slot 0 loaded");
  snes_osd_push_slot_empty(11);
  EXPECT_STREQ(snes_osd_message_text(), "Slot 11 empty");
  g_ms += 2000;
  EXPECT_STREQ(snes_osd_message_text(), "");
}

TEST_F(Osd, FpsAverageOverThe64LastFrames) {
  snes_osd_set_fps_visible(1);
  // Frame k lasts 10000 + 100 k microseconds.
  auto run = [](int from, int to) {
    for (int k = from; k < to; k++) {
      // Frame lengths keep growing, so an average over the wrong 64 frames gives a different
      // number.
      g_counter += 10000 + 100 * (uint64_t)k;
      snes_osd_note_frame();
    }
  };
  auto mean = [](int from, int to) {
    double s = 0;
    // The meter averages the rates of the frames, not their lengths: frames of 10 ms and 20 ms
    // give (100 + 50) / 2 = 75, not 2 / 0.03 = 67.
    for (int k = from; k < to; k++) s += 1e6 / (10000 + 100.0 * k);
    return s / (to - from);
  };
  g_counter = 5000;
  snes_osd_note_frame();  // the first frame only starts the meter
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  // With only 32 frames noted, the sum is divided by 32 and not by the full 64.
  run(1, 33);
  EXPECT_NEAR(snes_osd_fps(), mean(1, 33), 0.01);
  run(33, 65);
  EXPECT_NEAR(snes_osd_fps(), mean(1, 65), 0.01);
  run(65, 100);
  // Frames 1 to 99 have passed, so the last 64 are 36 to 99.
  EXPECT_NEAR(snes_osd_fps(), mean(36, 100), 0.01);
  char want[32];
  snprintf(want, sizeof(want), "%d FPS", (int)(snes_osd_fps() + 0.5f));
  EXPECT_STREQ(snes_osd_status_text(), want);
  // Switching it on again starts a new average.
  snes_osd_set_fps_visible(0);
  snes_osd_set_fps_visible(1);
  EXPECT_EQ(snes_osd_fps(), 0.0f);
}

TEST_F(Osd, TurboAloneAndItsClearing) {
  snes_osd_set_turbo(1);
  EXPECT_STREQ(snes_osd_status_text(), "TURBO");
  // Marks the TURBO text as shown, so switching it off afterwards leaves something to clear.
  snes_osd_present_done();
  snes_osd_set_turbo(0);
  EXPECT_STREQ(snes_osd_status_text(), "");
  EXPECT_TRUE(snes_osd_needs_clear());
  EXPECT_FALSE(snes_osd_image(nullptr, nullptr, nullptr));
  snes_osd_set_fps_visible(1);
  snes_osd_set_turbo(1);
  EXPECT_STREQ(snes_osd_status_text(), "0 FPS  TURBO");
}

TEST_F(Osd, StatusAboveMessageMakesTwoLines) {
  snes_osd_set_turbo(1);
  snes_osd_push("HELLO", 1000);
  const uint32_t *px;
  int w, h;
  ASSERT_TRUE(snes_osd_image(&px, &w, &h));
  EXPECT_EQ(w, 16 * 5 + 8);
  // A second line adds 18 rows to the 24 of a single one: 16 for the text and 2 for the gap.
  EXPECT_EQ(h, 42);
  EXPECT_EQ(px[0], 0xFF202020u);
  // 'H' of the second line: its left column at x 4 + 2 (column 1 doubled), y 22.
  EXPECT_EQ(px[22 * w + 6], 0xFFFFFFFFu);
  // Row 20 falls in the gap: the first line's text fills rows 4 to 19 and the second starts at 22.
  EXPECT_EQ(px[20 * w + 6], 0xFF202020u);
}

// White rows of the volume track (column 30) and the text below it.
int FilledRows(const uint32_t *px) {
  // The image is 60 pixels wide and its track covers rows 4 to 131. These 128 rows stand for 100
  // percent, so level 50 fills 64.
  int n = 0;
  for (int y = 4; y < 132; y++) n += px[y * 60 + 30] == 0xFFFFFFFFu;
  return n;
}

TEST_F(Osd, VolumeBarAtThreeLevels) {
  struct {
    int level, rows;
  } cases[] = {{0, 0}, {50, 64}, {100, 128}, {140, 128}, {-3, 0}};
  for (auto c : cases) {
    snes_osd_note_volume(c.level);
    const uint32_t *px;
    int w, h;
    ASSERT_TRUE(snes_osd_volume_image(&px, &w, &h));
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 160);
    EXPECT_EQ(FilledRows(px), c.rows) << c.level;
    EXPECT_EQ(px[0], 0xC0202020u);
    EXPECT_EQ(px[36 * 60 + 20], 0xFFC0C0C0u);  // tick mark
    if (c.rows == 0) {
      EXPECT_EQ(px[100 * 60 + 30], 0xFF505050u);
    }
  }
  // "0%": the '0' at x (30 - 16) / 2 * 2 = 14, y 138 (its top row in columns 2-4).
  snes_osd_note_volume(0);
  const uint32_t *px;
  snes_osd_volume_image(&px, nullptr, nullptr);
  EXPECT_EQ(px[138 * 60 + 18], 0xFFFFFFFFu);
  EXPECT_NE(px[138 * 60 + 16], 0xFFFFFFFFu);
  // The bar disappears 1500 ms after the last volume note.
  g_ms += 1500;
  EXPECT_FALSE(snes_osd_volume_image(nullptr, nullptr, nullptr));
}

TEST_F(Osd, ComposeAtHalfSize) {
  snes_osd_push("HI", 1000);
  snes_osd_note_volume(100);
  std::vector<uint32_t> frame(256 * 224, 0xFF0000FF);
  // The last argument divides the image sizes by 2. The gap to the edge stays at 2 pixels of the
  // frame.
  ComposeOsd(frame.data(), 256 * 4, 256, 224, 2);
  // The message image (40 x 24) at (2, 2) as 20 x 12.
  EXPECT_EQ(frame[1 * 256 + 1], 0xFF0000FFu);
  EXPECT_EQ(frame[2 * 256 + 2], 0xFF202020u);
  EXPECT_EQ(frame[13 * 256 + 21], 0xFF202020u);
  EXPECT_EQ(frame[14 * 256 + 22], 0xFF0000FFu);
  // The volume bar (30 x 80) at x 256 - 2 - 30 = 224, y (224 - 80) / 2 = 72.
  EXPECT_EQ(frame[72 * 256 + 223], 0xFF0000FFu);
  EXPECT_NE(frame[72 * 256 + 224], 0xFF0000FFu);
  // Same column as the middle of the track, but above the bar, which covers rows 72 to 151.
  EXPECT_EQ(frame[40 * 256 + 239], 0xFF0000FFu);
  EXPECT_EQ(frame[(72 + 40) * 256 + 224 + 15], 0xFFFFFFFFu);  // inside the full track
  EXPECT_FALSE(snes_osd_needs_clear());
}

}  // namespace
