// The runtime settings menu: the model against a fake host (sections,
// open/close, the input table with wrap-around, adjusting each item kind,
// repeats, toasts), the standard item set by mask, the software renderer
// against a committed golden image, and the Dear ImGui renderer headless.
// ZORVANE_UPDATE_GOLDEN=1 rewrites tests/launcher_ui/golden/.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <map>
#include <string>
#include <vector>

#include "launcher_ui/runtime_ui.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// The state behind the fake callbacks. Tests set values and failure flags here, then read back
// what the menu asked for.
struct FakeHost {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  // Holds attempted sets as "id=old->new" and actions as "run id", in call order. Refused sets and
  // failed actions are recorded too.
  std::vector<std::string> log;
  // The id of the one item to report as disabled; while it is empty, every item in these tests is
  // enabled.
  std::string disabled;
  bool refuse_set = false, get_fails = false, action_ok = true;
  int saved = 0, opened = 0, closed = 0;
};

FakeHost *host(void *u) { return static_cast<FakeHost *>(u); }

// The descriptor stores the pointers it is given, so the host and the item array must outlive any
// menu made from it. The callbacks capture nothing and reach the host through `user_data`, which
// must therefore point to a FakeHost.
ZoveveRuntimeUiDesc fake_desc(FakeHost *h, const ZoveveRuntimeItem *items, size_t count) {
  ZoveveRuntimeUiDesc d{};
  d.user_data = h;
  d.items = items;
  d.item_count = count;
  d.on_open_changed = [](void *u, int open) { (open ? host(u)->opened : host(u)->closed)++; };
  d.item_enabled = [](void *u, const ZoveveRuntimeItem *it) { return host(u)->disabled != it->id ? 1 : 0; };
  // A missing id is added to the map as 0, so tests need not seed each value. On failure `out` is
  // left untouched.
  d.get_value = [](void *u, const ZoveveRuntimeItem *it, int *out) {
    if (host(u)->get_fails) return 0;
    *out = host(u)->values[it->id];
    return 1;
  };
  d.set_value = [](void *u, const ZoveveRuntimeItem *it, int v, int old) {
    // Logged before the refusal check, so a test can tell a refused set from one that was never
    // attempted.
    host(u)->log.push_back(std::string(it->id) + "=" + std::to_string(old) + "->" + std::to_string(v));
    if (host(u)->refuse_set) return 0;
    host(u)->values[it->id] = v;
    return 1;
  };
  d.run_action = [](void *u, const ZoveveRuntimeItem *it) {
    host(u)->log.push_back(std::string("run ") + it->id);
    return host(u)->action_ok ? 1 : 0;
  };
  // An id without text returns 0 and leaves `buf` as it was; an empty string stored in the map
  // would still return 1.
  d.get_text = [](void *u, const ZoveveRuntimeItem *it, char *buf, size_t size) {
    auto f = host(u)->texts.find(it->id);
    if (f == host(u)->texts.end()) return 0;
    snprintf(buf, size, "%s", f->second.c_str());
    return 1;
  };
  d.set_text = [](void *u, const ZoveveRuntimeItem *it, const char *text) {
    host(u)->texts[it->id] = text;
    return 1;
  };
  d.on_saved = [](void *u) { host(u)->saved++; };
  return d;
}

const char *const kSpeeds[] = {"Slow", "Normal", "Fast"};
// Paired with kSpeeds by index. The uneven gaps make stepping by index give different results from
// adding a fixed amount.
const int32_t kSpeedValues[] = {10, 20, 40};
const char *const kModes[] = {"A", "B", "C", "D"};

