// Language selection: European cartridges found beside the program (or
// chosen in the "qov.languages" package), the starting language, the
// player's choice kept in language.txt and the mod state, and the switch
// between languages, applied between frames while no text box is open.
//
// Codes are "es", "fr", "de", "it" and "original" (the game's own English
// text). Everything here runs on the main thread.
#pragma once
#include <cstdint>

#include "game/qov_game.h"

// The code of the pack applied to the running game, or "original". A code
// that only waits for its switch is not reported.
const char *QovI18nLanguage(void);
// 1 for NULL, "original" and every discovered language; else 0.
int QovI18nAvailable(const char *code);
// Asks for a switch (NULL or "" means "original"). 0 with nothing changed
// while a randomizer seed is active, else 1.
int QovI18nSetLanguage(const char *code);
// Chooses the starting language: QOV_LANG, else the package's option (taken
// at activation), else language.txt. Run once, on the first frame.
void QovI18nInit(void);
// Moves to the next discovered language, or back to "original" after the
// last one, saves the choice and returns the name to show.
const char *QovI18nCycle(void);
// The once-per-frame step: the QOV_LANG_TEST hook and a waiting switch.
void QovI18nFrame(void);
// Saves the player's choice in both places that remember it: language.txt
// beside the program (a temporary file renamed over it) and, when the
// "qov.languages" package is installed, its feature "language" (enabled
// with option "code", or disabled for "original"). Used by the hotkey and by
// the language row of the settings. 1 when language.txt was written.
int QovI18nPersist(const char *code);

// For tests: the keyboard state the before-frame hook reads (an array
// indexed by scancode, or null for none). NULL restores SDL's.
void QovI18nSetKeyboardSource(const bool *(*source)(void));
// The keyboard state the hotkey is read from (null when there is none).
const bool *QovI18nKeys(void);
// For tests: forgets every discovery, choice and applied pack (the applied
// pack is undone first when the machine still exists), the cached
// executable directory and the frame hooks' first-frame and hotkey state, so
// that the next frame starts as a new process would.
void QovI18nResetForTest(void);
void QovFrameHooksResetForTest(void);

QOV_STARTUP(QOV_STARTUP_I18N) void register_qov_i18n(void);
