// The Mods view: the installed-packages page, the features page and the
// widgets both use.
#include "launcher_ui/launcher_mods_pages.h"

#include <ctype.h>
#include <errno.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "launcher/launcher_open.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/launcher_widgets.h"

namespace {
const char *T(const char *s) { return launcher_i18n_text(s); }
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char kModFailed[] = "The mod operation failed.";

// The provider's texts are cut to their fields, but not trusted to be
// terminated: every copy is terminated where its array ends.
template <size_t N>
void term(char (&s)[N]) {
  // The array is taken by reference, so N is the field's real size. A plain pointer would not
  // compile here, which keeps the write inside the field.
  s[N - 1] = 0;
}
void term_links(ZoveveLauncherCModLink *links) {
  // All eight slots are terminated, not just as many as the record's link count says, so no later
  // reader depends on that count.
  for (int i = 0; i < 8; i++) term(links[i].name), term(links[i].url);
}
void terminate(ZoveveLauncherCModPackage &p) {
  term(p.id), term(p.version), term(p.name), term(p.author), term(p.description), term(p.license);
  term(p.link_label), term(p.link_url), term(p.status);
  term_links(p.author_links);
}
void terminate(ZoveveLauncherCModFeature &f) {
  term(f.feature_id), term(f.package_id), term(f.package_version), term(f.package_name), term(f.feature_name);
  term(f.package_author), term(f.description), term(f.link_label), term(f.link_url), term(f.group), term(f.status);
  term_links(f.author_links);
}
void terminate(ZoveveLauncherCModOption &o) {
  term(o.id), term(o.label), term(o.description), term(o.group), term(o.current_value), term(o.default_value);
}
void terminate(ZoveveLauncherCModChoice &c) { term(c.value), term(c.label); }
void terminate(ZoveveLauncherCModVersion &v) { term(v.version); }
void terminate(ZoveveLauncherCModResource &r) {
  term(r.id), term(r.label), term(r.description), term(r.path), term(r.status), term(r.file_patterns);
  term(r.file_description), term(r.format);
}
void terminate(ZoveveLauncherCModDiagnostic &d) {
  term(d.subject), term(d.message), term(d.other_package_id), term(d.other_feature_id);
}

void set_status(const char *text) { mod_note_error(text); }

// The record is zeroed before the call, so a field the provider leaves alone reads as empty or 0.
// On false the caller must not use the record: its texts have not been terminated.
bool get_package(const ModLauncherProvider *p, int i, ZoveveLauncherCModPackage &out) {
  memset(&out, 0, sizeof(out));
  if (!p->package_get || !p->package_get(p->user, i, &out)) return false;
  terminate(out);
  return true;
}
bool get_feature(const ModLauncherProvider *p, int i, ZoveveLauncherCModFeature &out) {
  memset(&out, 0, sizeof(out));
  if (!p->feature_get || !p->feature_get(p->user, i, &out)) return false;
  terminate(out);
  return true;
}

// True only when all five callbacks exist. The packages page then leaves enabling and options to
// the features page, and the features page draws nothing when this is false.
bool feature_mode(const ModLauncherProvider *p) {
  return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

// A null and an empty text both fall back to the default, each of the two on its own.
void archive_texts(const ModLauncherProvider *p, std::string &ext, std::string &label) {
  ext = p->archive_extension && *p->archive_extension ? p->archive_extension : ".psxmod";
  label = p->archive_label && *p->archive_label ? p->archive_label : "Palvane mod package (.psxmod)";
}

void install_button(LauncherModel *m, const ModLauncherProvider *p) {
  std::string ext, label;
  archive_texts(p, ext, label);
  char text[96];
  snprintf(text, sizeof(text), "%s %s", T("Install"), ext.c_str());
  if (!ImGui::Button(text)) return;
  std::string pattern = "*" + ext;
  const char *patterns[1] = {pattern.c_str()};
  // The callback takes the provider from the model when it runs instead of capturing `p`, and
  // checks it again. It does keep `m`, so the model has to outlive the pick.
  pages_pick_path(m, "Install Mod Package", patterns, 1, label.c_str(), false, [m](const char *path) {
    const ModLauncherProvider *prov = m->mods;
    if (prov && prov->install && prov->install(prov->user, path))
      set_status(T("Package installed. Changes apply when you press PLAY."));
    else
      mod_note_error(m);
  });
}

// Both sides are lowered byte by byte, so only the letters tolower knows are matched without case.
// The cast matters: a negative char handed to tolower is undefined. An empty query is found in
// everything.
bool lower_contains(const std::string &hay, const char *query) {
  std::string h = hay, q = query;
  for (char &c : h) c = (char)tolower((unsigned char)c);
  for (char &c : q) c = (char)tolower((unsigned char)c);
  return h.find(q) != std::string::npos;
}

void muted(const char *text, const LauncherTheme &t) { ImGui::TextColored(vec(t.text_muted), "%s", text); }

void wrapped(const char *text, const LauncherColor *c = nullptr) {
  // Position 0 wraps at the right edge of the window's content. The text is drawn unformatted, so
  // a percent sign from a provider stays a percent sign.
  ImGui::PushTextWrapPos(0);
  if (c) ImGui::PushStyleColor(ImGuiCol_Text, vec(*c));
  ImGui::TextUnformatted(text);
  if (c) ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// One boolean or choice option; the integer and text editors do the rest.
// Returns true with the new value in `out`.
template <typename ChoiceGet>
bool option_widget(const ZoveveLauncherCModOption &o, char *out, ChoiceGet choice_get) {
  // `out` must hold 128 bytes and is written only when true is returned. Type 0 is the boolean,
  // kept as text: exactly "true" is on, anything else reads as off.
  if (o.type == 0) {
    bool on = !strcmp(o.current_value, "true");
    if (ImGui::Checkbox(o.label, &on)) {
      snprintf(out, 128, "%s", on ? "true" : "false");
      return true;
    }
    return false;
  }
  if (o.type == 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    // The raw value stays as the preview when no choice matches it, so a value the provider no
    // longer lists is still visible.
    std::string preview = o.current_value;
    ZoveveLauncherCModChoice c;
    for (int i = 0; i < o.choice_count; i++) {
      memset(&c, 0, sizeof(c));
      if (!choice_get(i, c)) continue;
      terminate(c);
      if (!strcmp(c.value, o.current_value)) {
        preview = c.label[0] ? c.label : c.value;
        break;
      }
    }
    bool changed = false;
    // The choices are fetched a second time only while the list is open. The loop above has to run
    // on each frame to find the label for the closed combo.
    if (pages_begin_combo("##choice", preview.c_str())) {
      for (int i = 0; i < o.choice_count; i++) {
        memset(&c, 0, sizeof(c));
        if (!choice_get(i, c)) continue;
        terminate(c);
        bool sel = !strcmp(c.value, o.current_value);
        // The index keeps choices with equal labels apart, since the label alone would give them
        // the same id.
        ImGui::PushID(i);
        if (ImGui::Selectable(c.label[0] ? c.label : c.value, sel)) {
          // Picking the value that is already set also counts as a change and is sent to the
          // provider.
          snprintf(out, 128, "%s", c.value);
          changed = true;
        }
        if (sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    return changed;
  }
  // Type 3 is free text; every type not handled by now goes to the integer editor.
  if (o.type == 3) return draw_mod_text_option(o, out);
  return draw_mod_integer_option(o, out);
}

// The integer editor's per-field state and the text editor's shared buffer.
struct IntegerEdit {
  // `edit_value` is the number being edited, and `seen_text` is the option text it was last in
  // step with. A difference between that text and the option's current one is the signal to load
  // the number again.
  int64_t edit_value;
  std::string seen_text;
};
std::unordered_map<ImGuiID, IntegerEdit> &integer_edits() {
  // The map is allocated once and never freed, so it is not torn down at program exit. Entries are
  // never removed either: each integer field that was drawn keeps its state under its ImGui id.
  static auto *map = new std::unordered_map<ImGuiID, IntegerEdit>();
  return *map;
}
// One buffer serves all text options, which works because ImGui has one active item at a time.
// `s_text_owner` is the id of the field being edited, or 0 when there is none.
char s_text_edit[128];
ImGuiID s_text_owner = 0;

void tier_badge(int tier, const LauncherTheme &t) {
  // Tiers other than 1 and 2 get no badge, and no SameLine either, so the caller's own SameLine
  // still follows the previous item.
  if (tier != 1 && tier != 2) return;
  ImGui::SameLine();
  ImGui::TextColored(vec(tier == 1 ? t.warn : t.accent_text), "%s", tier == 1 ? "EXP" : "DEV");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s\n%s", T(tier == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                      T(tier == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it "
                                    "off if something looks wrong."
                                  : "A work-in-progress instrument rather than a player feature. Released builds do "
                                    "not include it -- you are seeing it because this is a local build."));
}
}  // namespace

const char *mods_status(void) { return mod_status_text(); }

// Falls back to the general message when the model, the provider, its error callback or the error
// text is missing. Call it right after the failed operation, before another provider call can
// change the error.
void mod_note_error(LauncherModel *m) {
  const ModLauncherProvider *p = m ? m->mods : nullptr;
  const char *e = p && p->error ? p->error(p->user) : nullptr;
  char buf[256];
  if (e && *e) {
    // The provider's text is read at most up to the status's size.
    size_t n = strnlen(e, sizeof(buf) - 1);
    memcpy(buf, e, n);
    // At most 255 bytes were copied, so the terminator fits in the 256 byte buffer even for a
    // longer text.
    buf[n] = 0;
  } else {
    snprintf(buf, sizeof(buf), "%s", T(kModFailed));
  }
  set_status(buf);
}

bool mod_text_matches(const char *query, const ZoveveLauncherCModPackage &p) {
  if (!query || !*query) return true;
  // The fields are joined with spaces into one text, so a query may also match across a border:
  // the name "Snow" and the id "fx.snow" are found by "snow fx".
  std::string hay = std::string(p.name) + " " + p.id + " " + p.author + " " + p.description;
  return lower_contains(hay, query);
}

// Tells the item hooks of a test build where a link's label was drawn, as
// for any control; nothing otherwise.
void note_link_item(const char *label) {
#ifdef IMGUI_ENABLE_TEST_ENGINE
  // The last item's data is read here, so this must come directly after the label is drawn. The id
  // is made from the label because plain text has none of its own.
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ImGuiID id = ImGui::GetID(label);
  IMGUI_TEST_ENGINE_ITEM_ADD(id, g.LastItemData.Rect, &g.LastItemData);
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
#else
  (void)label;
#endif
}

// An address that launcher_url_openable refuses is shown as muted text with no hover effect and no
// click. The opening call is reached only for addresses that passed the check.
void draw_mod_link(const char *label, const char *url, const LauncherTheme &t) {
  if (!launcher_url_openable(url)) {
    ImGui::TextColored(vec(t.text_muted), "%s", label);
    note_link_item(label);
    return;
  }
  ImGui::TextColored(vec(t.accent_text), "%s", label);
  note_link_item(label);
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) {
    // The underline runs along the bottom edge of the label, from its left corner to its right
    // one, and only while the mouse is over it.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(vec(t.accent_text)));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url);
  }
  if (ImGui::IsItemClicked()) launcher_open_url(url);
}

// Cuts the author text into plain pieces, whose url is empty, and linked ones; put together, the
// pieces give the text again. "Alpha, Beta" with a link named "Beta" gives "Alpha, " without a url
// and "Beta" with one: the name is found at 7, and 7 + 4 = 11 ends the text.
std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const ZoveveLauncherCModLink *links, int count) {
  std::vector<ModAuthorPiece> out;
  if (!author || !*author) return out;
  std::string text = author;
  if (count < 1 || !links) {
    out.push_back({text, ""});
    return out;
  }
  // The count comes from the provider, while the records have eight link slots.
  if (count > 8) count = 8;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < count; i++) {
      // An empty name must be skipped: find would report it at `pos` with length 0, and the loop
      // would never move on.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      size_t at = text.find(links[i].name, pos);
      // The earliest name in the text wins. At the same place the comparison is strict, so the
      // link listed first wins: of "Al" and "Alpha" in that order, "Al" is taken and "pha" stays
      // plain.
      if (at != std::string::npos && (best == std::string::npos || at < best)) best = at, which = i;
    }
    if (which < 0) {
      out.push_back({text.substr(pos), ""});
      break;
    }
    if (best > pos) out.push_back({text.substr(pos, best - pos), ""});
    out.push_back({links[which].name, links[which].url});
    pos = best + strlen(links[which].name);
  }
  return out;
}

