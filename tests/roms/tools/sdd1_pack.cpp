// Writes the S-DD1 test ROM's picture: 32 2bpp tiles (8 x 4, 64 x 32
// pixels of rings around the centre) raw, and compressed in bit-plane type
// $00 with context setting $10 by the test-side encoder.
//   sdd1_pack RAW_OUT PACKED_OUT
#include <cstdio>
#include <vector>

#include "tests/coproc/sdd1_encoder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sdd1_pack RAW_OUT PACKED_OUT\n");
    return 2;
  }
  std::vector<uint8_t> tiles(32 * 16, 0);
  for (int ty = 0; ty < 4; ty++)
    for (int tx = 0; tx < 8; tx++)
      for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
          int x = tx * 8 + col - 32, y = ty * 8 + row - 16;
          int colour = ((x * x + y * y) / 40) % 4;
          uint8_t *t = &tiles[(ty * 8 + tx) * 16 + row * 2];
          if (colour & 1) t[0] |= (uint8_t)(0x80 >> col);
          if (colour & 2) t[1] |= (uint8_t)(0x80 >> col);
        }
  std::vector<uint8_t> packed = sdd1enc::compress(tiles, 0x00, 0x10);
  FILE *f = fopen(argv[1], "wb");
  FILE *g = fopen(argv[2], "wb");
  if (!f || !g || fwrite(tiles.data(), 1, tiles.size(), f) != tiles.size() ||
      fwrite(packed.data(), 1, packed.size(), g) != packed.size()) {
    fprintf(stderr, "sdd1_pack: cannot write the outputs\n");
    return 1;
  }
  fclose(f);
  fclose(g);
  return 0;
}
