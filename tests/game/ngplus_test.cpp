// New Game+ in process: the two prompts (their timing, texts and answers),
// the save file the first answer marks, the cells the second one writes,
// the harder damage and the completion percentage.
#include <cstring>

#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "host/host_paths.h"
#include "game_fixture.h"
#include "host/snes_host_services.h"

using namespace qovtest;

namespace {


struct NewGamePlus : ::testing::Test {
  World w;
  std::string out;
  void SetUp() override {
    qovsynth::Options o = qovsynth::DefaultOptions();
    // Only the hero in play: the tests set every other cell themselves.
    o.script = qovsynth::Script();
    o.script.Word(1, kQovInPlay, 1);
    w.Build(o);
    w.Package("qov.ngplus", {{"ngplus", "qov.ngplus", {}, {}}});
    Begin();
  }
  void Begin() {
    QovNgplusResetForTest();
    g_prompt = HostPrompt{};
    g_reset_request = false;
    SnesRa_SetBlocked(nullptr);
    out = w.Start();
    w.RunTo(3);
  }
  // One frame of the watcher alone (the machine stands still).
  void Tick(int n = 1) {
    for (int i = 0; i < n; i++) snes_mod_runtime_frame_tick_c();
  }
  std::string Answer(int yes) {
    EXPECT_TRUE(g_prompt.pending);
    testing::internal::CaptureStderr();
    if (g_prompt.pending && g_prompt.answered) {
      g_prompt.pending = 0;
      g_prompt.answered(yes);
    }
    return testing::internal::GetCapturedStderr();
  }
  uint8_t *File(int n) { return g_snes->cart->sram + 512 * (n + 1); }
  // HP after a loss from `from` to `to` seen by the watcher.
  uint16_t HpAfterLoss(uint16_t from, uint16_t to) {
    QovSetRam16(kQovHp, from);
    Tick();
    QovSetRam16(kQovHp, to);
    Tick();
    return QovRam16(kQovHp);
  }
  // The ending watched, then n frames of the final screen.
  void Ending(int n, uint16_t buttons) {
    QovSetRam16(kQovGameMode, 0xE5);
    Tick();
    QovSetRam16(kQovGameMode, 0xF0);
    QovSetRam16(0x0660, buttons);
    Tick(n);
  }
};

TEST_F(NewGamePlus, FinishedPromptComesAfter301FramesWithAButtonAnd3601Without) {
  struct Case {
    uint16_t buttons;
    int frames;
  } cases[] = {{0x0080, 301}, {0x1000, 301}, {0x0000, 3601}, {0x0F0F, 3601}};  // $0F0F: no button of $F0F0
  for (const Case &c : cases) {
    SCOPED_TRACE(c.buttons);
    Begin();
    Ending(c.frames - 1, c.buttons);
    EXPECT_FALSE(g_prompt.pending);
    Tick();
    ASSERT_TRUE(g_prompt.pending);
    EXPECT_STREQ(g_prompt.question, "GAME COMPLETE!\nSAVE THE FILE\nAS FINISHED?");
    EXPECT_STREQ(g_prompt.yes, "YES, SAVE");
    EXPECT_STREQ(g_prompt.no, "NO");
    // Asked once: a later frame on the final screen asks nothing more.
    g_prompt.pending = 0;
    Tick(10);
    EXPECT_FALSE(g_prompt.pending);
  }
}

TEST_F(NewGamePlus, FinalScreenWithoutTheEndingAsksNothing) {
  QovSetRam16(kQovGameMode, 0xF0);
  QovSetRam16(0x0660, 0x0080);
  Tick(4000);
  EXPECT_FALSE(g_prompt.pending);
}

TEST_F(NewGamePlus, YesMarksTheSaveFileAndResets) {
  for (int f = 0; f < 3; f++) {
    for (int i = 0; i < 512; i++) File(f)[i] = (uint8_t)(i * 7 + f);
    SealFile(File(f));
  }
  std::vector<uint8_t> before(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize);
  QovSetRam16(0x0D8C, 1);
  QovSetRam8(0x0B54, 0x01);
  Ending(301, 0x0080);
  std::string said = Answer(1);
  EXPECT_EQ(said, "[ngplus] save file 2 marked as finished\n");
  EXPECT_EQ(QovRam8(0x0B54), 0x81);
  EXPECT_TRUE(g_reset_request);
  uint8_t *f = File(1);
  EXPECT_EQ(f[0x154], (uint8_t)(before[1024 + 0x154] | 0x80));
  auto [sum, x] = FileSums(f);
  EXPECT_EQ(f[0x1FC] | f[0x1FD] << 8, sum);
  EXPECT_EQ(f[0x1FE] | f[0x1FF] << 8, x);
  // Nothing else of battery RAM changed.
  for (size_t i = 0; i < before.size(); i++)
    if (i != 1024 + 0x154 && (i < 1024 + 0x1FC || i > 1024 + 0x1FF)) {
      ASSERT_EQ(g_snes->cart->sram[i], before[i]) << i;
    }
}

// A file whose stored checksum is already wrong is not sealed into a good
// one: battery RAM stays as it is and the player is told.
TEST_F(NewGamePlus, DamagedFileIsLeftUnchanged) {
  struct Case {
    const char *what;
    int byte;  // flipped after sealing
  } cases[] = {{"a data byte", 0x10}, {"the finished byte", 0x154}, {"the stored sum", 0x1FC}, {"the stored xor", 0x1FF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    for (int i = 0; i < 512; i++) File(1)[i] = (uint8_t)(i * 5 + 3);
    SealFile(File(1));
    File(1)[c.byte] ^= 0x01;
    std::vector<uint8_t> before(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize);
    QovSetRam16(0x0D8C, 1);
    Ending(301, 0x0080);
    EXPECT_EQ(Answer(1), "[ngplus] save file 2 is damaged (its checksum is wrong): it is not marked and left unchanged\n");
    EXPECT_TRUE(g_reset_request);
    EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize), before);
  }
}

