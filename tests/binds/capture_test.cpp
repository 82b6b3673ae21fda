// Binding capture as the frame loop feeds it: keys, hotkeys with
// modifiers, pad-hotkey chords, generic pad codes and per-player pad
// capture from a virtual gamepad, with config.ini and keybinds.ini read
// back by the host's readers.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "binds/nulvo_keybinds.h"
#include "host/pzt_config.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_capture.h"
#include "tests/launcher/launcher_scratch.h"

namespace {
SDL_Event key(SDL_Keycode k, SDL_Keymod mod = 0, bool repeat = false, bool down = true) {
  SDL_Event e = {};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.key = k;
  e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
  e.key.mod = mod;
  e.key.repeat = repeat;
  e.key.down = down;
  return e;
}
SDL_Event button(uint32_t which, int b, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
  e.gbutton.which = which;
  e.gbutton.button = (uint8_t)b;
  e.gbutton.down = down;
  return e;
}
// The value is narrowed to SDL's signed 16-bit axis range, so callers must stay within
// -32768..32767.
SDL_Event axis(uint32_t which, int a, int v) {
  SDL_Event e = {};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.which = which;
  e.gaxis.axis = (uint8_t)a;
  e.gaxis.value = (int16_t)v;
  return e;
}
}  // namespace

class Capture : public LauncherScratch {
 protected:
  // The base step comes first, because put_text and cfg() need the scratch folder. The variable is
  // removed so that a value from the developer's shell cannot change the results; PadHotkeyChords
  // sets it for itself.
  void SetUp() override {
    LauncherScratch::SetUp();
    // The ini reader keeps file contents between calls, so text from an earlier test could
    // otherwise be answered here.
    launcher_ini_forget_cache();
    unsetenv("ZUZ_PAD_HOTKEYS");
    put_text("config.ini", "# player's file\n[KeyMap]\nReset = Ctrl+R\n");
    LauncherProfile profile;
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &profile, nullptr);
    launcher_binds_load(m.get(), cfg().c_str(), nullptr);
    // The pad list is global and outlives a test. A count of zero keeps a pad found by an earlier
    // test out of this one.
    g_pad_count = 0;
  }
  // PadHotkeyChords leaves its environment variable set; it is removed here even when that test
  // stops early.
  void TearDown() override {
    unsetenv("ZUZ_PAD_HOTKEYS");
    g_pad_count = 0;
    LauncherScratch::TearDown();
  }
  // Returns 1 when the capture consumed the event and 0 when the event is left to the GUI. It is
  // tied to the SNES model m, so tests with a PlayStation model call launcher_capture_handle_event
  // themselves.
  int feed(const SDL_Event &e) { return launcher_capture_handle_event(m.get(), e); }
  // A PlayStation model loaded against config.ini and psx_keys.ini.
  std::unique_ptr<LauncherModel> psx_model() {
    LauncherProfile profile;
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "PLAYSTATION";
    auto psx = std::make_unique<LauncherModel>();
    launcher_model_init(psx.get(), nullptr, &profile, nullptr);
    launcher_binds_load(psx.get(), cfg().c_str(), (work + "/psx_keys.ini").c_str());
    return psx;
  }
  std::string cfg() { return work + "/config.ini"; }
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Capture, NothingIsTakenWithoutACapture) {
  EXPECT_EQ(feed(key(SDLK_ESCAPE)), 0);
  EXPECT_EQ(feed(key(SDLK_Q)), 0);
}

