// The binding back end of the SNES branch, with every file it writes read
// back by the host's own readers (keybinds.ini by keybinds_init,
// config.ini by ParseConfigFile / ConfigReloadKeyMap), and the dormant
// branches under a test profile of each console.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "binds/binds_file.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_ini.h"
#include "binds/nulvo_keybinds.h"
#include "host/keybinds.h"
#include "host/pzt_config.h"
#include "launcher/launcher_controller.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "tests/launcher/launcher_scratch.h"

namespace {
// Linear search by command name, case-sensitive. Entries without a name are skipped, since strcmp
// on a null pointer is undefined. A misspelt name gives -1, so a comparison with a real command id
// fails instead of matching command 0.
int cmd_of(const char *name) {
  for (const KeyNameId &k : kKeyNameId)
    if (k.name && !strcmp(k.name, name)) return k.first;
  return -1;
}
}  // namespace

// Fixture for tests that work on real files in the scratch folder `work`. A test usually puts its
// files in place first and then calls model(), because the model takes its bindings from the files
// at load. Calling model() a second time stands in for a restart of the launcher.
class Backend : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    // Config look-ups can be answered without rereading the file (the hydration test counts on
    // it), so text cached by an earlier test has to go before this one writes its own config.ini.
    launcher_ini_forget_cache();
    // The environment belongs to the whole process. Clearing the variable here keeps the keyboard
    // hotkey tests independent of the shell and of a pad hotkey test that ended early.
    unsetenv("ZUZ_PAD_HOTKEYS");
  }
  // A model of the named console, loaded against config.ini and (for the
  // other consoles) the given keybinds file of the working folder.
  std::unique_ptr<LauncherModel> model(const char *console = "SUPER NINTENDO", const char *keybinds = nullptr) {
    LauncherProfile profile;
    // Has to precede the assignments below: the fields not named here are then zero or null rather
    // than stack garbage.
    memset(&profile, 0, sizeof(profile));
    profile.title = "T";
    profile.console_name = console;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &profile, nullptr);
    launcher_binds_load(m.get(), (work + "/config.ini").c_str(), keybinds ? (work + "/" + keybinds).c_str() : nullptr);
    return m;
  }
  std::string cfg() { return work + "/config.ini"; }
};

TEST_F(Backend, KeybindsFileIsByteExactAndTheHostReadsTheSameKeys) {
  auto m = model();
  // The test has not written this file itself; loading the model is expected to leave one with the
  // default keys.
  std::string first = text_of(work + "/keybinds.ini");
  // rfind with start position 0 can match at index 0 and nowhere else, so this is a "starts with"
  // test.
  ASSERT_EQ(first.rfind(nulvo_keybinds_header(), 0), 0u);
  EXPECT_EQ(strlen(nulvo_keybinds_header()), 638u);
  // Offset 638 is the header length checked above. The 28 characters are 10 for the section line,
  // 12 for the "a" line and the first 6 of the "b" line, which pins the column padding.
  EXPECT_EQ(first.substr(638, 28), "[player1]\na       = X\nb     ");
  EXPECT_NE(first.find("l3      = None\nr3      = None\n\n[player2]\n"), std::string::npos);
  // Setters count players from 1 while the label functions count from 0, so player 1 here is index
  // 0 in the label checks below. Buttons are in the UI order: 0 is Up, 4 is A, 11 is Select.
  launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_Q);   // A
  launcher_binds_set_button(m.get(), 2, 11, SDL_SCANCODE_K);  // player 2 Select
  launcher_binds_set_button(m.get(), 1, 0, 0);                // Up unbound
  std::string once = text_of(work + "/keybinds.ini");
  EXPECT_NE(once.find("[player1]\na       = Q\n"), std::string::npos);
  EXPECT_NE(once.find("up      = None\n"), std::string::npos);
  ASSERT_TRUE(nulvo_keybinds_save());
  EXPECT_EQ(text_of(work + "/keybinds.ini"), once);  // two saves, one text
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 4), "Q");
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 0), "(unbound)");
  // Runs after the last save, because from here on the host's own reader is compared with what the
  // launcher shows.
  keybinds_init(nullptr);
  // The two sides number buttons differently. Host key 0 (A) is UI button 4 and host key 7
  // (Select) is UI button 11, which is why the Q set on button 4 is expected at host key 0 and the
  // K set on button 11 at host key 7.
  static const int kHostOrder[12] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3};  // host key -> UI button
  for (int p = 1; p <= 2; p++)
    for (int k = 0; k < 12; k++) {
      char want[32];
      SCOPED_TRACE(std::to_string(p) + "/" + keybinds_button_name(k));
      uint32_t code = keybinds_get_button(p, k);
      // The host's code goes through the launcher's own formatter, so both sides are compared as
      // text and the unbound Up of player 1 takes the same path as a real key.
      launcher_binds_code_text((int)code, want);
      EXPECT_STREQ(launcher_binds_key_label(m.get(), p - 1, kHostOrder[k]), want);
    }
  EXPECT_EQ(keybinds_get_button(1, 0), (uint32_t)SDL_SCANCODE_Q);
  EXPECT_EQ(keybinds_get_button(2, 7), (uint32_t)SDL_SCANCODE_K);
}

