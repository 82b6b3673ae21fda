// The runtime menu drawn with Dear ImGui: a centred window with the section
// list on the left, the section's items on the right and a footer of
// hints. The caller owns the ImGui frame.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher_ui/launcher_theme.h"
#include "launcher_ui/runtime_ui.h"

namespace {

ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Draws the items of the selected section even when in_section is 0; only the row highlight
// depends on it. Most controls first select their row and then call adjust_current, which takes no
// item and works on the current one.
void draw_items(ZoveveRuntimeUi *ui, const LauncherTheme &t) {
  int n = zoveve_runtime_ui_section_item_count(ui, ui->section);
  for (int i = 0; i < n; i++) {
    const ZoveveRuntimeItem *it = zoveve_runtime_ui_section_item(ui, ui->section, i);
    // Rows reuse labels such as "-", "+" and "##range", so the row number is pushed to keep their
    // ImGui ids apart.
    ImGui::PushID(i);
    // Read once per row, so that BeginDisabled and EndDisabled stay paired even if a control
    // changes the host's answer in between.
    bool enabled = zoveve_runtime_ui_item_enabled(ui, it) != 0;
    bool selected = ui->in_section && ui->row == i;
    if (!enabled) ImGui::BeginDisabled();
    const char *label = it->label && *it->label ? it->label : it->id;
    ImGui::PushStyleColor(ImGuiCol_Text, col(selected ? t.accent_text : t.text));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (it->description && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", it->description);
    // The cursor is already on the next line here, so the available width is the full one and the
    // controls line up in a column at its half.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.5f);
    char value[160];
    switch (it->kind) {
      case kRuntimeItemToggle:
      case kRuntimeItemChoice: {
        auto select = [&] { zoveve_runtime_ui_select_row(ui, i); };
        if (ImGui::Button("-")) {
          select();
          zoveve_runtime_ui_adjust_current(ui, -1, 0, 0);
        }
        ImGui::SameLine();
        // The value is fetched after "-" was handled, so that press can already show in this
        // frame.
        zoveve_runtime_ui_value_text(ui, it, value, sizeof(value));
        ImGui::TextUnformatted(value);
        ImGui::SameLine();
        if (ImGui::Button("+")) {
          select();
          zoveve_runtime_ui_adjust_current(ui, 1, 0, 0);
        }
        break;
      }
      case kRuntimeItemRange: {
        int v = 0;
        // A slider yields an absolute value, while adjust_current takes a direction, so the host
        // is called directly with the new and old values. on_saved follows only when set_value
        // returns nonzero. Without a current value or a setter the row shows "--".
        if (zoveve_runtime_ui_current_value(ui, it, &v) && ui->desc.set_value) {
          int nv = v;
          ImGui::SetNextItemWidth(200);
          if (ImGui::SliderInt("##range", &nv, it->min, it->max, "%d") && nv != v &&
              ui->desc.set_value(ui->desc.user_data, it, nv, v)) {
            if (ui->desc.on_saved) ui->desc.on_saved(ui->desc.user_data);
          }
        } else {
          ImGui::TextDisabled("--");
        }
        break;
      }
      case kRuntimeItemAction:
        if (ImGui::Button(label)) {
          zoveve_runtime_ui_select_row(ui, i);
          zoveve_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        break;
      case kRuntimeItemText:
        // ui->text is a single buffer for the whole menu, so the edit box belongs to the selected
        // row alone. InputText edits it in place, and the flag makes it return true on Enter,
        // which is when the text is committed.
        if (ui->text_editing && selected) {
          ImGui::SetNextItemWidth(220);
          if (ImGui::InputText("##edit", ui->text, sizeof(ui->text), ImGuiInputTextFlags_EnterReturnsTrue))
            zoveve_runtime_ui_commit_text(ui);
        } else {
          zoveve_runtime_ui_current_text(ui, it, value, sizeof(value));
          if (value[0]) ImGui::TextUnformatted(value);
          else ImGui::TextDisabled("(not set)");
          ImGui::SameLine();
          if (ImGui::SmallButton("Edit")) {
            zoveve_runtime_ui_select_row(ui, i);
            zoveve_runtime_ui_adjust_current(ui, 1, 1, 0);
          }
        }
        break;
      default:
        break;
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
  }
}

}  // namespace

// Needs a current ImGui context and a started frame; without a context, or with the menu closed,
// it does nothing. A NULL theme means the default one.
void zoveve_runtime_ui_render_imgui(ZoveveRuntimeUi *ui, const LauncherTheme *theme) {
  if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
  LauncherTheme t = theme ? *theme : launcher_theme_default();
  ImGuiIO &io = ImGui::GetIO();
  ImVec2 size(io.DisplaySize.x * 0.7f, io.DisplaySize.y * 0.7f);
  // The position and size are set again each frame, so the window follows the display: 1280x720
  // gives 896x504 centred on (640, 360).
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.surface));
  ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
  // End must be called whatever Begin returns, so it stands outside the if; the same holds for
  // BeginChild and EndChild below.
  if (ImGui::Begin("##recomp-runtime-ui", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Settings");
    if (ui->toast[0] && ui->toast_frames > 0) {
      ImGui::SameLine(size.x - 80);
      ImGui::TextColored(col(t.ok), "%s", ui->toast);
    }
    ImGui::Separator();
    // Height reserved for the hint line and the button row. Passed as a negative child height, it
    // makes both lists stop that far above the window's bottom.
    float footer = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y * 2 + 2;
    if (ImGui::BeginChild("##sections", ImVec2(size.x * 0.28f, -footer), true)) {
      for (int i = 0; i < ui->section_count; i++) {
        if (ImGui::Selectable(ui->sections[i], ui->section == i)) {
          // This runs before draw_items, so the right side is drawn from the state the click
          // leaves behind.
          zoveve_runtime_ui_enter_section(ui, i);
        }
      }
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##items", ImVec2(0, -footer), true)) draw_items(ui, t);
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::Text("%s  Select    %s  Back    D-pad / Arrows  Navigate", "Enter", "Esc");
    // The buttons send the same events as input does, as a press without repeat, so handle_input
    // alone decides what they mean.
    if (ImGui::SmallButton("Select")) zoveve_runtime_ui_handle_input(ui, kRuntimeEventActivate, 1, 0);
    ImGui::SameLine();
    if (ImGui::SmallButton("Back")) zoveve_runtime_ui_handle_input(ui, kRuntimeEventBack, 1, 0);
    ImGui::SameLine();
    if (ImGui::SmallButton("Resume")) zoveve_runtime_ui_close(ui);
  }
  ImGui::End();
  // Matches the two colours pushed before Begin and must run on the path where Begin returned
  // false too.
  ImGui::PopStyleColor(2);
}
