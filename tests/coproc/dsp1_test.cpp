// The DSP-1 at the chip level: the built-in back end's port protocol as
// access sequences, its maths against double-precision references, its
// failure path; the firmware search and loader; the uPD77C25 core on tiny
// programs a test-side assembler writes into synthetic images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coproc/dsp1.h"
#include "machine/state_stream.h"
#include "tests/coproc/upd77c25_asm.h"

namespace {

// Master clocks for at least `cycles` DSP cycles.
uint64_t master_for(uint64_t cycles) { return (cycles * 21477272 + 7599999) / 7600000; }

// Fixture for the built-in back end. It owns one chip and a master clock, and each access first
// syncs the chip to that clock. Accesses don't advance the clock, so two calls in a row happen at
// the same master clock and tick() is what lets time pass between them.
struct Hle {
  Dsp1 *c;
  uint64_t clock = 1000;
  Hle() {
    c = dsp1_create();
    // The variable must be gone before the load, or a firmware file it names could replace the
    // built-in back end that these tests drive.
    unsetenv("ZORVANE_DSP1_ROM");
    testing::internal::CaptureStderr();
    dsp1_load_firmware(c, nullptr);
    testing::internal::GetCapturedStderr();
    // Sets the chip's time base to the fixture's starting clock, so that the first tick counts
    // from 1000.
    dsp1_sync(c, clock);
  }
  ~Hle() { dsp1_destroy(c); }
  void w(uint8_t v) {
    dsp1_sync(c, clock);
    dsp1_write(c, 0, v);
  }
  uint8_t r() {
    dsp1_sync(c, clock);
    return dsp1_read(c, 0);
  }
  uint8_t sr() {
    dsp1_sync(c, clock);
    return dsp1_read(c, 1);
  }
  void tick(uint32_t cycles) {
    // Rounded up to whole master clocks: 2 DSP cycles are 5.65 master clocks and become 6.
    // Rounding down would leave the chip one cycle short of the requested count.
    clock += master_for(cycles);
    dsp1_sync(c, clock);
  }
  void word(uint16_t v) {
    // Low byte first, as the 16-bit port mode expects. Both bytes go in at the same clock.
    w((uint8_t)v);
    w((uint8_t)(v >> 8));
  }
  // A whole command at the host's pace (waits for RQM around every word).
  std::vector<int16_t> command(uint8_t cmd, std::vector<int16_t> in) {
    // 1000 cycles are more than the longest latency in the table test below (529), so the chip has
    // finished its work before the next access.
    tick(1000);
    w(cmd);
    for (int16_t v : in) {
      tick(1000);
      word((uint16_t)v);
    }
    int inputs = 0, outputs = 0;
    // The shape supplies the number of words to read back, so a command without outputs returns an
    // empty vector. The count of inputs passed in isn't compared with it here.
    dsp1_hle_command_shape(cmd, &inputs, &outputs);
    std::vector<int16_t> out;
    for (int i = 0; i < outputs; i++) {
      tick(1000);
      // The two declarators are evaluated left to right, so the low byte is read before the high
      // byte.
      uint8_t lo = r(), hi = r();
      out.push_back((int16_t)(lo | hi << 8));
    }
    return out;
  }
};

// SR high byte bits.
constexpr uint8_t RQM = 0x80, DRS = 0x10, DRC = 0x04;

// ---- the port protocol, step by step ----

struct Step {
  char kind;  // 'W' write, 'R' read (expect), 'S' status (expect), 'T' tick cycles, 'B' busy countdown (expect)
  unsigned value;
};

// Runs the steps in order and goes on after a mismatch; the trace gives the step's index from 0
// and its kind. Time moves only in 'T' steps, so everything between two of them shares one master
// clock.
void play(Hle &h, const std::vector<Step> &steps) {
  int i = 0;
  for (const Step &s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++) + " " + s.kind);
    switch (s.kind) {
      case 'W': h.w((uint8_t)s.value); break;
      case 'R': EXPECT_EQ(h.r(), s.value); break;
      case 'S': EXPECT_EQ(h.sr(), s.value); break;
      case 'T': h.tick(s.value); break;
      // Looks at the counter directly, without a sync, and so shows what the last access left.
      case 'B': EXPECT_EQ(h.c->h.busy, s.value); break;
    }
  }
}

// Walks $00 through all its port states. The product is $4000 * $3000 = $0C000000, and shifted
// right by 15 that is $1800, read back as $00 then $18. The status reads between the accesses take
// nothing off the busy count, while a data access takes off up to 6 cycles before it acts.
TEST(Dsp1Protocol, MultiplyAnsweredInTheSameClockAfterItsFourCycles) {
  Hle h;
  // $00 with $4000 × $3000: $1800.
  play(h, {{'S', RQM | DRC},
           {'W', 0x00}, {'S', 0}, {'B', 2},                  // command: 16-bit input, busy 2
           {'T', 2},  {'S', RQM},
           {'W', 0x00}, {'S', RQM | DRS},                    // low byte: DRS up
           {'W', 0x40}, {'S', 0}, {'B', 2},                  // a word in: busy 2 again
           {'W', 0x00}, {'S', RQM | DRS}, {'B', 0},          // same clock: the access costs 6 cycles
           {'W', 0x30}, {'S', 0}, {'B', 4},                  // last input: latency 4
           {'R', 0x00}, {'S', RQM | DRS},                    // same clock: 6 cycles cover the 4
           {'R', 0x18}, {'S', DRC}, {'B', 3},                // output done: 8-bit again, busy 3
           {'T', 3},  {'S', RQM | DRC}});
}

// The opposite case to the multiply: a latency of 40 is longer than the 6 cycles an access brings.
// The early read returns 0, leaves 34 cycles and uses up no output byte, since the full answer
// still follows. The input 0.5 * 2^0 gives about 1.0 * 2^1, which is 2.
TEST(Dsp1Protocol, InverseIsNotReadyInTheSameClockAndReadsZero) {
  Hle h;
  play(h, {{'W', 0x10}, {'T', 2},
           {'W', 0x00}, {'W', 0x40}, {'W', 0x00}, {'W', 0x00}, {'B', 40},
           {'R', 0x00}, {'B', 34}, {'S', 0},                 // RQM clear: 0, 34 cycles left
           {'T', 34}, {'S', RQM},
           {'R', 0xFF}, {'R', 0x7F},                         // $7FFF
           {'T', 2}, {'R', 0x01}, {'R', 0x00}});             // exponent 1
}

// $80 leaves the port in 8-bit mode and after its 2 busy cycles the chip is ready for another
// command, yet the command is still counted.
TEST(Dsp1Protocol, NoOperationTakesNoWords) {
  Hle h;
  play(h, {{'W', 0x80}, {'S', DRC}, {'B', 2}, {'T', 2}, {'S', RQM | DRC}});
  EXPECT_EQ(dsp1_command_count(h.c, 0x80), 1u);
}

// $0A needs the projection set up by $02, so that command comes first. After the four words of a
// line the back end increments its own input and computes the next line without being asked: $40,
// $41, $42 and so on.
TEST(Dsp1Protocol, RasterKeepsProducingLinesUntilTheHostWrites) {
  Hle h;
  h.command(0x02, {0x0800, 0x0400, 0x0300, 0x0100, 0x0200, 0x1000, 0x0800});
  // A copy of the chip's projection, from which the expected words of every line are computed by
  // the direct call.
  Dsp1Projection p = h.c->h.proj;
  ASSERT_EQ(p.valid, 1);
  h.tick(100);
  h.w(0x0A);
  h.tick(2);
  h.word(0x0040);  // line $40
  EXPECT_EQ(h.c->h.busy, 130u);
  for (int line = 0x40; line < 0x43; line++) {
    // The first line costs the full command latency of 130 cycles, the following ones 121.
    h.tick(line == 0x40 ? 130 : 121);
    int16_t in = (int16_t)line, want[4];
    int n = 0;
    ASSERT_TRUE(dsp1_hle_execute_state(&p, 0x0A, &in, 1, want, 4, &n));
    for (int k = 0; k < 4; k++) {
      if (k) h.tick(2);
      uint8_t lo = h.r(), hi = h.r();
      EXPECT_EQ((int16_t)(lo | hi << 8), want[k]) << "line " << line << " word " << k;
    }
    EXPECT_EQ(h.c->h.state, kDsp1Output) << "still producing";
    EXPECT_EQ(h.c->h.input[0], line + 1);
  }
  // A write during output ends the command once the words are through.
  h.tick(121);
  // The write takes the place of one byte access of the line's first word. With the single read
  // after it and the six reads of the loop that makes eight accesses, which is the four words of
  // one line.
  h.w(0xEE);
  EXPECT_EQ(h.c->h.hostWroteDuringOutput, 1);
  h.r();
  for (int k = 1; k < 4; k++) {
    h.tick(2);
    h.r();
    h.r();
  }
  EXPECT_EQ(h.c->h.state, kDsp1Idle);
  // Masked to DRC because the last output word has just started a new busy period, so RQM isn't
  // expected yet.
  EXPECT_EQ(h.sr() & DRC, DRC);
}

