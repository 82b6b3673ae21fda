// The whole program on the project's boot ROM, with SDL's offscreen video
// and dummy audio drivers. Each case copies the executable into a private
// folder, because the program anchors its configuration, saves and rom.cfg
// beside itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <vector>

#include "runtime/common_rtl_state.h"
#include "test_util.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";

struct RunResult {
  int status;
  std::string out;
};

using Picture = Ppm;

// The boot screen: dark blue backdrop, white text top left, the green
// sprite square top right, a grey checker band across the middle.
void ExpectBootScreen(const std::string &path) {
  Picture p;
  ASSERT_TRUE(ReadPpm(path, &p)) << path;
  ASSERT_EQ(p.w, 256);
  ASSERT_EQ(p.h, 224);
  EXPECT_EQ(p.At(5, 5), 0x000052u);
  EXPECT_EQ(p.At(200, 30), 0x00FF00u);
  EXPECT_EQ(p.At(128, 200), 0x000052u);
  int white = 0;
  for (int y = 10; y < 80; y++)
    for (int x = 10; x < 150; x++) white += p.At(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 300);
  int band = 0;
  for (int x = 0; x < 256; x++) band += p.At(x, 98) != 0x000052u;
  EXPECT_GT(band, 100);
}

// The boot ROM's boot count: bytes 4-5 of its battery RAM.
int BootCount(const std::string &srm) {
  std::string d = ReadText(srm);
  return d.size() >= 6 ? (uint8_t)d[4] | (uint8_t)d[5] << 8 : -1;
}

// A whole-number field of the "video totals" line; -1 when missing.
long TotalsField(const std::string &out, const char *name) {
  size_t at = out.find("video totals: ");
  size_t f = at == std::string::npos ? at : out.find(name, at);
  return f == std::string::npos ? -1 : atol(out.c_str() + f + strlen(name));
}

double VideoSeconds(const std::string &out) {
  size_t at = out.find("video totals: ");
  size_t s = out.find("seconds=", at);
  return at == std::string::npos || s == std::string::npos ? -1 : atof(out.c_str() + s + 8);
}

struct E2eTest : ::testing::Test {
  TempDir dir;
  std::string exe;
  void SetUp() override {
    if (!FileExists(kExe)) GTEST_SKIP() << "program not built: " << kExe;
    exe = dir / "myrrak-zoveve";
    ASSERT_EQ(system(("cp '" + kExe + "' '" + exe + "'").c_str()), 0);
  }
  // Started the way the README starts it: by a relative path with a folder
  // in it (here "<private folder>/myrrak-zoveve" from the folder above).
  // A time limit above 0 ends a run that does not finish by then (SIGTERM,
  // then SIGKILL five seconds later).
  RunResult Start(const std::vector<std::string> &args, const std::string &env, int limit_seconds = 0) {
    // Under the sanitizers the leak check stays off in the program itself:
    // the video and GL drivers SDL loads and unloads keep allocations that
    // can no longer be traced to a library once it is gone.
    size_t slash = dir.path.rfind('/');
    std::string parent = dir.path.substr(0, slash), base = dir.path.substr(slash + 1);
    std::string limit = limit_seconds > 0 ? "timeout -k 5 " + std::to_string(limit_seconds) + " " : "";
    std::string cmd = "cd '" + parent + "' && " + limit + "env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + env + " '" + base + "/myrrak-zoveve'";
    for (auto &a : args) cmd += " '" + a + "'";
    cmd += " > '" + dir.path + "/out.txt' 2>&1";
    int rc = system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
    r.out = ReadText(dir / "out.txt");
    return r;
  }
};

TEST_F(E2eTest, PacedRunDrawsTheBootScreenAndSavesOnExit) {
  RunResult r = Start({"--no-launcher", kBootRom},
                "ZORVANE_RUN_FRAMES=600 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=600");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("exit: RUN_FRAMES reached after 600 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("simulations=600 presentations=600"), std::string::npos);
  // 600 paced frames at 60.1 Hz cannot take less than about 10 s.
  EXPECT_GE(VideoSeconds(r.out), 9.8);
  EXPECT_GT(TotalsField(r.out, "pacing_waits="), 0) << r.out;
  ExpectBootScreen(dir / "shot.ppm");
  // The audio device pulled data through the callback.
  size_t a = r.out.find("audio totals: callbacks=");
  ASSERT_NE(a, std::string::npos) << r.out;
  EXPECT_GT(atol(r.out.c_str() + a + 24), 10);
  EXPECT_TRUE(FileExists(dir / "config.ini"));
  EXPECT_EQ(ReadText(dir / "rom.cfg"), kBootRom + "\n");
}

TEST_F(E2eTest, SecondBootReadsBatteryRamWrittenAtShutdown) {
  if (!RtlStateGetHooks()->sram) GTEST_SKIP() << "the runtime has no battery-RAM binding to the machine yet";
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=60 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=60");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(FileExists(dir / "saves/save.srm"));
  Picture p;
  ASSERT_TRUE(ReadPpm(dir / "shot.ppm", &p));
  // The second boot reads the battery RAM back: the boot counter moved, so
  // the text differs, and the previous save became the backup. The
  // configuration is not rewritten when the volume did not change.
  std::string config_before = ReadText(dir / "config.ini");
  r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=60 ZORVANE_SCREENSHOT=shot2.ppm ZORVANE_SCREENSHOT_FRAME=60");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture p2;
  ASSERT_TRUE(ReadPpm(dir / "shot2.ppm", &p2));
  int diff = 0;
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 256; x++) diff += p.At(x, y) != p2.At(x, y);
  EXPECT_GT(diff, 0);
  EXPECT_TRUE(FileExists(dir / "saves/save.srm.bak"));
  EXPECT_EQ(ReadText(dir / "config.ini"), config_before);
}