TEST_F(NewGamePlus, NoLeavesTheFileAndStillResets) {
  std::vector<uint8_t> before(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize);
  Ending(301, 0x0080);
  EXPECT_EQ(Answer(0), "");
  EXPECT_TRUE(g_reset_request);
  EXPECT_EQ(QovRam8(0x0B54) & 0x80, 0);
  EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sramSize), before);
}

TEST_F(NewGamePlus, FileIndexOutOfRangeOrBatteryRamTooSmallWritesNoFile) {
  struct Case {
    uint16_t index;
    uint32_t sram;  // the battery RAM size the cartridge reports
  } cases[] = {{3, 0}, {0xFFFF, 0}, {1, 1535}, {2, 2047}, {0, 1023}};
  uint32_t full = g_snes->cart->sramSize;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    Begin();
    std::vector<uint8_t> before(g_snes->cart->sram, g_snes->cart->sram + full);
    QovSetRam16(0x0D8C, c.index);
    Ending(301, 0x0080);
    if (c.sram) g_snes->cart->sramSize = c.sram;
    std::string said = Answer(1);
    g_snes->cart->sramSize = full;
    EXPECT_EQ(said, "");
    EXPECT_EQ(QovRam8(0x0B54) & 0x80, 0x80);  // the running game still knows
    EXPECT_TRUE(g_reset_request);
    EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->sram, g_snes->cart->sram + full), before);
  }
  // The smallest battery RAM that holds file 2 is written.
  Begin();
  QovSetRam16(0x0D8C, 1);
  Ending(301, 0x0080);
  g_snes->cart->sramSize = 1536;
  SealFile(File(1));
  EXPECT_EQ(Answer(1), "[ngplus] save file 2 marked as finished\n");
  g_snes->cart->sramSize = full;
}

TEST_F(NewGamePlus, FinishedFileOnTheFileScreenStartsNewGamePlus) {
  // A file in the middle of the game.
  for (uint32_t a = 0x0A00; a < 0x0B54; a++) QovSetRam8(a, (uint8_t)(a | 1));
  QovSetRam16(0x0AB2, 0x1234);
  QovSetRam16(kQovHeroState, 0xFFFF);
  QovSetRam16(0x0ACE, 77);
  QovSetRam8(0x0B54, 0x80);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick();
  ASSERT_TRUE(g_prompt.pending);
  EXPECT_STREQ(g_prompt.question, "FINISHED FILE.\nSTART NEW GAME+?\n(HARDER)");
  EXPECT_STREQ(g_prompt.yes, "YES, NEW GAME+");
  EXPECT_STREQ(g_prompt.no, "NO, CONTINUE");
  EXPECT_EQ(Answer(1), "[ngplus] New Game Plus #1\n");
  EXPECT_FALSE(g_reset_request);
  EXPECT_EQ(BlockedReason(), "New Game+ changes the save");
  EXPECT_EQ(QovRam16(0x0AAC), 0x1234);
  auto zero = [](uint32_t a, uint32_t b) {
    for (uint32_t i = a; i <= b; i++) EXPECT_EQ(QovRam8(i), 0) << std::hex << i;
  };
  zero(0x0A00, 0x0A5F);
  zero(0x0A80, 0x0AA1);
  zero(0x0AB4, 0x0AC3);
  zero(0x0AD4, 0x0AD5);
  zero(0x0AC6, 0x0AC7);
  zero(0x0B28, 0x0B33);
  EXPECT_EQ(QovRam16(0x0AC4), 0xFFFF);
  EXPECT_EQ(QovRam8(0x0B54), 0x01);
  EXPECT_EQ(QovRam16(0x0642), 8);
  EXPECT_EQ(QovRam16(0x064C), 0x0050);
  EXPECT_EQ(QovRam16(0x064E), 0x00A0);
  EXPECT_EQ(QovRam16(0x0650), 0);
  EXPECT_EQ(QovRam16(0x0652), 0x1200);
  EXPECT_EQ(QovRam16(kQovHeroState), 0xD7FF);
  // The hero's numbers and the flags between the cleared ranges stay.
  EXPECT_EQ(QovRam16(0x0ACE), 77);
  EXPECT_EQ(QovRam8(0x0A60), (uint8_t)(0x0A60 | 1));
  EXPECT_EQ(QovRam8(0x0AA2), (uint8_t)(0x0AA2 | 1));
  EXPECT_EQ(QovRam8(0x0B34), (uint8_t)(0x0B34 | 1));
}

