// The netplay pages headless against the fake service table: the mode
// page's cards, the browser's rows and join rules (a double click joins
// exactly as "Join"), Join Direct, Host Lobby (port texts, a busy LAN port,
// an online host moving up), the lobby room's seats and chat, the match
// start delays, the browser footer's row and its narrow "Actions" menu;
// and, on the X display, pictures of the browser and the lobby room drawn
// by the real frame loop. Every socket binds 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <set>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_net.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_pages.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_pages.h"
#include "mods/mod_provider.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher/netplay_fake.h"
#include "tests/launcher_ui/ui_harness.h"
#include "tests/support/test_support.h"

namespace {

NetplayLobbyInfo lobby(const char *id, const char *name, int players, int cap, int latency, int locked = 0) {
  NetplayLobbyInfo l;
  memset(&l, 0, sizeof(l));
  snprintf(l.id, sizeof(l.id), "%s", id);
  snprintf(l.name, sizeof(l.name), "%s", name);
  l.players = players, l.capacity = cap, l.latency_ms = latency, l.locked = locked;
  snprintf(l.country, sizeof(l.country), "de");
  return l;
}

NetplayMember member(int seat, const char *name, int latency, int ready = 1) {
  NetplayMember mb;
  memset(&mb, 0, sizeof(mb));
  mb.seat = seat, mb.latency_ms = latency, mb.ready = (uint8_t)ready;
  snprintf(mb.name, sizeof(mb.name), "%s", name);
  snprintf(mb.account_id, sizeof(mb.account_id), "acct-%s", name);
  return mb;
}

// A row of the host's mod plan: available, download progress (-1 none) and
// what starting its download answers.
FakeNetplay::Mod lobby_mod(const char *id, const char *name, const char *version, int available, int progress,
                           int result) {
  FakeNetplay::Mod x{};
  snprintf(x.mod.id, sizeof(x.mod.id), "%s", id);
  snprintf(x.mod.name, sizeof(x.mod.name), "%s", name);
  snprintf(x.mod.version, sizeof(x.mod.version), "%s", version);
  x.available = available, x.progress = progress, x.download_result = result;
  return x;
}

// The narrow footer menu's scrolling child while the menu is open, else NULL.
ImGuiWindow *menu_scroll() {
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_ChildWindow) && strstr(w->Name, "##np_footer_scroll")) return w;
  return nullptr;
}

// The fake table and a profile with netplay on, four players and the name
// "Mira"; the probes bind the loopback address.
void netplay_profile(const std::string &work, FakeNetplay &fake, LauncherProfile &p, LauncherSettings &s) {
  launcher_udp_set_probe_address("127.0.0.1");
  np_reset_process_state_for_tests();
  netplay_pages_reset_for_tests();
  zoveve_moderation_load(work.c_str());
  memset(&p, 0, sizeof(p));
  memset(&s, 0, sizeof(s));
  p.console_name = "SUPER NINTENDO";
  p.netplay_feature = 1;
  p.netplay = &fake.table;
  p.max_players = 4;
  s.players = 4;
  snprintf(s.netplay_name, sizeof(s.netplay_name), "Mira");
  fake.connected = 1;
}

class NetplayPages : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    netplay_profile(work, fake, p, s);
    NetplayHostAddress a;
    memset(&a, 0, sizeof(a));
    snprintf(a.address, sizeof(a.address), "192.168.1.10");
    fake.addresses.push_back(a);
    init();
  }
  void TearDown() override {
    launcher_udp_set_probe_address(nullptr);
    np_reset_process_state_for_tests();
    LauncherScratch::TearDown();
  }
  void init() {
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &p, nullptr);
  }
  // The browser page and its footer in one frame, as the shell draws them.
  std::function<void()> browser() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      page_netplay_draw(m.get(), &ui.theme, 103);
      page_netplay_draw(m.get(), &ui.theme, 3);
      ImGui::End();
    };
  }
  std::function<void()> page(int view) {
    return [this, view] {
      // A window of the whole display, as the shell's body gives the pages.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      page_netplay_draw(m.get(), &ui.theme, view);
      ImGui::End();
    };
  }
  void frames(int view, int n = 2) {
    for (int i = 0; i < n; i++) ui.frame(page(view));
  }
  // In the lobby room with these members, a few frames drawn.
  void in_room(int host, std::vector<NetplayMember> members) {
    fake.in_lobby = 1;
    fake.is_host = host;
    fake.members = std::move(members);
    launcher_model_set_view(m.get(), 7);
    frames(7, 3);
  }
  FakeNetplay fake;
  LauncherProfile p;
  LauncherSettings s;
  std::unique_ptr<LauncherModel> m;
  UiHarness ui;
};

TEST_F(NetplayPages, NothingIsDrawnWithNetplayOff) {
  p.netplay_feature = 0;
  init();
  for (int view : {3, 7, 8, 103, 107}) {
    frames(view);
    EXPECT_EQ(ui.find("##card"), nullptr);
    EXPECT_EQ(ui.find("Host Lobby"), nullptr);
    EXPECT_EQ(ui.find("Leave Lobby"), nullptr);
  }
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(NetplayPages, ModePageCardsLeadToTheBrowser) {
  frames(8);
  EXPECT_GE(fake.count("poll"), 1);
  ASSERT_NE(ui.find("##card"), nullptr);
  ui.click("##card", page(8));  // the first card: LAN / Direct IP
  EXPECT_EQ(m->np.netplay_mode, 1);
  EXPECT_EQ(m->view, 3);
}

TEST_F(NetplayPages, BrowserListsRowsAndADoubleClickJoinsAsJoinDoes) {
  fake.lobbies = {lobby("online-1", "First", 1, 2, 40), lobby("lan:192.168.1.20:7777", "Second", 1, 4, -1)};
  launcher_model_set_view(m.get(), 3);
  frames(3, 3);
  EXPECT_GE(fake.count("request_lobby_list"), 1);
  EXPECT_GE(fake.count("set_discovery"), 1);
  // Join of row 1.
  std::vector<const HookItem *> joins;
  for (const HookItem &it : ui.items())
    if (it.label == "Join") joins.push_back(&it);
  ASSERT_EQ(joins.size(), 2u);
  HookItem second = *joins[1];
  ui.click_item(&second, page(3));
  ASSERT_EQ(fake.count("join_lobby"), 1);
  std::string via_button = fake.last_endpoint + "|" + fake.last_password + "|" + fake.last_guest_bind;
  EXPECT_EQ(fake.last_endpoint, "lan:192.168.1.20:7777");
  EXPECT_EQ(m->view, 7);
  EXPECT_EQ(m->np.lan_lobby, 1);
  EXPECT_STREQ(m->np.lobby_address, "192.168.1.20:7777");
  EXPECT_EQ(m->np.lobby_capacity, 4);
  // Back in the browser: a double click on the same row.
  launcher_model_set_view(m.get(), 3);
  frames(3);
  const HookItem *row = nullptr;
  for (const HookItem &it : ui.items())
    if (it.label.rfind("Second", 0) == 0) row = &it;
  ASSERT_NE(row, nullptr);
  HookItem target = *row;
  ImGuiIO &io = ImGui::GetIO();
  io.AddMousePosEvent(target.min.x + 20, (target.min.y + target.max.y) / 2);
  ui.frame(page(3));
  for (int click = 0; click < 2; click++) {
    io.AddMouseButtonEvent(0, true);
    ui.frame(page(3));
    io.AddMouseButtonEvent(0, false);
    ui.frame(page(3));
  }
  ASSERT_EQ(fake.count("join_lobby"), 2);
  EXPECT_EQ(fake.last_endpoint + "|" + fake.last_password + "|" + fake.last_guest_bind, via_button);
  EXPECT_EQ(m->np.selected_lobby, 1);
  EXPECT_EQ(m->view, 7);
}

// A browser row's selection and its Join button share the row's middle
// line, and the button stays inside its own row.
TEST_F(NetplayPages, BrowserRowsKeepTheirControlsOnOneLine) {
  fake.lobbies = {lobby("online-1", "First", 1, 2, 40), lobby("online-2", "Second", 1, 4, 20)};
  launcher_model_set_view(m.get(), 3);
  frames(3, 3);
  std::vector<HookItem> joins;
  for (const HookItem &it : ui.items())
    if (it.label == "Join") joins.push_back(it);
  const HookItem *first = ui.find("First"), *second = ui.find("Second");
  ASSERT_EQ(joins.size(), 2u);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto mid = [](const HookItem &it) { return (it.min.y + it.max.y) / 2; };
  EXPECT_NEAR(mid(joins[0]), mid(*first), 1.0f);
  EXPECT_NEAR(mid(joins[1]), mid(*second), 1.0f);
  EXPECT_LE(joins[0].max.y, second->min.y);
  EXPECT_LE(joins[0].max.y - joins[0].min.y, second->min.y - first->min.y);
}

TEST_F(NetplayPages, JoinRules) {
  m->np.selected_lobby = -1;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.netplay_status, "Select a lobby from the server list.");
  m->np.selected_lobby = 3;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.netplay_status, "Selected lobby is no longer available.");
  fake.lobbies = {lobby("online-1", "Locked", 1, 2, 10, 1), lobby("lan:8.8.8.8:7777", "Outside", 1, 2, 10),
                  lobby("online-2", "Gone", 1, 1, 10)};
  m->np.selected_lobby = 0;
  snprintf(m->np.join_password, sizeof(m->np.join_password), "old");
  np_join_selected(m.get());
  EXPECT_EQ(m->np.password_modal_open, 1);
  EXPECT_STREQ(m->np.join_password, "");
  EXPECT_EQ(fake.count("join_lobby"), 0);
  m->np.selected_lobby = 1;  // a "lan:" row naming a public address
  np_join_selected(m.get());
  EXPECT_EQ(fake.count("join_lobby"), 0);
  EXPECT_NE(std::string(m->np.netplay_status).find("outside your local network"), std::string::npos);
  m->np.selected_lobby = 2;
  fake.join_result = -3;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.netplay_status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  fake.join_result = -1;
  np_join_selected(m.get());
  EXPECT_STREQ(m->np.netplay_status, "Could not join lobby.");
  fake.join_result = 0;
  np_join_selected(m.get());
  EXPECT_EQ(m->view, 7);
  EXPECT_EQ(m->np.lan_lobby, 0);
  EXPECT_EQ(m->np.lobby_capacity, 4);  // capacity 1 falls back to the players, clamped 2..8
  ASSERT_EQ(fake.last_guest_bind.rfind("0.0.0.0:", 0), 0u) << fake.last_guest_bind;
  int bind_port = atoi(fake.last_guest_bind.c_str() + 8);
  EXPECT_TRUE(bind_port >= 7778 && bind_port <= 7809) << bind_port;
}

TEST_F(NetplayPages, JoinDirectBuildsALanRowAndWipesThePassword) {
  snprintf(m->np.direct_address, sizeof(m->np.direct_address), "10.0.0.9");
  snprintf(m->np.direct_port, sizeof(m->np.direct_port), "7800");
  snprintf(m->np.direct_password, sizeof(m->np.direct_password), "hunter2");
  fake.join_result = -3;
  EXPECT_EQ(np_join_direct(m.get()), -3);
  EXPECT_EQ(fake.last_endpoint, "lan:10.0.0.9:7800");
  EXPECT_EQ(fake.last_password, "hunter2");
  EXPECT_STREQ(m->np.direct_password, "");
  EXPECT_NE(std::string(netplay_direct_status()).find("No response from that IP:port."), std::string::npos);
  m->np.direct_address[0] = 0;
  fake.join_result = 0;
  EXPECT_EQ(np_join_direct(m.get()), 0);
  EXPECT_EQ(fake.last_endpoint, "lan:127.0.0.1:7800");
  EXPECT_EQ(m->view, 7);
}

TEST_F(NetplayPages, CreateLobbyNeedsAValidPort) {
  np_host_open(m.get());
  ASSERT_EQ(m->np.host_modal_request, 1);
  EXPECT_STREQ(m->np.lobby_name_edit, "Mira's Lobby");
  EXPECT_STREQ(m->np.host_address, "192.168.1.10");
  for (const char *bad : {"0", "65536", "77a7", "", "-1"}) {
    snprintf(m->np.host_port, sizeof(m->np.host_port), "%s", bad);
    EXPECT_EQ(np_host_can_create(m.get()), 0) << bad;
    frames(3);
    const HookItem *create = ui.find("Create Lobby");
    ASSERT_NE(create, nullptr) << bad;
    EXPECT_TRUE(create->item_flags & ImGuiItemFlags_Disabled) << bad;
    EXPECT_EQ(np_host_create(m.get(), 2), -1);
  }
  snprintf(m->np.host_port, sizeof(m->np.host_port), "7777");
  frames(3);
  EXPECT_FALSE(ui.find("Create Lobby")->item_flags & ImGuiItemFlags_Disabled);
  snprintf(m->np.host_address, sizeof(m->np.host_address), "Unavailable");
  EXPECT_EQ(np_host_can_create(m.get()), 0);
  EXPECT_EQ(fake.count("create_lobby"), 0);
}

TEST_F(NetplayPages, AllowSpectatorsRowOnlyWhereTheServiceHasSpectators) {
  np_host_open(m.get());
  frames(3, 3);
  ASSERT_NE(ui.find("Create Lobby"), nullptr);
  EXPECT_EQ(ui.find("Allow Spectators"), nullptr);
  fake.spectators_supported = 1;
  std::string text = ui.frame_text(page(3));
  EXPECT_NE(text.find("up to 4, on top of the players"), std::string::npos) << text;
  ASSERT_NE(ui.find("Allow Spectators"), nullptr);
  ui.click("Allow Spectators", page(3));
  EXPECT_EQ(fake.spectators_allowed, 1);
  ui.click("Allow Spectators", page(3));
  EXPECT_EQ(fake.spectators_allowed, 0);
  EXPECT_EQ(fake.count("set_spectators_allowed"), 2);
  EXPECT_EQ(fake.count("create_lobby"), 0);
}

