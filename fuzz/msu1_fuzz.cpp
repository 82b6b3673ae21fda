// MSU-1 music tracks: the "MSU1" header with its loop point, the audio
// after it, looping and the mixer's resampling, through the registers the
// game writes. Each input is track 1 of a pack in the scratch folder.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "machine/audio_lock.h"
#include "machine/msu1.h"

namespace {

bool wait_ready() {
  for (int i = 0; i < 20000; i++) {
    if (!(msu1_read(0x2000) & 0x40)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string base = fuzz::scratch_dir() + "/pack";
  setenv("ZORVANE_MSU1", base.c_str(), 1);
  msu1_init();
  msu1_set_output_rate(48000);
  if (!msu1_enabled()) fuzz::fail("MSU-1 did not start on the scratch pack");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msu1_write(0x2007, 0);
  fuzz::write_scratch("pack-1.pcm", data, size);
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  if (!wait_ready()) fuzz::fail("the track did not open within a second");
  uint8_t status = msu1_read(0x2000);
  if (status & 0x08) fuzz::fail("a track that exists was reported missing");
  msu1_write(0x2007, (uint8_t)(size & 1 ? 3 : 1));  // play, with repeat on odd lengths
  static int16_t out[2 * 1600];
  for (int k = 0; k < 6; k++) {
    msu1_pump();
    RtlApuLock();
    msu1_mix(out, k & 1 ? 1600 : 800);
    RtlApuUnlock();
  }
  msu1_write(0x2007, 0);
  return 0;
}
