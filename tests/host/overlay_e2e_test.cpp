// The in-game screens through the whole program on the project's
// state_input ROM, with SDL's offscreen video and dummy audio drivers and
// the self-test and script switches; each case runs a private copy of the
// executable (the program keeps config.ini and saves beside itself).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tests/support/test_support.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kRom = ZORVANE_TEST_ROM_DIR "/state_input.sfc";
const std::string kTestHost = ZORVANE_BINARY_DIR "/bin/zorvane_companion_host";

struct OverlayE2e : ::testing::Test {
  TempDir dir;
  std::string exe, out;
  void SetUp() override {
    if (!FileExists(kExe) || !FileExists(kRom)) GTEST_SKIP() << "program or ROM not built";
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
    if (FileExists(kTestHost)) {
      ASSERT_EQ(system(("cp '" + kTestHost + "' '" + dir.path + "/bin/'").c_str()), 0);
    }
    Unpaced();
  }
  // Starts the program the README's way, by a relative path with a folder.
  int Run(const std::string &env, const std::string &driver = "offscreen", const std::string &args = "",
          const std::string &program = "myrrak-zoveve") {
    std::string cmd = "cd '" + dir.path + "' && env -u DISPLAY SDL_VIDEODRIVER=" + driver +
                      " SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + env +
                      " bin/" + program + " --no-launcher " + args + " '" + kRom + "' > out.txt 2>&1";
    if (driver != "offscreen") cmd.replace(cmd.find("env -u DISPLAY"), 14, "env");
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  // Frames run as fast as they can (the modal loops keep their own pace).
  void Unpaced(const std::string &more = "") {
    WriteText(Bin("config.ini"), "[General]\nDisableFrameDelay = 1\n" + more);
  }
  bool Has(const std::string &line) const { return out.find(line) != std::string::npos; }
  std::string Bin(const std::string &name) const { return dir.path + "/bin/" + name; }
};

TEST_F(OverlayE2e, SelfTestSavesAndLoadsThroughTheBrowserAndDumpsItsPanel) {
  ASSERT_EQ(Run("ZORVANE_OVERLAY_SELFTEST=60 ZORVANE_OVERLAY_SELFTEST_SAVELOAD=1 ZORVANE_OVERLAY_DUMP=ss.ppm "
                "ZORVANE_RUN_FRAMES=90"),
            0)
      << out;
  for (const char *line : {"[overlay_selftest] opening save-state browser at frame 60",
                           "[overlay_selftest] pad X (save)...", "[overlay_selftest] pad A (load)...",
                           "[overlay_selftest] after load, menu is closed",
                           "[overlay_selftest] pumped 30 present passes, closed: ok",
                           "[overlay_dump] wrote ss.ppm (512x448, save-state browser)"})
    EXPECT_TRUE(Has(line)) << line << "\n" << out;
  EXPECT_GT(ReadText(Bin("saves/save0.sav")).size(), 1000u);
  std::string thumb = ReadText(Bin("saves/save0.sav.thumb"));
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("ss.ppm"), &p));
  EXPECT_EQ(p.w, 512);
  EXPECT_EQ(p.h, 448);
  EXPECT_EQ(p.At(2, 2), 0x171B25u);    // header bar
  EXPECT_EQ(p.At(20, 52), 0xFFD24Du);  // the selected slot's outline
  EXPECT_GT(p.Count(0xFFD24D), 500);   // "SAVE STATES" at scale 2 and the highlights
}

// The picture below the message line (the messages differ between runs).
std::string Below(const Ppm &p, int from_row) { return p.rgb.substr((size_t)from_row * p.w * 3); }

