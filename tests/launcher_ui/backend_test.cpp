// The frame loop's pieces that run without a window: touch emulation, quit
// events, the style built from the theme and the font build's fallback.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_widgets.h"
#include "tests/launcher_ui/ui_harness.h"
#include "tests/support/test_support.h"

namespace {

class Touch : public testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<UiHarness>(400, 300);
    plat = LauncherPlatform{};
    plat.width = 400, plat.height = 300, plat.pixel_ratio = 1;
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    g_touch = LauncherTouch{};
  }
  void body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("touch", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(100, 100));
    if (ImGui::Button("Target", ImVec2(100, 40))) clicks++;
    held = ImGui::IsItemActive();
    if (ImGui::GetIO().MouseWheel != 0) scroll_y = ImGui::GetIO().MouseWheel;
    ImGui::End();
  }
  void frame() {
    ui->frame([this] { body(); });
  }
  void finger(Uint32 type, float x, float y, uint64_t t) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.tfinger.fingerID = 7;
    e.tfinger.x = x / 400, e.tfinger.y = y / 300;
    launcher_backend_handle_event(&plat, m.get(), e, t);
  }
  std::unique_ptr<UiHarness> ui;
  LauncherPlatform plat;
  std::unique_ptr<LauncherModel> m;
  int clicks = 0;
  bool held = false;
  float scroll_y = 0;
};

TEST_F(Touch, QuickTapClicksOnce) {
  frame();
  finger(SDL_EVENT_FINGER_DOWN, 150, 120, 1000);
  frame();
  finger(SDL_EVENT_FINGER_UP, 150, 120, 1100);
  launcher_backend_touch_tick(1100);
  for (int i = 0; i < 3; i++) frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(g_touch.active);
}

TEST_F(Touch, HeldStillBecomesAPress) {
  frame();
  finger(SDL_EVENT_FINGER_DOWN, 150, 120, 1000);
  launcher_backend_touch_tick(1349);  // 349 ms: not yet
  frame();
  EXPECT_EQ(g_touch.mode, 0);
  EXPECT_FALSE(held);
  launcher_backend_touch_tick(1350);
  frame();
  frame();
  EXPECT_EQ(g_touch.mode, 1);
  EXPECT_TRUE(held);
  finger(SDL_EVENT_FINGER_UP, 150, 120, 1500);
  frame();
  frame();
  EXPECT_EQ(clicks, 1);  // released over the button
}

TEST_F(Touch, MovedBeyond12PixelsScrollsAndNeverClicks) {
  frame();
  finger(SDL_EVENT_FINGER_DOWN, 150, 120, 1000);
  finger(SDL_EVENT_FINGER_MOTION, 150, 128, 1010);  // 8 px: still undecided
  EXPECT_EQ(g_touch.mode, 0);
  finger(SDL_EVENT_FINGER_MOTION, 150, 135, 1020);  // 15 px from the start
  EXPECT_EQ(g_touch.mode, 2);
  frame();
  frame();
  // Wheel of (135 - 128) / (5 x 18).
  EXPECT_NEAR(scroll_y, 7.0f / 90.0f, 1e-4);
  launcher_backend_touch_tick(2000);  // scrolling never turns into a press
  finger(SDL_EVENT_FINGER_UP, 150, 135, 2100);
  for (int i = 0; i < 3; i++) frame();
  EXPECT_EQ(clicks, 0);
}

TEST_F(Touch, SecondFingerAndTouchMouseAreIgnored) {
  frame();
  finger(SDL_EVENT_FINGER_DOWN, 150, 120, 1000);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_FINGER_DOWN;
  e.tfinger.fingerID = 8;
  e.tfinger.x = 0.9f, e.tfinger.y = 0.9f;
  launcher_backend_handle_event(&plat, m.get(), e, 1001);
  EXPECT_EQ(g_touch.finger, 7);
  EXPECT_FLOAT_EQ(g_touch.start_x, 150);
  // A mouse click from the touch device never reaches the GUI.
  SDL_zero(e);
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.which = SDL_TOUCH_MOUSEID;
  e.button.button = 1;
  e.button.down = true;
  int queued = ImGui::GetCurrentContext()->InputEventsQueue.Size;
  launcher_backend_handle_event(&plat, m.get(), e, 1002);
  EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, queued);
}

TEST_F(Touch, QuitAndCloseSetTheQuitFlag) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  launcher_backend_handle_event(&plat, m.get(), e, 0);
  EXPECT_EQ(plat.quit, 1);
  plat.quit = 0;
  e.type = SDL_EVENT_QUIT;
  launcher_backend_handle_event(&plat, m.get(), e, 0);
  EXPECT_EQ(plat.quit, 1);
}

TEST(Style, BuiltFromTheTheme) {
  LauncherTheme t = launcher_theme_default();
  t.accent = {0.1f, 0.2f, 0.3f, 1};
  ImGui::CreateContext();
  ImGuiStyle s;
  launcher_style_from_theme(t, &s);
  EXPECT_FLOAT_EQ(s.WindowPadding.x, 24);
  EXPECT_FLOAT_EQ(s.ItemSpacing.x, 16);
  EXPECT_FLOAT_EQ(s.ItemSpacing.y, 8);
  EXPECT_FLOAT_EQ(s.FrameRounding, 6);
  EXPECT_FLOAT_EQ(s.ChildRounding, 14);
  EXPECT_FLOAT_EQ(s.FrameBorderSize, 1);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_CheckMark].y, 0.2f);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ButtonActive].z, 0.3f);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_WindowBg].x, t.bg.r);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_NavCursor].y, t.focus.g);
  EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_TextLink].x, t.accent_text.r);
  ImGui::DestroyContext();
}

TEST(Fonts, MissingFontFolderFallsBackToTheDefaultFont) {
  // The harness builds with the test program's (empty) asset folder.
  std::string dir = test_temp_dir("fonts_empty");
  asset_set_base_for_tests(dir.c_str());
  UiHarness ui;
  LauncherTheme t = launcher_theme_default();
  EXPECT_EQ(launcher_build_fonts(t, 1.0f), 0);
  ImFont *f = ImGui::GetIO().Fonts->Fonts[0];
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->LegacySize, 18);
  // Text still lays out.
  float w = 0;
  ui.frame([&] { w = ImGui::CalcTextSize("PLAY").x; });
  EXPECT_GT(w, 10);
  asset_set_base_for_tests("");
  test_remove_tree(dir);
}

}  // namespace
