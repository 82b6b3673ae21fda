// The game's settings section in process: its rows in order, the MSU-1
// row only with MSU-1 support, the Spanish texts while the language is
// "es", the language row's steps over missing languages, and each change
// kept in state.toml (and language.txt).
#include <cstdlib>

#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "game/qov_settings.h"
#include "game_fixture.h"
#include "host/host_paths.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_settings_menu.h"
#include "machine/msu1.h"

using namespace qovtest;

namespace {

// Runs the settings rows against a World whose program folder is a scratch "bin" directory, so
// that language ROMs, language.txt and state.toml all belong to one test. The tests put their
// files in place, call w.Start(), then QovSettingsInstall(), and work through the callbacks of the
// rows. What a row stores is read back from disk, while a language change also needs Apply()
// before the game uses it.
struct Section : ::testing::Test {
  World w;
  fs::path exe = w.dir / "bin";
  void SetUp() override {
    // Values inherited from the shell could otherwise steer the language code under test.
    for (const char *v : {"QOV_LANG", "QOV_LANG_TEST", "QOV_LANG_ROMS"}) unsetenv(v);
    fs::create_directories(exe);
    zorvane_set_exe_path((exe / "myrrak-zoveve").c_str());
    // The language and settings state is global to the process, so what an earlier test left has
    // to be dropped before this one starts.
    QovI18nResetForTest();
    QovSettingsResetForTest();
    qovsynth::Options o = qovsynth::DefaultOptions();
    // A language switch waits while a text box is open. With this write at 12, a test that has run
    // to 14 is past the box.
    o.script.Byte(12, kQovTextBits, 0x00);  // the text box closes
    w.Build(o);
    WriteFile(exe / "i18n" / "structure.txt", qovsynth::StructureFile(qovsynth::DefaultText(0)));
    ChoicePackages(w.root, w.sha);
    w.Package("qov.cheats", {{"infinite_hp", "qov.cheat.hp", {}, {}, false}, {"dp", "qov.cheat.dp", {}, {}, false},
                             {"stats", "qov.cheat.stats", {}, {}, false}});
    w.Package("qov.languages", {{"language", "qov.i18n", {{"code", "es"}}, {}, false}});
    snes_settings_menu_clear();
    SnesRa_SetBlocked(nullptr);
  }
  // The menu rows, the translator and the program path are globals that outlive the fixture; left
  // alone, the next test in the process would see this test's rows, texts and folder.
  void TearDown() override {
    snes_settings_menu_clear();
    snes_ui_set_translator(nullptr);
    QovI18nResetForTest();
    g_exe_path_override[0] = 0;
  }
  // Puts a Spanish ROM where the language row looks for it, which makes ESPAÑOL a choice that can
  // be reached. The callers do this before w.Start().
  void Spanish() {
    qovsynth::Options o = qovsynth::DefaultOptions();
    o.language = 1;
    WriteBytes(exe / "languages" / "es.sfc", qovsynth::BuildImage(w.program, o));
  }
  // Finds a row by its exact English label, which stays the key even while the texts are shown in
  // Spanish. A missing label fails the test and yields a zeroed item: its fields can be read, but
  // its callbacks are null and must not be called.
  const SettingsMenuItem *Row(const char *label) {
    for (int i = 0; i < snes_settings_menu_count(); i++) {
      const SettingsMenuItem *it = snes_settings_menu_item(i);
      if (it && it->label && !strcmp(it->label, label)) return it;
    }
    ADD_FAILURE() << "no row " << label;
    static SettingsMenuItem none{};
    return &none;
  }
  std::string State() { return ReadText(w.root / "state.toml"); }
  // The [[feature]] block of a feature in state.toml.
  std::string Block(const std::string &pkg, const std::string &feat) {
    std::string s = State();
    // The match relies on the id line following the package_id line directly, since the same
    // feature id may occur under another package.
    size_t at = s.find("package_id = \"" + pkg + "\"\nid = \"" + feat + "\"");
    // An empty result also makes a search for "enabled = true" fail, so a check that a feature is
    // not enabled passes for a missing block as well.
    if (at == std::string::npos) return "";
    // The block ends where the next "[[" table header begins, or at the end of the file for the
    // last one.
    size_t end = s.find("[[", at);
    return s.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // Choosing a language only records the request; QovI18nFrame() carries it out. The captured
  // stderr is thrown away to keep the switch's messages out of the test output.
  void Apply() {  // the switch waits for the next frame without a text box
    testing::internal::CaptureStderr();
    w.Frame();
    QovI18nFrame();
    testing::internal::GetCapturedStderr();
  }
};

TEST_F(Section, RowsInOrderWithTheMsuRowOnlyWithMsuSupport) {
  w.Start();
  ASSERT_EQ(msu1_available(), 1);
  QovSettingsInstall();
  struct Want {
    uint32_t kind;
    const char *label;
    int count;
  };
  // By their use in these tests, kind 0 is a heading, 1 a text made by format, 2 an on/off row, 3
  // a list of count choices and 5 an action. HD SCALING has three choices because off comes before
  // sharp and smooth; the text row likewise has off before its three speeds.
  std::vector<Want> want = {{0, "QUILLANE OF VORN", 0},     {1, "GAME COMPLETED", 0},
                            {3, "HD SCALING", 3},           {3, "LANGUAGE", 4},
                            {3, "HOLD TO ADVANCE TEXT", 4}, {2, "MSU-1 SOUNDTRACK", 0},
                            {0, "CHEATS (ACHIEVEMENTS OFF)", 0}, {2, "INFINITE HP", 0},
                            {2, "DP 99", 0},                {2, "STATS BOOST", 0},
                            {5, "ALL 50 AMBRITHS", 0}};
  // This has to stop the test on a mismatch, since the loop below reads through the item pointer
  // for every wanted index.
  ASSERT_EQ(snes_settings_menu_count(), (int)want.size());
  for (size_t i = 0; i < want.size(); i++) {
    const SettingsMenuItem *it = snes_settings_menu_item((int)i);
    EXPECT_EQ(it->kind, want[i].kind) << i;
    EXPECT_STREQ(it->label, want[i].label);
    EXPECT_EQ(it->count, want[i].count) << want[i].label;
  }
  EXPECT_EQ(Row("MSU-1 SOUNDTRACK")->next_launch, 1);
  EXPECT_EQ(Row("ALL 50 AMBRITHS")->confirm, 1);
  EXPECT_STREQ(Row("LANGUAGE")->choices[1], "ESPA\xC3\x91OL");
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // split, the A of AIS would become part of \x87.
  EXPECT_STREQ(Row("LANGUAGE")->choices[2], "FRAN\xC3\x87" "AIS");
  // The cheat rows carry their index.
  EXPECT_EQ((intptr_t)Row("DP 99")->ctx, 1);
  EXPECT_EQ((intptr_t)Row("STATS BOOST")->ctx, 2);
  // Without MSU-1 support the row is left out (in a child: the machine's
  // MSU-1 stays unavailable for the process).
  int n = (int)want.size();
  // The child clears the rows of the first install so that they are not counted again. It exits
  // with 0 only if 10 of the 11 rows are left and none of them is the MSU-1 row.
  EXPECT_EXIT(
      {
        snes_settings_menu_clear();
        msu1_set_unavailable();
        QovSettingsInstall();
        bool msu = false;
        for (int i = 0; i < snes_settings_menu_count(); i++)
          msu = msu || !strcmp(snes_settings_menu_item(i)->label, "MSU-1 SOUNDTRACK");
        exit(snes_settings_menu_count() == n - 1 && !msu ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Section, TextsAreSpanishOnlyWhileTheLanguageIsEs) {
  Spanish();
  w.Start();
  w.RunTo(14);  // in play, the text box closed
  QovSettingsInstall();
  EXPECT_STREQ(snes_ui_tr("HD SCALING"), "HD SCALING");
  // A result of 1 means that the request was accepted; the language itself changes in Apply().
  ASSERT_EQ(QovI18nSetLanguage("es"), 1);
  Apply();
  ASSERT_STREQ(QovI18nLanguage(), "es");
  EXPECT_STREQ(snes_ui_tr("HD SCALING"), "ESCALADO HD");
  EXPECT_STREQ(snes_ui_tr("ON"), "S\xC3\x8D");
  EXPECT_STREQ(snes_ui_tr("GAME COMPLETED"), "JUEGO COMPLETADO");
  EXPECT_STREQ(snes_ui_tr("COMPANION SCREEN"), "PANTALLA COMPA\xC3\x91" "ERA");
  EXPECT_STREQ(snes_ui_tr("Hd scaling"), "Hd scaling");  // exact matches only
  // The completion row's text.
  char b[16];
  Row("GAME COMPLETED")->format(nullptr, 0, b, sizeof b);
  EXPECT_STREQ(b, (std::to_string(QovCompletionPercent()) + "%").c_str());
  // With no game in play there is no percentage to show, so the row falls back to a dash.
  QovSetRam16(kQovInPlay, 0);
  Row("GAME COMPLETED")->format(nullptr, 0, b, sizeof b);
  EXPECT_STREQ(b, "-");
}

TEST_F(Section, FrenchKeepsEnglish) {
  qovsynth::Options o = qovsynth::DefaultOptions();
  // Language 2 builds the French ROM. The game does switch to "fr", but the menu has translations
  // for "es" alone, so its texts stay English.
  o.language = 2;
  WriteBytes(exe / "languages" / "fr.sfc", qovsynth::BuildImage(w.program, o));
  w.Start();
  QovSettingsInstall();
  ASSERT_EQ(QovI18nSetLanguage("fr"), 1);
  Apply();
  ASSERT_STREQ(QovI18nLanguage(), "fr");
  EXPECT_STREQ(snes_ui_tr("HD SCALING"), "HD SCALING");
  EXPECT_STREQ(snes_ui_tr("SETTINGS"), "SETTINGS");
}

TEST_F(Section, LanguageStepsOverMissingLanguagesAndIsKeptInBothPlaces) {
  Spanish();
  w.Start();
  QovSettingsInstall();
  const SettingsMenuItem *lang = Row("LANGUAGE");
  // The value is an index into the choices: 0 ENGLISH, 1 ESPAÑOL, 2 FRANÇAIS, 3 DEUTSCH.
  EXPECT_EQ(lang->get(lang->ctx), 0);
  lang->set(lang->ctx, 1);  // right from ENGLISH
  EXPECT_EQ(lang->get(lang->ctx), 1);
  // Both files are written as soon as the row is set, before Apply() switches the running game.
  EXPECT_EQ(ReadText(exe / "language.txt"), "es\n");
  EXPECT_NE(Block("qov.languages", "language").find("enabled = true"), std::string::npos) << State();
  EXPECT_NE(Block("qov.languages", "language").find("code = \"es\""), std::string::npos) << State();
  Apply();
  EXPECT_STREQ(QovI18nLanguage(), "es");
  // The row takes the direction from the old and new index and keeps stepping that way: 2 and 3
  // have no ROM, so it wraps round to 0.
  lang->set(lang->ctx, 2);  // right again: FRANÇAIS and DEUTSCH are missing
  EXPECT_EQ(lang->get(lang->ctx), 0);
  EXPECT_EQ(ReadText(exe / "language.txt"), "original\n");
  // The original language is stored by disabling the feature, while language.txt spells it out as
  // "original".
  EXPECT_NE(Block("qov.languages", "language").find("enabled = false"), std::string::npos) << State();
  Apply();
  EXPECT_STREQ(QovI18nLanguage(), "original");
  lang->set(lang->ctx, 3);  // left from ENGLISH wraps to DEUTSCH, then steps left to ESPAÑOL
  EXPECT_EQ(lang->get(lang->ctx), 1);
  EXPECT_EQ(ReadText(exe / "language.txt"), "es\n");
}

TEST_F(Section, LanguageRowRefusesWhileASeedIsActive) {
  Spanish();
  w.Package("qov.randomizer", {{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}}});
  w.Start();
  QovSettingsInstall();
  const SettingsMenuItem *lang = Row("LANGUAGE");
  // The Spanish ROM is in place, so only the randomizer can be the reason for the refusal. The
  // feature being on is enough, as no seed was chosen, and nothing may be written either.
  lang->set(lang->ctx, 1);
  EXPECT_EQ(lang->get(lang->ctx), 0);
  EXPECT_FALSE(fs::exists(exe / "language.txt"));
}

TEST_F(Section, ChangesAreKeptInTheModState) {
  w.Start();
  QovSettingsInstall();
  const SettingsMenuItem *hd = Row("HD SCALING");
  hd->set(hd->ctx, 2);
  EXPECT_EQ(hd->get(hd->ctx), 2);
  EXPECT_NE(Block("qov.graphics", "hd").find("enabled = true"), std::string::npos) << State();
  EXPECT_NE(Block("qov.graphics", "hd").find("filter = \"smooth\""), std::string::npos) << State();
  hd->set(hd->ctx, 1);
  EXPECT_NE(Block("qov.graphics", "hd").find("filter = \"sharp\""), std::string::npos) << State();
  // Choice 0 turns the feature off rather than storing a third filter name.
  hd->set(hd->ctx, 0);
  EXPECT_NE(Block("qov.graphics", "hd").find("enabled = false"), std::string::npos) << State();
  const SettingsMenuItem *adv = Row("HOLD TO ADVANCE TEXT");
  struct {
    int choice;
    const char *speed;
  } speeds[] = {{1, "slow"}, {2, "normal"}, {3, "fast"}};
  for (auto &s : speeds) {
    adv->set(adv->ctx, s.choice);
    EXPECT_EQ(adv->get(adv->ctx), s.choice);
    EXPECT_NE(Block("qov.enhancements", "hold_advance").find(std::string("speed = \"") + s.speed + "\""),
              std::string::npos)
        << State();
  }
  adv->set(adv->ctx, 0);
  EXPECT_NE(Block("qov.enhancements", "hold_advance").find("enabled = false"), std::string::npos) << State();
  const SettingsMenuItem *msu = Row("MSU-1 SOUNDTRACK");
  EXPECT_EQ(msu->get(msu->ctx), 0);
  // An on/off row takes any non-zero value as on and reads back as 1, here from 5.
  msu->set(msu->ctx, 5);
  EXPECT_EQ(msu->get(msu->ctx), 1);
  EXPECT_NE(Block("qov.enhancements", "msu1").find("enabled = true"), std::string::npos) << State();
  const SettingsMenuItem *dp = Row("DP 99");
  EXPECT_EQ(BlockedReason(), "");
  dp->set(dp->ctx, 1);
  EXPECT_EQ(dp->get(dp->ctx), 1);
  EXPECT_EQ(BlockedReason(), "cheats are on");
  EXPECT_NE(Block("qov.cheats", "dp").find("enabled = true"), std::string::npos) << State();
  // Turning on one cheat must not carry over to its neighbours in the same package.
  EXPECT_EQ(Block("qov.cheats", "infinite_hp").find("enabled = true"), std::string::npos) << State();
}

TEST_F(Section, AllAmbrithsAddsTheMissingOnesOnlyInPlay) {
  w.Start();
  w.RunTo(5);
  QovSettingsInstall();
  const SettingsMenuItem *jewels = Row("ALL 50 AMBRITHS");
  // The title screen: nothing changes, achievements stay on.
  QovSetRam16(kQovInPlay, 0);
  // The count is in BCD: 0x47 stands for 47, with the tens in the high four bits.
  QovSetRam16(kQovAmbriths, 0x0047);
  // The snapshot is taken after the test's own writes, so any difference found later comes from
  // the action.
  std::vector<uint8_t> before(g_ram, g_ram + 0x2000);
  jewels->action(jewels->ctx, jewels);
  EXPECT_EQ(std::vector<uint8_t>(g_ram, g_ram + 0x2000), before);
  EXPECT_EQ(BlockedReason(), "");
  // In play with 47: three more, achievements off.
  QovSetRam16(kQovInPlay, 1);
  // One slot is taken and 15 are empty, which leaves room for the three that are missing.
  for (int i = 0; i < 16; i++) QovSetRam8(kQovInventory + i, i == 0 ? 3 : 0);
  jewels->action(jewels->ctx, jewels);
  EXPECT_EQ(BlockedReason(), "cheats are on");
  int ones = 0;
  for (int i = 0; i < 16; i++) ones += QovRam8(kQovInventory + i) == 1;
  // The total is taken over the BCD count, the slots that hold 1 and the byte at 0x0B56, so it
  // does not matter where the action puts the three: 4 * 10 + 7 = 47, and 47 + 3 = 50.
  EXPECT_EQ((QovRam8(kQovAmbriths) >> 4) * 10 + (QovRam8(kQovAmbriths) & 15) + ones + QovRam8(0x0B56), 50);
}

}  // namespace
