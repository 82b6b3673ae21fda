// The catalogue scan on scratch trees, the version choice, and state.toml:
// its exact form (golden files), reading it back, and a save that never
// loses the previous file.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mods/mod_state.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

// The expected texts live in the source tree, not in the scratch tree, so a change to the form of
// state.toml must be made there too or the comparisons below fail.
const fs::path kGolden = fs::path(ZORVANE_SOURCE_DIR) / "tests/mods/golden";

// A loose package whose version (line 3) would climb out of packages/<id>/.
std::string WithHostileVersion() { return Head("evil", "../../evil") + FeatureSection("f"); }

// Fills in only the three identity fields and reads nothing from disk. The catalogue stays empty
// until Scan() runs, and the selections until a test sets them or load_state() does.
Runtime Fresh(const Tree &t) {
  Runtime rt;
  rt.mods_root = t.root;
  rt.game_id = kGame;
  rt.rom_sha256 = kSha;
  return rt;
}

// Both outputs may be null. Each one is overwritten on every call, so a variable reused from an
// earlier scan holds only the latest text. GoogleTest allows one stderr capture at a time, so do
// not call this inside another capture.
bool Scan(Runtime &rt, std::string *err_out, std::string *stderr_out = nullptr) {
  testing::internal::CaptureStderr();
  std::string err;
  bool ok = scan(rt, &err);
  std::string printed = testing::internal::GetCapturedStderr();
  if (stderr_out) *stderr_out = printed;
  if (err_out) *err_out = err;
  return ok;
}

TEST(CatalogScan, EmptyRootCreatesThePackagesFolder) {
  Tree t;
  Runtime rt = Fresh(t);
  std::string err;
  ASSERT_TRUE(Scan(rt, &err)) << err;
  EXPECT_TRUE(fs::is_directory(t.root / "packages"));
  EXPECT_TRUE(rt.catalogue.empty());
}

TEST(CatalogScan, InstalledAndLooseFolders) {
  Tree t;
  t.Install("pkg.a", "1.0", Head("pkg.a", "1.0") + FeatureSection("f"));
  fs::create_directories(t.root / "packages/pkg.a/0.9");                   // no manifest: skipped
  fs::create_directories(t.root / "packages/pkg.a/0.8/manifest.toml");     // a folder: skipped
  WriteText(t.root / "packages/stray.txt", "not a folder");
  t.Loose("any-name", Head("pkg.b", "2.0") + FeatureSection("g"));         // folder name is free
  t.Loose("broken", "format_version = 1\n[package]\n");
  t.Loose("copy-of-a", Head("pkg.a", "1.0") + FeatureSection("loose"));    // installed wins
  t.Loose("newer-a", Head("pkg.a", "1.1") + FeatureSection("f"));          // a new version
  t.Loose("hostile", WithHostileVersion());
  Runtime rt = Fresh(t);
  std::string err, printed;
  // A bad manifest costs only its own package: the scan still returns true and reports the skipped
  // ones on stderr, leaving err for failures of the whole scan.
  ASSERT_TRUE(Scan(rt, &err, &printed)) << err;
  ASSERT_EQ(rt.catalogue.size(), 2u);
  ASSERT_EQ(rt.catalogue["pkg.a"].size(), 2u);
  EXPECT_EQ(rt.catalogue["pkg.a"]["1.0"].root, t.root / "packages/pkg.a/1.0");
  // Both manifests claim pkg.a 1.0, but the loose one declares the feature "loose". Finding "f"
  // here proves that the content, and not just the root path, came from the installed copy.
  EXPECT_EQ(rt.catalogue["pkg.a"]["1.0"].features[0].id, "f");
  EXPECT_EQ(rt.catalogue["pkg.a"]["1.1"].root, t.dir / "mods/newer-a");
  EXPECT_EQ(rt.catalogue["pkg.b"]["2.0"].root, t.dir / "mods/any-name");
  EXPECT_NE(printed.find("mods: skipping " + (t.dir / "mods/broken/manifest.toml").string() + ": invalid manifest line 2\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("mods: skipping " + (t.dir / "mods/hostile/manifest.toml").string() +
                         ": invalid or unsupported manifest field 'version' on line 3\n"),
            std::string::npos)
      << printed;
}

