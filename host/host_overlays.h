// The host's side of the in-game screens: start-up of the overlay modules,
// the frozen copy of the last presented picture with the on-screen display
// drawn over it, the modal loops that freeze the game behind a panel, and
// the self-test switches that drive them. host_main calls these hooks; the
// screens themselves live in their own modules (snes_osd,
// snes_savestate_menu, snes_settings_menu, snes_rewind).
#pragma once
#include <stdint.h>

// Provided by host_main.
extern uint32_t g_overlay_release_mask;  // buttons hidden from the game until released
extern bool g_quit_requested;
extern bool g_reset_request;
extern bool g_reset_clock;
void PreparePpuFrame(void);
const uint32_t *HostFramePixels(void);  // the PPU's frame (pitch width * 4)
int WritePpm(const char *path, const uint8_t *pixels, int pitch, int width, int height, uint32_t frame, bool log);

// After configuration and the first gamepad scan: rewind, the FPS line
// (OSD_FPS switch or DisplayPerfInTitle) and the virtual self-test pad.
void HostOverlays_Startup(void);
// Start-up: the host's display and audio rows of the settings menu, added
// before the game's own section.
void HostOverlays_AddSettingsRows(void);
// Before the reset request of a pass: the frame-triggered switches, the
// companion screen and the prompt. True when a screen ran (the pass ends).
bool HostOverlays_ScreensBeforeReset(uint32_t frame, bool *running);
// After it: the settings menu. True when it ran (the pass ends).
bool HostOverlays_SettingsStep(bool *running);
// At shutdown: the rewind ring and the self-test pad go.
void HostOverlays_Shutdown(void);
// RtlSaveLoad for the hotkeys and the autosave; a slot of the browser that
// a save rewrote gets the thumbnail of this moment.
void HostOverlays_SaveLoad(int op, int slot);
// A state was loaded or the machine reset: rewind starts afresh.
void HostOverlays_StateChanged(void);
// Early in every pass: the virtual pad's self-test sequence.
void HostOverlays_PassStart(uint32_t frame);
// A picture was composed into a presenter target at scale 1: keep it as the
// frozen frame and draw the on-screen display over it.
void HostOverlays_AfterCompose(uint32_t *pixels, int pitch, int width, int height);
// The frozen frame (0 sizes when none).
const uint32_t *HostOverlays_FrozenFrame(int *width, int *height);

// The keyboard joypad bits of both players from keybinds.ini (player 2
// twelve bits higher).
uint32_t HostKeyboardJoypadBits(void);

// One pass of the main loop before its frame runs: the self-test switches,
// the guest-input filters, and the rewind and save-state screens. `held` is
// every joypad bit held now (keyboard, pads, pad 1's stick d-pad). Returns
// the input the game may see. After a rewind commit `generation` is set to
// the new state generation (the ring stays).
uint32_t HostOverlays_BeforeFrame(uint32_t held, uint32_t frame, bool *running, uint64_t *generation);
// After a frame ran, with the PPU's buffer (pitch width * 4): thumbnails and
// the rewind snapshot.
void HostOverlays_AfterFrame(const uint32_t *pixels, int width, int height);
// The rewind gesture parsed at start-up: joypad bits and pad 1 buttons.
void HostOverlays_SetRewindGesture(bool on, uint32_t joypad_bits, uint32_t pad_bits);
// Called by the modal loops once per pump.
void OverlaySelftestPadTick(uint32_t pump);

// The yes/no prompt's 512 x 448 panel, drawn now.
const uint32_t *HostOverlays_PromptPanel(void);
// One present of the frozen frame with the overlay that is up.
void PresentFrozenWithOverlay(void);

// Window point to panel coordinates: of the modal panel of the last frozen
// present, and of the live companion panel beside the running game. 1 when
// the point lies on the panel.
int PointerToPanel(int *x, int *y, float window_x, float window_y);
int PointerToLive(int *x, int *y, float window_x, float window_y);
// The mapping itself: a window point through the presenter's output and
// aspect rule onto a picture of draw_w x draw_h, minus a panel rectangle.
int HostMapPointer(int out_w, int out_h, int win_w, int win_h, int draw_w, int draw_h, const int panel[4],
                   bool ignore_aspect, int display_aspect, int square_pixels, float wx, float wy, int *x, int *y);

union SDL_Event;
// Main-loop events and pad navigation for the live companion panel.
void HostOverlays_MainEvent(const SDL_Event *event);
void HostOverlays_LiveNav(void);

// The live companion layout of a presented frame (CompanionLayout not off
// and the game gives a panel): 1 with the target size; the present then
// composes the game picture and the panel into the target with
// HostOverlays_ComposeLive.
int HostOverlays_LiveLayout(int game_w, int game_h, int *target_w, int *target_h);
void HostOverlays_ComposeLive(uint32_t *target, int pitch, const uint32_t *game, int game_pitch, int game_w,
                              int game_h);
