// The plain entry points on scratch mods roots: initialisation, the commit
// (ROM digest with and without a copier header, conflicts, MSU-1 folder,
// refusals that change nothing), activation order, queries, persist and the
// plan rows.
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "host/sha256.h"
#include "mods/mod_state.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

// The callbacks take no context argument, so they log to a global. Each adds a word and a space,
// which lets a test compare the order and number of calls as one string, such as "r1 r2 early ".
std::string g_calls;
void reset_1() { g_calls += "r1 "; }
void reset_2() { g_calls += "r2 "; }
void tick() { g_calls += "tick "; }
// Toggles the lowest bit, so it undoes itself when applied twice: 6 becomes 7 and then 6 again. A
// filter registered twice by mistake would therefore show.
uint32_t flip(uint32_t w) { return w ^ 1; }
// Registers its hooks from inside the activation, as a plugin must, because each activation drops
// the hooks registered before it.
void act_early() {
  g_calls += "early ";
  snes_mod_register_frame_callback(tick);
  snes_mod_register_input_filter(flip);
  snes_mod_request_synthetic_sram_c(8192);
}
void act_late() { g_calls += "late "; }

// Null when the variable is unset. Call it again after each commit, since a later setenv or
// unsetenv may invalidate the pointer.
const char *Env() { return getenv("ZORVANE_MSU1"); }

// Digests the bytes from "from" to the end. "from" must not be greater than the size, or the
// unsigned subtraction wraps round. Equal is allowed and gives the digest of no bytes.
std::string HexOf(const std::vector<uint8_t> &bytes, size_t from = 0) {
  uint8_t d[32];
  sha256_compute(bytes.data() + from, bytes.size() - from, d);
  return hex32(d);
}

// The pack is optional (required = false), so a plan stays valid when no folder has been chosen
// for it.
std::string MsuPack(const std::string &feature, const std::string &id = "music") {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id +
         "\"\nlabel = \"Music\"\nformat = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n";
}

struct Entry : ::testing::Test {
  Tree t;
  static void SetUpTestSuite() {
    // Plugins and reset callbacks are registered once for the whole suite, while the other hooks
    // are cleared after each test. Resets run in the order registered here, hence "r1 r2 " in the
    // expected strings.
    ASSERT_EQ(snes_mod_register_activation_plugin("entry.early", act_early), 1);
    ASSERT_EQ(snes_mod_register_activation_plugin("entry.late", act_late), 1);
    ASSERT_EQ(snes_mod_register_reset_callback(reset_1), 1);
    ASSERT_EQ(snes_mod_register_reset_callback(reset_2), 1);
  }
  void SetUp() override {
    // A value inherited from the shell or left by another test would spoil the checks on the MSU-1
    // folder.
    unsetenv("ZORVANE_MSU1");
    g_calls.clear();
  }
  void TearDown() override {
    unsetenv("ZORVANE_MSU1");
    EXPECT_TRUE(test_mods_clear_hooks());
  }
  // Points the process-wide runtime at this test's tree. Output on stderr is swallowed, so the
  // reason for a failure has to be read from snes_mod_runtime_last_error_c(). The default digest
  // matches no ROM built here, so tests using it commit with an empty ROM path, which skips the
  // digest check.
  bool Init(const std::string &sha = kSha) {
    testing::internal::CaptureStderr();
    int ok = snes_mod_runtime_initialize_c(t.root.c_str(), kGame.c_str(), sha.c_str());
    testing::internal::GetCapturedStderr();
    return ok == 1;
  }
  std::string State() { return ReadText(t.root / "state.toml"); }
};

TEST_F(Entry, TargetIdentityMustBeWellFormed) {
  // One character short, upper-case digits at the right length, and one character long: only 64
  // lower-case hex digits are accepted.
  for (std::string bad : {kSha.substr(1), "ABCDEF" + kSha.substr(6), std::string(65, 'a')}) {
    EXPECT_FALSE(Init(bad)) << bad;
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "invalid SNES mod target identity");
  }
  EXPECT_EQ(snes_mod_runtime_initialize_c(t.root.c_str(), "", kSha.c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_initialize_c(t.root.c_str(), nullptr, kSha.c_str()), 0);
  // Uninitialised: the commit succeeds without touching anything.
  setenv("ZORVANE_MSU1", "kept", 1);
  // Relies on the refused calls above leaving the runtime uninitialised, even if an earlier test
  // in the same process had set it up.
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom"), 1);
  EXPECT_STREQ(Env(), "kept");
  EXPECT_FALSE(fs::exists(t.root / "state.toml"));
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "f"), 0);
  ModPlanRow row;
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(&row, 1), 0);
}

