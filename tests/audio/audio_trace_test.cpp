// The audio recorder: drop runs, port-read folding, the statistics line and
// the WAV dump of its frame ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio_trace.h"
#include "tests/support/test_support.h"

namespace {

// Drives the recorder through its callbacks, one call per frame or port access, then reads back
// counters, events, snapshots and the WAV dump. The recorder's state is global to the process, so
// the fixture clears the statistics variable and resets the recorder on both sides of a test. The
// last two tests replay one input twice, call by call and in bulk, with a reset between, and
// compare what was kept. Code that sets the statistics variable has to do so before the first
// frame, as that frame already yields a snapshot.
struct RecorderTest : ::testing::Test {
  void SetUp() override {
    unsetenv("ZORVANE_AUDIO_STATS");
    audio_trace_reset_for_test();
  }
  void TearDown() override {
    unsetenv("ZORVANE_AUDIO_STATS");
    audio_trace_reset_for_test();
  }
  // Asks for the largest possible number of events from position 0, then shrinks the vector to the
  // number actually copied, so size() can be tested.
  std::vector<AudioTraceEvent> events() {
    std::vector<AudioTraceEvent> ev(kAudioTraceEvents);
    uint64_t oldest = 0;
    ev.resize(audio_trace_copy_events(0, kAudioTraceEvents, ev.data(), &oldest));
    return ev;
  }
};

std::string read_file(const std::string &path) {
  std::vector<uint8_t> bytes = test_read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// One kept frame comes before the run, so its event carries produced 1 and arg 10. Frames add up
// to 1 + 10 + 1 + 1 = 13, of which 10 + 1 are dropped. The second run is still open when the
// events are read and already shows with arg 1.
TEST_F(RecorderTest, TenDroppedFramesMakeOneDropRun) {
  audio_trace_on_sample(5, 5, 0, 100);
  for (int i = 0; i < 10; i++) audio_trace_on_sample(i == 3 ? 1000 : 10, 0, 1, 8192);
  audio_trace_on_sample(5, 5, 0, 8192);  // closes the run
  audio_trace_on_sample(0, 0, 1, 8192);  // a new one
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.produced, 13u);
  EXPECT_EQ(st.dropped, 11u);
  EXPECT_EQ(st.dropped_audible, 1u) << "only the frame outside -256..256";
  EXPECT_EQ(st.drop_runs, 2u);
  EXPECT_EQ(st.hiwater, 8192u);
  std::vector<AudioTraceEvent> ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, kAudioEvDropRun);
  EXPECT_EQ(ev[0].arg, 10u);
  EXPECT_EQ(ev[0].produced, 1u);
  EXPECT_EQ(ev[1].arg, 1u);
}

// Every read counts in spc_port_reads, 5 + 1 + 1 = 7. Only three are new: the first of the five,
// the one after the apply although the value is still 0xAA, and the first on port 1.
TEST_F(RecorderTest, RepeatedSpcReadsOfOneValueRecordOneEvent) {
  for (int i = 0; i < 5; i++) audio_trace_on_spc_port_read(0, 0xAA);
  audio_trace_on_cpu_port_apply(0, 0xAA);  // the CPU side wrote: the next read counts again
  audio_trace_on_spc_port_read(0, 0xAA);
  audio_trace_on_spc_port_read(1, 0xAA);  // another port
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.spc_port_reads, 7u);
  EXPECT_EQ(st.spc_port_reads_new, 3u);
  int reads = 0;
  // Filtered by kind, so that events from other calls, such as the apply, cannot change the count.
  for (const AudioTraceEvent &e : events()) reads += e.kind == kAudioEvSpcPortRead;
  EXPECT_EQ(reads, 3);
}

TEST_F(RecorderTest, AppliedValueReplacedBeforeTheSpcReadItIsCounted) {
  audio_trace_on_cpu_port_apply(2, 0x11);
  audio_trace_on_cpu_port_apply(2, 0x22);  // 0x11 was never read
  audio_trace_on_spc_port_read(2, 0x22);
  audio_trace_on_cpu_port_apply(2, 0x33);  // 0x22 was read
  audio_trace_on_cpu_port_apply(3, 0x00);
  audio_trace_on_cpu_port_apply(3, 0x44);  // a zero left unread does not count
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.port_unread_replaced[2], 1u);
  EXPECT_EQ(st.port_unread_replaced[3], 0u);
}

TEST_F(RecorderTest, StatisticsFileStartsWithTheHeaderAndGetsOneLineASecond) {
  std::string path = ::testing::TempDir() + "/audio_stats.txt";
  // A file left by an earlier run could otherwise supply the header or extra lines.
  remove(path.c_str());
  setenv("ZORVANE_AUDIO_STATS", path.c_str(), 1);
  // At 32040 Hz this is about 1.25 seconds of sound, yet one snapshot is expected: the spacing
  // follows real time, not the frame count, and the loop has to finish within a second.
  for (int i = 0; i < 40000; i++) audio_trace_on_sample(0, 0, 0, 10);
  std::string text = read_file(path);
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with the header.
  ASSERT_EQ(text.rfind("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
                       "hiwater prod_cpu prod_audio missing_frames\n",
                       0),
            0u)
      << text;
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << "the header and the first snapshot; the next waits a second: " << text;
  unsigned long long ms, produced;
  // Parsing starts after the header's newline, which the assertion above has shown to exist.
  ASSERT_EQ(sscanf(text.c_str() + text.find('\n') + 1, "%llu %llu", &ms, &produced), 2);
  EXPECT_EQ(produced, 1u) << "the first snapshot comes with the first frame";
  AudioTraceSnap snap[4];
  uint64_t oldest = 9;
  EXPECT_EQ(audio_trace_copy_snaps(0, 4, snap, &oldest), 1u);
  EXPECT_EQ(oldest, 0u);
}

