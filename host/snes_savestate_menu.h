// The save-state browser: a modal 512 x 448 panel listing twelve slots,
// three at a time, each with a thumbnail of the moment it was saved, its
// state and its modification time. Up/Down move (with repeat), A loads, X
// saves, B or Select+R leaves; on the keyboard Escape/Backspace leave and
// 1-9, 0, -, = jump to slots 1-12. The plain slot operations below serve
// the hotkeys and the game layer too.
//
// Input words are joypad bits: B (bit 0), Y, Select, Start, Up, Down, Left,
// Right, A (bit 8), X, L, R (bit 11).
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { kSaveStateSlots = 12, kThumbW = 128, kThumbH = 112, kSaveMenuW = 512, kSaveMenuH = 448 };
// Thumbnail file: "STHB", width, height (little-endian 32-bit), then the
// pixels 0xAARRGGBB, rows top first.
enum { kThumbFileSize = 12 + kThumbW * kThumbH * 4 };

struct SaveStateThumbnail {
  uint32_t px[kThumbW * kThumbH];
};

// After each rendered frame while the browser is closed (pitch width * 4).
void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height);
// Opens on Select+R becoming held; 1 when it opened.
int snes_savestate_menu_poll_open(uint32_t input);
void snes_savestate_menu_poll_nav(uint32_t input, uint32_t now_ms);
void snes_savestate_menu_handle_key(int32_t key, int repeat);  // SDL key codes
int snes_savestate_menu_is_open(void);
void snes_savestate_menu_close(void);
// The input the game may see: buttons held when the browser closed stay
// hidden until released.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input);
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
int snes_savestate_menu_selected(void);
const char *snes_savestate_menu_status(void);
// Back to a fresh process: closed, slot 1, no thumbnails (tests).
void snes_savestate_menu_reset(void);

// Slot operations, slot 0-11 (others fail).
int snes_savestate_slot_exists(int slot);
int snes_savestate_slot_thumb(int slot, uint32_t *out);  // 128 x 112 pixels
void snes_savestate_slot_label(int slot, char *buf, size_t size);
int snes_savestate_save_slot(int slot);
int snes_savestate_load_slot(int slot);
void snes_savestate_thumb_path(int slot, char *buf, size_t size);
// A slot file was just written by other means (the Save hotkey, the
// autosave): its thumbnail becomes the live one, or goes when there is none.
void snes_savestate_slot_saved_elsewhere(int slot);
