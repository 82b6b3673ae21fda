// HD pack definitions (hdpack.txt), the tile map and the PPU's lookup.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "enhance/hdfx.h"
#include "enhance/hdpack_internal.h"

using namespace hdpack;

namespace {

// Builds one open-addressing map from tile and palette hashes to 32x32 cells of decoded sheets,
// and answers the PPU's tile queries from it. HdPack_AddDir passes lines to a Reader, which
// appends images, makes previews and inserts tiles; packs read later share the same map and
// images. HdPack_Lookup hashes the queried tile, finds its slot and caches the answer for that
// frame, handing misses to the dump. Cached answers are slot numbers, so the cache must be cleared
// whenever the map changes.
struct HdPackImage {
  uint32_t *texels;
  uint32_t *emissive;
  int32_t width, height, scale;
};

// The preview is a new[] array of 64 pixels, owned by the map once Insert has taken the entry.
// Copying an entry copies the pointer, so only one table may free it.
struct HdTileEntry {
  uint64_t tile_hash, pal_hash;
  int32_t image;  // -1: empty slot
  int32_t x, y;
  uint32_t *preview;
};

// An answer holds for a single frame serial, as VRAM and CGRAM may change between frames.
struct CacheEntry {
  uint32_t key, frame;
  int32_t entry;  // slot in g_map, -1 for a known miss
};

std::vector<HdPackImage> g_images;
HdTileEntry *g_map;
uint32_t g_map_cap;
int g_ntiles;
CacheEntry g_cache[4096];
HdPackStats g_stats;

// Multiplying the palette hash keeps equal tile and palette hashes from cancelling out in the XOR.
// The mask works as a modulo only while cap is a power of two.
uint32_t HomeSlot(uint64_t t, uint64_t p, uint32_t cap) {
  uint64_t f = t ^ (p * 0x9E3779B97F4A7C15ull);
  return (uint32_t)((f >> 29) ^ f) & (cap - 1);
}

int Insert(const HdTileEntry &e);

void Grow() {
  HdTileEntry *old = g_map;
  uint32_t old_cap = g_map_cap;
  g_map_cap = old_cap ? old_cap * 2 : 4096;
  g_map = (HdTileEntry *)malloc(sizeof(HdTileEntry) * g_map_cap);
  if (!g_map) abort();
  for (uint32_t i = 0; i < g_map_cap; i++) g_map[i].image = -1;
  // Insert counts the tiles again while it refills the table; the doubled capacity keeps it from
  // calling Grow in turn.
  g_ntiles = 0;
  for (uint32_t i = 0; i < old_cap; i++)
    if (old[i].image >= 0) Insert(old[i]);
  free(old);
}

int Insert(const HdTileEntry &e) {
  // At least half the slots stay empty, which is what ends the probing here and in Find. With 4096
  // slots the 2049th tile needs 2 * 2048 + 2 = 4098, so the table doubles first.
  if (g_map_cap < 2u * (uint32_t)g_ntiles + 2) Grow();
  for (uint32_t s = HomeSlot(e.tile_hash, e.pal_hash, g_map_cap);; s = (s + 1) & (g_map_cap - 1)) {
    HdTileEntry &m = g_map[s];
    if (m.image < 0) {
      m = e;
      g_ntiles++;
      return 1;
    }
    // The first definition of a pair wins, within a pack and across packs. On 0 the caller still
    // owns the preview.
    if (m.tile_hash == e.tile_hash && m.pal_hash == e.pal_hash) return 0;
  }
}

int Find(uint64_t t, uint64_t p) {
  if (!g_map_cap) return -1;
  for (uint32_t s = HomeSlot(t, p, g_map_cap);; s = (s + 1) & (g_map_cap - 1)) {
    const HdTileEntry &m = g_map[s];
    if (m.image < 0) return -1;
    if (m.tile_hash == t && m.pal_hash == p) return (int)s;
  }
}

// A hash field: optional 0x, then 1 to 16 hexadecimal digits up to the first
// other character. False for a text without digits or with more than 16.
bool ParseHash(const char *s, uint64_t *out) {
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  uint64_t v = 0;
  int n = 0;
  for (; isxdigit((unsigned char)*s); s++, n++) {
    int d = isdigit((unsigned char)*s) ? *s - '0' : (tolower((unsigned char)*s) - 'a' + 10);
    v = v << 4 | (uint64_t)d;
  }
  *out = v;
  // Digits past the sixteenth push the first ones out of v, so the count decides.
  return n >= 1 && n <= 16;
}

// One pack file's reading state.
struct Reader {
  const char *dir;
  char path[1024];
  int line = 0, scale = 1, current = -1, added = 0;