TEST_F(Backend, KeybindsAliasesUnknownNamesAndForeignSections) {
  // Covers a padded upper-case button name, two key aliases, an unknown key and an explicit None.
  // The player3 section sits between the two real ones, so its line would show up in a neighbour
  // if an unknown section did not end the one before.
  put_text("keybinds.ini", "[player1]\n A = Esc \nb = enter\nx = Bogus Key\ny = None\n[player3]\nl = Q\n"
                           "[player2]\nr = rshift\n");
  auto m = model();
  EXPECT_EQ(nulvo_keybinds_get_button(1, 0), SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 1), SDL_SCANCODE_RETURN);
  // A key name that is not recognised unbinds the button, the same result as None on the next
  // line; it does not fall back to the default.
  EXPECT_EQ(nulvo_keybinds_get_button(1, 2), 0);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 3), 0);
  EXPECT_EQ(nulvo_keybinds_get_button(1, 4), SDL_SCANCODE_C);  // player3's "l = Q" ignored
  EXPECT_EQ(nulvo_keybinds_get_button(2, 5), SDL_SCANCODE_RSHIFT);
  // Labels come from the store, not the launcher's fixed defaults.
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 8), "C");
  // UI button 10 is host key 6 (Start). The file does not mention it, so it keeps its default.
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 10), "Return");
}

// keybinds.ini is written whole, so one that could not be read must never
// be saved over: the player's keys in it would be lost.
TEST_F(Backend, UnreadableKeybindsIsNeverReplaced) {
  const std::string path = work + "/keybinds.ini";
  const std::string mine = "[player1]\na = M\nb = N\n[player2]\na = K\n";
  // The lambdas capture nothing and therefore convert to plain function pointers. Each one puts
  // its obstacle at `path` and returns false if that failed, which stops the test before it can
  // pass for the wrong reason.
  struct Case {
    const char *name;
    bool (*make)(const std::string &path, const std::string &text);
  } cases[] = {
      {"folder", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0755) == 0; }},
      {"larger than a binding file can be",
       [](const std::string &p, const std::string &t) {
         FILE *f = fopen(p.c_str(), "wb");
         if (!f) return false;
         fputs(t.c_str(), f);
         fclose(f);
         // Extends the file to 17 MiB with zero bytes. The player's text stays at the front, where
         // it is compared again at the end of the round.
         return truncate(p.c_str(), 17 << 20) == 0;
       }},
      {"dangling link",
       [](const std::string &p, const std::string &) {
         // The target lies in a folder that does not exist, so opening through the link fails for
         // reading and for creating alike.
         return symlink((p + ".gone/keybinds.ini").c_str(), p.c_str()) == 0;
       }},
      {"write-only file",
       [](const std::string &p, const std::string &t) {
         FILE *f = fopen(p.c_str(), "wb");
         if (!f) return false;
         fputs(t.c_str(), f);
         fclose(f);
         // Owner may write but not read: a save would succeed here although the load did not, so
         // the refusal has to come from the failed load.
         return chmod(p.c_str(), 0200) == 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The skip comes before make(), so no file is left behind for the next round.
    if (!strcmp(c.name, "write-only file") && geteuid() == 0) continue;  // root reads it anyway
    ASSERT_TRUE(c.make(path, mine));
    struct stat before;
    // lstat looks at the link itself; stat would follow the dangling link and fail.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    // Built after the obstacle is in place, because it is the load that finds the file unreadable
    // and blocks later saves.
    auto m = model();
    EXPECT_FALSE(nulvo_keybinds_writable());
    char label[32];
    // Copied out so that the later comparison is with the text as it was before the refused calls,
    // not with whatever the returned pointer shows by then.
    snprintf(label, sizeof label, "%s", launcher_binds_key_label(m.get(), 0, 4));
    EXPECT_EQ(launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_Q), 0);
    EXPECT_EQ(nulvo_keybinds_save(), 0);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 4), label);  // nothing stored, nothing shown
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    // The inode catches a file that was swapped for a new one by rename, even if mode and size
    // came out the same.
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(after.st_mode)) {
      // The write-only case needs read permission before its text can be checked. This changes the
      // mode, so it must follow the comparison with `before`.
      chmod(path.c_str(), 0600);
      FILE *f = fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      // The text is 38 bytes, so the zeroed 64-byte buffer keeps a terminator after the read and
      // can be turned into a string.
      char head[64] = {};
      EXPECT_EQ(fread(head, 1, mine.size(), f), mine.size());
      fclose(f);
      EXPECT_EQ(std::string(head), mine);
    }
    // The next round needs the path free. A folder needs rmdir, while unlink on the dangling link
    // removes the link itself.
    if (S_ISDIR(after.st_mode)) rmdir(path.c_str());
    else unlink(path.c_str());
  }
  // A readable file again: saving works.
  auto m = model();
  // The refusal belongs to the load that met the unreadable file; a new load lifts it within the
  // same process.
  EXPECT_TRUE(nulvo_keybinds_writable());
  EXPECT_EQ(launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_Q), 1);
}

