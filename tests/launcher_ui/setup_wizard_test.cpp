// The first-run wizard and the progress modal drawn headless against fake
// host callbacks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_internal.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_setup.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// Draws the setup wizard and its progress modal in headless ImGui frames, clicks widgets by label,
// and checks the frame text and the model fields. The fixture fills a profile with fake host
// callbacks; a test adjusts that profile, calls init() to build the model from it, then draws
// frames through body(). The fake jobs wait on g_gate, so a test can look at the screen while a
// job is certainly still running, then set the gate and draw until it ends. The gate, the prepare
// counter and the file picker are globals, so the fixture resets them around every test.
std::atomic<int> g_gate{0}, g_prepares{0};
int ready_no(void *) { return 0; }
int ensure_ok(void *, int, const char *, char *, size_t, LauncherProgressFn progress, void *job) {
  // Progress is reported before the wait, so the job has already published a label and a fraction
  // while it is held.
  progress(job, "Unpacking toolchain\xE2\x80\xA6", 0.7f);
  // Polls at one millisecond for at most 30000 turns, about thirty seconds, so a test that never
  // opens the gate still gets its worker back.
  for (int i = 0; i < 30000 && !g_gate.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}
// Counts the call before waiting, then hands the input path back as the output, so a prepared ROM
// is simply the original file.
int prepare_ok(void *, const char *in, char *out, size_t out_size, char *, size_t, LauncherProgressFn, void *) {
  g_prepares++;
  for (int i = 0; i < 30000 && !g_gate.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  snprintf(out, out_size, "%s", in);
  return 1;
}

bool has(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

// A modal popup that was on screen (not hidden) in the last frame.
bool modal_on_screen() {
  // ImGui keeps window records after a popup closes, so the modal flag alone proves nothing.
  // Active means submitted in the latest frame, and Hidden rules out a popup that is submitted but
  // not yet shown.
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Modal) && w->Active && !w->Hidden) return true;
  return false;
}

class Wizard : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    g_gate = 0;
    g_prepares = 0;
    setenv("ZOVEVE_UI_BUILTIN_FILE_PICKER", "1", 1);
    m = std::make_unique<LauncherModel>();
    // Zeroing first leaves every callback and flag not set below null or off.
    memset(&profile, 0, sizeof(profile));
    profile.title = "Quillane";
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    profile.codegen_ready = 1;
    profile.setup_wizard = 1;
    profile.force_setup = 1;
    profile.prepare_step = 1;
    profile.toolchain_step = 1;
    profile.toolchain_is_ready = ready_no;
    profile.toolchain_ensure = ensure_ok;
    profile.prepare_generate = prepare_ok;
    profile.generate_label = "Generate & rebuild\xE2\x80\xA6";
    profile.generate_description = "Regenerates sources.";
    rom = put("game.sfc", test_pattern(0x8000, 5));
    ui = std::make_unique<UiHarness>();
    // The picker state is global, so one left open by an earlier test would otherwise leak into
    // this one.
    g_rom_picker.open = false;
  }
  void TearDown() override {
    // Open the gate before the shutdown call, so that a worker still held in a fake callback can
    // return instead of sitting out its full wait.
    g_gate = 1;
    launcher_jobs_shutdown();
    ui.reset();
    unsetenv("ZOVEVE_UI_BUILTIN_FILE_PICKER");
    g_rom_picker.open = false;
    LauncherScratch::TearDown();
  }
  // Call this after changing the profile and before drawing anything. The model gets pointers to
  // the profile and the ROM path, both of which are fixture members that last for the whole test.
  void init() { launcher_model_init(m.get(), nullptr, &profile, rom.c_str()); }
  std::function<void()> body() {
    return [this] { draw_setup_wizard_modal(m.get(), ui->theme); };
  }
  // Draws one frame before the one it captures, because a newly opened popup has no visible text
  // in its first frame.
  std::string text() {
    ui->frame(body());
    return ui->frame_text(body());
  }
  // Keeps drawing while it waits, as the launcher would, and gives up after 30000 turns. The
  // assertion at the end leaves only this helper, so a caller carries on after a timeout with the
  // failure recorded.
  void wait_job() {
    for (int i = 0; i < 30000 && m->job_running; i++) {
      ui->frame(body());
      if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->job_running, 0);
  }
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  std::string rom;
  std::unique_ptr<UiHarness> ui;
};

