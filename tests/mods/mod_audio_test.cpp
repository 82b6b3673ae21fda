// The mod sound voices on their own: clip table and byte budget, voice
// choice with the replace cursor, handles, loop bounds, clamps and the
// mixer's arithmetic, with small hand-checked clips.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_audio.h"

namespace {

// Every test starts and ends with no clip and no voice.
struct ModAudio : ::testing::Test {
  // Clips and voices live in the module and not in this object, so what one test leaves behind
  // would shift the ids and the cursor the next one checks. Clearing on both sides also covers a
  // test that stopped early on a failed ASSERT.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Goes through every id the table can hand out, 1 to 64, registered or not. The stop afterwards
  // also leaves the replace cursor at 0, where the cursor tests expect to find it.
  static void clear() {
    for (int id = 1; id <= 64; id++) snes_mod_audio_unregister(id);
    snes_mod_audio_stop_all();
  }
  // The vector counts samples while the call wants frames, hence the division by the channel
  // count. The result is the clip id, or 0 for a refusal.
  static int reg(const std::vector<int16_t> &s, uint32_t rate = 48000, uint32_t ch = 1) {
    return snes_mod_audio_register_pcm_s16(s.data(), (uint32_t)(s.size() / ch), rate, ch);
  }
  // Mixes `frames` output frames into a zeroed (or given) buffer.
  static std::vector<int16_t> mix(int frames, uint32_t rate = 48000, uint32_t ch = 1, int16_t base = 0) {
    // The mixer adds to what the buffer already holds, so a base other than 0 shows up in the
    // result: base 10 under a sample of 101 reads 111.
    std::vector<int16_t> b((size_t)frames * ch, base);
    snes_mod_audio_mix(b.data(), frames, rate, ch);
    return b;
  }
};

TEST_F(ModAudio, SixtyFourClipsThenRefusalAndLowestIdReused) {
  std::vector<int16_t> s(4, 100);
  for (int i = 1; i <= 64; i++) ASSERT_EQ(reg(s), i);
  EXPECT_EQ(reg(s), 0);
  // Four mono 16-bit samples take 8 bytes a clip, so the full table holds 512 bytes and the two
  // removals below leave 496.
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 64u * 8);
  // Freeing 40 before 7 tells lowest-id-first apart from oldest-freed-first, which would hand out
  // 40.
  snes_mod_audio_unregister(40);
  snes_mod_audio_unregister(7);
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 62u * 8);
  EXPECT_EQ(reg(s), 7);
  EXPECT_EQ(reg(s), 40);
  EXPECT_EQ(reg(s), 0);
}

TEST_F(ModAudio, ByteBudgetOfSixteenMebibytes) {
  const uint32_t frames = 16u * 1024 * 1024 / 4;  // stereo: exactly 16 MiB
  std::vector<int16_t> big((size_t)frames * 2, 1);
  int id = snes_mod_audio_register_pcm_s16(big.data(), frames, 32000, 2);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 16u * 1024 * 1024);
  std::vector<int16_t> one(1, 5);
  // Even one sample of 2 bytes no longer fits. The same clip gets id 1 after the removal, so the
  // refusal kept no slot and the removal gave every byte back.
  EXPECT_EQ(reg(one), 0) << "the budget is full";
  snes_mod_audio_unregister(id);
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 0u);
  EXPECT_EQ(reg(one), 1);
}

