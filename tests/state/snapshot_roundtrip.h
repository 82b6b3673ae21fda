// A snapshot taken, the game run on, the snapshot loaded and taken again must
// give the same bytes: nothing a snapshot carries may be lost or changed by a
// load. Used by the runtime tests of each cartridge chip.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/common_rtl_state.h"

// Runs `before` frames, takes a snapshot, runs `between` more, loads it and
// compares a second snapshot with the first. Call through
// ASSERT_NO_FATAL_FAILURE.
template <typename RunFrame>
void ExpectSnapshotRoundTripIsByteIdentical(int before, int between, RunFrame run_frame) {
  for (int t = 0; t < before; t++) run_frame(t);
  std::vector<uint8_t> a(4 << 20), b(4 << 20);
  size_t na = RtlSaveSnapshotToMemory(a.data(), a.size());
  ASSERT_GT(na, 0u);
  for (int t = 0; t < between; t++) run_frame(t);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(a.data(), na));
  size_t nb = RtlSaveSnapshotToMemory(b.data(), b.size());
  ASSERT_EQ(na, nb);
  EXPECT_EQ(memcmp(a.data(), b.data(), na), 0);
}