TEST_F(Entry, StateFileThatIsAFolderCannotBeRead) {
  fs::create_directories(t.root / "state.toml");
  EXPECT_FALSE(Init());
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot read mod state");
  snes_mod_runtime_activate_plugins_c();
  // Not even the reset callbacks run. An initialised runtime with no committed plan would give "r1
  // r2 " here.
  EXPECT_EQ(g_calls, "");  // mods are off
}

TEST_F(Entry, StateFileThatIsAPipeIsRefusedWithoutWaiting) {
  fs::create_directories(t.root);
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // an ordinary open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((t.root / "state.toml").c_str(), 0600), 0);
  EXPECT_FALSE(Init());
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot read mod state");
}

TEST_F(Entry, RomDigestLeavesOutACopierHeader) {
  const struct {
    size_t size;
    // Files 512 bytes over a multiple of 32 KiB lose their first 512 bytes: 524800 = 524288 + 512
    // and 33280 = 32768 + 512, while 512 leaves nothing to digest. 524288 and 511 are digested
    // whole. For 511 the wrong offset is 1, as 512 would lie past the end.
    size_t hashed_from, other_from;
  } cases[] = {{524800, 512, 0}, {524288, 0, 512}, {511, 0, 1}, {512, 512, 0}, {33280, 512, 0}};
  for (auto c : cases) {
    std::vector<uint8_t> rom(c.size);
    // i * 7 alone repeats every 256 bytes and would make all 512-byte blocks alike. Adding i >> 9
    // sets them apart: byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + (i >> 9));
    const fs::path path = t.dir / "rom.sfc";
    WriteText(path, std::string(rom.begin(), rom.end()));
    ASSERT_TRUE(Init(HexOf(rom, c.hashed_from)));
    EXPECT_EQ(snes_mod_runtime_commit_c(path.c_str()), 1) << c.size << ": " << snes_mod_runtime_last_error_c();
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
    // The same file is checked against the digest from the other offset. This must fail, which
    // shows that exactly one of the two readings is accepted.
    ASSERT_TRUE(Init(HexOf(rom, c.other_from)));
    EXPECT_EQ(snes_mod_runtime_commit_c(path.c_str()), 0) << c.size;
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "The selected ROM does not match this mod catalog target.");
  }
  ASSERT_TRUE(Init());
  EXPECT_EQ(snes_mod_runtime_commit_c((t.dir / "absent.sfc").c_str()), 0);
  EXPECT_EQ(snes_mod_runtime_last_error_c(), "cannot open " + (t.dir / "absent.sfc").string());
  // A sparse file one byte over 256 MiB is refused before anything is read.
  const fs::path huge = t.dir / "huge.sfc";
  WriteText(huge, "");
  fs::resize_file(huge, 268435457);
  EXPECT_EQ(snes_mod_runtime_commit_c(huge.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "archive is too large");
}

// Only a regular file is read as the ROM: a folder has no length and a pipe
// would stall the commit.
TEST_F(Entry, RomThatIsNotARegularFileCannotBeRead) {
  const fs::path folder = t.dir / "romdir", pipe = t.dir / "rom.fifo";
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path &rom : {folder, pipe}) {
    ASSERT_TRUE(Init());
    EXPECT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 0) << rom;
    EXPECT_EQ(snes_mod_runtime_last_error_c(), "cannot read " + rom.string());
    // The ROM is checked before the save, so a refused ROM leaves no state file behind.
    EXPECT_FALSE(fs::exists(t.root / "state.toml"));
  }
}