// Sets the latches by hand: DRS is masked when the status is read, not cleared, so it shows up as
// soon as DRC goes to 0.
TEST(Dsp1Protocol, StatusNeverShowsDrsInEightBitMode) {
  Hle h;
  h.c->r.drs = 1;
  EXPECT_EQ(h.sr() & DRS, 0);
  h.c->r.drc = 0;
  EXPECT_EQ(h.sr() & DRS, DRS);
}

TEST(Dsp1Protocol, FailureDumpsTheRingOldestFirstAndTheDataPortReadsZero) {
  // One $00 command makes seven data port accesses (a command byte, four input bytes, two output
  // bytes), so thirteen of them make 91 and wrap a ring of 32 entries more than once.
  Hle h;
  // 40 accesses before the failing command: the ring keeps the last 32.
  for (int i = 0; i < 13; i++) h.command(0x00, {0x100, (int16_t)(0x200 + i)});
  h.tick(10);
  uint64_t failAt = h.clock;
  testing::internal::CaptureStderr();
  h.w(0x1A);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dsp1_hle_failed(h.c));
  EXPECT_EQ(dsp1_hle_failed_command(h.c), 0x1A);
  std::vector<unsigned long long> clocks;
  size_t at = 0;
  // Collects the master clock of every dumped access. The increment at the end of the loop steps
  // past the current match, otherwise find() would return it again forever.
  while ((at = err.find("[dsp1-host] master=", at)) != std::string::npos) {
    // 19 is the length of the text searched for, so the conversion starts at the first digit and
    // stops at the first character that isn't one.
    clocks.push_back(strtoull(err.c_str() + at + 19, nullptr, 10));
    at++;
  }
  ASSERT_EQ(clocks.size(), 32u) << err;
  // Equal neighbours are allowed because the two bytes of a word share one clock.
  for (size_t i = 1; i < clocks.size(); i++) EXPECT_LE(clocks[i - 1], clocks[i]) << "oldest first";
  // The failing write itself is in the ring and is its newest entry.
  EXPECT_EQ(clocks.back(), failAt);
  EXPECT_NE(err.find("W=1a sr="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 1a; provide DSP-1 firmware to continue"),
            std::string::npos);
  // Stopped until reset: writes are ignored, the data port reads 0.
  h.tick(1000);
  h.w(0x00);
  h.tick(1000);
  EXPECT_EQ(h.r(), 0);
  EXPECT_EQ(h.sr() & RQM, 0);
  // Reset clears the failure, and the multiply proves that the back end works again: $4000 * $4000
  // shifted right by 15 is $2000.
  dsp1_reset(h.c);
  EXPECT_FALSE(dsp1_hle_failed(h.c));
  EXPECT_EQ(h.command(0x00, {0x4000, 0x4000})[0], 0x2000);
}

// Each case plays its commands on a fresh chip and expects the given command byte to be recorded
// as the one that stopped it. The two $02 cases sit one step outside the accepted range of -$3800
// to $3800.
TEST(Dsp1Protocol, CommandRulesThatStopTheBackEnd) {
  struct Case {
    const char *what;
    std::vector<std::pair<uint8_t, std::vector<int16_t>>> commands;
    uint8_t failing;
  } cases[] = {
      {"$02 with Azs above $3800", {{0x02, {0, 0, 0, 0, 0x100, 0, 0x3801}}}, 0x02},
      {"$02 with Azs below -$3800", {{0x02, {0, 0, 0, 0, 0x100, 0, -0x3801}}}, 0x02},
      {"$06 without $02", {{0x06, {1, 2, 3}}}, 0x06},
      {"$0A without $02", {{0x0A, {0x10}}}, 0x0A},
      {"$0A after a failed $02", {{0x0A, {0x10}}}, 0x0A},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Hle h;
    // Capturing must start after the fixture is built, since its constructor captures stderr too
    // and googletest allows one capture at a time.
    testing::internal::CaptureStderr();
    // command() goes on reading its outputs after a failure; the stopped port answers those reads
    // with 0, so the loop still ends.
    for (auto &cmd : k.commands) h.command(cmd.first, cmd.second);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dsp1_hle_failed(h.c));
    EXPECT_EQ(dsp1_hle_failed_command(h.c), k.failing);
    EXPECT_NE(err.find("HLE stopped"), std::string::npos);
  }
  // A shape mismatch through the direct call.
  int16_t in[3] = {1, 2, 3}, out[4];
  int n = 0;
  // $00 takes two inputs and gets three here. The next two calls cover an output buffer too small
  // for the two words of $04 and a command that isn't supported.
  EXPECT_FALSE(dsp1_hle_execute(0x00, in, 3, out, 4, &n));
  EXPECT_FALSE(dsp1_hle_execute(0x04, in, 2, out, 1, &n)) << "capacity below the output count";
  EXPECT_FALSE(dsp1_hle_execute(0x1A, in, 0, out, 4, &n));
}

TEST(Dsp1Protocol, SyncAtTheLastClockDoesNothingAndAnEarlierOneIsTheNewBase) {
  Hle h;
  h.w(0x10);
  EXPECT_EQ(h.c->h.busy, 2u);
  dsp1_sync(h.c, h.clock);
  EXPECT_EQ(h.c->h.busy, 2u);
  // An earlier clock runs nothing, and the chip counts on from it.
  dsp1_sync(h.c, h.clock - 50);
  EXPECT_EQ(h.c->h.busy, 2u);
  // One DSP cycle is 2.83 master clocks, rounded up to 3. Counted from the earlier clock this runs
  // exactly one cycle; if the chip had kept its old base, the busy count would stay at 2.
  dsp1_sync(h.c, h.clock - 50 + master_for(1));
  EXPECT_EQ(h.c->h.busy, 1u);
}

// The save block through memory.
std::vector<uint8_t> save_block(Dsp1 *c) {
  // The buffer has the fixed block size, and the check on the position shows that saving fills it
  // completely.
  std::vector<uint8_t> b(kDsp1StateSize);
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), true);
  dsp1_saveload(c, (StateStream *)&m);
  EXPECT_EQ(m.pos, b.size());
  return b;
}

// The block is validated before any of it reaches the chip. A failed assertion returns from this
// helper alone, so the calling test goes on with the chip unchanged.
void load_block(Dsp1 *c, std::vector<uint8_t> b) {
  char why[128] = "";
  ASSERT_EQ(dsp1_check_state(b.data(), b.size(), why, sizeof why), 1) << why;
  StateStreamMem m;
  state_stream_mem_init(&m, b.data(), b.size(), false);
  dsp1_saveload(c, (StateStream *)&m);
}

// Master clocks in one second, the same figure that master_for() sets against 7600000 DSP cycles.
constexpr uint64_t kSecond = 21477272;

