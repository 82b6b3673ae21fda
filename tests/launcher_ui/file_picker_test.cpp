// Choosing files: the route between the desktop dialog (a fake zenity on a
// scratch PATH) and the built-in browser, the browser's listing, start
// folders and buttons, drawn headless and clicked through the item hooks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_msgbox.h"
#include "launcher_ui/launcher_file_picker.h"
#include "launcher_ui/launcher_pages.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

// Follows a file request from the choice of route to the path it delivers, either into the model
// or to a callback. The fixture makes a scratch folder the whole PATH, so a desktop dialog runs
// only when a test writes a fake zenity there; otherwise the built-in browser opens. The browser's
// state lives in the globals g_rom_picker and g_picker_callback, which are reset around each test.
// Tests often write a folder or selection into that state, then draw and click. Message boxes go
// to a handler that answers 1 at once, so none waits for a person.
int quiet_box(const char *, const char *, const char *) { return 1; }

const char *const kSfc[] = {"*.sfc", "*.smc"};

class FilePicker : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    bin = work + "/bin";
    mkdir(bin.c_str(), 0755);
    // getenv gives null for an unset variable, which a std::string can't be built from.
    old_path = getenv("PATH") ? getenv("PATH") : "";
    old_home = getenv("HOME") ? getenv("HOME") : "";
    // Replaces PATH instead of adding to it, so a real dialog program on the machine can't be
    // found and open a window.
    setenv("PATH", bin.c_str(), 1);
    // Values inherited from the session would change the route or the start folder and make
    // results differ between machines.
    for (const char *v : {"ZOVEVE_UI_BUILTIN_FILE_PICKER", "ZOVEVE_DISC_HINT", "ZOVEVE_APPIMAGE_PATH",
                          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"})
      unsetenv(v);
    launcher_message_box_set_handler(quiet_box);
    m = std::make_unique<LauncherModel>();
    memset(&profile, 0, sizeof(profile));
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    launcher_model_init(m.get(), nullptr, &profile, nullptr);
    ui = std::make_unique<UiHarness>();
    // The picker's state is global, so a browser or callback left by an earlier test would
    // otherwise still be there.
    g_rom_picker.open = false;
    g_picker_callback = nullptr;
  }
  void TearDown() override {
    // Released here and not with the fixture, so the harness is gone before the base class's
    // TearDown runs.
    ui.reset();
    setenv("PATH", old_path.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    for (const char *v : {"ZOVEVE_UI_BUILTIN_FILE_PICKER", "ZOVEVE_DISC_HINT", "ZOVEVE_APPIMAGE_PATH"}) unsetenv(v);
    launcher_message_box_set_handler(nullptr);
    g_rom_picker.open = false;
    g_picker_callback = nullptr;
    LauncherScratch::TearDown();
  }
  // A fake zenity that prints `answer` and exits with `status` ("kill":
  // ends itself by a signal, which counts as "could not run").
  void fake_zenity(const std::string &answer, const std::string &status = "0") {
    std::string path = bin + "/zenity";
    // Each run adds a line to zenity.runs, which zenity_runs() counts. The commands are shell
    // builtins, since PATH holds nothing else. The answer sits inside single quotes, so it must
    // not contain one itself. For "kill" the exit line only has to be valid, because the script
    // has ended before reaching it.
    std::ofstream(path) << "#!/bin/sh\necho run >> '" << work << "/zenity.runs'\nprintf '%s\\n' '" << answer
                        << "'\n[ '" << status << "' = kill ] && kill -9 $$\nexit " << (status == "kill" ? "0" : status)
                        << "\n";
    chmod(path.c_str(), 0755);
  }
  int zenity_runs() {
    // Before the first run the file doesn't exist; the loop then reads nothing and the count is 0.
    std::ifstream f(work + "/zenity.runs");
    int n = 0;
    for (std::string l; std::getline(f, l);) n++;
    return n;
  }
  // put() into a sub-folder, made first.
  std::string put_sub(const std::string &name, const std::vector<uint8_t> &bytes) {
    // Makes one folder per slash, outermost first: "roms/sub/pick me.sfc" creates roms, then
    // roms/sub. A mkdir that fails because the folder exists is ignored, so folders can be shared
    // between calls.
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
      mkdir((work + "/" + name.substr(0, at)).c_str(), 0755);
    return put(name, bytes);
  }
  std::function<void()> body() {
    return [this] { draw_builtin_picker(m.get(), &ui->theme); };
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; i++) ui->frame(body());
  }
  // The labels of the listed entries, in order.
  std::vector<std::string> listed() {
    bool readable;
    std::vector<std::string> v;
    // Reads the folder and patterns that are in the global state at this moment, so a test sets
    // both before calling. The prefix matches the label the browser gives its folder entries.
    for (const PickerEntry &e : builtin_picker_list(g_rom_picker.folder, &readable))
      v.push_back((e.is_dir ? "[Folder] " : "") + e.path.filename().string());
    return v;
  }
  std::string bin, old_path, old_home;
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  std::unique_ptr<UiHarness> ui;
};

