// The run loop's diagnostic switches through romrun: each prints its tag on
// a ROM that does what it watches, keeps to its cap, leaves the run's work
// RAM as it was and prints nothing when it is off.
#include <gtest/gtest.h>

#include <string>

#include "romrun_run.h"

namespace {

// Runs ROMs through romrun as shell commands with diagnostic environment switches set, and judges
// each switch by counting tagged lines in the captured output. The table-driven tests pair two
// runs of the same ROM and frame count, so the work RAM checksum in romrun's last line shows
// whether a switch disturbed emulation. One table covers well-formed switches and their caps, the
// other values that fail to parse. Two single tests cover what a count within bounds cannot
// express: the balance of calls and returns, and the filtering of a trace by frame.
struct DiagCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts there.
  const char *name;
  // Shell text put in front of the command, so one case can set several variables separated by
  // spaces.
  const char *env;
  const char *rom;
  // Must be long enough for a capped trace to reach its cap. The $C2 watch logs three instructions
  // per vertical blank, so 1100 frames offer about 3300 lines against a cap of 3000.
  int frames;
  // Matched as plain text, not as a pattern. A tag may stop early to accept several endings:
  // "$C2FC4" matches any last digit of the address.
  const char *tag;
  // Both bounds are inclusive. Equal bounds demand an exact count, as 20 and 20 do for a cap; a
  // wide pair is for traces whose length is not pinned down.
  int at_least, at_most;
};

// Counts matches, not lines, so a tag that stands twice on one line counts twice. The search
// resumes one character past the start of each match.
int count(const std::string &out, const std::string &tag) {
  int n = 0;
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) n++;
  return n;
}

// Returns the text from the checksum label to the end of the last line, label included, so it
// suits comparison for equality only. A last line without the label gives "?".
std::string crc(const std::string &out) {
  std::string l = last_line(out);
  size_t at = l.find("wram_crc32=");
  return at == std::string::npos ? "?" : l.substr(at);
}

class DiagSwitch : public ::testing::TestWithParam<DiagCase> {};

TEST_P(DiagSwitch, PrintsItsTagWithinItsCapAndOnlyWhenOn) {
  const DiagCase &c = GetParam();
  const std::string args = " --frames " + std::to_string(c.frames) + " " + rom(c.rom);
  // The run without the switch comes first: it shows that the tag is absent by default and
  // supplies the checksum for the comparison below.
  RunResult off = run(romrun() + args);
  ASSERT_EQ(off.status, 0) << off.out;
  EXPECT_EQ(count(off.out, c.tag), 0);
  RunResult on = run(std::string(c.env) + " " + romrun() + args);
  ASSERT_EQ(on.status, 0) << on.out;
  int n = count(on.out, c.tag);
  // A trace can run to 131072 lines, so the failure message quotes only the first 2000 characters.
  EXPECT_GE(n, c.at_least) << on.out.substr(0, 2000);
  EXPECT_LE(n, c.at_most);
  EXPECT_EQ(crc(on.out), crc(off.out)) << "the switch only watches";
}