TEST_F(NetplayPages, RoomShowsThePublicAddressAndMultitapAnalogIsTheHostsSetting) {
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40, 0)});
  EXPECT_NE(ui.find("##public_ip"), nullptr);
  const HookItem *box = ui.find("##multitap_analog");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->item_flags & ImGuiItemFlags_Disabled);
  ui.click("##multitap_analog", page(7));
  EXPECT_EQ(fake.multitap_analog, 1);
  EXPECT_EQ(fake.count("set_multitap_analog"), 1);
  // A guest sees the host's value and cannot change it.
  fake.is_host = 0;
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Multitap analog (hack) (set by the host)"), std::string::npos) << text;
  box = ui.find("##multitap_analog");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->item_flags & ImGuiItemFlags_Disabled);
  ui.click("##multitap_analog", page(7));
  EXPECT_EQ(fake.multitap_analog, 1);
  EXPECT_EQ(fake.count("set_multitap_analog"), 1);
}

TEST_F(NetplayPages, AutomatchOfferThenWaitingForTheOpponent) {
  fake.automatch_state = 2;
  snprintf(fake.offer.opponent, sizeof(fake.offer.opponent), "Olek");
  fake.offer.seconds_left = 12;
  m->np.automatch_modal_open = 1;
  frames(3, 2);
  std::string text = ui.frame_text(page(3));
  EXPECT_NE(text.find("An opponent is ready."), std::string::npos) << text;
  EXPECT_NE(text.find("Auto-declines in 12s"), std::string::npos) << text;
  EXPECT_NE(text.find("Estimated latency: unknown"), std::string::npos) << text;
  EXPECT_EQ(text.find("Waiting for"), std::string::npos) << text;
  ui.click("Accept", page(3));
  EXPECT_EQ(fake.count("answer_automatch 1"), 1);
  ASSERT_EQ(fake.automatch_state, 3);
  fake.offer.latency_ms = 48;
  text = ui.frame_text(page(3));
  EXPECT_NE(text.find("Waiting for Olek to accept..."), std::string::npos) << text;
  EXPECT_NE(text.find("If they decline you go back to the front of the queue, not the back."), std::string::npos)
      << text;
  EXPECT_NE(text.find("Estimated latency: ~48 ms"), std::string::npos) << text;
  EXPECT_EQ(ui.find("Accept"), nullptr);
  EXPECT_EQ(ui.find("Decline"), nullptr);
  // An unnamed opponent.
  fake.offer.opponent[0] = 0;
  text = ui.frame_text(page(3));
  EXPECT_NE(text.find("Waiting for your opponent to accept..."), std::string::npos) << text;
}