void draw_linkified_mod_author(const char *author, const ZoveveLauncherCModLink *links, int count,
                               const LauncherTheme &t) {
  if (!author || !*author) return;
  muted(T("by: "), t);
  int i = 0;
  for (const ModAuthorPiece &piece : mod_author_pieces(author, links, count)) {
    // Zero spacing joins the pieces without gaps, as the spaces and commas are already part of the
    // plain ones.
    ImGui::SameLine(0, 0);
    if (piece.url.empty()) {
      muted(piece.text.c_str(), t);
    } else {
      // The piece number keeps the ids apart when the same name appears twice.
      ImGui::PushID(i);
      draw_mod_link(piece.text.c_str(), piece.url.c_str(), t);
      ImGui::PopID();
    }
    i++;
  }
}

// The whole text must be a decimal number. Null, empty, "12x" and a number outside 64 bits all
// give `min`. A number that parses is returned as it is, so limiting it to the range is up to the
// caller.
int64_t mod_integer_parse(const char *text, int64_t min) {
  if (!text || !*text) return min;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno == ERANGE || end == text || *end) return min;
  return v;
}

// Limits the value to the range, then rounds it down to a whole number of steps above `min`. With
// v 17, min 5, max 20 and step 5 the offset is 12 % 5 = 2, so the result is 15. Steps count from
// `min`, not from 0. Because `min` is applied last, it wins if the limits are crossed.
int64_t mod_integer_commit(int64_t v, int64_t min, int64_t max, int64_t step) {
  if (v > max) v = max;
  if (v < min) v = min;
  uint64_t s = step < 1 ? 1 : (uint64_t)step;
  // Unsigned arithmetic keeps the difference defined even when `min` is far below zero and `v` far
  // above it, where a signed subtraction would overflow. The offset is never more than v - min, so
  // the result does not fall below `min`.
  uint64_t off = ((uint64_t)v - (uint64_t)min) % s;
  return (int64_t)((uint64_t)v - off);
}

