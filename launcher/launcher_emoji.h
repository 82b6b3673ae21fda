// Emoji clusters in UTF-8 text, and the flag sprites drawn from a sheet of
// 26 x 26 cells (row = first letter, column = second letter). This platform
// has no colour-emoji font back end: flags are the only clusters rendered.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ZoveveEmojiImage {
  int32_t width, height;
  uint8_t *rgba;  // malloc'd; zoveve_emoji_free releases it
};

// From byte `start`, the first emoji cluster: 1 with its offset and length.
int zoveve_emoji_scan(const char *text, size_t length, size_t start, size_t *out_offset, size_t *out_length);
// Clears `image`; renders a flag pair present in the sheet at `pixel_height`.
int zoveve_emoji_render(const char *cluster, size_t length, int pixel_height, ZoveveEmojiImage *image);
void zoveve_emoji_free(ZoveveEmojiImage *image);
const char *zoveve_emoji_backend_name(void);
int zoveve_emoji_backend_available(void);
const char *zoveve_emoji_freetype_name(void);
int zoveve_emoji_render_win32(const char *cluster, size_t length, int pixel_height, ZoveveEmojiImage *image);
int zoveve_emoji_render_freetype(const char *cluster, size_t length, int pixel_height, ZoveveEmojiImage *image);

int zoveve_emoji_flags_load(const char *path);
int zoveve_emoji_flags_available(void);
int zoveve_emoji_flags_has(char letter1, char letter2);
int zoveve_emoji_flags_code(const char *cluster, size_t length, char *out1, char *out2);
// Drops the loaded sheet (tests start from no sheet).
void zoveve_emoji_flags_unload(void);
