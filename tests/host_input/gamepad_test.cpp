// Gamepads through SDL's virtual joystick: assignment, buttons, the stick
// d-pad with its dead zone, triggers, pad hotkey chords and hot-plug.
#include "input_test_util.h"

namespace {

// One virtual device, driven through its own joystick handle.
class VirtualPad {
 public:
  // Six axes and fifteen buttons cover SDL's standard gamepad layout, so tests can pass
  // SDL_GAMEPAD_BUTTON_* and SDL_GAMEPAD_AXIS_* values straight through as joystick indices. If
  // attaching fails, the id is 0, js_ stays null and ok() reports it.
  explicit VirtualPad(bool gamepad, const char *name = "zv test pad") {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = name;
    id_ = SDL_AttachVirtualJoystick(&desc);
    if (id_) js_ = SDL_OpenJoystick(id_);
  }
  ~VirtualPad() { Detach(); }
  // Closes the handle before removing the device. Both members are cleared, so the destructor does
  // nothing more after an explicit call. The slot in g_gamepad is only freed once the removal
  // event is dispatched, so callers pump afterwards.
  void Detach() {
    if (js_) SDL_CloseJoystick(js_);
    if (id_) SDL_DetachVirtualJoystick(id_);
    js_ = nullptr;
    id_ = 0;
  }
  bool ok() const { return js_ != nullptr; }
  SDL_JoystickID id() const { return id_; }
  // Setting the virtual state queues nothing by itself. The pump makes SDL notice the change and
  // dispatches the event, so a test can check the globals on its next line.
  void Button(int b, bool down) {
    SDL_SetJoystickVirtualButton(js_, b, down);
    PumpEvents();
  }
  void Axis(int a, int v) {
    SDL_SetJoystickVirtualAxis(js_, a, (Sint16)v);
    PumpEvents();
  }
  // Trigger axes of a gamepad run 0..32767; the joystick underneath spans
  // the full signed range.
  void Trigger(int a, int v) { Axis(a, v * 2 - 32767); }

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick *js_ = nullptr;
};

class Gamepads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  // The configuration comes first because LoadConfig resets every setting; a test that changes
  // g_config does so after this point. Passing 0 lifts the self-test restriction, even if an
  // earlier test stopped at a failed assertion before lifting it itself.
  void SetUp() override {
    LoadConfig("");
    ResetHostState();
    Gamepad_Init();
    Gamepad_SetSelfTestPad(0);
  }
  // The pads are locals of the test body, so they are already detached when this runs. Pumping
  // here uses up their removal events, which would otherwise reach the next test.
  void TearDown() override {
    Gamepad_Init();
    PumpEvents();
  }
};

}  // namespace

TEST_F(Gamepads, ButtonsDriveJoypadBits) {
  VirtualPad pad(true);
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  // The slot is assigned while the device-added event is dispatched, so the checks below need this
  // pump.
  PumpEvents();
  ASSERT_EQ(g_gamepad[0].device_id, (int32_t)pad.id());
  EXPECT_EQ(g_gamepad[0].raw, 0);
  // The bits are the same ones the keyboard tests expect. Face buttons go by position: east gives
  // 0x100 and south 0x1.
  struct Case {
    int button;
    uint32_t bit;
  } cases[] = {
      {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x10},    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x20},
      {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x40},  {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x80},
      {SDL_GAMEPAD_BUTTON_BACK, 0x4},        {SDL_GAMEPAD_BUTTON_START, 0x8},
      {SDL_GAMEPAD_BUTTON_EAST, 0x100},      {SDL_GAMEPAD_BUTTON_SOUTH, 0x1},
      {SDL_GAMEPAD_BUTTON_NORTH, 0x200},     {SDL_GAMEPAD_BUTTON_WEST, 0x2},
      {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x400}, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x800},
  };
  // Comparing the whole word rather than masking one bit also catches a button that sets extra
  // bits or leaves one behind.
  for (const Case &c : cases) {
    pad.Button(c.button, true);
    EXPECT_EQ(g_pad_buttons, c.bit) << "button " << c.button;
    pad.Button(c.button, false);
    EXPECT_EQ(g_pad_buttons, 0u) << "button " << c.button;
  }
  EXPECT_EQ(g_input_state, 0u) << "pad bits are kept apart from the keyboard's";
}