bool draw_mod_text_option(const ZoveveLauncherCModOption &o, char *out) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  ImGuiID id = ImGui::GetID("##text");
  // While this field is not the one being edited, the shared buffer is filled with its stored
  // value just before drawing. Once it owns the buffer the refill stops, or each frame would
  // overwrite the typed text.
  if (s_text_owner != id) snprintf(s_text_edit, sizeof(s_text_edit), "%s", o.current_value);
  ImGui::InputText("##text", s_text_edit, sizeof(s_text_edit));
  if (ImGui::IsItemActivated()) s_text_owner = id;
  bool changed = false;
  // The value is handed over once, when the field is left after an edit, and not at each key
  // press.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    snprintf(out, 128, "%s", s_text_edit);
    changed = true;
  }
  // Ownership is given up only if it is still this field's, since another text field may have
  // claimed the buffer in the meantime.
  if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
  return changed;
}

bool draw_mod_integer_option(const ZoveveLauncherCModOption &o, char *out) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  ImGuiID id = ImGui::GetID("##integer");
  // References into an unordered_map stay valid when it grows, so `e` can be used to the end of
  // the function.
  IntegerEdit &e = integer_edits()[id];
  // The number is reloaded only when the option's text is not the one last seen. Otherwise a half
  // typed number would be reset on the next frame.
  if (e.seen_text != o.current_value) {
    int64_t v = mod_integer_parse(o.current_value, o.min);
    if (v > o.max) v = o.max;
    if (v < o.min) v = o.min;
    e.edit_value = v;
    e.seen_text = o.current_value;
  }
  // A step below 1 counts as 1 for the plus and minus buttons, the same rule mod_integer_commit
  // uses.
  int64_t step = o.step < 1 ? 1 : o.step;
  bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.edit_value, &step, nullptr, "%lld");
  // A change is sent when the field is left after an edit, or when the value changed while the
  // item is not active. A number still being typed is held back.
  bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  e.edit_value = mod_integer_commit(e.edit_value, o.min, o.max, o.step);
  snprintf(out, 128, "%lld", (long long)e.edit_value);
  // Remembering the sent text settles both outcomes. If the provider takes it, the option's text
  // matches on the next frame and nothing is reloaded. If it refuses, the old text differs from
  // this one and the old number comes back.
  e.seen_text = out;
  return true;
}

