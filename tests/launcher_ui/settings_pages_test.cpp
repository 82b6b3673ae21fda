// The settings view, the audio and achievements panels, the online-name
// panel, the assist page and the shader browser, drawn headless through the
// launcher shell.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The edit state's undo store, to search it.
namespace ImStb {
#include <imstb_textedit.h>
}

#include "launcher/launcher_model.h"
#include "launcher/launcher_open.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/fake_picker.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {


// A fake achievements table.
struct FakeRa {
  // The counters record how often login and logout were called, and the strings hold the last name
  // and password passed in. The fake is a global because the table's functions are plain pointers
  // that receive no context argument. SetUp assigns a new value to it, so no test sees the counts
  // of another.
  int enabled = 0, logged_in = 0, logins = 0, logouts = 0;
  std::string user, password, status = "Achievements are not available in this build.", game = "Game: 3/10";
} g_ra;
int ra_get_enabled() { return g_ra.enabled; }
void ra_set_enabled(int e) { g_ra.enabled = e; }
// The strings are copies, so a test can still compare the password after the model has wiped its
// own. Logging in does not set logged_in here; a test that needs that state sets it by hand.
void *ra_login(const char *u, const char *p) {
  g_ra.logins++;
  g_ra.user = u;
  g_ra.password = p;
  return nullptr;
}
void ra_logout() { g_ra.logouts++, g_ra.logged_in = 0; }
int ra_logged_in() { return g_ra.logged_in; }
void ra_status(char *b, size_t n) { snprintf(b, n, "%s", g_ra.status.c_str()); }
void ra_game_status(char *b, size_t n) { snprintf(b, n, "%s", g_ra.game.c_str()); }
// The entries are matched to the table's members by position, so their order must follow the
// declaration of the type.
const LauncherAchievementsApi kFakeRa = {ra_get_enabled, ra_set_enabled, ra_login, ra_logout,
                                         ra_logged_in,   ra_status,      ra_game_status};

const char *const kAspect[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
// The second name ends in a four-byte UTF-8 character, so choosing it also tests that names
// outside ASCII survive into the settings.
const char *const kDevices[2] = {"Speakers", "Headset \xF0\x9F\x8E\xA7"};
const char *const kLanguages[1] = {"English"};
const char *const kAssistLabels[2] = {"Fast-forward", "Slow motion"};
const int32_t kAssistKeys[8] = {41, 42, 0, 0, 0, 0, 0, 0};
// A value from 1000 up holds a set of buttons as bits: 1000 + (1 << 4) = 1016 means the one button
// with index 4. Zero means unbound.
const int32_t kAssistPads[8] = {1000 + (1 << 4), 0, 0, 0, 0, 0, 0, 0};

// A test changes profile and settings first and then calls init(), which builds the model and the
// drawing harness from them. Values written to m->settings after that test how the drawn pages
// react to a running model.
class SettingsPages : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    g_picks.clear();
    g_ra = FakeRa();
    // Browse buttons then reach the fake, which records each request in g_picks. A test plays the
    // part of the player by calling the stored done function with a path.
    pages_set_pick_for_tests(fake_pick);
    shader_set_base_for_tests(exe.c_str());
    m = std::make_unique<LauncherModel>();
    // Zeroing turns every feature flag off and every pointer null, so the rows a test sees come
    // from the few fields set below and from its own changes.
    memset(&profile, 0, sizeof(profile));
    // The host's own profile: what the SNES host offers.
    profile.title = "Test Title";
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    profile.view_mode_labels = kAspect;
    profile.view_mode_count = 3;
    profile.view_mode_texts[0] = "Display aspect";
    profile.view_mode_texts[1] = "4:3 recreates a traditional TV.";
    profile.shader_feature = 1;
    profile.achievements = &kFakeRa;
    memset(&settings, 0, sizeof(settings));
    settings.window_scale = 3;
    settings.volume = 50;
    settings.audio_rate = 48000;
    rom = put("game.sfc", test_pattern(0x8000, 7));
  }
  void TearDown() override {
    // The harness goes first. The calls after it take back the fake picker, the shader folder and
    // the profile pointer, since the profile is a member of this fixture and ends with it.
    ui.reset();
    pages_set_pick_for_tests(nullptr);
    shader_set_base_for_tests("");
    launcher_backend_set_profile(nullptr);
    LauncherScratch::TearDown();
  }
  void init(float w = 1100, float h = 880, int view = 1) {
    launcher_model_init(m.get(), &settings, &profile, rom.c_str());
    launcher_backend_set_profile(&profile);
    // The view is set after the model has been initialised, because initialising starts the model
    // at view 0.
    m->view = view;
    width = w, height = h;
    // The new harness is built before the assignment would destroy an old one. A test that calls
    // init() a second time therefore resets ui beforehand, so that two never exist together.
    ui = std::make_unique<UiHarness>(w, h);
    // Panels that follow their contents take a few frames to settle.
    frames(4);
  }
  // Every flag of the extended display list, the audio extras, the online
  // name and the assist page.
  void all_flags() {
    profile.window_size_feature = profile.renderer_feature = profile.supersampling_feature = 1;
    profile.texture_filter_feature = profile.fmv_filter_feature = profile.screen_kind_feature = 1;
    profile.interp_feature = profile.rewind_feature = profile.vsync_feature = 1;
    profile.integer_scale_feature = profile.hdpack_feature = profile.affine_filter_feature = 1;
    profile.frame_blend_feature = profile.run_ahead_feature = 1;
    profile.antialiasing_feature = profile.skip_fmv_feature = profile.perspective_feature = 1;
    profile.msu1_feature = 1;
    profile.msu1_hint = "Put the .pcm tracks beside the ROM.";
    profile.audio_devices = kDevices;
    profile.audio_device_count = 2;
    profile.spu_hq_feature = 1;
    profile.language_labels = kLanguages;
    profile.language_count = 1;
    profile.identity_feature = 1;
    profile.identity_note = "Shown to other players.";
    profile.assist_feature = 1;
    profile.assist_labels = kAssistLabels;
    profile.assist_count = 2;
    profile.assist_default_keys = kAssistKeys;
    profile.assist_default_pads = kAssistPads;
    profile.fast_forward_min = 2;
    profile.fast_forward_max = 8;
    profile.assist_bindings_feature = 1;
    // Restoring needs the host's defaults.
    static LauncherSettings defaults;
    // The static object is constructed once, so it is assigned again on each call to follow the
    // current test. It copies the settings as they are now: values a test changes after
    // all_flags() are not part of the defaults.
    defaults = settings;
    profile.defaults = &defaults;
  }
  // The closure captures the fixture and not the values, so each frame is drawn with the current
  // model, theme, width and height.
  std::function<void()> body() {
    return [this] { draw_ui(m.get(), &ui->theme, width, height); };
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) ui->frame(body());
  }
  void click(const std::string &label) { ui->click(label, body()); }
  // Opens a combo or popup and lets it appear (popups show from their
  // second frame).
  void open(const std::string &label) {
    click(label);
    frames(2);
  }
  bool disabled(const std::string &label) {
    // A label that was not drawn also gives false. A test that expects a control to be enabled
    // should therefore know by other means that it is there.
    const HookItem *it = ui->find(label);
    return it && (it->item_flags & ImGuiItemFlags_Disabled);
  }
  // The child window whose name holds `part` (NULL when it was not drawn).
  static ImGuiWindow *child(const char *part) {
    // Dear ImGui keeps windows in its list after they are no longer drawn, and the Active flag
    // leaves those out. Names are matched in part because a child's full name also contains its
    // parent's name and a generated number. The first match in list order is returned.
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && strstr(w->Name, part)) return w;
    return nullptr;
  }
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  LauncherSettings settings;
  std::string rom;
  std::unique_ptr<UiHarness> ui;
  float width = 1100, height = 880;
};

