// The controller pages drawn headless: pad-code labels, the source list,
// the player cards' columns, the binding editor (widths, a layout grid,
// the dead-zone range, profile buttons and the rename dialog, auto map)
// and the hotkeys table.
#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_controller_pages.h"
#include "launcher_ui/launcher_pages.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// One row of the label table. `name` becomes the suffix of the generated test's name, so it must
// be unique in the list and made of letters and digits only.
struct LabelCase {
  const char *name;
  int code;
  const char *text;
};

class PadCodeLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(PadCodeLabels, ShowTheirText) {
  char out[48];
  settings_pad_label(GetParam().code, out);
  EXPECT_STREQ(out, GetParam().text);
}

// A plain code is the button number plus one: 1 is button 0 ("a"), 5 is button 4. 100 and 101 are
// the two directions of the first axis. From 1000 up the remainder is a bit mask of buttons, so
// 1000 + 0b101 has bits 0 and 2, "a + x", and 1000 itself has no bit and reads as unbound.
INSTANTIATE_TEST_SUITE_P(Codes, PadCodeLabels,
                         testing::Values(LabelCase{"Unbound", 0, "(unbound)"}, LabelCase{"Negative", -3, "(unbound)"},
                                         LabelCase{"FirstButton", 1, "a"}, LabelCase{"BackIsSelect", 5, "select"},
                                         LabelCase{"LeftShoulderIsL1", 10, "l1"},
                                         LabelCase{"AxisNegative", 100, "leftx-"},
                                         LabelCase{"AxisPositive", 101, "leftx+"},
                                         LabelCase{"ChordWithoutBits", 1000, "(unbound)"},
                                         LabelCase{"ChordOfButtonsZeroAndTwo", 1000 + 0b101, "a + x"}),
                         [](const testing::TestParamInfo<LabelCase> &i) { return std::string(i.param.name); });

// The fixture holds a model loaded from a scratch folder. A test first changes the model or the
// pad list, then calls make_ui, wraps a page with in_window and runs settle, and only then looks
// items up by label or clicks them. `ui` is null until make_ui has run.
class Pages : public LauncherScratch {
 public:
  void SetUp() override {
    // The base class has to go first: the config path below is built from its `work` folder.
    LauncherScratch::SetUp();
    // The variable switches the hotkeys table to pad bindings, so a value inherited from the shell
    // would change what the tests see.
    unsetenv("ZUZ_PAD_HOTKEYS");
    // The tests can share one process, so ini contents remembered from an earlier test are dropped
    // before the load below.
    launcher_ini_forget_cache();
    // Fields that a test does not set stay null or zero.
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &profile, nullptr);
    launcher_binds_load(m.get(), (work + "/config.ini").c_str(), nullptr);
    // Source 1 is not a pad. The profile buttons are expected to be disabled with it, until a test
    // picks source 2.
    m->settings.player_source[0] = m->settings.player_source[1] = 1;
    m->settings.players = 2;
    // The pad list is global. Setting the count to zero is enough to hide entries that an earlier
    // test left in the slots.
    g_pad_count = 0;
    launcher_controller_automap_stop();
  }
  void TearDown() override {
    ui.reset();
    g_pad_count = 0;
    // An auto map run is kept outside the model, so a new model alone would not end it.
    launcher_controller_automap_stop();
    unsetenv("ZUZ_PAD_HOTKEYS");
    LauncherScratch::TearDown();
  }
  // Children that size to their contents take a few frames to show all.
  void settle(const std::function<void()> &body) {
    for (int i = 0; i < 4; i++) ui->frame(body);
  }
  // The old harness is destroyed before the new one is built. With the assignment alone,
  // make_unique would run first and two harnesses would exist for a moment, although ImGui has
  // only one current context.
  void make_ui(float w = 1100) {
    ui.reset();
    ui = std::make_unique<UiHarness>(w, 880);
  }
  // A window filling the harness's display around a page.
  std::function<void()> in_window(std::function<void()> draw) {
    // `draw` is captured by value because the returned function outlives this call. The position
    // and size must be set before Begin, as they apply to the next window.
    return [draw] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      draw();
      ImGui::End();
    };
  }
  // Fills one slot only. The pad is not listed until the test also raises g_pad_count past `i`.
  void pad(int i, const char *guid, const char *name, int id) {
    snprintf(g_pads[i].guid, 40, "%s", guid);
    snprintf(g_pads[i].name, 64, "%s", name);
    g_pads[i].joystick_id = (uint32_t)id;
  }
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
  std::unique_ptr<UiHarness> ui;
};

