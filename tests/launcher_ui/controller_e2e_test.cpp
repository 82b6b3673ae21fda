// The controller view through the real program under the X display that
// tools/test.sh starts: a key and a hotkey bound by the automation script
// land in keybinds.ini and config.ini as the game reads them, with the
// player's other lines kept, and the view is drawn.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const std::string kRom = std::string(ZORVANE_TEST_ROM_DIR) + "/boot_lorom.sfc";

std::string slurp(const std::string &path) {
  std::vector<uint8_t> bytes = test_read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

class ControllerProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tools/test.sh starts Xvfb)";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir, bin = ZORVANE_PROGRAM, bindir = bin.substr(0, bin.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + d + "/bin' && cp '" + bin + "' '" + d + "/bin/' && cp -r '" + bindir +
                      "/assets' '" + d + "/bin/' && cp '" + kRom + "' '" + d + "/rom.sfc'")
                         .c_str()),
              0);
  }
  void TearDown() override {
    if (dir[sizeof("/tmp/zuz_ctl_e2e_") - 1] != 'X') (void)!system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  int run(const std::string &env) {
    std::string cmd = "cd '" + std::string(dir) + "' && env LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIO_DRIVER=dummy " +
                      "ZOVEVE_NO_MESSAGE_BOX=1 ZORVANE_LOG_FILE=0 " + env +
                      " timeout 120 bin/myrrak-zoveve --launcher rom.sfc > out.txt 2> err.txt";
    int rc = system(cmd.c_str());
    out = slurp(path("out.txt"));
    err = slurp(path("err.txt"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string path(const std::string &name) const { return std::string(dir) + "/" + name; }
  char dir[64] = "/tmp/zuz_ctl_e2e_XXXXXX";
  std::string out, err;
};

TEST_F(ControllerProgram, ScriptedBindingsLandInBothFilesAsTheGameReadsThem) {
  const std::string config =
      "# my settings\n[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n"
      "[KeyMap]\nReset = Ctrl+R\n# DisplayPerf = F\nSave = Shift+F1,Shift+F2\n\n[Extra]\nkeep = me\n";
  std::ofstream(path("bin/config.ini")) << config;
  int rc = run("ZUZ_SCRIPT='view:controller;capbtn:4;key:q;wait:2;caphk:9;key:g;wait:2;shot:ctl.png;quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("[dbg] shot -> ctl.png (1100x880)"), std::string::npos) << err;
  std::string kb = slurp(path("bin/keybinds.ini"));
  EXPECT_NE(kb.find("[player1]\na       = Q\nb       = Z\n"), std::string::npos) << kb;
  EXPECT_NE(kb.find("[player2]\na       = X\n"), std::string::npos);
  // The commented DisplayPerf line is revived in place; nothing else moves.
  std::string after = slurp(path("bin/config.ini"));
  std::string want = config;
  want.replace(want.find("# DisplayPerf = F"), strlen("# DisplayPerf = F"), "DisplayPerf = G");
  EXPECT_EQ(after, want);
  EXPECT_NE(out.find("[Keybinds] Wrote keybinds.ini"), std::string::npos) << out;
  int w, h, c;
  uint8_t *px = stbi_load(path("bin/ctl.png").c_str(), &w, &h, &c, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1100);
  // The editor's buttons are drawn: many pixels well above the background.
  int bright = 0;
  for (int i = 0; i < w * h; i++) bright += px[i * 3] + px[i * 3 + 1] + px[i * 3 + 2] > 300;
  stbi_image_free(px);
  EXPECT_GT(bright, 2000);
}

TEST_F(ControllerProgram, EscapeDuringACaptureChangesNothing) {
  std::ofstream(path("bin/config.ini")) << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
  int rc = run("ZUZ_SCRIPT='view:controller;capbtn:4;key:Escape;wait:2;key:q;wait:2;caphk:9;key:Escape;key:g;wait:2;quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(slurp(path("bin/keybinds.ini")).find("[player1]\na       = X\n"), std::string::npos);
  EXPECT_EQ(slurp(path("bin/config.ini")), "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
}

// Escape during a capture ends the capture only: the GUI never sees it, so
// an open combo list stays open. A plain Escape afterwards closes it, which
// shows that the list would have closed had the key reached the GUI.
TEST_F(ControllerProgram, EscapeDuringACaptureLeavesAnOpenListOpen) {
  const std::string config = "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
  std::ofstream(path("bin/config.ini")) << config;
  int rc = run("ZUZ_SCRIPT='view:controller;wait:3;click:247,199;wait:3;shot:open.png;caphk:9;wait:2;key:Escape;wait:3;"
               "shot:cap.png;key:g;wait:2;key:Escape;wait:3;shot:plain.png;quit'");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(slurp(path("bin/config.ini")), config);  // the capture ended: G bound nothing
  // The list of the input source combo, below the combo itself.
  auto list_of = [&](const char *shot) {
    int w, h, c;
    std::vector<int> v;
    uint8_t *px = stbi_load(path(std::string("bin/") + shot).c_str(), &w, &h, &c, 3);
    if (!px) return v;
    for (int y = 225; y < 325 && y < h; y++)
      for (int x = 150; x < 344 && x < w; x++) v.push_back(px[(y * w + x) * 3] + px[(y * w + x) * 3 + 1]);
    stbi_image_free(px);
    return v;
  };
  auto differing = [](const std::vector<int> &a, const std::vector<int> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += abs(a[i] - b[i]) > 24;
    return n;
  };
  std::vector<int> open = list_of("open.png"), cap = list_of("cap.png"), plain = list_of("plain.png");
  ASSERT_FALSE(open.empty());
  ASSERT_EQ(open.size(), cap.size());
  EXPECT_LT(differing(open, cap), open.size() / 100);
  EXPECT_GT(differing(open, plain), open.size() / 20);
}

}  // namespace
