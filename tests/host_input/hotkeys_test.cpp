// Host commands reached through injected key events and the default and
// configured key maps.
#include "input_test_util.h"

#include "runtime/common_rtl_state.h"

namespace {

// What the program starts with, before any test replaces the table.
const HotkeyServices kStartServices = *Hotkeys_GetServices();

class Hotkeys : public ::testing::Test {
 protected:
  // Only the event queue is needed: the keys are pushed as events, so the tests use neither a
  // window nor a real keyboard.
  static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError(); }
  void SetUp() override {
    LoadConfig("");
    ResetHostState();
    // Set after LoadConfig, which would reset it. Screenshots are accepted with 2 and refused with
    // 0.
    g_config.output_method = 2;
  }
};

}  // namespace

TEST_F(Hotkeys, KeysSetAndClearJoypadBits) {
  struct Case {
    SDL_Keycode key;
    uint32_t bit;
  } cases[] = {
      {SDLK_UP, 0x10},    {SDLK_DOWN, 0x20}, {SDLK_LEFT, 0x40}, {SDLK_RIGHT, 0x80},
      {SDLK_RSHIFT, 0x4}, {SDLK_RETURN, 0x8}, {SDLK_X, 0x100},  {SDLK_Z, 0x1},
      {SDLK_S, 0x200},    {SDLK_A, 0x2},      {SDLK_C, 0x400},  {SDLK_V, 0x800},
  };
  for (const Case &c : cases) {
    InjectKey(c.key, SDL_KMOD_NONE, true);
    PumpEvents();
    EXPECT_EQ(g_input_state, c.bit) << SDL_GetKeyName(c.key);
    InjectKey(c.key, SDL_KMOD_NONE, false);
    PumpEvents();
    EXPECT_EQ(g_input_state, 0u) << SDL_GetKeyName(c.key);
  }
  // Two held at once.
  InjectKey(SDLK_X, SDL_KMOD_NONE, true);
  InjectKey(SDLK_UP, SDL_KMOD_NONE, true);
  PumpEvents();
  // Up 0x10 and X 0x100 are held together, and neither may replace the other.
  EXPECT_EQ(g_input_state, 0x110u);
  EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(Hotkeys, PlayerTwoKeysAreTwelveBitsHigher) {
  // The list runs up, down, left, right, select, start, A, B, X, Y, L, R. So 9, the seventh entry,
  // is A (0x100) and k, the second, is Down (0x20).
  LoadConfig("[KeyMap]\nControlsP2 = i, k, j, l, 7, 8, 9, 0, o, u, y, h\n");
  InjectKey(SDLK_9, SDL_KMOD_NONE, true);  // player 2 A
  InjectKey(SDLK_K, SDL_KMOD_NONE, true);  // player 2 Down
  PumpEvents();
  EXPECT_EQ(g_input_state, (0x100u | 0x20u) << 12);
  // Releasing one key clears only its own bit; Down stays held at 0x20 << 12.
  InjectKey(SDLK_9, SDL_KMOD_NONE, false);
  PumpEvents();
  EXPECT_EQ(g_input_state, 0x20u << 12);
}

TEST_F(Hotkeys, SlotsResetAndModalRequests) {
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    std::vector<std::string> calls;
  } cases[] = {
      {SDLK_F1, SDL_KMOD_NONE, {"load 0", "aftermath"}},
      {SDLK_F10, SDL_KMOD_NONE, {"load 9", "aftermath"}},
      {SDLK_F1, SDL_KMOD_LSHIFT, {"save 0"}},
      {SDLK_F10, SDL_KMOD_RSHIFT, {"save 9"}},
      {SDLK_R, SDL_KMOD_LCTRL, {"reset", "aftermath"}},
      {SDLK_R, SDL_KMOD_RCTRL, {"reset", "aftermath"}},  // either Ctrl
      {SDLK_F, SDL_KMOD_NONE, {"fps"}},
      {SDLK_KP_PLUS, SDL_KMOD_NONE, {"mixer 100", "osd volume 100"}},
      {SDLK_KP_MINUS, SDL_KMOD_NONE, {"mixer 95", "osd volume 95"}},
  };
  // F1 to F10 stand for slots 0 to 9. The order of the two volume rows matters: plus leaves the
  // volume at 100, and minus then takes it down one step of 5 to 95.
  for (const Case &c : cases) {
    g_log.calls.clear();
    Tap(c.key, c.mod);
    EXPECT_EQ(g_log.calls, c.calls) << SDL_GetKeyName(c.key) << " mod " << c.mod;
  }
  // Checked before F11, so that a flag raised by one of the commands above would show.
  EXPECT_FALSE(g_savestate_menu_hotkey);
  Tap(SDLK_F11);
  EXPECT_TRUE(g_savestate_menu_hotkey);
  Tap(SDLK_F12);
  EXPECT_TRUE(g_rewind_hotkey);
  Tap(SDLK_ESCAPE);
  EXPECT_TRUE(g_settings_menu_hotkey);
  Tap(SDLK_I);
  EXPECT_TRUE(g_companion_hotkey);
  EXPECT_EQ(g_input_state, 0u);
}

