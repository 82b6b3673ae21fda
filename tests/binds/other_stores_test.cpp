// The binding stores of the other consoles on scratch files: templates,
// round trips, which lines are kept, and the edge cases of each format.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "binds/gb_binds.h"
#include "binds/genesis_binds.h"
#include "binds/nes_binds.h"
#include "tests/launcher/launcher_scratch.h"

class NesStore : public LauncherScratch {
 protected:
  // Builds a new string on each call, so the pointer from path().c_str() is valid only until the
  // end of the statement that uses it.
  std::string path() { return work + "/keybinds.ini"; }
};

// Buttons are numbered apart from their order in the file: index 6 is start and 7 is select,
// although select is written first. The backslash serves as player 1's select and player 2's
// start, so 49, its scancode, is expected for both.
TEST_F(NesStore, MissingFileGetsTheTemplateWithDefaultsByName) {
  nlv_nes_binds_init(path().c_str());
  std::string t = text_of(path());
  // rfind with position 0 succeeds only when the file begins with this text.
  ASSERT_EQ(t.rfind("# NES Controller Keybinds\n", 0), 0u) << t;
  EXPECT_NE(t.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
                   "right = Right\n\n[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("mouse = true\n# Show a crosshair at the aim point (and hide the OS cursor).\ncrosshair = true\n"),
            std::string::npos);
  EXPECT_NE(t.find("[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
                   "look_up = Keypad 8\n"),
            std::string::npos);
  EXPECT_NE(t.find("# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"), std::string::npos);
  EXPECT_NE(t.find("[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                   "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"),
            std::string::npos);
  // Read again: the backslash key comes back for both buttons.
  nlv_nes_binds_init(path().c_str());
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 7), 49);
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 1, 6), 49);
  // Player index 2 does not exist and reads as 0, the value for unbound.
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 2, 0), 0);
}

// Section names are matched exactly while key names ignore case, so "[Player1]" is skipped and up
// keeps its default 82, but "A = Z" counts and gives 29.
TEST_F(NesStore, ReadsSectionsKeysAndAliases) {
  put_text("keybinds.ini",
           "[Player1]\nup = Q\n[player1]\nA = Z\nselect = None\nstart = esc\nb = nosuchkey\n"
           "[zapper]\nmouse = YES\ncrosshair = on\n[camera]\nzoom_in = P\n");
  nlv_nes_binds_init(path().c_str());
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 0), 82);  // [Player1] is not a player section
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 4), 29);
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 7), 0);
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 6), 41);
  // An unknown key name unbinds the button; it does not fall back to the default.
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 5), 0);
  int mouse = -1, cross = -1;
  nlv_nes_zapper_get(path().c_str(), &mouse, &cross);
  EXPECT_EQ(mouse, 1);
  // "on" is not among the words read as true, so it turns the crosshair off, while "YES" is
  // accepted in capitals.
  EXPECT_EQ(cross, 0);
  EXPECT_EQ(nlv_nes_camera_bind_get(path().c_str(), 6), 19);
  // The camera section gained only the eleven missing keys.
  std::string t = text_of(path());
  EXPECT_NE(t.find("[camera]\nzoom_in = P\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), std::string::npos) << t;
  // The player's own zoom_in line must stay the only one; a default added beside it would name the
  // key twice.
  EXPECT_EQ(t.find("zoom_in = Keypad +"), std::string::npos);
}

// A file without a camera section gets one at the end after a blank line, while the player section
// above it stays as written.
TEST_F(NesStore, FileWithoutCameraGainsTheSection) {
  put_text("keybinds.ini", "[player1]\nup = W\n");
  nlv_nes_binds_init(path().c_str());
  std::string t = text_of(path());
  EXPECT_EQ(t.rfind("[player1]\nup = W\n\n[camera]\nlook_up = Keypad 8\n", 0), 0u) << t;
  EXPECT_NE(t.find("toggle = Keypad 0\n"), std::string::npos);
}

TEST_F(NesStore, SetResetZapperAndCameraWriteTheirSections) {
  put_text("keybinds.ini", "# mine\n[player2]\nup = W\n");
  nlv_nes_binds_init(path().c_str());
  nlv_nes_binds_set(path().c_str(), 1, 0, 12);
  nlv_nes_binds_set(path().c_str(), 0, 4, 513);  // a mouse code is written "None"
  // Any nonzero flag is stored as true: 7 is written as "crosshair = true" and read back as 1.
  nlv_nes_zapper_set(path().c_str(), 0, 7);
  nlv_nes_camera_bind_set(path().c_str(), 11, 0);
  std::string t = text_of(path());
  EXPECT_EQ(t.rfind("# mine\n[player2]\nup = I\n", 0), 0u) << t;
  EXPECT_NE(t.find("[player1]\na = None\n"), std::string::npos) << t;
  EXPECT_NE(t.find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos) << t;
  EXPECT_NE(t.find("toggle = None\n"), std::string::npos);
  // The mouse code stays in memory until the file is loaded again. The file says "None", so after
  // the next init the same button reads 0.
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 4), 513);
  nlv_nes_binds_init(path().c_str());
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 4), 0);
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 1, 0), 12);
  int mouse = -1, cross = -1;
  nlv_nes_zapper_get(path().c_str(), &mouse, &cross);
  EXPECT_EQ(mouse, 0);
  EXPECT_EQ(cross, 1);
  nlv_nes_binds_reset(path().c_str(), 1);
  nlv_nes_camera_bind_reset(path().c_str());
  nlv_nes_binds_init(path().c_str());
  // Reset brings back the defaults: 26 is W for player 2's up, and 98 is Keypad 0 for the camera
  // toggle.
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 1, 0), 26);
  EXPECT_EQ(nlv_nes_camera_bind_get(path().c_str(), 11), 98);
  // Out of range: nothing.
  std::string before = text_of(path());
  // Valid indices are players 0 to 1, buttons 0 to 7 and camera keys 0 to 11. Each of these calls
  // is one past an end and must not rewrite the file.
  nlv_nes_binds_set(path().c_str(), 2, 0, 5);
  nlv_nes_binds_set(path().c_str(), 0, 8, 5);
  nlv_nes_camera_bind_set(path().c_str(), 12, 5);
  EXPECT_EQ(text_of(path()), before);
}

