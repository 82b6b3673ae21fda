// The netplay helpers against a fake service table: the guard of every
// helper, the error table, host-address candidates, the block-list push
// across a reconnect, the network settings file and the launch hand-off.
#include <gtest/gtest.h>

#include <climits>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_util.h"
#include "mods/mod_provider.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher/netplay_fake.h"

namespace {

// Builds one record as the service would give it. Zeroing first leaves no stray bytes after the
// texts, and text that is too long is cut.
NetplayHostAddress addr(const char *a, const char *label = "LAN") {
  NetplayHostAddress h;
  memset(&h, 0, sizeof(h));
  snprintf(h.address, sizeof(h.address), "%s", a);
  snprintf(h.label, sizeof(h.label), "%s", label);
  return h;
}

// Joins a scratch folder, a fake service and a model that was started from them. The profile
// points at the fake's table, so a field changed on the fake takes effect with the next helper
// call, without a new init().
class Netplay : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    // The helpers keep some state per process, such as the mark that the settings file was read.
    // It must go before the model starts, or the result would depend on which test ran before.
    np_reset_process_state_for_tests();
    memset(&p, 0, sizeof(p));
    memset(&s, 0, sizeof(s));
    p.console_name = "SUPER NINTENDO";
    p.netplay_feature = 1;
    p.netplay = &fake.table;
    snprintf(s.netplay_name, sizeof(s.netplay_name), "Mira");
    // Comes last because the model reads the profile, the settings and the fake's fields as it
    // starts.
    init();
  }
  void TearDown() override {
    np_reset_process_state_for_tests();
    LauncherScratch::TearDown();
  }
  // Builds a new model over the same settings and profile, like a second launcher start within one
  // process. It does not reset the process state, and the read-once check relies on that.
  void init() {
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &p, nullptr);
  }
  // Declared before the model, so it is destroyed after it and the table outlives the code that
  // points at it.
  FakeNetplay fake;
  LauncherProfile p;
  LauncherSettings s;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Netplay, InitCopiesTheServerAndTheAccount) {
  EXPECT_STREQ(m->np.lobby_url, "https://lobby.test");
  EXPECT_STREQ(m->np.account_label, "acct-label");
  // -1 stands for no lobby selected, since 0 is the first row.
  EXPECT_EQ(m->np.selected_lobby, -1);
  EXPECT_STREQ(m->np.player_name, "Mira");
}

// Netplay off, or no table: every helper leaves the model as it was and
// calls nothing.
TEST_F(Netplay, EveryHelperIsGuarded) {
  // The first round has a table but the feature is off. The second has the feature on and no
  // table, so both halves of the guard are tried alone.
  for (int variant = 0; variant < 2; variant++) {
    if (variant == 0) p.netplay_feature = 0;
    else p.netplay = nullptr, p.netplay_feature = 1;
    init();
    // These are baits: an error to report, a launch to take and, below, a blocked account to push
    // over a live connection. An unguarded helper would find work and leave a trace.
    fake.error_code = "need_players";
    fake.take_launch_result = 1;
    fake.connected = 1;
    zoveve_moderation_load(work.c_str());
    zoveve_moderation_set("blocked1", "B", 2);
    // A byte copy of the whole model catches a change in any field, without naming the fields
    // here. Both copies come from the same object, so padding cannot make them differ.
    std::vector<uint8_t> before((uint8_t *)m.get(), (uint8_t *)m.get() + sizeof(LauncherModel));
    np_open_name_modal(m.get());
    np_connect_and_list(m.get());
    np_automatch_queue(m.get(), "q");
    np_ingest_last_error(m.get());
    EXPECT_EQ(np_try_launch(m.get()), 0);
    np_refresh_host_ip(m.get());
    np_push_blocks(m.get());
    // Saving reports a failure, and the check on the saves folder below shows that it stopped
    // before it touched the disk.
    EXPECT_EQ(np_save_network_settings(m.get()), -1);
    EXPECT_EQ(np_load_network_settings(m.get()), 0);
    EXPECT_EQ(np_set_lobby_url(m.get(), "https://lobby.other"), -1);
    std::vector<uint8_t> after((uint8_t *)m.get(), (uint8_t *)m.get() + sizeof(LauncherModel));
    EXPECT_TRUE(before == after) << "variant " << variant;
    EXPECT_TRUE(fake.calls.empty()) << "variant " << variant;
    EXPECT_FALSE(exists(work + "/saves"));
    EXPECT_EQ(np_active(m.get()), 0);
  }
  // Without a model the answer is "not active", and the connect call must simply return.
  EXPECT_EQ(np_active(nullptr), 0);
  np_connect_and_list(nullptr);
}

