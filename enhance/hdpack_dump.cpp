// Dump mode: every tile the lookup misses is recorded once with the palettes
// it shows in, drawn into 256x256 sheets of 32x32 cells and listed in a
// template hdpack.txt. Each file is written beside its final name and
// renamed over it, so a crash never leaves a torn sheet or template.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enhance/hdpack_internal.h"

using namespace hdpack;

namespace {

// Collects tiles that found no replacement, with up to eight palettes each, and writes them out as
// PNG sheets and a template pack. DumpRecord runs on a lookup miss and only fills memory: the tile
// list, a hash index into it and blank sheets. HdPack_Flush colours the sheets and writes the
// files, called from DumpMaybeFlush as frames go by or at exit. g_dump_dirty tells it whether
// there is anything new, and a folder that fails the ownership checks is left alone.
const char kHeader0[] = "# Zorvane HD pack template, dumped from your own game.";
const char *const kHeader[] = {
    kHeader0,
    "# Redraw the sheets (keep each 8x8 cell's place), resize them by",
    "# 2 or 4 for more detail and set `scale` to match. Delete the",
    "# lines of tiles you do not change. Palette hash '*' = any palette.",
    "scale 1",
};

// The colours array has 1 << bpp entries, comes from new[] and is freed only in DumpReset. Copies
// made when g_dumped grows share the pointer.
struct HdDumpPalette {
  uint64_t pal_hash;
  uint32_t hits;
  uint16_t *colours;
};

// Sheet and cell follow from the order of discovery, 1024 cells to a sheet: the tile at index 1500
// gets sheet 1, cell 476, which is column 28, row 14.
struct HdDumpTile {
  uint64_t tile_hash;
  int32_t bpp, sheet, cell, npal;
  uint8_t pixels[64];
  HdDumpPalette pals[8];
};

std::string g_dump_dir;
bool g_dump_on, g_dump_dirty, g_registered, g_foreign_said;
std::vector<HdDumpTile> g_dumped;
std::vector<int32_t> g_dump_index;
std::vector<std::vector<uint32_t>> g_sheets;
// The sheets this run has written; any other sheet file that already
// exists is someone else's work and is never replaced.
std::vector<bool> g_sheet_ours;
uint32_t g_last_flush;

uint32_t IndexHome(uint64_t h) { return (uint32_t)(h ^ (h >> 31)) & (uint32_t)(g_dump_index.size() - 1); }

void Reindex() {
  // Starting at 8192 and doubling keeps the size a power of two, as the mask in IndexHome
  // requires. DumpRecord calls this before the table would pass half full, so a probe always meets
  // an empty slot.
  size_t cap = g_dump_index.empty() ? 8192 : g_dump_index.size() * 2;
  g_dump_index.assign(cap, -1);
  for (size_t i = 0; i < g_dumped.size(); i++) {
    uint32_t s = IndexHome(g_dumped[i].tile_hash);
    while (g_dump_index[s] >= 0) s = (s + 1) & (uint32_t)(cap - 1);
    g_dump_index[s] = (int32_t)i;
  }
}

// True when the folder holds an hdpack.txt that this mode did not write.
bool ForeignPack(const std::string &dir) {
  FILE *f = fopen((dir + "/hdpack.txt").c_str(), "r");
  if (!f) return false;
  char line[128] = "";
  // The template's first line is the signature. An empty file or any other first line counts as
  // foreign.
  bool ours = fgets(line, sizeof(line), f) && strncmp(line, kHeader0, sizeof(kHeader0) - 1) == 0;
  fclose(f);
  return !ours;
}

// Why the folder is not ours to dump into, or null when it is.
const char *NotOurs(const std::string &dir) {
  if (ForeignPack(dir)) return "holds a pack that is not a dump";
  if (LoadedAsPack(dir.c_str())) return "is loaded as a pack";
  return nullptr;
}

uint32_t g_crc_table[256];

// Works on the raw running value; Chunk supplies the all-ones start and the final inversion that
// PNG requires.
uint32_t Crc(uint32_t crc, const uint8_t *p, size_t n) {
  // Entry 0 is 0 even in a filled table, so entry 1 tells whether it has been built.
  if (!g_crc_table[1]) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      g_crc_table[i] = c;
    }
  }
  for (size_t i = 0; i < n; i++) crc = g_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void Put32(std::vector<uint8_t> &o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back((uint8_t)(v >> s));
}