// Tests address these by position: section and row in go(), and kItems[1] and kItems[4] directly.
// Changing the order or the sections changes what they reach. "misc.mode" has a count of 0, so its
// choices come from 5 to 8, one for each of the four labels.
const ZoveveRuntimeItem kItems[] = {
    {"video.vsync", "Video", "VSync", "Wait for the display.", kRuntimeItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {"video.speed", "Video", "Speed", "How fast.", kRuntimeItemChoice, 0, 0, 1, kSpeeds, 3, kSpeedValues},
    {"video.gamma", "Video", "Gamma", "Brightness curve.", kRuntimeItemRange, 0, 10, 3, nullptr, 0, nullptr},
    {"misc.mode", nullptr, "Mode", "A plain choice.", kRuntimeItemChoice, 5, 8, 0, kModes, 0, nullptr},
    {"misc.name", "", "Name", "Your name.", kRuntimeItemText, 0, 0, 1, nullptr, 0, nullptr},
    {"sys.quit", "System", "Quit", "Leave.", kRuntimeItemAction, 0, 0, 1, nullptr, 0, nullptr},
};

class RuntimeUi : public testing::Test {
 protected:
  void SetUp() override {
    d = fake_desc(&h, kItems, 6);
    ui = zoveve_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
  }
  // This also runs when SetUp fails with a null `ui`; destroying null does nothing, as
  // CreateRefusesMissingParts checks.
  void TearDown() override { zoveve_runtime_ui_destroy(ui); }
  // Sends a press; the 1 is the pressed flag, and a release would pass 0. Returns whether the menu
  // took the event.
  int in(int event, int repeat = 0) { return zoveve_runtime_ui_handle_input(ui, event, 1, repeat); }
  // Opens the menu and enters section `s`, row `r`.
  void go(int s, int r) {
    zoveve_runtime_ui_open(ui);
    zoveve_runtime_ui_enter_section(ui, s);
    // Writes the field directly instead of calling zoveve_runtime_ui_select_row, so use it for
    // setup and not to test row selection.
    ui->row = r;
  }
  FakeHost h;
  ZoveveRuntimeUiDesc d;
  ZoveveRuntimeUi *ui = nullptr;
};

TEST_F(RuntimeUi, SectionsInFirstAppearanceOrderWithTheDefault) {
  // Six items give three sections, because the null and "" ones share the default. It takes second
  // place, where "misc.mode" first needs it.
  ASSERT_EQ(ui->section_count, 3);
  EXPECT_STREQ(ui->sections[0], "Video");
  EXPECT_STREQ(ui->sections[1], "Settings");  // null and "" sections
  EXPECT_STREQ(ui->sections[2], "System");
  EXPECT_EQ(zoveve_runtime_ui_section_item_count(ui, 0), 3);
  EXPECT_EQ(zoveve_runtime_ui_section_item_count(ui, 1), 2);
  EXPECT_STREQ(zoveve_runtime_ui_section_item(ui, 1, 1)->id, "misc.name");
  // Row 2 equals the section's count, so it is just past the end.
  EXPECT_EQ(zoveve_runtime_ui_section_item(ui, 1, 2), nullptr);
  EXPECT_EQ(zoveve_runtime_ui_section_item_count(ui, 3), 0);
}

TEST_F(RuntimeUi, CreateRefusesMissingParts) {
  EXPECT_EQ(zoveve_runtime_ui_create(nullptr), nullptr);
  ZoveveRuntimeUiDesc none = d;
  none.items = nullptr;
  EXPECT_EQ(zoveve_runtime_ui_create(&none), nullptr);
  // Starts again from the good descriptor, so the zero count is the one thing wrong.
  none = d;
  none.item_count = 0;
  EXPECT_EQ(zoveve_runtime_ui_create(&none), nullptr);
  // Null arguments do nothing.
  zoveve_runtime_ui_open(nullptr);
  EXPECT_EQ(zoveve_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(zoveve_runtime_ui_is_open(nullptr), 0);
  zoveve_runtime_ui_destroy(nullptr);
}

TEST_F(RuntimeUi, OpenBackAndClose) {
  EXPECT_EQ(in(kRuntimeEventMenu, 1), 0);  // a repeat does not open
  EXPECT_EQ(in(kRuntimeEventDown), 0);     // nothing else does either
  EXPECT_EQ(zoveve_runtime_ui_handle_input(ui, kRuntimeEventMenu, 0, 0), 0);  // a release
  EXPECT_EQ(in(kRuntimeEventMenu), 1);
  EXPECT_EQ(zoveve_runtime_ui_is_open(ui), 1);
  EXPECT_EQ(h.opened, 1);
  zoveve_runtime_ui_open(ui);
  EXPECT_EQ(h.opened, 1);  // already open
  EXPECT_EQ(in(kRuntimeEventActivate), 1);
  EXPECT_EQ(ui->in_section, 1);
  EXPECT_EQ(in(kRuntimeEventBack), 1);
  EXPECT_EQ(ui->in_section, 0);
  EXPECT_EQ(in(kRuntimeEventBack), 1);  // outside a section: ignored, still open
  EXPECT_EQ(zoveve_runtime_ui_is_open(ui), 1);
  zoveve_runtime_ui_close(ui);
  // The second close finds the menu shut and must not notify the host again, so `closed` stays at
  // 1.
  zoveve_runtime_ui_close(ui);
  EXPECT_EQ(h.closed, 1);
}

TEST_F(RuntimeUi, MovesWrapAroundRowsAndSections) {
  zoveve_runtime_ui_open(ui);
  EXPECT_EQ(in(kRuntimeEventUp), 1);
  EXPECT_EQ(ui->section, 2);  // wrapped to the last section
  in(kRuntimeEventDown);
  EXPECT_EQ(ui->section, 0);
  // Enters "Video", so Up and Down now move among its three rows instead of the sections.
  in(kRuntimeEventActivate);
  in(kRuntimeEventUp);
  EXPECT_EQ(ui->row, 2);
  in(kRuntimeEventDown);
  EXPECT_EQ(ui->row, 0);
  in(kRuntimeEventDown, 1);  // repeats move too
  EXPECT_EQ(ui->row, 1);
}

TEST_F(RuntimeUi, ToggleFlipsOnlyWithoutRepeat) {
  go(0, 0);
  in(kRuntimeEventRight, 1);
  EXPECT_EQ(h.values["video.vsync"], 0);
  in(kRuntimeEventRight);
  EXPECT_EQ(h.values["video.vsync"], 1);
  EXPECT_STREQ(ui->toast, "Save");
  // Progress and frames start full: 100 percent and 90 ticks, which zoveve_runtime_ui_tick then
  // counts down.
  EXPECT_EQ(ui->toast_progress, 100);
  EXPECT_EQ(ui->toast_frames, 90);
  // An accepted change notifies the host once; the ignored repeat above added nothing.
  EXPECT_EQ(h.saved, 1);
  in(kRuntimeEventLeft);
  EXPECT_EQ(h.values["video.vsync"], 0);
}

TEST_F(RuntimeUi, ChoiceStepsThroughItsValuesModuloTheCount) {
  go(0, 1);
  // 40 is index 2 of 3, so Right gives (2 + 1) % 3 = 0, which is 10, and Left goes from index 0
  // back to 2.
  h.values["video.speed"] = 40;
  in(kRuntimeEventRight);
  EXPECT_EQ(h.values["video.speed"], 10);  // wraps
  in(kRuntimeEventLeft);
  EXPECT_EQ(h.values["video.speed"], 40);
  // Treated as index 0, so Right lands on index 1, which is 20, and not on the first value.
  h.values["video.speed"] = 99;  // not among the values: index 0
  in(kRuntimeEventRight);
  EXPECT_EQ(h.values["video.speed"], 20);
  char text[32];
  // The label is found from the host's current value: 20 is index 1, "Normal".
  zoveve_runtime_ui_value_text(ui, &kItems[1], text, sizeof(text));
  EXPECT_STREQ(text, "Normal");
}

TEST_F(RuntimeUi, ChoiceWithoutValuesUsesMinToMax) {
  go(1, 0);
  // The range 5 to 8 makes four choices, so Right from the last one wraps to 5 and Left from 5
  // wraps to 8.
  h.values["misc.mode"] = 8;
  in(kRuntimeEventRight);
  EXPECT_EQ(h.values["misc.mode"], 5);
  in(kRuntimeEventLeft);
  EXPECT_EQ(h.values["misc.mode"], 8);
  h.values["misc.mode"] = 6;
  in(kRuntimeEventLeft, 1);  // choices repeat
  EXPECT_EQ(h.values["misc.mode"], 5);
}

TEST_F(RuntimeUi, RangeStepsAndClamps) {
  go(0, 2);
  // The step is 3, so 9 + 3 = 12 is clamped to 10. Ranges stop at their ends where choices wrap.
  h.values["video.gamma"] = 9;
  in(kRuntimeEventRight);
  EXPECT_EQ(h.values["video.gamma"], 10);
  int saved = h.saved;
  in(kRuntimeEventRight);  // already at max: no call, no toast
  EXPECT_EQ(h.saved, saved);
  // The one entry is the move from 9 to 10; a clamped result equal to the old value never reaches
  // set_value.
  EXPECT_EQ(h.log.size(), 1u);
  h.values["video.gamma"] = 1;
  // 1 - 3 = -2 is clamped to 0, and the repeat flag does not stop a range from moving.
  in(kRuntimeEventLeft, 1);
  EXPECT_EQ(h.values["video.gamma"], 0);
}

TEST_F(RuntimeUi, BrokenRangesAndCountsChangeNothing) {
  // choice_count 0 with max below min, and a range with max below min.
  const ZoveveRuntimeItem bad[] = {
      {"bad.choice", "Bad", "Choice", "", kRuntimeItemChoice, 5, 2, 1, kModes, 0, nullptr},
      {"bad.range", "Bad", "Range", "", kRuntimeItemRange, 5, 2, 0, nullptr, 0, nullptr},
  };
  // Shares the fixture's host, so its log would show any set. The menu uses the local array `bad`,
  // so it is destroyed before the test returns.
  ZoveveRuntimeUiDesc bd = fake_desc(&h, bad, 2);
  ZoveveRuntimeUi *b = zoveve_runtime_ui_create(&bd);
  ASSERT_NE(b, nullptr);
  zoveve_runtime_ui_open(b);
  zoveve_runtime_ui_enter_section(b, 0);
  // Both rows are tried in both directions. For the choice, 2 - 5 + 1 = -2 choices leaves nothing
  // to step through or take a modulo by.
  for (int row = 0; row < 2; row++) {
    b->row = row;
    zoveve_runtime_ui_handle_input(b, kRuntimeEventRight, 1, 0);
    zoveve_runtime_ui_handle_input(b, kRuntimeEventLeft, 1, 0);
  }
  EXPECT_TRUE(h.log.empty());
  char text[32];
  zoveve_runtime_ui_value_text(b, &bad[0], text, sizeof(text));
  // With no usable label the host's value is shown as a number, here the 0 of an id that was never
  // set.
  EXPECT_STREQ(text, "0");
  zoveve_runtime_ui_destroy(b);
}

TEST_F(RuntimeUi, RefusedOrFailedValuesShowNoToast) {
  go(0, 0);
  h.refuse_set = true;
  in(kRuntimeEventRight);
  EXPECT_EQ(ui->toast[0], 0);
  EXPECT_EQ(h.saved, 0);
  // Each cause is switched off before the next is tried, so every check has one explanation.
  h.refuse_set = false;
  h.get_fails = true;
  in(kRuntimeEventRight);
  // The single entry is the refused attempt from above.
  EXPECT_EQ(h.log.size(), 1u);  // no set without a value
  h.get_fails = false;
  h.disabled = "video.vsync";
  in(kRuntimeEventRight);
  EXPECT_EQ(h.log.size(), 1u);  // disabled
}

TEST_F(RuntimeUi, ActionRunsOnActivateWithoutRepeat) {
  go(2, 0);
  // Right adjusts values and does not run an action; a held Activate must not run it again and
  // again.
  in(kRuntimeEventRight);
  in(kRuntimeEventActivate, 1);
  EXPECT_TRUE(h.log.empty());
  in(kRuntimeEventActivate);
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0], "run sys.quit");
  EXPECT_STREQ(ui->toast, "Done");
  EXPECT_EQ(ui->toast_frames, 90);
  // Uses up all 90 frames. The toast has to be gone here, or the check after the failed action
  // would see the old "Done".
  for (int i = 0; i < 90; i++) zoveve_runtime_ui_tick(ui);
  EXPECT_EQ(ui->toast[0], 0);
  h.action_ok = false;
  in(kRuntimeEventActivate);
  EXPECT_EQ(ui->toast[0], 0);
}

