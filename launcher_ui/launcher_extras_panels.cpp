// Panels of the framework's other consoles: "save" (battery save, game
// password, memory cards), "tpak" (Transfer Paks and their dialog),
// "solar" (the cartridge light sensor) and "system" (BIOS choice and the
// FMV optimisation), and the disc verdict block. The SNES profile lists
// none of them; test profiles do.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "binds/launcher_binds.h"
#include "launcher/launcher_extras.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_extras_panels.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_widgets.h"

namespace {

ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *T(const char *s) { return launcher_i18n_text(s); }

// The pickers below are given the number of patterns as a literal next to the array, so adding or
// removing an entry here means changing that number at the call as well.
const char *const kSramPatterns[] = {"*.srm", "*.sav"};
const char *const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc"};
const char *const kGbSavePatterns[] = {"*.sav"};
const char *const kBiosPatterns[] = {"*.bin", "*.rom"};

// Which slot or pak a picker's answer is for.
int s_pick_slot = 0;
// Password and solar editing state of the panels.
bool s_pw_editing = false;
char s_pw_edit[128];
// The widgets are rebuilt every frame, so text being typed has to live here between frames. The
// model sees it only on Save or Enter; Cancel just drops the flag. Postal code and country have
// separate flags and can be open at the same time.
bool s_zip_editing = false, s_cc_editing = false;
char s_zip_edit[16], s_cc_edit[8];

// Puts the next item at the right edge of the line just drawn. It must follow an item, because the
// cursor then already stands at the start of the next line and the available width is that of a
// full line. With the cursor at 8, 400 available and a width of 84, the item starts at 8 + 400 -
// 84 = 324. When the width does not fit, the item simply follows the previous one.
void right_align(float width) {
  float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SameLine(ImGui::GetCursorPosX() + avail - width);
  else ImGui::SameLine();
}

void heading(const char *text, const LauncherTheme &t) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(t.accent_text));
  ImGui::TextUnformatted(T(text));
  ImGui::PopStyleColor();
  ImGui::Spacing();
}

// A height of 0 takes the space that is left. Callers must call EndChild whatever this returns,
// since ImGui pairs the two calls even when the child is clipped.
bool bordered_child(const char *id, float height = 0) {
  return ImGui::BeginChild(id, ImVec2(0, height), ImGuiChildFlags_Borders);
}

void on_sram_pick(LauncherModel *m, const char *path) { launcher_model_import_sram(m, path); }
// A picker's answer carries only the model and a path, so the slot comes from s_pick_slot. Whoever
// opens a picker with one of the slot or pak callbacks has to set that variable first.
void on_card_pick(LauncherModel *m, const char *path) { launcher_model_set_memcard_path(m, s_pick_slot, path); }
void on_card_new(LauncherModel *m, const char *path) { launcher_model_new_memcard(m, s_pick_slot, path); }
void on_tpak_rom(LauncherModel *m, const char *path) { launcher_model_set_tpak_rom(m, s_pick_slot, path); }
void on_tpak_save(LauncherModel *m, const char *path) { launcher_model_set_tpak_save(m, s_pick_slot, path); }
void on_bios_pick(LauncherModel *m, const char *path) { launcher_model_request_bios_path(m, path); }

// The file name after the last '/' or '\', cut with "…" to the width.
void file_name_fit(const char *path, float width, char *out, size_t size) {
  // Shortens from the end one character at a time and measures again after each cut: "abcdef" is
  // tried whole, then as "abcde…", then "abcd…". UTF-8 continuation bytes have the form 10xxxxxx,
  // so the inner loop steps back over them to the lead byte and no character is split.
  const char *base = lm_base_name(path);
  snprintf(out, size, "%s", base);
  if (ImGui::CalcTextSize(out).x <= width) return;
  size_t n = strlen(base);
  while (n > 0) {
    n--;
    while (n > 0 && (base[n] & 0xC0) == 0x80) n--;  // whole characters
    snprintf(out, size, "%.*s\xE2\x80\xA6", (int)n, base);
    if (ImGui::CalcTextSize(out).x <= width) return;
  }
  // Reached when not even the shortest form fits: the output is then the ellipsis alone, wider
  // than asked, but still a terminated string.
  snprintf(out, size, "\xE2\x80\xA6");
}

}  // namespace

