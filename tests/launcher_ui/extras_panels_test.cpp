// The other consoles' panels headless: the registry's availability by save
// kind and BIOS feature, the save row ("no save yet" with a disabled
// Clear, Import through the picker), memory-card cards, the Transfer Pak
// tiles and dialog, the solar panel (900 shown for an unset full sun) and
// the system panel with the disc verdict.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "binds/launcher_binds.h"
#include "launcher/launcher_extras.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_extras_panels.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// Draws console panels headless and checks both which items appear and what a click changes in the
// model, the save file or the keybinds file. A test fills the profile and settings, calls init to
// build a model from them, draws frames and looks items up by label in the harness. Profile
// changes are followed by another init, which replaces the model. A click can add or remove items,
// so tests draw again before looking for the new layout.
class Panels : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    memset(&p, 0, sizeof(p));
    memset(&s, 0, sizeof(s));
    p.console_name = "SUPER NINTENDO";
  }
  void init() {
    // Frees any earlier model, so values a test wrote straight into it are lost and must be set
    // again after init.
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &p, nullptr);
  }
  // The panel inside a window of the whole display, as the shell gives it.
  std::function<void()> body(void (*panel)(LauncherModel *, const LauncherTheme *)) {
    // The model is looked up when the lambda runs, not when it is made, so a body kept across init
    // draws the new model. It must not outlive the fixture.
    return [this, panel] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      panel(m.get(), &ui.theme);
      // Dear ImGui wants End after every Begin, whatever Begin returned.
      ImGui::End();
    };
  }
  void draw(void (*panel)(LauncherModel *, const LauncherTheme *), int n = 2) {
    // Runs two frames by default because Dear ImGui bases part of its layout on sizes measured in
    // the frame before.
    for (int i = 0; i < n; i++) ui.frame(body(panel));
  }
  bool disabled(const char *label) {
    const HookItem *it = ui.find(label);
    // A label that was not drawn gives false as well, so false means either enabled or absent.
    return it && (it->item_flags & ImGuiItemFlags_Disabled);
  }
  LauncherProfile p;
  LauncherSettings s;
  std::unique_ptr<LauncherModel> m;
  UiHarness ui;
};

TEST_F(Panels, AvailabilityFollowsSaveKindAndBios) {
  init();
  EXPECT_EQ(launcher_avail_save(m.get()), 0);  // SNES without a save file
  EXPECT_EQ(launcher_avail_system(m.get()), 0);
  std::string save = work + "/g.srm";
  // The profile holds only a pointer into save, so the string has to stay alive and unchanged
  // while the profile is in use.
  p.sram_path = save.c_str();
  init();
  // The path alone makes the panel available; no file has been created at it.
  EXPECT_EQ(launcher_avail_save(m.get()), 1);
  // The SNES lists neither panel, so the dashboard still holds none.
  const LauncherPanel *found = launcher_panel_find("save");
  ASSERT_NE(found, nullptr);
  p.console_name = "PLAYSTATION";
  p.sram_path = nullptr;
  p.bios_feature = 1;
  init();
  EXPECT_EQ(launcher_system_save_kind(m->system), 2);
  // The save path is null again, so availability comes from the console's save kind here and not
  // from a file.
  EXPECT_EQ(launcher_avail_save(m.get()), 1);
  EXPECT_EQ(launcher_avail_system(m.get()), 1);
  EXPECT_EQ(launcher_system_save_kind(nullptr), 0);
}

TEST_F(Panels, MissingSaveShowsNoSaveYetAndAClearThatIsOff) {
  std::string save = work + "/g.srm";
  p.sram_path = save.c_str();
  init();
  draw(panel_save_draw);
  ASSERT_NE(ui.find("Import"), nullptr);
  EXPECT_TRUE(disabled("Clear"));
  put_text("g.srm", "DATA");
  // No init in between: the panel notices the new file on its own when it is drawn.
  draw(panel_save_draw);
  EXPECT_FALSE(disabled("Clear"));
  ui.click("Clear", body(panel_save_draw));
  EXPECT_FALSE(exists(save));
  // Clear keeps the old contents beside the save as g.srm.bak, so the data can still be recovered.
  EXPECT_EQ(text_of(save + ".bak"), "DATA");
  draw(panel_save_draw);
  EXPECT_TRUE(disabled("Clear"));
}

