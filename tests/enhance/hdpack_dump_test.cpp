// Dump mode: the recorder fed through the lookup, the sheets read back with
// libpng, the template, and the folders it must not or cannot write.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "enhance/hdpack.h"
#include "enhance_test_util.h"

namespace {

// Feeds the dump recorder tile queries through HdPack_Lookup, flushes it and checks the files and
// the messages on standard error. The usual order is HdPack_SetDumpDir, then VRAM and CGRAM
// contents, then Ask, then Flush, since a lookup is what records a tile. The pack state is shared
// by the process, so it is reset around each test, while the PPU and the folder are new each time.
// Redrawn builds on this to play a second run over a dump that was edited in between.
struct Dump : ::testing::Test {
  TempDir dir;
  Ppu *ppu = nullptr;
  void SetUp() override {
    HdPack_Reset();
    ppu = ppu_init();
  }
  void TearDown() override {
    HdPack_Reset();
    ppu_free(ppu);
  }
  // Recording is a side effect of the lookup, which must still report a miss. So this suits only
  // tiles that no loaded pack replaces.
  void Ask(uint16_t addr, int bpp, int pal, uint32_t frame) {
    HdTileQuery q = {};
    q.tileAddr = addr;
    q.bpp = (uint8_t)bpp;
    q.paletteBase = (uint8_t)pal;
    q.frameSerial = frame;
    HdTileHit h = {};
    EXPECT_EQ(HdPack_Lookup(nullptr, ppu, &q, &h), 0);
  }
  std::string Flush() {
    return CaptureStderr([] { HdPack_Flush(); });
  }
  std::vector<std::string> Lines(const std::string &path) { return SplitLines(ReadText(path)); }
};

const std::vector<std::string> kHeader = {
    "# Zorvane HD pack template, dumped from your own game.",
    "# Redraw the sheets (keep each 8x8 cell's place), resize them by",
    "# 2 or 4 for more detail and set `scale` to match. Delete the",
    "# lines of tiles you do not change. Palette hash '*' = any palette.",
    "scale 1",
};

// Widens a 15-bit CGRAM colour, red in the low bits, to opaque 0xAARRGGBB. The v / 4 term makes 31
// reach 248 + 7 = 255; 0x7C00, pure blue, becomes 0xFF0000FF.
uint32_t Wide(uint16_t c) {
  auto w = [](uint32_t v) { return v * 8 + v / 4; };
  return 0xFF000000u | w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}

TEST_F(Dump, WritesASheetLibpngReadsAndATemplateThePackReaderLoads) {
  HdPack_SetDumpDir(dir.path.c_str());
  // Tile A (2 bpp at 0x100): row 0 is index 1, 2, 3, 0, ...; the rest 0.
  ppu->vram[0x100] = 0x60A0;  // low byte 1010 0000, high byte 0110 0000
  // Tile B (4 bpp at 0x200): every pixel index 9 (planes 0 and 3).
  for (int r = 0; r < 8; r++) {
    // The first eight words hold planes 0 and 1, the next eight planes 2 and 3. Plane 0 and plane
    // 3 all set give 1 + 8 = 9.
    ppu->vram[0x200 + r] = 0x00FF;
    ppu->vram[0x208 + r] = 0xFF00;
  }
  // Tile A is asked for with palette base 16, so its indices 1 to 3 read entries 17 to 19; tile
  // B's index 9 reads entry 32 + 9.
  ppu->cgram[17] = 0x7C00;
  ppu->cgram[18] = 0x03E0;
  ppu->cgram[19] = 0x001F;
  ppu->cgram[32 + 9] = 0x1234;
  Ask(0x100, 2, 16, 1);
  Ask(0x200, 4, 32, 1);
  const uint64_t ta = HdPack_TileHash(ppu->vram, 0x100, 2), tb = HdPack_TileHash(ppu->vram, 0x200, 4);
  const uint64_t pa = HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 16);
  const uint64_t pb = HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x200, 4, 32);
  EXPECT_EQ(Flush(), "[hdpack] dumped 2 tiles to " + dir.path + "\n");

  // The size fits pixel data stored without compression: 256 rows of 1 + 1024 bytes are 262400,
  // five stored blocks and the zlib ends add 31, and the PNG signature and chunks add 57.
  EXPECT_EQ(ReadText(dir / "tiles_000.png").size(), 262488u);
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadPngArgb(dir / "tiles_000.png", &w, &h, &px));
  // A sheet is 32 x 32 cells of 8 x 8 pixels, room for 1024 tiles.
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 256);
  EXPECT_EQ(px[0], Wide(0x7C00));
  EXPECT_EQ(px[1], Wide(0x03E0));
  EXPECT_EQ(px[2], Wide(0x001F));
  EXPECT_EQ(px[3], 0u) << "index 0 is transparent black";
  EXPECT_EQ(px[256], 0u);
  EXPECT_EQ(px[8], Wide(0x1234)) << "cell 1 starts at column 8";
  // The last pixel of cell 1, row 7 and column 15, shows that the whole cell was drawn.
  EXPECT_EQ(px[7 * 256 + 15], Wide(0x1234));
  EXPECT_EQ(px[16], 0u);
  EXPECT_EQ(px[255 * 256 + 255], 0u);

  char a[80], b[80];
  // The fields are depth, tile hash, palette hash, then the cell's column and row. They count
  // cells, not pixels, so tile B at pixel column 8 is "1 0".
  snprintf(a, sizeof(a), "tile 2 %016llx %016llx 0 0", (unsigned long long)ta, (unsigned long long)pa);
  snprintf(b, sizeof(b), "tile 4 %016llx %016llx 1 0", (unsigned long long)tb, (unsigned long long)pb);
  std::vector<std::string> want = kHeader;
  want.insert(want.end(), {"image tiles_000.png", a, b});
  EXPECT_EQ(Lines(dir / "hdpack.txt"), want);
  for (const char *left : {"hdpack.txt.tmp", "tiles_000.png.tmp"}) EXPECT_FALSE(FileExists(dir / left));

  // The dump reloads as a pack: both tiles hit, A's preview is its colours.
  HdPack_SetDumpDir(nullptr);
  std::string err = CaptureStderr([&] { EXPECT_EQ(HdPack_AddDir(dir.path.c_str()), 2); });
  HdTileQuery q = {};
  q.tileAddr = 0x100;
  q.bpp = 2;
  q.paletteBase = 16;
  q.frameSerial = 9;
  HdTileHit hit = {};
  ASSERT_EQ(HdPack_Lookup(nullptr, ppu, &q, &hit), 1);
  EXPECT_EQ(hit.preview[0], Wide(0x7C00));
  EXPECT_EQ(hit.preview[3], 0u);
  EXPECT_EQ(hit.stride, 1024);
  q.paletteBase = 20;  // another palette: the dump names the palette it saw
  EXPECT_EQ(HdPack_Lookup(nullptr, ppu, &q, &hit), 0);
}

