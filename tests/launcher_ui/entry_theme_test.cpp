// The entry's result rules and the palettes chosen by system code.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "launcher/codegen_host.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_entry.h"
#include "launcher_ui/launcher_theme.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// Runs a table of system codes through the palette chooser, then hands the launcher's finish step
// one numeric outcome after another and checks the returned result, the caller's settings and the
// path buffer. The finish tests share a fixture that builds a fresh model around a scratch ROM. A
// recorded relaunch path outlives the call that set it, so tests read it back through a separate
// getter and clear it by starting another session. The last test carries a relaunch on into a real
// exec in a forked child.
struct CodeCase {
  const char *name;
  const char *code;
  const char *palette;
};

class PaletteByCode : public testing::TestWithParam<CodeCase> {};

TEST_P(PaletteByCode, Chooses) {
  // Starts as null so that a chooser which never sets the name fails the comparison.
  const char *got = nullptr;
  launcher_theme_for_code(GetParam().code, &got);
  EXPECT_STREQ(got, GetParam().palette);
}

// Case is ignored, and some families have a fallback while others don't: "PSX" gives PS and "GBX"
// gives GB, but "N65" and "N6" both end at default because N64 needs all three characters. The
// separate name field exists because GoogleTest wants unique names made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Theme, PaletteByCode,
    testing::Values(CodeCase{"Null", nullptr, "default"}, CodeCase{"Empty", "", "default"},
                    CodeCase{"PsLower", "ps", "PS"}, CodeCase{"Psx", "PSX", "PS"}, CodeCase{"POther", "PC", "default"},
                    CodeCase{"GbcLower", "gbc", "GBC"}, CodeCase{"GbAlone", "GB", "GB"}, CodeCase{"Gba", "Gba", "GBA"},
                    CodeCase{"GbOther", "GBX", "GB"}, CodeCase{"GAlone", "G", "default"},
                    CodeCase{"GX", "GX", "default"}, CodeCase{"Genesis", "genesis", "GE"},
                    CodeCase{"N64Lower", "n64", "N64"}, CodeCase{"N6Other", "N65", "default"},
                    CodeCase{"N6End", "N6", "default"}, CodeCase{"Nes", "NES", "NES"}, CodeCase{"NdsMixed", "Nds", "NDS"},
                    CodeCase{"NOther", "NGP", "default"}, CodeCase{"Snes", "snes", "default"}),
    [](const testing::TestParamInfo<CodeCase> &i) { return std::string(i.param.name); });

TEST(Theme, DefaultValuesAndSharedSlots) {
  LauncherTheme t = launcher_theme_default();
  EXPECT_FLOAT_EQ(t.bg.r, 0.039f);
  EXPECT_FLOAT_EQ(t.bg.b, 0.086f);
  EXPECT_FLOAT_EQ(t.accent.g, 0.361f);
  EXPECT_FLOAT_EQ(t.scanline.a, 0.18f);
  EXPECT_FLOAT_EQ(t.font_px, 18);
  EXPECT_FLOAT_EQ(t.space_lg, 24);
  EXPECT_FLOAT_EQ(t.focus_ring, 2.5f);
  EXPECT_EQ(t.scanlines, 1);
  // A console palette changes slots 1-13 and the scanline flag only.
  LauncherTheme gb = launcher_theme_for_code("GB");
  EXPECT_FLOAT_EQ(gb.accent.r, 0.545f);
  EXPECT_FLOAT_EQ(gb.on_accent.r, 0.043f);
  EXPECT_EQ(gb.scanlines, 0);
  // Compares four colors in one go, so it relies on ok being the first of four LauncherColor
  // fields lying side by side. A field inserted among them changes what is compared.
  EXPECT_EQ(memcmp(&gb.ok, &t.ok, sizeof(LauncherColor) * 4), 0);
  EXPECT_FLOAT_EQ(gb.radius_lg, t.radius_lg);
  EXPECT_FLOAT_EQ(gb.bg.a, 1.0f);
  EXPECT_EQ(launcher_theme_for_code("GE").scanlines, 1);
}