TEST_F(ModAudio, RefusedClipsChangeNothing) {
  std::vector<int16_t> s(8, 1);
  ASSERT_EQ(reg(s), 1);
  std::vector<int16_t> over(16u * 1024 * 1024 / 2 + 1, 0);  // 16 MiB + 2 bytes mono
  struct Case {
    const char *name;
    const int16_t *samples;
    uint32_t frames, rate, channels;
  } cases[] = {
      {"null samples", nullptr, 4, 32000, 1},
      {"no frames", s.data(), 0, 32000, 1},
      {"rate 7999", s.data(), 4, 7999, 1},
      {"rate 192001", s.data(), 4, 192001, 1},
      {"zero channels", s.data(), 4, 32000, 0},
      {"three channels", s.data(), 4, 32000, 3},
      {"16 MiB + 2 bytes", over.data(), (uint32_t)over.size(), 32000, 1},
      // 2^31 stereo frames is 2^33 bytes: its 32-bit size would wrap to 0.
      {"2^31 stereo frames", s.data(), 0x80000000u, 32000, 2},
      {"2^30 stereo frames", s.data(), 0x40000000u, 32000, 2},
  };
  // The 2^30 case is 2^32 bytes, which also becomes 0 in 32 bits. Both huge cases point at only
  // eight real samples, so the refusal has to come before anything is read. The byte count stays
  // at the 16 of the first clip.
  for (const Case &c : cases) {
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0) << c.name;
    EXPECT_EQ(snes_mod_audio_clip_bytes(), 16u) << c.name;
  }
  // Ids 2 and 3 follow directly on clip 1: none of the refused calls used up an id.
  EXPECT_EQ(reg(s, 8000), 2) << "8000 Hz is accepted";
  EXPECT_EQ(reg(s, 192000), 3) << "192000 Hz is accepted";
}

TEST_F(ModAudio, ReplaceCursorWithOneShotVoices) {
  std::vector<int16_t> s(1000, 10);
  int id = reg(s);
  int h[8];
  for (int v = 0; v < 8; v++) {
    h[v] = snes_mod_audio_play_voice(id, 100);
    // The low four bits of a handle hold the voice number plus one, so voices 0 to 7 read as 1 to
    // 8.
    ASSERT_EQ(h[v] & 0xF, v + 1);
  }
  // Taking free voices does not move the cursor. Only a takeover does, and it leaves the cursor
  // one past the voice it took.
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 0);
  int n = snes_mod_audio_play_voice(id, 100);
  EXPECT_EQ(n & 0xF, 1) << "voice 0, at the cursor, is taken over";
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 1);
  EXPECT_EQ(snes_mod_audio_voice_active(h[0]), 0);
  // h[0] and n name the same voice, but h[0] carries the older generation. The setters return 0
  // for it, so an old handle cannot change the sound that replaced its own.
  EXPECT_EQ(snes_mod_audio_set_voice_gain(h[0], 50), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(h[0], 2048), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(n), 1);
  EXPECT_EQ(snes_mod_audio_play_voice(id, 100) & 0xF, 2);
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 2);
  // This call returns 1 and not a handle, yet it picks its voice the same way: voice 2 is taken
  // and the cursor goes from 2 to 3.
  EXPECT_EQ(snes_mod_audio_play(id, 100), 1);
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 3);
}

TEST_F(ModAudio, ReplaceCursorSparesLoopingVoices) {
  std::vector<int16_t> s(1000, 10);
  int id = reg(s);
  for (int v = 0; v < 7; v++) ASSERT_EQ(snes_mod_audio_play_loop(id, 100, 0, 0) & 0xF, v + 1);
  int one_shot = snes_mod_audio_play_voice(id, 100);
  ASSERT_EQ(one_shot & 0xF, 8);
  // The search begins at the cursor, voice 0, and passes seven looping voices before it reaches
  // voice 7. Each takeover then sets the cursor to (7 + 1) mod 8 = 0, so all three starts take the
  // same path.
  for (int k = 0; k < 3; k++) {
    int n = snes_mod_audio_play_voice(id, 100);
    EXPECT_EQ(n & 0xF, 8) << "start " << k << " takes the one-shot voice";
    EXPECT_EQ(snes_mod_audio_replace_cursor(), 0);
  }
  // All eight looping: the voice at the cursor.
  snes_mod_audio_stop_all();
  for (int v = 0; v < 8; v++) snes_mod_audio_play_loop(id, 100, 0, 0);
  // With no one-shot voice left to take, a looping voice gives way and the start is not refused:
  // voice 0 first, then voice 1, which leaves the cursor at 2.
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 0, 0) & 0xF, 1);
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 0, 0) & 0xF, 2);
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 2);
}

