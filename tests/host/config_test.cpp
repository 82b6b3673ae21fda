// config.ini: reading (defaults, case, comments, includes, local override,
// key and pad maps) and the in-place rewrite of the managed keys.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "test_util.h"

namespace {

// Base fixture for the config tests. The settings, key map and pad map live in process-wide state
// such as g_config, so a test starts from ConfigResetAll and leaves the same state for whatever
// runs next. The files it writes go into its own TempDir.
struct ConfigTest : ::testing::Test {
  TempDir dir;
  void SetUp() override { ConfigResetAll(); }
  void TearDown() override { ConfigResetAll(); }
  // Parses text as config.ini and returns what was printed on stderr.
  std::string Parse(const std::string &text, const std::string &name = "config.ini") {
    WriteText(dir / name, text);
    // googletest allows one stderr capture at a time and aborts on a second, so a test must not
    // call Parse while it holds a capture of its own. Parse does not reset anything either:
    // settings from an earlier call stay unless the test calls ConfigResetAll in between.
    testing::internal::CaptureStderr();
    ParseConfigFile((dir / name).c_str());
    return testing::internal::GetCapturedStderr();
  }
};

// Looks a key up by its SDL name together with a modifier mask. A result of 0 means that nothing
// is bound to that combination. SDL gives key code 0 for a name it does not know, so a misspelt
// name here looks just like an unbound key.
int Key(const char *name, uint16_t mod = 0) { return FindCmdForSdlKey(SDL_GetKeyFromName(name), mod); }

// Reading a missing file must still install the built-in key and pad maps, not just leave g_config
// at its defaults. The numbers below are the built-in values; the generated config text sets some
// of them differently, for instance window_scale to 3 instead of 0.
TEST_F(ConfigTest, MissingFileKeepsDefaultsAndBuiltInMaps) {
  testing::internal::CaptureStderr();
  ParseConfigFile((dir / "nope.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Unable to read config file"), std::string::npos);
  EXPECT_EQ(g_config.audio_freq, 32040);
  EXPECT_EQ(g_config.enable_audio, 1);
  EXPECT_EQ(g_config.enhanced_mode7, 1);
  EXPECT_EQ(g_config.vsync, 1);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.audio_channels, 2);
  EXPECT_EQ(g_config.audio_samples, 512);
  EXPECT_EQ(g_config.gamepad_deadzone, 3277);
  EXPECT_EQ(g_config.source_p1, 1);
  EXPECT_EQ(g_config.enable_snes9x_oracle, 1);
  EXPECT_EQ(g_config.window_scale, 0);
  EXPECT_EQ(Key("F1"), kCmd_Load);
  EXPECT_EQ(Key("F1", SDL_KMOD_LSHIFT), kCmd_Save);
  EXPECT_EQ(Key("Tab"), 69);
  EXPECT_EQ(Key("x"), 7);  // A
  EXPECT_EQ(g_config.key_map_flags, 1);
  // Pad: south is B (command 8), start+left trigger opens the state menu.
  EXPECT_EQ(FindCmdForGamepadButton(0, 0), 8);
  // The mask has a bit for each held button, the pressed one included: 0x8000 is bit 15, the left
  // trigger, and 0x40 is bit 6, Start itself. Start's own bit must not count as a modifier, which
  // the next check shows by passing 0x40 alone and getting the plain command.
  EXPECT_EQ(FindCmdForGamepadButton(6, 0x8000 | 0x40), kCmd_SaveStateMenu);
  EXPECT_EQ(FindCmdForGamepadButton(6, 0x40), 6);  // Start without the trigger
  // Button numbers repeat from 17 upwards for a second set with its own commands: button 0 gives 8
  // above, and button 17 gives 20.
  EXPECT_EQ(FindCmdForGamepadButton(0 + 17, 0), 13 + 7);
}

// One row of the parse table: a config text, the message it should cause and a check on the
// resulting settings.
struct ParseCase {
  const char *name;
  const char *text;
  const char *stderr_has;  // NULL: nothing printed
  // Runs right after the row's text was parsed and reads g_config directly, so it needs no
  // captures. An ASSERT inside it leaves only this function, not the whole test.
  std::function<void()> check;
};

