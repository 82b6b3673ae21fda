// HD packs through the whole program on the project's BG mode 1 ROM, with
// SDL's offscreen video and dummy audio drivers: the dump mode's files, the
// dump loaded back as a pack, a repainted cell at two scales, and the
// post-effects of a pack's fx lines on the screenshot. A pack with tiles or
// effects is presented at four times the size, with the tiles' four-times
// texels. Each case runs a private copy of the executable, started by a
// relative path.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "enhance_test_util.h"
#include "host/sha256.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kRom = ZORVANE_TEST_ROM_DIR "/hd_mode1.sfc";
// The program whose descriptor digests are the ROM's, so its mod runtime
// starts on it.
const std::string kPinnedExe = ZORVANE_PINNED_HD_EXE;

// The ROM's picture: tile 1 in palette 0 fills columns 4-11 of rows 4-7,
// in palette 1 columns 16-23 of the same rows (picture row 0 shows BG
// line 1).
constexpr int kBlockX0 = 32, kBlockX1 = 96, kBlockY0 = 31, kBlockY1 = 63, kPal1X0 = 128;

// The 1x picture with each pixel repeated 4 x 4.
Ppm FourTimes(const Ppm &p) {
  Ppm q;
  q.w = 4 * p.w;
  q.h = 4 * p.h;
  q.rgb.resize((size_t)q.w * q.h * 3);
  for (int y = 0; y < q.h; y++)
    for (int x = 0; x < q.w; x++)
      for (int c = 0; c < 3; c++) q.rgb[((size_t)y * q.w + x) * 3 + c] = p.rgb[((size_t)(y / 4) * p.w + x / 4) * 3 + c];
  return q;
}

// A four-times screenshot against the 1x plain one: how many of tile 1's
// coloured pixels in palette 0 show the colour, and how many pixels
// elsewhere differ from the plain picture enlarged.
struct Painted {
  int painted = 0, tile_pixels = 0, elsewhere = 0;
};
Painted CountPainted(const Ppm &m, const Ppm &plain, uint32_t colour) {
  Painted r;
  const Ppm big = FourTimes(plain);
  const uint32_t backdrop = plain.At(0, 0);
  for (int y = 0; y < m.h && y < big.h; y++) {
    for (int x = 0; x < m.w && x < big.w; x++) {
      const int px = x / 4, py = y / 4;
      const bool in_block = px >= kBlockX0 && px < kBlockX1 && py >= kBlockY0 && py < kBlockY1;
      if (in_block && plain.At(px, py) != backdrop) {
        r.tile_pixels++;
        r.painted += m.At(x, y) == colour;
      } else {
        r.elsewhere += m.At(x, y) != big.At(x, y);
      }
    }
  }
  return r;
}

