// The four-times present through the whole program on the public mode-7
// ROM: a private copy of the executable started by a relative path, SDL's
// offscreen driver (and Xvfb with OpenGL), a screenshot at frame 260. The
// mode-7 plane is drawn at four times the resolution while sprites stay
// 4 x 4 blocks of their 1x colour; EnhancedMode7 = 0, a shader preset, the
// per-pixel renderer, the settings row and a failed allocation keep 1x.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "test_util.h"

namespace {

const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kRom = std::string(ZORVANE_SHARED_TESTROMS) + "/PPU/Mode7/StarWars/StarWars.sfc";

struct HiresPresentE2e : ::testing::Test {
  TempDir dir;
  std::string out;
  void SetUp() override {
    if (!FileExists(kExe)) GTEST_SKIP() << "program not built";
    if (!FileExists(kRom)) GTEST_SKIP() << "public test ROMs not found";
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  }
  // 260 frames, unpaced, with the given [Graphics] lines; the screenshot of
  // frame 260 in bin/<shot>.
  int Run(const std::string &graphics, const std::string &env, const std::string &shot,
          const std::string &driver = "offscreen") {
    WriteText(Bin("config.ini"), "[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = 1\n" + graphics +
                                     "[Sound]\nEnableAudio = 0\n");
    std::string cmd = "cd '" + dir.path + "' && env " + (driver == "offscreen" ? "-u DISPLAY " : "") +
                      "SDL_VIDEODRIVER=" + driver + " SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                      "ZORVANE_RUN_FRAMES=260 ZORVANE_SCREENSHOT=" + shot + " ZORVANE_SCREENSHOT_FRAME=260 " + env +
                      " bin/myrrak-zoveve --no-launcher '" + kRom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  std::string Bin(const std::string &name) const { return dir.path + "/bin/" + name; }
  Ppm Shot(const std::string &graphics, const std::string &env = "", const std::string &driver = "offscreen") {
    static int n;
    std::string name = "s" + std::to_string(n++) + ".ppm";
    EXPECT_EQ(Run(graphics, env, name, driver), 0) << out;
    Ppm p;
    EXPECT_TRUE(ReadPpm(Bin(name), &p)) << out;
    return p;
  }
};

bool UniformBlock(const Ppm &p, int bx, int by) {
  const uint32_t c = p.At(4 * bx, 4 * by);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      if (p.At(4 * bx + x, 4 * by + y) != c) return false;
  return true;
}

// What the 4x picture holds against the 1x one: blocks with detail, and
// blocks over the sprites' pixels that are uniform in the 1x colour.
struct Blocks {
  int detailed = 0, detailed_on_sprites = 0, sprite_pixels = 0, sprite_blocks_wrong = 0, other_wrong = 0;
};
Blocks Compare(const Ppm &big, const Ppm &one, const Ppm &sprites) {
  Blocks b;
  for (int y = 0; y < one.h; y++) {
    for (int x = 0; x < one.w; x++) {
      const bool uniform = UniformBlock(big, x, y);
      const bool sprite = sprites.At(x, y) != 0 && sprites.At(x, y) == one.At(x, y);
      b.detailed += !uniform;
      if (sprite) {
        b.sprite_pixels++;
        b.detailed_on_sprites += !uniform;
        b.sprite_blocks_wrong += !uniform || big.At(4 * x, 4 * y) != one.At(x, y);
      }
    }
  }
  return b;
}

TEST_F(HiresPresentE2e, ModeSevenIsPresentedAtFourTimesWithSpritesInTheirOneTimesColour) {
  Ppm big = Shot("");
  ASSERT_EQ(big.w, 1024);
  ASSERT_EQ(big.h, 896);
  Ppm one = Shot("EnhancedMode7 = 0\n");
  ASSERT_EQ(one.w, 256);
  ASSERT_EQ(one.h, 224);
  // The sprites alone (the stars), drawn at 1x.
  Ppm sprites = Shot("EnhancedMode7 = 0\n", "ZORVANE_LAYER_MASK=0x10");
  ASSERT_EQ(sprites.w, 256);
  Blocks b = Compare(big, one, sprites);
  EXPECT_GT(b.detailed, 500) << "the plane's edges are drawn finer than 4x4 blocks";
  EXPECT_GT(b.sprite_pixels, 500);
  EXPECT_EQ(b.sprite_blocks_wrong, 0) << "a sprite pixel is a uniform block of its 1x colour";
  // The plane alone at 4x has the same detail: it all comes from BG1.
  Ppm plane = Shot("", "ZORVANE_LAYER_MASK=0x01");
  ASSERT_EQ(plane.w, 1024);
  int plane_detailed = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) plane_detailed += !UniformBlock(plane, x, y);
  EXPECT_GE(plane_detailed, b.detailed - b.detailed_on_sprites);
}

// Xvfb with the OpenGL presenter gives the same four-times picture.
TEST_F(HiresPresentE2e, OpenGlPresentsTheSameFourTimesPicture) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Ppm sdl = Shot("");
  Ppm gl = Shot("OutputMethod = OpenGL\n", "", "x11");
  EXPECT_NE(out.find("renderer initialized: opengl"), std::string::npos) << out;
  ASSERT_EQ(gl.w, 1024);
  ASSERT_EQ(gl.h, 896);
  EXPECT_TRUE(gl.rgb == sdl.rgb);
}