// Targets are launcher numbers, not the host's. In the two cases here the host index is the target
// minus 4: target 4 is read back as button 0 and target 11 as button 7.
TEST_F(Capture, KeyCaptureBindsEscapeCancelsBackspaceClears) {
  launcher_model_begin_capture(m.get(), 4);
  EXPECT_EQ(feed(key(SDLK_ESCAPE)), 1);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 0), SDL_SCANCODE_X);  // unchanged
  launcher_model_begin_capture(m.get(), 4);
  // Releasing Shift is consumed but neither binds nor ends the capture, which is why Q can still
  // be taken on the next line.
  EXPECT_EQ(feed(key(SDLK_LSHIFT, 0, false, false)), 1);  // key-ups stay away from the GUI too
  EXPECT_EQ(feed(key(SDLK_Q)), 1);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 0), SDL_SCANCODE_Q);
  EXPECT_NE(text_of(work + "/keybinds.ini").find("a       = Q\n"), std::string::npos);
  launcher_model_begin_capture(m.get(), 4);
  // Backspace stores scancode 0 instead of binding itself, and 0 is what the label shows as
  // "(unbound)".
  EXPECT_EQ(feed(key(SDLK_BACKSPACE)), 1);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 0), 0);
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 4), "(unbound)");
  // Player 2 through the config player.
  m->config_player = 1;
  // config_player counts from 0 while the keybinds calls count from 1, so config_player 1 is read
  // back as player 2.
  launcher_model_begin_capture(m.get(), 11);
  feed(key(SDLK_K));
  EXPECT_EQ(nulvo_keybinds_get_button(2, 7), SDL_SCANCODE_K);
}

TEST_F(Capture, HotkeyCaptureTakesModifiersAndWaitsForAKey) {
  launcher_model_begin_hk_capture(m.get(), 9);
  EXPECT_EQ(feed(key(SDLK_LCTRL, SDL_KMOD_LCTRL)), 1);  // a modifier alone binds nothing
  EXPECT_TRUE(m->hk_capture);
  // The event carries the left-hand modifier bits, but the file gets the side-neutral
  // "Ctrl+Shift+G", so the lookup below can use the combined SDL_KMOD_CTRL and SDL_KMOD_SHIFT
  // masks.
  EXPECT_EQ(feed(key(SDLK_G, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT)), 1);
  EXPECT_FALSE(m->hk_capture);
  // Comparing the whole file also proves that the player's comment and the Reset line stay
  // untouched and that the new key lands after the last line of its section.
  EXPECT_EQ(text_of(cfg()), "# player's file\n[KeyMap]\nReset = Ctrl+R\nDisplayPerf = Ctrl+Shift+G\n");
  // The host looks keys up in its own table, so the file has to be loaded again before the new
  // hotkey can be found.
  ConfigReloadKeyMap(cfg().c_str());
  EXPECT_NE(FindCmdForSdlKey(SDLK_G, SDL_KMOD_CTRL | SDL_KMOD_SHIFT), 0);
  launcher_model_begin_hk_capture(m.get(), 1);
  feed(key(SDLK_BACKSPACE));
  EXPECT_FALSE(m->hk_capture);
  // Clearing keeps the line with an empty value rather than deleting it.
  EXPECT_NE(text_of(cfg()).find("Reset = \n"), std::string::npos);
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 1), "(unbound)");
}

// One chord: the events to feed in order, and the text expected afterwards under Rewind in
// [GamepadMap].
struct ChordCase {
  const char *name;
  std::vector<SDL_Event> events;
  const char *stored;  // nullptr: nothing written
};

