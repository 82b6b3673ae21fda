// The program started on fixture mods roots. Each case copies the program
// into a scratch folder beside its own mods/preloaded (the program looks for
// its mods root beside itself) and runs two frames of the boot test ROM with
// SDL's offscreen video and dummy audio. The pinned copy of the program
// targets that ROM; the release program has empty digests.
#include <sys/mount.h>
#include <sys/wait.h>

#include <vector>

#include "host/sha256.h"
#include "mods/mod_package.h"
#include "mods_fixture.h"

using namespace modtest;
namespace fs = std::filesystem;

namespace {

const std::string kReleaseExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kPinnedExe = ZORVANE_PINNED_EXE;
const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";
const std::string kOtherRom = ZORVANE_TEST_ROM_DIR "/audio_tone.sfc";
// The mod game id of the program's descriptor.
const std::string kProgramGame = "quillaneofvornusa-usa";
const fs::path kGolden = fs::path(ZORVANE_SOURCE_DIR) / "tests/mods/golden";

// The digest is computed from the ROM on disk, so the fixture manifests keep matching when the
// test ROM is rebuilt. The buffer holds 64 hex digits and the terminator.
std::string BootSha() {
  std::vector<uint8_t> rom = test_read_file(kBootRom);
  uint8_t d[32];
  sha256_compute(rom.data(), rom.size(), d);
  char hex[65];
  sha256_to_hex(d, hex);
  return hex;
}

// Here status is the decoded exit code. A program ended by a signal gets 1000 plus the raw status,
// which cannot be confused with an exit code of 0 to 255.
struct Outcome {
  int status;
  std::string out;
  bool Has(const std::string &s) const { return out.find(s) != std::string::npos; }
};

// Each test gets its own tree, and with it its own copy of the program, mods root and state file.
// Without both built programs the tests are skipped and do not fail.
struct Program : ::testing::Test {
  Tree t;
  std::string sha = BootSha();
  void SetUp() override {
    if (!fs::exists(kPinnedExe) || !fs::exists(kReleaseExe)) GTEST_SKIP() << "program not built";
    ASSERT_EQ(sha.size(), 64u);
  }
  // The package the valid plan commits: two features, one on by default.
  std::string Package(const std::string &extra = "") {
    // extra lands after the last feature section, so it has to open with its own table header.
    // Otherwise its keys would belong to the feature "quiet".
    return Head("qov.test", "1.0", sha, kProgramGame) + FeatureSection("extras", true) + FeatureSection("quiet") + extra;
  }
  Outcome Start(const std::string &rom, const std::string &env = "", const std::string &exe = kPinnedExe) {
    // A test may start the program twice in one tree, so the copy has to replace an earlier one.
    fs::copy_file(exe, t.dir / "myrrak-zoveve", fs::copy_options::overwrite_existing);
    // DISPLAY and ZORVANE_MSU1 are removed so that the caller's environment cannot change the
    // outcome. The test's own env text comes after the -u options and can therefore set
    // ZORVANE_MSU1 again. The cd puts out.txt into the scratch folder.
    std::string cmd = "cd '" + t.dir.string() + "' && env -u DISPLAY -u ZORVANE_MSU1 SDL_VIDEODRIVER=offscreen " +
                      "SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=2 " + env +
                      " ./myrrak-zoveve --no-launcher '" + rom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
    r.out = ReadText(t.dir / "out.txt");
    return r;
  }
  // A missing state file reads as an empty string here, so tests that care whether it exists ask
  // fs::exists.
  std::string State() { return ReadText(t.root / "state.toml"); }
};

TEST_F(Program, ReleaseBuildPlaysOnWithoutMods) {
  t.Install("qov.test", "1.0", Package());
  Outcome r = Start(kBootRom, "", kReleaseExe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("mods: unavailable: invalid SNES mod target identity\n")) << r.out;
  // With mods unavailable the game still runs to exit code 0, but no state is written.
  EXPECT_FALSE(fs::exists(t.root / "state.toml"));
}

TEST_F(Program, ValidPlanIsCommittedAndSaved) {
  t.Install("qov.test", "1.0", Package());
  Outcome r = Start(kBootRom);
  ASSERT_EQ(r.status, 0) << r.out;
  // Skipped packages, rejected plans and an unavailable catalogue all print a line with "mods:",
  // so its absence rules out all three.
  EXPECT_FALSE(r.Has("mods:")) << r.out;
  EXPECT_EQ(State(), ReadText(kGolden / "program_state.toml"));
  // No temporary file may remain beside the saved state.
  EXPECT_FALSE(fs::exists(t.root / "state.toml.tmp"));
}

TEST_F(Program, UnregisteredPluginRefusesTheStart) {
  t.Install("qov.test", "1.0", Package("[[plugin]]\nfeature = \"extras\"\nid = \"qov.not-in-this-program\"\n"));
  // The comment line is a marker: a state file written anew from the plan would lose it, so the
  // exact comparison below shows that a refused plan leaves the earlier file alone.
  WriteText(t.root / "state.toml", "format_version = 1\n# the player's earlier choices\n");
  Outcome r = Start(kBootRom);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.Has("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n")) << r.out;
  EXPECT_EQ(State(), "format_version = 1\n# the player's earlier choices\n");
}