// runtime_diag: TCD to $0100 and back once, a JSL to $C2:FC40 (three
// instructions) once and then once per vertical blank.
INSTANTIATE_TEST_SUITE_P(
    Switches, DiagSwitch,
    ::testing::Values(
        DiagCase{"DirectPageChanges", "ZORVANE_INTERP_DTRACE=1", "runtime_diag", 10, "[interp_d] $C080", 2, 2},
        DiagCase{"XceAtReset", "ZORVANE_XCE_TRACE=1", "boot_lorom", 10, "[xce] $008134 E=0", 1, 1},
        DiagCase{"CycleWatchOnAThreeByteRange", "ZORVANE_CYC_WATCH=C0849E-C084A0", "runtime_diag", 3, "[cyc] $C0849E op=$AD",
                 100, 1000000},
        DiagCase{"BankC2WatchStopsAt3000", "ZORVANE_C2WATCH=1", "runtime_diag", 1100, "[c2w] $C2FC4", 3000, 3000},
        DiagCase{"IbrWatchOneFrameOfTheNmi", "ZORVANE_IBRWATCH=825E-825E ZORVANE_IBRWATCH_FRAME=10", "boot_lorom", 20,
                 "[ibr] entry $00825E f=10", 1, 1},
        DiagCase{"ApuPortWrites", "ZORVANE_APU_PORT_DIAG=1", "audio_tone", 60, "[apu_port] write $214", 100, 131072},
        DiagCase{"ApuPortWordReadsOf2140", "ZORVANE_APU_PORT_DIAG=1", "audio_tone", 60, "[apu_port] read $2140=", 1, 256},
        // runtime_ports writes $2140 about 5400 times a frame: 40 frames pass the cap.
        DiagCase{"ApuPortWritesStopAtTheirCap", "ZORVANE_APU_PORT_DIAG=1", "runtime_ports", 40, "[apu_port] write $2140=",
                 131072, 131072},
        // runtime_ports: 40 writes of $4200 and 40 one-channel DMAs in frame 0.
        DiagCase{"RegTraceNmiTimenStopsAt20", "ZORVANE_REG_TRACE=1", "runtime_ports", 3, "[CPU_W] $4200=$00 (NMI=0", 20, 20},
        DiagCase{"RegTraceDmaStopsAt30", "ZORVANE_REG_TRACE=1", "runtime_ports", 3,
                 "[DMA_TRIG] ch0 bAdr=$80 src=00:0000 size=$0001", 30, 30},
        DiagCase{"RegwTraceListedRegisters", "ZORVANE_REGW_TRACE=4200,420B", "runtime_ports", 3, "[regw] f=0 vc=", 80, 80},
        DiagCase{"InterpTraceCop", "ZORVANE_INTERP_TRACE=1", "runtime_ports", 3, "[interp_cop] $008", 1, 1},
        DiagCase{"InterpTraceLowExecution", "ZORVANE_INTERP_TRACE=1", "runtime_ports", 3, "[interp_low_exec] $000100 from $008",
                 1, 1},
        // runtime_caps: 12 COPs, 12 calls to $00:0100 and about 300 changed
        // word reads of $2140, each past its trace's cap.
        DiagCase{"InterpTraceCopStopsAt8", "ZORVANE_INTERP_TRACE=1", "runtime_caps", 3, "[interp_cop] $008", 8, 8},
        DiagCase{"InterpTraceLowExecutionStopsAt8", "ZORVANE_INTERP_TRACE=1", "runtime_caps", 3,
                 "[interp_low_exec] $000100 from $008", 8, 8},
        DiagCase{"ApuPortWordReadsStopAt256", "ZORVANE_APU_PORT_DIAG=1", "runtime_caps", 30, "[apu_port] read $2140=", 256,
                 256}),
    [](const ::testing::TestParamInfo<DiagCase> &i) { return std::string(i.param.name); });

