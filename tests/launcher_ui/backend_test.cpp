// The frame loop's pieces that run without a window: touch emulation, quit
// events, the style built from the theme and the font build's fallback.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_widgets.h"
#include "tests/launcher_ui/ui_harness.h"
#include "tests/support/test_support.h"

namespace {

// Drives the touch code with made-up events and times, so the time limits are exact and no test
// has to wait.
class Touch : public testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<UiHarness>(400, 300);
    plat = LauncherPlatform{};
    plat.width = 400, plat.height = 300, plat.pixel_ratio = 1;
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    // The gesture state is global; without this reset, a finger left down by one test would carry
    // over into the next.
    g_touch = LauncherTouch{};
  }
  // The button spans x 100 to 200 and y 100 to 140, so the finger position (150, 120) used by the
  // tests is its centre.
  void body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("touch", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(100, 100));
    if (ImGui::Button("Target", ImVec2(100, 40))) clicks++;
    // Refers to the last item submitted, so it has to follow the button directly.
    held = ImGui::IsItemActive();
    // Wheel input lasts for a single frame, so the last non-zero value is kept for the test to
    // read later.
    if (ImGui::GetIO().MouseWheel != 0) scroll_y = ImGui::GetIO().MouseWheel;
    ImGui::End();
  }
  void frame() {
    ui->frame([this] { body(); });
  }
  // SDL gives finger positions as fractions of the window, hence the division: x 150 becomes 0.375
  // of 400.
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
  // One frame runs before the touch so that the window and button exist when the press is tested
  // against them.
  frame();
  finger(SDL_EVENT_FINGER_DOWN, 150, 120, 1000);
  frame();
  finger(SDL_EVENT_FINGER_UP, 150, 120, 1100);
  launcher_backend_touch_tick(1100);
  // ImGui spreads a quick press and release over separate frames, so one frame would not be enough
  // to see the click.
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
  // 350 ms after the touch at 1000 is the first moment that counts as a press.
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
  // The limit applies to the distance from where the finger went down, while the wheel uses the
  // distance since the last event.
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
  // Counts the waiting input events; an unchanged count shows that the click was dropped before it
  // was queued.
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
  // Cleared so that the second event has to set the flag by itself.
  plat.quit = 0;
  e.type = SDL_EVENT_QUIT;
  launcher_backend_handle_event(&plat, m.get(), e, 0);
  EXPECT_EQ(plat.quit, 1);
}

TEST(Style, BuiltFromTheTheme) {
  LauncherTheme t = launcher_theme_default();
  // Three different components, so a style colour that mixed up its channels would not match.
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
  // Has to follow the change of asset folder, since it looks up the fonts there.
  launcher_backend_find_fonts();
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
  // Undone before the folder is removed, so that later tests do not look in a path that is gone.
  asset_set_base_for_tests("");
  test_remove_tree(dir);
}

// The shipped text font carries the dash and the ellipsis the pages write.
TEST(Fonts, ShippedFontDrawsTheDashAndTheEllipsis) {
  std::string bin = std::string(ZORVANE_BINARY_DIR) + "/bin";
  std::ifstream lato(bin + "/assets/fonts/LatoLatin-Regular.ttf", std::ios::binary);
  if (!lato) GTEST_SKIP() << "fonts-lato is not installed";
  asset_set_base_for_tests(bin.c_str());
  launcher_backend_find_fonts();
  {
    UiHarness ui;
    LauncherTheme t = launcher_theme_default();
    EXPECT_EQ(launcher_build_fonts(t, 1.0f), 1);
    ImFont *f = ImGui::GetIO().Fonts->Fonts[0];
    ASSERT_NE(f, nullptr);
    for (ImWchar c : {(ImWchar)0x2014, (ImWchar)0x2026, (ImWchar)'A'}) EXPECT_TRUE(f->IsGlyphInFont(c)) << c;
  }
  asset_set_base_for_tests("");
  launcher_backend_find_fonts();
}

// A font file that is there but holds no usable font gives one launcher
// message and the default font; the GUI library never sees it.
struct FontFileCase {
  const char *name;
  std::string bytes;  // "" = the packaged Lato
  size_t keep;        // bytes of it kept (0 = all)
  // Whether the file's own font should be used, which launcher_build_fonts reports as 1, with 0
  // for the default.
  bool own;
};
void PrintTo(const FontFileCase &c, std::ostream *os) { *os << c.name; }

class FontFile : public testing::TestWithParam<FontFileCase> {};

TEST_P(FontFile, IsUsedOnlyWhenItHoldsAFont) {
  const FontFileCase &c = GetParam();
  std::string bytes = c.bytes;
  if (bytes.empty()) {
    // Cases that bring their own bytes skip this step and run even where the package is missing.
    std::ifstream lato("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", std::ios::binary);
    if (!lato) GTEST_SKIP() << "fonts-lato is not installed";
    bytes.assign(std::istreambuf_iterator<char>(lato), {});
  }
  if (c.keep) bytes.resize(c.keep);
  std::string dir = test_temp_dir("fonts_file");
  // mkdir creates one level at a time, so the parent comes first.
  ASSERT_EQ(mkdir((dir + "/assets").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/assets/fonts").c_str(), 0755), 0);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // font search reads it.
  std::ofstream(dir + "/assets/fonts/LatoLatin-Regular.ttf", std::ios::binary) << bytes;
  asset_set_base_for_tests(dir.c_str());
  // Neither 0 nor 1, so a callback that did not run would fail both kinds of case.
  int own = -1;
  // The callback is a plain function pointer with a void pointer argument, so the result travels
  // back through this struct.
  struct Ctx {
    int *own;
  } ctx{&own};
  std::string err = test_capture_stderr(
      [](void *p) {
        launcher_backend_find_fonts();
        UiHarness ui;
        LauncherTheme t = launcher_theme_default();
        *static_cast<Ctx *>(p)->own = launcher_build_fonts(t, 1.0f);
        // Drawing text makes the GUI library use the font, so an error it reports then is caught
        // in the same capture.
        ui.frame([] { ImGui::TextUnformatted("PLAY"); });
      },
      &ctx);
  asset_set_base_for_tests("");
  launcher_backend_find_fonts();
  test_remove_tree(dir);
  EXPECT_EQ(own, c.own ? 1 : 0);
  EXPECT_EQ(err.find("imgui-error"), std::string::npos) << err;
  size_t at = err.find("unreadable, using the default font");
  if (c.own) {
    EXPECT_EQ(at, std::string::npos) << err;
  } else {
    ASSERT_NE(at, std::string::npos) << err;
    // Searching again from just past the first hit finds a second message if there is one.
    EXPECT_EQ(err.find("unreadable", at + 1), std::string::npos) << "reported more than once:\n" << err;
  }
}

// The header case gives its length, 6, because its bytes include zeros and a plain literal would
// end at the first one. The truncated case keeps the first 4000 bytes of the real font.
INSTANTIATE_TEST_SUITE_P(Cases, FontFile,
                         testing::Values(FontFileCase{"Garbage", "garbage\n", 0, false},
                                         FontFileCase{"FontHeaderOnly", std::string("\0\1\0\0\0\x20", 6), 0, false},
                                         FontFileCase{"TruncatedFont", "", 4000, false},
                                         FontFileCase{"PackagedFont", "", 0, true}),
                         [](const testing::TestParamInfo<FontFileCase> &i) { return std::string(i.param.name); });

}  // namespace
