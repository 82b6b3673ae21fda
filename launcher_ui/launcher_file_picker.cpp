// The routing of file choices and the built-in browser.
#include "launcher_ui/launcher_file_picker.h"

#include <dirent.h>
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_native_picker.h"
#include "launcher_ui/launcher_pages.h"

// Shared state of the one built-in browser. open_builtin_file_picker refills it on each opening
// and the draw functions edit it in place, so two browsers can't be open at once.
BuiltinRomPicker g_rom_picker;
// The pending result handler of a kPickAny request. It runs at most once: applying a choice moves
// it out, and Cancel drops it without calling it.
std::function<void(const char *)> g_picker_callback;
// Has a meaning only while the kind is kPickAny. It keeps its last value afterwards, so the code
// below tests the kind together with it.
bool g_picker_folder;
// The disc slot that a kPickDiscSlot choice goes to, -1 when none is waiting. It has to be set
// before the choice is applied.
int g_disc_slot_target = -1;
char g_pick_buf[512];

namespace {

ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *T(const char *s) { return launcher_i18n_text(s); }

// Null and empty paths count as no directory. stat follows links, so a link to a directory passes.
bool is_dir(const char *p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_regular(const char *p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISREG(st.st_mode);
}
// Folds ASCII letters only; the bytes of other UTF-8 characters stay as they are, so those compare
// case-sensitively.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}
void set_text(char *dst, size_t size, const std::string &s) { lm_copy(dst, size, s.c_str()); }

// The last listing together with everything it depended on: folder, modification time, folder mode
// and patterns. A difference in one of them makes builtin_picker_list read the folder again.
struct ListingCache {
  std::string folder;
  struct timespec mtime = {0, 0};
  bool valid = false, readable = false;
  bool folder_mode = false;
  std::vector<std::string> patterns;
  std::vector<PickerEntry> entries;
};
ListingCache s_cache;

// CloseCurrentPopup acts on the popup being drawn, so in_popup must be false when the browser is
// drawn inline in a page.
void close_picker(bool in_popup) {
  g_rom_picker.open = false;
  if (in_popup) ImGui::CloseCurrentPopup();
}

}  // namespace

// Unset, empty, "0", "false" and "FALSE" mean not forced. Other values force the browser, and the
// spelling is compared exactly, so "no" or "False" force it too.
int builtin_picker_forced() {
  const char *v = getenv("ZOVEVE_UI_BUILTIN_FILE_PICKER");
  if (!v || !*v) return 0;
  return strcmp(v, "0") != 0 && strcmp(v, "false") != 0 && strcmp(v, "FALSE") != 0;
}

// Tests the file name without its folder, ignoring ASCII case. One matching pattern is enough, and
// an empty pattern list accepts every file.
bool builtin_picker_matches(const std::filesystem::path &p) {
  if (g_rom_picker.patterns.empty()) return true;
  std::string name = lower(p.filename().string());
  for (const std::string &raw : g_rom_picker.patterns) {
    std::string pat = lower(raw);
    // "*.*" is taken as "everything", so names without a dot pass as well.
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    // Only a leading star is a wildcard; the rest must be the literal end of the name. For "*.bin"
    // and "GAME.BIN" the suffix ".bin" (4) is compared with "game.bin" (8) from position 4, and
    // matches.
    if (pat[0] == '*') {
      std::string suffix = pat.substr(1);
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
      if (name == pat) return true;
    } else if (name == pat) {
      return true;
    }
  }
  return false;
}

// The result refers to the shared cache, so it holds only until the next call that rebuilds the
// listing. The browser calls this on every frame it draws, which is why an unchanged folder costs
// just one stat.
const std::vector<PickerEntry> &builtin_picker_list(const char *folder, bool *readable) {
  struct stat st;
  bool ok = folder && *folder && stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
  bool folder_mode = g_rom_picker.kind == kPickAny && g_picker_folder;
  // ok is tested before the times are compared because st is filled only when stat succeeded.
  if (s_cache.valid && ok && s_cache.folder == folder && s_cache.mtime.tv_sec == st.st_mtim.tv_sec &&
      s_cache.mtime.tv_nsec == st.st_mtim.tv_nsec && s_cache.folder_mode == folder_mode &&
      s_cache.patterns == g_rom_picker.patterns) {
    if (readable) *readable = s_cache.readable;
    return s_cache.entries;
  }
  s_cache.entries.clear();
  // Stays false unless opendir succeeds, so a folder that can't be opened is tried again on the
  // next call instead of being remembered as empty.
  s_cache.valid = false;
  s_cache.readable = false;
  s_cache.folder = folder ? folder : "";
  s_cache.folder_mode = folder_mode;
  s_cache.patterns = g_rom_picker.patterns;
  DIR *d = ok ? opendir(folder) : nullptr;
  if (!d) {
    if (readable) *readable = false;
    return s_cache.entries;
  }
  // This time was taken before the entries are read. If the folder changes during the reading, the
  // next stat shows a newer time and the listing is rebuilt.
  s_cache.mtime = st.st_mtim;
  s_cache.readable = true;
  s_cache.valid = true;
  int dfd = dirfd(d);
  std::vector<std::pair<std::string, PickerEntry>> keyed;
  while (struct dirent *e = readdir(d)) {
    // Drops "." and ".." along with hidden entries.
    if (e->d_name[0] == '.') continue;
    bool dir = false;
    if (e->d_type == DT_DIR) dir = true;
    else if (e->d_type == DT_REG) dir = false;
    else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat es;
      if (fstatat(dfd, e->d_name, &es, 0) != 0) continue;  // a broken link or a loop
      if (S_ISDIR(es.st_mode)) dir = true;
      else if (!S_ISREG(es.st_mode)) continue;
    } else {
      continue;  // devices, FIFOs, sockets
    }
    std::filesystem::path p = std::filesystem::path(folder) / e->d_name;
    // Folder mode keeps directories only. Otherwise directories stay whatever the patterns say, so
    // the user can still walk through them, and just the files are filtered.
    if (folder_mode ? !dir : (!dir && !builtin_picker_matches(p))) continue;
    // The lower-case name is stored as the sort key, so the comparison below needn't fold it again
    // each time.
    keyed.push_back({lower(e->d_name), PickerEntry{p, dir}});
  }
  closedir(d);
  // Directories come first, then names without regard to ASCII case. Names that differ only in
  // case have no fixed order between them.
  std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  for (auto &k : keyed) s_cache.entries.push_back(std::move(k.second));
  if (readable) *readable = true;
  return s_cache.entries;
}