struct HdPackE2e : ::testing::Test {
  TempDir dir;
  std::string out;
  void SetUp() override {
    if (!FileExists(kExe) || !FileExists(kRom)) GTEST_SKIP() << "program or ROM not built";
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
    WriteText(Bin("config.ini"), "[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = 1\n");
  }
  // 300 frames with a screenshot of the last one.
  int Run(const std::string &env, const std::string &shot) {
    std::string cmd = "cd '" + dir.path + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=300 ZORVANE_SCREENSHOT=" + shot +
                      " ZORVANE_SCREENSHOT_FRAME=300 " + env + " bin/myrrak-zoveve --no-launcher '" + kRom +
                      "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  bool Has(const std::string &s) const { return out.find(s) != std::string::npos; }
  std::string Bin(const std::string &name) const { return dir.path + "/bin/" + name; }
  Ppm Shot(const std::string &name) {
    Ppm p;
    EXPECT_TRUE(ReadPpm(Bin(name), &p)) << name;
    return p;
  }
  // The plain picture and a dump of it in bin/d.
  Ppm DumpPlain() {
    EXPECT_EQ(Run("ZORVANE_HDPACK_DUMP=d", "plain.ppm"), 0) << out;
    EXPECT_TRUE(Has("[hdpack] dumped 3 tiles to d")) << out;
    return Shot("plain.ppm");
  }
  void Pack(const std::string &name, const std::string &text) {
    ASSERT_EQ(system(("mkdir -p '" + Bin(name) + "'").c_str()), 0);
    WriteText(Bin(name + "/hdpack.txt"), text);
  }
};

TEST_F(HdPackE2e, DumpWritesASheetAndTemplateThatLoadBackToTheSamePicture) {
  Ppm plain = DumpPlain();
  EXPECT_EQ(ReadText(Bin("d/tiles_000.png")).size(), 262488u);
  int w = 0, h = 0;
  std::vector<uint32_t> sheet;
  ASSERT_TRUE(ReadPngArgb(Bin("d/tiles_000.png"), &w, &h, &sheet));
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  std::vector<std::string> t = SplitLines(ReadText(Bin("d/hdpack.txt")));
  ASSERT_EQ(t.size(), 9u) << ReadText(Bin("d/hdpack.txt"));
  EXPECT_EQ(t[0], "# Zorvane HD pack template, dumped from your own game.");
  EXPECT_EQ(t[4], "scale 1");
  EXPECT_EQ(t[5], "image tiles_000.png");
  // Tile 1 in palette 0, palette 1 and palette 1 after its change; tile 2
  // in both palettes; the sprites' tile in one.
  EXPECT_EQ(t[6].substr(0, 7), "tile 4 ");
  EXPECT_EQ(t[6].substr(t[6].size() - 29), " 0 0   # seen with 3 palettes");
  EXPECT_EQ(t[7].substr(t[7].size() - 29), " 1 0   # seen with 2 palettes");
  EXPECT_EQ(t[8].substr(t[8].size() - 4), " 2 0");
  // Cell 0's first row is tile 1's indices 3, 2, 1, 0 in palette 0.
  EXPECT_EQ(sheet[0], 0xFF0000FFu);
  EXPECT_EQ(sheet[1], 0xFF00FF00u);
  EXPECT_EQ(sheet[2], 0xFFFF0000u);
  EXPECT_EQ(sheet[3], 0u);
  ASSERT_EQ(Run("ZORVANE_HDPACK=d", "reload.ppm"), 0) << out;
  EXPECT_TRUE(Has("[hdpack] d: 3 tiles\n")) << out;
  // The dump's cells are its 1x texels: the four-times picture is the plain
  // one enlarged.
  Ppm reload = Shot("reload.ppm");
  ASSERT_EQ(reload.w, 1024);
  ASSERT_EQ(reload.h, 896);
  EXPECT_TRUE(reload.rgb == FourTimes(plain).rgb);
}

// The dump with tile 1's cell painted magenta, as dumped (scale 1) and
// enlarged to scale 2: magenta shows exactly where tile 1 shows in palette
// 0, and nowhere in palette 1.
TEST_F(HdPackE2e, ARepaintedCellShowsWhereItsTileShowsInItsPalette) {
  Ppm plain = DumpPlain();
  int w = 0, h = 0;
  std::vector<uint32_t> sheet;
  ASSERT_TRUE(ReadPngArgb(Bin("d/tiles_000.png"), &w, &h, &sheet));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) sheet[(size_t)y * 256 + x] = 0xFFFF00FFu;
  std::vector<uint32_t> twice(512 * 512);
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 512; x++) twice[(size_t)y * 512 + x] = sheet[(size_t)(y / 2) * 256 + x / 2];
  const std::string text = ReadText(Bin("d/hdpack.txt"));
  std::string text2 = text;
  text2.replace(text2.find("scale 1"), 7, "scale 2");
  Pack("m1", text);
  Pack("m2", text2);
  ASSERT_TRUE(WriteArgbPng(Bin("m1/tiles_000.png"), 256, 256, sheet));
  ASSERT_TRUE(WriteArgbPng(Bin("m2/tiles_000.png"), 512, 512, twice));
  for (const char *pack : {"m1", "m2"}) {
    ASSERT_EQ(Run(std::string("ZORVANE_HDPACK=") + pack, std::string(pack) + ".ppm"), 0) << out;
    EXPECT_TRUE(Has(std::string("[hdpack] ") + pack + ": 3 tiles\n")) << out;
    Ppm m = Shot(std::string(pack) + ".ppm");
    ASSERT_EQ(m.w, 4 * plain.w);
    ASSERT_EQ(m.h, 4 * plain.h);
    Painted p = CountPainted(m, plain, 0xFF00FFu);
    EXPECT_EQ(p.tile_pixels, 16 * 8 * 4 * 50) << "tile 1 has 50 coloured pixels, each 4 x 4";
    EXPECT_EQ(p.painted, p.tile_pixels) << pack;
    EXPECT_EQ(p.elsewhere, 0) << pack << ": palette 1's copy and the rest are as before";
    EXPECT_EQ(m.At(4 * kPal1X0, 4 * kBlockY0), plain.At(kPal1X0, kBlockY0));
  }
}

