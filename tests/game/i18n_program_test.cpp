// Language packs through the program: the US image whose program draws a
// dialogue text on BG3 every frame, European images in languages/ beside
// the program, the structure file in i18n/. The printed lines, language.txt
// and the drawn text in screenshots; Ctrl+L pressed with xdotool in a real
// window on an X server of the test's own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "game_fixture.h"

using namespace qovtest;

namespace {

const std::string kExe = ZORVANE_QOV_TEXT_EXE;     // pinned to the text image
const std::string kPlain = ZORVANE_QOV_PLAIN_EXE;  // takes any image
const std::string kTextRom = ZORVANE_TEST_ROM_DIR "/qov_synth_text.sfc";

struct LangProgram : ::testing::Test {
  fs::path dir = test_temp_dir("qov_lang");
  fs::path bin = dir / "bin";
  std::string out;
  void SetUp() override {
    if (!fs::exists(kExe) || !fs::exists(kTextRom)) GTEST_SKIP() << "program or image not built";
    fs::create_directories(bin);
    fs::copy_file(kExe, bin / "myrrak-zoveve", fs::copy_options::overwrite_existing);
    WriteFile(bin / "config.ini", "[Graphics]\nWidescreen = 0\n[Sound]\nEnableAudio = 0\n");
    WriteFile(bin / "i18n" / "structure.txt", qovsynth::StructureFile(qovsynth::DefaultText(0)));
  }
  ~LangProgram() override {
    if (!getenv("QOV_KEEP")) test_remove_tree(dir.string());
  }
  std::vector<uint8_t> Euro(int language, bool header = false, bool show = false) {
    qovsynth::Options o = qovsynth::DefaultOptions();
    o.language = language;
    o.copier_header = header;
    o.show_text = show;
    o.script.Byte(60, kQovTextBits, 0x00);
    return qovsynth::BuildImage(Program(), o);
  }
  void Languages() {
    WriteBytes(bin / "languages" / "spanish.sfc", Euro(1));
    WriteBytes(bin / "languages" / "more" / "FRENCH.SMC", Euro(2));
    WriteBytes(bin / "languages" / "german.smc", Euro(3, true));
  }
  // The README's way: a relative path with a folder, from the folder above.
  int Run(int frames, int shot, const std::string &env, const std::string &rom = kTextRom) {
    std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u QOV_LANG -u QOV_LANG_TEST SDL_VIDEODRIVER=offscreen " +
                      "SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=" + std::to_string(frames) +
                      " " + (shot ? "ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=" + std::to_string(shot) + " " : "") +
                      env + " bin/myrrak-zoveve --no-launcher '" + rom + "' > out.txt 2>&1";
    fs::remove(bin / "shot.ppm");
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  bool Has(const std::string &s) const { return out.find(s) != std::string::npos; }
  Picture Shot() { return ReadPpm(bin / "shot.ppm"); }
};

// The text row (BG3 row 24) of a 256-wide screenshot.
std::vector<uint32_t> TextRow(const Picture &p) {
  std::vector<uint32_t> v;
  for (int y = 24 * 8; y < 25 * 8; y++)
    for (int x = 8; x < 31 * 8; x++) v.push_back(p.At(x, y));
  return v;
}
int Colours(const std::vector<uint32_t> &row) {
  std::vector<uint32_t> seen;
  for (uint32_t c : row)
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  return (int)seen.size();
}

TEST_F(LangProgram, TestSwitchShowsTheEuropeanTextInItsFont) {
  Languages();
  ASSERT_EQ(Run(200, 200, ""), 0) << out;
  Picture english = Shot();
  ASSERT_EQ(english.w, 256) << out;
  ASSERT_EQ(Run(200, 200, "QOV_LANG_TEST=120:es"), 0) << out;
  for (const char *line : {"spanish.sfc)", "more/FRENCH.SMC)", "german.smc)"})
    EXPECT_TRUE(Has(line)) << line << "\n" << out;
  EXPECT_TRUE(Has("[i18n] language available: es (")) << out;
  EXPECT_TRUE(Has("[i18n] language available: fr (")) << out;
  EXPECT_TRUE(Has("[i18n] language available: de (")) << out;
  EXPECT_TRUE(Has("[i18n] test switch to es at frame 120 (text idle)\n")) << out;
  EXPECT_TRUE(Has("[i18n] language es (Español): dialogue 7/7, menus 3/3, sprite text 4, 3 banks, 16 patches, own font\n"))
      << out;
  Picture spanish = Shot();
  ASSERT_EQ(spanish.w, 256);
  // The same text drawn by the European image itself, with its own font
  // (by the program that takes any image).
  WriteBytes(dir / "es_text.sfc", Euro(1, false, true));
  fs::copy_file(kPlain, bin / "myrrak-zoveve", fs::copy_options::overwrite_existing);
  ASSERT_EQ(Run(200, 200, "", (dir / "es_text.sfc").string()), 0) << out;
  Picture native = Shot();
  ASSERT_EQ(native.w, 256);
  EXPECT_NE(TextRow(spanish), TextRow(english));
  EXPECT_EQ(TextRow(spanish), TextRow(native));
  // The European font draws with its second plane: more colours.
  EXPECT_GT(Colours(TextRow(spanish)), Colours(TextRow(english)));
}

TEST_F(LangProgram, OpenTextBoxDefersTheSwitch) {
  Languages();
  ASSERT_EQ(Run(140, 0, "QOV_LANG_TEST=30:es"), 0) << out;
  EXPECT_TRUE(Has("[i18n] test switch to es at frame 30 (text active: deferred)\n")) << out;
  EXPECT_TRUE(Has("[i18n] language es (Español)")) << out;
}

TEST_F(LangProgram, StartingLanguageFollowsEnvThenPackageThenFile) {
  Languages();
  std::string sha = Sha256(test_read_file(kTextRom));
  Feature f{"language", "qov.i18n", {{"code", "de"}}, {}};
  WriteFile(bin / "mods" / "preloaded" / "packages" / "qov.languages" / "1.0" / "manifest.toml",
            Manifest("qov.languages", sha, {f}));
  WriteFile(bin / "language.txt", "es\n");
  ASSERT_EQ(Run(90, 0, "QOV_LANG=fr"), 0) << out;
  EXPECT_TRUE(Has("[i18n] language fr (Français)")) << out;
  EXPECT_FALSE(Has("[i18n] language de")) << out;
  ASSERT_EQ(Run(90, 0, ""), 0) << out;
  EXPECT_TRUE(Has("[i18n] language de (Deutsch)")) << out;
  fs::remove_all(bin / "mods");
  ASSERT_EQ(Run(90, 0, ""), 0) << out;
  EXPECT_TRUE(Has("[i18n] language es (Español)")) << out;
}

TEST_F(LangProgram, NoRomForTheChosenLanguage) {
  WriteFile(bin / "language.txt", "it\n");
  ASSERT_EQ(Run(90, 0, ""), 0) << out;
  EXPECT_TRUE(Has("[i18n] no it ROM found in ")) << out;
  EXPECT_TRUE(Has("bin/languages/ (or QOV_LANG_ROMS)\n")) << out;
}

// Ctrl+L in a real window: an X server of the test's own, the program paced,
// xdotool tapping the keys (its default, a few milliseconds) into the focused
// window.
struct LangKeys : LangProgram {
  pid_t xvfb = -1;
  std::string display;
  void SetUp() override {
    LangProgram::SetUp();
    if (IsSkipped()) return;
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no Xvfb or xdotool";
    int pid = -1;
    display = test_start_xvfb(200, 250, &pid);
    xvfb = pid;
    if (display.empty()) GTEST_SKIP() << "no X server could be started";
  }
  void TearDown() override { test_stop_xvfb(xvfb); }
  // Starts the program in the background on the display; its pid.
  pid_t Launch(int frames) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string cmd = "cd '" + dir.string() + "' && exec env -u QOV_LANG -u QOV_LANG_TEST DISPLAY=" + display +
                        " SDL_VIDEODRIVER=x11 SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ZORVANE_RUN_FRAMES=" +
                        std::to_string(frames) + " bin/myrrak-zoveve --no-launcher '" + kTextRom + "' > out.txt 2>&1";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
      _exit(127);
    }
    return pid;
  }
  void Key(const char *keys) {
    std::string cmd = "DISPLAY=" + display + " xdotool key " + keys + " >/dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Waits up to 10 s for language.txt to read `want`.
  bool WaitFor(const std::string &want) {
    for (int i = 0; i < 200; i++) {
      if (ReadText(bin / "language.txt") == want) return true;
      usleep(50000);
    }
    return false;
  }
  bool WaitForWindow() {
    std::string cmd = "DISPLAY=" + display + " timeout 20 xdotool search --sync --name 'Myrrak Zoveve' >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
  }
};

TEST_F(LangKeys, CtrlLStepsThroughTheLanguagesThenOriginal) {
  WriteBytes(bin / "languages" / "a.sfc", Euro(1));
  WriteBytes(bin / "languages" / "b.sfc", Euro(3));
  pid_t pid = Launch(1500);
  ASSERT_TRUE(WaitForWindow());
  // The scene's text box closes at its frame 60: until then a switch waits.
  usleep(2000000);
  std::vector<std::string> seen;
  for (int press = 0; press < 3; press++) {
    fs::remove(bin / "language.txt");
    Key("ctrl+l");
    bool got = false;
    for (int i = 0; i < 200 && !got; i++) {
      got = fs::exists(bin / "language.txt");
      if (!got) usleep(50000);
    }
    ASSERT_TRUE(got) << "press " << press;
    usleep(100000);
    seen.push_back(ReadText(bin / "language.txt"));
    // The switch is applied at the next frame: its line shows.
    std::string code = seen.back().substr(0, seen.back().size() - 1);
    for (int i = 0; i < 100 && code != "original" && ReadText(dir / "out.txt").find("[i18n] language " + code) == std::string::npos; i++)
      usleep(50000);
  }
  Key("l");  // L alone: nothing
  usleep(500000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  out = ReadText(dir / "out.txt");
  ASSERT_EQ(seen.size(), 3u);
  // The table's order is the folder listing's: the order printed.
  bool es_first = out.find("available: es") < out.find("available: de");
  EXPECT_EQ(seen[0], es_first ? "es\n" : "de\n") << out;
  EXPECT_EQ(seen[1], es_first ? "de\n" : "es\n") << out;
  EXPECT_EQ(seen[2], "original\n") << out;
  EXPECT_TRUE(Has("[i18n] language es (Español)")) << out;
  EXPECT_TRUE(Has("[i18n] language de (Deutsch)")) << out;
  EXPECT_FALSE(fs::exists(bin / "language.txt") && ReadText(bin / "language.txt") != "original\n");
}

TEST_F(LangKeys, CtrlLWithoutRomsSavesOriginal) {
  pid_t pid = Launch(900);
  ASSERT_TRUE(WaitForWindow());
  usleep(500000);
  Key("ctrl+l");
  EXPECT_TRUE(WaitFor("original\n"));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