TEST_F(OverlayE2e, LoadAtFrameRestoresTheStateSavedEarlier) {
  // Saved after 30 frames; its picture 5 frames later.
  ASSERT_EQ(Run("ZORVANE_OVERLAY_SELFTEST=30 ZORVANE_OVERLAY_SELFTEST_SAVEONLY=1 ZORVANE_RUN_FRAMES=35 "
                "ZORVANE_SCREENSHOT=a.ppm ZORVANE_SCREENSHOT_FRAME=35"),
            0)
      << out;
  EXPECT_TRUE(Has("[overlay_selftest] pad X (save) only")) << out;
  ASSERT_TRUE(FileExists(Bin("saves/save0.sav")));
  // Loaded after 5 frames; the picture 5 frames later is the same moment.
  ASSERT_EQ(Run("ZORVANE_OVERLAY_SELFTEST_LOADAT=5 ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT=b.ppm "
                "ZORVANE_SCREENSHOT_FRAME=10"),
            0)
      << out;
  EXPECT_TRUE(Has("[overlay_selftest] loading the state saved earlier, at frame 5")) << out;
  EXPECT_TRUE(Has("[overlay_selftest] load issued")) << out;
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT=c.ppm ZORVANE_SCREENSHOT_FRAME=10"), 0) << out;
  Ppm a, b, c;
  ASSERT_TRUE(ReadPpm(Bin("a.ppm"), &a) && ReadPpm(Bin("b.ppm"), &b) && ReadPpm(Bin("c.ppm"), &c));
  EXPECT_TRUE(Below(a, 40) == Below(b, 40));
  EXPECT_FALSE(Below(c, 40) == Below(b, 40));
}

// The autosave at shutdown rewrites slot 0 without the browser: its
// thumbnail follows, so the browser never shows the moment of the older save.
TEST_F(OverlayE2e, AutosaveRewritesTheSlotThumbnail) {
  ASSERT_EQ(Run("ZORVANE_OVERLAY_SELFTEST=30 ZORVANE_OVERLAY_SELFTEST_SAVEONLY=1 ZORVANE_RUN_FRAMES=31"), 0) << out;
  std::string first = ReadText(Bin("saves/save0.sav.thumb"));
  ASSERT_EQ(first.size(), 57356u);
  Unpaced("Autosave = 1\n");
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=90"), 0) << out;
  std::string second = ReadText(Bin("saves/save0.sav.thumb"));
  ASSERT_EQ(second.size(), 57356u);
  EXPECT_EQ(second.substr(0, 12), first.substr(0, 12));
  EXPECT_NE(second, first);
}

// The same browser self-test on an X server with the OpenGL presenter.
TEST_F(OverlayE2e, BrowserUnderXWithOpenGl) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Unpaced("[Graphics]\nOutputMethod = OpenGL\n");
  ASSERT_EQ(Run("ZORVANE_OVERLAY_SELFTEST=20 ZORVANE_OVERLAY_SELFTEST_SAVEONLY=1 ZORVANE_OVERLAY_DUMP=gl.ppm "
                "ZORVANE_RUN_FRAMES=30",
                "x11"),
            0)
      << out;
  EXPECT_TRUE(Has("renderer initialized: opengl")) << out;
  EXPECT_TRUE(Has("[overlay_selftest] pumped 30 present passes, closed: ok")) << out;
  EXPECT_EQ(ReadText(Bin("saves/save0.sav.thumb")).size(), 57356u);
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("gl.ppm"), &p));
  EXPECT_EQ(p.At(2, 2), 0x171B25u);
}