TEST_F(Dump, TheMostUsedOfUpToEightPalettesIsDrawnAndListed) {
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x100] = 0x0080;  // index 1 at column 0
  ppu->vram[0x200] = 0x0080;
  ppu->vram[0x201] = 0x0001;  // another tile, seen in one palette only
  // Colour 1 differs in each of the nine palettes, so their hashes differ too and the limit of
  // eight is passed. Palette 2 gets 0x0801.
  for (int p = 0; p < 9; p++) ppu->cgram[p * 4 + 1] = (uint16_t)(0x0400 * p + 1);
  uint32_t frame = 1;
  for (int p = 0; p < 9; p++) Ask(0x100, 2, p * 4, frame++);
  // Palette 2 now has four sightings against one for each other palette. The frame numbers stay
  // below 60, so no lookup flushes early.
  for (int i = 0; i < 3; i++) Ask(0x100, 2, 8, frame++);  // palette 2 most often
  Ask(0x200, 2, 0, frame++);
  Flush();
  std::vector<std::string> lines = Lines(dir / "hdpack.txt");
  // After the header come the image line and two tile lines, so the first tile is lines[6] and the
  // second lines[7].
  ASSERT_EQ(lines.size(), kHeader.size() + 3);
  const uint64_t p2 = HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 8);
  char want[120];
  snprintf(want, sizeof(want), "tile 2 %016llx %016llx 0 0   # seen with 8+ palettes",
           (unsigned long long)HdPack_TileHash(ppu->vram, 0x100, 2), (unsigned long long)p2);
  EXPECT_EQ(lines[6], want);
  EXPECT_EQ(lines[7].find('#'), std::string::npos) << lines[7];
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadPngArgb(dir / "tiles_000.png", &w, &h, &px));
  // Palette base 8 and index 1 read CGRAM entry 9, so the sheet too was drawn with palette 2, not
  // with the first one seen.
  EXPECT_EQ(px[0], Wide(0x0801));
}

