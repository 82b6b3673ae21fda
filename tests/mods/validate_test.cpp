// Validation on scratch catalogues: the diagnostics and their order, both
// sides of a conflict, the target diagnostic hiding the rest, the activation
// list by plugin id, and the status table of one chosen resource path.
#include "mods/mod_state.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

// Empty functions whose addresses identify the plugins: the conflict test compares fn with act_a.
void act_a() {}
void act_b() {}
void act_z() {}

// A test gets its own package tree and Runtime, while the plugin registrations are made once and
// shared by the suite. The ids val.missing, val.unknown and val.nope are not registered here, so
// binding them stands for a plugin that is not provided.
struct Validation : ::testing::Test {
  Tree t;
  Runtime rt;
  static void SetUpTestSuite() {
    ASSERT_EQ(snes_mod_register_activation_plugin("val.a", act_a), 1);
    ASSERT_EQ(snes_mod_register_activation_plugin("val.b", act_b), 1);
    ASSERT_EQ(snes_mod_register_activation_plugin("val.z", act_z), 1);
  }
  // Sets the target and scans before validating, since validation works on the packages that the
  // scan found. Selections may be set before this call, as the ordering test does, and read after
  // it.
  ValidationResult Run() {
    rt.mods_root = t.root;
    rt.game_id = kGame;
    rt.rom_sha256 = kSha;
    std::string err;
    // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and this
    // function has to return one.
    EXPECT_TRUE(scan(rt, &err)) << err;
    return validate(rt);
  }
};

// Joins the diagnostics in their order, so comparing one string checks their number, order and
// origin.
std::string Subjects(const ValidationResult &r) {
  std::string s;
  for (auto &d : r.diagnostics) s += d.package_id + "/" + d.feature_id + " " + d.subject + "|";
  return s;
}

// Sets no required key, and the tests below still expect Required messages. The section stays open
// at the end, so a caller can append another key to it, such as format = "folder".
std::string RequiredFile(const std::string &feature, const std::string &id) {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"L\"\n";
}

// The feature binds an unregistered plugin and has a required file without a path, but it is
// disabled, so neither is reported.
TEST_F(Validation, NothingEnabledIsOk) {
  t.Install("p", "1", Head("p", "1") + FeatureSection("f", false, "val.missing") + RequiredFile("f", "r"));
  ValidationResult r = Run();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(r.plugins.empty());
  // The lookups recorded the disabled feature with its default state.
  ASSERT_EQ(rt.selections["p"].features.count("f"), 1u);
  EXPECT_EQ(rt.selections["p"].version, "1");
  EXPECT_FALSE(rt.selections["p"].features["f"].enabled_set);
}

// The enabled feature also lacks its file and its plugin, yet the target diagnostic is the single
// one expected.
TEST_F(Validation, OtherTargetHidesResourcesAndPlugins) {
  t.Install("p", "1", Head("p", "1", std::string(64, 'e')) + FeatureSection("f", true, "val.missing") +
                          RequiredFile("f", "r"));
  ValidationResult r = Run();
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].subject, "target:" + kGame);
  EXPECT_EQ(r.diagnostics[0].message, "This feature does not support the selected stock ROM.");
  EXPECT_EQ(r.diagnostics[0].other_package_id, "");
}

// b is installed before a, yet a is reported first, so the order does not follow installation.
// Within b/f1 the resources come before the plugin, though the text names the plugin first.
TEST_F(Validation, OrderByPackageThenFeatureThenKind) {
  t.Install("b", "1", Head("b", "1") + FeatureSection("f1", true, "val.unknown") + RequiredFile("f1", "r1") +
                          RequiredFile("f1", "r2") +
                          "[[resource]]\nfeature = \"f1\"\nid = \"opt\"\nlabel = \"L\"\nrequired = false\n");
  t.Install("a", "1", Head("a", "1") + FeatureSection("x", true) + RequiredFile("x", "folder") +
                          "format = \"folder\"\n" + FeatureSection("y", true, "val.nope"));
  // This path does not exist, but the resource is optional, and the expected list below has no
  // entry for it.
  rt.selections["b"].features["f1"].resource_paths["opt"] = "/does/not/exist";
  ValidationResult r = Run();
  EXPECT_EQ(Subjects(r),
            "a/x resource:folder|a/y plugin:val.nope|b/f1 resource:r1|b/f1 resource:r2|b/f1 plugin:val.unknown|");
  EXPECT_EQ(r.diagnostics[0].message, "Required: select a folder");
  EXPECT_EQ(r.diagnostics[2].message, "Required: select a file");
  EXPECT_EQ(r.diagnostics[1].message, "The executable does not provide this trusted plugin.");
}