// A link named state.toml that points nowhere holds no choices: start-up goes
// on with the defaults, and the save replaces the link, not its target.
TEST_F(Entry, DanglingStateLinkIsReplacedBySave) {
  t.Install("pkg.a", "1.0", Head("pkg.a", "1.0") + FeatureSection("f", true));
  const fs::path target = t.dir / "nowhere" / "state.toml";
  fs::create_symlink(target, t.root / "state.toml");
  ASSERT_TRUE(Init()) << snes_mod_runtime_last_error_c();
  // With no saved choice to read, the manifest's own default (enabled) applies.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg.a", "f"), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
  EXPECT_FALSE(fs::is_symlink(t.root / "state.toml"));
  EXPECT_NE(State().find("id = \"f\"\nenabled = true\n"), std::string::npos) << State();
  // Had the save written through the link, the text would have needed this folder. Its absence
  // shows that the link's target was left alone.
  EXPECT_FALSE(fs::exists(target.parent_path()));
  // A link to a file that cannot be read is still refused.
  fs::remove(t.root / "state.toml");
  fs::create_directories(t.dir / "statedir");
  fs::create_symlink(t.dir / "statedir", t.root / "state.toml");
  EXPECT_FALSE(Init());
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot read mod state");
}

TEST_F(Entry, CommitRunsTheResetCallbacksThenThePlanByPluginId) {
  // The packages sort the opposite way to their plugins: a.pkg carries entry.late and z.pkg
  // entry.early. The expected "early late " can therefore only come from ordering by plugin id.
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true, "entry.late"));
  t.Install("z.pkg", "1", Head("z.pkg", "1") + FeatureSection("f", true, "entry.early"));
  ASSERT_TRUE(Init());
  snes_mod_runtime_activate_plugins_c();  // nothing committed yet: resets only
  EXPECT_EQ(g_calls, "r1 r2 ");
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
  g_calls.clear();
  // Registered outside a plugin, so the next activation must clear it. Otherwise the frame tick
  // below would log "r1 " as well.
  snes_mod_register_frame_callback(reset_1);  // dropped by the activation
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_calls, "r1 r2 early late ");
  g_calls.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_calls, "tick ");
  EXPECT_EQ(snes_mod_filter_inputs_c(6), 7u);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192u);
  // A second activation rebuilds the same lists.
  snes_mod_runtime_activate_plugins_c();
  g_calls.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_calls, "tick ");
  // Had the second activation added to the old lists instead of rebuilding them, flip would run
  // twice and return 6, and the tick above would be logged twice.
  EXPECT_EQ(snes_mod_filter_inputs_c(6), 7u);
}

TEST_F(Entry, ConflictRefusesThePlanAndWritesNothing) {
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true, "entry.late"));
  // Two enabled features from different packages ask for the same plugin, which is what makes the
  // conflict.
  t.Install("b.pkg", "1", Head("b.pkg", "1") + FeatureSection("g", true, "entry.late"));
  ASSERT_TRUE(Init());
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(t.root / "state.toml"));
  // A single feature can still be switched and saved while the plan is in conflict. Turning g off
  // leaves one owner of entry.late, so the next commit goes through.
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("b.pkg", "g", 0, nullptr, nullptr), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 1);
}

TEST_F(Entry, Msu1FolderOfThePlan) {
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true) + MsuPack("f"));
  ASSERT_TRUE(Init());
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
  EXPECT_EQ(Env(), nullptr);  // no folder beside the program
  // With no folder chosen, the fallback is "msu1" two levels above the mods root. It is looked up
  // at each commit, so creating it now is enough, and the value "old" shows that the commit
  // overwrites an existing setting.
  fs::create_directories(t.dir / "msu1");
  setenv("ZORVANE_MSU1", "old", 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1);
  ASSERT_NE(Env(), nullptr);
  EXPECT_EQ(fs::path(Env()), t.root.parent_path().parent_path() / "msu1");
}

TEST_F(Entry, FirstChosenMsu1FolderWins) {
  // The resource for g is declared before the one for f, and the state file below lists b.pkg
  // first and then g before f. The winner "two" thus follows package id and then the order of the
  // features, not the order of resources or of saved blocks.
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true) + FeatureSection("g", true) + MsuPack("g") +
                              MsuPack("f"));
  t.Install("b.pkg", "1", Head("b.pkg", "1") + FeatureSection("f", true) + MsuPack("f"));
  for (const char *d : {"one", "two", "three"}) fs::create_directories(t.dir / d);
  // The file has no format_version and no [[package]] blocks and still loads. Paths go through
  // quote_toml() so that special characters in the scratch path survive.
  WriteText(t.root / "state.toml",
            "[[resource]]\npackage_id = \"b.pkg\"\nfeature_id = \"f\"\nid = \"music\"\npath = " +
                quote_toml((t.dir / "one").string()) +
                "\n[[resource]]\npackage_id = \"a.pkg\"\nfeature_id = \"g\"\nid = \"music\"\npath = " +
                quote_toml((t.dir / "three").string()) +
                "\n[[resource]]\npackage_id = \"a.pkg\"\nfeature_id = \"f\"\nid = \"music\"\npath = " +
                quote_toml((t.dir / "two").string()) + "\n");
  ASSERT_TRUE(Init());
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
  // Package a.pkg, its feature f first in manifest order.
  EXPECT_STREQ(Env(), (t.dir / "two").c_str());
}

