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
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "machine/ppu_internal.h"
#include "machine/state_stream.h"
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

// The tests' random numbers: the high bits of a linear congruential
// generator, so every run draws the same frames.
struct Lcg {
  uint32_t seed;
  uint32_t operator()() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
};

class PpuObjEval : public ::testing::TestWithParam<bool> {};

TEST_P(PpuObjEval, LimitsMatchThePlainModel) {
  bool skip = GetParam();
  Lcg rnd{0x1234567u};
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

// Sprites moved by stores straight into OAM, and resized by one into
// OBSEL, while the frame runs (no port write tells the PPU): lines not
// drawn see each change from the line after it, as drawn lines do.
TEST_P(PpuObjEval, DirectStoresDuringTheFrameReachTheNextLine) {
  bool skip = GetParam();
  Scene s;
  PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
  s.w(0x01, 0x00);  // 8 / 16
  for (int i = 0; i < 128; i++) s.ppu->oam[2 * i] = 240 << 8;
  int rangeLines = 0, timeLines = 0;
  s.render([&](int line) {
    if (line >= 2) {
      LineResult want = Model(s.ppu, line - 1);
      EXPECT_EQ(s.ppu->rangeOver, want.range) << "line " << line - 1;
      EXPECT_EQ(s.ppu->timeOver, want.time) << "line " << line - 1;
      rangeLines += want.range, timeLines += want.time;
    }
    s.ppu->rangeOver = s.ppu->timeOver = false;
    if (line == 50)  // 40 small sprites onto rows 100-107
      for (int i = 0; i < 40; i++) s.ppu->oam[2 * i] = (uint16_t)(100 << 8 | i * 6);
    if (line == 110) {  // moved away, and 9 others onto rows 150-157
      for (int i = 0; i < 40; i++) s.ppu->oam[2 * i] = 240 << 8;
      for (int i = 0; i < 9; i++) s.ppu->oam[2 * (50 + i)] = (uint16_t)(150 << 8 | i * 28);
    }
    if (line == 140) s.ppu->obsel = 0xA0;  // 32 / 64: rows 150-181, 36 slivers
  });
  EXPECT_EQ(rangeLines, 8);
  EXPECT_EQ(timeLines, 32);
}

// A sprite set through the ports alone, the high table's bits included.
void PortSprite(Scene &s, int i, int x, int y, bool large) {
  s.w(0x02, (uint8_t)(i * 2));
  s.w(0x03, (uint8_t)((i * 2) >> 8));
  s.w(0x04, (uint8_t)x);
  s.w(0x04, (uint8_t)y);
  s.w(0x04, 0);
  s.w(0x04, 0);
  // The high table by words: its byte pair, with this sprite's two bits.
  const int pair = (i >> 2) & ~1;
  uint8_t bytes[2] = {s.ppu->highOam[pair], s.ppu->highOam[pair + 1]};
  uint8_t &b = bytes[(i >> 2) & 1];
  const int shift = 2 * (i & 3);
  b = (uint8_t)((b & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
  s.w(0x02, (uint8_t)(pair >> 1));
  s.w(0x03, 0x01);
  s.w(0x04, bytes[0]);
  s.w(0x04, bytes[1]);
}

// A line walk that vouches for the lines it runs (only port writes and
// state loads between them) may skip comparing OAM with the row counts'
// keys. Sprites moved through the ports, made large through the high table
// alone, OBSEL and SETINI written, a state loaded between two lines, and
// direct stores (low and high table) before lines run the plain way: every
// line's flags must follow the plain model all the same.
TEST_P(PpuObjEval, VouchedLinesSeePortWritesLoadsAndUnvouchedStores) {
  bool skip = GetParam();
  Scene s, loaded;
  PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
  for (int i = 0; i < 128; i++) PortSprite(s, i, 0, 240, false);
  for (int i = 0; i < 128; i++) loaded.sprite(i, 0, 240, 0, 0, false);
  for (int i = 0; i < 36; i++) loaded.sprite(i, i * 7, 170, 0, 0, false);  // rows 170-177
  loaded.w(0x01, 0x20);                                                      // 8 / 32
  std::vector<uint8_t> state(kPpuStateBlockSize);
  int rangeLines = 0, timeLines = 0;
  for (int frame = 0; frame < 2; frame++) {
    PpuBeginDrawing(s.ppu, s.frame.data(), (size_t)s.width * 4, kPpuRenderNew);
    for (int line = 0; line <= 224; line++) {
      bool vouched = line > 0;
      if (line >= 2) {
        LineResult want = Model(s.ppu, line - 1);
        EXPECT_EQ(s.ppu->rangeOver, want.range) << "frame " << frame << " line " << line - 1;
        EXPECT_EQ(s.ppu->timeOver, want.time) << "frame " << frame << " line " << line - 1;
        rangeLines += want.range, timeLines += want.time;
      }
      s.ppu->rangeOver = s.ppu->timeOver = false;
      if (line == 30)  // 34 small sprites onto rows 60-67
        for (int i = 0; i < 34; i++) PortSprite(s, i, i * 7, 60, false);
      if (line == 80) {  // 9 of them onto rows 100-107, still small
        for (int i = 0; i < 34; i++) PortSprite(s, i, 0, 240, false);
        for (int i = 0; i < 9; i++) PortSprite(s, i, i * 28, 100, false);
        s.w(0x01, 0x20);  // 8 / 32
      }
      if (line == 95)  // large by the high table alone: rows 100-131, 36 slivers
        for (int i = 0; i < 9; i++) PortSprite(s, i, i * 28, 100, true);
      if (line == 110) s.w(0x33, 0x02);  // interlace: rows 100-115 only
      if (line == 150) {  // another OAM loaded from a state
        StateStreamMem out, in;
        state_stream_mem_init(&out, state.data(), state.size(), true);
        ppu_saveload(loaded.ppu, (StateStream *)&out);
        state_stream_mem_init(&in, state.data(), state.size(), false);
        ppu_saveload(s.ppu, (StateStream *)&in);
      }
      if (line == 190) {  // stored straight into OAM: the line is run the plain way
        for (int i = 0; i < 40; i++) s.ppu->oam[2 * i] = (uint16_t)(200 << 8 | i * 6);
        vouched = false;
      }
      if (line == 195) {  // 9 of those made large (32 x 32) straight in the high table
        for (int i = 0; i < 9; i++) s.ppu->highOam[i / 4] |= (uint8_t)(2 << (2 * (i % 4)));
        vouched = false;
      }
      if (vouched) ppu_runLineAfterPortWrites(s.ppu, line);
      else ppu_runLine(s.ppu, line);
    }
    // The next frame starts from the loaded state's registers.
    s.w(0x01, 0x00);
    s.w(0x33, 0x00);
    for (int i = 0; i < 128; i++) PortSprite(s, i, 0, 240, false);
  }
  // Per frame: range over on 8 rows from the ports, 8 from the loaded
  // state and 8 from the direct store; time over on 16 rows from the high
  // table's port and 23 (rows 200-222, up to the last one checked) from the
  // direct store into it.
  EXPECT_EQ(rangeLines, 2 * 24);
  EXPECT_EQ(timeLines, 2 * 39);
}

// A walk that runs nothing between some lines hands them over in a row
// (ppu_runLines). Over scenes of every size setting with bands of sprites
// that reach both limits (one of exactly 33), the flags each run of lines
// raises and the sprite history after two frames must be those of the walk
// line by line.
TEST_P(PpuObjEval, LinesInARowLeaveWhatLineByLineLeaves) {
  bool skip = GetParam();
  const int kSplits[][2] = {{1, 224}, {60, 61}, {2, 150}, {100, 200}};
  int rangeRuns = 0, timeRuns = 0;
  for (int sizeSel = 0; sizeSel < 8; sizeSel++) {
    for (const auto &split : kSplits) {
      Scene a, b;
      PpuLinkMachine(a.ppu, &a.hPos, &a.vPos, &skip);
      PpuLinkMachine(b.ppu, &b.hPos, &b.vPos, &skip);
      Lcg rnd{0x5EED0000u + (uint32_t)sizeSel * 97u + (uint32_t)split[0]};
      for (Scene *sc : {&a, &b}) {
        sc->w(0x01, (uint8_t)(sizeSel << 5));
        sc->w(0x33, split[0] & 1 ? 0x02 : 0x00);
      }
      // 48 sprites around row 40, 33 small ones around row 170 (range over
      // but no time over there), the rest from row 200 on (wrapping).
      for (int i = 0; i < 128; i++) {
        bool band2 = i >= 48 && i < 81;
        int y = i < 48 ? 40 + (int)(rnd() % 6) : band2 ? 170 + (int)(rnd() % 4) : 200 + (int)(rnd() % 40);
        int x = band2 ? (int)(rnd() % 200) : (int)(rnd() % 300) - 40;
        bool large = !band2 && rnd() % 3 == 0;
        a.sprite(i, x, y, 0, 0, large);
        b.sprite(i, x, y, 0, 0, large);
      }
      for (int frame = 0; frame < 2; frame++) {
        PpuBeginDrawing(a.ppu, a.frame.data(), (size_t)a.width * 4, kPpuRenderNew);
        PpuBeginDrawing(b.ppu, b.frame.data(), (size_t)b.width * 4, kPpuRenderNew);
        std::vector<std::pair<bool, bool>> want, got;
        for (int line = 0; line <= 224; line++) {
          ppu_runLine(a.ppu, line);
          if (line == split[0] - 1 || line == split[1] || line == 224) {
            want.push_back({a.ppu->rangeOver, a.ppu->timeOver});
            a.ppu->rangeOver = a.ppu->timeOver = false;  // each run's own flags
          }
        }
        ppu_runLine(b.ppu, 0);
        const int runs[3][2] = {{1, split[0] - 1}, {split[0], split[1]}, {split[1] + 1, 224}};
        for (const auto &r : runs) {
          if (r[0] > r[1]) continue;
          ppu_runLines(b.ppu, r[0], r[1]);
          got.push_back({b.ppu->rangeOver, b.ppu->timeOver});
          b.ppu->rangeOver = b.ppu->timeOver = false;
        }
        if (split[0] == 1) want.erase(want.begin());  // no run before the split
        EXPECT_EQ(got, want) << "size " << sizeSel << " split " << split[0] << "-" << split[1] << " frame " << frame;
        for (const auto &w : want) rangeRuns += w.first, timeRuns += w.second;
        // Moved for the next frame, the same way in both.
        for (Scene *sc : {&a, &b}) sc->sprite(frame, 10, 41, 0, 0, true);
      }
      PpuRollbackResidue ra, rb;
      ppu_rb_residue_get(a.ppu, &ra);
      ppu_rb_residue_get(b.ppu, &rb);
      EXPECT_EQ(memcmp(&ra, &rb, sizeof ra), 0) << "size " << sizeSel << " split " << split[0];
      EXPECT_EQ(a.ppu->oamHistoryLine, b.ppu->oamHistoryLine);
    }
  }
  // The runs saw both limits.
  EXPECT_GT(rangeRuns, 20);
  EXPECT_GT(timeRuns, 20);
}

// The drawn line finds its sprites through a table of every row's sprites
// while OAM holds still. OAM changes here in every way it can between two
// lines: stored straight into the record (as tests, tools and the game's
// own code do), loaded from a save state, and written through OAMDATA. The
// size selection and interlace change too. Every line's flags and "line
// has sprites" must follow the plain model of the OAM it is drawn from, and
// a frame drawn after the changes must be the picture a fresh PPU draws
// from the same state.
TEST(PpuSpriteRows, EveryWayOfChangingOamReachesTheNextLine) {
  Lcg rnd{0xC0FFEEu};
  // Bands of sprites (many on one row) at random places and sizes.
  auto fill = [&](Ppu *p) {
    int band = (int)(rnd() % 200);
    for (int i = 0; i < 128; i++) {
      int y = i < 60 ? band + (int)(rnd() % 12) : (int)(rnd() & 0xFF);
      p->oam[2 * i] = (uint16_t)((rnd() % 280) | y << 8);
      p->oam[2 * i + 1] = (uint16_t)(rnd() & 0xF1FF);
    }
    for (int i = 0; i < 32; i++) p->highOam[i] = (uint8_t)(rnd() & 0xAA);
  };
  Scene s;
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + i % 15);
  for (int n = 0; n < 256; n++) s.tile((uint16_t)(n * 16), t, 4);
  for (int i = 0; i < 128; i++) s.color(128 + i, i, 31 - i % 32, i * 3);
  s.w(0x2C, 0x10);
  Scene loaded;  // the source of the state loads
  std::vector<uint8_t> state(kPpuStateBlockSize);

  int tableLines = 0, rangeLines = 0, timeLines = 0, spriteLines = 0;
  for (int frame = 0; frame < 12; frame++) {
    const int how = frame % 4;
    if (how == 0) fill(s.ppu);
    int changeAt = 20 + (int)(rnd() % 150);
    s.render([&](int line) {
      if (line >= 2) {
        LineResult want = Model(s.ppu, line - 1);
        EXPECT_EQ(s.ppu->rangeOver, want.range) << "frame " << frame << " line " << line - 1;
        EXPECT_EQ(s.ppu->timeOver, want.time) << "frame " << frame << " line " << line - 1;
        EXPECT_EQ((bool)s.ppu->lineHasSprites, want.has) << "frame " << frame << " line " << line - 1;
        rangeLines += want.range, timeLines += want.time, spriteLines += want.has;
        tableLines += s.ppu->spriteRowMaskValid;
      }
      s.ppu->rangeOver = s.ppu->timeOver = false;
      if (line != changeAt) return;
      switch (how) {
        case 0:  // 34 sprites moved onto two rows below, small, by direct stores
          for (int i = 0; i < 34; i++) {
            s.ppu->oam[2 * i] = (uint16_t)(i * 7 | (line + 4 + (i & 1)) << 8);
            s.ppu->highOam[i / 4] &= (uint8_t)~(3 << (2 * (i % 4)));
          }
          break;
        case 1: {  // a whole other OAM from a save state
          fill(loaded.ppu);
          for (int i = 0; i < 64; i++) loaded.ppu->oam[i] = (uint16_t)(s.ppu->oam[i] ^ 0x0100);
          memcpy(loaded.ppu, s.ppu, 64);  // the same registers and pictures
          memcpy(loaded.ppu->cgram, s.ppu->cgram, sizeof(s.ppu->cgram));
          memcpy(loaded.ppu->vram, s.ppu->vram, sizeof(s.ppu->vram));
          StateStreamMem out, in;
          state_stream_mem_init(&out, state.data(), state.size(), true);
          ppu_saveload(loaded.ppu, (StateStream *)&out);
          state_stream_mem_init(&in, state.data(), state.size(), false);
          ppu_saveload(s.ppu, (StateStream *)&in);
          break;
        }
        case 2:  // through the ports: one sprite's y, then the sizes
          for (int i = 0; i < 40; i++) s.sprite(i, i * 6, line + 2, i & 15, 0x30, i < 4);
          s.w(0x01, (uint8_t)((rnd() % 6) << 5));
          break;
        default:  // interlace on, then a single y bit stored directly
          s.w(0x33, 0x02);
          s.ppu->oam[2 * 100] ^= 0x0100;
          break;
      }
    });
    if (how == 3) s.w(0x33, 0x00);
  }
  // The table served most lines, and the scenes reached both limits.
  EXPECT_GT(tableLines, 1500);
  EXPECT_GT(rangeLines, 50);
  EXPECT_GT(timeLines, 50);
  EXPECT_GT(spriteLines, 500);

  // The picture after a direct store equals a fresh PPU's from that state.
  s.render(nullptr);
  s.ppu->oam[0] = (uint16_t)(40 | 100 << 8);
  s.ppu->highOam[0] = 0x02;
  s.render(nullptr);
  Scene fresh;
  memcpy(fresh.ppu, s.ppu, 64);
  memcpy(fresh.ppu->cgram, s.ppu->cgram, kPpuStateBodySize - 64);
  fresh.render(nullptr);
  EXPECT_EQ(s.frame, fresh.frame);
}

// A line enhancer that paints the main screen's left side columns in
// colour 1 of the first layer.
void PaintLeftSide(Ppu *p, int, int screen, void *) {
  if (screen != 0) return;
  for (int x = -p->ws.extraLeft; x < 0; x++) p->layerBuffers[0][kPpuBufOrigin + x] = 0x0001;
}

// Sprite tiles at 0x6000 (every pixel opaque), OBSEL as given, sprites
// only on the main screen, and every sprite parked below the picture.
void SpriteBase(Scene &s, uint8_t obsel) {
  Tile8 t;
  for (int i = 0; i < 64; i++) t[i] = (uint8_t)(1 + i % 15);
  for (int n = 0; n < 64; n++) s.tile((uint16_t)(0x6000 + n * 16), t, 4);
  for (int i = 0; i < 16; i++) s.color(128 + i, 31 - i, i * 2, 9);
  s.w(0x01, obsel);
  for (int i = 0; i < 128; i++) s.ppu->oam[2 * i] = 224 << 8;
  s.w(0x2C, 0x10);
}

// A change between two lines.
struct LineStep {
  int line;                          // applied before this line
  std::function<void(Scene &)> set;  // in the frame with the changes
  std::function<void(Scene &)> ref;  // in the frame drawn all so (default: set)
};

struct LineCase {
  const char *name;
  int extra;
  std::function<void(Scene &)> base;
  std::vector<LineStep> steps;
};

// The line caches of the renderer (the sprite-row table, the sprite and
// main-screen buffers left uncleared after lines that drew nothing) against
// each change they depend on, made alone between two lines. Each row must
// be the row a frame drawn all in that line's setting shows, and every
// change must alter the picture after it.
TEST(PpuLineCaches, EachChangeAloneBetweenTwoLinesReachesTheNextLine) {
  const std::vector<LineCase> cases = {
      {"large bit by a direct store", 0,
       [](Scene &s) {
         SpriteBase(s, 0x03);  // 8x8 and 16x16
         s.sprite(0, 40, 90, 0, 0x30, false);
         s.sprite(1, 120, 92, 0, 0x32, false);
       },
       {{94, [](Scene &s) { s.ppu->highOam[0] |= 0x02; }, nullptr}}},
      {"OBSEL size with OAM unchanged", 0,
       [](Scene &s) {
         SpriteBase(s, 0x03);
         s.sprite(0, 40, 90, 0, 0x30, false);
       },
       {{94, [](Scene &s) { s.w(0x01, 0x63); }, nullptr}}},  // 16x16 and 32x32
      {"sprite interlace turned off", 0,
       [](Scene &s) {
         SpriteBase(s, 0x63);
         s.w(0x33, 0x02);
         s.sprite(0, 40, 90, 0, 0x30, false);
       },
       {{94, [](Scene &s) { s.w(0x33, 0x00); }, nullptr}}},
      {"extra width, sprite buffer", 16,
       [](Scene &s) {
         SpriteBase(s, 0x03);
         s.sprite(0, 500, 20, 0, 0x30, false);  // x = -12, in the left side
         s.sprite(1, 100, 60, 0, 0x30, false);
       },
       {{29, [](Scene &s) { PpuSetExtraSpace(s.ppu, 0); }, nullptr},
        {50, [](Scene &s) { PpuSetExtraSpace(s.ppu, 16); }, nullptr}}},
      {"extra width, main buffer", 16,
       [](Scene &s) {
         Tile8 solid;
         memset(solid, 1, sizeof(solid));
         s.tile(0x2000, solid, 2);
         s.w(0x0B, 0x02);  // BG1's map at 0 (all tile 0), its tiles at 0x2000
         s.color(0, 0, 0, 8);
         s.color(1, 31, 0, 0);
         s.w(0x2C, 0x01);
         s.w(0x30, 0x00);  // the fixed colour added to the backdrop
         s.w(0x31, 0x20);
         s.w(0x32, 0xF0);
       },
       {{30, [](Scene &s) { PpuSetExtraSpace(s.ppu, 0); }, nullptr},
        {31, [](Scene &s) { s.w(0x2C, 0x00); }, nullptr},
        {60, [](Scene &s) { PpuSetExtraSpace(s.ppu, 16); }, nullptr}}},
      {"main-screen enhancer, no layer", 16,
       [](Scene &s) {
         s.color(0, 0, 0, 8);
         s.color(1, 0, 31, 0);
         s.w(0x2C, 0x00);
       },
       // Against an enabled layer with nothing in it (VRAM is all zero).
       {{40, [](Scene &s) { PpuSetWidescreenLineEnhancer(s.ppu, PaintLeftSide, nullptr); },
         [](Scene &s) {
           PpuSetWidescreenLineEnhancer(s.ppu, PaintLeftSide, nullptr);
           s.w(0x2C, 0x01);
         }}}},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.name);
    Scene mixed(c.extra);
    c.base(mixed);
    std::vector<int> setting(225), width(225);
    mixed.render([&](int line) {
      setting[line] = line ? setting[line - 1] : 0;
      for (const LineStep &st : c.steps) {
        if (st.line != line) continue;
        st.set(mixed);
        setting[line]++;
      }
      width[line] = 256 + 2 * mixed.ppu->ws.extraMax;
    });
    std::vector<std::unique_ptr<Scene>> whole;
    for (size_t k = 0; k <= c.steps.size(); k++) {
      whole.push_back(std::make_unique<Scene>(c.extra));
      Scene &w = *whole.back();
      c.base(w);
      w.render([&](int line) {
        if (line) return;
        for (size_t j = 0; j < k; j++) (c.steps[j].ref ? c.steps[j].ref : c.steps[j].set)(w);
      });
    }
    const size_t pitch = (size_t)mixed.width;
    for (size_t k = 0; k < c.steps.size(); k++) {
      int differ = 0;
      for (int row = c.steps[k].line - 1; row < 224; row++)
        differ += memcmp(&whole[k]->frame[row * pitch], &whole[k + 1]->frame[row * pitch], pitch * 4) != 0;
      EXPECT_GT(differ, 0) << "step " << k << " changes nothing";
    }
    for (int row = 0; row < 224; row++) {
      const Scene &want = *whole[setting[row + 1]];
      ASSERT_EQ(0, memcmp(&mixed.frame[row * pitch], &want.frame[row * pitch], (size_t)width[row + 1] * 4))
          << "row " << row << " setting " << setting[row + 1];
    }
  }
}

// Random frames of every kind of OAM change between lines: bytes through
// $2104 into both tables (with the address and priority rotation moved
// first), OBSEL and SETINI writes, a state loaded from another PPU, and
// direct stores into OAM (the line after them run the plain way). The
// lines are handed over one at a time, vouched or not, and in rows with
// nothing between them. After each hand-over the sticky flags must be
// those of the model over every line run since the frame's start.
TEST_P(PpuObjEval, RandomChangesBetweenLinesFollowTheModel) {
  bool skip = GetParam();
  Lcg rnd{0xC0FFEE1u};
  int rangeFrames = 0, timeFrames = 0, clearFrames = 0;
  std::vector<uint8_t> state(kPpuStateBlockSize);
  for (int round = 0; round < 48; round++) {
    Scene s, other;
    PpuLinkMachine(s.ppu, &s.hPos, &s.vPos, &skip);
    auto random_oam = [&](Scene &sc) {
      int band = (int)(rnd() & 0xFF);
      for (int i = 0; i < 128; i++) {
        int y = rnd() % 3 ? (band + (int)(rnd() % 8)) & 0xFF : (int)(rnd() & 0xFF);
        int x = (int)(rnd() % 300) - 40;
        sc.sprite(i, x, y, (int)(rnd() & 0xFF), (uint8_t)rnd(), rnd() % 5 == 0);
      }
      sc.w(0x01, (uint8_t)((rnd() % 8) << 5));
      sc.w(0x33, rnd() % 3 == 0 ? 0x02 : 0x00);
    };
    random_oam(s);
    for (int frame = 0; frame < 3; frame++) {
      PpuBeginDrawing(s.ppu, s.frame.data(), (size_t)s.width * 4, kPpuRenderNew);
      bool wantRange = false, wantTime = false;
      ppu_runLine(s.ppu, 0);
      int line = 1;
      while (line <= 224) {
        bool plain = false;
        int ev = (int)(rnd() % 40);
        if (ev == 0) {  // a run of bytes through the port from a new address
          int adr = (int)(rnd() % 272);
          s.w(0x02, (uint8_t)adr);
          s.w(0x03, (uint8_t)((adr >> 8) | (rnd() % 2 ? 0x80 : 0)));
          if (rnd() % 2) {
            for (int n = (int)(rnd() % 24); n > 0; n--) s.w(0x04, (uint8_t)rnd());
          } else {  // whole sprites, most into one band of rows
            int band = line + (int)(rnd() % 24);  // on the lines ahead
            for (int n = (int)(rnd() % 48); n > 0; n--) {
              s.w(0x04, (uint8_t)rnd());
              s.w(0x04, (uint8_t)(rnd() % 4 ? band + rnd() % 4 : rnd()));
              s.w(0x04, (uint8_t)rnd());
              s.w(0x04, (uint8_t)rnd());
            }
          }
        } else if (ev == 1) {
          s.w(0x01, (uint8_t)rnd());
        } else if (ev == 2) {
          s.w(0x33, (uint8_t)(rnd() & 0x02));
        } else if (ev == 3) {  // y bytes moved straight into OAM, often into one band
          int band = line + (int)(rnd() % 24), first = (int)(rnd() % 128);
          for (int n = (int)(rnd() % 48); n >= 0; n--) {
            int i = (first + n) & 127;
            int y = rnd() % 4 ? (band + (int)(rnd() % 4)) & 0xFF : (int)(rnd() & 0xFF);
            s.ppu->oam[2 * i] = (uint16_t)((s.ppu->oam[2 * i] & 0xFF) | y << 8);
          }
          plain = true;
        } else if (ev == 4 && rnd() % 4 == 0) {  // another PPU's state
          random_oam(other);
          StateStreamMem out, in;
          state_stream_mem_init(&out, state.data(), state.size(), true);
          ppu_saveload(other.ppu, (StateStream *)&out);
          state_stream_mem_init(&in, state.data(), state.size(), false);
          ppu_saveload(s.ppu, (StateStream *)&in);
        } else if (ev == 5) {  // a store that leaves the y bytes as they are
          int i = (int)(rnd() % 128);
          s.ppu->oam[2 * i + 1] ^= (uint16_t)rnd();
          plain = rnd() % 2;
        }
        int last = line;
        if (!plain && rnd() % 4 == 0) last = line + (int)(rnd() % 40);
        if (last > 224) last = 224;
        for (int l = line; l <= last; l++) {
          LineResult want = Model(s.ppu, l);
          wantRange |= want.range, wantTime |= want.time;
        }
        if (plain) ppu_runLine(s.ppu, line);
        else if (last > line) ppu_runLines(s.ppu, line, last);
        else ppu_runLineAfterPortWrites(s.ppu, line);
        ASSERT_EQ((bool)s.ppu->rangeOver, wantRange) << "round " << round << " frame " << frame << " lines " << line << "-" << last;
        ASSERT_EQ((bool)s.ppu->timeOver, wantTime) << "round " << round << " frame " << frame << " lines " << line << "-" << last;
        uint8_t stat = ppu_read(s.ppu, 0x3E);
        ASSERT_EQ(stat >> 6, (int)wantTime << 1 | (int)wantRange);
        // Cleared now and then, so later lines are looked at too.
        if (rnd() % 8 == 0) s.ppu->rangeOver = s.ppu->timeOver = wantRange = wantTime = false;
        line = last + 1;
      }
      rangeFrames += wantRange, timeFrames += wantTime, clearFrames += !wantRange && !wantTime;
    }
  }
  EXPECT_GT(rangeFrames, 5);
  EXPECT_GT(timeFrames, 5);
  EXPECT_GT(clearFrames, 5);
}

INSTANTIATE_TEST_SUITE_P(Lines, PpuObjEval, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "NotDrawn" : "Drawn"; });

}  // namespace