TEST_F(SettingsPages, HostProfileShowsTheCompactListAndTheAudioPanel) {
  init();
  // These rows need no more than the basic profile from SetUp. The second list below names rows
  // whose flags are still zero there, so finding one of them would mean that a row ignores its
  // flag.
  for (const char *id : {"##window_scale", "##fullscreen", "##aspect_ratio", "##filter", "##shader_preset",
                         "##ra_enabled", "##freq"})
    EXPECT_NE(ui->find(id), nullptr) << id;
  EXPECT_NE(ui->find("+"), nullptr);
  EXPECT_NE(ui->find("-"), nullptr);
  for (const char *id : {"##renderer", "##run_ahead", "##vsync", "Enable MSU-1 music", "##audiodev", "##spuhq",
                         "##language", "##intscale"})
    EXPECT_EQ(ui->find(id), nullptr) << id;
  // The aspect row carries the host's label text on hover.
  ui->hover("##aspect_ratio", body());
  EXPECT_EQ(settings_last_tooltip(), "4:3 recreates a traditional TV.");
}

TEST_F(SettingsPages, TwoColumnsOfFixedBorderedPanelsOrStackedPanels) {
  // Neither an extended display row (no aspect choice) nor a tall audio panel.
  profile.view_mode_labels = nullptr;
  // The change has to come before init(), which hands the profile to the model. With no aspect
  // choice the display panel stays in its compact form, and both panels then have the fixed height
  // of 240.
  profile.view_mode_count = 0;
  init(1100, 880);
  EXPECT_TRUE(g_settings_two_col);
  ImGuiWindow *l = child("/set_l_"), *r = child("/set_r_");
  ASSERT_NE(l, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(l->Size.y, 240);
  EXPECT_FLOAT_EQ(r->Size.y, 240);
  EXPECT_FLOAT_EQ(l->Pos.y, r->Pos.y);
  // The right panel must begin beyond the left one's right edge, not just further right, so the
  // columns cannot overlap.
  EXPECT_GT(r->Pos.x, l->Pos.x + l->Size.x);
  ImGuiWindow *disp = child("/disp_"), *audio = child("/audio_");
  ASSERT_NE(disp, nullptr);
  ASSERT_NE(audio, nullptr);
  // A panel of fixed height must neither show a scrollbar nor move under the mouse wheel.
  for (ImGuiWindow *w : {disp, audio}) {
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoScrollbar) << w->Name;
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoScrollWithMouse) << w->Name;
    EXPECT_GT(w->WindowBorderSize, 0) << w->Name;
  }
  // The achievements panel sits in the right column under the audio panel.
  ImGuiWindow *ach = child("/set_r_achievements");
  ASSERT_NE(ach, nullptr);
  EXPECT_FLOAT_EQ(ach->Pos.x, r->Pos.x);
  EXPECT_GT(ach->Pos.y, r->Pos.y + r->Size.y);

  ui.reset();
  // A width of 600 is too narrow for two columns. The flag is checked again because drawing writes
  // it anew for the current width.
  init(600, 900);
  EXPECT_FALSE(g_settings_two_col);
  // The earlier pointers belong to the windows of the first harness, which is gone, so both panels
  // are looked up again.
  l = child("/set_l_"), r = child("/set_r_");
  ASSERT_NE(l, nullptr);
  ASSERT_NE(r, nullptr);
  // Stacked panels take their height from their contents, so the fixed 240 must not appear here.
  EXPECT_NE(l->Size.y, 240);
  EXPECT_NE(r->Size.y, 240);
  // Every row fits: nothing is clipped away.
  EXPECT_NE(ui->find("##ra_enabled"), nullptr);
  EXPECT_NE(ui->find("##shader_preset"), nullptr);
  // The second panel starts at or below the first one's lower edge and shares its left edge, which
  // is what stacked means here.
  EXPECT_GE(r->Pos.y, l->Pos.y + l->Size.y);
  EXPECT_FLOAT_EQ(l->Pos.x, r->Pos.x);
}

