// Gamepads and raw joysticks (see gamepad.h).
#include "host/gamepad.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "host/hotkeys.h"
#include "host/pzt_config.h"

// Turns SDL device events into joypad bits and hotkey commands for two player slots.
// HandleDeviceEvent finds the slot by device id and passes buttons and axes on; triggers become
// buttons, and button changes end in HandleGamepadInput, which updates g_pad_buttons or calls
// HandleCommand. A slot holds either an SDL gamepad or a raw joystick, and its raw flag decides
// which family of events it follows. A device_id of -1 marks a free slot.
static GamepadSlot EmptySlot() {
  GamepadSlot s{};
  s.device_id = -1;
  return s;
}
GamepadSlot g_gamepad[2] = {EmptySlot(), EmptySlot()};
// Both players share this word: bits 0-11 belong to the first, bits 12-23 to the second.
uint32_t g_pad_buttons;
// When nonzero, only the device with this id is given a slot.
static uint32_t s_selftest_pad;

// Forgets the handles without closing them; use CloseSlot for a slot that owns an open device.
static void ClearSlot(GamepadSlot *s) {
  memset(s, 0, sizeof(*s));
  s->device_id = -1;
}

static void CloseSlot(GamepadSlot *s) {
  if (s->gamepad) SDL_CloseGamepad(s->gamepad);
  if (s->joystick) SDL_CloseJoystick(s->joystick);
  ClearSlot(s);
}

void Gamepad_Init(void) {
  for (GamepadSlot &s : g_gamepad) {
    if (s.device_id != -1 && (s.gamepad || s.joystick))
      CloseSlot(&s);
    else
      ClearSlot(&s);
  }
  g_pad_buttons = 0;
}

void Gamepad_SetSelfTestPad(uint32_t device_id) { s_selftest_pad = device_id; }

static int SlotOf(uint32_t id) {
  for (int i = 0; i < 2; i++)
    if (g_gamepad[i].device_id == (int32_t)id) return i;
  return -1;
}

static bool SlotEnabled(int i) { return i == 0 ? g_config.enable_gamepad1 : g_config.enable_gamepad2; }

static int FirstFreeEnabled() {
  for (int i = 0; i < 2; i++)
    if (g_gamepad[i].device_id == -1 && SlotEnabled(i)) return i;
  return -1;
}

// A device that already has a slot is refused, so a repeated "added" event can't take the second
// slot as well.
static bool Unwanted(uint32_t id) { return SlotOf(id) >= 0 || (s_selftest_pad && id != s_selftest_pad); }

void OpenOneGamepad(uint32_t id) {
  if (!SDL_IsGamepad(id)) {
    OpenOneJoystick(id);
    return;
  }
  SDL_Gamepad *pad = SDL_OpenGamepad(id);
  if (!pad) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", (int)id, SDL_GetError());
    return;
  }
  if (Unwanted(id)) {
    // SDL counts the opens of a device, so this gives back only the reference taken above and a
    // slot already using the pad keeps its own.
    SDL_CloseGamepad(pad);
    return;
  }
  const char *name = SDL_GetGamepadName(pad);
  if (!name) name = "?";
  // The self-test pad asks for the first slot whatever player number SDL reports.
  int want = s_selftest_pad ? 0 : SDL_GetGamepadPlayerIndex(pad);
  int slot = -1;
  // SDL's own player numbering wins when that slot is enabled and free.
  if ((want == 0 || want == 1) && SlotEnabled(want) && g_gamepad[want].device_id == -1) slot = want;
  if (slot < 0) slot = FirstFreeEnabled();
  if (slot < 0) {
    // Player 0 in this message means that no enabled slot was free.
    printf("Found controller '%s' assigning to player %d\n", name, 0);
    SDL_CloseGamepad(pad);
    return;
  }
  printf("Found controller '%s' assigning to player %d\n", name, slot + 1);
  GamepadSlot *s = &g_gamepad[slot];
  ClearSlot(s);
  s->device_id = (int32_t)id;
  s->player = (uint8_t)slot;
  s->gamepad = pad;
}

void OpenOneJoystick(uint32_t id) {
  // SDL announces a gamepad as a joystick too. Leaving here keeps it from being opened twice, and
  // stops the two open functions from calling each other endlessly.
  if (SDL_IsGamepad(id)) return;
  SDL_Joystick *js = SDL_OpenJoystick(id);
  if (!js) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", (int)id, SDL_GetError());
    return;
  }
  int slot = Unwanted(id) ? -1 : FirstFreeEnabled();
  if (slot < 0) {
    SDL_CloseJoystick(js);
    return;
  }
  const char *name = SDL_GetJoystickName(js);
  GamepadSlot *s = &g_gamepad[slot];
  ClearSlot(s);
  s->joystick = js;
  s->raw = 1;
  s->player = (uint8_t)slot;
  s->device_id = (int32_t)id;
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "?", slot + 1);
}