TEST_F(Entry, RefusedMsu1FolderChangesNothing) {
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true, "entry.early") + MsuPack("f"));
  ASSERT_TRUE(Init());
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1);
  const std::string saved = State();
  ModPlanRow row;
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(&row, 1), 1);
  // A chosen folder that is gone: refused before anything is written.
  Runtime &rt = state();
  // Changes the runtime's memory directly. The persist call that follows writes the path although
  // the folder is missing: the folder is checked by the commit, not by the save.
  rt.selections["a.pkg"].features["f"].resource_paths["music"] = (t.dir / "gone").string();
  ASSERT_EQ(snes_mod_runtime_persist_feature_c("a.pkg", "f", 0, nullptr, nullptr), 1);
  const std::string after_persist = State();
  ASSERT_NE(after_persist, saved);
  ASSERT_EQ(snes_mod_runtime_persist_feature_c("a.pkg", "f", -1, nullptr, nullptr), 1);
  // Turns the feature back on in memory only. The file still holds the disabled state from the
  // first persist, so a save during the refused commit would show in the comparison below.
  ASSERT_EQ(provider_feature_enable("a.pkg", "f", 1), 1);
  setenv("ZORVANE_MSU1", "before", 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Folder not found");
  EXPECT_EQ(State(), after_persist);
  EXPECT_STREQ(Env(), "before");
  snes_mod_runtime_activate_plugins_c();
  // The first commit's plan still runs "early". A refused commit must leave the state file, the
  // environment variable and the active plan as they were.
  EXPECT_EQ(g_calls, "r1 r2 early ");  // the committed plan is the earlier one
}

TEST_F(Entry, ReadOnlyRootRefusesThePlan) {
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true));
  WriteText(t.root / "state.toml", "format_version = 1\n# old\n");
  // Binding the folder onto itself makes it a mount point of its own, so it can be made read-only
  // without touching the file system around it.
  if (mount(t.root.c_str(), t.root.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  // A second call is needed because Linux ignores the read-only flag when the bind mount is first
  // made.
  bool ro = mount(nullptr, t.root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  if (ro) {
    ASSERT_TRUE(Init());
    EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot write mod state");
    testing::internal::CaptureStderr();
    // Unlike the refused commit, a failed in-game save also prints its reason. The switch is
    // applied before saving, so the feature is off for this session although the file keeps the
    // old text.
    EXPECT_EQ(snes_mod_runtime_persist_feature_c("a.pkg", "f", 0, nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: could not save in-game change: cannot write mod state\n");
    EXPECT_EQ(snes_mod_runtime_feature_enabled_c("a.pkg", "f"), 0);  // the change stays in memory
  }
  umount(t.root.c_str());
  if (!ro) GTEST_SKIP() << "cannot remount read-only here";
  EXPECT_EQ(State(), "format_version = 1\n# old\n");
}

TEST_F(Entry, QueriesAndPersist) {
  t.Install("p", "1",
            Head("p", "1") + FeatureSection("f", true) +
                "[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\n"
                "max = 100\nstep = 10\ndefault = 50\n"
                "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = false\n");
  ASSERT_TRUE(Init());
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "nope", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "xxxxxxx");  // untouched
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "speed", buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "50");
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("p", "f", "speed", buf, 2), 1);
  // A short buffer still counts as success: capacity 2 leaves room for "5" and the terminator.
  // Callers cannot tell from the result that the value was cut.
  EXPECT_STREQ(buf, "5");  // cut to capacity - 1
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "f"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_resource_path_c("p", "f", "rom", buf, sizeof(buf)), 0);
  // An unset path also returns 0 but empties the buffer, unlike the unknown option above, which
  // leaves it alone.
  EXPECT_STREQ(buf, "");

  // -1 and no option: only saves.
  ASSERT_EQ(snes_mod_runtime_persist_feature_c("p", "f", -1, nullptr, nullptr), 1);
  EXPECT_NE(State().find("enabled = true\n"), std::string::npos);
  // The default speed of 50 is in use but not written: only values that were actually chosen go
  // into the file.
  EXPECT_EQ(State().find("[feature.values]"), std::string::npos);
  // 55 lies between 0 and 100 but is off the step of 10, and gets the same message as a value
  // outside the limits. 70 is 7 steps from 0 and is accepted below.
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "f", 0, "speed", "55"), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Speed is outside its allowed range");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("p", "f"), 0);  // the switch was applied first
  ASSERT_EQ(snes_mod_runtime_persist_feature_c("p", "f", 1, "speed", "70"), 1);
  // A successful call clears the message, so the text never outlives the failure it describes.
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_NE(State().find("enabled = true\n\n[feature.values]\nspeed = \"70\"\n"), std::string::npos) << State();
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "nope", 1, nullptr, nullptr), 0);
  EXPECT_EQ(snes_mod_runtime_persist_feature_c(nullptr, "f", 1, nullptr, nullptr), 0);
}

