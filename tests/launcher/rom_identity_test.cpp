// ROM identity on crafted files in a scratch folder, disc sets with a disc
// profile, and the sidecar files in a scratch working folder and a scratch
// executable folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/support/test_support.h"

namespace {

// Drives a LauncherModel with real files and checks what it concludes about them. Three fixtures
// share one pattern: SetUp zeroes a LauncherProfile, a test fills in the fields it needs, and
// launcher_model_init then reads the ROM or disc path against that profile, so the fields have to
// be set before init. Later choices go through launcher_model_set_rom. The sidecar files change
// when lm_persist_setup_sidecars is called, which is why tests call it after each choice whose
// files they check.
std::string upper(std::string s) {
  for (auto &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// The zeroed profile asks for no CRC, SHA-1 or SHA-256 match; each test switches on the checks it
// wants and calls init, which may be repeated on the same model.
class RomIdentity : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    m = std::make_unique<LauncherModel>();
  }
  void init(const char *rom = nullptr) { launcher_model_init(m.get(), nullptr, &profile, rom); }
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
};

// A copier header (size mod 1024 = 512) is skipped before hashing; a plain
// image is hashed whole.
TEST_F(RomIdentity, CopierHeaderSkipped) {
  // 1048576 + 512 = 1049088 bytes, and 1049088 mod 1024 = 512, the size rule that marks a copier
  // header.
  std::vector<uint8_t> headered = test_pattern((1 << 20) + 512, 5);
  std::vector<uint8_t> body(headered.begin() + 512, headered.end());
  ASSERT_EQ(headered.size(), 1049088u);
  std::string plain = put("plain.sfc", body), smc = put("headered.smc", headered);
  // Both digests come from the body alone, so the same profile must accept the plain file and the
  // headered one.
  uint32_t body_crc = nulvo_crc32_compute(body.data(), body.size());
  static uint8_t body_sha[1][32];
  nulvo_sha256_compute(body.data(), body.size(), body_sha[0]);
  profile.crc32 = body_crc, profile.crc32_check = 1;
  profile.sha256_list = body_sha, profile.sha256_count = 1;
  for (const std::string &path : {plain, smc}) {
    SCOPED_TRACE(path);
    init(path.c_str());
    EXPECT_EQ(m->crc_ok, 1);
    EXPECT_EQ(m->sha256_ok, 1);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  }
  // The loop ended on the headered file, so the model still describes that one.
  EXPECT_STREQ(m->rom_name, "headered.smc");
  EXPECT_STREQ(m->rom_size_label, "1.00 MB (8 Mbit)");
  // The whole headered file's CRC is not what identifies it.
  profile.crc32 = nulvo_crc32_compute(headered.data(), headered.size());
  // Without this the SHA-256 list would still match the body, and the verdict would not rest on
  // the CRC alone.
  profile.sha256_count = 0;
  init(smc.c_str());
  EXPECT_EQ(m->crc_ok, 0);
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
}

// "NES" 0x1A drops 16 bytes, even at a size that would mean a copier header.
TEST_F(RomIdentity, NesHeaderSkipsSixteenBytes) {
  // 1536 mod 1024 = 512, so the size rule and the magic both apply; the expected CRC from byte 16
  // on shows that the magic wins.
  std::vector<uint8_t> img = test_pattern(1024 + 512, 9);
  memcpy(img.data(), "NES\x1A", 4);
  std::string path = put("game.nes", img);
  profile.crc32 = nulvo_crc32_compute(img.data() + 16, img.size() - 16), profile.crc32_check = 1;
  init(path.c_str());
  EXPECT_EQ(m->crc_ok, 1);
}

// An entry matches in either letter case but must be exactly 40 characters. The 41-character entry
// starts with the right digest, so a comparison of the first 40 alone would wrongly accept it.
TEST_F(RomIdentity, Sha1ListEntries) {
  std::vector<uint8_t> img = test_pattern(4096, 11);
  std::string path = put("game.sfc", img);
  std::string sha = test_sha1_hex(img);
  struct {
    const char *name;
    std::string entry;
    int ok;
  } cases[] = {{"lower", sha, 1},
               {"upper", upper(sha), 1},
               {"41 characters", sha + "0", 0},
               {"39 characters", sha.substr(0, 39), 0},
               {"other", std::string(40, '0'), 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The malformed first entry must be passed over without ending the search. Both strings have
    // to live until init has read the list.
    const char *list[2] = {"not-a-digest", c.entry.c_str()};
    profile.sha1_list = list, profile.sha1_count = 2;
    init(path.c_str());
    EXPECT_EQ(m->sha1_ok, c.ok);
    // The computed digest is reported in lower case whether or not the list contains it.
    EXPECT_EQ(std::string(m->rom_sha1), sha);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), c.ok);
  }
}

