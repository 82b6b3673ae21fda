/*
 * Checks the checksum header of the built boot ROMs, then the checksum tool itself, run as a
 * separate process through the shell. The tool tests write a synthetic image to a scratch file,
 * run the tool on it and read the file back, so the exit code and the file's contents are what
 * they judge. The expected sum is added up here from the bytes, independently of the tool.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/util.h"

namespace {

// An unreadable file and an empty one both give an empty vector, so callers compare the size or
// the contents afterwards.
std::vector<uint8_t> ReadFile(const std::string &path) {
  size_t len = 0;
  uint8_t *buf = ReadWholeFile(path.c_str(), &len);
  std::vector<uint8_t> v;
  if (buf) v.assign(buf, buf + len);
  free(buf);
  return v;
}

// Returns void because ASSERT_NE requires it. A failed open ends only this helper; the calling
// test runs on.
void WriteFile(const std::string &path, const std::vector<uint8_t> &data) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

uint16_t Rd16(const std::vector<uint8_t> &v, size_t at) {
  return (uint16_t)(v[at] | v[at + 1] << 8);
}

// Byte sum of the image: what a valid header's checksum holds.
uint16_t ByteSum(const std::vector<uint8_t> &v) {
  uint32_t s = 0;
  for (uint8_t b : v) s += b;
  return (uint16_t)s;
}

// Gives the tool's exit code, or -1 when the shell did not exit normally. The arguments go through
// the shell, which splits them at spaces.
int RunTool(const std::string &args) {
  std::string cmd = std::string(ZORVANE_ROM_CHECKSUM_TOOL) + " " + args + " >/dev/null 2>&1";
  int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A synthetic image with a placeholder header at pos.
std::vector<uint8_t> MakeImage(size_t size, size_t pos, uint8_t map, uint8_t rom_code) {
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; i++) img[i] = (uint8_t)(i * 13 + (i >> 8));
  memset(&img[pos], ' ', 21);
  img[pos + 21] = map;
  img[pos + 22] = 0x02;
  img[pos + 23] = rom_code;
  img[pos + 24] = 0x03;
  // Complement $FFFF and sum $0000 add 0x1FE to the byte sum, as does any pair of complementary
  // words, so filling in the real pair later does not change the sum.
  img[pos + 28] = 0xFF;
  img[pos + 29] = 0xFF;
  img[pos + 30] = 0x00;
  img[pos + 31] = 0x00;
  return img;
}

}  // namespace

// The images the build produced carry a valid checksum at the right place.
TEST(TestRomImages, BootRomHeaders) {
  struct Case {
    const char *name;
    size_t size, pos;
    uint8_t map;
    const char *title;
  } cases[] = {
      {"boot_lorom", 0x10000, 0x7FC0, 0x20, "ZORVANE LOROM BOOT   "},
      {"boot_hirom", 0x20000, 0xFFC0, 0x21, "ZORVANE HIROM BOOT   "},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> img = ReadFile(std::string(ZORVANE_TEST_ROM_DIR) + "/" + c.name + ".sfc");
    ASSERT_EQ(img.size(), c.size) << c.name;
    EXPECT_EQ(std::string((const char *)&img[c.pos], 21), c.title) << c.name;
    EXPECT_EQ(img[c.pos + 21], c.map) << c.name;
    EXPECT_EQ(img[c.pos + 22], 0x02) << c.name;  // ROM + RAM + battery
    // The size byte is a shift count on 1 KiB: 6 gives 0x10000, 7 gives 0x20000.
    EXPECT_EQ((size_t)1024 << img[c.pos + 23], c.size) << c.name;
    EXPECT_EQ(1024 << img[c.pos + 24], 8192) << c.name;
    uint16_t comp = Rd16(img, c.pos + 28), sum = Rd16(img, c.pos + 30);
    EXPECT_EQ(comp ^ sum, 0xFFFF) << c.name;
    EXPECT_EQ(sum, ByteSum(img)) << c.name;
    // Reset vector in the upper half, pointing at SEI in the bank-0 view.
    uint16_t reset = Rd16(img, c.pos + 60);
    ASSERT_GE(reset, 0x8000) << c.name;
    // Turns the CPU address into a file offset: a reset vector of $8000 gives 0 with the header at
    // 0x7FC0, and 0x8000 with it at 0xFFC0.
    EXPECT_EQ(img[c.pos + (reset & 0x7FFF) - 0x7FC0], 0x78) << c.name;
    EXPECT_GE(Rd16(img, c.pos + 0x2A), 0x8000) << c.name;  // native NMI
  }
}

class ChecksumTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp overwrites the X's in place, so the template has to be copied anew for each test.
    strcpy(path_, "/tmp/zorvane_romsum_XXXXXX");
    int fd = mkstemp(path_);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override { unlink(path_); }
  char path_[64];
};

TEST_F(ChecksumTool, FixesLoRomAndHiRomAndIsIdempotent) {
  struct Case {
    size_t size, pos;
    uint8_t map, rom_code;
  } cases[] = {
      {0x8000, 0x7FC0, 0x20, 5},
      {0x10000, 0x7FC0, 0x30, 6},
      {0x20000, 0xFFC0, 0x21, 7},
      {0x40000, 0xFFC0, 0x31, 8},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> img = MakeImage(c.size, c.pos, c.map, c.rom_code);
    WriteFile(path_, img);
    EXPECT_EQ(RunTool(std::string("--check ") + path_), 1) << "placeholder is not a valid sum";
    ASSERT_EQ(RunTool(path_), 0) << std::hex << c.size;
    std::vector<uint8_t> fixed = ReadFile(path_);
    ASSERT_EQ(fixed.size(), img.size());
    uint16_t comp = Rd16(fixed, c.pos + 28), sum = Rd16(fixed, c.pos + 30);
    EXPECT_EQ(comp ^ sum, 0xFFFF);
    EXPECT_EQ(sum, ByteSum(fixed));
    // Only the four checksum bytes changed.
    for (size_t i = 0; i < img.size(); i++) {
      if (i < c.pos + 28 || i >= c.pos + 32) {
        ASSERT_EQ(fixed[i], img[i]) << "offset " << i;
      }
    }
    EXPECT_EQ(RunTool(std::string("--check ") + path_), 0);
    // A second run on an already valid image must leave the bytes as they are.
    ASSERT_EQ(RunTool(path_), 0);
    EXPECT_EQ(ReadFile(path_), fixed);
  }
}

TEST_F(ChecksumTool, RefusesBadImages) {
  // Each image breaks one rule; in the third, size byte 7 claims 128 KiB for an image of 64 KiB.
  struct Case {
    const char *what;
    std::vector<uint8_t> img;
  } cases[] = {
      {"not a power of two", MakeImage(0x18000, 0x7FC0, 0x20, 7)},
      {"below 32 KiB", std::vector<uint8_t>(0x4000, 0)},
      {"size byte disagrees", MakeImage(0x10000, 0x7FC0, 0x20, 7)},
      {"HiROM map byte at the LoROM place", MakeImage(0x10000, 0x7FC0, 0x21, 6)},
      {"no header", std::vector<uint8_t>(0x10000, 0xFF)},
  };
  for (const Case &c : cases) {
    WriteFile(path_, c.img);
    EXPECT_EQ(RunTool(path_), 1) << c.what;
    EXPECT_EQ(ReadFile(path_), c.img) << c.what << ": image changed";
  }
  // A file that cannot be opened counts as a failure (1), a call without arguments as a usage
  // error (2).
  EXPECT_EQ(RunTool("/nonexistent/rom.sfc"), 1);
  EXPECT_EQ(RunTool(""), 2);
}