// An SA-1 cartridge: the SA-1 writes "SA1!" into its BW-RAM, which is the
// battery file at exit; the suite's converted tiles are on the screen.
TEST_F(E2eTest, Sa1CartridgeRunsAndItsBwRamIsTheBatteryFile) {
  const std::string rom = ZORVANE_TEST_ROM_DIR "/sa1_suite.sfc";
  RunResult r = Start({"--no-launcher", rom}, "ZORVANE_RUN_FRAMES=30 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=30");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cartType=7"), std::string::npos) << r.out;
  std::string srm = ReadText(dir / "saves/save.srm");
  ASSERT_EQ(srm.size(), 8192u);
  EXPECT_EQ(srm.substr(0, 4), "SA1!");
  Picture p;
  ASSERT_TRUE(ReadPpm(dir / "shot.ppm", &p));
  std::set<uint32_t> colours;
  for (int y = 159; y < 167; y++)
    for (int x = 16; x < 32; x++) colours.insert(p.At(x, y));
  EXPECT_EQ(colours.size(), 4u) << "the two converted 2bpp tiles";
}

// An S-DD1 cartridge: the picture the S-DD1 suite decompresses by DMA is on
// the program's screen, each 2bpp value of the build's tiles in one colour.
TEST_F(E2eTest, Sdd1CartridgeShowsTheDecompressedPicture) {
  const std::string rom = ZORVANE_TEST_ROM_DIR "/sdd1_suite.sfc";
  RunResult r = Start({"--no-launcher", rom}, "ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=10");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cartType=8"), std::string::npos) << r.out;
  std::string tiles = ReadText(ZORVANE_TEST_ROM_DIR "/sdd1_tiles.bin");
  ASSERT_EQ(tiles.size(), 512u);
  Picture p;
  ASSERT_TRUE(ReadPpm(dir / "shot.ppm", &p));
  std::map<int, uint32_t> colour_of;
  std::map<uint32_t, int> value_of;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) {
      const char *t = &tiles[((y / 8) * 8 + x / 8) * 16 + (y % 8) * 2];
      int bit = 7 - x % 8, value = ((t[0] >> bit) & 1) | ((t[1] >> bit) & 1) << 1;
      uint32_t rgb = p.At(96 + x, 159 + y);
      EXPECT_EQ(colour_of.emplace(value, rgb).first->second, rgb) << x << "," << y;
      EXPECT_EQ(value_of.emplace(rgb, value).first->second, value) << x << "," << y;
    }
  EXPECT_EQ(colour_of.size(), 4u);
}

// The verdict of a row of a suite screen: four letters at map column 14.
// "PASS" has two equal last letters that differ from the first two, and
// "FAIL" has four different letters; every letter is drawn.
bool VerdictReadsPass(const Picture &p, int row, std::string *why) {
  auto glyph = [&](int i) {
    std::vector<uint32_t> g;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) g.push_back(p.At(112 + i * 8 + x, 23 + row * 8 + y));
    return g;
  };
  const uint32_t back = p.At(0, 0);
  std::vector<uint32_t> g[4] = {glyph(0), glyph(1), glyph(2), glyph(3)};
  for (int i = 0; i < 4; i++) {
    int lit = 0;
    for (uint32_t c : g[i]) lit += c != back;
    if (lit < 6) {
      *why = "letter " + std::to_string(i) + " is not drawn";
      return false;
    }
  }
  if (g[2] != g[3]) *why = "the last two letters differ (FAIL)";
  else if (g[0] == g[2] || g[1] == g[2]) *why = "the first letters repeat the last";
  else return true;
  return false;
}

// A LoROM DSP-1 cartridge without firmware: the built-in back end answers
// and every row of the suite reads PASS.
TEST_F(E2eTest, Dsp1CartridgeRunsOnTheBuiltInCommands) {
  const std::string rom = ZORVANE_TEST_ROM_DIR "/dsp1_lorom.sfc";
  RunResult r = Start({"--no-launcher", rom}, "ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=10");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cartType=5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[dsp1] no firmware found; using firmware-free HLE."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HLE stopped"), std::string::npos) << r.out;
  Picture p;
  ASSERT_TRUE(ReadPpm(dir / "shot.ppm", &p));
  // Verdicts at map column 14, rows 3 to 15.
  for (int row = 0; row < 13; row++) {
    std::string why;
    EXPECT_TRUE(VerdictReadsPass(p, row, &why)) << "row " << row << ": " << why;
  }
}

