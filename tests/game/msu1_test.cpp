// The MSU-1 soundtrack on the synthetic image: the song pointers rewritten
// to silent copies, the handshake that starts a track, fade and stop, and
// the resynchronisation after a state load.
#include "game_fixture.h"
#include "machine/msu1.h"
#include "runtime/common_rtl_state.h"

using namespace qovtest;

namespace {

bool Has(const std::string &out, const std::string &s) { return out.find(s) != std::string::npos; }

uint32_t Ptr(const uint8_t *rom, uint32_t off) { return rom[off] | rom[off + 1] << 8 | (uint32_t)rom[off + 2] << 16; }
uint32_t TableEntry(const uint8_t *rom, int song) { return Ptr(rom, qovsynth::kSongTable + 3 * (song - 1)); }

struct Msu1 : ::testing::Test {
  World w;
  fs::path pack = w.dir / "pack";
  void SetUp() override {
    unsetenv("ZORVANE_MSU1");
    w.Build();
    w.Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
    w.Choose("qov.music", "msu1", "pack", pack.string());
  }
  void TearDown() override { unsetenv("ZORVANE_MSU1"); }
  // Tracks 1, 6, 7, 9 and 11 (songs: the extra one; 1, 2 and 13; 3; 5; 10).
  void Tracks() {
    int i = 0;
    for (int t : {1, 6, 7, 9, 11}) WriteTrack(pack / ("qov-" + std::to_string(t) + ".pcm"), 200.0 * t, 0.2, i++ % 2);
  }
  std::string Frames(int to) {
    testing::internal::CaptureStderr();
    w.RunTo(to);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Msu1, SongsWithTracksPointAtSilentCopies) {
  Tracks();
  std::string out = w.Start();
  // Copies: songs 1 and 2 (one pointer), 13, 3, 5, 10 and the extra song;
  // references: those six table entries plus the scan's song 5 and extra.
  EXPECT_TRUE(Has(out, "[msu1] 6 songs on MSU-1 (8 references)\n")) << out;
  const uint8_t *rom = w.Rom();
  EXPECT_EQ(TableEntry(rom, 1), TableEntry(rom, 2));
  for (int song : {1, 13, 3, 5, 10}) {
    uint32_t p = TableEntry(rom, song);
    EXPECT_GE(p, 0xAF8000u) << song;
    EXPECT_LT(p, 0xAF8000u + 6 * 512) << song;
    // The copy as the CPU sees it: block 5 (at $0FFE) silenced, the rest the template's.
    uint32_t tmpl = qovsynth::SongPointer(27) & 0x3FFFFF;
    EXPECT_EQ(test_bus_read(g_snes, p), rom[tmpl]);
    uint32_t at = p + 4 * 20;  // four 16-byte blocks before it
    EXPECT_EQ(test_bus_read(g_snes, at) | test_bus_read(g_snes, at + 1) << 8, 2);
    EXPECT_EQ(test_bus_read(g_snes, at + 2) | test_bus_read(g_snes, at + 3) << 8, 0x0FFE);
    EXPECT_EQ(test_bus_read(g_snes, at + 4), 0x00);
    EXPECT_EQ(test_bus_read(g_snes, at + 5), 0xFF);
  }
  // Songs without a present track, the template and the one-shot tracks keep theirs.
  for (int song : {4, 24, 27, 30}) EXPECT_EQ(TableEntry(rom, song), qovsynth::SongPointer(song)) << song;
  // The scan: song 5 and the extra song rewritten; the eight-block song,
  // the pointer past the image and song 24 left.
  EXPECT_EQ(Ptr(rom, qovsynth::kScanFirst + 2), TableEntry(rom, 5));
  EXPECT_GE(Ptr(rom, qovsynth::kScanFirst + 0x12), 0xAF8000u);
  EXPECT_EQ(Ptr(rom, qovsynth::kScanFirst + 0x22), qovsynth::kEightBlockSong);
  EXPECT_EQ(Ptr(rom, qovsynth::kScanFirst + 0x32), qovsynth::kOutsidePointer);
  EXPECT_EQ(Ptr(rom, qovsynth::kScanFirst + 0x42), qovsynth::SongPointer(24));
}

TEST_F(Msu1, HandshakeStartsTheTrackThenFadeAndStop) {
  Tracks();
  w.Start();
  std::string out = Frames(qovsynth::kSceneSong5 + 9);
  char start[64];
  snprintf(start, sizeof start, "[msu1] start: song pointer %06X (id 05)\n", TableEntry(w.Rom(), 5));
  EXPECT_TRUE(Has(out, start)) << out;
  EXPECT_TRUE(Has(out, "[msu1] song 05 -> track 9 (loop)\n")) << out;
  int track, volume, fading, loading;
  QovMsu1Playback(&track, &volume, &fading, &loading);
  EXPECT_EQ(track, 9);
  EXPECT_EQ(volume, 255);
  EXPECT_EQ(loading, 0);
  // $F1: the volume falls by 8 a frame from the frame of the write; the
  // track stops on the 32nd.
  w.RunTo(qovsynth::kSceneFadeOut - 1);
  int frames = 0, fade_frames = 0, last_volume = 255;
  testing::internal::CaptureStderr();
  for (; frames < 60; frames++) {
    w.Frame();
    QovMsu1Playback(&track, &volume, &fading, &loading);
    if (fading || fade_frames) fade_frames++;
    if (fading) {
      EXPECT_EQ(volume, last_volume - 8);
      last_volume = volume;
    }
    if (!track) break;
  }
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fade_frames, 32);
  EXPECT_TRUE(Has(out, "[msu1] stop track 9\n")) << out;
  out = Frames(qovsynth::kSceneSong3 + 9);
  EXPECT_TRUE(Has(out, "[msu1] song 03 -> track 7 (loop)\n")) << out;
  out = Frames(qovsynth::kSceneStop + 3);
  EXPECT_TRUE(Has(out, "[msu1] stop track 7\n")) << out;
}

TEST_F(Msu1, LoadMidFadeRestartsTheLoadedSongsTrackAtFullVolume) {
  Tracks();
  w.Start();
  w.RunTo(qovsynth::kSceneSong5 + 20);
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  w.RunTo(qovsynth::kSceneFadeOut + 10);
  int track, volume, fading, loading;
  QovMsu1Playback(&track, &volume, &fading, &loading);
  ASSERT_EQ(fading, 1);
  ASSERT_TRUE(rtl_load_snapshot_memory(snap.data(), snap.size(), true));
  testing::internal::CaptureStderr();
  w.Frame();
  std::string out = testing::internal::GetCapturedStderr();
  char line[80];
  snprintf(line, sizeof line, "[msu1] state loaded: song %06X -> track 9\n", TableEntry(w.Rom(), 5));
  EXPECT_TRUE(Has(out, line)) << out;
  EXPECT_TRUE(Has(out, "[msu1] song 05 -> track 9 (loop)\n")) << out;
  QovMsu1Playback(&track, &volume, &fading, &loading);
  EXPECT_EQ(track, 9);
  EXPECT_EQ(volume, 255);
  EXPECT_EQ(fading, 0);
}

TEST_F(Msu1, PackWithoutTheGamesTracksOrNoPackChangesNothing) {
  WriteTrack(pack / "qov-40.pcm", 440, 0.1, true);
  std::string out = w.Start();
  EXPECT_TRUE(Has(out, "[msu1] the pack has none of the game's tracks\n")) << out;
  EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), w.Rom()));
}

