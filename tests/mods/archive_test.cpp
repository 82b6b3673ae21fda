// The .snesmod installer on scratch mods roots: archives made with zip,
// then hand-made hostile ones. A refused archive must say why and leave
// every file inside and outside the mods root as it was.
#include <dirent.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include "host/sha256.h"
#include "mods/mod_archive.h"
#include "mods/mod_state.h"
#include "mods_fixture.h"
#include "zip_builder.h"

using namespace Zorvane;
using namespace modtest;
using ziptest::Archive;
using ziptest::Bytes;
namespace fs = std::filesystem;

namespace {

// Every path under dir (links not followed) with its kind and contents.
std::map<std::string, std::string> Snapshot(const fs::path &dir) {
  // Keys are relative to dir, so the trees of two different folders can be compared. Times and
  // permissions are not recorded, so a change to those alone goes unseen.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With the error code the walk does not throw: a folder that cannot be opened gives an empty
  // map, and an error on the way ends the walk early.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    const std::string rel = p.lexically_relative(dir).string();
    struct stat st;
    // lstat describes the link itself. With stat, a planted link would be recorded as the file or
    // folder it points to.
    lstat(p.c_str(), &st);
    // The prefixes keep the kinds apart: a file whose text is dir is stored as file:dir and cannot
    // be taken for a folder.
    if (S_ISLNK(st.st_mode)) out[rel] = "link:" + fs::read_symlink(p).string();
    else if (S_ISDIR(st.st_mode)) out[rel] = "dir";
    else out[rel] = "file:" + ReadText(p);
  }
  return out;
}

void WriteBytes(const fs::path &p, const Bytes &b) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be opened by the installer straight away.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
}

// Runs a command and returns its output with the error stream mixed in. The exit status is
// dropped, so callers have to judge success by the files made or by the text.
std::string Shell(const std::string &cmd) {
  std::string out;
  FILE *f = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f) pclose(f);
  return out;
}

std::string Manifest(const std::string &id = "hostile-pack", const std::string &version = "1.0") {
  return Head(id, version) + FeatureSection("tint");
}

// A mods root with one installed package and a folder outside it, which
// every refused archive must leave alone.
struct Rig {
  // Must stay the first member: outside is built from t.dir, and members are initialised in the
  // order of their declaration.
  Tree t;
  fs::path outside = t.dir / "outside";
  Rig() {
    t.Install("keep-pack", "1.0", Manifest("keep-pack", "1.0"));
    WriteText(t.root / "packages" / "keep-pack" / "1.0" / "data.bin", "kept");
    WriteText(outside / "marker.txt", "outside");
    std::string err;
    // A fatal assertion returns from its function and cannot be used in a constructor, so a failed
    // start is recorded here and the test goes on.
    EXPECT_TRUE(mod_runtime_initialize(t.root.string(), kGame, kSha, &err)) << err;
  }
  // The archive lands under t.dir, which the tests also snapshot, so a before snapshot has to be
  // taken after this call.
  fs::path Write(const Bytes &b, const std::string &name = "pack.snesmod") {
    fs::path p = t.dir / "in" / name;
    WriteBytes(p, b);
    return p;
  }
  // Installs through slot 7; the message on refusal, "" on success.
  std::string Install(const fs::path &archive) {
    if (provider_install(nullptr, archive.c_str())) return "";
    return snes_mod_runtime_last_error_c();
  }
  // Sends the digest of the very bytes it passes, so the digest check succeeds and a refusal comes
  // from the archive's contents. The result is the id and version, as in "hostile-pack 1.0", or
  // the error text; rc tells which.
  std::string InstallBlob(const Bytes &b, int *rc) {
    uint8_t d[32];
    sha256_compute(b.data(), b.size(), d);
    char id[96], version[32], error[1024];
    *rc = snes_mod_runtime_install_blob_c(b.data(), b.size(), hex32(d).c_str(), id, sizeof id, version,
                                          sizeof version, error, sizeof error);
    return *rc ? std::string(id) + " " + version : std::string(error);
  }
};

// The smallest archive that installs. The manifest is member 0, and the cases below rely on that
// when they change members[0]; starting from an acceptable archive leaves the one change as the
// reason for the refusal.
Archive Good(const std::string &id = "hostile-pack", const std::string &version = "1.0") {
  Archive a;
  a.add("manifest.toml", Manifest(id, version));
  return a;
}

