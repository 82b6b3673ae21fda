// Mod sets and the cosmetic allow-list on scratch mods roots: the local
// set, the comparison with a host's and its adoption, presentation-only
// claims and allow-list entries with and without digests.
#include <cstring>

#include "mods/mod_export.h"
#include "mods/mod_sets.h"
#include "mods/mod_state.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

// Both callbacks are empty; what counts is how SetUp registers them. look is a presentation plugin
// and can back a cosmetic claim, sim is an activation plugin and cannot.
void look() {}
void sim() {}

struct Sets : ::testing::Test {
  Tree t;
  // Registers plugins only. Each test writes its packages first and then calls Init, because the
  // catalogue is built from what is on disk at that moment.
  void SetUp() override {
    snes_mod_register_presentation_plugin("sets.look", look);
    snes_mod_register_activation_plugin("sets.sim", sim);
  }
  void Init() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(t.root.c_str(), kGame.c_str(), kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
  }
  // The active features as text, one line each: id@version/feature followed by the option values.
  std::string Set() {
    char buf[8192];
    snes_mod_runtime_effective_set_c(buf, sizeof buf);
    return buf;
  }
  // Returns the verdict: 0 equal, 1 package missing, 2 other version needed, 3 any other
  // difference or an unusable host text, 4 local set too long to compare. The message is empty on
  // 0.
  int Check(const std::string &host, std::string *msg) {
    char buf[512];
    int v = snes_mod_runtime_check_set_c(host.c_str(), buf, sizeof buf);
    *msg = buf;
    return v;
  }
  // A package with a simulation feature "speed" (integer option 0-10) and a
  // cosmetic feature "look".
  void Standard(const std::string &id = "a.pkg", const std::string &version = "1.0", bool extra_file = false) {
    // The second choice value consists largely of characters that the set lines and allow-list use
    // as separators, and the first holds a space, so both must be escaped. speed comes before
    // look, and the set keeps that order.
    t.Install(id, version,
              Head(id, version) + FeatureSection("speed", true) +
                  "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\n"
                  "max = 10\nstep = 1\ndefault = 3\n"
                  "[[option]]\nfeature = \"speed\"\nid = \"name\"\nlabel = \"Name\"\ntype = \"choice\"\ndefault = \"a b\"\n"
                  "[[option.choice]]\nvalue = \"a b\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"x@y/z=#;\"\nlabel = \"X\"\n" +
                  FeatureSection("look", true) + "presentation_only = true\n[[plugin]]\nfeature = \"look\"\nid = \"sets.look\"\n");
    // A file the manifest does not account for; it is enough to keep the package out of the
    // cosmetic exemptions.
    if (extra_file) WriteText(t.root / "packages" / id / version / "readme.txt", "hi");
  }
};

