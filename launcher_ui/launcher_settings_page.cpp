// The settings view: the page's columns and the display panel's rows.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/launcher_widgets.h"

// Draws the settings view and the rows of its display panel, immediate-mode, once per frame.
// draw_settings picks one or two columns, stores the choice in g_settings_two_col and places the
// system's composed panels by hand-computed positions. The video panel comes back into this code
// through its draw pointer: panel_video_draw reads that flag to size its box, then
// draw_display_controls picks the compact or the extended row list. Rows keep no state of their
// own: they show m->settings and report changes through launcher_model_ functions. The row helpers
// report a click or the chosen value, and tip() must directly follow the item it explains.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// The number is the stored setting and the label is only its display, so entries may be reordered
// freely but not renumbered.
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

// Written by draw_settings before any panel is drawn and read by panel_video_draw in the same
// frame. Until the first write it is false, which makes the video panel size itself to its
// content.
bool g_settings_two_col = false;

namespace {
const char *T(const char *s) { return launcher_i18n_text(s); }
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// tip() hands these exact strings to launcher_i18n_text, so a change of wording here also changes
// the text that is looked up there.
const char kT1[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char kT2[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
const char kT3[] =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char kT4[] =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
// Goes with the three-entry VSync combo of the extended list; kT2 is the two-state version for the
// compact list's checkbox.
const char kT5[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char kT6[] =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
const char kT7[] =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
// The model keeps an interval of 30 too, so the list names it.
const char kT8[] =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
const char kRunAheadTip[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

// Holds the text of the last tooltip shown. It is not cleared when the pointer leaves, so it tells
// what was shown last, not what is visible now.
std::string s_last_tooltip;

// Tests the item submitted just before the call, so nothing may be drawn in between. ImGui does
// not report a disabled item as hovered by default; when_disabled lifts that for rows inside
// BeginDisabled, whose tips should still be readable.
void tip(const char *text, bool when_disabled = false) {
  if (!ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) return;
  s_last_tooltip = T(text);
  ImGui::SetTooltip("%s", s_last_tooltip.c_str());
}

// Looks up by stored value, not by index. A value missing from the list gives an empty string, so
// a stored run-ahead of 7 shows a blank preview.
const char *choice_label(const SettingsChoice *c, int n, int v) {
  for (int i = 0; i < n; i++)
    if (c[i].value == v) return c[i].label;
  return "";
}

// A combo row: dim label, a 150-wide combo at the right; returns the value
// (the one chosen this frame, else the current one).
int combo_row(const char *label, const char *id, const SettingsChoice *c, int n, int current, const char *preview,
              const LauncherTheme &t) {
  // Has to come before the text: it lowers the label's baseline to match the taller framed combo
  // on the same line.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(t.text_muted), "%s", T(label));
  ImGui::SameLine();
  // Space left over once the combo has its 150. With 400 remaining the cursor moves 250 and the
  // combo ends at the right edge; with 100 remaining the result is -50, so the space_md minimum
  // applies and the combo still clears the label.
  float avail = ImGui::GetContentRegionAvail().x - 150;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail > t.space_md ? avail : t.space_md));
  ImGui::SetNextItemWidth(150);
  // Starts as the current value so that a closed combo, or an open one without a click, returns
  // the setting unchanged. Callers can therefore pass the result to a setter without checking for
  // a change.
  int value = current;
  if (pages_begin_combo(id, T(preview))) {
    for (int i = 0; i < n; i++) {
      bool sel = c[i].value == current;
      if (ImGui::Selectable(T(c[i].label), sel)) value = c[i].value;
      if (sel) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return value;
}

// The checkbox flips only the local copy of `on`. A true result means it was clicked this frame,
// and the caller must change the model, or the next frame draws the old state again.
bool checkbox_row(const char *label, const char *id, bool on, const LauncherTheme &t) {
  row_label_right(label, t, ImGui::GetFrameHeight());
  return ImGui::Checkbox(id, &on);
}

// The part after ## is not displayed but counts towards the ImGui id, which keeps two buttons
// apart when both read "Off". Text and id share 191 bytes, and a longer text would cut into the
// id.
bool button_row(const char *label, const char *id, const char *text, float w, const LauncherTheme &t) {
  row_label_right(label, t, w);
  char buf[192];
  snprintf(buf, sizeof(buf), "%s##%s", T(text), id);
  return ImGui::Button(buf, ImVec2(w, 30));
}

// The window-relative bottom of the last item.
float last_bottom() { return ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY(); }

// Accepts both separators and cuts after the later one: "packs\hd/snes" gives "snes". A path
// without a separator is returned whole, and one that ends in a separator gives an empty string.
// The result points into p.
const char *last_component(const char *p) {
  const char *a = strrchr(p, '/'), *b = strrchr(p, '\\');
  const char *c = a > b ? a : b;
  return c ? c + 1 : p;
}

// The checkbox and the folder share one line, because folder_browse_row continues the line of the
// item before it. The callback keeps the pointer m, so the model must still exist when a folder is
// chosen.
void compact_hdpack_row(LauncherModel *m, const LauncherTheme &t) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(T("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  if (folder_browse_row(m->settings.hdpack_dir, "hdpack", t))
    pages_pick_path(m, "Select HD pack folder (contains hdpack.txt)", nullptr, 0, nullptr, true,
                    [m](const char *p) { launcher_model_set_hdpack_dir(m, p); });
}

// Shows only the folder's last component, with the full path in the tooltip. The tooltip bypasses
// tip() because a path must not go through translation, so s_last_tooltip is set by hand.
void extended_hdpack_row(LauncherModel *m, const LauncherTheme &t) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(T("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.hdpack_dir;
  char shown[600];
  elide_left(dir[0] ? last_component(dir) : T("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
             sizeof(shown));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(t.text_muted), "%s", shown);
  if (dir[0] && ImGui::IsItemHovered()) {
    s_last_tooltip = dir;
    ImGui::SetTooltip("%s", dir);
  }
}

// True when none of the features that only draw_extended has rows for is present. This test is
// narrower than settings_extended_video: a model with VSync as its sole feature gets the compact
// list, yet its panel still grows to fit.
bool compact_list(const LauncherModel *m) {
  return !(m->window_size_feature || m->renderer_feature || m->supersampling_feature || m->aa_feature ||
           m->texture_filter_feature || m->screen_kind_feature || m->fmv_filter_feature || m->interp_feature ||
           m->skip_fmv_feature || m->rewind_feature || m->perspective_feature);
}

bool aspect_row_shows(const LauncherModel *m) {
  return (m->view_mode_labels && m->view_mode_count > 0) || m->widescreen_feature;
}

// Many rows are drawn inside their own condition: the feature test comes first, so && leaves the
// row out when the feature is absent, and the model is called only on a click.
void draw_compact(LauncherModel *m, const LauncherTheme &t) {
  LauncherSettings &s = m->settings;
  row_window_scale(m, t);
  row_fullscreen(m, t);
  if (m->display_layout_count > 0 &&
      button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180, t))
    launcher_model_cycle_display_layout(m);
  draw_aspect_row(m, t);
  if (m->integer_scale_feature && checkbox_row("Integer scaling", "##intscale", s.integer_scale != 0, t))
    launcher_model_toggle_integer_scale(m);
  // The scaling filter button replaces the linear filtering checkbox, so only one of the two is
  // offered.
  if (m->scaling_filter_feature) {
    if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), 180, t))
      launcher_model_cycle_scaling_filter(m);
  } else if (checkbox_row("Linear filtering", "##filter", s.linear_filter != 0, t)) {
    launcher_model_toggle_filter(m);
  }
  if (m->affine_filter_feature &&
      checkbox_row("Affine background smoothing", "##affine_filter", s.affine_filter != 0, t))
    launcher_model_toggle_affine_filter(m);
  if (m->frame_blend_feature) {
    if (checkbox_row("Frame blending", "##frame_blend", s.frame_blend != 0, t)) launcher_model_toggle_frame_blend(m);
    tip(kT1);
  }
  if (m->run_ahead_feature) row_run_ahead(m, t);
  if (m->vsync_feature) {
    // Stored VSync values are 1 on, 2 off and 3 adaptive, as in the extended combo. The box is
    // ticked for anything but 2, so adaptive shows here as on.
    if (checkbox_row("VSync", "##vsync", s.vsync != 2, t)) launcher_model_toggle_vsync(m);
    tip(kT2);
  }
  draw_shader_row(m, t);
  if (m->hdpack_feature) compact_hdpack_row(m, t);
}

void draw_extended(LauncherModel *m, const LauncherTheme &t) {
  LauncherSettings &s = m->settings;
  if (m->window_size_feature) {
    if (button_row("Window size", "window_size", launcher_model_window_size_label(m), 150, t))
      launcher_model_cycle_window_size(m);
  } else {
    row_window_scale(m, t);
  }
  if (m->integer_scale_feature && checkbox_row("Integer scaling", "##intscale", s.integer_scale != 0, t))
    launcher_model_toggle_integer_scale(m);
  if (m->renderer_feature) {
    row_label_right("Renderer", t, 150);
    ImGui::SetNextItemWidth(150);
    if (pages_begin_combo("##renderer", T(launcher_model_renderer_label(m)))) {
      int n = launcher_model_renderer_count(m);
      for (int i = 0; i < n; i++) {
        // Entries without a label are skipped but keep their number, because the index i itself is
        // what gets stored as the renderer. PushID(i) keeps two equal labels apart.
        const char *l = launcher_model_renderer_label_at(m, i);
        if (!l || !*l) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(T(l), s.renderer == i)) launcher_model_set_renderer(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->supersampling_feature) {
    if (button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m), 150, t))
      launcher_model_cycle_supersampling(m);
    tip(kT3);
  }
  row_fullscreen(m, t);
  if (m->display_layout_count > 0 &&
      button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180, t))
    launcher_model_cycle_display_layout(m);
  draw_aspect_row(m, t);
  // Exactly one filtering control is drawn, in this order of preference: scaling filter, texture
  // filter, plain linear checkbox.
  if (m->scaling_filter_feature) {
    if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), 150, t))
      launcher_model_cycle_scaling_filter(m);
  } else if (m->texture_filter_feature) {
    if (button_row("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m), 150, t))
      launcher_model_toggle_texture_filter(m);
  } else if (checkbox_row("Linear filtering", "##filter", s.linear_filter != 0, t)) {
    launcher_model_toggle_filter(m);
  }
  if (m->frame_blend_feature) {
    if (checkbox_row("Frame blending", "##frame_blend", s.frame_blend != 0, t)) launcher_model_toggle_frame_blend(m);
    tip(kT1);
  }
  if (m->aa_feature && button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), 150, t))
    launcher_model_cycle_aa(m);
  if (m->fmv_filter_feature) {
    // Video filtering is locked only when antialiasing is offered and set to 0. The button then
    // reads "Nearest" whatever the stored filter is, and that stored choice stays untouched for
    // when antialiasing returns.
    bool hard = m->aa_feature && s.anti_aliasing == 0;
    ImGui::BeginDisabled(hard);
    bool pressed =
        button_row("FMV filtering", "fmv_filter", hard ? "Nearest" : launcher_model_fmv_filter_label(m), 150, t);
    ImGui::EndDisabled();
    if (hard) tip("Antialiasing is off, so video is presented with hard pixels.", true);
    if (pressed && !hard) launcher_model_cycle_fmv_filter(m);
  }
  if (m->affine_filter_feature &&
      checkbox_row("Affine background smoothing", "##affine_filter", s.affine_filter != 0, t))
    launcher_model_toggle_affine_filter(m);
  draw_shader_row(m, t);
  if (m->perspective_feature) {
    if (checkbox_row("Perspective textures", "##persptex", s.perspective_texturing != 0, t))
      launcher_model_toggle_perspective_texturing(m);
    tip(kT4);
  }
  if (m->screen_kind_feature && button_row("Screen model", "screen_kind", launcher_model_screen_kind_label(m), 220, t))
    launcher_model_cycle_screen_kind(m);
  // Interpolation is not offered with renderer 0. The target rate below it appears only while
  // interpolation is on.
  if (m->interp_feature && s.renderer != 0) {
    if (checkbox_row("Frame interpolation", "##fi", s.frame_interp != 0, t)) launcher_model_toggle_frame_interp(m);
    if (s.frame_interp &&
        button_row("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), 150, t))
      launcher_model_cycle_interp_fps(m);
  }
  if (m->vsync_feature) {
    // Listed in reading order, Off, On, Adaptive, which is not the numeric order of the stored
    // values, so entries must be matched by value and not by position.
    static const SettingsChoice kVsync[3] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
    row_label_right("VSync", t, 150);
    ImGui::SetNextItemWidth(150);
    if (pages_begin_combo("##vsync_mode", T(launcher_model_vsync_label(m)))) {
      for (const SettingsChoice &c : kVsync)
        if (ImGui::Selectable(T(c.label), s.vsync == c.value)) launcher_model_set_vsync(m, c.value);
      ImGui::EndCombo();
    }
    tip(kT5);
  }
  if (m->skip_fmv_feature && checkbox_row("Skip FMVs", "##skipfmv", s.skip_fmv != 0, t))
    launcher_model_toggle_skip_fmv(m);
  if (m->rewind_feature) {
    if (checkbox_row("Rewind", "##rewind_enabled", s.rewind_enabled != 0, t)) launcher_model_toggle_rewind_enabled(m);
    tip(kT6);
    // The two rows stay visible but greyed while rewind is off, and their tips pass true so that
    // they can still be read. EndDisabled must run in both cases, since BeginDisabled(false) also
    // opens a scope.
    ImGui::BeginDisabled(!s.rewind_enabled);
    if (button_row("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), 150, t))
      launcher_model_cycle_rewind_depth(m);
    tip(kT7, true);
    if (button_row("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m), 150, t))
      launcher_model_cycle_rewind_interval(m);
    tip(kT8, true);
    ImGui::EndDisabled();
  }
  if (m->run_ahead_feature) row_run_ahead(m, t);
  if (m->hdpack_feature) extended_hdpack_row(m, t);
}
}  // namespace

// Continues the line of the item drawn before it, so the caller must submit that item first.
// Returns true on the frame Browse is clicked; opening the picker is left to the caller.
bool folder_browse_row(const char *folder, const char *id, const LauncherTheme &t) {
  ImGui::SameLine(0, 14);
  // Reserves the 78-wide button and a small gap before the path is shortened. On a very narrow
  // line the path still gets 50.
  float avail = ImGui::GetContentRegionAvail().x - 78 - t.space_sm;
  char shown[600];
  elide_left(folder[0] ? folder : T("(not set)"), avail > 50 ? avail : 50, shown, sizeof(shown));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(t.text_muted), "%s", shown);
  ImGui::SameLine();
  // Measured again after the path, whose drawn width varies. With 300 left the cursor moves 222,
  // so the button ends at the right edge; with less than 78 left it simply follows the path.
  float right = ImGui::GetContentRegionAvail().x - 78;
  if (right > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + right);
  return ImGui::Button((std::string(T("Browse")) + "##" + id).c_str(), ImVec2(78, 30));
}

// Decides whether the video box may grow beyond its fixed height. It covers each feature
// compact_list tests plus the optional rows of the compact list, so a new optional row must be
// added here too or it can be clipped in the two-column layout.
bool settings_extended_video(const LauncherModel *m) {
  return m->window_size_feature || m->renderer_feature || m->supersampling_feature || m->aa_feature ||
         m->texture_filter_feature || m->fmv_filter_feature || m->screen_kind_feature || m->interp_feature ||
         m->skip_fmv_feature || m->rewind_feature || m->perspective_feature || m->scaling_filter_feature ||
         m->affine_filter_feature || m->frame_blend_feature || m->run_ahead_feature || m->vsync_feature ||
         m->integer_scale_feature || m->hdpack_feature || m->display_layout_count > 0 || aspect_row_shows(m);
}

// Any of these makes the audio column size itself to its content in place of the fixed 240 height.
bool settings_tall_audio(const LauncherModel *m) {
  return m->spu_hq_feature || m->language_count > 0 || m->audio_device_count > 0;
}

const std::string &settings_last_tooltip() { return s_last_tooltip; }
// Values below 2, including an unset 0, preview as "1x"; values above 6 are not in the list and
// preview as blank.
const char *settings_scale_preview(int v) { return v < 2 ? "1x" : choice_label(kScaleChoices, 6, v); }
const char *settings_fullscreen_preview(int v) { return choice_label(kFullscreenChoices, 3, v); }

void row_window_scale(LauncherModel *m, const LauncherTheme &t) {
  int v = m->settings.window_scale;
  const char *preview = settings_scale_preview(v);
  v = combo_row("Window scale", "##window_scale", kScaleChoices, 6, v, preview, t);
  // Runs each frame, not only after a choice. A stored scale of 0 or less is therefore passed to
  // the setter as 1 as soon as the row is drawn.
  launcher_model_set_scale(m, v <= 0 ? 1 : v);
}

void row_fullscreen(LauncherModel *m, const LauncherTheme &t) {
  int v = m->settings.fullscreen;
  v = combo_row("Fullscreen", "##fullscreen", kFullscreenChoices, 3, v, settings_fullscreen_preview(v), t);
  launcher_model_set_fullscreen(m, v);
}

void row_run_ahead(LauncherModel *m, const LauncherTheme &t) {
  int v = m->settings.run_ahead;
  v = combo_row("Run-ahead", "##run_ahead", kRunAheadChoices, 5, v, choice_label(kRunAheadChoices, 5, v), t);
  launcher_model_set_run_ahead(m, v);
  tip(kRunAheadTip);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme &t) {
  if (!aspect_row_shows(m)) return;
  const char *label = m->aspect_label[0] ? m->aspect_label : "Aspect ratio";
  float w = 180;
  // Widens the reserved space by the badge and the 8 gap used below, so that button and badge
  // together end at the right edge. Both gaps must stay equal.
  if (m->aspect_experimental) w += ImGui::CalcTextSize(T("EXPERIMENTAL")).x + 8;
  row_label_right(label, t, w);
  char id[192];
  snprintf(id, sizeof(id), "%s##aspect_ratio", launcher_model_aspect_label(m));
  if (ImGui::Button(id, ImVec2(180, 30))) launcher_model_cycle_aspect(m);
  // Must stay ahead of the badge, which would otherwise become the last item and take over the
  // hover test.
  if (m->aspect_tooltip[0]) tip(m->aspect_tooltip);
  if (m->aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(t.accent), "%s", T("EXPERIMENTAL"));
  }
}

void draw_display_controls(LauncherModel *m, const LauncherTheme &t) {
  eyebrow_tracked("DISPLAY");
  if (compact_list(m)) draw_compact(m, t);
  else draw_extended(m, t);
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *tp) {
  // Must match the `grow` that draw_settings computes for the surrounding child. When both are
  // fixed, this box fills the 240-high parent without scrolling; when both grow, the parent takes
  // its height from this one.
  bool grow = !g_settings_two_col || settings_extended_video(m);
  if (grow) ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_display_controls(m, *tp);
  ImGui::EndChild();
}

void draw_settings(LauncherModel *m, const LauncherTheme &t) {
  float gap = t.space_md;
  float avail = ImGui::GetContentRegionAvail().x;
  // The narrowest usable column: a long row label in the current language, a 150 control and three
  // gaps. With a label of 200 and a gap of 12 that is 386, so a width of 800 (half is 394) gives
  // two columns and 780 (half is 384) gives one.
  float min_col = ImGui::CalcTextSize(T("Affine background smoothing")).x + 150 + 3 * gap;
  float half = (avail - gap) * 0.5f;
  bool two = min_col <= half;
  // Has to be set before video->draw below, which reaches panel_video_draw and reads it.
  g_settings_two_col = two;
  float col_w = two ? half : avail;
  bool ext = settings_extended_video(m);
  bool tall = settings_tall_audio(m);
  const char *const *list = m->system ? m->system->settings_panels : nullptr;
  const LauncherPanel *video = find_composed(list, "video", m), *audio = find_composed(list, "audio", m),
                      *hotkeys = find_composed(list, "hotkeys", m);
  bool psx = m->system && m->system->id && !strcmp(m->system->id, "psx");
  float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
  // Running lower edges of the columns, in window coordinates. They are tracked by hand because
  // the ImGui cursor follows only the last child drawn, not the taller column.
  float left_bottom = y0, right_bottom = y0;
  float right_x = two ? x0 + col_w + gap : x0;

  if (video) {
    bool grow = !two || ext;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(t.surface));
    ImGui::BeginChild("set_l", ImVec2(col_w, grow ? 0 : 240), grow ? ImGuiChildFlags_AutoResizeY : 0,
                      grow ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (video->draw) video->draw(m, &t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    left_bottom = last_bottom();
    right_bottom = two ? y0 : left_bottom + gap;
  }
  if (audio) {
    bool grow = tall || ext || !two;
    // Side by side, audio starts level with video at y0; in a single column it goes one gap below
    // video, or at the top when there is no video.
    ImGui::SetCursorPos(ImVec2(right_x, two ? y0 : (video ? left_bottom + gap : y0)));
    ImGui::BeginChild("set_r", ImVec2(col_w, grow ? 0 : 240), grow ? ImGuiChildFlags_AutoResizeY : 0,
                      grow ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (audio->draw) audio->draw(m, &t);
    ImGui::EndChild();
    right_bottom = last_bottom();
    if (!two) left_bottom = right_bottom;
  }
  bool hotkeys_drawn = false, right_more = false;
  if (list) {
    // The list ends with a null pointer. Video and audio are already placed, so they are passed
    // over here.
    for (const char *const *p = list; *p; p++) {
      const char *id = *p;
      if (!*id || !strcmp(id, "video") || !strcmp(id, "audio")) continue;
      // Only the "psx" system gets hotkeys inside this loop, stacked with the other panels. For
      // other systems they are drawn after the columns, at the end of the function.
      if (!strcmp(id, "hotkeys") && !psx) continue;
      const LauncherPanel *e = find_composed(list, id, m);
      // Extra panels need slot 1 to appear here; hotkeys are exempt from that.
      if (!e || (e->slot != 1 && strcmp(id, "hotkeys") != 0)) continue;
      if (!strcmp(id, "hotkeys")) hotkeys_drawn = true;
      if (audio) {
        // Each stacked panel needs its own child name, or ImGui would append it to the earlier
        // child. The buffer leaves 41 characters for the id, so ids must differ within those.
        char child[48];
        snprintf(child, sizeof(child), "set_r_%s", id);
        ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
        ImGui::BeginChild(child, ImVec2(col_w, 0), ImGuiChildFlags_AutoResizeY);
        if (e->draw) e->draw(m, &t);
        ImGui::EndChild();
        right_bottom = last_bottom();
        right_more = true;
      } else if (e->draw) {
        e->draw(m, &t);
      }
    }
  }
  (void)right_more;
  if (video || audio) {
    float bottom = left_bottom > right_bottom ? left_bottom : right_bottom;
    // Moves below the taller column. The empty Dummy is needed because moving the cursor alone
    // does not extend the window's content, while submitting an item does, and the scroll range
    // depends on it.
    ImGui::SetCursorPos(ImVec2(x0, bottom + gap));
    ImGui::Dummy(ImVec2(0, 0));
  }
  // Full-width hotkeys below the columns, unless the loop has already placed them.
  if (hotkeys && !hotkeys_drawn && hotkeys->draw) hotkeys->draw(m, &t);
}

void page_settings_draw(LauncherModel *m, const LauncherTheme *t) { draw_settings(m, *t); }
