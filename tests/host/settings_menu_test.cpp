// The settings menu with items whose callbacks record what the menu does.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/snes_overlay_draw.h"
#include "host/snes_settings_menu.h"

namespace {

enum : uint32_t { kB = 0x1, kUp = 0x10, kDown = 0x20, kLeft = 0x40, kRight = 0x80, kA = 0x100 };

// Counts the calls as well as keeping the value, so a test can tell "set to the same value" from
// "not set at all".
struct Value {
  int v = 0;
  int sets = 0;
  int actions = 0;
};
int Get(void *c) { return ((Value *)c)->v; }
void Set(void *c, int v) {
  ((Value *)c)->v = v;
  ((Value *)c)->sets++;
}
void Act(void *c, const SettingsMenuItem *) { ((Value *)c)->actions++; }

// Without a Value the item has no callbacks, which suits headers. All other fields start at zero.
// The label is kept as a pointer, so its text must outlive the item.
SettingsMenuItem Item(uint32_t kind, const char *label, Value *v = nullptr) {
  SettingsMenuItem it{};
  it.kind = kind;
  it.label = label;
  it.ctx = v;
  if (v) {
    it.get = Get;
    it.set = Set;
    it.action = Act;
  }
  return it;
}

struct SettingsMenu : ::testing::Test {
  uint32_t t = 0;
  // The menu is global. The dirty flag is read last because reading it also clears it, which drops
  // any change left by an earlier test.
  void SetUp() override {
    snes_settings_menu_close();
    snes_settings_menu_clear();
    snes_settings_menu_take_dirty();
  }
  // The items point at Values local to the test body, which are gone by now, so the menu must not
  // keep them for the next test.
  void TearDown() override {
    snes_settings_menu_close();
    snes_settings_menu_clear();
    snes_ui_set_translator(nullptr);
  }
  void Add(const SettingsMenuItem &it) { ASSERT_TRUE(snes_settings_menu_add(&it)); }
  void Open() {
    snes_settings_menu_open();
    // Buttons count only after the menu has seen them released, so this empty poll makes the first
    // Tap work.
    snes_settings_menu_poll_nav(0, t);
  }
  void Tap(uint32_t bits) {
    // Time moves 20 ms per tap, and the release comes at the time of the press, so no tap reaches
    // the 350 ms repeat.
    t += 20;
    snes_settings_menu_poll_nav(bits, t);
    snes_settings_menu_poll_nav(0, t);
  }
};

TEST_F(SettingsMenu, The97thItemIsRefused) {
  SettingsMenuItem h = Item(kSettingsHeader, "H");
  // Adding the same header 96 times fills the menu. The two refused calls below must leave the
  // count at 96.
  for (int i = 0; i < 96; i++) ASSERT_TRUE(snes_settings_menu_add(&h)) << i;
  EXPECT_FALSE(snes_settings_menu_add(&h));
  EXPECT_FALSE(snes_settings_menu_add(nullptr));
  EXPECT_EQ(snes_settings_menu_count(), 96);
}

TEST_F(SettingsMenu, OnlyHeadersLeaveNothingSelected) {
  Add(Item(kSettingsHeader, "ONE"));
  Add(Item(kSettingsHeader, "TWO"));
  Open();
  EXPECT_TRUE(snes_settings_menu_is_open());
  EXPECT_EQ(snes_settings_menu_selected(), -1);
  // With -1 selected there is no item to act on, so these presses must neither change anything nor
  // mark the settings dirty.
  for (uint32_t b : {kA, kLeft, kRight, kDown}) Tap(b);
  EXPECT_EQ(snes_settings_menu_selected(), -1);
  EXPECT_FALSE(snes_settings_menu_take_dirty());
  snes_settings_menu_close();
  snes_settings_menu_clear();
  snes_settings_menu_open();  // no items: does not open
  EXPECT_FALSE(snes_settings_menu_is_open());
}

// The selection is an index over all items, headers included: A is 1 and B is 4, so Down from A
// jumps over 2 and 3. Unlike the save-state browser, the ends do not wrap.
TEST_F(SettingsMenu, MovesSkipHeadersAndInfoLinesAndStopAtTheEnds) {
  Value a, b;
  Add(Item(kSettingsHeader, "H"));
  Add(Item(kSettingsToggle, "A", &a));
  Add(Item(kSettingsInfo, "I", &a));
  Add(Item(kSettingsHeader, "H2"));
  Add(Item(kSettingsToggle, "B", &b));
  Open();
  EXPECT_EQ(snes_settings_menu_selected(), 1);
  Tap(kUp);
  EXPECT_EQ(snes_settings_menu_selected(), 1);
  Tap(kDown);
  EXPECT_EQ(snes_settings_menu_selected(), 4);
  Tap(kDown);
  EXPECT_EQ(snes_settings_menu_selected(), 4);
  // Held: again after 350 ms, then every 90 ms (keys move on repeats too).
  snes_settings_menu_poll_nav(kUp, 1000);
  EXPECT_EQ(snes_settings_menu_selected(), 1);
  snes_settings_menu_handle_key((int32_t)SDLK_DOWN, 1);
  EXPECT_EQ(snes_settings_menu_selected(), 4);
}

// count matters for choices, and min, max and step for ranges. changed says whether the press must
// call the setter once and mark the settings dirty.
struct ChangeCase {
  const char *name;
  uint32_t kind;
  int count, min, max, step;
  int start;
  uint32_t button;
  int want;
  bool changed;
};

class SettingsChange : public SettingsMenu, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SettingsChange, ByDirection) {
  const ChangeCase &c = GetParam();
  static const char *const kChoices[3] = {"X", "Y", "Z"};
  Value v;
  v.v = c.start;
  SettingsMenuItem it = Item(c.kind, "ITEM", &v);
  it.choices = kChoices;
  it.count = c.count;
  it.min = c.min;
  it.max = c.max;
  it.step = c.step;
  Add(it);
  Open();
  Tap(c.button);
  EXPECT_EQ(v.v, c.want);
  // A press that leaves the value as it was must not call the setter.
  EXPECT_EQ(v.sets, c.changed ? 1 : 0);
  EXPECT_EQ(snes_settings_menu_take_dirty() != 0, c.changed);
  // Taking the flag clears it, so a second take reports nothing.
  EXPECT_FALSE(snes_settings_menu_take_dirty());
}

