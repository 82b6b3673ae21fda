// HD pack sheets: PNGs of every colour type and depth held at 4x, the 8x8
// previews of cells, and the files that are refused.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include "enhance/hdpack.h"
#include "enhance_test_util.h"

namespace {

// One kind of PNG: how to write a 64x64 file of it and the ARGB colour that its
// pixel (x, y) must have after decoding.
struct PngKind {
  // Becomes the test's name through the generator at the end of the suite, so it must be unique
  // among the kinds and hold only characters gtest accepts in a test name.
  const char *name;
  PngSpec spec;
  // Takes coordinates of the 64x64 file, not of the enlarged result; the test divides texel
  // coordinates down before it calls this.
  std::function<uint32_t(int x, int y)> expect;
};

// Keeps the low depth bits of a slanted ramp, so the value fits the sample size: at depth 4, pixel
// (3, 1) gives 24 & 15 = 8.
unsigned Grey(int x, int y, int depth) { return (unsigned)(x * 7 + y * 3) & ((1u << depth) - 1); }

PngKind GreyKind(const char *name, int depth) {
  PngSpec s;
  s.w = s.h = 64;
  s.color_type = PNG_COLOR_TYPE_GRAY;
  s.depth = depth;
  // At 16 bits the 8-bit value sits in the high byte over a low byte of 0x7F: pixel (1, 0) is
  // written as 0x077F and must decode to 7.
  s.sample = [depth](int x, int y, int) { return depth == 16 ? Grey(x, y, 8) * 256 + 0x7F : Grey(x, y, depth); };
  return {name, s, [depth](int x, int y) {
            // Short samples are stretched to the full 0-255 range. 255 is a multiple of 1, 3, 15
            // and 255, so the division is exact: 2 at depth 2 becomes 170, 8 at depth 4 becomes
            // 136.
            unsigned v = depth == 16 ? Grey(x, y, 8) : Grey(x, y, depth) * 255 / ((1u << depth) - 1);
            return 0xFF000000u | v << 16 | v << 8 | v;
          }};
}

PngKind PaletteKind(const char *name, int depth, bool trns, bool interlaced = false) {
  PngSpec s;
  s.w = s.h = 64;
  s.color_type = PNG_COLOR_TYPE_PALETTE;
  s.depth = depth;
  s.interlaced = interlaced;
  const int n = 1 << depth;
  // The casts wrap for larger entries, and the expected colour masks with 0xFF to match: entry 7
  // has red 280, stored as 24.
  for (int i = 0; i < n; i++) s.palette.push_back({(png_byte)(i * 40), (png_byte)(255 - i), (png_byte)(i * 3)});
  // Alphas run 0, 85, 170, 255 and then wrap, with entry 4 at 84. Entry 0 is fully transparent but
  // is still expected to keep its green of 255, so a decoder that clears the colour under zero
  // alpha fails here.
  if (trns)
    for (int i = 0; i < n; i++) s.trns.push_back((png_byte)(i * 85));
  // The modulo keeps each index inside the palette, which has exactly n entries.
  s.sample = [n](int x, int y, int) { return (unsigned)(x + 2 * y) % n; };
  return {name, s, [n, trns](int x, int y) {
            unsigned i = (unsigned)(x + 2 * y) % n;
            uint32_t a = trns ? (i * 85) & 0xFF : 0xFF;
            return a << 24 | ((i * 40) & 0xFF) << 16 | ((255 - i) & 0xFF) << 8 | ((i * 3) & 0xFF);
          }};
}

// Channel c of an RGB(A) picture at 8 bits.
unsigned Chan(int x, int y, int c) { return c == 3 ? (unsigned)((x ^ y) * 4) & 0xFF : (unsigned)(x * 4 + c * 50 + y) & 0xFF; }

// Writer and expectation both draw on Chan, so a change to its formula keeps them in step. For
// plain RGB, pixel (1, 0) has channels 4, 54 and 104 and must decode to 0xFF043668.
PngKind ColourKind(const char *name, int type, int depth, bool interlaced = false) {
  PngSpec s;
  s.w = s.h = 64;
  s.color_type = type;
  s.depth = depth;
  s.interlaced = interlaced;
  const bool grey_alpha = type == PNG_COLOR_TYPE_GRAY_ALPHA;
  s.sample = [depth, grey_alpha](int x, int y, int c) {
    // Grey with alpha has just two channels, so its second one takes the alpha formula, which RGBA
    // has as channel 3.
    unsigned v = grey_alpha && c == 1 ? Chan(x, y, 3) : Chan(x, y, c);
    return depth == 16 ? v * 256 + 0x7F : v;  // the low byte is dropped
  };
  const bool alpha = type == PNG_COLOR_TYPE_RGBA || grey_alpha;
  return {name, s, [alpha, grey_alpha](int x, int y) {
            uint32_t a = alpha ? Chan(x, y, 3) : 0xFF;
            if (grey_alpha) return a << 24 | Chan(x, y, 0) * 0x010101u;
            return a << 24 | Chan(x, y, 0) << 16 | Chan(x, y, 1) << 8 | Chan(x, y, 2);
          }};
}

std::vector<PngKind> Kinds() {
  return {GreyKind("Grey1", 1), GreyKind("Grey2", 2), GreyKind("Grey4", 4), GreyKind("Grey8", 8),
          GreyKind("Grey16", 16), ColourKind("GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8),
          ColourKind("GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16), PaletteKind("Palette1", 1, false),
          PaletteKind("Palette2", 2, false), PaletteKind("Palette4", 4, false), PaletteKind("Palette8", 8, false),
          PaletteKind("Palette4Trns", 4, true), PaletteKind("Palette8TrnsInterlaced", 8, true, true),
          ColourKind("Rgb8", PNG_COLOR_TYPE_RGB, 8), ColourKind("Rgb16", PNG_COLOR_TYPE_RGB, 16),
          ColourKind("Rgba8", PNG_COLOR_TYPE_RGBA, 8), ColourKind("Rgba16", PNG_COLOR_TYPE_RGBA, 16),
          ColourKind("Rgba8Interlaced", PNG_COLOR_TYPE_RGBA, 8, true),
          ColourKind("Rgb16Interlaced", PNG_COLOR_TYPE_RGB, 16, true)};
}

struct DecodeKinds : ::testing::TestWithParam<PngKind> {};

TEST_P(DecodeKinds, EveryPixelIsRepeatedToFourTimesAtEachScale) {
  TempDir dir;
  const PngKind &k = GetParam();
  ASSERT_TRUE(WritePng(dir / "s.png", k.spec));
  for (int scale : {1, 2, 4}) {
    int w = 0, h = 0;
    uint32_t *t = DecodeAt4x(dir.path.c_str(), "s.png", scale, &w, &h);
    ASSERT_NE(t, nullptr) << "scale " << scale;
    // A sheet at scale s already has s texels per 1x pixel, so each file pixel is repeated 4 / s
    // times each way: scale 2 turns 64 into 128, and scale 4 leaves the size alone.
    const int f = 4 / scale;
    ASSERT_EQ(w, 64 * f);
    ASSERT_EQ(h, 64 * f);
    // Mismatches are counted and reported once, since scale 1 alone compares 65536 texels.
    int wrong = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) wrong += t[(size_t)y * w + x] != k.expect(x / f, y / f);
    EXPECT_EQ(wrong, 0) << "scale " << scale << ", first texel " << std::hex << t[0] << " want " << k.expect(0, 0);
    // The caller owns the returned texels and releases them with free.
    free(t);
  }
}

INSTANTIATE_TEST_SUITE_P(Png, DecodeKinds, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<PngKind> &i) { return std::string(i.param.name); });

// A 32x32 cell whose 4x4 block (0, 0) has the given texels, the rest clear.
std::vector<uint32_t> Cell(const std::vector<uint32_t> &block) {
  std::vector<uint32_t> cell(32 * 32, 0);
  // Spreads a row-major 4x4 list over rows 32 texels apart: element 5 lands in row 1, column 1, at
  // index 33.
  for (size_t i = 0; i < block.size(); i++) cell[(i / 4) * 32 + i % 4] = block[i];
  return cell;
}

TEST(HdPackPreview, HalfOpaqueBlocksAreOpaqueWithTheAverageOfTheirOpaqueTexels) {
  uint32_t out[64];
  std::vector<uint32_t> red_blue;
  // Alpha 0x80 is the lowest that counts as opaque here, and it counts in full: eight reds and
  // eight blues average to 8 * 255 / 16 = 127, or 0x7F, in each channel, rounded down.
  for (int i = 0; i < 16; i++) red_blue.push_back(i % 2 ? 0xFF0000FFu : 0x80FF0000u);
  HdPack_Preview(Cell(red_blue).data(), 32, 0, 0, out);
  EXPECT_EQ(out[0], 0xFF7F007Fu);
  EXPECT_EQ(out[1], 0u);

  // Alpha 0x7F is just below the opaque limit. The green under it would show in the result if such
  // texels were averaged in.
  std::vector<uint32_t> eight(16, 0x7F00FF00u), seven(16, 0x7F00FF00u);
  for (int i = 0; i < 8; i++) eight[(size_t)i * 2] = 0xFF102030u;
  for (int i = 0; i < 7; i++) seven[(size_t)i * 2] = 0xFF102030u;
  HdPack_Preview(Cell(eight).data(), 32, 0, 0, out);
  EXPECT_EQ(out[0], 0xFF102030u) << "8 of 16 opaque: the clear texels do not count in the colour";
  HdPack_Preview(Cell(seven).data(), 32, 0, 0, out);
  EXPECT_EQ(out[0], 0u) << "7 of 16 opaque";
}

TEST(HdPackPreview, ReadsTheCellAtItsPlaceInTheSheet) {
  std::vector<uint32_t> sheet(64 * 64, 0);
  // Each 4x4 block holds its own row-major number in the low bits: texel (36, 40) is in column 1,
  // row 2 and carries 17. The rest of the sheet is clear, so reading from a wrong origin gives
  // zeros or shifted numbers.
  for (int y = 32; y < 64; y++)
    for (int x = 32; x < 64; x++) sheet[(size_t)y * 64 + x] = 0xFF000000u | (uint32_t)((x - 32) / 4 + 8 * ((y - 32) / 4));
  uint32_t out[64];
  HdPack_Preview(sheet.data(), 64, 32, 32, out);
  for (int i = 0; i < 64; i++) EXPECT_EQ(out[i], 0xFF000000u | (uint32_t)i) << i;
}

// Files that are not sheets: each prints "cannot read" with its path.
struct BadSheet {
  const char *name;
  std::function<void(const std::string &path)> make;
  // At scale 4 nothing is enlarged, so the 20000x20000 case is too big by its declared size alone:
  // 1.6 GB at four bytes a texel.
  int scale;
};

std::string Rgb8Png(const TempDir &dir) {
  PngSpec s;
  s.color_type = PNG_COLOR_TYPE_RGB;
  s.sample = [](int x, int y, int c) { return (unsigned)(x + y + c); };
  WritePng(dir / "good.png", s);
  return ReadText(dir / "good.png");
}

// Writes big-endian, as PNG stores its numbers, over four bytes that must already exist in the
// string: 20000 becomes 00 00 4E 20.
void Put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + (size_t)i] = (char)(v >> (24 - 8 * i));
}

