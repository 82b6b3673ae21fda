// The dashboard's "game" card: the chosen game file, whether it matches the
// game's identity, its region and name, the browse button and the MSU-1
// patch offer.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_setup.h"
#include "launcher_ui/launcher_widgets.h"

// The disc verdict block of the disc consoles' panel, when that panel is in
// the build.
void draw_verdict_block(LauncherModel *m, const LauncherTheme &t, float width) __attribute__((weak));

namespace {

ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *T(const char *s) { return launcher_i18n_text(s); }

void centred(const char *text, const LauncherColor &c) {
  float w = ImGui::CalcTextSize(text).x;
  float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  ImGui::TextColored(vec(c), "%s", text);
}

// A small neutral ring for "nothing chosen".
void neutral_mark(const LauncherTheme &t) {
  // The circle goes to the draw list and leaves the layout where it was. The Dummy of one line
  // height square is what reserves the room, so the caller's SameLine puts the text beside the
  // ring and not on top of it.
  float h = ImGui::GetTextLineHeight();
  ImVec2 o = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircle(ImVec2(o.x + h / 2, o.y + h / 2), h * 0.3f,
                                        ImGui::ColorConvertFloat4ToU32(vec(t.text_muted)), 0, 2.0f);
  ImGui::Dummy(ImVec2(h, h));
}

}  // namespace

// The parts are drawn from top to bottom in one child window whose height is worked out before it
// opens. A new row or button below needs its height added to that sum, because the child has no
// scrollbar.
void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool bordered) {
  if (!m) return;
  const char *noun = m->media_noun[0] ? m->media_noun : "ROM";
  // The card's height from its content, so the first frame already has it.
  const ImGuiStyle &st = ImGui::GetStyle();
  float row = ImGui::GetTextLineHeightWithSpacing();
  float width = ImGui::GetContentRegionAvail().x - st.WindowPadding.x * 2;
  // Three text rows stand for the status, region and file lines, and 34 is the browse button's
  // height. The region row is counted even when the region is empty.
  float h = st.WindowPadding.y * 2 + row * 3 + st.CellPadding.y * 4 + 34 + st.ItemSpacing.y * 2;
  // The error is measured with the same wrap width that the child's inner area will have, so a
  // message that takes three lines adds three lines here.
  if (m->job_error[0]) h += ImGui::CalcTextSize(m->job_error, nullptr, false, width).y + st.ItemSpacing.y;
  // These terms repeat the height given to the "msu1_patch_block" child further down, plus
  // spacing. Change the two together.
  if (m->msu1_offer) h += row * 5 + 60 + st.WindowPadding.y * 2 + st.ItemSpacing.y * 4;
  ImGui::BeginChild("game", ImVec2(0, h), bordered ? ImGuiChildFlags_Borders : 0, ImGuiWindowFlags_NoScrollbar);
  bool disc = m->system && m->system->is_disc;
  // 1. Status line, centred.
  char line[96];
  // The function is declared weak, so its address is null when nothing defines it. It must be
  // tested before the call; without it a disc system gets the plain status line.
  if (disc && draw_verdict_block) {
    draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  } else if (!m->rom_path[0]) {
    snprintf(line, sizeof(line), T("No %s loaded"), noun);
    // The mark's square and 6 pixels are added to the text width, so mark and text are centred as
    // one unit. With 300 available and 120 needed, the cursor moves 90 to the right.
    float w = ImGui::CalcTextSize(line).x + ImGui::GetTextLineHeight() + 6;
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    neutral_mark(t);
    ImGui::SameLine();
    ImGui::TextColored(vec(t.text_muted), "%s", line);
  } else {
    bool ok = launcher_model_rom_verified(m) != 0;
    // The sentence is translated first and the noun put in afterwards, so a translation has to
    // keep its single %s.
    snprintf(line, sizeof(line), T(ok ? "%s verified" : "%s not recognized"), noun);
    float w = ImGui::CalcTextSize(line).x + ImGui::GetTextLineHeight() + 6;
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    state_mark(ok, t);
    ImGui::SameLine();
    ImGui::TextColored(vec(ok ? t.ok : t.warn), "%s", line);
  }
  // 2. Region and file.
  // Both columns of a fixed width, so the first frame already lays them out.
  float value_w = ImGui::GetContentRegionAvail().x - 76 - st.CellPadding.x * 4;
  // A very narrow card would otherwise give a tiny or negative column width.
  if (value_w < 40) value_w = 40;
  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, value_w);
    if (m->region[0]) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(vec(t.text_muted), "%s", T("Region"));
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(m->region);
    }
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(vec(t.text_muted), "%s", T("File"));
    ImGui::TableSetColumnIndex(1);
    char shown[384];
    const char *name = m->rom_path[0] ? lm_base_name(m->rom_path) : "\xE2\x80\x94";
    elide_left(name, value_w, shown, sizeof(shown));
    ImGui::TextUnformatted(shown);
    if (m->rom_path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->rom_path);
    ImGui::EndTable();
  }
  // 3. Browse.
  int discs = launcher_model_disc_count(m);
  bool sbi = m->sbi_pair != nullptr;
  char label[96], title[96];
  // With several discs the label and the dialog title carry the number of the selected one, so it
  // is clear which disc the picked file will be for.
  if (discs > 1) {
    int n = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    snprintf(label, sizeof(label), "%s %s %d%s", T("Browse For"), noun, n, sbi ? " / SBI" : "");
    snprintf(title, sizeof(title), "Select %s %d", noun, n);
  } else {
    snprintf(label, sizeof(label), "%s %s%s", T("Browse For"), noun, sbi ? " / SBI" : "");
    snprintf(title, sizeof(title), "Select %s%s", noun, sbi ? " / SBI" : "");
  }
  if (ImGui::Button(label, ImVec2(-1, 34))) {
    const SystemProfile *s = m->system;
    // Without a system profile the picker is asked for with no patterns and no description.
    request_file_picker(m, kPickGame, title, s ? s->file_patterns : nullptr, s ? s->file_pattern_count : 0,
                        s ? s->file_dialog_label : nullptr, false);
  }
  // 4. The job's error.
  if (m->job_error[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(t.warn));
    ImGui::TextWrapped("%s", m->job_error);
    ImGui::PopStyleColor();
  }
  // 5. MSU-1 offer.
  if (m->msu1_offer) {
    ImGui::BeginChild("msu1_patch_block", ImVec2(0, row * 5 + 60 + st.WindowPadding.y * 2), ImGuiChildFlags_Borders);
    ImGui::TextColored(vec(t.warn), "%s", T("MSU-1 patch available"));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text_muted));
    ImGui::TextWrapped("%s", m->msu1_hint[0] ? m->msu1_hint
                                             : T("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                 "(the original is never modified)?"));
    ImGui::PopStyleColor();
    if (ImGui::Button(T("Patch ROM"), ImVec2(-1, 30))) launcher_model_apply_msu1_patch(m);
    if (ImGui::Button(T("Skip (Play Unpatched)"), ImVec2(-1, 30))) launcher_model_skip_msu1_patch(m);
    ImGui::EndChild();
  }
  // EndChild is due whatever BeginChild returned, so no early return may be added between the two.
  ImGui::EndChild();
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *t) {
  // A null theme draws nothing; a null model is caught inside draw_game_panel.
  if (t) draw_game_panel(m, *t, true);
}
