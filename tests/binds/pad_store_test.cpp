// The pad-mapping store ("input.ini") on scratch files: the new file, the
// device slots and their limit, healing of two directions on one input,
// the rewrite of an old PlayStation file, names and hostile input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "binds/pad_binds.h"
#include "binds/psx_binds.h"
#include "tests/launcher/launcher_scratch.h"

// Drives the pad and keyboard binding stores through their C functions and judges them by two
// witnesses: what the getters answer, and the exact text left in the file. A test writes an input
// file or starts without one, calls the init function, then asks for labels, sources or text.
// Several tests call init a second time on the saved file, which shows that a value survives the
// round trip and does not live in memory alone. The last tests do the same for the keyboard
// stores.
class PadStore : public LauncherScratch {
 protected:
  std::string path() { return work + "/input.ini"; }
};

TEST_F(PadStore, NewFileHoldsTheHeaderAndTheCurrentMapping) {
  ASSERT_TRUE(nlv_snes_pad_binds_init(path().c_str()));
  std::string t = text_of(path());
  // With a start position of 0, rfind can match at offset 0 alone, so this is a test for a prefix.
  EXPECT_EQ(t.rfind(kSnesPadSpec.header, 0), 0u) << t;
  // The padding is part of the format under test: in this file names are filled to twelve columns
  // before the equals sign, while the PlayStation files below use ten.
  EXPECT_NE(t.find("[mapping]\nup          = dpup\ndown        = dpdown\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("\n[gamepads]\n"), std::string::npos);
  char label[48];
  // No section exists for device 00aa, so the answer has to come from the common [mapping]
  // section.
  nlv_snes_pad_binds_label(path().c_str(), "00aa", 6, label, sizeof label);
  EXPECT_STREQ(label, "b");
}

// The limit refuses a new device and must leave the sixteen saved ones as they were, in the file
// as well as in the answers.
TEST_F(PadStore, DevicesAreRememberedUpToSixteen) {
  nlv_psx_pad_binds_init(path().c_str());
  for (int i = 0; i < 16; i++) {
    char guid[40];
    // Gives 32 hexadecimal digits with leading zeros, so the GUIDs end in 1 to 10 (hexadecimal)
    // and begin with 0. The section count below relies on that first digit.
    snprintf(guid, sizeof guid, "%032x", i + 1);
    ASSERT_TRUE(nlv_psx_pad_binds_remember(path().c_str(), guid, "Pad", 20)) << i;
  }
  EXPECT_FALSE(nlv_psx_pad_binds_remember(path().c_str(), "ffff", "Seventeenth", 20));
  std::string t = text_of(path());
  size_t sections = 0;
  // Counts sections by the leading 0 of their GUIDs. A section for "ffff" would not match, which
  // is why the name "Seventeenth" is looked for separately.
  for (size_t p = t.find("\n[mapping.0"); p != std::string::npos; p = t.find("\n[mapping.0", p + 1)) sections++;
  EXPECT_EQ(sections, 16u);
  EXPECT_EQ(t.find("Seventeenth"), std::string::npos);
  nlv_psx_pad_binds_init(path().c_str());
  EXPECT_EQ(nlv_psx_pad_binds_known_count(path().c_str()), 16);
  EXPECT_EQ(nlv_psx_pad_binds_deadzone(path().c_str(), "00000000000000000000000000000003"), 20);
}

// In [mapping] both up and down sit on dpdown, and up goes back to its default, dpup. In the
// device section left takes the input that right has by default, so left returns to dpleft
// although it also named a second input.
TEST_F(PadStore, TwoDirectionsOnOneInputHealAndRewrite) {
  put_text("input.ini", "[mapping]\nup = dpdown\ndown = dpdown\n[mapping.00ab]\nleft = DPRIGHT, a\n");
  nlv_snes_pad_binds_init(path().c_str());
  char label[48];
  // "zz" has no section, so this reads the healed common mapping.
  nlv_snes_pad_binds_label(path().c_str(), "zz", 0, label, sizeof label);
  EXPECT_STREQ(label, "dpup");
  // The file spells the section 00ab and the query 00AB: GUIDs are matched without regard to case.
  nlv_snes_pad_binds_label(path().c_str(), "00AB", 2, label, sizeof label);
  EXPECT_STREQ(label, "dpleft");
  std::string t = text_of(path());
  EXPECT_NE(t.find("[mapping]\nup          = dpup\n"), std::string::npos) << t;
  // The section had neither of these keys; the rewrite fills in the dead zone of 10 and the mark
  // that the name was not chosen by the user.
  EXPECT_NE(t.find("[mapping.00ab]\ndeadzone    = 10\nname_custom = 0\n"), std::string::npos) << t;
}

// An upgrade must keep what the user wrote: the comment, the foreign section, their order and the
// cross binding stay, and the missing stick actions are added with defaults.
TEST_F(PadStore, OldPlayStationFileGainsTheStickActions) {
  put_text("input.ini", "; mine\n[controller]\nenabled = true\n[mapping]\ncross = b\n");
  nlv_psx_pad_binds_init(path().c_str());
  std::string t = text_of(path());
  EXPECT_EQ(t.rfind("; mine\n[controller]\nenabled = true\n[mapping]\n", 0), 0u) << t;
  EXPECT_NE(t.find("cross     = b\n"), std::string::npos);
  EXPECT_NE(t.find("ls_up     = lefty-\n"), std::string::npos) << t;
  std::string once = t;
  nlv_psx_pad_binds_init(path().c_str());  // now current: not rewritten
  EXPECT_EQ(text_of(path()), once);
}

TEST_F(PadStore, NamesProfilesAndDeletion) {
  nlv_n64_pad_binds_init(path().c_str());
  const char *g = "03000000aabb";
  // After the button index come kind 2, axis 4 and direction 1, which read back as "lefttrigger+".
  // The device has not been remembered before this call.
  ASSERT_TRUE(nlv_n64_pad_binds_set(path().c_str(), g, 2, 2, 4, 1));
  char src[48];
  nlv_n64_pad_binds_source(path().c_str(), g, 2, src, sizeof src);
  EXPECT_STREQ(src, "lefttrigger+");
  nlv_n64_pad_binds_remember(path().c_str(), g, "Gamepad", -1);  // the generic name is not kept
  char guid[40], name[64];
  ASSERT_TRUE(nlv_n64_pad_binds_known_at(path().c_str(), 0, guid, sizeof guid, name, sizeof name));
  EXPECT_STREQ(name, "Controller \xe2\x80\xa6" "0000aabb");
  // The line breaks are dropped and the rest is kept, so the name stays on one line and cannot
  // open a section or add a binding when the file is read again.
  nlv_n64_pad_binds_rename(path().c_str(), g, "Mine\n[mapping]\nup = x");
  EXPECT_STREQ(nlv_n64_pad_binds_name(path().c_str(), g), "Mine[mapping]up = x");
  EXPECT_TRUE(nlv_n64_pad_binds_name_is_custom(path().c_str(), g));
  // The name is refused but the dead zone is taken: the 5 expected further down comes from this
  // call.
  nlv_n64_pad_binds_remember(path().c_str(), g, "USB Pad", 5);  // a chosen name stays
  EXPECT_STREQ(nlv_n64_pad_binds_name(path().c_str(), g), "Mine[mapping]up = x");
  nlv_n64_pad_binds_init(path().c_str());
  EXPECT_STREQ(nlv_n64_pad_binds_name(path().c_str(), g), "Mine[mapping]up = x");
  EXPECT_EQ(nlv_n64_pad_binds_deadzone(path().c_str(), g), 5);
  // A GUID that is not hexadecimal names no section.
  EXPECT_FALSE(nlv_n64_pad_binds_remember(path().c_str(), "ab]\n[x", "P", 1));
  EXPECT_TRUE(nlv_n64_pad_binds_delete(path().c_str(), g));
  EXPECT_EQ(nlv_n64_pad_binds_known_count(path().c_str()), 0);
  // A deleted device answers with the default again, 15 in this store.
  EXPECT_EQ(nlv_n64_pad_binds_deadzone(path().c_str(), g), 15);
  EXPECT_EQ(text_of(path()).find("mapping.03000000aabb"), std::string::npos);
}

// A folder in the file's place can be neither read nor replaced by a save, so remembering a device
// must report failure and the folder must still stand.
TEST_F(PadStore, UnreadableFileIsLeftAlone) {
  ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
  nlv_snes_pad_binds_init(path().c_str());
  EXPECT_FALSE(nlv_snes_pad_binds_remember(path().c_str(), "00aa", "Pad", 5));
  struct stat st;
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(PadStore, SnesHelpers) {
  EXPECT_EQ(nlv_snes_pad_binds_index_from_ui(4), 6);
  EXPECT_EQ(nlv_snes_pad_binds_index_from_ui(11), 4);
  // Index 12 is one past the last accepted position, 11, and gives -1, not a wrapped or clamped
  // index.
  EXPECT_EQ(nlv_snes_pad_binds_index_from_ui(12), -1);
  EXPECT_STREQ(nlv_snes_pad_binds_legacy_token("DpadUp"), "dpup");
  EXPECT_STREQ(nlv_snes_pad_binds_legacy_token("Lb"), "leftshoulder");
  EXPECT_EQ(nlv_snes_pad_binds_legacy_token("Turbo"), nullptr);
  char out[64];
  nlv_pad_binds_sibling_path("/a/b/keybinds.ini", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "/a/b/input.ini");
  // The path has no folder part, so the result is the bare file name.
  nlv_n64_pad_binds_path("input.cfg", out, sizeof out);
  EXPECT_STREQ(out, "input.ini");
}

class PsxKeys : public LauncherScratch {
 protected:
  std::string path() { return work + "/keybinds.ini"; }
};

// Nothing of the old layout is carried over: up was W, yet the getter gives 82, the code the
// rewritten file spells as Up.
TEST_F(PsxKeys, OldLayoutReturnsToTheDefaultsAndIsRewritten) {
  put_text("keybinds.ini", "[player1]\nup = W\nstart = Space\n");
  nlv_psx_binds_init(path().c_str());
  EXPECT_EQ(nlv_psx_binds_get(0, 0, 0), 82);
  std::string t = text_of(path());
  EXPECT_EQ(t.rfind("# Palvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_NE(t.find("[player1]\nup        = Up\n"), std::string::npos) << t;
  EXPECT_NE(t.find("[player5]\n"), std::string::npos);
}

// Arguments are player, button and slot, counted from 0, so [player2] is player 1. Key names and
// mouse aliases share one number space: X is 27 and the left mouse button 513.
TEST_F(PsxKeys, AlternatesAliasesAndMovingAKey) {
  put_text("keybinds.ini", "[player2]\ncross = X, lmb\ncircle = ralt\n[player1]\nup = None\n");
  nlv_psx_binds_init(path().c_str());
  EXPECT_EQ(nlv_psx_binds_get(1, 6, 0), 27);
  EXPECT_EQ(nlv_psx_binds_get(1, 6, 1), 513);
  EXPECT_EQ(nlv_psx_binds_get(1, 5, 0), 230);
  EXPECT_EQ(nlv_psx_binds_get(0, 0, 0), 82);  // every primary 0: the defaults
  nlv_psx_binds_set(1, 4, 0, 27);              // X moves from cross to triangle
  EXPECT_EQ(nlv_psx_binds_get(1, 6, 0), 0);
  std::string t = text_of(path());
  // Clearing the primary does not move the alternate up. The line is written as "None, Mouse1", so
  // the next init still finds 513 in slot 1.
  EXPECT_NE(t.find("triangle  = X\ncircle    = Right Alt\ncross     = None, Mouse1\n"), std::string::npos) << t;
  nlv_psx_binds_init(path().c_str());
  EXPECT_EQ(nlv_psx_binds_get(1, 6, 1), 513);
}

TEST_F(PsxKeys, N64FileRoundTripAndLabels) {
  std::string cfg = put_text("input.cfg", "# mine\nkb.A.0=key:4\nkb.Z.0=none\npad.C_UP.0=axis+:3\nkb.B.1=key:5\n");
  nlv_n64_binds_init(cfg.c_str());
  EXPECT_EQ(nlv_n64_binds_get(0, 0, 0).value, 4);
  EXPECT_EQ(nlv_n64_binds_get(0, 2, 0).kind, 0);
  EXPECT_EQ(nlv_n64_binds_get(0, 2, 1).kind, 0);  // a slot-0 line unbinds slot 1
  // A slot-1 line leaves slot 0 at its default, which is why the saved text below has both
  // kb.B.0=key:29 and kb.B.1=key:5.
  EXPECT_EQ(nlv_n64_binds_get(0, 1, 1).value, 5);
  char l[32];
  nlv_n64_binds_label(nlv_n64_binds_get(1, 10, 0), l);
  EXPECT_STREQ(l, "R-Stick Down");
  nlv_n64_binds_label(N64Bind{2, 9}, l);
  EXPECT_STREQ(l, "LB");
  nlv_n64_binds_label(N64Bind{6, 7}, l);
  EXPECT_STREQ(l, "Axis 7+");
  // Device 1 (pad), button 0, slot 0, then kind 5 and value 3; the file spells this as
  // pad.A.0=joybtn:3.
  nlv_n64_binds_set(1, 0, 0, 5, 3);
  std::string t = text_of(cfg);
  EXPECT_NE(t.find("kb.A.0=key:4\nkb.B.0=key:29\nkb.B.1=key:5\nkb.START.0=key:40\n"), std::string::npos) << t;
  EXPECT_NE(t.find("pad.A.0=joybtn:3\n"), std::string::npos);
  nlv_n64_binds_init(cfg.c_str());
  EXPECT_EQ(nlv_n64_binds_get(1, 0, 0).kind, 5);
}
