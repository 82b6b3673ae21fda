// Achievements glue: this build's behaviour without a network transport,
// the memory reader, the launcher's table, and the client paths against a
// canned server standing in for the network.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game/game_rtl.h"
#include "host/host_main.h"
#include "host/hotkeys.h"
#include "host/host_overlays.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_settings_menu.h"
#include "host/pzt_config.h"
#include "host/ra_http.h"
#include "host/snes_osd.h"
#include "host/snes_ra.h"
#include "launcher/launcher_profile.h"
#include "runtime/common_rtl.h"
#include "tests/host/test_util.h"

namespace {

// The names in a folder, one per line, sorted.
std::string Listing(const std::string &dir) {
  std::string listing;
  FILE *ls = popen(("ls -A '" + dir + "'").c_str(), "r");
  char line[256];
  while (ls && fgets(line, sizeof(line), ls)) listing += line;
  if (ls) pclose(ls);
  return listing;
}

std::string Status() {
  char b[128];
  SnesRa_Status(b, sizeof(b));
  return b;
}
std::string Game() {
  char b[160];
  SnesRa_GameStatus(b, sizeof(b));
  return b;
}

class RaOffline : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    RaHttp_SetTransfer(nullptr);
    SnesRa_Reset();
    SnesRa_SetTokenPath((dir / "retroachievements.token").c_str());
    g_config.achievements_enabled = 0;
  }
  void TearDown() override {
    SnesRa_Reset();
    SnesRa_SetTokenPath(nullptr);
  }
  std::string Rom(size_t size, uint8_t fill) {
    std::string p = dir / ("rom" + std::to_string(size) + ".sfc");
    WriteText(p, std::string(size, (char)fill));
    return p;
  }
};

TEST_F(RaOffline, TransportIsUnavailable) { EXPECT_EQ(RaHttp_Available(), 0); }

TEST_F(RaOffline, OffWithoutClientReadsOff) {
  EXPECT_EQ(Status(), "Off");
  EXPECT_EQ(Game(), "No game loaded");
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
}

TEST_F(RaOffline, SwitchingOnSaysNotAvailable) {
  SnesRa_SetEnabled(1);
  EXPECT_EQ(Status(), "Not logged in");
  SnesRa_Init("Quillane", "1.0.1");
  EXPECT_EQ(Status(), "Not available in this build (no network support)");
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
  EXPECT_EQ(SnesRa_Login("user", "secret"), nullptr);
  EXPECT_EQ(Status(), "Not available in this build (no network support)");
  EXPECT_EQ(Game(), "No game loaded");
  SnesRa_SetEnabled(0);
  EXPECT_EQ(Status(), "Off");
}

TEST_F(RaOffline, RomFilesThatCannotBeIdentified) {
  struct Case {
    const char *name;
    std::string path;
    const char *game;
  } cases[] = {
      {"missing", dir / "nope.sfc", "No ROM to identify"},
      {"empty", Rom(0, 0), "ROM not recognised"},
      {"over 16 MiB", Rom(16 * 1024 * 1024 + 1, 0), "ROM not recognised"},
      {"a folder", dir.path, "ROM not recognised"},
  };
  for (const Case &c : cases) {
    SnesRa_Reset();
    SnesRa_LoadGameFromFile(c.path.c_str());
    EXPECT_EQ(Game(), c.game) << c.name;
  }
}

TEST_F(RaOffline, BlockBeforeTheLoadKeepsTheReason) {
  SnesRa_SetEnabled(1);
  SnesRa_SetBlocked("cheats are on");
  EXPECT_EQ(Game(), "cheats are on");
  SnesRa_LoadGameFromFile(Rom(0x8000, 0x5A).c_str());
  EXPECT_EQ(Game(), "cheats are on");
  char reason[128];
  SnesRa_BlockedReason(reason, sizeof(reason));
  EXPECT_STREQ(reason, "cheats are on");
  // An empty reason clears only the stored reason.
  SnesRa_SetBlocked("");
  SnesRa_BlockedReason(reason, sizeof(reason));
  EXPECT_STREQ(reason, "");
  EXPECT_EQ(Game(), "cheats are on");
  SnesRa_SetBlocked(nullptr);
  SnesRa_BlockedReason(reason, sizeof(reason));
  EXPECT_STREQ(reason, "");
}

TEST_F(RaOffline, LogoutRemovesTheTokenFile) {
  std::string token = dir / "retroachievements.token";
  WriteText(token, "player\nabc\n");
  SnesRa_SetEnabled(1);
  SnesRa_Init(nullptr, nullptr);
  SnesRa_Logout();
  EXPECT_FALSE(FileExists(token));
  EXPECT_EQ(Status(), "Not logged in");
  EXPECT_EQ(Game(), "No game loaded");
}

