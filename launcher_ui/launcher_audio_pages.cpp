// The audio and achievements panels of the settings view, the dashboard's
// online-name panel and the assist-tools view.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdio.h>
#include <string.h>

#include <string>

// The edit state's undo store, to wipe it.
namespace ImStb {
#include <imstb_textedit.h>
}

#include "launcher/launcher_controller.h"
#include "launcher/launcher_extras.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_open.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_controller_pages.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_widgets.h"

namespace {
// Picks the display text for a string through the translation table. Callers here pass the English
// text itself, so it doubles as the key.
const char *T(const char *s) { return launcher_i18n_text(s); }
// Dear ImGui hides what follows "##" but hashes the whole string, so two buttons with the same
// caption stay apart. The visible part is hashed too: a caption that changes, such as a cycled
// sample rate, gives the button a new ID.
std::string L(const char *text, const char *id) { return std::string(T(text)) + "##" + id; }
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// While this is set, pages_pick_path hands it every request and opens no real picker. Null
// restores the normal path.
PagesPickFn s_pick_hook = nullptr;

void msu1_row(LauncherModel *m, const LauncherTheme &t) {
  // The checkbox works on a local copy and the click goes through the model's toggle. The next
  // frame reads the setting afresh, so the box shows what the model kept, not what was clicked.
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (m->msu1_hint[0]) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(vec(t.accent_text), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(T(m->msu1_hint));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  // The callback holds the bare model pointer, so the model has to outlive the picker if the
  // answer comes later than this frame.
  if (folder_browse_row(m->settings.msu1_dir, "msu1", t))
    pages_pick_path(m, "Select MSU-1 music folder", nullptr, 0, nullptr, true,
                    [m](const char *p) { launcher_model_set_msu1_dir(m, p); });
}

// Whether Dear ImGui holds an edit copy for the field `id` of the current
// window; it is dropped so that no copy of a wiped text stays.
void wipe_vector(ImVector<char> &v) {
  // Wipes by capacity, not size, because a shortened text leaves its old tail in the allocation.
  // This has to run before the vector is freed or cleared, after which the bytes can no longer be
  // reached. explicit_bzero is used since a plain memset before a free may be optimised away.
  if (v.Data && v.Capacity > 0) explicit_bzero(v.Data, (size_t)v.Capacity);
}

// Every copy Dear ImGui keeps of edited text: the live edit buffer up to its
// capacity (it is reused between fields, so bytes of an earlier, longer text
// stay beyond the current one), its revert and callback copies, the undo
// store of deleted characters, the copy kept for the field that just lost
// focus, and the queued input characters. Whatever field owns them.
void forget_edit_copies() {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // Has to come first. When a text field is active, deactivating it makes Dear ImGui copy the text
  // into InputTextDeactivatedState, so wiping that state before this call would leave a fresh copy
  // behind.
  ImGui::ClearActiveID();
  ImGuiInputTextState &st = g.InputTextState;
  wipe_vector(st.TextA);
  wipe_vector(st.TextToRevertTo);
  wipe_vector(st.CallbackTextBackup);
  if (st.Stb) {
    // The undo records and their characters live inside this structure, not in a vector, so it is
    // wiped as a whole.
    ImStb::StbUndoState &u = st.Stb->undostate;
    explicit_bzero(&u, sizeof(u));
    u.undo_point = 0;
    u.undo_char_point = 0;
    // The redo stack grows down from the top of its arrays, so an empty one points at the end.
    // Left at the zero written by the wipe, these two would describe a completely full redo stack.
    u.redo_point = IMSTB_TEXTEDIT_UNDOSTATECOUNT;
    u.redo_char_point = IMSTB_TEXTEDIT_UNDOCHARCOUNT;
  }
  // Frees the buffers, which is why they were wiped above. With the length and ID also zero, no
  // field matches this state, and the next one to gain focus starts from its own buffer.
  st.ClearFreeMemory();
  st.TextLen = 0;
  st.ID = 0;
  wipe_vector(g.InputTextDeactivatedState.TextA);
  g.InputTextDeactivatedState.ClearFreeMemory();
  ImVector<ImWchar> &q = g.IO.InputQueueCharacters;
  // Capacity counts characters, not bytes, hence the factor. The resize then drops typed
  // characters still waiting, so they cannot land in the next field.
  if (q.Data && q.Capacity > 0) explicit_bzero(q.Data, sizeof(ImWchar) * (size_t)q.Capacity);
  q.resize(0);
}
}  // namespace

void pages_set_pick_for_tests(PagesPickFn fn) { s_pick_hook = fn; }

bool pages_begin_combo(const char *label, const char *preview, int flags) {
  // The ID is taken before BeginCombo because an open combo makes its popup the current window,
  // and the same label would hash differently there. As with BeginCombo, the caller calls EndCombo
  // only when this returns true.
  ImGuiID id = ImGui::GetID(label);
  bool open = ImGui::BeginCombo(label, preview, flags);
  ImGuiContext &g = *ImGui::GetCurrentContext();
  (void)g;
  (void)id;
  // Reports the combo's open state to Dear ImGui's test engine. The macro uses the local `g` and
  // expands to nothing in builds without the engine, which is why both locals are also cast to
  // void.
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, open ? ImGuiItemStatusFlags_Opened : 0);
  return open;
}