TEST_F(NetplayPages, SignInPageWaitsOffersARetryAndMovesOnWhenSignedIn) {
  launcher_model_set_view(m.get(), 9);
  frames(9, 2);
  EXPECT_EQ(ui.find("##card"), nullptr);  // its own page, not the mode page
  ui.click("Sign in with Discord", page(9));
  EXPECT_EQ(fake.count("start_sign_in"), 1);
  fake.sign_in_state = 1;
  std::string text = ui.frame_text(page(9));
  EXPECT_NE(text.find("Waiting for Discord\xE2\x80\xA6"), std::string::npos) << text;
  EXPECT_EQ(ui.find("Sign in with Discord"), nullptr);
  EXPECT_EQ(ui.find("Retry Discord Sign In"), nullptr);
  frames(9, 60 * 10 + 10);  // past ten seconds at 60 frames a second
  ASSERT_NE(ui.find("Retry Discord Sign In"), nullptr);
  ui.click("Retry Discord Sign In", page(9));
  EXPECT_EQ(fake.count("start_sign_in"), 2);
  frames(9, 2);
  EXPECT_EQ(ui.find("Retry Discord Sign In"), nullptr);  // the clock starts again
  fake.sign_in_state = 3;
  fake.sign_in_detail = "The sign-in was cancelled.";
  text = ui.frame_text(page(9));
  EXPECT_NE(text.find("The sign-in was cancelled."), std::string::npos) << text;
  EXPECT_NE(ui.find("Sign in with Discord"), nullptr);
  EXPECT_EQ(m->view, 9);
  fake.sign_in_state = 2;
  m->netplay_join_pending = 1;
  frames(9, 1);
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np.netplay_mode, 2);
  EXPECT_EQ(m->netplay_join_pending, 0);
  EXPECT_STREQ(m->np.netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST_F(NetplayPages, SignInPageBackReturnsToTheModePage) {
  launcher_model_set_view(m.get(), 9);
  frames(9, 2);
  ui.click("Back", page(9));
  EXPECT_EQ(m->view, 8);
  EXPECT_EQ(fake.count("start_sign_in"), 0);
}

TEST_F(NetplayPages, ALanHostWithABusyPortIsTold) {
  HeldPort busy(47311);
  ASSERT_GE(busy.fd, 0);
  m->np.netplay_mode = 1;
  np_host_open(m.get());
  snprintf(m->np.host_port, sizeof(m->np.host_port), "47311");
  EXPECT_EQ(np_host_create(m.get(), 2), -1);
  EXPECT_STREQ(netplay_host_status(), "Port 47311 is already in use. Choose a different port for this LAN lobby.");
  EXPECT_EQ(fake.count("create_lobby"), 0);
}

TEST_F(NetplayPages, AnOnlineHostMovesToTheNextFreePortAndWipesThePassword) {
  HeldPort busy(47321);
  ASSERT_GE(busy.fd, 0);
  m->np.netplay_mode = 2;
  np_host_open(m.get());
  snprintf(m->np.host_port, sizeof(m->np.host_port), "47321");
  snprintf(m->np.host_password, sizeof(m->np.host_password), "secret");
  EXPECT_EQ(np_host_create(m.get(), 9), 0);
  EXPECT_EQ(fake.last_endpoint, "192.168.1.10:47322");
  EXPECT_EQ(fake.last_password, "secret");
  EXPECT_STREQ(m->np.host_password, "");
  EXPECT_STREQ(m->np.host_port, "47322");
  EXPECT_STREQ(m->np.lobby_address, "192.168.1.10:47322");
  EXPECT_EQ(m->np.lobby_capacity, 4);  // 9 asked, the profile's four players allowed
  EXPECT_EQ(m->view, 7);
  EXPECT_EQ(text_of(work + "/saves/netplay/network settings"),
            "lobby_url=https://lobby.test\npreferred_ip=192.168.1.10\npreferred_port=47322\n");
}

TEST_F(NetplayPages, LobbyRoomShowsSeatsAndSendsOnlyRealChat) {
  fake.in_lobby = 1;
  fake.is_host = 1;
  fake.members = {member(0, "Mira", 20), member(2, "Olek", 130, 0)};
  NetplayChatLine line;
  memset(&line, 0, sizeof(line));
  snprintf(line.author, sizeof(line.author), "Olek");
  snprintf(line.text, sizeof(line.text), "hello");
  line.sequence = 1;
  fake.chat.push_back(line);
  launcher_model_set_view(m.get(), 7);
  frames(7);
  EXPECT_EQ(m->view, 7);
  EXPECT_NE(ui.find("##chat_edit"), nullptr);
  EXPECT_NE(ui.find("X##kick"), nullptr);
  snprintf(m->np.chat_edit, sizeof(m->np.chat_edit), "     ");
  ui.click("Send", page(7));
  EXPECT_EQ(fake.count("chat_send"), 0);
  snprintf(m->np.chat_edit, sizeof(m->np.chat_edit), "  gg wp  ");
  ui.click("Send", page(7));
  ASSERT_EQ(fake.count("chat_send"), 1);
  EXPECT_EQ(fake.last_chat, "gg wp");
  EXPECT_STREQ(m->np.chat_edit, "");
  fake.chat_result = 1;
  snprintf(m->np.chat_edit, sizeof(m->np.chat_edit), "again");
  ui.click("Send", page(7));
  EXPECT_STREQ(m->np.netplay_status, "Chat is not available in this room.");
  EXPECT_STREQ(m->np.chat_edit, "again");
  // Leaving the lobby on the service's side returns to the browser.
  fake.in_lobby = 0;
  frames(7, 1);
  EXPECT_EQ(m->view, 3);
}

TEST_F(NetplayPages, LobbyTypeRowOnlyWhereTheConsolesLink) {
  // The shipped profile has no link: no row, no kind pushed.
  np_host_open(m.get());
  frames(3, 3);
  ASSERT_NE(ui.find("Create Lobby"), nullptr);
  std::string text = ui.frame_text(page(3));
  EXPECT_EQ(text.find("Lobby Type"), std::string::npos) << text;
  EXPECT_NE(text.find("Max Players"), std::string::npos) << text;
  EXPECT_EQ(np_host_create(m.get(), 3), 0);
  EXPECT_EQ(fake.count("set_lobby_kind"), 0);
  EXPECT_EQ(fake.last_players, 3);
  // A profile with linked consoles.
  p.netplay_linked_consoles = 1;
  init();
  np_host_open(m.get());
  frames(3, 3);
  text = ui.frame_text(page(3));
  EXPECT_NE(text.find("Lobby Type"), std::string::npos) << text;
  EXPECT_NE(text.find("Standard \xE2\x80\x94 1 console, 2 players"), std::string::npos) << text;
  EXPECT_EQ(np_host_create(m.get(), 3), 0);
  EXPECT_EQ(fake.lobby_kind_set, 0);
  EXPECT_EQ(fake.last_players, 3);
  // Choosing the linked type: the note, no player-count choice, four players.
  np_host_open(m.get());
  m->np.host_lobby_kind = 1;
  frames(3, 3);
  text = ui.frame_text(page(3));
  EXPECT_NE(text.find("P1/P2 on console A, P3/P4 on console B"), std::string::npos) << text;
  EXPECT_EQ(text.find("Max Players"), std::string::npos) << text;
  EXPECT_EQ(np_host_create(m.get(), 2), 0);
  EXPECT_EQ(fake.lobby_kind_set, 1);
  EXPECT_EQ(fake.last_players, 4);
}

TEST_F(NetplayPages, NetworkSettingsTakesOnlyAnHttpsLobbyServer) {
  m->np.netplay_mode = 2;
  for (int i = 0; i < 2; i++) ui.frame(browser());
  ui.click("Network Settings", browser());
  ASSERT_EQ(m->np.url_modal_open, 1);
  EXPECT_STREQ(m->np.url_edit, "https://lobby.test");
  for (int i = 0; i < 2; i++) ui.frame(browser());
  ASSERT_NE(ui.find("##lobby_server_url"), nullptr);
  // An empty field cannot be saved.
  m->np.url_edit[0] = 0;
  for (int i = 0; i < 2; i++) ui.frame(browser());
  ASSERT_NE(ui.find("Save"), nullptr);
  EXPECT_TRUE(ui.find("Save")->item_flags & ImGuiItemFlags_Disabled);
  // Plain http, a missing host and a space are refused; nothing reaches the
  // service or the file.
  for (const char *bad : {"http://lobby.evil", "https://", "https:///path", "https://a b.test", "ftp://x"}) {
    snprintf(m->np.url_edit, sizeof(m->np.url_edit), "%s", bad);
    ui.click("Save", browser());
    EXPECT_EQ(m->np.url_modal_open, 1) << bad;
    EXPECT_NE(std::string(m->np.url_error).find("https://"), std::string::npos) << bad;
  }
  EXPECT_EQ(fake.count("set_lobby_server_url"), 0);
  EXPECT_FALSE(exists(work + "/saves/netplay/network settings"));
  int lists = fake.count("request_lobby_list");
  snprintf(m->np.url_edit, sizeof(m->np.url_edit), "https://play.example:8443/v1");
  ui.click("Save", browser());
  EXPECT_EQ(m->np.url_modal_open, 0);
  EXPECT_EQ(fake.last_url, "https://play.example:8443/v1");
  EXPECT_STREQ(m->np.lobby_url, "https://play.example:8443/v1");
  EXPECT_GT(fake.count("request_lobby_list"), lists);
  EXPECT_EQ(text_of(work + "/saves/netplay/network settings"),
            "lobby_url=https://play.example:8443/v1\npreferred_ip=192.168.1.10\npreferred_port=7777\n");
  // Cancel puts the service's address back in the field.
  ui.click("Network Settings", browser());
  snprintf(m->np.url_edit, sizeof(m->np.url_edit), "https://typo.example");
  for (int i = 0; i < 2; i++) ui.frame(browser());
  ui.click("Cancel", browser());
  EXPECT_EQ(m->np.url_modal_open, 0);
  EXPECT_STREQ(m->np.url_edit, "https://play.example:8443/v1");
  EXPECT_EQ(fake.count("set_lobby_server_url"), 1);
}

TEST_F(NetplayPages, AutomatchFooterButtonFollowsTheQueue) {
  struct Case {
    const char *name;
    int available, state, seconds, waiting;
    const char *label, *waiting_text, *tooltip;
    bool enabled;
  } cases[] = {
      {"server_without_automatch", 0, 0, 0, 0, "\xE2\x9A\xA1 Automatch", "", "This lobby server does not offer automatch", false},
      {"idle", 1, 0, 0, 0, "\xE2\x9A\xA1 Automatch", "", "Queue for a match against anyone else waiting", true},
      {"queued_alone", 1, 1, 9, 0, "\xE2\x9A\xA1 Queued 0:09", "0 waiting", "Nobody else is waiting yet - click to leave", true},
      {"queued_with_others", 1, 1, 75, 3, "\xE2\x9A\xA1 Queued 1:15", "3 waiting", "Others are waiting in this queue - click to leave", true},
      {"offer_up", 1, 2, 30, 3, "\xE2\x9A\xA1 Automatch", "", "Answer the match offer to continue", false},
      {"offer_accepted", 1, 3, 30, 3, "\xE2\x9A\xA1 Automatch", "", "Answer the match offer to continue", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.automatch_available = c.available, fake.automatch_state = c.state;
    fake.automatch_seconds = c.seconds, fake.automatch_waiting = c.waiting;
    NpAutomatchButton b = np_automatch_button(m.get());
    EXPECT_STREQ(b.label, c.label);
    EXPECT_STREQ(b.waiting, c.waiting_text);
    EXPECT_STREQ(b.tooltip, c.tooltip);
    EXPECT_EQ(b.enabled, c.enabled);
  }
  // Without the slots the build has no automatch at all.
  ZoveveLauncherCNetplayCallbacks bare = fake.table;
  bare.automatch_available = nullptr;
  p.netplay = &bare;
  init();
  EXPECT_STREQ(np_automatch_button(m.get()).tooltip, "This build has no automatch support yet");
  p.netplay = &fake.table;
  init();
  // Pressed: queue, then leave the queue.
  m->np.netplay_mode = 2;
  fake.automatch_available = 1, fake.automatch_state = 0, fake.automatch_waiting = 0;
  frames(103);
  ASSERT_NE(ui.find("##np_automatch"), nullptr);
  EXPECT_EQ(ui.find("Join Direct"), nullptr);
  ui.click("##np_automatch", page(103));
  EXPECT_EQ(fake.count("join_automatch_queue"), 1);
  EXPECT_EQ(fake.automatch_state, 1);
  ui.click("##np_automatch", page(103));
  EXPECT_EQ(fake.count("leave_automatch_queue"), 1);
  EXPECT_EQ(fake.automatch_state, 0);
  // An offer up: the button is off and a click does nothing.
  fake.automatch_state = 2;
  ui.click("##np_automatch", page(103));
  EXPECT_EQ(fake.count("join_automatch_queue"), 1);
  EXPECT_EQ(fake.count("leave_automatch_queue"), 1);
  // LAN / Direct IP has Join Direct in its place.
  m->np.netplay_mode = 1;
  frames(103);
  EXPECT_EQ(ui.find("##np_automatch"), nullptr);
  ui.click("Join Direct", page(103));
  EXPECT_EQ(m->np.direct_modal_open, 1);
}

// The browser footer at a given display width: the row of buttons, or below
// 708 pixels of footer the "Actions" menu holding the same actions.
class NetplayFooter : public NetplayPages {
 protected:
  // The footer window's width at which the footer itself is `footer` wide.
  void footer_width(float footer) {
    ImGui::GetIO().DisplaySize.x = footer + 2 * ImGui::GetStyle().WindowPadding.x;
    frames(103);
  }
  bool narrow() const { return ui.find("Actions") != nullptr; }
  // Presses an action: the row's button, or the menu's entry.
  void press(const std::string &row_label, const std::string &entry_label) {
    if (!narrow()) {
      ASSERT_NE(ui.find(row_label), nullptr) << row_label;
      ui.click(row_label, page(103));
      return;
    }
    open_menu();
    ASSERT_NE(ui.find(entry_label), nullptr) << entry_label;
    ui.click(entry_label, page(103));
    frames(103);
    EXPECT_EQ(ui.find(entry_label), nullptr) << "the menu closes after " << entry_label;
  }
  void open_menu() {
    ui.click("Actions", page(103));
    frames(103);
    ASSERT_NE(menu_scroll(), nullptr);
  }
  // What the footer's actions did, one line per action.
  std::vector<std::string> run_actions() {
    std::vector<std::string> log;
    auto note = [&](const char *what) {
      char line[400];
      snprintf(line, sizeof(line), "%s: host=%d url=%d '%s' lists=%d selected=%d direct=%d join=%d leave=%d dialog=%d",
               what, m->np.host_modal_request, m->np.url_modal_open, m->np.url_edit, fake.count("request_lobby_list"),
               m->np.selected_lobby, m->np.direct_modal_open, fake.count("join_automatch_queue"),
               fake.count("leave_automatch_queue"), m->np.automatch_modal_open);
      log.push_back(line);
    };
    m->np.netplay_mode = 2;
    fake.automatch_available = 1, fake.automatch_state = 0;
    frames(103);
    press("##np_host", "Host Lobby");
    note("host");
    press("Network Settings", "Network Settings");
    note("settings");
    m->np.selected_lobby = 1;
    press("Refresh", "Refresh");
    note("refresh");
    press("##np_automatch", "##np_automatch");  // queue
    note("queue");
    press("##np_automatch", "##np_automatch");  // and leave it
    note("leave");
    fake.automatch_state = 2;  // an offer is up: the action is off
    frames(103);
    if (narrow()) open_menu();
    const HookItem *am = ui.find("##np_automatch");
    if (am) {
      EXPECT_TRUE(am->item_flags & ImGuiItemFlags_Disabled);
      ui.hover("##np_automatch", page(103));
      EXPECT_TRUE(tooltip_visible());
      EXPECT_NE(ui.frame_text(page(103)).find("Answer the match offer to continue"), std::string::npos);
      ui.click("##np_automatch", page(103));
    } else {
      ADD_FAILURE() << "no automatch control";
    }
    note("offer");
    if (narrow()) {
      // A disabled entry keeps the menu open; the click focused the
      // scrolling child, and one Escape still closes the menu.
      EXPECT_NE(menu_scroll(), nullptr);
      ui.key(ImGuiKey_Escape, page(103));
      EXPECT_EQ(menu_scroll(), nullptr);
    }
    m->np.netplay_mode = 1;
    frames(103);
    press("Join Direct", "Join Direct");
    note("direct");
    return log;
  }
};

TEST_F(NetplayFooter, TheWidthPicksTheRowOrTheActionsMenu) {
  struct Case {
    const char *name;
    float footer;
    bool narrow;
  } cases[] = {{"phone_width", 480, true}, {"one_pixel_short", 707, true}, {"exactly_wide", 708, false},
               {"default_window", 1084, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    footer_width(c.footer);
    EXPECT_EQ(narrow(), c.narrow);
    EXPECT_EQ(ui.find("##np_host") != nullptr, !c.narrow);
    EXPECT_EQ(ui.find("Refresh") != nullptr, !c.narrow);
    if (c.narrow) {
      const HookItem *a = ui.find("Actions");
      EXPECT_FLOAT_EQ(a->max.x - a->min.x, 160);
      EXPECT_FLOAT_EQ(a->max.y - a->min.y, 46);
      EXPECT_EQ(menu_scroll(), nullptr);  // closed until pressed
    }
  }
}

TEST_F(NetplayFooter, MenuEntriesDoWhatTheRowButtonsDo) {
  footer_width(1084);
  ASSERT_FALSE(narrow());
  std::vector<std::string> wide = run_actions();
  // A fresh model and service for the narrow run.
  fake.calls.clear();
  init();
  footer_width(640);
  ASSERT_TRUE(narrow());
  open_menu();
  // The four entries in order, in the 220 x 168 scrolling child.
  std::vector<std::string> order;
  for (const HookItem &it : ui.items())
    for (const char *e : {"Host Lobby", "Network Settings", "Refresh", "Join Direct"})
      if (it.label == e) order.push_back(e);
  EXPECT_EQ(order, (std::vector<std::string>{"Host Lobby", "Network Settings", "Refresh"}));
  ImGuiWindow *scroll = menu_scroll();
  EXPECT_FLOAT_EQ(scroll->Size.x, 220);
  EXPECT_FLOAT_EQ(scroll->Size.y, 168);
  EXPECT_TRUE(scroll->ParentWindow && (scroll->ParentWindow->Flags & ImGuiWindowFlags_Popup));
  ui.hover("Refresh", page(103));
  EXPECT_NE(ui.frame_text(page(103)).find("Reload server lobbies and rescan LAN/Direct IP"), std::string::npos);
  ui.key(ImGuiKey_Escape, page(103));
  frames(103);
  ASSERT_EQ(menu_scroll(), nullptr);
  std::vector<std::string> narrow_log = run_actions();
  EXPECT_EQ(narrow_log, wide);
  // And what the actions did, so the two runs agree on the right thing.
  ASSERT_EQ(wide.size(), 7u);
  EXPECT_NE(wide[0].find("host=1"), std::string::npos) << wide[0];
  EXPECT_NE(wide[1].find("url=1 'https://lobby.test'"), std::string::npos) << wide[1];
  EXPECT_NE(wide[2].find("selected=-1"), std::string::npos) << wide[2];
  EXPECT_NE(wide[3].find("join=1 leave=0"), std::string::npos) << wide[3];
  EXPECT_NE(wide[4].find("join=1 leave=1"), std::string::npos) << wide[4];
  EXPECT_NE(wide[5].find("join=1 leave=1 dialog=0"), std::string::npos) << wide[5];
  EXPECT_NE(wide[6].find("direct=1"), std::string::npos) << wide[6];
}

TEST_F(NetplayPages, ModerationListOpensFromThePlayerMenuAndRemovesEntries) {
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});
  ui.right_click("Olek", page(7));
  frames(7);
  ASSERT_NE(ui.find("Moderation list..."), nullptr);
  ui.click("Moderation list...", page(7));
  EXPECT_EQ(m->np.moderation_modal_open, 1);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Nobody is ignored or blocked."), std::string::npos) << text;
  EXPECT_NE(text.find("Right-click a player's name to add one."), std::string::npos) << text;
  zoveve_moderation_set("acct-Olek", "Olek", 2);
  zoveve_moderation_set("acct-Pia", "", 1);
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Names are only labels"), std::string::npos) << text;
  EXPECT_NE(text.find("Blocked"), std::string::npos) << text;
  EXPECT_NE(text.find("Ignored"), std::string::npos) << text;
  EXPECT_NE(text.find("(unknown)"), std::string::npos) << text;
  ui.click("Remove", page(7));  // the first row: Olek
  EXPECT_EQ(zoveve_moderation_level("acct-Olek"), 0);
  EXPECT_EQ(zoveve_moderation_level("acct-Pia"), 1);
  EXPECT_EQ(zoveve_moderation_count(), 1);
  // The list on disk follows.
  EXPECT_EQ(text_of(work + "/moderation.ini").find("acct-Olek"), std::string::npos);
  EXPECT_NE(text_of(work + "/moderation.ini").find("acct-Pia"), std::string::npos);
  frames(7);  // the dialog shrank by the removed row
  ui.click("Close", page(7));
  EXPECT_EQ(m->np.moderation_modal_open, 0);
}

TEST_F(NetplayPages, HostDragsAPlayerToAnOpenSeat) {
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});
  ASSERT_NE(ui.find("Olek"), nullptr);
  ASSERT_NE(ui.find("##member_row_drop"), nullptr);  // P3, the first open slot
  ui.drag("Olek", "##member_row_drop", page(7));
  ASSERT_EQ(fake.seat_actions.size(), 1u);
  EXPECT_EQ(fake.seat_actions[0], std::make_pair(2, 1));
  // The service refusing a host's move names the player and the seat.
  fake.seat_result = 0;
  EXPECT_EQ(np_seat_move(m.get(), 1, 3), -1);
  EXPECT_STREQ(m->np.netplay_status, "Could not move Olek to P4.");
  // Rows that are not there, and a drop on itself, do nothing.
  size_t before = fake.seat_actions.size();
  EXPECT_EQ(np_seat_move(m.get(), 1, 1), -1);
  EXPECT_EQ(np_seat_move(m.get(), 3, 1), -1);   // P4 is empty
  EXPECT_EQ(np_seat_move(m.get(), 1, 4), -1);   // four seats
  EXPECT_EQ(np_seat_move(m.get(), 1, 104), -1);  // four spectator seats
  EXPECT_EQ(fake.seat_actions.size(), before);
}

TEST_F(NetplayPages, AGuestMovesOnlyThemselfAndAsksToSwapATakenSeat) {
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40), member(2, "Pia", 60)});
  // Somebody else's row is not the guest's to move.
  EXPECT_EQ(np_seat_move(m.get(), 2, 3), -1);
  EXPECT_TRUE(fake.seat_actions.empty());
  // Their own row to an open seat.
  EXPECT_EQ(np_seat_move(m.get(), 1, 3), 0);
  EXPECT_EQ(fake.seat_actions.back(), std::make_pair(3, 1));
  fake.seat_result = 0;
  EXPECT_EQ(np_seat_move(m.get(), 1, 3), -1);
  EXPECT_STREQ(m->np.netplay_status, "Could not move to P4 (seat refused by the host).");
  // A taken seat: a swap request, not a move.
  EXPECT_EQ(np_seat_move(m.get(), 1, 2), 0);
  EXPECT_EQ(fake.swap_requests.back(), std::make_pair(2, 1));
  fake.swap_result = 0;
  EXPECT_EQ(np_seat_move(m.get(), 1, 2), -1);
  EXPECT_STREQ(m->np.netplay_status, "Could not ask Pia to swap seats.");
  // Without the swap slot the seat is simply taken.
  ZoveveLauncherCNetplayCallbacks no_swap = fake.table;
  no_swap.request_seat_swap = nullptr;
  m->netplay = &no_swap;
  EXPECT_EQ(np_seat_move(m.get(), 1, 2), -1);
  EXPECT_STREQ(m->np.netplay_status, "P3 is taken.");
  m->netplay = &fake.table;
  // The signed-in account decides which row is yours, not the name.
  fake.sign_in_state = 2;
  fake.signed_in_account = "acct-Pia";
  fake.seat_result = 1;
  EXPECT_EQ(np_seat_move(m.get(), 1, 3), -1);
  EXPECT_EQ(np_seat_move(m.get(), 2, 3), 0);
  EXPECT_EQ(fake.seat_actions.back(), std::make_pair(3, 2));
}