// Names that are not regular files are recorded but never read: no hang on
// a FIFO or a terminal, nothing "hashed" from a folder or /dev/zero.
TEST_F(RomIdentity, NonRegularFilesShowNoSize) {
  // Opening a FIFO for reading normally blocks until a writer appears, and this one has none.
  ASSERT_EQ(mkfifo((work + "/fifo.sfc").c_str(), 0600), 0);
  mkdir((work + "/folder.sfc").c_str(), 0755);
  std::string empty = put("empty.sfc", {});
  // Hashing zero bytes would give a match here, so crc_ok staying 0 shows that an unread or empty
  // file does not count as identified.
  profile.crc32 = 0, profile.crc32_check = 1;  // the CRC of nothing
  for (const std::string &path : {work + "/fifo.sfc", work + "/folder.sfc", empty, std::string("/dev/zero"),
                                  std::string("/dev/tty"), work + "/missing.sfc"}) {
    SCOPED_TRACE(path);
    init(path.c_str());
    // Present means that a path was chosen, not that the file exists: the missing file counts as
    // well.
    EXPECT_EQ(m->rom_present, 1);
    EXPECT_STREQ(m->rom_size_label, "--");
    EXPECT_EQ(m->crc_ok, 0);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  }
  // An empty path is how a choice is cleared.
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(m->rom_present, 0);
  EXPECT_STREQ(m->rom_name, "(none)");
}