TEST_F(Hotkeys, TurboFollowsTheKeyAndPauseToggles) {
  InjectKey(SDLK_TAB, SDL_KMOD_NONE, true);
  PumpEvents();
  EXPECT_TRUE(g_turbo);
  InjectKey(SDLK_TAB, SDL_KMOD_NONE, false);
  PumpEvents();
  EXPECT_FALSE(g_turbo);
  Tap(SDLK_P);
  EXPECT_TRUE(g_paused);
  // Both commands work on the same flag, so one can undo the other.
  Tap(SDLK_P, SDL_KMOD_LSHIFT);  // Pause; p alone is PauseDimmed
  EXPECT_FALSE(g_paused);
  Tap(SDLK_P);
  EXPECT_TRUE(g_paused);
  // A release does nothing for press-only commands.
  InjectKey(SDLK_P, SDL_KMOD_NONE, false);
  // No press came before these releases. A second toggle would clear g_paused, and a load would
  // appear in the log.
  InjectKey(SDLK_F1, SDL_KMOD_NONE, false);
  PumpEvents();
  EXPECT_TRUE(g_paused);
  EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(Hotkeys, VolumeClampsAndAlwaysMarksTheChange) {
  g_config.volume = 100;
  Tap(SDLK_KP_PLUS);
  EXPECT_EQ(g_config.volume, 100);
  // The flag is raised although the value was already at its limit.
  EXPECT_TRUE(g_volume_changed);
  // 25 steps of 5 are 125, more than the whole range, so the value must stop at 0 and not go
  // negative.
  for (int i = 0; i < 25; i++) HandleCommand(kHk_VolumeDown, true);
  EXPECT_EQ(g_config.volume, 0);
  g_config.volume = 3;
  HandleCommand(kHk_VolumeUp, true);
  // 3 + 5 = 8: the step is added as it is, without rounding to a multiple of 5.
  EXPECT_EQ(g_config.volume, 8);
  EXPECT_EQ(g_log.calls.back(), "osd volume 8");
}

TEST_F(Hotkeys, ScreenshotIsThrottledAndNeedsOpenGL) {
  g_log.now = 10.0;
  HandleCommand(kHk_Screenshot, true);
  g_log.now = 10.3;
  HandleCommand(kHk_Screenshot, true);  // within half a second: ignored
  // Only 0.3 seconds after the ignored request but 0.6 after the accepted one. It goes through, so
  // an ignored request does not restart the wait.
  g_log.now = 10.6;
  HandleCommand(kHk_Screenshot, true);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"screenshot", "screenshot"}));
  g_config.output_method = 0;
  // Far beyond the throttle interval, so only the output method can be the reason for the refusal.
  g_log.now = 20.0;
  testing::internal::CaptureStderr();
  HandleCommand(kHk_Screenshot, true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_log.calls.size(), 2u);
  EXPECT_NE(err.find("Screenshots require the OpenGL presenter: set OutputMethod = OpenGL"), std::string::npos);
}