// ---------------------------------------------------------------------------
// Archives made by zip

TEST(ArchiveInstall, ZipMadePackageEqualsWhatUnzipExtracts) {
  Rig r;
  fs::path src = r.t.dir / "src";
  WriteText(src / "manifest.toml", Manifest("zipped-pack", "2.1"));
  WriteText(src / "hdpack" / "hires.txt", std::string(20000, 'a') + "tiles");
  std::string noise;
  for (int i = 0; i < 5000; i++) noise += static_cast<char>((i * 7919) ^ (i >> 3));
  WriteText(src / "hdpack" / "sub" / "noise.bin", noise);
  WriteText(src / "hdpack" / "stored.png", "PNG-ish");
  WriteText(src / "empty.txt", "");
  fs::create_directories(src / "hdpack" / "emptydir");
  const fs::path archive = r.t.dir / "zipped.snesmod";
  // .png members stored, the rest deflated; folders as their own entries.
  const std::string out = Shell("cd '" + src.string() + "' && zip -q -r -n .png '" + archive.string() + "' .");
  ASSERT_TRUE(fs::exists(archive)) << out;
  const std::string listing = Shell("unzip -v '" + archive.string() + "'");
  // These two checks guard the test itself: unless zip really used both methods, the comparison
  // below would not cover inflating and plain copying together.
  ASSERT_NE(listing.find("Defl"), std::string::npos) << listing;
  ASSERT_NE(listing.find("Stored"), std::string::npos) << listing;

  EXPECT_EQ(r.Install(archive), "");
  const fs::path installed = r.t.root / "packages" / "zipped-pack" / "2.1";
  const fs::path unzipped = r.t.dir / "unzipped";
  Shell("unzip -q '" + archive.string() + "' -d '" + unzipped.string() + "'");
  // Compares with unzip's result, so a missing file, an extra one or a changed byte shows up.
  EXPECT_EQ(Snapshot(installed), Snapshot(unzipped));
  // The comparison above would also hold if both trees lacked the empty folder, so its presence is
  // checked by itself.
  EXPECT_EQ(Snapshot(installed).count("hdpack/emptydir"), 1u);
  // Catalogued and selected.
  Runtime &rt = state();
  ASSERT_TRUE(rt.catalogue.count("zipped-pack"));
  EXPECT_EQ(rt.selections["zipped-pack"].version, "2.1");
  // rfind with position 0 looks for a match at the start of the name alone and returns 0 if there
  // is one. No staging folder may remain after a successful install.
  for (const auto &e : fs::directory_iterator(r.t.root))
    EXPECT_NE(e.path().filename().string().rfind(".staging-", 0), 0u) << e.path();
}

TEST(ArchiveInstall, SecondInstallOfTheSameVersionIsRefusedAndLeavesTheFirst) {
  Rig r;
  Archive a = Good();
  a.add("data.txt", "first");
  ASSERT_EQ(r.Install(r.Write(a.build())), "");
  const auto before = Snapshot(r.t.dir);
  Archive b = Good();
  b.add("data.txt", "second");
  // The file entry refuses a version that is already there, while the blob entry replaces it, as
  // ArchiveReplace shows.
  EXPECT_EQ(r.Install(r.Write(b.build(), "other.snesmod")), "hostile-pack 1.0 is already installed");
  auto after = Snapshot(r.t.dir);
  // The second archive file is itself new in the tree and has to be taken out before the two
  // snapshots can be equal.
  after.erase("in/other.snesmod");
  EXPECT_EQ(before, after);
}

TEST(ArchiveInstall, ExtensionIsCheckedBeforeTheFileIsRead) {
  Rig r;
  // The folder missing does not exist, so an installer that opened the file first would give the
  // open error. The names show that the extension is matched by case, needs a name before it and
  // must be the last one.
  for (const char *name : {"pack.SNESMOD", ".snesmod", "pack.zip", "pack.snesmod.zip"}) {
    EXPECT_EQ(r.Install(r.t.dir / "missing" / name), "SNES mod archives must use the .snesmod extension") << name;
  }
  // With the right extension the same missing folder now gives the open error.
  EXPECT_EQ(r.Install(r.t.dir / "missing" / "pack.snesmod"), "cannot open " + (r.t.dir / "missing/pack.snesmod").string());
}