TEST_F(Sets, EmptySetAndNoneTexts) {
  Init();
  EXPECT_EQ(Set(), "(none)\n");
  std::string msg;
  EXPECT_EQ(Check("(none)\n", &msg), 0);
  EXPECT_EQ(msg, "");
  // The text without its final newline is not equal: the line end is part of the comparison.
  EXPECT_EQ(Check("(none)", &msg), 3);
  EXPECT_EQ(msg, "your selection differs; match the host's");
  char buf[4];
  // A null host text gets verdict 3 and a message. The four-byte buffer holds three characters of
  // it and the terminator.
  EXPECT_EQ(snes_mod_runtime_check_set_c(nullptr, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "no ");
}

TEST_F(Sets, LocalSetEscapesValuesAndLeavesAllowedCosmeticsOut) {
  Standard();
  Init();
  // The cosmetic feature counts until its package is allowed.
  EXPECT_EQ(Set(), "a.pkg@1.0/speed level=3 name=a%20b\na.pkg@1.0/look\n");
  // Spaces around an entry are ignored. The exemption takes look out of the set, while speed stays
  // because it makes no cosmetic claim.
  snes_mod_runtime_set_cosmetic_allow_c(" a.pkg@1.0 ");
  EXPECT_EQ(Set(), "a.pkg@1.0/speed level=3 name=a%20b\n");
  // The change shows in the next Set() without a new Init, and the allow-list stays in force. Each
  // reserved character becomes a percent code, for example '@' to %40 and '/' to %2F.
  ASSERT_EQ(provider_feature_set_option("a.pkg", "speed", "name", "x@y/z=#;"), 1);
  EXPECT_EQ(Set(), "a.pkg@1.0/speed level=3 name=x%40y%2Fz%3D%23%3B\n");
}

TEST_F(Sets, HostSetsAreComparedLineByLine) {
  Standard();
  Init();
  // Several cases differ from the local set in more than one way, for instance by lacking the look
  // line, yet the specific reason is the one reported. The general message is left for hosts whose
  // values would all be possible here, such as level=4 against the local 3.
  struct Case {
    const char *name;
    std::string host;
    int verdict;
    std::string message;
  } cases[] = {
      {"equal", "a.pkg@1.0/speed level=3 name=a%20b\na.pkg@1.0/look\n", 0, ""},
      {"missing", "b.pkg@1.0/speed\n", 1, "missing mod: b.pkg"},
      {"version", "a.pkg@2.0/speed\n", 2, "a.pkg needs version 2.0"},
      {"feature", "a.pkg@1.0/fly\n", 3, "a.pkg has no feature fly"},
      {"option", "a.pkg@1.0/speed turbo=1\n", 3, "a.pkg has no option turbo"},
      {"range", "a.pkg@1.0/speed level=11\n", 3, "level=11 not available here"},
      {"word_without_equals", "a.pkg@1.0/speed loose level=4\n", 3, "your selection differs; match the host's"},
      {"escaped_value", "a.pkg@1.0/speed name=x%40y%2Fz%3D%23%3B\n", 3, "your selection differs; match the host's"},
      {"control_byte", "a.pkg@1.0/speed\x01\n", 3, "host mod set holds a control byte"},
      {"too_large", std::string(64 * 1024 + 1, 'x'), 3, "host mod set is too large"},
      {"at_limit", std::string(64 * 1024, 'x'), 3, "your selection differs; match the host's"},
  };
  for (const Case &c : cases) {
    std::string msg;
    // The size limit is inclusive: 65536 bytes are still compared and merely differ, 65537 are
    // refused for their size.
    EXPECT_EQ(Check(c.host, &msg), c.verdict) << c.name;
    EXPECT_EQ(msg, c.message) << c.name;
  }
}

TEST_F(Sets, LocalSetOf4095IsComparedAnd4096IsTooLarge) {
  // One feature whose line length is set by its id.
  for (size_t want : {4095u, 4096u}) {
    // Each length gets its own mods root, so the features of the first pass do not add to the
    // second.
    Tree u;
    // Six characters. A set line is this prefix, the feature id and a newline, so it takes id
    // length + 7 bytes.
    const std::string head = "p@1.0/";
    std::string text = Head("p", "1.0");
    size_t used = 0;
    int i = 0;
    while (used < want) {
      size_t left = want - used;
      size_t id_len = std::min<size_t>(left - head.size() - 1, 90);
      // The shortest possible line has 8 bytes. If a capped line would leave less than that over,
      // this one is stretched to use up the rest, since no further line could fill the gap.
      if (left - (head.size() + id_len + 1) < head.size() + 2 && left > head.size() + 1 + 1) {
        id_len = left - head.size() - 1;
      }
      // The running number keeps the ids distinct; the padding only brings them to length.
      std::string fid = std::to_string(i++);
      fid += std::string(id_len - fid.size(), 'f');
      text += FeatureSection(fid, true);
      used += head.size() + fid.size() + 1;
    }
    WriteText(u.root / "packages" / "p" / "1.0" / "manifest.toml", text);
    ASSERT_EQ(snes_mod_runtime_initialize_c(u.root.c_str(), kGame.c_str(), kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    char buf[8192];
    // Checks the arithmetic above: the call returns the text's length without the terminator.
    ASSERT_EQ(snes_mod_runtime_effective_set_c(buf, sizeof buf), static_cast<int>(want));
    char msg[128];
    // The set is compared with itself, so length alone decides: 4095 bytes are equal, one more
    // gives verdict 4.
    EXPECT_EQ(snes_mod_runtime_check_set_c(buf, msg, sizeof msg), want == 4095 ? 0 : 4) << want;
  }
}

TEST_F(Sets, AdoptingTheHostsSetSwitchesAndSaves) {
  Standard();
  Standard("a.pkg", "2.0");
  Init();
  char msg[128];
  // Both versions are installed, so adoption has to settle on the 1.0 the host names. The host's
  // text has no look line, and look is gone from the local set afterwards.
  ASSERT_EQ(snes_mod_runtime_adopt_set_c("a.pkg@1.0/speed level=7 name=x%40y%2Fz%3D%23%3B\n", msg, sizeof msg), 0)
      << msg;
  Runtime &rt = state();
  EXPECT_EQ(rt.selections["a.pkg"].version, "1.0");
  EXPECT_EQ(Set(), "a.pkg@1.0/speed level=7 name=x%40y%2Fz%3D%23%3B\n");
  // The saved state holds the plain value; percent codes belong to the set text only.
  EXPECT_NE(ReadText(t.root / "state.toml").find("name = \"x@y/z=#;\""), std::string::npos);
  // A set that cannot be met gives the same verdict and message as the check does.
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("zz@1/f\n", msg, sizeof msg), 1);
  EXPECT_STREQ(msg, "missing mod: zz");
}

TEST_F(Sets, ClaimsAndAllowListEntries) {
  Standard("a.pkg");
  Standard("b.pkg");
  Standard("c.pkg", "1.0", true);  // ships a file beyond its manifest
  // A file named like the manifest but in a subfolder. The cases below still expect a.pkg to be
  // exempted, unlike c.pkg with its readme.
  WriteText(t.root / "packages" / "a.pkg" / "1.0" / "assets" / "manifest.toml", "not counted");
  Init();
  std::string da, db;
  Runtime &rt = state();
  ASSERT_TRUE(package_digest(rt, "a.pkg", "1.0", &da));
  ASSERT_TRUE(package_digest(rt, "b.pkg", "1.0", &db));
  // Digests are matched without regard to letter case, so an upper-case copy must work as well.
  std::string upper = db;
  for (char &c : upper) c = static_cast<char>(toupper(c));
  const std::string wrong(64, '0');
  // a, b and c say which packages should end up exempted. An entry with nothing after '#' acts
  // like one without a digest, and a wrong digest does not stop a later plain entry for the same
  // package.
  struct Case {
    const char *name;
    std::string list;
    bool a, b, c;
  } cases[] = {
      {"empty", "", false, false, false},
      {"two_entries_upper_case_digest", " a.pkg@1.0 ; b.pkg@1.0 # " + upper + " ", true, true, false},
      {"empty_digest_part", "a.pkg@1.0#", true, false, false},
      {"wrong_digest_then_plain", "b.pkg@1.0#" + wrong + ";b.pkg@1.0", false, true, false},
      {"wrong_digest_only", "b.pkg@1.0#" + wrong, false, false, false},
      {"other_version", "a.pkg@2.0", false, false, false},
      {"files_beyond_manifest", "c.pkg@1.0", false, false, false},
  };
  for (const Case &c : cases) {
    // Each call replaces the previous list; otherwise the entries of earlier cases would carry
    // over.
    snes_mod_runtime_set_cosmetic_allow_c(c.list.c_str());
    char buf[4096];
    snes_mod_runtime_exempted_packages_c(buf, sizeof buf);
    const std::string ex = buf;
    // Exempted packages are listed with '#' and a digest even when the allow-list entry gave none.
    EXPECT_EQ(ex.find("a.pkg@1.0#") != std::string::npos, c.a) << c.name << ": " << ex;
    EXPECT_EQ(ex.find("b.pkg@1.0#") != std::string::npos, c.b) << c.name << ": " << ex;
    EXPECT_EQ(ex.find("c.pkg@1.0#") != std::string::npos, c.c) << c.name << ": " << ex;
  }
  // An activation plugin never makes a cosmetic claim.
  Package p = rt.catalogue["a.pkg"]["1.0"];
  // Index 1 is look, the second feature in the manifest. p and f are copies, so swapping the
  // plugin leaves the catalogue as it was.
  Feature f = p.features[1];
  f.plugins = {"sets.sim"};
  EXPECT_FALSE(claim_admissible(rt, p, f));
}

TEST_F(Sets, ReplacedPackageLosesItsCachedDigest) {
  Standard("a.pkg");
  Init();
  std::string before, after;
  // Computes the digest once before the content changes, so that an old value exists which the
  // rescan has to drop.
  ASSERT_TRUE(package_digest(state(), "a.pkg", "1.0", &before));
  snes_mod_runtime_set_cosmetic_allow_c(("a.pkg@1.0#" + before).c_str());
  char buf[1024];
  snes_mod_runtime_exempted_packages_c(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("a.pkg@1.0#"), std::string::npos);
  // Changed content under the same id and version, then a rescan.
  WriteText(t.root / "packages" / "a.pkg" / "1.0" / "extra.txt", "changed");
  std::string err;
  // The rescan is what makes the new content count; the digest asked for next must be computed
  // afresh.
  ASSERT_TRUE(scan(state(), &err)) << err;
  ASSERT_TRUE(package_digest(state(), "a.pkg", "1.0", &after));
  EXPECT_NE(before, after);
  // The allow-list still pins the old digest, and extra.txt is also a file beyond the manifest, so
  // the exemption is lost.
  snes_mod_runtime_exempted_packages_c(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "");
}

TEST_F(Sets, HaveAndInstalledRows) {
  Standard("a.pkg", "1.0");
  Standard("a.pkg", "2.0");
  Init();
  // Filled beforehand to show that the call clears the name even when it fails.
  char name[64] = "junk";
  EXPECT_EQ(snes_mod_runtime_have_package_c(nullptr, nullptr, name, sizeof name), -1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(snes_mod_runtime_have_package_c("a.pkg", "2.0", name, sizeof name), 1);
  EXPECT_STREQ(name, "Package a.pkg");
  // 0 means this version is not installed, though others of the package are; -1 above is for
  // unusable arguments.
  EXPECT_EQ(snes_mod_runtime_have_package_c("a.pkg", "3.0", name, sizeof name), 0);
  ModPlanRow rows[4];
  ASSERT_EQ(snes_mod_runtime_installed_rows_c(rows, 4), 2);
  EXPECT_STREQ(rows[1].version, "2.0");
  // With room for one row the result is the number of rows filled, not the two that are installed.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 1), 1);
}

}  // namespace