TEST(Theme, I18nPassesTextThrough) {
  const char *s = "PLAY";
  // Compares pointers, not text: the same string comes back without a copy. Null is the exception
  // and gives an empty string, so callers can print the result directly.
  EXPECT_EQ(launcher_i18n_text(s), s);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_language(), "en");
}

class EntryFinish : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    m = std::make_unique<LauncherModel>();
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    rom = put("game.sfc", test_pattern(0x8000, 3));
    launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
    memset(&host, 0, sizeof(host));
    host.volume = 10;
    // Differs from the host's 10 on purpose, so host.volume tells whether the settings were
    // committed: 77 after play or relaunch, 10 after quit.
    m->settings.volume = 77;
  }
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  LauncherSettings host;
  std::string rom;
};

TEST_F(EntryFinish, QuitLeavesSettingsAndBufferAlone) {
  // Outcomes 1 and 3 are the ones with a meaning of their own; the others tried here, a negative
  // one included, count as quit.
  for (int outcome : {0, 2, 4, -1}) {
    char out[64] = "untouched";
    EXPECT_EQ(launcher_entry_finish(outcome, m.get(), &host, "arg.sfc", out, sizeof(out)), kLauncherQuit);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(host.volume, 10);
  }
}

TEST_F(EntryFinish, PlayCommitsAndFillsTheBuffer) {
  char out[1024] = "x";
  EXPECT_EQ(launcher_entry_finish(1, m.get(), &host, nullptr, out, sizeof(out)), kLauncherPlay);
  EXPECT_EQ(host.volume, 77);
  EXPECT_STREQ(out, launcher_model_effective_rom_path(m.get()));
  EXPECT_NE(out[0], 0);
}

TEST_F(EntryFinish, PlayWithoutRomTakesTheArgumentOrNothing) {
  // Initializes again without a ROM to drop the fixture's one; otherwise the model's own path
  // would win and the argument would never be reached.
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  ASSERT_STREQ(launcher_model_effective_rom_path(m.get()), "");
  char out[64] = "x";
  EXPECT_EQ(launcher_entry_finish(1, m.get(), &host, "given.sfc", out, sizeof(out)), kLauncherPlay);
  EXPECT_STREQ(out, "given.sfc");
  // The buffer still holds "given.sfc" here, so this also shows that having no path at all
  // overwrites the old text.
  EXPECT_EQ(launcher_entry_finish(1, m.get(), &host, nullptr, out, sizeof(out)), kLauncherPlay);
  EXPECT_STREQ(out, "");
  // No buffer at all still plays.
  EXPECT_EQ(launcher_entry_finish(1, m.get(), &host, nullptr, nullptr, 0), kLauncherPlay);
  char keep[8] = "keep";
  // A size of 0 forbids even the terminator, although the pointer is valid.
  EXPECT_EQ(launcher_entry_finish(1, m.get(), &host, "given.sfc", keep, 0), kLauncherPlay);
  EXPECT_STREQ(keep, "keep");
}

TEST_F(EntryFinish, RelaunchRecordsThePathOnlyWhenSet) {
  char buf[512];
  snprintf(m->relaunch_path, sizeof(m->relaunch_path), "%s", "/tmp/rebuilt/exe");
  char out[1024];
  EXPECT_EQ(launcher_entry_finish(3, m.get(), &host, nullptr, out, sizeof(out)), kLauncherRelaunch);
  EXPECT_EQ(host.volume, 77);
  ASSERT_EQ(zoveve_launcher_relaunch_exe(buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "/tmp/rebuilt/exe");
  // A buffer one byte short is refused and left as it was, not cut.
  char small[16];
  // The path has 16 characters and needs 17 bytes with its terminator, so 16 bytes are refused and
  // the 17 of exact just fit.
  memset(small, 'x', sizeof(small));
  EXPECT_EQ(zoveve_launcher_relaunch_exe(small, sizeof(small)), 0);
  // Compared by length, since a refused buffer has no terminator to stop at.
  EXPECT_EQ(std::string(small, sizeof(small)), std::string(sizeof(small), 'x'));
  char exact[17];
  ASSERT_EQ(zoveve_launcher_relaunch_exe(exact, sizeof(exact)), 1);
  EXPECT_STREQ(exact, "/tmp/rebuilt/exe");
  EXPECT_EQ(zoveve_launcher_relaunch_exe(nullptr, 10), 0);
  EXPECT_EQ(zoveve_launcher_relaunch_exe(buf, 0), 0);
}

TEST_F(EntryFinish, NewSessionStartsWithoutRelaunchPath) {
  snprintf(m->relaunch_path, sizeof(m->relaunch_path), "%s", "/tmp/rebuilt/exe");
  // Recording the relaunch path doesn't depend on the output buffer, which is absent here.
  launcher_entry_finish(3, m.get(), &host, nullptr, nullptr, 0);
  char buf[64];
  ASSERT_EQ(zoveve_launcher_relaunch_exe(buf, sizeof(buf)), 1);
  // A second call empties it before anything else (here no window opens:
  // SDL is asked for a video driver that does not exist).
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "nosuchdriver");
  EXPECT_EQ(zoveve_launcher_run_window(nullptr, &host, nullptr, nullptr, nullptr, nullptr, 0), kLauncherNoWindow);
  // SDL hints belong to the whole process, so the bad driver name is taken back before other tests
  // run.
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  EXPECT_EQ(zoveve_launcher_relaunch_exe(buf, sizeof(buf)), 0);
}

