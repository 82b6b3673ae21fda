// The patch flow with a profile that enables it: the patched-ROM cache
// named by both SHA-1s, refusals with their status texts, and the MSU-1
// copy beside the player's ROM. Short writes are made with a file-size
// limit, which fails writes the way a full disk does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds an IPS patch with a single record: the offset as three big-endian bytes, then a two-byte
// length whose high byte is fixed at 0. Data must therefore be 1 to 255 bytes long and the offset
// at most 0xFFFFFF. For example, ips(0x10, "PATCHED") writes 00 00 10 for the offset and 00 07 for
// the length.
Bytes ips(uint32_t offset, const std::string &data) {
  Bytes p = {'P', 'A', 'T', 'C', 'H', (uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0,
             (uint8_t)data.size()};
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

// Lists a folder's entries (names only), sorted.
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> v;
  // -A includes dot files, so a hidden leftover would show up too. The quotes handle spaces, but
  // the path must not contain a single quote. A folder that cannot be listed gives an empty
  // vector.
  std::string cmd = "ls -A '" + dir + "'";
  FILE *f = popen(cmd.c_str(), "r");
  char line[1024];
  while (f && fgets(line, sizeof(line), f)) {
    // strcspn returns the full length when there is no newline, so this store is harmless on an
    // unterminated last line.
    line[strcspn(line, "\n")] = 0;
    v.push_back(line);
  }
  if (f) pclose(f);
  return v;
}

// The profile holds bare pointers into strings owned by the fixture or the test, so those strings
// must stay alive and unchanged while the model uses it. Members are public because the arrange
// functions in kRefusals reach them from outside the class.
class PatchFlow : public LauncherScratch {
 public:
  void SetUp() override {
    // Must run first: put() and work are already used by the lines below.
    LauncherScratch::SetUp();
    rom = test_pattern(64 * 1024, 3);
    rom_path = put("Quest.sfc", rom);
    rom_sha1 = test_sha1_hex(rom);
    cache = work + "/cache";
    mkdir(cache.c_str(), 0755);
    // Points into rom_sha1's own buffer, so rom_sha1 has to be assigned before this and not
    // modified later.
    sha1_entries[0] = rom_sha1.c_str();
    memset(&profile, 0, sizeof(profile));
    profile.rom_patch_feature = 1;
    profile.rom_patch_texts[0] = cache.c_str();
    profile.sha1_list = sha1_entries, profile.sha1_count = 1;
    patch = ips(0x10, "PATCHED");
    patch_path = put("fix.ips", patch);
    patched = rom;
    // The expected result is made by hand, independently of the launcher's patching: bytes 0x10 to
    // 0x16 change and the size stays 64 KiB.
    memcpy(patched.data() + 0x10, "PATCHED", 7);
    m = std::make_unique<LauncherModel>();
  }
  // Edit the profile before calling this. No toggle is needed afterwards: patching is expected to
  // be on once a patch has been selected.
  void init(const std::string &path) {
    launcher_model_init(m.get(), nullptr, &profile, path.c_str());
    launcher_model_set_rom_patch(m.get(), patch_path.c_str());
  }
  // Hashes the patch member, not the file on disk, so the name is right only while the selected
  // patch file holds those same bytes.
  std::string cache_name(const std::string &ext = ".sfc") const {
    return cache + "/" + rom_sha1 + "-" + test_sha1_hex(patch) + ext;
  }

  Bytes rom, patch, patched;
  std::string rom_path, rom_sha1, cache, patch_path;
  const char *sha1_entries[1];
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(PatchFlow, PreparesTheCacheAndPlaysIt) {
  init(rom_path);
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
  EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), cache_name());
  EXPECT_EQ(test_read_file(cache_name()), patched);
  EXPECT_EQ(test_read_file(rom_path), rom);  // the chosen file stays as it was
  // The recorded hash is that of the patched result, whereas the file name carries the hashes of
  // the two inputs.
  EXPECT_EQ(std::string(m->settings.rom_patch_sha1), test_sha1_hex(patched));
  // Eight hex digits and the terminator; %08x keeps leading zeros.
  char crc[9];
  snprintf(crc, sizeof(crc), "%08x", nulvo_crc32_compute(patched.data(), patched.size()));
  EXPECT_STREQ(m->settings.rom_patch_crc, crc);
  EXPECT_EQ(std::string(m->settings.rom_patch_source), rom_path);
  // Preparing again republishes the same name; nothing else is left behind.
  struct stat before, after;
  ASSERT_EQ(stat(cache_name().c_str(), &before), 0);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  ASSERT_EQ(stat(cache_name().c_str(), &after), 0);
  // The old file still occupies its inode while the new one is written, so the two numbers cannot
  // coincide by reuse.
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(entries(cache), std::vector<std::string>{lm_base_name(cache_name().c_str())});
  // Choosing another ROM drops the prepared copy.
  launcher_model_set_rom(m.get(), rom_path.c_str());
  // The path is the same as before, yet the prepared copy is dropped: it is the act of choosing
  // that resets it, not a change of name.
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), rom_path);
}

