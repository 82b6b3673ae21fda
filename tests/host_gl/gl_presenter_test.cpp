// The OpenGL presenter: context start-up and the ES retry, the aspect rule,
// the built-in filters, screenshots and the environment trigger.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gl_test_util.h"
#include "host/pzt_config.h"

namespace {

// Four flat quadrants: red top-left, green top-right, blue bottom-left,
// white bottom-right.
uint32_t Quadrants(int x, int y, int w, int h) {
  bool right = x >= w / 2, bottom = y >= h / 2;
  if (!right && !bottom) return 0xFFFF0000u;
  if (right && !bottom) return 0xFF00FF00u;
  if (!right) return 0xFF0000FFu;
  return 0xFFFFFFFFu;
}

// A scratch folder removed when the test program ends.
std::string TempDir(const char *tag) {
  static std::vector<std::string> s_dirs;
  static struct Cleanup {
    ~Cleanup() {
      for (const std::string &d : s_dirs) std::filesystem::remove_all(d);
    }
  } s_cleanup;
  char tmpl[256];
  snprintf(tmpl, sizeof(tmpl), "/tmp/zv_gl_%s_XXXXXX", tag);
  char *d = mkdtemp(tmpl);
  if (!d) return "";
  s_dirs.push_back(d);
  return d;
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | ((uint32_t)b[o + 3] << 24);
}

int CountFiles(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

}  // namespace

// --- The aspect rule (no window needed) -----------------------------------

TEST(PresentRect, AspectCases) {
  struct Case {
    int w, h, D, C;
    bool ignore;
    int aspect, square;
    int x, y, rw, rh;
  } cases[] = {
      // 4:3 at 1280x720: J = 298.67, s = 3.214 -> 960 wide at x 160.
      {256, 224, 1280, 720, false, 0, 0, 160, 0, 960, 720},
      // 8:7 (square pixels): 256 * 3.214 = 823 wide.
      {256, 224, 1280, 720, false, 1, 0, 228, 0, 823, 720},
      // 1:1: J = 224, a square of 720.
      {256, 224, 1280, 720, false, 2, 0, 280, 0, 720, 720},
      // Stretch when the aspect is ignored and no square pixels are asked.
      {256, 224, 1280, 720, true, 0, 0, 0, 0, 1280, 720},
      // Square pixels keep 8:7 even when the aspect is ignored.
      {256, 224, 1280, 720, true, 0, 1, 228, 0, 823, 720},
      // Request 2 stretches over the whole output.
      {256, 224, 1280, 720, false, 0, 2, 0, 0, 1280, 720},
      // An out-of-range aspect setting means 4:3.
      {256, 224, 1280, 720, false, 7, 0, 160, 0, 960, 720},
      // Exact 8:7 fit at 2x.
      {256, 224, 512, 448, false, 1, 0, 0, 0, 512, 448},
      // One pixel more than the scaled frame: the width is filled instead of
      // leaving a one-pixel border.
      {256, 224, 513, 448, false, 1, 0, 0, 0, 513, 448},
      // Empty output or frame: the whole (at least 1x1) output.
      {256, 224, 0, 0, false, 0, 0, 0, 0, 1, 1},
      {0, 224, 640, 480, false, 0, 0, 0, 0, 640, 480},
  };
  for (const Case &c : cases) {
    int r[4];
    PresentComputeRect(c.w, c.h, c.D, c.C, c.ignore, c.aspect, c.square, r);
    EXPECT_EQ(r[0], c.x) << c.w << "x" << c.h << " in " << c.D << "x" << c.C << " aspect " << c.aspect;
    EXPECT_EQ(r[1], c.y) << c.D << "x" << c.C;
    EXPECT_EQ(r[2], c.rw) << c.D << "x" << c.C << " aspect " << c.aspect;
    EXPECT_EQ(r[3], c.rh) << c.D << "x" << c.C;
  }
}

// --- Context start-up ---------------------------------------------------

TEST(GlPresenter, DesktopContextShowsFrameUpright) {
  GlWindow win;
  OPEN_OR_SKIP(win, 512, 448, DefaultGlSettings(), false);
  EXPECT_FALSE(OpenGLRenderer_IsGles());
  OpenGLSettings s = DefaultGlSettings();
  s.display_aspect = 1;  // square pixels: the frame fills 512x448 exactly
  OpenGLRenderer_SetSettings(&s);
  win.Present(256, 224, [](int x, int y) { return Quadrants(x, y, 256, 224); });
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 0);
  EXPECT_TRUE(ColorNear(win.At(100, 100), {255, 0, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(400, 100), {0, 255, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(100, 350), {0, 0, 255}, 2));
  EXPECT_TRUE(ColorNear(win.At(400, 350), {255, 255, 255}, 2));
}

TEST(GlPresenter, EsRetryIsOfferedOnceAndDrawsTheSameColours) {
  RendererFuncs funcs{};
  OpenGLSettings s = DefaultGlSettings();
  OpenGLRenderer_SetSettings(&s);
  OpenGLRenderer_Create(&funcs);
  EXPECT_EQ(funcs.Init, &OpenGLRenderer_Init);
  EXPECT_EQ(funcs.EndDraw, &OpenGLRenderer_EndDraw);
  EXPECT_TRUE(OpenGLRenderer_FallbackToGles());
  EXPECT_FALSE(OpenGLRenderer_FallbackToGles());

  // With OpenGLES set there is no desktop attempt to fall back from.
  s.gles = true;
  OpenGLRenderer_SetSettings(&s);
  OpenGLRenderer_Create(&funcs);
  EXPECT_FALSE(OpenGLRenderer_FallbackToGles());

  GlWindow win;
  s.display_aspect = 1;
  OPEN_OR_SKIP(win, 512, 448, s, true);
  ASSERT_TRUE(OpenGLRenderer_IsGles());
  // The bytes go up as RGBA on ES; the swizzle must swap red and blue back.
  win.Present(256, 224, [](int x, int y) { return Quadrants(x, y, 256, 224); });
  EXPECT_TRUE(ColorNear(win.At(100, 100), {255, 0, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(400, 100), {0, 255, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(100, 350), {0, 0, 255}, 2));
}

// What start-up does when the desktop context cannot be made: Init fails
// with its message, the ES retry is taken once, and a new window gets an
// ES 3.0 context.
TEST(GlPresenter, FailedDesktopContextRetriesWithEs) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no display: " << SDL_GetError();
  OpenGLSettings s = DefaultGlSettings();
  s.display_aspect = 1;
  OpenGLRenderer_SetSettings(&s);
  RendererFuncs funcs{};
  OpenGLRenderer_Create(&funcs);
  // No driver offers a desktop 9.9 core context: stands in for a machine
  // without desktop OpenGL 3.3.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 9);
  SDL_Window *w1 = SDL_CreateWindow("gl retry", 256, 224, SDL_WINDOW_OPENGL);
  ASSERT_NE(w1, nullptr) << SDL_GetError();
  testing::internal::CaptureStderr();
  bool ok = funcs.Init(w1);
  bool retry = !ok && OpenGLRenderer_FallbackToGles();
  std::string err = testing::internal::GetCapturedStderr();
  SDL_DestroyWindow(w1);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("[gl] cannot create an OpenGL 3.3 context"), std::string::npos) << err;
  ASSERT_TRUE(retry);
  EXPECT_NE(err.find("[gl] desktop OpenGL unavailable; retrying with OpenGL ES 3.0"), std::string::npos);
  GlWindow win;
  win.window_ = SDL_CreateWindow("gl retry 2", 512, 448, SDL_WINDOW_OPENGL);
  ASSERT_NE(win.window_, nullptr);
  win.funcs_ = funcs;
  ASSERT_TRUE(funcs.Init(win.window_));
  OpenGLRenderer_SetSwapForBench(false);
  EXPECT_TRUE(OpenGLRenderer_IsGles());
  EXPECT_FALSE(OpenGLRenderer_FallbackToGles()) << "only one retry";
  win.Present(256, 224, [](int x, int y) { return Quadrants(x, y, 256, 224); });
  EXPECT_TRUE(ColorNear(win.At(100, 100), {255, 0, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(400, 350), {255, 255, 255}, 2));
}

TEST(GlPresenter, ReadsTheConfigurationWithoutOverride) {
  GlWindow win;
  OPEN_OR_SKIP(win, 640, 360, DefaultGlSettings(), false);
  OpenGLRenderer_SetSettings(nullptr);
  uint8_t saved_aspect = g_config.display_aspect, saved_ignore = g_config.ignore_aspect_ratio;
  g_config.display_aspect = 2;  // 1:1
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  int vp[4];
  OpenGLRenderer_LastViewport(vp);
  EXPECT_EQ(vp[2], 360);
  g_config.ignore_aspect_ratio = 1;
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  OpenGLRenderer_LastViewport(vp);
  EXPECT_EQ(vp[2], 640);
  // A square-pixel request from the host keeps 8:7 even so.
  static int s_square = 1;
  OpenGLHostLinks links{};
  links.square_pixels = &s_square;
  OpenGLRenderer_SetHostLinks(&links);
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  OpenGLRenderer_LastViewport(vp);
  EXPECT_EQ(vp[2], 411);
  OpenGLHostLinks none{};
  OpenGLRenderer_SetHostLinks(&none);
  g_config.display_aspect = saved_aspect;
  g_config.ignore_aspect_ratio = saved_ignore;
}

TEST(GlPresenter, ShaderSettingChangesAreTakenLive) {
  // The settings menu changes g_config while the game runs: a new Shader
  // is loaded at the next frame, an empty one goes back to plain.
  GlWindow win;
  OPEN_OR_SKIP(win, 320, 240, DefaultGlSettings(), false);
  OpenGLRenderer_SetSettings(nullptr);
  const char *saved = g_config.shader;
  g_config.shader = nullptr;
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  EXPECT_NE(OpenGLRenderer_LastProgram(), 3);
  static const std::string preset = std::string(ZORVANE_SOURCE_DIR) + "/assets/shaders/zv_mask/zv_mask.glslp";
  g_config.shader = preset.c_str();
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 3) << "the preset draws";
  g_config.shader = nullptr;
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  EXPECT_NE(OpenGLRenderer_LastProgram(), 3);
  g_config.shader = saved;
}

TEST(GlPresenter, LetterboxIsBlackAndFrameSizeChangesRedefineTheTexture) {
  GlWindow win;
  OPEN_OR_SKIP(win, 640, 360, DefaultGlSettings(), false);
  win.Present(256, 224, [](int, int) { return 0xFF808080u; });
  int vp[4];
  OpenGLRenderer_LastViewport(vp);
  EXPECT_EQ(vp[2], 480);  // 4:3 at 360 lines
  EXPECT_EQ(vp[0], 80);
  EXPECT_TRUE(ColorNear(win.At(40, 180), {0, 0, 0}, 0));
  EXPECT_TRUE(ColorNear(win.At(320, 180), {128, 128, 128}, 2));
  // A wider frame next: the texture follows the new size.
  win.Present(512, 224, [](int x, int) { return x < 256 ? 0xFFFF0000u : 0xFF0000FFu; });
  EXPECT_TRUE(ColorNear(win.At(200, 180), {255, 0, 0}, 2));
  EXPECT_TRUE(ColorNear(win.At(440, 180), {0, 0, 255}, 2));
}

// --- Filters --------------------------------------------------------------

class FilterChoice : public ::testing::TestWithParam<bool> {};

TEST_P(FilterChoice, FilterChoosesProgram) {
  GlWindow win;
  OPEN_OR_SKIP(win, 512, 448, DefaultGlSettings(), GetParam());
  ASSERT_EQ(OpenGLRenderer_IsGles(), GetParam());
  static int s_filter;
  OpenGLHostLinks links{};
  links.present_filter = [] { return s_filter; };
  OpenGLRenderer_SetHostLinks(&links);
  struct Case {
    int filter, frame_w, program;
  } cases[] = {
      {0, 256, 0}, {1, 256, 1}, {2, 256, 2},
      {2, 1024, 1},  // wider than 640: the smooth filter gives way to sharp
      {1, 1024, 1},
  };
  for (const Case &c : cases) {
    s_filter = c.filter;
    win.Present(c.frame_w, 224, [](int, int) { return 0xFF204060u; });
    EXPECT_EQ(OpenGLRenderer_LastProgram(), c.program) << "filter " << c.filter << " width " << c.frame_w;
    Rgb got = win.At(256, 224);
    EXPECT_TRUE(ColorNear(got, {0x20, 0x40, 0x60}, 2)) << "filter " << c.filter << " got " << got.r << "," << got.g << "," << got.b;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  OpenGLHostLinks none{};
  OpenGLRenderer_SetHostLinks(&none);
}
INSTANTIATE_TEST_SUITE_P(Profiles, FilterChoice, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Es30" : "Core33"; });

// The sharp filter keeps pixel centres crisp; the smooth one turns the
// staircase of a diagonal into a straight edge, which plain nearest
// sampling leaves as 8-pixel steps.
TEST(GlPresenter, SharpAndSmoothFiltersShapeEdges) {
  GlWindow win;
  OpenGLSettings s = DefaultGlSettings();
  s.display_aspect = 1;
  OPEN_OR_SKIP(win, 512, 448, s, false);
  static int s_filter;
  OpenGLHostLinks links{};
  links.present_filter = [] { return s_filter; };
  OpenGLRenderer_SetHostLinks(&links);
  // A 64x56 frame scaled by 8: white where x > y.
  auto diag = [](int x, int y) { return x > y ? 0xFFFFFFFFu : 0xFF000000u; };
  // In source pixel (k, k), which is black, the output point (8k+6, 8k+1)
  // lies above the true diagonal and (8k+1, 8k+6) below it.
  auto above = [&](int k) { return win.At(8 * k + 6, 8 * k + 1); };
  auto below = [&](int k) { return win.At(8 * k + 1, 8 * k + 6); };
  auto mids = [&]() {
    int n = 0;
    for (int y = 0; y < 448; y++)
      for (int x = 0; x < 448; x += 1) {
        int r = win.At(x, y).r;
        if (r > 20 && r < 235) n++;
      }
    return n;
  };
  for (int filter : {0, 1}) {
    s_filter = filter;
    win.Present(64, 56, diag);
    EXPECT_EQ(OpenGLRenderer_LastProgram(), filter);
    for (int k = 5; k < 50; k += 11) {
      EXPECT_TRUE(ColorNear(above(k), {0, 0, 0}, 0)) << "filter " << filter << " k " << k;
      EXPECT_TRUE(ColorNear(below(k), {0, 0, 0}, 0)) << "filter " << filter << " k " << k;
    }
  }
  EXPECT_EQ(mids(), 0) << "an integer scale with the sharp filter has no blended pixels";
  s_filter = 2;
  win.Present(64, 56, diag);
  EXPECT_EQ(OpenGLRenderer_LastProgram(), 2);
  for (int k = 5; k < 50; k += 11) {
    EXPECT_TRUE(ColorNear(above(k), {255, 255, 255}, 0)) << "smooth k " << k;
    EXPECT_TRUE(ColorNear(below(k), {0, 0, 0}, 0)) << "smooth k " << k;
  }
  int m = mids();
  EXPECT_GT(m, 200) << "the straight edge is anti-aliased";
  EXPECT_LT(m, 448 * 3) << "only along the edge";
  OpenGLHostLinks none{};
  OpenGLRenderer_SetHostLinks(&none);
}

// --- Screenshots ----------------------------------------------------------

TEST(GlPresenter, BmpScreenshotsNeverOverwriteEachOther) {
  GlWindow win;
  OpenGLSettings s = DefaultGlSettings();
  s.display_aspect = 1;
  OPEN_OR_SKIP(win, 256, 224, s, false);
  std::string dir = TempDir("shots");
  ASSERT_FALSE(dir.empty());
  OpenGLRenderer_SetScreenshotDir((dir + "/screenshots").c_str());

  // Two requests before one frame give one file.
  OpenGLRenderer_RequestScreenshot();
  OpenGLRenderer_RequestScreenshot();
  win.Present(256, 224, [](int x, int y) { return Quadrants(x, y, 256, 224); });
  EXPECT_EQ(CountFiles(dir + "/screenshots"), 1);
  EXPECT_TRUE(OpenGLRenderer_FlashActive());
  std::string first = OpenGLRenderer_LastScreenshotPath();

  // Three more frames in quick succession (within one second): each gets its
  // own file.
  for (int i = 0; i < 3; i++) {
    OpenGLRenderer_RequestScreenshot();
    win.Present(256, 224, [](int x, int y) { return Quadrants(x, y, 256, 224); });
  }
  EXPECT_EQ(CountFiles(dir + "/screenshots"), 4);
  EXPECT_NE(first, OpenGLRenderer_LastScreenshotPath());

  std::vector<uint8_t> bmp = ReadAll(first);
  ASSERT_EQ(bmp.size(), 54u + 256 * 224 * 4);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 18), 256u);
  EXPECT_EQ(Le32(bmp, 22), 224u);
  EXPECT_EQ(bmp[28], 32);
  // Rows run bottom-up in BGRA order: the first row is the bottom one, whose
  // left half is blue.
  const uint8_t *bottom_left = &bmp[54 + 4 * 10];
  EXPECT_EQ(bottom_left[0], 255);  // B
  EXPECT_EQ(bottom_left[2], 0);    // R
  const uint8_t *top_left = &bmp[54 + (size_t)223 * 256 * 4 + 4 * 10];
  EXPECT_EQ(top_left[2], 255);  // red at the top left
  EXPECT_EQ(top_left[0], 0);
}

static double s_fake_now;
static double FakeNow() { return s_fake_now; }

TEST(GlPresenter, FlashFadesOutAfterAShot) {
  GlWindow win;
  OPEN_OR_SKIP(win, 256, 224, DefaultGlSettings(), false);
  std::string dir = TempDir("flash");
  OpenGLRenderer_SetScreenshotDir(dir.c_str());
  s_fake_now = 100.0;
  OpenGLRenderer_SetClock(FakeNow);
  OpenGLRenderer_RequestScreenshot();
  win.Present(256, 224, [](int, int) { return 0xFF000000u; });
  ASSERT_TRUE(OpenGLRenderer_FlashActive());
  // 10 ms later the frame is overlaid with a white flash of about half
  // intensity over black.
  s_fake_now += 0.010;
  win.Present(256, 224, [](int, int) { return 0xFF000000u; });
  Rgb c = win.At(128, 112);
  EXPECT_GT(c.r, 60);
  EXPECT_LE(c.r, 130);
  // Past its 0.15 s the flash is gone.
  s_fake_now += 0.200;
  win.Present(256, 224, [](int, int) { return 0xFF000000u; });
  OpenGLRenderer_SetClock(nullptr);
  EXPECT_FALSE(OpenGLRenderer_FlashActive());
  EXPECT_TRUE(ColorNear(win.At(128, 112), {0, 0, 0}, 0));
}

class TriggerTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("ZORVANE_GL_SCREENSHOT_TRIGGER"); }
};

