// The game card drawn headless: its three status lines, the browse button
// and the ROM a fake desktop dialog hands back.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_pages.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// Draws the game card headless and checks its text, its buttons and what they change in the model.
// SetUp builds a profile whose expected CRC-32 comes from the bytes in good, and each test then
// initialises the model with or without a ROM path. Frames go through body(), which hosts the
// panel in a fixed window, and the tests read the text back or click a label. PATH is narrowed to
// the scratch bin folder, so a desktop dialog is found there only if a test puts one in.
class GameCard : public LauncherScratch {
 public:
  void SetUp() override {
    // The base comes first because the lines below build paths from its work folder.
    LauncherScratch::SetUp();
    old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (work + "/bin").c_str(), 1);
    mkdir((work + "/bin").c_str(), 0755);
    unsetenv("ZOVEVE_UI_BUILTIN_FILE_PICKER");
    m = std::make_unique<LauncherModel>();
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    profile.region = "(USA)";
    good = test_pattern(0x8000, 9);
    profile.crc32 = nulvo_crc32_compute(good.data(), good.size());
    profile.crc32_check = 1;
    ui = std::make_unique<UiHarness>();
    // The picker state is global and outlives the fixture, so it is closed here and again in
    // TearDown.
    g_rom_picker.open = false;
  }
  void TearDown() override {
    ui.reset();
    setenv("PATH", old_path.c_str(), 1);
    g_rom_picker.open = false;
    LauncherScratch::TearDown();
  }
  // The closure holds only this and reads m and ui when a frame runs, so a ROM set between two
  // frames shows in the next one.
  std::function<void()> body() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 400));
      ImGui::Begin("host");
      panel_game_draw(m.get(), &ui->theme);
      ImGui::End();
    };
  }
  std::vector<uint8_t> good;
  std::string old_path;
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  std::unique_ptr<UiHarness> ui;
};

bool has(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

TEST_F(GameCard, NoRomShowsNoRomLoadedAndTheBrowseLabel) {
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  ui->frame(body());
  std::string text = ui->frame_text(body());
  EXPECT_TRUE(has(text, "No ROM loaded"));
  EXPECT_FALSE(has(text, "verified"));
  EXPECT_NE(ui->find("Browse For ROM"), nullptr);
}

TEST_F(GameCard, VerifiedAndNotRecognizedLines) {
  std::string rom = put("good.sfc", good);
  // Same length as good but another pattern seed (10, not 9), so the verdict has to come from the
  // checksum, not the size.
  std::string bad = put("bad.sfc", test_pattern(0x8000, 10));
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  ui->frame(body());
  std::string text = ui->frame_text(body());
  EXPECT_TRUE(has(text, "ROM verified"));
  EXPECT_FALSE(has(text, "ROM not recognized"));
  EXPECT_TRUE(has(text, "good.sfc"));
  EXPECT_TRUE(has(text, "(USA)"));
  launcher_model_set_rom(m.get(), bad.c_str());
  text = ui->frame_text(body());
  EXPECT_TRUE(has(text, "ROM not recognized"));
  EXPECT_TRUE(has(text, "bad.sfc"));
}

TEST_F(GameCard, BrowseThroughAFakeDialogShowsTheChosenFile) {
  std::string rom = put("my rom's \"name\".sfc", good);
  std::string fake = work + "/bin/zenity";
  // The path travels in PICK, which spares the script from quoting its space and both kinds of
  // quote.
  std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$PICK\"\n";
  chmod(fake.c_str(), 0755);
  setenv("PICK", rom.c_str(), 1);
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  ui->frame(body());
  ui->frame(body());  // the card takes its height in the first frame
  ui->click("Browse For ROM", body());
  EXPECT_EQ(std::string(m->rom_path), rom);
  std::string text = ui->frame_text(body());
  EXPECT_TRUE(has(text, "ROM verified"));
  EXPECT_TRUE(has(text, "my rom's \"name\".sfc"));
  unsetenv("PICK");
}

TEST_F(GameCard, Msu1OfferButtons) {
  std::string rom = put("good.sfc", good);
  profile.msu1_feature = 1;
  // The offer is expected although no file exists at this path, and the test only declines it.
  profile.msu1_patch_path = "/nonexistent/msu.bps";
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  ASSERT_TRUE(m->msu1_offer);
  ui->frame(body());
  EXPECT_TRUE(has(ui->frame_text(body()), "MSU-1 patch available"));
  ui->click("Skip (Play Unpatched)", body());
  EXPECT_FALSE(m->msu1_offer);
}

}  // namespace