void HandleGamepadInput(int slot, int button, bool pressed) {
  if (slot < 0 || slot > 1 || button < 0 || button >= kPadButtons) return;
  GamepadSlot *s = &g_gamepad[slot];
  uint32_t bit = 1u << button;
  // Repeated states end here. The toggle below relies on this, as does the trigger code, which
  // reports on each axis event.
  if (((s->held & bit) != 0) == pressed) return;
  s->held ^= bit;
  uint32_t cmd;
  if (pressed) {
    // `held` already includes this button, so the lookup sees the whole chord. The second player's
    // buttons follow the first's in the numbering.
    cmd = (uint32_t)FindCmdForGamepadButton(button + s->player * kPadButtons, s->held);
    s->cmd_for_button[button] = (uint16_t)cmd;
  } else {
    // The command chosen at the press, even if the chord or a modal screen
    // changed in between.
    cmd = s->cmd_for_button[button];
  }
  if (cmd == 0) return;
  if (cmd < kHk_Load) {
    // Commands count from 1 and come in twelves per player: command 14 gives index 13, so entry 1
    // of the remap table, shifted by 12 bits. The player follows from the command, not from the
    // slot.
    uint32_t idx = cmd - 1;
    uint32_t jbit = 1u << (kKbdRemap[idx % 12] + (idx >= 12 ? 12 : 0));
    if (pressed)
      g_pad_buttons |= jbit;
    else
      g_pad_buttons &= ~jbit;
    return;
  }
  // A modal overlay holds back only these commands; the joypad bits above are still updated.
  if (!g_overlay_modal) HandleCommand(cmd, pressed);
}

uint8_t Gamepad_StickDpad(int xi, int yi, int deadzone) {
  // Floating point is needed for more than range: an integer product has no negative zero, and a
  // stick pushed straight up would then come out as down.
  double x = xi, y = yi;
  if (x * x + y * y < (double)deadzone * (double)deadzone) return 0;
  double k = fabs(0.596227 * x * y);
  // Base of the angle in quarter turns, to which r adds a signed fraction: right is 0, down 1,
  // left 2, and up 4 - 1 = 3.
  double q = x < 0 ? 2 : y < 0 ? 4 : 0;
  // x * y is -0.0 for a stick straight up, which must count as negative.
  double r = copysign((y * y + k) / (x * x + 2 * k + y * y + 0.000001), x * y);
  // A full turn is 256 units and a sector 32. Of the 80 added, 16 centres the sectors on their
  // directions and 64 makes the table start at up. Equal positive x and y give r = 0.5, so 32 + 80
  // = 112, sector 3 and 0xA0, which is right and down together.
  int sector = (((int)((q + r) * 64 + 0.5) + 80) & 255) / 32;
  static const uint8_t kSectorBits[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  return kSectorBits[sector];
}

void HandleGamepadAxisInput(int slot, int axis, int value) {
  if (slot < 0 || slot > 1) return;
  GamepadSlot *s = &g_gamepad[slot];
  switch (axis) {
    case 0:
    case 1:
      if (axis == 0)
        s->left_x = (int16_t)value;
      else
        s->left_y = (int16_t)value;
      // An event carries one axis only, so the direction is worked out again from the stored pair.
      s->stick_dpad = Gamepad_StickDpad(s->left_x, s->left_y, g_config.gamepad_deadzone);
      break;
    case 2: s->right_x = (int16_t)value; break;
    case 3: s->right_y = (int16_t)value; break;
    case 4:
    case 5:
      // Hysteresis: 12000..15999 keeps the trigger as it is.
      if (value >= 12000 && value < 16000) break;
      // Past the check above this means 16000 or more. A rising 14000 doesn't press yet, 16000
      // does, a falling 13000 keeps the press and 11999 releases it.
      HandleGamepadInput(slot, axis == 4 ? kPadLeftTrigger : kPadRightTrigger, value > 11999);
      break;
    default: break;
  }
}

// Returns 1 for the device events listed here even when no slot uses the device, and 0 for other
// events.
int HandleDeviceEvent(const SDL_Event *ev) {
  int slot;
  switch (ev->type) {
    case SDL_EVENT_GAMEPAD_ADDED: OpenOneGamepad(ev->gdevice.which); return 1;
    case SDL_EVENT_GAMEPAD_REMOVED:
      slot = SlotOf(ev->gdevice.which);
      if (slot >= 0 && !g_gamepad[slot].raw) CloseSlot(&g_gamepad[slot]);
      return 1;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      slot = SlotOf(ev->gbutton.which);
      // SDL also sends joystick events for an open gamepad; the raw test lets just one of the two
      // families through, so a press isn't handled twice.
      if (slot >= 0 && !g_gamepad[slot].raw && ev->gbutton.button < 15)
        HandleGamepadInput(slot, ev->gbutton.button, ev->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
      return 1;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      slot = SlotOf(ev->gaxis.which);
      if (slot >= 0 && !g_gamepad[slot].raw) HandleGamepadAxisInput(slot, ev->gaxis.axis, ev->gaxis.value);
      return 1;
    case SDL_EVENT_JOYSTICK_ADDED: OpenOneJoystick(ev->jdevice.which); return 1;
    case SDL_EVENT_JOYSTICK_REMOVED:
      slot = SlotOf(ev->jdevice.which);
      if (slot >= 0 && g_gamepad[slot].raw) CloseSlot(&g_gamepad[slot]);
      return 1;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
      slot = SlotOf(ev->jbutton.which);
      if (slot >= 0 && g_gamepad[slot].raw && ev->jbutton.button < 15)
        HandleGamepadInput(slot, ev->jbutton.button, ev->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN);
      return 1;
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
      slot = SlotOf(ev->jaxis.which);
      if (slot >= 0 && g_gamepad[slot].raw) HandleGamepadAxisInput(slot, ev->jaxis.axis, ev->jaxis.value);
      return 1;
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
    case SDL_EVENT_JOYSTICK_BATTERY_UPDATED:
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_UP:
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED:
      return 1;
    default: return 0;
  }
}