// Table pointers outside the image, a template past its end and an image
// below 2 MiB: nothing is read outside and nothing is rewritten.
TEST_F(Msu1, PointersOutsideTheImageAreNeverFollowed) {
  Tracks();
  // Songs 3 and 5 point past the 2 MiB image; the scan's song 5 with them.
  for (int song : {3, 5}) {
    uint32_t off = qovsynth::kSongTable + 3 * (song - 1);
    w.image[off] = 0x00, w.image[off + 1] = 0x80, w.image[off + 2] = 0xA0 + (uint8_t)song;
  }
  w.image[qovsynth::kScanFirst + 2] = 0x00, w.image[qovsynth::kScanFirst + 3] = 0x80;
  w.image[qovsynth::kScanFirst + 4] = 0xA5;
  w.Reimage();
  w.Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
  std::string out = w.Start();
  // Table entries are rewritten without a check (they only name the song);
  // the scan's candidate with that pointer leads nowhere and stays.
  EXPECT_TRUE(Has(out, "[msu1] 6 songs on MSU-1 (7 references)\n")) << out;
  EXPECT_EQ(Ptr(w.Rom(), qovsynth::kScanFirst + 2), 0xA58000u);
}

TEST_F(Msu1, TemplatePastTheImageStopsSilently) {
  Tracks();
  uint32_t off = qovsynth::kSongTable + 3 * 26;
  w.image[off] = 0xF0, w.image[off + 1] = 0xFF, w.image[off + 2] = 0xDF;  // $1FFFF0: 16 bytes left
  w.Reimage();
  w.Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
  std::string out = w.Start();
  EXPECT_FALSE(Has(out, "[msu1]")) << out;
  EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), w.Rom()));
}

}  // namespace