TEST_F(ModAudio, HandleShapeAndStaleHandles) {
  std::vector<int16_t> s(100, 10);
  int id = reg(s);
  int a = snes_mod_audio_play_voice(id, 100);
  int b = snes_mod_audio_play_voice(id, 100);
  EXPECT_GT(a, 0);
  EXPECT_EQ((uint32_t)b >> 4, ((uint32_t)a >> 4) + 1) << "each start raises the generation";
  // Zero and negative values, voice fields of 0, 9 and 15 that name none of the eight voices, and
  // a + 16, which pairs a's voice with b's generation. Stopping any of these must leave both
  // voices running.
  for (int bad : {0, -1, a & ~0xF, (a & ~0xF) | 9, (a & ~0xF) | 0xF, a + 16, (int)0x80000001u}) {
    EXPECT_EQ(snes_mod_audio_voice_active(bad), 0) << bad;
    snes_mod_audio_stop_voice(bad);
  }
  EXPECT_EQ(snes_mod_audio_busy_voices(), 2);
  snes_mod_audio_stop_voice(a);
  EXPECT_EQ(snes_mod_audio_voice_active(a), 0);
  EXPECT_EQ(snes_mod_audio_busy_voices(), 1);
  // The freed voice 0 is the lowest free one: the next start takes it with
  // a new generation, so the old handle stays stale.
  int c = snes_mod_audio_play_voice(id, 100);
  EXPECT_EQ(c & 0xF, a & 0xF);
  EXPECT_EQ(snes_mod_audio_voice_active(a), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(c), 1);
  snes_mod_audio_unregister(id);
  EXPECT_EQ(snes_mod_audio_voice_active(b), 0) << "unregistering frees the clip's voices";
  EXPECT_EQ(snes_mod_audio_voice_active(c), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(id, 100), 0) << "a free clip id plays nothing";
  // 0 and 65 lie just outside the id range of 1 to 64.
  EXPECT_EQ(snes_mod_audio_play_voice(0, 100), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(65, 100), 0);
}

TEST_F(ModAudio, GainAndPitchClamps) {
  std::vector<int16_t> s(100, 1000);
  int id = reg(s);
  // Gain is a percentage held within 0 to 200: 300 gives the same 2000 as 200, and -5 gives
  // silence. At 33 the result is 1000 * 33 / 100 = 330.
  struct Case {
    int gain;
    int16_t want;  // one frame of a constant 1000 sample
  } gains[] = {{300, 2000}, {200, 2000}, {100, 1000}, {50, 500}, {-5, 0}, {33, 330}};
  for (const Case &c : gains) {
    int h = snes_mod_audio_play_voice(id, c.gain);
    EXPECT_EQ(mix(1)[0], c.want) << "start gain " << c.gain;
    // Voices add up, so each one is stopped before the next is measured. Otherwise the next
    // reading would be the sum of two.
    snes_mod_audio_stop_voice(h);
    h = snes_mod_audio_play_voice(id, 100);
    EXPECT_EQ(snes_mod_audio_set_voice_gain(h, c.gain), 1);
    EXPECT_EQ(mix(1)[0], c.want) << "set gain " << c.gain;
    snes_mod_audio_stop_voice(h);
  }
  // Pitch: a 48000 Hz clip at 48000 Hz moves pitch/1024 frames a frame; a
  // ramp shows how far it moved.
  std::vector<int16_t> ramp(64);
  // Sample i is i * 100, so the second output frame shows the step directly: pitch 512 moves half
  // a frame and reads 50. Pitch 10000 is held at 4096, four frames, and 0 is raised to 256, a
  // quarter of a frame.
  for (int i = 0; i < 64; i++) ramp[i] = (int16_t)(i * 100);
  int rid = reg(ramp);
  struct PitchCase {
    int pitch;
    int16_t second;  // the sample of the second output frame
  } pitches[] = {{10000, 400}, {4096, 400}, {2048, 200}, {1024, 100}, {0, 25}, {256, 25}, {512, 50}};
  for (const PitchCase &c : pitches) {
    int h = snes_mod_audio_play_voice(rid, 100);
    ASSERT_EQ(snes_mod_audio_set_voice_pitch(h, c.pitch), 1);
    std::vector<int16_t> out = mix(2);
    // The first frame is read before the position moves, so it is sample 0 at every pitch.
    EXPECT_EQ(out[0], 0) << c.pitch;
    EXPECT_EQ(out[1], c.second) << "pitch " << c.pitch;
    snes_mod_audio_stop_voice(h);
  }
}

