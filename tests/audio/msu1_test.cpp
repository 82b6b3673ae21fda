// MSU-1: base resolution, registers, track playback through the reader
// thread and the mixer (loop, pause, missing, header-only and odd-length
// tracks), the data file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "machine/audio_lock.h"
#include "machine/msu1.h"
#include "tests/support/test_support.h"

namespace {

// Track whose frame k holds left = k + 1, right = -(k + 1).
void write_track(const std::string &path, int frames, bool header, uint32_t loop, int extra_bytes = 0) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (header) {
    fwrite("MSU1", 1, 4, f);
    uint8_t l[4] = {(uint8_t)loop, (uint8_t)(loop >> 8), (uint8_t)(loop >> 16), (uint8_t)(loop >> 24)};
    fwrite(l, 1, 4, f);
  }
  for (int k = 0; k < frames; k++) {
    int16_t v = (int16_t)(k + 1), w = (int16_t)-(k + 1);
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)w, (uint8_t)(w >> 8)};
    fwrite(b, 1, 4, f);
  }
  for (int i = 0; i < extra_bytes; i++) fputc(0x7F, f);
  fclose(f);
}

struct MsuFix {
  std::string dir;
  explicit MsuFix(const char *env_value = nullptr) {
    dir = test_temp_dir("msu1_test");
    std::string base = dir + "/game";
    setenv("ZORVANE_MSU1", env_value ? env_value : base.c_str(), 1);
    msu1_init();
    msu1_set_output_rate(44100);  // step 1: output frame i = track frame i
  }
  ~MsuFix() {
    msu1_write(0x2007, 0);
    unsetenv("ZORVANE_MSU1");
    msu1_init();
    test_remove_tree(dir);
  }
  std::string track(int n) { return dir + "/game-" + std::to_string(n) + ".pcm"; }
  // Requests a track and waits until the reader has opened it.
  uint8_t select(int n) {
    msu1_write(0x2004, (uint8_t)n);
    msu1_write(0x2005, (uint8_t)(n >> 8));
    for (int i = 0; i < 2000 && (msu1_read(0x2000) & 0x40); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return msu1_read(0x2000);
  }
  void wait_buffered(uint32_t frames) {
    for (int i = 0; i < 2000 && msu1_buffered_frames() < frames; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<int16_t> mix(int frames) {
    std::vector<int16_t> out(2 * frames, 0);
    msu1_mix(out.data(), frames);
    return out;
  }
};

TEST(Msu1, OffWithoutSwitch) {
  unsetenv("ZORVANE_MSU1");
  msu1_init();
  EXPECT_EQ(msu1_enabled(), 0);
  EXPECT_EQ(msu1_read(0x2002), 0);
}

TEST(Msu1, AutoTakesBaseFromRomPath) {
  struct {
    const char *rom;
    const char *base;
  } cases[] = {{"/games/x.sfc", "/games/x"}, {"/games/old.set/rom", "/games/old.set/rom"}, {"C:\\a.b\\rom", "C:\\a.b\\rom"}};
  for (auto &c : cases) {
    setenv("ZORVANE_MSU1", "AUTO", 1);
    msu1_init();
    EXPECT_EQ(msu1_enabled(), 0);  // waiting for the ROM path
    msu1_set_rom_path(c.rom);
    EXPECT_EQ(msu1_enabled(), 1);
    EXPECT_STREQ(msu1_base(), c.base);
    msu1_set_rom_path("/other/y.sfc");  // only the first path counts
    EXPECT_STREQ(msu1_base(), c.base);
  }
  unsetenv("ZORVANE_MSU1");
  msu1_init();
}

TEST(Msu1, DirectoryPicksStemWithMostTracks) {
  std::string dir = test_temp_dir("msu1_test");
  ASSERT_FALSE(dir.empty());
  for (const char *n : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "c.pcm", "x-.pcm", "notes.txt"}) {
    FILE *f = fopen((dir + "/" + n).c_str(), "wb");
    fclose(f);
  }
  setenv("ZORVANE_MSU1", (dir + "/").c_str(), 1);
  msu1_init();
  EXPECT_EQ(msu1_base(), dir + "/a");
  EXPECT_EQ(msu1_track_present(2), 1);
  EXPECT_EQ(msu1_track_present(3), 0);
  unsetenv("ZORVANE_MSU1");
  msu1_init();
  test_remove_tree(dir);
}

TEST(Msu1, IdentityAndIdleStatus) {
  MsuFix f;
  EXPECT_EQ(msu1_enabled(), 1);
  const char id[] = "S-MSU1";
  for (int i = 0; i < 6; i++) EXPECT_EQ(msu1_read((uint16_t)(0x2002 + i)), (uint8_t)id[i]);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST(Msu1, HeaderlessTrackPlaysFromByteZeroAndLoopsToZero) {
  MsuFix f;
  write_track(f.track(1), 100, false, 0);
  uint8_t st = f.select(1);
  EXPECT_EQ(st & 0x08, 0);  // not missing
  msu1_write(0x2007, 0x03);  // play + repeat
  EXPECT_EQ(msu1_read(0x2000) & 0x30, 0x30);
  f.wait_buffered(300);
  auto out = f.mix(250);
  for (int i = 0; i < 250; i++) {
    ASSERT_EQ(out[2 * i], (i % 100) + 1) << i;
    ASSERT_EQ(out[2 * i + 1], -((i % 100) + 1)) << i;
  }
}

TEST(Msu1, HeaderLoopPointAndPause) {
  MsuFix f;
  write_track(f.track(7), 50, true, 40);
  f.select(7);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(80);
  auto out = f.mix(70);
  EXPECT_EQ(out[2 * 49], 50);
  EXPECT_EQ(out[2 * 50], 41);  // frame 40 after the end
  EXPECT_EQ(out[2 * 59], 50);
  EXPECT_EQ(out[2 * 60], 41);
  msu1_write(0x2007, 0x02);  // pause: nothing is added
  auto quiet = f.mix(10);
  for (int16_t s : quiet) EXPECT_EQ(s, 0);
  msu1_write(0x2007, 0x03);  // resume where it paused
  auto more = f.mix(1);
  EXPECT_EQ(more[0], 41);  // frames 60-69 were the second pass over 41-50
}

TEST(Msu1, WithoutRepeatPlayingDropsOnceDrained) {
  MsuFix f;
  write_track(f.track(2), 30, true, 0);
  f.select(2);
  msu1_write(0x2007, 0x01);
  f.wait_buffered(30);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // reader reaches the end
  auto out = f.mix(40);
  EXPECT_EQ(out[2 * 29], 30);
  EXPECT_EQ(out[2 * 31], 0);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST(Msu1, VolumeScalesAndZeroStillConsumes) {
  MsuFix f;
  write_track(f.track(3), 2000, false, 0);
  f.select(3);
  msu1_write(0x2006, 0);
  msu1_write(0x2007, 0x01);
  f.wait_buffered(1000);
  uint32_t before = msu1_buffered_frames();
  auto out = f.mix(100);
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_LE(msu1_buffered_frames(), before - 99);
  msu1_write(0x2006, 128);
  auto half = f.mix(1);
  EXPECT_EQ(half[0], 128 * 101 / 255);  // frame 100 (value 101) next, carried frame included
}

TEST(Msu1, MixAddsAndSaturates) {
  MsuFix f;
  write_track(f.track(4), 10, false, 0);
  f.select(4);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(20);
  std::vector<int16_t> out(2 * 3, 32760);
  msu1_mix(out.data(), 3);
  EXPECT_EQ(out[0], 32761);
  EXPECT_EQ(out[2], 32762);
  EXPECT_EQ(out[1], 32760 - 1);
}

TEST(Msu1, MissingTrackSetsStatusBit3) {
  MsuFix f;
  uint8_t st = f.select(9);
  EXPECT_EQ(st & 0x48, 0x08);  // missing, not busy
  msu1_write(0x2007, 0x01);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);  // cannot play
}

// A track that is not a regular file counts as missing, at once: a FIFO
// without a writer must not hold the reader in its open.
enum class Odd { Fifo, Folder };
struct OddFileCase {
  const char *name;
  Odd kind;
};
void PrintTo(const OddFileCase &c, std::ostream *os) { *os << c.name; }
class Msu1OddTrack : public ::testing::TestWithParam<OddFileCase> {};

void make_odd(const std::string &path, Odd kind) {
  if (kind == Odd::Fifo) ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  else ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
}

// Lets anything stuck in the open of a FIFO go on after two seconds (a
// writer that closes at once, again and again), so a failing check does not
// hang the rest of the test.
struct FifoRelease {
  std::string path;
  std::atomic<bool> stop{false};
  std::thread t;
  explicit FifoRelease(std::string p) : path(std::move(p)) {
    t = std::thread([this] {
      auto start = std::chrono::steady_clock::now();
      while (!stop) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
          int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~FifoRelease() {
    stop = true;
    t.join();
  }
};

TEST_P(Msu1OddTrack, CountsAsMissing) {
  MsuFix f;
  std::string path = f.track(4);
  make_odd(path, GetParam().kind);
  FifoRelease release(path);
  EXPECT_EQ(msu1_track_present(4), 0);
  uint8_t st = f.select(4);
  EXPECT_EQ(st & 0x48, 0x08);  // missing, not busy
  msu1_write(0x2007, 0x01);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);  // cannot play
  // A real track asked for afterwards still plays.
  write_track(f.track(5), 100, false, 0);
  EXPECT_EQ(f.select(5) & 0x48, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Msu1OddTrack,
                         ::testing::Values(OddFileCase{"Fifo", Odd::Fifo}, OddFileCase{"Folder", Odd::Folder}),
                         [](const ::testing::TestParamInfo<OddFileCase> &i) { return std::string(i.param.name); });

// A FIFO in place of the data file reads as no data file, without waiting
// for a writer (the read runs on the emulation thread under the audio lock).
TEST(Msu1, FifoDataFileReadsZeroWithoutBlocking) {
  MsuFix f;
  std::string path = f.dir + "/game.msu";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  FifoRelease release(path);
  auto read = std::async(std::launch::async, [] { return msu1_read(0x2001); });
  bool done = read.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  EXPECT_TRUE(done) << "the data port read waited for a writer";
  EXPECT_EQ(read.get(), 0);
}

// Exit while the reader waits for the audio lock the exiting thread holds:
// the reader is given a second and then left, and the process ends with
// its own exit code. The alarm turns a hang into a failure.
TEST(Msu1, ExitEndsWhileTheReaderWaitsForTheAudioLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MsuFix f;
  write_track(f.track(1), 1000, false, 0);
  EXPECT_EXIT(
      {
        alarm(10);
        msu1_init();
        RtlApuLock();
        msu1_write(0x2004, 1);
        msu1_write(0x2005, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(Msu1, HeaderOnlyTrackEndsWithoutSpinning) {
  MsuFix f;
  write_track(f.track(5), 0, true, 0);
  uint8_t st = f.select(5);
  EXPECT_EQ(st & 0x08, 0);
  msu1_write(0x2007, 0x03);  // even with repeat the track has nothing to loop
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(msu1_buffered_frames(), 0u);
  auto out = f.mix(16);
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST(Msu1, OddLengthTrackIgnoresPartialFrame) {
  MsuFix f;
  write_track(f.track(6), 5, false, 0, 2);
  f.select(6);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(12);
  auto out = f.mix(11);
  EXPECT_EQ(out[2 * 4], 5);
  EXPECT_EQ(out[2 * 5], 1);  // looped to frame 0, the two stray bytes never play
  EXPECT_EQ(out[2 * 10], 1);
}

TEST(Msu1, NewerRequestWinsAndMixerStartsAtNewTrack) {
  MsuFix f;
  write_track(f.track(1), 500, false, 0);
  write_track(f.track(2), 500, true, 0);
  f.select(1);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(400);
  f.mix(10);  // the mixer is well into track 1
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  msu1_write(0x2004, 2);
  msu1_write(0x2005, 0);
  for (int i = 0; i < 2000 && (msu1_read(0x2000) & 0x40); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  msu1_write(0x2007, 0x03);
  f.wait_buffered(5);  // everything the mix below takes is read ahead
  auto out = f.mix(5);
  // The first frames after the change are track 2's first frames: no stale
  // frames of track 1 are left between the old read position and the new.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2 * 4], 5);
}

TEST(Msu1, DataFileSeekAndRead) {
  MsuFix f;
  FILE *d = fopen((f.dir + "/game.msu").c_str(), "wb");
  for (int i = 0; i < 300; i++) fputc(i & 0xFF, d);
  fclose(d);
  msu1_write(0x2000, 0x2C);
  msu1_write(0x2001, 0x01);
  msu1_write(0x2002, 0x00);
  msu1_write(0x2003, 0x00);  // seek to 300 - 0x2C... = $012C = 300: the end
  EXPECT_EQ(msu1_read(0x2001), 0);
  msu1_write(0x2000, 0x10);
  msu1_write(0x2001, 0x00);
  msu1_write(0x2003, 0x00);
  EXPECT_EQ(msu1_read(0x2001), 0x10);
  EXPECT_EQ(msu1_read(0x2001), 0x11);
}

TEST(Msu1, MissingDataFileReadsZero) {
  MsuFix f;
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
}

}  // namespace

namespace {

// A full ring of a looping track that nobody mixed must not block the
// next track: its frames are dead once the change is handed over.
TEST(Msu1, TrackChangeWithFullRingStillFills) {
  MsuFix f;
  write_track(f.track(1), 1000, false, 0);
  write_track(f.track(2), 5000, false, 0);
  f.select(1);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(84000);
  ASSERT_GE(msu1_buffered_frames(), 84000u);
  msu1_write(0x2007, 0x00);  // no repeat for the next track
  f.select(2);
  msu1_write(0x2007, 0x01);
  f.wait_buffered(5000);
  EXPECT_EQ(msu1_buffered_frames(), 5000u);
  auto out = f.mix(3);
  EXPECT_EQ(out[0], 1);
}

}  // namespace

namespace {

// Track n holds the constant n * 1000 in both channels.
void write_constant_track(const std::string &path, int frames, int16_t value) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)value, (uint8_t)(value >> 8)};
  for (int k = 0; k < frames; k++) fwrite(b, 1, 4, f);
  fclose(f);
}

// An audio thread mixes 5 ms blocks under the audio lock, as the device
// callback does, while the game thread starts track after track the way a
// game does: request, wait for busy to drop, play at once. Every block
// mixed while the status says playing must hold the requested track's
// frames, from its very first block on.
TEST(Msu1, TrackStartsAgainstAConcurrentMixer) {
  MsuFix f;
  write_constant_track(f.track(1), 44100, 1000);
  write_constant_track(f.track(2), 44100, 2000);
  std::atomic<bool> stop{false};
  int expected = 0;  // audio lock
  int blocks_playing = 0, wrong = 0, silent = 0;
  std::thread mixer([&] {
    std::vector<int16_t> out(2 * 220);
    while (!stop) {
      RtlApuLock();
      bool playing = msu1_read(0x2000) & 0x10;
      std::fill(out.begin(), out.end(), 0);
      msu1_mix(out.data(), 220);
      if (playing) {
        blocks_playing++;
        for (int16_t v : out) {
          if (v == 0) {
            silent++;
            break;
          }
          if (v != expected) {
            wrong++;
            break;
          }
        }
      }
      RtlApuUnlock();
      std::this_thread::sleep_for(std::chrono::microseconds(5000));
    }
  });
  const int kStarts = 60;
  int timeouts = 0, starved = 0;
  for (int i = 0; i < kStarts; i++) {
    int n = 1 + (i & 1);
    // Playback stays wanted from the last track: the reader may start the
    // new one by itself the moment it opens, so the expectation changes
    // together with the request.
    RtlApuLock();
    expected = n * 1000;
    msu1_write(0x2004, (uint8_t)n);
    msu1_write(0x2005, 0);
    RtlApuUnlock();
    int spins = 0;
    while ((msu1_read(0x2000) & 0x40) && spins < 200000) spins++, std::this_thread::yield();
    timeouts += spins == 200000;
    // What the next callback can take is in the ring once busy drops.
    starved += msu1_buffered_frames() < 220;
    msu1_write(0x2007, 0x01);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  stop = true;
  mixer.join();
  msu1_write(0x2007, 0);
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(starved, 0);
  EXPECT_GT(blocks_playing, kStarts);
  EXPECT_EQ(silent, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(msu1_underrun_count(), 0u);
}

}  // namespace

namespace {

// Run-ahead's hidden frames: their track change, stop and volume reach only
// the register shadow; the music goes on and the rollback state puts the
// registers and the data position back.
TEST(Msu1Rollback, HiddenFrameWritesAreNotHeardAndAreUndone) {
  MsuFix f;
  write_track(f.track(1), 4000, false, 0);
  write_track(f.track(2), 4000, false, 0);
  FILE *d = fopen((f.dir + "/game.msu").c_str(), "wb");
  for (int i = 0; i < 64; i++) fputc(i, d);
  fclose(d);
  f.select(1);
  msu1_write(0x2006, 0xFF);
  msu1_write(0x2007, 0x03);
  f.wait_buffered(1000);
  auto first = f.mix(100);
  EXPECT_EQ(first[0], 1);
  msu1_write(0x2003, 0x00);  // data position 0
  EXPECT_EQ(msu1_read(0x2001), 0x00);
  uint8_t point[kMsu1RollbackSize];
  msu1_rb_save(point);
  uint8_t status = msu1_read(0x2000);

  msu1_set_speculative(true);
  msu1_write(0x2004, 2);
  msu1_write(0x2005, 0);  // track 2, in a hidden frame
  // The hidden frame sees the answer a plain frame's status read gets: the
  // track is there and plays on (repeat on), or is missing.
  EXPECT_EQ(msu1_read(0x2000) & 0x78, 0x30) << "track 2 ready and playing";
  msu1_write(0x2004, 9);
  msu1_write(0x2005, 0);
  EXPECT_EQ(msu1_read(0x2000) & 0x78, 0x28) << "track 9 missing";
  msu1_write(0x2004, 2);
  msu1_write(0x2005, 0);
  msu1_write(0x2007, 0x00);  // and a stop
  msu1_write(0x2006, 0x00);  // and silence
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
  EXPECT_EQ(msu1_read(0x2001), 0x01);
  EXPECT_EQ(msu1_read(0x2001), 0x02);
  msu1_set_speculative(false);
  msu1_rb_restore(point);

  EXPECT_EQ(msu1_read(0x2000), status);
  auto next = f.mix(100);
  for (int i = 0; i < 100; i++) ASSERT_EQ(next[2 * i], 101 + i) << "track 1 plays on, once, at full volume";
  EXPECT_EQ(msu1_read(0x2001), 0x01) << "the data port reads on from the saved position";
}

// A state taken before a track request made since: the saved track starts
// again, playing as it was.
TEST(Msu1Rollback, OlderPointAsksForTheSavedTrackAgain) {
  MsuFix f;
  write_track(f.track(1), 4000, false, 0);
  FILE *t2 = fopen(f.track(2).c_str(), "wb");  // track 2: every frame 7777
  for (int i = 0; i < 4000; i++) fwrite("\x61\x1E\x61\x1E", 1, 4, t2);
  fclose(t2);
  f.select(1);
  msu1_write(0x2007, 0x01);
  f.wait_buffered(500);
  uint8_t point[kMsu1RollbackSize];
  msu1_rb_save(point);
  f.select(2);
  msu1_write(0x2007, 0x01);
  f.wait_buffered(200);
  EXPECT_EQ(f.mix(1)[0], 7777);
  msu1_write(0x2007, 0x00);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
  msu1_rb_restore(point);
  for (int i = 0; i < 2000 && (msu1_read(0x2000) & 0x40); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(msu1_read(0x2000) & 0x50, 0x10) << "track ready and playing";
  f.wait_buffered(200);
  auto out = f.mix(100);
  EXPECT_EQ(out[0], 1) << "the saved track from its start";
}

// A game that asks for play together with the track, without waiting for
// busy: the reader finishing during hidden frames must not be undone by the
// rollback, or the music never starts.
TEST(Msu1Rollback, PlayAskedBeforeTheTrackIsReadyLastsThroughARollback) {
  MsuFix f;
  write_track(f.track(1), 4000, false, 0);
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  msu1_write(0x2007, 0x01);
  uint8_t point[kMsu1RollbackSize];
  msu1_rb_save(point);
  msu1_set_speculative(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  msu1_set_speculative(false);
  msu1_rb_restore(point);
  EXPECT_EQ(msu1_read(0x2000) & 0x58, 0x10) << "ready and playing, as without the rollback";
  f.wait_buffered(100);
  EXPECT_EQ(f.mix(1)[0], 1) << "the track is heard from its start";
}

// What a frame sees of a track request does not depend on how fast the
// reader thread was: the first status read after the request, and a point
// taken then, already hold the reader's answer.
TEST(Msu1Rollback, StatusAfterARequestIsTheReadersAnswer) {
  MsuFix f;
  write_track(f.track(1), 4000, false, 0);
  const struct {
    int track;
    uint8_t ctrl, want;
  } cases[] = {{1, 0x01, 0x10}, {1, 0x03, 0x30}, {1, 0x00, 0x00}, {9, 0x01, 0x08}};
  for (const auto &c : cases) {
    msu1_write(0x2004, (uint8_t)c.track);
    msu1_write(0x2005, 0);
    msu1_write(0x2007, c.ctrl);
    uint8_t point[kMsu1RollbackSize];
    msu1_rb_save(point);
    EXPECT_EQ(msu1_read(0x2000) & 0x78, c.want) << "track " << c.track << " control " << (int)c.ctrl;
    uint8_t again[kMsu1RollbackSize];
    msu1_rb_save(again);
    EXPECT_EQ(memcmp(point, again, sizeof point), 0) << "a point taken right after the request is settled";
  }
}

// The data file opens on its first use; a hidden frame that is the first
// to read must still leave the real frame reading from the start.
TEST(Msu1Rollback, FirstDataReadInAHiddenFrameIsUndone) {
  MsuFix f;
  FILE *d = fopen((f.dir + "/game.msu").c_str(), "wb");
  fputs("ABCDEFGH", d);
  fclose(d);
  uint8_t point[kMsu1RollbackSize];
  msu1_rb_save(point);
  msu1_set_speculative(true);
  std::string hidden;
  for (int i = 0; i < 4; i++) hidden += (char)msu1_read(0x2001);
  EXPECT_EQ(hidden, "ABCD");
  msu1_set_speculative(false);
  msu1_rb_restore(point);
  EXPECT_EQ(msu1_read(0x2001), 'A');
  EXPECT_EQ(msu1_read(0x2001), 'B');
}

}  // namespace
