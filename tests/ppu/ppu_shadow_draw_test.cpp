// The shadow tilemap seen by the background drawers: an active layer takes
// its tiles beyond the view from the world, an inactive one from VRAM.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/ws_shadow.h"
#include "ppu_scene.h"

using namespace ppu_test;

namespace {

uint32_t Rgb8(int r, int g, int b) {
  auto s = [](int v) { return (v << 3) | (v >> 2); };
  return (uint32_t)s(r) << 16 | (uint32_t)s(g) << 8 | s(b);
}

void DrawShadowScene(Scene &s, bool shadow) {
  Tile8 t;
  memset(t, 1, sizeof(t));
  s.tile(0x2000 + 16, t, 4);
  s.w(0x05, 0x01);
  s.w(0x07, 0x00);
  s.w(0x0B, 0x02);
  s.vramFill(0x0000, 0x0001, 1024);  // tile 1, palette 0 everywhere
  s.color(1, 31, 0, 0);
  s.color(17, 0, 31, 0);
  s.w(0x2C, 0x01);
  WsShadowReset();
  s.render([&](int line) {
    if (line != 0) return;
    if (shadow) WsShadowSetWorld(0, 256, 0);  // world x 32 tiles
    WsShadowFrame(s.ppu);
    // The column left of the view, tile row 1: palette 1.
    WsShadowForceTile(0, 31, 1, 0x0001 | 1 << 10);
  });
  WsShadowFrame(s.ppu);  // inactive again
}

TEST(PpuShadow, AnActiveLayerDrawsTheWorldBeyondTheView) {
  Scene on(64), off(64);
  DrawShadowScene(on, true);
  DrawShadowScene(off, false);
  const uint32_t red = Rgb8(31, 0, 0), green = Rgb8(0, 31, 0);
  for (int x = -8; x < 0; x++) {
    EXPECT_EQ(on.px(x, 9), green) << x;   // line 10: tile row 1
    EXPECT_EQ(off.px(x, 9), red) << x;
    EXPECT_EQ(on.px(x, 2), red) << x;     // tile row 0: unknown, VRAM's word
  }
  EXPECT_EQ(on.px(-9, 9), red);  // world column 30: unknown
  EXPECT_EQ(on.px(0, 9), red);   // inside the view
  EXPECT_EQ(on.px(260, 9), red);  // right of the view: never captured
}

}  // namespace
