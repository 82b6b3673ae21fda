/*
 * Drives an emulated PPU through register writes and captures its output as 32-bit pixels for
 * comparison with stored PNG images. Tests load tiles, colours and sprites into a Scene, render it
 * line by line into its frame buffer, then pass it to CompareGolden. The free tile functions fill
 * 8x8 arrays of colour indices, which Scene::tile packs into bitplanes and uploads.
 */
#include "ppu_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace ppu_test {

Scene::Scene(int extraColumns) : extra(extraColumns) {
  ppu = ppu_init();
  ppu_reset(ppu);
  PpuLinkMachine(ppu, &hPos, &vPos, nullptr);
  width = 256 + 2 * extra;
  // Pixels the renderer leaves untouched keep this pattern. The buffer has 240 rows, more than the
  // 224 that are compared.
  frame.assign((size_t)width * 240, 0xDEADBEEF);
  w(0x00, 0x0F);  // display on, full brightness
}

Scene::~Scene() { ppu_free(ppu); }

void Scene::vramWrite(uint16_t wordAddr, const uint16_t *words, int n) {
  // Mode 0x80 advances the VRAM address by one word after the high byte is written, so each low
  // byte must go first.
  w(0x15, 0x80);
  w(0x16, wordAddr & 0xFF);
  w(0x17, wordAddr >> 8);
  for (int i = 0; i < n; i++) {
    w(0x18, words[i] & 0xFF);
    w(0x19, words[i] >> 8);
  }
}

void Scene::vramFill(uint16_t wordAddr, uint16_t value, int n) {
  std::vector<uint16_t> v((size_t)n, value);
  vramWrite(wordAddr, v.data(), n);
}

// Converts one colour index per pixel to planar words: each pair of planes shares eight words, the
// even plane in the low byte and the odd in the high. Index 5 at the top-left pixel sets bit 7 of
// words 0 and 8. The buffer limits bpp to 8.
void Scene::tile(uint16_t wordAddr, const Tile8 t, int bpp) {
  uint16_t words[32] = {};
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      uint8_t c = t[y * 8 + x];
      for (int p = 0; p < bpp; p++) {
        if (!((c >> p) & 1)) continue;
        int word = (p >> 1) * 8 + y;
        words[word] |= (uint16_t)(1u << ((7 - x) + 8 * (p & 1)));
      }
    }
  }
  vramWrite(wordAddr, words, bpp * 4);
}

void Scene::color(int index, int r, int g, int b) {
  // Five bits per channel with red lowest: r=31, g=0, b=1 packs to 0x041F, sent low byte first.
  uint16_t c = (uint16_t)((r & 31) | (g & 31) << 5 | (b & 31) << 10);
  w(0x21, (uint8_t)index);
  w(0x22, c & 0xFF);
  w(0x22, c >> 8);
}

