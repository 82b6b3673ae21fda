// The run loop's event horizons: steps below the next point where the beam,
// the DRAM refresh or the APU flush threshold needs a look only move the
// clocks. Through romrun with ZORVANE_NO_EVENT_HORIZON (every step the full
// way) and without, every file romrun writes must be the same, on boards
// with and without a coprocessor.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "romrun_run.h"

namespace {

struct HorizonCase {
  const char *rom;
  const char *what;
};
void PrintTo(const HorizonCase &c, std::ostream *os) { *os << c.rom; }

class EventHorizon : public ::testing::TestWithParam<HorizonCase> {};

struct Outputs {
  std::string out, trace, wav, state, wram;
};

Outputs run_with(const HorizonCase &c, const char *env, const char *tag, const char *flags) {
  const std::string base = temp_path((std::string("horizon_") + c.rom + "_" + tag).c_str());
  RunResult r = run(std::string(env) + " " + romrun() + " --frames 100 " + flags + " --state-trace " + base +
                    ".trace --wav " + base + ".wav --save-state " + base + ".state --dump-wram " + base + ".wram " +
                    rom(c.rom));
  EXPECT_EQ(r.status, 0) << r.out;
  Outputs o;
  // The report's speed is the one thing that may differ.
  std::string line = last_line(r.out);
  size_t fps = line.find(" fps=");
  if (fps != std::string::npos) line.erase(fps, line.find(' ', fps + 1) - fps);
  o.out = line;
  o.trace = read_file(base + ".trace");
  o.wav = read_file(base + ".wav");
  o.state = read_file(base + ".state");
  o.wram = read_file(base + ".wram");
  return o;
}

TEST_P(EventHorizon, FullStepsAndPlainStretchesWriteTheSameFiles) {
  const HorizonCase &c = GetParam();
  for (const char *flags : {"", "--no-idle-skip"}) {
    SCOPED_TRACE(std::string(c.rom) + " (" + c.what + ") " + flags);
    Outputs full = run_with(c, "ZORVANE_NO_EVENT_HORIZON=1", "full", flags);
    Outputs plain = run_with(c, "env -u ZORVANE_NO_EVENT_HORIZON", "plain", flags);
    ASSERT_FALSE(full.trace.empty());
    ASSERT_GT(full.wav.size(), 44u);
    ASSERT_FALSE(full.state.empty());
    ASSERT_EQ(full.wram.size(), 131072u);
    EXPECT_EQ(plain.out, full.out);
    EXPECT_TRUE(plain.trace == full.trace) << "state trace differs";
    EXPECT_TRUE(plain.wav == full.wav) << "audio differs";
    EXPECT_TRUE(plain.state == full.state) << "save state differs";
    EXPECT_TRUE(plain.wram == full.wram) << "work RAM differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, EventHorizon,
    ::testing::Values(HorizonCase{"runtime_bench", "CPU-bound work, frequent APU flushes"},
                      HorizonCase{"runtime_irq", "an H/V IRQ every frame"},
                      HorizonCase{"runtime_ports", "APU port traffic"},
                      HorizonCase{"runtime_diag", "$4212 polls"},
                      HorizonCase{"runtime_clocks", "beam, status and APU port reads at moving positions"},
                      HorizonCase{"machine_dma_joy", "DMA, HDMA and auto-joypad"},
                      HorizonCase{"audio_tone", "a sound program"},
                      HorizonCase{"sa1_suite", "an SA-1 board"},
                      HorizonCase{"gsu_suite", "a SuperFX board"},
                      HorizonCase{"dsp1_lorom", "a DSP-1 board"}),
    [](const ::testing::TestParamInfo<HorizonCase> &i) { return std::string(i.param.rom); });

}  // namespace