TEST_F(Panels, PasswordRowEditsAndSaves) {
  std::string path = work + "/pw.sav";
  p.password_save_path = path.c_str();
  p.password_offset = "0";
  init();
  auto b = body(panel_save_draw);
  draw(panel_save_draw);
  ASSERT_NE(ui.find("Edit"), nullptr);
  ui.click("Edit", b);
  ui.frame(b);
  ASSERT_NE(ui.find("##pwedit"), nullptr);
  EXPECT_EQ(ui.find("Import"), nullptr);  // no save file in this profile
  // The field needs the focus before text is queued; the next frame then takes the characters in.
  ui.click("##pwedit", b);
  ImGui::GetIO().AddInputCharactersUTF8("1234-5678-8765");
  ui.frame(b);
  ui.click("Save", b);
  EXPECT_STREQ(m->password_text, "1234-5678-8765");
  ui.frame(b);
  EXPECT_EQ(ui.find("##pwedit"), nullptr);
}

TEST_F(Panels, MemoryCardsDrawTwoCardsWithTheirStrips) {
  p.console_name = "PLAYSTATION";
  init();
  draw(panel_save_draw);
  // Dear ImGui hides what follows "##" but keeps it in the item's identity, which is how two cards
  // can both show "Enabled" and still be clicked apart.
  EXPECT_NE(ui.find("Enabled##mc0"), nullptr);
  EXPECT_NE(ui.find("Enabled##mc1"), nullptr);
  EXPECT_NE(ui.find("Browse##mcb1"), nullptr);
  EXPECT_NE(ui.find("New##mcn0"), nullptr);
  // Without an inspection source the preview masks count 3 and 2 blocks.
  EXPECT_EQ(launcher_memcard_used_count(launcher_model_memcard_blocks_used(m.get(), 0)), 3);
  EXPECT_EQ(launcher_memcard_used_count(launcher_model_memcard_blocks_used(m.get(), 1)), 2);
  // Compares with the value before the click, so the test doesn't depend on whether a card starts
  // enabled.
  int before = m->settings.memcard_enabled[1];
  ui.click("Enabled##mc1", body(panel_save_draw));
  EXPECT_NE(m->settings.memcard_enabled[1], before);
}

TEST_F(Panels, TransferPakTilesOpenTheirDialog) {
  p.console_name = "NINTENDO 64";
  p.tpak_count = 2;
  init();
  // Only pak 1 gets a cartridge, so the two tiles show both states: Insert on the empty one and
  // Configure on the filled one.
  launcher_model_set_tpak_rom(m.get(), 1, "/gb/red.gb");
  auto b = body(panel_tpak_draw);
  draw(panel_tpak_draw);
  ASSERT_NE(ui.find("Insert...##tpk0"), nullptr);
  ASSERT_NE(ui.find("Configure##tpk1"), nullptr);
  ui.click("Configure##tpk1", b);
  EXPECT_EQ(launcher_tpak_dialog_pak(), 1);
  ui.frame(b);
  ASSERT_NE(ui.find("Remove cartridge"), nullptr);
  ui.click("Remove cartridge", b);
  // Removing empties the path but leaves the dialog open; Done is what closes it and brings the
  // pak index back to -1.
  EXPECT_STREQ(m->settings.tpak_rom[1], "");
  ui.frame(b);
  ASSERT_NE(ui.find("Done"), nullptr);
  ui.click("Done", b);
  EXPECT_EQ(launcher_tpak_dialog_pak(), -1);
}

TEST_F(Panels, SolarPanelShows900ForAnUnsetFullSunAndSwitchesSource) {
  p.solar_feature = 1;
  s.solar_live = 1;
  init();
  // Written after init so that the stored value is certainly 0, which stands for unset. The shown
  // value becomes 900 without being stored, while a set value such as 640 is shown as it is.
  m->settings.solar_full_sun = 0;
  EXPECT_EQ(launcher_solar_full_sun_shown(m.get()), 900);
  auto b = body(panel_solar_draw);
  draw(panel_solar_draw);
  ASSERT_NE(ui.find("##solarfullsun"), nullptr);
  EXPECT_NE(ui.find("Edit"), nullptr);          // the postal code's Edit
  EXPECT_EQ(ui.find("##solarlevel"), nullptr);  // live source: no level slider
  EXPECT_EQ(m->settings.solar_full_sun, 0);    // drawing writes nothing
  ui.click("Fixed##fixed", b);
  EXPECT_EQ(launcher_model_solar_source(m.get()), 1);
  ui.frame(b);
  EXPECT_NE(ui.find("##solarlevel"), nullptr);
  m->settings.solar_full_sun = 640;
  EXPECT_EQ(launcher_solar_full_sun_shown(m.get()), 640);
}

