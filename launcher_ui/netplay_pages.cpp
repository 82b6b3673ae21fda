// The netplay pages: the mode page (view 8), the lobby browser (view 3)
// with online players and server chat, the lobby room (view 7) and their
// dialogs. They talk to the service only through the netplay table and
// the helpers of the netplay state; with netplay off nothing is drawn.
#include "launcher_ui/netplay_pages.h"

#include <imgui.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_net.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_widgets.h"
#include "mods/mod_provider.h"

namespace {

ImVec4 vec(const LauncherColor &c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
ImU32 col(const LauncherColor &c) { return ImGui::ColorConvertFloat4ToU32(vec(c)); }
const char *T(const char *s) { return launcher_i18n_text(s); }

// Process-wide: the first frame that saw the saved sign-in being checked,
// the name dialog opened once on its own, and the host dialog's status.
double s_sign_in_seen = -1;
double s_sign_in_wait_seen = -1;  // the sign-in page's clock of state 1
bool s_name_auto_opened = false;
// The host dialog's last failure. np_host_create writes it and np_host_open clears it, so a
// reopened dialog does not begin with an old message.
char s_host_status[160];
char s_direct_status[160];
const char kPortForwardHelp[] =
    "Players outside your network reach the lobby at the public address. Forward this UDP port on your router "
    "to this computer's LAN address and let the game through the firewall. Players on the same network use the "
    "LAN address.";
// The last seat count above one that the service reported. np_lobby_snapshot falls back to it
// while the service answers 0 or 1, so the seat tables keep their size between reports;
// np_leave_lobby clears it.
int s_remembered_seats = 0;
// The answered seat-swap request: its prompt stays closed until the
// service reports something else, so a slow service gets one answer.
struct SwapAnswered {
  bool set;
  int state, seat;
  char name[64];
};
SwapAnswered s_swap_answered;

const char kDiscMessageJoin[] = "Mount the supported .cue dump before joining.";
const char kDiscMessageHost[] = "Mount the supported .cue dump before hosting.";

// N is deduced from the destination array, so passing a pointer does not compile. A null source
// gives an empty string, and longer text is cut at N - 1 bytes with the terminator in place.
template <size_t N>
void copy(char (&dst)[N], const char *src) {
  snprintf(dst, N, "%s", src ? src : "");
}

bool starts_with(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

void heading(const char *text, const LauncherTheme &t) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(t.accent_text));
  ImGui::TextUnformatted(T(text));
  ImGui::PopStyleColor();
}

void status_line(const LauncherModel *m, const LauncherTheme &t) {
  // Printed through "%s", because a status can hold a player's or a mod's name, and a percent sign
  // in it would otherwise be read as a format.
  if (m->np.netplay_status[0]) ImGui::TextColored(vec(t.warn), "%s", m->np.netplay_status);
}

// Ties an ImGui popup to a flag kept outside ImGui. A nonzero flag opens the popup on the next
// call; once the flag is cleared, by the body or from elsewhere, CloseCurrentPopup runs in the
// same pass. The title doubles as the popup's id, so it has to stay the same from frame to frame.
template <typename Body>
void modal(const char *title, uint8_t &flag, Body body, float width = 0) {
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // A height of 0 lets ImGui fit that axis to the contents, so a dialog of fixed width still grows
  // with its text. With no width given, the auto-resize flag fits both axes.
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  if (ImGui::BeginPopupModal(title, nullptr, width > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize)) {
    if (flag) body();
    if (!flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void wrapped(const char *text, float width, const LauncherColor *color = nullptr) {
  // The wrap position is an x coordinate inside the window and not a width, hence the cursor's x
  // is added. The text is translated in here, so callers pass the untranslated string.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (color) ImGui::TextColored(vec(*color), "%s", T(text));
  else ImGui::TextUnformatted(T(text));
  ImGui::PopTextWrapPos();
}

// Puts the next item of a table cell on its row's middle line; `top` is
// the cell's first cursor line.
void cell_middle(float top, float row_h, float item_h) {
  // A 30 px row with 2 px of cell padding has a body of 26 px, so a 16 px line moves down by 5. An
  // item taller than the body stays at the cell's top.
  float body = row_h - 2 * ImGui::GetStyle().CellPadding.y;
  ImGui::SetCursorPosY(top + (body > item_h ? (body - item_h) / 2 : 0));
}

bool has_control(const char *s) {
  // Read as unsigned bytes: with a signed char, the bytes of a UTF-8 character would be negative
  // and count as below 0x20.
  for (const unsigned char *p = (const unsigned char *)s; *p; p++)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

const char *disc_message(const LauncherModel *m, const char *fallback) {
  // The disc check's own detail wins over the general text, as it can name the actual reason.
  return m->disc_info.detail[0] ? m->disc_info.detail : fallback;
}

void after_join(LauncherModel *m, const NetplayLobbyInfo &row) {
  // Called once join_lobby has returned 0. An id that begins with "lan:" carries host and port
  // behind the prefix, and these become the room's address. For other rows the address is emptied,
  // which makes draw_room_panel ask the service for it.
  if (starts_with(row.id, "lan:")) {
    m->np.lan_lobby = 1;
    copy(m->np.lobby_address, row.id + 4);
  } else {
    m->np.lan_lobby = 0;
    m->np.lobby_address[0] = 0;
  }
  m->np.lobby_capacity = np_lobby_capacity(m, &row);
  launcher_model_set_view(m, 7);
}

// Joins a row with a password (wiped afterwards); the result of join_lobby
// or 1 when nothing was asked.
int join_row(LauncherModel *m, const NetplayLobbyInfo &row, char *password, size_t password_size) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t || !t->join_lobby) return 1;
  char bind[32];
  // A guest needs a local UDP port before the lobby can be asked. Without one the reason goes into
  // the status and 1 is returned, which tells callers that join_lobby was not called and that they
  // should leave the status alone.
  if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
    np_set_status(m, "%s", "No free UDP port near 7778. Try again.");
    np_wipe(password, password_size);
    return 1;
  }
  int r = t->join_lobby(t->user_data, &row, password ? password : "", bind);
  np_wipe(password, password_size);
  return r;
}

}  // namespace

void netplay_pages_reset_for_tests(void) {
  // These statics outlive a LauncherModel, so a second test in the same process would otherwise
  // begin with the clocks, messages and answers of the first.
  s_sign_in_seen = -1;
  s_sign_in_wait_seen = -1;
  s_name_auto_opened = false;
  s_host_status[0] = s_direct_status[0] = 0;
  s_remembered_seats = 0;
  s_swap_answered = SwapAnswered{};
}

const char *netplay_host_status(void) { return s_host_status; }

// ---------------------------------------------------------------------------
// Joining

void np_join_selected(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t) return;
  if (m->np.selected_lobby < 0) {
    np_set_status(m, "%s", "Select a lobby from the server list.");
    return;
  }
  NetplayLobbyInfo row;
  memset(&row, 0, sizeof(row));
  // selected_lobby is only an index into the service's list, and that list can change after the
  // click. The row is therefore fetched again here, and a failed fetch ends the join with a
  // message.
  if (!t->get_lobby || !t->get_lobby(t->user_data, m->np.selected_lobby, &row)) {
    np_set_status(m, "%s", "Selected lobby is no longer available.");
    return;
  }
  // The service filled this record, so the last bytes are set to 0 before id and name are read as
  // C strings.
  row.id[sizeof(row.id) - 1] = row.name[sizeof(row.name) - 1] = 0;
  // Tested ahead of the locked branch, so a refused row does not get as far as the password
  // dialog.
  if (!np_lobby_row_safe(&row)) {
    np_set_status(m, "%s", "This LAN lobby names an address outside your local network, so it was not joined.");
    return;
  }
  // A locked lobby is not joined here. Its row is copied to pending_join and the dialog goes on
  // with that copy, so a refresh of the list while the player types cannot change the target. A
  // password left from an earlier try is wiped first.
  if (row.locked) {
    np_wipe(m->np.join_password, sizeof(m->np.join_password));
    m->np.pending_join = row;
    m->np.password_modal_open = 1;
    return;
  }
  char none[1] = "";
  int r = join_row(m, row, none, sizeof(none));
  // 0 means joined, and -3 gets its own advice about LAN addresses. 1 is skipped, as join_row has
  // set the status itself when no port was free; the remaining codes share one general text.
  if (r == 0) after_join(m, row);
  else if (r == -3) np_set_status(m, "%s", "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  else if (r != 1) np_set_status(m, "%s", "Could not join lobby.");
}

// ---------------------------------------------------------------------------
// Mode page

bool np_mode_card(const LauncherTheme &t, const char *id, const char *title, const char *body, bool accent,
                  float width, bool enabled) {
  // The ids come from this fixed string and not from the title, so a translated title does not
  // change the card's identity in ImGui.
  ImGui::PushID(id);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 size(width, 150);
  ImGui::BeginDisabled(!enabled);
  bool clicked = ImGui::InvisibleButton("##card", size);
  ImGui::EndDisabled();
  bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, col(hot ? t.surface_hover : t.surface), 10);
  dl->AddRect(p, q, col(accent ? t.accent : t.border), 10, 0, hot ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p.x + 20, p.y + 18), col(enabled ? t.text : t.text_muted), T(title));
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), col(t.text_muted), T(body), nullptr,
              width - 48);
  // The gap below the card is an item too: a cursor moved past the last
  // item would extend the window without one.
  float gap = 164 - size.y - ImGui::GetStyle().ItemSpacing.y;
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + size.y));
  // Card and gap together make a step of 164 px: with an item spacing of 4, the gap item is 10 px
  // high and ImGui adds the 4 itself.
  ImGui::Dummy(ImVec2(width, gap > 0 ? gap : 0));
  ImGui::PopID();
  // Tells a press in this frame only; the caller does the page change, so the card knows nothing
  // of the model.
  return clicked && enabled;
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  uint64_t u = tb->user_data;
  // Polled before anything is read, so the sign-in state used for the cards below is this frame's.
  if (tb->poll) tb->poll(u);
  heading("NETPLAY", t);
  ImGui::TextColored(vec(t.text_muted), "%s",
                     T("How do you want to play? You can change this any time by coming back here."));
  ImGui::Spacing();
  float region = ImGui::GetContentRegionAvail().x;
  float w = region > 900 ? 420 : region / 2 - 30;
  // Caps the pair of cards at 760 px. A region of 1000 first gives 420 a card, which is 840 for
  // two, so each gets 380. A region of 700 gives 350 - 30 = 320 and stays.
  if (2 * w > 760) w = 380;
  float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
  if (np_mode_card(t, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   false, w, true)) {
    // Clearing lobbies_requested makes the browser ask for its list on its first frame. Mode 1 is
    // what the browser's discovery, the host dialog and the footer test to tell LAN play from
    // online play.
    m->netplay_join_pending = 0;
    m->np.lobbies_requested = 0;
    m->np.netplay_mode = 1;
    launcher_model_set_view(m, 3);
  }
  // The first card has moved the cursor below itself, so the second is placed from the saved
  // corner, one card width and 20 px to the right.
  ImGui::SetCursorPos(ImVec2(x0 + w + 20, y0));
  bool offered = tb->sign_in_available && tb->sign_in_available(u);
  int state = tb->sign_in_state ? tb->sign_in_state(u) : 0;
  bool enabled = true;
  char body[256];
  if (offered && state == 1) {
    double now = ImGui::GetTime();
    // While a saved sign-in is being checked, the online card is held back for 5 seconds, which
    // gives the check time to finish. After that the player can go on as a guest. The clock is
    // kept for the whole process, so coming back to this page does not start a new wait.
    if (s_sign_in_seen < 0) s_sign_in_seen = now;
    enabled = now - s_sign_in_seen >= 5.0;
    copy(body, enabled ? "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."
                       : "Checking your saved sign-in\xE2\x80\xA6");
  } else if (state == 2) {
    // The callback may be absent and its answer may be null; both end as an empty name, since a
    // null must not reach "%s".
    const char *n = tb->signed_in_name ? tb->signed_in_name(u) : nullptr;
    snprintf(body, sizeof(body), "%s\n\nSigned in as %s",
             "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.",
             n ? n : "");
  } else if (!offered) {
    copy(body, "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");
  } else {
    const char *detail = tb->sign_in_detail ? tb->sign_in_detail(u) : nullptr;
    snprintf(body, sizeof(body), "Not signed in%s%s", detail && *detail ? ": " : "", detail ? detail : "");
  }
  if (np_mode_card(t, "online", "Online Netplay", body, true, w, enabled)) {
    m->np.netplay_mode = 2;
    // Set before the call, so that a status np_connect_and_list may set is not overwritten. The
    // browser recognises this one by its first word: it removes it once connected and replaces it
    // when the attempt has ended without a connection.
    np_set_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
    np_connect_and_list(m);
    launcher_model_set_view(m, 3);
  }
}