TEST_F(FilePicker, DesktopDialogAnswerSetsTheRom) {
  std::string rom = put("game.sfc", test_pattern(0x8000, 1));
  fake_zenity(rom);
  request_file_picker(m.get(), kPickGame, "Select ROM", kSfc, 2, "SNES ROMs", false);
  // The model is set by the time the request returns, so the desktop route waits for its dialog.
  // The script ends its answer with a newline, which must not end up in the path.
  EXPECT_EQ(std::string(m->rom_path), rom);
  EXPECT_FALSE(g_rom_picker.open);
}

TEST_F(FilePicker, ForcingVariableTable) {
  struct Case {
    const char *value;
    bool browser;
  };
  // The off values are matched by exact spelling: "false" and "FALSE" leave the desktop dialog in
  // use, while "False" counts as any other text and forces the browser.
  const Case cases[] = {{"", false}, {"0", false}, {"false", false}, {"FALSE", false},
                        {"1", true}, {"yes", true}, {"False", true}};
  std::string rom = put("game.sfc", test_pattern(0x8000, 1));
  fake_zenity(rom);
  for (const Case &c : cases) {
    setenv("ZOVEVE_UI_BUILTIN_FILE_PICKER", c.value, 1);
    g_rom_picker.open = false;
    int before = zenity_runs();
    request_file_picker(m.get(), kPickGame, "Select ROM", kSfc, 2, nullptr, false);
    EXPECT_EQ(g_rom_picker.open, c.browser) << '"' << c.value << '"';
    // The run count grows over the whole loop, so only its difference tells whether this row
    // started the dialog.
    EXPECT_EQ(zenity_runs() - before, c.browser ? 0 : 1) << '"' << c.value << '"';
  }
}

TEST_F(FilePicker, CancelledDialogOpensNothing) {
  // Exit status 1 is the user's cancel. It must not fall back to the browser, unlike a dialog that
  // could not run.
  fake_zenity("", "1");
  request_file_picker(m.get(), kPickGame, "Select ROM", kSfc, 2, nullptr, false);
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(zenity_runs(), 1);
}

TEST_F(FilePicker, UnavailableDialogFallsBackWithTheSameTitleAndPatterns) {
  // The answer is printed before the script is killed, so this also shows that output from a
  // failed run is not used.
  fake_zenity("/nowhere", "kill");
  request_file_picker(m.get(), kPickGame, "Select ROM", kSfc, 2, "SNES ROMs", false);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_STREQ(g_rom_picker.title, "Select ROM");
  EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(g_rom_picker.filter_label, "SNES ROMs");
  frames();
  EXPECT_NE(ui->find("Use selected file"), nullptr);
}

TEST_F(FilePicker, NoDialogProgramOpensTheBrowser) {
  // With no title given, the kind supplies one.
  request_file_picker(m.get(), kPickBios, nullptr, nullptr, 0, nullptr, false);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_STREQ(g_rom_picker.title, "Select BIOS file");
  open_builtin_file_picker(m.get(), kPickToolchainZip, "", nullptr, 0, nullptr, false);
  EXPECT_STREQ(g_rom_picker.title, "Select toolchain zip");
  open_builtin_file_picker(m.get(), kPickDiscSlot, nullptr, nullptr, 0, nullptr, false);
  EXPECT_STREQ(g_rom_picker.title, "Select game file");
}