TEST_F(TriggerTest, TriggerFileNamesThePpmAndIsConsumed) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 48, DefaultGlSettings(), false);
  std::string dir = TempDir("trig");
  std::string trig = dir + "/trigger", out = dir + "/shot.ppm";
  setenv("ZORVANE_GL_SCREENSHOT_TRIGGER", trig.c_str(), 1);
  // No trigger file: nothing happens.
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_EQ(CountFiles(dir), 0);
  // A trailing line feed names the same path.
  { std::ofstream(trig) << out << "\n"; }
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_NE(access(trig.c_str(), F_OK), 0) << "trigger deleted";
  std::vector<uint8_t> ppm = ReadAll(out);
  const char hdr[] = "P6\n64 48\n255\n";
  ASSERT_GE(ppm.size(), sizeof(hdr) - 1 + 64 * 48 * 3);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + sizeof(hdr) - 1), hdr);
  // 4:3 of a 64x48 frame in 64x48: the whole window is green.
  size_t px = sizeof(hdr) - 1 + (24 * 64 + 32) * 3;
  EXPECT_EQ(ppm[px + 1], 255);
  EXPECT_EQ(ppm[px + 0], 0);
  // It can repeat.
  remove(out.c_str());
  { std::ofstream(trig) << out; }
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