TEST_F(RuntimeUi, TextItemEditsAndCommits) {
  h.texts["misc.name"] = "Ann";
  go(1, 1);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 0);
  // Activating a text row copies the host's text into ui->text and turns editing on.
  in(kRuntimeEventActivate);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 1);
  EXPECT_STREQ(ui->text, "Ann");
  // Writes the buffer directly, in place of the typing a text field would do.
  snprintf(ui->text, sizeof(ui->text), "Bea");
  EXPECT_EQ(zoveve_runtime_ui_commit_text(ui), 1);
  EXPECT_EQ(h.texts["misc.name"], "Bea");
  EXPECT_STREQ(ui->toast, "Save");
  EXPECT_EQ(h.saved, 1);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 0);
  // A host without the text fills an empty buffer.
  h.texts.clear();
  in(kRuntimeEventActivate);
  EXPECT_STREQ(ui->text, "");
  char out[4];
  // The fake leaves `out` untouched when it has no text, so the menu has to empty it itself.
  EXPECT_EQ(zoveve_runtime_ui_current_text(ui, &kItems[4], out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
  h.texts["misc.name"] = "a long name";
  EXPECT_EQ(zoveve_runtime_ui_current_text(ui, &kItems[4], out, sizeof(out)), 1);
  // Four bytes hold three characters and the terminator, so longer text is cut and the call still
  // returns 1.
  EXPECT_STREQ(out, "a l");
  // The edit begun by the last Activate is still on, so this shows that closing ends it.
  zoveve_runtime_ui_close(ui);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 0);
}

