// The launcher's netplay: the service table it talks through (supplied by
// the host; this program supplies none), the records the service fills,
// the netplay state the pages keep in the launcher model, and the helpers
// the pages share. Every helper returns at once when the model is NULL,
// netplay is off or there is no table; every slot may be NULL and every
// call passes the table's user_data first.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherModel;
struct LauncherSettings;

struct NetplayLobbyInfo {
  char id[40];  // "lan:ip:port" names a LAN or Direct lobby
  char name[160];
  int32_t players;
  int32_t capacity;
  int32_t locked;
  int32_t latency_ms;  // negative: unknown
  int32_t kind;        // 1 linked two-console lobby
  char country[4];
  int32_t spectators_enabled;
  int32_t spectator_capacity;
  int32_t spectators_present;
};
static_assert(sizeof(NetplayLobbyInfo) == 236, "service record");

struct NetplayMember {
  int32_t seat;  // 0..7
  uint8_t ready;
  char name[64];
  char account_id[40];
  char country[4];
  int32_t latency_ms;
  int32_t spectator;
  int32_t missing_mods;
  char reserved[28];
};
static_assert(sizeof(NetplayMember) == 156, "service record");

struct NetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_you;
};
static_assert(sizeof(NetplayOnlinePlayer) == 184, "service record");

struct NetplayHostAddress {
  char address[64];
  char label[64];
};
static_assert(sizeof(NetplayHostAddress) == 128, "service record");

struct NetplayLaunchInfo {
  int32_t valid;
  uint8_t session[232];
};
static_assert(sizeof(NetplayLaunchInfo) == 236, "service record");

struct NetplayChatLine {
  char author[64];
  char author_session[40];
  char author_account[40];
  char text[256];
  int32_t is_you;
  int32_t system;
  uint32_t sequence;
};
static_assert(sizeof(NetplayChatLine) == 412, "service record");

struct NetplayAutomatchQueue {
  char id[40];
  char name[64];
  int32_t waiting;
};
// A match offer (automatch states 2 and up: 2 waiting for this player's
// answer, 3 accepted here and waiting for the opponent's).
struct NetplayAutomatchOffer {
  char queue_name[64];
  int32_t seconds_left;
  char opponent[64];   // the opponent's display name, "" when unknown
  int32_t latency_ms;  // the service's estimate, 0 or below when unknown
};

// One mod of the host's plan for the lobby (position 52).
struct NetplayLobbyMod {
  char id[64];
  char name[96];
  char version[32];
};

// Where a seat swap stands (position 74): 0 nothing; 1 another player asks
// this one to swap (name, their seat, whether they watch); 2 this player's
// request was declined; 3 this player's request waits for the answer;
// 4 this player declines further requests for `seconds`.
struct NetplaySeatSwap {
  int32_t state;
  char name[64];
  int32_t seat;       // numbered as NetplayMember.seat: a watcher's from first_spectator_seat
  int32_t watching;
  int32_t seconds;
};

// The chat panel's input and output (the server chat is built from the
// table's positions 86-88).
struct ChatPanelIo {
  void *user_data;
  int (*send)(void *user_data, const char *text);  // non-zero on failure
  int (*line_count)(void *user_data);
  int (*get_line)(void *user_data, int index, NetplayChatLine *out);
};

