/*
 * Draws the launcher window frame by frame and decides what PLAY does. draw_ui paints the
 * background, opens a viewport-sized window, runs the header, a body chosen by m->view and the
 * footer, then draws the modal dialogs once that window has ended. Dashboard panels pass through
 * find_composed, which checks the system's list, kPanelRegistry and the panel's availability
 * before draw_panel runs them. User actions go back to the model, and the next frame shows the
 * result. launcher_play_pressed sets m->outcome when the game may start; a refused mod commit
 * leaves its reason in s_mod_status for the mods view.
 */
#include "launcher_ui/launcher_shell.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_skip.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_extras_panels.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_widgets.h"
#include "mods/mod_provider.h"

namespace {
// The identity panel follows the profile's identity flag
// (launcher_settings_pages.h).
int avail_save(const LauncherModel *m) { return launcher_avail_save(m); }
int avail_system(const LauncherModel *m) { return launcher_avail_system(m); }
int avail_tpak(const LauncherModel *m) { return m->tpak_count > 0; }
// The multitap (more than two players on the PlayStation), its analog
// mode, or the virtual stylus.
int avail_input(const LauncherModel *m) { return launcher_avail_input(m); }
int avail_solar(const LauncherModel *m) { return m->solar_feature; }
int avail_achievements(const LauncherModel *m) { return m->achievements != nullptr; }

// Empty at start and written by mod_note_error alone, so a message stays on the mods view until
// the next call replaces or clears it.
char s_mod_status[256];
// Tab of the mods view: 0 for features, 1 for installed packages. Kept across frames because the
// radio buttons write straight into it.
int s_mods_page = 1;

ImU32 col(const LauncherColor &c, float alpha_mul = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_mul));
}
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *T(const char *s) { return launcher_i18n_text(s); }

// Tests by really opening the file, so a path that exists but cannot be read also counts as false.
// Null and empty paths are turned away before fopen.
bool file_readable(const char *path) {
  if (!path || !*path) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// A dialog of this shell: open while its flag is set, centred when it first
// shows, sized to its contents, closed in the frame its flag was cleared.
template <typename Body>
void modal(const char *title, uint8_t flag, Body body) {
  // Runs when the flag is set and the popup is not open yet. While the flag stays set, a popup
  // closed by other means is opened again on the next frame.
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // flag is a copy taken at the call, so a button in body that clears the model's field takes
    // effect on the next call: that call skips body and closes the popup. For this reason modal
    // must keep being called after the flag has dropped to zero.
    if (flag) body();
    if (!flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

// width counts from the current cursor, while ImGui expects a wrap position local to the window,
// hence the added cursor x. The text goes through T here, so callers can pass the plain English
// string.
void wrapped(const char *text, float width, const LauncherColor *color = nullptr) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, vec(*color));
  ImGui::TextUnformatted(T(text));
  if (color) ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// Shared by both BIOS dialogs, which differ in the action they pass. The button needs one of the
// two prepare hooks and a readable disc image; the file is probed again on each frame the dialog
// is shown, so the button follows a file that appears or vanishes.
void generate_button(LauncherModel *m, void (*action)(LauncherModel *), const ImVec2 &size) {
  bool has_prepare = m->prepare_plain || m->prepare_generate;
  bool rom_ok = file_readable(m->rom_path);
  bool enabled = has_prepare && rom_ok;
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(T("Generate & rebuild\xE2\x80\xA6"), size)) action(m);
  ImGui::EndDisabled();
  // A disabled item does not report hovering by default, so the flag is needed for the tooltip to
  // explain the greyed button. The missing prepare hook is reported ahead of the missing disc
  // image.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", T(!has_prepare ? "Generate is unavailable (project/SDK not found).\nLaunch from Kelvar "
                                             "Launcher, or run the game from its source tree (src/current)."
                              : !rom_ok    ? "Select a disc image first"
                                           : "Generate is unavailable."));
}

