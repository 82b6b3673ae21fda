// Theme widgets: eliding, image fitting, asset paths, the call-to-action.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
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

// The call to action: a glow in the accent colour reaching 12 px past the
// button, a body running from the accent at the top to the deep accent at
// the bottom, and the arrow and label in the on-accent colour, centred.
// Disabled, all of it is dimmed.
TEST(Widgets, NeonCtaDrawsGlowBodyAndLabel) {
  UiHarness ui;
  const LauncherTheme &t = ui.theme;
  auto rgba = [](const LauncherColor &c, float a) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * a));
  };
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    std::vector<ImDrawVert> v;
    ImVec2 a, b;
    float label_w = 0;
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 200));
      ImGui::Begin("cta2");
      ImGui::SetCursorPos(ImVec2(60, 60));
      ImDrawList *dl = ImGui::GetWindowDrawList();
      int before = dl->VtxBuffer.Size;
      neon_cta("##x", "PLAY", ImVec2(210, 46), enabled, true);
      a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      label_w = ImGui::CalcTextSize("PLAY").x;
      v.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
      ImGui::End();
    });
    ASSERT_FALSE(v.empty());
    float dim = enabled ? 1.0f : 0.45f;
    // The outermost glow ring: 12 px out, the faintest accent.
    float min_x = 1e9f, max_x = -1e9f;
    for (const ImDrawVert &p : v) min_x = std::min(min_x, p.pos.x), max_x = std::max(max_x, p.pos.x);
    EXPECT_NEAR(min_x, a.x - 12, 0.5f);
    EXPECT_NEAR(max_x, b.x + 12, 0.5f);
    ImU32 faint = rgba(t.accent, 1 / 6.0f * 0.10f * dim);
    EXPECT_TRUE(std::any_of(v.begin(), v.end(), [&](const ImDrawVert &p) {
      return p.col == faint && std::fabs(p.pos.x - (a.x - 12)) < 0.5f;
    }));
    // The body's gradient: accent along the top edge, deep accent along the bottom.
    ImU32 top = rgba(t.accent, dim), bottom = rgba(t.accent_deep, dim);
    auto near = [](ImU32 x, ImU32 y) {
      for (int sh = 0; sh < 32; sh += 8)
        if (std::abs((int)((x >> sh) & 0xFF) - (int)((y >> sh) & 0xFF)) > 1) return false;
      return true;
    };
    auto on_edge = [&](float y, ImU32 c) {
      return std::any_of(v.begin(), v.end(), [&](const ImDrawVert &p) {
        return std::fabs(p.pos.y - y) <= 0.6f && p.pos.x >= a.x + 4 && p.pos.x <= b.x - 4 && near(p.col, c);
      });
    };
    // The anti-aliased fringe of the gradient stays transparent.
    int opaque_fringe = 0;
    for (const ImDrawVert &p : v)
      if (p.pos.y < a.y - 0.25f && p.pos.y > a.y - 0.75f && p.pos.x >= a.x + 4 && p.pos.x <= b.x - 4 &&
          (p.col & 0xFFFFFF) == (top & 0xFFFFFF) && (p.col >> 24) == (top >> 24))
        opaque_fringe++;
    EXPECT_EQ(opaque_fringe, 0);
    EXPECT_TRUE(on_edge(a.y, top));
    EXPECT_TRUE(on_edge(b.y, bottom));
    // Arrow and label in the on-accent colour, centred as one run.
    ImU32 on = rgba(t.on_accent, enabled ? 1.0f : 0.6f);
    float lx = 1e9f, rx = -1e9f;
    int n = 0;
    for (const ImDrawVert &p : v)
      if (p.col == on) lx = std::min(lx, p.pos.x), rx = std::max(rx, p.pos.x), n++;
    ASSERT_GE(n, 3 + 4 * 4) << "arrow and four glyphs";
    EXPECT_NEAR(rx - lx, 11 + 10 + label_w, 3.0f);
    EXPECT_NEAR((lx + rx) / 2, (a.x + b.x) / 2, 2.0f);
  }
}

}  // namespace
