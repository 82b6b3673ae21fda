// The desktop dialogs through fake zenity and kdialog programs on a scratch
// PATH: each fake records its argument vector (one argument a line) and
// prints the answer and exits as the test tells it through files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_msgbox.h"
#include "launcher/launcher_native_picker.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// The handler is a plain function pointer without a context argument, so the boxes it sees go to a
// global. SetUp empties it, which lets a test assert an exact count.
std::vector<std::string> g_boxes;
// Joins title, message and icon with a bar so that a test compares one string, for example "Select
// file|...|warning".
int record_box(const char *title, const char *message, const char *icon) {
  g_boxes.push_back(std::string(title) + "|" + message + "|" + icon);
  return 1;
}

// Gives each test a PATH that holds just the scratch bin folder, so a zenity or kdialog installed
// on the machine is not found. A test adds the programs it wants with fake() and sets their
// behaviour with answer().
class NativePicker : public LauncherScratch {
 protected:
  void SetUp() override {
    // The base goes first because bin is built from its work folder.
    LauncherScratch::SetUp();
    bin = work + "/bin";
    mkdir(bin.c_str(), 0755);
    // Copied into a string before setenv, since changing the environment may invalidate the
    // pointer getenv gave.
    old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    // The desktop of whoever runs the tests would otherwise steer the choice between the two
    // programs. With both variables unset a test starts without a preference.
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    g_boxes.clear();
    launcher_message_box_set_handler(record_box);
  }
  void TearDown() override {
    // PATH, the desktop variables and the box handler belong to the process, not to the fixture
    // object, so they would leak into later tests if left as they are.
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    launcher_message_box_set_handler(nullptr);
    LauncherScratch::TearDown();
  }
  // A fake dialog: prints <name>.answer, exits with <name>.status (0 when
  // missing); "kill" in the status file makes it end itself by a signal.
  void fake(const std::string &name) {
    std::string dir = work;
    // The script first empties its .args file, so that file describes the latest run and its
    // existence proves that the program ran. It names /bin/sh and /bin/cat by full path because
    // PATH no longer leads to the system tools. The answer is printed before the status is looked
    // at, so a fake can print a path and still fail.
    std::string script = "#!/bin/sh\n: > '" + dir + "/" + name + ".args'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                         dir + "/" + name + ".args'; done\n[ -f '" + dir + "/" + name + ".answer' ] && /bin/cat '" + dir +
                         "/" + name + ".answer'\nst=$(/bin/cat '" + dir + "/" + name +
                         ".status' 2>/dev/null || echo 0)\n[ \"$st\" = kill ] && kill -9 $$\nexit $st\n";
    std::string path = bin + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(path) << script;
    chmod(path.c_str(), 0755);
  }
  // Writes both files each time, so a failure status set by an earlier call does not carry over:
  // answer("zenity", "", "1") followed by a call without a status exits with 0 again.
  void answer(const std::string &name, const std::string &text, const std::string &status = "0") {
    put_text(name + ".answer", text);
    put_text(name + ".status", status);
  }
  std::vector<std::string> args_of(const std::string &name) {
    std::vector<std::string> v;
    std::ifstream f(work + "/" + name + ".args");
    // The marker keeps a program that never started apart from one that ran without arguments,
    // which gives an empty vector.
    if (!f) return {"(not run)"};
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }
  std::string bin, old_path;
};

// Passed with a count of 2 where a test wants the filter. A count of 0 makes the same array count
// as no filter.
const char *const kSfc[] = {"*.sfc", "*.smc"};