void draw_dialogs(LauncherModel *m, const LauncherTheme &t) {
  draw_setup_wizard(m, &t);
  modal("Switch BIOS?", m->bios_confirm_open, [&] {
    wrapped("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
            "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
            "use Use OpenBIOS instead.",
            420);
    // This dialog shows the BIOS still awaiting confirmation, not the one in settings; with no
    // pending path it is labelled OpenBIOS.
    if (m->bios_pending_path[0]) {
      ImGui::TextColored(vec(t.text_muted), "%s", T("Selected:"));
      ImGui::SameLine();
      ImGui::TextUnformatted(m->bios_pending_path);
    } else {
      ImGui::TextUnformatted(T("Selected: OpenBIOS"));
    }
    if (m->bios_message[0]) ImGui::TextColored(vec(t.warn), "%s", m->bios_message);
    generate_button(m, launcher_model_bios_confirm_accept, ImVec2(200, 32));
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) {
      // The pending switch is cancelled before the new request is made, so the request does not
      // start while the old confirmation is still outstanding.
      launcher_model_bios_confirm_cancel(m);
      launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  });
  modal("BIOS not ready to Play", m->bios_play_prompt_open, [&] {
    wrapped("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
            "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
            440);
    // Unlike the switch dialog, this one shows the BIOS already stored in the settings, since the
    // question here is whether to play with it.
    if (m->settings.bios_path[0]) {
      ImGui::TextUnformatted(T("Current selection:"));
      ImGui::SameLine();
      ImGui::TextUnformatted(m->settings.bios_path);
    } else {
      ImGui::TextUnformatted(T("Current selection: OpenBIOS"));
    }
    if (m->bios_message[0]) ImGui::TextColored(vec(t.warn), "%s", m->bios_message);
    generate_button(m, launcher_model_bios_play_generate, ImVec2(120, 0));
    ImGui::SameLine();
    if (ImGui::Button(T("Use OpenBIOS"), ImVec2(120, 0))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  });
  draw_builtin_picker(m, &t);
  modal("Skip the launcher on boot?", m->skip_confirm_open, [&] {
    ImGui::TextUnformatted(T("The launcher will no longer appear - the game boots straight in. Run with "
                             "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back."));
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
  });
  modal("Restore default settings?", m->restore_confirm_open, [&] {
    ImGui::TextUnformatted(T("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                             "and save states are not changed."));
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
  });
}

void draw_background(const LauncherTheme &t) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImDrawList *bg = ImGui::GetBackgroundDrawList(vp);
  ImVec2 a = vp->Pos, b = ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  // Two stacked gradients meet at 42% of the height: bg fades to bg_low above that line and back
  // to bg below it. In a window 1000 pixels high the turn lies 420 pixels down.
  float mid = a.y + vp->Size.y * 0.42f;
  ImU32 top = col(t.bg), low = col(t.bg_low);
  bg->AddRectFilledMultiColor(a, ImVec2(b.x, mid), top, top, low, low);
  bg->AddRectFilledMultiColor(ImVec2(a.x, mid), b, low, low, top, top);
  // A wash of accent colour over the top 90 pixels, from 10% alpha at the edge to nothing, drawn
  // after the gradients so that it tints them.
  bg->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + 90), col(t.accent, 0.10f), col(t.accent, 0.10f),
                              col(t.accent, 0.0f), col(t.accent, 0.0f));
  if (t.scanlines) {
    // Scanlines go to the foreground list so that they cover the windows too; on the background
    // list the panels would hide them. One pixel in three is darkened, which makes 300 rectangles
    // for a height of 900.
    ImDrawList *fg = ImGui::GetForegroundDrawList(vp);
    ImU32 s = col(t.scanline);
    for (float y = a.y; y < b.y; y += 3) fg->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + 1), s);
  }
}