TEST_F(PatchFlow, CacheNameExtension) {
  // A dot in a folder name does not count as an extension. The last two rows pin the length limit:
  // 11 characters after the dot are kept, 12 fall back to ".rom".
  const struct {
    const char *file;
    const char *ext;
  } cases[] = {{"plain", ".rom"}, {"dotted.dir/plain", ".rom"}, {"Quest.smc", ".smc"},
               {"Quest.abcdefghijk", ".abcdefghijk"}, {"Quest.abcdefghijkl", ".rom"}};
  mkdir((work + "/dotted.dir").c_str(), 0755);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = put(c.file, rom);
    init(path);
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_status;
    // ROM and patch bytes are the same in each case, so only the extension can make the names
    // differ.
    EXPECT_EQ(std::string(m->patched_rom_path), cache_name(c.ext));
  }
  // A cache folder given with its trailing separator gets no second one.
  std::string with_slash = cache + "/";
  profile.rom_patch_texts[0] = with_slash.c_str();
  init(rom_path);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_EQ(std::string(m->patched_rom_path), cache_name());
}

TEST_F(PatchFlow, PatchingOffRecordsTheSource) {
  init(rom_path);
  launcher_model_toggle_rom_patch(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  // With patching off there is nothing to prepare, which counts as success: 1 means the launch may
  // go ahead with the chosen ROM.
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  EXPECT_EQ(std::string(m->settings.rom_patch_source), rom_path);
  EXPECT_STREQ(m->settings.rom_patch_sha1, "");
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), rom_path);
  EXPECT_TRUE(entries(cache).empty());
  launcher_model_clear_rom_patch(m.get());
  EXPECT_STREQ(m->settings.rom_patch_path, "");
  // With the path cleared, switching patching on is refused and the flag stays 0.
  launcher_model_toggle_rom_patch(m.get());
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
  // A null model also counts as nothing to prepare.
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

// Every refusal: status text, return 0, the chosen ROM and the cache as
// they were.
struct Refusal {
  // Used as the test name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char *name;
  // Runs after SetUp and before launcher_model_init, so its profile edits take effect. A plain
  // function pointer admits only lambdas without captures; the string it may replace is the test's
  // local copy of the patch path.
  void (*arrange)(PatchFlow *f, LauncherProfile &p, std::string &patch_path);
  const char *status;
};

// googletest finds this by argument-dependent lookup; without it, a failing parameter would be
// printed as raw bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class PatchRefusals : public PatchFlow, public testing::WithParamInterface<Refusal> {};

// Static because the profile keeps only the pointer after arrange has returned. The count stays 1
// from SetUp.
const char *const kWrongSha1[1] = {"0000000000000000000000000000000000000000"};
// Keeps the folder text alive after arrange returns, since the profile stores its c_str().
std::string s_long_dir;

