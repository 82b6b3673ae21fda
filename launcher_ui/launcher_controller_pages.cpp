/*
 * Draws the launcher's controller pages in immediate mode: the player cards, one player's
 * configuration and the hotkey table. A frame reads its labels and selections from the model, and
 * a click goes back through launcher_model_ and launcher_binds_ calls, so the state kept here is
 * small: the Auto Map step and player, and the rename dialog's text and open flag. A binding
 * button merely starts a capture; the input that ends it arrives through the event handler in
 * launcher_capture.cpp, and a later frame shows the result. Auto Map is built on that cycle: the
 * bindings block starts a capture, waits until none runs, then starts the next. It therefore
 * advances only while that block is drawn for the player it was started for.
 */
#include "launcher_ui/launcher_controller_pages.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "binds/launcher_binds.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_extras.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_extras_panels.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_widgets.h"

namespace {
// Both are -1 while Auto Map is idle. While it runs, the step is the index of the next capture to
// start, so during a capture it is already one past the button being asked for.
int s_automap_step = -1, s_automap_player = -1;
// Set by the Rename button and consumed by draw_rename_modal, so that OpenPopup and
// BeginPopupModal run at the same level of the ImGui ID stack, which they need to find the same
// popup.
bool s_rename_open = false;
// Outlives the frame because InputText edits it in place while the dialog is open. It holds 63
// bytes and the terminator.
char s_rename_buf[64];

const char *T(const char *s) { return launcher_i18n_text(s); }
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 col(const LauncherColor &c) { return ImGui::ColorConvertFloat4ToU32(vec(c)); }

// Never below 1, which panel_controller_draw needs: it uses the count as the upper bound of a
// clamp whose lower bound is 1.
int visible_players(const LauncherModel *m) { return std::clamp(launcher_model_visible_player_count(m), 1, 8); }

// A model without a system, or a system without an id, counts as "snes", so is() can compare
// without a null check and the SNES profile buttons appear.
const char *system_id(const LauncherModel *m) { return m->system && m->system->id ? m->system->id : "snes"; }
bool is(const LauncherModel *m, const char *id) { return !strcmp(system_id(m), id); }

// Holds copies of the strings, since collect_pads fills some entries from buffers that are gone
// when it returns.
struct PadEntry {
  char guid[40];
  char name[64];
  int joystick_id;
  // False for a pad that is remembered or assigned but not polled now; it is listed as
  // disconnected and can still be chosen.
  bool connected;
};

// The pads a source list offers, a GUID once each: on "psx" first the
// pads the PlayStation store remembers and the player's own pad, then
// every polled pad with a GUID.
bool add_pad(PadEntry *out, int *n, int cap, const char *guid, const char *name, int joystick_id, bool connected) {
  // Players are matched to pads by GUID, so a pad without one is not offered. Entries beyond cap
  // are dropped.
  if (!guid[0] || *n >= cap) return false;
  // The first entry with a GUID wins, so the order of the calls decides which name and joystick id
  // are shown. Two polled pads that share a GUID appear as one entry.
  for (int k = 0; k < *n; k++)
    if (!strcmp(out[k].guid, guid)) return false;
  PadEntry &e = out[(*n)++];
  snprintf(e.guid, sizeof(e.guid), "%s", guid);
  bool plain = !name || !name[0] || !strcmp(name, "Gamepad");
  snprintf(e.name, sizeof(e.name), "%s", plain ? "Controller" : name);
  e.joystick_id = joystick_id;
  e.connected = connected;
  return true;
}

// The result points into g_pads, so use it within the frame and do not store it. An empty GUID
// matches nothing, even a polled pad whose GUID is empty too.
const LauncherGamepadState *polled(const char *guid) {
  for (int i = 0; i < g_pad_count; i++)
    if (guid[0] && !strcmp(g_pads[i].guid, guid)) return &g_pads[i];
  return nullptr;
}

// Returns the number of entries written. The caller treats -1 and 0 alike, as no pad to offer; 0
// can happen when the polled pads have no GUID.
int collect_pads(LauncherModel *m, int player, PadEntry *out, int cap) {
  int n = 0;
  if (is(m, "psx")) {
    for (int k = 0; k < launcher_binds_psx_known_count(m); k++) {
      char guid[40], name[64];
      if (!launcher_binds_psx_known_at(m, k, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherGamepadState *pd = polled(guid);
      // A name the user chose stays. Otherwise the polled pad's name replaces the remembered one,
      // unless it is empty or the generic "Gamepad".
      if (pd && !launcher_binds_psx_name_is_custom(m, guid) && pd->name[0] && strcmp(pd->name, "Gamepad"))
        snprintf(name, sizeof name, "%s", pd->name);
      add_pad(out, &n, cap, guid, name, pd ? (int)pd->joystick_id : 0, pd != nullptr);
    }
    // Keeps the player's assigned pad in the list when it is unplugged and the store does not know
    // it. If the store listed it above, add_pad refuses the duplicate.
    if (m->settings.player_source[player] == 2) {
      const char *guid = m->settings.pad_guid[player];
      const LauncherGamepadState *pd = polled(guid);
      add_pad(out, &n, cap, guid, m->pad_name[player], pd ? (int)pd->joystick_id : m->pad_joystick_id[player],
              pd != nullptr);
    }
  } else if (g_pad_count == 0) {
    return -1;  // the list ends at "(no gamepad connected)"
  }
  for (int i = 0; i < g_pad_count; i++) add_pad(out, &n, cap, g_pads[i].guid, g_pads[i].name, (int)g_pads[i].joystick_id, true);
  return n;
}
}  // namespace

bool launcher_controller_automap_running(void) { return s_automap_step >= 0; }
int launcher_controller_automap_player(void) { return s_automap_player; }
int launcher_controller_automap_step(void) { return s_automap_step; }
// Resets the counters but leaves a running capture open, so a caller that wants to end both must
// cancel the capture as well. The capture code calls this on Escape.
void launcher_controller_automap_stop(void) { s_automap_step = s_automap_player = -1; }

// Gives SDL's name for a button, with a few changed to shorter pad terms, or "button" where SDL
// has no name. The string is SDL's or a literal, so the caller must not free it.
const char *settings_pad_button_label(int button) {
  const char *s = SDL_GetGamepadStringForButton((SDL_GamepadButton)button);
  if (!s || !*s) return "button";
  static const struct {
    const char *from, *to;
  } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                  {"rightshoulder", "r1"}};
  for (const auto &r : kRenames)
    if (!strcmp(s, r.from)) return r.to;
  return s;
}

// Turns a stored pad code into text; out must have room for 48 bytes. The codes are those the
// capture code builds: button + 1, 100 + 2 * axis + 1 for the positive direction, or 1000 + a mask
// of held buttons. Zero, which Backspace stores, and negative codes read as unbound.
void settings_pad_label(int code, char *out) {
  if (!out) return;
  if (code >= 1 && code <= 99) {
    snprintf(out, 48, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Since 100 is even, the low bit of the code is the direction. Axis 1 pushed positive is
    // stored as 103: (103 - 100) >> 1 gives 1, and the odd code gives '+'.
    const char *s = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)((code - 100) >> 1));
    snprintf(out, 48, "%s%c", s && *s ? s : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    // A chord of buttons 0 and 9 has the mask 1 + 512 = 513 and the code 1513; taking off 1000
    // gives the mask back, and the text becomes "a + l1".
    unsigned bits = (unsigned)(code - 1000);
    std::string text;
    for (int i = 0; i < 31 && bits; i++)
      if (bits & (1u << i)) {
        if (!text.empty()) text += " + ";
        text += settings_pad_button_label(i);
        // Long enough already: the copy below keeps at most 47 characters and the terminator.
        if (text.size() > 95) break;
      }
    snprintf(out, 48, "%s", text.empty() ? "(unbound)" : text.substr(0, 95).c_str());
  } else {
    snprintf(out, 48, "(unbound)");
  }
}

// Shared by the combo on the player card and the one on the configuration page. The source values
// are 0 for none, 1 for keyboard and 2 for a pad. Launcher_model_ calls take the player counted
// from zero, while the pad profile calls below count from one.
void draw_source_selectables(LauncherModel *m, int player) {
  if (ImGui::Selectable(T("None"), m->settings.player_source[player] == 0)) {
    launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
    if (is(m, "psx")) launcher_binds_refresh(m);
  }
  // With the mouse feature, player one gets two keyboard entries. Both mean source 1, and
  // mouse_enabled tells them apart, so both conditions go into the selected state.
  if (player == 0 && m->mouse_feature) {
    bool src1 = m->settings.player_source[0] == 1;
    if (ImGui::Selectable(T("Keyboard + Mouse"), src1 && m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(T("Keyboard"), src1 && !m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(T("Keyboard"), m->settings.player_source[player] == 1)) {
    launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
    if (is(m, "psx")) launcher_binds_refresh(m);
  }
  PadEntry pads[32];
  int n = collect_pads(m, player, pads, 32);
  if (n <= 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(T("(no gamepad connected)"), false);
    ImGui::EndDisabled();
    return;
  }
  int visible = visible_players(m);
  for (int i = 0; i < n; i++) {
    const PadEntry &e = pads[i];
    char text[160];
    // The index after ## is not displayed but is part of the ImGui ID, so two pads with the same
    // name remain separate entries.
    if (e.connected)
      snprintf(text, sizeof(text), "%s##pad%d", e.name, i);
    else
      snprintf(text, sizeof(text), "%s %s##pad%d", e.name, T("(disconnected)"), i);
    bool used = false;
    // A pad held by another visible player is greyed out. Players beyond the visible count are not
    // looked at, so an assignment left on a hidden one does not block the pad.
    for (int o = 0; o < visible; o++)
      if (o != player && m->settings.player_source[o] == 2 && !strcmp(m->settings.pad_guid[o], e.guid)) used = true;
    bool mine = m->settings.player_source[player] == 2 && !strcmp(m->settings.pad_guid[player], e.guid);
    if (used) ImGui::BeginDisabled();
    if (ImGui::Selectable(text, mine)) {
      // The source is stored before the profile is applied, because the profile calls receive just
      // the model and the player and no GUID. The refresh comes last, after the bindings may have
      // changed.
      launcher_model_set_source(m, player, 2, e.joystick_id, e.name, e.guid);
      if (is(m, "snes")) launcher_binds_apply_snes_pad_profile(m, player + 1);
      if (is(m, "psx")) launcher_binds_apply_psx_pad_profile(m, player + 1);
      launcher_binds_refresh(m);
    }
    if (used) ImGui::EndDisabled();
  }
}

// A card's height from what it holds, so the first frame already has it
// (a child sized by its contents only learns that a frame later).
static float player_panel_height(const LauncherModel *m) {
  const ImGuiStyle &st = ImGui::GetStyle();
  float gap = st.ItemSpacing.y;
  float h = st.WindowPadding.y * 2 + ImGui::GetTextLineHeight() + gap + 120 + gap + 6 + gap;
  if (m->pad_mode_feature && m->per_player_pad_mode) h += 28 + gap;
  h += ImGui::GetFrameHeight() + gap + 4 + gap + 32;
  return h + 2 * st.ChildBorderSize;
}

// Draws one card: title, pad picture, optional mode buttons, source combo, and the Configure
// button beside the status. Its fixed heights (120, 6, 28, 4, 32) are the ones player_panel_height
// counts.
void draw_player_panel(LauncherModel *m, const LauncherTheme &t, int player, float width) {
  char id[32];
  snprintf(id, sizeof(id), "player%d", player);
  ImGui::BeginChild(id, ImVec2(width, player_panel_height(m)), ImGuiChildFlags_Borders);
  ImGui::TextColored(vec(t.accent_text), "%s %d", T("PLAYER"), player + 1);
  const SystemProfile *sys = m->system;
  // The analog and digital pictures are used when the system names both images; otherwise the
  // single pad picture stands for either mode.
  bool pictures = sys && sys->pad_images[1] && sys->pad_images[2];
  const LauncherTexture *tex = &g_pad;
  if (pictures) {
    // A keyboard player without a mode table gets the digital picture whatever mode is stored, in
    // line with the Analog button being disabled for that case below.
    bool kb_no_table = m->settings.player_source[player] == 1 && !m->pad_mode_table;
    tex = kb_no_table || m->settings.pad_mode[player] == 2 ? &g_pad_digital : &g_pad_analog;
  }
  float avail = ImGui::GetContentRegionAvail().x;
  image_fit_centered(*tex, avail, 120);
  ImGui::Dummy(ImVec2(0, 6));
  if (m->pad_mode_feature && m->per_player_pad_mode) {
    struct Mode {
      int value;
      const char *label;
    } modes[8] = {{1, "Analog"}, {2, "D-Pad"}};
    // Must equal the number of filled entries in modes; the remaining ones have no label. At a
    // width of 300, two buttons come out at (300 - 4) / 2 = 148.
    int count = 2;
    float gap = 4, bw = (avail - gap * (count - 1)) / count;
    for (int i = 0; i < count; i++) {
      if (i) ImGui::SameLine(0, gap);
      // Read once before the button, because a click changes the stored mode in the middle of the
      // loop body. The push and the pop test this same value and so stay paired.
      bool current = m->settings.pad_mode[player] == modes[i].value;
      bool off = !m->pad_mode_table && modes[i].value == 1 && m->settings.player_source[player] == 1;
      if (current) ImGui::PushStyleColor(ImGuiCol_Button, vec(t.accent));
      if (off) ImGui::BeginDisabled();
      char bid[48];
      snprintf(bid, sizeof(bid), "%s##mode%d", T(modes[i].label), i);
      if (ImGui::Button(bid, ImVec2(bw, 28))) launcher_model_set_pad_mode(m, player, modes[i].value);
      if (off) ImGui::EndDisabled();
      if (current) ImGui::PopStyleColor();
    }
  }
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, player))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  if (ImGui::Button(T("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, player);
  ImGui::SameLine();
  // Tells whether a source is assigned, not whether a pad is polled: a keyboard player reads
  // "connected" too.
  bool on = m->settings.player_source[player] != 0;
  const char *status = on ? T("connected") : T("not assigned");
  // The dot takes 10 and the gap 8, which is why the text is drawn 18 to the right of the start.
  // The group is centred in its half, or left where it is if it is wider than that.
  float tw = 10 + 8 + ImGui::CalcTextSize(status).x;
  float x0 = ImGui::GetCursorPosX() + (half - tw) * 0.5f;
  if (x0 > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x0);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 c(p.x + 5, p.y + 16);
  if (on)
    dl->AddCircleFilled(c, 5, col(t.ok));
  else
    dl->AddCircle(c, 5, col(t.text_muted), 0, 1.5f);
  float lh = ImGui::GetTextLineHeight();
  dl->AddText(ImVec2(p.x + 18, p.y + 16 - lh * 0.5f), col(on ? t.ok : t.text_muted), status);
  // Draw list calls do not move the layout cursor, so this reserves the space of the dot and text,
  // level with the 32 high button.
  ImGui::Dummy(ImVec2(tw, 32));
  ImGui::EndChild();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  const LauncherTheme &t = *tp;
  int count = visible_players(m);
  float gap = t.space_md > 0 ? t.space_md : 12;
  float avail = ImGui::GetContentRegionAvail().x;
  // Fits as many cards of at least 300 as the width allows, but no more columns than players. With
  // 960 available and a gap of 12, 972 / 312 gives 3 columns of (960 - 24) / 3 = 312; two players
  // would get 474 each.
  int columns = std::clamp((int)((avail + gap) / (300 + gap)), 1, count);
  float w = (avail - (columns - 1) * gap) / columns;
  if (w < 1) w = avail;
  for (int i = 0; i < count; i++) {
    // Cards after the first in a row continue the line; the first card of a later row gets
    // vertical space instead.
    if (i % columns) ImGui::SameLine(0, gap);
    else if (i) ImGui::Dummy(ImVec2(0, gap));
    char id[16];
    snprintf(id, sizeof(id), "pc%d", i);
    ImGui::BeginChild(id, ImVec2(w, player_panel_height(m)));
    draw_player_panel(m, t, i, w);
    ImGui::EndChild();
  }
}

// Runs in each frame the SNES source block is drawn, and returns early unless the popup is open.
// The name is passed on by OK or Enter, and Cancel leaves it as it was.
static void draw_rename_modal(LauncherModel *m, int p) {
  if (s_rename_open) {
    ImGui::OpenPopup("Rename Controller");
    s_rename_open = false;
  }
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Rename Controller", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(T("Display name for this controller:"));
  ImGui::SetNextItemWidth(320);
  bool enter = ImGui::InputText("##snes_rename_pad", s_rename_buf, sizeof(s_rename_buf),
                                ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  // Taken after InputText has updated the buffer, so it covers this frame's typing. It also guards
  // Enter, which would otherwise get past the disabled OK button with an empty name.
  bool empty = !s_rename_buf[0];
  if (empty) ImGui::BeginDisabled();
  bool ok = ImGui::Button(T("OK"), ImVec2(120, 0));
  if (empty) ImGui::EndDisabled();
  if ((ok || enter) && !empty) {
    launcher_binds_rename_snes_gamepad(m, p + 1, s_rename_buf);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

static void draw_source_block(LauncherModel *m, const LauncherTheme &t, int p) {
  ImGui::BeginChild("cfg_src", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(vec(t.accent_text), "%s %d", T("CONTROLLER - PLAYER"), p + 1);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(T("Input source"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  if (is(m, "snes")) {
    // The profile buttons need a pad source with a GUID. The flag is kept in a local so that
    // BeginDisabled and EndDisabled pair up.
    bool pad = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
    if (!pad) ImGui::BeginDisabled();
    ImGui::SameLine();
    if (ImGui::Button(T("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
    // A disabled item does not count as hovered by default; the flag lets the tooltip explain the
    // button even when it is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
    ImGui::SameLine();
    if (ImGui::Button(T("Rename"))) {
      snprintf(s_rename_buf, sizeof(s_rename_buf), "%s", m->pad_name[p]);
      s_rename_open = true;
    }
    ImGui::SameLine();
    // Pushes the delete button, 130 wide, to the right edge. On a narrow page the cursor stays
    // put, so the button does not slide back over Rename.
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 130;
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (ImGui::Button(T("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T("Forget this controller's saved profile. The mapping in use is not changed."));
    // Closed before the modal is drawn, so the dialog does not inherit the disabled state.
    if (!pad) ImGui::EndDisabled();
    draw_rename_modal(m, p);
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(T("Deadzone"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(240);
  int dz = std::clamp((int)m->settings.deadzone[p], 0, 100);
  // The slider normally ends at 50 for finer control. A stored value above that, such as 70,
  // widens it to 100, because AlwaysClamp would otherwise cut the value to 50; once it is dragged
  // to 50 or less the short range returns.
  int top = dz <= 50 ? 50 : 100;
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, std::clamp(dz, 0, 100));
  ImGui::EndChild();
}

// The button a cell or an automap step stands for.
static int button_at(const LauncherModel *m, int k, int count, bool grid) {
  if (!grid) return k;
  const SystemProfile *s = m->system;
  // The table fills row by row, while layout_grid is stored column by column. With 2 columns and 6
  // rows, cell 3 is row 1, column 1, so the index is 1 + 6 * 1 = 7. Auto Map uses the same mapping
  // and so follows the order seen on the page.
  int idx = k / s->layout_cols + s->layout_rows * (k % s->layout_cols);
  return idx < count ? s->layout_grid[idx] : k;
}

// Prefers the system's own button names and falls back to the common ones when it has no table or
// the index lies past its end.
static const char *button_name(const LauncherModel *m, int b) {
  if (m->system && m->system->buttons && b < m->system->button_count) return m->system->buttons[b].name;
  return launcher_button_name(b);
}

// Draws the table of bindings and drives Auto Map. The order matters: the table shows the
// captures, the Auto Map step below may start a new one, and the status line at the end reports
// the state after that step.
static void draw_binds_block(LauncherModel *m, const LauncherTheme &t, int p) {
  ImGui::BeginChild("cfg_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  // In this mode the bindings are read straight from the settings arrays (key_bind, pad_bind) and
  // reset through the model. Otherwise labels and resets go through launcher_binds_, which is why
  // the flag is tested again at both places.
  bool assist = m->assist_feature && !is(m, "psx");
  int slots = assist ? 1 : std::max(1, m->system ? (int)m->system->binding_slots : 1);
  bool pad_mode = m->settings.player_source[p] == 2;
  ImGui::TextColored(vec(t.accent_text), "%s %d", T("INPUT BINDINGS - PLAYER"), p + 1);
  int count = launcher_model_active_button_count(m, p);
  float label_w = 70;
  for (int i = 0; i < count; i++) label_w = std::max(label_w, ImGui::CalcTextSize(T(button_name(m, i))).x + 20);
  float bw = slots == 1 ? 160 : 118;
  // A label width of 70 gives 246 for one binding button and 328 for two. Without a grid, a page
  // 700 wide then holds two single-button columns.
  float cell_w = slots == 1 ? label_w + 160 + 16 : label_w + 118 + 6 + 118 + 16;
  const SystemProfile *s = m->system;
  // The layout must cover the active buttons exactly. That keeps the index in button_at within the
  // grid, and the positive count means its division by layout_cols is never by zero.
  bool grid = s && s->layout_grid && s->layout_rows * s->layout_cols == count && count > 0;
  int columns = grid ? s->layout_cols : std::clamp((int)(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
  if (count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int k = 0; k < count; k++) {
      ImGui::TableNextColumn();
      int b = button_at(m, k, count, grid);
      // Many buttons can show the same text, such as "(unbound)", so the button number keeps their
      // IDs apart.
      ImGui::PushID(b);
      float x = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(vec(t.text_muted), "%s", T(button_name(m, b)));
      ImGui::SameLine(0, 0);
      ImGui::SetCursorPosX(std::max(x + label_w, ImGui::GetCursorPosX() + 6));
      // During an assist capture capture_button is the index of a shortcut row, not a console
      // button, so it must not highlight a cell here.
      bool capturing = m->capture_active && !m->assist_capture && m->capture_button == b;
      if (slots == 1 && pad_mode) {
        char text[64];
        if (capturing && m->capture_pad) snprintf(text, sizeof(text), "%s", T("[ press a button... ]"));
        else if (assist) settings_pad_label(m->settings.pad_bind[p][b], text);
        else snprintf(text, sizeof(text), "%s", launcher_binds_pad_label(m, p, b)[0] ? launcher_binds_pad_label(m, p, b) : T("(unbound)"));
        if (capturing && m->capture_pad) ImGui::PushStyleColor(ImGuiCol_Button, vec(t.accent));
        if (ImGui::Button(text, ImVec2(bw, 0))) launcher_model_begin_pad_capture(m, b);
        if (capturing && m->capture_pad) ImGui::PopStyleColor();
      } else if (slots == 1) {
        char text[64];
        if (capturing && !m->capture_pad) snprintf(text, sizeof(text), "%s", T("[ press a key... ]"));
        else if (assist) {
          int code = m->settings.key_bind[p][b];
          const char *n = code > 0 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
          snprintf(text, sizeof(text), "%s", n && *n ? n : T("(unbound)"));
        } else snprintf(text, sizeof(text), "%s", launcher_binds_key_label(m, p, b));
        if (capturing && !m->capture_pad) ImGui::PushStyleColor(ImGuiCol_Button, vec(t.accent));
        if (ImGui::Button(text, ImVec2(bw, 0))) launcher_model_begin_capture(m, b);
        if (capturing && !m->capture_pad) ImGui::PopStyleColor();
      } else {
        // The multi-slot layout shows two keyboard bindings, main and alternative. The ##s suffix
        // separates their IDs within the same cell when both have the same text.
        for (int sl = 0; sl < 2; sl++) {
          if (sl) ImGui::SameLine(0, 6);
          bool here = capturing && !m->capture_pad && m->capture_slot == sl;
          char text[64];
          snprintf(text, sizeof(text), "%s##s%d", here ? T("[ press a key... ]")
                                                       : (sl ? launcher_binds_alt_label(m, p, b) : launcher_binds_key_label(m, p, b)),
                   sl);
          if (ImGui::Button(text, ImVec2(bw, 0))) launcher_model_begin_capture_slot(m, b, sl);
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Automatic mapping of every button in turn.
  bool mine = s_automap_step >= 0 && s_automap_player == p;
  uint32_t pad_id = (uint32_t)m->pad_joystick_id[p];
  // For a keyboard player this is true from the start, so Auto Map does not wait on a pad.
  bool pad_rest = !pad_mode || launcher_input_gamepad_at_rest(pad_id);
  if (mine) {
    // Catches Escape between two captures. While one runs, the capture handler takes the key away
    // from the GUI and stops Auto Map itself.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      launcher_controller_automap_stop();
      // The next step waits until the last capture has ended and the pad is at rest, so a button
      // still held from one step cannot answer the next.
      mine = false;
    } else if (!launcher_capture_any(m) && pad_rest) {
      if (s_automap_step < count) {
        int b = button_at(m, s_automap_step, count, grid);
        if (pad_mode) launcher_model_begin_pad_capture(m, b);
        else launcher_model_begin_capture(m, b);
        // Counted up as soon as the capture starts. With 12 buttons the last one starts at step 11
        // and leaves 12, and the first frame after it ends finds 12 < 12 false and stops.
        s_automap_step++;
      } else {
        launcher_controller_automap_stop();
        mine = false;
      }
    }
  }
  if (!mine) {
    if (ImGui::Button(T("Auto Map All"))) {
      // The first capture starts in the next frame, since the code that advances the steps has
      // already run in this one. Starting here also takes Auto Map over from another player.
      s_automap_step = 0;
      s_automap_player = p;
    }
  } else if (ImGui::Button(T("Cancel Auto Map"))) {
    // Both calls are needed: stopping alone would leave the current button listening.
    launcher_model_cancel_capture(m);
    launcher_controller_automap_stop();
    mine = false;
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Reset to Defaults"))) {
    if (assist) launcher_model_reset_player_bindings(m, p);
    else launcher_binds_reset_player(m, p + 1);
  }
  if (mine) {
    if (pad_mode && !pad_rest && !launcher_capture_any(m)) {
      ImGui::TextColored(vec(t.accent), "%s", T("Auto Map - release the controller to continue"));
    } else {
      // The step is one ahead of the button being captured, so step 3 of 12 names the button at
      // position 2. The clamp covers step 0, when another capture was already running at the
      // start, and the inner max keeps its bounds valid when there are no buttons.
      int cur = std::clamp(s_automap_step - 1, 0, std::max(count - 1, 0));
      ImGui::TextColored(vec(t.accent), T("Auto Map %d/%d - press %s%s"), s_automap_step, count,
                         T(button_name(m, button_at(m, cur, count, grid))), pad_mode ? T(" on the controller") : "");
    }
  } else if (launcher_capture_any(m)) {
    ImGui::TextColored(vec(t.accent_text), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  }
  ImGui::EndChild();
}

// The assist or host shortcuts: one key and one pad input per named slot.
static void draw_assist_block(LauncherModel *m, const LauncherTheme &t) {
  const LauncherProfile *prof = launcher_backend_profile();
  // Keeps the row index within kLauncherAssistSlots even if the model reports more shortcuts.
  int count = std::min((int)m->assist_count, (int)kLauncherAssistSlots);
  // The row labels come from the host's profile rather than the model, so without it there is
  // nothing to name and the block is left out.
  if (!prof || !prof->assist_labels || count <= 0) return;
  ImGui::BeginChild("cfg_assist_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(vec(t.accent_text), "%s", T(m->assist_feature ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(vec(t.text_muted), "%s",
                     T(m->assist_feature ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  if (ImGui::BeginTable("controller_assist_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < count; i++) {
      ImGui::PushID(i);
      // The same index can also be a console button being captured, so assist_capture has to be
      // set as well.
      bool here = m->capture_active && m->assist_capture && m->capture_button == i;
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(T(prof->assist_labels[i] ? prof->assist_labels[i] : ""));
      ImGui::TableNextColumn();
      char key[64];
      int code = m->settings.assist_key[i];
      // A code outside SDL's scancode range is not looked up and reads as unbound.
      const char *n = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
      snprintf(key, sizeof(key), "%s##k", here && !m->capture_pad ? T("[ key... ]") : n && *n ? n : T("(unbound)"));
      if (ImGui::Button(key, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, 0);
      ImGui::TableNextColumn();
      char pad[64], text[80];
      settings_pad_label(m->settings.assist_pad[i], pad);
      // The ##k and ##p suffixes keep the two buttons of a row apart when both read "(unbound)".
      snprintf(text, sizeof(text), "%s##p", here && m->capture_pad ? T("[ button... ]") : pad);
      if (ImGui::Button(text, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (m->assist_capture) ImGui::TextColored(vec(t.accent_text), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  ImGui::EndChild();
}

// Puts the configuration page together from its blocks. The player is limited to 0..7 just as the
// capture code does it, so a captured binding lands on the player shown here.
void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t) {
  int p = std::clamp((int)m->config_player, 0, 7);
  draw_source_block(m, t, p);
  // The other consoles' sibling blocks (each only with its feature).
  draw_cfg_tpak_block(m, t, p);
  draw_cfg_zapper_block(m, t);
  ImGui::Spacing();
  draw_binds_block(m, t, p);
  if (m->assist_count > 0) {
    ImGui::Spacing();
    draw_assist_block(m, t);
  }
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t) {
  if (m && t) draw_controller_config_view(m, *t);
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  const LauncherTheme &t = *tp;
  ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(vec(t.accent_text), "%s", T("HOTKEYS"));
  // Bit i shows hotkey i. The default 0x7FF covers hotkeys 0 to 10.
  uint32_t mask = m->system && m->system->hotkey_mask ? m->system->hotkey_mask : 0x7FFu;
  bool pad = launcher_binds_pad_hotkeys();
  if (pad) {
    // Pad hotkeys replace the mask completely, so the three solar entries, 11 to 13, are added
    // just for keyboard hotkeys.
    mask = launcher_binds_pad_hotkey_mask();
    ImGui::TextColored(vec(t.text_muted), "%s", T("Hold a button (e.g. ZL) and press another. B alone cancels."));
  } else if (m->solar_feature) {
    mask |= (1u << 11) | (1u << 12) | (1u << 13);
  }
  int columns = std::clamp((int)(ImGui::GetContentRegionAvail().x / 280), 1, 3);
  float label_w = 0;
  // Measures just the hotkeys that will be shown, so a long hidden name does not widen the
  // columns.
  for (int i = 0; i < kBindsHotkeys; i++)
    if (mask & (1u << i)) label_w = std::max(label_w, ImGui::CalcTextSize(T(launcher_hotkey_name(i))).x);
  label_w += 16;
  if (ImGui::BeginTable("hk", columns)) {
    for (int i = 0; i < kBindsHotkeys; i++) {
      if (!(mask & (1u << i))) continue;
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      float x = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(vec(t.text_muted), "%s", T(launcher_hotkey_name(i)));
      ImGui::SameLine(0, 0);
      ImGui::SetCursorPosX(x + label_w);
      bool capturing = m->hk_capture && m->hk_index == i;
      const char *label = launcher_binds_hotkey_label(m, i);
      char text[64];
      snprintf(text, sizeof(text), "%s", capturing ? T("[ press... ]") : label[0] ? label : T("(unbound)"));
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, vec(t.accent));
      if (ImGui::Button(text, ImVec2(130, 0))) {
        // Drops buttons left over from an earlier, unfinished chord; they would otherwise be
        // joined to the new one.
        launcher_capture_clear_held();
        launcher_model_begin_hk_capture(m, i);
      }
      if (capturing) ImGui::PopStyleColor();
      if (pad) {
        ImGui::SameLine(0, 4);
        bool empty = !label[0];
        if (empty) ImGui::BeginDisabled();
        // An empty chord unbinds the hotkey, the same as Backspace during its capture. Keyboard
        // hotkeys have no such button and are cleared with Backspace.
        if (ImGui::Button("X", ImVec2(30, 0))) launcher_binds_set_pad_hotkey(m, i, "");
        if (empty) ImGui::EndDisabled();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}