TEST_F(Panels, SystemPanelAndVerdict) {
  p.console_name = "PLAYSTATION";
  p.bios_feature = 1;
  init();
  draw(panel_system_draw);
  ASSERT_NE(ui.find("Browse"), nullptr);
  EXPECT_EQ(ui.find("Use OpenBIOS"), nullptr);  // no BIOS chosen
  struct Case {
    int identified, accepted;
    const char *line;
    // An unidentified disc is reported as such even with accepted at 1, so identification is
    // judged first. Only the plain verified row gives ok 1; a disc accepted with warnings still
    // gives 0.
    int ok;
  } cases[] = {{0, 1, "Disc not recognized", 0},
               {1, 1, "Disc verified", 1},
               {1, kDiscAcceptedWithWarnings, "Disc verified (warnings)", 0},
               {1, 3, "Disc verification failed", 0}};
  for (const Case &c : cases) {
    m->disc_info.identified = c.identified;
    m->disc_info.accepted = c.accepted;
    // No row expects -1, so a call that leaves ok unset fails.
    int ok = -1;
    EXPECT_STREQ(launcher_verdict_line(m.get(), &ok), c.line);
    EXPECT_EQ(ok, c.ok) << c.line;
  }
  // The block draws its checklist table once a disc is chosen.
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // Dear ImGui's internal pool keeps a table once it has been drawn, so the count rising by
  // exactly one shows that the block made its table. Both counts must come from the same context.
  int tables = g.Tables.GetAliveCount();
  ui.frame([&] { draw_verdict_block(m.get(), ui.theme, 400); });
  EXPECT_EQ(g.Tables.GetAliveCount(), tables);  // "No disc selected": no table
  // Set directly in the model; the test creates no such file, as a non-empty path is enough for
  // the checklist.
  snprintf(m->rom_path, sizeof(m->rom_path), "%s", "/discs/game.cue");
  ui.frame([&] { draw_verdict_block(m.get(), ui.theme, 400); });
  EXPECT_EQ(g.Tables.GetAliveCount(), tables + 1);
}

TEST_F(Panels, InputPanelRowsFollowWhatIsAvailable) {
  init();
  EXPECT_EQ(launcher_avail_input(m.get()), 0);  // SNES: none of them
  p.console_name = "PLAYSTATION";
  p.max_players = 8;
  s.players = 4;
  init();
  ASSERT_EQ(launcher_avail_input(m.get()), 1);
  auto b = body(panel_input_draw);
  draw(panel_input_draw);
  ASSERT_NE(ui.find("Multitap"), nullptr);
  EXPECT_EQ(ui.find("Virtual Stylus"), nullptr);
  ui.click("Multitap", b);
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
  // The settings ask for 4 players and the profile allows 8; with the multitap on, 4 are visible.
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
  p.console_name = "NINTENDO DS";
  p.max_players = 1;
  p.stylus_feature = 1;
  init();
  draw(panel_input_draw);
  EXPECT_EQ(ui.find("Multitap"), nullptr);
  ASSERT_NE(ui.find("Virtual Stylus"), nullptr);
  ui.click("Virtual Stylus", b);
  // The setting holds -1 after the click, not 1, so code that reads it can't assume a plain 0 or
  // 1.
  EXPECT_EQ(m->settings.virtual_stylus, -1);
}

TEST_F(Panels, ZapperTogglesWriteTheBindingStore) {
  p.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
  init();
  // The toggle itself checks the feature, so calling it on a console without a Zapper has no
  // effect even with no panel in the way.
  launcher_model_toggle_zapper_mouse(m.get());  // no zapper feature: nothing
  EXPECT_EQ(m->zapper_mouse, 0);
  p.zapper_feature = 1;
  init();
  std::string keys = work + "/keybinds.ini";
  // The test creates neither file beforehand, so the values checked next can't come from stored
  // text.
  launcher_binds_load(m.get(), (work + "/config.ini").c_str(), keys.c_str());
  ASSERT_EQ(m->zapper_mouse, 1);  // the store's defaults
  ASSERT_EQ(m->zapper_crosshair, 1);
  // body takes a plain function pointer, which a lambda without captures converts to. It also
  // turns the theme pointer into the reference this block expects.
  auto b = body([](LauncherModel *mm, const LauncherTheme *t) { draw_cfg_zapper_block(mm, *t); });
  ui.frame(b);
  ui.frame(b);
  ASSERT_NE(ui.find("Mouse acts as the Zapper"), nullptr);
  ui.click("Mouse acts as the Zapper", b);
  EXPECT_EQ(m->zapper_mouse, 0);
  // Read straight after the click: the toggle writes the file at once, with the untouched
  // crosshair value beside the changed one.
  std::string text = text_of(keys);
  EXPECT_NE(text.find("[zapper]"), std::string::npos) << text;
  EXPECT_NE(text.find("mouse = false"), std::string::npos) << text;
  EXPECT_NE(text.find("crosshair = true"), std::string::npos) << text;
  launcher_model_toggle_zapper_crosshair(m.get());
  text = text_of(keys);
  EXPECT_NE(text.find("crosshair = false"), std::string::npos) << text;
  // The second toggle rewrites the section and has to keep the first one's result.
  EXPECT_NE(text.find("mouse = false"), std::string::npos) << text;
}

}  // namespace
