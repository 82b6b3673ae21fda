// Paths longer than the model's buffers are refused whole, never cut to a
// prefix that names another file; and the files the launcher makes follow
// the umask, keep a replaced file's mode, and a no-replace publish never
// takes a name that is already in use.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/support/test_support.h"

namespace {

// mkdir -p for a path under an existing folder.
bool make_dirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      if (mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return true;
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A real ROM whose absolute path is longer than the model's buffers, and a
// different file planted at the name the path would be cut to.
class LongPaths : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    std::string d(200, 'd');
    deep = work + "/" + d + "/" + d;
    ASSERT_TRUE(make_dirs(deep));
    long_rom = deep + "/game_" + std::string(140, 'x') + ".sfc";
    ASSERT_GE(long_rom.size(), kLauncherPathSize);
    put(long_rom.substr(work.size() + 1), test_pattern(64 * 1024, 9));
    cut_name = long_rom.substr(0, kLauncherPathSize - 1);
    put(cut_name.substr(work.size() + 1), {'o', 't', 'h', 'e', 'r'});
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    m = std::make_unique<LauncherModel>();
  }
  void init(const char *rom) { launcher_model_init(m.get(), nullptr, &profile, rom); }

  std::string deep, long_rom, cut_name;
  LauncherProfile profile;
  std::unique_ptr<LauncherModel> m;
};

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// rom.cfg naming the long path: nothing is identified (least of all the
// planted file), a text says why, and rom.cfg keeps the player's choice
// even when the sidecars are persisted again.
TEST_F(LongPaths, SidecarLineTooLongForTheModelIsRefusedAndKept) {
  put_text("rom.cfg", long_rom + "\n");
  init(nullptr);
  EXPECT_STREQ(m->rom_path, "");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_STREQ(m->job_error, kLauncherPathTooLong);
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(text_of("rom.cfg"), long_rom + "\n");
  // Choosing a ROM that fits ends the hold.
  std::string good = put("good.sfc", test_pattern(1024, 1));
  launcher_model_set_rom(m.get(), good.c_str());
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(text_of("rom.cfg"), good + "\n");
}

TEST_F(LongPaths, ArgumentTooLongIsRefusedAndASidecarStillServes) {
  init(long_rom.c_str());
  EXPECT_STREQ(m->rom_path, "");
  EXPECT_STREQ(m->job_error, kLauncherPathTooLong);
  std::string good = put("good.sfc", test_pattern(1024, 1));
  put_text("rom.cfg", good + "\n");
  init(long_rom.c_str());
  EXPECT_EQ(std::string(m->rom_path), good);
  EXPECT_STREQ(m->job_error, kLauncherPathTooLong);  // the argument was not taken
}

// Every setter that takes a path: a path one byte too long leaves the old
// value and a text; the longest path that fits is taken whole.
struct Setter {
  const char *name;
  std::function<void(LauncherProfile &)> profile;
  std::function<void(LauncherModel *, const char *)> set;
  std::function<const char *(LauncherModel *)> value;
  std::function<const char *(LauncherModel *)> text;
};

const Setter kSetters[] = {
    {"Rom", [](LauncherProfile &) {}, launcher_model_set_rom, [](LauncherModel *m) { return (const char *)m->rom_path; },
     [](LauncherModel *m) { return (const char *)m->job_error; }},
    {"RomPatch", [](LauncherProfile &p) { p.rom_patch_feature = 1; }, launcher_model_set_rom_patch,
     [](LauncherModel *m) { return (const char *)m->settings.rom_patch_path; },
     [](LauncherModel *m) { return (const char *)m->rom_patch_status; }},
    {"Shader", [](LauncherProfile &p) { p.shader_feature = 1; }, launcher_model_set_shader_path,
     [](LauncherModel *m) { return (const char *)m->settings.shader_path; },
     [](LauncherModel *m) { return (const char *)m->job_error; }},
    {"Disc",
     [](LauncherProfile &p) {
       static const LauncherDiscEntry discs[2] = {{0, nullptr, "a.cue"}, {0, nullptr, "b.cue"}};
       p.console_name = "PLAYSTATION", p.discs = discs, p.disc_count = 2;
     },
     [](LauncherModel *m, const char *path) { launcher_model_set_disc_path(m, 1, path); },
     [](LauncherModel *m) { return launcher_model_disc_path(m, 1); },
     [](LauncherModel *m) { return (const char *)m->job_error; }},
    {"Bios", [](LauncherProfile &p) { p.console_name = "PLAYSTATION", p.bios_feature = 1; },
     launcher_model_set_bios_path, [](LauncherModel *m) { return (const char *)m->settings.bios_path; },
     [](LauncherModel *m) { return (const char *)m->bios_message; }},
};

