// A fake netplay service table for the launcher tests: each slot records
// its calls and answers from fields the test sets. No traffic, no sockets.
#pragma once
#include <string>
#include <vector>

#include "launcher/launcher_netplay.h"

struct FakeNetplay {
  FakeNetplay();
  ZoveveLauncherCNetplayCallbacks table;
  // What the slots answer.
  std::string url = "https://lobby.test";
  std::string account = "acct-label";
  std::string error_code, matchmaking;
  std::string signed_in_name, sign_in_detail;
  int sign_in_state = 0;
  int connected = 0, connecting = 0;
  int take_launch_result = 0, launch_valid = 1;
  std::vector<NetplayHostAddress> addresses;
  std::string local;
  std::vector<NetplayLobbyInfo> lobbies;
  std::vector<NetplayMember> members;
  std::vector<NetplayChatLine> chat;
  int start_result = 0;  // start_match: non-zero refused
  int create_result = 0, join_result = 0, automatch_result = 0, chat_result = 0;
  int automatch_state = 0;
  int automatch_available = 1, automatch_waiting = 0, automatch_seconds = 0;
  NetplayAutomatchOffer offer{};
  int spectators_supported = 0, spectators_allowed = 0, multitap_analog = 0;
  int lobby_kind_set = -1, last_players = 0;
  struct Mod {
    NetplayLobbyMod mod;
    int available, progress, download_result;
  };
  std::vector<Mod> mods;
  int seat_result = 1, swap_result = 1, lobby_kind = 0, first_spectator = 8;
  NetplaySeatSwap swap{};
  std::string signed_in_account;
  std::vector<std::pair<int, int>> seat_actions, swap_requests;  // (seat, player)
  int in_lobby = 0, is_host = 0, rollback_off = 0, manual_delay = 0, manual_prediction = 0;
  int multitap_mode = 0, multitap_forced = 0, p2_card = 0, waiting_total = 0, claim_result = 1;
  std::string joined_lan;  // what lobby_address answers ("" fails)
  // What the slots saw.
  std::vector<std::string> calls;
  std::string last_blocks, last_url, last_name, last_password, last_endpoint, last_guest_bind, last_chat;
  int delay = -1, prediction = -1;
  int count(const std::string &name) const;
};

// A UDP socket holding a loopback port (0: any free one) for its
// lifetime; fd is -1 when the port could not be bound.
struct HeldPort {
  explicit HeldPort(int want = 0);
  ~HeldPort();
  HeldPort(const HeldPort &) = delete;
  HeldPort &operator=(const HeldPort &) = delete;
  int fd = -1, port = 0;
};

// A table whose every slot is NULL.
ZoveveLauncherCNetplayCallbacks empty_netplay_table();
