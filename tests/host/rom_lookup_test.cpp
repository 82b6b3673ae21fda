// ROM lookup: copier headers, digests, rom.cfg, and the file choosers run
// as programs (fake choosers on PATH record the arguments they receive).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <vector>

#include "host/host_paths.h"
#include "host/launcher.h"
#include "host/sha256.h"
#include "test_util.h"

namespace {

// Checks how a ROM path is chosen and verified: from the first argument, else the first line of
// rom.cfg beside the executable, else a graphical chooser. The fixture redirects the executable
// path to a temporary folder and narrows PATH to a folder of fake choosers, so no installed
// chooser can open. It also writes one ROM that matches the expected digest and one that differs
// from it in a single bit. Tests write rom.cfg and the fakes, resolve a path, then inspect the
// result, the messages and the recorded arguments. PATH, HOME and the executable path belong to
// the whole process and are reset afterwards.
struct RomLookupTest : ::testing::Test {
  TempDir dir;
  std::string old_path, old_home;
  std::vector<uint8_t> good, bad;
  uint8_t good_sha[32];

  void SetUp() override {
    old_path = getenv("PATH") ? getenv("PATH") : "";
    old_home = getenv("HOME") ? getenv("HOME") : "";
    mkdir((dir / "bin").c_str(), 0755);
    mkdir((dir / "fake").c_str(), 0755);
    zorvane_set_exe_path((dir / "bin/game").c_str());  // rom.cfg lives in dir/bin
    setenv("PATH", (dir / "fake").c_str(), 1);
    good.assign(4096, 0);
    for (size_t i = 0; i < good.size(); i++) good[i] = (uint8_t)(i * 7);
    bad = good;
    bad[100] ^= 1;
    sha256_compute(good.data(), good.size(), good_sha);
    WriteText(dir / "good.sfc", std::string(good.begin(), good.end()));
    WriteText(dir / "bad.sfc", std::string(bad.begin(), bad.end()));
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    zorvane_set_exe_path("/proc/self/exe-unset");
    g_exe_path_override[0] = 0;
  }
  // A fake chooser: logs its arguments one per line, prints the lines of
  // `outputs` in turn (one per call), then exits with `status`.
  void FakeChooser(const std::string &name, const std::vector<std::string> &outputs, int status = 0) {
    // The arguments file is rewritten on each call, while the count file carries over and selects
    // the answer: the first call prints outputs[0], the second outputs[1]. A test that installs
    // the same fake again must delete the count file to start over. cat is named by its full path
    // because PATH holds nothing but the fakes.
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (dir / (name + ".args")) +
                         "'\nn=$(/bin/cat '" + (dir / (name + ".count")) + "' 2>/dev/null || echo 0)\n" +
                         "echo $((n+1)) > '" + (dir / (name + ".count")) + "'\ncase $n in\n";
    for (size_t i = 0; i < outputs.size(); i++) script += std::to_string(i) + ") printf '%s\\n' '" + outputs[i] + "';;\n";
    // Once the outputs are used up the script exits with 1 and prints nothing, which is how a
    // cancelled dialog looks to the caller.
    script += "*) exit 1;;\nesac\nexit " + std::to_string(status) + "\n";
    WriteText(dir / ("fake/" + name), script);
    chmod((dir / ("fake/" + name)).c_str(), 0755);
  }
  // `out` must have room for 1024 bytes, the size passed on below. A null `digest` stands for
  // good_sha, so a test that wants no digest at all has to call the launcher directly.
  int Resolve(const char *arg, char *out, std::string *err = nullptr, const uint8_t *digest = nullptr) {
    char prog[] = "game";
    std::vector<char *> argv = {prog};
    // argv needs writable characters, and this copy keeps them alive until the launcher has
    // returned.
    std::string a = arg ? arg : "";
    if (arg) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int r = zorvane_launcher_resolve_rom_sha256((int)argv.size(), argv.data(), out, 1024, digest ? digest : good_sha);
    testing::internal::GetCapturedStdout();
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return r;
  }
};

// A file whose size leaves 512 after division by 1024 loses its first 512 bytes: 1049088 bytes
// load as 1048576, while 256 extra bytes stay part of the ROM. A file of just 512 bytes is all
// header and loads as an image of size 0, whereas a file that is empty from the start is refused.
TEST_F(RomLookupTest, CopierHeaderDroppedOnlyAt512Modulo1024) {
  struct {
    size_t size;
    size_t skipped;
  } cases[] = {{1 << 20, 0}, {(1 << 20) + 512, 512}, {(1 << 20) + 256, 0}, {512, 512}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, 0);
    // i * 13 alone repeats every 256 bytes, so dropping the wrong 512 bytes would give the same
    // digest. Adding i >> 9 makes neighbouring blocks differ.
    for (size_t i = 0; i < c.size; i++) bytes[i] = (char)(i * 13 + (i >> 9));
    WriteText(dir / "rom.bin", bytes);
    uint8_t want[32];
    sha256_compute(bytes.data() + c.skipped, c.size - c.skipped, want);
    EXPECT_EQ(zorvane_rom_verify_sha256((dir / "rom.bin").c_str(), want), 1);
    RomImage img;
    ASSERT_EQ(rom_image_load((dir / "rom.bin").c_str(), &img), 1);
    EXPECT_EQ(img.size, c.size - c.skipped);
    rom_image_free(&img);
  }
  WriteText(dir / "empty.bin", "");
  RomImage img;
  EXPECT_EQ(rom_image_load((dir / "empty.bin").c_str(), &img), 0);
}

