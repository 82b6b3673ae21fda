// Public SPC700 test ROMs (instruction tests that report PASS/FAIL rows on
// screen) and audio demos, read from the shared test ROM folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio_lock.h"
#include "runtime/common_rtl_audio.h"
#include "tests/audio/rom_rig.h"
#include "tests/audio/tone_analysis.h"

namespace {

std::string shared(const std::string &rel) { return std::string(ZORVANE_SHARED_TESTROMS) + "/" + rel; }
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// BG1's 32x32 map as text. The font's glyph tiles are found from the word
// "Test" in the title row, so no assumption about the font's first tile.
std::vector<std::string> screen_text(const Ppu *ppu, int *offset_out) {
  uint16_t base = (uint16_t)((ppu->bgsc[0] & 0xFC) << 8);
  std::vector<std::string> rows;
  int off = -1;
  for (int r = 0; r < 32 && off < 0; r++)
    for (int c = 0; c + 3 < 32; c++) {
      const uint16_t *m = &ppu->vram[(uint16_t)(base + r * 32 + c) & 0x7FFF];
      int t0 = m[0] & 0x3FF, t1 = m[1] & 0x3FF, t2 = m[2] & 0x3FF, t3 = m[3] & 0x3FF;
      if (t1 - t0 == 'e' - 'T' && t2 - t0 == 's' - 'T' && t3 - t0 == 't' - 'T') {
        off = 'T' - t0;
        break;
      }
    }
  if (offset_out) *offset_out = off;
  for (int r = 0; r < 28; r++) {
    std::string s;
    for (int c = 0; c < 32; c++) {
      int t = ppu->vram[(uint16_t)(base + r * 32 + c) & 0x7FFF] & 0x3FF;
      int ch = off < 0 ? '?' : t + off;
      s.push_back(ch >= 0x20 && ch < 0x7F ? (char)ch : ' ');
    }
    rows.push_back(s);
  }
  return rows;
}

int count(const std::vector<std::string> &rows, const char *word) {
  int n = 0;
  for (auto &r : rows)
    for (size_t p = r.find(word); p != std::string::npos; p = r.find(word, p + 1)) n++;
  return n;
}

// Final screen of each ROM as its author's screenshot shows it: the last
// group's opcode and its two result rows (blanks collapsed).
struct PublicCase {
  const char *name;
  const char *opcode;
  const char *row1, *row2;
};
const PublicCase kPublic[] = {
    {"ADC", "(Opcode: $7A)", "$0000 00111 PASS", "$FFFE 11100 PASS"},
    {"AND", "(Opcode: $6A)", "$00 00010 PASS", "$FF 10001 PASS"},
    {"DEC", "(Opcode: $1A)", "$0000 00010 PASS", "$8000 10000 PASS"},
    {"EOR", "(Opcode: $8A)", "$00 00011 PASS", "$FF 10000 PASS"},
    {"INC", "(Opcode: $3A)", "$0000 00010 PASS", "$8000 10000 PASS"},
    {"ORA", "(Opcode: $2A)", "$00 00010 PASS", "$FF 10001 PASS"},
    {"SBC", "(Opcode: $9A)", "$0000 00111 PASS", "$FFFF 11100 PASS"},
};
void PrintTo(const PublicCase &c, std::ostream *os) { *os << c.name; }

std::string squeeze(const std::string &s) {
  std::string o;
  for (char c : s) {
    if (c == ' ' && (o.empty() || o.back() == ' ')) continue;
    o.push_back(c);
  }
  while (!o.empty() && o.back() == ' ') o.pop_back();
  if (!o.empty() && o[0] == ' ') o.erase(0, 1);
  return o;
}

bool has_row(const std::vector<std::string> &rows, const char *want) {
  for (auto &r : rows)
    if (squeeze(r) == want) return true;
  return false;
}

class PublicSpcCpu : public ::testing::TestWithParam<PublicCase> {};

TEST_P(PublicSpcCpu, AllGroupsPassUpToTheFinalScreen) {
  const PublicCase &c = GetParam();
  std::string name = c.name;
  std::string path = shared("CPUTest/SPC700/" + name + "/SPC700" + name + ".sfc");
  if (!exists(path)) GTEST_SKIP() << "public test ROM not found: " << path;
  RomRig r;
  ASSERT_TRUE(r.load_file(path));
  // The ROM stops at the first FAIL; every screen on the way is watched.
  int fails = 0, offset = -1;
  bool final_seen = false;
  std::vector<std::string> last;
  for (int f = 0; f < 30000 && !final_seen && !fails; f++) {
    ASSERT_TRUE(r.run_frames(1)) << "CPU stopped";
    if (f % 8) continue;
    auto rows = screen_text(r.snes->ppu, &offset);
    if (offset < 0) continue;
    last = rows;
    fails += count(rows, "FAIL");
    bool on_final = false;
    for (auto &row : rows) on_final |= row.find(c.opcode) != std::string::npos;
    final_seen = on_final && has_row(rows, c.row1) && has_row(rows, c.row2);
  }
  std::string dump;
  for (auto &row : last) dump += row + "\n";
  EXPECT_GE(offset, 0) << "no text found on screen";
  EXPECT_EQ(fails, 0) << dump;
  EXPECT_TRUE(final_seen) << dump;
}

INSTANTIATE_TEST_SUITE_P(Shared, PublicSpcCpu, ::testing::ValuesIn(kPublic),
                         [](const ::testing::TestParamInfo<PublicCase> &i) { return std::string(i.param.name); });

// Audio demos: a few seconds rendered at 48000 Hz must be sound, at a
// sensible level; the tonal ones cross zero at note-like rates, the noise
// demo far faster. Set ZORVANE_AUDIO_WAV_DIR to also get the WAV files.
struct DemoCase {
  const char *name;
  const char *dir;
  bool noise;
  uint16_t press;  // pad 1 buttons held for the first half second (bit 8 A, bit 0 B)
  double min_rms = 300;  // about -40 dBFS: there is sound at all
  bool vibrato = false;  // the pitch swings up and down all through the last two seconds
};
const DemoCase kDemos[] = {
    {"Twinkle", "Twinkle", false, 0},         {"AxelF", "Axel-F", false, 0},
    {"FFVIIPrelude", "FFVIIPrelude", false, 0}, {"PlayBRRSample", "PlayBRRSample", false, 0},
    {"SpeechSynth", "SpeechSynth", false, 0}, {"ItaloTest", "ItaloTest", false, 0},
    {"PlayNoise", "PlayNoise", true, 0},      {"PlayTwoSongA", "PlayTwoSong", false, 0x100},
    {"PlayTwoSongB", "PlayTwoSong", false, 0x001}, 
    // Pitch modulation at full level (about -10 dBFS): at least -20 dBFS.
    {"PitchMod", "PitchMod", false, 0, 3300, true},
};
void PrintTo(const DemoCase &c, std::ostream *os) { *os << c.name; }

void write_wav(const std::string &path, const std::vector<int16_t> &lr, int rate) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  uint32_t data = (uint32_t)(lr.size() * 2);
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
  fwrite("RIFF", 1, 4, f), u32(36 + data), fwrite("WAVEfmt ", 1, 8, f), u32(16), u16(1), u16(2);
  u32((uint32_t)rate), u32((uint32_t)rate * 4), u16(4), u16(16), fwrite("data", 1, 4, f), u32(data);
  fwrite(lr.data(), 2, lr.size(), f);
  fclose(f);
}

