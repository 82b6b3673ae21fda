// Start-up helpers: command line, config.ini search above the working
// directory, rewind gesture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "host/host_startup.h"
#include "test_util.h"

namespace {

// Runs the start-up helpers over tables of inputs and expected results, with a trace naming the
// failing row. ParseArgs turns a list of strings into an argv and is shared by the command-line
// and launcher tests. The config search tests instead build real nested directories and search
// from the innermost one, changing file modes, links and owners between searches. Where a helper
// reports problems on stderr, the text is captured and compared too.
HostCommandLine ParseArgs(std::vector<std::string> args) {
  // Static, so that pointers the parser may keep into argv stay valid after the return. The next
  // call replaces the strings, so a result must be read before then.
  static std::vector<std::string> keep;
  keep = args;
  // Must come before the pointers are taken, since inserting moves the strings. One argument gives
  // argc 2.
  keep.insert(keep.begin(), "prog");
  static std::vector<char *> argv;
  argv.clear();
  for (auto &s : keep) argv.push_back(s.data());
  HostCommandLine cl;
  HostParseCommandLine((int)argv.size(), argv.data(), &cl);
  return cl;
}

// Building a std::string from null is undefined, so null gets its own text, which also keeps it
// distinct from "".
std::string Str(const char *s) { return s ? s : "(null)"; }

TEST(StartupCommandLine, Table) {
  struct {
    std::vector<std::string> args;
    const char *rom, *config;
    bool paused, force, none;
    int ignored;  // arguments left over, reported at start-up
  } cases[] = {
      {{"game.sfc"}, "game.sfc", nullptr, false, false, false, 0},
      {{"--no-launcher", "game.sfc"}, "game.sfc", nullptr, false, false, true, 0},
      {{"game.sfc", "--launcher"}, "game.sfc", nullptr, false, true, false, 0},
      // --rom as the last argument is an ordinary argument, and not a ROM.
      {{"--rom"}, nullptr, nullptr, false, false, false, 1},
      {{"--rom", "x.sfc", "--paused"}, "x.sfc", nullptr, true, false, false, 0},
      {{"--config", "my.ini", "g.sfc"}, "g.sfc", "my.ini", false, false, false, 0},
      // --config counts only first, after the anywhere-options are removed.
      {{"--no-launcher", "--config", "my.ini"}, nullptr, "my.ini", false, false, true, 0},
      {{"g.sfc", "--config", "my.ini"}, "g.sfc", nullptr, false, false, false, 2},
      // Positional options only at the front: a path then --paused ignores it.
      {{"g.sfc", "--paused"}, "g.sfc", nullptr, false, false, false, 1},
      {{"a.sfc", "b.sfc"}, "a.sfc", nullptr, false, false, false, 1},
      {{"--script", "s.txt", "g.sfc"}, "g.sfc", nullptr, true, false, false, 0},
      {{"--script"}, nullptr, nullptr, false, false, false, 1},
      {{"--paused", "--framedump", "d", "g.sfc"}, "g.sfc", nullptr, true, false, false, 0},
      {{""}, nullptr, nullptr, false, false, false, 1},
  };
  for (auto &c : cases) {
    std::string joined;
    for (auto &a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    HostCommandLine cl = ParseArgs(c.args);
    EXPECT_EQ(Str(cl.rom_arg), Str(c.rom));
    EXPECT_EQ(Str(cl.config_path), Str(c.config));
    EXPECT_EQ(cl.paused, c.paused);
    EXPECT_EQ(cl.force_launcher, c.force);
    EXPECT_EQ(cl.no_launcher, c.none);
    EXPECT_EQ(cl.ignored, c.ignored);
    // The pointer must be set exactly when something was left over: {"g.sfc", "--config",
    // "my.ini"} leaves 2, so it is non-null there.
    EXPECT_EQ(cl.first_ignored != nullptr, c.ignored > 0);
  }
}

struct ConfigSearchTest : ::testing::Test {
  TempDir dir;
  std::string a, b, c;  // dir/a/b/c
  void SetUp() override {
    chmod(dir.path.c_str(), 0755);
    a = dir / "a";
    b = a + "/b";
    c = b + "/c";
    // Parents first, as mkdir makes one level at a time. The umask can only clear bits of 0755, so
    // no directory starts out group-writable.
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    mkdir(c.c_str(), 0755);
  }
  // Returns how many levels above c the config was found: 0 for c, 1 for b, 2 for a, -1 for none.
  // The old working directory comes back when cd goes out of scope.
  int Find(std::string *found, std::string *err = nullptr) {
    ScopedChdir cd(c);
    // Starts empty, so a search that writes nothing yields "" and not stray bytes.
    char out[4096] = "";
    testing::internal::CaptureStderr();
    int level = HostFindConfigDir(out, sizeof(out));
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    *found = out;
    return level;
  }
};

TEST_F(ConfigSearchTest, FindsOwnConfigAboveAndPrefersTheNearest) {
  std::string found;
  EXPECT_EQ(Find(&found), -1);
  WriteText(a + "/config.ini", "[Sound]\n");
  // A umask of 0002 would leave the new file 0664, which is group-writable and would be refused.
  chmod((a + "/config.ini").c_str(), 0644);
  EXPECT_EQ(Find(&found), 2);
  EXPECT_EQ(found, a);
  WriteText(b + "/config.ini", "[Sound]\n");
  chmod((b + "/config.ini").c_str(), 0600);
  EXPECT_EQ(Find(&found), 1);
  EXPECT_EQ(found, b);
  // An empty file still counts as a config.
  WriteText(c + "/config.ini", "");
  EXPECT_EQ(Find(&found), 0);
}

// Each row spoils b in one way, expects the search to pass on to a at level 2, and then restores
// b. The undo matters because the next row, and the ownership check at the end, start from a plain
// 0644 file.
TEST_F(ConfigSearchTest, RefusesWritableOrLinkedParents) {
  WriteText(a + "/config.ini", "[Sound]\n");
  chmod((a + "/config.ini").c_str(), 0644);
  struct {
    const char *what;
    std::function<void()> make, undo;
    const char *why;
  } cases[] = {
      {"group-writable directory", [&] { chmod(b.c_str(), 0775); }, [&] { chmod(b.c_str(), 0755); },
       "writable by group or others"},
      {"world-writable file", [&] { chmod((b + "/config.ini").c_str(), 0666); },
       [&] { chmod((b + "/config.ini").c_str(), 0644); }, "writable by group or others"},
      {"symbolic link", [&] {
         // symlink fails if the name exists. The target is a's acceptable file, so only the link
         // itself can cause the refusal.
         unlink((b + "/config.ini").c_str());
         (void)!symlink((a + "/config.ini").c_str(), (b + "/config.ini").c_str());
       },
       [&] {
         // The link has to go first, or the write would pass through it and overwrite a's config.
         unlink((b + "/config.ini").c_str());
         WriteText(b + "/config.ini", "x");
         chmod((b + "/config.ini").c_str(), 0644);
       },
       "not a regular file"},
  };
  WriteText(b + "/config.ini", "x");
  chmod((b + "/config.ini").c_str(), 0644);
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    cs.make();
    std::string found, err;
    EXPECT_EQ(Find(&found, &err), 2);  // b is skipped, a is still fine
    EXPECT_EQ(found, a);
    EXPECT_NE(err.find("[config] Ignoring " + b + "/config.ini: " + cs.why), std::string::npos) << err;
    cs.undo();
  }
  // Changing the owner needs root, so other users skip this part. The last undo left a regular
  // 0644 file, which makes the owner the only thing wrong.
  if (geteuid() == 0) {
    // Owned by someone else.
    ASSERT_EQ(chown((b + "/config.ini").c_str(), 12345, 12345), 0);
    std::string found, err;
    EXPECT_EQ(Find(&found, &err), 2);
    EXPECT_NE(err.find("owned by another user"), std::string::npos);
  }
}

// Unusable text still returns true, with the default's masks: "start" gives the same 0x4 and 1 <<
// 8 as "Select+R3", plus a message.
TEST(StartupGesture, Table) {
  struct {
    const char *text;
    bool on;
    uint32_t joy, raw;
    const char *msg;
  } cases[] = {
      {"Select+R3", true, 0x4, 1u << 8, nullptr},
      {"back + L3", true, 0x4, 1u << 7, nullptr},
      {"L R X", true, 0x400 | 0x800 | 0x200, 0, nullptr},
      {"NONE", false, 0, 0, "pad gesture disabled"},
      {"start", true, 0x4, 1u << 8, "is not a usable gesture; using Select+R3"},
      {"select+zz", true, 0x4, 1u << 8, "unknown button \"zz\""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    // 99 matches no expected mask, so an output left unwritten fails the comparison. For a
    // disabled gesture the masks are not checked.
    uint32_t joy = 99, raw = 99;
    testing::internal::CaptureStderr();
    bool on = HostParseRewindGesture(c.text, &joy, &raw);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(on, c.on);
    if (c.on) {
      EXPECT_EQ(joy, c.joy);
      EXPECT_EQ(raw, c.raw);
    }
    // A null msg demands complete silence on stderr.
    if (c.msg)
      EXPECT_NE(err.find(c.msg), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
}

}  // namespace

namespace {

TEST(StartupLauncher, BypassRules) {
  struct {
    const char *what;
    std::vector<std::string> args;
    const char *videodriver, *no_launcher_env;
    bool bypass;
  } cases[] = {
      {"plain start shows the launcher", {}, nullptr, nullptr, false},
      {"ROM argument", {"g.sfc"}, nullptr, nullptr, true},
      {"ROM argument with --launcher", {"--launcher", "g.sfc"}, nullptr, nullptr, false},
      {"--no-launcher", {"--no-launcher"}, nullptr, nullptr, true},
      {"paused", {"--paused"}, nullptr, nullptr, true},
      {"dummy video", {}, "dummy", nullptr, true},
      {"environment switch", {}, nullptr, "1", true},
      {"empty environment switch does not count", {}, nullptr, "", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are set or cleared for each row, so neither the calling shell nor an earlier
    // row leaks in; "dummy" would otherwise bypass the launcher in the rows after it.
    if (c.videodriver) setenv("SDL_VIDEODRIVER", c.videodriver, 1); else unsetenv("SDL_VIDEODRIVER");
    if (c.no_launcher_env) setenv("ZORVANE_NO_LAUNCHER", c.no_launcher_env, 1); else unsetenv("ZORVANE_NO_LAUNCHER");
    HostCommandLine cl = ParseArgs(c.args);
    EXPECT_EQ(HostLauncherBypassed(&cl), c.bypass);
  }
  // The environment belongs to the whole process, so later tests would see these values.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("ZORVANE_NO_LAUNCHER");
}

TEST(StartupIdentity, DigestsMustBeCompleteHex) {
  // 64 digits for 32 bytes, upper case in the first half and lower case in the second; bytes 15
  // and 31 therefore check FF and ff.
  const std::string sha = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  struct {
    const char *what;
    // A std::string cannot hold null, so this flag tells a null digest from an empty one.
    bool has_sha;
    std::string sha;
    const char *crc;
    bool valid;
  } cases[] = {
      {"valid, either case", true, sha, "DEADbeef", true},
      {"7-digit CRC", true, sha, "DEADbee", false},
      {"empty (build default)", true, "", "", false},
      {"null", false, "", "DEADBEEF", false},
      {"non-hex digit", true, sha.substr(0, 63) + "g", "DEADBEEF", false},
      {"65 digits", true, sha + "0", "DEADBEEF", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t out[32];
    // Starts non-zero to prove that a failure writes 0.
    uint32_t crc = 1;
    EXPECT_EQ(HostParseRomIdentity(c.has_sha ? c.sha.c_str() : nullptr, c.crc, out, &crc), c.valid);
    if (c.valid) {
      EXPECT_EQ(crc, 0xDEADBEEFu);
      EXPECT_EQ(out[0], 0x00);
      EXPECT_EQ(out[15], 0xFF);
      EXPECT_EQ(out[31], 0xFF);
    } else {
      // The CRC is cleared even when its own text was good, as in the 65-digit row, where only the
      // SHA is wrong.
      EXPECT_EQ(crc, 0u);
    }
  }
}

}  // namespace