TEST_F(NesStore, UnreadableFileIsNeitherReadNorReplaced) {
  ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
  nlv_nes_binds_init(path().c_str());
  // Even a setter, which would normally write, must leave the folder in place. The defaults stay
  // in effect, so up still reads 82.
  nlv_nes_zapper_set(path().c_str(), 0, 0);
  struct stat st;
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 0, 0), 82);
}

// The first line counts, within repeated sections as well as within one. If the reader took the
// last line instead, the 26 written to the first "right" would be lost at the next init, because P
// further down would win.
TEST_F(NesStore, AKeyNamedTwiceCountsAtTheLineTheWriterEdits) {
  put_text("keybinds.ini", "[player2]\nright = L\n[player2]\nright = P\n[zapper]\nmouse = false\nmouse = true\n");
  nlv_nes_binds_init(path().c_str());
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 1, 3), 15);
  nlv_nes_binds_set(path().c_str(), 1, 3, 26);
  nlv_nes_binds_init(path().c_str());
  EXPECT_EQ(nlv_nes_binds_get(path().c_str(), 1, 3), 26);
  int mouse = -1;
  // A caller that wants one of the two flags may pass nullptr for the other.
  nlv_nes_zapper_get(path().c_str(), &mouse, nullptr);
  EXPECT_EQ(mouse, 0);
}

class GenesisStore : public LauncherScratch {
 protected:
  std::string path() { return work + "/settings.ini"; }
};

// The complete section for player 2, in button order: twelve key lines with scancode numbers, then
// twelve pad lines. The place in this order is the index that the get and set calls take, so index
// 4 is A and 11 is Mode.
static const char *const kGenP2Block =
    "[input.p2]\nkey.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\n"
    "key.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 4\n"
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
    "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
    "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";

TEST_F(GenesisStore, NewSectionAppendedWholeAndOtherLinesKept) {
  put_text("settings.ini", "[video]\r\nscale = 3\r\n");
  nlv_genesis_binds_init(path().c_str());
  EXPECT_EQ(text_of(path()), "[video]\r\nscale = 3\r\n");  // opening writes nothing
  // The first change writes the section whole, defaults included. It also turns the file's CRLF
  // line ends into LF, which merely opening the file did not do.
  nlv_genesis_binds_set_key(path().c_str(), 1, 11, 4);
  EXPECT_EQ(text_of(path()), std::string("[video]\nscale = 3\n\n") + kGenP2Block);
}

