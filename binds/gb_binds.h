// Key store of the Game Boy and Game Boy Color profiles: eight actions of
// one player, each with a primary and an alternate key, a key bound to at
// most one slot; flat "keyboard.<action>.<slot>=" lines of a preferences
// file whose other lines are kept. Actions and slots are 0-based; a NULL
// path reads and writes nothing.
#pragma once
#include <stdint.h>

enum { kGbActions = 8 };

void nlv_gb_binds_init(const char *path);
int32_t nlv_gb_binds_get_slot(const char *path, int action, int slot);
int32_t nlv_gb_binds_get(const char *path, int action);
void nlv_gb_binds_set_slot(const char *path, int action, int slot, int32_t code);
void nlv_gb_binds_set(const char *path, int action, int32_t code);
void nlv_gb_binds_reset(const char *path);
