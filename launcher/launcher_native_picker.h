// The desktop's own file dialogs: zenity or kdialog, started as programs
// with argument vectors; the chosen path is the first line they print.
#pragma once
#include <stddef.h>

// 1 when zenity or kdialog is found on PATH.
int launcher_native_file_picker_available();
// Open dialog. 1 with the chosen path in out, else 0 (out emptied).
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
                       size_t size);
// 1 picked, 0 cancelled or refused (wrong type, answer too long), -1 when
// no dialog program could run or out is missing.
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                           char *out, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                            char *out, size_t size);
int launcher_pick_folder(const char *title, char *out, size_t size);
// Open dialog titled "Select game file" without patterns.
int launcher_pick_rom(char *out, size_t size, int flags);

// The type check of open dialogs with patterns: 1 when `path` is allowed.
int launcher_picker_type_allowed(const char *path, const char *const *patterns, int count);
// The argument vector a dialog gets (after the program name), for tests and
// for the run. kind: 0 open, 1 save, 2 folder.
enum LauncherPickerProgram { kPickerZenity = 0, kPickerKdialog = 1 };
#include <string>
#include <vector>
std::vector<std::string> launcher_picker_arguments(LauncherPickerProgram program, int kind, const char *title,
                                                   const char *const *patterns, int count, const char *filter_name);
// 1 when the desktop prefers kdialog (KDE, plasma, LXQt in any case).
int launcher_picker_prefers_kdialog();