TEST_F(RecorderTest, StatisticsPathThatCannotBeOpenedTurnsThemOff) {
  setenv("ZORVANE_AUDIO_STATS", "/nonexistent-dir/stats.txt", 1);
  testing::internal::CaptureStderr();
  audio_trace_on_sample(0, 0, 0, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
  // The header must not end up on stderr in place of the file.
  EXPECT_EQ(err.find("# ms"), std::string::npos);
}

TEST_F(RecorderTest, WavDumpHoldsTheKeptFramesAt32040Hz) {
  // 4464 frames more than the ring keeps, so frames 0 to 4463 are overwritten and 4464 is the
  // oldest left. Each left sample is its frame's index cut to 16 bits, which lets the dump show
  // which frame sits where.
  const int total = kAudioTracePcmFrames + 4464;
  for (int i = 0; i < total; i++) audio_trace_on_sample((int16_t)i, (int16_t)-i, 0, 1);
  std::string path = ::testing::TempDir() + "/trace.wav";
  uint64_t first = 1;
  uint32_t count = 1;
  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 4464u) << "the start is raised to the oldest kept frame";
  EXPECT_EQ(count, (uint32_t)kAudioTracePcmFrames);
  std::string w = read_file(path);
  ASSERT_EQ(w.size(), 44u + 4u * kAudioTracePcmFrames);
  // Assembles little-endian values. The uint8_t casts matter where char is signed: a byte of 0x80
  // or more would otherwise spread its sign over the higher bits.
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)w[at] | (uint32_t)(uint8_t)w[at + 1] << 8 | (uint32_t)(uint8_t)w[at + 2] << 16 |
           (uint32_t)(uint8_t)w[at + 3] << 24;
  };
  auto s16 = [&](size_t at) { return (int16_t)((uint8_t)w[at] | (uint8_t)w[at + 1] << 8); };
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8 leading bytes, hence 36 and not 44.
  EXPECT_EQ(u32(4), 36u + 4u * kAudioTracePcmFrames);
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 32040u);
  // Bytes per second: 32040 frames of two 16-bit samples, 32040 * 4.
  EXPECT_EQ(u32(28), 128160u);
  EXPECT_EQ(w.substr(36, 4), "data");
  EXPECT_EQ(s16(44), (int16_t)4464);
  EXPECT_EQ(s16(46), (int16_t)-4464);
  // The last four bytes are the final frame, so this is its left sample.
  EXPECT_EQ(s16(w.size() - 4), (int16_t)(total - 1));

  // A window inside the ring.
  ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 10000, 100, &first, &count), 0);
  EXPECT_EQ(first, 10000u);
  EXPECT_EQ(count, 100u);
  w = read_file(path);
  EXPECT_EQ(s16(44), (int16_t)10000);
}

TEST_F(RecorderTest, WavDumpToAnUnwritablePathFails) {
  audio_trace_on_sample(1, 1, 0, 1);
  // Nonzero starting values show that the failing call itself writes the zeros; with one frame
  // recorded, an empty ring cannot explain them.
  uint64_t first = 7;
  uint32_t count = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("/nonexistent-dir/a.wav", 0, 0, &first, &count), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("audio_trace_dump_wav: cannot open /nonexistent-dir/a.wav"), std::string::npos) << err;
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
}


// What the recorder holds after a run of calls, for comparing two runs.
struct Recorded {
  AudioTraceStats st;
  std::vector<AudioTraceEvent> ev;
  std::string wav;
};

Recorded recorded(RecorderTest &t) {
  Recorded r;
  audio_trace_get_stats(&r.st);
  r.ev = t.events();
  // A folder of its own: tests run side by side.
  const std::string dir = test_temp_dir("recorder");
  EXPECT_FALSE(dir.empty());
  // Start 0 and count 0 ask for all kept frames; the two result pointers may be null.
  EXPECT_EQ(audio_trace_dump_wav((dir + "/recorded.wav").c_str(), 0, 0, nullptr, nullptr), 0);
  r.wav = read_file(dir + "/recorded.wav");
  EXPECT_GE(r.wav.size(), 44u) << "at least the header";
  test_remove_tree(dir);
  return r;
}