// Every control of a panel ends at one right edge, in two columns and
// stacked: the combos, buttons, checkboxes and fields alike.
TEST_F(SettingsPages, ControlsOfAPanelEndAtOneRightEdge) {
  for (float w : {1100.f, 600.f}) {
    // On the first pass there is no harness yet and the reset does nothing. On the second it
    // removes the wide layout before the narrow one is built.
    ui.reset();
    init(w, 1400);  // tall enough that nothing is clipped
    // One control serves as the ruler for its panel. No frame is drawn between this lookup and the
    // comparisons, so the positions all come from the same frame.
    const HookItem *scale = ui->find("##window_scale");
    ASSERT_NE(scale, nullptr);
    for (const char *id : {"##fullscreen", "##filter", "Clear##shader"}) {
      const HookItem *it = ui->find(id);
      ASSERT_NE(it, nullptr) << id;
      EXPECT_NEAR(it->max.x, scale->max.x, 1.0f) << id << " at " << w;
    }
    // The volume button and the login controls are measured against this checkbox, because in two
    // columns they stand in the right column, whose edge differs from that of the display panel.
    // One unit of tolerance allows for rounding.
    const HookItem *enabled = ui->find("##ra_enabled");
    ASSERT_NE(enabled, nullptr);
    for (const char *id : {"+", "##ra_user", "##ra_pass", "Log in"}) {
      const HookItem *it = ui->find(id);
      ASSERT_NE(it, nullptr) << id;
      EXPECT_NEAR(it->max.x, enabled->max.x, 1.0f) << id << " at " << w;
    }
  }
}

TEST_F(SettingsPages, ComboRowsReapplyTheirSettersEveryFrame) {
  // The preview texts and the stored values are separate matters: 0 and -4 both read as 1x, and 9
  // has no text. None of these calls changes a setting.
  EXPECT_STREQ(settings_scale_preview(0), "1x");
  EXPECT_STREQ(settings_scale_preview(-4), "1x");
  EXPECT_STREQ(settings_scale_preview(4), "4x");
  EXPECT_STREQ(settings_scale_preview(9), "");
  EXPECT_STREQ(settings_fullscreen_preview(3), "");
  EXPECT_STREQ(settings_fullscreen_preview(1), "Borderless");
  init();
  // The bad values are written after init(), so the single frame that follows must be what
  // corrects them: 0 becomes 1, and 3 becomes 2, with no click involved.
  m->settings.window_scale = 0;
  m->settings.fullscreen = 3;
  frames(1);
  EXPECT_EQ(m->settings.window_scale, 1);
  EXPECT_EQ(m->settings.fullscreen, 2);
  // Choosing from the combo writes the value.
  open("##window_scale");
  click("5x");
  EXPECT_EQ(m->settings.window_scale, 5);
}

TEST_F(SettingsPages, ExtendedListDrawsEveryRowWithItsTooltip) {
  all_flags();
  // The aspect labels are borrowed as renderer names, since the row needs some non-empty texts and
  // their wording does not matter here.
  profile.renderer_labels = kAspect;  // three non-empty labels
  profile.renderer_label_count = 3;
  settings.renderer = 1;
  settings.frame_interp = 1;
  settings.rewind_enabled = 1;
  settings.anti_aliasing = 2;
  settings.vsync = 1;
  // The window is large enough for the whole list to be drawn, because a row that is clipped away
  // might not be found.
  init(1400, 1400);
  for (const char *id :
       {"##window_size", "##intscale", "##renderer", "##supersampling", "##fullscreen", "##aspect_ratio",
        "##frame_blend", "##antialiasing", "##fmv_filter", "##affine_filter", "##shader_preset", "##persptex",
        "##screen_kind", "##fi", "##interp_fps", "##vsync_mode", "##skipfmv", "##rewind_enabled", "##rewind_depth",
        "##rewind_interval", "##run_ahead", "HD textures"})
    EXPECT_NE(ui->find(id), nullptr) << id;
  // The scaling-filter flag is off, so texture filtering takes its place.
  EXPECT_NE(ui->find("##texture_filter"), nullptr);
  EXPECT_EQ(ui->find("##filter"), nullptr);
  struct Tip {
    const char *id, *text;
  };
  // The texts are compared whole, including line breaks, so changing the wording on the page means
  // changing it here too. The escaped bytes E2 80 94 are one long dash in UTF-8.
  const Tip tips[] = {
      {"##frame_blend",
       "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
       "explosions) as a CRT would; costs a\nlittle motion ghosting."},
      {"##supersampling",
       "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
       "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."},
      {"##persptex",
       "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
       "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
       "left alone."},
      {"##vsync_mode",
       "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
       "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the "
       "refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
       "the game fast."},
      {"##rewind_enabled",
       "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots "
       "in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that "
       "immediately."},
      {"##rewind_depth",
       "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
       "state.\nTakes effect on the next launch."},
      {"##rewind_interval",
       "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nFMV still densifies toward 4 when this is "
       "sparser.\nTakes effect on the next launch."},
  };
  // Hovering draws the frames in which the tooltip appears, and the text is read straight
  // afterwards, before the next row replaces it.
  for (const Tip &tp : tips) {
    ui->hover(tp.id, body());
    EXPECT_EQ(settings_last_tooltip(), tp.text) << tp.id;
  }
  // The extended panels grow with their contents.
  ImGuiWindow *l = child("/set_l_");
  ASSERT_NE(l, nullptr);
  // The compact layout would give exactly 240, so a larger value shows that this panel follows its
  // contents.
  EXPECT_GT(l->Size.y, 240);
}