TEST_F(Backend, PadButtonsWriteTheGamepadOrderTheHostReads) {
  put_text("config.ini", "# mine\n[GamepadMap]\nControlsP2 = DpadUp\n");
  auto m = model();
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 4), "B");  // default A is the pad's B
  // The third number selects the kind of input: 1 is a button, 2 an axis, 0 nothing. For an axis
  // the last argument is its direction.
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, SDL_GAMEPAD_BUTTON_GUIDE, 0);       // A -> Guide
  launcher_binds_set_pad_button(m.get(), 1, 9, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1);  // R -> R2
  launcher_binds_set_pad_button(m.get(), 1, 8, 2, SDL_GAMEPAD_AXIS_LEFTX, 1);          // not a trigger: refused
  launcher_binds_set_pad_button(m.get(), 1, 11, 0, 0, 0);                              // Select unbound
  // The file lists buttons in the host's order, not the UI's: Select is the fifth entry, A the
  // seventh, R the twelfth. The unbound Select leaves an empty entry between commas, because
  // dropping it would move each later button one place forward. Player 2's line stays as the
  // player wrote it.
  EXPECT_EQ(text_of(cfg()),
            "# mine\n[GamepadMap]\nControlsP2 = DpadUp\n"
            "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, Guide, A, Y, X, Lb, R2\n");
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 4), "Guide");
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 9), "R2");
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 11), "(unbound)");
  // Player 2's short list keeps its defaults after the first slot.
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 1, 1), "D-Pad Down");
  ParseConfigFile(cfg().c_str());
  // The offset from kCmd_Controls is the position in the list counted from 0: Guide is the seventh
  // entry, hence 6.
  EXPECT_EQ(FindCmdForGamepadButton(SDL_GAMEPAD_BUTTON_GUIDE, 0), kCmd_Controls + 6);
  // 16 is the number a pulled R2 has among the pad buttons, one name shared by trigger and button
  // look-ups.
  EXPECT_EQ(FindCmdForGamepadButton(16, 0), kCmd_Controls + 11);
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_NE(text_of(cfg()).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
            std::string::npos);
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 4), "B");
}