void draw_header(LauncherModel *m, const LauncherTheme &t) {
  const SystemProfile *sys = m->system;
  ImVec2 top = ImGui::GetCursorPos();
  float title_h = ImGui::GetFontSize() * 1.55f;
  // Brand mark.
  float bw = 44, bh = 33;
  // The height test guards the division below. The logo is scaled to 32 high: 192x64 becomes 96
  // wide, while 320x64 would become 160 and is held to 130 so that the title keeps its room.
  if (g_brand.id && sys && sys->brand_image && g_brand.height > 0) {
    bh = 32;
    bw = g_brand.width * 32.0f / g_brand.height;
    if (bw > 130) bw = 130;
  }
  ImGui::SetCursorPos(ImVec2(top.x, top.y + (title_h - bh) / 2 > 0 ? top.y + (title_h - bh) / 2 : top.y));
  image_fit_centered(g_brand, bw, bh);
  ImGui::SameLine(0, 12);
  ImGui::SetCursorPosY(top.y);
  ImGui::BeginGroup();
  ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.55f);
  char title[256];
  emoji_display(m->title[0] ? m->title : "(null)", title, sizeof(title));
  ImGui::TextUnformatted(title);
  ImGui::PopFont();
  if (g_wordmark.id) {
    ImGui::Dummy(ImVec2(1, 2));
    image_fit(g_wordmark, 240, 20);
  } else if (m->region[0]) {
    ImGui::TextColored(vec(t.text_muted), "%s", m->region);
  }
  ImGui::EndGroup();
  // Taken before the buttons move the cursor; compared with the buttons' lower edge further down
  // to find where the header ends.
  float bottom = ImGui::GetCursorPosY();

  // Buttons on the right, by view.
  const char *labels[4];
  // labels and targets are filled in step, and n counts both. At most four buttons are added,
  // which is the size of the arrays, so a fifth needs larger ones.
  int targets[4], n = 0;
  const LauncherProfile *prof = launcher_backend_profile();
  if (m->view == 0) {
    // The comma makes one statement of the two writes and sequences them: the label is stored at n
    // before n++ runs. It also keeps both writes under the if in the lines that follow.
    labels[n] = "Settings", targets[n++] = 1;
    if (m->mods) labels[n] = "Mods", targets[n++] = 4;
    if (m->assist_feature) labels[n] = "Assist Tools", targets[n++] = 5;
    if (prof && prof->credits_text && prof->credits_text[0]) labels[n] = "Credits", targets[n++] = 6;
  } else if (m->view != 7) {
    // Views 3 and 9 go back to view 8, the other views to the dashboard. View 7 gets no Back
    // button and shows a status text instead.
    labels[n] = "< Back", targets[n++] = (m->view == 3 || m->view == 9) ? 8 : 0;
  }
  float right = ImGui::GetWindowContentRegionMax().x;
  if (m->view == 7) {
    // LOBBY remains when there is no mod provider or it lacks the two package callbacks; otherwise
    // one of the three texts below replaces it.
    char line[256] = "LOBBY";
    if (m->mods && m->mods->package_count && m->mods->package_get) {
      int count = m->mods->package_count(m->mods->user), enabled = 0;
      char first[128] = "";
      for (int i = 0; i < count; i++) {
        ZoveveLauncherCModPackage pkg;
        // Cleared on every pass so that fields package_get leaves unset do not carry over from the
        // previous package.
        memset(&pkg, 0, sizeof(pkg));
        if (!m->mods->package_get(m->mods->user, i, &pkg) || !pkg.enabled) continue;
        // The post-increment is zero for the first enabled package alone, so its name is kept
        // while the rest are merely counted. Three enabled packages A, B and C give "Mods: A +2
        // more".
        if (!enabled++) snprintf(first, sizeof(first), "%s", pkg.name);
      }
      if (!enabled) snprintf(line, sizeof(line), "%s", T("Mods: vanilla match"));
      else if (enabled == 1) snprintf(line, sizeof(line), T("Mods: %s"), first);
      else snprintf(line, sizeof(line), T("Mods: %s +%d more"), first, enabled - 1);
    }
    ImVec2 ts = ImGui::CalcTextSize(line);
    // Right-aligned, and centred in the same 34-pixel band the buttons use in other views: a text
    // 18 high starts 8 pixels below the top of the band.
    ImGui::SetCursorPos(ImVec2(right - ts.x, top.y + 6 + (34 - ts.y) / 2));
    ImGui::TextColored(vec(t.accent_text), "%s", line);
  } else if (n) {
    // n buttons of 110 with n - 1 gaps of 6, so that the row ends at the right edge: four buttons
    // take 440 + 18 = 458. These numbers must match the size and spacing used in the loop.
    float total = n * 110.0f + (n - 1) * 6.0f;
    ImGui::SetCursorPos(ImVec2(right - total, top.y + 6));
    for (int i = 0; i < n; i++) {
      if (i) ImGui::SameLine(0, 6);
      char id[64];
      // ImGui shows the part before ## but hashes the whole string, so the index keeps the ids
      // apart even if two labels translate to the same word.
      snprintf(id, sizeof(id), "%s##hdr%d", T(labels[i]), i);
      if (ImGui::Button(id, ImVec2(110, 34))) launcher_model_set_view(m, targets[i]);
    }
  }
  float after = top.y + 6 + 34;
  // Continues below the taller of the title block and the button row, so neither is overlapped
  // when the font size changes.
  ImGui::SetCursorPos(ImVec2(top.x, bottom > after ? bottom : after));
  // Rule under the header.
  ImGui::Dummy(ImVec2(1, 8));
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), col(t.accent_text, 0.9f), col(t.accent_text, 0.15f),
                              col(t.accent_text, 0.15f), col(t.accent_text, 0.9f));
  // Three overlapping strips, 3, 6 and 9 pixels high with starting alphas 0.06, 0.03 and 0.02, add
  // up to a glow that is strongest just under the rule.
  for (int i = 1; i <= 3; i++) {
    float a = 0.06f / i;
    dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + 2), ImVec2(p.x + w, p.y + 2 + 3.0f * i), col(t.accent_text, a),
                                col(t.accent_text, a * 0.2f), col(t.accent_text, 0), col(t.accent_text, 0));
  }
  // Draw list calls do not move the layout cursor, so the rule's height is reserved by an item of
  // its own.
  ImGui::Dummy(ImVec2(w, 2));
  ImGui::Dummy(ImVec2(1, 12));
}