TEST_F(Wizard, FlagOffDrawsNothingEvenWithAJob) {
  profile.setup_wizard = 0;
  init();
  m->toolchain_auto_download = 1;
  m->toolchain_step = 1;
  // The job is started straight on the model, since with the wizard off there is no button to
  // click. The closed gate keeps it running while the text is captured.
  ASSERT_EQ(launcher_model_start_ensure_toolchain(m.get()), 1);
  std::string t = text();
  EXPECT_FALSE(has(t, "Setup"));
  EXPECT_FALSE(has(t, "Build tools"));
  EXPECT_EQ(ui->find("Next##tc_next"), nullptr);
}

TEST_F(Wizard, NextIsDisabledUntilDownloadOrZip) {
  init();
  std::string t = text();
  EXPECT_TRUE(has(t, "Build tools"));
  EXPECT_TRUE(has(t, "Quillane builds game sources on your machine."));
  const HookItem *next = ui->find("Next##tc_next");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->item_flags & ImGuiItemFlags_Disabled);
  ui->click("Download latest portable toolchain##tc", body());
  EXPECT_EQ(m->toolchain_auto_download, 1);
  ui->frame(body());
  // Looked up again after a new frame, so the flags come from the current drawing and not from
  // before the click.
  next = ui->find("Next##tc_next");
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->item_flags & ImGuiItemFlags_Disabled);
}

TEST_F(Wizard, ZipThroughTheInlinePickerThenTheProgressModal) {
  std::string zip = put("cmake-clang-v1-linux-x64.zip", {'P', 'K'});
  init();
  ui->frame(body());
  ui->frame(body());  // a popup shows from its second frame
  ui->click("Browse zip\xE2\x80\xA6##tc", body());
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.inline_);
  EXPECT_EQ(g_rom_picker.kind, kPickToolchainZip);
  // Point the picker at the scratch folder, where the zip was written, so the file appears as a
  // clickable row.
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s", work.c_str());
  ui->frame(body());
  ui->click("cmake-clang-v1-linux-x64.zip", body());
  ui->click("Use selected file", body());
  EXPECT_EQ(std::string(m->toolchain_zip), zip);
  EXPECT_FALSE(g_rom_picker.open);
  ui->frame(body());
  ui->click("Next##tc_next", body());
  ASSERT_EQ(m->job_running, 1);
  std::string t = text();
  EXPECT_TRUE(has(t, "Installing build tools"));
  EXPECT_TRUE(has(t, "Please wait \xE2\x80\x94 Quillane is working. Do not close this window."));
  // The trailing newline limits the match to places where the words end a line, as a heading does.
  EXPECT_FALSE(has(t, "Build tools\n"));
  g_gate = 1;
  wait_job();
  EXPECT_EQ(m->toolchain_done, 1);
  t = text();
  EXPECT_TRUE(has(t, "Select your Super Nintendo ROM (.sfc / .smc)."));
}

TEST_F(Wizard, MediaStepStartsTheRequiredGenerateFromTheRomRow) {
  profile.toolchain_step = 0;
  init();
  std::string t = text();
  EXPECT_TRUE(has(t, "Setup required"));
  const HookItem *cont = ui->find("Continue to launcher");
  ASSERT_NE(cont, nullptr);
  EXPECT_TRUE(cont->item_flags & ImGuiItemFlags_Disabled);
  ui->hover("Generate & rebuild\xE2\x80\xA6##setup_generate", body());
  ui->click("Generate & rebuild\xE2\x80\xA6##setup_generate", body());
  ASSERT_EQ(m->job_running, 1);
  // The ROM path was already given to init(), so the click goes straight to the job without asking
  // for a file.
  EXPECT_EQ(g_rom_picker.open, false);
  g_gate = 1;
  wait_job();
  EXPECT_EQ(g_prepares.load(), 1);
  EXPECT_EQ(m->prepare_done, 1);
  ui->frame(body());
  cont = ui->find("Continue to launcher");
  ASSERT_NE(cont, nullptr);
  EXPECT_FALSE(cont->item_flags & ImGuiItemFlags_Disabled);
  ui->click("Continue to launcher", body());
  EXPECT_EQ(m->setup_active, 0);
}