TEST_F(Entry, PackageRootNeedsRoomForItsTerminator) {
  t.Install("p", "1", Head("p", "1") + FeatureSection("f"));
  t.Install("p", "2", Head("p", "2") + FeatureSection("f"));
  ASSERT_TRUE(Init());
  const std::string root2 = (t.root / "packages/p/2").string(), root1 = (t.root / "packages/p/1").string();
  std::vector<char> buf(root2.size() + 1, 'x');
  // One byte short for the terminator: the call fails and leaves an empty string. A path is never
  // cut as an option value is, since a shortened path would name another folder.
  EXPECT_EQ(snes_mod_runtime_package_root_c("p", nullptr, buf.data(), (unsigned)root2.size()), 0);
  EXPECT_EQ(buf[0], 0);
  // A null or empty version means the selected one, here 2 as the greatest installed. A named
  // version such as 1 is found even when it is not selected.
  EXPECT_EQ(snes_mod_runtime_package_root_c("p", "", buf.data(), (unsigned)buf.size()), 1);
  EXPECT_EQ(std::string(buf.data()), root2);
  EXPECT_EQ(snes_mod_runtime_package_root_c("p", "1", buf.data(), (unsigned)buf.size()), 1);
  EXPECT_EQ(std::string(buf.data()), root1);
  EXPECT_EQ(snes_mod_runtime_package_root_c("p", "3", buf.data(), (unsigned)buf.size()), 0);
  EXPECT_EQ(snes_mod_runtime_package_root_c("p", "1", nullptr, 10), 0);
}

TEST_F(Entry, PlanRows) {
  t.Install("b.pkg", "1", Head("b.pkg", "1") + FeatureSection("x", true) + FeatureSection("off") +
                              FeatureSection("y", true));
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true));
  t.Install("c.pkg", "1", Head("c.pkg", "1") + FeatureSection("f"));
  ASSERT_TRUE(Init());
  ModPlanRow rows[4];
  // Filled with a known byte so that the checks below can tell which parts of the rows were
  // written.
  memset(rows, 0x55, sizeof(rows));
  // The result is the number of rows written, not the number there are: two packages qualify but
  // the capacity is 1. Rows go by package id, so a.pkg is first although installed second.
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);
  EXPECT_STREQ(rows[0].package_id, "a.pkg");
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 4), 2);  // c.pkg has nothing enabled
  EXPECT_STREQ(rows[1].package_id, "b.pkg");
  EXPECT_STREQ(rows[1].version, "1");
  EXPECT_STREQ(rows[1].name, "Package b.pkg");
  EXPECT_STREQ(rows[1].features, "x,y");
  // The rest of the field must be zeroed right to its end, so no old buffer content is handed on
  // behind the terminator.
  for (size_t i = strlen(rows[1].features); i < sizeof(rows[1].features); i++) ASSERT_EQ(rows[1].features[i], 0);
  // Rows past the returned count are left untouched, so callers must not read them.
  EXPECT_EQ(rows[2].package_id[0], 0x55);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 0), 0);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(nullptr, 4), 0);
}

}  // namespace
