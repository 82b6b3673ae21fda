// S-DSP: BRR decoding, envelopes, noise, pitch modulation, echo/FIR, key
// on/off timing and the output ring, against values worked out by hand
// from the chip's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/audio_trace.h"
#include "machine/dsp.h"
#include "tests/support/test_support.h"

namespace {

struct DspFix {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000, 0);
  Dsp *dsp;
  DspFix() {
    dsp = dsp_init(aram.data());
    dsp_reset(dsp);
    run(2);                      // soft reset puts every voice in release
    dsp_write(dsp, 0x6C, 0x20);  // run: no soft reset, no mute, echo writes off
    dsp_advance(dsp, dsp_available(dsp));
  }
  ~DspFix() { dsp_free(dsp); }
  int16_t left(uint32_t k) {
    int16_t l, r;
    dsp_peek(dsp, k, &l, &r);
    return l;
  }
  DspVoice &v(int i) { return dsp->s.voices[i]; }
  void run(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(dsp);
  }
  // Directory entry for source n: start and loop address.
  void dir(int n, uint16_t start, uint16_t loop) {
    uint16_t at = (uint16_t)(dsp->s.dir_page + n * 4);
    aram[at] = (uint8_t)start, aram[at + 1] = (uint8_t)(start >> 8);
    aram[at + 2] = (uint8_t)loop, aram[at + 3] = (uint8_t)(loop >> 8);
  }
  // Forces a block decode of voice 0 at `addr` on the next sample.
  void decode_at(uint16_t addr, int16_t old, int16_t older) {
    v(0).decode_address = addr;
    v(0).brr_flags = 0;
    v(0).brr_old = old;
    v(0).brr_older = older;
    v(0).pitch_counter = 0xFFFF;
    v(0).pitch = 1;
    dsp_cycle(dsp);
  }
};

struct BrrCase {
  const char *what;
  uint8_t header;  // range << 4 | filter << 2
  uint8_t data;    // first byte: two nibbles
  int16_t old, older;
  int16_t first, second;
};

// Worked by hand: s = (n << range) >> 1; filters add old/older terms with
// arithmetic shifts; the result is clamped to 16 bits and kept as 15 bits.
const BrrCase kBrr[] = {
    {"range 0 filter 0", 0x00, 0x7F, 0, 0, 3, -1},
    {"range 1", 0x10, 0x71, 0, 0, 7, 1},
    {"range 4", 0x40, 0x29, 0, 0, 16, -56},
    {"range 12 extremes", 0xC0, 0x78, 0, 0, 14336, -16384},
    {"range 13 negative -> -2048", 0xD0, 0x87, 0, 0, -2048, 0},
    {"range 15 negative -> -2048", 0xF0, 0xF1, 0, 0, -2048, 0},
    {"filter 1", 0x04, 0x00, 1000, 500, 937, 878},
    {"filter 2", 0x08, 0x00, 1000, 500, 1437, 1801},
    {"filter 3", 0x0C, 0x00, 1000, 500, 1389, 1682},
    {"filter 1 wraps at 15 bits", 0xC4, 0x70, 16000, 0, -3432, -3218},
};

void PrintTo(const BrrCase &c, std::ostream *os) { *os << c.what; }
class DspBrr : public ::testing::TestWithParam<BrrCase> {};

TEST_P(DspBrr, FirstSamplesOfBlock) {
  const BrrCase &c = GetParam();
  DspFix f;
  f.aram[0x1000] = c.header;
  f.aram[0x1001] = c.data;
  f.decode_at(0x1000, c.old, c.older);
  EXPECT_EQ(f.v(0).decode_buffer[3], c.first);
  EXPECT_EQ(f.v(0).decode_buffer[4], c.second);
  EXPECT_EQ(f.v(0).decode_address, 0x1009);
}

INSTANTIATE_TEST_SUITE_P(Table, DspBrr, ::testing::ValuesIn(kBrr));


TEST(Dsp, BlockTailCarriesOverAndLoopEndFlags) {
  DspFix f;
  f.dir(0, 0x1000, 0x2000);
  f.aram[0x1000] = 0x03;  // end + loop, range 0: nibble 2 -> 1
  for (int i = 1; i < 9; i++) f.aram[0x1000 + i] = 0x22;
  f.aram[0x2000] = 0x01;  // end without loop: nibble 4 -> 2
  for (int i = 1; i < 9; i++) f.aram[0x2000 + i] = 0x44;
  f.decode_at(0x1000, 0, 0);
  EXPECT_EQ(f.v(0).decode_buffer[18], 1);
  EXPECT_EQ(f.v(0).brr_flags, 3);
  f.dsp->s.regs[0x7C] = 0;
  f.v(0).pitch_counter = 0xFFFF;
  f.run(1);
  EXPECT_EQ(f.v(0).decode_address, 0x2009);  // went to the loop address
  EXPECT_EQ(dsp_read(f.dsp, 0x7C), 0x01);
  EXPECT_EQ(f.v(0).decode_buffer[0], 1);
  EXPECT_EQ(f.v(0).decode_buffer[2], 1);
  EXPECT_EQ(f.v(0).decode_buffer[3], 2);
  // The next block boundary after an end-without-loop block releases the
  // voice with a zero envelope.
  f.v(0).env_state = 2;
  f.v(0).envelope = 1500;
  f.v(0).pitch_counter = 0xFFFF;
  f.run(1);
  EXPECT_EQ(f.v(0).env_state, 4);
  EXPECT_EQ(f.v(0).envelope, 0);
}

TEST(Dsp, EndxResetAndClear) {
  std::vector<uint8_t> aram(0x10000);
  Dsp *d = dsp_init(aram.data());
  dsp_reset(d);
  EXPECT_EQ(dsp_read(d, 0x7C), 0xFF);
  dsp_write(d, 0x7C, 0x5A);
  EXPECT_EQ(dsp_read(d, 0x7C), 0x00);
  dsp_free(d);
}

