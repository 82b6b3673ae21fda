// The in-place key writer against scratch files: which line it replaces,
// where it inserts, what it refuses, and that the host's readers then see
// what was written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "binds/binds_file.h"
#include "binds/launcher_ini.h"
#include "tests/launcher/launcher_scratch.h"

class IniWriter : public LauncherScratch {};

// One write and its outcome. value may be nullptr, which writes an empty value, and after is the
// complete file, so any side effect on other lines fails the case.
struct KvCase {
  const char *name;
  const char *before;  // nullptr: no file
  const char *section, *key, *value;
  const char *after;
};

// Joins the scratch folder fixture with the table.
class IniWriterCases : public IniWriter, public testing::WithParamInterface<KvCase> {};

TEST_P(IniWriterCases, WritesTheExpectedFile) {
  const KvCase &c = GetParam();
  std::string path = work + "/config.ini";
  // An empty string and nullptr differ: the first leaves a file of zero length, the second no file
  // at all. Both must end as the same one-section file.
  if (c.before) put_text("config.ini", c.before);
  ASSERT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1);
  EXPECT_EQ(text_of(path), c.after);
}

// The table fixes which line wins. Matching ignores case, and a live line is preferred over a
// commented one in the same section. When a section is repeated, the edit goes into the first one:
// in OnlyARepeatedSectionHoldsTheKey "# x = 1" is revived as "x = 9", and the live "x = 2" further
// down is commented out so that one live value remains. The x in [B] is not touched. Line breaks
// are dropped from a value because a pad name holding "\n[KeyMap]" would otherwise open a section
// of its own.
static const KvCase kKvCases[] = {
    {"FirstLiveLineReplacedLaterOnesCommented", "[KeyMap]\nReset = Ctrl+R\nReset = X\n", "KeyMap", "Reset", "Ctrl+T",
     "[KeyMap]\nReset = Ctrl+T\n# Reset = X\n"},
    {"KeyAndSectionIgnoreCase", "[keymap]\n  reset\t= Ctrl+R\n", "KeyMap", "Reset", "F1", "[keymap]\nReset = F1\n"},
    {"CommentedLineRevivedWhenNoneLives", "[Controller.00ab]\n# Deadzone = 5\nName = P\n", "Controller.00ab",
     "Deadzone", "20", "[Controller.00ab]\nDeadzone = 20\nName = P\n"},
    {"LiveLineWinsOverCommented", "[S]\n# Deadzone = 5\nDeadzone = 7\n", "S", "Deadzone", "9",
     "[S]\n# Deadzone = 5\nDeadzone = 9\n"},
    {"ControlsNeverTouchesControlsP2", "[GamepadMap]\nControlsP2 = A\n", "GamepadMap", "Controls", "B",
     "[GamepadMap]\nControlsP2 = A\nControls = B\n"},
    {"InsertedAfterLastNonBlankLine", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3", "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
    {"InsertedAfterHeaderWhenSectionBlank", "[A]\n\n[B]\n", "A", "z", "3", "[A]\nz = 3\n\n[B]\n"},
    {"MissingSectionAppendedAfterOneBlank", "[A]\nx = 1\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
    {"MissingSectionAfterBlankLastLine", "[A]\nx = 1\n\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
    {"EmptyFileGetsNoLeadingBlank", "", "B", "k", "v", "[B]\nk = v\n"},
    {"MissingFileCreated", nullptr, "B", "k", "v", "[B]\nk = v\n"},
    {"CrlfWrittenBackAsLf", "[A]\r\nx = 1\r\ny = 2", "A", "x", "5", "[A]\nx = 5\ny = 2\n"},
    {"SectionNameMustHaveItsLength", "[KeyMapX]\nReset = 1\n", "KeyMap", "Reset", "2",
     "[KeyMapX]\nReset = 1\n\n[KeyMap]\nReset = 2\n"},
    {"NullValueWritesEmpty", "[KeyMap]\nSave = F5, F6\n", "KeyMap", "Save", nullptr, "[KeyMap]\nSave = \n"},
    {"LineBreaksOfValueDropped", "[Controller.00ab]\n", "Controller.00ab", "Name", "Pad\n[KeyMap]\r\n!include x",
     "[Controller.00ab]\nName = Pad[KeyMap]!include x\n"},
    {"DuplicateSectionsFirstEditedOthersCommented", "[A]\nx = 1\n[A]\nx = 2\ny = 3\n", "A", "x", "9",
     "[A]\nx = 9\n[A]\n# x = 2\ny = 3\n"},
    {"OnlyARepeatedSectionHoldsTheKey", "[A]\n# x = 1\n[B]\nx = 5\n[A]\nx = 2\n", "A", "x", "9",
     "[A]\nx = 9\n[B]\nx = 5\n[A]\n# x = 2\n"},
    {"ByteOrderMarkKeptAndSkipped", "\xEF\xBB\xBF[KeyMap]\nDisplayPerf = F\n[Sound]\n", "KeyMap", "DisplayPerf", "G",
     "\xEF\xBB\xBF[KeyMap]\nDisplayPerf = G\n[Sound]\n"},
    {"IncludeLinesKept", "!include other.ini\n[A]\nx = 1\n", "A", "x", "2", "!include other.ini\n[A]\nx = 2\n"},
};

// The case name becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, IniWriterCases, testing::ValuesIn(kKvCases),
                         [](const testing::TestParamInfo<KvCase> &i) { return std::string(i.param.name); });

// A comment line of over 5000 characters must come back uncut, so lines may not pass through a
// fixed buffer that splits or shortens them.
TEST_F(IniWriter, LongLinesSurviveWhole) {
  std::string big(5000, 'x');
  put_text("config.ini", "[A]\n# " + big + "\nx = 1\n");
  ASSERT_EQ(launcher_ini_kv_write((work + "/config.ini").c_str(), "A", "x", "2"), 1);
  EXPECT_EQ(text_of(work + "/config.ini"), "[A]\n# " + big + "\nx = 2\n");
}

// Each bad text is tried as section and as key. A bracket would close the header early, an equals
// sign would move the split between key and value, a line break would start a new line, and an
// empty name could not be found again. Each call returns 0 and leaves the file as it was.
TEST_F(IniWriter, RefusesNamesThatWouldBreakTheFile) {
  std::string path = put_text("config.ini", "[A]\nx = 1\n");
  for (const char *bad : {"A]", "A=B", "A\nB", ""}) {
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), bad, "x", "2"), 0) << bad;
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "A", bad, "2"), 0) << bad;
  }
  EXPECT_EQ(text_of(path), "[A]\nx = 1\n");
}