TEST_F(Gamepads, StickSectorsAndDeadZone) {
  // About a tenth of full deflection, 32767. The point (3000, 1000) lies at a distance of about
  // 3162, just inside, while (3277, 0) lies exactly on the radius and already counts as a
  // direction.
  const int dz = 3277;
  struct Case {
    int x, y;
    uint8_t bits;
  } cases[] = {
      {0, 0, 0},
      {3000, 1000, 0},           // inside the dead zone
      {0, -32767, 0x10},         // up
      {23170, -23170, 0x90},     // up + right
      {32767, 0, 0x80},          // right
      {23170, 23170, 0xA0},      // down + right
      {0, 32767, 0x20},          // down
      {-23170, 23170, 0x60},     // down + left
      {-32768, 0, 0x40},         // left
      {-23170, -23170, 0x50},    // up + left
      {32767, -8000, 0x80},      // mostly right
      {8000, 32767, 0x20},       // mostly down
      {3277, 0, 0x80},           // exactly on the dead-zone radius
  };
  // Called directly, without a device. Negative y is up, and a diagonal joins two bits: up 0x10
  // and right 0x80 give 0x90. (32767, -8000) is only about 14 degrees off the axis, so it stays
  // plain right. -32768 is included because it has no positive 16-bit counterpart.
  for (const Case &c : cases)
    EXPECT_EQ(Gamepad_StickDpad(c.x, c.y, dz), c.bits) << c.x << "," << c.y;

  VirtualPad pad(true);
  ASSERT_TRUE(pad.ok());
  PumpEvents();
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTX, -30000);
  EXPECT_EQ(g_gamepad[0].stick_dpad, 0x40);
  EXPECT_EQ(g_gamepad[0].left_x, -30000);
  // Still 1000 to the right, but within the configured dead zone, so the direction bit set by the
  // previous move must go away.
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTX, 1000);
  EXPECT_EQ(g_gamepad[0].stick_dpad, 0);
  // Changed while the pad is open, to show that the setting is read again when an axis moves. The
  // next event only moves y, and x is still 1000 from before: (1000, 200) is about 1020 from the
  // centre, beyond 500, and close enough to the axis to give right alone.
  g_config.gamepad_deadzone = 500;
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTY, 200);
  EXPECT_EQ(g_gamepad[0].stick_dpad, 0x80) << "a smaller dead zone lets the stick through";
  pad.Axis(SDL_GAMEPAD_AXIS_RIGHTX, 12345);
  EXPECT_EQ(g_gamepad[0].right_x, 12345);
  // Stick directions are kept in stick_dpad and are not merged into g_pad_buttons.
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(Gamepads, TriggersHaveHysteresis) {
  VirtualPad pad(true);
  ASSERT_TRUE(pad.ok());
  PumpEvents();
  // held has one bit for each pad button number, and the triggers are numbered as buttons too.
  const uint32_t lt = 1u << kPadLeftTrigger;
  // Starts the pull from rest: 0 becomes -32767 on the joystick axis, and 13000 becomes -6767.
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 13000);
  SDL_Gamepad *gp = SDL_GetGamepadFromID(pad.id());
  ASSERT_NE(gp, nullptr);
  // Confirms that SDL maps the joystick value back to the intended trigger value. The tolerance of
  // 2 allows for rounding in that conversion.
  EXPECT_NEAR(SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFT_TRIGGER), 13000, 2);
  EXPECT_EQ(g_gamepad[0].held & lt, 0u) << "0 -> 13000 does not press";
  // The press point lies above 13000 and at or below 16000; the release point lies at or above
  // 11000 and below 13000. The reading 13000 therefore keeps whatever state came before it, which
  // is why it is tried from both sides.
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000);
  EXPECT_EQ(g_gamepad[0].held & lt, lt) << "13000 -> 16000 presses";
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 13000);
  EXPECT_EQ(g_gamepad[0].held & lt, lt) << "16000 -> 13000 stays pressed";
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 11000);
  EXPECT_EQ(g_gamepad[0].held & lt, 0u) << "11000 releases";
  // The right trigger with the left one held is the turbo chord.
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  pad.Trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  EXPECT_TRUE(g_turbo);
  // The left trigger is still held, so turbo has to end with the right one alone.
  pad.Trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
  EXPECT_FALSE(g_turbo);
}

TEST_F(Gamepads, LeftTriggerChordsAreHotkeys) {
  VirtualPad pad(true);
  ASSERT_TRUE(pad.ok());
  PumpEvents();
  // Start alone is the joypad Start.
  pad.Button(SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_EQ(g_pad_buttons, 0x8u);
  EXPECT_FALSE(g_savestate_menu_hotkey);
  pad.Button(SDL_GAMEPAD_BUTTON_START, false);
  // L2 + Start opens the save-state browser, L2 + Back the rewind filmstrip,
  // L2 + R1 saves slot 0 and L2 + L1 loads it.
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  pad.Button(SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_TRUE(g_savestate_menu_hotkey);
  // The chord takes the press for itself, so the game must not see Start as well.
  EXPECT_EQ(g_pad_buttons, 0u);
  pad.Button(SDL_GAMEPAD_BUTTON_BACK, true);
  EXPECT_TRUE(g_rewind_hotkey);
  pad.Button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  pad.Button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  // Start and Back only raise flags and leave no entry here. A load is followed by the modal
  // aftermath call, a save is not.
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"save 0", "load 0", "aftermath"}));
  // While a modal screen runs, pad hotkeys do nothing.
  g_overlay_modal = true;
  g_log.calls.clear();
  // The shoulder is still down from above, so it is released first to make the next line a fresh
  // press. The left trigger stays held throughout.
  pad.Button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
  pad.Button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(Gamepads, ReleaseUsesTheCommandRememberedAtThePress) {
  VirtualPad pad(true);
  ASSERT_TRUE(pad.ok());
  PumpEvents();
  pad.Button(SDL_GAMEPAD_BUTTON_START, true);  // joypad Start
  EXPECT_EQ(g_pad_buttons, 0x8u);
  // Start went down before the trigger. Looking the button up again at its release would find the
  // L2 + Start chord, and the joypad bit would stay set.
  pad.Trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  g_overlay_modal = true;  // a modal screen opened meanwhile
  pad.Button(SDL_GAMEPAD_BUTTON_START, false);
  EXPECT_EQ(g_pad_buttons, 0u) << "the release clears Start, not the chord's command";
  EXPECT_FALSE(g_savestate_menu_hotkey);
}