void pages_pick_path(LauncherModel *m, const char *title, const char *const *patterns, int count,
                     const char *filter_name, bool folder, std::function<void(const char *)> done) {
  // The hook receives the untranslated title and the caller's own callback, without the empty-path
  // filter used below. A test that passes null or "" therefore reaches `done` directly.
  if (s_pick_hook) {
    s_pick_hook(m, title, patterns, count, filter_name, folder, std::move(done));
    return;
  }
  // A null or empty path, as after a cancelled dialog, ends here, so callers' callbacks need not
  // test for it on this route.
  pick_path(m, T(title), patterns, count, filter_name, folder, [done](const char *path) {
    if (done && path && *path) done(path);
  });
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &t) {
  eyebrow_tracked("AUDIO");
  if (!m->audio_rate_fixed) {
    row_label_right("Sample rate", t, 150);
    if (ImGui::Button(L(launcher_model_freq_label(m), "freq").c_str(), ImVec2(150, 30))) launcher_model_cycle_freq(m);
  }
  // The width is the sum of the parts drawn below: minus button, gap, number field, gap, plus
  // button, 150 in all. It matches the other rows, so a change to one part has to be made here
  // too.
  row_label_right("Volume", t, 32 + 6 + 74 + 6 + 32);
  // The scope keeps the plain "-" and "+" labels from clashing with equal labels elsewhere in the
  // panel.
  ImGui::PushID("vol");
  if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
  ImGui::SameLine(0, 6);
  char v[16];
  snprintf(v, sizeof(v), "%d%s", m->settings.volume, "%");
  float tw = ImGui::CalcTextSize(v).x;
  float x = ImGui::GetCursorPosX();
  // Centres the number in a 74-wide slot: a text 30 wide starts 22 to the right of x. The plus
  // button is then placed from x, not from the text's end, so it stays put when the number gains
  // or loses a digit.
  ImGui::SetCursorPosX(x + (74 - tw) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(v);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + 74 + 6);
  if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
  ImGui::PopID();
  if (m->audio_devices && m->audio_device_count > 0) {
    row_label("Output device", t);
    ImGui::NewLine();
    ImGui::SetNextItemWidth(-1);
    if (pages_begin_combo("##audiodev", T(launcher_model_audio_device_label(m)))) {
      // An empty stored name stands for the system default, and choosing this entry passes null to
      // the model.
      if (ImGui::Selectable(T("(system default)"), !m->settings.audio_device[0]))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; i++) {
        const char *name = m->audio_devices[i];
        if (!name || !*name) continue;
        // The index serves as ID scope because two devices may report the same name, and equal
        // labels would share one ID.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, !strcmp(name, m->settings.audio_device))) launcher_model_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->spu_hq_feature) {
    // The frame height is also the width of a checkbox without a label, so the box lines up with
    // the right edge.
    row_label_right("High-quality SPU", t, ImGui::GetFrameHeight());
    bool on = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
  }
  if (m->msu1_feature) msu1_row(m, t);
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(1, 6));
    eyebrow_tracked("LOCALIZATION");
    row_label_right("Language", t, 150);
    if (ImGui::Button(L(launcher_model_language_label(m), "language").c_str(), ImVec2(150, 30)))
      launcher_model_cycle_language(m);
  }
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *tp) {
  // The panel follows its contents whenever the column around it does (the
  // column also grows for an extended display panel).
  if (settings_tall_audio(m) || !g_settings_two_col || settings_extended_video(m))
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_audio_controls(m, *tp);
  ImGui::EndChild();
}