void rom_patch_done(LauncherModel *m, const char *path) { launcher_model_set_rom_patch(m, path); }

// The ROM patch card depends on the model's feature flag and not on a mod provider, so it is drawn
// first. Without a provider the view ends with a reason, which lets the code after that return use
// m->mods freely.
void draw_mods_view(LauncherModel *m, const LauncherTheme &t) {
  if (m->rom_patch_feature) {
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders);
    eyebrow_tracked("ROM PATCH");
    // The checkbox edits a local copy; the setting changes through the model's toggle, and the
    // copy is read afresh on the next frame.
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    ImGui::SameLine();
    float right = ImGui::GetWindowContentRegionMax().x;
    // Leaves room for Browse (95), Clear (70) and the gap between them, so both sit at the right:
    // with right at 800 and space_md 16, Browse starts at 619.
    ImGui::SetCursorPosX(right - 95 - 70 - t.space_md);
    if (ImGui::Button(T("Browse..."), ImVec2(95, 28))) {
      // Static, so the array stays valid after this function returns. The 3 passed with it must
      // follow the number of patterns.
      static const char *const kPatterns[] = {"*.ips", "*.bps", "*.ips32"};
      launcher_open_file_picker(m, "Select ROM patch", kPatterns, 3, "ROM patches", rom_patch_done);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
    if (ImGui::Button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    if (m->settings.rom_patch_path[0]) {
      elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof(shown));
      ImGui::TextColored(vec(t.text_muted), "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    } else {
      ImGui::TextColored(vec(t.text_muted), "%s", T("No patch selected"));
    }
    if (m->rom_patch_label[0]) wrapped(m->rom_patch_label, ImGui::GetContentRegionAvail().x);
    if (m->rom_patch_status[0]) ImGui::TextColored(vec(t.accent), "%s", m->rom_patch_status);
    ImGui::EndChild();
  }
  if (!m->mods) {
    const LauncherProfile *prof = launcher_backend_profile();
    const char *why = prof && prof->mods_unavailable && prof->mods_unavailable[0]
                          ? prof->mods_unavailable
                          : "Mods are not available: the game offers no mod support.";
    ImGui::Dummy(ImVec2(1, 8));
    wrapped(T(why), ImGui::GetContentRegionAvail().x, &t.warn);
    return;
  }
  ImGui::Dummy(ImVec2(1, 8));
  if (s_mod_status[0]) wrapped(s_mod_status, ImGui::GetContentRegionAvail().x, &t.warn);
  const ModLauncherProvider *p = m->mods;
  // The features tab needs all five callbacks; a provider lacking even one gets packages only.
  // s_mods_page is then forced to 1, since a leftover 0 would ask for a tab that has no button.
  bool features = p->feature_count && p->feature_get && p->feature_enable && p->feature_set_option &&
                  p->feature_option_get;
  if (features) {
    ImGui::RadioButton(T("Features"), &s_mods_page, 0);
    ImGui::SameLine();
    ImGui::RadioButton(T("Installed packages"), &s_mods_page, 1);
  } else {
    s_mods_page = 1;
  }
  page_mods_draw(m, &t, s_mods_page);
}

void draw_credits(const LauncherTheme &t) {
  const LauncherProfile *prof = launcher_backend_profile();
  ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("CREDITS");
  // The header offers Credits only when there is text, so the fallback matters when view 6 is
  // entered in another way.
  const char *text = prof && prof->credits_text && prof->credits_text[0]
                         ? prof->credits_text
                         : "Credits have not been supplied for this title.";
  wrapped(text, ImGui::GetContentRegionAvail().x, &t.text);
  ImGui::EndChild();
}

// Players shown on the dashboard: 1..8, two on the PlayStation without its
// multitap.
int visible_players(const LauncherModel *m) {
  // Clamps what is shown without changing the stored setting: 0 gives 1 and 12 gives 8. With 4
  // stored on "psx" and the multitap off the result is 2, and 4 returns as soon as the multitap is
  // on.
  int n = m->settings.players < 1 ? 1 : m->settings.players > 8 ? 8 : m->settings.players;
  if (m->system && m->system->id && !strcmp(m->system->id, "psx") && !m->settings.multitap && n > 2) n = 2;
  return n;
}

// Accepts null so that a find_composed result can be passed straight in; a panel that is not
// listed or not available simply draws nothing.
void draw_panel(const LauncherPanel *p, LauncherModel *m, const LauncherTheme *t) {
  if (p && p->draw) p->draw(m, t);
}
}  // namespace

