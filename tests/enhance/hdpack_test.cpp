// HD pack definitions: the lines of hdpack.txt and their messages, the tile
// and palette hashes, the map's rules and the lookup's per-frame cache.
#include <gtest/gtest.h>

#include <cinttypes>

#include "enhance/hdfx.h"
#include "enhance/hdpack.h"
#include "enhance_test_util.h"

namespace {

// This is 64-bit FNV-1a, xor first and then multiply. It is computed apart from the pack code, so
// the expected hashes don't come from the functions under test. An empty list returns the starting
// value 0xcbf29ce484222325, which the tests below expect when a hash has nothing to fold in.
uint64_t Fnv(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Always 16 digits, padded with zeros, so 17 bytes with the terminator fit the buffer of 20. There
// is no 0x prefix; the TilePrefixedHashes case covers that spelling.
std::string Hex(uint64_t v) {
  char b[20];
  snprintf(b, sizeof(b), "%016" PRIx64, v);
  return b;
}

// The pack's tiles and the fx settings are global state that outlives a test, so both are put back
// before and after each one. Without that, tile counts and clamped settings would leak into the
// next test.
struct Pack : ::testing::Test {
  TempDir dir;
  Ppu *ppu = nullptr;
  void SetUp() override {
    HdPack_Reset();
    HdFx_Defaults(HdFx_Params());
    ppu = ppu_init();
  }
  void TearDown() override {
    ppu_free(ppu);
    HdPack_Reset();
    HdFx_Defaults(HdFx_Params());
  }
  // A sheet of w x h pixels whose cell (c, r) at scale 4 is one colour.
  void Sheet(const std::string &name, int w, int h, uint32_t (*colour)(int c, int r)) {
    std::vector<uint32_t> px((size_t)w * h);
    // A tile is 8 pixels wide, so at scale 4 a cell covers 32 texels. In a 63-wide sheet, column 1
    // still gets its colour but holds only 31 texels.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px[(size_t)y * w + x] = colour(x / 32, y / 32);
    ASSERT_TRUE(WriteArgbPng(dir / name, w, h, px));
  }
  // Writes the pack and loads it; returns its messages without the
  // closing count line, with the hdpack.txt path shown as "@".
  std::string Load(const std::string &text, const std::string &sub = "", int *added = nullptr) {
    const std::string d = sub.empty() ? dir.path : dir / sub;
    WriteText(d + "/hdpack.txt", text);
    int n = 0;
    std::string err = CaptureStderr([&] { n = HdPack_AddDir(d.c_str()); });
    if (added) *added = n;
    // The closing line is rebuilt from the count that HdPack_AddDir returned and is cut off only
    // on an exact match. If the printed count differs, the line stays in the result and the
    // caller's comparison of messages fails.
    const std::string tail = "[hdpack] " + d + ": " + std::to_string(n) + " tiles\n";
    EXPECT_GE(err.size(), tail.size());
    if (err.size() >= tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0)
      err.resize(err.size() - tail.size());
    // 11 is the length of "/hdpack.txt". Paths of images keep the folder's name here; PackLines
    // shortens those to "#" itself.
    for (size_t at; (at = err.find(d + "/hdpack.txt")) != std::string::npos;) err.replace(at, d.size() + 11, "@");
    return err;
  }
  // Goes straight to the lookup function, with the null user pointer that the install test also
  // uses. Query fields not set here are zero. The frame serial matters: two queries with the same
  // one share cached answers.
  int Query(uint16_t addr, int bpp, int pal, uint32_t frame, HdTileHit *hit) {
    HdTileQuery q = {};
    q.tileAddr = addr;
    q.bpp = (uint8_t)bpp;
    q.paletteBase = (uint8_t)pal;
    q.frameSerial = frame;
    return HdPack_Lookup(nullptr, ppu, &q, hit);
  }
};

// The column goes into red and the row into blue, in steps of 40, so a texel tells which cell it
// came from: cell (1, 1) is 0xFF280028. Lookup::CellOf undoes this.
uint32_t Plain(int c, int r) { return 0xFF000000u | (uint32_t)(c * 40) << 16 | (uint32_t)(r * 40); }

// One line after "image s.png" (s.png: 64x64 at scale 4, so 2x2 cells;
// t.png: 63 wide) and what loading it prints and adds.
struct LineCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  const char *name;
  std::string text;
  // In the messages "@" stands for the path of hdpack.txt, and "#" for the pack's folder in any
  // other path. The number after "@:" counts lines from 1, so the first line after the two of
  // `head` is 3.
  std::string messages;
  int tiles;
};

std::vector<LineCase> LineCases() {
  const std::string head = "scale 4\nimage s.png\n";
  // One physical line of 16 + 600 + 14 = 630 characters with a tile definition at either end.
  // Neither may count: the single tile that its case expects comes from the "tile 4 3" line after
  // it.
  std::string long_line = "tile 4 1 * 0 0 #" + std::string(600, 'x') + "tile 4 2 * 0 0\n";
  // A tile line padded to exactly n characters, before its line end.
  auto padded = [](size_t n, const char *end) {
    // The definition itself is 14 characters long, so n must be at least 14 or the subtraction
    // wraps. For n = 511 it adds 497 spaces; the line end comes on top and doesn't count towards
    // the limit.
    std::string l = "tile 4 5 * 1 0";
    return l + std::string(n - l.size(), ' ') + end;
  };
  // Cells are judged by their far edge. At scale 4, column 1 ends at texel 64, which fits s.png
  // but not the 63 of t.png. A refused scale leaves 8-texel cells in force: cell (7, 7) ends at 64
  // and still loads. At scale 2, column 3 ends at 64 and column 4 at 80.
  return {
      {"TileAnyPalette", head + "tile 4 0123456789abcdef * 1 1\n", "", 1},
      {"TilePrefixedHashes", head + "tile 4 0x0123456789ABCDEF 0x00000000000000ff 0 1\n", "", 1},
      {"CellPastTheRight", head + "tile 4 1 * 2 0\n", "[hdpack] @:3: cell outside the image\n", 0},
      {"CellOneTexelOutside", "scale 4\nimage t.png\ntile 4 1 * 1 0\ntile 4 1 * 0 1\n",
       "[hdpack] @:3: cell outside the image\n", 1},
      {"NegativeColumn", head + "tile 4 1 * -1 0\n", "[hdpack] @:3: cell outside the image\n", 0},
      {"NegativeRow", head + "tile 4 1 * 0 -1\n", "[hdpack] @:3: cell outside the image\n", 0},
      {"ColumnOf2To26", head + "tile 4 1 * 67108864 0\n", "[hdpack] @:3: cell outside the image\n", 0},
      // Read as the largest number: no overflow on the way to the message.
      {"RowPastEveryNumber", head + "tile 4 1 * 1 144444444444444444444444\n", "[hdpack] @:3: cell outside the image\n",
       0},
      {"TileHashWithoutDigits", head + "tile 4 zz * 0 0\n", "[hdpack] @:3: not understood\n", 0},
      {"PaletteHashWithoutDigits", head + "tile 4 1 - 0 0\n", "[hdpack] @:3: not understood\n", 0},
      {"TileMissingFields", head + "tile 4 1 *\n", "[hdpack] @:3: not understood\n", 0},
      {"Scale3", "scale 3\nimage s.png\ntile 4 1 * 7 7\n", "[hdpack] @:1: scale must be 1, 2 or 4\n", 1},
      {"Scale0", "scale 0\nimage s.png\ntile 4 1 * 7 7\n", "[hdpack] @:1: scale must be 1, 2 or 4\n", 1},
      {"ScaleMinus1", "scale -1\nimage s.png\ntile 4 1 * 7 7\n", "[hdpack] @:1: scale must be 1, 2 or 4\n", 1},
      {"Scale2", "scale 2\nimage s.png\ntile 4 1 * 3 3\ntile 4 2 * 4 0\n", "[hdpack] @:4: cell outside the image\n", 1},
      {"FxNan", "fx bloom nan\n", "[hdpack] @:1: unknown fx setting\n", 0},
      {"FxInf", "fx vignette inf\n", "[hdpack] @:1: unknown fx setting\n", 0},
      {"FxUnknownName", "fx glitter 1\n", "[hdpack] @:1: unknown fx setting\n", 0},
      {"FxNoValue", "fx bloom\n", "[hdpack] @:1: unknown fx setting\n", 0},
      {"FxWithoutSpace", "fxbloom 1\n", "[hdpack] @:1: not understood\n", 0},
      {"UnknownWord", "frob 1\n", "[hdpack] @:1: not understood\n", 0},
      {"CommentsAndBlanks", "  # a note\n\n\t\r\n" + head + "\t tile 4 1 * 0 0\n", "", 1},
      {"LineOver511Characters", head + long_line + "tile 4 3 * 0 0\n", "[hdpack] @:3: line too long\n", 1},
      {"Line511Characters", head + padded(511, "\n") + "tile 4 3 * 0 0\n", "", 2},
      {"Line511CharactersWithCrlf", head + padded(511, "\r\n") + "tile 4 3 * 0 0\r\n", "", 2},
      {"Line511CharactersAtTheEndOfTheFile", head + padded(511, ""), "", 1},
      {"Line512CharactersWithCrlf", head + padded(512, "\r\n") + "tile 4 3 * 0 0\n", "[hdpack] @:3: line too long\n",
       1},
      {"ImageOutsideThePack", "image ../s.png\ntile 4 1 * 0 0\nemissive s.png\n", "[hdpack] cannot read #/../s.png\n", 0},
      {"AbsoluteImage", "image /etc/passwd\ntile 4 1 * 0 0\n", "[hdpack] cannot read #//etc/passwd\n", 0},
      {"MissingImageSilencesItsTiles", "image none.png\ntile 4 1 * 0 0\nimage s.png\ntile 4 2 * 0 0\n",
       "[hdpack] cannot read #/none.png\n", 1},
      {"EmissiveBeforeAnyImage", "emissive s.png\n", "", 0},
      {"EmissiveOfAnotherSize", head + "emissive t.png\n", "[hdpack] @:3: emissive map size differs from its image\n", 0},
  };
}

// Each case runs on its own Pack fixture, with reset tables, so the expected tile count is that of
// the one pack it loads.
struct PackLines : Pack, ::testing::WithParamInterface<LineCase> {};

TEST_P(PackLines, PrintsItsMessageAndAddsItsTiles) {
  // Both sheets are written for every case, so that a line may name either; a case about a missing
  // image has to use another name.
  Sheet("s.png", 64, 64, Plain);
  Sheet("t.png", 63, 64, Plain);
  // -2 is neither a tile count nor the -1 of a missing file, so a result that Load failed to store
  // would show.
  int added = -2;
  std::string err = Load(GetParam().text, "", &added);
  for (size_t at; (at = err.find(dir.path)) != std::string::npos;) err.replace(at, dir.path.size(), "#");
  EXPECT_EQ(err, GetParam().messages);
  EXPECT_EQ(added, GetParam().tiles);
  EXPECT_EQ(HdPack_TileCount(), GetParam().tiles);
}

INSTANTIATE_TEST_SUITE_P(HdPack, PackLines, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

TEST_F(Pack, MissingFileReturnsMinusOneSilently) {
  // Calls HdPack_AddDir directly because Load expects a closing count line, and a folder without
  // hdpack.txt prints nothing at all. The -1 keeps this case apart from a pack that adds 0 tiles.
  std::string err = CaptureStderr([&] { EXPECT_EQ(HdPack_AddDir((dir / "none").c_str()), -1); });
  EXPECT_EQ(err, "");
}

TEST_F(Pack, FxLinesStoreClampedSettings) {
  // Two values lie outside their range and are pulled to its ends: bloom 5 becomes 2 and contrast
  // 0.1 becomes 0.5. The other two are in range and are stored as written, including a saturation
  // of exactly 0.
  EXPECT_EQ(Load("fx bloom 5\nfx contrast 0.1\nfx saturation 0\nfx focus_center 0.25\n"), "");
  const HdFxParams *p = HdFx_Params();
  EXPECT_EQ(p->bloom, 2.0f);
  EXPECT_EQ(p->contrast, 0.5f);
  EXPECT_EQ(p->saturation, 0.0f);
  EXPECT_EQ(p->focus_center, 0.25f);
  EXPECT_TRUE(HdFx_Active());
  // A second load doesn't reset the settings, so the values of the first one must survive its two
  // refused lines. The pointer p stays valid and shows the current settings. The messages are
  // checked by the FxNan and FxInf cases.
  Load("fx bloom nan\nfx saturation inf\n");
  EXPECT_EQ(p->bloom, 2.0f) << "a refused value changes nothing";
  EXPECT_EQ(p->saturation, 0.0f);
}

TEST_F(Pack, TileHashFoldsTheTilesWordsLowByteFirst) {
  // Each word's low byte is 0x10 + i and its high byte is i, for example 0x0313 for i = 3. Since
  // the two differ, hashing the high byte first would give another result.
  for (int i = 0; i < 32; i++) ppu->vram[0x7FF0 + i - (i >= 16 ? 0x8000 : 0)] = (uint16_t)(0x0100 * i + 0x10 + i);
  std::vector<uint8_t> b2, b4;
  // A tile has 8 rows of one word per plane pair, hence 8 words at 2 bpp and 16 at 4 bpp. At 0 bpp
  // there is no word to fold in and the hash keeps its starting value.
  for (int i = 0; i < 8; i++) b2.insert(b2.end(), {(uint8_t)(0x10 + i), (uint8_t)i});
  for (int i = 0; i < 16; i++) b4.insert(b4.end(), {(uint8_t)(0x10 + i), (uint8_t)i});
  EXPECT_EQ(HdPack_TileHash(ppu->vram, 0x7FF0, 2), Fnv(b2));
  EXPECT_EQ(HdPack_TileHash(ppu->vram, 0x7FF0, 4), Fnv(b4)) << "addresses wrap at 0x8000";
  EXPECT_EQ(HdPack_TileHash(ppu->vram, 0x7FF0, 0), 0xcbf29ce484222325ull);
}

TEST_F(Pack, PaletteHashCountsOnlyTheColoursTheTileUses) {
  // 2 bpp: row 0 = 0x8001 gives index 2 at column 0 and index 1 at column 7.
  ppu->vram[0x100] = 0x8001;
  // Gives neighbouring colours different values, such as 0x111A for colour 9 and 0x222C for colour
  // 10, so reading the wrong palette entry changes the hash.
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(0x1111 * (i & 7) + i);
  // The expected input has four bytes for each index used: the index, a 0, then the colour's low
  // and high byte. Indices go in ascending order, not in the order of the pixels: 1 comes before 2
  // although 2 is further left. With palette base 8 they read colours 9 and 10.
  const uint64_t want = Fnv({1, 0, (uint8_t)ppu->cgram[9], (uint8_t)(ppu->cgram[9] >> 8), 2, 0,
                             (uint8_t)ppu->cgram[10], (uint8_t)(ppu->cgram[10] >> 8)});
  EXPECT_EQ(HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 8), want);
  // These two changes must leave the hash alone, or a pack's palette hash would stop matching
  // whenever the game changed a colour that the tile doesn't show.
  ppu->cgram[8] = 0x7FFF;   // index 0: transparent
  ppu->cgram[11] = 0x1234;  // index 3: not in the tile
  EXPECT_EQ(HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 8), want);
  // The opposite check: flipping one bit of a colour that the tile does use must change the hash.
  ppu->cgram[10] ^= 1;
  EXPECT_NE(HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 8), want);
  // 4 bpp: the second plane pair sits 8 words on; 0x0080 there is index 4
  // at column 0. Palette base 250 wraps.
  ppu->vram[0x208] = 0x0080;
  EXPECT_EQ(HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x200, 4, 250),
            Fnv({4, 0, (uint8_t)ppu->cgram[254], (uint8_t)(ppu->cgram[254] >> 8)}));
  EXPECT_EQ(HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x300, 4, 0), 0xcbf29ce484222325ull) << "only index 0";
}

