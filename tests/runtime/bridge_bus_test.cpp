// The main CPU's two buses through romrun. A plain run executes the bridge's
// own copy of the interpreter's handlers, with every access inlined and the
// page map kept current per step; with the opcode histogram on, every step
// goes to the interpreter's callback bus instead. Both must run the same
// machine: the same state line every frame, the same save state, the same
// work RAM, on boards whose mapping or FastROM setting moves under the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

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
           ".trace --save-state " + base + side + ".state " + path;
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

}  // namespace
