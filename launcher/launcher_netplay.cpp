/*
 * Applies the launcher's netplay rules between the state in the model's np member and the service
 * behind a table of callbacks. Functions that talk to the service first need np_active or np_table
 * to say that netplay is on, and they test optional callbacks before use. np_init clears the
 * state, so it has to run before np_load_network_settings lays the saved values over the defaults.
 * From then on errors, host addresses and a launch are pulled from the service into the model,
 * while the block list and lobby server are pushed out to it. Three process-wide variables outlive
 * a model and limit repeated pushes and reads.
 */
#include "launcher/launcher_netplay.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "mods/mod_provider.h"

namespace {

// Process-wide: the last pushed block list and whether a push happened
// since the service connected; whether the settings file was read.
std::string s_pushed_blocks;
// Needed beside the text: an empty s_pushed_blocks alone could mean "nothing sent yet" or "an
// empty list was sent".
bool s_pushed = false;
// Set before the read is tried, so a missing file is not looked for again in this process.
bool s_settings_read = false;

// N comes from the array itself, so the limit cannot disagree with the field; passing a plain
// pointer does not compile.
template <size_t N>
void copy(char (&dst)[N], const char *src) {
  lm_copy(dst, N, src);
}

}  // namespace

// A new model does not reset these variables, so without this call one test's settings read would
// suppress the next one's.
void np_reset_process_state_for_tests(void) {
  s_pushed_blocks.clear();
  s_pushed = false;
  s_settings_read = false;
}

int np_active(const LauncherModel *m) { return m && m->netplay_enabled && m->netplay; }

const ZoveveLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
  return np_active(m) ? m->netplay : nullptr;
}

void np_wipe(char *secret, size_t size) {
  if (!secret || !size) return;
  // A volatile pointer keeps the compiler from dropping the stores.
  volatile char *p = secret;
  // Clears the full size and does not stop at the terminator, since the rest of a longer, earlier
  // text may lie behind it.
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

// Works in place and keeps the length. The bytes are read as unsigned so that UTF-8 bytes from
// 0x80 up stay; as signed values they would be below 0x20 and turn into spaces.
void np_clean_text(char *text) {
  for (unsigned char *p = (unsigned char *)text; p && *p; p++)
    if (*p < 0x20 || *p == 0x7F) *p = ' ';
}

// Text from the service goes in through "%s", never as fmt, because a percent sign in it would be
// read as a conversion. Longer texts are cut to the status field.
void np_set_status(LauncherModel *m, const char *fmt, ...) {
  if (!m) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(m->np.netplay_status, sizeof(m->np.netplay_status), fmt, ap);
  va_end(ap);
}

void np_init(LauncherModel *m, const char *player_name) {
  if (!m) return;
  // Clears all netplay state, so the fields whose start value is not zero must be set after it.
  memset(&m->np, 0, sizeof(m->np));
  m->np.selected_lobby = -1;
  copy(m->np.player_name, player_name);
  copy(m->np.host_port, "7777");
  copy(m->np.direct_port, "7777");
  m->np.lobby_capacity = 2;
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  // With netplay off, the defaults above stand and the lobby address and account label stay empty.
  if (!t) return;
  if (t->lobby_server_url) copy(m->np.lobby_url, t->lobby_server_url(t->user_data));
  if (t->account_label) copy(m->np.account_label, t->account_label(t->user_data));
}

// The service's name wins only in sign-in state 2 and when it is not empty; otherwise the typed
// name is used. The result points into the service's or the model's memory, so copy it if it must
// last.
const char *np_effective_name(const LauncherModel *m) {
  if (!m) return "";
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (t && t->sign_in_state && t->signed_in_name && t->sign_in_state(t->user_data) == 2) {
    const char *n = t->signed_in_name(t->user_data);
    if (n && *n) return n;
  }
  return m->np.player_name;
}

void np_open_name_modal(LauncherModel *m) {
  if (!np_active(m)) return;
  // Editing starts on a copy, so player_name is not changed by opening the dialog.
  copy(m->np.name_edit, np_effective_name(m));
  m->np.name_error[0] = 0;
  m->np.name_modal_open = 1;
}

void np_connect_and_list(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t) return;
  uint64_t u = t->user_data;
  // Handed over before connect, so the service already has the name when the connection starts.
  if (m->np.player_name[0] && t->set_display_name) t->set_display_name(u, m->np.player_name);
  // A service without is_connected counts as not connected, so the status text is still set.
  int connected = t->is_connected ? t->is_connected(u) != 0 : 0;
  bool connecting = t->is_connecting && t->is_connecting(u);
  // No second connect while one is open or under way; only the list is asked for again. When
  // connected, the status text is left alone, so an earlier message stays visible.
  if (connecting || !t->connect || connected) {
    if (t->request_lobby_list) t->request_lobby_list(u);
    m->np.lobbies_requested = 1;
    if (!connected) np_set_status(m, "Connecting to lobby server…");
    return;
  }
  t->connect(u);
  // Asked for right after connect without waiting for the connection to be up.
  if (t->request_lobby_list) t->request_lobby_list(u);
  m->np.lobbies_requested = 1;
  np_set_status(m, "Connecting to lobby server…");
}