TEST_F(Backend, HotkeyChordsGoToTheKeyMap) {
  // KeyMapExtra begins with the same letters as KeyMap. A section has to match by its whole name,
  // and the new DisplayPerf line has to land in front of it.
  put_text("config.ini", "[KeyMap]\nReset = Ctrl+R\nSave = Shift+F1,Shift+F2,Shift+F3\n[KeyMapExtra]\nx = 1\n");
  auto m = model();
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 1), "Ctrl+R");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "F");  // keyboard default
  // The modifiers arrive as a mix of both-sided, left and right flags in no special order; the
  // file gets one spelling without sides, Ctrl+Alt+Shift+G.
  launcher_binds_set_hotkey(m.get(), 9, SDLK_G, SDL_KMOD_SHIFT | SDL_KMOD_LCTRL | SDL_KMOD_RALT);
  launcher_binds_set_hotkey(m.get(), 16, SDLK_F5, 0);
  // Key 0 unbinds. The line stays with an empty value, and the host then finds no command for
  // Ctrl+R at the end of this test.
  launcher_binds_set_hotkey(m.get(), 1, 0, 0);
  EXPECT_EQ(text_of(cfg()),
            "[KeyMap]\nReset = \nSave = F5,Shift+F2,Shift+F3\nDisplayPerf = Ctrl+Alt+Shift+G\n[KeyMapExtra]\nx = 1\n");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "Ctrl+Alt+Shift+G");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 1), "(unbound)");
  ConfigReloadKeyMap(cfg().c_str());
  EXPECT_EQ(FindCmdForSdlKey(SDLK_G, SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_SHIFT), cmd_of("DisplayPerf"));
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmd_Save);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F2, SDL_KMOD_SHIFT), kCmd_Save + 1);  // slot 2 keeps its key
  EXPECT_EQ(FindCmdForSdlKey(SDLK_R, SDL_KMOD_CTRL), 0);
}

// What the launcher writes is what the host then reads, whatever shape the
// player's file has: repeated sections or key lines, a byte order mark.
TEST_F(Backend, TheHostReadsOnlyTheNewHotkey) {
  struct Case {
    const char *name, *file;
  } cases[] = {
      {"repeated section", "[KeyMap]\nDisplayPerf = F\n[Sound]\nEnableAudio = 0\n[KeyMap]\nDisplayPerf = F\n"},
      {"repeated key line", "[KeyMap]\nDisplayPerf = F\nDisplayPerf = H\n"},
      {"byte order mark", "\xEF\xBB\xBF[KeyMap]\nDisplayPerf = F\n[Sound]\nVolume = 5\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put_text("config.ini", c.file);
    auto m = model();
    // The round before stored G, so F here also shows that a load picks up a config.ini that was
    // rewritten from outside.
    EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "F");
    ASSERT_EQ(launcher_binds_set_hotkey(m.get(), 9, SDLK_G, 0), 1);
    ConfigReloadKeyMap(cfg().c_str());
    EXPECT_EQ(FindCmdForSdlKey(SDLK_G, 0), cmd_of("DisplayPerf"));
    // The old key must be gone from the host's map. Changing one of two DisplayPerf lines would
    // leave the other to bind F, or H in the second case.
    EXPECT_EQ(FindCmdForSdlKey(SDLK_F, 0), 0);
    EXPECT_EQ(FindCmdForSdlKey(SDLK_H, 0), 0);
    // No section was added.
    auto sections = [](const std::string &t) {
      int n = 0;
      for (size_t at = t.find("[KeyMap]"); at != std::string::npos; at = t.find("[KeyMap]", at + 1)) n++;
      return n;
    };
    // The expected counts are 2, 1 and 1. In the byte order mark case a count of 2 would mean the
    // header behind the mark was not recognised and a second section was appended.
    EXPECT_EQ(sections(text_of(cfg())), sections(c.file)) << text_of(cfg());
  }
}

// The host splits a hotkey list at commas and cuts it at '#'.
TEST_F(Backend, HotkeysTheHostCannotReadAreRefused) {
  const std::string file = "[KeyMap]\nSave = F5,Shift+F2,Shift+F3\nDisplayPerf = F\n";
  put_text("config.ini", file);
  auto m = model();
  // Written as text, a comma in place of F5 would give ",,Shift+F2,Shift+F3", which moves Shift+F2
  // from the second slot to the third.
  EXPECT_EQ(launcher_binds_set_hotkey(m.get(), 16, SDLK_COMMA, 0), 0);
  EXPECT_EQ(launcher_binds_set_hotkey(m.get(), 9, SDLK_COMMA, SDL_KMOD_CTRL), 0);
  EXPECT_EQ(launcher_binds_set_hotkey(m.get(), 9, SDLK_HASH, 0), 0);
  EXPECT_EQ(text_of(cfg()), file);
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 16), "F5");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "F");
  ConfigReloadKeyMap(cfg().c_str());
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F2, SDL_KMOD_SHIFT), kCmd_Save + 1);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F3, SDL_KMOD_SHIFT), kCmd_Save + 2);
}