TEST_F(Capture, PadHotkeyChords) {
  setenv("ZUZ_PAD_HOTKEYS", "1", 1);
  // Axes 4 and 5 are the left and right triggers. 30000 counts as held, so X gives "L2+X"; at
  // 15000 the trigger does not count, X stands alone and a lone face button is refused. In the
  // last case Start goes down before L1, yet "L1+Start+DpadUp" is stored, so the text follows a
  // fixed order and not the order of the presses. That chord is complete once DpadUp is released,
  // with the other two still down.
  const ChordCase cases[] = {
      {"TriggerThenX", {axis(1, 4, 30000), button(1, 2, true), button(1, 2, false), axis(1, 4, 0)}, "L2+X"},
      {"TriggerNotYetPressed", {axis(1, 4, 15000), button(1, 2, true), button(1, 2, false)}, nullptr},
      {"LoneFaceButtonRefused", {button(1, 0, true), button(1, 0, false)}, nullptr},
      {"LoneTriggerAccepted", {axis(1, 5, 25000), axis(1, 5, 9000), axis(1, 5, 7000)}, "R2"},
      {"ShoulderAndStartOrdered", {button(1, 6, true), button(1, 9, true), button(1, 11, true), button(1, 11, false)},
       "L1+Start+DpadUp"},
  };
  for (const ChordCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a known text in place first. Without it a refused chord would find the value stored by
    // the case before it, and "nothing written" could not be told apart.
    launcher_ini_kv_write(cfg().c_str(), "GamepadMap", "Rewind", "unchanged");
    // Held inputs belong to the capture module and not to the model, so a button one case never
    // releases would join the chord of the next.
    launcher_capture_clear_held();
    launcher_model_begin_hk_capture(m.get(), 14);
    for (const SDL_Event &e : c.events) {
      // Read before the event is fed, because feeding may end the capture. The event that
      // completes a chord must still return 1, and the ones after it, such as a trigger returning
      // to rest, must return 0.
      bool capturing = m->hk_capture;
      EXPECT_EQ(feed(e), capturing ? 1 : 0);
    }
    char v[64];
    launcher_ini_kv_read(cfg().c_str(), "GamepadMap", "Rewind", v, sizeof(v));
    EXPECT_STREQ(v, c.stored ? c.stored : "unchanged");
    if (c.stored) EXPECT_FALSE(m->hk_capture);
    // The refused cases leave the capture listening, so it is ended here before the next case
    // begins its own.
    launcher_model_cancel_hk_capture(m.get());
  }
}

// Generic codes put buttons and axis directions into one integer. Button 2 becomes 3, one above
// its index. Both axis cases fit 100 + 2 * axis, plus 1 for the positive direction: axis 1 pushed
// negative gives 102, axis 0 pushed positive gives 101.
TEST_F(Capture, GenericPadCodes) {
  m->assist_feature = 1;
  m->assist_count = 4;
  struct {
    SDL_Event e;
    int code;
  } cases[] = {{button(3, 2, true), 3}, {axis(3, 1, -25000), 102}, {axis(3, 0, 21000), 101}};
  for (auto &c : cases) {
    launcher_model_begin_assist_capture(m.get(), 2, 1);
    EXPECT_EQ(feed(c.e), 1);
    EXPECT_EQ(m->settings.assist_pad[2], c.code);
    EXPECT_FALSE(m->capture_active);
  }
  launcher_model_begin_assist_capture(m.get(), 2, 1);
  feed(axis(3, 0, 12000));  // a small move is no input
  EXPECT_TRUE(m->capture_active);
  // Escape ends the pad capture that the small move left open.
  feed(key(SDLK_ESCAPE));
  // The last argument chooses the store: 0 captures a key into assist_key, 1 a pad input into
  // assist_pad.
  launcher_model_begin_assist_capture(m.get(), 1, 0);
  feed(key(SDLK_H));
  EXPECT_EQ(m->settings.assist_key[1], SDL_SCANCODE_H);
}

