// The text-translation engine: started with a translation table and a
// language code, it writes each patch's replacement bytes into the
// cartridge's ROM image, work RAM and VRAM wherever memory still holds a
// version of that text the table knows. Main thread only, between emulated
// frames. The system itself never starts it; the PPU calls the VRAM hook on
// every VRAM data-port write, which is one flag test while disabled.
#pragma once
#include <cstdint>

extern "C" {
// 1 when the table loaded (the engine is then enabled), else 0 with the
// reason in snes_text_xlate_last_error_c.
int snes_text_xlate_init_c(const char *table_path, const char *language);
void snes_text_xlate_shutdown_c(void);
void snes_text_xlate_set_language_c(const char *language);
// The active language ("off" while disabled), cut to capacity - 1 bytes.
void snes_text_xlate_identity_c(char *dest, int capacity);
void snes_text_xlate_on_vram_write_c(uint32_t word_address);
void snes_text_xlate_on_frame_c(void);
const char *snes_text_xlate_last_error_c(void);
// Writes the JSON answer to `command` (null = "stats") cut to capacity and
// returns the length of the whole answer.
int snes_text_xlate_debug_json_c(const char *command, char *buffer, int capacity);
}