void np_automatch_queue(LauncherModel *m, const char *queue_id) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t || !t->join_automatch_queue) return;
  // Any result but 0 is a refusal. The service's own reason is preferred, and the fixed sentence
  // fills in when that is missing or empty.
  if (t->join_automatch_queue(t->user_data, queue_id ? queue_id : "") != 0) {
    const char *msg = t->last_matchmaking_message ? t->last_matchmaking_message(t->user_data) : nullptr;
    np_set_status(m, "%s", msg && *msg ? msg : "Could not join the automatch queue.");
    return;
  }
  // Joining worked, so the message of an earlier failed attempt is removed.
  m->np.netplay_status[0] = 0;
}

// ---------------------------------------------------------------------------
// Error mapping

namespace {
struct ErrorText {
  const char *code, *text;
};
// Matched by exact code. A code without a row here still reaches the player through the general
// "Lobby error" text of np_error_text.
const ErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy ossary-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};
}  // namespace

// Returns buf, or null with buf untouched when there is no code or no room. The table text is
// copied, so the caller may change it. An unlisted code such as "lobby_full" becomes "Lobby error:
// lobby_full".
const char *np_error_text(const char *code, const char *matchmaking, char *buf, size_t size) {
  if (!code || !*code || !buf || !size) return nullptr;
  for (const ErrorText &e : kErrorTexts)
    if (!strcmp(code, e.code)) {
      snprintf(buf, size, "%s", e.text);
      return buf;
    }
  if (!strcmp(code, "cooldown")) {
    snprintf(buf, size, "Matchmaking: %s", matchmaking && *matchmaking ? matchmaking : "Cooldown For Declining");
    return buf;
  }
  snprintf(buf, size, "Lobby error: %s", code);
  return buf;
}

void np_ingest_last_error(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t || !t->last_error_code) return;
  uint64_t u = t->user_data;
  const char *code = t->last_error_code(u);
  // Nothing to report: a pending start request and the status text stay as they are.
  if (!code || !*code) return;
  m->np.start_requested = 0;  // the service answered: PLAY is free again
  std::string c = code;  // the service's text may change with the next call
  if (c == "name_rejected") {
    // Emptied so that np_connect_and_list does not send the rejected name again.
    m->np.player_name[0] = 0;
    m->np.name_modal_open = 1;
    m->np.name_modal_focus = 1;
    copy(m->np.name_error, "That name can't be used. Please pick another one.");
  } else if (c == "lobby_name_rejected") {
    copy(m->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    m->np.host_modal_request = 1;
  } else {
    const char *mm = t->last_matchmaking_message ? t->last_matchmaking_message(u) : nullptr;
    char text[kNetplayStatusSize];
    np_error_text(c.c_str(), mm, text, sizeof(text));
    np_set_status(m, "%s", text);
  }
  // Comes last, after the code and the matchmaking message have been read. Without it the next
  // call could take in the same error again.
  if (t->clear_last_error) t->clear_last_error(u);
}