TEST_F(RomIdentity, SbiWithoutDiscKeepsTheRom) {
  std::string path = put("game.sfc", test_pattern(2048, 1));
  init(nullptr);
  // The extension is recognised in either case; the second attempt below uses lower case.
  launcher_model_set_rom(m.get(), "game.SBI");
  EXPECT_STREQ(m->job_error, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(m->rom_present, 0);
  launcher_model_set_rom(m.get(), path.c_str());
  launcher_model_set_rom(m.get(), "game.sbi");  // a ROM but no pairing callback
  // The SBI file must not replace the ROM chosen before it.
  EXPECT_EQ(std::string(m->rom_path), path);
  EXPECT_STRNE(m->job_error, "");
}

// ---------------------------------------------------------------------------
// Disc sets

struct DiscHost {
  // Lets a test show that the model really reached the callback.
  int identify_calls = 0;
  // Set to 0 to make the callback refuse a disc that it accepted earlier.
  int accept = 1;
  std::string media;
  int set_count = 0;
};

// Accepts paths that contain ".cue" in lower case while accept is set. A refusal returns 0 without
// touching info, so whatever the model then shows is its own doing.
int fake_identify(void *user, const char *path, LauncherDiscInfo *info, const SystemProfile *) {
  // Valid because SetUp puts the address of host into profile.user_data.
  DiscHost *h = (DiscHost *)user;
  h->identify_calls++;
  if (!h->accept || !strstr(path, ".cue")) return 0;
  strcpy(info->serial, "ABCD-00001");
  strcpy(info->title, "Crafted Disc");
  info->accepted = 1;
  info->identified = 1;
  return 1;
}

// The entries keep pointers into d1, d2_missing and d3, so the strings must be complete before the
// entries are filled and must not change afterwards. Of the three paths only the first has a file
// at the start.
class DiscSet : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "PLAYSTATION";
    profile.media_noun = "Disc";
    profile.user_data = &host;
    d1 = put("Quest (Disc 1).cue", test_pattern(600, 1));
    // Its folder does not exist, so disc 2 can become ready only by being found somewhere else.
    d2_missing = work + "/elsewhere/Quest (Disc 2).cue";
    d3 = work + "/Quest (Disc 3).cue";
    entries[0] = {0, nullptr, d1.c_str()};
    entries[1] = {0, "Second", d2_missing.c_str()};
    // Third place but number 7, to tell a disc's number from its position; a number of 0 stands
    // for the position, counted from 1.
    entries[2] = {7, nullptr, d3.c_str()};
    entries[3] = {0, nullptr, ""};  // ends the set
    // The count includes the empty entry, yet the model must report three discs.
    profile.discs = entries, profile.disc_count = 4;
    m = std::make_unique<LauncherModel>();
  }
  LauncherProfile profile;
  LauncherDiscEntry entries[4];
  std::string d1, d2_missing, d3;
  DiscHost host;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(DiscSet, EntriesLabelsAndSelection) {
  LauncherSettings s;
  memset(&s, 0, sizeof(s));
  // No disc has number 9, so the saved number cannot select anything; the path has to.
  s.disc_number = 9;
  launcher_model_init(m.get(), &s, &profile, d1.c_str());
  EXPECT_EQ(m->system, &kSystemProfilePsx);
  EXPECT_EQ(launcher_model_disc_count(m.get()), 3);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);  // the path matched disc 1
  EXPECT_EQ(launcher_model_disc_number(m.get(), 2), 7);
  // Index 3 is past the end of the set: number lookups give 0 there and label lookups give an
  // empty string.
  EXPECT_EQ(launcher_model_disc_number(m.get(), 3), 0);
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Disc 7");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 5), "");
  // The file name is taken from the entry's path even though that folder is missing.
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "Quest (Disc 2).cue");
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 1);
  // Disc images are identified by the host, never read whole here.
  EXPECT_STREQ(m->disc_info.serial, "");
  // A path whose stem matches disc 3 selects it.
  std::string other = put("QUEST (DISC 3).bin", test_pattern(64, 4));
  // Stems are compared without regard to case or extension, so "QUEST (DISC 3).bin" matches "Quest
  // (Disc 3).cue".
  launcher_model_set_rom(m.get(), other.c_str());
  EXPECT_EQ(m->disc_selected, 2);
  // The settings store the disc's number, 7, while disc_selected holds its index, 2.
  EXPECT_EQ(m->settings.disc_number, 7);
  // An unmatched path becomes the selected disc's override.
  std::string loose = put("loose.cue", test_pattern(64, 5));
  launcher_model_set_rom(m.get(), loose.c_str());
  EXPECT_EQ(m->disc_selected, 2);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 2)), loose);
}