// The dump with tile 1's cell filled with one colour.
bool PaintedDump(const std::string &dump, const std::string &to, uint32_t colour) {
  int w = 0, h = 0;
  std::vector<uint32_t> sheet;
  if (!ReadPngArgb(dump + "/tiles_000.png", &w, &h, &sheet)) return false;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) sheet[(size_t)y * w + x] = colour;
  if (system(("mkdir -p '" + to + "'").c_str()) != 0) return false;
  WriteText(to + "/hdpack.txt", ReadText(dump + "/hdpack.txt"));
  return WriteArgbPng(to + "/tiles_000.png", w, h, sheet);
}

// A mod package with an hdpack folder, enabled in the mod plan of the
// program pinned to the ROM: its pack is loaded after the HDPACK folders,
// so a tile both define shows the HDPACK folder's drawing; alone, the
// package's.
TEST_F(HdPackE2e, AnEnabledPackagesHdpackFolderLoadsAfterTheHdpackFolders) {
  if (!FileExists(kPinnedExe)) GTEST_SKIP() << "pinned program not built";
  Ppm plain = DumpPlain();
  std::string rom = ReadText(kRom);
  uint8_t digest[32];
  char sha[65];
  sha256_compute(rom.data(), rom.size(), digest);
  sha256_to_hex(digest, sha);
  const std::string pkg = Bin("mods/preloaded/packages/qov.hd/1.0");
  ASSERT_EQ(system(("mkdir -p '" + pkg + "'").c_str()), 0);
  WriteText(pkg + "/manifest.toml", std::string("format_version = 1\nid = \"qov.hd\"\nversion = \"1.0\"\n") +
                                        "name = \"Green tiles\"\n\n[[target]]\ngame_id = \"quillaneofvornusa-usa\"\n" +
                                        "rom_sha256 = \"" + sha + "\"\n\n[[feature]]\nid = \"tiles\"\n" +
                                        "name = \"Tiles\"\ndefault_enabled = true\n");
  ASSERT_TRUE(PaintedDump(Bin("d"), pkg + "/hdpack", 0xFF00FF00u));
  ASSERT_TRUE(PaintedDump(Bin("d"), Bin("first"), 0xFFFF00FFu));
  ASSERT_EQ(system(("cp '" + kPinnedExe + "' '" + Bin("myrrak-zoveve") + "'").c_str()), 0);

  const std::string pack_line = "[hdpack] " + pkg + "/hdpack: ";
  ASSERT_EQ(Run("ZORVANE_HDPACK=first", "both.ppm"), 0) << out;
  EXPECT_EQ(out.find("mods:"), std::string::npos) << out;
  const size_t first = out.find("[hdpack] first: 3 tiles\n"), package = out.find(pack_line + "0 tiles\n");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(package, std::string::npos) << "every tile was defined first by the HDPACK folder\n" << out;
  EXPECT_LT(first, package);
  Ppm both = Shot("both.ppm");
  ASSERT_EQ(both.w, 1024);
  Painted p = CountPainted(both, plain, 0xFF00FFu);
  EXPECT_EQ(p.painted, 16 * 8 * 4 * 50) << "the HDPACK folder's magenta";
  EXPECT_EQ(p.elsewhere, 0);

  ASSERT_EQ(Run("", "package.ppm"), 0) << out;
  EXPECT_NE(out.find(pack_line + "3 tiles\n"), std::string::npos) << out;
  Ppm alone = Shot("package.ppm");
  ASSERT_EQ(alone.w, 1024);
  p = CountPainted(alone, plain, 0x00FF00u);
  EXPECT_EQ(p.painted, 16 * 8 * 4 * 50) << "the package's green";
  EXPECT_EQ(p.elsewhere, 0);
}

