// Binding capture in the launcher's event loop: while the model captures a
// key, a pad input or a hotkey, input events go here instead of the GUI.
#pragma once
#include <SDL3/SDL_events.h>
#include <stdint.h>

struct LauncherModel;

// 1 when the event belonged to a capture (the GUI must not see it).
int launcher_capture_handle_event(LauncherModel *m, const SDL_Event &e);
// Once per frame after the pads are polled: a pad capture that began while
// a button was held waits until that pad is at rest.
void launcher_capture_frame(LauncherModel *m);
// The buttons held towards a pad-hotkey chord (bits 0..16); the hotkey
// page clears them when a capture starts.
uint32_t launcher_capture_held_mask(void);
void launcher_capture_clear_held(void);
int launcher_capture_waiting_for_release(void);
// Whether any capture (binding, hotkey, camera, map-all) runs.
int launcher_capture_any(const LauncherModel *m);
