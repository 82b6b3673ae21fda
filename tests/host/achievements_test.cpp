// Achievements glue: this build's behaviour without a network transport,
// the memory reader, the launcher's table, and the client paths against a
// canned server standing in for the network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/pzt_config.h"
#include "host/ra_http.h"
#include "host/snes_osd.h"
#include "host/snes_ra.h"
#include "launcher/launcher_profile.h"
#include "runtime/common_rtl.h"
#include "tests/host/test_util.h"

namespace {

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

}  // namespace