[[maybe_unused]] void dump(const UiHarness &ui) {
  for (const HookItem &it : ui.items()) printf("item '%s' %.0f,%.0f\n", it.label.c_str(), it.min.x, it.min.y);
}

// A null item gives false. EXPECT_TRUE therefore also proves that the item was drawn, while
// EXPECT_FALSE needs a separate check for null.
bool disabled(const HookItem *it) { return it && (it->item_flags & ImGuiItemFlags_Disabled); }

TEST_F(Pages, SourceListWithoutPads) {
  make_ui();
  auto body = in_window([&] { draw_source_selectables(m.get(), 1); });
  settle(body);
  ASSERT_NE(ui->find("(no gamepad connected)"), nullptr);
  EXPECT_TRUE(disabled(ui->find("(no gamepad connected)")));
  EXPECT_FALSE(disabled(ui->find("Keyboard")));
}

TEST_F(Pages, SourceListDisablesAPadOfTheOtherPlayerAndNamesPlainPads) {
  pad(0, "aaaa", "Pad A", 5);
  pad(1, "bbbb", "Gamepad", 6);
  pad(2, "", "No GUID", 7);
  g_pad_count = 3;
  // Player 0 takes joystick 5, which is Pad A, so the list drawn for player 1 must show that pad
  // but not let it be chosen.
  launcher_model_set_source(m.get(), 0, 2, 5, "Pad A", "aaaa");
  make_ui();
  auto body = in_window([&] { draw_source_selectables(m.get(), 1); });
  settle(body);
  ASSERT_NE(ui->find("Pad A"), nullptr);
  EXPECT_TRUE(disabled(ui->find("Pad A")));
  // The bare name "Gamepad" is shown as "Controller".
  ASSERT_NE(ui->find("Controller"), nullptr);
  EXPECT_FALSE(disabled(ui->find("Controller")));
  // A pad without a GUID is left out of the list, though the count covers its slot.
  EXPECT_EQ(ui->find("No GUID"), nullptr);
  EXPECT_EQ(ui->find("(no gamepad connected)"), nullptr);
  // The click has to store the source kind and the GUID for player 1, and the player's label must
  // use the same replaced name as the list.
  ui->click("Controller", body);
  EXPECT_EQ(m->settings.player_source[1], 2);
  EXPECT_STREQ(m->settings.pad_guid[1], "bbbb");
  EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Controller");
}

TEST_F(Pages, PlayerCardsTakeColumnsByWidth) {
  for (float width : {1100.0f, 520.0f}) {
    make_ui(width);
    auto body = in_window([&] { panel_controller_draw(m.get(), &ui->theme); });
    settle(body);
    settle(body);
    const auto &items = ui->items();
    std::vector<const HookItem *> configure;
    // Both cards have a button with the same label, so the items are gathered in drawing order
    // instead of through find: entry 0 is the first player's card, entry 1 the second's.
    for (const HookItem &it : items)
      if (it.label == "Configure") configure.push_back(&it);
    ASSERT_EQ(configure.size(), 2u) << width;
    // 700 only tells the two tested widths apart. The test shows that the layout changes somewhere
    // between 520 and 1100, not where.
    if (width > 700) {
      EXPECT_EQ(configure[0]->min.y, configure[1]->min.y);
      EXPECT_LT(configure[0]->max.x, configure[1]->min.x);
    } else {
      EXPECT_EQ(configure[0]->min.x, configure[1]->min.x);
      EXPECT_LT(configure[0]->max.y, configure[1]->min.y);
    }
    ui->click_item(configure.back(), body);
    EXPECT_EQ(m->view, 2);
    EXPECT_EQ(m->config_player, 1);
    // The click left the model on the editor's view, so the next width starts from view 0 again.
    m->view = 0;
  }
}