TEST_F(NetplayPages, SwapSeatsPromptAnswersAndTheResultTexts) {
  fake.in_lobby = 1;
  fake.members = {member(0, "Olek", 20), member(1, "Mira", 40)};
  launcher_model_set_view(m.get(), 7);
  fake.swap.state = 1;
  snprintf(fake.swap.name, sizeof(fake.swap.name), "Pia");
  fake.swap.seat = 9;  // the second spectator seat: they count from 8
  fake.swap.watching = 1;
  frames(7, 3);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Pia wants to swap seats with you."), std::string::npos) << text;
  EXPECT_NE(text.find("They are watching from S2; you would move there and they would take your seat."),
            std::string::npos) << text;
  fake.swap.watching = 0;
  fake.swap.seat = 1;
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("They are in P2; you would move there."), std::string::npos) << text;
  ui.click("Keep my seat", page(7));
  EXPECT_EQ(fake.count("answer_seat_swap 0"), 1);
  EXPECT_EQ(fake.count("answer_seat_swap 1"), 0);
  frames(7, 2);
  EXPECT_EQ(ui.find("Keep my seat"), nullptr);
  fake.swap.state = 1;
  frames(7, 2);
  ui.click("Swap", page(7));
  EXPECT_EQ(fake.count("answer_seat_swap 1"), 1);
  // This player's request: declined, waiting, and the cooldown.
  fake.swap.state = 2;
  frames(7, 2);
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("That player kept their seat."), std::string::npos) << text;
  ui.click("OK", page(7));
  EXPECT_EQ(fake.count("ack_seat_swap_result"), 1);
  fake.swap.state = 3;
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Waiting for the other player to accept the seat swap\xE2\x80\xA6"), std::string::npos) << text;
  fake.swap.state = 4;
  fake.swap.seconds = 25;
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Declining seat requests for another 25 s."), std::string::npos) << text;
}

TEST_F(NetplayPages, SpectatorTableAndTheLinkedConsolesLayout) {
  fake.in_lobby = 1;
  fake.is_host = 1;
  NetplayMember watcher = member(8, "Pia", 70);
  watcher.spectator = 1;
  fake.members = {member(0, "Mira", 20), member(1, "Olek", 40), watcher};
  launcher_model_set_view(m.get(), 7);
  frames(7, 3);
  // Without spectators: one table and the plain hint.
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Drag a row to move a player to another seat."), std::string::npos) << text;
  EXPECT_EQ(ui.find("##spectators"), nullptr);
  fake.spectators_supported = fake.spectators_allowed = 1;
  frames(7);
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("drag between the tables to move somebody in or out of play."), std::string::npos) << text;
  EXPECT_NE(text.find("Spectators  1 / 4"), std::string::npos) << text;
  EXPECT_NE(text.find("Watching"), std::string::npos) << text;
  EXPECT_NE(text.find("Open seat"), std::string::npos) << text;
  // Olek into the spectator table: S2 is seat 8 + 1.
  ui.drag("Olek", "Open seat", page(7));
  ASSERT_FALSE(fake.seat_actions.empty());
  EXPECT_EQ(fake.seat_actions.back(), std::make_pair(9, 1));
  // Pia out of it into P3.
  EXPECT_EQ(np_seat_move(m.get(), 100, 2), 0);
  EXPECT_EQ(fake.seat_actions.back(), std::make_pair(2, 8));
  // A linked lobby: two consoles, and the host may not watch.
  fake.lobby_kind = 1;
  frames(7);
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("PSX-Link lobby"), std::string::npos) << text;
  EXPECT_NE(text.find("Console A \xE2\x80\x94 Players 1 & 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Console B \xE2\x80\x94 Players 3 & 4"), std::string::npos) << text;
  EXPECT_NE(text.find("Console B is empty"), std::string::npos) << text;
  size_t before = fake.seat_actions.size();
  EXPECT_EQ(np_seat_move(m.get(), 0, 101), -1);
  EXPECT_STREQ(m->np.netplay_status, "This room cannot run the match with the host in the spectator table.");
  EXPECT_EQ(fake.seat_actions.size(), before);
  fake.members.push_back(member(3, "Rui", 50));
  text = ui.frame_text(page(7));
  EXPECT_EQ(text.find("Console B is empty"), std::string::npos) << text;
}

TEST_F(NetplayPages, LobbyModPlanShowsWhatIsHereAndDownloadsTheRest) {
  fake.in_lobby = 1;
  fake.members = {member(0, "Olek", 20), member(1, "Mira", 40)};
  launcher_model_set_view(m.get(), 7);
  frames(7, 3);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("No mods: a vanilla match."), std::string::npos) << text;
  auto mod = lobby_mod;
  fake.mods = {mod("hd", "HD Sprites", "1.2", 1, -1, 1), mod("music", "", "", 0, -1, 1),
               mod("maps", "Map Pack", "0.9", 0, 40, 1)};
  text = ui.frame_text(page(7));
  EXPECT_NE(text.find("HD Sprites 1.2"), std::string::npos) << text;
  EXPECT_NE(text.find("Installed"), std::string::npos) << text;
  EXPECT_NE(text.find("music"), std::string::npos) << text;  // no name: its id
  EXPECT_NE(text.find("Missing"), std::string::npos) << text;
  EXPECT_NE(text.find("Map Pack 0.9"), std::string::npos) << text;
  // One Download button: the downloading mod shows its progress instead.
  ui.click("Download", page(7));
  EXPECT_EQ(fake.count("start_lobby_mod_download 1"), 1);
  EXPECT_EQ(fake.count("start_lobby_mod_download 2"), 0);
  EXPECT_STREQ(m->np.netplay_status, "");
  fake.mods[1].download_result = 0;
  frames(7);
  ui.click("Download", page(7));
  EXPECT_STREQ(m->np.netplay_status, "Could not start the download of music.");
}

TEST_F(NetplayPages, MatchStartTakesItsDelaysFromTheWorstLatency) {
  fake.members = {member(0, "Mira", 20), member(1, "Olek", 130)};
  EXPECT_EQ(np_start_match(m.get()), 0);
  EXPECT_EQ(fake.delay, 7);
  EXPECT_EQ(fake.prediction, 11);
  fake.rollback_off = 1;
  fake.prediction = -1;
  np_start_match(m.get());
  EXPECT_EQ(fake.delay, 7);  // min(20, max(1, 162 / 33) + 3)
  EXPECT_EQ(fake.prediction, -1);
  fake.manual_delay = 1;
  fake.delay = 2;
  np_start_match(m.get());
  EXPECT_EQ(fake.delay, 2);
  EXPECT_EQ(fake.count("start_match"), 3);
}

// Members the service reports twice on one seat, or on a seat the lobby does
// not have, are not counted.
// A mod provider with two packages, enough for the lobby footer's Mods
// dialog; enable flips a package.
struct FooterMods {
  ModLauncherProvider p{};
  ZoveveLauncherCModPackage pkgs[2]{};
  std::vector<std::string> calls;
  FooterMods() {
    p.user = this;
    snprintf(pkgs[0].id, sizeof(pkgs[0].id), "hd");
    snprintf(pkgs[0].name, sizeof(pkgs[0].name), "HD Sprites");
    snprintf(pkgs[1].id, sizeof(pkgs[1].id), "maps");
    snprintf(pkgs[1].name, sizeof(pkgs[1].name), "Map Pack");
    p.package_count = [](void *) { return 2; };
    p.package_get = [](void *u, int i, ZoveveLauncherCModPackage *out) {
      if (i < 0 || i > 1) return 0;
      *out = static_cast<FooterMods *>(u)->pkgs[i];
      return 1;
    };
    p.enable = [](void *u, const char *id, int on) {
      FooterMods *f = static_cast<FooterMods *>(u);
      f->calls.push_back(std::string("enable ") + id + " " + std::to_string(on));
      for (auto &k : f->pkgs)
        if (!strcmp(k.id, id)) k.enabled = on;
      return 1;
    };
  }
};

class LobbyFooter : public NetplayPages {
 protected:
  // The room page and, below it, its footer row, as the shell lays them out.
  std::function<void()> room() {
    return [this] {
      ImVec2 d = ImGui::GetIO().DisplaySize;
      const ImGuiWindowFlags f = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(d.x, d.y - 70));
      ImGui::Begin("##page", nullptr, f);
      page_netplay_draw(m.get(), &ui.theme, 7);
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(0, d.y - 70));
      ImGui::SetNextWindowSize(ImVec2(d.x, 70));
      ImGui::Begin("##footer", nullptr, f);
      page_netplay_draw(m.get(), &ui.theme, 107);
      ImGui::End();
    };
  }
  void enter(int host, std::vector<NetplayMember> members, bool with_mods) {
    m->mods = with_mods ? &mods.p : nullptr;
    in_room(host, std::move(members));
    for (int i = 0; i < 2; i++) ui.frame(room());
  }
  static NetplayMember missing(NetplayMember mb) {
    mb.missing_mods = 1;
    return mb;
  }
  float width(const char *label) {
    const HookItem *it = ui.find(label);
    return it ? it->max.x - it->min.x : -1;
  }
  FooterMods mods;
};

TEST_F(LobbyFooter, ButtonsFollowTheRoleThePlayersAndTheirMods) {
  struct Case {
    const char *name;
    int host;
    std::vector<NetplayMember> members;
    bool with_mods;
    const char *room_button, *mods_button;  // mods_button NULL: none drawn
    int play;                               // -1 no PLAY, 0 disabled, 1 enabled
    const char *why;                        // PLAY's tooltip, or the guest's text
  } cases[] = {
      {"host_alone", 1, {member(0, "Mira", 20)}, false, "Settings", nullptr, 0,
       "Waiting for another player to join"},
      {"host_alone_missing_mods", 1, {missing(member(0, "Mira", 20))}, true, "Settings", "Mods", 0,
       "Waiting for another player to join"},
      {"host_guest_missing_mods", 1, {member(0, "Mira", 20), missing(member(1, "Olek", 40))}, true, "Settings",
       "Mods", 0, "Waiting for every player to install this lobby's mods"},
      {"host_two_ready", 1, {member(0, "Mira", 20), member(1, "Olek", 40)}, true, "Settings", "Mods", 1, nullptr},
      {"host_two_no_provider", 1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false, "Settings", nullptr, 1,
       nullptr},
      {"guest_with_host", 0, {member(0, "Olek", 20), member(1, "Mira", 40)}, true, "Room Info", "View Mods", -1,
       "Waiting for the host to start\xE2\x80\xA6"},
      {"guest_missing_mods", 0, {member(0, "Olek", 20), missing(member(1, "Mira", 40))}, false, "Room Info",
       nullptr, -1, "Waiting for the host to start\xE2\x80\xA6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    init();
    enter(c.host, c.members, c.with_mods);
    EXPECT_FLOAT_EQ(width("Leave Lobby"), 150);
    EXPECT_FLOAT_EQ(width(c.room_button), 130);
    EXPECT_EQ(ui.find(c.host ? "Room Info" : "Settings"), nullptr);
    const HookItem *leave = ui.find("Leave Lobby"), *roomb = ui.find(c.room_button);
    ASSERT_TRUE(leave && roomb);
    EXPECT_FLOAT_EQ(roomb->min.x - leave->max.x, 10);
    for (const char *mb : {"Mods", "View Mods"}) {
      bool want = c.mods_button && !strcmp(mb, c.mods_button);
      EXPECT_EQ(ui.find(mb) != nullptr, want) << mb;
    }
    if (c.mods_button) {
      EXPECT_FLOAT_EQ(width(c.mods_button), 130);
      EXPECT_FLOAT_EQ(ui.find(c.mods_button)->min.x - roomb->max.x, 10);
    }
    const HookItem *play = ui.find("##lobby_play");
    std::string text = ui.frame_text(room());
    if (c.play < 0) {
      EXPECT_EQ(play, nullptr);
      EXPECT_NE(text.find(c.why), std::string::npos) << text;
    } else {
      ASSERT_NE(play, nullptr);
      EXPECT_FLOAT_EQ(play->max.x - play->min.x, 210);
      EXPECT_FLOAT_EQ(play->max.y - play->min.y, 46);
      EXPECT_EQ((play->item_flags & ImGuiItemFlags_Disabled) != 0, c.play == 0);
      EXPECT_EQ(text.find("Waiting for the host to start"), std::string::npos);
      ui.hover("##lobby_play", room());
      std::string hovered = ui.frame_text(room());
      if (c.why) EXPECT_NE(hovered.find(c.why), std::string::npos) << hovered;
      for (const char *other : {"Waiting for another player to join", "Waiting for every player to install"})
        if (!c.why || !strstr(c.why, other)) EXPECT_EQ(hovered.find(other), std::string::npos) << other;
      // A disabled PLAY starts nothing.
      ui.click("##lobby_play", room());
      EXPECT_EQ(fake.count("start_match"), c.play == 1 ? 1 : 0);
    }
  }
}

TEST_F(LobbyFooter, TooltipsOfTheRoomAndModsButtons) {
  struct Case {
    int host;
    const char *button, *tip;
  } cases[] = {{1, "Settings", "Room address, match settings, and the mod plan"},
               {0, "Room Info", "Room address and the settings the host chose"},
               {1, "Mods", "Pick the mods everyone in this lobby will run"},
               {0, "View Mods", "See the mods the host has enabled for this lobby"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    init();
    enter(c.host, {member(0, "Mira", 20), member(1, "Olek", 40)}, true);
    ui.hover("Leave Lobby", room());
    EXPECT_EQ(ui.frame_text(room()).find(c.tip), std::string::npos);
    ui.hover(c.button, room());
    EXPECT_NE(ui.frame_text(room()).find(c.tip), std::string::npos);
  }
}

TEST_F(LobbyFooter, PlayStartsTheMatchOrSaysWhyNot) {
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 130)}, false);
  ui.click("##lobby_play", room());
  EXPECT_EQ(fake.count("set_ready"), 1);
  EXPECT_EQ(fake.count("start_match"), 1);
  EXPECT_EQ(fake.delay, 7);  // the match start's delay for 130 ms
  EXPECT_STREQ(m->np.netplay_status, "Starting match\xE2\x80\xA6");
  EXPECT_EQ(m->outcome, 0);
  // The service refuses it later: PLAY is free again.
  fake.error_code = "lobby_full";
  ui.frame(room());
  fake.start_result = 1;
  ui.click("##lobby_play", room());
  EXPECT_STREQ(m->np.netplay_status,
               "Could not start lobby (need at least two players, or server rejected start).");
  // Accepted with a launch already waiting: it is taken and the launcher ends.
  fake.start_result = 0;
  fake.take_launch_result = 1;
  fake.table.launch_pending = [](uint64_t) { return 0; };
  EXPECT_EQ(np_lobby_play(m.get()), 0);
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(fake.count("take_launch"), 0);
  fake.error_code = "lobby_full";
  ui.frame(room());
  fake.table.launch_pending = [](uint64_t) { return 1; };
  EXPECT_EQ(np_lobby_play(m.get()), 0);
  EXPECT_EQ(fake.count("take_launch"), 1);
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(LobbyFooter, PlayIsRefusedForAGuestAndBelowTwoSeated) {
  struct Case {
    const char *name;
    int host;
    std::vector<NetplayMember> members;
  } cases[] = {{"guest", 0, {member(0, "Olek", 20), member(1, "Mira", 40)}},
               {"alone", 1, {member(0, "Mira", 20)}},
               {"missing_mods", 1, {member(0, "Mira", 20), missing(member(1, "Olek", 40))}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    enter(c.host, c.members, false);
    EXPECT_EQ(np_lobby_play(m.get()), -1);
    EXPECT_EQ(fake.count("start_match"), 0);
  }
}

TEST_F(LobbyFooter, LeaveLobbyForgetsTheRoomAndReturnsToTheBrowser) {
  fake.table.seat_count = [](uint64_t) { return 6; };
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, true);
  ui.click("Leave Lobby", room());
  EXPECT_EQ(fake.count("leave_lobby"), 1);
  EXPECT_EQ(m->view, 3);
  // Leaving also closes whatever dialog of the room was still up.
  m->np.room_modal_open = m->np.lobby_mods_modal_open = 1;
  m->np.player_menu_open = m->np.report_open = m->np.password_modal_open = 1;
  np_leave_lobby(m.get());
  EXPECT_EQ(m->np.password_modal_open, 0);
  EXPECT_EQ(fake.count("leave_lobby"), 2);
  EXPECT_EQ(m->np.room_modal_open, 0);
  EXPECT_EQ(m->np.lobby_mods_modal_open, 0);
  EXPECT_EQ(m->np.player_menu_open, 0);
  EXPECT_EQ(m->np.report_open, 0);
  // The remembered seat count went with it: a lobby whose service no longer
  // reports one falls back to the profile's players.
  fake.table.seat_count = nullptr;
  in_room(1, {member(0, "Mira", 20)});
  EXPECT_NE(ui.frame_text(page(7)).find("1 / 4 seated"), std::string::npos);
}