// Left on a toggle holding 5 gives 0, so a nonzero value counts as on. Choices wrap: 0 goes left
// to 2, and 2 goes right to 0. Ranges clamp: 3 - 5 = -2 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    SettingsMenu, SettingsChange,
    ::testing::Values(ChangeCase{"toggle_on_A", kSettingsToggle, 0, 0, 0, 0, 0, kA, 1, true},
                      ChangeCase{"toggle_off_left", kSettingsToggle, 0, 0, 0, 0, 5, kLeft, 0, true},
                      ChangeCase{"choice_left_wraps", kSettingsChoice, 3, 0, 0, 0, 0, kLeft, 2, true},
                      ChangeCase{"choice_right_wraps", kSettingsChoice, 3, 0, 0, 0, 2, kRight, 0, true},
                      ChangeCase{"range_step_0_at_max", kSettingsRange, 0, 0, 10, 0, 10, kRight, 10, false},
                      ChangeCase{"range_step_5_down", kSettingsRange, 0, 0, 100, 5, 100, kLeft, 95, true},
                      ChangeCase{"range_clamps_low", kSettingsRange, 0, 0, 100, 5, 3, kLeft, 0, true},
                      ChangeCase{"range_A_steps_up", kSettingsRange, 0, 0, 100, 5, 50, kA, 55, true}),
    [](const ::testing::TestParamInfo<ChangeCase> &i) { return std::string(i.param.name); });

TEST_F(SettingsMenu, ConfirmedActionRunsOnTheSecondA) {
  Value v;
  SettingsMenuItem it = Item(kSettingsAction, "QUIT", &v);
  it.confirm = 1;
  Add(it);
  Open();
  Tap(kA);
  EXPECT_EQ(v.actions, 0);
  // The index of the item waiting for its second A, here 0, or -1 when none is waiting.
  EXPECT_EQ(snes_settings_menu_confirming(), 0);
  Tap(kB);  // cancels, the menu stays
  EXPECT_TRUE(snes_settings_menu_is_open());
  EXPECT_EQ(snes_settings_menu_confirming(), -1);
  // The cancel dropped the first A, so two more are needed for the action to run once.
  Tap(kA);
  Tap(kA);
  EXPECT_EQ(v.actions, 1);
  // Nothing is waiting for confirmation any more, so this B closes the menu.
  Tap(kB);
  EXPECT_FALSE(snes_settings_menu_is_open());
}

TEST_F(SettingsMenu, ButtonsHeldAtOpeningDoNotCount) {
  Value v;
  Add(Item(kSettingsToggle, "T", &v));
  snes_settings_menu_open();
  // Open is not used because its empty poll would release the buttons. If these counted, B would
  // close the menu or A would set the toggle to 1.
  snes_settings_menu_poll_nav(kA | kB, 0);
  EXPECT_TRUE(snes_settings_menu_is_open());
  EXPECT_EQ(v.v, 0);
}