TEST(ArchiveInstall, EmptyFileAndDirectoryEntriesAreExtracted) {
  Rig r;
  Archive a = Good();
  // The trailing slash makes this entry a folder.
  a.add("assets/", "", 0);
  a.add("empty.txt", "", 0);
  // The backslash counts as a separator, so this lands in sub and does not collide with the
  // manifest at the root.
  a.add("sub\\manifest.toml", "not the root one");
  // The dot is dropped and b cancels with the two dots after it, which leaves a/c.txt.
  a.add("a/./b/../c.txt", "normalised");
  ASSERT_EQ(r.Install(r.Write(a.build())), "");
  const fs::path v = r.t.root / "packages" / "hostile-pack" / "1.0";
  EXPECT_TRUE(fs::is_directory(v / "assets"));
  EXPECT_TRUE(fs::is_regular_file(v / "empty.txt"));
  EXPECT_EQ(fs::file_size(v / "empty.txt"), 0u);
  EXPECT_EQ(ReadText(v / "sub" / "manifest.toml"), "not the root one");
  EXPECT_EQ(ReadText(v / "a" / "c.txt"), "normalised");
}

TEST(ArchiveInstall, LinkAndDeviceAttributesGivePlainFiles) {
  Rig r;
  Archive a = Good();
  a.add("link", r.outside.string(), 0);
  // The upper 16 bits of the external attributes carry the Unix mode, hence the shift. The
  // member's data is the path a real link would point to.
  a.members.back().external = 0120777u << 16;  // a symbolic link to the outside folder
  a.add("dev", "8,1", 0);
  a.members.back().external = 0060644u << 16;  // a block device
  ASSERT_EQ(r.Install(r.Write(a.build())), "");
  const fs::path v = r.t.root / "packages" / "hostile-pack" / "1.0";
  struct stat st;
  // lstat is needed here: with stat, a link to a regular file would pass as a regular file.
  ASSERT_EQ(lstat((v / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The path is kept as plain text in the file, so nothing leads to the outside folder.
  EXPECT_EQ(ReadText(v / "link"), r.outside.string());
  ASSERT_EQ(lstat((v / "dev").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// ---------------------------------------------------------------------------
// Hostile archives: each refused with its message, nothing changed.

struct Hostile {
  // Also the suffix of the test's name, so it may hold just letters, digits and underscores.
  std::string name;
  // Called inside the test, so the table holds recipes and the larger archives are not built while
  // the tests are being registered.
  std::function<Bytes()> make;
  std::string message;  // a prefix of the message
};

// 4096 small files and the manifest make 4097 entries, one more than ArchiveLimits shows to be
// accepted.
Bytes Big4097() {
  Archive a = Good();
  for (int i = 0; i < 4096; i++) a.add("f" + std::to_string(i), "", 0);
  return a.build();
}

std::vector<Hostile> HostileArchives() {
  std::vector<Hostile> h;
  auto named = [](const std::string &member) {
    // The inner lambda copies member, because it is stored in the table and called long after the
    // argument of named is gone.
    return [member] {
      Archive a = Good();
      a.add(member, "x");
      return a.build();
    };
  };
  // The nul case gives its length, since a literal alone would end at the zero byte. The control
  // literal is split so that the b is not read as another hex digit of the escape. Names that
  // resolve to the root itself, as a/.. does, are refused along with those that climb out.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"parent", "../x"},       {"absolute", "/etc/x"},      {"drive", "C:x"},
      {"backslash_climb", "a\\..\\..\\x"}, {"dir_dotdot", "a/.."}, {"dot", "."},
      {"long_513", std::string(513, 'n')}, {"nul", std::string("a\0b", 3)}, {"control", "a\x01" "b"},
      {"newline", "a\nb"}};
  for (const auto &[label, member] : names) {
    std::string shown = member;
    // The message shows the name after backslashes have become slashes and unprintable bytes have
    // been made readable, so the expected text goes through the same steps: a\..\..\x is reported
    // as a/../../x.
    for (char &c : shown)
      if (c == '\\') c = '/';
    shown = printable(shown);
    h.push_back({"name_" + label, named(member), "unsafe ZIP path: " + shown});
  }
  h.push_back({"duplicate_names", [] {
                 Archive a = Good();
                 a.add("data.txt", "one").add("data.txt", "two");
                 return a.build();
               },
               "duplicate ZIP entry: data.txt"});
  h.push_back({"encrypted", [] {
                 Archive a = Good();
                 // Bit 0 of a ZIP entry's flags marks it as encrypted.
                 a.members[0].flags = 1;
                 return a.build();
               },
               "encrypted ZIP entries are not supported"});
  h.push_back({"method_12", [] {
                 Archive a = Good();
                 // Neither 0, stored, nor 8, deflated.
                 a.members[0].method = 12;
                 a.members[0].payload = {1, 2, 3};
                 return a.build();
               },
               "ZIP compression method is not supported"});
  h.push_back({"truncated_central_directory", [] {
                 Archive a = Good();
                 a.add("data.txt", "x");
                 a.cut_central = 30;
                 return a.build();
               },
               "ZIP central directory is invalid"});
  h.push_back({"central_header_cut_at_file_end", [] {
                 // A header that claims a name longer than the file holds.
                 Bytes b = Good().build();
                 // Counted back from the end: 22 bytes of end record, 13 of the name manifest.toml
                 // and 46 of fixed header lead to the start of the central header, and 28 is its
                 // name length field. The length goes from 13 to 255, while 35 bytes are left
                 // after the header.
                 b[b.size() - 22 - 46 - 13 + 28] = 0xFF;
                 return b;
               },
               "ZIP entry name is truncated"});
  h.push_back({"comment_then_junk", [] {
                 Archive a = Good();
                 // 65535 is the longest comment the length field can state. The extra byte pushes
                 // the end record one place further from the file's end than a valid archive
                 // allows; the same comment without it is accepted in ArchiveLimits.
                 a.comment = std::string(65535, 'c');
                 a.junk = {'j'};
                 return a.build();
               },
               "ZIP end record is missing"});
  h.push_back({"entries_4097", Big4097, "ZIP central directory is invalid"});
  h.push_back({"sizes_past_256_MiB", [] {
                 Archive a = Good();
                 // Each claim is 134217729 bytes, under the limit by itself. Two make 268435458,
                 // which is 2 above 268435456 even without the manifest, so the sizes have to be
                 // added up across entries.
                 for (int i = 0; i < 2; i++) {
                   a.add("big" + std::to_string(i), "", 0);
                   a.members.back().uncompressed = 0x08000001;
                   a.members.back().compressed = 0;
                 }
                 return a.build();
               },
               "expanded archive exceeds the size limit"});
  h.push_back({"untrue_size", [] {
                 Archive a = Good();
                 a.add("data.txt", std::string(1000, 'z'));
                 // The stream still yields 1000 bytes, one more than the directory now claims, and
                 // must not be cut to fit.
                 a.members.back().uncompressed = 999;
                 return a.build();
               },
               "cannot inflate ZIP entry: data.txt"});
  h.push_back({"huge_claim_small_stream", [] {
                 Archive a = Good();
                 a.add("data.txt", "tiny");
                 // 200 MiB is below the limit for the whole archive, so the claim gets past the
                 // size check. The refusal has to come from inflating, which yields 4 bytes.
                 a.members.back().uncompressed = 200u << 20;
                 return a.build();
               },
               "cannot inflate ZIP entry: data.txt"});
  h.push_back({"stored_inconsistent", [] {
                 Archive a = Good();
                 a.add("data.txt", "abc", 0);
                 // A stored member is copied as it is, so both of its sizes must agree; here 3
                 // bytes are held and 2 are claimed.
                 a.members.back().uncompressed = 2;
                 return a.build();
               },
               "stored ZIP entry has inconsistent size"});
  h.push_back({"crc_mismatch", [] {
                 Archive a = Good();
                 a.add("data.txt", "abc");
                 // Sizes and stream are left intact, so the checksum is the one thing that can
                 // give this entry away.
                 a.members.back().crc = 0x12345678;
                 return a.build();
               },
               "ZIP entry checksum failed: data.txt"});
  // Builds a case whose member claims size bytes but carries a hand-made deflate stream. The
  // lambda copies the payload because it runs later, in the test.
  auto stream = [](const std::string &label, Bytes payload, uint32_t size) {
    return Hostile{label, [payload, size] {
                     Archive a = Good();
                     a.add("data.bin", std::string(size, 'q'));
                     a.members.back().payload = payload;
                     return a.build();
                   },
                   "cannot inflate ZIP entry: data.bin"};
  };
  // A stored deflate block gives its length and then the complement of that length; these two do
  // not match.
  h.push_back(stream("deflate_len_nlen_mismatch", {0x01, 0x02, 0x00, 0xFC, 0xFF, 'h', 'i'}, 2));
  // Deflate reserves block type 3, so a decoder has to give up here.
  h.push_back(stream("deflate_btype_3", {0x07, 0x00}, 1));
  // Fixed block: literal 'x' then length 3 at distance 2 (one byte out).
  h.push_back(stream("deflate_distance_beyond_output", {0xAB, 0x00, 0x01, 0x00}, 4));
  h.push_back({"manifest_only_in_subfolder", [] {
                 Archive a;
                 a.add("sub/manifest.toml", Manifest());
                 return a.build();
               },
               "archive has no root manifest.toml"});
  // One byte shorter than the 22-byte end record, so this can hold no ZIP archive at all.
  h.push_back({"not_a_zip", [] { return Bytes(21, 'P'); }, "not a ZIP archive"});
  // An archive with no entries is well formed, so it gets as far as the search for the manifest.
  h.push_back({"end_record_only", [] { return Archive().build(); }, "archive has no root manifest.toml"});
  h.push_back({"local_header_offset_outside", [] {
                 Bytes b = Good().build();
                 // The central header's local offset field.
                 const size_t cd = b.size() - 22 - 46 - 13;
                 // The only local header is that of the manifest, the first member. Changing the
                 // low byte of the offset to 240 points to a place where no header starts.
                 b[cd + 42] = 0xF0;
                 return b;
               },
               "ZIP local entry is invalid"});
  return h;
}

class HostileArchive : public ::testing::TestWithParam<Hostile> {};

// Sends the same bytes through the file entry and the blob entry. Both must refuse with the same
// message, and the tree is compared after each, so a change shows which entry made it.
TEST_P(HostileArchive, IsRefusedAndChangesNothing) {
  Rig r;
  const Bytes bytes = GetParam().make();
  const fs::path archive = r.Write(bytes);
  // Taken after the archive has been written, so that file is in both snapshots.
  const auto before = Snapshot(r.t.dir);
  const std::string message = r.Install(archive);
  // Accepts a message that starts with the expected text, since some go on with more detail.
  EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << "got: " << message;
  EXPECT_EQ(Snapshot(r.t.dir), before);
  int rc = 0;
  const std::string blob_message = r.InstallBlob(bytes, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(blob_message.rfind(GetParam().message, 0), 0u) << "blob: " << blob_message;
  EXPECT_EQ(Snapshot(r.t.dir), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, ::testing::ValuesIn(HostileArchives()),
                         [](const auto &info) { return info.param.name; });

// The accepted side of the limits tested in the table above. read_archive works on the bytes in
// memory and extracts nothing to disk, so the false size used here does no harm.
TEST(ArchiveLimits, BoundaryCountsAndSizesAreAccepted) {
  Rig r;
  Archive a = Good();
  // 4095 files and the manifest give exactly 4096 entries.
  for (int i = 0; i < 4095; i++) a.add("f" + std::to_string(i), "", 0);
  ZipArchive z;
  std::string err;
  EXPECT_TRUE(read_archive(a.build(), &z, &err)) << err;
  EXPECT_EQ(z.entries.size(), 4096u);
  Archive s = Good();
  s.add("exact", "", 0);
  // The claim fills what the manifest leaves, so the sum is exactly 268435456.
  s.members.back().uncompressed = 268435456u - s.members[0].data.size();
  s.members.back().compressed = 0;
  EXPECT_TRUE(read_archive(s.build(), &z, &err)) << err;
  Archive c = Good();
  c.comment = std::string(65535, 'c');
  EXPECT_TRUE(read_archive(c.build(), &z, &err)) << err;
  // 512 characters pass; the table has 513 refused.
  EXPECT_TRUE(safe_archive_name(std::string(512, 'n')));
  // What counts is where the path ends up: this one resolves to b inside the root, while the next
  // climbs one level above it.
  EXPECT_TRUE(safe_archive_name("a/../b"));
  EXPECT_FALSE(safe_archive_name("a/../../b"));
}

// ---------------------------------------------------------------------------
// Versions that are not one folder name, and links planted in packages/.

class HostileVersion : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileVersion, IsRefusedThroughBothEntries) {
  Rig r;
  // The folder a version like ../../outside would name, planted to see it survive.
  fs::create_directories(r.t.root / "packages" / "hostile-pack");
  Archive a;
  a.add("manifest.toml", Head("hostile-pack", "1.0") + FeatureSection("tint"));
  std::string text = a.members[0].data;
  const std::string v = GetParam();
  // Swaps the quoted version, 5 characters with its quotes, for the one under test. quote_toml
  // escapes it, so a backslash or a tab reaches the installer as part of the version and does not
  // merely break the manifest's syntax.
  text.replace(text.find("\"1.0\""), 5, quote_toml(v));
  a.members[0].data = text;
  const Bytes bytes = a.build();
  const fs::path archive = r.Write(bytes);
  const auto before = Snapshot(r.t.dir);
  // Any message will do, as the versions may fail for different reasons; what matters is the
  // refusal and the unchanged tree.
  EXPECT_NE(r.Install(archive), "");
  EXPECT_EQ(Snapshot(r.t.dir), before);
  int rc = 1;
  EXPECT_NE(r.InstallBlob(bytes, &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Snapshot(r.t.dir), before);
  EXPECT_EQ(ReadText(r.outside / "marker.txt"), "outside");
}

// The last version has 32 characters and would not fit, with its terminator, in the 32-byte buffer
// that InstallBlob passes. Tests are named by index because these strings hold characters a test
// name may not have.
INSTANTIATE_TEST_SUITE_P(Table, HostileVersion,
                         ::testing::Values("../../outside", "/abs/x", "a/b", "..", ".", "a\\b", "ctl\tbyte",
                                           std::string(32, 'v')),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(ArchiveLinks, LinkedPackageFoldersAreNeverWrittenThrough) {
  // In the first round the folder of the id is the link. In the second that folder is real and the
  // version inside it is the link, so both levels of the path have to be checked.
  for (int where = 0; where < 2; where++) {
    Rig r;
    const fs::path id_dir = r.t.root / "packages" / "hostile-pack";
    if (where == 0) {
      fs::create_symlink(r.outside, id_dir);
    } else {
      fs::create_directories(id_dir);
      fs::create_directories(r.outside / "old");
      // Gives the link target a manifest, so that through the link it looks like an installed
      // version.
      WriteText(r.outside / "old" / "manifest.toml", Manifest());
      fs::create_symlink(r.outside / "old", id_dir / "1.0");
    }
    const Bytes bytes = Good().build();
    const fs::path archive = r.Write(bytes);
    const auto before = Snapshot(r.t.dir);
    const std::string msg = r.Install(archive);
    EXPECT_NE(msg, "") << where;
    int rc = 1;
    const std::string blob = r.InstallBlob(bytes, &rc);  // with replace set
    EXPECT_EQ(rc, 0) << where;
    // The blob entry may replace an existing version, so it has to refuse because of the link
    // itself, and the message is checked for that.
    EXPECT_NE(blob.find("not a real directory"), std::string::npos) << blob;
    EXPECT_EQ(Snapshot(r.t.dir), before) << where;
    // Removal goes through no link either.
    std::string err;
    // In the first round this path runs through the linked parent, in the second it ends in the
    // link. Following either would delete files in the outside folder.
    EXPECT_FALSE(remove_version_folder(r.t.root, "hostile-pack", id_dir / "1.0", &err)) << where;
    EXPECT_EQ(Snapshot(r.t.dir), before) << where;
  }
}

TEST(ArchiveReplace, BlobReplacesTheVersionAndLeavesNoAside) {
  Rig r;
  Archive a = Good();
  a.add("data.txt", "first");
  // In the first version alone: if the new files were merely written over the old ones, this file
  // would still be there.
  a.add("only-old.txt", "old");
  ASSERT_EQ(r.Install(r.Write(a.build())), "");
  Archive b = Good();
  b.add("data.txt", "second");
  int rc = 0;
  EXPECT_EQ(r.InstallBlob(b.build(), &rc), "hostile-pack 1.0");
  EXPECT_EQ(rc, 1);
  const fs::path v = r.t.root / "packages" / "hostile-pack" / "1.0";
  EXPECT_EQ(ReadText(v / "data.txt"), "second");
  EXPECT_FALSE(fs::exists(v / "only-old.txt"));
  // A replacement must clean up after itself: neither a staging folder nor the old version set
  // aside may remain beside packages.
  for (const auto &e : fs::directory_iterator(r.t.root)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "packages") << n;
  }
  // A wrong digest installs nothing.
  char err[256];
  // The single byte is no ZIP archive either, yet the error is about the digest, so the digest is
  // checked before the archive is read. The id and version buffers may be null with size 0.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(reinterpret_cast<const uint8_t *>("x"), 1, kSha.c_str(), nullptr, 0,
                                            nullptr, 0, err, sizeof err),
            0);
  EXPECT_STREQ(err,
               "the package that arrived is not the one the host sent (digest mismatch); nothing was installed");
}

TEST(ArchiveStaging, PlantedStagingNamesAreNotUsed) {
  Rig r;
  // Any .staging- folder already there belongs to someone else.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // Takes 2000 names in steps of 1000, which covers the clock values of the next two milliseconds
  // at one per microsecond.
  for (int i = 0; i < 2000; i += 1) fs::create_directories(r.t.root / (".staging-" + std::to_string(now + i * 1000)));
  WriteText(r.t.root / (".staging-" + std::to_string(now)) / "theirs.txt", "theirs");
  ASSERT_EQ(r.Install(r.Write(Good().build())), "");
  // The install must neither delete the planted folder nor publish its contents as part of the
  // package.
  EXPECT_EQ(ReadText(r.t.root / (".staging-" + std::to_string(now)) / "theirs.txt"), "theirs");
  EXPECT_FALSE(fs::exists(r.t.root / "packages" / "hostile-pack" / "1.0" / "theirs.txt"));
}

// A small tmpfs as the mods root: the disk fills during extraction, and
// (with too few inodes) during publication.
TEST(ArchiveFullDisk, FullFileSystemLeavesNothingBehind) {
  struct Case {
    const char *options;
    const char *message;
  };
  // The first case limits the bytes, the second the number of files and folders, so the two run
  // out of room at different steps and give different messages.
  for (const Case &c : {Case{"size=64k", "cannot extract archive entry: big.bin"},
                        Case{"nr_inodes=4", "cannot publish installed package: "}}) {
    Tree t;
    fs::create_directories(t.root);
    // Mounting needs privileges that a normal user or a container often lacks, so the test is
    // skipped then.
    if (mount("tmpfs", t.root.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string err;
    ASSERT_TRUE(mod_runtime_initialize(t.root.string(), kGame, kSha, &err)) << err;
    Archive a = Good();
    // The large member goes into the size case alone; the other has to get through extraction to
    // fail at publication.
    if (std::string(c.options).find("size") == 0) {
      std::string big;
      // The product wraps at 32 bits and its top byte is kept, which gives varied content. 200000
      // bytes are about three times the 64 KiB available.
      for (int i = 0; i < 200000; i++) big += static_cast<char>(i * 2654435761u >> 24);
      a.add("big.bin", big);
    }
    // Kept beside the mount point, so the archive itself takes no room on the small file system.
    fs::path archive = t.dir / "full.snesmod";
    WriteBytes(archive, a.build());
    const int ok = provider_install(nullptr, archive.c_str());
    const std::string msg = snes_mod_runtime_last_error_c();
    std::vector<std::string> left;
    // The names must be read while the tmpfs is mounted; after the unmount the path shows the
    // plain folder underneath, which would look clean whatever the installer had left.
    for (const auto &e : fs::directory_iterator(t.root)) left.push_back(e.path().filename().string());
    // Comes before the checks, so the mount is gone when they run. MNT_DETACH takes it out of the
    // tree at once, even if something on it is still in use.
    umount2(t.root.c_str(), MNT_DETACH);
    EXPECT_EQ(ok, 0) << c.options;
    EXPECT_EQ(msg.rfind(c.message, 0), 0u) << c.options << ": " << msg;
    for (const std::string &n : left) EXPECT_EQ(n.rfind(".staging-", 0), std::string::npos) << n;
  }
}

}  // namespace