TEST_F(NewGamePlus, FileScreenPromptIsAskedOncePerVisit) {
  QovSetRam8(0x0B54, 0x85);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick();
  ASSERT_TRUE(g_prompt.pending);
  EXPECT_EQ(Answer(0), "");
  EXPECT_EQ(QovRam8(0x0B54), 0x85);  // no changes nothing
  Tick(20);
  EXPECT_FALSE(g_prompt.pending);
  // Leaving the file screen and coming back asks again; $0642 = 0 does not.
  QovSetRam16(kQovGameMode, 0x00);
  Tick();
  QovSetRam16(kQovGameMode, 0xFA);
  QovSetRam16(0x0642, 0);
  Tick();
  EXPECT_FALSE(g_prompt.pending);
  QovSetRam16(0x0642, 3);
  Tick();
  ASSERT_TRUE(g_prompt.pending);
  EXPECT_EQ(Answer(1), "[ngplus] New Game Plus #6\n");
  // An unfinished file is never asked.
  Begin();
  QovSetRam8(0x0B54, 0x05);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick(5);
  EXPECT_FALSE(g_prompt.pending);
}

TEST_F(NewGamePlus, CountOf127WrapsToZero) {
  QovSetRam8(0x0B54, 0xFF);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick();
  EXPECT_EQ(Answer(1), "[ngplus] New Game Plus #0\n");
  EXPECT_EQ(QovRam8(0x0B54), 0x00);
  // No harder damage any more.
  QovSetRam16(kQovGameMode, 0);
  EXPECT_EQ(HpAfterLoss(50, 40), 40);
}

struct Damage {
  const char *name;
  uint8_t ngp;
  uint16_t from, to, after;
  uint16_t in_play;
};

struct HarderDamage : NewGamePlus, ::testing::WithParamInterface<Damage> {};

TEST_P(HarderDamage, LossIsMultiplied) {
  const Damage &d = GetParam();
  QovSetRam8(0x0B54, d.ngp);
  QovSetRam16(kQovInPlay, d.in_play);
  EXPECT_EQ(HpAfterLoss(d.from, d.to), d.after);
  // The next frame measures from the value written.
  Tick();
  EXPECT_EQ(QovRam16(kQovHp), d.after);
}

