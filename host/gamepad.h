// Gamepads and raw joysticks for the two players.
//
// Each player has one slot.  Device events are handled before any other
// event, in the main loop and in every modal loop.  Buttons (0-14 SDL
// gamepad buttons, 15 and 16 the triggers) go through the gamepad map of
// config.ini: commands 1-24 set joypad bits in g_pad_buttons, the rest run
// as host commands.  The left stick also drives the d-pad through eight
// sectors outside the dead zone.
#pragma once

#include <stdint.h>

union SDL_Event;
struct SDL_Joystick;
struct SDL_Gamepad;

enum { kPadButtons = 17, kPadLeftTrigger = 15, kPadRightTrigger = 16 };

struct GamepadSlot {
  uint32_t held;         // bit per button index
  int32_t device_id;     // -1 when the slot is empty
  SDL_Joystick *joystick;  // raw joystick handle (raw slots)
  SDL_Gamepad *gamepad;    // gamepad handle (mapped slots)
  uint8_t raw;
  uint8_t player;        // 0 or 1
  uint8_t stick_dpad;    // Up 0x10, Down 0x20, Left 0x40, Right 0x80
  uint16_t cmd_for_button[kPadButtons];
  int16_t left_x, left_y, right_x, right_y;
};

extern GamepadSlot g_gamepad[2];
extern uint32_t g_pad_buttons;  // joypad bits from pad buttons, player 2 twelve bits higher

// Empties both slots (closing their devices).
void Gamepad_Init(void);
void OpenOneGamepad(uint32_t device_id);
void OpenOneJoystick(uint32_t device_id);
// 1 when the event was a joystick or gamepad event (handled or ignored).
int HandleDeviceEvent(const SDL_Event *event);
void HandleGamepadInput(int slot, int button, bool pressed);
void HandleGamepadAxisInput(int slot, int axis, int value);
// The stick d-pad bits for a left-stick position and dead zone.
uint8_t Gamepad_StickDpad(int x, int y, int deadzone);
// While a self-test pad exists only it is assigned; 0 = none.
void Gamepad_SetSelfTestPad(uint32_t device_id);
