// zenity / kdialog file dialogs. Each value (title, filter text) is one
// argument of the vector, so nothing in it is read by a shell.
#include "launcher/launcher_native_picker.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "launcher/launcher_msgbox.h"
#include "launcher/launcher_spawn.h"

namespace {

// Shown by open_checked after the dialog has already closed, so the user has to start the picker
// again to choose another file.
const char kWrongType[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";
// %zu takes size - 1, since one byte of the caller's buffer goes to the terminator: a 512-byte
// buffer gives 511.
const char kTooLong[] = "The chosen path is too long for the launcher (at most %zu characters).";

// Tries strncasecmp at each position of hay, so "kde" is found inside "X-KDE". An empty hay never
// matches, because the loop body does not run.
bool contains_ci(const char *hay, const char *needle) {
  size_t n = strlen(needle);
  for (const char *p = hay; *p; p++)
    if (strncasecmp(p, needle, n) == 0) return true;
  return false;
}

// The non-empty patterns joined with spaces (255 characters at most; a
// pattern that would overflow ends the list), "*" when there are none.
std::string pattern_text(const char *const *patterns, int count) {
  std::string s;
  for (int i = 0; patterns && i < count; i++) {
    const char *p = patterns[i];
    if (!p || !*p) continue;
    // The joining space counts only once something precedes it: "*.cue" adds 5, then "*.bin" adds
    // 6, which makes 11 characters.
    size_t add = strlen(p) + (s.empty() ? 0 : 1);
    // Stops at a whole pattern instead of cutting one, as half a pattern would match other files.
    if (s.size() + add > 255) break;
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s.empty() ? std::string("*") : s;
}

// Skips the same null and empty entries as pattern_text, so a list of blanks counts as no filter
// at all.
bool has_patterns(const char *const *patterns, int count) {
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i] && *patterns[i]) return true;
  return false;
}

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// The public functions rely on these numbers: launcher_try_pick_file passes them on unchanged and
// the others compare with 1.
enum RunResult { kRanPicked = 1, kRanNothing = 0, kCouldNotRun = -1 };

// One dialog run: -1 when it could not start or was killed, 1 for an exit
// status 0 with an answer, else 0 (out emptied).
int run_program(LauncherPickerProgram prog, const std::vector<std::string> &args, char *out, size_t size) {
  const char *name = prog == kPickerZenity ? "zenity" : "kdialog";
  char path[4096];
  if (!launcher_find_program(name, path, sizeof(path))) return kCouldNotRun;
  // Holds borrowed pointers into args, so args must stay alive and unchanged until the spawn call
  // returns. The closing null ends the vector.
  std::vector<const char *> argv;
  argv.push_back(name);
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  LauncherSpawnLine r = launcher_spawn_capture_line(path, argv.data(), out, size);
  // Kept apart from a cancelled dialog: kCouldNotRun lets pick try the other program, while
  // kRanNothing ends the search.
  if (!r.started || r.signalled) {
    if (size) out[0] = 0;
    return kCouldNotRun;
  }
  if (r.too_long) {
    // A cut path names another file: refused with a message.
    char msg[160];
    snprintf(msg, sizeof(msg), kTooLong, size ? size - 1 : 0);
    launcher_message_box("Select file", msg, "warning");
    if (size) out[0] = 0;
    return kRanNothing;
  }
  if (r.exit_status == 0 && size && out[0]) return kRanPicked;
  if (size) out[0] = 0;
  return kRanNothing;
}

bool have(const char *name) {
  char p[4096];
  return launcher_find_program(name, p, sizeof(p)) != 0;
}

// The program order of the desktop; the first one that ran decides.
int pick(int kind, const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
         size_t size) {
  if (!out || !size) return kCouldNotRun;
  out[0] = 0;
  bool z = have("zenity"), k = have("kdialog");
  bool prefer_k = launcher_picker_prefers_kdialog() != 0;
  // The arguments are built anew for each program, because zenity and kdialog take different
  // options for the same request.
  auto run = [&](LauncherPickerProgram p) {
    return run_program(p, launcher_picker_arguments(p, kind, title, patterns, count, filter_name), out, size);
  };
  // A cancelled kdialog returns 0 and ends here, so the user is not shown a second dialog. zenity
  // follows only when kdialog could not run and zenity was found.
  if (prefer_k && k) {
    int r = run(kPickerKdialog);
    if (r != kCouldNotRun || !z) return r;
    return run(kPickerZenity);
  }
  if (z) {
    int r = run(kPickerZenity);
    if (r != kCouldNotRun) return r;
  }
  // kdialog is the fallback of the other desktops. With prefer_k and k both set, the block above
  // has already returned.
  if (!prefer_k && k) return run(kPickerKdialog);
  return kCouldNotRun;
}

// Checks the answer against the patterns again after the dialog closes. The has_patterns test must
// stay in front: launcher_picker_type_allowed returns 0 for an empty list, so without it an
// unfiltered dialog would refuse every file.
int open_checked(const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
                 size_t size) {
  int r = pick(0, title, patterns, count, filter_name, out, size);
  if (r == kRanPicked && has_patterns(patterns, count) && !launcher_picker_type_allowed(out, patterns, count)) {
    launcher_message_box(title && *title ? title : "Select file", kWrongType, "warning");
    out[0] = 0;
    return kRanNothing;
  }
  return r;
}

}  // namespace