// Typed text belongs to the row it was typed on: moving away ends the edit,
// and set_text only ever reaches the text item being edited.
TEST(RuntimeUiTextEdit, MovingEndsTheEdit) {
  // Two text rows followed by a toggle: Down from the first reaches another text row, where a
  // leftover edit could be committed to the wrong item, and then a row that takes no text.
  const ZoveveRuntimeItem items[] = {
      {"player.name", "Net", "Name", nullptr, kRuntimeItemText, 0, 0, 1, nullptr, 0, nullptr},
      {"server.pass", "Net", "Password", nullptr, kRuntimeItemText, 0, 0, 1, nullptr, 0, nullptr},
      {"vsync", "Net", "VSync", nullptr, kRuntimeItemToggle, 0, 1, 1, nullptr, 0, nullptr},
  };
  FakeHost h;
  ZoveveRuntimeUiDesc d = fake_desc(&h, items, 3);
  std::vector<std::string> sets;
  // The callback below cannot capture `sets`, but it can use a static pointer.
  static std::vector<std::string> *log;
  // Set in a separate statement because a static initialiser would run once and keep the address
  // of an earlier run's vector.
  log = &sets;
  // Replaced before create is called, and it records each call, so the test can prove that
  // set_text was not reached.
  d.set_text = [](void *u, const ZoveveRuntimeItem *it, const char *text) {
    log->push_back(std::string(it->id) + "=" + text);
    host(u)->texts[it->id] = text;
    return 1;
  };
  h.texts["player.name"] = "orig";
  h.texts["server.pass"] = "pw";
  ZoveveRuntimeUi *ui = zoveve_runtime_ui_create(&d);
  ASSERT_NE(ui, nullptr);
  auto in = [&](int e) { zoveve_runtime_ui_handle_input(ui, e, 1, 0); };
  in(kRuntimeEventMenu);
  in(kRuntimeEventActivate);  // into the section
  in(kRuntimeEventActivate);  // edit "player.name"
  ASSERT_EQ(zoveve_runtime_ui_wants_text_input(ui), 1);
  snprintf(ui->text, sizeof(ui->text), "typed for name");
  in(kRuntimeEventDown);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 0);
  in(kRuntimeEventDown);
  // No edit is active, so nothing is committed although ui->text was filled earlier. The toggle
  // under the cursor must not change either.
  EXPECT_EQ(zoveve_runtime_ui_commit_text(ui), 0);
  EXPECT_TRUE(sets.empty());
  EXPECT_EQ(h.values["vsync"], 0);
  // Left and Right while editing keep the edit on its row.
  in(kRuntimeEventUp);
  // Row 1, reached by Up from the toggle; this reloads the buffer with "pw" before the next line
  // overwrites it.
  in(kRuntimeEventActivate);  // edit "server.pass"
  snprintf(ui->text, sizeof(ui->text), "secret");
  in(kRuntimeEventRight);
  in(kRuntimeEventLeft);
  EXPECT_EQ(zoveve_runtime_ui_wants_text_input(ui), 1);
  EXPECT_EQ(zoveve_runtime_ui_commit_text(ui), 1);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0], "server.pass=secret");
  // Selecting another row directly (as a click does) ends the edit too.
  in(kRuntimeEventActivate);
  zoveve_runtime_ui_select_row(ui, 0);
  EXPECT_EQ(zoveve_runtime_ui_commit_text(ui), 0);
  EXPECT_EQ(sets.size(), 1u);
  EXPECT_EQ(h.texts["player.name"], "orig");
  zoveve_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, MaskPicksItemsInOrderThenExtras) {
  FakeHost h;
  // No items are given here because the standard call builds the list from the mask and the
  // extras.
  ZoveveRuntimeUiDesc d = fake_desc(&h, nullptr, 0);
  ZoveveRuntimeStandardOptions o{};
  EXPECT_EQ(zoveve_runtime_ui_create_standard(&d, &o), nullptr);  // nothing chosen
  const ZoveveRuntimeItem extra = {"host.turbo", "System", "Turbo", "Go fast.", kRuntimeItemToggle,
                                   0, 1, 1, nullptr, 0, nullptr};
  o.mask = kRuntimeStdFullscreen | kRuntimeStdViewMode | kRuntimeStdVolume | kRuntimeStdReset;
  o.view_mode_adaptive = 1;
  o.extra_items = &extra;
  o.extra_count = 1;
  ZoveveRuntimeUi *ui = zoveve_runtime_ui_create_standard(&d, &o);
  ASSERT_NE(ui, nullptr);
  // Four mask bits and one extra. The order comes from the standard list, not from the order in
  // which the flags are combined.
  ASSERT_EQ(ui->desc.item_count, 5u);
  const char *want[] = {"display.fullscreen", "display.view_mode", "audio.volume", "system.reset", "host.turbo"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(ui->desc.items[i].id, want[i]);
  EXPECT_STREQ(ui->desc.items[0].description, "Choose windowed or fullscreen output.");
  const ZoveveRuntimeItem &view = ui->desc.items[1];
  ASSERT_EQ(view.choice_count, 2u);  // no "16:9 fixed"
  EXPECT_STREQ(view.choice_labels[0], "Native");
  EXPECT_STREQ(view.choice_labels[1], "Adaptive");
  // Adaptive sits at index 1 here but keeps the value 2, so a stored setting means the same
  // whether or not the fixed mode is offered.
  EXPECT_EQ(view.choice_values[1], 2);
  // The extra item names "System" itself and joins that section instead of adding a fourth.
  ASSERT_EQ(ui->section_count, 3);
  EXPECT_STREQ(ui->sections[2], "System");
  zoveve_runtime_ui_destroy(ui);
  o.view_mode_fixed = 1;
  // Index 1 is the fixed mode's place between Native and Adaptive, and this label replaces its
  // default one.
  o.view_mode_labels[1] = "Wide";
  ui = zoveve_runtime_ui_create_standard(&d, &o);
  ASSERT_EQ(ui->desc.items[1].choice_count, 3u);
  EXPECT_STREQ(ui->desc.items[1].choice_labels[1], "Wide");
  zoveve_runtime_ui_destroy(ui);
  // Sets bits beyond the known items as well; they add nothing, so the count is exactly
  // kRuntimeStdCount.
  o.mask = ~0ull;
  // extra_count is still 1, so this also shows that a null array means no extras.
  o.extra_items = nullptr;
  ui = zoveve_runtime_ui_create_standard(&d, &o);
  ASSERT_EQ(ui->desc.item_count, (size_t)kRuntimeStdCount);
  EXPECT_EQ(ui->desc.items[11].label, nullptr);  // "audio.enabled" has no label
  EXPECT_STREQ(ui->desc.items[16].label, "Reset game");
  zoveve_runtime_ui_destroy(ui);
}

// ---------------------------------------------------------------------------
// Renderers

std::vector<uint32_t> render(ZoveveRuntimeUi *ui, int w, int h) {
  // Filled with a marker value, so a pixel the renderer skips can be found afterwards.
  std::vector<uint32_t> px((size_t)w * h, 0x12345678u);
  zoveve_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
  return px;
}

// Returns an empty string on a match and a message otherwise, so EXPECT_EQ against "" prints the
// reason.
std::string compare_golden(const std::vector<uint32_t> &px, int w, int h, const std::string &name) {
  std::string golden = std::string(ZORVANE_SOURCE_DIR) + "/tests/launcher_ui/golden/" + name + ".png";
  std::vector<uint8_t> rgba(px.size() * 4);
  for (size_t i = 0; i < px.size(); i++) {
    // Pixels are 0xAARRGGBB words and PNG wants R, G, B, A bytes: 0x12345678 becomes 34 56 78 12.
    rgba[i * 4] = (uint8_t)(px[i] >> 16), rgba[i * 4 + 1] = (uint8_t)(px[i] >> 8);
    rgba[i * 4 + 2] = (uint8_t)px[i], rgba[i * 4 + 3] = (uint8_t)(px[i] >> 24);
  }
  const char *upd = getenv("ZORVANE_UPDATE_GOLDEN");
  // Unset, empty or starting with "0" means compare. Otherwise the reference is rewritten and the
  // test passes without comparing anything.
  if (upd && *upd && *upd != '0') {
    if (!stbi_write_png(golden.c_str(), w, h, 4, rgba.data(), w * 4)) return "cannot write " + golden;
    return "";
  }
  int gw = 0, gh = 0, n = 0;
  // The final 4 forces RGBA whatever the file holds, so both buffers have the same layout.
  unsigned char *ref = stbi_load(golden.c_str(), &gw, &gh, &n, 4);
  if (!ref) return "missing golden image " + golden;
  std::string actual = std::string(ZORVANE_BINARY_DIR) + "/tests/launcher_ui/" + name + ".actual.png";
  int diffs = 0;
  // memcmp reads rgba.size() bytes from `ref`, so the sizes must agree first. A size mismatch
  // leaves `diffs` at 0, which is why the success test below checks the sizes again.
  if (gw == w && gh == h) diffs = (int)(memcmp(ref, rgba.data(), rgba.size()) != 0);
  stbi_image_free(ref);
  if (gw == w && gh == h && !diffs) return "";
  // Written to the build tree, so a failed run leaves the reference image as it was.
  stbi_write_png(actual.c_str(), w, h, 4, rgba.data(), w * 4);
  return "the picture differs from " + golden + "; actual written to " + actual;
}

TEST_F(RuntimeUi, SoftwareRendererMatchesTheGoldenImages) {
  h.values["video.vsync"] = 1;
  h.values["video.speed"] = 20;
  h.values["video.gamma"] = 7;
  zoveve_runtime_ui_open(ui);
  std::vector<uint32_t> sections = render(ui, 640, 480);
  EXPECT_EQ(compare_golden(sections, 640, 480, "runtime_menu_sections"), "");
  go(0, 1);
  // Moves the speed from 20 to 40, so the picture shows "Fast" together with the toast.
  in(kRuntimeEventRight);  // "Save" toast
  std::vector<uint32_t> items = render(ui, 640, 480);
  EXPECT_EQ(compare_golden(items, 640, 480, "runtime_menu_items"), "");
  // Every pixel is drawn, opaque or the shade, and the two pictures differ.
  for (uint32_t p : items) ASSERT_NE(p, 0x12345678u);
  EXPECT_NE(sections, items);
}

TEST_F(RuntimeUi, SoftwareRendererKeepsInsideThePitchAndRefusesBadFrames) {
  zoveve_runtime_ui_open(ui);
  go(0, 0);
  // Each row has 256 - 200 = 56 spare pixels that belong to the caller and must keep their fill.
  const int w = 200, hgt = 100, pitch_px = 256;
  std::vector<uint32_t> px((size_t)pitch_px * hgt, 0xAAAAAAAAu);
  zoveve_runtime_ui_render_argb8888(ui, px.data(), w, hgt, pitch_px * 4);
  for (int y = 0; y < hgt; y++)
    for (int x = w; x < pitch_px; x++) ASSERT_EQ(px[(size_t)y * pitch_px + x], 0xAAAAAAAAu) << x << "," << y;
  EXPECT_NE(px[0], 0xAAAAAAAAu);
  std::vector<uint32_t> small(16, 7u);
  // 8 bytes hold two pixels, but a row of four needs 16. This frame and the two after it must
  // leave the buffer alone.
  zoveve_runtime_ui_render_argb8888(ui, small.data(), 4, 4, 8);  // pitch below the width
  zoveve_runtime_ui_render_argb8888(ui, small.data(), 0, 4, 16);
  zoveve_runtime_ui_render_argb8888(nullptr, small.data(), 4, 4, 16);
  for (uint32_t p : small) EXPECT_EQ(p, 7u);
  zoveve_runtime_ui_render_argb8888(ui, small.data(), 4, 4, 16);  // tiny but valid
  EXPECT_NE(small[0], 7u);
}

TEST_F(RuntimeUi, ImGuiRendererDrawsTheWindowAndItsButtonsWork) {
  UiHarness ui_h(1100, 880);
  // Run on every harness frame; it draws from the current menu state, so changes made between
  // frames show up in the next one.
  auto body = [&] { zoveve_runtime_ui_render_imgui(ui, &ui_h.theme); };
  ui_h.frame(body);
  EXPECT_EQ(ui_h.find("Resume"), nullptr);  // closed: nothing drawn
  zoveve_runtime_ui_open(ui);
  zoveve_runtime_ui_enter_section(ui, 0);
  h.values["video.speed"] = 10;
  ui_h.frame(body);
  ui_h.frame(body);
  ASSERT_NE(ui_h.find("Video"), nullptr);
  ASSERT_NE(ui_h.find("Resume"), nullptr);
  ASSERT_NE(ui_h.find("Select"), nullptr);
  ASSERT_NE(ui_h.find("Back"), nullptr);
  // The second "+" belongs to the speed choice (the first to vsync).
  std::vector<const HookItem *> plus;
  for (const HookItem &it : ui_h.items())
    if (it.label == "+") plus.push_back(&it);
  // "Video" has three rows but two "+" labels: the gamma range has none.
  ASSERT_EQ(plus.size(), 2u);
  ui_h.click_item(plus[1], body);
  EXPECT_EQ(h.values["video.speed"], 20);
  // Clicking the button also selects its row, as moving there by input would.
  EXPECT_EQ(ui->row, 1);
  ui_h.click("Resume", body);
  EXPECT_EQ(zoveve_runtime_ui_is_open(ui), 0);
  zoveve_runtime_ui_open(ui);
  // The text item shows "(not set)" and its "Edit" starts editing.
  zoveve_runtime_ui_enter_section(ui, 1);
  ui_h.frame(body);
  ui_h.frame(body);
  ASSERT_NE(ui_h.find("Edit"), nullptr);
  ui_h.click("Edit", body);
  EXPECT_EQ(ui->text_editing, 1);
  ui_h.frame(body);
  // The edit field appears in the frame after the click. ImGui hides label text after "##", so it
  // serves as an identifier.
  EXPECT_NE(ui_h.find("##edit"), nullptr);
}

}  // namespace
