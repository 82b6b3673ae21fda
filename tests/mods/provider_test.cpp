// The launcher's provider table driven as a player would: a package made
// with zip is installed through slot 7, read back through the counts and
// records, edited, committed for PLAY and removed.
#include <stdlib.h>

#include "mods/mod_archive.h"
#include "mods/mod_provider.h"
#include "mods/mod_state.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

// Does nothing on purpose of its own: it is registered in SetUp under "test.palette.tint", the id
// the tint feature's [[plugin]] row names. The tests look at the provider's records, not at an
// effect.
void act_tint() {}
std::string g_found;
// Resolver callback for the "palette" resource. It reads g_found at the time of the call, so a
// test must set that string before the resource is asked for; it reports a find whatever the
// string holds.
int find_palette(char *out, unsigned size) {
  snprintf(out, size, "%s", g_found.c_str());
  return 1;
}

// Runs a command and returns its output with stderr mixed in. The loop ends when fread delivers
// nothing more; if popen gives no stream, the result is an empty string.
std::string Shell(const std::string &cmd) {
  std::string out;
  FILE *f = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f) pclose(f);
  return out;
}

std::string PackageManifest(const std::string &version) {
  std::string head = Head("qov.palette", version);
  // The author key goes in just before the blank line ahead of the first [[target]]. In TOML a key
  // belongs to the table opened last, so placed any later it would land in a target or feature
  // instead of the top level.
  head.insert(head.find("\n\n[[target]]"), "\nauthor = \"Ann\"");
  // Order matters here too: "group" directly follows the tint section and so belongs to tint. Once
  // [[plugin]] opens, later keys are the plugin's.
  return head + FeatureSection("tint") + "group = \"Colour\"\n" +
         "[[plugin]]\nfeature = \"tint\"\nid = \"test.palette.tint\"\n" + FeatureSection("speed") +
         "[[option]]\nfeature = \"tint\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\n"
         "max = 10\nstep = 1\ndefault = 5\n"
         "[[option]]\nfeature = \"tint\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"warm\"\n"
         "[[option.choice]]\nvalue = \"warm\"\nlabel = \"" + std::string(200, 'W') + "\"\n"
         "[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n"
         "[[resource]]\nfeature = \"tint\"\nid = \"palette\"\nlabel = \"Palette\"\nrequired = false\n";
}

// Zips a package folder the way a package author would.
fs::path ZipPackage(const fs::path &dir, const std::string &version) {
  // One source folder per version, so that packaging a second version does not pick up files of
  // the first.
  const fs::path src = dir / ("src-" + version);
  WriteText(src / "manifest.toml", PackageManifest(version));
  // A long run of one character in a subfolder gives the installer a compressed entry and a nested
  // path to unpack.
  WriteText(src / "hdpack" / "tiles.txt", std::string(4000, 't'));
  const fs::path out = dir / ("palette-" + version + ".snesmod");
  // Zipping from inside the folder puts manifest.toml at the top of the archive rather than under
  // "src-1.10/". The output path is resolved after the cd, so dir has to be absolute, and neither
  // path may hold a single quote.
  Shell("cd '" + src.string() + "' && zip -q -r '" + out.string() + "' .");
  return out;
}