TEST_F(Dump, TwoPalettesCommentAndTheSecondWinsWhenSeenMoreOften) {
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x100] = 0x0080;
  ppu->cgram[1] = 0x0011;
  ppu->cgram[5] = 0x0022;
  Ask(0x100, 2, 0, 1);
  Ask(0x100, 2, 4, 1);
  // The second palette now leads by two sightings to one, so being seen first must not decide.
  Ask(0x100, 2, 4, 2);
  Flush();
  std::vector<std::string> lines = Lines(dir / "hdpack.txt");
  ASSERT_EQ(lines.size(), kHeader.size() + 2);
  char want[120];
  snprintf(want, sizeof(want), "tile 2 %016llx %016llx 0 0   # seen with 2 palettes",
           (unsigned long long)HdPack_TileHash(ppu->vram, 0x100, 2),
           (unsigned long long)HdPack_PaletteHash(ppu->vram, ppu->cgram, 0x100, 2, 4));
  EXPECT_EQ(lines.back(), want);
}

TEST_F(Dump, The1025thTileOpensASecondSheet) {
  HdPack_SetDumpDir(dir.path.c_str());
  for (int i = 0; i < 1025; i++) {
    // A 2 bpp tile takes 8 words, so the tiles do not overlap, and i in the first word makes each
    // one different. Bit 15 sets plane 1 of the first pixel; the last tile, 0x8400, has index 2
    // there.
    ppu->vram[i * 8] = (uint16_t)(0x8000 | i);
    Ask((uint16_t)(i * 8), 2, 0, 1);
  }
  HdPackStats s = HdPack_Stats();
  EXPECT_EQ(s.dumped_tiles, 1025);
  EXPECT_EQ(s.dump_sheets, 2);
  Flush();
  std::vector<std::string> lines = Lines(dir / "hdpack.txt");
  // The first sheet adds its image line and 1024 tiles, the second its image line and one tile.
  ASSERT_EQ(lines.size(), kHeader.size() + 1 + 1024 + 2);
  EXPECT_EQ(lines[5], "image tiles_000.png");
  // The 1024th tile fills the last cell, since 31 * 32 + 31 = 1023.
  EXPECT_EQ(lines[6 + 1023].substr(lines[6 + 1023].size() - 6), " 31 31");
  EXPECT_EQ(lines[6 + 1024], "image tiles_001.png");
  EXPECT_EQ(lines.back().substr(lines.back().size() - 4), " 0 0");
  EXPECT_EQ(ReadText(dir / "tiles_001.png").size(), 262488u);
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadPngArgb(dir / "tiles_001.png", &w, &h, &px));
  EXPECT_EQ(px[0], 0xFF000000u) << "index 2, black in CGRAM, is opaque";
}

TEST_F(Dump, TheLookupFlushesWhenMoreThan60FramesHavePassed) {
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x100] = 0x0080;
  // Frame 60 is exactly 60 after the start and does not flush yet; frame 61 below does, within the
  // lookup itself.
  std::string err = CaptureStderr([&] { Ask(0x100, 2, 0, 60); });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(HdPack_Stats().dump_dirty);
  err = CaptureStderr([&] { Ask(0x100, 2, 0, 61); });
  EXPECT_EQ(err, "[hdpack] dumped 1 tiles to " + dir.path + "\n");
  EXPECT_FALSE(HdPack_Stats().dump_dirty);
  // Far more than 60 frames have passed again, but the tile is already known, so the dump is not
  // dirty.
  err = CaptureStderr([&] { Ask(0x100, 2, 0, 200); });
  EXPECT_EQ(err, "") << "nothing new, nothing written";
}