TEST(Dsp, KeyOnIsHandledOnEvenSamplesOnly) {
  DspFix f;
  f.dir(3, 0x1234, 0x1234);
  dsp_write(f.dsp, 0x04, 3);     // SRCN
  dsp_write(f.dsp, 0x05, 0x8F);  // ADSR, attack rate 15
  ASSERT_EQ(f.dsp->s.even_sample, 0);
  dsp_write(f.dsp, 0x4C, 0x01);
  f.run(1);  // odd sample: still pending
  EXPECT_EQ(f.v(0).key_on, 1);
  EXPECT_EQ(f.v(0).envelope, 0);
  f.run(1);  // handled: start address, attack +1024 in the same sample
  EXPECT_EQ(f.v(0).key_on, 0);
  EXPECT_EQ(f.v(0).decode_address, 0x1234);
  EXPECT_EQ(f.v(0).envelope, 1024);
  f.run(1);
  EXPECT_EQ(f.v(0).envelope, 2047);
  EXPECT_EQ(f.v(0).env_state, 1);
  EXPECT_EQ(dsp_read(f.dsp, 0x08), 2047 >> 4);  // ENVX
}

TEST(Dsp, KeyOnCancelledBeforeHandled) {
  DspFix f;
  dsp_write(f.dsp, 0x4C, 0x03);
  f.run(1);
  dsp_write(f.dsp, 0x4C, 0x02);  // voice 0's bit clear: its key-on is dropped
  f.run(1);
  EXPECT_EQ(f.v(0).key_on, 0);
  EXPECT_EQ(f.v(0).env_state, 4);
  EXPECT_EQ(f.v(1).env_state, 0);
}

TEST(Dsp, KeyOffReleasesBy8PerSample) {
  DspFix f;
  dsp_write(f.dsp, 0x05, 0x80);  // ADSR with sustain rate 0: the level holds until key-off
  f.v(0).env_state = 2;
  f.v(0).envelope = 100;
  dsp_write(f.dsp, 0x5C, 0x01);
  f.run(1);  // odd: not yet
  EXPECT_EQ(f.v(0).env_state, 2);
  f.run(1);
  EXPECT_EQ(f.v(0).env_state, 4);
  EXPECT_EQ(f.v(0).envelope, 92);
  f.run(11);
  EXPECT_EQ(f.v(0).envelope, 4);
  f.run(1);
  EXPECT_EQ(f.v(0).envelope, 0);
}

// A voice released to zero with no pitch shows zeros after one sample,
// whatever its ENVX, OUTX or output held (written by the SPC700 or loaded
// from a state), and keeps showing them.
struct ShownCase {
  const char *name;
  uint8_t envx, outx;
  int16_t out;
};

void PrintTo(const ShownCase &c, std::ostream *os) { *os << c.name; }

class DspReleasedVoice : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DspReleasedVoice, ShowsZerosAfterOneSample) {
  const ShownCase &c = GetParam();
  DspFix f;
  ASSERT_EQ(f.v(3).env_state, 4);
  ASSERT_EQ(f.v(3).envelope, 0);
  ASSERT_EQ(f.v(3).pitch, 0);
  if (c.envx) dsp_write(f.dsp, 0x38, c.envx);
  if (c.outx) dsp_write(f.dsp, 0x39, c.outx);
  f.v(3).voice_out = c.out;
  for (int k = 0; k < 3; k++) {
    f.run(1);
    EXPECT_EQ(dsp_read(f.dsp, 0x38), 0) << "sample " << k;
    EXPECT_EQ(dsp_read(f.dsp, 0x39), 0) << "sample " << k;
    EXPECT_EQ(f.v(3).voice_out, 0) << "sample " << k;
  }
}

const ShownCase kShown[] = {
    {"EnvxWritten", 0x40, 0, 0},
    {"OutxWritten", 0, 0x7F, 0},
    {"OutputLowByte", 0, 0, 1},
    {"OutputHighByte", 0, 0, 0x100},
    {"OutputNegative", 0, 0, -1},
    {"AllAtOnce", 0x01, 0x80, -0x8000},
};

INSTANTIATE_TEST_SUITE_P(Table, DspReleasedVoice, ::testing::ValuesIn(kShown),
                         [](const ::testing::TestParamInfo<ShownCase> &i) { return std::string(i.param.name); });

TEST(Dsp, SoftResetSilencesAndKeyOnStaysReleased) {
  DspFix f;
  f.v(0).env_state = 2;
  f.v(0).envelope = 1000;
  f.v(0).use_gain = 1;
  f.v(0).direct_gain = 1;
  f.v(0).gain_value = 1000;
  dsp_write(f.dsp, 0x6C, 0xA0);
  dsp_write(f.dsp, 0x4C, 0x01);
  f.run(2);
  EXPECT_EQ(f.v(0).key_on, 0);
  EXPECT_EQ(f.v(0).env_state, 4);
  EXPECT_EQ(f.v(0).envelope, 0);
  EXPECT_EQ(f.v(0).voice_out, 0);
}

TEST(Dsp, AttackRateCountsSamples) {
  DspFix f;
  dsp_write(f.dsp, 0x05, 0x8A);  // AR 10 -> period 20
  dsp_write(f.dsp, 0x4C, 0x01);
  f.run(2);  // key-on sample counts the first of 20
  EXPECT_EQ(f.v(0).envelope, 0);
  f.run(18);
  EXPECT_EQ(f.v(0).envelope, 0);
  f.run(1);
  EXPECT_EQ(f.v(0).envelope, 32);
}

