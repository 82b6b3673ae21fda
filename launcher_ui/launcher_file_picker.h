// Choosing files: the desktop's dialog when there is one, else the
// launcher's own browser drawn with Dear ImGui. Pages ask through
// request_file_picker (game file, BIOS, toolchain zip, disc slot) or
// pick_path (any file or folder, the result handed to a callback).
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher_ui/launcher_theme.h"

struct LauncherModel;

enum BuiltinPickerKind { kPickGame = 0, kPickBios = 1, kPickToolchainZip = 2, kPickDiscSlot = 3, kPickAny = 4 };

struct BuiltinRomPicker {
  bool open;
  bool inline_;  // drawn inside the view that opened it, not in a popup
  BuiltinPickerKind kind;
  char title[96];
  char folder[1024];
  char selected[1024];
  char message[256];
  std::vector<std::string> patterns;
  std::string filter_label;
  bool focus_file;
};
struct PickerEntry {
  std::filesystem::path path;
  bool is_dir;
};

extern BuiltinRomPicker g_rom_picker;
extern std::function<void(const char *)> g_picker_callback;
extern bool g_picker_folder;
extern int g_disc_slot_target;
extern char g_pick_buf[512];

void request_file_picker(LauncherModel *m, BuiltinPickerKind kind, const char *title, const char *const *patterns,
                         int count, const char *filter_label, bool inline_);
void pick_path(LauncherModel *m, const char *title, const char *const *patterns, int count, const char *filter_label,
               bool folder, std::function<void(const char *)> callback);
void open_builtin_file_picker(LauncherModel *m, BuiltinPickerKind kind, const char *title,
                              const char *const *patterns, int count, const char *filter_label, bool inline_);
void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme &t, bool in_popup);
bool builtin_picker_matches(const std::filesystem::path &p);
void apply_builtin_picker_selection(LauncherModel *m, const char *path);
// 1 when the built-in browser is forced by ZOVEVE_UI_BUILTIN_FILE_PICKER.
int builtin_picker_forced();
// The entries the browser lists for a folder (cached per folder; the
// listing is read again when the folder's modification time changes).
// *readable is false when the folder could not be opened.
const std::vector<PickerEntry> &builtin_picker_list(const char *folder, bool *readable);