// Each row starts from the working setup of PatchFlow and spoils it in one respect, so the status
// text shows which check refused.
const Refusal kRefusals[] = {
    {"RomNotVerified", [](PatchFlow *, LauncherProfile &p, std::string &) { p.sha1_list = kWrongSha1; },
     "The source ROM must verify before applying a patch."},
    {"NoChecksConfigured", [](PatchFlow *, LauncherProfile &p, std::string &) { p.sha1_count = 0; },
     "The source ROM must verify before applying a patch."},
    {"CrcMatchesButNoSha1Known",
     [](PatchFlow *, LauncherProfile &p, std::string &) {
       // A matching CRC-32 alone is not enough to allow patching; the ROM has to match a listed
       // SHA-1.
       p.sha1_count = 0;
       p.crc32_check = 1;
       p.crc32 = 0;  // set below from the ROM
     },
     "The source ROM must verify before applying a patch."},
    {"NoCacheFolder", [](PatchFlow *, LauncherProfile &p, std::string &) { p.rom_patch_texts[0] = nullptr; },
     "Patch file or cache directory is unavailable."},
    {"PatchIsAFifo",
     [](PatchFlow *f, LauncherProfile &, std::string &path) {
       path = f->work + "/fifo.ips";
       // A plain blocking open of a FIFO for reading waits until a writer appears, so careless
       // reading would hang here instead of failing.
       mkfifo(path.c_str(), 0600);
     },
     "Could not read the source ROM or patch file."},
    {"PatchIsAFolder", [](PatchFlow *f, LauncherProfile &, std::string &path) { path = f->cache; },
     "Could not read the source ROM or patch file."},
    {"PatchIsGarbage",
     [](PatchFlow *f, LauncherProfile &, std::string &path) { path = f->put("bad.ips", {'P', 'A', 'T', 'C', 'H', 0, 0}); },
     "Patch rejected: wrong source, invalid data, or checksum failure."},
    {"PatchRunsOutOfBounds",
     [](PatchFlow *f, LauncherProfile &, std::string &path) {
       // The record itself is complete, so the refusal has to come from its offset near the top of
       // the 32-bit range, not from a truncated file.
       path = f->put("huge.ips", {'I', 'P', 'S', '3', '2', 0xFF, 0xFF, 0xFF, 0xF0, 0, 4, 1, 2, 3, 4, 'E', 'E', 'O', 'F'});
     },
     "Patch rejected: wrong source, invalid data, or checksum failure."},
    {"ExpectedSha1Differs",
     [](PatchFlow *, LauncherProfile &p, std::string &) { p.rom_patch_texts[1] = "1111111111111111111111111111111111111111"; },
     "This executable was built for a different patch release."},
    {"CachePathTooLong",
     [](PatchFlow *, LauncherProfile &p, std::string &) {
       // The folder has 445 characters, and the separator, two 40-digit hashes, dash and ".sfc"
       // add 86, giving 531. The folder does not exist either, so this status also shows that the
       // length is checked before any write.
       s_long_dir = "/tmp/" + std::string(440, 'd');
       p.rom_patch_texts[0] = s_long_dir.c_str();
     },
     "The patched-ROM cache path is too long."},
    {"CacheFolderMissing",
     [](PatchFlow *f, LauncherProfile &p, std::string &) {
       // The launcher is not expected to create missing cache folders.
       s_long_dir = f->work + "/no/such/folder";
       p.rom_patch_texts[0] = s_long_dir.c_str();
     },
     "Could not write the patched-ROM cache."},
};

TEST_P(PatchRefusals, StatusAndNothingChanged) {
  std::string path = patch_path;
  GetParam().arrange(this, profile, path);
  // Completes the CRC case, the one row that sets crc32_check, with the ROM's real checksum.
  if (profile.crc32_check) profile.crc32 = nulvo_crc32_compute(rom.data(), rom.size());
  // init() is not used here because it would select patch_path instead of the path the case
  // arranged.
  launcher_model_init(m.get(), nullptr, &profile, rom_path.c_str());
  launcher_model_set_rom_patch(m.get(), path.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, GetParam().status);
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), rom_path);
  EXPECT_STREQ(m->settings.rom_patch_sha1, "");
  EXPECT_EQ(test_read_file(rom_path), rom);
  EXPECT_TRUE(entries(cache).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// A write that runs out of room removes its temporary file and leaves the
// old cache file as it was.
TEST_F(PatchFlow, FullDiskKeepsTheOldCache) {
  init(rom_path);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  Bytes first = test_read_file(cache_name());
  {
    // The 64 KiB result is far above this limit, so the write fails partway. The braces confine
    // the limit to the one launcher call.
    FileSizeLimit limit(4096);
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  }
  EXPECT_STREQ(m->rom_patch_status, "Could not write the patched-ROM cache.");
  EXPECT_EQ(test_read_file(cache_name()), first);
  EXPECT_EQ(entries(cache).size(), 1u);
  // The old cache file is intact, but a failed preparation does not fall back to it: the chosen
  // ROM becomes the effective one again.
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), rom_path);
}

