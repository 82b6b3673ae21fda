// keybinds.ini: whatever the file holds, every button ends bound to a real
// scancode or to none, and the file the program writes back reads back as
// the same keys.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/keybinds.h"

enum { kScancodeLimit = 512 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("keybinds.ini", data, size);
  std::string anchor = fuzz::scratch_dir() + "/program";
  keybinds_reset_player(1);
  keybinds_reset_player(2);
  keybinds_init(anchor.c_str());
  if (path != keybinds_path()) fuzz::fail("keybinds.ini was looked for in another folder");
  uint32_t loaded[2 * kKeybindsButtons];
  memcpy(loaded, keybinds_get(), sizeof loaded);
  for (uint32_t sc : loaded)
    if (sc >= kScancodeLimit) fuzz::fail("a button was bound to a scancode out of range");
  if (!keybinds_save()) fuzz::fail("keybinds.ini could not be written back");
  keybinds_reset_player(1);
  keybinds_reset_player(2);
  keybinds_init(anchor.c_str());
  if (memcmp(loaded, keybinds_get(), sizeof loaded) != 0) fuzz::fail("the written keybinds.ini reads back as other keys");
  return 0;
}