TEST_F(ModAudio, LoopBounds) {
  std::vector<int16_t> s(10);
  for (int i = 0; i < 10; i++) s[i] = (int16_t)(i * 10);
  int id = reg(s);
  std::vector<int16_t> one(1, 7);
  int one_id = reg(one);
  // A looping voice begins at frame 0 and not at the loop start, so each expected row opens with
  // the lead-in. The end is exclusive, and 0 or a value past the clip means the clip's end: start
  // 8, end 99 plays 0 to 90 once, then repeats 80, 90. Loops of a single frame are refused.
  struct Case {
    const char *name;
    int clip;
    uint32_t start, end;
    bool ok;
    std::vector<int16_t> want;  // 14 frames at the clip's own rate
  } cases[] = {
      {"whole clip", id, 0, 0, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10, 20, 30}},
      {"start 7", id, 7, 0, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 70, 80, 90, 70}},
      {"start past the end loops from 0", id, 12, 0, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10, 20, 30}},
      {"end 4", id, 1, 4, true, {0, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10}},
      {"end past the clip", id, 8, 99, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 80, 90, 80, 90}},
      {"one-frame loop", id, 5, 6, false, {}},
      {"start 9 of 10", id, 9, 0, false, {}},
      {"one-frame clip", one_id, 0, 0, false, {}},
  };
  for (const Case &c : cases) {
    snes_mod_audio_stop_all();
    int h = snes_mod_audio_play_loop(c.clip, 100, c.start, c.end);
    EXPECT_EQ(h != 0, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(snes_mod_audio_busy_voices(), 0) << c.name << ": a refusal takes no voice";
      continue;
    }
    std::vector<int16_t> out = mix(14);
    EXPECT_EQ(out, c.want) << c.name;
    // Fourteen frames are more than the ten of the clip, so a voice that did not loop would have
    // ended by now.
    EXPECT_EQ(snes_mod_audio_voice_active(h), 1) << c.name;
  }
}

TEST_F(ModAudio, OneFrameClip) {
  std::vector<int16_t> one(1, 1234);
  int id = reg(one, 48000);
  int h = snes_mod_audio_play_voice(id, 100);
  EXPECT_EQ(mix(3), (std::vector<int16_t>{1234, 0, 0}));
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  // At a quarter of the output rate it holds for four frames (no partner
  // frame to interpolate towards).
  int slow = reg(one, 12000);
  // The step is 12000 / 48000, a quarter of a frame. Positions 0, 0.25, 0.5 and 0.75 lie inside
  // the clip and position 1 ends the voice.
  h = snes_mod_audio_play_voice(slow, 100);
  EXPECT_EQ(mix(6), (std::vector<int16_t>{1234, 1234, 1234, 1234, 0, 0}));
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
}

TEST_F(ModAudio, InterpolationAtHalfRate) {
  std::vector<int16_t> s = {0, 1000, -1000, 3};
  // Between -1000 and 3 the difference is 1003. Half of it, 501.5, is cut to 501 and gives -499.
  // Position 3.5 has no following frame, so the last sample is repeated, and position 4 ends the
  // voice.
  int id = reg(s, 24000);
  snes_mod_audio_play_voice(id, 100);
  // Half-frame steps; the difference times the fraction truncates to zero.
  EXPECT_EQ(mix(9), (std::vector<int16_t>{0, 500, 1000, 0, -1000, -499, 3, 3, 0}));
}