TEST_F(Hotkeys, RendererWidescreenWindowAndFullscreen) {
  testing::internal::CaptureStdout();
  // The recorded renderer bit starts at 1, so the first flip reports 0.
  Tap(SDLK_R);  // ToggleRenderer: bit 1 -> 0
  g_log.extra = 1;
  Tap(SDLK_R);  // 0 -> 1, with widescreen extra width
  Tap(SDLK_W, SDL_KMOD_LALT);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("New renderer = 0\nNew renderer = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Widescreen is a per-title presentation setting; see the launcher's Mods page."), std::string::npos);
  // Set by hand so that the next flip yields 0. With extra still 1, new_renderer must be 1 all the
  // same.
  g_log.renderer_bit = 1;
  HandleCommand(kHk_ToggleRenderer, true);  // bit 0, but extra width keeps the new renderer on
  EXPECT_EQ(g_config.new_renderer, 1);
  // The bit is 0 at this point. Without extra width the setting follows it again: the next two
  // flips give 1 and then 0.
  g_log.extra = 0;
  HandleCommand(kHk_ToggleRenderer, true);
  EXPECT_EQ(g_config.new_renderer, 1);
  HandleCommand(kHk_ToggleRenderer, true);
  EXPECT_EQ(g_config.new_renderer, 0);

  HandleCommand(kHk_WindowBigger, true);
  HandleCommand(kHk_WindowSmaller, true);
  // A release must not resize, so the exact log below holds two calls, not three.
  HandleCommand(kHk_WindowSmaller, false);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"scale 1", "scale -1"}));

  // With a null window the fullscreen and cursor state can be toggled without a real window.
  Hotkeys_SetWindow(nullptr, false);
  bool cursor = Hotkeys_CursorShown();
  Tap(SDLK_RETURN, SDL_KMOD_LALT);
  EXPECT_TRUE(Hotkeys_IsFullscreen());
  EXPECT_NE(Hotkeys_CursorShown(), cursor);
  EXPECT_EQ(g_input_state, 0u) << "Alt+Return is not the Start key";
  Tap(SDLK_RETURN, SDL_KMOD_RALT);
  EXPECT_FALSE(Hotkeys_IsFullscreen());
  EXPECT_EQ(Hotkeys_CursorShown(), cursor);
}

TEST_F(Hotkeys, UnboundKeysAndCommandZeroDoNothing) {
  Tap(SDLK_Q);
  // F1 is bound plain and with Shift. Ctrl+F1 matches neither, so an extra modifier is not
  // ignored.
  Tap(SDLK_F1, SDL_KMOD_LCTRL);
  HandleCommand(0, true);
  EXPECT_TRUE(g_log.calls.empty());
  EXPECT_EQ(g_input_state, 0u);
  EXPECT_FALSE(g_paused);
}

TEST_F(Hotkeys, HeldKeysActOnceButJoypadKeysStayHeld) {
  // Auto-repeat of a held key: commands act on the press only, a joypad
  // key keeps its bit while repeats arrive.
  struct {
    SDL_Keycode key;
    SDL_Keymod mod;
    const char *call;
  } commands[] = {
      {SDLK_R, SDL_KMOD_LCTRL, "reset"}, {SDLK_F1, SDL_KMOD_LSHIFT, "save 0"}, {SDLK_F1, SDL_KMOD_NONE, "load 0"}};
  for (auto &c : commands) {
    SCOPED_TRACE(c.call);
    g_log.calls.clear();
    InjectKey(c.key, c.mod, true);
    for (int i = 0; i < 20; i++) InjectKey(c.key, c.mod, true, /*repeat=*/true);
    InjectKey(c.key, c.mod, false);
    PumpEvents();
    int count = 0;
    // Counts only the named call, because a load and a reset also log an aftermath entry.
    for (auto &call : g_log.calls) count += call == c.call;
    EXPECT_EQ(count, 1);
  }
  int bit_before = g_log.renderer_bit;
  InjectKey(SDLK_R, SDL_KMOD_NONE, true);
  // One press and 23 repeats make 24 events. The count is even on purpose: if every event toggled,
  // the bit would end where it began and the check below would fail.
  for (int i = 0; i < 23; i++) InjectKey(SDLK_R, SDL_KMOD_NONE, true, true);
  InjectKey(SDLK_R, SDL_KMOD_NONE, false);
  PumpEvents();
  EXPECT_NE(g_log.renderer_bit, bit_before) << "toggled exactly once";
  InjectKey(SDLK_X, SDL_KMOD_NONE, true);
  InjectKey(SDLK_X, SDL_KMOD_NONE, true, true);
  PumpEvents();
  EXPECT_EQ(g_input_state, 0x100u);
  InjectKey(SDLK_X, SDL_KMOD_NONE, false);
  PumpEvents();
  EXPECT_EQ(g_input_state, 0u);
}

TEST(HotkeyDefaults, SaveStatesGoToTheRuntime) {
  // kStartServices was copied before ResetHostState put the recording table in place, so these are
  // the program's own defaults.
  EXPECT_EQ(kStartServices.save_load, &RtlSaveLoad);
  EXPECT_NE(kStartServices.reset, nullptr);
  EXPECT_EQ(kStartServices.change_window_scale, nullptr) << "installed by start-up";
}
