// The CX4 data ROM: the synthesised entries against their closed forms, and
// the cross-check against data files the tests write (equal, one entry off,
// wrong sizes, the variable's file first, FIFOs and folders passed over).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/cx4_data_rom.h"

namespace {

// Checks the chip's 1024-entry constant table in two stages: the computed entries against their
// formulas, then the loader that compares them with a file. Each test computes the table afresh in
// SetUp, writes candidate files made from it, and reads both the loader's result and its printed
// report. A file stores an entry as three bytes, lowest first, so entry e begins at byte 3 * e and
// the file has 3072 bytes. The loader fills the caller's table in either case; its result tells
// whether a file was used.
std::vector<uint8_t> file_bytes(const uint32_t *t) {
  std::vector<uint8_t> b(kCx4DataRomFileSize);
  for (int e = 0; e < kCx4DataRomEntries; e++) {
    b[e * 3] = (uint8_t)t[e];
    b[e * 3 + 1] = (uint8_t)(t[e] >> 8);
    b[e * 3 + 2] = (uint8_t)(t[e] >> 16);
  }
  return b;
}

// A fatal assertion here leaves this helper alone, not the test that called it. Opening with "wb"
// truncates, so a path can be written again with a shorter content.
void write_file(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// Each test runs in an empty folder of its own, so that the relative
// candidates ("cx4.rom", ...) are only what the test writes.
class Cx4DataRom : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/zorvane_cx4_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // A value inherited from the shell would put a foreign file ahead of the candidates the tests
    // write.
    unsetenv("ZORVANE_CX4_ROM");
    cx4_synthesize_data_rom(synth);
  }
  void TearDown() override {
    unsetenv("ZORVANE_CX4_ROM");
    // Leaves the folder before it is removed, and gives the next test a working directory that
    // exists.
    ASSERT_EQ(chdir(old), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Loads with the ROM "game/x.sfc" below the test folder; returns the
  // report and the result.
  std::string load(uint32_t *t, int *result) {
    testing::internal::CaptureStdout();
    *result = cx4_load_data_rom(t, (dir + "/game/x.sfc").c_str());
    return testing::internal::GetCapturedStdout();
  }
  std::string dir;
  char old[4096];
  uint32_t synth[kCx4DataRomEntries];
};

// Entry 0 has no quotient and holds the largest 24-bit value. Entry 257 is the root of 1 scaled by
// 2^20, and entry 832 is tan(pi/4) = 1 scaled by 2^16.
TEST_F(Cx4DataRom, NamedEntriesAreExact) {
  EXPECT_EQ(synth[0], 0xFFFFFFu);
  EXPECT_EQ(synth[1], 0x800000u);
  EXPECT_EQ(synth[256], 0u);
  EXPECT_EQ(synth[257], 0x100000u);
  EXPECT_EQ(synth[832], 0x010000u);
}

TEST_F(Cx4DataRom, EachTableFollowsItsClosedForm) {
  for (uint32_t i = 1; i < 256; i++) {
    // Proves the rounded-down quotient without dividing. For i = 3 the entry is 2796202: three
    // times it is 8388606, not above 0x800000, and three times 2796203 is 8388609, which is above.
    EXPECT_LE(synth[i] * i, 0x800000u) << i;
    EXPECT_GT((synth[i] + 1) * i, 0x800000u) << i;
  }
  for (uint64_t i = 257; i < 512; i++) {
    // The same bracket for a rounded-down square root. The shifted value needs up to 48 bits, so
    // the loop runs in 64-bit arithmetic.
    uint64_t v = (i - 256) << 40, r = synth[i];
    EXPECT_LE(r * r, v) << i;
    EXPECT_GT((r + 1) * (r + 1), v) << i;
  }
  const long double pi = 3.141592653589793238462643383279502884L;
  auto near = [](uint32_t got, long double want, int at) {
    long double f = std::floor(want);
    // One unit of slack, because a floating-point result next to a whole number may round to
    // either side of it.
    EXPECT_LE(std::fabs((long double)got - f), 1.0L) << "entry " << at << " want " << (double)want;
  };
  for (int j = 0; j < 128; j++) {
    near(synth[512 + j], std::sin(pi * j / 256) * 16777216.0L, 512 + j);
    near(synth[640 + j], std::asin(j / 128.0L) * 16777216.0L / pi, 640 + j);
    near(synth[768 + j], std::tan(pi * j / 256) * 65536.0L, 768 + j);
    long double c = std::cos(pi * j / 256) * 16777216.0L;
    // At j = 0 the cosine scales to 2^24, one more than 24 bits can hold.
    near(synth[896 + j], c > 16777215.0L ? 16777215.0L : c, 896 + j);
  }
  EXPECT_EQ(synth[896], 0xFFFFFFu) << "cos(0) is limited to 24 bits";
}

TEST_F(Cx4DataRom, NoFileKeepsTheSynthesis) {
  uint32_t t[kCx4DataRomEntries];
  // Starts at a value that is not expected, so the 0 must have been written by the loader.
  int result = -1;
  std::string out = load(t, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("[cx4] data ROM synthesized from closed forms (no cx4.rom present"), std::string::npos) << out;
  EXPECT_EQ(memcmp(t, synth, sizeof t), 0);
}

TEST_F(Cx4DataRom, AnEqualFileIsVerified) {
  write_file("cx4.rom", file_bytes(synth));
  uint32_t t[kCx4DataRomEntries];
  int result = 0;
  std::string out = load(t, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out.find("[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)"), std::string::npos)
      << out;
}

TEST_F(Cx4DataRom, OneDifferingEntryPrintsTheBannerAndTheFileWins) {
  uint32_t other[kCx4DataRomEntries];
  memcpy(other, synth, sizeof other);
  other[700] ^= 0x10;
  ASSERT_EQ(mkdir("game", 0755), 0);
  // The file lies beside the ROM path that load() passes, not in the working directory, so this
  // also covers the search in the ROM's folder.
  write_file("game/cx4.rom", file_bytes(other));
  uint32_t t[kCx4DataRomEntries];
  int result = 0;
  std::string out = load(t, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out.find("1 of 1024 entries differ"), std::string::npos) << out;
  EXPECT_NE(out.find("first at index 700"), std::string::npos) << out;
  EXPECT_NE(out.find("Trusting the FILE and continuing."), std::string::npos) << out;
  EXPECT_EQ(t[700], other[700]);
  EXPECT_EQ(t[699], synth[699]);
}

TEST_F(Cx4DataRom, FilesOfOtherSizesAreIgnored) {
  // One byte either side of 3072. The first size cuts the last entry short and the second appends
  // a zero; the other bytes are correct, so size alone decides.
  for (size_t size : {3071u, 3073u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> b = file_bytes(synth);
    b.resize(size, 0);
    write_file("cx4.rom", b);
    uint32_t t[kCx4DataRomEntries];
    int result = -1;
    std::string out = load(t, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("[cx4] cx4.rom is " + std::to_string(size) + " bytes, expected 3072 — ignoring"),
              std::string::npos)
        << out;
    EXPECT_EQ(memcmp(t, synth, sizeof t), 0);
  }
}

TEST_F(Cx4DataRom, TheVariablesFileIsTriedFirst) {
  uint32_t other[kCx4DataRomEntries];
  memcpy(other, synth, sizeof other);
  // Marks the variable's file. Had cx4.rom been taken first, the report would say VERIFIED and
  // entry 3 would keep its computed value.
  other[3] = 0;
  write_file("env.rom", file_bytes(other));
  write_file("cx4.rom", file_bytes(synth));
  setenv("ZORVANE_CX4_ROM", (dir + "/env.rom").c_str(), 1);
  uint32_t t[kCx4DataRomEntries];
  int result = 0;
  std::string out = load(t, &result);
  EXPECT_NE(out.find("env.rom: 1 of 1024 entries differ"), std::string::npos) << out;
  EXPECT_EQ(t[3], 0u);
}

// A FIFO or a folder where a file is looked for neither blocks the start
// nor counts as a file: the next candidate is used.
TEST_F(Cx4DataRom, FifosAndFoldersAreNotFiles) {
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that opened it
  // would hang this test instead of failing it.
  ASSERT_EQ(mkfifo("pipe.rom", 0600), 0);
  ASSERT_EQ(mkdir("cx4.rom", 0755), 0);
  write_file("cx4.data.rom", file_bytes(synth));
  setenv("ZORVANE_CX4_ROM", (dir + "/pipe.rom").c_str(), 1);
  uint32_t t[kCx4DataRomEntries];
  int result = 0;
  std::string out = load(t, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out.find("VERIFIED bit-exact against cx4.data.rom"), std::string::npos) << out;
}

}  // namespace