TEST(CatalogScan, DamagedInstalledManifestIsSkippedAndTheRestKept) {
  Tree t;
  t.Install("pkg.a", "1.0", Head("pkg.a", "1.0") + FeatureSection("f"));
  t.Install("pkg.bad", "1.0", Head("pkg.bad", "1.0") + "[[nonsense]]\n");
  Runtime rt = Fresh(t);
  std::string err, printed;
  ASSERT_TRUE(Scan(rt, &err, &printed)) << err;
  EXPECT_EQ(rt.catalogue.count("pkg.a"), 1u);
  EXPECT_EQ(rt.catalogue.count("pkg.bad"), 0u);
  // The whole output is compared, not searched, so this also proves that the intact pkg.a printed
  // nothing.
  EXPECT_EQ(printed, "mods: skipping " + (t.root / "packages/pkg.bad/1.0/manifest.toml").string() +
                         ": unsupported manifest section [[nonsense]]\n");
}

// The skip line stays one line whatever the folder is called.
TEST(CatalogScan, SkipLineEscapesControlBytesInTheFolderName) {
  Tree t;
  // Printed raw, the newline would start a second line that looks like a message of its own. The
  // newline, escape and delete bytes come out as \x0a, \x1b and \x7f, while printable text such as
  // "[1m" stays as it is.
  t.Loose("bad\nmods: forged\x1b[1m\x7f", "format_version = 1\n[package]\n");
  Runtime rt = Fresh(t);
  std::string err, printed;
  ASSERT_TRUE(Scan(rt, &err, &printed)) << err;
  EXPECT_EQ(printed, "mods: skipping " + (t.dir / "mods").string() +
                         "/bad\\x0amods: forged\\x1b[1m\\x7f/manifest.toml: invalid manifest line 2\n");
}

// Many entries in one manifest: every one read, the checks still catching a
// repeat or a dangling reference at the very end.
TEST(CatalogScan, BigManifestReadsCompletely) {
  const int kFeatures = 3000, kOptions = 20000;
  std::string text = Head("pkg.big", "1.0");
  for (int i = 0; i < kFeatures; i++) text += FeatureSection("f" + std::to_string(i), false, "p" + std::to_string(i));
  // Options are dealt out to the features in turn. The last one, o19999, belongs to f1999, since
  // 19999 % 3000 = 1999, and the check on the last option below relies on this.
  for (int i = 0; i < kOptions; i++)
    text += "[[option]]\nfeature = \"f" + std::to_string(i % kFeatures) + "\"\nid = \"o" + std::to_string(i) +
            "\"\nlabel = \"L\"\n";
  Tree t;
  t.Install("pkg.big", "1.0", text);
  Runtime rt = Fresh(t);
  std::string err, printed;
  ASSERT_TRUE(Scan(rt, &err, &printed)) << err << printed;
  const Package &p = rt.catalogue["pkg.big"]["1.0"];
  ASSERT_EQ(p.features.size(), (size_t)kFeatures);
  ASSERT_EQ(p.options.size(), (size_t)kOptions);
  EXPECT_EQ(p.features[kFeatures - 1].plugins, std::vector<std::string>{"p" + std::to_string(kFeatures - 1)});
  EXPECT_EQ(p.options[kOptions - 1].feature, "f" + std::to_string((kOptions - 1) % kFeatures));
  ValidationResult v = validate(rt);
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.plugins.empty());  // nothing enabled

  // Each tail is appended to the valid text, so the fault is in the very last section. Option o7
  // already belongs to f7 (7 % 3000 = 7), which makes the first tail a true repeat. No feature is
  // called "g".
  const struct {
    const char *name, *tail, *message;
  } bad[] = {
      {"repeated option", "[[option]]\nfeature = \"f7\"\nid = \"o7\"\nlabel = \"L\"\n", "manifest has an invalid option"},
      {"option of no feature", "[[option]]\nfeature = \"g\"\nid = \"x\"\nlabel = \"L\"\n", "manifest has an invalid option"},
      {"repeated feature", "[[feature]]\nid = \"f0\"\nname = \"N\"\n", "manifest has an invalid or duplicate feature"},
      {"plugin of no feature", "[[plugin]]\nfeature = \"g\"\nid = \"p\"\n", "plugin has an invalid feature or id"},
  };
  for (auto &b : bad) {
    Tree u;
    u.Install("pkg.big", "1.0", text + b.tail);
    Runtime ru = Fresh(u);
    // The scan succeeds even though its only package is refused, so the proof is the missing
    // catalogue entry together with the printed message.
    ASSERT_TRUE(Scan(ru, &err, &printed)) << err;
    EXPECT_EQ(ru.catalogue.count("pkg.big"), 0u) << b.name;
    EXPECT_NE(printed.find(b.message), std::string::npos) << b.name << ": " << printed;
  }
}

