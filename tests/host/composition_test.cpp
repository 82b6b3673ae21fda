// Widescreen present (row copy and BMP frame dumps) and the SDL renderer's
// table: renderer list, choice, destination rectangle, hit test, scale.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "host/host_main.h"
#include "host/host_overlays.h"
#include "host/opengl.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "host/widescreen.h"
#include "runtime/common_rtl.h"
#include "test_util.h"

// Under the sanitizers: SDL's offscreen EGL driver is unloaded before the
// leak check runs and keeps allocations that can then no longer be traced to
// a library, so this program (which opens SDL renderers) skips that check.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// The target is five pixels wide and the source three, so row 1 starts at dst[5] and dst[3] and
// dst[4] are padding. The 0xDEADBEEF fill shows that a copy writes only the source's width and
// leaves the padding alone. A height of 0 must write nothing.
TEST(WidescreenPresent, CopiesRowsAtTheTargetPitch) {
  RtlWidescreenDumpReset();
  unsetenv("ZORVANE_FRAME_BMP");
  unsetenv("ZORVANE_FRAME_BMP_DIR");
  std::vector<uint32_t> src(3 * 2), dst(5 * 2, 0xDEADBEEF);
  for (size_t i = 0; i < src.size(); i++) src[i] = 0xFF000000u + (uint32_t)i;
  RtlWidescreenPresent(dst.data(), 5 * 4, src.data(), 3, 2);
  EXPECT_EQ(dst[0], 0xFF000000u);
  EXPECT_EQ(dst[2], 0xFF000002u);
  EXPECT_EQ(dst[3], 0xDEADBEEFu);
  EXPECT_EQ(dst[5], 0xFF000003u);
  EXPECT_EQ(dst[7], 0xFF000005u);
  std::vector<uint32_t> untouched(4, 7);
  RtlWidescreenPresent(untouched.data(), 8, src.data(), 2, 0);
  EXPECT_EQ(untouched[0], 7u);
}

// Presents a 4 x 2 frame under a chosen frame number and looks at which BMP files appear. The dump
// settings come from environment variables, which belong to the whole process, so TearDown removes
// each one and resets the dump state; otherwise a later test would go on writing files.
struct FrameDumpTest : ::testing::Test {
  TempDir dir;
  std::vector<uint32_t> px = std::vector<uint32_t>(4 * 2, 0x11223344);
  std::vector<uint32_t> dst = std::vector<uint32_t>(4 * 2);
  void TearDown() override {
    for (const char *v : {"ZORVANE_FRAME_BMP", "ZORVANE_FRAME_BMP_FRAME", "ZORVANE_FRAME_BMP_DIR",
                          "ZORVANE_FRAME_BMP_START", "ZORVANE_FRAME_BMP_END", "ZORVANE_FRAME_BMP_STEP"})
      unsetenv(v);
    RtlWidescreenDumpReset();
    snes_frame_counter = 0;
  }
  void Present(int frame) {
    snes_frame_counter = frame;
    // The pitch is in bytes: 4 pixels of 4 bytes make 16, so these rows have no padding.
    RtlWidescreenPresent(dst.data(), 16, px.data(), 4, 2);
  }
};

// Start 100 and step 60 make frames 100, 160, 220 and 280 due. Going from 99 straight to 250
// passes three of them, and each still gets its own file, named after the due frame and not after
// 250. Frame 279 is one short of the next.
TEST_F(FrameDumpTest, DirectorySeriesCatchesUpWhenTheCounterJumps) {
  setenv("ZORVANE_FRAME_BMP_DIR", dir.path.c_str(), 1);
  setenv("ZORVANE_FRAME_BMP_START", "100", 1);
  setenv("ZORVANE_FRAME_BMP_STEP", "60", 1);
  RtlWidescreenDumpReset();
  Present(99);
  EXPECT_FALSE(FileExists(dir / "frame_000100.bmp"));
  Present(250);
  EXPECT_TRUE(FileExists(dir / "frame_000100.bmp"));
  EXPECT_TRUE(FileExists(dir / "frame_000160.bmp"));
  EXPECT_TRUE(FileExists(dir / "frame_000220.bmp"));
  Present(279);
  EXPECT_FALSE(FileExists(dir / "frame_000280.bmp"));
  Present(280);
  EXPECT_TRUE(FileExists(dir / "frame_000280.bmp"));
  std::string bmp = ReadText(dir / "frame_000100.bmp");
  // A 14-byte file header and a 40-byte info header come before 4 x 2 pixels of 4 bytes: 54 + 32 =
  // 86 bytes.
  ASSERT_EQ(bmp.size(), 54u + 4 * 2 * 4);
  auto u32 = [&](size_t o) { return (uint32_t)(uint8_t)bmp[o] | (uint8_t)bmp[o + 1] << 8 | (uint8_t)bmp[o + 2] << 16 | (uint32_t)(uint8_t)bmp[o + 3] << 24; };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(2), 54u + 32);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 4u);
  // A negative height marks a BMP whose rows run from top to bottom, so the rows need no flipping.
  EXPECT_EQ((int32_t)u32(22), -2);
  // Two 16-bit fields read as one word: 1 plane in the low half, 32 bits per pixel in the high
  // half.
  EXPECT_EQ(u32(26), 1u | 32u << 16);
  EXPECT_EQ(u32(34), 32u);
  EXPECT_EQ(u32(54), 0x11223344u);  // blue, green, red, alpha bytes
}