TEST_F(E2eTest, DisableFrameDelayRunsUnpaced) {
  WriteText(dir / "config.ini", "[General]\nDisableFrameDelay = 1\n");
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=300");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("simulations=300 presentations=300"), std::string::npos) << r.out;
  // Unpaced, no pass waits for the frame clock (wall time would tell the
  // same only on an idle machine).
  EXPECT_GT(VideoSeconds(r.out), 0);
  EXPECT_EQ(TotalsField(r.out, "pacing_waits="), 0) << r.out;
  EXPECT_EQ(ReadText(dir / "config.ini"), "[General]\nDisableFrameDelay = 1\n");
}

TEST_F(E2eTest, VolumeChangeRewritesConfigAtShutdown) {
  std::string before = "# mine\n[Sound]\n# Volume = 20\nVolume = 50\nEnableAudio = 1\n[KeyMap]\nPause = p\n";
  WriteText(dir / "config.ini", before);
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=20 ZORVANE_VOLUME_DEMO=10");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string after = ReadText(dir / "config.ini");
  EXPECT_EQ(after.rfind("# mine\n[Sound]\n# Volume = 20\nVolume = 45\nEnableAudio = 1\n", 0), 0u) << after;
  EXPECT_NE(after.find("[KeyMap]\nPause = p\n"), std::string::npos) << after;
}

TEST_F(E2eTest, AudioCallbackConsumesTheRing) {
  const std::string rom = ZORVANE_TEST_ROM_DIR "/audio_tone.sfc";
  RunResult r = Start({"--no-launcher", rom}, "ZORVANE_RUN_FRAMES=300");
  ASSERT_EQ(r.status, 0) << r.out;
  size_t a = r.out.find("audio totals: callbacks=");
  ASSERT_NE(a, std::string::npos) << r.out;
  unsigned long callbacks = 0, rendered = 0, silent = 0;
  ASSERT_EQ(sscanf(r.out.c_str() + a, "audio totals: callbacks=%lu rendered_blocks=%lu silent_blocks=%lu", &callbacks,
                   &rendered, &silent),
            3);
  EXPECT_GT(callbacks, 100u);
  // Once primed the callback renders from the ring every block; the first
  // blocks (before the ring holds 2135 frames) are silence, and so are blocks
  // for which a heavily loaded machine let the paced emulation fall behind the
  // device. The ring must still feed most blocks.
  EXPECT_GT(rendered, 100u);
  EXPECT_GT(rendered, silent);
}

TEST_F(E2eTest, CrashSignalExitsWith128PlusSignal) {
  // The signal comes once the game runs: frame 10 is shown (its picture dump
  // says so).
  std::string cmd = "cd '" + dir.path + "' && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy "
                    "ZORVANE_RUN_FRAMES=100000 ZORVANE_SCREENSHOT=at10.ppm ZORVANE_SCREENSHOT_FRAME=10 '" + exe +
                    "' --no-launcher '" + kBootRom + "' > out.txt 2>&1 & pid=$!; " +
                    ShWaitForText("out.txt", "screenshot: wrote") +
                    "kill -SEGV $pid; wait $pid; echo $? > rc.txt)";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(ReadText(dir / "rc.txt"), "139\n");
  std::string out = ReadText(dir / "out.txt");
  EXPECT_LT(out.find("screenshot: wrote"), out.find("*** CRASH (signal 11) in recomp func: ")) << out;
  EXPECT_NE(out.find("*** CRASH (signal 11) in recomp func: "), std::string::npos) << out;
  // The call-name stack follows (empty while the boot ROM waits for its
  // interrupt), then the registers.
  size_t stack = out.find("  call stack ("), regs = out.find("  CpuState: A=");
  ASSERT_NE(stack, std::string::npos) << out;
  EXPECT_LT(stack, regs) << out;
}

TEST_F(E2eTest, HangupEndsLikeAQuitWithTheShutdownWrites) {
  // The hang-up comes once frame 10 is shown (its picture dump says so): the
  // boot ROM has counted its boot into battery RAM by then (at frame 4).
  std::string cmd = "cd '" + dir.path + "' && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy "
                    "ZORVANE_RUN_FRAMES=100000 ZORVANE_SCREENSHOT=at10.ppm ZORVANE_SCREENSHOT_FRAME=10 '" + exe +
                    "' --no-launcher '" + kBootRom + "' > out.txt 2>&1 & pid=$!; " +
                    ShWaitForText("out.txt", "screenshot: wrote") +
                    "kill -HUP $pid; wait $pid; echo $? > rc.txt)";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string out = ReadText(dir / "out.txt");
  EXPECT_EQ(ReadText(dir / "rc.txt"), "0\n") << out;
  EXPECT_LT(out.find("screenshot: wrote"), out.find("exit: hang-up signal")) << out;
  EXPECT_NE(out.find("exit: hang-up signal"), std::string::npos) << out;
  EXPECT_EQ(BootCount(dir / "saves/save.srm"), 1) << "battery RAM written at shutdown";
}

