// Keyboard store of the PlayStation profile (keybinds.ini): five players
// of 24 keys, a primary and an alternate code each; and the N64 binding
// file (input.cfg) with a keyboard and a pad device. Players, keys and
// slots are 0-based.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { kPsxKbPlayers = 5, kPsxKbKeys = 24, kN64Inputs = 18 };

void nlv_psx_binds_init(const char *path);
int32_t nlv_psx_binds_get(int player, int key, int slot);
// Stores the code (cleared from the player's other keys and slots) and
// saves the file.
void nlv_psx_binds_set(int player, int key, int slot, int32_t code);
void nlv_psx_binds_reset_player(int player);
int nlv_psx_binds_save(void);
// A key name as the PlayStation file reads it (SDL names, the common
// aliases, "lalt"/"ralt", "mouse1".."mouse5", "lmb"/"mmb"/"rmb").
int32_t nlv_psx_binds_code_of(const char *name);

// N64 input.cfg: device 0 keyboard, 1 pad; two slots of {kind, value}
// (kind 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-,
// 0 unbound).
struct N64Bind {
  int32_t kind, value;
};
void nlv_n64_binds_init(const char *path);
N64Bind nlv_n64_binds_get(int device, int input, int slot);
void nlv_n64_binds_set(int device, int input, int slot, int kind, int value);
int nlv_n64_binds_save(void);
// A binding's text: key names, pad button and axis names, "Btn %d"... ;
// "—" for unbound (32-byte output).
void nlv_n64_binds_label(N64Bind b, char *out);
