// The first-run setup wizard (build tools, then the game media) and the
// modal that shows a running background job. The model decides; this file
// draws its state and routes the buttons.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/codegen_host.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_spawn.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_setup.h"
#include "launcher_ui/launcher_widgets.h"

namespace {

ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *T(const char *s) { return launcher_i18n_text(s); }

// Only the prompt in draw_media_step depends on this. kSnes and kHandheld have their own wording
// there, while kDisc and kGeneric share the general "Select your game ROM file." text.
enum ConsoleClass { kGeneric, kDisc, kHandheld, kSnes };

// Sorts the free-form console name by case-insensitive substring, and the first matching line
// wins. "Nintendo GBA", for example, fails the disc tests and stops at kHandheld. A name that
// matches nothing is kGeneric.
ConsoleClass console_class(const LauncherModel *m) {
  const char *n = m->console_name;
  if (setup_plat_contains_ci(n, "PLAYSTATION") || setup_plat_contains_ci(n, "PSX") ||
      setup_plat_contains_ci(n, "PS1"))
    return kDisc;
  if (setup_plat_contains_ci(n, "GAME BOY ADVANCE") || setup_plat_contains_ci(n, "GBA")) return kHandheld;
  if (setup_plat_contains_ci(n, "SUPER NINTENDO") || setup_plat_contains_ci(n, "SNES")) return kSnes;
  return kGeneric;
}

// Falls back to "ROM" when the model has no noun, so button labels and tooltips built from it
// never end in a blank.
const char *noun(const LauncherModel *m) { return m->media_noun[0] ? m->media_noun : "ROM"; }
const char *game(const LauncherModel *m) { return m->title[0] ? m->title : "this game"; }

// The text goes through "%s", so a percent sign in a job message or path is printed instead of
// being read as a format. The colour is pushed and popped under the same test, which keeps ImGui's
// style stack balanced.
void wrapped(const char *text, const LauncherColor *c = nullptr) {
  if (c) ImGui::PushStyleColor(ImGuiCol_Text, vec(*c));
  ImGui::TextWrapped("%s", text);
  if (c) ImGui::PopStyleColor();
}

// Opens an http(s) address with the desktop, the address as one argument;
// anything else is refused.
void open_link(const char *url) {
  if (!url || (strncmp(url, "https://", 8) != 0 && strncmp(url, "http://", 7) != 0)) return;
  // The array carries no count, so the closing nullptr marks its end.
  const char *argv[] = {"xdg-open", url, nullptr};
  char line[8];
  launcher_spawn_capture_line("xdg-open", argv, line, sizeof(line));
}

// Plain coloured text made to act as a link. The hover and click tests refer to the item drawn
// last, so no other widget may come between the text and them. A null or empty address draws a
// muted note and cannot be clicked.
void link(const char *label, const char *url, const LauncherTheme &t) {
  if (!url || !*url) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("(no release address is set)"));
    return;
  }
  ImGui::TextColored(vec(t.accent), "%s", label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url);
  }
  if (ImGui::IsItemClicked()) open_link(url);
}

void status_word(bool ok, const LauncherTheme &t) {
  ImGui::TextColored(vec(ok ? t.ok : t.warn), "%s", T(ok ? "OK" : "Needed"));
}

// Shortens the path on the left so that the file name end stays visible, and shows the whole path
// as a tooltip. Null and empty both read "(none selected)", so callers may pass a host string
// without checking it first.
void elided_path(const char *path, float width, const LauncherTheme &t) {
  if (!path || !*path) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("(none selected)"));
    return;
  }
  char shown[512];
  elide_left(path, width, shown, sizeof(shown));
  ImGui::TextUnformatted(shown);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
}

// Decides which step the wizard draws: the build tools come first, and the media step follows once
// toolchain_done is set or when the model has no toolchain step.
bool toolchain_pending(const LauncherModel *m) { return m->toolchain_step && !m->toolchain_done; }