// A state saved earlier in the session and loaded later: the machine's
// clock goes back, and the chip must go on from there, not wait until the
// clock passes the point the chip had reached before the load.
TEST(Dsp1Protocol, StateLoadedFromEarlierGoesOnAtOnce) {
  Hle h;
  h.clock = 1000000;
  h.w(0x10);
  h.word(0x4000);
  h.word(0);
  ASSERT_EQ(h.c->h.busy, 40u);
  std::vector<uint8_t> st = save_block(h.c);
  // Moves the chip a second past the fixture's clock and so finishes the inverse. The status read
  // below syncs back to the fixture's clock, which runs nothing and becomes the new base.
  dsp1_sync(h.c, h.clock + kSecond);
  EXPECT_EQ(h.sr() & RQM, RQM);
  load_block(h.c, st);
  EXPECT_EQ(h.sr() & RQM, 0) << "the loaded command is busy again";
  uint64_t waited = 0;
  // Polls in steps of 10 master clocks, with a limit of one second so that a chip that waits for
  // its old clock fails the test instead of hanging it. 40 cycles are 114 master clocks, so the
  // wait has to lie between 104 and 124, and with these steps RQM is expected at 120.
  while (!(h.sr() & RQM) && waited < kSecond) {
    h.clock += 10;
    waited += 10;
  }
  EXPECT_GE(waited, master_for(40) - 10);
  EXPECT_LE(waited, master_for(40) + 10);
}

// The last clock travels beside the block (the runtime keeps it with the
// machine's clock): put back, the next sync counts from the saved clock.
TEST(Dsp1Protocol, LastClockRoundTripsBesideTheBlock) {
  Hle h;
  h.clock = 500000;
  h.w(0x10);
  h.word(0x4000);
  h.word(0);
  // Two separate buffers: the chip's block, and 8 bytes for the last clock, which isn't part of
  // the block.
  std::vector<uint8_t> st = save_block(h.c), clk(8);
  StateStreamMem m;
  state_stream_mem_init(&m, clk.data(), clk.size(), true);
  dsp1_saveload_clock(h.c, (StateStream *)&m);
  EXPECT_EQ(m.pos, 8u);
  dsp1_sync(h.c, h.clock + kSecond);
  load_block(h.c, st);
  // Without the clock put back, the next sync would see a time before the chip's last one, run
  // nothing and leave busy at 40 instead of 1.
  state_stream_mem_init(&m, clk.data(), clk.size(), false);
  dsp1_saveload_clock(h.c, (StateStream *)&m);
  // 39 cycles after the save the command is still busy, at 40 it is done,
  // as in a run without the load.
  dsp1_sync(h.c, h.clock + master_for(39));
  EXPECT_EQ(h.c->h.busy, 1u);
  dsp1_sync(h.c, h.clock + master_for(40));
  EXPECT_EQ(h.c->h.busy, 0u);
  // Reads the port directly, because the fixture's sr() would first sync back to the older fixture
  // clock.
  EXPECT_EQ(dsp1_read(h.c, 1) & RQM, RQM);
}

// ---- maths against double precision ----

double angle(int16_t a) { return a * M_PI / 32768.0; }

// Pins values that the tolerance tests can't judge or leave out. The inverse of zero is the
// largest mantissa with exponent 47. For $C000 the value is -0.5, and the answer $C000 with
// exponent 2 is -0.5 * 4 = -2. An exponent of 3 makes the input 4, and the answer is about 2^-2.
TEST(Dsp1Math, EdgeValuesOfInverseSineAndCosine) {
  struct Inv {
    int16_t c, e, wantC, wantE;
  } inv[] = {{0, 0, 0x7FFF, 47}, {0x4000, 0, 0x7FFF, 1}, {(int16_t)0x8000, 0, (int16_t)0xC000, 1},
             {(int16_t)0xC000, 0, (int16_t)0xC000, 2}, {0x4000, 3, 0x7FFF, -2}};
  for (const Inv &k : inv) {
    int16_t c, e;
    dsp1_inverse(k.c, k.e, &c, &e);
    EXPECT_EQ(c, k.wantC) << std::hex << k.c;
    EXPECT_EQ(e, k.wantE) << std::hex << k.c;
  }
  EXPECT_EQ(dsp1_sin((int16_t)0x8000), 0);
  EXPECT_EQ(dsp1_cos((int16_t)0x8000), (int16_t)0x8000);
  EXPECT_EQ(dsp1_sin(0), 0);
  EXPECT_EQ(dsp1_cos(0), 0x7FFF);
  EXPECT_EQ(dsp1_sin(0x4000), 0x7FFF);
  // The sine stays symmetric at -$7FFF, while the cosine of half a turn above does reach $8000.
  EXPECT_EQ(dsp1_sin(-0x4000), -0x7FFF);
}

// Sine and cosine within 12/32768 everywhere (linear steps between the
// 256 grid points); the inverse within 2^-12 relative.
TEST(Dsp1Math, SineCosineAndInverseFollowTheReferences) {
  // The step of 7 is odd, so over the range the angles fall on every offset between two grid
  // points. -32768 is left to the edge test.
  for (int a = -32767; a < 32768; a += 7) {
    EXPECT_NEAR(dsp1_sin((int16_t)a), 32768 * std::sin(angle((int16_t)a)), 12.0) << a;
    EXPECT_NEAR(dsp1_cos((int16_t)a), std::min(32767.0, 32768 * std::cos(angle((int16_t)a))), 12.0) << a;
  }
  for (int c = -32768; c < 32768; c += 13) {
    // Zero has no inverse to compare with; its fixed answer is checked in the edge test.
    if (!c) continue;
    for (int e : {-3, 0, 5}) {
      int16_t ic, ie;
      dsp1_inverse((int16_t)c, (int16_t)e, &ic, &ie);
      // Both sides are mantissa / 32768 times a power of two. Testing their product against 1
      // gives a relative error whatever the size of the value.
      double x = c / 32768.0 * std::ldexp(1.0, e), y = ic / 32768.0 * std::ldexp(1.0, ie);
      EXPECT_NEAR(y * x, 1.0, 1.0 / 4096) << c << " " << e;
    }
  }
}

// Runs a command without chip, port or timing, and returns just the words it produced.
std::vector<int16_t> run(uint8_t cmd, std::vector<int16_t> in) {
  int16_t out[4];
  int n = 0;
  EXPECT_TRUE(dsp1_hle_execute(cmd, in.data(), (int)in.size(), out, 4, &n)) << std::hex << (int)cmd;
  return std::vector<int16_t>(out, out + n);
}

TEST(Dsp1Math, ArithmeticCommandsFollowTheReferences) {
  const int16_t vals[] = {-32768, -20000, -1234, -1, 0, 1, 77, 4096, 16384, 32767};
  for (int16_t a : vals) {
    for (int16_t b : vals) {
      // floor() matters for negative products: -1 * 1 has to give -1, where cutting towards zero
      // would give 0.
      EXPECT_EQ(run(0x00, {a, b})[0], (int16_t)std::floor(a * (double)b / 32768)) << a << "*" << b;
      // Checks just the low bit of the $20 result, which is expected to be set for every operand
      // pair.
      EXPECT_EQ(run(0x20, {a, b})[0] & 1, 1);
      // Flips bits of the operand to get an angle unrelated to its size, so that the operands of 0
      // and 1 don't always meet an angle near zero.
      int16_t ang = (int16_t)(a ^ 0x1357);
      std::vector<int16_t> t = run(0x04, {ang, b});
      // The bound scales the sine table's error of about 12/32768 by the radius and adds 2 for
      // rounding. For a radius of 16384 it comes to 8.5.
      EXPECT_NEAR(t[0], b * std::sin(angle(ang)), 2 + std::abs(b) * 13.0 / 32768);
      EXPECT_NEAR(t[1], b * std::cos(angle(ang)), 2 + std::abs(b) * 13.0 / 32768);
      // Below 16000 each, the rotated components stay under 32000 and fit in 16 bits, so the
      // reference needs no wrapping or clamping.
      if (std::abs(a) < 16000 && std::abs(b) < 16000) {
        std::vector<int16_t> r = run(0x0C, {ang, a, b});
        double s = std::sin(angle(ang)), c = std::cos(angle(ang));
        EXPECT_NEAR(r[0], a * c + s * b, 3 + (std::abs(a) + std::abs(b)) * 13.0 / 32768);
        EXPECT_NEAR(r[1], c * b - s * a, 3 + (std::abs(a) + std::abs(b)) * 13.0 / 32768);
      }
      int16_t z = (int16_t)(a / 3);
      std::vector<int16_t> q = run(0x08, {a, b, z});
      int64_t sum = (int64_t)a * a + (int64_t)b * b + (int64_t)z * z;
      // $08 returns twice the sum of squares as 32 bits, low word first. For 77, 1 and 25 the sum
      // is 6555, so the words are 13110 and 0.
      EXPECT_EQ((uint32_t)(uint16_t)q[0] | (uint32_t)(uint16_t)q[1] << 16, (uint32_t)(sum * 2));
      std::vector<int16_t> rg = run(0x18, {a, b, z, (int16_t)(b / 2)});
      // $18 subtracts the square of its fourth input from the sum and keeps the bits from 15 up.
      // For 4096, 0, 1365 and 0 that is 18640441 >> 15 = 568.
      EXPECT_EQ(rg[0], (int16_t)((sum - (int64_t)(b / 2) * (b / 2)) >> 15));
    }
  }
}