void expect_same(const Recorded &a, const Recorded &b) {
  EXPECT_EQ(a.st.produced, b.st.produced);
  EXPECT_EQ(a.st.produced_cpu, b.st.produced_cpu);
  EXPECT_EQ(a.st.dropped, b.st.dropped);
  EXPECT_EQ(a.st.drop_runs, b.st.drop_runs);
  EXPECT_EQ(a.st.occupancy, b.st.occupancy);
  EXPECT_EQ(a.st.hiwater, b.st.hiwater);
  EXPECT_EQ(a.st.spc_port_reads, b.st.spc_port_reads);
  EXPECT_EQ(a.st.spc_port_reads_new, b.st.spc_port_reads_new);
  EXPECT_EQ(a.st.port_unread_replaced[0], b.st.port_unread_replaced[0]);
  // Stops here on a mismatch, since the loop below indexes both lists by the first one's size.
  ASSERT_EQ(a.ev.size(), b.ev.size());
  for (size_t i = 0; i < a.ev.size(); i++) {
    EXPECT_EQ(a.ev[i].kind, b.ev[i].kind) << "event " << i;
    EXPECT_EQ(a.ev[i].produced, b.ev[i].produced) << "event " << i;
    EXPECT_EQ(a.ev[i].arg, b.ev[i].arg) << "event " << i;
    EXPECT_EQ(a.ev[i].value, b.ev[i].value) << "event " << i;
  }
  // EXPECT_TRUE keeps a failure from printing two whole binary files.
  EXPECT_TRUE(a.wav == b.wav) << "the kept frames differ";
}

// Loud frames first, so that silence has to overwrite the frame ring.
void fill_loud() {
  audio_trace_set_producer(kAudioProducerCpu);
  // 100 frames beyond the ring's size, so no slot is left at its reset state.
  for (int i = 0; i < kAudioTracePcmFrames + 100; i++) audio_trace_on_sample(3000, -3000, 0, 10);
}

TEST_F(RecorderTest, SilenceInBulkRecordsWhatSilentFramesOneByOneRecord) {
  // (frames, dropped, occupancy after the last) pieces, with a loud frame
  // between the last two so a new drop run starts.
  struct Piece {
    uint32_t n;
    int dropped;
    uint32_t last;
  };
  // The 3000 and 77 dropped frames touch and form one run; the kept silent frame ends it, and the
  // 40 start a second. Dropped in total: 3000 + 77 + 40 = 3117.
  const Piece pieces[] = {{5, 0, 104}, {3000, 1, 8192}, {77, 1, 8192}, {1, 0, 8000}, {40, 1, 8192}};
  fill_loud();
  for (const Piece &p : pieces) {
    // Kept frames raise the occupancy by one each up to last, so the first piece gives 100, 101,
    // 102, 103, 104. Dropped frames leave it at last.
    for (uint32_t k = 0; k < p.n; k++)
      audio_trace_on_sample(0, 0, p.dropped, p.dropped ? p.last : p.last - (p.n - 1 - k));
    if (&p == &pieces[3]) audio_trace_on_sample(900, 900, 0, 8001);
  }
  Recorded single = recorded(*this);
  audio_trace_reset_for_test();
  fill_loud();
  for (const Piece &p : pieces) {
    audio_trace_on_silence(p.n, p.dropped, p.last);
    if (&p == &pieces[3]) audio_trace_on_sample(900, 900, 0, 8001);
  }
  Recorded bulk = recorded(*this);
  // Fixed numbers for the single run, so that two equally wrong recordings cannot pass as the
  // same.
  EXPECT_EQ(single.st.drop_runs, 2u);
  EXPECT_EQ(single.st.dropped, 3117u);
  expect_same(single, bulk);
}

TEST_F(RecorderTest, CountedPortReadsRecordWhatSingleReadsRecord) {
  // (value applied by the CPU side first or -1, reads, value read)
  struct Reads {
    int applied;
    uint64_t n;
    uint8_t value;
  };
  // Covers a value applied again unchanged and, with 0x56, one that gets no read at all. Reads:
  // 500 + 7 + 1 + 3 + 0 + 2 = 513.
  const Reads runs[] = {{0x12, 500, 0x12}, {-1, 7, 0x12},     {0x12, 1, 0x12},
                        {0x34, 3, 0x34},   {0x56, 0, 0x34}, {0x78, 2, 0x78}};
  for (const Reads &r : runs) {
    if (r.applied >= 0) audio_trace_on_cpu_port_apply(0, (uint8_t)r.applied);
    for (uint64_t k = 0; k < r.n; k++) audio_trace_on_spc_port_read(0, r.value);
  }
  Recorded single = recorded(*this);
  audio_trace_reset_for_test();
  for (const Reads &r : runs) {
    if (r.applied >= 0) audio_trace_on_cpu_port_apply(0, (uint8_t)r.applied);
    // Also called with a count of 0, which must not mark 0x56 as read, or its replacement by 0x78
    // would go uncounted.
    audio_trace_on_spc_port_reads(0, r.value, r.n);
  }
  Recorded bulk = recorded(*this);
  EXPECT_EQ(single.st.spc_port_reads, 513u);
  EXPECT_EQ(single.st.port_unread_replaced[0], 1u) << "0x78 replaced 0x56 before a read";
  expect_same(single, bulk);
}

}  // namespace