// A package zipped by zip and installed with modpkg into the program's
// mods root: the program commits that plan and plays.
TEST_F(Program, PackageInstalledWithModpkgIsCommittedAndPlays) {
  const fs::path src = t.dir / "src";
  WriteText(src / "manifest.toml", Package());
  WriteText(src / "hdpack" / "readme.txt", "tiles to come");
  const fs::path archive = t.dir / "qov-test.snesmod";
  ASSERT_EQ(system(("cd '" + src.string() + "' && zip -q -r '" + archive.string() + "' .").c_str()), 0);
  // modpkg is given the same game id and ROM digest that the manifest names as its target.
  const std::string install = std::string(ZORVANE_MODPKG) + " --game " + kProgramGame + " --rom-sha256 " + sha +
                              " '" + t.root.string() + "' install '" + archive.string() + "'";
  ASSERT_EQ(system(install.c_str()), 0);
  EXPECT_EQ(ReadText(t.root / "packages" / "qov.test" / "1.0" / "hdpack" / "readme.txt"), "tiles to come");
  Outcome r = Start(kBootRom);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("mods:")) << r.out;
  // The state equals the one from a package written straight into the tree, so neither the way of
  // installing nor the extra hdpack file changes the plan.
  EXPECT_EQ(State(), ReadText(kGolden / "program_state.toml"));
}

// The resource hangs on "extras", which is on by default, so it counts without any saved choice.
// Being not required, it lets the plan go through when no folder is found.
std::string MusicPack() {
  return "[[resource]]\nfeature = \"extras\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"folder\"\n"
         "identity = \"snes.msu1.pack\"\nrequired = false\n";
}

// Both names share the stem "quest", and that stem, joined to the folder, is the base path the
// tests look for in the output.
void Tracks(const fs::path &dir) {
  for (const char *n : {"quest-1.pcm", "quest-2.pcm"}) WriteText(dir / n, "MSU1");
}

TEST_F(Program, ChosenMsu1FolderReachesTheMachine) {
  t.Install("qov.test", "1.0", Package(MusicPack()));
  Tracks(t.dir / "chosen");
  Tracks(t.dir / "msu1");  // the chosen folder wins over the one beside the program
  // The choice is handed over through a state file written before the start. The path is quoted as
  // TOML, the same form in which it is searched for after the program has saved its state.
  WriteText(t.root / "state.toml", "[[resource]]\npackage_id = \"qov.test\"\nfeature_id = \"extras\"\nid = \"music\"\n"
                                   "path = " + Zorvane::quote_toml((t.dir / "chosen").string()) + "\n");
  Outcome r = Start(kBootRom);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[MSU-1] enabled: base='" + (t.dir / "chosen/quest").string() + "'\n")) << r.out;
  EXPECT_NE(State().find("path = " + Zorvane::quote_toml((t.dir / "chosen").string())), std::string::npos);
}

TEST_F(Program, Msu1FolderBesideTheProgramWithoutAChoice) {
  t.Install("qov.test", "1.0", Package(MusicPack()));
  Tracks(t.dir / "msu1");
  Outcome r = Start(kBootRom);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[MSU-1] enabled: base='" + (t.dir / "msu1/quest").string() + "'\n")) << r.out;
  // Without the folder the plan clears a value the caller had set.
  fs::remove_all(t.dir / "msu1");
  // This start reuses the tree, including the state file saved by the first one. The variable does
  // reach the program, so the missing "enabled" line shows that the plan overrode it.
  r = Start(kBootRom, "ZORVANE_MSU1=/somewhere/else");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("[MSU-1] enabled")) << r.out;
}