TEST_F(TriggerTest, OneShotScreenshotWaitsForItsFrame) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 48, DefaultGlSettings(), false);
  std::string dir = TempDir("once");
  std::string out = dir + "/once.ppm";
  static int s_frame = 3;
  OpenGLHostLinks links{};
  links.frame_counter = &s_frame;
  OpenGLRenderer_SetHostLinks(&links);
  setenv("ZORVANE_GL_SCREENSHOT", out.c_str(), 1);
  setenv("ZORVANE_GL_SCREENSHOT_FRAME", "5", 1);
  OpenGLRenderer_ResetEnvScreenshot();
  win.Present(64, 48, [](int, int) { return 0xFF0000FFu; });
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "frame 3 is before frame 5";
  s_frame = 5;
  testing::internal::CaptureStderr();
  win.Present(64, 48, [](int, int) { return 0xFF0000FFu; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[gl] screenshot 64x48 -> " + out + " (frame 5)"), std::string::npos) << err;
  ASSERT_EQ(access(out.c_str(), F_OK), 0);
  remove(out.c_str());
  s_frame = 6;
  win.Present(64, 48, [](int, int) { return 0xFF0000FFu; });
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "only once per run";
  unsetenv("ZORVANE_GL_SCREENSHOT");
  unsetenv("ZORVANE_GL_SCREENSHOT_FRAME");
  OpenGLHostLinks none{};
  OpenGLRenderer_SetHostLinks(&none);
}

TEST_F(TriggerTest, OutputSymlinkIsNotFollowed) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 48, DefaultGlSettings(), false);
  std::string dir = TempDir("link");
  std::string trig = dir + "/trigger", victim = dir + "/victim.txt", link = dir + "/shot.ppm";
  { std::ofstream(victim) << "keep me"; }
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  setenv("ZORVANE_GL_SCREENSHOT_TRIGGER", trig.c_str(), 1);
  { std::ofstream(trig) << link; }
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  std::vector<uint8_t> v = ReadAll(victim);
  EXPECT_EQ(std::string(v.begin(), v.end()), "keep me");
}