  void Message(const char *what) { fprintf(stderr, "[hdpack] %s:%d: %s\n", path, line, what); }

  void Image(const char *name) {
    int w = 0, h = 0;
    uint32_t *t = DecodeAt4x(dir, name, scale, &w, &h);
    if (!t) {
      // Well-formed tile lines after a sheet that failed to load are then skipped silently instead
      // of landing on the previous sheet.
      current = -1;
      return;
    }
    g_images.push_back({t, nullptr, w, h, scale});
    current = (int)g_images.size() - 1;
  }

  void Emissive(const char *name) {
    if (current < 0) return;
    int w = 0, h = 0;
    uint32_t *t = DecodeAt4x(dir, name, scale, &w, &h);
    if (!t) return;
    HdPackImage &im = g_images[(size_t)current];
    // HdPack_Lookup uses one offset for both arrays, so their sizes must match.
    if (w != im.width || h != im.height) {
      Message("emissive map size differs from its image");
      free(t);
      return;
    }
    free(im.emissive);
    im.emissive = t;
  }

  void Fx(const char *s) {
    char name[32];
    float v = 0;
    if (sscanf(s, "fx %31s %f", name, &v) != 2 || !std::isfinite(v) || !HdFx_Set(HdFx_Params(), name, v))
      Message("unknown fx setting");
  }

  void Tile(const char *s) {
    int bpp = 0;
    char th[32], ph[32];
    long long col = 0, row = 0;
    uint64_t t = 0, p = 0;
    // A palette of "*" leaves p at 0, the value HdPack_Lookup tries after the exact palette hash.
    // Text after the fifth field is ignored, so the remarks in a dumped template do no harm.
    if (sscanf(s, "tile %d %31s %31s %lld %lld", &bpp, th, ph, &col, &row) != 5 || !ParseHash(th, &t) ||
        !(strcmp(ph, "*") == 0 || ParseHash(ph, &p))) {
      Message("not understood");
      return;
    }
    if (current < 0) return;
    const HdPackImage &im = g_images[(size_t)current];
    // The range check comes first: a column read as the largest number
    // would overflow the multiplication.
    if (col < 0 || row < 0 || col > (1ll << 40) || row > (1ll << 40) || (int64_t)col * 32 + 31 >= im.width ||
        (int64_t)row * 32 + 31 >= im.height) {
      Message("cell outside the image");
      return;
    }
    // Sheets are held at 4x, so an 8x8 tile is 32 texels a side whatever the scale. In a sheet
    // 1024 wide, column 31 ends at 1023 and fits; column 32 would end at 1055 and was refused
    // above.
    const int64_t x = (int64_t)col * 32, y = (int64_t)row * 32;
    HdTileEntry e = {t, p, current, (int32_t)x, (int32_t)y, new uint32_t[64]};
    HdPack_Preview(im.texels, im.width, e.x, e.y, e.preview);
    if (Insert(e)) {
      added++;
    } else {
      delete[] e.preview;
    }
  }