TEST_F(RaOffline, TokenFileIsReplacedOwnerOnlyAndNeverThroughALink) {
  std::string token = dir / "retroachievements.token";
  std::string victim = dir / "victim.txt";
  WriteText(victim, "keep me\n");
  ASSERT_EQ(symlink(victim.c_str(), token.c_str()), 0);
  char user[128], tok[256];
  EXPECT_EQ(SnesRa_LoadToken(user, tok), 0) << "a link is not read";
  ASSERT_EQ(SnesRa_StoreToken("player", "tok123"), 1);
  EXPECT_EQ(ReadText(victim), "keep me\n");
  struct stat st;
  ASSERT_EQ(lstat(token.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(SnesRa_LoadToken(user, tok), 1);
  EXPECT_STREQ(user, "player");
  EXPECT_STREQ(tok, "tok123");
  // What the file could not give back unchanged is refused, the old file kept.
  const std::string longname(128, 'u');
  struct {
    const char *name, *user, *token;
  } refused[] = {{"line feed in the name", "pla\nyer", "t"},
                 {"carriage return in the token", "player", "t\r1"},
                 {"empty token", "player", ""},
                 {"name over 127", longname.c_str(), "t"}};
  for (auto &r : refused) {
    EXPECT_EQ(SnesRa_StoreToken(r.user, r.token), 0) << r.name;
    EXPECT_EQ(ReadText(token), "player\ntok123\n") << r.name;
  }
  // No temporary file is left behind.
  EXPECT_EQ(Listing(dir.path), "retroachievements.token\nvictim.txt\n");
}

TEST_F(RaOffline, LauncherTableAnswersEverySlot) {
  const LauncherAchievementsApi &t = kLauncherAchievements;
  ASSERT_TRUE(t.get_enabled && t.set_enabled && t.login && t.logout && t.logged_in && t.status && t.game_status);
  EXPECT_EQ(t.get_enabled(), 0);
  t.set_enabled(5);
  EXPECT_EQ(g_config.achievements_enabled, 1);
  EXPECT_EQ(t.get_enabled(), 1);
  EXPECT_EQ(SnesRa_Enabled(), 1);
  EXPECT_EQ(t.login("user", "pw"), nullptr);
  EXPECT_EQ(t.logged_in(), 0);
  char b[128];
  t.status(b, sizeof(b));
  EXPECT_STREQ(b, "Not available in this build (no network support)");
  t.game_status(b, sizeof(b));
  EXPECT_STREQ(b, "No game loaded");
  t.set_enabled(0);
  EXPECT_EQ(t.get_enabled(), 0);
  t.status(b, sizeof(b));
  EXPECT_STREQ(b, "Off");
  // A login turns achievements on.
  t.login("", "");
  EXPECT_EQ(t.get_enabled(), 1);
  t.logout();
  t.status(b, 4);
  EXPECT_STREQ(b, "Not");
}

// Whether the settings panel shows `text` in `colour` with its left edge
// at column x on some row: the text drawn alone must match the panel pixel
// for pixel (the text's colour where it has ink, another colour elsewhere).
bool PanelShows(const uint32_t *px, int w, int h, int x, const char *text, uint32_t colour) {
  const int th = 20, tw = 8 * snes_ovl_text_len(text);
  if (tw <= 0 || x + tw > w) return false;
  std::vector<uint32_t> t((size_t)tw * th, 0);
  snes_ovl_draw_text(t.data(), tw, th, 0, 0, text, colour, 1);
  for (int y = 0; y + th <= h; y++) {
    bool same = true;
    for (int ty = 0; ty < th && same; ty++)
      for (int tx = 0; tx < tw && same; tx++)
        same = (t[(size_t)ty * tw + tx] == colour) == (px[(size_t)(y + ty) * w + x + tx] == colour);
    if (same) return true;
  }
  return false;
}

TEST_F(RaOffline, SettingsRowsShowTheStatusTexts) {
  const uint32_t kHeader = 0xFF9C7CFF, kLabel = 0xFFE2E5EB, kValue = 0xFFB2B8C2;
  snes_settings_menu_close();
  snes_settings_menu_clear();
  HostOverlays_AddSettingsRows();
  auto panel = [](const uint32_t **px, int *w, int *h) {
    snes_settings_menu_close();
    snes_settings_menu_open();
    snes_settings_menu_poll_nav(0, 0);
    return snes_settings_menu_overlay_image(px, w, h) != 0;
  };
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  g_config.achievements_enabled = 1;
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  ASSERT_TRUE(panel(&px, &w, &h));
  EXPECT_TRUE(PanelShows(px, w, h, 20, "RETROACHIEVEMENTS", kHeader));
  EXPECT_TRUE(PanelShows(px, w, h, 28, "ACHIEVEMENTS", kLabel));
  EXPECT_TRUE(PanelShows(px, w, h, 484 - 16, "ON", kValue));
  EXPECT_TRUE(PanelShows(px, w, h, 28, "Not available in this build (no network support)", kValue));
  EXPECT_TRUE(PanelShows(px, w, h, 28, "No game loaded", kValue));
  // A text that is not there is not found.
  EXPECT_FALSE(PanelShows(px, w, h, 28, "Not logged in", kValue));
  g_config.achievements_enabled = 0;
  SnesRa_SetEnabled(0);
  ASSERT_TRUE(panel(&px, &w, &h));
  EXPECT_TRUE(PanelShows(px, w, h, 484 - 24, "OFF", kValue));
  EXPECT_TRUE(PanelShows(px, w, h, 28, "Off", kValue));
  EXPECT_FALSE(PanelShows(px, w, h, 28, "Not available in this build (no network support)", kValue));
  EXPECT_TRUE(PanelShows(px, w, h, 28, "No game loaded", kValue));
  snes_settings_menu_close();
  snes_settings_menu_clear();
}

TEST(RaMemory, ReadsWorkRamThenBatteryRam) {
  if (g_snes) {
    GTEST_SKIP() << "a machine exists already";
  }
  uint8_t buf[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(SnesRa_ReadMemory(0, buf, 4), 0u) << "no machine yet";
  EXPECT_EQ(buf[0], 0xEE);
  ASSERT_TRUE(SnesInit(nullptr, 0));
  ASSERT_TRUE(g_sram);
  ASSERT_GT(g_sram_size, 4);
  g_ram[0x0000] = 0x11;
  g_ram[0x1FFFE] = 0x22;
  g_ram[0x1FFFF] = 0x33;
  g_sram[0] = 0x44;
  g_sram[1] = 0x55;
  g_sram[g_sram_size - 1] = 0x66;
  EXPECT_EQ(SnesRa_ReadMemory(0, buf, 1), 1u);
  EXPECT_EQ(buf[0], 0x11);
  // Across the end of work RAM into battery RAM.
  EXPECT_EQ(SnesRa_ReadMemory(0x1FFFE, buf, 4), 4u);
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(buf[1], 0x33);
  EXPECT_EQ(buf[2], 0x44);
  EXPECT_EQ(buf[3], 0x55);
  // Stops at the end of battery RAM.
  memset(buf, 0xEE, sizeof(buf));
  EXPECT_EQ(SnesRa_ReadMemory(0x20000 + (uint32_t)g_sram_size - 1, buf, 4), 1u);
  EXPECT_EQ(buf[0], 0x66);
  EXPECT_EQ(buf[1], 0xEE);
  EXPECT_EQ(SnesRa_ReadMemory(0x20000 + 0x80000, buf, 1), 0u);
  EXPECT_EQ(SnesRa_ReadMemory(0xFFFFFFFFu, buf, 4), 0u);
}

// --- the request queue ------------------------------------------------------

struct Completion {
  std::mutex m;
  std::vector<std::pair<int, std::string>> got;
};
void Record(int status, const char *body, size_t length, void *user) {
  Completion *c = static_cast<Completion *>(user);
  std::lock_guard<std::mutex> l(c->m);
  c->got.emplace_back(status, std::string(body, length));
}

// Polls until pred holds; false after a generous guard time.
template <class F>
bool WaitFor(F pred) {
  for (int i = 0; i < 2000; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

TEST(RaHttpQueue, WithoutWorkerCompletesAtOnceWithNothing) {
  RaHttp_SetTransfer(nullptr);
  Completion c;
  RaHttp_Request("http://x/dorequest.php", "r=ping", "application/x-www-form-urlencoded", Record, &c);
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(c.got[0].first, -1);
  EXPECT_EQ(c.got[0].second, "");
}

TEST(RaHttpQueue, ThisBuildCompletesEveryRequestWithoutTransfer) {
  RaHttp_SetTransfer(nullptr);
  ASSERT_EQ(RaHttp_Init(nullptr), 1);
  Completion c;
  for (int i = 0; i < 3; i++) RaHttp_Request("http://x/", nullptr, nullptr, Record, &c);
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(c.m);
    return c.got.size() == 3;
  }));
  RaHttp_Shutdown();
  for (auto &g : c.got) EXPECT_EQ(g.first, -1);
}

std::atomic<int> s_blocking_calls;
int BlockingTransfer(const char *url, const char *, const char *, const char *, char **body, size_t *length) {
  s_blocking_calls++;
  // Holds the first request until the queue is shutting down.
  while (!RaHttp_Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *body = strdup(url);
  *length = strlen(url);
  return 200;
}

// The server's answer (a login answer holds the token) is wiped before it
// is freed; the request is answered with it first.
std::atomic<size_t> s_answer_length;
std::atomic<int> s_answers_freed, s_answers_wiped;
int TokenTransfer(const char *, const char *, const char *, const char *, char **body, size_t *length) {
  *body = strdup("{\"Success\":true,\"Token\":\"secret-token\"}");
  *length = strlen(*body);
  s_answer_length = *length;
  return 200;
}
void CheckWipedThenFree(void *p) {
  const char *b = static_cast<const char *>(p);
  size_t n = s_answer_length, zeros = 0;
  for (size_t i = 0; i < n; i++) zeros += b[i] == 0;
  s_answers_wiped += zeros == n;
  s_answers_freed++;
  free(p);
}

TEST(RaHttpQueue, AnswerIsWipedBeforeItIsFreed) {
  RaHttp_SetTransfer(TokenTransfer);
  RaHttp_SetBodyFree(CheckWipedThenFree);
  s_answers_freed = s_answers_wiped = 0;
  ASSERT_EQ(RaHttp_Init(nullptr), 1);
  Completion c;
  RaHttp_Request("http://x/dorequest.php", "r=login2", nullptr, Record, &c);
  EXPECT_TRUE(WaitFor([] { return s_answers_freed.load() == 1; }));
  RaHttp_Shutdown();
  RaHttp_SetTransfer(nullptr);
  RaHttp_SetBodyFree(nullptr);
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(c.got[0].first, 200);
  EXPECT_NE(c.got[0].second.find("secret-token"), std::string::npos);
  EXPECT_EQ(s_answers_wiped.load(), 1);
}

TEST(RaHttpQueue, ShutdownCompletesWhatIsStillQueuedInOrder) {
  RaHttp_SetTransfer(BlockingTransfer);
  s_blocking_calls = 0;
  ASSERT_EQ(RaHttp_Init("agent/1"), 1);
  EXPECT_STREQ(RaHttp_UserAgent(), "agent/1");
  Completion c;
  RaHttp_Request("first", nullptr, nullptr, Record, &c);
  RaHttp_Request("second", "a=1", "text/plain", Record, &c);
  RaHttp_Request("third", nullptr, nullptr, Record, &c);
  ASSERT_TRUE(WaitFor([] { return s_blocking_calls.load() == 1; }));
  RaHttp_Shutdown();
  RaHttp_SetTransfer(nullptr);
  ASSERT_EQ(c.got.size(), 3u);
  EXPECT_EQ(c.got[0], std::make_pair(200, std::string("first")));
  EXPECT_EQ(c.got[1].first, -2);
  EXPECT_EQ(c.got[2].first, -2);
  EXPECT_EQ(s_blocking_calls.load(), 1);
  // A stopped queue completes at once again.
  RaHttp_Request("late", nullptr, nullptr, Record, &c);
  ASSERT_EQ(c.got.size(), 4u);
  EXPECT_EQ(c.got[3].first, -1);
}

// --- the client against a canned server -------------------------------------

// Answers the library's requests the way the service would, for one user
// ("player", password "secret", token "tok123") and one game with two
// achievements: one on work RAM, one on battery RAM.
struct CannedServer {
  std::mutex m;
  std::vector<std::string> posts;
  std::vector<std::string> agents;
  std::string known_hash;
  bool offline = false;
  bool any_hash = false;
  int fail_awards = 0;        // award requests answered as lost first
  bool hold_awards = false;   // award answers wait while set
  std::vector<int> award_held;  // per award request: the game held (settings menu or pause)

  int awards = 0;
  int total = 2;
  std::string achievements =
      R"({"ID":5001,"Title":"First Step","Description":"d","Flags":3,"Points":10,"MemAddr":"0xH0010=5",)"
      R"("Author":"a","BadgeName":"00001","Created":1,"Modified":1},)"
      R"({"ID":5002,"Title":"Saved","Description":"d","Flags":3,"Points":25,"MemAddr":"0xH20001=7",)"
      R"("Author":"a","BadgeName":"00002","Created":1,"Modified":1})";
};
CannedServer *s_server;

std::string Param(const std::string &post, const std::string &key) {
  size_t at = 0;
  while (at <= post.size()) {
    size_t end = post.find('&', at);
    if (end == std::string::npos) end = post.size();
    std::string kv = post.substr(at, end - at);
    if (kv.compare(0, key.size() + 1, key + "=") == 0) return kv.substr(key.size() + 1);
    at = end + 1;
  }
  return "";
}

int CannedTransfer(const char *url, const char *post, const char *, const char *agent, char **body, size_t *length) {
  std::string p = post ? post : "";
  std::string u = url ? url : "";
  std::string r = Param(p, "r");
  if (r.empty()) r = Param(u.substr(u.find('?') == std::string::npos ? u.size() : u.find('?') + 1), "r");
  std::string answer;
  int status = 200;
  if (r == "awardachievement")
    while (__atomic_load_n(&s_server->hold_awards, __ATOMIC_ACQUIRE)) usleep(1000);
  {
    std::lock_guard<std::mutex> l(s_server->m);
    s_server->posts.push_back(p);
    s_server->agents.push_back(agent ? agent : "");
    if (s_server->offline) return -1;
    if (r == "login2") {
      bool ok = (Param(p, "u") == "player") && (Param(p, "p") == "secret" || Param(p, "t") == "tok123");
      answer = ok ? R"({"Success":true,"User":"player","DisplayName":"Player One","Token":"tok123","Score":10,)"
                    R"("SoftcoreScore":0,"Messages":0})"
                  : R"({"Success":false,"Error":"Invalid User/Password combination.","Code":"invalid_credentials"})";
      if (!ok) status = 401;
    } else if (r == "gameid") {
      answer = s_server->any_hash || Param(p, "m") == s_server->known_hash ? R"({"Success":true,"GameID":777})"
                                                                           : R"({"Success":true,"GameID":0})";
    } else if (r == "patch") {
      answer = R"({"Success":true,"PatchData":{"ID":777,"Title":"Quillane Test","ConsoleID":3,)"
               R"("ImageIcon":"/Images/000001.png","RichPresencePatch":"","Achievements":[)" +
               s_server->achievements + R"(],"Leaderboards":[]}})";
    } else if (r == "startsession") {
      answer = R"({"Success":true,"Unlocks":[],"HardcoreUnlocks":[],"ServerNow":1700000000})";
    } else if (r == "awardachievement") {
      s_server->award_held.push_back(snes_settings_menu_is_open() || __atomic_load_n(&g_paused, __ATOMIC_ACQUIRE));
      if (s_server->fail_awards > 0) {
        s_server->fail_awards--;
        return -1;
      }
      s_server->awards++;
      answer = R"({"Success":true,"Score":20,"SoftcoreScore":0,"AchievementID":)" + Param(p, "a") +
               R"(,"AchievementsRemaining":)" + std::to_string(s_server->total - s_server->awards) + "}";
    } else {
      answer = R"({"Success":true})";
    }
  }
  *body = strdup(answer.c_str());
  *length = answer.size();
  return status;
}

class RaClient : public RaOffline {
 protected:
  CannedServer server;
  std::string rom;
  void SetUp() override {
    RaOffline::SetUp();
    s_server = &server;
    RaHttp_SetTransfer(CannedTransfer);
    if (!g_snes) {
      ASSERT_TRUE(SnesInit(nullptr, 0));
    }
    memset(g_ram, 0, kRtlWramSize);
    if (g_sram) memset(g_sram, 0, (size_t)g_sram_size);
    rom = Rom(0x8000, 0x3C);
    // The hash the glue prints is the one the server knows.
    testing::internal::CaptureStderr();
    SnesRa_LoadGameFromFile(rom.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    std::smatch mm;
    ASSERT_TRUE(std::regex_search(err, mm, std::regex("\\[ra\\] ROM hash ([0-9a-f]{32})\n")));
    server.known_hash = mm[1];
    SnesRa_Reset();
  }
  void TearDown() override {
    RaOffline::TearDown();
    RaHttp_SetTransfer(nullptr);
    s_server = nullptr;
  }
  bool WaitStatus(const std::string &want) {
    return WaitFor([&] { return Status() == want; });
  }
  bool WaitGame(const std::string &want) {
    return WaitFor([&] { return Game() == want; });
  }
  void LogIn() {
    SnesRa_SetEnabled(1);
    SnesRa_Init("Quillane", "1.0.1");
    ASSERT_EQ(Status(), "Not logged in");
    // The handle is null when a fast answer completes the login before the
    // call returns; the status says whether it worked.
    SnesRa_Login("player", "secret");
    ASSERT_TRUE(WaitStatus("Logged in as Player One")) << Status();
  }
  void LogInAndLoad() {
    LogIn();
    SnesRa_LoadGameFromFile(rom.c_str());
    ASSERT_TRUE(WaitGame("Quillane Test: 0/2 unlocked")) << Game();
  }
  int Posts(const std::string &r) {
    std::lock_guard<std::mutex> l(server.m);
    int n = 0;
    for (auto &p : server.posts) n += Param(p, "r") == r;
    return n;
  }
};

TEST_F(RaClient, PasswordLoginStoresTheTokenPrivatelyAndNeverPrintsIt) {
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  EXPECT_EQ(Status(), "Not logged in");
  testing::internal::CaptureStderr();
  SnesRa_Login("player", "secret");  // null when the answer came first
  ASSERT_TRUE(WaitStatus("Logged in as Player One")) << Status();
  SnesRa_Shutdown();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ra] logged in\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("tok123"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
  std::string token = dir / "retroachievements.token";
  EXPECT_EQ(ReadText(token), "player\ntok123\n");
  struct stat st;
  ASSERT_EQ(stat(token.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the token file is left in its folder.
  EXPECT_EQ(Listing(dir.path), "retroachievements.token\nrom32768.sfc\n");
  std::lock_guard<std::mutex> l(server.m);
  ASSERT_FALSE(server.agents.empty());
  EXPECT_TRUE(std::regex_search(server.agents[0], std::regex("^Quillane/1\\.0\\.1 rcheevos/[0-9]+\\.[0-9]+")))
      << server.agents[0];
}

TEST_F(RaClient, StoredTokenSignsInAtStartAndLogoutForgetsIt) {
  std::string token = dir / "retroachievements.token";
  WriteText(token, "player\r\ntok123\r\n");
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  EXPECT_TRUE(Status() == "Signing in..." || Status() == "Logged in as Player One") << Status();
  ASSERT_TRUE(WaitStatus("Logged in as Player One")) << Status();
  EXPECT_EQ(SnesRa_LoggedIn(), 1);
  {
    std::lock_guard<std::mutex> l(server.m);
    ASSERT_FALSE(server.posts.empty());
    EXPECT_EQ(Param(server.posts[0], "t"), "tok123");
    EXPECT_EQ(Param(server.posts[0], "u"), "player");
  }
  SnesRa_Logout();
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
  EXPECT_FALSE(FileExists(token));
  EXPECT_EQ(Status(), "Not logged in");
}

TEST_F(RaClient, WrongPasswordSaysWhy) {
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  testing::internal::CaptureStderr();
  SnesRa_Login("player", "wrong");
  bool failed = WaitFor([] { return Status().rfind("Login failed: ", 0) == 0; });
  SnesRa_Shutdown();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed) << Status();
  EXPECT_NE(Status().find("Invalid User/Password combination."), std::string::npos) << Status();
  EXPECT_TRUE(std::regex_search(err, std::regex("\\[ra\\] login failed \\(-?[0-9]+\\): .+\n"))) << err;
  EXPECT_EQ(err.find("wrong"), std::string::npos) << err;
  EXPECT_FALSE(FileExists(dir / "retroachievements.token"));
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
}

TEST_F(RaClient, EmptyCredentialsStartNothing) {
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  EXPECT_EQ(SnesRa_Login("", "secret"), nullptr);
  EXPECT_EQ(SnesRa_Login("player", ""), nullptr);
  EXPECT_EQ(Status(), "Not logged in");
  EXPECT_EQ(Posts("login2"), 0);
}

TEST_F(RaClient, GameRequestWaitsForTheLogin) {
  SnesRa_SetEnabled(1);
  SnesRa_Init("Quillane", "1.0.1");
  SnesRa_LoadGameFromFile(rom.c_str());
  EXPECT_EQ(Game(), "No game loaded");
  EXPECT_EQ(Posts("gameid"), 0);
  SnesRa_Login("player", "secret");
  ASSERT_TRUE(WaitGame("Quillane Test: 0/2 unlocked")) << Game();
  SnesRa_Frame();
  EXPECT_STREQ(snes_osd_message_text(), "RetroAchievements: 0 of 2 unlocked");
  EXPECT_EQ(Posts("gameid"), 1);
}

TEST_F(RaClient, UnknownGameIsNotAvailable) {
  LogIn();
  std::string other = Rom(0x10000, 0x11);
  testing::internal::CaptureStderr();
  SnesRa_LoadGameFromFile(other.c_str());
  bool failed = WaitFor([] { return Game().rfind("Not available: ", 0) == 0; });
  SnesRa_Shutdown();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed) << Game();
  EXPECT_TRUE(std::regex_search(err, std::regex("\\[ra\\] load game failed \\(-?[0-9]+\\): "))) << err;
}

TEST_F(RaClient, UnlocksFromWorkRamAndBatteryRamAndCompletion) {
  LogInAndLoad();
  SnesRa_Frame();  // the conditions are seen false first
  SnesRa_Frame();
  testing::internal::CaptureStderr();
  // The answers wait until both unlocks are shown, so the completion the
  // last answer brings cannot replace the second unlock's message.
  __atomic_store_n(&server.hold_awards, true, __ATOMIC_RELEASE);
  g_ram[0x10] = 5;
  SnesRa_Frame();
  std::string msg = snes_osd_message_text();
  g_sram[1] = 7;
  SnesRa_Frame();
  std::string second = snes_osd_message_text();
  __atomic_store_n(&server.hold_awards, false, __ATOMIC_RELEASE);
  ASSERT_TRUE(WaitFor([&] { return Posts("awardachievement") == 2; }));
  // The server's answer to the last award tells the set is complete; the
  // next frame says so.
  bool complete = WaitFor([] {
    SnesRa_Frame();
    return std::string(snes_osd_message_text()) == "All achievements unlocked!";
  });
  SnesRa_Shutdown();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(msg, "Achievement unlocked: First Step (10)");
  EXPECT_NE(err.find("[ra] unlocked 5001: First Step\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[ra] unlocked 5002: Saved\n"), std::string::npos) << err;
  EXPECT_EQ(second, "Achievement unlocked: Saved (25)");
  EXPECT_TRUE(complete) << snes_osd_message_text();
}

TEST_F(RaClient, StateLoadRearmsTheConditions) {
  LogInAndLoad();
  SnesRa_Frame();
  SnesRa_Frame();
  // A state load: the library starts over and first wants to see the
  // condition false again.
  g_ram[0x10] = 5;
  RtlBumpStateGeneration();
  SnesRa_Frame();
  SnesRa_Frame();
  EXPECT_EQ(Posts("awardachievement"), 0);
  g_ram[0x10] = 0;
  SnesRa_Frame();
  g_ram[0x10] = 5;
  SnesRa_Frame();
  EXPECT_STREQ(snes_osd_message_text(), "Achievement unlocked: First Step (10)");
}

TEST_F(RaClient, BlockingUnloadsTheGameAndStopsUnlocks) {
  LogInAndLoad();
  SnesRa_Frame();
  SnesRa_Frame();
  SnesRa_SetBlocked("Cheats enabled");
  EXPECT_EQ(Game(), "Cheats enabled");
  EXPECT_STREQ(snes_osd_message_text(), "RetroAchievements off: Cheats enabled");
  g_ram[0x10] = 5;
  SnesRa_Frame();
  SnesRa_Frame();
  EXPECT_EQ(Posts("awardachievement"), 0);
  // A later load request stays blocked.
  SnesRa_LoadGameFromFile(rom.c_str());
  EXPECT_EQ(Game(), "Cheats enabled");
  EXPECT_EQ(Posts("gameid"), 1);
}

TEST_F(RaClient, BlockArrivingDuringTheLoadHolds) {
  LogIn();
  {
    std::lock_guard<std::mutex> l(server.m);  // holds the worker's next answer
    SnesRa_LoadGameFromFile(rom.c_str());
    EXPECT_EQ(Game(), "Loading achievements...");
    SnesRa_SetBlocked("New Game+");
  }
  // The last request of the load; the worker completes it before it stops.
  ASSERT_TRUE(WaitFor([&] { return Posts("startsession") == 1; }));
  SnesRa_Frame();
  g_ram[0x10] = 5;
  SnesRa_Frame();
  SnesRa_Frame();
  SnesRa_Shutdown();
  EXPECT_EQ(Game(), "New Game+");
  EXPECT_EQ(Posts("awardachievement"), 0);
}

// An unlock the server cannot be reached for: "offline" at the next frame,
// and "back online" once the library's later retry gets through.
TEST_F(RaClient, LostConnectionIsShownAndItsReturn) {
  LogInAndLoad();
  SnesRa_Frame();
  SnesRa_Frame();
  {
    std::lock_guard<std::mutex> l(server.m);
    server.offline = true;
  }
  g_ram[0x10] = 5;
  auto shown = [](const char *text) {
    return WaitFor([text] {
      SnesRa_Frame();
      return std::string(snes_osd_message_text()) == text;
    });
  };
  EXPECT_TRUE(shown("RetroAchievements: offline, unlocks will be sent later")) << snes_osd_message_text();
  {
    std::lock_guard<std::mutex> l(server.m);
    EXPECT_EQ(server.awards, 0);
    server.offline = false;
  }
  EXPECT_TRUE(shown("RetroAchievements: back online")) << snes_osd_message_text();
  std::lock_guard<std::mutex> l(server.m);
  EXPECT_EQ(server.awards, 1);
}

TEST_F(RaClient, SwitchingOffDestroysTheClient) {
  LogInAndLoad();
  SnesRa_SetEnabled(0);
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
  EXPECT_EQ(Status(), "Off");
  g_ram[0x10] = 5;
  SnesRa_Frame();
  EXPECT_EQ(Posts("awardachievement"), 0);
}

// --- the whole host loop ----------------------------------------------------

const RtlGameInfo kLoopInfo = GameRtlInfo("ratest");

// SDL keeps its own copy of the environment from its first call on (the
// on-screen display's clock above): the drivers are chosen before that.
const int kSdlDrivers = setenv("SDL_VIDEODRIVER", "offscreen", 1) + setenv("SDL_AUDIO_DRIVER", "dummy", 1);

// The first frame waits (at most a guard time) until the game is loaded,
// so the frames that follow are all watched.
void WaitForTheGame() {
  static bool s_waited;
  if (s_waited) return;
  s_waited = true;
  WaitFor([] { return Game().rfind("Quillane Test", 0) == 0; });
}

// Near the end the loop waits (at most a guard time) until the unlock has
// reached the server, so the shutdown does not overtake it.
void WaitForTheAward(const HostFrameReport *report) {
  if (report->frame != 80) return;
  WaitFor([] {
    std::lock_guard<std::mutex> l(s_server->m);
    return s_server->awards > 0;
  });
}

// Runs the program's start-up, main loop and shutdown in a child on the
// boot ROM, signed in with a stored token against `server`, for 90 frames;
// `env` is set in the child first. The child writes what `results` gives
// into server.txt and its output into log.txt. The child's exit status.
struct HostLoopRun {
  TempDir dir;
  CannedServer server;
  std::string log, results;
  int Run(const std::vector<std::pair<const char *, std::string>> &env,
          std::string (*results_of)(const CannedServer &),
          void (*after_frame)(const HostFrameReport *) = WaitForTheAward) {
    server.any_hash = true;
    server.total = 1;
    server.achievements = R"({"ID":5003,"Title":"Counted","Description":"d","Flags":3,"Points":5,)"
                          R"("MemAddr":"0xH20008=40","Author":"a","BadgeName":"00003","Created":1,"Modified":1})";
    WriteText(dir / "config.ini", "[General]\nDisableFrameDelay = 1\nRetroAchievements = 1\n");
    WriteText(dir / "retroachievements.token", "player\ntok123\n");
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      EnterHostChild(dir.path);
      setenv("ZORVANE_RUN_FRAMES", "90", 1);
      for (auto &e : env) setenv(e.first, e.second.c_str(), 1);
      s_server = &server;
      RaHttp_SetTransfer(CannedTransfer);
      SnesRa_SetTokenPath((dir / "retroachievements.token").c_str());
      GameHost g = {};
      g.display_name = "ra test";
      g.window_title = "ra test";
      g.version = "2.5";
      g.game_info = &kLoopInfo;
      g.before_run_frame = WaitForTheGame;
      g.after_run_frame = after_frame;
      std::string cfg = dir / "config.ini", rom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";
      char *argv[] = {(char *)"ratest", (char *)"--config", cfg.data(), (char *)"--no-launcher", rom.data(), NULL};
      int rc = zorvane_desktop_main(&g, 5, argv);
      WriteText("server.txt", results_of(server));
      fflush(stdout);
      fflush(stderr);
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    log = ReadText(dir / "log.txt");
    results = ReadText(dir / "server.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The program's start-up signs in with the stored token, identifies the
// ROM and loads the game; the main loop's frames let the library see the
// boot ROM's frame count in battery RAM reach 40, and the unlock is sent.
TEST(RaHostLoop, TokenLoginGameLoadAndAnUnlockThroughTheMainLoop) {
  ASSERT_EQ(kSdlDrivers, 0);
  HostLoopRun run;
  ASSERT_EQ(run.Run({}, [](const CannedServer &server) {
    std::string out;
    for (auto &p : server.posts) out += Param(p, "r") + "\n";
    if (!server.agents.empty()) out += "agent " + server.agents[0] + "\n";
    return out;
  }), 0) << run.log;
  const std::string &log = run.log, &posts = run.results;
  for (const char *line : {"[ra] ROM hash ", "[ra] logged in\n", "[ra] game 777 loaded, 1 achievements\n",
                           "[ra] unlocked 5003: Counted\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("tok123"), std::string::npos) << log;
  EXPECT_NE(posts.find("login2\ngameid\npatch\nstartsession\n"), std::string::npos) << posts;
  EXPECT_NE(posts.find("awardachievement\n"), std::string::npos) << posts;
  EXPECT_NE(posts.find("agent ra test/2.5 rcheevos/"), std::string::npos) << posts;
}

// Pauses after frame 50 for about three seconds (another thread ends the
// pause, as the hotkey would).
void PauseAtFifty(const HostFrameReport *report) {
  if (report->frame == 50) {
    __atomic_store_n(&g_paused, true, __ATOMIC_RELEASE);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      __atomic_store_n(&g_paused, false, __ATOMIC_RELEASE);
    }).detach();
  }
  WaitForTheAward(report);
}

struct HeldCase {
  const char *name;
  std::vector<std::pair<const char *, std::string>> env;
  void (*after_frame)(const HostFrameReport *);
  const char *held_line;  // in the log while the game is held
};

class RaHostLoopHeld : public ::testing::TestWithParam<HeldCase> {};

// While the game is held (a modal screen, the pause), the loop still gives
// the library its idle time: an award that failed twice is retried (the
// library waits a second before the third try) while no frame runs.
TEST_P(RaHostLoopHeld, LibraryGetsItsIdleTime) {
  ASSERT_EQ(kSdlDrivers, 0);
  const HeldCase &c = GetParam();
  HostLoopRun run;
  run.server.fail_awards = 2;
  ASSERT_EQ(run.Run(c.env,
                    [](const CannedServer &server) {
                      std::string out;
                      for (int held : server.award_held) out += std::to_string(held);
                      return out;
                    },
                    c.after_frame),
            0)
      << run.log;
  if (c.held_line) EXPECT_NE(run.log.find(c.held_line), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[ra] unlocked 5003: Counted\n"), std::string::npos) << run.log;
  // Two tries before the game is held, the third while it is.
  EXPECT_EQ(run.results, "001") << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, RaHostLoopHeld,
    ::testing::Values(
        // Open at frame 50, after the two failed tries; about three seconds
        // of script steps that press nothing, then B closes it.
        HeldCase{"settings_menu",
                 {{"ZORVANE_SETTINGS_OPEN_AT", "50"}, {"ZORVANE_SETTINGS_SCRIPT", std::string(60, '.') + "B"}},
                 WaitForTheAward,
                 "settings menu OPEN"},
        HeldCase{"pause", {}, PauseAtFifty, nullptr}),
    [](const ::testing::TestParamInfo<HeldCase> &i) { return std::string(i.param.name); });

}  // namespace