// With only a path set, presents 60 and 120 write the file. With a frame number as well, the first
// present at or past it writes once: 5 is asked for, 4 is too early, 7 writes although 5 itself
// never came, and 8 writes nothing more.
TEST_F(FrameDumpTest, SingleFileEverySixtiethPresentOrOnceAtItsFrame) {
  std::string path = dir / "one.bmp";
  setenv("ZORVANE_FRAME_BMP", path.c_str(), 1);
  RtlWidescreenDumpReset();
  for (int i = 1; i < 60; i++) Present(i);
  EXPECT_FALSE(FileExists(path));
  Present(60);
  EXPECT_TRUE(FileExists(path));
  // Deleted so that finding the file again proves a new write.
  unlink(path.c_str());
  for (int i = 61; i < 120; i++) Present(i);
  EXPECT_FALSE(FileExists(path));
  Present(120);
  EXPECT_TRUE(FileExists(path));

  unlink(path.c_str());
  setenv("ZORVANE_FRAME_BMP_FRAME", "5", 1);
  RtlWidescreenDumpReset();
  Present(4);
  EXPECT_FALSE(FileExists(path));
  Present(7);
  EXPECT_TRUE(FileExists(path));
  unlink(path.c_str());
  Present(8);
  EXPECT_FALSE(FileExists(path));  // written once
}

// Runs the renderer on SDL's offscreen driver, and skips where video cannot start. GoogleTest
// calls TearDown after a skip too, and not every test opens a window, hence the null check on w.
// The renderer goes before its window, and both before SDL_Quit.
struct SdlRendererTest : ::testing::Test {
  SDL_Window *w = nullptr;
  void SetUp() override {
    // SDL picks its video driver inside SDL_Init, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    ConfigResetAll();
    memset(&g_config, 0, sizeof(g_config));
  }
  void TearDown() override {
    SdlRenderer_Destroy();
    if (w) SDL_DestroyWindow(w);
    g_window = nullptr;
    SDL_Quit();
    ConfigResetAll();
  }
  bool Open(int ww, int wh) {
    w = SDL_CreateWindow("t", ww, wh, 0);
    g_window = w;
    g_config.output_method = 1;  // SDL's software renderer: no GL needed
    return w && SdlRenderer_Init(w);
  }
  // Runs one whole begin and end pair, because the rectangle read back is that of the last frame
  // drawn. The pitch may be wider than the frame's own row.
  void Dest(int fw, int fh, int rect[4]) {
    uint8_t *px;
    int pitch;
    SdlRenderer_BeginDraw(fw, fh, &px, &pitch);
    ASSERT_NE(px, nullptr);
    EXPECT_GE(pitch, fw * 4);
    SdlRenderer_EndDraw();
    SdlRenderer_LastDest(rect);
  }
};