// One PNG chunk: length, type, data, CRC over type and data.
void Chunk(std::vector<uint8_t> &o, const char *type, const uint8_t *data, size_t n) {
  Put32(o, (uint32_t)n);
  // An offset rather than a pointer, since the inserts below may move the buffer.
  size_t start = o.size();
  o.insert(o.end(), type, type + 4);
  if (n) o.insert(o.end(), data, data + n);
  Put32(o, Crc(0xFFFFFFFFu, o.data() + start, n + 4) ^ 0xFFFFFFFFu);
}

// The sheet as a 256x256 RGBA PNG in stored deflate blocks.
std::vector<uint8_t> SheetPng(const std::vector<uint32_t> &sheet) {
  std::vector<uint8_t> raw;
  raw.reserve(256 * 1025);
  for (int y = 0; y < 256; y++) {
    // Filter type 0 stores the row unchanged, so each row takes 1 + 256 * 4 = 1025 bytes.
    raw.push_back(0);
    for (int x = 0; x < 256; x++) {
      uint32_t t = sheet[(size_t)y * 256 + x];
      raw.push_back((uint8_t)(t >> 16));
      raw.push_back((uint8_t)(t >> 8));
      raw.push_back((uint8_t)t);
      raw.push_back((uint8_t)(t >> 24));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes, so the 262400 raw bytes make four full blocks and a
  // last one of 260 with the final bit set. The length and its complement go low byte first.
  for (size_t at = 0; at < raw.size(); at += 65535) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back((uint8_t)n);
    z.push_back((uint8_t)(n >> 8));
    z.push_back((uint8_t)~n);
    z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), raw.begin() + (long)at, raw.begin() + (long)(at + n));
  }
  // Adler-32 of the uncompressed bytes, which closes the zlib stream high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, b << 16 | a);
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> o(sig, sig + 8);
  const uint8_t ihdr[13] = {0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0};
  Chunk(o, "IHDR", ihdr, sizeof(ihdr));
  Chunk(o, "IDAT", z.data(), z.size());
  Chunk(o, "IEND", nullptr, 0);
  return o;
}

// Writes the bytes to "<path>.tmp" (never through a link) and renames it
// over the path.
bool WriteReplacing(const std::string &path, const void *data, size_t n) {
  const std::string tmp = path + ".tmp";
  // A temporary file left by an interrupted run has to go first, or O_EXCL would make the open
  // fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const uint8_t *p = (const uint8_t *)data;
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w <= 0) break;
    done += (size_t)w;
  }
  // close can report a write error that write did not, so its result counts before the rename
  // replaces the old file.
  bool ok = close(fd) == 0 && done == n;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Ties go to the palette seen first, as only a higher count replaces it.
int Chosen(const HdDumpTile &t) {
  int best = 0;
  for (int i = 1; i < t.npal; i++)
    if (t.pals[i].hits > t.pals[best].hits) best = i;
  return best;
}

void FlushAtExit() { HdPack_Flush(); }

}  // namespace