TEST(Dsp, DecayFallsIntoSustainBelowLevel) {
  DspFix f;
  dsp_write(f.dsp, 0x05, 0xF0);  // ADSR, DR 7 (period 2), AR 0
  dsp_write(f.dsp, 0x06, 0x60);  // SL 3 -> 1024, SR 0 (never)
  f.v(0).env_state = 1;
  f.v(0).envelope = 1030;
  f.v(0).rate_counter = 0;
  f.run(2);
  EXPECT_EQ(f.v(0).envelope, 1025);  // 1030 - ((1029 >> 8) + 1)
  EXPECT_EQ(f.v(0).env_state, 1);
  f.run(2);
  EXPECT_EQ(f.v(0).envelope, 1020);
  EXPECT_EQ(f.v(0).env_state, 2);
  f.run(50);
  EXPECT_EQ(f.v(0).envelope, 1020);  // sustain rate 0 holds
}

struct GainCase {
  const char *what;
  uint8_t gain;
  int start;
  int samples;
  int expect;
};

const GainCase kGain[] = {
    {"direct", 0x40, 0, 1, 1024},
    {"direct max", 0x7F, 2047, 1, 2032},
    {"linear decrease", 0x9F, 100, 1, 68},
    {"linear decrease floors at 0", 0x9F, 100, 4, 0},
    {"exponential decrease", 0xBF, 2047, 1, 2039},
    {"exponential decrease from 256", 0xBF, 256, 1, 255},
    {"linear increase clamps", 0xDF, 2040, 1, 2047},
    {"bent increase below 1536", 0xFF, 1530, 1, 1562},
    {"bent increase above 1536", 0xFF, 1530, 2, 1570},
    {"rate 0 never changes", 0xC0, 500, 40, 500},
    {"slow rate 28 steps every 5", 0xDC, 0, 5, 32},
};

