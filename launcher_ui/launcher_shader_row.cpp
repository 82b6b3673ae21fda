// The display panel's shader row: a combo that browses the shader folders in
// place, the file picker, the shader folder and Clear.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_open.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_widgets.h"

namespace fs = std::filesystem;

namespace {
const char *T(const char *s) { return launcher_i18n_text(s); }
// Adds an ID after "##", which ImGui does not display, so this row's "Browse" does not clash with
// another button of the same text in the window.
std::string L(const char *text, const char *id) { return std::string(T(text)) + "##" + id; }

// The rows shown in the combo: the contents of g_shader_browse_listed, which can lag behind
// g_shader_browse_dir until the next frame's refresh.
std::vector<ShaderBrowseEntry> g_shader_browse;
std::string g_shader_browse_dir;
std::string g_shader_browse_listed;
// Marks the listing as out of date. An empty string could not do this, because it already stands
// for the list of roots.
const char kRelist[] = "\x01";
std::string s_base_override;
bool s_base_overridden = false;

// ASCII lower-cased bytes; a prefix sorts first.
bool name_less(const ShaderBrowseEntry &a, const ShaderBrowseEntry &b) {
  // "Bloom" sorts before "crt", and "crt" before "crt-geom". Bytes are compared unsigned, so
  // non-ASCII names come after ASCII ones. Names that differ only in case compare as equal, with
  // false both ways, as std::sort requires.
  size_t n = a.name.size() < b.name.size() ? a.name.size() : b.name.size();
  for (size_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)a.name[i], y = (unsigned char)b.name[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

// Looks at the last extension only, ignoring ASCII case: "CRT.GLSLP" passes and "crt.glsl.bak"
// does not.
bool shader_extension(const fs::path &p) {
  std::string e = p.extension().string();
  for (char &c : e)
    if (c >= 'A' && c <= 'Z') c += 32;
  return e == ".glsl" || e == ".glslp";
}

// The folder ".. /" leads to: the parent while inside a root, the root list
// ("") from a root itself and from any folder outside every root (a preset
// picked elsewhere), so going up always ends at the roots and "None".
std::string browse_up(const std::string &dir) {
  for (const ShaderBrowseEntry &r : shader_roots()) {
    if (r.path == dir) return "";
    // The '/' test keeps a sibling with a longer name out: "/x/shaders2" starts with "/x/shaders"
    // but is not inside it. From "/x/shaders/crt" the result is "/x/shaders".
    if (dir.size() > r.path.size() && dir.compare(0, r.path.size(), r.path) == 0 && dir[r.path.size()] == '/')
      return fs::path(dir).parent_path().generic_string();
  }
  return "";
}

}  // namespace

// Null or an empty string removes the override, and SDL's base path is used again.
void shader_set_base_for_tests(const char *dir) {
  s_base_overridden = dir && *dir;
  s_base_override = s_base_overridden ? dir : "";
}

const std::string &shader_browse_dir() { return g_shader_browse_dir; }
const std::vector<ShaderBrowseEntry> &shader_browse_listing() { return g_shader_browse; }

// Looks for "shaders" and "assets/shaders" under the working directory and then under the base
// folder, and keeps the ones that exist, in that order. A working directory that cannot be read is
// skipped.
std::vector<ShaderBrowseEntry> shader_roots() {
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) {
    candidates.push_back((cwd / "shaders").string());
    candidates.push_back((cwd / "assets/shaders").string());
  }
  std::string base;
  if (s_base_overridden) {
    base = s_base_override;
  } else if (const char *b = SDL_GetBasePath()) {
    base = b;
  }
  if (!base.empty()) {
    candidates.push_back((fs::path(base) / "shaders").string());
    candidates.push_back((fs::path(base) / "assets/shaders").string());
  }
  std::vector<ShaderBrowseEntry> out;
  for (const std::string &c : candidates) {
    if (!fs::is_directory(c, ec)) continue;
    // Paths are resolved before the duplicate test, because a program started from its own folder
    // finds the same places twice. If resolving fails, the unresolved path is used.
    fs::path canon = fs::weakly_canonical(c, ec);
    std::string path = ec ? fs::path(c).generic_string() : canon.generic_string();
    bool seen = false;
    for (const ShaderBrowseEntry &e : out) seen = seen || e.path == path;
    if (seen) continue;
    std::string name = path.rfind("sdmc:/retroarch", 0) == 0 ? "RetroArch (shaders_glsl)" : path;
    out.push_back({name, path, true});
  }
  return out;
}

// Returns folders first, then shader files, each group sorted by name. A folder that cannot be
// opened gives an empty list, and an error midway ends the listing with the entries read so far.
std::vector<ShaderBrowseEntry> shader_browse_list(const std::string &dir) {
  std::vector<ShaderBrowseEntry> dirs, files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry &e = *it;
    std::string name = e.path().filename().string();
    // Names starting with a dot or an underscore are left out, folders included.
    if (name.empty() || name[0] == '.' || name[0] == '_') continue;
    std::error_code ec2;
    fs::file_type type = e.symlink_status(ec2).type();
    // A link, or an entry whose type is not known, is looked up again through its target, so a
    // linked folder can be browsed like a real one.
    if (type == fs::file_type::symlink || type == fs::file_type::unknown || type == fs::file_type::none)
      type = e.status(ec2).type();
    if (type == fs::file_type::directory) {
      dirs.push_back({name, e.path().generic_string(), true});
    } else if (type == fs::file_type::regular && shader_extension(e.path())) {
      files.push_back({name, e.path().generic_string(), false});
    }
  }
  std::sort(dirs.begin(), dirs.end(), name_less);
  std::sort(files.begin(), files.end(), name_less);
  dirs.insert(dirs.end(), files.begin(), files.end());
  return dirs;
}