void ra_text_field(const char *label, const char *id, char *buf, size_t size, bool password, const LauncherTheme &t) {
  row_label_right(label, t, 200);
  // With no text prompt the field is edited in place. Otherwise it becomes a button that opens the
  // prompt, and the rest of the function deals with that case.
  if (!launcher_text_prompt_available()) {
    ImGui::SetNextItemWidth(200);
    ImGui::InputText(id, buf, size, password ? ImGuiInputTextFlags_Password : 0);
    return;
  }
  std::string caption;
  // The length is bounded by the buffer, so text without a terminator is not read past its end. A
  // password shows one asterisk per byte, so a two-byte character counts twice.
  size_t n = strnlen(buf, size);
  if (!n) caption = T("(tap to type)");
  else if (password) caption.assign(n, '*');
  else caption.assign(buf, n);
  caption += id;
  if (ImGui::Button(caption.c_str(), ImVec2(200, 28))) {
    // The prompt starts empty instead of showing the old text, and `buf` changes only when the
    // prompt is confirmed. The answer is cut to the field's size when copied, and the local copy
    // is wiped on both outcomes since it may be a password.
    char answer[128] = "";
    if (launcher_text_prompt(T(label), answer, sizeof(answer))) {
      answer[sizeof(answer) - 1] = 0;
      snprintf(buf, size, "%s", answer);
    }
    explicit_bzero(answer, sizeof(answer));
  }
}

void draw_achievements_controls(LauncherModel *m, const LauncherTheme &t) {
  const LauncherAchievementsApi *a = m->achievements;
  eyebrow_tracked("RETROACHIEVEMENTS");
  // The service table and its entries may each be null, so every use in this function tests both.
  // Without a service the panel still draws, with the box unticked.
  bool enabled = a && a->get_enabled ? a->get_enabled() != 0 : false;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(t.text_muted), "%s", T("Achievements"));
  ImGui::SameLine();
  // Pushes the checkbox to the right edge. When the panel is too narrow the shift is skipped, and
  // the box follows the label instead of moving back over it.
  float right = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight();
  if (right > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + right);
  if (ImGui::Checkbox("##ra_enabled", &enabled) && a && a->set_enabled) a->set_enabled(enabled ? 1 : 0);
  char status[160];
  // Zeroing first makes a callback that writes nothing yield an empty line, and the forced last
  // byte ends a text that fills the buffer.
  memset(status, 0, sizeof(status));
  if (a && a->status) a->status(status, sizeof(status));
  status[sizeof(status) - 1] = 0;
  // Read once, before the buttons, so the whole frame shows one state. A login or logout pressed
  // below changes the layout from the next frame on.
  bool logged_in = a && a->logged_in && a->logged_in();
  if (logged_in) {
    float r = ImGui::GetContentRegionAvail().x - 110;
    if (r > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + r);
    if (ImGui::Button(T("Log out"), ImVec2(110, 30)) && a->logout) a->logout();
  } else {
    ra_text_field("User", "##ra_user", m->ra_user, sizeof(m->ra_user), false, t);
    ra_text_field("Password", "##ra_pass", m->ra_password, sizeof(m->ra_password), true, t);
    // Both fields must be filled and the service must offer a login. The same value greys the
    // button out and guards the call.
    bool can = m->ra_user[0] && m->ra_password[0] && a && a->login;
    float r = ImGui::GetContentRegionAvail().x - 110;
    if (r > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + r);
    ImGui::BeginDisabled(!can);
    bool pressed = ImGui::Button(T("Log in"), ImVec2(110, 30));
    ImGui::EndDisabled();
    if (pressed && can) {
      launcher_model_achievements_login(m);
      // Comes after the login call, so the copies Dear ImGui holds of the typed password go in the
      // frame of the press and do not wait for another field to reuse the buffer.
      forget_edit_copies();
    }
  }
  if (status[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(status);
    ImGui::PopTextWrapPos();
  }
  if (a && a->game_status) {
    char game[160];
    memset(game, 0, sizeof(game));
    a->game_status(game, sizeof(game));
    game[sizeof(game) - 1] = 0;
    // The text is fetched whether or not anyone is logged in, but shown only for a logged-in user.
    if (logged_in && game[0]) ImGui::TextColored(vec(t.text_muted), "%s", game);
  }
  ImGui::TextColored(vec(t.text_muted), "%s", T("Softcore: save states and rewind stay available."));
}