// Checks for a gap between the two modals, where one has closed and the other is not yet visible.
// The click is therefore fed in as raw mouse events, one step per frame, so the exact frame that
// starts the job can be inspected.
TEST_F(Wizard, EveryFrameAroundAJobShowsTheWizardOrTheProgress) {
  profile.toolchain_step = 0;
  init();
  ui->frame(body());
  ui->frame(body());
  const HookItem *gen = ui->find("Generate & rebuild\xE2\x80\xA6##setup_generate");
  ASSERT_NE(gen, nullptr);
  ImGuiIO &io = ImGui::GetIO();
  // Aims at the button's centre: corners (10, 20) and (110, 40) would give (60, 30).
  io.AddMousePosEvent((gen->min.x + gen->max.x) / 2, (gen->min.y + gen->max.y) / 2);
  ui->frame(body());
  io.AddMouseButtonEvent(0, true);
  ui->frame(body());
  io.AddMouseButtonEvent(0, false);
  ui->frame(body());  // the job starts in this frame
  ASSERT_EQ(m->job_running, 1);
  EXPECT_TRUE(modal_on_screen()) << "the frame the job started in";
  // Uses frame_text directly, because text() would first draw a frame that goes unchecked.
  std::string t = ui->frame_text(body());
  EXPECT_TRUE(modal_on_screen());
  EXPECT_TRUE(has(t, "Please wait")) << t;
  g_gate = 1;
  for (int i = 0; i < 30000 && m->job_running; i++) {
    ui->frame(body());
    EXPECT_TRUE(modal_on_screen()) << "frame " << i;
    if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m->job_running, 0);
  // The wizard has to be back at once when the progress modal goes away.
  ui->frame(body());
  EXPECT_TRUE(modal_on_screen()) << "the frame after the job";
}

TEST_F(Wizard, MediaStepShowsThePackInUse) {
  std::string pack = work + "/pack";
  mkdir(pack.c_str(), 0755);
  mkdir((pack + "/bin").c_str(), 0755);
  put_text("pack/bin/cmake", "#!/bin/sh\n");
  chmod((pack + "/bin/cmake").c_str(), 0755);
  setenv("TESSIK_TOOLCHAIN_DIR", pack.c_str(), 1);
  ASSERT_EQ(cg_toolchain_is_ready(nullptr), 1);
  unsetenv("TESSIK_TOOLCHAIN_DIR");
  // The pack is still reported after the variable is removed, so it is remembered state and must
  // be reset before other tests run.
  ASSERT_STREQ(zorvane_codegen_host_pack(), pack.c_str());
  profile.toolchain_step = 0;
  init();
  std::string t = text();
  cg_reset_for_tests();
  EXPECT_TRUE(has(t, "Select your Super Nintendo ROM"));
  EXPECT_TRUE(has(t, "Pack in use:")) << t;
  EXPECT_TRUE(has(t, "pack")) << t;
}

TEST_F(Wizard, QuitSetsTheQuitOutcome) {
  init();
  ui->frame(body());
  ui->frame(body());
  ui->click("Quit##setup", body());
  EXPECT_EQ(m->outcome, 2);
}

TEST_F(Wizard, FiveLineProgressTextIsCutToTwoLines) {
  // A fixed-width measure: 10 characters a line.
  auto height = [](const char *s, float) -> float {
    size_t chars = 0;
    for (const char *p = s; *p; p++)
      if (((unsigned char)*p & 0xC0) != 0x80) chars++;
    return (float)((chars + 9) / 10) * 10.0f;
  };
  char out[128];
  setup_fit_two_lines("aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeee", 100, out, sizeof(out), height);
  // Two lines hold twenty characters: ten a's, nine b's and the ellipsis, which takes the last
  // place.
  EXPECT_STREQ(out, "aaaaaaaaaabbbbbbbbb\xE2\x80\xA6");
  setup_fit_two_lines("short", 100, out, sizeof(out), height);
  EXPECT_STREQ(out, "short");
  // Cut on a character boundary: nineteen two-byte characters and "…".
  std::string wide;
  for (int i = 0; i < 50; i++) wide += "\xC3\xA9";
  setup_fit_two_lines(wide.c_str(), 100, out, sizeof(out), height);
  // Nineteen characters of two bytes each make 38 bytes, and the three-byte ellipsis follows. A
  // cut counted in bytes could split a character.
  EXPECT_EQ(std::string(out), wide.substr(0, 38) + "\xE2\x80\xA6");
}

TEST_F(Wizard, ConsoleNameHelpers) {
  EXPECT_TRUE(setup_plat_contains_ci("Sony PlayStation", "PLAYSTATION"));
  EXPECT_TRUE(setup_plat_contains_ci("snes", "SNES"));
  // The second argument is the text searched for, so a needle longer than the name cannot match.
  EXPECT_FALSE(setup_plat_contains_ci("GB", "GBA"));
  EXPECT_FALSE(setup_plat_contains_ci(nullptr, "x"));
  EXPECT_TRUE(lps_streq_ci("Super Nintendo", "SUPER NINTENDO"));
  // Equality covers the whole string: a matching prefix with one extra character is not enough.
  EXPECT_FALSE(lps_streq_ci("Super Nintendo!", "SUPER NINTENDO"));
}

}  // namespace