// Resets the shared state, then chooses the start folder: the parent of an already known file when
// there is one, otherwise a fallback directory. Title and patterns are copied, so the caller's
// strings need not outlive the call.
void open_builtin_file_picker(LauncherModel *m, BuiltinPickerKind kind, const char *title,
                              const char *const *patterns, int count, const char *filter_label, bool inline_) {
  g_rom_picker.open = false;
  g_rom_picker.title[0] = g_rom_picker.folder[0] = g_rom_picker.selected[0] = g_rom_picker.message[0] = 0;
  g_rom_picker.patterns.clear();
  g_rom_picker.filter_label.clear();
  g_rom_picker.focus_file = false;
  g_rom_picker.open = true;
  g_rom_picker.kind = kind;
  g_rom_picker.inline_ = inline_;
  lm_copy(g_rom_picker.title, title && *title ? title
                               : kind == kPickBios       ? "Select BIOS file"
                               : kind == kPickToolchainZip ? "Select toolchain zip"
                                                         : "Select game file");
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) g_rom_picker.patterns.push_back(patterns[i]);
  if (filter_label) g_rom_picker.filter_label = filter_label;
  // Forces a fresh read on opening, even when folder, time and patterns equal those of the last
  // listing.
  s_cache.valid = false;
  std::string start;
  if (m && kind == kPickBios) start = m->settings.bios_path;
  else if (m && kind == kPickToolchainZip) start = m->toolchain_zip;
  else if (m && kind == kPickGame) {
    // The environment hint is used only when the model's path isn't an existing regular file.
    start = m->rom_path;
    if (!is_regular(start.c_str())) {
      const char *hint = getenv("ZOVEVE_DISC_HINT");
      start = hint ? hint : "";
    }
  }
  char cwd[1024] = "";
  if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
  // A kPickAny request starts in the working directory. Other kinds without a usable file, always
  // the case for a disc slot, try the folder holding ZOVEVE_APPIMAGE_PATH, then HOME, then the
  // working directory.
  if (kind == kPickAny) start = cwd;
  else if (!is_regular(start.c_str())) {
    start.clear();
    const char *app = getenv("ZOVEVE_APPIMAGE_PATH");
    if (app && *app) {
      std::string parent = std::filesystem::path(app).parent_path().string();
      if (is_dir(parent.c_str())) start = parent;
    }
    if (start.empty()) {
      const char *home = getenv("HOME");
      start = home && *home ? home : cwd;
    }
  }
  // An existing file is preselected and its folder opened: "/roms/a.bin" gives selected
  // "/roms/a.bin" and folder "/roms".
  if (is_regular(start.c_str())) {
    set_text(g_rom_picker.selected, sizeof(g_rom_picker.selected), start);
    start = std::filesystem::path(start).parent_path().string();
  }
  // A bare relative name such as "a.bin" has an empty parent, which ends up here and becomes the
  // working directory.
  if (start.empty() || !is_dir(start.c_str())) start = cwd;
  set_text(g_rom_picker.folder, sizeof(g_rom_picker.folder), start);
  g_rom_picker.focus_file = true;
}