TEST_F(SettingsPages, CompactVsyncRowHasItsOwnTooltip) {
  // With no other extended flag set, vsync appears in the compact list under the id ##vsync and
  // not as ##vsync_mode. Its tooltip has no Adaptive sentence.
  profile.vsync_feature = 1;
  // The value 2 has no choice of its own in this two-way row. One click is expected to lead from
  // it to 1, not to 3 or 0.
  settings.vsync = 2;
  init(1400, 1000);
  ASSERT_NE(ui->find("##vsync"), nullptr);
  ui->hover("##vsync", body());
  EXPECT_EQ(settings_last_tooltip(),
            "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
            "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so "
            "Off does not run the game fast.");
  click("##vsync");
  EXPECT_EQ(m->settings.vsync, 1);
}

TEST_F(SettingsPages, FmvFilteringWithAntialiasingOffIsADisabledNearest) {
  profile.fmv_filter_feature = 1;
  profile.antialiasing_feature = 1;
  settings.anti_aliasing = 0;
  // The stored choice of 2 must survive while the row shows Nearest. The click on the disabled
  // control below changes nothing, so the player's earlier choice is not lost while antialiasing
  // is off.
  settings.fmv_filter = 2;
  init(1400, 1000);
  ASSERT_NE(ui->find("Nearest##fmv_filter"), nullptr);
  EXPECT_TRUE(disabled("Nearest##fmv_filter"));
  ui->hover("Nearest##fmv_filter", body());
  EXPECT_EQ(settings_last_tooltip(), "Antialiasing is off, so video is presented with hard pixels.");
  click("Nearest##fmv_filter");
  EXPECT_EQ(m->settings.fmv_filter, 2);
}

TEST_F(SettingsPages, HdPackRowsShowTheFolderAndBrowseForOne) {
  profile.hdpack_feature = 1;
  snprintf(settings.hdpack_dir, sizeof(settings.hdpack_dir), "C:\\packs\\game\\hd");
  init(1400, 1000);
  // Compact list (no extended flag but the HD pack one): Browse picks a folder.
  ASSERT_NE(ui->find("HD texture pack"), nullptr);
  // No dialog opens. The click leaves one request in g_picks, and the folder reaches the settings
  // when the test calls done with it, not before.
  click("Browse##hdpack");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_TRUE(g_picks[0].folder);
  EXPECT_EQ(g_picks[0].title, "Select HD pack folder (contains hdpack.txt)");
  g_picks[0].done("/packs/other");
  EXPECT_STREQ(m->settings.hdpack_dir, "/packs/other");

  ui.reset();
  // One extended flag is enough to change the whole list, which shows in the label: HD texture
  // pack becomes HD textures.
  profile.rewind_feature = 1;  // the extended list
  init(1400, 1000);
  ASSERT_NE(ui->find("HD textures"), nullptr);
}

TEST_F(SettingsPages, VolumeStepsByFiveAndStopsAtTheEnds) {
  settings.volume = 100;
  init();
  // The volume moves in steps of 5 within 0 to 100: 100 stays at 100, then drops to 95, and at the
  // lower end 0 stays at 0 and then rises to 5.
  click("+");
  EXPECT_EQ(m->settings.volume, 100);
  click("-");
  EXPECT_EQ(m->settings.volume, 95);
  m->settings.volume = 0;
  frames(1);
  click("-");
  EXPECT_EQ(m->settings.volume, 0);
  click("+");
  EXPECT_EQ(m->settings.volume, 5);
}

TEST_F(SettingsPages, AudioExtrasDeviceMsuFolderAndLanguage) {
  all_flags();
  init(1400, 1200);
  ASSERT_NE(ui->find("##audiodev"), nullptr);
  open("##audiodev");
  click("Headset \xF0\x9F\x8E\xA7");
  // The device is stored by its name and not by its position in the list.
  EXPECT_STREQ(m->settings.audio_device, "Headset \xF0\x9F\x8E\xA7");
  open("##audiodev");
  click("(system default)");
  // The system default is stored as an empty name, so it needs no entry of its own in the device
  // table.
  EXPECT_STREQ(m->settings.audio_device, "");
  click("##spuhq");
  EXPECT_EQ(m->settings.spu_hq, 1);
  click("Enable MSU-1 music");
  EXPECT_EQ(m->settings.msu1_enabled, 1);
  click("Browse##msu1");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_TRUE(g_picks[0].folder);
  EXPECT_EQ(g_picks[0].title, "Select MSU-1 music folder");
  g_picks[0].done(work.c_str());
  // The path passed to done must end up in the MSU-1 folder setting, which shows that this Browse
  // button is tied to its own field.
  EXPECT_EQ(std::string(m->settings.msu1_dir), work);
  ASSERT_NE(ui->find("English##language"), nullptr);
  // One language: cycling keeps it.
  click("English##language");
  EXPECT_EQ(m->settings.language, 0);
}