// A signature, IHDR declaring w x h and IEND, with sound CRCs.
std::string HeaderOnly(uint32_t w, uint32_t h) {
  std::string good(8, 0);
  const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  memcpy(&good[0], sig, 8);
  auto chunk = [&](const char *type, const std::string &data) {
    std::string c(4, 0);
    Put32(c, 0, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    // The CRC covers the type and the data but not the length, so the length is kept out of body.
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    std::string tail(4, 0);
    Put32(tail, 0, crc);
    good += c + body + tail;
  };
  std::string ihdr(13, 0);
  Put32(ihdr, 0, w);
  Put32(ihdr, 4, h);
  // Bit depth 8 and colour type 6, RGBA; the three bytes after them stay zero, which means no
  // interlacing and the standard compression and filter methods.
  ihdr[8] = 8;
  ihdr[9] = 6;
  chunk("IHDR", ihdr);
  chunk("IEND", "");
  return good;
}

TEST(HdPackSheets, DamagedForeignAndOversizedFilesAreRefusedWithTheirPath) {
  TempDir dir;
  const std::string good = Rgb8Png(dir);
  // The truncated case loses IEND's 12 bytes, the 4 of the IDAT CRC and the last 4 of the
  // compressed data. The lambdas hold good by reference, so it must outlive the loop below.
  const std::vector<BadSheet> cases = {
      {"truncated", [&](const std::string &p) { WriteText(p, good.substr(0, good.size() - 20)); }, 1},
      {"bad IDAT CRC", [&](const std::string &p) {
         std::string s = good;
         s[s.size() - 13] ^= 1;  // the IDAT CRC sits before IEND's 12 bytes
         WriteText(p, s);
       }, 1},
      {"bmp renamed", [&](const std::string &p) {
         // A valid picture under a .png name, so the refusal has to come from the content and not
         // from the extension.
         const unsigned char px[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
         stbi_write_bmp(p.c_str(), 2, 2, 3, px);
       }, 1},
      {"jpeg renamed", [&](const std::string &p) {
         std::vector<unsigned char> px(16 * 16 * 3, 128);
         stbi_write_jpg(p.c_str(), 16, 16, 3, px.data(), 90);
       }, 1},
      {"declares 20000x20000", [&](const std::string &p) { WriteText(p, HeaderOnly(20000, 20000)); }, 4},
      {"empty", [&](const std::string &p) { WriteText(p, ""); }, 1},
  };
  for (const BadSheet &c : cases) {
    // One path serves all cases; each make replaces the file the case before it left.
    const std::string path = dir / "x.png";
    c.make(path);
    // The -1 shows that a refusal leaves the width as the caller set it.
    int w = -1, h = -1;
    uint32_t *t = nullptr;
    std::string err = CaptureStderr([&] { t = DecodeAt4x(dir.path.c_str(), "x.png", c.scale, &w, &h); });
    EXPECT_EQ(t, nullptr) << c.name;
    // The whole of stderr is compared, so an extra line, such as a warning from the PNG library,
    // fails the case.
    EXPECT_EQ(err, "[hdpack] cannot read " + path + "\n") << c.name;
    EXPECT_EQ(w, -1) << c.name;
    free(t);
  }
}

TEST(HdPackSheets, SheetsAbove256MiBAtFourTimesAreRefusedBeforeDecoding) {
  TempDir dir;
  PngSpec s;
  s.w = s.h = 2100;  // 8400 x 8400 texels at scale 1: 282 MB
  s.color_type = PNG_COLOR_TYPE_GRAY;
  // One bit per pixel keeps the file small, although its texels at four times pass the limit of
  // 268,435,456 bytes.
  s.depth = 1;
  s.sample = [](int x, int, int) { return (unsigned)(x & 1); };
  ASSERT_TRUE(WritePng(dir / "big.png", s));
  int w = 0, h = 0;
  uint32_t *t = nullptr;
  std::string err = CaptureStderr([&] { t = DecodeAt4x(dir.path.c_str(), "big.png", 1, &w, &h); });
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(err.find("cannot read"), std::string::npos);
  // The same file is accepted at scale 2, so the limit applies to the enlarged size and not to the
  // file's own.
  t = DecodeAt4x(dir.path.c_str(), "big.png", 2, &w, &h);  // 4200 x 4200: 70 MB
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(w, 4200);
  // Each pixel is two texels wide here: texels 0 and 1 come from black pixel 0, texels 2 and 3
  // from white pixel 1.
  EXPECT_EQ(t[1], 0xFF000000u);
  EXPECT_EQ(t[2], 0xFFFFFFFFu);
  free(t);
}

TEST(HdPackSheets, NamesThatLeaveThePackOrDoNotFitAreNotOpened) {
  TempDir outer;
  ASSERT_EQ(system(("mkdir -p '" + outer.path + "/pack/sub'").c_str()), 0);
  std::vector<uint32_t> px(64, 0xFF112233u);
  // A readable sheet just outside the pack, which the two names with dots and the absolute path
  // lead to. A null result then means that the name was refused, not that the file was absent.
  ASSERT_TRUE(WriteArgbPng(outer / "s.png", 8, 8, px));
  ASSERT_TRUE(WriteArgbPng(outer / "pack/sub/s.png", 8, 8, px));
  const std::string pack = outer / "pack";
  int w = 0, h = 0;
  for (const std::string &name : std::vector<std::string>{"../s.png", "sub/../../s.png", outer.path + "/s.png", ".."}) {
    uint32_t *t = nullptr;
    std::string err = CaptureStderr([&] { t = DecodeAt4x(pack.c_str(), name.c_str(), 4, &w, &h); });
    EXPECT_EQ(t, nullptr) << name;
    EXPECT_NE(err.find("[hdpack] cannot read"), std::string::npos) << name;
  }
  uint32_t *t = DecodeAt4x(pack.c_str(), "sub/s.png", 4, &w, &h);
  EXPECT_NE(t, nullptr) << "a name inside the pack's own folders";
  free(t);
  // A path longer than 1023 characters is refused, not cut to a shorter one.
  std::string deep = pack;
  while (deep.size() < 1010) deep += "/d";
  // The folder path ends at 1010 or 1011 characters, so after the slash the name takes the 12 or
  // 11 that bring the total to 1023.
  const std::string name = std::string(1023 - deep.size() - 1, 'n');
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  ASSERT_TRUE(WriteArgbPng(deep + "/" + name, 8, 8, px));
  t = DecodeAt4x(deep.c_str(), name.c_str(), 4, &w, &h);
  EXPECT_NE(t, nullptr) << "a path of 1023 characters fits";
  free(t);
  // At 1024 characters the path is one too long. Cut to 1023 it would name the sheet just written,
  // so a decoder that truncates would return texels instead of null.
  t = DecodeAt4x(deep.c_str(), (name + "x").c_str(), 4, &w, &h);
  EXPECT_EQ(t, nullptr);
}

}  // namespace