// Save and Load show their first chord, the one a capture replaces, the
// same before and after a restart.
TEST_F(Backend, SaveAndLoadLabelsShowTheFirstChordAcrossARestart) {
  // Load has an empty first slot and a bound second one. Its label must say unbound and not slide
  // on to Shift+F6.
  put_text("config.ini", "[KeyMap]\nSave = F5,Shift+F2,Shift+F3\nLoad = ,Shift+F6\n");
  auto m = model();
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 16), "F5");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 17), "(unbound)");
  ASSERT_EQ(launcher_binds_set_hotkey(m.get(), 16, 0, 0), 1);
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 16), "(unbound)");
  // The leading comma holds the emptied first slot, so the two remaining chords keep their own
  // save slots.
  EXPECT_NE(text_of(cfg()).find("Save = ,Shift+F2,Shift+F3\n"), std::string::npos);
  auto again = model();
  EXPECT_STREQ(launcher_binds_hotkey_label(again.get(), 16), "(unbound)");
  ASSERT_EQ(launcher_binds_set_hotkey(again.get(), 17, SDLK_F7, 0), 1);
  auto third = model();
  EXPECT_STREQ(launcher_binds_hotkey_label(third.get(), 17), "F7");
  EXPECT_STREQ(launcher_binds_hotkey_label(third.get(), 16), "(unbound)");
}

// A value is cut at '#' when read: a pad name holding one is refused as a
// new name and stored as it will read back when it comes from the pad.
TEST_F(Backend, PadNamesWithAHashReadBackAsStored) {
  const char *guid = "03000000de2800000112000001000000";
  put_text("config.ini", "[GamepadMap]\n");
  auto m = model();
  launcher_model_set_source(m.get(), 0, 2, 7, "Pad #2 ; left", guid);
  launcher_binds_save_snes_gamepad(m.get(), 1);
  // "Pad #2 ; left" is cut at the hash and loses the trailing space, which is the text a later
  // read would give.
  EXPECT_NE(text_of(cfg()).find("Name = Pad\n"), std::string::npos) << text_of(cfg());
  launcher_binds_rename_snes_gamepad(m.get(), 1, "Arcade");
  // Refused as a whole rather than shortened: the name stays "Arcade", not "Stick".
  launcher_binds_rename_snes_gamepad(m.get(), 1, "Stick #2");
  EXPECT_STREQ(m->pad_name[0], "Arcade");
  EXPECT_EQ(text_of(cfg()).find('#'), std::string::npos) << text_of(cfg());
  auto again = model();
  launcher_model_set_source(again.get(), 0, 2, 7, "Polled", guid);
  // No pads are passed in, so the name can come from the saved profile alone, found through the
  // GUID.
  launcher_binds_hydrate_snes_pad_names(again.get(), nullptr, 0);
  EXPECT_STREQ(again->pad_name[0], "Arcade");
}

TEST_F(Backend, PadHotkeysUseTheGamepadMap) {
  setenv("ZUZ_PAD_HOTKEYS", "1", 1);
  put_text("config.ini", "[GamepadMap]\nTurbo = L2+DpadUp, L1\n");
  auto m = model();
  EXPECT_TRUE(launcher_binds_pad_hotkeys());
  EXPECT_EQ(launcher_binds_pad_hotkey_mask(), 1033110u);
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 4), "L2 + Up");  // the first chord only
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 17), "L2 + L1");
  launcher_binds_set_pad_hotkey(m.get(), 9, "L2+Rb");
  // A null chord empties the whole value, the second chord L1 included. The label then is an empty
  // string, unlike the "(unbound)" of keyboard hotkeys.
  launcher_binds_set_pad_hotkey(m.get(), 4, nullptr);
  EXPECT_EQ(text_of(cfg()), "[GamepadMap]\nTurbo = \nDisplayPerf = L2+Rb\n");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "L2 + R1");
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 4), "");
  EXPECT_STREQ(launcher_binds_pad_button_name(16), "R2");
  EXPECT_EQ(launcher_binds_pad_button_name(17), nullptr);
  unsetenv("ZUZ_PAD_HOTKEYS");
  // The same model is still in use, so the variable is looked up at the call and not remembered
  // from the load.
  EXPECT_FALSE(launcher_binds_pad_hotkeys());
}