// ---------------------------------------------------------------------------
// Launch

int np_try_launch(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t || !t->take_launch) return 0;
  NetplayLaunchInfo info;
  // Zeroed first, so valid stays 0 if the callback reports success without filling the record.
  memset(&info, 0, sizeof(info));
  if (!t->take_launch(t->user_data, &info) || !info.valid) return 0;
  const ModLauncherProvider *mods = m->mods;
  if (mods && mods->commit) {
    // Must succeed before the launch is recorded. On failure launch_taken is not called and
    // outcome is unchanged, so the launcher stays open to show the reason.
    if (!mods->commit(mods->user, launcher_model_effective_rom_path(m))) {
      const char *why = mods->error ? mods->error(mods->user) : nullptr;
      np_set_status(m, "Cannot start: %s", why && *why ? why : "this lobby's mods could not be applied on this machine.");
      return 0;
    }
  }
  // The record is stored in the model before the service is told that it was taken.
  m->np.netplay_launch = info;
  if (t->launch_taken) t->launch_taken(t->user_data);
  m->outcome = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Host addresses

void np_refresh_host_ip(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t) return;
  NetplayState &s = m->np;
  // The list is rebuilt from nothing at each call, so addresses that have gone disappear.
  s.host_address_count = 0;
  memset(s.host_addresses, 0, sizeof(s.host_addresses));
  // Asks for index 0, 1, 2 and so on until the service returns 0 or kNetplayHostAddresses indexes
  // were tried. Empty and repeated entries use up an index but no row.
  for (int i = 0; t->get_host_address && i < kNetplayHostAddresses; i++) {
    NetplayHostAddress a;
    memset(&a, 0, sizeof(a));
    if (!t->get_host_address(t->user_data, i, &a)) break;
    // Ends both texts by force, because strcmp below needs a terminator whatever the callback
    // wrote.
    a.address[63] = 0;
    a.label[63] = 0;
    if (!a.address[0]) continue;
    bool seen = false;
    // The first of equal addresses stays with its label: A, B, A gives two rows.
    for (int k = 0; k < s.host_address_count && !seen; k++) seen = !strcmp(s.host_addresses[k].address, a.address);
    if (!seen) s.host_addresses[s.host_address_count++] = a;
  }
  // The single local address is only a stand-by for when the list came out empty.
  if (!s.host_address_count && t->local_address) {
    char local[64] = {0};
    if (t->local_address(t->user_data, local, sizeof(local))) {
      local[63] = 0;
      if (local[0]) {
        copy(s.host_addresses[0].address, local);
        copy(s.host_addresses[0].label, "Local network");
        s.host_address_count = 1;
      }
    }
  }
  if (!s.host_address_count) {
    // preferred_address is left as it was, so the user's choice can be found again once the
    // address returns.
    copy(s.host_address, "Unavailable");
    return;
  }
  // The saved preference goes before the address now shown. If neither is in the list, pick stays
  // 0 and the first address also becomes the new preference.
  const char *want = s.preferred_address[0] ? s.preferred_address : s.host_address;
  int pick = 0;
  for (int k = 0; k < s.host_address_count; k++)
    if (!strcmp(s.host_addresses[k].address, want)) {
      pick = k;
      break;
    }
  copy(s.host_address, s.host_addresses[pick].address);
  copy(s.preferred_address, s.host_addresses[pick].address);
}

// ---------------------------------------------------------------------------
// Block list

