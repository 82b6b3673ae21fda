// The launcher window's sizes and scales, images with the colour key, and
// the launcher's gamepad poll over SDL's virtual joysticks.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <vector>

#include "launcher/launcher_platform.h"
#include "tests/support/test_support.h"

namespace {

// The expected sizes follow from the bounds: both reduced heights are the bound minus 64, and the
// width keeps the 1100:880 ratio (1.25) until a floor takes over.
TEST(WindowFit, ForcedBoundsGiveTheFlooredFirstSize) {
  int w, h;
  // 700 - 64 gives 636. The ratio would ask for 636 * 1.25 = 795, so the expected 820 is the width
  // floor and the ratio is not kept.
  launcher_platform_first_size(1100, 880, 1000, 700, &w, &h);
  EXPECT_EQ(w, 820);
  EXPECT_EQ(h, 636);
  launcher_platform_first_size(1100, 880, 1920, 1080, &w, &h);  // fits
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  // 600 - 64 gives 536 and 536 * 1.25 gives 670: without the floor the ratio holds.
  launcher_platform_first_size(1100, 880, 800, 600, &w, &h);  // no floors below 820 available
  EXPECT_EQ(w, 670);
  EXPECT_EQ(h, 536);
  // Bounds this narrow leave no usable width, so the requested 1100 comes back.
  launcher_platform_first_size(1100, 880, 60, 600, &w, &h);  // nothing available
  EXPECT_EQ(w, 1100);
}

struct ScaleCase {
  const char *name;
  // Null removes the variable, which is a different case from a value such as "0" or "abc" that is
  // set and then ignored.
  const char *force;
  float display;
  float ui_scale;
};

class ForcedScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(ForcedScale, Metrics) {
  const ScaleCase &c = GetParam();
  // The environment belongs to the whole process, so both branches set a known state; a value
  // inherited from the shell would otherwise change the unforced cases.
  if (c.force) setenv("ZUZ_FORCE_SCALE", c.force, 1);
  else unsetenv("ZUZ_FORCE_SCALE");
  LauncherPlatform p{};
  launcher_platform_compute_metrics(&p, 1100, 880, 1100, 880, c.display);
  // Removed before the checks, so a later test does not start with this override.
  unsetenv("ZUZ_FORCE_SCALE");
  EXPECT_FLOAT_EQ(p.ui_scale, c.ui_scale);
  if (c.ui_scale > 1) {
    // One drawable pixel per window unit: the layout shrinks by the scale.
    EXPECT_EQ(p.width, (int)(1100 / c.ui_scale));
    // The width is truncated first, so the ratio is not exactly the scale: at 1.5, 1100 / 1.5
    // becomes 733 and the ratio is 1100 / 733, about 1.5007.
    EXPECT_FLOAT_EQ(p.pixel_ratio, 1100.0f / (int)(1100 / c.ui_scale));
  } else {
    EXPECT_EQ(p.width, 1100);
    EXPECT_FLOAT_EQ(p.pixel_ratio, 1);
  }
}

// Ignored values fall back to the display scale. "OneIgnored" passes a display scale of 1.5 so
// that ignoring "1" can be told from obeying it. A display scale of 0 gives 1. The names become
// test names, so they must be plain letters, digits or underscores and unique.
INSTANTIATE_TEST_SUITE_P(
    Platform, ForcedScale,
    testing::Values(ScaleCase{"Unset", nullptr, 1, 1}, ScaleCase{"TwoOnScaleOne", "2", 1, 2},
                    ScaleCase{"FiveIgnored", "5", 1, 1}, ScaleCase{"OneIgnored", "1", 1.5f, 1.5f},
                    ScaleCase{"ZeroIgnored", "0", 1, 1}, ScaleCase{"TextIgnored", "abc", 1, 1},
                    ScaleCase{"NoDisplayScale", nullptr, 0, 1}, ScaleCase{"Four", "4", 1, 4}),
    [](const testing::TestParamInfo<ScaleCase> &i) { return std::string(i.param.name); });

TEST(WindowFit, SeparateBackingKeepsTheWindowSize) {
  unsetenv("ZUZ_FORCE_SCALE");
  LauncherPlatform p{};
  // The drawable is already twice the window, unlike in ForcedScale where both are 1100. The
  // layout therefore stays at 1100 instead of shrinking to 1100 / 2 = 550.
  launcher_platform_compute_metrics(&p, 1100, 880, 2200, 1760, 2);
  EXPECT_EQ(p.width, 1100);
  EXPECT_FLOAT_EQ(p.pixel_ratio, 1);
  EXPECT_EQ(p.pixel_width, 2200);
}

TEST(Images, ColourKeyToleranceZeroClearsExactMatchesOnly) {
  // Four RGBA pixels. No key colour is passed in; the pixels expected to clear share the first
  // one's 10, 20, 30. The third is off by 1 in red and the fourth by 2 in blue.
  std::vector<uint8_t> px = {10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 30, 255, 10, 20, 28, 255};
  // Copied before the first call because the key is applied in place.
  std::vector<uint8_t> copy = px;
  launcher_image_colorkey(px.data(), 4, 1, 0);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 0);
  EXPECT_EQ(px[11], 255);
  EXPECT_EQ(px[15], 255);
  launcher_image_colorkey(copy.data(), 4, 1, -5);  // negative counts as 0
  EXPECT_EQ(copy[11], 255);
  // Differences of 1 and 2 both clear, so the tolerance is inclusive.
  launcher_image_colorkey(copy.data(), 4, 1, 2);
  EXPECT_EQ(copy[11], 0);
  EXPECT_EQ(copy[15], 0);
}

