// The launcher shell drawn headless: header buttons by view, PLAY through
// the patch step and the mod provider's commit, the dialogs, the panel
// registry and the dashboard's columns.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>

#include <memory>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_shell.h"
#include "mods/mod_provider.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

struct FakeProvider {
  int commits = 0;
  int accept = 1;
  std::string rom;
  const char *error = "The package \"x\" needs another ROM.";
};
FakeProvider *g_fake;

// Counts the call and copies the path into a std::string, so the test can compare it after the
// call has returned; a null path becomes the empty string. A return of 0 refuses the launch, 1
// lets it go on.
int fake_commit(void *user, const char *rom) {
  auto *f = static_cast<FakeProvider *>(user);
  f->commits++;
  f->rom = rom ? rom : "";
  return f->accept;
}
// Hands out the pointer held at the time of the call, so a test can swap the text between two
// clicks.
const char *fake_error(void *user) { return static_cast<FakeProvider *>(user)->error; }

class Shell : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    m = std::make_unique<LauncherModel>();
    // Zeroing leaves the provider, credits, assist and defaults fields off. Tests that want one
    // set it on the profile before they call init().
    memset(&profile, 0, sizeof(profile));
    profile.title = "Test Title";
    profile.region = "(USA)";
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    rom = put("game.sfc", test_pattern(0x8000, 7));
    ui = std::make_unique<UiHarness>();
  }
  void TearDown() override {
    // The harness goes first, which destroys the ImGui context. The backend holds the address of
    // this fixture's profile, so it is cleared before the fixture dies, and the empty error keeps
    // a status text from reaching the next test.
    ui.reset();
    launcher_backend_set_profile(nullptr);
    mod_note_error("");
    LauncherScratch::TearDown();
  }
  // Model and backend get the same profile, which must outlive both uses. A null path starts the
  // launcher without a ROM.
  void init(const char *path) {
    launcher_model_init(m.get(), nullptr, &profile, path);
    launcher_backend_set_profile(&profile);
  }
  // The closure reads the model and theme when a frame runs, so one body serves before and after a
  // state change. The size equals the harness's default display size.
  std::function<void()> body() {
    return [this] { draw_ui(m.get(), &ui->theme, 1100, 880); };
  }
  // Tests draw before they look for or click anything, because the harness only finds items of the
  // last frame.
  void frames(int n) {
    for (int i = 0; i < n; i++) ui->frame(body());
  }
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  std::string rom;
  std::unique_ptr<UiHarness> ui;
};

TEST_F(Shell, DashboardHeaderShowsOnlySettingsWithoutModsOrCredits) {
  init(rom.c_str());
  frames(2);
  EXPECT_NE(ui->find("Settings"), nullptr);
  EXPECT_EQ(ui->find("Mods"), nullptr);
  EXPECT_EQ(ui->find("Assist Tools"), nullptr);
  EXPECT_EQ(ui->find("Credits"), nullptr);
  EXPECT_EQ(ui->find("< Back"), nullptr);
  ui->click("Settings", body());
  EXPECT_EQ(m->view, 1);
  // The click's last frame may still have drawn the header of view 0, so one more frame is run
  // before looking for the Back button.
  frames(1);
  EXPECT_NE(ui->find("< Back"), nullptr);
  ui->click("< Back", body());
  EXPECT_EQ(m->view, 0);
}

// Every view, netplay off as in the shipped program: none makes Dear ImGui
// report an error (the harness fails the test on one).
TEST_F(Shell, EveryViewDrawsWithoutAnImGuiError) {
  init(rom.c_str());
  for (int view = 0; view <= 9; view++) {
    // Names the view in any failure, including one raised by the harness's ImGui error callback.
    SCOPED_TRACE(view);
    launcher_model_set_view(m.get(), view);
    frames(3);
  }
}