TEST_F(Program, AnotherRomIsRefused) {
  t.Install("qov.test", "1.0", Package());
  Outcome r = Start(kOtherRom);
  EXPECT_EQ(r.status, 1) << r.out;
  size_t warn = r.out.find("[Launcher] Warning: SHA-256 mismatch for '" + kOtherRom + "'");
  size_t refused = r.out.find("mods: plan rejected: The selected ROM does not match this mod catalog target.\n");
  ASSERT_NE(warn, std::string::npos) << r.out;
  ASSERT_NE(refused, std::string::npos) << r.out;
  // The digest warning alone does not stop the program. The refusal of the plan, printed after it,
  // is what leads to exit code 1.
  EXPECT_LT(warn, refused);
  EXPECT_FALSE(fs::exists(t.root / "state.toml"));
}

TEST_F(Program, RightRomWithACopierHeaderCommits) {
  t.Install("qov.test", "1.0", Package());
  std::vector<uint8_t> rom = test_read_file(kBootRom);
  // The 512 bytes in front change the digest of the file as a whole. The plan can match the
  // manifest only if the header is left out before hashing.
  WriteText(t.dir / "headered.smc", std::string(512, '\0') + std::string(rom.begin(), rom.end()));
  Outcome r = Start((t.dir / "headered.smc").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("mods: plan rejected")) << r.out;
  EXPECT_EQ(State(), ReadText(kGolden / "program_state.toml"));
}

TEST_F(Program, DamagedAndHostileManifestsAreSkipped) {
  t.Install("qov.test", "1.0", Package());
  t.Install("qov.broken", "1.0", Head("qov.broken", "1.0", sha, kProgramGame) + "[[feature]]\nid = \"f\"\nname = unquoted\n");
  t.Install("qov.evil", "x", Head("qov.evil", "/tmp/escaped", sha, kProgramGame) + FeatureSection("f", true));
  t.Loose("climber", Head("qov.climb", "../../../escaped", sha, kProgramGame) + FeatureSection("f", true));
  Outcome r = Start(kBootRom);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("mods: skipping " + (t.root / "packages/qov.broken/1.0/manifest.toml").string() +
                    ": invalid or unsupported manifest field 'name' on line 11\n"))
      << r.out;
  EXPECT_TRUE(r.Has("mods: skipping " + (t.root / "packages/qov.evil/x/manifest.toml").string() +
                    ": invalid or unsupported manifest field 'version' on line 3\n"))
      << r.out;
  EXPECT_TRUE(r.Has("mods: skipping " + (t.dir / "mods/climber/manifest.toml").string() +
                    ": invalid or unsupported manifest field 'version' on line 3\n"))
      << r.out;
  // The rest of the catalogue is there and committed.
  EXPECT_EQ(State(), ReadText(kGolden / "program_state.toml"));
}

// A state that exists but cannot be read is not taken for a first start: mods are turned off, the
// game plays on, and the folder is left as it was.
TEST_F(Program, StateFileThatIsAFolderTurnsModsOff) {
  t.Install("qov.test", "1.0", Package());
  fs::create_directories(t.root / "state.toml");
  Outcome r = Start(kBootRom);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("mods: unavailable: cannot read mod state\n")) << r.out;
  EXPECT_TRUE(fs::is_directory(t.root / "state.toml"));
}

TEST_F(Program, ReadOnlyModsRootRefusesThePlan) {
  t.Install("qov.test", "1.0", Package());
  WriteText(t.root / "state.toml", "format_version = 1\n# old\n");
  // Binding the root onto itself makes it a mount of its own, so that it alone can become
  // read-only. The plain bind does not apply the read-only flag, hence the second call with
  // MS_REMOUNT. Both need privileges, and without them the test is skipped.
  if (mount(t.root.c_str(), t.root.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
  if (mount(nullptr, t.root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    // The skip returns from the test, so the mount has to be undone first.
    umount(t.root.c_str());
    GTEST_SKIP() << "cannot remount read-only here";
  }
  Outcome r = Start(kBootRom);
  // Unmounted before the tree is destroyed, since its files cannot be deleted while the root is
  // read-only.
  umount(t.root.c_str());
  // A state that cannot be written refuses the start, unlike one that cannot be read, which only
  // turns mods off.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.Has("mods: plan rejected: cannot write mod state\n")) << r.out;
  EXPECT_EQ(State(), "format_version = 1\n# old\n");
}

}  // namespace