TEST_F(ModAudio, SaturationAndStereoLayouts) {
  std::vector<int16_t> hi(4, 30000), lo(4, -30000);
  int h = reg(hi), l = reg(lo);
  snes_mod_audio_play(h, 100);
  EXPECT_EQ(mix(1, 48000, 1, 32767)[0], 32767);
  // The voice started at 100 is still playing and adds its 30000 to the 60000 of this one.
  snes_mod_audio_play(h, 200);
  EXPECT_EQ(mix(1, 48000, 1, 0)[0], 32767) << "the sum 90000 saturates";
  snes_mod_audio_stop_all();
  // Here the sum is -60000 - 30000 - 100 = -90100, which must stop at -32768 and not wrap round to
  // a positive value.
  snes_mod_audio_play(l, 200);
  snes_mod_audio_play(l, 100);
  EXPECT_EQ(mix(1, 48000, 2, -100), (std::vector<int16_t>{-32768, -32768}));
  snes_mod_audio_stop_all();

  // A stereo clip: left 101, right -2 (mean -> 49 truncated toward zero),
  // then left -101, right 2 (mean -49).
  std::vector<int16_t> st = {101, -2, -101, 2};
  int sid = reg(st, 48000, 2);
  ASSERT_NE(sid, 0);
  snes_mod_audio_play(sid, 100);
  // The two means are 49.5 and -49.5. Rounding down, as an arithmetic shift would, gives -50 for
  // the second one.
  EXPECT_EQ(mix(2, 48000, 1), (std::vector<int16_t>{49, -49}));
  snes_mod_audio_play(sid, 100);
  EXPECT_EQ(mix(2, 48000, 2, 10), (std::vector<int16_t>{111, 8, -91, 12}));
  // A mono clip into stereo output goes to both sides.
  std::vector<int16_t> m = {300};
  int mid = reg(m);
  // Half of 300 is 150, and the base of 1 makes it 151 on each side.
  snes_mod_audio_play(mid, 50);
  EXPECT_EQ(mix(1, 48000, 2, 1), (std::vector<int16_t>{151, 151}));
}

TEST_F(ModAudio, RefusedMixLeavesBufferAndPositions) {
  std::vector<int16_t> s = {100, 200, 300, 400};
  int id = reg(s);
  int hdl = snes_mod_audio_play_voice(id, 100);
  struct Case {
    const char *name;
    int frames;
    uint32_t rate, channels;
  } cases[] = {{"rate 7999", 2, 7999, 1},  {"rate 192001", 2, 192001, 1}, {"channels 3", 2, 48000, 3},
               {"channels 0", 2, 48000, 0}, {"zero frames", 0, 48000, 1},  {"negative frames", -4, 48000, 1}};
  // Filling with 9 and not 0 catches a refused call that clears the buffer as well as one that
  // mixes into it.
  for (const Case &c : cases) {
    std::vector<int16_t> b(8, 9);
    snes_mod_audio_mix(b.data(), c.frames, c.rate, c.channels);
    EXPECT_EQ(b, std::vector<int16_t>(8, 9)) << c.name;
  }
  snes_mod_audio_mix(nullptr, 4, 48000, 1);
  EXPECT_EQ(snes_mod_audio_voice_active(hdl), 1);
  // Sample 0 is still the next to play. A refused call that had moved the voice by its two frames
  // would give 300 here.
  EXPECT_EQ(mix(1)[0], 100) << "no refused call moved the voice";
}

TEST_F(ModAudio, StopAllKeepsClipsAndCountsOnce) {
  std::vector<int16_t> s(100, 10);
  int id = reg(s);
  int a = snes_mod_audio_play_voice(id, 100);
  int b = snes_mod_audio_play_loop(id, 100, 0, 0);
  snes_mod_audio_play_voice(id, 100);
  // The count is compared with a fresh reading because earlier stops, the fixture's own among
  // them, have already raised it. One stop adds 1 even though three voices are playing.
  uint32_t gen = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1);
  EXPECT_EQ(snes_mod_audio_voice_active(a), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(b), 0);
  EXPECT_EQ(snes_mod_audio_busy_voices(), 0);
  EXPECT_EQ(snes_mod_audio_replace_cursor(), 0);
  EXPECT_EQ(snes_mod_audio_clip_bytes(), 200u);
  EXPECT_EQ(mix(1)[0], 0);
  EXPECT_NE(snes_mod_audio_play_voice(id, 100), 0) << "the clip is still registered";
}

}  // namespace