TEST_F(Pages, EditorCellsFollowTheGridWhenTheProfileGivesOne) {
  static const int32_t kGrid[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The change goes into a copy, which leaves the system's own profile as it was. The copy and
  // kGrid must live as long as frames are drawn with m->system pointing at them.
  SystemProfile grid = *m->system;
  // The array needs one entry for each cell: 3 rows by 4 columns is 12.
  grid.layout_grid = kGrid;
  grid.layout_rows = 3;
  grid.layout_cols = 4;
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  settle(body);
  const HookItem *up = ui->find("Up"), *down = ui->find("Down"), *right = ui->find("Right");
  ASSERT_TRUE(up && down && right);
  EXPECT_EQ(down->min.y, up->min.y);  // button order: Down follows Up in its row
  EXPECT_GT(down->min.x, up->min.x);
  EXPECT_FLOAT_EQ(down->max.x - down->min.x, 160);
  m->system = &grid;
  settle(body);
  // The items are looked up again because the earlier pointers describe frames drawn before the
  // grid was set.
  up = ui->find("Up"), down = ui->find("Down"), right = ui->find("Right");
  const HookItem *x = ui->find("X");
  ASSERT_TRUE(up && down && right && x);
  // The grid lists its buttons by columns of three: Down under Up, Right
  // (the fourth) beside Up, X (the fifth) beside Down.
  EXPECT_EQ(down->min.x, up->min.x);
  EXPECT_GT(down->min.y, up->min.y);
  EXPECT_EQ(right->min.y, up->min.y);
  EXPECT_GT(right->min.x, up->min.x);
  EXPECT_EQ(x->min.y, down->min.y);
  EXPECT_EQ(x->min.x, right->min.x);
}

TEST_F(Pages, DeadZoneSliderReachesFiftyOrAHundred) {
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  // The stored value picks the slider's range: up to 50 it ends at 50, above that at 100. A click
  // in the middle then gives half the range, so 40 leads to about 25 and 60 to about 50. The
  // tolerance of 3 allows for pixel rounding.
  for (int start : {40, 60}) {
    m->settings.deadzone[0] = start;
    settle(body);
    ui->click("##dz", body);
    int mid = start <= 50 ? 25 : 50;
    EXPECT_NEAR(m->settings.deadzone[0], mid, 3) << start;
  }
}

TEST_F(Pages, ProfileButtonsNeedAPadAndRenameWritesTheName) {
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  settle(body);
  EXPECT_TRUE(disabled(ui->find("Save Profile")));
  EXPECT_TRUE(disabled(ui->find("Rename")));
  EXPECT_TRUE(disabled(ui->find("Delete Profile")));
  const HookItem *del = ui->find("Delete Profile");
  EXPECT_FLOAT_EQ(del->max.x - del->min.x, 130);
  // With a pad as the source the buttons become usable, and its GUID names the section that Save
  // Profile writes.
  launcher_model_set_source(m.get(), 0, 2, 3, "My Pad", "00ff");
  settle(body);
  EXPECT_FALSE(disabled(ui->find("Rename")));
  ui->click("Save Profile", body);
  EXPECT_NE(text_of(work + "/config.ini").find("[Controller.00ff]\nControls = "), std::string::npos);
  ui->click("Rename", body);
  settle(body);
  ASSERT_NE(ui->find("##snes_rename_pad"), nullptr);
  // Cancel must close the dialog and write nothing, which the missing NameCustom line below shows.
  ui->click("Cancel", body);
  settle(body);
  EXPECT_EQ(ui->find("##snes_rename_pad"), nullptr);
  EXPECT_EQ(text_of(work + "/config.ini").find("NameCustom"), std::string::npos);
  ui->click("Rename", body);
  settle(body);
  ASSERT_NE(ui->find("OK"), nullptr);
  EXPECT_FALSE(disabled(ui->find("OK")));  // the pad's name was copied in
  ui->click("OK", body);
  EXPECT_NE(text_of(work + "/config.ini").find("Name = My Pad\nNameCustom = 1\n"), std::string::npos);
}

TEST_F(Pages, AutoMapStepsStopsOnEscapeAndMovesToAnotherPlayer) {
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  settle(body);
  ui->click("Auto Map All", body);
  settle(body);
  EXPECT_TRUE(launcher_controller_automap_running());
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_button, 0);
  launcher_model_cancel_capture(m.get());  // as if a key was stored
  settle(body);
  // The next drawn frames see that the capture has ended and start the next button. The step
  // counter runs one ahead of it: while button 1 is listening, the step is 2.
  EXPECT_EQ(m->capture_button, 1);
  EXPECT_EQ(launcher_controller_automap_step(), 2);
  ASSERT_NE(ui->find("Cancel Auto Map"), nullptr);
  // Another player's editor starts its own run.
  launcher_model_cancel_capture(m.get());
  m->config_player = 1;
  settle(body);
  // Merely looking at another player's editor does not take over the run, which still belongs to
  // player 0.
  EXPECT_EQ(launcher_controller_automap_player(), 0);
  ui->click("Auto Map All", body);
  settle(body);
  EXPECT_EQ(launcher_controller_automap_player(), 1);
  EXPECT_LE(launcher_controller_automap_step(), 2);
  // With no capture waiting, Escape has to be noticed by the page itself. The next test covers the
  // case where a capture takes the key first.
  launcher_model_cancel_capture(m.get());
  ui->key(ImGuiKey_Escape, body);
  EXPECT_FALSE(launcher_controller_automap_running());
}

