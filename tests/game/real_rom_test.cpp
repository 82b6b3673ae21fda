// Acceptance on the real game: the checks that depend on the game's own
// code and data, run on the file that QOV_REAL_ROM names, and only when its
// SHA-256 is the release build's ROM digest. Otherwise every case is
// skipped with the reason: the other tests use the synthetic image, whose
// layout follows what the features look for.
#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "game/qov_text_pack.h"
#include "game_fixture.h"
#include "host/host_paths.h"

using namespace qovtest;

namespace {

struct RealRom : ::testing::Test {
  World w;
  void SetUp() override {
    const char *path = getenv("QOV_REAL_ROM");
    const std::string release = ZORVANE_RELEASE_SHA256;
    if (!path || !*path) GTEST_SKIP() << "QOV_REAL_ROM names no file";
    if (release.size() != 64) GTEST_SKIP() << "this build has no release ROM digest (ZORVANE_ROM_SHA256)";
    std::vector<uint8_t> rom = test_read_file(path);
    if (rom.size() % 1024 == 512) rom.erase(rom.begin(), rom.begin() + 512);
    if (Sha256(rom) != release) GTEST_SKIP() << path << " is not the release ROM (SHA-256 differs)";
    w.image = rom;
    w.sha = release;
    WriteBytes(w.rom_path, rom);
  }
};

TEST_F(RealRom, CullPatchFindsTheGamesWordsAndRestoresThem) {
  w.Start();
  w.RunTo(10);
  EXPECT_EQ(QovCullRefused(), 0);
  EXPECT_EQ(QovCullMargin(), 43);
  w.ext = 0;
  w.Frame();
  w.Frame();
  EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), w.Rom()));
}

TEST_F(RealRom, Msu1RewritesTheSongsOfAFullPack) {
  unsetenv("ZORVANE_MSU1");
  fs::path pack = w.dir / "pack";
  for (int t = 1; t <= 26; t++) WriteTrack(pack / ("qov-" + std::to_string(t) + ".pcm"), 100.0 * t, 0.05, true);
  w.Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
  w.Choose("qov.music", "msu1", "pack", pack.string());
  std::string out = w.Start();
  unsetenv("ZORVANE_MSU1");
  int songs = 0, refs = 0;
  size_t at = out.find("[msu1] ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(sscanf(out.c_str() + at, "[msu1] %d songs on MSU-1 (%d references)", &songs, &refs), 2) << out;
  EXPECT_GT(songs, 10);
  EXPECT_GE(refs, songs);
}

TEST_F(RealRom, SlotPositionsLieOnThePicture) {
  for (int s = 0; s < 16; s++) {
    uint32_t off = 0x2EB86 + 4 * s;
    int x = w.image[off] | w.image[off + 1] << 8, y = w.image[off + 2] | w.image[off + 3] << 8;
    EXPECT_GE(x, 10) << s;
    EXPECT_LT(x + 13, 256) << s;
    EXPECT_GE(y, 13) << s;
    EXPECT_LT(y + 2, 224) << s;
  }
}

// The completion percentage counts the story flags of the ROM's table.
TEST_F(RealRom, StoryFlagTableHoldsFlags) {
  int flags = 0;
  for (uint32_t j = 0; j < 256; j++) flags += w.image[0x1AADE + j] != 0;
  EXPECT_GT(flags, 0);
  w.Package("qov.ngplus", {{"ngplus", "qov.ngplus", {}, {}}});
  w.Start();
  for (int i = 0; i < 10; i++) w.Frame();
  // The title screen: no hero in play yet.
  int p = QovCompletionPercent();
  EXPECT_LE(p, 100);
  EXPECT_GE(p, -1);
}

}  // namespace

// Language packs on the real game: QOV_REAL_EU_ROM names a European ROM
// and QOV_REAL_STRUCTURE the game's i18n/structure.txt; without all three
// files every case is skipped with the reason.
struct RealLanguage : RealRom {
  std::vector<uint8_t> eu;
  std::string structure;
  void SetUp() override {
    RealRom::SetUp();
    if (IsSkipped()) return;
    const char *e = getenv("QOV_REAL_EU_ROM"), *s = getenv("QOV_REAL_STRUCTURE");
    if (!e || !*e) GTEST_SKIP() << "QOV_REAL_EU_ROM names no European ROM";
    if (!s || !*s || !fs::exists(s)) GTEST_SKIP() << "QOV_REAL_STRUCTURE names no structure file";
    eu = test_read_file(e);
    if (eu.size() % 32768 == 512) eu.erase(eu.begin(), eu.begin() + 512);
    if (!QovTextRomLanguage(eu.data(), eu.size())) GTEST_SKIP() << e << " is not a European ROM of the game";
    structure = s;
  }
};

TEST_F(RealLanguage, PackTranslatesTheDialogueAndMovesTheFont) {
  LanguagePack *p = QovTextBuildPack(w.image.data(), w.image.size(), eu.data(), eu.size(), structure.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_GT(p->dialogue_records, 0);
  EXPECT_GT(p->dialogue_translated * 2, p->dialogue_records);  // most texts pair
  EXPECT_TRUE(p->own_font);
  EXPECT_LE(p->pages.size(), 15u);
  for (const PackPatch &pt : p->patches) EXPECT_LE(pt.pos + pt.bytes.size(), w.image.size());
  QovTextFreePack(p);
}

TEST_F(RealLanguage, SwitchAndBackLeaveTheRomAsItWas) {
  fs::path bin = w.dir / "bin";
  WriteBytes(bin / "languages" / "eu.sfc", eu);
  fs::create_directories(bin / "i18n");
  fs::copy_file(structure, bin / "i18n" / "structure.txt");
  zorvane_set_exe_path((bin / "myrrak-zoveve").c_str());
  QovI18nResetForTest();
  w.Start();
  w.RunTo(10);
  std::vector<uint8_t> before(w.Rom(), w.Rom() + g_snes->cart->romSize);
  const char *code = QovTextRomLanguage(eu.data(), eu.size());
  QovSetRam8(kQovTextBits, 0);
  QovI18nSetLanguage(code);
  QovI18nFrame();
  EXPECT_STREQ(QovI18nLanguage(), code);
  QovI18nSetLanguage("original");
  QovI18nFrame();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.Rom()));
  QovI18nResetForTest();
  g_exe_path_override[0] = 0;
}
