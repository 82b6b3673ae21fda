// Drawing helpers that give every launcher view the same look, and the
// emoji text machinery that turns emoji clusters into sprite glyphs of the
// launcher font.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_theme.h"

struct ImVec2;
typedef int ImGuiChildFlags;
typedef int ImGuiWindowFlags;
struct ImGuiInputTextCallbackData;

void row_label(const char *text, const LauncherTheme &theme);
void row_label_right(const char *text, const LauncherTheme &theme, float width);
void state_mark(bool ok, const LauncherTheme &theme);
void kv_row(const char *key, const char *value, const LauncherTheme &theme, bool show_mark, bool ok);
void eyebrow_tracked(const char *text);
// The call-to-action button (PLAY): 1 when pressed while enabled.
int neon_cta(const char *id, const char *label, const ImVec2 &size, bool enabled, bool arrow);
// Begins a child with a transparent background; the caller ends the child
// and pops one colour.
bool begin_container(const char *id, const ImVec2 &size, ImGuiChildFlags child_flags, ImGuiWindowFlags window_flags);
void image_fit(const LauncherTexture &texture, float max_width, float max_height);
void image_fit_centered(const LauncherTexture &texture, float max_width, float max_height);
// The size image_fit draws (an empty texture: the whole area).
void image_fit_size(const LauncherTexture &texture, float max_width, float max_height, float *w, float *h);
// Text measured with the current font; "…" + the longest fitting suffix.
void elide_left(const char *text, float max_width, char *out, size_t size);
// `measure` returns a text's width in pixels (the other form uses ImGui).
void elide_left_with(const char *text, float max_width, char *out, size_t size, float (*measure)(const char *));
// A relative asset path from the executable's folder; absolute paths as given.
std::string asset(const char *path);
// Overrides the folder asset() resolves from ("" restores the default).
void asset_set_base_for_tests(const char *dir);

// Emoji sprites shared by the text helpers and the frame loop's font build.
struct EmojiSprite {
  std::string cluster;
  uint32_t codepoint;
  int width, height;
  std::vector<uint8_t> rgba;
  bool has_image;
  int rect_id;
};
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;
extern size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;
enum : uint32_t { kEmojiFirstCodepoint = 0xF0000 };
enum { kEmojiMaxSprites = 1024 };
constexpr size_t kEmojiMaxBytes = 8u << 20;
// Forgets every sprite (the frame loop's start and tests).
void emoji_sprites_reset(void);

// The text as drawn: emoji clusters as sprite glyphs, and on one line
// (control bytes become spaces).
void emoji_display(const char *text, char *out, size_t size);
void emoji_restore(const char *text, char out[1024]);
int emoji_input_callback(ImGuiInputTextCallbackData *data);
