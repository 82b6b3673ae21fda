// The in-game settings menu: a modal 512 x 448 panel listing items other
// modules register (the game layer's section, the host's display, audio and
// system rows). Each item is a header, an information line, a toggle, a
// choice, a range or an action; the menu reads and writes values only
// through the item's callbacks. Texts pass through snes_ui_tr when drawn.
//
// Input words are joypad bits: B (bit 0), Y, Select, Start, Up (bit 4),
// Down, Left, Right, A (bit 8), X, L, R.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  kSettingsHeader = 0,
  kSettingsInfo = 1,
  kSettingsToggle = 2,
  kSettingsChoice = 3,
  kSettingsRange = 4,
  kSettingsAction = 5,
  kSettingsMaxItems = 96,
  kSettingsMenuW = 512,
  kSettingsMenuH = 448,
};

struct SettingsMenuItem {
  uint32_t kind;
  const char *label;
  int (*get)(void *ctx);
  void (*set)(void *ctx, int value);
  void (*format)(void *ctx, int value, char *buf, size_t size);
  const char *const *choices;
  int count;
  int min, max, step;
  void (*action)(void *ctx, const SettingsMenuItem *item);
  void *ctx;
  int next_launch;  // the change takes effect at the next launch
  int confirm;      // an action needs a second press
};

// Appends a copy; 0 for null or when 96 items exist.
int snes_settings_menu_add(const SettingsMenuItem *item);
void snes_settings_menu_clear(void);
int snes_settings_menu_count(void);
// The menu's copy of item i (null outside 0..count-1).
const SettingsMenuItem *snes_settings_menu_item(int i);
void snes_settings_menu_open(void);
void snes_settings_menu_close(void);
int snes_settings_menu_is_open(void);
// Whether something changed since the last call (and clears it).
int snes_settings_menu_take_dirty(void);
void snes_settings_menu_poll_nav(uint32_t input, uint32_t now_ms);
void snes_settings_menu_handle_key(int32_t key, int repeat);  // SDL key codes
int snes_settings_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
// The selected item (-1 for none) and the action awaiting a second press.
int snes_settings_menu_selected(void);
int snes_settings_menu_confirming(void);