TEST_F(FilePicker, SortHiddenFilesAndPatterns) {
  mkdir((work + "/list").c_str(), 0755);
  mkdir((work + "/list/b").c_str(), 0755);
  mkdir((work + "/list/.hiddendir").c_str(), 0755);
  for (const char *f : {"A.sfc", "c.sfc", ".secret.sfc", "ab.sfc", "a.txt", "Z.SMC"}) put(std::string("list/") + f, {1});
  // The target is relative to the folder holding the link, so it leads to list/b and is listed as
  // a folder under the link's own name.
  symlink("b", (work + "/list/link_to_b").c_str());
  symlink("loop", (work + "/list/loop").c_str());  // a link to itself: skipped
  // This broken link and the pipe below both match *.sfc by name, so they are left out for what
  // they are and not by the patterns.
  symlink("gone.sfc", (work + "/list/broken.sfc").c_str());
  mkfifo((work + "/list/fifo.sfc").c_str(), 0644);
  setenv("ZOVEVE_UI_BUILTIN_FILE_PICKER", "1", 1);
  open_builtin_file_picker(m.get(), kPickAny, nullptr, kSfc, 2, nullptr, false);
  // Opening picks a start folder of its own, so the folder is overwritten afterwards and not
  // before.
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/list", work.c_str());
  // Folders come first, then files sorted without regard to case. Plain byte order would put Z.SMC
  // before ab.sfc.
  EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] b", "[Folder] link_to_b", "A.sfc", "ab.sfc", "c.sfc",
                                                "Z.SMC"}));
  const char *upper[] = {"*.SFC"};
  open_builtin_file_picker(m.get(), kPickAny, nullptr, upper, 1, nullptr, false);
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/list", work.c_str());
  // Z.SMC is gone because only one pattern is left, while the upper-case pattern still matches
  // lower-case names.
  EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] b", "[Folder] link_to_b", "A.sfc", "ab.sfc", "c.sfc"}));
  const char *exact[] = {"AB.SFC"};
  open_builtin_file_picker(m.get(), kPickAny, nullptr, exact, 1, nullptr, false);
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/list", work.c_str());
  // A pattern without a star has to match the whole name. Folders stay listed whatever the
  // patterns are, or there would be no way to move through them.
  EXPECT_EQ(listed(), (std::vector<std::string>{"[Folder] b", "[Folder] link_to_b", "ab.sfc"}));
}

TEST_F(FilePicker, MatchesTable) {
  struct Case {
    std::vector<std::string> pats;
    const char *name;
    bool match;
  };
  // A leading star compares the end of the name, so "*bios.bin" takes gba_bios.bin, but "*.sfc"
  // refuses game.sfc.bak. "*.*" accepts everything, even a name without a dot. With several
  // patterns, one match is enough.
  const Case cases[] = {
      {{}, "x.bin", true},           {{""}, "x.bin", true},          {{"*"}, "x.bin", true},
      {{"*.*"}, "noext", true},      {{"*.sfc"}, "GAME.SFC", true},  {{"*.sfc"}, "game.sfc.bak", false},
      {{"*bios.bin"}, "gba_bios.bin", true}, {{"game.sfc"}, "GAME.sfc", true}, {{"game.sfc"}, "xgame.sfc", false},
      {{"*.sfc"}, "*.sfc", true},    {{"*.cue", "*.bin"}, "d.BIN", true},
  };
  for (const Case &c : cases) {
    g_rom_picker.patterns = c.pats;
    // The folder /x need not exist: matching looks at the name and not at the disk.
    EXPECT_EQ(builtin_picker_matches(std::filesystem::path("/x") / c.name), c.match) << c.name;
  }
}

