// The launcher's netplay pages and their dialogs, and the page-level
// steps tests drive directly.
#pragma once
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;
struct NetplayMember;
struct ZoveveLauncherCNetplayCallbacks;

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &t);
// View 9: signing in before online play.
void draw_netplay_sign_in_page(LauncherModel *m, const LauncherTheme &t);
void draw_netplay(LauncherModel *m, const LauncherTheme &t);
void draw_lobby(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_direct_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_password_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &t);

// Joins the browser's selected row, as its "Join" button and a double
// click do.
void draw_netplay_url_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_moderation_modal(LauncherModel *m, const LauncherTheme &t);

// The lobby URL editor ("Network Settings"): open copies the service's
// address into the field; save takes only an acceptable https address
// (0), else keeps the dialog open with its message (-1).
void np_open_url_editor(LauncherModel *m);
int np_save_url_editor(LauncherModel *m);

// The browser footer's automatch button as the service's state makes it.
struct NpAutomatchButton {
  char label[64];     // "\u26A1 Automatch" or "\u26A1 Queued m:ss"
  char waiting[32];   // "%d waiting" while queued, else empty
  const char *tooltip;
  bool enabled, queued;
};
NpAutomatchButton np_automatch_button(const LauncherModel *m);
// Pressed: leave the queue while queued, open the Automatch dialog while an
// offer is up, else queue with an empty filter.
void np_automatch_press(LauncherModel *m);

// Drops the seat row `from` on the row `to` (player seats 0..7, spectator
// seats 100..103): the host moves anyone, a guest only themself, asking the
// seat's player to swap when it is taken. With the dragged member's account
// id or name, the row must still hold that member. 0 when the service took
// it; the refusals write their message to the status.
int np_seat_move(LauncherModel *m, int from, int to, const char *account_id = nullptr, const char *name = nullptr);

void np_join_selected(LauncherModel *m);
// The footer's Host action: opens the Host Lobby dialog (or the name
// dialog when there is no name yet).
void np_host_open(LauncherModel *m);
// The Host dialog offers the linked-console type: the profile links
// consoles and allows four players.
int np_host_offers_linked(const LauncherModel *m);
// "Create Lobby" is offered: a port of 1..65535, an address chosen, the
// disc check passed.
int np_host_can_create(const LauncherModel *m);
// The dialog's Create: 0 when the lobby was made (view 7 follows).
int np_host_create(LauncherModel *m, int requested_players);
const char *netplay_host_status(void);
// Join Direct's Join: 0 when joined.
int np_join_direct(LauncherModel *m);
const char *netplay_direct_status(void);
void np_save_player_name(LauncherModel *m);
// The match start: the delays from the highest member latency, the ready
// flag, then the service's start (its result: non-zero refused).
int np_start_match(LauncherModel *m);
// Why the lobby's PLAY is disabled (fewer than 2 seated, or someone missing
// the lobby's mods), or NULL when it is enabled.
const char *np_lobby_play_blocker(int seated, int missing);
// The host's PLAY in the lobby footer: 0 when the start was accepted (a
// pending launch is then taken, else the status says the match starts).
int np_lobby_play(LauncherModel *m);
// Every way out of the room: closes the room's dialogs and forgets a start
// still waiting for the service.
void np_forget_room(LauncherModel *m);
// "Leave Lobby": forgets the room, the joined lobby's address, kind and
// size and the seat count, leaves, and returns to the browser.
void np_leave_lobby(LauncherModel *m);
void draw_netplay_room_modal(LauncherModel *m, const LauncherTheme &t);
void draw_netplay_lobby_mods_modal(LauncherModel *m, const LauncherTheme &t);
void netplay_pages_reset_for_tests(void);
