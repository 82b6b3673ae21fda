// HD pack definitions (hdpack.txt): every line either adds a tile, sets a
// scale, an image or an effect, or gets a message; loading always ends,
// never adds more tiles than the file has tile lines, and a second pack
// with the same lines adds nothing (the first definition wins).
#include <cstring>
#include <string>

#include <stb_image_write.h>

#include "enhance/hdfx.h"
#include "enhance/hdpack.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string dir = fuzz::scratch_dir() + "/pack";
  static bool sheet_made = false;
  if (!sheet_made) {
    // The sheets the seeds name: a.png (64x64, 8x8 cells at scale 1) and
    // b.png (32x32).
    std::string mk = "mkdir -p '" + dir + "'";
    if (system(mk.c_str()) != 0) fuzz::fail("the pack folder could not be made");
    static uint8_t px[64 * 64 * 4];
    for (size_t i = 0; i < sizeof(px); i++) px[i] = (uint8_t)(i * 37 + (i >> 8));
    if (!stbi_write_png((dir + "/a.png").c_str(), 64, 64, 4, px, 64 * 4) ||
        !stbi_write_png((dir + "/b.png").c_str(), 32, 32, 4, px, 32 * 4))
      fuzz::fail("the sheets could not be written");
    sheet_made = true;
  }
  std::string text((const char *)data, size);
  FILE *f = fopen((dir + "/hdpack.txt").c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fuzz::fail("hdpack.txt could not be written");
  size_t tile_lines = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.find("tile", at) < end) tile_lines++;
    at = end + 1;
  }
  int added = HdPack_AddDir(dir.c_str());
  if (added < 0 || (size_t)added > tile_lines) fuzz::fail("more tiles than tile lines");
  if (HdPack_TileCount() != added) fuzz::fail("the map does not hold what was added");
  if (HdPack_AddDir(dir.c_str()) != 0) fuzz::fail("the same pack loaded twice added tiles");
  const HdFxParams *p = HdFx_Params();
  if (!(p->bloom >= 0 && p->bloom <= 2 && p->contrast >= 0.5f && p->contrast <= 2 && p->saturation >= 0 &&
        p->saturation <= 2 && p->tiltshift >= 0 && p->tiltshift <= 1 && p->vignette >= 0 && p->vignette <= 1))
    fuzz::fail("an effect setting left its range");
  HdFx_Defaults(HdFx_Params());
  HdPack_Reset();
  return 0;
}