// Runs captures against a pad that SDL itself drives, so the queued events and the polled pad
// state agree. Both matter: press() and move() deliver events, while launcher_capture_frame finds
// held inputs without being handed any.
class VirtualPad : public Capture {
 protected:
  // Capture::SetUp must run first, since it zeroes g_pad_count and the poll below fills it. A
  // failed ASSERT here skips the test body but not TearDown, which is why TearDown checks joy and
  // id.
  void SetUp() override {
    Capture::SetUp();
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc d;
    // Clears the structure and fills in its version field, which SDL checks when the joystick is
    // attached.
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // Using the full gamepad counts lets the tests pass SDL_GAMEPAD_* values directly as raw
    // button and axis indices.
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = "Virtual Pad";
    id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    joy = SDL_OpenJoystick(id);
    ASSERT_NE(joy, nullptr);
    g_pad_count = launcher_input_poll(g_pads, kLauncherPadSlots, 0);
    // The tests take g_pads[0] to be the virtual pad, so exactly one pad may be found.
    ASSERT_EQ(g_pad_count, 1);
    // Attaching the pad queues events of its own; they are dropped so that the first press() feeds
    // only what it caused.
    drain();
  }
  // Releases in reverse order: the launcher's own pad state, then this handle, then the virtual
  // device, and SDL itself last.
  void TearDown() override {
    launcher_input_shutdown();
    if (joy) SDL_CloseJoystick(joy);
    if (id) SDL_DetachVirtualJoystick(id);
    SDL_Quit();
    Capture::TearDown();
  }
  void drain() {
    SDL_Event e;
    SDL_UpdateJoysticks();
    while (SDL_PollEvent(&e)) {
    }
  }
  // Presses or releases a button of the virtual pad and feeds the events
  // SDL makes of it.
  void press(int b, bool down) {
    // Setting the button only records its state; SDL_UpdateJoysticks turns the change into events,
    // which the loop then hands to the capture.
    SDL_SetJoystickVirtualButton(joy, b, down);
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) feed(e);
  }
  // Takes raw joystick values. A stick rests at 0, but a trigger rests at -32768, and a raw 0
  // would read as a trigger pulled halfway.
  void move(int a, int v) {
    SDL_SetJoystickVirtualAxis(joy, a, (int16_t)v);
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) feed(e);
  }
  SDL_JoystickID id = 0;
  SDL_Joystick *joy = nullptr;
};