// A table whose every slot is NULL: nothing breaks, nothing is called.
TEST_F(Netplay, AnEmptyTableIsHarmless) {
  // Unlike a null table, this one counts as a service, so the helpers do run and change the model.
  // They have to check each slot before they call it.
  ZoveveLauncherCNetplayCallbacks empty = empty_netplay_table();
  p.netplay = &empty;
  init();
  np_open_name_modal(m.get());
  EXPECT_EQ(m->np.name_modal_open, 1);
  np_connect_and_list(m.get());
  // The request is marked and the status shown although no connect slot could be called. A missing
  // is_connected slot counts as not connected.
  EXPECT_EQ(m->np.lobbies_requested, 1);
  EXPECT_STREQ(m->np.netplay_status, "Connecting to lobby server…");
  np_ingest_last_error(m.get());
  EXPECT_EQ(np_try_launch(m.get()), 0);
  np_refresh_host_ip(m.get());
  // With neither an address list nor a local address to ask for, the field falls back to its fixed
  // text.
  EXPECT_STREQ(m->np.host_address, "Unavailable");
  np_push_blocks(m.get());
  np_automatch_queue(m.get(), "q");
  EXPECT_EQ(m->outcome, 0);
}

// name becomes part of the test name, so it needs letters and digits only and must be unique.
// matchmaking is the service's own message, which just the cooldown rows look at.
struct ErrorCase {
  const char *name, *code, *matchmaking, *want;
};
class NetplayErrors : public Netplay, public testing::WithParamInterface<ErrorCase> {};
// Each row feeds one code through the same path: read the code, pick the text, clear the code.
// Without the clear the same error would show up again at the next look.
TEST_P(NetplayErrors, MapToTheirMessage) {
  const ErrorCase &c = GetParam();
  fake.error_code = c.code;
  fake.matchmaking = c.matchmaking;
  np_ingest_last_error(m.get());
  EXPECT_STREQ(m->np.netplay_status, c.want);
  EXPECT_EQ(fake.count("clear_last_error"), 1);
}
// The last rows show the two ways without a fixed text. A cooldown shows the service's message
// behind "Matchmaking: ", or a default text if there is none. An unknown code is shown as it came,
// so "weird_code" reads "Lobby error: weird_code".
INSTANTIATE_TEST_SUITE_P(
    Table, NetplayErrors,
    testing::Values(
        ErrorCase{"PasswordInvalid", "password_invalid", "",
                  "That password can't be used. Use a shorter one without control characters."},
        ErrorCase{"NeedPlayers", "need_players", "", "Need two players before starting."},
        ErrorCase{"MissingEndpoints", "missing_endpoints", "",
                  "Peer connection info missing — have guests rejoin, then retry Play."},
        ErrorCase{"RelayUnavailable", "relay_unavailable", "",
                  "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require "
                  "it)."},
        ErrorCase{"HostSlotFixed", "host_slot_fixed", "",
                  "Host stays in seat 1. Rearrange guests among the other seats."},
        ErrorCase{"NotHost", "not_host", "", "Only the host can start the match."},
        ErrorCase{"NotAllReady", "not_all_ready", "",
                  "Lobby server is outdated (ready gate). Retry Play, or redeploy ossary-net-server main."},
        ErrorCase{"TimeoutIce", "connect_timeout_ice", "",
                  "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        ErrorCase{"TimeoutLan", "connect_timeout_lan", "",
                  "LAN connection timed out. Check the address, firewall, and that both players are still in the "
                  "lobby."},
        ErrorCase{"PeerDisconnected", "peer_disconnected", "",
                  "The other player stopped responding. Rejoin to retry."},
        ErrorCase{"TransportUnavailable", "transport_unavailable", "",
                  "Online transport could not start. This build must include ICE/NAT traversal."},
        ErrorCase{"StartFailed", "netplay_start_failed", "", "Netplay could not start. Check the log and retry."},
        ErrorCase{"DiscMismatch", "disc_mismatch", "",
                  "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        ErrorCase{"VersionMismatch", "version_mismatch", "", "Game version does not match the lobby."},
        ErrorCase{"GameMismatch", "game_mismatch", "", "This lobby is for a different game."},
        ErrorCase{"PeerNeedsMods", "peer_needs_mods", "",
                  "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the "
                  "mod off."},
        ErrorCase{"NeedMods", "need_mods", "",
                  "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        ErrorCase{"ModOfferTooLarge", "mod_offer_too_large", "",
                  "Too many mods installed to announce to the lobby. Remove some and try again."},
        ErrorCase{"CooldownWithoutMessage", "cooldown", "", "Matchmaking: Cooldown For Declining"},
        ErrorCase{"CooldownWithMessage", "cooldown", "wait 30 s", "Matchmaking: wait 30 s"},
        ErrorCase{"Unknown", "weird_code", "", "Lobby error: weird_code"}),
    [](const auto &i) { return std::string(i.param.name); });

// These two codes do not go to the status line. They lead back to the place where the name is
// entered, each with its own error text, and both are cleared like the others.
TEST_F(Netplay, NameAndLobbyNameRejections) {
  fake.error_code = "name_rejected";
  np_ingest_last_error(m.get());
  // The refused name is dropped, so it cannot be used again by accident, and the dialog is open
  // for a new one.
  EXPECT_STREQ(m->np.player_name, "");
  EXPECT_EQ(m->np.name_modal_open, 1);
  EXPECT_EQ(m->np.name_modal_focus, 1);
  EXPECT_STREQ(m->np.name_error, "That name can't be used. Please pick another one.");
  fake.error_code = "lobby_name_rejected";
  np_ingest_last_error(m.get());
  EXPECT_STREQ(m->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  // The lobby name belongs to the host dialog, so the helper asks for that dialog instead of
  // opening the name one.
  EXPECT_EQ(m->np.host_modal_request, 1);
  EXPECT_EQ(fake.count("clear_last_error"), 2);
}

// No error is the normal case on each look, so it must neither wipe a status that is being shown
// nor call the service.
TEST_F(Netplay, AnEmptyCodeLeavesTheStatusAndDoesNotClear) {
  np_set_status(m.get(), "%s", "kept");
  fake.error_code = "";
  np_ingest_last_error(m.get());
  EXPECT_STREQ(m->np.netplay_status, "kept");
  EXPECT_EQ(fake.count("clear_last_error"), 0);
}

TEST_F(Netplay, HostAddressesAtMostEightOnceEach) {
  for (int i = 0; i < 12; i++) fake.addresses.push_back(addr(i % 2 ? "192.168.1.2" : ("10.0.0." + std::to_string(i)).c_str()));
  fake.addresses[4] = addr("");  // an empty entry is skipped
  np_refresh_host_ip(m.get());
  // The limit counts questions, not kept rows. Eight entries are asked for and four remain, yet
  // index 8 is not tried to fill the list.
  EXPECT_EQ(fake.count("get_host_address"), 8);
  // Indices 0..7: 10.0.0.0, .2, .6 and 192.168.1.2 once; index 4 empty.
  ASSERT_EQ(m->np.host_address_count, 4);
  EXPECT_STREQ(m->np.host_addresses[0].address, "10.0.0.0");
  EXPECT_STREQ(m->np.host_addresses[1].address, "192.168.1.2");
  EXPECT_STREQ(m->np.host_addresses[2].address, "10.0.0.2");
  EXPECT_STREQ(m->np.host_addresses[3].address, "10.0.0.6");
  // With no preference set, the first address is shown and becomes the preferred one.
  EXPECT_STREQ(m->np.host_address, "10.0.0.0");
  EXPECT_STREQ(m->np.preferred_address, "10.0.0.0");
}

TEST_F(Netplay, PreferredAddressIsKeptOrFallsBackToTheFirst) {
  fake.addresses = {addr("10.0.0.1"), addr("10.0.0.2")};
  // The preference is the second of the two offered, so a helper that simply takes the first would
  // fail here.
  snprintf(m->np.preferred_address, sizeof(m->np.preferred_address), "10.0.0.2");
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->np.host_address, "10.0.0.2");
  // An address that this machine no longer has would be useless to guests, so the first offered
  // one replaces it, in the preference too.
  snprintf(m->np.preferred_address, sizeof(m->np.preferred_address), "10.9.9.9");  // no longer offered
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->np.host_address, "10.0.0.1");
  EXPECT_STREQ(m->np.preferred_address, "10.0.0.1");
  // The file then records the candidate.
  ASSERT_EQ(np_save_network_settings(m.get()), 0);
  EXPECT_EQ(text_of(work + "/saves/netplay/network settings"),
            "lobby_url=https://lobby.test\npreferred_ip=10.0.0.1\npreferred_port=7777\n");
}