INSTANTIATE_TEST_SUITE_P(
    NewGamePlus, HarderDamage,
    ::testing::Values(Damage{"no_new_game_plus", 0x00, 100, 90, 90, 1}, Damage{"finished_only", 0x80, 100, 90, 90, 1},
                      Damage{"first_run_doubles", 0x01, 100, 90, 80, 1},
                      Damage{"first_run_finished_doubles", 0x81, 100, 90, 80, 1},
                      Damage{"second_run_triples", 0x02, 100, 90, 70, 1},
                      Damage{"later_run_triples", 0x7F, 100, 97, 91, 1},
                      Damage{"loss_beyond_hp_gives_zero", 0x01, 100, 40, 0, 1},
                      Damage{"exact_loss_gives_zero", 0x02, 30, 10, 0, 1},
                      Damage{"zero_hp_untouched", 0x02, 100, 0, 0, 1}, Damage{"gain_untouched", 0x02, 50, 60, 60, 1},
                      Damage{"out_of_play_untouched", 0x02, 100, 90, 90, 0}),
    [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

TEST_F(NewGamePlus, CompletionPercent) {
  // Not in play.
  QovSetRam16(kQovInPlay, 0);
  EXPECT_EQ(QovCompletionPercent(), -1);
  QovSetRam16(kQovInPlay, 1);
  for (int i = 0; i < 32; i++) QovSetRam8(0x0A60 + i, 0);
  for (int i = 0; i < 16; i++) QovSetRam8(0x0AB4 + i, 0);
  QovSetRam16(0x0AB0, 0);
  QovSetRam8(0x0B56, 0);
  QovSetRam8(0x0B54, 0);
  EXPECT_EQ(QovCompletionPercent(), 0);
  // Half the planted flags (every second one).
  for (int k = 0; k < qovsynth::kStoryFlagCount; k += 2) {
    int j = 3 * k;
    QovSetRam8(0x0A60 + j / 8, QovRam8(0x0A60 + j / 8) | 1 << (j & 7));
  }
  EXPECT_EQ(QovCompletionPercent(), 20);
  // A bit of no flag counts nothing.
  QovSetRam8(0x0A60 + 1 / 8, QovRam8(0x0A60) | 2);
  EXPECT_EQ(QovCompletionPercent(), 20);
  // Ambriths: BCD 25, two slots with item 1, 3 hidden: 30 of 50 -> 24.
  QovSetRam16(0x0AB0, 0x0025);
  QovSetRam8(0x0AB4 + 4, 1);
  QovSetRam8(0x0AB4 + 9, 1);
  QovSetRam8(0x0B56, 3);
  EXPECT_EQ(QovCompletionPercent(), 20 + 24);
  // Every flag and 50 Ambriths (more count as 50): 80, then 100 after New Game+.
  for (int k = 0; k < qovsynth::kStoryFlagCount; k++) {
    int j = 3 * k;
    QovSetRam8(0x0A60 + j / 8, QovRam8(0x0A60 + j / 8) | 1 << (j & 7));
  }
  QovSetRam16(0x0AB0, 0x0049);
  EXPECT_EQ(QovCompletionPercent(), 80);
  QovSetRam8(0x0B54, 0x80);
  EXPECT_EQ(QovCompletionPercent(), 100);
  QovSetRam8(0x0B54, 0x01);
  EXPECT_EQ(QovCompletionPercent(), 100);
  QovSetRam16(0x0AB0, 0x0010);
  QovSetRam8(0x0AB4 + 4, 0);
  QovSetRam8(0x0AB4 + 9, 0);
  QovSetRam8(0x0B56, 0);
  EXPECT_EQ(QovCompletionPercent(), 8 + 40 + 20);
}

TEST_F(NewGamePlus, WithoutStoryFlagsTheFlagShareIsWhole) {
  for (int j = 0; j < 256; j++) w.image[qovsynth::kStoryFlags + j] = 0;
  w.Reimage();
  w.Package("qov.ngplus", {{"ngplus", "qov.ngplus", {}, {}}});
  Begin();
  QovSetRam16(0x0AB0, 0);
  for (int i = 0; i < 16; i++) QovSetRam8(0x0AB4 + i, 0);
  QovSetRam8(0x0B56, 0);
  QovSetRam8(0x0B54, 0);
  EXPECT_EQ(QovCompletionPercent(), 40);
  QovSetRam8(0x0B54, 2);
  EXPECT_EQ(QovCompletionPercent(), 60);
}

TEST_F(NewGamePlus, RandomizerSeedKeepsItOff) {
  w.Package("qov.randomizer", {{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}}});
  Begin();
  QovSetRam8(0x0B54, 0x81);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick();
  EXPECT_FALSE(g_prompt.pending);
  QovSetRam16(kQovGameMode, 0);
  EXPECT_EQ(HpAfterLoss(50, 40), 40);
  Ending(4000, 0x80);
  EXPECT_FALSE(g_prompt.pending);
}

// The prompts in Spanish while the language is "es" (a Spanish language
// ROM beside the program, applied between frames).
TEST_F(NewGamePlus, PromptsAreSpanishWhileTheLanguageIsEs) {
  SwitchToSpanish(w.dir / "bin", w.program);
  Ending(301, 0x0080);
  ASSERT_TRUE(g_prompt.pending);
  EXPECT_STREQ(g_prompt.question, "\xC2\xA1JUEGO COMPLETADO!\n\xC2\xBFGUARDAR LA PARTIDA\nCOMO COMPLETADA?");
  EXPECT_STREQ(g_prompt.yes, "S\xC3\x8D, GUARDAR");
  EXPECT_STREQ(g_prompt.no, "NO");
  g_prompt.pending = 0;
  QovSetRam8(0x0B54, 0x80);
  QovSetRam16(0x0642, 1);
  QovSetRam16(kQovGameMode, 0xFA);
  Tick();
  ASSERT_TRUE(g_prompt.pending);
  EXPECT_STREQ(g_prompt.question, "PARTIDA COMPLETADA.\n\xC2\xBF" "EMPEZAR NEW GAME+?\n(M\xC3\x81S DIFICULTAD)");
  EXPECT_STREQ(g_prompt.yes, "S\xC3\x8D, NEW GAME+");
  EXPECT_STREQ(g_prompt.no, "NO, CONTINUAR");
  QovI18nResetForTest();
  g_exe_path_override[0] = 0;
}

}  // namespace