// The settings menu opened at a frame and driven by its script: Down four
// times (past the game's COMPANION SCREEN row) reaches VOLUME, Left lowers it by 5, B closes; the file is written
// once at closing, with its comments kept.
TEST_F(OverlayE2e, SettingsScriptLowersTheVolumeInTheConfigFile) {
  const std::string ini = "; the player's own notes\n[General]\nDisableFrameDelay = 1\n\n[Sound]\n"
                          "# loud\nVolume = 100 ; my level\n";
  for (const char *where : {"default", "--config"}) {
    bool dflt = std::string(where) == "default";
    std::string file = dflt ? Bin("config.ini") : dir / "other.ini";
    WriteText(file, ini);
    ASSERT_EQ(Run("ZORVANE_SETTINGS_OPEN_AT=30 ZORVANE_SETTINGS_SCRIPT=D,D,D,D,L,B ZORVANE_OVERLAY_DUMP=set.ppm "
                  "ZORVANE_RUN_FRAMES=60",
                  "offscreen", dflt ? "" : "--config '" + file + "'"),
              0)
        << out;
    EXPECT_TRUE(Has("settings menu OPEN - guest frozen")) << out;
    EXPECT_TRUE(Has("settings menu CLOSED")) << out;
    std::string after = ReadText(file);
    EXPECT_NE(after.find("Volume = 95"), std::string::npos) << where << "\n" << after;
    EXPECT_EQ(after.find("Volume = 100"), std::string::npos) << after;
    for (const char *kept : {"; the player's own notes", "# loud", "DisableFrameDelay = 1"})
      EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("set.ppm"), &p));
  EXPECT_EQ(p.At(20, 76), 0xFFD24Du);  // the first row (FULLSCREEN) selected at opening
}

// The FULLSCREEN row and the volume are saved, each line keeping the
// comment after its value.
TEST_F(OverlayE2e, SettingsMenuSavesFullscreenAndKeepsInlineComments) {
  Unpaced("[Graphics]\nFullscreen = 0 # windowed\n[Sound]\nVolume = 100 # loud\n");
  ASSERT_EQ(Run("ZORVANE_SETTINGS_OPEN_AT=20 ZORVANE_SETTINGS_SCRIPT=R,D,D,D,D,L,B ZORVANE_RUN_FRAMES=40"), 0) << out;
  std::string after = ReadText(Bin("config.ini"));
  EXPECT_NE(after.find("\nFullscreen = 1 # windowed\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nVolume = 95 # loud\n"), std::string::npos) << after;
}

struct PadCase {
  const char *name;
  const char *env;
  const char *gesture_line;
};

class PadSelfTest : public OverlayE2e, public ::testing::WithParamInterface<PadCase> {};

// SDL's virtual joystick opens the browser with Select+R and the filmstrip
// with the rewind gesture, moves in each and closes it with B.
TEST_P(PadSelfTest, OpensAndClosesBothScreensFromThePad) {
  const PadCase &c = GetParam();
  ASSERT_EQ(Run(std::string("ZORVANE_OVERLAY_SELFTEST_PAD=120 ZORVANE_REWIND_DUMP=rw.ppm ZORVANE_RUN_FRAMES=250 ") +
                c.env),
            0)
      << out;
  for (const char *line : {"[overlay_selftest_pad] virtual gamepad attached",
                           "Found controller 'zorvane self-test pad' assigning to player 1",
                           "[overlay_selftest_pad] frame 120: holding Select+R on the pad", c.gesture_line,
                           "save-state browser CLOSED after", "rewind filmstrip CLOSED after",
                           "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad",
                           "[overlay_dump] wrote rw.ppm (512x448, rewind filmstrip)"})
    EXPECT_TRUE(Has(line)) << line << "\n" << out;
  EXPECT_FALSE(Has("FAIL")) << out;
  EXPECT_FALSE(FileExists(Bin("saves/save0.sav")));  // no pad hotkey fired on the way
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("rw.ppm"), &p));
  EXPECT_EQ(p.At(300, 272 + 150), 0x171B25u);  // the strip's footer at the bottom
  EXPECT_GT(p.Count(0xFFD24D), 200);           // "REWIND" and the highlighted thumbnail
}