TEST_F(Netplay, NoAddressesUseTheLocalOneOrReadUnavailable) {
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->np.host_address, "Unavailable");
  EXPECT_EQ(m->np.host_address_count, 0);
  // When the list is empty, the single local address serves as the one candidate and gets a label
  // of its own.
  fake.local = "192.168.7.7";
  np_refresh_host_ip(m.get());
  ASSERT_EQ(m->np.host_address_count, 1);
  EXPECT_STREQ(m->np.host_addresses[0].label, "Local network");
  EXPECT_STREQ(m->np.host_address, "192.168.7.7");
}

TEST_F(Netplay, BlockListIsPushedOnChangeAndAgainAfterAReconnect) {
  // The moderation list belongs to the process, so it is first loaded from the empty scratch
  // folder. Otherwise entries of another test could get into the expected text.
  zoveve_moderation_load(work.c_str());
  zoveve_moderation_set("b1", "One", 2);
  // Level 1 is ignored on this side only. Level 2 goes to the service, so i1 is missing from
  // "b1;b2".
  zoveve_moderation_set("i1", "Ignored", 1);
  zoveve_moderation_set("b2", "Two", 2);
  np_push_blocks(m.get());
  EXPECT_EQ(fake.count("set_blocked_accounts"), 0);  // not connected
  fake.connected = 1;
  np_push_blocks(m.get());
  EXPECT_EQ(fake.last_blocks, "b1;b2");
  np_push_blocks(m.get());
  // The helper remembers the last list it sent, so calling it repeatedly costs no traffic.
  EXPECT_EQ(fake.count("set_blocked_accounts"), 1);  // unchanged
  zoveve_moderation_set("b3", "Three", 2);
  np_push_blocks(m.get());
  EXPECT_EQ(fake.last_blocks, "b1;b2;b3");
  fake.connected = 0;
  // This call while offline sends nothing, but it makes the helper forget what it sent. The new
  // connection therefore gets the full list again, though the list did not change: two pushes
  // before, the third after.
  np_push_blocks(m.get());
  fake.connected = 1;
  np_push_blocks(m.get());
  EXPECT_EQ(fake.count("set_blocked_accounts"), 3);  // pushed again, unchanged
  zoveve_moderation_load(work.c_str());               // an empty list for the other tests
}