// The service table: user_data, then 111 function pointers at fixed
// positions (the number after each); positions the launcher never calls
// are placeholders.
struct ZoveveLauncherCNetplayCallbacks {
  uint64_t user_data;
  const char *(*lobby_server_url)(uint64_t user);  // 1
  void (*set_lobby_server_url)(uint64_t user, const char *url);  // 2
  int (*connect)(uint64_t user);  // 3
  int (*is_connected)(uint64_t user);  // 4
  void (*poll)(uint64_t user);  // 5
  void (*set_display_name)(uint64_t user, const char *name);  // 6
  const char *(*account_label)(uint64_t user);  // 7
  void (*request_lobby_list)(uint64_t user);  // 8
  int (*lobby_count)(uint64_t user);  // 9
  int (*get_lobby)(uint64_t user, int index, NetplayLobbyInfo *out);  // 10
  int (*local_address)(uint64_t user, char *buffer, size_t size);  // 11
  int (*lobby_address)(uint64_t user, char *buffer, size_t size);  // 12
  int (*create_lobby)(uint64_t user, const char *name, const char *endpoint, const char *password, const LauncherSettings *settings, uint8_t lan, int players);  // 13
  int (*join_lobby)(uint64_t user, const NetplayLobbyInfo *lobby, const char *password, const char *guest_bind);  // 14
  void (*leave_lobby)(uint64_t user);  // 15
  int (*in_lobby)(uint64_t user);  // 16
  int (*is_host)(uint64_t user);  // 17
  int (*member_count)(uint64_t user);  // 18
  int (*get_member)(uint64_t user, int index, NetplayMember *out);  // 19
  int (*seat_action)(uint64_t user, int seat, int player);  // 20
  void (*unused_21)(void);  // 21
  void (*unused_22)(void);  // 22
  void (*set_ready)(uint64_t user, int ready);  // 23
  int (*start_match)(uint64_t user, const LauncherSettings *settings);  // 24
  int (*launch_pending)(uint64_t user);  // 25
  void (*launch_taken)(uint64_t user);  // 26
  int (*take_launch)(uint64_t user, NetplayLaunchInfo *out);  // 27
  int (*get_host_address)(uint64_t user, int index, NetplayHostAddress *out);  // 28
  void (*kick)(uint64_t user, int seat);  // 29
  const char *(*last_error_code)(uint64_t user);  // 30
  void (*clear_last_error)(uint64_t user);  // 31
  int (*input_delay)(uint64_t user);  // 32
  void (*set_input_delay)(uint64_t user, int frames);  // 33
  int (*manual_input_delay)(uint64_t user);  // 34
  void (*unused_35)(void);  // 35
  int (*seat_count)(uint64_t user);  // 36
  int (*manual_input_prediction)(uint64_t user);  // 37
  void (*unused_38)(void);  // 38
  int (*disable_rollback)(uint64_t user);  // 39
  void (*set_disable_rollback)(uint64_t user, int flag);  // 40
  int (*input_prediction)(uint64_t user);  // 41
  void (*set_input_prediction)(uint64_t user, int frames);  // 42
  int (*multitap_analog)(uint64_t user);  // 43
  void (*set_multitap_analog)(uint64_t user, int flag);  // 44
  int (*is_connecting)(uint64_t user);  // 45
  void (*unused_46)(void);  // 46
  void (*unused_47)(void);  // 47
  void (*unused_48)(void);  // 48
  void (*unused_49)(void);  // 49
  void (*unused_50)(void);  // 50
  int (*lobby_mod_count)(uint64_t user);  // 51: the host's mod plan
  int (*get_lobby_mod)(uint64_t user, int index, struct NetplayLobbyMod *out);  // 52
  int (*multitap_forced)(uint64_t user);  // 53
  int (*multitap_mode)(uint64_t user);  // 54
  void (*set_multitap_mode)(uint64_t user, int flag);  // 55
  int (*lobby_mod_available)(uint64_t user, int index);  // 56: 1 installed here
  int (*start_lobby_mod_download)(uint64_t user, int index);  // 57: non-zero started
  int (*lobby_mod_progress)(uint64_t user, int index);  // 58: percent, below 0 none
  void (*unused_59)(void);  // 59
  void (*unused_60)(void);  // 60
  void (*unused_61)(void);  // 61
  void (*unused_62)(void);  // 62
  void (*unused_63)(void);  // 63
  void (*unused_64)(void);  // 64
  int (*request_seat_swap)(uint64_t user, int seat, int player);  // 65
  int (*open_lobby_mods)(uint64_t user, void *record);  // 66
  void (*answer_seat_swap)(uint64_t user, int swap);  // 67
  int (*lobby_kind)(uint64_t user);  // 68
  void (*ack_seat_swap_result)(uint64_t user);  // 69
  int (*spectators_allowed)(uint64_t user);  // 70
  void (*set_spectators_allowed)(uint64_t user, int flag);  // 71
  int (*spectators_supported)(uint64_t user);  // 72
  int (*spectator_count)(uint64_t user);  // 73
  int (*seat_swap_state)(uint64_t user, struct NetplaySeatSwap *out);  // 74
  void (*set_lobby_kind)(uint64_t user, int kind);  // 75: before create_lobby
  int (*first_spectator_seat)(uint64_t user, int zero, int seat_count);  // 76
  void (*set_watching)(uint64_t user, int flag, int seat);  // 77
  int (*p2_memory_card_allowed)(uint64_t user);  // 78
  void (*set_p2_memory_card_allowed)(uint64_t user, int flag);  // 79
  void (*unused_80)(void);  // 80
  void (*unused_81)(void);  // 81
  void (*unused_82)(void);  // 82
  void (*unused_83)(void);  // 83
  int (*online_player_count)(uint64_t user);  // 84
  int (*get_online_player)(uint64_t user, int index, NetplayOnlinePlayer *out);  // 85
  int (*chat_send)(uint64_t user, const char *text);  // 86
  int (*chat_line_count)(uint64_t user);  // 87
  int (*chat_get_line)(uint64_t user, int index, NetplayChatLine *out);  // 88
  int (*text_rejected)(uint64_t user, const char *text);  // 89
  int (*sign_in_available)(uint64_t user);  // 90
  int (*start_sign_in)(uint64_t user);  // 91
  int (*sign_in_state)(uint64_t user);  // 92
  const char *(*signed_in_name)(uint64_t user);  // 93
  const char *(*signed_in_account)(uint64_t user);  // 94
  const char *(*sign_in_detail)(uint64_t user);  // 95
  void (*sign_out)(uint64_t user);  // 96
  int (*claim_name)(uint64_t user, const char *name);  // 97
  int (*report_player)(uint64_t user, const char *account_id, const char *name, const char *reason, const char *details);  // 98
  void (*set_blocked_accounts)(uint64_t user, const char *ids);  // 99
  void (*set_discovery)(uint64_t user, int mode);  // 100
  int (*automatch_available)(uint64_t user);  // 101
  int (*automatch_waiting)(uint64_t user);  // 102
  int (*get_automatch_queue)(uint64_t user, int index, NetplayAutomatchQueue *out);  // 103
  int (*join_automatch_queue)(uint64_t user, const char *queue_id);  // 104
  void (*leave_automatch_queue)(uint64_t user);  // 105
  int (*automatch_state)(uint64_t user);  // 106
  int (*automatch_seconds)(uint64_t user);  // 107
  int (*automatch_waiting_total)(uint64_t user);  // 108
  int (*automatch_offer)(uint64_t user, NetplayAutomatchOffer *out);  // 109
  void (*answer_automatch)(uint64_t user, int accept);  // 110
  const char *(*last_matchmaking_message)(uint64_t user);  // 111

};
static_assert(sizeof(ZoveveLauncherCNetplayCallbacks) == 8 + 111 * sizeof(void *), "fixed positions");