class TgaFiles : public testing::Test {
 protected:
  void SetUp() override { dir = test_temp_dir("tga"); }
  void TearDown() override { test_remove_tree(dir); }
  // Byte i holds i * 17 modulo 256, which lets a test work out any channel from its position.
  std::string write(const char *name, int comp) {
    std::vector<uint8_t> px(4 * 2 * comp);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 17);
    std::string path = dir + "/" + name;
    stbi_write_tga(path.c_str(), 4, 2, comp, px.data());
    return path;
  }
  std::string dir;
};

TEST_F(TgaFiles, BothDepthsDecodeToRgba) {
  for (int comp : {3, 4}) {
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba(write(comp == 3 ? "a24.tga" : "a32.tga", comp).c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // A 24-bit file has no alpha, so 255 is filled in; a 32-bit file keeps its own byte 3, which
    // is 51.
    EXPECT_EQ(px[3], comp == 3 ? 255 : 3 * 17);
    // This is the second pixel's red: source byte 3 in the 24-bit file, byte 4 in the 32-bit one.
    EXPECT_EQ(px[4], comp == 3 ? 3 * 17 : 4 * 17);
    launcher_image_free(px);
  }
  // Starting at 1 makes the zero below prove that a failed load writes the size.
  int w = 1, h = 1;
  EXPECT_EQ(launcher_image_load_rgba((dir + "/none.tga").c_str(), &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
}

bool have_display() { return getenv("DISPLAY") && *getenv("DISPLAY"); }

TEST_F(TgaFiles, WindowTexturesAndClose) {
  if (!have_display()) GTEST_SKIP() << "needs an X display (tools/test.sh starts Xvfb)";
  setenv("ZUZ_FORCE_USABLE_BOUNDS", "1000x700", 1);
  LauncherPlatform p;
  ASSERT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 1);
  unsetenv("ZUZ_FORCE_USABLE_BOUNDS");
  EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Launcher");
  EXPECT_EQ(p.width, 820);
  EXPECT_EQ(p.height, 636);
  LauncherTexture t = launcher_texture_load_colorkey(write("k.tga", 3).c_str(), 0);
  EXPECT_NE(t.id, 0u);
  EXPECT_EQ(t.width, 4);
  LauncherTexture none = launcher_texture_load((dir + "/missing.tga").c_str());
  EXPECT_EQ(none.id, 0u);
  launcher_texture_free(&t);
  EXPECT_EQ(t.id, 0u);
  launcher_platform_set_icon(&p, (dir + "/missing.png").c_str());  // nothing happens
  launcher_platform_close(&p);
  EXPECT_EQ(p.window, nullptr);
}

class Pads : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)); }
  // Order matters: the launcher's pads and the test's own handles close first, then the devices
  // are detached, and SDL_Quit comes last because the other calls need SDL running.
  void TearDown() override {
    launcher_input_shutdown();
    for (SDL_Joystick *j : opened) SDL_CloseJoystick(j);
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
    SDL_Quit();
  }
  SDL_JoystickID attach(const char *name) {
    SDL_VirtualJoystickDesc d;
    // This clears the descriptor and stores its version, so it must come before the fields are
    // filled in.
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // With the full axis and button counts, the SDL_GAMEPAD_* values can be used directly as
    // virtual axis and button indexes.
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = name;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    EXPECT_NE(id, 0u) << SDL_GetError();
    ids.push_back(id);
    return id;
  }
  std::vector<SDL_JoystickID> ids;
  std::vector<SDL_Joystick *> opened;
};

