// The boot ROMs through the headless runner (tools/romrun): the real frame
// driver delivers one NMI per frame, so the frame counter the ROMs keep in
// WRAM must advance by exactly the number of frames run once they are past
// their start-up, and the picture must show their background layer.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "host/util.h"

namespace {

struct RunResult {
  int status = -1;
  std::vector<uint8_t> wram;
  std::vector<uint8_t> rgb;  // 256 x 224 x 3, empty without a screenshot
};

class RomRun : public ::testing::Test {
 protected:
  void SetUp() override {
    strcpy(dir_, "/tmp/zorvane_romrun_XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
  }
  void TearDown() override {
    std::string cmd = std::string("rm -rf '") + dir_ + "'";
    (void)!system(cmd.c_str());
  }
  RunResult Run(const char *rom, int frames) {
    RunResult r;
    std::string wram = std::string(dir_) + "/wram.bin", png = std::string(dir_) + "/shot.png";
    unlink(wram.c_str());
    unlink(png.c_str());
    std::string cmd = std::string(ZORVANE_ROMRUN) + " --frames " + std::to_string(frames) +
                      " --dump-wram '" + wram + "' --screenshot '" + png + "' '" +
                      ZORVANE_TEST_ROM_DIR + "/" + rom + ".sfc' >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    size_t len = 0;
    if (uint8_t *buf = ReadWholeFile(wram.c_str(), &len)) {
      r.wram.assign(buf, buf + len);
      free(buf);
    }
    int w = 0, h = 0, n = 0;
    if (uint8_t *px = stbi_load(png.c_str(), &w, &h, &n, 3)) {
      if (w == 256 && h == 224) r.rgb.assign(px, px + 256 * 224 * 3);
      stbi_image_free(px);
    }
    return r;
  }
  char dir_[64];
};

uint16_t W16(const std::vector<uint8_t> &w, size_t a) {
  return (uint16_t)(w[a] | w[a + 1] << 8);
}

struct Rgb {
  int r, g, b;
};
Rgb At(const std::vector<uint8_t> &rgb, int x, int y) {
  const uint8_t *p = &rgb[(y * 256 + x) * 3];
  return {p[0], p[1], p[2]};
}

struct BootPicture {
  const char *rom;
  Rgb backdrop_hint;  // which channels dominate: 1 = strong, 0 = dark
  Rgb accent_hint;
};
const BootPicture kCases[] = {
    {"boot_lorom", {0, 0, 1}, {0, 1, 0}},  // dark blue, green block
    {"boot_hirom", {1, 0, 0}, {1, 1, 0}},  // dark red, yellow block
};

// Strong channels above `hi`, dark ones below 24.
bool Matches(Rgb c, Rgb hint, int hi) {
  auto ok = [&](int v, int h) { return h ? v >= hi : v < 24; };
  return ok(c.r, hint.r) && ok(c.g, hint.g) && ok(c.b, hint.b);
}

TEST_F(RomRun, BootRomsCountOneNmiPerFrameAndDrawTheirLayer) {
  for (const BootPicture &c : kCases) {
    SCOPED_TRACE(c.rom);
    RunResult a = Run(c.rom, 60), b = Run(c.rom, 180);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(a.wram.size(), 131072u);
    ASSERT_EQ(b.wram.size(), 131072u);
    EXPECT_EQ(W16(b.wram, 0x100), 0x545A) << "start-up did not finish";
    EXPECT_EQ(b.wram[0x106], 0x01) << "status, detail " << (int)b.wram[0x107];
    EXPECT_EQ(W16(b.wram, 0x104), 1) << "boot count of a fresh SRAM";
    uint16_t fa = W16(a.wram, 0x102), fb = W16(b.wram, 0x102);
    // Start-up (clearing 192 KiB by DMA) costs a few frames, never more than 10.
    EXPECT_GE(fa, 50);
    EXPECT_LE(fa, 60);
    EXPECT_EQ(fb - fa, 120) << "NMIs in frames 61-180";
    EXPECT_EQ(W16(b.wram, 0x110), fb) << "one wake-up from WAI per NMI";

    ASSERT_FALSE(b.rgb.empty()) << "no 256x224 screenshot";
    // Backdrop below the text, accent in the solid block (columns 24-27,
    // rows 2-5), white glyph pixels on the title row.
    EXPECT_TRUE(Matches(At(b.rgb, 128, 180), c.backdrop_hint, 40));
    EXPECT_TRUE(Matches(At(b.rgb, 210, 30), c.accent_hint, 200));
    int white = 0;
    for (int y = 12; y < 26; y++)
      for (int x = 16; x < 144; x++) {
        Rgb p = At(b.rgb, x, y);
        white += p.r > 230 && p.g > 230 && p.b > 230;
      }
    EXPECT_GT(white, 150) << "title text \"ZORVANE TEST ROM\" missing";
    int white_below = 0;
    for (int y = 150; y < 220; y++)
      for (int x = 0; x < 256; x++) {
        Rgb p = At(b.rgb, x, y);
        white_below += p.r > 230 && p.g > 230 && p.b > 230;
      }
    EXPECT_EQ(white_below, 0) << "the lower screen holds nothing but backdrop";
  }
}

}  // namespace
