// The host's side of the in-game screens: start-up of the overlay modules,
// the frozen copy of the last presented picture with the on-screen display
// drawn over it, and the modal loops that freeze the game behind a panel.
// host_main calls these hooks; the screens themselves live in their own
// modules (snes_osd, snes_savestate_menu, snes_settings_menu, snes_rewind).
#pragma once
#include <stdint.h>

// After configuration: the FPS line (OSD_FPS switch or DisplayPerfInTitle).
void HostOverlays_Startup(void);
// A picture was composed into a presenter target at scale 1: keep it as the
// frozen frame and draw the on-screen display over it.
void HostOverlays_AfterCompose(uint32_t *pixels, int pitch, int width, int height);

// The frozen frame (0 sizes when none).
const uint32_t *HostOverlays_FrozenFrame(int *width, int *height);
