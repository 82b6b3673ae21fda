/*
 * Fills a netplay callback table with small functions that answer from the fields of a FakeNetplay
 * and write down what the launcher asked for. The table's user_data holds the address of the
 * object, and each slot turns that number back into the object. A test sets fields, calls the
 * launcher code, and then reads the call list and the last values seen. Most state changes are
 * left to the test: connecting, for instance, is noted but does not make the fake connected. A
 * small holder for a UDP port stands beside it, for tests that need a port to be taken.
 */
#include "tests/launcher/netplay_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The number must come from the user_data of a living FakeNetplay, as nothing here can check it.
FakeNetplay *fake(uint64_t u) { return reinterpret_cast<FakeNetplay *>(u); }
void note(uint64_t u, const char *name) { fake(u)->calls.push_back(name); }
void note(uint64_t u, const std::string &name) { fake(u)->calls.push_back(name); }
}  // namespace

// Compares whole entries, so a name recorded with its argument must be asked for with it:
// "set_multitap_mode 1" is found, "set_multitap_mode" alone is not.
int FakeNetplay::count(const std::string &name) const {
  int n = 0;
  for (const std::string &c : calls) n += c == name;
  return n;
}

ZoveveLauncherCNetplayCallbacks empty_netplay_table() {
  ZoveveLauncherCNetplayCallbacks t;
  // Zeroing makes a slot that nobody fills a null pointer instead of garbage, and launcher code
  // can test for that.
  memset(&t, 0, sizeof(t));
  return t;
}