// Hands a chosen path to its consumer according to g_rom_picker.kind, so the kind must be set even
// when the browser was never opened.
void apply_builtin_picker_selection(LauncherModel *m, const char *path) {
  switch (g_rom_picker.kind) {
    case kPickBios:
      launcher_model_request_bios_path(m, path);
      break;
    case kPickToolchainZip:
      if (m) {
        lm_copy(m->toolchain_zip, path);
        m->job_error[0] = 0;
      }
      break;
    case kPickDiscSlot:
      if (g_disc_slot_target >= 0) launcher_model_set_disc_path(m, g_disc_slot_target, path);
      // The target serves one choice; without a new one, a later disc choice is ignored.
      g_disc_slot_target = -1;
      break;
    case kPickAny: {
      // The global is emptied before the call, so a callback that starts another pick_path can
      // store its own handler without it being wiped here. The explicit nullptr is needed because
      // a moved-from std::function has no guaranteed value.
      std::function<void(const char *)> cb = std::move(g_picker_callback);
      g_picker_callback = nullptr;
      if (cb) cb(path);
      break;
    }
    default:
      launcher_model_set_rom(m, path);
      break;
  }
}

// Result 1 from the native dialog is applied at once and 0 ends the request with nothing chosen.
// Other results fall through to the built-in browser.
void request_file_picker(LauncherModel *m, BuiltinPickerKind kind, const char *title, const char *const *patterns,
                         int count, const char *filter_label, bool inline_) {
  if (!builtin_picker_forced() && launcher_native_file_picker_available()) {
    int r = launcher_try_pick_file(title, patterns, count, filter_label, g_pick_buf, sizeof(g_pick_buf));
    if (r == 1) {
      g_rom_picker.kind = kind;
      apply_builtin_picker_selection(m, g_pick_buf);
      return;
    }
    if (r == 0) return;
  }
  open_builtin_file_picker(m, kind, title, patterns, count, filter_label, inline_);
}

// With a native dialog the callback runs before this returns, and not at all if nothing was
// picked. With the built-in browser it is stored and runs from a later draw call.
void pick_path(LauncherModel *m, const char *title, const char *const *patterns, int count, const char *filter_label,
               bool folder, std::function<void(const char *)> callback) {
  if (!builtin_picker_forced() && launcher_native_file_picker_available()) {
    char buf[1024];
    int ok = folder ? launcher_pick_folder(title, buf, sizeof(buf))
                    : launcher_pick_file(title, patterns, count, filter_label, buf, sizeof(buf));
    if (ok && callback) callback(buf);
    return;
  }
  open_builtin_file_picker(m, kPickAny, title, folder ? nullptr : patterns, folder ? 0 : count, filter_label, false);
  g_picker_callback = std::move(callback);
  g_picker_folder = folder;
}