TEST_F(Backend, ProfilesSavedRenamedAppliedAndDeletedWhileTheHostSkipsThem) {
  put_text("config.ini", "[Graphics]\nWindowScale = 3\n[GamepadMap]\nControls = DpadUp, DpadDown\n");
  auto m = model();
  // The name carries line breaks around a section header. The breaks are dropped when it is
  // stored, which joins the rest into one Name value.
  launcher_model_set_source(m.get(), 0, 2, 7, "Pad\n[KeyMap]\nReset = Q", "03000000de2800000112000001000000");
  // Above the range on purpose: 140 is stored as 100.
  m->settings.deadzone[0] = 140;
  launcher_binds_save_snes_gamepad(m.get(), 1);
  std::string t = text_of(cfg());
  EXPECT_NE(t.find("\n\n[Controller.03000000de2800000112000001000000]\n"
                   "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                   "Deadzone = 100\nName = Pad[KeyMap]Reset = Q\n"),
            std::string::npos)
      << t;
  // The hostile name stayed one line: the host's key map has no Reset on Q.
  ParseConfigFile(cfg().c_str());
  EXPECT_EQ(FindCmdForSdlKey(SDLK_Q, 0), 0);
  EXPECT_EQ(g_config.window_scale, 3);
  launcher_binds_rename_snes_gamepad(m.get(), 1, "Arcade\r\nStick");
  EXPECT_STREQ(m->pad_name[0], "ArcadeStick");
  EXPECT_NE(text_of(cfg()).find("Name = ArcadeStick\nNameCustom = 1\n"), std::string::npos);
  EXPECT_TRUE(launcher_binds_snes_profile_exists(m.get(), 1));
  // Apply to player 2 (same GUID): Controls, deadzone and name come over.
  launcher_ini_kv_write(cfg().c_str(), "Controller.03000000de2800000112000001000000", "Controls", "A, B");
  launcher_model_set_source(m.get(), 1, 2, 8, "Other", "03000000de2800000112000001000000");
  launcher_binds_apply_snes_pad_profile(m.get(), 2);
  EXPECT_NE(text_of(cfg()).find("ControlsP2 = A, B\n"), std::string::npos);
  EXPECT_EQ(m->settings.deadzone[1], 100);
  EXPECT_STREQ(m->pad_name[1], "ArcadeStick");
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 1, 0), "A");
  launcher_binds_delete_snes_gamepad(m.get(), 1);
  // Deleting empties the values but leaves the section and its keys in the file, so whether a
  // profile exists depends on the values and not on the header.
  EXPECT_NE(text_of(cfg()).find("Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos);
  EXPECT_FALSE(launcher_binds_snes_profile_exists(m.get(), 1));
  launcher_binds_apply_snes_pad_profile(m.get(), 2);
  EXPECT_EQ(m->settings.deadzone[1], 10);  // no value: the default
}

TEST_F(Backend, AGuidThatIsNotHexNamesNoSection) {
  put_text("config.ini", "[General]\nWindowScale = 3\n");
  auto m = model();
  // The GUID becomes part of a section name, and this one would close the header early and start
  // another. Both calls below must leave the file as it was.
  launcher_model_set_source(m.get(), 0, 2, 7, "Pad", "00ab]\n[KeyMap");
  launcher_binds_save_snes_gamepad(m.get(), 1);
  launcher_binds_rename_snes_gamepad(m.get(), 1, "x");
  EXPECT_EQ(text_of(cfg()), "[General]\nWindowScale = 3\n");
}

TEST_F(Backend, UnreadableConfigIsNeverReplaced) {
  // A folder in place of the file cannot be read as one by any user, so unlike permission bits
  // this also works when the tests run as root.
  ASSERT_EQ(mkdir(cfg().c_str(), 0755), 0);
  auto m = model();
  launcher_binds_set_hotkey(m.get(), 9, SDLK_G, 0);
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, 3, 0);
  struct stat st;
  ASSERT_EQ(stat(cfg().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_STREQ(launcher_binds_hotkey_label(m.get(), 9), "F");  // nothing stored, nothing shown
}

TEST_F(Backend, FullDiskKeepsTheOldFiles) {
  std::string mnt = work + "/small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // Mounting needs privileges that an ordinary test run lacks, hence a skip and not a failure.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string old = "[KeyMap]\nReset = Ctrl+R\n";
  std::string path = mnt + "/config.ini";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs(old.c_str(), f);
  fclose(f);
  std::string filler = mnt + "/fill";
  f = fopen(filler.c_str(), "wb");
  std::string block(1024, 'x');
  // The flush matters: fwrite into the stdio buffer reports success even when the disk has no room
  // left, so without it the loop would notice the full disk late.
  while (f && fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
  }
  if (f) fclose(f);
  // The 8000-byte value does not fit in the space left. The write must report failure and the old
  // text must still be complete, so it cannot have been truncated first.
  EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", std::string(8000, 'y').c_str()), 0);
  EXPECT_EQ(text_of(path), old);
  umount(mnt.c_str());
}

TEST_F(Backend, HydrationAssignsTheFirstFreePadAndNamesFromProfiles) {
  put_text("config.ini", "[Controller.bbbb]\nName = Stick B\n");
  auto m = model();
  m->settings.player_source[0] = 2;
  m->settings.player_source[1] = 2;
  // An empty GUID with source 2 means "a pad, but none chosen yet", the state in which hydration
  // assigns one.
  m->settings.pad_guid[0][0] = m->settings.pad_guid[1][0] = 0;
  LauncherGamepadState pads[3] = {};
  pads[0].joystick_id = 4, snprintf(pads[0].guid, 40, "%s", "");  // no GUID: never taken
  pads[1].joystick_id = 5, snprintf(pads[1].guid, 40, "aaaa"), snprintf(pads[1].name, 64, "Pad A");
  // Player 1 takes "aaaa", the first pad that has a GUID, so player 2 gets this one.
  pads[2].joystick_id = 6, snprintf(pads[2].guid, 40, "bbbb"), snprintf(pads[2].name, 64, "Pad B");
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 3);
  EXPECT_STREQ(m->settings.pad_guid[0], "aaaa");
  EXPECT_STREQ(m->settings.pad_guid[1], "bbbb");
  EXPECT_STREQ(m->pad_name[0], "Pad A");
  EXPECT_STREQ(m->pad_name[1], "Stick B");  // the profile's name wins
  EXPECT_EQ(m->pad_joystick_id[0], 5);
  // Steady state: no more file reads per frame.
  unsigned reads = launcher_binds_config_reads();
  for (int i = 0; i < 100; i++) launcher_binds_hydrate_snes_pad_names(m.get(), pads, 3);
  EXPECT_EQ(launcher_binds_config_reads(), reads);
  // The writer refreshes what the look-ups see.
  launcher_ini_kv_write(cfg().c_str(), "Controller.aaaa", "Name", "Renamed");
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 3);
  EXPECT_STREQ(m->pad_name[0], "Renamed");
  // The new name was seen without another read: the write itself updated the cached text.
  EXPECT_EQ(launcher_binds_config_reads(), reads);
}