// The stores of Dear ImGui that hold a copy of typed text, each searched
// over its whole allocation: "" when none holds the needle.
std::string gui_copies_of(const std::string &needle) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  std::string found;
  // The search covers the capacity of a store and not its current length, because a shorter text
  // leaves the tail of a longer one behind it. Building the string from a pointer and a length
  // keeps zero bytes from ending the search early.
  auto look = [&](const char *store, const char *data, int bytes) {
    if (data && bytes > 0 && std::string(data, (size_t)bytes).find(needle) != std::string::npos)
      found += std::string(found.empty() ? "" : ", ") + store;
  };
  const ImGuiInputTextState &st = g.InputTextState;
  look("edit buffer", st.TextA.Data, st.TextA.Capacity);
  look("revert copy", st.TextToRevertTo.Data, st.TextToRevertTo.Capacity);
  look("callback copy", st.CallbackTextBackup.Data, st.CallbackTextBackup.Capacity);
  // The text editor's state may not exist yet, for instance when no field has been edited, so the
  // pointer is checked first. The undo store is a fixed array and is searched to its end.
  if (st.Stb) look("undo store", st.Stb->undostate.undo_char, IMSTB_TEXTEDIT_UNDOCHARCOUNT);
  look("deactivated copy", g.InputTextDeactivatedState.TextA.Data, g.InputTextDeactivatedState.TextA.Capacity);
  // The result names the stores that still hold the text, so a failed comparison says where the
  // copy remained.
  return found;
}

TEST_F(SettingsPages, LogInNeedsBothFieldsAndWipesThePassword) {
  init();
  ASSERT_NE(ui->find("##ra_user"), nullptr);
  ASSERT_NE(ui->find("Log in"), nullptr);
  EXPECT_TRUE(disabled("Log in"));
  // Typed through the fields, as a player does.
  click("##ra_user");
  // The characters are queued for whichever field is active, so the click on the field has to come
  // first. The frames that follow deliver them and copy the text into the model.
  ImGui::GetIO().AddInputCharactersUTF8("player1");
  frames(2);
  EXPECT_TRUE(disabled("Log in"));
  click("##ra_pass");
  ImGui::GetIO().AddInputCharactersUTF8("hunter2");
  frames(2);
  EXPECT_STREQ(m->ra_password, "hunter2");
  EXPECT_FALSE(disabled("Log in"));
  click("Log in");
  EXPECT_EQ(g_ra.logins, 1);
  EXPECT_EQ(g_ra.user, "player1");
  // The fake kept its own copy, so this compares what was passed at the moment of the click,
  // although the model's field is wiped.
  EXPECT_EQ(g_ra.password, "hunter2");
  frames(1);
  EXPECT_STREQ(m->ra_user, "player1");
  // Each byte of the array is checked. An empty string alone would need just a zero at the front
  // and could leave the rest of the password behind it.
  for (unsigned char c : m->ra_password) ASSERT_EQ(c, 0);
  EXPECT_EQ(gui_copies_of("hunter2"), "");
  // With the password gone, one of the two required fields is empty again, so a second login needs
  // it typed anew.
  EXPECT_TRUE(disabled("Log in"));
}

// The orders a player may type in: user then password, password first (its
// longer text stays beyond the user name in the reused edit buffer), and a
// password corrected with Backspace (the deleted characters go to the undo
// store). Log in must leave no copy of any of it.
struct TypingOrder {
  // The name becomes the last part of the test's name, so it may contain only letters, digits and
  // underscores.
  const char *name;
  std::vector<std::pair<const char *, const char *>> steps;  // field, text ("\b" = Backspace)
  const char *secret;                                          // searched for after Log in
  const char *held_in;  // a store that holds it before Log in
};

class PasswordCopies : public SettingsPages, public ::testing::WithParamInterface<TypingOrder> {};

TEST_P(PasswordCopies, NoneStaysAfterLogIn) {
  init();
  for (const auto &[field, text] : GetParam().steps) {
    // This step has an empty field name and makes no click, so the keys reach the field that is
    // still active. Three presses remove the three last characters.
    if (strcmp(text, "\b") == 0) {  // in the field being edited
      for (int i = 0; i < 3; i++) ui->key(ImGuiKey_Backspace, body());
    } else {
      click(field);
      ImGui::GetIO().AddInputCharactersUTF8(text);
    }
    frames(2);
  }
  // Before Log in the copies are there: the search can find them.
  EXPECT_NE(gui_copies_of(GetParam().secret).find(GetParam().held_in), std::string::npos)
      << gui_copies_of(GetParam().secret);
  click("Log in");
  // Login must have happened before the search means anything. Otherwise a button that did nothing
  // could be mistaken for a successful wipe.
  ASSERT_EQ(g_ra.logins, 1);
  frames(2);
  for (unsigned char c : m->ra_password) ASSERT_EQ(c, 0);
  EXPECT_EQ(gui_copies_of(GetParam().secret), "");
  // The user name stays in its field after login; wiping concerns the password alone.
  EXPECT_STRNE(m->ra_user, "");
}

// In the second order, bob and its closing zero overwrite the first four bytes of hunter2secret,
// so er2secret remains and secret is what can be searched for. In the third, Backspace removes z,
// then y, then x, and the undo store holds them in that order, hence zyx and not xyz.
INSTANTIATE_TEST_SUITE_P(
    Orders, PasswordCopies,
    ::testing::Values(TypingOrder{"UserThenPassword", {{"##ra_user", "player1"}, {"##ra_pass", "hunter2"}}, "hunter2",
                                  "edit buffer"},
                      TypingOrder{"PasswordBeforeUser", {{"##ra_pass", "hunter2secret"}, {"##ra_user", "bob"}},
                                  "secret", "edit buffer"},
                      TypingOrder{"PasswordCorrectedWithBackspace",
                                  {{"##ra_user", "player1"}, {"##ra_pass", "hunter2xyz"}, {"", "\b"}},
                                  "zyx", "undo store"}),
    [](const ::testing::TestParamInfo<TypingOrder> &i) { return std::string(i.param.name); });