TEST_F(Netplay, ConnectAndList) {
  // The name is handed over with the request, so the service knows the player before the list is
  // shown.
  np_connect_and_list(m.get());
  EXPECT_EQ(fake.last_name, "Mira");
  EXPECT_EQ(fake.count("connect"), 1);
  EXPECT_EQ(fake.count("request_lobby_list"), 1);
  EXPECT_STREQ(m->np.netplay_status, "Connecting to lobby server…");
  fake.connected = 1;
  // Emptied by hand so that the check below proves that an existing connection brings no
  // "Connecting" text.
  m->np.netplay_status[0] = 0;
  np_connect_and_list(m.get());
  EXPECT_EQ(fake.count("connect"), 1);  // already connected
  EXPECT_STREQ(m->np.netplay_status, "");
  fake.connected = 0;
  // An attempt that is under way counts like a connection: no second connect, but the list is
  // asked for again, which makes three requests.
  fake.connecting = 1;
  np_connect_and_list(m.get());
  EXPECT_EQ(fake.count("connect"), 1);
  EXPECT_EQ(fake.count("request_lobby_list"), 3);
}

TEST_F(Netplay, EffectiveNameAndAutomatch) {
  EXPECT_STREQ(np_effective_name(m.get()), "Mira");
  // State 2 is signed in. From then on the account's name takes the place of the one typed in, and
  // the name dialog starts with it too.
  fake.sign_in_state = 2;
  fake.signed_in_name = "MiraOnline";
  EXPECT_STREQ(np_effective_name(m.get()), "MiraOnline");
  np_open_name_modal(m.get());
  EXPECT_STREQ(m->np.name_edit, "MiraOnline");
  // Any result but 0 is a refusal. A fixed text is shown as long as the service gives no reason.
  fake.automatch_result = 1;
  np_automatch_queue(m.get(), "ranked");
  EXPECT_STREQ(m->np.netplay_status, "Could not join the automatch queue.");
  fake.matchmaking = "Queue closed";
  np_automatch_queue(m.get(), "ranked");
  EXPECT_STREQ(m->np.netplay_status, "Queue closed");
  fake.automatch_result = 0;
  np_automatch_queue(m.get(), "ranked");
  // The old message is still in the fake, but success clears the status and does not show it.
  EXPECT_STREQ(m->np.netplay_status, "");
}