TEST_F(NativePicker, NeitherProgramGivesZeroMinusOneAndNotAvailable) {
  char out[512] = "stale";
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  // The plain call folds "no program" into 0, the same as a cancel, while the try form below
  // reports it as -1. The stale text shows that the buffer is emptied even though no dialog ran.
  EXPECT_EQ(launcher_pick_file("T", kSfc, 2, "ROMs", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
  strcpy(out, "stale");
  EXPECT_EQ(launcher_try_pick_file("T", kSfc, 2, "ROMs", out, sizeof(out)), -1);
  EXPECT_EQ(launcher_pick_folder("T", out, sizeof(out)), 0);
  // A null buffer of size 0 must not crash when there is no program either.
  EXPECT_EQ(launcher_try_pick_file("T", kSfc, 2, "ROMs", nullptr, 0), -1);
}

TEST_F(NativePicker, ZenityOpenArgumentsAndAnswer) {
  fake("zenity");
  // Only the first line of the output is the path; the second must not end up in the buffer.
  answer("zenity", work + "/my game.sfc\nsecond line\n");
  char out[512];
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  EXPECT_EQ(launcher_try_pick_file("Select ROM", kSfc, 2, "SNES ROMs", out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), work + "/my game.sfc");
  EXPECT_EQ(args_of("zenity"), (std::vector<std::string>{"--file-selection", "--title=Select ROM",
                                                         "--file-filter=SNES ROMs | *.sfc *.smc"}));
}

// Checks the vectors without starting a program. Kind 0 opens a file, 1 saves one and 2 picks a
// folder, and a null title gets a default that depends on the kind. Zenity wants the filter name
// before the patterns and kdialog wants it after them. With no patterns both get "*", and zenity
// also gets a named "All files" filter.
TEST_F(NativePicker, ArgumentVectorsOfEveryDialog) {
  struct Case {
    LauncherPickerProgram prog;
    int kind;
    const char *title;
    int count;
    const char *filter;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {kPickerZenity, 0, nullptr, 0, nullptr,
       {"--file-selection", "--title=Select file", "--file-filter=*", "--file-filter=All files | *"}},
      {kPickerZenity, 1, "Save it", 2, nullptr,
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Save it", "--file-filter=*.sfc *.smc"}},
      {kPickerZenity, 1, nullptr, 0, nullptr,
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Save file", "--file-filter=*",
        "--file-filter=All files | *"}},
      {kPickerZenity, 2, nullptr, 0, nullptr, {"--file-selection", "--directory", "--title=Select folder"}},
      {kPickerKdialog, 0, "Pick", 2, "ROMs", {"--getopenfilename", ".", "*.sfc *.smc | ROMs", "--title", "Pick"}},
      {kPickerKdialog, 0, nullptr, 0, nullptr, {"--getopenfilename", ".", "*", "--title", "Select file"}},
      {kPickerKdialog, 1, "S", 2, nullptr, {"--getsavefilename", ".", "*.sfc *.smc", "--title", "S"}},
      {kPickerKdialog, 2, nullptr, 0, nullptr, {"--getexistingdirectory", ".", "--title", "Select folder"}},
  };
  // kSfc goes in for each row, so the rows with a count of 0 also show that the count decides, not
  // the pointer.
  for (const Case &c : cases)
    EXPECT_EQ(launcher_picker_arguments(c.prog, c.kind, c.title, kSfc, c.count, c.filter), c.want)
        << "program " << c.prog << " kind " << c.kind;
}

TEST_F(NativePicker, PatternListStopsBefore255CharactersAndSkipsEmpty) {
  // This pattern has 202 characters. The first list comes to 3 + 1 + 202 + 1 + 3 = 210, which
  // fits, and the empty pattern leaves no doubled space behind.
  std::string long_pat = "*." + std::string(200, 'x');
  const char *pats[] = {"", "*.a", long_pat.c_str(), "*.b"};
  auto a = launcher_picker_arguments(kPickerZenity, 0, "t", pats, 4, nullptr);
  EXPECT_EQ(a[2], "--file-filter=*.a " + long_pat + " *.b");
  std::string over = "*." + std::string(60, 'y');
  // After two patterns the list has 206 characters, and the 62 of the third plus a space would
  // make 269. The last pattern would still fit at 210, but it is not tried.
  const char *pats2[] = {"*.a", long_pat.c_str(), over.c_str(), "*.c"};
  a = launcher_picker_arguments(kPickerZenity, 0, "t", pats2, 4, nullptr);
  EXPECT_EQ(a[2], "--file-filter=*.a " + long_pat);  // the overflowing one ends the list
  std::string title(800, 't');
  a = launcher_picker_arguments(kPickerZenity, 2, title.c_str(), nullptr, 0, nullptr);
  // An 800 character title is cut: "--title=" takes 8 of the 639 characters and 631 of the title
  // remain. Index 2 is the title because a folder dialog has two flags before it.
  EXPECT_EQ(a[2].size(), 639u);
}

TEST_F(NativePicker, KdeDesktopPrefersKdialogAndItsCancelIsFinal) {
  fake("zenity");
  fake("kdialog");
  answer("zenity", work + "/z.sfc\n");
  // Exit status 1 with no output is a cancel. It must come back as 0 and not lead to a second
  // dialog from zenity, though zenity has an answer ready.
  answer("kdialog", "", "1");
  setenv("XDG_CURRENT_DESKTOP", "plasma:kde", 1);
  char out[512];
  EXPECT_EQ(launcher_try_pick_file("T", kSfc, 2, nullptr, out, sizeof(out)), 0);
  EXPECT_EQ(args_of("zenity"), std::vector<std::string>{"(not run)"});
  EXPECT_EQ(args_of("kdialog")[0], "--getopenfilename");
}

TEST_F(NativePicker, DesktopOrderTable) {
  struct Case {
    // Null leaves the variable unset and "" sets it to an empty value. An empty session name does
    // not hide the current desktop, as the "x-Plasma" row shows, which also matches inside a
    // longer name.
    const char *session, *current;
    bool zenity, kdialog;
    const char *kdialog_status;  // "kill" ends kdialog by a signal
    const char *winner;  // which program's answer is taken, "" for none
  };
  const Case cases[] = {
      {"", "GNOME", true, true, "0", "zenity"},
      {nullptr, "KDE", true, true, "0", "kdialog"},
      {"LXQt", "GNOME", true, true, "0", "kdialog"},  // the session name wins
      {"", "x-Plasma", true, true, "0", "kdialog"},
      {nullptr, "KDE", true, true, "kill", "zenity"},  // kdialog could not run: zenity
      {nullptr, "KDE", false, true, "kill", ""},
      {nullptr, "GNOME", false, true, "0", "kdialog"},  // no preference, only kdialog
      {nullptr, "KDE", true, false, "0", "zenity"},
  };
  for (const Case &c : cases) {
    // The rows share one fixture, so programs and argument files of the row before have to go.
    // unlink on a missing file just fails.
    for (const char *n : {"zenity", "kdialog"}) {
      unlink((bin + "/" + n).c_str());
      unlink((work + "/" + n + ".args").c_str());
    }
    // A null in the row means unset, so the value of the previous row must not survive.
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    if (c.zenity) fake("zenity");
    if (c.kdialog) fake("kdialog");
    answer("zenity", work + "/z.sfc\n");
    answer("kdialog", work + "/k.sfc\n", c.kdialog_status);
    if (c.session) setenv("XDG_SESSION_DESKTOP", c.session, 1);
    if (c.current) setenv("XDG_CURRENT_DESKTOP", c.current, 1);
    char out[512];
    int r = launcher_try_pick_file("T", kSfc, 2, nullptr, out, sizeof(out));
    // The first letter of the winner names its answer: "zenity" gives work/z.sfc and "kdialog"
    // gives work/k.sfc. The sum starts with a std::string, so the letter is appended as a
    // character.
    std::string want = *c.winner ? work + "/" + c.winner[0] + ".sfc" : "";
    EXPECT_EQ(std::string(out), want) << c.current;
    EXPECT_EQ(r, *c.winner ? 1 : -1) << c.current;
  }
}

// The last extension is compared without regard to case. A dot in a folder name does not count,
// "*" and "*.*" accept a.bin, an empty pattern is passed over, and a pattern without a leading
// "*." does not match even the identical file name.
TEST_F(NativePicker, TypeCheckTable) {
  struct Case {
    const char *path;
    std::vector<const char *> pats;
    int ok;
  };
  const Case cases[] = {
      {"/x/GAME.SFC", {"*.sfc"}, 1},     {"/x/game.sfc.bak", {"*.sfc"}, 0},
      {"/x/a.smc", {"*.sfc", "*.smc"}, 1}, {"/x/noext", {"*.sfc"}, 0},
      {"/x.d/file", {"*.d"}, 0},         {"/x/a.bin", {"*"}, 1},
      {"/x/a.bin", {"*.*"}, 1},          {"/x/a.", {"*."}, 0},
      {"/x/game.sfc", {"game.sfc"}, 0},  {"/x/a.cue", {"", "*.CUE"}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(launcher_picker_type_allowed(c.path, c.pats.data(), (int)c.pats.size()), c.ok) << c.path;
}

TEST_F(NativePicker, WrongTypeShowsTheWarningAndGivesZero) {
  fake("zenity");
  // The dialog succeeds here, but the last extension is .bak. The null title also shows that the
  // box uses the same default title as the dialog.
  answer("zenity", work + "/game.sfc.bak\n");
  char out[512];
  EXPECT_EQ(launcher_try_pick_file(nullptr, kSfc, 2, nullptr, out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0],
            "Select file|That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
            "PlayStation discs, select the .cue sheet).|warning");
}

TEST_F(NativePicker, CancelAndEmptyAnswersGiveZero) {
  fake("zenity");
  char out[512];
  answer("zenity", "", "1");
  EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out, sizeof(out)), 0);
  // Exit status 0 with a blank line is still no choice.
  answer("zenity", "\n", "0");
  EXPECT_EQ(launcher_pick_file("T", nullptr, 0, nullptr, out, sizeof(out)), 0);
  answer("zenity", work + "/folder\n", "0");
  EXPECT_EQ(launcher_pick_folder("T", out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), work + "/folder");
  // The buffer holds the folder from the call before, so the empty string checked below proves
  // that a failed dialog clears it.
  answer("zenity", work + "/partial\n", "5");  // printed but failed
  EXPECT_EQ(launcher_pick_save_file("T", nullptr, 0, nullptr, out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(NativePicker, AnswerLongerThanTheBufferIsRefusedWithAMessage) {
  fake("zenity");
  // 601 characters do not fit in 512 bytes. A shortened path could name another file, so the pick
  // is refused as a whole.
  std::string long_path = "/" + std::string(600, 'p');
  answer("zenity", long_path + "\n");
  char out[512];
  EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out, sizeof(out)), 0);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].find("too long"), std::string::npos);
  // Exactly size-1 characters still fits.
  std::string fits = "/" + std::string(510, 'q');
  // The slash and 510 letters make 511 characters, which with the terminator fill the 512 bytes.
  answer("zenity", fits + "\n");
  EXPECT_EQ(launcher_try_pick_file("T", nullptr, 0, nullptr, out, sizeof(out)), 1);
  EXPECT_EQ(std::string(out), fits);
}

TEST_F(NativePicker, TitleWithShellCharactersStaysOneArgument) {
  fake("kdialog");
  answer("kdialog", work + "/a.sfc\n");
  char out[512];
  EXPECT_EQ(launcher_pick_file("$(touch pwned) \"q\" 'x'", nullptr, 0, nullptr, out, sizeof(out)), 1);
  auto a = args_of("kdialog");
  // kdialog gets the title as its last argument. A shell on the way would have expanded the $( )
  // and eaten the quotes, so an unchanged text shows that the title was passed on directly.
  EXPECT_EQ(a.back(), "$(touch pwned) \"q\" 'x'");
  EXPECT_FALSE(exists(work + "/pwned"));
}

TEST_F(NativePicker, ProgramInPathMustBeExecutable) {
  std::string path = bin + "/zenity";
  // Written by hand because fake() would set the execute bits, and their absence is the point
  // here.
  std::ofstream(path) << "#!/bin/sh\necho /x\n";
  chmod(path.c_str(), 0644);
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  // A folder with mode 0755 passes a bare test for execute permission, so the search must also
  // look at the file type.
  mkdir((bin + "/kdialog").c_str(), 0755);  // a folder is no program
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
}

}  // namespace