INSTANTIATE_TEST_SUITE_P(
    OverlayE2e, PadSelfTest,
    ::testing::Values(PadCase{"select_r3", "", "[overlay_selftest_pad] frame 180: holding Select+R3 on the pad"},
                      PadCase{"zl_back", "ZORVANE_OVERLAY_SELFTEST_ZL=1",
                              "[overlay_selftest_pad] frame 180: holding ZL+Back on the pad"}),
    [](const ::testing::TestParamInfo<PadCase> &i) { return std::string(i.param.name); });

TEST_F(OverlayE2e, PadCommitGoesBackInTime) {
  const std::string env = "ZORVANE_OVERLAY_SELFTEST_PAD=120 ZORVANE_RUN_FRAMES=250 ZORVANE_SCREENSHOT=s.ppm "
                          "ZORVANE_SCREENSHOT_FRAME=250 ";
  ASSERT_EQ(Run(env), 0) << out;
  Ppm closed;
  ASSERT_TRUE(ReadPpm(Bin("s.ppm"), &closed));
  ASSERT_EQ(Run(env + "ZORVANE_OVERLAY_SELFTEST_COMMIT=1"), 0) << out;
  EXPECT_TRUE(Has("[overlay_selftest_pad] ok")) << out;
  // The ring stays after the commit: rewind is not set up a second time.
  size_t first = out.find("[snes_rewind] 60 snapshots");
  EXPECT_EQ(out.find("[snes_rewind] 60 snapshots", first + 1), std::string::npos) << out;
  Ppm committed;
  ASSERT_TRUE(ReadPpm(Bin("s.ppm"), &committed));
  EXPECT_FALSE(Below(closed, 40) == Below(committed, 40));
}

// The screens that only a game layer can ask for, through the test program
// and its descriptor (tests/host/companion_host).
struct GameServices : OverlayE2e {
  void SetUp() override {
    OverlayE2e::SetUp();
    if (!FileExists(kTestHost)) GTEST_SKIP() << "test program not built";
  }
  int Host(const std::string &env) { return Run(env, "offscreen", "", "zorvane_companion_host"); }
};

TEST_F(GameServices, PromptAnsweredBySwitchReachesTheCallback) {
  ASSERT_EQ(Host("ZORVANE_PROMPT_ANSWER=yes TESTHOST_PROMPT_AT=20 ZORVANE_OVERLAY_DUMP=p.ppm ZORVANE_RUN_FRAMES=30"), 0)
      << out;
  EXPECT_TRUE(Has("prompt OPEN: SAVE BEFORE QUITTING?")) << out;
  EXPECT_TRUE(Has("prompt CLOSED: yes")) << out;
  EXPECT_TRUE(Has("[testhost] prompt callback 1")) << out;
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("p.ppm"), &p));
  EXPECT_EQ(p.At(40, 224), 0xFFD24Du);  // the box outline at x 40
  ASSERT_EQ(Host("ZORVANE_PROMPT_ANSWER=later TESTHOST_PROMPT_AT=5 ZORVANE_RUN_FRAMES=10"), 0) << out;
  EXPECT_TRUE(Has("prompt CLOSED: no")) << out;
  EXPECT_TRUE(Has("[testhost] prompt callback 0")) << out;
}

TEST_F(GameServices, ResetRequestRestartsTheMachineAtTheNextPass) {
  ASSERT_EQ(Host("TESTHOST_CRC_FROM=35 TESTHOST_CRC_TO=35 ZORVANE_RUN_FRAMES=35"), 0) << out;
  size_t at = out.find("[testhost] frame 35 wram ");
  ASSERT_NE(at, std::string::npos) << out;
  std::string plain = out.substr(at, 33);
  ASSERT_EQ(Host("TESTHOST_RESET_AT=30 TESTHOST_CRC_FROM=35 TESTHOST_CRC_TO=35 ZORVANE_RUN_FRAMES=35"), 0) << out;
  size_t req = out.find("[testhost] reset requested before frame 30"), reset = out.find("[testhost] on_reset", req);
  ASSERT_NE(req, std::string::npos) << out;
  EXPECT_NE(reset, std::string::npos) << out;
  EXPECT_FALSE(Has(plain)) << plain << "\n" << out;
}