// Returns true when a job started (the wizard closes for this frame).
bool draw_toolchain_step(LauncherModel *m, const LauncherTheme &t) {
  // Switches the wording of the whole step between update and first install. Skipping the update
  // clears it, even though toolchain_update itself stays set.
  bool update = m->toolchain_update && !m->toolchain_update_skipped;
  char buf[512];
  ImGui::TextColored(vec(t.accent), "%s", T(update ? "Toolchain update" : "Build tools"));
  // The format passes through the translation lookup, so each translated version must keep exactly
  // one %s for the game name. Text beyond 511 bytes is cut.
  snprintf(buf, sizeof(buf),
           T(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                      "for this session, or install from an offline zip."
                    : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                      "(cmake-clang-v1), or provide a matching zip for offline setup."),
           game(m));
  wrapped(buf);
  ImGui::Spacing();
  ImGui::TextUnformatted(T("1. Portable toolchain"));
  wrapped(T("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
            "from the repo below)."),
          &t.text_muted);
  // Drawn when at least one of the two versions is known; the unknown one appears as a dash.
  if (m->toolchain_version[0] || m->toolchain_latest[0]) {
    snprintf(buf, sizeof(buf), T("Installed: %s   Latest: %s"),
             m->toolchain_version[0] ? m->toolchain_version : "\xE2\x80\x94",
             m->toolchain_latest[0] ? m->toolchain_latest : "\xE2\x80\x94");
    ImGui::TextColored(vec(update ? t.warn : t.ok), "%s", buf);
  }
  const char *pack = zorvane_codegen_host_pack();
  if (pack && *pack) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("Pack in use:"));
    ImGui::SameLine();
    elided_path(pack, 420, t);
  }
  const char *page = zorvane_codegen_host_release_page();
  ImGui::TextUnformatted(T("Source / manual download:"));
  ImGui::SameLine();
  link(page, page, t);
  // ImGui's checkbox needs a bool to write to, so the model's flag is copied here and stored back
  // only on the frame the box is toggled.
  bool autodl = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(T(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"), &autodl)) {
    m->toolchain_auto_download = autodl;
    // Choosing the download drops the message of an earlier failure, which would otherwise still
    // be drawn further down.
    if (autodl) m->job_error[0] = 0;
  }
  if (!autodl) {
    ImGui::TextUnformatted(T("Toolchain zip"));
    wrapped(T("Choose a cmake-clang-v1-*.zip archive from the toolchain's release list."), &t.text_muted);
    link(page, page, t);
    status_word(m->toolchain_zip[0] != 0, t);
    ImGui::SameLine();
    elided_path(m->toolchain_zip, 320, t);
    ImGui::SameLine();
    if (ImGui::Button(T("Browse zip\xE2\x80\xA6##tc"))) {
      static const char *const kZip[] = {"*.zip"};
      request_file_picker(m, kPickToolchainZip, "Select cmake-clang-v1 toolchain zip", kZip, 1,
                          "Toolchain zip archives", true);
    }
  }
  if (m->job_status[0]) wrapped(m->job_status, &t.ok);
  if (m->job_error[0]) wrapped(m->job_error, &t.warn);
  ImGui::Spacing();
  // Asked after the checkbox and zip row above, so a change made there this frame already counts
  // for the button.
  bool can = launcher_model_can_advance_toolchain(m) != 0;
  ImGui::BeginDisabled(!can);
  bool pressed = ImGui::Button(T(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34));
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag lets the tooltip explain why the button is
  // grey.
  if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", T("Enable automatic download or select a toolchain zip"));
  // When the model refuses to start the job, the step goes on drawing and returns false, so the
  // wizard stays as it was.
  if (pressed && launcher_model_start_ensure_toolchain(m)) return true;
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(T("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Keep the installed toolchain for this session."));
  }
  return false;
}