// The result's SHA-1 and CRC-32 describe one result: a preparation that
// fails after an earlier success leaves neither, never the new CRC beside
// the old SHA-1.
TEST_F(PatchFlow, FailedPreparationLeavesNoHalfResult) {
  init(rom_path);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
  ASSERT_STRNE(m->settings.rom_patch_sha1, "");
  std::string other = put("grow.ips", ips(0x20, "OTHER"));
  launcher_model_set_rom_patch(m.get(), other.c_str());
  // With only the folder gone, reading and patching still succeed and the failure comes at the
  // write, late enough for new checksums to be half recorded.
  test_remove_tree(cache);
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Could not write the patched-ROM cache.");
  EXPECT_STREQ(m->settings.rom_patch_sha1, "");
  EXPECT_STREQ(m->settings.rom_patch_crc, "");
}

// A link planted under the cache name is not written through.
TEST_F(PatchFlow, PlantedLinkAtTheCacheNameIsRefused) {
  std::string target = put("elsewhere.bin", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(target.c_str(), cache_name().c_str()), 0);
  init(rom_path);
  EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
  EXPECT_STREQ(m->rom_patch_status, "Could not write the patched-ROM cache.");
  EXPECT_EQ(test_read_file(target), (Bytes{'k', 'e', 'e', 'p'}));
  // The one entry is the planted link itself; no temporary file was left beside it.
  EXPECT_EQ(entries(cache).size(), 1u);
  EXPECT_EQ(std::string(launcher_model_effective_rom_path(m.get())), rom_path);
}

// ---------------------------------------------------------------------------
// MSU-1 copy

class Msu1Patch : public PatchFlow {
 protected:
  void SetUp() override {
    PatchFlow::SetUp();
    // Wipes the patched-ROM settings so that only the MSU-1 feature is on. The empty cache folder
    // made by the base stays, which is why "cache" appears in the listings of work below.
    memset(&profile, 0, sizeof(profile));
    profile.msu1_feature = 1;
    profile.msu1_patch_path = patch_path.c_str();
    profile.crc32 = nulvo_crc32_compute(rom.data(), rom.size());
    profile.crc32_check = 1;
    // The offer is decided during init, so the profile has to be complete by now.
    launcher_model_init(m.get(), nullptr, &profile, rom_path.c_str());
    // The marker goes before the extension: Quest.sfc becomes Quest.msu1.sfc.
    out = work + "/Quest.msu1.sfc";
  }
  std::string out;
};

TEST_F(Msu1Patch, WritesBesideTheRomAndSelectsIt) {
  ASSERT_EQ(m->msu1_offer, 1);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(m.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("launcher: wrote MSU-1 patched ROM: " + out), std::string::npos) << err;
  EXPECT_EQ(test_read_file(out), patched);
  EXPECT_EQ(test_read_file(rom_path), rom);
  EXPECT_EQ(std::string(m->rom_path), out);
  EXPECT_EQ(m->msu1_offer, 0);
  EXPECT_EQ(m->msu1_offer_done, 1);
  EXPECT_STREQ(m->job_error, "");
  // Without an extension the copy has none either.
  std::string bare = put("Bare", rom);
  launcher_model_init(m.get(), nullptr, &profile, bare.c_str());
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_EQ(test_read_file(work + "/Bare.msu1"), patched);
}

TEST_F(Msu1Patch, ExistingFileThatDiffersIsLeftAlone) {
  Bytes theirs = {'m', 'i', 'n', 'e'};
  put("Quest.msu1.sfc", theirs);
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_EQ(test_read_file(out), theirs);
  EXPECT_EQ(std::string(m->rom_path), rom_path);
  EXPECT_NE(std::string(m->job_error).find("already exists"), std::string::npos) << m->job_error;
  // A failed attempt keeps the offer open, which is what lets the second call below work without
  // another init.
  EXPECT_EQ(m->msu1_offer, 1);
  // The same bytes already there: taken as the result.
  put("Quest.msu1.sfc", patched);
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_EQ(std::string(m->rom_path), out);
  EXPECT_STREQ(m->job_error, "");
}