void np_push_blocks(LauncherModel *m) {
  const ZoveveLauncherCNetplayCallbacks *t = np_table(m);
  if (!t || !t->set_blocked_accounts) return;
  // Static because of its size, so the table is shared between calls and two threads must not run
  // this at once.
  static char ids[kModerationMaxEntries][kModerationIdSize];
  int n = zoveve_moderation_blocked_list(ids, kModerationMaxEntries);
  std::string list;
  for (int i = 0; i < n; i++) {
    // The 1 counts the separator, and >= leaves room for a terminator. The list ends at a whole
    // id, never in the middle of one.
    if (list.size() + strlen(ids[i]) + 1 >= kNetplayBlockListSize) break;
    if (i) list += ';';
    list += ids[i];
  }
  if (!(t->is_connected && t->is_connected(t->user_data))) {
    // Forgets the push while offline, so the first call after a reconnect sends the list even if
    // it has not changed.
    s_pushed = false;
    return;
  }
  // Makes repeated calls cheap: the service hears of the list only when it differs from the last
  // one sent.
  if (s_pushed && list == s_pushed_blocks) return;
  t->set_blocked_accounts(t->user_data, list.c_str());
  s_pushed_blocks = list;
  s_pushed = true;
}

// ---------------------------------------------------------------------------
// Network settings file

const char *np_network_settings_path(void) { return "saves/netplay/network settings"; }

namespace {
// Declared ahead because the save function below uses the same test as the loader.
bool clean_value(const char *v);
}  // namespace

int np_save_network_settings(LauncherModel *m) {
  if (!np_active(m)) return -1;
  // The results are ignored: mkdir also fails when the folder exists, and a folder that is really
  // missing shows up as a failed write below.
  mkdir("saves", 0755);
  mkdir("saves/netplay", 0755);
  const NetplayState &s = m->np;
  // The values come from the service: each is written only as the reader
  // takes it back (the lobby server over https, no control bytes, a port
  // number), else left empty, which the reader skips.
  const char *url = s.lobby_url;
  bool url_ok = np_lobby_url_acceptable(url) != 0;
  // Only an address the launcher offers now: never "Unavailable",
  // "Detecting..." or one that has gone since.
  const char *ip = s.preferred_address[0] ? s.preferred_address : s.host_address;
  bool offered = false;
  for (int k = 0; k < s.host_address_count && k < kNetplayHostAddresses && !offered; k++)
    offered = !strcmp(s.host_addresses[k].address, ip);
  // Each key is written even without a value; the loader skips empty values and so keeps its
  // defaults.
  std::string text = std::string("lobby_url=") + (url_ok ? url : "") + "\n";
  text += std::string("preferred_ip=") + (offered && clean_value(ip) ? ip : "") + "\n";
  text += std::string("preferred_port=") + (np_port_text_valid(s.host_port) ? s.host_port : "") + "\n";
  return lm_write_file_atomic(np_network_settings_path(), text.data(), text.size()) ? 0 : -1;
}

namespace {
// Only a value without control bytes is taken from the file.
bool clean_value(const char *v) {
  for (const unsigned char *p = (const unsigned char *)v; *p; p++)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}
}  // namespace

int np_lobby_url_acceptable(const char *url) {
  if (!url || strncmp(url, "https://", 8) != 0) return 0;
  size_t n = strlen(url);
  // 8 is the length of the bare prefix. The upper limit means that an accepted address fits the
  // lobby_url field with its terminator and is never cut when copied.
  if (n <= 8 || n >= sizeof(NetplayState::lobby_url)) return 0;
  // No control bytes and no spaces.
  for (const unsigned char *p = (const unsigned char *)url; *p; p++)
    if (*p <= 0x20 || *p == 0x7F) return 0;
  // The part up to the path names a host (a bracketed IPv6 address or a
  // name), optionally with a port, and carries no credentials.
  const char *host = url + 8;
  // The part before the first "/", "?" or "#". If "host:8443/lobby" follows the prefix, authority
  // is 9 and host_len becomes 4.
  size_t authority = strcspn(host, "/?#");
  // Only the authority is searched, so an "@" later in the path is allowed.
  if (memchr(host, '@', authority)) return 0;
  size_t host_len;
  if (host[0] == '[') {
    const char *close = (const char *)memchr(host, ']', authority);
    // Refuses a bracket that is never closed within the authority, and an empty "[]".
    if (!close || close == host + 1) return 0;
    host_len = (size_t)(close - host) + 1;
    // After the closing bracket only the end of the authority or a colon may follow.
    if (host_len < authority && host[host_len] != ':') return 0;
  } else {
    // The first colon ends the host, so ":8443" leaves a length of 0 and is refused.
    const char *colon = (const char *)memchr(host, ':', authority);
    host_len = colon ? (size_t)(colon - host) : authority;
  }
  return host_len > 0;
}