// XDG_CURRENT_DESKTOP is read only when XDG_SESSION_DESKTOP is unset or empty; a set value without
// a match decides for zenity.
int launcher_picker_prefers_kdialog() {
  const char *d = getenv("XDG_SESSION_DESKTOP");
  if (!d || !*d) d = getenv("XDG_CURRENT_DESKTOP");
  if (!d || !*d) return 0;
  return contains_ci(d, "KDE") || contains_ci(d, "plasma") || contains_ci(d, "LXQt");
}

// The two programs want the filter in opposite order. For the name "Discs" and the pattern
// "*.cue", zenity gets "--file-filter=Discs | *.cue" and kdialog gets "*.cue | Discs".
std::vector<std::string> launcher_picker_arguments(LauncherPickerProgram program, int kind, const char *title,
                                                   const char *const *patterns, int count, const char *filter_name) {
  const char *def = kind == 1 ? "Save file" : kind == 2 ? "Select folder" : "Select file";
  std::string t = title && *title ? title : def;
  std::string pats = pattern_text(patterns, count);
  bool named = filter_name && *filter_name;
  std::vector<std::string> a;
  if (program == kPickerZenity) {
    a.push_back("--file-selection");
    if (kind == 1) {
      a.push_back("--save");
      a.push_back("--confirm-overwrite");
    }
    if (kind == 2) a.push_back("--directory");
    // The limit includes the 8 bytes of "--title=", which leaves 631 for the title itself;
    // kdialog's title is an argument of its own and may use all 639.
    a.push_back(cut("--title=" + t, 639));
    if (kind != 2) {
      a.push_back(cut("--file-filter=" + (named ? std::string(filter_name) + " | " + pats : pats), 767));
      if (!has_patterns(patterns, count)) a.push_back("--file-filter=All files | *");
    }
  } else {
    a.push_back(kind == 0 ? "--getopenfilename" : kind == 1 ? "--getsavefilename" : "--getexistingdirectory");
    // kdialog reads its arguments by position: the start folder comes right after the mode, then
    // the filter.
    a.push_back(".");
    if (kind != 2) a.push_back(cut(named ? pats + " | " + filter_name : pats, 767));
    a.push_back("--title");
    a.push_back(cut(t, 639));
  }
  return a;
}

// Compares only the text from the last dot of the file name, ignoring case: "Game.CUE" gives
// ".CUE" and passes "*.cue". Taking the name after the last slash first keeps a dot in a folder
// name from counting.
int launcher_picker_type_allowed(const char *path, const char *const *patterns, int count) {
  if (!path) return 0;
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  const char *dot = strrchr(base, '.');
  for (int i = 0; patterns && i < count; i++) {
    const char *p = patterns[i];
    if (!p || !*p) continue;
    if (strcmp(p, "*") == 0 || strcmp(p, "*.*") == 0) return 1;
    // p + 1 skips the star, so both sides start with their dot. The p[2] test rules out a bare
    // "*.".
    if (p[0] == '*' && p[1] == '.' && p[2] && dot && strcasecmp(p + 1, dot) == 0) return 1;
  }
  return 0;
}

int launcher_native_file_picker_available() { return have("zenity") || have("kdialog"); }

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                           char *out, size_t size) {
  return open_checked(title, patterns, count, filter_name, out, size);
}

// Folds "could not run" and "cancelled" into 0; a caller that must tell them apart uses
// launcher_try_pick_file.
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
                       size_t size) {
  int r = open_checked(title, patterns, count, filter_name, out, size);
  if (r != 1 && out && size) out[0] = 0;
  return r == 1;
}

// Goes to pick directly, so the name to save under gets no type check.
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                            char *out, size_t size) {
  int r = pick(1, title, patterns, count, filter_name, out, size);
  if (r != 1 && out && size) out[0] = 0;
  return r == 1;
}

int launcher_pick_folder(const char *title, char *out, size_t size) {
  int r = pick(2, title, nullptr, 0, nullptr, out, size);
  if (r != 1 && out && size) out[0] = 0;
  return r == 1;
}

// With no patterns the type check is skipped, and a file of any type is accepted.
int launcher_pick_rom(char *out, size_t size, int flags) {
  (void)flags;
  return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, size);
}