FakeNetplay::FakeNetplay() {
  table = empty_netplay_table();
  // The slots reach the object through this address, so it must stay where it was built. A copy
  // would carry a table that still points at the original.
  table.user_data = reinterpret_cast<uint64_t>(this);
  auto &t = table;
  // The pointer goes into the string and holds until the field is next changed. The other text
  // getters work the same way.
  t.lobby_server_url = [](uint64_t u) { return fake(u)->url.c_str(); };
  t.set_lobby_server_url = [](uint64_t u, const char *url) {
    note(u, "set_lobby_server_url");
    // last_url tells the test what was pushed, while url is what the getter answers from now on.
    fake(u)->last_url = url;
    fake(u)->url = url;
  };
  // Reports success but leaves connected and connecting alone, so a test can stay in any phase and
  // move on by setting the fields.
  t.connect = [](uint64_t u) {
    note(u, "connect");
    return 0;
  };
  // Plain state getters like this one leave no entry in calls, so polling them does not disturb
  // the counts. A few slots further down that do read state are recorded.
  t.is_connected = [](uint64_t u) { return fake(u)->connected; };
  t.is_connecting = [](uint64_t u) { return fake(u)->connecting; };
  t.poll = [](uint64_t u) { note(u, "poll"); };
  t.set_display_name = [](uint64_t u, const char *n) {
    note(u, "set_display_name");
    fake(u)->last_name = n;
  };
  t.account_label = [](uint64_t u) { return fake(u)->account.c_str(); };
  t.request_lobby_list = [](uint64_t u) { note(u, "request_lobby_list"); };
  t.lobby_count = [](uint64_t u) { return (int)fake(u)->lobbies.size(); };
  t.get_lobby = [](uint64_t u, int i, NetplayLobbyInfo *out) {
    // Index checks come before the write, so a wrong index returns 0 and leaves the caller's
    // record untouched.
    if (i < 0 || i >= (int)fake(u)->lobbies.size()) return 0;
    *out = fake(u)->lobbies[(size_t)i];
    return 1;
  };
  t.local_address = [](uint64_t u, char *buf, size_t size) {
    // An empty field means that there is no local address, and the buffer is not written then.
    if (fake(u)->local.empty()) return 0;
    snprintf(buf, size, "%s", fake(u)->local.c_str());
    return 1;
  };
  t.create_lobby = [](uint64_t u, const char *name, const char *endpoint, const char *password,
                      const LauncherSettings *, uint8_t, int players) {
    // The settings and the byte argument are ignored. Name and endpoint must not be null, whereas
    // a null password is stored as an empty one.
    note(u, "create_lobby");
    fake(u)->last_players = players;
    fake(u)->last_name = name;
    fake(u)->last_endpoint = endpoint;
    fake(u)->last_password = password ? password : "";
    return fake(u)->create_result;
  };
  t.join_lobby = [](uint64_t u, const NetplayLobbyInfo *row, const char *password, const char *bind) {
    note(u, "join_lobby");
    // Joining has no endpoint argument, so the id of the chosen row is kept in the field that
    // create_lobby uses for its endpoint.
    fake(u)->last_endpoint = row->id;
    fake(u)->last_password = password ? password : "";
    fake(u)->last_guest_bind = bind ? bind : "";
    return fake(u)->join_result;
  };
  t.leave_lobby = [](uint64_t u) { note(u, "leave_lobby"); };
  t.in_lobby = [](uint64_t u) { return fake(u)->in_lobby; };
  t.is_host = [](uint64_t u) { return fake(u)->is_host; };
  t.member_count = [](uint64_t u) { return (int)fake(u)->members.size(); };
  t.get_member = [](uint64_t u, int i, NetplayMember *out) {
    if (i < 0 || i >= (int)fake(u)->members.size()) return 0;
    *out = fake(u)->members[(size_t)i];
    return 1;
  };
  t.set_ready = [](uint64_t u, int) { note(u, "set_ready"); };
  t.automatch_state = [](uint64_t u) { return fake(u)->automatch_state; };
  // The offer is copied out in any state, but the result is 1 only from state 2 on, so callers
  // have to go by the return value.
  t.automatch_offer = [](uint64_t u, NetplayAutomatchOffer *out) {
    *out = fake(u)->offer;
    return fake(u)->automatch_state >= 2 ? 1 : 0;
  };
  t.answer_automatch = [](uint64_t u, int accept) {
    note(u, accept ? "answer_automatch 1" : "answer_automatch 0");
    // Accepting moves to state 3. Declining is recorded and leaves the state for the test to
    // change.
    if (accept) fake(u)->automatch_state = 3;
  };
  t.seat_action = [](uint64_t u, int seat, int player) {
    note(u, "seat_action");
    fake(u)->seat_actions.push_back({seat, player});
    return fake(u)->seat_result;
  };
  t.request_seat_swap = [](uint64_t u, int seat, int player) {
    note(u, "request_seat_swap");
    fake(u)->swap_requests.push_back({seat, player});
    return fake(u)->swap_result;
  };
  t.answer_seat_swap = [](uint64_t u, int swap) {
    // Both answers end the swap, so the recorded name is what tells them apart.
    note(u, swap ? "answer_seat_swap 1" : "answer_seat_swap 0");
    fake(u)->swap.state = 0;
  };
  t.ack_seat_swap_result = [](uint64_t u) {
    note(u, "ack_seat_swap_result");
    fake(u)->swap.state = 0;
  };
  // Succeeds even when no swap is going on; the caller sees that from the state field.
  t.seat_swap_state = [](uint64_t u, NetplaySeatSwap *out) {
    *out = fake(u)->swap;
    return 1;
  };
  t.lobby_kind = [](uint64_t u) { return fake(u)->lobby_kind; };
  t.lobby_mod_count = [](uint64_t u) { return (int)fake(u)->mods.size(); };
  t.get_lobby_mod = [](uint64_t u, int i, NetplayLobbyMod *out) {
    if (i < 0 || i >= (int)fake(u)->mods.size()) return 0;
    *out = fake(u)->mods[(size_t)i].mod;
    return 1;
  };
  // at() throws on a bad index, unlike get_lobby_mod, which returns 0.
  t.lobby_mod_available = [](uint64_t u, int i) { return fake(u)->mods.at((size_t)i).available; };
  t.lobby_mod_progress = [](uint64_t u, int i) { return fake(u)->mods.at((size_t)i).progress; };
  t.start_lobby_mod_download = [](uint64_t u, int i) {
    note(u, "start_lobby_mod_download " + std::to_string(i));
    return fake(u)->mods.at((size_t)i).download_result;
  };
  t.set_lobby_kind = [](uint64_t u, int kind) {
    note(u, "set_lobby_kind");
    // Kept apart from lobby_kind, so the getter does not follow the setter. The start value of -1
    // shows that no kind was set.
    fake(u)->lobby_kind_set = kind;
  };
  t.first_spectator_seat = [](uint64_t u, int, int) { return fake(u)->first_spectator; };
  t.spectator_count = [](uint64_t u) {
    int n = 0;
    // Counted from the member list, so it agrees with what get_member hands out.
    for (const NetplayMember &mb : fake(u)->members) n += mb.spectator != 0;
    return n;
  };
  t.signed_in_account = [](uint64_t u) { return fake(u)->signed_in_account.c_str(); };
  t.spectators_supported = [](uint64_t u) { return fake(u)->spectators_supported; };
  t.spectators_allowed = [](uint64_t u) { return fake(u)->spectators_allowed; };
  t.set_spectators_allowed = [](uint64_t u, int flag) {
    note(u, "set_spectators_allowed");
    fake(u)->spectators_allowed = flag;
  };
  t.multitap_analog = [](uint64_t u) { return fake(u)->multitap_analog; };
  t.set_multitap_analog = [](uint64_t u, int flag) {
    note(u, "set_multitap_analog");
    fake(u)->multitap_analog = flag;
  };
  t.start_match = [](uint64_t u, const LauncherSettings *) {
    note(u, "start_match");
    return fake(u)->start_result;
  };
  t.launch_taken = [](uint64_t u) { note(u, "launch_taken"); };
  t.take_launch = [](uint64_t u, NetplayLaunchInfo *out) {
    note(u, "take_launch");
    // The record is filled even when the result says that there is no launch, which catches a
    // caller that ignores the return value. The 0xAB bytes let a test see that the session was
    // copied.
    out->valid = fake(u)->launch_valid;
    memset(out->session, 0xAB, sizeof(out->session));
    return fake(u)->take_launch_result;
  };
  t.get_host_address = [](uint64_t u, int i, NetplayHostAddress *out) {
    // Noted before the range check, so the count covers each question asked, also one past the
    // end.
    note(u, "get_host_address");
    if (i < 0 || i >= (int)fake(u)->addresses.size()) return 0;
    *out = fake(u)->addresses[(size_t)i];
    return 1;
  };
  t.last_error_code = [](uint64_t u) { return fake(u)->error_code.c_str(); };
  t.clear_last_error = [](uint64_t u) {
    note(u, "clear_last_error");
    // Also empties the code, so asking again after a clear finds no error.
    fake(u)->error_code.clear();
  };
  t.input_delay = [](uint64_t u) { return fake(u)->delay; };
  // Not recorded in calls. A test looks at delay, which starts at -1 for "never set".
  t.set_input_delay = [](uint64_t u, int d) { fake(u)->delay = d; };
  t.manual_input_delay = [](uint64_t u) { return fake(u)->manual_delay; };
  t.manual_input_prediction = [](uint64_t u) { return fake(u)->manual_prediction; };
  t.disable_rollback = [](uint64_t u) { return fake(u)->rollback_off; };
  t.set_disable_rollback = [](uint64_t u, int f) { fake(u)->rollback_off = f; };
  t.input_prediction = [](uint64_t u) { return fake(u)->prediction; };
  t.set_input_prediction = [](uint64_t u, int p) { fake(u)->prediction = p; };
  t.chat_send = [](uint64_t u, const char *text) {
    note(u, "chat_send");
    fake(u)->last_chat = text;
    return fake(u)->chat_result;
  };
  t.chat_line_count = [](uint64_t u) { return (int)fake(u)->chat.size(); };
  t.chat_get_line = [](uint64_t u, int i, NetplayChatLine *out) {
    if (i < 0 || i >= (int)fake(u)->chat.size()) return 0;
    *out = fake(u)->chat[(size_t)i];
    return 1;
  };
  t.sign_in_state = [](uint64_t u) { return fake(u)->sign_in_state; };
  t.start_sign_in = [](uint64_t u) {
    note(u, "start_sign_in");
    return 1;
  };
  t.sign_in_detail = [](uint64_t u) { return fake(u)->sign_in_detail.c_str(); };
  t.signed_in_name = [](uint64_t u) { return fake(u)->signed_in_name.c_str(); };
  t.set_blocked_accounts = [](uint64_t u, const char *ids) {
    note(u, "set_blocked_accounts");
    fake(u)->last_blocks = ids;
  };
  t.set_discovery = [](uint64_t u, int) { note(u, "set_discovery"); };
  t.join_automatch_queue = [](uint64_t u, const char *) {
    note(u, "join_automatch_queue");
    // Zero means success here, and only then does the fake enter the queue.
    if (fake(u)->automatch_result == 0) fake(u)->automatch_state = 1;
    return fake(u)->automatch_result;
  };
  t.automatch_available = [](uint64_t u) { return fake(u)->automatch_available; };
  t.automatch_waiting = [](uint64_t u) { return fake(u)->automatch_waiting; };
  t.automatch_seconds = [](uint64_t u) { return fake(u)->automatch_seconds; };
  t.leave_automatch_queue = [](uint64_t u) {
    note(u, "leave_automatch_queue");
    fake(u)->automatch_state = 0;
  };
  t.multitap_mode = [](uint64_t u) {
    note(u, "multitap_mode");
    return fake(u)->multitap_mode;
  };
  t.multitap_forced = [](uint64_t u) {
    note(u, "multitap_forced");
    return fake(u)->multitap_forced;
  };
  t.set_multitap_mode = [](uint64_t u, int flag) {
    note(u, "set_multitap_mode " + std::to_string(flag));
    fake(u)->multitap_mode = flag;
  };
  t.p2_memory_card_allowed = [](uint64_t u) { return fake(u)->p2_card; };
  t.set_p2_memory_card_allowed = [](uint64_t u, int flag) {
    note(u, "set_p2_memory_card_allowed " + std::to_string(flag));
    fake(u)->p2_card = flag;
  };
  t.set_watching = [](uint64_t u, int flag, int seat) {
    // Neither value is stored, so the text is the record: flag 1 and seat 8 read "set_watching 1
    // 8".
    note(u, "set_watching " + std::to_string(flag) + " " + std::to_string(seat));
  };
  t.automatch_waiting_total = [](uint64_t u) { return fake(u)->waiting_total; };
  t.claim_name = [](uint64_t u, const char *name) {
    note(u, std::string("claim_name ") + name);
    return fake(u)->claim_result;
  };
  t.lobby_address = [](uint64_t u, char *buf, size_t size) {
    if (fake(u)->joined_lan.empty()) return 0;
    snprintf(buf, size, "%s", fake(u)->joined_lan.c_str());
    return 1;
  };
  t.last_matchmaking_message = [](uint64_t u) { return fake(u)->matchmaking.c_str(); };
}

// A port of 0 lets the system choose a free one. No address reuse is asked for, so a port that
// another socket holds makes the bind fail.
HeldPort::HeldPort(int want) {
  fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)want);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, (sockaddr *)&sa, sizeof(sa)) != 0) {
    if (fd >= 0) close(fd);
    // The failed socket is already closed, and -1 keeps the destructor from closing that number a
    // second time. port stays 0.
    fd = -1;
    return;
  }
  socklen_t n = sizeof(sa);
  // Reads back the port really bound, which for a wanted port of 0 is the only way to learn it.
  getsockname(fd, (sockaddr *)&sa, &n);
  port = ntohs(sa.sin_port);
}

HeldPort::~HeldPort() {
  if (fd >= 0) close(fd);
}
