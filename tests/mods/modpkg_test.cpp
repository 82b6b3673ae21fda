// modpkg from the shell: a package zipped by zip is installed, listed,
// exported (the archive checked by unzip and sha256sum), installed under a
// fresh root from its export and exported again, and removed.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "mods/mod_export.h"
#include "mods_fixture.h"

using namespace modtest;
namespace fs = std::filesystem;

namespace {

// status is the raw value from pclose and not the exit code, which is why UsageErrors shifts it. 0
// still means a normal exit with code 0, and -1 stands for a pipe that could not be opened.
struct Result {
  int status;
  std::string out;
};

// The arguments go through the shell as they stand, so callers quote paths with Q. Error output is
// merged into out, which lets the tests compare whole messages.
Result Modpkg(const std::string &args) {
  Result r{0, ""};
  FILE *f = popen((std::string(ZORVANE_MODPKG) + " " + args + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  r.status = f ? pclose(f) : -1;
  return r;
}

// The exit status is dropped. A failed command shows only in its text or in a later step: if zip
// fails, the install that follows has no archive to read.
std::string Sh(const std::string &cmd) {
  std::string out;
  FILE *f = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f) pclose(f);
  return out;
}

// Single quotes keep the shell from splitting or expanding the path, as long as the path holds no
// single quote itself.
std::string Q(const fs::path &p) { return "'" + p.string() + "'"; }

TEST(Modpkg, InstallListExportReinstallRemove) {
  Tree t;
  const fs::path src = t.dir / "src";
  WriteText(src / "manifest.toml", Head("qov.export", "1.0") + FeatureSection("f"));
  // These two names tell two sort orders apart. '-' (0x2D) sorts before '/' (0x2F), so comparing
  // whole path strings puts a-b first, while comparing component by component puts "a" before
  // "a-b" and so a/b first.
  WriteText(src / "a" / "b", "slash");
  WriteText(src / "a-b", "dash");
  WriteText(src / "hdpack" / "tiles.txt", std::string(3000, 'x'));
  const fs::path zipped = t.dir / "in.snesmod";
  // zip runs inside src so that manifest.toml lies at the top of the archive and not under a
  // folder name.
  Sh("cd " + Q(src) + " && zip -q -r " + Q(zipped) + " .");

  Result r = Modpkg(Q(t.root) + " install " + Q(zipped));
  ASSERT_EQ(r.status, 0) << r.out;
  r = Modpkg(Q(t.root) + " list");
  EXPECT_EQ(r.out, "qov.export 1.0\n");
  r = Modpkg(Q(t.root) + " install " + Q(zipped));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "modpkg: qov.export 1.0 is already installed\n");

  const fs::path out1 = t.dir / "out1.snesmod";
  r = Modpkg(Q(t.root) + " export qov.export 1.0 " + Q(out1));
  ASSERT_EQ(r.status, 0) << r.out;
  // The output is the 64 hex digits of the digest and a newline, the same shape that the sha256sum
  // line below produces.
  ASSERT_EQ(r.out.size(), 65u) << r.out;
  // Kept as a copy because r is overwritten before the second export is compared.
  const std::string digest = r.out;
  EXPECT_EQ(Sh("sha256sum " + Q(out1) + " | cut -c1-64"), r.out);
  const std::string test = Sh("unzip -t " + Q(out1));
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  // Component order: a/b before a-b.
  const std::string names = Sh("unzip -Z1 " + Q(out1));
  EXPECT_LT(names.find("a/b\n"), names.find("a-b\n")) << names;

  // No step has made this folder, so the install has to create the root itself.
  const fs::path fresh = t.dir / "fresh" / "mods" / "preloaded";
  r = Modpkg(Q(fresh) + " install " + Q(out1));
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path out2 = t.dir / "out2.snesmod";
  Result r2 = Modpkg(Q(fresh) + " export qov.export 1.0 " + Q(out2));
  ASSERT_EQ(r2.status, 0) << r2.out;
  EXPECT_EQ(r2.out, digest);
  EXPECT_EQ(ReadText(out1), ReadText(out2));

  r = Modpkg(Q(t.root) + " export qov.export 2.0 " + Q(t.dir / "x.snesmod"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "modpkg: qov.export is not installed at version 2.0\n");
  r = Modpkg(Q(t.root) + " remove qov.export 1.0");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Modpkg(Q(t.root) + " list").out, "");
  EXPECT_FALSE(fs::exists(t.root / "packages" / "qov.export" / "1.0"));
  r = Modpkg(Q(t.root) + " remove qov.export 1.0");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "modpkg: Cannot remove package version.\n");
}

// Timestamps, modes and the order files were made in do not reach the bytes.
TEST(Modpkg, ExportIgnoresTimesModesAndListingOrder) {
  std::string first;
  for (int round = 0; round < 2; round++) {
    Tree t;
    const fs::path v = t.root / "packages" / "qov.same" / "1.0";
    std::vector<std::pair<std::string, std::string>> files = {
        {"manifest.toml", Head("qov.same", "1.0") + FeatureSection("f")},
        {"z.txt", "zed"}, {"m/n/o.bin", "deep"}, {"a.txt", "ay"}, {"m/a.txt", "m-ay"}};
    // Making the files in reverse can change the order in which the file system lists them.
    if (round == 1) std::reverse(files.begin(), files.end());
    for (const auto &[name, text] : files) WriteText(v / name, text);
    // The second round also changes a mode and a time and adds empty folders. The bytes match only
    // if the archive has no entry for those folders.
    if (round == 1) {
      chmod((v / "z.txt").c_str(), 0600);
      fs::last_write_time(v / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(1000));
      fs::create_directories(v / "empty" / "dir");
    }
    Result r = Modpkg(Q(t.root) + " export qov.same 1.0 " + Q(t.dir / "o.snesmod"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = ReadText(t.dir / "o.snesmod");
    if (round == 0) first = bytes;
    else EXPECT_TRUE(bytes == first);
  }
}

TEST(Modpkg, LinksOutOfThePackageAreNotExported) {
  Tree t;
  const fs::path v = t.root / "packages" / "qov.link" / "1.0";
  WriteText(v / "manifest.toml", Head("qov.link", "1.0") + FeatureSection("f"));
  WriteText(t.dir / "secret.txt", "secret");
  // The link's own name is an ordinary one inside the package and only its target lies outside, so
  // looking at the name alone would not catch it.
  fs::create_symlink(t.dir / "secret.txt", v / "leak.txt");
  Result r = Modpkg(Q(t.root) + " export qov.link 1.0 " + Q(t.dir / "o.snesmod"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "modpkg: unsafe path in package: leak.txt\n");
  // The refusal must also leave no partly written archive behind.
  EXPECT_FALSE(fs::exists(t.dir / "o.snesmod"));
}

TEST(Modpkg, UsageErrors) {
  // The exit code sits in bits 8 to 15 of the wait status. Both no arguments and an unknown
  // command give 2.
  EXPECT_EQ(Modpkg("").status >> 8, 2);
  EXPECT_EQ(Modpkg("/tmp/x frobnicate").status >> 8, 2);
}

}  // namespace
