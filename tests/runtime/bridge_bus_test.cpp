// The main CPU's two buses through romrun. A plain run executes the bridge's
// own copy of the interpreter's handlers, with every access inlined and the
// page map kept current per step; with the opcode histogram on, every step
// goes to the interpreter's callback bus instead. Both must run the same
// machine: the same state line every frame, the same save state, the same
// work RAM and the same execution residue (bus bookings, epochs and the
// dynamic-value notes, which decide the idle stops), on boards whose mapping
// or FastROM setting moves under the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "romrun_run.h"

namespace {

struct BusCase {
  const char *name;
  const char *rom;  // a project ROM, or a public one under the public test-ROM folder
  int frames;
  const char *extra;  // more romrun switches
};

std::string crc(const std::string &out) {
  std::string l = last_line(out);
  size_t at = l.find("wram_crc32=");
  return at == std::string::npos ? "" : l.substr(at);
}

std::string rom_path(const char *name) {
  if (!strchr(name, '/')) return rom(name);
  return std::string(ZORVANE_SHARED_TESTROMS) + "/" + name;
}

class BridgeBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(BridgeBus, InlinedBusRunsTheSameMachineAsTheCallbackBus) {
  const BusCase &c = GetParam();
  const std::string path = rom_path(c.rom);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  const std::string base = temp_path(c.name);
  auto args = [&](const char *side) {
    return std::string(" --frames ") + std::to_string(c.frames) + " " + c.extra + " --state-trace " + base + side +
           ".trace --save-state " + base + side + ".state --residue " + base + side + ".residue " + path;
  };
  RunResult inlined = run(romrun() + args("-inlined"));
  ASSERT_EQ(inlined.status, 0) << inlined.out;
  RunResult callback = run("ZORVANE_INTERP_OPCODE_HIST=1 " + romrun() + args("-callback"));
  ASSERT_EQ(callback.status, 0) << callback.out;