// Entry 0 is Auto and entry 1 OpenGL; SDL's own renderers follow from 2, without its two GL ones.
// A renderer name is looked at before output_method, and an unknown name falls back to entry 0
// with a message.
TEST_F(SdlRendererTest, RendererListAndChoice) {
  RendererEnumerate();
  ASSERT_GE(g_renderer_count, 2);
  ASSERT_LE(g_renderer_count, kMaxRenderers);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_label[1], "OpenGL");
  for (int i = 2; i < g_renderer_count; i++) {
    EXPECT_STRNE(g_renderer_id[i], "opengl");
    EXPECT_STRNE(g_renderer_id[i], "opengles2");
    EXPECT_EQ(g_renderer_label_ptr[i], g_renderer_label[i]);
  }
  strcpy(g_config.renderer, "metal");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[video] Renderer 'metal' is not available in this build; using Auto"),
            std::string::npos);
  // With the name empty, output_method decides: 2 selects entry 1.
  g_config.renderer[0] = 0;
  g_config.output_method = 2;
  EXPECT_EQ(RendererChoice(), 1);
  RendererApply(99);  // out of range: entry 0
  // OutputMethod says Auto: Renderer, which would outrank it, stays unset.
  EXPECT_STREQ(g_config.renderer, "");
  EXPECT_EQ(g_config.output_method, 0);
  RendererApply(1);
  EXPECT_EQ(g_config.output_method, 2);
}

// At 720 high, 4:3 is 960 wide with (1280 - 960) / 2 = 160 on the left. 8:7 is 822.9, rounded to
// 823, and its margin of 228.5 becomes 228. Square pixels give the same rectangle, since 256:224
// is 8:7.
TEST_F(SdlRendererTest, DestinationRectangles) {
  ASSERT_TRUE(Open(1280, 720));
  struct {
    const char *what;
    int aspect, ignore, square;
    int want[4];
  } cases[] = {
      {"4:3", 0, 0, 0, {160, 0, 960, 720}},
      {"8:7", 1, 0, 0, {228, 0, 823, 720}},
      {"1:1", 2, 0, 0, {280, 0, 720, 720}},
      {"ignore aspect stretches", 0, 1, 0, {0, 0, 1280, 720}},
      {"square pixels beat ignore aspect", 0, 1, 1, {228, 0, 823, 720}},
      {"stretch request", 0, 0, 2, {0, 0, 1280, 720}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_config.display_aspect = (uint8_t)c.aspect;
    g_config.ignore_aspect_ratio = (uint8_t)c.ignore;
    g_present_square_pixels = c.square;
    int r[4];
    Dest(256, 224, r);
    EXPECT_EQ(r[0], c.want[0]);
    EXPECT_EQ(r[1], c.want[1]);
    EXPECT_EQ(r[2], c.want[2]);
    EXPECT_EQ(r[3], c.want[3]);
  }
  // This global lies outside g_config, so the fixture's memset does not clear it for the next
  // test.
  g_present_square_pixels = 0;
  // A frame-size change recreates the texture.
  int r[4];
  Dest(320, 224, r);
  EXPECT_EQ(r[3], 720);
}

// 4:3 at 720 high is 960 wide, one short of the window; the picture is widened to 961 and leaves
// no stray column.
TEST_F(SdlRendererTest, OnePixelGapIsFilled) {
  ASSERT_TRUE(Open(961, 720));
  int r[4];
  Dest(256, 224, r);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[2], 961);
}

TEST_F(SdlRendererTest, HitTestEdgesAndCtrlDrag) {
  ASSERT_TRUE(Open(400, 300));
  struct {
    int x, y;
    SDL_HitTestResult want;
  } cases[] = {{5, 5, SDL_HITTEST_RESIZE_TOPLEFT},       {200, 5, SDL_HITTEST_RESIZE_TOP},
               {395, 5, SDL_HITTEST_RESIZE_TOPRIGHT},    {5, 150, SDL_HITTEST_RESIZE_LEFT},
               {390, 150, SDL_HITTEST_RESIZE_RIGHT},     {200, 150, SDL_HITTEST_NORMAL},
               {5, 295, SDL_HITTEST_RESIZE_BOTTOMLEFT},  {200, 280, SDL_HITTEST_RESIZE_BOTTOM},
               {399, 299, SDL_HITTEST_RESIZE_BOTTOMRIGHT}};
  SDL_SetModState(SDL_KMOD_NONE);
  for (auto &c : cases) {
    SDL_Point p = {c.x, c.y};
    EXPECT_EQ(HitTestCallback(w, &p, nullptr), c.want) << c.x << "," << c.y;
  }
  // The callback is not passed any key state, so Ctrl is set through SDL's modifier state. It
  // outranks the resize borders: even a corner point drags the window.
  SDL_SetModState(SDL_KMOD_RCTRL);
  SDL_Point corner = {2, 2};
  EXPECT_EQ(HitTestCallback(w, &corner, nullptr), SDL_HITTEST_DRAGGABLE);
  SDL_SetModState(SDL_KMOD_NONE);
}

