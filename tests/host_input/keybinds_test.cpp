// keybinds.ini: reading, writing, aliases, sections and the button words.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/keybinds.h"

namespace {

// Returns an empty string on failure, which SetUp turns into a failed assertion.
std::string MakeDir() {
  char tmpl[] = "/tmp/zv_keybinds_XXXXXX";
  char *d = mkdtemp(tmpl);
  return d ? d : "";
}

std::string Slurp(const std::string &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The order must match the button numbers used by the keybinds functions, which is also the order
// of the lines in the file: 0 is a, 7 is select and 11 is right.
enum { kA = 0, kB, kX, kY, kL, kR, kStart, kSelect, kUp, kDown, kLeft, kRight };

class Keybinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bindings are global state, so edits made by one test would carry over into the next
    // without these resets.
    keybinds_reset_player(1);
    keybinds_reset_player(2);
    dir_ = MakeDir();
    ASSERT_FALSE(dir_.empty());
  }
  // Loads `text` as dir/keybinds.ini through a config path in that folder.
  void Load(const std::string &text) {
    std::ofstream(dir_ + "/keybinds.ini", std::ios::binary) << text;
    // Only the folder of the given path matters here: config.ini itself does not exist in it.
    keybinds_init((dir_ + "/config.ini").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(Keybinds, MissingFileIsWrittenWithDefaults) {
  // The folder is empty, so this call has to create the file as well as set the path.
  keybinds_init((dir_ + "/config.ini").c_str());
  EXPECT_EQ(std::string(keybinds_path()), dir_ + "/keybinds.ini");
  std::string text = Slurp(dir_ + "/keybinds.ini");
  const char *expect_head =
      "# SNES Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n"
      "\n"
      "[player1]\n"
      "a       = X\n"
      "b       = Z\n"
      "x       = S\n"
      "y       = A\n"
      "l       = C\n"
      "r       = V\n"
      "start   = Return\n"
      "select  = Right Shift\n"
      "up      = Up\n"
      "down    = Down\n"
      "left    = Left\n"
      "right   = Right\n"
      "\n"
      "[player2]\n";
  EXPECT_EQ(text.substr(0, strlen(expect_head)), expect_head);
  // The last 17 characters are the final binding and the blank line after it, so the second
  // section must be complete.
  EXPECT_EQ(text.substr(text.size() - 17), "right   = Right\n\n") << "player 2 written the same way";
  EXPECT_EQ(keybinds_get_button(2, kA), (uint32_t)SDL_SCANCODE_X);
  // Reading the written file back changes nothing.
  keybinds_init((dir_ + "/config.ini").c_str());
  // keybinds_get() is one flat array with player 1 in entries 0 to 11 and player 2 in 12 to 23.
  // Both players have the same defaults.
  for (int i = 0; i < 12; i++) EXPECT_EQ(keybinds_get()[i], keybinds_get()[12 + i]);
  EXPECT_EQ(keybinds_get_button(1, kSelect), (uint32_t)SDL_SCANCODE_RSHIFT);
}

// A FIFO or a folder where keybinds.ini belongs: refused at once with a
// message, the default keys stay, and what is there is not replaced.
TEST_F(Keybinds, SpecialFileIsRefusedAndLeftInPlace) {
  const struct {
    const char *name;
    bool fifo;
    mode_t kind;
    const char *says;
  } cases[] = {{"fifo", true, S_IFIFO, "not a regular file"}, {"folder", false, S_IFDIR, "a folder, not a file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = dir_ + "/keybinds.ini";
    ASSERT_EQ(c.fifo ? mkfifo(ini.c_str(), 0600) : mkdir(ini.c_str(), 0700), 0);
    alarm(10);  // an open that waits for a writer ends the test program
    testing::internal::CaptureStderr();
    keybinds_init((dir_ + "/config.ini").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // Cancels the timer, which would otherwise end a later test.
    alarm(0);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    for (int i = 0; i < 12; i++) {
      // Both players were reset in SetUp, so a partly applied file would show up as a difference
      // between them.
      EXPECT_EQ(keybinds_get_button(1, i), keybinds_get_button(2, i));
    }
    EXPECT_EQ(keybinds_get_button(1, kA), (uint32_t)SDL_SCANCODE_X);
    EXPECT_EQ(keybinds_get_button(1, kSelect), (uint32_t)SDL_SCANCODE_RSHIFT);
    struct stat st = {};
    // lstat describes the entry itself, and the mask below drops the permission bits so that only
    // the kind of file is compared.
    ASSERT_EQ(lstat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    // The next case creates its entry under the same name, which would fail if this one were still
    // there.
    std::filesystem::remove(ini);
  }
}

TEST_F(Keybinds, PathRules) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {nullptr, "keybinds.ini"},
      {"", "keybinds.ini"},
      {"config.ini", "keybinds.ini"},
      {"a\\b\\config.ini", "a\\b\\keybinds.ini"},
  };
  // getcwd allocates the buffer itself when given a null pointer, hence the free at the end.
  char *cwd = getcwd(nullptr, 0);
  // Several of these cases resolve to a relative path, and loading a missing file writes one.
  // Inside the temporary folder such files vanish with it. The backslash case shows that a Windows
  // separator also ends the folder part.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  for (const Case &c : cases) {
    keybinds_init(c.in);
    EXPECT_STREQ(keybinds_path(), c.out) << (c.in ? c.in : "(null)");
  }
  // A directory too long to hold the name falls back to the working folder.
  std::string longdir(600, 'd');
  // The name is not cut short to fit: the whole folder part is dropped and the plain file name is
  // used.
  keybinds_init((longdir + "/config.ini").c_str());
  EXPECT_STREQ(keybinds_path(), "keybinds.ini");
  // Leave the temporary folder before TearDown deletes it.
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(Keybinds, ValuesNamesAndSections) {
  Load("stray = Q\n"
       "up = W\n"  // before any section: ignored
       "[player1]\n"
       "  Start = Return  \n"
       "select = rshift\n"
       "a = esc\n"
       "b = ENTER\n"
       "up = None\n"
       "down =\n"
       "left = Nonsense Key\n"
       "# right = Q\n"
       "; x = Q\n"
       "r = Keypad +\n"
       "bogus = Q\n"
       "[Player2]\n"  // wrong case: selects nobody
       "a = Q\n"
       "[player2]\n"
       "y = lctrl\n"
       "[other]\n"
       "x = Q\n");
  // Key names and button names match in either case, and spaces around them are dropped. Short
  // forms such as rshift, esc, enter and lctrl work besides SDL's own names.
  EXPECT_EQ(keybinds_get_button(1, kStart), (uint32_t)SDL_SCANCODE_RETURN);
  EXPECT_EQ(keybinds_get_button(1, kSelect), (uint32_t)SDL_SCANCODE_RSHIFT);
  EXPECT_EQ(keybinds_get_button(1, kA), (uint32_t)SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(keybinds_get_button(1, kB), (uint32_t)SDL_SCANCODE_RETURN);
  // None, an empty value and an unknown key name all leave the button unbound, which is stored as
  // 0.
  EXPECT_EQ(keybinds_get_button(1, kUp), 0u);
  EXPECT_EQ(keybinds_get_button(1, kDown), 0u);
  EXPECT_EQ(keybinds_get_button(1, kLeft), 0u);
  // Lines starting with # or ; are comments, so right and x keep their defaults.
  EXPECT_EQ(keybinds_get_button(1, kRight), (uint32_t)SDL_SCANCODE_RIGHT);
  EXPECT_EQ(keybinds_get_button(1, kX), (uint32_t)SDL_SCANCODE_S);
  EXPECT_EQ(keybinds_get_button(1, kR), (uint32_t)SDL_SCANCODE_KP_PLUS);
  EXPECT_EQ(keybinds_get_button(2, kA), (uint32_t)SDL_SCANCODE_X) << "[Player2] selects nobody";
  // The "up = W" line before the first section must not reach player 2 either.
  EXPECT_EQ(keybinds_get_button(2, kUp), (uint32_t)SDL_SCANCODE_UP);
  EXPECT_EQ(keybinds_get_button(2, kY), (uint32_t)SDL_SCANCODE_LCTRL);
  EXPECT_EQ(keybinds_get_button(2, kX), (uint32_t)SDL_SCANCODE_S) << "[other] is ignored";
}

TEST_F(Keybinds, SaveWritesEditsAndNoneForUnbound) {
  // Sets the path that keybinds_save writes to.
  keybinds_init((dir_ + "/config.ini").c_str());
  keybinds_set_button(2, kL, SDL_SCANCODE_Q);
  keybinds_set_button(1, kUp, 0);
  // Valid buttons are 0 to 11. In the flat array, entry 12 would be player 2's a, and the saved
  // text below shows that one still as X.
  keybinds_set_button(1, 12, SDL_SCANCODE_Q);  // outside: ignored
  EXPECT_EQ(keybinds_get_button(1, 12), 0u);
  EXPECT_STREQ(keybinds_button_name(12), "?");
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_EQ(keybinds_button_count(), 12);
  ASSERT_EQ(keybinds_save(), 1);
  std::string text = Slurp(dir_ + "/keybinds.ini");
  EXPECT_NE(text.find("[player1]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\n"), std::string::npos);
  EXPECT_NE(text.find("up      = None\n"), std::string::npos);
  EXPECT_NE(text.find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = Q\n"), std::string::npos);
  // Puts L back to its default in memory, so the Q found after loading can only come from the
  // file.
  keybinds_reset_player(2);
  keybinds_init((dir_ + "/config.ini").c_str());
  EXPECT_EQ(keybinds_get_button(2, kL), (uint32_t)SDL_SCANCODE_Q);
  EXPECT_EQ(keybinds_get_button(1, kUp), 0u);
}

TEST_F(Keybinds, ButtonWordsFromKeyboardState) {
  // Gives the players different keys, so that a mix-up between their tables shows.
  keybinds_set_button(2, kA, SDL_SCANCODE_Q);
  // Indexed by scancode, in the form SDL_GetKeyboardState returns.
  bool state[SDL_SCANCODE_COUNT] = {};
  // Each button alone, in both orders.
  struct Case {
    int button;
    SDL_Scancode key;
    // The two words hold the same twelve buttons in opposite order, so the two bit numbers of a
    // button add up to 11: A is bit 3 in one and bit 8 in the other.
    uint16_t bit, runner_bit;
  } cases[] = {
      {kB, SDL_SCANCODE_Z, 1 << 11, 1 << 0},      {kY, SDL_SCANCODE_A, 1 << 10, 1 << 1},
      {kSelect, SDL_SCANCODE_RSHIFT, 1 << 9, 1 << 2}, {kStart, SDL_SCANCODE_RETURN, 1 << 8, 1 << 3},
      {kUp, SDL_SCANCODE_UP, 1 << 7, 1 << 4},     {kDown, SDL_SCANCODE_DOWN, 1 << 6, 1 << 5},
      {kLeft, SDL_SCANCODE_LEFT, 1 << 5, 1 << 6}, {kRight, SDL_SCANCODE_RIGHT, 1 << 4, 1 << 7},
      {kA, SDL_SCANCODE_X, 1 << 3, 1 << 8},       {kX, SDL_SCANCODE_S, 1 << 2, 1 << 9},
      {kL, SDL_SCANCODE_C, 1 << 1, 1 << 10},      {kR, SDL_SCANCODE_V, 1 << 0, 1 << 11},
  };
  for (const Case &c : cases) {
    state[c.key] = true;
    EXPECT_EQ(keybinds_read_player(state, 1), c.bit) << keybinds_button_name(c.button);
    EXPECT_EQ(keybinds_read_player(state, 0), c.bit) << "anything but 2 is player 1";
    EXPECT_EQ(keybinds_read_player_runner(state, 1), c.runner_bit) << keybinds_button_name(c.button);
    // Released before the next case, since the words are compared whole.
    state[c.key] = false;
  }
  state[SDL_SCANCODE_X] = true;
  EXPECT_EQ(keybinds_read_player(state, 2), 0) << "player 2's A is on Q";
  // X is still held as well, and adds nothing to player 2's word.
  state[SDL_SCANCODE_Q] = true;
  EXPECT_EQ(keybinds_read_player(state, 2), 1 << 3);
  // An unbound button never reads as held, nor does a scancode beyond the
  // keyboard array.
  keybinds_set_button(1, kA, 0);
  keybinds_set_button(1, kB, 100000);
  // Unbound is stored as scancode 0, so a plain lookup would read this entry and report A as held.
  // The binding 100000 lies far beyond SDL_SCANCODE_COUNT and must not be used as an index.
  state[0] = true;
  EXPECT_EQ(keybinds_read_player(state, 1), 0);
  // Without a keyboard array the result is no buttons held.
  EXPECT_EQ(keybinds_read_player(nullptr, 1), 0);
}
