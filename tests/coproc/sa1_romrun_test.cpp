// The SA-1 suite ROM through romrun: every row passes, the screenshot shows
// the tiles that type-1 conversion made of the SA-1's bitmap, idle skipping
// leaves the work RAM as it was, run-ahead matches the plain run, and images
// of odd sizes load and run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <stb_image.h>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string suite() { return std::string(ZORVANE_TEST_ROM_DIR) + "/sa1_suite.sfc"; }
std::string temp(const char *name) { return std::string(::testing::TempDir()) + "/" + name; }

// The result block of the suite: status PASS and 16 rows of 1.
void expect_all_rows_pass(const std::vector<uint8_t> &wram, const std::string &what) {
  ASSERT_EQ(wram.size(), 131072u) << what;
  EXPECT_EQ(wram[0x106], 0x01) << what << ": first failing row " << (int)wram[0x107];
  for (int i = 0; i < 16; i++) EXPECT_EQ(wram[0x110 + i], 1) << what << ": row " << i + 1;
}

TEST(Sa1Romrun, RowsPassAndTheScreenShowsTheConvertedBitmap) {
  std::string png = temp("sa1_suite.png"), wram = temp("sa1_suite.wram");
  RomrunResult r = run("--frames 20 --screenshot " + png + " --dump-wram " + wram + " " + suite());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_NO_FATAL_FAILURE(expect_all_rows_pass(w, "romrun"));
  int width = 0, height = 0, comp = 0;
  uint8_t *img = stbi_load(png.c_str(), &width, &height, &comp, 3);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 224);
  // The bitmap as the SA-1 drew it (WRAM $0400: 2 bits a pixel, 16 pixels a
  // line) must be the picture at BG1 map row 20, columns 2-3: the same
  // pixel values in the same places, each value always one colour and the
  // four values four colours. The picture's row r shows line r + 1.
  const int x0 = 16, y0 = 160 - 1;
  std::map<int, uint32_t> colour_of;
  std::map<uint32_t, int> value_of;
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      int i = y * 16 + x;
      int value = (w[0x400 + (i >> 2)] >> ((i & 3) * 2)) & 3;
      const uint8_t *p = img + ((size_t)(y0 + y) * 256 + (size_t)(x0 + x)) * 3;
      uint32_t rgb = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
      auto c = colour_of.emplace(value, rgb).first;
      auto v = value_of.emplace(rgb, value).first;
      EXPECT_EQ(c->second, rgb) << "pixel " << x << "," << y << " value " << value;
      EXPECT_EQ(v->second, value) << "pixel " << x << "," << y << " colour " << std::hex << rgb;
    }
  }
  EXPECT_EQ(colour_of.size(), 4u);
  EXPECT_EQ(value_of.size(), 4u);
  stbi_image_free(img);
}

// An SA-1 that asks for the S-CPU's interrupt every ~2000 master clocks
// (about 180 times a frame): each frame keeps its full length, so the S-CPU
// takes far more than one interrupt per slice of the frame driver, and it
// takes every request the SA-1 made.
TEST(Sa1Romrun, ManyInterruptsAFrameKeepTheFrameWhole) {
  const int frames = 60;
  std::string wram = temp("sa1_irq_rate.wram");
  RomrunResult r = run("--frames " + std::to_string(frames) + " --dump-wram " + wram + " " +
                       std::string(ZORVANE_TEST_ROM_DIR) + "/sa1_irq_rate.sfc");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  const int taken = w[0x300] | w[0x301] << 8, raised = w[0x302] | w[0x303] << 8;
  EXPECT_GT(taken, 2 * 64 * frames) << "interrupts taken in " << frames << " frames";
  EXPECT_LE(std::abs(raised - taken), 1) << "requests the S-CPU never took: raised " << raised << ", taken " << taken;
}