TEST_F(Dump, AnUnwritableFolderSaysCannotWriteAtEachFlushAndStaysPending) {
  WriteText(dir / "file", "x");
  // No folder can be created below a regular file, even by root, so this fails on any machine.
  const std::string bad = dir / "file/dump";  // under a regular file
  HdPack_SetDumpDir(bad.c_str());
  ppu->vram[0x100] = 0x0080;
  Ask(0x100, 2, 0, 1);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(Flush(), "[hdpack] cannot write " + bad + "/hdpack.txt\n");
    // The dump stays dirty after a failure, which is why the second round tries again and prints
    // the same line.
    EXPECT_TRUE(HdPack_Stats().dump_dirty);
  }
}

TEST_F(Dump, AReadOnlyMountSaysCannotWriteAndStaysPending) {
  const std::string ro = dir / "ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  // A read-only mount refuses writes from root too, which permission bits would not. Without the
  // right to mount, the test is skipped rather than failed.
  if (mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "no read-only mount here (needs root and mount rights)";
  HdPack_SetDumpDir(ro.c_str());
  ppu->vram[0x100] = 0x0080;
  Ask(0x100, 2, 0, 1);
  std::string first = Flush(), second = Flush();
  // Both flushes are done by now, and the checks wait until after the unmount so that none can
  // leave the mount behind.
  umount(ro.c_str());
  EXPECT_EQ(first, "[hdpack] cannot write " + ro + "/hdpack.txt\n");
  EXPECT_EQ(second, first);
  EXPECT_TRUE(HdPack_Stats().dump_dirty);
}

TEST_F(Dump, AFolderHoldingAnArtistsPackIsLeftAlone) {
  WriteText(dir / "hdpack.txt", "scale 2\nimage art.png\n");
  WriteText(dir / "tiles_000.png", "artwork");
  std::string err = CaptureStderr([&] { HdPack_SetDumpDir(dir.path.c_str()); });
  EXPECT_EQ(err, "[hdpack] " + dir.path + " holds a pack that is not a dump: not dumping there\n");
  ppu->vram[0x100] = 0x0080;
  HdPack_Install(ppu);
  // The refused folder leaves neither a pack nor a dump to serve, so no lookup is installed. Ask
  // calls the lookup directly and still must record nothing.
  EXPECT_EQ(ppu->hdLookup, nullptr);
  Ask(0x100, 2, 0, 1);
  EXPECT_EQ(Flush(), "");
  EXPECT_EQ(ReadText(dir / "hdpack.txt"), "scale 2\nimage art.png\n");
  EXPECT_EQ(ReadText(dir / "tiles_000.png"), "artwork");
}

// A dump that an artist then redraws in place: the template keeps its first
// line, the sheet is no longer what a dump writes.
struct Redrawn : Dump {
  // What the files hold after the redrawing, not what the dump wrote; ExpectLeftAlone compares
  // against these.
  std::string sheet_before, text_before;
  void MakeRedrawnDump() {
    HdPack_SetDumpDir(dir.path.c_str());
    ppu->vram[0x100] = 0x0080;
    Ask(0x100, 2, 0, 1);
    ASSERT_EQ(Flush(), "[hdpack] dumped 1 tiles to " + dir.path + "\n");
    sheet_before = ReadText(dir / "tiles_000.png");
    // Changes one byte and keeps the length, so the file's size does not give the redrawing away.
    sheet_before[sheet_before.size() / 2] ^= 0x55;  // the redrawing
    WriteText(dir / "tiles_000.png", sheet_before);
    text_before = ReadText(dir / "hdpack.txt");
    // The reset also drops the record of which sheets were written, so the folder's files now
    // count as another run's.
    HdPack_Reset();  // the next run
  }
  void ExpectLeftAlone() {
    EXPECT_EQ(ReadText(dir / "tiles_000.png"), sheet_before);
    EXPECT_EQ(ReadText(dir / "hdpack.txt"), text_before);
  }
};

TEST_F(Redrawn, AFolderLoadedAsAPackIsNotDumpedInto) {
  MakeRedrawnDump();
  const std::string same = dir.path + "/./";  // the same folder spelt otherwise
  CaptureStderr([&] { HdPack_AddDir(same.c_str()); });
  std::string err = CaptureStderr([&] { HdPack_SetDumpDir(dir.path.c_str()); });
  EXPECT_EQ(err, "[hdpack] " + dir.path + " is loaded as a pack: not dumping there\n");
  // A tile the pack does not have, so there would be something new to dump if the folder had been
  // accepted.
  ppu->vram[0x140] = 0x0040;
  Ask(0x140, 2, 0, 2);
  EXPECT_EQ(Flush(), "");
  ExpectLeftAlone();
}

TEST_F(Redrawn, APackLoadedAfterTheDumpFolderWasSetStopsTheFlush) {
  MakeRedrawnDump();
  HdPack_SetDumpDir(dir.path.c_str());
  // The folder was accepted while no pack was loaded, so the check at setting time cannot catch
  // this; the flush has to check again.
  CaptureStderr([&] { HdPack_AddDir(dir.path.c_str()); });
  ppu->vram[0x140] = 0x0040;
  Ask(0x140, 2, 0, 2);
  EXPECT_EQ(Flush(), "[hdpack] " + dir.path + " is loaded as a pack: not dumping there\n");
  EXPECT_EQ(Flush(), "") << "said once";
  ExpectLeftAlone();
}

TEST_F(Redrawn, ASheetThisRunDidNotWriteIsNeverReplaced) {
  MakeRedrawnDump();
  // Accepted, since the template is still a dump's and no pack is loaded. Only the sheet already
  // lying there stops the flush.
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x140] = 0x0040;
  Ask(0x140, 2, 0, 2);
  EXPECT_EQ(Flush(), "[hdpack] " + dir.path + " already holds tiles_000.png from another run: not dumping there\n");
  // The new tile is still pending, unlike a flush that had written it.
  EXPECT_TRUE(HdPack_Stats().dump_dirty);
  ExpectLeftAlone();
}