TEST_F(Pads, NinthPadIsNotListedOrOpened) {
  for (int i = 0; i < 9; i++) attach("Virtual Pad");
  LauncherGamepadState st[8];
  EXPECT_EQ(launcher_input_poll(st, 8, 0), 8);
  EXPECT_EQ(launcher_input_open_count(), 8);
  EXPECT_EQ(st[0].joystick_id, ids[0]);
  EXPECT_STREQ(st[0].name, "Virtual Pad");
  EXPECT_NE(st[0].guid[0], 0);
  EXPECT_EQ(st[7].joystick_id, ids[7]);
  // Capacity is clamped to 1..8.
  LauncherGamepadState one[1];
  // A capacity of 0 is raised to 1, so the call still fills one entry and the array must have room
  // for it.
  EXPECT_EQ(launcher_input_poll(one, 0, 0), 1);
}

TEST_F(Pads, UnpluggedPadClosesOnTheNextPoll) {
  SDL_JoystickID a = attach("A"), b = attach("B");
  LauncherGamepadState st[8];
  ASSERT_EQ(launcher_input_poll(st, 8, 0), 2);
  EXPECT_EQ(launcher_input_open_count(), 2);
  SDL_DetachVirtualJoystick(b);
  // b was attached last, so this drops its id and TearDown does not detach it a second time.
  ids.pop_back();
  EXPECT_EQ(launcher_input_poll(st, 8, 0), 1);
  EXPECT_EQ(launcher_input_open_count(), 1);
  EXPECT_EQ(st[0].joystick_id, a);
  EXPECT_EQ(launcher_input_gamepad_at_rest(b), 1);  // not open
  EXPECT_EQ(launcher_input_gamepad_button_mask(b), 0u);
}

TEST_F(Pads, AtRestThresholdsAndButtonMask) {
  SDL_JoystickID a = attach("A");
  LauncherGamepadState st[8];
  ASSERT_EQ(launcher_input_poll(st, 8, 0), 1);
  // The virtual setters need a joystick handle, so the test opens its own; TearDown closes it
  // through `opened`.
  SDL_Joystick *j = SDL_OpenJoystick(a);
  ASSERT_NE(j, nullptr);
  opened.push_back(j);
  EXPECT_EQ(launcher_input_gamepad_at_rest(a), 1);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 7999);
  // Virtual values reach the joystick state on the next update, so each change needs this call
  // before it is read.
  SDL_UpdateJoysticks();
  EXPECT_EQ(launcher_input_gamepad_at_rest(a), 1);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 8000);
  SDL_UpdateJoysticks();
  EXPECT_EQ(launcher_input_gamepad_at_rest(a), 0);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, -8000);
  SDL_UpdateJoysticks();
  EXPECT_EQ(launcher_input_gamepad_at_rest(a), 0);
  // The stick is centred again so that the button alone explains the next result.
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 0);
  SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_START, true);
  SDL_UpdateJoysticks();
  EXPECT_EQ(launcher_input_gamepad_at_rest(a), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(a), 1u << SDL_GAMEPAD_BUTTON_START);
}

}  // namespace