// Draws the ROM row and, where needed, the prepare button, and returns true when that button
// started a job. The button that ends setup is drawn by finish_row, after this.
bool draw_media_step(LauncherModel *m, const LauncherTheme &t) {
  ConsoleClass cls = console_class(m);
  bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
  char buf[512];
  // A BIOS that needs a rebuild outranks the confirm wording, and both outrank the general title.
  // With a BIOS feature and the noun "ROM", the confirm title reads "Confirm BIOS and ROM";
  // without the feature it is "Confirm ROM".
  if (launcher_model_setup_needs_bios_regen(m)) snprintf(buf, sizeof(buf), "%s", T("Rebuild required for this BIOS"));
  else if (confirm) snprintf(buf, sizeof(buf), T(m->bios_feature ? "Confirm BIOS and %s" : "Confirm %s"), noun(m));
  else snprintf(buf, sizeof(buf), "%s", T("Setup required"));
  ImGui::TextColored(vec(t.accent), "%s", buf);
  if (confirm) wrapped(T("The previous pick was cleared from settings; choose it again to continue."), &t.text_muted);
  const char *project = zorvane_codegen_host_project_root();
  if (project && *project) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("Project:"));
    ImGui::SameLine();
    elided_path(project, 480, t);
    ImGui::TextColored(vec(t.text_muted), "%s", T("Generator:"));
    ImGui::SameLine();
    elided_path(zorvane_codegen_host_generator(), 480, t);
  }
  // The pack that generation and the build will use (the build-tools step
  // is skipped when one is ready).
  const char *pack = zorvane_codegen_host_pack();
  if (pack && *pack) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("Pack in use:"));
    ImGui::SameLine();
    elided_path(pack, 480, t);
  }
  ImGui::Spacing();
  wrapped(T(cls == kSnes       ? "Select your Super Nintendo ROM (.sfc / .smc)."
            : cls == kHandheld ? "Select your verified Game Boy Advance ROM (.gba)."
                               : "Select your game ROM file."));
  // A chosen ROM is rejected only if the game lists at least one checksum and the model does not
  // report a match. With no CRC32, SHA-256 or SHA-1 listed, a chosen path shows "OK" without being
  // checked.
  bool rejected = m->rom_path[0] && (m->crc32_check || m->sha256_count || m->sha1_count) &&
                  !launcher_model_rom_verified(m);
  status_word(m->rom_path[0] && !rejected, t);
  ImGui::SameLine();
  elided_path(m->rom_path, 360, t);
  ImGui::SameLine();
  snprintf(buf, sizeof(buf), "%s %s##setup", T("Browse"), noun(m));
  if (ImGui::Button(buf)) {
    char title[64];
    snprintf(title, sizeof(title), "Select %s", noun(m));
    const SystemProfile *s = m->system;
    // Without a system profile the picker gets no patterns and a count of 0, so the two arguments
    // always agree.
    request_file_picker(m, kPickGame, title, s ? s->file_patterns : nullptr, s ? s->file_pattern_count : 0,
                        s ? s->file_dialog_label : nullptr, true);
  }
  // The required prepare step: its control sits on the ROM row (nothing
  // else could start it, and "Continue" waits for it).
  bool has_prepare = m->prepare_generate || m->prepare_plain;
  bool started = false;
  // The button disappears once prepare_done is set; from then on finish_row is the way forward.
  if (has_prepare && m->prepare_required && !m->prepare_done) {
    const char *label = m->generate_label[0] ? m->generate_label : "Generate & rebuild\xE2\x80\xA6";
    if (m->setup_step_label[0]) ImGui::TextUnformatted(m->setup_step_label);
    // Needs a chosen ROM that was not rejected and no job already running, since the job is
    // started with this path.
    bool can = m->rom_path[0] && !rejected && !m->job_running;
    ImGui::BeginDisabled(!can);
    snprintf(buf, sizeof(buf), "%s##setup_generate", label);
    if (ImGui::Button(buf, ImVec2(220, 34))) started = launcher_model_start_prepare_disc(m, m->rom_path) != 0;
    ImGui::EndDisabled();
    // The "select first" hint has priority while no ROM is chosen. In other cases, a rejected ROM
    // included, the tooltip is the model's description, if it has one.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      if (!can && !m->rom_path[0]) ImGui::SetTooltip(T("Select a %s first"), noun(m));
      else if (m->generate_description[0]) ImGui::SetTooltip("%s", m->generate_description);
    }
  }
  if (m->job_status[0]) wrapped(m->job_status, &t.ok);
  if (m->job_error[0]) wrapped(m->job_error, &t.warn);
  return started;
}

// Draws the button that ends setup. The model alone decides whether it is enabled; the chain below
// only finds words for a refusal. When finishing clears setup_active, draw_setup_wizard_modal
// closes the popup later in the same frame.
void finish_row(LauncherModel *m, const LauncherTheme &) {
  bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
  char label[96];
  if (confirm) snprintf(label, sizeof(label), T(m->bios_feature ? "Confirm BIOS and %s" : "Confirm %s"), noun(m));
  else snprintf(label, sizeof(label), "%s", T("Continue to launcher"));
  bool can = launcher_model_can_finish_setup(m) != 0;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(label, ImVec2(220, 36))) launcher_model_finish_setup(m);
  ImGui::EndDisabled();
  if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    // The first reason that applies is shown, so the order is the priority: with a job running and
    // no ROM chosen, the user is told to wait. The last branch covers refusals that none of the
    // named tests explain.
    char tip[96];
    if (m->job_running) snprintf(tip, sizeof(tip), "%s", T("Wait for the current job to finish"));
    else if (launcher_model_setup_needs_bios_regen(m))
      snprintf(tip, sizeof(tip), "%s", T("Generate & rebuild with this BIOS first, or switch to OpenBIOS"));
    else if (!m->rom_path[0]) snprintf(tip, sizeof(tip), T("Select a %s first"), noun(m));
    else if (m->bios_feature && !m->bios_ok) snprintf(tip, sizeof(tip), "%s", T("BIOS check required"));
    else if (m->prepare_required && !m->prepare_done)
      snprintf(tip, sizeof(tip), "%s", m->generate_label[0] ? m->generate_label : T("Generate & rebuild first"));
    else snprintf(tip, sizeof(tip), T("Select a %s first"), noun(m));
    ImGui::SetTooltip("%s", tip);
  }
}