enum { kNetplayHostAddresses = 8, kNetplaySpectatorSeats = 4, kNetplayBlockListSize = 10496, kNetplayStatusSize = 160 };

// The netplay state of a launcher run (LauncherModel::np).
struct NetplayState {
  char player_name[64];
  char account_label[64];
  NetplayLaunchInfo netplay_launch;
  uint8_t name_modal_open, name_modal_focus;
  char name_error[128];
  char lobby_name_error[128];
  uint8_t host_modal_request, host_modal_open, password_modal_open;
  uint8_t player_menu_open, report_open;
  char player_menu_account[40], player_menu_name[64];
  char report_reason[64], report_details[256], report_status[128];
  uint8_t lan_lobby;
  int32_t netplay_mode;  // 0 not chosen, 1 LAN / Direct IP, 2 online
  int32_t selected_lobby;
  char name_edit[64];
  char lobby_url[256];
  char lobby_name_edit[96];
  char host_password[64];
  char host_port[16];
  char host_address[64];
  char preferred_address[64];
  int32_t host_address_count;
  NetplayHostAddress host_addresses[kNetplayHostAddresses];
  char lobby_address[96];
  uint8_t host_lan, lobbies_requested, direct_modal_open, automatch_modal_open;
  char direct_address[64], direct_port[16], direct_password[64];
  char join_password[64];
  NetplayLobbyInfo pending_join;  // the locked lobby the password dialog is for
  char netplay_status[kNetplayStatusSize];
  // Lobby room.
  char chat_edit[256];
  uint32_t chat_last_sequence;
  uint8_t chat_scroll;
  char url_edit[256];
  uint8_t url_modal_open;
  int32_t lobby_capacity;  // 2..8
  uint8_t moderation_modal_open;  // the "Ignored & Blocked" dialog
  uint8_t linked_consoles;        // the profile offers linked-console lobbies
  int32_t host_lobby_kind;        // the Host dialog's "Lobby Type": 0 standard, 1 linked
  char url_error[128];
  uint8_t room_modal_open;        // the lobby footer's Settings / Room Info
  uint8_t lobby_mods_modal_open;  // the lobby footer's Mods / View Mods
  // PLAY's accepted start, waiting for the service's answer; the players
  // seated when it was asked (their seats and names, hashed).
  uint8_t start_requested;
  uint32_t start_room;
};

