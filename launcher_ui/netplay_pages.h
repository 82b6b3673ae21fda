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
void np_join_selected(LauncherModel *m);
// The footer's Host action: opens the Host Lobby dialog (or the name
// dialog when there is no name yet).
void np_host_open(LauncherModel *m);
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
// The host's PLAY in the lobby footer.
int np_start_match(LauncherModel *m);
void netplay_pages_reset_for_tests(void);