// Sorts a console by how it saves: 2 for memory cards, 1 for a battery save in the cartridge, 0
// for a missing or unlisted id. panel_save_draw picks its layout from this, so a new console needs
// its id here to get a save panel.
int launcher_system_save_kind(const SystemProfile *s) {
  if (!s || !s->id) return 0;
  if (!strcmp(s->id, "psx")) return 2;
  static const char *const kCartridge[] = {"snes", "nes", "gb", "gbc", "gba", "n64", "genesis", "nds", "smsgg", "vb"};
  for (const char *id : kCartridge)
    if (!strcmp(s->id, id)) return 1;
  return 0;
}

int launcher_avail_save(const LauncherModel *m) {
  int kind = m ? launcher_system_save_kind(m->system) : 0;
  // Memory cards make the panel available on their own, while a cartridge console also needs
  // has_sram. An "snes" profile without SRAM therefore gives 0.
  return kind == 2 || (kind == 1 && m->has_sram);
}

int launcher_avail_system(const LauncherModel *m) { return m && m->bios_feature; }

// ---------------------------------------------------------------------------
// Save panel

void draw_save_row(LauncherModel *m, const LauncherTheme &t) {
  // Draws up to two independent rows: the password, when the model offers one, and the battery
  // save, when it has a path.
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (launcher_model_password_available(m)) {
    // The short label is preferred, then the title, then a fixed word, so the row is never left
    // without a caption.
    const char *label = m->password_label[0] ? m->password_label : m->password_title[0] ? m->password_title : "Password";
    ImGui::TextColored(vec(t.text_muted), "%s", T(label));
    ImGui::SameLine(76);
    if (s_pw_editing) {
      // Leaves room for the Save and Cancel buttons, 84 each, and the two gaps around them. With
      // 300 available and a spacing of 8 the field gets 300 - 168 - 16 = 116; in a narrow window
      // it stops shrinking at 80.
      float w = ImGui::GetContentRegionAvail().x - 168 - 2 * spacing;
      ImGui::SetNextItemWidth(w < 80 ? 80 : w);
      ImGui::InputText("##pwedit", s_pw_edit, sizeof(s_pw_edit));
      ImGui::SameLine();
      if (ImGui::Button(T("Save"), ImVec2(84, 0))) {
        launcher_model_password_commit(m, s_pw_edit);
        s_pw_editing = false;
      }
      ImGui::SameLine();
      if (ImGui::Button(T("Cancel"), ImVec2(84, 0))) s_pw_editing = false;
    } else {
      if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
      else ImGui::TextColored(vec(t.text_muted), "%s", T("(Not set)"));
      right_align(84);
      if (ImGui::Button(T("Edit"), ImVec2(84, 0))) {
        // Editing starts from a copy of the stored password, so Cancel has nothing to undo in the
        // model.
        snprintf(s_pw_edit, sizeof(s_pw_edit), "%s", m->password_text);
        s_pw_editing = true;
      }
    }
  }
  // Without a save path the rest is skipped, the status message included.
  if (!m->sram_path[0]) return;
  float row_x = ImGui::GetCursorPosX();
  ImGui::TextColored(vec(t.text_muted), "%s", T("Save"));
  ImGui::SameLine(row_x + 76);
  bool exists = launcher_model_sram_exists(m) != 0;
  float buttons = 2 * 84 + spacing;
  // The name gets what the two buttons and one gap leave over: with 400 available and a spacing of
  // 8 the buttons take 176, so 400 - 176 - 8 = 216 remain.
  float room = ImGui::GetContentRegionAvail().x - buttons - spacing;
  if (exists) {
    char name[256];
    file_name_fit(m->sram_path, room, name, sizeof(name));
    ImGui::TextUnformatted(name);
  } else {
    ImGui::TextColored(vec(t.text_muted), "%s", T("no save yet"));
  }
  right_align(buttons);
  if (ImGui::Button(T("Import"), ImVec2(84, 30)))
    launcher_open_file_picker(m, "Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)", on_sram_pick);
  ImGui::SameLine();
  // Clear stays visible but greyed while there is no file to clear. Import is left outside the
  // disabled range because it is how a first save gets in.
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button(T("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
  if (m->sram_status[0]) ImGui::TextColored(vec(t.warn), "%s", m->sram_status);
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot) {
  char title[64];
  snprintf(title, sizeof(title), "%s %d", T("Memory Card"), slot + 1);
  ImGui::TextUnformatted(title);
  // The width must be known before the checkbox is drawn: its label, a square box as high as a
  // frame, and 8 for the gap between them.
  right_align(ImGui::CalcTextSize(T("Enabled")).x + ImGui::GetFrameHeight() + 8);
  bool on = m->settings.memcard_enabled[slot] > 0;
  char id[32];
  // ImGui shows only the text before "##" but uses the whole string as the identity, which keeps
  // the controls of the two slots apart.
  snprintf(id, sizeof(id), "%s##mc%d", T("Enabled"), slot);
  // The checkbox changes the local copy only; the setting itself changes through the toggle.
  if (ImGui::Checkbox(id, &on)) launcher_model_toggle_memcard(m, slot);
  // The block strip: fifteen cells, used ones in the accent colour.
  int mask = launcher_model_memcard_blocks_used(m, slot);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  float cell = 14, gap = 3;
  for (int b = 0; b < 15; b++) {
    // Cells are 17 apart, 14 of square and 3 of gap, so cell 2 starts 34 to the right. Bit b of
    // the mask stands for cell b: a mask of 5, binary 101, lights cells 0 and 2.
    ImVec2 a(p.x + b * (cell + gap), p.y), z(a.x + cell, a.y + cell);
    bool used = (mask >> b) & 1;
    dl->AddRectFilled(a, z, ImGui::ColorConvertFloat4ToU32(vec(used ? t.accent : t.control)), 2);
  }
  // Shapes drawn through the draw list do not move the layout cursor. This reserves their 255 by
  // 14 area, without which the count would be placed over the strip.
  ImGui::Dummy(ImVec2(15 * (cell + gap), cell));
  ImGui::SameLine();
  ImGui::Text("%d / 15", launcher_memcard_used_count(mask));
  const char *path = m->settings.memcard_path[slot];
  char name[256];
  file_name_fit(path[0] ? path : "", ImGui::GetContentRegionAvail().x, name, sizeof(name));
  if (path[0]) ImGui::TextUnformatted(name);
  else ImGui::TextColored(vec(t.text_muted), "%s", T("No card"));
  snprintf(id, sizeof(id), "%s##mcb%d", T("Browse"), slot);
  if (ImGui::Button(id, ImVec2(84, 30))) {
    // Stored before the picker opens because on_card_pick reads it when the answer arrives.
    s_pick_slot = slot;
    launcher_open_file_picker(m, "Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)",
                              on_card_pick);
  }
  ImGui::SameLine();
  snprintf(id, sizeof(id), "%s##mcn%d", T("New"), slot);
  if (ImGui::Button(id, ImVec2(84, 30))) {
    s_pick_slot = slot;
    // The picker has no save-as mode here: the chosen name is formatted.
    launcher_open_file_picker(m, "Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", on_card_new);
  }
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *tp) {
  // Consoles without memory cards get one bordered box with the save row; the others get a card
  // box for each slot, laid out in as many columns as fit.
  if (!m || !tp) return;
  const LauncherTheme &t = *tp;
  if (launcher_system_save_kind(m->system) != 2) {
    if (bordered_child("save")) {
      heading("SAVES", t);
      draw_save_row(m, t);
    }
    ImGui::EndChild();
    return;
  }
  int slots = m->system->multitap_option > 0 ? 2 : 2;
  slots = slots < 1 ? 1 : slots > 2 ? 2 : slots;
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  float avail = ImGui::GetContentRegionAvail().x;
  // A row of n cards takes n * 300 plus n - 1 gaps, so one gap is added to the width before
  // dividing. With a spacing of 8, a width of 608 gives 616 / 308 = 2 columns, while 607 gives 1.
  int cols = avail < 300 ? 1 : (int)((avail + spacing) / (300 + spacing));
  if (cols < 1) cols = 1;
  for (int s = 0; s < slots; s++) {
    // A new row starts at each multiple of cols: with two columns slot 1 sits beside slot 0, with
    // one column it goes below.
    if (s % cols) ImGui::SameLine();
    char id[16];
    snprintf(id, sizeof(id), "mcc%d", s);
    if (ImGui::BeginChild(id, ImVec2(300, 0), ImGuiChildFlags_Borders)) {
      // The buffer can be reused for the inner child because ImGui has already derived the outer
      // child's identity from it.
      snprintf(id, sizeof(id), "mcp%d", s);
      float h = ImGui::GetContentRegionAvail().y;
      // With more than 180 of height the inner child fills the box; with less it grows to its
      // content instead of squeezing the controls.
      if (ImGui::BeginChild(id, ImVec2(0, h > 180 ? h : 0), h > 180 ? 0 : ImGuiChildFlags_AutoResizeY))
        draw_memcard_slot(m, t, s);
      ImGui::EndChild();
    }
    ImGui::EndChild();
  }
  // The status belongs to the model and not to a slot, so it is drawn once, beneath the cards.
  if (m->sram_status[0]) ImGui::TextColored(vec(t.warn), "%s", m->sram_status);
}

// ---------------------------------------------------------------------------
// Transfer Paks

namespace {
// The pak whose dialog is wanted, counted from 0, or -1 for none. The tile and the controller
// editor's block only set it; draw_tpak_modal does the opening, and its Done button resets it.
int s_tpak_dialog = -1;
}

int launcher_tpak_dialog_pak(void) { return s_tpak_dialog; }

void draw_tpak_tile(LauncherModel *m, const LauncherTheme &t, int pak) {
  char text[64];
  snprintf(text, sizeof(text), "%s %d", T("TRANSFER PAK"), pak + 1);
  ImGui::TextColored(vec(t.accent_text), "%s", text);
  const char *rom = m->settings.tpak_rom[pak];
  if (rom[0]) ImGui::TextUnformatted(lm_base_name(rom));
  else ImGui::TextColored(vec(t.text_muted), "%s", T("Empty"));
  char id[48];
  snprintf(id, sizeof(id), "%s##tpk%d", T(rom[0] ? "Configure" : "Insert..."), pak);
  if (ImGui::Button(id)) s_tpak_dialog = pak;
  // Makes the empty part of the tile clickable as well. Clicks on an item are left out so that the
  // button keeps its own handling.
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsAnyItemHovered())
    s_tpak_dialog = pak;
}

void draw_tpak_modal(LauncherModel *m, const LauncherTheme &t) {
  const char *title = "Transfer Pak";
  int pak = s_tpak_dialog;
  // The popup is opened here and not where the button is pressed, because ImGui resolves a popup's
  // name within the current window and the tile sits in a child window. The open check keeps it
  // from being opened anew on every frame.
  if (pak >= 0 && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSize(ImVec2(440, 0));
  // Unlike a child window, a popup is ended only when its begin call returned true. From here on
  // each way out has to call EndPopup.
  if (!ImGui::BeginPopupModal(title, nullptr, 0)) return;
  // The number indexes the settings arrays below, so it is checked before any of them is read.
  if (pak < 0 || pak >= m->tpak_count) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::Text("%s  \xC2\xB7  %s %d", T("TRANSFER PAK"), T("PORT"), pak + 1);
  const LauncherTpakInfo *info = launcher_model_tpak_info(m, pak);
  const char *rom = m->settings.tpak_rom[pak];
  if (!rom[0]) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("No cartridge inserted"));
  } else {
    ImGui::TextUnformatted(lm_base_name(rom));
    // The trainer line needs both a save and a name, and the ID is added only when it is present
    // too. A save without a trainer name falls through to the "No save data" text.
    if (info && info->has_save && info->trainer[0] && info->id[0])
      ImGui::Text("Trainer %s  \xC2\xB7  ID %s", info->trainer, info->id);
    else if (info && info->has_save && info->trainer[0])
      ImGui::Text("Trainer %s", info->trainer);
    else
      ImGui::TextColored(vec(t.text_muted), "%s", T("No save data"));
  }
  // Set on each frame the dialog is drawn, so both pickers below answer for the pak on display.
  s_pick_slot = pak;
  if (ImGui::Button(T(rom[0] ? "Change cartridge..." : "Insert cartridge...")))
    launcher_open_file_picker(m, "Select Game Boy cartridge", kGbPatterns, 2, "Game Boy cartridge (.gb .gbc)",
                              on_tpak_rom);
  if (rom[0]) {
    ImGui::SameLine();
    if (ImGui::Button(T("Remove cartridge"))) launcher_model_clear_tpak(m, pak);
  }
  ImGui::Separator();
  ImGui::TextUnformatted(T("Battery save"));
  const char *save = m->settings.tpak_save[pak];
  if (save[0]) ImGui::TextUnformatted(save);
  else ImGui::TextColored(vec(t.text_muted), "%s", T("Default (runtime chooses)"));
  if (ImGui::Button(T("Browse save...")))
    launcher_open_file_picker(m, "Select battery save", kGbSavePatterns, 1, "Battery save (.sav)", on_tpak_save);
  ImGui::SameLine();
  if (ImGui::Button(T("Use default"))) launcher_model_set_tpak_save(m, pak, "");
  ImGui::Separator();
  if (ImGui::Button(T("Done"), ImVec2(120, 0))) {
    // Both steps are needed: if the number stayed set, the next frame would open the popup again.
    s_tpak_dialog = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  for (int pak = 0; pak < m->tpak_count && pak < 4; pak++) {
    char id[16];
    snprintf(id, sizeof(id), "tpp%d", pak + 1);
    if (pak) ImGui::SameLine();
    // Each tile takes an equal share of what is still free, less 4. With four paks and 800
    // available the first is 800 / 4 - 4 = 196 wide, and the next divides the remainder by 3.
    float w = (ImGui::GetContentRegionAvail().x) / (float)(m->tpak_count - pak) - 4;
    if (ImGui::BeginChild(id, ImVec2(w, 0), ImGuiChildFlags_Borders)) {
      snprintf(id, sizeof(id), "tpc%d", pak + 1);
      if (ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_AutoResizeY)) draw_tpak_tile(m, *tp, pak);
      ImGui::EndChild();
    }
    ImGui::EndChild();
  }
  // Drawn after the children are closed, so opening and beginning the popup happen in the panel's
  // own window.
  draw_tpak_modal(m, *tp);
}