// Rewritten by draw_dashboard on each call, before the game panel is drawn, so the value always
// belongs to the current layout.
bool g_game_panel_fill = false;

// Fields are positional: id, page, slot, availability test, draw function. The entry with a null
// id ends the table for launcher_panel_find, so new panels go before it. The extern declaration in
// the header gives this const array external linkage.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"achievements", 1, 1, avail_achievements, panel_achievements_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

extern "C" const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

// Exact, case-sensitive search that returns the first match; a second entry with the same id would
// never be found. It ignores availability, which find_composed checks afterwards.
extern "C" const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; p++)
    if (!strcmp(p->id, id)) return p;
  return nullptr;
}

// Tests may return any nonzero value, and the result is reduced to 0 or 1. A null entry counts as
// unavailable, whereas a null test means the panel is always available.
extern "C" int launcher_panel_available(const LauncherPanel *entry, const LauncherModel *model) {
  if (!entry) return 0;
  if (!entry->available) return 1;
  return entry->available(model) ? 1 : 0;
}

// Being in the registry is not enough, as the system's list has to name the panel. Even then
// "tpak", for example, gives null while tpak_count is 0.
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model) {
  if (!list || !id) return nullptr;
  bool listed = false;
  for (const char *const *p = list; *p; p++)
    if (!strcmp(*p, id)) { listed = true; break; }
  if (!listed) return nullptr;
  const LauncherPanel *e = launcher_panel_find(id);
  return e && launcher_panel_available(e, model) ? e : nullptr;
}