// An unidentified disc keeps the unknown verdict and cannot be launched; an
// identified one can.
TEST_F(DiscSet, UnidentifiedDiscStaysUnknown) {
  // With no disc_identify callback nothing can vouch for the disc, although its file exists.
  launcher_model_init(m.get(), nullptr, &profile, d1.c_str());
  EXPECT_EQ(m->disc_info.accepted, 0);
  EXPECT_EQ(m->disc_info.identified, 0);
  EXPECT_STREQ(m->disc_info.serial, "");
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  profile.disc_identify = fake_identify;
  // Init has to run again for the new callback to be asked about the disc.
  launcher_model_init(m.get(), nullptr, &profile, d1.c_str());
  EXPECT_GT(host.identify_calls, 0);
  EXPECT_EQ(m->disc_info.accepted, 1);
  EXPECT_STREQ(m->disc_info.serial, "ABCD-00001");
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  // Choosing the same path again must ask the host afresh; the earlier approval may not linger and
  // keep the disc launchable.
  host.accept = 0;
  launcher_model_set_rom(m.get(), d1.c_str());
  EXPECT_EQ(m->disc_info.accepted, 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

// The return value is the number of discs filled in by that call. Names are formed from the
// sibling's name with the wanted number in place of its own, so a second pass can succeed once a
// suitable file appears, and a pass with nothing left to fill returns 0.
TEST_F(DiscSet, SiblingAutofill) {
  put("Quest (Disc 2).cue", test_pattern(64, 6));
  launcher_model_init(m.get(), nullptr, &profile, d1.c_str());
  // Disc 2 is found beside disc 1; disc 3 (number 7) has no file.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 1)), work + "/Quest (Disc 2).cue");
  EXPECT_EQ(launcher_model_disc_ready(m.get(), 2), 0);
  // The wanted number is the disc's own number (7), not its place.
  put("Quest (Disc 7).cue", test_pattern(64, 7));
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(std::string(launcher_model_disc_path(m.get(), 2)), work + "/Quest (Disc 7).cue");
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);
}

TEST_F(DiscSet, DiscCfgListsTheSet) {
  put("Quest (Disc 2).cue", test_pattern(64, 6));
  launcher_model_init(m.get(), nullptr, &profile, d1.c_str());
  launcher_model_autofill_sibling_discs(m.get());
  lm_persist_setup_sidecars(m.get());
  // One path per line in set order. Disc 3 keeps its line though it has no file, so later discs
  // would not shift up, and the empty end entry adds none.
  EXPECT_EQ(text_of(work + "/disc.cfg"), d1 + "\n" + work + "/Quest (Disc 2).cue\n" + d3 + "\n");
  EXPECT_EQ(text_of(work + "/rom.cfg"), d1 + "\n");
  EXPECT_EQ(text_of(exe + "/disc.cfg"), text_of(work + "/disc.cfg"));
}

// ---------------------------------------------------------------------------
// Sidecars

struct MediaSeen {
  // "(none)" means that the callback has not run; an empty string means it ran and reported no
  // choice.
  std::string rom = "(none)", bios = "(none)";
};
// Copies both strings and so needs non-null pointers; a missing choice has to arrive as "".
void media_cb(void *user, const char *rom, const char *bios) {
  ((MediaSeen *)user)->rom = rom, ((MediaSeen *)user)->bios = bios;
}

// Adds a third folder for the relaunch copy. TearDown removes it first and then lets the base
// class clean up its own folders.
class Sidecars : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    memset(&profile, 0, sizeof(profile));
    profile.media_callback = media_cb;
    profile.user_data = &seen;
    relaunch = test_temp_dir("launcher_relaunch");
    m = std::make_unique<LauncherModel>();
  }
  void TearDown() override {
    test_remove_tree(relaunch);
    LauncherScratch::TearDown();
  }
  LauncherProfile profile;
  MediaSeen seen;
  std::string relaunch;
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Sidecars, WrittenInAllThreePlacesAndRemovedForNoChoice) {
  std::string rom = put("game.sfc", test_pattern(2048, 1));
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  // Only the folder part matters here: the program named in the path is never created, yet its
  // folder must receive the sidecars.
  snprintf(m->relaunch_path, sizeof(m->relaunch_path), "%s/myrrak-zoveve", relaunch.c_str());
  lm_persist_setup_sidecars(m.get());
  for (const std::string &dir : {work, exe, relaunch}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(text_of(dir + "/rom.cfg"), rom + "\n");
    // Without a disc set, disc.cfg carries the ROM's own path.
    EXPECT_EQ(text_of(dir + "/disc.cfg"), rom + "\n");
    EXPECT_FALSE(exists(dir + "/bios.cfg"));
  }
  EXPECT_EQ(seen.rom, rom);
  EXPECT_EQ(seen.bios, "");
  // No temporary files are left behind.
  EXPECT_EQ(system(("test -z \"$(ls -A '" + work + "' | grep -v -e '^game.sfc$' -e '^rom.cfg$' -e '^disc.cfg$')\"").c_str()), 0);
  // Clearing the choice leaves the files alone until the next persist, which deletes them so that
  // no old path is picked up later.
  launcher_model_set_rom(m.get(), "");
  lm_persist_setup_sidecars(m.get());
  for (const std::string &dir : {work, exe, relaunch}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(exists(dir + "/rom.cfg"));
    EXPECT_FALSE(exists(dir + "/disc.cfg"));
  }
  EXPECT_EQ(seen.rom, "");
}

