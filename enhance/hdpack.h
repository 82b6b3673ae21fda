// HD texture packs: replacement drawings for the game's 8x8 tiles, found by
// a hash of the tile's VRAM data and of the colours it uses, held at four
// times the SNES resolution; and the dump mode that writes every tile no
// pack replaces into ready-made sheets and a template hdpack.txt.
//
// Everything here runs on the main thread: loading at start-up, then the
// lookup from inside the PPU's line renderer.
#pragma once
#include <cstdint>

#include "machine/ppu.h"

// Loads "<dir>/hdpack.txt" and adds its tiles; returns the number added,
// or -1 when the file cannot be opened.
int HdPack_AddDir(const char *dir);
// Hands the lookup to the PPU when tiles are loaded or a dump folder is
// set, and removes the hook otherwise. Null: nothing.
void HdPack_Install(Ppu *ppu);
int HdPack_TileCount(void);
// The dump folder (null or empty: dumping off). The first one registers
// the exit flush.
void HdPack_SetDumpDir(const char *dir);
// Writes the dump's sheets and template when something changed.
void HdPack_Flush(void);

// The PPU hook (installed with a null context).
int HdPack_Lookup(void *ctx, const Ppu *ppu, const HdTileQuery *query, HdTileHit *hit);

// FNV-1a 64 over the tile's 4 * bpp VRAM words.
uint64_t HdPack_TileHash(const uint16_t *vram, uint32_t addr, int bpp);
// FNV-1a 64 over the index and CGRAM colour of every non-zero colour
// index the tile uses.
uint64_t HdPack_PaletteHash(const uint16_t *vram, const uint16_t *cgram, uint32_t addr, int bpp, int pal_base);

// Reads "<dir>/<name>" (PNG only) and returns its pixels repeated to 4x
// (4 / scale times each way) as ARGB, or null with a message.
uint32_t *DecodeAt4x(const char *dir, const char *name, int scale, int *out_w, int *out_h);
// The 8x8 preview of the 32x32 cell at (x, y): each texel averages the
// opaque texels of its 4x4 block, transparent unless 8 of the 16 are.
void HdPack_Preview(const uint32_t *sheet, int stride, int x, int y, uint32_t out[64]);

// Counters for tests and benchmarks.
struct HdPackStats {
  uint64_t lookups, hashed, hits;
  int dumped_tiles, dump_sheets;
  bool dump_dirty;
};
HdPackStats HdPack_Stats(void);
// Forgets every pack, the cache and the dump (tests and tools; the
// program loads once).
void HdPack_Reset(void);