TEST_F(FilePicker, StartFolderTable) {
  std::string rom = put_sub("roms/game.sfc", test_pattern(0x8000, 2));
  std::string hint = put_sub("hint/disc.sfc", {1});
  mkdir((work + "/app").c_str(), 0755);
  mkdir((work + "/home").c_str(), 0755);
  setenv("HOME", (work + "/home").c_str(), 1);
  // Kind 0 with a ROM: its folder, the ROM selected.
  launcher_model_set_rom(m.get(), rom.c_str());
  open_builtin_file_picker(m.get(), kPickGame, nullptr, kSfc, 2, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/roms");
  EXPECT_EQ(std::string(g_rom_picker.selected), rom);
  EXPECT_TRUE(g_rom_picker.focus_file);
  // An unusable ROM path: the disc hint.
  launcher_model_set_rom(m.get(), (work + "/missing.sfc").c_str());
  setenv("ZOVEVE_DISC_HINT", hint.c_str(), 1);
  open_builtin_file_picker(m.get(), kPickGame, nullptr, kSfc, 2, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/hint");
  unsetenv("ZOVEVE_DISC_HINT");
  // Nothing usable: the AppImage's folder, then HOME.
  setenv("ZOVEVE_APPIMAGE_PATH", (work + "/app/Game.AppImage").c_str(), 1);
  open_builtin_file_picker(m.get(), kPickGame, nullptr, kSfc, 2, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/app");
  // The ROM selected by the first opening must not linger when a later one starts without a file.
  EXPECT_STREQ(g_rom_picker.selected, "");
  // The folder noapp is missing, so this source is passed over in turn and HOME is taken.
  setenv("ZOVEVE_APPIMAGE_PATH", (work + "/noapp/Game.AppImage").c_str(), 1);
  open_builtin_file_picker(m.get(), kPickDiscSlot, nullptr, kSfc, 2, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/home");
  // Kind 2 from the toolchain zip; kind 4 from the working folder.
  std::string zip = put_sub("dl/pack.zip", {1});
  snprintf(m->toolchain_zip, sizeof(m->toolchain_zip), "%s", zip.c_str());
  open_builtin_file_picker(m.get(), kPickToolchainZip, nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/dl");
  EXPECT_EQ(std::string(g_rom_picker.selected), zip);
  open_builtin_file_picker(m.get(), kPickAny, nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(std::string(g_rom_picker.folder), work);
}

TEST_F(FilePicker, ClickingFolderThenFileThenUseSetsTheRom) {
  std::string rom = put_sub("roms/sub/pick me.sfc", test_pattern(0x8000, 3));
  // The model has no ROM, and the hint and AppImage variables are unset, so the browser starts in
  // HOME.
  setenv("HOME", (work + "/roms").c_str(), 1);
  open_builtin_file_picker(m.get(), kPickGame, "Select ROM", kSfc, 2, nullptr, false);
  frames();
  ui->click("[Folder] sub", body());
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/roms/sub");
  // The listing for the new folder has to be drawn before its file can be found and clicked.
  frames();
  ui->click("pick me.sfc", body());
  EXPECT_EQ(std::string(g_rom_picker.selected), rom);
  ui->click("Use selected file", body());
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(std::string(m->rom_path), rom);
  frames();
  EXPECT_EQ(ui->find("Use selected file"), nullptr);
}

TEST_F(FilePicker, UseRefusesMissingOrWrongFilesWithTheKindsHint) {
  struct Case {
    BuiltinPickerKind kind;
    const char *hint;
  };
  const Case cases[] = {{kPickBios, "Select an existing BIOS image (.bin / .rom)."},
                        {kPickToolchainZip, "Select an existing toolchain .zip archive."},
                        {kPickGame, "Select an existing file matching this game's file types."}};
  // The file exists but doesn't match the patterns, so it is refused for its type.
  std::string wrong = put("notes.txt", {1});
  for (const Case &c : cases) {
    open_builtin_file_picker(m.get(), c.kind, nullptr, kSfc, 2, nullptr, false);
    snprintf(g_rom_picker.selected, sizeof(g_rom_picker.selected), "%s", wrong.c_str());
    frames();
    ui->click("Use selected file", body());
    // A refusal keeps the browser open and shows the hint, so the user can choose again; the
    // model's ROM stays untouched.
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_STREQ(g_rom_picker.message, c.hint);
  }
  EXPECT_STREQ(m->rom_path, "");
}

TEST_F(FilePicker, UpHomeAndFolderField) {
  mkdir((work + "/a").c_str(), 0755);
  mkdir((work + "/a/b").c_str(), 0755);
  setenv("HOME", (work + "/a").c_str(), 1);
  open_builtin_file_picker(m.get(), kPickAny, nullptr, nullptr, 0, nullptr, false);
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/a/b", work.c_str());
  frames();
  ui->click("Up", body());
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/a");
  // From the root, Home has to go by the HOME variable, since going up leads nowhere.
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s", "/");
  frames();
  ui->click("Home", body());
  EXPECT_EQ(std::string(g_rom_picker.folder), work + "/a");
}

TEST_F(FilePicker, UnreadableFolderShowsAMessageAndAnEmptyList) {
  if (geteuid() == 0) {
    // root reads every folder: a missing one stands in.
    open_builtin_file_picker(m.get(), kPickAny, nullptr, nullptr, 0, nullptr, false);
    snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/none", work.c_str());
  } else {
    mkdir((work + "/locked").c_str(), 0000);
    open_builtin_file_picker(m.get(), kPickAny, nullptr, nullptr, 0, nullptr, false);
    snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/locked", work.c_str());
  }
  frames();
  // Drawing the frames sets this message, while the listing simply comes back empty and doesn't
  // throw.
  EXPECT_STREQ(g_rom_picker.message, "Unable to open this folder.");
  EXPECT_TRUE(listed().empty());
}

TEST_F(FilePicker, PickPathCallbackThroughTheBrowserAndCancel) {
  std::string file = put_sub("mods/owner.bin", {1});
  setenv("ZOVEVE_UI_BUILTIN_FILE_PICKER", "1", 1);
  std::string got;
  int calls = 0;
  // Holds references to got and calls, so it must run or be dropped before this test ends.
  pick_path(m.get(), "Owner", nullptr, 0, nullptr, false, [&](const char *p) {
    got = p;
    calls++;
  });
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_EQ(g_rom_picker.kind, kPickAny);
  snprintf(g_rom_picker.selected, sizeof(g_rom_picker.selected), "%s", file.c_str());
  frames();
  ui->click("Use selected file", body());
  EXPECT_EQ(got, file);
  EXPECT_EQ(calls, 1);
  // The callback is emptied once it has run, so one request can't deliver two answers.
  EXPECT_FALSE(g_picker_callback);
  // Folder mode lists folders only and uses the folder.
  mkdir((work + "/mods/pack").c_str(), 0755);
  // Passes file patterns on purpose: folder mode drops them.
  pick_path(m.get(), "Folder", kSfc, 2, nullptr, true, [&](const char *p) {
    got = p;
    calls++;
  });
  EXPECT_TRUE(g_rom_picker.patterns.empty());
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/mods", work.c_str());
  // owner.bin is in the same folder but is left out, as files can't be chosen in this mode.
  EXPECT_EQ(listed(), std::vector<std::string>{"[Folder] pack"});
  frames();
  ui->click("Use this folder", body());
  EXPECT_EQ(got, work + "/mods");
  EXPECT_EQ(calls, 2);
  // Cancel destroys the waiting callback without calling it.
  pick_path(m.get(), "X", nullptr, 0, nullptr, false, [&](const char *) { calls++; });
  frames();
  ui->click("Cancel", body());
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_FALSE(g_picker_callback);
  EXPECT_EQ(calls, 2);
}

TEST_F(FilePicker, PagesEntryPointRunsTheDoneFunctionWithTheDialogsAnswer) {
  std::string patch = put("fix.ips", {1});
  fake_zenity(patch);
  // The lambda passed below captures nothing, so it can store its answer only in something static.
  // That outlives one run of the test, hence the clear before use.
  static std::string s_got;
  s_got.clear();
  const char *pats[] = {"*.ips"};
  EXPECT_EQ(launcher_open_file_picker(m.get(), "Select ROM patch", pats, 1, "ROM patches",
                                      [](LauncherModel *, const char *p) { s_got = p; }),
            1);
  EXPECT_EQ(s_got, patch);
}

TEST_F(FilePicker, ListingIsCachedUntilTheFolderChanges) {
  put_sub("c/one.sfc", {1});
  open_builtin_file_picker(m.get(), kPickAny, nullptr, nullptr, 0, nullptr, false);
  snprintf(g_rom_picker.folder, sizeof(g_rom_picker.folder), "%s/c", work.c_str());
  EXPECT_EQ(listed(), std::vector<std::string>{"one.sfc"});
  // A new file changes the folder's time: listed on the next frame.
  struct timespec ts = {0, 50 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  put_sub("c/two.sfc", {1});
  // The browser isn't reopened, so the changed folder time alone has to refresh the list.
  EXPECT_EQ(listed(), (std::vector<std::string>{"one.sfc", "two.sfc"}));
}

}  // namespace