// A prompt of 200 line feeds and another of one 300-character line: both
// are drawn clipped to the panel, with the answers still on it.
TEST_F(GameServices, HostilePromptTextsStayOnThePanel) {
  for (const std::string &text : {std::string(200, '\n'), std::string(300, 'W') + "\xC3"}) {
    ASSERT_EQ(Host("ZORVANE_PROMPT_ANSWER=no TESTHOST_PROMPT_AT=5 ZORVANE_OVERLAY_DUMP=h.ppm ZORVANE_RUN_FRAMES=8 "
                   "TESTHOST_PROMPT_TEXT='" + text + "'"),
              0)
        << out;
    EXPECT_TRUE(Has("[testhost] prompt callback 0")) << out;
    Ppm p;
    ASSERT_TRUE(ReadPpm(Bin("h.ppm"), &p));
    // The box outline on the left edge runs within the panel, and the
    // selected answer's outline is drawn.
    int outline_rows = 0;
    for (int y = 0; y < p.h; y++) outline_rows += p.At(40, y) == 0xFFD24D;
    EXPECT_GT(outline_rows, 100);
    EXPECT_LT(outline_rows, 448);
    EXPECT_GT(p.Count(0xFFD24D), outline_rows + 100);
    ASSERT_EQ(remove(Bin("h.ppm").c_str()), 0);
  }
}

// The pad self-test closes the browser with B while B is still held: the
// ROM's log of the pad words it read never shows B (0x8000), though it
// shows the Select+R that opened it.
TEST_F(GameServices, ButtonHeldAtClosingReachesTheGameOnlyAfterRelease) {
  ASSERT_EQ(Host("TESTHOST_PAD_LOG=1 ZORVANE_OVERLAY_SELFTEST_PAD=30 ZORVANE_RUN_FRAMES=160"), 0) << out;
  EXPECT_TRUE(Has("[overlay_selftest_pad] ok")) << out;
  EXPECT_TRUE(Has(" pad 2010")) << out;
  size_t at = 0;
  int lines = 0;
  while ((at = out.find("[testhost] frame ", at)) != std::string::npos) {
    unsigned frame = 0, pad = 0;
    if (sscanf(out.c_str() + at, "[testhost] frame %u pad %x", &frame, &pad) == 2) {
      EXPECT_EQ(pad & 0x8000, 0u) << "frame " << frame;
      lines++;
    }
    at++;
  }
  EXPECT_GT(lines, 0);
}

// The default keys of the three screens, pressed through SDL's event queue;
// Escape closes each screen again.
TEST_F(GameServices, HotkeysOpenTheirScreens) {
  ASSERT_EQ(Host("TESTHOST_KEYS='20:F11:Escape;40:F12:Escape;60:Escape:Escape' ZORVANE_RUN_FRAMES=80"), 0) << out;
  size_t at = 0;
  for (const char *line : {"[testhost] key F11", "save-state browser OPEN", "save-state browser CLOSED",
                           "[testhost] key F12", "rewind filmstrip OPEN", "rewind filmstrip CLOSED",
                           "[testhost] key Escape", "settings menu OPEN", "settings menu CLOSED"}) {
    size_t next = out.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << " (in this order)\n" << out;
    if (next != std::string::npos) at = next;
  }
  EXPECT_TRUE(Has("exit: RUN_FRAMES reached after 80 frames")) << out;
}

// Paused, the game runs no frames, but the SaveStateMenu key still opens
// the browser.
TEST_F(GameServices, BrowserOpensWhilePaused) {
  ASSERT_EQ(Host("TESTHOST_KEYS='20:P:F11:Escape:P' TESTHOST_CRC_FROM=20 TESTHOST_CRC_TO=21 ZORVANE_RUN_FRAMES=30"), 0)
      << out;
  size_t at = 0;
  for (const char *line : {"[testhost] key P", "[testhost] key F11", "save-state browser OPEN",
                           "save-state browser CLOSED", "[testhost] key P", "[testhost] frame 21 wram"}) {
    size_t next = out.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << " (in this order)\n" << out;
    if (next != std::string::npos) at = next;
  }
}