TEST_F(IniWriter, UnreadableFileIsLeftAlone) {
  // A folder under the name cannot be read: it must not become a one-section file.
  std::string path = work + "/config.ini";
  // A folder fails to read for every user, while a file without permissions could still be read by
  // root.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "F1"), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Replacing the link itself with a new file would cut it off from real.ini, and a freshly created
// file could lose the 0600 mode. The write has to reach the target and keep both.
TEST_F(IniWriter, WritesThroughALinkAndKeepsTheMode) {
  std::string target = put_text("real.ini", "[A]\nx = 1\n");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  std::string link = work + "/config.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(launcher_ini_kv_write(link.c_str(), "A", "x", "2"), 1);
  struct stat st;
  // lstat looks at the link itself, while the stat further down follows it to the target, whose
  // permission bits are compared.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(text_of(target), "[A]\nx = 2\n");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The link points into a folder that does not exist, so nothing can be created through it. Both
// writers must report 0 instead of putting a plain file in the link's place.
TEST_F(IniWriter, ADanglingLinkIsKept) {
  std::string link = work + "/config.ini";
  ASSERT_EQ(symlink((work + "/nowhere/config.ini").c_str(), link.c_str()), 0);
  EXPECT_EQ(binds_write_text(link.c_str(), "[A]\nx = 1\n"), 0);
  EXPECT_EQ(launcher_ini_kv_write(link.c_str(), "A", "x", "2"), 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Unless the three mark bytes are skipped, the first line does not begin with a bracket and
// [KeyMap] is never found.
TEST_F(IniWriter, ByteOrderMarkIsSkippedWhenReading) {
  std::string path = put_text("config.ini", "\xEF\xBB\xBF[KeyMap]\nDisplayPerf = F\n");
  launcher_ini_forget_cache();
  char out[64];
  ASSERT_EQ(launcher_ini_kv_read(path.c_str(), "KeyMap", "DisplayPerf", out, sizeof(out)), 1);
  EXPECT_STREQ(out, "F");
}

TEST_F(IniWriter, AFileThatCannotBeReadIsReadOnce) {
  std::string path = work + "/config.ini";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  launcher_ini_forget_cache();
  // The counter runs on across tests, so only differences from this value mean anything.
  unsigned before = launcher_ini_file_reads();
  char out[64];
  // The failed read is remembered too: a hundred lookups cost one attempt. Without that, each
  // label drawn from a broken file could touch the disk again.
  for (int i = 0; i < 100; i++) EXPECT_EQ(launcher_ini_kv_read(path.c_str(), "KeyMap", "Reset", out, sizeof(out)), 0);
  EXPECT_EQ(launcher_ini_file_reads() - before, 1u);
  // A new load tries again.
  launcher_ini_forget_cache();
  launcher_ini_kv_read(path.c_str(), "KeyMap", "Reset", out, sizeof(out));
  EXPECT_EQ(launcher_ini_file_reads() - before, 2u);
}

// Reading ignores case in section and key and cuts the trailing "# note" with the space before it.
// ControlsP2 is absent and returns 0; the line for Controls must not answer for it.
TEST_F(IniWriter, ReadsBackWhatItWrote) {
  std::string path = put_text("config.ini", "[GamepadMap]\nControls = DpadUp, A # note\n");
  launcher_ini_forget_cache();
  char out[64];
  ASSERT_EQ(launcher_ini_kv_read(path.c_str(), "gamepadmap", "controls", out, sizeof(out)), 1);
  EXPECT_STREQ(out, "DpadUp, A");
  EXPECT_EQ(launcher_ini_kv_read(path.c_str(), "GamepadMap", "ControlsP2", out, sizeof(out)), 0);
}