// A sheet drawn at scale 4: tile 1's cell is a checkerboard of single
// texels, finer than the 1x pixel, and an emissive map lights that cell
// green. The screenshot shows the checkerboard in each of tile 1's pixels;
// with the map, the glow's light spreads around the tile and nowhere
// else, in green only.
TEST_F(HdPackE2e, AFourTimesSheetShowsItsDetailAndItsEmissiveMapGlows) {
  Ppm plain = DumpPlain();
  int w = 0, h = 0;
  std::vector<uint32_t> sheet;
  ASSERT_TRUE(ReadPngArgb(Bin("d/tiles_000.png"), &w, &h, &sheet));
  std::vector<uint32_t> big((size_t)16 * w * h), light((size_t)16 * w * h, 0);
  for (int y = 0; y < 4 * h; y++)
    for (int x = 0; x < 4 * w; x++) big[(size_t)y * 4 * w + x] = sheet[(size_t)(y / 4) * w + x / 4];
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      big[(size_t)y * 4 * w + x] = (x + y) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
      light[(size_t)y * 4 * w + x] = 0xFF00FF00u;
    }
  }
  std::string text = ReadText(Bin("d/hdpack.txt"));
  text.replace(text.find("scale 1"), 7, "scale 4");
  std::string lit = text;
  lit.replace(lit.find("image tiles_000.png\n"), 20, "image tiles_000.png\nemissive light.png\n");
  // At threshold 1 nothing but an emissive map glows.
  Pack("noem", text + "fx bloom 1\nfx bloom_threshold 1\n");
  Pack("em", lit + "fx bloom 1\nfx bloom_threshold 1\n");
  ASSERT_TRUE(WriteArgbPng(Bin("noem/tiles_000.png"), 4 * w, 4 * h, big));
  ASSERT_EQ(system(("cp '" + Bin("noem/tiles_000.png") + "' '" + Bin("em/") + "'").c_str()), 0);
  ASSERT_TRUE(WriteArgbPng(Bin("em/light.png"), 4 * w, 4 * h, light));

  ASSERT_EQ(Run("ZORVANE_HDPACK=noem", "noem.ppm"), 0) << out;
  Ppm hd = Shot("noem.ppm");
  ASSERT_EQ(hd.w, 1024);
  const uint32_t backdrop = plain.At(0, 0);
  int tile_pixels = 0, wrong = 0;
  for (int py = kBlockY0; py < kBlockY1; py++) {
    for (int px = kBlockX0; px < kBlockX1; px++) {
      if (plain.At(px, py) == backdrop) continue;
      tile_pixels++;
      for (int y = 4 * py; y < 4 * py + 4; y++)
        for (int x = 4 * px; x < 4 * px + 4; x++) wrong += hd.At(x, y) != ((x + y) & 1 ? 0xFFFFFFu : 0u);
    }
  }
  EXPECT_EQ(tile_pixels, 8 * 4 * 50);
  EXPECT_EQ(wrong, 0);

  const Ppm &dark = hd;
  ASSERT_EQ(Run("ZORVANE_HDPACK=em", "em.ppm"), 0) << out;
  Ppm glow = Shot("em.ppm");
  ASSERT_EQ(dark.w, 1024);
  ASSERT_EQ(glow.w, 1024);
  int greener = 0, greener_far = 0, other_channels = 0, darker = 0;
  for (int y = 0; y < 896; y++) {
    for (int x = 0; x < 1024; x++) {
      const uint32_t a = dark.At(x, y), b = glow.At(x, y);
      other_channels += (a & 0xFF00FFu) != (b & 0xFF00FFu);
      darker += ((b >> 8) & 0xFF) < ((a >> 8) & 0xFF);
      if (((b >> 8) & 0xFF) > ((a >> 8) & 0xFF)) {
        greener++;
        // Tile 1 in palette 0 covers picture columns 32-95, rows 31-62.
        greener_far += x < 4 * kBlockX0 - 64 || x >= 4 * kBlockX1 + 64 || y < 4 * kBlockY0 - 64 ||
                       y >= 4 * kBlockY1 + 64;
      }
    }
  }
  EXPECT_GT(greener, 16 * 8 * 4 * 50) << "the tile and its surroundings";
  EXPECT_EQ(greener_far, 0);
  EXPECT_EQ(other_channels, 0);
  EXPECT_EQ(darker, 0);
}