// A FIFO, a folder or a device named as the ROM is refused at once, never
// read (a FIFO would block the open, /dev/zero would never end).
TEST_F(RomLookupTest, SpecialFilesAreRefusedWithoutBlocking) {
  const std::string fifo = (dir / "rom.fifo").c_str();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false}, freed{false};
  // Frees an open that blocked on the FIFO, so a regression fails instead of
  // hanging: after ten seconds, a writer's open, which only succeeds while a
  // reader has the FIFO open. The refusal itself opens it for a moment
  // without blocking; only one that waited is still there by then.
  std::thread unblock([&] {
    for (int i = 0; i < 1000 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!done && !freed) {
      // Without a reader this open fails at once instead of waiting, so the helper thread cannot
      // get stuck itself.
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        freed = true;
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string folder = (dir / "romdir").c_str();
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string &path : {fifo, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    RomImage img;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_image_load(path.c_str(), &img), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // exchange reads the flag and clears it, so one path's result is not counted against the next.
    EXPECT_FALSE(freed.exchange(false)) << "the open waited for a writer";
    EXPECT_NE(err.find("Cannot read"), std::string::npos) << err;
    EXPECT_EQ(img.file, nullptr);
  }
  // Must come before the join: with no reader left on the FIFO, the thread would otherwise go on
  // trying forever.
  done = true;
  unblock.join();
}

TEST_F(RomLookupTest, Crc32AndMatchVariants) {
  // An expected CRC of 0 turns the check off, so even the altered ROM passes.
  EXPECT_EQ(zorvane_rom_verify_crc32((dir / "bad.sfc").c_str(), 0), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_rom_verify_crc32((dir / "bad.sfc").c_str(), 0x12345678), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ROM CRC32 mismatch.\n\nExpected: 12345678\nGot:      "), std::string::npos) << err;
  uint8_t list[2][32] = {};
  memcpy(list[1], good_sha, 32);
  // The result is the index of the matching entry, here 1, or -1 when none matches. Index 0 is a
  // match too, so callers must compare with -1 rather than test for zero.
  EXPECT_EQ(zorvane_rom_match_sha256((dir / "good.sfc").c_str(), list, 2), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_rom_match_sha256((dir / "bad.sfc").c_str(), list, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("matches no known hash"), std::string::npos);
}

// A path given by the user wins over the digest: a mismatch brings a warning, not a refusal or a
// chooser.
TEST_F(RomLookupTest, ExplicitArgumentIsUsedDespiteMismatch) {
  ScopedChdir cd(dir.path);
  char out[1024];
  std::string err;
  ASSERT_EQ(Resolve("bad.sfc", out, &err), 1);
  EXPECT_EQ(std::string(out), dir / "bad.sfc");  // made absolute
  EXPECT_NE(err.find("[Launcher] Warning: SHA-256 mismatch for '" + (dir / "bad.sfc") + "' - continuing anyway"),
            std::string::npos);
  EXPECT_FALSE(FileExists(dir / "bin/rom.cfg")) << "remembered only once it has loaded";
}

TEST_F(RomLookupTest, RomCfgFirstLineWithoutLineEnd) {
  // The path ends at the carriage return, and the second line must not leak into it.
  WriteText(dir / "bin/rom.cfg", (dir / "good.sfc") + "\r\nsecond line\n");
  char out[1024];
  ASSERT_EQ(zorvane_rom_cache_read(out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), dir / "good.sfc");
  ASSERT_EQ(Resolve(nullptr, out), 1);
  EXPECT_EQ(std::string(out), dir / "good.sfc");
  // The fake writes its arguments file whenever it runs, so a missing file means it was not
  // started.
  EXPECT_FALSE(FileExists(dir / "zenity.args"));  // no chooser was needed
}

TEST_F(RomLookupTest, EmptyRomCfgLineMeansNoneAndChooserRuns) {
  // The second line names an existing file, which shows that reading does not move on past an
  // empty first line.
  WriteText(dir / "bin/rom.cfg", "\n" + (dir / "bad.sfc") + "\n");
  char out[1024];
  EXPECT_EQ(zorvane_rom_cache_read(out, sizeof(out)), 0);
  FakeChooser("zenity", {dir / "good.sfc"});
  ASSERT_EQ(Resolve(nullptr, out), 1);
  EXPECT_EQ(std::string(out), dir / "good.sfc");
}

TEST_F(RomLookupTest, UnreadableCachedRomReopensChooserWithoutDigests) {
  // A build without digests still refuses a remembered file that is gone,
  // empty or not a regular file, says which path and why, and offers the
  // chooser.
  WriteText(dir / "empty.sfc", "");
  mkdir((dir / "folder.sfc").c_str(), 0755);
  struct {
    std::string stale;
    const char *why;
  } cases[] = {{dir / "moved.sfc", "no such file"},
               {dir / "empty.sfc", "the file is empty"},
               {dir / "folder.sfc", "a folder, not a file"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.stale);
    WriteText(dir / "bin/rom.cfg", c.stale + "\n");
    // Each case needs the chooser's first answer again; with the old count it would act as
    // cancelled and the lookup would fail.
    unlink((dir / "zenity.count").c_str());
    FakeChooser("zenity", {dir / "good.sfc"});
    char prog[] = "game";
    char *argv[] = {prog};
    char out[1024];
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The null digest leaves only the check that the file can be read.
    ASSERT_EQ(zorvane_launcher_resolve_rom_sha256(1, argv, out, sizeof(out), nullptr), 1);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(out), dir / "good.sfc");
    EXPECT_NE(err.find("The remembered ROM " + c.stale + " (rom.cfg) cannot be used: " + c.why), std::string::npos)
        << err;
  }
}

TEST_F(RomLookupTest, NoChooserNoCacheFails) {
  char out[1024];
  std::string err;
  EXPECT_EQ(Resolve(nullptr, out, &err), 0);
  size_t a = err.find("no graphical file chooser found (install zenity or kdialog), and no cached rom.cfg.\n"
                      "Pass the ROM path as the first argument.\n");
  size_t b = err.find("[Launcher] No ROM selected - exiting.\n");
  ASSERT_NE(a, std::string::npos) << err;
  ASSERT_NE(b, std::string::npos) << err;
  // The cause and the advice have to appear before the closing message.
  EXPECT_LT(a, b);
  EXPECT_FALSE(FileExists(dir / "bin/rom.cfg"));
}

TEST_F(RomLookupTest, CancelledChooserFallsThroughAndHomeIsOneArgument) {
  // Any file created by running part of the HOME text would land in the working directory, so that
  // is set to the folder searched at the end.
  ScopedChdir cd(dir.path);
  // Quotes, a command substitution, backticks and a semicolon would each change meaning if the
  // path were pasted unquoted into a shell command.
  std::string home = dir.path + "/it's \"$(touch pwned)\" `touch pwned2`; touch pwned3";
  setenv("HOME", home.c_str(), 1);
  FakeChooser("zenity", {}, 1);  // cancelled
  FakeChooser("kdialog", {dir / "good.sfc"});
  char out[1024];
  ASSERT_EQ(Resolve(nullptr, out), 1);
  EXPECT_EQ(std::string(out), dir / "good.sfc");
  // The fake logs one argument per line, so HOME on a single unchanged line shows that it arrived
  // as one argument.
  EXPECT_EQ(ReadText(dir / "kdialog.args"), "--getopenfilename\n" + home + "\n*.sfc *.smc *.SFC *.SMC|SNES ROMs\n");
  EXPECT_EQ(ReadText(dir / "zenity.args"),
            "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (.sfc .smc) | *.sfc *.smc *.SFC "
            "*.SMC\n--file-filter=All files | *\n");
  EXPECT_FALSE(FileExists(dir / "pwned"));
  EXPECT_FALSE(FileExists(dir / "pwned2"));
  EXPECT_FALSE(FileExists(dir / "pwned3"));
}

TEST_F(RomLookupTest, UnverifiedCacheReopensChooserUntilCancelled) {
  WriteText(dir / "bin/rom.cfg", (dir / "bad.sfc") + "\n");
  // The remembered file fails its digest and opens the chooser. The first answer fails too and
  // opens it again, and the second answer is accepted, which makes two calls.
  FakeChooser("qarma", {dir / "bad.sfc", dir / "good.sfc"});
  char out[1024];
  ASSERT_EQ(Resolve(nullptr, out), 1);
  EXPECT_EQ(std::string(out), dir / "good.sfc");
  EXPECT_EQ(ReadText(dir / "qarma.count"), "2\n");

  // A chooser that keeps giving a wrong file and then cancels ends the road.
  WriteText(dir / "bin/rom.cfg", (dir / "bad.sfc") + "\n");
  unlink((dir / "qarma.count").c_str());
  FakeChooser("qarma", {dir / "bad.sfc"});
  std::string err;
  EXPECT_EQ(Resolve(nullptr, out, &err), 0);
  EXPECT_NE(err.find("[Launcher] No ROM selected - exiting."), std::string::npos);
}

TEST_F(RomLookupTest, ChooserLineMustFitAndExitZero) {
  // The exit status outranks the output: a path printed by a chooser that ends with 3 is not used.
  FakeChooser("zenity", {dir / "good.sfc"}, 3);  // prints a path but fails
  char out[16];
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_pick_rom_file(out, sizeof(out)), 0);
  testing::internal::GetCapturedStderr();
  FakeChooser("osascript", {dir / "good.sfc"});
  testing::internal::CaptureStderr();
  // A path that does not fit is rejected whole, not cut short to some other file name.
  EXPECT_EQ(zorvane_pick_rom_file(out, sizeof(out)), 0);  // too long for 16 bytes
  testing::internal::GetCapturedStderr();
  // The rejected call used up the only answer. With the count reset and a larger buffer the same
  // chooser succeeds, so the size alone made the difference.
  unlink((dir / "osascript.count").c_str());
  char big[1024];
  EXPECT_EQ(zorvane_pick_rom_file(big, sizeof(big)), 1);
  EXPECT_EQ(std::string(big), dir / "good.sfc");
}

// Unlike the lookup with a single digest, which asks again, this one accepts a readable file of
// unknown digest from the chooser and only warns. The remembered path is replaced here because the
// file does not exist.
TEST_F(RomLookupTest, MultiVariantRepicksUnreadableAndWarnsOnUnknown) {
  WriteText(dir / "bin/rom.cfg", (dir / "missing.sfc") + "\n");
  FakeChooser("zenity", {dir / "bad.sfc"});
  uint8_t list[1][32];
  memcpy(list[0], good_sha, 32);
  char prog[] = "game";
  char *argv[] = {prog};
  char out[1024];
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(zorvane_launcher_resolve_rom_sha256_multi(1, argv, out, sizeof(out), list, 1), 1);
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(out), dir / "bad.sfc");
  EXPECT_NE(err.find("The remembered ROM " + (dir / "missing.sfc") + " (rom.cfg) cannot be used: no such file"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("is not a recognized ROM for this build - loading anyway"), std::string::npos);
}

}  // namespace