// ---------------------------------------------------------------------------
// Solar sensor

void panel_solar_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  const LauncherTheme &t = *tp;
  if (bordered_child("solar")) {
    heading("SOLAR SENSOR", t);
    // Source 0 is live and 1 is fixed. The fixed source shows the level slider, the live one the
    // postal code and country; the full-sun slider below applies to either view.
    int source = launcher_model_solar_source(m);
    ImGui::TextUnformatted(T("Light source"));
    right_align(2 * 90 + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button(source == 0 ? "Live \xE2\x9C\x93##live" : "Live##live", ImVec2(90, 0)))
      launcher_model_set_solar_source(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Read the current sunlight where you are."));
    ImGui::SameLine();
    if (ImGui::Button(source == 1 ? "Fixed \xE2\x9C\x93##fixed" : "Fixed##fixed", ImVec2(90, 0)))
      launcher_model_set_solar_source(m, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Hold a chosen level. Makes no network request."));
    if (source == 1) {
      ImGui::TextUnformatted(T("Level"));
      ImGui::SameLine(120);
      int step = m->settings.solar_manual_step;
      ImGui::SetNextItemWidth(200);
      if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
    } else {
      ImGui::TextUnformatted(T("Postal code"));
      ImGui::SameLine(120);
      if (s_zip_editing) {
        ImGui::SetNextItemWidth(140);
        // With this flag the field reports true only when Enter is pressed, not on each keystroke,
        // so Enter and the Save button lead to the same commit.
        bool enter = ImGui::InputText("##solarzip", s_zip_edit, sizeof(s_zip_edit),
                                      ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        if (ImGui::Button(T("Save")) || enter) {
          launcher_model_set_solar_zip(m, s_zip_edit);
          s_zip_editing = false;
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Cancel"))) s_zip_editing = false;
      } else {
        if (m->settings.solar_zip[0]) ImGui::TextUnformatted(m->settings.solar_zip);
        else ImGui::TextColored(vec(t.text_muted), "%s", T("(not set \xE2\x80\x94 sensor stays dark)"));
        ImGui::SameLine();
        if (ImGui::SmallButton(T("Edit"))) {
          snprintf(s_zip_edit, sizeof(s_zip_edit), "%s", m->settings.solar_zip);
          s_zip_editing = true;
        }
      }
      ImGui::TextUnformatted(T("Country"));
      ImGui::SameLine(120);
      if (s_cc_editing) {
        ImGui::SetNextItemWidth(80);
        bool enter = ImGui::InputText("##solarcc", s_cc_edit, sizeof(s_cc_edit), ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        if (ImGui::Button("Save##cc") || enter) {
          launcher_model_set_solar_country(m, s_cc_edit);
          s_cc_editing = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##cc")) s_cc_editing = false;
      } else {
        // "us" is only what is displayed when no country is stored. Edit copies the stored value,
        // so the field then opens blank.
        ImGui::TextUnformatted(m->settings.solar_country[0] ? m->settings.solar_country : "us");
        ImGui::SameLine();
        if (ImGui::SmallButton("Edit##cc")) {
          snprintf(s_cc_edit, sizeof(s_cc_edit), "%s", m->settings.solar_country);
          s_cc_editing = true;
        }
      }
    }
    ImGui::TextUnformatted(T("Full sun"));
    ImGui::SameLine(120);
    int full = launcher_solar_full_sun_shown(m);
    ImGui::SetNextItemWidth(200);
    // The model is written only when the slider moves. Showing the default of
    // launcher_solar_full_sun_shown therefore does not store it.
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
  }
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// System panel and disc verdict

void draw_system_controls(LauncherModel *m, const LauncherTheme &t) {
  // The id is tested before strcmp because a profile may come without one. The flag then selects
  // the texts and the way a chosen BIOS is dropped.
  bool gba = m->system && m->system->id && !strcmp(m->system->id, "gba");
  heading("SYSTEM", t);
  ImGui::TextColored(vec(t.text_muted), "%s", T("BIOS"));
  ImGui::SameLine(76);
  const char *bios = m->settings.bios_path;
  ImGui::TextUnformatted(bios[0] ? lm_base_name(bios) : "OpenBIOS");
  right_align(84);
  if (ImGui::Button(T("Browse"), ImVec2(84, 0)))
    launcher_open_file_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                              kBiosPatterns, 2, "BIOS image (.bin .rom)", on_bios_pick);
  // Only a chosen file offers a way back. Both buttons make the same request with an empty path
  // and differ in wording: the GBA has no bundled choice to return to.
  if (bios[0]) {
    if (gba) {
      if (ImGui::Button(T("Clear"))) launcher_model_request_bios_path(m, "");
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Remove this selection. A retail GBA BIOS is required before the game can launch."));
    } else {
      if (ImGui::Button(T("Use OpenBIOS"))) launcher_model_request_bios_path(m, "");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Switch to bundled OpenBIOS (no rebuild)."));
    }
  } else if (gba) {
    ImGui::TextColored(vec(t.warn), "%s", T("Retail GBA BIOS required"));
  }
  if (m->pgo_optimize) {
    ImGui::Spacing();
    // ImGui takes the wrap position as an x inside the window, not as a width, so the cursor's own
    // x is added to reach the right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(vec(t.text_muted), "%s",
                       T("Plays the intro FMV once as a training run, then rebuilds the game with profile-guided "
                         "optimisation so video playback runs smoother."));
    ImGui::PopTextWrapPos();
    // Holds the reason the button is blocked, or null when it may be pressed. A running job is
    // reported before a missing disc, and the same pointer drives both the greying and the
    // tooltip.
    const char *why = m->job_running ? "A build job is already running."
                      : !m->rom_path[0] ? "Select a disc image first."
                                        : nullptr;
    ImGui::BeginDisabled(why != nullptr);
    if (ImGui::Button(T("Optimize FMV Playback"))) m->pgo_confirm_open = 1;  // the job's own confirmation
    ImGui::EndDisabled();
    // A disabled item does not count as hovered by default. The flag is what lets the greyed
    // button still explain why it is blocked.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T(why ? why
                                    : "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                      "existing generated C (no setup wizard)."));
  }
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  if (bordered_child("system")) draw_system_controls(m, *tp);
  ImGui::EndChild();
}

void draw_verdict_block(LauncherModel *m, const LauncherTheme &t, float width) {
  if (!m) return;
  // Either a chosen path or a non-empty disc list is enough to go on to the checklist.
  if (!m->rom_path[0] && launcher_model_disc_count(m) == 0) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("No disc selected"));
    return;
  }
  const LauncherDiscInfo &d = m->disc_info;
  ImGui::TextColored(vec(t.accent_text), "%s", T("Disc Selection"));
  if (ImGui::BeginTable("verdict_checklist", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
    // A row given a value prints it as it stands and ignores ok; without one it prints OK or
    // Mismatch in the matching colour. The track count uses the first form, so it never reads as a
    // failed check.
    auto row = [&](const char *label, bool ok, const char *value = nullptr) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(T(label));
      ImGui::TableSetColumnIndex(1);
      if (value) ImGui::TextUnformatted(value);
      else ImGui::TextColored(vec(ok ? t.ok : t.warn), "%s", T(ok ? "OK" : "Mismatch"));
    };
    char tracks[16];
    snprintf(tracks, sizeof(tracks), "%d", d.extra[0]);
    row("ISO header", (d.flags & kDiscCheckIsoHeader) != 0);
    row("Serial", (d.flags & kDiscCheckSerial) != 0);
    row("Region", (d.flags & kDiscCheckRegion) != 0);
    row("SBI File", (d.flags & kDiscCheckSbi) != 0);
    row("Tracks", true, tracks);
    ImGui::EndTable();
  }
  int ok = 0;
  const char *line = launcher_verdict_line(m, &ok);
  ImGui::TextColored(vec(ok ? t.ok : t.warn), "%s", T(line));
}

const char *launcher_verdict_line(const LauncherModel *m, int *ok) {
  // ok is cleared first and set only on the last line, so each early return counts as not clean.
  // "Disc verified (warnings)" is thus drawn in the warning colour although the disc was accepted.
  // The texts are returned untranslated, and the caller passes them through T. ok may be null.
  if (ok) *ok = 0;
  if (!m) return "";
  const LauncherDiscInfo &d = m->disc_info;
  if (!d.identified) return "Disc not recognized";
  if (d.accepted == 3 || d.accepted == 0) return "Disc verification failed";
  if (d.accepted == kDiscAcceptedWithWarnings) return "Disc verified (warnings)";
  if (ok) *ok = 1;
  return "Disc verified";
}

int launcher_solar_full_sun_shown(const LauncherModel *m) {
  // Zero and negative values mean that nothing was chosen and show as 900, which lies within the
  // slider's 300 to 1200.
  return m && m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
}

// ---------------------------------------------------------------------------
// Input panel and the editor's Transfer Pak block

int launcher_avail_input(const LauncherModel *m) {
  // One available option is enough for the panel, which then leaves out the options that are not.
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (!m || !tp) return;
  if (bordered_child("input")) {
    heading("INPUT", *tp);
    // Refers to the item drawn last, so it must be called directly after its checkbox. Text is
    // wrapped at 320 to keep the long hints readable.
    auto hover = [](const char *text) {
      if (!ImGui::IsItemHovered()) return;
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(320);
      ImGui::TextUnformatted(T(text));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    };
    bool first = true;
    // Any of the options may be missing, so the gap goes before each one drawn except the first,
    // whichever that turns out to be.
    auto spacer = [&] {
      if (!first) ImGui::Dummy(ImVec2(1, 4));
      first = false;
    };
    if (launcher_model_multitap_available(m)) {
      spacer();
      bool on = launcher_model_multitap_enabled(m) != 0;
      // The toggle flips the setting and takes no target value, so it is called only while the box
      // and the model disagree.
      if (ImGui::Checkbox(T("Multitap"), &on) && on != (launcher_model_multitap_enabled(m) != 0))
        launcher_model_toggle_multitap(m);
      hover("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
            "Netplay lobbies with 3 or more players always use multitap.");
    }
    if (launcher_model_multitap_analog_available(m)) {
      spacer();
      bool on = launcher_model_multitap_analog_enabled(m) != 0;
      if (ImGui::Checkbox(T("Multitap analog (hack)"), &on)) launcher_model_toggle_multitap_analog(m);
      hover("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
            "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    if (launcher_model_virtual_stylus_available(m)) {
      spacer();
      bool on = launcher_model_virtual_stylus_enabled(m) != 0;
      if (ImGui::Checkbox(T("Virtual Stylus"), &on)) launcher_model_toggle_virtual_stylus(m);
    }
  }
  ImGui::EndChild();
}

void draw_cfg_tpak_block(LauncherModel *m, const LauncherTheme &t, int player) {
  // The player number doubles as the pak number. It must lie below both tpak_count and 4 before it
  // indexes the settings.
  if (!m || player < 0 || player >= m->tpak_count || player > 3) return;
  char id[16];
  snprintf(id, sizeof(id), "cfg_tpak");
  if (bordered_child(id, 110)) {
    char text[48];
    snprintf(text, sizeof(text), "%s %d", T("TRANSFER PAK"), player + 1);
    heading(text, t);
    bool on = launcher_model_tpak_enabled(m, player) != 0;
    // Without a cartridge there is nothing to enable, so the box is greyed. The button below stays
    // usable, since it leads to inserting one.
    ImGui::BeginDisabled(!m->settings.tpak_rom[player][0]);
    if (ImGui::Checkbox(T("Enabled##cfgtpak"), &on)) launcher_model_toggle_tpak(m, player);
    ImGui::EndDisabled();
    ImGui::SameLine();
    const char *rom = m->settings.tpak_rom[player];
    if (rom[0]) ImGui::TextUnformatted(lm_base_name(rom));
    else ImGui::TextColored(vec(t.text_muted), "%s", T("Empty"));
    if (ImGui::Button(T(rom[0] ? "Configure##cfgtpak" : "Insert...##cfgtpak"))) s_tpak_dialog = player;
  }
  ImGui::EndChild();
  // The request set above is only a number, so this page has to draw the dialog itself. It does so
  // outside the child, even when the child is clipped.
  draw_tpak_modal(m, t);
}

// ---------------------------------------------------------------------------
// Zapper

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m || !m->zapper_feature) return;
  m->zapper_mouse = m->zapper_mouse ? 0 : 1;
  // The binds take both zapper flags in one call, so the unchanged one is passed along with the
  // one just flipped. The model is updated first because the call reads from it.
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m || !m->zapper_feature) return;
  m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void draw_cfg_zapper_block(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->zapper_feature) return;
  if (bordered_child("cfg_zapper", 130)) {
    heading("ZAPPER (LIGHT GUN)", t);
    ImGui::TextColored(vec(t.text_muted), "%s", T("The mouse is the Zapper: move to aim, left-click to fire."));
    // The boxes work on copies; the toggles flip the model's flags and hand them to the binds.
    bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(T("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
  }
  ImGui::EndChild();
}