// Null clears the line. Text beyond 255 characters is cut to fit the buffer.
void mod_note_error(const char *text) { snprintf(s_mod_status, sizeof(s_mod_status), "%s", text ? text : ""); }
const char *mod_status_text(void) { return s_mod_status; }

// Checks run from the first obstacle to the last, so the user gets one next step: BIOS, then disc
// verification, then a running job, then the general request for a file. Two of the answers live
// in a static buffer that the next call may overwrite, so use the text at once or copy it.
const char *launcher_play_disabled_reason(const LauncherModel *m) {
  static char buf[128];
  // A BIOS that blocks play also gives an empty reason, because PLAY stays enabled in that case
  // and opens a prompt.
  if (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return "";
  const char *noun = m->media_noun[0] ? m->media_noun : "ROM";
  if (m->bios_feature && !m->bios_ok) return T("Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  // A size label of "--" is treated like a missing file, so the checks for a chosen file are
  // skipped and the general message is returned.
  if (m->rom_path[0] && strcmp(m->rom_size_label, "--") != 0) {
    bool disc = m->system && m->system->is_disc;
    if (disc && (m->disc_info.accepted == 0 || m->disc_info.accepted == 3)) {
      snprintf(buf, sizeof(buf), T("Select a verified %s first"), noun);
      return buf;
    }
    if (m->job_running) return T("Wait for the current setup job to finish");
  }
  snprintf(buf, sizeof(buf), T("Select a valid %s first"), noun);
  return buf;
}

// Order matters: the BIOS prompt comes first, then the ROM patch, then the mod commit, and
// m->outcome becomes 1 only when the steps that apply have succeeded. On any other path it keeps
// its value and the launcher stays open to further input.
void launcher_play_pressed(LauncherModel *m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (launcher_model_prepare_rom_patch(m)) {
    if (m->mods && m->mods->commit) {
      // The commit comes after the patch is prepared because it is given the effective ROM path,
      // which may depend on that patch.
      if (m->mods->commit(m->mods->user, launcher_model_effective_rom_path(m))) {
        m->outcome = 1;
      } else {
        const char *err = m->mods->error ? m->mods->error(m->mods->user) : nullptr;
        mod_note_error(err && *err ? err : "The mod operation failed.");
      }
    } else {
      m->outcome = 1;
    }
  } else if (m->rom_patch_feature && m->settings.rom_patch_enabled) {
    // A patch that is enabled but could not be prepared leads to the mods view, where the patch
    // card and its status line are.
    launcher_model_set_view(m, 4);
  }
}

// Chooses between two layouts by width. Below 820 the panels are stacked; otherwise the game panel
// gets a 400-pixel left column, the others share the right one, and tpak runs across the full
// width beneath both.
void draw_dashboard(LauncherModel *m, const LauncherTheme *t, float gap) {
  const char *const *list = m->system ? m->system->dashboard_panels : nullptr;
  const LauncherPanel *game = find_composed(list, "game", m), *ctrl = find_composed(list, "controller", m),
                      *save = find_composed(list, "save", m), *tpak = find_composed(list, "tpak", m),
                      *ident = find_composed(list, "identity", m);
  float w = ImGui::GetContentRegionAvail().x;
  if (w < 820) {
    g_game_panel_fill = false;
    const LauncherPanel *order[5] = {game, ctrl, ident, save, tpak};
    bool first = true;
    for (const LauncherPanel *p : order) {
      if (!p) continue;
      // Spacing goes in front of every panel but the first one actually drawn, so absent panels
      // leave no double gaps.
      if (!first) ImGui::Spacing();
      first = false;
      draw_panel(p, m, t);
    }
    return;
  }
  float h = ImGui::GetContentRegionAvail().y;
  // With 600 pixels available and a tpak panel, the columns get 420 and the remaining 180 are left
  // for it. Without one they take the full height.
  float tpak_h = tpak ? h * 0.3f : 0;
  // Must be set before the game panel is drawn just below.
  g_game_panel_fill = !save && !tpak;
  if (begin_container("dash_l", ImVec2(400, h - tpak_h), 0, 0)) draw_panel(game, m, t);
  // EndChild and the colour pop stand outside the if: ImGui requires EndChild even when the child
  // reports that it is not visible, and skipping either would unbalance its stacks.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::SameLine(0, gap);
  if (begin_container("dash_r", ImVec2(0, h - tpak_h), 0, 0)) {
    // From three players on, the controller and identity panels get a box of fixed height, so a
    // long list cannot push the save panel down. The box is half the column but at least 100: 500
    // gives 250, 160 gives 100.
    if (save && visible_players(m) >= 3) {
      float ch = ImGui::GetContentRegionAvail().y * 0.5f;
      if (begin_container("dash_ctrl", ImVec2(0, ch < 100 ? 100 : ch), 0, 0)) {
        draw_panel(ctrl, m, t);
        draw_panel(ident, m, t);
      }
      ImGui::EndChild();
      ImGui::PopStyleColor();
      draw_panel(save, m, t);
    } else {
      draw_panel(ctrl, m, t);
      draw_panel(ident, m, t);
      draw_panel(save, m, t);
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  if (tpak) draw_panel(tpak, m, t);
}

void draw_footer(LauncherModel *m, const LauncherTheme *tp, float height) {
  const LauncherTheme &t = *tp;
  (void)height;
  // 22.25 of gap plus the 1.5 of the rule make 23.75 above the footer row.
  ImGui::Dummy(ImVec2(1, 23.75f - 1.5f));
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), col(t.border, 0.2f),
                                                      col(t.accent_text, 0.7f), col(t.accent_text, 0.7f),
                                                      col(t.border, 0.2f));
  ImGui::Dummy(ImVec2(w, 1.5f));
  float row_y = ImGui::GetCursorPosY();
  float left = ImGui::GetCursorPosX();
  float right = ImGui::GetWindowContentRegionMax().x;
  if (m->view == 0) {
    float fh = ImGui::GetFrameHeight();
    ImGui::SetCursorPos(ImVec2(left, row_y + (46 - fh) / 2));
    bool skip = m->settings.skip_launcher != 0;
    // The box works on a copy of the setting, so a click only sends a request, and the tick
    // follows whatever the model holds on the next frame.
    if (ImGui::Checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(left, row_y + 6));
    if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
  }
  if (m->view == 7 || m->view == 3) {
    page_netplay_draw(m, tp, 100 + m->view);  // the lobby footers
    // Ends the row at the same 46 pixels as in the other views. Returning here keeps PLAY and its
    // key handling out of views 3 and 7.
    ImGui::SetCursorPosY(row_y + 46);
    return;
  }
  ImGuiIO &io = ImGui::GetIO();
  bool focus_footer = false;
  // Gamepad B, Start or Backspace moves the focus to PLAY. This is held back while text is typed,
  // an item is active or a popup is open, where those keys have their own meaning. The false
  // argument ignores key repeat.
  if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) &&
      (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
       ImGui::IsKeyPressed(ImGuiKey_Backspace, false)))
    focus_footer = true;
  bool netplay_on = m->netplay_enabled && m->netplay;
  if (netplay_on && m->view <= 2) {
    // Placed left of PLAY, which takes the last 210 pixels, with a gap of 12: the button starts
    // 392 pixels from the right edge.
    ImGui::SetCursorPos(ImVec2(right - 210 - 12 - 170, row_y));
    if (ImGui::Button(T("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
  }
  if (m->view == 8) {
    // The row keeps its height through an item, so the cursor after it stays
    // inside what the window holds.
    ImGui::SetCursorPos(ImVec2(left, row_y));
    ImGui::Dummy(ImVec2(1, 46));
    return;
  }
  bool can = launcher_model_can_launch(m) != 0;
  bool bios = launcher_model_bios_blocks_play(m) != 0;
  // A blocking BIOS still leaves PLAY enabled, since pressing it opens the prompt that resolves
  // the block.
  bool enabled = can || bios;
  ImGui::SetCursorPos(ImVec2(right - 210, row_y));
  // Applies to the next item submitted, so nothing may come between this call and the PLAY button.
  if (focus_footer) ImGui::SetKeyboardFocusHere();
  bool pressed = neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
  ImGui::SetItemDefaultFocus();
  // PLAY holds the keyboard focus while nothing else does, so Enter plays.
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ImGuiWindow *win = ImGui::GetCurrentWindow();
  // Refers to the last item submitted, so it has to be read before another item is drawn.
  ImGuiID play_id = ImGui::GetItemID();
  bool no_popup = !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
  // Takes the focus only when no item has it, no other window is the navigation target and no
  // popup is open, so it does not pull the user away from a control already reached.
  if (enabled && g.NavId == 0 && (!g.NavWindow || g.NavWindow == win) && no_popup) {
    if (g.NavWindow != win) ImGui::FocusWindow(win);
    ImGui::SetFocusID(play_id, win);
  }
  // Focused without a visible cursor (nothing navigated yet), Enter and
  // Space still press it.
  if (!pressed && enabled && no_popup && g.NavId == play_id && !g.NavCursorVisible && !io.WantTextInput &&
      (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false) ||
       ImGui::IsKeyPressed(ImGuiKey_Space, false)))
    pressed = true;
  if (pressed) {
    launcher_play_pressed(m);
  } else if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", launcher_play_disabled_reason(m));
    // Clicking the disabled button opens the setup wizard when the model has one, so the click
    // still leads somewhere.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_wizard) m->setup_active = 1;
  }
}

void draw_ui(LauncherModel *m, const LauncherTheme *tp, float width, float height) {
  const LauncherTheme &t = *tp;
  (void)width;
  draw_background(t);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // A transparent window lets the gradient on the background list show through. Begin reads the
  // colour, so it can be popped right after.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  draw_header(m, t);
  // Keeps 92 pixels for the footer: its 46-pixel row, the 23.75 above it and 22.25 for item
  // spacing. A taller footer needs a larger number here.
  float body_h = ImGui::GetContentRegionAvail().y - 92;
  if (body_h < 80) body_h = 80;
  if (begin_container("body", ImVec2(0, body_h), 0, 0)) {
    // These numbers are the ones the header buttons, the footer and launcher_play_pressed pass to
    // launcher_model_set_view; an unknown view leaves the body empty.
    switch (m->view) {
      case 0: draw_dashboard(m, tp, t.space_md); break;
      case 1: page_settings_draw(m, tp); break;
      case 2: {
        const char *const *list = m->system ? m->system->controller_panels : nullptr;
        draw_panel(find_composed(list, "controller_config", m), m, tp);
        break;
      }
      case 4: draw_mods_view(m, t); break;
      case 5: page_assist_tools_draw(m, tp); break;
      case 6: draw_credits(t); break;
      case 3: case 7: case 8: case 9: page_netplay_draw(m, tp, m->view); break;
      default: break;
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(m, tp, height);
  ImGui::End();
  // Called after End so that the popups are not opened from within the launcher window, and with
  // the same ids whatever view is showing.
  draw_dialogs(m, t);
}