// Distance against the model min(sqrt(S), $7FFF) over the whole input
// range: every X against Y and Z of every magnitude (sums up to 3 x 2^30),
// then random triples. Within 2 + 3 % (the interpolation's step back where
// the mantissa's bit 9 is set); a zero vector gives 0; nothing stops.
TEST(Dsp1Math, DistanceFollowsTheRootOverTheWholeRange) {
  // Returns false after reporting a miss, so that the callers can count misses and stop early. A
  // broken routine would otherwise print millions of failures.
  auto check = [](int16_t x, int16_t y, int16_t z) {
    int16_t in[3] = {x, y, z}, out[4];
    int n = 0;
    if (!dsp1_hle_execute(0x28, in, 3, out, 4, &n) || n != 1) {
      ADD_FAILURE() << "no answer for " << x << "," << y << "," << z;
      return false;
    }
    // The products are formed in double because three squares of 32768 don't fit in a 32-bit int.
    double want = std::min(std::sqrt((double)x * x + (double)y * y + (double)z * z), 32767.0);
    if (std::fabs(out[0] - want) > 2 + want * 0.03) {
      ADD_FAILURE() << x << "," << y << "," << z << " gives " << out[0] << ", want " << want;
      return false;
    }
    return true;
  };
  const int16_t ys[] = {0, 1, -1, 255, -4096, 8000, -16384, 23170, 26755, -30000, 32767, -32768};
  const int16_t zs[] = {0, 181, -23170, -32768};
  // The sweep visits 12 * 4 * 65536, about 3.1 million triples, and ends after five misses. The
  // random part shares the counter and ends at ten.
  int bad = 0;
  for (int16_t y : ys)
    for (int16_t z : zs)
      for (int x = -32768; x < 32768 && bad < 5; x++) bad += !check((int16_t)x, y, z);
  // A fixed seed makes the sequence repeatable, so a reported triple turns up again on the next
  // run.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the 16 bits are taken from
    // higher up.
    return (int16_t)(seed >> 8);
  };
  for (int i = 0; i < 200000 && bad < 10; i++) {
    int16_t x = next(), y = next(), z = next();
    bad += !check(x, y, z);
  }
  int16_t zero[3] = {0, 0, 0}, out[4];
  int n;
  ASSERT_TRUE(dsp1_hle_execute(0x28, zero, 3, out, 4, &n));
  EXPECT_EQ(out[0], 0);
}

// Long vectors through the port: the answer saturates and the back end
// goes on.
TEST(Dsp1Math, LongVectorsThroughThePortSaturate) {
  Hle h;
  testing::internal::CaptureStderr();
  // The true length is 46341, above what a signed word can hold, so $7FFF is expected. The two
  // vectors after it are too long as well, without using the extreme value -32768.
  EXPECT_EQ(h.command(0x28, {-0x8000, -0x8000, 0})[0], 0x7FFF);
  EXPECT_EQ(h.command(0x28, {32767, 32767, 8000})[0], 0x7FFF);
  EXPECT_EQ(h.command(0x28, {30000, 30000, 30000})[0], 0x7FFF);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dsp1_hle_failed(h.c));
  EXPECT_EQ(err.find("HLE stopped"), std::string::npos) << err;
}

// The seven inputs of $02, in the order in which the command takes them.
struct View {
  int16_t fx, fy, fz, lfe, les, aas, azs;
};

// Rebuilds the projection in floating point and compares $02, $06 and $0A with it. All three share
// the state p: $02 fills it, and the other two read it, so the order of calls matters.
TEST(Dsp1Math, ProjectionCommandsFollowTheReferences) {
  const View views[] = {{0x0800, 0x0400, 0x0300, 0x0100, 0x0200, 0x1000, 0x0800},
                        {0x1000, -0x0200, 0x0080, 0x0040, 0x0100, (int16_t)0xC000, -0x0400},
                        {0, 0, 0x0400, 0x0000, 0x0080, 0x2000, 0x0000}};
  for (const View &v : views) {
    Dsp1Projection p;
    // p is a plain local, so it has to be reset before the first command uses it.
    dsp1_hle_state_reset(&p);
    int16_t in[7] = {v.fx, v.fy, v.fz, v.lfe, v.les, v.aas, v.azs}, out[4];
    int n = 0;
    ASSERT_TRUE(dsp1_hle_execute_state(&p, 0x02, in, 7, out, 4, &n));
    ASSERT_EQ(n, 4);
    double sa = std::sin(angle(v.aas)), ca = std::cos(angle(v.aas)), sz = std::sin(angle(v.azs)),
           cz = std::cos(angle(v.azs));
    // The unit vector of the viewing direction. The centre lies at the base point moved along it
    // by lfe - les. In the third view azs is 0, so the vector is (0, 0, 1) and the centre's z is
    // $400 - $80 = $380.
    double nx = -sz * sa, ny = sz * ca, nz = cz;
    double cx = v.fx + (v.lfe - v.les) * nx, cy = v.fy + (v.lfe - v.les) * ny, czc = v.fz + (v.lfe - v.les) * nz;
    EXPECT_EQ(out[0], 0);
    // The tolerance grows with les, since the routine's relative error is multiplied by it.
    EXPECT_NEAR(out[1], -v.les * sz / cz, 2 + std::abs(v.les) * 0.002);
    EXPECT_NEAR(out[2], cx, 3);
    EXPECT_NEAR(out[3], cy, 3);
    // Points around the view centre.
    for (int dx : {-300, 0, 250})
      for (int dy : {-200, 40})
        for (int dz : {-100, 0, 120}) {
          int16_t q[3] = {(int16_t)(cx + dx), (int16_t)(cy + dy), (int16_t)(czc + dz)};
          int16_t o[4];
          ASSERT_TRUE(dsp1_hle_execute_state(&p, 0x06, q, 3, o, 4, &n));
          // Offsets are measured from the centre the routine stored, not from the reference
          // centre, so the small error already allowed for the centre isn't counted again here.
          double rx = q[0] - p.centreX, ry = q[1] - p.centreY, rz = q[2] - p.centreZ;
          // Half of the distance along the viewing direction comes off les. In the third view a
          // point 120 above the centre has a depth of 128 - 60 = 68, a scale of 1.88 and a third
          // output near 482.
          double depth = v.les - (rx * nx + ry * ny + rz * nz) / 2;
          double t = v.les / depth;
          double h = t * (rx * ca + ry * sa), vv = t * (rx * cz * -sa + ry * cz * ca - rz * sz);
          // The outputs saturate, so the reference is limited to the same range before the
          // comparison.
          auto clamp = [](double x) { return std::max(-32767.0, std::min(32767.0, x)); };
          SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy) + "," + std::to_string(dz));
          EXPECT_NEAR(o[0], clamp(h), 3 + std::abs(h) * 0.01);
          EXPECT_NEAR(o[1], clamp(vv), 3 + std::abs(vv) * 0.01);
          EXPECT_NEAR(o[2], clamp(256 * t), 2 + 256 * t * 0.01);
        }
    for (int line : {-40, 0, 60}) {
      int16_t l = (int16_t)line, o[4];
      ASSERT_TRUE(dsp1_hle_execute_state(&p, 0x0A, &l, 1, o, 4, &n));
      // With no tilt, as in the third view, the line number drops out: denom equals les, u and w
      // are both 256, and at its angle of 45 degrees the four words are about 181, -181, 181 and
      // 181.
      double denom = sz * line + cz * v.les;
      double u = 256 * v.les / denom, w = u / cz;
      auto clamp = [](double x) { return std::max(-32767.0, std::min(32767.0, x)); };
      // Limits the two scales before they are multiplied by sine and cosine. Limiting the products
      // instead would give other values once a scale is out of range.
      u = clamp(u);
      w = clamp(w);
      SCOPED_TRACE(line);
      EXPECT_NEAR(o[0], u * ca, 3 + std::abs(u) * 0.01);
      EXPECT_NEAR(o[1], -w * sa, 3 + std::abs(w) * 0.01);
      EXPECT_NEAR(o[2], u * sa, 3 + std::abs(u) * 0.01);
      EXPECT_NEAR(o[3], w * ca, 3 + std::abs(w) * 0.01);
    }
  }
}