TEST_F(EntryFinish, RelaunchWithoutPathRecordsNothing) {
  m->relaunch_path[0] = 0;
  EXPECT_EQ(launcher_entry_finish(3, m.get(), &host, nullptr, nullptr, 0), kLauncherRelaunch);
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "nosuchdriver");
  // The path may still be set from an earlier test in the same process. The failed window start
  // clears it, so the 0 read at the end can only come from the finish call that follows.
  zoveve_launcher_run_window(nullptr, &host, nullptr, nullptr, nullptr, nullptr, 0);
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  char buf[64];
  EXPECT_EQ(launcher_entry_finish(3, m.get(), &host, nullptr, nullptr, 0), kLauncherRelaunch);
  EXPECT_EQ(zoveve_launcher_relaunch_exe(buf, sizeof(buf)), 0);
}

}  // namespace

// The relaunch through the real hand-over: the launcher's result, then the
// host's exec of the rebuilt program, here a probe that records what it was
// given and what rom.cfg held.
TEST_F(EntryFinish, RelaunchRemembersTheChosenRomThroughANewFileAndExecsTheProgram) {
  // The script writes its own path, then its arguments one per line, then rom.cfg, into the
  // current folder. The space in its name would expose a hand-over that splits the path into
  // words.
  std::string probe = put_text("rebuilt probe", "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; cat rom.cfg; } > probe.txt\n");
  chmod(probe.c_str(), 0755);
  snprintf(m->relaunch_path, sizeof(m->relaunch_path), "%s", probe.c_str());
  // A patched copy is in use for play; the relaunch keeps the ROM chosen.
  std::string patched = put("game.patched.sfc", test_pattern(0x8000, 4));
  snprintf(m->patched_rom_path, sizeof(m->patched_rom_path), "%s", patched.c_str());
  char out[1024];
  ASSERT_EQ(launcher_entry_finish(3, m.get(), &host, nullptr, out, sizeof(out)), kLauncherRelaunch);
  EXPECT_EQ(std::string(out), rom);
  // rom.cfg is replaced by a new file: another name of the old one keeps
  // its text.
  std::string other = put_text("other name", "old text\n");
  // A hard link makes both names one inode, so writing into rom.cfg in place would also change the
  // text seen through the other name.
  ASSERT_EQ(link(other.c_str(), (work + "/rom.cfg").c_str()), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child alone changes folder, leaving the test process where it was. Status 99 means the
    // folder change failed and 98 that the relaunch call returned; _exit skips the exit handlers
    // inherited from the parent.
    if (chdir(work.c_str()) != 0) _exit(99);
    zorvane_codegen_host_relaunch_or_exit(out);
    _exit(98);
  }
  int status = 0;
  // The exec keeps the process id, so this waits for the probe itself and probe.txt is complete
  // before it is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text_of(work + "/probe.txt"), probe + "\n--launcher\n" + rom + "\n");
  EXPECT_EQ(text_of(other), "old text\n");
}