  ASSERT_NE(crc(inlined.out), "") << inlined.out;
  EXPECT_EQ(crc(inlined.out), crc(callback.out));
  const std::string trace = read_file(base + "-inlined.trace");
  const std::string state = read_file(base + "-inlined.state");
  // Every frame leaves its line, and the state holds more than a header.
  EXPECT_GE((int)std::count(trace.begin(), trace.end(), '\n'), c.frames);
  EXPECT_GT(state.size(), 1024u);
  EXPECT_TRUE(trace == read_file(base + "-callback.trace")) << "state traces differ";
  EXPECT_TRUE(state == read_file(base + "-callback.state")) << "save states differ";
  const std::string residue = read_file(base + "-inlined.residue");
  EXPECT_EQ(residue.substr(0, 4), "SRBI") << "no residue written";
  EXPECT_TRUE(residue == read_file(base + "-callback.residue")) << "execution residues differ";
}

// runtime_bench reads and writes low work RAM (a volatile source) and long
// addresses in bank $7E; runtime_fastrom turns FastROM on and off between
// runs of plain-memory accesses; runtime_ports drives the sound ports with byte and
// word accesses and DMA; the SA-1 events replace the S-CPU's IRQ vector
// while it sleeps; the CX4 and Super FX suites run beside their chips; the
// public bank test switches to FastROM, and the CPU tests run every opcode.
INSTANTIATE_TEST_SUITE_P(
    Roms, BridgeBus,
    ::testing::Values(BusCase{"WorkRamAndLongAddresses", "runtime_bench", 40, "--no-idle-skip"},
                      BusCase{"FastRomSwitchedUnderTheCpu", "runtime_fastrom", 40, "--no-idle-skip"},
                      BusCase{"SoundPortsAndDma", "runtime_ports", 20, ""},
                      BusCase{"Sa1VectorReplacedWhileAsleep", "sa1_events", 60, ""},
                      BusCase{"Sa1Suite", "sa1_suite", 60, ""},
                      BusCase{"Cx4Board", "cx4_suite", 30, ""},
                      BusCase{"SuperFxBoard", "gsu_suite", 30, ""},
                      BusCase{"FastRomHiRom", "BANK/HiROMFastROM/BANKHiROMFastROM.sfc", 120, "--no-idle-skip"},
                      BusCase{"CpuMiscOpcodes", "CPUTest/CPU/MSC/CPUMSC.sfc", 200, "--no-idle-skip"},
                      BusCase{"CpuAddWithCarry", "CPUTest/CPU/ADC/CPUADC.sfc", 200, "--no-idle-skip"}),
    [](const ::testing::TestParamInfo<BusCase> &i) { return std::string(i.param.name); });

// A LoROM image of 32 KiB whose reset code is `code` at $8000.
std::string lorom_with(const std::vector<uint8_t> &code) {
  std::string rom(0x8000, '\xEA');
  std::copy(code.begin(), code.end(), rom.begin());
  const size_t h = 0x7FC0;
  rom.replace(h, 21, "BRIDGE BUS FIXTURE   ");
  rom[h + 0x15] = 0x20;
  rom[h + 0x17] = 0x05;  // 32 KiB
  rom[h + 0x19] = 1;
  rom[h + 0x3C] = 0x00;  // reset vector $8000
  rom[h + 0x3D] = (char)0x80;
  rom[h + 0x1C] = rom[h + 0x1D] = (char)0xFF;
  rom[h + 0x1E] = rom[h + 0x1F] = 0;
  uint16_t sum = 0;
  for (char b : rom) sum = (uint16_t)(sum + (uint8_t)b);
  rom[h + 0x1E] = (char)(uint8_t)sum;
  rom[h + 0x1F] = (char)(uint8_t)(sum >> 8);
  rom[h + 0x1C] = (char)(uint8_t)~sum;
  rom[h + 0x1D] = (char)(uint8_t)(~sum >> 8);
  return rom;
}

// The fixture at base.sfc, the LoROM image of `code`; with `script`, also
// an input script at base.txt that presses A and B+Right on alternate
// frames, a new input every frame.
::testing::AssertionResult write_fixture(const std::string &base, const std::vector<uint8_t> &code,
                                         bool script = false) {
  auto put = [](const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
  };
  if (!put(base + ".sfc", lorom_with(code))) return ::testing::AssertionFailure() << "cannot write " << base << ".sfc";
  if (!script) return ::testing::AssertionSuccess();
  std::string presses;
  for (int t = 0; t < 40; t++) presses += t % 2 ? "press b+right 1\n" : "press a 1\n";
  if (!put(base + ".txt", presses)) return ::testing::AssertionFailure() << "cannot write " << base << ".txt";
  return ::testing::AssertionSuccess();
}

// romrun's run-ahead check of the fixture with run-ahead k under its
// script: no frame differs, and the output holds `expect`.
void expect_runahead_check(const std::string &base, int k, const std::string &expect) {
  RunResult r = run(romrun() + " --runahead-check " + std::to_string(k) + " --frames 30 --script " + base + ".txt " +
                    base + ".sfc");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(last_line(r.out), "runahead-check k=" + std::to_string(k) + " frames=30 first_difference=none") << r.out;
  EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
}

// Reads of low work RAM are volatile sources: each leaves a dynamic-value
// note in a slot picked by a hash of its address ($0010, $4212 and $0050
// share one). The loop reads the same words and bytes again and again, with
// a register read that takes their slot, a read of another address of the
// slot, an increment that changes the value, and a word across a 256-byte
// row ($00FF) in between, so every way a repeated read can find its slot
// changed or unchanged comes up; the execution residue holds the notes and
// the epochs, and must come out as the callback bus leaves them.
TEST(BridgeBusNotes, RepeatedLowRamReadsLeaveTheSameNotesAsTheCallbackBus) {
  std::vector<uint8_t> code = {
      0x18, 0xFB,        // CLC; XCE: native mode
      0xC2, 0x30,        // REP #$30
      0xAD, 0x10, 0x00,  // loop: LDA $0010 (a word)
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xAD, 0x12, 0x42,  //   LDA $4212 (a register word; its low byte takes $0010's slot)
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xAD, 0x50, 0x00,  //   LDA $0050 ($0010's and $0011's slots)
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xEE, 0x10, 0x00,  //   INC $0010
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xAD, 0xFF, 0x00,  //   LDA $00FF (a word across a row)
      0xAD, 0xFF, 0x00,  //   LDA $00FF
      0xE2, 0x20,        //   SEP #$20
      0xAD, 0x10, 0x00,  //   LDA $0010 (a byte)
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xAD, 0x12, 0x42,  //   LDA $4212
      0xAD, 0x10, 0x00,  //   LDA $0010
      0xEE, 0x50, 0x00,  //   INC $0050
      0xAD, 0x11, 0x00,  //   LDA $0011
      0xAD, 0x11, 0x00,  //   LDA $0011
      0xC2, 0x20,        //   REP #$20
      0x80, 0x00,        //   BRA loop (the offset below)
  };
  code.back() = (uint8_t)(4 - (int)code.size());
  const std::string base = temp_path("BridgeBusNotes");
  ASSERT_TRUE(write_fixture(base, code));
  for (const char *idle : {"--no-idle-skip", ""}) {
    auto args = [&](const char *side) {
      return std::string(" --frames 30 ") + idle + " --residue " + base + side + ".residue " + base + ".sfc";
    };
    RunResult inlined = run(romrun() + args("-inlined"));
    ASSERT_EQ(inlined.status, 0) << inlined.out;
    RunResult callback = run("ZORVANE_INTERP_OPCODE_HIST=1 " + romrun() + args("-callback"));
    ASSERT_EQ(callback.status, 0) << callback.out;
    EXPECT_EQ(crc(inlined.out), crc(callback.out)) << idle;
    const std::string residue = read_file(base + "-inlined.residue");
    EXPECT_EQ(residue.substr(0, 4), "SRBI") << "no residue written";
    EXPECT_TRUE(residue == read_file(base + "-callback.residue")) << "execution residues differ " << idle;
  }
}

// A word write whose two bytes lie in two 256-byte pages of work RAM must
// mark both for the snapshots: run-ahead copies back only the marked pages,
// and its check counts a page that changed without a mark. The loop writes
// the pad word (a new one every frame) across a page end in bank $7E and
// in the low 8 KiB, and increments a word across another, as a plain and
// as a read-modify-write access.
TEST(BridgeBusWords, WordWritesAcrossAPageEndMarkBothPages) {
  std::vector<uint8_t> code = {
      0x18, 0xFB,                    // CLC; XCE: native mode
      0xE2, 0x20,                    // SEP #$20
      0xA9, 0x01,                    // LDA #$01
      0x8F, 0x00, 0x42, 0x00,        // STA $004200: the pad read every frame
      0xC2, 0x30,                    // REP #$30
      0xAF, 0x18, 0x42, 0x00,        // loop: LDA $004218 (the pad word)
      0x8F, 0xFF, 0x12, 0x7E,        //   STA $7E12FF
      0x8D, 0xFF, 0x15,              //   STA $15FF
      0xEE, 0xFF, 0x17,              //   INC $17FF
      0x80, 0x00,                    //   BRA loop (the offset below)
  };
  code.back() = (uint8_t)(12 - (int)code.size());
  const std::string base = temp_path("BridgeBusWords");
  ASSERT_TRUE(write_fixture(base, code, true));
  for (int k : {2, 4}) expect_runahead_check(base, k, ", 0 changed without a mark\n");
}

// The word fast paths stop short of a 4 KiB page end and of a bank end,
// where the two bytes are not next to each other in one buffer: a word
// read at $1FFF takes its high byte from $2000 (no memory there, so not
// work RAM $2000), and a word written at $7FFFFF puts its high byte at
// $800000 (low work RAM $0000). The loop keeps both results in work RAM.
TEST(BridgeBusWords, WordsAtAPageOrBankEndAreTwoByteAccesses) {
  std::vector<uint8_t> code = {
      0x18, 0xFB,                    // CLC; XCE: native mode
      0xC2, 0x30,                    // REP #$30
      0xA9, 0x34, 0x34,              // LDA #$3434
      0x8F, 0x00, 0x20, 0x7E,        // STA $7E2000
      0xA9, 0x5A, 0x5A,              // LDA #$5A5A
      0x8F, 0xFE, 0x1F, 0x7E,        // STA $7E1FFE
      0xAD, 0xFF, 0x1F,              // loop: LDA $1FFF (DB = 0)
      0x8F, 0x00, 0x01, 0x7E,        //   STA $7E0100
      0xA9, 0xCD, 0xAB,              //   LDA #$ABCD
      0x8F, 0xFF, 0xFF, 0x7F,        //   STA $7FFFFF
      0x80, 0x00,                    //   BRA loop (the offset below)
  };
  code.back() = (uint8_t)(18 - (int)code.size());
  const std::string base = temp_path("BridgeBusEnds");
  ASSERT_TRUE(write_fixture(base, code));
  auto args = [&](const char *side) {
    return std::string(" --frames 4 --no-idle-skip --dump-wram ") + base + side + ".wram --residue " + base + side +
           ".residue " + base + ".sfc";
  };
  RunResult inlined = run(romrun() + args("-inlined"));
  ASSERT_EQ(inlined.status, 0) << inlined.out;
  RunResult callback = run("ZORVANE_INTERP_OPCODE_HIST=1 " + romrun() + args("-callback"));
  ASSERT_EQ(callback.status, 0) << callback.out;
  const std::string wram = read_file(base + "-inlined.wram");
  ASSERT_EQ(wram.size(), 0x20000u);
  EXPECT_EQ((uint8_t)wram[0x0100], 0x5A);
  EXPECT_NE((uint8_t)wram[0x0101], 0x34) << "the high byte came from work RAM $2000";
  EXPECT_EQ((uint8_t)wram[0x1FFFF], 0xCD);
  EXPECT_EQ((uint8_t)wram[0x0000], 0xAB);
  EXPECT_TRUE(wram == read_file(base + "-callback.wram")) << "work RAM differs from the callback bus";
  EXPECT_TRUE(read_file(base + "-inlined.residue") == read_file(base + "-callback.residue"));
}

// A rollback load puts back the dynamic-value notes and their epoch, so the
// note of the last word read must go too: after the load the epoch climbs
// back along another path and can meet the old one with other notes. Here
// each frame waits for the vertical blank, reads the pad's B button by hand
// and takes one of two paths of byte reads that move the epoch by the same
// steps before the same word read ($0010), with $0010's slot taken ($0050)
// on both. With run-ahead 1 and a new input every frame, the hidden frame
// takes the other path from the real one that follows its load.
TEST(BridgeBusNotes, ARunAheadLoadForgetsTheLastWordRead) {
  std::vector<uint8_t> code = {
      0x18, 0xFB,        // CLC; XCE: native mode
      0xE2, 0x30,        // SEP #$30
      0xA9, 0x00,        // LDA #$00
      0x8D, 0x00, 0x42,  // STA $4200: no interrupts, no pad reading
      0xAD, 0x10, 0x42,  // loop: LDA $4210
      0x10, 0xFB,        //   BPL loop (until the vertical blank)
      0xA9, 0x01,        //   LDA #$01
      0x8D, 0x16, 0x40,  //   STA $4016
      0x9C, 0x16, 0x40,  //   STZ $4016 (the pads latched)
      0xAD, 0x16, 0x40,  //   LDA $4016 (B)
      0x29, 0x01,        //   AND #$01
      0xD0, 0x0F,        //   BNE pressed
      0xAD, 0x50, 0x00,  //   LDA $0050
      0xAD, 0x54, 0x00,  //   LDA $0054
      0xC2, 0x20,        //   REP #$20
      0xAD, 0x10, 0x00,  //   LDA $0010 (a word)
      0xE2, 0x20,        //   SEP #$20
      0x80, 0x0D,        //   BRA done
      0xAD, 0x50, 0x00,  // pressed: LDA $0050
      0xAD, 0x52, 0x00,  //   LDA $0052
      0xC2, 0x20,        //   REP #$20
      0xAD, 0x10, 0x00,  //   LDA $0010 (a word)
      0xE2, 0x20,        //   SEP #$20
      0xAD, 0x12, 0x00,  // done: LDA $0012
      0xAD, 0x14, 0x00,  //   LDA $0014
      0x80, 0xC8,        //   BRA loop
  };
  const std::string base = temp_path("BridgeBusLoad");
  ASSERT_TRUE(write_fixture(base, code, true));
  for (int k : {1, 2}) expect_runahead_check(base, k, "[romrun] run-ahead passes: 30 whole, 0 ");
}

}  // namespace
