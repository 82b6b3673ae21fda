// Achievements through the whole program in this build (no network
// transport): the ROM hash line at start-up, the settings rows and the
// switch in the settings menu. Each case runs a private copy of the
// executable, started by a relative path with a folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <string>

#include "test_util.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kRom = ZORVANE_TEST_ROM_DIR "/state_input.sfc";

struct RaE2e : ::testing::Test {
  TempDir dir;
  std::string out;
  void SetUp() override {
    if (!FileExists(kExe) || !FileExists(kRom)) GTEST_SKIP() << "program or ROM not built";
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  }
  int Run(const std::string &env, const std::string &rom = kRom) {
    std::string cmd = "cd '" + dir.path + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + env + " bin/myrrak-zoveve --no-launcher '" + rom +
                      "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  void Config(int achievements) {
    WriteText(Bin("config.ini"),
              "[General]\nDisableFrameDelay = 1\nRetroAchievements = " + std::to_string(achievements) + "\n");
  }
  std::string Bin(const std::string &name) const { return dir.path + "/bin/" + name; }
  // The MD5 of a file, from the system's tool.
  std::string Md5(const std::string &path) {
    std::string cmd = "md5sum '" + path + "' > '" + dir.path + "/md5.txt'";
    if (system(cmd.c_str()) != 0) return "";
    return ReadText(dir / "md5.txt").substr(0, 32);
  }
  std::string HashLine() {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\\[ra\\] ROM hash ([0-9a-f]{32})\n"))) return "";
    return m[1];
  }
};

TEST_F(RaE2e, HashOfTheImageWithoutCopierHeaderAtStart) {
  std::string plain = Md5(kRom);
  ASSERT_EQ(plain.size(), 32u);
  Config(1);
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=3"), 0) << out;
  EXPECT_EQ(HashLine(), plain) << out;
  // A 512-byte copier header in front: the same image, the same hash.
  std::string headered = dir / "headered.sfc";
  WriteText(headered, std::string(512, '\0') + ReadText(kRom));
  ASSERT_NE(Md5(headered), plain);
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=3", headered), 0) << out;
  EXPECT_EQ(HashLine(), plain) << out;
  // Switched off: nothing is hashed.
  Config(0);
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=3"), 0) << out;
  EXPECT_EQ(out.find("[ra]"), std::string::npos) << out;
}

// Down four times from FULLSCREEN reaches ACHIEVEMENTS (headers and the
// volume between), Right switches it on, B closes: the ROM is hashed at
// once and the switch is saved.
TEST_F(RaE2e, SettingsMenuSwitchesAchievementsOn) {
  Config(0);
  ASSERT_EQ(Run("ZORVANE_SETTINGS_OPEN_AT=10 ZORVANE_SETTINGS_SCRIPT=D,D,D,D,D,R,B ZORVANE_RUN_FRAMES=30"), 0) << out;
  EXPECT_EQ(HashLine(), Md5(kRom)) << out;
  std::string ini = ReadText(Bin("config.ini"));
  EXPECT_NE(ini.find("RetroAchievements = 1"), std::string::npos) << ini;
}

// The panel at opening: the status row reads "Off" when switched off and
// the long "not available" text when on; the rows above are the same.
TEST_F(RaE2e, SettingsRowsShowTheStatus) {
  Ppm on, off;
  Config(1);
  ASSERT_EQ(Run("ZORVANE_SETTINGS_OPEN_AT=10 ZORVANE_SETTINGS_SCRIPT=B ZORVANE_OVERLAY_DUMP=on.ppm "
                "ZORVANE_RUN_FRAMES=30"),
            0)
      << out;
  Config(0);
  ASSERT_EQ(Run("ZORVANE_SETTINGS_OPEN_AT=10 ZORVANE_SETTINGS_SCRIPT=B ZORVANE_OVERLAY_DUMP=off.ppm "
                "ZORVANE_RUN_FRAMES=30"),
            0)
      << out;
  ASSERT_TRUE(ReadPpm(Bin("on.ppm"), &on));
  ASSERT_TRUE(ReadPpm(Bin("off.ppm"), &off));
  ASSERT_EQ(on.w, off.w);
  ASSERT_EQ(on.h, off.h);
  // First and last differing rows: only the toggle and the status line.
  int first = -1, last = -1;
  for (int y = 0; y < on.h; y++) {
    bool same = true;
    for (int x = 0; x < on.w && same; x++) same = on.At(x, y) == off.At(x, y);
    if (!same) {
      if (first < 0) first = y;
      last = y;
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_GT(first, 100) << "rows above the achievements section changed";
  EXPECT_LT(last - first, 80);
}

}  // namespace