void panel_achievements_draw(LauncherModel *m, const LauncherTheme *tp) {
  ImGui::BeginChild("achievements", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  draw_achievements_controls(m, *tp);
  // EndChild is due whatever BeginChild returned, so there is no early return between the two.
  ImGui::EndChild();
}

int avail_identity(const LauncherModel *m) { return m->identity_feature; }

void panel_identity_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("ONLINE");
  ImGui::TextUnformatted(T("Player name"));
  ImGui::SetNextItemWidth(-1);
  // Edits the setting's own buffer directly, without a model setter. An empty name shows the hint
  // and remains empty in the settings.
  ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.netplay_name,
                           sizeof(m->settings.netplay_name));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      T("The name other players see online (the console nickname). Leave empty for the default."));
  if (m->identity_note[0]) {
    ImGui::Dummy(ImVec2(1, 4));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(vec(t.text_muted), "%s", T(m->identity_note));
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

std::string assist_pad_label(int code) {
  // settings_pad_label fills the local buffer, and returning a std::string copies the text out
  // before that buffer goes.
  char out[48];
  settings_pad_label(code, out);
  return out;
}

void draw_assist_tools(LauncherModel *m, const LauncherTheme &t) {
  LauncherSettings &s = m->settings;
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("ASSIST TOOLS / CHEATS");
  bool on = s.assist_enabled != 0;
  if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) s.assist_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(1, 6));
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(vec(t.text_muted), "%s",
                     T(m->assist_description[0] ? m->assist_description
                                                : "This optional host mode enables game-specific convenience "
                                                  "features. The game window should disclose when it is active."));
  ImGui::PopTextWrapPos();
  // The slider needs a real range, so equal or reversed limits hide the whole section.
  if (m->fast_forward_min < m->fast_forward_max) {
    ImGui::Dummy(ImVec2(1, 2));
    ImGui::TextColored(vec(t.accent_text), "%s", T("FAST-FORWARD SPEED"));
    ImGui::TextColored(vec(t.text_muted), "%s", T("Target emulation speed while Fast-forward is held or latched."));
    int v = s.fast_forward_speed;
    ImGui::SetNextItemWidth(360);
    // The slider moves a copy, and the model's setter is called only in frames where the value
    // changed.
    if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->fast_forward_min, m->fast_forward_max, "%dx"))
      launcher_model_set_fast_forward(m, v);
  }
  if (m->assist_bindings_feature) {
    ImGui::Dummy(ImVec2(1, 2));
    bool wording = m->assist_controls_wording != 0;
    // The table needs at least one action and a label array. The reset button below does not
    // depend on either.
    if (m->assist_count > 0 && m->assist_labels) {
      ImGui::TextColored(vec(t.accent_text), "%s", T(wording ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
      ImGui::TextColored(vec(t.text_muted), "%s",
                         T(wording ? "Global controls; they only operate while Assist Tools is enabled."
                                   : "Press a controller button or chord."));
      if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->assist_count; i++) {
          // Scopes the "##key" and "##pad" buttons to their row, since unbound rows would
          // otherwise have identical labels.
          ImGui::PushID(i);
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          ImGui::AlignTextToFramePadding();
          const char *name = m->assist_labels && m->assist_labels[i] ? m->assist_labels[i] : "";
          ImGui::TextUnformatted(T(name));
          ImGui::TableSetColumnIndex(1);
          // The model's capture state is shared with other bindings, so a matching index is not
          // enough: assist_capture says the index means an assist row, and capture_pad tells the
          // keyboard column from the controller one.
          bool key_cap = m->capture_active && m->assist_capture && !m->capture_pad && m->capture_button == i;
          std::string key;
          if (key_cap) {
            key = T("[ press a key... ]");
          } else {
            int code = s.assist_key[i];
            // Zero and negative codes count as unbound. SDL returns an empty name for a scancode
            // it has no name for, and that shows as unbound too.
            const char *n = code > 0 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
            key = n && *n ? n : T("(unbound)");
          }
          if (ImGui::Button((key + "##key").c_str(), ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 0);
          ImGui::TableSetColumnIndex(2);
          bool pad_cap = m->capture_active && m->assist_capture && m->capture_pad && m->capture_button == i;
          std::string pad = pad_cap ? T("[ press a button... ]") : assist_pad_label(s.assist_pad[i]);
          if (ImGui::Button((pad + "##pad").c_str(), ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 1);
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
    }
    if (ImGui::Button(T(wording ? "Reset Assist Controls" : "Reset Host Shortcuts")))
      launcher_model_reset_assist_bindings(m);
    if (m->capture_active && m->assist_capture) {
      ImGui::SameLine();
      ImGui::TextColored(vec(t.accent), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
    }
  }
  ImGui::EndChild();
}

void page_assist_tools_draw(LauncherModel *m, const LauncherTheme *t) { draw_assist_tools(m, *t); }