TEST_F(SettingsPages, LoggedInShowsLogOutAndTheGameStatus) {
  g_ra.enabled = 1;
  init();
  EXPECT_EQ(ui->find("Log out"), nullptr);
  click("##ra_enabled");
  EXPECT_EQ(g_ra.enabled, 0);
  // The fake's login never sets this flag, so the logged-in state is entered by hand. The frames
  // that follow let the panel change its contents.
  g_ra.logged_in = 1;
  frames(3);
  EXPECT_EQ(ui->find("##ra_user"), nullptr);
  // The fake's logout clears the flag, which is why the login fields are expected again a few
  // frames later.
  click("Log out");
  EXPECT_EQ(g_ra.logouts, 1);
  frames(3);
  EXPECT_NE(ui->find("##ra_user"), nullptr);
}

TEST_F(SettingsPages, AchievementsTableWithoutSlotsKeepsLogInDisabled) {
  // An object initialised from empty braces has null in each function slot. It is static because
  // the profile keeps a pointer to it.
  static const LauncherAchievementsApi kEmpty = {};
  profile.achievements = &kEmpty;
  init();
  // Both fields are filled, so an empty field cannot be the reason for the disabled button; the
  // absent login function must be.
  snprintf(m->ra_user, sizeof(m->ra_user), "a");
  snprintf(m->ra_password, sizeof(m->ra_password), "b");
  frames(1);
  EXPECT_TRUE(disabled("Log in"));
  click("##ra_enabled");  // no set_enabled slot: nothing to call
  // A missing table differs from an empty one: with no table at all the whole achievements panel
  // disappears.
  profile.achievements = nullptr;
  ui.reset();
  init();
  EXPECT_EQ(ui->find("##ra_enabled"), nullptr);
}

TEST_F(SettingsPages, IdentityPanelFollowsItsFlagAndEditsTheOnlineName) {
  init();
  // The panel is found whether or not its flag is set. Availability is a separate question,
  // answered for a given model, and the same pointer is used again after the second init().
  const LauncherPanel *ident = launcher_panel_find("identity");
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(launcher_panel_available(ident, m.get()), 0);
  ui.reset();
  profile.identity_feature = 1;
  profile.identity_note = "Shown to other players.";
  init();
  EXPECT_EQ(launcher_panel_available(ident, m.get()), 1);
  // No console's dashboard lists it, so it is drawn here on its own.
  auto draw = [&] {
    // The panel draws into the current window, so the test supplies one with a fixed place and
    // size.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("identity_host");
    ident->draw(m.get(), &ui->theme);
    ImGui::End();
  };
  for (int i = 0; i < 4; i++) ui->frame(draw);
  ASSERT_NE(ui->find("##identity_name"), nullptr);
  // The click has to draw frames of its own, so it receives this drawing function and not body(),
  // which would draw the whole launcher without the panel.
  ui->click("##identity_name", draw);
  ImGui::GetIO().AddInputCharactersUTF8("Kestrel \xF0\x9F\x90\xA6");
  ui->frame(draw);
  ui->frame(draw);
  EXPECT_STREQ(m->settings.netplay_name, "Kestrel \xF0\x9F\x90\xA6");
}

TEST_F(SettingsPages, AssistPageCapturesAndResets) {
  all_flags();
  // This comes after all_flags(), so the stored defaults do not contain it. The profile allows 2
  // to 8, and 50 must therefore be 8 once the model has been initialised and drawn.
  settings.fast_forward_speed = 50;
  init(1100, 880, 5);
  EXPECT_EQ(m->settings.fast_forward_speed, 8);  // brought into the profile's range
  click("Enable Assist Tools / Cheats");
  EXPECT_EQ(m->settings.assist_enabled, 1);
  ASSERT_NE(ui->find("##assist_fast_forward_speed"), nullptr);
  const HookItem *key0 = nullptr;
  // Each assist action has a button of this kind with its current key in the label, so the hidden
  // part is searched for. The first match belongs to the first action. The pointer is used in the
  // next click, before another frame is drawn.
  for (const HookItem &it : ui->items())
    if (it.label.find("##key") != std::string::npos && !key0) key0 = &it;
  ASSERT_NE(key0, nullptr);
  ui->click_item(key0, body());
  frames(1);
  // The click starts waiting for a key: the assist flag marks what is being captured, pad 0 means
  // the keyboard side, and button 0 is the first action. The label changes to the prompt at the
  // same time.
  EXPECT_EQ(m->capture_active, 1);
  EXPECT_EQ(m->assist_capture, 1);
  EXPECT_EQ(m->capture_pad, 0);
  EXPECT_EQ(m->capture_button, 0);
  EXPECT_NE(ui->find("[ press a key... ]##key"), nullptr);
  // Two bindings are spoiled by hand, one key and one pad. The reset must bring back 41 from
  // kAssistKeys and 0 from kAssistPads, so an unbound default is restored as well.
  m->settings.assist_key[0] = 7;
  m->settings.assist_pad[1] = 1000 + 1;
  click("Reset Host Shortcuts");
  EXPECT_EQ(m->settings.assist_key[0], 41);
  EXPECT_EQ(m->settings.assist_pad[1], 0);
  EXPECT_EQ(assist_pad_label(0), "(unbound)");
  std::string one = assist_pad_label(1000 + (1 << 4));
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one.find('+'), std::string::npos);
  // A plain code is the button's index plus one, because 0 already means unbound. Code 5 is thus
  // index 4, the same button as the single bit in 1016.
  EXPECT_EQ(one, assist_pad_label(1 + 4));  // the same button as a plain code
  EXPECT_NE(one, "(unbound)");
  // 1000 + 3 sets bits 0 and 1, two buttons, so the label joins two names with a plus sign.
  EXPECT_NE(assist_pad_label(1000 + 3).find('+'), std::string::npos);
}