void Scene::sprite(int s, int x, int y, int tileNum, uint8_t attr, bool large) {
  // Sprites take two OAM words each, hence the doubled address.
  w(0x02, (uint8_t)(s * 2));
  w(0x03, (s * 2) >> 8);
  w(0x04, x & 0xFF);
  w(0x04, (uint8_t)y);
  w(0x04, tileNum & 0xFF);
  w(0x04, (uint8_t)(attr | ((tileNum >> 8) & 1)));
  // Four sprites share each high-table byte, two bits apiece, so the neighbours' bits are
  // preserved. Sprite 5 uses byte 1, bits 2 and 3. An x of -8 stores 0xF8 in the low table and
  // sets the ninth bit here.
  uint8_t &hi = ppu->highOam[s >> 2];
  int shift = 2 * (s & 3);
  hi = (uint8_t)((hi & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
}

uint32_t g_sceneRenderer = kPpuRenderNew;

void Scene::render(const std::function<void(int line)> &beforeLine, uint32_t flags) {
  // The global alone decides the kPpuRenderNew bit; a caller's setting of it is discarded.
  flags = (flags & ~(uint32_t)kPpuRenderNew) | g_sceneRenderer;
  PpuBeginDrawing(ppu, frame.data(), (size_t)width * 4, flags);
  PpuSetExtraSpace(ppu, extra);
  for (int line = 0; line <= 224; line++) {
    // Updated before the callback, so register changes made there apply with the current line
    // already set.
    vPos = (uint16_t)line;
    if (beforeLine) beforeLine(line);
    ppu_runLine(ppu, line);
  }
}

// The pitch counts pixels, not bytes. The top byte of each pixel is dropped.
bool WritePng(const std::string &path, const uint32_t *pixels, int width, int height, int pitch) {
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t p = pixels[(size_t)y * pitch + x];
      uint8_t *o = &rgb[((size_t)y * width + x) * 3];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
    }
  }
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

bool ReadPng(const std::string &path, std::vector<uint32_t> *pixels, int *width, int *height) {
  int n = 0;
  unsigned char *data = stbi_load(path.c_str(), width, height, &n, 3);
  if (!data) return false;
  pixels->resize((size_t)*width * *height);
  for (size_t i = 0; i < pixels->size(); i++)
    (*pixels)[i] = (uint32_t)data[i * 3] << 16 | (uint32_t)data[i * 3 + 1] << 8 | data[i * 3 + 2];
  stbi_image_free(data);
  return true;
}

// Failures come back as a message. When the update variable is set and doesn't start with '0', the
// golden is overwritten and no comparison takes place.
std::string CompareGolden(const Scene &s, const std::string &name) {
  const int height = 224;
  std::string golden = std::string(ZORVANE_SOURCE_DIR) + "/tests/ppu/golden/" + name + ".png";
  const char *upd = getenv("ZORVANE_UPDATE_GOLDEN");
  if (upd && *upd && *upd != '0') {
    if (!WritePng(golden, s.frame.data(), s.width, height, s.width)) return "cannot write " + golden;
    fprintf(stderr, "[ppu-test] wrote %s\n", golden.c_str());
    return "";
  }
  std::vector<uint32_t> ref;
  int gw = 0, gh = 0;
  if (!ReadPng(golden, &ref, &gw, &gh)) return "missing golden image " + golden;
  std::string actual = std::string(ZORVANE_BINARY_DIR) + "/tests/ppu/" + name + ".actual.png";
  // Must precede the pixel loop, which indexes the reference using the scene's dimensions.
  if (gw != s.width || gh != height) {
    WritePng(actual, s.frame.data(), s.width, height, s.width);
    return "size differs from " + golden;
  }
  int diffs = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < s.width; x++)
      if ((s.frame[(size_t)y * s.width + x] & 0xFFFFFF) != ref[(size_t)y * gw + x]) {
        if (!diffs) firstX = x, firstY = y;
        diffs++;
      }
  if (!diffs) return "";
  WritePng(actual, s.frame.data(), s.width, height, s.width);
  char msg[256];
  snprintf(msg, sizeof(msg), "%d pixels differ (first at %d,%d); actual written to %s", diffs,
           firstX, firstY, actual.c_str());
  return msg;
}

void GlyphTile(Tile8 t, uint8_t ink, uint8_t paper) {
  static const char *kRows[8] = {"######..", "#.......", "#.......", "####....",
                                 "#.......", "#.......", "#......#", "........"};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) t[y * 8 + x] = kRows[y][x] == '#' ? ink : paper;
}

// The cell size must be nonzero; 4 gives four quadrants with a at the top left.
void CheckerTile(Tile8 t, uint8_t a, uint8_t b, int cell) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) t[y * 8 + x] = ((x / cell + y / cell) & 1) ? b : a;
}

void GradientTile(Tile8 t, int bpp, int seed) {
  int max = (1 << bpp) - 1;
  // Adding 1 after the modulo keeps index 0, the transparent one, out of the tile for non-negative
  // seeds. With bpp 2 and seed 0, x=2, y=1 gives 1 + 5 % 3 = 3.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) t[y * 8 + x] = (uint8_t)(1 + (x + y * 3 + seed) % max);
}

}  // namespace ppu_test