// The later package's diagnostic comes first, and the mirrored one for the earlier package second.
// pkg.one stays in the activation list despite the conflict, and val.a appears there once.
TEST_F(Validation, ConflictGivesBothDiagnosticsAndTheFirstKeepsTheClaim) {
  t.Install("pkg.one", "1", Head("pkg.one", "1") + FeatureSection("f", true, "val.a"));
  t.Install("pkg.two", "1", Head("pkg.two", "1") + FeatureSection("g", true, "val.a"));
  ValidationResult r = Run();
  ASSERT_EQ(r.diagnostics.size(), 2u);
  const Diagnostic &d0 = r.diagnostics[0], &d1 = r.diagnostics[1];
  EXPECT_EQ(d0.package_id + "/" + d0.feature_id, "pkg.two/g");
  EXPECT_EQ(d0.other_package_id + "/" + d0.other_feature_id, "pkg.one/f");
  EXPECT_EQ(d1.package_id + "/" + d1.feature_id, "pkg.one/f");
  EXPECT_EQ(d1.other_package_id + "/" + d1.other_feature_id, "pkg.two/g");
  for (auto *d : {&d0, &d1}) {
    EXPECT_EQ(d->subject, "plugin:val.a");
    EXPECT_EQ(d->message, "Two enabled features claim the same trusted plugin.");
  }
  ASSERT_EQ(r.plugins.size(), 1u);
  EXPECT_EQ(r.plugins[0].package_id, "pkg.one");
  EXPECT_EQ(r.plugins[0].fn, act_a);
}

TEST_F(Validation, AFeatureBindingAPluginTwiceConflictsWithItself) {
  t.Install("p", "1", Head("p", "1") + FeatureSection("f", true, "val.b") + "[[plugin]]\nfeature = \"f\"\nid = \"val.b\"\n");
  ValidationResult r = Run();
  ASSERT_EQ(r.diagnostics.size(), 2u);
  // pfpf is package p and feature f, then the same pair again as the other side.
  for (auto &d : r.diagnostics) EXPECT_EQ(d.package_id + d.feature_id + d.other_package_id + d.other_feature_id, "pfpf");
}

// Package order would put val.z first; the expected list goes by plugin id instead. The joined
// strings read plugin, package, feature: val.a, z.pkg, f.
TEST_F(Validation, ActivationListIsInPluginIdOrder) {
  t.Install("a.pkg", "1", Head("a.pkg", "1") + FeatureSection("f", true, "val.z"));
  t.Install("z.pkg", "1", Head("z.pkg", "1") + FeatureSection("f", true, "val.a") + FeatureSection("g", true, "val.b"));
  ValidationResult r = Run();
  ASSERT_TRUE(r.ok) << Subjects(r);
  ASSERT_EQ(r.plugins.size(), 3u);
  EXPECT_EQ(r.plugins[0].plugin_id + r.plugins[0].package_id + r.plugins[0].feature_id, "val.az.pkgf");
  EXPECT_EQ(r.plugins[1].plugin_id + r.plugins[1].package_id + r.plugins[1].feature_id, "val.bz.pkgg");
  EXPECT_EQ(r.plugins[2].plugin_id + r.plugins[2].package_id + r.plugins[2].feature_id, "val.za.pkgf");
}

TEST(ResourceStatus, Table) {
  Tree t;
  // Four bytes long: the size rows below expect 4 to pass, 5 to fail and 0 to mean that no size is
  // checked.
  WriteText(t.dir / "four.bin", "1234");
  fs::create_directories(t.dir / "folder");
  const std::string file = (t.dir / "four.bin").string(), dir = (t.dir / "folder").string(),
                    missing = (t.dir / "missing").string();
  struct Row {
    const char *format;
    bool required;
    int64_t size;
    const char *sha1;
    std::string path;
    bool ok;
    const char *status;
  } rows[] = {
      {"folder", true, 0, "", "", false, "Required: select a folder"},
      {"", true, 0, "", "", false, "Required: select a file"},
      {"directory", false, 0, "", "", true, "Not selected"},
      {"folder", true, 0, "", file, false, "Folder not found"},
      {"folder", false, 0, "", missing, false, "Folder not found"},
      {"", true, 0, "", missing, false, "File not found"},
      {"", true, 0, "", dir, false, "File not found"},
      {"", true, 5, "", file, false, "File size does not match"},
      {"", true, 4, "", file, true, "Selected"},
      {"", true, 0, "", file, true, "Selected"},
      {"folder", true, 99, "", dir, true, "Selected"},
      {"", true, 0, "0123456789012345678901234567890123456789", file, true, "Selected; identity not checked"},
  };
  // Being optional helps while no path is chosen; an optional folder with a missing path still
  // fails. A folder ignores the size, as the row with 99 shows. A given SHA-1 is not compared: the
  // file passes with a status that says so.
  for (const Row &row : rows) {
    Resource r;
    r.format = row.format;
    r.required = row.required;
    r.size = row.size;
    r.normalized_sha1 = row.sha1;
    std::string status;
    EXPECT_EQ(validate_resource_file(r, row.path, &status), row.ok) << row.path << " " << row.format;
    EXPECT_EQ(status, row.status) << row.path << " " << row.format;
  }
}

}  // namespace