// A 2 bpp tile at 0x400 using index 1, and its hashes in palettes 0 and 1.
struct Lookup : Pack {
  uint64_t t = 0, p0 = 0, p1 = 0;
  void SetUp() override {
    // The base set-up has to run first: it creates the ppu written to below and clears the tables.
    Pack::SetUp();
    // Sets only the low plane in row 0, so all eight pixels of that row have index 1. Palette base
    // 0 then shows colour 1 and base 4 shows colour 5; those two differ, which makes p0 and p1
    // differ.
    ppu->vram[0x400] = 0x00FF;
    ppu->cgram[1] = 0x001F;
    ppu->cgram[5] = 0x03E0;
    t = HdPack_TileHash(ppu->vram, 0x400, 2);
    p0 = HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x400, 2, 0);
    p1 = HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x400, 2, 4);
    Sheet("s.png", 64, 64, Plain);
  }
  // The cell (column, row) a hit points at, from its texel pointer's colour.
  static int CellOf(const HdTileHit &h) { return (int)((h.cell[0] >> 16 & 0xFF) / 40) + 10 * (int)((h.cell[0] & 0xFF) / 40); }
};

TEST_F(Lookup, SpecificPaletteBeatsAnyPaletteOnlyInThatPalette) {
  // The any-palette line stands first on purpose: the specific one must win by being specific, not
  // by its place in the file.
  Load("scale 4\nimage s.png\ntile 2 " + Hex(t) + " * 0 0\ntile 2 " + Hex(t) + " " + Hex(p1) + " 1 1\n");
  HdTileHit h = {};
  ASSERT_EQ(Query(0x400, 2, 4, 1, &h), 1);
  EXPECT_EQ(CellOf(h), 11);
  // In palette base 0 the specific line's hash doesn't match, so the lookup falls back to the
  // any-palette cell. Its stride is the width of the whole sheet in texels, not that of the cell.
  ASSERT_EQ(Query(0x400, 2, 0, 1, &h), 1);
  EXPECT_EQ(CellOf(h), 0);
  EXPECT_EQ(h.stride, 64);
  EXPECT_EQ(h.emissive, nullptr);
  ASSERT_NE(h.preview, nullptr);
  EXPECT_EQ(h.preview[0], Plain(0, 0));
  EXPECT_EQ(Query(0x408, 2, 0, 1, &h), 0) << "another tile";
}