// ---------------------------------------------------------------------------
// Installed packages

void draw_mod_packages(LauncherModel *m, const LauncherTheme &t) {
  const ModLauncherProvider *p = m->mods;
  if (!p || !p->package_count || !p->package_get) return;
  // In feature mode this page only lists, installs, removes and switches versions. The enabled
  // marks, the checkbox and the options below are for providers without it.
  bool features = feature_mode(p);
  install_button(m, p);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  // The search text is kept in the model and is the same one the features page edits, so a query
  // carries over between the two.
  ImGui::InputTextWithHint("##mod_search", T("Search mods and options..."), m->mods_search, sizeof(m->mods_search));

  float h = ImGui::GetContentRegionAvail().y;
  ImGui::BeginChild("##mod_list", ImVec2(300, h), ImGuiChildFlags_Borders);
  int count = p->package_count(p->user);
  int drawn = 0;
  ZoveveLauncherCModPackage pkg;
  for (int j = 0; j < count; j++) {
    // `j` stays the provider's index although filtered packages are skipped. If the query leaves
    // only package 4, clicking it still selects 4.
    if (!get_package(p, j, pkg) || !mod_text_matches(m->mods_search, pkg)) continue;
    char label[196];
    if (features) snprintf(label, sizeof(label), "%s\n%s", pkg.name, pkg.version);
    else
      snprintf(label, sizeof(label), "%s\n%s  %s", pkg.name, pkg.version,
               pkg.enabled ? T("[enabled]") : T("[disabled]"));
    ImGui::PushID(j);
    if (ImGui::Selectable(label, j == m->mods_selected_package, 0, ImVec2(0, 52))) m->mods_selected_package = j;
    if (pkg.needs_attention) ImGui::TextColored(vec(t.warn), "%s", pkg.status);
    ImGui::PopID();
    drawn++;
  }
  if (!drawn) muted(T("No matching packages."), t);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, h), ImGuiChildFlags_Borders);
  // The selected package is fetched by its index whether or not the search shows it in the list.
  // An index with no package behind it gives the hint, and the child still has to be ended before
  // returning.
  if (!get_package(p, m->mods_selected_package, pkg)) {
    muted(T("Install or select a package to configure it."), t);
    ImGui::EndChild();
    return;
  }
  ImGui::TextColored(vec(t.accent_text), "%s", pkg.name);
  ImGui::SameLine();
  muted(pkg.version, t);
  if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) wrapped(pkg.description);
  if (pkg.link_url[0]) {
    muted(T("Source: "), t);
    ImGui::SameLine(0, 0);
    draw_mod_link(pkg.link_label[0] ? pkg.link_label : T("Project page"), pkg.link_url, t);
  }
  // The translation is used as the format itself, so it must keep exactly one %s for the license.
  if (pkg.license[0]) ImGui::TextColored(vec(t.text_muted), T("License: %s"), pkg.license);
  ImGui::Spacing();
  bool any_same_line = false;
  if (!features) {
    // The checkbox works on a copy. The package is read from the provider again on the next frame,
    // so a refused change falls back to the stored state.
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(T("Enabled"), &on)) {
      if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
    }
    any_same_line = true;
  }
  // The version list needs all three callbacks and at least two installed versions, as with one
  // there is nothing to switch to.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) >= 2) {
    if (any_same_line) ImGui::SameLine();
    any_same_line = true;
    ImGui::SetNextItemWidth(170);
    if (pages_begin_combo("##mod_version", pkg.version)) {
      int n = p->version_count(p->user, pkg.id);
      for (int i = 0; i < n; i++) {
        ZoveveLauncherCModVersion v;
        memset(&v, 0, sizeof(v));
        if (!p->version_get(p->user, pkg.id, i, &v)) continue;
        terminate(v);
        ImGui::PushID(i);
        if (ImGui::Selectable(v.version, v.active != 0)) {
          if (!p->select(p->user, pkg.id, v.version)) mod_note_error(m);
        }
        if (v.active) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Select an installed version (rollback)"));
  }
  if (pkg.removable) {
    if (any_same_line) ImGui::SameLine();
    if (ImGui::Button(T("Remove"))) ImGui::OpenPopup("Remove mod package?");
  }
  // The title is also the popup's id, so it has to be the same string as in OpenPopup, and both
  // calls must be made at the same level of the id stack.
  if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text(T("Remove %s %s from this installation?"), pkg.name, pkg.version);
    if (ImGui::Button(T("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button((std::string(T("Remove")) + "##confirm").c_str(), ImVec2(110, 0))) {
      if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
        // The selection moves to the package before the removed one, so 3 becomes 2, and 0 stays
        // 0. The rest of this frame still draws from the copy in `pkg`.
        if (m->mods_selected_package >= 1) m->mods_selected_package--;
      } else {
        mod_note_error(m);
      }
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  if (!features && p->option_get) {
    std::string group;
    for (int i = 0; i < pkg.option_count; i++) {
      ZoveveLauncherCModOption o;
      memset(&o, 0, sizeof(o));
      if (!p->option_get(p->user, pkg.id, i, &o)) continue;
      terminate(o);
      if (m->mods_search[0]) {
        // The package matcher is reused for options: a copy of the package gets the option's label
        // as its name, and the option's description and group as its description. The id and
        // author stay the package's own, so a query that matches one of those keeps all its
        // options.
        ZoveveLauncherCModPackage probe = pkg;
        snprintf(probe.name, sizeof(probe.name), "%s", o.label);
        snprintf(probe.description, sizeof(probe.description), "%s %s", o.description, o.group);
        if (!mod_text_matches(m->mods_search, probe)) continue;
      }
      // A heading is drawn when the group differs from that of the last option shown. Options of
      // one group therefore have to follow each other, and a group whose options are all filtered
      // out gets no heading.
      if (group != o.group) {
        group = o.group;
        ImGui::Spacing();
        ImGui::TextColored(vec(t.accent), "%s", o.group[0] ? o.group : T("General"));
        ImGui::Separator();
      }
      // The option editors use fixed names such as "##choice" and "##integer", so the option's id
      // on the stack is what tells them apart. The saved edit state hangs on the resulting id as
      // well.
      ImGui::PushID(o.id);
      char value[128] = "";
      std::string pkg_id = pkg.id;
      bool changed = option_widget(o, value, [&](int j, ZoveveLauncherCModChoice &c) {
        return p->choice_get && p->choice_get(p->user, pkg_id.c_str(), o.id, j, &c);
      });
      if (o.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", o.description);
      // A provider without set_option counts as a failed change, so the user sees a message
      // instead of an edit that silently does nothing.
      if (changed && (!p->set_option || !p->set_option(p->user, pkg.id, o.id, value))) mod_note_error(m);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// Features

bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
  int c = strcmp(a.feature.group, b.feature.group);
  if (c) return c < 0;
  c = strcmp(a.feature.feature_name, b.feature.feature_name);
  if (c) return c < 0;
  c = strcmp(a.feature.package_id, b.feature.package_id);
  if (c) return c < 0;
  return strcmp(a.feature.feature_id, b.feature.feature_id) < 0;
}

// Fills `rows` with the features that pass the filter and `order` with sorted pointers to them.
// The pointers are good until `rows` next grows or is filled again, so the two must be kept
// together and used before the next call.
void mod_feature_rows(LauncherModel *m, std::vector<ModFeatureListItem> &rows,
                      std::vector<const ModFeatureListItem *> &order) {
  order.clear();
  const ModLauncherProvider *p = m->mods;
  if (!p || !p->feature_count || !p->feature_get) return;
  int count = p->feature_count(p->user);
  if (count < 1) {
    m->mods_selected_feature = 0;
    return;
  }
  // The selection is brought back into 0 to count - 1, as the number of features may have shrunk
  // since the last frame: with 5 features a stored 7 becomes 4.
  if (m->mods_selected_feature >= count) m->mods_selected_feature = count - 1;
  if (m->mods_selected_feature < 0) m->mods_selected_feature = 0;
  // Sized for every feature up front; each fetch zeroes its record, so the
  // vector is only grown, never cleared.
  if (rows.size() < (size_t)count) rows.resize((size_t)count);
  std::string q;
  if (m->mods_search[0]) {
    q = m->mods_search;
    for (char &c : q) c = (char)tolower((unsigned char)c);
  }
  std::string hay;
  size_t n = 0;
  for (int i = 0; i < count; i++) {
    // `n` moves on only when a feature is kept, so a skipped one has its slot overwritten by the
    // next. With three features and the second filtered out, the third lands in slot 1 and `n`
    // ends at 2.
    ModFeatureListItem &r = rows[n];
    // The provider's index is stored with the row, because after filtering and sorting the row's
    // position no longer tells it.
    r.index = i;
    if (!get_feature(p, i, r.feature)) continue;
    const ZoveveLauncherCModFeature &f = r.feature;
    // A hidden feature is still listed while it is enabled, so it can be turned off here.
    if (f.hidden && !f.enabled) continue;
    if (!q.empty()) {
      hay.clear();
      bool first = true;
      for (const char *part : {f.feature_name, f.feature_id, f.group, f.package_author, f.description,
                               f.package_name, f.package_id, f.status}) {
        if (!first) hay += ' ';
        first = false;
        hay += part;
      }
      // The tier's word is added to the searched text, so typing "experimental" finds the features
      // of tier 1.
      if (f.tier == 1) hay += " EXPERIMENTAL";
      else if (f.tier == 2) hay += " DEVELOPER";
      for (char &c : hay) c = (char)tolower((unsigned char)c);
      if (hay.find(q) == std::string::npos) continue;
    }
    n++;
  }
  order.reserve(n);
  // Pointers are taken only now that `rows` has stopped changing. Slots from `n` on may hold older
  // records and are not referenced.
  for (size_t i = 0; i < n; i++) order.push_back(&rows[i]);
  std::stable_sort(order.begin(), order.end(),
                   [](const ModFeatureListItem *a, const ModFeatureListItem *b) { return mod_feature_less(*a, *b); });
}

// Switches all features or none: the first refusal undoes what was done so far. The records are
// read before anything is changed, and a failed read stops the job with no feature touched.
void set_all_mod_features(LauncherModel *m, bool enable) {
  const ModLauncherProvider *p = m->mods;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) {
    mod_note_error(m);
    return;
  }
  int count = p->feature_count(p->user);
  std::vector<ZoveveLauncherCModFeature> all(count > 0 ? (size_t)count : 0);
  for (int i = 0; i < count; i++) {
    if (!get_feature(p, i, all[i])) {
      mod_note_error(m);
      return;
    }
  }
  std::vector<int> changed;
  for (int i = 0; i < count; i++) {
    // Features already in the wanted state are skipped. They do not enter `changed`, so an undo
    // leaves them alone too.
    if ((all[i].enabled != 0) == enable) continue;
    if (p->feature_enable(p->user, all[i].package_id, all[i].feature_id, enable ? 1 : 0)) {
      changed.push_back(i);
      continue;
    }
    // The error is copied before the undo, because the undo calls go to the same provider and may
    // replace its error text.
    char kept[256] = "";
    const char *e = p->error ? p->error(p->user) : nullptr;
    if (e) {
      size_t n = strnlen(e, sizeof(kept) - 1);
      memcpy(kept, e, n);
      kept[n] = 0;
    }
    // The undo runs from the last change to the first. `all` still holds the state from before the
    // switch, so each feature gets back its old value.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
      p->feature_enable(p->user, all[*it].package_id, all[*it].feature_id, all[*it].enabled ? 1 : 0);
    if (kept[0]) set_status(kept);
    else mod_note_error(m);
    return;
  }
  set_status(T(enable ? "All mod features enabled. Changes apply on PLAY."
                      : "All mod features disabled. Changes apply on PLAY."));
}

void draw_mod_feature_option(LauncherModel *m, const ZoveveLauncherCModFeature &f, const ZoveveLauncherCModOption &o) {
  const ModLauncherProvider *p = m->mods;
  ImGui::PushID(o.id);
  ImGui::BeginDisabled(o.locked != 0);
  char value[128] = "";
  bool changed = option_widget(o, value, [&](int j, ZoveveLauncherCModChoice &c) {
    return p->feature_choice_get && p->feature_choice_get(p->user, f.package_id, f.feature_id, o.id, j, &c);
  });
  ImGui::EndDisabled();
  // A disabled item normally reports no hover. The flag lets a locked option still show its
  // description.
  if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", o.description);
  if (changed && !o.locked &&
      (!p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.feature_id, o.id, value)))
    mod_note_error(m);
  ImGui::PopID();
}

namespace {
void feature_detail(LauncherModel *m, const LauncherTheme &t, int count) {
  const ModLauncherProvider *p = m->mods;
  ZoveveLauncherCModFeature f;
  // The selection was limited to the range by mod_feature_rows earlier in the frame, so this
  // normally fails only when there are no features or the provider refuses the index.
  if (count < 1 || !get_feature(p, m->mods_selected_feature, f)) {
    muted(T("Install or select a feature to configure it."), t);
    return;
  }
  ImGui::TextColored(vec(t.accent_text), "%s", f.feature_name);
  if (f.tier == 1 || f.tier == 2) {
    ImGui::SameLine();
    ImGui::TextColored(vec(f.tier == 1 ? t.warn : t.accent_text), "%s",
                       T(f.tier == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    muted(f.group, t);
  }
  // The package's id stands in for a missing name, and the space before the version is printed
  // only when there is one.
  ImGui::TextColored(vec(t.text_muted), "%s %s%s%s", T("From"), f.package_name[0] ? f.package_name : f.package_id,
                     f.package_version[0] ? " " : "", f.package_version);
  if (f.package_author[0]) draw_linkified_mod_author(f.package_author, f.author_links, f.author_link_count, t);
  if (f.link_url[0]) {
    muted(T("Source: "), t);
    ImGui::SameLine(0, 0);
    draw_mod_link(f.link_label[0] ? f.link_label : T("Project page"), f.link_url, t);
  }
  if (f.tier == 1 || f.tier == 2) {
    wrapped(T(f.tier == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                            "something looks wrong."
                          : "A work-in-progress instrument rather than a player feature. Released builds do not "
                            "include it -- you are seeing it because this is a local build."),
            f.tier == 1 ? &t.warn : &t.accent_text);
    ImGui::Spacing();
  }
  if (f.description[0]) {
    wrapped(f.description);
    ImGui::Spacing();
  }
  if (f.camera_controls) {
    ImGui::Separator();
    ImGui::TextColored(vec(t.accent), "%s", T("3D camera controls"));
    if (f.enabled) {
      wrapped(T("This mod adds live camera input. Review the current right-stick and keyboard bindings before "
                "playing."));
      if (ImGui::Button(T("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
      wrapped(T("Enable this feature to expose its camera bindings on the Controller page."));
    }
  }
  // The files section needs all three callbacks, since listing files without a way to set their
  // paths would be no use.
  if (p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path) {
    int n = p->feature_resource_count(p->user, f.package_id, f.feature_id);
    if (n > 0) {
      ImGui::Separator();
      ImGui::TextColored(vec(t.accent), "%s", T("Required owner files"));
    }
    for (int j = 0; j < n; j++) {
      ZoveveLauncherCModResource r;
      memset(&r, 0, sizeof(r));
      if (!p->feature_resource_get(p->user, f.package_id, f.feature_id, j, &r)) continue;
      terminate(r);
      ImGui::PushID(r.id);
      ImGui::TextUnformatted(r.label);
      if (r.description[0]) wrapped(r.description);
      ImGui::TextColored(vec(r.valid ? t.accent_text : t.warn), "%s", r.status[0] ? r.status : T("Not selected"));
      // The line shows what follows the last slash of either kind, with the full path on hover.
      if (r.path[0]) {
        const char *a = strrchr(r.path, '/'), *b = strrchr(r.path, '\\');
        const char *c = a > b ? a : b;
        muted(c ? c + 1 : r.path, t);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
      }
      bool folder = !strcmp(r.format, "directory") || !strcmp(r.format, "folder");
      const char *label = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                 : (r.path[0] ? "Change file" : "Select file");
      if (ImGui::Button(T(label))) {
        std::vector<std::string> pieces;
        std::string cur;
        // Splits the comma separated patterns. Empty pieces are dropped, so "*.bin,,*.cue" gives
        // two. The end of the text is handled like a comma first, so that the last piece is stored
        // before the loop stops.
        for (const char *s = r.file_patterns;; s++) {
          if (*s == ',' || !*s) {
            if (!cur.empty()) pieces.push_back(cur);
            cur.clear();
            if (!*s) break;
          } else {
            cur += *s;
          }
        }
        // The pointers are collected after `pieces` is complete, because adding to it could move
        // the strings they point into.
        std::vector<const char *> ptrs;
        for (const std::string &s : pieces) ptrs.push_back(s.c_str());
        // The callback gets its own copies of the ids and the label, as `f` and `r` live only for
        // this call.
        std::string pkg = f.package_id, feat = f.feature_id, res = r.id, res_label = r.label;
        pages_pick_path(m, r.label, ptrs.empty() ? nullptr : ptrs.data(), (int)ptrs.size(),
                        r.file_description[0] ? r.file_description : nullptr, folder,
                        [m, pkg, feat, res, res_label](const char *path) {
                          const ModLauncherProvider *prov = m->mods;
                          if (prov && prov->feature_resource_set_path &&
                              prov->feature_resource_set_path(prov->user, pkg.c_str(), feat.c_str(), res.c_str(),
                                                              path)) {
                            char text[256];
                            snprintf(text, sizeof(text), T("%s verified. Changes apply on PLAY."),
                                     res_label.c_str());
                            set_status(text);
                          } else {
                            mod_note_error(m);
                          }
                        });
      }
      ImGui::PopID();
    }
  }
  if (f.status[0]) ImGui::TextColored(vec(f.needs_attention ? t.warn : t.text_muted), "%s", f.status);
  if (p->diagnostic_count && p->diagnostic_get) {
    int n = p->diagnostic_count(p->user, f.package_id, f.feature_id);
    if (n > 0) {
      ImGui::TextColored(vec(t.accent), "%s", T("Validation"));
      ImGui::Separator();
    }
    for (int j = 0; j < n; j++) {
      ZoveveLauncherCModDiagnostic d;
      memset(&d, 0, sizeof(d));
      if (!p->diagnostic_get(p->user, f.package_id, f.feature_id, j, &d)) continue;
      terminate(d);
      wrapped(d.message, d.severity == 2 ? &t.warn : &t.text_muted);
      if (d.subject[0]) ImGui::TextColored(vec(t.text_muted), T("Resource: %s"), d.subject);
      // The text takes three parts: package, separator and feature. With a package it reads like
      // "pack / feature"; without one the first two are empty.
      if (d.other_feature_id[0])
        ImGui::TextColored(vec(t.text_muted), T("Also involved: %s%s%s"), d.other_package_id,
                           d.other_package_id[0] ? " / " : "", d.other_feature_id);
    }
  }
  if (f.option_count > 0) {
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < f.option_count; i++) {
      ZoveveLauncherCModOption o;
      memset(&o, 0, sizeof(o));
      // The callback is used without a test because draw_mod_features, which leads here, returns
      // early unless feature_mode has found it.
      if (!p->feature_option_get(p->user, f.package_id, f.feature_id, i, &o)) continue;
      terminate(o);
      if (group != o.group) {
        group = o.group;
        ImGui::Spacing();
        ImGui::TextColored(vec(t.accent), "%s", o.group[0] ? o.group : T("Configuration"));
        ImGui::Separator();
      }
      draw_mod_feature_option(m, f, o);
    }
  }
}
}  // namespace

void draw_mod_features(LauncherModel *m, const LauncherTheme &t) {
  const ModLauncherProvider *p = m->mods;
  if (!p || !feature_mode(p)) return;
  int count = p->feature_count(p->user);
  install_button(m, p);
  ImGui::SameLine();
  // Both buttons act before the rows are read below, so the list already shows the new states in
  // this frame.
  if (ImGui::Button(T("Enable all"))) set_all_mod_features(m, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(T("Disable all"))) set_all_mod_features(m, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), m->mods_search,
                           sizeof(m->mods_search));

  // Both vectors are static so their memory is reused from frame to frame. `order` points into
  // `rows`, so neither can be dropped or copied alone.
  static std::vector<ModFeatureListItem> rows;
  static std::vector<const ModFeatureListItem *> order;
  mod_feature_rows(m, rows, order);
  float h = ImGui::GetContentRegionAvail().y;
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, h), ImGuiChildFlags_Borders);
  size_t i = 0;
  while (i < order.size()) {
    const char *group = order[i]->feature.group;
    // `end` becomes the first row of the next group. The rows are sorted by group, so each group
    // is one run and gets one header.
    size_t end = i;
    while (end < order.size() && !strcmp(order[end]->feature.group, group)) end++;
    // During a search each group is forced open so that hits are not hidden. Otherwise it is
    // opened only the first time, and a group the user closes stays closed.
    if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
    else ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    std::string header = group[0] ? std::string(group) + "##" + group : std::string(T("General")) + "##general";
    bool open = ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    for (; open && i < end; i++) {
      const ZoveveLauncherCModFeature &f = order[i]->feature;
      // Both ids go on the stack, so two packages may use the same feature id without their
      // checkboxes clashing.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.feature_id);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) {
        if (!p->feature_enable(p->user, f.package_id, f.feature_id, on ? 1 : 0)) mod_note_error(m);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", T(f.enabled ? "Disable" : "Enable"), f.feature_name);
      if (f.needs_attention) {
        ImGui::SameLine();
        ImGui::TextColored(vec(t.warn), "!");
        if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
      }
      tier_badge(f.tier, t);
      ImGui::SameLine();
      char label[320];
      snprintf(label, sizeof(label), "%s\n%s%s%s", f.feature_name, f.package_name[0] ? f.package_name : f.package_id,
               f.package_version[0] ? "  " : "", f.package_version);
      // The row is compared by the provider's index, which is what the model stores, so the
      // selection stays on the same feature when a search reorders or shortens the list.
      if (ImGui::Selectable(label, order[i]->index == m->mods_selected_feature, 0, ImVec2(0, 44)))
        m->mods_selected_feature = order[i]->index;
      ImGui::PopID();
      ImGui::PopID();
    }
    // A closed header leaves `i` at the start of its group, so this jump is what carries the loop
    // on to the next one.
    i = end;
  }
  // An empty list has two reasons: features exist but none is shown, or there are none at all.
  if (order.empty()) muted(T(count > 0 ? "No matching features." : "No mod features installed."), t);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, h), ImGuiChildFlags_Borders);
  // The details follow the selection and not the filter, so a feature stays open for editing while
  // a search hides its row.
  feature_detail(m, t, count);
  ImGui::EndChild();
}

void page_mods_draw(LauncherModel *m, const LauncherTheme *t, int page) {
  // Page 0 is the features page and any other number the packages page. `m` and `t` must both be
  // valid here, as they are used without a test.
  if (page == 0) draw_mod_features(m, *t);
  else draw_mod_packages(m, *t);
}