namespace hdpack {

bool DumpOn() { return g_dump_on; }
int DumpedTiles() { return (int)g_dumped.size(); }
int DumpSheets() { return (int)g_sheets.size(); }
bool DumpDirty() { return g_dump_dirty; }

void DumpRecord(uint64_t t, uint64_t p, const Ppu *ppu, const HdTileQuery *q) {
  if (g_dump_index.size() < 2 * g_dumped.size() + 2) Reindex();
  const uint32_t mask = (uint32_t)g_dump_index.size() - 1;
  uint32_t s = IndexHome(t);
  for (; g_dump_index[s] >= 0; s = (s + 1) & mask)
    if (g_dumped[(size_t)g_dump_index[s]].tile_hash == t) break;
  if (g_dump_index[s] < 0) {
    if (g_dumped.capacity() == 0) g_dumped.reserve(1024);
    const int n = (int)g_dumped.size();
    g_dumped.emplace_back();
    HdDumpTile &r = g_dumped.back();
    memset(&r, 0, sizeof(r));
    r.tile_hash = t;
    r.bpp = q->bpp;
    r.cell = n % 1024;
    if (r.cell == 0) g_sheets.emplace_back(256 * 256, 0u);
    r.sheet = (int)g_sheets.size() - 1;
    const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
    for (int row = 0; row < 8; row++)
      for (int c = 0; c < 8; c++) r.pixels[row * 8 + c] = (uint8_t)PixelIndex(vram, q->tileAddr, q->bpp, c, row);
    g_dump_index[s] = n;
    g_dump_dirty = true;
  }
  HdDumpTile &r = g_dumped[(size_t)g_dump_index[s]];
  for (int i = 0; i < r.npal; i++) {
    if (r.pals[i].pal_hash == p) {
      r.pals[i].hits++;
      return;
    }
  }
  // Further palettes are dropped, which is why the template shows a count of 8 as "8+".
  if (r.npal >= 8) return;
  const int n = 1 << r.bpp;
  HdDumpPalette &pal = r.pals[r.npal++];
  pal.pal_hash = p;
  pal.hits = 1;
  pal.colours = new uint16_t[(size_t)n];
  // Copied now because CGRAM may have changed by the time a flush draws the tile.
  for (int k = 0; k < n; k++) pal.colours[k] = ppu->cgram[(q->paletteBase + k) & 0xFF];
  g_dump_dirty = true;
}

void DumpMaybeFlush(uint32_t frame) {
  // The difference is unsigned, so a wrapping frame counter does no harm. After a flush at frame
  // 100, frame 160 still waits and frame 161 writes. A refused flush leaves the dirty flag set and
  // is tried again after the same delay.
  if (!g_dump_on || !g_dump_dirty || frame - g_last_flush <= 60) return;
  g_last_flush = frame;
  HdPack_Flush();
}

// g_registered stays set, because the exit handler remains registered and must not be added twice.
void DumpReset() {
  for (HdDumpTile &t : g_dumped)
    for (int i = 0; i < t.npal; i++) delete[] t.pals[i].colours;
  g_dumped = {};
  g_dump_index.clear();
  g_sheets.clear();
  g_dump_dir.clear();
  g_dump_on = g_dump_dirty = g_foreign_said = false;
  g_last_flush = 0;
  g_sheet_ours.clear();
}

}  // namespace hdpack

void HdPack_SetDumpDir(const char *dir) {
  g_dump_on = false;
  g_dump_dir.clear();
  if (!dir || !*dir) return;
  g_dump_dir = dir;
  g_foreign_said = false;
  mkdir(dir, 0755);  // a missing folder is made (one level); failures show at the flush
  g_sheet_ours.clear();
  if (const char *why = NotOurs(g_dump_dir)) {
    fprintf(stderr, "[hdpack] %s %s: not dumping there\n", dir, why);
    g_foreign_said = true;
    g_dump_dir.clear();
    return;
  }
  g_dump_on = true;
  if (!g_registered) {
    g_registered = true;
    // Handlers registered after this file's globals were constructed run before those are
    // destroyed, so the last flush still finds its data.
    atexit(FlushAtExit);
  }
}