TEST_F(ConfigTest, ParseTable) {
  // Numbers outside a range and text that is no number take different paths: Volume = 150 is
  // clamped to 100 without a message, while abc or 999999999999 is refused with one and the value
  // stays as it was. A refused line also keeps what an earlier line set, so DisplayAspect = 16:9
  // after DisplayAspect = 2 leaves 2.
  std::vector<ParseCase> cases = {
      {"no section", "Volume = 50\n", "config.ini:1: Expecting [section]",
       [] { EXPECT_EQ(g_config.volume, 100); }},
      {"case-insensitive, clamped high", "[sound]\nVOLUME = 150\n", NULL,
       [] { EXPECT_EQ(g_config.volume, 100); }},
      {"clamped low", "[Sound]\nVolume = -3\n", NULL, [] { EXPECT_EQ(g_config.volume, 0); }},
      {"comment inside value", "[Graphics]\nShader = path#1\n", NULL,
       [] { ASSERT_NE(g_config.shader, nullptr); EXPECT_STREQ(g_config.shader, "path"); }},
      {"empty shader clears", "[Graphics]\nShader = a\nShader =\n", NULL,
       [] { EXPECT_EQ(g_config.shader, nullptr); }},
      {"window size", "[Graphics]\nWindowSize = 1280x720\n", NULL,
       [] { EXPECT_EQ(g_config.window_width, 1280); EXPECT_EQ(g_config.window_height, 720); }},
      {"window size auto", "[Graphics]\nWindowSize = 1280x720\nWindowSize = auto\n", NULL,
       [] { EXPECT_EQ(g_config.window_width, 0); EXPECT_EQ(g_config.window_height, 0); }},
      {"window size one number", "[Graphics]\nWindowSize = 1280\n", "config.ini:2: Can't parse 'WindowSize'",
       [] { EXPECT_EQ(g_config.window_width, 0); }},
      {"aspect words", "[Graphics]\nDisplayAspect = SquarePixels\n", NULL,
       [] { EXPECT_EQ(g_config.display_aspect, 1); }},
      {"aspect bad", "[Graphics]\nDisplayAspect = 2\nDisplayAspect = 16:9\n", "Can't parse 'DisplayAspect'",
       [] { EXPECT_EQ(g_config.display_aspect, 2); }},
      {"output method", "[Graphics]\nOutputMethod = opengl\n", NULL,
       [] { EXPECT_EQ(g_config.output_method, 2); }},
      {"bad boolean keeps value", "[Graphics]\nVSync = maybe\n", "config.ini:2: Can't parse 'VSync'",
       [] { EXPECT_EQ(g_config.vsync, 1); }},
      {"booleans in words", "[General]\nDisableFrameDelay = YES\nFrameSkip = on\n", NULL,
       [] { EXPECT_EQ(g_config.disable_frame_delay, 1); EXPECT_EQ(g_config.frame_skip, 1); }},
      {"unknown key in General", "[General]\nFoo = 1\n", "config.ini:2: Can't parse 'Foo'", [] {}},
      {"unknown key in Video is silent", "[Video]\nFoo = 1\nVsync = 0\nLinearFilter = 1\n", NULL,
       [] { EXPECT_EQ(g_config.vsync, 0); EXPECT_EQ(g_config.linear_filtering, 1); }},
      {"controller subsection ignored", "[Controller.1]\nWhatever = 3\n[Controller]\nRewindGesture = none\n", NULL,
       [] { EXPECT_STREQ(g_config.rewind_gesture, "none"); }},
      {"invalid section", "[Bogus]\nVolume = 5\nnokey\n",
       "config.ini:1: Invalid .ini section [Bogus]", [] { EXPECT_EQ(g_config.volume, 100); }},
      {"line without equals", "[Sound]\nVolume\n", "config.ini:2: Expecting 'key=value'", [] {}},
      {"msu keys are not ours", "[Sound]\nMsu1Enabled = 1\n", "Can't parse 'Msu1Enabled'", [] {}},
      {"companion layout", "[General]\nCompanionLayout = FLIP_R\nAutosave = 7\n", NULL,
       [] { EXPECT_EQ(g_config.companion_layout, 3); EXPECT_EQ(g_config.autosave, 1); }},
      {"text cut to field", "[Netplay]\nPlayerName = 0123456789012345678901234567890123456789012345678901234567890123456789\n",
       NULL, [] { EXPECT_EQ(strlen(g_config.player_name), 63u); }},
      {"deadzone migration", "[GamepadMap]\nGamepadDeadzone = 10000\n", NULL, [] {
         // The 10000 in the file is replaced by the default 3277, and the flag records that this
         // happened.
         EXPECT_EQ(g_config.gamepad_deadzone, 3277);
         EXPECT_EQ(ConfigDeadzoneMigrated(), 1);
       }},
      {"CRLF lines", "[Sound]\r\nVolume = 30\r\n", NULL, [] { EXPECT_EQ(g_config.volume, 30); }},
      {"volume not a number keeps the default", "[Sound]\nVolume = abc\n", "config.ini:2: Can't parse 'Volume'",
       [] { EXPECT_EQ(g_config.volume, 100); }},
      {"volume beyond int keeps the default", "[Sound]\nVolume = 999999999999\n", "Can't parse 'Volume'",
       [] { EXPECT_EQ(g_config.volume, 100); }},
      {"window size beyond 16384", "[Graphics]\nWindowSize = 100000x100000\n", "Can't parse 'WindowSize'",
       [] { EXPECT_EQ(g_config.window_width, 0); EXPECT_EQ(g_config.window_height, 0); }},
      {"audio rate beyond its field", "[Sound]\nAudioFreq = 70000\n", "Can't parse 'AudioFreq'",
       [] { EXPECT_EQ(g_config.audio_freq, 32040); }},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so without this reset a value set by one row would reach the
    // next and could hide a default that was not kept.
    ConfigResetAll();
    std::string err = Parse(c.text);
    // A row with NULL demands complete silence, so an extra warning fails it. The other rows look
    // only for a part of the output.
    if (c.stderr_has)
      EXPECT_NE(err.find(c.stderr_has), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    c.check();
  }
}

// Files are layered by parsing them one after the other without a reset. The second file names
// Volume and WindowSize, so these become 40 and 800x600, while AudioFreq stays at the 44100 of the
// first.
TEST_F(ConfigTest, LocalFileOverridesOnlyWhatItNames) {
  Parse("[Sound]\nAudioFreq = 44100\nVolume = 80\n[Graphics]\nWindowSize = 1280x720\n");
  WriteText(dir / "config.local.ini", "[Sound]\nVolume = 40\n[Graphics]\nWindowSize = 800x600\n");
  ParseConfigFile((dir / "config.local.ini").c_str());
  EXPECT_EQ(g_config.volume, 40);
  EXPECT_EQ(g_config.audio_freq, 44100);
  EXPECT_EQ(g_config.window_width, 800);
  EXPECT_EQ(g_config.window_height, 600);
  // The defaults applied again after the second file add no duplicates.
  EXPECT_EQ(Key("F1"), kCmd_Load);
}

// In a list the position of an item selects the command: F1 is item 0 and gives kCmd_Load, None
// uses up item 1, and F3 gives kCmd_Load + 2. For a single command such as Pause, each key in the
// list gives the same command, 67.
TEST_F(ConfigTest, KeyMapLists) {
  std::string err = Parse("[KeyMap]\nLoad = F1, None, F3\nPause = p, Space\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(Key("F1"), kCmd_Load + 0);
  EXPECT_EQ(Key("F2"), 0);  // no default for a named list
  EXPECT_EQ(Key("F3"), kCmd_Load + 2);
  EXPECT_EQ(Key("p"), 67);
  EXPECT_EQ(Key("Space"), 67);
  EXPECT_EQ(ConfigHasKeyName(3), 1);
}

// Ctrl, Alt and Shift in the file match the left and the right key alike. The held modifiers must
// match the whole combination, so t with Alt alone finds nothing when Alt+Shift+t is bound.
TEST_F(ConfigTest, ModifiersAndModifierKeys) {
  Parse("[KeyMap]\nReset = Ctrl+r\nTurbo = Alt+Shift+t\n");
  EXPECT_EQ(Key("r", SDL_KMOD_RCTRL), 66);
  EXPECT_EQ(Key("r", SDL_KMOD_LCTRL), 66);
  EXPECT_EQ(Key("t", SDL_KMOD_LALT | SDL_KMOD_RSHIFT), 69);
  EXPECT_EQ(Key("t", SDL_KMOD_LALT), 0);
  // A shift key never carries its own modifier: plain Right Shift is Select.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_RSHIFT, SDL_KMOD_RSHIFT), 5);
  EXPECT_EQ(FindCmdForSdlKey(0x12345678, 0), 0);  // bits outside the key-code range
}

// Shift+= and Shift+- as volume keys are replaced by the keypad plus and minus while the file is
// read. The old combinations must end up unbound, and the rewrite must store the new names, or the
// file would go on holding the old ones.
TEST_F(ConfigTest, VolumeKeysMigrate) {
  Parse("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  EXPECT_EQ(ConfigKeyMapMigrated(), 1);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_PLUS, 0), kCmd_VolumeUp);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_MINUS, 0), kCmd_VolumeDown);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_EQUALS, SDL_KMOD_LSHIFT), 0);
  WriteConfigFile((dir / "config.ini").c_str());
  std::string out = ReadText(dir / "config.ini");
  EXPECT_NE(out.find("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"), std::string::npos) << out;
}

// As a rule the first binding of a key stays and the second is reported: with Pause and then Reset
// on F5, F5 keeps 67. Save against SaveStateMenu is the exception, where SaveStateMenu wins in
// either order and nothing is printed.
TEST_F(ConfigTest, DuplicateKeys) {
  struct {
    const char *text;
    bool duplicate_message;
    int f5;
  } cases[] = {
      {"[KeyMap]\nSave = F5\nSaveStateMenu = F5\n", false, kCmd_SaveStateMenu},
      {"[KeyMap]\nSaveStateMenu = F5\nSave = F5\n", false, kCmd_SaveStateMenu},
      {"[KeyMap]\nPause = F5\nReset = F5\n", true, 67},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    ConfigResetAll();
    std::string err = Parse(c.text);
    // Compares two booleans, so the rows expecting no message fail if one appears, just as the
    // last row fails if it is absent.
    EXPECT_EQ(err.find("Duplicate key: 'F5'") != std::string::npos, c.duplicate_message) << err;
    EXPECT_EQ(Key("F5"), c.f5);
  }
}

// The message names only the part after the modifiers, Nokey and not Shift+Nokey.
TEST_F(ConfigTest, UnknownKeyName) {
  std::string err = Parse("[KeyMap]\nPause = Shift+Nokey\n");
  EXPECT_NE(err.find("Unknown key: 'Nokey'"), std::string::npos);
}

TEST_F(ConfigTest, StateMenuDefaults) {
  // This has to come before the parse, because parsing is what puts the default bindings in place.
  ConfigUseStateMenuDefaults();
  Parse("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\n");
  // Here F7 and F8 belong to the state menu and to rewind, even though the Load list names them.
  // Counting from 0, F7 is item 6 and F8 item 7, and these two move to F11 and F12 with their
  // commands unchanged.
  EXPECT_EQ(Key("F11"), 31);  // slot 6 given as F7 moves to F11
  EXPECT_EQ(Key("F12"), 32);
  EXPECT_EQ(Key("F7"), kCmd_SaveStateMenu);
  EXPECT_EQ(Key("F8"), kCmd_Rewind);
}

// Pad chords are matched like key combinations, with held buttons as modifiers. Controls fills
// consecutive commands from 1, and an empty item uses up its number: DpadUp is 1, the gap is 2 and
// A is 3. That also takes A away from its default, command 8.
TEST_F(ConfigTest, GamepadChords) {
  std::string err = Parse(
      "[GamepadMap]\nSaveStateMenu = L2 + Start\nRewind = L2+Foo\nControls = DpadUp, , A\n");
  // Unlike the message for keys, this one quotes the whole chord, modifier included.
  EXPECT_NE(err.find("Unknown gamepad button: 'L2+Foo'"), std::string::npos) << err;
  EXPECT_EQ(FindCmdForGamepadButton(6, (1u << 15) | (1u << 6)), kCmd_SaveStateMenu);
  EXPECT_EQ(FindCmdForGamepadButton(11, 0), 1);  // Up
  EXPECT_EQ(FindCmdForGamepadButton(0, 0), 3);   // item 3 (Left) on A
  EXPECT_EQ(FindCmdForGamepadButton(12, 0), 0);  // empty item: no default either
  // The named SaveStateMenu suppresses its default pad hotkey; Rewind was
  // named too (even though its item failed), so Back+L2 is free.
  EXPECT_EQ(FindCmdForGamepadButton(4, 1u << 15), 0);
  EXPECT_EQ(ConfigAssignedJoypadControls(), 1);
}

TEST_F(ConfigTest, IncludesRelativeAndDepthLimited) {
  // config.ini includes inc1.ini, which includes inc2.ini, ... inc12.ini.
  std::string top = "[Sound]\n!include inc1.ini\nVolume = 10\n";
  // This first parse only puts config.ini on disk. The nested files do not exist yet, so its
  // warnings are ignored and its settings are dropped by the reset before the real read.
  Parse(top);
  for (int i = 1; i <= 12; i++) {
    std::string t = "[Sound]\nAudioSamples = " + std::to_string(i) + "\n";
    // The name is in quotes here, while the top file uses none, so both spellings are covered.
    // Each file sets AudioSamples to its own number before it includes the next, so the final
    // value tells how deep the reading went.
    if (i < 12) t += "!include \"inc" + std::to_string(i + 1) + ".ini\"\n";
    WriteText(dir / ("inc" + std::to_string(i) + ".ini"), t);
  }
  ConfigResetAll();
  testing::internal::CaptureStderr();
  ParseConfigFile((dir / "config.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.audio_samples, 11);  // the eleventh nested file is read
  EXPECT_EQ(g_config.volume, 10);        // the including file goes on after
  EXPECT_NE(err.find("Warning: Unable to read " + (dir / "inc12.ini")), std::string::npos) << err;
  // The reason is the nesting, not the file: inc12.ini is readable.
  EXPECT_NE(err.find("(included more than 11 levels deep)"), std::string::npos) << err;
}

// Three separate bounds on includes: a file may not include itself, a file already read is not
// read again, and one read of the configuration stops at 64 files. Refusing an include must not
// end the reading of the file that holds it.
TEST_F(ConfigTest, IncludeLoopsRepeatsAndFanOutAreBounded) {
  // Four includes of the file itself: read once, each repeat refused.
  std::string self = "[Sound]\nVolume = 30\n";
  for (int i = 0; i < 4; i++) self += "!include config.ini\n";
  std::string err = Parse(self);
  EXPECT_EQ(g_config.volume, 30);
  size_t n = 0;
  // Counts the occurrences of the message. Stepping at by one after a hit moves the next search
  // past the match just found.
  for (size_t at = 0; (at = err.find("includes itself", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 4u) << err;
  // A file included twice is read once.
  ConfigResetAll();
  WriteText(dir / "twice.ini", "[Sound]\nVolume = 40\n");
  // The order of the lines makes the check work: the first include sets 40, the file itself then
  // sets 20, and reading the include a second time would bring 40 back.
  err = Parse("!include twice.ini\n[Sound]\nVolume = 20\n!include twice.ini\n");
  EXPECT_EQ(g_config.volume, 20);
  EXPECT_NE(err.find("twice.ini was already read"), std::string::npos) << err;
  // Fan-out: 8 files that each include 8 others of 200 files; the walk
  // stops at its limit on files, with one message.
  ConfigResetAll();
  for (int i = 0; i < 200; i++) {
    std::string t = "[Sound]\nAudioSamples = " + std::to_string(i) + "\n";
    // File i includes the eight files from i * 8 + 1 on: f0 takes f1 to f8, f1 takes f9 to f16,
    // and f24 wraps round to f0. That reaches more than 64 different files, so the limit on files
    // is met and not just the refusal of repeats.
    for (int k = 1; k <= 8; k++) t += "!include f" + std::to_string((i * 8 + k) % 200) + ".ini\n";
    WriteText(dir / ("f" + std::to_string(i) + ".ini"), t);
  }
  err = Parse("!include f0.ini\n");
  size_t limits = 0;
  for (size_t at = 0; (at = err.find("may read at most 64 files", at)) != std::string::npos; at++) limits++;
  // Many includes are still pending when the limit is reached, and they must not each print the
  // message.
  EXPECT_EQ(limits, 1u) << err;
}

// The type check has to come before the file is opened for reading in a way that can block, or
// this test would hang instead of failing. The Volume line after the includes shows that reading
// goes on past all three.
TEST_F(ConfigTest, SpecialFilesAreNotRead) {
  // A FIFO (which would block the reader), a character device (which never
  // ends) and a folder are refused at once, each with its reason.
  ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
  // The link leads to a device, so the check has to judge the target and not the link.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.ini").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0755), 0);
  std::string err = Parse("!include pipe.ini\n!include zero.ini\n!include folder.ini\n[Sound]\nVolume = 25\n");
  EXPECT_EQ(g_config.volume, 25);
  EXPECT_NE(err.find("Unable to read " + (dir / "pipe.ini") + " (not a regular file)"), std::string::npos) << err;
  EXPECT_NE(err.find("Unable to read " + (dir / "zero.ini") + " (not a regular file)"), std::string::npos) << err;
  EXPECT_NE(err.find("Unable to read " + (dir / "folder.ini") + " (a folder, not a file)"), std::string::npos) << err;
}

TEST_F(ConfigTest, SpecialConfigFileSaysWhyAndRunsOnDefaults) {
  // config.ini itself a FIFO, a folder or a link to a device: one clear line,
  // the defaults, and the thing left as it is by a rewrite.
  ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.ini").c_str()), 0);
  struct {
    const char *name, *why;
  } cases[] = {{"pipe.ini", "not a regular file"}, {"folder.ini", "a folder, not a file"}, {"zero.ini", "not a regular file"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetAll();
    testing::internal::CaptureStderr();
    ParseConfigFile((dir / c.name).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // Compares the complete output, so a second line, such as the warning for a missing file,
    // would fail the test.
    EXPECT_EQ(err, "[config.ini] " + (dir / c.name) + " cannot be read (" + c.why +
                       "); running on the default settings without changing it\n");
    EXPECT_EQ(g_config.volume, 100);
    testing::internal::CaptureStderr();
    // The rewrite must refuse by itself with 0. Moving a new file into place would put a regular
    // file where the FIFO or the link was.
    EXPECT_EQ(WriteConfigFile((dir / c.name).c_str()), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Not rewriting"), std::string::npos) << err;
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "pipe.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // lstat looks at the link itself. stat would follow it to the device and could not tell whether
  // the link is still there.
  ASSERT_EQ(lstat((dir / "zero.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Relative includes are taken from the folder of the file that names them. Adding that folder in
// front of an absolute path would give a path that does not exist, so the empty output and the 41
// show that the path was left alone. The include sits one level down so that there is an including
// folder to be added.
TEST_F(ConfigTest, NestedAbsoluteIncludeIsUsedAsItStands) {
  mkdir((dir / "f").c_str(), 0755);
  WriteText(dir / "f/l1.ini", "[Sound]\nVolume = 41\n");
  WriteText(dir / "f/l0.ini", "!include " + (dir / "f/l1.ini") + "\n");
  std::string err = Parse("!include " + (dir / "f/l0.ini") + "\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.volume, 41);
}

// A reload takes only the key map from the file. Volume = 70, the include and the line without an
// equals sign are passed over without a message, since the other settings may have been changed
// while running.
TEST_F(ConfigTest, ReloadKeyMapKeepsOtherSettings) {
  Parse("[Sound]\nVolume = 30\n[KeyMap]\nPause = F9\n");
  EXPECT_EQ(Key("F9"), 67);
  WriteText(dir / "config.ini", "[Sound]\nVolume = 70\n[KeyMap]\nReset = F9\n!include x.ini\nbogus\n");
  testing::internal::CaptureStderr();
  ConfigReloadKeyMap((dir / "config.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The old map has to be cleared before the new one is read. Otherwise F9 would still belong to
  // Pause, and Reset would be turned away as a duplicate.
  EXPECT_EQ(Key("F9"), 66);
  EXPECT_EQ(Key("p", SDL_KMOD_LSHIFT), 67);  // Pause back on its default
  EXPECT_EQ(g_config.volume, 30);
}

// The built-in text must read without a message, because it is what a new config.ini gets. The
// values checked here, such as 32000 for audio_freq, differ from the defaults used without a file,
// which proves that the text was really read.
TEST_F(ConfigTest, DefaultTextParsesCleanly) {
  std::string err = Parse(kDefaultConfigIniContent);
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.window_scale, 3);
  EXPECT_EQ(g_config.audio_freq, 32000);
  EXPECT_EQ(g_config.no_sprite_limits, 1);
  EXPECT_EQ(Key("Up", SDL_KMOD_LCTRL), 70);
  std::string variant = DefaultConfigIni();
  // In this variant F7 and F8 open the state menu and rewind, so load items 6 and 7 are listed on
  // F11 and F12, the same places the parser moves them to.
  EXPECT_NE(variant.find("SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n"),
            std::string::npos);
  EXPECT_LT(variant.size(), 2193u);
}

// ---------------------------------------------------------------------------
// Rewrite

struct WriteTest : ConfigTest {
  // Parses `before`, lets `edit` change settings, rewrites, returns the file.
  std::string Rewrite(const std::string &before, const std::function<void()> &edit = [] {}) {
    // Parsing first fills g_config from the file, so the rewrite changes only what edit touched
    // and puts the other managed keys back with the values they had.
    Parse(before);
    edit();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
    return ReadText(dir / "config.ini");
  }
};

// Every managed row with the values of an untouched default configuration.
static const char kAllDefaultsGraphics[] =
    "WindowScale = 3\nDisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \n"
    "Widescreen = 0\nFrameBlend = 0\nVSync = 1\nEnhancedMode7 = 1\nFullscreen = 0\n";

// Compares the whole rewritten file with a fixed text, so a change to the set, order or spelling
// of the managed keys has to be made in the expected text too.
TEST_F(WriteTest, GoldenKeepsCommentsAndUnknownLines) {
  // Over 3000 characters, so a reader with a short fixed line buffer would split or cut it.
  std::string long_line = "# " + std::string(3000, 'x');
  std::string before =
      "# my settings\n"
      "[General]\n"
      "Autosave = 1   # keep\n"
      "UnknownKey = 5\n"
      "\n"
      "[Graphics]\n"
      "  # WindowScale = 9\n"
      "WindowScale = 2\n"
      "WindowScale = 4\n" +
      long_line +
      "\n"
      "[Sound]\r\n"
      "# Volume = 20\n"
      "Msu1Enabled = 1\n"
      "#Msu1Dir = x\n"
      "Volume = 50\n"
      "[KeyMap]\n"
      "Pause = p\n";
  // Only these two settings change. Other rows in the result come from the input or are defaults
  // added because the section lacked them.
  std::string after = Rewrite(before, [] {
    g_config.volume = 65;
    g_config.window_scale = 5;
  });
  // Missing rows go to the end of their section, before the next header, and missing sections to
  // the end of the file after a blank line. Both live WindowScale lines get 5, while the commented
  // one stays since a live line exists. The Msu1 lines disappear, even the commented one, and CRLF
  // becomes LF.
  std::string expected =
      "# my settings\n"
      "[General]\n"
      "Autosave = 1   # keep\n"
      "UnknownKey = 5\n"
      "\n"
      "SkipLauncher = 0\n"
      "RunAhead = 0\n"
      "RetroAchievements = 0\n"
      "CompanionLayout = normal\n"
      "[Graphics]\n"
      "  # WindowScale = 9\n"
      "WindowScale = 5\n"
      "WindowScale = 5\n" +
      long_line +
      "\n"
      "DisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\nShader = \n"
      "Widescreen = 0\nFrameBlend = 0\nVSync = 1\nEnhancedMode7 = 1\nFullscreen = 0\n"
      "[Sound]\n"
      "# Volume = 20\n"
      "Volume = 65\n"
      "EnableAudio = 1\n"
      "AudioFreq = 32040\n"
      "[KeyMap]\n"
      "Pause = p\n"
      "\n[GamepadMap]\n"
      "EnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
      "\n[Netplay]\n"
      "PlayerName = \n";
  EXPECT_EQ(after, expected);
  // Reading the result back gives the new volume, not the commented one,
  // and the new scale, not the later duplicate's.
  ConfigResetAll();
  ParseConfigFile((dir / "config.ini").c_str());
  EXPECT_EQ(g_config.volume, 65);
  EXPECT_EQ(g_config.window_scale, 5);
}

// A comment after a rewritten value stays on its line; a whole-line comment
// that becomes the live line does not keep its '#'.
struct InlineCommentCase {
  // name becomes part of the test name, so it has to be unique and may hold only letters, digits
  // and underscores. expected is looked for as a part of the rewritten file.
  const char *name, *before, *expected;
};
// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from WriteTest.
class InlineCommentTest : public WriteTest, public ::testing::WithParamInterface<InlineCommentCase> {};

TEST_P(InlineCommentTest, KeptOnTheRewrittenLine) {
  // No input line holds 95, so finding it proves that the line was rewritten.
  std::string after = Rewrite(GetParam().before, [] { g_config.volume = 95; });
  EXPECT_NE(after.find(GetParam().expected), std::string::npos) << after;
  ConfigResetAll();
  ParseConfigFile((dir / "config.ini").c_str());
  EXPECT_EQ(g_config.volume, 95);
}

// Blanks around the key and the equals sign are made uniform, but the text from the blanks before
// the first # onwards is kept as it stands: a tab stays a tab, and 100#loud becomes 95#loud. A
// revived whole-line comment loses both its leading # and the old note behind the value.
INSTANTIATE_TEST_SUITE_P(
    Lines, InlineCommentTest,
    ::testing::Values(InlineCommentCase{"Blank", "[Sound]\nVolume = 100 # loud\n", "[Sound]\nVolume = 95 # loud\n"},
                      InlineCommentCase{"NoBlank", "[Sound]\nVolume=100#loud\n", "[Sound]\nVolume = 95#loud\n"},
                      InlineCommentCase{"TabsAndCr", "[Sound]\r\n  Volume =\t100\t# a # b\r\n",
                                        "[Sound]\nVolume = 95\t# a # b\n"},
                      InlineCommentCase{"LaterCopy", "[Sound]\nVolume = 1\n[Sound]\nVolume = 2 # two\n",
                                        "[Sound]\nVolume = 95 # two\n"},
                      InlineCommentCase{"CommentedOut", "[Sound]\n# Volume = 20 # old\n", "[Sound]\nVolume = 95\n"}),
    [](const ::testing::TestParamInfo<InlineCommentCase> &i) { return std::string(i.param.name); });

// The fullscreen choice is saved, in place or added to [Graphics].
TEST_F(WriteTest, FullscreenIsWritten) {
  std::string after = Rewrite("[Graphics]\nFullscreen = 0 # windowed\n", [] { g_config.fullscreen = 1; });
  EXPECT_NE(after.find("[Graphics]\nFullscreen = 1 # windowed\n"), std::string::npos) << after;
  // This file has no Fullscreen line, so the row is added to the section instead of being changed
  // in place.
  after = Rewrite("[Graphics]\nWindowScale = 2\n", [] { g_config.fullscreen = 2; });
  EXPECT_NE(after.find("Fullscreen = 2\n"), std::string::npos) << after;
  ConfigResetAll();
  ParseConfigFile((dir / "config.ini").c_str());
  EXPECT_EQ(g_config.fullscreen, 2);
}

TEST_F(WriteTest, CommentedLineRevivedOnlyWithoutLiveLine) {
  // Volume has no live line, so its commented line becomes the live one. AudioFreq has a live line
  // further down, so the comment above it stays, which means the whole file must be looked at
  // before a comment is revived.
  std::string after = Rewrite("[Sound]\n# Volume = 20\n# AudioFreq=1\nAudioFreq = 48000\n",
                              [] { g_config.volume = 35; });
  EXPECT_NE(after.find("[Sound]\nVolume = 35\n# AudioFreq=1\nAudioFreq = 48000\n"), std::string::npos) << after;
}

// When a key appears twice, the reader takes the last value. If the rewrite changed only the first
// line, the 30 below would win on the next start and the change would be lost.
TEST_F(WriteTest, LaterLiveCopyOfAKeyGetsTheNewValueToo) {
  std::string after = Rewrite("[Sound]\nVolume = 20\n# between\n[Sound]\nVolume = 30\n",
                              [] { g_config.volume = 35; });
  size_t first = after.find("[Sound]\nVolume = 35\n# between\n");
  // ASSERT, because first is the starting point of the next search.
  ASSERT_NE(first, std::string::npos) << after;
  EXPECT_NE(after.find("[Sound]\nVolume = 35\n", first + 1), std::string::npos) << after;
  EXPECT_EQ(after.find("Volume = 30"), std::string::npos) << after;
  ConfigResetAll();
  testing::internal::CaptureStderr();
  ParseConfigFile((dir / "config.ini").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.volume, 35);
}

TEST_F(WriteTest, MissingFileGetsEverySection) {
  ConfigResetAll();
  testing::internal::CaptureStderr();
  ParseConfigFile((dir / "config.ini").c_str());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  std::string out = ReadText(dir / "config.ini");
  // rfind with position 0 can match only at the start of the string, so this means that the file
  // begins with the text. It begins with a blank line because each added section has one in front.
  EXPECT_EQ(out.rfind("\n[Graphics]\n", 0), 0u) << out;
  // window_scale is 0 when no file was read, yet the row is written as WindowScale = 3.
  EXPECT_NE(out.find(std::string("\n[Graphics]\n") + kAllDefaultsGraphics), std::string::npos) << out;
  EXPECT_NE(out.find("\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"), std::string::npos);
  EXPECT_NE(out.find("\n[General]\nSkipLauncher = 0\nRunAhead = 0\nRetroAchievements = 0\nCompanionLayout = normal\n"),
            std::string::npos);
}

// A line break inside a value would come back as further lines of the file: this player name would
// read as bob's replacement eve plus a [General] section with SkipLauncher = 1. Such a value is
// skipped with a message, its old line stays, and the rest of the file is still written.
TEST_F(WriteTest, LineBreakInValueIsNotWritten) {
  Parse("[Netplay]\nPlayerName = bob\n[Graphics]\nShader = a.glslp\n");
  strcpy(g_config.player_name, "eve\n[General]\nSkipLauncher = 1");
  g_config.shader = "x.glslp\r\nOutputMethod = SDL";
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  std::string after = ReadText(dir / "config.ini");
  EXPECT_NE(err.find("Not writing PlayerName"), std::string::npos);
  EXPECT_NE(err.find("Not writing Shader"), std::string::npos);
  EXPECT_NE(after.find("PlayerName = bob\n"), std::string::npos);
  EXPECT_NE(after.find("Shader = a.glslp\n"), std::string::npos);
  EXPECT_EQ(after.find("= eve"), std::string::npos);
  EXPECT_EQ(after.find("x.glslp"), std::string::npos);
}

TEST_F(WriteTest, UnreadableFileIsLeftAlone) {
  // A path through a regular file fails with "not a directory", and a
  // directory cannot be read: neither counts as a missing file.
  WriteText(dir / "plain", "data");
  mkdir((dir / "adir").c_str(), 0755);
  WriteText(dir / "adir/keep", "k");
  for (std::string p : {dir / "plain/config.ini", dir / "adir"}) {
    SCOPED_TRACE(p);
    testing::internal::CaptureStderr();
    // A missing file may be created from scratch, but any other read failure has to end in 0,
    // since the rewrite cannot know what it would be replacing.
    EXPECT_EQ(WriteConfigFile(p.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Not rewriting"), std::string::npos) << err;
  }
  EXPECT_EQ(ReadText(dir / "plain"), "data");
  EXPECT_EQ(ReadText(dir / "adir/keep"), "k");
}

TEST_F(WriteTest, ReplacesThroughRenameKeepingMode) {
  WriteText(dir / "config.ini", "[Sound]\nVolume = 50\n");
  chmod((dir / "config.ini").c_str(), 0640);
  struct stat before_st;
  stat((dir / "config.ini").c_str(), &before_st);
  Rewrite("[Sound]\nVolume = 50\n");
  struct stat after_st;
  ASSERT_EQ(stat((dir / "config.ini").c_str(), &after_st), 0);
  EXPECT_EQ(after_st.st_mode & 0777, 0640u);
  // The new file is made while the old one still exists, so the two cannot share an inode number;
  // an equal number would mean the file was written in place.
  EXPECT_NE(after_st.st_ino, before_st.st_ino);  // a new file moved into place
  std::string listing;
  // Lists the folder to show that no temporary file is left behind. Names starting with a dot are
  // skipped, which takes out the . and .. entries.
  if (DIR *d = opendir(dir.path.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') listing += std::string(e->d_name) + " ";
    closedir(d);
  }
  EXPECT_EQ(listing, "config.ini ");
}

// Moving a new file onto the link's own path would replace the link and leave the real file with
// its old contents. The rewrite therefore has to find the target first and replace that.
TEST_F(WriteTest, LinkedFileIsRewrittenAtItsTarget) {
  mkdir((dir / "dots").c_str(), 0755);
  WriteText(dir / "dots/real.ini", "[Sound]\nVolume = 50\n");
  ASSERT_EQ(symlink((dir / "dots/real.ini").c_str(), (dir / "config.ini").c_str()), 0);
  ParseConfigFile((dir / "config.ini").c_str());
  g_config.volume = 20;
  ASSERT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  struct stat st;
  ASSERT_EQ(lstat((dir / "config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText(dir / "dots/real.ini").rfind("[Sound]\nVolume = 20\n", 0), 0u);
}

TEST_F(WriteTest, WriteDefaultConfigIniBesidePath) {
  // WriteDefaultConfigIni changes the working directory of the whole process to the program's
  // folder, as the last check shows, so the test holds a scope object for it.
  ScopedChdir keep(dir.path);
  mkdir((dir / "sub").c_str(), 0755);
  testing::internal::CaptureStdout();
  // The argument is the path of the program, and only its folder matters: no file named program is
  // ever created.
  WriteDefaultConfigIni((dir / "sub/program").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[config.ini] Generated"), std::string::npos);
  EXPECT_EQ(ReadText(dir / "sub/config.ini"), kDefaultConfigIniContent);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(std::string(cwd), dir / "sub");
}

TEST_F(WriteTest, PlantedTemporaryNameIsNeverFollowed) {
  // A link planted under the name a rewrite might pick for its temporary
  // file (the old "config.ini.tmp<pid>" included) is neither written
  // through nor moved into place.
  WriteText(dir / "victim", "precious");
  // Both names point at victim. Writing through either link would change victim, and moving a link
  // into place would make config.ini a link; the checks at the end cover each case separately.
  for (std::string name : {"config.ini.tmp" + std::to_string(getpid()), std::string("config.ini.tmp-XXXXXX")})
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / name).c_str()), 0);
  std::string after = Rewrite("[Sound]\nVolume = 50\n", [] { g_config.volume = 20; });
  EXPECT_EQ(after.rfind("[Sound]\nVolume = 20\n", 0), 0u) << after;
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  struct stat st;
  ASSERT_EQ(lstat((dir / "config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(WriteTest, NulBytesStayAndLinesAfterThemAreRead) {
  // The reader and the rewrite agree: a line ends at its line feed, a NUL
  // only hides the rest of its own line.
  using namespace std::string_literals;
  // The s suffix keeps the full length of the literal. A string built from a plain char pointer
  // would end at the NUL, and the lines after it would never reach the file.
  const std::string before = "[Sound]\nVolume = 50\n# note\0hidden\n[KeyMap]\nPause = p\n"s;
  Parse(before);
  EXPECT_EQ(Key("p"), 67);  // Pause
  g_config.volume = 20;
  ASSERT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  std::string after = ReadText(dir / "config.ini");
  EXPECT_EQ(after.rfind("[Sound]\nVolume = 20\n# note\0hidden\n"s, 0), 0u) << after;
  EXPECT_NE(after.find("[KeyMap]\nPause = p\n"), std::string::npos) << after;
}

// A UTF-8 byte order mark in front of the first header must not hide that header. If the rewrite
// did not recognise [Sound] behind the mark, it would add a second [Sound] section at the end.
TEST_F(WriteTest, ByteOrderMarkIsSkippedAndKept) {
  std::string err = Parse("\xEF\xBB\xBF[Sound]\nVolume = 50\n");
  EXPECT_EQ(err.find("Expecting [section]"), std::string::npos) << err;
  EXPECT_EQ(g_config.volume, 50);
  g_config.volume = 20;
  ASSERT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  std::string after = ReadText(dir / "config.ini");
  EXPECT_EQ(after.rfind("\xEF\xBB\xBF[Sound]\nVolume = 20\n", 0), 0u) << after;
  // The mark takes 3 bytes, so the first [Sound] starts at offset 3, and a search from 8 can find
  // only another one.
  EXPECT_EQ(after.find("[Sound]", 8), std::string::npos) << "one [Sound] section: " << after;
}

TEST_F(WriteTest, RendererIsWrittenOnlyWhenSet) {
  // A rewrite taken on the SDL presenter leaves OutputMethod in charge, so
  // the player's later OutputMethod = OpenGL is honoured.
  Parse("[Graphics]\nOutputMethod = SDL\n");
  RendererApply(RendererChoice());
  ASSERT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  std::string after = ReadText(dir / "config.ini");
  EXPECT_EQ(after.find("Renderer ="), std::string::npos) << after;
  size_t at = after.find("OutputMethod = SDL");
  ASSERT_NE(at, std::string::npos) << after;
  // 18 is the length of the text OutputMethod = SDL, so exactly that is replaced and the rest of
  // the line stays.
  after.replace(at, 18, "OutputMethod = OpenGL");
  ConfigResetAll();
  Parse(after);
  // The choice is used as an array index in the next line, so a negative value has to stop the
  // test here.
  ASSERT_GE(RendererChoice(), 0);
  EXPECT_STREQ(g_renderer_id[RendererChoice()], "opengl");
}

// Opening a link whose target is gone fails just like opening a missing file, but here something
// does exist at the path. The rewrite must neither put a file in place of the link nor create the
// target.
TEST_F(WriteTest, LinkToAMissingFileIsNotReplaced) {
  ASSERT_EQ(symlink((dir / "gone.ini").c_str(), (dir / "config.ini").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Not rewriting"), std::string::npos) << err;
  struct stat st;
  ASSERT_EQ(lstat((dir / "config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(FileExists(dir / "gone.ini"));
}

TEST_F(WriteTest, TextThatIsNoConfigIsNotRewritten) {
  // config.ini linked to, or being, a file with no [section] in it.
  WriteText(dir / "victim.txt", "hello\nworld\n");
  ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "linked.ini").c_str()), 0);
  // The same file is reached once through the link and once directly, and the rewrite must refuse
  // both ways.
  for (std::string path : {dir / "linked.ini", dir / "victim.txt"}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    g_config.volume = 10;
    EXPECT_EQ(WriteConfigFile(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("does not read as a config file"), std::string::npos) << err;
    EXPECT_EQ(ReadText(dir / "victim.txt"), "hello\nworld\n");
  }
  // Only includes (or only comments) still make a config file.
  WriteText(dir / "inc.ini", "[Sound]\nVolume = 5\n");
  // There is no section header here either, but an include line is enough to count as a config
  // file. The rewrite adds the managed rows to config.ini itself, so the new volume appears there.
  WriteText(dir / "config.ini", "# mine\n!include inc.ini\n");
  ParseConfigFile((dir / "config.ini").c_str());
  g_config.volume = 10;
  EXPECT_EQ(WriteConfigFile((dir / "config.ini").c_str()), 1);
  EXPECT_NE(ReadText(dir / "config.ini").find("Volume = 10"), std::string::npos);
}

// An existing config.ini keeps its contents and no message about generating one is printed, but
// the working directory still moves to the program's folder.
TEST_F(WriteTest, WriteDefaultConfigIniKeepsAnExistingFile) {
  ScopedChdir keep(dir.path);
  mkdir((dir / "sub").c_str(), 0755);
  WriteText(dir / "sub/config.ini", "[Sound]\nVolume = 7\n");
  testing::internal::CaptureStdout();
  WriteDefaultConfigIni((dir / "sub/program").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Generated"), std::string::npos) << out;
  EXPECT_EQ(ReadText(dir / "sub/config.ini"), "[Sound]\nVolume = 7\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(std::string(cwd), dir / "sub");
}

}  // namespace