struct CaptureCase {
  const char *mode;
  const char *line;
};

class Capture : public GameServices, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, RestoresTheMachine) {
  ASSERT_EQ(Host(std::string("TESTHOST_CAPTURE_AT=30 TESTHOST_CAPTURE=") + GetParam().mode + " ZORVANE_RUN_FRAMES=35"),
            0)
      << out;
  EXPECT_TRUE(Has(GetParam().line)) << out;
  EXPECT_TRUE(Has(", restored")) << out;
  EXPECT_FALSE(Has("CHANGED")) << out;
}

INSTANTIATE_TEST_SUITE_P(
    GameServices, Capture,
    ::testing::Values(CaptureCase{"never", "[testhost] capture never returned 0 (0x0)"},
                      CaptureCase{"small", "[testhost] capture small returned 0 (0x0)"},
                      CaptureCase{"ok", "[testhost] capture ok returned 1 (256x224)"}),
    [](const ::testing::TestParamInfo<CaptureCase> &i) { return std::string(i.param.mode); });

TEST_F(GameServices, CompanionScreenTakesScriptedButtonsAndMappedClicks) {
  Unpaced("[Graphics]\nWindowSize = 1280x720\n");
  // A click on the left letterbox bar, one in the middle, one on the right bar.
  ASSERT_EQ(Host("ZORVANE_COMPANION_OPEN_AT=20 ZORVANE_COMPANION_SCRIPT=R,R,B TESTHOST_CLICKS='50,360;640,360;1270,700' "
                 "ZORVANE_OVERLAY_DUMP=c.ppm ZORVANE_RUN_FRAMES=40"),
            0)
      << out;
  EXPECT_TRUE(Has("companion OPEN - guest frozen")) << out;
  EXPECT_TRUE(Has("companion CLOSED")) << out;
  EXPECT_TRUE(Has("[overlay_dump] wrote c.ppm (512x448, companion screen)")) << out;
  std::string log = ReadText(Bin("companion.log"));
  EXPECT_EQ(log,
            "nav 080\n"
            "click 50 360\npointer -1 -1 0\n"        // outside: only the release
            "click 640 360\npointer 256 224 1\npointer 256 224 0\n"
            "click 1270 700\npointer -1 -1 0\n"
            "nav 080\nnav 001\n");
}

// Keys pressed on the X server (TESTHOST_XKEYS), so that SDL sees each as a
// player's press: a key event and the keyboard state both. The arrows are
// also the d-pad of both players' default keys, and each press must still
// count once. Frames run at their pace here, so the screens open while the
// keys come. The keys go to the window with the keyboard focus, and every
// SDL window takes the focus when it opens on a server without a window
// manager: the runs get an X server of their own.
struct RealKeys : GameServices {
  pid_t xvfb = -1;
  std::string display;
  void SetUp() override {
    GameServices::SetUp();
    if (IsSkipped()) return;
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    display = test_start_xvfb(150, 200, &xvfb);
    if (display.empty()) GTEST_SKIP() << "no X server could be started";
  }
  void TearDown() override {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }
  int HostX(const std::string &env) {
    WriteText(Bin("config.ini"), "[General]\n");
    int rc = Run("DISPLAY=" + display + " " + env, "x11", "", "zorvane_companion_host");
    EXPECT_EQ(out.find("[testhost] FAIL"), std::string::npos) << out;
    return rc;
  }
};