void HdPack_Flush(void) {
  if (!g_dump_on || !g_dump_dirty) return;
  // Checked again at each write, because the folder may have been loaded as a pack or given
  // another hdpack.txt since it was set.
  if (const char *why = NotOurs(g_dump_dir)) {
    if (!g_foreign_said) fprintf(stderr, "[hdpack] %s %s: not dumping there\n", g_dump_dir.c_str(), why);
    g_foreign_said = true;
    return;
  }
  char name[1100];
  // Sheets left by an earlier run may have been redrawn since: nothing is
  // written while one of them is in the way of a sheet this run has not
  // written yet.
  g_sheet_ours.resize(g_sheets.size(), false);
  for (size_t n = 0; n < g_sheets.size(); n++) {
    if (g_sheet_ours[n]) continue;
    snprintf(name, sizeof(name), "%s/tiles_%03d.png", g_dump_dir.c_str(), (int)n);
    struct stat st;
    // lstat rather than stat, so that a dangling link also counts as being in the way.
    if (lstat(name, &st) == 0) {
      if (!g_foreign_said)
        fprintf(stderr, "[hdpack] %s already holds tiles_%03d.png from another run: not dumping there\n",
                g_dump_dir.c_str(), (int)n);
      g_foreign_said = true;
      return;
    }
  }
  // All cells are redrawn at each flush, since a tile's most seen palette may have changed.
  for (const HdDumpTile &t : g_dumped) {
    const HdDumpPalette &pal = t.pals[Chosen(t)];
    std::vector<uint32_t> &sheet = g_sheets[(size_t)t.sheet];
    const int cx = (t.cell % 32) * 8, cy = (t.cell / 32) * 8;
    for (int r = 0; r < 8; r++) {
      for (int c = 0; c < 8; c++) {
        const int i = t.pixels[r * 8 + c];
        uint32_t v = 0;
        if (i && pal.colours) {
          const uint16_t col = pal.colours[i];
          // Widens 5 bits to 8 with both ends exact: 0 gives 0, 16 gives 132 and 31 gives 255. Red
          // sits in the low five bits of a CGRAM colour.
          auto wide = [](uint32_t x) { return x * 8 + x / 4; };
          v = 0xFF000000u | wide(col & 31) << 16 | wide((col >> 5) & 31) << 8 | wide((col >> 10) & 31);
        }
        sheet[(size_t)(cy + r) * 256 + (size_t)(cx + c)] = v;
      }
    }
  }
  for (size_t n = 0; n < g_sheets.size(); n++) {
    int len = snprintf(name, sizeof(name), "%s/tiles_%03d.png", g_dump_dir.c_str(), (int)n);
    if (len < 0 || len >= 1024) continue;
    std::vector<uint8_t> png = SheetPng(g_sheets[n]);
    if (WriteReplacing(name, png.data(), png.size())) g_sheet_ours[n] = true;
  }
  std::string text;
  for (const char *h : kHeader) text += std::string(h) + "\n";
  int prev = -1;
  for (const HdDumpTile &t : g_dumped) {
    char line[160];
    if (t.sheet != prev) {
      snprintf(line, sizeof(line), "image tiles_%03d.png\n", t.sheet);
      text += line;
      prev = t.sheet;
    }
    // Column comes before row, as Reader::Tile expects, and the hash is that of the palette the
    // cell was drawn with.
    snprintf(line, sizeof(line), "tile %d %016llx %016llx %d %d", t.bpp, (unsigned long long)t.tile_hash,
             (unsigned long long)t.pals[Chosen(t)].pal_hash, t.cell % 32, t.cell / 32);
    text += line;
    if (t.npal > 1) {
      snprintf(line, sizeof(line), "   # seen with %d%s palettes", t.npal, t.npal == 8 ? "+" : "");
      text += line;
    }
    text += "\n";
  }
  const std::string path = g_dump_dir + "/hdpack.txt";
  if (path.size() > 1023 || !WriteReplacing(path, text.data(), text.size())) {
    fprintf(stderr, "[hdpack] cannot write %s\n", path.c_str());
    return;
  }
  g_dump_dirty = false;
  fprintf(stderr, "[hdpack] dumped %d tiles to %s\n", (int)g_dumped.size(), g_dump_dir.c_str());
}