// The default measure for setup_fit_two_lines. It uses ImGui's current font, so it needs a live
// ImGui frame; a caller without one passes its own function.
float imgui_wrapped_height(const char *text, float width) {
  return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

}  // namespace

// Tries the needle at each position of the haystack, folding only ASCII a-z, so other bytes must
// match exactly. "Sony PlayStation" contains "PLAYSTATION" from offset 5. A null argument gives
// false, and an empty needle matches any haystack that is not null.
bool setup_plat_contains_ci(const char *hay, const char *needle) {
  if (!hay || !needle) return false;
  size_t n = strlen(needle);
  if (!n) return true;
  for (const char *p = hay; *p; p++) {
    size_t i = 0;
    // The test of p[i] stops the comparison at the end of the haystack when the needle is longer
    // than what remains.
    while (i < n && p[i]) {
      char a = p[i], b = needle[i];
      if (a >= 'a' && a <= 'z') a = (char)(a - 32);
      if (b >= 'a' && b <= 'z') b = (char)(b - 32);
      if (a != b) break;
      i++;
    }
    if (i == n) return true;
  }
  return false;
}

// With equal lengths the substring can only match at offset 0, so containment means equality:
// "gba" equals "GBA", but not "GBA2". Two nulls are equal; null and an empty string are not.
bool lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return strlen(a) == strlen(b) && setup_plat_contains_ci(a, b);
}

// Text that fits is copied unchanged. Otherwise a binary search over byte lengths finds the
// longest prefix that still fits with the ellipsis added. This relies on a longer prefix never
// being measured as less tall than a shorter one.
void setup_fit_two_lines(const char *text, float width, char *out, size_t size,
                         float (*wrapped_height)(const char *, float)) {
  if (!out || !size) return;
  if (!wrapped_height) wrapped_height = imgui_wrapped_height;
  std::string s = text ? text : "";
  // The height of a single letter stands for one line. The extra half pixel absorbs rounding: with
  // 17 px lines the limit is 34.5, so two lines (34) pass and three (51) do not.
  float one = wrapped_height("A", width);
  auto fits = [&](const std::string &t) { return wrapped_height(t.c_str(), width) <= one * 2.0f + 0.5f; };
  if (fits(s)) {
    lm_copy(out, size, s.c_str());
    return;
  }
  // The longest prefix (on a character boundary) that fits with "…".
  size_t lo = 0, hi = s.size();
  while (lo < hi) {
    // Rounded up so that the search always advances. With lo 4 and hi 5, mid is 5; rounding down
    // would give 4, and a fitting prefix would leave lo at 4 forever.
    size_t mid = (lo + hi + 1) / 2;
    size_t cut = mid;
    while (cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80) cut--;
    if (fits(s.substr(0, cut) + "\xE2\x80\xA6")) lo = mid;
    else hi = mid - 1;
  }
  // lo holds the byte length that was tried, not the shortened cut that was measured, so it may
  // point inside a character and has to be moved back again. If no prefix fitted, lo is 0 and the
  // result is the ellipsis alone.
  size_t cut = lo;
  while (cut > 0 && cut < s.size() && ((unsigned char)s[cut] & 0xC0) == 0x80) cut--;
  std::string r = s.substr(0, cut) + "\xE2\x80\xA6";
  lm_copy(out, size, r.c_str());
}

// The wizard and the progress modal are one popup under two titles, so the
// frame a job starts in (and the one it ends in) shows the one or the
// other: a popup drawn for the first time stays hidden for that frame.
#define SETUP_POPUP "###zv_setup"

