// The game's section of the in-game settings menu (see qov_settings.cpp).
#pragma once

// The settings_install hook: the menu translator and the section's rows.
void QovSettingsInstall(void);
// For tests: forgets the choices made here, as a new process starts.
void QovSettingsResetForTest(void);
