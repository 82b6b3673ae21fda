// The widescreen camera on the synthetic image: side columns per scene, the
// status bar's band, the sprite-cull patch and its restore, and the rows
// the blanking may touch.
#include "game_fixture.h"

using namespace qovtest;

namespace {

struct Widescreen : ::testing::Test {
  World w;
  void SetUp() override { w.Build(); }
  // Columns [x0, x1) of every visible row are all black.
  bool Black(int x0, int x1) {
    for (int y = 0; y < 224; y++)
      for (int x = x0; x < x1; x++)
        if (w.Pixel(x, y)) return false;
    return true;
  }
  bool AnyLit(int x0, int x1) { return !Black(x0, x1); }
};

TEST_F(Widescreen, CameraAtTheRoomsLeftEdgeInA256WideRoomBlanksBothSides) {
  w.Start();
  w.RunTo(qovsynth::kSceneRoomEdge + 20);
  EXPECT_EQ(g_snes->ppu->ws.extraLeft, 0);
  EXPECT_EQ(g_snes->ppu->ws.extraRight, 0);
  EXPECT_TRUE(Black(0, 43));
  EXPECT_TRUE(Black(299, 342));
  EXPECT_TRUE(AnyLit(43, 299));
}

TEST_F(Widescreen, MidRoomAndMode7ShowBothSides) {
  w.Start();
  w.RunTo(qovsynth::kSceneMidRoom + 5);
  EXPECT_EQ(g_snes->ppu->ws.extraLeft, 43);
  EXPECT_EQ(g_snes->ppu->ws.extraRight, 43);
  EXPECT_TRUE(AnyLit(0, 43));
  EXPECT_TRUE(AnyLit(299, 342));
  // Mode 7 with a camera at 0 would still get both sides.
  w.RunTo(qovsynth::kSceneMode7 + 5);
  QovSetRam16(kQovCameraX, 0);
  QovSetRam16(kQovRoomRight, 0x100);
  w.Frame();
  EXPECT_EQ(g_snes->ppu->bgmode & 7, 7);
  EXPECT_EQ(g_snes->ppu->ws.extraLeft, 43);
  EXPECT_EQ(g_snes->ppu->ws.extraRight, 43);
  EXPECT_TRUE(AnyLit(0, 43));
  EXPECT_TRUE(AnyLit(299, 342));
}

TEST_F(Widescreen, SidesFollowTheRoomExtentAndTheScrollUnwrapsAcross1024) {
  w.Start();
  w.RunTo(qovsynth::kSceneMidRoom + 5);
  struct Case {
    uint16_t camx, bounds, hofs;
    int left, right;
  } cases[] = {
      {0x0200, 0x0310, 0x200, 43, 16},   // 16 pixels of room right of the view
      {0x0010, 0x0800, 0x010, 16, 43},   // 16 pixels left of the camera
      {0x0200, 0x0300, 0x200, 43, 0},    // the view ends at the room's edge
      {0x03FE, 0x050C, 0x002, 43, 10},   // scroll wrapped past 1024: cam = $402
      {0x0402, 0x0508, 0x3FE, 43, 10},   // scroll behind the boundary: cam = $3FE
  };
  for (const Case &c : cases) {
    QovSetRam16(kQovCameraX, c.camx);
    QovSetRam16(kQovRoomRight, c.bounds);
    g_snes->ppu->bgHofs[0] = c.hofs;
    QovWidescreenBeginFrame();
    EXPECT_EQ(g_snes->ppu->ws.extraLeft, c.left) << std::hex << c.camx << " " << c.hofs;
    EXPECT_EQ(g_snes->ppu->ws.extraRight, c.right) << std::hex << c.camx << " " << c.hofs;
  }
}

TEST_F(Widescreen, HudBandFollowsTheSignatureInBg3) {
  w.Start();
  w.RunTo(qovsynth::kSceneHud - 5);
  EXPECT_EQ(g_snes->ppu->ws.hudLines & 0x7F, 0);
  w.RunTo(qovsynth::kSceneHud + 3);
  EXPECT_EQ(g_snes->ppu->ws.hudLines & 0x7F, 32);
  EXPECT_NE(g_snes->ppu->ws.hudLines & 0x80, 0);
  // One word of the signature changed: the band goes.
  g_snes->ppu->vram[0x7C00 + 47] = 0x001F;
  QovWidescreenBeginFrame();
  EXPECT_EQ(g_snes->ppu->ws.hudLines, 0);
}

TEST_F(Widescreen, CullPatchWritesTheTableAndTheCameraCellThenRestores) {
  w.Start();
  w.RunTo(qovsynth::kSceneRoomEdge + 10);
  ASSERT_EQ(QovCullMargin(), 43);
  for (const auto &cw : qovsynth::kCullWords) {
    uint16_t want = cw.plain == 0x068A ? 0x1E00
                    : (cw.offset == 0x3C729 || cw.offset == 0x3C7BE || cw.offset == 0x3C8EA || cw.offset == 0x3C9C7)
                        ? (uint16_t)(cw.plain + 43)
                        : (uint16_t)(cw.plain + 86);
    EXPECT_EQ(w.Rom16(cw.offset), want) << std::hex << cw.offset;
  }
  // The program itself reads the patched word from its ROM.
  EXPECT_EQ(QovRam16(qovsynth::kRomCullCell), 0x0100 + 86);
  EXPECT_EQ(QovRam16(kQovCullCamera), (uint16_t)(0 - 43));
  w.RunTo(qovsynth::kSceneMidRoom + 2);
  EXPECT_EQ(QovRam16(kQovCullCamera), 0x0200 - 43);
  // Widescreen off: the next frame restores every word; $1E00 stays.
  w.ext = 0;
  w.Frame();
  w.Frame();
  EXPECT_EQ(QovCullMargin(), 0);
  for (const auto &cw : qovsynth::kCullWords) EXPECT_EQ(w.Rom16(cw.offset), cw.plain) << std::hex << cw.offset;
  QovSetRam16(kQovCullCamera, 0x1234);
  w.Frame();
  EXPECT_EQ(QovRam16(kQovCullCamera), 0x1234);
}

TEST_F(Widescreen, ImageWithoutTheWordsIsNeverTouched) {
  for (uint32_t changed : {0x3C617u, 0x3C7BEu}) {
    World v;
    v.Build();
    v.image[changed] ^= 0x01;
    v.Reimage();
    v.Start();
    std::vector<uint8_t> before(v.Rom(), v.Rom() + g_snes->cart->romSize);
    v.RunTo(5);
    QovSetRam16(kQovCullCamera, 0x4321);
    v.RunTo(20);
    EXPECT_EQ(QovCullRefused(), 1);
    EXPECT_EQ(QovCullMargin(), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v.Rom())) << std::hex << changed;
    EXPECT_EQ(QovRam16(kQovCullCamera), 0x4321);
  }
}

// The blanking covers the host frame's rows, never the rows beyond it.
TEST_F(Widescreen, BlankingStopsAtTheFramesLastRow) {
  w.Start();
  w.RunTo(qovsynth::kSceneRoomEdge + 5);
  const size_t pitch = 342;
  for (size_t i = 224 * pitch; i < w.frame.size(); i++) w.frame[i] = 0xABCDEF;
  QovWidescreenBeginFrame();
  EXPECT_EQ(w.Pixel(0, 223), 0u);
  for (size_t i = 224 * pitch; i < w.frame.size(); i++) ASSERT_EQ(w.frame[i], 0xABCDEFu) << i;
}

TEST_F(Widescreen, WidescreenOffSetsAndBlanksNothing) {
  w.ext = 0;
  w.Start();
  w.RunTo(20);
  EXPECT_EQ(QovCullMargin(), 0);
  EXPECT_EQ(g_snes->ppu->ws.extraMax, 0);
  EXPECT_TRUE(AnyLit(0, 256));
  for (const auto &cw : qovsynth::kCullWords) EXPECT_EQ(w.Rom16(cw.offset), cw.plain);
}

}  // namespace
