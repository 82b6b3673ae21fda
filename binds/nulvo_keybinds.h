// The launcher's keyboard store of the SNES branch: two players of sixteen
// keys, kept in memory and saved whole as keybinds.ini, the file the game
// reads at start (its first twelve keys).
#pragma once
#include <stdint.h>

enum { kNulvoKeybindsButtons = 16, kNulvoKeybindsPathMax = 511 };

// "keybinds.ini" in the folder of `path` (up to its last "/" or "\"), or in
// the working folder (NULL or no folder). Missing: written from the current
// keys; otherwise read. A file that cannot be read is left alone.
void nulvo_keybinds_init(const char *path);
// Player 2 when `player` is 2, else player 1; key 0..15 (else 0).
int32_t nulvo_keybinds_get_button(int player, int key);
void nulvo_keybinds_set_button(int player, int key, int32_t code);
void nulvo_keybinds_reset_player(int player);
// Writes the whole file (replacing the old one); 1 on success.
int nulvo_keybinds_save(void);
// 0 after the last init could not read the file; saves are then refused.
int nulvo_keybinds_writable(void);
const int32_t *nulvo_keybinds_get(void);  // 32 codes, player 2 after player 1
int nulvo_keybinds_button_count(void);
const char *nulvo_keybinds_button_name(int i);  // "?" beyond 15
const char *nulvo_keybinds_path(void);
// The pad bits of one player from a keyboard state indexed by scancode
// (bit i for key i of the file order).
uint32_t nulvo_keybinds_read_player(const bool *state, int state_count, int player);
// The fixed text the file starts with.
const char *nulvo_keybinds_header(void);