TEST_F(Lookup, FirstDefinitionWinsWithinAndAcrossPacks) {
  // The second pack needs a folder and a sheet of its own, because image names are resolved inside
  // the pack's folder.
  ASSERT_EQ(system(("mkdir '" + dir.path + "/b'").c_str()), 0);
  ASSERT_EQ(system(("cp '" + dir.path + "/s.png' '" + dir.path + "/b/'").c_str()), 0);
  int a = 0, b = 0;
  Load("scale 4\nimage s.png\ntile 2 " + Hex(t) + " " + Hex(p0) + " 1 0\ntile 2 " + Hex(t) + " " + Hex(p0) + " 0 1\n",
       "", &a);
  Load("scale 4\nimage s.png\ntile 2 " + Hex(t) + " " + Hex(p0) + " 1 1\ntile 2 " + Hex(t) + " * 0 0\n", "b", &b);
  // The repeated tile and palette pair isn't counted, neither within the first pack nor when the
  // second brings it again. The total is therefore 2 from four tile lines.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1) << "only the any-palette line is new";
  EXPECT_EQ(HdPack_TileCount(), 2);
  HdTileHit h = {};
  ASSERT_EQ(Query(0x400, 2, 0, 1, &h), 1);
  EXPECT_EQ(CellOf(h), 1);
  // Palette base 4 has hash p1, for which no pack has a specific line, so the any-palette line
  // added later answers.
  ASSERT_EQ(Query(0x400, 2, 4, 1, &h), 1);
  EXPECT_EQ(CellOf(h), 0) << "the second pack's any-palette cell";
}