TEST_F(LobbyFooter, SettingsOpensTheRoomDialogAndModsTheLobbyMods) {
  snprintf(m->np.lobby_address, sizeof(m->np.lobby_address), "192.168.1.10:7777");
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, true);
  ui.click("Settings", room());
  EXPECT_EQ(m->np.room_modal_open, 1);
  ui.frame(room());
  ImGuiWindow *dlg = ImGui::FindWindowByName("Settings##np_room");
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->Active);
  std::string text = ui.frame_text(room());
  EXPECT_NE(text.find("MATCH SETTINGS"), std::string::npos);
  ui.click("Close", room());
  ui.frame(room());
  EXPECT_EQ(m->np.room_modal_open, 0);
  EXPECT_FALSE(dlg->Active);

  ui.click("Mods", room());
  EXPECT_EQ(m->np.lobby_mods_modal_open, 1);
  ui.frame(room());
  // The host's switches say they are this machine's, not the lobby's plan.
  EXPECT_NE(ui.frame_text(room()).find("turn mods on or off on this machine only"), std::string::npos);
  ui.click("Map Pack", room());
  EXPECT_EQ(mods.calls, (std::vector<std::string>{"enable maps 1"}));
  EXPECT_EQ(mods.pkgs[1].enabled, 1);
  ui.click("Close", room());
  ui.frame(room());
  EXPECT_EQ(m->np.lobby_mods_modal_open, 0);
}

TEST_F(LobbyFooter, AGuestSeesTheRoomInfoAndTheHostsModsButPicksNone) {
  fake.mods = {lobby_mod("hd", "HD Sprites", "1.2", 1, -1, 1)};
  enter(0, {member(0, "Olek", 20), member(1, "Mira", 40)}, true);
  ui.click("Room Info", room());
  ui.frame(room());
  ImGuiWindow *dlg = ImGui::FindWindowByName("Room Info##np_room");
  ASSERT_NE(dlg, nullptr);
  EXPECT_NE(ui.frame_text(room()).find(" (set by the host)"), std::string::npos);
  ui.click("Close", room());
  ui.frame(room());
  ui.click("View Mods", room());
  ui.frame(room());
  std::string text = ui.frame_text(room());
  EXPECT_NE(text.find("HD Sprites 1.2"), std::string::npos) << text;
  EXPECT_EQ(ui.find("Map Pack"), nullptr);  // the guest's own packages are not offered
  EXPECT_EQ(text.find("on this machine only"), std::string::npos);
  EXPECT_TRUE(mods.calls.empty());
}

// A start the service accepts and answers with a launch at once.
int g_launch_waiting = 0;

TEST_F(LobbyFooter, AClickOnPlayTakesTheLaunchTheServiceAnswersWith) {
  g_launch_waiting = 0;
  fake.take_launch_result = 1;
  fake.table.start_match = [](uint64_t, const LauncherSettings *) {
    g_launch_waiting = 1;
    return 0;
  };
  fake.table.launch_pending = [](uint64_t) { return g_launch_waiting; };
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false);
  EXPECT_EQ(m->outcome, 0);
  ui.click("##lobby_play", room());
  EXPECT_EQ(fake.count("take_launch"), 1);
  EXPECT_EQ(fake.count("launch_taken"), 1);
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(LobbyFooter, AStartWhoseModsCannotBeAppliedSaysWhyAndKeepsTheLauncherOpen) {
  FooterMods fm;
  fm.p.commit = [](void *, const char *) { return 0; };
  fm.p.error = [](void *) { return "HD Sprites 1.2 is not installed"; };
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false);
  m->mods = &fm.p;
  fake.take_launch_result = 1;
  fake.table.launch_pending = [](uint64_t) { return 1; };
  EXPECT_EQ(np_lobby_play(m.get()), 0);
  EXPECT_STREQ(m->np.netplay_status, "Cannot start: HD Sprites 1.2 is not installed");
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(fake.count("launch_taken"), 0);
}

TEST_F(LobbyFooter, PlayWaitsForTheServiceAfterAnAcceptedStart) {
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false);
  auto play_enabled = [&] {
    const HookItem *play = ui.find("##lobby_play");
    return play && !(play->item_flags & ImGuiItemFlags_Disabled);
  };
  ui.click("##lobby_play", room());
  ui.frame(room());
  EXPECT_FALSE(play_enabled());
  fake.delay = -1;
  ui.click("##lobby_play", room());
  EXPECT_EQ(np_lobby_play(m.get()), -1);
  EXPECT_EQ(fake.count("start_match"), 1);
  EXPECT_EQ(fake.count("set_ready"), 1);
  EXPECT_EQ(fake.delay, -1);  // nothing pushed again
  // The service answers with an error: PLAY is back.
  fake.error_code = "lobby_full";
  ui.frame(room());
  ui.frame(room());
  EXPECT_TRUE(play_enabled());
  ui.click("##lobby_play", room());
  EXPECT_EQ(fake.count("start_match"), 2);
  // A player joining changes the room: PLAY is back.
  ui.frame(room());
  EXPECT_FALSE(play_enabled());
  fake.members.push_back(member(2, "Ines", 30));
  ui.frame(room());
  ui.frame(room());
  EXPECT_TRUE(play_enabled());
  // Leaving forgets a start in flight.
  ui.click("##lobby_play", room());
  EXPECT_EQ(fake.count("start_match"), 3);
  np_leave_lobby(m.get());
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false);
  EXPECT_TRUE(play_enabled());
  // A refused start holds nothing.
  fake.start_result = 1;
  ui.click("##lobby_play", room());
  ui.frame(room());
  EXPECT_TRUE(play_enabled());
}

// Every way out of the room: leaving, the service dropping us,
// and another page chosen.
TEST_F(LobbyFooter, AnyWayOutOfTheRoomClosesItsDialogs) {
  struct Case {
    const char *name;
    const char *button;     // the footer button opening the dialog
    const char *inside;     // a control of the dialog
    const char *window;     // the dialog's window
    int exit;               // 0 leaving, 1 dropped by the service, 2 another page
  } cases[] = {
      {"settings_leave", "Settings", "##delay", "Settings##np_room", 0},
      {"settings_dropped", "Settings", "##delay", "Settings##np_room", 1},
      {"settings_other_page", "Settings", "##delay", "Settings##np_room", 2},
      {"mods_leave", "Mods", "Map Pack", "Lobby Mods##np_lobby_mods", 0},
      {"mods_dropped", "Mods", "Map Pack", "Lobby Mods##np_lobby_mods", 1},
      {"mods_other_page", "Mods", "Map Pack", "Lobby Mods##np_lobby_mods", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    mods.calls.clear();
    init();
    enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, true);
    ui.click(c.button, room());
    ui.frame(room());
    ui.frame(room());
    ASSERT_NE(ui.find(c.inside), nullptr);
    if (c.exit == 0) np_leave_lobby(m.get());  // the dialog is modal: the button waits behind it
    if (c.exit == 1) {
      fake.in_lobby = 0;
      ui.frame(room());
    }
    if (c.exit == 2) launcher_model_set_view(m.get(), 3);
    EXPECT_EQ(m->view, 3);
    for (int i = 0; i < 3; i++) ui.frame(browser());
    // A click on the dialog's control, were it still drawn over the browser.
    fake.delay = -1;
    if (const HookItem *it = ui.find(c.inside)) ui.click_item(it, browser());
    EXPECT_EQ(m->np.room_modal_open, 0);
    EXPECT_EQ(m->np.lobby_mods_modal_open, 0);
    ImGuiWindow *dlg = ImGui::FindWindowByName(c.window);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->Active);
    EXPECT_EQ(ui.find(c.inside), nullptr);
    EXPECT_EQ(fake.delay, -1);
    EXPECT_TRUE(mods.calls.empty());
    fake.in_lobby = 1;
  }
}

TEST_F(LobbyFooter, LeaveLobbyForgetsTheLobbysAddressKindAndSize) {
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, true);
  snprintf(m->np.lobby_address, sizeof(m->np.lobby_address), "192.168.1.10:7777");
  m->np.lan_lobby = 1;
  m->np.lobby_capacity = 6;
  ui.click("Leave Lobby", room());
  EXPECT_EQ(m->view, 3);
  EXPECT_STREQ(m->np.lobby_address, "");
  EXPECT_EQ(m->np.lan_lobby, 0);
  EXPECT_EQ(m->np.lobby_capacity, 2);
  // The next room, joined from the list, shows the address its service
  // names, not the one left behind.
  fake.joined_lan = "10.0.0.7:7800";
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  ui.click("Room Info", room());
  ui.frame(room());
  std::string text = ui.frame_text(room());
  EXPECT_NE(text.find("10.0.0.7"), std::string::npos) << text;
  EXPECT_EQ(text.find("192.168.1.10"), std::string::npos) << text;
}

// The colours of the footer window's vertices inside an item's rectangle.
std::set<ImU32> colours_inside(const HookItem *it) {
  std::set<ImU32> out;
  ImGuiWindow *w = ImGui::FindWindowByName("##footer");
  if (!w || !it) return out;
  for (const ImDrawVert &v : w->DrawList->VtxBuffer)
    if (v.pos.x >= it->min.x && v.pos.x <= it->max.x && v.pos.y >= it->min.y && v.pos.y <= it->max.y)
      out.insert(v.col);
  return out;
}

TEST_F(LobbyFooter, LeaveLobbyIsRedWithWhiteText) {
  enter(1, {member(0, "Mira", 20), member(1, "Olek", 40)}, false);
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  ui.frame(room());
  std::set<ImU32> idle = colours_inside(ui.find("Leave Lobby"));
  EXPECT_TRUE(idle.count(ImGui::GetColorU32(ImVec4(0.72f, 0.20f, 0.24f, 1))));
  EXPECT_TRUE(idle.count(IM_COL32_WHITE));
  ui.hover("Leave Lobby", room());
  std::set<ImU32> hovered = colours_inside(ui.find("Leave Lobby"));
  EXPECT_TRUE(hovered.count(ImGui::GetColorU32(ImVec4(0.84f, 0.28f, 0.32f, 1))));
  // The next button keeps the theme's colours.
  std::set<ImU32> settings = colours_inside(ui.find("Settings"));
  EXPECT_FALSE(settings.count(ImGui::GetColorU32(ImVec4(0.72f, 0.20f, 0.24f, 1))));
}

