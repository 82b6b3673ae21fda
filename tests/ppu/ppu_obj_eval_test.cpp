// Per-line sprite evaluation against a plain model of the console's rules:
// sprites are taken in OAM order from the first one (sprite 0, or the one
// OAMADD names when its priority bit is set), at most 32 on a line (range
// over), and from the last taken to the first at most 34 eight-pixel
// slivers (time over). Random OAM contents over every size setting, with
// and without interlace and priority rotation; each line's STAT77 bits and
// "line has sprites" must match the model. A line that is not drawn (the
// skip-render flag up) must leave the same STAT77 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/ppu_internal.h"
#include "ppu_scene.h"

using namespace ppu_test;

namespace {

const int kSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

struct LineResult {
  bool range = false, time = false, has = false;
};

LineResult Model(const Ppu *p, int line) {
  LineResult r;
  int yRow = line - 1;
  int sizeSel = p->obsel >> 5;
  bool interlace = p->setini & 2;
  int first = (p->oamaddh & 0x80) ? (p->oamaddl & 0xFE) >> 1 : 0;
  int xs[32], sizes[32], count = 0;
  for (int n = 0; n < 128; n++) {
    int s = (first + n) & 127;
    int y = p->oam[2 * s] >> 8;
    int bits = p->highOam[s / 4] >> (2 * (s % 4));
    int size = kSizes[sizeSel][(bits >> 1) & 1];
    int height = interlace ? size / 2 : size;
    if ((yRow - y + 256) % 256 >= height) continue;
    int x = (p->oam[2 * s] & 0xFF) + (bits & 1) * 256;
    if (x > 255) x -= 512;
    if (x + size <= 0) continue;
    if (count == 32) {
      r.range = true;
      break;
    }
    xs[count] = x, sizes[count] = size;
    count++;
  }
  int slivers = 0;
  for (int k = count - 1; k >= 0 && !r.time; k--) {
    for (int c = 0; c < sizes[k]; c += 8) {
      int sx = xs[k] + c;
      if (sx <= -8 || sx > 255) continue;
      if (slivers == 34) {
        r.time = true;
        break;
      }
      slivers++;
    }
  }
  r.has = slivers > 0 || r.time;
  return r;
}

class PpuObjEval : public ::testing::TestWithParam<bool> {};

TEST_P(PpuObjEval, LimitsMatchThePlainModel) {
  bool skip = GetParam();
  uint32_t seed = 0x1234567u;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int rangeLines = 0, timeLines = 0, clearLines = 0;
  for (int sizeSel = 0; sizeSel < 8; sizeSel++) {
    for (int variant = 0; variant < 16; variant++) {
      Scene s;
      PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
      bool interlace = variant & 1, rotate = variant & 2;
      // Few large sprites in a tight band of 40 put the sliver count of
      // the 32 taken near the limit, so which 32 are taken matters.
      // The band starts at sprite 0, or at 100 and wraps past 127.
      bool fewLarge = variant & 4, tight = variant & 8;
      int bandStart = interlace ? 100 : 0;
      s.w(0x01, (uint8_t)(sizeSel << 5));
      s.w(0x33, interlace ? 0x02 : 0x00);
      // A dense band (wrapping past y 255 for the tall sizes) and a sparse rest.
      for (int i = 0; i < 128; i++) {
        int inBand = (i - bandStart) & 127;
        bool band = tight && inBand < 40;
        int y = band ? (int)(100 + rnd() % 4)
                : tight ? (int)(rnd() & 0xFF)
                : i < 80 ? (int)((200 + rnd() % 100) & 0xFF) : (int)(rnd() & 0xFF);
        int x = band ? (int)(rnd() % 200) : (int)(rnd() % 300) - 40;
        s.ppu->oam[2 * i] = (uint16_t)((x & 0xFF) | y << 8);
        s.ppu->oam[2 * i + 1] = (uint16_t)(rnd() & 0xFFFF);
        int hi = s.ppu->highOam[i / 4] & ~(3 << (2 * (i % 4)));
        // In a tight band only its first three sprites are large: taken
        // from the band's start they add three slivers, from its fourth on
        // none.
        int large = band && fewLarge ? inBand < 3 : fewLarge ? rnd() % 16 == 0 : rnd() % 4 == 0;
        hi |= (((x >> 8) & 1) | large << 1) << (2 * (i % 4));
        s.ppu->highOam[i / 4] = (uint8_t)hi;
      }
      if (rotate) {
        s.w(0x02, (uint8_t)(2 * ((bandStart + rnd() % 40) & 127) + (rnd() & 1)));  // first sprite in the band
        s.w(0x03, 0x80);
      }
      auto check = [&](int line) {
        LineResult want = Model(s.ppu, line);
        EXPECT_EQ(s.ppu->rangeOver, want.range) << "size " << sizeSel << " variant " << variant << " line " << line;
        EXPECT_EQ(s.ppu->timeOver, want.time) << "size " << sizeSel << " variant " << variant << " line " << line;
        if (!skip) {
          EXPECT_EQ((bool)s.ppu->lineHasSprites, want.has)
              << "size " << sizeSel << " variant " << variant << " line " << line;
        }
        rangeLines += want.range, timeLines += want.time, clearLines += !want.has;
      };
      s.render([&](int line) {
        if (line >= 2) check(line - 1);
        s.ppu->rangeOver = s.ppu->timeOver = false;
      });
      check(224);
    }
  }
  // The scenes reach both limits and also leave lines without sprites.
  EXPECT_GT(rangeLines, 100);
  EXPECT_GT(timeLines, 100);
  EXPECT_GT(clearLines, 100);
}

// Sprites moved and resized through the ports while the frame runs (as an
// interrupt handler or HDMA would): lines not drawn see each change from
// the line after it, as drawn lines do.
TEST_P(PpuObjEval, PortWritesDuringTheFrameReachTheNextLine) {
  bool skip = GetParam();
  Scene s;
  PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
  for (int i = 0; i < 128; i++) s.sprite(i, 0, 240, 0, 0, false);  // below the picture
  std::vector<int> range, time;
  s.render([&](int line) {
    if (line == 40)  // 33 small sprites on rows 60-67
      for (int i = 0; i < 33; i++) s.sprite(i, i * 7, 60, 0, 0, false);
    if (line == 90) {  // moved down, and large (32x32, 36 slivers for 9)
      for (int i = 0; i < 33; i++) s.sprite(i, 0, 240, 0, 0, false);
      for (int i = 0; i < 9; i++) s.sprite(i, i * 28, 120, 0, 0, true);
      s.w(0x01, 0x20);  // 8 / 32
    }
    if (line == 130) s.w(0x33, 0x02);  // interlace: half the rows
    if (line >= 1) {
      range.push_back(s.ppu->rangeOver);
      time.push_back(s.ppu->timeOver);
    }
    s.ppu->rangeOver = s.ppu->timeOver = false;
  });
  // The flags left by the line that shows row r (line r + 1).
  auto row = [](const std::vector<int> &v, int r) { return v[r + 1]; };
  EXPECT_FALSE(row(range, 59));
  EXPECT_TRUE(row(range, 60)) << "the first row of the 33";
  EXPECT_TRUE(row(range, 67));
  EXPECT_FALSE(row(range, 68));
  EXPECT_FALSE(row(range, 120)) << "the 33 moved away";
  EXPECT_FALSE(row(time, 119));
  EXPECT_TRUE(row(time, 120)) << "the first row of the large ones";
  EXPECT_TRUE(row(time, 135));
  EXPECT_FALSE(row(time, 136)) << "interlace from row 129 on halves them: rows 120-135";
}

INSTANTIATE_TEST_SUITE_P(Lines, PpuObjEval, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "NotDrawn" : "Drawn"; });

}  // namespace