void PrintTo(const GainCase &c, std::ostream *os) { *os << c.what; }
class DspGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(DspGain, Envelope) {
  const GainCase &c = GetParam();
  DspFix f;
  dsp_write(f.dsp, 0x05, 0x00);  // GAIN mode
  dsp_write(f.dsp, 0x07, c.gain);
  f.v(0).env_state = 2;
  f.v(0).envelope = (uint16_t)c.start;
  f.v(0).rate_counter = 0;
  f.run(c.samples);
  EXPECT_EQ(f.v(0).envelope, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Table, DspGain, ::testing::ValuesIn(kGain));

TEST(Dsp, NoiseSequenceFromSeed) {
  DspFix f;
  dsp_write(f.dsp, 0x6C, 0x3F);  // noise rate 31: one step per sample
  struct {
    int steps;
    int16_t value;
  } expect[] = {{1, 8192}, {12, 2}, {1, -16383}, {1, -8192}};
  for (auto &e : expect) {
    f.run(e.steps);
    EXPECT_EQ(f.dsp->s.noise_sample, e.value);
  }
  // A voice with its NON bit set plays the noise value as its sample.
  f.v(2).use_gain = 1, f.v(2).direct_gain = 1, f.v(2).gain_value = 2047, f.v(2).env_state = 2;
  dsp_write(f.dsp, 0x3D, 0x04);
  int16_t n = f.dsp->s.noise_sample;
  f.run(1);
  EXPECT_EQ(f.v(2).voice_out, (int16_t)((n * 2047) >> 11));
}

TEST(Dsp, PitchModulationUsesPreviousVoiceOutput) {
  DspFix f;
  dsp_write(f.dsp, 0x6C, 0x3F);  // noise makes voice 0's output move
  for (int v = 0; v < 2; v++) {
    f.v(v).use_gain = 1, f.v(v).direct_gain = 1, f.v(v).gain_value = 2000, f.v(v).env_state = 2;
  }
  dsp_write(f.dsp, 0x3D, 0x01);
  dsp_write(f.dsp, 0x12, 0x00);  // voice 1 pitch $1000
  dsp_write(f.dsp, 0x13, 0x10);
  dsp_write(f.dsp, 0x02, 0x00);  // voice 0 pitch $1000, its PMON bit ignored
  dsp_write(f.dsp, 0x03, 0x10);
  dsp_write(f.dsp, 0x2D, 0x03);
  for (int k = 0; k < 20; k++) {
    uint16_t pc0 = f.v(0).pitch_counter, pc1 = f.v(1).pitch_counter;
    f.run(1);
    int out0 = f.v(0).voice_out;
    int p = (uint16_t)((((out0 >> 4) + 1024) * 0x1000) >> 10);
    if (p > 0x3FFF) p = 0x3FFF;
    EXPECT_EQ((uint16_t)(f.v(1).pitch_counter - pc1), p) << "sample " << k;
    EXPECT_EQ((uint16_t)(f.v(0).pitch_counter - pc0), 0x1000);
  }
}

TEST(Dsp, GaussianTableIsNormalised) {
  // The four taps of every position add up to about unity gain (2048).
  for (int i = 0; i < 256; i++) {
    int sum = gaussValues[i] + gaussValues[255 - i] + gaussValues[256 + i] + gaussValues[511 - i];
    EXPECT_GE(sum, 2040) << i;
    EXPECT_LE(sum, 2052) << i;
  }
  EXPECT_EQ(gaussValues[0], 0);
  EXPECT_EQ(gaussValues[511], 1305);
}

TEST(Dsp, InterpolationAtFractionZeroWeighsMiddleTaps) {
  DspFix f;
  int16_t *b = f.v(0).decode_buffer;
  b[0] = 0, b[1] = 1000, b[2] = 0, b[3] = 0;
  // fraction 0: g[255]*s0 + g[511]*s1 + g[256]*s2 + g[0]*s3, >>10 each, >>1
  EXPECT_EQ(dsp_getSample(f.dsp, 0, 0, 0), ((1305 * 1000) >> 10) >> 1);
  b[1] = 0, b[2] = 1000;
  EXPECT_EQ(dsp_getSample(f.dsp, 0, 0, 255), ((gaussValues[511] * 1000) >> 10) >> 1);
}

// Echo with EDL = 0: a single frame at ESA holding the stored value 2000
// (read as 1000), writes off unless a test turns them on.
struct EchoFix : DspFix {
  EchoFix() {
    dsp_write(dsp, 0x6D, 0x40);  // ESA $4000
    dsp_write(dsp, 0x7D, 0x00);
    dsp_write(dsp, 0x2C, 127);   // EVOL L
    aram[0x4000] = 0xD0, aram[0x4001] = 0x07;  // 2000
  }
};

TEST(Dsp, FirOldestTapArrivesAfterEightSamples) {
  EchoFix f;
  dsp_write(f.dsp, 0x0F, 64);  // C0: the oldest entry
  f.run(8);
  for (uint32_t k = 0; k < 7; k++) EXPECT_EQ(f.left(k), 0) << k;
  EXPECT_EQ(f.left(7), (127 * 1000) >> 7);
}

TEST(Dsp, FirNewestTapIsImmediate) {
  EchoFix f;
  dsp_write(f.dsp, 0x7F, 64);  // C7: the newest entry
  f.run(1);
  EXPECT_EQ(f.left(0), (127 * 1000) >> 7);
}

// One echo input of 1000 and then silence: sample j after it sees the
// input through coefficient 7 - j, whichever place of the history ring the
// input landed in.
class DspFirRing : public ::testing::TestWithParam<int> {};

TEST_P(DspFirRing, ImpulseComesOutThroughTheCoefficientsNewestFirst) {
  EchoFix f;
  const int8_t c[8] = {-128, 90, -60, 30, 17, -3, 45, 127};
  for (int k = 0; k < 8; k++) dsp_write(f.dsp, (uint8_t)(k << 4 | 0x0F), (uint8_t)c[k]);
  f.dsp->s.fir_index = (uint8_t)GetParam();
  f.run(1);  // the impulse
  f.aram[0x4000] = f.aram[0x4001] = 0;
  f.run(8);
  for (int j = 0; j < 8; j++) {
    int fir = ((c[7 - j] * 1000) >> 6) & ~1;
    EXPECT_EQ(f.left((uint32_t)j), (127 * fir) >> 7) << "sample " << j;
  }
  EXPECT_EQ(f.left(8), 0) << "the impulse has left the history";
}

INSTANTIATE_TEST_SUITE_P(EveryStart, DspFirRing, ::testing::Range(0, 8));

// The seven older taps are summed and wrapped to 16 bits before the newest
// tap is added: 7 x ((127 x 16383) >> 6) = 7 x 32510 = 227570, which wraps
// to 30962.
TEST(Dsp, FirSevenOlderTapsWrapBeforeTheNewest) {
  EchoFix f;
  for (int k = 0; k < 7; k++) dsp_write(f.dsp, (uint8_t)(k << 4 | 0x0F), 127);
  dsp_write(f.dsp, 0x7F, 64);
  f.dsp->s.fir_index = 5;
  for (int h = 0; h < 8; h++) f.dsp->s.fir_left[h] = 16383;
  f.aram[0x4000] = 0x20, f.aram[0x4001] = 0x03;  // 800, read as 400
  f.run(1);
  const int fir = 30962 + ((64 * 400) >> 6);  // 31362
  EXPECT_EQ(f.left(0), (127 * fir) >> 7);
}

TEST(Dsp, EchoFeedbackWritesBack) {
  EchoFix f;
  dsp_write(f.dsp, 0x7F, 64);
  dsp_write(f.dsp, 0x0D, 64);    // EFB 0.5
  dsp_write(f.dsp, 0x6C, 0x00);  // echo writes on
  f.run(1);
  int16_t w = (int16_t)(f.aram[0x4000] | f.aram[0x4001] << 8);
  EXPECT_EQ(w, 500);  // (1000 * 64) >> 7, lowest bit clear
  f.run(1);           // reads 250 back
  EXPECT_EQ((int16_t)(f.aram[0x4000] | f.aram[0x4001] << 8), 124);
}

TEST(Dsp, EchoBufferLengthAndWrap) {
  struct {
    uint8_t edl;
    int frames;
  } cases[] = {{0, 1}, {1, 512}, {2, 1024}};
  for (auto &c : cases) {
    DspFix f;
    dsp_write(f.dsp, 0x6D, 0x20);
    dsp_write(f.dsp, 0x7D, c.edl);
    for (int i = 0x2000; i < 0x2000 + 4 * 1100; i++) f.aram[i] = 0x77;
    dsp_write(f.dsp, 0x6C, 0x00);  // writes on, no input: zeros are written
    f.run(1);                      // the first sample still uses the reset length
    f.run(3000);
    int written = 0;
    for (int fr = 0; fr < 1100; fr++) written += f.aram[0x2000 + 4 * fr] == 0;
    EXPECT_EQ(written, c.frames) << "EDL " << (int)c.edl;
    EXPECT_LT(f.dsp->s.echo_index, c.frames);
  }
}

// What the echo may still write, against what it does write: every byte
// the buffer rewrites over 3000 samples was reported beforehand, and bytes
// outside the reach are not.
TEST(Dsp, EchoReachCoversEveryByteTheEchoWrites) {
  struct Case {
    const char *name;
    uint8_t esa, edl_before, edl;
    int samples_before;  // run with edl_before first (a shrink leaves the index past the new end)
    bool writes;
    std::vector<uint16_t> outside;
  } cases[] = {
      {"2 KiB at $2000", 0x20, 1, 1, 0, true, {0x1FFF, 0x2800, 0x0000}},
      {"wraps past $FFFF", 0xFF, 1, 1, 0, true, {0xFEFF, 0x0700}},
      {"shrunk below the index", 0x40, 4, 1, 1500, true, {0x3FFF, 0x6000}},
      {"writes off", 0x20, 1, 1, 0, false, {0x2000, 0x2004, 0x27FC}},
  };
  for (const Case &c : cases) {
    DspFix f;
    dsp_write(f.dsp, 0x6D, c.esa);
    dsp_write(f.dsp, 0x7D, c.edl_before);
    dsp_write(f.dsp, 0x6C, 0x00);
    f.run(1 + c.samples_before);
    dsp_write(f.dsp, 0x7D, c.edl);
    if (!c.writes) dsp_write(f.dsp, 0x6C, 0x20);
    // The filter taps are 0, so the echo writes zeros over the 0x77s.
    std::fill(f.aram.begin(), f.aram.end(), 0x77);
    std::vector<bool> reach(0x10000);
    for (uint32_t a = 0; a < 0x10000; a++) reach[a] = dsp_echo_may_write(f.dsp, (uint16_t)a, 1);
    f.run(3000);
    int written = 0;
    for (uint32_t a = 0; a < 0x10000; a++) {
      if (f.aram[a] == 0x77) continue;
      written++;
      EXPECT_TRUE(reach[a]) << c.name << ": $" << std::hex << a << " written but not reported";
    }
    EXPECT_EQ(written > 0, c.writes) << c.name;
    for (uint16_t a : c.outside) EXPECT_FALSE(reach[a]) << c.name << ": $" << std::hex << a;
  }
  // A run of bytes meets the buffer when any byte of it does, across the top too.
  DspFix f;
  dsp_write(f.dsp, 0x6D, 0x20);
  dsp_write(f.dsp, 0x7D, 0x01);
  dsp_write(f.dsp, 0x6C, 0x00);
  f.run(1);
  EXPECT_TRUE(dsp_echo_may_write(f.dsp, 0x1FFA, 7));
  EXPECT_FALSE(dsp_echo_may_write(f.dsp, 0x1FF9, 7));
  EXPECT_TRUE(dsp_echo_may_write(f.dsp, 0x27FF, 3));
  EXPECT_FALSE(dsp_echo_may_write(f.dsp, 0x2800, 7));
  EXPECT_FALSE(dsp_echo_may_write(f.dsp, 0x2000, 0));
  dsp_write(f.dsp, 0x6D, 0x00);
  EXPECT_TRUE(dsp_echo_may_write(f.dsp, 0xFFFE, 4));
  EXPECT_FALSE(dsp_echo_may_write(f.dsp, 0xFFF0, 8));
}

TEST(Dsp, EchoIndexWrapsAfterDelay) {
  DspFix f;
  dsp_write(f.dsp, 0x7D, 0x01);
  f.run(1);
  EXPECT_EQ(f.dsp->s.echo_index, 0);
  EXPECT_EQ(f.dsp->s.echo_remain, 512);
  f.run(511);
  EXPECT_EQ(f.dsp->s.echo_index, 511);
  f.run(1);
  EXPECT_EQ(f.dsp->s.echo_index, 0);
}

TEST(Dsp, MuteSilencesOutput) {
  EchoFix f;
  dsp_write(f.dsp, 0x7F, 64);
  dsp_write(f.dsp, 0x6C, 0x60);
  f.run(1);
  EXPECT_EQ(f.left(0), 0);
}

TEST(Dsp, VoiceMixThroughVolumes) {
  DspFix f;
  dsp_write(f.dsp, 0x6C, 0x3F);
  DspVoice &v = f.v(0);
  v.use_gain = 1, v.direct_gain = 1, v.gain_value = 2047, v.env_state = 2, v.use_noise = 1;
  dsp_write(f.dsp, 0x00, 64);   // VOL L
  dsp_write(f.dsp, 0x01, -64);  // VOL R
  dsp_write(f.dsp, 0x0C, 127);
  dsp_write(f.dsp, 0x1C, 127);
  f.run(1);
  int out = v.voice_out;
  int16_t l, r;
  dsp_peek(f.dsp, 0, &l, &r);
  EXPECT_EQ(l, (127 * ((out * 64) >> 6)) >> 7);
  EXPECT_EQ(r, (127 * ((out * -64) >> 6)) >> 7);
}

TEST(DspRing, DropsWhenFullAndTrims) {
  DspFix f;
  f.dsp->s.ring_read = f.dsp->s.ring_write = 0;
  f.run(8192);
  EXPECT_EQ(dsp_available(f.dsp), 8192u);
  f.run(1);
  EXPECT_EQ(dsp_output_ring_write(f.dsp), 8192u);  // 8193rd dropped
  dsp_advance(f.dsp, 6192);
  EXPECT_EQ(dsp_available(f.dsp), 2000u);
  EXPECT_EQ(dsp_trimSamples(f.dsp, 1068), 932u);
  EXPECT_EQ(dsp_available(f.dsp), 1068u);
  dsp_advance(f.dsp, 568);
  EXPECT_EQ(dsp_trimSamples(f.dsp, 1068), 0u);
  dsp_advance(f.dsp, 100000);  // never past the write counter
  EXPECT_EQ(dsp_available(f.dsp), 0u);
}

TEST(DspRing, SetWriteNeverBehindRead) {
  DspFix f;
  f.dsp->s.ring_read = f.dsp->s.ring_write = 0;
  f.run(100);
  dsp_advance(f.dsp, 60);
  dsp_output_ring_set_write(f.dsp, 30);
  EXPECT_EQ(dsp_output_ring_write(f.dsp), 60u);
  dsp_output_ring_set_write(f.dsp, 80);
  EXPECT_EQ(dsp_available(f.dsp), 20u);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
}

TEST(DspRing, SnapshotRoundTrip) {
  DspFix f;
  f.dsp->s.ring[10] = 1234;
  f.dsp->s.ring_write = 77, f.dsp->s.ring_read = 7;
  static DspRingSnapshot snap;
  dsp_output_ring_save(f.dsp, &snap);
  f.dsp->s.ring[10] = 0;
  f.dsp->s.ring_write = f.dsp->s.ring_read = 0;
  dsp_output_ring_restore(f.dsp, &snap);
  EXPECT_EQ(f.dsp->s.ring[10], 1234);
  EXPECT_EQ(dsp_available(f.dsp), 70u);
}

TEST(Dsp, SaveBlockIsExact) {
  DspFix f;
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  dsp_saveload(f.dsp, (StateStream *)&m);
  EXPECT_EQ(m.pos, (uint64_t)kDspSaveBlockSize);
  // A hostile block cannot push the FIR slot out of its history.
  std::vector<uint8_t> blk(kDspSaveBlockSize, 0xFF);
  state_stream_mem_init(&m, blk.data(), blk.size(), false);
  dsp_saveload(f.dsp, (StateStream *)&m);
  EXPECT_LT(f.dsp->s.fir_index, 8);
  EXPECT_LE(dsp_available(f.dsp), (uint32_t)kDspRingFrames);
  f.run(10);  // and the model keeps running
}

}  // namespace