// The footer at window widths down to the narrow test window: its items
// never overlap and stay inside the footer, so a click lands on what is
// drawn there; the guest's text sits on the buttons' centre line.
TEST_F(LobbyFooter, TheFooterKeepsItsItemsApartAtEveryWidth) {
  struct Case {
    const char *name;
    float width;
    int host;
  } cases[] = {{"host_1100", 1100, 1}, {"host_700", 700, 1}, {"host_640", 640, 1}, {"host_560", 560, 1},
               {"guest_1100", 1100, 0}, {"guest_700", 700, 0}, {"guest_640", 640, 0}, {"guest_560", 560, 0}};
  ImVec2 wait_min, wait_max;
  auto footer = [&] {
    room()();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    init();
    ImGui::GetIO().DisplaySize.x = c.width;
    enter(c.host, {member(0, c.host ? "Mira" : "Olek", 20), member(1, c.host ? "Olek" : "Mira", 40)}, true);
    // The last item the footer drew: the guest's text.
    ui.frame([&] {
      ImVec2 d = ImGui::GetIO().DisplaySize;
      ImGui::SetNextWindowPos(ImVec2(0, d.y - 70));
      ImGui::SetNextWindowSize(ImVec2(d.x, 70));
      ImGui::Begin("##footer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      page_netplay_draw(m.get(), &ui.theme, 107);
      wait_min = ImGui::GetItemRectMin();
      wait_max = ImGui::GetItemRectMax();
      ImGui::End();
    });
    std::vector<std::pair<ImVec2, ImVec2>> rects;
    for (const char *label : {"Leave Lobby", c.host ? "Settings" : "Room Info", c.host ? "Mods" : "View Mods"}) {
      const HookItem *it = ui.find(label);
      ASSERT_NE(it, nullptr) << label;
      rects.push_back({it->min, it->max});
      // The label fits its button.
      EXPECT_LE(ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x, it->max.x - it->min.x) << label;
    }
    const HookItem *play = ui.find("##lobby_play");
    if (c.host) {
      ASSERT_NE(play, nullptr);
      rects.push_back({play->min, play->max});
    } else {
      EXPECT_EQ(play, nullptr);
      rects.push_back({wait_min, wait_max});
      float buttons_mid = (rects[0].first.y + rects[0].second.y) * 0.5f;
      EXPECT_NEAR((wait_min.y + wait_max.y) * 0.5f, buttons_mid, 1.0f);
    }
    float right = c.width - ImGui::GetStyle().WindowPadding.x;
    for (size_t i = 0; i < rects.size(); i++) {
      EXPECT_LE(rects[i].second.x, right + 0.5f) << i;
      if (i) {
        EXPECT_GE(rects[i].first.x, rects[i - 1].second.x + 10 - 0.5f) << i;
      }
    }
    // The right-hand item ends at the footer's right edge (the guest's
    // text, when it takes two lines, where its longer line ends).
    if (c.host || c.width >= 1100) {
      EXPECT_NEAR(rects.back().second.x, right, 1.0f);
    } else {
      EXPECT_GT(wait_max.y - wait_min.y, ImGui::GetTextLineHeight() * 1.5f);
    }
    if (c.width >= 1100) {
      EXPECT_FLOAT_EQ(width("Leave Lobby"), 150);
      if (c.host) {
        EXPECT_FLOAT_EQ(play->max.x - play->min.x, 210);
      }
    }
    if (c.host) {
      // A click where PLAY is drawn starts the match and opens no dialog.
      ui.click("##lobby_play", footer);
      EXPECT_EQ(fake.count("start_match"), 1);
      EXPECT_EQ(m->np.lobby_mods_modal_open, 0);
    }
    fake.calls.clear();
  }
}

TEST_F(NetplayPages, ASeatCountsOnceAndOnlyBelowTheSeatCount) {
  fake.in_lobby = 1;
  for (int i = 0; i < 6; i++) fake.members.push_back(member(1, ("Dup" + std::to_string(i)).c_str(), 30));
  fake.members.push_back(member(5, "Beyond", 30));
  fake.members.push_back(member(0, "Mira", 20));
  launcher_model_set_view(m.get(), 7);
  frames(7);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("2 / 4 seated"), std::string::npos) << text;
  EXPECT_NE(text.find("Dup0"), std::string::npos) << text;
  EXPECT_EQ(text.find("Dup1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Beyond"), std::string::npos) << text;
}

TEST_F(NetplayPages, ATakenLaunchFromTheBrowserEndsTheLauncher) {
  fake.take_launch_result = 1;
  fake.table.launch_pending = [](uint64_t) { return 1; };
  launcher_model_set_view(m.get(), 3);
  frames(3, 1);
  EXPECT_EQ(m->outcome, 1);
}

TEST_F(NetplayPages, AnAllNullTableDrawsEveryPage) {
  ZoveveLauncherCNetplayCallbacks empty = empty_netplay_table();
  p.netplay = &empty;
  init();
  for (int view : {8, 3, 103, 7, 107}) frames(view);
  EXPECT_EQ(m->view, 3);  // the lobby room leaves: no in_lobby answer
  EXPECT_STREQ(m->np.host_address, "Unavailable");
  // The dialogs and the seat moves with nothing behind them.
  np_open_url_editor(m.get());
  EXPECT_STREQ(m->np.url_edit, "");
  m->np.moderation_modal_open = 1;
  frames(3, 3);
  EXPECT_NE(ui.find("Close"), nullptr);
  snprintf(m->np.url_edit, sizeof(m->np.url_edit), "https://lobby.test");
  EXPECT_EQ(np_save_url_editor(m.get()), 0);
  EXPECT_STREQ(m->np.lobby_url, "https://lobby.test");
  EXPECT_EQ(np_seat_move(m.get(), 0, 1), -1);
  NpAutomatchButton b = np_automatch_button(m.get());
  EXPECT_FALSE(b.enabled);
  np_automatch_press(m.get());
  // The narrow footer's menu, every entry chosen, with nothing behind it.
  m->np.moderation_modal_open = 0;
  m->np.url_modal_open = 0;
  ImGui::GetIO().DisplaySize.x = 600;
  for (int mode : {2, 1}) {
    m->np.netplay_mode = mode;
    for (const char *entry : {"Host Lobby", "Network Settings", "Refresh", "##np_automatch", "Join Direct"}) {
      m->np.url_modal_open = 0;
      frames(103);
      // An entry that is off or missing leaves the menu open: close it.
      for (int i = 0; i < 2 && menu_scroll(); i++) ui.key(ImGuiKey_Escape, page(103));
      ui.click("Actions", page(103));
      frames(103);
      if (ui.find(entry)) ui.click(entry, page(103));
    }
  }
  EXPECT_EQ(m->np.direct_modal_open, 1);
  EXPECT_EQ(m->np.automatch_modal_open, 0);
}

// ---------------------------------------------------------------------------
// Pictures through the real frame loop (X display)

// The program's own fonts while it lives, as the shipped launcher draws
// them, from a program folder of the test's own: the frame loop keeps its
// moderation list there, so the shipped program's folder stays as it is.
struct ProgramFonts {
  explicit ProgramFonts(const std::string &work) : folder(work + "/program") {
    mkdir(folder.c_str(), 0755);
    symlink((std::string(ZORVANE_BINARY_DIR) + "/bin/assets").c_str(), (folder + "/assets").c_str());
    asset_set_base_for_tests(folder.c_str());
    launcher_backend_find_fonts();
  }
  std::string folder;
  ~ProgramFonts() {
    asset_set_base_for_tests("");
    launcher_backend_find_fonts();
  }
};

// The real frame loop makes and ends its own ImGui context, so this
// fixture has no headless harness.
class NetplayWindow : public LauncherScratch {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tools/test.sh starts Xvfb)";
    LauncherScratch::SetUp();
    netplay_profile(work, fake, p, s);
    for (int i = 0; i < 6; i++) {
      char id[40], name[64];
      snprintf(id, sizeof(id), i % 2 ? "lan:192.168.1.%d:7777" : "online-%d", 20 + i);
      snprintf(name, sizeof(name), "Lobby number %d", i + 1);
      fake.lobbies.push_back(lobby(id, name, 1 + i % 3, 4, i == 3 ? -1 : 20 + 15 * i, i == 2));
    }
    fake.in_lobby = 1;
    fake.members = {member(0, "Mira", 20), member(1, "Olek", 64, 0)};
    NetplayChatLine line;
    memset(&line, 0, sizeof(line));
    snprintf(line.author, sizeof(line.author), "Olek");
    snprintf(line.text, sizeof(line.text), "ready when you are");
    line.sequence = 1;
    fake.chat.push_back(line);
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &p, nullptr);
    snprintf(m->np.lobby_address, sizeof(m->np.lobby_address), "192.168.1.10:7777");
    theme = launcher_theme_default();
    ASSERT_EQ(launcher_platform_open(&plat, "Netplay pages", 1100, 880), 1);
    opened = true;
  }
  void TearDown() override {
    if (!opened) return;
    launcher_platform_close(&plat);
    unsetenv("ZUZ_SCRIPT");
    launcher_udp_set_probe_address(nullptr);
    np_reset_process_state_for_tests();
    LauncherScratch::TearDown();
  }
  // Runs the loop on `view` until the script's shot; the picture's pixels.
  std::vector<uint8_t> shot(const char *view_name, const std::string &png, int *w, int *h) {
    std::string script = std::string("view:") + view_name + ";wait:3;shot:" + png + ";quit";
    setenv("ZUZ_SCRIPT", script.c_str(), 1);
    m->outcome = 0;
    launcher_backend_run(&plat, m.get(), &theme);
    return pixels(png, w, h);
  }
  // A picture's RGB pixels (empty when it cannot be read).
  static std::vector<uint8_t> pixels(const std::string &png, int *w, int *h) {
    int n = 0;
    unsigned char *px = stbi_load(png.c_str(), w, h, &n, 3);
    std::vector<uint8_t> out;
    if (px) out.assign(px, px + (size_t)*w * *h * 3);
    stbi_image_free(px);
    return out;
  }
  FakeNetplay fake;
  LauncherProfile p;
  LauncherSettings s;
  std::unique_ptr<LauncherModel> m;
  LauncherTheme theme;
  LauncherPlatform plat{};
  bool opened = false;
};

TEST_F(NetplayWindow, BrowserAndLobbyRoomPictures) {
  std::string dir = std::string(ZORVANE_BINARY_DIR) + "/tests/launcher_ui";
  // The shipped program's own list, which this test must not touch.
  const std::string shipped_list = std::string(ZORVANE_BINARY_DIR) + "/bin/moderation.ini";
  const std::string shipped_before = text_of(shipped_list);
  ProgramFonts fonts(work);
  int w = 0, h = 0;
  std::vector<uint8_t> browser = shot("netplay", dir + "/netplay_browser.png", &w, &h);
  ASSERT_FALSE(browser.empty());
  EXPECT_GT(w, 0);
  EXPECT_EQ(m->view, 3);
  EXPECT_GE(fake.count("set_discovery"), 1);
  std::vector<uint8_t> room = shot("lobby", dir + "/netplay_lobby.png", &w, &h);
  ASSERT_FALSE(room.empty());
  EXPECT_EQ(m->view, 7);
  EXPECT_NE(browser, room);
  // The host's footer with a mod provider: Settings, Mods, and PLAY held back
  // while Olek lacks the lobby's mods.
  FooterMods provider;
  m->mods = &provider.p;
  fake.is_host = 1;
  fake.members[1].missing_mods = 1;
  std::vector<uint8_t> host_room = shot("lobby", dir + "/netplay_lobby_host.png", &w, &h);
  ASSERT_FALSE(host_room.empty());
  EXPECT_NE(host_room, room);
  fake.members[1].missing_mods = 0;
  fake.is_host = 0;
  m->mods = nullptr;
  // The host dialog over the browser, with spectators offered.
  fake.spectators_supported = 1;
  fake.in_lobby = 0;
  np_host_open(m.get());
  std::vector<uint8_t> host = shot("netplay", dir + "/netplay_host.png", &w, &h);
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(m->np.host_modal_open, 1);
  EXPECT_NE(host, browser);
  m->np.host_modal_open = 0;
  // A linked lobby with a spectator, and this player's swap request waiting.
  fake.in_lobby = 1;
  fake.spectators_allowed = 1;
  fake.lobby_kind = 1;
  NetplayMember watcher = member(8, "Pia", 70);
  watcher.spectator = 1;
  fake.members.push_back(watcher);
  fake.swap.state = 3;
  std::vector<uint8_t> linked = shot("lobby", dir + "/netplay_lobby_linked.png", &w, &h);
  ASSERT_FALSE(linked.empty());
  EXPECT_NE(linked, room);
  // Somebody asks to swap.
  fake.swap.state = 1;
  snprintf(fake.swap.name, sizeof(fake.swap.name), "Pia");
  fake.swap.watching = 1;
  fake.swap.seat = 8;
  std::vector<uint8_t> swap = shot("lobby", dir + "/netplay_swap.png", &w, &h);
  ASSERT_FALSE(swap.empty());
  EXPECT_NE(swap, linked);
  fake.swap.state = 0;
  // The browser's Network Settings and the moderation list.
  fake.in_lobby = 0;
  m->np.netplay_mode = 2;
  fake.automatch_state = 1, fake.automatch_seconds = 83, fake.automatch_waiting = 2;
  np_open_url_editor(m.get());
  std::vector<uint8_t> url = shot("netplay", dir + "/netplay_network_settings.png", &w, &h);
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(m->np.url_modal_open, 1);
  m->np.url_modal_open = 0;
  // The frame loop loads the list from the program's folder.
  zoveve_moderation_load(fonts.folder.c_str());
  zoveve_moderation_set("acct-Olek", "Olek", 2);
  zoveve_moderation_set("acct-Pia", "Pia", 1);
  ASSERT_EQ(zoveve_moderation_save(), 0);
  m->np.moderation_modal_open = 1;
  std::vector<uint8_t> mods = shot("netplay", dir + "/netplay_moderation.png", &w, &h);
  ASSERT_FALSE(mods.empty());
  EXPECT_NE(mods, url);
  EXPECT_EQ(zoveve_moderation_level("acct-Pia"), 1);  // read back by the frame loop
  EXPECT_NE(text_of(fonts.folder + "/moderation.ini").find("acct-Pia"), std::string::npos);
  // A full list scrolls inside the dialog.
  for (int i = 2; i < kModerationMaxEntries; i++) {
    char id[32];
    snprintf(id, sizeof(id), "acct-%03d", i);
    zoveve_moderation_set(id, id, 1 + i % 2);
  }
  ASSERT_EQ(zoveve_moderation_save(), 0);
  m->np.moderation_modal_open = 1;
  std::vector<uint8_t> full = shot("netplay", dir + "/netplay_moderation_full.png", &w, &h);
  ASSERT_FALSE(full.empty());
  EXPECT_NE(full, mods);
  EXPECT_EQ(text_of(shipped_list), shipped_before);
}