TEST_F(Netplay, ATakenLaunchEndsTheLauncherWithOutcomeOne) {
  // The fake fills in a valid record here as well, so only the return value can tell the helper
  // that there is no launch.
  EXPECT_EQ(np_try_launch(m.get()), 0);  // take_launch fails
  fake.take_launch_result = 1;
  // The second condition: the call succeeds, but the record says that it is not valid. It must not
  // be confirmed to the service, as the count below shows.
  fake.launch_valid = 0;
  EXPECT_EQ(np_try_launch(m.get()), 0);  // first field 0
  EXPECT_EQ(fake.count("launch_taken"), 0);
  // Any number but 0 counts as valid, and it is copied unchanged.
  fake.launch_valid = 7;
  EXPECT_EQ(np_try_launch(m.get()), 1);
  EXPECT_EQ(m->outcome, 1);
  EXPECT_EQ(m->np.netplay_launch.valid, 7);
  // A byte from the middle of the session shows that the whole record reached the model, not just
  // its first field.
  EXPECT_EQ(m->np.netplay_launch.session[100], 0xAB);
  EXPECT_EQ(fake.count("launch_taken"), 1);
}

// Stands in for a mod provider that refuses: commit returns 0 and error gives the reason. Static
// members fit the provider's plain function pointers.
struct RefusingMods {
  static int commit(void *, const char *) { return 0; }
  static const char *error(void *) { return "mod X is missing"; }
};

TEST_F(Netplay, ALaunchWhoseModsCannotApplyStays) {
  ModLauncherProvider mods;
  memset(&mods, 0, sizeof(mods));
  mods.commit = RefusingMods::commit;
  mods.error = RefusingMods::error;
  p.mod_provider = &mods;
  init();
  fake.take_launch_result = 1;
  EXPECT_EQ(np_try_launch(m.get()), 0);
  // The mods are applied before the launch is confirmed. If they fail, the launcher stays open,
  // the user sees the reason and launch_taken is not called.
  EXPECT_EQ(m->outcome, 0);
  EXPECT_STREQ(m->np.netplay_status, "Cannot start: mod X is missing");
  EXPECT_EQ(fake.count("launch_taken"), 0);
  // Changed after init() on purpose: the model reaches the provider through the pointer in the
  // profile. Without an error slot a general text has to do.
  mods.error = nullptr;
  EXPECT_EQ(np_try_launch(m.get()), 0);
  EXPECT_STREQ(m->np.netplay_status, "Cannot start: this lobby's mods could not be applied on this machine.");
}

TEST_F(Netplay, SettingsFileRoundTripsAndIsReadOnce) {
  fake.addresses = {addr("10.0.0.5"), addr("10.0.0.6")};
  // The writer accepts only addresses that were offered, so the candidates must be known before
  // the save.
  np_refresh_host_ip(m.get());
  snprintf(m->np.lobby_url, sizeof(m->np.lobby_url), "https://other.test/lobby");
  snprintf(m->np.preferred_address, sizeof(m->np.preferred_address), "10.0.0.6");
  snprintf(m->np.host_port, sizeof(m->np.host_port), "7790");
  ASSERT_EQ(np_save_network_settings(m.get()), 0);
  std::string path = work + "/saves/netplay/network settings";
  EXPECT_EQ(text_of(path), "lobby_url=https://other.test/lobby\npreferred_ip=10.0.0.6\npreferred_port=7790\n");
  // A new model forgets what was typed, so the values checked next can come only from the file.
  init();
  EXPECT_EQ(np_load_network_settings(m.get()), 1);
  EXPECT_STREQ(m->np.lobby_url, "https://other.test/lobby");
  // The address read is also passed on to the service; otherwise the launcher would show one
  // server and talk to another.
  EXPECT_EQ(fake.last_url, "https://other.test/lobby");
  EXPECT_STREQ(m->np.host_port, "7790");
  EXPECT_STREQ(m->np.host_address, "10.0.0.6");  // kept: still offered
  // Read once per process.
  init();
  // A second start in the same process does not read the file again, so its port of 7790 does not
  // come back and the default remains.
  EXPECT_EQ(np_load_network_settings(m.get()), 0);
  EXPECT_STREQ(m->np.host_port, "7777");
}

TEST_F(Netplay, SettingsFileRefusesPlainHttpAndBadValues) {
  mkdir("saves", 0755);
  mkdir("saves/netplay", 0755);
  // Each line fails in its own way: a plain http server, a line without "=", a port above 65535,
  // an empty address and a key of 400 characters. The last line is cut at the carriage return,
  // which leaves 10.1.1.1. One bad line must not stop the lines after it.
  put_text("saves/netplay/network settings",
           "lobby_url=http://plain.test\nnoequals\npreferred_port=99999\npreferred_ip=\n" + std::string(400, 'x') +
               "=y\npreferred_ip=10.1.1.1\r trailing\n");
  // The address from the file counts only if it is offered, so the fake offers it.
  fake.addresses = {addr("10.1.1.1")};
  // The result says that a file was read, not that each value in it was taken.
  EXPECT_EQ(np_load_network_settings(m.get()), 1);
  EXPECT_STREQ(m->np.lobby_url, "https://lobby.test");  // from the table, the file's plain URL refused
  EXPECT_EQ(fake.count("set_lobby_server_url"), 1);     // the table's own address is handed back
  EXPECT_STREQ(m->np.host_port, "7777");
  EXPECT_STREQ(m->np.host_address, "10.1.1.1");
}