// The order matters: the model and the service get the new address before np_connect_and_list uses
// it. The result of the save is not looked at, so an unwritable folder does not stop the
// connection.
int np_set_lobby_url(LauncherModel *m, const char *url) {
  if (!np_active(m)) return -1;
  if (!np_lobby_url_acceptable(url)) return -1;
  const ZoveveLauncherCNetplayCallbacks *t = m->netplay;
  copy(m->np.lobby_url, url);
  if (t->set_lobby_server_url) t->set_lobby_server_url(t->user_data, m->np.lobby_url);
  np_save_network_settings(m);
  np_connect_and_list(m);
  return 0;
}

int np_load_network_settings(LauncherModel *m) {
  // Later calls in the same process return 0 at once and skip the address refresh at the end too.
  if (!np_active(m) || s_settings_read) return 0;
  s_settings_read = true;
  uint8_t *data = nullptr;
  size_t len = 0;
  bool read = lm_read_regular_file(np_network_settings_path(), &data, &len, 64 * 1024) != 0;
  if (read) {
    NetplayState &s = m->np;
    // Copied with its length, as the file data need not end in a zero; the reader's buffer is then
    // released here.
    std::string all((const char *)data, len);
    free(data);
    size_t at = 0;
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      // A last line without a newline is still read, and the loop ends because at reaches the
      // size.
      at = nl == std::string::npos ? all.size() : nl + 1;
      // An overlong line is dropped whole, so no cut value is taken from it.
      if (line.size() > 319) continue;
      // Lets files with CR LF line ends through; the value would otherwise hold a control byte and
      // be refused.
      size_t cr = line.find('\r');
      if (cr != std::string::npos) line.resize(cr);
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      // Skipping leaves the value that np_init set, for example port 7777.
      if (value.empty() || !clean_value(value.c_str())) continue;
      if (key == "lobby_url") {
        // The lobby server is reached over TLS only.
        if (!np_lobby_url_acceptable(value.c_str())) continue;
        copy(s.lobby_url, value.c_str());
      } else if (key == "preferred_ip") {
        // Only a wish at this point: np_refresh_host_ip below replaces both fields if the service
        // does not offer this address.
        copy(s.host_address, value.c_str());
        copy(s.preferred_address, value.c_str());
      } else if (key == "preferred_port") {
        if (!np_port_text_valid(value.c_str())) continue;
        copy(s.host_port, value.c_str());
      }
    }
    const ZoveveLauncherCNetplayCallbacks *t = m->netplay;
    if (s.lobby_url[0] && t->set_lobby_server_url) t->set_lobby_server_url(t->user_data, s.lobby_url);
  }
  // Runs without a settings file too, so the host address is filled in either way.
  np_refresh_host_ip(m);
  return read ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Small rules of the pages

int np_private_address(const char *host) {
  if (!host) return 0;
  in_addr a4;
  if (inet_pton(AF_INET, host, &a4) == 1) {
    // In host order the first number of the address is the top byte, which the shifts below depend
    // on.
    uint32_t ip = ntohl(a4.s_addr);
    // The second test covers 172.16 to 172.31: 172 << 4 | 1 is 2753, the top 12 bits of that
    // range. The others are 10, 192.168, loopback 127 and link-local 169.254.
    return (ip >> 24) == 10 || (ip >> 20) == (172u << 4 | 1) || (ip >> 16) == (192u << 8 | 168) ||
           (ip >> 24) == 127 || (ip >> 16) == (169u << 8 | 254);
  }
  in6_addr a6;
  if (inet_pton(AF_INET6, host, &a6) == 1) {
    static const uint8_t loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (!memcmp(a6.s6_addr, loop, 16)) return 1;
    // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
    if ((a6.s6_addr[0] & 0xFE) == 0xFC) return 1;                              // unique local
    if (a6.s6_addr[0] == 0xFE && (a6.s6_addr[1] & 0xC0) == 0x80) return 1;   // link local
  }
  return 0;
}