// The narrow window: the footer's actions behind "Actions", opened and used
// through real mouse clicks; and the lobby room with the host's mod plan.
TEST_F(NetplayWindow, NarrowFooterMenuAndTheLobbyModPlan) {
  std::string dir = std::string(ZORVANE_BINARY_DIR) + "/tests/launcher_ui";
  ProgramFonts fonts(work);
  int w = 0, h = 0;
  // The host's room with an installed, a missing and a downloading mod.
  fake.is_host = 1;
  fake.mods = {lobby_mod("hd", "HD Sprites", "1.2", 1, -1, 1), lobby_mod("music", "Orchestra", "2.0", 0, -1, 1),
               lobby_mod("maps", "Map Pack", "0.9", 0, 40, 1)};
  // The window as tall as the test display, so the room panel shows the whole plan.
  std::vector<uint8_t> plan = shot("lobby;size:1280x1024", dir + "/netplay_lobby_mods.png", &w, &h);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(m->view, 7);
  fake.mods.clear();
  std::vector<uint8_t> vanilla = shot("lobby;size:1280x1024", dir + "/netplay_lobby_vanilla.png", &w, &h);
  EXPECT_NE(plan, vanilla);
  // The browser at 640 pixels: "Actions" at the footer's left, its menu
  // opened above it, and "Network Settings" chosen there (the coordinates
  // are those of this layout's button and entry).
  fake.in_lobby = 0;
  m->np.netplay_mode = 2;
  fake.automatch_available = 1;
  std::string narrow = dir + "/netplay_narrow.png", menu = dir + "/netplay_narrow_menu.png",
              after = dir + "/netplay_narrow_after.png";
  std::string script = "view:netplay;size:640x720;wait:3;shot:" + narrow + ";click:104,674;wait:3;shot:" + menu +
                       ";click:100,494;wait:3;shot:" + after + ";quit";
  setenv("ZUZ_SCRIPT", script.c_str(), 1);
  ASSERT_EQ(m->np.url_modal_open, 0);
  m->outcome = 0;
  launcher_backend_run(&plat, m.get(), &theme);
  std::vector<uint8_t> closed = pixels(narrow, &w, &h), open = pixels(menu, &w, &h), done = pixels(after, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 720);
  ASSERT_FALSE(closed.empty());
  ASSERT_FALSE(open.empty());
  EXPECT_NE(open, closed);
  // The entry opened the lobby-server dialog, and the menu closed behind it.
  EXPECT_EQ(m->np.url_modal_open, 1);
  EXPECT_STREQ(m->np.url_edit, "https://lobby.test");
  EXPECT_NE(done, open);
}

// A start the service answers with a launch at once, for the window below.
int g_window_launch = 0;

// The host's lobby footer at 640 pixels with a mod provider: a click at
// x 430, right of where "Mods" ends, lands on PLAY and takes the launch
// (the coordinates are this layout's footer row). `after_click` goes into
// the script right after the click.

class NarrowLobbyPlay : public NetplayWindow {
 protected:
  void play(const std::string &after_click) {
    std::string dir = std::string(ZORVANE_BINARY_DIR) + "/tests/launcher_ui";
    ProgramFonts fonts(work);
    FooterMods provider;
    m->mods = &provider.p;
    fake.is_host = 1;
    g_window_launch = 0;
    fake.take_launch_result = 1;
    fake.table.start_match = [](uint64_t, const LauncherSettings *) {
      g_window_launch = 1;
      return 0;
    };
    fake.table.launch_pending = [](uint64_t) { return g_window_launch; };
    std::string before = dir + "/netplay_lobby_narrow.png";
    setenv("ZUZ_SCRIPT",
           ("view:lobby;size:640x720;wait:3;shot:" + before + ";click:430,674;" + after_click + "wait:3;quit").c_str(),
           1);
    m->outcome = 0;
    launcher_backend_run(&plat, m.get(), &theme);
    int w = 0, h = 0;
    ASSERT_FALSE(pixels(before, &w, &h).empty());
    EXPECT_EQ(w, 640);
    EXPECT_EQ(m->np.lobby_mods_modal_open, 0);
    EXPECT_EQ(fake.count("launch_taken"), 1);
    EXPECT_EQ(m->outcome, 1);
  }
};

TEST_F(NarrowLobbyPlay, TheNarrowLobbyFooterTakesAClickWherePlayIsDrawn) { play(""); }

// Another window taking the focus between the click's press and release
// (tests share one display, and every window shown takes the focus) does
// not cancel a scripted click.
TEST_F(NarrowLobbyPlay, AFocusLossInTheMiddleOfAScriptedClickDoesNotCancelIt) { play("blur;"); }

}  // namespace

// ---------------------------------------------------------------------------
// The lobby room against a hostile or slow service

namespace {

NetplayMember watcher(int seat, const char *name, int latency) {
  NetplayMember mb = member(seat, name, latency);
  mb.spectator = 1;
  return mb;
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::vector<const HookItem *> kick_buttons(const UiHarness &ui) {
  std::vector<const HookItem *> out;
  for (const HookItem &it : ui.items())
    if (it.label.find("##kick") != std::string::npos) out.push_back(&it);
  return out;
}

// The room with the lobby footer below it, as the shell draws them.
class NetplayRoom : public NetplayPages {
 protected:
  std::function<void()> room_and_footer() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // The body above, the footer row below it.
      ImGui::BeginChild("##body", ImVec2(0, -60));
      page_netplay_draw(m.get(), &ui.theme, 7);
      ImGui::EndChild();
      page_netplay_draw(m.get(), &ui.theme, 107);
      ImGui::End();
    };
  }
  // The room drawn again with one slot of the table missing.
  template <typename Slot>
  void without(Slot ZoveveLauncherCNetplayCallbacks::*slot) {
    reduced = fake.table;
    reduced.*slot = nullptr;
    m->netplay = &reduced;
    frames(7);
  }
  ZoveveLauncherCNetplayCallbacks reduced;
  void swap_asked(const char *name, int seat, int watching) {
    fake.swap.state = 1;
    snprintf(fake.swap.name, sizeof(fake.swap.name), "%s", name);
    fake.swap.seat = seat;
    fake.swap.watching = watching;
  }
};

// The host watching a standard lobby: its own spectator row is the host's
// (no kick there), and the guest who took P1 is an ordinary player.
TEST_F(NetplayRoom, TheHostMarkFollowsTheHostIntoTheSpectatorTable) {
  ZoveveLauncherCNetplayCallbacks t = fake.table;
  static int kicked;
  kicked = -100;
  t.kick = [](uint64_t, int seat) { kicked = seat; };
  m->netplay = &t;
  fake.spectators_supported = fake.spectators_allowed = 1;
  in_room(1, {watcher(8, "Mira", 10), member(0, "Olek", 20), member(1, "Pia", 30)});
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("| P1 | Olek | Connected |"), std::string::npos) << text;
  EXPECT_NE(text.find("| S1 | Mira | Host |"), std::string::npos) << text;
  EXPECT_EQ(count_of(text, "| Host |"), 1) << text;
  std::vector<const HookItem *> kicks = kick_buttons(ui);
  ASSERT_EQ(kicks.size(), 2u);  // Olek and Pia; none on the host's row
  for (const HookItem *k : kicks) EXPECT_FALSE(k->item_flags & ImGuiItemFlags_Disabled);
  HookItem first = *kicks[0];
  ui.click_item(&first, page(7));
  EXPECT_EQ(kicked, 0);  // Olek's seat
  // The host's spectator row explains itself when hovered.
  ui.hover("Mira", page(7));
  EXPECT_FALSE(tooltip_visible());
  const HookItem *host_status = ui.find("##host_status");
  ASSERT_NE(host_status, nullptr);
  ui.hover("##host_status", page(7));
  EXPECT_NE(ui.frame_text(page(7)).find("Runs the match in sync. Its controllers do not reach the game."),
            std::string::npos);
}

TEST_F(NetplayRoom, SwapPromptWithoutAnAnswerSlotDoesNotTrapTheRoom) {
  ZoveveLauncherCNetplayCallbacks t = fake.table;
  t.answer_seat_swap = nullptr;
  t.ack_seat_swap_result = nullptr;
  m->netplay = &t;
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  swap_asked("Pia", 0, 0);
  for (int i = 0; i < 3; i++) ui.frame(room_and_footer());
  EXPECT_EQ(ui.find("Keep my seat"), nullptr);  // nothing could answer it
  fake.swap.state = 2;
  for (int i = 0; i < 3; i++) ui.frame(room_and_footer());
  EXPECT_NE(ui.frame_text(room_and_footer()).find("That player kept their seat."), std::string::npos);
  EXPECT_EQ(ui.find("OK"), nullptr);
  ui.click("Leave Lobby", room_and_footer());
  EXPECT_EQ(fake.count("leave_lobby"), 1);
  EXPECT_EQ(m->view, 3);
}

TEST_F(NetplayRoom, ASlowServiceGetsOneAnswerPerRequest) {
  ZoveveLauncherCNetplayCallbacks t = fake.table;
  t.answer_seat_swap = [](uint64_t u, int swap) {
    // The service answers later: the request stays up for now.
    reinterpret_cast<FakeNetplay *>(u)->calls.push_back(swap ? "answer_seat_swap 1" : "answer_seat_swap 0");
  };
  t.ack_seat_swap_result = [](uint64_t u) { reinterpret_cast<FakeNetplay *>(u)->calls.push_back("ack"); };
  m->netplay = &t;
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  swap_asked("Pia", 0, 0);
  for (int i = 0; i < 3; i++) ui.frame(room_and_footer());
  ui.click("Swap", room_and_footer());
  for (int i = 0; i < 2; i++) ui.frame(room_and_footer());
  EXPECT_EQ(ui.find("Keep my seat"), nullptr);  // answered: the prompt is gone
  EXPECT_EQ(fake.count("answer_seat_swap 1"), 1);
  EXPECT_EQ(fake.count("answer_seat_swap 0"), 0);
  // The service moves on, and a later request is asked again.
  fake.swap.state = 0;
  ui.frame(room_and_footer());
  swap_asked("Pia", 0, 0);
  for (int i = 0; i < 3; i++) ui.frame(room_and_footer());
  ASSERT_NE(ui.find("Keep my seat"), nullptr);
  ui.click("Keep my seat", room_and_footer());
  EXPECT_EQ(fake.count("answer_seat_swap 0"), 1);
  // A declined request's result is acknowledged once.
  fake.swap.state = 2;
  for (int i = 0; i < 3; i++) ui.frame(room_and_footer());
  ui.click("OK", room_and_footer());
  for (int i = 0; i < 2; i++) ui.frame(room_and_footer());
  EXPECT_EQ(ui.find("OK"), nullptr);
  EXPECT_EQ(fake.count("ack"), 1);
  ui.click("Leave Lobby", room_and_footer());
  EXPECT_EQ(fake.count("leave_lobby"), 1);
}