namespace {

// Everything the model derives from a register agrees with the register
// after reset: writing back the value a register already reads changes
// nothing (the events key-on, key-off and ENDX aside).
TEST(DspReset, FieldsAgreeWithTheRegisters) {
  std::vector<uint8_t> aram(0x10000);
  Dsp *a = dsp_init(aram.data());
  Dsp *b = dsp_init(aram.data());
  ASSERT_TRUE(a && b);
  dsp_reset(a);
  dsp_reset(b);
  for (int r = 0; r < 128; r++)
    if (r != 0x4C && r != 0x5C && r != 0x7C) dsp_write(b, (uint8_t)r, dsp_read(b, (uint8_t)r));
  EXPECT_EQ(memcmp(&a->s, &b->s, sizeof(a->s)), 0);
  // Power-on values: FLG holds soft reset, mute and echo writes off.
  EXPECT_EQ(dsp_read(a, 0x6C), 0xE0);
  EXPECT_EQ(a->s.soft_reset, 1);
  EXPECT_EQ(a->s.mute, 1);
  EXPECT_EQ(a->s.echo_writes, 0);
  for (int v = 0; v < 8; v++) {
    SCOPED_TRACE(v);
    EXPECT_EQ(a->s.voices[v].use_gain, 1);      // ADSR1 $00: bit 7 clear
    EXPECT_EQ(a->s.voices[v].direct_gain, 1);   // GAIN $00: direct, level 0
    EXPECT_EQ(a->s.voices[v].sustain_level, 256);
  }
  dsp_free(a);
  dsp_free(b);
}

// The sound of a voice depends on the values in its registers, not on
// whether they were written: after reset only GAIN, the source, pitch and
// volumes are set, and the voice plays at the GAIN level.
TEST(DspReset, VoiceKeyedOnAfterResetPlaysAtItsGain) {
  std::vector<uint8_t> aram(0x10000);
  Dsp *d = dsp_init(aram.data());
  dsp_reset(d);
  dsp_write(d, 0x6C, 0x20);  // the driver leaves soft reset
  dsp_write(d, 0x07, 0x7F);  // GAIN: direct, 127 * 16
  dsp_write(d, 0x3D, 0x01);  // noise source: no BRR data needed
  dsp_write(d, 0x4C, 0x01);
  for (int i = 0; i < 4; i++) dsp_cycle(d);
  EXPECT_EQ(d->s.voices[0].envelope, 0x7F * 16);
  EXPECT_EQ(dsp_read(d, 0x08), (0x7F * 16) >> 4);  // ENVX
  EXPECT_NE(d->s.voices[0].voice_out, 0);
  dsp_free(d);
}

// A loaded block whose derived fields disagree with its registers (an old
// or foreign state) runs as its registers say.
TEST(DspReset, StateLoadTakesFieldsFromTheRegisters) {
  std::vector<uint8_t> aram(0x10000);
  Dsp *d = dsp_init(aram.data());
  dsp_reset(d);
  dsp_write(d, 0x6C, 0x20);
  dsp_write(d, 0x15, 0x8F);  // voice 1 ADSR1: envelope, attack 15
  std::vector<uint8_t> blk(kDspSaveBlockSize);
  StateStreamMem m;
  state_stream_mem_init(&m, blk.data(), blk.size(), true);
  dsp_saveload(d, (StateStream *)&m);
  DspState *s = (DspState *)blk.data();
  s->voices[1].use_gain = 1;
  s->voices[1].rate_periods[0] = 0;
  s->soft_reset = 1;
  s->mute = 1;
  dsp_reset(d);
  state_stream_mem_init(&m, blk.data(), blk.size(), false);
  dsp_saveload(d, (StateStream *)&m);
  EXPECT_EQ(d->s.voices[1].use_gain, 0);
  EXPECT_EQ(d->s.voices[1].rate_periods[0], rateValues[31]);
  EXPECT_EQ(d->s.soft_reset, 0);
  EXPECT_EQ(d->s.mute, 0);
  EXPECT_EQ(d->s.echo_writes, 0);
  dsp_free(d);
}

// Echo input: the voices with their EON bit set are summed, after their
// own volumes, into the frame written back to the echo buffer; the others
// are not.
TEST(Dsp, EchoInputSumsTheVoicesWithEchoOn) {
  DspFix f;
  dsp_write(f.dsp, 0x6D, 0x40);  // ESA $4000, one frame
  dsp_write(f.dsp, 0x7D, 0x00);
  for (int i = 0; i < 2; i++) {
    DspVoice &v = f.v(i);
    v.use_gain = 1, v.direct_gain = 1, v.gain_value = 2047, v.env_state = 2, v.use_noise = 1;
  }
  dsp_write(f.dsp, 0x00, 64);   // voice 0: VOL L 1.0
  dsp_write(f.dsp, 0x01, 32);   //          VOL R 0.5
  dsp_write(f.dsp, 0x10, 20);  // voice 1 plays but is echo-free
  dsp_write(f.dsp, 0x11, 20);
  dsp_write(f.dsp, 0x4D, 0x01);  // EON: voice 0 only
  dsp_write(f.dsp, 0x6C, 0x00);  // echo writes on
  f.run(1);
  int out = f.v(0).voice_out;
  ASSERT_NE(out, 0);
  int16_t wl = (int16_t)(f.aram[0x4000] | f.aram[0x4001] << 8);
  int16_t wr = (int16_t)(f.aram[0x4002] | f.aram[0x4003] << 8);
  EXPECT_EQ(wl, ((out * 64) >> 6) & ~1);
  EXPECT_EQ(wr, ((out * 32) >> 6) & ~1);
  // Both voices on: the sum.
  dsp_write(f.dsp, 0x4D, 0x03);
  f.run(1);
  int o0 = f.v(0).voice_out, o1 = f.v(1).voice_out;
  wl = (int16_t)(f.aram[0x4000] | f.aram[0x4001] << 8);
  EXPECT_EQ(wl, (((o0 * 64) >> 6) + ((o1 * 20) >> 6)) & ~1);
}

}  // namespace

