// The audio lock's nesting and the producer back-pressure, with a real
// consumer thread where the rule is about the other side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine/audio_lock.h"
#include "machine/dsp.h"

namespace {

using Clock = std::chrono::steady_clock;
double secs_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct RingFix {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000, 0);
  Dsp *dsp;
  RingFix() {
    dsp = dsp_init(aram.data());
    dsp_reset(dsp);
    audio_set_output_ring(dsp);
    g_audio_producer_active = 0;
    g_audio_consumer_stalled = 0;
  }
  ~RingFix() {
    audio_set_output_ring(nullptr);
    g_audio_producer_active = 0;
    g_audio_consumer_stalled = 0;
    dsp_free(dsp);
  }
  // Sets the ring's fill without being a producer for that moment.
  void fill(uint32_t frames) {
    uint8_t active = g_audio_producer_active;
    g_audio_producer_active = 0;
    RtlApuLock();
    dsp->s.ring_read = 0;
    dsp->s.ring_write = frames;
    RtlApuUnlock();
    g_audio_producer_active = active;
  }
  // One producing frame: lock, unlock; returns seconds spent in the unlock.
  double produce() {
    g_audio_producer_active = 1;
    RtlApuLock();
    auto t = Clock::now();
    RtlApuUnlock();
    return secs_since(t);
  }
};

TEST(AudioLock, DepthCountsPerThread) {
  EXPECT_EQ(g_apu_lock_depth, 0);
  RtlApuLock();
  RtlApuLock();
  EXPECT_EQ(g_apu_lock_depth, 2);
  int other = -1;
  std::thread([&] { other = g_apu_lock_depth; }).join();
  EXPECT_EQ(other, 0);
  RtlApuUnlock();
  RtlApuUnlock();
  EXPECT_EQ(g_apu_lock_depth, 0);
}

// An unlock this thread never locked is reported and changes nothing: the
// other thread keeps the lock it holds, and this thread's next lock still
// waits for it.
TEST(AudioLock, UnbalancedUnlockLeavesTheMutexAlone) {
  std::atomic<int> stage{0};
  std::thread holder([&] {
    RtlApuLock();
    stage = 1;
    while (stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RtlApuUnlock();
  });
  while (stage.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  testing::internal::CaptureStderr();
  RtlApuUnlock();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("RtlApuUnlock without RtlApuLock"), std::string::npos) << err;
  EXPECT_EQ(g_apu_lock_depth, 0);
  std::atomic<bool> got{false};
  std::thread taker([&] {
    RtlApuLock();
    got = true;
    RtlApuUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got.load()) << "the holder's lock was released by another thread";
  stage = 2;
  holder.join();
  taker.join();
  EXPECT_TRUE(got.load());
  RtlApuLock();  // balanced use still works on this thread
  EXPECT_EQ(g_apu_lock_depth, 1);
  RtlApuUnlock();
  EXPECT_EQ(g_apu_lock_depth, 0);
}

TEST(AudioLock, LockExcludesOtherThread) {
  std::atomic<int> stage{0};
  RtlApuLock();
  std::thread t([&] {
    RtlApuLock();
    stage = 2;
    RtlApuUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stage.load(), 0);
  RtlApuUnlock();
  t.join();
  EXPECT_EQ(stage.load(), 2);
}

// Only the outermost unlock lets the lock go: an inner one leaves the other
// thread waiting.
TEST(AudioLock, InnerUnlockKeepsOtherThreadOut) {
  std::atomic<int> stage{0};
  RtlApuLock();
  RtlApuLock();
  RtlApuLock();
  std::thread t([&] {
    RtlApuLock();
    stage = 2;
    RtlApuUnlock();
  });
  RtlApuUnlock();
  RtlApuUnlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stage.load(), 0);
  EXPECT_EQ(g_apu_lock_depth, 1);
  RtlApuUnlock();
  t.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(g_apu_lock_depth, 0);
}

TEST(AudioLock, AtLimitDoesNotWaitAboveLimitWaits) {
  RingFix f;
  f.fill(4096);
  EXPECT_LT(f.produce(), 0.15);
  EXPECT_EQ(g_audio_consumer_stalled, 0);
  f.fill(4097);
  double w = f.produce();
  EXPECT_GE(w, 0.24);
  EXPECT_LT(w, 1.0);
  EXPECT_EQ(g_audio_consumer_stalled, 1);
  EXPECT_EQ(g_audio_producer_active, 0);
}

TEST(AudioLock, NestedUnlockNeverWaits) {
  RingFix f;
  f.fill(8000);
  g_audio_producer_active = 1;
  RtlApuLock();
  RtlApuLock();
  auto t = Clock::now();
  RtlApuUnlock();
  EXPECT_LT(secs_since(t), 0.15);
  g_audio_producer_active = 0;  // and the outer unlock of a non-producer neither
  t = Clock::now();
  RtlApuUnlock();
  EXPECT_LT(secs_since(t), 0.15);
}

TEST(AudioLock, ConsumerThatDrainsEndsTheWaitEarly) {
  RingFix f;
  f.fill(6000);
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RtlApuLock();
    dsp_advance(f.dsp, 3000);
    RtlAudioNoteCallback();
    RtlApuUnlock();
  });
  double w = f.produce();
  consumer.join();
  // The wait ended when the consumer drained, not at the 0.25 s deadline.
  EXPECT_GE(w, 0.015);
  EXPECT_LT(w, 0.25);
  EXPECT_EQ(g_audio_consumer_stalled, 0);
}

TEST(AudioLock, StalledConsumerStopsWaitsUntilItsCallbackCountMoves) {
  RingFix f;
  f.fill(6000);
  std::atomic<bool> run_callback{false}, quit{false};
  // A consumer thread that is alive but does not drain: it only counts a
  // callback (without consuming) when asked.
  std::thread consumer([&] {
    while (!quit) {
      if (run_callback.exchange(false)) {
        RtlApuLock();
        RtlAudioNoteCallback();
        RtlApuUnlock();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  double first = f.produce();
  EXPECT_GE(first, 0.24);
  EXPECT_LT(first, 1.0);
  for (int frame = 0; frame < 5; frame++) EXPECT_LT(f.produce(), 0.15) << frame;
  uint64_t before = g_audio_callback_count.load();
  run_callback = true;
  while (g_audio_callback_count.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double again = f.produce();  // the consumer moved: the producer may wait again
  EXPECT_GE(again, 0.24);
  quit = true;
  consumer.join();
}

TEST(AudioLock, AudioThreadNeverWaits) {
  RingFix f;
  f.fill(8000);
  double w = -1;
  std::thread audio([&] {
    RtlApuLock();
    auto t = Clock::now();
    RtlApuUnlock();
    w = secs_since(t);
  });
  audio.join();
  EXPECT_GE(w, 0.0);
  EXPECT_LT(w, 0.15);
}

}  // namespace
