// Line-renderer throughput: a mode-1 scene with three backgrounds (two
// scrolled 4-bit layers, one 2-bit layer), 64 16x16 sprites spread over the
// frame, and colour math against the sub screen. Prints microseconds per
// line and per 225-line frame at widths 256 and 800. A last case writes one
// CGRAM entry before every line, as an HDMA colour gradient does (width 256,
// no colour math; the aim is under 400 us a frame). Then the same scene's
// frame with the skip-render flag up (what run-ahead's frames that are not
// shown cost the PPU: the sprite flags and history, no pixels), walked line
// by line and, as a walk with nothing between the lines hands it over, in
// a row.
//   ppu_bench [frames per batch]  (best of five batches)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ppu/bench_clock.h"
#include "machine/ppu.h"

static void w(Ppu *p, uint8_t r, uint8_t v) { ppu_write(p, r, v); }
static void w16(Ppu *p, uint8_t r, uint16_t v) {
  w(p, r, v & 0xFF);
  w(p, r, v >> 8);
}

static void setup_scene(Ppu *p, bool math) {
  uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Tiles: character data anywhere, mostly opaque with some holes.
  for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)rnd();
  // Tilemaps at 0x0000, 0x0400, 0x0800 (32x32), characters at 0x2000+.
  for (int i = 0; i < 3 * 1024; i++) p->vram[i] = (uint16_t)((rnd() & 0x3FF) | (rnd() & 7) << 10 | ((rnd() & 3) == 0 ? 0x2000 : 0));
  for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(rnd() & 0x7FFF);
  w(p, 0x00, 0x0F);
  w(p, 0x01, 0x63);  // 16x16 / 32x32... small 16: OBSEL size 3 = 16/32, base 0x6000
  w(p, 0x05, 0x01);
  w(p, 0x07, 0x00);
  w(p, 0x08, 0x04);
  w(p, 0x09, 0x08);
  w(p, 0x0B, 0x32);
  w(p, 0x0C, 0x04);
  w16(p, 0x0D, 13);
  w16(p, 0x0E, 7);
  w16(p, 0x0F, 101);
  w16(p, 0x10, 3);
  w16(p, 0x11, 55);
  w16(p, 0x12, 9);
  for (int s = 0; s < 128; s++) {
    int x = s < 64 ? (s * 37) % 240 : 0, y = s < 64 ? (s * 53) % 208 : 240;
    p->oam[2 * s] = (uint16_t)(x | y << 8);
    p->oam[2 * s + 1] = (uint16_t)((s * 4) & 0xFF) | (uint16_t)((s & 7) << 9 | (s & 3) << 12);
  }
  for (int i = 0; i < 32; i++) p->highOam[i] = 0;
  w(p, 0x2C, 0x17);
  w(p, 0x2D, math ? 0x02 : 0x00);
  w(p, 0x30, math ? 0x02 : 0x00);
  w(p, 0x31, math ? 0x41 : 0x00);
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 500;
  if (frames < 1) frames = 1;
  static std::vector<uint32_t> buffer(800 * 240);
  printf("[ppu-bench] mode 1, 3 backgrounds, 64 sprites, %d frames per case\n", frames);
  struct Case {
    bool math;
    int width;
    bool gradient;
  };
  const Case cases[] = {{false, 256, false}, {false, 800, false}, {true, 256, false}, {true, 800, false},
                        {false, 256, true}};
  for (const Case &c : cases) {
    const bool math = c.math, gradient = c.gradient;
    const int width = c.width;
    Ppu *p = ppu_init();
    ppu_reset(p);
    setup_scene(p, math);
    int extra = (width - 256) / 2;
    auto run = [&](int n) {
      for (int f = 0; f < n; f++) {
        PpuBeginDrawing(p, buffer.data(), (size_t)width * 4, kPpuRenderNew);
        PpuSetExtraSpace(p, extra);
        for (int line = 0; line <= 224; line++) {
          if (gradient) {
            w(p, 0x21, 0);
            w16(p, 0x22, (uint16_t)((line & 31) << 10 | (31 - (line & 31))));
          }
          ppu_runLine(p, line);
        }
      }
    };
    run(20);  // warm up
    double us = best_of_five_us(run, frames);
    printf("[ppu-bench] width %3d %-13s frame %8.1f us   line %6.3f us\n", width,
           gradient ? "CGRAM a line" : math ? "colour math" : "no math", us, us / 225.0);
    ppu_free(p);
  }
  // Frames not drawn.
  for (bool inARow : {false, true}) {
    Ppu *p = ppu_init();
    ppu_reset(p);
    setup_scene(p, false);
    uint16_t h = 0, v = 0;
    bool skip = true;
    PpuLinkMachine(p, &h, &v, &skip);
    auto run = [&](int n) {
      for (int f = 0; f < n; f++) {
        PpuBeginDrawing(p, buffer.data(), 256 * 4, kPpuRenderNew);
        ppu_runLine(p, 0);
        if (inARow) {
          ppu_runLines(p, 1, 224);
        } else {
          for (int line = 1; line <= 224; line++) ppu_runLine(p, line);
        }
      }
    };
    run(20);
    double us = best_of_five_us(run, frames * 4);
    printf("[ppu-bench] not drawn, %-12s frame %8.2f us   line %6.4f us\n", inARow ? "in a row" : "line by line", us,
           us / 225.0);
    ppu_free(p);
  }
  // The per-pixel renderer against the line buffers on the same scene in
  // modes 1, 5 and 7 (width 256, colour math on).
  for (int mode : {1, 5, 7}) {
    double us[2];
    for (int k = 0; k < 2; k++) {
      Ppu *p = ppu_init();
      ppu_reset(p);
      setup_scene(p, true);
      w(p, 0x05, (uint8_t)mode);
      w16(p, 0x1B, 0x0100);
      w16(p, 0x1E, 0x0100);
      const uint32_t flags = k ? 0u : (uint32_t)kPpuRenderNew;
      auto run = [&](int n) {
        for (int f = 0; f < n; f++) {
          PpuBeginDrawing(p, buffer.data(), 256 * 4, flags);
          for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
        }
      };
      run(5);
      us[k] = best_of_five_us(run, frames / 5 + 1);
      ppu_free(p);
    }
    printf("[ppu-bench] mode %d width 256     line buffers %7.1f us/frame %6.3f us/line   per pixel %7.1f us/frame %6.3f us/line\n",
           mode, us[0], us[0] / 225.0, us[1], us[1] / 225.0);
  }
  return 0;
}
