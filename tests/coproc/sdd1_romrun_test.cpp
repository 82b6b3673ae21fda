// The S-DD1 suite ROM through romrun: every row passes, the CPU path's and
// the DMA path's copies in work RAM are the picture the build's encoder
// compressed, and the screenshot shows that picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <stb_image.h>

#include "tests/coproc/romrun_run.h"
#include "tests/support/test_support.h"

namespace {

std::string rom_dir() { return std::string(ZORVANE_TEST_ROM_DIR); }
std::string temp(const char *name) { return std::string(::testing::TempDir()) + "/" + name; }

TEST(Sdd1Romrun, RowsPassAndBothPathsGiveThePicture) {
  std::string png = temp("sdd1_suite.png"), wram = temp("sdd1_suite.wram");
  RomrunResult r = run("--frames 10 --screenshot " + png + " --dump-wram " + wram + " " + rom_dir() + "/sdd1_suite.sfc");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> w = test_read_file(wram);
  std::vector<uint8_t> tiles = test_read_file(rom_dir() + "/sdd1_tiles.bin");
  ASSERT_EQ(w.size(), 131072u);
  ASSERT_EQ(tiles.size(), 512u);
  EXPECT_EQ(w[0x106], 0x01) << "first failing row " << (int)w[0x107];
  for (int i = 0; i < 7; i++) EXPECT_EQ(w[0x110 + i], 1) << "row " << i + 1;
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 0x400, w.begin() + 0x600), tiles) << "CPU path";
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 0x600, w.begin() + 0x800), tiles) << "DMA path, read back from VRAM";

  int width = 0, height = 0, comp = 0;
  uint8_t *img = stbi_load(png.c_str(), &width, &height, &comp, 3);
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(width, 256);
  // 8 x 4 tiles at map rows 20-23, columns 12-19; picture row r shows on
  // screen line r + 1. Each 2bpp value must always be one colour and the
  // four values four colours.
  std::map<int, uint32_t> colour_of;
  std::map<uint32_t, int> value_of;
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 64; x++) {
      const uint8_t *t = &tiles[((y / 8) * 8 + x / 8) * 16 + (y % 8) * 2];
      int bit = 7 - x % 8;
      int value = ((t[0] >> bit) & 1) | ((t[1] >> bit) & 1) << 1;
      const uint8_t *p = img + ((size_t)(160 - 1 + y) * 256 + (size_t)(96 + x)) * 3;
      uint32_t rgb = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
      auto c = colour_of.emplace(value, rgb).first;
      auto v = value_of.emplace(rgb, value).first;
      ASSERT_EQ(c->second, rgb) << "pixel " << x << "," << y << " value " << value;
      ASSERT_EQ(v->second, value) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(colour_of.size(), 4u);
  stbi_image_free(img);
}

// With ZORVANE_SDD1_DEBUG the chip reports its register writes, the
// snooped channel registers, both kinds of block and the decoder's steps.
TEST(Sdd1Romrun, DebugTraceNamesWhatTheRomDid) {
  RomrunResult r = run("--frames 6 " + rom_dir() + "/sdd1_suite.sfc");
  RomrunResult t;
  {
    FILE *p = popen(("ZORVANE_SDD1_DEBUG=1 " + romrun() + " --frames 6 " + rom_dir() + "/sdd1_suite.sfc 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      if (t.out.size() < 64000000) t.out.append(buf, n);
    pclose(p);
  }
  for (const char *line : {"[SDD1_WRITE] $4800=$02", "[SDD1_CH_WRITE] ch1 $4314=$C0", "[SDD1_CPU_DECOMP] ch1 addr=C08000 size=512",
                           "[SDD1_DECOMP] ch0 src=C08000 size=512 decomp=512", "[SDD1_CM] bitplane_type=00 contextBitsInfo=10",
                           "[SDD1_MMC_READ] addr24=C08000"})
    EXPECT_NE(t.out.find(line), std::string::npos) << line;
  EXPECT_EQ(r.out.find("[SDD1_"), std::string::npos) << "no trace without the variable";
}

// A state saved after 6 frames, loaded and run 4 more, ends where a plain
// run of 10 frames ends.
TEST(Sdd1Romrun, SavedStateContinuesThePlainRun) {
  std::string st = temp("sdd1_suite.state"), rom = rom_dir() + "/sdd1_suite.sfc";
  RomrunResult plain = run("--frames 10 " + rom);
  RomrunResult a = run("--frames 6 --save-state " + st + " " + rom);
  RomrunResult b = run("--frames 4 --load-state " + st + " " + rom);
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(a.crc, plain.crc) << "the ROM still changes work RAM after frame 6";
  EXPECT_EQ(b.crc, plain.crc);
}

}  // namespace