void BadFormat(void *, int, char *buf, size_t size) { memset(buf, 'Z', size); }  // no terminator
// The string is static so that the returned pointer stays valid after the call.
const char *LongTr(const char *) {
  static std::string s(300, 'W');
  return s.c_str();
}

// Texts from a translator or a format callback are drawn clipped: long
// labels, malformed UTF-8, a missing terminator.
TEST_F(SettingsMenu, HostileTextsDrawClipped) {
  Value v;
  std::string long_label(300, 'L');
  Add(Item(kSettingsToggle, long_label.c_str(), &v));
  // 0xC3 starts a two-byte character and 0xF0 0x9F a four-byte one, but the text ends early. A
  // decoder that goes by the first byte alone would read past the terminator.
  Add(Item(kSettingsToggle, "\xC3", &v));
  Add(Item(kSettingsToggle, "\xF0\x9F", &v));
  SettingsMenuItem info = Item(kSettingsInfo, "", &v);
  info.format = BadFormat;
  Add(info);
  SettingsMenuItem choice = Item(kSettingsChoice, "C", &v);
  // choices is still null from Item, so the count promises two labels that do not exist.
  choice.count = 2;  // no choice labels: "?"
  Add(choice);
  Open();
  const uint32_t *px;
  int w, h;
  ASSERT_TRUE(snes_settings_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  snes_ui_set_translator(LongTr);
  // The first image used the items' own texts. This one replaces them with 300 characters each,
  // without reopening the menu.
  ASSERT_TRUE(snes_settings_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(px[5 * 512 + 5], 0xFF171B25u);  // the header bar is intact
}

TEST_F(SettingsMenu, PanelShowsTheSelectedValue) {
  Value v;
  v.v = 1;
  Add(Item(kSettingsHeader, "DISPLAY"));
  Add(Item(kSettingsToggle, "FULLSCREEN", &v));
  Open();
  const uint32_t *px;
  int w, h;
  ASSERT_TRUE(snes_settings_menu_overlay_image(&px, &w, &h));
  // The selected row (y 82) has its box at (14, 76) outlined in the highlight.
  EXPECT_EQ(px[76 * 512 + 14], 0xFFFFD24Du);
  // Inside the same box, 6 pixels right and 4 down from its corner: the selected row's fill.
  EXPECT_EQ(px[80 * 512 + 20], 0xFF2B2830u);
  // "< ON >" (6 characters) ends at x 484: its last glyph '>' starts at 476.
  int white = 0;
  for (int y = 83; y < 90; y++)
    for (int x = 476; x < 484; x++) white += px[y * 512 + x] == 0xFFFFFFFFu;
  // A lower bound is enough to show that a glyph was drawn, without fixing its exact shape.
  EXPECT_GT(white, 4);
  // The header's rule.
  EXPECT_EQ(px[70 * 512 + 100], 0xFF3A3150u);
}

// Returns null for text it does not know, such as the labels. The results are literals, so they
// outlive the local string.
const char *Spanish(const char *t) {
  std::string s = t;
  return s == "ON" ? "ENCENDIDO" : s == "OFF" ? "APAGADO" : nullptr;
}

// A toggle's value goes through the menu's translator like every other text:
// "< ENCENDIDO >" (13 characters) reaches left to x 380, where "< ON >" would
// start at 436.
TEST_F(SettingsMenu, ToggleValuesAreTranslated) {
  Value v;
  v.v = 1;
  Add(Item(kSettingsHeader, "DISPLAY"));
  Add(Item(kSettingsToggle, "FULLSCREEN", &v));
  snes_ui_set_translator(Spanish);
  Open();
  const uint32_t *px;
  int w, h;
  ASSERT_TRUE(snes_settings_menu_overlay_image(&px, &w, &h));
  // Counts white pixels from x0 up to but not including x1, over the 7 pixel lines of the toggle's
  // value.
  auto white_in = [&](int x0, int x1) {
    int n = 0;
    for (int y = 83; y < 90; y++)
      for (int x = x0; x < x1; x++) n += px[y * 512 + x] == 0xFFFFFFFFu;
    return n;
  };
  EXPECT_GT(white_in(380, 388), 4);  // its '<'
  // The word starts two 8-pixel cells after the '<', at 380 + 16 = 396. Five letters reach 436, so
  // all of these pixels lie left of where "< ON >" would begin.
  EXPECT_GT(white_in(396, 436), 20);  // "ENCEN"
  snes_ui_set_translator(nullptr);
  // Drawn again without reopening: removing the translator must show in the next image.
  ASSERT_TRUE(snes_settings_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(white_in(380, 436), 0);  // untranslated: "< ON >" only
}

}  // namespace