class PublicDemo : public ::testing::TestWithParam<DemoCase> {};

TEST_P(PublicDemo, PlaysSound) {
  const DemoCase &c = GetParam();
  std::string dir = shared(std::string("SPC700/") + c.dir);
  std::string path = dir + "/" + c.dir + ".sfc";
  if (!exists(path)) GTEST_SKIP() << "public demo not found: " << path;
  RomRig r;
  ASSERT_TRUE(r.load_file(path));
  r.press(c.press);
  audio_set_output_ring(r.apu()->dsp);
  RtlSetAudioOutputRate(48000);
  RtlRenderAudioResetState();
  std::vector<int16_t> all, blk(2 * 800);
  for (int f = 0; f < 5 * 60; f++) {
    if (f == 30) r.press(0);  // a press and a release, as a player would
    ASSERT_TRUE(r.run_frames(1));
    RtlRenderAudio(blk.data(), 800, 2);
    if (f >= 60) all.insert(all.end(), blk.begin(), blk.end());  // skip the first second
  }
  audio_set_output_ring(nullptr);
  if (const char *out = getenv("ZORVANE_AUDIO_WAV_DIR")) write_wav(std::string(out) + "/" + c.name + ".wav", all, 48000);
  ToneStats st = tone_stats(all, 48000);
  printf("[demo] %s: rms %.0f peak %d crossings/2 %.0f Hz\n", c.name, st.rms, st.peak, st.hz);
  EXPECT_GT(st.rms, c.min_rms) << "too quiet";
  if (c.noise) EXPECT_GT(st.hz, 3000.0);
  else EXPECT_LT(st.hz, 3000.0);
  if (c.vibrato) {
    // 25 ms windows over the last two seconds: the pitch must swing by
    // more than 1.5% of its middle (the demo's swings by about 2.5%) and
    // turn from rising to falling again and again, a dozen cycles in two
    // seconds (a vibrato, not a glide or one change of note).
    std::vector<int16_t> tail(all.end() - 2 * 96000, all.end());
    std::vector<double> hz = pitch_track(tail, 48000, 1200);
    ASSERT_FALSE(hz.empty());
    auto [lo, hi] = std::minmax_element(hz.begin(), hz.end());
    std::vector<double> sorted = hz;
    std::sort(sorted.begin(), sorted.end());
    double mid = sorted[sorted.size() / 2];
    int turns = 0, dir = 0;
    for (size_t i = 1; i < hz.size(); i++) {
      double d = hz[i] - hz[i - 1];
      if (std::fabs(d) < 0.002 * mid) continue;  // below the measure's noise
      int nd = d > 0 ? 1 : -1;
      if (dir && nd != dir) turns++;
      dir = nd;
    }
    std::string track;
    for (double h : hz) track += std::to_string((int)std::lround(h)) + " ";
    printf("[demo] %s: pitch %.1f..%.1f Hz around %.1f, %d turns\n", c.name, *lo, *hi, mid, turns);
    EXPECT_GT((*hi - *lo) / mid, 0.015) << track;
    EXPECT_GE(turns, 16) << track;
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, PublicDemo, ::testing::ValuesIn(kDemos),
                         [](const ::testing::TestParamInfo<DemoCase> &i) { return std::string(i.param.name); });

}  // namespace