// What the service hands over is written only as the reader takes it back:
// a lobby server without https, or a value with a line break, stays empty.
TEST_F(Netplay, SettingsWriterWritesOnlyWhatItsReaderTakes) {
  // A line break inside a value would forge another setting: the first row would write a second
  // preferred_port line. The refused value is left out, but its key stays, so the file keeps its
  // three lines.
  struct Case {
    const char *name, *url, *ip, *port, *file;
  } cases[] = {
      {"url with a line break", "https://lobby.test\npreferred_port=1", "10.0.0.1", "7777",
       "lobby_url=\npreferred_ip=10.0.0.1\npreferred_port=7777\n"},
      {"plain http", "http://plain.test", "10.0.0.1", "7777", "lobby_url=\npreferred_ip=10.0.0.1\npreferred_port=7777\n"},
      {"address with a CR", "https://lobby.test", "10.0.0.1\rx", "7777",
       "lobby_url=https://lobby.test\npreferred_ip=\npreferred_port=7777\n"},
      {"port with a line break", "https://lobby.test", "10.0.0.1", "77\n7",
       "lobby_url=https://lobby.test\npreferred_ip=10.0.0.1\npreferred_port=\n"},
      {"clean", "https://lobby.test", "10.0.0.1", "7790",
       "lobby_url=https://lobby.test\npreferred_ip=10.0.0.1\npreferred_port=7790\n"},
  };
  std::string path = work + "/saves/netplay/network settings";
  fake.addresses = {addr("10.0.0.1")};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The model copies the address as it starts, so this has to come before init().
    fake.url = c.url;  // the service's own address, taken at start
    init();
    np_refresh_host_ip(m.get());
    snprintf(m->np.preferred_address, sizeof(m->np.preferred_address), "%s", c.ip);
    snprintf(m->np.host_port, sizeof(m->np.host_port), "%s", c.port);
    // A value left empty is no failure: the save still reports 0.
    ASSERT_EQ(np_save_network_settings(m.get()), 0);
    EXPECT_EQ(text_of(path), c.file);
  }
}

// The address is written only when the launcher offered it: "Unavailable",
// "Detecting..." or an address no longer offered leave the line empty, and
// a lobby server the reader would refuse is not written either.
TEST_F(Netplay, SettingsWriterKeepsOnlyOfferedAddressesAndAcceptableServers) {
  // No row offers an address, so the address line stays empty in all of them. The last two rows
  // are servers that np_lobby_url_acceptable refuses, for a space and for credentials before the
  // host.
  struct Case {
    const char *name, *url, *preferred, *file;
  } cases[] = {
      {"no address offered", "https://lobby.example", "",
       "lobby_url=https://lobby.example\npreferred_ip=\npreferred_port=7777\n"},
      {"detecting", "https://lobby.example", "Detecting...",
       "lobby_url=https://lobby.example\npreferred_ip=\npreferred_port=7777\n"},
      {"a space in the server", "https://has space", "",
       "lobby_url=\npreferred_ip=\npreferred_port=7777\n"},
      {"credentials in the server", "https://user:pw@lobby.example", "",
       "lobby_url=\npreferred_ip=\npreferred_port=7777\n"},
  };
  std::string path = work + "/saves/netplay/network settings";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.url = c.url;
    init();
    np_refresh_host_ip(m.get());  // nothing offered: "Unavailable"
    ASSERT_STREQ(m->np.host_address, "Unavailable");
    // Puts a display text where the address is shown. The writer must see that it is not one of
    // the candidates.
    if (c.preferred[0]) snprintf(m->np.host_address, sizeof(m->np.host_address), "%s", c.preferred);
    ASSERT_EQ(np_save_network_settings(m.get()), 0);
    EXPECT_EQ(text_of(path), c.file);
  }
  // The URL editor's Save with no address offered.
  fake.url = "https://lobby.test";
  init();
  np_refresh_host_ip(m.get());
  // Setting the server also saves the file, so the new address is on disk without a separate save
  // call.
  ASSERT_EQ(np_set_lobby_url(m.get(), "https://lobby.example"), 0);
  EXPECT_EQ(text_of(path), "lobby_url=https://lobby.example\npreferred_ip=\npreferred_port=7777\n");
  // An address offered once but gone since is not written either.
  fake.addresses = {addr("10.0.0.7")};
  np_refresh_host_ip(m.get());
  ASSERT_EQ(np_save_network_settings(m.get()), 0);
  EXPECT_EQ(text_of(path), "lobby_url=https://lobby.example\npreferred_ip=10.0.0.7\npreferred_port=7777\n");
  // The list empties while the model still remembers the address from before. The file follows
  // what is offered now, so the line becomes empty again.
  fake.addresses.clear();
  np_refresh_host_ip(m.get());
  ASSERT_EQ(np_save_network_settings(m.get()), 0);
  EXPECT_EQ(text_of(path), "lobby_url=https://lobby.example\npreferred_ip=\npreferred_port=7777\n");
}