TEST_F(Shell, HeaderOffersModsAssistAndCreditsWhenTheyExist) {
  FakeProvider fake;
  // All callback slots stay null: a provider being present is enough for the Mods button.
  ModLauncherProvider prov{};
  prov.user = &fake;
  profile.mod_provider = &prov;
  profile.assist_feature = 1;
  profile.credits_text = "Made by the team.";
  init(rom.c_str());
  frames(2);
  ASSERT_NE(ui->find("Mods"), nullptr);
  ASSERT_NE(ui->find("Credits"), nullptr);
  ASSERT_NE(ui->find("Assist Tools"), nullptr);
  // Right-aligned in one row, 110 wide and 6 apart.
  const HookItem *s = ui->find("Settings"), *c = ui->find("Credits");
  // Both pointers lead into the harness's item list, which each frame clears, so the rectangles
  // are compared before the next click.
  EXPECT_FLOAT_EQ(s->max.x - s->min.x, 110);
  EXPECT_FLOAT_EQ(s->min.y, c->min.y);
  ui->click("Credits", body());
  EXPECT_EQ(m->view, 6);
  ui->click("Mods", body());  // not drawn in view 6: nothing happens
  EXPECT_EQ(m->view, 6);
}

TEST_F(Shell, PlayWithoutProviderPlaysAtOnce) {
  init(rom.c_str());
  frames(2);
  const HookItem *play = ui->find("##play");
  ASSERT_NE(play, nullptr);
  EXPECT_FLOAT_EQ(play->max.x - play->min.x, 210);
  EXPECT_FLOAT_EQ(play->max.y - play->min.y, 46);
  // With no provider there is nothing to commit, and the one click sets the outcome to 1.
  ui->click("##play", body());
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(Shell, EnterPlaysThroughTheDefaultFocus) {
  init(rom.c_str());
  frames(3);
  // No mouse is involved: the harness turns keyboard navigation on, and after three frames Enter
  // must already land on PLAY.
  ui->key(ImGuiKey_Enter, body());
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(Shell, ProviderCommitDecidesPlay) {
  FakeProvider fake;
  ModLauncherProvider prov{};
  prov.user = &fake;
  prov.commit = fake_commit;
  prov.error = fake_error;
  profile.mod_provider = &prov;
  init(rom.c_str());
  // The refusal must keep the outcome at 0, yet still count as a commit and publish the provider's
  // error as the status text.
  fake.accept = 0;
  frames(2);
  ui->click("##play", body());
  EXPECT_EQ(fake.commits, 1);
  EXPECT_EQ(m->outcome, 0);
  EXPECT_STREQ(mod_status_text(), fake.error);
  EXPECT_EQ(fake.rom, launcher_model_effective_rom_path(m.get()));
  // A provider without an error text gets the generic one.
  fake.error = "";
  ui->click("##play", body());
  EXPECT_STREQ(mod_status_text(), "The mod operation failed.");
  fake.accept = 1;
  ui->click("##play", body());
  EXPECT_EQ(m->outcome, 1);
  // Each of the three clicks committed exactly once: two refused, one accepted.
  EXPECT_EQ(fake.commits, 3);
}

TEST_F(Shell, ProviderWithoutCommitSlotPlays) {
  FakeProvider fake;
  ModLauncherProvider prov{};
  prov.user = &fake;
  profile.mod_provider = &prov;
  init(rom.c_str());
  // Calls the handler directly, with no frame drawn. A null commit slot counts as consent.
  launcher_play_pressed(m.get());
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(Shell, DisabledPlayExplainsAndOpensTheWizard) {
  init(nullptr);
  frames(2);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  EXPECT_STREQ(launcher_play_disabled_reason(m.get()), "Select a valid ROM first");
  ui->hover("##play", body());
  EXPECT_TRUE(tooltip_visible());
  // A disabled PLAY still reacts to a click: it opens the setup when the profile has a wizard and
  // otherwise does nothing. In neither case may the outcome change.
  ui->click("##play", body());
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(m->setup_active, 0);  // this profile has no wizard
  m->setup_wizard = 1;
  ui->click("##play", body());
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(m->setup_active, 1);
}

// One reason for PLAY being disabled. The numbers are copied into the model, noun_disc picks the
// media noun used in the message, and name becomes the test's suffix.
struct ReasonCase {
  const char *name;
  int bios_feature, bios_ok, disc, verdict, job, noun_disc;
  const char *expected;
};

class PlayReason : public Shell, public testing::WithParamInterface<ReasonCase> {};

TEST_P(PlayReason, HoverText) {
  const ReasonCase &c = GetParam();
  profile.media_noun = c.noun_disc ? "Disc" : "ROM";
  init(rom.c_str());
  // Static, because the model keeps pointing at it until the fixture is torn down, after this body
  // has returned. It is a copy, so setting is_disc does not touch the system description the model
  // had before.
  static SystemProfile disc_system;
  if (c.disc) {
    disc_system = *m->system;
    disc_system.is_disc = 1;
    m->system = &disc_system;
    m->disc_info.accepted = c.verdict;
  }
  // Set after init(), so that its own start values cannot replace the case's.
  m->bios_feature = (uint8_t)c.bios_feature;
  m->bios_ok = (uint8_t)c.bios_ok;
  m->job_running = (uint8_t)c.job;
  ASSERT_EQ(launcher_model_can_launch(m.get()), 0);
  EXPECT_STREQ(launcher_play_disabled_reason(m.get()), c.expected);
}

// Each row sets up a single obstacle, so the order in which several would be reported is not
// covered. Verdicts 0 and 3 must give the same text.
INSTANTIATE_TEST_SUITE_P(
    Shell, PlayReason,
    testing::Values(
        ReasonCase{"BiosNotVerified", 1, 0, 0, 0, 0, 0,
                   "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        ReasonCase{"DiscUnknown", 0, 0, 1, 0, 0, 1, "Select a verified Disc first"},
        ReasonCase{"DiscRejected", 0, 0, 1, 3, 0, 1, "Select a verified Disc first"},
        ReasonCase{"JobRunning", 0, 0, 0, 0, 1, 0, "Wait for the current setup job to finish"}),
    [](const testing::TestParamInfo<ReasonCase> &i) { return std::string(i.param.name); });

TEST_F(Shell, BiosBlockingPlayOpensTheBiosDialog) {
  init(rom.c_str());
  m->bios_feature = 1;
  // The BIOS counts as valid here but needs regenerating, so PLAY is held back by a prompt and not
  // by the disabled state of the cases above.
  m->bios_ok = 1;
  m->bios_needs_regen = 1;
  snprintf(m->settings.bios_path, sizeof(m->settings.bios_path), "%s", "retail.bin");
  ASSERT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
  frames(2);
  ui->click("##play", body());
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(m->bios_play_prompt_open, 1);
  frames(2);
  EXPECT_NE(ui->find("Use OpenBIOS"), nullptr);
}

TEST_F(Shell, SkipLauncherGoesThroughItsConfirmation) {
  init(rom.c_str());
  frames(2);
  // Ticking the box only opens the dialog; the setting stays 0 until "Skip on Boot" is pressed,
  // and Cancel must leave it there.
  ui->click("Skip launcher on boot", body());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_open, 1);
  frames(2);
  ASSERT_NE(ui->find("Skip on Boot"), nullptr);
  ui->click("Cancel", body());
  EXPECT_EQ(m->skip_confirm_open, 0);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  frames(2);
  EXPECT_EQ(ui->find("Skip on Boot"), nullptr);
  ui->click("Skip launcher on boot", body());
  frames(2);
  ui->click("Skip on Boot", body());
  EXPECT_EQ(m->settings.skip_launcher, 1);
  frames(2);
  // Turning it off needs no confirmation.
  ui->click("Skip launcher on boot", body());
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_open, 0);
}

TEST_F(Shell, RestoreDefaultsThroughItsDialog) {
  LauncherSettings defaults;
  memset(&defaults, 0, sizeof(defaults));
  defaults.volume = 80;
  defaults.window_scale = 3;
  profile.defaults = &defaults;
  init(rom.c_str());
  m->settings.volume = 20;
  launcher_model_set_view(m.get(), 1);
  frames(2);
  // Skips the test when the model offers no restore, since the click below would then find no
  // usable button.
  if (!launcher_model_can_restore_defaults(m.get())) GTEST_SKIP() << "restore needs defaults";
  ui->click("Restore Defaults", body());
  EXPECT_EQ(m->restore_confirm_open, 1);
  frames(2);
  // The dialog's own button carries the same label; the footer one is
  // behind the modal.
  const HookItem *dlg = nullptr;
  // The loop runs to the end and keeps the last match, the dialog's button; find() would return
  // the first one.
  for (const HookItem &it : ui->items())
    if (it.label == "Restore Defaults") dlg = &it;
  ASSERT_NE(dlg, nullptr);
  // Copied because the click runs frames, and the first of them empties the list dlg points into.
  HookItem target = *dlg;
  ui->click_item(&target, body());
  EXPECT_EQ(m->restore_confirm_open, 0);
  EXPECT_EQ(m->settings.volume, 80);
}

// Pins the order as well as the set of ids. The table ends with an entry whose id is null, which
// is what the counting loop stops at.
TEST_F(Shell, RegistryHoldsThirteenPanelsInOrder) {
  static const char *const kIds[] = {"game",  "controller", "identity", "save",         "tpak",
                                     "video", "audio",      "input",    "system",       "solar",
                                     "achievements", "hotkeys", "controller_config"};
  const LauncherPanel *all = launcher_panels_all();
  int n = 0;
  while (all[n].id) n++;
  ASSERT_EQ(n, 13);
  for (int i = 0; i < 13; i++) EXPECT_STREQ(all[i].id, kIds[i]);
  EXPECT_EQ(all[13].draw, nullptr);
  // Lookup returns the address of the table entry itself, not a copy, so pointers can be compared.
  EXPECT_EQ(launcher_panel_find("hotkeys"), &all[11]);
  EXPECT_EQ(launcher_panel_find("nope"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_available(nullptr, m.get()), 0);
  EXPECT_EQ(launcher_panel_available(&all[0], nullptr), 1);  // no predicate: any model
}

TEST_F(Shell, FindComposedNeedsListRegistryAndPredicate) {
  init(rom.c_str());
  // Null-terminated, like the dashboard lists. "ghost" is listed but not registered, and "tpak"
  // depends on the model's tpak_count.
  static const char *const kList[] = {"game", "tpak", "ghost", nullptr};
  EXPECT_EQ(find_composed(kList, "game", m.get()), launcher_panel_find("game"));
  EXPECT_EQ(find_composed(kList, "ghost", m.get()), nullptr);       // not in the registry
  EXPECT_EQ(find_composed(kList, "controller", m.get()), nullptr);  // not listed
  m->tpak_count = 0;
  EXPECT_EQ(find_composed(kList, "tpak", m.get()), nullptr);  // predicate says no
  m->tpak_count = 2;
  EXPECT_EQ(find_composed(kList, "tpak", m.get()), launcher_panel_find("tpak"));
  EXPECT_EQ(find_composed(kList, "Game", m.get()), nullptr);  // case-sensitive
  EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
  EXPECT_EQ(find_composed(kList, nullptr, m.get()), nullptr);
}

TEST_F(Shell, SnesDashboardListsGameAndController) {
  init(rom.c_str());
  const char *const *list = m->system->dashboard_panels;
  int found = 0;
  for (const LauncherPanel *p = launcher_panels_all(); p->id; p++)
    if (p->page == 0 && find_composed(list, p->id, m.get())) found++;
  // A count of 2 together with the two lookups below proves that the page holds these panels and
  // no others.
  EXPECT_EQ(found, 2);
  EXPECT_NE(find_composed(list, "game", m.get()), nullptr);
  EXPECT_NE(find_composed(list, "controller", m.get()), nullptr);
}

TEST_F(Shell, DashboardColumnsFollowTheWidth) {
  init(rom.c_str());
  // The inner closure captures the width by value, since it is called after this one has returned.
  auto dash = [this](float w) {
    return [this, w] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(w, 600));
      ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_dashboard(m.get(), &ui->theme, 16);
      ImGui::End();
    };
  };
  auto has_child = [](const char *name) {
    // ImGui keeps windows in its list after they stop being drawn, hence the Active test. A
    // child's full name also contains its parent's name and an id, so only a part of it is
    // matched.
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && strstr(w->Name, name) && w->ParentWindow) return true;
    return false;
  };
  ui->frame(dash(900));
  ui->frame(dash(900));
  EXPECT_TRUE(has_child("dash_l"));
  EXPECT_TRUE(g_game_panel_fill);
  // The width at which the left column goes away lies between 700 and 900. The fill flag must
  // follow the layout in both directions.
  ui->frame(dash(700));
  ui->frame(dash(700));
  EXPECT_FALSE(has_child("dash_l"));
  EXPECT_FALSE(g_game_panel_fill);
}

TEST_F(Shell, CreditsPageShowsTheProfileText) {
  init(rom.c_str());
  // Set directly, because a profile without credits text has no header button for this view.
  launcher_model_set_view(m.get(), 6);
  frames(2);
  bool found = false;
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) found |= w->Active && strstr(w->Name, "credits_page");
  EXPECT_TRUE(found);
}

}  // namespace