// Events between the CPUs (tests/roms/sa1_events.s): the SA-1's timer with
// only VEN fires once a frame at the start of its line, a DMA into protected
// BW-RAM writes nothing but still ends, the S-CPU's NMI to the SA-1 is
// taken once, and an IRQ whose vector the SA-1 replaced wakes the sleeping
// S-CPU into the replacement handler.
TEST(Sa1Romrun, TimerNmiVectorReplacementAndProtectedDma) {
  const int kLine = 100;  // the ROM's VCNT
  std::string wram = temp("sa1_events.wram");
  RomrunResult r = run("--frames 20 --dump-wram " + wram + " " + std::string(ZORVANE_TEST_ROM_DIR) + "/sa1_events.sfc");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  ASSERT_EQ(w.size(), 131072u);
  ASSERT_EQ(w[0x300], 0xA5) << "the S-CPU did not finish";
  EXPECT_EQ(w[0x301], 3) << "timer IRQs";
  EXPECT_EQ(w[0x302], 0) << "timer IRQs without the timer flag";
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(w[0x304 + 2 * i] | w[0x305 + 2 * i] << 8, kLine) << "V latched in timer IRQ " << i;
    EXPECT_LT(w[0x30A + i], 0x40) << "H latched in timer IRQ " << i << " is not near the line's start";
  }
  EXPECT_EQ(w[0x30D], 1) << "SA-1 NMIs taken";
  EXPECT_EQ(w[0x30E], 1) << "NMIs with CFR's NMI flag";
  EXPECT_EQ(w[0x310], 1) << "the DMA into protected BW-RAM changed it";
  EXPECT_EQ(w[0x311], 0x20) << "CFR's DMA flag after the protected DMA";
  EXPECT_EQ(w[0x312], 1) << "the DMA with CBWE set did not write the source";
  EXPECT_EQ(w[0x314], 1) << "IRQs through the replaced vector";
  EXPECT_EQ(w[0x315], 0) << "IRQs through the ROM's vector";
}

TEST(Sa1Romrun, IdleSkippingOnAndOffGiveTheSameWorkRam) {
  RomrunResult on = run("--frames 40 " + suite());
  RomrunResult off = run("--frames 40 --no-idle-skip " + suite());
  ASSERT_EQ(on.status, 0) << on.out;
  ASSERT_EQ(off.status, 0) << off.out;
  EXPECT_NE(on.crc, 0u);
  EXPECT_EQ(on.crc, off.crc);
}

// romrun's own frame-by-frame comparison of the plain run with run-ahead.
TEST(Sa1Romrun, RunAheadZeroToFourMatchesThePlainRun) {
  for (int k = 0; k <= 4; k++) {
    RomrunResult r = run("--frames 30 --runahead-check " + std::to_string(k) + " " + suite());
    EXPECT_EQ(r.status, 0) << "k=" << k << ": " << r.out;
    EXPECT_NE(r.out.find("runahead-check k=" + std::to_string(k) + " frames=30 first_difference=none"),
              std::string::npos)
        << r.out;
  }
}

TEST(Sa1Romrun, ImagesOfOddSizesLoadMirroredAndRun) {
  std::vector<uint8_t> base = test_read_file(suite());
  ASSERT_EQ(base.size(), 65536u);
  struct Case {
    const char *what;
    size_t size;
  } cases[] = {{"96 KiB", 96 * 1024}, {"1.5 MiB", 1536 * 1024}, {"3 MiB + 64 KiB", 3 * 1048576 + 65536}};
  for (const Case &k : cases) {
    std::vector<uint8_t> img(k.size, 0x5A);
    memcpy(img.data(), base.data(), base.size());
    std::string rom = temp("sa1_odd.sfc"), wram = temp("sa1_odd.wram");
    FILE *f = fopen(rom.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(img.data(), 1, img.size(), f), img.size());
    fclose(f);
    RomrunResult r = run("--frames 12 --dump-wram " + wram + " " + rom);
    ASSERT_EQ(r.status, 0) << k.what << ": " << r.out;
    EXPECT_NE(r.out.find("cartType=7"), std::string::npos) << k.what;
    ASSERT_NO_FATAL_FAILURE(expect_all_rows_pass(test_read_file(wram), k.what));
  }
}

}  // namespace