// The latency of $02 and $06 depends on the data, so many rows sit on both sides of a boundary:
// with a last first input of $0800, $0B0F takes 336 cycles and $0B10 takes 334. The commands in
// the last two rows are listed with a single figure, and those of $00, $0A and $10 are the busy
// counts that the port tests see.
TEST(Dsp1Math, LatencyTablesOfParameterAndProjection) {
  struct Case {
    uint8_t cmd;
    uint16_t in0, in1, in5, lastFx, lastAas;
    uint32_t want;
  } cases[] = {
      {0x02, 0x0880, 0, 0, 0, 0, 529},      {0x02, 0x0800, 0, 0, 0, 0, 483},
      {0x02, 0x0EE0, 0, 0x8000, 0, 0, 505}, {0x02, 0x0EE0, 0, 0x00C0, 0, 0, 517},
      {0x02, 0x0EE0, 0, 0x1234, 0, 0, 521}, {0x02, 0x1111, 0, 0, 0, 0, 503},
      {0x06, 0, 0x0B0F, 0, 0x0800, 0, 336}, {0x06, 0, 0x0B10, 0, 0x0800, 0, 334},
      {0x06, 0x0430, 0, 0, 0x0EE0, 0x00C0, 327}, {0x06, 0x0100, 0, 0, 0x0EE0, 0x8000, 339},
      {0x06, 0x0100, 0, 0, 0x0EE0, 0x1000, 334}, {0x06, 0x0E60, 0x0080, 0, 0x0EE0, 0x00C0, 351},
      {0x06, 0x0E60, 0x0000, 0, 0x0EE0, 0x00C0, 353}, {0x06, 0x0E60, 0, 0, 0x0EE0, 0x8000, 353},
      {0x06, 0x0E60, 0, 0, 0x0EE0, 0x0001, 356}, {0x06, 0x0EE0, 0x0BD0, 0, 0x0EE0, 0x00C0, 346},
      {0x06, 0x0EE0, 0x0B10, 0, 0x0EE0, 0x00C0, 346}, {0x06, 0x0EE0, 0x0A50, 0, 0x0EE0, 0x00C0, 342},
      {0x06, 0x0EE0, 0x0001, 0, 0x0EE0, 0x00C0, 344}, {0x06, 0x0EE0, 0, 0, 0x0EE0, 0x8000, 321},
      {0x06, 0x0EE0, 0x0BD0, 0, 0x0EE0, 0x0001, 298}, {0x06, 0x0EE0, 0x0BD1, 0, 0x0EE0, 0x0001, 338},
      {0x06, 0x0500, 0, 0, 0x0EE0, 0x0001, 338}, {0x06, 0, 0, 0, 0x0123, 0, 338},
      {0x00, 0, 0, 0, 0, 0, 4},   {0x08, 0, 0, 0, 0, 0, 6},  {0x0A, 0, 0, 0, 0, 0, 130},
      {0x10, 0, 0, 0, 0, 0, 40},  {0x18, 0, 0, 0, 0, 0, 6},  {0x28, 0, 0, 0, 0, 0, 65},
  };
  for (const Case &k : cases) {
    // in holds the current command's words and last the parameters of the latest $02. The
    // positions not named in the table stay 0.
    uint16_t in[7] = {k.in0, k.in1, 0, 0, 0, k.in5, 0}, last[7] = {k.lastFx, 0, 0, 0, 0, k.lastAas, 0};
    EXPECT_EQ(dsp1_hle_latency(k.cmd, in, last), k.want)
        << std::hex << (int)k.cmd << " " << k.in0 << " " << k.in1 << " fx " << k.lastFx << " aas " << k.lastAas;
  }
}

// ---- firmware search and loader ----

