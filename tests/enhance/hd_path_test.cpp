// The HD pack's lookup in the PPU's four-times path: a pack whose sheet has
// an emissive map fills the emissive buffer (3200 x 960 values, allocated
// here as the host would for hi-res mode 7) where its tile shows, and that
// buffer makes the glow of HdFx_Apply on the four-times picture.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cinttypes>

#include "../host/test_util.h"
#include "../ppu/ppu_scene.h"
#include "enhance/hdfx.h"
#include "enhance/hdpack.h"

using namespace ppu_test;

namespace {

TEST(HdPath, EmissiveTexelsReachTheBufferAndGlowInTheFourTimesPicture) {
  g_sceneRenderer = kPpuRenderNew;
  HdPack_Reset();
  Scene s;
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + (i & 7));
  s.tile(0x2000 + 16, t, 4);
  for (int i = 0; i < 256; i++) s.color(i, 4, 4, 4);
  s.w(0x05, 0x01);
  s.w(0x0B, 0x02);
  std::vector<uint16_t> map(1024, 0);
  for (int i = 0; i < 32 * 8; i++) map[(size_t)(12 * 32 + i)] = (uint16_t)(1 | 2 << 10);  // rows 12-19
  s.vramWrite(0x0000, map.data(), 1024);
  s.w(0x2C, 0x01);

  TempDir dir;
  std::vector<uint32_t> colour(32 * 32, 0xFF202020u), glow(32 * 32, 0xFF00FF00u);
  ASSERT_TRUE(stbi_write_png((dir / "c.png").c_str(), 32, 32, 4, colour.data(), 128));
  ASSERT_TRUE(stbi_write_png((dir / "e.png").c_str(), 32, 32, 4, glow.data(), 128));
  char text[200];
  snprintf(text, sizeof(text), "scale 4\nimage c.png\nemissive e.png\ntile 4 %016" PRIx64 " * 0 0\n",
           HdPack_TileHash(s.ppu->vram, 0x2010, 4));
  WriteText(dir / "hdpack.txt", text);
  ASSERT_EQ(HdPack_AddDir(dir.path.c_str()), 1);
  HdPack_Install(s.ppu);

  const int pitch = 3200;
  std::vector<uint32_t> hires((size_t)pitch * 240 * 4, 0), em((size_t)pitch * 240 * 4, 0xCDCDCDCDu);
  ASSERT_EQ(em.size(), 3072000u);
  PpuSetHiresMode7Buffer(s.ppu, hires.data(), pitch);
  PpuSetHdEmissiveBuffer(s.ppu, em.data());
  s.render(nullptr, kPpuRenderNew | kPpuRenderHiresM7);
  PpuSetHdLookup(s.ppu, nullptr, nullptr);
  HdPack_Reset();

  // Tile rows 12-19 are picture rows 95-158 (row 0 shows BG line 1).
  const size_t in_tile = (size_t)(4 * 120) * pitch + 4 * 100, outside = (size_t)(4 * 20) * pitch + 4 * 100;
  EXPECT_EQ(hires[in_tile] & 0xFFFFFF, 0x202020u) << "the sheet's texel";
  EXPECT_EQ(em[in_tile], 0xFF00FF00u);
  EXPECT_EQ(em[outside], 0u) << "cleared where no tile with a map shows";

  HdFx_Defaults(HdFx_Params());
  HdFx_Set(HdFx_Params(), "bloom", 1);
  HdFx_Set(HdFx_Params(), "bloom_threshold", 1);
  std::vector<uint32_t> plain = hires, lit = hires;
  HdFx_Apply(plain.data(), 1024, 896, pitch, nullptr, pitch);
  HdFx_Apply(lit.data(), 1024, 896, pitch, em.data(), pitch);
  HdFx_Defaults(HdFx_Params());
  EXPECT_EQ(plain[in_tile], 0x202020u) << "no glow without the map at threshold 1";
  EXPECT_GT((lit[in_tile] >> 8) & 0xFF, 0x80u);
  EXPECT_EQ(lit[in_tile] >> 16 & 0xFF, 0x20u) << "green light only";
  EXPECT_EQ(lit[outside], plain[outside]);
}

}  // namespace
