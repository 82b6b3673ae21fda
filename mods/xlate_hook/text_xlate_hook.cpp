// The engine's state object and the PPU's VRAM hook. Kept apart from the
// passes so that the machine's hook call needs nothing of the runtime.
#include "mods/text_xlate.h"
#include "mods/text_xlate_table.h"

namespace Zorvane::xlate {

State &state() {
  static State value;
  return value;
}

}  // namespace Zorvane::xlate

// The PPU calls this for every byte stored through the VRAM data ports. The
// address is not looked at: any write makes the VRAM pass due.
void snes_text_xlate_on_vram_write_c(uint32_t word_address) {
  (void)word_address;
  Zorvane::xlate::State &s = Zorvane::xlate::state();
  if (s.enabled) s.vram_dirty = true;
}
