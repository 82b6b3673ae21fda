// Shared between the pack reader, the images and the dump of the HD packs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "enhance/hdpack.h"

namespace hdpack {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// The colour index of pixel (c, r) of a tile of bpp bits at word address addr.
inline int PixelIndex(const uint16_t *vram, uint32_t addr, int bpp, int c, int r) {
  int v = 0;
  for (int k = 0; k < bpp / 2; k++) {
    uint16_t w = vram[(addr + r + 8 * k) & 0x7FFF];
    v |= ((w >> (7 - c)) & 1) << (2 * k);
    v |= ((w >> (15 - c)) & 1) << (2 * k + 1);
  }
  return v;
}

// A pack-relative file name that stays inside the pack: not empty, not
// absolute, no drive prefix, no ".." component.
bool SafeRelativeName(const char *name);
// "<dir>/<name>" into buf; false when it would not fit whole.
bool JoinPath(char *buf, size_t cap, const char *dir, const char *name);

// True when the folder was read as a pack since the last reset.
bool LoadedAsPack(const char *dir);

// Dump side, called by the lookup.
bool DumpOn();
void DumpRecord(uint64_t tile_hash, uint64_t pal_hash, const Ppu *ppu, const HdTileQuery *q);
void DumpMaybeFlush(uint32_t frame);
void DumpReset();
int DumpedTiles();
int DumpSheets();
bool DumpDirty();

}  // namespace hdpack