TEST_F(TriggerTest, TriggerThatIsALinkOrForeignIsIgnored) {
  GlWindow win;
  OPEN_OR_SKIP(win, 64, 48, DefaultGlSettings(), false);
  std::string dir = TempDir("foreign");
  std::string trig = dir + "/trigger", real = dir + "/real_trigger", out = dir + "/shot.ppm";
  { std::ofstream(real) << out; }
  ASSERT_EQ(symlink(real.c_str(), trig.c_str()), 0);
  setenv("ZORVANE_GL_SCREENSHOT_TRIGGER", trig.c_str(), 1);
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "a symbolic-link trigger is not acted on";
  EXPECT_EQ(access(real.c_str(), F_OK), 0);

  // A hard link to another file of ours: acting would delete that name.
  remove(trig.c_str());
  ASSERT_EQ(link(real.c_str(), trig.c_str()), 0);
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "a hard-linked trigger is not acted on";
  EXPECT_EQ(access(trig.c_str(), F_OK), 0) << "and not deleted";

  // A trigger owned by another user (only root can make one here).
  remove(trig.c_str());
  { std::ofstream(trig) << out; }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the trigger file to another user";
  ASSERT_EQ(chown(trig.c_str(), 65534, 65534), 0);
  win.Present(64, 48, [](int, int) { return 0xFF00FF00u; });
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "a foreign trigger is not acted on";
  EXPECT_EQ(access(trig.c_str(), F_OK), 0) << "and not deleted";
}
