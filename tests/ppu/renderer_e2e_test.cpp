// The renderer switch through the whole program: a private copy of the
// executable started by a relative path with a folder, SDL's offscreen
// driver, NewRenderer = 0 and 1 in its config.ini, a screenshot of the
// public interlaced RPG screen (BG mode 5) at frame 300. The per-pixel
// picture must equal romrun --per-pixel's frame pixel for pixel, and the
// line-buffer picture (mode 5 drawn as mode 7) romrun's default one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ppu_scene.h"

namespace {

const std::string kRom =
    std::string(ZORVANE_SHARED_TESTROMS) + "/PPU/Interlace/InterlaceRPG/InterlaceRPG.sfc";

bool ReadPpm(const std::string &path, std::vector<uint32_t> *px, int *w, int *h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  if (!(f >> magic >> *w >> *h >> maxv) || magic != "P6" || maxv != 255) return false;
  f.get();
  std::vector<unsigned char> rgb((size_t)*w * *h * 3);
  if (!f.read((char *)rgb.data(), (std::streamsize)rgb.size())) return false;
  px->resize((size_t)*w * *h);
  for (size_t i = 0; i < px->size(); i++) (*px)[i] = (uint32_t)rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  return true;
}

struct RendererE2e : ::testing::Test {
  char dir[64] = "/tmp/zorvane_renderer_e2e_XXXXXX";
  void SetUp() override {
    if (access(kRom.c_str(), R_OK) != 0) GTEST_SKIP() << "public test ROMs not found";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    ASSERT_EQ(system(("mkdir -p '" + d + "/bin' && cp '" ZORVANE_PROGRAM "' '" + d + "/bin/'").c_str()), 0);
  }
  void TearDown() override {
    if (dir[sizeof("/tmp/zorvane_renderer_e2e_") - 1] != 'X') system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  // The program's screenshot at frame 300 with the given NewRenderer value.
  bool Program(int newRenderer, std::vector<uint32_t> *px) {
    std::string d = dir;
    std::ofstream(d + "/bin/config.ini") << "[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = "
                                         << newRenderer << "\n[Sound]\nEnableAudio = 0\n";
    std::string cmd = "cd '" + d + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy "
                      "ZORVANE_RUN_FRAMES=300 ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=300 "
                      "bin/myrrak-zoveve --no-launcher '" + kRom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return false;
    int w = 0, h = 0;
    bool ok = ReadPpm(d + "/bin/shot.ppm", px, &w, &h) && w == 256 && h == 224;
    unlink((d + "/bin/shot.ppm").c_str());
    return ok;
  }
  bool Romrun(bool perPixel, std::vector<uint32_t> *px) {
    std::string d = dir;
    std::string cmd = std::string("'") + ZORVANE_ROMRUN + "' --frames 300 --screenshot '" + d + "/r.png' " +
                      (perPixel ? "--per-pixel " : "") + "'" + kRom + "' > /dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return false;
    int w = 0, h = 0;
    return ppu_test::ReadPng(d + "/r.png", px, &w, &h) && w == 256 && h == 224;
  }
};

int Differ(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
  return n;
}

TEST_F(RendererE2e, NewRendererZeroDrawsModeFiveThroughThePerPixelRenderer) {
  std::vector<uint32_t> perPixel, lineBuffer, rrPerPixel, rrLineBuffer;
  ASSERT_TRUE(Program(0, &perPixel));
  ASSERT_TRUE(Program(1, &lineBuffer));
  ASSERT_TRUE(Romrun(true, &rrPerPixel));
  ASSERT_TRUE(Romrun(false, &rrLineBuffer));
  EXPECT_EQ(Differ(perPixel, rrPerPixel), 0);
  EXPECT_EQ(Differ(lineBuffer, rrLineBuffer), 0);
  EXPECT_GT(Differ(perPixel, lineBuffer), 20000);
}

}  // namespace
