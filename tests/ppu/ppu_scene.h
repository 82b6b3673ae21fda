// Test scenes for the PPU renderer: a PPU set up through its ports with
// synthetic tiles, palettes and sprites, rendered a frame at a time into a
// frame buffer, and compared with golden PNGs under tests/ppu/golden/.
// Set ZORVANE_UPDATE_GOLDEN=1 to (re)write the golden images.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/ppu.h"

namespace ppu_test {

// An 8x8 tile as 64 colour indices, row-major.
typedef uint8_t Tile8[64];

// The renderer scenes draw with: kPpuRenderNew (line buffers) or 0 (per
// pixel). Replaces bit 0 of the flags render() is given.
extern uint32_t g_sceneRenderer;

struct Scene {
  Ppu *ppu = nullptr;
  int extra = 0;  // widescreen columns per side
  int width = 256;
  std::vector<uint32_t> frame;
  uint16_t hPos = 0, vPos = 0;

  explicit Scene(int extraColumns = 0);
  ~Scene();
  Scene(const Scene &) = delete;
  Scene &operator=(const Scene &) = delete;

  void w(uint8_t reg, uint8_t v) { ppu_write(ppu, reg, v); }
  void w16(uint8_t reg, uint16_t v) {  // write-twice register, low byte first
    w(reg, v & 0xFF);
    w(reg, v >> 8);
  }
  void vramWrite(uint16_t wordAddr, const uint16_t *words, int n);
  void vramFill(uint16_t wordAddr, uint16_t value, int n);
  // Stores a tile at a VRAM word address in 2, 4 or 8 bits per pixel.
  void tile(uint16_t wordAddr, const Tile8 t, int bpp);
  void color(int index, int r, int g, int b);  // 5-bit components
  void sprite(int s, int x, int y, int tile, uint8_t attr, bool large);
  // Renders lines 0..224; the callback runs before each line.
  void render(const std::function<void(int line)> &beforeLine = nullptr, uint32_t flags = kPpuRenderNew);
  uint32_t px(int x, int y) const { return frame[(size_t)y * width + x + extra]; }  // picture x
};

// Compares the frame with tests/ppu/golden/<name>.png (or writes it).
// Returns an empty string on a match, else a description.
std::string CompareGolden(const Scene &s, const std::string &name);

bool WritePng(const std::string &path, const uint32_t *pixels, int width, int height, int pitchPixels);
// Reads a PNG as 0x00RRGGBB.
bool ReadPng(const std::string &path, std::vector<uint32_t> *pixels, int *width, int *height);

// Pattern tiles.
void GlyphTile(Tile8 t, uint8_t ink, uint8_t paper);  // an asymmetric "F"
void CheckerTile(Tile8 t, uint8_t a, uint8_t b, int cell);
void GradientTile(Tile8 t, int bpp, int seed);  // every pixel non-zero

}  // namespace ppu_test