// The guard every helper starts with.
int np_active(const LauncherModel *m);
const ZoveveLauncherCNetplayCallbacks *np_table(const LauncherModel *m);
// Init's part: zero the state, no row chosen, the server address and the
// account label copied from the table.
void np_init(LauncherModel *m, const char *player_name);

const char *np_effective_name(const LauncherModel *m);
void np_open_name_modal(LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_automatch_queue(LauncherModel *m, const char *queue_id);
void np_ingest_last_error(LauncherModel *m);
// 1 when a launch was taken (the launcher's outcome is then 1).
int np_try_launch(LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
void np_push_blocks(LauncherModel *m);
// Forgets the pushed block list and the settings file's "read" flag.
void np_reset_process_state_for_tests(void);
void np_set_status(LauncherModel *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Turns the control bytes (below 0x20 and 0x7F) of a service text into
// spaces in place, so a name cannot start a line of its own on a page.
void np_clean_text(char *text);
// Overwrites a secret held in the state so it does not stay in memory.
void np_wipe(char *secret, size_t size);

// "saves/netplay/network settings" below the working folder.
const char *np_network_settings_path(void);
// 0 when written whole (through a temporary file and a rename).
int np_save_network_settings(LauncherModel *m);
// A lobby-server address the launcher accepts: "https://" and a host
// (a name or a bracketed IPv6 address, an optional port, no "user@"),
// shorter than 256 bytes, without spaces or control bytes. The settings
// file's reader and writer and the URL editor all use it.
int np_lobby_url_acceptable(const char *url);
// The URL editor's Save: an acceptable address is handed to the service,
// kept in lobby_url, written to the network settings file, and the lobby
// list is asked for again; 0 then, -1 (nothing changed) otherwise.
int np_set_lobby_url(LauncherModel *m, const char *url);
// Reads the file once per process (every later call returns at once), then
// refreshes the host addresses; 1 when the file was read.
int np_load_network_settings(LauncherModel *m);

// The message shown for an error code (NULL for an empty code); the
// matchmaking message is used by "cooldown".
const char *np_error_text(const char *code, const char *matchmaking, char *buf, size_t size);

// 1 when the text is a numeric IPv4 address in a private or loopback
// range (10/8, 172.16/12, 192.168/16, 127/8, 169.254/16) or the IPv6
// loopback or a unique-local or link-local IPv6 address.
int np_private_address(const char *host);
// 1 when a lobby row may be joined: a "lan:" row must name a private or
// loopback address with a port.
int np_lobby_row_safe(const NetplayLobbyInfo *row);
// The public address of the lobby's endpoint "host:port": its host when
// that is not a private or loopback address, else "Unavailable" (the
// service advertises one endpoint; a private one says nothing of the
// address outside the network).
void np_public_address(const char *endpoint, char *out, size_t size);
// The port text is a whole number in 1..65535.
int np_port_text_valid(const char *text);
// The lobby's seats: capacity below 2 takes the profile's players, clamped to 2..8.
int np_lobby_capacity(const LauncherModel *m, const NetplayLobbyInfo *row);

// The host's match-start delays from the highest member latency.
int np_delay_for_latency(int latency_ms, int rollback);
int np_prediction_for_delay(int delay);