TEST_F(Backend, DormantConsolesUseTheirOwnStores) {
  {
    auto m = model("NINTENDO ENTERTAINMENT SYSTEM", "nes.ini");
    EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 6), "Return");
    EXPECT_STREQ(launcher_binds_camera_label(m.get(), 11), "Keypad 0");
    EXPECT_EQ(m->zapper_mouse, 1);
    launcher_binds_set_button(m.get(), 2, 0, SDL_SCANCODE_I);
    launcher_binds_set_camera(m.get(), 0, SDL_SCANCODE_T);
    launcher_binds_set_zapper(0, 1);
    std::string t = text_of(work + "/nes.ini");
    // Setting one button writes the whole section, defaults included. The escaped backslash is a
    // single character in the file.
    EXPECT_NE(t.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = I\n"), std::string::npos) << t;
    EXPECT_NE(t.find("look_up = T\n"), std::string::npos);
    EXPECT_NE(t.find("mouse = false\n"), std::string::npos);
    EXPECT_STREQ(launcher_binds_camera_label(m.get(), 0), "T");
    EXPECT_FALSE(exists(work + "/keybinds.ini"));
  }
  {
    auto m = model("SEGA GENESIS", nullptr);
    // Direction -1 on axis 2 becomes the trailing minus sign in both the file and the label.
    launcher_binds_set_pad_button(m.get(), 1, 4, 2, 2, -1);
    EXPECT_NE(text_of(work + "/settings.ini").find("pad.A = axis:2:-\n"), std::string::npos);
    EXPECT_STREQ(launcher_binds_pad_label(m.get(), 0, 4), "rightx-");
  }
  {
    auto m = model("GAME BOY", nullptr);
    launcher_binds_set_button_slot(m.get(), 1, 0, 1, SDL_SCANCODE_Q);
    launcher_binds_set_button(m.get(), 2, 0, SDL_SCANCODE_P);  // player 2: nothing
    EXPECT_STREQ(launcher_binds_alt_label(m.get(), 0, 0), "Q");
    std::string t = text_of(work + "/runtime_prefs.ini");
    // The stored number is the SDL scancode: Q is 20 and P is 19. The .1 is the alternate slot.
    // The missing key:19 below shows that player 2's call wrote nothing.
    EXPECT_NE(t.find("keyboard.up.1=key:20\n"), std::string::npos);
    EXPECT_EQ(t.find("key:19"), std::string::npos);
  }
  EXPECT_FALSE(exists(cfg()));
}