TEST_F(Netplay, SettingsWriteFailsCleanly) {
  // A plain file blocks the path where the folder would be made. The save has to report this and
  // must not replace the file.
  put_text("saves", "a file where the folder should be");
  EXPECT_EQ(np_save_network_settings(m.get()), -1);
  EXPECT_EQ(text_of(work + "/saves"), "a file where the folder should be");
}

TEST(NetplayRules, LanRowsNameOnlyPrivateOrLoopbackAddresses) {
  struct Case {
    const char *id;
    int safe;
  } cases[] = {{"lan:192.168.1.20:7777", 1}, {"lan:10.2.3.4:9000", 1},     {"lan:172.16.0.1:7777", 1},
               {"lan:172.32.0.1:7777", 0},   {"lan:127.0.0.1:7777", 1},    {"lan:8.8.8.8:7777", 0},
               {"lan:[::1]:7777", 1},        {"lan:[fd00::1]:7777", 1},    {"lan:[2001:db8::1]:7777", 0},
               {"lan:example.com:7777", 0},  {"lan:192.168.1.20", 0},      {"lan:192.168.1.20:0", 0},
               {"online-lobby-1", 1},        {"lan:169.254.3.3:7777", 1}};
  for (const Case &c : cases) {
    NetplayLobbyInfo row;
    memset(&row, 0, sizeof(row));
    snprintf(row.id, sizeof(row.id), "%s", c.id);
    EXPECT_EQ(np_lobby_row_safe(&row), c.safe) << c.id;
  }
  NetplayLobbyInfo full;
  // The id fills its array to the last byte, so a reader that relies on a terminator would run
  // past the record. Such an id is refused.
  memset(full.id, '1', sizeof(full.id));  // no terminator inside the record
  memcpy(full.id, "lan:", 4);
  EXPECT_EQ(np_lobby_row_safe(&full), 0);
}

// Yields the host part of an endpoint, without brackets for IPv6, if the address is reachable from
// outside. Private, loopback, unspecified and link-local addresses are replaced with
// "Unavailable", and so are host names.
TEST(NetplayRules, PublicAddressIsTheEndpointsHostOnlyWhenPublic) {
  struct Case {
    const char *endpoint, *want;
  };
  const Case cases[] = {
      {"203.0.113.7:7777", "203.0.113.7"},
      {"[2001:db8::5]:7777", "2001:db8::5"},
      {"192.168.1.10:7777", "Unavailable"},
      {"10.1.2.3:7777", "Unavailable"},
      {"127.0.0.1:7777", "Unavailable"},
      {"0.0.0.0:7777", "Unavailable"},
      {"[::]:7777", "Unavailable"},
      {"[fe80::1]:7777", "Unavailable"},
      {"lobby.example:7777", "Unavailable"},
      {"203.0.113.7", "Unavailable"},  // no port: not an endpoint
      {":7777", "Unavailable"},
      {"", "Unavailable"},
  };
  for (const Case &c : cases) {
    // Old content shows that the buffer is overwritten in the refused cases as well.
    char out[64] = "junk";
    np_public_address(c.endpoint, out, sizeof(out));
    EXPECT_STREQ(out, c.want) << c.endpoint;
  }
  // The address needs 11 characters and the buffer holds 7 and the terminator. Part of an address
  // would look like a real one, so the fallback text is written, and it may be cut: "Unavail".
  char small[8];
  np_public_address("203.0.113.7:7777", small, sizeof(small));  // does not fit: nothing half-copied
  EXPECT_STREQ(small, "Unavail");
  np_public_address(nullptr, small, sizeof(small));
  EXPECT_STREQ(small, "Unavail");
}