void np_public_address(const char *endpoint, char *out, size_t size) {
  if (!out || !size) return;
  // Written first, so each early return below leaves this word in out.
  snprintf(out, size, "Unavailable");
  if (!endpoint) return;
  // The last colon splits off the port, since an IPv6 host has colons of its own. An endpoint
  // without a port gives no address.
  const char *colon = strrchr(endpoint, ':');
  if (!colon || colon == endpoint) return;
  std::string host(endpoint, (size_t)(colon - endpoint));
  // inet_pton does not take the brackets of an IPv6 endpoint, so they are removed first.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr a4;
  in6_addr a6;
  bool v4 = inet_pton(AF_INET, host.c_str(), &a4) == 1, v6 = !v4 && inet_pton(AF_INET6, host.c_str(), &a6) == 1;
  if (!v4 && !v6) return;  // a name, or nothing that is an address
  // The all-zero wildcard names no machine that a guest could reach; the IPv6 form is handled the
  // same way below.
  if (v4 && a4.s_addr == 0) return;
  static const uint8_t any6[16] = {};
  if (v6 && !memcmp(a6.s6_addr, any6, 16)) return;
  // An address that does not fit is not shown at all, because a cut one would name another host.
  if (np_private_address(host.c_str()) || host.size() >= size) return;
  snprintf(out, size, "%s", host.c_str());
}

int np_port_text_valid(const char *text) {
  // Five characters at most keep v at 99999 or less, so the sum cannot overflow. Leading zeros
  // pass: "00080" is 80.
  if (!text || !*text || strlen(text) > 5) return 0;
  int v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535;
}

int np_lobby_row_safe(const NetplayLobbyInfo *row) {
  if (!row) return 0;
  // One byte longer than the field, so the copy is terminated even when the row's id fills it
  // completely.
  char id[sizeof(row->id) + 1];
  memcpy(id, row->id, sizeof(row->id));
  id[sizeof(row->id)] = 0;
  // Only ids that start with "lan:" carry an address to check; others pass.
  if (strncmp(id, "lan:", 4) != 0) return 1;
  const char *ep = id + 4;
  const char *colon = strrchr(ep, ':');
  if (!colon || !np_port_text_valid(colon + 1)) return 0;
  std::string host(ep, (size_t)(colon - ep));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Host names fail here, because np_private_address accepts only literal addresses.
  return np_private_address(host.c_str());
}

int np_lobby_capacity(const LauncherModel *m, const NetplayLobbyInfo *row) {
  int cap = row ? row->capacity : 0;
  // A row without a usable capacity takes the player count from the settings. The result is held
  // to 2 to 8: a row of 12 gives 8, and no row and no model give 2.
  if (cap < 2) cap = m ? m->settings.players : 2;
  return cap < 2 ? 2 : cap > 8 ? 8 : cap;
}

int np_delay_for_latency(int latency_ms, int rollback) {
  // The service's figure, held to ten seconds before any arithmetic: every
  // delay is at its top long before that.
  int l = latency_ms < 0 ? 0 : latency_ms > 10000 ? 10000 : latency_ms;
  if (rollback) {
    // The limits are exclusive: 79 ms gives 4 and 80 ms gives 6.
    if (l < 50) return 3;
    if (l < 80) return 4;
    if (l < 120) return 6;
    if (l < 160) return 7;
    if (l < 200) return 8;
    if (l < 260) return 9;
    return 10;
  }
  // Rounds up to steps of 33 ms: 100 ms gives 132 / 33 = 4, and the 3 added below makes 7. The
  // smallest result is 4, and from 529 ms on it is 20.
  int d = (l + 32) / 33;
  if (d < 1) d = 1;
  d += 3;
  return d > 20 ? 20 : d;
}

// Four more than the delay, held to 6 to 16: a delay of 5 gives 9, and 12 or more gives 16.
int np_prediction_for_delay(int delay) { return delay < 2 ? 6 : (delay + 4 > 16 ? 16 : delay + 4); }