TEST_F(Gamepads, HotPlugAndSecondPlayer) {
  VirtualPad a(true, "pad a");
  ASSERT_TRUE(a.ok());
  PumpEvents();
  EXPECT_EQ(g_gamepad[0].device_id, (int32_t)a.id());
  {
    // The inner scope unplugs this pad: its destructor detaches the device at the closing brace,
    // and the pump after it handles the removal.
    VirtualPad b(true, "pad b");
    ASSERT_TRUE(b.ok());
    PumpEvents();
    ASSERT_EQ(g_gamepad[1].device_id, (int32_t)b.id());
    EXPECT_EQ(g_gamepad[1].player, 1);
    b.Button(SDL_GAMEPAD_BUTTON_EAST, true);
    // Each player has twelve bits, so player 2's word starts at bit 12 and 0x100 becomes 0x100000.
    EXPECT_EQ(g_pad_buttons, 0x100u << 12) << "player 2's A";
    b.Button(SDL_GAMEPAD_BUTTON_EAST, false);
  }
  PumpEvents();
  EXPECT_EQ(g_gamepad[1].device_id, -1) << "unplugged";
  a.Detach();
  PumpEvents();
  EXPECT_EQ(g_gamepad[0].device_id, -1);
  VirtualPad c(true, "pad c");
  ASSERT_TRUE(c.ok());
  PumpEvents();
  EXPECT_EQ(g_gamepad[0].device_id, (int32_t)c.id()) << "plugged in again";
  c.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(g_pad_buttons, 0x1u);
}

TEST_F(Gamepads, DisabledSlotsAssignNothing) {
  // Must be set before the pad is attached, since the slots are chosen when the added event is
  // dispatched.
  g_config.enable_gamepad1 = 0;
  g_config.enable_gamepad2 = 0;
  VirtualPad pad(true, "lonely pad");
  ASSERT_TRUE(pad.ok());
  PumpEvents();
  EXPECT_EQ(g_gamepad[0].device_id, -1);
  EXPECT_EQ(g_gamepad[1].device_id, -1);
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(g_pad_buttons, 0u);
  // Only the second slot enabled: the pad becomes player 2.
  Gamepad_Init();
  g_config.enable_gamepad2 = 1;
  // The added event was used up by the earlier pump, so the pad is offered again by hand.
  OpenOneGamepad(pad.id());
  EXPECT_EQ(g_gamepad[1].device_id, (int32_t)pad.id());
  EXPECT_EQ(g_gamepad[0].device_id, -1);
}

TEST_F(Gamepads, RawJoystickButtonsAndAxes) {
  VirtualPad js(false, "raw stick");
  ASSERT_TRUE(js.ok());
  // Without a gamepad mapping the device has to take the raw joystick path, marked by raw = 1.
  ASSERT_FALSE(SDL_IsGamepad(js.id()));
  PumpEvents();
  ASSERT_EQ(g_gamepad[0].device_id, (int32_t)js.id());
  EXPECT_EQ(g_gamepad[0].raw, 1);
  js.Button(0, true);  // button 0 counts as the gamepad's south button
  EXPECT_EQ(g_pad_buttons, 0x1u);
  js.Button(0, false);
  // Axis 0 serves as the stick's x axis here, so full deflection gives right.
  js.Axis(0, 32767);
  EXPECT_EQ(g_gamepad[0].stick_dpad, 0x80);
  js.Detach();
  PumpEvents();
  EXPECT_EQ(g_gamepad[0].device_id, -1);
}

TEST_F(Gamepads, SelfTestPadExcludesOthers) {
  VirtualPad st(true, "zorvane self-test pad");
  VirtualPad other(true, "other pad");
  ASSERT_TRUE(st.ok() && other.ok());
  Gamepad_SetSelfTestPad(st.id());
  // Drops the queued events of both pads, so that only the direct calls below can fill a slot.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  OpenOneGamepad(other.id());
  EXPECT_EQ(g_gamepad[0].device_id, -1);
  EXPECT_EQ(g_gamepad[1].device_id, -1);
  OpenOneGamepad(st.id());
  EXPECT_EQ(g_gamepad[0].device_id, (int32_t)st.id());
  OpenOneGamepad(st.id());  // already in a slot: nothing changes
  EXPECT_EQ(g_gamepad[1].device_id, -1);
  // The restriction outlasts the pads, so it is lifted here.
  Gamepad_SetSelfTestPad(0);
}
