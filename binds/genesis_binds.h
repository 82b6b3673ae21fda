// Key and pad store of the Genesis console profile: a keyboard key and a
// pad source for each of the twelve buttons of two six-button pads, in
// "[input.p1]" / "[input.p2]" of a settings file shared with other
// settings (only the player's own section is rewritten). Players and
// buttons are 0-based.
#pragma once
#include <stdint.h>

enum { kGenesisButtons = 12 };

void nlv_genesis_binds_init(const char *path);
int32_t nlv_genesis_binds_get_key(const char *path, int player, int button);
void nlv_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *code_out,
                               int *direction_out);
void nlv_genesis_binds_set_key(const char *path, int player, int button, int32_t code);
void nlv_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int direction);
void nlv_genesis_binds_reset(const char *path, int player);
// A pad source's label: SDL's gamepad button string, or the axis string
// with "+"/"-", "(unbound)" otherwise (32-byte output).
void genesis_pad_label(int kind, int code, int direction, char *out);
