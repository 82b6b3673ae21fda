// The run loop's diagnostic switches through romrun: each prints its tag on
// a ROM that does what it watches, keeps to its cap, leaves the run's work
// RAM as it was and prints nothing when it is off.
#include <gtest/gtest.h>

#include <string>

#include "romrun_run.h"

namespace {

struct DiagCase {
  const char *name;
  const char *env;
  const char *rom;
  int frames;
  const char *tag;
  int at_least, at_most;
};

int count(const std::string &out, const std::string &tag) {
  int n = 0;
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) n++;
  return n;
}

std::string crc(const std::string &out) {
  std::string l = last_line(out);
  size_t at = l.find("wram_crc32=");
  return at == std::string::npos ? "?" : l.substr(at);
}

class DiagSwitch : public ::testing::TestWithParam<DiagCase> {};

TEST_P(DiagSwitch, PrintsItsTagWithinItsCapAndOnlyWhenOn) {
  const DiagCase &c = GetParam();
  const std::string args = " --frames " + std::to_string(c.frames) + " " + rom(c.rom);
  RunResult off = run(romrun() + args);
  ASSERT_EQ(off.status, 0) << off.out;
  EXPECT_EQ(count(off.out, c.tag), 0);
  RunResult on = run(std::string(c.env) + " " + romrun() + args);
  ASSERT_EQ(on.status, 0) << on.out;
  int n = count(on.out, c.tag);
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
                 1, 1}),
    [](const ::testing::TestParamInfo<DiagCase> &i) { return std::string(i.param.name); });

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
  RunResult later = run("ZORVANE_REGW_TRACE=2100 ZORVANE_REGW_TRACE_FRAMES=1-100 " + romrun() + " --frames 10 " + rom("boot_lorom"));
  EXPECT_GE(count(all.out, "[regw] f=0 vc=0 $2100="), 1) << all.out.substr(0, 2000);
  EXPECT_EQ(count(later.out, "[regw] f=0 "), 0);
  EXPECT_GE(count(later.out, "[regw] f="), 1);
  EXPECT_EQ(count(all.out, "[regw]") - count(all.out, "[regw] f=0 "), count(later.out, "[regw]"));
}

TEST(DiagSwitch, MalformedRangeIsReportedAndIgnored) {
  RunResult r = run("ZORVANE_CYC_WATCH=zz " + romrun() + " --frames 5 " + rom("boot_lorom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ZORVANE_CYC_WATCH=\"zz\" is not a range"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "[cyc]"), 0);
}

}  // namespace
