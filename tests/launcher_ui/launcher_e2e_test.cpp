// The launcher window through the real program under the X display that
// tools/test.sh starts: the automation script's screenshots, PLAY starting
// the game, smoke frames, boot-timing marks, and start-up without a display.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/codegen_host.h"
#include "host/sha256.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_spawn.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_shell.h"
#include "tests/launcher_ui/ui_harness.h"
#include "tests/support/test_support.h"

namespace {

const std::string kRom = std::string(ZORVANE_TEST_ROM_DIR) + "/boot_lorom.sfc";

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

bool read_png(const std::string &path, Png *png) {
  int c;
  uint8_t *px = stbi_load(path.c_str(), &png->w, &png->h, &c, 3);
  if (!px) return false;
  png->rgb.assign(px, px + (size_t)png->w * png->h * 3);
  stbi_image_free(px);
  return true;
}

// The SHA-256 of the boot test ROM, which the pinned program targets.
std::string boot_sha256() {
  std::string rom = slurp(kRom);
  uint8_t d[32];
  sha256_compute((const uint8_t *)rom.data(), rom.size(), d);
  char hex[65];
  sha256_to_hex(d, hex);
  return hex;
}

// Where a control of a view sits in the 1100x880 window, from the layout
// the shell draws (headless, the test ROM as the model's ROM).
struct Spot {
  bool found = false;
  ImVec2 min, max;
  float cx() const { return (min.x + max.x) / 2; }
  float cy() const { return (min.y + max.y) / 2; }
  std::string at() const { return std::to_string((int)cx()) + "," + std::to_string((int)cy()); }
};

Spot spot_of(const std::string &label, int view = 0, const char *region = nullptr) {
  LauncherProfile profile;
  memset(&profile, 0, sizeof(profile));
  // The program offers the aspect row, the shader row and an achievements
  // table.
  static const LauncherAchievementsApi kNoAchievements = {};
  profile.widescreen_feature = 1;
  profile.shader_feature = 1;
  profile.achievements = &kNoAchievements;
  profile.title = "Layout";
  profile.region = region;  // the program's profile has one: the game card shows it
  profile.console_name = "SUPER NINTENDO";
  profile.media_noun = "ROM";
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, kRom.c_str());
  launcher_model_set_view(m.get(), view);
  launcher_backend_set_profile(&profile);
  Spot s;
  {
    UiHarness ui;
    for (int i = 0; i < 3; i++) ui.frame([&] { draw_ui(m.get(), &ui.theme, 1100, 880); });
    if (const HookItem *it = ui.find(label)) s.found = true, s.min = it->min, s.max = it->max;
  }
  launcher_backend_set_profile(nullptr);
  return s;
}

// How many pixels of a rectangle differ between two pictures of one size.
int differing(const Png &a, const Png &b, const Spot &r) {
  int n = 0;
  for (int y = (int)r.min.y; y < (int)r.max.y && y < a.h; y++)
    for (int x = (int)r.min.x; x < (int)r.max.x && x < a.w; x++)
      n += memcmp(a.at(x, y), b.at(x, y), 3) != 0;
  return n;
}

class LauncherProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tools/test.sh starts Xvfb)";
    ASSERT_NE(mkdtemp(dir), nullptr);
    made_ = true;
    std::string d = dir;
    std::string bin = std::string(ZORVANE_PROGRAM);
    std::string bindir = bin.substr(0, bin.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + d + "/bin' && cp '" + bin + "' '" + d + "/bin/' && cp -r '" + bindir +
                      "/assets' '" + d + "/bin/' && cp '" + kRom + "' '" + d + "/rom.sfc'")
                         .c_str()),
              0);
    std::ofstream(d + "/bin/config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
  }
  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (made_) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  // Runs the program from the temporary folder, the way the README starts
  // it (a relative path with a folder); returns the exit status.
  // Pointer tests run on an X server of their own: windows of tests running
  // beside them on the shared display would take the focus (which drops a
  // held button) or move the pointer between a press and its release.
  // Without Xvfb they stay on the shared display.
  void use_private_display() {
    // Spread over 150-249 by pid so tests started together try different
    // numbers first; the helper settles a race for one number.
    int first = 150 + getpid() % 100;
    display_ = test_start_xvfb(first, 250, &xvfb_, "1280x1024x24");
    if (display_.empty()) display_ = test_start_xvfb(150, first, &xvfb_, "1280x1024x24");
  }

  int run(const std::string &env, const std::string &args = "--launcher rom.sfc") {
    std::string disp = display_.empty() ? "" : "DISPLAY=" + display_ + " ";
    std::string cmd = "cd '" + std::string(dir) + "' && env " + disp + "LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIO_DRIVER=dummy " +
                      "ZOVEVE_NO_MESSAGE_BOX=1 ZORVANE_LOG_FILE=0 " + env + " timeout 120 bin/myrrak-zoveve " + args +
                      " > out.txt 2> err.txt";
    int rc = system(cmd.c_str());
    out = slurp(std::string(dir) + "/out.txt");
    err = slurp(std::string(dir) + "/err.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string path(const std::string &name) const { return std::string(dir) + "/" + name; }
  // Copies pictures to ZORVANE_KEEP_SHOTS, when set, to be looked at.
  void keep_shots(const std::vector<std::string> &names) const {
    const char *keep = getenv("ZORVANE_KEEP_SHOTS");
    if (!keep || !*keep) return;
    for (const std::string &n : names) {
      std::error_code ec;
      std::filesystem::copy_file(path(n), std::string(keep) + "/" + std::filesystem::path(n).filename().string(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
  char dir[64] = "/tmp/zuz_launcher_e2e_XXXXXX";
  bool made_ = false;
  pid_t xvfb_ = -1;
  std::string display_;
  std::string out, err;
};

TEST_F(LauncherProgram, ScriptShotsOfDashboardAndSettingsThenQuit) {
  int rc = run("ZUZ_SCRIPT='wait:3;shot:dash.png;view:settings;wait:2;shot:set.png;quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("[dbg] script: 6 commands"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] shot -> dash.png (1100x880)"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] shot -> set.png (1100x880)"), std::string::npos);
  EXPECT_EQ(err.find("entering main loop"), std::string::npos) << "the game must not start";
  Png dash, set;
  ASSERT_TRUE(read_png(path("bin/dash.png"), &dash));
  ASSERT_TRUE(read_png(path("bin/set.png"), &set));
  EXPECT_EQ(dash.w, 1100);
  EXPECT_EQ(dash.h, 880);
  // The default theme's background, near (10, 13, 22) in the middle of the
  // empty dashboard (gradient and scanlines move it a little).
  const uint8_t *bg = dash.at(550, 300);
  EXPECT_NEAR(bg[0], 12, 8);
  EXPECT_NEAR(bg[1], 15, 8);
  EXPECT_NEAR(bg[2], 26, 10);
  // PLAY (right of the footer) in the accent colours: blue over red over green.
  const uint8_t *play = dash.at(1100 - 24 - 30, 880 - 24 - 23);
  EXPECT_GT(play[2], 180);
  EXPECT_GT(play[0], play[1] + 30);
  // The two views differ (the footer's checkbox and the header button).
  int differ = 0;
  for (size_t i = 0; i < dash.rgb.size(); i++) differ += dash.rgb[i] != set.rgb[i];
  EXPECT_GT(differ, 100);
}

TEST_F(LauncherProgram, EnterOnPlayStartsTheGameAndRewritesConfig) {
  std::string before = slurp(path("bin/config.ini"));
  int rc = run("ZORVANE_RUN_FRAMES=30 ZORVANE_SCREENSHOT=game.png ZUZ_SCRIPT='wait:3;key:Return;wait:5'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("RUN_FRAMES reached"), std::string::npos) << err;
  Png game;
  ASSERT_TRUE(read_png(path("bin/game.png"), &game)) << err;
  EXPECT_EQ(game.w, 256);
  std::string after = slurp(path("bin/config.ini"));
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("SkipLauncher"), std::string::npos);
}

TEST_F(LauncherProgram, ClickOnPlayStartsTheGame) {
  use_private_display();
  Spot play = spot_of("##play");
  ASSERT_TRUE(play.found);
  int rc = run("ZORVANE_RUN_FRAMES=10 ZUZ_SCRIPT='wait:2;click:" + play.at() + ";wait:5'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("RUN_FRAMES reached"), std::string::npos) << err;
}

// Touches on the header's Settings button through the program's own event
// path: a tap and a long press open Settings (the footer's checkbox goes),
// a drag scrolls and never clicks.
struct TouchCase {
  const char *name;
  std::string script;  // %S is the button's centre
  bool opens;
};
void PrintTo(const TouchCase &c, std::ostream *os) { *os << c.name; }

class ProgramTouch : public LauncherProgram, public testing::WithParamInterface<TouchCase> {};

TEST_P(ProgramTouch, OpensSettingsOnlyForATapOrAPress) {
  use_private_display();
  Spot settings = spot_of("Settings"), skip = spot_of("Skip launcher on boot");
  ASSERT_TRUE(settings.found);
  ASSERT_TRUE(skip.found);
  std::string script = GetParam().script;
  for (size_t at; (at = script.find("%S")) != std::string::npos;) script.replace(at, 2, settings.at());
  std::string below = std::to_string((int)settings.cx()) + "," + std::to_string((int)settings.cy() + 200);
  for (size_t at; (at = script.find("%B")) != std::string::npos;) script.replace(at, 2, below);
  int rc = run("ZUZ_SCRIPT='wait:3;shot:before.png;" + script + ";wait:3;shot:after.png'");
  EXPECT_EQ(rc, 0) << err;
  Png before, after;
  ASSERT_TRUE(read_png(path("bin/before.png"), &before)) << err;
  ASSERT_TRUE(read_png(path("bin/after.png"), &after)) << err;
  ASSERT_EQ(after.w, before.w);
  EXPECT_EQ(differing(before, after, skip) > 20, GetParam().opens) << "Settings opened: " << !GetParam().opens;
  if (script.find("shot:held.png") != std::string::npos) {
    // While held, the button is drawn pressed where the finger is.
    Png held;
    ASSERT_TRUE(read_png(path("bin/held.png"), &held));
    EXPECT_GT(differing(before, held, settings), 20);
    EXPECT_EQ(differing(before, held, skip), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTouch,
    testing::Values(TouchCase{"Tap", "tap:%S", true},
                    TouchCase{"LongPress", "touchdown:%S;wait:40;shot:held.png;touchup:%S", true},
                    TouchCase{"DragScrollsWithoutClicking", "drag:%S,%B", false},
                    TouchCase{"NoTouch", "wait:2", false}),
    [](const testing::TestParamInfo<TouchCase> &i) { return std::string(i.param.name); });

TEST_F(LauncherProgram, SmokeFramesDrawThreeAndQuit) {
  int rc = run("ZUZ_SMOKE_FRAMES=3");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(err.find("[launcher] smoke run: 3 frames drawn"), std::string::npos) << err;
  EXPECT_NE(err.find("player quit from the launcher"), std::string::npos);
}

TEST_F(LauncherProgram, BootTimingMarksInOrder) {
  run("ZUZ_BOOT_TIMING=1 ZUZ_SMOKE_FRAMES=2");
  static const char *const kMarks[] = {"nlv:run_window:enter",   "nlv:platform_open:begin",
                                       "nlv:platform_open:window+gl_ready", "nlv:model+binds_ready",
                                       "nlv:backend_run:begin",  "nlv:imgui_gl_ready",
                                       "nlv:textures_loaded",    "nlv:fonts_built",
                                       "nlv:first_swap"};
  size_t at = 0;
  for (const char *mark : kMarks) {
    size_t p = err.find(std::string("ms  ") + mark, at);
    ASSERT_NE(p, std::string::npos) << mark << "\n" << err;
    at = p;
  }
  run("ZUZ_BOOT_TIMING=0 ZUZ_SMOKE_FRAMES=2");
  EXPECT_EQ(err.find("[boot-timing]"), std::string::npos);
}

TEST_F(LauncherProgram, BadCommandsAreReportedAndTheScriptGoesOn) {
  int rc = run("ZUZ_SCRIPT='size:0x0;key:NoSuchKey;jump:3;shot:/nonexistent/dir/a.png;shot:ok.png'");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(err.find("[dbg] size refused: 0x0"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown key: NoSuchKey"), std::string::npos);
  EXPECT_NE(err.find("[dbg] unknown command: jump:3"), std::string::npos);
  EXPECT_NE(err.find("[dbg] shot FAILED -> /nonexistent/dir/a.png"), std::string::npos);
  EXPECT_NE(err.find("[dbg] shot -> ok.png (1100x880)"), std::string::npos);
  // Quits after the last command without "quit".
  EXPECT_NE(err.find("player quit from the launcher"), std::string::npos);
}

TEST_F(LauncherProgram, ForcedBoundsShrinkTheWindow) {
  run("ZUZ_FORCE_USABLE_BOUNDS=1000x700 ZUZ_SCRIPT='wait:2;shot:small.png'");
  EXPECT_NE(err.find("[dbg] shot -> small.png (820x636)"), std::string::npos) << err;
  run("ZUZ_SCRIPT='size:900x700;wait:2;shot:resized.png'");
  EXPECT_NE(err.find("[dbg] shot -> resized.png (900x700)"), std::string::npos) << err;
}

TEST_F(LauncherProgram, MissingAssetsFallBack) {
  ASSERT_EQ(system(("rm -rf '" + path("bin/assets") + "'").c_str()), 0);
  int rc = run("ZUZ_SCRIPT='wait:2;shot:plain.png'");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(err.find("[dbg] shot -> plain.png (1100x880)"), std::string::npos) << err;
  EXPECT_NE(err.find("[nlv] no flag sheet"), std::string::npos);
}

TEST_F(LauncherProgram, IdleFramesWaitInTheEventWait) {
  // Without input each frame sleeps in its event wait until the timeout;
  // only the window's first events end a wait early.
  int rc = run("ZUZ_SMOKE_FRAMES=60");
  EXPECT_EQ(rc, 0) << err;
  size_t at = err.find("[launcher] smoke run: 60 frames drawn, ");
  ASSERT_NE(at, std::string::npos) << err;
  int idle = atoi(err.c_str() + at + strlen("[launcher] smoke run: 60 frames drawn, "));
  EXPECT_GE(idle, 45) << err;
  EXPECT_LE(idle, 60);
}

// ZUZ_NAV_ALWAYS=1 shows the keyboard cursor from the start: the focus ring
// around PLAY, the default focus, is drawn without any key pressed.
TEST_F(LauncherProgram, NavAlwaysShowsTheFocusRingOnPlay) {
  use_private_display();
  Spot play = spot_of("##play");
  ASSERT_TRUE(play.found);
  ASSERT_EQ(run("ZUZ_SCRIPT='wait:3;shot:plain.png'"), 0) << err;
  ASSERT_EQ(run("ZUZ_NAV_ALWAYS=1 ZUZ_SCRIPT='wait:3;shot:nav.png'"), 0) << err;
  Png plain, nav;
  ASSERT_TRUE(read_png(path("bin/plain.png"), &plain));
  ASSERT_TRUE(read_png(path("bin/nav.png"), &nav));
  // The ring's top side, 2 px above the button, away from its corners.
  Spot ring;
  ring.min = ImVec2(play.min.x + 20, play.min.y - 3);
  ring.max = ImVec2(play.max.x - 20, play.min.y - 1);
  EXPECT_GT(differing(plain, nav, ring), (int)(play.max.x - play.min.x) / 2);
  // The rest of the window is the same picture.
  Spot body;
  body.min = ImVec2(0, 120);
  body.max = ImVec2(1100, play.min.y - 40);
  EXPECT_EQ(differing(plain, nav, body), 0);
}

TEST_F(LauncherProgram, OversizedWindowSizesAreRefused) {
  int rc = run("ZUZ_SCRIPT='size:100000x100000;size:70000x200;size:5000x5000;size:12x;wait:2;shot:x.png'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("[dbg] size refused: 100000x100000\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] size refused: 70000x200\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] size refused: 5000x5000 (larger than the display"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] size refused: 12x\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] shot -> x.png (1100x880)"), std::string::npos) << err;
}

TEST_F(LauncherProgram, FirstFrameAtScaleTwoHasTheFittedSize) {
  // On this display twice 1100x880 does not fit: the window is fitted and
  // the very first frame is already drawn at that size.
  int rc = run("ZUZ_FORCE_SCALE=2 ZUZ_SCRIPT='shot:f1.png;shot:f2.png'");
  EXPECT_EQ(rc, 0) << err;
  Png f1, f2;
  ASSERT_TRUE(read_png(path("bin/f1.png"), &f1)) << err;
  ASSERT_TRUE(read_png(path("bin/f2.png"), &f2)) << err;
  ASSERT_EQ(f1.w, f2.w);
  ASSERT_EQ(f1.h, f2.h);
  EXPECT_GT(f1.w, 1100);
  // The header and its rule (the top fifth) are drawn alike in both. The
  // body is not compared: the X pointer rests in the middle of the screen,
  // over the game card's browse button, which shows its hover from the
  // second frame on, and the body gains a scroll bar one frame later when
  // the dashboard's cards do not fit (the GUI decides scroll bars from the
  // last frame).
  Spot all;
  all.max = ImVec2((float)f1.w, (float)f1.h / 5);
  EXPECT_EQ(differing(f1, f2, all), 0);
}

TEST_F(LauncherProgram, WithoutADisplayStartUpFindsTheRomItself) {
  std::string cmd = "cd '" + std::string(dir) +
                    "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIO_DRIVER=dummy "
                    "ZOVEVE_NO_MESSAGE_BOX=1 ZORVANE_LOG_FILE=0 timeout 60 bin/myrrak-zoveve --launcher rom.sfc "
                    "> out.txt 2> err.txt";
  system(cmd.c_str());
  std::string e = slurp(path("err.txt")), o = slurp(path("out.txt"));
  EXPECT_NE(e.find("[launcher] SDL_Init failed"), std::string::npos) << e;
  EXPECT_NE(o.find("[Launcher] ROM: "), std::string::npos) << o << e;
  EXPECT_NE(o.find("rom.sfc"), std::string::npos);
}

}  // namespace

// The shipped program has netplay off: the netplay view draws no page, so
// its body is the plain background and no warning window shows.
// With netplay off each netplay view draws an empty page, and Dear ImGui
// reports nothing (a report shows its error box over the page; its log line
// goes to standard output).
class NetplayViewOff : public LauncherProgram, public testing::WithParamInterface<const char *> {};

TEST_P(NetplayViewOff, DrawsNothingAndImGuiReportsNoError) {
  int rc = run(std::string("ZUZ_SCRIPT='view:") + GetParam() + ";wait:2;shot:n.png;quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("[dbg] shot -> n.png (1100x880)"), std::string::npos) << err;
  EXPECT_EQ((out + err).find("[imgui-error]"), std::string::npos) << out << err;
  Png shot;
  ASSERT_TRUE(read_png(path("bin/n.png"), &shot));
  // Between the header rule and the footer rule nothing but the dark
  // background (gradient and scanlines stay below 40 in every channel).
  int bright = 0;
  for (int y = 120; y < 780; y += 2)
    for (int x = 30; x < 1070; x += 2) {
      const uint8_t *p = shot.at(x, y);
      bright += p[0] > 40 || p[1] > 40 || p[2] > 60;
    }
  EXPECT_EQ(bright, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, NetplayViewOff, testing::Values("netplay", "lobby", "netplay_mode"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// Every view a script can name, one after another in one run: none makes
// Dear ImGui report an error.
TEST_F(LauncherProgram, NoViewMakesImGuiReportAnError) {
  std::string script;
  for (const char *v : {"dashboard", "settings", "controller", "netplay", "mods", "assist_tools", "credits", "lobby",
                        "netplay_mode"})
    script += std::string("view:") + v + ";wait:2;";
  int rc = run("ZUZ_SCRIPT='" + script + "quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ((out + err).find("[imgui-error]"), std::string::npos) << out << err;
}

// The game card's browse button through the program: a fake zenity first
// on PATH answers with another ROM, the card takes it, and PLAY starts that
// ROM.
TEST_F(LauncherProgram, BrowseForRomTakesTheDialogsAnswerAndPlayStartsIt) {
  use_private_display();
  Spot browse = spot_of("Browse For ROM", 0, "(USA)"), play = spot_of("##play");
  ASSERT_TRUE(browse.found);
  ASSERT_TRUE(play.found);
  std::string other = path("roms/the other 'one'.sfc");
  ASSERT_EQ(system(("mkdir -p '" + path("roms") + "' '" + path("fakebin") + "' && cp '" + kRom + "' \"" + other +
                    "\"").c_str()),
            0);
  std::ofstream(path("fakebin/zenity")) << "#!/bin/sh\nprintf '%s\\n' \"$FAKE_PICK\"\n";
  chmod(path("fakebin/zenity").c_str(), 0755);
  setenv("FAKE_PICK", other.c_str(), 1);
  std::string env = "PATH='" + path("fakebin") + "':\"$PATH\" ZORVANE_RUN_FRAMES=5 ZUZ_SCRIPT='wait:2;click:" +
                    browse.at() + ";wait:3;shot:card.png;click:" + play.at() + ";wait:5'";
  run(env);
  unsetenv("FAKE_PICK");
  // PLAY hands the picked ROM to the host (the game's own start is the
  // other program tests' subject).
  EXPECT_NE(err.find("launcher: action=0 rom=" + other), std::string::npos) << err;
  EXPECT_NE(err.find("rom resolved: " + other), std::string::npos) << err;
  Png card;
  ASSERT_TRUE(read_png(path("bin/card.png"), &card)) << err;
  EXPECT_EQ(card.w, 1100);
  // The card names the chosen file (remembered for the next start too).
  EXPECT_EQ(slurp(path("bin/rom.cfg")), other + "\n");
}

// The first-run wizard through the program in a scratch project tree: a
// fake generator, a one-file CMake project whose program (named as this
// one) records what it was started with, and a pack that wraps the system
// cmake. One click on the wizard's generate button regenerates, configures,
// builds and relaunches into the rebuilt program.
const char kWizardGenerator[] = R"PY(import json, os, sys
root = sys.argv[sys.argv.index("--project-root") + 1]
print(json.dumps({"event": "phase", "message": "Generating sources", "pct": 0.3}), flush=True)
os.makedirs(os.path.join(root, "src/gen"), exist_ok=True)
open(os.path.join(root, "src/gen/dispatch_v2.c"), "w").write("int generated;\n")
print(json.dumps({"event": "phase", "message": "Done", "pct": 1.0}), flush=True)
)PY";

TEST_F(LauncherProgram, WizardGeneratesBuildsAndRelaunchesIntoTheRebuiltProgram) {
  use_private_display();
  char cmake[4096];
  ASSERT_EQ(launcher_find_program("cmake", cmake, sizeof(cmake)), 1);
  std::string proj = path("proj"), pack = path("pack"), record = path("probe.txt");
  ASSERT_EQ(system(("mkdir -p '" + proj + "/zorvane' '" + proj + "/zoveve' '" + pack + "/bin'").c_str()), 0);
  std::ofstream(proj + "/zorvane/zorvane_cli.py") << kWizardGenerator;
  std::ofstream(proj + "/zoveve/bank00.cfg") << "bank 00\n";
  std::ofstream(proj + "/CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.16)\nproject(probe C)\nadd_executable(myrrak-zoveve probe.c)\n";
  std::ofstream(proj + "/probe.c")
      << "#include <stdio.h>\n#include <string.h>\nint main(int c, char **v) {\n  FILE *f = fopen(\"" << record
      << "\", \"w\");\n  for (int i = 0; i < c; i++) fprintf(f, \"[%s]\\n\", v[i]);\n"
         "  char b[2048];\n  FILE *r = fopen(\"rom.cfg\", \"r\");\n"
         "  if (r && fgets(b, sizeof b, r)) fprintf(f, \"rom.cfg: %s\", b);\n"
         "  char ini[8192] = \"\";\n  FILE *c2 = fopen(\"config.ini\", \"r\");\n"
         "  if (c2) ini[fread(ini, 1, sizeof ini - 1, c2)] = 0;\n"
         "  fprintf(f, \"config.ini: %s\\n\", strstr(ini, \"SkipLauncher\") ? \"written\" : \"as before\");\n"
         "  fclose(f);\n  return 0;\n}\n";
  std::ofstream(pack + "/bin/cmake") << "#!/bin/sh\nexec '" << cmake << "' \"$@\"\n";
  chmod((pack + "/bin/cmake").c_str(), 0755);
  ASSERT_EQ(slurp(path("bin/config.ini")).find("SkipLauncher"), std::string::npos);
  std::string env = "ZORVANE_PROJECT_ROOT='" + proj + "' TESSIK_TOOLCHAIN_DIR='" + pack + "' ";
  // Where the wizard's generate button sits, from the same set-up headless.
  setenv("ZORVANE_PROJECT_ROOT", proj.c_str(), 1);
  setenv("TESSIK_TOOLCHAIN_DIR", pack.c_str(), 1);
  LauncherProfile profile;
  memset(&profile, 0, sizeof(profile));
  profile.title = "Layout";
  profile.console_name = "SUPER NINTENDO";
  profile.media_noun = "ROM";
  zorvane_codegen_host_autowire(&profile, "Layout");
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, path("rom.sfc").c_str());
  launcher_backend_set_profile(&profile);
  Spot gen;
  {
    UiHarness ui;
    for (int i = 0; i < 4; i++) ui.frame([&] { draw_ui(m.get(), &ui.theme, 1100, 880); });
    if (const HookItem *it = ui.find("##setup_generate")) gen.found = true, gen.min = it->min, gen.max = it->max;
  }
  launcher_backend_set_profile(nullptr);
  unsetenv("ZORVANE_PROJECT_ROOT");
  unsetenv("TESSIK_TOOLCHAIN_DIR");
  ASSERT_TRUE(gen.found) << "the wizard's generate button";
  int rc = run(env + "ZUZ_SCRIPT='wait:3;click:" + gen.at() + ";wait:3000'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("zorvane-codegen: relaunching " + proj + "/build/myrrak-zoveve"), std::string::npos) << err;
  std::string got = slurp(record);
  EXPECT_EQ(got.rfind("[" + proj + "/build/myrrak-zoveve]\n[--launcher]\nrom.cfg: ", 0), 0u) << got;
  EXPECT_NE(got.find("rom.sfc\n"), std::string::npos) << got;
  // The launcher's settings reach config.ini before the exec (the file the
  // test started with has no SkipLauncher line).
  EXPECT_NE(got.find("config.ini: written\n"), std::string::npos) << got;
  EXPECT_TRUE(std::filesystem::exists(proj + "/src/gen/dispatch_v2.c"));
}
namespace {

// Settings changed by clicks in the real launcher reach config.ini when PLAY
// starts the game: three volume steps down.
TEST_F(LauncherProgram, VolumeClicksAreWrittenToConfigOnPlay) {
  use_private_display();
  std::ofstream(path("bin/config.ini"), std::ios::app) << "Volume = 50\n";
  Spot minus = spot_of("-", 1, "(USA)"), play = spot_of("##play", 1, "(USA)");
  ASSERT_TRUE(minus.found);
  ASSERT_TRUE(play.found);
  // Near the button's left edge: the program's view has a scroll bar (its
  // hotkeys table is taller) that moves right-aligned controls left.
  std::string c = "click:" + std::to_string((int)minus.min.x + 8) + "," + std::to_string((int)minus.cy()) + ";wait:1;";
  int rc = run("ZORVANE_RUN_FRAMES=5 ZUZ_SCRIPT='view:settings;wait:3;" + c + c + c + "shot:vol.png;click:" + play.at() + ";wait:5'");
  keep_shots({"bin/vol.png"});
  EXPECT_EQ(rc, 0) << err;
  std::string ini = slurp(path("bin/config.ini"));
  EXPECT_NE(ini.find("Volume = 35"), std::string::npos) << ini;
}

// Mean brightness of each row and of each column of a picture's middle.
void profiles(const Png &p, std::vector<double> *rows, std::vector<double> *cols) {
  int x0 = p.w / 4, x1 = p.w * 3 / 4, y0 = p.h / 4, y1 = p.h * 3 / 4;
  rows->assign(y1 - y0, 0);
  cols->assign(x1 - x0, 0);
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const uint8_t *q = p.at(x, y);
      double v = q[0] + q[1] + q[2];
      (*rows)[y - y0] += v / (x1 - x0);
      (*cols)[x - x0] += v / (y1 - y0);
    }
}
// How much neighbouring entries differ, on average.
double ripple(const std::vector<double> &v) {
  double s = 0;
  for (size_t i = 1; i < v.size(); i++) s += std::abs(v[i] - v[i - 1]);
  return v.size() > 1 ? s / (v.size() - 1) : 0;
}

// The project's preset chosen through "Browse" (a fake zenity answers with
// its path), then PLAY: config.ini names it under OpenGL, and the presented
// picture has the preset's scanlines (rows) and mask (columns), which the
// same game without a shader does not.
TEST_F(LauncherProgram, ShaderChosenThroughBrowseIsWrittenAndDrawnOnPlay) {
  use_private_display();
  Spot browse = spot_of("Browse##shader", 1, "(USA)"), play = spot_of("##play", 1, "(USA)");
  ASSERT_TRUE(browse.found);
  ASSERT_TRUE(play.found);
  std::string preset = path("bin/assets/shaders/zv_mask/zv_mask.glslp");
  ASSERT_EQ(access(preset.c_str(), R_OK), 0) << "the preset is copied beside the program";
  ASSERT_EQ(system(("mkdir -p '" + path("fakebin") + "'").c_str()), 0);
  std::ofstream(path("fakebin/zenity")) << "#!/bin/sh\nprintf '%s\\n' '" << preset << "'\n";
  chmod(path("fakebin/zenity").c_str(), 0755);
  std::string gl = "ZORVANE_RUN_FRAMES=40 ZORVANE_GL_SCREENSHOT_FRAME=30 ZORVANE_GL_SCREENSHOT=";
  int rc = run("PATH='" + path("fakebin") + "':\"$PATH\" " + gl + "with.ppm ZUZ_SCRIPT='view:settings;wait:3;click:" +
               browse.at() + ";wait:3;click:" + play.at() + ";wait:5'");
  ASSERT_EQ(rc, 0) << err;
  std::string ini = slurp(path("bin/config.ini"));
  EXPECT_NE(ini.find("OutputMethod = OpenGL"), std::string::npos) << ini;
  ASSERT_NE(ini.find("Shader = " + preset), std::string::npos) << ini;
  Png with, without;
  ASSERT_TRUE(read_png(path("bin/with.ppm"), &with)) << err;
  // The same start with the shader taken out again.
  std::string plain = ini;
  plain.replace(plain.find("Shader = " + preset), std::string("Shader = " + preset).size(), "Shader =");
  std::ofstream(path("bin/config.ini")) << plain;
  rc = run(gl + "without.ppm", "rom.sfc");
  ASSERT_EQ(rc, 0) << err;
  ASSERT_TRUE(read_png(path("bin/without.ppm"), &without)) << err;
  std::vector<double> wr, wc, nr, nc;
  profiles(with, &wr, &wc);
  profiles(without, &nr, &nc);
  EXPECT_GT(ripple(wr), 1.5 * ripple(nr) + 2) << "scanlines: rows " << ripple(wr) << " vs " << ripple(nr);
  EXPECT_GT(ripple(wc), 1.5 * ripple(nc) + 2) << "mask: columns " << ripple(wc) << " vs " << ripple(nc);
  keep_shots({"bin/with.ppm", "bin/without.ppm"});
}

// The Mods view of the program whose mod runtime starts (pinned to the test
// ROM) shows the installed package at two widths; the release program says
// why it has none instead.
TEST_F(LauncherProgram, ModsViewWithTheRealProviderAtTwoWidths) {
  use_private_display();
  std::string pkg = path("bin/mods/preloaded/packages/qov.lights/1.0");
  ASSERT_EQ(system(("mkdir -p '" + pkg + "'").c_str()), 0);
  std::ofstream(pkg + "/manifest.toml") << "format_version = 1\nid = \"qov.lights\"\nversion = \"1.0\"\n"
                                        << "name = \"Lantern Lights\"\n\n[[target]]\ngame_id = \"" << ZORVANE_MOD_GAME_ID
                                        << "\"\nrom_sha256 = \"" << boot_sha256() << "\"\n\n[[feature]]\n"
                                        << "id = \"glow\"\nname = \"Glow\"\ndefault_enabled = true\n";
  std::string script = "ZUZ_SCRIPT='view:mods;wait:3;shot:r1100.png;quit'";
  ASSERT_EQ(run(script), 0) << err;
  EXPECT_NE(err.find("mods: unavailable"), std::string::npos) << "the release program has no ROM identity";
  Png release;
  ASSERT_TRUE(read_png(path("bin/r1100.png"), &release));
  ASSERT_EQ(system(("cp '" + std::string(ZORVANE_PINNED_PROGRAM) + "' '" + path("bin/myrrak-zoveve") + "'").c_str()), 0);
  ASSERT_EQ(run("ZUZ_SCRIPT='view:mods;wait:3;shot:m1100.png;size:800x880;wait:3;shot:m800.png;quit'"), 0) << err;
  EXPECT_EQ(err.find("mods: unavailable"), std::string::npos) << err;
  EXPECT_EQ(err.find("mods: skipping"), std::string::npos) << err;
  Png wide, narrow;
  ASSERT_TRUE(read_png(path("bin/m1100.png"), &wide));
  ASSERT_TRUE(read_png(path("bin/m800.png"), &narrow));
  EXPECT_EQ(wide.w, 1100);
  EXPECT_EQ(narrow.w, 800);
  // The pages (list, detail) fill the view where the release one has a line.
  int differ = 0;
  for (int y = 200; y < 700; y++)
    for (int x = 0; x < 1100; x++) differ += memcmp(wide.at(x, y), release.at(x, y), 3) != 0;
  EXPECT_GT(differ, 2000);
  keep_shots({"bin/r1100.png", "bin/m1100.png", "bin/m800.png"});
}

}  // namespace

namespace {

// The settings view of the program at two widths: two columns at 1100 px
// (the display panel's surface ends before the audio column, whose panel
// has none), stacked at 800 px (the display panel spans the whole width).
TEST_F(LauncherProgram, SettingsViewInTwoColumnsOrStackedByWidth) {
  ASSERT_EQ(run("ZUZ_SCRIPT='view:settings;wait:3;shot:s1100.png;size:800x880;wait:3;shot:s800.png;quit'"), 0) << err;
  Png wide, narrow;
  ASSERT_TRUE(read_png(path("bin/s1100.png"), &wide)) << err;
  ASSERT_TRUE(read_png(path("bin/s800.png"), &narrow)) << err;
  ASSERT_EQ(wide.w, 1100);
  ASSERT_EQ(narrow.w, 800);
  auto same = [](const uint8_t *a, const uint8_t *b) {
    return abs(a[0] - b[0]) <= 2 && abs(a[1] - b[1]) <= 2 && abs(a[2] - b[2]) <= 2;
  };
  // A strip just under the panels' top edge, left of any text.
  const int y = 142;
  const uint8_t *surface = wide.at(300, y);
  EXPECT_TRUE(same(narrow.at(300, y), surface));
  EXPECT_FALSE(same(wide.at(543, y), surface)) << "the gap between the columns";
  EXPECT_FALSE(same(wide.at(640, y), surface)) << "the audio column";
  EXPECT_TRUE(same(narrow.at(640, y), surface)) << "the display panel, stacked, spans the width";
  keep_shots({"bin/s1100.png", "bin/s800.png"});
}

}  // namespace