// "/s/crt/geom.glslp" becomes "geom (crt)", and a bare "geom.glslp" becomes "geom". The
// untranslated "None" is compared by draw_shader_row, which translates it for display.
std::string shader_preview(const char *path) {
  if (!path || !*path) return "None";
  fs::path p(path);
  std::string stem = p.stem().string();
  std::string folder = p.parent_path().filename().string();
  return folder.empty() ? stem : stem + " (" + folder + ")";
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &t) {
  if (!m->shader_feature) return;
  static const char *const kShaderPatterns[] = {"*.glsl", "*.glslp"};
  const char *path = m->settings.shader_path;
  row_label("Shader", t);
  float sp = t.space_sm;
  // What is left after the three buttons and their gaps, with a minimum of 120. With 500 px
  // available and a gap of 8 the combo gets 500 - 214 - 24 = 262.
  float w = ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * sp;
  ImGui::SetNextItemWidth(w > 120 ? w : 120);
  std::string preview = shader_preview(path);
  bool open = pages_begin_combo("##shader_preset", preview == "None" ? T("None") : preview.c_str(),
                                ImGuiComboFlags_HeightLargest);
  if (!open && path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  if (open) {
    // On opening, the combo starts in the current shader's folder if that still exists, else at
    // the roots. The forced relisting picks up files added since it was last open.
    if (ImGui::IsWindowAppearing()) {
      std::error_code ec;
      fs::path parent = fs::path(path).parent_path();
      g_shader_browse_dir = path[0] && !parent.empty() && fs::is_directory(parent, ec) ? parent.generic_string() : "";
      g_shader_browse_listed = kRelist;
    }
    // The disk is read only when the folder changes or a relist was requested, not on every frame
    // the combo is open.
    if (g_shader_browse_dir != g_shader_browse_listed) {
      g_shader_browse_listed = g_shader_browse_dir;
      g_shader_browse = g_shader_browse_dir.empty() ? shader_roots() : shader_browse_list(g_shader_browse_dir);
    }
    // A click is only noted here and applied after the loop, so the remaining rows of this frame
    // still belong to the folder being drawn. The new listing is read on the next frame.
    bool change = false;
    std::string next;
    if (!g_shader_browse_dir.empty()) {
      ImGui::TextDisabled("%s", g_shader_browse_dir.c_str());
      // Selecting an entry normally closes the combo; the flag keeps it open while moving between
      // folders.
      if (ImGui::Selectable(".. /", false, ImGuiSelectableFlags_NoAutoClosePopups)) {
        change = true;
        next = browse_up(g_shader_browse_dir);
      }
    } else {
      if (ImGui::Selectable(T("None"), !path[0])) launcher_model_clear_shader_path(m);
      if (g_shader_browse.empty()) ImGui::TextDisabled("%s", T("Put RetroArch GLSL shaders in shaders/"));
    }
    for (size_t i = 0; i < g_shader_browse.size(); i++) {
      const ShaderBrowseEntry &e = g_shader_browse[i];
      // Gives each row an ID by its index, so rows with the same label remain separate.
      ImGui::PushID((int)i);
      if (e.is_dir) {
        std::string label = e.name + " /";
        if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_NoAutoClosePopups)) {
          change = true;
          next = e.path;
        }
      } else {
        // Compares the text of the paths, so a preset stored with another spelling of the same
        // path is not highlighted.
        bool sel = e.path == path;
        if (ImGui::Selectable(e.name.c_str(), sel)) launcher_model_set_shader_path(m, e.path.c_str());
        if (sel && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
      }
      ImGui::PopID();
    }
    if (change) {
      g_shader_browse_dir = next;
      // Without this a new folder would open at the scroll position of the previous one.
      ImGui::SetScrollY(0);
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine(0, sp);
  if (ImGui::Button(L("Browse", "shader").c_str(), ImVec2(78, 30)))
    pages_pick_path(m, "Select GLSL shader", kShaderPatterns, 2, "GLSL shader (.glsl .glslp)", false,
                    [m](const char *p) { launcher_model_set_shader_path(m, p); });
  ImGui::SameLine(0, sp);
  if (ImGui::Button(L("Folder", "shader").c_str(), ImVec2(72, 30))) {
    std::error_code ec;
    // Creates the folder first so there is something to open. The path is relative to the working
    // directory, where shader_roots also looks, so presets added here appear in the combo.
    fs::create_directories("assets/shaders", ec);
    launcher_open_folder("assets/shaders");
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Open assets/shaders to add presets."));
  ImGui::SameLine(0, sp);
  ImGui::BeginDisabled(!path[0]);
  if (ImGui::Button(L("Clear", "shader").c_str(), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
