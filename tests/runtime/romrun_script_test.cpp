// romrun --script and --watch on the project's input ROM: the script's
// presses reach the pad the ROM reads ($0112 holds its last pad word),
// pokes land in work RAM on their frame, and watched words are printed
// when they change.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "romrun_run.h"

namespace {

std::string Script(const std::string &name, const std::string &text) {
  std::string path = temp_path(name.c_str());
  std::ofstream(path) << text;
  return path;
}

TEST(RomrunScript, PressesPokesAndForcePokesShowInTheWatchedWords) {
  std::string s = Script("script_all.txt",
                         "# the pad is read in the NMI of each frame\n"
                         "wait 5\n"
                         "press a+b 3\n"
                         "poke 1000 ABCD\n"
                         "pokefor 1004 01 3\n"
                         "forcepoke 1002 5A\n"
                         "loadstate 1\n");
  RunResult r = run(romrun() + " --frames 20 --script " + s + " --watch 112 --watch 1000 --watch 1002 --watch 1000 " +
                    rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("script: loaded 5 entries from '" + s + "'"), std::string::npos) << r.out;
  // Frames 1-5 wait; A+B (0x0080 | 0x8000 as $4218 reads) on frames 6-8.
  EXPECT_NE(r.out.find("watch,6,0112,8080\nwatch,9,0112,0000\nwatch,9,1000,CDAB\n"), std::string::npos) << r.out;
  // 1000 is named twice and printed once.
  size_t first = r.out.find("watch,9,1000,CDAB");
  EXPECT_EQ(r.out.find("watch,9,1000,CDAB", first + 1), std::string::npos) << r.out;
  // The poke on frame 9, the pokefor on 10-12, the force-poke from 13 on.
  EXPECT_NE(r.out.find("watch,13,1002,005A\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script: loadstate 1 refused: no save-state slots here"), std::string::npos);
}

TEST(RomrunScript, ForcePokeHoldsAgainstTheGame) {
  // The ROM rewrites $7E4000 after every wake-up; a force-poke keeps it.
  std::string s = Script("script_force.txt", "forcepoke 4000 7788\n");
  std::string wram = temp_path("script_force.bin");
  RunResult r = run(romrun() + " --frames 30 --script " + s + " --dump-wram " + wram + " " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string d = read_file(wram);
  ASSERT_EQ(d.size(), 131072u);
  EXPECT_EQ((uint8_t)d[0x4000], 0x77);
  EXPECT_EQ((uint8_t)d[0x4001], 0x88);
  RunResult plain = run(romrun() + " --frames 30 --dump-wram " + wram + " " + rom("state_input"));
  std::string p = read_file(wram);
  ASSERT_EQ(p.size(), 131072u);
  EXPECT_FALSE((uint8_t)p[0x4000] == 0x77 && (uint8_t)p[0x4001] == 0x88) << "the plain run writes its own bytes";
}

// The ROM rewrites $7E4000 on every other frame only (6, 7, 9, 11, ...).
// A pokefor of three frames writes it again before frames 6, 7 and 8, so
// it shows after frame 8, where the ROM leaves it alone; a plain poke is
// gone by then, and the pokefor ends after its third frame.
TEST(RomrunScript, PokeforRepeatsThePokeForItsFrames) {
  std::string s = Script("script_pokefor.txt", "wait 5\npokefor 4000 7788 3\n");
  RunResult r = run(romrun() + " --frames 14 --script " + s + " --watch 4000 " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("watch,6,4000,8877\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("watch,8,4000,8877\n"), std::string::npos) << r.out;
  for (int frame = 9; frame <= 14; frame++)
    EXPECT_EQ(r.out.find("watch," + std::to_string(frame) + ",4000,8877"), std::string::npos) << r.out;
  s = Script("script_poke_once.txt", "wait 5\npoke 4000 7788\n");
  r = run(romrun() + " --frames 14 --script " + s + " --watch 4000 " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("watch,6,4000,8877\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("watch,8,4000,8877"), std::string::npos) << r.out;
}

// Lines may end in CR only: each is its own line.
TEST(RomrunScript, CarriageReturnsEndLines) {
  std::string s = Script("script_cr.txt", "wait 5\rpress start\r\r\nwait 1\r\npress a\r");
  RunResult r = run(romrun() + " --frames 10 --script " + s + " --watch 112 " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("script: loaded 2 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("watch,6,0112,1000\nwatch,7,0112,0000\nwatch,8,0112,0080\n"), std::string::npos) << r.out;
}

struct BadLine {
  const char *name;
  std::string text;
  std::string message;
};

class RomrunScriptRefusals : public ::testing::TestWithParam<BadLine> {};

// Lines that are refused say why and add nothing: the script then holds
// only its final press, which reaches the pad on frame 6 (the ROM reads
// the pad from its first NMI on, after a few frames of set-up).
TEST_P(RomrunScriptRefusals, LineIsSkippedWithAMessage) {
  const BadLine &b = GetParam();
  std::string s = Script("script_bad.txt", b.text + "\nwait 5\npress start\n");
  RunResult r = run(romrun() + " --frames 8 --script " + s + " --watch 112 " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(b.message), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script: loaded 1 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("watch,6,0112,1000\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RomrunScriptRefusals,
    ::testing::Values(BadLine{"unknown_command", "jump 3", "script: unknown command 'jump'"},
                      BadLine{"poke_past_the_end", "poke 1FFFF ABCD", "bad address or bytes for poke"},
                      BadLine{"odd_hex", "poke 0010 ABC", "bad address or bytes for poke"},
                      BadLine{"not_hex", "poke 0010 ZZ", "bad address or bytes for poke"},
                      // The tail after 255 characters would read as "press a".
                      BadLine{"long_line", "wait 1" + std::string(250, ' ') + "press a", "longer than 255 characters"},
                      BadLine{"pokefor_without_count", "pokefor 0010 AB", "pokefor needs a frame count"},
                      // Two commands on one line, or a stray word after one.
                      BadLine{"two_commands_on_one_line", "wait 5 press a", "extra words after wait: 'press'"},
                      BadLine{"word_after_a_press", "press a 2 junk", "extra words after press: 'junk'"},
                      BadLine{"word_after_a_pokefor", "pokefor 0010 AB 3 4", "extra words after pokefor: '4'"}),
    [](const ::testing::TestParamInfo<BadLine> &i) { return std::string(i.param.name); });

TEST(RomrunScript, UnknownButtonAddsNothingAndTheLastTwoBytesOfWorkRamTakeAPoke) {
  std::string s = Script("script_edges.txt", "wait 5\npress a+jump 2\npoke 1FFFE BEEF\n");
  std::string wram = temp_path("script_edges.bin");
  RunResult r =
      run(romrun() + " --frames 10 --script " + s + " --watch 112 --dump-wram " + wram + " " + rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("script: unknown button 'jump'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("watch,6,0112,0080\nwatch,8,0112,0000\n"), std::string::npos) << r.out;
  std::string d = read_file(wram);
  ASSERT_EQ(d.size(), 131072u);
  EXPECT_EQ((uint8_t)d[0x1FFFE], 0xBE);
  EXPECT_EQ((uint8_t)d[0x1FFFF], 0xEF);
}

// A script path that is not a readable regular file of sensible size is
// refused at once: a folder, a FIFO nobody writes to (it must not block the
// start), a file over 16 MiB (its cut tail line must not run).
TEST(RomrunScript, ScriptThatIsNotASmallRegularFileIsRefused) {
  std::string fifo = temp_path("script_fifo");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = temp_path("script_big.txt");
  {
    std::ofstream f(big);
    std::string line = "wait 1\n";
    for (size_t n = 0; n <= (16u << 20); n += line.size()) f << line;
  }
  const std::string dir = ::testing::TempDir();
  for (const std::string &path : {dir, fifo, big}) {
    SCOPED_TRACE(path);
    RunResult r = run("timeout 20 " + romrun() + " --frames 1 --script " + path + " " + rom("state_input"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("script: cannot open '" + path + "'"), std::string::npos) << r.out;
  }
  unlink(fifo.c_str());
  unlink(big.c_str());
}

TEST(RomrunScript, MissingScriptAndBadWatchAddressAreRefused) {
  RunResult r = run(romrun() + " --frames 1 --script /nonexistent/s.txt " + rom("state_input"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("script: cannot open '/nonexistent/s.txt'"), std::string::npos) << r.out;
  r = run(romrun() + " --frames 1 --watch 1FFFF " + rom("state_input"));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("bad value for --watch: 1FFFF"), std::string::npos) << r.out;
}

}  // namespace
