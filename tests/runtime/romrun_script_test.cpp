// romrun --script and --watch on the project's input ROM: the script's
// presses reach the pad the ROM reads ($0112 holds its last pad word),
// pokes land in work RAM on their frame, and watched words are printed
// when they change.
#include <gtest/gtest.h>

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
  RunResult r = run(romrun() + " --frames 20 --script " + s + " --watch 112 --watch 1000 --watch 1002 " +
                    rom("state_input"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("script: loaded 5 entries from '" + s + "'"), std::string::npos) << r.out;
  // Frames 1-5 wait; A+B (0x0080 | 0x8000 as $4218 reads) on frames 6-8.
  EXPECT_NE(r.out.find("watch,6,0112,8080\nwatch,9,0112,0000\nwatch,9,1000,CDAB\n"), std::string::npos) << r.out;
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
                      BadLine{"pokefor_without_count", "pokefor 0010 AB", "pokefor needs a frame count"}),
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

TEST(RomrunScript, MissingScriptAndBadWatchAddressAreRefused) {
  RunResult r = run(romrun() + " --frames 1 --script /nonexistent/s.txt " + rom("state_input"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("script: cannot open '/nonexistent/s.txt'"), std::string::npos) << r.out;
  r = run(romrun() + " --frames 1 --watch 1FFFF " + rom("state_input"));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("bad value for --watch: 1FFFF"), std::string::npos) << r.out;
}

}  // namespace
