// Save-state thumbnails (".thumb" beside a slot file): a file is shown only
// when its magic, both sizes and every pixel are there, the pixels then
// being its little-endian words; anything else leaves the slot's empty box.
// The browser's panel draws over whatever the file held.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string root = fuzz::scratch_dir() + "/saves";
  RtlSetSaveRoot(root.c_str());
  RtlEnsureSaveDir();
  char slot[512], thumb[512];
  RtlSaveSlotPath(0, slot, sizeof slot);
  snes_savestate_thumb_path(0, thumb, sizeof thumb);
  FILE *f = fopen(slot, "wb");
  if (!f || fwrite("state", 1, 5, f) != 5 || fclose(f) != 0) fuzz::fail("the slot file could not be written");
  f = fopen(thumb, "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fuzz::fail("the thumbnail could not be written");

  static uint32_t px[kThumbW * kThumbH];
  bool whole = size >= (size_t)kThumbFileSize && memcmp(data, "STHB", 4) == 0 &&
               data[4] == 128 && !data[5] && !data[6] && !data[7] && data[8] == 112 && !data[9] && !data[10] && !data[11];
  int got = snes_savestate_slot_thumb(0, px);
  if (got != (whole ? 1 : 0)) fuzz::fail("a thumbnail was taken or refused against its header and size");
  if (got)
    for (int i = 0; i < kThumbW * kThumbH; i++) {
      const uint8_t *b = data + 12 + (size_t)i * 4;
      // Thumbnails are opaque whatever alpha the file holds.
      if (px[i] != (uint32_t)(b[0] | b[1] << 8 | b[2] << 16 | 0xFF000000u)) fuzz::fail("a pixel was misread");
    }

  snes_savestate_menu_reset();
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(0x804);
  const uint32_t *panel = nullptr;
  int w = 0, h = 0;
  if (!snes_savestate_menu_overlay_image(&panel, &w, &h) || !panel || w != 512 || h != 448)
    fuzz::fail("the browser drew no panel");
  snes_savestate_menu_close();
  return 0;
}