TEST_F(RealKeys, EachPressOfAnArrowCountsOnce) {
  {
    SCOPED_TRACE("settings menu");
    // From FULLSCREEN five rows down (HD MODE 7, FPS COUNTER, COMPANION
    // SCREEN, VOLUME, SAVE STATES), one up (VOLUME), Left: 95.
    ASSERT_EQ(HostX("TESTHOST_XKEYS=20:Escape:Down:Down:Down:Down:Down:Up:Left:Escape ZORVANE_RUN_FRAMES=120"), 0)
        << out;
    EXPECT_TRUE(Has("settings menu CLOSED")) << out;
    EXPECT_NE(ReadText(Bin("config.ini")).find("Volume = 95\n"), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("rewind");
    ASSERT_EQ(HostX("TESTHOST_XKEYS=40:F12:Left:Left:Left:Return ZORVANE_RUN_FRAMES=150"), 0) << out;
    EXPECT_TRUE(Has("rewind filmstrip OPEN")) << out;
    EXPECT_TRUE(Has("[snes_rewind] went back 3 snapshots (18 frames)")) << out;
  }
  {
    SCOPED_TRACE("prompt");
    // YES, NO, YES, NO: Enter answers no.
    ASSERT_EQ(HostX("TESTHOST_PROMPT_AT=20 TESTHOST_XKEYS=15:Down:Up:Down:Return ZORVANE_RUN_FRAMES=40"), 0) << out;
    EXPECT_TRUE(Has("prompt CLOSED: no")) << out;
    EXPECT_TRUE(Has("[testhost] prompt callback 0")) << out;
  }
  {
    SCOPED_TRACE("companion screen");
    // Right and Z (B) are both players' keys; the companion hears player 1's.
    ASSERT_EQ(HostX("ZORVANE_COMPANION_OPEN_AT=20 TESTHOST_XKEYS=15:Right:z ZORVANE_RUN_FRAMES=40"), 0) << out;
    EXPECT_TRUE(Has("companion CLOSED")) << out;
    std::string log = ReadText(Bin("companion.log"));
    EXPECT_NE(log.find("nav 080\n"), std::string::npos) << log;
    EXPECT_NE(log.find("nav 001\n"), std::string::npos) << log;
    for (size_t at = log.find("nav "); at != std::string::npos; at = log.find("nav ", at + 1))
      EXPECT_LE(strtoul(log.c_str() + at + 4, nullptr, 16), 0xFFFul) << log;
  }
}

struct LayoutCase {
  const char *layout;
  int w, h;
};

class LiveLayout : public GameServices, public ::testing::WithParamInterface<LayoutCase> {};

// A 200 x 150 live panel beside the 256 x 224 picture.
TEST_P(LiveLayout, ChangesTheScreenshotSize) {
  const LayoutCase &c = GetParam();
  Unpaced(std::string("CompanionLayout = ") + c.layout + "\n");
  ASSERT_EQ(Host("TESTHOST_LIVE=200x150 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=10 ZORVANE_RUN_FRAMES=10"),
            0)
      << out;
  Ppm p;
  ASSERT_TRUE(ReadPpm(Bin("shot.ppm"), &p));
  EXPECT_EQ(p.w, c.w);
  EXPECT_EQ(p.h, c.h);
  if (std::string(c.layout) == "dual") {
    EXPECT_EQ(p.At(256 + 100, 112), 0x00FF00u);  // the panel, made opaque
    EXPECT_EQ(p.At(256 + 100, 10), 0x000000u);   // above it: black
  }
  if (std::string(c.layout) != "normal") {
    EXPECT_EQ(p.Count(0x00FF00), 200 * 150);
  }
}

INSTANTIATE_TEST_SUITE_P(GameServices, LiveLayout,
                         ::testing::Values(LayoutCase{"normal", 256, 224}, LayoutCase{"dual", 456, 224},
                                           LayoutCase{"flip", 374, 256}, LayoutCase{"flip_r", 374, 256}),
                         [](const ::testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.layout); });

}  // namespace