// Draws one frame of the browser and acts on its buttons. The caller supplies the surrounding
// window or popup and says which through in_popup.
void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme &t, bool in_popup) {
  BuiltinRomPicker &p = g_rom_picker;
  ImGui::TextColored(vec(t.accent), "%s", p.title);
  ImGui::TextColored(vec(t.text_muted), "%s", T("Built-in browser (no desktop file-picker service required)"));
  if (!p.filter_label.empty()) ImGui::TextColored(vec(t.text_muted), T("Showing: %s"), p.filter_label.c_str());
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted(T("Folder"));
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof(p.folder), ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_dir(p.folder)) p.message[0] = 0;
    else lm_copy(p.message, "That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button(T("Up"), ImVec2(82, 30))) {
    // "/home/u" goes to "/home" and "/" stays put. A bare name has an empty parent and is left
    // alone.
    std::string parent = std::filesystem::path(p.folder).parent_path().string();
    if (!parent.empty()) {
      set_text(p.folder, sizeof(p.folder), parent);
      p.selected[0] = p.message[0] = 0;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Home"), ImVec2(82, 30))) {
    const char *home = getenv("HOME");
    if (home) {
      lm_copy(p.folder, home);
      p.selected[0] = p.message[0] = 0;
    }
  }
  bool readable = false;
  const std::vector<PickerEntry> &entries = builtin_picker_list(p.folder, &readable);
  // An existing message is kept, so a more specific one isn't overwritten on every frame.
  if (!readable && !p.message[0]) lm_copy(p.message, "Unable to open this folder.");
  // Clicks are collected here and applied after the list is drawn, so the folder and selection
  // don't change halfway through it. A new folder is listed on the next frame.
  std::string go_to, pick;
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
  // Only the visible rows are submitted, which keeps large folders cheap to draw.
  ImGuiListClipper clip;
  clip.Begin((int)entries.size());
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
      const PickerEntry &e = entries[(size_t)i];
      std::string name = e.path.filename().string();
      // ImGui hides what follows "##" but uses it for the widget's ID, so the full path keeps rows
      // apart.
      std::string label = (e.is_dir ? std::string("[Folder] ") + name : name) + "##" + e.path.string();
      bool sel = !e.is_dir && e.path.string() == p.selected;
      if (ImGui::Selectable(label.c_str(), sel)) {
        if (e.is_dir) go_to = e.path.string();
        else pick = e.path.string();
      }
    }
  }
  ImGui::EndChild();
  if (!go_to.empty()) {
    set_text(p.folder, sizeof(p.folder), go_to);
    p.selected[0] = p.message[0] = 0;
  } else if (!pick.empty()) {
    set_text(p.selected, sizeof(p.selected), pick);
    p.message[0] = 0;
  }
  ImGui::TextUnformatted(T("File"));
  // The focus request applies to the next widget, the file field, and is made once; repeating it
  // would pull the focus back on every frame.
  if (p.focus_file) {
    ImGui::SetKeyboardFocusHere();
    p.focus_file = false;
  }
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##builtin_picker_selected", p.selected, sizeof(p.selected));
  if (p.message[0]) ImGui::TextColored(vec(t.warn), "%s", T(p.message));
  ImGui::Dummy(ImVec2(0, 6));
  if (p.kind == kPickAny && g_picker_folder) {
    if (ImGui::Button(T("Use this folder"), ImVec2(180, 34)) && is_dir(p.folder)) {
      std::string chosen = p.folder;
      close_picker(in_popup);
      apply_builtin_picker_selection(m, chosen.c_str());
    }
  } else if (ImGui::Button(T("Use selected file"), ImVec2(180, 34))) {
    // The field can be typed into, so the path is checked again here and not just when listed. A
    // failed check leaves the browser open with a message.
    if (is_regular(p.selected) && builtin_picker_matches(std::filesystem::path(p.selected))) {
      // The path is copied and the picker closed before the choice is applied. A callback may open
      // the picker again, which clears p.selected, and closing afterwards would shut that new one.
      std::string chosen = p.selected;
      close_picker(in_popup);
      apply_builtin_picker_selection(m, chosen.c_str());
    } else {
      lm_copy(p.message, p.kind == kPickBios           ? "Select an existing BIOS image (.bin / .rom)."
                         : p.kind == kPickToolchainZip ? "Select an existing toolchain .zip archive."
                                                       : "Select an existing file matching this game's file types.");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Cancel"), ImVec2(110, 34))) {
    g_picker_callback = nullptr;
    close_picker(in_popup);
  }
}

// The frame loop's host of the popup browser.
void draw_builtin_picker(LauncherModel *m, const LauncherTheme *t) {
  // An inline browser is drawn by the page that opened it, so it is skipped here.
  if (!g_rom_picker.open || g_rom_picker.inline_ || !t) return;
  // OpenPopup and BeginPopupModal must get the same string, since the popup's ID is made from it.
  const char *id = g_rom_picker.kind == kPickToolchainZip ? "Select toolchain zip##builtin"
                   : g_rom_picker.kind == kPickAny        ? "Select##builtin_any"
                   : g_rom_picker.kind == kPickBios       ? "Select BIOS file##builtin"
                                                          : "Select game file##builtin";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(640, 600), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
    draw_builtin_rom_picker_contents(m, *t, true);
    ImGui::EndPopup();
  }
}

int launcher_open_file_picker(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                              const char *filter_name, LauncherPickDone done) {
  // The lambda keeps m as a plain pointer, so the model must outlive an open browser. The path
  // lies in a temporary buffer, and done must copy it to keep it.
  pick_path(m, title, patterns, pattern_count, filter_name, false, [m, done](const char *path) {
    if (done) done(m, path);
  });
  // Says only that the request was made; whether something was chosen shows in done being called.
  return 1;
}

int launcher_open_folder_picker(LauncherModel *m, const char *title, LauncherPickDone done) {
  pick_path(m, title, nullptr, 0, nullptr, true, [m, done](const char *path) {
    if (done) done(m, path);
  });
  return 1;
}