// One folder per process, removed with its files when the process ends.
struct FirmwareFolder {
  std::string path = std::string(::testing::TempDir()) + "/dsp1_fw_" + std::to_string(getpid());
  FirmwareFolder() { mkdir(path.c_str(), 0755); }
  // Uses the overload with an error code, since an exception leaving a destructor would end the
  // process.
  ~FirmwareFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::string temp_dir() {
  // Created on the first call and destroyed at process exit, so all the firmware tests share one
  // folder and have to use file names that don't disturb each other.
  static FirmwareFolder folder;
  return folder.path;
}

void write_file(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// What one load attempt gave: the result, the messages and the chip. The caller owns the chip and
// has to destroy it.
struct Loaded {
  int result;
  std::string err;
  Dsp1 *c;
};

Loaded load_with_env(const std::string &env, const char *romPath = nullptr) {
  Loaded l;
  l.c = dsp1_create();
  // Replaces any value from the environment, and the variable is removed again below so that a
  // later test doesn't inherit this path.
  setenv("ZORVANE_DSP1_ROM", env.c_str(), 1);
  testing::internal::CaptureStderr();
  l.result = dsp1_load_firmware(l.c, romPath);
  l.err = testing::internal::GetCapturedStderr();
  unsetenv("ZORVANE_DSP1_ROM");
  return l;
}

// One byte too few and one too many. The right size is 2048 program words of three bytes plus 1024
// data words of two, 6144 + 2048 = 8192. A refused file isn't an error for the caller: the chip
// falls back to the built-in back end.
TEST(Dsp1Firmware, WrongSizesAreRefusedWithTheirSize) {
  std::string d = temp_dir();
  for (size_t size : {8191u, 8193u}) {
    std::string p = d + "/fw_" + std::to_string(size);
    write_file(p, std::vector<uint8_t>(size, 0x11));
    Loaded l = load_with_env(p);
    EXPECT_EQ(l.result, 0);
    EXPECT_NE(l.err.find("[dsp1] " + p + " is " + std::to_string(size) + " bytes, expected 8192 - ignoring"),
              std::string::npos)
        << l.err;
    EXPECT_NE(l.err.find("no firmware found; using firmware-free HLE"), std::string::npos);
    EXPECT_TRUE(dsp1_hle_active(l.c));
    EXPECT_FALSE(dsp1_firmware_loaded(l.c));
    dsp1_destroy(l.c);
  }
}

TEST(Dsp1Firmware, BothByteOrdersLoadAndNameTheirOrder) {
  std::string d = temp_dir();
  // The listed instructions begin at program word 1, because word 0 holds the entry word by which
  // the loader can tell the byte order. The data words differ when their bytes are swapped, so a
  // wrong order can't pass.
  upd::Image img({upd::ld(0x1234, upd::DA), upd::ld(0xBEEF, upd::DB)});
  img.data[0] = 0xA55A;
  img.data[1023] = 0x1234;
  for (bool be : {false, true}) {
    std::string p = d + (be ? "/big.rom" : "/little.rom");
    write_file(p, img.bytes(be));
    Loaded l = load_with_env(p);
    EXPECT_EQ(l.result, 1);
    EXPECT_NE(l.err.find(std::string("[dsp1] loaded ") + p + (be ? " (reversed" : " (ares") + " firmware byte order)"),
              std::string::npos)
        << l.err;
    EXPECT_EQ(l.c->program[0], upd::kEntry);
    EXPECT_EQ(l.c->program[1], img.program[1]);
    EXPECT_EQ(l.c->dataRom[0], 0xA55A) << "data words swapped back";
    EXPECT_EQ(l.c->dataRom[1023], 0x1234);
    dsp1_destroy(l.c);
  }
}

// Covers images whose first word is the entry word in neither order. Bytes C5 12 34 read as the
// little-endian word $3412C5, whose top two bits are clear, so the image counts as reversed. With
// F4 as the third byte those bits are set and it stays little-endian.
TEST(Dsp1Firmware, FirstWordInNeitherOrderFollowsTheTopBitsRule) {
  struct Case {
    uint8_t b0, b1, b2;
    const char *order;
  } cases[] = {{0x00, 0x00, 0x00, "ares"},   // all zeros: little-endian
               {0xC5, 0x12, 0x34, "reversed"},  // first byte $C0 or more, top bits of the LE word clear
               {0xC5, 0x12, 0xF4, "ares"},  // top bits set: little-endian
               {0x12, 0x34, 0x56, "ares"}};
  std::string d = temp_dir();
  for (const Case &k : cases) {
    std::vector<uint8_t> b(8192, 0);
    b[0] = k.b0;
    b[1] = k.b1;
    b[2] = k.b2;
    std::string p = d + "/odd.rom";
    write_file(p, b);
    Loaded l = load_with_env(p);
    EXPECT_EQ(l.result, 1);
    EXPECT_NE(l.err.find(std::string("(") + k.order + " firmware byte order)"), std::string::npos)
        << std::hex << (int)k.b0 << ": " << l.err;
    dsp1_destroy(l.c);
  }
}

TEST(Dsp1Firmware, SearchOrderAndNoHangOnAFifo) {
  std::string d = temp_dir(), fifo = d + "/fw.fifo";
  // mkfifo() fails if the name already exists, so a leftover is removed first.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  char old[4096];
  // The working directory belongs to the whole process, so it is remembered here and put back at
  // the end for the tests that follow.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  std::string work = d + "/cwd", game = d + "/game";
  mkdir(work.c_str(), 0755);
  mkdir((work + "/firmware").c_str(), 0755);
  mkdir(game.c_str(), 0755);
  write_file(game + "/dsp1b.rom", upd::Image().bytes(false));
  ASSERT_EQ(chdir(work.c_str()), 0);
  // The variable names a FIFO: passed over; nothing in the working
  // directory; the ROM's folder has dsp1b.rom.
  Loaded a = load_with_env(fifo, (game + "/game.sfc").c_str());
  EXPECT_EQ(a.result, 1) << a.err;
  EXPECT_NE(a.err.find("loaded " + game + "/dsp1b.rom"), std::string::npos) << a.err;
  dsp1_destroy(a.c);
  // firmware/dsp1.bin in the working directory comes before the ROM's folder.
  write_file(work + "/firmware/dsp1.bin", upd::Image().bytes(true));
  Loaded b = load_with_env("", (game + "/game.sfc").c_str());
  // The two images differ in byte order, so the word "reversed" confirms which file was read as
  // well as its path.
  EXPECT_NE(b.err.find("loaded firmware/dsp1.bin (reversed"), std::string::npos) << b.err;
  dsp1_destroy(b.c);
  ASSERT_EQ(chdir(old), 0);
  unlink(fifo.c_str());
}

// ---- the uPD77C25 core ----

struct Core {
  // Fixture for the processor core, which runs a small image and owns the chip. The first
  // instruction executed is the image's entry word, so run counts in the tests are one higher than
  // the number of listed instructions.
  Dsp1 *c;
  uint64_t cycles = 0;
  explicit Core(const upd::Image &img, bool be = false) {
    c = dsp1_create();
    std::vector<uint8_t> b = img.bytes(be);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_image(c, b.data(), b.size(), "test"), 1);
    testing::internal::GetCapturedStderr();
  }
  ~Core() { dsp1_destroy(c); }
  // Runs exactly n instructions.
  void run(uint64_t n) {
    // The clock is worked out from the running total, not added up per call, so rounding doesn't
    // accumulate over many short runs. A test that syncs the chip itself can't use run()
    // afterwards, because the total would no longer match.
    cycles += n;
    dsp1_sync(c, (cycles * 21477272 + 7599999) / 7600000);
    ASSERT_EQ(dsp1_instructions_executed(c), cycles);
  }
};

using namespace upd;

TEST(Dsp1Core, ImmediateLoadsReachEveryDestination) {
  // Order matters: the load into DMEM writes at the address that DDP received earlier, cut from
  // $01A5 to $A5.
  Core k(Image({ld(0x1234, DA), ld(0x8001, DB), ld(0x0F0F, DTR), ld(0x01A5, DDP), ld(0x07FF, DRP), ld(0x2222, DK),
                ld(0x3333, DL), ld(0x4444, DTRB), ld(0x5555, DMEM), ld(0x6666, SOL)}));
  // One entry instruction and ten loads.
  k.run(11);
  const Dsp1Regs &r = k.c->r;
  EXPECT_EQ(r.a, 0x1234);
  EXPECT_EQ(r.b, 0x8001);
  EXPECT_EQ(r.tr, 0x0F0F);
  EXPECT_EQ(r.dp, 0xA5) << "8 bits";
  EXPECT_EQ(r.rp, 0x3FF) << "10 bits";
  EXPECT_EQ(r.k, 0x2222);
  EXPECT_EQ(r.l, 0x3333);
  EXPECT_EQ(r.trb, 0x4444);
  EXPECT_EQ(k.c->dataRam[0xA5], 0x5555);
  EXPECT_EQ(r.so, 0x6666);
  EXPECT_EQ(r.pc, 11);
}

// One ALU operation with its expected result and flags. acc selects A (0) or B (1), q is the
// accumulator's starting value and p the operand, which is passed through TR.
struct AluCase {
  const char *name;
  unsigned fn, acc;
  uint16_t q, p;
  uint16_t otherCarrySource;  // value added to $FFFF in the other accumulator first (1 sets its carry)
  uint16_t want;
  uint8_t c, z, s0, ov0, ov1, s1;
};

class Dsp1Alu : public testing::TestWithParam<AluCase> {};

TEST_P(Dsp1Alu, ResultAndFlags) {
  const AluCase &t = GetParam();
  // Some operations take their carry from the other accumulator's flags, so those have to be set
  // up first. $FFFF + 1 sets the carry and $FFFF + 0 leaves it clear; the two loads in between
  // must not disturb it.
  unsigned other = t.acc ^ 1;
  Core k(Image({ld(0xFFFF, other ? DB : DA), ld(t.otherCarrySource, DTR), op(TR, NON, ADD, other),
                ld(t.q, t.acc ? DB : DA), ld(t.p, DTR), op(TR, NON, t.fn, t.acc)}));
  // The entry instruction and six more; the operation under test is the last.
  k.run(7);
  const Dsp1Flags &f = t.acc ? k.c->fb : k.c->fa;
  EXPECT_EQ(t.acc ? k.c->r.b : k.c->r.a, t.want);
  EXPECT_EQ(f.c, t.c);
  EXPECT_EQ(f.z, t.z);
  EXPECT_EQ(f.s0, t.s0);
  EXPECT_EQ(f.ov0, t.ov0);
  EXPECT_EQ(f.ov1, t.ov1);
  EXPECT_EQ(f.s1, t.s1);
}

// S1 keeps the true sign when S0 is wrong through overflow: $7FFF + 1 has S0 = 1 and S1 = 0, $8000
// - 1 has S0 = 0 and S1 = 1. With the other carry set, SBB gives $10 - 1 - 1 = $0E. The operand
// $9999 shows that DEC, INC and CMP ignore it. The names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Operations, Dsp1Alu,
    testing::Values(AluCase{"OrOnA", OR, 0, 0x0F00, 0x00F0, 0, 0x0FF0, 0, 0, 0, 0, 0, 0},
                    AluCase{"AndOnB", AND, 1, 0x0FF0, 0x00FF, 0, 0x00F0, 0, 0, 0, 0, 0, 0},
                    AluCase{"XorToZero", XOR, 0, 0x5A5A, 0x5A5A, 0, 0x0000, 0, 1, 0, 0, 0, 0},
                    AluCase{"AddOverflows", ADD, 0, 0x7FFF, 0x0001, 0, 0x8000, 0, 0, 1, 1, 1, 0},
                    AluCase{"AddCarries", ADD, 1, 0xFFFF, 0x0001, 0, 0x0000, 1, 1, 0, 0, 0, 0},
                    AluCase{"SubBorrows", SUB, 0, 0x0000, 0x0001, 0, 0xFFFF, 1, 0, 1, 0, 0, 1},
                    AluCase{"SubOverflows", SUB, 1, 0x8000, 0x0001, 0, 0x7FFF, 0, 0, 0, 1, 1, 1},
                    AluCase{"SbbTakesTheOtherCarry", SBB, 0, 0x0010, 0x0001, 1, 0x000E, 0, 0, 0, 0, 0, 0},
                    AluCase{"SbbWithoutIt", SBB, 0, 0x0010, 0x0001, 0, 0x000F, 0, 0, 0, 0, 0, 0},
                    AluCase{"AdcTakesTheOtherCarry", ADC, 1, 0x0010, 0x0001, 1, 0x0012, 0, 0, 0, 0, 0, 0},
                    AluCase{"Decrement", DEC, 0, 0x0001, 0x9999, 0, 0x0000, 0, 1, 0, 0, 0, 0},
                    AluCase{"Increment", INC, 1, 0x7FFF, 0x9999, 0, 0x8000, 0, 0, 1, 1, 1, 0},
                    AluCase{"Not", CMP, 0, 0x00FF, 0x9999, 0, 0xFF00, 0, 0, 1, 0, 0, 1},
                    AluCase{"ShiftRightKeepsTheSign", SHR1, 0, 0x8003, 0, 0, 0xC001, 1, 0, 1, 0, 0, 1},
                    AluCase{"ShiftLeftTakesTheOtherCarry", SHL1, 0, 0x4001, 0, 1, 0x8003, 0, 0, 1, 0, 0, 1},
                    AluCase{"ShiftLeftOutCarries", SHL1, 1, 0x8001, 0, 0, 0x0002, 1, 0, 0, 0, 0, 0},
                    AluCase{"ShiftLeftTwoShiftsOnesIn", SHL2, 0, 0x0001, 0, 0, 0x0007, 0, 0, 0, 0, 0, 0},
                    AluCase{"ShiftLeftFourShiftsOnesIn", SHL4, 1, 0x0801, 0, 0, 0x801F, 0, 0, 1, 0, 0, 1},
                    AluCase{"ByteSwap", XCHG, 0, 0x1234, 0, 0, 0x3412, 0, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<AluCase> &i) { return std::string(i.param.name); });

TEST(Dsp1Core, DataPointerAndRomPointerModifiers) {
  // After the pointer select come the step for DP's low nibble (1 up, 2 down, 3 clear), the XOR
  // value for its high nibble and the decrement of RP. In the step that wraps, $10 becomes $1F by
  // the decrement and then $4F, since 1 XOR 5 is 4.
  Core k(Image({ld(0x0012, DDP), op(TRB, NON, NOP, 0, PIDB, 1), op(TRB, NON, NOP, 0, PIDB, 2),
                op(TRB, NON, NOP, 0, PIDB, 2), op(TRB, NON, NOP, 0, PIDB, 2), op(TRB, NON, NOP, 0, PIDB, 2, 0x5),
                op(TRB, NON, NOP, 0, PIDB, 3), ld(0x0000, DRP), op(TRB, NON, NOP, 0, PIDB, 0, 0, 1),
                ld(0x0033, DTR), op(TR, DDP, NOP, 0, PIDB, 1, 0xF), op(TR, DRP, NOP, 0, PIDB, 0, 0, 1)}));
  k.run(3);
  EXPECT_EQ(k.c->r.dp, 0x13);
  k.run(3);
  EXPECT_EQ(k.c->r.dp, 0x10);
  k.run(1);
  EXPECT_EQ(k.c->r.dp, 0x4F) << "decrement wraps within the low nibble, the high nibble takes XOR $5";
  k.run(1);
  EXPECT_EQ(k.c->r.dp, 0x40);
  k.run(2);
  EXPECT_EQ(k.c->r.rp, 0x3FF) << "10-bit decrement";
  k.run(2);
  EXPECT_EQ(k.c->r.dp, 0x33) << "a move into DP is not modified";
  k.run(1);
  EXPECT_EQ(k.c->r.rp, 0x33) << "nor is a move into RP";
}

TEST(Dsp1Core, RomAndRamSourcesAndTheKlLoads) {
  // Prepares two RAM words whose addresses differ just in bit $40, at $02 and $42. With DP back at
  // $02, one KLM move then has to take L from the source and K from $42.
  Image img({ld(0x0005, DRP), ld(0x0002, DDP), ld(0x7777, DMEM), ld(0x0042, DDP), ld(0x1357, DMEM),
             ld(0x0002, DDP), op(ROM, DA), op(MEM, DB), op(MEM, KLR), op(ROM, KLM), op(SGN, DTR)});
  img.data[5] = 0xCAFE;
  Core k(img);
  k.run(12);
  EXPECT_EQ(k.c->r.a, 0xCAFE);
  EXPECT_EQ(k.c->r.b, 0x7777);
  EXPECT_EQ(k.c->r.l, (int16_t)0xCAFE) << "KLM: L from the source";
  EXPECT_EQ(k.c->r.k, 0x1357) << "KLM: K = RAM[DP | $40]";
  EXPECT_EQ(k.c->r.tr, 0x8000) << "SGN with S1 of set A clear";
}

TEST(Dsp1Core, MAndNFollowKAndLAfterEveryInstruction) {
  // The 31-bit product is held shifted left by one: $4000 * 3 = 49152, doubled $18000, so M is 1
  // and N is $8000. The last load gives -24576, doubled $FFFF4000, so M is -1 and N is $4000.
  Core k(Image({ld(0x4000, DK), ld(0x0003, DL), ld((uint16_t)-0x2000, DK)}));
  k.run(2);
  EXPECT_EQ(k.c->r.m, 0);
  EXPECT_EQ(k.c->r.n, 0);
  k.run(1);
  EXPECT_EQ(k.c->r.m, 1);
  EXPECT_EQ((uint16_t)k.c->r.n, 0x8000);
  k.run(1);
  EXPECT_EQ(k.c->r.m, -1);
  EXPECT_EQ((uint16_t)k.c->r.n, (uint16_t)(-0x2000 * 3 * 2));
}

TEST(Dsp1Core, SixteenEntryStackWraps) {
  std::vector<uint32_t> code;
  // Every call goes to the very next word, so the program runs straight on while each step pushes
  // one return address.
  for (int i = 0; i < 17; i++) code.push_back(jp(CALL, (uint16_t)(i + 2)));  // word i+1 calls word i+2
  code.push_back(op(TRB, NON, NOP, 0, PIDB, 0, 0, 0, true));                 // RT
  // The braces are needed: with parentheses this line would declare a function taking an Image.
  Core k{Image(code)};
  k.run(18);
  EXPECT_EQ(k.c->r.sp, 1) << "17 pushes wrap to 1";
  EXPECT_EQ(k.c->r.stack[0], 18) << "the 17th return address overwrote entry 0";
  EXPECT_EQ(k.c->r.stack[1], 3);
  k.run(1);
  EXPECT_EQ(k.c->r.pc, 18) << "RT pops the latest";
  EXPECT_EQ(k.c->r.sp, 0);
}

// The firmware core after a load from earlier on runs on at once.
TEST(Dsp1Core, StateLoadedFromEarlierRunsOnAtOnce) {
  Core k{Image()};
  dsp1_sync(k.c, 1000000);
  std::vector<uint8_t> st = save_block(k.c);
  dsp1_sync(k.c, 1000000 + kSecond);
  load_block(k.c, st);
  uint64_t before = dsp1_instructions_executed(k.c);
  // This sync lies before the chip's last clock, so it runs nothing and just sets the base for the
  // 500 cycles that follow.
  dsp1_sync(k.c, 1000000);
  dsp1_sync(k.c, 1000000 + master_for(500));
  EXPECT_EQ(dsp1_instructions_executed(k.c) - before, 500u);
}

// A sync over more than a second of the chip's time (a clock far from the
// chip's) runs a second and 4096 instructions, drops the rest, and says so
// once per run.
TEST(Dsp1Core, SyncGuardBoundsOneCallAndIsReportedOnce) {
  Core k{Image()};
  for (int call = 0; call < 2; call++) {
    SCOPED_TRACE(call);
    uint64_t before = dsp1_instructions_executed(k.c);
    testing::internal::CaptureStderr();
    // Asks for three seconds, about 22.8 million cycles. The target is relative to the chip's own
    // clock, since that clock has moved on by the second call.
    dsp1_sync(k.c, k.c->lastClock + 3 * kSecond);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp1_instructions_executed(k.c) - before, (uint64_t)kDsp1SyncGuardCycles + 4096);
    // The cycles that weren't run are dropped. Left in the budget, they would be made up by the
    // next sync.
    EXPECT_EQ(k.c->budget, 0);
    EXPECT_EQ(err.find("[dsp1] sync guard tripped; DSP is not converging") != std::string::npos, call == 0) << err;
  }
  // A sync within the bound runs all of its cycles.
  uint64_t before = dsp1_instructions_executed(k.c);
  dsp1_sync(k.c, k.c->lastClock + kSecond / 2);
  // Half a second is 3.8 million cycles; the tolerance of 1 covers the rounding of the clock
  // conversion.
  EXPECT_NEAR((double)(dsp1_instructions_executed(k.c) - before), 3800000.0, 1.0);
}