TEST(CatalogScan, FolderNamesMustMatchTheManifest) {
  // The first pair has the wrong id and the second the wrong version, so each part of the path is
  // checked alone. Unlike a damaged manifest, a mismatch fails the whole scan.
  for (auto [folder_id, folder_version] : {std::pair{"other", "1.0"}, std::pair{"pkg.a", "2.0"}}) {
    Tree t;
    t.Install(folder_id, folder_version, Head("pkg.a", "1.0") + FeatureSection("f"));
    Runtime rt = Fresh(t);
    std::string err;
    EXPECT_FALSE(Scan(rt, &err));
    EXPECT_EQ(err, "package directory does not match manifest: " +
                       (t.root / "packages" / folder_id / folder_version / "manifest.toml").string());
  }
}

TEST(CatalogSelection, GreatestVersionByteWiseUnlessTheSavedOneIsInstalled) {
  Tree t;
  t.Install("pkg.a", "1.10", Head("pkg.a", "1.10") + FeatureSection("f"));
  t.Install("pkg.a", "1.9", Head("pkg.a", "1.9") + FeatureSection("f"));
  Runtime rt = Fresh(t);
  ASSERT_TRUE(Scan(rt, nullptr));
  // Versions are compared as bytes, not as numbers: "1.10" and "1.9" first differ at the third
  // character, and '1' sorts before '9', so 1.9 counts as the greater.
  EXPECT_EQ(selected_package(rt, "pkg.a")->version, "1.9");
  rt.selections["pkg.a"].version = "1.10";
  EXPECT_EQ(selected_package(rt, "pkg.a")->version, "1.10");
  rt.selections["pkg.a"].version = "0.1";  // no longer installed: kept, not used
  EXPECT_EQ(selected_package(rt, "pkg.a")->version, "1.9");
  // Falling back must not rewrite the saved choice, or the user's 0.1 would be lost for good while
  // that version is away.
  EXPECT_EQ(rt.selections["pkg.a"].version, "0.1");
  EXPECT_EQ(selected_package(rt, "missing"), nullptr);
}

TEST(StateFile, WrittenAsTheExampleShowsIt) {
  Tree t;
  Runtime rt = Fresh(t);
  FeatureSelection &f = rt.selections["qov.graphics"].features["hd"];
  rt.selections["qov.graphics"].version = "1.0";
  f.enabled = true;
  f.enabled_set = true;
  f.option_values["filter"] = "smooth";
  std::string err;
  // Nothing is installed or scanned here: saving writes the selections as they stand and does not
  // need the package in the catalogue.
  ASSERT_TRUE(save_state(rt, &err)) << err;
  EXPECT_EQ(ReadText(t.root / "state.toml"), ReadText(kGolden / "state_example.toml"));
  EXPECT_FALSE(fs::exists(t.root / "state.toml.tmp"));
}