// The sign-in page: moves on to the browser by itself once signed in.
void draw_netplay_sign_in_page(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  uint64_t u = tb->user_data;
  if (tb->poll) tb->poll(u);
  int state = tb->sign_in_state ? tb->sign_in_state(u) : 0;
  // State 2 is signed in. The page returns at once, as the view has already changed and drawing on
  // would show a sign-in button for one more frame.
  if (state == 2) {
    m->np.netplay_mode = 2;
    m->netplay_join_pending = 0;
    np_set_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
    launcher_model_set_view(m, 3);
    return;
  }
  ImGui::TextColored(vec(t.accent_text), "%s", T("SIGN IN"));
  wrapped("Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
          "any other that uses it.",
          640);
  wrapped("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
          "those to play without signing in.",
          640, &t.text_muted);
  ImGui::Dummy(ImVec2(0, 16));
  double now = ImGui::GetTime();
  if (state == 1) {
    // Starts on the first frame of the wait. The branch with the sign-in button resets it to -1,
    // so a later attempt gets its own 10 seconds before the retry text appears.
    if (s_sign_in_wait_seen < 0) s_sign_in_wait_seen = now;
    ImGui::TextColored(vec(t.accent_text), "%s", T("Waiting for Discord\xE2\x80\xA6"));
    wrapped("Finish signing in on the page that opened in your browser. This screen will move on by itself.", 640);
    if (now - s_sign_in_wait_seen > 10.0) {
      wrapped("Still waiting. If the browser never opened, or you closed the page, start again:", 640);
      if (ImGui::Button(T("Retry Discord Sign In"), ImVec2(240, 36))) {
        if (tb->start_sign_in) tb->start_sign_in(u);
        // Restarts the wait, which hides the retry text and button for another 10 seconds.
        s_sign_in_wait_seen = now;
      }
    }
  } else {
    s_sign_in_wait_seen = -1;
    if (ImGui::Button(T("Sign in with Discord"), ImVec2(240, 40)) && tb->start_sign_in) tb->start_sign_in(u);
    // In state 3 the service's detail, if there is one, is shown as a warning below the button,
    // which stays usable for another try.
    if (state == 3) {
      const char *detail = tb->sign_in_detail ? tb->sign_in_detail(u) : nullptr;
      if (detail && *detail) ImGui::TextColored(vec(t.warn), "%s", detail);
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button(T("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// ---------------------------------------------------------------------------
// Chat panel

void draw_chat_panel(LauncherModel *m, const LauncherTheme &t, const ChatPanelIo &io, const char *id,
                     const char *title, const char *hint, const char *input_hint, const char *unavailable,
                     char *input, size_t input_size, uint32_t *last_sequence) {
  // Draws one chat log with its input line. The lines come through io, so the panel does not
  // depend on a certain service. input and last_sequence belong to the caller and must live on
  // between frames, as the typed text and the scroll state are kept there. The pushed id keeps two
  // panels apart.
  ImGui::PushID(id);
  heading(title, t);
  ImGui::TextColored(vec(t.text_muted), "%s", T(hint));
  int n = io.line_count ? io.line_count(io.user_data) : 0;
  if (ImGui::BeginChild("##log", ImVec2(0, 160), ImGuiChildFlags_Borders)) {
    uint32_t seq = 0;
    for (int i = 0; i < n; i++) {
      NetplayChatLine line;
      memset(&line, 0, sizeof(line));
      if (!io.get_line || !io.get_line(io.user_data, i, &line)) continue;
      // The callback filled the record, so its fixed-size texts are closed with a 0 before they
      // are read as strings.
      line.author[63] = line.text[255] = line.author_account[39] = 0;
      np_clean_text(line.text);
      // Taken before the ignore test, so a hidden line counts as seen too. Otherwise seq would
      // stay behind the newest line the service holds.
      seq = line.sequence;
      // Ignoring goes by account: a line without an account id is shown, and the player's own
      // lines are shown even if their account is on the list.
      if (line.author_account[0] && zoveve_moderation_is_ignored(line.author_account) && !line.is_you) continue;
      if (line.system) {
        ImGui::TextColored(vec(t.text_muted), "%s", line.text);
        continue;
      }
      char name[128];
      emoji_display(line.author[0] ? line.author : "?", name, sizeof(name));
      ImGui::TextColored(vec(line.is_you ? t.focus : t.accent), "%s", name);
      ImGui::SameLine();
      ImGui::TextUnformatted(line.text);
    }
    // Scrolls to the end only when the last line's number has changed. Doing so on each frame
    // would pull a reader who scrolled up straight back down.
    if (seq != *last_sequence) {
      ImGui::SetScrollHereY(1.0f);
      *last_sequence = seq;
    }
  }
  ImGui::EndChild();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  bool enter = ImGui::InputTextWithHint("##chat_edit", T(input_hint), input, input_size,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCharFilter,
                                        emoji_input_callback);
  // Enter ends the editing, and the offset -1 gives the focus back to the item just submitted, the
  // input field, so the next message can be typed at once.
  if (enter) ImGui::SetKeyboardFocusHere(-1);
  ImGui::SameLine();
  bool send = ImGui::Button(T("Send"), ImVec2(72, 0)) || enter;
  if (send) {
    // Blanks at both ends go; a message of blanks only is not sent.
    const char *b = input;
    while (*b == ' ') b++;
    // Works on pointer and length and leaves the field as typed: for two blanks, "hi" and one
    // blank, b points at the "h" and len goes from 3 to 2.
    size_t len = strlen(b);
    while (len && b[len - 1] == ' ') len--;
    if (len) {
      char trimmed[256];
      snprintf(trimmed, sizeof(trimmed), "%.*s", (int)len, b);
      char text[1024];
      // The field can hold private sprite code points, which have a meaning only in this
      // launcher's font. They are turned back into the real emoji before the text leaves.
      emoji_restore(trimmed, text);
      // The field is emptied only after send has returned 0, so a message that was not taken stays
      // there for another try.
      if (!io.send || io.send(io.user_data, text) != 0) np_set_status(m, "%s", T(unavailable));
      else input[0] = 0;
    }
  }
  ImGui::PopID();
}

namespace {
const ZoveveLauncherCNetplayCallbacks *s_chat_table = nullptr;
ChatPanelIo server_chat(const ZoveveLauncherCNetplayCallbacks *t) {
  s_chat_table = t;
  // Wraps the netplay table for draw_chat_panel. The lambdas capture nothing and get the table
  // back through user_data, so the table must outlive the returned struct. Each one tests its own
  // entry first: an absent chat_send answers 1, which the panel treats as not sent, and the others
  // answer 0.
  ChatPanelIo io{};
  io.user_data = (void *)t;
  io.send = [](void *u, const char *text) {
    auto *tb = static_cast<const ZoveveLauncherCNetplayCallbacks *>(u);
    return tb->chat_send ? tb->chat_send(tb->user_data, text) : 1;
  };
  io.line_count = [](void *u) {
    auto *tb = static_cast<const ZoveveLauncherCNetplayCallbacks *>(u);
    return tb->chat_line_count ? tb->chat_line_count(tb->user_data) : 0;
  };
  io.get_line = [](void *u, int i, NetplayChatLine *out) {
    auto *tb = static_cast<const ZoveveLauncherCNetplayCallbacks *>(u);
    return tb->chat_get_line ? tb->chat_get_line(tb->user_data, i, out) : 0;
  };
  return io;
}
}  // namespace

// ---------------------------------------------------------------------------
// Network settings, the moderation list, the automatch button

void np_open_url_editor(LauncherModel *m) {
  if (!np_active(m)) return;
  const ZoveveLauncherCNetplayCallbacks *tb = m->netplay;
  // The dialog edits a copy that starts from the address the service reports now. The service
  // hears of a change only when np_save_url_editor accepts it.
  const char *now = tb->lobby_server_url ? tb->lobby_server_url(tb->user_data) : nullptr;
  copy(m->np.url_edit, now ? now : "");
  m->np.url_error[0] = 0;
  m->np.url_modal_open = 1;
}

int np_save_url_editor(LauncherModel *m) {
  if (!np_active(m) || !m->np.url_edit[0]) return -1;
  // On a refusal the dialog stays open with the typed address and the error below it. Only an
  // accepted address clears the error and the open flag, and 0 is returned just for that case.
  if (np_set_lobby_url(m, m->np.url_edit) != 0) {
    copy(m->np.url_error, "The lobby server address must start with https:// and name a host.");
    return -1;
  }
  m->np.url_error[0] = 0;
  m->np.url_modal_open = 0;
  return 0;
}

void draw_netplay_url_modal(LauncherModel *m, const LauncherTheme &t) {
  NetplayState &s = m->np;
  modal("Network Settings", s.url_modal_open, [&] {
    ImGui::TextColored(vec(t.text_muted), "%s", T("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    bool enter = ImGui::InputText("##lobby_server_url", s.url_edit, sizeof(s.url_edit),
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    if (s.url_error[0]) wrapped(s.url_error, 480, &t.warn);
    ImGui::BeginDisabled(!s.url_edit[0]);
    bool save = ImGui::Button(T("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // The disabled state covers the button but not the Enter key, so the test for an empty field
    // is repeated for both.
    if ((save || enter) && s.url_edit[0]) np_save_url_editor(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      const ZoveveLauncherCNetplayCallbacks *tb = m->netplay;
      const char *now = tb->lobby_server_url ? tb->lobby_server_url(tb->user_data) : nullptr;
      // Cancel drops the edit by putting the address in use back into the field.
      copy(s.url_edit, now ? now : "");
      s.url_error[0] = 0;
      s.url_modal_open = 0;
    }
  }, 520);
}

void draw_netplay_moderation_modal(LauncherModel *m, const LauncherTheme &t) {
  modal("Ignored & Blocked", m->np.moderation_modal_open, [&] {
    int n = zoveve_moderation_count();
    if (n < 1) {
      ImGui::TextUnformatted(T("Nobody is ignored or blocked."));
      ImGui::TextColored(vec(t.text_muted), "%s", T("Right-click a player's name to add one."));
    } else {
      wrapped("Names are only labels -- the list follows the account, so renaming does not escape it.", 480);
      // At most ten rows at once: a full list scrolls inside the dialog and
      // only its visible rows are laid out, so "Close" stays in reach.
      constexpr float kRowH = 30;
      // Room for the rows, the header line and the padding: 3 entries take 90 px of rows, while 25
      // entries take 300 and scroll.
      float list_h = (n < 10 ? n : 10) * kRowH + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
      if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                                 ImGuiTableFlags_ScrollY, ImVec2(0, list_h))) {
        ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(T("State"), ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableHeadersRow();
        // The removal waits until the table has ended. Taking an entry out inside the loop would
        // shift the indexes that n and the clipper still count on.
        int removed = -1;
        float line = ImGui::GetTextLineHeight(), button = ImGui::GetFrameHeight();
        ImGuiListClipper clip;
        clip.Begin(n, kRowH);
        while (clip.Step()) {
          for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
            char id[kModerationIdSize], label[64], shown[192];
            int level = 0;
            // The row is opened before the entry is read, so an entry that cannot be read still
            // takes its 30 px. The clipper works out the visible range and the scroll length from
            // rows of exactly this height.
            ImGui::TableNextRow(0, kRowH);
            if (!zoveve_moderation_get(i, id, sizeof(id), label, sizeof(label), &level)) continue;
            ImGui::PushID(i);
            ImGui::TableSetColumnIndex(0);
            float top = ImGui::GetCursorPosY();
            cell_middle(top, kRowH, line);
            emoji_display(label[0] ? label : "(unknown)", shown, sizeof(shown));
            ImGui::TextUnformatted(shown);
            ImGui::TableSetColumnIndex(1);
            cell_middle(top, kRowH, line);
            if (level == 2) ImGui::TextColored(vec(t.warn), "%s", T("Blocked"));
            else ImGui::TextColored(vec(t.text_muted), "%s", T("Ignored"));
            ImGui::TableSetColumnIndex(2);
            cell_middle(top, kRowH, button);
            if (ImGui::Button(T("Remove"), ImVec2(84, 0))) removed = i;
            ImGui::PopID();
          }
        }
        ImGui::EndTable();
        if (removed >= 0) {
          char id[kModerationIdSize], label[64];
          int level = 0;
          // The entry is read again by its index, as the id and label of the drawing loop are out
          // of scope here. Level 0 lifts the entry; the list is saved next, and np_push_blocks
          // runs last, when the change is in place.
          if (zoveve_moderation_get(removed, id, sizeof(id), label, sizeof(label), &level)) {
            zoveve_moderation_set(id, label, 0);
            zoveve_moderation_save();
            np_push_blocks(m);
          }
        }
      }
    }
    if (ImGui::Button(T("Close"), ImVec2(120, 0))) m->np.moderation_modal_open = 0;
  }, 520);
}

NpAutomatchButton np_automatch_button(const LauncherModel *m) {
  NpAutomatchButton b{};
  snprintf(b.label, sizeof(b.label), "\xE2\x9A\xA1 %s", "Automatch");
  // The struct starts zeroed, so the button is disabled until all the checks have passed, and each
  // early return leaves a tooltip that names its reason. The tooltips are string literals and stay
  // valid in the returned copy.
  b.tooltip = "This build has no automatch support yet";
  if (!np_active(m)) return b;
  const ZoveveLauncherCNetplayCallbacks *tb = m->netplay;
  uint64_t u = tb->user_data;
  if (!tb->automatch_available || !tb->join_automatch_queue) return b;
  if (!tb->automatch_available(u)) {
    b.tooltip = "This lobby server does not offer automatch";
    return b;
  }
  int state = tb->automatch_state ? tb->automatch_state(u) : 0;
  // In states 2 and 3 a match offer is open. It is answered in the automatch dialog, so this
  // button must not queue or leave meanwhile.
  if (state == 2 || state == 3) {
    b.tooltip = "Answer the match offer to continue";
    return b;
  }
  b.enabled = true;
  if (state == 1) {
    int secs = tb->automatch_seconds ? tb->automatch_seconds(u) : 0;
    // Negative numbers from the service count as 0. 75 seconds show as 1:15, with the seconds
    // padded to two digits.
    if (secs < 0) secs = 0;
    int waiting = tb->automatch_waiting ? tb->automatch_waiting(u) : 0;
    if (waiting < 0) waiting = 0;
    b.queued = true;
    snprintf(b.label, sizeof(b.label), "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
    snprintf(b.waiting, sizeof(b.waiting), "%d waiting", waiting);
    b.tooltip = waiting > 0 ? "Others are waiting in this queue - click to leave"
                            : "Nobody else is waiting yet - click to leave";
  } else {
    b.tooltip = "Queue for a match against anyone else waiting";
  }
  return b;
}

void np_automatch_press(LauncherModel *m) {
  // Asks np_automatch_button again, so a press follows the same rules as the drawn button and does
  // nothing in a state that shows it disabled.
  NpAutomatchButton b = np_automatch_button(m);
  if (!b.enabled) return;
  const ZoveveLauncherCNetplayCallbacks *tb = m->netplay;
  uint64_t u = tb->user_data;
  if (b.queued) {
    if (tb->leave_automatch_queue) tb->leave_automatch_queue(u);
  } else if (tb->automatch_state && tb->automatch_state(u) > 1) {
    m->np.automatch_modal_open = 1;
  } else {
    np_automatch_queue(m, "");
  }
}

// ---------------------------------------------------------------------------
// Player menu and report

void np_player_menu(LauncherModel *m, const LauncherTheme &t, const char *account_id, const char *name) {
  // Attaches to the item submitted just before the call, which a right click then opens. The id
  // text is fixed, so callers must have pushed an id of their own for the row; otherwise the rows
  // would share one menu.
  if (ImGui::BeginPopupContextItem("##player_menu")) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("Player"));
    ImGui::Separator();
    bool account = account_id && *account_id;
    // Level 0 is none, 1 ignored and 2 blocked. Choosing the entry that is already ticked goes
    // back to 0, so the same entry sets and lifts it.
    int level = account ? zoveve_moderation_level(account_id) : 0;
    // Entries are keyed by account, so a player without one cannot be ignored. A blocked player is
    // excluded too: there is just one level per account, and ignoring would lower it from 2 to 1.
    ImGui::BeginDisabled(!account || level == 2);
    if (ImGui::MenuItem(T("Ignore Player"), nullptr, level == 1)) {
      zoveve_moderation_set(account_id, name, level == 1 ? 0 : 1);
      zoveve_moderation_save();
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", !account   ? "Signed-out players cannot be ignored:\nthere is no account to remember."
                              : level == 2 ? "Already blocked, which includes this"
                                           : "Hide their chat. They can still be in your lobby.");
    ImGui::EndDisabled();
    ImGui::BeginDisabled(!account);
    if (ImGui::MenuItem(T("Block Player"), nullptr, level == 2)) {
      zoveve_moderation_set(account_id, name, level == 2 ? 0 : 2);
      zoveve_moderation_save();
      // Called for a changed block but not for a changed ignore, as ignoring is applied on this
      // side, in draw_chat_panel.
      np_push_blocks(m);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", account ? "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."
                                      : "Signed-out players cannot be ignored:\nthere is no account to remember.");
    ImGui::EndDisabled();
    if (ImGui::MenuItem(T("Report Message..."), nullptr, false, account)) {
      // The account and name are copied, because the report dialog outlives both this menu and the
      // row's record, which is read afresh on each frame.
      copy(m->np.player_menu_account, account_id);
      copy(m->np.player_menu_name, name);
      np_clean_text(m->np.player_menu_name);
      m->np.report_details[0] = m->np.report_status[0] = 0;
      m->np.report_open = 1;
    }
    if (ImGui::MenuItem(T("Moderation list..."))) m->np.moderation_modal_open = 1;
    ImGui::EndPopup();
  }
}

void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &t) {
  static const char *const kReasons[] = {"Harassment", "Hate speech", "Spam", "Cheating", "Other"};
  // Static, so the reason chosen last is offered again for the next report in the same run.
  static int reason = 0;
  modal("Report Message", m->np.report_open, [&] {
    ImGui::TextUnformatted(T("Reporting a message from"));
    ImGui::SameLine();
    ImGui::TextColored(vec(t.accent), "%s", m->np.player_menu_name);
    ImGui::SetNextItemWidth(260);
    ImGui::Combo(T("Reason"), &reason, kReasons, 5);
    ImGui::TextUnformatted(T("Anything to add (optional)"));
    ImGui::SetNextItemWidth(360);
    ImGui::InputTextWithHint("##report_details", T("What happened, in a sentence"), m->np.report_details,
                             sizeof(m->np.report_details));
    wrapped("The report names the player's account and the reason; the server adds what it relayed.", 360,
            &t.text_muted);
    if (m->np.report_status[0]) ImGui::TextColored(vec(t.warn), "%s", m->np.report_status);
    if (ImGui::Button(T("Cancel"))) m->np.report_open = 0;
    ImGui::SameLine();
    if (ImGui::Button(T("Send Report"))) {
      const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
      // A nonzero answer means the report was taken: the dialog closes and the confirmation goes
      // to the page's status line. Otherwise the dialog stays open with the typed details, and the
      // failure is shown inside it.
      if (tb && tb->report_player &&
          tb->report_player(tb->user_data, m->np.player_menu_account, m->np.player_menu_name, kReasons[reason],
                            m->np.report_details)) {
        np_set_status(m, "%s", "Report sent to the moderation queue.");
        m->np.report_open = 0;
      } else {
        copy(m->np.report_status, "Could not send the report. Are you still connected?");
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Browser

void draw_netplay(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  uint64_t u = tb->user_data;
  np_load_network_settings(m);
  // The name dialog opens by itself once per process. Without the flag, cancelling it with no name
  // set would bring it back on the next frame.
  if (!np_effective_name(m)[0] && !m->np.name_modal_open && !s_name_auto_opened) {
    s_name_auto_opened = true;
    np_open_name_modal(m);
  }
  if (!m->np.lobbies_requested) {
    np_connect_and_list(m);
    // The selection is an index, and in a new list the same index can be another lobby.
    m->np.selected_lobby = -1;
  }
  // The order matters: the service is polled first, then its last error is taken over, then a
  // pending launch is tried. What is drawn below rests on the result.
  if (tb->poll) tb->poll(u);
  np_ingest_last_error(m);
  if (tb->launch_pending && tb->launch_pending(u)) np_try_launch(m);
  bool connected = tb->is_connected && tb->is_connected(u);
  if (connected) {
    if (tb->is_connecting) tb->is_connecting(u);
    // Only a status that still begins with "Connecting" is removed here or replaced below, so a
    // message set for another reason survives both outcomes.
    if (starts_with(m->np.netplay_status, "Connecting")) m->np.netplay_status[0] = 0;
  } else if (!(tb->is_connecting && tb->is_connecting(u)) && m->np.lobbies_requested &&
             starts_with(m->np.netplay_status, "Connecting")) {
    np_set_status(m, "%s", "Could not reach lobby server.");
  }
  // The side column needs both player callbacks and 880 px. It takes 320 of them, 300 for the
  // column and 20 for the gap; without it, a width of 0 lets the lobby list fill the page.
  bool side = tb->online_player_count && tb->get_online_player && ImGui::GetContentRegionAvail().x >= 880;
  float main_w = side ? ImGui::GetContentRegionAvail().x - 320 : 0;
  if (ImGui::BeginChild("##lobbies_col", ImVec2(main_w, 0))) {
    heading("LOBBIES", t);
    status_line(m, t);
    np_push_blocks(m);
    if (tb->set_discovery) tb->set_discovery(u, m->np.netplay_mode == 1 ? 1 : 2);
    int n = tb->lobby_count ? tb->lobby_count(u) : 0;
    // Rows of one height, the selection and the Join button a little lower.
    constexpr float kRowH = 32, kItemH = 26;
    // With no rows the table is only its header and one row's room, so the
    // empty-list text below it is in view.
    float table_h = n > 0 ? 0 : ImGui::GetFrameHeight() + kRowH;
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                                        ImGuiTableFlags_ScrollY, ImVec2(0, table_h))) {
      ImGui::TableSetupColumn(T("Lobby"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(T("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
      ImGui::TableSetupColumn(T("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
      ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
      ImGui::TableSetupColumn(T("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableHeadersRow();
      // Asked once for the whole table. It decides on the double click, the Join buttons and the
      // message a click on a disabled button gives.
      bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
      ImGuiListClipper clip;
      // Only the rows in view are fetched and laid out, so a long list costs little. The clipper
      // relies on each row being kRowH high.
      clip.Begin(n, kRowH);
      while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; i++) {
          NetplayLobbyInfo row;
          memset(&row, 0, sizeof(row));
          if (!tb->get_lobby || !tb->get_lobby(u, i, &row)) continue;
          row.id[39] = row.name[159] = row.country[3] = 0;
          ImGui::TableNextRow(0, kRowH);
          ImGui::PushID(i);
          ImGui::TableSetColumnIndex(0);
          // Every cell's content sits on the row's middle line.
          float top = ImGui::GetCursorPosY();
          auto middle = [&](float h) { cell_middle(top, kRowH, h); };
          float line = ImGui::GetTextLineHeight();
          char label[320], shown[256];
          emoji_display(row.name[0] ? row.name : "Unnamed lobby", shown, sizeof(shown));
          // The label holds the longest name with both marks: 255 + 12 + 10 = 277 bytes in a
          // buffer of 320.
          snprintf(label, sizeof(label), "%s%s%s", shown, row.kind == 1 ? "  [PSX-Link]" : "",
                   row.locked ? "  [locked]" : "");
          if (row.country[0] && row.country[1]) {
            middle(line);
            ImGui::TextColored(vec(t.text_muted), "[%c%c]", row.country[0], row.country[1]);
            ImGui::SameLine();
          }
          middle(kItemH);
          ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f));
          // The selectable covers the whole row, and AllowOverlap is what lets the Join button on
          // top of it receive its own clicks.
          bool picked = ImGui::Selectable(label, m->np.selected_lobby == i,
                                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                                              ImGuiSelectableFlags_AllowDoubleClick,
                                          ImVec2(0, kItemH));
          ImGui::PopStyleVar();
          if (picked) {
            m->np.selected_lobby = i;
            m->np.netplay_status[0] = 0;
            // The row is selected before the double click is looked at, because np_join_selected
            // reads the index from the model. Without a supported disc the reason is shown instead
            // of a join.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
              if (disc_ok) np_join_selected(m);
              else np_set_status(m, "%s", disc_message(m, kDiscMessageJoin));
            }
          }
          ImGui::TableSetColumnIndex(1);
          middle(line);
          ImGui::Text("%d/%d", row.players, np_lobby_capacity(m, &row));
          ImGui::TableSetColumnIndex(2);
          middle(line);
          if (row.spectators_enabled && row.spectator_capacity > 0)
            ImGui::Text("%d/%d", row.spectators_present, row.spectator_capacity);
          else
            ImGui::TextUnformatted(T("No"));
          ImGui::TableSetColumnIndex(3);
          middle(line);
          // A latency of 0 is shown as a measured value; below 0 there is none, and a dash takes
          // its place.
          if (row.latency_ms >= 0) ImGui::Text("%d ms", row.latency_ms);
          else ImGui::TextUnformatted("\xE2\x80\x94");
          ImGui::TableSetColumnIndex(4);
          middle(kItemH);
          ImGui::BeginDisabled(!disc_ok);
          // The padding centres the text in a button of 26 px: a line of 16 px gets 5 above and 5
          // below. The width of the padding is left as the style has it.
          ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                              ImVec2(ImGui::GetStyle().FramePadding.x, kItemH > line ? (kItemH - line) / 2 : 0));
          bool join = ImGui::Button(T("Join"), ImVec2(72, kItemH));
          ImGui::PopStyleVar();
          if (join) {
            m->np.selected_lobby = i;
            np_join_selected(m);
          }
          ImGui::EndDisabled();
          // A disabled button reports no press, so a click on it is caught by hand in order to say
          // why joining is not possible.
          if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
              ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            np_set_status(m, "%s", disc_message(m, kDiscMessageJoin));
          ImGui::PopID();
        }
      }
      ImGui::EndTable();
    }
    if (n == 0) ImGui::TextColored(vec(t.text_muted), "%s", T("No lobbies yet - host one."));
  }
  ImGui::EndChild();
  if (side) {
    ImGui::SameLine(0, 20);
    if (ImGui::BeginChild("##players_col", ImVec2(300, 0))) {
      int count = tb->online_player_count(u);
      ImGui::TextColored(vec(t.accent_text), "%s", T("PLAYERS ONLINE"));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Players on the lobby server for this game."));
      ImGui::SameLine();
      ImGui::Text("%d", count);
      int shown = 0;
      if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg, ImVec2(0, 200))) {
        ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(T("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; i++) {
          NetplayOnlinePlayer pl;
          memset(&pl, 0, sizeof(pl));
          if (!tb->get_online_player(u, i, &pl)) continue;
          pl.name[63] = pl.account_id[39] = pl.lobby_name[63] = 0;
          np_clean_text(pl.name);
          np_clean_text(pl.lobby_name);
          // Blocked players are left out of the list while ignored ones stay with a mark, and the
          // player's own row is kept in either case. shown counts the rows that remain, so the
          // text for an empty list also appears when the others are all blocked.
          if (!pl.is_you && zoveve_moderation_is_blocked(pl.account_id)) continue;
          shown++;
          ImGui::TableNextRow(0, 26);
          ImGui::PushID(i);
          ImGui::TableSetColumnIndex(0);
          char name[160];
          emoji_display(pl.name, name, sizeof(name));
          ImGui::TextUnformatted(name);
          if (pl.is_you) {
            ImGui::SameLine();
            ImGui::TextColored(vec(t.text_muted), "%s", T("(you)"));
          } else {
            // Has to follow the name directly, as the menu attaches to the last item. The player's
            // own row gets no menu.
            np_player_menu(m, t, pl.account_id, pl.name);
            if (zoveve_moderation_is_ignored(pl.account_id)) {
              ImGui::SameLine();
              ImGui::TextColored(vec(t.text_muted), "%s", T("(ignored)"));
            }
          }
          ImGui::TableSetColumnIndex(1);
          ImGui::TextUnformatted(T(pl.hosting ? "Hosting" : pl.in_lobby ? "In lobby" : "Browsing"));
          if ((pl.hosting || pl.in_lobby) && pl.lobby_name[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", pl.lobby_name);
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      if (!shown) ImGui::TextColored(vec(t.text_muted), "%s", T("Nobody else is online for this game."));
      // All three callbacks are required here, so the panel is not drawn half working.
      if (tb->chat_send && tb->chat_line_count && tb->chat_get_line) {
        draw_chat_panel(m, t, server_chat(tb), "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                        "you are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        m->np.chat_edit, sizeof(m->np.chat_edit), &m->np.chat_last_sequence);
      }
    }
    ImGui::EndChild();
  }
}

// ---------------------------------------------------------------------------
// Host dialog

void np_host_open(LauncherModel *m) {
  if (!np_active(m)) return;
  // The disc comes first, then the name, which the lobby's default name is built from. Without a
  // name the name dialog opens instead, and the player has to ask for hosting again afterwards.
  if (!launcher_model_netplay_disc_ok(m)) {
    np_set_status(m, "%s", disc_message(m, kDiscMessageHost));
    return;
  }
  const char *name = np_effective_name(m);
  if (!name[0]) {
    np_open_name_modal(m);
    return;
  }
  // Fixed here from the mode the browser is in. np_host_create reads this flag later and does not
  // look at the mode again.
  m->np.host_lan = m->np.netplay_mode == 1;
  if (!m->np.host_lan) np_connect_and_list(m);
  np_refresh_host_ip(m);
  snprintf(m->np.lobby_name_edit, sizeof(m->np.lobby_name_edit), "%s's Lobby", name);
  np_wipe(m->np.host_password, sizeof(m->np.host_password));
  s_host_status[0] = 0;
  // Only a request: draw_netplay_host_modal turns it into the open flag and resets the player
  // count in the same step.
  m->np.host_modal_request = 1;
}

int np_host_offers_linked(const LauncherModel *m) {
  return m && m->np.linked_consoles && m->settings.players >= 4;
}

int np_host_can_create(const LauncherModel *m) {
  if (!m) return 0;
  const char *a = m->np.host_address;
  // The address field can hold these two texts in place of an address, so they are compared by
  // name. The Create button and np_host_create both use this test, so they agree on when a lobby
  // can be made.
  return np_port_text_valid(m->np.host_port) && a[0] && strcmp(a, "Unavailable") && strcmp(a, "Detecting...") &&
         launcher_model_netplay_disc_ok(m);
}

int np_host_create(LauncherModel *m, int requested_players) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  // Returns 0 once the lobby exists and the room page is chosen, -1 for a refusal made here, and
  // otherwise the code of create_lobby. The checks below leave their reason in the dialog and keep
  // it open.
  if (!tb || !np_host_can_create(m)) return -1;
  uint64_t u = tb->user_data;
  NetplayState &s = m->np;
  if (s.lobby_name_edit[0] && tb->text_rejected && tb->text_rejected(u, s.lobby_name_edit)) {
    copy(s.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    return -1;
  }
  // The profile's player count is held between 2 and 8: 1 gives 2 and 12 gives 8.
  int cap = m->settings.players < 2 ? 2 : m->settings.players > 8 ? 8 : m->settings.players;
  // A linked lobby is two consoles of two players each: offered only to a
  // profile of four players, and made only when the service takes the type.
  int kind = np_host_offers_linked(m) && s.host_lobby_kind == 1 ? 1 : 0;
  if (kind == 1 && !tb->set_lobby_kind) {
    copy(s_host_status, "This lobby server cannot make a linked-console lobby.");
    return -1;
  }
  bool lan = s.host_lan != 0;
  if (!lan) np_connect_and_list(m);
  char port[16];
  copy(port, s.host_port[0] ? s.host_port : "7777");
  int p = launcher_endpoint_port((std::string(":") + port).c_str());
  // A LAN lobby keeps exactly the port that was typed, as guests enter it by hand in the direct
  // dialog, and it fails if the port is taken. Online a free port near it will do, and port is
  // rewritten so that the endpoint built below carries the right one.
  if (lan) {
    if (!launcher_udp_port_available(p)) {
      snprintf(s_host_status, sizeof(s_host_status), "Port %s is already in use. Choose a different port for this LAN lobby.", port);
      return -1;
    }
  } else {
    int free_port = launcher_udp_find_free_port(p, 32);
    if (free_port < 0) {
      snprintf(s_host_status, sizeof(s_host_status), "No free UDP port near %s. Try again.", port);
      return -1;
    }
    snprintf(port, sizeof(port), "%d", free_port);
  }
  char endpoint[96];
  snprintf(endpoint, sizeof(endpoint), "%s:%s", s.host_address[0] ? s.host_address : "127.0.0.1", port);
  // With cap 4, a request for 1 gives 2 and a request for 6 gives 4. A linked lobby is set to 4
  // whatever was asked.
  int count = requested_players < 2 ? 2 : requested_players > cap ? cap : requested_players;
  if (kind == 1) count = 4;
  // The kind and the match options are handed over ahead of create_lobby. For rollback, prediction
  // and delay the service's present values are read and set again; an option lacking either its
  // getter or its setter is passed over.
  if (s.linked_consoles && tb->set_lobby_kind) tb->set_lobby_kind(u, kind);
  if (tb->set_disable_rollback && tb->disable_rollback) tb->set_disable_rollback(u, tb->disable_rollback(u));
  if (tb->set_input_prediction && tb->input_prediction) tb->set_input_prediction(u, tb->input_prediction(u));
  if (tb->set_input_delay && tb->input_delay) tb->set_input_delay(u, tb->input_delay(u));
  int r = tb->create_lobby ? tb->create_lobby(u, s.lobby_name_edit[0] ? s.lobby_name_edit : "Netplay Lobby", endpoint,
                                              s.host_password, &m->settings, lan ? 1 : 0, count)
                           : 1;
  // Wiped on success and failure alike, straight after the one call that needs it. After a failed
  // attempt the password has to be typed again.
  np_wipe(s.host_password, sizeof(s.host_password));
  // The earlier port test does not hold the port, so another program can take it before the
  // service does. -4 reports that, with the same texts as the tests above.
  if (r == -4) {
    snprintf(s_host_status, sizeof(s_host_status), lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                                                       : "No free UDP port near %s. Try again.",
             port);
    return r;
  }
  if (r != 0) {
    copy(s_host_status, "Could not create lobby.");
    return r;
  }
  // From here on the lobby exists. The port goes back to the field because online it can differ
  // from the typed one, and the endpoint is kept for the room panel.
  copy(s.host_port, port);
  copy(s.lobby_address, endpoint);
  copy(s.preferred_address, s.host_address);
  np_save_network_settings(m);
  s.lobby_capacity = count;
  bool connected = tb->is_connected && tb->is_connected(u);
  // Without a connection to the server the lobby can be reached by address only, so it is marked
  // as a LAN lobby even when online hosting was chosen.
  s.lan_lobby = lan || !connected;
  s.host_modal_open = 0;
  launcher_model_set_view(m, 7);
  return 0;
}

namespace {
// The count chosen in the host dialog. It is kept outside the model and set from the profile on
// each new request to host.
int s_host_players = 2;
int s_host_address_pick = 0;
}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &t) {
  NetplayState &s = m->np;
  if (s.host_modal_request) {
    // Consumed at once, so the player count is reset once per opening. Doing it on each frame
    // would undo the player's choice.
    s.host_modal_request = 0;
    s.host_modal_open = 1;
    s_host_players = m->settings.players < 2 ? 2 : m->settings.players;
  }
  modal("Host Lobby", s.host_modal_open, [&] {
    ImGui::TextUnformatted(T("Lobby name"));
    ImGui::SetNextItemWidth(360);
    ImGui::InputText("##lobby_name", s.lobby_name_edit, sizeof(s.lobby_name_edit));
    if (s.lobby_name_error[0]) ImGui::TextColored(vec(t.warn), "%s", s.lobby_name_error);
    if (np_host_offers_linked(m)) {
      ImGui::TextUnformatted(T("Lobby Type"));
      static const char *const kTypes[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                           "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
      int kind = s.host_lobby_kind == 1 ? 1 : 0;
      ImGui::SetNextItemWidth(360);
      if (ImGui::Combo("##lobby_type", &kind, kTypes, 2)) s.host_lobby_kind = kind;
      if (kind == 1) ImGui::TextColored(vec(t.text_muted), "%s", T("P1/P2 on console A, P3/P4 on console B"));
    } else {
      // A profile that does not offer linked consoles is put back to the standard type, so a
      // choice made earlier under another profile is not carried along. It also brings the player
      // count below back.
      s.host_lobby_kind = 0;
    }
    if (s.host_lobby_kind != 1) {
    ImGui::TextUnformatted(T("Max Players"));
    int cap = m->settings.players < 2 ? 2 : m->settings.players > 8 ? 8 : m->settings.players;
    // cap is at most 8, so at most 7 entries are needed, "2" to "8", and entry i stands for i + 2
    // players.
    char items[7][4];
    const char *ptr[7];
    for (int i = 0; i < cap - 1; i++) {
      snprintf(items[i], sizeof(items[i]), "%d", i + 2);
      ptr[i] = items[i];
    }
    int pick = s_host_players - 2;
    // A count that is not in the list shows as the first entry: 6 players with cap 4 give pick 4,
    // above the last index 2, so 0.
    if (pick < 0 || pick > cap - 2) pick = 0;
    ImGui::SetNextItemWidth(120);
    if (ImGui::Combo("##max_players", &pick, ptr, cap - 1)) s_host_players = pick + 2;
    }
    const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
    if (tb && tb->spectators_supported && tb->spectators_supported(tb->user_data)) {
      bool allow = tb->spectators_allowed && tb->spectators_allowed(tb->user_data);
      if (ImGui::Checkbox(T("Allow Spectators"), &allow) && tb->set_spectators_allowed)
        tb->set_spectators_allowed(tb->user_data, allow ? 1 : 0);
      ImGui::SameLine();
      ImGui::TextColored(vec(t.text_muted), "up to %d, on top of the players", kNetplaySpectatorSeats);
    }
    if (ImGui::BeginTable("host_address", 2)) {
      ImGui::TableSetupColumn(T("Advertised IP Address"));
      ImGui::TableSetupColumn(T("Port"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableHeadersRow();
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      if (s.host_address_count > 1) {
        const char *addrs[kNetplayHostAddresses];
        for (int i = 0; i < s.host_address_count; i++) {
          addrs[i] = s.host_addresses[i].address;
          // Looks up the current address on each frame, so the combo follows host_address when it
          // was changed elsewhere.
          if (!strcmp(addrs[i], s.host_address)) s_host_address_pick = i;
        }
        ImGui::SetNextItemWidth(-1);
        if (ImGui::Combo("##host_ip", &s_host_address_pick, addrs, s.host_address_count))
          copy(s.host_address, addrs[s_host_address_pick]);
      } else {
        ImGui::TextUnformatted(s.host_address);
      }
      ImGui::TableSetColumnIndex(1);
      ImGui::SetNextItemWidth(-1);
      ImGui::InputText("##host_port", s.host_port, sizeof(s.host_port), ImGuiInputTextFlags_CharsDecimal);
      ImGui::EndTable();
    }
    ImGui::TextUnformatted(T("Password (optional)"));
    ImGui::SetNextItemWidth(360);
    ImGui::InputText("##host_password", s.host_password, sizeof(s.host_password), ImGuiInputTextFlags_Password);
    if (s_host_status[0]) ImGui::TextColored(vec(t.warn), "%s", s_host_status);
    bool can = np_host_can_create(m) != 0;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(T("Create Lobby"), ImVec2(160, 0))) np_host_create(m, s_host_players);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"))) {
      // Leaving the dialog also wipes the password; np_host_open does the same before the dialog
      // shows again.
      np_wipe(s.host_password, sizeof(s.host_password));
      s.host_modal_open = 0;
    }
  }, 460);
}

// ---------------------------------------------------------------------------
// Join Direct, password and name dialogs

int np_join_direct(LauncherModel *m) {
  if (!np_table(m)) return -1;
  NetplayState &s = m->np;
  NetplayLobbyInfo row;
  memset(&row, 0, sizeof(row));
  // Builds the kind of id a LAN row carries, the prefix followed by host and port, so join_row and
  // after_join can treat a typed address like a listed lobby. An empty host means this machine,
  // and an empty port means 7777.
  int n = snprintf(row.id, sizeof(row.id), "lan:%s:%s", s.direct_address[0] ? s.direct_address : "127.0.0.1",
                   s.direct_port[0] ? s.direct_port : "7777");
  // snprintf returns the length it wanted to write. A result at or above the size of id means the
  // address was cut, and a cut address could name another host, so the join is refused.
  if (n >= (int)sizeof(row.id) || !np_port_text_valid(s.direct_port[0] ? s.direct_port : "7777")) {
    copy(s_direct_status, "Could not join (lobby full, already started, or game/version mismatch).");
    return -1;
  }
  // Emptied first, so a status found after join_row must come from that call. Together with the
  // result 1 it is the reason why nothing was asked, and it is shown in the dialog instead of the
  // general text.
  s.netplay_status[0] = 0;
  int r = join_row(m, row, s.direct_password, sizeof(s.direct_password));
  if (r == 1 && s.netplay_status[0]) {
    copy(s_direct_status, s.netplay_status);
    return -1;
  }
  if (r == 0) {
    // Closed before after_join changes the view. On failure the dialog stays open, but join_row
    // has wiped the password once it got as far as asking for a port.
    s.direct_modal_open = 0;
    after_join(m, row);
    return 0;
  }
  copy(s_direct_status, r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                  "forwarded, and the firewall allows the game port."
                                : "Could not join (lobby full, already started, or game/version mismatch).");
  return r;
}

const char *netplay_direct_status(void) { return s_direct_status; }

void draw_netplay_direct_modal(LauncherModel *m, const LauncherTheme &t) {
  NetplayState &s = m->np;
  modal("Join Direct", s.direct_modal_open, [&] {
    wrapped("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP.",
            400);
    ImGui::SetNextItemWidth(260);
    ImGui::InputText(T("Host IP"), s.direct_address, sizeof(s.direct_address));
    ImGui::SetNextItemWidth(120);
    ImGui::InputText(T("Port"), s.direct_port, sizeof(s.direct_port), ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(260);
    ImGui::InputText(T("Password (optional)"), s.direct_password, sizeof(s.direct_password),
                     ImGuiInputTextFlags_Password);
    if (s_direct_status[0]) ImGui::TextColored(vec(t.warn), "%s", s_direct_status);
    if (ImGui::Button(T("Join"), ImVec2(120, 0))) np_join_direct(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"))) {
      np_wipe(s.direct_password, sizeof(s.direct_password));
      s.direct_modal_open = 0;
    }
  });
}

void draw_netplay_password_modal(LauncherModel *m, const LauncherTheme &) {
  NetplayState &s = m->np;
  modal("Lobby Password", s.password_modal_open, [&] {
    ImGui::TextUnformatted(T("This lobby is locked. Enter its password."));
    ImGui::SetNextItemWidth(260);
    bool enter = ImGui::InputText("##join_password", s.join_password, sizeof(s.join_password),
                                  ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(T("Join"), ImVec2(120, 0)) || enter) {
      // The row is copied and the dialog closed before the join is tried. A failure is therefore
      // reported in the page's status line, and another try starts again from the lobby list.
      NetplayLobbyInfo row = s.pending_join;
      s.password_modal_open = 0;
      int r = join_row(m, row, s.join_password, sizeof(s.join_password));
      if (r == 0) after_join(m, row);
      else if (r == -3) np_set_status(m, "%s", "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
      else if (r != 1) np_set_status(m, "%s", "Could not join lobby.");
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"))) {
      np_wipe(s.join_password, sizeof(s.join_password));
      s.password_modal_open = 0;
    }
  });
}

void np_save_player_name(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  NetplayState &s = m->np;
  // Nothing is stored until the checks have passed. On a refusal the dialog stays open with the
  // typed name and the error, and the old name remains in use.
  if (tb->text_rejected && tb->text_rejected(tb->user_data, s.name_edit)) {
    copy(s.name_error, "That name can't be used. Please pick another one.");
    return;
  }
  // A signed-in player's name is theirs across sessions: the server has to
  // grant it first.
  bool signed_in = tb->sign_in_state && tb->sign_in_state(tb->user_data) == 2;
  if (signed_in && tb->claim_name && !tb->claim_name(tb->user_data, s.name_edit)) {
    copy(s.name_error, "That name is taken. Please pick another one.");
    return;
  }
  char old_default[128];
  // Must be built while player_name still holds the old name. The lobby's name follows the
  // player's only if it is empty or still this default, so a name the host has typed is kept.
  snprintf(old_default, sizeof(old_default), "%s's Lobby", s.player_name);
  bool default_name = !strcmp(s.lobby_name_edit, old_default) || !s.lobby_name_edit[0];
  copy(s.player_name, s.name_edit);
  copy(m->settings.netplay_name, s.name_edit);
  if (tb->set_display_name) tb->set_display_name(tb->user_data, s.player_name);
  if (default_name) snprintf(s.lobby_name_edit, sizeof(s.lobby_name_edit), "%s's Lobby", s.player_name);
  s.name_error[0] = 0;
  s.name_modal_open = 0;
}

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &t) {
  NetplayState &s = m->np;
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  modal("Player Name", s.name_modal_open, [&] {
    uint64_t u = tb->user_data;
    bool offered = tb->sign_in_available && tb->sign_in_available(u);
    int state = tb->sign_in_state ? tb->sign_in_state(u) : 0;
    // The sign-in part depends on the server offering it and on the state, while the name field
    // below is there in each case, so a guest can set a name too.
    if (offered && state == 2) {
      const char *n = tb->signed_in_name ? tb->signed_in_name(u) : "";
      ImGui::Text("%s %s", T("Signed in as"), n ? n : "");
      if (ImGui::Button(T("Sign out")) && tb->sign_out) tb->sign_out(u);
      ImGui::TextUnformatted(T("Display name (other players see this)"));
    } else if (offered && state == 1) {
      ImGui::TextUnformatted(T("Waiting for Discord\xE2\x80\xA6"));
      wrapped("Finish signing in on the page that opened in your browser, then come back here.", 380, &t.text_muted);
    } else if (offered) {
      wrapped("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
              "guest.",
              380);
      // An absent start_sign_in ends here too, so a press always gets an answer: either the state
      // changes or the error is shown.
      if (ImGui::Button(T("Sign in with Discord")) && !(tb->start_sign_in && tb->start_sign_in(u)))
        copy(s.name_error, "Could not start the sign-in.");
    }
    ImGui::TextUnformatted(T("Player name"));
    // The focus is asked for once, on the first frame of the dialog. Asking on each frame would
    // keep taking it away from the buttons.
    if (s.name_modal_focus) {
      ImGui::SetKeyboardFocusHere();
      s.name_modal_focus = 0;
    }
    ImGui::SetNextItemWidth(300);
    bool enter = ImGui::InputText("##player_name", s.name_edit, sizeof(s.name_edit),
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    if (s.name_error[0]) ImGui::TextColored(vec(t.warn), "%s", s.name_error);
    ImGui::BeginDisabled(!s.name_edit[0]);
    if (ImGui::Button(T("Save"), ImVec2(100, 0)) || (enter && s.name_edit[0])) np_save_player_name(m);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel"))) s.name_modal_open = 0;
  });
}

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &t) {
  NetplayState &s = m->np;
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  modal("Automatch", s.automatch_modal_open, [&] {
    uint64_t u = tb->user_data;
    int state = tb->automatch_state ? tb->automatch_state(u) : 0;
    // From state 2 on, a match offer takes the place of the queue list: 3 waits for the opponent's
    // answer, the other case asks for this player's. The branch returns before the Cancel button,
    // so an offer is not mistaken for a queue that can just be left.
    if (state >= 2) {
      NetplayAutomatchOffer offer;
      memset(&offer, 0, sizeof(offer));
      if (tb->automatch_offer) tb->automatch_offer(u, &offer);
      // The offer is zeroed before the call, so without a callback it reads as an unnamed opponent
      // and an unknown latency.
      offer.opponent[sizeof(offer.opponent) - 1] = 0;
      heading("Match found", t);
      if (state == 3) {
        char who[64];
        emoji_display(offer.opponent[0] ? offer.opponent : "your opponent", who, sizeof(who));
        ImGui::Text("Waiting for %s to accept...", who);
        wrapped("If they decline you go back to the front of the queue, not the back.", 380, &t.text_muted);
      } else {
        ImGui::TextUnformatted(T("An opponent is ready."));
        if (ImGui::Button(T("Accept")) && tb->answer_automatch) tb->answer_automatch(u, 1);
        ImGui::SameLine();
        if (ImGui::Button(T("Decline")) && tb->answer_automatch) tb->answer_automatch(u, 0);
        wrapped("Declining or letting this lapse puts you on a short queue cooldown.", 380, &t.text_muted);
        ImGui::Text("Auto-declines in %ds", offer.seconds_left < 0 ? 0 : offer.seconds_left);
      }
      if (offer.latency_ms > 0)
        ImGui::Text("Estimated latency: ~%d ms", offer.latency_ms);
      else
        ImGui::TextUnformatted(T("Estimated latency: unknown"));
      return;
    }
    wrapped("Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
            "queueing here, so neither side can change them once a pair is made.",
            400);
    int shown = 0;
    // There is no queue count to ask for: the list ends at the first index the service refuses,
    // and at 16 in any case.
    for (int i = 0; tb->get_automatch_queue && i < 16; i++) {
      NetplayAutomatchQueue q;
      memset(&q, 0, sizeof(q));
      if (!tb->get_automatch_queue(u, i, &q)) break;
      q.id[39] = q.name[63] = 0;
      ImGui::PushID(i);
      if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(300, 0))) np_automatch_queue(m, q.id);
      ImGui::PopID();
      shown++;
    }
    if (!shown) ImGui::TextColored(vec(t.text_muted), "%s", T("This server has no automatch queues."));
    int total = tb->automatch_waiting_total ? tb->automatch_waiting_total(u) : 0;
    if (total > 0) ImGui::TextColored(vec(t.text_muted), "%d waiting in all queues", total);
    if (ImGui::Button(T("Cancel"))) {
      // In state 1 the player is already queued, so Cancel leaves the queue as well as the dialog.
      // In the other states it only closes the dialog.
      if (state == 1 && tb->leave_automatch_queue) tb->leave_automatch_queue(u);
      s.automatch_modal_open = 0;
    }
  });
}

// ---------------------------------------------------------------------------
// Lobby room

namespace {
// Rows of the seat tables: player seats 0..7, spectator seats from here.
constexpr int kSpectatorRow = 100;

// A copy of the room as the service reports it. An entry of players or spectators has a meaning
// only where taken or watching is true for the same index. It is not kept: the drawing code and
// each action take a new one, so none works on old seats.
struct Snapshot {
  int seats;
  NetplayMember players[8];
  bool taken[8];
  // Must hold kNetplaySpectatorSeats entries, as the index is tested against that constant and not
  // against this size.
  NetplayMember spectators[4];
  bool watching[4];
  int first_spectator;
  int seated, missing;
  char missing_names[160];
  int host_row;  // the host's row code, -1 when it is not in the tables
  bool multitap, multitap_forced;
};

// This player's own row: the signed-in account, else the display name.
bool np_member_is_you(const LauncherModel *m, const NetplayMember &mb) {
  const ZoveveLauncherCNetplayCallbacks *tb = m->netplay;
  const char *acct = tb->signed_in_account ? tb->signed_in_account(tb->user_data) : nullptr;
  // When both sides have an account, the account alone decides, since two players can carry the
  // same name. The name is compared only if one of the two ids is empty.
  if (acct && *acct && mb.account_id[0]) return !strcmp(acct, mb.account_id);
  const char *me = np_effective_name(m);
  return me && *me && !strcmp(me, mb.name);
}

Snapshot np_lobby_snapshot(LauncherModel *m, const ZoveveLauncherCNetplayCallbacks *tb) {
  Snapshot s;
  // Zero is the right start for the flags, the counts and the names, so a member that is skipped
  // below leaves an empty seat behind.
  memset(&s, 0, sizeof(s));
  uint64_t u = tb->user_data;
  int seats = tb->seat_count ? tb->seat_count(u) : 0;
  // A count of 0 or 1 is taken as not known yet. With 4 remembered, an answer of 0 still gives 4;
  // with nothing remembered, the profile's player count is used. The result is then held between 2
  // and 8.
  if (seats > 1) s_remembered_seats = seats;
  else seats = s_remembered_seats ? s_remembered_seats : m->settings.players;
  s.seats = seats < 2 ? 2 : seats > 8 ? 8 : seats;
  // The spectator seats follow the player seats: a first seat among them,
  // below zero or too near the end of the numbers is taken as 8.
  int first_spec = tb->first_spectator_seat ? tb->first_spectator_seat(u, 0, s.seats) : 8;
  // The upper limit keeps first_spectator plus a spectator index within an int, which row_seat
  // adds up later.
  if (first_spec < s.seats || first_spec > INT_MAX - kNetplaySpectatorSeats) first_spec = 8;
  s.first_spectator = first_spec;
  bool host = tb->is_host && tb->is_host(u);
  s.host_row = -1;
  int n = tb->member_count ? tb->member_count(u) : 0;
  // The limit of 64 bounds the loop whatever count the service reports.
  for (int i = 0; i < n && i < 64; i++) {
    NetplayMember mb;
    memset(&mb, 0, sizeof(mb));
    if (!tb->get_member || !tb->get_member(u, i, &mb)) continue;
    mb.name[63] = mb.account_id[39] = mb.country[3] = 0;
    np_clean_text(mb.name);
    int code;
    if (mb.spectator) {
      // A seat counts once: the first member on it keeps it.
      long long k = (long long)mb.seat - first_spec;
      // With first_spec 8, seat 9 gives k = 1 and so row code 101. The difference is taken in long
      // long, because the seat is the service's number and the subtraction could overflow an int.
      if (k < 0 || k >= kNetplaySpectatorSeats || s.watching[k]) continue;
      s.spectators[k] = mb, s.watching[k] = true;
      code = kSpectatorRow + (int)k;
    } else {
      // Only below the lobby's seat count.
      if (mb.seat < 0 || mb.seat >= s.seats || s.taken[mb.seat]) continue;
      s.players[mb.seat] = mb;
      s.taken[mb.seat] = true;
      s.seated++;
      code = mb.seat;
      if (mb.missing_mods) {
        // missing is tested before it is raised, so the separator goes in front of each name but
        // the first. The length passed is the room left without the terminator, so a long list is
        // cut. Only seated players are counted here, not spectators.
        if (s.missing++) strncat(s.missing_names, ", ", sizeof(s.missing_names) - strlen(s.missing_names) - 1);
        strncat(s.missing_names, mb.name, sizeof(s.missing_names) - strlen(s.missing_names) - 1);
      }
    }
    // The host knows its own row wherever it sits; a guest takes the first
    // seat's player, as the member records carry no host mark.
    if (host && s.host_row < 0 && np_member_is_you(m, mb)) s.host_row = code;
  }
  if (!host && s.taken[0]) s.host_row = 0;
  if (s.seats > 3) {
    // Both flags stay false for up to three seats. A forced multitap counts as on, so multitap
    // alone tells how the checkbox is drawn, and multitap_forced tells whether it is locked.
    s.multitap_forced = tb->multitap_forced && tb->multitap_forced(u);
    s.multitap = s.multitap_forced || (tb->multitap_mode && tb->multitap_mode(u) == 1);
  }
  return s;
}

const char *row_prefix(int code) { return code >= kSpectatorRow ? "S" : "P"; }
int row_number(int code) { return (code >= kSpectatorRow ? code - kSpectatorRow : code) + 1; }
// Gives null for an empty row and for a code outside both tables, so a code taken from a drag can
// be passed without a test. The pointer leads into the snapshot and is valid no longer than that.
const NetplayMember *row_member(const Snapshot &snap, int code) {
  if (code >= kSpectatorRow && code < kSpectatorRow + kNetplaySpectatorSeats)
    return snap.watching[code - kSpectatorRow] ? &snap.spectators[code - kSpectatorRow] : nullptr;
  if (code >= 0 && code < 8) return snap.taken[code] ? &snap.players[code] : nullptr;
  return nullptr;
}
// Turns a row code into the service's seat number: with first_spectator 8, row 102 is seat 10.
// Player rows and seats have the same number.
int row_seat(const Snapshot &snap, int code) {
  return code >= kSpectatorRow ? snap.first_spectator + code - kSpectatorRow : code;
}

// What a seat row's drag carries: the row and who sat in it.
struct SeatDrag {
  // Holds plain arrays because ImGui copies the payload byte by byte; a std::string in here would
  // not survive that.
  int code;
  char account_id[40];
  char name[64];
};

}  // namespace

int np_seat_move(LauncherModel *m, int from, int to, const char *account_id, const char *name) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  // from and to are row codes, not service seats. Dropping a row on itself ends here without a
  // message. A return of 0 means the service took the request; the new seating shows up with a
  // later snapshot.
  if (!tb || from == to) return -1;
  uint64_t u = tb->user_data;
  Snapshot snap = np_lobby_snapshot(m, tb);
  bool to_valid = (to >= 0 && to < snap.seats) || (to >= kSpectatorRow && to < kSpectatorRow + kNetplaySpectatorSeats);
  const NetplayMember *src = row_member(snap, from);
  // A drag lasts many frames, in which the seat can change hands. The snapshot is new while the
  // payload is old, so they are compared: by account if the dragged member had one, else by name
  // with a member that has none either. With both pointers null the test is left out.
  if (account_id || name) {
    // The row must still hold the member that was dragged.
    bool same = src && (account_id && *account_id ? !strcmp(src->account_id, account_id)
                                                  : !src->account_id[0] && name && !strcmp(src->name, name));
    if (!same) {
      char who[64];
      copy(who, name && *name ? name : "?");
      np_clean_text(who);
      np_set_status(m, "%s is no longer in %s%d.", who, row_prefix(from), row_number(from));
      return -1;
    }
  }
  if (!src || !to_valid) return -1;
  const NetplayMember *dst = row_member(snap, to);
  bool host = tb->is_host && tb->is_host(u);
  bool you = np_member_is_you(m, *src);
  if (!host && !you) return -1;  // a guest moves only themself
  const char *pre = row_prefix(to);
  int num = row_number(to);
  // Kind 1 is the linked lobby, where the host has to keep a player seat. draw_watch_switch hides
  // its button in the same case, so the drag is the path that needs the message.
  if (host && you && to >= kSpectatorRow && tb->lobby_kind && tb->lobby_kind(u) == 1) {
    np_set_status(m, "This room cannot run the match with the host in the spectator table.");
    return -1;
  }
  // Only a guest asks for a swap. The host's move onto a taken seat goes on to seat_action below.
  if (!host && dst) {
    // A taken seat: ask its player to swap.
    if (!tb->request_seat_swap) {
      np_set_status(m, "%s%d is taken.", pre, num);
      return -1;
    }
    // The wanted seat goes first and the present one second, both turned into service numbers by
    // row_seat.
    if (!tb->request_seat_swap(u, row_seat(snap, to), row_seat(snap, from))) {
      np_set_status(m, "Could not ask %s to swap seats.", dst->name[0] ? dst->name : "?");
      return -1;
    }
    m->np.netplay_status[0] = 0;
    return 0;
  }
  if (!tb->seat_action || !tb->seat_action(u, row_seat(snap, to), row_seat(snap, from))) {
    if (you) np_set_status(m, "Could not move to %s%d (seat refused by the host).", pre, num);
    else np_set_status(m, "Could not move %s to %s%d.", src->name[0] ? src->name : "?", pre, num);
    return -1;
  }
  // The status is emptied on success, so a refusal from an earlier try does not stay beside a move
  // that worked.
  m->np.netplay_status[0] = 0;
  return 0;
}

namespace {
// The host's mod plan: each mod with whether it is here, and a download
// for the ones that are not (the service fetches them).
void draw_lobby_mod_plan(LauncherModel *m, const LauncherTheme &t, const ZoveveLauncherCNetplayCallbacks *tb) {
  heading("Lobby Mods", t);
  uint64_t u = tb->user_data;
  // The count is 0 unless get_lobby_mod exists as well, so the loop can call it without another
  // test.
  int n = tb->lobby_mod_count && tb->get_lobby_mod ? tb->lobby_mod_count(u) : 0;
  if (n > 64) n = 64;
  if (n <= 0) {
    ImGui::TextColored(vec(t.text_muted), "%s", T("No mods: a vanilla match."));
    return;
  }
  for (int i = 0; i < n; i++) {
    NetplayLobbyMod mod;
    memset(&mod, 0, sizeof(mod));
    if (!tb->get_lobby_mod(u, i, &mod)) continue;
    mod.id[63] = mod.name[95] = mod.version[31] = 0;
    np_clean_text(mod.version);
    ImGui::PushID(i);
    char shown[256];
    emoji_display(mod.name[0] ? mod.name : mod.id, shown, sizeof(shown));
    if (mod.version[0]) ImGui::Text("%s %s", shown, mod.version);
    else ImGui::TextUnformatted(shown);
    // 1 means installed and 0 means it is not here; -1 stands for unknown, also when the callback
    // is absent. A progress of 0 or more is looked at before the 0 case, so the bar takes the
    // place of the download button while a download runs.
    int have = tb->lobby_mod_available ? tb->lobby_mod_available(u, i) : -1;
    int progress = tb->lobby_mod_progress ? tb->lobby_mod_progress(u, i) : -1;
    if (have == 1) {
      ImGui::TextColored(vec(t.ok), "%s", T("Installed"));
    } else if (progress >= 0) {
      ImGui::ProgressBar((progress > 100 ? 100 : progress) / 100.0f, ImVec2(-1, 0));
    } else if (have == 0) {
      ImGui::TextColored(vec(t.warn), "%s", T("Missing"));
      if (tb->start_lobby_mod_download) {
        ImGui::SameLine();
        if (ImGui::SmallButton(T("Download")) && !tb->start_lobby_mod_download(u, i))
          np_set_status(m, "Could not start the download of %s.", shown);
      }
    } else {
      ImGui::TextColored(vec(t.text_muted), "%s", T("Unknown"));
    }
    ImGui::PopID();
  }
}

void draw_seat_swap_prompts(const LauncherTheme &t, const ZoveveLauncherCNetplayCallbacks *tb, const Snapshot &snap) {
  NetplaySeatSwap sw;
  memset(&sw, 0, sizeof(sw));
  // State 1 asks this player, 2 reports a refusal, 3 waits for the other side and 4 is a pause
  // with a countdown. A failed call counts as 0, which shows nothing.
  if (!tb->seat_swap_state || !tb->seat_swap_state(tb->user_data, &sw)) sw.state = 0;
  sw.name[63] = 0;
  uint64_t u = tb->user_data;
  SwapAnswered &done = s_swap_answered;
  // An answer is remembered by state, seat and name. As soon as one of them differs, the service
  // is reporting something new and a prompt may open again. The name was closed with a 0 above,
  // which the comparison needs.
  if (done.set && (done.state != sw.state || done.seat != sw.seat || strcmp(done.name, sw.name))) done.set = false;
  auto answered = [&] {
    done.set = true;
    done.state = sw.state, done.seat = sw.seat;
    copy(done.name, sw.name);
  };
  // A prompt is a modal only when this player can answer it.
  uint8_t asked = sw.state == 1 && tb->answer_seat_swap && !done.set;
  // asked and declined are worked out anew on each frame, as the service owns the state. Setting
  // one to 0 in its dialog closes the popup in this pass, and answered() keeps it closed in the
  // next ones until the service moves on.
  uint8_t declined = sw.state == 2 && tb->ack_seat_swap_result && !done.set;
  char who[160];
  emoji_display(sw.name[0] ? sw.name : "?", who, sizeof(who));
  // The other player's seat, numbered as the member records number it; a
  // seat outside the lobby is not named.
  long long index = sw.watching ? (long long)sw.seat - snap.first_spectator : sw.seat;
  // With first_spectator 8, a watcher on seat 9 has index 1 and is called S2; a player on seat 2
  // is called P3. For an index outside the tables the dialog still asks but names no seat.
  bool seat_known = index >= 0 && index < (sw.watching ? kNetplaySpectatorSeats : snap.seats);
  modal("Swap seats?", asked, [&] {
    ImGui::Text("%s wants to swap seats with you.", who);
    if (seat_known && sw.watching)
      ImGui::Text("They are watching from S%d; you would move there and they would take your seat.", (int)index + 1);
    else if (seat_known)
      ImGui::Text("They are in P%d; you would move there.", (int)index + 1);
    // -1 stands for no button pressed in this frame. 0 could not, since it is the answer that
    // keeps the seat.
    int answer = -1;
    if (ImGui::Button(T("Swap"), ImVec2(120, 0))) answer = 1;
    ImGui::SameLine();
    if (ImGui::Button(T("Keep my seat"), ImVec2(140, 0))) answer = 0;
    if (answer >= 0) {
      tb->answer_seat_swap(u, answer);
      answered();
      asked = 0;
    }
  });
  modal("Seat swap", declined, [&] {
    ImGui::TextUnformatted(T("That player kept their seat."));
    if (ImGui::Button(T("OK"), ImVec2(120, 0))) {
      tb->ack_seat_swap_result(u);
      answered();
      declined = 0;
    }
  });
  // Without a callback to confirm the refusal, a dialog could not be dismissed for good, so the
  // news is a plain line for as long as the state lasts.
  if (sw.state == 2 && !tb->ack_seat_swap_result)
    ImGui::TextColored(vec(t.text_muted), "%s", T("That player kept their seat."));
  else if (sw.state == 3)
    ImGui::TextColored(vec(t.text_muted), "%s", T("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
  else if (sw.state == 4 && sw.seconds > 0)
    ImGui::TextColored(vec(t.text_muted), "Declining seat requests for another %d s.", sw.seconds);
}

void np_copyable_readonly_input(const char *label, const char *text, const LauncherTheme &t) {
  // A read-only input field is used because its text can be selected and copied, which plain text
  // does not offer. Nothing is written back, so a local buffer will do; text beyond 127 bytes is
  // cut.
  char buf[128];
  snprintf(buf, sizeof(buf), "%s", text);
  ImVec4 bg = vec(t.surface);
  bg.x *= 0.65f, bg.y *= 0.65f, bg.z *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText(label, buf, sizeof(buf), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor();
}

const char kHostWatchingTip[] = "Runs the match in sync. Its controllers do not reach the game.";

void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &t, const ZoveveLauncherCNetplayCallbacks *tb, int code,
                         const NetplayMember *mb, bool host_view, bool host_row) {
  bool spectator_row = code >= kSpectatorRow;
  int index = spectator_row ? code - kSpectatorRow : code;
  ImGui::TableNextRow(0, 28);
  // The row code differs between all rows of both tables, so the fixed labels below, such as the
  // kick button's, stay distinct from row to row.
  ImGui::PushID(code);
  ImGui::TableSetColumnIndex(0);
  ImGui::Text(spectator_row ? "S%d" : "P%d", index + 1);
  ImGui::TableSetColumnIndex(1);
  // The name is the drag handle; every row is a drop target.
  char shown[160] = "", name[192];
  if (mb) {
    emoji_display(mb->name[0] ? mb->name : "?", shown, sizeof(shown));
    // ImGui shows a label up to the two hash signs but takes the whole of it as the id, so the
    // suffix keeps the handle usable even when the name is blank.
    snprintf(name, sizeof(name), "%s##member_drag_handle", shown);
  } else {
    snprintf(name, sizeof(name), "%s##member_row_drop", T(spectator_row ? "Open seat" : "Open slot"));
  }
  if (!mb) ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text_muted));
  ImGui::Selectable(name, false);
  if (!mb) ImGui::PopStyleColor();
  // The host can drag each filled row, a guest only their own. np_seat_move tests the same again,
  // since the roles can change while a drag is under way.
  if (mb && (host_view || np_member_is_you(m, *mb)) && ImGui::BeginDragDropSource()) {
    SeatDrag drag;
    memset(&drag, 0, sizeof(drag));
    drag.code = code;
    copy(drag.account_id, mb->account_id);
    copy(drag.name, mb->name);
    ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &drag, sizeof(drag));
    ImGui::TextUnformatted(shown);
    ImGui::EndDragDropSource();
  }
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload *pl = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      // The size is compared before the bytes are copied into a local struct. The names are closed
      // with a 0 there, as they are read as strings next.
      if (pl->DataSize == (int)sizeof(SeatDrag)) {
        SeatDrag drag;
        memcpy(&drag, pl->Data, sizeof(drag));
        drag.account_id[39] = drag.name[63] = 0;
        np_seat_move(m, drag.code, code, drag.account_id, drag.name);
      }
    }
    ImGui::EndDragDropTarget();
  }
  if (mb) np_player_menu(m, t, mb->account_id, mb->name);
  ImGui::TableSetColumnIndex(2);
  if (mb) {
    // The order decides: the host is called host even when watching, and a spectator is called
    // watching whatever the ready flag says.
    const char *status = host_row ? "Host" : spectator_row ? "Watching" : mb->ready ? "Connected" : "Waiting";
    // Remembered so that an invisible button of the same size can be laid over the status text,
    // which then carries the tooltip.
    ImVec2 at = ImGui::GetCursorPos();
    ImGui::TextColored(vec(mb->ready || spectator_row ? t.ok : t.text_muted), "%s", T(status));
    if (host_row && spectator_row) {
      // The watching host's row says what the host does there.
      ImGui::SetCursorPos(at);
      ImGui::InvisibleButton("##host_status", ImGui::CalcTextSize(T(status)));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(kHostWatchingTip));
    }
  }
  ImGui::TableSetColumnIndex(3);
  if (mb && mb->latency_ms >= 0) ImGui::Text("%d ms", mb->latency_ms);
  ImGui::TableSetColumnIndex(4);
  if (mb && !host_row) {
    ImGui::BeginDisabled(!host_view || !tb->kick);
    // The service wants its own seat number: a spectator's comes from the member record, while a
    // player's row index is already the seat.
    int seat = spectator_row ? mb->seat : index;
    if (ImGui::SmallButton("X##kick") && tb->kick) tb->kick(tb->user_data, seat);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T(!host_view ? "Only the host can kick" : tb->kick ? "Kick player" : "Kick unavailable"));
  } else if (mb) {
    ImGui::TextDisabled("-");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Cannot kick the host"));
  }
  ImGui::PopID();
}

// This player's own switch between playing and watching.
void draw_watch_switch(LauncherModel *m, const ZoveveLauncherCNetplayCallbacks *tb, const Snapshot &snap, bool host,
                       bool linked) {
  if (!tb->set_watching) return;
  bool seated = false, watching = false;
  int watchers = 0;
  // taken is tested first, as an empty entry holds zeros and no player.
  for (int i = 0; i < snap.seats; i++) seated |= snap.taken[i] && np_member_is_you(m, snap.players[i]);
  for (int k = 0; k < kNetplaySpectatorSeats; k++) {
    watchers += snap.watching[k];
    watching |= snap.watching[k] && np_member_is_you(m, snap.spectators[k]);
  }
  uint64_t u = tb->user_data;
  // The switch is offered only where there is room on the other side: a seated player needs a free
  // spectator place and a watcher a free player seat. A host in a linked lobby gets no watch
  // button, in line with the refusal in np_seat_move.
  if (seated && watchers < kNetplaySpectatorSeats && !(host && linked)) {
    if (ImGui::Button(T("Watch this match"))) tb->set_watching(u, 1, -1);
  } else if (watching && snap.seated < snap.seats) {
    if (ImGui::Button(T("Take a player seat"))) tb->set_watching(u, 0, -1);
  }
}

// The room's address, match settings and mod plan: the lobby's side panel
// and the footer's room dialog.
void draw_room_panel(LauncherModel *m, const LauncherTheme &t, const ZoveveLauncherCNetplayCallbacks *tb, bool host) {
  uint64_t u = tb->user_data;
  heading("ROOM", t);
  // The lobby this launcher hosted or joined by address, else the one the
  // service names for a lobby joined from the list.
  char joined[96] = "";
  copy(joined, m->np.lobby_address);
  if (!joined[0] && tb->lobby_address) {
    char buf[64] = "";
    if (tb->lobby_address(u, buf, sizeof(buf))) {
      buf[63] = 0;
      // An address with control bytes in it is dropped, and the panel then shows "Unavailable".
      if (!has_control(buf)) copy(joined, buf);
    }
  }
  char lan[96], port[16] = "";
  copy(lan, joined[0] ? joined : "Unavailable");
  // The last colon parts host and port, so an address that contains colons itself stays whole. The
  // port is copied out before the colon is overwritten. With no address known, the text is left
  // alone and the port stays empty.
  char *colon = strrchr(lan, ':');
  if (colon && joined[0]) {
    copy(port, colon + 1);
    *colon = 0;
  }
  ImGui::TextUnformatted(T("LAN IP Address"));
  np_copyable_readonly_input("##lan_ip", lan, t);
  ImGui::TextUnformatted(T("Port"));
  np_copyable_readonly_input("##lan_port", port, t);
  char pub[96];
  np_public_address(joined, pub, sizeof(pub));
  ImGui::TextUnformatted(T("Public IP Address"));
  ImGui::SameLine();
  ImGui::TextColored(vec(t.text_muted), "(?)");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
    ImGui::SetTooltip("%s", kPortForwardHelp);
  np_copyable_readonly_input("##public_ip", pub, t);
  ImGui::TextUnformatted(T("Lobby Server"));
  np_copyable_readonly_input("##lobby_server", m->np.lobby_url, t);
  ImGui::Spacing();
  heading("MATCH SETTINGS", t);
  const char *by_host = host ? "" : " (set by the host)";
  int delay = tb->input_delay ? tb->input_delay(u) : 0;
  ImGui::Text("%s%s", T("Manual Input Delay"), by_host);
  // This disabled block reaches to the end of the match settings, so a guest sees the values the
  // host chose but cannot change them.
  ImGui::BeginDisabled(!host);
  ImGui::SetNextItemWidth(-1);
  // The value is read from the service on each frame and sent only when the slider moved. If the
  // service does not take it, the slider shows the old value again on the next frame.
  if (ImGui::SliderInt("##delay", &delay, 0, 20, "%d (frames)") && tb->set_input_delay) tb->set_input_delay(u, delay);
  int pred = tb->input_prediction ? tb->input_prediction(u) : 0;
  ImGui::Text("%s%s", T("Manual Input Prediction"), by_host);
  ImGui::SetNextItemWidth(-1);
  if (ImGui::SliderInt("##prediction", &pred, 0, 16, "%d") && tb->set_input_prediction)
    tb->set_input_prediction(u, pred);
  if (tb->multitap_analog) {
    bool analog = tb->multitap_analog(u) != 0;
    ImGui::Text("%s%s", T("Multitap analog (hack)"), by_host);
    if (ImGui::Checkbox("##multitap_analog", &analog) && tb->set_multitap_analog)
      tb->set_multitap_analog(u, analog ? 1 : 0);
  }
  Snapshot snap = np_lobby_snapshot(m, tb);
  if (snap.seats > 3 && (tb->multitap_mode || tb->multitap_forced)) {
    // More than three seats need the multitap; the service may keep it on.
    bool on = snap.multitap;
    ImGui::Text("%s%s", T("Multitap"), by_host);
    // Adds to the outer block: the box can be used only by the host, with a setter present and the
    // multitap not forced.
    ImGui::BeginDisabled(snap.multitap_forced || !tb->set_multitap_mode);
    if (ImGui::Checkbox("##multitap", &on) && tb->set_multitap_mode) tb->set_multitap_mode(u, on ? 1 : 0);
    ImGui::EndDisabled();
    if (snap.multitap_forced && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T("The lobby server keeps the multitap on for this lobby."));
  }
  if (tb->p2_memory_card_allowed) {
    bool card = tb->p2_memory_card_allowed(u) != 0;
    ImGui::Text("%s%s", T("Player 2 memory card"), by_host);
    if (ImGui::Checkbox("##p2_card", &card) && tb->set_p2_memory_card_allowed)
      tb->set_p2_memory_card_allowed(u, card ? 1 : 0);
  }
  ImGui::EndDisabled();
  ImGui::Spacing();
  draw_lobby_mod_plan(m, t, tb);
}
}  // namespace

void draw_lobby(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  uint64_t u = tb->user_data;
  if (tb->poll) tb->poll(u);
  np_ingest_last_error(m);
  if (tb->launch_pending && tb->launch_pending(u)) {
    np_try_launch(m);
    // An outcome means the launch was taken, so nothing of the room is drawn any more. If it is
    // still unset, the page goes on and the start is free to be tried again.
    if (m->outcome) return;
    m->np.start_requested = 0;  // the answer came, and its refusal is the status
  }
  // The service decides whether there still is a room. Once it says no, the dialogs and the start
  // flag are dropped first and the browser is shown from the next frame on.
  if (!(tb->in_lobby && tb->in_lobby(u))) {
    np_forget_room(m);
    launcher_model_set_view(m, 3);
    return;
  }
  bool host = tb->is_host && tb->is_host(u);
  // One snapshot serves the count, the tables, the watch switch and the swap prompts, so they
  // agree within the frame. The side panel takes its own.
  Snapshot snap = np_lobby_snapshot(m, tb);
  float side_w = 300;
  if (ImGui::BeginChild("##room_main", ImVec2(ImGui::GetContentRegionAvail().x - side_w - 20, 0))) {
    heading("PLAYERS", t);
    ImGui::SameLine();
    ImGui::Text("  %d / %d seated", snap.seated, snap.seats);
    bool spectators = tb->spectators_supported && tb->spectators_supported(u) && tb->spectators_allowed &&
                      tb->spectators_allowed(u);
    ImGui::TextColored(vec(t.text_muted), "%s",
                       T(spectators ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                                    : "Drag a row to move a player to another seat."));
    status_line(m, t);
    if (snap.missing) ImGui::TextColored(vec(t.warn), "Missing mods: %s", snap.missing_names);
    bool linked = tb->lobby_kind && tb->lobby_kind(u) == 1;
    // Draws the rows first to first + count - 1, where codes from 0 are players and codes from
    // kSpectatorRow are spectators. Each table gets an id of its own, since the linked lobby draws
    // two of them beside the spectators.
    auto seat_table = [&](const char *id, int first, int count, const char *caption) {
      if (caption) ImGui::TextColored(vec(t.accent_text), "%s", T(caption));
      if (!ImGui::BeginTable(id, 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
      ImGui::TableSetupColumn(T("Slot"), ImGuiTableColumnFlags_WidthFixed, 44);
      ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(T("Status"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
      ImGui::TableSetupColumn(T("Kick"), ImGuiTableColumnFlags_WidthFixed, 40);
      ImGui::TableHeadersRow();
      for (int code = first; code < first + count; code++) {
        draw_lobby_seat_row(m, t, tb, code, row_member(snap, code), host, code == snap.host_row);
      }
      ImGui::EndTable();
    };
    if (linked) {
      // Two linked consoles of two players each.
      ImGui::TextUnformatted(T("PSX-Link lobby"));
      ImGui::SameLine(0, 0);
      ImGui::TextColored(vec(t.text_muted), "%s", T(" \xE2\x80\x94 two linked consoles, 2 players each"));
      seat_table("##move", 0, 2, "Console A \xE2\x80\x94 Players 1 & 2");
      // Console B gets the seats beyond the first two, and two at most: 3 seats give one row, 4 or
      // more give two, and 2 give none.
      seat_table("##move_b", 2, snap.seats > 2 ? (snap.seats < 4 ? snap.seats - 2 : 2) : 0,
                 "Console B \xE2\x80\x94 Players 3 & 4");
      if (!row_member(snap, 2) && !row_member(snap, 3))
        ImGui::TextColored(vec(t.text_muted), "%s",
                           T("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
    } else {
      seat_table("##move", 0, snap.seats, nullptr);
    }
    if (spectators) {
      ImGui::Spacing();
      int cap = kNetplaySpectatorSeats;
      int present = tb->spectator_count ? tb->spectator_count(u) : 0;
      present = present < 0 ? 0 : present > cap ? cap : present;
      ImGui::TextColored(vec(t.accent_text), "%s  %d / %d", T("Spectators"), present, cap);
      seat_table("##spectators", kSpectatorRow, cap, nullptr);
      draw_watch_switch(m, tb, snap, host, linked);
    }
    draw_seat_swap_prompts(t, tb, snap);
    bool chat = tb->chat_send && tb->chat_line_count && tb->chat_get_line;
    if (chat) {
      // The room and the browser share one input buffer and one sequence number, as both read the
      // same chat of the table. A half-typed message is therefore still there after changing
      // between them.
      draw_chat_panel(m, t, server_chat(tb), "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                      "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", m->np.chat_edit,
                      sizeof(m->np.chat_edit), &m->np.chat_last_sequence);
    } else {
      heading("CHAT", t);
      ImGui::TextColored(vec(t.text_muted), "%s", T("This build does not have lobby chat."));
    }
  }
  // A child window has to be ended even when BeginChild returned false. Tables and popups differ:
  // they are ended only if they were begun with true.
  ImGui::EndChild();
  ImGui::SameLine(0, 20);
  if (ImGui::BeginChild("##room_side", ImVec2(side_w, 0), ImGuiChildFlags_Borders)) draw_room_panel(m, t, tb, host);
  ImGui::EndChild();
}

// The host's PLAY: the delays from the highest member latency, then start.
int np_start_match(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return -1;
  uint64_t u = tb->user_data;
  int rollback_off = tb->disable_rollback ? tb->disable_rollback(u) : 0;
  if (tb->set_disable_rollback) tb->set_disable_rollback(u, rollback_off);
  // The slowest member sets the delay for everybody: 20, 85 and 40 ms give 85. An unknown latency
  // below 0 does not count, as the search starts at 0.
  int worst = 0;
  int n = tb->member_count ? tb->member_count(u) : 0;
  for (int i = 0; i < n; i++) {
    NetplayMember mb;
    memset(&mb, 0, sizeof(mb));
    if (tb->get_member && tb->get_member(u, i, &mb) && mb.latency_ms > worst) worst = mb.latency_ms;
  }
  bool manual_delay = tb->manual_input_delay && tb->manual_input_delay(u);
  // The prediction is worked out from the delay, so with a manual delay neither is touched. With
  // an automatic delay, the prediction is still left alone if rollback is off or the prediction is
  // manual.
  if (!manual_delay) {
    int d = np_delay_for_latency(worst, !rollback_off);
    if (tb->set_input_delay) tb->set_input_delay(u, d);
    bool manual_pred = tb->manual_input_prediction && tb->manual_input_prediction(u);
    if (!rollback_off && !manual_pred && tb->set_input_prediction) tb->set_input_prediction(u, np_prediction_for_delay(d));
  }
  if (tb->set_ready) tb->set_ready(u, 0);
  return tb->start_match ? tb->start_match(u, &m->settings) : -1;
}

// Returns the reason why the match cannot start, or null when it can. The footer uses it to
// disable PLAY and np_lobby_play uses it to refuse, so both follow one rule. Only seated players
// count: one player and three spectators still wait.
const char *np_lobby_play_blocker(int seated, int missing) {
  if (seated < 2) return "Waiting for another player to join";
  if (missing > 0) return "Waiting for every player to install this lobby's mods";
  return nullptr;
}

// The players seated in the room, by seat and name: a start in flight is
// for this room only.
static uint32_t np_room_hash(const Snapshot &snap) {
  // Xors in each byte and multiplies; unsigned arithmetic wraps, so overflow is well defined. The
  // seat index is mixed in too, so two players changing places give another value even though the
  // names are the same.
  uint32_t h = 2166136261u;
  auto mix = [&h](const void *data, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const uint8_t *>(data)[i]) * 16777619u;
  };
  for (int i = 0; i < snap.seats && i < 8; i++) {
    if (!snap.taken[i]) continue;
    const NetplayMember &mb = snap.players[i];
    mix(&i, sizeof(i));
    // strnlen stops at the end of the field, and only the bytes in use are mixed in, so leftovers
    // behind a terminator do not change the hash.
    mix(mb.name, strnlen(mb.name, sizeof(mb.name)));
    mix(mb.account_id, strnlen(mb.account_id, sizeof(mb.account_id)));
  }
  return h;
}

int np_lobby_play(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return -1;
  uint64_t u = tb->user_data;
  Snapshot snap = np_lobby_snapshot(m, tb);
  // Repeats the button's test with a new snapshot, as somebody can have left since the button was
  // drawn.
  if (np_lobby_play_blocker(snap.seated, snap.missing)) return -1;
  bool host = tb->is_host && tb->is_host(u);
  if (!host) return -1;
  if (m->np.start_requested) return -1;  // the first start is still in flight
  // 0 is success. If the launch is pending already, it is tried right here. Otherwise the service
  // still has to answer: start_requested then blocks a second press, and start_room records the
  // seating it was made for, which the footer compares on each frame.
  if (!np_start_match(m)) {
    if (tb->launch_pending && tb->launch_pending(u)) {
      // Taken here; a launch this machine cannot run keeps its reason as
      // the status.
      np_try_launch(m);
      return 0;
    }
    m->np.start_requested = 1;
    m->np.start_room = np_room_hash(snap);
    np_set_status(m, "%s", T("Starting match\xE2\x80\xA6"));
    return 0;
  }
  np_set_status(m, "%s", T("Could not start lobby (need at least two players, or server rejected start)."));
  return -1;
}

void np_forget_room(LauncherModel *m) {
  // Clears this launcher's side only and tells the service nothing. np_leave_lobby does that
  // itself, and draw_lobby calls this when the service has already ended the room.
  m->np.room_modal_open = m->np.lobby_mods_modal_open = 0;
  m->np.start_requested = 0;
}

void np_leave_lobby(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  // Dropped so the next room does not begin with this one's seat count while its service still
  // answers 0 or 1.
  s_remembered_seats = 0;
  np_forget_room(m);
  m->np.password_modal_open = m->np.player_menu_open = m->np.report_open = 0;
  m->np.lan_lobby = 0;
  m->np.lobby_address[0] = 0;
  m->np.lobby_capacity = 2;
  if (tb->leave_lobby) tb->leave_lobby(tb->user_data);
  launcher_model_set_view(m, 3);
}

namespace {
// The room's dialogs live only while this launcher shows a room it is in.
bool np_room_shown(const LauncherModel *m, const ZoveveLauncherCNetplayCallbacks *tb) {
  return m->view == 7 && tb->in_lobby && tb->in_lobby(tb->user_data);
}
}  // namespace

void draw_netplay_room_modal(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  // The function goes on after clearing the flag: an open popup has to be entered once more, as
  // CloseCurrentPopup works only from inside it.
  if (!np_room_shown(m, tb)) m->np.room_modal_open = 0;
  bool host = tb->is_host && tb->is_host(tb->user_data);
  const char *title = host ? "Settings##np_room" : "Room Info##np_room";
  if (m->np.room_modal_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSize(ImVec2(380, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    m->np.room_modal_open = 0;
    return;
  }
  draw_room_panel(m, t, tb, host);
  ImGui::Spacing();
  // Two ways out end here, the button and a flag cleared above because the room is no longer
  // shown.
  if (ImGui::Button(T("Close"), ImVec2(100, 32)) || !m->np.room_modal_open) {
    m->np.room_modal_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_netplay_lobby_mods_modal(LauncherModel *m, const LauncherTheme &t) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  if (!tb) return;
  // Same rule as for the room dialog: the popup is still entered below, so that it can be closed
  // from inside.
  if (!np_room_shown(m, tb)) m->np.lobby_mods_modal_open = 0;
  const char *title = "Lobby Mods##np_lobby_mods";
  if (m->np.lobby_mods_modal_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    m->np.lobby_mods_modal_open = 0;
    return;
  }
  bool host = tb->is_host && tb->is_host(tb->user_data);
  const ModLauncherProvider *p = m->mods;
  if (host && p && p->package_count && p->package_get) {
    // The host's own packages. The service keeps the lobby's plan, shown
    // below; these switches do not send it anything.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
    ImGui::TextColored(vec(t.text_muted), "%s",
                       T("These switches turn mods on or off on this machine only. The lobby's plan below is "
                         "what the service asks of every player."));
    ImGui::PopTextWrapPos();
    int n = p->package_count(p->user);
    for (int i = 0; i < n; i++) {
      ZoveveLauncherCModPackage pkg;
      memset(&pkg, 0, sizeof(pkg));
      if (!p->package_get(p->user, i, &pkg)) continue;
      pkg.name[sizeof(pkg.name) - 1] = pkg.id[sizeof(pkg.id) - 1] = 0;
      bool on = pkg.enabled != 0;
      ImGui::PushID(i);
      // on is a local copy that carries the wanted state to the provider. The package is read
      // again on the next frame, so the box shows what the provider really holds.
      if (ImGui::Checkbox(pkg.name, &on) && p->enable) p->enable(p->user, pkg.id, on ? 1 : 0);
      ImGui::PopID();
    }
    if (!n) ImGui::TextColored(vec(t.text_muted), "%s", T("No mods are installed."));
  }
  draw_lobby_mod_plan(m, t, tb);
  ImGui::Spacing();
  if (ImGui::Button(T("Close"), ImVec2(100, 32)) || !m->np.lobby_mods_modal_open) {
    m->np.lobby_mods_modal_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

namespace {
// The browser footer's full row needs this much width.
constexpr float kFooterWideWidth = 708;
const char *const kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

void footer_refresh(LauncherModel *m) {
  // Marks the list as not requested and drops the selection, as the same index can be another
  // lobby in the new list.
  m->np.lobbies_requested = 0;
  m->np.selected_lobby = -1;
  np_connect_and_list(m);
}

void footer_join_direct(LauncherModel *m) {
  // An old failure is cleared before the dialog opens, so it does not look like the answer to a
  // join not yet tried.
  s_direct_status[0] = 0;
  m->np.direct_modal_open = 1;
}

// The narrow footer: one "Actions" button whose menu holds the row's
// actions.
void draw_footer_menu(LauncherModel *m) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (ImGui::Button(T("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
  // Above the button where the menu fits there, else below it.
  float menu_h = 168 + 2 * ImGui::GetStyle().WindowPadding.y;
  // The menu is 168 px high plus its padding, so with 8 px at top and bottom it needs 184 above
  // the button. The pivot (0, 1) then sets the menu's lower left corner on the button's upper left
  // one.
  if (at.y >= menu_h + ImGui::GetMainViewport()->Pos.y)
    ImGui::SetNextWindowPos(at, ImGuiCond_Appearing, ImVec2(0, 1));
  else
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y + 46), ImGuiCond_Appearing);
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
  // Entries inside the scrolling child do not close the menu themselves.
  auto entry = [](const char *label, bool enabled = true) {
    bool chosen = ImGui::MenuItem(label, nullptr, false, enabled);
    if (chosen) ImGui::CloseCurrentPopup();
    return chosen;
  };
  if (entry(T("Host Lobby"))) np_host_open(m);
  if (entry(T("Network Settings"))) np_open_url_editor(m);
  if (entry(T("Refresh"))) footer_refresh(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(kRefreshTip));
  // The same choice as in the wide footer: a direct join in LAN mode, otherwise automatch.
  if (m->np.netplay_mode == 1) {
    if (entry(T("Join Direct"))) footer_join_direct(m);
  } else {
    NpAutomatchButton b = np_automatch_button(m);
    char label[112];
    // Holds 16 bytes back for the suffix appended below, which takes 14 characters and the
    // terminator.
    emoji_display(b.label, label, sizeof(label) - 16);
    // The label's clock changes every second; the entry's id stays.
    snprintf(label + strlen(label), 16, "##np_automatch");
    if (entry(label, b.enabled)) np_automatch_press(m);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(b.tooltip));
  }
  ImGui::EndChild();
  // Escape closes the menu also when a click gave the scrolling child the
  // focus (the navigation alone would only hand it back to the menu).
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A footer button's width: its full width, or in a narrow footer just
// what its label needs.
float lobby_button_width(const char *label, float full, bool narrow) {
  if (!narrow) return full;
  // Measures the label only up to its hash signs. A text of 60 px with 4 px of padding on each
  // side gives 60 + 8 + 16 = 84; the full width remains the upper limit.
  float w = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x + 16;
  return w < full ? w : full;
}

// The lobby room's footer: leave, the room dialog, the mods dialog, and
// the host's PLAY or the guest's wait. Where the full row does not fit,
// the buttons shrink to their labels and PLAY to the room left; the item
// on the right never starts before the buttons end, so nothing overlaps.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme &t, const ZoveveLauncherCNetplayCallbacks *tb, float right,
                       float y) {
  uint64_t u = tb->user_data;
  Snapshot snap = np_lobby_snapshot(m, tb);
  bool host = tb->is_host && tb->is_host(u);
  // A start in flight belongs to the seating it was asked for. When a player joins, leaves or
  // changes seat, the hash differs and PLAY is freed again.
  if (m->np.start_requested && np_room_hash(snap) != m->np.start_room) m->np.start_requested = 0;
  const char *leave_label = T("Leave Lobby");
  const char *room_label = T(host ? "Settings" : "Room Info");
  const char *mods_label = m->mods ? T(host ? "Mods" : "View Mods") : nullptr;
  const char *wait = T("Waiting for the host to start\xE2\x80\xA6");
  float left = ImGui::GetCursorPosX();
  float trail = host ? 210 : ImGui::CalcTextSize(wait).x;
  // Adds up the full row with its gaps: for a host with mods, 150 + 10 + 130 + 140 + 10 + 210 =
  // 650 px. The 140 is the mods button with the gap in front of it.
  bool narrow = right - left < 150 + 10 + 130 + (mods_label ? 140 : 0) + 10 + trail;
  ImGui::SetCursorPosY(y);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  bool leave = ImGui::Button(leave_label, ImVec2(lobby_button_width(leave_label, 150, narrow), 46));
  ImGui::PopStyleColor(4);
  if (leave) {
    // Returns right after leaving, since the snapshot and the rest of the footer belong to the
    // room just left.
    np_leave_lobby(m);
    return;
  }
  ImGui::SameLine(0, 10);
  if (ImGui::Button(room_label, ImVec2(lobby_button_width(room_label, 130, narrow), 46))) {
    m->np.room_modal_open = 1;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T(host ? "Room address, match settings, and the mod plan"
                                   : "Room address and the settings the host chose"));
  if (mods_label) {
    ImGui::SameLine(0, 10);
    if (ImGui::Button(mods_label, ImVec2(lobby_button_width(mods_label, 130, narrow), 46)))
      m->np.lobby_mods_modal_open = 1;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T(host ? "Pick the mods everyone in this lobby will run"
                                     : "See the mods the host has enabled for this lobby"));
  }
  // Where the buttons end, in the window's coordinates.
  float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + 10;
  if (!host) {
    // Right-aligned, in two lines when one does not fit beside the
    // buttons, and centred on them. A new line, not SameLine: the text sits
    // where it is put, without the buttons' text offset on top.
    float room = right - end;
    float w = trail < room ? trail : room;
    // Measured with the wrap width, so the height counts both lines: two lines of 17 px give 34,
    // and the text starts 6 px below the buttons' top.
    ImVec2 size = ImGui::CalcTextSize(wait, nullptr, false, w);
    ImGui::SetCursorPos(ImVec2(right - w, y + (46 - size.y) * 0.5f));
    ImGui::PushTextWrapPos(right);
    ImGui::TextColored(vec(t.text_muted), "%s", wait);
    ImGui::PopTextWrapPos();
    return;
  }
  // Null enables PLAY; any other value disables it and becomes its tooltip. A start in flight goes
  // before the other reasons.
  const char *why = m->np.start_requested ? T("Starting match\xE2\x80\xA6")
                                          : np_lobby_play_blocker(snap.seated, snap.missing);
  float play_w = 210;
  if (narrow) {
    float least = lobby_button_width("PLAY", 210, true);
    // PLAY takes the room that is left, within limits: 150 px give 150 and 400 give 210. With less
    // than its label needs, it keeps that least width.
    play_w = right - end < least ? least : right - end > 210 ? 210 : right - end;
  }
  ImGui::SameLine();
  ImGui::SetCursorPos(ImVec2(right - play_w < end ? end : right - play_w, y));
  if (neon_cta("##lobby_play", "PLAY", ImVec2(play_w, 46), !why, true)) np_lobby_play(m);
  if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(why));
}

void draw_footer(LauncherModel *m, const LauncherTheme &t, int view) {
  const ZoveveLauncherCNetplayCallbacks *tb = np_table(m);
  float right = ImGui::GetWindowContentRegionMax().x;
  float y = ImGui::GetCursorPosY();
  if (view == 3) {
    ImGui::SetCursorPosY(y);
    // Below this width the four buttons no longer fit one row: they become
    // the entries of the "Actions" menu, with the same rules.
    if (ImGui::GetContentRegionAvail().x < kFooterWideWidth) {
      draw_footer_menu(m);
      return;
    }
    if (neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false)) np_host_open(m);
    ImGui::SameLine(0, 10);
    if (ImGui::Button(T("Network Settings"), ImVec2(170, 46))) np_open_url_editor(m);
    ImGui::SameLine(0, 10);
    if (ImGui::Button(T("Refresh"), ImVec2(120, 46))) footer_refresh(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(kRefreshTip));
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - 190);
    if (m->np.netplay_mode == 1) {
      if (ImGui::Button(T("Join Direct"), ImVec2(190, 46))) footer_join_direct(m);
    } else {
      NpAutomatchButton b = np_automatch_button(m);
      char label[96];
      emoji_display(b.label, label, sizeof(label));
      // The position is taken before the button is submitted, because the waiting count is later
      // drawn relative to the button's corner.
      ImVec2 at = ImGui::GetCursorScreenPos();
      if (neon_cta("##np_automatch", label, ImVec2(190, 46), b.enabled, false)) np_automatch_press(m);
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(b.tooltip));
      if (b.waiting[0]) {
        // Below the button, outside the row: drawn, not laid out.
        ImVec2 size = ImGui::CalcTextSize(b.waiting);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (190 - size.x) * 0.5f, at.y + 46 + 2),
                                            ImGui::GetColorU32(vec(t.text_muted)), b.waiting);
      }
    }
  } else {
    draw_lobby_footer(m, t, tb, right, y);
  }
  (void)t;
}
}  // namespace

// The one entry for pages and footers. Below 100, view names a page; from 100 on it asks for the
// footer of view - 100, so 103 is the browser's footer and 107 the room's. A footer call returns
// before the dialogs, so they are not drawn twice in a frame.
void page_netplay_draw(LauncherModel *m, const LauncherTheme *tp, int view) {
  if (!np_active(m) || !tp) {
    // The footer row keeps its height, so the shell's cursor after it
    // stays inside what was drawn.
    if (view >= 100) ImGui::Dummy(ImVec2(1, 46));
    return;
  }
  const LauncherTheme &t = *tp;
  if (view >= 100) {
    draw_footer(m, t, view - 100);
    return;
  }
  switch (view) {
    case 8: draw_netplay_mode_page(m, t); break;
    case 3: draw_netplay(m, t); break;
    case 7: draw_lobby(m, t); break;
    case 9: draw_netplay_sign_in_page(m, t); break;
    default: break;
  }
  // The dialogs are drawn after the page whatever the view, as a popup stays open only while it is
  // submitted on each frame. A flag set by a footer button is picked up by the next page pass.
  // Those that need a room close themselves when it is not shown.
  draw_netplay_host_modal(m, t);
  draw_netplay_direct_modal(m, t);
  draw_netplay_password_modal(m, t);
  draw_netplay_player_modal(m, t);
  draw_netplay_automatch_modal(m, t);
  draw_netplay_report_modal(m, t);
  draw_netplay_url_modal(m, t);
  draw_netplay_moderation_modal(m, t);
  draw_netplay_room_modal(m, t);
  draw_netplay_lobby_mods_modal(m, t);
}