TEST(Dsp1Core, ConditionalJumpsReadTheFlags) {
  // The entry is word 0, so JZA stands at word 4 and jumps over word 5. JNZA at word 7 would go
  // back to word 1 if taken, and then TRB would not be loaded within the eight instructions run.
  Core k(Image({ld(0x0000, DA), ld(0x0000, DTR), op(TR, NON, OR, 0), jp(JZA, 6), ld(0x1111, DB), ld(0x2222, DB),
                jp(JNZA, 1), ld(0x3333, DTRB)}));
  k.run(8);
  EXPECT_EQ(k.c->r.b, 0x2222) << "JZA taken skips the first load";
  EXPECT_EQ(k.c->r.trb, 0x3333) << "JNZA not taken";
}

TEST(Dsp1Core, StatusWritesKeepRqmAndDrs) {
  Core k(Image({ld(0x0001, DDR), ld(0xFFFF, DSR), ld(0x0000, DSR)}));
  k.run(2);
  ASSERT_EQ(k.c->r.rqm, 1);
  // Set by hand, as no host access takes place in this test that would raise it halfway through a
  // word.
  k.c->r.drs = 1;
  k.run(1);
  // Writing $FFFF also sets DRC, which hides DRS in the status. The write of 0 that follows clears
  // DRC, and the preserved DRS becomes visible.
  EXPECT_EQ(dsp1_status(k.c), 0x8000 | 0x6F83) << "every writable bit, RQM kept, DRS hidden by DRC";
  k.run(1);
  EXPECT_EQ(k.c->r.rqm, 1);
  EXPECT_EQ(k.c->r.drs, 1);
  EXPECT_EQ(dsp1_status(k.c), 0x8000 | 0x1000);
}