// Escape reaches the capture branch of the event handling first, as in the
// frame loop; it must end the whole run, not only the step's capture.
TEST_F(Pages, EscapeThroughTheEventPathStopsAutoMap) {
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  settle(body);
  ui->click("Auto Map All", body);
  settle(body);
  ASSERT_TRUE(launcher_controller_automap_running());
  ASSERT_TRUE(m->capture_active);
  SDL_Event esc = {};
  esc.type = SDL_EVENT_KEY_DOWN;
  esc.key.key = SDLK_ESCAPE;
  esc.key.scancode = SDL_SCANCODE_ESCAPE;
  esc.key.down = true;
  // The result 1 says that the capture took the event.
  EXPECT_EQ(launcher_capture_handle_event(m.get(), esc), 1);
  // The extra frames matter: if only the step's capture had ended, the run would move on here and
  // capture_active would be true again.
  settle(body);
  settle(body);
  EXPECT_FALSE(launcher_controller_automap_running());
  EXPECT_FALSE(m->capture_active);
  EXPECT_NE(ui->find("Auto Map All"), nullptr);
  EXPECT_EQ(ui->find("Cancel Auto Map"), nullptr);
}

TEST_F(Pages, HotkeysTableShowsTheMaskInColumnsByWidth) {
  make_ui();
  auto body = in_window([&] { panel_hotkeys_draw(m.get(), &ui->theme); });
  settle(body);
  settle(body);
  // The mask 0x7FF has bits 0 to 10 set, so hotkey 10 is the last one shown and 14 is left out.
  EXPECT_NE(ui->find("Alt+Return"), nullptr);  // Fullscreen
  EXPECT_NE(ui->find("R"), nullptr);           // ToggleRenderer, hotkey 10
  EXPECT_EQ(ui->find("F8"), nullptr);          // Rewind (14) is outside 0x7FF
  // The "X" clear buttons belong to the pad bindings, which are off in this first half.
  EXPECT_EQ(ui->find("X"), nullptr);
  const HookItem *a = ui->find("Alt+Return"), *b = ui->find("Ctrl+R");
  EXPECT_FLOAT_EQ(a->max.x - a->min.x, 130);
  EXPECT_EQ(a->min.y, b->min.y);  // three columns at this width
  ui->click("Ctrl+R", body);
  EXPECT_TRUE(m->hk_capture);
  EXPECT_EQ(m->hk_index, 1);
  settle(body);
  EXPECT_NE(ui->find("[ press... ]"), nullptr);
  launcher_model_cancel_hk_capture(m.get());

  setenv("ZUZ_PAD_HOTKEYS", "1", 1);
  // The variable was set after SetUp had loaded the binds, so they are loaded once more.
  launcher_binds_load(m.get(), (work + "/config.ini").c_str(), nullptr);
  settle(body);
  int clears = 0;
  for (const HookItem &it : ui->items()) clears += it.label == "X";
  // 1033110 is 0xFC396. Its digits hold 4 + 2 + 3's 2 + 2 + 2 set bits, 12 in all, and there is
  // one clear button for each shown hotkey.
  EXPECT_EQ(clears, 12);  // the pad-hotkey mask 1033110
  EXPECT_NE(ui->find("L2 + Back"), nullptr);
  EXPECT_EQ(ui->find("Alt+Return"), nullptr);
}

}  // namespace