// Line breaks and tabs from the service become spaces: no made-up rows or
// lines in the room.
TEST_F(NetplayRoom, ControlBytesInServiceNamesDrawNoExtraLines) {
  NetplayMember rui = member(2, "Rui\nP4    Evil", 50);
  rui.missing_mods = 1;
  in_room(0, {member(0, "Olek\nP2    Mira    Host", 20), member(1, "Mira", 30), rui});
  fake.mods = {lobby_mod("a", "Evil\nInstalled", "1\r\n\tv", 0, -1, 1)};
  swap_asked("Pia\nThey are in P1; you would move there.\n", 2, 0);
  frames(7, 3);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Olek P2    Mira    Host"), std::string::npos) << text;
  EXPECT_NE(text.find("Rui P4    Evil"), std::string::npos) << text;
  EXPECT_NE(text.find("Missing mods: Rui P4    Evil"), std::string::npos) << text;
  EXPECT_NE(text.find("Evil Installed 1   v"), std::string::npos) << text;
  EXPECT_NE(text.find("Pia They are in P1; you would move there.  wants to swap seats with you."), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(count_of(text, "They are in P"), 2) << text;  // the name's copy and the real line
  EXPECT_NE(text.find("They are in P3; you would move there."), std::string::npos) << text;
}

// Seats the service numbers outside the lobby are not drawn as seats, and
// the spectator seats never overlap the player seats.
TEST_F(NetplayRoom, SeatNumbersOutsideTheLobbyAreRefused) {
  fake.spectators_supported = fake.spectators_allowed = 1;
  struct Case {
    const char *name;
    int first_spectator, want_s4;
  } cases[] = {{"near the top of int", INT_MAX - 1, 11}, {"overlapping the players", 0, 11},
               {"below zero", -5, 11}, {"after the seats", 8, 11}, {"further on", 20, 23}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.first_spectator = c.first_spectator;
    fake.seat_actions.clear();
    in_room(1, {member(0, "Mira", 10), member(1, "Olek", 20)});
    EXPECT_EQ(np_seat_move(m.get(), 1, 103), 0);
    ASSERT_EQ(fake.seat_actions.size(), 1u);
    EXPECT_EQ(fake.seat_actions[0], std::make_pair(c.want_s4, 1));
  }
  // A watcher on a seat outside the table, and two on one seat: the first keeps it.
  fake.first_spectator = 8;
  in_room(1, {member(0, "Mira", 10), watcher(INT_MIN, "Low", 5), watcher(9, "Pia", 10), watcher(9, "Rui", 10)});
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("Pia"), std::string::npos) << text;
  EXPECT_EQ(text.find("Rui"), std::string::npos) << text;
  EXPECT_EQ(text.find("Low"), std::string::npos) << text;
  // A swap request from a seat that is none of the lobby's names no seat.
  for (int seat : {-7, INT_MAX, INT_MIN, 8}) {
    SCOPED_TRACE(seat);
    swap_asked("Pia", seat, 0);
    frames(7, 2);
    text = ui.frame_text(page(7));
    EXPECT_NE(text.find("Pia wants to swap seats with you."), std::string::npos) << text;
    EXPECT_EQ(text.find("They are"), std::string::npos) << text;
  }
  swap_asked("Pia", 12, 1);  // S5 does not exist
  frames(7, 2);
  text = ui.frame_text(page(7));
  EXPECT_EQ(text.find("They are"), std::string::npos) << text;
}

// A drop moves the player who was dragged: when somebody else sits in that
// seat by then, nothing moves.
TEST_F(NetplayRoom, ADropActsOnlyOnThePlayerWhoWasDragged) {
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});
  int frame = 0;
  auto body = page(7);
  auto changing = [&] {
    if (++frame == 5) fake.members = {member(0, "Mira", 20), member(1, "Pia", 40)};  // Olek left, Pia took P2
    body();
  };
  ui.drag("Olek", "##member_row_drop", changing);
  EXPECT_TRUE(fake.seat_actions.empty());
  EXPECT_STREQ(m->np.netplay_status, "Olek is no longer in P2.");
  // The same drag with nobody changing seats moves Olek.
  fake.members = {member(0, "Mira", 20), member(1, "Olek", 40)};
  frames(7);
  ui.drag("Olek", "##member_row_drop", page(7));
  ASSERT_EQ(fake.seat_actions.size(), 1u);
  EXPECT_EQ(fake.seat_actions[0], std::make_pair(2, 1));
}

// The swap record numbers a watcher's seat as the member records do.
TEST_F(NetplayRoom, ASwapFromTheSpectatorTableNamesItsSeat) {
  fake.first_spectator = 12;
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  swap_asked("Pia", 13, 1);
  frames(7, 3);
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("They are watching from S2; you would move there and they would take your seat."),
            std::string::npos)
      << text;
}

// Watching and playing for this player through the service's own switch.
TEST_F(NetplayRoom, WatchAndPlayButtonsUseTheWatchingSwitch) {
  fake.spectators_supported = fake.spectators_allowed = 1;
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  ASSERT_NE(ui.find("Watch this match"), nullptr);
  EXPECT_EQ(ui.find("Take a player seat"), nullptr);
  ui.click("Watch this match", page(7));
  EXPECT_EQ(fake.count("set_watching 1 -1"), 1);
  fake.members = {member(0, "Olek", 20), watcher(8, "Mira", 40)};
  frames(7);
  EXPECT_EQ(ui.find("Watch this match"), nullptr);
  ASSERT_NE(ui.find("Take a player seat"), nullptr);
  ui.click("Take a player seat", page(7));
  EXPECT_EQ(fake.count("set_watching 0 -1"), 1);
  // Without the slot, or without spectators, neither button.
  fake.spectators_allowed = 0;
  frames(7);
  EXPECT_EQ(ui.find("Take a player seat"), nullptr);
  fake.spectators_allowed = 1;
  without(&ZoveveLauncherCNetplayCallbacks::set_watching);
  EXPECT_EQ(ui.find("Take a player seat"), nullptr);
}

// More than three seats: the multitap follows the service's mode or its
// forcing, and the host switches the mode.
TEST_F(NetplayRoom, MultitapForMoreThanThreeSeats) {
  auto checked = [&] { return (ui.find("##multitap")->status & ImGuiItemStatusFlags_Checked) != 0; };
  fake.multitap_mode = 1;
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});  // four seats
  const HookItem *box = ui.find("##multitap");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->item_flags & ImGuiItemFlags_Disabled);
  EXPECT_TRUE(checked());
  ui.click("##multitap", page(7));
  EXPECT_EQ(fake.count("set_multitap_mode 0"), 1);
  frames(7);
  EXPECT_FALSE(checked());
  // Forced on: on whatever the mode, and not the host's to switch.
  fake.multitap_forced = 1;
  frames(7);
  EXPECT_TRUE(checked());
  EXPECT_TRUE(ui.find("##multitap")->item_flags & ImGuiItemFlags_Disabled);
  // A guest sees the host's setting.
  fake.is_host = 0;
  fake.multitap_forced = 0;
  frames(7);
  EXPECT_NE(ui.frame_text(page(7)).find("Multitap (set by the host)"), std::string::npos);
  EXPECT_TRUE(ui.find("##multitap")->item_flags & ImGuiItemFlags_Disabled);
  // Two seats: no multitap, and the forcing is not asked.
  s.players = 2;
  init();
  netplay_pages_reset_for_tests();
  fake.calls.clear();
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});
  EXPECT_EQ(ui.find("##multitap"), nullptr);
  EXPECT_EQ(fake.count("multitap_forced"), 0);
}

TEST_F(NetplayRoom, PlayerTwoMemoryCardIsTheHostsSetting) {
  in_room(1, {member(0, "Mira", 20), member(1, "Olek", 40)});
  ASSERT_NE(ui.find("##p2_card"), nullptr);
  EXPECT_NE(ui.frame_text(page(7)).find("Player 2 memory card"), std::string::npos);
  ui.click("##p2_card", page(7));
  EXPECT_EQ(fake.count("set_p2_memory_card_allowed 1"), 1);
  fake.is_host = 0;
  frames(7);
  EXPECT_TRUE(ui.find("##p2_card")->item_flags & ImGuiItemFlags_Disabled);
  EXPECT_NE(ui.frame_text(page(7)).find("Player 2 memory card (set by the host)"), std::string::npos);
  without(&ZoveveLauncherCNetplayCallbacks::p2_memory_card_allowed);
  EXPECT_EQ(ui.find("##p2_card"), nullptr);
}

// A joined online lobby has no address of its own: the service names it.
TEST_F(NetplayRoom, TheRoomAsksTheServiceForTheJoinedLobbysAddress) {
  fake.joined_lan = "10.0.0.5:7790";
  in_room(0, {member(0, "Olek", 20), member(1, "Mira", 40)});
  std::string text = ui.frame_text(page(7));
  EXPECT_NE(text.find("10.0.0.5"), std::string::npos) << text;
  EXPECT_NE(text.find("7790"), std::string::npos) << text;
  // What the launcher hosted or joined by address wins.
  snprintf(m->np.lobby_address, sizeof(m->np.lobby_address), "192.168.1.10:7777");
  text = ui.frame_text(page(7));
  EXPECT_EQ(text.find("10.0.0.5"), std::string::npos) << text;
  fake.joined_lan = "10.0.0.5\n:1";
  m->np.lobby_address[0] = 0;
  text = ui.frame_text(page(7));
  EXPECT_EQ(text.find("10.0.0.5"), std::string::npos) << text;  // a broken answer is not shown
  EXPECT_NE(text.find("Unavailable"), std::string::npos) << text;
}

TEST_F(NetplayPages, AutomatchDialogCountsEveryoneWaiting) {
  fake.waiting_total = 12;
  m->np.automatch_modal_open = 1;
  frames(3, 3);
  EXPECT_NE(ui.frame_text(page(3)).find("12 waiting in all queues"), std::string::npos);
  fake.waiting_total = 0;
  EXPECT_EQ(ui.frame_text(page(3)).find("waiting in all queues"), std::string::npos);
}

// A signed-in player's name is claimed on the server before it is kept.
TEST_F(NetplayPages, ASignedInPlayerClaimsTheName) {
  fake.sign_in_state = 2;
  fake.signed_in_name = "Mira";
  snprintf(m->np.name_edit, sizeof(m->np.name_edit), "Mirabel");
  m->np.name_modal_open = 1;
  fake.claim_result = 0;
  np_save_player_name(m.get());
  EXPECT_EQ(fake.count("claim_name Mirabel"), 1);
  EXPECT_EQ(m->np.name_modal_open, 1);
  EXPECT_STREQ(m->np.name_error, "That name is taken. Please pick another one.");
  EXPECT_STRNE(m->np.player_name, "Mirabel");
  fake.claim_result = 1;
  np_save_player_name(m.get());
  EXPECT_EQ(m->np.name_modal_open, 0);
  EXPECT_STREQ(m->np.player_name, "Mirabel");
  // A guest has nothing to claim.
  fake.sign_in_state = 0;
  fake.calls.clear();
  snprintf(m->np.name_edit, sizeof(m->np.name_edit), "Guest");
  np_save_player_name(m.get());
  EXPECT_EQ(fake.count("claim_name Guest"), 0);
  EXPECT_STREQ(m->np.player_name, "Guest");
}

// The empty browser says so inside the window.
TEST_F(NetplayPages, AnEmptyBrowserSaysNoLobbiesYet) {
  frames(3, 3);
  EXPECT_NE(ui.frame_text(page(3)).find("No lobbies yet - host one."), std::string::npos);
  // The text's line fits in the column below the table, not past its end.
  ImGuiWindow *column = nullptr;
  for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
    if (!column && w->Active && strstr(w->Name, "##lobbies_col")) column = w;  // not the table inside
  ASSERT_NE(column, nullptr);
  EXPECT_LE(column->ContentSize.y, column->Size.y);
  EXPECT_EQ(column->ScrollMax.y, 0);
  fake.lobbies.push_back(lobby("online-1", "Room", 1, 4, 20));
  EXPECT_EQ(ui.frame_text(page(3)).find("No lobbies yet - host one."), std::string::npos);
}

// A full moderation list: its rows scroll inside the dialog, only the
// visible ones are laid out, and "Close" stays on screen.
TEST_F(NetplayPages, AFullModerationListKeepsCloseOnScreen) {
  for (int i = 0; i < kModerationMaxEntries; i++) {
    char id[32];
    snprintf(id, sizeof(id), "acct-%03d", i);
    zoveve_moderation_set(id, id, 1 + i % 2);
  }
  m->np.moderation_modal_open = 1;
  frames(3, 3);
  const HookItem *close = ui.find("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_LE(close->max.y, 880);
  int removes = 0;
  for (const HookItem &it : ui.items()) removes += it.label == "Remove";
  EXPECT_GT(removes, 0);
  EXPECT_LT(removes, 40);
  ui.click("Close", page(3));
  EXPECT_EQ(m->np.moderation_modal_open, 0);
}

// Linked consoles need a profile of four players and a service that takes
// the lobby's type.
TEST_F(NetplayPages, LinkedLobbiesNeedFourPlayersAndTheKindSlot) {
  p.netplay_linked_consoles = 1;
  s.players = 2;
  init();
  m->np.netplay_mode = 2;
  np_host_open(m.get());
  frames(3, 3);
  EXPECT_EQ(ui.frame_text(page(3)).find("Lobby Type"), std::string::npos);
  m->np.host_lobby_kind = 1;
  ASSERT_EQ(np_host_create(m.get(), 2), 0);
  EXPECT_EQ(fake.last_players, 2);
  EXPECT_NE(fake.lobby_kind_set, 1);
  EXPECT_EQ(m->np.lobby_capacity, 2);
  // Four players, but a service without the type slot: refused, with a message.
  s.players = 4;
  init();
  ZoveveLauncherCNetplayCallbacks t = fake.table;
  t.set_lobby_kind = nullptr;
  p.netplay = &t;
  init();
  m->np.netplay_mode = 2;
  np_host_open(m.get());
  m->np.host_lobby_kind = 1;
  int creates = fake.count("create_lobby");
  EXPECT_EQ(np_host_create(m.get(), 4), -1);
  EXPECT_EQ(fake.count("create_lobby"), creates);
  EXPECT_STREQ(netplay_host_status(), "This lobby server cannot make a linked-console lobby.");
  // A standard lobby still can be made.
  m->np.host_lobby_kind = 0;
  EXPECT_EQ(np_host_create(m.get(), 4), 0);
  EXPECT_EQ(fake.last_players, 4);
}

}  // namespace
