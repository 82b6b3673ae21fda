// The settings view (display, shader, audio and achievements panels), the
// dashboard's online-name panel and the assist-tools view, with the pieces
// tests reach: the page's column choice, the shader browser's listing and
// the picker these pages open.
#pragma once
#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;

struct SettingsChoice {
  int value;
  const char *label;
};
extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kFullscreenChoices[3];
extern const SettingsChoice kRunAheadChoices[5];

// Written by the settings page every frame: two columns side by side.
extern bool g_settings_two_col;

void draw_settings(LauncherModel *m, const LauncherTheme &t);
void draw_display_controls(LauncherModel *m, const LauncherTheme &t);
void row_window_scale(LauncherModel *m, const LauncherTheme &t);
void row_fullscreen(LauncherModel *m, const LauncherTheme &t);
void row_run_ahead(LauncherModel *m, const LauncherTheme &t);
void draw_aspect_row(LauncherModel *m, const LauncherTheme &t);
// Whether the display panel uses its extended row list / any extended row.
bool settings_extended_video(const LauncherModel *m);
// The combo previews: scales below 2 read "1x"; values outside a table "".
const char *settings_scale_preview(int value);
const char *settings_fullscreen_preview(int value);
// The text of the last tooltip these pages showed (tests read it).
const std::string &settings_last_tooltip();
// An assist pad code as the controller pages name it (1000 + a mask of
// gamepad buttons is a chord; "(unbound)" for none).
std::string assist_pad_label(int code);
bool settings_tall_audio(const LauncherModel *m);
// The rest of a folder row on the same line: 14 px, the folder (or
// "(not set)") elided from the left, a right-aligned "Browse" (true when
// pressed).
bool folder_browse_row(const char *folder, const char *id, const LauncherTheme &t);

void draw_audio_controls(LauncherModel *m, const LauncherTheme &t);
void draw_achievements_controls(LauncherModel *m, const LauncherTheme &t);
void ra_text_field(const char *label, const char *id, char *buf, size_t size, bool password, const LauncherTheme &t);
void draw_assist_tools(LauncherModel *m, const LauncherTheme &t);
int avail_identity(const LauncherModel *m);

// The shader row and its browser.
struct ShaderBrowseEntry {
  std::string name;
  std::string path;  // '/' separators
  bool is_dir;
};
void draw_shader_row(LauncherModel *m, const LauncherTheme &t);
std::vector<ShaderBrowseEntry> shader_roots();
std::vector<ShaderBrowseEntry> shader_browse_list(const std::string &dir);
// The combo's preview for a shader path: "name (folder)", "name" or "None".
std::string shader_preview(const char *path);
// The folder the combo browses ("" = the roots) and the popup's state, for
// tests.
const std::string &shader_browse_dir();
const std::vector<ShaderBrowseEntry> &shader_browse_listing();
// Where SDL_GetBasePath would point; tests give a scratch folder ("" = SDL's).
void shader_set_base_for_tests(const char *dir);

// Opens the file picker (a folder picker when `folder` is set); the chosen
// path goes to `done`. Tests replace it.
typedef void (*PagesPickFn)(LauncherModel *m, const char *title, const char *const *patterns, int count,
                            const char *filter_name, bool folder, std::function<void(const char *)> done);
void pages_pick_path(LauncherModel *m, const char *title, const char *const *patterns, int count,
                     const char *filter_name, bool folder, std::function<void(const char *)> done);
void pages_set_pick_for_tests(PagesPickFn fn);
// ImGui::BeginCombo that also names the combo to the item hooks of the
// test build (BeginCombo itself reports no label).
bool pages_begin_combo(const char *label, const char *preview, int flags = 0);
