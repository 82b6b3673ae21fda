// Host commands: what a key or pad button bound in config.ini does.
//
// Commands 1-24 are the two players' joypad buttons; the rest save and load
// state slots, toggle fullscreen and pause, hold turbo, change the window
// scale and the volume, and ask for the modal screens.  The key and button
// maps themselves live with the configuration (FindCmdForSdlKey,
// FindCmdForGamepadButton); effects that belong to other modules go
// through the service table below, which start-up fills and tests replace.
#pragma once

#include <stdint.h>

struct SDL_Window;
union SDL_Event;

enum {
  kHk_Controls = 1,      // 1-12 player 1 Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
  kHk_ControlsP2 = 13,   // 13-24 player 2
  kHk_Load = 25,         // 25-44 load slot 0-19
  kHk_Save = 45,         // 45-64 save slot 0-19
  kHk_Fullscreen = 65,
  kHk_Reset = 66,
  kHk_Pause = 67,
  kHk_PauseDimmed = 68,
  kHk_Turbo = 69,
  kHk_WindowBigger = 70,
  kHk_WindowSmaller = 71,
  kHk_DisplayPerf = 72,
  kHk_ToggleRenderer = 73,
  kHk_ToggleWidescreen = 74,
  kHk_VolumeUp = 75,
  kHk_VolumeDown = 76,
  kHk_SaveStateMenu = 77,
  kHk_Rewind = 78,
  kHk_Screenshot = 79,
  kHk_SettingsMenu = 80,
  kHk_Companion = 81,
};

// Joypad bit of each Controls entry (Up, Down, Left, Right, Select, Start,
// A, B, X, Y, L, R); player 2 is 12 bits higher.
extern const uint8_t kKbdRemap[12];

// State the commands set; the main loop reads and clears it.
extern uint32_t g_input_state;  // keyboard joypad bits of both players
extern bool g_paused;
extern bool g_turbo;
extern bool g_volume_changed;
extern bool g_savestate_menu_hotkey;
extern bool g_rewind_hotkey;
extern bool g_settings_menu_hotkey;
extern bool g_companion_hotkey;
extern bool g_overlay_modal;  // a modal screen runs

// Effects owned by other modules.  A null entry is skipped.  The defaults
// call the runtime for save_load (RtlSaveLoad) and reset (RtlReset (1));
// the other entries start empty.
struct HotkeyServices {
  void (*save_load)(int op, int slot);    // op 1 save, 2 load
  void (*reset)(void);                    // machine reset
  void (*modal_aftermath)(void);          // frame-blend reset, clock reset
  void (*change_window_scale)(int delta);
  void (*osd_toggle_fps)(void);
  void (*osd_note_volume)(int level);
  void (*apply_volume)(int percent);      // recompute the mixer volume
  int (*flip_renderer_bit)(void);         // flips bit 0 of the PPU render flags, returns it
  int (*widescreen_extra_active)(void);
  void (*request_screenshot)(void);       // OpenGL presenter
  double (*now_seconds)(void);            // monotonic clock
};
void Hotkeys_SetServices(const HotkeyServices *services);
const HotkeyServices *Hotkeys_GetServices(void);
// The game window and whether it starts fullscreen.
void Hotkeys_SetWindow(SDL_Window *window, bool fullscreen);
bool Hotkeys_IsFullscreen(void);
bool Hotkeys_CursorShown(void);

// Performs a command: 1-24 follow the key, Turbo follows the key, all the
// others act on press only.
void HandleCommand(uint32_t command, bool pressed);
// A key down or up event: looks the key up and performs its command.
// Returns the command (0 when the key is not bound or the event is no key).
uint32_t Hotkeys_HandleKeyEvent(const SDL_Event *event);