TEST_F(SettingsPages, AssistWordingFlagNamesTheControls) {
  all_flags();
  // The flag changes the wording and not the function, so exactly one of the two labels may be
  // present.
  profile.assist_controls_wording = 1;
  init(1100, 880, 5);
  EXPECT_NE(ui->find("Reset Assist Controls"), nullptr);
  EXPECT_EQ(ui->find("Reset Host Shortcuts"), nullptr);
}

TEST(TextPrompt, IsAbsentOnThisPlatform) {
  EXPECT_EQ(launcher_text_prompt_available(), 0);
  // The buffer starts with a known text, so the last check can show that a prompt that is not
  // available leaves it untouched.
  char out[8] = "keep";
  EXPECT_EQ(launcher_text_prompt("User", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "keep");
}

// ---------------------------------------------------------------------------
// Shader row

class ShaderRow : public SettingsPages {
 public:
  // A failed ASSERT returns from the function it stands in, which is why this helper returns
  // nothing; the calling test carries on. The single quotes keep a path with blanks together as
  // one argument.
  void mkdir_p(const std::string &p) { ASSERT_EQ(system(("mkdir -p '" + p + "'").c_str()), 0); }
  void touch(const std::string &p) { std::ofstream(p) << "x"; }
  std::vector<std::string> names(const std::vector<ShaderBrowseEntry> &v) {
    std::vector<std::string> out;
    // Marking folders with a slash lets one comparison check the names, the kinds and the order
    // together.
    for (const ShaderBrowseEntry &e : v) out.push_back(e.name + (e.is_dir ? "/" : ""));
    return out;
  }
};

TEST_F(ShaderRow, ListingHidesDotAndUnderscoreAndSortsFoldersFirst) {
  std::string d = work + "/shaders";
  mkdir_p(d + "/zeta");
  mkdir_p(d + "/Alpha");
  mkdir_p(d + "/_private");
  for (const char *f : {"B.glsl", "a.glslp", "c.GLSL", "_x.glsl", ".hidden", "notes.txt", "\xC3\xA9t\xC3\xA9.glslp"})
    touch(d + "/" + f);
  // Sorting ignores case: in byte order B.glsl would come before a.glslp. The extension is matched
  // without regard to case as well, so c.GLSL is listed. The accented name begins with a byte
  // above ASCII and comes last.
  std::vector<std::string> want = {"Alpha/", "zeta/", "a.glslp", "B.glsl", "c.GLSL", "\xC3\xA9t\xC3\xA9.glslp"};
  EXPECT_EQ(names(shader_browse_list(d)), want);
  // Paths use '/' and name the entry.
  auto list = shader_browse_list(d);
  // Index 2 is the first file, since the two folders take the places before it.
  EXPECT_EQ(list[2].path, d + "/a.glslp");
  EXPECT_TRUE(shader_browse_list(work + "/missing").empty());
  // A file in the folder's place lists nothing (its iterator fails at once).
  EXPECT_TRUE(shader_browse_list(d + "/B.glsl").empty());
}

TEST_F(ShaderRow, UnreadableFolderListsNothing) {
  // Permission bits do not stop root from reading a folder, so the test would fail there without
  // saying anything about the listing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  std::string d = work + "/locked";
  mkdir_p(d);
  touch(d + "/a.glsl");
  chmod(d.c_str(), 0);
  EXPECT_TRUE(shader_browse_list(d).empty());
  // The permissions are given back so that the scratch folder can be removed with its contents
  // afterwards.
  chmod(d.c_str(), 0755);
}

// A folder the walk cannot open, whoever runs the tests: with no file
// descriptor left to open it (root is held to that limit too).
TEST_F(ShaderRow, FolderThatCannotBeOpenedListsNothing) {
  std::string d = work + "/shaders";
  mkdir_p(d);
  touch(d + "/a.glsl");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  // dup returns the lowest free descriptor number. If 0, 1 and 2 are in use it gives 3, and a
  // limit of 3 allows only 0 to 2, so after the close no further file can be opened.
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit tight = old_limit;
  // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
  // ordinary user to raise the soft one again.
  tight.rlim_cur = (rlim_t)lowest_free;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<ShaderBrowseEntry> none = shader_browse_list(d);
  // The limit is restored before the result is checked, since reporting a failure or running later
  // code may need to open files.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
  EXPECT_TRUE(none.empty());
  // The same folder is listed again under the normal limit, which proves that the empty result
  // came from the missing descriptor and not from the folder.
  EXPECT_EQ(names(shader_browse_list(d)), std::vector<std::string>{"a.glsl"});
}

TEST_F(ShaderRow, PreviewNamesTheFileAndItsFolder) {
  // The preview drops the extension and puts the parent folder's name in brackets. Without a
  // folder there are no brackets, and an empty path reads None.
  EXPECT_EQ(shader_preview("/p/crt/zfast.glslp"), "zfast (crt)");
  EXPECT_EQ(shader_preview("zfast.glslp"), "zfast");
  EXPECT_EQ(shader_preview(""), "None");
}

TEST_F(ShaderRow, RootsAreListedOnce) {
  mkdir_p(work + "/shaders");
  mkdir_p(work + "/assets/shaders");
  mkdir_p(exe + "/shaders");
  auto roots = shader_roots();
  // The order matters as well: the working folder's shaders, then its assets, then the folder
  // beside the executable.
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].path, work + "/shaders");
  EXPECT_EQ(roots[1].path, work + "/assets/shaders");
  EXPECT_EQ(roots[2].path, exe + "/shaders");
  // The executable's folder is the working folder: each root once.
  shader_set_base_for_tests(work.c_str());
  EXPECT_EQ(shader_roots().size(), 2u);
  // The same folder spelled with an extra dot must still count as one, so comparing the plain text
  // of the paths would not be enough.
  shader_set_base_for_tests((work + "/./").c_str());
  EXPECT_EQ(shader_roots().size(), 2u);
}