// Scale 3 gives 960 x 720, which is 320 x 240 a step in 4:3, and not 256 x 224 times three (768 x
// 672). A step down from 1 stays at 1.
TEST_F(SdlRendererTest, WindowScaleSteps) {
  ASSERT_TRUE(Open(640, 480));
  g_snes_width = 256;
  g_snes_height = 224;
  g_current_window_scale = 2;
  ChangeWindowScale(1);
  EXPECT_EQ(g_current_window_scale, 3);
  // Window resizes can finish later than the call, so wait before reading the size.
  SDL_SyncWindow(w);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  EXPECT_EQ(ww, 960);
  EXPECT_EQ(wh, 720);
  g_current_window_scale = 1;
  ChangeWindowScale(-1);
  EXPECT_EQ(g_current_window_scale, 1);
}

}  // namespace

// The live companion panel beside the game: a tap on it reaches the game in
// the 512 x 448 units of the modal picture, wherever on the panel it lands.
namespace {

const uint32_t s_live_pixels[256 * 224] = {};
struct Tap {
  int x, y, down;
};
// The pointer hook has no context argument, so taps are collected in a global, cleared before each
// case.
std::vector<Tap> s_taps;

int FakeLive(const uint32_t **px, int *w, int *h) {
  *px = s_live_pixels;
  *w = 256;
  *h = 224;
  return 1;
}
void FakePointer(int x, int y, int down) { s_taps.push_back({x, y, down}); }

TEST_F(SdlRendererTest, LivePanelTapReachesTheGameInModalUnits) {
  ASSERT_TRUE(Open(1024, 448));
  GameHost game = {};
  game.companion_live = FakeLive;
  game.companion_pointer = FakePointer;
  const GameHost *old = g_game;
  g_game = &game;
  g_config.companion_layout = 1;  // beside the game
  int tw = 0, th = 0;
  ASSERT_EQ(HostOverlays_LiveLayout(256, 224, &tw, &th), 1);
  ASSERT_EQ(tw, 512);
  ASSERT_EQ(th, 224);
  // Where the presenter shows the 512 x 224 buffer in this window.
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_GetWindowSizeInPixels(w, &ow, &oh);
  int rect[4];
  PresentComputeRect(tw, th, ow, oh, false, 0, 1, rect);
  ASSERT_GT(rect[2], 0);
  // Maps a buffer position into the presented rectangle, which is in output pixels, then scales by
  // window size over output size, because mouse events carry window coordinates.
  auto window_point = [&](double bx, double by, float *wx, float *wy) {
    *wx = (float)((rect[0] + bx * rect[2] / tw) * ww / ow);
    *wy = (float)((rect[1] + by * rect[3] / th) * wh / oh);
  };
  struct {
    const char *what;
    double px, py;  // panel pixel, its centre
    int want_x, want_y;
  } cases[] = {{"top left", 0.5, 0.5, 0, 0},
               {"the page list's bottom row", 30.5, 186.5, 60, 372},
               {"bottom right", 255.5, 223.5, 510, 446}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    s_taps.clear();
    SDL_Event ev = {};
    ev.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    ev.button.which = 1;
    // The panel starts right after the 256-pixel game picture, hence the offset.
    window_point(256 + c.px, c.py, &ev.button.x, &ev.button.y);
    HostOverlays_MainEvent(&ev);
    ev.type = SDL_EVENT_MOUSE_BUTTON_UP;
    window_point(c.px, c.py, &ev.button.x, &ev.button.y);  // released over the game
    HostOverlays_MainEvent(&ev);
    ASSERT_EQ(s_taps.size(), 2u);
    EXPECT_EQ(s_taps[0].down, 1);
    EXPECT_EQ(s_taps[0].x, c.want_x);
    EXPECT_EQ(s_taps[0].y, c.want_y);
    // The release is still delivered, so the game learns that the press ended; -1, -1 says it
    // ended off the panel.
    EXPECT_EQ(s_taps[1].down, 0);
    EXPECT_EQ(s_taps[1].x, -1);
    EXPECT_EQ(s_taps[1].y, -1);
  }
  g_config.companion_layout = 0;
  EXPECT_EQ(HostOverlays_LiveLayout(256, 224, &tw, &th), 0);  // the panel is gone
  g_present_square_pixels = 0;
  // game is a local, so g_game must stop pointing at it before the test returns.
  g_game = old;
}

}  // namespace