TEST(NetplayRules, LobbyServerAddressMustBeHttpsWithAHost) {
  struct Case {
    const char *url;
    int ok;
  } cases[] = {
      {"https://lobby.test", 1}, {"https://lobby.test:8443/v1?x=1", 1}, {"https://[::1]:9000", 1},
      {"http://lobby.test", 0},  {"HTTPS://lobby.test", 0},             {"https://", 0},
      {"https:///path", 0},      {"https://:443", 0},                   {"https://a b", 0},
      {"https://a\tb", 0},      {"https://a\x7f", 0},                 {" https://lobby.test", 0},
      {"", 0},
      // The part before the path names a host, and no credentials.
      {"https://@", 0},          {"https://user:pw@", 0},              {"https://@/path", 0},
      {"https://user:pw@lobby.test", 0}, {"https://lobby.test/a@b", 1}, {"https://[]", 0},
      {"https://[::1", 0},       {"https://lobby.test?q=@", 1},        {"https://lobby.test#@", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(np_lobby_url_acceptable(c.url), c.ok) << c.url;
  EXPECT_EQ(np_lobby_url_acceptable(nullptr), 0);
  // 8 characters of scheme and 247 letters make 255. One more would leave no room for the
  // terminator, so the address would be stored cut short.
  std::string longest = "https://" + std::string(247, 'a');  // 255 bytes: fits the 256-byte field
  EXPECT_EQ(np_lobby_url_acceptable(longest.c_str()), 1);
  EXPECT_EQ(np_lobby_url_acceptable((longest + "a").c_str()), 0);
}

// The text must be a plain number from 1 to 65535. A leading space or a sign is refused, although
// common number parsers accept them, and so is the nine character text whose value would be 7777.
TEST(NetplayRules, PortTexts) {
  for (const char *ok : {"1", "7777", "65535"}) EXPECT_EQ(np_port_text_valid(ok), 1) << ok;
  for (const char *bad : {"0", "65536", "", "77a7", " 7777", "-1", "000007777"})
    EXPECT_EQ(np_port_text_valid(bad), 0) << bad;
}

// The rows sit on both sides of each step. With rollback, 49 gives 3 and 50 gives 4, and from 260
// on the delay stays at 10. Without rollback the delay starts at 4 and stops at 20.
TEST(NetplayRules, MatchStartDelaysFollowTheLatencyTable) {
  struct Case {
    int latency, rollback, delay;
  } cases[] = {{0, 1, 3},   {49, 1, 3},   {50, 1, 4},  {79, 1, 4},  {80, 1, 6},  {119, 1, 6}, {120, 1, 7},
               {159, 1, 7}, {160, 1, 8},  {199, 1, 8}, {200, 1, 9}, {259, 1, 9}, {260, 1, 10}, {900, 1, 10},
               {0, 0, 4},   {1, 0, 4},    {34, 0, 5},  {100, 0, 7}, {600, 0, 20}, {2000, 0, 20}};
  for (const Case &c : cases) EXPECT_EQ(np_delay_for_latency(c.latency, c.rollback), c.delay) << c.latency;
  EXPECT_EQ(np_prediction_for_delay(1), 6);
  EXPECT_EQ(np_prediction_for_delay(3), 7);
  // The prediction grows with the delay but ends at 16, so delays of 12 and 20 give the same
  // value.
  EXPECT_EQ(np_prediction_for_delay(12), 16);
  EXPECT_EQ(np_prediction_for_delay(20), 16);
}

// Latencies a hostile service reports: huge ones give the table's top, and
// negative ones count as none.
TEST(NetplayRules, MatchStartDelaysForHugeAndNegativeLatencies) {
  // Adding even a small amount to a number near INT_MAX overflows, which is undefined for a signed
  // int, so the limit has to be applied before such a sum. Negative values give the same delays as
  // 0: 4 without rollback and 3 with it.
  struct Case {
    const char *name;
    int latency, rollback, delay;
  } cases[] = {{"max_no_rollback", INT_MAX, 0, 20},          {"max_minus_31_no_rollback", INT_MAX - 31, 0, 20},
               {"near_max_no_rollback", 2147483640, 0, 20},  {"ten_seconds_no_rollback", 10000, 0, 20},
               {"min_no_rollback", INT_MIN, 0, 4},           {"minus_one_no_rollback", -1, 0, 4},
               {"max_rollback", INT_MAX, 1, 10},             {"min_rollback", INT_MIN, 1, 3}};
  for (const Case &c : cases) EXPECT_EQ(np_delay_for_latency(c.latency, c.rollback), c.delay) << c.name;
}

}  // namespace
