/*
 * Checks how the host code finds its own executable, splits that path into a directory and a base
 * name, and moves the working directory next to it. The path comes from a global override, then
 * from the APPIMAGE variable, then from the running program, and the tests walk down that order.
 * The fixture gives every test a fresh directory under /tmp for the cases that need real files.
 * The anchoring tests capture stderr as well, because the message is part of the result they
 * check.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "host/host_paths.h"
#include "host/util.h"

// Every test starts with no override and no APPIMAGE, and restores the
// working directory it found.
class ExePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exe_path_override[0] = 0;
    unsetenv("APPIMAGE");
    // Saved before a test body can change directory. A fatal failure in SetUp makes GoogleTest
    // skip the body.
    ASSERT_NE(getcwd(cwd_, sizeof(cwd_)), nullptr);
    // mkdtemp replaces the six X's in place, so the template has to sit in a writable array.
    strcpy(dir_, "/tmp/zorvane_paths_XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
  }
  void TearDown() override {
    (void)!chdir(cwd_);
    // AnchorStaysInReadOnlyDir takes the write bit away, and rm needs it to delete entries inside
    // the directory.
    chmod(dir_, 0755);
    std::string cmd = std::string("rm -rf '") + dir_ + "'";
    (void)!system(cmd.c_str());
    g_exe_path_override[0] = 0;
    unsetenv("APPIMAGE");
  }
  // get_exe_dir receives no size, so the buffer must be big enough beforehand. An unknown
  // directory comes back as "./", not as an error.
  static std::string Dir() {
    char b[1024];
    get_exe_dir(b);
    return b;
  }
  // Turns a failed lookup into "<fail>", so a table can list good and refused paths in one column.
  static std::string Base() {
    char b[1024];
    return zorvane_exe_basename(b, sizeof(b)) ? std::string(b) : "<fail>";
  }
  char cwd_[PATH_MAX];
  char dir_[64];
};

// The expected name is that of the test binary, so renaming the build target breaks this test. The
// directory ends in a slash, which is why directory plus name must rebuild the path exactly.
TEST_F(ExePaths, ProcSelfExeIsThisTestProgram) {
  char p[1024];
  ASSERT_EQ(get_exe_path(p), 1);
  EXPECT_EQ(p[0], '/');
  struct stat st;
  EXPECT_EQ(stat(p, &st), 0);
  EXPECT_EQ(Base(), "host_util_tests");
  std::string d = Dir();
  EXPECT_EQ(d.back(), '/');
  EXPECT_EQ(d + "host_util_tests", p);
}

TEST_F(ExePaths, AppImageTakesPrecedenceOverProc) {
  setenv("APPIMAGE", "/opt/app.AppImage", 1);
  EXPECT_EQ(Dir(), "/opt/");
  EXPECT_EQ(Base(), "app.AppImage");
  // Empty means unset.
  setenv("APPIMAGE", "", 1);
  EXPECT_EQ(Base(), "host_util_tests");
  // Too long for the 1024-byte buffer: the path is unknown.
  std::string longp = "/" + std::string(1100, 'x');
  // The slash and 1100 x's make 1101 characters. The lookup fails here instead of falling through
  // to the running program's path.
  setenv("APPIMAGE", longp.c_str(), 1);
  char p[1024];
  EXPECT_EQ(get_exe_path(p), 0);
  EXPECT_EQ(Dir(), "./");
  char b[64];
  EXPECT_EQ(zorvane_exe_dir_path("config.ini", b, sizeof(b)), 0);
}

TEST_F(ExePaths, OverrideBeatsAppImage) {
  setenv("APPIMAGE", "/opt/app.AppImage", 1);
  zorvane_set_exe_path("/srv/game/bin/Game.EXE");
  EXPECT_EQ(Dir(), "/srv/game/bin/");
  EXPECT_EQ(Base(), "Game");
}

// The suffix is matched without regard to case and only at the very end, and a backslash separates
// like a slash. ".exe" stays whole, since dropping the suffix would leave no name, and a path
// ending in a slash has no name to give.
TEST_F(ExePaths, BasenameDropsExeOnlyFromLongerNames) {
  struct Case {
    const char *path, *base;
  } cases[] = {
      {"/x/Game.EXE", "Game"}, {"/x/.exe", ".exe"},       {"/x/a.exe", "a"},
      {"/x/game", "game"},     {"C:\\g\\Win.Exe", "Win"}, {"/x/y.exe.bak", "y.exe.bak"},
      {"/x/dir/", "<fail>"},
  };
  for (const Case &c : cases) {
    zorvane_set_exe_path(c.path);
    EXPECT_EQ(Base(), c.base) << c.path;
  }
  zorvane_set_exe_path("/x/LongName");
  // "LongName" needs 9 bytes with its terminator. The call fails rather than hand back a cut name.
  char small[5];
  EXPECT_EQ(zorvane_exe_basename(small, sizeof(small)), 0);
}

TEST_F(ExePaths, DirPathJoinsAndRefusesUnknownOrLong) {
  zorvane_set_exe_path("/srv/game/myrrak-zoveve");
  char b[64];
  ASSERT_EQ(zorvane_exe_dir_path("rom.cfg", b, sizeof(b)), 1);
  EXPECT_STREQ(b, "/srv/game/rom.cfg");
  char tiny[17];  // "/srv/game/rom.cfg" needs 18 bytes
  EXPECT_EQ(zorvane_exe_dir_path("rom.cfg", tiny, sizeof(tiny)), 0);
  EXPECT_EQ(zorvane_exe_dir_path(nullptr, b, sizeof(b)), 0);
  EXPECT_EQ(zorvane_exe_dir_path("x", nullptr, 10), 0);
  EXPECT_EQ(zorvane_exe_dir_path("x", b, 0), 0);
  // No separator: the directory is unknown, callers use the bare name.
  zorvane_set_exe_path("myrrak-zoveve");
  EXPECT_EQ(Dir(), "./");
  EXPECT_EQ(zorvane_exe_dir_path("rom.cfg", b, sizeof(b)), 0);
  // Longer than 1023 characters in total fails even with a big buffer.
  zorvane_set_exe_path("/srv/x");
  // "/srv/" has 5 characters, so the joined path would have 1027. It would fit in huge, so the
  // refusal comes from the length limit and not from the caller's buffer.
  std::string big(1022, 'n');
  char huge[4096];
  EXPECT_EQ(zorvane_exe_dir_path(big.c_str(), huge, sizeof(huge)), 0);
}

TEST_F(ExePaths, AbsPath) {
  ASSERT_EQ(chdir(dir_), 0);
  // Asked for after the chdir because getcwd gives the resolved path, which differs from dir_ when
  // /tmp is a symbolic link.
  char real[PATH_MAX];
  ASSERT_NE(getcwd(real, sizeof(real)), nullptr);
  struct Case {
    const char *in;
    std::string want;  // empty: failure
  } cases[] = {
      {"saves/x", std::string(real) + "/saves/x"},
      {"/etc/x", "/etc/x"},
      {"C:/x", "C:/x"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char b[1024];
    int ok = zorvane_abspath(c.in, b, sizeof(b));
    if (c.want.empty()) {
      EXPECT_EQ(ok, 0) << c.in;
    } else {
      EXPECT_EQ(ok, 1) << c.in;
      EXPECT_EQ(std::string(b), c.want) << c.in;
    }
  }
  // "saves/x" alone would just fit in 8 bytes, so the failure shows that the joined path is what
  // gets measured.
  char b[8];
  EXPECT_EQ(zorvane_abspath("saves/x", b, sizeof(b)), 0);
  EXPECT_EQ(zorvane_abspath(nullptr, b, sizeof(b)), 0);
  // At the root no doubled separator.
  ASSERT_EQ(chdir("/"), 0);
  char r[64];
  ASSERT_EQ(zorvane_abspath("tmp", r, sizeof(r)), 1);
  EXPECT_STREQ(r, "/tmp");
}

TEST_F(ExePaths, AnchorMovesToWritableExeDir) {
  // No such program is created. The override is only text, and anchoring needs just its directory
  // part.
  std::string exe = std::string(dir_) + "/myrrak-zoveve";
  zorvane_set_exe_path(exe.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_anchor_to_exe_dir(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Launcher] Config/saves anchored to '" + std::string(dir_) + "/'."),
            std::string::npos)
      << err;
  char now[PATH_MAX], want[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
  // getcwd reports a path with links resolved, so dir_ is resolved too before the two are
  // compared.
  ASSERT_NE(realpath(dir_, want), nullptr);
  EXPECT_STREQ(now, want);
  // The probe leaves nothing behind.
  std::string ls = std::string("ls -A '") + dir_ + "' | wc -l";
  // ls -A also lists dot files, so a leftover hidden probe would be counted. The count starts at
  // -1 so that a failed read cannot pass for an empty directory.
  FILE *p = popen(ls.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int count = -1;
  EXPECT_EQ(fscanf(p, "%d", &count), 1);
  pclose(p);
  EXPECT_EQ(count, 0);
}

// A link planted under the probe's old fixed name (or any name) must not be
// followed: the file it points to keeps its content.
TEST_F(ExePaths, ProbeDoesNotFollowPlantedSymlink) {
  std::string victim = std::string(dir_) + "/victim.txt";
  FILE *f = fopen(victim.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("precious", f);
  fclose(f);
  // The program directory is a subdirectory, so the victim file lies outside the place being
  // probed.
  std::string exe_dir = std::string(dir_) + "/bin";
  ASSERT_EQ(mkdir(exe_dir.c_str(), 0755), 0);
  for (const char *name : {"/.zorvane_write_probe", "/.probe"})
    ASSERT_EQ(symlink(victim.c_str(), (exe_dir + name).c_str()), 0);
  zorvane_set_exe_path((exe_dir + "/myrrak-zoveve").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_anchor_to_exe_dir(), 1);
  // The text is not checked, but the call is needed to end the capture.
  testing::internal::GetCapturedStderr();
  // Probes again while the links are in place, with and without a trailing slash.
  EXPECT_EQ(zorvane_dir_is_writable(exe_dir.c_str()), 1);
  EXPECT_EQ(zorvane_dir_is_writable((exe_dir + "/").c_str()), 1);
  size_t len = 0;
  char *content = (char *)ReadWholeFile(victim.c_str(), &len);
  ASSERT_NE(content, nullptr);
  EXPECT_STREQ(content, "precious");
  free(content);
  // Both links are still links (not replaced or removed).
  struct stat st;
  // lstat looks at the link itself, whereas stat would follow it and report the regular file
  // behind it.
  for (const char *name : {"/.zorvane_write_probe", "/.probe"}) {
    ASSERT_EQ(lstat((exe_dir + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
}

TEST_F(ExePaths, AnchorStaysWhenExeDirNotWritable) {
  // A directory that does not exist cannot be written, even by root.
  std::string exe = std::string(dir_) + "/missing/myrrak-zoveve";
  zorvane_set_exe_path(exe.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_anchor_to_exe_dir(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Launcher] Executable directory '" + std::string(dir_) +
                     "/missing/' is not writable; config and saves stay in the current directory."),
            std::string::npos)
      << err;
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
  // cwd_ was saved in SetUp, so equality shows that a refused anchor did not move the process.
  EXPECT_STREQ(now, cwd_);
  EXPECT_EQ(zorvane_dir_is_writable(nullptr), 0);
  EXPECT_EQ(zorvane_dir_is_writable(""), 0);
}

// Unlike the missing directory above, this one exists, so the refusal has to come from its
// permission bits.
TEST_F(ExePaths, AnchorStaysInReadOnlyDir) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
  ASSERT_EQ(chmod(dir_, 0555), 0);
  zorvane_set_exe_path((std::string(dir_) + "/myrrak-zoveve").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_anchor_to_exe_dir(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not writable"), std::string::npos);
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
  EXPECT_STREQ(now, cwd_);
}

// A bare program name has no directory part. The call returns 0 and stays silent, without the "not
// writable" message.
TEST_F(ExePaths, UnknownDirDoesNotAnchor) {
  zorvane_set_exe_path("myrrak-zoveve");
  testing::internal::CaptureStderr();
  EXPECT_EQ(zorvane_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