// Another program creating the output name while the copy is being
// written: whichever file gets the name first keeps it. The racer watches
// the folder and creates the name as soon as the launcher's temporary file
// appears; a racer that won must find its own bytes afterwards.
TEST_F(Msu1Patch, FileCreatedMeanwhileIsNeverReplaced) {
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is in place before the launcher starts, so the creation event is queued even if the
  // thread gets going late.
  ASSERT_GE(inotify_add_watch(watch, work.c_str(), IN_CREATE), 0);
  // -1 means the racer never saw a temporary file, 0 that the output name was already taken, 1
  // that the racer created it.
  std::atomic<int> racer_won{-1};
  std::thread racer([&] {
    // Events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = read(watch, buf, sizeof(buf));
      if (n <= 0) return;
      for (char *p = buf; p < buf + n;) {
        auto *e = (inotify_event *)p;
        // The 15 characters include the trailing dot, so this matches temporary names built on the
        // output name but not the output name itself.
        if (e->len && strncmp(e->name, "Quest.msu1.sfc.", 15) == 0) {
          // O_EXCL makes the creation fail if the name exists, so the result tells atomically who
          // came first.
          int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd >= 0) {
            (void)!write(fd, "theirs", 6);
            close(fd);
          }
          racer_won = fd >= 0;
          return;
        }
        // Events vary in size: a fixed header followed by len bytes of padded name.
        p += sizeof(inotify_event) + e->len;
      }
    }
  });
  launcher_model_apply_msu1_patch(m.get());
  // Join before closing the descriptor the thread reads from, and before examining racer_won.
  racer.join();
  close(watch);
  ASSERT_NE(racer_won.load(), -1);
  if (racer_won) {
    EXPECT_EQ(text_of(out), "theirs");
    EXPECT_STREQ(m->job_error, "Quest.msu1.sfc already exists; it was left as it is.");
    EXPECT_EQ(std::string(m->rom_path), rom_path);
  } else {
    EXPECT_EQ(test_read_file(out), patched);
  }
  EXPECT_EQ(entries(work), (std::vector<std::string>{"Quest.msu1.sfc", "Quest.sfc", "cache", "fix.ips"}));  // no temporary file left
}

TEST_F(Msu1Patch, DanglingLinkAtTheOutputNameIsRefused) {
  ASSERT_EQ(symlink((work + "/nowhere/x.sfc").c_str(), out.c_str()), 0);
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_NE(std::string(m->job_error).find("Could not write"), std::string::npos) << m->job_error;
  // The link's target folder must not come into being either.
  EXPECT_FALSE(exists(work + "/nowhere"));
  EXPECT_EQ(std::string(m->rom_path), rom_path);
}

TEST_F(Msu1Patch, FailuresShowInTheModel) {
  {
    FileSizeLimit limit(4096);
    launcher_model_apply_msu1_patch(m.get());
  }
  EXPECT_NE(std::string(m->job_error).find("Could not write"), std::string::npos) << m->job_error;
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(entries(work), (std::vector<std::string>{"Quest.sfc", "cache", "fix.ips"}));
  EXPECT_EQ(std::string(m->rom_path), rom_path);
  // A patch that does not apply.
  put("fix.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 1});
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_NE(std::string(m->job_error).find("could not be applied"), std::string::npos) << m->job_error;
  EXPECT_FALSE(exists(out));
}

TEST_F(Msu1Patch, OfferNeedsAMatchingCrcAndCanBeSkipped) {
  launcher_model_skip_msu1_patch(m.get());
  EXPECT_EQ(m->msu1_offer, 0);
  // Once skipped, applying does nothing, even though ROM and patch still match.
  launcher_model_apply_msu1_patch(m.get());
  EXPECT_FALSE(exists(out));
  // Flipping one bit guarantees a mismatch with the ROM's real CRC-32.
  profile.crc32 ^= 1;
  launcher_model_init(m.get(), nullptr, &profile, rom_path.c_str());
  EXPECT_EQ(m->msu1_offer, 0);
}

}  // namespace
