// The run-ahead check both run-ahead tests make, on the interpreter rig and
// on the real runtime: with k hidden frames every frame must leave the work
// RAM (or whole rollback block) of the plain run, the frames not shown (the
// real one and the hidden ones before the last) must run their draw pass
// with the skip-render flag up, and the shown (predicted) picture must be
// the plain run's picture k frames later whenever the input was held over
// those frames. What differs between the two (how a plain frame runs, where
// the frame counter lives, what a picture is) comes in a table of
// functions.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/snes_runahead.h"

struct RunAheadDriver {
  uint32_t (*input_at)(int t);          // the input of frame t
  void (*run_frame)(uint32_t input);    // one plain frame
  int32_t (*frame_counter)(void);
  uint32_t (*state_crc)(void);       // checksum of what the frame leaves
  std::vector<uint32_t> (*draw)(void);  // the picture of the current frame
};

struct RunAheadCapture {
  const RunAheadDriver *driver;
  std::vector<std::vector<uint32_t>> shown;
  int unshown = 0;          // draw passes of frames not shown
  int unshown_drawing = 0;  // of those, passes run with the skip-render flag down
};

inline void runahead_capture_cb(void *ctx, int phase) {
  RunAheadCapture *c = (RunAheadCapture *)ctx;
  if (phase == 0) {
    const RtlRollbackHooks *h = RtlRollbackGetHooks();
    c->unshown++;
    if (!h->skip_render || !h->skip_render()) c->unshown_drawing++;
    c->driver->draw();  // the pass, as the host runs it
    return;
  }
  c->shown.push_back(c->driver->draw());
}

// Runs `frames` frames with run-ahead of k against the plain run's work RAM
// checksums `crc` and pictures `pic` (both at least frames + k long). A
// whole pass runs k draw passes of frames not shown; a pass that shows a
// kept hidden frame as the real one runs none. `kept`, when given, gets the
// count of such passes. Call through ASSERT_NO_FATAL_FAILURE.
inline void runahead_check_frames(const RunAheadDriver *d, int k, int frames, const std::vector<uint32_t> &crc,
                                  const std::vector<std::vector<uint32_t>> &pic, uint64_t *kept = nullptr) {
  RunAheadCapture cap{d, {}};
  const SnesRunaheadStats start = snes_runahead_stats();
  struct Unhook {  // the capture must not outlive `cap`, however this returns
    ~Unhook() { snes_runahead_set_capture(nullptr, nullptr); }
  } unhook;
  snes_runahead_set_capture(runahead_capture_cb, &cap);
  snes_runahead_set_frames(k);
  for (int t = 0; t < frames; t++) {
    SCOPED_TRACE(t);
    if (!snes_runahead_run_frame(d->input_at(t))) {
      ASSERT_EQ(k, 0);
      d->run_frame(d->input_at(t));
      cap.shown.push_back(d->draw());
    }
    ASSERT_EQ(snes_runahead_frames(), k) << "run-ahead switched itself off";
    ASSERT_EQ(d->frame_counter(), t + 1);
    ASSERT_EQ(d->state_crc(), crc[t]);
    SnesRunaheadStats now = snes_runahead_stats();
    uint64_t whole = now.full_passes - start.full_passes, from_kept = now.kept_frames - start.kept_frames;
    if (kept) *kept = from_kept;
    if (k) ASSERT_EQ(whole + from_kept, (uint64_t)t + 1);
    // The real frame and the k - 1 hidden frames before the shown one.
    ASSERT_EQ((uint64_t)cap.unshown, whole * (uint64_t)k);
    ASSERT_EQ(cap.unshown_drawing, 0) << "a frame not shown was drawn";
    ASSERT_EQ(cap.shown.size(), (size_t)t + 1);
    if (k == 0) EXPECT_TRUE(cap.shown[t] == pic[t]);
    bool held = true;
    for (int i = 1; i <= k; i++) held = held && d->input_at(t + i) == d->input_at(t);
    if (held) {
      EXPECT_TRUE(cap.shown[t] == pic[t + k]) << "prediction of frame " << t + k;
    }
  }
}