class PathSetters : public LongPaths, public testing::WithParamInterface<Setter> {};

TEST_P(PathSetters, TooLongIsRefusedAndTheLongestThatFitsIsTaken) {
  const Setter &c = GetParam();
  c.profile(profile);
  init(nullptr);
  // The old value is the planted file's own name (511 characters); the
  // long ROM's path begins with it.
  c.set(m.get(), cut_name.c_str());
  ASSERT_EQ(std::string(c.value(m.get())), cut_name);
  c.set(m.get(), long_rom.c_str());
  EXPECT_EQ(std::string(c.value(m.get())), cut_name);
  EXPECT_STREQ(c.text(m.get()), kLauncherPathTooLong);
}

INSTANTIATE_TEST_SUITE_P(Each, PathSetters, testing::ValuesIn(kSetters),
                         [](const testing::TestParamInfo<Setter> &i) { return std::string(i.param.name); });

// A short name whose real path is too long: the BIOS is stored as its
// realpath, so it is refused rather than kept cut.
TEST_F(LongPaths, BiosWhoseRealPathIsTooLongIsRefused) {
  profile.console_name = "PLAYSTATION", profile.bios_feature = 1;
  std::string bios = put("bios.bin", test_pattern(512 * 1024, 4));
  init(nullptr);
  launcher_model_set_bios_path(m.get(), bios.c_str());
  ASSERT_EQ(std::string(m->settings.bios_path), bios);
  std::string link = work + "/short";
  ASSERT_EQ(symlink(deep.c_str(), link.c_str()), 0);
  std::string far_name = std::string(120, 'b') + ".bin";
  put(deep.substr(work.size() + 1) + "/" + far_name, test_pattern(512 * 1024, 4));
  launcher_model_request_bios_path(m.get(), ("short/" + far_name).c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), bios);
  EXPECT_STREQ(m->bios_message, kLauncherPathTooLong);
  EXPECT_EQ(text_of("bios.cfg"), bios + "\n");
}

// ---------------------------------------------------------------------------
// Modes and publishing

struct UmaskScope {
  explicit UmaskScope(mode_t mask) : old(umask(mask)) {}
  ~UmaskScope() { umask(old); }
  mode_t old;
};

class WrittenFiles : public LauncherScratch {};

TEST_F(WrittenFiles, NewFilesFollowTheUmask) {
  const struct {
    mode_t mask, want;
  } cases[] = {{077, 0600}, {022, 0644}, {002, 0664}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    UmaskScope scope(c.mask);
    std::string path = work + "/new" + std::to_string(c.mask);
    ASSERT_EQ(lm_write_file_atomic(path.c_str(), "x", 1), 1);
    EXPECT_EQ(mode_of(path), c.want);
  }
}

TEST_F(WrittenFiles, ReplacedFileKeepsItsMode) {
  UmaskScope scope(022);
  std::string path = put_text("kept", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(lm_write_file_atomic(path.c_str(), "new", 3), 1);
  EXPECT_EQ(text_of(path), "new");
  EXPECT_EQ(mode_of(path), 0640u);
}

// The sidecars the launcher writes at PLAY are new files like any other.
TEST_F(WrittenFiles, SidecarsFollowTheUmask) {
  UmaskScope scope(077);
  std::string rom = put("game.sfc", test_pattern(2048, 1));
  LauncherProfile profile;
  memset(&profile, 0, sizeof(profile));
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  lm_persist_setup_sidecars(m.get());
  EXPECT_EQ(mode_of("rom.cfg"), 0600u);
  EXPECT_EQ(mode_of(exe + "/rom.cfg"), 0600u);
}

TEST_F(WrittenFiles, NoReplacePublishLeavesAnExistingFile) {
  std::string path = put_text("taken", "theirs");
  int publish_failed = 0;
  errno = 0;
  EXPECT_EQ(lm_write_file_atomic(path.c_str(), "mine", 4, &publish_failed, true), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(publish_failed, 1);
  EXPECT_EQ(text_of(path), "theirs");
  EXPECT_EQ(list_dir(work), std::vector<std::string>{"taken"});  // no temporary file left
  std::string fresh = work + "/fresh";
  EXPECT_EQ(lm_write_file_atomic(fresh.c_str(), "mine", 4, &publish_failed, true), 1);
  EXPECT_EQ(text_of(fresh), "mine");
}

}  // namespace