struct Launcher : ::testing::Test {
  Tree t;
  const ModLauncherProvider *mp = nullptr;
  void SetUp() override {
    snes_mod_register_activation_plugin("test.palette.tint", act_tint);
    ASSERT_EQ(snes_mod_runtime_initialize_c(t.root.c_str(), kGame.c_str(), kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    mp = snes_mod_runtime_launcher_provider_c();
    // A fatal failure in SetUp keeps the test body from running, which is why the bodies use mp
    // without a null check.
    ASSERT_NE(mp, nullptr);
  }
  // Copies the provider's message into a string, so the text compared does not depend on what
  // later provider calls do to it.
  std::string Error() { return mp->error(nullptr); }
};

TEST_F(Launcher, InstallBrowseEditCommitAndRemove) {
  EXPECT_STREQ(mp->archive_extension, ".snesmod");
  EXPECT_STREQ(mp->archive_label, "Zorvane mod package (.snesmod)");
  // 1.10 goes in first, so the version expected to be selected, 1.9, is the last installed but not
  // the numerically highest.
  ASSERT_EQ(mp->install(nullptr, ZipPackage(t.dir, "1.10").c_str()), 1) << Error();
  ASSERT_EQ(mp->install(nullptr, ZipPackage(t.dir, "1.9").c_str()), 1) << Error();
  // Installing again is refused and leaves the first copy.
  EXPECT_EQ(mp->install(nullptr, (t.dir / "palette-1.9.snesmod").c_str()), 0);
  EXPECT_EQ(Error(), "qov.palette 1.9 is already installed");

  // Two versions of one id make one package record; the versions are listed separately below.
  ASSERT_EQ(mp->package_count(nullptr), 1);
  ZoveveLauncherCModPackage pkg;
  ASSERT_EQ(mp->package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "qov.palette");
  EXPECT_STREQ(pkg.version, "1.9");  // the last one installed is selected
  EXPECT_STREQ(pkg.author, "Ann");
  EXPECT_STREQ(pkg.status, "Installed");
  // Both options, level and mode, are declared for tint; the package record gives the total over
  // its features.
  EXPECT_EQ(pkg.option_count, 2);
  EXPECT_EQ(pkg.removable, 1);
  // The index equals the count, so it is one past the end and is refused.
  EXPECT_EQ(mp->package_get(nullptr, 1, &pkg), 0);
  // The package reports two options, yet none can be fetched at package level; they are reached
  // through feature_option_get.
  EXPECT_EQ(mp->option_get(nullptr, "qov.palette", 0, nullptr), 0);

  // Versions in byte order: 1.10 before 1.9.
  ASSERT_EQ(mp->version_count(nullptr, "qov.palette"), 2);
  // The ids differ at the third character, and '1' sorts before '9'. Index 0 is therefore 1.10,
  // and the active flag sits on index 1.
  ZoveveLauncherCModVersion v0, v1;
  ASSERT_EQ(mp->version_get(nullptr, "qov.palette", 0, &v0), 1);
  ASSERT_EQ(mp->version_get(nullptr, "qov.palette", 1, &v1), 1);
  EXPECT_STREQ(v0.version, "1.10");
  EXPECT_STREQ(v1.version, "1.9");
  EXPECT_EQ(v0.active, 0);
  EXPECT_EQ(v1.active, 1);

  ASSERT_EQ(mp->feature_count(nullptr), 2);
  ZoveveLauncherCModFeature f;
  // Features come in manifest order here, tint before speed, while the saved state further down
  // lists speed first.
  ASSERT_EQ(mp->feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.feature_id, "tint");
  EXPECT_STREQ(f.group, "Colour");
  EXPECT_STREQ(f.status, "Disabled");
  EXPECT_EQ(f.option_count, 2);
  ZoveveLauncherCModOption o;
  ASSERT_EQ(mp->feature_option_get(nullptr, "qov.palette", "tint", 0, &o), 1);
  EXPECT_STREQ(o.id, "level");
  // Values travel as text, even for an integer option, whereas the limits are numbers.
  EXPECT_STREQ(o.current_value, "5");
  EXPECT_EQ(o.max, 10);
  ZoveveLauncherCModChoice c;
  ASSERT_EQ(mp->feature_choice_get(nullptr, "qov.palette", "tint", "mode", 0, &c), 1);
  // The manifest's label has 200 characters; the record holds the first 127 and still ends
  // properly.
  EXPECT_EQ(std::string(c.label), std::string(127, 'W'));
  // warm is choice 0 and cold is choice 1, so 2 is past the end.
  EXPECT_EQ(mp->feature_choice_get(nullptr, "qov.palette", "tint", "mode", 2, &c), 0);

  // Switch the feature on and set its options, one out of range.
  ASSERT_EQ(mp->feature_enable(nullptr, "qov.palette", "tint", 1), 1);
  // The maximum is 10, so 11 is refused. The message is searched for "Level", the label a player
  // sees, not the id "level".
  EXPECT_EQ(mp->feature_set_option(nullptr, "qov.palette", "tint", "level", "11"), 0);
  EXPECT_NE(Error().find("Level"), std::string::npos) << Error();
  ASSERT_EQ(mp->feature_set_option(nullptr, "qov.palette", "tint", "level", "7"), 1);
  ASSERT_EQ(mp->feature_set_option(nullptr, "qov.palette", "tint", "mode", "cold"), 1);
  // Fetched again because f still holds the record read before the feature was switched on.
  ASSERT_EQ(mp->feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.status, "Enabled");

  // The resource: found by a resolver, shown only.
  ASSERT_EQ(mp->feature_resource_count(nullptr, "qov.palette", "tint"), 1);
  WriteText(t.dir / "palettes" / "warm.pal", "pal");
  // The path is set before the resolver is registered, so no lookup can see an empty one.
  g_found = (t.dir / "palettes" / "warm.pal").string();
  snes_mod_register_resource_resolver("qov.palette", "tint", "palette", find_palette);
  ZoveveLauncherCModResource r;
  ASSERT_EQ(mp->feature_resource_get(nullptr, "qov.palette", "tint", 0, &r), 1);
  // The status shows the path relative to the test's folder, while r.path below keeps the full
  // one.
  EXPECT_STREQ(r.status, "Found automatically (palettes/warm.pal)");
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.path, g_found);
  // Set by hand and shown as chosen.
  const std::string chosen = (t.dir / "chosen.pal").string();
  WriteText(chosen, "mine");
  ASSERT_EQ(mp->feature_resource_set_path(nullptr, "qov.palette", "tint", "palette", chosen.c_str()), 1);
  // The resolver is still registered and would still find warm.pal, so getting the chosen path
  // back shows that a path set by hand wins.
  ASSERT_EQ(mp->feature_resource_get(nullptr, "qov.palette", "tint", 0, &r), 1);
  EXPECT_EQ(r.path, chosen);
  EXPECT_EQ(r.valid, 1);

  // The selected version cannot go while a feature is on.
  ZoveveLauncherCModVersion sel;
  // Index 1 is 1.9, the selected version. Its removable flag has to agree with what remove does
  // next.
  ASSERT_EQ(mp->version_get(nullptr, "qov.palette", 1, &sel), 1);
  EXPECT_EQ(sel.removable, 0);
  EXPECT_EQ(mp->remove(nullptr, "qov.palette", "1.9"), 0);
  EXPECT_EQ(Error(), "Disable this package's features before removing it.");

  // PLAY (slot 12) saves the plan.
  ASSERT_EQ(mp->commit(nullptr, nullptr), 1) << Error();
  // The whole file is compared, so order and quoting count. Only the selected version is stored,
  // features are sorted by id, the disabled speed is kept, and level is "7" because the refused 11
  // left nothing behind.
  EXPECT_EQ(ReadText(t.root / "state.toml"),
            "format_version = 1\n\n[[package]]\nid = \"qov.palette\"\nversion = \"1.9\"\n\n[[feature]]\n"
            "package_id = \"qov.palette\"\nid = \"speed\"\nenabled = false\n\n[[feature]]\npackage_id = "
            "\"qov.palette\"\nid = \"tint\"\nenabled = true\n\n[feature.values]\nlevel = \"7\"\nmode = \"cold\"\n\n"
            "[[resource]]\npackage_id = \"qov.palette\"\nfeature_id = \"tint\"\nid = \"palette\"\npath = \"" +
                chosen + "\"\n");

  // Another version can go; then the selected one once its features are off.
  ASSERT_EQ(mp->remove(nullptr, "qov.palette", "1.10"), 1) << Error();
  EXPECT_FALSE(fs::exists(t.root / "packages" / "qov.palette" / "1.10"));
  // A version that is already gone gives an error, not a quiet success.
  EXPECT_EQ(mp->remove(nullptr, "qov.palette", "1.10"), 0);
  EXPECT_EQ(Error(), "Cannot remove package version.");
  // Switches off the package's features in one call, which lifts the refusal seen above for 1.9.
  ASSERT_EQ(mp->enable(nullptr, "qov.palette", 0), 1);
  ASSERT_EQ(mp->remove(nullptr, "qov.palette", "1.9"), 1) << Error();
  EXPECT_EQ(mp->package_count(nullptr), 0);
  // Removal takes the version folder and leaves the package's own folder in place.
  EXPECT_TRUE(fs::is_directory(t.root / "packages" / "qov.palette"));
}

TEST_F(Launcher, RemovingTheSelectedVersionHandsOverToTheNextOne) {
  ASSERT_EQ(mp->install(nullptr, ZipPackage(t.dir, "1.10").c_str()), 1) << Error();
  ASSERT_EQ(mp->install(nullptr, ZipPackage(t.dir, "1.9").c_str()), 1) << Error();
  // No feature was switched on, so the selected version can go without a disabling step.
  ASSERT_EQ(mp->remove(nullptr, "qov.palette", "1.9"), 1) << Error();
  ZoveveLauncherCModVersion v;
  // With 1.9 gone the remaining version moves to index 0 and becomes the active one, without a
  // call to select.
  ASSERT_EQ(mp->version_get(nullptr, "qov.palette", 0, &v), 1);
  EXPECT_STREQ(v.version, "1.10");
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(mp->select(nullptr, "qov.palette", "2.0"), 0);
  EXPECT_EQ(Error(), "Unknown package version.");
  // The counterpart of option_get above: options are edited per feature, and the message says so.
  EXPECT_EQ(mp->set_option(nullptr, "qov.palette", "x", "y"), 0);
  EXPECT_EQ(Error(), "Package-level options are not used; edit the feature.");
}

TEST_F(Launcher, LooseFolderAndLinkedVersionAreNotRemoved) {
  t.Loose("hand-placed", Head("qov.loose", "1.0") + FeatureSection("f"));
  const fs::path outside = t.dir / "outside";
  WriteText(outside / "manifest.toml", Head("qov.linked", "1.0") + FeatureSection("f"));
  fs::create_directories(t.root / "packages" / "qov.linked");
  // The link stands where a version folder would be, so the package is listed as usual although
  // its files live outside the root.
  fs::create_symlink(outside, t.root / "packages" / "qov.linked" / "1.0");
  // SetUp already initialised on an empty root; a second run is needed to pick up the packages
  // placed since.
  ASSERT_EQ(snes_mod_runtime_initialize_c(t.root.c_str(), kGame.c_str(), kSha.c_str()), 1);
  EXPECT_EQ(mp->remove(nullptr, "qov.loose", "1.0"), 0);
  EXPECT_EQ(Error(), "This mod is a folder in mods/; delete the folder to remove it.");
  EXPECT_TRUE(fs::exists(t.dir / "mods" / "hand-placed" / "manifest.toml"));
  EXPECT_EQ(mp->remove(nullptr, "qov.linked", "1.0"), 0);
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(Error().rfind("Cannot remove package version: ", 0), 0u) << Error();
  EXPECT_NE(Error().find("is not a package folder"), std::string::npos) << Error();
  // Neither the files behind the link nor the link itself may be touched by the refused removal.
  EXPECT_TRUE(fs::exists(outside / "manifest.toml"));
  EXPECT_TRUE(fs::is_symlink(t.root / "packages" / "qov.linked" / "1.0"));
}

}  // namespace
