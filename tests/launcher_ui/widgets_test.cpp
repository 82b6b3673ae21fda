// Theme widgets: eliding, image fitting, asset paths, the call-to-action.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "launcher_ui/launcher_widgets.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// Every character is 10 pixels wide ("…" counts as one character).
float fixed_measure(const char *s) {
  int n = 0;
  for (; *s; s++)
    if (((unsigned char)*s & 0xC0) != 0x80) n++;
  return n * 10.0f;
}

TEST(Widgets, ElideLeftKeepsTheLongestSuffix) {
  char out[64];
  elide_left_with("abcdef", 60, out, sizeof(out), fixed_measure);
  EXPECT_STREQ(out, "abcdef");
  // Four glyphs fit: the ellipsis and the last three letters.
  elide_left_with("abcdef", 40, out, sizeof(out), fixed_measure);
  EXPECT_STREQ(out, "\xE2\x80\xA6" "def");
  elide_left_with("abcdef", 5, out, sizeof(out), fixed_measure);
  EXPECT_STREQ(out, "\xE2\x80\xA6");
  elide_left_with(nullptr, 5, out, sizeof(out), fixed_measure);
  EXPECT_STREQ(out, "");
  // Never splits a multi-byte character.
  elide_left_with("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 30, out, sizeof(out), fixed_measure);
  EXPECT_STREQ(out, "\xE2\x80\xA6\xC3\xA9\xC3\xA9");
}

TEST(Widgets, ElideLeftWithTheRealFont) {
  UiHarness ui;
  char out[128];
  ui.frame([&] {
    float w = ImGui::CalcTextSize("/very/long/path/to/the/rom.sfc").x;
    elide_left("/very/long/path/to/the/rom.sfc", w * 0.5f, out, sizeof(out));
  });
  std::string s = out;
  ASSERT_EQ(s.rfind("\xE2\x80\xA6", 0), 0u);
  EXPECT_EQ(s.substr(s.size() - 7), "rom.sfc");
}

TEST(Widgets, ImageFitKeepsAspect) {
  float w, h;
  image_fit_size(LauncherTexture{5, 100, 50}, 200, 200, &w, &h);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_FLOAT_EQ(h, 100);
  image_fit_size(LauncherTexture{5, 50, 100}, 200, 100, &w, &h);
  EXPECT_FLOAT_EQ(w, 50);
  EXPECT_FLOAT_EQ(h, 100);
  image_fit_size(LauncherTexture{0, 100, 50}, 30, 40, &w, &h);
  EXPECT_FLOAT_EQ(w, 30);
  EXPECT_FLOAT_EQ(h, 40);
  image_fit_size(LauncherTexture{5, 0, 50}, 30, 40, &w, &h);
  EXPECT_FLOAT_EQ(w, 30);
  // Drawn: the reserved area is the fitted size.
  UiHarness ui;
  ImVec2 size;
  for (int i = 0; i < 2; i++)
    ui.frame([&] {
      ImGui::Begin("img");
      image_fit(LauncherTexture{5, 100, 50}, 200, 200);
      size = ImGui::GetItemRectSize();
      image_fit(LauncherTexture{0, 0, 0}, 33, 44);
      ImGui::End();
    });
  EXPECT_FLOAT_EQ(size.x, 200);
  EXPECT_FLOAT_EQ(size.y, 100);
}

TEST(Widgets, AssetResolvesFromTheBase) {
  asset_set_base_for_tests("/opt/game/");
  EXPECT_EQ(asset("assets/img/a.tga"), "/opt/game/assets/img/a.tga");
  EXPECT_EQ(asset("assets\\fonts\\x.ttf"), "/opt/game/assets/fonts/x.ttf");
  EXPECT_EQ(asset("/abs/path.png"), "/abs/path.png");
  EXPECT_EQ(asset("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(asset("C:\\games\\x.png"), "C:\\games\\x.png");
  EXPECT_EQ(asset("C:/games/x.png"), "C:/games/x.png");
  asset_set_base_for_tests("/opt/game");
  EXPECT_EQ(asset("a"), "/opt/game/a");
  asset_set_base_for_tests("");
  // The real base is the test program's folder.
  std::string real = asset("x");
  EXPECT_EQ(real.substr(real.size() - 2), "/x");
  EXPECT_EQ(real[0], '/');
}

TEST(Widgets, NeonCtaPressesOnlyWhenEnabled) {
  UiHarness ui;
  bool enabled = true;
  int presses = 0;
  auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("cta", nullptr, ImGuiWindowFlags_NoDecoration);
    presses += neon_cta("##go", "GO", ImVec2(210, 46), enabled, true);
    ImGui::End();
  };
  ui.frame(body);
  ui.frame(body);
  const HookItem *it = ui.find("##go");
  ASSERT_NE(it, nullptr);
  EXPECT_FLOAT_EQ(it->max.x - it->min.x, 210);
  ui.click("##go", body);
  EXPECT_EQ(presses, 1);
  enabled = false;
  ui.click("##go", body);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(ui.find("##go")->item_flags & ImGuiItemFlags_Disabled);
}

TEST(Widgets, NeonCtaDrawsGlowBodyAndLabel) {
  UiHarness ui;
  int vtx = 0;
  ui.frame([&] {
    ImGui::Begin("cta2");
    ImDrawList *dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    neon_cta("##x", "PLAY", ImVec2(210, 46), true, true);
    vtx = dl->VtxBuffer.Size - before;
    ImGui::End();
  });
  // Six glow rectangles, body, gradient, outline, arrow and four glyphs.
  EXPECT_GT(vtx, 6 * 4 + 4 * 4);
}

}  // namespace