// Two packages, one without a version, features with and without values,
// resources with paths (one empty, which is not written) and texts that
// need escapes.
Runtime FullSelections(const Tree &t) {
  // Entries are added out of alphabetical order (b.pkg before a.pkg, x before a, mode before
  // level), so the golden file also pins the order in which they are written.
  Runtime rt = Fresh(t);
  rt.selections["b.pkg"].version = "2.0";
  FeatureSelection &x = rt.selections["b.pkg"].features["x"];
  x.enabled = true;
  x.option_values["mode"] = "say \"hi\"\\\tend\nline";
  x.option_values["level"] = "3";
  x.resource_paths["pack"] = "/music/\"quoted\" folder";
  x.resource_paths["unset"] = "";
  // The bare lookups are deliberate: operator[] inserts a default feature with no values here, and
  // a package with neither version nor features on the next line.
  rt.selections["b.pkg"].features["a"];
  rt.selections["a.pkg"];
  return rt;
}

TEST(StateFile, FullFormAndReadBackUnchanged) {
  Tree t;
  t.Install("b.pkg", "2.0",
            Head("b.pkg", "2.0") + FeatureSection("a") + FeatureSection("x") +
                "[[resource]]\nfeature = \"x\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
  Runtime rt = FullSelections(t);
  std::string err;
  ASSERT_TRUE(save_state(rt, &err)) << err;
  const std::string written = ReadText(t.root / "state.toml");
  EXPECT_EQ(written, ReadText(kGolden / "state_full.toml"));
  Runtime back = Fresh(t);
  // The scan comes before the load because a [[resource]] block may need the catalogue to find its
  // feature. a.pkg is not installed, yet its selection has to survive the round trip as well.
  ASSERT_TRUE(Scan(back, nullptr));
  ASSERT_TRUE(load_state(back, &err)) << err;
  EXPECT_EQ(format_state(back), written);
  EXPECT_EQ(back.selections["b.pkg"].features["x"].option_values["mode"], "say \"hi\"\\\tend\nline");
  // FullSelections() sets enabled but never enabled_set, so the flag seen here comes from reading
  // the "enabled" line.
  EXPECT_TRUE(back.selections["b.pkg"].features["x"].enabled_set);
}

TEST(StateFile, ReadingSkipsWhatItDoesNotKnow) {
  Tree t;
  t.Install("p", "1", Head("p", "1") + FeatureSection("f") + FeatureSection("g") +
                          "[[resource]]\nfeature = \"g\"\nid = \"rom\"\nlabel = \"ROM\"\n");
  // Loading is lenient: none of these oddities makes it fail. "enabled = maybe" is passed over and
  // the valid line after it still counts, and a # starts a comment only outside quotes, so "a#b"
  // stays whole.
  WriteText(t.root / "state.toml",
            "format_version = 1\n"
            "stray = \"before any header\"\n"
            "[feature.values]\norphan = \"ignored\"\n"  // no feature above
            "junk line without equals\n"
            "[[package]]  # a comment\n"
            "id = \"p\"\nversion = \"1\"\n"
            "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = maybe\nenabled = true\n"
            "[feature.values]\nnumber = 5\nquoted = \"a#b\" # trailing\n"
            "[[ feature ]]\n"  // spaced: an ordinary line without "="
            "id = \"f\"\n"
            "[[resource]]\npackage_id = \"p\"\nid = \"rom\"\npath = \"/roms/x.sfc\"\n"
            "[[resource]]\npackage_id = \"gone\"\nid = \"rom\"\npath = \"/dropped\"\n"
            "\r\n");
  Runtime rt = Fresh(t);
  ASSERT_TRUE(Scan(rt, nullptr));
  std::string err;
  ASSERT_TRUE(load_state(rt, &err)) << err;
  // Counted before the lookups below, because operator[] would itself add a missing package. The
  // second entry is "gone": it is kept although not installed, but its path is dropped since no
  // known feature declares "rom" for it.
  ASSERT_EQ(rt.selections.size(), 2u);
  const FeatureSelection &f = rt.selections["p"].features["f"];
  EXPECT_TRUE(f.enabled);
  EXPECT_TRUE(f.enabled_set);
  // The unquoted number is ignored; the key under the spaced header fell
  // into the values block above it.
  EXPECT_EQ(f.option_values.size(), 2u);
  EXPECT_EQ(f.option_values.at("quoted"), "a#b");
  EXPECT_EQ(f.option_values.at("id"), "f");
  // The block without feature_id went to g, the feature declaring "rom".
  EXPECT_EQ(rt.selections["p"].features.at("g").resource_paths.at("rom"), "/roms/x.sfc");
  EXPECT_TRUE(rt.selections["gone"].features.empty());
}

TEST(StateFile, StaleTemporaryFileAndPlantedLink) {
  Tree t;
  Runtime rt = FullSelections(t);
  WriteText(t.root / "state.toml.tmp", "stale half-written");
  WriteText(t.dir / "victim.txt", "keep me");
  std::string err;
  ASSERT_TRUE(save_state(rt, &err)) << err;
  EXPECT_FALSE(fs::exists(t.root / "state.toml.tmp"));
  // Now the temporary name is a link to another file. Opening it for writing in the ordinary way
  // would follow the link and overwrite victim.txt, so the save has to replace the link itself.
  fs::create_symlink(t.dir / "victim.txt", t.root / "state.toml.tmp");
  ASSERT_TRUE(save_state(rt, &err)) << err;
  EXPECT_EQ(ReadText(t.dir / "victim.txt"), "keep me");
  EXPECT_EQ(ReadText(t.root / "state.toml"), ReadText(kGolden / "state_full.toml"));
}

TEST(StateFile, KilledBetweenWriteAndRenameKeepsTheOldFile) {
  Tree t;
  WriteText(t.root / "state.toml", "format_version = 1\n# the old choices\n");
  Runtime rt = FullSelections(t);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set after the fork, so only the child's copy of the hook changes and the parent can save
    // normally later. SIGKILL cannot be caught, so no cleanup code runs in the child.
    g_save_state_before_publish = [] { kill(getpid(), SIGKILL); };
    std::string err;
    save_state(rt, &err);
    // Reached only if the hook did not fire. It ends the child without running the rest of the
    // test program, and the parent then fails on WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadText(t.root / "state.toml"), "format_version = 1\n# the old choices\n");
  // The hook runs once the temporary file holds the complete text, so only the rename was still to
  // come.
  EXPECT_EQ(ReadText(t.root / "state.toml.tmp"), ReadText(kGolden / "state_full.toml"));
  std::string err;
  ASSERT_TRUE(save_state(rt, &err)) << err;
  EXPECT_EQ(ReadText(t.root / "state.toml"), ReadText(kGolden / "state_full.toml"));
  EXPECT_FALSE(fs::exists(t.root / "state.toml.tmp"));
}

TEST(StateFile, FullFileSystemKeepsTheOldFile) {
  Tree t;
  fs::create_directories(t.root);
  // Mounting needs privileges, so the test is skipped without them. The old state file is written
  // after the mount, or the new file system would hide it.
  if (mount("tmpfs", t.root.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteText(t.root / "state.toml", "format_version = 1\n# old\n");
  // Fill what is left of the 8 KiB.
  {
    std::ofstream fill(t.root / "filler", std::ios::binary);
    std::string block(1024, 'x');
    // Flushing after each block makes the full disk show up on the stream at once and ends the
    // loop. The limit of 64 KiB is far more than the 8 KiB mount can hold.
    for (int i = 0; i < 64 && fill; i++) fill << block << std::flush;
  }
  Runtime rt = FullSelections(t);
  std::string err;
  // From here on only EXPECT is used: an ASSERT would return early and leave the file system
  // mounted. The old file must be read before the unmount, which discards it.
  EXPECT_FALSE(save_state(rt, &err));
  EXPECT_EQ(err, "cannot finish writing mod state");
  EXPECT_EQ(ReadText(t.root / "state.toml"), "format_version = 1\n# old\n");
  umount(t.root.c_str());
}

}  // namespace