TEST_F(VirtualPad, PadCaptureWritesControlsAndSaveProfileASkippedSection) {
  // Source 2 selects a pad for the player. The GUID is emptied so that the hydrate call has to
  // fill it, and the pad name, from the list of connected pads.
  m->settings.player_source[0] = 2;
  m->settings.pad_guid[0][0] = 0;
  launcher_binds_hydrate_snes_pad_names(m.get(), g_pads, g_pad_count);
  ASSERT_STREQ(m->settings.pad_guid[0], g_pads[0].guid);
  EXPECT_STREQ(m->pad_name[0], "Virtual Pad");
  // A held button when the capture starts is waited out.
  SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_NORTH, true);
  // The press is now visible in the pad state, but its event still waits in the queue. The capture
  // step sees the held button by polling; the queued event reaches feed() with the next press()
  // call and must not bind.
  SDL_UpdateJoysticks();
  launcher_model_begin_pad_capture(m.get(), 4);  // A
  launcher_capture_frame(m.get());
  EXPECT_TRUE(launcher_capture_waiting_for_release());
  press(SDL_GAMEPAD_BUTTON_NORTH, true);
  EXPECT_TRUE(m->capture_active);
  press(SDL_GAMEPAD_BUTTON_NORTH, false);
  // The wait ends in a capture step that finds the pad at rest, not in the release event, so a
  // step is needed before the next press can count.
  launcher_capture_frame(m.get());
  EXPECT_FALSE(launcher_capture_waiting_for_release());
  press(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);  // d-pad refused for a face button
  press(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
  EXPECT_TRUE(m->capture_active);
  press(SDL_GAMEPAD_BUTTON_GUIDE, true);
  press(SDL_GAMEPAD_BUTTON_GUIDE, false);
  EXPECT_FALSE(m->capture_active);
  // The whole list is written although one button changed. Target 4 takes the seventh place, which
  // matches kCmd_Controls + 6 in the host lookup below.
  EXPECT_NE(text_of(cfg()).find("\n\n[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, "
                                "Guide, A, Y, X, Lb, Rb\n"),
            std::string::npos)
      << text_of(cfg());
  // The d-pad targets take only their own direction.
  launcher_model_begin_pad_capture(m.get(), 0);
  launcher_capture_frame(m.get());
  press(SDL_GAMEPAD_BUTTON_SOUTH, true);
  press(SDL_GAMEPAD_BUTTON_SOUTH, false);
  press(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  press(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  EXPECT_TRUE(m->capture_active);
  press(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  press(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  EXPECT_FALSE(m->capture_active);
  launcher_binds_save_snes_gamepad(m.get(), 1);
  std::string t = text_of(cfg());
  std::string sec = std::string("[Controller.") + g_pads[0].guid + "]\n";
  EXPECT_NE(t.find(sec + "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Guide, A, Y, X, Lb, Rb\n"),
            std::string::npos)
      << t;
  // rfind with position 0 is a starts-with test: the player's own lines must still open the file.
  EXPECT_EQ(t.rfind("# player's file\n[KeyMap]\nReset = Ctrl+R\n", 0), 0u);
  // The host reads the map and skips the profile section.
  ParseConfigFile(cfg().c_str());
  EXPECT_EQ(FindCmdForGamepadButton(SDL_GAMEPAD_BUTTON_GUIDE, 0), kCmd_Controls + 6);
  EXPECT_NE(FindCmdForSdlKey(SDLK_R, SDL_KMOD_CTRL), 0);
}

// The SNES pad order holds buttons and the two triggers only: a stick
// pushed or drifting past the threshold keeps the capture listening.
TEST_F(VirtualPad, AStickPushKeepsASnesPadCaptureListening) {
  m->settings.player_source[0] = 2;
  launcher_binds_hydrate_snes_pad_names(m.get(), g_pads, g_pad_count);
  const std::string before = text_of(cfg());
  launcher_model_begin_pad_capture(m.get(), 4);  // A
  // The steps run while the pad rests, so the wait is over before the stick moves. Otherwise an
  // unchanged file could come from the wait and not from the refused stick.
  launcher_capture_frame(m.get());
  launcher_capture_frame(m.get());
  ASSERT_FALSE(launcher_capture_waiting_for_release());
  move(SDL_GAMEPAD_AXIS_LEFTX, 30000);
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(text_of(cfg()), before);
  // The stick is centred and Guide then binds, which proves the capture was still listening and
  // not stuck.
  move(SDL_GAMEPAD_AXIS_LEFTX, 0);
  press(SDL_GAMEPAD_BUTTON_GUIDE, true);
  press(SDL_GAMEPAD_BUTTON_GUIDE, false);
  EXPECT_FALSE(m->capture_active);
  EXPECT_NE(text_of(cfg()).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Guide,"),
            std::string::npos)
      << text_of(cfg());
}

// Captures begin while the GUI draws; the next frame's events come before
// the capture step of that frame. A trigger already pressed then is still
// waited out.
TEST_F(VirtualPad, InputBeforeTheFirstCaptureStepIsWaitedOut) {
  m->settings.player_source[0] = 2;
  launcher_binds_hydrate_snes_pad_names(m.get(), g_pads, g_pad_count);
  launcher_capture_frame(m.get());                // a frame without a capture
  launcher_model_begin_pad_capture(m.get(), 9);  // R
  move(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);    // events first
  EXPECT_TRUE(m->capture_active);
  launcher_capture_frame(m.get());
  EXPECT_TRUE(launcher_capture_waiting_for_release());
  move(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);  // the raw value of a trigger at rest
  launcher_capture_frame(m.get());
  EXPECT_FALSE(launcher_capture_waiting_for_release());
  // This time the pull binds at once, without waiting for the release as a hotkey chord does.
  move(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  EXPECT_FALSE(m->capture_active);
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 9), "R2");
  move(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);  // the raw value of a trigger at rest
}

// Nothing is fed to the PlayStation model here: the direction is picked up by
// launcher_capture_frame from the pad state alone. Right is ignored for the Left target, and the
// capture ends in the step that sees Left held.
TEST_F(VirtualPad, PlayStationDpadTargetsBindTheHeldDirection) {
  auto psx = psx_model();
  launcher_model_set_source(psx.get(), 0, 2, (int)id, "Virtual Pad", g_pads[0].guid);
  launcher_model_begin_pad_capture(psx.get(), 2);  // Left
  launcher_capture_frame(psx.get());                // the pad rests: no wait
  EXPECT_FALSE(launcher_capture_waiting_for_release());
  SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);  // not the expected one
  SDL_UpdateJoysticks();
  launcher_capture_frame(psx.get());
  EXPECT_TRUE(psx->capture_active);
  SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
  SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  SDL_UpdateJoysticks();
  launcher_capture_frame(psx.get());
  EXPECT_FALSE(psx->capture_active);
  std::string ini = text_of(work + "/input.ini");
  std::string guid = g_pads[0].guid;
  // input.ini names its section with the GUID in lower case. The cast to unsigned char keeps
  // tolower within its defined range.
  for (char &c : guid) c = (char)tolower((unsigned char)c);
  EXPECT_NE(ini.find("[mapping." + guid + "]"), std::string::npos) << ini;
  EXPECT_STREQ(launcher_binds_pad_label(psx.get(), 0, 2), "dpleft");
  SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
  SDL_UpdateJoysticks();
}

// The same click is fed twice: without the mouse feature it returns 0 and the capture goes on,
// with the feature it is consumed and stored by its button number as "Mouse3".
TEST_F(Capture, MouseButtonsBindWithTheMouseFeature) {
  auto psx = psx_model();
  SDL_Event click = {};
  click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  click.button.button = 3;
  launcher_model_begin_capture(psx.get(), 4);  // Cross
  EXPECT_EQ(launcher_capture_handle_event(psx.get(), click), 0);  // no mouse feature: the GUI's click
  EXPECT_TRUE(psx->capture_active);
  psx->mouse_feature = 1;
  EXPECT_EQ(launcher_capture_handle_event(psx.get(), click), 1);
  EXPECT_FALSE(psx->capture_active);
  EXPECT_STREQ(launcher_binds_key_label(psx.get(), 0, 4), "Mouse3");
  EXPECT_NE(text_of(work + "/psx_keys.ini").find("cross     = Mouse3\n"), std::string::npos);
}

// A console whose keys hold no mouse buttons (the SNES) leaves the click to
// the GUI and keeps listening.
TEST_F(Capture, AMouseClickOnAOneSlotConsoleBindsNothing) {
  m->mouse_feature = 1;
  const std::string before = text_of(work + "/keybinds.ini");
  SDL_Event click = {};
  click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  click.button.button = 1;
  launcher_model_begin_capture(m.get(), 4);
  EXPECT_EQ(feed(click), 0);
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(text_of(work + "/keybinds.ini"), before);
  // The same capture takes Q afterwards, so the click neither bound nor cancelled anything.
  EXPECT_EQ(feed(key(SDLK_Q)), 1);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 0), SDL_SCANCODE_Q);
}

