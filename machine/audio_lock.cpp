// Recursive audio lock with producer back-pressure (see audio_lock.h).
#include "machine/audio_lock.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "machine/dsp.h"

// Only a thread's outermost lock and unlock touch the mutex: the depth is
// the thread's own, so a nested lock (the thread holds the mutex already)
// only counts, and the mutex need not be recursive itself. The mutex is one
// atomic word (0 free, 1 held, 2 held and a thread waits or is about to):
// taking it free and giving it back with nobody waiting are one atomic
// operation each, and a waiter sleeps on the word until an unlock that saw
// it at 2 wakes one.
static std::atomic<int> s_audio_word{0};

static void mutex_lock() {
  int c = 0;
  if (s_audio_word.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  if (c != 2) c = s_audio_word.exchange(2, std::memory_order_acquire);
  while (c != 0) {
    s_audio_word.wait(2, std::memory_order_relaxed);
    c = s_audio_word.exchange(2, std::memory_order_acquire);
  }
}

static void mutex_unlock() {
  if (s_audio_word.fetch_sub(1, std::memory_order_release) != 1) {
    s_audio_word.store(0, std::memory_order_release);
    s_audio_word.notify_one();
  }
}
static std::atomic<Dsp *> s_watched{nullptr};

std::atomic<uint64_t> g_audio_callback_count{0};
constinit thread_local int32_t g_apu_lock_depth = 0;
constinit thread_local uint8_t g_audio_producer_active = 0;
constinit thread_local uint8_t g_audio_consumer_stalled = 0;
constinit thread_local uint64_t g_audio_stalled_callback = 0;

void audio_set_output_ring(Dsp *dsp) { s_watched.store(dsp); }
Dsp *audio_output_ring() { return s_watched.load(); }

void RtlAudioNoteCallback() { g_audio_callback_count.fetch_add(1); }

void RtlApuLock() {
  if (g_apu_lock_depth <= 0) mutex_lock();
  g_apu_lock_depth++;
}

static double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static bool ring_over_limit() {
  Dsp *d = s_watched.load();
  return d && dsp_available(d) > kAudioBackPressureFrames;
}

// Runs with the mutex held once (depth already 0).
static void back_pressure() {
  if (g_audio_consumer_stalled) {
    if (g_audio_callback_count.load() == g_audio_stalled_callback) return;
    g_audio_consumer_stalled = 0;
  }
  if (!ring_over_limit()) return;
  double deadline = now_seconds() + kAudioBackPressureSeconds;
  for (;;) {
    if (!ring_over_limit()) return;
    mutex_unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mutex_lock();
    if (now_seconds() >= deadline) break;
  }
  g_audio_consumer_stalled = 1;
  g_audio_producer_active = 0;
  g_audio_stalled_callback = g_audio_callback_count.load();
}

// An unlock without a lock is the caller's bug: it is reported (the first
// few times) and the mutex, which this thread does not hold, is left alone.
static std::atomic<uint32_t> s_unbalanced{0};

void RtlApuUnlock() {
  if (g_apu_lock_depth <= 0) {
    g_apu_lock_depth = 0;
    if (s_unbalanced.fetch_add(1) < 8)
      fprintf(stderr, "[audio] RtlApuUnlock without RtlApuLock on this thread (ignored)\n");
    return;
  }
  if (--g_apu_lock_depth > 0) return;
  if (g_audio_producer_active) back_pressure();
  mutex_unlock();
}