// The watch covers the single address $825E in frame 10, the entry of the NMI handler. If the
// handler makes 3 calls, 4 returns must be logged.
TEST(DiagSwitch, IbrWatchShowsCallsAndReturnsOfTheWatchedRun) {
  RunResult r = run("ZORVANE_IBRWATCH=825E-825E ZORVANE_IBRWATCH_FRAME=10 " + romrun() + " --frames 20 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  int calls = count(r.out, "[ibr] call "), returns = count(r.out, "[ibr] return ");
  EXPECT_GT(calls, 0) << r.out;
  EXPECT_EQ(returns, calls + 1) << "each call returns, then the handler's RTI";
}

TEST(DiagSwitch, RegwTraceKeepsToItsFrames) {
  // boot_lorom writes $2100 in frame 0 (forced blank) and again later.
  RunResult all = run("ZORVANE_REGW_TRACE=2100 " + romrun() + " --frames 10 " + rom("boot_lorom"));
  // The range ends far beyond the 10 frames run, so frame 0 is the only one it filters out.
  RunResult later = run("ZORVANE_REGW_TRACE=2100 ZORVANE_REGW_TRACE_FRAMES=1-100 " + romrun() + " --frames 10 " + rom("boot_lorom"));
  // Proves that frame 0 has something to filter; without it the checks on the limited run could
  // pass with nothing removed.
  EXPECT_GE(count(all.out, "[regw] f=0 vc=0 $2100="), 1) << all.out.substr(0, 2000);
  EXPECT_EQ(count(later.out, "[regw] f=0 "), 0);
  EXPECT_GE(count(later.out, "[regw] f="), 1);
  // The limited trace must lose exactly the lines of frame 0: if 12 lines hold 3 from frame 0, 9
  // must remain.
  EXPECT_EQ(count(all.out, "[regw]") - count(all.out, "[regw] f=0 "), count(later.out, "[regw]"));
}

// A value that does not read whole is reported once and the run goes on as
// if that switch were unset: the same trace lines, the same work RAM.
struct MalformedCase {
  const char *name;
  const char *base_env;  // the switches the case adds its value to
  const char *env;
  // Searched for as part of the output, so a case may give only the start of the message.
  const char *message;
  const char *rom;
  const char *tag;
};
class MalformedSwitch : public ::testing::TestWithParam<MalformedCase> {};

// The plain run has only the base switches and the second adds the malformed value, so any
// difference in trace lines or checksum comes from that value.
TEST_P(MalformedSwitch, IsReportedAndChangesNothing) {
  const MalformedCase &c = GetParam();
  const std::string args = " --frames 20 " + rom(c.rom);
  RunResult plain = run(std::string(c.base_env) + " " + romrun() + args);
  // With an empty base_env the command merely starts with a space, which the shell ignores.
  RunResult bad = run(std::string(c.base_env) + " " + c.env + " " + romrun() + args);
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(bad.status, 0) << bad.out;
  EXPECT_EQ(count(bad.out, c.message), 1) << bad.out.substr(0, 2000);
  // Where base_env is empty the trace is off in the plain run, so the malformed value must not
  // switch it on. Where it is set, the trace must go on as if no frame limit had been given.
  EXPECT_EQ(count(bad.out, c.tag), count(plain.out, c.tag));
  EXPECT_EQ(crc(bad.out), crc(plain.out));
}

// The values fail in different ways: no number at all, a good start with trailing text, an address
// of five hexadecimal digits, a range that runs backwards. In "2100,42zz" the first entry is good
// and boot_lorom does write $2100, so equal counts show that the whole list is dropped, not just
// its bad entry.
INSTANTIATE_TEST_SUITE_P(
    Values, MalformedSwitch,
    ::testing::Values(
        MalformedCase{"CycWatchNotARange", "", "ZORVANE_CYC_WATCH=zz", "ZORVANE_CYC_WATCH=\"zz\" is not a range",
                      "boot_lorom", "[cyc]"},
        MalformedCase{"IbrFrameNotANumber", "ZORVANE_IBRWATCH=825E-825E", "ZORVANE_IBRWATCH_FRAME=abc",
                      "ZORVANE_IBRWATCH_FRAME=\"abc\" is not a frame number; ignored", "boot_lorom", "[ibr] entry $00825E f="},
        MalformedCase{"IbrFrameTrailingText", "ZORVANE_IBRWATCH=825E-825E", "ZORVANE_IBRWATCH_FRAME=12x",
                      "ZORVANE_IBRWATCH_FRAME=\"12x\" is not a frame number; ignored", "boot_lorom", "[ibr] entry $00825E f="},
        MalformedCase{"RegwNotAnAddress", "", "ZORVANE_REGW_TRACE=zz",
                      "ZORVANE_REGW_TRACE=\"zz\" is not a list of up to 8 hexadecimal addresses; ignored", "boot_lorom",
                      "[regw] f="},
        MalformedCase{"RegwTrailingText", "", "ZORVANE_REGW_TRACE=2100,42zz",
                      "ZORVANE_REGW_TRACE=\"2100,42zz\" is not a list", "boot_lorom", "[regw] f="},
        MalformedCase{"RegwAddressTooWide", "", "ZORVANE_REGW_TRACE=12100", "ZORVANE_REGW_TRACE=\"12100\" is not a list",
                      "boot_lorom", "[regw] f="},
        MalformedCase{"RegwFramesNotARange", "ZORVANE_REGW_TRACE=2100", "ZORVANE_REGW_TRACE_FRAMES=zz",
                      "ZORVANE_REGW_TRACE_FRAMES=\"zz\" is not a range first-last of frames; every frame is traced",
                      "boot_lorom", "[regw] f="},
        MalformedCase{"RegwFramesBackwards", "ZORVANE_REGW_TRACE=2100", "ZORVANE_REGW_TRACE_FRAMES=9-1",
                      "ZORVANE_REGW_TRACE_FRAMES=\"9-1\" is not a range", "boot_lorom", "[regw] f="},
        MalformedCase{"RegwFramesTrailingText", "ZORVANE_REGW_TRACE=2100", "ZORVANE_REGW_TRACE_FRAMES=1-5x",
                      "ZORVANE_REGW_TRACE_FRAMES=\"1-5x\" is not a range", "boot_lorom", "[regw] f="}),
    [](const ::testing::TestParamInfo<MalformedCase> &i) { return std::string(i.param.name); });

}  // namespace