TEST_F(Backend, PlayStationBranchKeepsKeysAndPadsInItsStores) {
  auto m = model("PLAYSTATION", "psx_keys.ini");
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 4), "X");  // Cross
  launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_Q);
  launcher_binds_set_button_slot(m.get(), 2, 7, 1, SDL_SCANCODE_P);  // Triangle, alternate
  std::string kb = text_of(work + "/psx_keys.ini");
  EXPECT_NE(kb.find("[player1]\n"), std::string::npos);
  EXPECT_NE(kb.find("cross     = Q\n"), std::string::npos) << kb;
  // The alternate is added behind the default A, which keeps the first place.
  EXPECT_NE(kb.find("triangle  = A, P\n"), std::string::npos) << kb;
  EXPECT_STREQ(launcher_binds_alt_label(m.get(), 1, 7), "P");
  // Pads: player 2 takes the first polled pad no one holds.
  m->settings.player_source[0] = 2;
  snprintf(m->settings.pad_guid[0], 40, "00aa");
  m->settings.player_source[1] = 2;
  m->settings.pad_guid[1][0] = 0;
  LauncherGamepadState pads[2] = {};
  snprintf(pads[0].guid, 40, "00aa"), snprintf(pads[0].name, 64, "First"), pads[0].joystick_id = 3;
  snprintf(pads[1].guid, 40, "00bb"), snprintf(pads[1].name, 64, "Second"), pads[1].joystick_id = 4;
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 2);
  EXPECT_STREQ(m->settings.pad_guid[1], "00bb");
  EXPECT_STREQ(m->pad_name[1], "Second");
  launcher_binds_set_pad_button(m.get(), 2, 4, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
  std::string ini = text_of(work + "/input.ini");
  // Pad mappings are filed under the pad's GUID rather than the player number, so deleting the pad
  // further down removes this section.
  EXPECT_NE(ini.find("[mapping.00bb]\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("cross     = b\n"), std::string::npos) << ini;
  EXPECT_STREQ(launcher_binds_pad_label(m.get(), 1, 4), "b");
  launcher_binds_rename_psx_gamepad(m.get(), 2, "Mine");
  EXPECT_TRUE(launcher_binds_psx_name_is_custom(m.get(), "00bb"));
  launcher_binds_prepare_psx_launch(m.get(), pads, 2);
  EXPECT_STREQ(m->pad_name[1], "Mine");  // a chosen name wins over the polled one
  EXPECT_GE(launcher_binds_psx_known_count(m.get()), 2);
  launcher_binds_delete_psx_gamepad(m.get(), 2);
  // Deleting the pad also takes it away from the player, whose source goes from 2 back to 1.
  EXPECT_EQ(m->settings.player_source[1], 1);
  EXPECT_EQ(text_of(work + "/input.ini").find("[mapping.00bb]"), std::string::npos);
  EXPECT_FALSE(exists(cfg()));
}

TEST_F(Backend, N64BranchWritesInputCfg) {
  auto m = model("NINTENDO 64", "n64.cfg");
  launcher_binds_set_button(m.get(), 1, 0, SDL_SCANCODE_J);
  // Selects the pad before the pad bindings are made; its GUID names the mapping section expected
  // in input.ini at the end.
  launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "00cc");
  launcher_binds_set_field(m.get(), 1, 1, 1, 2, 3);
  launcher_binds_set_pad_button(m.get(), 1, 2, 2, 5, 1);
  std::string t = text_of(work + "/n64.cfg");
  // 13 is the SDL scancode of J. The number after the button name is the slot: 0 for the first
  // binding, 1 for the alternate set through set_field.
  EXPECT_NE(t.find("kb.A.0=key:13\n"), std::string::npos) << t;
  EXPECT_NE(t.find("pad.B.1=button:3\n"), std::string::npos) << t;
  EXPECT_NE(t.find("pad.Z.0=axis+:5\n"), std::string::npos) << t;
  EXPECT_NE(text_of(work + "/input.ini").find("[mapping.00cc]"), std::string::npos);
  EXPECT_STREQ(launcher_binds_key_label(m.get(), 0, 0), "J");
}