  void Line(const char *s) {
    int v = 0;
    char name[400];
    int end = 0;
    if (sscanf(s, "scale %d", &v) == 1) {
      if (v == 1 || v == 2 || v == 4) {
        scale = v;
      } else {
        Message("scale must be 1, 2 or 4");
        scale = 1;
      }
    } else if (sscanf(s, "image %399s%n", name, &end) == 1) {
      // Anything but white space right after the name means that %399s stopped at its limit, and a
      // cut name must not be opened.
      if (s[end] && !isspace((unsigned char)s[end])) Message("not understood");
      else Image(name);
    } else if (sscanf(s, "emissive %399s%n", name, &end) == 1) {
      if (s[end] && !isspace((unsigned char)s[end])) Message("not understood");
      else Emissive(name);
    } else if (strncmp(s, "fx ", 3) == 0 || strncmp(s, "fx\t", 3) == 0) {
      Fx(s);
    } else if (strncmp(s, "tile", 4) == 0) {
      Tile(s);
    } else {
      Message("not understood");
    }
  }
};

}  // namespace

namespace {
// The folders read as packs, by device and inode, so that dump mode can
// tell one however it is spelt.
std::vector<std::pair<dev_t, ino_t>> g_loaded_dirs;

void NoteLoadedDir(const char *dir) {
  struct stat st;
  if (stat(dir, &st) == 0) g_loaded_dirs.emplace_back(st.st_dev, st.st_ino);
}
}  // namespace

bool hdpack::LoadedAsPack(const char *dir) {
  struct stat st;
  if (stat(dir, &st) != 0) return false;
  for (const auto &d : g_loaded_dirs)
    if (d.first == st.st_dev && d.second == st.st_ino) return true;
  return false;
}

int HdPack_AddDir(const char *dir) {
  if (!dir) return -1;
  Reader rd;
  rd.dir = dir;
  if (!JoinPath(rd.path, sizeof(rd.path), dir, "hdpack.txt")) return -1;
  FILE *f = fopen(rd.path, "r");
  if (!f) return -1;
  NoteLoadedDir(dir);
  // Lines hold up to 511 characters before their "\n" or "\r\n"; the
  // buffer has room for the longest one with both.
  constexpr size_t kMaxLine = 511;
  char buf[kMaxLine + 3];
  while (fgets(buf, sizeof(buf), f)) {
    rd.line++;
    size_t n = strlen(buf);
    const bool whole = (n > 0 && buf[n - 1] == '\n') || feof(f);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    if (!whole || n > kMaxLine) {
      // Longer than any line the format needs: skipped whole, so that its
      // tail is never read as a line of its own.
      if (!whole) {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
      }
      rd.Message("line too long");
      continue;
    }
    const char *s = buf;
    while (*s == ' ' || *s == '\t') s++;
    if (!*s || *s == '\n' || *s == '\r' || *s == '#') continue;
    rd.Line(s);
  }
  fclose(f);
  // Cached answers may point at slots that moved.
  memset(g_cache, 0, sizeof(g_cache));
  fprintf(stderr, "[hdpack] %s: %d tiles\n", dir, rd.added);
  return rd.added;
}

int HdPack_TileCount(void) { return g_ntiles; }

void HdPack_Install(Ppu *ppu) {
  if (!ppu) return;
  // Decided from the state at this call, so packs and the dump folder have to be set up before it.
  if (g_ntiles > 0 || DumpOn()) PpuSetHdLookup(ppu, HdPack_Lookup, nullptr);
  else PpuSetHdLookup(ppu, nullptr, nullptr);
}

uint64_t HdPack_TileHash(const uint16_t *vram, uint32_t addr, int bpp) {
  uint64_t h = kFnvBasis;
  for (int i = 0; i < 4 * bpp; i++) {
    // Addresses wrap at 32768 words, and the low byte is hashed first. Changing either would
    // orphan the hashes in existing packs.
    uint16_t w = vram[(addr + (uint32_t)i) & 0x7FFF];
    h = (h ^ (w & 0xFF)) * kFnvPrime;
    h = (h ^ (w >> 8)) * kFnvPrime;
  }
  return h;
}

