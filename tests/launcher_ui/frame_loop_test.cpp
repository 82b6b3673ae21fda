// The frame loop in this process on a real window (under the X display
// that tools/test.sh starts): smoke frames, the images it loads from the
// asset folder and frees at shutdown, and the quit flag. (Keyboard input
// is not used here: parallel tests share the display, and a window that
// loses the focus drops its held keys.)
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_skip.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_widgets.h"
#include "tests/support/test_support.h"

namespace {

class FrameLoop : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tools/test.sh starts Xvfb)";
    dir = test_temp_dir("frame_loop");
    ASSERT_EQ(system(("mkdir -p '" + dir + "/assets/img'").c_str()), 0);
    std::vector<uint8_t> px(8 * 4 * 4, 200);
    for (const char *name : {"boxart.tga", "pad.tga", "verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                             "verdict_none.tga", "memcard.tga"})
      stbi_write_tga((dir + "/assets/img/" + name).c_str(), 8, 4, 4, px.data());
    asset_set_base_for_tests(dir.c_str());
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    theme = launcher_theme_default();
    ASSERT_EQ(launcher_platform_open(&plat, "Frame loop test", 640, 480), 1);
  }
  void TearDown() override {
    if (dir.empty()) return;
    launcher_platform_close(&plat);
    asset_set_base_for_tests("");
    unsetenv("ZUZ_SMOKE_FRAMES");
    test_remove_tree(dir);
  }
  std::string dir;
  std::unique_ptr<LauncherModel> m;
  LauncherTheme theme;
  LauncherPlatform plat;
};

TEST_F(FrameLoop, SmokeFramesAndEveryTextureFreed) {
  setenv("ZUZ_SMOKE_FRAMES", "3", 1);
  EXPECT_EQ(launcher_backend_run(&plat, m.get(), &theme), 2);
  EXPECT_EQ(launcher_backend_frames_drawn(), 3);
  EXPECT_EQ(launcher_backend_images_loaded(), 7);
  // All of them are released now.
  for (const LauncherTexture *t : {&g_boxart, &g_pad, &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none,
                                   &g_memcard, &g_brand, &g_wordmark})
    EXPECT_EQ(t->id, 0u);
  EXPECT_EQ(g_th, nullptr);
}

TEST_F(FrameLoop, AnIdleLoopSleepsInItsEventWait) {
  setenv("ZUZ_SMOKE_FRAMES", "40", 1);
  EXPECT_EQ(launcher_backend_run(&plat, m.get(), &theme), 2);
  EXPECT_EQ(launcher_backend_frames_drawn(), 40);
  // Only the window's first events (shown, exposed, focus) end a wait early.
  EXPECT_GE(launcher_backend_idle_waits(), 30);
  EXPECT_LE(launcher_backend_idle_waits(), 40);
}

// The window is closed while "Skip the launcher on boot?" is open: the loop
// ends with quit, and the switch stays as it was.
TEST_F(FrameLoop, ClosingTheWindowDuringAModalQuits) {
  setenv("ZUZ_SMOKE_FRAMES", "400", 1);  // a backstop only
  launcher_model_request_skip_toggle(m.get());
  ASSERT_EQ(m->skip_confirm_open, 1);
  uint8_t skip_before = m->settings.skip_launcher;
  SDL_WindowID id = SDL_GetWindowID(plat.window);
  SDL_TimerID timer = SDL_AddTimer(
      150,
      [](void *user, SDL_TimerID, Uint32) -> Uint32 {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        e.window.windowID = *static_cast<SDL_WindowID *>(user);
        SDL_PushEvent(&e);
        return 0;
      },
      &id);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(launcher_backend_run(&plat, m.get(), &theme), 2);
  SDL_RemoveTimer(timer);
  EXPECT_EQ(plat.quit, 1);
  EXPECT_GT(launcher_backend_frames_drawn(), 1) << "the modal was drawn before the close";
  EXPECT_LT(launcher_backend_frames_drawn(), 400) << "the close request ended the loop";
  EXPECT_EQ(m->skip_confirm_open, 1);
  EXPECT_EQ(m->settings.skip_launcher, skip_before);
}

TEST_F(FrameLoop, QuitEventEndsTheLoopWithQuit) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&e);
  EXPECT_EQ(launcher_backend_run(&plat, m.get(), &theme), 2);
  EXPECT_EQ(plat.quit, 1);
  EXPECT_LE(launcher_backend_frames_drawn(), 1);
}

}  // namespace