// The firmware hands out a byte, takes one from the host and answers with
// it plus one; in 8-bit mode and in 16-bit mode.
TEST(Dsp1Core, DataRegisterHandshakeWithTheHost) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16-bit" : "8-bit");
    // The jumps to their own address wait for RQM to drop. Reading DR raises RQM and so asks the
    // host for data, while DRNF fetches the answer without raising it again. The data travels from
    // the host through A, gains one and goes back out through DR.
    Core k(Image({ld(wide ? 0x0000 : 0x0400, DSR), ld(0x12AB, DDR), jp(JRQM, 3), op(DR, NON), jp(JRQM, 5),
                  op(DRNF, DA), op(TRB, NON, INC, 0), op(A, DDR), jp(JRQM, 9), jp(JMP, 10)}));
    k.run(3);
    EXPECT_EQ(dsp1_read(k.c, 1) & 0x80, 0x80) << "RQM: a byte for the host";
    EXPECT_EQ(dsp1_read(k.c, 0), 0xAB);
    if (wide) {
      EXPECT_EQ(dsp1_read(k.c, 1) & 0x90, 0x90) << "DRS after the low byte";
      EXPECT_EQ(dsp1_read(k.c, 0), 0x12);
    }
    EXPECT_EQ(dsp1_read(k.c, 1) & 0x80, 0) << "taken";
    // The wait falls through because the host has read, DR is read, and the next wait starts to
    // spin.
    k.run(3);
    EXPECT_EQ(dsp1_read(k.c, 1) & 0x80, 0x80) << "the firmware asks for input";
    dsp1_write(k.c, 0, 0x41);
    if (wide) dsp1_write(k.c, 0, 0x70);
    EXPECT_EQ(dsp1_read(k.c, 1) & 0x80, 0);
    // Leaves the wait, fetches, increments, sends and waits again. In 16-bit mode the reply to
    // $7041 is $7042, so the high byte comes back unchanged.
    k.run(5);
    EXPECT_EQ(dsp1_read(k.c, 0), 0x42);
    if (wide) EXPECT_EQ(dsp1_read(k.c, 0), 0x70);
  }
}

TEST(Dsp1Core, CommandBytesAreCountedWhenRqmIsSet) {
  // Selects 8-bit mode, raises RQM with a read of DR and then loops, so the program doesn't touch
  // the port again between the two host writes.
  Core k(Image({ld(0x0400, DSR), op(DR, NON), jp(JMP, 3)}));
  k.run(3);
  dsp1_write(k.c, 0, 0x28);
  dsp1_write(k.c, 0, 0x28);  // RQM now clear: a data byte
  EXPECT_EQ(dsp1_command_count(k.c, 0x28), 1u);
  EXPECT_EQ(dsp1_host_writes(k.c), 2u);
}

TEST(Dsp1Core, MissingFirmwareIsReportedOncePerChip) {
  Dsp1 *c = dsp1_create();
  testing::internal::CaptureStderr();
  // No image was loaded and no firmware search was made, so neither the core nor the built-in back
  // end can run. The exact comparison below also proves that the second sync prints nothing.
  dsp1_sync(c, 1000);
  dsp1_sync(c, 2000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[dsp1] firmware missing; DSP-1 will not execute. Set ZORVANE_DSP1_ROM or place "
                 "dsp1b.rom/dsp1.rom nearby.\n");
  EXPECT_EQ(dsp1_instructions_executed(c), 0u);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  dsp1_destroy(c);
}

TEST(Dsp1Core, DataRamByteAccessors) {
  Dsp1 *c = dsp1_create();
  // An odd address selects the high byte of a word: $11 and $10 are both word 8 and together form
  // $ABCD. For the read at $211 the word address is $108, which wraps to 8.
  dsp1_write_data_ram(c, 0x11, 0xAB);
  dsp1_write_data_ram(c, 0x10, 0xCD);
  EXPECT_EQ(c->dataRam[8], 0xABCD);
  EXPECT_EQ(dsp1_read_data_ram(c, 0x211), 0xAB) << "word address wraps at 256";
  EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
  dsp1_destroy(c);
}

}  // namespace