// Consoles with two keys per button store the captured slot.
TEST_F(Capture, AnAlternateSlotCaptureStoresTheAlternate) {
  auto psx = psx_model();
  // Copied into a string, so the later comparison uses the earlier text even if the label call
  // reuses its buffer.
  std::string primary = launcher_binds_key_label(psx.get(), 0, 4);
  launcher_model_begin_capture_slot(psx.get(), 4, 1);  // Cross, second key
  EXPECT_EQ(launcher_capture_handle_event(psx.get(), key(SDLK_J)), 1);
  EXPECT_FALSE(psx->capture_active);
  EXPECT_STREQ(launcher_binds_alt_label(psx.get(), 0, 4), "J");
  EXPECT_EQ(launcher_binds_key_label(psx.get(), 0, 4), primary);
}

// A hotkey on a key the host cannot read back keeps the capture listening.
TEST_F(Capture, AHotkeyCaptureRefusesTheCommaKey) {
  const std::string before = text_of(cfg());
  launcher_model_begin_hk_capture(m.get(), 9);
  // The refused key still returns 1, which keeps it from acting on the GUI while the capture
  // listens. A comma separates keys in a config value, as in "F5, F6", so it cannot name a key
  // there.
  EXPECT_EQ(feed(key(SDLK_COMMA, SDL_KMOD_LCTRL)), 1);
  EXPECT_TRUE(m->hk_capture);
  EXPECT_EQ(text_of(cfg()), before);
  feed(key(SDLK_PERIOD));
  EXPECT_FALSE(m->hk_capture);
  EXPECT_NE(text_of(cfg()).find("DisplayPerf = .\n"), std::string::npos) << text_of(cfg());
}