// A pack of fx lines only: each effect on the screenshot of the plain run.
TEST_F(HdPackE2e, FxLinesGradeThePresentedPicture) {
  ASSERT_EQ(Run("", "plain.ppm"), 0) << out;
  Ppm plain = Shot("plain.ppm");
  Pack("grey", "fx saturation 0\n");
  Pack("vig", "fx vignette 1\n");
  Pack("tilt", "fx tiltshift 1\n");
  Pack("none", "# nothing\n");

  // Effects are applied to the four-times picture.
  const Ppm big = FourTimes(plain);
  ASSERT_EQ(Run("ZORVANE_HDPACK=grey", "grey.ppm"), 0) << out;
  EXPECT_TRUE(Has("[hdpack] grey: 0 tiles")) << out;
  Ppm grey = Shot("grey.ppm");
  ASSERT_EQ(grey.w, big.w);
  ASSERT_EQ(grey.h, big.h);
  int wrong = 0;
  for (int y = 0; y < big.h; y++) {
    for (int x = 0; x < big.w; x++) {
      uint32_t p = big.At(x, y);
      uint32_t L = (54 * (p >> 16) + 183 * ((p >> 8) & 0xFF) + 19 * (p & 0xFF)) >> 8;
      wrong += grey.At(x, y) != L * 0x010101u;
    }
  }
  EXPECT_EQ(wrong, 0);

  ASSERT_EQ(Run("ZORVANE_HDPACK=vig", "vig.ppm"), 0) << out;
  Ppm vig = Shot("vig.ppm");
  ASSERT_EQ(vig.w, big.w);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{1023, 0}, std::pair{0, 895}, std::pair{1023, 895}})
    EXPECT_EQ(vig.At(x, y), 0u) << x << "," << y;
  EXPECT_EQ(vig.At(512, 448), big.At(512, 448));

  ASSERT_EQ(Run("ZORVANE_HDPACK=tilt", "tilt.ppm"), 0) << out;
  Ppm tilt = Shot("tilt.ppm");
  ASSERT_EQ(tilt.w, big.w);
  int band_changed = 0, top_changed = 0;
  for (int y = 0; y < big.h; y++) {
    const bool band = std::abs((float)y / big.h - 0.55f) <= 0.18f;
    for (int x = 0; x < big.w; x++) {
      if (band) band_changed += tilt.At(x, y) != big.At(x, y);
      else if (y < 4 * kBlockY1) top_changed += tilt.At(x, y) != big.At(x, y);
    }
  }
  EXPECT_EQ(band_changed, 0);
  EXPECT_GT(top_changed, 16000) << "the tiles above the band are blurred";

  // Without tiles or effects the picture stays at 1x.
  ASSERT_EQ(Run("ZORVANE_HDPACK=none", "none.ppm"), 0) << out;
  EXPECT_EQ(Shot("none.ppm").rgb, plain.rgb);
}

}  // namespace