TEST_F(GenesisStore, MissingKeysInsertedAfterTheLastInButtonOrder) {
  put_text("settings.ini", "[input.p1]\nkey.Up = 82\n\n[other]\nq = 1\n");
  nlv_genesis_binds_init(path().c_str());
  // Kind 2 is an axis, and only the sign of the direction is kept: -5 is stored as "axis:2:-".
  nlv_genesis_binds_set_pad(path().c_str(), 0, 4, 2, 2, -5);
  std::string t = text_of(path());
  // The missing lines go in after the last line of the section, before the blank line and [other],
  // so the following section keeps its place.
  EXPECT_EQ(t.rfind("[input.p1]\nkey.Up = 82\nkey.Down = 81\nkey.Left = 80\n", 0), 0u) << t;
  EXPECT_NE(t.find("key.Mode = 42\npad.Up = button:11\n"), std::string::npos) << t;
  EXPECT_NE(t.find("pad.A = axis:2:-\n"), std::string::npos);
  EXPECT_NE(t.find("pad.Mode = button:4\n\n[other]\nq = 1\n"), std::string::npos) << t;
}

// Reader and writer must agree on the first of two equal lines. Were the last one read, key.Up = 6
// would hide the 9 just written.
TEST_F(GenesisStore, AKeyNamedTwiceCountsAtItsFirstLine) {
  put_text("settings.ini", "[input.p1]\nkey.Up = 5\nkey.Up = 6\n");
  nlv_genesis_binds_init(path().c_str());
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 0, 0), 5);
  nlv_genesis_binds_set_key(path().c_str(), 0, 0, 9);
  nlv_genesis_binds_init(path().c_str());
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 0, 0), 9);
}

TEST_F(GenesisStore, PadValuesAndCaseRules) {
  put_text("settings.ini",
           "[input.p1]\npad.A = axis:2:-\npad.B = axis:2\npad.C = none\npad.X = stick\nKey.Up = 4\n"
           "[Input.p2]\nkey.Up = 9\n");
  nlv_genesis_binds_init(path().c_str());
  int k, c, d;
  nlv_genesis_binds_get_pad(path().c_str(), 0, 4, &k, &c, &d);
  // Packs kind, index and direction into one number to compare all three at once: axis 2 negative
  // gives 200 + 20 - 1 = 219. "axis:2" without a sign counts as positive and gives 221.
  EXPECT_EQ(k * 100 + c * 10 + d, 2 * 100 + 2 * 10 - 1);
  nlv_genesis_binds_get_pad(path().c_str(), 0, 5, &k, &c, &d);
  EXPECT_EQ(k * 100 + c * 10 + d, 2 * 100 + 2 * 10 + 1);
  nlv_genesis_binds_get_pad(path().c_str(), 0, 6, &k, &c, &d);
  EXPECT_EQ(k, 0);
  nlv_genesis_binds_get_pad(path().c_str(), 0, 8, &k, &c, &d);
  // An unknown word such as "stick" is read like "none", as kind 0.
  EXPECT_EQ(k, 0);
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 0, 0), 82);  // "Key.Up" is not a key line
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 1, 0), 12);  // "[Input.p2]" is not a section
  nlv_genesis_binds_set_key(path().c_str(), 1, 0, 77);
  std::string t = text_of(path());
  // The differently cased section is kept as foreign text and a new [input.p2] is added after it.
  EXPECT_NE(t.find("[Input.p2]\nkey.Up = 9\n\n[input.p2]\nkey.Up = 77\n"), std::string::npos) << t;
  nlv_genesis_binds_set_key(path().c_str(), 0, 1, 5);
  t = text_of(path());
  // Writing brings the known lines into their full form: "axis:2" gains its plus sign and "stick"
  // becomes "none". "Key.Up = 4" is kept as it stands, and since it does not count, key.Up is
  // added with its default 82.
  EXPECT_NE(t.find("pad.A = axis:2:-\npad.B = axis:2:+\npad.C = none\npad.X = none\nKey.Up = 4\nkey.Up = 82\n"),
            std::string::npos)
      << t;
  nlv_genesis_binds_reset(path().c_str(), 0);
  nlv_genesis_binds_init(path().c_str());
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 0, 1), 81);
  // Player index 2 is out of range and reads as 0.
  EXPECT_EQ(nlv_genesis_binds_get_key(path().c_str(), 2, 0), 0);
  char label[32];
  genesis_pad_label(2, 0, -1, label);
  EXPECT_STREQ(label, "leftx-");
  genesis_pad_label(0, 0, 0, label);
  EXPECT_STREQ(label, "(unbound)");
}

class GbStore : public LauncherScratch {
 protected:
  std::string path() { return work + "/runtime_prefs.ini"; }
};