struct OneTimesCase {
  const char *name;
  const char *graphics;
  const char *env;
};

class OneTimes : public HiresPresentE2e, public ::testing::WithParamInterface<OneTimesCase> {};

TEST_P(OneTimes, PresentsTheOneTimesPicture) {
  const OneTimesCase &c = GetParam();
  if (std::string(c.env).find("LD_PRELOAD") != std::string::npos) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocation shim does not go with the sanitizer's allocator";
#endif
  }
  Ppm p = Shot(c.graphics, c.env);
  EXPECT_EQ(p.w, 256);
  EXPECT_EQ(p.h, 224);
}

INSTANTIATE_TEST_SUITE_P(
    HiresPresent, OneTimes,
    ::testing::Values(OneTimesCase{"EnhancedModeSevenOff", "EnhancedMode7 = 0\n", ""},
                      OneTimesCase{"ShaderPreset", "Shader = crt.glslp\n", ""},
                      OneTimesCase{"PerPixelRenderer", "NewRenderer = 0\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// No 12 MB for the four-times buffers: one message, and the picture stays
// at 1x.
TEST_F(HiresPresentE2e, WithoutTheBuffersThePictureStaysAtOneTimesWithOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the allocation shim does not go with the sanitizer's allocator";
#endif
  Ppm p = Shot("", "LD_PRELOAD='" ZORVANE_NO_HIRES_ALLOC "'");
  EXPECT_EQ(p.w, 256);
  EXPECT_EQ(p.h, 224);
  const std::string msg = "[video] hi-res mode 7 is off: its 12 MB buffers cannot be allocated\n";
  size_t at = out.find(msg);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(msg, at + 1), std::string::npos) << "said once";
}

// The settings row HD MODE 7 switches it off for the frames after the menu
// and the file keeps the choice.
TEST_F(HiresPresentE2e, TheSettingsRowSwitchesItOff) {
  Ppm p = Shot("", "ZORVANE_SETTINGS_OPEN_AT=200 ZORVANE_SETTINGS_SCRIPT=D,R,B");
  EXPECT_NE(out.find("settings menu CLOSED"), std::string::npos) << out;
  EXPECT_EQ(p.w, 256);
  EXPECT_EQ(p.h, 224);
  EXPECT_NE(ReadText(Bin("config.ini")).find("EnhancedMode7 = 0"), std::string::npos) << ReadText(Bin("config.ini"));
}

}  // namespace
