// The host's start-up and main loop in-process, with descriptors whose hooks
// count what the loop does. Each run happens in a forked child (the host
// owns process-wide state: SDL, the configuration, the machine).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/game_rtl.h"
#include "host/host_main.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/common_rtl.h"
#include "test_util.h"

namespace {

const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";

const RtlGameInfo kInfo = GameRtlInfo("looptest");

struct Counts {
  int before, after, begin, end, bad_order, spc_resets;
  uint32_t last_frame;
  int width_seen;
};
Counts g_counts;

void Before() { g_counts.before++; }
void After(const HostFrameReport *r) {
  g_counts.after++;
  if (r->frame != g_counts.last_frame + 1) g_counts.bad_order++;
  g_counts.last_frame = r->frame;
}
void Begin(uint32_t f) {
  g_counts.begin++;
  if (f != (uint32_t)g_counts.after) g_counts.bad_order++;
}
void End(const uint32_t *px, uint32_t) {
  g_counts.end++;
  if (!px) g_counts.bad_order++;
}
void Widen(int, int, int *w, int *h) {
  *w = 320;
  *h = 224;
}
double Refresh120(double) { return 120.0; }
// The boot ROM rewrites its frame count in battery RAM every frame; pinning
// those two bytes leaves only its boot-time writes as changes.
void PinSramFrameCount(const HostFrameReport *) {
  if (g_sram && g_sram_size > 10) g_sram[8] = g_sram[9] = 0;
}

RtlSpcPlayer g_player = {nullptr, nullptr, [](RtlSpcPlayer *) { g_counts.spc_resets++; }};
void *CreatePlayer() { return &g_player; }

GameHost BaseHost() {
  GameHost g = {};
  g.display_name = "loop test";
  g.window_title = "loop test";
  g.game_info = &kInfo;
  g.widescreen = 1;
  return g;
}

struct MainLoopTest : ::testing::Test {
  TempDir dir;
  // Runs the host in a child; returns its exit status, the log, and the
  // hook counts the child wrote to a file.
  int RunChild(const GameHost &host, const std::string &config, const std::string &env_frames, std::string *log,
               Counts *counts) {
    WriteText(dir / "config.ini", config);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      EnterHostChild(dir.path);
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIO_DRIVER", "dummy", 1);
      setenv("ZORVANE_RUN_FRAMES", env_frames.c_str(), 1);
      setenv("ZORVANE_SCREENSHOT", "shot.ppm", 1);
      setenv("ZORVANE_SCREENSHOT_FRAME", env_frames.c_str(), 1);
      std::string cfg = dir / "config.ini", rom = kBootRom;
      char *argv[] = {(char *)"looptest", (char *)"--config", cfg.data(), (char *)"--no-launcher", rom.data(), NULL};
      memset(&g_counts, 0, sizeof(g_counts));
      int rc = zorvane_desktop_main(&host, 5, argv);
      FILE *f = fopen("counts.bin", "wb");
      if (f) fwrite(&g_counts, sizeof(g_counts), 1, f), fclose(f);
      fflush(stdout);
      fflush(stderr);
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *log = ReadText(dir / "log.txt");
    std::string c = ReadText(dir / "counts.bin");
    memset(counts, 0, sizeof(*counts));
    if (c.size() == sizeof(Counts)) memcpy(counts, c.data(), sizeof(Counts));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
  }
};

TEST(MainLoopDescriptor, MissingRequiredFieldsExitWithTwo) {
  GameHost g = BaseHost();
  char prog[] = "x";
  char *argv[] = {prog, NULL};
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_desktop_main(nullptr, 1, argv), 2);
  g.display_name = nullptr;
  EXPECT_EQ(zorvane_desktop_main(&g, 1, argv), 2);
  g = BaseHost();
  g.game_info = nullptr;
  EXPECT_EQ(zorvane_desktop_main(&g, 1, argv), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("descriptor needs display_name and game_info"),
            std::string::npos);
}

TEST_F(MainLoopTest, FrameHooksRunOncePerFrameInOrder) {
  GameHost g = BaseHost();
  g.before_run_frame = Before;
  g.after_run_frame = After;
  g.begin_sim_frame = Begin;
  g.end_sim_frame = End;
  std::string log;
  Counts c;
  ASSERT_EQ(RunChild(g, "[General]\nDisableFrameDelay = 1\n", "50", &log, &c), 0) << log;
  EXPECT_EQ(c.before, 50);
  EXPECT_EQ(c.after, 50);
  EXPECT_EQ(c.begin, 50);
  EXPECT_EQ(c.end, 50);
  EXPECT_EQ(c.bad_order, 0);
  EXPECT_EQ(c.last_frame, 50u);
}

TEST_F(MainLoopTest, PreparedWideFrameIsPresentedAtItsWidth) {
  GameHost g = BaseHost();
  g.prepare_frame = Widen;
  std::string log;
  Counts c;
  ASSERT_EQ(RunChild(g, "[General]\nDisableFrameDelay = 1\n", "30", &log, &c), 0) << log;
  std::string ppm = ReadText(dir / "shot.ppm");
  EXPECT_EQ(ppm.rfind("P6\n320 224\n255\n", 0), 0u) << ppm.substr(0, 20);
  EXPECT_EQ(ppm.size(), 15u + 320 * 224 * 3);
}

TEST_F(MainLoopTest, BatteryRamWrittenAfterThirtyQuietPasses) {
  GameHost g = BaseHost();
  g.after_run_frame = PinSramFrameCount;
  std::string log;
  Counts c;
  ASSERT_EQ(RunChild(g, "", "60", &log, &c), 0) << log;
  size_t written = log.find("game save (SRAM) written to disk");
  size_t exit_line = log.find("exit: RUN_FRAMES reached");
  ASSERT_NE(written, std::string::npos) << log;
  EXPECT_LT(written, exit_line);
  // Written once: nothing changed after that.
  EXPECT_EQ(log.find("game save (SRAM) written to disk", written + 1), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "saves/save.srm"));
}

TEST_F(MainLoopTest, InterpolatedPresentationRunsAtTheGamesRate) {
  GameHost g = BaseHost();
  g.refresh_hz = Refresh120;
  std::string log;
  Counts c;
  ASSERT_EQ(RunChild(g, "[Graphics]\nVSync = 0\n", "120", &log, &c), 0) << log;
  size_t at = log.find("simulations=120 presentations=");
  ASSERT_NE(at, std::string::npos) << log;
  long presentations = atol(log.c_str() + at + strlen("simulations=120 presentations="));
  // Two presentations per emulated frame at 120 Hz. This runs in real time,
  // and a loaded machine misses slots (and skips frames), so the check asks
  // only that frames were presented between emulated frames, which needs
  // interpolation, and never more than the two slots a frame allows.
  size_t i = log.find("interpolated=", at);
  ASSERT_NE(i, std::string::npos) << log;
  EXPECT_GT(atol(log.c_str() + i + strlen("interpolated=")), 0) << log;
  EXPECT_LT(presentations, 260);
}

TEST_F(MainLoopTest, DescriptorsSpcPlayerIsResetAtStartUp) {
  GameHost g = BaseHost();
  g.spc_player_create = CreatePlayer;
  std::string log;
  Counts c;
  ASSERT_EQ(RunChild(g, "", "3", &log, &c), 0) << log;
  EXPECT_NE(log.find("SPC player initialized"), std::string::npos) << log;
  EXPECT_EQ(c.spc_resets, 1) << "once when the host takes it; the machine had started before";
}

}  // namespace
