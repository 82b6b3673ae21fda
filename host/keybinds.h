// keybinds.ini: the keyboard keys of the twelve SNES buttons for players 1
// and 2, kept apart from the hotkeys of config.ini.  Loaded once at start-up
// (written with the default keys when missing); the main loop turns the
// SDL keyboard state into each keyboard player's button bits.
#pragma once

#include <stdbool.h>
#include <stdint.h>

enum { kKeybindsButtons = 12, kKeybindsPathMax = 511 };

// The file is "keybinds.ini" beside `path` (its directory part), or in the
// working directory when `path` has none.  Missing: written with the
// current keys; otherwise read.
void keybinds_init(const char *path);
// Button word of a player (2 = player 2, anything else player 1) from the
// keyboard state indexed by scancode: bit 11 B, 10 Y, 9 Select, 8 Start,
// 7 Up, 6 Down, 5 Left, 4 Right, 3 A, 2 X, 1 L, 0 R.
uint16_t keybinds_read_player(const bool *state, int player);
// The same buttons in the runtime's order: bit 0 B, Y, Select, Start, Up,
// Down, Left, Right, A, X, L, bit 11 R.
uint16_t keybinds_read_player_runner(const bool *state, int player);

// Per-player editing.
const uint32_t *keybinds_get(void);  // 24 scancodes, player 2 after player 1
int keybinds_button_count(void);
const char *keybinds_button_name(int index);  // "?" outside 0..11
uint32_t keybinds_get_button(int player, int index);
void keybinds_set_button(int player, int index, uint32_t scancode);
void keybinds_reset_player(int player);
int keybinds_save(void);
const char *keybinds_path(void);