TEST_F(E2eTest, RelativeRomPathIsTheStartingDirectorys) {
  // Started from the ROM's folder with a bare file name: the program moves
  // its working directory beside itself, yet finds the ROM.
  std::string cmd = "cd '" ZORVANE_TEST_ROM_DIR "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen "
                    "SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=2 '" +
                    exe + "' --no-launcher boot_lorom.sfc > '" + dir.path + "/out.txt' 2>&1";
  int rc = system(cmd.c_str());
  std::string out = ReadText(dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  EXPECT_NE(out.find("rom resolved: " ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc"), std::string::npos) << out;
  EXPECT_TRUE(FileExists(dir / "config.ini")) << "configuration stays beside the program";
}

TEST_F(E2eTest, LauncherDecision) {
  // The launcher window opens on the remembered ROM and PLAY (Enter on its
  // default focus) starts it; with SkipLauncher the launcher is not even
  // tried.
  WriteText(dir / "rom.cfg", kBootRom + "\n");
  RunResult r = Start({}, "ZORVANE_RUN_FRAMES=1 ZUZ_SCRIPT='wait:2;key:Return;wait:30'", 60);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("launcher: opening GUI"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("launcher: action=0 rom=" + kBootRom), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rom resolved: " + kBootRom), std::string::npos) << r.out;
  WriteText(dir / "config.ini", "[General]\nSkipLauncher = 1\n");
  r = Start({}, "ZORVANE_RUN_FRAMES=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("launcher skipped (SkipLauncher=1, cached rom)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("launcher: opening GUI"), std::string::npos) << r.out;
}

TEST_F(E2eTest, ExitCodes) {
  struct {
    const char *what;
    std::vector<std::string> args;
    std::string env;
    int status;
    const char *text;
  } cases[] = {
      {"one frame", {"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=1", 0, "simulations=1 presentations=1"},
      {"missing ROM", {"--no-launcher", "/nonexistent/missing.sfc"}, "ZORVANE_RUN_FRAMES=1", 1,
       "Error: unable to load rom /nonexistent/missing.sfc: no such file"},
      {"ROM is a folder", {"--no-launcher", "/tmp"}, "ZORVANE_RUN_FRAMES=1", 1,
       "Error: unable to load rom /tmp: a folder, not a file"},
      {"ROM is a device", {"--no-launcher", "/dev/zero"}, "ZORVANE_RUN_FRAMES=1", 1,
       "Error: unable to load rom /dev/zero: not a regular file"},
      {"no ROM anywhere", {"--no-launcher"}, "PATH=/nonexistent ZORVANE_RUN_FRAMES=1", 1,
       "You must legally own a copy of Quillane Of Vorn Usa."},
      {"keymap dump", {"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=1 ZORVANE_KEYMAP_DUMP=1", 0,
       "[keymap] Pause = Shift+p\n"},
      {"bad debug port", {"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=1 ZORVANE_DEBUG_PORT=70000", 0,
       "[main] Ignoring invalid ZORVANE_DEBUG_PORT='70000'"},
      {"audio off", {"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=2", 0, "audio disabled in config"},
      {"help", {"--help", kBootRom}, "ZORVANE_RUN_FRAMES=1", 0, "usage: "},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "rom.cfg").c_str());
    if (std::string(c.what) == "audio off")
      WriteText(dir / "config.ini", "[Sound]\nEnableAudio = 0\n");
    RunResult r = Start(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    if (std::string(c.what) == "help") EXPECT_EQ(r.out.find("rom resolved"), std::string::npos) << r.out;
  }
}

TEST_F(E2eTest, ResetKeyBootsTheGameAgain) {
  // The Reset command half-way: the game starts again from its reset
  // vector, counts a second boot in its battery RAM and draws its screen.
  RunResult r = Start({"--no-launcher", kBootRom},
                      "ZORVANE_RUN_FRAMES=240 ZORVANE_RESET_DEMO=120 ZORVANE_SCREENSHOT=shot.ppm "
                      "ZORVANE_SCREENSHOT_FRAME=240");
  ASSERT_EQ(r.status, 0) << r.out;
  ExpectBootScreen(dir / "shot.ppm");
  EXPECT_EQ(BootCount(dir / "saves/save.srm"), 2);
}

TEST_F(E2eTest, KeybindsLiveBesideTheProgramStartedByARelativePath) {
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("could not write"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Keybinds] Wrote " + dir.path + "/keybinds.ini"), std::string::npos) << r.out;
  ASSERT_TRUE(FileExists(dir / "keybinds.ini"));
  // The next start reads the player's edit back.
  std::string edited = ReadText(dir / "keybinds.ini");
  size_t at = edited.find("a       = X");
  ASSERT_NE(at, std::string::npos) << edited;
  edited.replace(at, 11, "a       = K");
  WriteText(dir / "keybinds.ini", edited);
  r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[Keybinds] Loaded " + dir.path + "/keybinds.ini"), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(dir / "keybinds.ini"), edited);
}

// A battery file the player already has.
std::string KeptSave(size_t size) {
  std::string d(size, 0);
  for (size_t i = 0; i < size; i++) d[i] = (char)(i * 13 + 5);
  return d;
}

TEST_F(E2eTest, EmptyRomIsRefusedAndNothingOfThePlayersChanges) {
  mkdir((dir / "saves").c_str(), 0755);
  const std::string kept = KeptSave(8192);
  WriteText(dir / "saves/save.srm", kept);
  WriteText(dir / "empty.sfc", "");
  for (int start = 0; start < 2; start++) {
    RunResult r = Start({"--no-launcher", dir / "empty.sfc"}, "ZORVANE_RUN_FRAMES=5");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: unable to load rom " + dir.path + "/empty.sfc: the file is empty"), std::string::npos)
        << r.out;
  }
  EXPECT_EQ(ReadText(dir / "saves/save.srm"), kept);
  EXPECT_FALSE(FileExists(dir / "saves/save.srm.bak"));
  EXPECT_FALSE(FileExists(dir / "rom.cfg")) << "a ROM that did not load is not remembered";
}

TEST_F(E2eTest, BatteryFileOfAnotherSizeIsKeptAndCopiedAside) {
  // The boot ROM has 8 KiB of battery RAM; the file holds 2 KiB of another
  // game's. Two sessions leave it as it was, with a copy beside it.
  mkdir((dir / "saves").c_str(), 0755);
  const std::string kept = KeptSave(2048);
  WriteText(dir / "saves/save.srm", kept);
  for (int start = 0; start < 2; start++) {
    RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=90");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("saves/save.srm holds 2048 bytes but this cartridge has 8192 bytes of battery RAM: it is "
                         "kept unchanged (a copy is in saves/save.srm.2048)"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(ReadText(dir / "saves/save.srm"), kept);
  EXPECT_EQ(ReadText(dir / "saves/save.srm.2048"), kept);
  EXPECT_FALSE(FileExists(dir / "saves/save.srm.bak"));
}

TEST_F(E2eTest, UnreadableConfigIsNeitherReplacedNorFollowed) {
  // A config.ini that exists but cannot be read (a link to a missing file,
  // a folder): the program runs on the defaults and leaves it as it is.
  ASSERT_EQ(symlink((dir / "elsewhere/real.ini").c_str(), (dir / "config.ini").c_str()), 0);
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=20 ZORVANE_VOLUME_DEMO=10");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("config.ini cannot be read"), std::string::npos) << r.out;
  struct stat st;
  ASSERT_EQ(lstat((dir / "config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(FileExists(dir / "elsewhere"));
}

}  // namespace

namespace {

// MSU-1 in auto mode takes its pack from the ROM's own path: a ROM beside
// "<name>-1.pcm" finds the track, plays it through the audio device and
// sees it end. The ROM paints its backdrop green once the track it started
// has played out (blue while it plays, red when MSU-1 or the track is
// missing).
TEST_F(E2eTest, Msu1AutoModePlaysTheTrackBesideTheRom) {
  const std::string rom = dir / "quest.sfc";
  ASSERT_EQ(system(("cp '" ZORVANE_TEST_ROM_DIR "/msu1_play.sfc' '" + rom + "'").c_str()), 0);
  // A quarter of a second of a loud square wave, no loop header.
  std::string pcm;
  for (int k = 0; k < 11025; k++) {
    int16_t v = (k / 50) & 1 ? 12000 : -12000;
    for (int ch = 0; ch < 2; ch++) pcm += (char)(v & 0xFF), pcm += (char)((uint16_t)v >> 8);
  }
  WriteText(dir / "quest-1.pcm", pcm);
  RunResult r = Start({"--no-launcher", rom},
                      "ZORVANE_MSU1=auto ZORVANE_MSU_STATS=1 ZORVANE_RUN_FRAMES=90 ZORVANE_SCREENSHOT=shot.ppm "
                      "ZORVANE_SCREENSHOT_FRAME=90");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[MSU-1] enabled: base='(awaiting ROM path)'"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[MSU-1] underrun"), std::string::npos) << r.out;
  Picture p;
  ASSERT_TRUE(ReadPpm(dir / "shot.ppm", &p));
  EXPECT_EQ(p.At(128, 112), 0x00FF00u) << std::hex << p.At(128, 112);

  // The same with three frames of run-ahead: the hidden frames' track
  // request and play never reach the player, so the track starts once,
  // plays through without a gap and ends by the same frame.
  r = Start({"--no-launcher", rom},
            "ZORVANE_RUNAHEAD=3 ZORVANE_MSU1=auto ZORVANE_MSU_STATS=1 ZORVANE_RUN_FRAMES=90 "
            "ZORVANE_SCREENSHOT=shot3.ppm ZORVANE_SCREENSHOT_FRAME=90");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[runahead] 3 frame(s)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[MSU-1] underrun"), std::string::npos) << r.out;
  ASSERT_TRUE(ReadPpm(dir / "shot3.ppm", &p));
  EXPECT_EQ(p.At(128, 112), 0x00FF00u) << std::hex << p.At(128, 112);

  // Without the track the ROM sees bit 3 (missing) and turns red.
  unlink((dir / "quest-1.pcm").c_str());
  r = Start({"--no-launcher", rom},
            "ZORVANE_MSU1=auto ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT=shot2.ppm ZORVANE_SCREENSHOT_FRAME=10");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(ReadPpm(dir / "shot2.ppm", &p));
  EXPECT_EQ(p.At(128, 112), 0xFF0000u) << std::hex << p.At(128, 112);
}

// A FIFO or a folder in place of the track is no track: the ROM sees it
// missing (red) at once, and the run ends on its own when the frames are
// done rather than waiting for a writer to the FIFO.
TEST_F(E2eTest, Msu1TrackThatIsNoRegularFileIsMissingAndExitFinishes) {
  const std::string rom = dir / "quest.sfc";
  ASSERT_EQ(system(("cp '" ZORVANE_TEST_ROM_DIR "/msu1_play.sfc' '" + rom + "'").c_str()), 0);
  const std::string track = dir / "quest-1.pcm";
  struct {
    const char *kind;
    bool fifo;
  } cases[] = {{"fifo", true}, {"folder", false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(c.fifo ? mkfifo(track.c_str(), 0600) : mkdir(track.c_str(), 0700), 0);
    RunResult r = Start({"--no-launcher", rom},
                        "ZORVANE_MSU1=auto ZORVANE_RUN_FRAMES=60 ZORVANE_SCREENSHOT=odd.ppm ZORVANE_SCREENSHOT_FRAME=60",
                        30);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("exit: RUN_FRAMES reached after 60 frames"), std::string::npos) << r.out;
    Picture p;
    ASSERT_TRUE(ReadPpm(dir / "odd.ppm", &p));
    EXPECT_EQ(p.At(128, 112), 0xFF0000u) << std::hex << p.At(128, 112);
    ASSERT_EQ(c.fifo ? unlink(track.c_str()) : rmdir(track.c_str()), 0);
    unlink((dir / "odd.ppm").c_str());
  }
}

TEST_F(E2eTest, FatalBoxGivesWayToTerminate) {
  // On a display, with message boxes on: the reason reaches the terminal
  // while the box is up, and SIGTERM still ends the program (128 + 15) and
  // the box with it.
  const char *display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (tools/test.sh starts Xvfb)";
  size_t slash = dir.path.rfind('/');
  std::string cmd = "cd '" + dir.path.substr(0, slash) + "' && (env -u ZOVEVE_NO_MESSAGE_BOX SDL_AUDIO_DRIVER=dummy '" +
                    dir.path.substr(slash + 1) + "/myrrak-zoveve' --no-launcher /nonexistent/missing.sfc > '" +
                    dir.path + "/out.txt' 2>&1 & pid=$!; " +
                    // The box's process, waited for (at most two minutes) while the program runs.
                    "for i in $(seq 1 2400); do kids=$(pgrep -P $pid); [ -n \"$kids\" ] && break; " +
                    "kill -0 $pid 2>/dev/null || break; sleep 0.05; done; echo $kids > '" + dir.path +
                    "/kids.txt'; kill -TERM $pid; " +
                    "for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done; " +
                    "kill -KILL $pid 2>/dev/null; wait $pid; echo $? > '" + dir.path + "/rc.txt'; " +
                    // A process left behind is still running (not a zombie) after a grace of 30 s
                    // (the wait ends as soon as every one is gone).
                    "left=; for i in $(seq 1 600); do left=; for k in $kids; do s=$(awk '{print $3}' /proc/$k/stat 2>/dev/null); " +
                    "[ -n \"$s\" ] && [ \"$s\" != Z ] && left=\"$left $k\"; done; [ -z \"$left\" ] && break; sleep 0.05; done; " +
                    "echo $left > '" + dir.path + "/left.txt'; for k in $left; do kill -KILL $k; done)";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string out = ReadText(dir / "out.txt");
  EXPECT_EQ(ReadText(dir / "rc.txt"), "143\n") << out;
  // The box runs in a child of the program here; it ends with the program.
  EXPECT_NE(ReadText(dir / "kids.txt"), "\n") << "no box process was seen";
  EXPECT_EQ(ReadText(dir / "left.txt"), "\n") << "box processes outlived the program";
  EXPECT_NE(out.find("Error: unable to load rom /nonexistent/missing.sfc: no such file"), std::string::npos) << out;
}

TEST_F(E2eTest, StaleRememberedRomIsNamedAndTheChooserEndsWithTheProgram) {
  // rom.cfg names a ROM that has moved: the program says so, opens the
  // chooser, and a terminate or hang-up while the chooser is up ends both.
  mkdir((dir / "fake").c_str(), 0755);
  WriteText(dir / "fake/zenity", "#!/bin/sh\necho $$ > '" + (dir / "chooser.pid") + "'\nexec sleep 300\n");
  chmod((dir / "fake/zenity").c_str(), 0755);
  size_t slash = dir.path.rfind('/');
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    WriteText(dir / "rom.cfg", dir / "moved.sfc" + "\n");
    unlink((dir / "chooser.pid").c_str());
    std::string cmd = "cd '" + dir.path.substr(0, slash) + "' && (env -u DISPLAY PATH='" + (dir / "fake") +
                      "':\"$PATH\" SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy '" + dir.path.substr(slash + 1) +
                      "/myrrak-zoveve' --no-launcher > '" + dir.path + "/out.txt' 2>&1 & pid=$!; " +
                      "for i in $(seq 1 2400); do [ -s '" + (dir / "chooser.pid") + "' ] && break; " +
                      "kill -0 $pid 2>/dev/null || break; sleep 0.05; done; " +
                      "kill -" + std::to_string(sig) + " $pid; wait $pid; echo $? > '" + dir.path + "/rc.txt'; " +
                      // The chooser is left behind when it still runs (not a zombie) after a grace of
                      // 30 s; the wait ends as soon as it is gone.
                      "c=$(cat '" + (dir / "chooser.pid") + "'); for i in $(seq 1 600); do " +
                      "s=$(awk '{print $3}' /proc/$c/stat 2>/dev/null); { [ -z \"$s\" ] || [ \"$s\" = Z ]; } && break; " +
                      "sleep 0.05; done; " +
                      "if [ -n \"$s\" ] && [ \"$s\" != Z ]; then echo left > '" + dir.path +
                      "/left.txt'; kill -KILL $c; else echo gone > '" + dir.path + "/left.txt'; fi)";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string out = ReadText(dir / "out.txt");
    EXPECT_NE(out.find("The remembered ROM " + dir / "moved.sfc" + " (rom.cfg) cannot be used: no such file"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadText(dir / "rc.txt"), std::to_string(128 + sig) + "\n") << out;
    EXPECT_EQ(ReadText(dir / "left.txt"), "gone\n");
  }
}

TEST_F(E2eTest, StartupWindowFitsTheDesktop) {
  // The offscreen driver's desktop is 1024 x 768: scale 10 (3200 x 2400)
  // steps down to the largest whole scale that fits; a WindowSize beyond
  // its range is refused, and the scale's window is used.
  struct {
    const char *ini;
    bool whole_scale;
  } cases[] = {{"[Graphics]\nWindowScale = 10\n", true},
               {"[Graphics]\nWindowScale = 10\nWindowSize = 100000x100000\n", true}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.ini);
    WriteText(dir / "config.ini", c.ini);
    RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=2");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t at = r.out.find("window created: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int w = 0, h = 0;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "window created: %dx%d", &w, &h), 2);
    EXPECT_LE(w, 1024);
    EXPECT_LE(h, 768);
    EXPECT_GE(w, 320);
    if (c.whole_scale) EXPECT_EQ(w % 320, 0) << w;
  }
}

TEST_F(E2eTest, PictureDumpsNeverWriteThroughALink) {
  struct {
    const char *name, *env;
  } dumps[] = {{"shot.ppm", "ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=2"},
               {"frame.bmp", "ZORVANE_FRAME_BMP=frame.bmp ZORVANE_FRAME_BMP_FRAME=2"}};
  for (auto &d : dumps) {
    SCOPED_TRACE(d.name);
    WriteText(dir / "victim", "precious");
    unlink((dir / d.name).c_str());
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / d.name).c_str()), 0);
    RunResult r = Start({"--no-launcher", kBootRom}, std::string("ZORVANE_RUN_FRAMES=3 ") + d.env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadText(dir / "victim"), "precious");
    // Without the link the same run writes the picture.
    unlink((dir / d.name).c_str());
    r = Start({"--no-launcher", kBootRom}, std::string("ZORVANE_RUN_FRAMES=3 ") + d.env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_GT(ReadText(dir / d.name).size(), 1000u);
  }
}

TEST_F(E2eTest, PausedWindowShowsTheHeldFrameAgainWhenItChanges) {
  // Paused at frame 30; a fullscreen toggle while paused presents the held
  // frame again, an unchanged window is not redrawn. The program is ended
  // once its picture dump shows it got there: the toggled window's 31st
  // presentation (the held frame again); the unchanged one's frame 30,
  // then a second paused, in which a redraw would have shown.
  for (bool toggle : {false, true}) {
    SCOPED_TRACE(toggle ? "fullscreen toggled" : "window unchanged");
    std::string env = std::string("ZORVANE_PAUSE_DEMO=30 ZORVANE_SCREENSHOT=shot.ppm ") +
                      (toggle ? "ZORVANE_FULLSCREEN_DEMO=30 ZORVANE_SCREENSHOT_PRESENTATION=31 "
                              : "ZORVANE_SCREENSHOT_FRAME=30 ");
    // The last run's output goes first: the wait reads the new one.
    std::string cmd = "cd '" + dir.path + "' && rm -f out.txt && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      env + "'" + exe + "' --no-launcher '" + kBootRom + "' > out.txt 2>&1 & pid=$!; " +
                      ShWaitForText("out.txt", "screenshot: wrote") + (toggle ? "" : "sleep 1; ") +
                      "kill -TERM $pid; wait $pid)";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string out = ReadText(dir / "out.txt");
    EXPECT_NE(out.find("screenshot: wrote"), std::string::npos) << out;
    size_t at = out.find("video totals: simulations=");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned sims = 0, shown = 0;
    ASSERT_EQ(sscanf(out.c_str() + at, "video totals: simulations=%u presentations=%u", &sims, &shown), 2) << out;
    EXPECT_EQ(sims, 30u);
    if (toggle)
      EXPECT_GT(shown, sims) << out;
    else
      EXPECT_EQ(shown, sims) << out;
  }
}

TEST_F(E2eTest, SaveOfAnotherGameWithTheSameBatterySizeSurvives) {
  // Two ROMs with 8 KiB of battery RAM each: the second, started twice,
  // leaves the first one's save (and a copy of it) as it was.
  const std::string other = ZORVANE_TEST_ROM_DIR "/boot_hirom.sfc";
  RunResult r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=30");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string first = ReadText(dir / "saves/save.srm");
  ASSERT_EQ(first.size(), 8192u);
  for (int run = 0; run < 2; run++) {
    r = Start({"--no-launcher", other}, "ZORVANE_RUN_FRAMES=30");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("is the save of another cartridge"), std::string::npos) << r.out;
    EXPECT_EQ(ReadText(dir / "saves/save.srm"), first);
  }
  std::string id = ReadText(dir / "saves/save.srm.id");
  ASSERT_GT(id.size(), 1u);
  EXPECT_EQ(ReadText(dir / ("saves/save.srm." + id.substr(0, id.size() - 1))), first);
  // The first game still loads and keeps its save.
  r = Start({"--no-launcher", kBootRom}, "ZORVANE_RUN_FRAMES=30");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("another cartridge"), std::string::npos) << r.out;
}

TEST_F(E2eTest, StateLoadedWhilePausedShowsItsOwnPicture) {
  // A state saved at frame 30; a later session pauses at frame 60 and loads
  // it: the next presentation (the 61st) shows frame 30's picture, not the
  // held frame 60.
  RunResult r = Start({"--no-launcher", kBootRom},
                      "ZORVANE_SAVE_DEMO=30 ZORVANE_RUN_FRAMES=31 ZORVANE_SCREENSHOT=at30.ppm ZORVANE_SCREENSHOT_FRAME=30");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string cmd = "cd '" + dir.path + "' && rm -f out.txt && (env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                    "ZORVANE_PAUSE_DEMO=60 ZORVANE_LOAD_DEMO=60 ZORVANE_SCREENSHOT=paused.ppm "
                    "ZORVANE_SCREENSHOT_PRESENTATION=61 '" +
                    exe + "' --no-launcher '" + kBootRom + "' > out.txt 2>&1 & pid=$!; " +
                    ShWaitForText("out.txt", "screenshot: wrote") + "kill -TERM $pid; wait $pid)";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string out = ReadText(dir / "out.txt");
  ASSERT_NE(out.find("savestate load"), std::string::npos) << out;
  Ppm at30, paused;
  ASSERT_TRUE(ReadPpm(dir / "at30.ppm", &at30)) << out;
  ASSERT_TRUE(ReadPpm(dir / "paused.ppm", &paused)) << out;
  EXPECT_EQ(paused.w, at30.w);
  EXPECT_EQ(paused.h, at30.h);
  EXPECT_TRUE(paused.rgb == at30.rgb) << "the paused window does not show the loaded state";
}

TEST_F(E2eTest, NoSoundDeviceSaysHowToPlaySilently) {
  // ALSA on a machine without a sound card: the device cannot be opened.
  RunResult r = Start({"--no-launcher", kBootRom}, "SDL_AUDIO_DRIVER=alsa ZORVANE_RUN_FRAMES=2");
  if (r.status == 0) GTEST_SKIP() << "this machine has a sound device";
  if (r.out.find("Failed to init SDL") != std::string::npos) GTEST_SKIP() << "no ALSA driver in this SDL";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Failed to open audio device"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Set EnableAudio = 0 in [Sound] of config.ini to run the game without sound."),
            std::string::npos)
      << r.out;
}

}  // namespace