// A planted link is neither followed by a write nor removed by a removal,
// and what it points at stays as it was.
TEST_F(Sidecars, LinksAreNeverWrittenThroughOrRemoved) {
  std::string target = put("precious.txt", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(target.c_str(), (work + "/rom.cfg").c_str()), 0);
  // A FIFO stands at the second location: opening it for writing could block with no reader, and
  // replacing it would destroy something the launcher did not make.
  ASSERT_EQ(mkfifo((exe + "/rom.cfg").c_str(), 0600), 0);
  std::string rom = put("game.sfc", test_pattern(2048, 1));
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(text_of(target), "keep");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(lstat((work + "/rom.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((exe + "/rom.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The second half repeats the check for removal, since an empty choice normally deletes rom.cfg.
  launcher_model_set_rom(m.get(), "");
  lm_persist_setup_sidecars(m.get());
  EXPECT_TRUE(exists(work + "/rom.cfg"));
  EXPECT_EQ(text_of(target), "keep");
}

// A sidecar's first line is the path, so this name would be read back cut at "two". The ROM is
// still accepted for the session, but the sidecars keep the previous choice.
TEST_F(Sidecars, PathWithLineBreakIsNeverWritten) {
  std::string odd = put("two\nlines.sfc", test_pattern(2048, 1));
  std::string rom = put("game.sfc", test_pattern(2048, 2));
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  lm_persist_setup_sidecars(m.get());
  launcher_model_set_rom(m.get(), odd.c_str());
  // 2048 bytes round down to 0.00 MB; a file that had not been read would show "--".
  EXPECT_STREQ(m->rom_size_label, "0.00 MB (0 Mbit)");
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(text_of(work + "/rom.cfg"), rom + "\n");
  EXPECT_EQ(text_of(exe + "/rom.cfg"), rom + "\n");
}

TEST_F(Sidecars, CachedNameReadsWorkingFolderThenExecutableFolder) {
  std::string a = put("a.sfc", test_pattern(100, 1)), b = put("b.sfc", test_pattern(100, 2));
  char out[1024] = "";
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0);
  // Only the executable folder has a copy at this point, so the result shows the fallback.
  put_text(exe + "/rom.cfg", b + "\n");
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
  EXPECT_EQ(std::string(out), b);
  // With both copies present the working folder wins, and the carriage return must be stripped
  // along with the line feed.
  put_text("rom.cfg", a + "\r\n");
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
  EXPECT_EQ(std::string(out), a);
  // A name with a folder is not looked for beside the executable.
  EXPECT_EQ(lm_try_cached_rom_name("sub/rom.cfg", out), 0);
}

// Lines that cannot name the file they seem to: the working folder's copy
// is passed over (and the executable folder's copy, when good, is used).
TEST_F(Sidecars, BadLinesAreRefused) {
  std::string good = put("good.sfc", test_pattern(100, 1));
  std::string dir = work + "/folder";
  mkdir(dir.c_str(), 0755);
  std::string nul_line = good;
  // Puts the NUL just before ".sfc"; a reader that treats the line as a C string would stop there
  // and see a different path.
  nul_line.insert(nul_line.size() - 4, std::string(1, '\0'));
  // The over-long path does lead to the real file, because repeated slashes count as one, so its
  // length is the sole ground for refusing it. A blank first line is refused even though a good
  // path follows: later lines are not tried.
  const struct {
    const char *name;
    std::string text;
  } cases[] = {{"2000 characters", std::string(2000, 'x') + "\n"},
               {"over-long path of a real file", "/" + std::string(1100, '/') + good.substr(1) + "\n"},
               {"NUL inside", nul_line + "\n"},
               {"folder", dir + "\n"},
               {"dev zero", "/dev/zero\n"},
               {"empty", ""},
               {"blank first line", "\n" + good + "\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put_text("rom.cfg", c.text);
    // The marker text shows that a refusal leaves the caller's buffer as it was. No copy exists in
    // the executable folder yet, so nothing can step in for the bad line.
    char out[1024] = "unchanged";
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0);
    EXPECT_STREQ(out, "unchanged");
  }
  // The bare name works because the scratch folder is the current directory.
  unlink("rom.cfg");
  ASSERT_EQ(mkfifo("rom.cfg", 0600), 0);
  char out[1024] = "";
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0);  // returns at once
  // The FIFO is still in place, so this also shows that an unusable working copy does not stop the
  // search.
  put_text(exe + "/rom.cfg", good + "\n");
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
  EXPECT_EQ(std::string(out), good);
}

TEST_F(Sidecars, SameNameIgnoresFolderAndCase) {
  EXPECT_TRUE(lm_same_sidecar_name("ROM.CFG", "rom.cfg"));
  EXPECT_TRUE(lm_same_sidecar_name("dir/rom.cfg", "rom.cfg"));
  EXPECT_FALSE(lm_same_sidecar_name("disc.cfg", "rom.cfg"));
}

}  // namespace