TEST_F(Lookup, EmissiveMapIsAddressedLikeTheSheet) {
  Sheet("e.png", 64, 64, [](int c, int r) { return 0xFF000000u | (uint32_t)(c + 2 * r + 1); });
  Load("scale 4\nimage s.png\nemissive e.png\ntile 2 " + Hex(t) + " * 1 1\n");
  HdTileHit h = {};
  ASSERT_EQ(Query(0x400, 2, 0, 1, &h), 1);
  ASSERT_NE(h.emissive, nullptr);
  // Cell (1, 1) is painted 1 + 2 x 1 + 1 = 4. The second check reads the cell's last texel, row 31
  // and column 31, stepping by the sheet's width of 64; a pointer to another cell or a different
  // stride would leave the cell.
  EXPECT_EQ(h.emissive[0], 0xFF000004u);
  EXPECT_EQ(h.emissive[31 * 64 + 31], 0xFF000004u);
}

TEST_F(Lookup, ATileIsHashedOncePerFrameAndAgainInTheNext) {
  Load("scale 4\nimage s.png\ntile 2 " + Hex(t) + " * 0 0\n");
  HdTileHit h = {};
  // The counter is compared as a difference, so hashing done earlier doesn't matter.
  const uint64_t before = HdPack_Stats().hashed;
  EXPECT_EQ(Query(0x400, 2, 0, 7, &h), 1);
  EXPECT_EQ(Query(0x400, 2, 0, 7, &h), 1);
  EXPECT_EQ(Query(0x408, 2, 0, 7, &h), 0);
  EXPECT_EQ(Query(0x408, 2, 0, 7, &h), 0);
  // Four queries cost two hashes: one for the tile that hits and one for the tile that misses. A
  // miss is remembered for the frame just like a hit.
  EXPECT_EQ(HdPack_Stats().hashed - before, 2u);
  // The next frame sees VRAM anew: the tile changed, so it now misses.
  ppu->vram[0x400] = 0x00FE;
  // Within frame 7 the cached answer stands although VRAM has changed. Only the new serial 8 makes
  // the lookup hash the tile again, which brings the count to 3.
  EXPECT_EQ(Query(0x400, 2, 0, 7, &h), 1) << "still this frame's answer";
  EXPECT_EQ(Query(0x400, 2, 0, 8, &h), 0);
  EXPECT_EQ(HdPack_Stats().hashed - before, 3u);
}

TEST_F(Lookup, InstallSetsTheHookOnlyWhenThereIsSomethingToDo) {
  HdPack_Install(nullptr);
  // Puts the hook in by hand, so that the next install has to remove it and not merely leave it
  // unset.
  PpuSetHdLookup(ppu, HdPack_Lookup, nullptr);
  HdPack_Install(ppu);
  EXPECT_EQ(ppu->hdLookup, nullptr) << "no tiles, no dump folder";
  HdPack_SetDumpDir(dir.path.c_str());
  HdPack_Install(ppu);
  EXPECT_EQ(ppu->hdLookup, &HdPack_Lookup) << "a dump folder";
  // Takes the dump folder away again, so that the loaded tile is the only reason left for
  // installing the hook.
  HdPack_SetDumpDir(nullptr);
  Load("scale 4\nimage s.png\ntile 2 " + Hex(t) + " * 0 0\n");
  HdPack_Install(ppu);
  EXPECT_EQ(ppu->hdLookup, &HdPack_Lookup) << "tiles";
}

}  // namespace