namespace {
TEST_F(Pages, AssistShortcutsShowCodesAndStartTheirCapture) {
  static const char *const kLabels[2] = {"Slow motion", "Fast forward"};
  profile.assist_labels = kLabels;
  // The backend keeps this profile beyond the model, so the test sets it back to null at its end.
  launcher_backend_set_profile(&profile);
  m->assist_count = 2;
  m->settings.assist_key[0] = 66;           // F9
  m->settings.assist_pad[1] = 1000 + 0b11;  // a + b
  make_ui();
  auto body = in_window([&] { draw_controller_config_view(m.get(), ui->theme); });
  settle(body);
  ASSERT_NE(ui->find("F9"), nullptr);
  ASSERT_NE(ui->find("a + b"), nullptr);
  m->assist_feature = 1;
  ui->click("F9", body);
  EXPECT_TRUE(m->capture_active && m->assist_capture);
  // In an assist capture the button field holds the feature's index. F9 was stored for feature 0,
  // and it is a key, so the pad flag stays off.
  EXPECT_EQ(m->capture_button, 0);
  EXPECT_FALSE(m->capture_pad);
  settle(body);
  EXPECT_NE(ui->find("[ key... ]"), nullptr);
  launcher_model_cancel_capture(m.get());
  launcher_backend_set_profile(nullptr);
}
}  // namespace

namespace {
TEST_F(Pages, PlayStationListsRememberedPadsAsDisconnected) {
  // Each line maps a GUID to a remembered name. 00dd is never polled in this test, while 00ee also
  // appears in the live list below, so the two entries cover both cases.
  put_text("input.ini", "[gamepads]\n00dd = Old Pad\n00ee = Gamepad\n");
  LauncherProfile psx;
  memset(&psx, 0, sizeof(psx));
  psx.console_name = "PLAYSTATION";
  // The model from SetUp is set up again with the other console's profile, and the binds are then
  // loaded into it anew.
  launcher_model_init(m.get(), nullptr, &psx, nullptr);
  launcher_binds_load(m.get(), (work + "/config.ini").c_str(), (work + "/keybinds.ini").c_str());
  pad(0, "00ee", "Live Pad", 9);
  g_pad_count = 1;
  make_ui();
  auto body = in_window([&] { draw_source_selectables(m.get(), 0); });
  settle(body);
  ASSERT_NE(ui->find("Old Pad (disconnected)"), nullptr);
  ASSERT_NE(ui->find("Live Pad"), nullptr);  // the polled name replaces the plain stored one
  EXPECT_EQ(ui->find("(no gamepad connected)"), nullptr);
  ui->click("Old Pad (disconnected)", body);
  // A pad that is not connected can still be chosen. The stored name is the remembered one,
  // without the "(disconnected)" suffix of the list.
  EXPECT_STREQ(m->settings.pad_guid[0], "00dd");
  EXPECT_STREQ(m->pad_name[0], "Old Pad");
}
}  // namespace