TEST_F(ShaderRow, BrowsingInTheComboChoosesAPresetAndGoesBackUp) {
  mkdir_p(work + "/shaders/crt");
  touch(work + "/shaders/crt/zfast.glslp");
  init();
  open("##shader_preset");
  // An empty browse folder stands for the list of roots, and that is where None is offered.
  EXPECT_EQ(shader_browse_dir(), "");
  ASSERT_NE(ui->find("None"), nullptr);
  // Roots are labelled with their full path, while the folders inside them show just their name.
  // Both end in a blank and a slash.
  click((work + "/shaders /").c_str());
  // A click changes the folder to browse, and the frame after it draws that folder's entries,
  // which the next click needs.
  frames(1);
  EXPECT_EQ(shader_browse_dir(), work + "/shaders");
  click("crt /");
  frames(1);
  EXPECT_EQ(shader_browse_dir(), work + "/shaders/crt");
  click("zfast.glslp");
  EXPECT_EQ(std::string(m->settings.shader_path), work + "/shaders/crt/zfast.glslp");
  // Choosing a preset also switches the output method to 2, so the shader takes effect without a
  // second setting.
  EXPECT_EQ(m->settings.output_method, 2);
  // Opening again starts in the preset's folder; up twice is the root list.
  open("##shader_preset");
  EXPECT_EQ(shader_browse_dir(), work + "/shaders/crt");
  click(".. /");
  frames(1);
  EXPECT_EQ(shader_browse_dir(), work + "/shaders");
  click(".. /");
  frames(1);
  EXPECT_EQ(shader_browse_dir(), "");
  ASSERT_NE(ui->find("None"), nullptr);
  click("None");
  EXPECT_STREQ(m->settings.shader_path, "");
}

TEST_F(ShaderRow, GoingUpFromAPresetOutsideTheRootsReturnsToTheRootList) {
  mkdir_p(work + "/shaders");
  mkdir_p(work + "/elsewhere/crt");
  touch(work + "/elsewhere/crt/z.glslp");
  init();
  // The preset is set through the model, since it lies in a folder that browsing from the roots
  // could not reach.
  launcher_model_set_shader_path(m.get(), (work + "/elsewhere/crt/z.glslp").c_str());
  frames(2);
  open("##shader_preset");
  EXPECT_EQ(shader_browse_dir(), work + "/elsewhere/crt");
  // The parent folder, elsewhere, is neither a root nor inside one, so going up leads to the root
  // list and not further through the disk.
  click(".. /");
  frames(1);
  EXPECT_EQ(shader_browse_dir(), "");
  EXPECT_NE(ui->find("None"), nullptr);
  EXPECT_NE(ui->find(work + "/shaders /"), nullptr);
}

TEST_F(ShaderRow, BrowseFolderAndClear) {
  FakeOpener opener(work + "/desk");
  init();
  EXPECT_TRUE(disabled("Clear##shader"));
  click("Browse##shader");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].title, "Select GLSL shader");
  // The picker gets both extensions as separate patterns, while the filter text is the wording
  // shown to the player. The folder flag stays off, because a file is wanted here.
  EXPECT_EQ(g_picks[0].patterns, (std::vector<std::string>{"*.glsl", "*.glslp"}));
  EXPECT_EQ(g_picks[0].filter, "GLSL shader (.glsl .glslp)");
  EXPECT_FALSE(g_picks[0].folder);
  g_picks[0].done("/x/y/mask.glslp");
  frames(1);
  EXPECT_STREQ(m->settings.shader_path, "/x/y/mask.glslp");
  EXPECT_FALSE(disabled("Clear##shader"));
  click("Clear##shader");
  EXPECT_STREQ(m->settings.shader_path, "");
  click("Folder##shader");
  struct stat st;
  // Nothing earlier in this test created the folder, so finding it on disk shows that the Folder
  // button makes it before opening it.
  ASSERT_EQ(stat((work + "/assets/shaders").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(opener.wait_for(work + "/assets/shaders\n"), work + "/assets/shaders\n");
}

TEST_F(ShaderRow, OnlyWebAddressesAreHandedToTheDesktop) {
  FakeOpener opener(work + "/desk");
  struct Case {
    const char *url;
    int ok;
  };
  // Accepted are the http and https schemes, in upper or lower case, with something after the
  // slashes and no blank or line break. The last case starts with a dash, which a command could
  // take for an option.
  const Case cases[] = {
      {"https://example.org/mod", 1}, {"HTTP://example.org", 1},   {"http://", 0},
      {"file:///etc/passwd", 0},      {"javascript:alert(1)", 0}, {"steam://run/1", 0},
      {"https://a b", 0},             {"https://a\nb", 0},        {"", 0},
      {"-https://x", 0},
  };
  for (const Case &c : cases) {
    // The check and the opening function must agree on each address, so a refusal cannot differ
    // between a page that asks first and one that opens directly.
    EXPECT_EQ(launcher_url_openable(c.url), c.ok) << c.url;
    EXPECT_EQ(launcher_open_url(c.url), c.ok) << c.url;
  }
  EXPECT_EQ(launcher_open_url(nullptr), 0);
  // Both accepted addresses are waited for before the whole text is searched, so the checks do not
  // depend on which of them arrives first.
  opener.wait_for("https://example.org/mod\n");
  std::string t = opener.wait_for("HTTP://example.org\n");
  // Each address arrives as one argument; the refused ones never arrive.
  EXPECT_NE(t.find("https://example.org/mod\n"), std::string::npos);
  EXPECT_NE(t.find("HTTP://example.org\n"), std::string::npos);
  EXPECT_EQ(t.find("file:"), std::string::npos);
  EXPECT_EQ(t.find("javascript"), std::string::npos);
}

}  // namespace