namespace {

// A silent S-DSP runs many samples at once; what it leaves must be what the
// same samples one by one leave: the save block, ARAM, the output ring and
// what the audio recorder saw.
struct SilentCase {
  const char *name;
  void (*setup)(DspFix &f);
  bool silent;  // dsp_silent after the setup
};

struct SilentResult {
  std::vector<uint8_t> state, aram;
  AudioTraceStats st;
  std::string wav;
};

SilentResult silent_result(DspFix &f) {
  SilentResult r;
  const uint8_t *p = (const uint8_t *)&f.dsp->s;
  r.state.assign(p, p + sizeof(DspState));
  r.aram = f.aram;
  audio_trace_get_stats(&r.st);
  // A folder of its own: the test's cases run side by side.
  const std::string dir = test_temp_dir("dsp_silent");
  EXPECT_FALSE(dir.empty());
  const std::string path = dir + "/recorded.wav";
  EXPECT_EQ(audio_trace_dump_wav(path.c_str(), 0, 0, nullptr, nullptr), 0);
  const std::vector<uint8_t> bytes = test_read_file(path);
  r.wav.assign(bytes.begin(), bytes.end());
  EXPECT_GT(r.wav.size(), 44u);
  test_remove_tree(dir);
  return r;
}

// The recorder's frame ring full of sound, so silence has to overwrite it.
void loud_recorder() {
  audio_trace_reset_for_test();
  for (int i = 0; i < kAudioTracePcmFrames + 50; i++) audio_trace_on_sample(2500, -2500, 0, 1);
}

void fill_echo(DspFix &f, uint8_t page, uint32_t bytes) {
  dsp_write(f.dsp, 0x6D, page);
  for (uint32_t k = 0; k < bytes; k++) f.aram[(uint16_t)(page * 256 + k)] = (uint8_t)(k * 37 + 11);
}

// Plays voices, releases them and runs until they are silent.
void release_voices(DspFix &f) {
  dsp_write(f.dsp, 0x5D, 0x02);
  f.dir(0, 0x1000, 0x1009);  // two blocks, the second loops
  f.dir(1, 0x1100, 0x1100);  // one block that ends without a loop
  for (int b = 0; b < 2; b++) {
    f.aram[0x1000 + 9 * b] = (uint8_t)(0xB0 | (b << 2) | (b ? 3 : 0));
    for (int k = 1; k < 9; k++) f.aram[0x1000 + 9 * b + k] = (uint8_t)(0x35 * k + b);
  }
  f.aram[0x1100] = 0xC1;
  for (int k = 1; k < 9; k++) f.aram[0x1100 + k] = (uint8_t)(0x61 * k);
  const uint8_t regs[][2] = {{0x00, 0x40}, {0x02, 0x00}, {0x03, 0x10}, {0x04, 0x00}, {0x05, 0xFF}, {0x06, 0xE0},
                             {0x10, 0x40}, {0x12, 0x00}, {0x13, 0x08}, {0x14, 0x01}, {0x15, 0xFF}, {0x16, 0xE0},
                             {0x30, 0x40}, {0x32, 0xFF}, {0x33, 0x3F}, {0x34, 0x00}, {0x35, 0xFF}, {0x36, 0xE0},
                             {0x0C, 0x7F}, {0x1C, 0x7F}, {0x2D, 0x08}, {0x6C, 0x20}, {0x4C, 0x0B}};
  for (auto &r : regs) dsp_write(f.dsp, r[0], r[1]);
  f.run(600);
  dsp_write(f.dsp, 0x5C, 0x0B);
  for (int k = 0; k < 2000 && !dsp_silent(f.dsp); k++) f.run(1);
}

const SilentCase kSilentCases[] = {
    {"MutedWithNoiseAndEchoHistory",
     [](DspFix &f) {
       fill_echo(f, 0x20, 2048);
       dsp_write(f.dsp, 0x7D, 0x01);
       dsp_write(f.dsp, 0x2C, 0x50);  // echo volumes, but muted
       dsp_write(f.dsp, 0x6C, 0x7A);  // mute, echo writes off, noise rate 26
     },
     true},
    {"ReleasedVoicesWalkOnThroughTheirBlocks",
     [](DspFix &f) {
       fill_echo(f, 0x30, 512 * 4 * 3);
       dsp_write(f.dsp, 0x7D, 0x03);
       release_voices(f);
       dsp_write(f.dsp, 0x6C, 0x3F);  // noise every sample
     },
     true},
    {"EchoIndexWrapsAndTheRingFills",
     [](DspFix &f) {
       fill_echo(f, 0x40, 2048);
       dsp_write(f.dsp, 0x7D, 0x01);
       f.dsp->s.echo_index = 500;
       f.dsp->s.echo_remain = 12;
       f.dsp->s.ring_read = 100;
       f.dsp->s.ring_write = 100 + kDspRingFrames - 300;
     },
     true},
    {"EarlierSoundStillInTheRing",
     [](DspFix &f) {
       release_voices(f);
       for (auto &x : f.dsp->s.ring) x = 0x1234;  // a tone's frames the stretch writes over
       f.dsp->s.ring_read = 0;
       f.dsp->s.ring_write = 0;
     },
     true},
    {"EchoWritesOn",
     [](DspFix &f) {
       fill_echo(f, 0x20, 2048);
       dsp_write(f.dsp, 0x6C, 0x40);  // muted, but the echo writes back
     },
     false},
    {"EchoHeard",
     [](DspFix &f) {
       fill_echo(f, 0x20, 2048);
       dsp_write(f.dsp, 0x7D, 0x01);
       dsp_write(f.dsp, 0x3C, 0x30);
     },
     false},
    {"ReleaseTailStillSounding",
     [](DspFix &f) {
       release_voices(f);
       dsp_write(f.dsp, 0x4C, 0x01);
       f.run(400);
       dsp_write(f.dsp, 0x5C, 0x01);  // released, envelope still above 0
       f.run(3);
     },
     false},
    {"AttackFromZero",
     [](DspFix &f) {
       release_voices(f);
       f.dsp->s.voices[2].env_state = 0;  // attack at envelope 0: rises next sample
     },
     false},
    {"StaleVoiceOutput",
     [](DspFix &f) {
       release_voices(f);
       f.dsp->s.voices[3].voice_out = 77;  // cleared by the next sample
     },
     false},
    {"StaleEnvxWritten",
     [](DspFix &f) {
       release_voices(f);
       dsp_write(f.dsp, 0x58, 0x12);  // a write to ENVX of voice 5: the next sample shows 0 again
     },
     false},
    {"StaleOutxWritten",
     [](DspFix &f) {
       release_voices(f);
       dsp_write(f.dsp, 0x69, 0x34);  // OUTX of voice 6
     },
     false},
    {"KeyOnWaiting",
     [](DspFix &f) {
       release_voices(f);
       dsp_write(f.dsp, 0x4C, 0x02);
     },
     false},
};

void PrintTo(const SilentCase &c, std::ostream *os) { *os << c.name; }

class DspSilentRun : public ::testing::TestWithParam<SilentCase> {};

TEST_P(DspSilentRun, InBulkLeavesWhatSingleSamplesLeave) {
  const SilentCase &c = GetParam();
  DspFix one, bulk;
  c.setup(one);
  c.setup(bulk);
  ASSERT_EQ(memcmp(&one.dsp->s, &bulk.dsp->s, sizeof(DspState)), 0);
  EXPECT_EQ(dsp_silent(bulk.dsp), c.silent);
  const uint32_t pieces[] = {1, 2, 7, 8, 9, 31, 500, 2741};
  uint32_t n = 0;
  for (uint32_t p : pieces) n += p;
  loud_recorder();
  one.run((int)n);
  SilentResult a = silent_result(one);
  loud_recorder();
  for (uint32_t p : pieces) dsp_run(bulk.dsp, p);
  SilentResult b = silent_result(bulk);
  size_t diff = 0;
  while (diff < a.state.size() && a.state[diff] == b.state[diff]) diff++;
  EXPECT_EQ(diff, a.state.size()) << "S-DSP blocks differ first at byte " << diff;
  EXPECT_TRUE(a.aram == b.aram);
  EXPECT_EQ(a.st.produced, b.st.produced);
  EXPECT_EQ(a.st.dropped, b.st.dropped);
  EXPECT_EQ(a.st.drop_runs, b.st.drop_runs);
  EXPECT_EQ(a.st.events, b.st.events);
  EXPECT_EQ(a.st.occupancy, b.st.occupancy);
  EXPECT_EQ(a.st.hiwater, b.st.hiwater);
  EXPECT_TRUE(a.wav == b.wav) << "the recorded frames differ";
  if (c.silent) {
    EXPECT_TRUE(dsp_silent(bulk.dsp)) << "a silent S-DSP stays silent";
  }
  audio_trace_reset_for_test();
}

INSTANTIATE_TEST_SUITE_P(Table, DspSilentRun, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SilentCase> &i) { return std::string(i.param.name); });

// The silent voices above still move: their blocks are decoded and the end
// flag is raised, so the bulk run has that work to do.
TEST(DspSilentRun, ReleasedVoicesKeepDecoding) {
  DspFix f;
  release_voices(f);
  ASSERT_TRUE(dsp_silent(f.dsp));
  const uint16_t counter = f.v(1).pitch_counter;
  dsp_write(f.dsp, 0x7C, 0);
  dsp_run(f.dsp, 201);
  EXPECT_EQ(f.v(1).pitch_counter, (uint16_t)(counter + 201 * 0x0800));
  EXPECT_EQ(dsp_read(f.dsp, 0x7C) & 0x03, 0x03);
}

}  // namespace