// Colours the tile does not use are left out, so changing them keeps the match. A tile made only
// of index 0 gives kFnvBasis under every palette.
uint64_t HdPack_PaletteHash(const uint16_t *vram, const uint16_t *cgram, uint32_t addr, int bpp, int pal_base) {
  if (bpp <= 0) return kFnvBasis;
  bool used[256] = {};
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) used[PixelIndex(vram, addr, bpp, c, r)] = true;
  uint64_t h = kFnvBasis;
  const int n = 1 << bpp;
  for (int i = 1; i < n; i++) {
    if (!used[i]) continue;
    uint16_t col = cgram[(pal_base + i) & 0xFF];
    h = (h ^ (uint64_t)(i & 0xFF)) * kFnvPrime;
    h = (h ^ (uint64_t)((i >> 8) & 0xFF)) * kFnvPrime;
    h = (h ^ (col & 0xFF)) * kFnvPrime;
    h = (h ^ (col >> 8)) * kFnvPrime;
  }
  return h;
}

int HdPack_Lookup(void *, const Ppu *ppu, const HdTileQuery *q, HdTileHit *hit) {
  g_stats.lookups++;
  // The address fills bits 0-14, the palette base starts at bit 15 and bpp at bit 23: bpp 4, base
  // 0x20 and address 0x1000 give 0x82101000, cached in slot 0x143. Bit 31 keeps a key from
  // matching a zeroed cache entry.
  const uint32_t key = 0x80000000u | (uint32_t)q->bpp << 23 | (uint32_t)q->paletteBase << 15 | (q->tileAddr & 0x7FFF);
  CacheEntry &c = g_cache[((key >> 12) ^ (key >> 19) ^ key) & 4095];
  if (c.key != key || c.frame != q->frameSerial) {
    const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
    const uint64_t t = HdPack_TileHash(vram, q->tileAddr, q->bpp);
    const uint64_t p = HdPack_PaletteHash(vram, ppu->cgram, q->tileAddr, q->bpp, q->paletteBase);
    g_stats.hashed++;
    int e = Find(t, p);
    if (e < 0) e = Find(t, 0);
    if (e < 0 && DumpOn()) DumpRecord(t, p, ppu, q);
    // Misses are cached as well, which also spares DumpRecord most repeats of a tile within the
    // frame.
    c = {key, q->frameSerial, e};
  }
  DumpMaybeFlush(q->frameSerial);
  if (c.entry < 0) return 0;
  const HdTileEntry &m = g_map[c.entry];
  const HdPackImage &im = g_images[(size_t)m.image];
  const size_t o = (size_t)m.y * (size_t)im.width + (size_t)m.x;
  hit->cell = im.texels + o;
  hit->stride = im.width;
  hit->preview = m.preview;
  hit->emissive = im.emissive ? im.emissive + o : nullptr;
  g_stats.hits++;
  return 1;
}

HdPackStats HdPack_Stats(void) {
  HdPackStats s = g_stats;
  s.dumped_tiles = DumpedTiles();
  s.dump_sheets = DumpSheets();
  s.dump_dirty = DumpDirty();
  return s;
}

// Pointers handed out through HdTileHit die here. Previews come from new[] and sheets from malloc,
// so each is freed its own way.
void HdPack_Reset(void) {
  for (uint32_t i = 0; i < g_map_cap; i++)
    if (g_map[i].image >= 0) delete[] g_map[i].preview;
  free(g_map);
  g_map = nullptr;
  g_map_cap = 0;
  g_ntiles = 0;
  for (HdPackImage &im : g_images) {
    free(im.texels);
    free(im.emissive);
  }
  g_images.clear();
  memset(g_cache, 0, sizeof(g_cache));
  g_stats = {};
  g_loaded_dirs.clear();
  DumpReset();
}