TEST_F(Dump, ASheetThisRunWroteIsRewrittenAtTheNextFlush) {
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x100] = 0x0080;
  Ask(0x100, 2, 0, 1);
  Flush();
  const std::string first = ReadText(dir / "tiles_000.png");
  ppu->vram[0x140] = 0x0040;
  Ask(0x140, 2, 0, 2);
  // The count covers all tiles recorded so far, not just the new one, and the sheet is written
  // again whole.
  EXPECT_EQ(Flush(), "[hdpack] dumped 2 tiles to " + dir.path + "\n");
  EXPECT_NE(ReadText(dir / "tiles_000.png"), first);
}

TEST_F(Dump, SettingTheFolderTwiceFlushesOnceAtExit) {
  // The flush at exit is made to fail so that each registered flush would
  // print its own line.
  WriteText(dir / "file", "x");
  const std::string bad = dir / "file/dump";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Text still buffered at the fork would be copied into the child and printed a second time when
  // it exits.
  fflush(stdout);
  fflush(stderr);
  // The exit handlers run in a child, so the test program itself goes on and the child's standard
  // error can be read through the pipe.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    HdPack_SetDumpDir(bad.c_str());
    HdPack_SetDumpDir(bad.c_str());
    Ask(0x100, 2, 0, 1);
    // exit, not _exit, because the registered handlers must run. It does not unwind the test, so
    // TearDown does not reset the dump first.
    exit(0);
  }
  // The read loop ends only when no write end is open, so the parent has to close its own copy.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A failed flush stays pending, so a handler registered twice would print this line twice.
  EXPECT_EQ(out, "[hdpack] cannot write " + bad + "/hdpack.txt\n");
}

TEST_F(Dump, FilesAreReplacedByRenameNeverWrittenThroughALink) {
  WriteText(dir / "elsewhere", "keep");
  // Links wait at both temporary names. Opening those names for writing without removing the links
  // would overwrite "elsewhere".
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "tiles_000.png.tmp").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "hdpack.txt.tmp").c_str()), 0);
  HdPack_SetDumpDir(dir.path.c_str());
  ppu->vram[0x100] = 0x0080;
  Ask(0x100, 2, 0, 1);
  Flush();
  EXPECT_EQ(ReadText(dir / "elsewhere"), "keep");
  struct stat st;
  // lstat looks at the name itself, so a link renamed into place would show as a link and not as
  // the file behind it.
  ASSERT_EQ(lstat((dir / "tiles_000.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 262488);
  EXPECT_EQ(Lines(dir / "hdpack.txt").size(), kHeader.size() + 2);
}

}  // namespace