TEST_F(GbStore, DuplicatesKeepTheChangedThenPrimaryThenLowerSlot) {
  // Traces the three rules. Q is the default of neither a nor b, so both lines are changes in
  // primary slots and the lower action, a, keeps the key. Z is the default of a, so b counts as
  // the changed one and wins. In the last case both are changes again, and b's primary slot beats
  // a's alternate.
  struct {
    const char *file;
    int keep_action, keep_slot, drop_action, drop_slot;
  } cases[] = {
      {"keyboard.a.0=key:20\nkeyboard.b.0=key:20\n", 4, 0, 5, 0},  // Q on a and b: a wins
      {"keyboard.a.0=key:29\nkeyboard.b.0=key:29\n", 5, 0, 4, 0},  // Z (a's default): b wins
      {"keyboard.a.1=key:20\nkeyboard.b.0=key:20\n", 5, 0, 4, 1},  // primary beats alternate
  };
  for (const auto &c : cases) {
    put_text("runtime_prefs.ini", c.file);
    nlv_gb_binds_init(path().c_str());
    // The file for the second case uses Z (29), the others Q (20). That case is the only one where
    // b keeps the key and a's slot 0 loses it.
    int code = c.keep_action == 5 && c.drop_action == 4 && c.drop_slot == 0 ? 29 : 20;
    EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), c.keep_action, c.keep_slot), code) << c.file;
    EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), c.drop_action, c.drop_slot), 0) << c.file;
    EXPECT_EQ(text_of(path()), c.file);  // opening writes nothing
  }
}

// As in the other stores, the first line is both the one read and the one edited, so 44 survives a
// reload even with the second line below it.
TEST_F(GbStore, ASlotNamedTwiceCountsAtItsFirstLine) {
  put_text("runtime_prefs.ini", "keyboard.up.0=key:20\nkeyboard.up.0=key:21\n");
  nlv_gb_binds_init(path().c_str());
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 0, 0), 20);
  nlv_gb_binds_set_slot(path().c_str(), 0, 0, 44);
  nlv_gb_binds_init(path().c_str());
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 0, 0), 44);
}

// Eight actions with two slots each make sixteen lines. Setting up.0 to the 82 it already has is
// enough to write them all, and an empty slot such as start.1 is written as "none".
TEST_F(GbStore, EmptyFileGetsSixteenLinesInOrder) {
  put_text("runtime_prefs.ini", "");
  nlv_gb_binds_init(path().c_str());
  nlv_gb_binds_set_slot(path().c_str(), 0, 0, 82);
  EXPECT_EQ(text_of(path()),
            "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
            "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
            "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
            "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n");
}

TEST_F(GbStore, BindingMovesAKeyAndKeepsOtherPreferences) {
  put_text("runtime_prefs.ini", "volume=3\r\n keyboard.b.0 = key:27\n# keyboard.a.0=key:1\nfoo=bar");
  nlv_gb_binds_init(path().c_str());
  nlv_gb_binds_set_slot(path().c_str(), 0, 1, 27);  // X moves from b.0 to up.1
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 5, 0), 0);
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 0, 1), 27);
  // The edited line loses its odd spacing, CRLF becomes LF and the unterminated last line gains
  // its line end. The commented keyboard.a.0 does not count as a setting and stays as it is.
  // Missing slots follow after foo=bar, beginning with up.0.
  std::string t = text_of(path());
  EXPECT_EQ(t.rfind("volume=3\nkeyboard.b.0=none\n# keyboard.a.0=key:1\nfoo=bar\nkeyboard.up.0=key:82\n"
                    "keyboard.up.1=key:27\n",
                    0),
            0u)
      << t;
  // 0 means unbound and may stand in many slots at once, so the rule that a key moves away from
  // its old slot does not apply to it.
  nlv_gb_binds_set_slot(path().c_str(), 4, 0, 0);  // unbinding clears nothing else
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 0, 1), 27);
  std::string before = text_of(path());
  // Actions run from 0 to 7 and slots from 0 to 1; the first two calls are one past those ends.
  nlv_gb_binds_set_slot(path().c_str(), 8, 0, 5);
  nlv_gb_binds_set_slot(path().c_str(), 0, 2, 5);
  nlv_gb_binds_set_slot(path().c_str(), 0, 0, 513);  // mouse codes are not kept
  EXPECT_EQ(text_of(path()), before);
  nlv_gb_binds_reset(path().c_str());
  nlv_gb_binds_init(path().c_str());
  // After the reset X is back on b.0, from where the earlier binding had moved it.
  EXPECT_EQ(nlv_gb_binds_get_slot(path().c_str(), 5, 0), 27);
  EXPECT_EQ(nlv_gb_binds_get(path().c_str(), 9), 0);
}