// Shown by draw_setup_wizard_modal while a job runs. It reads the job's title, status, progress
// and error from the model and changes nothing except through Cancel.
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &t) {
  // ImGui takes a window's identity from "###" onwards, so this title and the wizard's can differ
  // and still name the same popup.
  const char *id = "Setup progress" SETUP_POPUP;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  // EndPopup may only follow a BeginPopupModal that returned true, hence the plain return here.
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  ImGui::TextColored(vec(t.accent), "%s", m->job_title[0] ? m->job_title : T("Setup"));
  char buf[512];
  snprintf(buf, sizeof(buf), T("Please wait \xE2\x80\x94 %s is working. Do not close this window."), game(m));
  wrapped(buf);
  const char *text = m->job_status[0] ? m->job_status : T("Working\xE2\x80\xA6");
  char shown[300];
  setup_fit_two_lines(text, ImGui::GetContentRegionAvail().x, shown, sizeof(shown));
  // Tests the full status, not the shortened copy, so a warning phrase that was cut off still
  // colours the line. "WARNING" counts only at the start, the other two phrases anywhere.
  bool warn = !strncmp(text, "WARNING", 7) || strstr(text, "Do not close") || strstr(text, "DO NOT");
  wrapped(shown, warn ? &t.warn : &t.accent);
  // A negative progress means the amount is unknown; otherwise the value is the filled fraction,
  // from 0 to 1.
  if (m->job_progress >= 0) {
    ImGui::ProgressBar(m->job_progress, ImVec2(-1, 0));
  } else {
    // Indeterminate: a moving block driven by the poll's pulse.
    ImVec2 o = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x, h = ImGui::GetFrameHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
    // The block is a quarter of the bar wide and travels from just outside the left edge to just
    // outside the right. For a 400 px bar the offset is 500 * pulse - 100: -100 at pulse 0, 150 at
    // 0.5 and 400 at 1.
    float x = o.x + (w * 1.25f) * m->job_pulse - w * 0.25f;
    // Clips the block to the bar. At pulse 0.1 in a 400 px bar it spans -50 to 50, and 0 to 50 is
    // drawn; at pulse 0 nothing is left, and the test below skips it.
    float x0 = x < o.x ? o.x : x, x1 = x + w * 0.25f > o.x + w ? o.x + w : x + w * 0.25f;
    if (x1 > x0) dl->AddRectFilled(ImVec2(x0, o.y), ImVec2(x1, o.y + h), ImGui::GetColorU32(ImGuiCol_PlotHistogram), 3);
    // Draw-list shapes take no room in the layout, so this reserves the bar's area; without it the
    // error text and Cancel would be drawn over the bar.
    ImGui::Dummy(ImVec2(w, h));
  }
  if (m->job_error[0]) wrapped(m->job_error, &t.warn);
  ImGui::Spacing();
  if (ImGui::Button(T("Cancel##job"), ImVec2(120, 30))) launcher_model_cancel_job(m);
  ImGui::EndPopup();
}

// Does nothing without a model, with the wizard turned off, or when neither setup nor a job is
// active. A job may run while setup is inactive, and its progress is still shown.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->setup_wizard || (!m->setup_active && !m->job_running)) return;
  // Has to come before job_running is read: the poll is where a finished job is noticed, and the
  // view for this frame depends on it.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, t);
    return;
  }
  // Needed besides the first test, because a job that ran outside setup may just have ended,
  // leaving nothing to draw.
  if (!m->setup_active) return;
  const char *id = "First-run setup" SETUP_POPUP;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  // An open inline picker replaces the step inside this same popup, and the window widens from 640
  // to 720 for it.
  bool inline_picker = g_rom_picker.open && g_rom_picker.inline_;
  float w = inline_picker ? 720.0f : 640.0f;
  if (w > vp->Size.x) w = vp->Size.x;
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The 520 minimum is applied after the limit to the viewport and therefore wins: a 500 px
  // viewport still gets a 520 px window. The height is 92% of the viewport, 920 px out of 1000.
  ImGui::SetNextWindowSize(ImVec2(w < 520 ? 520 : w, vp->Size.y * 0.92f), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
  bool started = false;
  if (inline_picker) {
    draw_builtin_rom_picker_contents(m, t, false);
  } else if (toolchain_pending(m)) {
    started = draw_toolchain_step(m, t);
  } else {
    started = draw_media_step(m, t);
    ImGui::Separator();
    finish_row(m, t);
  }
  // Quit shares the line of the last button the step drew. It is left out while the picker fills
  // the window.
  if (!inline_picker) {
    ImGui::SameLine();
    // Only records the outcome in the model; the popup is not closed here.
    if (ImGui::Button(T("Quit##setup"), ImVec2(100, 36))) m->outcome = 2;
  }
  // A job that started keeps the popup: the progress view follows in it.
  if (!started && !m->setup_active) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Pointer form of the call above. A null theme draws nothing and also skips the job poll for that
// frame.
void draw_setup_wizard(LauncherModel *m, const LauncherTheme *t) {
  if (t) draw_setup_wizard_modal(m, *t);
}
